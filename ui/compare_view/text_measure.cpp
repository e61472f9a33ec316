/*
 * Turns lines of content and entry names into widths, x positions and wrap boundaries. Shaping and
 * wrapping run on text whose tabs have become spaces, and the results are mapped back to byte
 * offsets of the raw line. Content is measured by cell arithmetic, by shaping, or by a monospace
 * fallback that takes over when the family is not installed. Names are measured by summing glyph
 * advances, and hidden characters may take the room of a label. Shapers share the line cache they
 * are given, and each measure has a key that tells one setup from another.
 */
#include "ui/compare_view/text_measure.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/hash.h"
#include "base/invariant.h"

namespace quibra::ui {

namespace {

inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// A tab size of 0 counts as 1, because the tab stop formula takes a remainder by it.
uint32_t clamp_tab(uint32_t tab_size) { return tab_size < 1 ? 1 : tab_size; }

// Bytes of the character that starts at `i`: the lead byte and the
// continuation bytes after it.
size_t char_len(std::string_view s, size_t i) {
  // Starting one past `i` makes the length at least 1, even on a stray continuation byte, so the
  // loops that add it always advance.
  size_t j = i + 1;
  while (j < s.size() && is_cont(static_cast<unsigned char>(s[j]))) ++j;
  return j - i;
}

// Walks the characters of `line` with their expanded lengths; `f(i, len,
// expanded_start, expanded_len, tab)` returns true to stop.
template <class F>
void walk_expanded(std::string_view line, uint32_t tab_size, F&& f) {
  const uint64_t t = clamp_tab(tab_size);
  uint64_t col = 0;
  size_t acc = 0;
  for (size_t i = 0; i < line.size();) {
    const size_t len = char_len(line, i);
    const bool tab = line[i] == '\t';
    // A tab reaches to the next multiple of the tab size and is never empty: at column 4 with size
    // 4 it is 4 spaces, at column 5 it is 3.
    const size_t expanded = tab ? static_cast<size_t>(t - col % t) : len;
    if (f(i, len, acc, expanded, tab)) return;
    // Columns count characters while `acc` counts bytes. In "é", tab, "x" with tab size 4, the é
    // is 2 bytes but one column, so the tab becomes 3 spaces and the x starts at expanded byte 5.
    col += tab ? expanded : 1;
    acc += expanded;
    i += len;
  }
}

// An offset of the expanded line back to the line; inside a tab's spaces
// `round_tab` picks the nearer edge (the start on a tie), else the start.
uint32_t unexpand(std::string_view line, uint32_t tab_size, size_t expanded, bool round_tab) {
  // Kept when the walk reaches the end without a match, so an offset at or past the expanded end
  // gives the line's length.
  size_t out = line.size();
  walk_expanded(line, tab_size, [&](size_t i, size_t, size_t start, size_t len, bool tab) {
    if (expanded >= start + len) return false;
    out = i;
    // A tab at byte 0 with size 4 covers expanded 0 to 4: offset 3 is nearer the end and gives 1,
    // while offset 2 is a tie and gives 0. An offset inside a multi-byte character gives that
    // character's start.
    if (tab && round_tab && expanded - start > start + len - expanded) out = i + 1;
    return true;
  });
  return static_cast<uint32_t>(out);
}

// The float's exact bytes, for hashing: two sizes that differ in the last bit get different keys,
// which a printed number might not keep apart.
std::string bits_of(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

// Tags in the top bits of a measure's key. Proportional content sets bit 63, names clear bit 63
// and set bit 62, and monospace content leaves both clear for any tab size below 2^30, so the
// three kinds cannot share a key.
constexpr uint64_t kBit63 = uint64_t{1} << 63;
constexpr uint64_t kBit62 = uint64_t{1} << 62;

}  // namespace

// --- text functions ---

core::CowBytes expand_tabs(std::string_view text, uint32_t tab_size) {
  // Text without a tab comes back borrowed, so the result must not outlive `text`. Callers here
  // also read `is_owned()` as "had tabs" and skip the offset mapping otherwise.
  if (!std::memchr(text.data(), '\t', text.size())) return core::CowBytes::borrowed(text);
  const uint64_t t = clamp_tab(tab_size);
  std::string out;
  out.reserve(text.size() + 8);
  uint64_t col = 0;
  for (char c : text) {
    if (c == '\t') {
      const uint64_t n = t - col % t;
      out.append(n, ' ');
      col += n;
      continue;
    }
    out.push_back(c);
    // Only the first byte of a character moves the column, which keeps the tab stops equal to
    // those of `walk_expanded` on valid UTF-8; the offset mappings depend on that.
    if (!is_cont(static_cast<unsigned char>(c))) ++col;
  }
  return core::CowBytes::owned(std::move(out));
}

uint32_t unexpanded_offset(std::string_view line, uint32_t tab_size, size_t expanded) {
  return unexpand(line, tab_size, expanded, false);
}

// The inverse of `unexpanded_offset` for character starts. For "a", tab, "b" with tab size 4,
// offset 1 gives 1, offset 2 gives 4, and an offset at or past the end gives the full expanded
// length, 5.
size_t expanded_offset(std::string_view line, uint32_t tab_size, size_t offset) {
  size_t out = 0;
  bool done = false;
  walk_expanded(line, tab_size, [&](size_t i, size_t len, size_t start, size_t exp_len, bool tab) {
    if (offset <= i) {
      out = start;
      done = true;
      return true;
    }
    if (offset < i + len) {  // inside a character: its bytes are copied
      out = start + (tab ? exp_len : offset - i);
      done = true;
      return true;
    }
    out = start + exp_len;
    return false;
  });
  (void)done;
  return out;
}

std::vector<uint32_t> WrapperSlot::wrap(std::string_view line, uint32_t tab_size, float width) const {
  // With no wrapper, as for a name whose font was not found, the line gets no boundaries and stays
  // whole.
  if (!wrapper_) return {};
  QUIBRA_INVARIANT(!busy_, "a measure's line wrapper serves one wrap at a time");
  // Set for the length of the call, so that a wrap entered again through the same slot trips the
  // invariant instead of using the wrapper twice at once.
  busy_ = true;
  std::vector<uint32_t> out = wrap_line_boundaries(*wrapper_, line, tab_size, width);
  busy_ = false;
  return out;
}

std::vector<uint32_t> wrap_line_boundaries(toolkit::LineWrapper& wrapper, std::string_view line, uint32_t tab_size,
                                           float width) {
  std::vector<uint32_t> out;
  // Invalid UTF-8 is never handed to the wrapper; such a line stays unwrapped.
  if (!toolkit::is_valid_utf8(line)) return out;
  core::CowBytes expanded = expand_tabs(line, tab_size);
  const bool had_tabs = expanded.is_owned();
  for (size_t b : wrapper.wrap_line(expanded.view(), width)) {
    const uint32_t raw = had_tabs ? unexpanded_offset(line, tab_size, b) : static_cast<uint32_t>(b);
    // Several breaks can fall into one tab's spaces and map to the same raw byte. In "ab", tab,
    // "c" with tab size 8, the tab covers expanded 2 to 8, so breaks at 3 and 6 both give 2 and
    // the second is dropped. The result is strictly increasing and never holds 0.
    if (raw == 0 || (!out.empty() && raw <= out.back())) continue;
    out.push_back(raw);
  }
  return out;
}

namespace {
// Printable ASCII: no tab to expand, nothing that is ever marked.
bool printable_ascii(std::string_view name) {
  for (char ch : name)
    if (static_cast<uint8_t>(ch) < 0x20 || static_cast<uint8_t>(ch) > 0x7E) return false;
  return true;
}
}  // namespace

// Splits a name into plain pieces and label pieces, the latter flagged true. The result has at
// least one piece: an empty name passes the ASCII test and gives one empty plain piece.
std::vector<NamePiece> name_pieces(std::string_view name, bool show_marks) {
  std::vector<NamePiece> out;
  if (printable_ascii(name)) {
    out.push_back({std::string(name), false});
    return out;
  }
  std::string current;
  size_t col = 0;
  for (size_t i = 0; i < name.size();) {
    const size_t at = i;
    const char32_t c = toolkit::decode_utf8(name, i);
    if (c == U'\t') {
      // Tab stops every 4 columns, the same size the name measure uses; a different value here
      // would draw names at other widths than those measured.
      const size_t n = 4 - col % 4;
      current.append(n, ' ');
      col += n;
      continue;
    }
    if (show_marks && view::name_marks::classify_char(c) == NameMarker::Hidden) {
      // The plain text gathered so far goes out before the label, which keeps the pieces in the
      // name's order. The label then advances the column by its own length, so a later tab lines
      // up after it.
      if (!current.empty()) out.push_back({std::move(current), false});
      current.clear();
      std::string label = view::name_marks::code_label(c);
      col += label.size();
      out.push_back({std::move(label), true});
      continue;
    }
    current.append(name.substr(at, i - at));
    ++col;
  }
  if (!current.empty() || out.empty()) out.push_back({std::move(current), false});
  return out;
}

// Counts characters, not bytes, and the ellipsis is one of them: "abcdefghij" with a limit of 7
// keeps 3 and 3 and gives "abc…hij"; a limit of 8 keeps 3 and 4, the odd one going to the tail. A
// limit below 5 leaves the text whole, however long.
std::string truncate_middle(std::string_view text, size_t max_chars) {
  const size_t n = view::measure::count_chars(text);
  if (n <= max_chars || max_chars < 5) return std::string(text);
  const size_t head = (max_chars - 1) / 2;
  const size_t tail = max_chars - 1 - head;
  // Byte offset where character `k` starts.
  auto start_of = [&](size_t k) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (is_cont(static_cast<unsigned char>(text[i]))) continue;
      if (seen++ == k) return i;
    }
    return text.size();
  };
  std::string out(text.substr(0, start_of(head)));
  out += "\u2026";
  out += text.substr(start_of(n - tail));
  return out;
}

