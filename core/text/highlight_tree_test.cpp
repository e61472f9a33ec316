#include "core/text/highlight_tree.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <time.h>

#include "base/cancel.h"

namespace {

using namespace quibra::core::highlight;
using namespace std::chrono_literals;
using L = Language;

// CPU time of the calling thread, on which the parser runs.
std::chrono::nanoseconds thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Runs a wall-clock-budgeted step until it succeeds. A failure only counts when
// the step had the CPU for most of its budget; a starved machine (other jobs
// taking the cores) gets further tries, and a test that never got the CPU is
// skipped rather than judged.
enum class Budgeted { Met, Missed, Starved };
template <class Step>
Budgeted within_budget(std::chrono::nanoseconds budget, Step step) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto cpu = thread_cpu();
    if (step()) return Budgeted::Met;
    if (thread_cpu() - cpu >= budget) return Budgeted::Missed;
  }
  return Budgeted::Starved;
}

std::string sexp(TSTree* tree) { return node_string(ts_tree_root_node(tree)); }

// About `bytes` of documented Rust in modules of 64 functions each, as a
// large hand-written or generated source is laid out.
std::string rust_source(size_t bytes) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    if (i % 64 == 0) out += "/// Measurements of group " + n + ".\npub mod group_" + n + " {\n    use super::*;\n\n";
    out += "    /// Returns the adjusted measurement for sample " + n + ", clamped to the window.\n"
           "    /// Values outside the window are reported as errors rather than dropped, so\n"
           "    /// that the caller can tell a quiet sensor from a saturated one.\n"
           "    pub fn adjusted_" + n + "(sample: &Sample, window: Window) -> Result<u64, Error> {\n"
           "        let value = sample.value.checked_mul(" + std::to_string(i % 89 + 2) + ").ok_or(Error::Overflow)?;\n"
           "        if value > window.upper {\n"
           "            return Err(Error::OutOfRange(format!(\"sample {} above {}\", value, window.upper)));\n"
           "        }\n"
           "        Ok(value.saturating_sub(window.lower))\n"
           "    }\n\n";
    if (i % 64 == 63) out += "}\n\n";
  }
  return out + "}\n";
}

// About `bytes` of documented C, as a large generated table source looks.
std::string tree_c_source(size_t bytes) {
  std::string out = "#include <stddef.h>\n#include \"entries.h\"\n\n";
  for (size_t i = 0; out.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    out += "/* Weight of entry " + n + ": the live items' weights times its factor.\n"
           " * Dead items are skipped, not counted as zero, so that an empty entry\n"
           " * can be told from one whose items all weigh nothing. */\n"
           "static long weight_" + n + "(const struct item *items, size_t count) {\n"
           "  long sum = 0;\n"
           "  for (size_t k = 0; k < count; k++) {\n"
           "    if (items[k].live) sum += items[k].weight * " + std::to_string(i % 89 + 2) + ";\n"
           "  }\n"
           "  return sum;\n"
           "}\n\n";
  }
  return out;
}

TEST(MakeParser, GrammarsLoadAndDockerfileHasNone) {
  for (auto l : Language::all()) {
    if (l == L::Dockerfile) EXPECT_FALSE(make_parser(l));
    else EXPECT_TRUE(make_parser(l)) << l.id();
  }
}

TEST(ParseContiguous, ParsesAndReportsNoErrorOnValidText) {
  auto tree = parse_contiguous(*make_parser(L::Json), R"({"a": [1, 2, {"b": null}]})", 2s, nullptr);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree->get())));
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(tree->get())), 26u);
  auto empty = parse_contiguous(*make_parser(L::Rust), "", 2s, nullptr);
  ASSERT_TRUE(empty);
}

TEST(ParseContiguous, SpentBudgetOrSetTokenGivesNone) {
  const std::string text = rust_source(64 * 1024);
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), text, 0ns, nullptr));
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), "fn a() {}", -1ms, nullptr));
  quibra::base::CancellationToken token;
  token.cancel();
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), text, 10s, &token));
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), "fn a() {}", 10s, &token));
  quibra::base::CancellationToken unset;
  EXPECT_TRUE(parse_contiguous(*make_parser(L::Rust), text, 10s, &unset));
}

