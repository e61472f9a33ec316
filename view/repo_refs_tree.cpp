// The refs tree: rebuilt in full from the snapshot, the worktrees, the
// statuses, the standings, the filter and the folding sets; statuses and
// standings also update their rows in place.
#include <algorithm>
#include <limits>
#include <map>
#include <span>

#include <fmt/format.h>

#include "core/text/case_map.h"
#include "view/repo_panel.h"
#include "view/repo_texts.h"

namespace quibra::view::repo {

namespace cr = core::repo;

namespace {

// Full Unicode lower-casing; plain ASCII, the common case, skips the
// conversion through UTF-16.
std::string lowered(std::string_view text) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // pass as below 0x80.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return core::case_map::to_lower_full(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whoever fills the needle must lower-case it first, because matches() lowers only the text it
// searches.
struct Filter {
  std::string needle;  // lower-cased; empty matches everything
  bool on() const { return !needle.empty(); }
  bool matches(std::string_view text) const { return !on() || lowered(text).find(needle) != std::string::npos; }
};

// Gives the worktree filter something to search for each head state: a short hash when detached,
// otherwise the branch name, even if that branch is still unborn.
std::string head_text(const cr::HeadState& head) {
  if (auto* d = std::get_if<cr::HeadState::Detached>(&head.value)) return cr::short_hash(d->id);
  if (auto* b = std::get_if<cr::HeadState::OnBranch>(&head.value)) return b->branch;
  return std::get<cr::HeadState::Unborn>(head.value).branch;
}

// The pointer leads into the given head and lives only as long as it does. Detached and unborn
// heads give null, so an unborn branch never counts as checked out.
const std::string* branch_of(const cr::HeadState& head) {
  auto* b = std::get_if<cr::HeadState::OnBranch>(&head.value);
  return b != nullptr ? &b->branch : nullptr;
}

// What every branch note of one rebuild shares.
struct NoteContext {
  bool current = false;  // the standings were computed for this snapshot's main line
  std::string main;
  std::optional<std::string> main_upstream;
};

// When the standings belong to another main line, main_upstream stays empty and note_of ignores
// the recorded standings altogether.
NoteContext note_context(const cr::RefSnapshot& refs, const cr::Standings& standings) {
  NoteContext c;
  c.current = standings.current_for(refs);
  c.main = refs.main.value_or("main");
  if (c.current)
    if (auto up = refs.main_upstream()) c.main_upstream = std::move(up->first);
  return c;
}

// The first rule that fits wins. A live upstream always yields the tracking counts, even for a
// merged or landed branch; without one, merged beats landed, and landed beats a missing or gone
// upstream. A merged branch whose upstream is gone therefore reads as Merged, not UpstreamGone.
BranchNote note_of(const cr::Branch& b, const cr::Standings& standings, const NoteContext& c) {
  const bool live = b.upstream && !b.upstream->gone;
  // Dereferences b.upstream, so it may be called only once the upstream is known to exist.
  auto tracking = [&] { return BranchNote{BranchNote::Tracking{b.upstream->ahead, b.upstream->behind, b.upstream->capped}}; };
  if (b.merged) return live ? tracking() : BranchNote{BranchNote::Merged{}};
  std::optional<cr::Standing> s;
  // Looked up by name and tip id together, and only for current standings; otherwise the note
  // rests on the upstream alone.
  if (c.current) s = standings.recorded(b.name, b.id);
  if (s)
    if (auto* l = std::get_if<cr::Standing::Landed>(&s->value)) {
      if (live) return tracking();
      std::optional<std::string_view> up;
      if (c.main_upstream) up = *c.main_upstream;
      return {BranchNote::Landed{landed_text(l->upstream, l->how, c.main, up), l->upstream, l->how}};
    }
  if (!b.upstream) return {BranchNote::NoUpstream{}};
  if (b.upstream->gone) return {BranchNote::UpstreamGone{}};
  return tracking();
}

// --- The tag version key ---

// The key of a name is its runs of ASCII digits and of other bytes, as pairs
// (value, text): a digit run gives (its value, or 0 past 64 bits, ""), any
// other run (0, its bytes). Keys compare pair by pair, the shorter key first
// when one runs out. Each key is written once as bytes whose plain order is
// that order: a pair is the value's length in bytes and its big-endian bytes,
// then the text and a 0 (no ref name holds a NUL byte), so the sort compares
// flat bytes.
void append_key(std::string_view name, std::string& out) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The length byte goes first so that larger numbers sort higher: 255 is 01 FF and 256 is 02 01
  // 00. "v1.10" and "v1.9" share their bytes up to the last pair, where 01 0A beats 01 09.
  auto pair = [&](uint64_t value, std::string_view text) {
    int bytes = 0;
    // Zero takes no value bytes, only a length of 0. Leading zeros vanish as well, so "1" and "01"
    // give equal keys.
    for (uint64_t v = value; v != 0; v >>= 8) ++bytes;
    out += static_cast<char>(bytes);
    for (int b = bytes - 1; b >= 0; --b) out += static_cast<char>(value >> (8 * b));
    out += text;
    // The closing 0 makes a text sort before its own extensions, "rc" before "rcx", whatever pair
    // follows.
    out += '\0';
  };
  size_t i = 0;
  while (i < name.size()) {
    size_t j = i;
    if (digit(name[i])) {
      uint64_t v = 0;
      bool over = false;
      // The scan goes on after an overflow so that the whole digit run is consumed as one pair; v
      // is meaningless from then on and is replaced by 0.
      for (; j < name.size() && digit(name[j]); ++j)
        if (!over && (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, name[j] - '0', &v)))
          over = true;
      pair(over ? 0 : v, {});
    } else {
      while (j < name.size() && !digit(name[j])) ++j;
      pair(0, name.substr(i, j - i));
    }
    i = j;
  }
}

