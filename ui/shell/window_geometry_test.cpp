// Window placement per display set: the key, the placement rules, and the
// round trip through the layout store and a reopened window.
#include "ui/shell/window_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/layout.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using namespace window_geometry;
using app::settings::WindowSettings;
using toolkit::Bounds;
using toolkit::DisplayId;
using toolkit::DisplayInfo;
using toolkit::WindowBoundsKind;

// Leaving out `visible` makes the visible area equal the full bounds, so the two differ only for a
// display that passes one, as kA does.
DisplayInfo display(uint32_t id, std::optional<std::string> uuid, Bounds full, std::optional<Bounds> visible = {}) {
  return DisplayInfo{.id = {id}, .uuid = std::move(uuid), .bounds = full,
                     .visible_bounds = visible.value_or(full), .scale_factor = 1};
}

// The 40 pixel rows missing from the visible height tell the two rectangles apart in the results:
// the display key carries 1080, while centring 800 rows gives y = (1040 - 800) / 2 = 120 rather
// than 140.
const DisplayInfo kA = display(1, "A", {{0, 0}, {1920, 1080}}, Bounds{{0, 0}, {1920, 1040}});
const DisplayInfo kId3 = display(3, std::nullopt, {{1920, 0}, {2560, 1440}});

// Stored placements are looked up by this key, so the same displays listed in another order must
// give the same text. The entries are sorted as bytes: "A" (0x41) comes before "id-3" (0x69).
// Rounding is to the nearest whole pixel with the sign kept, so -0.3 becomes -0, 10.5 becomes 11
// and 1919.6 becomes 1920.
TEST(DisplayKey, NamesEveryDisplayInByteOrderWhateverTheListing) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::string want;
  } cases[] = {
      {"uuid first", {kA, kId3}, "A:0:0:1920:1080|id-3:1920:0:2560:1440"},
      {"uuid last", {kId3, kA}, "A:0:0:1920:1080|id-3:1920:0:2560:1440"},
      {"none", {}, "no-display"},
      {"rounded to whole pixels", {display(2, std::nullopt, {{-0.3f, 10.5f}, {1919.6f, 1080.2f}})},
       "id-2:-0:11:1920:1080"},
      {"left of the origin", {display(7, "B", {{-1280, -200}, {1280, 1024}})}, "B:-1280:-200:1280:1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_config_key(c.displays), c.want);
  }
}

