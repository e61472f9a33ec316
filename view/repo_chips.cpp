/*
 * Labels and colours the refs shown on history rows, and decides which commits the history walk
 * starts from. set_filter stores the new focus, lets resync_spec work out whether the walk must
 * restart, then rebuilds the chips, whose colours come from slot_of_ref. That lookup reads the
 * filter, the placed slots and the saved focus slots, so chips must be rebuilt after these change.
 * focus_target goes the other way and turns a sidebar key or a selected row into a tip that can be
 * focused.
 */
#include "view/repo_chips.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/hash.h"
#include "view/repo_panel.h"

namespace quibra::view::repo {

namespace cr = core::repo;

std::string Chip::text() const {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Branch>) {
          if (c.remotes.empty()) return c.name;
          std::string joined;
          bool slash = false;
          for (const std::string& r : c.remotes) {
            if (!joined.empty()) joined += "·";
            joined += r;
            // A slash in a remote entry would make "remote/branch" ambiguous, so the arrow form is
            // used. That covers both a remote whose own name has a slash and the full
            // "origin/feature" that rebuild_chips stores when the two names differ.
            slash = slash || r.find('/') != std::string::npos;
          }
          return slash ? fmt::format("{} → {}", joined, c.name) : fmt::format("{}/{}", joined, c.name);
        } else if constexpr (std::is_same_v<T, Remote> || std::is_same_v<T, Tag>) {
          return c.text;
        } else if constexpr (std::is_same_v<T, Stash>) {
          return fmt::format("stash@{{{}}}", c.index);
        } else {
          return "working copy";
        }
      },
      value);
}

namespace {

// A name's own slot: its hash, kept off the main line's slot 1 while there
// is a main line.
Slot hashed_slot(std::string_view name, bool has_main_line) {
  // The remainder is 0 to 5. With a main line, names that hash to 1 share slot 2 with those that
  // hash to 2.
  const auto slot = static_cast<Slot>(base::fnv1a_64(name) % 6);
  return slot == 1 && has_main_line ? 2 : slot;
}

// Gives null for a detached head. The pointer leads into the head itself, so it is valid only as
// long as that worktree entry stays unchanged.
const std::string* branch_of(const cr::HeadState& head) {
  if (auto* b = std::get_if<cr::HeadState::OnBranch>(&head.value)) return &b->branch;
  if (auto* u = std::get_if<cr::HeadState::Unborn>(&head.value)) return &u->branch;
  return nullptr;
}

}  // namespace

// The first match wins: a slot already placed for the name, then 1 for the main branch, then the
// focus colour, then the hash. A placed slot therefore overrides even the main branch's 1.
Slot RepositoryPanel::slot_of_ref(std::string_view name) const {
  if (auto it = name_slots.find(std::string(name)); it != name_slots.end()) return it->second;
  if (refs.known_main() == name) return 1;
  if (filter.tip && *filter.tip == name)
    if (auto slot = focus_slot()) return *slot;
  return hashed_slot(name, tree.trunk_start.has_value());
}

// Prefers the colour saved in focus_slots when the focus began and falls back to the hash. It must
// not call slot_of_ref, which calls this method for the focused name.
std::optional<Slot> RepositoryPanel::focus_slot() const {
  if (!filter.tip) return std::nullopt;
  if (auto it = focus_slots.find(*filter.tip); it != focus_slots.end()) return it->second;
  return hashed_slot(*filter.tip, tree.trunk_start.has_value());
}

