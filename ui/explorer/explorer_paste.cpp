// Pasting files from the clipboard: the window keeps the clipboard's files
// from its latest read, since the clipboard answers later and its callers
// cannot wait; a paste that goes ahead reads once more and copies what that
// read holds. A paste always copies, from the local disk, whatever the file
// manager meant.
#include <fmt/format.h>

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
#include "view/stage.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using core::model::SideId;
using namespace std::string_view_literals;

namespace {

constexpr size_t kMostTextBytes = 262144;
constexpr size_t kMostTextLines = 1024;
// Above this count a paste into the explorer opens the dialog: 256 files may start at once, 257
// may not. The per-file checks are then skipped too.
constexpr size_t kMostQuickFiles = 256;

constexpr std::string_view kNoFiles =
    "The clipboard holds no files. Copy files or folders in the system's file manager first.";

// A path in the file list that cannot be pasted is dropped on its own, while one bad line makes a
// text give nothing at all.
std::vector<fs::path> files_of(const std::optional<toolkit::ClipboardItem>& item) {
  if (!item) return {};
  std::vector<fs::path> out;
  for (const fs::path& p : item->paths)
    if (explorer_ops::pasteable(p)) out.push_back(p);
  // A list whose entries were all dropped holds no files; it is not read as
  // text either.
  if (!item->paths.empty()) return out;
  return explorer_ops::files_named_by_text(item->text);
}

// Compares text without touching the disk: /a/./b and /a/b/ are the same folder, but a link and
// the folder it points to are not.
bool same_folder(const fs::path& a, const fs::path& b) {
  const fs::path x = a.lexically_normal(), y = b.lexically_normal();
  // A trailing separator is an empty last component.
  const auto trimmed = [](const fs::path& p) {
    std::vector<fs::path> parts(p.begin(), p.end());
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    return parts;
  };
  return trimmed(x) == trimmed(y);
}

}  // namespace

