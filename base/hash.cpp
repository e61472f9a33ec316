#include "base/hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

namespace quibra::base {

Blake3Digest Blake3Hasher::finalize() const {
  Blake3Digest out;
  blake3_hasher_finalize(&state_, out.data(), out.size());
  return out;
}

Blake3Digest blake3(std::string_view bytes) {
  Blake3Hasher h;
  h.update(bytes);
  return h.finalize();
}

Blake3Digest blake3(std::span<const std::byte> bytes) {
  Blake3Hasher h;
  h.update(bytes);
  return h.finalize();
}

IoResult<Blake3Digest> blake3_fd(int fd, std::string_view name, const CancellationToken* cancel) {
  constexpr std::size_t kRead = 128 * 1024;
  auto buf = std::make_unique_for_overwrite<std::byte[]>(kRead);
  Blake3Hasher h;
  while (true) {
    if (cancel && cancel->is_cancelled()) return io_error(IoErrorKind::Interrupted, std::string(name) + ": cancelled");
    ssize_t n = ::read(fd, buf.get(), kRead);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(name);
    }
    if (n == 0) return h.finalize();
    h.update(std::span<const std::byte>(buf.get(), static_cast<std::size_t>(n)));
  }
}

IoResult<Blake3Digest> blake3_file(const std::filesystem::path& path, const CancellationToken* cancel) {
  const std::string name = path.string();
  // O_NONBLOCK so a FIFO cannot stall the open; fstat then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno_error(name);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno_error(name);
  if (!S_ISREG(st.st_mode)) return io_error(IoErrorKind::InvalidInput, name + ": not a regular file");
  // Regular files never block; plain reads from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return blake3_fd(fd, name, cancel);
}

std::string to_hex(const Blake3Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::optional<Blake3Digest> digest_from_hex(std::string_view hex) {
  Blake3Digest out;
  if (hex.size() != out.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

bool digests_equal(const Blake3Digest& a, const Blake3Digest& b) {
  // No early exit: four words folded into one, then read through an opaque
  // store. Byte by byte through a volatile accumulator cost more than every
  // other step of a status pass.
  static_assert(sizeof(Blake3Digest) % sizeof(std::uint64_t) == 0);
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i < a.size(); i += sizeof diff) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    diff |= x ^ y;
  }
  volatile std::uint64_t folded = diff;
  return folded == 0;
}

namespace {

inline void sip_round(std::uint64_t* v) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

inline void compress(std::uint64_t* v, std::uint64_t m) {
  v[3] ^= m;
  sip_round(v);
  v[0] ^= m;
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL} {}

void SipHasher13::update(std::string_view bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // Top up a partial word first.
  while (ntail_ != 0 && i < bytes.size()) {
    tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i++])} << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(v_, tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // Whole words loaded as words, with the state in locals: stores to the
  // member state could alias the bytes and kept every round in memory.
  std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m;
    std::memcpy(&m, bytes.data() + i, sizeof m);
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    compress(v, m);
  }
  std::copy(std::begin(v), std::end(v), v_);
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * ntail_++);
}

void SipHasher13::update_u64_le(std::uint64_t v) {
  char b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<char>(v >> (8 * k));
  update(std::string_view(b, 8));
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  compress(v, tail_ | (length_ << 56));
  v[2] ^= 0xff;
  sip_round(v);
  sip_round(v);
  sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 h(k0, k1);
  h.update(bytes);
  return h.finish();
}

std::uint64_t element_hash(std::string_view bytes) {
  SipHasher13 h;
  h.update_u64_le(bytes.size());
  h.update(bytes);
  return h.finish();
}

}  // namespace quibra::base
