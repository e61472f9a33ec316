// The frame's view-option and editing requests: matching content, the live
// editor's editing commands, the highlight mode, the Text popover and its
// zoom slider, Treat As, matching items, folds, the image mode, soft wrap,
// the columns, the reset of a tab's view to its profile, and the layout.
// Each request is taken once and acts on the tab active in that frame.
#include <cmath>
#include <tuple>
#include <utility>

#include "app/collation.h"
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/frame/request_codes.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/frame/ui_root.h"
#include "view/text_cursor/carets.h"
#include "view/text_cursor/convert.h"
#include "ui/frame/view_transitions.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {

namespace {

namespace carets = view::text_cursor::carets;
namespace command = view::text_cursor::command;
using core::content::ContentSnapshot;
using core::model::FileAlignId;

// Conversions of a larger text are refused: the edit would copy it whole.
constexpr uint64_t kConvertLimitBytes = 32ull << 20;

// The line edits of editing commands 0 to 5, in their order.
command::EditCommand line_edit(uint8_t code) {
  switch (code) {
    case 0:
      return command::cmd::DeleteLine{};
    case 1:
      return command::cmd::CopyLineUp{};
    case 2:
      return command::cmd::CopyLineDown{};
    case 3:
      return command::cmd::MoveLineUp{};
    case 4:
      return command::cmd::MoveLineDown{};
    // Stands for code 5; the caller sends codes above 5 elsewhere.
    default:
      return command::cmd::JoinLines{};
  }
}

// The lines a conversion's edits touch; one edit per line at most.
size_t converted_lines(const ContentSnapshot& content, const command::EditOutcome& out) {
  size_t lines = 0;
  // Empty at first, so an edit on row 0 is counted too. Only a change of row adds to the count,
  // which relies on edits of one row lying next to each other: rows 0, 0, 3 give 2.
  std::optional<uint32_t> last;
  for (const command::TextEdit& e : out.edits) {
    const uint32_t row = content.line_at_offset(e.range.start);
    if (row != last) ++lines;
    last = row;
  }
  return lines;
}

}  // namespace

// Each request is swapped for its empty value before its handler runs, so a handler that returns
// early still uses it up and the next frame does not repeat it. The order matters: the wrap and
// columns states near the end are read after the steps that can change them.
void UiRoot::apply_view_option_requests() {
  using request_codes::kNone;
  const app::TabId active = state.tabs().active_tab().id;
  // 1.
  if (const uint8_t r = std::exchange(matching_content_request, kNone); r != kNone) set_matching_content(r);
  // 2.
  if (const uint8_t c = std::exchange(editing_command, kNone); c != kNone) apply_editing_command(c);
  // 3.
  editor_on_active_tab = editor.text_focus && editor.text_focus->tab == active;
  // 4.
  if (const uint8_t r = std::exchange(highlight_request, kNone); r != kNone) apply_highlight_request(r);
  // 5.
  const bool text_menu = std::exchange(text_menu_requested, false);
  if (std::exchange(text_menu_dismissed, false) || text_menu) toggle_text_menu();
  // 6.
  sync_zoom_slider();
  // 7.
  if (std::exchange(treat_as_menu_requested, false) && window_)
    open_treat_as_menu(*window_, toolkit::Point{16, window_->viewport_size().height - 40});
  // 8.
  if (const uint8_t r = std::exchange(matching_items_request, kNone); r != kNone) apply_matching_items_request(r);
  // 9.
  if (const uint8_t r = std::exchange(fold_request, kNone); r != kNone) apply_fold_request(r);
  // 10.
  if (const uint8_t r = std::exchange(image_diff_request, kNone); r != kNone) apply_image_diff_request(r);
  // 11.
  if (std::exchange(soft_wrap_requested, false)) apply_soft_wrap_toggle();
  // 12.
  if (const uint8_t r = std::exchange(columns_request, kNone); r != kNone) apply_columns_request(active, r);
  // 13.
  if (std::exchange(view_reset_requested, false)) apply_view_reset();
  // 14.
  const bool has_view = compare_tabs.contains(active) || explorer_tabs.contains(active);
  // 0 and 1 are the wrap value itself and 2 stands for a tab with neither a compare nor an
  // explorer view. Read after the toggle and the reset, so it shows what this frame made of them.
  active_wrap_state = has_view ? uint8_t(view_soft_wrap(active)) : uint8_t(2);
  active_columns_state = has_view ? std::optional<ViewColumns>(view_columns(active)) : std::nullopt;
  if (const uint8_t l = std::exchange(layout_request, request_codes::kNoLayout); l != request_codes::kNoLayout)
    apply_layout_request(l);
}