// --- shaping ---

size_t ShapedLineCache::KeyHash::operator()(const Key& k) const noexcept {
  const size_t h = std::hash<std::string_view>{}(k.text);
  return h ^ (k.font * 0x9E3779B97F4A7C15ull) ^ (uint64_t{k.size} << 17);
}

std::shared_ptr<const toolkit::ShapedLine> ShapedLineCache::line(toolkit::TextSystem& text, uint64_t font_key,
                                                                 const toolkit::Font& font, float size,
                                                                 std::string_view line) {
  // The key holds the font only as `font_key`, so callers must give different fonts different keys
  // or one would get the other's glyphs. The size is compared by its bits.
  Key key{font_key, std::bit_cast<uint32_t>(size), std::string(line)};
  if (auto hit = lines_.get(key)) return std::move(*hit);
  // Through the frame's cache: the row's text element draws the same line
  // in the same frame and finds it there instead of shaping it again.
  auto shaped = text.layout_line_cached(line, size, font);
  // Counts misses only: a hit has returned above.
  ++shaped_;
  lines_.insert(std::move(key), shaped);
  return shaped;
}

// Keeps a pointer to `text`, which must therefore outlive the shaper. `font_id_` stays unset when
// the font is not found.
TextShaper::TextShaper(toolkit::TextSystem& text, std::shared_ptr<ShapedLineCache> cache, std::string family,
                       float size, uint32_t tab_size)
    : text_(&text), cache_(std::move(cache)), size_(size), tab_size_(tab_size) {
  QUIBRA_INVARIANT(cache_ != nullptr, "a text shaper needs its window's line cache");
  font_ = toolkit::verbatim_font(std::move(family));
  if (auto id = text.font_id(font_)) font_id_ = *id;
  // Size is left out because the line cache's key carries it separately.
  font_key_ = base::siphash13(font_.family + '\0' + bits_of(font_.weight) + '\0' + "verbatim");
}

