// The explorer's operations on the focused panel: the common reading of the
// panel, the refusals, and each operation handed on to its dialog, the
// clipboard or an outside program. Nothing here writes to the disk.
#include "ui/explorer/explorer_ops.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "core/session/plan.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/frame/ui_root.h"
#include "ui/places/place_rows.h"
#include "ui/shell/shell.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using Kind = ExplorerOp::Kind;
using namespace std::string_view_literals;

namespace explorer_ops {

// The request code is the index into the table, so the order of the rows is part of the meaning of
// each code: 0 is Copy, 7 is Paste and 21 is ShowMenu. A code past the end gives nullopt, which
// the caller ignores.
std::optional<ExplorerOp> of_request(uint8_t code) {
  using T = OpenInTarget::Kind;
  using app::external_apps::Editor;
  // A new operation needs its row here and a matching kExplorerOps; too many rows fail to compile,
  // while too few would leave default ones at the end. The editor named in the terminal and
  // default-app rows is a filler, read only when the target is an editor.
  static constexpr std::array<ExplorerOp, request_codes::kExplorerOps> kByCode{{
      {Kind::Copy, {}},
      {Kind::Move, {}},
      {Kind::CopyBeside, {}},
      {Kind::Rename, {}},
      {Kind::Delete, {}},
      {Kind::NewFolder, {}},
      {Kind::NewFile, {}},
      {Kind::Paste, {}},
      {Kind::Open, {}},
      {Kind::Compare, {}},
      {Kind::OpenAsRepository, {}},
      {Kind::OpenInNewTab, {}},
      {Kind::CopyPath, {}},
      {Kind::CopyRelativePath, {}},
      {Kind::CopyName, {}},
      {Kind::Reveal, {}},
      {Kind::OpenIn, {T::Editor, Editor::VsCode}},
      {Kind::OpenIn, {T::Editor, Editor::Cursor}},
      {Kind::OpenIn, {T::Editor, Editor::Zed}},
      {Kind::OpenIn, {T::Terminal, Editor::VsCode}},
      {Kind::OpenIn, {T::DefaultApp, Editor::VsCode}},
      {Kind::ShowMenu, {}},
  }};
  if (code >= kByCode.size()) return std::nullopt;
  return kByCode[code];
}

// Compares whole components and not text, so /a/bc is not under /a/b. A path counts as under
// itself, and an empty `under` holds everything because the loop never runs.
bool at_or_under(const fs::path& path, const fs::path& under) {
  auto p = path.begin();
  for (auto u = under.begin(); u != under.end(); ++u, ++p) {
    // A trailing separator is an empty last component.
    if (u->empty() && std::next(u) == under.end()) return true;
    // The end test comes before the dereference: /a runs out of components when held against /a/b.
    if (p == path.end() || *p != *u) return false;
  }
  return true;
}

// Drops paths that lie under another one in the list, so that a folder and its contents are not
// handled twice; the order is kept. For example /a/b, /a, /a/b/c, /a leaves the single /a at index
// 1.
std::vector<fs::path> covering(std::span<const fs::path> paths) {
  std::vector<fs::path> out;
  for (size_t i = 0; i < paths.size(); ++i) {
    bool covered = false;
    for (size_t j = 0; j < paths.size() && !covered; ++j) {
      if (i == j) continue;
      const bool same = paths[j] == paths[i];
      // Of equal paths the first one stays. Without the index test they would cover each other and
      // all vanish.
      covered = same ? j < i : at_or_under(paths[i], paths[j]);
    }
    if (!covered) out.push_back(paths[i]);
  }
  return out;
}

// Ends the text with one separator without doubling it: /a/b becomes /a/b/, while the root stays
// as it is.
std::string into(const fs::path& folder) {
  std::string text = folder.string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

// Gives the sentence to show, or nullopt when the name may be used. An empty name passes, so
// callers have to test for it themselves.
std::optional<std::string> name_refused(std::string_view name) {
  if (name == "." || name == "..") return "That name is reserved.";
  // The backslash is refused along with the slash, even where the file system would allow it in a
  // name.
  if (name.find_first_of("/\\") != std::string_view::npos) return "A name cannot contain a path separator.";
  if (name.find('\0') != std::string_view::npos) return "A name cannot contain a NUL character.";
  return std::nullopt;
}

}  // namespace explorer_ops

namespace {

bool is_folder(const FileOrFolderId& e) { return std::holds_alternative<FolderId>(e.value); }

}  // namespace

// Lets callers pass a string_view literal; the text is copied because the notice keeps its own
// string.
void UiRoot::explorer_warn(std::string_view text) { explorer_warn(std::string(text)); }

void UiRoot::explorer_warn(std::string text) {
  notify_user(Notice{.primary = std::nullopt,
                     .secondary = std::nullopt,
                     .kind = NoticeKind::FileOperation,
                     .tab = std::nullopt,
                     .message = std::move(text),
                     .title = std::nullopt,
                     .sticky = false,
                     .level = NoticeLevel::Warning});
}

// Gathers unsaved files from the explorer panels and comparisons of all windows, as absolute host
// paths. A file edited in two places is listed twice, and an id has meaning only within the panel
// or comparison it came from, so compare the paths and not the ids.
std::vector<std::pair<FileId, fs::path>> UiRoot::unsaved_under_anywhere(const fs::path& path) const {
  std::vector<std::pair<FileId, fs::path>> out;
  // Every path lies under the empty one: undo asks about all of them.
  const fs::path under = path.empty() ? fs::path() : terminal_view::absolute_host_path(path);
  const auto add = [&](FileId file, const fs::path& at) {
    if (explorer_ops::at_or_under(at, under)) out.emplace_back(file, at);
  };
  std::vector<const UiRoot*> windows;
  for (const toolkit::Entity<UiRoot>& root : shell->window_roots()) windows.push_back(&root.get());
  // This window may be absent from the shell's list; it is added so that its own edits still
  // count.
  if (std::ranges::find(windows, this) == windows.end()) windows.push_back(this);
  for (const UiRoot* r : windows) {
    for (const auto& [tab, s] : r->explorer_tabs)
      for (uint8_t side = 0; side < 2; ++side) {
        const std::optional<ExplorerPanel>& p = s.panels[side];
        // Rows inside an archive or a revision have no host path.
        if (!p || (p->panel && !p->host_root)) continue;
        for (const auto& [file, at] : r->explorer_unsaved_under(tab, side, under))
          add(file, terminal_view::absolute_host_path(at));
      }
    for (const auto& [tab, _] : r->compare_tabs) {
      const std::optional<std::array<fs::path, 2>> roots = r->compare_tab_roots(tab);
      // A comparison without roots has no paths to report.
      if (!roots) continue;
      const std::array<std::optional<fs::path>, 2> hosts = selection_elsewhere::host_roots(*roots);
      // One side on the host is enough to go on; the other side's files are left out one by one
      // below.
      if (!hosts[0] && !hosts[1]) continue;
      const std::vector<EditorFocus> unsaved = r->tab_unsaved_files(tab);
      // Tested before the comparison is fetched, which is needed only to turn ids into paths.
      if (unsaved.empty()) continue;
      const std::optional<ReadyCompare> ready = r->ready_compare(tab);
      if (!ready) continue;
      // The side is tested first because it indexes hosts. The index test then keeps out an id
      // that the current listing no longer reaches.
      for (const EditorFocus& f : unsaved)
        if (f.side < 2 && hosts[f.side] && f.file.index() < ready->session->side(core::model::SideId{f.side}).files.size())
          add(f.file, open_in_tab::file_path(*ready->session, *roots, f.side, f.file));
    }
  }
  return out;
}

void UiRoot::explorer_op(uint8_t code) {
  if (const std::optional<ExplorerOp> op = explorer_ops::of_request(code)) explorer_op(*op);
}

// Works in two stages. The first switch finishes what needs neither the provider nor its
// capabilities, such as opening, the clipboard and outside programs. Kinds it does not know leave
// through its default to the second part, which reads the capabilities, reduces the selection and
// hands over to a dialog.
void UiRoot::explorer_op(ExplorerOp op) {
  // The menu and paste go first because they do not need the active panel worked out below.
  if (op.kind == Kind::ShowMenu) return explorer_show_menu();
  if (op.kind == Kind::Paste) {
    (void)explorer_paste(true);
    return;
  }
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  const size_t side = s.active_panel == 1 ? 1 : 0;
  if (!s.panels[side] || !s.panels[side]->panel) return;
  const ExplorerPanel& panel = *s.panels[side];
  const view::explorer::ExplorerPanel& p = *panel.panel;
  const std::optional<FileOrFolderId> focused = p.focus;
  const std::vector<FileOrFolderId> selected = p.selected();
  const FileOrFolderId cwd{p.cwd};
  // With no row focused, the operation is aimed at the folder the panel shows.
  const FileOrFolderId target = focused.value_or(cwd);
  const bool on_host = panel.host_root;
  const auto host = [&](const FileOrFolderId& e) { return terminal_view::absolute_host_path(p.entry_path(e)); };
  // An empty list leaves the clipboard as it was; several texts are joined one to a line.
  const auto copy = [&](const std::vector<std::string>& texts) {
    if (texts.empty()) return;
    app_->platform().write_to_clipboard(toolkit::ClipboardItem{fmt::format("{}", fmt::join(texts, "\n")), {}});
  };
  // For operations that fall back to the shown folder when nothing is selected.
  const std::vector<FileOrFolderId> or_cwd = selected.empty() ? std::vector<FileOrFolderId>{cwd} : selected;

  switch (op.kind) {
    case Kind::Open:
      if (focused) explorer_row_clicked_twice(tab, side, *focused);
      return;
    case Kind::Compare: {
      const auto offer = explorer_compare_offer(tab);
      if (!offer || explorer_compare_blocked(tab)) return;
      const app::QuibraURI link{app::QuibraURI::Compare{offer->left().path, offer->right().path}};
      auto jumped = jump_to_comparison(tab, link, false);
      // A jump that succeeds also clears an older notice on the tab.
      set_explorer_notice(tab, jumped ? std::nullopt : std::optional<std::string>(jumped.error()));
      return;
    }
    case Kind::OpenAsRepository:
      // A folder inside an archive or a revision has no host path that could be opened as a
      // repository.
      if (!is_folder(target) || !on_host) return;
      return open_repository_at(host(target), std::nullopt);
    case Kind::OpenInNewTab:
      if (!is_folder(target)) return;
      return explorer_open_in_new_tab(tab, side, std::get<FolderId>(target.value));
    case Kind::CopyPath:
    case Kind::CopyName: {
      std::vector<std::string> texts;
      for (const FileOrFolderId& e : or_cwd) {
        std::string text = explorer_location::explorer_entry_text(panel, e);
        texts.push_back(op.kind == Kind::CopyPath ? std::move(text) : place_rows::place_name(fs::path(text)));
      }
      return copy(texts);
    }
    case Kind::CopyRelativePath: {
      std::vector<std::string> texts;
      const fs::path& folder = p.entry_path(cwd);
      // Uses the selection without the fallback: the shown folder has no useful path relative to
      // itself, so with nothing selected nothing is copied.
      for (const FileOrFolderId& e : selected) {
        const fs::path& path = p.entry_path(e);
        // An entry that does not lie under the shown folder is copied with its whole path.
        texts.push_back(selection_elsewhere::strip_root(path, folder).value_or(path).generic_string());
      }
      return copy(texts);
    }
    case Kind::Reveal: {
      if (!on_host || !native_services) return;
      // Only the first of several selected entries is shown.
      const fs::path first = host(or_cwd.front());
      if (auto shown = native_services->reveal_path(first); !shown)
        log_quietly(NoticeLevel::Warning,
                    fmt::format("Couldn’t show {} in the file manager: {}", first.string(), shown.error().message));
      return;
    }
    case Kind::OpenIn: {
      if (!on_host) return;
      const fs::path path = host(target);
      switch (op.target.kind) {
        case OpenInTarget::Kind::Terminal: {
          // For a file the terminal goes to the folder holding it; a path without a parent is used
          // as it stands.
          const fs::path folder = is_folder(target) || !path.has_parent_path() ? path : path.parent_path();
          // A name that could end or redraw a terminal line is not sent.
          if (selection_elsewhere::has_control_bytes(folder))
            return explorer_warn("The terminal was not sent to that folder: its name holds control characters."sv);
          return terminal_go_to(folder);
        }
        case OpenInTarget::Kind::DefaultApp: {
          if (is_folder(target) || !native_services) return;
          // Ignore ends silently and Refuse explains itself; only Open goes on to the call below.
          switch (place_rows::default_app_use(path)) {
            case place_rows::DefaultAppUse::Ignore: return;
            case place_rows::DefaultAppUse::Refuse: return explorer_warn(place_rows::refused_default_app(path));
            case place_rows::DefaultAppUse::Open: break;
          }
          if (auto opened = native_services->open_path(path); !opened)
            explorer_warn(fmt::format("Couldn’t open {}: {}", place_rows::place_name(path), opened.error().message));
          return;
        }
        case OpenInTarget::Kind::Editor: {
          std::vector<fs::path> paths;
          // With fewer than two selected the target is opened, which also covers the shown folder
          // when no row is focused. From two on, the whole selection is handed over in one call.
          if (selected.size() < 2)
            paths.push_back(path);
          else
            for (const FileOrFolderId& e : selected) paths.push_back(host(e));
          const std::string_view name = editor_name(op.target.editor);
          const external_apps::Opened opened = open_external(name, paths);
          if (opened.kind == external_apps::Opened::Kind::NotInstalled)
            explorer_warn(fmt::format("{} is not installed.", name));
          if (opened.kind == external_apps::Opened::Kind::Failed)
            explorer_warn(fmt::format("Couldn’t open {}: {}", name, opened.error));
          return;
        }
      }
      return;
    }
    // Copy, move, rename, the new entries and delete go on to the second part.
    default: break;
  }

  const core::vfs::SharedVfs provider = panel.vfs;
  // No provider counts as read-only, so the operations that would change the place are refused by
  // the checks below.
  const core::vfs::VfsCaps caps = provider ? provider->caps() : core::vfs::VfsCaps{.read_only = true};
  std::vector<fs::path> selected_paths;
  for (const FileOrFolderId& e : selected) selected_paths.push_back(p.entry_path(e));
  // A selected folder already brings its contents along, so entries beneath it are dropped.
  const std::vector<fs::path> sources = explorer_ops::covering(selected_paths);
  // Stays empty when the other panel is missing, closed or not on the host, since its folder is
  // then no destination to suggest.
  std::optional<fs::path> other_folder;
  if (const size_t o = 1 - side; s.panels[o] && s.panels[o]->panel && s.panels[o]->host_root &&
                                 !(s.panel_closed && s.closed_side == o))
    other_folder = s.panels[o]->panel->entry_path(FileOrFolderId{s.panels[o]->panel->cwd});
  // This panel's edits, and on the host every window's.
  const auto unsaved_at = [&](const fs::path& path) {
    // The panel's own answer comes first because it also covers places without a host path, which
    // the search over the windows cannot.
    if (!explorer_unsaved_under(tab, uint8_t(side), path).empty()) return true;
    return on_host && !unsaved_under_anywhere(terminal_view::absolute_host_path(path)).empty();
  };

  switch (op.kind) {
    case Kind::Copy:
    case Kind::Move:
    case Kind::CopyBeside: {
      if (!focused) return;
      if (op.kind == Kind::CopyBeside && selected.size() > 1)
        return explorer_warn("Select one entry to copy it beside itself."sv);
      if (op.kind == Kind::Move) {
        // Read-only stops a move but not a copy, because a copy takes nothing away from the
        // source.
        if (caps.read_only) return explorer_warn("Nothing can be moved out of a read-only place; copy it instead."sv);
        if (std::ranges::any_of(sources, unsaved_at))
          return explorer_warn("It has unsaved changes; save or discard them before moving."sv);
      }
      const fs::path& entry = p.entry_path(*focused);
      // The suggested text: the entry's own path for a copy beside, else the other panel's folder,
      // else the entry's parent. For /w/f.txt with the other panel at /b it is /b/, and without
      // that panel /w/. Off the host with no other folder it stays empty for the user to fill in.
      std::string destination;
      if (op.kind == Kind::CopyBeside) {
        if (on_host) destination = entry.string();
      } else if (other_folder) {
        destination = explorer_ops::into(*other_folder);
      } else if (on_host && entry.has_parent_path()) {
        destination = explorer_ops::into(entry.parent_path());
      }
      return open_paths_dialog(tab, side, provider, sources, op.kind == Kind::Move, std::move(destination));
    }
    case Kind::Rename: {
      // Tested before the focus, so that several selected rows get an explanation and not silence.
      if (selected.size() > 1) return explorer_warn("Select one entry to rename it."sv);
      if (!focused) return;
      if (caps.read_only) return explorer_warn("This place is read-only."sv);
      const fs::path& entry = p.entry_path(*focused);
      // Checked against the path as it is now, before the rename gives the entry another one.
      if (unsaved_at(entry)) return explorer_warn("It has unsaved changes; save or discard them before renaming."sv);
      return explorer_open_name(tab, side, ExplorerNameKind::Rename, p.entry_name(*focused), entry, provider);
    }
    case Kind::NewFolder:
    case Kind::NewFile: {
      if (caps.read_only) return explorer_warn("This place is read-only."sv);
      // A new entry goes into the focused folder, or beside the focused file. With nothing
      // focused, or a file without a parent, it goes into the folder the panel shows.
      FolderId folder = p.cwd;
      if (focused) {
        if (const auto* d = std::get_if<FolderId>(&focused->value))
          folder = *d;
        else if (const auto parent = p.file(std::get<FileId>(focused->value)).parent)
          folder = *parent;
      }
      return explorer_open_name(tab, side, op.kind == Kind::NewFolder ? ExplorerNameKind::NewFolder : ExplorerNameKind::NewFile,
                                std::string(), p.entry_path(FileOrFolderId{folder}), provider);
    }
    case Kind::Delete: {
      if (sources.empty() || !provider) return;
      // Each unsaved file under a source is recorded twice: its path in the set given to the
      // planner, and its path, side and id in the list the plan carries to the dialog.
      std::vector<core::coordinator::plan::Unsaved> unsaved;
      core::transfer::KeepSet keep;
      for (const fs::path& source : sources)
        for (auto& [file, path] : explorer_unsaved_under(tab, uint8_t(side), source)) {
          keep.insert(path);
          unsaved.push_back({path, core::model::SideId{uint32_t(side)}, file});
        }
      base::IoResult<core::coordinator::plan::JobPlan> plan =
          core::coordinator::plan::plan_paths_delete(provider, sources, !caps.trash, std::move(keep));
      // A plan that cannot be made ends in a warning, and no dialog opens.
      if (!plan) return explorer_warn(plan.error().message);
      plan->unsaved = std::move(unsaved);
      TransferDialog d;
      d.plans.push_back(std::move(*plan));
      // The job's own unsaved list stays empty because the plan above already carries those files.
      d.explorer_job = ExplorerJob{.paths = sources, .unsaved = {}, .provider = provider, .moves = false, .paste = false};
      d.kind = TransferKind::Deleting;
      d.trash_everywhere = caps.trash;
      d.tab = tab;
      d.source_side = core::model::SideId{uint32_t(side)};
      // The user's setting only chooses what the dialog starts with.
      d.permanently = settings.snapshot().file_operations.delete_default == app::settings::DeleteDefault::Permanently;
      d.discard_unsaved = false;
      d.verify = false;
      d.save_first = true;
      d.existing = core::transfer::Existing::ReplaceAll;
      return open_transfer_dialog(std::move(d));
    }
    default: return;
  }
}

// Opens the folder in a tab after this one, as a pair of panels: the given side shows the folder
// and the other keeps its present root.
void UiRoot::explorer_open_in_new_tab(app::TabId tab, size_t side, FolderId folder) {
  auto it = explorer_tabs.find(tab);
  if (side > 1 || it == explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return;
  const ExplorerTabState& s = it->second;
  std::array<std::optional<fs::path>, 2> roots = explorer_effective_roots(s);
  // Replaces just this side's root, after both were read from the current tab.
  roots[side] = fs::path(explorer_location::explorer_entry_text(*s.panels[side], FileOrFolderId{folder}));
  PendingExplorerRestore restore;
  restore.panels[side] = explorer_restore_of(tab, side, false);
  restore.panels[1 - side] = explorer_restore_of(tab, 1 - side, true);
  restore.focused = side;
  app::QuibraURI link{app::QuibraURI::Explore{roots[0], roots[1]}};
  app::SessionContext context = app::SessionContext::from_uri(link);
  // A link that gives no explorer context stops here, before a tab has been inserted.
  if (!context.get<app::ExplorerContext>()) return;
  const app::TabId opened = state.insert_tab_after(tab, std::move(link), std::move(context));
  // Keyed by the new tab's id, so it can be stored only after the insertion, and it has to be in
  // place before the refresh.
  pending_explorer_restores.insert_or_assign(opened, std::move(restore));
  refresh();
}

}  // namespace quibra::ui
