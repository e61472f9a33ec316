// The selection's requests on the active compare tab: copy and delete
// transfers, rename, paste, hiding rows, compare in a new tab, manual
// pairing, going to a counterpart, the actions outside the view and the
// sync requests; and the targets each of them reads from the selection.
#include <fmt/format.h>

#include "ui/editing/selection_actions.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_tabs/open_in_tab.h"

namespace quibra::ui {

using core::coordinator::handle::SessionCmd;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::SideId;
namespace code = selection_actions::code;

// Pairs the tab's selected rows with the session they are resolved against, both taken from one
// snapshot, so the indices in the items are read against the arrays they were checked with. The
// result is nullopt for an unknown tab, a tab without a handle, or a load that is not ready or has
// no session.
std::optional<UiRoot::SelectionContext> UiRoot::selection_context(app::TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  const auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session) return std::nullopt;
  // The selection is reconciled with a new snapshot only when the next frame
  // rebuilds the rows; until then it may hold pairings the newer session no
  // longer has, which must not reach the resolvers.
  const core::model::Session& session = *ready->session;
  // Keeps an item only if its index lies inside the session's array of the same kind: with 10 file
  // pairings, indices 0 to 9 stay and 10 is dropped.
  const auto in_session = [&](const view::selection::SelectionItem& item) {
    if (const auto* f = std::get_if<FileAlignId>(&item.align.value)) return f->index() < session.file_aligns.size();
    if (const auto* d = std::get_if<FolderAlignId>(&item.align.value))
      return d->index() < session.folder_aligns.size();
    // An item that is neither a file nor a folder pairing has no index to check here and passes
    // through.
    return true;
  };
  SelectionContext cx{{}, ready->session};
  // Selection order is kept. The list may end up empty while the context exists, so "nothing
  // selected" stays distinct from "no session".
  for (const auto& item : it->second.stage.aligned.row_selection.items)
    if (in_session(item)) cx.items.push_back(item);
  return cx;
}

// A tab without a ready session gives empty targets, the same type a caller gets for a real
// selection, so no separate check is needed.
selection_actions::SelectionTargets UiRoot::selection_targets(app::TabId tab) const {
  const std::optional<SelectionContext> cx = selection_context(tab);
  if (!cx) return {};
  return selection_actions::resolve_selection_targets(cx->items, *cx->session);
}

// Reads ids and name from the one session in the context. A single file is tried first, then a
// single folder; with neither there is nothing to rename.
std::optional<UiRoot::RenameTarget> UiRoot::selection_rename_target(app::TabId tab) const {
  const std::optional<SelectionContext> cx = selection_context(tab);
  if (!cx) return std::nullopt;
  const selection_actions::SelectionTargets t = selection_actions::resolve_selection_targets(cx->items, *cx->session);
  if (t.single_file) {
    const auto [side, file] = *t.single_file;
    return RenameTarget{uint8_t(side.value), false, uint32_t(file.index()),
                        cx->session->side(side).file(file).name};
  }
  if (t.single_folder) {
    const auto [side, folder] = *t.single_folder;
    const core::model::FolderStat& stat = cx->session->side(side).folder(folder);
    // A folder without a parent yields no target, so the top folder of a side cannot be renamed
    // from here.
    if (stat.parent) return RenameTarget{uint8_t(side.value), true, uint32_t(folder.index()), stat.name};
  }
  return std::nullopt;
}

