/*
 * Walks one log line once and turns it into coloured spans, a record flag and at most one level.
 * Scanner::run picks a method by the byte at the current position; that method tries the
 * recognisers from the most specific form to the least, pushes a span for what matched and returns
 * where to resume. The methods influence each other through the scanner's fields: record and words
 * decide whether a level word still counts, and an address at the start followed by a quoted
 * string lets the next plain number be read as a status. The recognisers keep no state and return
 * the end of a match or nothing. sniff runs a fresh Scanner on each unindented line it examines
 * and compares the number of records with the number of those lines.
 */
#include "core/text/line_format_log.h"

#include <algorithm>
#include <array>

#include "core/text/line_format_bytes.h"

namespace quibra::core::line_format::log {

namespace {

using std::size_t;

using namespace bytes;

bool digit_at(std::string_view l, size_t p) { return p < l.size() && is_digit(l[p]); }
// The line ends at p or the byte there is not a word byte.
bool word_boundary(std::string_view l, size_t p) { return !word_at(l, p); }

// Returns p itself when no word byte stands there, so callers can test for an empty run by
// comparing.
size_t word_run_end(std::string_view l, size_t p) {
  while (p < l.size() && is_word(l[p])) ++p;
  return p;
}

struct LevelWord {
  std::string_view word;
  Severity level;
};
constexpr std::array kLevelWords{
    LevelWord{"trace", Severity::Debug},     LevelWord{"debug", Severity::Debug},
    LevelWord{"verbose", Severity::Debug},   LevelWord{"fine", Severity::Debug},
    LevelWord{"finer", Severity::Debug},     LevelWord{"finest", Severity::Debug},
    LevelWord{"dbg", Severity::Debug},       LevelWord{"vrb", Severity::Debug},
    LevelWord{"info", Severity::Info},       LevelWord{"notice", Severity::Info},
    LevelWord{"inf", Severity::Info},        LevelWord{"warn", Severity::Warning},
    LevelWord{"warning", Severity::Warning}, LevelWord{"wrn", Severity::Warning},
    LevelWord{"error", Severity::Error},     LevelWord{"err", Severity::Error},
    LevelWord{"fatal", Severity::Error},     LevelWord{"ftl", Severity::Error},
    LevelWord{"critical", Severity::Error},  LevelWord{"crit", Severity::Error},
    LevelWord{"severe", Severity::Error},    LevelWord{"panic", Severity::Error},
    LevelWord{"emerg", Severity::Error},     LevelWord{"emergency", Severity::Error},
    LevelWord{"alert", Severity::Error},
};
// Sizes the table in severity_word and must equal the length of the longest entry above, here
// "emergency". A longer word without a larger value would index past the table.
constexpr size_t kLongestLevelWord = 9;

constexpr std::array<std::string_view, 5> kLevelKeys{"lvl", "level", "loglevel", "severity", "log_level"};

constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};

// Tokens count as near the line's start below these positions.
constexpr size_t kNearStart = 96;
// One less than kNearStart because the content starts one byte after the bracket: a bracket at 94
// puts its content at 95, still below 96.
constexpr size_t kNearStartBracket = 95;
constexpr size_t kBracketContent = 64;

// Four digits, separator, two, the same separator, two (or the mirror form),
// not followed by a digit.
std::optional<size_t> date_end(std::string_view l, size_t p) {
  // Only the digit counts and the repeated separator are checked, not the ranges, so "99/99/2024"
  // passes as a date.
  auto form = [&](int a, int b, int c) -> std::optional<size_t> {
    auto q = digits(l, p, a);
    if (!q || !(at(l, *q, '-') || at(l, *q, '/'))) return std::nullopt;
    char sep = l[*q];
    auto r = digits(l, *q + 1, b);
    if (!r || !at(l, *r, sep)) return std::nullopt;
    auto e = digits(l, *r + 1, c);
    if (!e || digit_at(l, *e)) return std::nullopt;
    return e;
  };
  if (auto e = form(4, 2, 2)) return e;
  return form(2, 2, 4);
}

bool is_uuid_at(std::string_view l, size_t p) {
  constexpr size_t kLen = 36;
  // The subtraction is unsigned, so p must not lie beyond the end of l; numeric passes the
  // position of a digit inside the line.
  if (l.size() - p < kLen) return false;
  for (size_t i = 0; i < kLen; ++i) {
    char c = l[p + i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !is_hex(c)) return false;
  }
  return word_boundary(l, p + kLen);
}

}  // namespace

