/*
 * Judges whether the work on a branch or in a stash is already in the main line. For branches,
 * standings_within goes through a ref snapshot; SideWalk splits the commits into those only the
 * branch reaches and those only the main line reaches, keys of the changed paths pick possible
 * copies, and patch ids confirm them. Keys and ids are remembered in the repository's patch
 * memory, which threads share under its lock, and reading a new key draws on a Budget. A tally cut
 * short by a limit, the budget or a cancel gives Unknown, not a guess. Stashes are judged by
 * comparing their files with the main tip's tree.
 */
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
  // Copied instead of cast, because the id's bytes need not be aligned for a size_t.
  std::memcpy(&h, id.data(), sizeof h);
  return h;
}

namespace {

// The pointer leads into the snapshot and is valid only while its branch list is left alone.
const Branch* branch_named(const RefSnapshot& s, std::string_view name) {
  for (const Branch& b : s.branches)
    if (b.name == name) return &b;
  return nullptr;
}

std::optional<ObjectId> main_tip_of(const RefSnapshot& s) {
  if (!s.main) return std::nullopt;
  const Branch* b = branch_named(s, *s.main);
  // The snapshot may name a main branch that is not in its list; callers then see no main tip.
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
  // Unrelated histories also end here, since the library reports a missing base as an error.
  // Callers cannot tell that from a failed read.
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
  // Copied out, because the lock ends with this function. For patches the value is itself
  // optional: an outer none means not remembered, an inner none means the commit is known to have
  // no patch id.
  return it->second;
}

template <class Map>
void memo_insert(const Repository& repo, Map PatchMemory::*field, const ObjectId& id,
                 const typename Map::mapped_type& value) {
  auto memo = repo.patch_memory();
  PatchMemory& m = memo.memory;
  if (m.unusable) return;
  try {
    // The limit covers both maps together, and passing it empties both. Every entry can be worked
    // out again, so this costs time and no correctness.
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
  // A guessed main is not a known one; remote_main and trunk_start then look to the remotes
  // instead.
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
  // The name is the outer loop, so "main" on any remote beats "master" on the first. With
  // origin/master and fork/main the answer is fork/main.
  for (std::string_view trunk : {std::string_view("main"), std::string_view("master")})
    for (const auto& [remote, url] : remotes)
      if (const RemoteBranch* r = find(remote, trunk)) return *r;
  // Reached only when no remote has either usual name; then the default branch recorded for a
  // remote decides, remotes in their listed order.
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
  // The upstream's commit is preferred to the local tip, which may lag behind it.
  if (auto up = upstream_target(*b)) return up;
  return b->id;
}

std::optional<std::pair<std::string, ObjectId>> RefSnapshot::main_upstream() const {
  if (!main) return std::nullopt;
  if (main_guessed) {
    // For a guessed main the remote's main branch stands in as the upstream. If there is none, the
    // guessed branch's own upstream is still tried below.
    if (auto r = remote_main()) return std::pair{fmt::format("{}/{}", r->remote, r->name), r->id};
  }
  const Branch* b = branch_named(*this, *main);
  if (b == nullptr || !b->upstream) return std::nullopt;
  auto target = upstream_target(*b);
  // An upstream can be configured while its target is unknown; that counts as no upstream.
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
  // Git does not allow a colon in a branch name, so the first ": " after the prefix ends the name.
  // "WIP on main: 1a2b3c4 text" gives 7 and 11; "On main: text" gives 3 and 7.
  const size_t colon = message.find(": ", prefix);
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{prefix, colon};
}

}  // namespace

std::string Stash::description() const {
  auto parts = stash_parts(message);
  // A message in neither form is shown whole.
  if (!parts) return message;
  std::string_view rest = std::string_view(message).substr(parts->second + 2);
  // Prefix length 7 marks the WIP form: "WIP on main: 1a2b3c4 text" becomes "WIP 1a2b3c4 text",
  // while "On main: text" becomes "text".
  if (parts->first == 7) return fmt::format("WIP {}", rest);
  return std::string(rest);
}

std::optional<std::string_view> Stash::taken_on() const {
  auto parts = stash_parts(message);
  if (!parts) return std::nullopt;
  std::string_view branch = std::string_view(message).substr(parts->first, parts->second - parts->first);
  // What git writes when the stash was made on a detached HEAD. Otherwise the result points into
  // `message` and must not outlive the stash.
  if (branch == "(no branch)") return std::nullopt;
  return branch;
}

// --- Recorded standings ---

std::optional<Standing> Standings::of(const RefSnapshot& snapshot, std::string_view branch,
                                      const ObjectId& tip) const {
  if (!current_for(snapshot)) return std::nullopt;
  return recorded(branch, tip);
}

bool Standings::current_for(const RefSnapshot& snapshot) const {
  // Standings hold only against the two tips they were worked out from, so a moved main or
  // upstream makes all of them stale. Two missing upstreams count as equal, but a missing main tip
  // is never current.
  return main_tip && main_tip_of(snapshot) == main_tip && upstream_commit_of(snapshot) == upstream_tip;
}

std::optional<Standing> Standings::recorded(std::string_view branch, const ObjectId& tip) const {
  auto it = branches.find(std::string(branch));
  // A branch that has moved since has no recorded standing. Whether the main line moved is not
  // checked here; `of` does that first.
  if (it == branches.end() || it->second.first != tip) return std::nullopt;
  return it->second.second;
}

// --- Walks ---

namespace {

// The two sides of a pair of tip sets, found in one walk newest first that
// paints every commit with the sides it is reachable from, the way git tells
// the commits of "a...b" apart. The commits read stay in the walker, so one
// run over many branches reads the main line once.
class SideWalk {
 public:
  explicit SideWalk(RepoView view) : view_(std::move(view)) {}

