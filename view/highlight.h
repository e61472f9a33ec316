#pragma once
// The colours and marks the compare view draws, taken from a file's
// highlight results and line format one slot or one line at a time. Every
// call recomputes its answer with a fixed bound on the work; nothing is
// cached.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/text/highlight_tree.h"
#include "core/text/line_format.h"
#include "core/text/snapshot.h"
#include "view/display_rows.h"

namespace quibra::view::highlight {

using core::highlight::HighlightKind;
using core::highlight::HighlightSpan;
using core::line_format::LineFormat;
using core::line_format::Severity;

// Bytes [start, end) of one line, from the line's first byte.
struct Slot {
  uint32_t start = 0;
  uint32_t end = 0;
};

// A coloured range from the slot's start; never empty, never past the slot.
struct SlotHighlight {
  size_t start = 0;
  size_t end = 0;
  HighlightKind kind{};
  friend bool operator==(const SlotHighlight&, const SlotHighlight&) = default;
};

struct RowRange {
  uint32_t first = 0;
  uint32_t end = 0;
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

// How far the line questions look above the line asked about.
inline constexpr uint32_t kQuoteLookBack = 8;
inline constexpr uint32_t kRecordLookBack = 256;

// The syntax spans of a file (sorted, disjoint, absolute offsets) inside one
// slot of a line. A slot past the line's end is cut at the end.
std::vector<SlotHighlight> slot_highlights(std::span<const HighlightSpan> spans,
                                           const core::content::ContentSnapshot& snapshot, uint32_t line, Slot slot);

// The line format's colours inside one slot; a delimited line learns
// whether it starts inside a quoted field from the 8 lines above it.
std::vector<SlotHighlight> line_slot_highlights(LineFormat format, const core::content::ContentSnapshot& snapshot,
                                                uint32_t line, Slot slot);

// The severity of the log record the line belongs to, found within 256
// lines above it; none for other formats.
std::optional<Severity> line_section_severity(LineFormat format, const core::content::ContentSnapshot& snapshot,
                                              uint32_t line);

// `line_section_severity` of the lines [first, first + count), the answer
// of each the same, found in one walk: the lines of one frame share the
// record above them. Lines at or beyond the line count get none.
std::vector<std::optional<Severity>> line_section_severities(LineFormat format,
                                                             const core::content::ContentSnapshot& snapshot,
                                                             uint32_t first, uint32_t count);

// The display rows of the section's lines [first, end) on one side; none
// when it is empty or its first line is folded away.
std::optional<RowRange> section_display_rows(const display_rows::DisplayRows& rows, uint8_t side, uint32_t first,
                                             uint32_t end);

// The rows from the line's row to the last, where the section scan stopped.
std::optional<RowRange> unscanned_display_rows(const display_rows::DisplayRows& rows, uint8_t side, uint32_t line);

}  // namespace quibra::view::highlight
