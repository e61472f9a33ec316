/*
 * Drives random edits through an aligned roll and its row index, and checks both after each step
 * against a plain vector of rows that is simple enough to trust as the reference. Each editing
 * method applies one change three times, to the roll, the index and the vector, and takes the roll
 * position from the index so that a wrong answer shows up as a misplaced row. Content rows take up
 * roll positions but no tree positions, so the two counts drift apart as pairs expand. A copy of
 * the first roll is kept to show that later edits leave it unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <random>
#include <vector>

#include "core/session/aligned.h"
#include "core/session/subtree.h"

namespace quibra::core::coordinator::aligned {
namespace {

// The roll and its index edited side by side with a plain vector of rows.
class RollModel {
 public:
  explicit RollModel(uint32_t files) {
    for (uint32_t i = 0; i < files; ++i) rows_.push_back(new_file_row());
    roll_ = AlignedRoll::from_items(rows_);
    index_ = AlignedRowIndex::from_rows(rows_);
  }

  const AlignedRoll& roll() const { return roll_; }

  // The tree position may equal the number of tree rows, so appending is covered too. The roll
  // position is read before the index learns of the new row, since it must describe the roll as it
  // stands.
  void insert_file_row(std::mt19937& rng) {
    uint64_t p = rng() % (tree_rows() + 1);
    Align row = new_file_row();
    uint64_t at = index_.live_insert_row(p);
    roll_ = insert_row(roll_, at, row);
    index_.insert_file_row(FileAlignId(row.id), p);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(model_roll_pos(p)), row);
  }

  void insert_block(std::mt19937& rng) {
    uint64_t p = rng() % (tree_rows() + 1);
    std::vector<Align> block(1 + rng() % 8);
    for (Align& r : block) r = rng() % 16 == 0 ? new_folder_row() : new_file_row();
    roll_ = insert_rows(roll_, index_.live_insert_row(p), block);
    // The index first makes room for the whole block, then learns which pair or folder holds each
    // of the new positions.
    index_.insert_range(p, block.size());
    subtree::assign_subtree_rows(index_, p, block);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(model_roll_pos(p)), block.begin(), block.end());
  }

  // Collapses the pair first, because only its file row is removed afterwards and content rows
  // left behind would seem to belong to the row above. The second retire call must report that
  // nothing was there.
  void retire(std::mt19937& rng) {
    auto pair = live_file(rng);
    if (!pair) return;
    collapse(*pair);
    auto at = index_.file_row(*pair);
    ASSERT_TRUE(at);
    auto removed = remove_row(roll_, *at);
    ASSERT_TRUE(removed);
    roll_ = *removed;
    ASSERT_TRUE(index_.retire_file_row(*pair));
    EXPECT_FALSE(index_.retire_file_row(*pair));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(model_file_pos(*pair)));
    live_.erase(std::find(live_.begin(), live_.end(), pair->value));
    retired_.push_back(pair->value);
  }

  void expand(std::mt19937& rng) {
    auto pair = live_file(rng);
    if (!pair) return;
    // Between 1 and 50 regions, never more than the 50 ids new_file_row gives each pair, so the
    // count that comes back can be required to match.
    std::vector<RegionRows> regions(1 + rng() % 50);
    for (auto& r : regions) r = {1 + static_cast<uint32_t>(rng() % 9), 1, 0, 0};
    auto at = index_.file_row(*pair);
    ASSERT_TRUE(at);
    auto [roll, n] = expand_pair(roll_, session_, *pair, regions, *at);
    ASSERT_EQ(n, regions.size());
    roll_ = roll;
    index_.set_content_rows(*pair, n);
    size_t pos = model_file_pos(*pair) + 1;
    // The pair may be expanded already: its old run of content rows is erased before the new one
    // goes in, so expanding again replaces and does not add.
    size_t end = pos;
    while (end < rows_.size() && rows_[end].kind == AlignKind::Content) ++end;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos), rows_.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<Align> content;
    for (uint32_t i = 0; i < n; ++i)
      content.push_back(Align{AlignKind::Content, i, double(regions[i].rows), 1, 0, 0, 1});
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos), content.begin(), content.end());
  }

  void collapse_some(std::mt19937& rng) {
    if (auto pair = live_file(rng)) collapse(*pair);
  }

  // Every pair's row, every tree position and the rows themselves agree;
  // the first disagreement, or empty. (Plain comparisons: an assertion per
  // row would cost more than everything else in the test.)
  std::string disagreement(bool every_retired) const {
    if (rows_in(roll_, 0, roll_.size()) != rows_) return "the roll's rows differ";
    // Counts the rows that are not content, while i counts them all. For file, content, content,
    // folder the folder has tree position 1 and roll position 3.
    uint64_t tree = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Align& r = rows_[i];
      if (r.kind == AlignKind::Content) continue;
      if (index_.live_row(tree) != i) return "live_row(" + std::to_string(tree) + ")";
      auto at = r.kind == AlignKind::File ? index_.file_row(FileAlignId(r.id)) : index_.folder_row(FolderAlignId(r.id));
      // An empty optional differs from any number, so a pair the index has lost is reported here
      // as well.
      if (at != i) return "the row of pair " + std::to_string(r.id);
      ++tree;
    }
    if (index_.rows() != tree) return "the number of tree rows";
    if (index_.live_insert_row(tree) != rows_.size()) return "live_insert_row at the end";
    // Retired pairs pile up; the recent ones each step, all of them now and then.
    size_t from = every_retired || retired_.size() < 64 ? 0 : retired_.size() - 64;
    for (size_t i = from; i < retired_.size(); ++i)
      if (index_.file_row(FileAlignId(retired_[i]))) return "retired pair " + std::to_string(retired_[i]) + " has a row";
    return {};
  }

  bool well_formed() const { return index_.well_formed(); }
  size_t live_files() const { return live_.size(); }

 private:
  // The id is the pair's index in the session's list, so ids are dense and never reused. The id
  // counts as live at once, so the caller must put the row into rows_.
  Align new_file_row() {
    FileAlignId id(static_cast<uint32_t>(session_.file_aligns.size()));
    model::FileAlign fa;
    fa.id = id;
    for (uint32_t i = 0; i < 50; ++i) fa.regions.push_back(model::RegionAlignId(i));
    session_.file_aligns.push_back(std::move(fa));
    live_.push_back(id.value);
    return file_row_of(id, id.value % 3 ? PairStatus::Identical : PairStatus::LeftOnly);
  }
  Align new_folder_row() { return folder_row_of(FolderAlignId(next_folder_++), PairStatus::Different); }

  std::optional<FileAlignId> live_file(std::mt19937& rng) {
    if (live_.empty()) return std::nullopt;
    return FileAlignId(live_[rng() % live_.size()]);
  }

  // Content rows directly follow their file row, so the next row alone tells whether the pair is
  // expanded. collapse_pair must come back empty exactly when it is not.
  void collapse(FileAlignId pair) {
    auto at = index_.file_row(pair);
    ASSERT_TRUE(at);
    auto collapsed = collapse_pair(roll_, *at);
    size_t pos = model_file_pos(pair) + 1;
    bool had = pos < rows_.size() && rows_[pos].kind == AlignKind::Content;
    ASSERT_EQ(collapsed.has_value(), had);
    if (!collapsed) return;
    roll_ = *collapsed;
    index_.set_content_rows(pair, 0);
    size_t end = pos;
    while (end < rows_.size() && rows_[end].kind == AlignKind::Content) ++end;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos), rows_.begin() + static_cast<std::ptrdiff_t>(end));
  }

  uint64_t tree_rows() const {
    return static_cast<uint64_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const Align& r) { return r.kind != AlignKind::Content; }));
  }
  // Where a row inserted at tree position p goes: after the content rows of
  // the row before it.
  size_t model_roll_pos(uint64_t p) const {
    uint64_t tree = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].kind == AlignKind::Content) continue;
      if (tree++ == p) return i;
    }
    return rows_.size();
  }
  size_t model_file_pos(FileAlignId pair) const {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].kind == AlignKind::File && rows_[i].id == pair.value) return i;
    // A fatal assertion needs a void function, so this one records the failure and returns a
    // position.
    ADD_FAILURE() << "no row for pair " << pair.value;
    return 0;
  }

  model::Session session_;
  AlignedRoll roll_;
  AlignedRowIndex index_;
  std::vector<Align> rows_;
  std::vector<uint32_t> live_;
  // In order of retirement, which lets disagreement take the most recent ones from the end.
  std::vector<uint32_t> retired_;
  uint32_t next_folder_ = 1;
};

TEST(AlignedRowIndex, RandomEditsAgreeWithAPlainListAndOldRollsStay) {
  std::mt19937 rng(20261217);
  RollModel m(40);
  const AlignedRoll before = m.roll();
  const std::vector<Align> before_rows = rows_in(before, 0, before.size());
  for (int step = 0; step < 20'000; ++step) {
    uint32_t op = rng() % 100;
    // Keep the roll at a couple of hundred rows: retire more the more there are.
    const uint32_t retire_share = m.live_files() > 25 ? 40 : 15;
    // Out of 100 steps about 25 insert one file and 2 insert a block of 4.5 rows on average, some
    // 33 new files. Against that stand 40 retirements above 25 live files and 15 below, so the
    // number is pulled back from either side.
    if (op < 25) {
      m.insert_file_row(rng);
    } else if (op < 27) {
      m.insert_block(rng);
    } else if (op < 35) {
      m.expand(rng);
    } else if (op < 49) {
      m.collapse_some(rng);
    } else if (op < 49 + retire_share) {
      m.retire(rng);
    }
    // The rest are look-ups only.
    ASSERT_EQ(m.disagreement(step % 500 == 0), "") << "step " << step;
    if (step % 1000 == 0) {
      ASSERT_TRUE(m.well_formed()) << "step " << step;
    }
  }
  EXPECT_EQ(rows_in(before, 0, before.size()), before_rows);
}

}  // namespace
}  // namespace quibra::core::coordinator::aligned
