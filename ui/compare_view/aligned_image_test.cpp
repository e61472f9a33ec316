// Image pairs on the real root view over real sessions: the coordinator
// compares temporary folders of image files, the image store decodes them
// with the packaged decoders, and a headless window draws and takes input.
#include <cmath>
#include <thread>

#include "fmt/format.h"
#include "toolkit/headless.h"
#include "ui/commands/commands_testing.h"
#include "ui/compare_view/image_diff_ui.h"
#include "ui/compare_view/image_fixtures.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;
using image_fixtures::Picture;
using testing::CompareTabTest;
using toolkit::ImagePaint;
using view::image_view::ImageZoom;
using Fmt = core::vanguard::ImageFormat;

TEST(ImageDiffArithmetic, TheWheelFactorUndoesItselfAndTheZoomCentreSitsMidFrame) {
  // A 50 px turn multiplies the zoom by 1.5 and the opposite turn divides by it, so a turn and its
  // reverse multiply to 1. Adding and taking away a half instead would give 1.5 × 0.5 = 0.75 and
  // let the zoom drift.
  EXPECT_FLOAT_EQ(image_diff_ui::wheel_zoom_factor(50), 1.5f);
  EXPECT_FLOAT_EQ(image_diff_ui::wheel_zoom_factor(-50), 1 / 1.5f);
  EXPECT_FLOAT_EQ(image_diff_ui::wheel_zoom_factor(50) * image_diff_ui::wheel_zoom_factor(-50), 1);
  // Zoom 2 about (0.25, 0.75): that image point lies at the frame's centre.
  const auto at = image_diff_ui::place_image({100, 40}, ImageZoom{0.25f, 0.75f, 2});
  // The frame is 100 × 40, so zoom 2 draws the image 200 × 80. Its left edge is 50 − 0.25 × 200 =
  // 0 and its top edge 20 − 0.75 × 80 = −40; the two lines after it check the same thing backwards
  // from the frame's centre.
  EXPECT_EQ(at, (image_diff_ui::Placement{0, -40, 200, 80}));
  EXPECT_FLOAT_EQ(at.left + 0.25f * at.width, 50);
  EXPECT_FLOAT_EQ(at.top + 0.75f * at.height, 20);
  // A side without a picture wants 255. A picture with no partner wants 2 on the left and 3 on the
  // right, and a picture with a partner wants 1 when they differ and 0 when they don't.
  struct Case {
    bool has, other;
    uint8_t side;
    bool differs;
    uint8_t want;
  } cases[] = {{false, true, 0, true, 255}, {true, false, 0, true, 2}, {true, false, 1, true, 3},
               {true, true, 1, true, 1},    {true, true, 0, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(image_diff_ui::side_tint(c.has, c.other, c.side, c.differs), c.want);
}

// A test writes its files under a/ and b/, calls start(), then open_pair(). The headless window is
// made by the first draw(), so helpers that read `view` need start() to have run.
class ImagePairs : public CompareTabTest {
 protected:
  // The window's render callback captures this fixture and reads the root through it, so the
  // window has to go before the base class starts its own teardown.
  void TearDown() override {
    view.reset();
    CompareTabTest::TearDown();
  }
  static std::string image(const Picture& p, Fmt f = Fmt::Png) { return image_fixtures::encode(p, f); }
  // A fatal failure while opening returns from here before the first draw, whose callback needs a
  // ready compare.
  void start() {
    ASSERT_NO_FATAL_FAILURE(open_compare({}, {}, {.auto_open = true}));
    draw();
  }
  // The first call builds the window and later calls mark the same one for redraw. Queued platform
  // work runs before the window settles, so the frame a test inspects already reflects it.
  toolkit::HeadlessWindow& draw() {
    if (!view) {
      view = std::make_unique<toolkit::HeadlessWindow>(
          [this](toolkit::Window& w) {
            auto ready = r().ready_compare(tab);
            toolkit::Div page = toolkit::div().id("page").size_full().relative();
            page.child(r().aligned_compare_view(tab, *ready, w, 560));
            // The overlay converts to false while no menu is open, and the page then has the
            // compare view as its sole child.
            if (toolkit::AnyElement menu = r().image_diff_menu_overlay(w)) page.child(std::move(menu));
            return toolkit::into_any(std::move(page));
          },
          toolkit::Size{900, 600});
    } else {
      view->window().refresh();
    }
    platform.run_until_idle();
    view->settle();
    return *view;
  }
  // Finds the first pair with this file name on either side. An unknown name records a failure and
  // still returns pair 0, since a function with a result can't use a fatal assertion.
  FileAlignId pair_of(const std::string& name) {
    auto held = r().ready_compare(tab);
    // `held` must outlive the loop, because `session` is a reference into what it holds.
    const auto& session = *held->session;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i) {
      const auto& align = session.file_align(FileAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(SideId{side}).file(*align.sides[side]).name == name) return FileAlignId{i};
    }
    ADD_FAILURE() << "no file pair " << name;
    return FileAlignId{0};
  }
  // Draws until `done` holds: decodes and comparisons finish on other threads.
  bool pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      // Drawing comes before asking, so `done` always sees a fresh frame, and asking comes before
      // the deadline check, so a condition met by the last frame still counts.
      draw();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Images come out in scene order, which the tests rely on when they index: the left picture,
  // what is laid over it, then the right picture and its overlay.
  std::vector<ImagePaint> paints() {
    std::vector<ImagePaint> out;
    for (const auto& item : view->scene().items())
      if (const auto* i = std::get_if<ImagePaint>(&item.primitive)) out.push_back(*i);
    return out;
  }
  // Opens the pair and waits until `count` images are drawn.
  FileAlignId open_pair(const std::string& name, size_t count = 2) {
    const FileAlignId p = pair_of(name);
    draw();  // a lone pair opens by itself
    // The call is a toggle, so running it on a pair that is already open would close it.
    if (!stage().is_expanded(p)) r().aligned_toggle_pair(tab, p);
    // At least `count` is enough here; tests that need an exact number of images check it
    // themselves.
    EXPECT_TRUE(pump([&] { return paints().size() >= count; })) << paints().size() << " images drawn";
    return p;
  }
  std::string block(FileAlignId p) { return fmt::format("{}/image-block[{}]", kBody, p.value); }
  std::string picture(FileAlignId p, int side) {
    return fmt::format("{}/image-side[{}]/image-picture", block(p), side);
  }
  // A plain substring search of the window's dump, so an id matches at any depth. The closing
  // bracket matters: "hex-row[1]" is not found inside "hex-row[12]".
  bool shown(std::string_view id) { return view->window().debug_dump_json().find(std::string(id)) != std::string::npos; }
  // Sends the wheel event straight to the platform window at `at`, then draws, so both the stage
  // and paints() show the result on return. Passing false for `control` gives a plain scroll.
  void ctrl_wheel(toolkit::Point at, float dy, bool control = true) {
    toolkit::Modifiers m;
    m.control = control;
    view->platform_window().simulate_input(
        toolkit::ScrollWheelEvent{at, {toolkit::ScrollDelta::Unit::Pixels, {0, dy}}, m, toolkit::TouchPhase::Moved});
    draw();
  }
  static constexpr std::string_view kBody = "page/aligned-view/aligned-main/aligned-body-frame/aligned-body";

  std::unique_ptr<toolkit::HeadlessWindow> view;
};

TEST_F(ImagePairs, BothPicturesShowSideBySideAtTheirSizeInABlockOfTheirRowsPlusTwo) {
  write(dir / "a/pic.png", image(Picture::pattern(40, 30)));
  write(dir / "b/pic.png", image(Picture::pattern(41, 52)));
  start();
  const FileAlignId p = open_pair("pic.png");
  const std::vector<ImagePaint> drawn = paints();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].bounds.size, (toolkit::Size{40, 30}));
  EXPECT_EQ(drawn[1].bounds.size, (toolkit::Size{41, 52}));
  EXPECT_LT(drawn[0].bounds.origin.x + 40, drawn[1].bounds.origin.x);
  EXPECT_EQ(drawn[0].opacity, 1);
  const float row = r().content_row_height();
  // The taller picture sets the height. With rows of 20 px, 52 px would need ceil(52 / 20) = 3
  // rows, and two more make the block 5 rows or 100 px high.
  EXPECT_FLOAT_EQ(view->bounds_of(block(p)).size.height, (std::ceil(52 / row) + 2) * row);
  // One row below the block's top, 8 px in.
  EXPECT_FLOAT_EQ(drawn[0].bounds.origin.y - view->bounds_of(block(p)).origin.y, row);
  EXPECT_FLOAT_EQ(drawn[1].bounds.origin.x - view->bounds_of(fmt::format("{}/image-side[1]", block(p))).origin.x, 8);
  EXPECT_TRUE(shown("image-diff-choice[5]"));
}

