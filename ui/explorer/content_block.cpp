// A file opened inline under its explorer row: the block with the text rows
// in view (numbers, colours, find hits, the focused lines, the editor's
// caret and selections) and their pointer handling, and opening or closing
// a file inline. Built anew every frame from the row's facts.
#include "ui/explorer/content_block.h"

#include <algorithm>

#include "base/invariant.h"
#include "core/session/explorer.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/content_pane.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/compare_view/aligned_view_ink.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"
#include "view/explorer.h"
#include "view/pair_view.h"

namespace quibra::ui {

namespace explorer_view {

using core::line_format::LineFormat;
using core::vanguard::TreatAs;

namespace {

// Null or incomplete highlights answer false: spans may still arrive, so a file is not given
// lexical colours while its highlighting is under way.
bool inline_complete_without_spans(const core::highlight::FileHighlights* h) {
  return h && !h->incomplete && h->spans.empty();
}

}  // namespace

// A treat_as choice settles the format before the detected line format or language is looked at.
// Lexical is the fallback for text whose highlighting finished without a span. This and
// inline_syntax_spans do not both apply to one file: spans need a non-empty list and no line
// format in force, while the lexical fallback needs an empty one.
std::optional<LineFormat> inline_line_format(const core::vanguard::FileAnalysis* reading,
                                             const core::highlight::FileHighlights* highlights) {
  if (!reading) return std::nullopt;
  if (reading->treat_as) {
    switch (reading->treat_as->kind) {
      case TreatAs::kPlainText:
        return std::nullopt;
      case TreatAs::kLineFormat:
        // detail is a plain number, so it is checked against the count before the cast; an unknown
        // value gives no format.
        if (reading->treat_as->detail >= LineFormat::kCount) return std::nullopt;
        return LineFormat(static_cast<LineFormat::Value>(reading->treat_as->detail));
      default:
        break;
    }
    if (inline_complete_without_spans(highlights)) return LineFormat(LineFormat::Lexical);
    return std::nullopt;
  }
  if (reading->line_format) return reading->line_format;
  // A file with neither a line format nor a language stays uncoloured, even when its highlights
  // are complete and empty.
  if (reading->language && inline_complete_without_spans(highlights)) return LineFormat(LineFormat::Lexical);
  return std::nullopt;
}

// With treat_as set, only the language kind uses spans. Otherwise a detected line format wins over
// a detected language, so a file with both is coloured by its format although spans exist.
bool inline_syntax_spans(const core::vanguard::FileAnalysis* reading,
                         const core::highlight::FileHighlights* highlights) {
  if (!reading || !highlights || highlights->spans.empty()) return false;
  if (reading->treat_as) return reading->treat_as->kind == TreatAs::kLanguage;
  return reading->language.has_value() && !reading->line_format.has_value();
}

CursorRows::CursorRows(const view::solo_view::SoloView* v, const std::optional<view::explorer::ContentFocus>& focus,
                       core::model::FileId file)
    : view(v) {
  // Focus in another file leaves cursor unset, and contains then answers false for every row.
  if (!focus || focus->file != file) return;
  // focus->line is used as a display row here, in spite of its name: row_line turns it into the
  // line that the row belongs to, and contains compares it with a row when no line is known.
  cursor = focus->line;
  if (view) line = view->row_line(focus->line);
}

bool CursorRows::contains(uint32_t row) const {
  if (!cursor) return false;
  // Rows are matched by their line, so a wrapped line is focused as a whole: if it fills rows 4 to
  // 6 and row 5 has the focus, all three match.
  if (line && view) return view->row_line(row) == line;
  return row == *cursor;
}

}  // namespace explorer_view

using explorer_view::ContentFacts;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;

namespace {

// What the handlers of one line row need.
struct InlineLineTarget {
  EditorFocus key;
  uint32_t line = 0;
  // The column at which this row's slice begins within its line; above 0 on the later rows of a
  // wrapped line.
  uint32_t start_column = 0;
  // The row in the block, which differs from the line number once an earlier line wraps.
  uint32_t display_row = 0;
  // A copy, because the handlers run after the row input has been moved away.
  std::string text;
};

// The column under window x on a line row.
uint32_t inline_column_at(const ContentMeasure& measure, const InlineLineTarget& t, float x, float panel_left,
                          float gutter_width, float scroll_x) {
  // Window x becomes x within the unscrolled text: x 300 with the panel at 100, a gutter of 50 and
  // a scroll of 20 gives 168. A press over the gutter would go negative, so it is held at 0 and
  // lands at the start of the slice.
  const float local = std::max(x - panel_left - gutter_width - 2 + scroll_x, 0.0f);
  // The index counts within the slice: index 5 in a slice that starts at column 80 is column 85.
  return t.start_column + measure.index_for_x(t.text, local);
}

}  // namespace

// Facts that hold for the whole block are worked out once, then each row in view becomes an
// absolutely placed child with its own handlers. The panel may be missing; the block is then still
// built from the facts, without focus or a text view.
AnyElement UiRoot::explorer_content_block(app::TabId tab, uint8_t side, uint64_t row_key, const ContentFacts& f,
                                          const ContentMetrics& layout, Window& window, float top, float scroll_x) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  const toolkit::GlobalTheme& global = toolkit::theme::global(window.app());
  const auto settings_now = settings.snapshot();
  const float s = static_cast<float>(settings_now.font.scale) * effective_zoom();
  const core::model::FileId file{f.file};
  const EditorFocus key{tab, side, file};
  const ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  // Handlers hold a weak handle and upgrade it on each event, since they must not keep the root
  // alive and it may be gone when they run.
  toolkit::WeakEntity<UiRoot> self = weak_self;

