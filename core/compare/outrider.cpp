/*
 * Proposes pairings for files and folders that a comparison left on one side, as override records
 * built from a read-only session. The file pass runs tiers from strongest evidence to weakest:
 * equal stored identity, equal digest, then weighted overlap of content elements; files paired by
 * one tier are withheld from the next. The folder pass compares the sets of hashed entries below
 * two folders and keeps accepted pairs from nesting. Both passes collect one-sided candidates,
 * count plausible pairs against a budget before scoring, rank them with a full tie-break and
 * accept greedily. A pair in the declined set is passed over, and its two members stay free for
 * other partners.
 */
#include "core/compare/outrider.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/hash.h"

namespace quibra::core::outrider {
namespace {

using model::AlignOverride;
using model::FileId;
using model::FolderId;
using model::OverrideKind;
using model::OverrideOrigin;
using model::Session;
using model::SideId;

// File ids index one side's table, so an id means something just together with the side it came
// from.
const model::FileStat& file_of(const Session& s, std::uint8_t side, FileId id) {
  return s.sides[side].files[id.index()];
}

// Both chains run from the root down, so the comparison starts at their ends, next to the file.
// For {a, src, x} and {b, src, x} it returns 2; an empty chain gives 0.
std::size_t shared_parent_run(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

// Places already paired by this run, per side. Names are copied: the
// overrides they come from live in a vector that still grows.
struct Taken {
  std::array<std::set<std::pair<FolderId, std::string>>, 2> places;
  void add(const AlignOverride& o) {
    for (int s = 0; s < 2; ++s) places[s].emplace(o.places[s].folder, o.places[s].name);
  }
  // Looks a file up by folder and name, the same two values an override stores. A file without a
  // parent folder has no such place and so is never reported as taken.
  bool has(const Session& session, std::uint8_t side, FileId id) const {
    const auto& f = file_of(session, side, id);
    return f.parent && places[side].contains({*f.parent, f.name});
  }
};

// One scored pair of the similarity tier. The similarity is in thousandths, and run is the number
// of folder names shared directly above both files.
struct Match {
  std::uint32_t similarity = 0;
  bool same_name = false;
  std::size_t run = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
};

// Greedy acceptance over matches already in rank order; positions index `left` and `right`.
void accept(const Session& session, const std::vector<Match>& matches, const std::vector<FileCandidate>& left,
            const std::vector<FileCandidate>& right, bool similar, const DeclinedSet* declined,
            std::vector<AlignOverride>& out) {
  std::vector<bool> used_l(left.size()), used_r(right.size());
  for (const Match& m : matches) {
    // Matches come best first, so a file that is already used got a partner ranked at least as
    // high as this one.
    if (used_l[m.left] || used_r[m.right]) continue;
    const auto& lf = file_of(session, 0, left[m.left].file);
    const auto& rf = file_of(session, 1, right[m.right].file);
    if (!lf.parent || !rf.parent) continue;
    AlignOverride o;
    o.places = {model::OverridePlace{*lf.parent, lf.name}, model::OverridePlace{*rf.parent, rf.name}};
    o.kind = OverrideKind::File;
    // The cap keeps the narrowing to 16 bits from wrapping.
    o.origin = similar ? OverrideOrigin::similar_content(static_cast<std::uint16_t>(std::min(m.similarity, 1000u)))
                       : OverrideOrigin{};
    // This check comes before the files are marked used, so a declined pair blocks neither of them
    // and a lower-ranked match can still pair either one.
    if (declined && declined->contains(o.key())) continue;
    used_l[m.left] = used_r[m.right] = true;
    out.push_back(std::move(o));
  }
}

// Folder-name chains read from a file's parent upwards, interned so that a
// node at depth r names the whole run of r names: two files share a parent
// run of at least r exactly when their chains hold the same node at depth r.
class RunIndex {
 public:
  // The chain above `parent` on `side`, nearest folder first; empty for a
  // file in the root.
  const std::vector<std::uint32_t>& chain(const Session& session, std::uint8_t side, FolderId parent) {
    // The result is kept per parent folder, so the files of one folder share a single walk. The
    // returned reference stays valid while more chains are added, because an unordered_map does
    // not move its elements when it grows; pair_bucket_impl keeps pointers that rely on this.
    auto [it, fresh] = memo_[side].try_emplace(parent.index());
    if (!fresh) return it->second;
    const auto& folders = session.sides[side].folders;
    std::uint32_t node = 0;
    // The walk stops at the folder that has no parent, so the root's own name is not part of a
    // chain.
    for (std::optional<FolderId> f = parent; f && folders[f->index()].parent; f = folders[f->index()].parent) {
      // Node 0 is reserved for the empty run, hence the size plus one. For x inside src, (0, x)
      // becomes node 1 and (1, src) node 2; for x inside lib on the other side, node 1 is found
      // again and (1, lib) becomes node 3. The two chains thus agree at depth 1 and differ at
      // depth 2.
      const auto [at, added] =
          nodes_.try_emplace(NodeKey{node, folders[f->index()].name}, static_cast<std::uint32_t>(nodes_.size() + 1));
      node = at->second;
      it->second.push_back(node);
    }
    return it->second;
  }

 private:
  // The name is a view into the session's folder names, so the session has to outlive the index
  // with those names unchanged.
  struct NodeKey {
    std::uint32_t up;
    std::string_view name;
    bool operator==(const NodeKey&) const = default;
  };
  struct NodeHash {
    std::size_t operator()(const NodeKey& k) const {
      return std::hash<std::string_view>()(k.name) * 0x9e3779b97f4a7c15ull ^ k.up;
    }
  };
  // Both sides share this table, which is what makes node numbers comparable between them. The
  // chains below are kept per side because folder indexes are per side.
  std::unordered_map<NodeKey, std::uint32_t, NodeHash> nodes_;
  std::array<std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>, 2> memo_;
};

// The right positions of one group in ascending order; a taken one is
// skipped in near-constant time by pointing it at the next.
struct Group {
  std::vector<std::uint32_t> positions;
  std::vector<std::uint32_t> next;  // union-find towards the next free slot; size() means none

  // Returns the first slot at or after k that has not been taken, or positions.size() when none is
  // left. The table is built on the first call, once the positions are complete, with each slot
  // pointing at itself. With three positions, after take(0) a call with 0 follows 0 to 1 and
  // returns 1.
  std::uint32_t free_from(std::uint32_t k) {
    if (next.empty()) {
      next.resize(positions.size() + 1);
      for (std::uint32_t i = 0; i <= positions.size(); ++i) next[i] = i;
    }
    // The first loop finds the root and the second points each slot passed on the way straight at
    // it, which keeps later lookups short.
    std::uint32_t root = k;
    while (next[root] != root) root = next[root];
    while (next[k] != root) k = std::exchange(next[k], root);
    return root;
  }
  // Expects a slot that free_from has just returned: the table then exists and the slot still
  // points at itself. Taking the last slot leads to the end marker, which is never taken.
  void take(std::uint32_t k) { next[k] = k + 1; }
};

// Ranks as if every left x right pair were listed (equal names first, then
// the longer shared parent run, then the lower left, then the lower right)
// and taken greedily, without listing them: a bucket of N identical files
// on each side would otherwise hold N^2 records. Pairs are taken level by
// level, from the longest run down, names first; at each level a free left
// file takes the lowest free right file of its group. A pair whose run is
// longer than the level cannot be free there: its own level already paired
// one of the two or saw it declined.
void pair_bucket_impl(const Session& session, const std::vector<FileCandidate>& left,
                      const std::vector<FileCandidate>& right, OverrideOrigin origin, const DeclinedSet* declined,
                      std::vector<AlignOverride>& out) {
  // The pointers lead into the session and into the run index, so both must stay alive and the
  // chains must not change while these records are in use.
  struct Placed {
    std::uint32_t pos;
    const model::FileStat* file;
    const std::vector<std::uint32_t>* chain;
  };
  RunIndex runs;
  std::array<std::vector<Placed>, 2> placed;
  const std::array<const std::vector<FileCandidate>*, 2> sides = {&left, &right};
  for (std::uint8_t s = 0; s < 2; ++s) {
    for (std::uint32_t k = 0; k < sides[s]->size(); ++k) {
      const auto& f = file_of(session, s, (*sides[s])[k].file);
      // A file without a parent is left out, since an override names a file by its folder. Its
      // original position is kept because the sort below changes the order.
      if (f.parent) placed[s].push_back(Placed{k, &f, &runs.chain(session, s, *f.parent)});
    }
    // Deepest first: a level's files are then a prefix.
    std::stable_sort(placed[s].begin(), placed[s].end(),
                     [](const Placed& a, const Placed& b) { return a.chain->size() > b.chain->size(); });
  }
  // Needed before the front elements are read on the next line.
  if (placed[0].empty() || placed[1].empty()) return;
  // No pair can share a longer run than the shallower of the two deepest chains.
  const std::size_t top = std::min(placed[0].front().chain->size(), placed[1].front().chain->size());

  struct GroupKey {
    std::uint32_t node;
    std::string_view name;
    bool operator==(const GroupKey&) const = default;
  };
  struct GroupHash {
    std::size_t operator()(const GroupKey& k) const {
      return std::hash<std::string_view>()(k.name) * 0x9e3779b97f4a7c15ull ^ k.node;
    }
  };
  // Indexed by the position in the caller's lists and kept across levels and both passes, whereas
  // the groups are rebuilt at each level.
  std::vector<bool> used_l(left.size()), used_r(right.size());
  std::vector<const Placed*> level_left;
  // The pass with equal names goes through all levels before the other begins, so a pair with the
  // same name and no shared folder beats a pair with different names and three shared folders.
  for (const bool by_name : {true, false}) {
    // Counts from top down to 0 inclusive; the test before the decrement keeps the unsigned
    // counter from wrapping inside the body.
    for (std::size_t r = top + 1; r-- > 0;) {
      // At level r the node at depth r stands for the whole shared run. Level 0 puts all files
      // under node 0, so there the name alone separates groups, and in the second pass all
      // remaining files form one group.
      const auto key_of = [&](const Placed& p) {
        return GroupKey{r == 0 ? 0 : (*p.chain)[r - 1], by_name ? std::string_view(p.file->name) : ""};
      };
      std::unordered_map<GroupKey, Group, GroupHash> groups;
      for (const Placed& p : placed[1]) {
        // The list is sorted deepest first, so no later file reaches this level either.
        if (p.chain->size() < r) break;
        if (!used_r[p.pos]) groups[key_of(p)].positions.push_back(p.pos);
      }
      if (groups.empty()) continue;
      // The files arrived by depth, but free_from hands out slots in index order, so the positions
      // must ascend for the lowest right file to be taken first.
      for (auto& [key, g] : groups) std::sort(g.positions.begin(), g.positions.end());
      level_left.clear();
      for (const Placed& p : placed[0]) {
        if (p.chain->size() < r) break;
        if (!used_l[p.pos]) level_left.push_back(&p);
      }
      // Restores the caller's order among the left files, so that the lower left position chooses
      // first.
      std::sort(level_left.begin(), level_left.end(), [](const Placed* a, const Placed* b) { return a->pos < b->pos; });
      for (const Placed* l : level_left) {
        const auto it = groups.find(key_of(*l));
        if (it == groups.end()) continue;
        Group& g = it->second;
        // A declined partner is stepped over without being taken: the search goes on at k + 1, and
        // the slot remains available to the next left file.
        for (std::uint32_t k = g.free_from(0); k < g.positions.size(); k = g.free_from(k + 1)) {
          const std::uint32_t j = g.positions[k];
          const auto& rf = file_of(session, 1, right[j].file);
          AlignOverride o;
          o.places = {model::OverridePlace{*l->file->parent, l->file->name}, model::OverridePlace{*rf.parent, rf.name}};
          o.kind = OverrideKind::File;
          o.origin = origin;
          if (declined && declined->contains(o.key())) continue;
          used_l[l->pos] = used_r[j] = true;
          // Removes the right file from this level's group; used_r keeps it out of the groups
          // built for later levels.
          g.take(k);
          out.push_back(std::move(o));
          break;
        }
      }
    }
  }
}

// One distinct element of one file, with how often it occurs there. The candidate is a position in
// that side's list of similar-content candidates. Sorting by hash and then length lets the two
// sides be merged like sorted lists.
struct Posting {
  std::uint64_t hash;
  std::uint32_t length;
  std::uint32_t candidate;
  std::uint32_t count;
  bool key_less(const Posting& o) const { return hash != o.hash ? hash < o.hash : length < o.length; }
  bool same_key(const Posting& o) const { return hash == o.hash && length == o.length; }
};

// The left position fills the high half, so sorting the keys orders pairs by left and then by
// right. Positions 2 and 5 give 0x0000000200000005.
std::uint64_t pair_key(std::uint32_t i, std::uint32_t j) { return (std::uint64_t{i} << 32) | j; }

// The elements are borrowed from the input's map and must live as long as the list does.
struct Similar {
  FileCandidate candidate;
  const Elements* elements;
  std::uint64_t size;  // 0 and 1 both count as 1
};

}  // namespace

// Sorting brings equal (hash, length) pairs together, so comparing with the last entry is enough
// to count repeats. The total includes every repeat: (7, 3), (9, 2), (7, 3) become one entry with
// count 2 and one with count 1, and a total of 8.
Elements Elements::from_hashes(std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes, bool text) {
  std::sort(hashes.begin(), hashes.end());
  Elements out;
  out.text = text;
  for (const auto& [hash, length] : hashes) {
    out.total += length;
    if (!out.entries.empty() && out.entries.back().hash == hash && out.entries.back().length == length) {
      ++out.entries.back().count;
    } else {
      out.entries.push_back(Entry{hash, 1, length});
    }
  }
  return out;
}

// The kind of identity comes first in the key, so two kinds with the same bytes stay different.
// Device and inode are copied in the host's byte order, which means such keys compare properly
// just among themselves on one kind of machine.
IdentityKey identity_key(const vfs::FileIdentity& id) {
  IdentityKey key{id.value.index(), {}};
  if (const auto* ino = std::get_if<vfs::FileIdentity::Inode>(&id.value)) {
    std::memcpy(key.second.data(), &ino->device, 8);
    std::memcpy(key.second.data() + 8, &ino->inode, 8);
  } else {
    key.second = std::get<vfs::FileIdentity::Object>(id.value).prefix;
  }
  return key;
}

// Gives the folder names from the root down, without the root itself. For a file in a/b/c the walk
// collects c, b, a and the reversal returns a, b, c. A missing parent or a file directly in the
// root gives an empty chain.
std::vector<std::string> folder_chain(const Session& session, std::uint8_t side, std::optional<FolderId> parent) {
  std::vector<std::string> out;
  const auto& folders = session.sides[side].folders;
  for (auto f = parent; f && folders[f->index()].parent; f = folders[f->index()].parent) {
    out.push_back(folders[f->index()].name);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<FileCandidate> orphan_file_candidates(const Session& session, std::uint8_t side) {
  std::vector<FileCandidate> out;
  const std::uint8_t other = 1 - side;
  for (const auto& align : session.file_aligns) {
    // A candidate is a live alignment with a file on this side and nothing opposite.
    if (align.ghost || align.sides[other] || !align.sides[side]) continue;
    const FileId id = *align.sides[side];
    const auto& map = session.file_align_of[side];
    // An alignment that the side's map no longer points back to is stale: its file has since been
    // paired elsewhere.
    if (id.index() >= map.size() || map[id.index()] != align.id) continue;
    const auto& f = file_of(session, side, id);
    // Empty files all have the same content, so content says nothing about which belongs to which.
    // A file of unknown size is kept and recorded as size 0.
    if (f.size && *f.size == 0) continue;
    // A file that an override already places is not offered again.
    if (f.parent && session.overrides.holding(OverrideKind::File, SideId(side), *f.parent, f.name)) continue;
    out.push_back(FileCandidate{f.size.value_or(0), align.id, id});
  }
  return out;
}

// Raises 0 to 1, so that a file of unknown size still gets a usable range and can fall within one.
std::uint64_t prefilter_size(std::uint64_t recorded) { return std::max<std::uint64_t>(recorded, 1); }

// The sizes a right file may have, from half to double the left size. A left size of 5 gives 3 to
// 10, and 1 gives 1 to 2.
SizeRange prefilter_range(std::uint64_t left_size) {
  // Half rounded up, written so that the largest size cannot wrap.
  return SizeRange{left_size / 2 + (left_size & 1), left_size > kUnlimited / 2 ? kUnlimited : left_size * 2};
}

// Appends to the list without reading what is already there, so the caller must leave out files
// that earlier entries have paired.
void pair_bucket(const Session& session, const std::vector<FileCandidate>& left,
                 const std::vector<FileCandidate>& right, OverrideOrigin origin, const DeclinedSet* declined,
                 std::vector<AlignOverride>& out) {
  pair_bucket_impl(session, left, right, origin, declined, out);
}

// Each tier sees just the files that the earlier ones left unpaired. When cancellation is noticed
// part-way, the overrides accepted up to then are returned. Candidate order follows the session's
// alignments and decides ties, so the same input gives the same pairs.
OutriderOutcome compute_file_moves(const FileMovesInput& input, const base::CancellationToken& cancel) {
  OutriderOutcome outcome;
  outcome.file_pass = true;
  outcome.swapped = input.swapped;
  const Session& session = *input.session;
  const DeclinedSet* declined = input.declined.get();
  const auto left = orphan_file_candidates(session, 0);
  const auto right = orphan_file_candidates(session, 1);
  if (left.empty() || right.empty() || cancel.is_cancelled()) return outcome;
  const std::array<const std::vector<FileCandidate>*, 2> sides = {&left, &right};

  // Tier 1: one stored file seen under two names.
  {
    struct IdKey {
      std::uint64_t a, b;
      std::size_t kind;
      auto operator<=>(const IdKey&) const = default;
    };
    std::map<IdKey, std::array<std::vector<FileCandidate>, 2>> buckets;
    for (std::uint8_t s = 0; s < 2; ++s) {
      for (const auto& c : *sides[s]) {
        const auto& id = file_of(session, s, c.file).identity;
        if (!id) continue;
        // The zero initialisation matters: the loops below shift bytes into a and b.
        IdKey key{};
        key.kind = id->value.index();
        if (const auto* ino = std::get_if<vfs::FileIdentity::Inode>(&id->value)) {
          key.a = ino->device;
          key.b = ino->inode;
        } else {
          const auto& p = std::get<vfs::FileIdentity::Object>(id->value).prefix;
          // The first byte ends up most significant, so keys sort in the same order as the bytes
          // they were packed from.
          for (int k = 0; k < 8; ++k) key.a = key.a << 8 | p[k];
          for (int k = 8; k < 16; ++k) key.b = key.b << 8 | p[k];
        }
        buckets[key][s].push_back(c);
      }
    }
    // The ordered map makes the order of the resulting overrides independent of hashing. A file
    // has one identity and so sits in one bucket, which is why this tier needs no check for taken
    // files.
    for (const auto& [key, bucket] : buckets) {
      if (!bucket[0].empty() && !bucket[1].empty()) {
        pair_bucket_impl(session, bucket[0], bucket[1], OverrideOrigin{OverrideOrigin::Tag::SameIdentity, 0},
                         declined, outcome.overrides);
      }
    }
  }

  Taken taken;
  for (const auto& o : outcome.overrides) taken.add(o);

  // Tier 2: same content by digest.
  {
    std::map<model::Digest, std::array<std::vector<FileCandidate>, 2>> buckets;
    for (std::uint8_t s = 0; s < 2; ++s) {
      for (const auto& c : *sides[s]) {
        const auto& f = file_of(session, s, c.file);
        if (!f.digest || taken.has(session, s, c.file)) continue;
        buckets[*f.digest][s].push_back(c);
      }
    }
    for (const auto& [digest, bucket] : buckets) {
      if (cancel.is_cancelled()) return outcome;
      if (!bucket[0].empty() && !bucket[1].empty()) {
        // Remembers where this bucket's results begin, so that just the new overrides are added to
        // the taken places.
        const std::size_t before = outcome.overrides.size();
        pair_bucket_impl(session, bucket[0], bucket[1], OverrideOrigin{OverrideOrigin::Tag::SameDigest, 0}, declined,
                         outcome.overrides);
        for (std::size_t k = before; k < outcome.overrides.size(); ++k) taken.add(outcome.overrides[k]);
      }
    }
  }

  if (input.detect != filter::DetectMoves::Similar || !input.elements) return outcome;

  // Tier 3: similar content.
  std::array<std::vector<Similar>, 2> lists;
  // Runs parallel to lists: accept looks up match positions in here, so both must be filled and
  // skipped together.
  std::array<std::vector<FileCandidate>, 2> cands;
  for (std::uint8_t s = 0; s < 2; ++s) {
    for (const auto& c : *sides[s]) {
      if (taken.has(session, s, c.file)) continue;
      const auto it = input.elements->find(ElementsKey{s, c.file});
      if (it == input.elements->end() || !it->second) continue;
      lists[s].push_back(Similar{c, it->second.get(), prefilter_size(c.size)});
      cands[s].push_back(c);
    }
  }
  if (lists[0].empty() || lists[1].empty()) return outcome;

  // Prefilter, counted before any pair is listed so a huge product stops at the budget:
  // right positions sorted by (text, size) give each left file its passing range.
  std::vector<std::uint32_t> by_size(lists[1].size());
  for (std::uint32_t j = 0; j < by_size.size(); ++j) by_size[j] = j;
  // Text and other content never mix: false sorts before true, so each kind forms one block
  // ordered by size, and a range search stays inside its block.
  auto rkey = [&](std::uint32_t j) { return std::pair{lists[1][j].elements->text, lists[1][j].size}; };
  std::stable_sort(by_size.begin(), by_size.end(), [&](auto a, auto b) { return rkey(a) < rkey(b); });
  // Binary search for the block of right files that pass for one left file. A text file of size
  // 100 gets the text files of sizes 50 to 200, both ends included.
  auto range_of = [&](const Similar& l) {
    const auto [lo, hi] = prefilter_range(l.size);
    const bool text = l.elements->text;
    const auto first = std::partition_point(by_size.begin(), by_size.end(),
                                            [&](auto j) { return rkey(j) < std::pair{text, lo}; });
    const auto last = std::partition_point(first, by_size.end(), [&](auto j) { return rkey(j) <= std::pair{text, hi}; });
    return std::pair{first, last};
  };
  std::uint64_t pairs = 0;
  for (const auto& l : lists[0]) {
    const auto [first, last] = range_of(l);
    pairs += static_cast<std::uint64_t>(last - first);
    // The count reported on this path is the sum reached when the budget was passed, not the full
    // number of pairs. Overrides from the first two tiers are kept.
    if (pairs > input.pair_budget) {
      outcome.pairs = pairs;
      outcome.pair_limit_hit = true;
      return outcome;
    }
  }
  outcome.pairs = pairs;
  if (pairs == 0) return outcome;
  // The prefilter as a test on one pair: the same kind of content and a size
  // within the left file's range. Cheaper than listing every passing pair.
  auto allowed = [&](std::uint32_t i, std::uint32_t j) {
    const Similar& l = lists[0][i];
    const Similar& r = lists[1][j];
    return r.elements->text == l.elements->text && prefilter_range(l.size).holds(r.size);
  };

  std::vector<Posting> rpost;
  for (std::uint32_t j = 0; j < lists[1].size(); ++j) {
    for (const auto& e : lists[1][j].elements->entries) rpost.push_back(Posting{e.hash, e.length, j, e.count});
  }
  std::sort(rpost.begin(), rpost.end(), [](const Posting& a, const Posting& b) { return a.key_less(b); });

  std::unordered_map<std::uint64_t, std::uint64_t> scores;
  // Left postings are handled in batches to bound their memory; the right ones are sorted once and
  // reused. Files are added whole, so a batch can exceed this size by one file's entries, and no
  // file is split between batches.
  constexpr std::size_t kBatch = std::size_t{1} << 22;
  std::size_t next_left = 0;
  std::vector<Posting> lpost;
  while (next_left < lists[0].size()) {
    if (cancel.is_cancelled()) return outcome;
    lpost.clear();
    while (next_left < lists[0].size() && lpost.size() < kBatch) {
      for (const auto& e : lists[0][next_left].elements->entries) {
        lpost.push_back(Posting{e.hash, e.length, static_cast<std::uint32_t>(next_left), e.count});
      }
      ++next_left;
    }
    std::sort(lpost.begin(), lpost.end(), [](const Posting& a, const Posting& b) { return a.key_less(b); });
    std::size_t a = 0, b = 0, steps = 0;
    // Merges the two sorted lists: whichever side has the lower key moves on, and equal keys are
    // matched as blocks.
    while (a < lpost.size() && b < rpost.size()) {
      // The counter comes first in the condition, so the token is read once in 1048576 steps.
      if (++steps % (std::size_t{1} << 20) == 0 && cancel.is_cancelled()) return outcome;
      if (lpost[a].key_less(rpost[b])) {
        ++a;
      } else if (rpost[b].key_less(lpost[a])) {
        ++b;
      } else {
        // Finds the end of the block with this key on each side. A file appears at most once in a
        // block, since its entries are distinct, so each pair of files gains once per key.
        std::size_t ae = a, be = b;
        while (ae < lpost.size() && lpost[ae].same_key(lpost[a])) ++ae;
        while (be < rpost.size() && rpost[be].same_key(rpost[b])) ++be;
        // Counts the combinations visited, including those the size and kind test then rejects.
        outcome.posting_pairs += static_cast<std::uint64_t>(ae - a) * (be - b);
        for (std::size_t x = a; x < ae; ++x) {
          for (std::size_t y = b; y < be; ++y) {
            if (!allowed(lpost[x].candidate, rpost[y].candidate)) continue;
            const auto key = pair_key(lpost[x].candidate, rpost[y].candidate);
            // Shared weight is the length times the occurrences both files have. An element of
            // length 40 found three times on the left and twice on the right adds 80.
            scores[key] += std::uint64_t{lpost[x].length} * std::min(lpost[x].count, rpost[y].count);
          }
        }
        a = ae;
        b = be;
      }
    }
  }

  // The hash map has no defined order. Sorting by key makes the result repeatable and brings the
  // pairs of one left file together, which the cached folder chain below depends on.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranked(scores.begin(), scores.end());
  std::sort(ranked.begin(), ranked.end());
  std::vector<Match> matches;
  std::optional<std::uint32_t> chain_of;
  std::vector<std::string> lchain;
  for (const auto& [key, shared] : ranked) {
    ++outcome.scored;
    const auto i = static_cast<std::uint32_t>(key >> 32);
    const auto j = static_cast<std::uint32_t>(key & 0xffffffffu);
    std::uint64_t larger = std::max(lists[0][i].elements->total, lists[1][j].elements->total);
    // Keeps the division below away from zero when neither file has any weight.
    if (larger < 2) larger = 1;
    // The shared weight in thousandths of the larger file's total, rounded down: 80 shared out of
    // 120 gives 666. Measuring against the larger file means that a small file contained in a big
    // one scores low. The first branch avoids multiplying a value that could wrap.
    const auto sim = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        shared > kUnlimited / 1000 ? kUnlimited : shared * 1000 / larger, std::numeric_limits<std::uint32_t>::max()));
    if (sim < input.similarity) continue;
    const auto& lf = file_of(session, 0, lists[0][i].candidate.file);
    const auto& rf = file_of(session, 1, lists[1][j].candidate.file);
    // The left chain is rebuilt just when the left file changes; an empty optional differs from
    // any position, so the first pair builds it too.
    if (chain_of != i) {
      lchain = folder_chain(session, 0, lf.parent);
      chain_of = i;
    }
    matches.push_back(Match{sim, lf.name == rf.name, shared_parent_run(lchain, folder_chain(session, 1, rf.parent)), i, j});
  }
  // After similarity the order is the one used for identical files: equal name, longer shared run,
  // lower left, lower right. The two positions settle any remaining tie.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    if (a.same_name != b.same_name) return a.same_name;
    if (a.run != b.run) return a.run > b.run;
    if (a.left != b.left) return a.left < b.left;
    return a.right < b.right;
  });
  accept(session, matches, cands[0], cands[1], true, declined, outcome.overrides);
  return outcome;
}

