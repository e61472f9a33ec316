#pragma once
// The session's cache of finished highlight results. The coordinator fills
// and invalidates it; views read it from any thread.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/text/highlight_tree.h"
#include "core/vfs/ids.h"

namespace quibra::core::highlight {

// Side, file and content revision as the comparison model numbers them, and
// whether the sides are swapped (an odd number of swaps), so that a result
// computed before a swap is never served for the other side.
struct HighlightKey {
  model::SideId side;
  model::FileId file;
  rope::FileContentRevision revision;
  bool swapped = false;
  friend constexpr bool operator==(const HighlightKey&, const HighlightKey&) = default;
};

// A handle: copies share one cache. Entries weigh one each; beyond the
// capacity the least recently used entry goes.
class HighlightCache {
 public:
  static constexpr size_t CAPACITY = 128;

  explicit HighlightCache(size_t capacity = CAPACITY);

  // A look-up counts as a use.
  std::shared_ptr<const FileHighlights> get(const HighlightKey& key) const;
  void insert(const HighlightKey& key, std::shared_ptr<const FileHighlights> value) const;
  void remove(const HighlightKey& key) const;
  size_t size() const;
  size_t capacity() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::core::highlight
