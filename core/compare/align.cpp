/*
 * Scans two folder trees, pairs their folders and files by name or by override, and works out a
 * status for each pairing and a summary for each folder. run_pioneer_paired scans both sides in
 * parallel, hands the tables to the pairing functions to build a Session, then settles the files
 * whose hashing was put off. compute_statuses_with_overrides reads that Session from the deepest
 * pairings up, relying on a folder pairing having a lower id than those below it. An item moved to
 * another folder has its real pairing under the right side's folder and a left-only ghost where it
 * came from; statuses, summaries and swap_session_sides all depend on that layout.
 */
#include "core/compare/align.h"

#include <algorithm>
#include <variant>

#include "base/hash.h"
#include "base/invariant.h"
#include "base/pool.h"
#include "core/vfs/same_bytes.h"

namespace quibra::core::align {

using model::AlignOverride;
using model::AlignOverrides;
using model::FileAlign;
using model::FolderAlign;
using model::OverrideKind;
using model::OverrideOrigin;
using model::OverridePlace;
using model::SessionSide;

// ---- The pioneer

namespace {

// Judges the pairs of the files hash_files left sparse by comparing them, and
// hashes a sparse file after all where no pair judges it (move detection
// buckets unpaired files by digest). A pair whose sizes differ or that is one
// file twice is judged without reading it.
void settle_sparse(PioneerOutcome& out, const std::array<std::vector<FileId>, 2>& sparse,
                   const base::CancellationToken& cancel) {
  const Session& s = out.session;
  // One pair whose bytes have to be read to decide whether the two files are the same. The size is
  // known to be equal on both sides.
  struct Compare {
    FileId left, right;
    uint64_t size;
  };
  struct Hash {
    size_t side;
    FileId file;
  };
  std::vector<Compare> compares;
  std::vector<Hash> hashes;
  // This is a binary search, so each sparse list has to be in ascending file id order.
  auto is_sparse = [&](size_t side, FileId f) { return std::ranges::binary_search(sparse[side], f); };
  // Tells whether the file is still in its parent's child list. A two-file comparison drops the
  // other root files from that list but keeps their records, so a record alone does not show that
  // a file takes part.
  auto listed = [&](size_t side, FileId f) {
    const model::FileStat& stat = s.sides[side].file(f);
    return stat.parent && std::ranges::find(s.sides[side].folder(*stat.parent).files, f) !=
                              s.sides[side].folder(*stat.parent).files.end();
  };
  for (size_t side = 0; side < 2; ++side) {
    for (FileId f : sparse[side]) {
      const auto& align_of = s.file_align_of[side];
      const auto a = f.index() < align_of.size() ? align_of[f.index()] : std::nullopt;
      const FileAlign* fa = a ? &s.file_align(*a) : nullptr;
      // One-sided files are hashed, and so is a file with no pairing that its folder still lists.
      // The latter happens when child_rows drops a row because the other side filtered out that
      // name.
      if (!fa || !fa->sides[0] || !fa->sides[1]) {
        if (!fa && !listed(side, f)) continue;  // left out of a two-file comparison
        hashes.push_back({side, f});
        continue;
      }
      const model::FileStat& l = s.sides[0].file(*fa->sides[0]);
      const model::FileStat& r = s.sides[1].file(*fa->sides[1]);
      // content_status answers Identical for these before it looks at digests, so reading the
      // files would change nothing.
      if (s.roots_identical || (l.identity && r.identity && *l.identity == *r.identity)) continue;
      if (!l.size || !r.size || *l.size != *r.size) continue;
      // When both files of a pair are sparse, the pair turns up in both lists. Only the left pass
      // queues it; the right pass adds pairs where the right file alone is sparse.
      if (side == 1 && is_sparse(0, *fa->sides[0])) continue;  // taken from the left
      compares.push_back({*fa->sides[0], *fa->sides[1], *l.size});
    }
  }
  std::vector<vfs::SameBytes> compared(compares.size(), false);
  std::vector<std::variant<model::Digest, std::string>> hashed(hashes.size());
  // Both kinds of work share one index range: with 3 compares and 2 hashes, k = 4 is hashes[1].
  // Each job writes only its own slot, so no lock is needed, and results are merged afterwards on
  // the calling thread.
  base::Pool::shared().for_each(compares.size() + hashes.size(), [&](size_t k) {
    if (cancel.is_cancelled()) return;
    if (k < compares.size()) {
      const Compare& c = compares[k];
      compared[k] = vfs::same_bytes(*out.vfs[0], out.paths[0][c.left.index()], *out.vfs[1],
                                    out.paths[1][c.right.index()], c.size, &cancel);
      return;
    }
    const Hash& h = hashes[k - compares.size()];
    const uint64_t size = s.sides[h.side].file(h.file).size.value_or(0);
    hashed[k - compares.size()] = scan::hash_one_file(*out.vfs[h.side], out.paths[h.side][h.file.index()], size);
  });
  // Skipped jobs leave their slots at the initial values, which look like real results, so nothing
  // may be recorded once cancelled.
  if (cancel.is_cancelled()) return;
  for (size_t k = 0; k < compares.size(); ++k) {
    if (compared[k]) {
      // The verdict is kept beside the session, not in it. compared_settled later turns it into a
      // status for the pairing.
      out.compared.push_back({compares[k].left, compares[k].right, *compared[k]});
      continue;
    }
    // The error tells which side failed, and only that side's file is listed as unreadable.
    const size_t side = compared[k].error().side;
    out.errors.push_back(std::move(compared[k].error().error.message));
    out.unreadable[side].push_back(side == 0 ? compares[k].left : compares[k].right);
  }
  for (size_t k = 0; k < hashes.size(); ++k) {
    if (auto* d = std::get_if<model::Digest>(&hashed[k])) {
      out.session.sides[hashes[k].side].files.mut(hashes[k].file.index()).digest = *d;
      continue;
    }
    out.errors.push_back(std::move(std::get<std::string>(hashed[k])));
    out.unreadable[hashes[k].side].push_back(hashes[k].file);
  }
}

}  // namespace

// Fails with Interrupted when cancelled, or with the scan error of a root that could not be
// scanned. Problems with single files or folders do not fail the call; they are collected in the
// outcome's errors and unreadable lists.
base::IoResult<PioneerOutcome> run_pioneer_paired(std::array<vfs::SharedVfs, 2> vfs, const vfs::Path& left_root,
                                                  const vfs::Path& right_root,
                                                  std::shared_ptr<const filter::FileFilter> filter, bool hash,
                                                  const std::optional<RootFilePair>& root_files,
                                                  const base::CancellationToken& cancel, PairVerdicts verdicts) {
  // Putting sparse files off only makes sense when hashing was asked for; otherwise there is no
  // digest to replace.
  const bool defer_sparse = hash && verdicts == PairVerdicts::SparseCompared;
  std::array<vfs::Path, 2> roots{left_root, right_root};
  std::array<std::optional<base::IoResult<scan::ScannedSide>>, 2> scanned;
  std::array<SessionSide, 2> sides;
  auto side_job = [&](size_t s) {
    // The side number is captured by value because the returned job runs after side_job's own
    // parameter is gone. Each job writes only its own element of sides and scanned.
    return [&, s] {
      auto r = scan::scan_root_vfs(vfs[s], roots[s], filter, &cancel, hash);
      if (r && hash) scan::hash_files(*r, &cancel, defer_sparse);
      // Each side's tables move into the model on that side's thread; what
      // the model does not keep stays behind for the outcome.
      if (r) {
        scan::ScannedSide rest;
        rest.errors = std::move(r->errors);
        rest.paths = std::move(r->paths);
        rest.filtered = std::move(r->filtered);
        rest.unreadable = std::move(r->unreadable);
        rest.sparse = std::move(r->sparse);
        rest.files_filtered = r->files_filtered;
        rest.folders_filtered = r->folders_filtered;
        rest.folders_listed = r->folders_listed;
        // This consumes the scan result, so the fields the outcome needs have to be moved into
        // rest before it.
        sides[s] = std::move(*r).into_session_side();
        *r = std::move(rest);
      }
      scanned[s] = std::move(r);
    };
  };
  base::Pool::shared().join(side_job(0), side_job(1));
  // Checked ahead of the scan results, so that a scan cut short is reported as Interrupted and not
  // by whatever error it returned.
  if (cancel.is_cancelled()) return base::io_error(base::IoErrorKind::Interrupted, "cancelled");
  // The outer optional is filled by now because both jobs have finished; the test is on the result
  // inside it. If both sides failed, the left error is returned.
  for (size_t s = 0; s < 2; ++s)
    if (!*scanned[s]) return std::unexpected(scanned[s]->error());

  PioneerOutcome out;
  std::array<std::vector<FileId>, 2> sparse;
  for (size_t s = 0; s < 2; ++s) {
    scan::ScannedSide& side = **scanned[s];
    out.errors.insert(out.errors.end(), std::make_move_iterator(side.errors.begin()),
                      std::make_move_iterator(side.errors.end()));
    out.paths[s] = std::move(side.paths);
    // Has to be in place before the pairing below, which reads out.filtered to leave out rows.
    out.filtered[s] = std::move(side.filtered);
    out.unreadable[s] = std::move(side.unreadable);
    sparse[s] = std::move(side.sparse);
    out.files_filtered[s] = side.files_filtered;
    out.folders_filtered[s] = side.folders_filtered;
    out.folders_listed[s] = side.folders_listed;
  }
  if (root_files) {
    const std::string* names[2] = {&root_files->left, &root_files->right};
    for (size_t s = 0; s < 2; ++s) {
      // Narrows the root folder's file list to the named file on each side. The records of the
      // others stay in the table, so file ids remain valid as indexes.
      auto& files = sides[s].folders.mut(0).files;
      std::erase_if(files, [&](FileId f) { return sides[s].files[f.index()].name_bytes() != *names[s]; });
    }
  }
  FolderAlign root;
  root.id = FolderAlignId{0};
  root.sides = {FolderId{0}, FolderId{0}};
  auto [session, comparisons] = pair_sides_filtered(std::move(sides), std::move(root), out.filtered, root_files);
  out.session = std::move(session);
  out.comparisons = comparisons;
  out.roots = std::move(roots);
  // settle_sparse reads the files through out.vfs and out.paths and finds their partners through
  // out.session, so all three must be set before it runs.
  out.vfs = std::move(vfs);
  if (!sparse[0].empty() || !sparse[1].empty()) {
    settle_sparse(out, sparse, cancel);
    if (cancel.is_cancelled()) return base::io_error(base::IoErrorKind::Interrupted, "cancelled");
  }
  return out;
}

std::pair<Session, uint64_t> pair_sides_filtered(std::array<SessionSide, 2> sides, FolderAlign root,
                                                 const FilteredSides& filtered,
                                                 const std::optional<RootFilePair>& root_files) {
  AlignOverrides overrides;
  // The two named files may have different names, such as "a.txt" and "b.txt", which pairing by
  // name would leave as two one-sided rows. The RootPair origin makes child_rows put the pair
  // first and keeps it from counting as a move.
  if (root_files) {
    AlignOverride o;
    o.kind = OverrideKind::File;
    o.origin = OverrideOrigin{OverrideOrigin::Tag::RootPair, 0};
    o.places = {OverridePlace{sides[0].root, root_files->left}, OverridePlace{sides[1].root, root_files->right}};
    overrides.insert(std::move(o));
  }
  return pair_sides_with_overrides(std::move(sides), std::move(root), filtered, std::move(overrides));
}

std::pair<Session, uint64_t> pair_sides_with_overrides(std::array<SessionSide, 2> sides, FolderAlign root,
                                                       const FilteredSides& filtered, AlignOverrides overrides) {
  Session s;
  for (size_t i = 0; i < 2; ++i) {
    // The tables are sized here because sides is moved into the session a few lines down. A null
    // entry means the item has no pairing.
    s.folder_align_of[i].assign(sides[i].folders.size(), std::nullopt);
    s.file_align_of[i].assign(sides[i].files.size(), std::nullopt);
  }
  s.sides = std::move(sides);
  s.overrides = std::move(overrides);
  // The pairing walk records only the children it creates, so the root's own entries are written
  // by hand.
  for (size_t i = 0; i < 2; ++i)
    if (root.sides[i] && root.sides[i]->index() < s.folder_align_of[i].size())
      s.folder_align_of[i].mut(root.sides[i]->index()) = FolderAlignId{0};
  // The root pairing must have id 0 whatever the caller passed: the walk below and
  // swap_session_sides both start there.
  root.id = FolderAlignId{0};
  s.folder_aligns.push_back(std::move(root));
  uint64_t comparisons = 0;
  pair_folder_children_filtered(s, comparisons, FolderAlignId{0}, filtered);
  return {std::move(s), comparisons};
}

namespace {

// What differs between pairing files and pairing folders.
template <class ItemId>
struct KindTraits;

template <>
struct KindTraits<FileId> {
  static constexpr OverrideKind kind = OverrideKind::File;
  static const std::vector<FileId>& children(const model::FolderStat& f) { return f.files; }
  static const std::string& name(const SessionSide& s, FileId id) { return s.file(id).name_bytes(); }
  static const std::vector<std::string>& filtered(const scan::FilteredChildren& c) { return c.files; }
};

template <>
struct KindTraits<FolderId> {
  static constexpr OverrideKind kind = OverrideKind::Folder;
  static const std::vector<FolderId>& children(const model::FolderStat& f) { return f.folders; }
  static const std::string& name(const SessionSide& s, FolderId id) { return s.folder(id).name_bytes(); }
  static const std::vector<std::string>& filtered(const scan::FilteredChildren& c) { return c.folders; }
};

template <class ItemId>
struct Row {
  // At least one side is set. A ghost row marks the place a moved item left, while its real
  // pairing is a row of another folder.
  std::array<std::optional<ItemId>, 2> sides;
  bool ghost = false;
};

template <class ItemId>
struct Forced {
  std::array<std::optional<ItemId>, 2> sides;
  // Sends the row to the front of the list instead of to its place by name.
  bool first = false;
  bool ghost = false;
};

bool valid_folder(const SessionSide& s, FolderId f) { return f.index() < s.folders.size(); }

// The first child of `folder` (already in name order) named `name`.
template <class ItemId>
std::optional<ItemId> child_named(const SessionSide& side, FolderId folder, std::string_view name) {
  using T = KindTraits<ItemId>;
  // An override can name a folder id outside this side's table; that reads as no such child.
  if (!valid_folder(side, folder)) return std::nullopt;
  const auto& kids = T::children(side.folder(folder));
  auto it = std::lower_bound(kids.begin(), kids.end(), name,
                             [&](ItemId id, std::string_view n) { return T::name(side, id) < n; });
  if (it != kids.end() && T::name(side, *it) == name) return *it;
  return std::nullopt;
}

bool name_filtered(const FilteredSides& filtered, size_t side, std::optional<FolderId> folder,
                   const std::vector<std::string>& (*list)(const scan::FilteredChildren&), std::string_view name) {
  // The list is indexed by folder id, and a folder beyond its end counts as having nothing
  // filtered. The names within an entry must be in byte order for the binary search.
  if (!folder || folder->index() >= filtered[side].size()) return false;
  const auto& names = list(filtered[side][folder->index()]);
  return std::binary_search(names.begin(), names.end(), name,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

const std::vector<uint32_t>* overrides_under(const Session& s, size_t side, FolderId folder) {
  const auto& index = s.overrides.by_folder()[side];
  if (folder.index() >= index.size()) return nullptr;
  return &index[folder.index()];
}

// The display rows of one folder pairing's children of one kind.
template <class ItemId>
std::vector<Row<ItemId>> child_rows(const Session& s, uint64_t& comparisons, const FolderAlign& a,
                                    const FilteredSides& filtered) {
  using T = KindTraits<ItemId>;
  // Works in three steps: overrides claim their items first, a merge of the two name-ordered child
  // lists pairs the rest, and the claimed rows are then inserted by name. The session is only
  // read, so calls for different folders can run at the same time if each has its own counter.
  const auto L = a.sides[0];
  const auto R = a.sides[1];
  const SessionSide& left = s.sides[0];
  const SessionSide& right = s.sides[1];
  static const std::vector<ItemId> kNone;
  const auto& cand_l = L ? T::children(left.folder(*L)) : kNone;
  const auto& cand_r = R ? T::children(right.folder(*R)) : kNone;
  std::vector<ItemId> taken_l, taken_r;
  std::vector<Forced<ItemId>> forced;
  const auto& list = s.overrides.list();

  // Overrides that end in this right folder produce real rows here, wherever their left item
  // lives. For left x/a sent to right y/b, the pairing of y gets the row {a, b}.
  if (R) {
    if (const auto* under = overrides_under(s, 1, *R)) {
      for (uint32_t n : *under) {
        const AlignOverride& o = list[n];
        if (o.kind != T::kind) continue;
        bool left_here = L && o.places[0].folder == *L;
        // The merge pairs these two by name anyway, so the override adds nothing.
        if (left_here && o.places[0].name == o.places[1].name) continue;
        auto r = child_named<ItemId>(right, *R, o.places[1].name);
        auto l = child_named<ItemId>(left, o.places[0].folder, o.places[0].name);
        bool first = o.origin.tag == OverrideOrigin::Tag::RootPair;
        if (l && r) {
          taken_r.push_back(*r);
          if (left_here) taken_l.push_back(*l);
          forced.push_back({{l, r}, first, false});
        } else if (l) {
          // The right target is gone. The left item is still claimed, so that it shows as
          // left-only and does not pair with another right item that happens to share its name.
          if (left_here) {
            taken_l.push_back(*l);
            forced.push_back({{l, std::nullopt}, first, false});
          }
        } else if (r) {
          taken_r.push_back(*r);
          forced.push_back({{std::nullopt, r}, first, false});
        }
      }
    }
  }
  if (L) {
    if (const auto* under = overrides_under(s, 0, *L)) {
      for (uint32_t n : *under) {
        const AlignOverride& o = list[n];
        if (o.kind != T::kind) continue;
        // Handled by the loop above. What remains are left items sent to some other right folder.
        if (R && o.places[1].folder == *R) continue;
        auto r = child_named<ItemId>(right, o.places[1].folder, o.places[1].name);
        auto l = child_named<ItemId>(left, *L, o.places[0].name);
        // Only a move with both ends present leaves a ghost. If either is missing, nothing is
        // claimed here and a left item that exists goes through the ordinary merge.
        if (r && l) {
          taken_l.push_back(*l);
          forced.push_back({{l, std::nullopt}, false, true});
        }
      }
    }
  }

  auto is_taken = [](const std::vector<ItemId>& taken, ItemId id) {
    return std::find(taken.begin(), taken.end(), id) != taken.end();
  };
  std::vector<Row<ItemId>> rows;
  rows.reserve(std::max(cand_l.size(), cand_r.size()));
  // Each candidate's name is looked up once, in one pass over its side's
  // records: a step of the merge asked for four through the tables.
  auto names_of = [](const SessionSide& side, const std::vector<ItemId>& cand) {
    std::vector<std::string_view> names;
    names.reserve(cand.size());
    for (ItemId id : cand) names.push_back(T::name(side, id));
    return names;
  };
  // These are views into the session's records, so the tables must not change while this function
  // runs.
  const std::vector<std::string_view> names_l = names_of(left, cand_l);
  const std::vector<std::string_view> names_r = names_of(right, cand_r);
  size_t i = 0, j = 0;
  // Names a few rows ahead are fetched while these compare: each lies in
  // its own allocation, and waiting on one at a time was most of a pass.
  constexpr size_t kAhead = 8;
  auto fetch = [](const std::vector<std::string_view>& names, size_t at) {
    if (at < names.size()) __builtin_prefetch(names[at].data());
  };
  auto skip_taken = [&] {
    if (!taken_l.empty())
      while (i < cand_l.size() && is_taken(taken_l, cand_l[i])) ++i;
    if (!taken_r.empty())
      while (j < cand_r.size() && is_taken(taken_r, cand_r[j])) ++j;
    fetch(names_l, i + kAhead);
    fetch(names_r, j + kAhead);
  };
  for (size_t k = 0; k < kAhead; ++k) {
    fetch(names_l, k);
    fetch(names_r, k);
  }
  auto push_left = [&](size_t at) {
    // The right side does have this name but its filter removed it, so a left-only row would
    // report a difference that is not there. For a folder this leaves out the whole subtree.
    if (!name_filtered(filtered, 1, R, T::filtered, names_l[at])) rows.push_back({{cand_l[at], std::nullopt}, false});
  };
  auto push_right = [&](size_t at) {
    if (!name_filtered(filtered, 0, L, T::filtered, names_r[at])) rows.push_back({{std::nullopt, cand_r[at]}, false});
  };
  // Claimed items are skipped before the first test and after each step. Skipping can itself use
  // up a list, so the bounds are tested after it and before the names are compared.
  for (skip_taken(); i < cand_l.size() && j < cand_r.size(); skip_taken()) {
    ++comparisons;
    int c = names_l[i].compare(names_r[j]);
    if (c == 0) {
      // Repeated names pair one to one: left a, a against right a gives one pair and then one
      // left-only row.
      rows.push_back({{cand_l[i], cand_r[j]}, false});
      ++i, ++j;
    } else if (c < 0) {
      push_left(i++);
    } else {
      push_right(j++);
    }
  }
  // At most one of these two loops has anything left. They repeat the claimed check because
  // skip_taken stops at the first unclaimed item.
  for (; i < cand_l.size(); ++i)
    if (!is_taken(taken_l, cand_l[i])) push_left(i);
  for (; j < cand_r.size(); ++j)
    if (!is_taken(taken_r, cand_r[j])) push_right(j);

  auto display = [&](const std::array<std::optional<ItemId>, 2>& sides) -> const std::string& {
    // A two-sided row is shown and sorted under its right name, so a file renamed from "z" to "b"
    // stands among the b's.
    return sides[1] ? T::name(right, *sides[1]) : T::name(left, *sides[0]);
  };
  for (const auto& f : forced) {
    if (f.first) continue;
    const std::string& name = display(f.sides);
    // The search needs rows sorted by display name. The merge yields them that way and each
    // insertion here keeps the order, with the new row going before others of the same name.
    auto at = std::partition_point(rows.begin(), rows.end(), [&](const Row<ItemId>& r) { return display(r.sides) < name; });
    rows.insert(at, Row<ItemId>{f.sides, f.ghost});
  }
  // Rows pinned to the front are added last, since they would break the name order the search
  // above depends on. The counter keeps them in their own order.
  size_t front = 0;
  for (const auto& f : forced)
    if (f.first) rows.insert(rows.begin() + static_cast<ptrdiff_t>(front++), Row<ItemId>{f.sides, f.ghost});
  return rows;
}

// Creates the file pairings of `a` from its rows.
void add_file_rows(Session& s, FolderAlignId a, std::vector<Row<FileId>> rows) {
  // Adding file pairings leaves the folder pairings' table as it is.
  auto& children = s.folder_align(a).files;
  children.reserve(children.size() + rows.size());
  for (auto& row : rows) {
    QUIBRA_INVARIANT(row.sides[0] || row.sides[1], "aligns always have at least one side");
    FileAlign fa;
    // The id is the index the pairing gets from the push_back below, so nothing else may be
    // appended between the two.
    fa.id = FileAlignId{static_cast<uint32_t>(s.file_aligns.size())};
    fa.sides = row.sides;
    fa.parent = a;
    fa.ghost = row.ghost;
    // A ghost is left out of the index, so looking up a moved file leads to its real pairing and
    // not to the place it left.
    if (!fa.ghost)
      for (size_t i = 0; i < 2; ++i)
        if (fa.sides[i]) s.file_align_of[i].mut(fa.sides[i]->index()) = fa.id;
    children.push_back(fa.id);
    s.file_aligns.push_back(std::move(fa));
  }
}

}  // namespace

// Walks depth first with a stack of its own, so the depth of the tree does not use up the call
// stack. Each folder pairing is appended before those below it and so has the lower id, which the
// status pass relies on.
void pair_folder_children_filtered(Session& s, uint64_t& comparisons, FolderAlignId pairing,
                                   const FilteredSides& filtered) {
  struct Frame {
    FolderAlignId id;
    std::vector<Row<FolderId>> rows;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // The folders' pairings first; the files of each paired folder after, on
  // the pool, and numbered in the order the folders were entered, as if
  // each folder's files had been paired on entering it.
  std::vector<FolderAlignId> entered;
  size_t files_met = 0;
  const Session& read = s;
  auto enter = [&](FolderAlignId a) {
    QUIBRA_INVARIANT(a.index() < s.folder_aligns.size(), "folder align id in range");
    entered.push_back(a);
    const FolderAlign& fa = read.folder_align(a);
    // Only an estimate of the work, used to decide whether the files are worth sending to the
    // pool.
    for (size_t i = 0; i < 2; ++i)
      if (fa.sides[i] && valid_folder(read.sides[i], *fa.sides[i]))
        files_met += read.sides[i].folder(*fa.sides[i]).files.size();
    auto folders = child_rows<FolderId>(read, comparisons, fa, filtered);
    stack.push_back(Frame{a, std::move(folders), 0});
  };
  enter(pairing);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.rows.size()) {
      stack.pop_back();
      continue;
    }
    // Taken by value because entering the child pushes onto the stack, which may move the frames.
    Row<FolderId> row = top.rows[top.next++];
    FolderAlignId parent = top.id;
    QUIBRA_INVARIANT(row.sides[0] || row.sides[1], "aligns always have at least one side");
    FolderAlign fa;
    fa.id = FolderAlignId{static_cast<uint32_t>(s.folder_aligns.size())};
    fa.sides = row.sides;
    fa.parent = parent;
    fa.ghost = row.ghost;
    FolderAlignId id = fa.id;
    if (!fa.ghost)
      for (size_t i = 0; i < 2; ++i)
        if (fa.sides[i]) s.folder_align_of[i].mut(fa.sides[i]->index()) = id;
    s.folder_align(parent).folders.push_back(id);
    s.folder_aligns.push_back(std::move(fa));
    // Ghosts are not entered: what lies under a moved folder is paired at its new place.
    // summarize_folder walks the real folders for a ghost instead.
    if (!row.ghost) enter(id);  // `top` may dangle from here on
  }
  std::vector<std::vector<Row<FileId>>> files(entered.size());
  // One counter per folder, so that jobs on the pool do not share one; they are added up
  // afterwards.
  std::vector<uint64_t> counted(entered.size(), 0);
  auto pair_files = [&](size_t k) {
    files[k] = child_rows<FileId>(read, counted[k], read.folder_align(entered[k]), filtered);
  };
  // A subtree of a few folders is paired where it is asked for.
  constexpr size_t kPoolFiles = 4096;
  if (entered.size() > 1 && files_met >= kPoolFiles)
    base::Pool::shared().for_each(entered.size(), pair_files);
  else
    for (size_t k = 0; k < entered.size(); ++k) pair_files(k);
  // Runs on one thread in the order the folders were entered, so file pairing ids come out the
  // same whether or not the pool was used.
  for (size_t k = 0; k < entered.size(); ++k) {
    comparisons += counted[k];
    add_file_rows(s, entered[k], std::move(files[k]));
  }
}

// ---- Statuses

void FolderSummary::add(const FolderSummary& o) {
  // Parents get their children's numbers through this function alone. A counter missing here would
  // be right for its own folder and lost in the folders above.
  for (size_t i = 0; i < 2; ++i) {
    bytes[i] += o.bytes[i];
    folders[i] += o.folders[i];
    files[i] += o.files[i];
  }
  identical += o.identical;
  different += o.different;
  left_only += o.left_only;
  right_only += o.right_only;
  left_only_folders += o.left_only_folders;
  right_only_folders += o.right_only_folders;
  moved += o.moved;
  moved_folders += o.moved_folders;
  incomplete += o.incomplete;
}

namespace {

// Names by view: a status pass asks this of every pair, and copying two long
// names each time cost more than the rest of the pass.
bool moved_between(const Session& s, OverrideKind kind, FolderId left_folder, std::string_view left_name,
                   FolderId right_folder, std::string_view right_name) {
  // The first override of this kind with the left item's name decides. It has to lead to exactly
  // this right item, and a root pair does not count as a move.
  const auto* under = overrides_under(s, 0, left_folder);
  if (!under) return false;
  for (uint32_t n : *under) {
    const AlignOverride& o = s.overrides.list()[n];
    if (o.kind != kind || o.places[0].name != left_name) continue;
    if (o.origin.tag == OverrideOrigin::Tag::RootPair) return false;
    if (o.places[1].folder != right_folder || o.places[1].name != right_name) return false;
    // A changed name is a move even within the same folder pairing.
    if (left_name != right_name) return true;
    auto at = [&](size_t side, FolderId f) -> std::optional<FolderAlignId> {
      const auto& index = s.folder_align_of[side];
      return f.index() < index.size() ? index[f.index()] : std::nullopt;
    };
    // With the name unchanged, the item has moved only if its two parents are not paired with each
    // other. If left x is paired with right y, then x/a to y/a merely follows its folder.
    return at(0, left_folder) != at(1, right_folder);
  }
  return false;
}

}  // namespace

bool pair_moved(const Session& s, OverrideKind kind, const OverridePlace& left, const OverridePlace& right) {
  return moved_between(s, kind, left.folder, left.name, right.folder, right.name);
}

namespace {

bool folder_pair_moved(const Session& s, FolderId left, FolderId right) {
  const auto& l = s.sides[0].folder(left);
  const auto& r = s.sides[1].folder(right);
  // A root folder has no parent and so cannot have moved.
  if (!l.parent || !r.parent) return false;
  return moved_between(s, OverrideKind::Folder, *l.parent, l.name, *r.parent, r.name);
}

// A two-sided pair's status, from both sides' records.
PairStatus content_status(const Session& s, const model::FileStat& l, const model::FileStat& r) {
  if (s.roots_identical) return PairStatus::Identical;
  if (l.identity && r.identity && *l.identity == *r.identity) return PairStatus::Identical;
  if (l.digest && !r.digest) return PairStatus::Different;
  // With no digest on either side the sizes alone decide, so two unhashed files of 10 bytes come
  // out Identical here. A digest on one side only gives Different. The status pass lets a settled
  // verdict replace this answer.
  bool digests_agree = (l.digest && r.digest && base::digests_equal(*l.digest, *r.digest)) || (!l.digest && !r.digest);
  bool sizes_agree = l.size == r.size;  // both known and equal, or both unknown
  return digests_agree && sizes_agree ? PairStatus::Identical : PairStatus::Different;
}

bool records_moved(const Session& s, const model::FileStat& l, const model::FileStat& r) {
  if (!l.parent || !r.parent) return false;
  return moved_between(s, OverrideKind::File, *l.parent, l.name, *r.parent, r.name);
}

}  // namespace

PairStatus file_pair_content_status(const Session& s, const std::array<std::optional<FileId>, 2>& sides) {
  QUIBRA_INVARIANT(sides[0] || sides[1], "aligns always have at least one side");
  if (!sides[0]) return PairStatus::RightOnly;
  if (!sides[1]) return PairStatus::LeftOnly;
  return content_status(s, s.sides[0].file(*sides[0]), s.sides[1].file(*sides[1]));
}

bool file_pair_moved(const Session& s, FileId left, FileId right) {
  return records_moved(s, s.sides[0].file(left), s.sides[1].file(right));
}

PairStatus file_pair_disk_status(const Session& s, const std::array<std::optional<FileId>, 2>& sides) {
  // A move takes precedence over the contents, so a moved file that was also edited is Moved.
  if (sides[0] && sides[1] && file_pair_moved(s, *sides[0], *sides[1])) return PairStatus::Moved;
  return file_pair_content_status(s, sides);
}

// The summaries of the child folder pairings and the statuses of the files must already be final,
// since they are read and not recomputed.
FolderSummary summarize_folder(const Session& s, const base::ChunkedTable<PairStatus>& file_statuses,
                               const base::ChunkedTable<FolderSummary>& summaries, FolderAlignId pairing) {
  const FolderAlign& p = s.folder_align(pairing);
  FolderSummary sum;
  if (p.ghost) {
    size_t side = p.sides[0] ? 0 : 1;
    if (!p.sides[side]) return sum;
    const SessionSide& sd = s.sides[side];
    // A ghost has no child pairings, so its numbers come from the folder tree of the one side it
    // stands for.
    std::vector<FolderId> stack{*p.sides[side]};
    bool start = true;
    while (!stack.empty()) {
      FolderId f = stack.back();
      stack.pop_back();
      // The ghost's own folder is not counted here; the parent's summary adds it, as it does for
      // other child folders.
      if (!start) ++sum.folders[side];
      start = false;
      const auto& folder = sd.folder(f);
      for (FileId id : folder.files) {
        ++sum.files[side];
        // A file of unknown size adds to the file count but not to the bytes.
        sum.bytes[side] += sd.file(id).size.value_or(0);
      }
      stack.insert(stack.end(), folder.folders.begin(), folder.folders.end());
    }
    return sum;
  }
  // A side that could not be listed in full hides what it holds: never identical.
  for (size_t side = 0; side < 2; ++side)
    if (p.sides[side] && s.sides[side].folder(*p.sides[side]).incomplete) ++sum.incomplete;
  for (FileAlignId c : p.files) {
    const FileAlign& fa = s.file_align(c);
    auto count = [&](size_t side) {
      if (!fa.sides[side]) return;
      ++sum.files[side];
      sum.bytes[side] += s.sides[side].file(*fa.sides[side]).size.value_or(0);
    };
    // A file with a ghost has two rows, and each side may be counted once only. For a 5-byte file
    // moved from x to y, the ghost adds 5 left bytes under x and the real pairing adds 5 right
    // bytes under y. A move without a ghost counts both sides in one place.
    if (!s.ghost_counterpart(model::AlignId::file(c))) {
      count(0);
      count(1);
    } else {
      if (fa.ghost) count(0);
      count(1);
    }
    // The status is tallied at the real pairing alone, or each such move would count twice.
    if (fa.ghost) continue;
    switch (file_statuses[c.index()]) {
      case PairStatus::Identical: ++sum.identical; break;
      case PairStatus::Different: ++sum.different; break;
      case PairStatus::LeftOnly: ++sum.left_only; break;
      case PairStatus::RightOnly: ++sum.right_only; break;
      case PairStatus::Moved: ++sum.moved; break;
    }
  }
  for (FolderAlignId c : p.folders) {
    const FolderAlign& ca = s.folder_align(c);
    const FolderSummary& cs = summaries[c.index()];
    bool moved = ca.sides[0] && ca.sides[1] && folder_pair_moved(s, *ca.sides[0], *ca.sides[1]);
    if (ca.ghost) {
      sum.add(cs);
      if (ca.sides[0])
        ++sum.folders[0];
      else if (ca.sides[1])
        ++sum.folders[1];
    } else if (!s.ghost_counterpart(model::AlignId::folder(c))) {
      sum.add(cs);
      // One-sided folders have counters of their own, so an empty folder on one side still makes
      // its parent Different.
      if (!ca.sides[0]) {
        ++sum.folders[1];
        ++sum.right_only_folders;
      } else if (!ca.sides[1]) {
        ++sum.folders[0];
        ++sum.left_only_folders;
      } else {
        ++sum.folders[0];
        ++sum.folders[1];
        if (moved) ++sum.moved_folders;
      }
    } else {
      // The ghost carries the left side's bytes, folders and files to the old place, so they are
      // cleared here. The status counters stay, as the ghost has none of them.
      FolderSummary part = cs;
      part.bytes[0] = 0;
      part.folders[0] = 0;
      part.files[0] = 0;
      sum.add(part);
      ++sum.folders[1];
      if (moved) ++sum.moved_folders;
    }
  }
  return sum;
}

// Being a ghost, one-sided or moved is decided before the contents count. Otherwise any difference
// in the summary gives Different, while two complete, empty folders are Identical.
PairStatus folder_pair_status(const Session& s, FolderAlignId pairing, const FolderSummary& sum) {
  const FolderAlign& p = s.folder_align(pairing);
  if (p.ghost) return PairStatus::Moved;
  if (!p.sides[0]) return PairStatus::RightOnly;
  if (!p.sides[1]) return PairStatus::LeftOnly;
  if (folder_pair_moved(s, *p.sides[0], *p.sides[1])) return PairStatus::Moved;
  bool differs = sum.different || sum.left_only || sum.right_only || sum.left_only_folders ||
                 sum.right_only_folders || sum.moved || sum.moved_folders || sum.incomplete;
  return differs ? PairStatus::Different : PairStatus::Identical;
}

SessionStatuses compute_statuses_with_overrides(const Session& s, const Settled& settled) {
  QUIBRA_INVARIANT(!s.folder_aligns.empty(), "the root FolderAlign is created before scanning");
  SessionStatuses out;
  const size_t files = s.file_aligns.size();
  // Each side's record is looked up once for the move and the contents.
  auto status_of = [&](const FileAlign& fa) {
    if (fa.ghost) return PairStatus::Moved;
    const bool both = fa.sides[0] && fa.sides[1];
    const model::FileStat* l = both ? &s.sides[0].file(*fa.sides[0]) : nullptr;
    const model::FileStat* r = both ? &s.sides[1].file(*fa.sides[1]) : nullptr;
    if (both && records_moved(s, *l, *r)) return PairStatus::Moved;
    // A settled verdict replaces the judgement by digest and size but not a ghost or a move, which
    // were answered above.
    if (!settled.empty())
      if (auto it = settled.find(fa.id); it != settled.end()) return it->second;
    return both ? content_status(s, *l, *r) : file_pair_content_status(s, fa.sides);
  };
  // Each pair's status stands alone, so a large session's are found on the
  // pool (a pass over scattered records, tens of milliseconds on one thread),
  // then written a chunk at a time. Each goes where its pairing's id says;
  // ids are unique, so no two blocks write the same place.
  constexpr size_t kBlock = 4096;
  // A plain vector, filled by position from several threads and turned into the chunked table only
  // when all blocks are done.
  std::vector<PairStatus> found(files);
  auto block = [&](size_t b) {
    for (size_t i = b * kBlock, end = std::min(files, i + kBlock); i < end; ++i) {
      const FileAlign& fa = s.file_aligns[i];
      QUIBRA_INVARIANT(fa.id.index() < files, "file align id in range");
      found[fa.id.index()] = status_of(fa);
    }
  };
  // Rounds up: 4,096 pairs make one block, 4,097 make two, and none make zero, in which case
  // neither branch runs.
  const size_t blocks = (files + kBlock - 1) / kBlock;
  if (blocks > 1)
    base::Pool::shared().for_each(blocks, block);
  else if (blocks == 1)
    block(0);
  out.files = base::ChunkedTable<PairStatus>(std::move(found));
  size_t n = s.folder_aligns.size();
  out.summaries.resize(n);
  out.folders.resize(n);
  // Goes from the highest id down, so the summaries of all child folders are ready before their
  // parent reads them. Going upwards would add empty ones.
  for (size_t i = n; i-- > 0;) {
    FolderAlignId id{static_cast<uint32_t>(i)};
    out.summaries.mut(i) = summarize_folder(s, out.files, out.summaries, id);
    out.folders.mut(i) = folder_pair_status(s, id, out.summaries[i]);
  }
  out.pending.assign(n, 0);
  return out;
}

Settled compared_settled(const Session& s, const std::vector<ComparedPair>& compared) {
  Settled out;
  for (const ComparedPair& c : compared) {
    if (c.left.index() >= s.file_align_of[0].size()) continue;
    const auto a = s.file_align_of[0][c.left.index()];
    // The verdict holds for these two files together, so it is dropped unless the left file's
    // pairing still has the same right file.
    if (!a || s.file_align(*a).sides[1] != std::optional<FileId>(c.right)) continue;
    out[*a] = c.same ? PairStatus::Identical : PairStatus::Different;
  }
  return out;
}

Settled unreadable_settled(const Session& s, const std::array<std::vector<FileId>, 2>& unreadable) {
  Settled out;
  for (size_t side = 0; side < 2; ++side) {
    for (FileId f : unreadable[side]) {
      if (f.index() >= s.file_align_of[side].size()) continue;
      auto a = s.file_align_of[side][f.index()];
      if (!a) continue;
      const FileAlign& fa = s.file_align(*a);
      // Contents that could not be read cannot be called the same, so the pair is Different. A
      // one-sided pair keeps its status, which does not depend on contents.
      if (fa.sides[0] && fa.sides[1]) out[*a] = PairStatus::Different;
    }
  }
  return out;
}

// ---- Swapping sides

namespace {

template <class Align, class Id>
const std::string& align_display_name(const Session& s, const Align& a) {
  auto name = [&](size_t side) -> const std::string& {
    if constexpr (std::is_same_v<Id, FileId>)
      return s.sides[side].file(*a.sides[side]).name;
    else
      return s.sides[side].folder(*a.sides[side]).name;
  };
  return a.sides[1] ? name(1) : name(0);
}

// Moves ghost `g` and its real pairing to each other's parent.
template <class Align, class AlignIdT, class Id>
void rehome(Session& s, base::ChunkedTable<Align>& aligns, const base::ChunkedTable<std::optional<AlignIdT>>& right_index,
            std::vector<AlignIdT> FolderAlign::*children, AlignIdT gid) {
  Align& g = aligns.mut(gid.index());
  // After a swap a ghost has only a right side, since it had only a left one before. Other shapes
  // need no change.
  if (!g.sides[1] || !g.parent || g.sides[0]) return;
  Id right_item = *g.sides[1];
  if (right_item.index() >= right_index.size()) return;
  // The index leads from the ghost's item to its real pairing, as ghosts are not entered in it. A
  // missing entry, or one pointing back at the ghost, leaves everything as it is.
  auto rid = right_index[right_item.index()];
  if (!rid || *rid == gid) return;
  Align& r = aligns.mut(rid->index());
  if (!r.sides[0] || !r.sides[1] || !r.parent) return;
  // Rows already under one parent have nothing to exchange.
  if (*r.parent == *g.parent || *r.sides[1] != right_item) return;

  auto remove_from = [&](FolderAlignId folder, AlignIdT id) {
    auto& list = s.folder_align(folder).*children;
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end()) list.erase(it);
  };
  // Copied first, because both parent fields are overwritten below.
  FolderAlignId r_parent = *r.parent, g_parent = *g.parent;
  remove_from(r_parent, *rid);
  remove_from(g_parent, gid);
  r.parent = g_parent;
  g.parent = r_parent;
  // Makes the ghost left-only again, now standing for the item that has become the left one.
  g.sides[0] = r.sides[0];
  g.sides[1].reset();
  auto insert_by = [&](FolderAlignId folder, AlignIdT id, const std::string& name) {
    auto& list = s.folder_align(folder).*children;
    auto at = std::partition_point(list.begin(), list.end(), [&](AlignIdT c) {
      return align_display_name<Align, Id>(s, aligns[c.index()]) < name;
    });
    list.insert(at, id);
  };
  auto item_name = [&](size_t side, Id id) -> std::string {
    if constexpr (std::is_same_v<Id, FileId>)
      return s.sides[side].file(id).name;
    else
      return s.sides[side].folder(id).name;
  };
  // The real pairing goes in by its right name and the ghost by its left, the same display names
  // child_rows sorts by.
  insert_by(g_parent, *rid, item_name(1, *r.sides[1]));
  insert_by(r_parent, gid, item_name(0, *g.sides[0]));
}

}  // namespace

// Swapping the two sides everywhere is not enough, because real pairings belong under the right
// side's folder. Suppose x/a moved to y/a: after the swap x is the right folder, so the real
// pairing has to go from y to x and its ghost from x to y.
void swap_session_sides(Session& s) {
  s.swapped = !s.swapped;
  std::swap(s.sides[0], s.sides[1]);
  auto swap_two = [](auto& a) { std::swap(a.sides[0], a.sides[1]); };
  s.folder_aligns.mut_each(swap_two);
  s.file_aligns.mut_each(swap_two);
  s.region_aligns.mut_each(swap_two);
  std::swap(s.folder_align_of[0], s.folder_align_of[1]);
  std::swap(s.file_align_of[0], s.file_align_of[1]);
  s.overrides.swap_sides();

  QUIBRA_INVARIANT(!s.folder_aligns.empty(), "the root FolderAlign is created before scanning");
  // Ghosts are gathered before any is handled, because rehome edits the child lists this loop
  // walks.
  std::vector<FileAlignId> file_ghosts;
  std::vector<FolderAlignId> folder_ghosts;
  std::vector<FolderAlignId> stack{FolderAlignId{0}};
  while (!stack.empty()) {
    const FolderAlign& f = s.folder_align(stack.back());
    stack.pop_back();
    for (FileAlignId c : f.files)
      if (s.file_align(c).ghost) file_ghosts.push_back(c);
    // A ghost folder is noted but not walked, as no pairings hang below it.
    for (FolderAlignId c : f.folders) (s.folder_align(c).ghost ? folder_ghosts : stack).push_back(c);
  }
  // Index 1 is already the new right side here, the one the ghosts' items are on after the swap.
  for (FileAlignId g : file_ghosts)
    rehome<FileAlign, FileAlignId, FileId>(s, s.file_aligns, s.file_align_of[1], &FolderAlign::files, g);
  for (FolderAlignId g : folder_ghosts)
    rehome<FolderAlign, FolderAlignId, FolderId>(s, s.folder_aligns, s.folder_align_of[1], &FolderAlign::folders, g);
}

}  // namespace quibra::core::align
