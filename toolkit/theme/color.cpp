/*
 * Converts colours between hexadecimal text, RGBA and HSLA, and measures contrast between two of
 * them. Channels run from 0 to 1 as floats, hue included, where a full turn is 1. Parsing reports
 * bad input as a message, while the other conversions do not fail.
 */
#include "toolkit/theme/color.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quibra::toolkit {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

float channel(int v) { return float(v) / 255.f; }

}  // namespace

// Digits are checked before their number, so "#12x45" reports the x at position 3, counted from
// the # at 0. Only the first eight are examined; longer input fails on its length.
std::expected<Rgba, std::string> parse_hex_color(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty() || text.front() != '#')
    return std::unexpected(fmt::format("\"{}\" is not a hexadecimal colour (no leading #)", text));
  std::string_view digits = text.substr(1);
  int v[8];
  for (size_t i = 0; i < digits.size() && i < 8; ++i) {
    v[i] = hex_digit(digits[i]);
    if (v[i] < 0)
      return std::unexpected(fmt::format("\"{}\" has a non-hexadecimal digit at {}", text, i + 1));
  }
  switch (digits.size()) {
    case 3:
    case 4: {
      // Times 17 doubles the digit: 8 becomes 0x88, or 136, and f becomes 255.
      Rgba c{channel(v[0] * 17), channel(v[1] * 17), channel(v[2] * 17), 1};
      if (digits.size() == 4) c.a = channel(v[3] * 17);
      return c;
    }
    case 6:
    case 8: {
      Rgba c{channel(v[0] * 16 + v[1]), channel(v[2] * 16 + v[3]), channel(v[4] * 16 + v[5]), 1};
      if (digits.size() == 8) c.a = channel(v[6] * 16 + v[7]);
      return c;
    }
    default:
      return std::unexpected(
          fmt::format("\"{}\" has {} digits; a colour has 3, 4, 6 or 8", text, digits.size()));
  }
}

Hsla to_hsla(Rgba c) {
  float mx = std::max({c.r, c.g, c.b});
  float mn = std::min({c.r, c.g, c.b});
  float l = (mx + mn) / 2;
  float d = mx - mn;
  float s = 0;
  // Black and white would divide by zero here, so their saturation stays 0.
  if (l != 0 && l != 1) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
  float h = 0;
  if (d != 0) {
    if (mx == c.r) {
      h = std::fmod((c.g - c.b) / d, 6.f);
      // Magenta gives -1 here, which becomes 5 and then a hue of 5/6.
      if (h < 0) h += 6;
      h /= 6;
    } else if (mx == c.g) {
      h = ((c.b - c.r) / d + 2) / 6;
    } else {
      h = ((c.r - c.g) / d + 4) / 6;
    }
  }
  return {h, s, l, c.a};
}

Rgba to_rgba(Hsla c) {
  if (c.s == 0) return {c.l, c.l, c.l, c.a};
  float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
  float p = 2 * c.l - q;
  // A single wrap is enough for hues from 0 to 1, as the offsets are a third of a turn.
  auto hue = [&](float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.f / 3) return p + (q - p) * (2.f / 3 - t) * 6;
    return p;
  };
  return {hue(c.h + 1.f / 3), hue(c.h), hue(c.h - 1.f / 3), c.a};
}

std::string to_hex(Rgba c) {
  auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
  // Alpha is left out once it rounds to 255, so 0.999 counts as opaque.
  if (byte(c.a) == 255) return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

float relative_luminance(Rgba c) {
  auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

// Argument order does not matter. Equal colours give 1, black on white 21; alpha is ignored.
float contrast_ratio(Rgba a, Rgba b) {
  const float la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

}  // namespace quibra::toolkit
