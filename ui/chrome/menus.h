#pragma once
// The application menus: one constant table of eight menus whose rows name
// registered commands, the check marks those rows carry, the editing and
// operating-system rows, and the actions a row fires. The window system's
// menu list (where one is shown) and the in-window menu bar both read the
// same table.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/settings_editor.h"
#include "base/json.h"
#include "toolkit/input.h"
#include "toolkit/platform.h"
#include "ui/commands/key_tokens.h"

namespace quibra::ui {

class UiRoot;

// The editing rows of the Edit menu; whatever holds the keyboard handles
// them. The order is also the editor's action code (cut 0 … redo 5).
enum class EditorOp : uint8_t { Cut, Copy, Paste, SelectAll, Undo, Redo };

// The row's pseudo-id, "menu.editor.cut" …: not a registry command.
std::string_view editor_op_id(EditorOp op);
std::optional<EditorOp> editor_op_of(std::string_view id);

// The operating-system rows. No row of the table is one on Linux; they
// exist for window systems whose application menu carries them.
struct OsMenuAction {
  enum class Kind : uint8_t { Minimize, Zoom, BringAllToFront, Hide, HideOthers, ShowAll };
  using enum Kind;
  Kind kind = Minimize;
  constexpr OsMenuAction(Kind k) : kind(k) {}  // NOLINT: rows name the kind alone
  // The fixed key shown beside the row, the letter as a named key: cmd+m,
  // cmd+h, cmd+alt+h; none for the others.
  std::optional<std::vector<KeyToken>> keys() const;
  // "menu::Minimize" …
  std::string_view action_name() const;
  bool operator==(const OsMenuAction&) const = default;
};

// What decides a command row's check mark.
struct MenuCheck {
  enum class Kind : uint8_t {
    Plain,
    MonospaceFont,
    SoftWrap,
    LineNumbers,
    SizeColumn,
    ModifiedColumn,
    StickyHeaders,
    DetailsShowAll,
    DetailsHideAll,
    RenderWhitespace,
    MonospaceNames,
    MenuBar,
    SyntaxColor,
    MaximizePanel,
    RepositoryFocus,
    FirstParentOnly,
    KeepFetching,
    MatchingContentShowAll,
    MatchingContentCollapse,
    MatchingItemsShowAll,
    MatchingItemsCollapse,
    DifferencesOnly,
    TreeLayout,
    ListLayout,
    DimOff,
    DimLines,
    DimLinesAndBytes,
    InlineDiffWords,
    InlineDiffChars,
    ImageDiffOff,
    ImageDiffHeatMap,
    ImageDiffOnionSkin,
    VerticalTabs,
  };
  using enum Kind;
  Kind kind = Plain;
  // SyntaxColor only.
  app::settings::HighlightMode mode = app::settings::HighlightMode::Color;

  constexpr MenuCheck(Kind k = Plain) : kind(k) {}  // NOLINT: rows name the kind alone
  static constexpr MenuCheck syntax_color(app::settings::HighlightMode m) {
    MenuCheck c(SyntaxColor);
    c.mode = m;
    return c;
  }
  // Whether the row shows its mark now, for the window's active tab and one
  // snapshot of the settings. Never fails: a tab of another kind, or a tab
  // state that is missing, reads as unchecked.
  bool is_checked(const UiRoot& root) const;
  bool operator==(const MenuCheck&) const = default;
};

struct MenuEntry;

// One row of the table.
struct MenuEntry {
  struct Separator {
    bool operator==(const Separator&) const = default;
  };
  struct Command {
    std::string_view label;
    std::string_view id;
    MenuCheck check;
    bool operator==(const Command&) const = default;
  };
  struct EditorItem {
    std::string_view label;
    std::string_view id;
    EditorOp op;
    bool operator==(const EditorItem&) const = default;
  };
  struct QuitItem {
    std::string_view label;
    bool operator==(const QuitItem&) const = default;
  };
  struct OsItem {
    std::string_view label;
    OsMenuAction action;
    bool operator==(const OsItem&) const = default;
  };
  struct Submenu {
    std::string_view label;
    std::span<const MenuEntry> entries;
    bool operator==(const Submenu& o) const;
  };
  std::variant<Separator, Command, EditorItem, QuitItem, OsItem, Submenu> value;
  bool operator==(const MenuEntry&) const = default;
};

struct MenuTopLevel {
  std::string_view name;
  std::span<const MenuEntry> entries;
};

namespace menus {

// The eight menus, File to Help.
std::span<const MenuTopLevel> app_menu_table();

using CheckOf = std::function<bool(const MenuCheck&)>;
// The table as the window system's menu list, each command row checked as
// `is_checked` says.
std::vector<toolkit::AppMenu> app_menus_checked(const CheckOf& is_checked);
// The same with every check off: what every new window hands over.
std::vector<toolkit::AppMenu> app_menus();
// Rows as window-system items; submenus recursively.
std::vector<toolkit::AppMenuItem> entries_to_native_items(std::span<const MenuEntry> entries,
                                                          const CheckOf& is_checked);

// The editing row a keystroke stands for: the platform (Super) key held,
// neither Ctrl, Alt nor Function, a one-character key; Shift only with z
// (redo).
std::optional<std::string_view> editor_menu_item_for_keystroke(const toolkit::Keystroke& k);

// The row a toolbar command becomes when folded into the toolbar's overflow
// menu; none for a command that has no such row.
std::optional<MenuEntry> toolbar_fold_entry(std::string_view command_id);

// --- the actions a row fires, by their names in the toolkit's action
// system ---
struct MenuCommand {
  static constexpr std::string_view kName = "menu::MenuCommand";
  std::string id;  // a command id or an editor pseudo-id
  bool operator==(const MenuCommand&) const = default;
};
struct Quit {
  static constexpr std::string_view kName = "menu::Quit";
  bool operator==(const Quit&) const = default;
};
struct Hide {
  static constexpr std::string_view kName = "menu::Hide";
  bool operator==(const Hide&) const = default;
};
struct HideOthers {
  static constexpr std::string_view kName = "menu::HideOthers";
  bool operator==(const HideOthers&) const = default;
};
struct ShowAll {
  static constexpr std::string_view kName = "menu::ShowAll";
  bool operator==(const ShowAll&) const = default;
};
struct Minimize {
  static constexpr std::string_view kName = "menu::Minimize";
  bool operator==(const Minimize&) const = default;
};
struct Zoom {
  static constexpr std::string_view kName = "menu::Zoom";
  bool operator==(const Zoom&) const = default;
};
struct BringAllToFront {
  static constexpr std::string_view kName = "menu::BringAllToFront";
  bool operator==(const BringAllToFront&) const = default;
};
struct DockNewWindow {
  static constexpr std::string_view kName = "menu::DockNewWindow";
  bool operator==(const DockNewWindow&) const = default;
};
struct OpenRecent {
  static constexpr std::string_view kName = "menu::OpenRecent";
  std::string link;  // a "quibc://compare" link
  bool operator==(const OpenRecent&) const = default;
};
using MenuAction = std::variant<MenuCommand, Quit, Hide, HideOthers, ShowAll, Minimize, Zoom, BringAllToFront,
                                DockNewWindow, OpenRecent>;

std::string_view action_name(const MenuAction& action);
// Builds an action by its name, as a key-binding description would. The
// unit actions ignore the argument; the two that carry text refuse.
std::expected<MenuAction, std::string> action_from_json(std::string_view name, const base::json::Value& argument);

}  // namespace menus

}  // namespace quibra::ui
