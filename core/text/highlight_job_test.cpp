/*
 * Runs the highlight job and its building blocks over small and very large texts and compares the
 * spans, scopes and log sections with expected values or with a second run. A text goes in either
 * through `compute_highlight_job`, as `run_parse` does, or is parsed once by a helper and handed
 * straight to the extraction functions, which lets a test pick its own depth, budget or token. Two
 * guard classes install process-wide test hooks, one that forces where walks are split and one
 * that cancels at a chosen poll. Those hooks must be gone before a baseline run, which is why the
 * guards sit in narrow blocks.
 */
#include "core/text/highlight_job.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/highlight_cache.h"

namespace {

using namespace quibra::core;
namespace base = quibra::base;
using namespace quibra::core::highlight;
using content::ContentSnapshot;
using L = Language;
using K = HighlightKind;
using line_format::LineFormat;

ContentSnapshot loaded(const std::string& text) {
  return ContentSnapshot::of_loaded(
      content::FileContentReadonly::of_bytes(content::ContentBytes::buffer(text), std::nullopt));
}

// The invariants every result must keep, whatever cut it short.
void check_invariants(const FileHighlights& h) {
  // The ASSERT macros below return from this helper only, so the calling test carries on after a
  // broken invariant and may report further failures.
  EXPECT_LE(h.spans.size(), kMaxSpans);
  for (size_t i = 0; i < h.spans.size(); ++i) {
    // Spans are half-open byte ranges, so equal start and end would mean an empty span, which no
    // result may hold.
    ASSERT_LT(h.spans[i].start, h.spans[i].end) << "span " << i;
    if (i) {
      // Touching spans are fine, overlapping ones are not: {0, 3} then {3, 6} passes, {0, 4} then
      // {3, 6} fails.
      ASSERT_LE(h.spans[i - 1].end, h.spans[i].start) << "span " << i;
    }
  }
  EXPECT_LE(h.scopes.size(), kMaxScopes);
  for (size_t i = 0; i < h.scopes.size(); ++i) {
    ASSERT_GE(h.scopes[i].end_line, h.scopes[i].start_line + 2) << "scope " << i;
    if (!i) continue;
    const Scope &a = h.scopes[i - 1], &b = h.scopes[i];
    // The order is strict: by first line, then the longer scope first. Two scopes over the same
    // lines fail it, so duplicates must have been merged, and an enclosing scope comes before what
    // it holds.
    ASSERT_TRUE(a.start_line < b.start_line || (a.start_line == b.start_line && a.end_line > b.end_line))
        << "scope " << i;
  }
  for (size_t i = 0; i < h.sections.size(); ++i) {
    ASSERT_LT(h.sections[i].start_line, h.sections[i].end_line) << "section " << i;
    if (i) {
      // A section may start on the line where the previous one ends, since the end is exclusive:
      // {0, 1} and {1, 2} are neighbours.
      ASSERT_LE(h.sections[i - 1].end_line, h.sections[i].start_line) << "section " << i;
    }
  }
}

FileHighlights run_parse(L language, const std::string& text, const base::CancellationToken* cancel = nullptr) {
  // State is not asked for here; tests that need the tree back build the job themselves.
  auto r = compute_highlight_job({HighlightJob::Parse{loaded(text), false, language}}, cancel);
  check_invariants(r.highlights);
  return r.highlights;
}

// The spans that overlap [start, end).
std::vector<HighlightSpan> within(const FileHighlights& h, size_t start, size_t end) {
  // Any overlap counts, even by one byte, and a span that only touches the range at either end
  // does not. An empty result thus means that no byte of the range is coloured.
  std::vector<HighlightSpan> out;
  for (const auto& s : h.spans)
    if (s.start < end && s.end > start) out.push_back(s);
  return out;
}

// The first hit is the only one because spans are disjoint. No value means the byte has no colour,
// which is different from any kind.
std::optional<K> kind_at(const FileHighlights& h, size_t offset) {
  for (const auto& s : h.spans)
    if (s.start <= offset && offset < s.end) return s.kind;
  return std::nullopt;
}

// Finds the first occurrence at or after `from`. A missing needle is recorded as a failure but
// does not stop the test, which goes on with `npos`, so needles must occur in the text and be
// unique up to the place meant.
size_t at(const std::string& text, std::string_view needle, size_t from = 0) {
  size_t p = text.find(needle, from);
  EXPECT_NE(p, std::string::npos) << needle;
  return p;
}

// The allowance of 120 seconds replaces the job's `kParseBudget` of two, so slow builds still get
// a whole tree. The size limit of the job is not applied here either.
Tree parse(L language, std::string_view text) {
  auto tree = parse_contiguous(*make_parser(language), text, std::chrono::seconds(120), nullptr);
  EXPECT_TRUE(tree);
  return std::move(*tree);
}

// Walks split at the given offsets for as long as it lives.
class SplitWalks {
 public:
  // An empty list is not the same as no list: it forces one unsplit walk with embedded regions
  // parsed on the pool, while `nullopt` lets the size decide. The destructor goes back to
  // `nullopt`, not to an earlier setting, so these guards must not be nested.
  explicit SplitWalks(std::vector<uint32_t> cuts) { split_walks_for_testing(std::move(cuts)); }
  ~SplitWalks() { split_walks_for_testing(std::nullopt); }
};

// ---- spans ----------------------------------------------------------------

TEST(HighlightSpans, OverlapsResolveByPatternAndNesting) {
  // Foo is captured by a constructor pattern and a later type-path pattern.
  const std::string rust = "fn f() { Foo::bar(); let s = \"a\\nb\"; }\n";
  FileHighlights h = run_parse(L::Rust, rust);
  EXPECT_EQ(kind_at(h, at(rust, "Foo")), K(K::Type));
  EXPECT_EQ(kind_at(h, at(rust, "bar")), K(K::Function));
  // The string encloses its escape: one span, the whole literal.
  size_t s = at(rust, "\"a"), e = at(rust, "b\"") + 2;
  // The range runs from the opening quote to just past the closing one, so a separate span for the
  // escape would make the count more than one.
  auto inside = within(h, s, e);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0], (HighlightSpan{uint32_t(s), uint32_t(e), K::String}));
}

