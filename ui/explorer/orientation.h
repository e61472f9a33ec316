#pragma once
// The orientation card an empty explorer side shows beside a rooted panel:
// three example cards with their scene drawings and actions.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "toolkit/element.h"
#include "toolkit/theme/theme.h"

namespace quibra::ui::orientation {

enum class CardAction : uint8_t { OpenRight, OpenSettings };

struct Card {
  std::string_view drawing;  // an asset of 120 × 80 units
  std::string_view title;
  std::string_view text;
  std::optional<std::string_view> second_text;
  // Where the drawing's mouse pointer points, in drawing units.
  std::optional<std::pair<float, float>> pointer;
  std::optional<CardAction> action;
};

inline constexpr std::array<Card, 3> kCards{{
    {"icons/orientation/menu.svg", "Right-click in your file manager", "Select one or two items and choose Quibra.",
     "The item is installed from Settings.", std::pair{60.0f, 43.0f}, CardAction::OpenSettings},
    {"icons/orientation/drop.svg", "Drop files here", "Onto this window. Two open the comparison at once.",
     std::nullopt, std::pair{58.0f, 38.0f}, std::nullopt},
    {"icons/orientation/panels.svg", "Browse from here",
     "Go to the folder on the left, then open the right panel in the same place.", std::nullopt, std::nullopt,
     CardAction::OpenRight},
}};

// A card action's button text.
std::string_view action_label(CardAction action);
// The cards stand in a row once half the window, less its 16 px of
// margins, has 560 × scale px for them; else they stack.
bool cards_in_row(float window_width, float scale);
// The scene at `scale`, with the pointer drawn over it in three layers:
// a blank of the background, a faint fill and the outline.
toolkit::AnyElement orientation_drawing(std::string_view drawing, std::optional<std::pair<float, float>> pointer,
                                        float scale, const toolkit::ThemeColors& colours);

}  // namespace quibra::ui::orientation
