#pragma once
// The dropdown under an edited location field: its rows in their sections,
// the highlight the arrow keys move, and the pick of a row by the mouse.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/element.h"
#include "ui/places/state.h"

namespace quibra::toolkit {
class Window;
}

namespace quibra::ui {

class UiRoot;

namespace location_suggest {

inline constexpr float kRowHeight = 26;
inline constexpr float kFooterHeight = 24;
// Side 1's rows are numbered from here, so the two sides' ids never meet.
inline constexpr size_t kSideIds = 4096;

std::string_view section_title(SuggestionSection section);
// Down and Up wrap around; with nothing highlighted Down takes the first row
// and Up the last. Nothing to move through leaves the highlight as it was.
std::optional<size_t> moved_highlight(std::optional<size_t> current, size_t rows, bool down);

}  // namespace location_suggest

}  // namespace quibra::ui
