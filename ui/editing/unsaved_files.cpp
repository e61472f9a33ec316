// Which files hold unsaved edits, saving them (one, a tab's, a list, and
// automatically), discarding them, and closing a tab over them. Saves and
// discards are the coordinators' commands; the answers come back through
// reply waits that hold no thread.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "ui/compare_view/text_measure.h"
#include "core/session/explorer.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/unsaved.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using core::coordinator::handle::SessionCmd;
using core::model::FileId;
using core::model::SideId;
using app::TabId;

namespace {

// The limit of each single wait in await_saves_in_order. The save of a whole tab in save_all_now
// waits without one.
constexpr std::chrono::seconds kSaveLimit{60};
// Compared word for word with the error of a failed auto-save. A match turns the notice from an
// error into a warning, so a change of wording on either side loses the warning.
constexpr std::string_view kChangedOnDisk = "it changed on disk while it had unsaved edits";

Notice error_notice(std::string text, NoticeLevel level = NoticeLevel::Error) {
  return Notice{.primary = std::nullopt,
                .secondary = std::nullopt,
                .kind = NoticeKind::Save,
                .tab = std::nullopt,
                .message = std::move(text),
                .title = std::nullopt,
                .sticky = false,
                .level = level};
}

}  // namespace

// --- queries ---

