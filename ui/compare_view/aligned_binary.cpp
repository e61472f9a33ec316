/*
 * Turns a hex row's bytes, find matches, selection and caret into pixel spans, draws the two side
 * cells from them, and maps a pointer back to a byte. Drawing goes from a byte through hex_cell or
 * printable_cell to a cell, and through Columns to a pixel; a press goes the other way through
 * side_x, column_at and byte_at_column. The two paths must agree on the gutter width, the advance
 * and the scroll, or a press lands beside the byte it points at. The remaining functions turn
 * selected rows into clipboard text, fetch a row's bytes and choose fills; they keep no state
 * between calls.
 */
#include "ui/compare_view/aligned_binary.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "toolkit/theme/color.h"
#include "ui/compare_view/aligned_half.h"

namespace quibra::ui::aligned_binary {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;

// The width depends on the number of offset digits, so a press has to be measured with the same
// digit count the row was drawn with.
float text_start(const GutterMetrics& gutter, uint32_t offset_digits) { return gutter.width(offset_digits); }

// Byte i of the input gives entries 2i (digits) and 2i + 1 (character); hex_edit_quads picks its
// caret span by that index. The bytes are row-relative and are not checked against n. With n = 16,
// an advance of 1 and a scroll of 2, byte 8 gives 25–27 and 59–60.
std::vector<Span> byte_spans(std::span<const uint32_t> bytes, uint32_t n, const Columns& columns) {
  std::vector<Span> out;
  out.reserve(2 * bytes.size());
  const uint64_t l = printable_cell(n);
  for (uint32_t b : bytes) {
    // Two cells cover the digits and leave out the space after them, so marks on neighbouring
    // bytes stay apart.
    out.push_back({columns.x(hex_cell(b)), columns.x(hex_cell(b) + 2), false});
    out.push_back({columns.x(l + b), columns.x(l + b + 1), false});
  }
  return out;
}

std::vector<Span> range_spans(std::span<const FlaggedRange> ranges, uint32_t n, const Columns& columns) {
  std::vector<Span> out;
  out.reserve(2 * ranges.size());
  const uint64_t l = printable_cell(n);
  for (const FlaggedRange& r : ranges) {
    // Empty and reversed ranges give no spans. This must come before the subtraction below, where
    // an end of 0 would wrap to a huge last byte.
    if (r.end <= r.start) continue;
    const uint64_t last = r.end - 1;
    // The end is taken from the last byte's digits, not from the cell where the next byte would
    // start: bytes 0 to 8 end at 21 + 2 = 23, while hex_cell(8) is 25 and would colour the group
    // gap as well. The characters have no gaps, so their end is simply r.end.
    out.push_back({columns.x(hex_cell(r.start)), columns.x(hex_cell(last) + 2), r.flag});
    out.push_back({columns.x(l + r.start), columns.x(l + r.end), r.flag});
  }
  return out;
}

// Cuts the cursor's inclusive span from anchor to head down to one row. Without an anchor the head
// stands for both ends, so a lone caret also selects its own byte: head 20 on the row 16–32 gives
// the selection 4–5 and the caret 4.
HexEditMarks hex_edit_marks(const HexCursor& cursor, uint8_t column, ByteRange row) {
  HexEditMarks m;
  const uint64_t a = cursor.anchor.value_or(cursor.head), h = cursor.head;
  const uint64_t start = std::max(std::min(a, h), row.start);
  // max(a, h) + 1 cannot wrap: a head is a byte of a file.
  const uint64_t end = std::min(std::max(a, h) + 1, row.end);
  // When the span misses the row, start can lie past end or outside the row. The subtractions are
  // made only after this test, so they cannot wrap.
  if (start < end) {
    m.selection_start = static_cast<uint32_t>(start - row.start);
    m.selection_end = static_cast<uint32_t>(end - row.start);
  }
  // The caret is drawn on the row that holds the head; a row the selection merely passes through
  // gets kSelectionOnly. An empty row fails this test for any head.
  if (h >= row.start && h < row.end) {
    m.caret = static_cast<uint32_t>(h - row.start);
    m.caret_kind = column == 1 ? kCaretChars : kCaretHex;
  } else {
    m.caret_kind = start < end ? kSelectionOnly : kNothing;
  }
  return m;
}

// Uses the same span arithmetic as the find matches and the differing bytes, so caret and
// selection line up with them. Selection 6–10 in a 16-byte row covers cells 18–30 of the digits
// and 57–61 of the characters.
HexEditQuads hex_edit_quads(const HexEditMarks& marks, uint32_t bytes_per_row, const Columns& columns) {
  HexEditQuads q;
  if (marks.selection_end > marks.selection_start) {
    const FlaggedRange range{marks.selection_start, marks.selection_end, false};
    for (const Span& s : range_spans(std::span(&range, 1), bytes_per_row, columns)) q.selection.emplace_back(s.x0, s.x1);
  }
  if (marks.caret_kind == kCaretHex || marks.caret_kind == kCaretChars) {
    const uint32_t b = marks.caret;
    const std::vector<Span> spans = byte_spans(std::span(&b, 1), bytes_per_row, columns);
    // byte_spans puts the digits first and the character second, which is what this index relies
    // on.
    const Span& s = spans[marks.caret_kind == kCaretHex ? 0 : 1];
    q.caret = true;
    q.caret_x0 = s.x0;
    q.caret_x1 = s.x1;
  }
  return q;
}

// The inverse of hex_cell and printable_cell. Here m is the column of the opening bar, 50 for 16
// bytes: columns below 48 are looked up by group, 48 to 50 go to the last byte's digits, and 51
// onwards are characters.
ColumnHit byte_at_column(uint64_t column, uint32_t n) {
  if (n == 0) return {0, 0};
  const uint64_t m = 3 * uint64_t{n} + n / 8;
  const uint32_t last = n - 1;
  // Within a group, column 24 divides to 8, one byte too many, so the minimum of 7 gives the gap
  // to the byte before it: column 24 is byte 7 and column 25 is byte 8.
  if (column + 2 < m) {
    // A group of 8 is 25 columns: three a byte and the gap after them.
    const uint64_t byte = (column / 25) * 8 + std::min<uint64_t>((column % 25) / 3, 7);
    return {static_cast<uint32_t>(std::min<uint64_t>(byte, last)), 0};
  }
  if (column <= m) return {last, 0};
  // Column is greater than m here, so the subtraction cannot wrap; column 51 of a 16-byte row
  // gives character 0.
  const uint64_t h = column - m - 1;
  return {h < n ? static_cast<uint32_t>(h) : last, 1};
}

// Undoes Columns::x together with the gutter. With advance 7, scroll 14 and a gutter of 90, x =
// 256 gives (256 − 90 − 2 + 14) / 7 = 25.4, which is column 25.
uint64_t column_at(float side_x, float text_start, const Columns& columns) {
  // The lower bound keeps an advance of zero from dividing by zero.
  const double advance = std::max(double(columns.advance), double(aligned_view::kPxEpsilon));
  const double c = std::floor((double(side_x) - double(text_start) - 2.0 + double(columns.scroll_x)) / advance);
  // A pointer over the gutter or the 2 px inset gives a negative column at scroll 0 and becomes
  // column 0. A huge quotient is saturated, since converting an out-of-range double to an integer
  // is undefined.
  return c <= 0 ? 0 : aligned_view::saturate<uint64_t>(c);
}

// Both sides have half of the width that the gap leaves. For a body 803 wide with a gap of 3 a
// half is 400, so position 423 in the body is 20 on the right side.
float side_x(float x, const aligned_view::ProbeBounds& area) {
  const float xr = x - area.body.origin.x;
  if (xr < 0 || xr > area.body.size.width) return 0;
  const float half = (area.body.size.width - area.gap) * 0.5f;
  return xr <= half ? xr : xr - half - area.gap;
}

// Uses the same inclusive middle as side_x, so the two agree on the side. It does not check the
// outer edges: a point left of the area counts as left too.
bool on_left(float x, const aligned_view::ProbeBounds& area) {
  return x - area.body.origin.x <= (area.body.size.width - area.gap) * 0.5f;
}

// Keeps the order in which the selection holds its items and does not merge duplicates, so two
// rows past the end both become the last row. hex_rows_text removes such repeats.
std::vector<uint32_t> selected_rows(const view::selection::SelectionState<view::selection::RowItem>& selection,
                                    FileAlignId pair, core::model::SideId side, uint32_t row_count) {
  const uint32_t last = row_count == 0 ? 0 : row_count - 1;
  std::vector<uint32_t> out;
  for (const view::selection::RowItem& item : selection.items)
    if (item.pair == pair && item.side == side) out.push_back(std::min(item.positions[0], last));
  return out;
}

// Writes the same line the cell draws, with the offset in front. The digit count comes from both
// contents' lengths, so offsets copied from either side have the same width.
std::string hex_rows_text(uint32_t bytes_per_row, std::span<const EditOp> ops,
                          const std::array<core::content::ContentSnapshot, 2>& contents, std::span<const uint32_t> rows,
                          uint8_t side) {
  if (bytes_per_row == 0) return {};
  // The set sorts the rows and drops repeats, so the text comes out in file order however the rows
  // were selected.
  const std::set<uint32_t> wanted(rows.begin(), rows.end());
  const uint32_t digits = view::hex_view::offset_digits(contents[0].len_bytes(), contents[1].len_bytes());
  const core::content::ContentSnapshot& content = contents[side];
  std::string out;
  // Consecutive rows are built together, one walk of the operations each.
  for (auto it = wanted.begin(); it != wanted.end();) {
    const uint32_t start = *it;
    uint32_t end = start + 1;
    // Extends the run while the next wanted row follows directly: rows 1, 2, 3 and 7 become 1–4
    // and 7–8. The test against UINT32_MAX stops end from wrapping to 0.
    for (++it; it != wanted.end() && *it == end && end != UINT32_MAX; ++it) ++end;
    for (const view::hex_view::HexRow& row : view::hex_view::rows(ops, start, end, bytes_per_row)) {
      const view::hex_view::HexSide& s = side == 0 ? row.left : row.right;
      if (!s.present || s.bytes.end <= s.bytes.start) continue;
      const auto bytes = content.bytes_in_range(s.bytes.start, s.bytes.end);
      // The view points into what bytes holds, so bytes has to stay alive until row_text has used
      // it.
      const std::string_view v = bytes.view();
      const auto text = view::hex_view::row_text(
          s.bytes.start, std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()), digits, bytes_per_row);
      fmt::format_to(std::back_inserter(out), "{}: {}  {}\n", text.offset, text.hex, text.printable);
    }
  }
  return out;
}