// ---- Folders.

std::vector<FolderCandidate> orphan_folder_candidates(const Session& session, std::uint8_t side) {
  std::vector<FolderCandidate> out;
  const std::uint8_t other = 1 - side;
  for (const auto& align : session.folder_aligns) {
    if (align.ghost || !align.sides[side] || align.sides[other]) continue;
    const FolderId id = *align.sides[side];
    const auto& map = session.folder_align_of[side];
    // Skips a stale alignment, as for files: the map must still point back to it.
    if (id.index() >= map.size() || map[id.index()] != align.id) continue;
    if (!align.parent) continue;
    // Counts the steps from the folder's parent alignment to the nearest ancestor present on both
    // sides. A paired parent gives 0. Four ancestors are looked at, so the highest count is 3, and
    // a folder with no paired ancestor among them is dropped.
    std::optional<std::uint32_t> hops;
    std::optional<model::FolderAlignId> up = align.parent;
    for (std::uint32_t h = 0; h < 4 && up; ++h) {
      const auto& a = session.folder_align(*up);
      if (a.sides[0] && a.sides[1]) {
        hops = h;
        break;
      }
      up = a.parent;
    }
    if (!hops) continue;
    const auto& f = session.sides[side].folders[id.index()];
    if (f.parent && session.overrides.holding(OverrideKind::Folder, SideId(side), *f.parent, f.name)) continue;
    out.push_back(FolderCandidate{align.id, id, *hops});
  }
  return out;
}