// Fills the chips of each commit in a fixed order: local branches, remote branches that no local
// one took, tags, stashes. Local branches must come first, because the remote pass looks for them
// among the chips already placed.
void RepositoryPanel::rebuild_chips() {
  // This and the sets below hold views into the worktrees' and refs' strings, which must not
  // change until the function ends. It stays empty when the main worktree is detached, and then no
  // branch is marked as head.
  std::optional<std::string_view> current;
  for (const cr::Worktree& w : worktrees)
    if (w.is_main) {
      if (const std::string* b = branch_of(w.head)) current = *b;
      break;
    }
  std::unordered_set<std::string_view> checked_out;
  for (const cr::Worktree& w : worktrees)
    if (const std::string* b = branch_of(w.head)) checked_out.insert(*b);

  std::unordered_map<ObjectId, std::vector<Chip>, IdHash> next;
  next.reserve(refs.branches.size() + refs.remote_branches.size() + refs.tags.size() + refs.stashes.size());
  std::unordered_map<std::string_view, std::string_view> upstream_of;
  for (const cr::Branch& b : refs.branches) {
    next[b.id].push_back({Chip::Branch{b.name, {}, current == b.name, checked_out.contains(b.name), slot_of_ref(b.name)}});
    if (b.upstream) upstream_of[b.name] = b.upstream->name;
  }
  for (const cr::RemoteBranch& r : refs.remote_branches) {
    const std::string full = fmt::format("{}/{}", r.remote, r.name);
    // Only chips on the same commit are candidates. If origin/main is one commit behind main, it
    // gets a chip of its own on the older commit.
    auto it = next.find(r.id);
    Chip::Branch* taker = nullptr;
    if (it != next.end()) {
      for (Chip& chip : it->second) {
        auto* b = std::get_if<Chip::Branch>(&chip.value);
        if (b == nullptr || upstream_of.empty()) continue;
        auto up = upstream_of.find(b->name);
        if (up != upstream_of.end() && up->second == full) {
          // With equal names the remote alone is enough, as text() adds the branch name; otherwise
          // the full name is kept.
          b->remotes.push_back(b->name == r.name ? r.remote : full);
          taker = b;
          break;
        }
      }
      // A branch without upstream still mirrors a remote branch of its name.
      if (taker == nullptr)
        for (Chip& chip : it->second) {
          auto* b = std::get_if<Chip::Branch>(&chip.value);
          // A branch that has an upstream takes no mirrors: with main tracking origin/main,
          // backup/main gets its own chip.
          if (b != nullptr && b->name == r.name && !upstream_of.contains(b->name)) {
            b->remotes.push_back(r.remote);
            taker = b;
            break;
          }
        }
    }
    if (taker == nullptr) next[r.id].push_back({Chip::Remote{full}});
  }
  for (const cr::Tag& t : refs.tags) next[t.id].push_back({Chip::Tag{t.name}});
  for (const cr::Stash& s : refs.stashes) next[s.id].push_back({Chip::Stash{s.index}});
  chips = std::move(next);
  // Rows laid out already show the names as they are now: a branch deleted
  // or moved with the walk's tips unchanged restarts no walk.
  for (size_t i = 0; i < rows.commit_count(); ++i) {
    HistoryRow& row = rows.commit(i);
    if (const auto* c = std::get_if<cr::CommitInfo>(&row.kind.value)) {
      auto it = chips.find(c->id);
      // Rows hold copies, so a commit that lost its last ref needs its list emptied here.
      row.chips = it == chips.end() ? std::vector<Chip>{} : it->second;
    }
  }
}

// Returns whether the walk was restarted. Moving from one focus to another leaves focus_slots
// alone, so the colours still come from the full history and not from the narrowed one.
bool RepositoryPanel::set_filter(HistoryFilter next) {
  // Without a tip the id means nothing, so a differing id is then no change.
  const bool same_tip = filter.tip == next.tip && (!filter.tip || filter.tip_id == next.tip_id);
  if (filter.first_parent == next.first_parent && same_tip) return false;
  // A focus keeps the colours its names had in the full history.
  if (!filter.tip && next.tip)
    focus_slots = name_slots;
  else if (!next.tip)
    focus_slots.clear();
  filter = std::move(next);
  const bool restart = resync_spec();
  rebuild_chips();
  rebuild_ref_rows();
  return restart;
}