TEST(HighlightSpans, FencedBlocksKeepFenceColourAndTakeTheirLanguage) {
  struct Case {
    std::string info;
    bool coloured;
  };
  // The info string is matched without regard to case or a trailing space. A missing or unknown
  // language is no error; the block just gets no embedded colours.
  for (const Case& c : {Case{"", false}, Case{"Rust", true}, Case{"rust ", true}, Case{"nosuchlang", false}}) {
    const std::string md = "# T\n\n```" + c.info + "\nfn main() {}\n```\n";
    FileHighlights h = run_parse(L::Markdown, md);
    size_t content = at(md, "fn main"), content_end = at(md, "}\n") + 2;
    auto inside = within(h, content, content_end);
    if (c.coloured) {
      ASSERT_FALSE(inside.empty()) << c.info;
      EXPECT_EQ(kind_at(h, content), K(K::Keyword)) << c.info;
    } else {
      // The content must have no colour at all here: the string colour of the fenced block is
      // taken off its content even when no language replaces it.
      EXPECT_TRUE(inside.empty()) << c.info;
    }
    // The fence lines keep the block's colour.
    size_t open = at(md, "```"), close = at(md, "```", content);
    EXPECT_EQ(kind_at(h, open), K(K::String)) << c.info;
    EXPECT_EQ(kind_at(h, close), K(K::String)) << c.info;
  }
}

TEST(HighlightSpans, EmbeddingStopsAfterTwoLevels) {
  // Inline text is level 1, an HTML tag inside it level 2.
  const std::string md = "Some *soft* and <b class=\"x\">bold</b>\n";
  FileHighlights h = run_parse(L::Markdown, md);
  EXPECT_EQ(kind_at(h, at(md, "soft")), K(K::Emphasis));
  EXPECT_EQ(kind_at(h, at(md, "b class") ), K(K::Tag));
  // A script in HTML is level 1 of an HTML file, but not below level 2.
  const std::string html = "<script>var x = 1;</script>\n";
  Tree tree = parse(L::Html, html);
  for (uint32_t depth : {0u, 1u, 2u}) {
    // Each depth needs a fresh budget, since an extraction uses up its allowance and records its
    // cuts there. At depth 0 and 1 the script's `var` turns into a keyword; at depth 2 the HTML is
    // still coloured but its script is not entered.
    ExtractBudget budget;
    auto spans = extract_recursive(L::Html, tree.get(), html, nullptr, depth, budget);
    bool keyword = false;
    for (const auto& s : spans) keyword |= s.start == at(html, "var") && s.kind == K(K::Keyword);
    EXPECT_EQ(keyword, depth < 2) << depth;
  }
}

