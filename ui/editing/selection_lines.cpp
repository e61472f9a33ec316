// What the content menu and its keys do with selected content lines:
// copying them as text, copying changed lines across as one edit of the
// other side, selecting a changed region, hiding lines and showing them
// again, saving or discarding the menu's file, and edit mode at a line.
// Texts are bytes: every line keeps its own ending.
#include <fmt/format.h>

#include <algorithm>

#include "base/invariant.h"
#include "base/utf8.h"
#include "toolkit/window.h"
#include "ui/editing/selection_input.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/hex_edit_input.h"

namespace quibra::ui {

using app::TabId;
using core::content::ContentSnapshot;
using core::coordinator::handle::SessionCmd;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::SideId;
using view::selection::RowItem;

namespace {

// Both copies build their text on the interface thread.
constexpr uint64_t kCopyLinesLimit = uint64_t(64) << 20;
// The sum checked against this counts the source bytes of the planned lines, before line feeds are
// added at the joints. A total of exactly 32 MiB still passes.
constexpr uint64_t kCopyAcrossLimit = uint64_t(32) << 20;

const char* side_name(uint8_t side) { return side == 0 ? "left" : "right"; }

}  // namespace

// The answer depends on content_menu_request, so it is empty once the menu is closed. A caller
// that needs the file must ask before it resets the request.
std::optional<EditorFocus> UiRoot::content_menu_file(TabId tab) const {
  if (!content_menu_request) return std::nullopt;
  QUIBRA_INVARIANT(content_menu_request->side <= 1, "the content menu is on side 0 or 1");
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return std::nullopt;
  const std::optional<FileId> file = content_menu_file(*ready);
  if (!file) return std::nullopt;
  return EditorFocus{tab, content_menu_request->side, *file};
}

// What the actions need from the menu is copied first, then the menu is closed, then the id is
// matched. An id that matches nothing just closes the menu.
void UiRoot::content_menu_action(const std::string& id) {
  const TabId tab = state.tabs().active_tab().id;
  const std::optional<ContentMenuRequest> request = content_menu_request;
  // The menu's file and pair are read while the menu is still open.
  const std::optional<EditorFocus> file = content_menu_file(tab);
  content_menu_request.reset();
  const auto it = compare_tabs.find(tab);
  // The focus is a copy on purpose: enter_edit_mode_at takes it by reference, clears the content
  // selection and then reads the line's position again.
  const std::optional<RowItem> focus =
      it != compare_tabs.end() ? it->second.stage.aligned.content_selection.focus : std::nullopt;

  if (id == "edit") {
    if (focus) enter_edit_mode_at(tab, *focus);
  } else if (id == "copy-lines") {
    copy_content_lines(tab);
  } else if (id == "copy-to-left" || id == "copy-to-right") {
    // The last argument is the mode: 0 copies the whole changed region at the focus, while 1, used
    // below, copies the selected rows that the view's plan accepts.
    copy_content_across(tab, id == "copy-to-left" ? 0 : 1, 0);
  } else if (id == "copy-lines-to-left" || id == "copy-lines-to-right") {
    copy_content_across(tab, id == "copy-lines-to-left" ? 0 : 1, 1);
  } else if (id == "select-difference") {
    select_content_difference(tab);
  } else if (id == "dismiss") {
    hide_content_lines(tab);
  } else if (id == "show-hidden") {
    if (request) {
      // show_hidden_content_lines takes its pair from the open request, which was reset above, so
      // the request is put back for the call and cleared again afterwards.
      content_menu_request = request;
      show_hidden_content_lines(tab);
      content_menu_request.reset();
    }
  } else if (id == "save") {
    if (file) save_file(tab, file->side, file->file);
  } else if (id == "discard") {
    if (file) ask_discard(std::vector<EditorFocus>{*file});
  }
  if (request) refresh();
}

// Returns true once the text is on the clipboard; a pair shown as hex hands the work and the
// result to hex_copy_rows. Each false return in the text path leaves the clipboard as it was.
bool UiRoot::copy_content_lines(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<RowItem> focus = stage.content_selection.focus;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!focus || !ready || focus->side.value > 1) return false;
  const uint8_t side = uint8_t(focus->side.value);
  if (stage.hex_view(focus->pair)) return hex_copy_rows(tab, focus->pair, side);
  const view::pair_view::PairView* view = stage.pair_view(focus->pair);
  if (!view || focus->pair.index() >= ready->session->file_aligns.size()) return false;
  const std::optional<FileId> file = ready->session->file_align(focus->pair).sides[side];
  if (!file) return false;
  const std::optional<ContentSnapshot> content = ready->snapshot->content(focus->side, *file);
  if (!content) return false;

  std::vector<uint32_t> lines;
  // A row without a line on the focused side gives nothing, whichever side it was selected on. The
  // line count check keeps line_range and line_bytes below within the snapshot.
  for (uint32_t row : selection_input::selected_content_rows(stage.content_selection, *focus, *view))
    if (const std::optional<uint32_t> line = view->row_line(side, row); line && *line < content->line_count())
      lines.push_back(*line);
  // Rows may arrive in any order and more than one may lead to the same line. Sorting first lets
  // unique drop the repeats, so each line is copied once, in file order.
  std::ranges::sort(lines);
  lines.erase(std::ranges::unique(lines).begin(), lines.end());
  if (lines.empty()) return false;

