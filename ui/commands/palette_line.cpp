// The palette's go-to-line: the row for the file with the caret or the
// focus, and the seek that waits for a collapsed pair's text.
#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/commands/palette_files.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

using core::model::FileAlignId;
using core::model::SideId;
namespace target = palette_target;

namespace {

// How long a jump may wait for the text of a pair it has just opened. It is compared when the seek
// is tried again, so an expired seek stays stored until that next try.
constexpr std::chrono::seconds kSeekWait{2};

// A section of one row that explains why there is nothing to run. Its target is Nothing, so the
// row carries no action even apart from its disabled flag.
PaletteSection disabled_row(std::string title) {
  PaletteSection s;
  s.rows.push_back(PaletteRow::make(target::Nothing{}, std::move(title)));
  s.rows.back().disabled = true;
  return s;
}

}  // namespace

// Finds the file first and reads the number second, so without a file the row asks for one
// whatever has been typed. The text comes without the mode's prefix. Empty text and text that is
// no valid number get different messages.
PaletteSection UiRoot::line_section(std::string_view text) {
  const app::TabId tab = state.tabs().active_tab().id;
  std::optional<std::pair<FileAlignId, uint8_t>> at;
  std::optional<ReadyCompare> ready;
  // `ready` is filled inside the condition, and `at` is set nowhere but in this block. A filled
  // `at` therefore implies a filled `ready`, which the dereferences further down depend on.
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end() && (ready = ready_compare(tab))) {
    const view::stage::AlignedStage& stage = it->second.stage.aligned;
    // The file being edited wins over the caret in the comparison, and the caret over the focused
    // row. If text is being edited, the other two are not tried even when focus_pair finds
    // nothing.
    if (editor.text_focus && editor.text_focus->tab == tab) {
      at = focus_pair(tab, *ready);
    } else if (const auto& caret = stage.content_selection.focus) {
      at = std::pair{caret->pair, uint8_t(caret->side.value > 0)};
    } else if (const auto& row = stage.row_selection.focus) {
      // A focused row may stand for something other than a file pair, such as a folder. Then `at`
      // stays empty and the row asks for a file.
      if (const auto* pair = std::get_if<FileAlignId>(&row->align.value)) at = std::pair{*pair, uint8_t(row->side.value > 0)};
    }
  }
  if (explorer_tabs.contains(tab)) return explorer_line_section(tab, text);
  std::string name;
  // The focus can outlive the model it was taken from, so its index is checked before it is used.
  // A pair with no file on the focused side is refused too: the left of a right-only pair has no
  // lines to go to.
  if (at && at->first.index() < ready->session->file_aligns.size()) {
    const auto& file = ready->session->file_align(at->first).sides[at->second];
    if (file) name = ready->session->side(SideId{at->second}).file(*file).name;
    else at.reset();
  } else {
    at.reset();
  }
  if (!at) return disabled_row("Select a file to go to a line of it");
  if (text.empty()) return disabled_row("Type a line number");
  const std::optional<uint32_t> line = palette_files::parse_line_number(text);
  if (!line) return disabled_row("A line number is digits, from 1");
  const app::Side side = at->second == 0 ? app::Side::Left : app::Side::Right;
  PaletteRow row = PaletteRow::make(target::CompareLine{side, at->first, *line}, fmt::format("Go to line {}", *line));
  row.icon = "icons/file.svg";
  row.detail = fmt::format("{} \u00b7 {}", visible_text::for_display(name, true), at->second == 0 ? "left" : "right");
  PaletteSection s;
  s.rows.push_back(std::move(row));
  return s;
}

void UiRoot::run_compare_line(const target::CompareLine& line) {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  // The call toggles, so it is made only if the pair is not open yet; on an open pair it would
  // close it.
  if (it == compare_tabs.end() || !it->second.stage.aligned.is_expanded(line.pair)) aligned_toggle_pair(tab, line.pair);
  // One seek is stored at a time, and a new jump replaces one that is still waiting.
  palette_line_seek = PaletteLineSeek{.deadline = now() + kSeekWait,
                                      .tab = tab,
                                      .side = uint8_t(line.side == app::Side::Left ? 0 : 1),
                                      .pair = line.pair,
                                      .line = line.line};
  // If the text is already loaded the jump finishes right here. Otherwise the seek stays stored
  // and is tried again from a frame.
  settle_palette_line_seek(false);
}

