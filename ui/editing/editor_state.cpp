// The live editor: its caret bookkeeping, and the transport of its edits.
// The editor never changes a content itself: it computes edits against the
// published revision, hands them to the tab's session and waits for the
// edited revision, or the coordinator's word that there is none, queueing
// the keys that come meanwhile. A key is never computed on a text that an
// edit still on its way is about to replace: the coordinator would refuse
// it, and the keys after it would land away from the caret.
#include "ui/editing/editor_state.h"

#include <algorithm>

#include "base/invariant.h"
#include "core/session/explorer.h"
#include "fmt/format.h"
#include "ui/commands/editing_commands.h"
#include "ui/explorer/state.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using core::content::ContentSnapshot;
using core::coordinator::handle::SessionCmd;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::SideId;
namespace command = view::text_cursor::command;

namespace {

// How long a wait with no answer to come lasts.
constexpr std::chrono::seconds kPublishLapse{1};
constexpr std::chrono::milliseconds kCaretBlinkHalfPeriod{500};
// The longest a redraw waits for an edit's publication: two frames.
constexpr std::chrono::milliseconds kFrameHoldForEdit{33};

// One half period of the caret's blink at a time, while its epoch is the
// newest and the editor edits something.
void blink_after(toolkit::Executor& executor, toolkit::WeakEntity<UiRoot> self, uint64_t epoch) {
  executor
      .timer(kCaretBlinkHalfPeriod,
             [&executor, self, epoch] {
               auto r = self.upgrade();
               if (!r) return;
               UiRoot& root = r->get();
               if (root.blink_epoch != epoch || !root.editor.text_focus) return;
               root.caret_visible = !root.caret_visible;
               root.refresh();
               blink_after(executor, self, epoch);
             })
      .detach();
}

}  // namespace

void CaretHistory::record(const CaretKey& key, sel::Selections selections) {
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.emplace_back(key, std::move(selections));
}

const sel::Selections* CaretHistory::find(const CaretKey& key) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

void CaretHistory::rekey(uint8_t side, FileId old_file, FileId new_file) {
  for (auto& [key, _] : entries_)
    if (key.side == side && key.file == old_file) key.file = new_file;
}

view::text_cursor::Point EditorState::cursor() const {
  QUIBRA_INVARIANT(selections.primary < selections.items.size(), "the primary caret is one of the selections");
  return selections.primary_selection().head;
}

void EditorState::set_caret(uint32_t line, uint32_t column) { selections = sel::Selections::caret({line, column}); }

void EditorState::collapse() { selections = selections.collapsed(); }

void EditorState::rekey_file(app::TabId tab, uint8_t side, FileId old_file, FileId new_file) {
  const EditorFocus old_focus{tab, side, old_file};
  if (text_focus == old_focus) {
    text_focus->file = new_file;
    caret_history.rekey(side, old_file, new_file);
    for (std::optional<AwaitedPublish>* awaited : {&awaiting_edit, &awaiting_history})
      if (*awaited && (*awaited)->side == side && (*awaited)->file == old_file) (*awaited)->file = new_file;
  }
  if (hex_focus && hex_focus->focus == old_focus) hex_focus->focus.file = new_file;
}

std::optional<ContentSnapshot> UiRoot::focused_content(const EditorFocus& focus) const {
  QUIBRA_INVARIANT(focus.side <= 1, "an editor focus names side 0 or 1");
  if (explorer_tabs.contains(focus.tab)) return leaf_content(focus);
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  const std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session) return std::nullopt;
  const auto& of = ready->session->file_align_of[focus.side];
  if (focus.file.index() >= of.size() || !of[focus.file.index()]) return std::nullopt;
  if (!it->second.stage.aligned.is_expanded(*of[focus.file.index()])) return std::nullopt;
  return snapshot->content(SideId{focus.side}, focus.file);
}

std::optional<FileAlignId> UiRoot::focus_pair(const EditorFocus& focus) const {
  QUIBRA_INVARIANT(focus.side <= 1, "an editor focus names side 0 or 1");
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  const auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session) return std::nullopt;
  const auto& of = ready->session->file_align_of[focus.side];
  if (focus.file.index() >= of.size()) return std::nullopt;
  return of[focus.file.index()];
}

std::optional<ReadyCompare> UiRoot::editor_ready(app::TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session || !ready->statuses) return std::nullopt;
  return ReadyCompare{snapshot, ready->session, ready->statuses, {}};
}

bool UiRoot::editor_edit(const EditorFocus& focus, const ContentSnapshot& content,
                         const command::EditCommand& command) {
  return editor_send_outcome(focus, content, command::apply(content, editor.selections, command, command::AllRows{}));
}

