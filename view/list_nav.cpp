/*
 * Computes list navigation as plain row indices, leaving it to the caller to act on the answer. A
 * key name becomes a move, and `step` applies that move to the rows' count and tree shape,
 * yielding a row to select, a row to toggle or nothing. Searching is separate: `find_row`
 * lowercases the query once, then each visited row's text, into code points and compares those.
 * Nothing is kept between calls, so the current row is passed in each time.
 */
#include "view/list_nav.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/utf8.h"

namespace quibra::view::list_nav {

std::optional<ListMove> ListMove::from_key(std::string_view key) {
  if (key == "up") return ListMove{Step{-1}};
  if (key == "down") return ListMove{Step{1}};
  if (key == "pageup") return ListMove{Page{-1}};
  if (key == "pagedown") return ListMove{Page{1}};
  if (key == "home") return ListMove{Home{}};
  if (key == "end") return ListMove{End{}};
  if (key == "left") return ListMove{Left{}};
  if (key == "right") return ListMove{Right{}};
  return std::nullopt;
}

namespace {

// cur + delta, saturating at 0 and capped at last.
uint64_t moved(uint64_t cur, int64_t delta, uint64_t last) {
  if (delta < 0) {
    const uint64_t back = uint64_t(-(delta + 1)) + 1;  // |delta| without overflow
    return back >= cur ? 0 : cur - back;
  }
  const uint64_t fwd = uint64_t(delta);
  // Comparing with the room left avoids a sum that could wrap. It needs cur <= last, which `step`
  // ensures by clamping first.
  return fwd >= last - cur ? last : cur + fwd;
}

}  // namespace

ListStep step(const ListRows& rows, std::optional<uint64_t> current, uint64_t page, const ListMove& move) {
  const uint64_t count = rows.row_count();
  if (count == 0) return {ListStep::Nothing{}};
  const uint64_t last = count - 1;
  // A current row past the end counts as the last: 9 in a list of 5 becomes 4. The 0 for no
  // current row is a filler, so branches where that matters test `current` itself.
  const uint64_t cur = current ? std::min(*current, last) : 0;
  using Sel = ListStep::Select;
  return std::visit(
      [&]<class M>(const M& m) -> ListStep {
        if constexpr (std::is_same_v<M, ListMove::Step>) {
          if (!current) return {Sel{0}};
          return {Sel{moved(cur, m.n, last)}};
        } else if constexpr (std::is_same_v<M, ListMove::Page>) {
          if (!current) return {Sel{0}};
          const uint64_t p = std::max<uint64_t>(page, 1);
          // Widened before negating, since the negation of INT32_MIN does not fit in 32 bits.
          const uint64_t n = m.n < 0 ? uint64_t(-(int64_t(m.n))) : uint64_t(m.n);
          // Dividing tells whether p * n would wrap before it is computed; n != 0 guards the
          // division.
          if (n != 0 && p > std::numeric_limits<uint64_t>::max() / n) return {Sel{m.n < 0 ? 0 : last}};
          const uint64_t dist = p * n;
          if (m.n < 0) return {Sel{dist >= cur ? 0 : cur - dist}};
          return {Sel{dist >= last - cur ? last : cur + dist}};
        } else if constexpr (std::is_same_v<M, ListMove::Home>) {
          return {Sel{0}};
        } else if constexpr (std::is_same_v<M, ListMove::End>) {
          return {Sel{last}};
        } else if constexpr (std::is_same_v<M, ListMove::Left>) {
          if (!current) return {Sel{0}};
          // A row that cannot expand answers none, which differs from false, so it falls through
          // to its parent.
          if (rows.is_collapsed(cur) == std::optional<bool>(false)) return {ListStep::Toggle{cur}};
          if (const auto parent = rows.parent_row(cur)) return {Sel{std::min(*parent, last)}};
          return {Sel{0}};
        } else {
          if (!current) return {ListStep::Nothing{}};
          if (rows.is_collapsed(cur) == std::optional<bool>(true)) return {ListStep::Toggle{cur}};
          // The bound comes first, so cur + 1 is a valid row whatever the rows answer.
          if (cur < last && rows.has_child_below(cur)) return {Sel{cur + 1}};
          return {ListStep::Nothing{}};
        }
      },
      move.value);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Needs pos < s.size() and advances it by at least one byte, which lets the caller's loop end. The
// bytes C3 9F give 3 << 6 | 0x1F = 0xDF.
char32_t decode(std::string_view s, size_t& pos) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t len = base::utf8_sequence_length(s.substr(pos));
  if (len == 0) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  switch (len) {
    case 1:
      return b[0];
    case 2:
      return char32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
    case 3:
      return char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
    default:
      return char32_t(b[0] & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 | char32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F);
  }
}

// Character by character with the full mappings of the root locale (one
// character may become several), into `out`, which is reused.
void lower_into(std::string_view text, std::u32string& out) {
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? char32_t(c + ('a' - 'A')) : char32_t(c));
      ++pos;
      continue;
    }
    // Mapped alone, a character has no neighbours to depend on: a word-final Σ becomes σ like any
    // other, so a partly typed query still matches.
    const char32_t cp = decode(text, pos);
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, cp);
    constexpr int32_t kMapped = 8;
    UChar dst[kMapped];
    UErrorCode err = U_ZERO_ERROR;
    // "" is the root locale; a null locale would take the process's.
    const int32_t m = u_strToLower(dst, kMapped, src, src_len, "", &err);
    // A failed, empty or oversized mapping keeps the character unchanged.
    if (U_FAILURE(err) || m <= 0 || m > kMapped) {
      out.push_back(cp);
      continue;
    }
    for (int32_t i = 0; i < m;) {
      UChar32 mapped;
      U16_NEXT(dst, i, m, mapped);
      out.push_back(static_cast<char32_t>(mapped));
    }
  }
}