  // 1. Once per block.
  const GutterMetrics& gutter = layout.gutter;
  const float gutter_width = gutter.width(uint32_t(std::min<uint64_t>(f.gutter_digits, UINT32_MAX)));
  const bool active = explorer_has_focus();
  const bool edited = editor.text_focus == key;
  // A caret in the hex rows counts as holding the caret too, and turns on the edit outline and the
  // edit highlight mode; only text focus yields a text caret.
  const bool holds_caret = edited || (editor.hex_focus && editor.hex_focus->focus == key);
  const aligned_view::HighlightMode mode = aligned_view::display_mode(holds_caret ? settings_now.editor.highlight_edit
                                                                                  : settings_now.editor.highlight_view);
  std::optional<core::search_query::CompiledQuery> occurrences;
  // The selected text is marked in each inline file of the tab, not only in the file being edited.
  // An empty selection or a query that does not compile marks nothing.
  if (editor.text_focus && editor.text_focus->tab == tab)
    if (std::optional<std::string> needle = selection_needle(); needle && !needle->empty())
      if (auto compiled = core::search_query::SearchQuery{*needle, true, false, core::search_query::QueryMode::Text}
                              .compile())
        occurrences = std::move(*compiled);
  const auto tab_it = explorer_tabs.find(tab);
  const bool find_field = tab_it != explorer_tabs.end() && tab_it->second.find_field_focused;
  std::optional<PaneCaret> caret;
  // While the find field has the focus, the caret is passed on as not visible.
  if (edited) caret = PaneCaret::of(editor, caret_visible && !find_field, input_caret_bounds);
  const view::solo_view::SoloView* text_view = p ? p->panel->content_view(file) : nullptr;
  const std::optional<view::explorer::ContentFocus> focus =
      p && p->panel->content_focus && p->panel->content_focus->file == file ? p->panel->content_focus : std::nullopt;
  const explorer_view::CursorRows cursor_rows(text_view, focus, file);
  const float panel_left = p && p->body_bounds ? p->body_bounds->origin.x : 0.0f;
  const core::vanguard::FileAnalysis* reading = f.reading ? &*f.reading : nullptr;
  const std::optional<core::line_format::LineFormat> line_format =
      explorer_view::inline_line_format(reading, f.highlights.get());
  const bool spans = explorer_view::inline_syntax_spans(reading, f.highlights.get());
  // Hits are drawn only while the find bar is open with a compiled query; otherwise the pointer is
  // null and the rows keep their default hit state.
  const view::search::FileSearchState* search =
      tab_it != explorer_tabs.end() && tab_it->second.find_bar_open && tab_it->second.search.compiled()
          ? &tab_it->second.search
          : nullptr;
  const float h = layout.row_height;

  Div block = toolkit::div();
  // The stride keeps the two sides' ids apart when both panels have a row with the same key.
  block.id({"explorer-content", uint64_t(side) * explorer_view::kSideStride + row_key})
      .absolute()
      .top(px(top))
      .left(px(0))
      .right(px(0))
      .h(px(f.height))
      .overflow_hidden()
      .font_family(layout.measure->face())
      .bg(aligned_view::editor_background(global));

