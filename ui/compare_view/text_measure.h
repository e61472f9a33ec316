#pragma once
// The interface's text measures: the shaper of content lines with its
// bounded cache of shaped lines, the measure of content text (monospace by
// arithmetic, proportional by the platform's line wrapper) and the measure
// of entry names with its cache of character advances. The view models see
// them only as `TextMeasure`s. All of it runs on the interface thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bounded_cache.h"
#include "core/vfs/rope.h"
#include "toolkit/text.h"
#include "view/measure.h"
#include "view/name_marks.h"

namespace quibra::ui {

using view::measure::TextMeasure;
using view::name_marks::NameMark;
using view::name_marks::NameMarker;

// --- text functions ---

// Every tab replaced by spaces up to the next multiple of `tab_size`
// character columns (0 counts as 1); borrowed when there is no tab.
core::CowBytes expand_tabs(std::string_view text, uint32_t tab_size);
// A byte offset of the expanded line back to the line: the start of the
// character whose expansion holds it.
uint32_t unexpanded_offset(std::string_view line, uint32_t tab_size, size_t expanded);
// The line's byte offset in the expanded line.
size_t expanded_offset(std::string_view line, uint32_t tab_size, size_t offset);

// The byte offsets, ascending, at which `line` breaks into rows at `width`,
// by the wrapper's rule over the tab-expanded line; none for bytes that are
// not UTF-8.
std::vector<uint32_t> wrap_line_boundaries(toolkit::LineWrapper& wrapper, std::string_view line, uint32_t tab_size,
                                           float width);

// A part of a displayed name: plain text, or the code label of a hidden
// character.
struct NamePiece {
  std::string text;
  bool mark = false;
  bool operator==(const NamePiece&) const = default;
};
// Tabs as spaces to the next multiple of 4 columns; with `show_marks` each
// hidden character a piece of its own. Never empty.
std::vector<NamePiece> name_pieces(std::string_view name, bool show_marks);

// At most `max_chars` characters with "…" in the middle; unchanged when it
// fits or when `max_chars` is below 5.
std::string truncate_middle(std::string_view text, size_t max_chars);

// --- shaping ---

// Shaped lines of one window, least recently used dropped first, so that
// scrolling through a long file keeps memory flat. A hit shapes nothing.
class ShapedLineCache {
 public:
  static constexpr size_t kCapacity = 4096;
  explicit ShapedLineCache(size_t capacity = kCapacity) : lines_(capacity) {}

  std::shared_ptr<const toolkit::ShapedLine> line(toolkit::TextSystem& text, uint64_t font_key,
                                                  const toolkit::Font& font, float size, std::string_view line);
  size_t size() const { return lines_.size(); }
  size_t capacity() const { return lines_.capacity(); }
  // Lines shaped since the cache was made.
  uint64_t shaped() const { return shaped_; }

 private:
  struct Key {
    uint64_t font = 0;
    uint32_t size = 0;
    std::string text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept;
  };
  base::BoundedCache<Key, std::shared_ptr<const toolkit::ShapedLine>, KeyHash> lines_;
  uint64_t shaped_ = 0;
};

// One font (weight 400, normal, no features, no fallbacks) at one size, with
// a tab size, shaping through the window's cache.
class TextShaper {
 public:
  TextShaper(toolkit::TextSystem& text, std::shared_ptr<ShapedLineCache> cache, std::string family, float size,
             uint32_t tab_size);

  // The shaped text, one run in the font; tabs are not expanded here.
  std::shared_ptr<const toolkit::ShapedLine> layout(std::string_view text) const;
  // The x of byte `offset` of `line` drawn with tabs expanded: the first
  // glyph at or after it, the line's width past the last one; 0 for an
  // empty line.
  float x_for_index(std::string_view line, size_t offset) const;

  const std::string& family() const { return font_.family; }
  float size() const { return size_; }
  uint32_t tab_size() const { return tab_size_; }
  // None when the family is not installed.
  std::optional<toolkit::FontId> font_id() const { return font_id_; }
  toolkit::TextSystem& text_system() const { return *text_; }

 private:
  toolkit::TextSystem* text_;
  std::shared_ptr<ShapedLineCache> cache_;
  toolkit::Font font_;
  std::optional<toolkit::FontId> font_id_;
  uint64_t font_key_ = 0;
  float size_ = 0;
  uint32_t tab_size_ = 4;
};

// What the wrap layer keys its rows by: the measuring font and a value the
// caller chooses.
struct MeasureKey {
  toolkit::FontId font;
  uint64_t value = 0;
  bool operator==(const MeasureKey&) const = default;
};

// A wrapper serves one wrap at a time; the guard makes a second one at once
// a broken invariant rather than a corrupted row list.
class WrapperSlot {
 public:
  WrapperSlot() = default;
  explicit WrapperSlot(std::unique_ptr<toolkit::LineWrapper> wrapper) : wrapper_(std::move(wrapper)) {}
  std::vector<uint32_t> wrap(std::string_view line, uint32_t tab_size, float width) const;
  toolkit::LineWrapper* get() const { return wrapper_.get(); }