// The runs must be sorted and must not overlap, because the search below is binary. It finds the
// first run ending after the row's start, the one run that could hold the whole row.
std::string row_bytes(const core::content::ContentSnapshot& content, std::span<const core::content::ZeroRun> zeros,
                      view::hex_cursor::ByteRange bytes) {
  const uint64_t end = std::min(bytes.end, content.len_bytes());
  const auto run =
      std::ranges::partition_point(zeros, [&](const core::content::ZeroRun& r) { return r.end <= bytes.start; });
  // The run has to cover the whole clamped row. With a run 10–20, bytes 12–18 are made up as
  // zeros, while 18–22 cross its end and are read.
  if (bytes.start <= end && run != zeros.end() && run->start <= bytes.start && end <= run->end)
    return std::string(end - bytes.start, '\0');
  return std::string(content.bytes_in_range(bytes.start, bytes.end).view());
}

// A missing side gets the filler whatever its tint says. Tint 2 gives the hue 0.98, tint 3 the hue
// 0.37 and tint 1 the hue 0.11; an equal row returns nothing, so the cell sets no fill of its own.
std::optional<Rgba> row_fill(bool present, uint8_t tint, Rgba background) {
  if (!present) return aligned_view::filler_fill(background);
  if (tint == 0) return std::nullopt;
  // The text rows' tints: 1 is their inserted hue, 2 the deleted one, and
  // anything else the changed one.
  const uint8_t kind = tint == 2 ? 2 : tint == 3 ? 1 : 0;
  return aligned_view::line_tint(kind, toolkit::to_hsla(background).l);
}

