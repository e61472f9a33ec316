// The profile's save-as prompt in the real program: opened through the jig,
// a card 400 pixels wide at the default zoom with its two buttons, looked at
// against its stored picture, and closed by a click beside the card.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using NamePrompt = DesktopWindow;

TEST_F(NamePrompt, TheProfilePromptOpensAsACardAndAClickBesideItCloses) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);

  jig("request profile_name_input");
  std::vector<Element> all = elements_with("profile-save-as");
  const Element* card = by_id(all, "profile-save-as");
  ASSERT_TRUE(card) << "no profile prompt";
  EXPECT_EQ(card->w, 400);
  for (const char* id : {"profile-save-as-input", "profile-save-as-cancel", "profile-save-as-apply"}) {
    const Element* e = by_id(all, id);
    ASSERT_TRUE(e) << id;
    EXPECT_GE(e->x, card->x) << id;
    EXPECT_LE(e->x + e->w, card->x + card->w) << id;
  }
  const Element* cancel = by_id(all, "profile-save-as-cancel");
  const Element* apply = by_id(all, "profile-save-as-apply");
  EXPECT_LT(cancel->x, apply->x) << "Cancel, then Save";
  // The pointer off the buttons, so that no hover tints the picture.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + 10), std::to_string(w->y + w->h - 10)}));
  const std::string png = dir + "/profile-prompt.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "profile-prompt.png");

  // A click on the backdrop, halfway between the window's left edge and the card.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + card->x / 2), std::to_string(w->y + card->y + card->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(gone("profile-save-as")) << "a click beside the card closes the prompt";
  EXPECT_TRUE(gone("profile-save-as-backdrop"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