TEST(HighlightSpans, OverlappingInjectionSitesKeepTheFirst) {
  const TSLanguage* rust = row(L::Rust).grammar();
  // The first, second and fourth patterns match the same string literals, so one node yields rival
  // sites. The earliest pattern must win, and a language without an entry must yield no site.
  auto q = Query::compile(rust, R"(((string_literal) @injection.content (#set! injection.language "json"))
((string_literal) @injection.content (#set! injection.language "toml"))
((let_declaration) @injection.content (#set! injection.language "yaml"))
((string_literal) @injection.content (#set! injection.language "nosuch")))");
  ASSERT_TRUE(q);
  // The languages are listed in the order of the patterns above, so adding or moving a pattern
  // means changing this list too.
  InjectionQuery iq{std::move(*q), 0, std::nullopt, {L::Json, L::Toml, L::Yaml, std::nullopt}};
  const std::string text = "fn f() { g(\"a\"); let x = \"b\"; }";
  Tree tree = parse(L::Rust, text);
  // A cut at each byte offset puts a boundary inside every node longer than one byte.
  std::vector<uint32_t> every(text.size());
  for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
  // One walk, and walks split: the three sites on one string start together.
  for (const auto& cuts : {std::vector<uint32_t>{}, std::vector<uint32_t>{12}, every}) {
    // For the empty list no guard is made, so that pass is the plain walk. The cut at 12 falls
    // inside the first string, which covers bytes 11 to 14.
    std::optional<SplitWalks> split;
    if (!cuts.empty()) split.emplace(cuts);
    auto sites = collect_sites(iq, ts_tree_root_node(tree.get()), text);
    // The JSON site takes bytes 11 to 14, and the TOML one starting at 11 is dropped. The let
    // statement covers 17 to 29, so both sites on the string at 25 start before it ends and go
    // too, leaving two.
    ASSERT_EQ(sites.size(), 2u) << cuts.size();
    EXPECT_EQ(sites[0].language, L::Json) << cuts.size();
    EXPECT_EQ(sites[0].ranges.front().first, at(text, "\"a"));
    // The let statement starts first and swallows the string inside it.
    EXPECT_EQ(sites[1].language, L::Yaml) << cuts.size();
    EXPECT_EQ(sites[1].ranges.front().first, at(text, "let"));
  }
}

// Builds a fenced block whose body is whole comment lines of 1,004 bytes, so the body reaches
// `bytes` and exceeds it by less than one line.
std::string fenced(std::string_view info, size_t bytes) {
  std::string body;
  std::string line = "// " + std::string(1000, 'x') + "\n";
  while (body.size() < bytes) body += line;
  return "```" + std::string(info) + "\n" + body + "```\n\n";
}

TEST(HighlightSpans, EmbeddedTextSharesOneAllowance) {
  // 3 MiB fit, the next 1.5 MiB do not, a small block after them still does.
  std::string md = "# Big\n\n";
  size_t a = md.size();
  md += fenced("rust", 3u << 20);
  size_t b = md.size();
  md += fenced("rust", 3u << 19);
  size_t c = md.size();
  md += "```rust\nfn small() {}\n```\n";
  // The text is larger than `kMaxParseBytes`, so the job would refuse it; parsing and extracting
  // directly leaves the shared allowance as the limit under test.
  Tree tree = parse(L::Markdown, md);
  FileHighlights h = extract_spans(L::Markdown, tree.get(), md, nullptr);
  check_invariants(h);
  EXPECT_TRUE(h.incomplete);
  // The opening fence line with its info string takes 8 bytes, so ten bytes in is inside the first
  // comment.
  EXPECT_EQ(kind_at(h, a + 10), K(K::Comment));
  // Ten bytes off each end keep the fence lines out of the range, as they stay coloured even
  // though the body was skipped.
  EXPECT_TRUE(within(h, b + 10, c - 10).empty());
  EXPECT_EQ(kind_at(h, at(md, "fn small")), K(K::Keyword));
}

// The two progress fields are compared as well, so a split run that gives the right colours but
// reports a different cut-off still fails.
void expect_same(const FileHighlights& got, const FileHighlights& want, const std::string& what) {
  EXPECT_EQ(got.spans, want.spans) << what;
  EXPECT_EQ(got.scopes, want.scopes) << what;
  EXPECT_EQ(got.incomplete, want.incomplete) << what;
  EXPECT_EQ(got.unscanned_from, want.unscanned_from) << what;
}

// A walk split into byte ranges, with the embedded regions parsed on the pool,
// gives what one walk gives, wherever the cuts fall: inside a comment over
// several lines, inside a string, between the two halves of a match.
TEST(HighlightSpans, SplitWalksGiveTheSameSpansAsOneWalk) {
  struct Case {
    const char* name;
    L language;
    std::string text;
    std::vector<std::string> cut_after;  // a cut just after each of these
  };
  const Case cases[] = {
      {"C", L::C,
       "/* A comment\n   over three lines\n   with \"quotes\" */\n#include <stdio.h>\n"
       "static const char *s = \"a string, \\\"escaped\\\", that runs on\";\n"
       "int main(int argc, char **argv) {\n  /* inner */ for (int i = 0; i < argc; i++) printf(\"%s\\n\", argv[i]);\n"
       "  return 0;\n}\nstruct point {\n  int x;\n};\n",
       {"over th", "\"a str", "\\\"esc", "int ma", "argv) {"}},
      {"Markdown with fenced code", L::Markdown,
       "# Title with *emphasis*\n\nSome prose with `code`, a [link](http://example.com) and "
       "<b class=\"x\">html</b>.\n\n"
       "```rust\n/* block\n   comment */ fn main() { let s = \"a\\nb\"; }\n```\n\n- item **strong**\n\n"
       "```python\ndef f():\n    \"\"\"doc\n    string\"\"\"\n    return 1\n```\n",
       {"*emph", "[li", "<b cl", "/* bl", "\"a\\n", "\"\"\"do", "**str"}},
      {"Rust", L::Rust,
       "/// Doc\n/* multi\n   line */\nfn f(x: &str) -> String { format!(\"{} and {}\", x, \"lit\\n\") }\n"
       "impl A {\n    fn g(&self) -> u8 { b'a' }\n}\n",
       {"/* mu", "\"{} a", "\"lit", "impl A {", "-> u8"}},
      // Scopes from the tags query rather than node kinds.
      {"Python", L::Python,
       "class K:\n    \"\"\"Doc\n    string\"\"\"\n    def f(self):\n        return 'a' + \"b\"\n\n"
       "def g(x):\n    # note\n    return [i for i in x]\n",
       {"\"\"\"Do", "def f", "'a", "[i for"}},
  };
  for (const Case& c : cases) {
    Tree tree = parse(c.language, c.text);
    // No guard is alive here and the texts are short, so this baseline is made by one walk.
    const FileHighlights want = extract_spans(c.language, tree.get(), c.text, nullptr);
    // Without this, two empty results would compare equal and prove nothing.
    ASSERT_FALSE(want.spans.empty()) << c.name;
    std::vector<uint32_t> named;
    // The cut is the offset just past the marker. In the C text "over th" starts at 16 and is 7
    // bytes long, so the cut is 23, in the middle of the three-line comment.
    for (const std::string& m : c.cut_after) named.push_back(uint32_t(at(c.text, m) + m.size()));
    {
      SplitWalks split(named);
      expect_same(extract_spans(c.language, tree.get(), c.text, nullptr), want, std::string(c.name) + ": named cuts");
    }
    {
      std::vector<uint32_t> every(c.text.size());
      for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
      SplitWalks split(every);
      expect_same(extract_spans(c.language, tree.get(), c.text, nullptr), want, std::string(c.name) + ": every byte");
    }
    // A single cut at each offset in turn shows a fault at one boundary that many cuts together
    // might hide. The work grows with the square of the text's length, so new cases should stay
    // short.
    for (uint32_t cut = 1; cut < c.text.size(); ++cut) {
      SplitWalks split({cut});
      expect_same(extract_spans(c.language, tree.get(), c.text, nullptr), want,
                  std::string(c.name) + ": one cut at " + std::to_string(cut));
    }
  }
}

// Large enough to be split by size: the ranges and the scopes' walk beside
// them give the result of one walk.
TEST(HighlightSpans, ALargeFileSplitBySizeGivesTheSameSpans) {
  std::string c;
  for (int i = 0; c.size() < (600u << 10); ++i)
    c += "/* Entry " + std::to_string(i) + "\n   of many */\nstatic int weight_" + std::to_string(i) +
         "(const char *s) {\n  return s[0] == '\"' ? " + std::to_string(i) + " : puts(\"x\\ny\");\n}\n\n";
  Tree tree = parse(L::C, c);
  FileHighlights whole;
  {
    // The empty list forces one walk despite the size. The block ends the guard before the second
    // extraction, which must decide by size on its own.
    SplitWalks one_walk({});
    whole = extract_spans(L::C, tree.get(), c, nullptr);
  }
  const FileHighlights split = extract_spans(L::C, tree.get(), c, nullptr);
  // Makes sure the comparison covers a dense file and not two results cut short alike.
  ASSERT_GT(whole.spans.size(), 50'000u);
  expect_same(split, whole, "C by size");
}

// The embedded regions parsed ahead on the pool take from the allowance in
// the order one walk would: whatever is left when they start, a region is
// kept, skipped or cut as before.
TEST(HighlightSpans, SitesParsedAheadShareTheAllowanceInOrder) {
  std::string md;
  for (int i = 0; i < 12; ++i)
    md += "Para " + std::to_string(i) + " with <b class=\"c" + std::to_string(i) + "\">tags</b> and *soft* words.\n\n" +
          "```rust\nfn f" + std::to_string(i) + "() { let s = \"x\"; }\n```\n\n";
  Tree tree = parse(L::Markdown, md);
  // A first run with the full allowance measures how much the document needs, so the loop below
  // can go from nothing to just past enough.
  ExtractBudget probe;
  extract_recursive(L::Markdown, tree.get(), md, nullptr, 0, probe);
  const uint64_t used = kInjectedAllowance - probe.injected_left;
  ASSERT_GT(used, 0u);
  ASSERT_FALSE(probe.truncated);
  // Steps of five bytes make the allowance run out at many different places among the inline text,
  // tags and code blocks. The last steps leave enough for everything.
  for (uint64_t left = 0; left <= used + 5; left += 5) {
    ExtractBudget serial;
    serial.injected_left = left;
    const auto want = extract_recursive(L::Markdown, tree.get(), md, nullptr, 0, serial);
    ExtractBudget ahead;
    ahead.injected_left = left;
    std::vector<HighlightSpan> got;
    {
      // Forces the regions onto the pool without splitting the walk. The guard lives only in this
      // block, so the serial run of the next round is not affected.
      SplitWalks split({});
      got = extract_recursive(L::Markdown, tree.get(), md, nullptr, 0, ahead);
    }
    EXPECT_EQ(got, want) << left;
    EXPECT_EQ(ahead.truncated, serial.truncated) << left;
    // Equal remainders show that the same regions were charged, which equal spans alone would not.
    EXPECT_EQ(ahead.injected_left, serial.injected_left) << left;
  }
}

TEST(HighlightSpans, CancellationStopsAtTheCaptureReached) {
  const std::string rust = "\n\n  fn f() {}\nfn g() {}\n";
  Tree tree = parse(L::Rust, rust);
  base::CancellationToken cancel;
  cancel.cancel();
  FileHighlights h = extract_spans(L::Rust, tree.get(), rust, &cancel);
  check_invariants(h);
  EXPECT_TRUE(h.incomplete);
  EXPECT_TRUE(h.spans.empty());
  EXPECT_EQ(h.unscanned_from, 2u);
}

// Sets the token at the given poll of the job, counting from 1.
class CancelAtPoll {
 public:
  // The hook runs before the poll it counts, so that very poll sees the token set. It holds a
  // pointer to this object, which must therefore stay where it is until the destructor removes the
  // hook.
  explicit CancelAtPoll(uint64_t poll) {
    on_token_poll_for_testing([this, poll] {
      // The equality test makes the token be set once; later polls only raise the count.
      if (++polls_ == poll) token.cancel();
    });
  }
  ~CancelAtPoll() { on_token_poll_for_testing(nullptr); }
  base::CancellationToken token;

 private:
  uint64_t polls_ = 0;
};

TEST(HighlightSpans, CancelledPartWayKeepsTheLinesCollectedBefore) {
  std::string rust;
  for (int i = 0; i < 300; ++i) rust += "fn f" + std::to_string(i) + "() { let x = \"s\"; }\n";
  Tree tree = parse(L::Rust, rust);
  const FileHighlights full = extract_spans(L::Rust, tree.get(), rust, nullptr);
  ASSERT_FALSE(full.incomplete);
  std::vector<uint32_t> starts = line_starts_of(rust);

  // Declared outside the block so that the result outlives the guard and the hook is gone before
  // the checks.
  FileHighlights h;
  {
    CancelAtPoll cancel(500);
    h = extract_spans(L::Rust, tree.get(), rust, &cancel.token);
  }
  check_invariants(h);
  EXPECT_TRUE(h.incomplete);
  ASSERT_TRUE(h.unscanned_from);
  const uint32_t u = *h.unscanned_from;
  // These bounds prove that the stop fell inside the file. If the number of polls per line changes
  // much, the 500 above has to be adjusted.
  ASSERT_GT(u, 10u);
  ASSERT_LT(u, 290u);
  // Every line before the one reached is coloured as in a full run; nothing
  // after that line is.
  auto before = [&](const FileHighlights& r, uint32_t end) {
    // Keeps spans that end at or before the given offset, so the line reached, which may be half
    // done, is left out of the comparison.
    std::vector<HighlightSpan> out;
    for (const auto& s : r.spans)
      if (s.end <= end) out.push_back(s);
    return out;
  };
  EXPECT_EQ(before(h, starts[u]), before(full, starts[u]));
  EXPECT_FALSE(before(h, starts[u]).empty());
  // The line reached may hold some spans, but none may start on a later line.
  for (const auto& s : h.spans) EXPECT_LT(s.start, starts[u + 1]);
}

TEST(HighlightSpans, SubtractRemovesEveryClearedByte) {
  // A clear inside a span splits it in two, and one that covers it removes it whole. Overlapping
  // clears count as one: {2, 8} and {6, 12} merge into {2, 12}, so {0, 20} leaves {0, 2} and {12,
  // 20}.
  const K k = K::String;
  struct Case {
    const char* name;
    std::vector<HighlightSpan> spans;
    std::vector<ClearRange> clears;
    std::vector<HighlightSpan> want;
  };
  const Case cases[] = {
      {"no clears", {{0, 5, k}}, {}, {{0, 5, k}}},
      {"middle", {{0, 10, k}}, {{3, 5}}, {{0, 3, k}, {5, 10, k}}},
      {"two clears in one span", {{0, 10, k}}, {{6, 7}, {2, 3}}, {{0, 2, k}, {3, 6, k}, {7, 10, k}}},
      // The inner clear's end is below the outer one's: the span inside
      // the outer clear must still go.
      {"nested clears", {{0, 1, k}, {5, 8, k}, {12, 14, k}}, {{2, 10}, {3, 4}}, {{0, 1, k}, {12, 14, k}}},
      {"overlapping clears", {{0, 20, k}}, {{2, 8}, {6, 12}}, {{0, 2, k}, {12, 20, k}}},
      {"touching clears", {{0, 20, k}}, {{2, 6}, {6, 9}}, {{0, 2, k}, {9, 20, k}}},
      {"clear covers span", {{4, 6, k}}, {{0, 10}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(subtract(c.spans, c.clears), c.want) << c.name;
}

TEST(HighlightSpans, LineStarts) {
  // Even an empty text has one line, which starts at 0.
  EXPECT_EQ(line_starts_of(""), (std::vector<uint32_t>{0}));
  // Only the line feed ends a line, so the carriage return adds no entry. The last start, 5,
  // equals the text's length and stands for the empty line after the final line feed.
  EXPECT_EQ(line_starts_of("a\r\nb\n"), (std::vector<uint32_t>{0, 3, 5}));
}

// ---- scopes ---------------------------------------------------------------

std::vector<Scope> scopes_of(L language, const std::string& text) {
  FileHighlights h = run_parse(language, text);
  // Expected scopes are only meaningful for a complete run, so a cut-short one is a failure here.
  EXPECT_FALSE(h.incomplete);
  return h.scopes;
}

struct ScopeCase {
  const char* name;
  L language;
  std::string text;
  // Each scope is written as first line, exclusive end line and depth.
  std::vector<Scope> want;
};

TEST(HighlightScopes, LinesAndDepths) {
  const ScopeCase cases[] = {
      {"one-line function", L::Rust, "fn f() {}\n", {}},
      {"two-line function ends after its brace", L::Rust, "fn f() {\n}\n", {{0, 2, 0}}},
      // A section ends at column 0 of the next heading's line.
      {"ends at column 0 of a line", L::Markdown, "# A\ntext\n# B\nmore\n", {{0, 2, 0}, {2, 4, 0}}},
      {"nested in impl", L::Rust, "impl A {\n  fn f() {\n  }\n}\n", {{0, 4, 0}, {1, 3, 1}}},
      {"starts where the previous ends", L::Rust, "fn f() {\n}\nfn g() {\n}\n", {{0, 2, 0}, {2, 4, 0}}},
      {"starts on the previous one's last line", L::Rust, "fn f() {\n} fn g() {\n}\n", {{0, 2, 0}, {1, 3, 1}}},
      {"tags query", L::Python, "def f():\n    pass\n\ndef g(): pass\n", {{0, 2, 0}}},
  };
  for (const ScopeCase& c : cases) EXPECT_EQ(scopes_of(c.language, c.text), c.want) << c.name;
}

// The walk skips a subtree whose lines cannot hold a scope; a scope's
// ancestors that span just its two lines, ending inside the second, must
// still be entered.
TEST(HighlightScopes, ScopesUnderNodesOfTheSameTwoLinesAreFound) {
  const ScopeCase cases[] = {
      {"struct in a declaration", L::C, "struct S {\n  int a; } s;\n", {{0, 2, 0}}},
      {"struct deep in a parameter list", L::C, "void f(int n, struct S {\n  int a; } s);\n", {{0, 2, 0}}},
      {"function in a conditional block", L::C, "#ifdef X\nint f() {\n  return 1; }\n#endif\n", {{1, 3, 0}}},
      // The module and the function cover the same lines: one scope.
      {"function in a module on the same lines", L::Rust, "mod m { fn f() {\n} }\n", {{0, 2, 0}}},
      {"function in a closure's block", L::Rust, "fn g() { let c = || { fn f() {\n} }; }\n", {{0, 2, 0}}},
  };
  for (const ScopeCase& c : cases) EXPECT_EQ(scopes_of(c.language, c.text), c.want) << c.name;
}

TEST(HighlightScopes, DuplicateTagsCapturesGiveOneScope) {
  // The typedef and the struct inside it are both definitions over the same lines.
  auto scopes = scopes_of(L::C, "typedef struct S {\n  int a;\n} T;\n");
  // Equal scopes are merged before depths are given, so the one that is left has depth 0 and not
  // 1.
  EXPECT_EQ(scopes, (std::vector<Scope>{{0, 3, 0}}));
}

// Every language with scopes gets one for each definition that spans lines:
// the tags of some grammars mark only a one-line part of it (C's
// declarator), which gave no scope at all.
TEST(HighlightScopes, AMultiLineDefinitionIsAScopeInEveryLanguageThatHasThem) {
  struct Case {
    L language;
    std::string text;
    // Only the number of scopes is checked in this test, not their lines.
    size_t want;
  };
  const Case cases[] = {
      {L::Rust, "fn a() {\n}\nfn b() {\n}\n", 2},
      {L::Json, "{\"a\": {\n  \"b\": 1\n}}\n", 1},
      {L::Javascript, "function a() {\n}\nfunction b() {\n}\n", 2},
      {L::Python, "def a():\n    pass\ndef b():\n    pass\n", 2},
      {L::Toml, "[a]\nx = 1\n[b]\ny = 2\n", 2},
      {L::Markdown, "# A\ntext\n# B\nmore\n", 2},
      {L::C, "int a(void) {\n  return 1;\n}\nstatic int b(int x) {\n  return x;\n}\n", 2},
      {L::C, "struct s {\n  int a;\n};\nenum e {\n  X,\n};\n", 2},
      {L::Cpp, "int a() {\n  return 1;\n}\nint K::b() const {\n  return 2;\n}\n", 2},
      {L::Cpp, "namespace n {\nclass K {\n  int f() {\n    return 1;\n  }\n};\n}\n", 3},
      {L::CSharp, "class K {\n  int F() {\n    return 1;\n  }\n}\n", 2},
      {L::Go, "package p\nfunc a() {\n}\nfunc b() {\n}\n", 2},
      {L::Java, "class K {\n  int f() {\n    return 1;\n  }\n}\n", 2},
      {L::Ruby, "def a\n  1\nend\ndef b\n  2\nend\n", 2},
      {L::Php, "<?php\nfunction a() {\n  return 1;\n}\nfunction b() {\n  return 2;\n}\n", 2},
      {L::Typescript, "function a(): number {\n  return 1;\n}\nfunction b(): number {\n  return 2;\n}\n", 2},
      {L::Typescript, "class K {\n  f(): number {\n    return 1;\n  }\n}\n", 2},
      {L::Tsx, "function a() {\n  return 1;\n}\nfunction b() {\n  return 2;\n}\n", 2},
      {L::Css, "a {\n  color: red;\n}\nb {\n  color: blue;\n}\n", 2},
      {L::Bash, "a() {\n  echo 1\n}\nb() {\n  echo 2\n}\n", 2},
      {L::Yaml, "a:\n  x: 1\nb:\n  y: 2\n", 2},
      {L::Lua, "function a()\n  return 1\nend\nfunction b()\n  return 2\nend\n", 2},
      {L::Zig, "fn a() void {\n}\nfn b() void {\n}\n", 2},
      {L::Swift, "func a() {\n  print(1)\n}\nfunc b() {\n  print(2)\n}\n", 2},
      {L::Scala, "object O {\n  def a(): Int = {\n    1\n  }\n}\n", 2},
      {L::Ocaml, "let a x =\n  x + 1\nlet b x =\n  x + 2\n", 2},
      {L::Sql, "CREATE TABLE a (\n  x INT\n);\nCREATE TABLE b (\n  y INT\n);\n", 2},
      {L::Elixir, "defmodule M do\n  def a do\n    1\n  end\nend\n", 2},
      {L::Kotlin, "fun a() {\n  println(1)\n}\nfun b() {\n  println(2)\n}\n", 2},
  };
  for (const Case& c : cases) {
    // The trace also labels failures raised inside the helpers, which do not know the language.
    SCOPED_TRACE(std::string(c.language.id()) + ": " + c.text);
    EXPECT_EQ(scopes_of(c.language, c.text).size(), c.want);
  }
}

// A C file at the parse limit is coloured to its last line, with a scope
// per function; the span cap once stopped it at about a fifth.
TEST(HighlightSpans, ACFileAtTheParseLimitIsColouredToItsLastLine) {
  std::string c;
  size_t functions = 0;
  for (;; ++functions) {
    std::string f = "/* Entry " + std::to_string(functions) + " */\nstatic int weight_" + std::to_string(functions) +
                    "(const struct item *items, size_t n) {\n  int s = 0;\n"
                    "  for (size_t i = 0; i < n; i++) if (items[i].live) s += items[i].weight * 3;\n"
                    "  return s;\n}\n\n";
    // The loop stops before the function that would pass the limit, so the text holds whole
    // functions and `functions` is exactly their number. At about 186 bytes each that is some
    // 22,000, below `kMaxScopes`.
    if (c.size() + f.size() > kMaxParseBytes) break;
    c += f;
  }
  Tree tree = parse(L::C, c);
  const FileHighlights h = extract_spans(L::C, tree.get(), c, nullptr);
  EXPECT_FALSE(h.incomplete);
  EXPECT_FALSE(h.unscanned_from);
  ASSERT_FALSE(h.spans.empty());
  // Spans reach into the last function.
  EXPECT_GT(h.spans.back().start, c.rfind("static int"));
  // The comment and the loop in each function take one line, so the function body is the only
  // scope.
  EXPECT_EQ(h.scopes.size(), functions);
}

TEST(HighlightScopes, WalkCancelledPartWayKeepsTheScopesFound) {
  std::string rust;
  for (int i = 0; i < 2000; ++i) rust += "fn f" + std::to_string(i) + "() {\n}\n";
  Tree tree = parse(L::Rust, rust);
  const ScopeResult full = extract_scopes(L::Rust, tree.get(), rust, nullptr);
  // Each function covers two lines of its own, so nothing is merged and the count equals the
  // number of functions.
  ASSERT_EQ(full.scopes.size(), 2000u);
  ASSERT_FALSE(full.stopped);

  ScopeResult r;
  {
    CancelAtPoll cancel(2);  // the walk stops at node 8,192
    r = extract_scopes(L::Rust, tree.get(), rust, &cancel.token);
  }
  EXPECT_TRUE(r.stopped);
  ASSERT_GT(r.scopes.size(), 0u);
  ASSERT_LT(r.scopes.size(), full.scopes.size());
  // The walk goes through the file in order, so what it found before the stop is a prefix of the
  // full list. The size check above also keeps this comparison from reading past the end of
  // `full`.
  EXPECT_TRUE(std::equal(r.scopes.begin(), r.scopes.end(), full.scopes.begin()));
}

TEST(HighlightScopes, ScopeChain) {
  const std::vector<Scope> scopes{{0, 10, 0}, {2, 5, 1}, {3, 4, 2}, {6, 8, 1}, {12, 15, 0}};
  auto chain = [&](uint32_t line) {
    std::vector<Scope> out;
    for (const Scope* s : scope_chain(scopes, line)) out.push_back(*s);
    return out;
  };
  EXPECT_EQ(chain(3), (std::vector<Scope>{{0, 10, 0}, {2, 5, 1}, {3, 4, 2}}));
  EXPECT_EQ(chain(6), (std::vector<Scope>{{0, 10, 0}, {6, 8, 1}}));
  EXPECT_EQ(chain(9), (std::vector<Scope>{{0, 10, 0}}));
  EXPECT_TRUE(chain(10).empty());
  EXPECT_TRUE(chain(11).empty());
  EXPECT_EQ(chain(12), (std::vector<Scope>{{12, 15, 0}}));
  EXPECT_TRUE(scope_chain({}, 0).empty());
}

// ---- sections -------------------------------------------------------------

std::string lines(std::string_view line, size_t count) {
  // Adds the line feed itself, so callers cut it off constants such as `kMore` first; otherwise
  // each repeat would be followed by a blank line.
  std::string out;
  for (size_t i = 0; i < count; ++i) out.append(line).push_back('\n');
  return out;
}

// In the expected sections a warning has severity 2 and an error 3. A debug record opens no
// section, and `kMore` has no timestamp or level, so it continues the record before it.
const std::string kWarn = "2024-01-02 10:00:00 WARN disk almost full\n";
const std::string kError = "2024-01-02 10:00:01 ERROR disk full\n";
const std::string kDebug = "2024-01-02 10:00:02 DEBUG retrying\n";
const std::string kMore = "    at store.write(store.c:12)\n";

TEST(HighlightSections, RecordsOpenAndCloseSections) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<SeveritySection> want;
  };
  // A record keeps at most 256 continuation lines: the first case has 300 but its section ends at
  // 1 + 256 = 257. Neighbouring records of one severity share a section, and a line of 70,000
  // bytes closes it, with the continuation after it left out.
  const Case cases[] = {
      {"warning with 300 continuation lines", kWarn + lines(kMore.substr(0, kMore.size() - 1), 300), {{0, 257, 2}}},
      {"two one-line errors", kError + kError, {{0, 2, 3}}},
      {"error then warning", kError + kWarn, {{0, 1, 3}, {1, 2, 2}}},
      {"debug closes a warning", kWarn + kMore + kDebug + kMore, {{0, 2, 2}}},
      {"long line closes", kWarn + std::string(70'000, 'x') + "\n" + kMore, {{0, 1, 2}}},
      {"no final line feed", kWarn + "    tail", {{0, 2, 2}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    FileHighlights h = scan_sections(LineFormat::Log, loaded(c.text), nullptr);
    check_invariants(h);
    EXPECT_EQ(h.sections, c.want) << c.name;
    EXPECT_FALSE(h.incomplete) << c.name;
    EXPECT_TRUE(h.spans.empty() && h.scopes.empty()) << c.name;
  }
}

TEST(HighlightSections, CancelledScanNamesTheFirstLineNotScanned) {
  base::CancellationToken cancel;
  // The scan looks at the token only at multiples of 4,096 lines, so even a token set beforehand
  // lets a first batch through.
  cancel.cancel();
  FileHighlights h = scan_sections(LineFormat::Log, loaded(lines(kError.substr(0, kError.size() - 1), 10'000)), &cancel);
  check_invariants(h);
  EXPECT_TRUE(h.incomplete);
  ASSERT_TRUE(h.unscanned_from);
  EXPECT_TRUE(*h.unscanned_from == 4096 || *h.unscanned_from == 8192) << *h.unscanned_from;
  // The repeated errors form one section, and it is closed at the line where the scan stopped.
  EXPECT_EQ(h.sections, (std::vector<SeveritySection>{{0, *h.unscanned_from, 3}}));
}

TEST(HighlightSections, CancelledPartWayKeepsTheSectionsBefore) {
  // Blocks of 100 lines, warnings and errors by turn: one section each.
  std::string log;
  // Each block is one record and 99 continuation lines, well below the limit on continuations, and
  // the severities alternate so that neighbours do not merge.
  for (int b = 0; b < 100; ++b) log += (b % 2 ? kError : kWarn) + lines(kMore.substr(0, kMore.size() - 1), 99);
  const FileHighlights full = scan_sections(LineFormat::Log, loaded(log), nullptr);
  ASSERT_EQ(full.sections.size(), 100u);

  FileHighlights h;
  {
    // The first poll (line 4,096) passes; the second (line 8,192) stops.
    CancelAtPoll cancel(2);
    h = scan_sections(LineFormat::Log, loaded(log), &cancel.token);
  }
  check_invariants(h);
  EXPECT_TRUE(h.incomplete);
  EXPECT_EQ(h.unscanned_from, 8192u);
  std::vector<SeveritySection> want(full.sections.begin(), full.sections.begin() + 82);
  want.back().end_line = 8192;  // the block open at the stop ends there
  EXPECT_EQ(h.sections, want);
}

TEST(HighlightSections, OtherFormatsGiveNothing) {
  auto r = compute_highlight_job({HighlightJob::Sections{loaded(kError), LineFormat::Patch}}, nullptr);
  EXPECT_TRUE(r.highlights.sections.empty());
  EXPECT_FALSE(r.highlights.incomplete);
  EXPECT_FALSE(r.state);
}

// ---- the job --------------------------------------------------------------

std::string c_source(size_t bytes) {
  // Adds whole functions until the size is reached, so the result can be larger than `bytes` by
  // part of a function.
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i)
    out += "static int weight_" + std::to_string(i) + "(int x) {\n  return x * 3;\n}\n";
  return out;
}

TEST(HighlightJobs, SizeLimitIsFourMebibytes) {
  // One long comment: parsed well within the budget even without optimisation.
  std::string text = "int x;\n/*";
  text += std::string(kMaxParseBytes - text.size() - 3, 'x') + "*/\n";
  ASSERT_EQ(text.size(), kMaxParseBytes);
  FileHighlights at_limit = run_parse(L::C, text);
  EXPECT_FALSE(at_limit.spans.empty());
  // One byte more and nothing is coloured: an oversized text is refused whole instead of being
  // coloured up to the limit.
  FileHighlights over = run_parse(L::C, text + " ");
  EXPECT_TRUE(over.spans.empty() && over.scopes.empty());
  EXPECT_TRUE(over.incomplete);
}

TEST(HighlightJobs, TextsThatAreNotColoured) {
  struct Case {
    const char* name;
    std::string text;
    bool incomplete;
  };
  // The UTF-16 text needs its explicit length, since the string would otherwise end at the first
  // zero byte. None of these counts as incomplete, because there is nothing that a longer run
  // would have coloured.
  const Case cases[] = {
      {"empty", "", false},
      {"UTF-16", std::string("f\0n\0 \0m\0", 8), false},
      {"invalid UTF-8", "fn main() { \xff }\n", false},
  };
  for (const Case& c : cases) {
    auto r = compute_highlight_job({HighlightJob::Parse{loaded(c.text), true, L::Rust}}, nullptr);
    EXPECT_TRUE(r.highlights.spans.empty() && r.highlights.scopes.empty()) << c.name;
    EXPECT_EQ(r.highlights.incomplete, c.incomplete) << c.name;
    // An empty text still has a tree, so the state asked for comes back; the other two texts give
    // none.
    if (c.text.empty()) EXPECT_TRUE(r.state) << c.name;
    else EXPECT_FALSE(r.state) << c.name;
  }
}

TEST(HighlightJobs, CancelledOrRefusedParsesGiveEmptyIncompleteResults) {
  base::CancellationToken before;
  before.cancel();
  FileHighlights h = run_parse(L::C, c_source(1000), &before);
  EXPECT_TRUE(h.spans.empty() && h.incomplete);

  base::CancellationToken during;
  // The thread is declared after the token, so it is joined before the token is destroyed. Where
  // the cancellation lands varies between runs, so only the incomplete flag is checked.
  std::jthread stopper([&] { during.cancel(); });
  h = run_parse(L::C, c_source(kMaxParseBytes), &during);
  EXPECT_TRUE(h.incomplete);

  // The refusal applies to later parses too, so it is switched off right after the job and before
  // the checks.
  refuse_parsers_for_testing(true);
  auto r = compute_highlight_job({HighlightJob::Parse{loaded("fn f() {}\n"), true, L::Rust}}, nullptr);
  refuse_parsers_for_testing(false);
  EXPECT_TRUE(r.highlights.spans.empty() && r.highlights.incomplete);
  EXPECT_FALSE(r.state);
}

TEST(HighlightJobs, StateOnlyWhenAsked) {
  const std::string text = "fn f() {\n}\n";
  auto kept = compute_highlight_job({HighlightJob::Parse{loaded(text), true, L::Rust}}, nullptr);
  ASSERT_TRUE(kept.state);
  EXPECT_EQ(kept.state->language, L::Rust);
  auto dropped = compute_highlight_job({HighlightJob::Parse{loaded(text), false, L::Rust}}, nullptr);
  EXPECT_FALSE(dropped.state);
  // Asking for the state must not change the highlights.
  EXPECT_EQ(kept.highlights.spans, dropped.highlights.spans);
}

TEST(HighlightJobs, ExtractAfterAnEditMatchesAFreshParse) {
  const std::string before = "fn f() {\n    let a = 1;\n}\n";
  auto parsed = compute_highlight_job({HighlightJob::Parse{loaded(before), true, L::Rust}}, nullptr);
  ASSERT_TRUE(parsed.state);
  rope::Rope old_rope = rope::Rope::from(before);
  // Offset 9 is the start of the second line, as the first takes 9 bytes with its line feed. Start
  // and end are equal, so the edit inserts and replaces nothing.
  std::vector<rope::Edit> edits{{9, 9, "    fn g() {\n        \"s\"\n    }\n"}};
  std::string after = before;
  after.insert(9, edits[0].text);
  rope::Rope new_rope = rope::Rope::from(after);
  auto state = SyntaxState::edited(std::move(*parsed.state), old_rope, edits);
  ASSERT_TRUE(state);
  // The snapshot must hold the edited text, since the tree's offsets were shifted to match it.
  ContentSnapshot snap{new_rope, {2}, true, false, L::Rust};
  auto extracted = compute_highlight_job({HighlightJob::Extract{snap, std::move(*state)}}, nullptr);
  // The job re-parsed the edited tree and hands the fresh one back.
  ASSERT_TRUE(extracted.state);
  EXPECT_FALSE(extracted.state->needs_reparse);
  // The job takes the state away from its caller, so the one handed back by the first run is used
  // up here.
  auto again = compute_highlight_job({HighlightJob::Extract{snap, std::move(*extracted.state)}}, nullptr);
  EXPECT_FALSE(again.state);  // nothing new to parse, nothing to give back
  EXPECT_EQ(again.highlights.spans, extracted.highlights.spans);
  // A parse from scratch is the reference that the incremental one has to match.
  FileHighlights fresh = run_parse(L::Rust, after);
  check_invariants(extracted.highlights);
  EXPECT_EQ(extracted.highlights.spans, fresh.spans);
  EXPECT_EQ(extracted.highlights.scopes, fresh.scopes);
  EXPECT_FALSE(fresh.scopes.empty());
}

TEST(HighlightJobs, DockerfileIsScannedWithoutState) {
  const std::string text = "FROM debian\nRUN echo \"hi\"\n";
  // The state is asked for, but this language is scanned without a tree, so none can come back.
  auto r = compute_highlight_job({HighlightJob::Parse{loaded(text), true, L::Dockerfile}}, nullptr);
  check_invariants(r.highlights);
  EXPECT_EQ(kind_at(r.highlights, 0), K(K::Keyword));
  EXPECT_TRUE(r.highlights.scopes.empty());
  EXPECT_FALSE(r.state);
  // The length of 5 keeps the zero byte, which makes the text count as not colourable, and again
  // that is not reported as incomplete.
  auto zero = compute_highlight_job({HighlightJob::Parse{loaded(std::string("FROM\0", 5)), true, L::Dockerfile}}, nullptr);
  EXPECT_TRUE(zero.highlights.spans.empty());
  EXPECT_FALSE(zero.highlights.incomplete);
}

TEST(HighlightJobs, HostileTextsEndInAResult) {
  struct Case {
    const char* name;
    L language;
    std::string text;
  };
  // The pieces are 8 bytes long and the limit is a multiple of 8, so the text ends up 8 bytes
  // below it and is really given to the parser.
  std::string token;
  while (token.size() < kMaxParseBytes - 8) token += "aaaaaaa ";
  const Case cases[] = {
      {"one token repeated", L::C, token},
      {"deeply nested brackets", L::Json, std::string(200'000, '[') + std::string(200'000, ']')},
      {"deeply nested calls", L::Rust, "fn f() {" + std::string(50'000, '(') + std::string(50'000, ')') + "}"},
  };
  for (const Case& c : cases) {
    // Any outcome that keeps the invariants is accepted, even an empty one, since the time budget
    // may run out on these texts.
    FileHighlights h = run_parse(c.language, c.text);
    // A result that fills the span cap must admit that it may have been cut.
    if (h.spans.size() == kMaxSpans) {
      EXPECT_TRUE(h.incomplete) << c.name;
    }
  }
}

}  // namespace
