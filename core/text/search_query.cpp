#include "core/text/search_query.h"

#include <emmintrin.h>
#include <re2/filtered_re2.h>
#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/utf8.h"
#include "core/text/case_map.h"
#include "core/text/regex_syntax.h"

namespace quibra::core::search_query {

namespace {

constexpr uint64_t kStep = 1 << 20;          // counting steps and stream blocks
constexpr uint64_t kLongLine = 8 << 20;      // an over-long line is searched in pieces this long
constexpr uint64_t kBinaryHead = 8192;       // where a NUL makes a stream binary
constexpr int64_t kMaxMem = 1'572'864;       // RE2 gives two thirds to the program: 1 MiB
constexpr uint64_t kRegexLongestMatch = 4096;

std::string_view view_of(const re2::StringPiece& s) { return {s.data(), s.size()}; }
re2::StringPiece piece_of(std::string_view s) { return {s.data(), s.size()}; }

// How common a byte is in text and code, higher for more common; the
// prefilter looks for a literal's least common byte.
constexpr std::array<uint8_t, 256> make_frequencies() {
  std::array<uint8_t, 256> f{};
  for (int b = 0; b < 256; ++b) f[b] = b >= 0x80 ? 20 : 10;  // other bytes, controls
  constexpr std::string_view lower = "etaoinsrhldcumfpgwybvkxjqz";
  for (size_t i = 0; i < lower.size(); ++i) {
    f[static_cast<uint8_t>(lower[i])] = static_cast<uint8_t>(250 - 6 * i);
    f[static_cast<uint8_t>(lower[i] - 'a' + 'A')] = static_cast<uint8_t>(150 - 4 * i);
  }
  for (char d = '0'; d <= '9'; ++d) f[static_cast<uint8_t>(d)] = 140;
  f[' '] = 255;
  f['\n'] = 200;
  f['\t'] = 120;
  for (char c : std::string_view("_.,;:()=\"'-/*")) f[static_cast<uint8_t>(c)] = 130;
  for (char c : std::string_view("{}[]<>#&|+!?%$@\\^`~")) f[static_cast<uint8_t>(c)] = 60;
  return f;
}
constexpr std::array<uint8_t, 256> kFrequency = make_frequencies();

constexpr bool is_ascii_letter(uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
constexpr uint8_t ascii_lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? b | 0x20 : b; }

// One literal a matching line must hold. Candidates are the places where
// its two least common bytes both sit, tested 16 places at a time; each is
// then compared whole. With `fold`, ASCII case is ignored (the literal is
// stored in lower case).
class Literal {
 public:
  Literal(std::string bytes, bool fold) : bytes_(std::move(bytes)), fold_(fold) {
    if (fold_)
      std::transform(bytes_.begin(), bytes_.end(), bytes_.begin(),
                     [](char c) { return static_cast<char>(ascii_lower(static_cast<uint8_t>(c))); });
    auto cost = [&](size_t i) {
      const auto b = static_cast<uint8_t>(bytes_[i]);
      return fold_ && is_ascii_letter(b) ? std::max(kFrequency[b], kFrequency[b & ~0x20]) : kFrequency[b];
    };
    for (size_t i = 1; i < bytes_.size(); ++i)
      if (cost(i) < cost(rare_[0])) rare_[0] = i;
    rare_[1] = rare_[0] == 0 && bytes_.size() > 1 ? 1 : 0;
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (i != rare_[0] && cost(i) < cost(rare_[1])) rare_[1] = i;
    for (int k = 0; k < 2; ++k) {
      const auto b = static_cast<uint8_t>(bytes_[rare_[k]]);
      const bool both = fold_ && is_ascii_letter(b);
      lower_[k] = _mm_set1_epi8(static_cast<char>(b));
      upper_[k] = _mm_set1_epi8(static_cast<char>(both ? b & ~0x20 : b));
    }
    reach_ = std::max(rare_[0], rare_[1]) + 16;
  }

  size_t size() const { return bytes_.size(); }

