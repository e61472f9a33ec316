// The editor's keys, actions, whole-selection rewrites and context menu. A
// keystroke becomes a caret motion, an edit, an action or nothing; edits go
// out through the edit transport, and keys that come while one awaits its
// publication wait in the queue.
#include <fmt/format.h>

#include "ui/editing/editor_keys.h"
#include "ui/editing/editor_text_input.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/ui_root.h"
#include "view/text_cursor/indent.h"

namespace quibra::ui {

using core::content::ContentSnapshot;
using core::coordinator::handle::SessionCmd;
using core::model::SideId;
using view::text_cursor::Point;
namespace command = view::text_cursor::command;
namespace cmd = command::cmd;
namespace position = view::text_cursor::position;

namespace {

// A clipboard text that came while an edit awaited its publication waits
// in the key queue under this name; no key the toolkit makes holds a NUL.
constexpr std::string_view kPasteKey("\0paste", 6);

// A key that must wait, as it waits. Whether the platform's input method
// types a plain key's character is known as the key comes: a frame drawn
// before the key is replayed can start the input method, and the key's
// character would then be left to a method that never saw the key. A
// character the method types comes again as its committed text; one it
// does not waits as typed text.
std::optional<toolkit::Keystroke> waiting_form(const toolkit::Keystroke& k, bool platform_types) {
  const toolkit::Modifiers& mods = k.modifiers;
  const bool typing = k.key == "space" || (k.key_char && k.key != "tab" && k.key != "enter");
  if (mods.control || mods.platform || !typing || k.key == kPasteKey || k.key == editor_text_input::kTypedTextKey ||
      !editor_key(k.key, mods, 1).is_nothing())
    return k;
  if (platform_types) return std::nullopt;
  return toolkit::Keystroke{mods, std::string(editor_text_input::kTypedTextKey), k.key_char ? *k.key_char : " "};
}

command::IndentStyle indent_style(const ContentSnapshot& content) {
  const std::optional<view::text_cursor::indent::IndentGuess> guess = view::text_cursor::indent::detect(content);
  if (!guess || guess->kind == view::text_cursor::indent::IndentGuess::Kind::Tabs) return command::IndentStyle::tabs();
  return command::IndentStyle::spaces(guess->width);
}

}  // namespace

bool UiRoot::handle_editor_keystroke(const toolkit::Keystroke& k) {
  if (editor.hex_focus) return hex_keystroke(k) || stand_in_takes("editor", k);
  return editor_text_keystroke(k) || stand_in_takes("editor", k);
}

bool UiRoot::editor_text_keystroke(const toolkit::Keystroke& k) {
  // 1–3. A focus on the active tab; while an edit awaits, every key waits,
  // and so does every key behind one that waits: keys go out in order.
  if (!editor.text_focus) return false;
  const EditorFocus focus = *editor.text_focus;
  if (focus.tab != state.tabs().active_tab().id) return false;
  if (editor_awaiting_publish(focus) || !editor.queued_keys.empty()) {
    if (std::optional<toolkit::Keystroke> waiting = waiting_form(k, *text_input_active))
      editor.queued_keys.push_back(std::move(*waiting));
    return true;
  }
  // A focus without a caret edits nothing yet.
  if (editor.selections.items.empty()) return false;
  // 4. Escape steps back one thing at a time.
  if (k.key == "escape") {
    if (editor.menu_open) {
      editor.menu_open = false;
    } else if (editor.marked_text) {
      editor.marked_text.reset();
    } else if (editor.selections.items.size() < 2) {
      exit_edit_mode_to_focus(focus);
      return true;
    } else {
      editor.selections = sel::Selections::single(editor.selections.primary_selection());
      reset_caret_blink();
    }
    refresh();
    return true;
  }
  // 5–6. The content as it is now.
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) {
    editor = EditorState{};
    refresh();
    return false;
  }
  editor.selections = editor.selections.clamped(*content);
  if (k.key == kPasteKey) {
    if (!k.key_char) return true;
    return editor_key_edit(focus, *content, cmd::Paste{*k.key_char});
  }

  // 7. The key map.
  const EditorKey mapped = editor_key(k.key, k.modifiers, editor_page_rows(focus));
  if (const auto* m = std::get_if<EditorKey::Move>(&mapped.value)) {
    editor.selections = editor_move(focus, *content, m->move).selections;
    reveal_caret(focus, editor.cursor());
    reset_caret_blink();
    refresh();
    return true;
  }
  if (const auto* e = std::get_if<EditorKey::Edit>(&mapped.value)) return editor_key_edit(focus, *content, e->command);
  if (const auto* a = std::get_if<EditorKey::Action>(&mapped.value)) {
    editor_action(focus, uint8_t(a->action), *content, *window_);
    reset_caret_blink();
    refresh();
    return true;
  }

