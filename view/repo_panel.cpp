/*
 * Turns readings of a repository into the rows of a refs tree and answers lookups on those rows
 * and on the history's targets. A change of refs, filter or folding rebuilds the rows, and a new
 * snapshot is indexed before that. Rows point into the current lists by position, which holds only
 * until the next set_refs, so a row is remembered as a key made of names, paths or ids and found
 * again by a scan. The history's lookups rely on the index matching the stored refs.
 */
#include "view/repo_panel.h"

#include <algorithm>

#include <fmt/format.h>

namespace quibra::view::repo {

namespace cr = core::repo;

// Headers sit at 0, folders and branches carry the depth they were built with, and the other rows
// sit at 1. ref_parent finds parents from these numbers alone.
uint32_t RefRow::depth() const {
  return std::visit(
      [](const auto& r) -> uint32_t {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Header>)
          return 0;
        else if constexpr (std::is_same_v<T, Folder> || std::is_same_v<T, Branch> || std::is_same_v<T, RemoteBranch>)
          return r.depth;
        else
          return 1;
      },
      value);
}

RepositoryPanel::RepositoryPanel(std::filesystem::path p) : path(std::move(p)) {
  folded_groups.insert(Group::Tags);
  index_snapshot();
  rebuild_ref_rows();
}

bool RepositoryPanel::set_refs(cr::RefSnapshot next, std::vector<cr::Worktree> next_worktrees) {
  refs = std::move(next);
  worktrees = std::move(next_worktrees);
  // Statuses outlive a refresh by path, not by position. One is dropped when its worktree has left
  // the list or has become prunable, so a path that comes back later starts without a status.
  std::erase_if(statuses, [&](const auto& entry) {
    return std::none_of(worktrees.begin(), worktrees.end(),
                        [&](const cr::Worktree& w) { return !w.prunable && w.path == entry.first; });
  });
  // A focus on a named tip follows that name to its new commit. When the name no longer resolves,
  // tip_id keeps its last value.
  if (filter.tip)
    if (auto id = refs.target_of(*filter.tip)) filter.tip_id = *id;
  // tree holds positions into refs, and tip_owner and label_of use them without a bounds check, so
  // the index has to be renewed with each new snapshot.
  index_snapshot();
  rebuild_chips();
  rebuild_ref_rows();
  return resync_spec();
}

// The pointer leads into the statuses map and is good until that entry is erased, which set_refs
// may do.
const cr::WorktreeStatus* RepositoryPanel::status_of(const std::filesystem::path& worktree) const {
  auto it = statuses.find(worktree);
  return it != statuses.end() ? &it->second : nullptr;
}

void RepositoryPanel::set_ref_filter(std::string text) {
  if (text == ref_filter) return;
  ref_filter = std::move(text);
  rebuild_ref_rows();
}

bool RepositoryPanel::toggle_group(Group group) {
  if (!folded_groups.erase(group)) folded_groups.insert(group);
  rebuild_ref_rows();
  // A folded stash group takes stash-only tips out of the walk.
  return group == Group::Stashes ? resync_spec() : false;
}

// The two sets mean opposite things: an entry in folded_folders is closed, one in
// opened_remote_folders is open. With a remote "origin", "origin/feature/" has '/' at position 6
// and counts as under it, while "originals/" has 'a' there and does not. A local folder with the
// same key as a remote shares its entry.
void RepositoryPanel::toggle_folder(const std::string& key) {
  const bool under_remote = std::any_of(refs.remotes.begin(), refs.remotes.end(), [&](const auto& remote) {
    const std::string& name = remote.first;
    return key.size() > name.size() && key.starts_with(name) && key[name.size()] == '/';
  });
  auto& set = under_remote ? opened_remote_folders : folded_folders;
  if (!set.erase(key)) set.insert(key);
  rebuild_ref_rows();
}

// --- Keys ---

std::optional<RefKey> RepositoryPanel::ref_key(const RefRow& row) const {
  // Resolves the row's position to something that survives a refresh. A position past the end of
  // its list, as in a row kept from an older snapshot, gives nullopt.
  return std::visit(
      [&](const auto& r) -> std::optional<RefKey> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, RefRow::Header>) {
          return RefKey{RefKey::Group{r.group}};
        } else if constexpr (std::is_same_v<T, RefRow::Folder>) {
          return RefKey{RefKey::Folder{r.key}};
        } else if constexpr (std::is_same_v<T, RefRow::Remote>) {
          return RefKey{RefKey::Remote{r.name}};
        } else if constexpr (std::is_same_v<T, RefRow::Worktree>) {
          if (r.worktree >= worktrees.size()) return std::nullopt;
          return RefKey{RefKey::Worktree{worktrees[r.worktree].path}};
        } else if constexpr (std::is_same_v<T, RefRow::Branch>) {
          if (r.branch >= refs.branches.size()) return std::nullopt;
          return RefKey{RefKey::Branch{refs.branches[r.branch].name}};
        } else if constexpr (std::is_same_v<T, RefRow::RemoteBranch>) {
          if (r.remote_branch >= refs.remote_branches.size()) return std::nullopt;
          const cr::RemoteBranch& b = refs.remote_branches[r.remote_branch];
          return RefKey{RefKey::RemoteBranch{fmt::format("{}/{}", b.remote, b.name)}};
        } else if constexpr (std::is_same_v<T, RefRow::Tag>) {
          if (r.tag >= refs.tags.size()) return std::nullopt;
          return RefKey{RefKey::Tag{refs.tags[r.tag].name}};
        } else {
          if (r.stash >= refs.stashes.size()) return std::nullopt;
          return RefKey{RefKey::Stash{refs.stashes[r.stash].id}};
        }
      },
      row.value);
}