// Returns indices into tags, not tags. All keys share one buffer, and the views into it are made
// only after the last append, since growth could move the bytes and leave earlier views dangling.
std::vector<uint32_t> tag_order_of(const std::vector<cr::Tag>& tags) {
  std::string keys;
  std::vector<uint32_t> begin;
  begin.reserve(tags.size() + 1);
  for (const cr::Tag& t : tags) {
    begin.push_back(static_cast<uint32_t>(keys.size()));
    append_key(t.name, keys);
  }
  // A closing offset, so the last key's length is also begin[i + 1] - begin[i].
  begin.push_back(static_cast<uint32_t>(keys.size()));
  struct Entry {
    // string_view compares chars as unsigned bytes, so a value byte of 0xFF ranks above 0x7F even
    // where char is signed.
    std::string_view key;
    uint32_t index;
  };
  std::vector<Entry> entries(tags.size());
  for (uint32_t i = 0; i < tags.size(); ++i)
    entries[i] = {std::string_view(keys).substr(begin[i], begin[i + 1] - begin[i]), i};
  // Highest first; equal keys keep their refs order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; });
  std::vector<uint32_t> order(tags.size());
  for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
  return order;
}

// --- Nesting by "/" ---

struct Pair {
  std::string_view name;  // what is left below the current prefix
  uint32_t index = 0;
};

}  // namespace

bool RepositoryPanel::matches_filter(std::string_view needle, std::string_view haystack) {
  return needle.empty() || lowered(haystack).find(lowered(needle)) != std::string::npos;
}

// Must run after refs changes and before rebuild_ref_rows, which uses tag_order to index
// refs.tags; an order from an older snapshot could point past the end.
void RepositoryPanel::index_snapshot() {
  tree.trunk_start = refs.trunk_start();
  tree.tag_order = tag_order_of(refs.tags);
  tree.tips.clear();
  tree.tips.reserve(refs.branches.size() + refs.remote_branches.size() + refs.tags.size());
  for (uint32_t i = 0; i < refs.branches.size(); ++i) {
    // One commit can carry a branch, a remote branch and a tag in the same entry. Within each
    // kind, the first in refs order is kept.
    auto& t = tree.tips[refs.branches[i].id];
    if (!t.branch) t.branch = i;
  }
  for (uint32_t i = 0; i < refs.remote_branches.size(); ++i) {
    auto& t = tree.tips[refs.remote_branches[i].id];
    if (!t.remote_branch) t.remote_branch = i;
  }
  for (uint32_t i = 0; i < refs.tags.size(); ++i) {
    auto& t = tree.tips[refs.tags[i].id];
    if (!t.tag) t.tag = i;
  }
  // Stays empty when the snapshot has no main line or when no local branch bears its name.
  tree.main_branch.reset();
  if (refs.main)
    for (uint32_t i = 0; i < refs.branches.size(); ++i)
      if (refs.branches[i].name == *refs.main) {
        tree.main_branch = i;
        break;
      }
}

// A worktree with no status recorded yet counts as not dirty.
bool RepositoryPanel::is_dirty(const std::filesystem::path& worktree) const {
  auto it = statuses.find(worktree);
  if (it == statuses.end()) return false;
  const cr::WorktreeStatus& s = it->second;
  return s.modified != 0 || s.staged != 0 || s.untracked != 0 || s.conflicted != 0;
}