  // 8. What the map leaves: Tab, Enter, space and typed text.
  const toolkit::Modifiers& mods = k.modifiers;
  if (mods.control || mods.platform) return false;
  if (k.key == "tab") {
    const uint32_t tab_size = settings.snapshot().editor.tab_size();
    const command::IndentStyle style = indent_style(*content);
    if (mods.shift) return editor_key_edit(focus, *content, cmd::Outdent{tab_size, style});
    return editor_key_edit(focus, *content, cmd::Indent{tab_size, style});
  }
  if (k.key == "enter") return editor_key_edit(focus, *content, cmd::Newline{});
  const bool platform_types = *text_input_active;
  if (k.key == "space") {
    // The input method types the space itself.
    if (platform_types) return true;
    return editor_key_edit(focus, *content, cmd::Insert{" "});
  }
  if (k.key_char) {
    if (k.key == editor_text_input::kTypedTextKey || !platform_types)
      return editor_key_edit(focus, *content, cmd::Insert{*k.key_char});
    return true;
  }
  return false;
}

bool UiRoot::editor_key_edit(const EditorFocus& focus, const ContentSnapshot& content,
                             const command::EditCommand& command) {
  // A caret inside a fold opens it, and that is all the key does.
  if (reveal_folds_at_carets(focus)) {
    refresh();
    return true;
  }
  editor_edit(focus, content, command);
  reset_caret_blink();
  refresh();
  return true;
}

void UiRoot::editor_action(const EditorFocus& focus, uint8_t action, const ContentSnapshot& content,
                           toolkit::Window&) {
  toolkit::Platform& platform = app_->platform();
  switch (EditorAction(action)) {
    case EditorAction::Cut:
      if (std::optional<std::string> text = command::selected_text(content, editor.selections)) {
        platform.write_to_clipboard(toolkit::ClipboardItem{std::move(*text), {}});
        editor_edit(focus, content, cmd::Insert{""});
      }
      return;
    case EditorAction::Copy:
      if (std::optional<std::string> text = command::selected_text(content, editor.selections))
        platform.write_to_clipboard(toolkit::ClipboardItem{std::move(*text), {}});
      return;
    case EditorAction::Paste: {
      // The clipboard answers later; the text goes where the carets are then,
      // and nowhere once the editor moved to another file.
      toolkit::WeakEntity<UiRoot> self = weak_self;
      platform.read_from_clipboard([self, focus](std::optional<toolkit::ClipboardItem> item) {
        auto r = self.upgrade();
        if (!r || !item || item->text.empty()) return;
        r->get().editor_paste_arrived(focus, std::move(item->text));
      });
      return;
    }
    case EditorAction::SelectAll:
      editor.selections = sel::Selections::all(content);
      return;
    case EditorAction::Undo:
    case EditorAction::Redo:
      send_history(focus, EditorAction(action) == EditorAction::Redo);
      return;
    case EditorAction::Save:
      if (compare_tabs.contains(focus.tab))
        save_file(focus.tab, focus.side, focus.file);
      else if (explorer_tabs.contains(focus.tab))
        leaf_save(focus);
      return;
    case EditorAction::Discard:
      ask_discard(std::vector<EditorFocus>{focus});
      return;
  }
}

void UiRoot::editor_paste_arrived(const EditorFocus& focus, std::string text) {
  if (editor.text_focus != focus) return;
  // Behind the keys that wait, as they were typed before it came.
  toolkit::Keystroke paste{{}, std::string(kPasteKey), std::move(text)};
  if (editor_awaiting_publish(focus) || !editor.queued_keys.empty()) {
    editor.queued_keys.push_back(std::move(paste));
    return;
  }
  editor_text_keystroke(paste);
}