  const RepoView& view() const { return view_; }
  // Seen every thousand commits: the first walk of a run reads the main line
  // from the library, which alone takes longer than a cancel may wait.
  void watch(const base::CancellationToken& cancel) { cancel_ = &cancel; }

  struct Sides {
    std::vector<ObjectId> left;   // reachable from the left tips only, in walk order
    std::vector<ObjectId> right;  // from the right tips only
  };

  // None on a commit that cannot be read or past a limit. `both` asks for
  // the right side too; without it the walk ends once every commit still
  // queued is reachable from the right.
  std::optional<Sides> sides(std::span<const ObjectId> left, std::span<const ObjectId> right, uint32_t left_limit,
                             uint32_t right_limit, bool both) {
    // A new generation makes the flags of earlier walks stale without visiting the nodes. touch
    // resets each one when this walk first meets it, while times and parents stay loaded.
    ++generation_;
    heap_.clear();
    // Counts the queued commits that still lack a flag in `need_`. At zero, nothing left in the
    // queue can add to an asked-for side.
    live_ = 0;
    // Without the right side a commit is settled once painted right, as it can no longer be left
    // only. With both sides asked for, it is settled only when it carries both flags.
    need_ = both ? kBoth : kRight;
    // The pointers stay valid while the map grows, since an unordered_map does not move its
    // elements.
    std::vector<Node*> popped;
    for (const ObjectId& id : left)
      if (!touch(id, kLeft)) return std::nullopt;
    for (const ObjectId& id : right)
      if (!touch(id, kRight)) return std::nullopt;
    uint32_t left_only = 0, right_only = 0;
    // A few commits more after the queue went stale, for clocks that went
    // backwards, as git does.
    int slop = 5;
    uint32_t steps = 0;
    while (!heap_.empty()) {
      // Allows five more pops in all once nothing is live. The count is not refilled if live
      // commits turn up again.
      if (live_ == 0 && --slop < 0) break;
      if (++steps % 1024 == 0 && cancel_ && cancel_->is_cancelled()) return std::nullopt;
      std::pop_heap(heap_.begin(), heap_.end(), later);
      Node* n = heap_.back().node;
      heap_.pop_back();
      n->queued = false;
      if ((n->flags & need_) != need_) --live_;
      // A commit that gains a flag after being popped is queued again; `seen` keeps it from being
      // listed and counted twice.
      if (!n->seen) {
        n->seen = true;
        popped.push_back(n);
        // Counted by the flags at the first pop. A commit painted from the other side later still
        // counts against the limit, so a walk may give up although its final side would have
        // fitted.
        if (n->flags == kLeft && ++left_only > left_limit) return std::nullopt;
        if (n->flags == kRight && ++right_only > right_limit) return std::nullopt;
      }
      if (n->parent_nodes.size() != n->parents.size()) {
        // An earlier walk may have stopped at an unreadable parent and left a partial list.
        n->parent_nodes.clear();
        for (const ObjectId& parent : n->parents) {
          Node* p = load(parent);
          if (p == nullptr) return std::nullopt;
          n->parent_nodes.push_back(p);
        }
      }
      // All flags go down together. touch queues a parent only when it gains one, so paint that
      // arrives late still spreads to older commits and the walk still ends.
      for (Node* parent : n->parent_nodes) touch(parent, n->flags);
    }
    Sides out;
    // Sorted only now, because flags may have grown after the pop. If F and M2 both have the
    // parent M1, with F a left tip and M2 a right one, F is left, M2 is right, and M1 carries both
    // flags and is in neither list.
    for (const Node* n : popped) {
      if (n->flags == kLeft) out.left.push_back(n->id);
      if (both && n->flags == kRight) out.right.push_back(n->id);
    }
    if (out.left.size() > left_limit || out.right.size() > right_limit) return std::nullopt;
    return out;
  }

