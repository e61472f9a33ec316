/*
 * Works out which folders and files the active tab can offer a terminal, and sends a terminal's
 * shell to a folder. The const readers on UiRoot pick by tab kind and fill a TerminalTargets,
 * leaving a field empty when its side has no host path. A go-to first passes the refusal check,
 * then changes folder in place, types a cd, or waits on the tab until the shell is back at its
 * prompt. Waiting folders are delivered by type_pending_go_tos, which has to be called again later
 * for them to arrive.
 */
#include "ui/terminal_view/terminal_targets.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "terminal/untrusted.h"
#include "ui/chrome/visible_text.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/explorer/state.h"
#include "view/explorer.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui {

namespace terminal_targets {

// UTF-8 is checked first, so the control character test only sees well-formed text, and a name
// that fails both, such as byte 01 followed by byte ff, is reported as NotUtf8.
std::optional<Refusal> refusal(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (!base::is_valid_utf8(bytes)) return Refusal::NotUtf8;
  if (terminal::untrusted::has_control(bytes)) return Refusal::ControlCharacters;
  return std::nullopt;
}

std::string insert_refused(Refusal why, const std::filesystem::path& path) {
  const std::string shown = visible_text::for_display(path.native(), true);
  return why == Refusal::NotUtf8 ? fmt::format("Cannot type {} into the terminal: its name is not valid UTF-8", shown)
                                 : fmt::format("Cannot type {} into the terminal: it contains control characters", shown);
}

// Only the UTF-8 case shares the insert wording and shows the path; the control character notice
// leaves the name out.
std::string go_to_refused(Refusal why, const std::filesystem::path& folder) {
  if (why == Refusal::NotUtf8) return insert_refused(why, folder);
  return "The terminal was not sent to that folder: its name holds control characters";
}

}  // namespace terminal_targets

namespace {

// The folder is made absolute against this process's working directory, because the shell may
// stand somewhere else. The paste only places the command on the line; the enter after it runs it.
void type_cd(terminal::TerminalSession& session, const std::filesystem::path& folder) {
  session.paste(session.shell_kind().cd_command(std::filesystem::absolute(folder)));
  session.send_enter();
}

// Only the integration's report counts: without one the shell may be
// anywhere, and the cd is typed as before.
bool runs_a_command(const terminal::TerminalSession& session) {
  // One snapshot supplies both flags, so they describe the same moment.
  const terminal::ShellState s = session.shell_state();
  return s.integrated && !s.at_prompt;
}

}  // namespace

TerminalTargets UiRoot::terminal_targets() const {
  const app::TabId active = state.tabs().active_tab().id;
  if (compare_tabs.contains(active)) return compare_terminal_targets(active);
  if (explorer_tabs.contains(active)) return explorer_terminal_targets(active);
  if (repository_tabs.contains(active)) return repository_terminal_targets(active);
  return {};
}

TerminalTargets UiRoot::compare_terminal_targets(app::TabId tab) const {
  using core::model::AlignId;
  using core::model::FileAlignId;
  using core::model::FolderAlignId;
  // Filled step by step: each early return below hands back what is known so far, so the folders
  // survive even when no item can be named.
  TerminalTargets t;
  const std::optional<std::array<std::filesystem::path, 2>> roots = compare_tab_roots(tab);
  auto it = compare_tabs.find(tab);
  if (!roots || it == compare_tabs.end()) return t;
  const auto [local, absolute] = terminal_view::host_roots(*roots);
  const std::optional<view::selection::SelectionItem>& focus = it->second.stage.aligned.row_selection.focus;
  // With no focus, or a side value other than 1, the left side counts as focused. Both indexes
  // therefore stay within the two-element arrays.
  const uint8_t side = focus && focus->side.value == 1 ? 1 : 0, other = 1 - side;
  if (local[side]) t.folder = absolute[side];
  if (local[other]) t.other_folder = absolute[other];
  if (!focus) return t;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready || !ready->session) return t;
  const core::model::Session& session = *ready->session;
  if (const auto* folder = std::get_if<FolderAlignId>(&focus->align.value)) {
    // The focus is kept apart from the session, so its index is checked against this session's
    // rows before it is used.
    if (folder->index() >= session.folder_aligns.size()) return t;
    const auto& pair = session.folder_align(*folder).sides;
    if (local[side] && pair[side]) t.path = open_in_tab::folder_path(session, absolute, side, *pair[side]);
    if (local[other] && pair[other]) t.other_path = open_in_tab::folder_path(session, absolute, other, *pair[other]);
  } else if (const auto* file = std::get_if<FileAlignId>(&focus->align.value)) {
    if (file->index() >= session.file_aligns.size()) return t;
    const auto& pair = session.file_align(*file).sides;
    // A row may lack an item on one side: with the focus on the left of a file that exists only on
    // the right, path stays empty and other_path is set.
    if (local[side] && pair[side]) {
      t.path = open_in_tab::file_path(session, absolute, side, *pair[side]);
      t.executable = session.side(core::model::SideId{side}).file(*pair[side]).executable;
    }
    if (local[other] && pair[other]) t.other_path = open_in_tab::file_path(session, absolute, other, *pair[other]);
  }
  return t;
}

