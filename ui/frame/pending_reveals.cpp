// The pending records, tried once per frame right after the compare tabs
// were rebound: repository file reveals, carries, new entries, then the
// explorer's new entry. A record completes, waits or is dropped; none
// outlives its tab. Each look-up walks the record's path, so a frame's
// cost is the records' depths, never the comparison's size.
#include "toolkit/window.h"
#include "ui/places/history_view.h"
#include "ui/frame/ui_root.h"
#include "view/aligned.h"
#include "view/explorer.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::Session;
using core::model::SideId;

namespace {

// The pairing of the item at the path on one side.
std::optional<AlignId> align_on(const Session& session, SideId side, std::string_view path,
                                std::optional<EntryKind> kind = std::nullopt) {
  auto found = history_view::resolve_rel_path_exact(session.side(side), path);
  if (!found.exact) return std::nullopt;
  const auto* item = &found.item;
  if (const auto* file = std::get_if<FileId>(&item->value)) {
    if (kind == EntryKind::Folder) return std::nullopt;
    // file_align_of is indexed by the file's index on its own side. An index past its end and an
    // empty slot mean the same: the file has no pairing.
    const auto& of = session.file_align_of[side.index()];
    if (file->index() < of.size() && of[file->index()]) return AlignId::file(*of[file->index()]);
    return std::nullopt;
  }
  const auto folder = std::get<FolderId>(item->value);
  if (kind == EntryKind::File || folder == session.side(side).root) return std::nullopt;
  const auto& of = session.folder_align_of[side.index()];
  if (folder.index() < of.size() && of[folder.index()]) return AlignId::folder(*of[folder.index()]);
  return std::nullopt;
}

template <class Map, class Try>
void try_each(Map& records, Try attempt) {
  // An attempt returns true to keep its record and false to have it erased; erase hands back the
  // next iterator, so the loop can go on. The attempt itself must not erase its record, because
  // the iterator is used again after it returns.
  for (auto it = records.begin(); it != records.end();) it = attempt(it->first, it->second) ? std::next(it) : records.erase(it);
}

}  // namespace

namespace new_entry {
std::optional<AlignId> new_entry_align(const Session& session, const NewEntry& entry) {
  return align_on(session, SideId(entry.side > 1 ? 1 : entry.side), entry.path, entry.kind);
}
}  // namespace new_entry

namespace repository_files {
std::optional<FileAlignId> file_pair_at(const Session& session, std::string_view path) {
  // The left side is asked first and the right after it, so a file present on the right alone is
  // still found. std::get cannot throw here, since asking for File makes align_on return file
  // pairings.
  for (SideId side : {core::model::kLeft, SideId(1)})
    if (auto id = align_on(session, side, path, EntryKind::File)) return std::get<FileAlignId>(id->value);
  return std::nullopt;
}
}  // namespace repository_files

void UiRoot::uncover_item(CompareTabState& s, const Session& session, AlignId item) {
  s.stage.aligned.expand_ancestors_of(session, item);
  s.stage.aligned.reveal_entry(item);
}

void UiRoot::place_caret_at_start(TabId tab, SideId side, FileId file) {
  // A default selection is one caret at line 0, column 0.
  editor = EditorState{};
  editor.text_focus = EditorFocus{tab, static_cast<uint8_t>(side.value), file};
  parked_editor_tab = tab;
  reset_caret_blink();
  if (window_) window_->focus(editor_focus);
}

void UiRoot::apply_pending_reveals() {
  try_each(repository_reveals, [this](TabId tab, const RepositoryReveal& r) { return try_repository_reveal(tab, r); });
  sync_pending_carries();
  try_each(new_entries, [this](TabId tab, NewEntry& e) { return try_new_entry(tab, e); });
  if (explorer_new_entry && !try_explorer_new_entry(*explorer_new_entry)) explorer_new_entry.reset();
}

// Returning true waits for another frame; false ends the record, whether the file was revealed or
// the wait became pointless.
bool UiRoot::try_repository_reveal(TabId tab, const RepositoryReveal& record) {
  auto index = state.tabs().index_of(tab);
  if (!index) return false;
  const app::Tab& shown = state.tabs().tabs()[*index];
  if (std::holds_alternative<app::QuibraURI::Start>(shown.link.target)) return false;
  // A follower being pointed at the file's comparison gets there later.
  if (!(shown.link == record.link)) return pending_retargets.contains(tab);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return true;
  auto ready = ready_compare(tab);
  if (!ready) return true;
  auto pair = repository_files::file_pair_at(*ready->session, record.path);
  // While the scan runs the file may still turn up; once scan_done is set, an absent file ends the
  // record.
  if (!pair) return !ready->snapshot->scan_done;
  CompareTabState& s = it->second;
  uncover_item(s, *ready->session, AlignId::file(*pair));
  s.stage.aligned.select_row({AlignId::file(*pair), core::model::kLeft});
  // The call toggles, so on a pair that is already expanded it would close it.
  if (!s.stage.aligned.is_expanded(*pair)) aligned_toggle_pair(tab, *pair);
  refresh();
  return false;
}

