/*
 * Checks the search engine from compiling a query to counting, stepping and replacing. Two helpers
 * turn texts into snapshots and compiled queries, and a fake stream cuts its bytes into reads of a
 * chosen size, so that one text can go through the snapshot, byte, line and stream paths. The
 * first tests pin exact results on small inputs whose offsets can be worked out by hand. The last
 * one generates texts and compares the paths with a slow line-by-line count, and with each other,
 * for several read sizes and step budgets.
 */
#include "core/text/search_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/vfs/rope.h"


namespace quibra::core::search_query {
namespace {

using content::ContentSnapshot;

// Copies the text into a buffer of its own, so later changes to the caller's string do not reach
// the snapshot. The result holds loaded bytes with a line index, not a rope.
ContentSnapshot snapshot_of(std::string_view text) {
  return ContentSnapshot::of_loaded(
      content::FileContentReadonly::of_bytes(content::ContentBytes::buffer(std::string(text)), std::nullopt));
}

// Case sensitive unless told otherwise, the reverse of SearchQuery's own default. The check is an
// EXPECT because ASSERT macros only work in functions that return nothing.
CompiledQuery compiled(std::string text, QueryMode mode = QueryMode::Text, bool case_sensitive = true,
                       bool whole_word = false) {
  auto q = SearchQuery{std::move(text), case_sensitive, whole_word, mode}.compile();
  EXPECT_TRUE(q.has_value()) << q.error();
  return std::move(*q);
}

// Hands out at most `step` bytes a read; fails with `error` once `fail_at` bytes are out.
class SteppedStream final : public vfs::ByteStream {
 public:
  SteppedStream(std::string_view bytes, size_t step, size_t fail_at = SIZE_MAX)
      : bytes_(bytes), step_(step), fail_at_(fail_at) {}
  // At the end of the bytes the minimum below is 0, which is how the stream reports its end. An
  // interrupted read leaves the position alone, so a retry gets the same bytes.
  base::IoResult<size_t> read(std::span<std::byte> buf) override {
    if (interrupt_next_) {
      interrupt_next_ = false;
      return base::io_error(base::IoErrorKind::Interrupted, "interrupted system call");
    }
    // The flag starts out false, so with interrupts on the first read delivers, the second is cut
    // short, the third delivers, and so on.
    interrupt_next_ = interrupts_;
    // Must come before the subtraction of `pos_` from `fail_at_` below. Reads are cut to end
    // exactly at the limit, so the position never passes it, and every later delivering read fails
    // as well.
    if (pos_ >= fail_at_) return base::io_error(base::IoErrorKind::Other, "input/output error");
    size_t n = std::min({buf.size(), step_, bytes_.size() - pos_, fail_at_ - pos_});
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool interrupts_ = false;  // every other read is cut short by a signal

 private:
  // A view only: the text must outlive the stream.
  std::string_view bytes_;
  size_t step_, fail_at_, pos_ = 0;
  bool interrupt_next_ = false;
};

const Progress kGoOn = [](uint64_t) { return true; };

// Builds a fresh stream for each call, so every count starts at the first byte.
base::IoResult<MatchCount> stream_count(const CompiledQuery& q, std::string_view text, bool bytes_mode,
                                        size_t step = 1 << 20, uint32_t cap = UINT32_MAX) {
  SteppedStream s(text, step);
  return q.count_in_stream(s, bytes_mode, cap, kGoOn);
}

// The reference: each line's content on its own.
uint32_t per_line_count(const CompiledQuery& q, std::string_view text) {
  uint32_t n = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    // The end includes the line feed, so the next line starts there; a final line feed therefore
    // adds no empty line after it.
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    // The line feed has to go first, since it hides the CR before it. One CR at most is dropped:
    // "a\r\r\n" is searched as "a\r".
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The line is handed over alone, so `^` and `$` mean its own ends and `\s` cannot reach into
    // the next line.
    n += static_cast<uint32_t>(q.matches_in(line).size());
    pos = end;
  }
  return n;
}

TEST(SearchQuery, CompilingAndMatching) {
  EXPECT_EQ(parse_hex_needle("48 65:6c"), std::string("\x48\x65\x6c"));
  EXPECT_EQ(parse_hex_needle("48656C"), std::string("\x48\x65\x6c"));
  // A form feed is skipped too, next to tabs and line breaks.
  EXPECT_EQ(parse_hex_needle("\t48\n65\r\f6c"), std::string("\x48\x65\x6c"));

  struct Case {
    std::string name;
    SearchQuery query;
    std::string haystack;
    std::vector<MatchRange> want;  // or the compile error below
    std::string error = {};
  };
  // Offsets in `want` are bytes. The Kelvin sign takes three, so "kit" matches it over {0, 5}.
  // `x*` on "axxbx" also matches nothing at 0, which is left out. In the invalid haystack `b.`
  // passes over the b at 1, because `.` does not match the stray byte after it, and finds {3, 5}.
  // The byte C3 in a hex needle is reported as U+00C3, written C3 83 in UTF-8.
  const std::vector<Case> cases = {
      {"hex not a digit", {"4g", true, false, QueryMode::Hex}, "", {}, "not a hex digit: g"},
      {"hex shows a byte as its code point", {"4\xC3\xA9", true, false, QueryMode::Hex}, "", {}, "not a hex digit: \xC3\x83"},
      {"hex odd digits", {"486", true, false, QueryMode::Hex}, "", {}, "hex needs two digits per byte"},
      {"hex of separators only", {" : :", true, false, QueryMode::Hex}, "", {}, "empty query"},
      {"hex keeps other separators", {"48-65", true, false, QueryMode::Hex}, "", {}, "not a hex digit: -"},
      {"empty text", {"", true, false, QueryMode::Text}, "", {}, "empty query"},
      {"empty regex", {"", false, false, QueryMode::Regex}, "", {}, "empty query"},
      {"hex matches inside words", {"6f 6e", true, true, QueryMode::Hex}, "cone on", {{1, 3}, {5, 7}}},
      {"hex ignores the case toggle", {"41", false, false, QueryMode::Hex}, "aA", {{1, 2}}},
      {"hex matches raw bytes", {"ff 00", true, false, QueryMode::Hex}, std::string("a\xff\0b", 4), {{1, 3}}},
      {"text is literal", {"a.b", true, false, QueryMode::Text}, "axb a.b", {{4, 7}}},
      {"text ignoring case", {"CAT", false, false, QueryMode::Text}, "Cat cAt", {{0, 3}, {4, 7}}},
      {"whole word before a full stop", {"cat", true, true, QueryMode::Text}, "concat cat.", {{7, 10}}},
      {"whole word of a regex alternation", {"ab|cd", true, true, QueryMode::Regex}, "xab cd", {{4, 6}}},
      {"a NUL inside a text query", {std::string("a\0b", 3), true, false, QueryMode::Text},
       std::string("ab a\0b", 6), {{3, 6}}},
      {"text finds non-ASCII", {"\xC3\xA9t\xC3\xA9", false, false, QueryMode::Text}, "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9",
       {{0, 5}, {6, 11}}},
      {"regex ignoring case folds the Kelvin sign", {"kit", false, false, QueryMode::Regex}, "\xE2\x84\xAAit", {{0, 5}}},
      {"empty matches are never reported", {"x*", true, false, QueryMode::Regex}, "axxbx", {{1, 3}, {4, 5}}},
      {"named groups", {"(?<word>a)b", true, false, QueryMode::Regex}, "ab", {{0, 2}}},
      {"invalid UTF-8 haystack", {"b.", true, false, QueryMode::Regex}, "\xff" "b\xff" "bc\xC3", {{3, 5}}},
      {"look-ahead is refused", {"a(?=b)", true, false, QueryMode::Regex}, "", {}, "invalid perl operator: (?="},
      {"back-references are refused", {"(a)\\1", true, false, QueryMode::Regex}, "", {},
       "invalid escape sequence: \\1"},
      {"the byte group of the pattern language is refused", {"(?-u:a)", true, false, QueryMode::Regex}, "", {},
       "invalid perl operator: (?-u"},
      {"syntax errors in RE2's words", {"a(b", true, false, QueryMode::Regex}, "", {}, "missing ): a(b"},
      {"a program over the limit", {"\\pL{1000}", true, false, QueryMode::Regex}, "", {}, "pattern too large"},
  };
  for (const Case& c : cases) {
    auto q = c.query.compile();
    // A case with an error text must fail to compile, and its haystack is then never used.
    if (!c.error.empty()) {
      EXPECT_FALSE(q.has_value()) << c.name;
      // EXPECT_FALSE carries on after a failure, and error() may only be read when there is no
      // value.
      if (!q) {
        EXPECT_EQ(q.error(), c.error) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(q.has_value()) << c.name << ": " << q.error();
    EXPECT_EQ(q->matches_in(c.haystack), c.want) << c.name;
  }
  // An allowance and not the exact length: this query matches two bytes yet allows for 8, while
  // three hex bytes allow for just 3.
  EXPECT_EQ(compiled("ab").longest_match(), 8u);
  EXPECT_EQ(compiled("ab", QueryMode::Regex).longest_match(), 4096u);
  EXPECT_EQ(compiled("0a0b0c", QueryMode::Hex).longest_match(), 3u);
}

TEST(SearchQuery, LinesAreSearchedWithoutTheirTerminators) {
  // The lines start at bytes 0, 3, 7 and 11 of 13. The CR in "x\rq" ends no line, so its x is at a
  // line's start but not at a line's end.
  const std::string text = "xa\nbx\r\nx\rq\nyx";
  const ContentSnapshot snap = snapshot_of(text);
  const CompiledQuery starts = compiled("^x", QueryMode::Regex);
  const CompiledQuery ends = compiled("x$", QueryMode::Regex);
  std::vector<LineMatch> hits;
  EXPECT_EQ(starts.scan_lines(snap, 0, 1 << 20, 100, hits), (LineStep{text.size(), 4, false}));
  EXPECT_EQ(hits, (std::vector<LineMatch>{{0, 0, 1}, {2, 0, 1}}));
  // Scans append to the list, so it is emptied between queries.
  hits.clear();
  ends.scan_lines(snap, 0, 1 << 20, 100, hits);
  EXPECT_EQ(hits, (std::vector<LineMatch>{{1, 1, 2}, {3, 1, 2}}));  // CR LF dropped; a lone CR inside stays
  // The stream count must agree with the line scan on what a line's content is, and its byte count
  // includes the terminators.
  for (const CompiledQuery* q : {&starts, &ends}) {
    auto counted = stream_count(*q, text, false);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(counted->matches, 2u);
    EXPECT_EQ(counted->bytes, text.size());
  }
  // A last line ending in a lone CR drops it too.
  EXPECT_EQ(ends.matches_in_line(snapshot_of("ax\r"), 0), (std::vector<MatchRange>{{1, 2}}));
  // Lines past the end give an empty list here, although the snapshot's own line methods require a
  // valid line.
  EXPECT_TRUE(ends.matches_in_line(snap, 9).empty());
  EXPECT_TRUE(ends.matches_in_line(ContentSnapshot::empty(), 0).empty());
}

TEST(SearchQuery, StepsStopAtTheirLimitsAndBudgets) {
  const CompiledQuery ab = compiled("ab");
  // Lines start at 0, 9, 12 and 13, the length is 16, and "ab" stands at 0, 3, 6 and 9. The
  // numbers below all follow from these.
  const ContentSnapshot snap = snapshot_of("ab ab ab\nab\n\nxx\n");
  std::vector<LineMatch> hits;
  EXPECT_EQ(ab.scan_lines(snap, 0, 1 << 20, 1, hits), (LineStep{9, 1, true}));
  EXPECT_EQ(hits, (std::vector<LineMatch>{{0, 0, 2}}));
  // A full list before a line ends the step there.
  EXPECT_EQ(ab.scan_lines(snap, 1, 1 << 20, 1, hits), (LineStep{0, 1, true}));
  hits.clear();
  EXPECT_EQ(ab.scan_lines(snap, 1, 1, 10, hits), (LineStep{3, 2, false}));  // the budget counts whole lines
  // A start past the last line gives the line count, 4, as the next line.
  EXPECT_EQ(ab.scan_lines(snap, 9, 1, 10, hits), (LineStep{0, 4, false}));

  std::vector<std::pair<uint64_t, uint64_t>> spans;
  // One byte is covered, [2, 3). The match at 3 starts outside it and is left to the next step.
  EXPECT_EQ(ab.scan_bytes(snap, 2, 0, 10, spans), (ByteStep{3, 1, false}));  // budget 0 still moves on
  EXPECT_TRUE(spans.empty());
  // A match that reaches past the step's end is not found again by the next one.
  EXPECT_EQ(ab.scan_bytes(snap, 0, 0, 10, spans), (ByteStep{2, 2, false}));
  EXPECT_EQ(spans, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}}));
  spans.clear();
  EXPECT_EQ(ab.scan_bytes(snap, 1, 4, 10, spans), (ByteStep{5, 4, false}));  // a match from 3 reaches past 5
  EXPECT_EQ(spans, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 5}}));
  // The limit counts what the list already holds. `spans` still has one entry, so there is no room
  // for the match at 0, and the step stays there without covering a byte.
  EXPECT_EQ(ab.scan_bytes(snap, 0, 100, 1, spans), (ByteStep{0, 0, true}));  // the next step starts at the match
  // A start past the end is pulled back to the length, 16, and the step is not full although the
  // list is.
  EXPECT_EQ(ab.scan_bytes(snap, 100, 100, 1, spans), (ByteStep{16, 0, false}));

  auto count = ab.count_in_content(snap, false, 3, kGoOn);
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, (MatchCount{9, 3, true, false}));
  EXPECT_EQ(ab.count_in_content(snap, true, 100, kGoOn), (MatchCount{16, 4, false, false}));
  auto kept = ab.count_kept(
      snap, false, 100, [](uint32_t line, uint64_t offset) { return line == 0 && offset > 0 ? 1u : 0u; },
      [] { return true; });
  EXPECT_EQ(kept, (std::pair<uint32_t, CountEnd>{2, CountEnd::UnderCap}));
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  auto kept_bytes = ab.count_kept(
      snap, true, 2,
      [&](uint32_t line, uint64_t offset) {
        seen.emplace_back(line, offset);
        return 1u;
      },
      [] { return true; });
  EXPECT_EQ(kept_bytes, (std::pair<uint32_t, CountEnd>{2, CountEnd::Capped}));
  // The second kept match meets the cap of 2, so the filter is not asked about those at 6 and 9.
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{{0, 0}, {0, 3}}));

  // Stops.
  const std::string big(3 << 20, 'a');
  const ContentSnapshot large = snapshot_of(big);
  const CompiledQuery b = compiled("b");
  int calls = 0;
  // Progress is reported after each MiB. The second answer is no, so the last of the three MiB is
  // never reported and the count comes back empty.
  EXPECT_FALSE(b.count_in_content(large, true, UINT32_MAX, [&](uint64_t n) {
                  EXPECT_EQ(n, 1u << 20);
                  return ++calls < 2;
                }).has_value());
  EXPECT_EQ(calls, 2);
  calls = 0;
  // The callback says no at its first call, and it is not asked again.
  EXPECT_EQ(b.count_kept(large, false, UINT32_MAX, [](uint32_t, uint64_t) { return 1u; }, [&] { return ++calls > 5; }),
            (std::pair<uint32_t, CountEnd>{0, CountEnd::Stopped}));
  EXPECT_EQ(calls, 1);
  SteppedStream s(big, 1 << 20);
  auto stopped = b.count_in_stream(s, false, UINT32_MAX, [](uint64_t) { return false; });
  ASSERT_FALSE(stopped.has_value());
  // The same error kind as a read cut short by a signal. That one is retried inside the count, so
  // here it can only mean that the caller stopped.
  EXPECT_EQ(stopped.error().kind, base::IoErrorKind::Interrupted);
}

