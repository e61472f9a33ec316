/*
 * Turns the stored link of a history entry into a line menu and carries out the chosen line. The
 * link is parsed into places, the lines are built from these and the installed editors, and the
 * chosen act comes back to a handler that looks its place up by index. Index 0 means the left side
 * or the work tree and index 1 the right side, in the lines and in the lookup alike.
 */
#include "ui/places/history_menu.h"

#include "app/history.h"
#include "app/uri.h"
#include "toolkit/application.h"
#include "toolkit/window.h"
#include "ui/places/history_view.h"
#include "ui/places/place_rows.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using app::QuibraURI;

Places Places::of(std::string_view link) {
  auto parsed = QuibraURI::parse(link);
  if (!parsed) return {Empty{}};
  if (const auto* c = parsed->get<QuibraURI::Compare>()) return {Sides{c->left, c->right}};
  // An explorer link with neither side set falls through to Empty, so its menu gets no place
  // lines. With one side set it gives Sides, the other staying unset.
  if (const auto* e = parsed->get<QuibraURI::Explore>(); e && (e->left || e->right)) return {Sides{e->left, e->right}};
  if (const auto* r = parsed->get<QuibraURI::Repo>()) return {WorkTree{r->path}};
  return {Empty{}};
}

// An index past the places gives nullopt, and so does a side that the link leaves unset.
std::optional<std::filesystem::path> Places::at(uint8_t index) const {
  if (const auto* sides = std::get_if<Sides>(&value)) return index == 0 ? sides->left : index == 1 ? sides->right : std::nullopt;
  if (const auto* tree = std::get_if<WorkTree>(&value); tree && index == 0) return tree->path;
  return std::nullopt;
}

namespace history_menu {

std::vector<Line<Act>> lines(const Places& places, std::span<const Editor> editors) {
  using L = Line<Act>;
  // Binds the index into the act of a place line, so one row builder serves each place and the act
  // still tells which path it is for.
  const auto on = [](uint8_t index) {
    return place_rows::ActOf<Act>([index](PlaceAct act) { return Act{Place{act, index}}; });
  };
  std::vector<L> middle;
  if (const auto* sides = std::get_if<Places::Sides>(&places.value)) {
    middle.push_back(place_rows::named_line<Act>("Left", "left", sides->left, editors, on(0)));
    middle.push_back(place_rows::named_line<Act>("Right", "right", sides->right, editors, on(1)));
  } else if (const auto* tree = std::get_if<Places::WorkTree>(&places.value)) {
    middle.push_back(place_rows::named_line<Act>("Work Tree", "work-tree", tree->path, editors, on(0)));
  }
  // Sits in the group of the places, so that group has a line even for Empty.
  middle.push_back(L::row("copy-link", "Copy quibc:// Link", CopyLink{}));
  std::vector<std::vector<L>> groups;
  groups.push_back({});
  groups.back().push_back(L::row("open", "Open", Open{}));
  groups.push_back(std::move(middle));
  groups.push_back({});
  groups.back().push_back(L::row("remove", "Remove from History", Remove{}));
  return line_menu::grouped(std::move(groups));
}

std::string link_text(std::string_view link) {
  auto parsed = QuibraURI::parse(link);
  return parsed ? parsed->to_uri_string() : std::string(link);
}

}  // namespace history_menu

void UiRoot::open_history_menu(const std::string& link, toolkit::Point point) {
  // The places and the link are fixed at the opening: a change of the
  // history meanwhile leaves the menu as it was.
  Places places = Places::of(link);
  const std::vector<Editor> editors = external_apps::installed();
  open_line_menu<history_menu::Act>(
      history_menu::lines(places, editors),
      [link, places](UiRoot& root, const history_menu::Act& act, toolkit::Window& window) {
        if (std::holds_alternative<history_menu::Open>(act)) {
          root.restore_history_entry(link);
        } else if (const auto* place = std::get_if<history_menu::Place>(&act)) {
          // A place without a path makes the act do nothing.
          if (auto path = places.at(place->index)) root.place_act(*path, place->act);
        } else if (std::holds_alternative<history_menu::CopyLink>(act)) {
          window.platform().write_to_clipboard(toolkit::ClipboardItem{history_menu::link_text(link), {}});
        } else {
          root.remove_history_entry(link);
          root.shell.get().refresh_dock_menu();
          root.refresh();
        }
      },
      point, line_menu::pattern("history-menu/{}"));
}

void UiRoot::remove_history_entry(const std::string& link) {
  AppShell& app_shell = shell.get();
  if (app_shell.history) {
    // Asked before the removal, as the entry is gone afterwards. Removing a link that was not held
    // then leaves a remembered write error in place.
    const bool held = app_shell.history->entry(link) != nullptr;
    history_view::note_save(*this, app_shell.history->remove(link), held);
    // No error line is left above an empty list.
    if (app_shell.history->entries().empty()) app_shell.history_error.reset();
  }
  app_shell.history_failed.erase(link);
  app_shell.refresh_dock_menu();
  refresh();
}

}  // namespace quibra::ui
