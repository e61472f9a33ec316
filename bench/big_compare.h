/*
 * Grows two folder trees side by side from a fixed random seed, along with the alignments that
 * pair their entries. An id is the position its entry takes in its table, so the tables and the
 * reverse maps from a side's entry to its alignment must grow in step. Statuses are drawn at
 * random, not found by comparing files. Moves are added after the ordinary pairs, folder statuses
 * are then derived from file statuses, and the roll is built last from the finished session and
 * statuses.
 */
#pragma once
// A comparison of a million file pairs in ten thousand folder pairs, shared
// by the view benchmarks: built once per program, in memory, with its
// statuses and the coordinator-shaped roll.
#include <random>
#include <string>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "view/test_roll.h"

namespace quibra::view::testing {

using core::align::SessionStatuses;
using core::model::FileAlign;
using core::model::FileStat;
using core::model::FolderAlign;
using core::model::FolderId;
using core::model::FolderStat;
using core::model::Session;

struct Data {
  Session session;
  SessionStatuses statuses;
  AlignedRoll roll;
};

// 100 top folders of 99 subfolders each; 100 files in every folder. 5% of
// the pairs differ, 1% are one-sided, 300 are moved with a ghost left
// behind in another folder.
inline const Data& data() {
  static const Data d = [] {
    Data d;
    Session& s = d.session;
    std::mt19937 rng(21);
    // Entry 0 of each side's folders and of the alignments is the root. Its `parent` stays unset,
    // which ends the upward walk that marks folders further down.
    for (auto& side : s.sides) side.folders.push_back(FolderStat{});
    for (auto& index : s.folder_align_of) index.push_back(FolderAlignId(0));
    FolderAlign root;
    root.sides = {FolderId(0), FolderId(0)};
    s.folder_aligns.push_back(root);
    // Adds a folder present on both sides. The id is the table size before the push, so the first
    // call gives 1, after the root's 0. The parent must be aligned on both sides, as both of its
    // side ids are dereferenced.
    auto add_folder = [&](FolderAlignId parent, std::string name) {
      const FolderAlignId id(uint32_t(s.folder_aligns.size()));
      FolderAlign fa;
      fa.id = id;
      fa.parent = parent;
      for (uint32_t side = 0; side < 2; ++side) {
        auto& t = s.sides[side];
        FolderStat f;
        f.id = FolderId(uint32_t(t.folders.size()));
        f.parent = *s.folder_aligns[parent.index()].sides[side];
        f.name = name;
        t.folders.mut(f.parent->index()).folders.push_back(f.id);
        t.folders.push_back(f);
        fa.sides[side] = f.id;
        s.folder_align_of[side].push_back(id);
      }
      s.folder_aligns.mut(parent.index()).folders.push_back(id);
      s.folder_aligns.push_back(fa);
      return id;
    };
    // Adds a pair with a file on the sides asked for. A missing side gets no entry, so the file
    // ids of the two sides drift apart: if the first pair is right-only, the next full pair has
    // left id 0 and right id 1.
    auto add_file = [&](FolderAlignId folder, const std::string& name, bool left, bool right) {
      const FileAlignId id(uint32_t(s.file_aligns.size()));
      FileAlign fa;
      fa.id = id;
      fa.parent = folder;
      for (uint32_t side = 0; side < 2; ++side) {
        if (side == 0 ? !left : !right) continue;
        auto& t = s.sides[side];
        FileStat f;
        f.id = FileId(uint32_t(t.files.size()));
        f.parent = *s.folder_aligns[folder.index()].sides[side];
        f.name = name;
        f.size = rng() % 100'000;
        t.folders.mut(f.parent->index()).files.push_back(f.id);
        t.files.push_back(f);
        fa.sides[side] = f.id;
        s.file_align_of[side].push_back(id);
      }
      s.folder_aligns.mut(folder.index()).files.push_back(id);
      s.file_aligns.push_back(fa);
      return id;
    };
    std::vector<FolderAlignId> folders;
    for (int t = 0; t < 100; ++t) {
      const auto top = add_folder(FolderAlignId(0), "Project " + std::to_string(t));
      folders.push_back(top);
      for (int k = 0; k < 99; ++k) folders.push_back(add_folder(top, "part " + std::to_string(k) + " (old)"));
    }
    auto& st = d.statuses;
    for (FolderAlignId f : folders) {
      for (int k = 0; k < 100; ++k) {
        // 0 leaves out the left file, 1 the right one, 2 to 6 mean Different and the rest
        // Identical. An extra draw from `rng` would shift all later draws and so change the data.
        const uint32_t roll = rng() % 100;
        const bool left = roll != 0, right = roll != 1;
        // 7 and 100 share no factor, so k * 7 % 100 gives 100 distinct numbers out of order: 0, 7,
        // 14 and, at k = 15, 5. Names stay unique within the folder.
        const auto id = add_file(f, "report " + std::to_string(k * 7 % 100) + (k % 3 ? ".txt" : " (copy).log"), left, right);
        st.files.resize(id.index() + 1);
        st.files.mut(id.index()) = roll == 0 ? PairStatus::RightOnly
                               : roll == 1 ? PairStatus::LeftOnly
                               : roll < 7 ? PairStatus::Different
                                          : PairStatus::Identical;
      }
    }
    // Moves: the real pair takes the left file of a pair elsewhere, which
    // stays as its ghost.
    for (int m = 0; m < 300; ++m) {
      const FolderAlignId from = folders[rng() % folders.size()], to = folders[rng() % folders.size()];
      if (from == to) continue;
      const auto ghost = add_file(from, "moved " + std::to_string(m) + ".bin", true, false);
      const auto real = add_file(to, "moved " + std::to_string(m) + ".bin", false, true);
      const FileId left = *s.file_aligns[ghost.index()].sides[0];
      s.file_aligns.mut(real.index()).sides[0] = left;
      s.file_aligns.mut(ghost.index()).ghost = true;
      // The left file now sits in two pairs. add_file mapped it to the ghost, so the reverse map
      // has to be turned to the real pair.
      s.file_align_of[0].mut(left.index()) = real;
      st.files.resize(s.file_aligns.size());
      st.files.mut(ghost.index()) = PairStatus::Moved;
      st.files.mut(real.index()) = PairStatus::Moved;
    }
    st.folders.assign(s.folder_aligns.size(), PairStatus::Identical);
    st.pending.assign(s.folder_aligns.size(), 0);
    for (size_t i = 0; i < s.file_aligns.size(); ++i) {
      if (st.files[i] == PairStatus::Identical) continue;
      // One file that is not Identical, a ghost included, marks its folder and each folder above
      // it up to the root.
      for (auto p = s.file_aligns[i].parent; p; p = s.folder_aligns[p->index()].parent)
        st.folders.mut(p->index()) = PairStatus::Different;
    }
    d.roll = build_roll(s, st);
    return d;
  }();
  return d;
}

}  // namespace quibra::view::testing