namespace {

// Typed text is never lost without a word: once per stopped session.
void tell_edits_not_applied(UiRoot& root, const std::shared_ptr<SessionHandle>& handle, const EditorFocus& focus) {
  auto& told_list = root.refused_edit_told;
  const bool told = std::any_of(told_list.begin(), told_list.end(),
                                [&](const std::weak_ptr<SessionHandle>& w) { return w.lock() == handle; });
  if (told) return;
  std::erase_if(told_list, [](const std::weak_ptr<SessionHandle>& w) { return w.expired(); });
  told_list.push_back(handle);
  std::string name;
  if (const auto* ready = handle->snapshot()->load.ready(); ready && ready->session) {
    const core::model::SessionSide& side = ready->session->side(SideId{focus.side});
    if (focus.file.index() < side.files.size()) name = side.file(focus.file).name;
  }
  root.notify_user(Notice{.primary = std::nullopt,
                          .secondary = std::nullopt,
                          .kind = NoticeKind::General,
                          .tab = focus.tab,
                          .message = name.empty() ? std::string("Edits to a file were not applied: the comparison has stopped")
                                                  : fmt::format("Edits to “{}” were not applied: the comparison has stopped", name),
                          .title = std::nullopt,
                          .sticky = false,
                          .level = NoticeLevel::Warning});
}

// An edit of a file open inline in an explorer tab goes to the tab's
// explorer coordinator.
bool explorer_send_edit(UiRoot& root, const EditorFocus& focus, const ContentSnapshot& content,
                        command::EditOutcome out) {
  const ExplorerTabState& tab = root.explorer_tabs.at(focus.tab);
  std::vector<core::coordinator::cmd::TextEdit> edits;
  edits.reserve(out.edits.size());
  for (command::TextEdit& e : out.edits) edits.push_back({e.range.start, e.range.end, std::move(e.text)});
  using core::coordinator::explorer::ExplorerCmd;
  if (!tab.coordinator || !tab.coordinator->send(ExplorerCmd::Edit{focus.side, focus.file, content.revision,
                                                                    std::move(edits)})) {
    // Typed text is never lost without a word.
    const std::string name = root.unsaved_file_name(focus).value_or("a file");
    root.notify_user(plain_notice(fmt::format("Edits to “{}” were not applied: the explorer has stopped", name),
                                  NoticeLevel::Warning));
    return false;
  }
  // The explorer's coordinator sends no answer: the keys behind this edit
  // wait for its new revision, or for the lapse when it was refused.
  root.editor.awaiting_edit = AwaitedPublish{root.now(), focus.side, content.revision, focus.file, nullptr};
  root.editor.selections = std::move(out.selections);
  root.reveal_caret(focus, root.editor.cursor());
  root.reset_caret_blink();
  root.refresh();
  return true;
}

}  // namespace

bool UiRoot::editor_send_outcome(const EditorFocus& focus, const ContentSnapshot& content, command::EditOutcome out) {
  if (out.edits.empty()) {
    editor.selections = std::move(out.selections);
    return false;
  }
  editor.caret_history.record({focus.side, focus.file, content.revision}, editor.selections.clamped(content));
  if (explorer_tabs.contains(focus.tab)) return explorer_send_edit(*this, focus, content, std::move(out));
  auto it = compare_tabs.find(focus.tab);
  if (it == compare_tabs.end() || !it->second.handle) return false;
  const std::shared_ptr<SessionHandle> handle = it->second.handle;
  std::vector<core::coordinator::cmd::TextEdit> edits;
  edits.reserve(out.edits.size());
  for (command::TextEdit& e : out.edits) edits.push_back({e.range.start, e.range.end, std::move(e.text)});
  auto [reply, answer] = base::reply_channel<uint64_t>();
  const bool accepted =
      outbox->send(handle, SessionCmd{SessionCmd::Edit{SideId{focus.side}, focus.file, content.revision,
                                                       std::move(edits), std::move(reply)}});
  if (!accepted) {
    tell_edits_not_applied(*this, handle, focus);
    return false;
  }
  auto heard = std::make_shared<EditHeard>();
  await_reply<uint64_t>(app_->executor(), std::move(answer), std::nullopt,
                        [heard, self = weak_self, weak_handle = std::weak_ptr<SessionHandle>(handle),
                         focus](ReplyOutcome<uint64_t> outcome) {
                          if (outcome.reply) {
                            heard->shown_in = *outcome.reply;
                          } else {
                            heard->closed = true;
                            // The coordinator stopped with the edit unapplied.
                            if (auto h = weak_handle.lock(); h)
                              if (auto r = self.upgrade()) tell_edits_not_applied(r->get(), h, focus);
                          }
                          // A refusal may publish nothing: the keys behind it go at the next frame.
                          if (auto r = self.upgrade()) r->get().refresh();
                        });
  editor.awaiting_edit = AwaitedPublish{now(), focus.side, content.revision, focus.file, std::move(heard)};
  editor.selections = std::move(out.selections);
  reveal_caret(focus, editor.cursor());
  reset_caret_blink();
  refresh();
  return true;
}

