// The about card on the headless shell: the instance note, the icon for the
// display's scale, the maker's links, keys and the selection, and the way to
// the notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_testing.h"

namespace quibra::ui::testing {
namespace {

using ::testing::ElementsAre;

// Drives the about card through whole frames on a headless window and checks element ids, painted
// text, opened addresses and dialog flags. The fixture opens the card by raising the request flag
// and drawing a frame, so the way from request to dialog is covered too. A window has to exist
// before that: most tests call start(), while the link test puts its shell together by hand. The
// services object is shared with the window, which lets a test read back what a click opened.
class AboutCardTest : public OneWindowDialogTest {
 protected:
  void start() { OneWindowDialogTest::start(services); }
  void open_card() {
    r().about_requested = true;
    frame();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(r().dialogs.about);
    ASSERT_FALSE(r().about_requested);
  }
  std::vector<std::string> instance_fields() {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r())) {
      // With no slash in the path, rfind gives npos and adding 1 wraps to 0, so the whole string
      // is the leaf.
      const std::string leaf = p.substr(p.rfind('/') + 1);
      if (leaf.starts_with("about-instance")) out.push_back(leaf);
    }
    return out;
  }
  std::shared_ptr<toolkit::TestNativeServices> services = std::make_shared<toolkit::TestNativeServices>();
};

TEST_F(AboutCardTest, TheInstanceNoteHasOneFieldPerLine) {
  struct Case {
    const char* name;
    bool guest, no_endpoint;
    std::vector<std::string> fields, texts;
  };
  const Case cases[] = {
      {"guest", true, false, {"about-instance", "about-instance-2", "about-instance-3"},
       {"Guest \u2014 a Quibra that did not respond", "is already running;", "nothing this process does is remembered."}},
      {"no endpoint", false, true, {"about-instance"}, {"No endpoint \u2014 each launch starts its own copy."}},
      {"ordinary", false, false, {}, {}},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One shell serves all the cases, so both flags are written each round and nothing is left
    // over from the case before.
    shell->get().guest = c.guest;
    shell->get().no_endpoint = c.no_endpoint;
    open_card();
    EXPECT_EQ(instance_fields(), c.fields);
    EXPECT_EQ(about_dialog::AboutInstanceLines::of(c.guest, !c.no_endpoint).lines, c.texts);
    for (const std::string& t : c.texts) EXPECT_TRUE(painted(r(), t)) << t;
    EXPECT_FALSE(painted(r(), "No endpoint") && c.guest) << "a guest shows only its own note";
    // Closed again so that the next round's open_card proves a real opening and not a card still
    // up.
    r().close_about_dialog();
  }
}

TEST_F(AboutCardTest, TheIconFollowsTheDisplaysScale) {
  struct Case {
    float factor;
    const char* image;
  };
  start();
  // At zoom 1 the 72-unit icon needs 72, 144 and 216 pixels, which picks the 80 image, the 160
  // image and then the full one.
  for (const Case& c : {Case{1, "icons/qb-80.png"}, Case{2, "icons/qb-160.png"}, Case{3, "icons/qb.png"}}) {
    SCOPED_TRACE(c.factor);
    platform_window(r()).simulate_resize({1000, 800}, c.factor);
    open_card();
    EXPECT_TRUE(shows(r(), c.image));
    EXPECT_TRUE(shows(r(), "about-card"));
    // Spelled out here while the card reads base::kVersion, so a new version number has to be
    // changed in both places.
    EXPECT_TRUE(painted(r(), "Version 0.1.77"));
    r().close_about_dialog();
  }
}

TEST_F(AboutCardTest, LinksShowOnlyForTheAddressesTheBuildHasAndOpenThem) {
  // Set up without start(), so that the services and maker details are in the shell before the
  // window is opened.
  install();
  shell->get().native_services = services;
  shell->get().maker = MakerDetails{.website = "https://example.org/",
                                    .support = "",
                                    .privacy = "https://example.org/privacy",
                                    .terms = "https://example.org/terms",
                                    .lines = {"Example Ltd", "Company 123", "1 Road", "Town", "Land"}};
  root.emplace(open());
  open_card();
  EXPECT_TRUE(shows(r(), "about-website"));
  EXPECT_FALSE(shows(r(), "about-support"));
  EXPECT_TRUE(shows(r(), "about-privacy"));
  EXPECT_TRUE(shows(r(), "about-terms"));
  EXPECT_TRUE(shows(r(), "about-third-party"));
  for (const char* line : {"Example Ltd", "Company 123", "1 Road", "Town", "Land"}) EXPECT_TRUE(painted(r(), line));
  click(r(), path_of(r(), "about-website"));
  click(r(), path_of(r(), "about-terms"));
  // ElementsAre checks order and number as well, so an address opened twice would fail.
  EXPECT_THAT(services->opened_urls, ElementsAre("https://example.org/", "https://example.org/terms"));
  EXPECT_TRUE(r().dialogs.about) << "a link leaves the card open";
}

TEST_F(AboutCardTest, EscapeAndABackdropPressClose) {
  start();
  open_card();
  frame();
  EXPECT_TRUE(r().dialog_focus.is_focused(r().window()));
  platform_window(r()).simulate_keystroke("escape");
  frame();
  EXPECT_FALSE(r().dialogs.about);
  EXPECT_FALSE(shows(r(), "about-card"));

  open_card();
  // The card is centred and 520 wide at zoom 1, so 3 from the left edge is backdrop in any window
  // wider than 526.
  press_at(r(), {3, 300});
  frame();
  EXPECT_FALSE(r().dialogs.about);
}

TEST_F(AboutCardTest, ASelectionInTheVersionLineSurvivesRepaints) {
  start();
  open_card();
  auto bounds = r().window().element_bounds(path_of(r(), "about-version"));
  ASSERT_TRUE(bounds);
  auto& pw = platform_window(r());
  // One unit inside each end at half height, so that press and release both land on the line.
  const toolkit::Point from{bounds->origin.x + 1, bounds->origin.y + bounds->size.height / 2};
  const toolkit::Point to{bounds->origin.x + bounds->size.width - 1, from.y};
  pw.simulate_input(toolkit::MouseMoveEvent{from, std::nullopt, {}});
  pw.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, from, {}, 1});
  pw.simulate_input(toolkit::MouseMoveEvent{to, toolkit::MouseButton::Left, {}});
  pw.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, to, {}, 1});
  frame();
  ASSERT_TRUE(r().window().selected_text());
  const std::string selected = *r().window().selected_text();
  // Looks for "0.1.7" and not the full "0.1.77": the drag stops one unit short of the end, and the
  // last digit may stay out of the selection.
  EXPECT_THAT(selected, ::testing::HasSubstr("0.1.7"));
  // Each round rebuilds the tree. A field given a new id per frame would lose its selection here.
  for (int i = 0; i < 3; ++i) {
    r().refresh();
    frame();
  }
  EXPECT_EQ(r().window().selected_text(), selected);
}

TEST_F(AboutCardTest, ThirdPartyLicensesClosesTheCardAndOpensTheNotices) {
  start();
  open_card();
  click(r(), path_of(r(), "about-third-party"));
  // The click changes the flags and asks for the notices; this frame puts them in the tree for the
  // checks below.
  frame();
  EXPECT_FALSE(r().dialogs.about);
  EXPECT_TRUE(r().dialogs.open_source_notices);
  EXPECT_TRUE(shows(r(), "licenses-text"));
  EXPECT_FALSE(shows(r(), "about-card"));
}

}  // namespace
}  // namespace quibra::ui::testing
