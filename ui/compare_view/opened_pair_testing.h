#pragma once
// When a test may take an opened pair as laid out.
#include "ui/compare_view/aligned_view.h"
#include "ui/frame/ui_root.h"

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