  // 2. The body.
  if (const auto* text = std::get_if<explorer_view::TextRows>(&f.rows); text && layout.measure->shaper()) {
    const bool tail = text_view && text_view->tail;
    const uint32_t line_count = explorer_view::inline_line_count(f.content);
    for (const view::solo_view::SoloRow& solo : text->rows) {
      const uint32_t r = solo.row;
      // Dereferencing the shaper is fine here because this branch is entered only when there is
      // one.
      ContentRowInput row(solo.slot, f.content, gutter, *layout.measure->shaper());
      row.side = side;
      std::optional<InlineLineTarget> target;
      if (const view::pair_view::RowSlot::Line* l = solo.slot.line()) {
        row.text = view::pair_view::slot_text(f.content, l->line, l->start, l->end);
        // Must come before the row is moved into content_pane_row, as it copies the row's text.
        target = InlineLineTarget{key, l->line, l->start, r, row.text};
        if (search) {
          row.hit_state = 0;
          const view::search::ListedFile owner{side, file};
          for (const view::search::SliceRange& hit : search->slot_hits(owner, side, l->line, {l->start, l->end}))
            row.hits.push_back({hit.start, hit.end});
          const auto& current = search->current();
          // The current hit is matched by owner as well as by line, or the same line number in
          // another file would light up too.
          if (current && current->owner == owner)
            if (const auto* m = std::get_if<core::search_query::LineMatch>(&current->hit); m && m->line == l->line) {
              // The match is cut to this slice and made relative to it. A match over columns 70 to
              // 90 of a line wrapped at 80 gives 70 to 80 on the first row and 0 to 10 on the
              // next; a slice it does not touch has a >= b and is skipped.
              const uint32_t a = std::max(m->start, l->start), b = std::min(m->end, l->end);
              if (a < b) {
                row.hit_state = 1;
                row.current_hit = {a - l->start, b - l->start};
              }
            }
        }
      } else if (solo.slot.is_end() && tail) {
        // With a tail the end row takes presses too. It has no text and stands for column 0 of the
        // line after the last one.
        target = InlineLineTarget{key, line_count, 0, r, {}};
      }
      if (cursor_rows.contains(r)) {
        // Only the outer edges are marked, so a wrapped focused line gets one outline around all
        // its rows.
        row.block_outline = cursor_rows.top_edge(r) ? 1 : 0;
        row.block_outline_last = cursor_rows.bottom_edge(r, f.total_rows);
      }
      if (holds_caret) {
        // The edit outline goes around the whole file, not the rows in view: scrolled to the
        // middle, neither its top nor its bottom edge is set.
        row.edit_outline = r == 0 ? 1 : 0;
        row.edit_outline_last = r + 1 >= f.total_rows;
      }
      row.caret = caret;
      if (spans) row.highlights = f.highlights.get();
      if (line_format) row.line_format = uint8_t(line_format->value());
      // Points into a local of this function, so it must not be kept beyond the call that builds
      // the row.
      row.match_query = occurrences ? &*occurrences : nullptr;
      row.scroll_x = scroll_x;
      row.gutter_width = gutter_width;
      row.row_height = h;
      row.show_whitespace = settings_now.editor.show_whitespace;
      row.content_selected = focus && focus->contains(r);
      row.active = active;
      row.eof_elsewhere = tail;
      row.highlight_mode = mode;
      row.dim_scope = settings_now.editor.dim_scope;

      Div line_row = toolkit::div();
      // The id uses the display row, since the slices of a wrapped line share a line number. For
      // the top, the rows are subtracted as integers before scaling, so far down a long file no
      // precision is lost: row 1000003 with first row 1000000 and height 20 sits at 60. The min
      // keeps the unsigned difference from wrapping.
      line_row.id({"explorer-content-row", r})
          .absolute()
          .top(px(float(double(r - std::min(r, f.first_row)) * double(h))))
          .left(px(0))
          .right(px(0))
          .h(px(h))
          .flex_row()
          .child(content_pane::content_pane_row(std::move(row), window, s));
      // Rows without a target get no handlers of their own, and their presses go to the block.
      if (target) {
        auto measure = layout.measure;
        // The geometry is captured as it was for this frame, so a press is measured against what
        // was drawn; the next frame's rows bring their own.
        line_row.on_mouse_down(toolkit::MouseButton::Left, [self, t = *target, measure, panel_left, gutter_width,
                                                            scroll_x](const toolkit::MouseDownEvent& e, Window& w) {
          w.stop_propagation();
          auto r = self.upgrade();
          if (!r) return;
          // Typing focus is taken from any other field before the press sets the editor's.
          r->get().blur_typing_target(w);
          const uint32_t column = inline_column_at(*measure, t, e.position.x, panel_left, gutter_width, scroll_x);
          r->get().leaf_row_pressed(t.key, t.line, column, t.display_row, std::max(e.click_count, 1), e.modifiers);
        });
        line_row.on_mouse_move(
            [self, t = *target, measure, panel_left, gutter_width, scroll_x](const toolkit::MouseMoveEvent& e, Window&) {
              if (e.pressed_button != toolkit::MouseButton::Left) return;
              auto r = self.upgrade();
              // A drag is followed only over rows of the file it began in: over another inline
              // file the key differs and the selection stays as it is.
              if (!r || r->get().editor.text_focus != t.key || !r->get().editor.dragging) return;
              r->get().leaf_drag_to(t.key, t.line,
                                    inline_column_at(*measure, t, e.position.x, panel_left, gutter_width, scroll_x));
            });
        line_row.on_mouse_up(toolkit::MouseButton::Left, [self, k = key](const toolkit::MouseUpEvent&, Window&) {
          auto r = self.upgrade();
          if (r && r->get().editor.text_focus == k) r->get().editor.dragging = false;
        });
        line_row.on_mouse_down(toolkit::MouseButton::Right, [self, t = *target, measure, panel_left, gutter_width,
                                                             scroll_x](const toolkit::MouseDownEvent& e, Window& w) {
          w.stop_propagation();
          auto r = self.upgrade();
          if (!r) return;
          UiRoot& root = r->get();
          // In the file being edited, a right click opens the editor's menu at the text column;
          // elsewhere it is passed on with the display row alone.
          if (root.editor.text_focus == t.key) {
            const uint32_t column = inline_column_at(*measure, t, e.position.x, panel_left, gutter_width, scroll_x);
            root.editor_open_menu(t.key, t.line, column, e.position.x, e.position.y);
          } else {
            root.explorer_content_right_clicked(t.key, t.display_row, e.position);
          }
        });
      }
      block.child(std::move(line_row));
    }
  } else if (std::holds_alternative<explorer_view::HexRows>(f.rows)) {
    block.children(explorer_hex_rows(tab, side, f, layout, gutter_width, scroll_x, panel_left, window));
  } else if (AnyElement image = explorer_image_block(tab, side, f, layout, window)) {
    // Text rows without a shaper come this way as well. A null element adds no child, and the
    // block stays a plain background of its full height.
    block.child(std::move(image));
  }