 private:
  static constexpr uint8_t kLeft = 1, kRight = 2, kBoth = 3;

  struct Node {
    ObjectId id{};
    int64_t time = 0;
    std::vector<ObjectId> parents;
    std::vector<Node*> parent_nodes;  // once they are loaded
    // The walk that the three fields below belong to. 0 is never a running walk, because sides()
    // raises the counter before it touches a commit.
    uint64_t generation = 0;
    uint8_t flags = 0;
    bool queued = false;
    bool seen = false;
  };
  struct Entry {
    int64_t time;
    uint64_t order;
    Node* node;
  };
  // Newest first; among equal times, first queued first.
  static bool later(const Entry& a, const Entry& b) {
    // The heap functions keep the greatest entry on top, so this "less than" is true when `a`
    // should come out after `b`.
    return a.time != b.time ? a.time < b.time : a.order > b.order;
  }

  Node* load(const ObjectId& id) {
    auto it = nodes_.find(id);
    if (it != nodes_.end()) return &it->second;
    auto commit = commit_by_id(view_.get(), id);
    // Null stands for a commit that cannot be read and ends the walk with none. Nothing is stored,
    // so a later walk tries it again.
    if (!commit) return nullptr;
    Node n;
    n.id = id;
    n.time = git_commit_time(commit->get());
    const unsigned count = git_commit_parentcount(commit->get());
    n.parents.reserve(count);
    for (unsigned i = 0; i < count; ++i) n.parents.push_back(to_id(*git_commit_parent_id(commit->get(), i)));
    return &nodes_.emplace(id, std::move(n)).first->second;
  }

  bool touch(const ObjectId& id, uint8_t flags) {
    Node* n = load(id);
    if (n == nullptr) return false;
    touch(n, flags);
    return true;
  }

  // Adds `flags` to the commit, queueing it when that is news.
  void touch(Node* n, uint8_t flags) {
    if (n->generation != generation_) {
      n->generation = generation_;
      n->flags = 0;
      n->queued = false;
      n->seen = false;
    }
    const uint8_t before = n->flags;
    // Stops the paint where it brings nothing new, which also makes a tip given twice harmless.
    if ((before | flags) == before) return;
    n->flags = before | flags;
    const bool was_live = (before & need_) != need_;
    const bool is_live = (n->flags & need_) != need_;
    if (!n->queued) {
      n->queued = true;
      // The time never changes, so a commit already queued can gain flags without being moved in
      // the heap.
      heap_.push_back(Entry{n->time, order_++, n});
      std::push_heap(heap_.begin(), heap_.end(), later);
      if (is_live) ++live_;
    } else if (was_live && !is_live) {
      // It stays in the heap but no longer keeps the walk going; popping it later does not lower
      // the count a second time.
      --live_;
    }
  }

