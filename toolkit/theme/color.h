#pragma once
// Colour texts of theme files and the HSL form the theme chooser sorts by.
#include <expected>
#include <string>
#include <string_view>

#include "toolkit/geometry.h"

namespace quibra::toolkit {

// Hue as a fraction of a full turn in [0, 1); the others in [0, 1].
struct Hsla {
  float h = 0;
  float s = 0;
  float l = 0;
  float a = 1;
  bool operator==(const Hsla&) const = default;
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", digits of either case, white
// space around ignored. Short forms double each digit; no alpha is opaque.
// Anything else (names, "hsl(...)", palette shades) is refused with a reason.
std::expected<Rgba, std::string> parse_hex_color(std::string_view text);

Hsla to_hsla(Rgba c);
Rgba to_rgba(Hsla c);

// "#rrggbbaa" (alpha included only when not opaque: "#rrggbb").
std::string to_hex(Rgba c);

// sRGB relative luminance (alpha ignored).
float relative_luminance(Rgba c);
// The accessibility guidelines' contrast of two colours: 1 (the same) to 21
// (black on white); 4.5 is the least for body text.
float contrast_ratio(Rgba a, Rgba b);

}  // namespace quibra::toolkit
