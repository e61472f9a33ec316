#pragma once
// Sets of commits reachable from some tips, and the counting walks.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/repo/view.h"

namespace quibra::core::repo {

// A flat open-addressing set of commit ids. Ids are hashes already, so
// their first bytes pick the slot.
class Reach {
 public:
  Reach() = default;

  bool contains(const ObjectId& id) const;
  // False when the id was there already.
  bool insert(const ObjectId& id);
  size_t size() const { return size_; }

 private:
  size_t slot_of(const ObjectId& id) const;
  void grow();

  std::vector<ObjectId> slots_;  // the zero id marks a free slot
  size_t size_ = 0;
  bool has_zero_ = false;  // the zero id itself, which cannot mark a slot
};

struct WalkCount {
  uint32_t count = 0;
  bool stopped_early = false;
  bool operator==(const WalkCount&) const = default;
};

// Commits reachable from `include` and from none of `exclude`, counted up to
// the larger of `limit` and 1.
WalkCount count_only_in_set(const RepoView& view, std::span<const ObjectId> include,
                            std::span<const ObjectId> exclude, uint32_t limit);

}  // namespace quibra::core::repo