// Builds the walk that the filter, refs, folded groups and worktrees call for, and restarts only
// if it differs from the current one. Tips are compared in order, so the same tips in another
// order also restart.
bool RepositoryPanel::resync_spec() {
  cr::WalkSpec wanted;
  wanted.first_parent = filter.first_parent;
  if (filter.tip) {
    wanted.tips = {filter.tip_id};
    // The trunk is walked beside the focus, unless the focus is the very commit where the trunk
    // starts.
    if (tree.trunk_start && *tree.trunk_start != filter.tip_id) wanted.trunk = tree.trunk_start;
  } else {
    wanted.tips = refs.all_tips();
    // Every tip is a branch, remote branch or tag tip, or a stash; only the
    // few stash-only ones need a set of their own.
    std::unordered_set<ObjectId, IdHash> stash_only;
    for (const cr::Stash& s : refs.stashes)
      if (!tree.tips.contains(s.id)) stash_only.insert(s.id);
    if (folded_groups.contains(Group::Stashes) && !stash_only.empty()) {
      std::erase_if(wanted.tips, [&](const ObjectId& id) { return stash_only.contains(id); });
      // These ids have just left the tips, so the set is emptied to let a worktree head on one of
      // them be added again below.
      stash_only.clear();
    }
    std::unordered_set<ObjectId, IdHash> heads;
    for (const cr::Worktree& w : worktrees)
      if (w.head_id && !tree.tips.contains(*w.head_id) && !stash_only.contains(*w.head_id) &&
          heads.insert(*w.head_id).second)
        wanted.tips.push_back(*w.head_id);
  }
  if (wanted.tips == spec.tips && wanted.first_parent == spec.first_parent && wanted.trunk == spec.trunk)
    return false;
  spec = std::move(wanted);
  meet.reset();
  // The new spec, the raised generation and the cleared history go together: rows from the old
  // walk must not mix with the new one.
  ++generation;
  reset_history();
  return true;
}

// Tries the key, then the selection, then the main worktree. A key that resolves to nothing, such
// as a deleted branch or a folder, falls through to the next step.
std::optional<std::pair<std::string, ObjectId>> RepositoryPanel::focus_target(
    const std::optional<RefKey>& key, const std::optional<RowId>& selection) const {
  using Target = std::optional<std::pair<std::string, ObjectId>>;
  auto named = [&](const std::string& name) -> Target {
    if (auto id = refs.target_of(name)) return std::pair{name, *id};
    return std::nullopt;
  };
  // A branch that has no target in the refs falls back to the worktree's head commit, named by its
  // short hash; without a head there is no target.
  auto of_worktree = [&](const cr::Worktree& w) -> Target {
    if (auto* b = std::get_if<cr::HeadState::OnBranch>(&w.head.value))
      if (auto t = named(b->branch)) return t;
    if (auto* u = std::get_if<cr::HeadState::Unborn>(&w.head.value))
      if (auto t = named(u->branch)) return t;
    if (w.head_id) return std::pair{cr::short_hash(*w.head_id), *w.head_id};
    return std::nullopt;
  };

  if (key) {
    Target t;
    if (auto* k = std::get_if<RefKey::Branch>(&key->value))
      t = named(k->name);
    else if (auto* k = std::get_if<RefKey::RemoteBranch>(&key->value))
      t = named(k->name);
    else if (auto* k = std::get_if<RefKey::Tag>(&key->value))
      t = named(k->name);
    else if (auto* k = std::get_if<RefKey::Stash>(&key->value))
      t = std::pair{cr::short_hash(k->id), k->id};
    else if (auto* k = std::get_if<RefKey::Worktree>(&key->value))
      for (const cr::Worktree& w : worktrees)
        if (w.path == k->path) {
          t = of_worktree(w);
          break;
        }
    if (t) return t;
  }

  if (selection) {
    if (auto* c = std::get_if<RowId::Commit>(&selection->value)) {
      // A local branch is the best name for a commit, then a remote branch, then a tag, so the
      // chips are searched three times. Stash chips are passed over, leaving the short hash.
      if (auto it = chips.find(c->id); it != chips.end()) {
        for (const Chip& chip : it->second)
          if (auto* b = std::get_if<Chip::Branch>(&chip.value)) return std::pair{b->name, c->id};
        for (const Chip& chip : it->second)
          if (auto* r = std::get_if<Chip::Remote>(&chip.value)) return std::pair{r->text, c->id};
        for (const Chip& chip : it->second)
          if (auto* tg = std::get_if<Chip::Tag>(&chip.value)) return std::pair{tg->text, c->id};
      }
      return std::pair{cr::short_hash(c->id), c->id};
    }
    const size_t i = std::visit(
        [](const auto& t) -> size_t {
          // Row types with an index name a worktree by position; SIZE_MAX for the others fails the
          // bounds check below.
          if constexpr (requires { t.index; })
            return t.index;
          else
            return SIZE_MAX;
        },
        selection->value);
    if (i < worktrees.size())
      if (auto t = of_worktree(worktrees[i])) return t;
  }

  for (const cr::Worktree& w : worktrees)
    if (w.is_main) return of_worktree(w);
  return std::nullopt;
}

}  // namespace quibra::view::repo
