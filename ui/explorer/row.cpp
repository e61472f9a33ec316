// One row of an explorer panel: chevron, icon, name with its marks, the
// inline content under it, and the pointer's listeners. Built every frame
// from the row's facts; the only state it writes is the hovered row.
#include "ui/explorer/row.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "core/vfs/vfs_path.h"
#include "toolkit/element.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/editing/multi_search.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/item_columns.h"
#include "ui/explorer/item_details_ui.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace explorer_view {

uint64_t row_id_number(uint8_t side, uint32_t row_number, std::optional<uint32_t> sticky_index) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  const uint64_t base = uint64_t(side) * kSideStride;
  return sticky_index ? base + *sticky_index + kStickyBase : base + row_number;
}

toolkit::Rgba hover_tint(toolkit::Rgba background) {
  toolkit::Hsla h = toolkit::to_hsla(background);
  // A lightness of 0.2 rises to 0.26, while 0.5 already counts as light and falls to 0.44. The
  // clamps keep the result within 0 to 1.
  h.l = h.l < 0.5f ? std::min(h.l + 0.06f, 1.0f) : std::max(h.l - 0.06f, 0.0f);
  return toolkit::to_rgba(h);
}

// Subtracts the detail rows from the header's height in rows: 66 px at 22 px a row is 3, less 1
// detail row leaves 2 name lines. The divisor is at least 1, so a zero row height does not divide
// by zero, and the detail count is capped before the cast so that it cannot turn negative. The
// result may be 0, which explorer_row treats like 1.
int64_t name_lines(float header_height, float row_height, uint64_t detail_rows) {
  const double rows = std::round(double(header_height) / std::max(double(row_height), 1.0));
  const int64_t lines = std::max<int64_t>(int64_t(rows), 1) - int64_t(std::min<uint64_t>(detail_rows, INT64_MAX / 2));
  return std::max<int64_t>(lines, 0);
}

// At scale 1, a 900 px viewport with both find rows and no bottom panel leaves 900 - 200 - 64 =
// 636. replace_row counts only while the find bar is shown, and the 160 px minimum is not scaled.
float panel_height(float viewport_height, float scale, float bottom_panel, bool find_bar, bool replace_row) {
  const float find = find_bar ? (replace_row ? 64 : 34) * scale : 0;
  return std::max(viewport_height - 200 * scale - bottom_panel - find, 160.0f);
}

// The offset applies to whichever kind of line comes last, so it is multiplied by that kind's
// height. With 20 px rows, two folder lines at offset -0.5 give 30; two folder lines and one 16 px
// scope line at -0.25 give 40 + 12 = 52.
float sticky_height(size_t folder_lines, size_t scope_lines, double last_offset, float row_height,
                    float content_row_height) {
  if (scope_lines == 0) return float(double(row_height) * (double(folder_lines) + last_offset));
  return float(double(row_height) * double(folder_lines) +
               double(content_row_height) * (double(scope_lines) + last_offset));
}

}  // namespace explorer_view

using explorer_view::RowFacts;
using explorer_view::RowLook;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;

namespace {

// The box is exactly one row high, so in a header of several lines the chevron and the icon stay
// level with the first line of the name.
AnyElement centred_line(AnyElement inner, float row_height) {
  return toolkit::into_any(
      toolkit::div().flex_none().flex_row().items_center().justify_center().h(px(row_height)).child(std::move(inner)));
}

}  // namespace