// A compare tab answers with its own mode and line count. Without one, the mode comes from the
// default profile and the count from the editor settings, so a request still has a value to step
// from.
view_transitions::MatchingContent UiRoot::current_matching_content() const {
  if (const Stage* s = active_compare_stage()) {
    const auto [mode, lines] = session_toolbar::matching_content(*s);
    return {mode, lines};
  }
  const app::settings::Settings now = settings.snapshot();
  return {now.default_profile().matching_content, now.editor.matching_preview_lines};
}

void UiRoot::set_matching_content(uint8_t request) {
  // Code 4 opens or closes the popover and leaves the values alone; next_matching_content would
  // answer it with nullopt.
  if (request == 4) {
    toggle_matching_menu(false);
    return;
  }
  const view_transitions::MatchingContent now = current_matching_content();
  const std::optional<view_transitions::MatchingContent> next = view_transitions::next_matching_content(now, request);
  if (!next) return;
  // The count is stored before the tab is looked up, so it is kept even when the active tab is no
  // compare tab; the mode then goes nowhere. Stepping up from Collapse with 20 lines gives 3, and
  // that 3 is stored for later tabs as well.
  if (next->lines != now.lines)
    settings.update([&](app::settings::Settings& s) { s.editor.matching_preview_lines = next->lines; });
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  s.stage.aligned.fold_mode = session_toolbar::elision_mode(next->mode);
  s.stage.aligned.fold_count = next->lines;
  // Marks the value as chosen in this tab and no longer the profile's. apply_view_reset clears the
  // mark again.
  s.view_value_marks[CompareTabState::MatchingDisplay] = CompareTabState::kSetHere;
  sync_matching_menu_slider();
  refresh();
}

// Codes 0 to 5 are line edits, 6 to 9 add carets or select occurrences, 10 to 15 convert, and 16
// to 19 change case or sort. Nothing happens unless the live text editor belongs to the active
// tab.
void UiRoot::apply_editing_command(uint8_t code) {
  if (code > 19 || !editor.text_focus || editor.text_focus->tab != state.tabs().active_tab().id) return;
  const EditorFocus focus = *editor.text_focus;
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) return;
  // Done before any command reads the selections, since every branch below uses their rows against
  // this snapshot.
  editor.selections = editor.selections.clamped(*content);

  // These commands change only the selections: no edit is sent, and the unfolding step further
  // down is not reached.
  if (code >= 6 && code <= 9) {
    std::optional<view::text_cursor::selections::Selections> next;
    if (code <= 7) {
      next = carets::add_carets(*content, editor.selections, code == 7);
    } else if (code == 8) {
      next = carets::add_next_occurrence(*content, editor.selections);
    } else if (std::optional<carets::AllOccurrences> all = carets::select_all_occurrences(*content, editor.selections)) {
      next = std::move(all->selections);
      // Stopping early is no failure: the occurrences found so far are still selected below, and
      // the warning says that the set may be incomplete.
      if (all->stopped_early)
        notify_user(plain_notice(fmt::format("Selected the first {} occurrences in the first {} lines: there may be more",
                                             carets::kMaxOccurrences, carets::kMaxSearchRows),
                                 NoticeLevel::Warning));
    }
    // No result leaves the selections as they were, without a redraw.
    if (!next) return;
    editor.selections = std::move(*next);
    reveal_caret(focus, editor.cursor());
    reset_caret_blink();
    refresh();
    return;
  }

  if (code >= 10 && code <= 15) {
    // Measured before anything is computed, so a huge file is never copied.
    if (content->len_bytes() > kConvertLimitBytes) {
      notify_user(plain_notice(
          fmt::format("This file is too large to convert as an edit (over {} MiB)", kConvertLimitBytes >> 20),
          NoticeLevel::Warning));
      return;
    }
    // Codes 10 to 15 become the enum values 0 to 5, so the order of ConvertKind is tied to the
    // request codes: code 12 is value 2.
    const auto kind = view::text_cursor::convert::ConvertKind(code - 10);
    const uint32_t tab_size = settings.snapshot().editor.tab_size();
    // This result serves only to count the lines. The edit goes out as a Convert command that is
    // worked out again, so both must get the same kind and tab size or the logged count would not
    // match the edit.
    const command::EditOutcome out = view::text_cursor::convert::convert(*content, editor.selections, kind, tab_size);
    const size_t lines = converted_lines(*content, out);
    // With nothing to convert no edit is sent, but the outcome is still logged, as "Nothing to
    // convert".
    if (lines > 0) editor_edit(focus, *content, command::cmd::Convert{kind, tab_size});
    log_quietly(NoticeLevel::Done, view_transitions::conversion_outcome(lines));
    reset_caret_blink();
    refresh();
    return;
  }

  // Line edits and rewrites act on what the user sees: a caret inside a
  // fold first unfolds it.
  if (reveal_folds_at_carets(focus)) {
    refresh();
    return;
  }
  if (code <= 5)
    editor_edit(focus, *content, line_edit(code));
  else
    editor_rewrite(focus, *content, uint8_t(code - 16));
  reset_caret_blink();
  refresh();
}

