// The hex rows of a binary pair in the compare view and the read-only hex
// caret on them: the rows of a region's slice, the byte under a press or a
// dragging pointer, placing and moving the caret, its keys and copying.
#include "ui/editing/hex_edit_input.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_binary.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/frame/ui_root.h"
#include "view/aligned.h"
#include "ui/shell/typography.h"
#include "ui/compare_view/aligned_rows.h"

namespace quibra::ui {

namespace hex_edit {

using view::hex_cursor::ByteRange;

// Rounds the head down to a multiple of 8 for the anchor, then cuts the group at the end of the
// side. With head 10 and length 13 the anchor is 8 and the head min(16, 13) - 1 = 12.
HexCursor group_of(uint64_t head, uint64_t length) {
  const uint64_t a = head / 8 * 8;
  HexCursor c;
  c.anchor = a;
  // The lower bound a + 1 keeps the head from falling before the anchor when the length does not
  // reach past it. For length 0 and head 0 this gives 1 - 1 = 0 rather than an unsigned wrap.
  c.head = std::max(a + 1, std::min(a + 8, length)) - 1;
  return c;
}

HexCursor all_of(uint64_t length) {
  HexCursor c;
  c.anchor = 0;
  c.head = length == 0 ? 0 : length - 1;
  return c;
}

// The cursor's two ends are both inclusive and may stand in either order, so the larger one gets +
// 1 to make the end exclusive: anchor 5 and head 2 give [2, 6). Without an anchor the single byte
// under the head is taken. Both ends are cut to the length, so an empty side gives an empty range.
ByteRange copy_range(const HexCursor& cursor, uint64_t length) {
  const uint64_t a = cursor.anchor.value_or(cursor.head), h = cursor.head;
  const uint64_t start = std::min(std::min(a, h), length);
  return {start, std::min(std::max(a, h) + 1, length)};
}

namespace {
// A file alone is one run of bytes: its rows are the rows of one operation.
std::array<core::rich::EditOp, 1> alone(uint64_t length) { return {core::rich::EditOp::equal(0, 0, length)}; }
}  // namespace

// A pair's rows come from its view, which knows both sides. A file alone has no view, and its rows
// are worked out on the spot from one equal operation over the whole length.
std::optional<view::hex_cursor::ByteRow> HexWalk::byte_row(uint8_t side, uint64_t offset) const {
  if (view) return view->byte_row(side, offset);
  if (offset >= length || bytes_per_row == 0) return std::nullopt;
  // Side 0 is passed whatever the caller's side, since the single equal operation covers the same
  // bytes on both sides.
  return quibra::view::hex_cursor::byte_row(alone(length), bytes_per_row, 0, offset);
}

uint64_t HexWalk::step_rows(uint8_t side, uint64_t offset, int64_t delta) const {
  if (view) return view->step_rows(side, offset, delta);
  // With no row width there are no rows to step over, so the offset stays where it is.
  if (bytes_per_row == 0) return offset;
  return quibra::view::hex_cursor::step_rows(alone(length), bytes_per_row, 0, offset, delta);
}

// Takes the block's leading rows off, multiplies by the row width to get the row's first byte,
// then adds the byte under the column. With length 20, 16 bytes per row and 2 rows above, display
// row 3 starts at byte 16, and a column over byte 9 is held to 16 + min(9, 3) = 19, the last byte.
LeafHit leaf_byte_at(uint64_t length, uint32_t bytes_per_row, uint32_t rows_above, uint32_t display_row,
                     uint64_t column) {
  if (display_row < rows_above || bytes_per_row == 0) return {column, 2};
  // Widened to 64 bits before the multiplication, so a row far down a large file does not
  // overflow. The test above has already ruled out a negative difference.
  const uint64_t r0 = uint64_t{display_row - rows_above} * bytes_per_row;
  if (r0 >= length) return {column, 2};
  const uint64_t r1 = std::min(r0 + bytes_per_row, length);
  const aligned_binary::ColumnHit hit = aligned_binary::byte_at_column(column, bytes_per_row);
  return {r0 + std::min<uint64_t>(hit.byte, r1 - r0 - 1), hit.column};
}

// Splits the keys in two: with control or the platform key held only copy and select all are
// known, and without them Escape and the moves are. An empty result lets the caller pass the key
// on.
std::optional<HexKey> hex_key(const toolkit::Keystroke& k) {
  const bool command = k.modifiers.control || k.modifiers.platform;
  if (command) {
    // Shift or alt together with a command key makes another shortcut, which this mode does not
    // claim.
    if (k.modifiers.shift || k.modifiers.alt) return std::nullopt;
    if (k.key == "c") return HexKey{HexAction::Copy, false};
    if (k.key == "a") return HexKey{HexAction::SelectAll, false};
    return std::nullopt;
  }
  if (k.key == "escape") return HexKey{HexAction::Leave, false};
  static constexpr std::pair<std::string_view, HexAction> kMoves[] = {
      {"left", HexAction::Left},      {"right", HexAction::Right},        {"up", HexAction::Up},
      {"down", HexAction::Down},      {"pageup", HexAction::PageUp},      {"pagedown", HexAction::PageDown},
      {"home", HexAction::Home},      {"end", HexAction::End},
  };
  for (const auto& [name, action] : kMoves)
    if (k.key == name) return HexKey{action, k.modifiers.shift};
  return std::nullopt;
}

// Works out the target offset first and moves the cursor once at the end, so clamping and
// extending are the same for each kind of move. Leave, Copy and SelectAll are not moves and give
// the cursor back untouched.
HexCursor hex_move(HexCursor cursor, HexKey key, uint64_t length, const HexWalk& view, uint8_t side, uint32_t page) {
  const uint64_t last = length == 0 ? 0 : length - 1;
  // The stored head may lie past the end if the side is now shorter than when the caret was
  // placed, so the walk starts from the last byte at most.
  const uint64_t head = std::min(cursor.head, last);
  uint64_t to = head;
  switch (key.action) {
    case HexAction::Left: to = head == 0 ? 0 : head - 1; break;
    case HexAction::Right: to = std::min(head + 1, last); break;
    case HexAction::Up: to = view.step_rows(side, head, -1); break;
    case HexAction::Down: to = view.step_rows(side, head, 1); break;
    case HexAction::PageUp: to = view.step_rows(side, head, -int64_t{page}); break;
    case HexAction::PageDown: to = view.step_rows(side, head, int64_t{page}); break;
    case HexAction::Home:
    case HexAction::End:
      // An empty row is refused because end - 1 would then lie before its start. When no row is
      // found the target stays the current head.
      if (auto row = view.byte_row(side, head); row && row->bytes.end > row->bytes.start)
        to = key.action == HexAction::Home ? row->bytes.start : row->bytes.end - 1;
      break;
    default: return cursor;
  }
  // The clamped head has to be stored before move_to, so that the move starts from an offset
  // inside the side.
  cursor.head = head;
  cursor.move_to(std::min(to, last), key.extend);
  return cursor;
}

}  // namespace hex_edit

using app::TabId;
using core::model::AlignKind;
using core::model::FileAlignId;
using core::model::RegionAlignId;
using core::model::SideId;
using toolkit::AnyElement;
using view::selection::RowItem;

namespace {

// The rows a page moves: 20 before the first paint.
uint32_t page_rows(const CompareTabState& s, float row_height) {
  // The height comes from the body's last recorded bounds. A row height below 1 is raised to 1 to
  // keep the division sound, and the result is at least 1, so a page key still moves in a very low
  // body.
  const std::optional<aligned_view::ProbeBounds> probe = s.body_probe ? *s.body_probe : std::nullopt;
  if (!probe) return 20;
  return std::max<uint32_t>(aligned_view::saturate<uint32_t>(probe->body.size.height / std::max(row_height, 1.0f)), 1);
}

}  // namespace

// Gives nothing unless the tab is open, the pair has a hex view, a snapshot is ready and the
// chosen side has a file. The side is tested first because it indexes two-element arrays further
// down.
std::optional<hex_edit::HexPairInputs> UiRoot::hex_pair_inputs(TabId tab, FileAlignId pair, uint8_t side) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || side > 1) return std::nullopt;
  const view::hex_view::HexView* v = it->second.stage.aligned.hex_view(pair);
  if (!v) return std::nullopt;
  auto ready = ready_compare(tab);
  if (!ready || !ready->snapshot) return std::nullopt;
  auto context = aligned_view::pair_render_context(*ready->snapshot, pair);
  if (!context || !context->hex() || !context->files[side]) return std::nullopt;
  return hex_edit::HexPairInputs{context->rich, EditorFocus{tab, side, *context->files[side]}, v->bytes_per_row};
}