  // The size is added up from the line ranges before any text is built, so a selection that is too
  // large is refused without allocating it.
  uint64_t total = 0;
  for (uint32_t line : lines) {
    const auto [start, end] = content->line_range(line);
    total += end - start;
  }
  if (total > kCopyLinesLimit) {
    notify_user(tab_notice(tab, "The selection is too large to copy (more than 64 MiB).", NoticeLevel::Warning));
    return false;
  }
  std::string text;
  text.reserve(size_t(total));
  for (uint32_t line : lines) {
    const core::CowBytes bytes = content->line_bytes(line);
    // One line that is not UTF-8 refuses the whole copy, so no partial text reaches the clipboard.
    if (!base::is_valid_utf8(bytes.view())) return false;
    text.append(bytes.view());
  }
  app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(text), {}});
  return true;
}

// Turns the copy into replacements of byte ranges in the target and sends them as one edit. Mode 0
// takes the region at the focus, mode 1 the selected rows, and mode 2 the rows when more than one
// is selected, otherwise the region.
void UiRoot::copy_content_across(TabId tab, uint8_t to, uint8_t mode) {
  QUIBRA_INVARIANT(to <= 1, "a copy goes to side 0 or 1");
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<RowItem> focus = stage.content_selection.focus;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!focus || !ready) return;
  const view::pair_view::PairView* view = stage.pair_view(focus->pair);
  if (!view || focus->pair.index() >= ready->session->file_aligns.size()) return;
  const uint8_t from = 1 - to;

  const std::vector<uint32_t> rows = selection_input::selected_content_rows(stage.content_selection, *focus, *view);
  std::vector<view::pair_view::LineCopy> copies;
  if (mode == 1 || (mode == 2 && rows.size() > 1)) {
    copies = view->copy_rows_plan(rows, from);
  } else {
    const uint32_t row = view->row_at({focus->positions[0], focus->positions[1]});
    if (!view->row_is_difference(row)) return;
    const auto spans = view->hunk_line_spans(row);
    view::pair_view::LineCopy copy;
    for (uint32_t line = spans[from].start; line < spans[from].end; ++line) copy.lines.push_back(line);
    copy.target = spans[to];
    copies.push_back(std::move(copy));
  }
  if (copies.empty()) return;

  const core::model::FileAlign& align = ready->session->file_align(focus->pair);
  if (!align.sides[0] || !align.sides[1]) return;
  const FileId target_file = *align.sides[to];
  const std::optional<ContentSnapshot> source = ready->snapshot->content(SideId{from}, *align.sides[from]);
  const std::optional<ContentSnapshot> target = ready->snapshot->content(SideId{to}, target_file);
  if (!source || !target) return;

  const auto warn = [&](std::string message) {
    notify_user(tab_notice(tab, std::move(message), NoticeLevel::Warning));
  };
  if (side_is_read_only(tab, to)) return warn(fmt::format("Cannot copy into the {} side: it is read-only", side_name(to)));
  if (const std::optional<core::content::PromoteError> refusal = target->promotion_refusal())
    return warn(fmt::format("Cannot copy into that side: {}", core::content::message(*refusal)));

  uint64_t total = 0;
  for (const view::pair_view::LineCopy& copy : copies)
    for (uint32_t line : copy.lines) {
      // The plan comes from the view and the lengths from the snapshot, so a line the snapshot
      // does not have ends the copy before anything is sent.
      if (line >= source->line_count()) return;
      const auto [start, end] = source->line_range(line);
      total += end - start;
    }
  if (total > kCopyAcrossLimit) return warn("This is too much text to copy across as an edit (over 32 MiB)");

  const uint64_t target_len = target->len_bytes();
  // An empty target counts as ending in a line feed; otherwise the first text put into it would
  // start with an empty line.
  const bool target_ends_lf = target_len == 0 || target->bytes_in_range(target_len - 1, target_len).view() == "\n";
  std::vector<core::coordinator::cmd::TextEdit> edits;
  edits.reserve(copies.size());
  for (const view::pair_view::LineCopy& copy : copies) {
    std::string text;
    for (uint32_t line : copy.lines) {
      const core::CowBytes bytes = source->line_bytes(line);
      if (!base::is_valid_utf8(bytes.view())) return warn("That content is not UTF-8, so it cannot be copied across");
      text.append(bytes.view());
    }
    const auto [start, end] = selection_input::byte_span_of_lines(*target, copy.target.start, copy.target.end);
    // A removal gets no line feeds. Text that lands before other bytes must end in one: "B" put at
    // byte 2 of "a\nX\nY\n" becomes "B\n". Text added after a target "a" becomes "\nb\nc\n", so
    // that it does not join the last line. Text reaching the target's end keeps a missing ending.
    if (!text.empty()) {
      if (text.back() != '\n' && end < target_len) text.push_back('\n');
      if (start == target_len && !target_ends_lf) text.insert(text.begin(), '\n');
    }
    // The offsets of every edit count in the same unedited target snapshot and are not shifted for
    // the edits before them. The revision sent below names that snapshot.
    edits.push_back({start, end, std::make_shared<const std::string>(std::move(text))});
  }
  outbox->send(it->second.handle, SessionCmd{SessionCmd::Edit{SideId{to}, target_file, target->revision, std::move(edits)}});
  // Copying into the staged index stages it: the index is saved at once.
  if (side_is_index(tab, to)) save_file(tab, to, target_file);
  refresh();
}

