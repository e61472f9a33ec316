#pragma once
// Lines that shaping leaves as they are. A piece of printable ASCII whose
// glyphs no lookup of the face's shaping plan can start on, nor match a
// whole rule over, comes out of the shaper as each character's own glyph
// at the sum of the advances before it. Such pieces skip the shaper: the
// result is the same, and shaping is most of a new line's cost.
#include <hb.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quibra::toolkit {

// A set of ASCII characters.
struct AsciiSet {
  uint64_t lo = 0, hi = 0;
  void add(unsigned char c) { (c < 64 ? lo : hi) |= uint64_t{1} << (c & 63); }
  bool has(unsigned char c) const { return ((c < 64 ? lo : hi) >> (c & 63)) & 1; }
  bool meets(const AsciiSet& o) const { return (lo & o.lo) | (hi & o.hi); }
  bool operator==(const AsciiSet&) const = default;
};

class PlainAscii {
 public:
  // Reads the face's GSUB and GPOS for the lookups the shaper would run on a
  // left-to-right piece with these features (Latin or no script, the
  // default language). A face with tables the reading does not cover
  // (legacy kerning, tracking, AAT) takes nothing.
  static PlainAscii of(hb_font_t* font, std::span<const hb_feature_t> features);

  // True when the shaper would leave `text` as it is.
  bool takes(std::string_view text) const;
  uint32_t glyph(unsigned char c) const { return glyph_[c]; }
  int32_t advance(unsigned char c) const { return advance_[c]; }

 private:
  // Characters with a glyph of their own that is not a mark.
  AsciiSet allowed_;
  // A piece holding any of these may start a lookup.
  AsciiSet starts_;
  // Rules of several places: a piece meeting every set may match one.
  // Grouped by their narrowest place, so most groups are passed over by
  // one test.
  struct Group {
    AsciiSet key;
    std::vector<std::vector<AsciiSet>> rest;
  };
  std::vector<Group> groups_;
  std::array<uint32_t, 128> glyph_{};
  std::array<int32_t, 128> advance_{};
};

}  // namespace quibra::toolkit
