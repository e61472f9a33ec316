#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/highlight_job.h"

namespace {
namespace splice_cases {

using namespace quibra::core;
using namespace quibra::core::highlight;
using content::ContentSnapshot;
using L = Language;

ContentSnapshot loaded(const std::string& text) {
  return ContentSnapshot::of_loaded(
      content::FileContentReadonly::of_bytes(content::ContentBytes::buffer(text), std::nullopt));
}

// Where two results first differ, or empty when they agree.
std::string difference(const FileHighlights& got, const FileHighlights& want) {
  if (got.incomplete != want.incomplete) return fmt::format("incomplete {} against {}", got.incomplete, want.incomplete);
  if (got.unscanned_from != want.unscanned_from) return "unscanned_from differs";
  for (size_t i = 0; i < std::max(got.spans.size(), want.spans.size()); ++i) {
    if (i < got.spans.size() && i < want.spans.size() && got.spans[i] == want.spans[i]) continue;
    auto show = [&](const std::vector<HighlightSpan>& v) {
      return i < v.size() ? fmt::format("[{}, {}) kind {}", v[i].start, v[i].end, int(v[i].kind.tag)) : "none";
    };
    return fmt::format("span {} of {}/{}: {} against {}", i, got.spans.size(), want.spans.size(), show(got.spans),
                       show(want.spans));
  }
  for (size_t i = 0; i < std::max(got.scopes.size(), want.scopes.size()); ++i) {
    if (i < got.scopes.size() && i < want.scopes.size() && got.scopes[i] == want.scopes[i]) continue;
    auto show = [&](const std::vector<Scope>& v) {
      return i < v.size() ? fmt::format("lines {}..{} depth {}", v[i].start_line, v[i].end_line, v[i].depth) : "none";
    };
    return fmt::format("scope {}: {} against {}", i, show(got.scopes), show(want.scopes));
  }
  return {};
}

std::string c_file() {
  std::string s = "#include <stdio.h>\n#define LIMIT 10\n\n";
  for (int i = 0; i < 24; ++i) {
    s += fmt::format("/* block {} */\nstatic int f{}(int a, const char *s) {{\n", i, i);
    s += fmt::format("  // count {}\n  int total = a + {};\n  if (total > LIMIT) {{\n", i, i);
    s += "    printf(\"%s: %d\\n\", s, total);\n  }\n  return total;\n}\n\n";
    if (i % 5 == 0) s += "struct point {\n  int x;\n  int y;\n};\n\n";
  }
  return s;
}

std::string markdown_file() {
  std::string s = "---\ntitle: notes\n---\n\n";
  for (int i = 0; i < 20; ++i) {
    s += fmt::format("# Section {}\n\nSome *emphasis* and `code` with a [link](http://x/{}).\n\n", i, i);
    switch (i % 4) {
      case 0: s += "```c\nint main(void) {\n  /* c */ return 0;\n}\n```\n\n"; break;
      case 1: s += "- one\n- two **bold**\n\n> quoted _text_\n\n"; break;
      case 2: s += "```python\ndef f(x):\n    return \"s\" + x\n```\n\n"; break;
      default: s += "## Sub\n\n<div>\nraw\n</div>\n\nText\\* after.\n\n"; break;
    }
  }
  return s;
}

std::string python_file() {
  std::string s = "import os\n\n";
  for (int i = 0; i < 24; ++i) {
    s += fmt::format("@decorator\ndef f{}(a, b={}):\n    \"\"\"Doc {}.\"\"\"\n    if a > LIMIT:\n", i, i, i);
    s += "        return f\"{a}: {b}\"  # note\n    return [x for x in b]\n\n\n";
    if (i % 6 == 0) s += "class Point:\n    def __init__(self, x):\n        self.x = x\n\n\n";
  }
  return s;
}

struct Typing {
  L language;
  std::vector<std::string_view> pieces;
  std::string text;
};

// A text with its syntax state, as the host keeps them: edits adjust the
// tree, each extraction's state and highlights are kept for the next.
struct Buffer {
  L language;
  std::string text;
  SyntaxState state;
  uint64_t revision = 1;

  static Buffer parsed(L language, std::string text) {
    auto r = compute_highlight_job({HighlightJob::Parse{loaded(text), true, language}}, nullptr);
    EXPECT_TRUE(r.state);
    Buffer b{language, std::move(text), std::move(*r.state)};
    b.state.extracted = std::make_shared<const FileHighlights>(std::move(r.highlights));
    return b;
  }

