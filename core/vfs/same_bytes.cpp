/*
 * Walks both streams in step from offset 0 to the listed size and chooses on each turn by what the
 * sides know: holes on both are passed, a hole against data needs only the data read and tested
 * for zeros, and data on both is read and compared. Each of the three ways moves both streams by
 * the same amount before the shared offset grows, so they stay aligned. The overload for paths
 * opens the files and hands their streams to this walk.
 */
#include "core/vfs/same_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "core/vfs/known_zeros.h"

namespace quibra::core::vfs {

namespace {

constexpr size_t kStep = size_t{1} << 20;

// Comparing the bytes with themselves shifted by one shows that each equals the next, so a zero
// first byte makes the whole run zero: {0, 0, 5} compares {0, 0} with {0, 5} and fails. The empty
// case must leave first, as it has no first byte and size() - 1 would wrap.
bool all_zero(std::span<const std::byte> bytes) {
  if (bytes.empty()) return true;
  if (bytes[0] != std::byte{0}) return false;
  return std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

struct Side {
  size_t index;
  ByteStream* stream;
  content::KnownZeros* zeros;  // null where the stream cannot tell
  std::string_view name;
  // Stays null until the first fill, so a side that is only passed over costs no buffer.
  std::unique_ptr<std::byte[]> buf;

  uint64_t known_zeros() const { return zeros ? zeros->known_zeros() : 0; }
};

}  // namespace

SameBytes same_bytes(ByteStream& left, ByteStream& right, uint64_t size,
                                const std::array<std::string_view, 2>& names, const base::CancellationToken* cancel) {
  std::array<Side, 2> sides{Side{0, &left, dynamic_cast<content::KnownZeros*>(&left), names[0], nullptr},
                            Side{1, &right, dynamic_cast<content::KnownZeros*>(&right), names[1], nullptr}};
  auto fail = [&](const Side& s, std::string_view why, base::IoErrorKind kind = base::IoErrorKind::InvalidData) {
    return std::unexpected(
        SameBytesError{s.index, base::IoError{kind, fmt::format("failed to compare {}: {}", s.name, why)}});
  };
  auto shrank = [&](const Side& s, uint64_t at) {
    return fail(s, fmt::format("it shrank during the scan from its listed {} bytes to {}", size, at));
  };
  // Exactly `want` bytes into the side's buffer, short only at its end.
  auto fill = [&](Side& s, size_t want) -> std::expected<size_t, SameBytesError> {
    if (!s.buf) s.buf = std::make_unique_for_overwrite<std::byte[]>(kStep);
    size_t got = 0;
    // A read may return less than asked, so only a read of 0 bytes counts as the end.
    while (got < want) {
      auto n = s.stream->read(std::span(s.buf.get() + got, want - got));
      if (!n) return fail(s, n.error().message, n.error().kind);
      if (*n == 0) break;
      got += *n;
    }
    return got;
  };
  uint64_t at = 0;
  while (at < size) {
    if (cancel && cancel->is_cancelled())
      return std::unexpected(SameBytesError{0, base::IoError{base::IoErrorKind::Interrupted, "cancelled"}});
    const uint64_t left_over = size - at;
    // Capped at what is left, so a hole that runs past the listed size cannot carry `at` beyond
    // it.
    const uint64_t z0 = std::min(sides[0].known_zeros(), left_over), z1 = std::min(sides[1].known_zeros(), left_over);
    if (z0 > 0 && z1 > 0) {
      // A hole on both sides: nothing to read.
      const uint64_t n = std::min(z0, z1);
      sides[0].zeros->pass(n);
      sides[1].zeros->pass(n);
      at += n;
      continue;
    }
    if (z0 > 0 || z1 > 0) {
      // A hole against data: the data must be zeros.
      Side& hole = sides[z0 > 0 ? 0 : 1];
      Side& data = sides[z0 > 0 ? 1 : 0];
      // One of z0 and z1 is 0 here, so the larger is the hole's length, cut down to what the
      // buffer holds.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(z0, z1), kStep));
      auto got = fill(data, want);
      if (!got) return std::unexpected(got.error());
      if (*got < want) return shrank(data, at + *got);
      if (!all_zero(std::span(data.buf.get(), *got))) return false;
      hole.zeros->pass(*got);
      at += *got;
      continue;
    }
    // Data on both sides.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left_over, kStep));
    for (Side& s : sides) {
      auto got = fill(s, want);
      if (!got) return std::unexpected(got.error());
      if (*got < want) return shrank(s, at + *got);
    }
    if (std::memcmp(sides[0].buf.get(), sides[1].buf.get(), want) != 0) return false;
    at += want;
  }
  // Equal so far: a side with more to read grew after it was listed.
  for (Side& s : sides) {
    std::byte one[1];
    auto n = s.stream->read(one);
    if (!n) return fail(s, n.error().message, n.error().kind);
    if (*n > 0) return fail(s, fmt::format("it grew during the scan beyond its listed {} bytes", size));
  }
  return true;
}

SameBytes same_bytes(const Vfs& left_vfs, const Path& left, const Vfs& right_vfs, const Path& right,
                                uint64_t size, const base::CancellationToken* cancel) {
  // The views passed on below point into these strings, so they must live until the compare
  // returns.
  const std::string names[2] = {left.string(), right.string()};
  auto unopened = [&](size_t side, const base::IoError& e) {
    return std::unexpected(
        SameBytesError{side, base::IoError{e.kind, fmt::format("failed to compare {}: {}", names[side], e.message)}});
  };
  auto l = left_vfs.open_read(left);
  if (!l) return unopened(0, l.error());
  auto r = right_vfs.open_read(right);
  if (!r) return unopened(1, r.error());
  return same_bytes(**l, **r, size, {names[0], names[1]}, cancel);
}

}  // namespace quibra::core::vfs
