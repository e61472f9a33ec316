// The editor's menu over an inline file, and the pinned copies of the scope
// lines of inline files under the sticky folder rows.
#include <algorithm>

#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/explorer/content_block.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row.h"
#include "ui/explorer/row_window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"

namespace quibra::ui {

using toolkit::px;

namespace explorer_view {

// Rows come out in table order, filtered by two tests: the view form keeps only Copy and Select
// All, and Discard Changes appears only for an unsaved file. For an edit form over a saved file
// with no selection this gives seven rows, with Cut and Copy present but disabled.
std::vector<aligned_view::MenuRowSpec> leaf_menu_rows(bool edit_form, bool has_selection, bool unsaved) {
  struct Line {
    const char* label;
    const char* id;
    int8_t action;
    bool in_view_form;
  };
  static constexpr Line kLines[] = {
      {"Cut", "cut", 0, false},       {"Copy", "copy", 1, true},  {"Paste", "paste", 2, false},
      {"Select All", "select-all", 3, true}, {"Undo", "undo", 4, false}, {"Redo", "redo", 5, false},
      {"Save", "save", 6, false},     {"Discard Changes\u2026", "discard", 7, false},
  };
  std::vector<aligned_view::MenuRowSpec> rows;
  for (const Line& l : kLines) {
    if (!edit_form && !l.in_view_form) continue;
    if (l.action == 7 && !unsaved) continue;
    aligned_view::MenuRowSpec r;
    r.label = l.label;
    r.id = l.id;
    r.action = l.action;
    // Actions 0 and 1, Cut and Copy, need a selection; the others stay enabled without one. The
    // test relies on those two having the lowest numbers in the table.
    r.enabled = l.action > 1 || has_selection;
    r.destructive = l.action == 7;
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace explorer_view

// Yields an overlay only for the tab and side that own the focused file, so a caller asking for
// the other side gets nothing and the menu is not drawn twice.
std::optional<toolkit::AnyElement> UiRoot::leaf_menu_overlay(app::TabId tab, uint8_t side, toolkit::Window& window) {
  if (!editor.menu_open) return std::nullopt;
  // The edit form over the edited file; the view form over a read-only
  // selection, which in an inline file is the hex caret's.
  const bool edit = editor.text_focus.has_value();
  // A text focus wins over a hex focus when both are set, which matches the choice of form above.
  const std::optional<EditorFocus> target =
      edit ? editor.text_focus : editor.hex_focus ? std::optional(editor.hex_focus->focus) : std::nullopt;
  if (!target || target->tab != tab || target->side != side) return std::nullopt;
  // The hex caret always covers at least its own byte.
  const bool selected =
      !edit || (!editor.selections.items.empty() && !editor.selections.primary_selection().empty());
  const auto rows = explorer_view::leaf_menu_rows(edit, selected, file_is_unsaved(*target));
  // The click handler holds a weak handle, so an open menu does not keep the root alive, and a
  // click after the root is gone does nothing.
  auto weak = weak_self;
  return aligned_view::menu_overlay(rows, editor.menu_position, effective_zoom(),
                                    toolkit::theme::global(window.app()).active,
                                    [weak](const aligned_view::MenuRowSpec& r) {
                                      if (auto self = weak.upgrade()) self->get().editor_menu_action(r.action);
                                    });
}

// Builds one absolutely placed row per scope line, stacked below the sticky folder rows. Panel,
// contents and highlights are read through one coordinator snapshot, so the text and its colours
// belong to the same state.
std::vector<toolkit::AnyElement> UiRoot::explorer_sticky_scope_row(app::TabId tab, uint8_t side,
                                                                   const explorer_view::PanelWindow& win,
                                                                   const ContentMetrics& layout, float scroll_x,
                                                                   toolkit::Window& window) {
  std::vector<toolkit::AnyElement> out;
  const ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p || win.scopes.empty()) return out;
  const auto& coordinator = explorer_tabs.at(tab).coordinator;
  if (!coordinator) return out;
  const auto snapshot = coordinator->snapshot();
  const core::coordinator::explorer::PanelContents& tables = snapshot->panels[side];
  const float h = win.content_row_height;
  // Scope lines start where the folder rows end: two folders of height 24 put the first scope slot
  // at 48.
  const float folders = float(double(win.row_height) * double(win.sticky.size()));
  const toolkit::Rgba background = aligned_view::editor_background(toolkit::theme::global(window.app()));
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // Walks from the last scope to the first, so that an earlier scope comes later in the output and
  // is painted over the one after it when their rows overlap during a shift.
  for (size_t i = win.scopes.size(); i-- > 0;) {
    const view::sticky::PanelScopeLine& scope = win.scopes[i];
    const view::solo_view::SoloView* v = p->panel->content_view(scope.file);
    const auto c = tables.contents.find(scope.file);
    // A scope whose file has no view or no contents in this snapshot is left out. The others keep
    // their places, because a slot is computed from i and not from the number of rows built.
    if (!v || c == tables.contents.end()) continue;
    // The scope holds a buffer line, while the view works in display rows, so the line is
    // converted first and only the single row from r up to r + 1 is fetched.
    const uint32_t r = v->buffer_to_display(scope.start_line, 0, view::layer::Bias::Left).row;
    explorer_view::ContentFacts facts{.content = c->second,
                                      .rows = explorer_view::TextRows{v->rows(c->second, r, r + 1)}};
    if (const auto* a = p->panel->analysis(scope.file)) facts.reading = *a;
    // Highlights are looked up by file and revision, so those of another revision are not put on
    // this text; the line is then drawn without them.
    if (const auto hl = tables.highlights.find({scope.file, c->second.revision}); hl != tables.highlights.end())
      facts.highlights = hl->second;
    // The digits come from the line count of the whole file, not from this one row, so the pinned
    // gutter is sized for the file's highest line number.
    facts.gutter_digits = explorer_view::decimal_digits(explorer_view::inline_line_count(c->second));
    facts.file = scope.file.index();
    facts.total_rows = v->row_count();
    facts.first_row = r;
    facts.height = h;
    // The key continues after the folder count, so two folders and i = 1 give 90003. The side's
    // stride is added in the element id to keep the two panels apart.
    const uint64_t key = 90000 + win.sticky.size() + i;
    // This is the resting position of the slot. The drawn top adds the offset in row heights: with
    // folders at 48, h = 20, i = 1 and an offset of -0.5, the slot is at 68 and the row is drawn
    // at 58.
    const float slot_top = folders + float(i) * h;
    toolkit::Div row = toolkit::div();
    row.id({"explorer-sticky-scope", uint64_t(side) * explorer_view::kSideStride + key})
        .absolute()
        .top(px(float(double(slot_top) + scope.offset * double(h))))
        .left(px(0))
        .right(px(0))
        .h(px(h))
        .overflow_hidden()
        .bg(background)
        .child(explorer_content_block(tab, side, key, facts, layout, window, 0, scroll_x))
        .child(toolkit::div()
                   .absolute()
                   .inset(px(0))
                   .cursor_pointer()
                   .on_mouse_down(toolkit::MouseButton::Left,
                                  [self, tab, side, file = scope.file, line = scope.start_line, slot_top](
                                      const toolkit::MouseDownEvent&, toolkit::Window& w) {
                                    // Stops the press here so that the elements under the pinned
                                    // line do not handle it as well. The handler then passes on
                                    // slot_top, without the offset, so the reveal does not depend
                                    // on how far the row was shifted at the click.
                                    w.stop_propagation();
                                    if (auto root = self.upgrade())
                                      root->get().explorer_reveal_scope(tab, side, file, line, slot_top);
                                  }));
    out.push_back(toolkit::into_any(std::move(row)));
  }
  return out;
}

}  // namespace quibra::ui
