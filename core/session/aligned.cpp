/*
 * Builds and edits the roll of rows for a two-sided folder comparison: a row for each folder or
 * file pairing, with content rows below an expanded file. build_aligned_roll flattens the
 * session's pairings and indexes them; the editing functions splice a given roll and return a new
 * one. An optional result without a value means that nothing was changed. Content rows are found
 * by position, so they must stay directly below their file row.
 */
#include "core/session/aligned.h"

#include <cmath>

#include "base/invariant.h"

namespace quibra::core::coordinator::aligned {

// All but Identical count their full height as changed, and LeftOnly and RightOnly also count it
// on their side: 3 rows give {3, 3, 3, 0, 1} for LeftOnly and {3, 3, 0, 0, 1} for Moved.
RollHeights class_heights(PairStatus status, double rows) {
  switch (status) {
    case PairStatus::Identical:
      return {rows, 0, 0, 0, 1};
    case PairStatus::LeftOnly:
      return {rows, rows, rows, 0, 1};
    case PairStatus::RightOnly:
      return {rows, rows, 0, rows, 1};
    case PairStatus::Different:
    case PairStatus::Moved:
      break;
  }
  return {rows, rows, 0, 0, 1};
}

Align folder_row_of(FolderAlignId pair, PairStatus status) {
  return Align::of(model::AlignId::folder(pair), class_heights(status, 1.0));
}

Align file_row_of(FileAlignId pair, PairStatus status) {
  return Align::of(model::AlignId::file(pair), class_heights(status, 1.0));
}

// Walks depth first with its own stack, so deep trees do not use up the call stack. Subfolders and
// all below them come before a folder's files: folder A holding x, next to file y, gives A, x, y.
// The starting pairing gets no row.
void push_folder_children(const model::Session& session, const align::SessionStatuses& statuses,
                          FolderAlignId pairing, std::vector<Align>& rows) {
  // Each frame is a folder pairing and how many of its child folders are done.
  struct Frame {
    FolderAlignId pairing;
    size_t next = 0;
  };
  std::vector<Frame> stack{{pairing}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const model::FolderAlign& f = session.folder_align(top.pairing);
    if (top.next < f.folders.size()) {
      // `next` is advanced before the push below, which may move the frames and leave `top`
      // dangling.
      FolderAlignId child = f.folders[top.next++];
      rows.push_back(folder_row_of(child, statuses.folders[child.index()]));
      stack.push_back({child});
      continue;
    }
    for (FileAlignId file : f.files) rows.push_back(file_row_of(file, statuses.files[file.index()]));
    stack.pop_back();
  }
}

BuiltRoll build_aligned_roll(const model::Session& session, const align::SessionStatuses& statuses) {
  QUIBRA_INVARIANT(!session.folder_aligns.empty(), "the root FolderAlign is created before scanning");
  QUIBRA_INVARIANT(statuses.folders.size() >= session.folder_aligns.size() &&
                       statuses.files.size() >= session.file_aligns.size(),
                   "statuses cover every pairing");
  std::vector<Align> rows;
  rows.reserve(session.folder_aligns.size() + session.file_aligns.size());
  push_folder_children(session, statuses, FolderAlignId(0), rows);
  BuiltRoll out;
  // The index is built first, because the rows are moved into the roll next.
  out.index = AlignedRowIndex::from_rows(rows);
  out.roll = AlignedRoll::from_items(std::move(rows));
  return out;
}

std::vector<Align> rows_in(const AlignedRoll& roll, uint64_t start, uint64_t end) {
  std::vector<Align> out;
  if (start >= end) return out;
  auto c = roll.cursor();
  c.seek_index(start);
  for (uint64_t i = start; i < end && c.item(); ++i, c.next()) out.push_back(*c.item());
  return out;
}

AlignedRoll insert_row(const AlignedRoll& roll, uint64_t at, Align row) {
  return insert_rows(roll, at, {std::move(row)});
}

AlignedRoll insert_rows(const AlignedRoll& roll, uint64_t at, std::vector<Align> rows) {
  QUIBRA_INVARIANT(at <= roll.size(), "rows are inserted within the roll or at its end");
  return roll.splice(at, at, AlignedRoll::from_items(std::move(rows)));
}

std::optional<AlignedRoll> remove_row(const AlignedRoll& roll, uint64_t at) { return remove_rows(roll, at, at + 1); }

std::optional<AlignedRoll> remove_rows(const AlignedRoll& roll, uint64_t start, uint64_t end) {
  // An empty range inside the roll gives an equal roll, but a start at the size gives none even
  // for an empty range.
  if (start >= roll.size() || end > roll.size() || start > end) return std::nullopt;
  return roll.splice(start, end, {});
}

std::optional<AlignedRoll> replace_row(const AlignedRoll& roll, uint64_t at, Align row) {
  if (at >= roll.size()) return std::nullopt;
  return roll.splice(at, at + 1, AlignedRoll::from_items({std::move(row)}));
}

std::optional<AlignedRoll> retint_row(const AlignedRoll& roll, uint64_t at, PairStatus status) {
  const Align* old = roll.at(at);
  if (!old) return std::nullopt;
  RollHeights h = class_heights(status, old->rows);
  bool same = h.changed == old->changed && h.left_only == old->left_only && h.right_only == old->right_only;
  // A row with a NaN height is replaced even for Identical, whose other values are zeros and would
  // compare equal.
  if (same && old->entries == 1 && !std::isnan(old->rows)) return std::nullopt;
  Align row = *old;
  row.changed = h.changed;
  row.left_only = h.left_only;
  row.right_only = h.right_only;
  row.entries = 1;
  return replace_row(roll, at, row);
}

std::pair<AlignedRoll, uint32_t> expand_pair(const AlignedRoll& roll, const model::Session& session,
                                             FileAlignId pair, std::span<const RegionRows> region_rows,
                                             uint64_t at) {
  QUIBRA_INVARIANT(at < roll.size(), "an expanded pair's row is in the roll");
  const auto& regions = session.file_align(pair).regions;
  // The shorter list decides, so a region without row counts gets no row. With none at all, the
  // old content rows are just removed.
  size_t n = std::min(regions.size(), region_rows.size());
  std::vector<Align> content;
  content.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const RegionRows& r = region_rows[i];
    content.push_back(Align{AlignKind::Content, regions[i].value, static_cast<double>(r.rows),
                            static_cast<double>(r.changed), static_cast<double>(r.deleted),
                            static_cast<double>(r.inserted), 1});
  }
  // The content rows already below the pair are replaced.
  auto c = roll.cursor();
  // With the pair at 4 and content at 5, 6 and 7, `end` becomes 8 and those three rows are
  // replaced, so expanding twice does not double them.
  c.seek_index(at + 1);
  uint64_t end = at + 1;
  for (; c.item() && c.item()->kind == AlignKind::Content; c.next()) ++end;
  return {roll.splice(at + 1, end, AlignedRoll::from_items(std::move(content))), static_cast<uint32_t>(n)};
}

std::optional<AlignedRoll> collapse_pair(const AlignedRoll& roll, uint64_t at) {
  if (at >= roll.size()) return std::nullopt;
  auto c = roll.cursor();
  c.seek_index(at + 1);
  uint64_t end = at + 1;
  for (; c.item() && c.item()->kind == AlignKind::Content; c.next()) ++end;
  // No content row below means the pair is not expanded, so there is nothing to collapse.
  if (end == at + 1) return std::nullopt;
  return roll.splice(at + 1, end, {});
}

}  // namespace quibra::core::coordinator::aligned
