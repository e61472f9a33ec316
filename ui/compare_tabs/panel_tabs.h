#pragma once
// The terminal tabs of the panel strip: the drag payload, its image and the
// pieces a tab is drawn from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "ui/terminal_view/state.h"

namespace quibra::toolkit {
struct Theme;
}

namespace quibra::ui {

// The dragged terminal, by its id: a shell that exits during the drag
// leaves the payload naming nothing rather than a neighbour.
struct TerminalTabDrag {
  uint64_t terminal = 0;
};

struct TerminalTabGhost {
  std::string caption;
  float scale = 1;
  bool bell = false;
  uint8_t mark = 255;
  toolkit::AnyElement render(toolkit::Window& window) const;
};

// The status mark of a terminal tab: question, failed, running dot, done,
// or the plain terminal icon.
toolkit::AnyElement mark_slot(uint8_t kind, const toolkit::Theme& theme, float scale);
toolkit::AnyElement bell_marker(toolkit::Rgba colour, float scale);

// The caption's whole text goes into the tooltip from this length on.
inline constexpr size_t kCaptionTooltipFrom = 25;
// The longest own name a tab keeps.
inline constexpr size_t kOwnNameLimit = 256;

// A terminal tab's tooltip: a long caption in full, the terminal's status
// lines, then how the last command ended.
std::vector<std::string> terminal_tab_tooltip_lines(const std::string& caption, std::vector<std::string> status_lines,
                                                    const std::optional<TerminalCommandMark>& last_command);

}  // namespace quibra::ui