TEST(SearchQuery, StreamsLookBinaryOnlyNearTheirStart) {
  const CompiledQuery x = compiled("x");
  std::string late;
  while (late.size() < 20000) late += "xx\n";
  // Copied before either NUL goes in, so each text loses exactly one x.
  std::string early = late;
  early[100] = '\0';
  late[9000] = '\0';
  auto binary = stream_count(x, early, false);
  ASSERT_TRUE(binary.has_value());
  // The NUL at 100 arrives with the first block, so nothing has been counted yet.
  EXPECT_EQ(*binary, (MatchCount{0, 0, false, true}));
  // Found in a later block: the lines before it are counted.
  EXPECT_EQ(*stream_count(x, early, false, 64), (MatchCount{64, 42, false, true}));
  const auto xs = static_cast<uint32_t>(std::count(late.begin(), late.end(), 'x'));
  // The NUL at 9000 lies past the first 8,192 bytes, so the text is counted like any other.
  EXPECT_EQ(*stream_count(x, late, false), (MatchCount{late.size(), xs, false, false}));
  // Bytes mode never looks.
  EXPECT_EQ(stream_count(x, early, true)->matches, xs);
}

TEST(SearchQuery, OverLongLinesAreCountedInPieces) {
  // 20 MiB without a line feed: pieces of 8 MiB, 8 MiB and 4 MiB, and a
  // match across the first border is not found.
  std::string line(20 << 20, '.');
  line.replace(100, 2, "AB");
  // The A is the last byte of the first piece and the B the first byte of the second. The other
  // two pairs lie well inside a piece.
  line.replace((8 << 20) - 1, 2, "AB");
  line.replace((16 << 20) + 5, 2, "AB");
  auto counted = stream_count(compiled("AB"), line, false);
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(*counted, (MatchCount{20 << 20, 2, false, false}));
  // Counting the snapshot sees the line whole.
  EXPECT_EQ(compiled("AB").count_in_content(snapshot_of(line), false, UINT32_MAX, kGoOn)->matches, 3u);
}

