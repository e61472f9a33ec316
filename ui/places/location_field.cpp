// The pure half of a location field: sizes, tint, tooltips and fragments.
#include "ui/places/location_field.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.h"
#include "view/name_marks.h"

namespace quibra::ui::location_bar {

namespace {

// The one character of a marked piece; pieces are whole characters.
char32_t scalar_of(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  // The lead byte gives the length, and the mask keeps its payload bits. For U+00A0, bytes C2 A0:
  // length 2, mask 1F, so 2, then (2 << 6) | 20 hex = A0.
  const size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t cp = b0 & (0x3F >> (len - 1));
  // The size is tested too, so a piece cut short isn't read past its end.
  for (size_t i = 1; i < len && i < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

}  // namespace

size_t max_chars(float width, float scale) {
  // 200 pixels are set aside unscaled for what stands beside the runs: 500 wide at scale 1 gives
  // 300 / 7.5 = 40.
  const float fit = std::floor((width - 200) / (7.5f * scale));
  // Compared as a float, because a narrow field makes `fit` negative and that can't be cast to
  // size_t.
  return fit < 12 ? 12 : static_cast<size_t>(fit);
}

toolkit::Hsla middle_tint(size_t side, float l) {
  // The lightness is clamped, then moved one step away from its own end: 0.05 gives 0.11, 1.0
  // gives 0.89.
  const bool dark = l < 0.5f;
  return toolkit::Hsla{
      .h = side == 0 ? 0.98f : 0.37f,
      .s = dark ? 0.52f : 0.92f,
      .l = dark ? std::min(std::max(l, 0.09f) + 0.02f, 1.0f) : std::max(std::min(l, 0.91f) - 0.02f, 0.0f),
      .a = 1,
  };
}

std::string path_tooltip(const std::optional<std::string>& root) {
  if (!root) return "No root yet: click to type one";
  return fmt::format("{}\nClick to edit", *root);
}

std::string_view change_tooltip(RootKind kind) {
  return kind == RootKind::File ? "Choose another file for this side" : "Choose another folder for this side";
}

std::vector<Fragment> fragments(std::string_view text, char sep, bool show_whitespace) {
  using view::name_marks::NameMarker;
  std::vector<Fragment> out;
  for (auto& [piece, marker] : view::name_marks::path_mark_pieces(text, static_cast<char32_t>(sep), show_whitespace)) {
    Fragment f{.text = std::move(piece), .look = Fragment::Look::Plain, .chips = {}};
    // With whitespace hidden every kind of mark gets a wave, so this comes before the kinds are
    // told apart.
    if (marker && !show_whitespace) {
      f.look = Fragment::Look::Wave;
    } else if (marker == NameMarker::Hidden) {
      f.look = Fragment::Look::Chips;
      for (size_t i = 0; i < f.text.size();) {
        // At least one byte is taken, or an invalid sequence of length 0 would loop for ever.
        const size_t len = std::max<size_t>(base::utf8_sequence_length(std::string_view(f.text).substr(i)), 1);
        f.chips.push_back(view::name_marks::code_label(scalar_of(std::string_view(f.text).substr(i, len))));
        i += len;
      }
    } else if (marker) {
      f.look = Fragment::Look::Chips;
      f.chips.push_back(f.text == "\t" ? "→" : "·");
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace quibra::ui::location_bar
