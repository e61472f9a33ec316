#pragma once
// How wide a text is and where it wraps, in the font a view draws with. The
// view models never measure by themselves; they keep only the widths and
// break offsets a measure gives them.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quibra::view::measure {

class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // Byte offsets where the wrapped rows of one line start after the first
  // (none when it fits): strictly increasing, each at a character's first
  // byte. `text` is the line without its terminator.
  virtual std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const = 0;
  virtual float line_width(std::string_view text) const = 0;
  // True only when every text of at most `bytes` bytes (with tabs only when
  // `tabs`) surely fits `width`, so a layer can skip reading such lines.
  // False when unsure.
  virtual bool surely_fits(uint64_t bytes, bool tabs, float width) const {
    (void)bytes, (void)tabs, (void)width;
    return false;
  }
  // Equal keys give equal widths and breaks for every text.
  virtual uint64_t key() const = 0;
};

// Every character one cell wide, tabs to the next stop of `tab_size` cells
// (0 and 1 both mean every cell).
class MonospaceMeasure final : public TextMeasure {
 public:
  MonospaceMeasure(float advance, uint32_t tab_size) : advance(advance), tab_size(tab_size) {}

  std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const override;
  float line_width(std::string_view text) const override;
  bool surely_fits(uint64_t bytes, bool tabs, float width) const override;
  uint64_t key() const override;

  float advance;
  uint32_t tab_size;
};

// Characters of a UTF-8 text: every byte that does not continue a sequence
// starts one.
size_t count_chars(std::string_view text);

}  // namespace quibra::view::measure