// Resolves a focus into what the caret can walk, asking the explorer tabs first and the compare
// tabs after them. Placing, moving, selecting and copying call this again each time, since the
// view pointer in the result belongs to the tab's stage and must not outlive the call.
std::optional<hex_edit::HexFocusInputs> UiRoot::hex_focus_inputs(const EditorFocus& focus) const {
  if (explorer_tabs.contains(focus.tab)) {
    // The lookup into an explorer's inline file is a callback that may not be set, so it is tested
    // before it is called.
    if (focus.side > 1 || !explorer_entries.inline_hex) return std::nullopt;
    std::optional<hex_edit::LeafHexFile> file = explorer_entries.inline_hex(focus);
    if (!file || file->bytes_per_row == 0) return std::nullopt;
    hex_edit::HexFocusInputs in;
    in.content = std::move(file->content);
    in.side = focus.side;
    // The length is read from the content just moved into the result, so the bounds and the bytes
    // to copy come from the same snapshot.
    in.length = in.content.len_bytes();
    in.bytes_per_row = file->bytes_per_row;
    in.explorer = true;
    in.rows_above = file->rows_above;
    return in;
  }
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end() || focus.side > 1) return std::nullopt;
  auto ready = ready_compare(focus.tab);
  if (!ready || !ready->snapshot) return std::nullopt;
  const std::optional<FileAlignId> pair = focus_pair(focus);
  if (!pair) return std::nullopt;
  const view::hex_view::HexView* v = it->second.stage.aligned.hex_view(*pair);
  auto context = aligned_view::pair_render_context(*ready->snapshot, *pair);
  if (!v || !context || !context->hex()) return std::nullopt;
  hex_edit::HexFocusInputs in;
  in.rich = context->rich;
  in.content = context->contents[focus.side];
  in.pair = *pair;
  in.side = focus.side;
  in.length = in.content.len_bytes();
  in.bytes_per_row = v->bytes_per_row;
  in.view = v;
  return in;
}

