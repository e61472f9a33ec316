// The explorer's inline files as the editor meets them: their content, the
// row focus inside them, presses and drags on their rows, edit mode at the
// focused row, copying rows, their content menu, scrolling a row into view
// and saving. Edits and saves are the explorer coordinator's commands; the
// save replies come back through timed waits that hold no thread.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/session/explorer.h"
#include "toolkit/window.h"
#include "ui/editing/hex_edit_input.h"
#include "ui/editing/leaf_texts.h"
#include "ui/explorer/explorer_location.h"
#include "ui/explorer/row_window.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/ui_root.h"
#include "ui/places/place_rows.h"
#include "view/explorer.h"
#include "view/hex_view.h"
#include "view/sticky_panel.h"

namespace quibra::ui {

using app::TabId;
using core::content::ContentSnapshot;
using core::coordinator::explorer::ExplorerCmd;
using core::coordinator::explorer::SavedFile;
using view::text_cursor::Point;
namespace position = view::text_cursor::position;

namespace {

// Shared by the single save and the save of a whole tab. When it runs out only the wait ends: the
// command has already been sent and nothing here takes it back, so the file may still be written
// after the user was told there was no answer.
constexpr std::chrono::seconds kLeafSaveLimit{60};
// 67,108,864 bytes. Both kinds of copy compare their size with it before they build the text, and
// a copy of exactly this size still goes through.
constexpr uint64_t kLeafCopyLimit = uint64_t{64} << 20;
constexpr size_t kExplorerMenuSlot = static_cast<size_t>(PopupMenuSlot::Explorer);

// Null for a side other than 0 or 1, an unknown tab, or a side without a panel model. A caller
// that gets a pointer may therefore use explorer_tabs.at(tab) without a throw and read p->panel
// without testing it again.
const ExplorerPanel* leaf_panel_of(const UiRoot& r, TabId tab, uint8_t side) {
  if (side > 1) return nullptr;
  const auto it = r.explorer_tabs.find(tab);
  if (it == r.explorer_tabs.end()) return nullptr;
  const std::optional<ExplorerPanel>& p = it->second.panels[side];
  return p && p->panel ? &*p : nullptr;
}

ExplorerPanel* leaf_panel_mut(UiRoot& r, TabId tab, uint8_t side) {
  // The cast only takes off the const that std::as_const put on: the root came in as mutable, so
  // writing through the result is allowed.
  return const_cast<ExplorerPanel*>(leaf_panel_of(std::as_const(r), tab, side));
}

// Null both when the file has no binary view and when its binary view is of another kind than hex
// rows.
const view::solo_binary::HexSolo* leaf_hex_of(const ExplorerPanel& p, core::model::FileId file) {
  const view::solo_binary::SoloBinary* b = p.panel->binary_view(file);
  return b ? std::get_if<view::solo_binary::HexSolo>(&b->value) : nullptr;
}

// The copy limit's warning is built here too, so it carries the Save kind like the save messages.
Notice leaf_notice(std::string text, NoticeLevel level) {
  Notice n = plain_notice(std::move(text), level);
  n.kind = NoticeKind::Save;
  return n;
}

}  // namespace

// --- content and rows ---

std::optional<ContentSnapshot> UiRoot::leaf_content(const EditorFocus& f) const {
  const ExplorerPanel* p = leaf_panel_of(*this, f.tab, f.side);
  // Checked before the snapshot is read, so a file folded away gives nothing even if the snapshot
  // still has an entry for it. Presses, copies, edit mode and the menu all rely on this one gate.
  if (!p || !p->panel->content_open(f.file)) return std::nullopt;
  const auto& coordinator = explorer_tabs.at(f.tab).coordinator;
  if (!coordinator) return std::nullopt;
  // Held in a local because `contents` and `it` point into the snapshot; they must stay valid
  // until the entry has been copied out.
  const auto snapshot = coordinator->snapshot();
  const auto& contents = snapshot->panels[f.side].contents;
  const auto it = contents.find(f.file);
  if (it == contents.end()) return std::nullopt;
  return it->second;
}

// The display row that shows a text position, held to the view's last row. A view with no rows is
// turned away first, since row_count() - 1 would wrap round to a huge number.
std::optional<uint32_t> UiRoot::leaf_display_row(const EditorFocus& f, Point p) const {
  const ExplorerPanel* panel = leaf_panel_of(*this, f.tab, f.side);
  if (!panel || !panel->panel->content_open(f.file)) return std::nullopt;
  const view::solo_view::SoloView* v = panel->panel->content_view(f.file);
  if (!v || v->row_count() == 0) return std::nullopt;
  return std::min(v->buffer_to_display(p.row, p.column, view::layer::Bias::Left).row, v->row_count() - 1);
}

// Needs both the hex view and the content. The layout travels with the bytes because a row's
// offset depends on it: (row - rows_above) * bytes_per_row, the same sum explorer_enter_edit_at
// uses.
std::optional<hex_edit::LeafHexFile> UiRoot::leaf_inline_hex(const EditorFocus& f) const {
  const ExplorerPanel* p = leaf_panel_of(*this, f.tab, f.side);
  const view::solo_binary::HexSolo* hex = p ? leaf_hex_of(*p, f.file) : nullptr;
  if (!hex) return std::nullopt;
  std::optional<ContentSnapshot> content = leaf_content(f);
  if (!content) return std::nullopt;
  return hex_edit::LeafHexFile{std::move(*content), hex->bytes_per_row, hex->rows_above};
}

// Fills only slots that are still empty, so a second call changes nothing and a slot set elsewhere
// keeps its function. The functions are stored in the root itself, which is why they hold it
// weakly: a strong handle would make the root keep itself alive.
void UiRoot::fill_leaf_entries() {
  if (!explorer_entries.inline_hex)
    explorer_entries.inline_hex = [self = weak_self](const EditorFocus& f) -> std::optional<hex_edit::LeafHexFile> {
      auto r = self.upgrade();
      return r ? r->get().leaf_inline_hex(f) : std::nullopt;
    };
  if (!explorer_entries.focus_row)
    explorer_entries.focus_row = [self = weak_self](const EditorFocus& f, uint32_t row) {
      if (auto r = self.upgrade()) r->get().leaf_focus_content_row(f, row, false);
    };
  // The reveal itself is leaf_reveal_display_row's, which defers to this
  // slot only when something else filled it.
}

// Scrolls just the panel that holds the file, and only when its rows are built and the row has an
// extent. The jump is immediate, without easing.
void UiRoot::leaf_reveal_display_row(const EditorFocus& f, uint32_t row) {
  if (explorer_entries.reveal_row) return explorer_entries.reveal_row(f, row);
  ExplorerPanel* p = leaf_panel_mut(*this, f.tab, f.side);
  if (!p || !p->panel->rows || !p->panel->content_open(f.file)) return;
  const std::optional<std::pair<double, double>> extent = p->panel->content_row_extent(f.file, row);
  if (!extent) return;
  // Declared outside the `if` so that it outlives `scopes`, which gets a raw pointer into it;
  // `sticky` in turn points at `scopes`. Narrowing the snapshot's life would leave both dangling
  // during the reveal.
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  if (const auto& c = explorer_tabs.at(f.tab).coordinator) snapshot = c->snapshot();
  const explorer_view::ContentScopes scopes(snapshot ? &snapshot->panels[f.side] : nullptr);
  std::optional<view::sticky::RevealSticky> sticky;
  if (settings.snapshot().editor.sticky_headers)
    sticky = view::sticky::RevealSticky{&scopes, explorer_view::kStickyLimit, double(entry_row_height())};
  // Read first because reveal_extent itself moves the panel's scroll_y; afterwards the old value
  // would be lost.
  const double before = p->panel->scroll_y;
  const double y =
      view::sticky::reveal_extent(*p->panel, sticky, extent->first, extent->second, double(p->viewport_height));
  // The row was already in place, so a running ease is left to finish.
  if (y == before) return;
  // Target and shown position are both set to the new place and the animation is switched off.
  // Otherwise an ease already under way would carry the panel on to its old target.
  p->smooth = {p->panel->scroll_y, p->panel->scroll_y, false};
  refresh();
}

// --- presses and the row focus ---

void UiRoot::leaf_row_pressed(const EditorFocus& f, uint32_t line, uint32_t column, uint32_t display_row,
                              int click_count, toolkit::Modifiers modifiers) {
  // Done before the content is looked up, so a press on a file that has just been folded away
  // still closes the menu.
  close_explorer_content_menu();
  const std::optional<ContentSnapshot> content = leaf_content(f);
  if (!content) return;
  // leaf_content has already found this panel, so the pointer cannot be null here.
  ExplorerPanel& p = *leaf_panel_mut(*this, f.tab, f.side);
  // The pressed column may lie past the text: column 99 on "one two three" becomes column 13, the
  // end of that line.
  const Point at = position::clamp_point(*content, {line, column});
  const bool editing_this = editor.text_focus == f;
  // The one press that starts editing whatever was edited before. The row focus is dropped only if
  // it lies in this file, then the caret moves edit mode here and the word is selected around it.
  // Three presses on a file that is not being edited fall through to the row focus below.
  if (click_count == 2) {
    if (p.panel->content_focus && p.panel->content_focus->file == f.file) p.panel->leave_content_focus();
    editor_place_cursor(f, at, false);
    editor_select_word(f, at);
    return;
  }
  if (click_count >= 3 && editing_this) return editor_select_line(f, at);
  // Tested before the plain press, so Alt wins when Shift is held as well.
  if (click_count == 1 && modifiers.alt && editing_this) return editor_toggle_caret(f, at);
  if (click_count == 1 && editing_this) return editor_place_cursor(f, at, modifiers.shift);
  // A press outside the edited file goes back to selecting rows.
  if ((editor.text_focus && *editor.text_focus != f) || editor.hex_focus) leave_edit_mode();
  // The row focus counts display rows while the editing calls above take line and column; with
  // wrapping on, one line can cover several display rows.
  leaf_focus_content_row(f, display_row, modifiers.shift);
}

void UiRoot::leaf_drag_to(const EditorFocus& f, uint32_t line, uint32_t column) {
  // A drag counts only if it began with a press in the text being edited. One that began as a row
  // selection, or in another file, does nothing.
  if (editor.text_focus != f || !editor.dragging) return;
  const std::optional<ContentSnapshot> content = leaf_content(f);
  if (!content) return;
  editor_drag_to(position::clamp_point(*content, {line, column}));
}

// False when the file is not open inline or the panel refuses the row. In the second case the
// panel has already become the active one, so a false result does not mean that nothing changed.
bool UiRoot::leaf_focus_content_row(const EditorFocus& f, uint32_t display_row, bool extend) {
  ExplorerPanel* p = leaf_panel_mut(*this, f.tab, f.side);
  if (!p || !p->panel->content_open(f.file)) return false;
  ExplorerTabState& s = explorer_tabs.at(f.tab);
  if (s.active_panel != f.side) {
    s.active_panel = f.side;
    refresh();
  }
  if (!p->panel->set_content_focus(f.file, display_row, extend)) return false;
  refresh();
  return true;
}

void UiRoot::leaf_leave_content_focus(const EditorFocus& f) {
  ExplorerPanel* p = leaf_panel_mut(*this, f.tab, f.side);
  // Focus in another file of the same panel is not this caller's to end, so it stays.
  if (!p || !p->panel->content_focus || p->panel->content_focus->file != f.file) return;
  p->panel->leave_content_focus();
  refresh();
}

// Starts editing at the focused row, as text or as hex. Every return of false comes before the row
// focus is dropped, so a refused entry leaves the user where they were.
bool UiRoot::explorer_enter_edit_at(TabId tab, uint8_t panel) {
  ExplorerPanel* p = leaf_panel_mut(*this, tab, panel);
  if (!p || !p->panel->content_focus) return false;
  // A copy, because leave_content_focus clears the original and the fields are still needed.
  const view::explorer::ContentFocus focus = *p->panel->content_focus;
  const EditorFocus f{tab, panel, focus.file};
  const std::optional<ContentSnapshot> content = leaf_content(f);
  if (!content) return false;
  if (const view::solo_view::SoloView* v = p->panel->content_view(focus.file)) {
    // For a later row of a wrapped line this lies in the middle of the line, so the caret lands at
    // the start of the row the user sees and not at the start of the line.
    const Point start = v->display_to_buffer(focus.line, 0, view::layer::Bias::Left);
    p->panel->leave_content_focus();
    editor_place_cursor(f, position::clamp_point(*content, start), false);
    // No press led here, so no drag may be left running: leaf_drag_to would go on to stretch the
    // selection while this flag is set.
    editor.dragging = false;
    return true;
  }
  const view::solo_binary::HexSolo* hex = leaf_hex_of(*p, focus.file);
  // Rows above the hex rows hold no bytes. The test must also come before the subtraction, which
  // is unsigned and would wrap.
  if (!hex || focus.line < hex->rows_above) return false;
  const uint64_t offset = uint64_t{focus.line - hex->rows_above} * hex->bytes_per_row;
  // Turns away rows after the last byte. With one row above and 8 bytes a row, a 10-byte file
  // takes row 2 (offset 8) but not row 3 (offset 16). An empty file has no valid row at all.
  if (offset >= content->len_bytes()) return false;
  p->panel->leave_content_focus();
  hex_place_caret(f, offset, 0, false);
  if (editor.hex_focus) editor.hex_focus->dragging = false;
  refresh();
  return true;
}

// --- copying rows ---

bool UiRoot::explorer_copy_lines(TabId tab, uint8_t panel) {
  const ExplorerPanel* p = leaf_panel_of(*this, tab, panel);
  if (!p || !p->panel->content_focus) return false;
  const view::explorer::ContentFocus focus = *p->panel->content_focus;
  const std::optional<ContentSnapshot> content = leaf_content(EditorFocus{tab, panel, focus.file});
  if (!content) return false;
  // The focus can lie above or below the row where the range began, so the two are put in order.
  const uint32_t first = std::min(focus.line, focus.anchor_line), last = std::max(focus.line, focus.anchor_line);
  std::string text;
  if (const view::solo_view::SoloView* v = p->panel->content_view(focus.file)) {
    std::vector<uint32_t> lines;
    const uint32_t end = std::min(last, v->row_count() == 0 ? 0 : v->row_count() - 1);
    for (uint32_t row = first; row <= end && v->row_count() > 0; ++row) {
      const std::optional<uint32_t> line = v->row_line(row);
      if (line && *line < content->line_count() && (lines.empty() || lines.back() != *line)) lines.push_back(*line);
    }
    // The size is summed before any text is built, with one byte a line for the added newline, so
    // a refused copy costs no large allocation.
    uint64_t total = 0;
    for (uint32_t line : lines) {
      const auto [from, to] = content->line_range(line);
      total += to - from + 1;
    }
    if (total > kLeafCopyLimit) {
      notify_user(leaf_notice(std::string(leaf_texts::kCopyTooLarge), NoticeLevel::Warning));
      return false;
    }
    text.reserve(size_t(total));
    for (uint32_t line : lines) {
      text += content->line_text(line);
      text += '\n';
    }
  } else if (const view::solo_binary::HexSolo* hex = leaf_hex_of(*p, focus.file)) {
    const uint64_t length = content->len_bytes();
    // A width of 0 would give every row offset 0 and the count below would never reach the end of
    // the file.
    const uint32_t per_row = std::max<uint32_t>(hex->bytes_per_row, 1);
    const uint32_t digits = hex->offset_digits();
    // Skips the rows above the hex rows, which also keeps the subtraction in offset_of from
    // wrapping.
    const uint32_t from = std::max(first, hex->rows_above);
    const auto offset_of = [&](uint32_t row) { return uint64_t{row - hex->rows_above} * per_row; };
    uint64_t rows = 0;
    // Counts rows that start inside the file. Rows 1 to 3 of a 10-byte file with one row above
    // start at 0, 8 and 16, which gives 2. The test against `from` ends the loop if `row` wraps
    // past its largest value.
    for (uint32_t row = from; row <= last && row >= from && offset_of(row) < length; ++row) ++rows;
    if (rows * leaf_texts::hex_row_size(digits, per_row) > kLeafCopyLimit) {
      notify_user(leaf_notice(std::string(leaf_texts::kCopyTooLarge), NoticeLevel::Warning));
      return false;
    }
    for (uint64_t k = 0; k < rows; ++k) {
      const uint64_t offset = offset_of(from + uint32_t(k));
      const core::CowBytes bytes = content->bytes_in_range(offset, std::min(offset + per_row, length));
      const std::string_view b = bytes.view();
      text += leaf_texts::hex_row_line(
          view::hex_view::row_text(offset, std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), digits,
                                   per_row));
    }
  }
  // Reached with nothing when the range covers only rows without bytes, or the file has no view. A
  // blank text line still counts, as it gives a newline.
  if (text.empty()) return false;
  app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(text), {}});
  return true;
}