void RepositoryPanel::rebuild_ref_rows() {
  const Filter filter_text{lowered(ref_filter)};
  // A filter opens every group and folder without touching the folding sets, so the earlier
  // folding returns once the filter is cleared.
  const bool filtering = !ref_filter.empty();

  // These lookups hold views into worktrees and refs, so neither may change during the rebuild.
  std::unordered_map<std::string_view, size_t> checked_out;
  for (size_t i = 0; i < worktrees.size(); ++i)
    if (const std::string* b = branch_of(worktrees[i].head)) checked_out[*b] = i;
  std::optional<std::string_view> current;
  for (const cr::Worktree& w : worktrees)
    if (w.is_main) {
      if (const std::string* b = branch_of(w.head)) current = *b;
      break;
    }
  std::unordered_set<std::string_view> local_names;
  local_names.reserve(refs.branches.size());
  for (const cr::Branch& b : refs.branches) local_names.insert(b.name);

  // The two sets have opposite defaults: folders under a remote start closed and are listed once
  // opened, the others start open and are listed once folded. Testing for the slash keeps a remote
  // "origin" from claiming the key "origin2/".
  auto folder_open = [&](const std::string& key) {
    for (const auto& remote : refs.remotes) {
      const std::string& name = remote.first;
      if (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '/')
        return opened_remote_folders.contains(key);
    }
    return !folded_folders.contains(key);
  };

  std::vector<RefRow> out;
  RefTreeCache& cache = tree;
  cache.worktree_rows.clear();
  cache.branch_rows.clear();

  // Folders first, in byte order, then the leaves as they came.
  auto nest = [&](auto& self, const std::string& prefix, std::span<const Pair> pairs, uint32_t depth, Group group,
                  const auto& leaf) -> void {
    // Splits off one path level per call: "feat/ui/a" goes into folder "feat" as "ui/a", which the
    // next call puts into "ui" as "a". The index still names the original ref.
    std::map<std::string_view, std::vector<Pair>> folders;
    std::vector<Pair> leaves;
    for (const Pair& p : pairs) {
      const size_t slash = p.name.find('/');
      if (slash == std::string_view::npos)
        leaves.push_back(p);
      else
        folders[p.name.substr(0, slash)].push_back({p.name.substr(slash + 1), p.index});
    }
    for (const auto& [name, inside] : folders) {
      std::string key = fmt::format("{}{}/", prefix, name);
      const bool open = filtering || folder_open(key);
      // The count covers every ref below the folder at any depth, so it is right even while the
      // folder is closed.
      out.push_back({RefRow::Folder{key, fmt::format("{}/", name), depth, static_cast<uint32_t>(inside.size()),
                                    !open, group}});
      if (open) self(self, key, inside, depth + 1, group, leaf);
    }
    for (const Pair& p : leaves) leaf(p, depth);
  };

  auto unfolded = [&](Group g) { return filtering || !folded_groups.contains(g); };
  auto header = [&](Group g, size_t count) {
    out.push_back({RefRow::Header{g, static_cast<uint32_t>(count), !unfolded(g)}});
  };

  // Worktrees.
  {
    std::vector<uint32_t> shown;
    for (uint32_t i = 0; i < worktrees.size(); ++i) {
      const cr::Worktree& w = worktrees[i];
      if (filter_text.matches(w.name) || (filtering && filter_text.matches(head_text(w.head)))) shown.push_back(i);
    }
    header(Group::Worktrees, shown.size());
    if (unfolded(Group::Worktrees))
      for (uint32_t i : shown) {
        const cr::Worktree& w = worktrees[i];
        std::optional<Slot> slot;
        if (const std::string* b = branch_of(w.head)) slot = slot_of_ref(*b);
        // Taken before the push, so it is the position of the row about to be added; set_status
        // later finds the row through it.
        cache.worktree_rows.push_back(static_cast<uint32_t>(out.size()));
        out.push_back({RefRow::Worktree{w.name, w.head, i, slot, is_dirty(w.path)}});
      }
  }

  // Local branches.
  {
    std::vector<Pair> pairs;
    for (uint32_t i = 0; i < refs.branches.size(); ++i)
      if (filter_text.matches(refs.branches[i].name)) pairs.push_back({refs.branches[i].name, i});
    header(Group::Branches, pairs.size());
    if (unfolded(Group::Branches)) {
      const NoteContext notes = note_context(refs, standings);
      auto leaf = [&](const Pair& p, uint32_t depth) {
        const cr::Branch& b = refs.branches[p.index];
        std::optional<Slot> slot;
        // Only a branch checked out in some worktree gets a slot.
        if (checked_out.contains(b.name)) slot = slot_of_ref(b.name);
        cache.branch_rows.push_back(static_cast<uint32_t>(out.size()));
        out.push_back({RefRow::Branch{std::string(p.name), note_of(b, standings, notes), p.index, depth, slot,
                                      current && *current == b.name}});
      };
      nest(nest, std::string(), pairs, 1, Group::Branches, leaf);
    }
  }

  // Remotes: every remote is listed, filter or not.
  header(Group::Remotes, refs.remotes.size());
  if (unfolded(Group::Remotes)) {
    std::unordered_map<std::string_view, std::vector<Pair>> by_remote;
    for (uint32_t i = 0; i < refs.remote_branches.size(); ++i) {
      const cr::RemoteBranch& r = refs.remote_branches[i];
      // Matching against "remote/name" means that typing a remote's name shows all its branches.
      if (filtering && !filter_text.matches(fmt::format("{}/{}", r.remote, r.name))) continue;
      by_remote[r.remote].push_back({r.name, i});
    }
    auto leaf = [&](const Pair& p, uint32_t depth) {
      const cr::RemoteBranch& r = refs.remote_branches[p.index];
      out.push_back({RefRow::RemoteBranch{std::string(p.name), p.index, depth, !local_names.contains(r.name)}});
    };
    // Lets a remote without matching branches bind to an empty list without a copy; its row still
    // appears, with a count of 0.
    static const std::vector<Pair> kNone;
    for (const auto& [name, url] : refs.remotes) {
      auto it = by_remote.find(name);
      const std::vector<Pair>& pairs = it != by_remote.end() ? it->second : kNone;
      std::string key = name + "/";
      const bool open = filtering || folder_open(key);
      out.push_back({RefRow::Remote{name, url, static_cast<uint32_t>(pairs.size()), !open}});
      if (open) nest(nest, key, pairs, 2, Group::Remotes, leaf);
    }
  }

  // Tags, highest version first.
  if (!unfolded(Group::Tags)) {
    // Folded means no filter, so every tag counts.
    header(Group::Tags, refs.tags.size());
  } else {
    // The count is known only after the filter has run, so the header is patched afterwards. An
    // index is kept because push_back can move the rows.
    const size_t at = out.size();
    header(Group::Tags, 0);
    uint32_t count = 0;
    for (uint32_t i : tree.tag_order) {
      const cr::Tag& t = refs.tags[i];
      if (!filter_text.matches(t.name)) continue;
      out.push_back({RefRow::Tag{t.name, i}});
      ++count;
    }
    std::get<RefRow::Header>(out[at].value).count = count;
  }

  // Stashes, newest first.
  {
    std::vector<uint32_t> shown;
    for (uint32_t i = 0; i < refs.stashes.size(); ++i)
      if (filter_text.matches(refs.stashes[i].message)) shown.push_back(i);
    header(Group::Stashes, shown.size());
    if (unfolded(Group::Stashes))
      for (uint32_t i : shown) {
        const cr::Stash& s = refs.stashes[i];
        // Doubled braces print literally, so index 0 gives "stash@{0}".
        out.push_back({RefRow::Stash{fmt::format("stash@{{{}}}", s.index), s.message, i, s.time}});
      }
  }

  // The cached row positions were counted in out and hold for ref_rows from here on.
  ref_rows = std::move(out);
  ++ref_rows_version;
  ++ref_rows_built;
  // Touched positions refer to the replaced rows and mean nothing after a full rebuild.
  ref_rows_touched.clear();
}