  RepoView view_;
  // Not owned: the token must outlive the walks that follow watch().
  const base::CancellationToken* cancel_ = nullptr;
  // Kept between walks and never trimmed, so it grows with every commit read until the walker
  // goes.
  std::unordered_map<ObjectId, Node, ObjectIdHash> nodes_;
  std::vector<Entry> heap_;
  uint64_t generation_ = 0;
  uint64_t order_ = 0;
  size_t live_ = 0;
  uint8_t need_ = kBoth;
};

std::optional<SideWalk> side_walk_of(const Repository& repo) {
  auto view = repo.view();
  if (!view) return std::nullopt;
  return SideWalk(*view);
}

}  // namespace

std::optional<std::vector<ObjectId>> side(const RepoView& view, std::span<const ObjectId> tips,
                                          std::span<const ObjectId> hidden, uint32_t limit) {
  SideWalk w(view);
  // The hidden side has no limit of its own and is not collected, so the walk can end as soon as
  // every queued commit is reachable from `hidden`.
  auto sides = w.sides(tips, hidden, limit, UINT32_MAX, false);
  if (!sides) return std::nullopt;
  return std::move(sides->left);
}

bool reaches(const RepoView& view, const ObjectId& start, const ObjectId& target) {
  if (start == target) return true;
  // A target is an ancestor exactly when it is itself the merge base. A failed lookup gives none,
  // which equals no id, so the answer is false.
  return merge_base(view, start, target) == target;
}

// --- Memoised keys and ids ---

std::optional<Paths> Repository::paths_key(const ObjectId& commit, Budget& budget) const {
  // A remembered key costs nothing from the budget.
  if (auto hit = memo_find(*this, &PatchMemory::paths, commit)) return hit;
  // None means the run must stop, unlike a returned value without a key, which is an answer about
  // the commit.
  if (budget.remaining == 0 || budget.cancel.is_cancelled()) return std::nullopt;
  --budget.remaining;
  ++budget.used;
  Paths out;
  auto view = this->view();
  // Not remembered, since a later call may get a handle.
  if (!view) return out;  // unreadable: no key, like a missing commit
  if (auto c = commit_by_id(view->get(), commit)) {
    if (git_commit_parentcount(c->get()) >= 2) {
      // A merge is marked without a diff; own_of_in leaves merges out of the matching.
      out.kind = Paths::Kind::Merge;
    } else if (auto changes = commit_changes(*view, commit); changes && !changes->empty()) {
      out = Paths{Paths::Kind::Key, paths_key_of(*changes)};
    }
  }
  // Commits that are unreadable or change nothing are stored too, so they are not read again.
  memo_insert(*this, &PatchMemory::paths, commit, out);
  return out;
}

std::optional<std::optional<PatchId>> Repository::patch_id(const ObjectId& commit,
                                                           const base::CancellationToken& cancel) const {
  if (auto hit = memo_find(*this, &PatchMemory::patches, commit)) return hit;
  // The budget's reads are not used here; only a cancel holds a patch id back, and only before the
  // diff starts.
  if (cancel.is_cancelled()) return std::nullopt;
  auto view = this->view();
  if (!view) return std::optional<PatchId>();  // a handle that failed to open is not the commit's fault
  std::optional<PatchId> id;
  if (auto changes = commit_changes(*view, commit)) id = patch_of(*view, *changes);
  // Stored even when there is no id, which saves repeating a diff that led nowhere.
  memo_insert(*this, &PatchMemory::patches, commit, id);
  return id;
}

// --- Own commits and comparison ---

namespace {

// The tally as a run uses it: the main side's keys stay one flat list in
// walk order (most groups are never asked for, and a map of lists costs an
// allocation per key for every branch).
struct Tally {
  // All own commits, merges included.
  size_t own_count = 0;
  // Own commits that are not merges and have no copy on the main side.
  size_t unmatched = 0;
  std::vector<std::pair<PathsKey, ObjectId>> main;  // Key entries only
  std::vector<ObjectId> own;                        // in walk order

  // Goes in walk order and stops at the first true, which callers also use to break off after a
  // cancel.
  template <class F>
  bool any_of_group(PathsKey key, F f) const {
    for (const auto& [k, id] : main)
      if (k == key && f(id)) return true;
    return false;
  }
  bool has_group(PathsKey key) const {
    return std::any_of(main.begin(), main.end(), [&](const auto& e) { return e.first == key; });
  }
};

// The keys of `ids` in order: the memo's answers under one taking of its
// lock, the rest read one by one as `paths_key` reads them.
std::optional<std::vector<Paths>> paths_keys(const Repository& repo, std::span<const ObjectId> ids,
                                             Budget& budget) {
  std::vector<std::optional<Paths>> found(ids.size());
  {
    auto memo = repo.patch_memory();
    if (!memo.memory.unusable) {
      const auto& paths = memo.memory.paths;
      for (size_t i = 0; i < ids.size(); ++i)
        if (auto it = paths.find(ids[i]); it != paths.end()) found[i] = it->second;
    }
  }
  // The lock is released by this point. It has to be, because paths_key takes the same mutex
  // itself.
  std::vector<Paths> out;
  out.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!found[i]) found[i] = repo.paths_key(ids[i], budget);
    // One missing key voids the whole list, since a tally with gaps could call a copied commit
    // unmatched.
    if (!found[i]) return std::nullopt;
    out.push_back(*found[i]);
  }
  return out;
}

