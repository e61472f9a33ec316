/*
 * Answers questions about lines, offsets and bytes for both forms of a snapshot, choosing by the
 * variant: loaded bytes use their index of line starts, a rope is searched. The line readers go
 * through line_range and then bytes_in_range, so the two forms share the same clamping.
 */
#include "core/text/snapshot.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/invariant.h"
#include "base/utf8.h"

namespace quibra::core::content {

ContentSnapshot ContentSnapshot::empty() { return ContentSnapshot{BytesRepr{}, FileContentRevision{}, false, false}; }

ContentSnapshot ContentSnapshot::of_loaded(const FileContentReadonly& content) {
  return ContentSnapshot{BytesRepr{content.bytes, content.lines}, content.revision, false, content.link};
}

uint64_t ContentSnapshot::len_bytes() const {
  if (const auto* b = std::get_if<BytesRepr>(&repr)) return b->bytes.len();
  return std::get<Rope>(repr).len();
}

uint32_t ContentSnapshot::line_count() const {
  if (const auto* b = std::get_if<BytesRepr>(&repr)) return b->lines.line_count();
  return std::get<Rope>(repr).line_count();
}

std::pair<uint64_t, uint64_t> ContentSnapshot::line_range(uint32_t line) const {
  QUIBRA_INVARIANT(line < line_count(), "line must be < line_count");
  if (const auto* b = std::get_if<BytesRepr>(&repr)) {
    std::span<const uint64_t> starts = b->lines.starts();
    // The last line has no following start and ends at the length: "a\nb" has starts 0 and 2, so
    // its lines are [0, 2) and [2, 3).
    uint64_t end = line + 1 < starts.size() ? starts[line + 1] : b->lines.len();
    return {starts[line], end};
  }
  const Rope& r = std::get<Rope>(repr);
  const uint64_t start = r.point_to_offset({line, 0});
  // The last row has no line feed to look for, and no next row to seek.
  if (line >= r.max_point().row) return {start, r.len()};
  // The line's end is nearly always in the chunk its start is in: finding
  // its LF there saves a second row seek, which scans its chunk from the
  // start.
  const std::string_view rest = r.chunk_from(start);
  if (const void* lf = std::memchr(rest.data(), '\n', rest.size()))
    return {start, start + uint64_t(static_cast<const char*>(lf) - rest.data()) + 1};
  // Reached when the line runs on into a later chunk.
  return {start, r.point_to_offset({line + 1, 0})};
}

std::optional<LineBounds> ContentSnapshot::line_bounds() const {
  if (const auto* b = std::get_if<BytesRepr>(&repr)) return LineBounds{b->lines.longest_line(), b->lines.may_have_tab()};
  return std::nullopt;
}

CowBytes ContentSnapshot::line_bytes(uint32_t line) const {
  auto [start, end] = line_range(line);
  return bytes_in_range(start, end);
}

CowBytes ContentSnapshot::bytes_in_range(uint64_t start, uint64_t end) const {
  uint64_t len = len_bytes();
  start = std::min(start, len);
  // Clamped to the length first and then raised to the start, so 5 to 2 becomes the empty range at
  // 5 and the subtraction below cannot wrap.
  end = std::max(start, std::min(end, len));
  if (const auto* b = std::get_if<BytesRepr>(&repr))
    return CowBytes::borrowed(b->bytes.as_bytes().substr(start, end - start));
  return std::get<Rope>(repr).bytes_in_range(start, end);
}

uint32_t ContentSnapshot::line_at_offset(uint64_t offset) const {
  if (const auto* b = std::get_if<BytesRepr>(&repr)) {
    std::span<const uint64_t> starts = b->lines.starts();
    // Without any start the subtraction below would give -1.
    if (starts.empty()) return 0;
    offset = std::min(offset, b->lines.len());
    auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return static_cast<uint32_t>(after - starts.begin() - 1);
  }
  const Rope& r = std::get<Rope>(repr);
  if (r.empty()) return 0;
  uint64_t at = r.clip_offset(std::min(offset, r.len()), rope::Bias::Left);
  // The empty row after a final LF is not a line.
  return std::min(r.offset_to_point(at).row, r.line_count() - 1);
}

CowBytes ContentSnapshot::contiguous_bytes() const { return bytes_in_range(0, len_bytes()); }

std::string ContentSnapshot::line_text(uint32_t line) const {
  // Kept in a variable because the view below may point into a copy that it owns.
  CowBytes span = line_bytes(line);
  return base::to_valid_utf8(strip_terminator(span.view()));
}

std::optional<PromoteError> ContentSnapshot::promotion_refusal() const {
  // The qualifier is needed: inside the class the bare name finds this method and not the free
  // function.
  if (const auto* b = std::get_if<BytesRepr>(&repr)) return content::promotion_refusal(b->bytes.as_bytes(), link);
  return std::nullopt;
}

}  // namespace quibra::core::content
