/*
 * Collects what the clean-up dialog shows about branches, worktrees, remote branches and stashes.
 * `delete_facts` first settles the main tip, HEAD and the recorded standings, because the branch
 * rows are judged against them. A single `ReachCache` serves both local and remote branch rows, so
 * the history behind a shared tip is walked once. Worktree rows pass a name check and then a place
 * check that compares resolved paths and reads the folder's `.git` back. Cancellation is tested
 * between steps and drops the whole result, so a row built from a walk cut short does not get out.
 * `dialog_of` then turns the finished facts into the dialog's model.
 */
#include "view/repository_delete_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quibra::view::repository_delete {

namespace fs = std::filesystem;
using core::repo::ObjectId;
using core::repo::Reach;

namespace {

constexpr std::string_view kNotOurWorktree = "the folder is not a worktree of this repository";
constexpr std::string_view kHoldsMainTree = "the folder is the main work tree or holds it";
constexpr std::string_view kRootOrHome = "the folder is / or the home folder";
// Limit handed to `commits_outside`; when a walk reports that it stopped early, the row's
// `outside_capped` marks its count as incomplete.
constexpr uint32_t kOutsideLimit = 1000;
constexpr size_t kDotGitMost = 4096;

// Resolves links and dots so that two spellings of one folder compare equal. A path that cannot be
// resolved, such as a missing folder, comes back as given, so callers then compare it by its
// spelling.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  return ec ? path : out;
}

// `inner` is `outer` or lies inside it, component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // Whole components are compared, so `/w/clean-other` is not inside `/w/clean`: the third
    // component differs, where a plain string prefix test would have matched.
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The "gitdir:" line of a worktree's `.git` file; none when `.git` is not a
// regular file (a link is not followed) or holds no such line.
std::optional<fs::path> dot_git_target(const fs::path& folder) {
  const fs::path file = folder / ".git";
  // `O_NOFOLLOW` makes the open fail when `.git` is a link, and `O_NONBLOCK` keeps a FIFO of that
  // name from hanging the read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // The type is asked of the open descriptor, not of the path, so the file checked is the file
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::array<char, kDotGitMost> buf{};
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until end of file, an error or a
    // full buffer. Text beyond `kDotGitMost` bytes is ignored.
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.assign(buf.data(), got);
  }
  ::close(fd);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without a newline is still examined; `rest` then becomes empty, which ends the
    // loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.starts_with("gitdir:")) continue;
    const std::string_view named = trim_line(line.substr(7));
    // The first `gitdir:` line decides: if it names nothing, later lines are not tried.
    if (named.empty()) return std::nullopt;
    fs::path target{std::string(named)};
    // A relative target is taken from the worktree folder, not from the process's current
    // directory.
    return target.is_relative() ? folder / target : target;
  }
  return std::nullopt;
}

// Gives 0 when the commit cannot be read, so 0 means an unknown time.
int64_t commit_time(const core::repo::Repository& repo, const ObjectId& id) {
  auto commit = repo.commit(id);
  return commit ? commit->time : 0;
}

// Remembers the reach of each tip asked for, including a walk that gave none, which is not tried
// again. It keeps references to the repository and the token, so both must outlive it. Results
// returned by reference stay valid as the map grows, since `unordered_map` does not move its
// elements on a rehash.
struct ReachCache {
  const core::repo::Repository& repo;
  const base::CancellationToken& cancel;
  std::unordered_map<ObjectId, std::optional<Reach>, core::repo::ObjectIdHash> by_tip;

  const std::optional<Reach>& of(const ObjectId& tip) {
    auto [it, fresh] = by_tip.try_emplace(tip);
    if (fresh) it->second = repo.reach(std::span<const ObjectId>(&tip, 1), cancel);
    return it->second;
  }
};

// `git branch -d` takes a branch whose tip its upstream (or HEAD) contains.
// One walk per target answers every branch; a merge base per branch read the
// whole history again each time.
bool git_would_delete(const core::repo::Repository& repo, const ObjectId& tip, const std::optional<ObjectId>& upstream,
                      const std::optional<ObjectId>& head, ReachCache& reach) {
  const std::optional<ObjectId>& target = upstream ? upstream : head;
  if (!target) return false;
  // Equal tips need no walk, which spares one for a branch level with its upstream.
  if (*target == tip) return true;
  if (const std::optional<Reach>& within = reach.of(*target)) return within->contains(tip);
  // With no reach because of a cancel, the slower question below is not started. The false answer
  // is harmless since `delete_facts` drops the rows when it sees the cancel.
  if (reach.cancel.is_cancelled()) return false;
  return repo.git_would_delete(tip, upstream, head);
}