// Turns a pointer position into a byte in two steps: x gives a column and then a byte index within
// a row, and the view gives the bytes this row holds on the side. It needs hex_metrics, which
// aligned_hex_rows sets, so there is no hit before hex rows have been built.
std::optional<hex_edit::HexHit> UiRoot::hex_byte_at(TabId tab, FileAlignId pair, uint8_t side, uint32_t row,
                                                    float x) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !hex_metrics) return std::nullopt;
  const std::optional<aligned_view::ProbeBounds> probe =
      it->second.body_probe ? *it->second.body_probe : std::nullopt;
  if (!probe) return std::nullopt;
  auto inputs = hex_pair_inputs(tab, pair, side);
  const view::hex_view::HexView* v = it->second.stage.aligned.hex_view(pair);
  if (!inputs || !v) return std::nullopt;
  auto ready = ready_compare(tab);
  auto context = ready ? aligned_view::pair_render_context(*ready->snapshot, pair) : std::nullopt;
  if (!context) return std::nullopt;
  // The offset column is as wide as both lengths require, computed as aligned_hex_rows does it. A
  // different digit count would shift the text start, and presses would land on the wrong byte.
  const uint32_t digits =
      view::hex_view::offset_digits(context->contents[0].len_bytes(), context->contents[1].len_bytes());
  const aligned_binary::Columns columns{hex_metrics->digit_advance, it->second.stage.aligned.scroll_x};
  const uint64_t column = aligned_binary::column_at(aligned_binary::side_x(x, *probe),
                                                    aligned_binary::text_start(*hex_metrics, digits), columns);
  const aligned_binary::ColumnHit hit = aligned_binary::byte_at_column(column, inputs->bytes_per_row);
  const std::optional<view::hex_cursor::ByteRange> bytes = v->row_bytes(side, row);
  // A row can lack bytes on one side, where the other side has an insertion for example. There is
  // nothing to put a caret on there.
  if (!bytes || bytes->end <= bytes->start) return std::nullopt;
  // A press right of a short row takes its last byte: for bytes [32, 37) and byte index 11 the
  // offset is 32 + min(11, 4) = 36.
  return hex_edit::HexHit{inputs->focus, bytes->start + std::min<uint64_t>(hit.byte, bytes->end - bytes->start - 1),
                          hit.column};
}