std::optional<size_t> digits(std::string_view line, size_t p, int count) {
  for (int i = 0; i < count; ++i)
    if (!digit_at(line, p + size_t(i))) return std::nullopt;
  return p + size_t(count);
}

std::optional<size_t> month_end(std::string_view line, size_t p) {
  // The length test comes first because the three bytes are read without further checks below. The
  // word test keeps "March" from matching as "Mar".
  if (line.size() < p + 3 || word_at(line, p + 3)) return std::nullopt;
  auto key = [](char a, char b, char c) { return uint32_t(uint8_t(a)) << 16 | uint32_t(uint8_t(b)) << 8 | uint8_t(c); };
  static constexpr auto kKeys = [&] {
    std::array<uint32_t, 12> k{};
    for (size_t i = 0; i < 12; ++i) k[i] = key(kMonths[i][0], kMonths[i][1], kMonths[i][2]);
    return k;
  }();
  // The three lowered letters are packed into one integer, so each month costs a single
  // comparison.
  const uint32_t k = key(lower(line[p]), lower(line[p + 1]), lower(line[p + 2]));
  for (uint32_t m : kKeys)
    if (m == k) return p + 3;
  return std::nullopt;
}

std::optional<size_t> time_end(std::string_view line, size_t p) {
  auto h = digits(line, p, 2);
  if (!h || !at(line, *h, ':')) return std::nullopt;
  auto m = digits(line, *h + 1, 2);
  if (!m || digit_at(line, *m)) return std::nullopt;
  size_t q = *m;
  if (at(line, q, ':')) {
    if (auto s = digits(line, q + 1, 2)) {
      q = *s;
      if (at(line, q, '.') || at(line, q, ',')) {
        size_t f = q + 1;
        while (f < line.size() && f - (q + 1) < 10 && is_digit(line[f])) ++f;
        // The loop reads up to ten digits so that a tenth can be noticed. Then the whole fraction
        // is left out: "09:15:02.1234567890" ends at 8, after the seconds.
        size_t count = f - (q + 1);
        if (count >= 1 && count <= 9) q = f;
      }
    }
  }
  // Accepts "+05", "-0700" and "+02:00". Minutes that do not match leave the end after the zone
  // hours, and a sign without two digits stays outside the time.
  if (at(line, q, '+') || at(line, q, '-')) {
    if (auto z = digits(line, q + 1, 2)) {
      q = *z;
      if (at(line, q, ':')) {
        if (auto z2 = digits(line, q + 1, 2)) q = *z2;
      } else if (auto z2 = digits(line, q, 2)) {
        q = *z2;
      }
    }
  } else if (at(line, q, 'Z') || at(line, q, 'z')) {
    ++q;
  }
  if (!word_boundary(line, q)) return std::nullopt;
  return q;
}