// Kinds 0 to 3 are editing commands 16 to 19. Kinds 0 and 1 change case, 1 with the flag set; 2
// and 3 sort lines, 3 with the flag set. Command 18 is thus kind 2, a sort with the flag off.
bool UiRoot::editor_rewrite(const EditorFocus& focus, const ContentSnapshot& content, uint8_t kind) {
  if (kind <= 1) return editor_edit(focus, content, command::cmd::ChangeCase{kind == 1});
  return editor_edit(focus, content, command::cmd::SortLines{kind == 3, app::Collation::system()});
}

void UiRoot::apply_highlight_request(uint8_t request) {
  const app::TabId active = state.tabs().active_tab().id;
  // A focused text editor or hex editor in the active tab counts as editing. The answer picks both
  // the setting that is read and the one that is written, so the two must use the same test.
  const bool editing = (editor.text_focus && editor.text_focus->tab == active) ||
                       (editor.hex_focus && editor.hex_focus->focus.tab == active);
  const app::settings::EditorSettings now = settings.snapshot().editor;
  const std::optional<app::settings::HighlightMode> next =
      view_transitions::next_highlight(editing ? now.highlight_edit : now.highlight_view, request);
  if (!next) return;
  settings.update([&](app::settings::Settings& s) { (editing ? s.editor.highlight_edit : s.editor.highlight_view) = *next; });
  refresh();
}

void UiRoot::apply_matching_items_request(uint8_t request) {
  if (request == 5) {
    toggle_matching_menu(true);
    return;
  }
  // The present value comes from the active tab where it has one, otherwise from the default
  // profile and the settings. Only whether there is any context matters to the next step, so the
  // count is reduced to a bool.
  view_transitions::MatchingItems now;
  if (const auto held = active_matching_items()) {
    now = {held->first, held->second != 0};
  } else {
    const app::settings::Settings s = settings.snapshot();
    now = {s.default_profile().matching_items, s.editor.matching_items_context != 0};
  }
  const std::optional<app::settings::MatchingItemsDisplaySetting> next = view_transitions::next_matching_items(now, request);
  if (!next) return;
  if (auto it = compare_tabs.find(state.tabs().active_tab().id); it != compare_tabs.end()) {
    // The context is passed as 0 whatever was held before, so a mode chosen by request does not
    // carry the old count along.
    it->second.stage.aligned.set_matching_items(uint8_t(*next), 0);
    it->second.view_value_marks[CompareTabState::MatchingItems] = CompareTabState::kSetHere;
  }
  sync_matching_menu_slider();
  refresh();
}

