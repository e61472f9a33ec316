// The git-action menus of a Repository tab: what a clicked tree row, chip,
// history row or changed file stands for, the application's own rows and
// the composed git lines offered for it, and what choosing a row does. A
// chosen line goes to a terminal whose prompt is free, else to a new one.
#include "ui/repository/repository_menus.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "terminal/untrusted.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/places/place_rows.h"
#include "ui/repository/repository_jump.h"
#include "ui/tab_strip/tab_menu.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace rc = view::repo_compose;
using app::TabId;
using core::repo::ObjectId;
using view::repo::Chip;
using view::repo::RefRow;
using view::repo::RowId;
using view::repo::RowKind;
using namespace toolkit;
using namespace std::chrono_literals;

namespace repository_menus {

namespace {

// The remote is the part of the upstream's name before its first slash: "origin/feature/x" gives
// "origin". A branch without an upstream, or an upstream name without a slash, gives nothing, and
// callers treat both the same way.
std::optional<std::string> remote_of_upstream(const core::repo::Branch& branch) {
  if (!branch.upstream) return std::nullopt;
  const size_t slash = branch.upstream->name.find('/');
  if (slash == std::string::npos) return std::nullopt;
  return branch.upstream->name.substr(0, slash);
}

// Only a worktree whose head is on a branch can match; a head in another state is passed over. The
// first match wins, and the path is returned as a copy.
std::optional<fs::path> worktree_on(const std::vector<core::repo::Worktree>& worktrees, std::string_view branch) {
  for (const core::repo::Worktree& w : worktrees)
    if (const auto* on = std::get_if<core::repo::HeadState::OnBranch>(&w.head.value); on && on->branch == branch)
      return w.path;
  return std::nullopt;
}

}  // namespace

// Collects the remotes that hold a branch of the same name as this local one, in name order, then
// puts the upstream's remote in front. The upstream's remote is never added when it has no branch
// of that name, so the result can be empty or leave it out.
std::vector<std::string> tracking_options(const core::repo::RefSnapshot& refs, const core::repo::Branch& branch) {
  std::vector<std::string> out;
  for (const core::repo::RemoteBranch& rb : refs.remote_branches)
    if (rb.name == branch.name) out.push_back(rb.remote);
  std::ranges::sort(out);
  // std::unique drops only neighbouring duplicates, so the sort above has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // The swap trades two places and does not shift the rest: with remotes a, b, c and an upstream
  // on c the result is c, b, a. Callers may rely on the first entry, not on the order of the
  // others.
  if (const std::optional<std::string> upstream = remote_of_upstream(branch))
    if (auto at = std::ranges::find(out, *upstream); at != out.end()) std::iter_swap(out.begin(), at);
  return out;
}

// Gathers what the compose code needs about a local branch from two sources: the ref snapshot and
// the worktree list. A branch without an upstream ends up with no remote and with gone false, so
// gone means an upstream is set but lost.
rc::Target branch_target(const core::repo::RefSnapshot& refs, const std::vector<core::repo::Worktree>& worktrees,
                         const core::repo::Branch& branch) {
  return rc::Target{rc::Target::Branch{.name = branch.name,
                                       .id = branch.id,
                                       .worktree = worktree_on(worktrees, branch.name),
                                       .remote = remote_of_upstream(branch),
                                       .tracking = rc::Tracking::of(branch.upstream),
                                       .gone = branch.upstream && branch.upstream->gone,
                                       .remotes = tracking_options(refs, branch)}};
}

// Two separate searches relate the remote branch to local ones: by upstream for tracked_by, by
// name for local. They may find different branches, or either may find none, in which case that
// field stays unset.
rc::Target remote_branch_target(const core::repo::RefSnapshot& refs, const std::vector<core::repo::Worktree>& worktrees,
                                const core::repo::RemoteBranch& remote_branch) {
  const std::string full = fmt::format("{}/{}", remote_branch.remote, remote_branch.name);
  rc::Target::RemoteBranch out{.remote = remote_branch.remote, .branch = remote_branch.name, .id = remote_branch.id};
  // The first branch with this upstream decides, even when its upstream is gone.
  auto tracker = std::ranges::find_if(refs.branches, [&](const core::repo::Branch& b) {
    return b.upstream && b.upstream->name == full;
  });
  // The tracker search stops at the first hit and is not resumed. If that branch yields no
  // tracking counts, tracked_by stays empty even when a later branch has the same upstream.
  if (tracker != refs.branches.end())
    if (const std::optional<rc::Tracking> t = rc::Tracking::of(tracker->upstream))
      out.tracked_by = rc::TrackedBy{.branch = tracker->name,
                                     .worktree = worktree_on(worktrees, tracker->name),
                                     .ahead = t->ahead,
                                     .behind = t->behind};
  // local names a branch with the same name for which Tracking::of gives nothing. With a remote
  // branch origin/dev, a local dev that has usable tracking data is therefore not reported here.
  for (const core::repo::Branch& b : refs.branches)
    if (b.name == remote_branch.name && !rc::Tracking::of(b.upstream)) {
      out.local = b.name;
      break;
    }
  return rc::Target{std::move(out)};
}

// The index must be valid, since at() throws otherwise; the callers in this file compare it with
// the worktree count first. Without a known status, staged and modified keep their defaults.
rc::Target worktree_target(const view::repo::RepositoryPanel& panel, size_t index) {
  const core::repo::Worktree& w = panel.worktrees.at(index);
  rc::Target::Worktree out{.path = w.path, .main = w.is_main};
  if (const core::repo::WorktreeStatus* status = panel.status_of(w.path)) {
    out.staged = status->staged;
    out.modified = status->modified;
  }
  return rc::Target{std::move(out)};
}

// Numbers a new caption by counting the ones already in the series. With "repo", "repo 2" and
// "repository" open, the name "repo" counts two and becomes "repo 3"; "repository" is not counted
// because the prefix must end in a space. With no match the bare name is used.
std::string terminal_caption(std::string_view name, const std::vector<std::string>& captions) {
  const std::string spaced = std::string(name) + " ";
  const auto n = std::ranges::count_if(captions, [&](const std::string& c) { return c == name || c.starts_with(spaced); });
  return n > 0 ? fmt::format("{} {}", name, n + 1) : std::string(name);
}

}  // namespace repository_menus

