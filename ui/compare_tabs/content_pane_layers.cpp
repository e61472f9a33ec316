/*
 * Builds the absolutely positioned elements laid over one text row: change tints, find hits, query
 * matches, selections, carets, the input method's anchor, whitespace marks and line-ending badges.
 * build_layers runs one helper per kind, and each helper fills its own fields of a RowLayers, so
 * how the layers stack is up to whoever places those fields. Positions start as byte offsets into
 * the segment's text or as line columns, and the Ruler turns them into x. Carets and selections
 * are tested by head_on and selected_on, which caret_draws shares, so its answer agrees with what
 * carets would place.
 */
#include "ui/compare_tabs/content_pane_layers.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "toolkit/theme/color.h"
#include "ui/compare_view/kept_pair_rows.h"
#include "ui/compare_tabs/name_ink.h"
#include "view/eol.h"
#include "view/search.h"

namespace quibra::ui::content_pane {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Rgba;
using toolkit::Window;
using view::pair_view::RowSlot;

namespace {

// A full-height block from `left` to `right` in the text area.
Div band(toolkit::ElementId id, float left, float right) {
  // The width is held at zero or more, so a range whose right end lands left of its start gives an
  // empty block, not a negative width.
  return toolkit::div().id(std::move(id)).absolute().top(px(0)).bottom(px(0)).left(px(left)).w(
      px(std::max(right - left, 0.0f)));
}

// Cuts each range to the text and drops those kept_range refuses, so the result can be shorter
// than the input but keeps its order.
std::vector<ByteRange> kept_all(std::string_view text, const std::vector<ByteRange>& ranges) {
  std::vector<ByteRange> out;
  out.reserve(ranges.size());
  for (const ByteRange& r : ranges)
    if (auto k = kept_range(text, r)) out.push_back(*k);
  return out;
}

// Draws the ranges as given: unlike hits and matches, it does not pass them through kept_range.
void tints(RowLayers& out, const std::vector<ByteRange>& changed, const RowColors& c, const Ruler& ruler) {
  uint64_t n = 0;
  for (const ByteRange& r : changed)
    out.tints.push_back(toolkit::into_any(band({"content-tint", n++}, ruler.xp(r.start), ruler.xp(r.end)).bg(c.change_tint)));
}

// Draws the find hits with the current one split off and added last, so it comes after its
// neighbours in both output lists. With hits 0-3 and 5-8 and current 5-8, the entries are 0-3
// plain, then 5-8 current.
void hits(RowLayers& out, const ContentRowInput& in, const RowColors& c, const Ruler& ruler) {
  if (in.hit_state == 2) return;
  // Stays empty when no hit is current or when kept_range refuses it; every kept hit then draws as
  // an ordinary one.
  std::optional<ByteRange> current;
  if (in.hit_state == 1) current = kept_range(in.text, in.current_hit);
  struct Entry {
    float x0, x1;
    bool current;
  };
  std::vector<Entry> entries;
  // Both sides of the comparison have been through kept_range, so a current hit that runs past the
  // text still equals its cut copy in the list and is not drawn twice.
  for (const ByteRange& r : kept_all(in.text, in.hits))
    if (!current || r != *current) entries.push_back({ruler.xp(r.start), ruler.xp(r.end), false});
  if (current) entries.push_back({ruler.xp(current->start), ruler.xp(current->end), true});
  const Rgba outline = at_opacity(c.foreground, 0.55f);
  uint64_t n = 0;
  for (const Entry& e : entries) {
    Div hit = band({"content-hit", n}, e.x0, e.x1).bg(at_opacity(c.warning, e.current ? 0.55f : 0.25f));
    // The dump tells the current match from the others, which only its
    // shade does on screen.
    if (e.current) {
      // Built once and shared by all rows, as the note's content never changes.
      static const auto note = [] {
        auto v = std::make_shared<base::json::Value>(base::json::Value::object());
        v->add("current", base::json::Value(true));
        return std::shared_ptr<const base::json::Value>(std::move(v));
      }();
      out.hit_bands.push_back(toolkit::into_any(toolkit::DumpNote(toolkit::into_any(std::move(hit)), note)));
    } else {
      out.hit_bands.push_back(toolkit::into_any(std::move(hit)));
    }
    out.hit_outlines.push_back(toolkit::into_any(
        band({"content-hit-outline", n}, e.x0 - 2, e.x1 + 2).border(1).border_color(outline)));
    // Advanced once per entry, after both elements, so a band and its outline carry the same
    // number in their ids.
    ++n;
  }
}

// Frames what the query finds in this segment. The search gets the whole snapshot plus the
// segment's slice of the line, and its results are then used as offsets into the segment's text.
void matches(RowLayers& out, const ContentRowInput& in, const RowColors& c, const Ruler& ruler) {
  const RowSlot::Line* line = in.slot.line();
  if (!line || !in.match_query) return;
  auto found = view::search::slot_matches(*in.match_query, in.snapshot, line->line,
                                          view::search::SliceRange{line->start, line->end});
  // The frame takes the selection colour made opaque and a tenth lighter. Lightness is capped, so
  // 0.95 becomes 1.0 and not 1.045.
  toolkit::Hsla border = toolkit::to_hsla(c.selection);
  border.a = 1;
  border.l = std::min(border.l * 1.1f, 1.0f);
  const Rgba color = toolkit::to_rgba(border);
  uint64_t n = 0;
  for (const auto& m : found) {
    auto k = kept_range(in.text, {m.start, m.end});
    if (!k) continue;
    const float x0 = ruler.xp(k->start) - 1, x1 = ruler.xp(k->end) + 1;
    out.matches.push_back(toolkit::into_any(toolkit::div()
                                                .id({"content-match", n++})
                                                .absolute()
                                                .top(px(1))
                                                .bottom(px(1))
                                                .left(px(x0))
                                                .w(px(std::max(x1 - x0, 0.0f)))
                                                .border(1)
                                                .border_color(color)
                                                .rounded(2)));
  }
}

// A head drawn on the segment: inside it, or at the line's end on its last.
bool head_on(const core::rope::Point& h, const RowSlot::Line& line, uint32_t len) {
  // A head on the boundary of a wrapped line belongs to the later segment only. For a line of 10
  // bytes split into 0-6 and 6-10, column 6 draws on the second segment, and so does column 10,
  // because that segment reaches the line's end.
  if (h.row != line.line || h.column < line.start) return false;
  return h.column < line.end || (line.end >= len && h.column <= len);
}

// The part of a selection the segment shows, as line columns; empty when none.
std::pair<uint64_t, uint64_t> selected_on(const PointRange& r, const RowSlot::Line& line, uint32_t len) {
  const uint32_t n = line.line;
  if (r.start.row > n || r.end.row < n) return {0, 0};
  const uint64_t upper = line.end >= len ? uint64_t(len) + 1 : line.end;
  const uint64_t from = std::max<uint64_t>(r.start.row == n ? r.start.column : 0, line.start);
  const uint64_t to = std::min(r.end.row == n ? r.end.column : uint64_t(len) + 1, upper);
  // Raising the end to the start turns a miss into an empty range. In the example above, a segment
  // 0-6 would have from 7 and to 6, and returns 7-7.
  return {from, std::max(from, to)};
}

// Carets and selection bands; returns the primary caret's x on this row.
std::optional<float> carets(RowLayers& out, const ContentRowInput& in, const RowColors& c, const Ruler& ruler,
                            float font_size) {
  if (!in.caret) return std::nullopt;
  const PaneCaret& caret = *in.caret;
  std::vector<float> xs;
  std::optional<float> primary;
  // The end row has no line to compare heads with, so a caret given for it is placed at the start
  // of the text area, whatever its heads say.
  if (in.slot.is_end()) {
    xs.push_back(ruler.shift);
    primary = ruler.shift;
  } else if (const RowSlot::Line* line = in.slot.line()) {
    const uint32_t s = line->start;
    const uint32_t len = view::text_cursor::position::line_len(in.snapshot, line->line);
    for (const auto& h : caret.heads) {
      if (!head_on(h, *line, len)) continue;
      // head_on has established that the column is not before the segment's start, so this
      // unsigned subtraction cannot wrap. selected_on gives the same guarantee for the selection
      // ends below.
      const float x = ruler.xp(h.column - s);
      xs.push_back(x);
      if (h == caret.primary) primary = x;
    }
    uint64_t k = 0;
    for (const PointRange& r : caret.ranges) {
      const auto [from, to] = selected_on(r, *line, len);
      if (to <= from) continue;
      const float left = ruler.xp(from - s);
      // An end past len means the line break is selected. It is shown as half a font size beyond
      // the text, 8 px at size 16, which also makes a selected empty line visible.
      const float right = to <= len ? ruler.xp(to - s) : ruler.xp(in.text.size()) + 0.5f * font_size;
      out.selections.push_back(
          toolkit::into_any(band({"content-selection", k++}, left, right).bg(at_alpha(c.selection, 0.45f))));
    }
  }
  // Hiding the carets drops only the bars. Selections are still drawn and the primary x is still
  // returned, so the anchor stays in place.
  if (caret.visible) {
    const Rgba color = in.active ? c.primary : at_opacity(c.primary, 0.4f);
    uint64_t k = 0;
    for (float x : xs)
      out.carets.push_back(toolkit::into_any(toolkit::div()
                                                 .id({"content-caret", k++})
                                                 .absolute()
                                                 .top(px(1))
                                                 .bottom(px(1))
                                                 .left(px(x - 0.75f))
                                                 .w(px(1.5f))
                                                 .bg(color)));
  }
  return primary;
}

// Places a block at the primary caret that reports its bounds and holds the text being composed.
// The composition is an overlay on an opaque background, so it covers the row's text without
// shifting it.
AnyElement anchor(const PaneCaret& caret, float x, const RowColors& c) {
  // Held weakly, so the element does not keep the bounds cell alive; if the cell is gone when the
  // probe runs, the bounds are dropped.
  std::weak_ptr<std::optional<toolkit::Bounds>> cell = caret.body_bounds;
  Div block = toolkit::div()
                  .id("content-anchor")
                  .absolute()
                  .top(px(0))
                  .bottom(px(0))
                  .left(px(x))
                  .flex_row()
                  .child(toolkit::canvas<bool>(
                             [cell](const toolkit::Bounds& b, Window&) {
                               if (auto c = cell.lock()) *c = b;
                               return true;
                             },
                             [](const toolkit::Bounds&, bool&, Window&) {})
                             .id("content-anchor-probe")
                             .absolute()
                             .top(px(0))
                             .bottom(px(0))
                             .left(px(0))
                             .w(px(1)));
  if (caret.composition)
    block.child(toolkit::div()
                    .id("content-composition")
                    .h_full()
                    .bg(c.background)
                    .border_b(1)
                    .border_color(c.foreground)
                    .whitespace_nowrap()
                    .child(toolkit::text(*caret.composition)));
  return toolkit::into_any(std::move(block));
}

// Marks spaces with dots and tabs with arrows, walking the text once while tracking where each
// character sits in the laid-out line.
void whitespace(RowLayers& out, const ContentRowInput& in, const RowColors& c, const Ruler& ruler,
                float font_size) {
  if (!in.slot.line() || !in.show_whitespace || in.text.empty() || !ruler.line) return;
  const toolkit::ShapedLine& laid = *ruler.line;
  // At least 1, because the column is taken modulo this value.
  const uint32_t tab_size = std::max<uint32_t>(in.measure.tab_size(), 1);
  // Dot diameter, kept between 1.5 and 3 px: font size 14 gives 2.1, while 24 would give 3.6 and
  // is held at 3.
  const float t = std::clamp(0.15f * font_size, 1.5f, 3.0f);
  const float reach = in.scroll_x + kWhitespaceReach;
  // b is a byte index into the laid-out line, where a tab takes one byte per column it fills;
  // column counts characters. With tab size 4, "é" then a tab moves b to 2 and column to 1, then
  // the tab is 3 wide, giving b 5 and column 4.
  uint64_t b = 0, column = 0, n = 0;
  const std::string_view text = in.text;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    if (ch != ' ' && ch != '\t') {
      b += len;
      ++column;
      i += len;
      continue;
    }
    const float x0 = laid.x_for_index(b);
    // Ends the walk at the first mark past the reach, which bounds the number of elements a very
    // long line can add.
    if (x0 > reach) break;
    const uint64_t width = ch == '\t' ? tab_size - column % tab_size : 1;
    b += width;
    column += width;
    i += 1;
    const float x1 = laid.x_for_index(b);
    // Marks left of the scroll position are skipped only after b and column have moved on, since
    // later positions depend on them.
    if (x1 < in.scroll_x) continue;
    if (ch == '\t') {
      out.whitespace.push_back(toolkit::into_any(toolkit::div()
                                                     .id({"content-ws-tab", n++})
                                                     .absolute()
                                                     .top(px(0))
                                                     .bottom(px(0))
                                                     .left(px(x0 + ruler.shift))
                                                     .text_color(c.marker)
                                                     .child(toolkit::text("\u2192"))));
    } else {
      out.whitespace.push_back(toolkit::into_any(toolkit::div()
                                                     .id({"content-ws-dot", n++})
                                                     .absolute()
                                                     .top(px((in.row_height - t) / 2))
                                                     .left(px((x0 + x1) / 2 - t / 2 + ruler.shift))
                                                     .size(px(t))
                                                     .rounded(9999)
                                                     .bg(c.marker)));
    }
  }
}

// Puts the line-ending, EOF and empty-file marks in one row just after the text, and leaves
// out.badges unset when there is nothing to show.
void badges(RowLayers& out, const ContentRowInput& in, const RowColors& c, const Ruler& ruler, float font_size) {
  struct Badge {
    const char* label;
    bool flagged;
  };
  std::vector<Badge> list;
  const bool end_row = in.slot.is_end();
  if (end_row && in.show_whitespace) list.push_back({"EOF", false});
  if (const RowSlot::Line* line = in.slot.line()) {
    const uint32_t len = view::text_cursor::position::line_len(in.snapshot, line->line);
    // Only the segment that reaches the line's end carries the badges, so a wrapped line shows
    // them once.
    if (line->end >= len) {
      std::optional<view::eol::LineEnding> other;
      // The range test keeps 255, meaning no other side, from being cast to an ending; the
      // comparison then gets no value.
      if (in.other_line_ending <= 2) other = static_cast<view::eol::LineEnding>(in.other_line_ending);
      // A flagged ending shows even with whitespace marks off; an unflagged one needs them on.
      for (const auto& e : view::eol::eol_badges(view::eol::line_ending(in.snapshot, line->line), other))
        if (e.flagged || in.show_whitespace)
          list.push_back({e.ch == view::eol::EolBadge::Char::Cr ? "CR" : "LF", e.flagged});
      if (in.show_whitespace && uint64_t(line->line) + 1 >= in.snapshot.line_count() && !in.eof_elsewhere)
        list.push_back({"EOF", false});
    }
  }
  // An end row in a snapshot of zero bytes. The label does not depend on show_whitespace; with
  // that on, it follows the EOF badge after a small gap.
  const bool empty_file = end_row && in.snapshot.len_bytes() == 0;
  if (list.empty() && !empty_file) return;
  Div row = toolkit::div()
                .id("content-badges")
                .absolute()
                .top(px(0))
                .bottom(px(0))
                .left(px(ruler.xp(in.text.size()) + 0.25f * font_size))
                .flex_row()
                .items_center()
                .gap(px(3));
  uint64_t n = 0;
  for (const Badge& b : list) {
    AnyElement chip = b.flagged
                          ? compare_tab::marker_chip(b.label, font_size, c.change_tint, c.change_tint, c.foreground)
                          : compare_tab::marker_chip(b.label, font_size, c.marker);
    row.child(toolkit::div().id({"content-badge", n++}).child(std::move(chip)));
  }
  if (empty_file)
    row.child(toolkit::div()
                  .id("content-empty-file")
                  .text_color(c.muted)
                  .whitespace_nowrap()
                  .when(!list.empty(), [&](Div& d) { d.ml(px(0.4f * font_size)); })
                  .child("empty file"));
  out.badges = toolkit::into_any(std::move(row));
}

}  // namespace