TEST_F(ImagePairs, HeatMapMarksBothPicturesAndOnionSkinLaysTheOtherOneOverAtHalfOpacity) {
  write(dir / "a/pic.png", image(Picture::solid(40, 40, {200, 0, 0, 255})));
  write(dir / "b/pic.png", image(Picture::solid(20, 10, {0, 0, 200, 255})));
  start();
  open_pair("pic.png");
  stage().image_diff = 1;
  // The mode is set directly on the stage, without a command. The heat map is computed on another
  // thread, so its two paints may arrive some frames later.
  ASSERT_TRUE(pump([&] { return paints().size() == 4; }));
  std::vector<ImagePaint> drawn = paints();
  // Picture, heat map; picture, heat map: one shared heat map, drawn opaque.
  EXPECT_EQ(drawn[1].image, drawn[3].image);
  // The shared heat map is as wide as the wider picture, 40 px against 20.
  EXPECT_EQ(drawn[1].image->width, 40);
  EXPECT_EQ(drawn[1].opacity, 1);
  EXPECT_EQ(drawn[1].bounds, drawn[0].bounds);

  stage().image_diff = 2;
  // The heat map mode also paints four images, so the count alone could not tell the modes apart;
  // the half opacity does.
  ASSERT_TRUE(pump([&] { return paints().size() == 4 && paints()[1].opacity == 0.5f; }));
  drawn = paints();
  // Expected order is left, right over left, right, left over right. Hence 1 and 2 are the same
  // image, and so are 3 and 0.
  EXPECT_EQ(drawn[1].image, drawn[2].image) << "the left picture is not laid over the right";
  EXPECT_EQ(drawn[3].image, drawn[0].image);
  EXPECT_EQ(drawn[3].opacity, 0.5f);
  // The smaller right picture covers the top-left of the left one.
  EXPECT_EQ(drawn[1].bounds.origin, drawn[0].bounds.origin);
  EXPECT_EQ(drawn[1].bounds.size, (toolkit::Size{20, 10}));

  // Off again: no overlay.
  stage().image_diff = 0;
  draw();
  EXPECT_EQ(paints().size(), 2u);
}

