// The drop of a drag over an explorer panel: the folder it would go into,
// the verdict shown by the cursor and the highlight, and on release the copy
// or move, straight to the engine or through the transfer dialog when a
// name is taken or a file holds unsaved edits.
#include "ui/explorer/explorer_drop.h"

#include <algorithm>
#include <system_error>

#include "core/session/plan.h"
#include "core/vfs/local_fs.h"
#include "toolkit/window.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"
#include "view/explorer_paths.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;

// Turns the held keys into a mode. An external drag gets the natural one whatever is held.
DropMode explorer_drop_mode(const toolkit::Modifiers& held, bool external) {
  if (external) return DropMode::Natural;
  // Ctrl first: Ctrl with Shift copies.
  if (held.control) return DropMode::ForceCopy;
  if (held.shift) return DropMode::ForceMove;
  return DropMode::Natural;
}

namespace explorer_drop {

// Settles copy or move first, then lets drop_plan check the paths against the folder. In natural
// mode, rows that can do both move on one volume and copy across two; files that can only be
// copied are copied even on one volume.
std::expected<view::explorer_drop::DropPlan, DropRefusal> plan(const std::vector<fs::path>& paths,
                                                                const fs::path& folder, SameVolume same,
                                                                DropMode mode, bool can_copy, bool can_move) {
  bool moving = false;
  switch (mode) {
    case DropMode::Natural:
      if (!can_copy && !can_move) return std::unexpected(DropRefusal::AlreadyThere);
      // Across volumes, or before the volumes are known, a copy loses nothing.
      moving = same == SameVolume::Yes ? can_move : !can_copy;
      break;
    case DropMode::ForceCopy:
      // A forced mode that is not possible is refused, not turned into the other one.
      if (!can_copy) return std::unexpected(DropRefusal::AlreadyThere);
      moving = false;
      break;
    case DropMode::ForceMove:
      if (!can_move) return std::unexpected(DropRefusal::AlreadyThere);
      moving = true;
      break;
  }
  // May still refuse. IntoItself is passed on as such, and any other refusal becomes AlreadyThere.
  auto planned = view::explorer_drop::drop_plan(paths, folder, moving);
  if (!planned)
    return std::unexpected(planned.error() == view::explorer_drop::DropRefusal::IntoItself ? DropRefusal::IntoItself
                                                                                          : DropRefusal::AlreadyThere);
  return std::move(*planned);
}

// Boils a plan down to two values for the cursor and the highlight. The code depends on the flag:
// refused, it is a DropRefusal number; accepted, it is 1 for a move and 0 for a copy. Read the
// flag first.
Verdict judge(const std::vector<fs::path>& paths, const fs::path& folder, SameVolume same, DropMode mode,
              bool can_copy, bool can_move) {
  const auto planned = plan(paths, folder, same, mode, can_copy, can_move);
  if (!planned) return {true, uint8_t(planned.error())};
  return {false, uint8_t(planned->moving ? 1 : 0)};
}

}  // namespace explorer_drop

namespace {

// AlreadyThere shows the plain arrow, as a move does, because dropping there does no harm; the
// other refusals show the forbidden sign.
toolkit::CursorStyle drop_cursor(const ExplorerDropTarget& t) {
  if (t.refused) return t.code == uint8_t(DropRefusal::AlreadyThere) ? toolkit::CursorStyle::Arrow
                                                                      : toolkit::CursorStyle::OperationNotAllowed;
  return t.code == 1 ? toolkit::CursorStyle::Arrow : toolkit::CursorStyle::DragCopy;
}

// One missing volume makes the answer Unknown, not No. In natural mode both lead to a copy
// wherever copying is possible.
SameVolume volumes_agree(std::optional<core::vfs::VolumeId> a, std::optional<core::vfs::VolumeId> b) {
  if (!a || !b) return SameVolume::Unknown;
  return *a == *b ? SameVolume::Yes : SameVolume::No;
}

// What the release's background look-up found.
struct DropFound {
  SameVolume same = SameVolume::Unknown;
  std::vector<fs::path> taken;  // hosts whose name is already in the folder
};

}  // namespace

// The recorded drag outlives the real one, so its presence alone does not prove that a drag is
// going on.
bool UiRoot::explorer_drag_active() const {
  if (window_ && window_->has_active_drag()) return true;
  // Files from another program are the window system's drag, not the window's.
  return files_dragged_over && explorer_drag && explorer_drag->origin == DragOrigin::FromOutside;
}

