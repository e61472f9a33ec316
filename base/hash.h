#pragma once
// Content digests (BLAKE3) and the element hash of move detection
// (SipHash-1-3 with the all-zero key).
#include <blake3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/io_error.h"

namespace quibra::base {

using Blake3Digest = std::array<std::uint8_t, BLAKE3_OUT_LEN>;

class Blake3Hasher {
 public:
  Blake3Hasher() { blake3_hasher_init(&state_); }
  void update(std::span<const std::byte> bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }
  void update(std::string_view bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }
  // The digest of everything fed so far; more may be fed afterwards.
  Blake3Digest finalize() const;
  void reset() { blake3_hasher_reset(&state_); }

 private:
  blake3_hasher state_;
};

Blake3Digest blake3(std::string_view bytes);
Blake3Digest blake3(std::span<const std::byte> bytes);

// The digest of a regular file's content, read in 128 KiB steps. Anything
// but a regular file is refused before it is read. With a token, cancelling
// ends the read with an Interrupted error.
IoResult<Blake3Digest> blake3_file(const std::filesystem::path& path, const CancellationToken* cancel = nullptr);
// The same for an open descriptor, read from its current offset to the end.
IoResult<Blake3Digest> blake3_fd(int fd, std::string_view name, const CancellationToken* cancel = nullptr);

// 64 lower-case hexadecimal characters.
std::string to_hex(const Blake3Digest& digest);
// Reads 64 hexadecimal characters (either case); none for anything else.
std::optional<Blake3Digest> digest_from_hex(std::string_view hex);

// Compares in time independent of where the digests differ.
bool digests_equal(const Blake3Digest& a, const Blake3Digest& b);

// FNV-1a, 64 bits, with the standard offset basis and prime: a stable hash of
// short names (endpoint scopes, tag colours), never of contents.
class Fnv1a64 {
 public:
  void update(std::string_view bytes) {
    for (unsigned char b : bytes) {
      h_ ^= b;
      h_ *= 0x100000001b3ull;
    }
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

inline std::uint64_t fnv1a_64(std::string_view bytes) {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

// SipHash-1-3, streaming: one compression round per word, three at the end.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void update(std::string_view bytes);
  void update_u64_le(std::uint64_t v);
  std::uint64_t finish() const;

 private:
  std::uint64_t v_[4];
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The element hash of move detection: SipHash-1-3 with the zero key over the
// length as a little-endian u64, then the bytes.
std::uint64_t element_hash(std::string_view bytes);

// element_hash of each piece into out (as many as pieces). Where the processor
// has 512-bit vectors and the pieces are long enough to gain by it, eight are
// hashed side by side.
void element_hashes(std::span<const std::string_view> pieces, std::span<std::uint64_t> out);

}  // namespace quibra::base
