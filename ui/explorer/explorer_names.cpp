// The explorer's typed answers: the typed destination of a copy or move,
// and the name of a rename or a new entry, made on the panel's provider in
// the background without ever replacing what is there.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string_view>

#include "base/ascii.h"
#include "core/text/case_map.h"
#include "core/transfer/file_undo.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::file_undo::FileUndo;
using core::file_undo::UndoKind;

namespace {

// Added to the current time to give a new file's edit request its deadline; a request that is past
// it is dropped without opening the file.
constexpr std::chrono::seconds kNewFileEditWait{3};

// The return after the switch serves a value outside the enum, which is treated as a rename.
constexpr FsNameKind dialog_kind(ExplorerNameKind kind) {
  switch (kind) {
    case ExplorerNameKind::Rename: return FsNameKind::ExplorerRename;
    case ExplorerNameKind::NewFolder: return FsNameKind::ExplorerNewFolder;
    case ExplorerNameKind::NewFile: return FsNameKind::ExplorerNewFile;
  }
  return FsNameKind::ExplorerRename;
}

// True only when both lookups succeeded and both carry an inode identity that compares equal.
// Whatever is unknown counts as different, which sends make_named to the rename that cannot
// replace anything.
bool same_item(const base::IoResult<core::vfs::VfsMetadata>& a, const base::IoResult<core::vfs::VfsMetadata>& b) {
  if (!a || !b || !a->identity || !b->identity) return false;
  const auto* x = std::get_if<core::vfs::FileIdentity::Inode>(&a->identity->value);
  const auto* y = std::get_if<core::vfs::FileIdentity::Inode>(&b->identity->value);
  return x && y && *x == *y;
}

// What the background step was given.
struct NameJob {
  core::vfs::SharedVfs provider;
  ExplorerNameKind kind = ExplorerNameKind::Rename;
  // Stays empty for a new folder or file; only a rename has an old path.
  fs::path old_path;
  fs::path new_path;
  std::string name;
  // The old and new names match once lower-cased, as readme and README do. That alone does not
  // prove they are one entry, so make_named still compares identities.
  bool case_only = false;
  // Called on the background thread between the existence check and the operation, so that an
  // entry can be made to appear in that gap. Empty means nothing is called.
  std::function<void(const fs::path&)> race_hook;
};

// An unset error is what marks success; the caller looks at undo separately.
struct NameDone {
  std::optional<std::string> error;
  std::optional<FileUndo> undo;
};

// Off the interface thread. The existence check only words the refusal:
// the operation itself fails on a name that is taken by then.
NameDone make_named(const NameJob& job) {
  // Shared by the early check and the operation's own AlreadyExists, so both refusals read the
  // same to the user.
  const auto taken = [&] { return NameDone{fmt::format("“{}” is already there", job.name), std::nullopt}; };
  // An empty name passes name_refused, so it is tested apart and value_or supplies its wording.
  if (std::optional<std::string> refusal = explorer_ops::name_refused(job.name); refusal || job.name.empty())
    return NameDone{refusal.value_or("a name is needed"), std::nullopt};
  if (!job.provider) return NameDone{"the place cannot be written", std::nullopt};
  const core::vfs::Vfs& vfs = *job.provider;
  // A new spelling of the same entry, on a disk that folds letter case,
  // finds the entry itself: only then may a plain rename run.
  bool itself = false;
  // The existence check is skipped here because a folding disk would find the entry itself. If
  // readme and README are two files, their inodes differ, itself stays false and the rename below
  // refuses to replace.
  if (job.case_only)
    itself = same_item(vfs.entry_metadata(job.old_path), vfs.entry_metadata(job.new_path));
  else if (vfs.entry_metadata(job.new_path))
    return taken();
  if (job.race_hook) job.race_hook(job.new_path);
  base::IoResult<void> made = [&]() -> base::IoResult<void> {
    switch (job.kind) {
      case ExplorerNameKind::Rename:
        // The replacing rename runs only when both spellings led to one inode.
        return itself ? vfs.rename(job.old_path, job.new_path) : vfs.rename_noreplace(job.old_path, job.new_path);
      case ExplorerNameKind::NewFolder: return vfs.create_dir(job.new_path);
      case ExplorerNameKind::NewFile: return vfs.create_file(job.new_path);
    }
    return {};
  }();
  if (!made) {
    // Reached when the name was taken after the check, or when a case-only rename met a different
    // entry.
    if (made.error().kind == base::IoErrorKind::AlreadyExists) return taken();
    return NameDone{made.error().message, std::nullopt};
  }
  const bool rename = job.kind == ExplorerNameKind::Rename;
  NameDone done;
  // Both ends of the operation lie in the same provider, so it is passed twice. A created entry
  // has no old path to record.
  done.undo = FileUndo::record(rename ? UndoKind::Rename : UndoKind::Create, job.provider, job.provider,
                               rename ? std::optional<fs::path>(job.old_path) : std::nullopt, job.new_path);
  return done;
}

}  // namespace