std::shared_ptr<const toolkit::ShapedLine> TextShaper::layout(std::string_view text) const {
  return cache_->line(*text_, font_key_, font_, size_, text);
}

float TextShaper::x_for_index(std::string_view line, size_t offset) const {
  if (line.empty()) return 0;
  if (offset > line.size()) offset = line.size();
  core::CowBytes expanded = expand_tabs(line, tab_size_);
  // `offset` is in raw bytes but the shaped line is the expanded one, so a line with tabs needs
  // the mapping first.
  const size_t at = expanded.is_owned() ? expanded_offset(line, tab_size_, offset) : offset;
  return layout(expanded.view())->x_for_index(at);
}

// --- content text ---

std::shared_ptr<const ContentMeasure> ContentMeasure::create(bool monospace, std::string family, uint32_t tab_size,
                                                             toolkit::TextSystem& text,
                                                             std::shared_ptr<ShapedLineCache> cache, float size) {
  auto m = std::make_shared<ContentMeasure>(family, tab_size, size);
  auto id = text.font_id(toolkit::verbatim_font(family));
  if (!id) {
    // A family that is not installed measures with the system's monospace
    // face; when even that is missing, by arithmetic alone.
    if (family == "monospace") {
      // Also ends the recursion below: "monospace" itself never asks for another fallback. With no
      // shaper, a size of 20 gives cells of 12 px.
      m->monospace_ = Monospace{view::measure::MonospaceMeasure(0.6f * size, tab_size), std::nullopt};
      return m;
    }
    m->fallback_ = create(true, "monospace", tab_size, text, std::move(cache), size);
    return m;
  }
  if (monospace) {
    float advance = text.advance(*id, size, U'M').value_or(0.6f * size);
    // Written as a negation so that NaN is replaced too, along with zero and negative advances.
    if (!(advance > 0)) advance = 0.6f * size;
    m->monospace_ = Monospace{view::measure::MonospaceMeasure(advance, tab_size),
                              TextShaper(text, std::move(cache), family, size, tab_size)};
    return m;
  }
  // The size is always four bytes, so the tab size can follow it without a separator.
  const uint64_t key = base::siphash13(family + '\0' + bits_of(size) + std::to_string(tab_size)) | kBit63;
  m->proportional_ = std::make_unique<Proportional>(Proportional{WrapperSlot(text.line_wrapper(*id, size)),
                                                                 TextShaper(text, std::move(cache), family, size, tab_size),
                                                                 key});
  return m;
}

