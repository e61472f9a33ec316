// Renaming the selected item where its name is shown: a field over the
// name in its row, the stem selected, and on Enter the new name for the
// item and for its same-named counterpart on the other side.
#include <fmt/format.h>

#include <algorithm>

#include "toolkit/components/text_model.h"
#include "base/ascii.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/fs_ops.h"
#include "ui/frame/ui_root.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui {

using app::TabId;
using core::coordinator::cmd::FsOperation;
using core::model::AlignId;
using core::model::SideId;
using toolkit::px;

namespace rename_field {

// The selection stops before the last dot, so "archive.tar.gz" gives {0, 11} and typing keeps the
// ".gz". A folder, a name without a dot, a name whose last dot comes first (".profile") and a name
// ending in a dot are selected whole.
std::pair<size_t, size_t> initial_selection(std::string_view name, bool folder) {
  const size_t dot = name.rfind('.');
  if (!folder && dot != std::string_view::npos && dot != 0 && dot + 1 != name.size()) return {0, dot};
  return {0, name.size()};
}

// Each break character is dropped with nothing put in its place: "a\r\nb" becomes "ab".
std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace rename_field

// Builds the whole rename in a local and stores it only at the end, so each early return leaves a
// rename already under way as it was.
void UiRoot::begin_inline_rename(TabId tab, bool this_side_only) {
  trace_seam(this_side_only ? "begin_inline_rename this side" : "begin_inline_rename");
  const std::optional<RenameTarget> target = selection_rename_target(tab);
  if (!target) return;
  if (side_is_read_only(tab, target->side)) {
    Notice n = tab_notice(tab, fmt::format("The {} side is read-only", target->side == 0 ? "left" : "right"),
                          NoticeLevel::Warning);
    n.kind = NoticeKind::FileOperation;
    notify_user(std::move(n));
    return;
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  // The row that shows the target: the focused one when it is on that side.
  std::optional<AlignId> row;
  // The tag tells a folder's row (0) from a file's (1), so a row of the other kind on the same
  // side is not taken.
  const auto fits = [&](const view::selection::SelectionItem& item) {
    return item.side.value == target->side && item.align.tag() == (target->folder ? 0u : 1u);
  };
  // The focus must also be among the selected items; a focused row outside the selection does not
  // count.
  if (stage.row_selection.focus && fits(*stage.row_selection.focus) &&
      stage.row_selection.items.contains(*stage.row_selection.focus))
    row = stage.row_selection.focus->align;
  // Without a fitting focus, the first fitting item in the set's own order is taken.
  for (const auto& item : stage.row_selection.items)
    if (!row && fits(item)) row = item.align;
  if (!row) return;

  InlineRename rename;
  rename.tab = tab;
  rename.old_name = target->name;
  rename.folder = target->folder;
  rename.id = target->id;
  rename.side = target->side;
  rename.row = *row;
  // Soft wrap is read once, here. The input's options, the change handler and the element's layout
  // all go by this flag, so they agree for as long as the field is open.
  rename.field.multiline = view_soft_wrap(tab);
  rename.field.input = rename.field.multiline
                           ? toolkit::TextInput(toolkit::TextInputOptions{.multiline = true, .min_lines = 1,
                                                                          .max_lines = 20})
                           : toolkit::TextInput();
  toolkit::TextInput& input = rename.field.input;
  input.set_text(target->name);
  const auto [from, to] = rename_field::initial_selection(target->name, target->folder);
  input.model().select(from, to);

  // The handlers hold the root weakly and do nothing once it is gone. Each captures its own copy
  // of the input, not the reference into the local `rename`, which is moved away below.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const bool multiline = rename.field.multiline;
  rename.subscriptions.push_back(input.on_change([self, multiline, input](const std::string& text, toolkit::Window&) {
    auto r = self.upgrade();
    if (!r) return;
    if (multiline && text.find_first_of("\r\n") != std::string::npos) {
      // One line: the breaks go, the caret keeps its place among the rest.
      toolkit::TextInput field = input;
      // With "ab\ncd" and the caret at 3, one break lies before it: the text becomes "abcd" and
      // the caret goes to 2. `before` counts at most `caret` characters, so the subtraction below
      // cannot wrap around.
      const size_t caret = field.model().selection().head;
      size_t before = 0;
      for (size_t i = 0; i < caret && i < text.size(); ++i) before += text[i] == '\n' || text[i] == '\r';
      const std::string clean = rename_field::without_line_breaks(text);
      // The clean text holds no break, so if setting it brings this handler round again, this
      // branch is skipped.
      field.set_text(clean);
      const size_t at = std::min(caret - before, clean.size());
      field.model().select(at, at);
    }
    r->get().refresh();
  }));
  rename.subscriptions.push_back(input.on_submit([self](toolkit::Window&) {
    if (auto r = self.upgrade()) r->get().commit_inline_rename();
  }));
  rename.subscriptions.push_back(input.on_blur([self, input](toolkit::Window&) {
    auto r = self.upgrade();
    if (!r) return;
    // Only the field now under way: a replaced one's late blur is no cancel.
    UiRoot& root = r->get();
    // A commit or cancel empties `inline_rename` first, so a blur that follows it finds nothing to
    // cancel.
    if (root.inline_rename && root.inline_rename->field.input.focus_handle().id() == input.focus_handle().id())
      root.cancel_inline_rename();
  }));

  // The counterpart is settled on opening, and the commit uses what was found here. It stays unset
  // when only this side was asked for, when there is none, or when its side is read-only; then one
  // side alone is renamed.
  if (!this_side_only)
    if (const std::optional<RenameCounterpart> c = selection_rename_counterpart(tab); c && !side_is_read_only(tab, c->side))
      rename.counterpart = InlineRename::Counterpart{c->folder, c->id};

  // `input` refers into `rename`, so it must be copied before the move on the next line.
  prompt_focus_request = input;
  inline_rename = std::move(rename);
  // This flag is set and cleared together with `inline_rename`, here and in the commit and the
  // cancel.
  dialogs.inline_rename = true;
  refresh();
}

// The state is taken out and cleared before anything is sent, so a second call for the same Enter,
// from the key handler or the input's submit, returns at once.
void UiRoot::commit_inline_rename() {
  if (!inline_rename) return;
  InlineRename rename = std::move(*inline_rename);
  inline_rename.reset();
  dialogs.inline_rename = false;
  const std::string name(base::trim_ascii_space(rename.field.value()));
  refresh();
  // The comparison is made after trimming: a name changed only by spaces around it closes the
  // field and sends nothing.
  if (name.empty() || name == rename.old_name) return;
  const SideId side{rename.side};
  // Folder and id are passed in for each call because the counterpart carries its own kind and id,
  // while the new name is shared.
  const auto renaming = [&](SideId s, bool folder, uint32_t id, const std::string& to) {
    FsOperation op;
    if (folder)
      op.value = FsOperation::RenameFolder{s, core::model::FolderId{id}, to};
    else
      op.value = FsOperation::RenameFile{s, core::model::FileId{id}, to};
    return op;
  };
  FsOperation first = renaming(side, rename.folder, rename.id, name);
  if (!rename.counterpart) {
    send_fs_ops(rename.tab, {std::move(first)}, std::nullopt);
    return;
  }
  const SideId other{rename.side == 0 ? 1u : 0u};
  FsOperation second = renaming(other, rename.counterpart->folder, rename.counterpart->id, name);
  // For a.txt renamed to b.txt on the left, `first` gives the left item b.txt, `second` the right
  // one, and this gives the left item a.txt again, found by the same id.
  FsOperation rollback = renaming(side, rename.folder, rename.id, rename.old_name);
  // The lines are made before the operations are moved into the call below. An operation without a
  // line is passed over, so there may be fewer than two.
  std::vector<std::string> lines;
  for (const FsOperation* op : {&first, &second})
    if (std::optional<std::string> line = fs_op_line(rename.tab, *op)) lines.push_back(std::move(*line));
  rename_both_sides(rename.tab, std::move(first), std::move(second), std::move(rollback), std::move(lines));
}

void UiRoot::cancel_inline_rename() {
  trace_seam("cancel inline rename");
  inline_rename.reset();
  dialogs.inline_rename = false;
  refresh();
}

// Draws the field from the state kept in `inline_rename`, and gives a null element when no rename
// is under way.
toolkit::AnyElement UiRoot::rename_field_element(const RenameFieldPlace& place, toolkit::Window& window) {
  if (!inline_rename) return nullptr;
  InlineRename& rename = *inline_rename;
  const float ts = place.text_size;
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const std::string typed = rename.field.value();
  float width = 0, frame = 0;
  if (rename.field.multiline) {
    // Without a measure the width is estimated from the byte count. At text size 10, 20 bytes give
    // 124, the margin makes it 144, and a limited room of 100 cuts it to 100.
    const float measured = place.measure ? place.measure(typed) : 0.62f * ts * static_cast<float>(typed.size());
    width = std::max(measured + 2 * ts, 8 * ts);
    // Held to the row's room, but never below the narrowest field.
    if (place.limited) width = std::min(width, std::max(place.room, 8 * ts));
    frame = 26;
  } else {
    // The longer of the typed and old names counts, so the field does not shrink under the old
    // name as it is cleared. At text size 10, an old name of 9 bytes and 3 typed give 40 + 55.8 =
    // 95.8.
    const size_t chars = std::max(typed.size(), rename.old_name.size());
    width = std::max(4 * ts + 0.62f * ts * static_cast<float>(chars), 8 * ts);
    frame = 8;
  }
  toolkit::Div field = toolkit::div()
                           .id("rename-frame")
                           .absolute()
                           .left(px(place.x))
                           .top(px(place.y))
                           .w(px(width + frame))
                           .border(2)
                           .border_color(theme.colors.ring)
                           .rounded(3)
                           .bg(theme.colors.background)
                           .text_color(theme.colors.foreground)
                           .text_size(px(ts))
                           .pad_x(px(2))
                           .child(rename.field.input.render(window, toolkit::ElementId("rename-field")));
  // A single line takes the row's height. The other field keeps its own height and is centred on
  // the row: y 100, row height 20 and input height 40 give a top of 88.
  if (!rename.field.multiline) field.h(px(place.row_height));
  else field.top(px(place.y + std::round((place.row_height - rename.field.input.height(window) - 4) / 2)));
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // Enter commits the field of several lines too, before it takes a break.
  field.capture_key_down([self](const toolkit::KeyDownEvent& e, toolkit::Window& w) {
    const toolkit::Keystroke& k = e.keystroke;
    // Enter with Shift or Alt is let through to the field.
    if (k.key != "enter" || k.modifiers.shift || k.modifiers.alt) return;
    auto r = self.upgrade();
    if (!r || !r->get().inline_rename) return;
    // Stopped here, the key does not reach the input as well.
    w.stop_propagation();
    r->get().commit_inline_rename();
  });
  // A press elsewhere ends the rename and acts on nothing else.
  field.on_mouse_down_out([self](const toolkit::MouseDownEvent&, toolkit::Window& w) {
    auto r = self.upgrade();
    // With no rename left to end, the press goes on to whatever lies under it.
    if (!r || !r->get().inline_rename) return;
    w.stop_propagation();
    r->get().cancel_inline_rename();
  });
  // Several lines may reach past the row: painted after the rows, so the
  // next row does not cover them.
  if (rename.field.multiline) return toolkit::into_any(toolkit::deferred(std::move(field)));
  return toolkit::into_any(std::move(field));
}

}  // namespace quibra::ui