TEST_F(ImagePairs, CtrlWheelZoomsAboutThePointerWithinOneToThirtyTwoAndAPlainWheelDoesNot) {
  write(dir / "a/pic.png", image(Picture::pattern(200, 100)));
  write(dir / "b/pic.png", image(Picture::pattern(200, 101)));
  start();
  const FileAlignId p = open_pair("pic.png");
  const toolkit::Bounds frame = view->bounds_of(picture(p, 0));
  const toolkit::Point corner{frame.origin.x + 20, frame.origin.y + 10};  // image point (0.1, 0.1)

  ctrl_wheel(corner, 50, false);
  EXPECT_EQ(stage().image_zoom(p), ImageZoom{}) << "zoomed without Ctrl";

  ctrl_wheel(corner, 50);
  const ImageZoom z = stage().image_zoom(p);
  EXPECT_FLOAT_EQ(z.zoom, 1.5f);
  // The drawn image keeps the point under the pointer as far as the clamp lets it.
  const ImagePaint left = paints()[0];
  const float under_x = (corner.x - left.bounds.origin.x) / left.bounds.size.width;
  // The pointer is 80 px left of the middle of a 200 px frame. Holding 0.1 under it at a drawn
  // width of 300 needs a centre of 0.1 + 80 / 300 ≈ 0.367, and the clamp at zoom 1.5 allows 1/3 to
  // 2/3.
  EXPECT_NEAR(under_x, std::max(0.1f, 0.0f), 0.12f);
  EXPECT_EQ(left.bounds.size.width, 300);

  // Each turn of 100 doubles the zoom, so 1.5 goes 3, 6, 12, 24 and then stops at 32; the
  // remaining turns must change nothing. On the way back five halvings reach 1 and the rest must
  // hold there.
  for (int i = 0; i < 20; ++i) ctrl_wheel(corner, 100);
  EXPECT_FLOAT_EQ(stage().image_zoom(p).zoom, 32);
  for (int i = 0; i < 20; ++i) ctrl_wheel(corner, -100);
  EXPECT_EQ(stage().image_zoom(p), ImageZoom{}) << "back at 1 the centre resets and nothing is stored";
  EXPECT_TRUE(stage().image_zooms.empty());
  // Both sides share the zoom.
  ctrl_wheel(view->center_of(picture(p, 1)), 50);
  EXPECT_EQ(paints()[0].bounds.size.width, paints()[1].bounds.size.width);
}