bool ContentMeasure::monospace() const { return fallback_ ? true : monospace_.has_value(); }

float ContentMeasure::advance() const {
  if (fallback_) return fallback_->advance();
  return monospace_ ? monospace_->arithmetic.advance : 0;
}

// Null only when the measure works by arithmetic alone; callers must be ready for that.
const TextShaper* ContentMeasure::shaper() const {
  if (fallback_) return fallback_->shaper();
  if (proportional_) return &proportional_->shaper;
  return monospace_ && monospace_->shaper ? &*monospace_->shaper : nullptr;
}

std::vector<uint32_t> ContentMeasure::wrap_boundaries(std::string_view line, float width) const {
  if (fallback_) return fallback_->wrap_boundaries(line, width);
  if (monospace_) return monospace_->arithmetic.wrap_boundaries(line, width);
  return proportional_->wrapper.wrap(line, tab_size_, width);
}

bool ContentMeasure::surely_fits(uint64_t bytes, bool tabs, float width) const {
  // For a proportional face, false means "not known", not "too wide".
  if (fallback_) return fallback_->surely_fits(bytes, tabs, width);
  // A proportional face's widest glyph is not known here.
  return monospace_ && monospace_->arithmetic.surely_fits(bytes, tabs, width);
}

float ContentMeasure::line_width(std::string_view line) const {
  if (fallback_) return fallback_->line_width(line);
  if (monospace_) return monospace_->arithmetic.line_width(line);
  if (!toolkit::is_valid_utf8(line)) return 0;
  return proportional_->shaper.x_for_index(line, line.size());
}

