/*
 * Walks the entries of a git index held in memory and compares two such indexes entry by entry.
 * The constructor reads the header, and each call to next() decodes one entry at at_ and moves
 * past it, using the caller's record as both output and state. After the last entry, next() checks
 * the extension blocks before reporting the end. changed_records() runs two walks in lockstep and
 * collects the new records whose data differs.
 */
#include "core/vfs/git_index_file.h"

#include <cstring>

namespace quibra::core::vfs::git {

namespace {

constexpr size_t kHeader = 12;
constexpr size_t kChecksum = 20;
constexpr size_t kFixed = 62;  // stat data, mode, object id and flags
constexpr uint16_t kExtended = 0x4000;

uint32_t be32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

uint16_t be16(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

}  // namespace

IndexWalk::IndexWalk(std::string_view bytes) : bytes_(bytes) {
  // The minimum size also keeps the later subtraction of kChecksum from wrapping below zero.
  if (bytes.size() < kHeader + kChecksum || bytes.substr(0, 4) != "DIRC") return;
  version_ = be32(bytes.data() + 4);
  count_ = be32(bytes.data() + 8);
  at_ = kHeader;
  ok_ = version_ >= 2 && version_ <= 4;
}

bool IndexWalk::next(IndexRecord& r) {
  if (!ok_) return false;
  // False means either the end or a failure, so callers must check ok() afterwards.
  if (read_ == count_) {
    if (!extensions_ok()) return fail();
    return false;
  }
  const size_t limit = bytes_.size() - kChecksum;
  if (at_ + kFixed > limit) return fail();
  const char* p = bytes_.data() + at_;
  r.mtime_seconds = static_cast<int32_t>(be32(p + 8));
  r.mtime_nanoseconds = be32(p + 12);
  r.mode = be32(p + 24);
  std::memcpy(r.id.data(), p + 40, r.id.size());
  const uint16_t flags = be16(p + 60);
  r.stage = (flags >> 12) & 3;
  size_t name_at = at_ + kFixed;
  if ((flags & kExtended) != 0) {
    if (version_ < 3) return fail();
    name_at += 2;
  }
  if (name_at > limit) return fail();
  if (version_ == 4) {
    // The number of bytes to drop from the previous path, as git encodes it.
    size_t q = name_at;
    if (q >= limit) return fail();
    auto c = static_cast<unsigned char>(bytes_[q++]);
    uint64_t strip = c & 127;
    while ((c & 128) != 0) {
      // The cap on strip keeps the shift below within 64 bits.
      if (q >= limit || strip > (uint64_t{1} << 40)) return fail();
      c = static_cast<unsigned char>(bytes_[q++]);
      // Each continuation adds one before shifting, so bytes 0x80 0x00 give 128, not a second
      // encoding of 0.
      strip = ((strip + 1) << 7) | (c & 127);
    }
    if (strip > r.path.size()) return fail();
    const void* nul = std::memchr(bytes_.data() + q, '\0', limit - q);
    if (nul == nullptr) return fail();
    size_t end = static_cast<const char*>(nul) - bytes_.data();
    // The prefix comes from the path left by the previous call, so the caller must pass the same
    // record, unaltered, each time.
    r.path.resize(r.path.size() - strip);
    r.path.append(bytes_.data() + q, end - q);
    at_ = end + 1;
  } else {
    const void* nul = std::memchr(bytes_.data() + name_at, '\0', limit - name_at);
    if (nul == nullptr) return fail();
    size_t len = static_cast<const char*>(nul) - (bytes_.data() + name_at);
    const size_t field = flags & 0xFFF;
    // 0xFFF means the length did not fit in 12 bits, so only the NUL marks the end.
    if (field != 0xFFF && field != len) return fail();
    r.path.assign(bytes_.data() + name_at, len);
    // Entries are padded with one to eight NUL bytes to a multiple of eight.
    size_t size = ((name_at - at_) + len + 8) & ~size_t{7};
    if (at_ + size > limit) return fail();
    at_ += size;
  }
  ++read_;
  return true;
}

bool IndexWalk::extensions_ok() const {
  const size_t limit = bytes_.size() - kChecksum;
  for (size_t at = at_; at < limit;) {
    if (limit - at < 8) return false;
    char first = bytes_[at];
    // A lowercase first letter marks an extension that a reader must understand, so the index is
    // refused.
    if (first >= 'a' && first <= 'z') return false;
    uint64_t size = be32(bytes_.data() + at + 4);
    if (size > limit - at - 8) return false;
    at += 8 + size;
  }
  return true;
}

bool changed_records(std::string_view old_bytes, std::string_view new_bytes, std::vector<IndexRecord>& changed) {
  changed.clear();
  IndexWalk was(old_bytes);
  IndexWalk now(new_bytes);
  if (!was.ok() || !now.ok() || was.count() != now.count()) return false;
  IndexRecord a;
  IndexRecord b;
  while (true) {
    bool more_a = was.next(a);
    bool more_b = now.next(b);
    if (more_a != more_b) return false;
    if (!more_a) break;
    // Any added, removed or renamed path ends the comparison; changed may then already hold
    // earlier records.
    if (a.stage != b.stage || a.path != b.path) return false;
    if (!a.same_data(b)) changed.push_back(b);
  }
  return was.ok() && now.ok();
}

}  // namespace quibra::core::vfs::git