// Lays the size and modified cells and the hover buttons over the row's right edge, on its first
// line only. Sticky rows get the cells but no buttons.
AnyElement UiRoot::explorer_row_trailing(app::TabId tab, uint8_t side, uint64_t n, const RowFacts& f,
                                         const RowLook& look, bool hovered, bool sticky, Window& window) {
  const EntryRowChrome& chrome = look.chrome;
  const float line = look.row_height;
  const float spacing = chrome.quarter_step;
  std::optional<AnyElement> cells =
      item_column_cells(side, item_columns::ColumnValues{f.size, f.modified}, std::nullopt, chrome.size_column_width,
                        chrome.modified_column_width, spacing, look.text_size, line, window);
  const bool made_cells = cells.has_value();
  Div group = toolkit::div().absolute().top(px(0)).right(px(0)).h(px(line)).flex_row().items_center();
  // Without cells the group itself carries the right padding. With cells the padding goes inside
  // their pinned ground instead, so it must not be added twice.
  if (!made_cells) group.pr(px(chrome.combined_width));
  if (!sticky) {
    const bool open = f.details.has_value();
    AnyElement info = details_toggle_button({"explorer-details", n}, hovered, open,
                                            item_details_ui::DetailsTarget{item_details_ui::ExplorerDetails{
                                                tab, side, f.entry()}},
                                            look.icon_size, window);
    AnyElement chevron = columns_chevron_button({"explorer-columns", n}, hovered, chrome.show_size_column,
                                                chrome.show_modified_column, tab, look.icon_size, window);
    // A folder has no size cell: its buttons stand where that cell would.
    float reserve = 0;
    // With a 60 px size column and a spacing of 4, the reserve is 64 when other cells were made
    // and 68 when there are none.
    if (chrome.size_column_width > 0 && !f.size)
      reserve = chrome.size_column_width + (made_cells ? spacing : 2 * spacing);
    // An open details block counts like hover for the buttons. The two flags after it follow the
    // same rule as the row's background in explorer_row: a selected row takes no hover tint.
    group.child(row_hover_buttons(std::move(info), std::move(chevron), hovered || open, hovered && !f.selected,
                                  f.selected, line, reserve, window));
  }
  if (cells)
    group.child(pinned_ground(toolkit::into_any(toolkit::div().flex_none().pr(px(chrome.combined_width)).child(
                                  std::move(*cells))),
                              hovered && !f.selected, f.selected, line, window));
  return toolkit::into_any(std::move(group));
}