// --- the typed destination ---

void UiRoot::open_paths_dialog(app::TabId tab, size_t side, core::vfs::SharedVfs provider, std::vector<fs::path> sources,
                               bool move, std::string destination) {
  if (seam_trace) {
    std::string call = fmt::format("open_paths_dialog {} {} {} [{}]", tab.value, side, move ? "move" : "copy", destination);
    for (const fs::path& source : sources) call += " " + source.string();
    trace_seam(std::move(call));
  }
  // Any side other than 1 is read as panel 0, and the destination side below is its opposite.
  const uint8_t from = side == 1 ? 1 : 0;
  DestinationField field;
  field.input.set_text(destination);
  field.input.model().select_all();
  // The callbacks may outlive the window; a failed upgrade turns them into no-ops.
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  // A new text plans again on the card's next frame; Enter confirms.
  field.subscriptions.push_back(field.input.on_change([self](const std::string&, toolkit::Window&) {
    if (auto r = self.upgrade()) r->get().refresh();
  }));
  field.subscriptions.push_back(field.input.on_submit([self](toolkit::Window&) {
    if (auto r = self.upgrade(); r && r->get().transfer_dialog) r->get().transfer_dialog_confirm();
  }));

  // One file can be reported under several nested sources. Sorting by side and file puts its
  // repeats next to each other, which unique needs: files 5, 3, 3, 1 become 1, 3, 3, 5 and then 1,
  // 3, 5.
  std::vector<EditorFocus> unsaved;
  for (uint8_t s = 0; s < 2; ++s)
    for (const fs::path& source : sources)
      for (const auto& [file, path] : explorer_unsaved_under(tab, s, source)) unsaved.push_back(EditorFocus{tab, s, file});
  std::ranges::stable_sort(unsaved, [](const EditorFocus& a, const EditorFocus& b) {
    return std::pair(a.side, a.file) < std::pair(b.side, b.file);
  });
  const auto dropped = std::ranges::unique(unsaved);
  unsaved.erase(dropped.begin(), dropped.end());

  TransferDialog d;
  d.explorer_job = ExplorerJob{.paths = std::move(sources),
                               .unsaved = std::move(unsaved),
                               .provider = std::move(provider),
                               .moves = move,
                               .paste = false};
  // Set for a move as well; what tells the two apart is the job's moves flag above.
  d.kind = TransferKind::Copying;
  d.tab = tab;
  d.source_side = core::model::SideId{from};
  d.destination_side = core::model::SideId{1u - from};
  d.permanently = false;
  d.discard_unsaved = false;
  d.verify = false;
  d.save_first = true;
  // A comparison's paste replaces; the explorer keeps both.
  d.existing = compare_tabs.contains(tab) ? core::transfer::Existing::ReplaceAll : core::transfer::Existing::KeepBoth;
  // Must come before the field is moved into the dialog.
  prompt_focus_request = field.input;
  d.destination_field = std::move(field);
  open_transfer_dialog(std::move(d));
}

// --- names ---

