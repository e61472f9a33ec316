/*
 * Derives answers about folder and file pairs from a session: how many pairs still wait for a
 * listing, which rows a subtree shows, whether a path is filtered and whether an item is unpaired.
 * The session is read and not changed; results go back to the caller or into the counts, rows or
 * index it passes in. push_subtree_rows makes only folder and file rows, which is what
 * assign_subtree_rows demands of a block. The filter queries end in SideIgnores, which keeps what
 * it built on the first question.
 */
#include "core/session/subtree.h"

#include <algorithm>

#include "base/invariant.h"
#include "core/compare/align.h"

namespace quibra::core::coordinator::subtree {

base::ChunkedTable<uint32_t> pending_counts(const model::Session& session, const ListingState& listing) {
  const size_t n = session.folder_aligns.size();
  base::ChunkedTable<uint32_t> counts(n, 0);
  if (listing.scan_done) return counts;
  // A child always has a higher id than its parent: one pass from the last.
  for (size_t i = n; i-- > 0;) {
    const model::FolderAlign& f = session.folder_aligns[i];
    // A pair counts once even when both of its sides are unlisted, and an absent side adds
    // nothing.
    uint32_t own = 0;
    for (size_t side = 0; side < 2; ++side)
      if (f.sides[side] && !listing.is_listed(side, *f.sides[side])) own = 1;
    uint32_t sum = own;
    // The children were visited earlier, so their totals are final. A listed folder over children
    // holding 1 and 2 gets 0 + 1 + 2 = 3.
    for (FolderAlignId c : f.folders) sum += counts[c.index()];
    if (sum != 0) counts.mut(i) = sum;
  }
  return counts;
}

bool rebuild_pending_counts(base::ChunkedTable<uint32_t>& counts, const model::Session& session,
                            const ListingState* listing) {
  if (listing && !listing->scan_done) {
    auto fresh = pending_counts(session, *listing);
    if (fresh == counts) return false;
    counts = std::move(fresh);
    return true;
  }
  // The length matters as well as the values: three zeros for a session of five folder pairs are
  // replaced by five and reported as a change.
  bool zero = counts.size() == session.folder_aligns.size() &&
              std::all_of(counts.begin(), counts.end(), [](uint32_t c) { return c == 0; });
  if (zero) return false;
  counts.assign(session.folder_aligns.size(), 0);
  return true;
}

namespace {

Align marked(model::AlignId id, bool changed, bool left_only, bool right_only) {
  return Align::of(id, {1.0, changed ? 1.0 : 0.0, left_only ? 1.0 : 0.0, right_only ? 1.0 : 0.0, 1});
}

// A folder without a parent has no place, so the caller must test the result before using it.
std::optional<model::OverridePlace> place_of(const model::Session& s, size_t side, FolderId folder) {
  const model::FolderStat& f = s.sides[side].folder(folder);
  if (!f.parent) return std::nullopt;
  return model::OverridePlace{*f.parent, f.name};
}

}  // namespace

// A folder's row comes before its subtree, but its mark depends on what lies below. So the row
// goes in unmarked and is overwritten when the folder's frame is finished.
bool push_subtree_rows(const model::Session& session, FolderAlignId pairing, std::vector<Align>& rows) {
  struct Frame {
    FolderAlignId pairing;
    size_t row;  // where the pair's own row is in `rows`
    size_t next = 0;
    bool differs = false;
  };
  rows.push_back(marked(model::AlignId::folder(pairing), false, false, false));
  std::vector<Frame> stack{{pairing, rows.size() - 1}};
  bool top_differs = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const model::FolderAlign& f = session.folder_align(top.pairing);
    if (top.next < f.folders.size()) {
      // next moves on before the push, because growing the stack can leave top dangling; the
      // continue then takes a new reference.
      FolderAlignId child = f.folders[top.next++];
      rows.push_back(marked(model::AlignId::folder(child), false, false, false));
      stack.push_back({child, rows.size() - 1});
      continue;
    }
    bool differs = top.differs;
    for (model::FileAlignId id : f.files) {
      const model::FileAlign& fa = session.file_align(id);
      // A ghost is marked changed without a look at its disk status, and carries neither side
      // mark.
      if (fa.ghost) {
        rows.push_back(marked(model::AlignId::file(id), true, false, false));
        differs = true;
        continue;
      }
      model::PairStatus st = align::file_pair_disk_status(session, fa.sides);
      bool left = st == model::PairStatus::LeftOnly, right = st == model::PairStatus::RightOnly;
      // A one-sided file is changed too: LeftOnly sets both changed and left_only.
      bool changed = st != model::PairStatus::Identical;
      rows.push_back(marked(model::AlignId::file(id), changed, left, right));
      differs |= changed;
    }
    const bool has_left = f.sides[0].has_value(), has_right = f.sides[1].has_value();
    bool changed, left_only = false, right_only = false;
    if (f.ghost) {
      changed = true;
    } else if (has_left != has_right) {
      changed = true;
      left_only = has_left;
      right_only = has_right;
    } else {
      changed = differs;
      // Both sides are present or both absent here, so has_left also covers the dereference of the
      // right one.
      if (!changed && has_left && top.pairing != FolderAlignId(0)) {
        auto l = place_of(session, 0, *f.sides[0]);
        auto r = place_of(session, 1, *f.sides[1]);
        changed = l && r && align::pair_moved(session, model::OverrideKind::Folder, *l, *r);
      }
    }
    // A one-sided folder without files has nothing below it to set differs, so the missing side
    // itself is passed up to the parent.
    differs |= has_left != has_right;
    rows[top.row] = marked(model::AlignId::folder(top.pairing), changed, left_only, right_only);
    stack.pop_back();
    if (stack.empty())
      top_differs = differs;
    else
      stack.back().differs |= differs;
  }
  return top_differs;
}