// Kind 2 tells the caller that the position is not on a hex byte, and the column comes back in
// place of an offset.
hex_edit::LeafHit UiRoot::leaf_hex_byte_at(const EditorFocus& focus, uint32_t display_row, uint64_t column) const {
  auto inputs = hex_focus_inputs(focus);
  if (!inputs || !inputs->explorer) return {column, 2};
  return hex_edit::leaf_byte_at(inputs->length, inputs->bytes_per_row, inputs->rows_above, display_row, column);
}

// Finds the byte under a window position for the side that already holds the caret. Positions
// outside the body's width, on the other side or over another pair give nothing, so the caret
// cannot jump between files.
std::optional<uint64_t> UiRoot::hex_hit_at(toolkit::Point at) const {
  if (!editor.hex_focus) return std::nullopt;
  const HexFocus& caret = *editor.hex_focus;
  const TabId tab = caret.focus.tab;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return std::nullopt;
  const CompareTabState& s = it->second;
  const std::optional<aligned_view::ProbeBounds> probe = s.body_probe ? *s.body_probe : std::nullopt;
  if (!probe) return std::nullopt;
  const float xr = at.x - probe->body.origin.x;
  if (xr < 0 || xr > probe->body.size.width) return std::nullopt;
  if (aligned_binary::on_left(at.x, *probe) != (caret.focus.side == 0)) return std::nullopt;
  const std::optional<FileAlignId> pair = focus_pair(caret.focus);
  const view::stage::AlignedStage& stage = s.stage.aligned;
  if (!pair || !stage.roll || !stage.hex_view(*pair)) return std::nullopt;
  const double row_height = std::max(double(content_row_height()), 1.0);
  // Scroll position and pointer height are added in rows, not pixels. A pointer above the body
  // counts as its top edge: scrolled to row 40 with rows of 20, a point 50 below the top is at row
  // 42.5.
  const double row = stage.scroll_rows + std::max(double(at.y - probe->body.origin.y), 0.0) / row_height;
  // The range runs from the row to the next representable double, the smallest range that is not
  // empty, so it picks out the entry at this very position.
  const std::vector<view::aligned::PositionedAlign> entries = view::aligned::entries_in_range(
      *stage.roll, row, std::nextafter(row, std::numeric_limits<double>::infinity()));
  // Gaps and header rows carry no bytes. The kind is tested before the id is read as a region's
  // below.
  if (entries.empty() || entries.front().row.kind != AlignKind::Content) return std::nullopt;
  // The entry's region knows its pair and how many of the pair's rows lie
  // above it.
  const RegionAlignId region = std::get<RegionAlignId>(entries.front().row.align_id().value);
  // The entry's top less the pair's rows above the region gives the row where the pair's content
  // begins. With a region top of 100 and 40 pair rows above it, content starts at 60, so position
  // 102.5 is the pair's row 42.
  const auto place = stage.region_places.find(region);
  if (place == stage.region_places.end() || place->second.first != *pair) return std::nullopt;
  const double first = entries.front().top - place->second.second;
  const uint32_t display_row = aligned_view::saturate<uint32_t>(std::max(std::floor(row - first), 0.0));
  auto hit = hex_byte_at(tab, *pair, caret.focus.side, display_row, at.x);
  if (!hit) return std::nullopt;
  return hit->offset;
}

