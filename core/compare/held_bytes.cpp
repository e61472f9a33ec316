/*
 * Turns a content snapshot into one contiguous view, either over the snapshot's own contiguous
 * bytes or over a chunk-by-chunk copy in a mapping. The view points into whichever member holds
 * the bytes, so it is good only while the holder lives.
 */
#include "core/compare/held_bytes.h"

#include <cstring>
#include <variant>

#include "base/huge_pages.h"
#include "base/invariant.h"

namespace quibra::core::held_bytes {

HeldBytes::HeldBytes(const content::ContentSnapshot& content) {
  const auto* rope = std::get_if<rope::Rope>(&content.repr);
  if (!rope || rope->len() < kMappedFrom) {
    small_ = content.contiguous_bytes();
    view_ = small_.view();
    return;
  }
  const size_t size = rope->len();
  mapped_ = static_cast<char*>(base::huge_alloc(size));
  if (!mapped_) {
    // No mapping to be had: the plain copy still works.
    small_ = content.contiguous_bytes();
    view_ = small_.view();
    return;
  }
  // Set only once the mapping exists; on the other routes the destructor passes null and 0.
  mapped_size_ = size;
  size_t at = 0;
  for (const rope::Chunk& c : rope->chunks()) {
    const std::string_view t = c.text();
    std::memcpy(mapped_ + at, t.data(), t.size());
    at += t.size();
  }
  QUIBRA_INVARIANT(at == size, "a rope's chunks add up to its length");
  view_ = std::string_view(mapped_, size);
}

HeldBytes::~HeldBytes() { base::huge_free(mapped_, mapped_size_); }

}  // namespace quibra::core::held_bytes