std::optional<Tally> own_of_in(const Repository& repo, SideWalk& w, std::span<const ObjectId> tips,
                               std::span<const ObjectId> other, Budget& budget) {
  auto sides = w.sides(tips, other, kOwnLimit, kMainLimit, true);
  if (!sides) return std::nullopt;
  std::vector<ObjectId>* own = &sides->left;
  std::vector<ObjectId>* main = &sides->right;
  Tally out;
  // The main side is read first, so a small budget may run out before any own commit is looked at.
  auto main_keys = paths_keys(repo, *main, budget);
  if (!main_keys) return std::nullopt;
  out.main.reserve(main->size());
  // Merges and commits without a key cannot match anything, so they are dropped here.
  for (size_t i = 0; i < main->size(); ++i)
    if ((*main_keys)[i].kind == Paths::Kind::Key) out.main.emplace_back((*main_keys)[i].key, (*main)[i]);
  auto own_keys = paths_keys(repo, *own, budget);
  if (!own_keys) return std::nullopt;
  for (size_t i = 0; i < own->size(); ++i) {
    const ObjectId& id = (*own)[i];
    const Paths* paths = &(*own_keys)[i];
    ++out.own_count;
    // Counted as own but never as unmatched. With one merge, one commit that has a copy and one
    // that has none, own_count is 3 and unmatched is 1.
    if (paths->kind == Paths::Kind::Merge) continue;
    // If no main commit changed the same paths there can be no copy, and the costlier patch ids
    // are never worked out.
    if (paths->kind != Paths::Kind::Key || !out.has_group(paths->key)) {
      ++out.unmatched;
      continue;
    }
    auto mine = repo.patch_id(id, budget.cancel);
    if (!mine) return std::nullopt;
    bool cancelled = false;
    const bool matched = out.any_of_group(paths->key, [&](const ObjectId& candidate) {
      auto theirs = repo.patch_id(candidate, budget.cancel);
      // Returning true ends the search early; the flag then tells this apart from a real match.
      if (!theirs) return cancelled = true;
      // Two commits that both lack a patch id do not count as copies.
      return *mine && *theirs && **mine == **theirs;
    });
    if (cancelled) return std::nullopt;
    if (!matched) ++out.unmatched;
  }
  out.own = std::move(*own);
  return out;
}

// The merge base of the branch and the one main tip its own commits were
// taken against. Everything the branch reaches outside its own commits is in
// the main line, so a single parent outside them is the best common
// ancestor; otherwise the library works it out.
std::optional<ObjectId> base_of_branch(const RepoView& view, const ObjectId& main_tip, const ObjectId& tip,
                                       const std::vector<ObjectId>& own) {
  // For own commits B and C, where C's parent is B and B's parent is M1, only M1 lies outside, so
  // it is the base. If C also merged M3 from main, two parents lie outside and merge_base decides.
  std::unordered_set<ObjectId, ObjectIdHash> inside(own.begin(), own.end());
  std::optional<ObjectId> boundary;
  bool single = true;
  for (const ObjectId& id : own) {
    auto commit = commit_by_id(view.get(), id);
    if (!commit) {
      single = false;
      break;
    }
    const unsigned n = git_commit_parentcount(commit->get());
    for (unsigned i = 0; i < n && single; ++i) {
      const ObjectId parent = to_id(*git_commit_parent_id(commit->get(), i));
      if (inside.contains(parent)) continue;
      if (boundary && *boundary != parent) single = false;
      boundary = parent;
    }
    if (!single) break;
  }
  // An empty `own` leaves no boundary and also goes to the library.
  if (single && boundary) return boundary;
  return merge_base(view, main_tip, tip);
}

