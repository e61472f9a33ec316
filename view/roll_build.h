#pragma once
// Building and splicing the explorer's rows: the whole flattening, the
// splice of one folder's child range, and laying rows out again. Included
// where the rows are built, so the panel header stays light.
#include <algorithm>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "view/roll.h"

namespace quibra::view::roll {

template <RollTree S, class Collapsed>
NaturalRoll NaturalRoll::flatten(const S& source, FolderId top, const Collapsed& collapsed,
                                 const sort::SortConfig& sort, const NaturalRowMetrics& metrics,
                                 LayoutBudget& budget) {
  NaturalRoll out;
  out.top = top;
  std::vector<NaturalRollEntry> entries;
  flatten_children(source, top, 0, collapsed, sort, metrics, budget, entries, out.comparisons,
                   [&](FolderId f, std::vector<FileOrFolderId>&& kids) { out.child_rows[f] = std::move(kids); });
  out.grow_tables(source.side().files.size(), source.side().folders.size());
  out.adopt(std::move(entries));
  out.flattens = 1;
  return out;
}

template <RollTree S, class Collapsed>
bool NaturalRoll::splice_children(const S& source, FolderId folder, const Collapsed& collapsed,
                                  const sort::SortConfig& sort, const NaturalRowMetrics& metrics,
                                  LayoutBudget& budget, std::vector<NaturalRollEntry>& added) {
  using Tree = base::SumTree<NaturalRollEntry>;
  constexpr uint64_t kMark = kOrderEnd << 1;
  const SessionSide& side = source.side();
  grow_tables(side.files.size(), side.folders.size());

  uint64_t first = 0;
  uint16_t depth = 0;
  bool shows_children = true;
  if (folder != top) {
    const std::optional<uint32_t> row = row_of(FileOrFolderId{folder});
    if (!row) return false;
    first = uint64_t(*row) + 1;
    depth = uint16_t(tree.at(*row)->depth + 1);
    shows_children = source.expandable(folder) && !collapsed.contains(folder);
  }
  static const std::vector<FileOrFolderId> kNone;
  const auto found = child_rows.find(folder);
  // Stays valid: splices erase and add other folders' lists only.
  const std::vector<FileOrFolderId>& old = found == child_rows.end() ? kNone : found->second;
  const uint64_t end = subtree_end(folder, first);

  if (!shows_children) {
    children_seen.erase(folder);
    if (old.empty()) return false;
    forget_rows(first, end);
    tree = tree.splice(first, end, {});
    child_rows.erase(folder);
    ++splices;
    return true;
  }

  // The children shown now: those with rows stay, the others are new.
  const core::model::FolderStat& s = side.folder(folder);
  bool shows_all = false;
  if constexpr (requires { source.shows_all(); }) shows_all = source.shows_all();
  // Only appended to since the last splice: the children before stay, with
  // their rows, and only those after need looking at.
  size_t folders_from = 0, files_from = 0;
  if (const auto seen = children_seen.find(folder); shows_all && seen != children_seen.end()) {
    const ChildrenSeen& c = seen->second;
    const bool folders_kept =
        s.folders.size() >= c.folders && (c.folders == 0 || s.folders[c.folders - 1] == c.last_folder);
    const bool files_kept = s.files.size() >= c.files && (c.files == 0 || s.files[c.files - 1] == c.last_file);
    if (folders_kept && files_kept && c.folders + c.files == old.size()) {
      folders_from = c.folders;
      files_from = c.files;
    }
  }
  std::vector<FolderId> new_folders;
  std::vector<FileId> new_files;
  size_t kept = folders_from + files_from;
  for (size_t i = folders_from; i < s.folders.size(); ++i) {
    const FolderId c = s.folders[i];
    if (!source.shown(FileOrFolderId{c})) continue;
    if (folder_rows[c.index()] != 0)
      ++kept;
    else
      new_folders.push_back(c);
  }
  for (size_t i = files_from; i < s.files.size(); ++i) {
    const FileId c = s.files[i];
    if (!source.shown(FileOrFolderId{c})) continue;
    if (file_rows[c.index()] != 0)
      ++kept;
    else
      new_files.push_back(c);
  }
  if (shows_all)
    children_seen[folder] = {s.folders.size(), s.files.size(), s.folders.empty() ? FolderId{0} : s.folders.back(),
                             s.files.empty() ? FileId{0} : s.files.back()};
  else
    children_seen.erase(folder);
  QUIBRA_INVARIANT(kept <= old.size(), "a shown child with a row is among its folder's child rows");
  // Fewer stay than had rows: find which left, marking those that stay in
  // the tables for a moment.
  const bool removed = kept < old.size();
  std::vector<uint32_t> kept_at;  // indexes into `old`, when some left
  if (removed) {
    const auto mark = [&](bool on) {
      for (const FolderId c : s.folders)
        if (uint64_t& at = folder_rows[c.index()]; at != 0) at = on ? at | kMark : at & ~kMark;
      for (const FileId c : s.files)
        if (uint64_t& at = file_rows[c.index()]; at != 0) at = on ? at | kMark : at & ~kMark;
    };
    mark(true);
    kept_at.reserve(kept);
    for (uint32_t i = 0; i < old.size(); ++i)
      if (slot(old[i]) & kMark) kept_at.push_back(i);
    mark(false);
    QUIBRA_INVARIANT(kept_at.size() == kept, "a shown child with a row is among its folder's child rows");
  }
  if (new_folders.empty() && new_files.empty() && !removed) return false;
  // The place in `old` of the j-th child that stays.
  const auto kept_index = [&](uint32_t j) { return removed ? kept_at[j] : j; };

  // Where each new child goes among those that stay.
  const std::vector<FileOrFolderId> fresh = sort.sort_children(side, new_folders, new_files, comparisons);
  // Equal sort keys keep the listing's order: folders before files, then by
  // id, as a listing hands out ids.
  const auto before = [&](FileOrFolderId a, FileOrFolderId b) {
    ++comparisons;
    const auto c = sort.compare(side, a, b);
    if (c != 0) return c < 0;
    return std::pair{std::holds_alternative<FileId>(a.value), std::visit([](auto i) { return i.value; }, a.value)} <
           std::pair{std::holds_alternative<FileId>(b.value), std::visit([](auto i) { return i.value; }, b.value)};
  };
  std::vector<uint32_t> goes_at(fresh.size());  // how many that stay come before it
  {
    uint32_t lo = 0;
    for (size_t k = 0; k < fresh.size(); ++k) {
      uint32_t n = uint32_t(kept) - lo;
      while (n > 0) {
        const uint32_t half = n / 2;
        if (before(old[kept_index(lo + half)], fresh[k])) {
          lo += half + 1;
          n -= half + 1;
        } else {
          n = half;
        }
      }
      goes_at[k] = lo;
    }
  }

  // The new range as pieces: runs of rows that stay, copied from the tree,
  // and runs of new rows.
  struct Piece {
    bool copy = false;
    uint64_t from = 0, to = 0;  // rows of the tree, for a copy
    std::vector<NaturalRollEntry> rows;
  };
  const auto start_of = [&](uint32_t i) -> uint64_t {
    if (i == old.size()) return end;
    return *row_of(old[i]);
  };
  std::vector<Piece> pieces;
  std::vector<std::pair<FolderId, std::vector<FileOrFolderId>>> new_child_rows;
  // With none gone the child list takes the new children in place below;
  // copying it whole would cost the folder's size on every slice.
  std::vector<FileOrFolderId> merged;
  if (removed) merged.reserve(kept + fresh.size());
  size_t k = 0;
  for (uint32_t j = 0;;) {
    size_t k2 = k;
    while (k2 < fresh.size() && goes_at[k2] == j) ++k2;
    if (k2 > k) {
      Piece p;
      flatten_list(source, std::vector<FileOrFolderId>(fresh.begin() + long(k), fresh.begin() + long(k2)),
                   std::nullopt, depth, collapsed, sort, metrics, budget, p.rows, comparisons,
                   [&](FolderId f, std::vector<FileOrFolderId>&& kids) { new_child_rows.emplace_back(f, std::move(kids)); });
      if (removed) merged.insert(merged.end(), fresh.begin() + long(k), fresh.begin() + long(k2));
      pieces.push_back(std::move(p));
      k = k2;
    }
    if (j == kept) break;
    uint32_t j2 = j + 1;
    if (!removed) {
      // The children that stay sit side by side in `old`: the run ends
      // where the next new child goes, found without a walk.
      j2 = k < fresh.size() ? std::min(goes_at[k], uint32_t(kept)) : uint32_t(kept);
    } else {
      while (j2 < kept && kept_index(j2) == kept_index(j2 - 1) + 1 && !(k < fresh.size() && goes_at[k] == j2)) ++j2;
    }
    Piece p;
    p.copy = true;
    p.from = start_of(kept_index(j));
    p.to = start_of(kept_index(j2 - 1) + 1);
    if (removed)
      for (uint32_t x = j; x < j2; ++x) merged.push_back(old[kept_index(x)]);
    pieces.push_back(std::move(p));
    j = j2;
  }

  // Orders for the new runs, between their neighbours in the new range.
  // Runs that find no room are spread again below, with rows around them.
  std::vector<std::pair<uint64_t, uint64_t>> unfit;  // rows of the new tree
  {
    uint64_t at = first;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].copy) {
        at += pieces[i].to - pieces[i].from;
        continue;
      }
      const uint64_t lo = i > 0 ? tree.at(pieces[i - 1].to - 1)->order : order_before(first);
      const uint64_t hi = i + 1 < pieces.size() ? tree.at(pieces[i + 1].from)->order : order_from(end);
      if (!place_orders(pieces[i].rows, lo, hi)) unfit.emplace_back(at, at + pieces[i].rows.size());
      at += pieces[i].rows.size();
    }
  }

  // The rows between the copies leave the tables.
  {
    uint64_t at = first;
    for (const Piece& p : pieces) {
      if (!p.copy) continue;
      forget_rows(at, p.from);
      at = p.to;
    }
    forget_rows(at, end);
  }
  Tree out;
  {
    auto c = tree.cursor();
    out = c.slice_index(first);
    for (Piece& p : pieces) {
      if (p.copy) {
        c.seek_index(p.from);
        out.append(c.slice_index(p.to));
      } else {
        added.insert(added.end(), p.rows.begin(), p.rows.end());
        write_rows(p.rows);
        out.append(Tree::from_items(std::move(p.rows)));
      }
    }
    c.seek_index(end);
    out.append(c.suffix());
  }
  tree = std::move(out);
  for (auto& [f, kids] : new_child_rows) child_rows[f] = std::move(kids);
  if (!removed && !fresh.empty()) {
    // From the back, so that only the children after the first new one
    // move; `goes_at` does not fall as `k` grows.
    std::vector<FileOrFolderId>& list = child_rows[folder];
    size_t read = list.size(), write = list.size() + fresh.size();
    list.resize(write);
    for (size_t f = fresh.size(); f-- > 0;) {
      const size_t at = goes_at[f];
      std::move_backward(list.begin() + long(at), list.begin() + long(read), list.begin() + long(write));
      write -= read - at;
      read = at;
      list[--write] = fresh[f];
    }
  } else if (merged.empty()) {
    child_rows.erase(folder);
  } else {
    child_rows[folder] = std::move(merged);
  }
  ++splices;
  while (!unfit.empty()) {
    const auto [from, to] = unfit.front();
    unfit.erase(unfit.begin());
    respread(from, to, unfit);
  }
  return true;
}