  // Where the next occurrence at or after `from` starts, or npos.
  size_t find(std::string_view hay, size_t from) const {
    const size_t n = bytes_.size();
    const char* p = hay.data();
    size_t i = from;
    for (; i + reach_ <= hay.size() && i + n <= hay.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + rare_[0]));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + rare_[1]));
      const __m128i hit_a = _mm_or_si128(_mm_cmpeq_epi8(a, lower_[0]), _mm_cmpeq_epi8(a, upper_[0]));
      const __m128i hit_b = _mm_or_si128(_mm_cmpeq_epi8(b, lower_[1]), _mm_cmpeq_epi8(b, upper_[1]));
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit_a, hit_b))); mask != 0;
           mask &= mask - 1) {
        const size_t start = i + static_cast<size_t>(std::countr_zero(mask));
        if (start + n <= hay.size() && matches_at(hay, start)) return start;
      }
    }
    for (; i + n <= hay.size(); ++i)
      if (matches_at(hay, i)) return i;
    return std::string_view::npos;
  }

 private:
  bool matches_at(std::string_view hay, size_t start) const {
    if (!fold_) return std::memcmp(hay.data() + start, bytes_.data(), bytes_.size()) == 0;
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (ascii_lower(static_cast<uint8_t>(hay[start + i])) != static_cast<uint8_t>(bytes_[i])) return false;
    return true;
  }

  std::string bytes_;
  bool fold_;
  std::array<size_t, 2> rare_{0, 0};
  std::array<__m128i, 2> lower_{}, upper_{};
  size_t reach_ = 16;  // bytes a test of 16 places reads past its first place
};

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// RE2 folds k and s to the Kelvin and long s signs as well, which an ASCII
// compare would miss.
bool folds_beyond_ascii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return (c | 0x20) == 'k' || (c | 0x20) == 's'; });
}

// The line's content: without its final LF and a CR before it, or a final lone CR.
std::string_view content_of(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

struct CompiledQuery::Compiled {
  std::unique_ptr<RE2> re;
  uint64_t longest = 0;
  bool utf8 = true;
  // Literals one of which every matching line holds; none: every line is searched.
  std::vector<std::string> literals;
  bool fold = false;
  // The matches are exactly the occurrences of the one literal, none of
  // which can hold a line's terminator: counted without the engine.
  bool counts_literal = false;
  // Without anchors, a line's match is also a match of the text around it,
  // so one search of a chunk finds the next line that may match.
  bool searches_ahead = false;

  // Calls `f(start, end)` for each non-empty match until it answers false.
  template <class F>
  void each_match(std::string_view text, F&& f, size_t from = 0) const {
    const re2::StringPiece whole = piece_of(text);
    size_t pos = from;
    re2::StringPiece m;
    while (pos <= text.size() && re->Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
      const auto start = static_cast<size_t>(m.data() - text.data());
      const size_t end = start + m.size();
      if (end > start) {
        if (!f(start, end)) return;
        pos = end;
      } else {
        // Past an empty match by one character.
        const size_t len = utf8 ? base::utf8_sequence_length(text.substr(end, 4)) : 1;
        pos = end + std::max<size_t>(len, 1);
      }
    }
  }
};

// Compiling.

std::expected<std::string, std::string> parse_hex_needle(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ':') digits += c;
  if (digits.empty()) return std::unexpected(std::string("empty query"));
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (char c : digits) {
    if (value(c) < 0) {
      // The byte as the character of that code point.
      std::string shown;
      base::append_utf8(shown, static_cast<uint8_t>(c));
      return std::unexpected(fmt::format("not a hex digit: {}", shown));
    }
  }
  if (digits.size() % 2 != 0) return std::unexpected(std::string("hex needs two digits per byte"));
  std::string needle;
  for (size_t i = 0; i < digits.size(); i += 2) needle += static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1]));
  return needle;
}