namespace {

namespace rm = repository_menus;

constexpr size_t kMenuNameLimit = 200;
// Bounds the wait for a new terminal's shell: the first wake comes after 3 s and 59 more follow at
// 500 ms, so the last one is about 32.5 s after opening.
constexpr int kWakeRounds = 60;
constexpr auto kWakeFirst = 3s;
constexpr auto kWakeEvery = 500ms;

// Names come from other people's repositories: shown on one clean line.
std::string menu_shown(std::string_view text) { return terminal::untrusted::one_line(text, kMenuNameLimit); }

// Folders are compared in this form, so "/a/./b" and "/a/b" count as the same. The work is purely
// on the text: the disk is not read and symbolic links are not resolved.
fs::path menu_folder_key(const fs::path& path) { return path.lexically_normal(); }

Notice menu_notice(std::string message) {
  Notice n = plain_notice(std::move(message), NoticeLevel::Info);
  n.kind = NoticeKind::Git;
  return n;
}

// Maps a history row to the id used for selection and comparison. A row that is not a commit must
// be a working copy, or std::get throws; its unstaged flag then picks between the two ids of the
// same worktree.
RowId menu_row_id(const view::repo::HistoryRow& row) {
  if (const auto* c = std::get_if<core::repo::CommitInfo>(&row.kind.value)) return RowId{RowId::Commit{c->id}};
  const auto& w = std::get<RowKind::WorkingCopy>(row.kind.value);
  return w.unstaged ? RowId{RowId::Unstaged{w.worktree}} : RowId{RowId::Staged{w.worktree}};
}

// The pointer leads into the snapshot passed in, so it must not be kept past a change of that
// snapshot. Null means the name is not among the local branches.
const core::repo::Branch* menu_branch_named(const core::repo::RefSnapshot& refs, std::string_view name) {
  auto it = std::ranges::find_if(refs.branches, [&](const core::repo::Branch& b) { return b.name == name; });
  return it == refs.branches.end() ? nullptr : &*it;
}

// Matches "remote/name" without building a string for each candidate. Comparing whole parts, not
// splitting at a slash, keeps names that contain slashes unambiguous: "origin/feature/x" has
// length 16 = 6 + 1 + 9 and matches remote "origin" with name "feature/x".
const core::repo::RemoteBranch* menu_remote_branch_named(const core::repo::RefSnapshot& refs, std::string_view full) {
  auto it = std::ranges::find_if(refs.remote_branches, [&](const core::repo::RemoteBranch& rb) {
    // The length test goes first: it ensures that the index of the slash is in range and that the
    // prefix and the suffix cannot overlap.
    return full.size() == rb.remote.size() + 1 + rb.name.size() && full.starts_with(rb.remote) &&
           full[rb.remote.size()] == '/' && full.ends_with(rb.name);
  });
  return it == refs.remote_branches.end() ? nullptr : &*it;
}

// Whether a terminal's prompt may take a line now: with marks a prompt the
// user has not typed at (or our own untouched line on it); without them
// an idle shell, and only for a line that is not run.
bool menu_terminal_free(const TerminalTab& tab, const RepositoryCommands& commands, size_t index, bool run) {
  if (!tab.session) return false;
  const terminal::TerminalSession& s = *tab.session;
  const terminal::ShellState st = s.shell_state();
  // A line we typed earlier counts as untouched while both counters still equal the ones stored
  // with it: no input came since and no command finished. Such a terminal is free even though its
  // prompt is no longer empty, so a new choice can go to the same place.
  if (auto p = commands.pending_lines.find(index);
      p != commands.pending_lines.end() && p->second.input_count == s.input_count() &&
      p->second.finished_count == st.finished_count)
    return true;
  // With shell integration the marks decide alone, for typed and run lines alike. Without it, an
  // idle state that is unknown counts as busy, because the comparison asks for a definite true.
  if (st.integrated) return st.at_prompt && !st.typed_since_prompt;
  return !run && s.is_idle() == std::optional<bool>(true);
}

}  // namespace

// --- targets ---