// Finds the entry on the other side that is paired with the rename target and has the same name.
// It walks the selected pairings for the one whose member on the target's side has the target's
// id. The result is nullopt when there is no target, the pairing has one side only or is not in
// force, or the names differ.
std::optional<UiRoot::RenameCounterpart> UiRoot::selection_rename_counterpart(app::TabId tab) const {
  const std::optional<RenameTarget> target = selection_rename_target(tab);
  const std::optional<SelectionContext> cx = selection_context(tab);
  if (!target || !cx) return std::nullopt;
  const core::model::Session& s = *cx->session;
  // Sides are numbered 0 and 1, so 1 - side is the opposite one: 0 gives 1 and 1 gives 0.
  const uint32_t side = target->side, other = 1 - side;
  for (const view::selection::SelectionItem& item : cx->items) {
    // The kind is settled before ids are compared, because files and folders are indexed
    // separately: id 3 may name a file and also a folder.
    if (target->folder) {
      const auto* id = std::get_if<FolderAlignId>(&item.align.value);
      if (!id || !selection_actions::folder_pair_in_force(s, *id)) continue;
      const core::model::FolderAlign& a = s.folder_align(*id);
      // Both members must exist before either is dereferenced, here and in the name comparison
      // below.
      if (!a.sides[0] || !a.sides[1] || a.sides[side]->index() != target->id) continue;
      // Names are compared byte for byte, so "a.txt" and "A.txt" do not count as the same name.
      if (s.side(SideId{other}).folder(*a.sides[other]).name_bytes() !=
          s.side(SideId{side}).folder(*a.sides[side]).name_bytes())
        continue;
      return RenameCounterpart{uint8_t(other), true, uint32_t(a.sides[other]->index())};
    }
    const auto* id = std::get_if<FileAlignId>(&item.align.value);
    if (!id || !selection_actions::file_pair_in_force(s, *id)) continue;
    const core::model::FileAlign& a = s.file_align(*id);
    if (!a.sides[0] || !a.sides[1] || a.sides[side]->index() != target->id) continue;
    if (s.side(SideId{other}).file(*a.sides[other]).name_bytes() != s.side(SideId{side}).file(*a.sides[side]).name_bytes())
      continue;
    return RenameCounterpart{uint8_t(other), false, uint32_t(a.sides[other]->index())};
  }
  return std::nullopt;
}

// A selected folder is itself the parent for a new entry; for a selected file it is the folder
// that holds the file. A file without a parent, or a selection that is neither a single file nor a
// single folder, gives nullopt.
std::optional<std::pair<SideId, FolderId>> UiRoot::selection_new_entry_parent(app::TabId tab) const {
  const std::optional<SelectionContext> cx = selection_context(tab);
  if (!cx) return std::nullopt;
  const selection_actions::SelectionTargets t = selection_actions::resolve_selection_targets(cx->items, *cx->session);
  if (t.single_folder) return t.single_folder;
  if (t.single_file) {
    const auto [side, file] = *t.single_file;
    if (const std::optional<FolderId> parent = cx->session->side(side).file(file).parent)
      return std::pair{side, *parent};
  }
  return std::nullopt;
}

// Without a ready session the refusal is a default-made one; otherwise the targets or the refusal
// come straight from the resolver.
std::expected<selection_actions::CompareTargets, selection_actions::CompareSelectedRefusal>
UiRoot::compare_selected_targets(app::TabId tab) const {
  const std::optional<SelectionContext> cx = selection_context(tab);
  if (!cx) return std::unexpected(selection_actions::CompareSelectedRefusal{});
  return selection_actions::resolve_compare_selected(cx->items, *cx->session);
}

selection_actions::AlignmentTargets UiRoot::alignment_targets(app::TabId tab) const {
  const std::optional<SelectionContext> cx = selection_context(tab);
  if (!cx) return {};
  return selection_actions::resolve_alignment_targets(cx->items, *cx->session);
}

// An unknown tab, a missing handle or a side above 1 answers false, so false does not prove that
// the side can be written. The range test also guards the index into side_caps.
bool UiRoot::side_is_read_only(app::TabId tab, uint8_t side) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle || side > 1) return false;
  return it->second.handle->snapshot()->side_caps[side].caps.read_only;
}

bool UiRoot::side_is_index(app::TabId tab, uint8_t side) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle || side > 1) return false;
  // Of the providers, only a repository's staged index takes content edits
  // and nothing else.
  return it->second.handle->snapshot()->side_caps[side].caps.content_edits_only;
}

