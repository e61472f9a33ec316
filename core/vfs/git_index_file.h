#pragma once
// Reads the entries of a git index file straight from its bytes, for the
// cheap path of a reload: comparing two index files entry by entry costs a
// few milliseconds where building a whole reading costs far more. Anything
// it does not know stops the walk, and the caller reads through the library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quibra::core::vfs::git {

// One entry as the readings use it; the stat data beside it is not kept.
struct IndexRecord {
  std::string path;
  uint32_t mode = 0;
  std::array<uint8_t, 20> id{};
  int32_t mtime_seconds = 0;  // as the library reads it: a signed 32-bit field
  uint32_t mtime_nanoseconds = 0;
  int stage = 0;

  bool same_data(const IndexRecord& o) const {
    return mode == o.mode && id == o.id && mtime_seconds == o.mtime_seconds &&
           mtime_nanoseconds == o.mtime_nanoseconds;
  }
};

// Versions 2 to 4, SHA-1 object ids. Extensions whose names start in lower
// case must be understood to read the index correctly (a split index keeps
// its entries in another file), so any of them makes the file unreadable here.
class IndexWalk {
 public:
  explicit IndexWalk(std::string_view bytes);

  bool ok() const { return ok_; }
  uint32_t count() const { return count_; }
  // The next entry into `r` (whose path it continues from, for version 4);
  // false at the end or when the bytes are not as expected (then !ok()).
  bool next(IndexRecord& r);

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  bool extensions_ok() const;

  std::string_view bytes_;
  uint32_t version_ = 0;
  uint32_t count_ = 0;
  uint32_t read_ = 0;
  size_t at_ = 0;
  bool ok_ = false;
};

// The entries that differ between two index files of the same entries in the
// same order (same paths and stages, other data changed); false when the
// entries themselves differ or either file cannot be walked.
bool changed_records(std::string_view old_bytes, std::string_view new_bytes, std::vector<IndexRecord>& changed);

}  // namespace quibra::core::vfs::git