void UiRoot::send_history(const EditorFocus& focus, bool redo) {
  editor.collapse();
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (auto ex = explorer_tabs.find(focus.tab); ex != explorer_tabs.end()) {
    using core::coordinator::explorer::ExplorerCmd;
    if (!content || !ex->second.coordinator) return;
    const bool sent = redo ? ex->second.coordinator->send(ExplorerCmd::Redo{focus.side, focus.file})
                           : ex->second.coordinator->send(ExplorerCmd::Undo{focus.side, focus.file});
    if (sent) editor.awaiting_history = AwaitedPublish{now(), focus.side, content->revision, focus.file, nullptr};
    return;
  }
  auto it = compare_tabs.find(focus.tab);
  if (!content || it == compare_tabs.end() || !it->second.handle) return;
  const SideId side{focus.side};
  auto [reply, answer] = base::reply_channel<uint64_t>();
  const bool accepted =
      outbox->send(it->second.handle, redo ? SessionCmd{SessionCmd::Redo{side, focus.file, std::move(reply)}}
                                           : SessionCmd{SessionCmd::Undo{side, focus.file, std::move(reply)}});
  if (!accepted) return;
  // Keys wait for the answer as they do behind an edit: computed on the
  // text before the step, they would be refused once it lands.
  auto heard = std::make_shared<EditHeard>();
  await_reply<uint64_t>(app_->executor(), std::move(answer), std::nullopt,
                        [heard, self = weak_self](ReplyOutcome<uint64_t> outcome) {
                          if (outcome.reply)
                            heard->shown_in = *outcome.reply;
                          else
                            heard->closed = true;
                          if (auto r = self.upgrade()) r->get().refresh();
                        });
  editor.awaiting_history = AwaitedPublish{now(), focus.side, content->revision, focus.file, std::move(heard)};
}

bool UiRoot::editor_awaiting_publish(const EditorFocus& focus) {
  // An undo or redo in flight holds the keys too; once it shows, its
  // carets are back before any key behind it is computed.
  settle_awaiting_history();
  if (editor.awaiting_history && editor.awaiting_history->side == focus.side &&
      editor.awaiting_history->file == focus.file)
    return true;
  if (!editor.awaiting_edit) return false;
  const AwaitedPublish awaited = *editor.awaiting_edit;
  if (awaited.side != focus.side || awaited.file != focus.file) {
    editor.awaiting_edit.reset();
    return false;
  }
  // The generation is read before the content, so that the content is of
  // a snapshot at least that new.
  auto tab = compare_tabs.find(focus.tab);
  const uint64_t generation =
      tab != compare_tabs.end() && tab->second.handle ? tab->second.handle->snapshot()->generation : 0;
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) {
    editor.awaiting_edit.reset();
    return false;
  }
  if (content->revision != awaited.revision) {
    editor.awaiting_edit.reset();
    editor.caret_history.record({focus.side, focus.file, content->revision}, editor.selections);
    return false;
  }
  // Still the text the edit was made on. It stays so only when the edit
  // was refused (shown once its answer's generation is published) or the
  // coordinator went without answering.
  bool over = now() - awaited.sent_at >= kPublishLapse;
  if (const EditHeard* heard = awaited.heard.get())
    over = heard->closed || (heard->shown_in && generation >= *heard->shown_in);
  if (!over) return true;
  editor.awaiting_edit.reset();
  return false;
}

bool UiRoot::frame_waits_for_edit() {
  // A typed key drew a frame of the old text at once, and its publication,
  // landing while that frame was drawn, showed only in the frame after.
  if (!editor.awaiting_edit || !editor.text_focus) return false;
  const AwaitedPublish& awaited = *editor.awaiting_edit;
  const EditorFocus& focus = *editor.text_focus;
  if (awaited.side != focus.side || awaited.file != focus.file) return false;
  const ScrollClock::time_point at = now();
  if (at - awaited.sent_at >= kFrameHoldForEdit) return false;
  const EditHeard* heard = awaited.heard.get();
  if (heard && heard->closed) return false;
  auto tab = compare_tabs.find(focus.tab);
  if (tab == compare_tabs.end() || !tab->second.handle) return false;
  const uint64_t generation = tab->second.handle->snapshot()->generation;
  if (heard && heard->shown_in && generation >= *heard->shown_in) return false;
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content || content->revision != awaited.revision) return false;
  if (frame_hold_timed != awaited.sent_at) {
    // A publication that never comes still gets its frame.
    frame_hold_timed = awaited.sent_at;
    app_->executor()
        .timer(std::chrono::ceil<std::chrono::milliseconds>(kFrameHoldForEdit - (at - awaited.sent_at)),
               [self = weak_self] {
                 if (auto r = self.upgrade()) r->get().refresh();
               })
        .detach();
  }
  return true;
}

