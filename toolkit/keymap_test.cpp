/*
 * Checks how a lookup ranks competing bindings and how strictly it compares keystrokes. The first
 * test fills one keymap with overlapping bindings and runs a table of typed keys and context
 * stacks against it, so a binding added there can change several rows. The second keeps a single
 * binding and varies the typed keystroke around it.
 */
#include "toolkit/keymap.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

// The text must hold valid keystrokes parted by single spaces, as each parse result is
// dereferenced unchecked.
std::vector<Keystroke> keys(std::string_view text) {
  std::vector<Keystroke> out;
  while (!text.empty()) {
    size_t sp = text.find(' ');
    out.push_back(*Keystroke::parse(text.substr(0, sp)));
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
  }
  return out;
}

TEST(Keymap, InnermostContextWinsAndNoActionLetsKeysThrough) {
  Keymap km;
  ASSERT_TRUE(km.add("tab", "editor.indent", "Editor"));
  // Added after the Editor binding, yet with Workspace and Editor active it loses, depth -1
  // against 1: order counts only between equals.
  ASSERT_TRUE(km.add("tab", "focus.next"));
  ASSERT_TRUE(km.add("tab", std::nullopt, "Terminal"));
  ASSERT_TRUE(km.add("ctrl-k ctrl-s", "keymap.open"));
  // With Workspace and Terminal active this has depth 1 against the chord's -1, so ctrl-k acts
  // without waiting.
  ASSERT_TRUE(km.add("ctrl-k", "line.kill", "Terminal"));
  ASSERT_TRUE(km.add("ctrl-s", "file.save"));
  ASSERT_TRUE(km.add("ctrl-s", "file.save_all"));  // added later: wins among equals
  EXPECT_FALSE(km.add("", "nothing"));

  using K = Keymap::Match::Kind;
  struct Case {
    std::string typed;
    std::vector<std::string> contexts;
    Keymap::Match want;
  };
  const Case cases[] = {
      {"tab", {"Workspace"}, {K::Action, "focus.next"}},
      {"tab", {"Workspace", "Editor"}, {K::Action, "editor.indent"}},
      {"tab", {"Workspace", "Terminal"}, {K::NoAction, ""}},
      {"tab", {"Terminal", "Editor"}, {K::Action, "editor.indent"}},  // the editor is inner
      {"shift-tab", {"Workspace"}, {K::None, ""}},
      {"ctrl-k", {"Workspace"}, {K::Pending, ""}},
      {"ctrl-k ctrl-s", {"Workspace"}, {K::Action, "keymap.open"}},
      {"ctrl-k ctrl-x", {"Workspace"}, {K::None, ""}},
      {"ctrl-k", {"Workspace", "Terminal"}, {K::Action, "line.kill"}},  // deeper beats the chord
      {"ctrl-s", {}, {K::Action, "file.save_all"}},
      {"ctrl-S", {}, {K::Action, "file.save_all"}},
  };
  for (const auto& c : cases) {
    auto typed = keys(c.typed);
    EXPECT_EQ(km.match(typed, c.contexts), c.want) << c.typed << " in " << ::testing::PrintToString(c.contexts);
  }
}

TEST(Keymap, ModifiersMustBeExact) {
  Keymap km;
  km.add("ctrl-t", "tab.new");
  auto typed = keys("ctrl-shift-t");
  EXPECT_EQ(km.match(typed, {}).kind, Keymap::Match::Kind::None);
  auto plain = keys("t");
  EXPECT_EQ(km.match(plain, {}).kind, Keymap::Match::Kind::None);
  Keystroke with_text = *Keystroke::parse("ctrl-t");
  // Text on the typed keystroke must not stop the match, since only modifiers and key are
  // compared.
  with_text.key_char = "t";
  EXPECT_EQ(km.match(std::span(&with_text, 1), {}).action, "tab.new");
}

}  // namespace
}  // namespace quibra::toolkit
