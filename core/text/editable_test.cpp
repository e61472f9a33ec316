/*
 * Checks how a FileContent behaves as it turns from loaded bytes into an editable rope and is then
 * edited, undone, redone and snapshotted. The helpers build the loaded content, parse a rope and
 * insert text; a test then calls promote_for_edit, takes the editable state through as_editable
 * and drives it with type() and step(). Tests that depend on undo grouping use a FakeClock, so
 * time passes only when they call advance().
 */
#include "core/text/editable.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <vector>

#include "core/text/test_clock.h"

namespace quibra::core::content {
namespace {

using namespace std::chrono_literals;
using highlight::Language;
using testing::FakeClock;

FileContent loaded(std::string text, uint64_t revision = 0, bool link = false) {
  FileContentReadonly c = FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(text)), std::nullopt);
  c.revision = FileContentRevision{revision};
  c.link = link;
  return FileContent::loaded(std::move(c));
}

// A parse with a budget no machine misses.
highlight::SyntaxState parsed(Language language, const Rope& rope) {
  // Aborts rather than asserts, since the ASSERT_* macros of GoogleTest work only in functions
  // that return void.
  auto tree = highlight::parse_rope(language, rope, nullptr, 60s, nullptr);
  if (!tree) std::abort();
  return highlight::SyntaxState{std::move(*tree), language};
}

std::string sexp(const highlight::SyntaxState& state) {
  return highlight::node_string(ts_tree_root_node(state.tree.get()));
}

// An insertion is an edit whose replaced range [at, at) is empty. The span points at a local, so
// it is valid only during the call.
void type(FileContentEditable& e, uint64_t at, std::string_view text) {
  rope::Edit edit{at, at, text};
  e.edit(std::span<const rope::Edit>(&edit, 1));
}

TEST(Editable, PromotionKeepsTheRevisionAndTheNextEditTakesTheOneAfter) {
  auto clock = std::make_shared<FakeClock>();
  FileContent c = loaded("int x;\n", 7);
  EXPECT_EQ(c.promote_for_edit(clock), std::nullopt);
  FileContentEditable* e = c.as_editable();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->revision, FileContentRevision{7});
  EXPECT_EQ(e->saved_revision, FileContentRevision{7});
  // The next number is kept apart from the current one, because undo moves the revision back
  // without freeing the numbers already used.
  EXPECT_EQ(e->next_revision, FileContentRevision{8});
  EXPECT_EQ(e->rope.to_string(), "int x;\n");
  EXPECT_TRUE(e->undo.empty() && e->redo.empty() && !e->last_edit && !e->syntax);
  EXPECT_FALSE(c.dirty());

  type(*e, 0, "un");
  EXPECT_EQ(e->revision, FileContentRevision{8});
  EXPECT_EQ(e->next_revision, FileContentRevision{9});
  EXPECT_TRUE(c.dirty());
  EXPECT_EQ(c.snapshot().revision, FileContentRevision{8});
  EXPECT_TRUE(c.snapshot().dirty);

  // Promoting again changes nothing.
  EXPECT_EQ(c.promote_for_edit(clock), std::nullopt);
  EXPECT_EQ(c.as_editable()->rope.to_string(), "unint x;\n");
  EXPECT_EQ(c.as_editable()->undo.size(), 1u);
}

TEST(Editable, PromotionRefusals) {
  struct Case {
    // The bytes FF 00 hold a zero byte and are not UTF-8 either, so the first two rows show which
    // refusal wins. They are built with an explicit length, since a plain literal would end at the
    // zero byte.
    std::string bytes;
    bool link;
    std::optional<PromoteError> refusal;
  };
  // A link and a 0x00 byte are refused before the UTF-8 test.
  for (const Case& k : std::vector<Case>{{std::string("\xff\0", 2), true, PromoteError::Link},
                                         {std::string("\xff\0", 2), false, PromoteError::Binary},
                                         {"caf\xff", false, PromoteError::NotUtf8},
                                         {"", false, std::nullopt}}) {
    FileContent c = loaded(k.bytes, 3, k.link);
    EXPECT_EQ(c.promote_for_edit(SystemClock::shared()), k.refusal);
    // A refused content stays in its loaded form; an accepted one leaves it, even when it is
    // empty.
    EXPECT_EQ(c.as_loaded() != nullptr, k.refusal.has_value());
    EXPECT_EQ(c.revision(), FileContentRevision{3});
  }
}

// Keystrokes with the given pauses before each (the first pause is ignored);
// the number of undo steps they leave.
size_t steps_after(std::vector<std::chrono::milliseconds> pauses) {
  auto clock = std::make_shared<FakeClock>();
  FileContent c = loaded("");
  c.promote_for_edit(clock);
  FileContentEditable& e = *c.as_editable();
  for (auto pause : pauses) {
    clock->advance(pause);
    type(e, e.rope.len(), "k");
  }
  return e.undo.size();
}

