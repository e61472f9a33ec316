#pragma once
// Colours as a snapshot's cells name them, and the palette that turns them
// into pixels' values.
#include <array>
#include <cstdint>

#include "terminal/cell.h"

namespace quibra::terminal {

using emulator::Rgb;

struct RunColor {
  enum class Kind : std::uint8_t { DefaultForeground, DefaultBackground, Ansi, Indexed, Rgb };
  Kind kind = Kind::DefaultForeground;
  std::uint8_t index = 0;  // Ansi 0 to 15, Indexed 16 to 255
  Rgb rgb;                 // Rgb only

  static constexpr RunColor default_foreground() { return {}; }
  static constexpr RunColor default_background() { return {.kind = Kind::DefaultBackground}; }
  static constexpr RunColor ansi(std::uint8_t i) { return {.kind = Kind::Ansi, .index = i}; }
  static constexpr RunColor indexed(std::uint8_t i) { return {.kind = Kind::Indexed, .index = i}; }
  static constexpr RunColor direct(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {.kind = Kind::Rgb, .rgb = {r, g, b}};
  }
  bool operator==(const RunColor&) const = default;
};

struct Palette {
  static constexpr std::size_t kForeground = 16;
  static constexpr std::size_t kBackground = 17;
  static constexpr std::size_t kCursor = 18;

  // The 16 table colours, then the default foreground, background and cursor.
  std::array<Rgb, 19> colors = defaults();

  static constexpr std::array<Rgb, 19> defaults() {
    return {{{0x00, 0x00, 0x00}, {0xcd, 0x00, 0x00}, {0x00, 0xcd, 0x00}, {0xcd, 0xcd, 0x00},
             {0x00, 0x00, 0xee}, {0xcd, 0x00, 0xcd}, {0x00, 0xcd, 0xcd}, {0xe5, 0xe5, 0xe5},
             {0x7f, 0x7f, 0x7f}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
             {0x5c, 0x5c, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
             {0xe5, 0xe5, 0xe5}, {0x00, 0x00, 0x00}, {0xe5, 0xe5, 0xe5}}};
  }

  Rgb resolve(const RunColor& color) const;
  // The colour of a number of the 256-colour table.
  Rgb table(std::uint8_t index) const;

  bool operator==(const Palette&) const = default;
};

}  // namespace quibra::terminal
