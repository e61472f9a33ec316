/*
 * Checks parsing and incremental re-parsing against trees built from scratch. Generated Rust
 * source supplies texts of a chosen size, and the S-expressions of two trees are compared to show
 * that the way a text was cut or edited does not change the result. The edit tests describe the
 * text before the edit through an OldText, pass the text after it as pieces, and hand over the old
 * tree, which the call consumes. The time limits are real, so the slowest cases retry.
 */
#include "core/highlight_tree.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>

#include "base/cancel.h"
#include "core/highlight_reparse.h"

namespace {

using namespace quibra::core::highlight;
using namespace std::chrono_literals;
using L = Language;

// The S-expression shows node kinds and nesting but no byte offsets, so tests that care about
// extent also compare the root's end byte.
std::string sexp(TSTree* tree) { return node_string(ts_tree_root_node(tree)); }

// About `bytes` of documented Rust in modules of 64 functions each, as a
// large hand-written or generated source is laid out.
std::string rust_source(size_t bytes) {
  std::string out;
  // The size is tested before each function is added, so the result overshoots `bytes` by a little
  // and does not fall short of it.
  for (size_t i = 0; out.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    // A group takes the number of its first function: functions 0 to 63 sit in group_0, 64 to 127
    // in group_64.
    if (i % 64 == 0) out += "/// Measurements of group " + n + ".\npub mod group_" + n + " {\n    use super::*;\n\n";
    // The multiplier runs from 2 to 90, and the function number appears in the comment and the
    // name, so neighbouring functions differ in text.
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
  // The literal is 26 bytes long, so the root spans the whole text.
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(tree->get())), 26u);
  auto empty = parse_contiguous(*make_parser(L::Rust), "", 2s, nullptr);
  // An empty text is a valid input and yields a tree, unlike a refused or stopped parse.
  ASSERT_TRUE(empty);
}

TEST(ParseContiguous, SpentBudgetOrSetTokenGivesNone) {
  const std::string text = rust_source(64 * 1024);
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), text, 0ns, nullptr));
  // Nine bytes are too few to count on a progress check during the parse; the test made before any
  // work must catch this one and the short text with the set token below.
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), "fn a() {}", -1ms, nullptr));
  quibra::base::CancellationToken token;
  token.cancel();
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), text, 10s, &token));
  EXPECT_FALSE(parse_contiguous(*make_parser(L::Rust), "fn a() {}", 10s, &token));
  quibra::base::CancellationToken unset;
  EXPECT_TRUE(parse_contiguous(*make_parser(L::Rust), text, 10s, &unset));
}

TEST(ParseContiguous, FourMebibytesWithinTheJobBudgetAndOneMillisecondCancels) {
  const std::string text = rust_source(4 << 20);
  ASSERT_GE(text.size(), size_t(4 << 20));
  // One millisecond is meant to run out in the middle of the parse, unlike the zero budget above,
  // which stops before it.
  auto cut = parse_contiguous(*make_parser(L::Rust), text, 1ms, nullptr);
  EXPECT_FALSE(cut);
  // Nothing of the stopped parse survives: a new parse starts clean and
  // finishes within the job's budget. A starved test machine gets three tries.
  std::optional<Tree> tree;
  for (int attempt = 0; attempt < 3 && !tree; ++attempt)
    tree = parse_contiguous(*make_parser(L::Rust), text, 2s, nullptr);
  ASSERT_TRUE(tree);
  TSNode root = ts_tree_root_node(tree->get());
  EXPECT_FALSE(ts_node_has_error(root));
  EXPECT_EQ(ts_node_end_byte(root), text.size());
}