void RepositoryPanel::set_status(const std::filesystem::path& worktree, cr::WorktreeStatus status) {
  // Stored first because is_dirty reads the map. With the group folded there are no rows to
  // update, and the next rebuild picks the status up from here.
  statuses.insert_or_assign(worktree, std::move(status));
  // A status feeds only the dirty flags of its worktree's rows.
  const bool dirty = is_dirty(worktree);
  for (uint32_t pos : tree.worktree_rows) {
    auto& row = std::get<RefRow::Worktree>(ref_rows[pos].value);
    // The range check covers a worktree list that has shrunk since the rows were built.
    if (row.worktree < worktrees.size() && worktrees[row.worktree].path == worktree && row.dirty != dirty) {
      row.dirty = dirty;
      ref_rows_touched.push_back(pos);
    }
  }
  ++ref_rows_version;
  // Runs even if the dirty flag did not flip, since the counts can change while it stays true.
  for (size_t i = 0; i < worktrees.size(); ++i)
    if (worktrees[i].path == worktree) update_working_copy(i);
}

// Updates notes only in rows that exist; branches inside closed folders get theirs at the next
// rebuild. Standings that do not fit the snapshot are stored too, but their notes fall back to the
// upstream.
void RepositoryPanel::set_standings(cr::Standings next) {
  standings = std::move(next);
  const NoteContext notes = note_context(refs, standings);
  for (uint32_t pos : tree.branch_rows) {
    auto& row = std::get<RefRow::Branch>(ref_rows[pos].value);
    if (row.branch >= refs.branches.size()) continue;
    BranchNote note = note_of(refs.branches[row.branch], standings, notes);
    // Unchanged notes are left out of ref_rows_touched, though the version rises regardless.
    if (note == row.note) continue;
    row.note = std::move(note);
    ref_rows_touched.push_back(pos);
  }
  ++ref_rows_version;
}

}  // namespace quibra::view::repo