std::optional<RepoMenuTarget> UiRoot::repository_tree_target(TabId tab, size_t index) {
  auto it = repository_tabs.find(tab);
  // The index comes from a click on rows drawn earlier, so it is checked against the present rows.
  // An unknown tab or a stale index gives no menu.
  if (it == repository_tabs.end() || index >= it->second.panel.ref_rows.size()) return std::nullopt;
  const view::repo::RepositoryPanel& panel = it->second.panel;
  const core::repo::RefSnapshot& refs = panel.refs;
  const RefRow& row = panel.ref_rows[index];
  // Tree rows hold indices into the snapshot's lists, not the objects themselves, so each indexed
  // kind checks its range before the lookup. A remote row carries its name and needs no lookup.
  std::optional<rc::Target> target = std::visit(
      [&](const auto& v) -> std::optional<rc::Target> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RefRow::Worktree>) {
          if (v.worktree >= panel.worktrees.size()) return std::nullopt;
          return rm::worktree_target(panel, v.worktree);
        } else if constexpr (std::is_same_v<T, RefRow::Branch>) {
          if (v.branch >= refs.branches.size()) return std::nullopt;
          return rm::branch_target(refs, panel.worktrees, refs.branches[v.branch]);
        } else if constexpr (std::is_same_v<T, RefRow::Remote>) {
          return rc::Target{rc::Target::Remote{v.name}};
        } else if constexpr (std::is_same_v<T, RefRow::RemoteBranch>) {
          if (v.remote_branch >= refs.remote_branches.size()) return std::nullopt;
          return rm::remote_branch_target(refs, panel.worktrees, refs.remote_branches[v.remote_branch]);
        } else if constexpr (std::is_same_v<T, RefRow::Tag>) {
          if (v.tag >= refs.tags.size()) return std::nullopt;
          return rc::Target{rc::Target::Tag{refs.tags[v.tag].name, refs.tags[v.tag].id}};
        } else if constexpr (std::is_same_v<T, RefRow::Stash>) {
          if (v.stash >= refs.stashes.size()) return std::nullopt;
          return rc::Target{rc::Target::Stash{refs.stashes[v.stash].index}};
        } else {
          return std::nullopt;  // group headers and name folders
        }
      },
      row.value);
  trace_seam(fmt::format("repository tree target {} {}", index, target ? "some" : "none"));
  if (!target) return std::nullopt;
  // The items are built while the target is still whole; the next line moves it away, so these two
  // steps cannot be swapped. The row's own id goes along so that the comparison item can be
  // offered.
  std::vector<RepoAppItem> items = repository_app_items_for(tab, *target, panel.ref_target(row));
  return RepoMenuTarget{std::move(*target), std::move(items)};
}

// Resolves a chip on a history row. A branch chip can stand for two things: part 0 is the local
// branch, any other part is the remote branch joined to it. Other chip kinds ignore the part.
// Names that are no longer in the snapshot give no target.
std::optional<RepoMenuTarget> UiRoot::repository_chip_target(TabId tab, size_t row, size_t chip, std::uint8_t part) {
  trace_seam(fmt::format("repository chip target {} {} {}", row, chip, part));
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || row >= it->second.panel.rows.size()) return std::nullopt;
  const view::repo::RepositoryPanel& panel = it->second.panel;
  const view::repo::HistoryRow& history_row = panel.rows[row];
  if (chip >= history_row.chips.size()) return std::nullopt;
  const core::repo::RefSnapshot& refs = panel.refs;
  std::optional<rc::Target> target = std::visit(
      [&](const auto& v) -> std::optional<rc::Target> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Chip::Branch>) {
          if (part == 0) {
            const core::repo::Branch* b = menu_branch_named(refs, v.name);
            if (!b) return std::nullopt;
            return rm::branch_target(refs, panel.worktrees, *b);
          }
          if (v.remotes.empty()) return std::nullopt;
          // The first remote entry is tried as a full name and then as a bare remote name. On a
          // chip for main, "origin/main" matches at once, while "origin" matches after it is
          // joined to "origin/main".
          const core::repo::RemoteBranch* rb = menu_remote_branch_named(refs, v.remotes.front());
          if (!rb) rb = menu_remote_branch_named(refs, fmt::format("{}/{}", v.remotes.front(), v.name));
          if (!rb) return std::nullopt;
          return rm::remote_branch_target(refs, panel.worktrees, *rb);
        } else if constexpr (std::is_same_v<T, Chip::Remote>) {
          const core::repo::RemoteBranch* rb = menu_remote_branch_named(refs, v.text);
          if (!rb) return std::nullopt;
          return rm::remote_branch_target(refs, panel.worktrees, *rb);
        } else if constexpr (std::is_same_v<T, Chip::Tag>) {
          auto t = std::ranges::find_if(refs.tags, [&](const core::repo::Tag& tag) { return tag.name == v.text; });
          if (t == refs.tags.end()) return std::nullopt;
          return rc::Target{rc::Target::Tag{t->name, t->id}};
        } else if constexpr (std::is_same_v<T, Chip::Stash>) {
          // The chip already carries the stash's own index, so nothing is looked up here, unlike a
          // tree row, which refers to a place in the snapshot's list.
          return rc::Target{rc::Target::Stash{v.index}};
        } else {
          if (v.index >= panel.worktrees.size()) return std::nullopt;
          return rm::worktree_target(panel, v.index);
        }
      },
      history_row.chips[chip].value);
  if (!target) return std::nullopt;
  // A comparison needs a place in the history, so the items get the id of the row that carries the
  // chip, not something derived from the chip.
  std::vector<RepoAppItem> items = repository_app_items_for(tab, *target, menu_row_id(history_row));
  return RepoMenuTarget{std::move(*target), std::move(items)};
}