// Builds the new caret aside and stores it at the end, after the other focus state is cleared.
// Extending keeps the old cursor, and with it the anchor, only if the caret was already on the
// same focus; otherwise a new cursor starts at the offset.
void UiRoot::hex_place_caret(const EditorFocus& focus, uint64_t offset, uint8_t column, bool extend) {
  if (!hex_focus_inputs(focus)) return;
  HexFocus next;
  if (extend && editor.hex_focus && editor.hex_focus->focus == focus) {
    next = *editor.hex_focus;
  } else {
    next.cursor.head = offset;
  }
  next.cursor.move_to(offset, extend);
  next.column = column;
  next.focus = focus;
  next.dragging = !extend;
  // The hex caret and the text editor's focus exclude each other.
  editor.text_focus.reset();
  editor.selections = editor.selections.collapsed();
  editor.dragging = false;
  // A press that places the caret closes the menu over the bytes.
  editor.menu_open = false;
  editor_menu_request.reset();
  editor.hex_focus = next;
  // Selected rows and a caret would both claim the copy command on this tab, so placing the caret
  // drops the row selection.
  if (auto it = compare_tabs.find(focus.tab); it != compare_tabs.end()) it->second.stage.aligned.clear_content_selection();
  reset_caret_blink();
  refresh();
}

// Works from the caret's present head, so the caret must be placed first, as hex_row_pressed does
// on a double click.
void UiRoot::hex_select_group() {
  if (!editor.hex_focus) return;
  auto inputs = hex_focus_inputs(editor.hex_focus->focus);
  if (!inputs) return;
  editor.hex_focus->cursor = hex_edit::group_of(editor.hex_focus->cursor.head, inputs->length);
  // The drag begun by placing the caret ends here, so the group stands as a finished selection.
  editor.hex_focus->dragging = false;
  refresh();
}

void UiRoot::hex_select_all() {
  if (!editor.hex_focus) return;
  auto inputs = hex_focus_inputs(editor.hex_focus->focus);
  // If the inputs can no longer be found the cursor falls back to byte 0 instead of keeping old
  // offsets.
  editor.hex_focus->cursor = hex_edit::all_of(inputs ? inputs->length : 0);
  refresh();
}

// Scrolls to the caret's row by the route its tab needs: an explorer counts display rows of the
// whole block, a compare tab counts rows within the pair.
void UiRoot::hex_reveal_caret() {
  if (!editor.hex_focus) return;
  auto inputs = hex_focus_inputs(editor.hex_focus->focus);
  if (!inputs) return;
  auto row = inputs->walk().byte_row(inputs->side, editor.hex_focus->cursor.head);
  if (!row) return;
  if (inputs->explorer) {
    // The sum is made in 64 bits and then saturated, so a very large row number stays at the
    // maximum instead of wrapping to a small one.
    leaf_reveal_display_row(editor.hex_focus->focus, aligned_view::saturate<uint32_t>(uint64_t{inputs->rows_above} + row->row));
    return;
  }
  // The sticky rows are handed on so that the reveal can take account of the part of the body they
  // cover.
  const std::optional<selection_input::StickyInputs> sticky = aligned_sticky_reveal(editor.hex_focus->focus.tab);
  CompareTabState& s = compare_tabs.at(editor.hex_focus->focus.tab);
  const float visible = static_cast<float>(page_rows(s, content_row_height()));
  if (s.stage.aligned.reveal_pair_row(inputs->pair, row->row, selection_input::context_of(sticky), visible)) refresh();
}

// Returns true only when text went to the clipboard. The size is checked on the range before any
// bytes are read, and a selection of exactly the limit still passes.
bool UiRoot::hex_copy() {
  if (!editor.hex_focus) return false;
  auto inputs = hex_focus_inputs(editor.hex_focus->focus);
  if (!inputs) return false;
  const view::hex_cursor::ByteRange range = hex_edit::copy_range(editor.hex_focus->cursor, inputs->length);
  if (range.end <= range.start) return false;
  if (range.end - range.start > hex_edit::kCopyLimit) {
    Notice notice;
    notice.level = NoticeLevel::Warning;
    notice.message = std::string(hex_edit::kCopyTooLarge);
    notify_user(std::move(notice));
    return false;
  }
  const auto bytes = inputs->content.bytes_in_range(range.start, range.end);
  const std::string_view v = bytes.view();
  app_->platform().write_to_clipboard(toolkit::ClipboardItem{
      view::hex_cursor::hex_text(std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size())), {}});
  return true;
}

// The result says whether the hex caret owned the menu, not whether a copy succeeded. Codes other
// than the two below do nothing but still count as handled.
bool UiRoot::hex_menu_action(int8_t code) {
  if (!editor.hex_focus) return false;
  // The editor menu's codes: 1 copy, 3 select all.
  if (code == 1) hex_copy();
  if (code == 3) hex_select_all();
  refresh();
  return true;
}

