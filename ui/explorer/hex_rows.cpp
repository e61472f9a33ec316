// The hex rows of an inline binary file: offset gutter, hex and printable
// columns, the focused lines, find hits, the window's hex caret and its
// selection, and the presses that place the caret or focus a row.
#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_binary.h"
#include "ui/editing/hex_edit_input.h"
#include "ui/explorer/binary.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"
#include "view/explorer.h"
#include "view/hex_view.h"

namespace quibra::ui {

using explorer_view::ContentFacts;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;

namespace {

// Builds a full-height colour strip between two x positions measured from the left edge of the
// row's text area. The width is floored at 0, so a pair with x1 below x0 gives an empty strip and
// not a negative width.
AnyElement explorer_hex_span(float x0, float x1, toolkit::Rgba colour) {
  return toolkit::into_any(
      toolkit::div().absolute().top(px(0)).bottom(px(0)).left(px(x0)).w(px(std::max(x1 - x0, 0.0f))).bg(colour));
}

// The character column under window x, at least 0.
uint64_t explorer_hex_column_at(float x, float panel_left, float gutter_width, float scroll_x, float char_width) {
  // The subtracted 2 is the same 2 pixels by which the row text is indented, so both must change
  // together. With the panel at 100, a gutter of 80, no scroll and characters 8 wide, x = 210
  // gives 28 / 8 = 3.5, which is column 3.
  const double c = std::floor((double(scroll_x) + x - panel_left - gutter_width - 2) /
                              std::max(double(char_width), double(explorer_binary::kMinCharWidth)));
  // NaN is tested first because it would fail both comparisons and reach the cast. The cap at 1e18
  // keeps the value within uint64_t, since converting a double outside that range is undefined.
  return std::isnan(c) || c < 0 ? 0 : c >= 1e18 ? uint64_t(1e18) : uint64_t(c);
}

}  // namespace

// Builds one absolutely placed element per row in view, with its mouse handlers. The same cw,
// gutter width and scroll offset go into the drawing and into the handlers, so that a press
// resolves to the column drawn under it.
std::vector<AnyElement> UiRoot::explorer_hex_rows(app::TabId tab, uint8_t side, const ContentFacts& f,
                                                  const ContentMetrics& layout, float, float scroll_x,
                                                  float panel_left, Window& window) {
  std::vector<AnyElement> out;
  const ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return out;
  const core::model::FileId file{f.file};
  const view::solo_binary::SoloBinary* binary = p->panel->binary_view(file);
  const auto* hex = binary ? std::get_if<view::solo_binary::HexSolo>(&binary->value) : nullptr;
  const auto* rows = std::get_if<explorer_view::HexRows>(&f.rows);
  // The model's view and the row facts must both be in hex form, or no rows are built. With zero
  // bytes per row, each row would start at offset 0 and cover nothing.
  if (!hex || !rows || hex->bytes_per_row == 0) return out;
  const toolkit::ThemeColors& colours = toolkit::theme::global(window.app()).active.colors;
  const GutterMetrics& gutter = layout.gutter;
  const uint32_t digits = hex->offset_digits();
  const float gutter_width = explorer_binary::hex_gutter_width(gutter, digits);
  // One character's width, taken from "0" and floored so that it can't reach zero. The find,
  // selection and caret strips are laid out from it, and so is the hit test.
  const float cw = std::max(layout.measure->x_for_index("0", 1), explorer_binary::kMinCharWidth);
  const float h = layout.row_height;
  const EditorFocus key{tab, side, file};
  // The editor holds a single hex focus, so it counts here only if its key names this tab, side
  // and file.
  const std::optional<HexFocus> caret =
      editor.hex_focus && editor.hex_focus->focus == key ? editor.hex_focus : std::nullopt;
  const auto tab_it = explorer_tabs.find(tab);
  const view::search::FileSearchState* search =
      tab_it != explorer_tabs.end() && tab_it->second.find_bar_open && tab_it->second.search.compiled()
          ? &tab_it->second.search
          : nullptr;
  const std::optional<view::explorer::ContentFocus>& focus_any = p->panel->content_focus;
  const bool focus_here = focus_any && focus_any->file == file;
  const bool active = explorer_has_focus();
  const aligned_binary::Columns columns{cw, scroll_x};
  const uint64_t len = hex->len;
  const uint32_t n = hex->bytes_per_row;
  // Rounding absorbs float error in the height: 239.99 at 20 per row still gives 12 rows. The 1e-3
  // floor prevents a division by zero.
  const uint32_t count = uint32_t(std::lround(double(f.height) / std::max(double(h), 1e-3)));
  // The sum is made in 64 bits so that it can't wrap, then cut at the file's end: first row 95
  // plus 12 rows of a total of 100 stops at 100.
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(f.first_row) + count, f.total_rows));
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // The row facts know nothing of the image store: a failed picture's
  // reason is looked up here.
  const std::optional<std::string> note =
      rows->note ? rows->note
                 : explorer_binary::decode_note(image_store.get(), explorer_binary::image_owner(tab, side), file,
                                                f.content.revision);

  for (uint32_t r = f.first_row; r < end; ++r) {
    // A note row carries no bytes: it lies above the first byte row or past the last byte. The
    // order of the tests matters, as the first keeps the unsigned subtraction from wrapping. With
    // one row above, 16 bytes per row and 40 bytes, row 0 is a note row, rows 1 to 3 hold 0-16,
    // 16-32 and 32-40, and row 4 would start at 48, so it is a note row again.
    const bool note_row = r < hex->rows_above || uint64_t(r - hex->rows_above) * n >= len;
    const uint64_t start = note_row ? 0 : uint64_t(r - hex->rows_above) * n;
    const uint64_t stop = note_row ? 0 : std::min(start + n, len);
    std::string offset_text, text;
    if (note_row) {
      if (r < hex->rows_above && note) text = *note;
    } else {
      // Reads just this row's bytes. The named local keeps them alive while the view and the span
      // below refer to them.
      const core::CowBytes bytes = f.content.bytes_in_range(start, stop);
      const std::string_view b = bytes.view();
      view::hex_view::HexRowText t = view::hex_view::row_text(
          start, std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), digits, n);
      offset_text = std::move(t.offset);
      text = t.hex + "  " + t.printable;
    }
    // The tint covers each row in the focus's range, while the ring further down marks just the
    // row of its current line.
    const bool focused = focus_here && focus_any->contains(r);
    const toolkit::Rgba focus_tint = colours.selection_background.with_alpha(colours.selection_background.a * 0.4f);

    Div cell = toolkit::div().w(px(gutter_width)).flex_none().h_full().overflow_hidden();
    if (focused) cell.bg(focus_tint);
    if (gutter.show_numbers)
      cell.pl(px(gutter.edge_pad))
          .pr(px(gutter.fold_pad))
          .whitespace_nowrap()
          .text_size(px(gutter.font_size))
          .text_color(colours.muted_foreground)
          .text_align(toolkit::TextAlign::Right)
          .line_height(px(h))
          .child(toolkit::div().mt(px(gutter.baseline_shift)).child(toolkit::text(offset_text)));

    // The area takes the width the gutter leaves. Being relative, it is the origin for the strips
    // added to it, and it clips text that is scrolled sideways.
    Div area = toolkit::div()
                   .grow(1)
                   .shrink(1)
                   .basis(px(0))
                   .overflow_hidden()
                   .relative()
                   .whitespace_nowrap()
                   .text_size(px(layout.measure->size()))
                   .line_height(px(h));
    if (note_row) area.text_color(colours.muted_foreground);
    if (focused) area.child(toolkit::div().absolute().inset(px(0)).bg(focus_tint));
    if (!note_row && search) {
      std::vector<aligned_binary::FlaggedRange> ranges;
      // Hits are cut to the row and made relative to its first byte: in the row 32-48, a hit at
      // 40-52 becomes 8-16. The current hit carries the flag that gives it the stronger tint.
      for (const view::search::HexSlice& hit : search->hex_hits({side, file}, side, start, stop))
        if (hit.end > hit.start)
          ranges.push_back({uint32_t(std::max(hit.start, start) - start), uint32_t(std::min(hit.end, stop) - start),
                            hit.current});
      for (const aligned_binary::Span& span : aligned_binary::range_spans(ranges, n, columns))
        area.child(explorer_hex_span(
            span.x0, span.x1,
            colours.warning.with_alpha(colours.warning.a * (span.flag ? 0.55f : 0.25f))));
    }
    // The cursor may select across many rows, so the marks are worked out per row from this row's
    // byte range.
    if (!note_row && caret) {
      const aligned_binary::HexEditMarks marks =
          aligned_binary::hex_edit_marks(caret->cursor, caret->column, {start, stop});
      const aligned_binary::HexEditQuads quads = aligned_binary::hex_edit_quads(marks, n, columns);
      const toolkit::Rgba sel = colours.selection_background.with_alpha(colours.selection_background.a * 0.45f);
      for (const auto& [x0, x1] : quads.selection) area.child(explorer_hex_span(x0, x1, sel));
      // The caret_visible flag hides the caret alone; the selection strips above stay. Without the
      // explorer's focus the caret's alpha factor falls from 0.45 to 0.18.
      if (quads.caret && caret_visible) {
        const float a = colours.primary_background.a * 0.45f * (active ? 1.0f : 0.4f);
        area.child(explorer_hex_span(quads.caret_x0, quads.caret_x1, colours.primary_background.with_alpha(a)));
      }
    }
    area.child(toolkit::div().whitespace_nowrap().ml(px(2 - scroll_x)).child(toolkit::text(std::move(text))));

    Div row = toolkit::div();
    // The id uses the file's row number, so it stays with the row while scrolling. The top is
    // relative to the first row in view: row 57 with first row 50 and height 20 sits at 140.
    row.id({"explorer-hex-row", r})
        .absolute()
        .top(px(float(double(r - f.first_row) * double(h))))
        .left(px(0))
        .right(px(0))
        .h(px(h))
        .flex_row()
        .items_center()
        .font_family(layout.measure->face())
        .child(std::move(cell))
        .child(std::move(area));
    if (focus_here && focus_any->line == r && active)
      row.child(toolkit::div().absolute().inset(px(0)).border(1).border_color(colours.ring));
    else if (focus_here && focus_any->line == r)
      row.child(
          toolkit::div().absolute().inset(px(0)).border(1).border_color(colours.ring.with_alpha(colours.ring.a * 0.4f)));
    // Together the rows draw one frame around the whole content: sides on each row, the top edge
    // on row 0 and the bottom edge on the last row. An edge that is scrolled out of view is
    // therefore not drawn.
    if (caret) {
      const toolkit::Rgba frame =
          colours.primary_background.with_alpha(colours.primary_background.a * (active ? 1.0f : 0.4f));
      Div edge = toolkit::div().absolute().inset(px(0)).border_color(frame).border_l(1).border_r(1);
      if (r == 0) edge.border_t(1);
      if (r + 1 >= f.total_rows) edge.border_b(1);
      row.child(std::move(edge));
    }

    // Note rows get no handlers, as there is no byte under them to hit.
    if (!note_row) {
      row.on_mouse_down(toolkit::MouseButton::Left, [self, key, r, panel_left, gutter_width, scroll_x, cw](
                                                        const toolkit::MouseDownEvent& e, Window& w) {
        w.stop_propagation();
        auto root = self.upgrade();
        if (!root) return;
        UiRoot& u = root->get();
        u.blur_typing_target(w);
        u.close_explorer_content_menu();
        u.editor.menu_open = false;
        // Read after the blur above, so it reflects the focus as that call left it.
        const bool mine = u.editor.hex_focus && u.editor.hex_focus->focus == key;
        const bool twice = e.click_count >= 2;
        // A single click in a file without the caret focuses the row; a double click enters the
        // bytes. Once the caret is in this file, a single click moves it.
        if (mine || twice) {
          const hex_edit::LeafHit hit = u.leaf_hex_byte_at(
              key, r, explorer_hex_column_at(e.position.x, panel_left, gutter_width, scroll_x, cw));
          // Kind 2 gives no place for the caret, so the press falls through to focusing the row.
          if (hit.kind != 2) {
            if (twice) u.leaf_leave_content_focus(key);
            // Shift extends only from a caret already in this file. The group selection that
            // follows takes no position, so the caret has to be placed first.
            u.hex_place_caret(key, hit.offset, hit.kind, e.modifiers.shift && mine);
            if (twice) u.hex_select_group();
            return;
          }
        }
        u.leaf_focus_content_row(key, r, e.modifiers.shift);
      });
      row.on_mouse_move([self, key, r, panel_left, gutter_width, scroll_x, cw](const toolkit::MouseMoveEvent& e,
                                                                              Window& w) {
        if (e.pressed_button != toolkit::MouseButton::Left) return;
        auto root = self.upgrade();
        if (!root) return;
        UiRoot& u = root->get();
        // The focus may have changed since the press, so the drag goes on only while this file
        // still holds the caret and its dragging flag is set.
        if (!u.editor.hex_focus || u.editor.hex_focus->focus != key || !u.editor.hex_focus->dragging) return;
        const hex_edit::LeafHit hit =
            u.leaf_hex_byte_at(key, r, explorer_hex_column_at(e.position.x, panel_left, gutter_width, scroll_x, cw));
        if (hit.kind == 2) return;
        u.editor.hex_focus->cursor.move_to(hit.offset, true);
        w.refresh();
      });
      row.on_mouse_up(toolkit::MouseButton::Left, [self](const toolkit::MouseUpEvent&, Window&) {
        auto root = self.upgrade();
        // The key is not compared, so a release over another file's hex row ends the drag too.
        if (root && root->get().editor.hex_focus) root->get().editor.hex_focus->dragging = false;
      });
      row.on_mouse_down(toolkit::MouseButton::Right, [self, key, r, panel_left, gutter_width, scroll_x, cw](
                                                         const toolkit::MouseDownEvent& e, Window& w) {
        w.stop_propagation();
        auto root = self.upgrade();
        if (!root) return;
        UiRoot& u = root->get();
        if (!(u.editor.hex_focus && u.editor.hex_focus->focus == key)) {
          u.explorer_content_right_clicked(key, r, e.position);
          return;
        }
        const hex_edit::LeafHit hit =
            u.leaf_hex_byte_at(key, r, explorer_hex_column_at(e.position.x, panel_left, gutter_width, scroll_x, cw));
        if (hit.kind == 2) return;
        const view::hex_cursor::HexCursor& c = u.editor.hex_focus->cursor;
        // Without an anchor the range shrinks to the head alone. With anchor 10 and head 20, a
        // press on byte 15 keeps the selection and one on byte 25 moves the caret there. The
        // cursor reference points into hex_focus, so it is read before the caret is placed and not
        // after.
        const uint64_t a = c.anchor.value_or(c.head);
        if (hit.offset < std::min(a, c.head) || hit.offset > std::max(a, c.head)) {
          u.hex_place_caret(key, hit.offset, hit.kind, false);
          // The focus is tested again after the call, and the flag is cleared so that a right
          // press leaves no drag running.
          if (u.editor.hex_focus) u.editor.hex_focus->dragging = false;
        }
        u.editor.menu_open = true;
        u.editor.menu_position = e.position;
        w.refresh();
      });
    }
    out.push_back(toolkit::into_any(std::move(row)));
  }
  return out;
}

}  // namespace quibra::ui
