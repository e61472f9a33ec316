/*
 * Checks the key conversion against a table of key values and masks, comparing both the
 * keystroke's text form and the character it types. The rows cover letters, named keys, function
 * keys, keypad Enter, space and accented letters in UTF-8. A second loop checks that lone modifier
 * keys give no keystroke.
 */
#include "toolkit/gtk_keys.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

TEST(GtkKeys, KeyValuesBecomeLowerCaseNamesWithModifiers) {
  struct Case {
    uint32_t keyval;
    uint32_t state;
    std::string text;
    // None where the press types nothing, as for Tab or ctrl-a; this must differ from an empty
    // string.
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {GDK_KEY_a, 0, "a", "a"},
      {GDK_KEY_A, GDK_SHIFT_MASK, "shift-a", "A"},
      {GDK_KEY_a, GDK_CONTROL_MASK, "ctrl-a", std::nullopt},
      {GDK_KEY_Tab, 0, "tab", std::nullopt},
      {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, "shift-tab", std::nullopt},
      {GDK_KEY_Return, 0, "enter", std::nullopt},
      {GDK_KEY_KP_Enter, 0, "enter", std::nullopt},
      {GDK_KEY_Escape, 0, "escape", std::nullopt},
      {GDK_KEY_Page_Up, 0, "pageup", std::nullopt},
      {GDK_KEY_Page_Down, GDK_ALT_MASK, "alt-pagedown", std::nullopt},
      {GDK_KEY_F5, 0, "f5", std::nullopt},
      {GDK_KEY_F12, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "ctrl-shift-f12", std::nullopt},
      {GDK_KEY_plus, GDK_SHIFT_MASK, "shift-+", "+"},
      {GDK_KEY_plus, GDK_CONTROL_MASK, "ctrl-+", std::nullopt},
      {GDK_KEY_space, 0, "space", " "},
      {GDK_KEY_eacute, 0, "\xc3\xa9", "\xc3\xa9"},
      {GDK_KEY_Eacute, GDK_SHIFT_MASK, "shift-\xc3\xa9", "\xc3\x89"},
      {GDK_KEY_x, GDK_SUPER_MASK, "platform-x", std::nullopt},
      {GDK_KEY_Left, 0, "left", std::nullopt},
  };
  for (const auto& c : cases) {
    auto k = keystroke_from_gdk(c.keyval, c.state);
    // Stops the test here, since the next lines dereference the result.
    ASSERT_TRUE(k) << c.text;
    EXPECT_EQ(k->text(), c.text);
    EXPECT_EQ(k->key_char, c.typed) << c.text;
  }
  for (uint32_t lone : {GDK_KEY_Shift_L, GDK_KEY_Control_R, GDK_KEY_Alt_L, GDK_KEY_Super_L})
    EXPECT_FALSE(keystroke_from_gdk(lone, 0));
}

}  // namespace
}  // namespace quibra::toolkit