// Goes from a ghost row to its counterpart and returns true only if there was one to go to. A set
// row_actions hook replaces the whole procedure and its answer is returned. The row is checked
// against the current session first, since the item may come from an older one.
bool UiRoot::activate_ghost(app::TabId tab, AlignId item, bool open, std::optional<SideId> side,
                            toolkit::Window& window) {
  if (row_actions.activate_ghost) return row_actions.activate_ghost(tab, item, open, side);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return false;
  const core::model::Session& session = *ready->session;
  // The index test comes before the lookup in both branches, so a row the session no longer has
  // counts as no ghost instead of reading past the array.
  const bool ghost = [&] {
    if (const auto* f = std::get_if<FileAlignId>(&item.value))
      return f->index() < session.file_aligns.size() && session.file_align(*f).ghost;
    if (const auto* d = std::get_if<FolderAlignId>(&item.value))
      return d->index() < session.folder_aligns.size() && session.folder_align(*d).ghost;
    return false;
  }();
  if (!ghost) return false;
  const std::optional<AlignId> other = session.ghost_counterpart(item);
  if (!other) return false;
  reveal_counterpart(tab, *other, side, window);
  // Only file pairs expand. The toggle would close a pair that is already open, so it is called
  // just for one that is not expanded.
  if (const auto* pair = std::get_if<FileAlignId>(&other->value); pair && open) {
    auto it = compare_tabs.find(tab);
    if (it != compare_tabs.end() && !it->second.stage.aligned.is_expanded(*pair)) aligned_toggle_pair(tab, *pair);
  }
  return true;
}

// Selects the given pairing's row on one side and redraws. A set row_actions hook takes over
// completely; otherwise a ready session and a known tab are both needed.
void UiRoot::reveal_counterpart(app::TabId tab, AlignId item, std::optional<SideId> side, toolkit::Window&) {
  if (row_actions.reveal_counterpart) return row_actions.reveal_counterpart(tab, item, side);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  auto it = compare_tabs.find(tab);
  if (!ready || it == compare_tabs.end()) return;
  const core::model::Session& session = *ready->session;
  // Tells whether the pairing has a member on side s; a pairing outside the session has none.
  const auto holds = [&](uint32_t s) {
    if (const auto* f = std::get_if<FileAlignId>(&item.value))
      return f->index() < session.file_aligns.size() && session.file_align(*f).sides[s].has_value();
    if (const auto* d = std::get_if<FolderAlignId>(&item.value))
      return d->index() < session.folder_aligns.size() && session.folder_align(*d).sides[s].has_value();
    return false;
  };
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  // The given side, else the row focus's, else the first side holding it.
  std::optional<SideId> on = side;
  // A side from the caller or from the row focus is taken as it stands; the members are consulted
  // only when both are missing.
  if (!on && stage.row_selection.focus) on = stage.row_selection.focus->side;
  if (!on) {
    // Side 0 wins when both sides hold the item. If neither does, nothing is selected and nothing
    // is redrawn.
    if (holds(0))
      on = SideId{0};
    else if (holds(1))
      on = SideId{1};
    else
      return;
  }
  // A file is brought into view; a folder is selected where it is.
  if (std::holds_alternative<FileAlignId>(item.value)) aligned_jump_to(tab, item);
  stage.select_row({item, *on});
  refresh();
}

