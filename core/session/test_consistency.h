#pragma once
// What the splices must keep, checked against the model alone: the roll, the
// row index and the path tables rebuilt afresh and compared with the kept
// ones; and the tree as text, for comparing sessions whose ids differ.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/session/run.h"

namespace quibra::core::coordinator::run::fixture {

using aligned::Align;
using model::AlignKind;
using model::PairStatus;

// ---- The oracle: everything the splices keep, rebuilt from the model.

inline std::string pairing_text(const model::Session& s, const Align& row) {
  auto name = [&](size_t side, auto id) -> std::string {
    if constexpr (std::is_same_v<decltype(id), FileId>)
      return s.sides[side].file(id).name;
    else
      return s.sides[side].folder(id).name;
  };
  auto sides = [&](const auto& a) {
    return fmt::format("{}|{}", a.sides[0] ? name(0, *a.sides[0]) : "-", a.sides[1] ? name(1, *a.sides[1]) : "-");
  };
  if (row.kind == AlignKind::Folder) {
    const auto& a = s.folder_align(FolderAlignId(row.id));
    return (a.ghost ? "ghost folder " : "folder ") + sides(a);
  }
  if (row.kind == AlignKind::File) {
    const auto& a = s.file_align(FileAlignId(row.id));
    return (a.ghost ? "ghost file " : "file ") + sides(a);
  }
  return "content";
}

inline std::vector<Align> tree_rows(const model::AlignedRoll& roll) {
  std::vector<Align> out;
  for (const Align& a : aligned::rows_in(roll, 0, roll.size()))
    if (a.kind != AlignKind::Content) out.push_back(a);
  return out;
}

// The first disagreement between what the coordinator keeps and what the
// model alone gives; empty when there is none.
// Whether `name`, a file of `folder` on `side`, is left out of the rows
// because the filter left the same name out of the paired folder across.
inline bool hidden_by_other_side(const Coordinator& c, const model::Session& s, size_t side, model::FolderId folder,
                                 const std::string& name) {
  const auto& pairing = s.folder_align_of[side][folder.index()];
  if (!pairing) return false;
  const auto& across = s.folder_align(*pairing).sides[1 - side];
  if (!across) return false;
  const auto& lists = c.scan.filtered[1 - side];
  if (across->index() >= lists.size()) return false;
  return std::ranges::find(lists[across->index()].files, name) != lists[across->index()].files.end();
}

inline std::string consistency_fault(const Coordinator& c) {
  const auto* ready = c.load.ready();
  if (!ready) return "not ready";
  const model::Session& s = *ready->session;
  const aligned::BuiltRoll fresh = aligned::build_aligned_roll(s, *ready->statuses);

  // The roll: the same folder and file rows in the same order.
  const std::vector<Align> kept = tree_rows(s.roll), built = tree_rows(fresh.roll);
  for (size_t i = 0; i < std::max(kept.size(), built.size()); ++i) {
    if (i >= kept.size() || i >= built.size() || kept[i].kind != built[i].kind || kept[i].id != built[i].id)
      return fmt::format("roll row {}: kept {} built {}", i, i < kept.size() ? pairing_text(s, kept[i]) : "none",
                         i < built.size() ? pairing_text(s, built[i]) : "none");
  }
  // The index: the same pair at every tree position, each pair's roll
  // position where the roll has its row, content rows as the roll has them.
  if (!c.rows.well_formed()) return "index not well formed";
  if (c.rows.rows() != fresh.index.rows())
    return fmt::format("index rows {} built {}", c.rows.rows(), fresh.index.rows());
  for (uint64_t p = 0; p < c.rows.rows(); ++p)
    if (c.rows.pair_at(p) != fresh.index.pair_at(p)) return fmt::format("index position {}", p);
  uint64_t at = 0;
  for (const Align& a : aligned::rows_in(s.roll, 0, s.roll.size())) {
    if (a.kind == AlignKind::Folder && c.rows.folder_row(FolderAlignId(a.id)) != at)
      return fmt::format("folder row of {} at {}", pairing_text(s, a), at);
    if (a.kind == AlignKind::File && c.rows.file_row(FileAlignId(a.id)) != at)
      return fmt::format("file row of {} at {}", pairing_text(s, a), at);
    ++at;
  }
  for (const auto& [pair, n] : c.expanded) {
    const auto row = c.rows.file_row(pair);
    if (!row) return fmt::format("expanded pair {} without a row", pair.value);
    uint64_t below = 0;
    for (const Align& a : aligned::rows_in(s.roll, *row + 1, *row + 1 + n)) below += a.kind == AlignKind::Content;
    if (below != n) return fmt::format("expanded pair {}: {} content rows, {} kept", pair.value, below, n);
  }

  // Lists sorted by name; pairings' lists by pairing name.
  for (size_t side = 0; side < 2; ++side) {
    const model::SessionSide& sd = s.sides[side];
    for (size_t f = 0; f < sd.folders.size(); ++f) {
      const model::FolderStat& folder = sd.folders[f];
      for (size_t i = 1; i < folder.files.size(); ++i)
        if (!(sd.file(folder.files[i - 1]).name_bytes() < sd.file(folder.files[i]).name_bytes()))
          return fmt::format("side {} folder {} files out of order", side, folder.name);
      for (size_t i = 1; i < folder.folders.size(); ++i)
        if (!(sd.folder(folder.folders[i - 1]).name_bytes() < sd.folder(folder.folders[i]).name_bytes()))
          return fmt::format("side {} folder {} subfolders out of order", side, folder.name);
    }
  }

  // The path tables: every item reachable from its root at the path its
  // names give, and nothing else in the lookups; items paired with pairings
  // that hold them.
  for (size_t side = 0; side < 2; ++side) {
    const model::SessionSide& sd = s.sides[side];
    size_t files = 0, folders = 0;
    std::vector<std::pair<FolderId, Path>> stack{{sd.root, c.roots[side]}};
    std::vector<bool> live_files(sd.files.size()), live_folders(sd.folders.size());
    while (!stack.empty()) {
      auto [f, p] = stack.back();
      stack.pop_back();
      ++folders;
      live_folders[f.index()] = true;
      if (c.folder_paths[side].size() <= f.index() || c.folder_paths[side][f.index()] != p)
        return fmt::format("side {} folder path {}", side, p.native());
      auto it = c.folder_ids_by_path[side].find(p);
      if (it == c.folder_ids_by_path[side].end() || it->second != f)
        return fmt::format("side {} folder lookup {}", side, p.native());
      const auto& pairing = s.folder_align_of[side][f.index()];
      if (!pairing || s.folder_align(*pairing).sides[side] != f)
        return fmt::format("side {} folder {} not held by its pairing", side, p.native());
      const model::FolderStat& stat = sd.folder(f);
      for (FileId file : stat.files) {
        ++files;
        live_files[file.index()] = true;
        const Path fp = p / sd.file(file).name_bytes();
        if (c.file_paths[side].size() <= file.index() || c.file_paths[side][file.index()] != fp)
          return fmt::format("side {} file path {}", side, fp.native());
        auto fit = c.file_ids_by_path[side].find(fp);
        if (fit == c.file_ids_by_path[side].end() || fit->second != file)
          return fmt::format("side {} file lookup {}", side, fp.native());
        const auto& fpair = s.file_align_of[side][file.index()];
        // A file whose name the filter left out on the other side has no row.
        if (!fpair && hidden_by_other_side(c, s, side, f, sd.file(file).name)) continue;
        if (!fpair || s.file_align(*fpair).sides[side] != file)
          return fmt::format("side {} file {} not held by its pairing", side, fp.native());
        if (!c.rows.file_row(*fpair)) return fmt::format("side {} file {} without a row", side, fp.native());
      }
      for (FolderId child : stat.folders) stack.emplace_back(child, p / sd.folder(child).name_bytes());
    }
    if (c.file_ids_by_path[side].size() != files)
      return fmt::format("side {}: {} file lookups for {} files", side, c.file_ids_by_path[side].size(), files);
    if (c.folder_ids_by_path[side].size() != folders)
      return fmt::format("side {}: {} folder lookups for {} folders", side, c.folder_ids_by_path[side].size(), folders);
    for (size_t f = 0; f < sd.files.size(); ++f)
      if (!live_files[f] && s.file_align_of[side][f]) return fmt::format("side {} gone file {} still paired", side, f);
    for (size_t f = 0; f < sd.folders.size(); ++f)
      if (!live_folders[f] && s.folder_align_of[side][f])
        return fmt::format("side {} gone folder {} still paired", side, f);
  }
  return {};
}

// The tree as names, statuses and known byte totals, row by row: ids differ
// between sessions, what is on disk does not.
inline std::string tree_text(const Coordinator& c) {
  const model::Session& s = *c.load.ready()->session;
  const align::SessionStatuses& st = *c.load.ready()->statuses;
  std::string out;
  for (const Align& a : tree_rows(s.roll)) {
    std::string path;
    std::optional<FolderAlignId> up = a.kind == AlignKind::Folder ? s.folder_align(FolderAlignId(a.id)).parent
                                                                  : s.file_align(FileAlignId(a.id)).parent;
    for (; up && *up != FolderAlignId(0); up = s.folder_align(*up).parent)
      path = pairing_text(s, Align{AlignKind::Folder, up->value}) + "/" + path;
    std::string extra;
    if (a.kind == AlignKind::Folder) {
      const auto& fa = s.folder_align(FolderAlignId(a.id));
      for (size_t side = 0; side < 2; ++side)
        if (fa.sides[side])
          extra += fmt::format(" {}", s.sides[side].folder(*fa.sides[side]).total_size.value_or(UINT64_MAX));
    }
    const PairStatus status = a.kind == AlignKind::Folder ? st.folders[a.id] : st.files[a.id];
    out += fmt::format("{}{} [{}] {}/{}/{}{}\n", path, pairing_text(s, a), model::pair_status_word(status), a.changed,
                       a.left_only, a.right_only, extra);
  }
  return out;
}

}  // namespace quibra::core::coordinator::run::fixture