DeleteBranch branch_fact(const core::repo::Repository& repo, const core::repo::RefSnapshot& refs,
                         const core::repo::Branch& b, const core::repo::Standings& standings, bool standings_current,
                         const std::optional<ObjectId>& main_tip, const std::optional<ObjectId>& head,
                         ReachCache& reach) {
  DeleteBranch row;
  row.name = b.name;
  row.tip = b.id;
  row.is_main = refs.main && *refs.main == b.name;
  row.merged = b.merged;
  // Recorded standings count only when they were made for this very snapshot; otherwise the branch
  // is measured by a walk below.
  const auto standing = standings_current ? standings.recorded(b.name, b.id) : std::nullopt;
  std::optional<size_t> own;
  if (standing) {
    if (const auto* landed = std::get_if<core::repo::Standing::Landed>(&standing->value)) {
      if (!row.merged) row.standing = LandedStanding{landed->upstream, landed->how};
    } else if (const auto* counted = std::get_if<core::repo::Standing::Own>(&standing->value)) {
      own = counted->count;
    } else {
      // A standing that is neither landed nor counted sets `past_budget` but leaves `own` empty,
      // so the walk below may still supply a count.
      row.past_budget = true;
    }
  }
  // A recorded count saves the walk. Otherwise only a branch that is not main, not merged and not
  // landed is walked, and only if main has a tip.
  if (own) {
    row.outside = *own;
  } else if (main_tip && !row.merged && !row.is_main && !row.standing) {
    const std::optional<Reach>& main_reach = reach.of(*main_tip);
    if (!main_reach) {
      // Without main's reach nothing was counted; the capped mark keeps the untouched `outside`
      // from passing for a full count.
      row.outside_capped = true;
    } else {
      const auto walked = repo.commits_outside(b.id, *main_reach, kOutsideLimit);
      row.outside = walked.count;
      row.outside_capped = walked.stopped_early;
    }
  }
  row.upstream = UpstreamMark::of(b.upstream ? std::optional<std::string_view>(b.upstream->name) : std::nullopt,
                                  b.upstream && b.upstream->gone);
  row.tip_time = commit_time(repo, b.id);
  const auto upstream_tip = refs.upstream_target(b);
  row.git_would_delete = git_would_delete(repo, b.id, upstream_tip, head, reach);
  row.refusal = branch_refusal(b.name);
  // Only a mark that names a live remote branch gets an upstream tip and a refusal check. That
  // refusal is kept apart from the branch's own, so the local branch can still be deleted.
  if (const auto* remote = std::get_if<UpstreamMark::Remote>(&row.upstream.value)) {
    row.upstream_refused = remote_branch_refusal(remote->remote, remote->name).has_value();
    row.upstream_tip = upstream_tip;
  }
  return row;
}

}  // namespace

std::optional<std::string> worktree_place_refusal(const core::repo::Worktree& tree, const fs::path& common_dir,
                                                  const fs::path& main_tree, const fs::path& home) {
  // Normalizing comes first because resolving fails on a missing part: with no `sub` in the home
  // folder, `home/sub/..` would stay as spelled and slip past the home comparison.
  const fs::path folder = canonical_or_same(tree.path.lexically_normal());
  if (folder == folder.root_path() || (!home.empty() && folder == canonical_or_same(home)))
    return std::string(kRootOrHome);
  // The main tree is looked for inside the folder, not the reverse: `/top` is refused when the
  // main tree is `/top/main`, while a worktree nested in the main tree passes.
  if (lies_within(canonical_or_same(main_tree), folder)) return std::string(kHoldsMainTree);
  std::error_code ec;
  // With no directory there, no `.git` can be checked, so a missing folder is not refused. This
  // comes after the root, home and main-tree checks, which apply regardless.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  // The worktree's own `.git` must lead back to its record in this repository.
  const auto named = dot_git_target(tree.path);
  const fs::path record = canonical_or_same(tree.git_dir);
  // Both links must hold: the `.git` file names this worktree's record, and the record sits
  // directly in the common folder's `worktrees`. Either alone would accept a folder tied to
  // another repository.
  if (!named || canonical_or_same(*named) != record ||
      record.parent_path() != canonical_or_same(common_dir / "worktrees"))
    return std::string(kNotOurWorktree);
  return std::nullopt;
}

