#pragma once
// The hex rows of a binary pair opened inline: each side shows the row's
// offset, its bytes in hex and as characters. Every position is a column of
// one digit advance, so the cells draw and the presses hit by the same
// arithmetic, with no text shaping.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "core/compare/rich.h"
#include "core/text/snapshot.h"
#include "core/text/snapshot_zeros.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "ui/compare_view/aligned_view.h"
#include "view/hex_cursor.h"
#include "view/hex_view.h"
#include "view/selection.h"

namespace quibra::ui::aligned_binary {

using core::model::FileAlignId;
using core::rich::EditOp;
using toolkit::Rgba;
using view::hex_cursor::ByteRange;
using view::hex_cursor::HexCursor;

// ---- Cells of a row of n bytes

// The first digit of byte b: three cells a byte, one more per group of 8.
inline uint64_t hex_cell(uint64_t b) { return 3 * b + b / 8; }
// The printable column's first character (the cell after the "|").
inline uint64_t printable_cell(uint64_t n) { return 3 * n + n / 8 + 1; }

// Where a row's text area puts its cells: cell i starts at 2 − sx + advance × i.
struct Columns {
  float advance = 1;
  float scroll_x = 0;
  float x(uint64_t cell) const { return 2.0f - scroll_x + advance * static_cast<float>(cell); }
};

// The gutter before the text area: the one width the cells draw and the
// presses subtract.
float text_start(const GutterMetrics& gutter, uint32_t offset_digits);

// A highlight's extent in the text area, px; a range's keeps its flag.
struct Span {
  float x0 = 0;
  float x1 = 0;
  bool flag = false;
  bool operator==(const Span&) const = default;
};
// Two spans a byte (hex digits, then its character), in the given order.
std::vector<Span> byte_spans(std::span<const uint32_t> bytes, uint32_t n, const Columns& columns);
// Row-relative bytes [start, end), with a flag (the current find match).
struct FlaggedRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool flag = false;
  bool operator==(const FlaggedRange&) const = default;
};
// Two spans a range: from the first digit of its first byte to after the
// last digit of its last byte, then its characters.
std::vector<Span> range_spans(std::span<const FlaggedRange> ranges, uint32_t n, const Columns& columns);

// ---- The hex caret's marks on one row of one side

enum : uint8_t { kCaretHex = 0, kCaretChars = 1, kSelectionOnly = 2, kNothing = 255 };

struct HexEditMarks {
  uint32_t selection_start = 0;  // row-relative, empty when untouched
  uint32_t selection_end = 0;
  uint32_t caret = 0;
  uint8_t caret_kind = kNothing;
  bool operator==(const HexEditMarks&) const = default;
};
// `row` is the side's bytes on the row; `column` 0 hex digits, 1 characters.
HexEditMarks hex_edit_marks(const HexCursor& cursor, uint8_t column, ByteRange row);

struct HexEditQuads {
  std::vector<std::pair<float, float>> selection;  // hex part, then characters
  bool caret = false;
  float caret_x0 = 0;
  float caret_x1 = 0;
  bool operator==(const HexEditQuads&) const = default;
};
HexEditQuads hex_edit_quads(const HexEditMarks& marks, uint32_t bytes_per_row, const Columns& columns);

// ---- From a pointer to a byte

// A byte of a row and the column it was hit in (0 hex digits, 1 characters).
struct ColumnHit {
  uint32_t byte = 0;
  uint8_t column = 0;
  bool operator==(const ColumnHit&) const = default;
};
// The byte a text column of an n-byte row stands for; gaps belong to the
// byte before them, and anything past the end to the last byte.
ColumnHit byte_at_column(uint64_t column, uint32_t n);
// The column under a side-relative x.
uint64_t column_at(float side_x, float text_start, const Columns& columns);
// A window x as a position inside its side of the content area; 0 outside it.
float side_x(float x, const aligned_view::ProbeBounds& area);
// Whether a window x lies on the left side of the area.
bool on_left(float x, const aligned_view::ProbeBounds& area);

// The display rows of the selected content rows of one side, each clamped
// to the view's last row.
std::vector<uint32_t> selected_rows(const view::selection::SelectionState<view::selection::RowItem>& selection,
                                    FileAlignId pair, core::model::SideId side, uint32_t row_count);

// A row's bytes of one side: zeros when they lie inside one of the known
// zero runs (a sparse file's holes, whose pages a read would fault in),
// else read; clamped to the content.
std::string row_bytes(const core::content::ContentSnapshot& content, std::span<const core::content::ZeroRun> zeros,
                      view::hex_cursor::ByteRange bytes);

// The text of the selected hex rows of one side, one line each: offset,
// ": ", hex, two spaces, characters and a line feed. Rows without bytes on
// that side are left out.
std::string hex_rows_text(uint32_t bytes_per_row, std::span<const EditOp> ops,
                          const std::array<core::content::ContentSnapshot, 2>& contents, std::span<const uint32_t> rows,
                          uint8_t side);

// ---- Colours

// A row side's fill: its change tint, the lowered background for a side
// without bytes, none for an equal row.
std::optional<Rgba> row_fill(bool present, uint8_t tint, Rgba background);
// The mark under a byte that differs from the other side.
Rgba differing_mark(uint8_t side, Rgba background);

// ---- The side cells

// What one hex row lends its two side cells, gathered by the frame.
struct HexRowInputs {
  app::TabId tab;
  FileAlignId pair;
  uint32_t row = 0;  // the pair's display row
  view::hex_view::HexRow hex;
  std::array<std::optional<std::string>, 2> bytes;
  uint32_t digits = 8;
  uint32_t bytes_per_row = 16;
  std::vector<uint32_t> differing;
  std::array<HexEditMarks, 2> marks;
  std::array<std::vector<FlaggedRange>, 2> hits;
  std::array<bool, 2> selected{};
  std::array<bool, 2> focused{};
  // The side the hex caret walks, with the edges of its frame on this row.
  std::optional<uint8_t> edited_side;
  bool edit_top = false;
  bool edit_bottom = false;
  const GutterMetrics* gutter = nullptr;
  float row_height = 18;
  float scale = 1;
  float scroll_x = 0;
  bool caret_flag = true;
  bool focus_flag = true;
  Rgba background, selection, find, accent, ring, muted, foreground;
  std::function<void(uint8_t side, const toolkit::MouseDownEvent&, toolkit::Window&)> pressed;
  std::function<void(uint8_t side, const toolkit::MouseDownEvent&, toolkit::Window&)> right_pressed;
};

// Both sides of a row, with the divider between them, `height` tall at `top`.
toolkit::AnyElement hex_pair_row(const HexRowInputs& in, float top);
toolkit::AnyElement hex_side_cell(const HexRowInputs& in, uint8_t side);

}  // namespace quibra::ui::aligned_binary