std::expected<CompiledQuery, std::string> SearchQuery::compile() const {
  if (text.empty()) return std::unexpected(std::string("empty query"));
  auto c = std::make_shared<CompiledQuery::Compiled>();
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kMaxMem);
  options.set_case_sensitive(case_sensitive);
  std::string pattern;
  switch (mode) {
    case QueryMode::Text:
      pattern = RE2::QuoteMeta(piece_of(text));
      c->longest = 4 * text.size();
      // A case-insensitive text with letters beyond ASCII, or with k or s,
      // can match bytes an ASCII compare misses.
      if (case_sensitive || (is_ascii(text) && !folds_beyond_ascii(text))) {
        c->literals.push_back(text);
        c->fold = !case_sensitive;
        c->counts_literal = !whole_word && text.find_first_of("\r\n") == std::string::npos;
      }
      break;
    case QueryMode::Regex:
      pattern = regex_syntax::to_re2(text);
      c->longest = kRegexLongestMatch;
      break;
    case QueryMode::Hex: {
      auto needle = parse_hex_needle(text);
      if (!needle) return std::unexpected(needle.error());
      // Latin-1 makes each \xHH one raw byte.
      options.set_encoding(RE2::Options::EncodingLatin1);
      options.set_case_sensitive(true);
      for (char b : *needle) pattern += fmt::format("\\x{:02x}", static_cast<uint8_t>(b));
      c->longest = needle->size();
      c->utf8 = false;
      break;
    }
  }
  if (whole_word && mode != QueryMode::Hex) pattern = fmt::format("\\b(?:{})\\b", pattern);
  c->re = std::make_unique<RE2>(piece_of(pattern), options);
  if (!c->re->ok()) {
    if (c->re->error_code() == RE2::ErrorPatternTooLarge) return std::unexpected(std::string("pattern too large"));
    return std::unexpected(c->re->error());
  }

  if (mode == QueryMode::Regex && is_ascii(pattern)) {
    // RE2's required atoms, lower-cased: any one of them is in every match.
    re2::FilteredRE2 filter(3);
    int id = 0;
    std::vector<std::string> atoms;
    if (filter.Add(piece_of(pattern), options, &id) == RE2::NoError) {
      filter.Compile(&atoms);
      std::vector<int> unfiltered;
      filter.AllPotentials({}, &unfiltered);
      // Flags inside the pattern may turn case folding on.
      const bool may_fold = !case_sensitive || pattern.find("(?") != std::string::npos;
      const bool sound = !atoms.empty() && unfiltered.empty() &&
                         std::none_of(atoms.begin(), atoms.end(), [&](const std::string& a) {
                           return a.empty() || (may_fold && folds_beyond_ascii(a));
                         });
      if (sound) {
        c->literals = std::move(atoms);
        c->fold = true;
      }
    }
  }
  c->searches_ahead = c->literals.empty() && pattern.find_first_of("^$") == std::string::npos &&
                      pattern.find("\\A") == std::string::npos && pattern.find("\\z") == std::string::npos;
  return CompiledQuery(std::move(c));
}

// Matching.

uint64_t CompiledQuery::longest_match() const { return compiled_->longest; }

std::vector<MatchRange> CompiledQuery::matches_in(std::string_view bytes) const {
  std::vector<MatchRange> out;
  compiled_->each_match(bytes, [&](size_t s, size_t e) {
    out.push_back(MatchRange{static_cast<uint32_t>(s), static_cast<uint32_t>(e)});
    return true;
  });
  return out;
}

std::vector<MatchRange> CompiledQuery::matches_in_line(const content::ContentSnapshot& snapshot, uint32_t line) const {
  if (line >= snapshot.line_count()) return {};
  const CowBytes bytes = snapshot.line_bytes(line);
  return matches_in(content_of(bytes.view()));
}