TerminalTargets UiRoot::explorer_terminal_targets(app::TabId tab) const {
  TerminalTargets t;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return t;
  const ExplorerTabState& e = it->second;
  // An active_panel above 1 is read as 0, which keeps the index inside the two panels.
  const size_t active = e.active_panel > 1 ? 0 : e.active_panel;
  // Only a panel rooted on the local disk has host paths for its rows.
  auto tree = [&](size_t i) -> const view::explorer::ExplorerPanel* {
    const std::optional<ExplorerPanel>& p = e.panels[i];
    return p && p->shown && p->host_root && p->panel ? p->panel.get() : nullptr;
  };
  for (size_t i : {size_t(0), size_t(1)})
    if (const view::explorer::ExplorerPanel* p = tree(i))
      (i == active ? t.folder : t.other_folder) =
          terminal_view::absolute_host_path(p->entry_path(core::model::FileOrFolderId{p->cwd}));
  const view::explorer::ExplorerPanel* panel = tree(active);
  if (!panel || !panel->focus) return t;
  t.path = terminal_view::absolute_host_path(panel->entry_path(*panel->focus));
  // The focus may be a folder, and then executable keeps its default.
  if (const auto* file = std::get_if<core::model::FileId>(&panel->focus->value)) t.executable = panel->file(*file).executable;
  return t;
}

void UiRoot::show_terminal_panel() {
  if (workbench.open && workbench.view == PanelView::Terminal) return;
  workbench.open = true;
  show_panel_view(PanelView::Terminal);
}

void UiRoot::terminal_go_to(const std::filesystem::path& folder) {
  trace_seam("terminal_go_to " + folder.string());
  // Checked before anything changes, so a refused folder leaves the panel, the pending go-to and
  // next_folder as they were.
  if (auto why = terminal_targets::refusal(folder)) {
    notify_user(Notice{.primary = std::nullopt,
                       .secondary = std::nullopt,
                       .kind = NoticeKind::Terminal,
                       .tab = std::nullopt,
                       .message = terminal_targets::go_to_refused(*why, folder),
                       .title = std::nullopt,
                       .sticky = false,
                       .level = NoticeLevel::Warning});
    return;
  }
  TerminalUiState& tu = terminal_ui;
  // The active index can lie past the end, as it does when there are no tabs; this then counts as
  // having no shell.
  TerminalTab* tab = tu.active < tu.tabs.size() ? &tu.tabs[tu.active] : nullptr;
  terminal::TerminalSession* session = tab && tab->session ? &*tab->session : nullptr;
  if (session && session->exit().running()) {
    if (!session->change_directory_in_place(folder)) {
      if (runs_a_command(*session)) {
        // A cd typed now would become input to the running command, so the folder waits on the
        // tab. A second go-to replaces the first, and only the latest is delivered.
        tab->pending_go_to = folder;
      } else {
        // An older waiting folder has to go, or type_pending_go_tos would later move the shell
        // away from the one typed here.
        tab->pending_go_to.reset();
        type_cd(*session, folder);
      }
    }
  } else {
    // No shell to type into: the next one starts there.
    tu.next_folder = folder;
  }
  show_terminal_panel();
  tu.focus_pending = true;
  refresh();
}

void UiRoot::type_pending_go_tos() {
  for (TerminalTab& tab : terminal_ui.tabs) {
    // A tab whose shell is not running is passed over and keeps its pending folder.
    if (!tab.pending_go_to || !tab.session || !tab.session->exit().running()) continue;
    if (runs_a_command(*tab.session)) continue;
    // Taken out of the tab before it is sent, so the next call does not send it again.
    const std::filesystem::path folder = *std::exchange(tab.pending_go_to, std::nullopt);
    // At the prompt the integration may change folder without typing.
    if (!tab.session->change_directory_in_place(folder)) type_cd(*tab.session, folder);
  }
}

}  // namespace quibra::ui
