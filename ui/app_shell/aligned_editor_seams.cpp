// What the pair rows hand the compare view's editor. Until the editor can
// hit-test text no press finds a text position, and the rows select content
// lines instead; the operations only tell the seam trace.
#include <fmt/format.h>

#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

bool UiRoot::editor_hits_text() const { return false; }

std::optional<UiRoot::TextHit> UiRoot::editor_hit_in_row(app::TabId, core::model::FileAlignId,
                                                         const view::pair_view::PairRow&, toolkit::Point) const {
  return std::nullopt;
}

void UiRoot::editor_place_cursor(app::TabId, core::model::FileAlignId, const TextHit& at, bool extend) {
  trace_seam(fmt::format("editor_place_cursor {} {} {} {}", at.side, at.line, at.column, extend));
}

void UiRoot::editor_select_word(app::TabId, core::model::FileAlignId, const TextHit& at) {
  trace_seam(fmt::format("editor_select_word {} {} {}", at.side, at.line, at.column));
}

void UiRoot::editor_select_line(app::TabId, core::model::FileAlignId, const TextHit& at) {
  trace_seam(fmt::format("editor_select_line {} {}", at.side, at.line));
}

void UiRoot::editor_toggle_caret(app::TabId, core::model::FileAlignId, const TextHit& at) {
  trace_seam(fmt::format("editor_toggle_caret {} {} {}", at.side, at.line, at.column));
}

void UiRoot::editor_open_menu(app::TabId, core::model::FileAlignId, const TextHit& at, toolkit::Point) {
  trace_seam(fmt::format("editor_open_menu {} {}", at.side, at.line));
}

}  // namespace quibra::ui