namespace {

// `scan_lines` over loaded bytes with literals a matching line must hold:
// the step's lines are searched as one run for the literals, and only the
// lines holding one go to the engine. Same steps as line by line.
LineStep scan_lines_prefiltered(const CompiledQuery::Compiled& c, const content::ContentSnapshot& snapshot,
                                std::string_view all, uint32_t from_line, uint64_t budget, unsigned limit,
                                std::vector<LineMatch>& hits) {
  const uint32_t count = snapshot.line_count();
  if (hits.size() >= limit) {
    hits.resize(limit);
    return LineStep{0, from_line, true};
  }
  const uint64_t start = snapshot.line_range(from_line).first;
  // Whole lines until the budget is covered: up to the line that holds its last byte.
  const uint64_t want = std::max<uint64_t>(budget, 1);
  const uint32_t last = want > all.size() - start ? count - 1 : snapshot.line_at_offset(start + want - 1);
  const uint64_t stop = snapshot.line_range(last).second;
  const std::string_view run = all.substr(start, stop - start);
  std::vector<Literal> literals;
  for (const auto& l : c.literals) literals.emplace_back(l, c.fold);
  for (size_t pos = 0; pos < run.size();) {
    size_t hit = std::string_view::npos;
    for (const Literal& l : literals) hit = std::min(hit, l.find(run, pos));
    if (hit == std::string_view::npos) break;
    const uint32_t line = snapshot.line_at_offset(start + hit);
    const auto [line_start, line_end] = snapshot.line_range(line);
    bool full = false;
    c.each_match(content_of(all.substr(line_start, line_end - line_start)), [&](size_t s, size_t e) {
      hits.push_back(LineMatch{line, static_cast<uint32_t>(s), static_cast<uint32_t>(e)});
      full = hits.size() >= limit;
      return !full;
    });
    if (full) return LineStep{line_end - start, line + 1, true};
    pos = line_end - start;
  }
  return LineStep{stop - start, last + 1, false};
}

}  // namespace

LineStep CompiledQuery::scan_lines(const content::ContentSnapshot& snapshot, uint32_t from_line, uint64_t budget,
                                   unsigned limit, std::vector<LineMatch>& hits) const {
  const uint32_t count = snapshot.line_count();
  if (from_line >= count) return LineStep{0, count, false};
  if (const auto* loaded = std::get_if<content::BytesRepr>(&snapshot.repr); loaded && !compiled_->literals.empty())
    return scan_lines_prefiltered(*compiled_, snapshot, loaded->bytes.as_bytes(), from_line, budget, limit, hits);
  uint64_t scanned = 0;
  for (uint32_t i = from_line;; ++i) {
    if (hits.size() >= limit) {
      hits.resize(limit);
      return LineStep{scanned, i, true};
    }
    const CowBytes bytes = snapshot.line_bytes(i);
    bool full = false;
    compiled_->each_match(content_of(bytes.view()), [&](size_t s, size_t e) {
      hits.push_back(LineMatch{i, static_cast<uint32_t>(s), static_cast<uint32_t>(e)});
      full = hits.size() >= limit;
      return !full;
    });
    scanned += bytes.size();
    if (full) return LineStep{scanned, i + 1, true};
    if (scanned >= budget) return LineStep{scanned, i + 1, false};
    if (i + 1 == count) return LineStep{scanned, count, false};
  }
}

ByteStep CompiledQuery::scan_bytes(const content::ContentSnapshot& snapshot, uint64_t from, uint64_t budget,
                                   unsigned limit, std::vector<std::pair<uint64_t, uint64_t>>& hits) const {
  const uint64_t len = snapshot.len_bytes();
  if (from >= len) return ByteStep{len, 0, false};
  const uint64_t step = std::max<uint64_t>(budget, 1);
  const uint64_t end = from + step < from ? len : std::min(from + step, len);
  const uint64_t window_end = std::min(end + compiled_->longest < end ? len : end + compiled_->longest, len);
  const CowBytes window = snapshot.bytes_in_range(from, window_end);
  std::optional<ByteStep> stopped;
  uint64_t next = end;
  compiled_->each_match(window.view(), [&](size_t s, size_t e) {
    const uint64_t at = from + s;
    if (at >= end) return false;
    if (hits.size() >= limit) {
      stopped = ByteStep{at, at - from, true};
      return false;
    }
    hits.emplace_back(at, from + e);
    next = std::max(next, from + e);
    return true;
  });
  // Past a match that reached beyond the step, so that no match starting
  // inside it is found again: steps find what one search of all bytes finds.
  return stopped ? *stopped : ByteStep{next, next - from, false};
}