void assign_subtree_rows(AlignedRowIndex& index, uint64_t first, std::span<const Align> block) {
  for (const Align& row : block)
    QUIBRA_INVARIANT(row.kind != aligned::AlignKind::Content, "subtree blocks are region-free by construction");
  index.assign_rows(first, block);
}

bool SideIgnores::ignored(const vfs::Vfs& provider, const vfs::Path& root, const vfs::Path& full_path,
                          bool is_folder) {
  if (!built_) {
    // Set even when no stack results, so the question is settled once. The first provider and root
    // decide for the object's lifetime; another root needs its own SideIgnores.
    built_ = true;
    // A revision or an index is what the ignore files describe, not a work
    // tree they could leave anything out of.
    const vfs::VfsCaps caps = provider.caps();
    if (!root.empty() && !caps.read_only && !caps.content_edits_only)
      stack_ = filter::VcsIgnoreStack::for_root(provider, root);
  }
  return stack_ && stack_->ignored(full_path, is_folder);
}

bool path_filtered(const filter::FileFilter& filter, const FilterSide& side, std::string_view rel_path,
                   std::string_view name, const vfs::VfsMetadata& meta, bool is_folder) {
  if (is_folder) {
    // Empty parts are not counted, so "a/b" and "a/b/" both have depth 2.
    uint64_t depth = 0;
    for (const auto& part : vfs::Path(rel_path))
      if (!part.empty()) ++depth;
    if (filter.folder_pruned(rel_path, name, meta, depth)) return true;
  } else if (filter.file_filtered(rel_path, name, meta)) {
    return true;
  }
  // Comes last, so an entry the filter's own rules leave out never causes the ignore files to be
  // read.
  if (!filter.ignore_vcs() || !side.provider || !side.ignores) return false;
  return side.ignores->ignored(*side.provider, side.root, side.root / vfs::Path(rel_path), is_folder);
}

bool filtered_on_other_side(const filter::FileFilter& filter, const FilterSide& other, std::string_view rel_path,
                            std::string_view name, bool is_folder) {
  if (!other.provider) return false;
  auto meta = other.provider->metadata(other.root / vfs::Path(rel_path));
  if (!meta) return false;
  // Whatever is not a Folder passes as a file here.
  if ((meta->kind == vfs::EntryKind::Folder) != is_folder) return false;
  return path_filtered(filter, other, rel_path, name, *meta, is_folder);
}

bool file_unpaired(const model::Session& session, size_t side, FileId file) {
  const auto& table = session.file_align_of[side];
  // An id past the end of the table is unpaired, not an error.
  if (file.index() >= table.size() || !table[file.index()]) return true;
  return !session.file_align(*table[file.index()]).sides[1 - side];
}

bool folder_unpaired(const model::Session& session, size_t side, FolderId folder) {
  const auto& table = session.folder_align_of[side];
  if (folder.index() >= table.size() || !table[folder.index()]) return true;
  const model::FolderAlign& a = session.folder_align(*table[folder.index()]);
  return !a.ghost && !a.sides[1 - side];
}

}  // namespace quibra::core::coordinator::subtree
