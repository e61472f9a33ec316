#include "base/ascii.h"

#include <cstdint>
#include <cstring>

namespace quibra::base {

bool is_printable_ascii(std::string_view s) {
  // Eight bytes at a time: a byte at or above 0x80, below 0x20 or equal to
  // 0x7F leaves its top bit set in one of the three words tested. The two
  // borrow tests are exact once no byte has its top bit set, which the word
  // itself shows.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  auto word_ok = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, s.data() + at, 8);
    const uint64_t below = (w - kOnes * 0x20) & ~w;
    const uint64_t del = w ^ (kOnes * 0x7F);
    const uint64_t is_del = (del - kOnes) & ~del;
    return ((w | below | is_del) & kTops) == 0;
  };
  if (s.size() < 8) {
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
  }
  // The last word overlaps the one before it rather than leaving bytes over.
  for (size_t i = 0; i + 8 < s.size(); i += 8)
    if (!word_ok(i)) return false;
  return word_ok(s.size() - 8);
}

}  // namespace quibra::base