// Finds the folder meant by what is under the pointer: a folder row means itself, a file row its
// parent, anything else the panel's own folder. An index beyond the present lists also falls back
// to the panel's folder.
void UiRoot::explorer_drop_over(app::TabId tab, uint8_t side, DropOn on, const toolkit::Modifiers& held) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p || !p->panel) return;
  const view::explorer::ExplorerPanel& m = *p->panel;
  FolderId folder = m.cwd;
  if (on.kind == DropOn::Kind::OnFolder && on.index < m.folder_paths.size()) folder = FolderId{on.index};
  if (on.kind == DropOn::Kind::OnFile && on.index < m.file_paths.size())
    folder = m.file(FileId{on.index}).parent.value_or(m.cwd);
  explorer_drop_set(tab, side, folder, explorer_drop_mode(held, explorer_drag && explorer_drag->external));
}

// Judges one folder as the target and records the verdict. It is called as the pointer moves and
// again when the volumes arrive, so the folder index is checked against the present list each
// time.
void UiRoot::explorer_drop_set(app::TabId tab, uint8_t side, FolderId folder, DropMode mode) {
  if (!explorer_drag) return;
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p || !p->panel || folder.index() >= p->panel->folder_paths.size()) return;
  const ExplorerDrag& drag = *explorer_drag;
  ExplorerDropTarget t;
  t.path = terminal_view::absolute_host_path(p->panel->entry_path(FileOrFolderId{folder}));
  t.tab = tab;
  t.side = side;
  t.folder = folder;
  t.mode = mode;
  // Checked before any planning: a panel without a host root, without a provider or with a
  // read-only one cannot take files whatever the mode.
  if (!p->host_root || !p->vfs || p->vfs->caps().read_only) {
    t.refused = true;
    t.code = uint8_t(DropRefusal::ReadOnlyPlace);
  } else {
    SameVolume same = SameVolume::Unknown;
    // The volumes found belong to the panels of the drag's own tab. Over another tab they stay
    // unknown here, and the release looks them up itself.
    if (drag.volumes && drag.tab == tab) same = volumes_agree(drag.volumes->source, drag.volumes->sides[side]);
    const explorer_drop::Verdict v =
        explorer_drop::judge(drag.hosts(), t.path, same, mode, true, drag.origin == DragOrigin::FromPanel);
    t.refused = v.refused;
    t.code = v.code;
  }
  // The comparison covers the verdict too. An unchanged target sets no cursor and asks for no
  // redraw, while new volumes that turn a copy into a move get through.
  if (explorer_drop_target == t) return;
  if (window_) window_->set_active_drag_cursor(drop_cursor(t));
  explorer_drop_target = std::move(t);
  refresh();
}

// Gives the highlight for one panel, and none for a refused target. The panel's own folder marks
// the whole panel, since it is the list itself; another folder marks its row.
std::optional<DropMark> UiRoot::explorer_drop_mark(app::TabId tab, uint8_t side) const {
  if (!explorer_drag_active() || !explorer_drop_target) return std::nullopt;
  const ExplorerDropTarget& t = *explorer_drop_target;
  if (t.tab != tab || t.side != side || t.refused) return std::nullopt;
  const auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || side > 1 || !it->second.panels[side] || !it->second.panels[side]->panel)
    return std::nullopt;
  const FolderId cwd = it->second.panels[side]->panel->cwd;
  return t.folder == cwd ? DropMark::mark_panel(cwd) : DropMark::mark_folder(t.folder);
}