Rgba differing_mark(uint8_t side, Rgba background) {
  const float l = toolkit::to_hsla(background).l;
  toolkit::Hsla c;
  c.h = side == 0 ? 0.98f : 0.37f;
  if (l < 0.5f) {
    c.s = 0.52f;
    c.l = std::min(std::max(l, 0.09f) + 0.02f, 1.0f);
  } else {
    c.s = 0.92f;
    c.l = std::max(std::min(l, 0.91f) - 0.02f, 0.0f);
  }
  c.a = 1;
  return toolkit::to_rgba(c);
}

namespace {

// Spans the full row height between two text-area positions. A reversed pair gets zero width
// rather than a negative one.
Div band(toolkit::ElementId id, float x0, float x1) {
  return toolkit::div().id(std::move(id)).absolute().top(px(0)).bottom(px(0)).left(px(x0)).w(px(std::max(x1 - x0, 0.0f)));
}

float faded(bool focus, float alpha) { return focus ? alpha : alpha * 0.4f; }

}  // namespace

// Needs in.gutter to be set, as it is dereferenced at once. The highlights are added from the
// broadest meaning to the narrowest: differing bytes, selected row, find matches, byte selection
// and caret, with the text last so that it stands on top of them.
AnyElement hex_side_cell(const HexRowInputs& in, uint8_t side) {
  const GutterMetrics& g = *in.gutter;
  const view::hex_view::HexSide& s = side == 0 ? in.hex.left : in.hex.right;
  const std::optional<std::string>& bytes = in.bytes[side];
  // A side can be present while its bytes are not at hand; it then gets its tint but no offset,
  // text or differing marks.
  const bool has_bytes = s.present && bytes.has_value();
  const Columns columns{g.digit_advance, in.scroll_x};

  Div cell = toolkit::div()
                 .id(toolkit::ElementId("hex-side", side))
                 .relative()
                 .flex_row()
                 .flex_1()
                 .min_w(px(0))
                 .h(px(in.row_height))
                 .overflow_hidden();
  if (auto fill = row_fill(s.present, static_cast<uint8_t>(s.kind), in.background)) cell.bg(*fill);

  std::optional<view::hex_view::HexRowText> text;
  if (has_bytes)
    text = view::hex_view::row_text(
        s.bytes.start, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), in.digits,
        in.bytes_per_row);

  // The width is fixed and may not shrink: the text area starts where it ends, and a press
  // subtracts exactly this width.
  Div gutter = toolkit::div()
                   .id("hex-gutter")
                   .relative()
                   .w(px(text_start(g, in.digits)))
                   .h_full()
                   .flex_none()
                   .overflow_hidden();
  if (in.selected[side]) gutter.bg(in.selection.with_alpha(0.4f));
  // A screen holds some sixty hex rows and a scroll lays them all out anew:
  // the offset is the gutter's own text, with no boxes of its own.
  if (g.show_numbers && text) {
    gutter.pl(px(g.fold_pad))
        .pr(px(g.edge_pad))
        .font_family(g.font.family)
        .font_features(g.font.features)
        .text_size(px(g.font_size))
        .line_height(px(in.row_height))
        .whitespace_nowrap()
        .text_color(in.muted);
    toolkit::Text offset = toolkit::text(text->offset).id("hex-offset");
    // Padding cannot be negative, so an upward shift is made with a negative margin on a box
    // around the offset.
    if (g.baseline_shift >= 0)
      gutter.pt(px(g.baseline_shift)).child(std::move(offset));
    else
      gutter.child(toolkit::div().mt(px(g.baseline_shift)).child(std::move(offset)));
  }

  // The text is drawn in the face the advance was measured in, so the
  // characters sit exactly on their columns.
  Div area = toolkit::div()
                 .id("hex-text-area")
                 .relative()
                 .flex_row()
                 .flex_1()
                 .min_w(px(0))
                 .h_full()
                 .overflow_hidden()
                 .whitespace_nowrap()
                 .font_family(g.font.family)
                 .font_features(g.font.features)
                 .text_size(px(g.font_size))
                 .line_height(px(in.row_height))
                 .text_color(in.foreground);
  // Numbers the bands to give each an id of its own; it restarts for each kind of band, since the
  // id's name differs.
  uint64_t n = 0;
  if (has_bytes) {
    const Rgba mark = differing_mark(side, in.background);
    for (const Span& sp : byte_spans(in.differing, in.bytes_per_row, columns))
      area.child(band({"hex-differs", n++}, sp.x0, sp.x1).bg(mark));
  }
  if (in.selected[side])
    area.child(toolkit::div().id("hex-selected-row").absolute().inset(px(0)).bg(in.selection.with_alpha(0.4f)));
  n = 0;
  for (const Span& sp : range_spans(in.hits[side], in.bytes_per_row, columns))
    area.child(band({"hex-match", n++}, sp.x0, sp.x1).bg(in.find.with_alpha(in.find.a * (sp.flag ? 0.55f : 0.25f))));
  const HexEditQuads quads = hex_edit_quads(in.marks[side], in.bytes_per_row, columns);
  n = 0;
  for (const auto& [x0, x1] : quads.selection)
    area.child(band({"hex-selection", n++}, x0, x1).bg(in.selection.with_alpha(0.45f)));
  // Hiding the caret through caret_flag leaves the selection and the edit outline in place.
  if (quads.caret && in.caret_flag)
    area.child(band("hex-caret", quads.caret_x0, quads.caret_x1)
                   .bg(in.accent.with_alpha(faded(in.focus_flag, 0.45f))));
  if (text) {
    // The text stands in the area's flow after its padding; only a scroll
    // past the padding needs a box placed before the area's edge.
    toolkit::Text line = toolkit::text(fmt::format("{}  {}", text->hex, text->printable)).id("hex-text");
    // Without scroll this is the 2 px inset and becomes padding; a scroll of 30 gives −28, which
    // takes the placed box.
    const float x = columns.x(0);
    if (x >= 0)
      area.pl(px(x)).child(std::move(line));
    else
      area.child(toolkit::div().absolute().top(px(0)).left(px(x)).child(std::move(line)));
  }

  cell.child(std::move(gutter)).child(std::move(area));
  // The side borders are drawn on each row of the edited side, the top and bottom ones just on its
  // edge rows, so stacked rows read as a single frame.
  if (in.edited_side == side)
    cell.child(toolkit::div()
                   .id("hex-edit-outline")
                   .absolute()
                   .inset(px(0))
                   .border_l(1)
                   .border_r(1)
                   .when(in.edit_top, [](Div& d) { d.border_t(1); })
                   .when(in.edit_bottom, [](Div& d) { d.border_b(1); })
                   .border_color(in.accent.with_alpha(faded(in.focus_flag, in.accent.a))));
  if (in.focused[side])
    cell.child(toolkit::div()
                   .id("hex-focus-outline")
                   .absolute()
                   .inset(px(0))
                   .border(1)
                   .border_color(in.ring.with_alpha(faded(in.focus_flag, in.ring.a))));

  if (in.pressed) {
    // The handler outlives this call, so it captures a copy of the callback rather than a
    // reference to in.
    auto pressed = in.pressed;
    cell.on_mouse_down(toolkit::MouseButton::Left,
                       [pressed, side](const toolkit::MouseDownEvent& e, toolkit::Window& w) { pressed(side, e, w); });
  }
  if (in.right_pressed) {
    auto pressed = in.right_pressed;
    cell.on_mouse_down(toolkit::MouseButton::Right,
                       [pressed, side](const toolkit::MouseDownEvent& e, toolkit::Window& w) { pressed(side, e, w); });
  }
  return toolkit::into_any(std::move(cell));
}

// The id holds the pair in its upper 32 bits and the row in the lower 32, so equal row numbers of
// two open pairs stay distinct. Both cells grow equally around the divider, which is the layout
// side_x and on_left assume.
AnyElement hex_pair_row(const HexRowInputs& in, float top) {
  return toolkit::into_any(toolkit::div()
                               .id(toolkit::ElementId("hex-row", (uint64_t{in.pair.value} << 32) | in.row))
                               .absolute()
                               .left(px(0))
                               .right(px(0))
                               .top(px(top))
                               .h(px(in.row_height))
                               .flex_row()
                               .child(hex_side_cell(in, 0))
                               .child(toolkit::div()
                                          .id("hex-divider")
                                          .w(px(3 * in.scale))
                                          .h_full()
                                          .flex_none()
                                          .bg(in.muted.with_alpha(0.25f)))
                               .child(hex_side_cell(in, 1)));
}

}  // namespace quibra::ui::aligned_binary