// Picks what a whole history row stands for. A working-copy row becomes its changes; a commit row
// becomes the first local branch shown on it, and the commit itself when no branch chip resolves.
std::optional<RepoMenuTarget> UiRoot::repository_history_target(TabId tab, size_t row) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || row >= it->second.panel.rows.size()) return std::nullopt;
  const view::repo::RepositoryPanel& panel = it->second.panel;
  const view::repo::HistoryRow& history_row = panel.rows[row];
  std::optional<rc::Target> target;
  if (const auto* w = std::get_if<RowKind::WorkingCopy>(&history_row.kind.value)) {
    if (w->worktree >= panel.worktrees.size()) return std::nullopt;
    // The worktree target is nested inside the changes, so the menu can offer the worktree's own
    // rows as well. has_head is false for a worktree without a head commit, which the composed
    // lines have to know.
    target = rc::Target{rc::Target::Changes{
        .unstaged = w->unstaged,
        .has_head = panel.worktrees[w->worktree].head_id.has_value(),
        .inner = std::make_shared<const rc::Target>(rm::worktree_target(panel, w->worktree))}};
  } else {
    const auto& commit = std::get<core::repo::CommitInfo>(history_row.kind.value);
    // A branch chip whose name is missing from the snapshot is skipped, and the search goes on to
    // the next chip. Remote, tag and stash chips do not take the row over from its commit.
    for (const Chip& chip : history_row.chips)
      if (const auto* b = std::get_if<Chip::Branch>(&chip.value))
        if (const core::repo::Branch* branch = menu_branch_named(panel.refs, b->name)) {
          target = rm::branch_target(panel.refs, panel.worktrees, *branch);
          break;
        }
    if (!target) target = rc::Target{rc::Target::Commit{commit.id}};
  }
  // The id comes from the row even when the target is a branch on it, so opening and comparing act
  // on the clicked row.
  const RowId id = menu_row_id(history_row);
  std::vector<RepoAppItem> items = repository_app_items_for(tab, *target, id);
  items.insert(items.begin(), RepoAppItem{"Open in New Tab", AppActKind{AppActKind::OpenInNewTab{id}}});
  return RepoMenuTarget{std::move(*target), std::move(items)};
}

void UiRoot::repository_open_row_menu(TabId tab, size_t index, Point at) {
  if (auto target = repository_history_target(tab, index))
    repository_open_menu(tab, target->target, std::move(target->items), at);
}

void UiRoot::repository_file_menu(TabId tab, const fs::path& worktree, const std::string& path, bool staged,
                                  const std::string& status, Point at) {
  // Stays true when the tab or the worktree cannot be found, so an unknown worktree is treated as
  // one that has commits.
  bool has_head = true;
  if (auto it = repository_tabs.find(tab); it != repository_tabs.end())
    for (const core::repo::Worktree& w : it->second.panel.worktrees)
      if (menu_folder_key(w.path) == menu_folder_key(worktree)) {
        has_head = w.head_id.has_value();
        break;
      }
  const rc::Target target{
      rc::Target::File{.path = path, .root = worktree, .staged = staged, .has_head = has_head, .status = status}};
  // A changed file has no history row, hence no row id and no comparison item.
  repository_open_menu(tab, target, repository_app_items_for(tab, target, std::nullopt), at);
}

// --- the application rows ---

std::vector<RepoAppItem> UiRoot::repository_app_items_for(TabId tab, const rc::Target& target,
                                                          const std::optional<RowId>& row) {
  // Builds the rows that the application carries out itself, in display order. Labels pass names
  // through menu_shown, while the actions keep the full, unaltered name: a long branch name may
  // look shortened in the menu but is copied whole.
  std::vector<RepoAppItem> out;
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return out;
  const view::repo::RepositoryPanel& panel = it->second.panel;
  const core::repo::RefSnapshot& refs = panel.refs;
  // Comparing needs two different rows, so the item is left out when nothing is selected or when
  // the clicked row is itself the selection.
  if (row && panel.selection && *panel.selection != *row)
    out.push_back({"Compare with the selection", AppActKind{AppActKind::CompareWithSelection{*row}}});
  auto add = [&](std::string label, auto kind) { out.push_back({std::move(label), AppActKind{std::move(kind)}}); };
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        using K = AppActKind;
        if constexpr (std::is_same_v<T, rc::Target::Branch>) {
          add(fmt::format("Copy “{}”", menu_shown(v.name)), K::Copy{v.name});
          add(fmt::format("Insert “{}” in Terminal", menu_shown(v.name)), K::InsertInTerminal{v.name});
          // Focus needs the branch's commit id and deletion needs its merged state, so both depend
          // on the branch still being in the snapshot. Copying and inserting need just the name
          // and are offered regardless.
          if (const core::repo::Branch* b = menu_branch_named(refs, v.name)) {
            add("Focus on this branch", K::Focus{v.name, b->id});
            // The deletion dialog is offered for an unmerged branch other than the main one. For a
            // merged branch this row is absent, which lets repository_open_menu keep the composed
            // delete line, if there is one.
            if (refs.main != v.name && !b->merged)
              add("Delete…", K::Delete{view::repository_delete::DeleteEntry{
                                 view::repository_delete::DeleteEntry::Branch{v.name}}});
          }
        } else if constexpr (std::is_same_v<T, rc::Target::RemoteBranch>) {
          const std::string full = fmt::format("{}/{}", v.remote, v.branch);
          add(fmt::format("Copy “{}”", menu_shown(full)), K::Copy{full});
          add(fmt::format("Insert “{}” in Terminal", menu_shown(full)), K::InsertInTerminal{full});
          if (const core::repo::RemoteBranch* rb = menu_remote_branch_named(refs, full))
            add("Focus on this branch", K::Focus{full, rb->id});
        } else if constexpr (std::is_same_v<T, rc::Target::Commit>) {
          // The clipboard and the terminal get the hash from rc::hex, while the focus filter shows
          // the short one and carries the id beside it.
          add("Copy hash", K::Copy{rc::hex(v.id)});
          add("Insert hash in Terminal", K::InsertInTerminal{rc::hex(v.id)});
          add("Focus on this commit", K::Focus{core::repo::short_hash(v.id), v.id});
        } else if constexpr (std::is_same_v<T, rc::Target::Tag>) {
          // A tag has two things to copy, so its name uses CopyName and its hash Copy. Both reach
          // the clipboard through the same branch in repository_app_act; the kinds differ so that
          // the rows can be told apart.
          add(fmt::format("Copy “{}”", menu_shown(v.name)), K::CopyName{v.name});
          add("Copy hash", K::Copy{rc::hex(v.id)});
          add(fmt::format("Insert “{}” in Terminal", menu_shown(v.name)), K::InsertInTerminal{v.name});
          add("Focus on this tag", K::Focus{v.name, v.id});
        } else if constexpr (std::is_same_v<T, rc::Target::Worktree>) {
          add("Open in Explorer", K::OpenInExplorer{v.path});
          add("Show in File Manager", K::ShowInFileManager{v.path});
          // File names may hold bytes that are not UTF-8, so the text is converted before it can
          // reach the clipboard.
          add("Copy path", K::Copy{base::to_valid_utf8(v.path.string())});
          add("Copy name", K::CopyName{place_rows::place_name(v.path)});
        } else if constexpr (std::is_same_v<T, rc::Target::Remote>) {
          add(fmt::format("Copy “{}”", menu_shown(v.name)), K::Copy{v.name});
          add(fmt::format("Insert “{}” in Terminal", menu_shown(v.name)), K::InsertInTerminal{v.name});
        } else if constexpr (std::is_same_v<T, rc::Target::File>) {
          add("Copy path", K::Copy{v.path});
          add("Copy name", K::CopyName{place_rows::place_name(fs::path(v.path))});
        } else if constexpr (std::is_same_v<T, rc::Target::Changes>) {
          // Appends the rows of the wrapped worktree through a nested call. It passes no row id,
          // so the comparison item added above cannot appear a second time.
          if (v.inner)
            for (RepoAppItem& inner : repository_app_items_for(tab, *v.inner, std::nullopt))
              out.push_back(std::move(inner));
        }
      },
      target.value);
  return out;
}