Standing compare_in(const Repository& repo, SideWalk& w, const ObjectId& tip, std::span<const ObjectId> main_tips,
                    Budget& budget) {
  const ObjectId tips[] = {tip};
  auto tally = own_of_in(repo, w, tips, main_tips, budget);
  if (!tally) return {Standing::Unknown{}};
  // Also the result when the branch has no commits of its own, or only merges.
  if (tally->unmatched == 0) return {Standing::Landed{false, LandedHow::Copies}};
  // One own commit has already been compared by itself; a squash joins several.
  if (tally->own_count > 1) {
    for (const ObjectId& main_tip : main_tips) {
      // The shortcut needs own commits taken against this one tip. With two main tips the parent
      // outside them may belong to the other tip, so the library is asked.
      auto base = main_tips.size() == 1 ? base_of_branch(w.view(), main_tip, tip, tally->own)
                                        : merge_base(w.view(), main_tip, tip);
      if (!base) continue;
      // Treats the whole branch as one change. If one commit edits a and the next edits b, neither
      // alone matches a main commit that edits both, but the change from base to tip can.
      auto changes = changes_between(w.view(), *base, tip);
      if (!changes) continue;
      const PathsKey key = paths_key_of(*changes);
      if (!tally->has_group(key)) continue;
      auto whole = patch_of(w.view(), *changes);
      if (!whole) continue;
      bool cancelled = false;
      const bool squashed = tally->any_of_group(key, [&](const ObjectId& candidate) {
        auto theirs = repo.patch_id(candidate, budget.cancel);
        if (!theirs) return cancelled = true;
        return *theirs && **theirs == *whole;
      });
      if (cancelled) return {Standing::Unknown{}};
      if (squashed) return {Standing::Landed{false, LandedHow::Squashed}};
    }
  }
  return {Standing::Own{tally->unmatched}};
}

}  // namespace

std::optional<OwnTally> Repository::own_of(std::span<const ObjectId> tips, std::span<const ObjectId> other,
                                           Budget& budget) const {
  auto w = side_walk_of(*this);
  if (!w) return std::nullopt;
  auto tally = own_of_in(*this, *w, tips, other, budget);
  if (!tally) return std::nullopt;
  OwnTally out;
  // Regroups the flat list by key; each group keeps the walk order.
  for (const auto& [key, id] : tally->main) out.groups[key].push_back(id);
  out.own = tally->own_count;
  out.unmatched = tally->unmatched;
  return out;
}

Standing Repository::compare(const ObjectId& tip, std::span<const ObjectId> main_tips, Budget& budget) const {
  auto w = side_walk_of(*this);
  if (!w) return {Standing::Unknown{}};
  return compare_in(*this, *w, tip, main_tips, budget);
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
  // With no main tip there is nothing to compare with, so no branch gets a standing.
  if (!out.main_tip) return {std::move(out), 0};
  // One budget serves all branches in snapshot order. Once it is used up, a branch that needs a
  // key not yet remembered comes out Unknown.
  Budget budget{cancel, reads, 0};
  const ObjectId main_tip = *out.main_tip;
  // Opened at the first branch that needs a walk and then shared, so the main line's commits are
  // loaded once for the run.
  std::optional<SideWalk> w;
  auto compare = [&](const ObjectId& tip, std::span<const ObjectId> main_tips) -> Standing {
    if (!w) w = side_walk_of(*this);
    if (!w) return {Standing::Unknown{}};
    w->watch(cancel);
    return compare_in(*this, *w, tip, main_tips, budget);
  };
  for (const Branch& branch : snapshot.branches) {
    // `main` is set here, because main_tip_of found a tip for it above.
    if (branch.name == *snapshot.main) continue;
    Standing standing;
    if (branch.merged) {
      standing = {Standing::Landed{false, LandedHow::Merged}};
    } else if (cancel.is_cancelled()) {
      // What the walks would give after a cancel, without walking: each
      // branch's walk costs milliseconds, and a cancel must not wait for all.
      standing = {Standing::Unknown{}};
    } else {
      const ObjectId alone[] = {main_tip};
      // The local main is tried alone first. The upstream matters only if the branch has not
      // landed there and the two tips differ.
      standing = compare(branch.id, alone);
      if (!std::holds_alternative<Standing::Landed>(standing.value) && upstream && upstream->second != main_tip) {
        if (!w) w = side_walk_of(*this);
        // The branch tip is an ancestor of the upstream's commit: merged there, though not yet in
        // the local main.
        if (w && reaches(w->view(), upstream->second, branch.id)) {
          standing = {Standing::Landed{true, LandedHow::Merged}};
        } else {
          // Both tips together form the main line here, so a copy found in either one counts.
          const ObjectId both[] = {main_tip, upstream->second};
          standing = compare(branch.id, both);
          if (auto* landed = std::get_if<Standing::Landed>(&standing.value)) landed->upstream = true;
        }
      }
    }
    // The tip is stored with the standing so that recorded() can reject it once the branch moves.
    out.branches.insert_or_assign(branch.name, std::pair{branch.id, standing});
  }
  return {std::move(out), budget.used};
}

