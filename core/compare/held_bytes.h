#pragma once
// A whole content as one run of bytes, for a pass that reads it at random:
// loaded bytes as they are, an edited content's rope copied out once.
//
// Large copies go to huge pages: an edited file of 100 MB, copied into fresh
// 4 KiB pages for each comparison, spent most of the comparison in page
// faults, zeroing and unmapping rather than in the copy.
#include <cstddef>
#include <string_view>

#include "core/text/snapshot.h"

namespace quibra::core::held_bytes {

class HeldBytes {
 public:
  // Copies at or above this go to their own huge-page mapping.
  static constexpr size_t kMappedFrom = size_t{2} << 20;

  explicit HeldBytes(const content::ContentSnapshot& content);
  ~HeldBytes();
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  std::string_view view() const { return view_; }
  // Whether the bytes were copied into a mapping of their own.
  bool mapped() const { return mapped_ != nullptr; }

 private:
  CowBytes small_;  // loaded bytes, or a small copy
  char* mapped_ = nullptr;
  size_t mapped_size_ = 0;
  std::string_view view_;
};

}  // namespace quibra::core::held_bytes
