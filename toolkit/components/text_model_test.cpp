#include "toolkit/components/text_model.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

Keystroke model_key(std::string_view text) { return *Keystroke::parse(text); }

// The text with the selection drawn in: [ ] around it, | for a bare caret.
std::string show(const TextModel& m) {
  std::string t = m.text();
  auto s = m.selection();
  if (s.empty()) return t.insert(s.head, "|"), t;
  t.insert(s.end(), "]");
  t.insert(s.start(), "[");
  return t;
}

TEST(TextModel, KeysMoveSelectAndDeleteByCharacterAndWord) {
  struct Step {
    const char* key;
    const char* want;
  };
  TextModel m;
  m.set_text("héllo wörld_x  end");
  const Step steps[] = {
      {"home", "|héllo wörld_x  end"},
      {"right", "h|éllo wörld_x  end"},
      {"shift-right", "h[é]llo wörld_x  end"},  // a two-byte character is one step
      {"right", "hé|llo wörld_x  end"},         // collapses to the far end
      {"ctrl-right", "héllo| wörld_x  end"},
      {"ctrl-right", "héllo wörld_x|  end"},    // _ belongs to the word
      {"ctrl-shift-left", "héllo [wörld_x]  end"},
      {"backspace", "héllo |  end"},
      {"ctrl-delete", "héllo |"},
      {"ctrl-backspace", "|"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(m.handle_key(model_key(s.key))) << s.key;
    EXPECT_EQ(show(m), s.want) << "after " << s.key;
  }
  EXPECT_FALSE(m.handle_key(model_key("ctrl-q")));
  EXPECT_FALSE(m.handle_key(model_key("up")));  // single line: up is not ours
}

TEST(TextModel, SingleLineFlattensPastedLineBreaks) {
  TextModel m;
  m.insert("one\r\ntwo\nthree\r");
  EXPECT_EQ(m.text(), "one two three ");
  m.set_text("a\nb");
  EXPECT_EQ(m.text(), "a b");
  TextModel area(true);
  area.insert("one\r\ntwo\rthree");
  EXPECT_EQ(area.text(), "one\ntwo\nthree");
  EXPECT_EQ(area.line_count(), 3u);
}

TEST(TextModel, MultiLineMovesKeepTheColumn) {
  TextModel m(true);
  m.set_text("abcdef\nxy\nlonger line");
  m.move_to(5);  // after "abcde"
  m.move_down(false);
  EXPECT_EQ(show(m), "abcdef\nxy|\nlonger line");  // clipped to the short line
  m.move_down(true);
  EXPECT_EQ(show(m), "abcdef\nxy[\nlo]nger line");
  m.move_down(false);
  EXPECT_EQ(show(m), "abcdef\nxy\nlonger line|");
  m.move_home(false);
  EXPECT_EQ(show(m), "abcdef\nxy\n|longer line");
  m.move_up(false);
  m.move_up(false);
  EXPECT_EQ(show(m), "|abcdef\nxy\nlonger line");
  m.move_up(false);
  EXPECT_EQ(show(m), "|abcdef\nxy\nlonger line");
  ASSERT_TRUE(m.handle_key(model_key("enter")));
  EXPECT_EQ(m.text(), "\nabcdef\nxy\nlonger line");
}

TEST(TextModel, ClipboardAndUndoSteps) {
  TextModel m;
  for (const char* c : {"a", "b", "c"}) m.insert(c);  // typing: one step
  m.insert(" ");
  m.insert("d");
  EXPECT_EQ(m.text(), "abc d");
  m.select(0, 3);
  EXPECT_EQ(m.copy(), "abc");
  EXPECT_EQ(m.cut(), "abc");
  EXPECT_EQ(show(m), "| d");
  m.move_to(2);
  m.insert("abc");  // paste
  EXPECT_EQ(m.text(), " dabc");
  EXPECT_TRUE(m.undo());
  EXPECT_EQ(m.text(), " d");
  EXPECT_TRUE(m.undo());
  EXPECT_EQ(show(m), "[abc] d");  // the cut comes back selected
  EXPECT_TRUE(m.redo());
  EXPECT_EQ(m.text(), " d");
  while (m.undo()) {
  }
  EXPECT_EQ(m.text(), "");
  EXPECT_EQ(m.copy(), "");
}

TEST(TextModel, RevisionCountsChangesOnly) {
  TextModel m;
  uint64_t r0 = m.revision();
  m.move_left(false);
  m.backspace();  // nothing to delete
  m.insert("");
  EXPECT_EQ(m.revision(), r0);
  m.insert("x");
  EXPECT_EQ(m.revision(), r0 + 1);
  m.set_text("x");  // the same text is no change
  EXPECT_EQ(m.revision(), r0 + 1);
}

TEST(TextModel, InputMethodRangesAreUtf16) {
  TextModel m;
  m.set_text("a😀b");  // the emoji is two UTF-16 units and four bytes
  EXPECT_EQ(m.selection_utf16(), (Utf16Range{4, 4}));
  EXPECT_EQ(m.text_for_utf16({1, 3}), "😀");
  EXPECT_EQ(m.utf16_to_offset(2), 5u);  // inside the pair: after the character
  // Composition: marked text replaced as the user types, then committed.
  m.move_to(1);
  m.replace_and_mark_utf16(std::nullopt, "ni", Utf16Range{2, 2});
  EXPECT_EQ(m.text(), "ani😀b");
  EXPECT_EQ(m.marked_utf16(), (Utf16Range{1, 3}));
  EXPECT_EQ(m.selection_utf16(), (Utf16Range{3, 3}));
  m.replace_and_mark_utf16(std::nullopt, "你", Utf16Range{0, 1});
  EXPECT_EQ(m.text(), "a你😀b");
  EXPECT_EQ(m.marked_utf16(), (Utf16Range{1, 2}));
  EXPECT_EQ(m.selection_utf16(), (Utf16Range{1, 2}));
  m.replace_utf16(std::nullopt, "你好");
  EXPECT_EQ(m.text(), "a你好😀b");
  EXPECT_FALSE(m.marked());
  EXPECT_EQ(show(m), "a你好|😀b");
  // The whole composition is one undo step.
  EXPECT_TRUE(m.undo());
  EXPECT_EQ(m.text(), "a你😀b");
  EXPECT_TRUE(m.undo());
  EXPECT_EQ(m.text(), "a😀b");
  // An explicit range replaces exactly that.
  m.replace_utf16(Utf16Range{1, 3}, "-");
  EXPECT_EQ(m.text(), "a-b");
  // Cancelling a composition (empty marked text) removes it.
  m.replace_and_mark_utf16(std::nullopt, "zz", std::nullopt);
  m.replace_and_mark_utf16(std::nullopt, "", std::nullopt);
  EXPECT_EQ(m.text(), "a-b");
  EXPECT_FALSE(m.marked());
}

TEST(TextModel, CuttingDuringACompositionForgetsTheMarkedRange) {
  TextModel m;
  m.set_text("ab");
  m.replace_and_mark_utf16(std::nullopt, "cd", std::nullopt);
  ASSERT_TRUE(m.marked());
  m.select_all();
  EXPECT_EQ(m.cut(), "abcd");
  EXPECT_FALSE(m.marked());
  // The next character goes where the caret is, not into the vanished range.
  m.insert("x");
  EXPECT_EQ(m.text(), "x");
  m.replace_and_mark_utf16(std::nullopt, "y", std::nullopt);
  EXPECT_EQ(m.text(), "xy");
}

}  // namespace
}  // namespace quibra::toolkit
