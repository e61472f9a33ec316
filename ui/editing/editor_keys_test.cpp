// The editor's key map as one table: what each key with its modifiers
// means, written as the user would say it.
#include "ui/editing/editor_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

namespace cmd = view::text_cursor::command::cmd;
namespace motion = view::text_cursor::command::motion;

// What a result reads as: "move left", "move rows -1 extend", "edit
// backspace", "action redo", "nothing".
std::string describe(const EditorKey& k) {
  // Nothing is ruled out first, then actions and edits, so that only a move is left for the
  // std::get further down, which would throw on another alternative.
  if (k.is_nothing()) return "nothing";
  if (const auto* a = std::get_if<EditorKey::Action>(&k.value)) {
    static const char* names[] = {"cut", "copy", "paste", "select-all", "undo", "redo", "save", "discard"};
    // The action's number is the index, so the names must keep the order of the enum: Undo is 4
    // and reads "undo".
    return std::string("action ") + names[uint8_t(a->action)];
  }
  if (const auto* e = std::get_if<EditorKey::Edit>(&k.value)) {
    if (std::holds_alternative<cmd::DeleteBackward>(e->command)) return "edit backspace";
    if (std::holds_alternative<cmd::DeleteForward>(e->command)) return "edit delete";
    if (std::holds_alternative<cmd::DeleteWordBackward>(e->command)) return "edit word-backspace";
    if (std::holds_alternative<cmd::DeleteWordForward>(e->command)) return "edit word-delete";
    // Edits that the key map does not produce share one text, which no row of the table expects,
    // so such a result fails its case.
    return "edit other";
  }
  const cmd::Move& m = std::get<EditorKey::Move>(k.value).move;
  std::string out = "move ";
  // The motion is a variant, and the branch is chosen by its type at compile time. A type without
  // a branch adds nothing and leaves "move " alone, which matches no expected text.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, motion::Left>) out += "left";
        else if constexpr (std::is_same_v<T, motion::Right>) out += "right";
        else if constexpr (std::is_same_v<T, motion::Rows>) out += "rows " + std::to_string(v.n);
        else if constexpr (std::is_same_v<T, motion::WordLeft>) out += "word-left";
        else if constexpr (std::is_same_v<T, motion::WordRight>) out += "word-right";
        else if constexpr (std::is_same_v<T, motion::SmartLineStart>) out += "line-start";
        else if constexpr (std::is_same_v<T, motion::LineEnd>) out += "line-end";
        else if constexpr (std::is_same_v<T, motion::TextStart>) out += "text-start";
        else if constexpr (std::is_same_v<T, motion::TextEnd>) out += "text-end";
      },
      m.motion);
  // The suffix comes last and only for moves, so a deletion with Shift reads the same as one
  // without.
  if (m.extend) out += " extend";
  return out;
}

TEST(EditorKeys, EachKeyWithItsModifiersMeansOneThing) {
  struct Case {
    const char* key;
    const char* modifiers;  // c control, a alt, s shift, p platform (Super), f function
    const char* result;
  };
  // The 37 in the page rows is the page size passed in below, unlike the single row of the arrows,
  // so a mix-up of the two would show. The refused combinations matter as much as the accepted
  // ones: y with Super alone is nothing, and "Left" with a capital is no key name.
  const Case cases[] = {
      // Plain keys; Shift extends.
      {"left", "", "move left"},
      {"right", "", "move right"},
      {"up", "s", "move rows -1 extend"},
      {"down", "", "move rows 1"},
      {"pagedown", "", "move rows 37"},
      {"pageup", "", "move rows -37"},
      {"pageup", "s", "move rows -37 extend"},
      {"home", "", "move line-start"},
      {"end", "s", "move line-end extend"},
      {"backspace", "", "edit backspace"},
      {"backspace", "s", "edit backspace"},
      {"delete", "s", "edit delete"},
      {"tab", "", "nothing"},
      {"enter", "", "nothing"},
      {"a", "", "nothing"},
      {"left", "f", "move left"},
      // Control or Super with a character.
      {"x", "c", "action cut"},
      {"c", "p", "action copy"},
      {"v", "cs", "action paste"},
      {"a", "c", "action select-all"},
      {"z", "c", "action undo"},
      {"z", "cs", "action redo"},
      {"z", "ps", "action redo"},
      {"y", "c", "action redo"},
      {"y", "cp", "action redo"},
      {"y", "cs", "nothing"},
      {"y", "p", "nothing"},
      {"b", "c", "nothing"},
      {"z", "ca", "nothing"},
      // Control with a named key.
      {"left", "cs", "move word-left extend"},
      {"right", "c", "move word-right"},
      {"home", "c", "move text-start"},
      {"end", "cs", "move text-end extend"},
      {"backspace", "c", "edit word-backspace"},
      {"delete", "c", "edit word-delete"},
      {"up", "c", "nothing"},
      {"pagedown", "c", "nothing"},
      // Everything else.
      {"left", "p", "nothing"},
      {"left", "a", "nothing"},
      {"left", "cp", "nothing"},
      {"Left", "", "nothing"},
  };
  for (const Case& c : cases) {
    // The trace names the key and its modifiers in a failure, as the compared texts alone would
    // not tell which row went wrong.
    SCOPED_TRACE(std::string(c.key) + " with '" + c.modifiers + "'");
    EXPECT_EQ(describe(editor_key(c.key, testing::with(c.modifiers), 37)), c.result);
  }
}

}  // namespace
}  // namespace quibra::ui
