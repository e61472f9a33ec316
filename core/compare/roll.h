#pragma once
// The aligned roll: the whole comparison as one list of rows, depth first,
// each folder pair and file pair one row and each region of an expanded file
// pair one content row below it. It is a persistent sum tree kept in the
// session model, so every snapshot carries the roll it was published with and
// an edit shares every node it leaves alone.
#include <cstdint>

#include "base/sum_tree.h"
#include "core/vfs/ids.h"

namespace quibra::core::model {

enum class AlignKind : uint32_t { Folder = 0, File = 1, Content = 2 };

// The heights of one row or of a stretch of rows; a stretch sums its rows
// field by field. `rows` may be fractional (measured content), and the three
// class parts are the share of `rows` that differs, exists only left, or
// exists only right.
struct RollHeights {
  double rows = 0;
  double changed = 0;
  double left_only = 0;
  double right_only = 0;
  uint32_t entries = 0;

  RollHeights& operator+=(const RollHeights& o) {
    rows += o.rows;
    changed += o.changed;
    left_only += o.left_only;
    right_only += o.right_only;
    entries += o.entries;
    return *this;
  }
  bool operator==(const RollHeights&) const = default;

  // Seek keys: by display rows (positions) and by entries (row indexes), as in
  // `roll.cursor().seek(RollHeights::by_rows, y, base::Bias::Right)`.
  static double by_rows(const RollHeights& h) { return h.rows; }
  static uint32_t by_entries(const RollHeights& h) { return h.entries; }
};

// One row of the roll. `id` is a FolderAlignId, FileAlignId or RegionAlignId
// by `kind`.
struct Align {
  AlignKind kind = AlignKind::Folder;
  uint32_t id = 0;
  double rows = 0;
  double changed = 0;
  double left_only = 0;
  double right_only = 0;
  uint32_t entries = 1;

  using Summary = RollHeights;
  RollHeights summary() const { return {rows, changed, left_only, right_only, entries}; }
  RollHeights heights() const { return summary(); }

  AlignId align_id() const {
    switch (kind) {
      case AlignKind::Folder:
        return AlignId::folder(FolderAlignId(id));
      case AlignKind::File:
        return AlignId::file(FileAlignId(id));
      case AlignKind::Content:
        break;
    }
    return AlignId::region(RegionAlignId(id));
  }

  // The row of `align` with the given heights.
  static Align of(AlignId align, const RollHeights& h) {
    return Align{static_cast<AlignKind>(align.tag()), align.raw(), h.rows, h.changed, h.left_only, h.right_only,
                 h.entries};
  }

  bool operator==(const Align&) const = default;
};

using AlignedRoll = base::SumTree<Align>;

}  // namespace quibra::core::model
