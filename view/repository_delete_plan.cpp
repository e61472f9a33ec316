// The clean-up's git lines, what it loses for good, and their texts.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "base/utf8.h"
#include "view/repository_delete.h"

namespace quibra::view::repository_delete {

namespace fs = std::filesystem;

namespace {

std::string plan_path_text(const fs::path& p) { return base::to_valid_utf8(p.native()); }

// Separate from merged: a squashed branch has a standing although its own commits are not in the
// main branch.
bool landed(const DeleteBranch& b) { return b.standing.has_value(); }
// These are the branches whose commits would be lost; they raise the summary's level and fill
// unmerged_tips().
bool unmerged(const DeleteBranch& b) { return !b.merged && !landed(b); }

// One line per batch; the length counts "git branch <flag> --" and the
// names, unquoted, joined by blanks.
void add_batches(std::vector<PlanLine>& out, PlanKind kind, std::string_view flag,
                 const std::vector<const std::string*>& names, size_t max_line) {
  // Zero means that this call has not opened a line yet, so its first name starts a new one even
  // if the last line in out has the same kind.
  size_t length = 0;
  for (const std::string* name : names) {
    // The new length counts one blank and the name, and may equal max_line. A name too long for
    // the limit still gets a line, because opening one checks no length.
    const bool joins = !out.empty() && out.back().kind == kind && length != 0 && length + 1 + name->size() <= max_line;
    if (joins) {
      out.back().words.push_back(*name);
      length += 1 + name->size();
      continue;
    }
    out.push_back(PlanLine{{"branch", std::string(flag), "--", *name}, std::nullopt, false, kind});
    // 15 is "git branch " (11) plus " -- " (4). With "-d" and a 12-byte name the line starts at 15
    // + 2 + 12 = 29.
    length = 15 + flag.size() + name->size();
  }
}

std::string plural(uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

// Names the remote and branch that may be deleted along with a local branch. The result holds
// views, not copies, so the branch must outlive it. A result also guarantees that upstream_tip has
// a value, which plan() relies on when it dereferences it.
std::optional<std::pair<std::string_view, std::string_view>> DeleteDialog::deletable_upstream(
    const DeleteBranch& branch) const {
  const auto* remote = std::get_if<UpstreamMark::Remote>(&branch.upstream.value);
  if (remote == nullptr || !branch.upstream_tip || branch.upstream_refused) return std::nullopt;
  // A trunk is never offered, even if the local branch that tracks it is deleted.
  if (remote_trunks.contains(std::pair<std::string_view, std::string_view>(remote->remote, remote->name)))
    return std::nullopt;
  return std::pair<std::string_view, std::string_view>(remote->remote, remote->name);
}

// Picks the one remote the push goes to. Ticked remote branches decide first; otherwise it is the
// remote with the most deletable upstreams among the ticked branches, and nothing if there are
// none. The also_origin option plays no part here, so a result does not yet mean that something is
// pushed.
std::optional<std::string> DeleteDialog::origin_remote() const {
  if (!ticked_remotes.empty()) return ticked_remotes.begin()->first;
  std::map<std::string_view, uint64_t> counts;
  for (const DeleteBranch* b : ticked())
    if (auto up = deletable_upstream(*b)) ++counts[up->first];
  std::optional<std::string> best;
  uint64_t most = 0;
  // Ordered by name, so a tie keeps the smallest.
  for (const auto& [remote, n] : counts)
    if (n > most) {
      most = n;
      best = std::string(remote);
    }
  return best;
}

// The order of the stages is part of the result: stash drops, worktrees, local branches, then the
// push. Worktrees go before branches because git refuses to delete a branch that a worktree has
// checked out. max_line limits the branch lines alone.
std::vector<PlanLine> DeleteDialog::plan(size_t max_line) const {
  std::vector<PlanLine> out;

  // Dropping a stash moves those at higher positions down by one, so positions 0, 2 and 5 are
  // dropped as 5, 2, 0. The drops also precede the stash pushes below, as worktrees share one
  // stash list and a push would move every position up.
  std::vector<uint64_t> positions;
  for (const auto& [index, id] : ticked_stash_rows()) positions.push_back(index);
  std::ranges::sort(positions, std::greater<>());
  for (uint64_t n : positions)
    out.push_back(PlanLine{{"stash", "drop", std::to_string(n)}, std::nullopt, false, PlanKind::StashDrop});

  const std::vector<const DeleteWorktree*> trees = ticked_trees();
  // No --force here: if the tree has gained changes since it was read, git refuses to remove it.
  for (const DeleteWorktree* t : trees)
    if (t->state == WorktreeState::Clean)
      out.push_back(PlanLine{
          {"worktree", "remove", "--", plan_path_text(t->path)}, std::nullopt, false, PlanKind::WorktreeRemove});
  // Prune takes no path, so a single line serves however many Gone rows are ticked.
  if (std::ranges::any_of(trees, [](const DeleteWorktree* t) { return t->state == WorktreeState::Gone; }))
    out.push_back(PlanLine{{"worktree", "prune"}, std::nullopt, false, PlanKind::WorktreePrune});
  for (const DeleteWorktree* t : trees) {
    if (t->state != WorktreeState::Changed) continue;
    const std::string path = plan_path_text(t->path);
    // The stash runs inside the worktree, the removal from the repository. -u takes untracked
    // files along, since they would make the plain removal refuse. Leaving out --force means that
    // anything the stash did not take stops the removal instead of being lost.
    if (stash_first) {
      out.push_back(PlanLine{{"stash", "push", "-u", "-m", fmt::format("{}, before removal", t->name)},
                             t->path,
                             false,
                             PlanKind::StashPush});
      out.push_back(PlanLine{{"worktree", "remove", "--", path}, std::nullopt, false, PlanKind::WorktreeRemove});
    } else {
      out.push_back(
          PlanLine{{"worktree", "remove", "--force", "--", path}, std::nullopt, false, PlanKind::WorktreeForceRemove});
    }
  }

  const std::vector<const DeleteBranch*> branch_rows = ticked();
  // Three groups: git agrees to -d; git would refuse although the work is merged or landed; the
  // commits are lost. The last two both use -D but keep separate kinds, so the lines can be told
  // apart.
  std::vector<const std::string*> plain, held, lost;
  for (const DeleteBranch* b : branch_rows) {
    if (b->git_would_delete)
      plain.push_back(&b->name);
    else if (b->merged || landed(*b))
      held.push_back(&b->name);
    else
      lost.push_back(&b->name);
  }
  add_batches(out, PlanKind::BranchDelete, "-d", plain, max_line);
  add_batches(out, PlanKind::BranchForceHeld, "-D", held, max_line);
  add_batches(out, PlanKind::BranchForceUnmerged, "-D", lost, max_line);

  const std::optional<std::string> origin = origin_remote();
  if (!origin) return out;
  // By name; the tip each deletion is leased on.
  std::map<std::string, ObjectId> names;
  // Ticked remote rows go in first, and try_emplace keeps an existing entry. A name that is also
  // an upstream is therefore pushed once, leased on the row's tip.
  for (const DeleteRemoteBranch& r : remote_branches)
    if (is_remote_ticked(r.remote, r.name)) names.try_emplace(r.name, r.tip);
  // Upstreams on another remote than the chosen one are left out, since a push has one target.
  if (also_origin)
    for (const DeleteBranch* b : branch_rows)
      if (auto up = deletable_upstream(*b); up && up->first == *origin)
        names.try_emplace(std::string(up->second), *b->upstream_tip);
  if (names.empty()) return out;
  // Each lease names the tip expected on the remote, so a branch that has moved since is rejected
  // and not deleted. The names follow "--", which keeps a branch called "-f" from being read as an
  // option. This is the one line marked at_prompt.
  PlanLine push{{"push", "--delete"}, std::nullopt, true, PlanKind::RemotePushDelete};
  for (const auto& [name, tip] : names)
    push.words.push_back(fmt::format("--force-with-lease=refs/heads/{}:{}", name, repo_compose::hex(tip)));
  push.words.push_back("--");
  push.words.push_back(*origin);
  for (const auto& [name, tip] : names) push.words.push_back(name);
  out.push_back(std::move(push));
  return out;
}

// Works everything out again from the current ticks, so no count can lag behind them. Clauses
// gathered on the way decide the level: one clause or more means 2 and a required acknowledgement.
DeleteSummary DeleteDialog::summary() const {
  DeleteSummary s;
  const std::vector<const DeleteBranch*> branch_rows = ticked();
  const std::vector<const DeleteWorktree*> trees = ticked_trees();
  s.branches = branch_rows.size();
  s.worktrees = trees.size();
  s.remote_branches = static_cast<uint64_t>(std::ranges::count_if(
      remote_branches, [this](const DeleteRemoteBranch& r) { return is_remote_ticked(r.remote, r.name); }));
  s.stashes = ticked_stash_rows().size();

  s.origin = origin_remote();
  NameSet kept;
  for (const DeleteBranch* b : branch_rows) {
    if (unmerged(*b)) {
      ++s.unmerged;
      if (b->past_budget) ++s.unmerged_past_budget;
    }
    const auto up = deletable_upstream(*b);
    // Counted whether or not also_origin is set, so the number can describe what the option would
    // add.
    if (up && s.origin && up->first == *s.origin) ++s.on_origin;
    if (const auto* remote = std::get_if<UpstreamMark::Remote>(&b->upstream.value); remote && !up)
      kept.insert(fmt::format("{}/{}", remote->remote, remote->name));
  }
  s.kept_upstreams.assign(kept.begin(), kept.end());

  std::vector<std::string> clauses;
  std::vector<const DeleteWorktree*> forced;
  bool unknown_count = false;
  for (const DeleteWorktree* t : trees) {
    if (t->state == WorktreeState::Changed) {
      ++s.dirty_worktrees;
      s.changes += t->changes;
      if (!stash_first) {
        forced.push_back(t);
        // A Changed tree with 0 changes has an unknown count. One such tree drops the number from
        // the whole clause, because the sum would be too low.
        unknown_count = unknown_count || t->changes == 0;
      }
    }
    for (const TerminalRef& term : t->terminals) s.terminals.push_back(term.label);
  }
  if (!forced.empty()) {
    uint64_t n = 0;
    std::vector<std::string_view> names;
    for (const DeleteWorktree* t : forced) {
      n += t->changes;
      names.push_back(t->name);
    }
    const std::string amount =
        unknown_count ? "uncommitted changes" : fmt::format("{} uncommitted {}", n, n == 1 ? "change" : "changes");
    // Chooses the verb. With an unknown count it stays "are", even if the known changes add up to
    // 1.
    const bool one = !unknown_count && n == 1;
    clauses.push_back(
        fmt::format("the {} in {} {} deleted for good", amount, fmt::join(names, ", "), one ? "is" : "are"));
  }

  uint64_t outside = 0;
  std::vector<std::string> remote_names;
  bool risky_remote = false;
  for (const DeleteRemoteBranch& r : remote_branches) {
    if (!is_remote_ticked(r.remote, r.name) || r.merged) continue;
    risky_remote = true;
    // A row held locally still raises the level to 1, but loses nothing for good and so adds no
    // clause or commits.
    if (r.held_locally) continue;
    outside += r.outside;
    remote_names.push_back(fmt::format("{}/{}", r.remote, r.name));
  }
  if (!remote_names.empty())
    clauses.push_back(fmt::format("the {} only on {} {} deleted for good",
                                  outside == 1 ? std::string("1 commit") : fmt::format("{} commits", outside),
                                  fmt::join(remote_names, ", "), outside == 1 ? "is" : "are"));

  std::vector<std::string> stash_names;
  // Everything but Landed counts as lost, including a stash that was never compared. The doubled
  // braces in the format print as single ones: stash@{0}.
  for (const DeleteStash& st : stashes)
    if (ticked_stashes.contains(st.id) && !std::holds_alternative<core::repo::StashStanding::Landed>(st.standing.value))
      stash_names.push_back(fmt::format("stash@{{{}}}", st.index));
  if (!stash_names.empty())
    clauses.push_back(fmt::format("the changes in {} are deleted for good", fmt::join(stash_names, ", ")));

  if (!clauses.empty()) s.acknowledgement = fmt::format("I understand {}", fmt::join(clauses, ", and "));

  // Level 1 covers unmerged branches, unmerged remote branches and worktrees whose folder still
  // goes, even clean or stashed ones. Landed branches, merged remote branches and Gone worktrees
  // stay at 0.
  if (!clauses.empty())
    s.level = 2;
  else if (s.unmerged != 0 || risky_remote ||
           std::ranges::any_of(trees, [](const DeleteWorktree* t) { return t->state != WorktreeState::Gone; }))
    s.level = 1;

  // A tick left in acknowledged does not show when there is nothing to acknowledge.
  s.acknowledged = s.acknowledgement && acknowledged;
  s.ready = s.branches + s.worktrees + s.remote_branches + s.stashes != 0 && (!s.acknowledgement || acknowledged);
  return s;
}

// Collects the commits behind the ticked rows. A worktree is recorded only when detached, and
// stashes keep their position together with their id.
RecordedTips DeleteDialog::recorded_tips() const {
  RecordedTips out;
  for (const DeleteBranch* b : ticked()) out.branches.emplace_back(b->name, b->tip);
  for (const DeleteWorktree* t : ticked_trees())
    if (t->detached) out.worktrees.emplace_back(t->path, *t->detached);
  out.stashes = ticked_stash_rows();
  return out;
}

std::vector<ObjectId> DeleteDialog::unmerged_tips() const {
  std::vector<ObjectId> out;
  for (const DeleteBranch* b : ticked())
    if (unmerged(*b)) out.push_back(b->tip);
  return out;
}

// Looks at all rows, ticked or not.
bool DeleteDialog::any_upstream() const {
  return std::ranges::any_of(
      branches, [](const DeleteBranch& b) { return !std::holds_alternative<UpstreamMark::None>(b.upstream.value); });
}

// Zero counts are skipped, and the last part is joined by "and" without a comma: "2 branches, 1
// worktree and 3 stashes". With nothing counted the text is empty.
std::string what(const DeleteSummary& s) {
  std::vector<std::string> parts;
  if (s.branches) parts.push_back(plural(s.branches, "branch", "branches"));
  if (s.worktrees) parts.push_back(plural(s.worktrees, "worktree", "worktrees"));
  if (s.remote_branches) parts.push_back(plural(s.remote_branches, "remote branch", "remote branches"));
  if (s.stashes) parts.push_back(plural(s.stashes, "stash", "stashes"));
  if (parts.empty()) return {};
  std::string out = parts.front();
  for (size_t i = 1; i < parts.size(); ++i) out += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return out;
}

// The flag is true when dropping the stash may lose changes, which includes a stash that was not
// compared.
std::pair<std::string, bool> stash_state(const core::repo::StashStanding& standing, std::string_view main,
                                         std::optional<std::string_view> upstream) {
  using core::repo::StashStanding;
  if (const auto* kept = std::get_if<StashStanding::Landed>(&standing.value)) {
    if (!kept->upstream) return {fmt::format("in {}", main), false};
    return {fmt::format("in {}", upstream ? *upstream : std::string_view("the upstream")), false};
  }
  if (const auto* differs = std::get_if<StashStanding::Differs>(&standing.value))
    return {fmt::format("{} not in {}", plural(differs->count, "file", "files"), main), true};
  return {"not compared", true};
}

// A line's own folder, as a stash push has, takes the place of the repository's. Errors from
// render are passed on to the caller.
std::expected<std::string, std::string> preview_line(const PlanLine& line, const fs::path& folder,
                                                     const repo_compose::Quoting& shell) {
  return repo_compose::render(line.words, line.folder ? *line.folder : folder, shell);
}

}  // namespace quibra::view::repository_delete