namespace {

// Whether "remote/name" is `text`, without building it.
bool is_full_name(const cr::RemoteBranch& b, std::string_view text) {
  // The size test comes first: it keeps the index of the slash in range and stops prefix and
  // suffix from overlapping. For "origin" and "main" the text must have 6 + 1 + 4 = 11 characters.
  return text.size() == b.remote.size() + 1 + b.name.size() && text.starts_with(b.remote) &&
         text[b.remote.size()] == '/' && text.ends_with(b.name);
}

}  // namespace

std::optional<size_t> RepositoryPanel::ref_index(const RefKey& key) const {
  // Compares in place: the scan runs over every row, tags included.
  auto has_key = [&](const RefRow& row) {
    return std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, RefKey::Group>) {
            auto* r = std::get_if<RefRow::Header>(&row.value);
            return r != nullptr && r->group == k.group;
          } else if constexpr (std::is_same_v<K, RefKey::Folder>) {
            auto* r = std::get_if<RefRow::Folder>(&row.value);
            return r != nullptr && r->key == k.key;
          } else if constexpr (std::is_same_v<K, RefKey::Remote>) {
            auto* r = std::get_if<RefRow::Remote>(&row.value);
            return r != nullptr && r->name == k.name;
          } else if constexpr (std::is_same_v<K, RefKey::Worktree>) {
            auto* r = std::get_if<RefRow::Worktree>(&row.value);
            return r != nullptr && r->worktree < worktrees.size() && worktrees[r->worktree].path == k.path;
          } else if constexpr (std::is_same_v<K, RefKey::Branch>) {
            auto* r = std::get_if<RefRow::Branch>(&row.value);
            return r != nullptr && r->branch < refs.branches.size() && refs.branches[r->branch].name == k.name;
          } else if constexpr (std::is_same_v<K, RefKey::RemoteBranch>) {
            auto* r = std::get_if<RefRow::RemoteBranch>(&row.value);
            return r != nullptr && r->remote_branch < refs.remote_branches.size() &&
                   is_full_name(refs.remote_branches[r->remote_branch], k.name);
          } else if constexpr (std::is_same_v<K, RefKey::Tag>) {
            auto* r = std::get_if<RefRow::Tag>(&row.value);
            return r != nullptr && r->tag < refs.tags.size() && refs.tags[r->tag].name == k.name;
          } else {
            auto* r = std::get_if<RefRow::Stash>(&row.value);
            return r != nullptr && r->stash < refs.stashes.size() && refs.stashes[r->stash].id == k.id;
          }
        },
        key.value);
  };
  // The first match wins. A ref whose row is folded away or filtered out has no row here and gives
  // nullopt even though it exists.
  for (size_t i = 0; i < ref_rows.size(); ++i)
    if (has_key(ref_rows[i])) return i;
  return std::nullopt;
}

// Takes the name from the key itself, without asking whether the ref still exists. A stash is the
// exception: its key is the id, so its current number is looked up in refs.
std::optional<std::string> RepositoryPanel::ref_name(const RefKey& key) const {
  if (auto* k = std::get_if<RefKey::Remote>(&key.value)) return k->name;
  if (auto* k = std::get_if<RefKey::Branch>(&key.value)) return k->name;
  if (auto* k = std::get_if<RefKey::RemoteBranch>(&key.value)) return k->name;
  if (auto* k = std::get_if<RefKey::Tag>(&key.value)) return k->name;
  if (auto* k = std::get_if<RefKey::Stash>(&key.value)) {
    for (const cr::Stash& s : refs.stashes)
      if (s.id == k->id) return fmt::format("stash@{{{}}}", s.index);
  }
  return std::nullopt;
}

// A worktree row leads to the worktree itself, not to its HEAD commit. Headers, folders and
// remotes fall through to nullopt, and so does a position out of range.
std::optional<RowId> RepositoryPanel::ref_target(const RefRow& row) const {
  auto commit = [](const ObjectId& id) { return RowId{RowId::Commit{id}}; };
  if (auto* r = std::get_if<RefRow::Worktree>(&row.value))
    if (r->worktree < worktrees.size()) return RowId{RowId::Worktree{r->worktree}};
  if (auto* r = std::get_if<RefRow::Branch>(&row.value))
    if (r->branch < refs.branches.size()) return commit(refs.branches[r->branch].id);
  if (auto* r = std::get_if<RefRow::RemoteBranch>(&row.value))
    if (r->remote_branch < refs.remote_branches.size()) return commit(refs.remote_branches[r->remote_branch].id);
  if (auto* r = std::get_if<RefRow::Tag>(&row.value))
    if (r->tag < refs.tags.size()) return commit(refs.tags[r->tag].id);
  if (auto* r = std::get_if<RefRow::Stash>(&row.value))
    if (r->stash < refs.stashes.size()) return commit(refs.stashes[r->stash].id);
  return std::nullopt;
}