void UiRoot::explorer_open_name(app::TabId tab, size_t side, ExplorerNameKind kind, std::string initial, fs::path path,
                                core::vfs::SharedVfs provider) {
  if (seam_trace) {
    // Indexed by the enum's value, so the order has to follow ExplorerNameKind.
    static constexpr std::array<std::string_view, 3> kKinds{"rename", "new_folder", "new_file"};
    trace_seam(fmt::format("explorer_open_name {} {} {} [{}] {}", tab.value, side, kKinds.at(size_t(kind)), initial,
                           path.string()));
  }
  const uint8_t at = side == 1 ? 1 : 0;
  FsRename d;
  d.kind = dialog_kind(kind);
  d.initial = std::move(initial);
  // The path is the entry itself for a rename, and the folder that will hold the new entry
  // otherwise; submit_explorer_name relies on this.
  d.explorer = ExplorerName{.tab = tab, .side = at, .kind = kind, .path = std::move(path), .provider = std::move(provider)};
  d.field.set_placeholder("Name");
  d.tab = tab;
  d.side = at;
  open_fs_name_dialog(std::move(d));
}

// Cheap refusals are answered here at once; the rest becomes a NameJob for make_named in the
// background, and its NameDone comes back to the last callback, which updates the window.
void UiRoot::submit_explorer_name(const FsRename& dialog, std::string typed) {
  if (!dialog.explorer) return;
  const ExplorerName& e = *dialog.explorer;
  const std::string name(base::trim_ascii_space(typed));
  // An empty or unchanged name is no error: nothing is said and nothing is started.
  if (name.empty() || (e.kind == ExplorerNameKind::Rename && name == dialog.initial)) return refresh();
  if (std::optional<std::string> refusal = explorer_ops::name_refused(name)) return explorer_warn(std::move(*refusal));

  NameJob job;
  job.provider = e.provider;
  job.kind = e.kind;
  job.name = name;
  job.race_hook = explorer_name_race_hook;
  std::string line;
  if (e.kind == ExplorerNameKind::Rename) {
    // A root such as "/" has no file name, and a bare name has no parent to build the new path
    // from.
    if (!e.path.has_parent_path() || e.path.filename().empty()) return refresh();
    job.old_path = e.path;
    job.new_path = e.path.parent_path() / name;
    job.case_only = core::case_map::to_lower_full(e.path.filename().native()) == core::case_map::to_lower_full(name);
    line = fmt::format("Renamed {} to {}", e.path.string(), name);
  } else {
    job.new_path = e.path / name;
    line = fmt::format("{} {}", e.kind == ExplorerNameKind::NewFolder ? "New folder" : "New file", job.new_path.string());
  }
  // Copied out because the dialog may be gone and the job moved away by the time the answer
  // arrives.
  const app::TabId tab = e.tab;
  const uint8_t side = e.side;
  const ExplorerNameKind kind = e.kind;
  const fs::path new_path = job.new_path;
  app_->executor()
      .background<NameDone>(
          [job = std::move(job)](const base::CancellationToken&) { return make_named(job); },
          [self = weak_self, tab, side, kind, name, new_path, line = std::move(line)](NameDone done) mutable {
            // If the window has closed, the entry stays on disk but is neither logged nor offered
            // for undo here.
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            if (done.error)
              return r.explorer_warn(fmt::format("Could not {} “{}”: {}",
                                                 kind == ExplorerNameKind::Rename ? "rename to" : "create", name,
                                                 *done.error));
            r.log_quietly(NoticeLevel::Info, std::move(line));
            if (done.undo) r.file_undo_push(std::move(*done.undo));
            // The panel may have closed or changed meanwhile, so it is looked up again instead of
            // being captured.
            if (ExplorerPanel* p = explorer_panel_mut(r, tab, side); p && p->panel) p->panel->select_when_listed(new_path);
            if (kind == ExplorerNameKind::NewFile) {
              // Any other edit is ended first, since a text focus on another file would make the
              // new entry's request lapse.
              r.editor = EditorState{};
              r.explorer_new_entry = ExplorerNewEntry{.path = new_path.string(),
                                                      .deadline = r.now() + kNewFileEditWait,
                                                      .tab = tab,
                                                      .panel = side};
              r.refresh();
            }
            r.explorer_refresh(tab, side);
          })
      .detach();
  refresh();
}

}  // namespace quibra::ui