std::optional<MatchCount> CompiledQuery::count_in_content(const content::ContentSnapshot& snapshot, bool bytes_mode,
                                                          uint32_t cap, const Progress& progress) const {
  MatchCount out;
  if (bytes_mode) {
    std::vector<std::pair<uint64_t, uint64_t>> hits;
    for (uint64_t at = 0; at < snapshot.len_bytes();) {
      const ByteStep step = scan_bytes(snapshot, at, kStep, cap, hits);
      out.bytes += step.scanned;
      if (step.full) break;
      at = step.next;
      if (!progress(step.scanned)) return std::nullopt;
    }
    out.matches = static_cast<uint32_t>(hits.size());
  } else {
    std::vector<LineMatch> hits;
    for (uint32_t line = 0; line < snapshot.line_count();) {
      const LineStep step = scan_lines(snapshot, line, kStep, cap, hits);
      out.bytes += step.scanned;
      if (step.full) break;
      line = step.next_line;
      if (!progress(step.scanned)) return std::nullopt;
    }
    out.matches = static_cast<uint32_t>(hits.size());
  }
  out.capped = out.matches >= cap;
  return out;
}

std::pair<uint32_t, CountEnd> CompiledQuery::count_kept(const content::ContentSnapshot& snapshot, bool bytes_mode,
                                                        uint32_t cap, const Keep& keep,
                                                        const std::function<bool()>& keep_going) const {
  uint32_t count = 0;
  constexpr unsigned kNoLimit = static_cast<unsigned>(-1);
  if (bytes_mode) {
    std::vector<std::pair<uint64_t, uint64_t>> hits;
    for (uint64_t at = 0; at < snapshot.len_bytes() && count < cap;) {
      hits.clear();
      const ByteStep step = scan_bytes(snapshot, at, kStep, kNoLimit, hits);
      for (const auto& [start, end] : hits) {
        if (count >= cap) break;
        count += keep(snapshot.line_at_offset(start), start);
      }
      at = step.next;
      if (!keep_going()) return {count, CountEnd::Stopped};
    }
  } else {
    std::vector<LineMatch> hits;
    for (uint32_t line = 0; line < snapshot.line_count() && count < cap;) {
      hits.clear();
      const LineStep step = scan_lines(snapshot, line, kStep, kNoLimit, hits);
      for (const LineMatch& m : hits) {
        if (count >= cap) break;
        count += keep(m.line, snapshot.line_range(m.line).first + m.start);
      }
      line = step.next_line;
      if (!keep_going()) return {count, CountEnd::Stopped};
    }
  }
  return {count, count >= cap ? CountEnd::Capped : CountEnd::UnderCap};
}

namespace {

// Counts matches in the lines of a chunk, each line's content searched on its
// own; the literal prefilter skips the lines that cannot match.
class LineCounter {
 public:
  LineCounter(const CompiledQuery::Compiled& c, uint32_t cap) : c_(c), cap_(cap) {
    for (const auto& l : c.literals) literals_.emplace_back(l, c.fold);
  }
  uint32_t count() const { return count_; }

  // False when the count reached the cap.
  bool add(std::string_view chunk) {
    if (c_.counts_literal) {
      Literal& l = literals_.front();
      for (size_t at = l.find(chunk, 0); at != std::string_view::npos; at = l.find(chunk, at + l.size()))
        if (++count_ >= cap_) return false;
      return true;
    }
    if (literals_.empty() && !c_.searches_ahead) {
      for (size_t pos = 0; pos < chunk.size();) {
        const size_t nl = line_end(chunk, pos);
        if (!add_line(chunk.substr(pos, nl - pos))) return false;
        pos = nl;
      }
      return true;
    }
    const re2::StringPiece whole = piece_of(chunk);
    for (size_t pos = 0; pos < chunk.size();) {
      size_t hit = std::string_view::npos;
      if (literals_.empty()) {
        re2::StringPiece m;
        if (c_.re->Match(whole, pos, chunk.size(), RE2::UNANCHORED, &m, 1))
          hit = static_cast<size_t>(m.data() - chunk.data());
      }
      for (const Literal& l : literals_) hit = std::min(hit, l.find(chunk, pos));
      if (hit == std::string_view::npos) break;
      const void* before = hit > pos ? ::memrchr(chunk.data() + pos, '\n', hit - pos) : nullptr;
      const size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - chunk.data()) + 1 : pos;
      const size_t end = line_end(chunk, hit);
      if (!add_line(chunk.substr(start, end - start))) return false;
      pos = end;
    }
    return true;
  }