namespace {

// Adds one hash for each file below the folder, made from its path relative to that folder, so the
// folder's own name and location do not matter. Empty subfolders leave no trace in the set. The
// byte total covers all files, with an unknown size counted as 0.
void walk(const Session& session, std::uint8_t side, FolderId folder, std::string& rel, EntrySet& set) {
  const auto& f = session.sides[side].folders[folder.index()];
  for (const FileId fid : f.files) {
    const auto& file = file_of(session, side, fid);
    set.bytes += file.size.value_or(0);
    const auto held = session.overrides.holding(OverrideKind::File, SideId(side), folder, file.name);
    base::SipHasher13 h;
    h.update(rel);
    // The byte 0xff cannot occur in valid UTF-8, so for such names it marks clearly where the path
    // ends and the name begins.
    h.update("\xff");
    // A file placed by an override is hashed under its left name on both sides, so that renamed
    // partners can still produce equal entries.
    h.update(held ? std::string_view(held->second->places[0].name) : std::string_view(file.name));
    h.update("\xff");
    // Paired files may differ in size, so a placed file gets the marker 0 and no size. Other files
    // get 1 and their size, and match just when path, name and size all agree.
    if (held) {
      h.update_u64_le(0);
    } else {
      h.update_u64_le(1);
      h.update_u64_le(file.size.value_or(0));
    }
    set.entries.push_back(h.finish());
  }
  for (const FolderId child : f.folders) {
    const auto& c = session.sides[side].folders[child.index()];
    std::string_view component = c.name;
    // Left folders already carry the left name; on the right, a folder placed by an override is
    // written under its left partner's name so that the paths below it can agree.
    if (side == 1) {
      if (const auto held = session.overrides.holding(OverrideKind::Folder, SideId(side), folder, c.name)) {
        component = held->second->places[0].name;
      }
    }
    // One path buffer serves the whole recursion. Cutting it back to this length after the call
    // restores it for the next sibling.
    const std::size_t mark = rel.size();
    rel.append(component);
    rel.push_back('/');
    walk(session, side, child, rel, set);
    rel.resize(mark);
  }
}

// True when the larger value is at most twice the smaller, tested by halving because doubling
// could overflow. For 3 and 6 it holds; for 3 and 7 the halves are equal but 7 is odd, so it does
// not. Zero goes just with zero.
bool within_double(std::uint64_t a, std::uint64_t b) {
  const auto [lo, hi] = std::minmax(a, b);
  if (lo == 0) return hi == 0;
  return hi / 2 < lo || (hi / 2 == lo && hi % 2 == 0);
}

// Length of the common prefix plus the common suffix, in bytes. The suffix is limited to what the
// prefix left of the shorter name, so no byte counts twice: aa and aaa give 2, and lib-old-x and
// lib-new-x give 4 + 2 = 6.
std::size_t name_affinity(std::string_view a, std::string_view b) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  const std::size_t room = std::min(a.size(), b.size()) - prefix;
  std::size_t suffix = 0;
  while (suffix < room && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  return prefix + suffix;
}

}  // namespace