void UiRoot::select_content_difference(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<RowItem> focus = stage.content_selection.focus;
  if (!focus) return;
  const view::pair_view::PairView* view = stage.pair_view(focus->pair);
  if (!view) return;
  const uint32_t row = view->row_at({focus->positions[0], focus->positions[1]});
  if (!view->row_is_difference(row)) return;
  const auto [first, end] = view->hunk_rows(row);
  if (end <= first) return;
  // Both ends keep the focus's pair and side, so the region is selected on the side where the user
  // was, even across rows that have a line on the other side alone.
  const auto item = [&](uint32_t r) {
    const view::pair_view::RowPositions p = view->row_positions(r);
    return RowItem{focus->pair, focus->side, {p.left, p.right}};
  };
  const RowItem last = item(end - 1);
  stage.select_content_row(item(first));
  stage.extend_content_selection_to(last);
  refresh();
}

void UiRoot::hide_content_lines(TabId tab) {
  auto it = compare_tabs.find(tab);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (it == compare_tabs.end() || !ready) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::vector<selection_input::HiddenLine> lines = selection_input::lines_to_hide(
      stage.content_selection, [&](FileAlignId pair) { return stage.pair_view(pair); });
  // Runs of directly following lines of one pair and side, each one elision.
  for (size_t i = 0; i < lines.size();) {
    size_t j = i + 1;
    while (j < lines.size() && lines[j].pair == lines[i].pair && lines[j].side == lines[i].side &&
           lines[j].line == lines[j - 1].line + 1)
      ++j;
    const selection_input::HiddenLine& head = lines[i];
    const uint32_t end = lines[j - 1].line + 1;
    // The inputs are fetched for each run, and a run whose pair has none is skipped while the
    // later ones still go ahead.
    if (const std::optional<aligned_view::PairSyncInputs> inputs = aligned_pair_inputs(tab, head.pair, *ready))
      if (stage.dismiss_lines(head.pair, uint8_t(head.side.value), head.line, end, *inputs)) refresh();
    i = j;
  }
}

void UiRoot::show_hidden_content_lines(TabId tab) {
  auto it = compare_tabs.find(tab);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (it == compare_tabs.end() || !ready || !content_menu_request) return;
  const FileAlignId pair = content_menu_request->pair;
  if (const std::optional<aligned_view::PairSyncInputs> inputs = aligned_pair_inputs(tab, pair, *ready))
    if (it->second.stage.aligned.restore_pair_lines(pair, *inputs) > 0) refresh();
}

void UiRoot::enter_edit_mode_at(TabId tab, const RowItem& line) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || line.side.value > 1) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const uint8_t side = uint8_t(line.side.value);
  if (const view::hex_view::HexView* hex = stage.hex_view(line.pair)) {
    const std::optional<hex_edit::HexPairInputs> inputs = hex_pair_inputs(tab, line.pair, side);
    if (!inputs || hex->rows == 0) return;
    // A position past the last row falls back to the last row. The check for zero rows above keeps
    // this subtraction from wrapping.
    const uint32_t start = std::min(line.positions[side], hex->rows - 1);
    const auto first_byte = [&](uint32_t row) -> std::optional<uint64_t> {
      const auto bytes = hex->row_bytes(side, row);
      if (!bytes || bytes->end <= bytes->start) return std::nullopt;
      return bytes->start;
    };
    std::optional<uint64_t> offset;
    // The nearest row with bytes on this side is looked for downwards first, then upwards. From
    // row 5 of 8 the order is 5, 6, 7, then 4 down to 0; the decrement inside the condition stops
    // after row 0 without wrapping.
    for (uint32_t row = start; row < hex->rows && !offset; ++row) offset = first_byte(row);
    for (uint32_t row = start; row-- > 0 && !offset;) offset = first_byte(row);
    if (!offset) return;
    hex_place_caret(inputs->focus, *offset, 0, false);
    return;
  }
  const std::optional<ReadyCompare> ready = editor_ready(tab);
  if (!ready || line.pair.index() >= ready->session->file_aligns.size()) return;
  const std::optional<FileId> file = ready->session->file_align(line.pair).sides[side];
  if (!file) return;
  stage.clear_content_selection();
  editor_place_cursor(EditorFocus{tab, side, *file}, view::text_cursor::Point{line.positions[side], 0}, false);
  refresh();
}

}  // namespace quibra::ui