TEST(SearchQuery, ReplacementsAndCase) {
  const CompiledQuery group = compiled("(a)b", QueryMode::Regex);
  EXPECT_EQ(group.replacement("ab", 0, 2, "$1-$1", true), "a-a");
  EXPECT_EQ(group.replacement("ab", 0, 2, "$1-$1", false), "$1-$1");
  EXPECT_EQ(group.replacement("xb", 0, 2, "$1", true), std::nullopt);     // the file changed
  EXPECT_EQ(group.replacement("aab", 0, 3, "$1", true), std::nullopt);    // a match, but not that one
  EXPECT_EQ(group.replacement("zab", 1, 3, "[$0]", true), "[ab]");
  // The third group is optional and takes no part in matching "ab", so `$3` must expand to nothing
  // and not fail.
  const CompiledQuery named = compiled("(?<first>\\w)(?P<second>\\w)(x)?", QueryMode::Regex);
  struct Case {
    std::string tmpl;
    std::optional<std::string> want;
  };
  // A name after `$` runs as far as it can: `$1a` asks for a group "1a", which does not exist and
  // gives nothing, while `${1}a` gives group 1 and then an a. Unknown groups vanish, but a `$`
  // that starts no valid name stays as typed.
  const std::vector<Case> expansions = {
      {"${second}${first}", "ba"}, {"$second$first", "ba"}, {"$$1", "$1"},   {"$9", ""},
      {"$3", ""},                  {"$nope.", "."},         {"a$", "a$"},    {"$-", "$-"},
      {"${first", "${first"},      {"${}", "${}"},          {"$1a", ""},     {"${1}a", "aa"},
      {"$second_", ""},            {"\xC3\xA9$1", "\xC3\xA9" "a"},
  };
  for (const Case& c : expansions) EXPECT_EQ(named.replacement("ab", 0, 2, c.tmpl, true), c.want) << c.tmpl;
  // An expansion that is not UTF-8 gives nothing.
  EXPECT_EQ(compiled("ff", QueryMode::Hex).replacement("a\xff", 1, 2, "$0", true), std::nullopt);
  // Without expansion `$0` is plain text, so the matched byte never enters the result.
  EXPECT_EQ(compiled("ff", QueryMode::Hex).replacement("a\xff", 1, 2, "$0", false), "$0");
  // Whole-word boundaries see the whole haystack.
  EXPECT_EQ(compiled("cat", QueryMode::Text, true, true).replacement("concat", 3, 6, "dog", false), std::nullopt);

  struct CaseTo {
    std::string matched, replacement, want;
  };
  // A single capital such as "S" counts as a capital first letter, not as all upper. Only letters
  // matter: "Ab" turns "123 x" into "123 X". Mixed patterns such as "SoFt", or text without
  // letters, leave the replacement as it is. Upper-casing can lengthen the text, as ß becomes SS.
  const std::vector<CaseTo> cases = {
      {"Soft", "hard", "Hard"},  {"SOFT", "hard", "HARD"},   {"S", "hard", "Hard"},     {"sOFT", "hard", "hard"},
      {"soft", "HARD", "hard"},  {"SoFt", "hard", "hard"},   {"123", "hArd", "hArd"},   {"S1", "ßig", "SSig"},
      {"Ab", "123 x", "123 X"},  {"ÉTÉ", "été", "ÉTÉ"},      {"Été", "été", "Été"},     {"x-Y", "Hard", "Hard"},
      {"Ab", "12", "12"},
  };
  for (const CaseTo& c : cases) EXPECT_EQ(keep_case(c.matched, c.replacement), c.want) << c.matched;
}