std::optional<size_t> timestamp_end(std::string_view line, size_t p) {
  // Every form starts with two digits and a separator, or four digits and one.
  if (!digit_at(line, p) || !digit_at(line, p + 1)) return std::nullopt;
  const bool short_first = at(line, p + 2, ':') || at(line, p + 2, '/') || at(line, p + 2, '-');
  if (!short_first && !(at(line, p + 4, '-') || at(line, p + 4, '/'))) return std::nullopt;
  // Access-log form: 10/Oct/2023:13:55:36 -0700
  if (auto d = digits(line, p, 2); d && at(line, *d, '/')) {
    if (auto mo = month_end(line, *d + 1); mo && at(line, *mo, '/')) {
      if (auto y = digits(line, *mo + 1, 4); y && at(line, *y, ':')) {
        if (auto t = time_end(line, *y + 1)) {
          size_t q = *t;
          if (at(line, q, ' ') && (at(line, q + 1, '+') || at(line, q + 1, '-'))) {
            // time_end stops at the blank, so the zone of this form is read here. With a fifth
            // digit, as in "-07001", the zone is dropped and the end stays after the time.
            if (auto z = digits(line, q + 2, 4); z && word_boundary(line, *z)) q = *z;
          }
          return q;
        }
      }
    }
  }
  if (auto d = date_end(line, p)) {
    size_t q = *d;
    if (q == line.size()) return q;
    if (at(line, q, ' ') || at(line, q, 'T') || at(line, q, 't')) {
      if (auto t = time_end(line, q + 1)) return t;
    }
    // A date stands alone when no time follows: "2024-03-17 foo" ends at 10. "2024-03-17x" is
    // refused, as is a T without a valid time after it.
    if (word_boundary(line, q)) return q;
    return std::nullopt;
  }
  return time_end(line, p);
}

std::optional<size_t> ipv4_end(std::string_view line, size_t p) {
  // A first group of one to three digits needs a dot at one of these places, which turns most
  // numbers away before the loop.
  if (!(at(line, p + 1, '.') || at(line, p + 2, '.') || at(line, p + 3, '.'))) return std::nullopt;
  size_t q = p;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (!at(line, q, '.') || q + 1 >= line.size()) return std::nullopt;
      ++q;
    }
    size_t start = q;
    while (q < line.size() && q - start < 4 && is_digit(line[q])) ++q;
    size_t n = q - start;
    // Four digits are read at most, just to tell a group that is too long. Values are not limited
    // to 255, and what follows the last group is left to the caller.
    if (n == 0 || n > 3) return std::nullopt;
  }
  return q;
}

std::optional<size_t> ipv6_end(std::string_view line, size_t p) {
  // Every address has a colon after at most four hex digits.
  {
    size_t k = p;
    while (k < line.size() && k - p < 4 && is_hex(line[k])) ++k;
    if (!at(line, k, ':')) return std::nullopt;
  }
  size_t q = p;
  int groups = 0;
  bool compressed = false;
  bool v4 = false;
  if (at(line, q, ':') && at(line, q + 1, ':')) {
    compressed = true;
    q += 2;
  }
  while (true) {
    // An embedded IPv4 address ends the address.
    if ((compressed && groups <= 5) || (!compressed && groups == 6)) {
      if (auto e = ipv4_end(line, q)) {
        q = *e;
        v4 = true;
        break;
      }
    }
    size_t start = q;
    while (q < line.size() && q - start < 5 && is_hex(line[q])) ++q;
    size_t n = q - start;
    if (n == 0) {
      // Only the "::" may stand without a group after it.
      if (!compressed || start < 2 || line[start - 1] != ':' || line[start - 2] != ':') return std::nullopt;
      break;
    }
    if (n > 4 || word_at(line, q)) return std::nullopt;
    if (++groups > 8) return std::nullopt;
    if (at(line, q, ':') && at(line, q + 1, ':')) {
      if (compressed) return std::nullopt;
      compressed = true;
      q += 2;
      continue;
    }
    // A lone colon continues the address only before a hex digit. In "fe80::1: up" the last colon
    // therefore stays outside and the address ends at 7.
    if (at(line, q, ':') && q + 1 < line.size() && is_hex(line[q + 1])) {
      ++q;
      continue;
    }
    break;
  }
  if (compressed) {
    // "::" has to stand for at least one group, so seven written groups are the most. A bare "::"
    // is refused too, as it is common in text that holds no address.
    if (groups > 7 || (groups == 0 && !v4)) return std::nullopt;
  } else if (!(groups == 8 && !v4) && !(groups == 6 && v4)) {
    return std::nullopt;
  }
  if (at(line, q, '%')) {
    size_t z = word_run_end(line, q + 1);
    if (z == q + 1) return std::nullopt;
    q = z;
  }
  // A word byte or dot here means the token goes on in some other form, so no shorter address is
  // cut out of it.
  if (word_at(line, q) || at(line, q, '.')) return std::nullopt;
  return q;
}