  // One batch: sorted, disjoint, in offsets of the text before it.
  void edit(std::span<const rope::Edit> edits) {
    auto next = SyntaxState::edited(std::move(state), rope::Rope::from(text), edits);
    ASSERT_TRUE(next);
    state = std::move(*next);
    for (size_t k = edits.size(); k-- > 0;)
      text.replace(edits[k].start, edits[k].end - edits[k].start, edits[k].text);
  }

  // The extraction job after the edits, checked against the whole file's
  // extraction from the same re-parsed tree (an incremental re-parse may
  // recover from an error otherwise than a parse from scratch; that is the
  // parser's choice, not the splice's). Whether the splice alone, called
  // with the same inputs, gave its result rather than deferring to the
  // whole file.
  bool extract() {
    EXPECT_TRUE(state.edited_hull);
    if (!state.edited_hull) return false;
    const Tree old_tree = copy_tree(state.tree);
    const auto before = state.extracted;
    const ByteRange hull = *state.edited_hull;
    const int64_t bytes = state.byte_shift, lines = state.line_shift;
    ContentSnapshot snap{rope::Rope::from(text), {++revision}, true, false, language};
    auto job = compute_highlight_job({HighlightJob::Extract{snap, std::move(state)}}, nullptr);
    EXPECT_TRUE(job.state);
    if (!job.state) return false;
    const FileHighlights want = extract_spans(language, job.state->tree.get(), text, nullptr);
    EXPECT_FALSE(want.incomplete);
    EXPECT_EQ(difference(job.highlights, want), "");
    auto direct = extract_edited(language, old_tree.get(), job.state->tree.get(), text, *before, hull, bytes, lines,
                                 nullptr);
    if (direct) {
      EXPECT_EQ(difference(*direct, want), "");
    }
    state = std::move(*job.state);
    state.extracted = std::make_shared<const FileHighlights>(std::move(job.highlights));
    return direct.has_value();
  }
};

// Random edits (inserts, deletes, replacements; some batches of two, some
// piled up before one extraction), each extraction spliced from the last.
// The edits stay near a place that mostly wanders and now and then jumps,
// as typing does; every 25 steps one edit puts the first text back.
void type_randomly(const Typing& setup, uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  Buffer buffer = Buffer::parsed(setup.language, setup.text);
  const std::string& text = buffer.text;
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  // Edits fall on character boundaries, as the host requires.
  auto boundary = [&](size_t p) {
    while (p > 0 && p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
    return p;
  };
  size_t place = pick(text.size());
  int spliced = 0;
  for (int step = 0; step < steps; ++step) {
    std::string log;
    const size_t batches = pick(4) == 0 ? 2 + pick(2) : 1;
    for (size_t b = 0; b < batches; ++b) {
      std::vector<rope::Edit> edits;
      std::vector<std::string> owned;
      if (step % 25 == 24 && b == 0) {
        owned.push_back(setup.text);
        edits.push_back({0, text.size(), {}});
      }
      const size_t n = !edits.empty() ? 0 : pick(5) == 0 ? 2 : 1;
      place = pick(8) == 0 ? pick(text.size() + 1) : std::min(text.size(), place + pick(200) - std::min(place, size_t(100)));
      std::vector<size_t> at;
      for (size_t k = 0; k < n; ++k) at.push_back(boundary(std::min(text.size(), place + (k ? pick(200) : 0))));
      std::sort(at.begin(), at.end());
      size_t floor = 0;
      for (size_t k = 0; k < n; ++k) {
        size_t start = std::max(at[k], floor);
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        const size_t limit = k + 1 < n ? at[k + 1] : text.size();
        if (start > limit || (!edits.empty() && start <= edits.back().end)) break;
        const size_t kind = pick(3);  // insert, delete, replace
        const size_t end = kind == 0 ? start : boundary(std::min(limit, start + 1 + pick(12)));
        if (kind != 0 && end == start) continue;
        owned.emplace_back(kind == 1 ? "" : setup.pieces[pick(setup.pieces.size())]);
        edits.push_back({start, end, {}});
        floor = end + 1;
      }
      if (edits.empty()) {
        owned.emplace_back("x");
        edits.push_back({0, 0, {}});
      }
      for (size_t k = 0; k < edits.size(); ++k) {
        edits[k].text = owned[k];
        log += fmt::format(" [{}, {}) <- \"{}\";", edits[k].start, edits[k].end, owned[k].substr(0, 40));
      }
      buffer.edit(edits);
    }
    SCOPED_TRACE(fmt::format("seed {} step {}:{}", seed, step, log));
    spliced += buffer.extract();
    if (::testing::Test::HasFailure()) return;
  }
  // Random garbage leaves errors about that the parser rebuilds on every
  // re-parse, and those widen the reach; still, a test that always fell
  // back to the whole file would prove nothing.
  EXPECT_GT(spliced, steps / 10) << "seed " << seed;
}

TEST(HighlightSplice, RandomEditsInCMatchAWholeExtraction) {
  const Typing c{L::C,
                 {"/*", "*/", "\"", "'", "\n", "{", "}", "(", ")", ";", "//", "#define X 1\n", "#if 0\n", "#endif\n",
                  "int y = 2;\n", "x", "LIMIT", "\\", " ", "f(a, b)", "return 0;", "struct s {", "\"str\"", "/* c */",
                  "é", "int g(void) {\n}\n"},
                 c_file()};
  for (uint32_t seed : {1u, 2u, 3u}) type_randomly(c, seed, 150);
}

TEST(HighlightSplice, RandomEditsInMarkdownWithFencesMatchAWholeExtraction) {
  const Typing md{L::Markdown,
                  {"```", "```c\n", "```python\n", "\n", "\n\n", "# ", "## ", "*", "_", "`", "[a](b)", "<div>\n",
                   "</div>\n", "- ", "> ", "---\n", "x", " ", "\\", "int main() { return 0; }\n", "/*", "\"", "**",
                   "~~~\n"},
                  markdown_file()};
  for (uint32_t seed : {1u, 2u, 3u}) type_randomly(md, seed, 150);
}

// Scopes from a tags query rather than node kinds.
TEST(HighlightSplice, RandomEditsInPythonMatchAWholeExtraction) {
  const Typing py{L::Python,
                  {"\"\"\"", "\"", "'", "\n", "    ", ":", "(", ")", "#", "def g():\n    pass\n", "class C:\n",
                   "x", "return ", "f\"{", "}", "@d\n", "lambda: 0", "\\"},
                  python_file()};
  for (uint32_t seed : {1u, 2u}) type_randomly(py, seed, 150);
}

// As on a large file: the whole extractions walk in ranges on the pool and
// parse their embedded regions ahead, and the splice keeps to what they
// give, its own regions parsed ahead against what the kept ones left.
TEST(HighlightSplice, RandomEditsMatchAWholeExtractionSplitIntoRanges) {
  const std::vector<Typing> cases = {
      {L::C, {"/*", "*/", "\"", "\n", "{", "}", ";", "struct s {", "int g(void) {\n}\n"}, c_file()},
      {L::Markdown, {"```", "```c\n", "```python\n", "\n", "# ", "`", "<div>\n", "</div>\n", "x"}, markdown_file()},
      {L::Python, {"\"\"\"", "\n", "    ", ":", "def g():\n    pass\n", "class C:\n", "x"}, python_file()},
  };
  for (const Typing& typing : cases) {
    SCOPED_TRACE(fmt::format("language {}", int(typing.language)));
    std::vector<uint32_t> cuts;
    for (uint32_t k = 1; k < 6; ++k) cuts.push_back(uint32_t(typing.text.size() * k / 6));
    struct Split {
      explicit Split(std::vector<uint32_t> cuts) { split_walks_for_testing(std::move(cuts)); }
      ~Split() { split_walks_for_testing(std::nullopt); }
    } split(std::move(cuts));
    type_randomly(typing, 7, 100);
  }
}

// Typing key by key at a few places, the way the benchmark's user does:
// each key's extraction is a splice, and each equals the whole file's.
TEST(HighlightSplice, TypingKeyByKeySplicesEveryKey) {
  struct Case {
    L language;
    std::string text;
    std::string typed;
  };
  const Case cases[] = {
      {L::C, c_file(), "  total += f(a, \"x\"); /* more */\n"},
      {L::Markdown, markdown_file(), "A *new* `line` with [a](b)\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.language.display_name()));
    Buffer buffer = Buffer::parsed(t.language, t.text);
    int keys = 0, spliced = 0;
    for (size_t line : {5u, 40u, 77u}) {
      // The start of that line, then the keys one at a time.
      size_t at = 0;
      for (size_t i = 0; i < line; ++i) at = buffer.text.find('\n', at) + 1;
      for (char c : t.typed) {
        const std::string one(1, c);
        const rope::Edit e{at, at, one};
        buffer.edit(std::span(&e, 1));
        ++at;
        ++keys;
        spliced += buffer.extract();
        if (::testing::Test::HasFailure()) return;
      }
    }
    // A key that leaves an error can reach the file's end (an unclosed
    // string or comment); most do not.
    EXPECT_GT(spliced * 10, keys * 8);
  }
}

// Bytes before a file's first node, and edits at its two ends.
TEST(HighlightSplice, EditsAtTheFileEdgesMatchAWholeExtraction) {
  struct Case {
    const char* name;
    L language;
    std::string text;
    rope::Edit edit;
  };
  const std::string c = c_file();
  const Case cases[] = {
      {"insert at the start", L::C, c, {0, 0, "int first;\n"}},
      {"open a comment at the start", L::C, c, {0, 0, "/*"}},
      {"append at the end", L::C, c, {c.size(), c.size(), "int last = 1;\n"}},
      {"delete the last bytes", L::C, c, {c.size() - 3, c.size(), ""}},
      {"leading blank lines", L::C, "\n\n\nint a;\nint b;\nint c;\nint d;\nint e;\n", {2, 2, "/* x */"}},
      {"a comment opened in a parameter list", L::C, c, {283, 283, "/*"}},
      {"front matter's first line", L::Markdown, markdown_file(), {4, 4, "x"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    auto parsed = compute_highlight_job({HighlightJob::Parse{loaded(t.text), true, t.language}}, nullptr);
    ASSERT_TRUE(parsed.state);
    SyntaxState state = std::move(*parsed.state);
    state.extracted = std::make_shared<const FileHighlights>(std::move(parsed.highlights));
    std::string after = t.text;
    after.replace(t.edit.start, t.edit.end - t.edit.start, t.edit.text);
    auto edited = SyntaxState::edited(std::move(state), rope::Rope::from(t.text), std::span(&t.edit, 1));
    ASSERT_TRUE(edited);
    ContentSnapshot snap{rope::Rope::from(after), {2}, true, false, t.language};
    auto job = compute_highlight_job({HighlightJob::Extract{snap, std::move(*edited)}}, nullptr);
    ASSERT_TRUE(job.state);
    EXPECT_EQ(difference(job.highlights, extract_spans(t.language, job.state->tree.get(), after, nullptr)), "");
  }
}

// The hull of what the edits wrote, carried through later batches.
TEST(HighlightSplice, EditedHullFollowsLaterBatches) {
  struct Batch {
    std::vector<rope::Edit> edits;
  };
  struct Case {
    const char* name;
    std::vector<Batch> batches;
    ByteRange hull;
    int64_t bytes, lines;
  };
  const std::string text(40, 'a');
  const Case cases[] = {
      {"one insert", {{{{10, 10, "xyz"}}}}, {10, 13}, 3, 0},
      {"an insert before moves the hull", {{{{10, 10, "xyz"}}}, {{{2, 2, "\n\n"}}}}, {2, 15}, 5, 2},
      {"an insert after grows it", {{{{10, 10, "xyz"}}}, {{{20, 20, "q"}}}}, {10, 21}, 4, 0},
      {"a delete over its start", {{{{10, 10, "xyz"}}}, {{{8, 11, ""}}}}, {8, 10}, 0, 0},
      {"a delete of all of it", {{{{10, 10, "xyz"}}}, {{{9, 14, ""}}}}, {9, 9}, -2, 0},
      {"two edits in one batch", {{{{5, 6, "\n"}, {30, 32, "pq\nr"}}}}, {5, 34}, 2, 2},
      {"a replacement across its end", {{{{10, 12, "xy\nz"}}}, {{{12, 15, "#"}}}}, {10, 13}, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::string now = text;
    auto parsed = compute_highlight_job({HighlightJob::Parse{loaded(now), true, L::C}}, nullptr);
    ASSERT_TRUE(parsed.state);
    std::optional<SyntaxState> state = std::move(parsed.state);
    for (const Batch& b : t.batches) {
      state = SyntaxState::edited(std::move(*state), rope::Rope::from(now), b.edits);
      ASSERT_TRUE(state);
      for (size_t k = b.edits.size(); k-- > 0;)
        now.replace(b.edits[k].start, b.edits[k].end - b.edits[k].start, b.edits[k].text);
    }
    ASSERT_TRUE(state->edited_hull);
    EXPECT_EQ(*state->edited_hull, t.hull);
    EXPECT_EQ(state->byte_shift, t.bytes);
    EXPECT_EQ(state->line_shift, t.lines);
  }
}

}  // namespace splice_cases
}  // namespace