TEST(Editable, KeystrokesGroupIntoUndoSteps) {
  struct Case {
    std::vector<std::chrono::milliseconds> pauses;
    size_t steps;
  };
  // In the first row the three early keystrokes share a step and the fourth, 1000 ms later, opens
  // another. In the fourth row the last keystroke comes 2100 ms after the first, yet no single
  // pause exceeds 750 ms, so one step holds them all.
  for (const Case& k : std::vector<Case>{{{0ms, 100ms, 100ms, 1000ms}, 2},
                                         {{0ms, 750ms}, 1},  // exactly the window joins
                                         {{0ms, 751ms}, 2},
                                         {{0ms, 700ms, 700ms, 700ms}, 1},  // measured from the last edit
                                         {{0ms}, 1}})
    EXPECT_EQ(steps_after(k.pauses), k.steps) << ::testing::PrintToString(k.pauses.size());
}

TEST(Editable, UndoAndRedoExchangeTheStateAndAnEditClearsRedo) {
  auto clock = std::make_shared<FakeClock>();
  FileContent c = loaded("ab", 1);
  c.promote_for_edit(clock);
  FileContentEditable& e = *c.as_editable();
  type(e, 2, "c");  // rev 2
  // One second is longer than the 750 ms window, so "d" gets an undo step of its own.
  clock->advance(1s);
  type(e, 3, "d");  // rev 3
  EXPECT_EQ(e.step(false), FileContentRevision{2});
  EXPECT_EQ(e.rope.to_string(), "abc");
  EXPECT_EQ(e.step(false), FileContentRevision{1});
  EXPECT_EQ(e.rope.to_string(), "ab");
  EXPECT_FALSE(e.dirty());  // back at the saved revision
  EXPECT_EQ(e.step(false), std::nullopt);
  EXPECT_EQ(e.step(true), FileContentRevision{2});
  EXPECT_EQ(e.rope.to_string(), "abc");
  EXPECT_EQ(e.redo.size(), 1u);

  // An undo step ends the open group: the next keystroke, however soon, opens a new step.
  EXPECT_FALSE(e.last_edit.has_value());
  type(e, 0, "x");
  EXPECT_TRUE(e.redo.empty());
  EXPECT_EQ(e.revision, FileContentRevision{4});  // numbers 2 and 3 stay taken
  // One entry is revision 1, brought back by the redo, and the other is revision 2, saved before
  // "x" went in.
  EXPECT_EQ(e.undo.size(), 2u);
  EXPECT_EQ(e.step(false), FileContentRevision{2});
}

TEST(Editable, EditsAdjustTheSyntaxStateAndStepsKeepTheirOwnTree) {
  auto clock = std::make_shared<FakeClock>();
  const std::string text = "int main(void) {\n  return 0;\n}\n";
  FileContent c = loaded(text);
  c.promote_for_edit(clock);
  FileContentEditable& e = *c.as_editable();
  e.syntax = parsed(Language::C, e.rope);
  const std::string before = sexp(*e.syntax);
  EXPECT_EQ(c.snapshot().syntax_language, Language::C);

  // The later position goes first: inserting at 0 beforehand would shift the brace away from the
  // offset found in text.
  type(e, text.find("}"), "  x = 1;\n");
  type(e, 0, "static ");  // piles up on the same unparsed tree
  ASSERT_TRUE(e.syntax.has_value());
  EXPECT_TRUE(e.syntax->needs_reparse);
  // Reparses a copy of the tree, so the adjusted tree in e.syntax is not handed over.
  auto reparsed = highlight::SyntaxState::reparsed(
      highlight::SyntaxState{highlight::copy_tree(e.syntax->tree), Language::C, true}, e.rope.to_string(), 60s,
      nullptr);
  ASSERT_TRUE(reparsed);
  EXPECT_FALSE(reparsed->needs_reparse);
  EXPECT_EQ(sexp(*reparsed), sexp(parsed(Language::C, e.rope)));  // incremental equals from scratch
  EXPECT_NE(sexp(*reparsed), before);
  // No time passed between the two insertions, so they form one step. It holds the tree as it was
  // before both, and undoing needs no new parse.
  ASSERT_EQ(e.undo.size(), 1u);
  ASSERT_TRUE(e.undo[0].syntax.has_value());
  EXPECT_FALSE(e.undo[0].syntax->needs_reparse);
  EXPECT_EQ(sexp(*e.undo[0].syntax), before);

  e.step(false);
  EXPECT_EQ(e.rope.to_string(), text);
  ASSERT_TRUE(e.syntax.has_value());
  EXPECT_EQ(sexp(*e.syntax), before);
  EXPECT_EQ(c.snapshot().syntax_language, Language::C);

  e.syntax.reset();
  EXPECT_EQ(c.snapshot().syntax_language, std::nullopt);
  EXPECT_EQ(loaded(text).snapshot().syntax_language, std::nullopt);
}

TEST(Editable, SnapshotsShareTheRope) {
  auto clock = std::make_shared<FakeClock>();
  FileContent c = loaded("one\ntwo\n", 5);
  ContentSnapshot before = c.snapshot();
  EXPECT_TRUE(std::holds_alternative<BytesRepr>(before.repr));
  c.promote_for_edit(clock);
  type(*c.as_editable(), 4, "2");
  ContentSnapshot after = c.snapshot();
  ASSERT_TRUE(std::holds_alternative<Rope>(after.repr));
  EXPECT_EQ(after.line_text(1), "2two");
  EXPECT_EQ(after.revision, FileContentRevision{6});
  EXPECT_FALSE(after.link);
  // The loaded snapshot still shows what was read.
  EXPECT_EQ(before.line_text(1), "two");
}

}  // namespace
}  // namespace quibra::core::content
