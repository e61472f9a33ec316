#pragma once
// The rows of one file pair: the difference as edit operations over the
// whole pair, the row counts per region pairing and in all, and the
// session's cache of them keyed by pairing, swap parity and revisions.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bounded_cache.h"
#include "base/diff.h"
#include "core/compare/model.h"
#include "core/vfs/rope.h"

namespace quibra::core::rich {

// Over lines (text), bytes (hex) or whole images; indices are absolute in
// the whole left (old) and right (new) content.
using EditOp = base::diff::DiffOp;
using base::diff::OpTag;

enum class Mode : uint8_t { Text = 0, Hex = 1, Image = 2 };

// Display rows: all, those of changing ops, of deletes and of inserts.
struct RollupRows {
  uint32_t rows = 0;
  uint32_t changed = 0;
  uint32_t deleted = 0;
  uint32_t inserted = 0;

  // One row per unit; a replace takes the larger side.
  static RollupRows of(std::span<const EditOp> ops);
  // Rows of `width` bytes (width >= 1).
  static RollupRows of_hex_width(std::span<const EditOp> ops, uint64_t width);
  bool operator==(const RollupRows&) const = default;
};
using RegionRows = RollupRows;

// Rows of `width` bytes that one op takes.
uint32_t hex_op_rows(const EditOp& op, uint64_t width);

inline constexpr uint64_t kHexRowBytes = 16;

struct RowTotals {
  double rows = 0;
  double changed = 0;
  double deleted = 0;
  double inserted = 0;
  static RowTotals of(const RollupRows& r) { return {double(r.rows), double(r.changed), double(r.deleted), double(r.inserted)}; }
  bool operator==(const RowTotals&) const = default;
};

// Lines [start, old_end) of one side, counted before an edit, became
// old_end - start + (new_end - old_end) lines.
struct EditedLines {
  uint32_t start = 0;
  uint32_t old_end = 0;
  uint32_t new_end = 0;
  bool operator==(const EditedLines&) const = default;
};

// Rows made from the rows of the revisions `from` after an edit of one
// side, its lines sorted and apart.
struct FollowedEdit {
  std::array<rope::FileContentRevision, 2> from;
  uint8_t side = 0;
  std::vector<EditedLines> lines;
  bool operator==(const FollowedEdit&) const = default;
};
// How many edits back rows keep their record: a view may miss revisions
// published between two of its frames.
inline constexpr size_t kFollowedEditsKept = 16;

struct FileContentAlignRich {
  std::vector<EditOp> ops;
  std::vector<RegionRows> region_rows;  // one per region pairing, in order
  RowTotals totals;
  uint32_t version = 1;  // set by every record made here; nothing reads it yet
  // Approximate: a deadline cut a diff short, coarse windows still wait for
  // refinement, or hex rows were compared at equal offsets.
  bool incomplete = false;
  Mode mode = Mode::Text;
  // A pass behind these rows stopped at its deadline.
  bool deadline_hit = false;
  // Set by the coordinator while views of the pair should stay as they are.
  bool hold = false;
  // Set on rows made from an edited pair's rows before the edit, so that a
  // view of those can follow the edit instead of reading every line: the
  // last edits, oldest first, each from the revisions the one before led to.
  std::vector<FollowedEdit> follows;
};

// The row counts of ops in the mode's units (16-byte rows for hex).
RollupRows rows_of(std::span<const EditOp> ops, Mode mode);

struct AlignRichKey {
  model::FileAlignId pair;
  bool swapped = false;
  rope::FileContentRevision left;
  rope::FileContentRevision right;
  bool operator==(const AlignRichKey&) const = default;
};

struct AlignRichKeyHash {
  size_t operator()(const AlignRichKey& k) const noexcept;
};

// At most 512 entries, safe for readers on other threads while the
// coordinator inserts. Entries are immutable; a refinement stores a new one
// under the same key.
class AlignRichCache {
 public:
  static constexpr size_t kCapacity = 512;
  AlignRichCache() : cache_(kCapacity) {}

  std::optional<std::shared_ptr<const FileContentAlignRich>> get(const AlignRichKey& key) { return cache_.get(key); }
  bool contains(const AlignRichKey& key) { return cache_.get(key).has_value(); }
  void insert(const AlignRichKey& key, std::shared_ptr<const FileContentAlignRich> rows) {
    cache_.insert(key, std::move(rows));
  }
  size_t size() const { return cache_.size(); }

 private:
  base::BoundedCache<AlignRichKey, std::shared_ptr<const FileContentAlignRich>, AlignRichKeyHash> cache_;
};

}  // namespace quibra::core::rich