TEST_F(ImagePairs, APressPansOnlyAZoomedPictureAndADoubleClickResetsAndEndsThePan) {
  write(dir / "a/pic.png", image(Picture::pattern(200, 100)));
  write(dir / "b/pic.png", image(Picture::pattern(201, 100)));
  start();
  const FileAlignId p = open_pair("pic.png");
  const toolkit::Point mid = view->center_of(picture(p, 0));
  using Target = UiRoot::ImagePanDrag::Target;

  // Unzoomed, a press is the rows' and a drag moves nothing.
  view->press(mid);
  EXPECT_EQ(r().image_pan.target, Target::None);
  view->move_to({mid.x - 50, mid.y}, toolkit::MouseButton::Left);
  view->release({mid.x - 50, mid.y});
  EXPECT_EQ(stage().image_zoom(p), ImageZoom{});

  ctrl_wheel(mid, 100);  // zoom 2 about the centre
  ASSERT_FLOAT_EQ(stage().image_zoom(p).zoom, 2);
  view->press(mid);
  EXPECT_EQ(r().image_pan.target, Target::Compare);
  // Half the frame's width to the left: the centre moves a quarter right.
  view->move_to({mid.x - 100, mid.y}, toolkit::MouseButton::Left);
  // At zoom 2 the 200 px frame shows a 400 px image, so 100 px of drag is 0.25 of it and the
  // centre goes from 0.5 to 0.75. That is also exactly the limit, 1 − 0.5 / 2.
  EXPECT_FLOAT_EQ(stage().image_zoom(p).center_x, 0.75f);
  // Far past the edge: clamped at 1 − 0.5/zoom.
  view->move_to({mid.x - 900, mid.y}, toolkit::MouseButton::Left);
  EXPECT_FLOAT_EQ(stage().image_zoom(p).center_x, 0.75f);
  view->release(mid);
  EXPECT_EQ(r().image_pan.target, Target::None);

  view->press(mid);
  ASSERT_EQ(r().image_pan.target, Target::Compare);
  // The second press of a double click arrives while the pan from the first is still live, so the
  // reset has to end that pan as well, or later moves would go on dragging.
  view->press(mid, toolkit::MouseButton::Left, 2);
  EXPECT_EQ(r().image_pan.target, Target::None);
  EXPECT_EQ(stage().image_zoom(p), ImageZoom{});

  // A press on the chooser never starts a pan, zoomed or not.
  ctrl_wheel(mid, 100);
  view->press(view->center_of(fmt::format("{}/image-side[0]/image-footer/image-diff-choices[0]", block(p))));
  EXPECT_EQ(r().image_pan.target, Target::None);

  // A pan whose tab closed ends at the next move.
  view->press(mid);
  ASSERT_EQ(r().image_pan.target, Target::Compare);
  // Pointing the pan at an id no open tab has stands in for closing the tab in mid-drag.
  r().image_pan.tab = app::TabId{tab.value + 1000};
  EXPECT_FALSE(r().image_pan_to({mid.x + 5, mid.y}));
  EXPECT_EQ(r().image_pan.target, Target::None);
}

// What the view-mode commands do to the active tab.
template <uint8_t Mode>
ActionResult set_image_diff(ActionContext& c) {
  // Mode is a template argument, so each mode gets its own function without captured state. at()
  // throws if the active tab has no compare state.
  c.root.compare_tabs.at(c.root.state.tabs().active_tab().id).stage.aligned.image_diff = Mode;
  return {};
}

TEST_F(ImagePairs, TheChipsAndTheMenuRunTheModeCommands) {
  write(dir / "a/pic.png", image(Picture::pattern(60, 30)));
  write(dir / "b/pic.png", image(Picture::pattern(60, 31)));
  start();
  const FileAlignId p = open_pair("pic.png");
  const std::string chips = fmt::format("{}/image-side[1]/image-footer/image-diff-choices[1]", block(p));
  // Unregistered, a mode command sets the mode all the same.
  r().dispatcher = testing::TestCommands().dispatcher();
  draw();
  view->click(chips + "/image-diff-choice[4]");  // right side, heat map
  EXPECT_EQ(stage().image_diff, 1);
  testing::TestCommands commands({{.id = "view.image_diff.heat_map", .action = set_image_diff<1>},
                                  {.id = "view.image_diff.onion_skin", .action = set_image_diff<2>}});
  r().dispatcher = commands.dispatcher();
  draw();
  view->click(chips + "/image-diff-choice[4]");  // the current mode again
  EXPECT_EQ(stage().image_diff, 1);
  // One entry is expected: the first click came before these commands were registered, and the
  // click on the current mode still runs its command, with the pointer as its source.
  EXPECT_EQ(*commands.ran, (testing::TestCommands::Ran{{"view.image_diff.heat_map", ActionTriggerSource::Pointer}}));

  // A right press on the block opens the menu there; the backdrop closes it.
  const toolkit::Point at = view->center_of(picture(p, 0));
  view->press(at, toolkit::MouseButton::Right);
  ASSERT_EQ(r().image_diff_menu_anchor, at);
  draw();
  ASSERT_TRUE(shown("image-diff-menu"));
  // This point is in the bottom-left corner of the 900 × 600 window, away from the menu. The press
  // clears the anchor at once, but the menu leaves the dump with the next draw.
  view->press({5, 590});
  EXPECT_FALSE(r().image_diff_menu_anchor);
  draw();
  EXPECT_FALSE(shown("image-diff-menu"));

  view->press(at, toolkit::MouseButton::Right);
  draw();
  view->click("image-diff-menu/onion-skin");  // deferred: drawn from the top
  EXPECT_EQ(stage().image_diff, 2);
  EXPECT_FALSE(r().image_diff_menu_anchor);
  EXPECT_EQ(commands.ran_ids().back(), "view.image_diff.onion_skin");
}