// Routes one action code to the active tab. The order matters: a copy with a content selection is
// taken first, then row copies and delete, then the codes of the switch, and last the ranges
// passed to selection_elsewhere.
void UiRoot::apply_selection_action_request(uint8_t c) {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;

  // A focused content selection outranks the selected rows for copying. The side passed is the
  // destination: 1 for copy to right, 0 for copy to left. Delete is not caught here and acts on
  // rows.
  if ((c == code::kCopyToRight || c == code::kCopyToLeft) && stage.content_selection.focus) {
    copy_content_across(tab, c == code::kCopyToRight ? 1 : 0, 2);
    return;
  }
  if (c == code::kCopyToRight || c == code::kCopyToLeft || c == code::kDelete) {
    const std::optional<SelectionContext> cx = selection_context(tab);
    if (!cx) return;
    // Item requests are named after the source, so copy to right becomes CopyFromLeft.
    const selection_actions::ItemsRequest request = c == code::kCopyToRight  ? selection_actions::ItemsRequest::CopyFromLeft
                                                    : c == code::kCopyToLeft ? selection_actions::ItemsRequest::CopyFromRight
                                                                             : selection_actions::ItemsRequest::Delete;
    request_transfer(tab, c, selection_actions::resolve_selection_items(cx->items, request, *cx->session));
    return;
  }
  switch (c) {
    case code::kRename: begin_inline_rename(tab, false); return;
    case code::kRenameThisSide: begin_inline_rename(tab, true); return;
    case code::kPaste: comparison_paste(tab, true); return;
    case code::kDismiss:
      stage.dismiss_selection();
      refresh();
      return;
    case code::kRestoreDismissed:
      // Redraws only if at least one dismissed row came back.
      if (stage.restore_dismissed() > 0) refresh();
      return;
    case code::kCompareInNewTab: {
      // Targets and paths from one session: a snapshot published in between
      // could number its members differently.
      const std::optional<SelectionContext> cx = selection_context(tab);
      if (!cx) return;
      const auto targets = selection_actions::resolve_compare_selected(cx->items, *cx->session);
      if (!targets) {
        // A refusal is told to the user as information, while a failed opening below is told as an
        // error.
        notify_user(tab_notice(tab, targets.error().message(), NoticeLevel::Info));
        return;
      }
      const std::optional<std::array<std::filesystem::path, 2>> roots = compare_tab_roots(tab);
      if (!roots) return;
      // The side must match the member, because ids are numbered per side: targets->first goes
      // with side 0 and targets->second with side 1.
      const auto path = [&](uint8_t side, const FileOrFolderId& member) {
        if (const auto* f = std::get_if<FileId>(&member.value))
          return open_in_tab::file_path(*cx->session, *roots, side, *f);
        return open_in_tab::folder_path(*cx->session, *roots, side, std::get<FolderId>(member.value));
      };
      const app::QuibraURI link{app::QuibraURI::Compare{path(0, targets->first), path(1, targets->second)}};
      const RouteOutcome outcome = open_uri_in_tab_from(link, false);
      if (const auto* failure = std::get_if<RouteFailure>(&outcome)) {
        notify_user(tab_notice(tab, failure->text, NoticeLevel::Error));
        return;
      }
      refresh();
      return;
    }
    // Aligning and unaligning only send a command to the session through the outbox; nothing is
    // changed or redrawn here.
    case code::kAlign: {
      const selection_actions::AlignmentTargets t = alignment_targets(tab);
      if (t.pair && it->second.handle)
        outbox->send(it->second.handle, SessionCmd{SessionCmd::Align{t.pair->first, t.pair->second}});
      return;
    }
    case code::kUnalign: {
      const selection_actions::AlignmentTargets t = alignment_targets(tab);
      if (t.unpair && it->second.handle) outbox->send(it->second.handle, SessionCmd{SessionCmd::Unalign{*t.unpair}});
      return;
    }
    case code::kGoToCounterpart: {
      const selection_actions::AlignmentTargets t = alignment_targets(tab);
      // Passing no side lets reveal_counterpart use the row focus's side, or else the first side
      // that holds the item.
      if (t.counterpart && window_) reveal_counterpart(tab, *t.counterpart, std::nullopt, *window_);
      return;
    }
    // The side number is the opposite of the one in the code's name: kUpdateRight passes 0,
    // whereas copy_content_across gets 1 for the right. The last argument separates mirror (true)
    // from update (false).
    case code::kUpdateRight: request_sync(tab, 0, false); return;
    case code::kUpdateLeft: request_sync(tab, 1, false); return;
    case code::kMirrorRight: request_sync(tab, 0, true); return;
    case code::kMirrorLeft: request_sync(tab, 1, true); return;
    default: break;
  }
  // These tests depend on the numeric order of the codes, so renumbering or inserting one can
  // change where it goes. Codes returned from above never get here, and a code outside the ranges
  // does nothing.
  if (c <= code::kOpenInDefaultApp || (c >= code::kCopyPath && c <= code::kReveal) || c == code::kNoEffect)
    selection_elsewhere(tab, c);
}


}  // namespace quibra::ui
