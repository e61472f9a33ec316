#pragma once
// Builds the coordinator-shaped aligned roll of a session for tests: depth
// first below the root pairing (each folder pair's child folder pairs, each
// followed by its subtree, then its child file pairs), one header row per
// pair of height 1 with its difference parts by status, and the content rows
// of the open file pairs right after their header. The root pairing itself
// has no row. Also finds pairs by their path and makes detected moves.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "core/compare/rich.h"
#include "view/sort.h"

namespace quibra::view::testing {

using core::model::Align;
using core::model::AlignedRoll;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FolderAlignId;
using core::model::PairStatus;
using core::model::RegionAlignId;
using core::model::RollHeights;
using core::model::Session;

// Identical 0, 0, 0; different 1, 0, 0; left only 1, 1, 0; right only 1, 0,
// 1; moved and anything else 1, 0, 0.
template <class Table>
RollHeights header_heights(const Table& statuses, size_t index) {
  RollHeights h{1.0, 1.0, 0, 0, 1};
  if (index >= statuses.size()) return h;
  switch (statuses[index]) {
    case PairStatus::Identical:
      h.changed = 0;
      break;
    case PairStatus::LeftOnly:
      h.left_only = 1;
      break;
    case PairStatus::RightOnly:
      h.right_only = 1;
      break;
    default:
      break;
  }
  return h;
}

// `open` gives the region rows of each open file pair, one per region
// pairing of the pair in order; a region's rows are its row count, and
// every row of a changed region is changed.
inline AlignedRoll build_roll(const core::model::Session& s, const core::align::SessionStatuses& st,
                              const std::unordered_map<FileAlignId, std::vector<core::rich::RegionRows>>& open = {}) {
  std::vector<Align> rows;
  struct Frame {
    FolderAlignId folder;
    size_t next = 0;
  };
  std::vector<Frame> stack{{s.root_align().id}};
  auto files_of = [&](FolderAlignId folder) {
    for (FileAlignId f : s.folder_align(folder).files) {
      rows.push_back(Align::of(AlignId::file(f), header_heights(st.files, f.index())));
      auto it = open.find(f);
      if (it == open.end()) continue;
      const auto& regions = s.file_align(f).regions;
      for (size_t k = 0; k < regions.size() && k < it->second.size(); ++k) {
        const auto& r = it->second[k];
        const double changed = s.region_aligns[regions[k].index()].kind != core::model::RegionAlignKind::Same
                                   ? double(r.rows)
                                   : 0.0;
        rows.push_back(Align::of(AlignId::region(regions[k]), RollHeights{double(r.rows), changed, 0, 0, 1}));
      }
    }
  };
  while (!stack.empty()) {
    Frame& f = stack.back();
    const auto& folders = s.folder_align(f.folder).folders;
    if (f.next < folders.size()) {
      const FolderAlignId child = folders[f.next++];
      rows.push_back(Align::of(AlignId::folder(child), header_heights(st.folders, child.index())));
      stack.push_back({child});
      continue;
    }
    files_of(f.folder);
    stack.pop_back();
  }
  return AlignedRoll::from_items(std::move(rows));
}

// The pair at a path of names below the root ("a/x", "a/"), by left name,
// else right; a file id past every table when there is none.
inline AlignId pair_at(const Session& s, std::string_view path) {
  FolderAlignId at = s.root_align().id;
  while (true) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const bool last = slash == std::string_view::npos || slash + 1 == path.size();
    const auto& fa = s.folder_align(at);
    if (last && slash == std::string_view::npos) {
      for (FileAlignId f : fa.files)
        if (sort::align_name(s, AlignId::file(f)) == name && !s.file_align(f).ghost) return AlignId::file(f);
    }
    std::optional<FolderAlignId> next;
    for (FolderAlignId f : fa.folders)
      if (sort::align_name(s, AlignId::folder(f)) == name) next = f;
    if (!next) return AlignId::file(FileAlignId(UINT32_MAX));  // no such pair
    if (last) return AlignId::folder(*next);
    at = *next;
    path = path.substr(slash + 1);
  }
}
inline FileAlignId file_at(const Session& s, std::string_view path) {
  return std::get<FileAlignId>(pair_at(s, path).value);
}
inline FolderAlignId folder_at(const Session& s, std::string_view path) {
  return std::get<FolderAlignId>(pair_at(s, path).value);
}

// The left-only file at `from` becomes the ghost of the right-only file at
// `to`, which takes its left item: a detected move.
inline void make_move(Session& s, std::string_view from, std::string_view to) {
  const FileAlignId ghost = file_at(s, from), real = file_at(s, to);
  const FileId left = *s.file_align(ghost).sides[0];
  s.file_align(real).sides[0] = left;
  s.file_align(ghost).ghost = true;
  s.file_align_of[0].mut(left.index()) = real;
}

}  // namespace quibra::view::testing