void UiRoot::editor_rewrite(const EditorFocus& focus, const ContentSnapshot& content,
                            const command::EditCommand& command) {
  // The size is known before anything is computed.
  uint64_t size = 0;
  bool multi_line = false;
  for (const sel::Selection& s : editor.selections.items) {
    const view::text_cursor::PointRange r = s.range();
    size += position::point_offset(content, r.end) - position::point_offset(content, r.start);
    multi_line |= r.start.row != r.end.row;
  }
  const bool sorts = std::holds_alternative<cmd::SortLines>(command);
  if (sorts && !multi_line) size = content.len_bytes();
  if (size > kRewriteLimit) {
    notify_user(Notice{.primary = std::nullopt,
                       .secondary = std::nullopt,
                       .kind = NoticeKind::General,
                       .tab = focus.tab,
                       .message = fmt::format("This is too much text to rewrite as an edit (over {} MiB)",
                                              kRewriteLimit >> 20),
                       .title = std::nullopt,
                       .sticky = false,
                       .level = NoticeLevel::Warning});
    return;
  }
  command::EditOutcome out = command::apply(content, editor.selections, command, command::AllRows{});
  if (!out.edits.empty())
    editor_send_outcome(focus, content, std::move(out));
  else if (sorts)
    log_quietly(NoticeLevel::Done, "Nothing to sort: the lines are in order");
  reset_caret_blink();
  refresh();
}

void UiRoot::editor_open_menu(const EditorFocus& focus, uint32_t row, uint32_t column, float x, float y) {
  const Point at{row, column};
  bool inside = false;
  if (editor.text_focus == focus && !editor.selections.items.empty()) {
    const sel::Selection& primary = editor.selections.primary_selection();
    const view::text_cursor::PointRange r = primary.range();
    inside = !primary.empty() && !(at < r.start) && !(r.end < at);
  }
  if (!inside) {
    if (editor.text_focus != focus) editor = EditorState{};
    editor.text_focus = focus;
    editor.selections = sel::Selections::caret(at);
  }
  editor.menu_position = toolkit::Point{x, y};
  editor.menu_open = true;
  reset_caret_blink();
  refresh();
}

void UiRoot::editor_menu_action(int8_t code) {
  editor.menu_open = false;
  editor_menu_request.reset();
  if (hex_menu_action(code)) return;
  if (editor.text_focus && window_ && code >= 0) {
    const EditorFocus focus = *editor.text_focus;
    if (const std::optional<ContentSnapshot> content = focused_content(focus)) {
      editor_action(focus, uint8_t(code), *content, *window_);
      reset_caret_blink();
    }
  }
  refresh();
}

// --- saving one file ---

void UiRoot::save_file(app::TabId tab, uint8_t pane, core::model::FileId file) {
  if (!compare_tabs.contains(tab)) return;
  // Saving over a file that changed on disk asks first.
  if (const EditorFocus f{tab, pane, file}; file_in_disk_conflict(f)) return ask_conflict({f}, std::nullopt);
  save_file_now(tab, pane, file);
}

void UiRoot::save_file_now(app::TabId tab, uint8_t pane, core::model::FileId file) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  // A stopped coordinator drops the reply, which ends the wait below.
  if (it->second.handle) outbox->send(it->second.handle, SessionCmd{SessionCmd::Save{SideId{pane}, file, std::move(reply)}});
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const std::string name = unsaved_file_name(EditorFocus{tab, pane, file}).value_or("the file");
  await_reply<base::IoResult<void>>(app_->executor(), std::move(answer), std::nullopt,
                                    [self, name](ReplyOutcome<base::IoResult<void>> outcome) {
                                      if (auto r = self.upgrade()) r->get().save_answered(name, std::move(outcome));
                                    });
}

void UiRoot::save_answered(const std::string& name, ReplyOutcome<base::IoResult<void>> outcome) {
  if (outcome.end != ReplyEnd::Answered || !outcome.reply) {
    // The edits may have gone with the coordinator: never without a word.
    notify_user(Notice{.primary = std::nullopt,
                       .secondary = std::nullopt,
                       .kind = NoticeKind::Save,
                       .tab = std::nullopt,
                       .message = fmt::format("Save failed: the comparison stopped before “{}” was saved", name),
                       .title = std::nullopt,
                       .sticky = false,
                       .level = NoticeLevel::Error});
    return;
  }
  if (*outcome.reply) {
    log_quietly(NoticeLevel::Done, "Saved");
  } else {
    notify_user(Notice{.primary = std::nullopt,
                       .secondary = std::nullopt,
                       .kind = NoticeKind::Save,
                       .tab = std::nullopt,
                       .message = fmt::format("Save failed: {}", outcome.reply->error().message),
                       .title = std::nullopt,
                       .sticky = false,
                       .level = NoticeLevel::Error});
  }
  refresh();
}

}  // namespace quibra::ui