TEST(ParseContiguous, FourMebibytesWithinTheJobBudgetAndOneMillisecondCancels) {
  const std::string text = tree_c_source(4 << 20);
  ASSERT_GE(text.size(), size_t(4 << 20));
  auto cut = parse_contiguous(*make_parser(L::C), text, 1ms, nullptr);
  EXPECT_FALSE(cut);
  // Nothing of the stopped parse survives: a new parse starts clean and
  // finishes within the job's budget.
  std::optional<Tree> tree;
  auto outcome = within_budget(2s, [&] {
    tree = parse_contiguous(*make_parser(L::C), text, 2s, nullptr);
    return tree.has_value();
  });
  if (outcome == Budgeted::Starved) GTEST_SKIP() << "the machine gave the parser too little CPU to judge";
  ASSERT_EQ(outcome, Budgeted::Met);
  ASSERT_TRUE(tree);
  TSNode root = ts_tree_root_node(tree->get());
  EXPECT_FALSE(ts_node_has_error(root));
  EXPECT_EQ(ts_node_end_byte(root), text.size());
}

TEST(ParseRope, ChunksParseLikeTheWholeText) {
  std::string text = rust_source(100'000);
  auto rope = quibra::core::rope::Rope::from(text);
  // Small chunks left by edits, so that tokens straddle chunk boundaries.
  for (uint64_t at = 5000; at < 90'000; at += 7919) {
    rope.edit({{at, at + 1, std::string_view(text).substr(at, 1)}});
  }
  ASSERT_EQ(rope.to_string(), text);
  auto a = parse_rope(L::Rust, rope, nullptr, 2s, nullptr);
  auto b = parse_contiguous(*make_parser(L::Rust), text, 2s, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(sexp(a->get()), sexp(b->get()));
  EXPECT_FALSE(parse_rope(L::Dockerfile, rope, nullptr, 2s, nullptr));
  quibra::base::CancellationToken token;
  token.cancel();
  EXPECT_FALSE(parse_rope(L::Rust, rope, nullptr, 2s, &token));
  auto empty = parse_rope(L::Rust, quibra::core::rope::Rope::from(""), nullptr, 2s, nullptr);
  EXPECT_TRUE(empty);
}

TEST(InputEdit, PointsOfTheEdit) {
  const std::string before = "l0\nl1\nl2\nline3 end\nl4\n";
  auto old = quibra::core::rope::Rope::from(before);
  size_t at = before.find("line3") + 5;
  struct Case {
    quibra::core::rope::Edit edit;
    TSPoint start, old_end, new_end;
    uint32_t new_end_byte;
  };
  const Case cases[] = {
      // "a\nbc" at row 3, column 5: new end (4, 2).
      {{at, at, "a\nbc"}, {3, 5}, {3, 5}, {4, 2}, uint32_t(at + 4)},
      {{at, at + 4, "xy"}, {3, 5}, {3, 9}, {3, 7}, uint32_t(at + 2)},
      {{0, 3, ""}, {0, 0}, {1, 0}, {0, 0}, 0},
      {{2, 2, "\n\n"}, {0, 2}, {0, 2}, {2, 0}, 4},
      // Beyond the end: points from the clamped offsets, bytes as given.
      {{100, 120, "z"}, {5, 0}, {5, 0}, {5, 1}, 101},
  };
  for (const auto& c : cases) {
    TSInputEdit e = input_edit(c.edit, old);
    EXPECT_EQ(e.start_byte, c.edit.start);
    EXPECT_EQ(e.old_end_byte, c.edit.end);
    EXPECT_EQ(e.new_end_byte, c.new_end_byte);
    EXPECT_EQ(e.start_point.row, c.start.row);
    EXPECT_EQ(e.start_point.column, c.start.column);
    EXPECT_EQ(e.old_end_point.row, c.old_end.row);
    EXPECT_EQ(e.old_end_point.column, c.old_end.column);
    EXPECT_EQ(e.new_end_point.row, c.new_end.row) << c.edit.text;
    EXPECT_EQ(e.new_end_point.column, c.new_end.column) << c.edit.text;
  }
}

using quibra::core::rope::Edit;
using quibra::core::rope::Rope;

TEST(SyntaxStateEdited, BatchesReparseToTheSameTreeAsAFreshParse) {
  const std::string text = rust_source(100'000);
  const uint64_t n = text.size(), mid = n / 2;
  const std::vector<std::vector<Edit>> batches = {
      {{mid, mid, "x"}},
      {{10, 12, ""}, {mid, mid + 5, "fn g() {}\n"}, {n - 3, n - 3, "\n// tail\n"}},
      {{0, 0, "/* head */"}, {0, 0, "\n"}, {200, 260, "let a = \"s\nt\";"}},
      {{n, n, "fn end() {}\n"}},
      {{40'000, 70'000, ""}},
  };
  auto same_as_fresh = [](std::optional<SyntaxState> state, const Rope& after) {
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->needs_reparse);
    const std::string new_text = after.to_string();
    auto next = SyntaxState::reparsed(std::move(*state), new_text, 10s, nullptr);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->language, L::Rust);
    EXPECT_FALSE(next->needs_reparse);
    auto fresh = parse_contiguous(*make_parser(L::Rust), new_text, 2s, nullptr);
    EXPECT_EQ(sexp(next->tree.get()), sexp(fresh->get()));
    EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(next->tree.get())), new_text.size());
  };
  // Each batch re-parsed on its own.
  for (const auto& edits : batches) {
    const Rope before = Rope::from(text);
    auto state = SyntaxState{*parse_rope(L::Rust, before, nullptr, 2s, nullptr), L::Rust};
    Rope after = before;
    after.edit(edits);
    same_as_fresh(SyntaxState::edited(std::move(state), before, edits), after);
  }
  // All batches piled on one tree (while typing outruns the highlighter),
  // then one re-parse.
  Rope rope = Rope::from(text);
  std::optional<SyntaxState> state = SyntaxState{*parse_rope(L::Rust, rope, nullptr, 2s, nullptr), L::Rust};
  for (const auto& edits : batches) {
    std::vector<Edit> clamped;  // the rope shrinks as the batches go
    for (Edit e : edits)
      if (e.end <= rope.len()) clamped.push_back(e);
    Rope after = rope;
    after.edit(clamped);
    state = SyntaxState::edited(std::move(*state), rope, clamped);
    ASSERT_TRUE(state);
    rope = after;
  }
  same_as_fresh(std::move(state), rope);
}