// Carries out one chosen application row. The menu can outlive its tab, so the tab is looked up
// again here, and a closed one leads to nothing but a redraw.
void UiRoot::repository_app_act(TabId tab, const AppActKind& kind) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return refresh();
  // A copy, so the folder stays valid even if an action below changes the tab or the map that
  // holds it.
  const fs::path folder = it->second.path;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        using K = AppActKind;
        if constexpr (std::is_same_v<T, K::OpenInNewTab>) {
          // The row is taken into the tab's state first, because the call that opens the new tab
          // receives only the tab's id and no row.
          repository_take_row(tab, v.row);
          repository_open_in_new_tab(tab);
        } else if constexpr (std::is_same_v<T, K::CompareWithSelection>) {
          // The panel is updated before the two sides are read, since repository_comparison_uris
          // works from the tab and not from this row. If it gives no pair, the changed selection
          // stays and no comparison opens.
          it->second.panel.select(v.row, true);
          repository_selection_moved(tab);
          if (auto sides = repository_comparison_uris(tab))
            repository_follow_uri(tab, app::QuibraURI{app::QuibraURI::Compare{sides->first, sides->second}});
        } else if constexpr (std::is_same_v<T, K::Copy> || std::is_same_v<T, K::CopyName>) {
          app_->platform().write_to_clipboard(ClipboardItem{v.text, {}});
        } else if constexpr (std::is_same_v<T, K::InsertInTerminal>) {
          const TerminalTargets from = repository_terminal_targets(tab);
          // The folder that belongs to the terminal targets is preferred; the repository's folder
          // is used when there is none.
          terminal_insert_of(TerminalRequest{.kind = TerminalRequest::Kind::InsertName},
                             TerminalTargets{.folder = from.folder ? from.folder : std::optional(folder), .name = v.text});
        } else if constexpr (std::is_same_v<T, K::Focus>) {
          // A new filter replaces the old one as a whole, so the first-parent setting is carried
          // over; otherwise focusing on a ref would reset it.
          repository_set_filter(tab, view::repo::HistoryFilter{.tip = v.name,
                                                               .tip_id = v.id,
                                                               .first_parent = it->second.panel.filter.first_parent});
        } else if constexpr (std::is_same_v<T, K::OpenInExplorer>) {
          open_or_reroot_explorer(v.path, std::nullopt, false);
        } else if constexpr (std::is_same_v<T, K::ShowInFileManager>) {
          tab_menu::reveal(v.path);
        } else if constexpr (std::is_same_v<T, K::Git>) {
          // A worktree's own file is staged in that worktree.
          if (v.item.enabled) run_git_in_app(v.item.cwd.value_or(folder), v.item.args);
        } else if constexpr (std::is_same_v<T, K::Delete>) {
          // Nothing is deleted here. The request is stored for the dialog, and the redraw at the
          // end of the function lets it appear.
          repository_delete_request = RepoDeleteRequest{tab, v.entry};
        }
      },
      kind.value);
  refresh();
}

// --- the menu ---