OwnCount Repository::commits_own(std::span<const ObjectId> tips, const RefSnapshot& snapshot,
                                 const base::CancellationToken& cancel) const {
  std::vector<ObjectId> main_line;
  if (auto tip = main_tip_of(snapshot)) main_line.push_back(*tip);
  if (auto up = upstream_commit_of(snapshot)) main_line.push_back(*up);
  // With no main line, nothing is counted as own.
  if (tips.empty() || main_line.empty()) return {0, false};
  Budget budget{cancel, kStandingReads, 0};
  if (auto tally = own_of(tips, main_line, budget)) return {tally->unmatched, false};
  auto view = this->view();
  if (!view) return {0, true};
  // Used whenever the tally gives up, a cancel included. The true sets this count apart from one
  // that own_of finished.
  return {count_only_in_set(*view, tips, main_line, 1000).count, true};
}

// --- Stashes ---

std::optional<StashFiles> stash_files(const RepoView& view, const ObjectId& stash) {
  auto commit = commit_by_id(view.get(), stash);
  if (!commit) return std::nullopt;
  git_commit* raw = commit->get();
  const unsigned parents = git_commit_parentcount(raw);
  if (parents == 0) return std::nullopt;
  // A stash is a commit whose first parent is the commit it was made on, so this difference holds
  // the changes to tracked files.
  auto tracked = changes_between(view, to_id(*git_commit_parent_id(raw, 0)), stash);
  if (!tracked) return std::nullopt;
  StashFiles out;
  auto add = [&](const ChangeList& changes) {
    for (const FileChange& c : changes) {
      // A stash with too many files gives none, never a shortened list, which could look as if it
      // had landed.
      if (out.size() == kMaxStashFiles) return false;
      // A file the stash deletes is listed with no blob.
      out.emplace_back(c.path, c.new_ ? std::optional<ObjectId>(c.new_->blob) : std::nullopt);
    }
    return true;
  };
  if (!add(*tracked)) return std::nullopt;
  if (parents >= 3) {
    // Git adds a third parent only when untracked files were stashed. Compared with nothing, every
    // file in it is listed as new.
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
    // The first entry for a path decides, and stash_files puts tracked changes before untracked
    // files.
    if (!seen.insert(path).second) continue;
    git_tree_entry* entry = nullptr;
    const int rc = git_tree_entry_bypath(&entry, raw_tree, path.c_str());
    if (rc == GIT_ENOTFOUND) {
      git_error_clear();
      // Missing from the commit is a difference only if the stash has contents for the path; a
      // deletion is already in place.
      if (blob) ++count;
      continue;
    }
    if (rc != 0) {
      git_error_clear();
      return std::nullopt;
    }
    const ObjectId there = to_id(*git_tree_entry_id(entry));
    git_tree_entry_free(entry);
    // Contents are compared by blob id alone, so a changed file mode is not a difference. A file
    // the stash deletes but the commit still has counts as one.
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
  // A stash that changes no files also ends here.
  if (*at_main == 0) return {StashStanding::Landed{false}};
  if (auto up = upstream_commit_of(snapshot); up && *up != *main_tip) {
    // If the upstream cannot be read the comparison is false, and the count against the local main
    // is given below.
    if (files_outside(*view, *files, *up) == std::optional<size_t>(0)) return {StashStanding::Landed{true}};
  }
  return {StashStanding::Differs{*at_main}};
}

}  // namespace quibra::core::repo