TEST(SearchQuery, AStreamThatFailsMidwayGivesItsError) {
  const std::string text = std::string(3 << 20, 'a') + "\n";
  const CompiledQuery a = compiled("a");
  // Over 2 MiB of matching bytes are handed out before the error, and the call must still return
  // the error and no partial count.
  SteppedStream failing(text, 1 << 20, (2 << 20) + 5);
  auto r = a.count_in_stream(failing, false, UINT32_MAX, kGoOn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (base::IoError{base::IoErrorKind::Other, "input/output error"}));
  // Reads cut short by a signal are tried again.
  SteppedStream interrupted("a\na\n", 1);
  interrupted.interrupts_ = true;
  auto again = a.count_in_stream(interrupted, false, UINT32_MAX, kGoOn);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // Each byte arrives once despite the retries; a byte lost or read twice would change the count.
  EXPECT_EQ(again->matches, 2u);
}

// Random texts and queries: the stream count with its prefilter, read in
// every block size, equals the per-line reference; the snapshot count equals
// the stream count; stepped byte scans find what one search finds.
TEST(SearchQuery, CountsAgreeWhateverTheSteps) {
  // The line feed is listed three times to keep lines short. "stra\xC3\x9F" is split from its e
  // because a hex escape would take the e as another digit.
  const std::vector<std::string> pieces = {
      "error",  "Error 42", "ERROR  7",   "err 1",     "kit",     "\xE2\x84\xAAIT", "size",       "SIZE",
      "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "stra\xC3\x9F" "e", "Abc12", " ", "  ", "\t", "x", "\r",
      "\r\n",   "\n",       "\n",         "\n",        std::string(1, '\0'), "\xff", "word_9", "a.b", "axb",
  };
  // `\s` also matches line breaks, so a search over a whole block could join "error" at a line's
  // end to a digit on the next line. The counts must not include such matches.
  const std::vector<std::pair<std::string, QueryMode>> queries = {
      {"error", QueryMode::Text},         {"err 1", QueryMode::Text},          {"kit", QueryMode::Text},
      {"\xC3\xA9t\xC3\xA9", QueryMode::Text}, {"a.b", QueryMode::Text},        {"SIZE", QueryMode::Text},
      {"err(or)?\\s+[0-9]+", QueryMode::Regex}, {"[A-Z][a-z]+[0-9]{2}", QueryMode::Regex},
      {"^x", QueryMode::Regex},           {"x$", QueryMode::Regex},            {"\\bsize\\b", QueryMode::Regex},
      {"(?i)kit|word", QueryMode::Regex}, {"stra(ss|\xC3\x9F)e", QueryMode::Regex}, {"r\\s*$", QueryMode::Regex},
  };
  // The fixed seed makes a failure come back on the next run. Every draw shares this generator, so
  // adding or removing one changes all the texts and choices after it.
  std::mt19937 rng(5);
  for (int round = 0; round < 6; ++round) {
    // The last text is long enough to cross the borders of 1 MiB blocks.
    const bool large = round == 5;
    const size_t size = large ? (1 << 20) + rng() % (256 << 10) : 12'000 + rng() % 12'000;
    std::string text;
    while (text.size() < size) text += pieces[rng() % pieces.size()];
    // NULs only past the binary head, except in one round.
    if (round != 2)
      for (size_t i = 0; i < std::min<size_t>(text.size(), 8192); ++i)
        if (text[i] == '\0') text[i] = '0';
    // Taken after the NULs are replaced, so that the snapshot and the streams hold the same bytes.
    const ContentSnapshot snap = snapshot_of(text);
    for (const auto& [query, mode] : queries) {
      for (bool case_sensitive : {true, false}) {
        if (large && rng() % 4 != 0) continue;
        SCOPED_TRACE(fmt::format("round {} query {} case {}", round, query, case_sensitive));
        const bool q_whole_word = rng() % 4 == 0;
        const CompiledQuery q = compiled(query, mode, case_sensitive, q_whole_word);
        const uint32_t want = per_line_count(q, text);
        // Worked out from the text and not from the round, since even the round that keeps its
        // NULs may have none in the head.
        const bool binary = text.substr(0, 8192).find('\0') != std::string::npos;
        // Reads of 1 and 7 bytes split CR LF pairs and multi-byte letters between blocks; the
        // largest takes in any of these texts at once.
        for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 20, (size_t{3} << 20) + 1}) {
          if (step < 8 && large) continue;
          auto counted = stream_count(q, text, false, step);
          ASSERT_TRUE(counted.has_value());
          EXPECT_EQ(counted->binary, binary) << step;
          // How much of a binary text is counted before its NUL turns up depends on the read size,
          // so only the flag is compared.
          if (!binary) {
            EXPECT_EQ(counted->matches, want) << step;
          }
        }
        if (!binary) {
          EXPECT_EQ(q.count_in_content(snap, false, UINT32_MAX, kGoOn)->matches, want);
        }
        // A literal's match depends on its own bytes alone. Anchors and word boundaries also
        // depend on the bytes around it, which a step may not see.
        if (mode == QueryMode::Text && !q_whole_word) {
          EXPECT_EQ(q.count_in_content(snap, true, UINT32_MAX, kGoOn)->matches,
                    stream_count(q, text, true, 1 + rng() % 5000)->matches);
          {
            // Without whole word, stepped scans find exactly what one search finds.
            const CompiledQuery plain = compiled(query, mode, case_sensitive, false);
            std::vector<std::pair<uint64_t, uint64_t>> stepped;
            // Ends because even a budget of 0 moves on, and the limit is too high for a step to
            // stop as full.
            for (uint64_t at = 0; at < text.size();)
              at = plain.scan_bytes(snap, at, rng() % 3000, UINT32_MAX, stepped).next;
            std::vector<std::pair<uint64_t, uint64_t>> whole;
            for (const MatchRange& m : plain.matches_in(text)) whole.emplace_back(m.start, m.end);
            EXPECT_EQ(stepped, whole);
          }
        }
      }
    }
    // Line steps over loaded bytes (literals searched across lines first)
    // and over a rope (line by line) take the same steps.
    if (!large) {
      // Both snapshots are built from this one string, so their offsets and line numbers can be
      // compared directly.
      const std::string valid = base::to_valid_utf8(text);
      const ContentSnapshot loaded = snapshot_of(valid);
      ContentSnapshot rope = ContentSnapshot::empty();
      // Replacing the variant is enough, since the snapshot's methods choose their path by what it
      // holds.
      rope.repr = rope::Rope::from(valid);
      for (const auto& [query, mode] : queries) {
        SCOPED_TRACE(fmt::format("line steps, round {} query {}", round, query));
        const CompiledQuery q = compiled(query, mode, rng() % 2, rng() % 4 == 0);
        std::vector<LineMatch> a, b;
        for (uint32_t line = 0; line < loaded.line_count();) {
          const uint64_t budget = rng() % 2000;
          // Relative to what the list already holds: a draw of 0 gives a list that is full from
          // the start, so the step stays on its line and a later draw moves on.
          const unsigned limit = unsigned(a.size() + rng() % 6);
          const LineStep sa = q.scan_lines(loaded, line, budget, limit, a);
          const LineStep sb = q.scan_lines(rope, line, budget, limit, b);
          // An ASSERT, because both scans continue from the same `next_line`, and once they differ
          // the later comparisons mean nothing.
          ASSERT_EQ(sa, sb) << "from line " << line;
          ASSERT_EQ(a, b);
          line = sa.next_line;
          if (sa.full) a.clear(), b.clear();
        }
      }
    }
    // Hex needles in bytes mode, where matches may cross blocks.
    const CompiledQuery hex = compiled("0a 0d", QueryMode::Hex);
    const uint32_t hex_want = static_cast<uint32_t>(hex.matches_in(text).size());
    for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      if (step < 8 && large) continue;
      EXPECT_EQ(stream_count(hex, text, true, step)->matches, hex_want) << step;
    }
    EXPECT_EQ(hex.count_in_content(snap, true, UINT32_MAX, kGoOn)->matches, hex_want);
  }
}

}  // namespace
}  // namespace quibra::core::search_query