std::optional<Severity> severity_word(std::string_view token) {
  // Most tokens fail on their length or first letter alone.
  static constexpr auto kByLength = [] {
    // Row n lists the indices of the words with n letters, ended by -1. The fullest row holds
    // eight of the twelve places; a row without a free one would let the search below run out of
    // it.
    std::array<std::array<int8_t, 12>, kLongestLevelWord + 1> t{};
    for (auto& row : t) row.fill(-1);
    for (size_t i = 0; i < kLevelWords.size(); ++i) {
      auto& row = t[kLevelWords[i].word.size()];
      size_t k = 0;
      while (row[k] >= 0) ++k;
      row[k] = int8_t(i);
    }
    return t;
  }();
  if (token.size() > kLongestLevelWord) return std::nullopt;
  const char first = lower(token.empty() ? '\0' : token[0]);
  for (int8_t i : kByLength[token.size()]) {
    if (i < 0) break;
    const auto& w = kLevelWords[size_t(i)];
    if (w.word[0] == first && equals_folded(token, w.word)) return w.level;
  }
  return std::nullopt;
}

bool is_level_key(std::string_view token) {
  return std::ranges::any_of(kLevelKeys, [&](std::string_view k) { return equals_folded(token, k); });
}

void Scanner::push(size_t start, size_t end, HighlightKind kind) {
  if (start >= end) return;
  // One allocation holds the spans of a typical line.
  if (spans.empty()) spans.reserve(16);
  spans.push_back({uint32_t(start), uint32_t(end), kind});
}

void Scanner::address_at(size_t p) {
  // Only an address at the very start of the line marks a record; quoted later reads
  // address_first.
  if (p == 0) record = address_first = true;
}

void Scanner::take_level(size_t start, size_t end, Severity s) {
  // Overwrites any earlier level, so callers that want the first one to win test level before the
  // call.
  level = s;
  record = true;
  push(start, end, severity_kind(s));
}

void Scanner::count_word() {
  // Stops at 255 because a wrap to 0 would make a late level word look like one near the start.
  if (words < 255) ++words;
}

void Scanner::run() {
  const size_t n = line.size();
  size_t p = 0;
  while (p < n) {
    // Tokens start only where no word byte comes before. In "sshd[42]" the bracket is thus no tag
    // and 42 is a plain number, and in "host-7" the sign is dropped and only 7 is coloured.
    if (p > 0 && is_word(line[p - 1])) {
      ++p;
      continue;
    }
    char c = line[p];
    if (c == '[') {
      p = bracket(p);
    } else if (c == '"') {
      p = quoted(p);
    } else if ((c == '+' || c == '-') && digit_at(line, p + 1)) {
      p = numeric(p, p + 1);
    } else if (c == ':' && at(line, p + 1, ':')) {
      if (auto e = ipv6_end(line, p)) {
        push(p, *e, HighlightKind::Constant);
        address_at(p);
        p = *e;
      } else {
        p += 2;
      }
    } else if (is_digit(c)) {
      p = numeric(p, p);
    } else if (is_alpha(c) || c == '_') {
      p = word(p);
    } else {
      ++p;
    }
  }
}

