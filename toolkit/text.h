#pragma once
// The text system: installed families, face resolution, metrics, shaping of
// styled runs with font fallback, line wrapping and glyph rasterisation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "toolkit/geometry.h"

namespace quibra::toolkit {

enum class FontStyle : uint8_t { Normal, Italic, Oblique };

// An OpenType feature switch such as {"tnum", 1}.
struct FontFeature {
  std::string tag;
  uint32_t value = 1;
  bool operator==(const FontFeature&) const = default;
};

struct Font {
  std::string family;
  float weight = 400;
  FontStyle style = FontStyle::Normal;
  std::vector<FontFeature> features;
  // Families tried, in order, for characters the main face lacks; after them
  // fontconfig picks any installed face that has the character.
  std::vector<std::string> fallbacks;
  bool operator==(const Font&) const = default;
};

// The switches that show every character as it is: no ligatures and no
// contextual alternates, so "->" or "|>" in a file stay two glyphs. Code
// fonts turn these on by default.
inline std::vector<FontFeature> verbatim_features() { return {{"liga", 0}, {"calt", 0}, {"dlig", 0}}; }
inline Font verbatim_font(std::string family) {
  return Font{.family = std::move(family), .features = verbatim_features()};
}

struct FontId {
  uint32_t value = 0;
  bool operator==(const FontId&) const = default;
};

// Font-unit metrics of one face. The descent is negative: the depth below the
// baseline with a minus sign.
struct FontMetrics {
  float units_per_em = 0;
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float underline_position = 0;
  float underline_thickness = 0;
};

// A styled piece of a line: the next `len` bytes of the text.
struct TextRun {
  size_t len = 0;
  Font font;
  Rgba color{0, 0, 0, 1};
  std::optional<Rgba> background;
  bool underline = false;
  bool strikethrough = false;
};

struct ShapedGlyph {
  uint32_t id = 0;
  float x = 0;  // from the start of the line
  float y = 0;  // offset from the baseline, y down
  size_t index = 0;  // byte offset of the glyph's cluster
  bool operator==(const ShapedGlyph&) const = default;
};

struct ShapedRun {
  FontId font;
  size_t run_index = 0;  // which TextRun the glyphs came from
  std::vector<ShapedGlyph> glyphs;
  bool operator==(const ShapedRun&) const = default;
};

// One shaped line. Indexes are byte offsets into `text`.
struct ShapedLine {
  std::string text;
  float font_size = 0;
  float width = 0;
  float ascent = 0;
  float descent = 0;  // negative
  std::vector<ShapedRun> runs;

  size_t len() const { return text.size(); }
  // The x of the first glyph whose index is at or after `index`, or the width.
  float x_for_index(size_t index) const;
  // The index of the glyph under x; none left of the line or at/after its end.
  std::optional<size_t> index_for_x(float x) const;
  // The caret position nearest to x (the line's length beyond its end).
  size_t closest_index_for_x(float x) const;
  bool operator==(const ShapedLine&) const = default;

 private:
  friend class TextSystem;
  // Caret stops in ascending index order, ending with {len, width}.
  std::vector<std::pair<size_t, float>> stops_;
};

struct GlyphRasterKey {
  FontId font;
  uint32_t glyph = 0;
  float device_size = 0;  // font size times the scale factor
  uint8_t subpixel_x = 0;  // 0 .. kSubpixelVariants-1
  bool operator==(const GlyphRasterKey&) const = default;
};
inline constexpr int kSubpixelVariants = 4;

// An alpha mask, rows top to bottom; left/top place it against the pen
// position (top is the distance above the baseline).
struct RasterGlyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;
};

class TextSystem;

// Breaks lines into rows by summed advances, without shaping. Serves one wrap
// at a time.
class LineWrapper {
 public:
  LineWrapper(TextSystem& system, FontId font, float size);
  // Byte offsets at which rows after the first begin: after a run of spaces
  // when the next word does not fit, inside a word only when the word alone
  // is wider than the row.
  std::vector<size_t> wrap_line(std::string_view text, float width);
  // The longest prefix (in bytes) that ends on a character boundary and
  // fits in `width`.
  size_t fitting_prefix(std::string_view text, float width);
  // `text` cut at its end with "…" so that it fits in `width`; unchanged when
  // it already fits.
  std::string truncate_end(std::string_view text, float width);
  float width_of(std::string_view text);
  float advance(char32_t c);

 private:
  TextSystem& system_;
  FontId font_;
  float size_;
  float ascii_[128];
  bool busy_ = false;
};

class TextSystem {
 public:
  TextSystem();
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  // Every family name fontconfig reports, each once, in no fixed order.
  std::vector<std::string> all_font_names();
  // The face of `font.family` (or of its fallbacks, in order) nearest to the
  // weight and style. An empty family means the system's sans-serif.
  base::IoResult<FontId> font_id(const Font& font);
  const Font& font(FontId id);
  // The family of the resolved face, as fontconfig names it.
  std::string face_family(FontId id);
  FontMetrics metrics(FontId id);
  float ascent(FontId id, float size);
  float descent(FontId id, float size);
  std::optional<uint32_t> glyph_for_char(FontId id, char32_t c);
  // The advance of one character, none when the face has no glyph for it.
  std::optional<float> advance(FontId id, float size, char32_t c);
  // The advance in the face that draws `c`: this one or a fallback.
  float drawn_advance(FontId id, float size, char32_t c);

  // Shapes a line of styled runs; the runs must cover the text exactly.
  // Characters a face lacks are drawn with a fallback face.
  ShapedLine shape_line(std::string_view text, float size, std::span<const TextRun> runs);
  ShapedLine layout_line(std::string_view text, float size, const Font& font);
  // Shaped lines kept across frames: a line shaped before is not shaped
  // again while it stays. Colours and decorations of the runs play no part.
  // Past the cache's budget, end_frame() lets the least recently used lines
  // go, never one the ending frame used.
  std::shared_ptr<const ShapedLine> shape_line_cached(std::string_view text, float size,
                                                      std::span<const TextRun> runs);
  std::shared_ptr<const ShapedLine> layout_line_cached(std::string_view text, float size,
                                                       const Font& font);
  void end_frame();
  // Sends every piece through the shaper, even those it would leave as they
  // are (tests compare both ways). Empties the line cache.
  void shape_everything(bool on);
  // Pieces that skipped the shaper so far.
  uint64_t plain_pieces();

  std::unique_ptr<LineWrapper> line_wrapper(FontId id, float size);
  std::optional<RasterGlyph> rasterize_glyph(const GlyphRasterKey& key);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Decodes one UTF-8 character at `i`, advancing `i`; invalid bytes yield
// U+FFFD and advance by one.
char32_t decode_utf8(std::string_view s, size_t& i);
bool is_valid_utf8(std::string_view s);

}  // namespace quibra::toolkit
