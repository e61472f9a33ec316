#include "core/repo/standings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include <fmt/format.h>

#include "core/repo/git_util.h"
#include "core/repo/reach.h"
#include "core/repo/repository.h"

namespace quibra::core::repo {

using namespace detail;

size_t ObjectIdHash::operator()(const ObjectId& id) const {
  // Ids are hashes already.
  size_t h;
  std::memcpy(&h, id.data(), sizeof h);
  return h;
}

namespace {

const Branch* branch_named(const RefSnapshot& s, std::string_view name) {
  for (const Branch& b : s.branches)
    if (b.name == name) return &b;
  return nullptr;
}

std::optional<ObjectId> main_tip_of(const RefSnapshot& s) {
  if (!s.main) return std::nullopt;
  const Branch* b = branch_named(s, *s.main);
  if (b == nullptr) return std::nullopt;
  return b->id;
}

std::optional<ObjectId> upstream_commit_of(const RefSnapshot& s) {
  auto up = s.main_upstream();
  if (!up) return std::nullopt;
  return up->second;
}

std::optional<ObjectId> merge_base(const RepoView& view, const ObjectId& a, const ObjectId& b) {
  git_oid out;
  const git_oid x = to_oid(a), y = to_oid(b);
  if (git_merge_base(&out, view.get(), &x, &y) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return to_id(out);
}

// Lookups and inserts under the memo's lock; nothing is read or diffed
// while it is held.
template <class Map>
std::optional<typename Map::mapped_type> memo_find(const Repository& repo, Map PatchMemory::*field,
                                                   const ObjectId& id) {
  auto memo = repo.patch_memory();
  if (memo.memory.unusable) return std::nullopt;
  const Map& map = memo.memory.*field;
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

template <class Map>
void memo_insert(const Repository& repo, Map PatchMemory::*field, const ObjectId& id,
                 const typename Map::mapped_type& value) {
  auto memo = repo.patch_memory();
  PatchMemory& m = memo.memory;
  if (m.unusable) return;
  try {
    if (m.paths.size() + m.patches.size() > PatchMemory::kMaxEntries) {
      m.paths.clear();
      m.patches.clear();
    }
    (m.*field).insert_or_assign(id, value);
  } catch (const std::bad_alloc&) {
    // A half-done insert may have left the maps in any state they allow;
    // the memo is bypassed from now on.
    m.unusable = true;
  }
}

}  // namespace

// --- The main line of a snapshot ---

std::optional<std::string_view> RefSnapshot::known_main() const {
  if (main && !main_guessed) return std::string_view(*main);
  return std::nullopt;
}

std::optional<RemoteBranch> RefSnapshot::remote_main() const {
  if (known_main() || remotes.empty()) return std::nullopt;
  auto find = [&](std::string_view remote, std::string_view name) -> const RemoteBranch* {
    for (const RemoteBranch& r : remote_branches)
      if (r.remote == remote && r.name == name) return &r;
    return nullptr;
  };
  for (std::string_view trunk : {std::string_view("main"), std::string_view("master")})
    for (const auto& [remote, url] : remotes)
      if (const RemoteBranch* r = find(remote, trunk)) return *r;
  for (const auto& [remote, url] : remotes) {
    for (const auto& [head_remote, head_branch] : remote_heads) {
      if (head_remote != remote) continue;
      if (const RemoteBranch* r = find(remote, head_branch)) return *r;
      break;  // only the remote's first entry names its default branch
    }
  }
  return std::nullopt;
}

std::optional<ObjectId> RefSnapshot::trunk_start() const {
  if (!main || main_guessed) {
    auto r = remote_main();
    if (!r) return std::nullopt;
    return r->id;
  }
  const Branch* b = branch_named(*this, *main);
  if (b == nullptr) return std::nullopt;
  if (auto up = upstream_target(*b)) return up;
  return b->id;
}

std::optional<std::pair<std::string, ObjectId>> RefSnapshot::main_upstream() const {
  if (!main) return std::nullopt;
  if (main_guessed) {
    if (auto r = remote_main()) return std::pair{fmt::format("{}/{}", r->remote, r->name), r->id};
  }
  const Branch* b = branch_named(*this, *main);
  if (b == nullptr || !b->upstream) return std::nullopt;
  auto target = upstream_target(*b);
  if (!target) return std::nullopt;
  return std::pair{b->upstream->name, *target};
}

// --- Stash texts ---

namespace {

// The prefix's length and where the first ": " after it starts.
std::optional<std::pair<size_t, size_t>> stash_parts(std::string_view message) {
  size_t prefix = 0;
  if (message.starts_with("WIP on "))
    prefix = 7;
  else if (message.starts_with("On "))
    prefix = 3;
  else
    return std::nullopt;
  const size_t colon = message.find(": ", prefix);
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{prefix, colon};
}

}  // namespace

std::string Stash::description() const {
  auto parts = stash_parts(message);
  if (!parts) return message;
  std::string_view rest = std::string_view(message).substr(parts->second + 2);
  if (parts->first == 7) return fmt::format("WIP {}", rest);
  return std::string(rest);
}

std::optional<std::string_view> Stash::taken_on() const {
  auto parts = stash_parts(message);
  if (!parts) return std::nullopt;
  std::string_view branch = std::string_view(message).substr(parts->first, parts->second - parts->first);
  if (branch == "(no branch)") return std::nullopt;
  return branch;
}

// --- Recorded standings ---

std::optional<Standing> Standings::of(const RefSnapshot& snapshot, std::string_view branch,
                                      const ObjectId& tip) const {
  if (main_tip_of(snapshot) != main_tip || !main_tip) return std::nullopt;
  if (upstream_commit_of(snapshot) != upstream_tip) return std::nullopt;
  auto it = branches.find(std::string(branch));
  if (it == branches.end() || it->second.first != tip) return std::nullopt;
  return it->second.second;
}

// --- Walks ---

std::optional<std::vector<ObjectId>> side(const RepoView& view, std::span<const ObjectId> tips,
                                          std::span<const ObjectId> hidden, uint32_t limit) {
  std::vector<ObjectId> out;
  if (tips.empty()) return out;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, view.get()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  WalkPtr walk(raw);
  for (const ObjectId& id : tips) {
    const git_oid oid = to_oid(id);
    if (git_revwalk_push(raw, &oid) != 0) {
      git_error_clear();
      return std::nullopt;
    }
  }
  for (const ObjectId& id : hidden) {
    const git_oid oid = to_oid(id);
    if (git_revwalk_hide(raw, &oid) != 0) {
      git_error_clear();
      return std::nullopt;
    }
  }
  git_oid oid;
  for (;;) {
    const int rc = git_revwalk_next(&oid, raw);
    if (rc == GIT_ITEROVER) return out;
    if (rc != 0) {
      git_error_clear();
      return std::nullopt;
    }
    if (out.size() == limit) return std::nullopt;
    out.push_back(to_id(oid));
  }
}

bool reaches(const RepoView& view, const ObjectId& start, const ObjectId& target) {
  if (start == target) return true;
  return merge_base(view, start, target) == target;
}

// --- Memoised keys and ids ---

std::optional<Paths> Repository::paths_key(const ObjectId& commit, Budget& budget) const {
  if (auto hit = memo_find(*this, &PatchMemory::paths, commit)) return hit;
  if (budget.remaining == 0 || budget.cancel.is_cancelled()) return std::nullopt;
  --budget.remaining;
  ++budget.used;
  Paths out;
  auto view = this->view();
  if (!view) return out;  // unreadable: no key, like a missing commit
  if (auto c = commit_by_id(view->get(), commit)) {
    if (git_commit_parentcount(c->get()) >= 2) {
      out.kind = Paths::Kind::Merge;
    } else if (auto changes = commit_changes(*view, commit); changes && !changes->empty()) {
      out = Paths{Paths::Kind::Key, paths_key_of(*changes)};
    }
  }
  memo_insert(*this, &PatchMemory::paths, commit, out);
  return out;
}

std::optional<std::optional<PatchId>> Repository::patch_id(const ObjectId& commit,
                                                           const base::CancellationToken& cancel) const {
  if (auto hit = memo_find(*this, &PatchMemory::patches, commit)) return hit;
  if (cancel.is_cancelled()) return std::nullopt;
  auto view = this->view();
  if (!view) return std::optional<PatchId>();  // a handle that failed to open is not the commit's fault
  std::optional<PatchId> id;
  if (auto changes = commit_changes(*view, commit)) id = patch_of(*view, *changes);
  memo_insert(*this, &PatchMemory::patches, commit, id);
  return id;
}

// --- Own commits and comparison ---

std::optional<OwnTally> Repository::own_of(std::span<const ObjectId> tips, std::span<const ObjectId> other,
                                           Budget& budget) const {
  auto view = this->view();
  if (!view) return std::nullopt;
  auto own = side(*view, tips, other, kOwnLimit);
  if (!own) return std::nullopt;
  auto main = side(*view, other, tips, kMainLimit);
  if (!main) return std::nullopt;
  OwnTally tally;
  for (const ObjectId& id : *main) {
    auto paths = paths_key(id, budget);
    if (!paths) return std::nullopt;
    if (paths->kind == Paths::Kind::Key) tally.groups[paths->key].push_back(id);
  }
  for (const ObjectId& id : *own) {
    auto paths = paths_key(id, budget);
    if (!paths) return std::nullopt;
    ++tally.own;
    if (paths->kind == Paths::Kind::Merge) continue;
    auto group = paths->kind == Paths::Kind::Key ? tally.groups.find(paths->key) : tally.groups.end();
    if (group == tally.groups.end()) {
      ++tally.unmatched;
      continue;
    }
    auto mine = patch_id(id, budget.cancel);
    if (!mine) return std::nullopt;
    bool matched = false;
    for (const ObjectId& candidate : group->second) {
      auto theirs = patch_id(candidate, budget.cancel);
      if (!theirs) return std::nullopt;
      if (*mine && *theirs && **mine == **theirs) {
        matched = true;
        break;
      }
    }
    if (!matched) ++tally.unmatched;
  }
  return tally;
}

Standing Repository::compare(const ObjectId& tip, std::span<const ObjectId> main_tips, Budget& budget) const {
  const ObjectId tips[] = {tip};
  auto tally = own_of(tips, main_tips, budget);
  if (!tally) return {Standing::Unknown{}};
  if (tally->unmatched == 0) return {Standing::Landed{false, LandedHow::Copies}};
  if (tally->own > 1) {
    auto view = this->view();
    if (!view) return {Standing::Unknown{}};
    for (const ObjectId& main_tip : main_tips) {
      auto base = merge_base(*view, main_tip, tip);
      if (!base) continue;
      auto changes = changes_between(*view, *base, tip);
      if (!changes) continue;
      auto group = tally->groups.find(paths_key_of(*changes));
      if (group == tally->groups.end()) continue;
      auto whole = patch_of(*view, *changes);
      if (!whole) continue;
      for (const ObjectId& candidate : group->second) {
        auto theirs = patch_id(candidate, budget.cancel);
        if (!theirs) return {Standing::Unknown{}};
        if (*theirs && **theirs == *whole) return {Standing::Landed{false, LandedHow::Squashed}};
      }
    }
  }
  return {Standing::Own{tally->unmatched}};
}

Standings Repository::standings(const RefSnapshot& snapshot, const base::CancellationToken& cancel) const {
  return standings_within(snapshot, kStandingReads, cancel).first;
}

std::pair<Standings, uint32_t> Repository::standings_within(const RefSnapshot& snapshot, uint32_t reads,
                                                            const base::CancellationToken& cancel) const {
  Standings out;
  out.main_tip = main_tip_of(snapshot);
  auto upstream = snapshot.main_upstream();
  if (upstream) out.upstream_tip = upstream->second;
  if (!out.main_tip) return {std::move(out), 0};
  Budget budget{cancel, reads, 0};
  const ObjectId main_tip = *out.main_tip;
  std::optional<RepoView> view;
  for (const Branch& branch : snapshot.branches) {
    if (branch.name == *snapshot.main) continue;
    Standing standing;
    if (branch.merged) {
      standing = {Standing::Landed{false, LandedHow::Merged}};
    } else {
      const ObjectId alone[] = {main_tip};
      standing = compare(branch.id, alone, budget);
      if (!std::holds_alternative<Standing::Landed>(standing.value) && upstream && upstream->second != main_tip) {
        if (!view) {
          auto v = this->view();
          view = v ? *v : RepoView();
        }
        if (*view && reaches(*view, upstream->second, branch.id)) {
          standing = {Standing::Landed{true, LandedHow::Merged}};
        } else {
          const ObjectId both[] = {main_tip, upstream->second};
          standing = compare(branch.id, both, budget);
          if (auto* landed = std::get_if<Standing::Landed>(&standing.value)) landed->upstream = true;
        }
      }
    }
    out.branches.insert_or_assign(branch.name, std::pair{branch.id, standing});
  }
  return {std::move(out), budget.used};
}

OwnCount Repository::commits_own(std::span<const ObjectId> tips, const RefSnapshot& snapshot,
                                 const base::CancellationToken& cancel) const {
  std::vector<ObjectId> main_line;
  if (auto tip = main_tip_of(snapshot)) main_line.push_back(*tip);
  if (auto up = upstream_commit_of(snapshot)) main_line.push_back(*up);
  if (tips.empty() || main_line.empty()) return {0, false};
  Budget budget{cancel, kStandingReads, 0};
  if (auto tally = own_of(tips, main_line, budget)) return {tally->unmatched, false};
  auto view = this->view();
  if (!view) return {0, true};
  return {count_only_in_set(*view, tips, main_line, 1000).count, true};
}

// --- Stashes ---

std::optional<StashFiles> stash_files(const RepoView& view, const ObjectId& stash) {
  auto commit = commit_by_id(view.get(), stash);
  if (!commit) return std::nullopt;
  git_commit* raw = commit->get();
  const unsigned parents = git_commit_parentcount(raw);
  if (parents == 0) return std::nullopt;
  auto tracked = changes_between(view, to_id(*git_commit_parent_id(raw, 0)), stash);
  if (!tracked) return std::nullopt;
  StashFiles out;
  auto add = [&](const ChangeList& changes) {
    for (const FileChange& c : changes) {
      if (out.size() == kMaxStashFiles) return false;
      out.emplace_back(c.path, c.new_ ? std::optional<ObjectId>(c.new_->blob) : std::nullopt);
    }
    return true;
  };
  if (!add(*tracked)) return std::nullopt;
  if (parents >= 3) {
    auto untracked = changes_between(view, std::nullopt, to_id(*git_commit_parent_id(raw, 2)));
    if (!untracked || !add(*untracked)) return std::nullopt;
  }
  return out;
}

std::optional<size_t> files_outside(const RepoView& view, const StashFiles& files, const ObjectId& commit) {
  auto c = commit_by_id(view.get(), commit);
  if (!c) return std::nullopt;
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, c->get()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  TreePtr tree(raw_tree);
  std::unordered_set<std::string_view> seen;
  size_t count = 0;
  for (const auto& [path, blob] : files) {
    if (!seen.insert(path).second) continue;
    git_tree_entry* entry = nullptr;
    const int rc = git_tree_entry_bypath(&entry, raw_tree, path.c_str());
    if (rc == GIT_ENOTFOUND) {
      git_error_clear();
      if (blob) ++count;
      continue;
    }
    if (rc != 0) {
      git_error_clear();
      return std::nullopt;
    }
    const ObjectId there = to_id(*git_tree_entry_id(entry));
    git_tree_entry_free(entry);
    if (!blob || *blob != there) ++count;
  }
  return count;
}

std::vector<Stash> Repository::stashes() const {
  auto view = this->view();
  if (!view) return {};
  return repo::stashes(*view);
}

StashStanding Repository::stash_standing(const ObjectId& stash, const RefSnapshot& snapshot) const {
  auto main_tip = main_tip_of(snapshot);
  if (!main_tip) return {StashStanding::Unknown{}};
  auto view = this->view();
  if (!view) return {StashStanding::Unknown{}};
  auto files = stash_files(*view, stash);
  if (!files) return {StashStanding::Unknown{}};
  auto at_main = files_outside(*view, *files, *main_tip);
  if (!at_main) return {StashStanding::Unknown{}};
  if (*at_main == 0) return {StashStanding::Landed{false}};
  if (auto up = upstream_commit_of(snapshot); up && *up != *main_tip) {
    if (files_outside(*view, *files, *up) == std::optional<size_t>(0)) return {StashStanding::Landed{true}};
  }
  return {StashStanding::Differs{*at_main}};
}

}  // namespace quibra::core::repo
