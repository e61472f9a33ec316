/*
 * Drives an application on a test platform and checks window order, the active window, close
 * hooks, quit order and waiting links. Closing finishes in a task posted to the platform, so the
 * tests run it until idle before they look at the list or at what the hooks recorded. Hooks write
 * to local vectors and flags, which are compared afterwards.
 */
#include "toolkit/application.h"

#include <gtest/gtest.h>

#include "toolkit/test_platform.h"

namespace quibra::toolkit {
namespace {

Window::Render empty() {
  return [](Window&) { return into_any(div()); };
}

TEST(Application, KeepsItsWindowsInOrderAndTheActiveOne) {
  TestPlatform platform;
  Application a(platform);
  std::vector<WindowId> closed;
  auto sub = a.on_window_closed([&](WindowId id, Application& app) {
    closed.push_back(id);
    EXPECT_EQ(app.window(id), nullptr) << "gone from the list before the observers run";
  });
  WindowId one = a.open_window({}, empty()), two = a.open_window({}, empty()), three = a.open_window({}, empty());
  EXPECT_EQ(a.windows(), (std::vector<WindowId>{one, two, three}));
  EXPECT_EQ(a.active_window(), three) << "a new window is the active one";
  auto& first = static_cast<TestWindow&>(a.window(one)->platform_window());
  // Going inactive leaves the active id alone, because the handler acts only on true; the next
  // call then moves it from three to one.
  first.simulate_active(false);
  first.simulate_active(true);
  EXPECT_EQ(a.active_window(), one);

  // The active window closes: the last one in the list takes over.
  EXPECT_TRUE(static_cast<TestWindow&>(a.window(one)->platform_window()).simulate_close_request());
  platform.run_until_idle();
  EXPECT_EQ(closed, std::vector<WindowId>{one});
  EXPECT_EQ(a.windows(), (std::vector<WindowId>{two, three}));
  // The list holds two and three by now, and forget picks its last entry.
  EXPECT_EQ(a.active_window(), three);

  // A should-close listener may keep a window open.
  auto veto = a.window(two)->on_should_close([](Window&) { return false; });
  // The refusal makes request_close return before it touches the platform window, so two stays
  // listed.
  EXPECT_FALSE(a.request_close(two));
  veto.reset();
  EXPECT_TRUE(a.request_close(two));
  a.close_window(three);
  platform.run_until_idle();
  EXPECT_TRUE(a.windows().empty());
  EXPECT_EQ(a.active_window(), std::nullopt);
  EXPECT_EQ(closed, (std::vector<WindowId>{one, two, three}));
}

TEST(Application, QuitHooksRunBeforeTheLoopEnds) {
  TestPlatform platform;
  Application a(platform);
  bool hooked = false;
  auto sub = a.on_quit([&](Application&) {
    hooked = true;
    // Checked from inside the hook, this pins the order: hooks first, then the platform's quit.
    EXPECT_FALSE(platform.quit_requested());
  });
  a.quit();
  EXPECT_TRUE(hooked);
  EXPECT_TRUE(platform.quit_requested());
}

TEST(Application, LinksWaitForTheirFirstListener) {
  TestPlatform platform;
  Application a(platform);
  a.open_urls({"quibra://compare?left=/a&right=/b"});
  std::vector<std::string> got;
  auto sub = a.on_open_urls([&](const std::vector<std::string>& urls, Application&) {
    got.insert(got.end(), urls.begin(), urls.end());
  });
  // The link was handed over inside on_open_urls itself, without a run of the loop.
  EXPECT_EQ(got, std::vector<std::string>{"quibra://compare?left=/a&right=/b"});
  a.open_urls({"quibra://start"});
  EXPECT_EQ(got.size(), 2u);
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(Application, APlatformThatOpensNoWindowGivesNoWindowId) {
  TestPlatform platform;
  Application a(platform);
  platform.refuse_windows(true);
  EXPECT_EQ(a.try_open_window({}, [](Window&) { return into_any(div()); }), std::nullopt);
  EXPECT_TRUE(a.windows().empty());
  // A refusal leaves the application usable: the same call succeeds once windows are allowed
  // again.
  platform.refuse_windows(false);
  EXPECT_TRUE(a.try_open_window({}, [](Window&) { return into_any(div()); }).has_value());
}

}  // namespace
}  // namespace quibra::toolkit