template <RollTree S>
bool NaturalRoll::refresh_row(const S& source, FileOrFolderId entry, const NaturalRowMetrics& metrics,
                              LayoutBudget& budget) {
  const std::optional<uint32_t> row = row_of(entry);
  if (!row) return false;
  NaturalRollEntry e = *tree.at(*row);
  const EntryLayout l = entry_layout(source, entry, e.depth, metrics, budget);
  const FolderId* folder = std::get_if<FolderId>(&entry.value);
  const bool expandable = folder && source.expandable(*folder);
  if (l.height == e.height && l.width == e.width && expandable == e.expandable) return false;
  e.height = l.height;
  e.width = l.width;
  e.expandable = expandable;
  tree = tree.splice(*row, uint64_t(*row) + 1, base::SumTree<NaturalRollEntry>::from_items({e}));
  return true;
}

template <RollTree S>
void NaturalRoll::relayout(const S& source, const NaturalRowMetrics& metrics, LayoutBudget& budget) {
  std::vector<NaturalRollEntry> entries;
  entries.reserve(size());
  for (NaturalRollEntry e : tree) {
    const EntryLayout l = entry_layout(source, e.entry, e.depth, metrics, budget);
    e.height = l.height;
    e.width = l.width;
    entries.push_back(e);
  }
  tree = base::SumTree<NaturalRollEntry>::from_items(std::move(entries));
}

}  // namespace quibra::view::roll