uint64_t ContentMeasure::key() const {
  if (fallback_) return fallback_->key();
  // The tab size sits in the upper half and the advance's bits in the lower. The family is absent,
  // so two monospace families with equal advance and tab size share a key.
  if (monospace_) return uint64_t{tab_size_} << 32 | std::bit_cast<uint32_t>(monospace_->arithmetic.advance);
  return proportional_->key;
}

MeasureKey ContentMeasure::key(uint64_t value) const {
  const TextShaper* s = shaper();
  return {s && s->font_id() ? *s->font_id() : toolkit::FontId{}, value};
}

float ContentMeasure::x_for_index(std::string_view line, size_t offset) const {
  if (const TextShaper* s = shaper()) return s->x_for_index(line, offset);
  if (offset > line.size()) offset = line.size();
  // Without a shaper, the width of the text before the offset is its x; tab stops depend only on
  // what precedes them.
  return line_width(line.substr(0, offset));
}

uint32_t ContentMeasure::index_for_x(std::string_view line, float x) const {
  if (fallback_) return fallback_->index_for_x(line, x);
  if (line.empty()) return 0;
  core::CowBytes expanded = expand_tabs(line, tab_size_);
  size_t closest = 0;
  if (const TextShaper* s = shaper()) {
    closest = s->layout(expanded.view())->closest_index_for_x(x);
  } else {
    // Cells of one advance: the nearest cell edge.
    const float adv = monospace_->arithmetic.advance;
    const std::string_view e = expanded.view();
    closest = e.size();
    float left = 0;
    for (size_t i = 0; i < e.size(); i += char_len(e, i)) {
      // The middle of a cell decides, and a tie goes left: with an advance of 10, x = 15 gives
      // index 1 and x = 16 gives 2. Beyond the last middle the end of the line stays chosen.
      if (x <= left + adv / 2) {
        closest = i;
        break;
      }
      left += adv;
    }
  }
  // Rounds within a tab, so a point in its right half lands after it rather than before.
  return unexpand(line, tab_size_, closest, true);
}

// --- entry names ---

NameMeasure::NameMeasure(std::string family, bool show_marks, toolkit::TextSystem& text, float size)
    : text_(&text), family_(std::move(family)), size_(size), w_advance_(size), show_marks_(show_marks) {
  // Negative marks an advance not measured yet; `advance` fills the slots on first use.
  ascii_.fill(-1);
  // When the font is missing, the wrapper stays empty and every character counts as `w_advance_`,
  // which then is the font size itself.
  if (auto id = text.font_id(toolkit::Font{family_})) {
    font_ = *id;
    if (auto w = text.advance(*id, size, U'W'); w && *w > 0) w_advance_ = *w;
    wrapper_ = WrapperSlot(text.line_wrapper(*id, size));
  }
  key_ = (base::siphash13(family_ + '\0' + bits_of(size) + (show_marks ? '\1' : '\0')) & ~kBit63) | kBit62;
}

// Without a shaper, such a measure gives widths and wraps, but `span_x` has no answer and
// `marker_spans_in` returns nothing.
NameMeasure NameMeasure::for_layout(std::string family, bool show_marks, toolkit::TextSystem& text, float size) {
  return NameMeasure(std::move(family), show_marks, text, size);
}

NameMeasure NameMeasure::create(std::string family, bool show_marks, toolkit::TextSystem& text, float size,
                                std::shared_ptr<ShapedLineCache> cache) {
  NameMeasure m(family, show_marks, text, size);
  m.shaper_.emplace(text, std::move(cache), std::move(family), size, 4);
  return m;
}

float NameMeasure::advance(char32_t c) const {
  auto measure = [&] {
    if (!font_) return w_advance_;
    auto a = text_->advance(*font_, size_, c);
    return a ? *a : w_advance_;
  };
  if (c < 128) {
    float& slot = ascii_[c];
    if (slot < 0) slot = measure();
    return slot;
  }
  auto it = others_.find(c);
  if (it == others_.end()) it = others_.emplace(c, measure()).first;
  return it->second;
}