void UiRoot::repository_open_menu(TabId tab, const rc::Target& target, std::vector<RepoAppItem> app_items, Point at) {
  trace_seam("repository git action menu");
  if (!window_) return;
  const Theme& theme = theme::global(window().app()).active;
  const float s = effective_zoom();
  // Keeps the menu inside a narrow window but never below 48 scaled pixels. At scale 1 a 1000
  // pixel viewport gives 968 for the menu and 944 for a row; a tiny one gives 48 and 24.
  const float most = std::max(window().viewport_size().width - 32 * s, 48 * s);
  const float row_width = most - 24 * s;

  // The three compose inputs.
  rc::Fact main_branch, first_remote, checked_out;
  std::vector<std::pair<std::string, std::string>> trunks;
  if (auto it = repository_tabs.find(tab); it != repository_tabs.end()) {
    const view::repo::RepositoryPanel& panel = it->second.panel;
    main_branch = panel.refs.main;
    if (!panel.refs.remotes.empty()) first_remote = panel.refs.remotes.front().first;
    auto main_tree = std::ranges::find_if(panel.worktrees, [](const core::repo::Worktree& w) { return w.is_main; });
    if (main_tree != panel.worktrees.end())
      if (const auto* on = std::get_if<core::repo::HeadState::OnBranch>(&main_tree->head.value))
        checked_out = on->branch;
    // Trunks are kept as pairs of remote and branch, because the same branch name can be a trunk
    // on one remote and an ordinary branch on another.
    for (const auto& [remote, _] : panel.refs.remotes)
      for (std::string& b : panel.refs.remote_trunks(remote)) trunks.emplace_back(remote, std::move(b));
  }
  std::vector<rc::ComposeItem> items =
      rc::without_trunk_deletes(rc::items(target, main_branch, first_remote, checked_out), trunks);

  // The dialog takes the place of a composed delete; staging runs in the app.
  const bool dialog_deletes = std::ranges::any_of(
      app_items, [](const RepoAppItem& a) { return std::holds_alternative<AppActKind::Delete>(a.kind.value); });
  std::vector<RepoAppItem> staged_first;
  std::vector<rc::ComposeItem> composed;
  // Splits the composed items three ways: a delete that the dialog replaces is dropped, items
  // marked app_run become application rows, and the rest stay git lines for a terminal.
  for (rc::ComposeItem& item : items) {
    if (item.id == "delete" && dialog_deletes) continue;
    if (item.app_run) {
      // The label is copied before the item is moved into the action, which still needs the item
      // whole.
      std::string label = item.label;
      staged_first.push_back({std::move(label), AppActKind{AppActKind::Git{std::move(item)}}});
    } else {
      composed.push_back(std::move(item));
    }
  }
  // Inserting at the front puts the app-run git rows above all others, including "Open in New
  // Tab", and keeps their order among themselves.
  app_items.insert(app_items.begin(), std::make_move_iterator(staged_first.begin()),
                   std::make_move_iterator(staged_first.end()));

  const std::optional<RunningCommand> running = repository_running_for(tab);
  const bool click_runs = settings.snapshot().repository.click_runs;
  const Rgba muted = theme.colors.muted_foreground;
  const std::string mono = content_monospace_face();
  // The rows' callbacks hold a weak handle, so an open menu does not keep the root alive. Each
  // callback does nothing once the root is gone.
  const WeakEntity<UiRoot> self = weak_self;

  // The cell has its fixed width even without a mark, so that labels with and without a star line
  // up.
  auto gutter = [s, muted](std::optional<AnyElement> mark) {
    Div cell = div().flex_none().w(px(14 * s)).flex().items_center().justify_center().text_color(muted);
    if (mark) cell.child(std::move(*mark));
    return cell;
  };
  auto star_text = [](uint8_t star) -> std::optional<std::string> {
    if (star == 1) return std::string("★");
    if (star == 2) return std::string("☆");
    return std::nullopt;
  };

  std::vector<MenuItem> rows;
  {
    const std::string title = menu_shown(target.title());
    // The title is a disabled row: it is drawn like the others but cannot be chosen. Its label is
    // also set on the item itself, since the drawing callback alone carries no text that other
    // code could read.
    MenuItem t = custom_menu_row("repo-menu-title", [title, mono, s, muted, row_width](Window&, bool) {
      return into_any(div().max_w(px(row_width)).h(px(22 * s)).flex().items_center().font_family(mono)
                          .text_size(px(11 * s)).text_color(muted).child(text(title).truncate()));
    });
    t.label = title;
    t.disabled = true;
    rows.push_back(std::move(t));
  }
  for (size_t i = 0; i < app_items.size(); ++i) {
    RepoAppItem& a = app_items[i];
    std::optional<std::string> star;
    bool focus = std::holds_alternative<AppActKind::Focus>(a.kind.value);
    // Everything needed from the action is read before its kind is moved into the callback further
    // down. Later uses of a.kind in this loop would see a moved-from value.
    if (const auto* g = std::get_if<AppActKind::Git>(&a.kind.value)) star = star_text(g->item.star);
    if (std::holds_alternative<AppActKind::OpenInExplorer>(a.kind.value)) star = "☆";
    const std::string label = a.label;
    // Labels keep their width, so the menu grows to its widest row up to
    // the window's bound, and only then cut.
    auto render = [label, star, focus, s, muted, row_width, gutter](Window&, bool) {
      std::optional<AnyElement> mark;
      // The crosshair wins over a star, so a row shows at most one mark.
      if (focus) mark = into_any(svg_asset("icons/crosshair.svg").size(px(12 * s)).color(muted));
      else if (star) mark = into_any(text(*star));
      return into_any(div().flex_row().items_center().gap(rems(0.5f)).max_w(px(row_width))
                          .child(gutter(std::move(mark)))
                          .child(div().grow(1).shrink(1).min_w(px(0)).overflow_hidden().child(text(label).truncate())));
    };
    auto act = [self, tab, kind = std::move(a.kind)] {
      if (auto r = self.upgrade()) r->get().repository_app_act(tab, kind);
    };
    MenuItem m = custom_menu_row(fmt::format("repo-menu-app-{}", i), render, std::move(act));
    m.label = label;
    rows.push_back(std::move(m));
  }
  rows.push_back(MenuItem::separator());
  {
    // A running command takes the header over from the hint about clicks. Its line is arbitrary
    // text, so it is brought to a single line first.
    const std::string header = running ? fmt::format("Compose · running: {}", menu_shown(running->line))
                               : click_runs ? std::string("Compose · click runs, ⌘-click only types")
                                            : std::string("Compose · ⌘-click runs");
    MenuItem h = custom_menu_row("repo-menu-compose", [header, s, muted, row_width](Window&, bool) {
      return into_any(div().max_w(px(row_width)).h(px(22 * s)).flex().items_center().text_size(px(10.5f * s))
                          .text_color(muted).child(text(header).truncate()));
    });
    h.label = header;
    h.disabled = true;
    rows.push_back(std::move(h));
  }
  for (size_t i = 0; i < composed.size(); ++i) {
    const rc::ComposeItem& item = composed[i];
    // Sections are compared in the filtered list, so a section whose items were all taken out
    // leaves no doubled separator behind.
    if (i > 0 && composed[i - 1].section != item.section) rows.push_back(MenuItem::separator());
    const std::optional<std::string> star = star_text(item.star);
    // A reason is shown only beside a disabled item; an enabled item that carries one does not
    // display it.
    const std::optional<std::string> reason = item.enabled ? std::nullopt : item.reason;
    const std::string label = menu_shown(item.label);
    auto render = [label, star, reason, s, muted, row_width, gutter](Window&, bool) {
      Div line = div().flex_row().items_center().gap(rems(0.5f)).w_full().max_w(px(row_width));
      line.child(gutter(star ? std::optional(into_any(text(*star))) : std::nullopt));
      line.child(div().grow(1).shrink(1).min_w(px(0)).overflow_hidden().child(text(label).truncate()));
      if (reason)
        line.child(div().flex_none().text_size(px(10.5f * s)).text_color(muted).child(text(*reason).truncate()));
      line.child(svg_asset("icons/terminal.svg").size(px(12 * s)).color(muted).flex_none());
      return into_any(std::move(line));
    };
    // The callback owns a copy of the item, since the list it came from ends with this function.
    // The modifier keys are read when the row is chosen, not when the menu opens, and count as not
    // held if the window is gone.
    auto choose = [self, tab, item] {
      auto r = self.upgrade();
      if (!r) return;
      r->get().repository_choose_item(tab, item, r->get().window_ ? r->get().window().modifiers() : Modifiers{});
    };
    // The index in the row's id keeps two items with the same item id apart.
    MenuItem m = custom_menu_row(fmt::format("repo-menu-git-{}-{}", item.id, i), render, std::move(choose));
    m.label = label;
    m.disabled = !item.enabled;
    rows.push_back(std::move(m));
  }

  PopupMenu menu("repo-action-menu", std::move(rows), at, PopupMenuLook{.min_width = 220, .max_height = {}, .scale = s});
  // Focus is given before the menu is moved into its slot; afterwards this local object can no
  // longer be used.
  menu.focus(window());
  show_popup_menu(PopupMenuSlot::RepositoryTreeDelete, std::move(menu));
}