// Builds the row from its header outwards, then attaches the listeners. These run after the
// frame's facts and look are gone, so they capture copies of the tab, side, kind and index, never
// a reference to f or look.
AnyElement UiRoot::explorer_row(app::TabId tab, uint8_t side, uint32_t row_number, const RowFacts& f,
                                const RowLook& look, std::optional<uint32_t> sticky_index, Window& window) {
  const uint64_t n = explorer_view::row_id_number(side, row_number, sticky_index);
  const bool sticky = sticky_index.has_value();
  const float line = look.row_height;
  const float icon = look.icon_size;
  const auto& c = look.colours;
  // Listeners hold the root weakly and upgrade it at each call; once the root is gone they do
  // nothing or return an empty result.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const uint32_t kind = f.kind, index = f.index;

  // 1. The chevron slot.
  AnyElement slot;
  if (f.chevron) {
    const bool folder = f.is_folder;
    slot = toolkit::into_any(
        toolkit::div()
            .id({"explorer-chevron", n})
            .flex_none()
            .cursor_pointer()
            .child(toolkit::svg_asset(f.closed ? "icons/chevron-right.svg" : "icons/chevron-down.svg")
                       .size(px(icon))
                       .color(c.muted))
            .on_mouse_down(toolkit::MouseButton::Left,
                           [self, tab, side, folder, index](const toolkit::MouseDownEvent&, Window& w) {
                             // Stops the press here, before the root is even looked up, so that a
                             // click on the chevron does not also reach the row's own listener and
                             // count as a row press.
                             w.stop_propagation();
                             auto r = self.upgrade();
                             if (!r) return;
                             if (folder)
                               r->get().explorer_toggle(tab, side, index);
                             else
                               r->get().explorer_toggle_content(tab, side, index);
                           }));
  } else {
    // An empty box of the icon's size keeps names at the same depth aligned whether or not a row
    // has a chevron.
    slot = toolkit::into_any(toolkit::div().flex_none().w(px(icon)).h(px(icon)));
  }
  // 2. The entry's icon.
  toolkit::Svg entry_icon =
      toolkit::svg_asset(std::string(aligned_view::item_icon(f.is_folder, f.is_link, f.executable)))
          .size(px(icon))
          .color(f.broken_link ? c.danger : c.muted)
          .flex_none();
  if (f.quiet) entry_icon.opacity(0.5f);

  // 4. The name, on one line or cut into its lines.
  const int64_t lines = explorer_view::name_lines(f.header_height, line, f.detail_rows);
  std::vector<std::string> segments;
  // Cutting the name needs both a header tall enough for two lines and the wrap metrics; otherwise
  // the whole name is one segment, and the row box clips what does not fit.
  if (lines >= 2 && look.wrap)
    segments = compare_tab::wrap_segments(f.name, &*look.wrap, f.depth);
  else
    segments.push_back(f.name);

  // 5. The marks after the name; most rows have none, and no box for them.
  std::optional<Div> marks;
  if (f.unsaved != explorer_view::UnsavedMark::None || f.hits) {
    marks = toolkit::div().flex_none().flex_row().items_center();
    if (f.unsaved != explorer_view::UnsavedMark::None)
      marks->child(unsaved_row_mark({"explorer-unsaved", n}, f.unsaved == explorer_view::UnsavedMark::Inside, line,
                                    window));
    if (f.hits)
      marks->child(toolkit::div()
                       .flex_none()
                       .ml(px(look.chrome.quarter_step))
                       .child(multi_search::hit_count_badge(*f.hits, line, look.text_size, window)));
  }

  Div names = toolkit::div().flex_col().flex_none();
  // Bytes of the name already covered by earlier segments. For abcdef cut into abc and def, the
  // second pass starts at 3, which lets the markers be placed by their position in the full name.
  size_t consumed = 0;
  for (size_t k = 0; k < segments.size(); ++k) {
    const std::string& seg = segments[k];
    Div text_box = toolkit::div().flex_none();
    std::vector<AnyElement> overlays;
    if (look.names) overlays = name_marker_overlays_in(f.name, seg, consumed, *look.names, line, window);
    // Makes the text box the reference for its overlays, so that markers are placed against this
    // segment and not the whole row.
    if (!overlays.empty()) text_box.relative();
    text_box.child(name_ink(core::vfs::lossy_text(seg), look.text_size, window));
    text_box.children(std::move(overlays));
    Div line_box = toolkit::div().flex_none().flex_row().items_center().h(px(line)).child(std::move(text_box));
    // The marks are moved into the last line only, so they follow the end of a wrapped name and
    // are consumed once.
    if (k + 1 == segments.size() && marks) line_box.child(std::move(*marks));
    names.child(std::move(line_box));
    // Counts the segment's own bytes, not those of the lossy text drawn above, whose length can
    // differ.
    consumed += seg.size();
  }
  // 6. The details lines under the name; a file's "Treat as" run opens its menu.
  if (f.details) {
    // Stays empty for a folder, whose details offer no menu to open.
    DetailControlHandler on_control;
    if (!f.is_folder)
      on_control = [self, tab, side, index](view::item_details::DetailControl, toolkit::Point at, Window&) {
        if (auto r = self.upgrade()) r->get().open_explorer_treat_as_menu(tab, side, index, at);
      };
    names.child(detail_lines_element(f.details->lines, side, f.depth, look.wrap ? &*look.wrap : nullptr,
                                     {"explorer-details-lines", n}, std::move(on_control), line, look.text_size,
                                     window));
  }

  // 7. The header line.
  Div header = toolkit::div()
                   .flex_none()
                   .flex_row()
                   .items_start()
                   .h(px(f.header_height))
                   .whitespace_nowrap()
                   .pl(px(look.chrome.fixed_small + look.chrome.fixed_large * float(f.depth)))
                   .pr(px(look.chrome.combined_width))
                   .gap(px(look.chrome.quarter_step))
                   .ml(px(-look.scroll_x))
                   .child(centred_line(std::move(slot), line))
                   .child(centred_line(toolkit::into_any(std::move(entry_icon)), line))
                   .child(std::move(names));

  // 8. The row box.
  Div row = toolkit::div();
  // Sticky copies get an id name of their own, as the same entry can also be drawn as a normal row
  // in the same frame.
  if (sticky)
    row.id({"explorer-sticky-row", n});
  else
    row.id({"explorer-row", n});
  row.absolute()
      .top(px(f.top))
      .left(px(0))
      .right(px(0))
      .h(px(f.height))
      .overflow_hidden()
      .flex_row()
      .text_color(f.quiet ? c.foreground.with_alpha(c.foreground.a * 0.5f) : c.foreground)
      .text_size(px(look.text_size))
      .font_weight(400);
  // The row is set in the face the names were measured with, so the drawn text matches the widths
  // used for wrapping and markers.
  if (look.names) row.font_family(look.names->face());

  // Backgrounds by precedence.
  const bool hovered = !sticky && look.hover_live && explorer_hovered_row &&
                       *explorer_hovered_row == ExplorerHoveredRow{tab, side, kind, index};
  const toolkit::Rgba selection = c.selection.with_alpha(c.selection.a * 0.4f);
  if (sticky) {
    // A sticky row lies over scrolling rows, so it needs the plain background first. The selection
    // colour is reduced to 40% of its alpha and would let them show through; it is added as a
    // separate layer after the header.
    row.bg(c.background);
  } else if (hovered && !f.selected) {
    row.bg(explorer_view::hover_tint(c.background));
  } else if (f.selected) {
    row.bg(selection);
  }
  row.child(std::move(header));
  if (sticky && f.selected) row.child(toolkit::div().absolute().inset(px(0)).bg(selection));

  // 9. The inline file's block under the header.
  if (f.content && look.content)
    row.child(explorer_content_block(tab, side, n, *f.content, *look.content, window, f.content->top_offset,
                                     look.scroll_x));
  // 10. The trailing group: cells and, on normal rows, the hover buttons.
  if (f.header_in_view) row.child(explorer_row_trailing(tab, side, n, f, look, hovered, sticky, window));

  // 11. The drop target.
  if (f.is_folder && look.drop_folder && look.drop_folder->index() == index)
    row.child(toolkit::div()
                  .id("explorer-drop-row")
                  .absolute()
                  .inset(px(0))
                  .border(2)
                  .border_color(c.primary)
                  .rounded(3)
                  .bg(c.primary.with_alpha(c.primary.a * 0.12f)));

  // Listeners.
  if (!sticky)
    row.on_hover([self, tab, side, kind, index](bool entered, Window& w) {
      auto r = self.upgrade();
      if (!r) return;
      UiRoot& root = r->get();
      const ExplorerHoveredRow me{tab, side, kind, index};
      // The frame is redrawn only when the hovered row really changes.
      if (entered && root.explorer_hovered_row != me) {
        root.explorer_hovered_row = me;
        w.refresh();
      } else if (!entered && root.explorer_hovered_row == me) {
        // Clears the hover only if it is still this row's: when the next row's enter arrives
        // before this leave, clearing it regardless would drop the new hover.
        root.explorer_hovered_row.reset();
        w.refresh();
      }
    });
  // Ids go by position: after a scroll the same element holds another
  // entry and no new hover begins, so a move over the row claims it too.
  if (!sticky)
    row.on_mouse_move([self, tab, side, kind, index](const toolkit::MouseMoveEvent&, Window& w) {
      auto r = self.upgrade();
      if (!r) return;
      const ExplorerHoveredRow me{tab, side, kind, index};
      // Most moves stay within the row already hovered, and returning here spares a redraw for
      // each of them.
      if (r->get().explorer_hovered_row == me) return;
      r->get().explorer_hovered_row = me;
      w.refresh();
    });
  row.on_mouse_down(toolkit::MouseButton::Left,
                    [self, tab, side, kind, index, sticky_index](const toolkit::MouseDownEvent& e, Window& w) {
                      auto r = self.upgrade();
                      if (!r) return;
                      UiRoot& root = r->get();
                      root.blur_typing_target(w);
                      w.stop_propagation();
                      // The click count is raised to at least 1 before the cast, as a negative one
                      // would turn into a huge size_t. sticky_index tells the handler whether the
                      // press came from a sticky line and which one.
                      root.explorer_row_press(tab, side, kind, index, e.modifiers, size_t(std::max(e.click_count, 1)),
                                              sticky_index);
                    });
  // A row drags as itself, with the selection it belongs to; entries
  // without a host path (inside an archive) have nothing a drop could take.
  if (!sticky && look.host_root) {
    const ExplorerRowDrag dragged{tab, side, kind, index};
    // The drag has three parts: the ghost drawn under the pointer, the start that prepares it from
    // the grab point, and the host paths handed over when the drag leaves the window. Each takes
    // what it needs from the root at that time.
    row.on_drag<ExplorerRowDrag>(dragged,
                                 [self](const ExplorerRowDrag&, toolkit::Point, Window& w) {
                                   auto r = self.upgrade();
                                   if (!r) return toolkit::into_any(toolkit::div());
                                   return r->get().explorer_ghost.render(toolkit::theme::global(w.app()).active);
                                 })
        .on_drag_start([self, dragged](toolkit::Point grab, Window&) {
          if (auto r = self.upgrade()) r->get().explorer_drag_ghost(dragged, grab.x, grab.y);
        })
        .drag_out([self](Window&) {
          // The list stays empty if the root is gone or nothing can go out; otherwise it takes the
          // host path of each item and drops the folder flag.
          std::vector<std::filesystem::path> out;
          auto r = self.upgrade();
          if (!r) return out;
          if (auto items = r->get().explorer_drag_going_out())
            for (auto& [host, folder] : *items) out.push_back(std::move(host));
          return out;
        });
  }
  // Over a row, a drag names the row's folder (or the file's) to its tree,
  // which hears the same move next.
  const DropOn on = kind == 1 ? DropOn::folder(core::model::FolderId{index}) : DropOn::file(core::model::FileId{index});
  // Only records the hint and lets the move continue, because the tree still has to receive it to
  // act on the hint.
  row.on_drag_move<ExplorerRowDrag>([self, tab, side, on](const ExplorerRowDrag&, const toolkit::MouseMoveEvent&, Window&) {
    if (auto r = self.upgrade()) r->get().explorer_drop_row_hint = DropRowHint{tab, side, on};
  });
  row.on_file_drop([self, tab, side, on](const toolkit::FileDropEvent& e, Window&) {
    // An exit names no row, so the earlier hint is left as it is; any other kind of event writes
    // this row's.
    if (e.kind == toolkit::FileDropEvent::Kind::Exited) return;
    if (auto r = self.upgrade()) r->get().explorer_drop_row_hint = DropRowHint{tab, side, on};
  });
  // Unlike the presses, the release is not stopped here, so listeners further out can still see
  // the button go up.
  row.on_mouse_up(toolkit::MouseButton::Left, [self, tab, side, kind, index](const toolkit::MouseUpEvent&, Window&) {
    if (auto r = self.upgrade()) r->get().explorer_row_released(tab, side, kind, index);
  });
  row.on_mouse_down(toolkit::MouseButton::Right,
                    [self, tab, side, kind, index](const toolkit::MouseDownEvent& e, Window& w) {
                      // Keeps the right press from also reaching the listeners around the row, so
                      // only the row's own handler answers it.
                      w.stop_propagation();
                      if (auto r = self.upgrade()) r->get().explorer_row_right_clicked(tab, side, kind, index, e.position);
                    });
  return toolkit::into_any(std::move(row));
}

}  // namespace quibra::ui