// Copies the rows selected in the pair, not the caret's bytes, so it works without a hex caret. No
// selected rows or no text leave the clipboard alone and return false.
bool UiRoot::hex_copy_rows(TabId tab, FileAlignId pair, uint8_t side) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || side > 1) return false;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  const view::hex_view::HexView* v = stage.hex_view(pair);
  auto ready = ready_compare(tab);
  auto context = v && ready ? aligned_view::pair_render_context(*ready->snapshot, pair) : std::nullopt;
  if (!context || !context->hex()) return false;
  const std::vector<uint32_t> rows = aligned_binary::selected_rows(stage.content_selection, pair, SideId{side}, v->rows);
  std::string text = aligned_binary::hex_rows_text(v->bytes_per_row, context->rich->ops, context->contents, rows, side);
  if (text.empty()) return false;
  app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(text), {}});
  return true;
}

// Turns the caret into a row selection: the row holding the head becomes the selected one and is
// scrolled into view, so the keyboard position is kept on leaving.
void UiRoot::hex_leave_to_row() {
  if (!editor.hex_focus) return;
  // A copy, because the caret is reset below while its focus and offset are still needed.
  const HexFocus caret = *editor.hex_focus;
  if (explorer_tabs.contains(caret.focus.tab)) {
    const auto inputs = hex_focus_inputs(caret.focus);
    editor.hex_focus.reset();
    if (inputs)
      if (auto row = inputs->walk().byte_row(caret.focus.side, std::min(caret.cursor.head, inputs->length - 1))) {
        const uint32_t display = aligned_view::saturate<uint32_t>(uint64_t{inputs->rows_above} + row->row);
        if (explorer_entries.focus_row) explorer_entries.focus_row(caret.focus, display);
        leaf_reveal_display_row(caret.focus, display);
      }
    refresh();
    return;
  }
  const std::optional<FileAlignId> pair = focus_pair(caret.focus);
  editor.hex_focus.reset();
  auto it = compare_tabs.find(caret.focus.tab);
  if (it != compare_tabs.end()) {
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    if (const view::hex_view::HexView* v = pair ? stage.hex_view(*pair) : nullptr) {
      if (auto row = v->byte_row(caret.focus.side, caret.cursor.head)) {
        stage.select_content_row(RowItem{*pair, SideId{caret.focus.side}, {row->row, row->row}});
        reveal_focused_row(caret.focus.tab);
      }
    }
  }
  refresh();
}

// Returns true when the key was used up here. The inputs are looked up before the key is acted on,
// so a caret whose file has gone ends the mode even on a key it does not know.
bool UiRoot::hex_keystroke(const toolkit::Keystroke& k) {
  if (!editor.hex_focus || editor.hex_focus->focus.tab != state.tabs().active_tab().id) return false;
  const std::optional<hex_edit::HexKey> key = hex_edit::hex_key(k);
  auto inputs = hex_focus_inputs(editor.hex_focus->focus);
  if (!inputs) {
    // What the caret walked is gone: the mode ends.
    editor.hex_focus.reset();
    refresh();
    // A key meant for the caret is used up even now, so it does not act on something else by
    // surprise.
    return key.has_value();
  }
  if (inputs->length == 0) {
    // Nothing to walk: the mode ends and the key goes on to the others.
    editor.hex_focus.reset();
    refresh();
    return false;
  }
  if (!key) return false;
  switch (key->action) {
    case hex_edit::HexAction::Leave:
      // Escape works in two stages: the first press closes an open menu request, the next leaves
      // the caret.
      if (editor_menu_request) {
        editor_menu_request.reset();
        refresh();
      } else {
        hex_leave_to_row();
      }
      return true;
    case hex_edit::HexAction::Copy: hex_copy(); return true;
    case hex_edit::HexAction::SelectAll: hex_select_all(); return true;
    default: break;
  }
  const EditorFocus& focus = editor.hex_focus->focus;
  // The tab is sure to be in compare_tabs here: inputs that are not an explorer's come from a
  // lookup there.
  const uint32_t page = inputs->explorer ? editor_page_rows(focus) : page_rows(compare_tabs.at(focus.tab), content_row_height());
  // The cursor has to move before the reveal below, which scrolls to the row of the stored head.
  editor.hex_focus->cursor = hex_edit::hex_move(editor.hex_focus->cursor, *key, inputs->length, inputs->walk(), inputs->side, page);
  hex_reveal_caret();
  reset_caret_blink();
  refresh();
  return true;
}