enum class Match : uint8_t { None, Inner, Prefix };

Match match_of(std::u32string_view text, std::u32string_view query) {
  if (text.size() < query.size()) return Match::None;
  if (text.starts_with(query)) return Match::Prefix;
  // Position 0 was ruled out just above, so the search starts at 1.
  return text.find(query, 1) != std::u32string_view::npos ? Match::Inner : Match::None;
}

}  // namespace

std::optional<uint64_t> find_row(uint64_t row_count, const RowText& text, std::string_view query,
                                 std::optional<uint64_t> current, FindMode mode) {
  std::u32string q;
  lower_into(query, q);
  // Must precede the row_count - 1 below, which would wrap for an empty list.
  if (row_count == 0 || q.empty()) return std::nullopt;
  std::u32string buf;
  const auto match_at = [&](uint64_t row) {
    lower_into(text(row), buf);
    return match_of(buf, q);
  };
  const std::optional<uint64_t> b = current ? std::optional(std::min(*current, row_count - 1)) : std::nullopt;
  switch (mode) {
    case FindMode::Typed: {
      // Starting on the current row keeps the selection in place while a longer query still
      // matches its prefix.
      const uint64_t start = b.value_or(0);
      std::optional<uint64_t> inner;
      for (uint64_t k = 0; k < row_count; ++k) {
        const uint64_t row = start + k < row_count ? start + k : start + k - row_count;
        const Match m = match_at(row);
        if (m == Match::Prefix) return row;
        // Only the first inner match is remembered, as a prefix match may still follow further on.
        if (m == Match::Inner && !inner) inner = row;
      }
      return inner;
    }
    case FindMode::Next: {
      // Starts after the current row, which is thus visited last and found again if it is the sole
      // match.
      const uint64_t start = b ? (*b + 1 == row_count ? 0 : *b + 1) : 0;
      for (uint64_t k = 0; k < row_count; ++k) {
        const uint64_t row = start + k < row_count ? start + k : start + k - row_count;
        if (match_at(row) != Match::None) return row;
      }
      return std::nullopt;
    }
    case FindMode::Previous: {
      const uint64_t start = b ? (*b == 0 ? row_count - 1 : *b - 1) : row_count - 1;
      for (uint64_t k = 0; k < row_count; ++k) {
        // Walks down and wraps: with 3 rows and start 1 the order is 1, 0, 2. Adding row_count
        // before subtracting k keeps the unsigned value from wrapping.
        const uint64_t row = k <= start ? start - k : start + row_count - k;
        if (match_at(row) != Match::None) return row;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace quibra::view::list_nav
