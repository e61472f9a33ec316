#include "base/hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
// GCC 12 takes the intrinsics' own undefined placeholders for uninitialised reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

#include "base/invariant.h"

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

// Whole little-endian words, `words` of them. The state is the caller's
// locals: stores to a member state could alias the bytes and kept every round
// in memory.
inline void compress_words(std::uint64_t* v, const char* bytes, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t m;
    std::memcpy(&m, bytes + 8 * i, sizeof m);
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    compress(v, m);
  }
}

// The last word carries the pending bytes and the length's low byte on top.
inline std::uint64_t finish_state(std::uint64_t* v, std::uint64_t tail, std::uint64_t length) {
  compress(v, tail | (length << 56));
  v[2] ^= 0xff;
  sip_round(v);
  sip_round(v);
  sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The bytes past the last whole word, little-endian.
inline std::uint64_t tail_word(std::string_view bytes) {
  std::uint64_t tail = 0;
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = whole; i < bytes.size(); ++i) {
    tail |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i - whole));
  }
  return tail;
}

constexpr std::uint64_t kInit[4] = {0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL,
                                    0x7465646279746573ULL};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v_{k0 ^ kInit[0], k1 ^ kInit[1], k0 ^ kInit[2], k1 ^ kInit[3]} {}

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
  std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  const std::size_t words = (bytes.size() - i) / 8;
  compress_words(v, bytes.data() + i, words);
  i += 8 * words;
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
  return finish_state(v, tail_, length_);
}

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 h(k0, k1);
  h.update(bytes);
  return h.finish();
}

std::uint64_t element_hash(std::string_view bytes) {
  // The length word, then the bytes, as one call: elements are hashed by the
  // hundred thousand, and the streaming hasher's per-call steps showed.
  std::uint64_t v[4] = {kInit[0], kInit[1], kInit[2], kInit[3]};
  compress(v, bytes.size());
  const std::size_t words = bytes.size() / 8;
  compress_words(v, bytes.data(), words);
  return finish_state(v, tail_word(bytes), bytes.size() + 8);
}

namespace {

#if defined(__x86_64__)
#define QUIBRA_WIDE __attribute__((target("avx512f")))

QUIBRA_WIDE void wide_compress(__m512i* v, __m512i m) {
  v[3] = _mm512_xor_si512(v[3], m);
  v[0] = _mm512_add_epi64(v[0], v[1]);
  v[1] = _mm512_xor_si512(_mm512_rol_epi64(v[1], 13), v[0]);
  v[0] = _mm512_rol_epi64(v[0], 32);
  v[2] = _mm512_add_epi64(v[2], v[3]);
  v[3] = _mm512_xor_si512(_mm512_rol_epi64(v[3], 16), v[2]);
  v[0] = _mm512_add_epi64(v[0], v[3]);
  v[3] = _mm512_xor_si512(_mm512_rol_epi64(v[3], 21), v[0]);
  v[2] = _mm512_add_epi64(v[2], v[1]);
  v[1] = _mm512_xor_si512(_mm512_rol_epi64(v[1], 17), v[2]);
  v[2] = _mm512_rol_epi64(v[2], 32);
  v[0] = _mm512_xor_si512(v[0], m);
}

// One lane's four state words out of the vectors, or into them.
QUIBRA_WIDE void lane_out(const __m512i* v, int lane, std::uint64_t* s) {
  alignas(64) std::uint64_t words[8];
  for (int k = 0; k < 4; ++k) {
    _mm512_store_si512(words, v[k]);
    s[k] = words[lane];
  }
}

QUIBRA_WIDE void lane_in(__m512i* v, int lane, const std::uint64_t* s) {
  alignas(64) std::uint64_t words[8];
  for (int k = 0; k < 4; ++k) {
    _mm512_store_si512(words, v[k]);
    words[lane] = s[k];
    v[k] = _mm512_load_si512(words);
  }
}

// Eight pieces at a time, one per 64-bit lane, each lane taking the scalar
// steps above on its own piece. The lanes read their whole words in step for
// as long as every lane has one; a lane whose piece has none left finishes it
// in scalar code and takes the next piece, so pieces of any lengths share the
// lanes. A lane with no piece left reads a zero word, and nothing of it is kept.
QUIBRA_WIDE void element_hashes_wide(std::span<const std::string_view> pieces, std::span<std::uint64_t> out) {
  static const std::uint64_t kZero = 0;
  __m512i v[4];
  alignas(64) std::uint64_t at[8];    // address of each lane's next word
  alignas(64) std::uint64_t step[8];  // 8 while the lane has a piece, else 0
  std::size_t left[8];                // whole words still to read
  std::size_t piece[8];
  std::size_t next = 0;
  auto busy = [&](int lane) { return step[lane] != 0; };

  auto take = [&](int lane) {
    std::uint64_t s[4] = {kInit[0], kInit[1], kInit[2], kInit[3]};
    if (next < pieces.size()) {
      const std::string_view p = pieces[next];
      compress(s, p.size());
      piece[lane] = next++;
      at[lane] = reinterpret_cast<std::uintptr_t>(p.data());
      step[lane] = 8;
      left[lane] = p.size() / 8;
    } else {
      at[lane] = reinterpret_cast<std::uintptr_t>(&kZero);
      step[lane] = 0;
      left[lane] = SIZE_MAX;
    }
    lane_in(v, lane, s);
  };
  for (int lane = 0; lane < 8; ++lane) take(lane);

  while (std::any_of(step, step + 8, [](std::uint64_t s) { return s != 0; })) {
    const std::size_t words = *std::min_element(left, left + 8);
    __m512i addr = _mm512_load_si512(at);
    const __m512i stride = _mm512_load_si512(step);
    // The state in locals: `v` is shared with the lane helpers and would
    // otherwise make the loop store and reload it every word.
    __m512i s[4] = {v[0], v[1], v[2], v[3]};
    for (std::size_t w = 0; w < words; ++w) {
      wide_compress(s, _mm512_i64gather_epi64(addr, nullptr, 1));
      addr = _mm512_add_epi64(addr, stride);
    }
    std::copy(s, s + 4, v);
    _mm512_store_si512(at, addr);
    for (int lane = 0; lane < 8; ++lane) {
      if (!busy(lane) || (left[lane] -= words) != 0) continue;
      const std::string_view p = pieces[piece[lane]];
      std::uint64_t s[4];
      lane_out(v, lane, s);
      out[piece[lane]] = finish_state(s, tail_word(p), p.size() + 8);
      take(lane);
    }
  }
}
#undef QUIBRA_WIDE
#endif

}  // namespace

void element_hashes(std::span<const std::string_view> pieces, std::span<std::uint64_t> out) {
  QUIBRA_INVARIANT(out.size() == pieces.size(), "one element hash a piece");
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx512f");
  // Lanes pay for a piece's start and end in scalar code: below a few hundred
  // bytes a piece, or a few pieces, they lose to the plain loop.
  std::size_t bytes = 0;
  for (const std::string_view p : pieces) bytes += p.size();
  if (wide && pieces.size() >= 4 && bytes >= 256 * pieces.size()) {
    element_hashes_wide(pieces, out);
    return;
  }
#endif
  for (std::size_t i = 0; i < pieces.size(); ++i) out[i] = element_hash(pieces[i]);
}

}  // namespace quibra::base