size_t Scanner::bracket(size_t p) {
  // Look no further than the longest content allows.
  std::string_view ahead = line.substr(p + 1, kBracketContent + 1);
  size_t found = ahead.find(']');
  if (found == std::string_view::npos) return p + 1;
  size_t close = p + 1 + found;
  if (close == p + 1) return close + 1;
  std::string_view content = line.substr(p + 1, close - p - 1);
  const size_t cs = p + 1;
  // An end equal to the size means the whole content matched; an empty optional never equals it.
  if (timestamp_end(content, 0) == content.size()) {
    push(cs, close, HighlightKind::Number);
    if (p < kNearStartBracket) record = true;
    return close + 1;
  }
  // A level counts only while the line still looks like a header: it is already a record, or at
  // most one word has been counted.
  if (auto s = severity_word(content); s && !level && p < kNearStartBracket && (record || words <= 1)) {
    take_level(cs, close, *s);
    return close + 1;
  }
  if (ipv6_end(content, 0) == content.size()) {
    push(cs, close, HighlightKind::Constant);
    address_at(p);
    return close + 1;
  }
  if (p < kNearStartBracket && std::ranges::none_of(content, is_space)) {
    push(cs, close, HighlightKind::Type);
    return close + 1;
  }
  // Nothing fitted, so just the bracket is consumed and run scans the content as ordinary text.
  return p + 1;
}

size_t Scanner::quoted(size_t p) {
  if (p > unclosed_quote_) return p + 1;
  for (size_t q = p + 1; q < line.size(); ++q) {
    if (line[q] == '\\') {
      ++q;
    } else if (line[q] == '"') {
      push(p, q + 1, HighlightKind::String);
      // Access logs place the status right after the quoted request. numeric uses up this flag.
      if (address_first && !level) status_next = true;
      return q + 1;
    }
  }
  unclosed_quote_ = p;
  return p + 1;
}

size_t Scanner::word(size_t p) {
  const size_t w = word_run_end(line, p);
  // Syslog date: Mar  7 09:15:02 [2024]
  if (w - p == 3 && at(line, w, ' ') && month_end(line, p)) {
    const size_t m = w;
    size_t q = m + 1;
    // Single-digit days are padded with a second blank, as in "Mar  7".
    if (at(line, q, ' ')) ++q;
    size_t day = q;
    while (q < line.size() && q - day < 3 && is_digit(line[q])) ++q;
    if (q - day >= 1 && q - day <= 2 && at(line, q, ' ')) {
      if (auto t = time_end(line, q + 1)) {
        size_t e = *t;
        if (at(line, e, ' ')) {
          if (auto y = digits(line, e + 1, 4); y && word_boundary(line, *y)) e = *y;
        }
        push(p, e, HighlightKind::Number);
        if (p < kNearStart) record = true;
        return e;
      }
    }
  }
  // An address starting with a letter has its first group end at a colon.
  if (w - p <= 4 && at(line, w, ':')) {
    if (auto e = ipv6_end(line, p)) {
      push(p, *e, HighlightKind::Constant);
      address_at(p);
      return *e;
    }
  }
  if (at(line, w, '=') && !at(line, w + 1, '=')) {
    push(p, w, HighlightKind::Property);
    if (is_level_key(line.substr(p, w - p))) {
      size_t v = word_run_end(line, w + 1);
      if (auto s = severity_word(line.substr(w + 1, v - w - 1))) {
        record = true;
        // The first level wins, but a later level value is still consumed: in "lvl=WARN
        // level=error" the word error gets no span.
        if (!level) take_level(w + 1, v, *s);
        return v;
      }
    }
    return w + 1;
  }
  if (auto s = severity_word(line.substr(p, w - p)); s && !level && p < kNearStart && (record || words <= 1)) {
    take_level(p, w, *s);
    return w;
  }
  if (p >= short_name_end_) {
    auto name_byte = [](char c) { return is_word(c) || c == '$'; };
    size_t e = p;
    while (e < line.size() && name_byte(line[e])) ++e;
    int segments = 1;
    while (at(line, e, '.') && word_at(line, e + 1)) {
      e += 1;
      while (e < line.size() && name_byte(line[e])) ++e;
      ++segments;
    }
    // Three segments make a name such as "com.acme.Billing". For "acme.Billing" only the first
    // word is consumed, and short_name_end_ spares the next word the same walk.
    if (segments >= 3) {
      push(p, e, HighlightKind::Type);
      return e;
    }
    short_name_end_ = e;
  }
  count_word();
  return w;
}

