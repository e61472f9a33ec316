#pragma once
// The in-window menus: the application menus resolved against the window's
// state (labels, icons, shortcuts, marks, greyed rows) into rows of a popup
// that hangs below the menu-bar button, the compact menu button or the
// toolbar's overflow button. At most one such popup is open per window.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/components/menu_model.h"
#include "toolkit/element.h"
#include "ui/chrome/menus.h"

namespace quibra::ui {

struct ResolvedItem {
  struct Separator {
    bool operator==(const Separator&) const = default;
  };
  struct Submenu {
    std::string label;
    std::vector<ResolvedItem> items;
    bool operator==(const Submenu&) const = default;
  };
  // A command id or an editor pseudo-id, the quit, or a window-system row.
  using Dispatch = std::variant<menus::MenuCommand, menus::Quit, OsMenuAction>;
  struct Item {
    std::optional<std::string> shortcut;
    Dispatch dispatch;
    std::string label;
    std::optional<std::string> icon;
    bool checked = false;
    bool disabled = false;
    bool operator==(const Item&) const = default;
  };
  std::variant<Separator, Submenu, Item> value;

  // The copy a submenu's rows are built from.
  ResolvedItem shallow_clone() const { return *this; }
  bool operator==(const ResolvedItem&) const = default;
};

namespace menu_bar {

// Runs a chosen row.
using Choose = std::function<void(const ResolvedItem&)>;

// Appends popup rows for `items`: a separator only after a row that is not
// one, so a popup never starts with a separator nor shows two in a row; a
// trailing one is dropped too.
void populate_popup_menu(std::vector<toolkit::MenuItem>& popup, std::span<const ResolvedItem> items,
                         const Choose& choose, float scale);
// The submenu row with its nested rows.
toolkit::MenuItem append_item(const ResolvedItem::Submenu& submenu, const Choose& choose, float scale);
// A row's content: the label on the left, the shortcut muted on the right.
toolkit::AnyElement command_like_item(toolkit::Window& window, const ResolvedItem::Item& item, bool highlighted,
                                      float scale);

// The fixed icon and shortcut of an editing row; neither for another id.
struct EditorChrome {
  std::optional<std::string> icon;
  std::optional<std::string> shortcut;
  bool operator==(const EditorChrome&) const = default;
};
EditorChrome editor_menu_chrome(std::string_view pseudo_id);

// The element id of a row: "menu-row-" and the command id, "menu-row-quit",
// "menu-sub-" and the label in lower case with dashes.
std::string row_id(const ResolvedItem& item);

}  // namespace menu_bar

}  // namespace quibra::ui
