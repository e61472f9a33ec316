#pragma once
// The toolbar under the tab strip: the command buttons of the active tab's
// kind in up to four groups, and the jump buttons to a related view. It is
// rebuilt every frame and keeps nothing between frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/element.h"
#include "ui/chrome/toolbar_layout.h"

namespace quibra::ui {

// The placeholder that marks where the overflow button goes.
inline constexpr std::string_view kToolbarMore = "toolbar.more";

struct ToolbarItem {
  std::string command;
  // None keeps the item's place and units with nothing shown, so the layout
  // does not jump when a command appears.
  std::optional<toolkit::AnyElement> element;
  uint32_t units = 1;
  bool foldable = false;
};

struct ToolbarGroup {
  std::vector<ToolbarItem> items;
};

struct ToolbarJump {
  std::optional<std::string> note;  // the tooltip's second line
  std::optional<std::string> hint;  // instead of the command's title
  std::string key;
  std::string element_id;
  std::string label;
  std::string command;
  std::optional<std::string> new_tab_command;
  bool enabled = true;
};

class CommandHistoryStore;

namespace toolbar {

// Lower folds first; 9 for every command that is not a view option.
uint32_t fold_rank(std::string_view command);

// The layout's view of the groups: each item but the placeholder with its
// recent uses, one pass over the history; `overflow_group` is where the
// placeholder stands (0 without one).
std::vector<toolbar_layout::Group> slots(const std::vector<ToolbarGroup>& groups, const CommandHistoryStore* history,
                                         size_t& overflow_group);

// The unscaled widths the layout reserves for the jumps.
toolbar_layout::JumpWidths jump_widths(const std::vector<ToolbarJump>& jumps);

// The note a jump with a new-tab command shows.
inline constexpr std::string_view kNewTabNote = "Ctrl-click: in a new tab";

}  // namespace toolbar

}  // namespace quibra::ui