size_t Scanner::numeric(size_t s, size_t d) {
  // Timestamps and addresses begin at d, without the sign; a plain number or status begins at s
  // and includes it.
  if (auto e = timestamp_end(line, d)) {
    push(d, *e, HighlightKind::Number);
    if (d < kNearStart) record = true;
    return *e;
  }
  if (auto e = ipv6_end(line, d)) {
    push(d, *e, HighlightKind::Constant);
    address_at(d);
    return *e;
  }
  if (auto a = ipv4_end(line, d)) {
    size_t e = *a;
    if (at(line, e, ':')) {
      size_t q = e + 1;
      while (q < line.size() && q - (e + 1) < 6 && is_digit(line[q])) ++q;
      // Six digits are read at most, to tell a port that is too long. In that case e stays before
      // the colon and the address is coloured alone.
      if (q - (e + 1) >= 1 && q - (e + 1) <= 5) e = q;
    }
    if (!word_at(line, e) && !at(line, e, '.')) {
      push(d, e, HighlightKind::Constant);
      address_at(d);
      return e;
    }
  }
  if (is_uuid_at(line, d)) {
    push(d, d + 36, HighlightKind::Constant);
    return d + 36;
  }
  size_t b;
  if (at(line, d, '0') && (at(line, d + 1, 'x') || at(line, d + 1, 'X')) && d + 2 < line.size() &&
      is_hex(line[d + 2])) {
    b = d + 2;
    while (b < line.size() && is_hex(line[b])) ++b;
  } else if (d < body_end_) {
    // A later group of the decimal body already measured ends where it did.
    b = body_end_;
  } else {
    b = d;
    while (b < line.size() && is_digit(line[b])) ++b;
    while (at(line, b, '.') && digit_at(line, b + 1)) {
      b += 1;
      while (b < line.size() && is_digit(line[b])) ++b;
    }
    // In "1.2.3abc" the body ends at 5 and the suffix is too long, so the scan resumes after the
    // 1. The groups 2 and 3 then reuse this end instead of measuring again.
    body_end_ = b;
  }
  size_t suffix_end = word_run_end(line, b);
  // Up to two word bytes pass as a unit, so "250ms" is a number while "404abc" counts as a word.
  if (suffix_end - b > 2) {
    count_word();
    return word_run_end(line, d);
  }
  size_t e = suffix_end;
  if (at(line, e, '%')) ++e;
  bool status = status_next;
  // Cleared by the first number that gets this far, whether or not it has the shape of a status,
  // so a later size such as 2326 is not tested.
  status_next = false;
  if (status && e - d == 3 && is_digit(line[d]) && is_digit(line[d + 1]) && is_digit(line[d + 2])) {
    if (line[d] == '4') {
      take_level(s, e, Severity::Warning);
    } else if (line[d] == '5') {
      take_level(s, e, Severity::Error);
    } else {
      // Codes outside 4xx and 5xx set the level to Info but keep the number colour.
      level = Severity::Info;
      push(s, e, HighlightKind::Number);
    }
    return e;
  }
  push(s, e, HighlightKind::Number);
  return e;
}

bool sniff(std::string_view head) {
  constexpr int kExamined = 64;
  int examined = 0, counted = 0, records = 0;
  bytes::for_each_line(head, [&](std::string_view l) {
    if (l.empty()) return true;
    ++examined;
    // Indented lines use up the examined limit but not the counted total, so a long stack trace
    // does not outweigh its record.
    if (!is_space(l[0])) {
      ++counted;
      Scanner scan(l);
      scan.run();
      if (scan.record) ++records;
    }
    return examined < kExamined;
  });
  return records >= 2 && records * 2 >= counted;
}

}  // namespace quibra::core::line_format::log