void UiRoot::replay_queued_keys() {
  if (!editor.queued_keys.empty()) {
    if (!editor.text_focus) {
      editor.queued_keys.clear();
    } else if (!editor_awaiting_publish(*editor.text_focus)) {
      // A key that finds an edit awaited again is queued again behind the
      // rest, by the dispatcher.
      // A key the editor does not take itself (Ctrl+S, Ctrl+Z) runs the
      // command bound to it, as it would have when it came.
      for (const toolkit::Keystroke& k : std::exchange(editor.queued_keys, {}))
        if (!handle_editor_keystroke(k)) {
          std::optional<std::string> command = resolve_command_for_keystroke(k, editing_commands::is_editing_command);
          if (!command) command = resolve_command_for_keystroke(k);
          if (command) execute_command(ActionTriggerSource::Keyboard, *command);
        }
    }
  }
  if (editor.leave_when_drained && editor.queued_keys.empty()) {
    editor = EditorState{};
    refresh();
  }
}

void UiRoot::settle_awaiting_history() {
  if (!editor.awaiting_history) return;
  const AwaitedPublish awaited = *editor.awaiting_history;
  const std::optional<EditorFocus> focus = editor.text_focus;
  if (!focus || focus->side != awaited.side || focus->file != awaited.file) {
    editor.awaiting_history.reset();
    return;
  }
  // The generation is read before the content, as for an edit.
  auto tab = compare_tabs.find(focus->tab);
  const uint64_t generation =
      tab != compare_tabs.end() && tab->second.handle ? tab->second.handle->snapshot()->generation : 0;
  const std::optional<ContentSnapshot> content = focused_content(*focus);
  if (!content) {
    editor.awaiting_history.reset();
    return;
  }
  if (content->revision == awaited.revision) {
    // Still the text before the step: over once the coordinator's answer
    // (nothing to take back) is published, or it stopped without one.
    bool over = now() - awaited.sent_at >= kPublishLapse;
    if (const EditHeard* heard = awaited.heard.get())
      over = heard->closed || (heard->shown_in && generation >= *heard->shown_in);
    if (over) editor.awaiting_history.reset();
    return;
  }
  editor.awaiting_history.reset();
  const sel::Selections* recorded = editor.caret_history.find({awaited.side, awaited.file, content->revision});
  if (!recorded) return;
  editor.selections = recorded->clamped(*content);
  reveal_caret(*focus, editor.cursor());
  reset_caret_blink();
  refresh();
}

void UiRoot::leave_edit_mode() {
  // Keys typed before the click are applied first, in order.
  if (!editor.queued_keys.empty() && editor.text_focus) {
    editor.leave_when_drained = true;
    return;
  }
  editor = EditorState{};
}

void UiRoot::exit_edit_mode_to_focus(const EditorFocus& focus) {
  const view::text_cursor::Point p = editor.cursor();
  leave_edit_mode();
  if (explorer_tabs.contains(focus.tab)) {
    if (const std::optional<uint32_t> row = leaf_display_row(focus, p)) {
      leaf_focus_content_row(focus, *row, false);
      leaf_reveal_display_row(focus, *row);
    }
  } else if (auto it = compare_tabs.find(focus.tab); it != compare_tabs.end()) {
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    const std::optional<FileAlignId> pair = focus_pair(focus);
    const view::pair_view::PairView* v = pair ? stage.pair_view(*pair) : nullptr;
    if (v && v->row_count() > 0) {
      const uint32_t row =
          std::min(v->buffer_to_display(size_t(focus.side), p.row, p.column, base::Bias::Left).row, v->row_count() - 1);
      const view::pair_view::RowPositions at = v->row_positions(row);
      stage.select_content_row({*pair, SideId{focus.side}, {at.left, at.right}});
      reveal_focused_row(focus.tab);
    }
  }
  refresh();
}

void UiRoot::reset_caret_blink() {
  // The caret shows at once; an older blink ends at its next tick.
  ++blink_epoch;
  caret_visible = true;
  if (editor.text_focus) blink_after(app_->executor(), weak_self, blink_epoch);
}

}  // namespace quibra::ui
