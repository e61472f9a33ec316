#pragma once
// One cell of the grid as the emulator hands it out, and the colours it carries.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quibra::terminal::emulator {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour as a cell carries it.
struct CellColor {
  enum class Kind : std::uint8_t { DefaultForeground, DefaultBackground, Indexed, Rgb };
  Kind kind = Kind::DefaultForeground;
  std::uint8_t index = 0;
  Rgb rgb;
  bool operator==(const CellColor&) const = default;
};

struct Cell {
  static constexpr std::size_t kMaxChars = 6;
  // The base character and its combining characters; empty for a blank.
  std::array<char32_t, kMaxChars> chars{};
  std::uint8_t count = 0;
  std::uint8_t width = 1;  // 2 for a wide character; its spacer has 0 chars
  bool bold = false, italic = false, underline = false, strikeout = false, reverse = false, blink = false;
  CellColor fg;
  CellColor bg{.kind = CellColor::Kind::DefaultBackground};
  bool operator==(const Cell&) const = default;
};

}  // namespace quibra::terminal::emulator