 private:
  std::unique_ptr<toolkit::LineWrapper> wrapper_;
  mutable bool busy_ = false;
};

// --- content text ---

class ContentMeasure final : public TextMeasure {
 public:
  // A family that is not installed measures with the shared fallback, a
  // monospace measure in the system's monospace face.
  static std::shared_ptr<const ContentMeasure> create(bool monospace, std::string family, uint32_t tab_size,
                                                      toolkit::TextSystem& text,
                                                      std::shared_ptr<ShapedLineCache> cache, float size);

  std::vector<uint32_t> wrap_boundaries(std::string_view line, float width) const override;
  float line_width(std::string_view line) const override;
  bool surely_fits(uint64_t bytes, bool tabs, float width) const override;
  // Monospace: the "M" advance's bits low, the tab size high; proportional:
  // a hash of family, size and tab size with bit 63 set.
  uint64_t key() const override;
  MeasureKey key(uint64_t value) const;
  // The caret position nearest to x; inside a tab's spaces the nearer edge
  // of the tab, its start on a tie.
  uint32_t index_for_x(std::string_view line, float x) const;
  float x_for_index(std::string_view line, size_t offset) const;

  bool monospace() const;
  const std::string& face() const { return family_; }
  uint32_t tab_size() const { return tab_size_; }
  float size() const { return size_; }
  // The "M" advance of a monospace measure.
  float advance() const;
  // The shaper the measure really uses (the fallback's when it has none of
  // its own); none only when no monospace face is installed either.
  const TextShaper* shaper() const;
  bool uses_fallback() const { return fallback_ != nullptr; }

  struct Monospace {
    view::measure::MonospaceMeasure arithmetic{0, 4};
    std::optional<TextShaper> shaper;
  };
  struct Proportional {
    WrapperSlot wrapper;
    TextShaper shaper;
    uint64_t key = 0;
  };

  ContentMeasure(std::string family, uint32_t tab_size, float size) : family_(std::move(family)), tab_size_(tab_size), size_(size) {}

 private:
  std::string family_;
  uint32_t tab_size_ = 4;
  float size_ = 0;
  std::optional<Monospace> monospace_;
  std::unique_ptr<Proportional> proportional_;
  std::shared_ptr<const ContentMeasure> fallback_;
};

// --- entry names ---

// A mark placed in a laid-out name.
struct MarkSpan {
  NameMarker marker = NameMarker::Hidden;
  bool tab = false;
  float x0 = 0;
  float x1 = 0;
  bool operator==(const MarkSpan&) const = default;
};

class NameMeasure final : public TextMeasure {
 public:
  // Measures widths and wraps; places nothing.
  static NameMeasure for_layout(std::string family, bool show_marks, toolkit::TextSystem& text, float size);
  // Also places byte ranges, through a shaper with tab size 4.
  static NameMeasure create(std::string family, bool show_marks, toolkit::TextSystem& text, float size,
                            std::shared_ptr<ShapedLineCache> cache);

  NameMeasure(NameMeasure&&) noexcept = default;
  NameMeasure& operator=(NameMeasure&&) noexcept = default;

  std::vector<uint32_t> wrap_boundaries(std::string_view name, float width) const override;
  // Summed cached advances, never shaped; names that are not UTF-8 count
  // a "W" per byte.
  float line_width(std::string_view name) const override;
  // A hash of family, size and the show-marks flag with bit 62 set.
  uint64_t key() const override { return key_; }
  MeasureKey key(uint64_t value) const { return {font_.value_or(toolkit::FontId{}), value}; }

  // The x range of bytes [a, b) of `name` as laid out; none without a shaper.
  std::optional<std::pair<float, float>> span_x(std::string_view name, size_t a, size_t b) const;
  // One span per mark that lies inside the laid-out text; `shift` places the
  // raw name's bytes in it.
  std::vector<MarkSpan> marker_spans_in(const std::vector<NameMark>& marks, std::string_view raw, int64_t shift,
                                        std::string_view laid_out, size_t laid_out_len) const;

  const std::string& face() const { return family_; }
  float size() const { return size_; }
  bool show_whitespace() const { return show_marks_; }
  float w_advance() const { return w_advance_; }
  bool has_shaper() const { return shaper_.has_value(); }

 private:
  NameMeasure(std::string family, bool show_marks, toolkit::TextSystem& text, float size);
  float advance(char32_t c) const;

  toolkit::TextSystem* text_;
  std::string family_;
  std::optional<toolkit::FontId> font_;
  float size_ = 0;
  float w_advance_ = 0;
  bool show_marks_ = false;
  uint64_t key_ = 0;
  WrapperSlot wrapper_;
  // Negative until measured.
  mutable std::array<float, 128> ascii_;
  mutable std::unordered_map<char32_t, float> others_;
  std::optional<TextShaper> shaper_;
};

}  // namespace quibra::ui
