#include "core/vfs/zero_runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace quibra::core::content {

ZeroRuns file_holes(int fd, uint64_t len) {
  ZeroRuns out;
  // Past the end there is nothing, not a hole.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return out;
  len = std::min(len, static_cast<uint64_t>(st.st_size));
  const off_t was = ::lseek(fd, 0, SEEK_CUR);
  uint64_t at = 0;
  while (at < len && out.size() < kMaxZeroRuns) {
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      // No data from here on: the rest is one hole. Any other failure
      // (a file system that cannot tell) notes nothing more.
      if (errno == ENXIO) out.push_back({at, len});
      break;
    }
    const uint64_t d = std::min(static_cast<uint64_t>(data), len);
    if (d > at) out.push_back({at, d});
    if (d >= len) break;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || static_cast<uint64_t>(hole) <= d) break;
    at = static_cast<uint64_t>(hole);
  }
  if (was >= 0) ::lseek(fd, was, SEEK_SET);
  return out;
}

ZeroRuns runs_within(std::span<const ZeroRun> runs, uint64_t start, uint64_t end) {
  ZeroRuns out;
  auto it = std::ranges::partition_point(runs, [&](const ZeroRun& r) { return r.end <= start; });
  for (; it != runs.end() && it->start < end; ++it) {
    const uint64_t s = std::max(it->start, start), e = std::min(it->end, end);
    if (s < e) out.push_back({s - start, e - start});
  }
  return out;
}

base::Blake3Digest blake3_sparse(std::string_view bytes, std::span<const ZeroRun> zeros) {
  // Zero-initialised, so its pages cost nothing until the first hole is fed.
  static constexpr size_t kZeros = 256 * 1024;
  static const std::array<char, kZeros> none{};
  base::Blake3Hasher h;
  uint64_t at = 0;
  for (const ZeroRun& run : zeros) {
    const uint64_t s = std::clamp(run.start, at, uint64_t{bytes.size()});
    const uint64_t e = std::clamp(run.end, s, uint64_t{bytes.size()});
    h.update(bytes.substr(at, s - at));
    for (uint64_t p = s; p < e; p += kZeros) h.update(std::string_view(none.data(), std::min<uint64_t>(kZeros, e - p)));
    at = e;
  }
  h.update(bytes.substr(at));
  return h.finalize();
}

}  // namespace quibra::core::content
