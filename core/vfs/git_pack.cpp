#include "core/vfs/git_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/vfs/content.h"

namespace quibra::core::vfs::git {

namespace {

namespace fs = std::filesystem;

// Index version 2: magic, version, 256 fan-out counts, then per object its
// id, its CRC and its offset; offsets past 2 GiB in a table after them; two
// checksums at the end.
constexpr size_t kFanout = 8;
constexpr size_t kIds = kFanout + 256 * 4;
constexpr size_t kIdSize = 20;
constexpr size_t kTrailer = 40;
constexpr size_t kPackHeader = 12;
constexpr size_t kPackTrailer = 20;
// More packs than this and a repository wants repacking; the rest answer
// through the library. Each pack takes two of the process's guarded maps.
constexpr size_t kMaxPacks = 16;

uint32_t be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Ids compare by their first eight bytes as one number, which nearly
// always decides; the rest only when those are equal.
int compare_ids(const unsigned char* a, const unsigned char* b) {
  uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  return std::memcmp(a + 8, b + 8, kIdSize - 8);
}

std::shared_ptr<const content::MappedFile> map_regular(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  std::shared_ptr<const content::MappedFile> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    if (auto m = content::MappedFile::map(fd, static_cast<uint64_t>(st.st_size), path.native())) out = *std::move(m);
  ::close(fd);
  return out;
}

// A little-endian base-128 number as delta data starts with; false when it
// runs past `end` or cannot fit.
bool read_varint(const unsigned char*& p, const unsigned char* end, uint64_t& out) {
  out = 0;
  for (unsigned shift = 0; p < end && shift < 64; shift += 7) {
    unsigned char c = *p++;
    out |= uint64_t{c & 0x7fu} << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// One inflate state per thread, reset for each object: setting one up is
// most of the cost of reading a small header.
struct Inflater {
  z_stream z{};
  bool ready = false;
  Inflater() { ready = inflateInit(&z) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

}  // namespace

PackSizes::PackSizes(const fs::path& objects_dir) {
  std::error_code ec;
  std::vector<fs::path> indexes;
  for (auto it = fs::directory_iterator(objects_dir / "pack", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".idx") indexes.push_back(it->path());
  std::sort(indexes.begin(), indexes.end());
  for (const fs::path& idx : indexes) {
    if (packs_.size() == kMaxPacks) break;
    Pack p;
    p.index = map_regular(idx);
    if (!p.index) continue;
    fs::path pack_path = idx;
    pack_path.replace_extension(".pack");
    p.data = map_regular(pack_path);
    if (!p.data) continue;
    std::string_view ix = p.index->bytes();
    std::string_view pk = p.data->bytes();
    const auto* u = reinterpret_cast<const unsigned char*>(ix.data());
    if (ix.size() < kIds + kTrailer || std::memcmp(u, "\377tOc", 4) != 0 || be32(u + 4) != 2) continue;
    if (pk.size() < kPackHeader + kPackTrailer || pk.substr(0, 4) != "PACK") continue;
    bool ordered = true;
    for (size_t b = 1; b < 256 && ordered; ++b) ordered = be32(u + kFanout + 4 * b) >= be32(u + kFanout + 4 * (b - 1));
    if (!ordered) continue;
    uint64_t n = be32(u + kFanout + 255 * 4);
    // Ids, CRCs and offsets must fit before the checksums.
    if (kIds + n * (kIdSize + 8) + kTrailer > ix.size()) continue;
    p.objects = static_cast<uint32_t>(n);
    packs_.push_back(std::move(p));
  }
}

PackSizes::~PackSizes() = default;

std::optional<uint64_t> PackSizes::size_of(const std::array<uint8_t, 20>& id) const {
  for (const Pack& p : packs_) {
    const auto* u = reinterpret_cast<const unsigned char*>(p.index->bytes().data());
    uint32_t lo = id[0] == 0 ? 0 : be32(u + kFanout + 4 * (id[0] - 1));
    uint32_t hi = be32(u + kFanout + 4 * id[0]);
    const unsigned char* ids = u + kIds;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      int c = compare_ids(ids + size_t{mid} * kIdSize, id.data());
      if (c == 0) {
        auto size = size_in(p, mid);
        if (p.index->cut_short() || p.data->cut_short()) return std::nullopt;
        return size;
      }
      if (c < 0) lo = mid + 1;
      else hi = mid;
    }
  }
  return std::nullopt;
}

void PackSizes::sizes_of(std::span<const std::array<uint8_t, 20>* const> ids,
                         std::span<std::optional<uint64_t>> out) const {
  struct Search {
    uint32_t lo, hi;
    uint32_t i;  // in `ids`
  };
  std::vector<Search> searching;
  std::vector<std::pair<uint32_t, uint32_t>> found;  // (position in the index, i)
  for (const Pack& p : packs_) {
    const auto* u = reinterpret_cast<const unsigned char*>(p.index->bytes().data());
    const unsigned char* index_ids = u + kIds;
    searching.clear();
    found.clear();
    for (uint32_t i = 0; i < ids.size(); ++i) {
      if (out[i]) continue;
      const uint8_t first = (*ids[i])[0];
      const uint32_t lo = first == 0 ? 0 : be32(u + kFanout + 4 * (first - 1));
      const uint32_t hi = be32(u + kFanout + 4 * first);
      if (lo >= hi) continue;
      searching.push_back(Search{lo, hi, i});
      __builtin_prefetch(index_ids + size_t{lo + (hi - lo) / 2} * kIdSize);
    }
    // One halving of every search per round; each round's probes were
    // fetched during the round before.
    while (!searching.empty()) {
      size_t kept = 0;
      for (Search s : searching) {
        const uint32_t mid = s.lo + (s.hi - s.lo) / 2;
        const int c = compare_ids(index_ids + size_t{mid} * kIdSize, ids[s.i]->data());
        if (c == 0) {
          found.emplace_back(mid, s.i);
          // Where its pack offset lies, for the next step.
          __builtin_prefetch(u + kIds + size_t{p.objects} * (kIdSize + 4) + size_t{mid} * 4);
          continue;
        }
        if (c < 0) s.lo = mid + 1;
        else s.hi = mid;
        if (s.lo >= s.hi) continue;
        __builtin_prefetch(index_ids + size_t{s.lo + (s.hi - s.lo) / 2} * kIdSize);
        searching[kept++] = s;
      }
      searching.resize(kept);
    }
    // The objects' headers in the pack, fetched side by side too.
    const std::string_view pk = p.data->bytes();
    for (auto [at, i] : found) {
      uint64_t offset = be32(u + kIds + size_t{p.objects} * (kIdSize + 4) + size_t{at} * 4);
      if (!(offset & 0x80000000u) && offset < pk.size()) __builtin_prefetch(pk.data() + offset);
    }
    for (auto [at, i] : found) out[i] = size_in(p, at);
    if (p.index->cut_short() || p.data->cut_short()) {
      for (auto [at, i] : found) out[i].reset();
    }
  }
}

std::optional<uint64_t> PackSizes::size_in(const Pack& p, uint32_t at) const {
  std::string_view ix = p.index->bytes();
  const auto* u = reinterpret_cast<const unsigned char*>(ix.data());
  const size_t n = p.objects;
  uint64_t offset = be32(u + kIds + n * (kIdSize + 4) + size_t{at} * 4);
  if (offset & 0x80000000u) {
    size_t large = kIds + n * (kIdSize + 8) + (offset & 0x7fffffffu) * 8;
    if (large + 8 > ix.size() - kTrailer) return std::nullopt;
    offset = uint64_t{be32(u + large)} << 32 | be32(u + large + 4);
  }
  std::string_view pk = p.data->bytes();
  if (offset < kPackHeader || offset >= pk.size() - kPackTrailer) return std::nullopt;
  const auto* at_obj = reinterpret_cast<const unsigned char*>(pk.data()) + offset;
  const auto* end = reinterpret_cast<const unsigned char*>(pk.data()) + pk.size() - kPackTrailer;

  // Type in bits 4 to 6 of the first byte, size in base-128 after its low four bits.
  const unsigned char* q = at_obj;
  unsigned char c = *q++;
  const unsigned type = (c >> 4) & 7;
  uint64_t size = c & 15;
  for (unsigned shift = 4; c & 0x80; shift += 7) {
    if (q == end || shift > 57) return std::nullopt;
    c = *q++;
    size |= uint64_t{c & 0x7fu} << shift;
  }
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4: return size;
    case 6:  // the base's distance back, then the delta
      do {
        if (q == end || q - at_obj > 32) return std::nullopt;
      } while (*q++ & 0x80);
      break;
    case 7:  // the base's id, then the delta
      if (end - q < static_cast<ptrdiff_t>(kIdSize)) return std::nullopt;
      q += kIdSize;
      break;
    default: return std::nullopt;
  }
  // A delta starts with the base's size and then the result's: two numbers
  // of at most ten bytes each at the start of its compressed data.
  thread_local Inflater inflater;
  if (!inflater.ready || inflateReset(&inflater.z) != Z_OK) return std::nullopt;
  unsigned char head[20];
  z_stream& z = inflater.z;
  z.next_in = const_cast<unsigned char*>(q);
  z.avail_in = static_cast<uInt>(std::min<ptrdiff_t>(end - q, 1 << 16));
  z.next_out = head;
  z.avail_out = sizeof head;
  int rc = inflate(&z, Z_SYNC_FLUSH);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
  const unsigned char* h = head;
  const unsigned char* h_end = head + (sizeof head - z.avail_out);
  uint64_t base_size = 0;
  uint64_t result_size = 0;
  if (!read_varint(h, h_end, base_size) || !read_varint(h, h_end, result_size)) return std::nullopt;
  return result_size;
}

}  // namespace quibra::core::vfs::git