std::optional<size_t> RepositoryPanel::ref_parent(size_t position) const {
  if (position >= ref_rows.size()) return std::nullopt;
  const uint32_t depth = ref_rows[position].depth();
  // The test reads r before lowering it, so the body sees position - 1 down to 0, and position 0
  // runs no step.
  for (size_t r = position; r-- > 0;)
    if (ref_rows[r].depth() < depth) return r;
  return std::nullopt;
}

std::optional<RowId> RepositoryPanel::select_ref(const RefRow& row, bool extend) {
  auto target = ref_target(row);
  if (target) select(*target, extend);
  return target;
}

// --- Lookups for the history ---

std::optional<Owner> RepositoryPanel::tip_owner(const ObjectId& id) const {
  // The order of the checks sets who wins when several claims meet on one commit: trunk, then
  // focus, then local branch, remote branch and tag. An empty trunk_tip or meet equals no id.
  if (trunk_tip == id || meet == id) return Owner{Owner::Trunk{}};
  if (refs.known_main() && tree.main_branch && *tree.main_branch < refs.branches.size() &&
      refs.branches[*tree.main_branch].id == id)
    return Owner{Owner::Trunk{}};
  if (filter.tip && filter.tip_id == id) return Owner{Owner::Focus{}};
  auto it = tree.tips.find(id);
  if (it == tree.tips.end()) return std::nullopt;
  const RefTreeCache::Tips& t = it->second;
  if (t.branch) return Owner{Owner::Name{refs.branches[*t.branch].name}};
  if (t.remote_branch) {
    const cr::RemoteBranch& r = refs.remote_branches[*t.remote_branch];
    return Owner{Owner::Name{fmt::format("{}/{}", r.remote, r.name)}};
  }
  if (t.tag) return Owner{Owner::Name{refs.tags[*t.tag].name}};
  return std::nullopt;
}

// A commit is named by its first local branch, else its first tag, else its short hash. Remote
// branches are passed over, so a commit that only a remote branch points at shows its hash.
std::string RepositoryPanel::label_of(const RowId& target) const {
  if (auto* c = std::get_if<RowId::Commit>(&target.value)) {
    auto it = tree.tips.find(c->id);
    if (it != tree.tips.end()) {
      if (it->second.branch) return refs.branches[*it->second.branch].name;
      if (it->second.tag) return refs.tags[*it->second.tag].name;
    }
    return cr::short_hash(c->id);
  }
  if (std::holds_alternative<RowId::Staged>(target.value)) return "index";
  return "working copy";
}

// A commit must be among the indexed rows; index and working copy must have changes, and a
// worktree without a stored status counts as having none. Conflicts alone count for the working
// copy, not for the index.
bool RepositoryPanel::known(const RowId& target) const {
  auto status = [&](size_t i) -> const cr::WorktreeStatus* {
    return i < worktrees.size() ? status_of(worktrees[i].path) : nullptr;
  };
  return std::visit(
      [&](const auto& t) -> bool {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, RowId::Commit>) {
          return commit_index.contains(target);
        } else if constexpr (std::is_same_v<T, RowId::Worktree>) {
          return t.index < worktrees.size();
        } else if constexpr (std::is_same_v<T, RowId::Staged>) {
          const cr::WorktreeStatus* s = status(t.index);
          return s != nullptr && s->staged != 0;
        } else {
          const cr::WorktreeStatus* s = status(t.index);
          return s != nullptr && (s->modified != 0 || s->untracked != 0 || s->conflicted != 0);
        }
      },
      target.value);
}

namespace {

int newness(const RowId& id) {
  if (std::holds_alternative<RowId::Commit>(id.value)) return 0;
  if (std::holds_alternative<RowId::Staged>(id.value)) return 1;
  return 2;
}

}  // namespace

// Returns the older target first. Within one rank the row further down is the older: with a at row
// 3 and b at row 7 the answer is {b, a}. If either has no row, the arguments keep their order.
std::pair<RowId, RowId> RepositoryPanel::ordered(const RowId& a, const RowId& b) const {
  const int na = newness(a), nb = newness(b);
  if (na != nb) return na < nb ? std::pair{a, b} : std::pair{b, a};
  auto pa = row_index(a), pb = row_index(b);
  if (pa && pb && *pa < *pb) return {b, a};
  return {a, b};
}

std::optional<Comparison> RepositoryPanel::working_copy(const std::vector<cr::Worktree>& worktrees, size_t i) {
  if (i >= worktrees.size() || !worktrees[i].head_id) return std::nullopt;
  return Comparison{"HEAD", "working copy", CompareSide{CompareSide::Commit{*worktrees[i].head_id}},
                    CompareSide{CompareSide::WorkingCopy{worktrees[i].path}}};
}

}  // namespace quibra::view::repo