float NameMeasure::line_width(std::string_view name) const {
  // Bytes that cannot be decoded are each charged a W's advance, or the font size when that is
  // unknown.
  if (!toolkit::is_valid_utf8(name)) return static_cast<float>(name.size()) * w_advance_ * 1.02f;
  view::name_marks::DisplayText marked = show_marks_ ? view::name_marks::reserved(name)
                                                     : view::name_marks::DisplayText(name);
  // `expanded` may borrow from `marked`, so both have to live until the loop is done.
  core::CowBytes expanded = expand_tabs(marked.text(), 4);
  const std::string_view t = expanded.view();
  float sum = 0;
  for (size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      const float a = ascii_[b];
      sum += a >= 0 ? a : advance(b);
      ++i;
      continue;
    }
    sum += advance(toolkit::decode_utf8(t, i));
  }
  // Adds 2 percent to the plain sum of advances: three glyphs of 10 px give 30.6.
  return sum * 1.02f;
}

std::vector<uint32_t> NameMeasure::wrap_boundaries(std::string_view name, float width) const {
  if (!toolkit::is_valid_utf8(name)) return {};
  if (show_marks_) {
    view::name_marks::DisplayText marked = view::name_marks::reserved(name);
    // A borrowed result means the name was left as it is, so its offsets need no mapping and the
    // plain wrap below serves.
    if (!marked.borrowed()) {
      std::vector<uint32_t> out;
      for (uint32_t b : wrapper_.wrap(marked.text(), 4, width)) {
        const auto raw = static_cast<uint32_t>(view::name_marks::raw_index_floor(name, b));
        // Breaks inside one replaced character map to the same raw offset; as in
        // `wrap_line_boundaries`, repeats and 0 are dropped.
        if (raw == 0 || (!out.empty() && raw <= out.back())) continue;
        out.push_back(raw);
      }
      return out;
    }
  }
  return wrapper_.wrap(name, 4, width);
}

// `a` and `b` are byte offsets into `name`; when marks change the text, both are moved to the
// changed text before measuring.
std::optional<std::pair<float, float>> NameMeasure::span_x(std::string_view name, size_t a, size_t b) const {
  if (!shaper_) return std::nullopt;
  if (show_marks_) {
    view::name_marks::DisplayText marked = view::name_marks::reserved(name);
    if (!marked.borrowed()) {
      return std::pair{shaper_->x_for_index(marked.text(), view::name_marks::reserved_index(name, a)),
                       shaper_->x_for_index(marked.text(), view::name_marks::reserved_index(name, b))};
    }
  }
  return std::pair{shaper_->x_for_index(name, a), shaper_->x_for_index(name, b)};
}

std::vector<MarkSpan> NameMeasure::marker_spans_in(const std::vector<NameMark>& marks, std::string_view raw,
                                                   int64_t shift, std::string_view laid_out,
                                                   size_t laid_out_len) const {
  std::vector<MarkSpan> out;
  for (const NameMark& m : marks) {
    QUIBRA_INVARIANT(m.start < raw.size(), "a name mark starts inside its name");
    // Signed, because `shift` can move a mark to before the laid-out text, where an unsigned
    // offset would wrap round.
    const int64_t s = static_cast<int64_t>(m.start) + shift;
    const int64_t e = static_cast<int64_t>(m.end) + shift;
    // A mark that does not fit whole is dropped, not cut: [6, 9) shifted by -4 becomes [2, 5),
    // which a laid-out length of 4 leaves out.
    if (s < 0 || e < 0 || e > static_cast<int64_t>(laid_out_len)) continue;
    auto x = span_x(laid_out, static_cast<size_t>(s), static_cast<size_t>(e));
    if (!x) continue;
    out.push_back({m.marker, raw[m.start] == '\t', x->first, x->second});
  }
  return out;
}

}  // namespace quibra::ui