// Carries out the drop on release: a background look-up of volumes and taken names, then a fresh
// plan, then a warning, the dialog or the jobs. The target is taken out at the start, so a second
// call finds nothing to do.
void UiRoot::explorer_drop_commit() {
  explorer_drop_edge.reset();
  explorer_drop_row_hint.reset();
  const std::optional<ExplorerDropTarget> target = std::exchange(explorer_drop_target, std::nullopt);
  if (!target) return;
  refresh();
  if (!explorer_drag) return;
  const ExplorerDrag& drag = *explorer_drag;
  // Only this refusal ends the drop here. The others depend on paths and mode and are judged again
  // below with the volumes found then.
  if (target->refused && target->code == uint8_t(DropRefusal::ReadOnlyPlace))
    return explorer_warn(std::string_view("Nothing can be dropped into a read-only place."));

  const bool from_panel = drag.origin == DragOrigin::FromPanel;
  core::vfs::SharedVfs provider;
  // Panel rows are read through their own panel's provider, and the dialog belongs to that side.
  // Outside files use the local file system and the side they are dropped on.
  app::TabId owner_tab = target->tab;
  uint8_t owner_side = target->side;
  if (from_panel) {
    const ExplorerPanel* source = explorer_panel_mut(*this, drag.tab, drag.source_side);
    if (!source || !source->vfs) return;
    provider = source->vfs;
    owner_tab = drag.tab;
    owner_side = drag.source_side;
  } else {
    provider = core::vfs::LocalFs::arc();
  }
  // The target may hold a mode taken from the keys before the drag went out, so it is set aside
  // for an external drag.
  const DropMode mode = drag.external ? DropMode::Natural : target->mode;

  // The release can come before the first look-up has answered, or over another tab's panel, so
  // the volumes are asked for again. Both lambdas hold copies, since the next drag may replace the
  // record meanwhile.
  auto probe = drag_volume_probe;
  app_->executor()
      .background<DropFound>(
          [entries = drag.entries, folder = target->path, probe](const base::CancellationToken&) {
            const auto volume = [&](const fs::path& p) -> std::optional<core::vfs::VolumeId> {
              if (probe) return probe(p);
              return core::vfs::LocalFs::arc()->volume(p);
            };
            DropFound found;
            if (!entries.empty()) found.same = volumes_agree(volume(entries.front().host), volume(folder));
            for (const DragEntry& e : entries) {
              // A path with no last name, such as the root, cannot clash here; the loop further
              // down sends it to the dialog.
              if (!e.host.has_filename()) continue;
              std::error_code ec;
              // Links are not followed, so a dangling link in the folder still counts as a taken
              // name. If the look-up fails, the name counts as free.
              if (fs::exists(fs::symlink_status(folder / e.host.filename(), ec))) found.taken.push_back(e.host);
            }
            return found;
          },
          [self = weak_self, drag = drag, target = *target, provider, owner_tab, owner_side, mode](DropFound found) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            const bool moving_allowed = drag.origin == DragOrigin::FromPanel;
            // This plan decides, not the verdict shown during the drag: with volumes now known to
            // be equal, a drop shown as a copy can become a move.
            const auto planned =
                explorer_drop::plan(drag.hosts(), target.path, found.same, mode, true, moving_allowed);
            // Only a folder put inside itself gets a warning. Files that are already there end the
            // drop quietly.
            if (!planned) {
              if (planned.error() == DropRefusal::IntoItself)
                r.explorer_warn(std::string_view("A folder cannot be put inside itself."));
              return;
            }
            const bool moving = planned->moving;
            // These point into the lambda's own copy of the drag, so they hold only while it runs.
            std::vector<const DragEntry*> kept;
            for (const DragEntry& e : drag.entries)
              if (std::ranges::find(planned->paths, e.host) != planned->paths.end()) kept.push_back(&e);
            std::vector<fs::path> sources;
            // Planning compares host paths, but the provider is given the paths it knows.
            for (const DragEntry* e : kept) sources.push_back(e->path);

            bool ask = false;
            // Unsaved edits anywhere: a move would leave them behind.
            for (const DragEntry* e : kept) {
              // One unsaved file stops a whole move before anything has started. For a copy it
              // only leads to the dialog.
              if (r.unsaved_under_anywhere(e->host).empty()) continue;
              if (moving)
                return r.explorer_warn(std::string_view("It has unsaved changes; save or discard them before moving."));
              ask = true;
              break;
            }
            // Looks for a taken name that needs an answer. Copying /a/x into /b, where x exists,
            // opens the dialog; copying it into /a finds its own name taken and goes on without
            // asking.
            for (const DragEntry* e : kept) {
              if (ask) break;
              const std::optional<fs::path> parent = view::explorer::paths::parent_of(e->host);
              if (!parent || !e->host.has_filename()) {
                ask = true;
                break;
              }
              // Beside themselves, copies take keep-both names: nothing to ask.
              if (std::ranges::find(found.taken, e->host) != found.taken.end() &&
                  !view::explorer::paths::same(*parent, target.path))
                ask = true;
            }
            const std::string destination = explorer_ops::into(target.path);
            if (ask)
              return r.open_paths_dialog(owner_tab, owner_side, provider, std::move(sources), moving, destination);
            // Reached only with nothing to ask. KeepBoth gives copies beside their originals a new
            // name, and also covers a name taken since the look-up.
            auto plan = core::coordinator::plan::plan_paths_copy(provider, sources, destination,
                                                                 core::transfer::Existing::KeepBoth, moving);
            if (!plan) return r.explorer_warn(std::move(plan.error()));
            std::vector<core::coordinator::plan::JobPlan> plans;
            plans.push_back(std::move(plan->plan));
            // The jobs are started for the panel dropped on, while the dialog above opens for the
            // owner side.
            r.start_explorer_jobs(target.tab, std::move(plans), target.side);
          })
      .detach();
}

}  // namespace quibra::ui