// A single press on a side that has no focus selects the row, while a double click or a press on
// the focused side places the caret. A press that hits no byte falls through to selecting the row.
void UiRoot::hex_row_pressed(TabId tab, FileAlignId pair, uint8_t side, uint32_t row, const toolkit::MouseDownEvent& e,
                             toolkit::Window& window) {
  blur_typing_target(window);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  // Focused here: the text editor or the hex caret is on this side of this pair.
  bool focused = false;
  if (auto ready = ready_compare(tab); ready && editor.text_focus && editor.text_focus->tab == tab) {
    auto at = focus_pair(tab, *ready);
    focused = at && at->first == pair && at->second == side;
  }
  if (!focused && editor.hex_focus && editor.hex_focus->focus.tab == tab)
    focused = editor.hex_focus->focus.side == side && focus_pair(editor.hex_focus->focus) == pair;
  if (focused || e.click_count == 2) {
    if (auto hit = hex_byte_at(tab, pair, side, row, e.position.x)) {
      // Shift extends only on the side already focused. A shift double click elsewhere starts a
      // fresh caret.
      hex_place_caret(hit->focus, hit->offset, hit->column, e.modifiers.shift && focused);
      if (e.click_count == 2) hex_select_group();
      return;
    }
  }
  aligned_content_clicked(tab, pair, SideId{side}, row, e.modifiers);
  // Only a plain single press can start a drag over rows. A press with a modifier changes the
  // selection instead, and a drag would override it.
  if (!e.modifiers.control && !e.modifiers.platform && !e.modifiers.shift && e.click_count == 1)
    aligned_drag = aligned_view::AlignedDrag{tab, e.position, std::nullopt, AlignedDragKind::Content, pair};
}