// --- the content menu ---

void UiRoot::explorer_content_right_clicked(const EditorFocus& f, uint32_t display_row, toolkit::Point at) {
  ExplorerPanel* p = leaf_panel_mut(*this, f.tab, f.side);
  if (!p || !leaf_content(f)) return;
  const std::optional<view::explorer::ContentFocus>& focus = p->panel->content_focus;
  // A press inside the focused range keeps the range, so Copy Lines takes all of it; a press
  // outside moves the focus to that row. This has to come before the menu rows are built, because
  // they read the focus to decide whether Copy Lines is enabled.
  if (!(focus && focus->file == f.file && focus->contains(display_row))) leaf_focus_content_row(f, display_row, false);
  // The editor's own menu gives way.
  editor.menu_open = false;
  ExplorerContentMenu opened{f, at, nullptr};
  toolkit::PopupMenuLook look;
  look.scale = static_cast<float>(settings.snapshot().font.scale) * effective_zoom();
  toolkit::PopupMenu menu(toolkit::ElementId("explorer-content-menu"), explorer_content_menu_rows(opened), at, look);
  if (window_) menu.focus(*window_);
  // Taken before the menu moves into its slot. explorer_content_menu_open compares this address
  // later, so the model has to keep its address through the move.
  opened.menu = &menu.model();
  // One explorer menu at a time: this one takes the slot.
  show_popup_menu(PopupMenuSlot::Explorer, std::move(menu));
  explorer_content_menu = opened;
  refresh();
}