// A display with a uuid still answers to its id form, as id-1 finds kA. The match is on exact
// text: "02" is not read as 2, and "a" does not find "A". An empty reference finds nothing.
TEST(DisplayKey, AStoredReferenceMatchesByUuidIdFormOrPlainNumber) {
  const std::vector<DisplayInfo> displays{kA, display(2, std::nullopt, {{1920, 0}, {800, 600}}), kId3};
  struct Case {
    const char* stored;
    std::optional<uint32_t> want;
  } cases[] = {{"A", 1}, {"id-2", 2}, {"2", 2}, {"3", 3}, {"id-1", 1}, {"02", std::nullopt},
               {"id-9", std::nullopt}, {"", std::nullopt}, {"a", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto got = resolve_display_ref(displays, c.stored);
    EXPECT_EQ(got ? std::optional(got->value) : std::nullopt, c.want);
  }
}

WindowSettings placed(float x, float y, float w, float h, std::optional<std::string> on = {}) {
  WindowSettings s;
  s.position = {x, y};
  s.size = {w, h};
  s.display.display_id = std::move(on);
  return s;
}

TEST(Placement, StoredPlacementsAreFittedToTheDisplays) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The last member says whether stored positions count. Where it is false, the stored position is
  // ignored and the window is centred at its fitted size.
  const DisplaySet two{{kA, kId3}, kA, true};
  WindowSettings maximised = placed(2000, 100, 1000, 700, "id-3");
  maximised.maximized = true;
  WindowSettings both = placed(50, 60, 900, 600);
  both.maximized = true;
  both.fullscreen = true;
  // Worked results for the less plain rows. At x = 1728 a 1920 wide window shows 192 columns on
  // kA, a tenth of it; it is shrunk to 1920 - 20 by 1040 - 20 and put 10 in from the corner. The
  // window at 9000, 9000 goes to the primary although display 3 has the nearer centre. Centring on
  // display 3 gives x = 1920 + (2560 - 1200) / 2 = 2600 and y = (1440 - 800) / 2 = 320.
  struct Case {
    const char* name;
    DisplaySet displays;
    std::optional<WindowSettings> stored;
    std::optional<Bounds> want;  // the restore rectangle
    // The display the options should name. It stays empty when a default is centred on the
    // primary, and when there are no displays.
    std::optional<uint32_t> on;
    WindowBoundsKind kind = WindowBoundsKind::Windowed;
  } cases[] = {
      // 1200 by 800 in the 1920 by 1040 visible area.
      {"none: centred on the primary", two, std::nullopt, Bounds{{360, 120}, {1200, 800}}, std::nullopt},
      {"none, a small primary: its visible size", {{kA}, display(5, {}, {{0, 0}, {1000, 600}}), true}, std::nullopt,
       Bounds{{0, 0}, {1000, 600}}, std::nullopt},
      {"none, a primary without room", {{}, display(5, {}, {{0, 0}, {0, 600}}), true}, std::nullopt, std::nullopt,
       std::nullopt},
      {"none, no display at all", {{}, std::nullopt, true}, std::nullopt, std::nullopt, std::nullopt},
      {"kept where it was", two, placed(100, 50, 900, 600, "A"), Bounds{{100, 50}, {900, 600}}, 1},
      {"too small: raised to 480 by 320", two, placed(100, 50, 200, 100), Bounds{{100, 50}, {480, 320}}, 1},
      {"90 % off the right edge: pulled in and shrunk to leave 20", two, placed(1728, 0, 1920, 1040, "A"),
       Bounds{{10, 10}, {1900, 1020}}, 1},
      {"off every display: onto the primary", two, placed(9000, 9000, 800, 600), Bounds{{10, 10}, {800, 600}}, 1},
      {"on the second display without a reference", two, placed(2500, 300, 800, 600),
       Bounds{{2500, 300}, {800, 600}}, 3},
      {"an unknown reference: the display holding it", two, placed(2500, 300, 800, 600, "gone"),
       Bounds{{2500, 300}, {800, 600}}, 3},
      {"the plain number 3 names id 3", two, placed(100, 100, 800, 600, "3"), Bounds{{1930, 10}, {800, 600}}, 3},
      {"maximised keeps its restore rectangle", two, maximised, Bounds{{2000, 100}, {1000, 700}}, 3,
       WindowBoundsKind::Maximized},
      {"both flags: full screen", two, both, Bounds{{50, 60}, {900, 600}}, 1, WindowBoundsKind::Fullscreen},
      {"a size that is not a number: centred default", two, placed(100, 100, kNaN, 600),
       Bounds{{360, 120}, {1200, 800}}, std::nullopt},
      {"a position that is not finite: centred default", two, placed(kInf, 0, 900, 600),
       Bounds{{360, 120}, {1200, 800}}, std::nullopt},
      {"not finite, with its display: centred there", two, placed(kNaN, 0, 900, 600, "id-3"),
       Bounds{{2600, 320}, {1200, 800}}, 3},
      {"no displays: the stored rectangle as it is", {{}, std::nullopt, true}, placed(-5000, 40, 300, 200),
       Bounds{{-5000, 40}, {480, 320}}, std::nullopt},
      // Off X11 a stored position means nothing: the size alone is fitted.
      {"no positions: centred at its size", {{kA}, kA, false}, placed(0, 0, 900, 600),
       Bounds{{510, 220}, {900, 600}}, 1},
      {"no positions: shrunk to leave 20", {{kA}, kA, false}, placed(0, 0, 3000, 2000),
       Bounds{{10, 10}, {1900, 1020}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::WindowOptions o = placement_options(c.displays, c.stored);
    EXPECT_EQ(o.minimum_size, (toolkit::Size{480, 320}));
    EXPECT_EQ(o.app_id, kAppId);
    EXPECT_EQ(o.display ? std::optional(o.display->value) : std::nullopt, c.on);
    // This has to stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(o.bounds.has_value(), c.want.has_value());
    if (!c.want) continue;
    EXPECT_EQ(o.bounds->restore, *c.want);
    EXPECT_EQ(o.bounds->kind, c.kind);
  }
}

// Containment takes the left edge in and leaves the right edge out, so x = 1920 is on display 3.
// Elsewhere the distance to the centres decides: from (300, 150) the centres (50, 50) and (50,
// 250) are both 250 across and 100 up or down, and the first in the list wins.
TEST(Placement, APointGetsTheDisplayHoldingItElseTheNearestCentre) {
  const std::vector<DisplayInfo> row{kA, kId3};
  // Two equal displays whose centres are equally far from the point.
  const std::vector<DisplayInfo> tie{display(4, {}, {{0, 0}, {100, 100}}), display(5, {}, {{0, 200}, {100, 100}})};
  struct Case {
    const char* name;
    const std::vector<DisplayInfo>* displays;
    toolkit::Point at;
    std::optional<uint32_t> want;
  } cases[] = {
      {"inside the first", &row, {5, 5}, 1},
      {"the shared edge belongs to the right one", &row, {1920, 10}, 3},
      {"left of every display", &row, {-500, 900}, 1},
      {"far right", &row, {9000, 700}, 3},
      {"a tie: the earlier", &tie, {300, 150}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = display_at(*c.displays, c.at);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first.value, *c.want);
  }
  EXPECT_FALSE(display_at({}, {0, 0}));
}

class Geometry : public testing::ShellTest {
 protected:
  // Reads the file, not the store in memory, so a change shows here only after the layout has been
  // saved. A file that does not load and a key that is not in it both give nullopt.
  std::optional<WindowSettings> stored_under(const std::string& key) {
    auto layout = app::layout::load_from_disk(dir / "layout.json");
    if (!layout) return std::nullopt;
    auto it = layout->windows_by_display_key.find(key);
    if (it == layout->windows_by_display_key.end()) return std::nullopt;
    return it->second;
  }
};

TEST_F(Geometry, AMovedWindowIsStoredUnderTheDisplayKeyAndTheNextWindowOpensThere) {
  // Positions are stored and used only on X11, so this must be set before the window opens.
  platform.set_x11(true);
  install();
  const std::string key = current_display_config_key(*application);
  EXPECT_EQ(key, "test:0:0:1920:1080");
  auto root = open({.start = {}, .geometry = {}, .launch = true});
  ASSERT_TRUE(root->geometry) << "the placement is recorded as the window opens";
  EXPECT_EQ(root->geometry->window.position, (app::settings::WindowPosition{360, 120}));

  auto& w = platform_window(root.get());
  w.simulate_move({300, 200});
  platform.run_until_idle();
  ASSERT_TRUE(shell->get().layout->save_now());
  auto stored = stored_under(key);
  ASSERT_TRUE(stored) << "layout.json holds the placement under the current key";
  EXPECT_EQ(stored->position, (app::settings::WindowPosition{300, 200}));
  EXPECT_EQ(stored->size, (app::settings::WindowSize{1200, 800}));
  EXPECT_EQ(stored->display.display_id, "test");
  EXPECT_EQ(root->geometry->window, *stored);

  w.toggle_maximized();
  platform.run_until_idle();
  EXPECT_TRUE(shell->get().layout->snapshot().windows_by_display_key.at(key).maximized);

  // The first window is still open at (300, 200), and the new one opens at the same place.
  // Maximising changed the flag only, so the restore rectangle is still that of the move.
  auto next = open({.start = {}, .geometry = {}, .launch = true});
  auto& again = platform_window(next.get());
  EXPECT_TRUE(again.is_maximized());
  EXPECT_EQ(again.window_bounds().restore, (Bounds{{300, 200}, {1200, 800}}));
}

TEST_F(Geometry, ARecordedGeometryCountsOnlyUnderItsOwnDisplayKey) {
  platform.set_x11(true);
  install();
  const std::string key = current_display_config_key(*application);
  struct Case {
    const char* name;
    std::string recorded_key;
    Bounds want;
  } cases[] = {
      {"its own key", key, {{600, 400}, {800, 600}}},
      {"another key: the layout's placement", "other:0:0:800:600", {{40, 30}, {700, 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every window stores its own placement as it opens.
    shell->get().layout->update(
        [&](app::layout::Layout& l) { l.windows_by_display_key[key] = placed(40, 30, 700, 500); });
    WindowGeometry recorded{c.recorded_key, placed(600, 400, 800, 600)};
    auto root = open({.start = {}, .geometry = recorded, .launch = false});
    EXPECT_EQ(platform_window(root.get()).window_bounds().restore, c.want);
  }
  // Another display set: the stored placement is not used; centred, cascaded.
  shell->get().layout->update([&](app::layout::Layout& l) { l.windows_by_display_key.clear(); });
  // The current key must be gone from the layout, which is why the map was cleared first; the only
  // entry left belongs to another display set.
  shell->get().layout->update(
      [&](app::layout::Layout& l) { l.windows_by_display_key["other:0:0:800:600"] = placed(40, 30, 700, 500); });
  auto root = open({.start = {}, .geometry = {}, .launch = true});
  EXPECT_EQ(platform_window(root.get()).window_bounds().restore, (Bounds{{360, 120}, {1200, 800}}));
}

TEST_F(Geometry, OffX11OnlyTheSizeAndTheFlagsAreStored) {
  install();
  auto root = open({.start = {}, .geometry = {}, .launch = true});
  auto& w = platform_window(root.get());
  w.simulate_move({300, 200});
  w.simulate_resize({900, 700}, 1);
  platform.run_until_idle();
  // The platform is not set to X11 here, so the move to (300, 200) leaves no trace: the position
  // stays 0, 0 and no display is named, while the new size is kept. `at` throws if nothing was
  // stored under the key.
  auto stored = shell->get().layout->snapshot().windows_by_display_key.at(current_display_config_key(*application));
  EXPECT_EQ(stored.position, (app::settings::WindowPosition{0, 0}));
  EXPECT_EQ(stored.size, (app::settings::WindowSize{900, 700}));
  EXPECT_FALSE(stored.display.display_id);
}

}  // namespace
}  // namespace quibra::ui