std::vector<AnyElement> UiRoot::aligned_hex_rows(TabId tab, const aligned_view::RegionPlan& plan,
                                                 const aligned_view::PairRenderContext& context,
                                                 const aligned_view::RowsContext& cx, toolkit::Window& window) {
  std::vector<AnyElement> out;
  if (!context.rich || plan.slice.end <= plan.slice.start) return out;
  const CompareTabState& s = compare_tabs.at(tab);
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const toolkit::ThemeColors& colors = theme.active.colors;
  // Kept on the root and not just used here: hex_byte_at reads it later to turn a press into a
  // column.
  hex_metrics = content_metrics(window).gutter;

  const view::hex_view::HexView* v = stage.hex_view(plan.pair);
  // The stored view may have been built for another row width or another list of operations than
  // this plan. Its rows are used only if both agree, otherwise they are computed from the
  // operations for the slice.
  const bool in_step = v && v->bytes_per_row == plan.bytes_per_row && v->op_count == context.rich->ops.size();
  const std::vector<view::hex_view::HexRow> rows =
      in_step ? v->visible_rows(plan.slice.start, plan.slice.end)
              : view::hex_view::rows(context.rich->ops, plan.slice.start, plan.slice.end, plan.bytes_per_row);
  const uint32_t total = in_step ? v->rows : view::hex_view::display_rows(context.rich->ops, plan.bytes_per_row);

  aligned_binary::HexRowInputs in;
  in.tab = tab;
  in.pair = plan.pair;
  in.digits = view::hex_view::offset_digits(context.contents[0].len_bytes(), context.contents[1].len_bytes());
  in.bytes_per_row = plan.bytes_per_row;
  in.gutter = &*hex_metrics;
  in.row_height = cx.row_height;
  in.scale = cx.scale;
  in.scroll_x = stage.scroll_x;
  in.caret_flag = true;
  in.focus_flag = window.is_active();
  // The body's own background, as the other rows of the view read it.
  in.background = cx.view_background;
  in.selection = colors.selection_background;
  in.find = colors.warning;
  in.accent = colors.primary_background;
  in.ring = colors.ring;
  in.muted = colors.muted_foreground;
  in.foreground = colors.foreground;
  // Matched by tab and pair only. The side is compared per row below, so the marks appear on the
  // caret's side alone.
  const HexFocus* caret =
      editor.hex_focus && editor.hex_focus->focus.tab == tab && focus_pair(editor.hex_focus->focus) == plan.pair
          ? &*editor.hex_focus
          : nullptr;
  if (caret) in.edited_side = caret->focus.side;
  const std::optional<RowItem>& focus = stage.content_selection.focus;

  // Bytes in a sparse file's holes are zeros without faulting their pages
  // in: a jump would otherwise fill the page cache around it with zeros.
  const std::array<core::content::ZeroRuns, 2> zeros{core::content::zero_runs(context.contents[0]),
                                                     core::content::zero_runs(context.contents[1])};

  toolkit::WeakEntity<UiRoot> self = weak_self;
  const FileAlignId pair = plan.pair;
  for (const view::hex_view::HexRow& row : rows) {
    in.row = row.row;
    in.hex = row;
    std::array<std::string_view, 2> views{};
    for (uint8_t side = 0; side < 2; ++side) {
      const view::hex_view::HexSide& hs = side == 0 ? row.left : row.right;
      // One input record serves all rows of the loop, so what the last row left must be cleared
      // before a side without bytes is skipped.
      in.bytes[side].reset();
      in.hits[side].clear();
      in.marks[side] = {};
      const SideId sid{side};
      in.selected[side] = stage.is_content_selected(pair, sid, {row.row, row.row});
      in.focused[side] = focus && *focus == RowItem{pair, sid, {row.row, row.row}};
      if (!hs.present || hs.bytes.end <= hs.bytes.start) continue;
      in.bytes[side] = aligned_binary::row_bytes(context.contents[side], zeros[side], hs.bytes);
      views[side] = *in.bytes[side];
      if (cx.find_active)
        for (const view::search::HexSlice& h : stage.search.hex_hits(pair, side, hs.bytes.start, hs.bytes.end))
          in.hits[side].push_back({static_cast<uint32_t>(h.start), static_cast<uint32_t>(h.end), h.current});
      if (caret && caret->focus.side == side)
        in.marks[side] = aligned_binary::hex_edit_marks(caret->cursor, caret->column, hs.bytes);
    }
    in.differing.clear();
    // Comparing the two views first spares equal rows the byte by byte search. A row with bytes on
    // one side only gets no differing marks.
    if (in.bytes[0] && in.bytes[1] && views[0] != views[1]) {
      const auto as_bytes = [](std::string_view b) {
        return std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size());
      };
      for (uint64_t d : view::hex_view::differing_bytes(as_bytes(views[0]), as_bytes(views[1])))
        in.differing.push_back(static_cast<uint32_t>(d));
    }
    in.edit_top = row.row == 0;
    // The last row is the one whose number plus 1 is the total: of 10 rows, row 9.
    in.edit_bottom = total == 0 || row.row + 1 == total;
    const uint32_t display_row = row.row;
    // The handler outlives this call, so it holds a weak handle and does nothing once the root is
    // gone. The ids and the row number are captured by value because the loop goes on to change
    // its own.
    in.pressed = [self, tab, pair, display_row](uint8_t side, const toolkit::MouseDownEvent& e, toolkit::Window& w) {
      if (auto r = self.upgrade()) r->get().hex_row_pressed(tab, pair, side, display_row, e, w);
    };
    in.right_pressed = [self, tab, pair, display_row](uint8_t side, const toolkit::MouseDownEvent& e,
                                                      toolkit::Window& w) {
      // The body's own menu must not open under this one.
      w.stop_propagation();
      if (auto r = self.upgrade()) r->get().aligned_content_right_clicked(tab, pair, SideId{side}, display_row, e.position);
    };
    // The sum in brackets is the row's place in the whole view. With an entry top of 100, offset
    // 40 and row 42 that is 102 rows; at height 20 and scrolled by 2000 the row is drawn at 40.
    // The scroll is subtracted before narrowing to float, which keeps precision far down a long
    // view.
    const float top = static_cast<float>((plan.entry_top - plan.offset + row.row) * cx.row_height - cx.scroll_px);
    out.push_back(aligned_binary::hex_pair_row(in, top));
  }
  return out;
}

}  // namespace quibra::ui