// Works from the state at the time of the call: a file saved while the menu is open keeps its Save
// row until the menu is opened again. Only the target of `opened` is read, so the menu pointer may
// be null.
std::vector<toolkit::MenuItem> UiRoot::explorer_content_menu_rows(const ExplorerContentMenu& opened) {
  const EditorFocus f = opened.target;
  std::vector<toolkit::MenuItem> rows;
  const ExplorerPanel* p = leaf_panel_of(*this, f.tab, f.side);
  if (!p) return rows;
  // Each row closes the menu before it acts.
  const auto act = [self = weak_self](std::function<void(UiRoot&)> work) {
    // The root is looked up when the row is chosen; if it is gone, nothing happens. The record is
    // reset before the work, so explorer_content_menu_open is already false while the work runs.
    return [self, work = std::move(work)] {
      auto r = self.upgrade();
      if (!r) return;
      r->get().explorer_content_menu.reset();
      work(r->get());
      r->get().refresh();
    };
  };
  // Looks at the panel's focus, not at the target file, because explorer_copy_lines copies
  // whatever the panel has focused.
  const bool on_inline =
      p->panel->content_focus && p->panel->content_open(p->panel->content_focus->file);
  rows.push_back(toolkit::MenuItem::row("copy-lines", "Copy Lines", act([tab = f.tab, side = f.side](UiRoot& r) {
                                          r.explorer_copy_lines(tab, side);
                                        }))
                     .with_disabled(!on_inline));
  if (f.file.index() < p->panel->file_paths.size()) {
    const std::string full = explorer_location::explorer_entry_text(*p, core::model::FileOrFolderId{f.file});
    // relative_to_root compares two texts, so the root has to be written the way the file's path
    // is: through the same function for a host root, else from the root's location.
    const std::string root = p->host_root
                                 ? explorer_location::explorer_entry_text(*p, core::model::FileOrFolderId{p->panel->root})
                                 : p->root_location.to_string();
    const auto copy = [&](std::string text) {
      return act([text = std::move(text)](UiRoot& r) {
        r.app_->platform().write_to_clipboard(toolkit::ClipboardItem{text, {}});
      });
    };
    rows.push_back(toolkit::MenuItem::separator());
    rows.push_back(toolkit::MenuItem::row("copy-path", "Copy Path", copy(full)));
    rows.push_back(toolkit::MenuItem::row("copy-relative-path", "Copy Relative Path",
                                          copy(leaf_texts::relative_to_root(full, root))));
    rows.push_back(toolkit::MenuItem::row("copy-name", "Copy Name", copy(place_rows::place_name(full))));
  }
  if (file_is_unsaved(f)) {
    rows.push_back(toolkit::MenuItem::separator());
    rows.push_back(toolkit::MenuItem::row("save", "Save", act([f](UiRoot& r) { r.save_files({f}); })));
    rows.push_back(
        toolkit::MenuItem::row("discard", "Discard Changes…", act([f](UiRoot& r) { r.ask_discard({f}); })));
  }
  return rows;
}