std::optional<bool> UiRoot::file_unsaved_known(const EditorFocus& file) const {
  // Three answers: nullopt when the state cannot be read (no such tab, no coordinator or handle,
  // an explorer side above 1), otherwise true or false. A file without a content entry in the
  // snapshot counts as saved, so it gives false and not nullopt.
  if (auto ex = explorer_tabs.find(file.tab); ex != explorer_tabs.end()) {
    if (!ex->second.coordinator || file.side > 1) return std::nullopt;
    const auto snapshot = ex->second.coordinator->snapshot();
    const auto& contents = snapshot->panels[file.side].contents;
    const auto c = contents.find(file.file);
    return c != contents.end() && c->second.dirty;
  }
  auto it = compare_tabs.find(file.tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  const std::optional<core::content::ContentSnapshot> content =
      it->second.handle->snapshot()->content(SideId{file.side}, file.file);
  return content && content->dirty;
}

// An unknown state counts as saved here. Callers that must tell the two apart, as ask_discard
// does, use file_unsaved_known.
bool UiRoot::file_is_unsaved(const EditorFocus& file) const { return file_unsaved_known(file).value_or(false); }

// A conflict needs both unsaved edits and a change on disk. A file that changed on disk without
// edits is not one, and neither is a file whose state cannot be read.
bool UiRoot::file_in_disk_conflict(const EditorFocus& file) const {
  if (auto ex = explorer_tabs.find(file.tab); ex != explorer_tabs.end()) {
    if (!ex->second.coordinator || file.side > 1) return false;
    const auto snapshot = ex->second.coordinator->snapshot();
    const auto& contents = snapshot->panels[file.side].contents;
    const auto c = contents.find(file.file);
    return c != contents.end() && c->second.dirty && c->second.disk_conflict;
  }
  auto it = compare_tabs.find(file.tab);
  if (it == compare_tabs.end() || !it->second.handle) return false;
  const std::optional<core::content::ContentSnapshot> content =
      it->second.handle->snapshot()->content(SideId{file.side}, file.file);
  return content && content->dirty && content->disk_conflict;
}

std::vector<EditorFocus> UiRoot::tab_unsaved_files(TabId tab) const {
  // When this hook is set, its answer replaces the snapshots for both kinds of tab.
  if (editing.unsaved_files) return editing.unsaved_files(tab);
  std::vector<EditorFocus> out;
  if (explorer_tabs.contains(tab)) {
    for (size_t side = 0; side < 2; ++side)
      for (const EditorFocus& f : explorer_side_unsaved(tab, side)) out.push_back(f);
    return out;
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return out;
  // The map is ordered by (side, file): the left side's files first. The
  // snapshot is held here: a range over a temporary's member outlives it.
  const auto snapshot = it->second.handle->snapshot();
  for (const auto& [key, content] : snapshot->contents)
    if (content.dirty) out.push_back(EditorFocus{tab, uint8_t(key.first.value), key.second});
  return out;
}

std::vector<EditorFocus> UiRoot::selection_unsaved(TabId tab) const {
  std::vector<EditorFocus> out;
  auto it = compare_tabs.find(tab);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (it == compare_tabs.end() || !ready) return out;
  const core::model::Session& session = *ready->session;
  // The selected files and folders on each side. A selection not yet
  // reconciled with this session may name pairings it lacks.
  std::array<std::set<FileId>, 2> files;
  // Selected folders are kept as folders instead of being expanded into their files. Each unsaved
  // file then looks upwards for one of them, so the work follows the number of contents and not
  // the size of the folders.
  std::array<std::set<core::model::FolderId>, 2> folders;
  for (const view::selection::SelectionItem& item : it->second.stage.aligned.row_selection.items) {
    const size_t side = item.side.index();
    if (side > 1) continue;
    if (const auto* f = std::get_if<core::model::FileAlignId>(&item.align.value)) {
      if (f->index() < session.file_aligns.size())
        if (const auto id = session.file_align(*f).sides[side]) files[side].insert(*id);
    } else if (const auto* d = std::get_if<core::model::FolderAlignId>(&item.align.value)) {
      if (d->index() < session.folder_aligns.size())
        if (const auto id = session.folder_align(*d).sides[side]) folders[side].insert(*id);
    }
  }
  // Each unsaved file's parent chain once; the map is ordered by (side, file).
  for (const auto& [key, content] : ready->snapshot->contents) {
    const auto& [side_id, file] = key;
    const size_t side = side_id.index();
    if (!content.dirty || side > 1) continue;
    const core::model::SessionSide& sd = session.side(side_id);
    // The file ids come from the snapshot and are looked up in the session, so an id past the end
    // of its file list is skipped before sd.file is asked for it.
    if (file.index() >= sd.files.size()) continue;
    // A file is covered when it is selected itself or when a folder above it is. With folder a
    // selected, a/b/f.txt is not in the file set; the walk tries b, then a, and stops there. It
    // also ends at a file or folder without a parent.
    bool covered = files[side].contains(file);
    for (std::optional<core::model::FolderId> up = sd.file(file).parent;
         !covered && !folders[side].empty() && up && up->index() < sd.folders.size(); up = sd.folder(*up).parent)
      covered = folders[side].contains(*up);
    if (covered) out.push_back(EditorFocus{tab, uint8_t(side), file});
  }
  return out;
}

std::vector<EditorFocus> UiRoot::explorer_selection_unsaved(TabId tab, uint8_t side) const {
  std::vector<EditorFocus> out;
  auto it = explorer_tabs.find(tab);
  if (side > 1 || it == explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->shown) return out;
  // A set, because a file can be found twice: once selected itself and once under a selected
  // folder. It also puts the result in the order of the file ids.
  std::set<FileId> found;
  for (const std::filesystem::path& entry : explorer_selected_paths(tab, side))
    for (const auto& [file, path] : explorer_unsaved_under(tab, side, entry)) found.insert(file);
  for (FileId f : found) out.push_back(EditorFocus{tab, side, f});
  return out;
}

// --- saving ---

void UiRoot::save_files(const std::vector<EditorFocus>& files) {
  // The files may belong to different tabs and kinds of tab. A file whose tab is in neither map is
  // passed over without a notice.
  for (const EditorFocus& f : files) {
    if (compare_tabs.contains(f.tab))
      save_file(f.tab, f.side, f.file);
    else if (explorer_tabs.contains(f.tab))
      leaf_save(f);
  }
}

void UiRoot::save_all_in_tab(TabId tab, bool closing) {
  if (editing.save_all_in_tab) return editing.save_all_in_tab(tab, closing);
  if (explorer_tabs.contains(tab)) return explorer_save_all(tab, closing);
  if (!compare_tabs.contains(tab)) return;
  std::vector<EditorFocus> held, others;
  // Files in conflict are split from the rest. With three unsaved files of which one changed on
  // disk, two are saved at once and one goes into the question. Without a conflict, one SaveAll
  // covers the whole tab.
  for (const EditorFocus& f : tab_unsaved_files(tab)) (file_in_disk_conflict(f) ? held : others).push_back(f);
  if (held.empty()) return save_all_now(tab, closing);
  // The others are saved at once; the close waits in the conflict question,
  // which takes the close question's place.
  for (const EditorFocus& f : others) save_file_now(f.tab, f.side, f.file);
  if (close_tab_request == tab) close_tab_request.reset();
  ask_conflict(std::move(held), closing ? std::optional(tab) : std::nullopt);
}

void UiRoot::save_all_now(TabId tab, bool closing) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  // One half of the channel travels with the command and the other is waited on. The window is
  // held weakly, so an answer that comes after it is gone does nothing.
  auto [reply, answer] = base::reply_channel<std::vector<core::coordinator::cmd::SavedFile>>();
  if (it->second.handle) outbox->send(it->second.handle, SessionCmd{SessionCmd::SaveAll{std::move(reply)}});
  toolkit::WeakEntity<UiRoot> self = weak_self;
  await_reply<std::vector<core::coordinator::cmd::SavedFile>>(
      app_->executor(), std::move(answer), std::nullopt,
      [self, tab, closing](ReplyOutcome<std::vector<core::coordinator::cmd::SavedFile>> outcome) {
        if (auto r = self.upgrade()) r->get().save_all_answered(tab, closing, std::move(outcome));
      });
}

void UiRoot::save_all_answered(TabId tab, bool closing,
                               ReplyOutcome<std::vector<core::coordinator::cmd::SavedFile>> outcome) {
  // This path leaves close_tab_request and pending_retarget as they were, and the tab stays open.
  if (outcome.end != ReplyEnd::Answered || !outcome.reply) {
    // The edits may have gone with the coordinator: never without a word.
    notify_user(error_notice("Save failed: the comparison stopped before the files were saved"));
    return;
  }
  // An answer settles the close question even when some files failed. The failures are then told
  // in a notice and the tab stays open.
  if (close_tab_request == tab) close_tab_request.reset();
  std::vector<std::string> failures;
  // Each file carries its own result, so some may be saved while others fail. Two failures “disk
  // full” and “denied” become one notice, “Save failed: disk full; denied”.
  for (const core::coordinator::cmd::SavedFile& f : *outcome.reply)
    if (!f.result) failures.push_back(f.result.error().message);
  if (!failures.empty()) {
    std::string joined;
    for (const std::string& f : failures) joined += (joined.empty() ? "" : "; ") + f;
    notify_user(error_notice("Save failed: " + joined));
    refresh();
    return;
  }
  const size_t n = outcome.reply->size();
  log_quietly(NoticeLevel::Done, n == 0   ? std::string("Nothing to save")
                                 : n == 1 ? std::string("Saved 1 file")
                                          : fmt::format("Saved {} files", n));
  // The tab may have been closed while the answer was on its way, hence the look-up. If a change
  // of comparison was waiting for this save, the tab takes the new link instead of closing.
  if (closing && state.tabs().index_of(tab)) {
    if (pending_retarget && pending_retarget->first == tab) {
      // Taken out before the call, so that the same request is not carried out twice.
      const app::QuibraURI link = std::exchange(pending_retarget, std::nullopt)->second;
      retarget_by_user(tab, link);
    } else {
      state.close_tab(tab);
    }
  }
  refresh();
}

// --- closing a tab ---

void UiRoot::request_close_tab(TabId tab) {
  trace_seam(fmt::format("close {}", tab.value));
  // A session another open tab shows keeps its edits there; a tab closed
  // since the last frame holds its state still, but no longer the edits.
  if (session_kept_elsewhere(tab, {})) {
    state.close_tab(tab);
    refresh();
    return;
  }
  // From here there are three ways: nothing unsaved closes at once, saving on focus loss closes
  // from the answer to auto_save, and otherwise the user is asked.
  std::vector<EditorFocus> unsaved = tab_unsaved_files(tab);
  if (unsaved.empty()) {
    state.close_tab(tab);
  } else if (settings.snapshot().editor.save_on_focus_loss) {
    // auto_save closes the tab of the first file in the list, so the entries must name the tab
    // being closed.
    for (EditorFocus& f : unsaved) f.tab = tab;
    auto_save(std::move(unsaved), true);
  } else {
    // Nothing is closed or saved yet; the request is recorded and the tab stays open.
    close_tab_request = tab;
  }
  refresh();
}

// --- files changed on disk while edited ---

void UiRoot::ask_conflict(std::vector<EditorFocus> files, std::optional<TabId> then_close) {
  if (files.empty()) return;
  // A question already open is extended, not replaced, and no file is listed twice: [A, B] asked
  // again with [B, C] becomes [A, B, C].
  if (!pending_conflict) pending_conflict = ConflictQuestion{};
  for (const EditorFocus& f : files)
    if (std::ranges::find(pending_conflict->files, f) == pending_conflict->files.end())
      pending_conflict->files.push_back(f);
  // A call without a tab to close leaves an earlier then_close in place, so a close that already
  // waits is not lost when more files join.
  if (then_close) {
    pending_conflict->then_close = then_close;
    // A change of comparison waiting for this save waits here now.
    if (pending_retarget && pending_retarget->first == *then_close)
      pending_conflict->retarget = std::exchange(pending_retarget, std::nullopt)->second;
  }
  refresh();
}

void UiRoot::conflict_overwrite() {
  // The question is taken down before any save starts, so one raised by these saves begins with an
  // empty list. Without an open question the call does no more than refresh.
  std::optional<ConflictQuestion> asked = std::exchange(pending_conflict, std::nullopt);
  refresh();
  if (!asked) return;
  // If the tab that was to close is gone, the files are handled one by one below.
  if (asked->then_close && state.tabs().index_of(*asked->then_close)) {
    // The save-all takes the held files with the rest, and closes (or
    // changes the comparison) once everything is saved.
    if (explorer_tabs.contains(*asked->then_close)) return explorer_save_all_now(*asked->then_close, true);
    // Put back where save_all_answered looks for it. Without this the tab would close after the
    // save instead of changing its comparison.
    if (asked->retarget) pending_retarget = std::pair(*asked->then_close, *asked->retarget);
    // Not save_all_in_tab: that would find the same conflicts and ask again.
    return save_all_now(*asked->then_close, true);
  }
  for (const EditorFocus& f : asked->files)
    if (explorer_tabs.contains(f.tab))
      leaf_save_now(f);
    else
      save_file_now(f.tab, f.side, f.file);
}

void UiRoot::conflict_discard() {
  std::optional<ConflictQuestion> asked = std::exchange(pending_conflict, std::nullopt);
  refresh();
  if (!asked) return;
  // The user has already decided, so the discard is set up and confirmed in one go, without a
  // second question. The waiting close or change of comparison is not carried over, so the tab
  // stays open.
  pending_discard = UnsavedFiles{asked->files, asked->files.size(), nullptr};
  confirm_discard();
}

void UiRoot::conflict_cancel() {
  // The edits stay; a close or change of comparison that waited is dropped.
  pending_conflict.reset();
  refresh();
}

// --- discarding ---

void UiRoot::ask_discard(std::vector<EditorFocus> files) {
  // Files saved or discarded meanwhile are not asked about.
  std::erase_if(files, [&](const EditorFocus& f) { return file_unsaved_known(f) == false; });
  // Only a known false removes a file. An unknown state is nullopt, which does not equal false, so
  // such a file stays in the question.
  if (files.empty()) return;
  // Read before the list is moved away in the next line.
  const size_t count = files.size();
  // Replaces a discard question already open, where ask_conflict would add to it.
  pending_discard = UnsavedFiles{std::move(files), count, nullptr};
  refresh();
}

void UiRoot::confirm_discard() {
  dialogs.unsaved_edits_question = false;
  std::optional<UnsavedFiles> asked = std::exchange(pending_discard, std::nullopt);
  trace_seam("confirm discard");
  refresh();
  if (!asked) return;
  if (editing.discard_files) return editing.discard_files(asked->files);
  // Counts commands that were accepted for sending, not discards carried out: no answer is waited
  // for. If none was accepted, nothing is logged.
  size_t sent = 0;
  for (const EditorFocus& f : asked->files) {
    if (auto it = compare_tabs.find(f.tab); it != compare_tabs.end() && it->second.handle)
      sent += outbox->send(it->second.handle, SessionCmd{SessionCmd::Discard{SideId{f.side}, f.file}}) ? 1 : 0;
    else if (auto ex = explorer_tabs.find(f.tab); ex != explorer_tabs.end() && ex->second.coordinator)
      sent += ex->second.coordinator->send(core::coordinator::explorer::ExplorerCmd::Discard{f.side, f.file}) ? 1 : 0;
    // The keys typed for the old text have nothing to go to.
    if (editor.text_focus == f) {
      editor.queued_keys.clear();
      editor.awaiting_edit.reset();
      editor.selections = editor.selections.collapsed();
    }
  }
  if (sent == 1) log_quietly(NoticeLevel::Done, "Discarded changes");
  if (sent > 1) log_quietly(NoticeLevel::Done, fmt::format("Discarded changes in {} files", sent));
}

// --- auto-save ---

void UiRoot::auto_save(std::vector<EditorFocus> files, bool close_after, std::function<void(bool)> finished) {
  // Sends one AutoSave per file, then waits for the answers. Notices, the closing of the tab and
  // the call of `finished` all happen in the callback below.
  if (auto_save_trace) auto_save_trace(files, close_after);
  // An empty list closes nothing, even with close_after set, since the tab is taken from the first
  // file.
  const std::optional<TabId> close = close_after && !files.empty() ? std::optional(files.front().tab) : std::nullopt;
  auto waits = std::make_shared<std::vector<SaveWait>>();
  // Remembers files that could not be sent. They have no wait and so no outcome, and the callback
  // would otherwise take them for saved.
  bool failed = false;
  for (const EditorFocus& f : files) {
    // Looked up before the save is sent and kept with the wait, so the later notice need not find
    // the file again.
    std::string name = unsaved_file_name(f).value_or("A file");
    auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
    bool sent = false;
    const bool inline_file = explorer_tabs.contains(f.tab);
    if (inline_file) {
      // An explorer's inline files save through its own coordinator, which
      // refuses a file changed on disk just as a comparison does.
      const auto& coordinator = explorer_tabs.at(f.tab).coordinator;
      sent = coordinator &&
             coordinator->send(core::coordinator::explorer::ExplorerCmd::AutoSave{f.side, f.file, std::move(reply)});
    } else if (auto it = compare_tabs.find(f.tab); it != compare_tabs.end()) {
      sent = it->second.handle &&
             outbox->send(it->second.handle, SessionCmd{SessionCmd::AutoSave{SideId{f.side}, f.file, std::move(reply)}});
    } else {
      // The tab is in neither map: the file is passed over without a notice and does not count as
      // a failure.
      continue;
    }
    if (!sent) {
      // Not sent is not saved, and a tab must not close over it.
      notify_user(error_notice(fmt::format("“{}” was not saved: the {} has stopped.", name,
                                           inline_file ? "explorer" : "comparison")));
      failed = true;
      continue;
    }
    waits->push_back(SaveWait{std::move(name), std::move(answer)});
  }
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // With nothing to wait for, the callback runs before this call returns. That still matters when
  // every send failed: the tab must get its close question and `finished` its false.
  await_saves_in_order(std::move(*waits), [self, close, failed, finished = std::move(finished)](
                                              std::vector<SaveWaitOutcome> outcomes) {
    auto r = self.upgrade();
    if (!r) {
      // The window is gone, so no outcome can be shown, but the caller is still told, with false.
      if (finished) finished(false);
      return;
    }
    UiRoot& root = r->get();
    bool any_failed = failed;
    for (const SaveWaitOutcome& o : outcomes) {
      // Saved means three things together: the wait ended with an answer, the answer holds a
      // reply, and the reply is not an error. A reply with an error gives its reason in the
      // notice; anything else is told as no answer.
      if (o.outcome.end == ReplyEnd::Answered && o.outcome.reply && *o.outcome.reply) continue;
      any_failed = true;
      if (o.outcome.end == ReplyEnd::Answered && o.outcome.reply) {
        const std::string& why = o.outcome.reply->error().message;
        root.notify_user(error_notice(fmt::format("“{}” was not saved: {}.", o.name, why),
                                      why == kChangedOnDisk ? NoticeLevel::Warning : NoticeLevel::Error));
      } else {
        root.notify_user(error_notice(fmt::format("“{}” was not saved: the save did not answer.", o.name)));
      }
    }
    // One failure is enough to keep the tab. If one of three files is refused, the other two are
    // saved and the tab gets the close question instead of closing.
    if (close && root.state.tabs().index_of(*close)) {
      if (any_failed)
        root.close_tab_request = *close;
      else
        root.state.close_tab(*close);
    }
    root.refresh();
    if (finished) finished(!any_failed);
  });
}

void UiRoot::await_saves_in_order(std::vector<SaveWait> waits, std::function<void(std::vector<SaveWaitOutcome>)> done) {
  // One after another: each wait's own limit starts when the one before ends.
  struct Chain {
    // The commands have already been sent, so only the waiting is serial. Three saves that never
    // answer hold the result back for up to 3 × 60 = 180 seconds.
    std::vector<SaveWait> waits;
    std::vector<SaveWaitOutcome> outcomes;
    std::function<void(std::vector<SaveWaitOutcome>)> done;
    toolkit::Executor* executor = nullptr;
    static void next(const std::shared_ptr<Chain>& c) {
      // Each answer adds one outcome, so their number is also the index of the next wait, and
      // outcome i belongs to wait i.
      const size_t i = c->outcomes.size();
      // Moving `done` out first makes sure it is called once and frees what it captured when the
      // call ends.
      if (i == c->waits.size()) return std::exchange(c->done, nullptr)(std::move(c->outcomes));
      // The callback holds the chain, which keeps it alive between waits. Only the reply is moved
      // out of the wait; its name is still needed for the outcome.
      await_reply<base::IoResult<void>>(*c->executor, std::move(c->waits[i].reply), kSaveLimit,
                                        [c, i](ReplyOutcome<base::IoResult<void>> o) {
                                          c->outcomes.push_back(SaveWaitOutcome{c->waits[i].name, std::move(o)});
                                          next(c);
                                        });
    }
  };
  // The executor is held by plain pointer and not owned, so it must outlive the chain.
  auto chain = std::make_shared<Chain>(Chain{std::move(waits), {}, std::move(done), &app_->executor()});
  Chain::next(chain);
}

void UiRoot::auto_save_all(std::function<void(bool)> finished) {
  // A session shown in several tabs is saved once; then the explorer tabs.
  std::vector<EditorFocus> files;
  std::set<const SessionModel*> sessions;
  for (const app::Tab& tab : state.tabs().tabs()) {
    auto it = compare_tabs.find(tab.id);
    if (it == compare_tabs.end()) continue;
    // The insert fails for a model already seen: if tabs 1 and 3 show the same session, tab 3 is
    // skipped. A tab without a model is not checked for this.
    if (it->second.model && !sessions.insert(it->second.model.get()).second) continue;
    for (const EditorFocus& f : tab_unsaved_files(tab.id)) files.push_back(f);
  }
  // A second pass, so explorer files come after all comparison files whatever the order of the
  // tabs.
  for (const app::Tab& tab : state.tabs().tabs())
    if (explorer_tabs.contains(tab.id))
      for (const EditorFocus& f : tab_unsaved_files(tab.id)) files.push_back(f);
  if (!finished) {
    if (!files.empty()) auto_save(std::move(files), false);
    return;
  }
  // Nothing to save counts as success, and the caller hears it before this call returns.
  if (files.empty()) return finished(true);
  auto_save(std::move(files), false, std::move(finished));
}

}  // namespace quibra::ui
