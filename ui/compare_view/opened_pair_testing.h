#pragma once
// When a test may take an opened pair as laid out.
#include "ui/compare_view/aligned_view.h"
#include "ui/frame/ui_root.h"
// Tests reach into every module the root view's operations use.
#include "ui/commands/registry.h"
#include "ui/compare_tabs/compare_tab_marks.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/absolute_map.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/compare_view/aligned_pair_rows.h"
#include "ui/compare_view/aligned_rows.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/row_buckets.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/compare_view/scroll_map.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/editing/editor_state.h"
#include "ui/editing/editor_text_input.h"
#include "ui/editing/find_bar.h"
#include "ui/editing/find_replace.h"
#include "ui/editing/hex_edit_input.h"
#include "ui/editing/multi_search.h"
#include "ui/editing/selection_actions.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/editing/selection_input.h"
#include "ui/frame/frame_upkeep.h"
#include "ui/frame/notice.h"
#include "ui/frame/pending_records.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/session_news.h"
#include "ui/frame/view_transitions.h"
#include "ui/places/path_runs.h"
#include "ui/shell/instance_request.h"
#include "ui/shell/keyboard_owner.h"
#include "ui/shell/root_marks.h"
#include "ui/shell/shell.h"
#include "ui/shell/typography.h"
#include "ui/shell/window_geometry.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui::testing {

// The pair's contents and comparison arrived, and the session's rows hold
// the comparison's regions: the shared comparison cache can be a
// publication ahead of those rows, and a frame drawn in between lays the
// pair out without its lines.
inline bool pair_laid_out(const ReadyCompare& ready, core::model::FileAlignId pair) {
  const auto c = aligned_view::pair_render_context(ready, pair);
  return c && c->rich && ready.session && ready.session->file_align(pair).regions.size() == c->rich->region_rows.size();
}

}  // namespace quibra::ui::testing