// Tells whether carets would place a head or a selection on this row, without building elements.
// It does not look at caret.visible, so the answer stays the same while the bars are hidden. Any
// change to the tests in carets has to be made here too.
bool caret_draws(const ContentRowInput& in) {
  if (!in.caret) return false;
  if (in.slot.is_end()) return true;
  const RowSlot::Line* line = in.slot.line();
  if (!line) return false;
  const uint32_t len = view::text_cursor::position::line_len(in.snapshot, line->line);
  for (const auto& h : in.caret->heads)
    if (head_on(h, *line, len)) return true;
  for (const PointRange& r : in.caret->ranges)
    if (const auto [from, to] = selected_on(r, *line, len); from < to) return true;
  return false;
}

RowLayers build_layers(ContentRowInput& in, const RowColors& colors, const Ruler& ruler,
                       const std::vector<ByteRange>& changed, Window&) {
  RowLayers out;
  const float font_size = in.measure.size();
  tints(out, changed, colors, ruler);
  hits(out, in, colors, ruler);
  matches(out, in, colors, ruler);
  // carets yields an x only when in.caret is set and the primary head is on this row, so the
  // dereference is valid and just the primary's row gets an anchor.
  if (auto x = carets(out, in, colors, ruler, font_size)) out.anchor = anchor(*in.caret, *x, colors);
  whitespace(out, in, colors, ruler, font_size);
  badges(out, in, colors, ruler, font_size);
  return out;
}

}  // namespace quibra::ui::content_pane