TEST(ParsePieces, PiecesParseLikeTheWholeText) {
  const std::string text = rust_source(100'000);
  // Odd piece sizes, so that tokens straddle piece boundaries; one empty piece.
  std::vector<std::string_view> pieces;
  // The sizes run 1, 8, 57, 400, 2801, 3236 and so on, and do not exceed 4093. The step adds the
  // old n to `at` before computing the next one; substr shortens the last piece.
  for (size_t at = 0, n = 1; at < text.size(); at += n, n = n * 7 % 4093 + 1) {
    pieces.push_back(std::string_view(text).substr(at, n));
    // The empty piece goes in after 1 + 8 + 57 = 66 bytes, so it shares offset 66 with the piece
    // that follows it.
    if (pieces.size() == 3) pieces.push_back({});
  }
  auto a = parse_pieces(L::Rust, pieces, nullptr, 2s, nullptr);
  auto b = parse_contiguous(*make_parser(L::Rust), text, 2s, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(sexp(a->get()), sexp(b->get()));
  EXPECT_FALSE(parse_pieces(L::Dockerfile, pieces, nullptr, 2s, nullptr));
}

// The points of a plain string, as a rope would give them.
OldText old_text(const std::string& s) {
  // The lambda holds a reference to s, so the string must outlive the OldText. It reads s up to
  // the offset, which must not exceed the size.
  return OldText{s.size(), [&s](uint64_t offset) {
                   TextPoint p;
                   for (uint64_t i = 0; i < offset; ++i) {
                     if (s[i] == '\n') {
                       ++p.row;
                       p.column = 0;
                     } else {
                       ++p.column;
                     }
                   }
                   return p;
                 }};
}

TEST(InputEdit, PointsOfTheEdit) {
  const std::string before = "l0\nl1\nl2\nline3 end\nl4\n";
  auto old = old_text(before);
  // This is byte 14: three lines of three bytes, then five bytes into row 3.
  size_t at = before.find("line3") + 5;
  struct Case {
    TextEdit edit;
    TSPoint start, old_end, new_end;
    uint32_t new_end_byte;
  };
  // The columns are the edit, its start, old end and new end as points, and the new end as a byte.
  // A line feed in the inserted text restarts the column, so only the bytes after the last one
  // count.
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
    EXPECT_EQ(e.old_end_byte, c.edit.old_end);
    EXPECT_EQ(e.new_end_byte, c.new_end_byte);
    EXPECT_EQ(e.start_point.row, c.start.row);
    EXPECT_EQ(e.start_point.column, c.start.column);
    EXPECT_EQ(e.old_end_point.row, c.old_end.row);
    EXPECT_EQ(e.old_end_point.column, c.old_end.column);
    EXPECT_EQ(e.new_end_point.row, c.new_end.row) << c.edit.inserted;
    EXPECT_EQ(e.new_end_point.column, c.new_end.column) << c.edit.inserted;
  }
}

std::string apply_to(const std::string& s, std::span<const TextEdit> edits) {
  std::string out;
  uint64_t at = 0;
  for (const auto& e : edits) {
    // Edits must be sorted and disjoint, with offsets into s as it was before the batch. Two
    // insertions at one offset keep their order, because the second copies a gap of zero bytes.
    out.append(s, at, e.start - at);
    out.append(e.inserted);
    at = e.old_end;
  }
  out.append(s, at);
  return out;
}

TEST(EditedPieces, BatchesReparseToTheSameTreeAsAFreshParse) {
  const std::string before = rust_source(20'000);
  const size_t mid = before.size() / 2;
  // The batches cover a lone insertion, a deletion with a replacement and an insertion near the
  // end, two insertions at offset 0, and an append. Some leave broken Rust, which is fine: both
  // parses must then agree on the errors.
  const std::vector<std::vector<TextEdit>> batches = {
      {{mid, mid, "x"}},
      {{10, 12, ""}, {mid, mid + 5, "fn g() {}\n"}, {before.size() - 3, before.size() - 3, "\n// tail\n"}},
      {{0, 0, "/* head */"}, {0, 0, "\n"}, {200, 260, "let a = \"s\nt\";"}},
      {{before.size(), before.size(), "fn end() {}\n"}},
  };
  for (const auto& edits : batches) {
    auto state = SyntaxState{*parse_contiguous(*make_parser(L::Rust), before, 2s, nullptr), L::Rust};
    const std::string after = apply_to(before, edits);
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < after.size(); at += 4096) pieces.push_back(std::string_view(after).substr(at, 4096));
    auto next = edited_pieces(std::move(state), old_text(before), pieces, edits);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->language, L::Rust);
    auto fresh = parse_contiguous(*make_parser(L::Rust), after, 2s, nullptr);
    EXPECT_EQ(sexp(next->tree.get()), sexp(fresh->get()));
    EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(next->tree.get())), after.size());
  }
}

TEST(EditedPieces, TypingIntoFourMebibytesStaysIncremental) {
  const std::string before = rust_source(4 << 20);
  auto tree = parse_contiguous(*make_parser(L::Rust), before, 10s, nullptr);
  ASSERT_TRUE(tree);
  SyntaxState state{std::move(*tree), L::Rust};
  std::string text = before;
  // A few keystrokes, each re-parsed within the edit budget.
  for (int i = 0; i < 3; ++i) {
    // Lands inside a word, making "upzper". The next round's search no longer matches that word
    // and moves on to a later one.
    const size_t at = text.find("upper", text.size() / 2) + 2;
    // The edit's offsets and the line table below refer to the text before the insertion, so it is
    // copied first.
    const std::string old = text;
    const TextEdit edit{at, at, "z"};
    text.insert(at, "z");
    std::vector<std::string_view> pieces;
    for (size_t p = 0; p < text.size(); p += 32768) pieces.push_back(std::string_view(text).substr(p, 32768));
    // Points come from a line table here, as a rope gives them in log time.
    std::vector<uint64_t> lf;
    for (size_t k = 0; k < old.size(); ++k)
      if (old[k] == '\n') lf.push_back(k);
    OldText before_edit{old.size(), [&](uint64_t off) {
                          // Counts the line feeds before `off`. With feeds at 2 and 5, offset 2 is
                          // row 0, column 2, and offset 3 is row 1, column 0.
                          auto it = std::lower_bound(lf.begin(), lf.end(), off);
                          uint32_t row = uint32_t(it - lf.begin());
                          uint64_t line_start = row == 0 ? 0 : lf[row - 1] + 1;
                          return TextPoint{row, uint32_t(off - line_start)};
                        }};
    // A starved test machine gets three tries, each from the tree before the keystroke.
    std::optional<SyntaxState> next;
    for (int attempt = 0; attempt < 3 && !next; ++attempt)
      next = edited_pieces(SyntaxState{copy_tree(state.tree), L::Rust}, before_edit, pieces, std::span(&edit, 1));
    ASSERT_TRUE(next) << "keystroke " << i << " lost the state";
    // The next keystroke builds on this re-parsed tree, so an error in one step would carry into
    // the following ones.
    state = std::move(*next);
  }
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(state.tree.get())), text.size());
}

TEST(EditedPieces, NoTreeGivesNone) {
  SyntaxState empty{Tree(), L::Rust};
  // The text itself is valid, so the missing tree is what makes the call give none.
  std::string_view piece = "fn a() {}";
  EXPECT_FALSE(edited_pieces(std::move(empty), OldText{0, [](uint64_t) { return TextPoint{}; }},
                             std::span(&piece, 1), {}));
}

}  // namespace