void UiRoot::apply_fold_request(uint8_t request) {
  // 0 folds and 1 unfolds the scope at the caret or focus; 2 folds and 3 unfolds all scopes of the
  // open pairs. The comparisons below rely on nothing above 3 getting through.
  if (request > 3) return;
  const app::TabId tab = state.tabs().active_tab().id;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  auto it = compare_tabs.find(tab);
  if (!ready || it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  if (request >= 2) {
    // Each open pair with its own context; a pair without one is skipped.
    const std::vector<FileAlignId> open = stage.expanded();
    // Walks a copy of the expanded list, so the loop does not depend on the stage's own list while
    // the stage is being changed.
    for (const FileAlignId pair : open) {
      const auto in = aligned_pair_inputs(tab, pair, *ready);
      if (!in) continue;
      if (request == 2 ? stage.fold_all_scopes(pair, *in) : stage.unfold_all_scopes(pair, *in)) refresh();
    }
    return;
  }
  // The editor's main caret when it edits this tab, else the content focus.
  std::optional<std::tuple<FileAlignId, uint8_t, uint32_t>> target;
  // An editor on this tab decides alone: if its pair is not found, the target stays empty and the
  // content focus is not tried instead.
  if (editor.text_focus && editor.text_focus->tab == tab) {
    if (const auto at = focus_pair(tab, *ready)) target.emplace(at->first, at->second, editor.cursor().row);
  } else if (const std::optional<view::selection::RowItem> line = stage.content_selection.focus; line && line->side.value <= 1) {
    // The side indexes positions, which is why the condition lets only sides 0 and 1 through.
    target.emplace(line->pair, uint8_t(line->side.value), line->positions[line->side.value]);
  }
  if (!target) return;
  const auto [pair, side, row] = *target;
  const auto in = aligned_pair_inputs(tab, pair, *ready);
  if (!in) return;
  if (request == 0 ? stage.fold_scope(pair, side, row, *in) : stage.unfold_scope(pair, side, row, *in)) refresh();
}

void UiRoot::apply_image_diff_request(uint8_t request) {
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  const std::optional<app::settings::ImageDiffSetting> next =
      view_transitions::next_image_mode(session_toolbar::image_diff(s.stage), request);
  if (!next) return;
  s.stage.aligned.image_diff = uint8_t(*next);
  s.view_value_marks[CompareTabState::ImageMode] = CompareTabState::kSetHere;
  // Also stored in the settings, so the last choice outlives this tab's reset. Without a compare
  // tab the method has returned already and the setting stays as it was.
  settings.update([&](app::settings::Settings& st) { st.editor.image_diff = *next; });
  refresh();
}

void UiRoot::apply_soft_wrap_toggle() {
  const app::TabId tab = state.tabs().active_tab().id;
  // Turned round once and then written to both the tab and the settings, so they agree even if
  // they differed before. With no view in the tab only the setting changes.
  const bool wrap = !view_soft_wrap(tab);
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    it->second.stage.soft_wrap = wrap;
    it->second.view_value_marks[CompareTabState::SoftWrap] = CompareTabState::kSetHere;
  } else if (auto e = explorer_tabs.find(tab); e != explorer_tabs.end()) {
    e->second.soft_wrap = wrap;
  }
  settings.update([&](app::settings::Settings& s) { s.editor.soft_wrap = wrap; });
  refresh();
}

void UiRoot::apply_view_reset() {
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  // The model is needed because it holds the id of the profile to go back to.
  if (it == compare_tabs.end() || !it->second.model) return;
  CompareTabState& s = it->second;
  // Built afresh at each reset, so it reflects the settings as they are now, including a soft wrap
  // or image mode that an earlier request stored there.
  const Stage seeded = seeded_stage(profile_of(s.model->profile_id()));
  session_toolbar::take_view_values(s.stage, seeded);
  // The column flags live beside the stage, so they are reset separately.
  const ViewColumns columns = seeded_columns();
  s.show_size_column = columns.size;
  s.show_modified_column = columns.modified;
  s.view_value_marks.fill(CompareTabState::kFromProfile);
  refresh();
}

void UiRoot::apply_layout_request(uint8_t layout) {
  // The caller has already filtered out the empty value; this drops any other code that names no
  // layout.
  if (layout > 1) return;
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  if (it == compare_tabs.end()) return;
  it->second.stage.aligned.list_layout = layout == uint8_t(request_codes::LayoutChoice::List);
  it->second.view_value_marks[CompareTabState::Layout] = CompareTabState::kSetHere;
  refresh();
}

}  // namespace quibra::ui
