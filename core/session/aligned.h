#pragma once
// The coordinator's aligned roll: built from the session model and edited
// row by row as the model changes, with the index of where each pair's row is.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "core/compare/rich.h"
#include "core/compare/roll.h"

namespace quibra::core::coordinator::aligned {

// The row record and its roll live with the model, which holds the roll.
using model::Align;
using model::AlignedRoll;
using model::AlignKind;
using model::RollHeights;

using model::FileAlignId;
using model::FolderAlignId;
using model::PairStatus;
using rich::RegionRows;

// Where each folder and file pair's row is. A tree position counts folder
// and file rows; a roll position adds the content rows of the expanded pairs
// above it.
//
// The rows are kept in an order-statistic tree (a treap with parent links):
// each node is one folder or file row and holds the number of tree rows and
// of content rows in its subtree, so positions come from one walk to the root
// and an insertion or removal costs O(log n), whatever the number of pairs.
// A file pair's content rows are the weight of its node.
class AlignedRowIndex {
 public:
  AlignedRowIndex() = default;
  // The index of a roll's rows; content rows weigh on the file row above them.
  static AlignedRowIndex from_rows(std::span<const Align> rows);

  // The number of tree rows.
  uint64_t rows() const { return size(root_); }

  // `count` tree rows were inserted at tree position `at`; they have no pair
  // until `assign_rows` names them. O(count + log n).
  void insert_range(uint64_t at, uint64_t count);
  // Names the tree rows from position `first` on after the folder and file
  // rows of `block`, in order. Content rows are not allowed in a block.
  void assign_rows(uint64_t first, std::span<const Align> block);
  // One file pair row was inserted at tree position `at`.
  void insert_file_row(FileAlignId pair, uint64_t at);
  // The pair's row was removed; false, changing nothing, when it has none.
  bool retire_file_row(FileAlignId pair);
  // The tree rows [at, at + count) were removed; their pairs have no row any
  // more. O(count + log n).
  void remove_range(uint64_t at, uint64_t count);
  // The row of `from` now belongs to `to`, its content rows with it; false,
  // changing nothing, when `from` has no row.
  bool move_file_row(FileAlignId from, FileAlignId to);
  // The number of content rows shown below the pair's row (0: collapsed).
  void set_content_rows(FileAlignId pair, uint32_t count);

  // Roll positions of a pair's row; none when it has none.
  std::optional<uint64_t> file_row(FileAlignId pair) const;
  std::optional<uint64_t> folder_row(FolderAlignId pair) const;
  // Tree positions of a pair's row.
  std::optional<uint64_t> file_tree_row(FileAlignId pair) const;
  std::optional<uint64_t> folder_tree_row(FolderAlignId pair) const;
  // The roll position of the row at tree position `position`, and of a row
  // to be inserted there (the same sum: every content row above it).
  uint64_t live_row(uint64_t position) const;
  uint64_t live_insert_row(uint64_t position) const { return live_row(position); }
  // The pair whose row is at tree position `position`; none for a row not
  // yet named or past the end.
  std::optional<model::AlignId> pair_at(uint64_t position) const;

  // Tree shape check for tests: links, sizes, weights and heap order.
  bool well_formed() const;
  int height() const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  enum class Tag : uint8_t { Unnamed, Folder, File };
  struct Node {
    uint32_t left = kNone;
    uint32_t right = kNone;
    uint32_t parent = kNone;
    uint32_t prio = 0;
    uint32_t size = 1;
    uint32_t own = 0;      // content rows below this row
    uint64_t content = 0;  // content rows of the subtree
    uint32_t id = 0;
    Tag tag = Tag::Unnamed;
  };

  uint64_t size(uint32_t n) const { return n == kNone ? 0 : nodes_[n].size; }
  uint64_t content(uint32_t n) const { return n == kNone ? 0 : nodes_[n].content; }
  void pull(uint32_t n);
  void pull_to_root(uint32_t n);
  void attach(uint32_t parent, uint32_t child, bool left);
  uint32_t new_node();
  void split(uint32_t t, uint64_t k, uint32_t& a, uint32_t& b);
  uint32_t merge(uint32_t a, uint32_t b);
  uint32_t build(std::span<const uint32_t> in_order);
  void insert_tree(uint64_t at, uint32_t tree);
  uint32_t node_at(uint64_t position) const;
  uint32_t next_in_order(uint32_t n) const;
  std::pair<uint64_t, uint64_t> position_of(uint32_t n) const;  // (tree rows, content rows) before n
  void name(uint32_t node, Tag tag, uint32_t id);
  uint32_t file_node(FileAlignId pair) const;
  uint32_t folder_node(FolderAlignId pair) const;

  std::vector<Node> nodes_;
  std::vector<uint32_t> free_;
  std::vector<uint32_t> file_nodes_;    // by FileAlignId
  std::vector<uint32_t> folder_nodes_;  // by FolderAlignId
  uint32_t root_ = kNone;
  uint64_t seed_ = 0x9e3779b97f4a7c15ull;
};

// The class values of a folder or file row of `rows` display rows.
RollHeights class_heights(PairStatus status, double rows);
// The folder or file row of a pair.
Align folder_row_of(FolderAlignId pair, PairStatus status);
Align file_row_of(FileAlignId pair, PairStatus status);

struct BuiltRoll {
  AlignedRoll roll;
  AlignedRowIndex index;
};

// The roll of the whole session, depth first: each child folder pairing's
// row followed by its subtree, then the child file pairings. The root
// pairing itself has no row.
BuiltRoll build_aligned_roll(const model::Session& session, const align::SessionStatuses& statuses);
// Appends the rows of one folder pairing's subtree. Walks with a stack of its
// own: folder depth costs no thread stack.
void push_folder_children(const model::Session& session, const align::SessionStatuses& statuses,
                          FolderAlignId pairing, std::vector<Align>& rows);

// Rows [start, end), fewer when the roll ends first.
std::vector<Align> rows_in(const AlignedRoll& roll, uint64_t start, uint64_t end);
// The new rows take position `at` (at most the roll's length).
AlignedRoll insert_row(const AlignedRoll& roll, uint64_t at, Align row);
AlignedRoll insert_rows(const AlignedRoll& roll, uint64_t at, std::vector<Align> rows);
// None when there is no row at `at`, or the roll ends before `end`.
std::optional<AlignedRoll> remove_row(const AlignedRoll& roll, uint64_t at);
std::optional<AlignedRoll> remove_rows(const AlignedRoll& roll, uint64_t start, uint64_t end);
std::optional<AlignedRoll> replace_row(const AlignedRoll& roll, uint64_t at, Align row);
// The row's class values recomputed from `status`; none when there is no row
// at `at` or nothing changes.
std::optional<AlignedRoll> retint_row(const AlignedRoll& roll, uint64_t at, PairStatus status);
// Puts the content rows of `pair`, whose row is at `at`, below it, replacing
// any it had; one row per region pairing that has region rows. Returns the
// roll and the number of content rows now there.
std::pair<AlignedRoll, uint32_t> expand_pair(const AlignedRoll& roll, const model::Session& session,
                                             FileAlignId pair, std::span<const RegionRows> region_rows,
                                             uint64_t at);
// Removes the content rows below the row at `at`; none when there are none.
std::optional<AlignedRoll> collapse_pair(const AlignedRoll& roll, uint64_t at);

}  // namespace quibra::core::coordinator::aligned