 private:
  // Just past the line's LF, or the chunk's end.
  static size_t line_end(std::string_view chunk, size_t from) {
    const void* nl = std::memchr(chunk.data() + from, '\n', chunk.size() - from);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) + 1 : chunk.size();
  }
  bool add_line(std::string_view line) {
    bool under = true;
    c_.each_match(content_of(line), [&](size_t, size_t) {
      under = ++count_ < cap_;
      return under;
    });
    return under;
  }

  const CompiledQuery::Compiled& c_;
  uint32_t cap_;
  uint32_t count_ = 0;
  std::vector<Literal> literals_;
};

}  // namespace

base::IoResult<MatchCount> CompiledQuery::count_in_stream(vfs::ByteStream& reader, bool bytes_mode, uint32_t cap,
                                                          const Progress& progress) const {
  const Compiled& c = *compiled_;
  // One buffer: the bytes carried from earlier blocks, then the block read
  // straight behind them.
  size_t room = kStep + c.longest + kStep;
  std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(room);
  size_t filled = 0;
  size_t resume = 0;  // bytes mode: the end of the last match counted, within the carry
  uint64_t total = 0;
  uint32_t byte_count = 0;
  LineCounter lines(c, cap);
  auto matches = [&] { return bytes_mode ? byte_count : lines.count(); };
  auto capped = [&] { return base::IoResult<MatchCount>(MatchCount{total, matches(), true, false}); };

  for (;;) {
    if (room < filled + kStep) {
      room = std::max(room * 2, filled + kStep);
      auto grown = std::make_unique_for_overwrite<char[]>(room);
      std::memcpy(grown.get(), buf.get(), filled);
      buf = std::move(grown);
    }
    base::IoResult<size_t> got = reader.read(std::as_writable_bytes(std::span(buf.get() + filled, kStep)));
    if (!got) {
      if (got.error().kind == base::IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(got.error()));
    }
    const size_t n = *got;
    const bool at_end = n == 0;
    if (!bytes_mode && total < kBinaryHead &&
        std::memchr(buf.get() + filled, 0, std::min<uint64_t>(n, kBinaryHead - total)) != nullptr)
      return MatchCount{total, matches(), false, true};
    total += n;
    filled += n;
    const std::string_view carry(buf.get(), filled);

    size_t done = 0;  // bytes of the carry dealt with
    if (bytes_mode) {
      const size_t keep = at_end ? filled : (filled > c.longest ? filled - c.longest : 0);
      bool reached = false;
      size_t counted_end = resume;
      c.each_match(
          carry,
          [&](size_t s, size_t e) {
            if (s >= keep) return false;
            counted_end = e;
            reached = ++byte_count >= cap;
            return !reached;
          },
          resume);
      if (reached) return capped();
      done = keep;
      // A match counted may reach past what is dropped; the next search
      // starts after it, as one search of all bytes would.
      resume = counted_end > keep ? counted_end - keep : 0;
    } else {
      // Lines end in the new bytes only: the carry held no LF before them.
      const void* last = n > 0 ? ::memrchr(buf.get() + filled - n, '\n', n) : nullptr;
      if (at_end) {
        done = filled;
      } else if (last) {
        done = static_cast<size_t>(static_cast<const char*>(last) - buf.get()) + 1;
      } else if (filled >= kLongLine) {
        done = filled;  // an over-long line, searched in pieces
      }
      if (done > 0 && !lines.add(carry.substr(0, done))) return capped();
    }
    if (at_end) return MatchCount{total, matches(), false, false};
    if (done > 0) {
      std::memmove(buf.get(), buf.get() + done, filled - done);
      filled -= done;
    }
    if (!progress(n)) return base::io_error(base::IoErrorKind::Interrupted, "the count was stopped");
  }
}

