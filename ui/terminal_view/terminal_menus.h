#pragma once
// The terminal's gear menu (toggles, scrolling, the settings page) and the
// grid's context menu (copy, paste, inserts, run, cd, clear). Every row but
// copy and paste runs a terminal command through the dispatcher, so the
// menus, the palette and the keys share one implementation.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quibra::ui {

class UiRoot;

namespace terminal_gear_menu {

// A command row, with its check mark when it has one, or a separator.
struct GearRow {
  std::string_view command;  // empty for a separator
  std::string_view label;
  std::optional<bool> checked;
  bool operator==(const GearRow&) const = default;
};

// The rows, with the check marks read now.
std::vector<GearRow> rows(bool mouse_to_programs, bool copy_on_select);

}  // namespace terminal_gear_menu

namespace terminal_context_menu {

struct Row {
  enum class Kind : uint8_t { Copy, Paste, Command, Separator };
  Kind kind = Kind::Separator;
  std::string_view command;  // Command rows only
  std::string_view label;
  bool enabled = false;
  bool operator==(const Row&) const = default;
};

// A command row is enabled only when its when-test, asked as from a menu,
// answers enabled; "Run File" also needs an executable target.
std::vector<Row> rows(bool has_selection, bool clipboard_has_text, bool executable, UiRoot& root);

}  // namespace terminal_context_menu

}  // namespace quibra::ui