// Works in steps across frames: find the created item, select its row, then, for a file meant for
// typing, open it and put the caret in once its content is loaded. True keeps the record for
// another try; the deadline, a lost tab or the user moving the selection ends it.
bool UiRoot::try_new_entry(TabId tab, NewEntry& entry) {
  auto it = compare_tabs.find(tab);
  auto index = state.tabs().index_of(tab);
  if (now() > entry.deadline || it == compare_tabs.end() || !index ||
      !state.tabs().tabs()[*index].context.get<app::CompareSessionContext>())
    return false;
  CompareTabState& s = it->second;
  if (!s.handle) return false;
  const uint64_t sequence = s.handle->snapshot()->generation;
  // Fresh forces one look at the current snapshot. After that an unchanged generation returns
  // early: with 5 recorded, a frame at 5 does nothing and a frame at 6 looks again.
  if (entry.stage == NewEntry::Stage::Fresh) {
    entry.stage = NewEntry::Stage::Watching;
  } else if (sequence == entry.sequence) {
    return true;
  }
  entry.sequence = sequence;
  auto ready = ready_compare(tab);
  if (!ready) return true;
  const Session& session = *ready->session;
  auto found = new_entry::new_entry_align(session, entry);
  if (!found) return true;

  const SideId side(entry.side > 1 ? 1 : entry.side);
  const auto& focus = s.stage.aligned.row_selection.focus;
  // Runs on the first find and again when a later snapshot gives the item another pairing. With A
  // found earlier and B now, a focus on A, on B or on no row lets the selection move to B, while a
  // focus on C means the user went elsewhere and ends the record.
  if (!entry.found || *found != *entry.found) {
    const bool focus_kept = !entry.found || !focus || focus->align == *entry.found || focus->align == *found;
    if (!focus_kept) return false;
    uncover_item(s, session, *found);
    if (s.stage.aligned.roll && view::aligned::locate_span(s.stage.aligned.projected_roll(), *found)) {
      entry.found = *found;
      s.stage.aligned.select_row({*found, side});
      // Clears this tab's editor state, its text_focus included, which would otherwise hold back
      // the caret at the text_focus check further down.
      if (parked_editor_tab == tab) editor = EditorState{};
      const auto* pair = std::get_if<FileAlignId>(&found->value);
      if (pair && entry.kind == EntryKind::File && entry.open_for_typing && !s.stage.aligned.is_expanded(*pair))
        aligned_toggle_pair(tab, *pair);
    } else {
      // The session has it before the rows do: looked for again at the
      // next frame, not the next snapshot, which may never come.
      entry.stage = NewEntry::Stage::Fresh;
    }
    refresh();
    return true;
  }

  const auto* pair = std::get_if<FileAlignId>(&found->value);
  // Folders and files not meant for typing stay on record until another condition ends them, so
  // their selection follows a change of pairing.
  if (!pair || entry.kind != EntryKind::File || !entry.open_for_typing) return true;
  if (editor.text_focus) return true;
  // The row selected earlier must still have the focus on the same side, or the caret would jump
  // away from where the user is now.
  if (!focus || focus->align != *found || focus->side != side) return false;
  auto file = session.file_align(*pair).sides[side.index()];
  if (!file) return false;
  if (!ready->snapshot->content(side, *file)) return true;
  place_caret_at_start(tab, side, *file);
  refresh();
  return false;
}

bool UiRoot::try_explorer_new_entry(const ExplorerNewEntry& record) {
  // A focus in the text or hex editor ends the record, so the caret is not taken from someone
  // typing. The check for a panel above 1 guards the index into panels.
  if (now() > record.deadline || editor.text_focus || editor.hex_focus || record.panel > 1) return false;
  const auto it = explorer_tabs.find(record.tab);
  if (it == explorer_tabs.end()) return false;
  std::optional<ExplorerPanel>& shown = it->second.panels[record.panel];
  if (!shown || !shown->panel) return false;
  view::explorer::ExplorerPanel& panel = *shown->panel;
  if (panel.awaits_new_entry()) return true;
  // Anything but the new file alone selected means the user moved on.
  if (!panel.focus || !panel.selection.empty()) return false;
  const FileId* file = std::get_if<FileId>(&panel.focus->value);
  if (!file || panel.entry_path(*panel.focus) != std::filesystem::path(record.path)) return false;
  // Opening the content and placing the caret take separate frames: this one opens it and waits,
  // and a later one goes on once leaf_content has something.
  if (!panel.content_open(*file)) {
    explorer_toggle_content(record.tab, record.panel, file->index());
    return true;
  }
  const EditorFocus focus{record.tab, record.panel, *file};
  if (!leaf_content(focus)) return true;
  // The keys go to the edit, not to the panel's line focus.
  panel.leave_content_focus();
  editor_place_cursor(focus, {0, 0}, false);
  refresh();
  return false;
}

}  // namespace quibra::ui
