/*
 * Shortens UTF-8 texts by whole characters, cutting where a character starts. Text indexes those
 * starts; cut_shared measures both texts with it, takes shared leading text away first and leaves
 * cutting at the end to fit, while initials uses it to try ever longer beginnings of each word.
 */
#include "app/shorten.h"

#include <algorithm>

#include "base/utf8.h"

namespace quibra::app::shorten {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Byte offsets where each character starts, and the text's end.
std::vector<size_t> starts_of(std::string_view text) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!base::is_utf8_continuation(text[i])) out.push_back(i);
  out.push_back(text.size());
  return out;
}

// Borrows its bytes, so the string behind them must outlive it. Counts past the end are clamped,
// which makes from() empty there.
struct Text {
  std::string_view bytes;
  std::vector<size_t> starts;  // one per character, then the end
  explicit Text(std::string_view b) : bytes(b), starts(starts_of(b)) {}
  size_t chars() const { return starts.size() - 1; }
  std::string_view first(size_t n) const { return bytes.substr(0, starts[std::min(n, chars())]); }
  std::string_view from(size_t n) const { return bytes.substr(starts[std::min(n, chars())]); }
};

// The first limit - 1 characters and "…" when the text is longer than the limit.
std::string fit(const Text& t, size_t limit) {
  if (t.chars() <= limit) return std::string(t.bytes);
  return std::string(t.first(limit == 0 ? 0 : limit - 1)) + std::string(kEllipsis);
}

}  // namespace

std::pair<std::string, std::string> cut_shared(std::string_view a, std::string_view b, size_t limit) {
  Text ta(a);
  Text tb(b);
  if (ta.chars() <= limit && tb.chars() <= limit) return {std::string(a), std::string(b)};
  size_t shared = 0;
  while (shared < ta.chars() && shared < tb.chars() && ta.first(shared + 1) == tb.first(shared + 1)) ++shared;
  size_t longer = std::max(ta.chars(), tb.chars());
  // Cannot wrap, because the early return leaves longer above limit. The 1 pays for the ellipsis:
  // 8 characters at limit 5 lose 4.
  size_t lose = longer - limit + 1;
  auto lead = [](std::string_view rest) { return std::string(kEllipsis) + std::string(rest); };
  if (limit >= 2 && shared >= lose) return {lead(ta.from(lose)), lead(tb.from(lose))};
  // The shared part cannot absorb the whole cut, so all of it goes and fit trims the end:
  // "aXXXXXX" beside "aYYYYYY" at limit 4 gives "…XX…".
  if (limit > 2 && shared > 0) {
    auto cut = [&](const Text& t) {
      std::string s = lead(t.from(shared));
      Text shorter(s);
      return fit(shorter, limit);
    };
    return {cut(ta), cut(tb)};
  }
  return {fit(ta, limit), fit(tb, limit)};
}

std::vector<std::string> initials(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    Text word(words[i]);
    std::string pick(words[i]);
    // Heads are tested against the earlier words, not their picks: after "main", "master" passes
    // over "m" and "ma" and becomes "mas". A repeated word finds no free head and stays whole.
    for (size_t n = 1; n < word.chars(); ++n) {
      std::string_view head = word.first(n);
      bool taken = std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i),
                               [&](const std::string& earlier) { return std::string_view(earlier).starts_with(head); });
      if (!taken) {
        pick = std::string(head);
        break;
      }
    }
    out.push_back(std::move(pick));
  }
  return out;
}

}  // namespace quibra::app::shorten
