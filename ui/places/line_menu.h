#pragma once
// Line menus: the popup menus opened on a place, a tab or a history entry,
// made of action lines with the shortcut of a command beside them. A menu
// is described as lines carrying the menu's own act values; a pick calls
// one handler with the picked line's act. The popup itself (drawing, hover,
// keys, closing) is the toolkit's.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/components/menu_model.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/entity.h"
#include "ui/frame/ui_root.h"
#include "ui/places/state.h"

namespace quibra::ui {

template <class Act>
struct Line {
  struct Separator {};
  // An action; `command` lends only its shortcut, a pick runs `act`.
  struct Row {
    std::string id;
    std::string label;
    std::optional<std::string> command;
    bool enabled = true;
    Act act;
  };
  // Stands where nothing can act, such as a missing place: always disabled.
  struct Inert {
    std::string id;
    std::string label;
  };
  struct Submenu {
    std::string label;
    std::vector<Line> lines;
  };

  std::variant<Separator, Row, Inert, Submenu> value;

  // Enabled, without a command; set those on the result.
  static Line row(std::string_view id, std::string_view label, Act act) {
    return {Row{std::string(id), std::string(label), std::nullopt, true, std::move(act)}};
  }
  static Line separator() { return {Separator{}}; }
  static Line inert(std::string_view id, std::string_view label) { return {Inert{std::string(id), std::string(label)}}; }
  static Line submenu(std::string_view label, std::vector<Line> lines) {
    return {Submenu{std::string(label), std::move(lines)}};
  }

  Row* as_row() { return std::get_if<Row>(&value); }
  const Row* as_row() const { return std::get_if<Row>(&value); }
};

namespace line_menu {

// Command id to the keystroke shown beside its rows.
using KeyHints = std::map<std::string, toolkit::Keystroke, std::less<>>;
// A command's current shortcut; none for an unknown or unbound command.
using KeyLookup = std::function<std::optional<toolkit::Keystroke>(std::string_view command)>;

// The groups in order, empty ones dropped, one separator between two that
// are not.
template <class Act>
std::vector<Line<Act>> grouped(std::vector<std::vector<Line<Act>>> groups) {
  std::vector<Line<Act>> out;
  for (std::vector<Line<Act>>& group : groups) {
    if (group.empty()) continue;
    if (!out.empty()) out.push_back(Line<Act>::separator());
    for (Line<Act>& line : group) out.push_back(std::move(line));
  }
  return out;
}

// Appends the command of every row, depth first, repeats included.
template <class Act>
void commands(const std::vector<Line<Act>>& lines, std::vector<std::string>& out) {
  for (const Line<Act>& line : lines) {
    if (const auto* row = line.as_row(); row && row->command) out.push_back(*row->command);
    if (const auto* sub = std::get_if<typename Line<Act>::Submenu>(&line.value)) commands(sub->lines, out);
  }
}

// One lookup per distinct id, so the map holds the bindings as they are now.
KeyHints key_hints(const std::vector<std::string>& ids, const KeyLookup& lookup);

// The identifier function of a pattern such as "place-menu/{}".
LineJigId pattern(std::string_view pattern);

// What every row of one opening shares that does not depend on the act.
struct Opening {
  std::optional<toolkit::FocusId> focus;
  toolkit::WeakEntity<UiRoot> root;
  std::shared_ptr<const KeyHints> keys;
  toolkit::PopupMenuLook look;
};
// The hints of `ids`, the weak root, the look and the focus before the menu.
Opening begin(UiRoot& root, const std::vector<std::string>& ids);
// Builds the popup over the filled rows, gives it the keyboard and puts it
// in the window's line-menu slot.
void show(UiRoot& root, const Opening& opening, std::vector<toolkit::MenuItem> items, toolkit::Point point);

}  // namespace line_menu

// What all rows of one open menu share; copied into each submenu.
template <class Act>
struct Rows {
  std::optional<toolkit::FocusId> focus;
  toolkit::WeakEntity<UiRoot> root;
  std::shared_ptr<const line_menu::KeyHints> keys;
  std::shared_ptr<const LineJigId> jig_id;
  std::shared_ptr<const LineHandler<Act>> on_act;
  toolkit::PopupMenuLook look;

  // One entry per line.
  std::vector<toolkit::MenuItem> fill(const std::vector<Line<Act>>& lines) const {
    using L = Line<Act>;
    std::vector<toolkit::MenuItem> items;
    items.reserve(lines.size());
    for (const L& line : lines) {
      if (std::holds_alternative<typename L::Separator>(line.value)) {
        items.push_back(toolkit::MenuItem::separator());
      } else if (const auto* inert = std::get_if<typename L::Inert>(&line.value)) {
        items.push_back(std::move(toolkit::MenuItem::row(id_of(inert->id), inert->label, nullptr).with_disabled()));
      } else if (const auto* row = line.as_row()) {
        toolkit::MenuItem item = toolkit::MenuItem::row(id_of(row->id), row->label, pick(row->act));
        if (row->command && keys)
          if (auto hint = keys->find(*row->command); hint != keys->end()) item.key_hint = hint->second;
        item.disabled = !row->enabled;
        items.push_back(std::move(item));
      } else if (const auto* sub = std::get_if<typename L::Submenu>(&line.value)) {
        items.push_back(toolkit::MenuItem::sub({}, sub->label, fill(sub->lines)));
      }
    }
    return items;
  }

 private:
  std::string id_of(std::string_view line_id) const { return jig_id && *jig_id ? (*jig_id)(line_id) : std::string(line_id); }
  // The row keeps its own act; the root only through the weak handle.
  std::function<void()> pick(const Act& act) const {
    return [act, root = root, on_act = on_act] {
      auto r = root.upgrade();
      if (!r || !on_act || !*on_act) return;
      UiRoot& self = r->get();
      (*on_act)(self, act, self.window());
      self.refresh();
    };
  }
};

template <class Act>
void UiRoot::open_line_menu(std::vector<Line<Act>> lines, LineHandler<Act> on_act, toolkit::Point point,
                            LineJigId jig_id) {
  if (lines.empty()) return;
  std::vector<std::string> ids;
  line_menu::commands(lines, ids);
  line_menu::Opening opening = line_menu::begin(*this, ids);
  const Rows<Act> rows{opening.focus,
                       opening.root,
                       opening.keys,
                       std::make_shared<const LineJigId>(std::move(jig_id)),
                       std::make_shared<const LineHandler<Act>>(std::move(on_act)),
                       opening.look};
  line_menu::show(*this, opening, rows.fill(lines), point);
}

}  // namespace quibra::ui