TEST_F(ImagePairs, APictureTooLargeToDecodeTurnsThePairToHexWithTheDecodersText) {
  write(dir / "a/pic.png", image_fixtures::png_claiming(100000, 100000));
  write(dir / "b/pic.png", image(Picture::pattern(20, 20)));
  // Ninety bytes keep the 8-byte PNG signature and the 25-byte IHDR chunk, so the header is whole
  // and the picture data breaks off. pic.png fails on its claimed size instead, which covers both
  // ways to fail.
  write(dir / "a/cut.png", image(Picture::pattern(30, 30)).substr(0, 90));
  write(dir / "b/cut.png", image(Picture::pattern(30, 30)));
  start();
  for (const std::string name : {"pic.png", "cut.png"}) {
    SCOPED_TRACE(name);
    const FileAlignId p = pair_of(name);
    if (!stage().is_expanded(p)) r().aligned_toggle_pair(tab, p);
    // The pair starts out as an image and changes to hex when a decode has failed on another
    // thread, so this waits for the hex view to appear.
    ASSERT_TRUE(pump([&] { return stage().hex_view(p) != nullptr; }));
    EXPECT_FALSE(stage().image_view(p));
    EXPECT_TRUE(stage().hex_view(p)->flag) << "not marked as a fall-back";
    auto c = state().context_cache.find(p);
    ASSERT_NE(c, state().context_cache.end());
    EXPECT_EQ(c->second.gutter_digits, 8u);
    // The hex rows draw the pair's first row from the fall-back.
    EXPECT_TRUE(pump([&] { return shown(fmt::format("hex-row[{}]", uint64_t{p.value} << 32)); }));
    const auto failure = r().image_decode_failure(tab, *aligned_view::pair_render_context(*r().ready_compare(tab), p));
    ASSERT_TRUE(failure);
    // The exact text is checked for the size limit; for the cut file it is enough that a failure
    // text is kept.
    if (name == "pic.png") {
      EXPECT_EQ(*failure, "image of 100000\u00d7100000 pixels is too large to decode");
    }
  }
}

TEST_F(ImagePairs, AWidePictureIsDownscaledAndSaysSoAndClosingThePairReleasesItsTextures) {
  write(dir / "a/wide.png", image(Picture::solid(9000, 20, {5, 6, 7, 255})));
  write(dir / "b/wide.png", image(Picture::solid(9000, 21, {5, 6, 7, 255})));
  start();
  const FileAlignId p = open_pair("wide.png");
  EXPECT_TRUE(shown("image-downscaled"));
  EXPECT_EQ(paints()[0].image->width, 8192);
  stage().image_diff = 1;
  ASSERT_TRUE(pump([&] { return paints().size() == 4; }));
  std::set<uint64_t> ids;
  // Four paints give three ids, because the set merges the heat map drawn on both sides.
  for (const ImagePaint& i : paints()) ids.insert(i.image->id.value);
  ASSERT_EQ(ids.size(), 3u);  // two pictures, one heat map

  ASSERT_TRUE(stage().is_expanded(p));
  r().aligned_toggle_pair(tab, p);
  draw();
  std::set<uint64_t> released;
  // The root's own window draws the active tab too, through the same store.
  for (const auto* w : {&view->platform_window(), &platform_window(r())})
    for (toolkit::ImageId id : w->released_images) released.insert(id.value);
  // Equality checks both directions: each texture that was drawn is released, and nothing else is.
  // The store must then hold no picture and no heat map.
  EXPECT_EQ(released, ids);
  EXPECT_EQ(r().image_store->image_count(), 0u);
  EXPECT_EQ(r().image_store->heat_map_count(), 0u);
}

}  // namespace
}  // namespace quibra::ui
