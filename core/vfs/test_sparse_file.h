#pragma once
// Sparse files for tests: a length, a few written blocks, holes between.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/vfs/zero_runs.h"

namespace quibra::core::testing {

// `len` bytes at `p` (its folders made), with `data` (offset, bytes) written
// and holes everywhere else. False when any step fails.
inline bool write_sparse(const std::filesystem::path& p, uint64_t len,
                         const std::vector<std::pair<uint64_t, std::string>>& data = {}) {
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(len)) == 0;
  for (const auto& [at, bytes] : data)
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == ssize_t(bytes.size());
  return ::close(fd) == 0 && ok;
}

// Whether the file system tells the holes of the file at `p`.
inline bool reports_holes(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool holes = !content::file_holes(fd, UINT64_MAX).empty();
  ::close(fd);
  return holes;
}

}  // namespace quibra::core::testing