// The file being edited, else the one whose rows hold the focus, in the
// active panel.
PaletteSection UiRoot::explorer_line_section(app::TabId tab, std::string_view text) {
  std::optional<EditorFocus> at;
  if (editor.text_focus && editor.text_focus->tab == tab) {
    at = editor.text_focus;
  } else {
    const ExplorerTabState& s = explorer_tabs.at(tab);
    const uint8_t side = uint8_t(s.active_panel > 0);
    // The panel is dereferenced only after the check that it is shown.
    if (explorer_panel_shown(tab, side))
      if (const auto& focus = s.panels[side]->panel->content_focus) at = EditorFocus{tab, side, focus->file};
  }
  std::optional<core::content::ContentSnapshot> content;
  if (at) content = leaf_content(*at);
  // The row is offered once both the content and its view are there. run_explorer_line does not
  // wait as the comparison's seek does, and without content it would do nothing.
  if (!at || !content || !explorer_tabs.at(tab).panels[at->side]->panel->content_view(at->file))
    return disabled_row("Select a file to go to a line of it");
  if (text.empty()) return disabled_row("Type a line number");
  const std::optional<uint32_t> line = palette_files::parse_line_number(text);
  if (!line) return disabled_row("A line number is digits, from 1");
  const app::Side side = at->side == 0 ? app::Side::Left : app::Side::Right;
  PaletteRow row =
      PaletteRow::make(target::ExplorerLine{side, at->file.index(), *line}, fmt::format("Go to line {}", *line));
  row.icon = "icons/file.svg";
  const std::string& name = explorer_tabs.at(tab).panels[at->side]->panel->entry_name(core::model::FileOrFolderId{at->file});
  row.detail = fmt::format("{} \u00b7 {}", visible_text::for_display(name, true), at->side == 0 ? "left" : "right");
  PaletteSection s;
  s.rows.push_back(std::move(row));
  return s;
}

void UiRoot::run_explorer_line(const target::ExplorerLine& line) {
  const app::TabId tab = state.tabs().active_tab().id;
  const uint8_t side = line.side == app::Side::Left ? 0 : 1;
  const core::model::FileId file{uint32_t(line.file)};
  const std::optional<core::content::ContentSnapshot> content = leaf_content(EditorFocus{tab, side, file});
  // With no lines the subtraction below would start from 0 and wrap round to the largest 32-bit
  // value.
  if (!content || content->line_count() == 0) return;
  explorer_reveal_point(tab, side, file, std::min(line.line, content->line_count()) - 1, 0);
}

// Has three outcomes: the seek is dropped because its time, tab, pair or file is gone, it is kept
// for another frame because the text or view is missing, or it is cleared and carried out.
void UiRoot::settle_palette_line_seek(bool from_frame) {
  if (!palette_line_seek) return;
  // A copy, because the stored seek is cleared before its values are used for the last time.
  const PaletteLineSeek seek = *palette_line_seek;
  // Leaving the tab gives up the jump: with another tab active `ready` is empty and the next line
  // drops the seek.
  const std::optional<ReadyCompare> ready =
      state.tabs().active_tab().id == seek.tab ? ready_compare(seek.tab) : std::nullopt;
  if (now() > seek.deadline || !ready) return palette_line_seek.reset();
  const core::model::Session& session = *ready->session;
  // The model can have changed while the seek was waiting, so the pair and its file are looked up
  // again on each try.
  if (seek.pair.index() >= session.file_aligns.size()) return palette_line_seek.reset();
  const std::optional<core::model::FileId> file = session.file_align(seek.pair).sides[seek.side];
  if (!file) return palette_line_seek.reset();
  auto it = compare_tabs.find(seek.tab);
  const std::optional<core::content::ContentSnapshot> content = ready->snapshot->content(SideId{seek.side}, *file);
  // Both are needed: the content gives the number of lines, and the view turns a line into a
  // displayed row.
  if (!content || it == compare_tabs.end() || !it->second.stage.aligned.pair_view(seek.pair)) {
    // The text or its view is not there yet: look again next frame.
    if (from_frame && window_) window_->refresh();
    else refresh();
    return;
  }
  // Cleared before the test for an empty file, so that such a file ends the wait as well.
  palette_line_seek.reset();
  const uint32_t n = content->line_count();
  if (n == 0) return;
  const uint32_t row = std::min(seek.line, n) - 1;
  find_reveal(seek.tab,
              view::search::HitRef<FileAlignId>{seek.pair, seek.side, core::search_query::LineMatch{row, 0, 0}},
              *ready);
  // Looked up again after find_reveal instead of trusting the iterator from before the call.
  it = compare_tabs.find(seek.tab);
  if (it != compare_tabs.end()) {
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    if (const view::pair_view::PairView* v = stage.pair_view(seek.pair); v && v->row_count() > 0) {
      // A file's line and its displayed row can differ, so the line is mapped first. The result is
      // held to the last displayed row, and the row_count() check above keeps that subtraction
      // from wrapping.
      const uint32_t display =
          std::min(v->buffer_to_display(size_t(seek.side), row, 0, base::Bias::Right).row, v->row_count() - 1);
      const view::pair_view::RowPositions p = v->row_positions(display);
      // The selection stores the positions of both sides for the displayed row, with the seek's
      // side as the focused one.
      stage.select_content_row({seek.pair, SideId{seek.side}, {p.left, p.right}});
    }
  }
  refresh();
}

}  // namespace quibra::ui
