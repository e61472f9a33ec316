#include "core/vfs/zero_runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/blake3_tree.h"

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
  using Tree = base::Blake3TreeHasher;
  constexpr uint64_t S = Tree::kSubtree;
  // Whole subtrees go over the pool, a round at a time; one inside a hole
  // reads the hasher's zeros, one a hole's edge crosses is put together in
  // scratch, so that no page of a hole is read from the map.
  constexpr uint64_t kRound = 256;
  Tree h;
  const auto* data = reinterpret_cast<const std::byte*>(bytes.data());
  const uint64_t whole = bytes.size() / S;
  for (uint64_t first = 0; first < whole;) {
    const uint64_t count = std::min(kRound, whole - first);
    h.update_subtrees(static_cast<size_t>(count), [&](size_t i, std::byte* scratch) -> const std::byte* {
      const uint64_t start = (first + i) * S, end = start + S;
      auto run = std::ranges::partition_point(zeros, [&](const ZeroRun& r) { return r.end <= start; });
      if (run == zeros.end() || run->start >= end) return data + start;
      if (run->start <= start && run->end >= end) return Tree::zeros();
      uint64_t at = start;
      for (; run != zeros.end() && run->start < end; ++run) {
        const uint64_t s = std::max(run->start, start), e = std::min(run->end, end);
        std::memcpy(scratch + (at - start), data + at, s - at);
        std::memset(scratch + (s - start), 0, e - s);
        at = e;
      }
      std::memcpy(scratch + (at - start), data + at, end - at);
      return scratch;
    });
    first += count;
  }
  // The tail, fed as before.
  uint64_t at = whole * S;
  auto run = std::ranges::partition_point(zeros, [&](const ZeroRun& r) { return r.end <= at; });
  for (; run != zeros.end() && run->start < bytes.size(); ++run) {
    const uint64_t s = std::clamp(run->start, at, uint64_t{bytes.size()});
    const uint64_t e = std::clamp(run->end, s, uint64_t{bytes.size()});
    h.update(std::as_bytes(std::span(bytes.data() + at, s - at)));
    h.update_zeros(e - s);
    at = e;
  }
  h.update(std::as_bytes(std::span(bytes.data() + at, bytes.size() - at)));
  return h.finalize();
}

}  // namespace quibra::core::content
