/*
 * Looks colours up in the 19 stored entries, and computes table numbers from 16 up.
 */
#include "terminal/palette.h"

namespace quibra::terminal {

Rgb Palette::table(std::uint8_t index) const {
  if (index < 16) return colors[index];
  if (index < 232) {
    // A 6 by 6 by 6 cube: 208 gives n = 192, levels 5, 2 and 0, so (255, 135, 0).
    const int n = index - 16;
    auto level = [](int c) { return static_cast<std::uint8_t>(c == 0 ? 0 : c * 40 + 55); };
    return {level(n / 36), level((n % 36) / 6), level(n % 6)};
  }
  // Runs from 8 at 232 to 238 at 255.
  const auto grey = static_cast<std::uint8_t>((index - 232) * 10 + 8);
  return {grey, grey, grey};
}

Rgb Palette::resolve(const RunColor& color) const {
  switch (color.kind) {
    case RunColor::Kind::DefaultForeground: return colors[kForeground];
    case RunColor::Kind::DefaultBackground: return colors[kBackground];
    case RunColor::Kind::Ansi:
    case RunColor::Kind::Indexed: return table(color.index);
    case RunColor::Kind::Rgb: return color.rgb;
  }
  return colors[kForeground];
}

}  // namespace quibra::terminal