DeleteWorktree worktree_row(const core::repo::Worktree& tree, const core::repo::WorktreeStatus* status,
                            std::span<const FactsTerminal> terminals, const fs::path& common_dir,
                            const fs::path& main_tree, const fs::path& home) {
  DeleteWorktree row;
  // The order matters: main wins over any status, and a prunable tree is settled before the
  // missing-status case, which would otherwise call it changed.
  if (tree.is_main) {
    row.state = WorktreeState::Main;
  } else if (tree.prunable) {
    row.state = WorktreeState::Gone;
    // The flag's meaning depends on the state: for a gone tree it says the folder is still there,
    // for a changed one that the count is missing or approximate.
    row.flag = tree.folder_present;
  } else if (!status) {
    row.state = WorktreeState::Changed;
    row.flag = true;  // not counted
  } else if (status->staged + status->modified + status->untracked + status->conflicted > 0) {
    row.state = WorktreeState::Changed;
    // Counters can be non-zero while no entry is listed; one conflict with zero entries gives
    // max(0, 1) = 1, so a changed tree does not show zero changes.
    row.changes = std::max<uint64_t>(status->entries.size(), 1);
    row.flag = status->approximate;
  } else {
    row.state = WorktreeState::Clean;
  }
  row.name = tree.name;
  row.path = tree.path;
  if (const auto* on = std::get_if<core::repo::HeadState::OnBranch>(&tree.head.value))
    row.branch = on->branch;
  else if (const auto* detached = std::get_if<core::repo::HeadState::Detached>(&tree.head.value))
    row.detached = detached->id;
  if (!tree.is_main) {
    // Both sides are resolved, so a shell reporting `wt/.` still matches `wt`. The main tree lists
    // no terminals.
    const fs::path own = canonical_or_same(tree.path);
    for (const FactsTerminal& t : terminals)
      if (lies_within(canonical_or_same(t.folder), own)) row.terminals.push_back({t.label, t.id});
  }
  row.refusal = worktree_refusal(tree.path, tree.name);
  // `git worktree prune` never touches a folder, so a gone one is not checked.
  if (!row.refusal && !tree.is_main && !tree.prunable)
    row.refusal = worktree_place_refusal(tree, common_dir, main_tree, home);
  return row;
}

