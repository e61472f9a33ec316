#pragma once
// Popup and context menus without their look: rows, separators, submenus,
// checked and disabled rows, custom rows, key hints; the highlighted row of
// each open level, keyboard navigation, picking, and the dismissed event.
// Picking a row runs its action first and dismisses the menu after.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/input.h"

namespace quibra::toolkit {

struct MenuItem {
  enum class Kind : uint8_t { Action, Separator, Submenu, Custom, Label };
  Kind kind = Kind::Action;
  std::string id;     // element id of the row (its test identifier)
  std::string label;
  std::optional<std::string> icon;  // asset path
  std::optional<Keystroke> key_hint;
  bool checked = false;
  bool disabled = false;
  std::function<void()> action;
  std::vector<MenuItem> submenu;
  // Custom rows draw themselves; the handle is the view's to interpret.
  std::shared_ptr<void> custom;
  // The pointer entered (true) or left (false) the row: previews.
  std::function<void(bool)> on_hover;

  static MenuItem row(std::string id, std::string label, std::function<void()> action);
  static MenuItem separator();
  static MenuItem sub(std::string id, std::string label, std::vector<MenuItem> items);
  static MenuItem label_row(std::string id, std::string label);
  MenuItem& with_key(std::string_view keystroke);
  MenuItem& with_checked(bool on = true);
  MenuItem& with_disabled(bool off = true);
  MenuItem& with_icon(std::string path);

  // Whether the row can be highlighted and picked.
  bool selectable() const;
};

enum class MenuDismissReason : uint8_t { Picked, Cancelled };

class MenuModel {
 public:
  explicit MenuModel(std::vector<MenuItem> items = {});

  const std::vector<MenuItem>& items() const { return items_; }

  // The open levels: 0 is the menu itself, then each open submenu.
  size_t depth() const { return levels_.size(); }
  const std::vector<MenuItem>& level_items(size_t level) const;
  std::optional<size_t> highlighted(size_t level) const;
  // The submenu row that opened `level` (for level >= 1).
  size_t opener(size_t level) const { return levels_.at(level).opener; }

  bool dismissed() const { return dismissed_.has_value(); }
  std::optional<MenuDismissReason> dismiss_reason() const { return dismissed_; }
  // Runs once, when the menu is dismissed, after a picked row's action.
  void on_dismissed(std::function<void(MenuDismissReason)> f) { on_dismissed_.push_back(std::move(f)); }

  // up/down (wrapping), home/end, right or enter/space on a submenu opens
  // it, left closes a submenu, enter/space picks, escape closes a submenu
  // or cancels the menu. Returns whether the key was the menu's.
  bool handle_key(const Keystroke& k);

  // Pointer: hovering a row highlights it (and opens its submenu, closing
  // deeper ones); clicking picks it. Unselectable rows do nothing.
  void hover(size_t level, size_t index);
  void click(size_t level, size_t index);
  // A press outside every level.
  void cancel();
  void pick(size_t level, size_t index);

 private:
  // Levels name their rows by the path of openers, so a moved model stays
  // valid.
  struct Level {
    std::optional<size_t> highlighted;
    size_t opener = 0;
  };
  void move(int step);
  void open_submenu(size_t level, size_t index, bool highlight_first);
  void close_above(size_t level);
  void dismiss(MenuDismissReason reason);
  std::optional<size_t> first_selectable(const std::vector<MenuItem>& items, size_t from, int step) const;

  std::vector<MenuItem> items_;
  std::vector<Level> levels_;
  std::optional<MenuDismissReason> dismissed_;
  std::vector<std::function<void(MenuDismissReason)>> on_dismissed_;
};

}  // namespace quibra::toolkit