// Decides whether the line is run or only typed, then sends it straight on or through the name
// dialog.
void UiRoot::repository_choose_item(TabId tab, const rc::ComposeItem& item, Modifiers held) {
  const bool click_runs = settings.snapshot().repository.click_runs;
  // Control or the platform key inverts the setting. With click_runs off, a plain click types and
  // a held key runs; with it on, a plain click runs and a held key types. An item marked type_only
  // overrides both.
  bool run = (held.control || held.platform) ? !click_runs : click_runs;
  if (item.type_only) run = false;
  if (item.needs == rc::Needs::Nothing) return repository_compose(tab, item, run);
  repository_open_name_dialog(tab, item, run);
}

// --- running a chosen item ---

std::optional<size_t> UiRoot::repository_free_terminal(TabId tab, bool run) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || it->second.path.empty()) return std::nullopt;
  const fs::path key = menu_folder_key(it->second.path);
  const std::vector<TerminalTab>& tabs = terminal_ui.tabs;
  // The active terminal is tried first and may be used even if it was not opened for this
  // repository. The range check covers an empty tab list.
  if (terminal_ui.active < tabs.size() &&
      menu_terminal_free(tabs[terminal_ui.active], repository_commands, terminal_ui.active, run))
    return terminal_ui.active;
  // Among the other terminals only those opened for this very folder qualify, so a line does not
  // land in an unrelated background terminal.
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].for_repository && menu_folder_key(*tabs[i].for_repository) == key &&
        menu_terminal_free(tabs[i], repository_commands, i, run))
      return i;
  return std::nullopt;
}