// `repo` and `refs` must be set, as both are dereferenced at once.
std::optional<DeleteFacts> delete_facts(const FactsInputs& in, const base::CancellationToken& cancel) {
  const core::repo::Repository& repo = *in.repo;
  const core::repo::RefSnapshot& refs = *in.refs;
  DeleteFacts out;

  std::optional<ObjectId> main_tip;
  if (refs.main)
    for (const auto& b : refs.branches)
      if (b.name == *refs.main) main_tip = b.id;
  std::optional<ObjectId> head;
  for (const auto& w : in.worktrees)
    if (w.is_main) {
      // The main worktree's HEAD is what a branch without an upstream is tested against in
      // `git_would_delete`.
      head = w.head_id;
      break;
    }

  const core::repo::Standings standings = repo.standings(refs, cancel);
  if (cancel.is_cancelled()) return std::nullopt;
  const bool standings_current = standings.current_for(refs);

  ReachCache reach{repo, cancel, {}};
  out.branches.reserve(refs.branches.size());
  for (const auto& b : refs.branches) {
    // The walks are the long part of a read: a cancel is seen between them.
    if (cancel.is_cancelled()) return std::nullopt;
    out.branches.push_back(branch_fact(repo, refs, b, standings, standings_current, main_tip, head, reach));
  }
  if (cancel.is_cancelled()) return std::nullopt;

  const fs::path& common_dir = repo.info().git_dir;
  const fs::path& main_tree = repo.info().work_tree;
  for (size_t i = 0; i < in.worktrees.size(); ++i) {
    const auto& w = in.worktrees[i];
    // Statuses are matched by position; a list that is too short counts as no status, which makes
    // a present linked tree changed and uncounted.
    const core::repo::WorktreeStatus* status =
        i < in.statuses.size() && in.statuses[i] ? &*in.statuses[i] : nullptr;
    DeleteWorktree row = worktree_row(w, status, in.terminals, common_dir, main_tree, in.home);
    if (w.head_id) row.head_time = commit_time(repo, *w.head_id);
    out.worktrees.push_back(std::move(row));
  }

  const std::string main_name = refs.main.value_or("main");
  NameSet tracked;
  for (const auto& b : refs.branches)
    if (b.upstream && !b.upstream->gone) tracked.insert(b.upstream->name);
  // The keys are views of names held by `refs`, which must stay unchanged while the map is used.
  std::map<std::pair<std::string_view, std::string_view>, ObjectId> remote_tips;
  for (const auto& r : refs.remote_branches) remote_tips.try_emplace({r.remote, r.name}, r.id);
  // The outer optional says whether the walk was made, the inner one whether it gave a result. It
  // is made at the first untracked remote branch and skipped if there are none.
  std::optional<std::optional<Reach>> local_reach;
  std::string full;
  for (const auto& r : refs.remote_branches) {
    full.assign(r.remote).append("/").append(r.name);
    if (tracked.contains(full)) continue;  // cleaned up through its local branch
    if (cancel.is_cancelled()) return std::nullopt;
    const std::vector<std::string> trunks = refs.remote_trunks(r.remote);
    std::optional<ObjectId> trunk_tip;
    // Picks the tip to compare with: the remote's first trunk that has a branch, then its branch
    // named like main, then the local main tip.
    for (const std::string& t : trunks)
      if (auto it = remote_tips.find({r.remote, t}); it != remote_tips.end()) {
        trunk_tip = it->second;
        break;
      }
    if (!trunk_tip)
      if (auto it = remote_tips.find({r.remote, main_name}); it != remote_tips.end()) trunk_tip = it->second;
    if (!trunk_tip) trunk_tip = main_tip;

    DeleteRemoteBranch row;
    row.remote = r.remote;
    row.name = r.name;
    row.tip = r.id;
    row.is_trunk = r.name == main_name || std::find(trunks.begin(), trunks.end(), r.name) != trunks.end();
    if (!row.is_trunk && trunk_tip) {
      const std::optional<Reach>& trunk_reach = reach.of(*trunk_tip);
      if (!trunk_reach) {
        row.outside_capped = true;
      } else if (trunk_reach->contains(r.id)) {
        row.merged = true;
      } else {
        const auto walked = repo.commits_outside(r.id, *trunk_reach, kOutsideLimit);
        row.outside = walked.count;
        row.outside_capped = walked.stopped_early;
      }
    }
    if (!local_reach) {
      std::vector<ObjectId> tips;
      tips.reserve(refs.branches.size());
      for (const auto& b : refs.branches) tips.push_back(b.id);
      local_reach = repo.reach(tips, cancel);
    }
    // An unknown local reach reads as not held, so the row does not promise a local copy that was
    // not confirmed.
    row.held_locally = *local_reach && (*local_reach)->contains(r.id);
    row.tip_time = commit_time(repo, r.id);
    row.refusal = remote_branch_refusal(r.remote, r.name);
    out.remote_branches.push_back(std::move(row));
  }
  // The loop tests for a cancel before a row's walks, so one arriving during the last row is
  // caught here.
  if (cancel.is_cancelled()) return std::nullopt;

  for (const auto& s : refs.stashes) {
    if (cancel.is_cancelled()) return std::nullopt;
    DeleteStash row;
    row.message = s.description();
    if (const auto on = s.taken_on()) row.taken_on = std::string(*on);
    row.standing = repo.stash_standing(s.id, refs);
    row.index = s.index;
    row.time = s.time;
    row.id = s.id;
    out.stashes.push_back(std::move(row));
  }
  if (cancel.is_cancelled()) return std::nullopt;

  std::vector<std::string_view> remotes;
  for (const auto& r : refs.remote_branches) remotes.push_back(r.remote);
  // `unique` drops only neighbouring repeats, hence the sort; each remote is then asked for its
  // trunks once.
  std::sort(remotes.begin(), remotes.end());
  remotes.erase(std::unique(remotes.begin(), remotes.end()), remotes.end());
  for (std::string_view remote : remotes)
    for (std::string& trunk : refs.remote_trunks(remote)) out.remote_trunks.emplace_back(std::string(remote), std::move(trunk));
  return out;
}

DeleteDialog dialog_of(DeleteFacts facts, const DeleteEntry& entry, bool stash_first) {
  DeleteDialog d = DeleteDialog::make(std::move(facts.branches), std::move(facts.worktrees), entry, stash_first)
                       .with_remote_branches(std::move(facts.remote_branches))
                       .with_stashes(std::move(facts.stashes));
  // `facts.remote_trunks` is still intact here: the moves above took the other lists only.
  d.remote_trunks = PairSet(facts.remote_trunks.begin(), facts.remote_trunks.end());
  return d;
}

}  // namespace quibra::view::repository_delete