// The slot is shared with other explorer menus, so a filled slot is not enough: it must hold the
// very model recorded when this menu opened.
bool UiRoot::explorer_content_menu_open() const {
  const std::optional<toolkit::PopupMenu>& held = popup_menus[kExplorerMenuSlot];
  // The menu hands out its model only to a caller that may change it.
  return explorer_content_menu && held && explorer_content_menu->menu == &const_cast<toolkit::PopupMenu&>(*held).model();
}

void UiRoot::close_explorer_content_menu() {
  if (explorer_content_menu_open()) {
    popup_menus[kExplorerMenuSlot].reset();
    refresh();
  }
  // Outside the `if`, so a record left over after another menu took the slot is dropped too.
  explorer_content_menu.reset();
}

// --- saving ---

void UiRoot::leaf_save(const EditorFocus& key) {
  trace_seam(fmt::format("leaf_save {} {}", key.side, key.file.index()));
  if (!explorer_tabs.contains(key.tab)) return;
  // Only this entry asks about a conflict. leaf_save_now writes without asking, so its callers
  // must have sorted conflicts out first.
  if (file_in_disk_conflict(key)) return ask_conflict({key}, std::nullopt);
  leaf_save_now(key);
}

void UiRoot::leaf_save_now(const EditorFocus& key) {
  auto it = explorer_tabs.find(key.tab);
  if (it == explorer_tabs.end() || key.side > 1) return;
  // Fetched now and captured by value: by the time a reply comes, the file may no longer be listed
  // as unsaved.
  const std::string name = unsaved_file_name(key).value_or("the file");
  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  const bool sent = it->second.coordinator &&
                    it->second.coordinator->send(ExplorerCmd::Save{key.side, key.file, std::move(reply)});
  // No coordinator, or one that takes no more commands. It is reported at once instead of after
  // the full wait.
  if (!sent) {
    notify_user(leaf_notice(leaf_texts::not_saved(name, leaf_texts::kStopped), NoticeLevel::Error));
    return;
  }
  await_reply<base::IoResult<void>>(
      app_->executor(), std::move(answer), kLeafSaveLimit,
      [self = weak_self, name](ReplyOutcome<base::IoResult<void>> outcome) {
        auto r = self.upgrade();
        if (!r) return;
        UiRoot& root = r->get();
        // The order matters: how the wait ended is settled first, an absent reply next, and only
        // then is the reply opened to see whether the write itself failed.
        if (outcome.end == ReplyEnd::TimedOut)
          root.notify_user(leaf_notice(leaf_texts::not_saved(name, leaf_texts::kNoAnswer), NoticeLevel::Error));
        else if (outcome.end == ReplyEnd::Closed || !outcome.reply)
          root.notify_user(leaf_notice(leaf_texts::not_saved(name, leaf_texts::kStopped), NoticeLevel::Error));
        else if (!*outcome.reply)
          root.notify_user(leaf_notice("Save failed: " + outcome.reply->error().message, NoticeLevel::Error));
        else
          root.log_quietly(NoticeLevel::Done, "Saved");
        root.refresh();
      });
}

