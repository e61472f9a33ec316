// The file-operation menus' lines: the selection menu, a side's empty-space
// menu and the file section of an inline file's content menu, with the
// small texts the requests share (folder labels, operation lines).
#include "ui/compare_view/fs_ops.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/vfs/vfs.h"
#include "ui/compare_view/text_measure.h"
#include "ui/editing/selection_actions.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/frame/ui_root.h"
#include "ui/places/place_rows.h"
#include "ui/repository/staging_menu.h"

namespace quibra::ui {

using app::TabId;
using core::coordinator::cmd::FsOperation;
using core::model::FileId;
using core::model::FolderId;
using core::model::SideId;
namespace code = selection_actions::code;
namespace fs = std::filesystem;

namespace fs_ops {

// A count appears only from two upwards, so 0 and 1 both give the plain label. "Copy to Right"
// with 3 gives "Copy to Right 3 items…" when folders are among them, and "Copy to Right 3 files…"
// when not.
std::string counted_ellipsis(std::string_view base, size_t n, bool folders) {
  if (n < 2) return fmt::format("{}\u2026", base);
  return fmt::format("{} {} {}\u2026", base, n, folders ? "items" : "files");
}

// The first text is the whole label for a single entry, the second only the plural noun. "Copy
// Path" and "Paths" with 3 give "Copy 3 Paths".
std::string counted_copy(std::string_view one, std::string_view many, size_t n) {
  if (n < 2) return std::string(one);
  return fmt::format("Copy {} {}", n, many);
}

// Has no ellipsis, as the staging rows run at once without asking. A base of "Stage" with 4 gives
// "Stage 4 items".
std::string stage_label(std::string_view base, size_t n) {
  if (n < 2) return std::string(base);
  return fmt::format("{} {} items", base, n);
}

std::string save_label(size_t n) { return n < 2 ? std::string("Save") : fmt::format("Save {} Files", n); }

// Keeps its ellipsis at every count, because the act behind it asks before discarding. Two files
// give "Discard Changes in 2 Files…".
std::string discard_label(size_t n) {
  return n < 2 ? std::string("Discard Changes\u2026") : fmt::format("Discard Changes in {} Files\u2026", n);
}

std::string hide_label(size_t n) { return n < 2 ? std::string("Hide from View") : fmt::format("Hide {} rows from View", n); }

namespace {
// Walks the lines depth first in display order. Headings, separators and actions without a command
// add nothing, and a command used twice is listed twice.
void gather(const std::vector<FsLine>& lines, std::vector<std::string_view>& out) {
  for (const FsLine& line : lines) {
    if (const auto* a = std::get_if<FsLine::Action>(&line.value)) {
      if (a->command) out.push_back(*a->command);
    } else if (const auto* t = std::get_if<FsLine::Toggle>(&line.value)) {
      out.push_back(t->command);
    } else if (const auto* s = std::get_if<FsLine::Submenu>(&line.value)) {
      gather(s->lines, out);
    }
  }
}
}  // namespace

// The result holds views rather than copies, so it must not outlive the texts the lines refer to.
std::vector<std::string_view> commands(const std::vector<FsLine>& lines) {
  std::vector<std::string_view> out;
  gather(lines, out);
  return out;
}

// Returns the first action with this id, searching a submenu when it comes to it, or null when
// there is none. Toggles are not matched. The pointer leads into the given lines and ends with
// them.
const FsLine::Action* find_action(const std::vector<FsLine>& lines, std::string_view id) {
  for (const FsLine& line : lines) {
    if (const auto* a = std::get_if<FsLine::Action>(&line.value); a && a->id == id) return a;
    if (const auto* s = std::get_if<FsLine::Submenu>(&line.value))
      if (const FsLine::Action* inner = find_action(s->lines, id)) return inner;
  }
  return nullptr;
}

// Uses the same words and argument builder as the staging rows of the menus, so both paths hand
// git the same arguments.
std::vector<std::string> staging_argv(bool stage, const std::vector<std::string>& paths) {
  const staging_menu::StagingWords& words = stage ? staging_menu::stage_words() : staging_menu::unstage_words();
  return staging_menu::argv(words.words, paths);
}

}  // namespace fs_ops

namespace {

// The act alone decides what a click does. The command only serves to look up the key hint, so a
// row with no command still works but shows no keystroke.
FsLine action(std::string label, FsAct act, std::string_view id, std::optional<std::string_view> command,
              bool enabled = true, bool destructive = false) {
  return FsLine{FsLine::Action{std::move(label), std::move(act), id, command, enabled, destructive}};
}
FsLine separator() { return FsLine{FsLine::Separator{}}; }
// Such a row names its operation twice: the code is what a click runs, the command is what the key
// hint is looked up by. The two have to mean the same operation.
FsLine selection(std::string label, uint8_t c, std::string_view id, std::string_view command, bool enabled = true,
                 bool destructive = false) {
  return action(std::move(label), FsAct{FsAct::SelectionAction{c}}, id, command, enabled, destructive);
}

// The repository paths of the selected file and folder rows, each taken from
// its left side when it is there: sorted, each once. The path's own bytes go
// to git, so that a name that is not valid text still stages that file.
std::vector<std::string> repository_paths(const WorktreeComparison& w, const core::model::Session& session,
                                          const std::vector<view::selection::SelectionItem>& items) {
  std::vector<std::string> out;
  for (const view::selection::SelectionItem& item : items) {
    if (const auto* f = std::get_if<core::model::FileAlignId>(&item.align.value)) {
      // A selected row may refer to an alignment the session doesn't have, so such items are
      // skipped rather than looked up.
      if (f->index() >= session.file_aligns.size()) continue;
      const auto& sides = session.file_align(*f).sides;
      // Left wins when both sides exist, so a pair contributes one path. A row found only on the
      // right uses side 1.
      const uint8_t side = sides[0] ? 0 : 1;
      if (!sides[side]) continue;
      const core::model::FileStat& stat = session.side(SideId{side}).file(*sides[side]);
      const fs::path below = stat.parent ? session.folder_relative_path(SideId{side}, *stat.parent) : fs::path();
      out.push_back(w.file_path(side, below / stat.name_bytes()).native());
    } else if (const auto* d = std::get_if<core::model::FolderAlignId>(&item.align.value)) {
      if (d->index() >= session.folder_aligns.size()) continue;
      const auto& sides = session.folder_align(*d).sides;
      const uint8_t side = sides[0] ? 0 : 1;
      if (!sides[side]) continue;
      out.push_back(w.file_path(side, session.folder_relative_path(SideId{side}, *sides[side])).native());
    }
  }
  // Sorting has to come first, because std::unique only drops equal neighbours: "b", "a", "b"
  // becomes "a", "b". The size of the result is also the count shown in the staging labels.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Describes one editor row for both menus. The selection menu runs the code and hints the command,
// while the space menu uses just the name and id and carries the folder itself.
struct Editor {
  std::string_view name, id, command;
  uint8_t code;
};
// The order here is the order of the rows. An editor added to the table appears in both menus once
// it is reported as installed.
constexpr std::array<Editor, 3> kEditors{{
    {"VS Code", "open-in-vscode", "selection.open_in.vscode", code::kOpenInVsCode},
    {"Cursor", "open-in-cursor", "selection.open_in.cursor", code::kOpenInCursor},
    {"Zed", "open-in-zed", "selection.open_in.zed", code::kOpenInZed},
}};

}  // namespace

// The index handed to make is the place in kEditors, not in the result. With only the second and
// third editors installed it receives 1 and 2, so callers can use it to read the table. Without an
// installed check set, no editor is offered.
std::vector<FsLine> UiRoot::editor_rows(const std::function<FsLine(std::string_view name, size_t index)>& make) const {
  std::vector<FsLine> out;
  for (size_t i = 0; i < kEditors.size(); ++i)
    if (editor_installed && editor_installed(kEditors[i].name)) out.push_back(make(kEditors[i].name, i));
  return out;
}

// Builds the selection menu from the state at this moment, group by group. Rows for common
// operations stay and are disabled when they don't apply; rows for special situations are left
// out.
std::vector<FsLine> UiRoot::fs_selection_lines(TabId tab) {
  std::vector<FsLine> lines;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return lines;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;

  // Save and Discard lead the menu, but only when a selected file has unsaved changes. Their
  // separator belongs to the same condition, so the menu never starts with one.
  const size_t unsaved = selection_unsaved(tab).size();
  if (unsaved > 0) {
    lines.push_back(action(fs_ops::save_label(unsaved), FsAct{FsAct::SaveUnsaved{}}, "save", std::nullopt));
    lines.push_back(action(fs_ops::discard_label(unsaved), FsAct{FsAct::DiscardUnsaved{}}, "discard", std::nullopt,
                           true, true));
    lines.push_back(separator());
  }

  const selection_actions::SelectionTargets t = selection_targets(tab);
  // Folders and files are counted together: 2 folder pairs and 3 file pairs on the left give "Copy
  // to Right 5 items…". A folder among them is enough to change the noun from files to items.
  const size_t to_right = t.folder_pairs_left + t.file_pairs_left;
  const size_t to_left = t.folder_pairs_right + t.file_pairs_right;
  const size_t deleted = t.folder_halves.size() + t.file_halves.size();
  lines.push_back(selection(fs_ops::counted_ellipsis("Copy to Right", to_right, t.folder_pairs_left > 0),
                            code::kCopyToRight, "copy-to-right", "selection.copy_to_right", to_right > 0));
  lines.push_back(selection(fs_ops::counted_ellipsis("Copy to Left", to_left, t.folder_pairs_right > 0),
                            code::kCopyToLeft, "copy-to-left", "selection.copy_to_left", to_left > 0));

  const std::optional<RenameTarget> rename = selection_rename_target(tab);
  if (rename) {
    lines.push_back(action("Rename", FsAct{FsAct::Rename{false}}, "rename", "selection.rename"));
    // Renaming one side alone makes sense only when there is a counterpart to leave out, and it is
    // offered only if that counterpart's side can be written to.
    const std::optional<RenameCounterpart> counterpart = selection_rename_counterpart(tab);
    if (counterpart && !side_is_read_only(tab, counterpart->side))
      lines.push_back(
          action("Rename This Side Only", FsAct{FsAct::Rename{true}}, "rename-this-side", "selection.rename_this_side"));
  }
  // The pair holds the side first and the folder second, while the act takes the folder first,
  // hence the swapped order below.
  if (const auto parent = selection_new_entry_parent(tab)) {
    lines.push_back(action("New Folder\u2026", FsAct{FsAct::NewInFolder{true, parent->second, parent->first}},
                           "new-folder", std::nullopt));
    lines.push_back(action("New File\u2026", FsAct{FsAct::NewInFolder{false, parent->second, parent->first}},
                           "new-file", std::nullopt));
  }
  lines.push_back(selection(fs_ops::counted_ellipsis("Delete", deleted, !t.folder_halves.empty()), code::kDelete,
                            "delete", "selection.delete", deleted > 0, true));

  // Staging needs both a worktree comparison and a selection. The number in the label counts
  // distinct repository paths, so it can be lower than the number of selected rows.
  if (const std::optional<WorktreeComparison> w = tab_worktree_comparison(tab))
    if (const std::optional<SelectionContext> cx = selection_context(tab)) {
      const std::vector<std::string> paths = repository_paths(*w, *cx->session, cx->items);
      if (!paths.empty()) {
        lines.push_back(separator());
        for (const staging_menu::StagingWords* words : staging_menu::offered(*w))
          lines.push_back(action(fs_ops::stage_label(words->entry, paths.size()),
                                 FsAct{FsAct::Git{w->root, staging_menu::argv(words->words, paths)}}, words->id,
                                 std::nullopt));
      }
    }

  // This group depends on host paths, so its separator is added only when at least one selected
  // entry has one.
  const std::vector<HostEntry> hosts = selection_host_entries(tab);
  if (!hosts.empty()) {
    const size_t n = hosts.size();
    lines.push_back(separator());
    lines.push_back(
        selection(fs_ops::counted_copy("Copy Path", "Paths", n), code::kCopyPath, "copy-path", "selection.copy_path"));
    lines.push_back(selection(fs_ops::counted_copy("Copy Relative Path", "Relative Paths", n), code::kCopyRelativePath,
                              "copy-relative-path", "selection.copy_relative_path"));
    lines.push_back(
        selection(fs_ops::counted_copy("Copy Name", "Names", n), code::kCopyName, "copy-name", "selection.copy_name"));
    lines.push_back(selection("Show in File Manager", code::kReveal, "reveal", "selection.reveal"));
    FsLine::Submenu open_in{"Open In", {}};
    open_in.lines.push_back(
        selection("Terminal", code::kOpenInTerminal, "open-in-terminal", "selection.open_in.terminal"));
    std::vector<FsLine> editors = editor_rows([](std::string_view name, size_t i) {
      return selection(std::string(name), kEditors[i].code, kEditors[i].id, kEditors[i].command);
    });
    // The separator is added only when an editor follows, so the Terminal row isn't left with a
    // dangling line below it.
    if (!editors.empty()) {
      open_in.lines.push_back(separator());
      for (FsLine& e : editors) open_in.lines.push_back(std::move(e));
    }
    // Limited to exactly one entry that is a file. Several entries, or a folder, get no Default
    // App row.
    if (n == 1 && !hosts.front().folder) {
      open_in.lines.push_back(separator());
      open_in.lines.push_back(
          selection("Default App", code::kOpenInDefaultApp, "open-in-default-app", "selection.open_in.default_app"));
    }
    lines.push_back(FsLine{std::move(open_in)});
    if (n == 1)
      lines.push_back(action("Insert Name in Terminal", FsAct{FsAct::Command{"terminal.insert_name"}}, "insert-name",
                             "terminal.insert_name"));
    // "Run in Terminal" needs the terminal's targets, which the terminal
    // brings; until then no file is known to run.
  }

  lines.push_back(separator());
  // Counts every selected row, unlike the copy and delete counts, which cover just what can be
  // transferred. The details row further down depends on it too.
  const size_t rows = stage.row_selection.items.size();
  lines.push_back(selection(fs_ops::hide_label(rows), code::kDismiss, "dismiss", "selection.dismiss", rows > 0));
  // The number comes from all dismissed rows of the stage, not from the selection, so the row can
  // appear even with nothing selected.
  if (const size_t hidden = stage.dismissed.size(); hidden > 0)
    lines.push_back(selection(fmt::format("Show {} Hidden", hidden), code::kRestoreDismissed, "restore-dismissed",
                              "selection.restore_dismissed"));
  // Align is always listed and greyed out without a pair to align. Unalign and Go to Counterpart
  // appear only when there is something for them to act on.
  const selection_actions::AlignmentTargets align = alignment_targets(tab);
  lines.push_back(selection("Align Selected", code::kAlign, "align", "selection.align", align.pair.has_value()));
  if (align.unpair) lines.push_back(selection("Unalign", code::kUnalign, "unalign", "selection.unalign"));
  if (align.counterpart)
    lines.push_back(selection("Go to Counterpart", code::kGoToCounterpart, "counterpart", "selection.go_to_counterpart"));
  lines.push_back(selection("Compare in New Tab", code::kCompareInNewTab, "compare-in-new-tab",
                            "selection.compare_in_new_tab", compare_selected_targets(tab).has_value()));
  // Details belong to the focused row, so they are offered with at most one row selected. Both
  // labels run the same toggle command, and the current state picks the wording.
  if (rows < 2 && stage.row_selection.focus) {
    lines.push_back(separator());
    const bool shown = stage.details.shows(stage.row_selection.focus->align);
    lines.push_back(action(shown ? "Hide Details" : "Show Details", FsAct{FsAct::Command{"item.details.toggle"}},
                           "details", "item.details.toggle"));
  }
  // Explains the greyed out copy and delete rows when folder rows are selected but none of the
  // three counts found anything. With no folder row selected, the disabled rows stand without a
  // remark.
  if (to_right == 0 && to_left == 0 && deleted == 0 && t.folder_rows > 0)
    lines.push_back(FsLine{FsLine::Heading{"Nothing here to copy or delete"}});
  return lines;
}

std::vector<FsLine> UiRoot::fs_space_lines(TabId tab, uint8_t side) {
  std::vector<FsLine> lines;
  const std::optional<std::array<fs::path, 2>> roots = compare_tab_roots(tab);
  // The side is checked before it indexes the two roots. An empty result makes open_fs_lines open
  // no menu.
  if (!roots || side > 1) return lines;
  const fs::path& root = (*roots)[side];
  // A path such as "/" has no last component, so the heading falls back to the whole path instead
  // of being blank.
  const std::string last = core::vfs::lossy_text(root.filename().native());
  lines.push_back(FsLine{FsLine::Heading{last.empty() ? core::vfs::lossy_text(root.native()) : last}});

  const std::optional<ReadyCompare> ready = ready_compare(tab);
  // Creating and pasting both write to the side, so the three rows are left out when it is
  // read-only or the comparison isn't ready. The heading and the later groups remain.
  if (ready && !side_is_read_only(tab, side)) {
    const SideId s{side};
    // New entries and pasted files go straight into the side's top folder, as empty space names no
    // row to put them under.
    const FolderId top = ready->session->side(s).root;
    lines.push_back(action("New File\u2026", FsAct{FsAct::NewInFolder{false, top, s}}, "new-file", std::nullopt));
    lines.push_back(action("New Folder\u2026", FsAct{FsAct::NewInFolder{true, top, s}}, "new-folder", std::nullopt));
    // The clipboard is checked while the menu is built. Without files on it the row stays visible
    // but disabled.
    lines.push_back(action("Paste Files\u2026", FsAct{FsAct::Paste{s, top}}, "paste", std::nullopt,
                           !clipboard_files().empty()));
  }
  if (const std::optional<fs::path> host = selection_elsewhere::host_roots(*roots)[side]) {
    lines.push_back(separator());
    // The text is worked out now and carried in the act, because no selection stands behind this
    // menu. For the same reason these rows name no command and show no key hint.
    lines.push_back(action("Copy Path", FsAct{FsAct::CopyText{selection_elsewhere::display_text(*host)}}, "copy-path",
                           std::nullopt));
    lines.push_back(action("Copy Name", FsAct{FsAct::CopyText{place_rows::place_name(*host)}}, "copy-name",
                           std::nullopt));
    lines.push_back(action("Show in File Manager", FsAct{FsAct::Reveal{*host}}, "reveal", std::nullopt));
    FsLine::Submenu open_in{"Open In", {}};
    // Leaving the editor empty is how fs_menu_act recognises the terminal.
    open_in.lines.push_back(action("Terminal", FsAct{FsAct::OpenIn{*host, std::nullopt}}, "open-in-terminal",
                                   std::nullopt));
    std::vector<FsLine> editors = editor_rows([&](std::string_view name, size_t i) {
      // Capturing by reference works because editor_rows calls this before it returns. Each act
      // takes its own copy of the path, as it has to last until the click.
      return action(std::string(name), FsAct{FsAct::OpenIn{*host, std::string(name)}}, kEditors[i].id, std::nullopt);
    });
    if (!editors.empty()) {
      open_in.lines.push_back(separator());
      for (FsLine& e : editors) open_in.lines.push_back(std::move(e));
    }
    lines.push_back(FsLine{std::move(open_in)});
  }
  lines.push_back(separator());
  // The check marks are fixed when the menu is built. The columns don't depend on the side, so
  // both sides' menus show the same two toggles.
  const ViewColumns columns = view_columns(tab);
  FsLine::Submenu shown{"Columns", {}};
  shown.lines.push_back(FsLine{FsLine::Toggle{"column-size", "Size", "editor.size_column.toggle", columns.size}});
  shown.lines.push_back(
      FsLine{FsLine::Toggle{"column-modified", "Modified", "editor.modified_column.toggle", columns.modified}});
  lines.push_back(FsLine{std::move(shown)});
  return lines;
}

// The outer value is empty when the comparison isn't ready or the pair is out of range. Otherwise
// each inner value tells whether that side has a file: a pair found only on the left gives an id
// and an empty value.
std::optional<std::array<std::optional<FileId>, 2>> UiRoot::fs_pair_files(TabId tab, core::model::FileAlignId pair) {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready || pair.index() >= ready->session->file_aligns.size()) return std::nullopt;
  return ready->session->file_align(pair).sides;
}

std::string UiRoot::fs_folder_label(TabId tab, uint8_t side, FolderId folder) const {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  constexpr std::string_view kFallback = "the compared folder";
  // Every case without a usable name ends in the same neutral wording, so callers can put the
  // result into a sentence without checking it.
  if (!ready || side > 1) return std::string(kFallback);
  const core::model::SessionSide& s = ready->session->side(SideId{side});
  if (folder.index() >= s.folders.size()) return std::string(kFallback);
  const core::model::FolderStat& stat = s.folder(folder);
  // A folder without a parent is the compared folder itself, for which the general wording reads
  // better than a name.
  if (!stat.parent || stat.name.empty()) return std::string(kFallback);
  // The name is shortened before the quotes go on, so the closing quote survives however long the
  // name is.
  return fmt::format("\u201c{}\u201d", truncate_middle(stat.name, 40));
}

// Turns an operation into one readable sentence, for example "Renamed docs/a.txt on the left side
// to b.txt". The path comes from the session, so it gives the old name only as long as the session
// hasn't taken in the rename.
std::optional<std::string> UiRoot::fs_op_line(TabId tab, const FsOperation& op) const {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return std::nullopt;
  const core::model::Session& session = *ready->session;
  const auto word = [](SideId s) { return s.value == 0 ? "left" : "right"; };
  // Joins the name in its raw form and converts the whole path to displayable text once, at the
  // end.
  const auto below = [&](SideId s, FolderId folder, const std::string& name) {
    const fs::path p = session.folder_relative_path(s, folder) / name;
    return core::vfs::lossy_text(p.native());
  };
  return std::visit(
      [&](const auto& o) -> std::optional<std::string> {
        using T = std::decay_t<decltype(o)>;
        // Comes before the session is asked for that side, since there are only two. The file and
        // folder ids are used directly, so they must belong to this session.
        if (o.side.value > 1) return std::nullopt;
        const core::model::SessionSide& side = session.side(o.side);
        if constexpr (std::is_same_v<T, FsOperation::RenameFile>) {
          const core::model::FileStat& file = side.file(o.file);
          // A file at the top has no parent folder to prefix, so its display name alone is the
          // path.
          const std::string path = file.parent ? below(o.side, *file.parent, file.name_bytes()) : file.name;
          return fmt::format("Renamed {} on the {} side to {}", path, word(o.side), o.new_name);
        } else if constexpr (std::is_same_v<T, FsOperation::RenameFolder>) {
          const std::string path = core::vfs::lossy_text(session.folder_relative_path(o.side, o.folder).native());
          return fmt::format("Renamed {} on the {} side to {}", path, word(o.side), o.new_name);
        } else if constexpr (std::is_same_v<T, FsOperation::CreateFolder>) {
          return fmt::format("New folder {} on the {} side", below(o.side, o.parent, o.name), word(o.side));
        } else {
          return fmt::format("New file {} on the {} side", below(o.side, o.parent, o.name), word(o.side));
        }
      },
      op.value);
}

}  // namespace quibra::ui