namespace explorer_ops {

bool pasteable(const fs::path& path) {
  const std::string& text = path.native();
  // System calls end a path at the first NUL, so such a path would be checked under a different
  // name than the one it carries.
  if (text.empty() || text.find('\0') != std::string::npos || !path.is_absolute()) return false;
  std::error_code ec;
  // The link itself is looked at, so a dangling link still counts as existing and passes.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return false;
  switch (st.type()) {
    case fs::file_type::fifo:
    case fs::file_type::socket:
    case fs::file_type::block:
    case fs::file_type::character: return false;
    default: return true;
  }
}

std::vector<fs::path> files_named_by_text(std::string_view text) {
  if (text.empty() || text.size() > kMostTextBytes) return {};
  // Only one final newline is forgiven. "/a\n/b\n" can give two paths, but "/a\n\n" leaves an
  // empty second line, which is refused and with it the whole text.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<fs::path> out;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Tested before the line is added, so exactly 1,024 lines pass and the next one empties the
    // result.
    if (out.size() == kMostTextLines) return {};
    fs::path path{std::string(line)};
    if (!pasteable(path)) return {};
    out.push_back(std::move(path));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace explorer_ops

std::vector<fs::path> UiRoot::clipboard_files() const { return clipboard_file_list; }

void UiRoot::read_clipboard_files(std::function<void(const std::vector<fs::path>&)> then) {
  // The answer may arrive after the window is gone, hence the weak handle. The kept list is
  // replaced before the callback runs, and the callback gets a reference to that list, so it must
  // copy what it wants to keep.
  app_->platform().read_from_clipboard([self = weak_self, then = std::move(then)](std::optional<toolkit::ClipboardItem> item) {
    auto r = self.upgrade();
    if (!r) return;
    r->get().clipboard_file_list = files_of(item);
    if (then) then(r->get().clipboard_file_list);
  });
}

void UiRoot::install_clipboard_observer(toolkit::WeakEntity<UiRoot> self) {
  app_->platform().on_clipboard_changed([self] {
    if (auto r = self.upgrade()) r->get().read_clipboard_files();
  });
  observers.push_back(window_->on_activation_changed([self](bool active, toolkit::Window&) {
    if (!active) return;
    if (auto r = self.upgrade()) r->get().read_clipboard_files();
  }));
}

// False means that no panel or no known files were found. True means the paste was refused with a
// warning or a new read was started, not that anything was copied yet. `reporting` silences only
// the message about missing files.
bool UiRoot::explorer_paste(bool reporting) {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return false;
  const uint8_t side = it->second.active_panel == 1 ? 1 : 0;
  const ExplorerPanel* panel = explorer_panel_mut(*this, tab, side);
  if (!panel || !panel->panel) return false;
  if (clipboard_files().empty()) {
    if (reporting) explorer_warn(kNoFiles);
    return false;
  }
  if (!panel->host_root || !panel->vfs || panel->vfs->caps().read_only) {
    explorer_warn("Files cannot be pasted here."sv);
    return true;
  }
  // The tab and side are captured, not the panel pointer, because the panel may have closed by the
  // time the clipboard answers; explorer_paste_files looks it up again.
  read_clipboard_files([self = weak_self, tab, side, reporting](const std::vector<fs::path>& files) {
    if (auto r = self.upgrade()) r->get().explorer_paste_files(tab, side, reporting, files);
  });
  return true;
}

void UiRoot::explorer_paste_files(app::TabId tab, uint8_t side, bool reporting, std::vector<fs::path> files) {
  const ExplorerPanel* panel = explorer_panel_mut(*this, tab, side);
  if (!panel || !panel->panel || !panel->host_root) return;
  if (files.empty()) {
    if (reporting) explorer_warn(kNoFiles);
    return;
  }
  const view::explorer::ExplorerPanel& p = *panel->panel;
  // Chosen when the clipboard answers, from the focus at that moment: a focused folder is the
  // target, a focused d/x.txt gives d, and anything without a parent falls back to the current
  // folder.
  FolderId folder = p.cwd;
  if (p.focus) {
    if (const auto* d = std::get_if<FolderId>(&p.focus->value))
      folder = *d;
    else if (const auto parent = p.file(std::get<FileId>(p.focus->value)).parent)
      folder = *parent;
  }
  const fs::path destination = p.entry_path(FileOrFolderId{folder});
  const fs::path on_disk = terminal_view::absolute_host_path(destination);
  const std::string text = explorer_ops::into(destination);
  const core::vfs::SharedVfs local = core::vfs::LocalFs::arc();

  bool ask = files.size() > kMostQuickFiles;
  for (size_t i = 0; i < files.size() && !ask; ++i) {
    const fs::path& file = files[i];
    // Into its own folder the copy is kept beside it under a new name.
    if (!same_folder(file.parent_path(), on_disk) && file.has_filename()) {
      std::error_code ec;
      // A dangling link of that name also counts as taken. A name whose status cannot be read
      // counts as free here.
      if (fs::exists(fs::symlink_status(on_disk / file.filename(), ec))) ask = true;
    }
    if (!unsaved_under_anywhere(file).empty()) ask = true;
  }
  if (!ask) {
    // KeepBoth is what lets a file pasted into its own folder stay beside the original. The files
    // are not moved from here, since a failed plan falls through to the dialog, which still needs
    // them.
    auto planned = core::coordinator::plan::plan_paths_copy(local, files, text, core::transfer::Existing::KeepBoth,
                                                             false);
    if (planned) {
      std::vector<core::coordinator::plan::JobPlan> plans;
      plans.push_back(std::move(planned->plan));
      start_explorer_jobs(tab, std::move(plans), side);
      return;
    }
  }
  open_paths_dialog(tab, side, local, std::move(files), false, text);
  if (transfer_dialog && transfer_dialog->explorer_job) transfer_dialog->explorer_job->paste = true;
}

// The target is the one given, else the parent for a new entry from the selection, else the root
// of the focused side when no row is selected. If none is found the user is told, even while the
// comparison is not ready.
bool UiRoot::comparison_paste(app::TabId tab, bool reporting, std::optional<std::pair<SideId, FolderId>> target) {
  const auto warn = [&](std::string_view text) {
    Notice n = tab_notice(tab, std::string(text), NoticeLevel::Warning);
    n.kind = NoticeKind::FileOperation;
    notify_user(std::move(n));
  };
  if (clipboard_files().empty()) {
    if (reporting) warn(kNoFiles);
    return false;
  }
  if (!target) target = selection_new_entry_parent(tab);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!target) {
    auto it = compare_tabs.find(tab);
    if (it != compare_tabs.end() && ready) {
      const auto& selection = it->second.stage.aligned.row_selection;
      if (selection.items.empty() && selection.focus) {
        const SideId side = selection.focus->side;
        target = std::pair{side, ready->session->side(side).root};
      }
    }
  }
  if (!target) {
    warn("Select one row on the side to paste into: the files go into a selected folder, or beside a selected file.");
    return true;
  }
  if (!ready) return false;
  const uint8_t side = target->first.value > 0 ? 1 : 0;
  if (side_is_read_only(tab, side) || side_is_index(tab, side)) {
    warn("Files cannot be pasted on this side.");
    return true;
  }
  const std::optional<std::array<fs::path, 2>> roots = compare_tab_roots(tab);
  if (!roots) return false;
  // Fixed before the clipboard is read, so a selection changed in the meantime does not redirect
  // the files; the explorer's paste picks its folder after the read.
  const fs::path destination = (*roots)[side] / ready->session->folder_relative_path(target->first, target->second);
  read_clipboard_files([self = weak_self, tab, side, text = explorer_ops::into(destination.lexically_normal()),
                        reporting](const std::vector<fs::path>& files) {
    if (auto r = self.upgrade()) r->get().comparison_paste_files(tab, side, text, files, reporting);
  });
  return true;
}

void UiRoot::comparison_paste_files(app::TabId tab, uint8_t side, std::string destination,
                                    std::vector<fs::path> files, bool reporting) {
  // The tab may have been closed while the clipboard was being read.
  if (!compare_tabs.contains(tab)) return;
  if (files.empty()) {
    if (reporting) {
      Notice n = tab_notice(tab, std::string(kNoFiles), NoticeLevel::Warning);
      n.kind = NoticeKind::FileOperation;
      notify_user(std::move(n));
    }
    return;
  }
  // A paste into a comparison goes through the dialog even for one file. The dialog may not have
  // opened, so its job is checked before being marked as a paste.
  open_paths_dialog(tab, side, core::vfs::LocalFs::arc(), std::move(files), false, std::move(destination));
  if (transfer_dialog && transfer_dialog->explorer_job) transfer_dialog->explorer_job->paste = true;
}

}  // namespace quibra::ui
