#include "view/highlight.h"

#include <algorithm>

#include "base/invariant.h"
#include "core/text/line_format_delimited.h"

namespace quibra::view::highlight {

namespace {

using core::content::ContentSnapshot;
using core::CowBytes;
using core::line_format::kLongestScannedLine;

// A line longer than any that is scanned, known from its range alone so that
// its bytes are never fetched (a rope would copy them). The terminator may
// add two bytes.
bool surely_long(const ContentSnapshot& snapshot, uint32_t line) {
  auto [s, e] = snapshot.line_range(line);
  return e - s > kLongestScannedLine + 2;
}

// The line's bytes without its terminator, or none when it is too long to scan.
std::optional<CowBytes> scanned_line(const ContentSnapshot& snapshot, uint32_t line) {
  if (surely_long(snapshot, line)) return std::nullopt;
  CowBytes bytes = snapshot.line_bytes(line);
  if (core::content::strip_terminator(bytes.view()).size() > kLongestScannedLine) return std::nullopt;
  return bytes;
}

// The length of the line without its terminator.
uint64_t content_length(const ContentSnapshot& snapshot, uint32_t line) {
  auto [s, e] = snapshot.line_range(line);
  if (e == s) return 0;
  CowBytes tail = snapshot.bytes_in_range(e - std::min<uint64_t>(e - s, 2), e);
  std::string_view t = tail.view();
  return (e - s) - (t.size() - core::content::strip_terminator(t).size());
}

// Line spans (from the line's start, in order) cut to [slot_start, slot_end)
// and moved to the slot's start.
void clip(std::span<const core::line_format::LineSpan> spans, uint64_t slot_start, uint64_t slot_end,
          std::vector<SlotHighlight>& out) {
  for (const auto& span : spans) {
    if (span.start >= slot_end) break;
    const uint64_t a = std::max<uint64_t>(span.start, slot_start), b = std::min<uint64_t>(span.end, slot_end);
    if (a < b) out.push_back({size_t(a - slot_start), size_t(b - slot_start), span.kind});
  }
}

// Whether the line starts a record, and that record's severity. A line too
// long to scan ends any record above it, as in the section scan.
std::optional<std::optional<Severity>> record_head(const ContentSnapshot& snapshot, uint32_t line) {
  auto bytes = scanned_line(snapshot, line);
  if (!bytes) return std::optional<Severity>();
  auto r = core::line_format::record_severity(LineFormat::Log, core::content::strip_terminator(bytes->view()));
  if (r && r->kind == core::line_format::RecordSeverity::Kind::Record) return r->severity;
  return std::nullopt;
}

constexpr uint32_t kLineEnd = UINT32_MAX;

void check_side(uint8_t side) { QUIBRA_INVARIANT(side < 2, "side must be 0 or 1"); }

}  // namespace

std::vector<SlotHighlight> slot_highlights(std::span<const HighlightSpan> spans, const ContentSnapshot& snapshot,
                                           uint32_t line, Slot slot) {
  std::vector<SlotHighlight> out;
  if (slot.start >= slot.end || spans.empty() || line >= snapshot.line_count()) return out;
  const uint64_t line_start = snapshot.line_range(line).first;
  const uint64_t end = std::min<uint64_t>(slot.end, content_length(snapshot, line));
  if (slot.start >= end) return out;
  const uint64_t abs_start = line_start + slot.start;
  auto it = std::partition_point(spans.begin(), spans.end(),
                                 [&](const HighlightSpan& s) { return s.end <= abs_start; });
  for (; it != spans.end() && it->start < line_start + end; ++it) {
    const uint64_t a = std::max<uint64_t>(it->start, abs_start), b = std::min<uint64_t>(it->end, line_start + end);
    if (a < b) out.push_back({size_t(a - abs_start), size_t(b - abs_start), it->kind});
  }
  return out;
}

std::vector<SlotHighlight> line_slot_highlights(LineFormat format, const ContentSnapshot& snapshot, uint32_t line,
                                                Slot slot) {
  std::vector<SlotHighlight> out;
  if (slot.start >= slot.end || line >= snapshot.line_count()) return out;
  auto bytes = scanned_line(snapshot, line);
  if (!bytes) return out;
  uint32_t column = 0;
  bool in_quote = false;
  if (auto d = format.delimiter()) {
    // A quote opened further up is not seen: the look-back starts outside.
    for (uint32_t l = line - std::min(line, kQuoteLookBack); l < line; ++l) {
      auto above = scanned_line(snapshot, l);
      if (!above) {
        column = 0;
        in_quote = false;
        continue;
      }
      std::tie(column, in_quote) =
          core::line_format::delimited::scan(*d, core::content::strip_terminator(above->view()), column, in_quote,
                                             nullptr);
    }
  }
  std::string_view text = core::content::strip_terminator(bytes->view());
  // A field's colour depends only on what comes before it, so a table line
  // is coloured no further than the slot reaches (lines too long to scan were
  // refused above).
  if (format.is_delimited()) text = text.substr(0, slot.end);
  auto spans = core::line_format::line_spans(format, text, column, in_quote).spans;
  clip(spans, slot.start, std::min<uint64_t>(slot.end, text.size()), out);
  return out;
}

std::optional<Severity> line_section_severity(LineFormat format, const ContentSnapshot& snapshot, uint32_t line) {
  if (format != LineFormat::Log || line >= snapshot.line_count()) return std::nullopt;
  for (uint32_t l = line + 1; l-- > line - std::min(line, kRecordLookBack);)
    if (auto head = record_head(snapshot, l)) return *head;
  return std::nullopt;
}

std::vector<std::optional<Severity>> line_section_severities(LineFormat format, const ContentSnapshot& snapshot,
                                                             uint32_t first, uint32_t count) {
  std::vector<std::optional<Severity>> out(count);
  const uint32_t n = snapshot.line_count();
  if (format != LineFormat::Log || first >= n) return out;
  // The nearest head at or above the first line, then each line below it
  // either is a head or keeps the one above while it is within reach.
  std::optional<uint32_t> head_line;
  std::optional<Severity> severity;
  for (uint32_t l = first + 1; l-- > first - std::min(first, kRecordLookBack);) {
    if (auto head = record_head(snapshot, l)) {
      head_line = l;
      severity = *head;
      break;
    }
  }
  const uint32_t end = first + std::min(count, n - first);
  for (uint32_t l = first; l < end; ++l) {
    if (l > first) {
      if (auto head = record_head(snapshot, l)) {
        head_line = l;
        severity = *head;
      }
    }
    if (head_line && l - *head_line <= kRecordLookBack) out[l - first] = severity;
  }
  return out;
}

std::optional<RowRange> section_display_rows(const display_rows::DisplayRows& rows, uint8_t side, uint32_t first,
                                             uint32_t end) {
  check_side(side);
  if (first >= end) return std::nullopt;
  const uint32_t first_row = rows.buffer_to_display(side, first, 0, false).row;
  if (rows.fold_at(first_row)) return std::nullopt;
  // The end of the last line, so that all of its wrapped rows count.
  const uint32_t last_row = rows.buffer_to_display(side, end - 1, kLineEnd, true).row;
  if (last_row < first_row) return std::nullopt;
  return RowRange{first_row, last_row + 1};
}

std::optional<RowRange> unscanned_display_rows(const display_rows::DisplayRows& rows, uint8_t side, uint32_t line) {
  check_side(side);
  const uint32_t row = rows.buffer_to_display(side, line, 0, false).row;
  const uint32_t count = rows.row_count();
  if (row >= count) return std::nullopt;
  return RowRange{row, count};
}

}  // namespace quibra::view::highlight