  // 6. The block keeps its presses from the file row below it.
  block.on_mouse_down(toolkit::MouseButton::Left,
                      [](const toolkit::MouseDownEvent&, Window& w) { w.stop_propagation(); });
  block.on_mouse_move([self](const toolkit::MouseMoveEvent& e, Window&) {
    if (e.pressed_button != toolkit::MouseButton::Left) return;
    if (auto r = self.upgrade()) r->get().image_pan_to(e.position);
  });
  // The release resets the pan, so the next drag does not go on from the last one's start.
  block.on_mouse_up(toolkit::MouseButton::Left, [self](const toolkit::MouseUpEvent&, Window&) {
    if (auto r = self.upgrade()) r->get().image_pan = {};
  });
  return toolkit::into_any(std::move(block));
}

// The panel model is switched first, and its answer picks the command for the coordinator. Nothing
// happens when the side has no panel.
void UiRoot::explorer_toggle_content(app::TabId tab, uint8_t side, uint32_t file) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  const core::model::FileId id{file};
  // The id is used as an index into file_paths on the next line, so it is checked first.
  QUIBRA_INVARIANT(file < p->panel->file_paths.size(), "an inline file is in its panel's file table");
  const std::filesystem::path path = p->panel->file_paths[file];
  const bool opened = p->panel->toggle_content(id);
  const auto& coordinator = explorer_tabs.at(tab).coordinator;
  using core::coordinator::explorer::ExplorerCmd;
  // A stopped coordinator leaves the file open and empty.
  if (opened) {
    if (coordinator) (void)coordinator->send(ExplorerCmd::OpenFile{side, id, path});
  } else {
    if (coordinator) (void)coordinator->send(ExplorerCmd::CloseFile{side, id});
    const EditorFocus key{tab, side, id};
    // Editor state naming the closed file would outlive its rows, so focus, selections, drag and
    // menu are dropped together. A caret in another file is left alone.
    if (editor.text_focus == key || (editor.hex_focus && editor.hex_focus->focus == key)) {
      editor.text_focus.reset();
      editor.hex_focus.reset();
      editor.selections = {};
      editor.dragging = false;
      editor.menu_open = false;
    }
  }
  // Needed in both cases, since opening and closing change the rows even when no coordinator is
  // there to answer.
  refresh();
}

}  // namespace quibra::ui