// The common way from a chosen item to a terminal. It refuses what cannot go now, then writes to a
// free terminal, or opens one and leaves the line waiting for its shell.
void UiRoot::repository_compose(TabId tab, const rc::ComposeItem& item, bool run) {
  if (!item.enabled) return;
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || it->second.path.empty()) return;
  const fs::path work_tree = it->second.path;
  // The two folders have different roles: folder is where the item's line applies and may be
  // another worktree, while work_tree identifies the repository for the series, the captions and
  // the new terminal.
  const fs::path folder = item.cwd.value_or(work_tree);
  std::string name = repository_jump::repo_name(work_tree);
  if (name.empty()) name = "repo";
  // An item that still needs a name or a message is incomplete, so it may be typed but must not be
  // run.
  if (item.needs != rc::Needs::Nothing) run = false;

  const fs::path key = menu_folder_key(work_tree);
  const auto series = repository_commands.series_runs.find(key);
  const bool series_busy =
      series != repository_commands.series_runs.end() && !view::repository_series::ended(series->second.series.state);
  // While a series is going, every other item is refused, even one that would only be typed. The
  // series' own items pass, since they are how it moves on.
  if (item.id != "series" && series_busy) {
    notify_user(menu_notice("Still running: a series of commands"));
    return;
  }
  // Applies to lines that would run. A line that is only typed may still be placed while another
  // command is running.
  if (run)
    if (const std::optional<RunningCommand> running = repository_running_for(tab)) {
      notify_user(menu_notice(fmt::format("Still running: {}", running->line)));
      return;
    }

  std::vector<TerminalTab>& tabs = terminal_ui.tabs;
  std::optional<size_t> chosen;
  if (item.id == "series" && series != repository_commands.series_runs.end() && series->second.terminal) {
    // The series stays in its terminal; a lost one is the poll's to report.
    chosen = repository_series_terminal(key);
    if (!chosen) return;
  }
  if (!chosen) chosen = repository_free_terminal(tab, run);
  if (chosen) return repository_write_line(tab, *chosen, item, run, folder);

  // A new terminal for the line; it is typed once its shell is ready.
  std::vector<std::string> captions;
  // The captions are collected before the new tab exists, so its own default caption cannot take
  // part in the numbering.
  for (const TerminalTab& t : tabs) captions.push_back(terminal_tab_says(t, t.own_name));
  const std::string caption = rm::terminal_caption(menu_shown(name), captions);
  // The folder is handed over through shared state and not as an argument, so it has to be set
  // before the terminal is opened.
  terminal_ui.next_folder = work_tree;
  open_terminal_tab(default_shell_choice());
  // Relies on the new terminal being the last in the list. The caption, the repository mark and
  // the waiting line are all attached by this index.
  const size_t index = terminal_ui.tabs.size() - 1;
  terminal_ui.tabs[index].own_name = caption;
  // This mark is what lets repository_free_terminal find the terminal again for later lines of the
  // same repository.
  terminal_ui.tabs[index].for_repository = work_tree;
  // The line is parked here instead of being written, because the shell has just been started and
  // may not read input yet. The start time is kept beside it under the same index.
  repository_commands.waiting_composes[index] = WaitingCompose{tab, item, run};
  repository_commands.waiting_since[index] = now();

  // The wake-ups hold the terminal's id and look up its index each time, since an index can come
  // to mean another tab when tabs are closed or moved.
  const uint64_t terminal_id = terminal_ui.tabs[index].id;
  auto rounds = std::make_shared<int>(0);
  // The function reschedules itself, so it keeps just a weak pointer to itself; a strong one would
  // form a cycle and never be freed. Between rounds the pending timer's callback holds the strong
  // reference.
  auto wake = std::make_shared<std::function<void()>>();
  *wake = [self = weak_self, terminal_id, rounds, weak_wake = std::weak_ptr(wake)] {
    auto root = self.upgrade();
    if (!root) return;
    UiRoot& r = root->get();
    const std::optional<size_t> at = r.terminal_ui.index_of(terminal_id);
    // The rounds end early once the terminal is closed or its line no longer waits.
    if (!at || !r.repository_commands.waiting_composes.contains(*at)) return;
    // A wake-up types nothing itself. It asks for a refresh, so that the waiting line is looked at
    // even when no other event causes a redraw.
    r.refresh();
    if (++*rounds >= kWakeRounds) return;
    if (auto again = weak_wake.lock()) r.app_->executor().timer(kWakeEvery, [again] { (*again)(); }).detach();
  };
  app_->executor().timer(kWakeFirst, [wake] { (*wake)(); }).detach();
  refresh();
}

// Builds the item by hand instead of taking it from a menu, but sends it through
// repository_compose, so the same checks for running commands and the same choice of terminal
// apply.
void UiRoot::repository_compose_commit_graph(TabId tab, bool run) {
  trace_seam(fmt::format("repository commit graph {} {}", tab.value, run ? "run" : "typed"));
  rc::ComposeItem item = rc::item("commit-graph", "Write commit-graph", {"commit-graph", "write", "--reachable"});
  repository_compose(tab, item, run);
}

// --- the name and message dialog ---

void UiRoot::repository_open_name_dialog(TabId tab, const rc::ComposeItem& item, bool run) {
  using Prompt = name_prompts::RepoNamePrompt;
  Prompt p;
  p.kind = item.needs == rc::Needs::Message ? Prompt::Kind::Message : Prompt::Kind::Name;
  // Any item other than "tag" that asks for a name is treated as asking for a branch name,
  // including "worktree-add".
  p.ref = item.id == "tag" ? Prompt::RefKind::Tag : Prompt::RefKind::Branch;
  p.label = menu_shown(item.label);
  p.words = item.args;
  p.run = run;
  // The item and the run choice are kept aside while the dialog is open; repository_name_value
  // picks them up when a value arrives.
  repository_name_item = RepoNameItem{tab, item, run};
  open_repo_name_prompt(std::move(p));
  // Opening may leave no prompt behind, and then there is no input to give a placeholder to.
  if (!repo_name_prompt) return;
  const char* placeholder = item.needs == rc::Needs::Message
                                ? "subject, a blank line, then the body (Shift+Enter for a new line); empty: the "
                                  "terminal's editor"
                            : item.id == "tag"          ? "tag name"
                            : item.id == "worktree-add" ? "branch name (the folder is named after it)"
                                                        : "branch name";
  repo_name_prompt->input.set_placeholder(placeholder);
}

// Completes an item once the dialog delivers its text: the value is filled in as a message or a
// name, and the result goes the same way as an item that needed nothing.
void UiRoot::repository_name_value(const name_prompts::RepoNamePrompt& prompt, std::string value) {
  // The stored item is taken out as it is read, so a second delivery finds nothing and cannot
  // compose the line twice.
  std::optional<RepoNameItem> pending = std::exchange(repository_name_item, std::nullopt);
  if (!pending) return;
  const rc::ComposeItem filled = prompt.kind == name_prompts::RepoNamePrompt::Kind::Message
                                     ? rc::with_message(pending->item, value)
                                     : rc::with_name(pending->item, value);
  // The run choice is the one made at the click, before the dialog opened; keys held while
  // confirming the dialog do not change it.
  repository_compose(pending->tab, filled, pending->run);
  refresh();
}

}  // namespace quibra::ui