// The entries come back sorted and without duplicates, as the counting of shared entries in
// compute_folder_moves requires. The byte total is not reduced when duplicates go.
EntrySet entry_set_with_bytes(const Session& session, std::uint8_t side, FolderId folder) {
  EntrySet set;
  std::string rel;
  walk(session, side, folder, rel, set);
  std::sort(set.entries.begin(), set.entries.end());
  set.entries.erase(std::unique(set.entries.begin(), set.entries.end()), set.entries.end());
  return set;
}

// Works in three steps: filter pairs by entry count and bytes, score the rest by shared entries,
// then accept from the best down. Overrides are added just in the last step, so stopping earlier
// yields none.
OutriderOutcome compute_folder_moves(const FolderMovesInput& input, const base::CancellationToken& cancel) {
  OutriderOutcome outcome;
  outcome.round = input.round;
  outcome.swapped = input.swapped;
  const Session& session = *input.session;
  const std::array<std::vector<FolderCandidate>, 2> cands = {orphan_folder_candidates(session, 0),
                                                             orphan_folder_candidates(session, 1)};
  if (cands[0].empty() || cands[1].empty()) return outcome;
  std::array<std::vector<EntrySet>, 2> sets;
  for (std::uint8_t s = 0; s < 2; ++s) {
    for (const auto& c : cands[s]) sets[s].push_back(entry_set_with_bytes(session, s, c.folder));
  }
  if (cancel.is_cancelled()) return outcome;

  // Right sets sorted by entry count bound each left set's candidates; the budget is
  // checked while counting, before anything is scored.
  std::vector<std::uint32_t> by_count;
  // Folders without any file below them are left out; they offer nothing to compare, and the score
  // divides by the smaller entry count.
  for (std::uint32_t j = 0; j < sets[1].size(); ++j) {
    if (!sets[1][j].entries.empty()) by_count.push_back(j);
  }
  std::stable_sort(by_count.begin(), by_count.end(),
                   [&](auto a, auto b) { return sets[1][a].entries.size() < sets[1][b].entries.size(); });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
  for (std::uint32_t i = 0; i < sets[0].size(); ++i) {
    const std::size_t n = sets[0][i].entries.size();
    if (n == 0) continue;
    // Selects right sets with between half and double as many entries. For n = 5 that is 3 to 10.
    const auto first = std::partition_point(by_count.begin(), by_count.end(),
                                            [&](auto j) { return sets[1][j].entries.size() * 2 < n; });
    const auto last = std::partition_point(first, by_count.end(),
                                           [&](auto j) { return sets[1][j].entries.size() <= n * 2; });
    const std::size_t start = kept.size();
    for (auto it = first; it != last; ++it) {
      if (!within_double(sets[0][i].bytes, sets[1][*it].bytes)) continue;
      kept.emplace_back(i, *it);
      // Tested after the pair is added, so the reported count is one above the budget when the
      // limit is hit.
      if (kept.size() > input.pair_budget) {
        outcome.pairs = kept.size();
        outcome.pair_limit_hit = true;
        return outcome;
      }
    }
    // The slice of this left folder is in order of entry count; sorting it by right position
    // leaves the whole list ordered by left, then right.
    std::sort(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
  }
  outcome.pairs = kept.size();

  struct Scored {
    std::uint32_t score;
    std::uint64_t shared;
    std::uint32_t hops;
    std::size_t affinity;
    std::uint32_t left, right;
  };
  std::vector<Scored> scored;
  for (const auto& [i, j] : kept) {
    if (cancel.is_cancelled()) return OutriderOutcome{{}, outcome.pairs, outcome.posting_pairs, input.round, 0,
                                                      false, input.swapped, false};
    const auto& a = sets[0][i].entries;
    const auto& b = sets[1][j].entries;
    // Counts common entries in one walk over both sorted sets, with the steps added to
    // posting_pairs.
    std::size_t x = 0, y = 0;
    std::uint64_t shared = 0;
    while (x < a.size() && y < b.size()) {
      ++outcome.posting_pairs;
      if (a[x] < b[y]) {
        ++x;
      } else if (b[y] < a[x]) {
        ++y;
      } else {
        ++shared, ++x, ++y;
      }
    }
    // Thousandths of the smaller set, so a folder whose entries all occur in a larger one scores
    // 1000. Sharing 3 entries with a smaller set of 6 gives 500, the lowest score that is kept.
    const auto score = static_cast<std::uint32_t>(shared * 1000 / std::min(a.size(), b.size()));
    if (score < 500) continue;
    const auto& lf = session.sides[0].folders[cands[0][i].folder.index()];
    const auto& rf = session.sides[1].folders[cands[1][j].folder.index()];
    scored.push_back(Scored{score, shared, cands[0][i].hops + cands[1][j].hops, name_affinity(lf.name, rf.name), i, j});
  }
  // Ties on score go to more shared entries, then to fewer hops to a paired ancestor, then to more
  // similar names. The positions make the order complete.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.shared != b.shared) return a.shared > b.shared;
    if (a.hops != b.hops) return a.hops < b.hops;
    if (a.affinity != b.affinity) return a.affinity > b.affinity;
    if (a.left != b.left) return a.left < b.left;
    return a.right < b.right;
  });

  // Claimed holds the folders accepted so far, covered the ancestors of those folders.
  std::array<std::set<FolderId>, 2> claimed, covered;
  // A folder is free when it is not claimed, does not contain a claimed folder and does not lie
  // inside one. After a/b is accepted, a is refused as covered and a/b/c is refused by the walk
  // upwards, while a/d is still free.
  auto free_on = [&](std::uint8_t s, FolderId f) {
    if (claimed[s].contains(f) || covered[s].contains(f)) return false;
    const auto& folders = session.sides[s].folders;
    for (auto up = folders[f.index()].parent; up; up = folders[up->index()].parent) {
      if (claimed[s].contains(*up)) return false;
    }
    return true;
  };
  for (const auto& p : scored) {
    const FolderId l = cands[0][p.left].folder;
    const FolderId r = cands[1][p.right].folder;
    if (!free_on(0, l) || !free_on(1, r)) continue;
    const auto& lf = session.sides[0].folders[l.index()];
    const auto& rf = session.sides[1].folders[r.index()];
    if (!lf.parent || !rf.parent) continue;
    AlignOverride o;
    o.places = {model::OverridePlace{*lf.parent, lf.name}, model::OverridePlace{*rf.parent, rf.name}};
    o.kind = OverrideKind::Folder;
    o.origin = OverrideOrigin{OverrideOrigin::Tag::SimilarFolder, 0};
    // Comes before the claims below, so a declined pair does not block the folders around it.
    if (input.declined && input.declined->contains(o.key())) continue;
    for (std::uint8_t s = 0; s < 2; ++s) {
      const FolderId f = s == 0 ? l : r;
      claimed[s].insert(f);
      const auto& folders = session.sides[s].folders;
      // Marks the ancestors up to the root, which lets free_on reject an enclosing folder with one
      // lookup.
      for (auto up = folders[f.index()].parent; up; up = folders[up->index()].parent) covered[s].insert(*up);
    }
    outcome.overrides.push_back(std::move(o));
  }
  return outcome;
}

}  // namespace quibra::core::outrider