void UiRoot::explorer_save_all(TabId tab, bool close) {
  if (!explorer_tabs.contains(tab)) return;
  // Files in conflict are held back, the rest can be written. With a.txt in conflict and b.txt
  // merely unsaved, b.txt is saved now and a.txt goes into the question.
  std::vector<EditorFocus> held, others;
  for (uint8_t side = 0; side < 2; ++side)
    for (const EditorFocus& f : explorer_side_unsaved(tab, side)) (file_in_disk_conflict(f) ? held : others).push_back(f);
  if (held.empty()) return explorer_save_all_now(tab, close);
  // The others are saved at once; a close waits in the conflict question.
  for (const EditorFocus& f : others) leaf_save_now(f);
  // The conflict question takes over from the close question, and the wish to close goes along as
  // the tab id.
  if (close_tab_request == tab) close_tab_request.reset();
  ask_conflict(std::move(held), close ? std::optional(tab) : std::nullopt);
}

void UiRoot::explorer_save_all_now(TabId tab, bool close) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  auto [reply, answer] = base::reply_channel<std::vector<SavedFile>>();
  const bool sent = it->second.coordinator && it->second.coordinator->send(ExplorerCmd::SaveAll{std::move(reply)});
  if (!sent) {
    notify_user(leaf_notice(fmt::format("Save failed: {}", leaf_texts::kStopped), NoticeLevel::Error));
    return;
  }
  // The callback carries the tab's id and not the iterator above, since the tab may be closed
  // during the wait.
  await_reply<std::vector<SavedFile>>(
      app_->executor(), std::move(answer), kLeafSaveLimit,
      [self = weak_self, tab, close](ReplyOutcome<std::vector<SavedFile>> outcome) {
        auto r = self.upgrade();
        if (!r) return;
        UiRoot& root = r->get();
        root.refresh();
        // No word from the coordinator: the tab stays, and so does its question.
        if (outcome.end != ReplyEnd::Answered || !outcome.reply) {
          const std::string_view why = outcome.end == ReplyEnd::TimedOut ? leaf_texts::kNoAnswer : leaf_texts::kStopped;
          root.notify_user(leaf_notice(fmt::format("Save failed: {}", why), NoticeLevel::Error));
          return;
        }
        // The question is settled by any answer, even one with failures; in that case the tab
        // stays open because of the return below.
        if (root.close_tab_request == tab) root.close_tab_request.reset();
        std::string failures;
        for (const SavedFile& saved : *outcome.reply)
          if (!saved.result) failures += (failures.empty() ? "" : "; ") + saved.result.error().message;
        if (!failures.empty()) {
          root.notify_user(leaf_notice("Save failed: " + failures, NoticeLevel::Error));
          return;
        }
        const size_t n = outcome.reply->size();
        root.log_quietly(NoticeLevel::Done, n == 0   ? std::string("Nothing to save")
                                            : n == 1 ? std::string("Saved 1 file")
                                                     : fmt::format("Saved {} files", n));
        // The tab may have gone while the save ran, so it is looked up again before it is closed.
        if (close && root.state.tabs().index_of(tab)) root.state.close_tab(tab);
      });
}

// --- neighbours' questions ---

std::vector<std::filesystem::path> UiRoot::explorer_selected_paths(TabId tab, uint8_t side) const {
  if (explorer_entries.selected_paths) return explorer_entries.selected_paths(tab, side);
  return {};
}

std::vector<std::pair<core::model::FileId, std::filesystem::path>> UiRoot::explorer_unsaved_under(
    TabId tab, uint8_t side, const std::filesystem::path& path) const {
  if (explorer_entries.unsaved_under) return explorer_entries.unsaved_under(tab, side, path);
  return {};
}

}  // namespace quibra::ui