// Replacing.

std::optional<std::string> CompiledQuery::replacement(std::string_view haystack, uint32_t start, uint32_t end,
                                                      std::string_view template_text, bool expand) const {
  QUIBRA_INVARIANT(start <= haystack.size() + 1, "a replaced match starts within its haystack");
  const RE2& re = *compiled_->re;
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> found(static_cast<size_t>(groups));
  if (start > haystack.size() ||
      !re.Match(piece_of(haystack), start, haystack.size(), RE2::UNANCHORED, found.data(), groups))
    return std::nullopt;
  if (found[0].data() != haystack.data() + start || found[0].size() != end - start) return std::nullopt;
  if (!expand) return std::string(template_text);

  std::string out;
  const auto& names = re.NamedCapturingGroups();
  auto is_name = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
  };
  auto group = [&](std::string_view name) {
    int index = -1;
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      index = name.size() > 9 ? -1 : std::stoi(std::string(name));
    } else if (auto it = names.find(std::string(name)); it != names.end()) {
      index = it->second;
    }
    // An unknown group expands to nothing.
    if (index >= 0 && index < groups) out.append(view_of(found[static_cast<size_t>(index)]));
  };
  for (size_t i = 0; i < template_text.size();) {
    const char ch = template_text[i];
    if (ch != '$' || i + 1 >= template_text.size()) {
      out += ch;
      ++i;
      continue;
    }
    const char next = template_text[i + 1];
    if (next == '$') {
      out += '$';
      i += 2;
    } else if (next == '{') {
      const size_t close = template_text.find('}', i + 2);
      const std::string_view name =
          close == std::string_view::npos ? std::string_view() : template_text.substr(i + 2, close - i - 2);
      if (close == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), is_name)) {
        out += '$';
        ++i;
      } else {
        group(name);
        i = close + 1;
      }
    } else if (is_name(next)) {
      size_t j = i + 1;
      while (j < template_text.size() && is_name(template_text[j])) ++j;
      group(template_text.substr(i + 1, j - i - 1));
      i = j;
    } else {
      out += '$';
      ++i;
    }
  }
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

namespace {

icu::UnicodeString unicode_of(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

std::string keep_case(std::string_view matched, std::string_view replacement) {
  const icu::UnicodeString m = unicode_of(matched);
  int letters = 0;
  bool all_lower = true, all_upper = true, first_upper = false, rest_lower = true;
  for (int32_t i = 0; i < m.length(); i = m.moveIndex32(i, 1)) {
    const UChar32 ch = m.char32At(i);
    if (!u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) continue;
    const bool upper = u_hasBinaryProperty(ch, UCHAR_UPPERCASE);
    const bool lower = u_hasBinaryProperty(ch, UCHAR_LOWERCASE);
    if (letters == 0) {
      first_upper = upper;
    } else if (!lower) {
      rest_lower = false;
    }
    all_lower = all_lower && lower;
    all_upper = all_upper && upper;
    ++letters;
  }
  if (letters == 0) return std::string(replacement);
  if (all_lower) return case_map::to_lower_full(replacement);
  if (letters >= 2 && all_upper) return case_map::to_upper_full(replacement);
  if (first_upper && rest_lower) {
    icu::UnicodeString r = unicode_of(replacement);
    std::string out;
    for (int32_t i = 0; i < r.length(); i = r.moveIndex32(i, 1)) {
      const UChar32 ch = r.char32At(i);
      if (!u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) continue;
      // The full mapping: a letter may become several (ß gives SS).
      const int32_t next = r.moveIndex32(i, 1);
      icu::UnicodeString first = r.tempSubStringBetween(i, next);
      first.toUpper(icu::Locale::getRoot());
      r.replaceBetween(i, next, first);
      break;
    }
    r.toUTF8String(out);
    return out;
  }
  return std::string(replacement);
}

}  // namespace quibra::core::search_query