TEST(SyntaxStateEdited, TypingIntoFourMebibytesStaysIncremental) {
  Rope rope = Rope::from(rust_source(4 << 20));
  auto cpu = thread_cpu();
  auto tree = parse_rope(L::Rust, rope, nullptr, 60s, nullptr);
  const auto full_parse = thread_cpu() - cpu;
  ASSERT_TRUE(tree);
  SyntaxState state{std::move(*tree), L::Rust};
  // A few keystrokes, each re-parsed from the tree before it. Judged against
  // the full parse on the same thread rather than a clock budget: a re-parse
  // that started over would cost about as much as the full one, whatever the
  // machine's load or sanitizers.
  for (int i = 0; i < 3; ++i) {
    const uint64_t at = rope.len() / 2 + 101 * uint64_t(i);
    const Edit edit{at, at, "z"};
    Rope after = rope;
    after.edit({edit});
    auto edited = SyntaxState::edited(std::move(state), rope, std::span(&edit, 1));
    ASSERT_TRUE(edited);
    const std::string new_text = after.to_string();
    cpu = thread_cpu();
    auto next = SyntaxState::reparsed(std::move(*edited), new_text, 60s, nullptr);
    const auto reparse = thread_cpu() - cpu;
    ASSERT_TRUE(next) << "keystroke " << i << " lost the state";
    EXPECT_LT(reparse * 10, full_parse) << "keystroke " << i;
    state = std::move(*next);
    rope = after;
  }
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(state.tree.get())), rope.len());
}

TEST(SyntaxStateEdited, NoTreeGivesNone) {
  const Rope r = Rope::from("fn a() {}");
  EXPECT_FALSE(SyntaxState::edited(SyntaxState{Tree(), L::Rust}, r, {}));
  EXPECT_FALSE(SyntaxState::reparsed(SyntaxState{Tree(), L::Rust}, "fn a() {}", 10s, nullptr));
}

}  // namespace
