// Building a window's root view: the blank start tab, the first link, the
// location inputs' routing and the launch-only steps.
#include "ui/frame/ui_root.h"

#include "toolkit/components/text_input.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

TEST_F(ShellTest, ANewWindowHoldsOneBlankActiveUnpinnedTab) {
  install();
  auto root = open();
  const auto& tabs = root->state.tabs();
  ASSERT_EQ(tabs.tabs().size(), 1u);
  EXPECT_EQ(tabs.active(), 0u);
  EXPECT_TRUE(tabs.active_tab().is_empty());
  EXPECT_FALSE(tabs.active_tab().pinned);
  EXPECT_TRUE(root->pending_notices.empty());
  EXPECT_EQ(root->palette_query.text(), "");
}

TEST_F(ShellTest, AStartLinkThatDoesNotResolveLeavesTheBlankTabAndOneStickyNotice) {
  install();
  // The test never creates either path, so resolving this link fails.
  app::QuibraURI missing{app::QuibraURI::Compare{dir / "gone-left", dir / "gone-right"}};
  // The expected text comes from resolving the same link directly, so the check follows the
  // resolver's own wording. Calling error() here relies on that resolve failing.
  auto resolver_text = app::SessionResolver::resolve(missing).error().message();
  auto root = open({.start = missing, .geometry = {}, .launch = true});
  ASSERT_EQ(root->state.tabs().tabs().size(), 1u);
  EXPECT_TRUE(root->state.tabs().active_tab().is_empty());
  ASSERT_EQ(root->pending_notices.size(), 1u);
  const Notice& n = root->pending_notices[0];
  EXPECT_EQ(n.message, "Could not open: " + resolver_text);
  EXPECT_EQ(n.kind, NoticeKind::LaunchFailure);
  EXPECT_EQ(n.level, NoticeLevel::Error);
  EXPECT_TRUE(n.sticky);
  // Asserted rather than expected, because back() on an empty log would be undefined behaviour.
  ASSERT_FALSE(shell->get().log.entries().empty());
  EXPECT_EQ(*shell->get().log.entries().back().text, n.message);
}

TEST_F(ShellTest, LocationInputEventsReachOnlyTheirSidesHandler) {
  install();
  auto root = open();
  std::vector<std::pair<size_t, LocationCall>> calls;
  // Records the side next to each call, so a call routed to the wrong side shows up as a mismatch
  // in the list below.
  root->location_trace = [&](size_t side, LocationCall call) { calls.emplace_back(side, call); };
  // The right input drawn in a window of its own, as the location row would.
  toolkit::TextInput right = root->location_inputs[1];
  // A second input in the same window gives the focus somewhere to go, so that the right input can
  // lose it.
  toolkit::TextInput other;
  auto id = application->open_window({}, [&](toolkit::Window& w) {
    return toolkit::into_any(toolkit::div().size_full().flex_col().child(right.render(w, "right")).child(
        other.render(w, "other")));
  });
  auto& tw = *platform.windows().back();
  platform.run_until_idle();
  toolkit::Window& w = *application->window(id);
  right.focus(w);
  platform.run_until_idle();
  tw.simulate_keystroke("a");
  platform.run_until_idle();
  other.focus(w);  // the right input loses the focus
  platform.run_until_idle();
  right.focus(w);
  platform.run_until_idle();
  tw.simulate_keystroke("enter");
  platform.run_until_idle();
  // In order: gaining the focus gives None, typing "a" gives TypedChanged, focusing the other
  // input gives Cancel, coming back gives None and enter gives Commit. The whole list is compared,
  // so an extra call from side 0 or from the other input would fail too.
  std::vector<std::pair<size_t, LocationCall>> want = {{1, LocationCall::None},   {1, LocationCall::TypedChanged},
                                                       {1, LocationCall::Cancel}, {1, LocationCall::None},
                                                       {1, LocationCall::Commit}};
  EXPECT_EQ(calls, want);
}

TEST(LocationInputRouting, EachEventHasItsCall) {
  EXPECT_EQ(location_call_for(LocationInputEvent::Changed), LocationCall::TypedChanged);
  EXPECT_EQ(location_call_for(LocationInputEvent::FocusGained), LocationCall::None);
  EXPECT_EQ(location_call_for(LocationInputEvent::FocusLost), LocationCall::Cancel);
  EXPECT_EQ(location_call_for(LocationInputEvent::Submit), LocationCall::Commit);
}

TEST_F(ShellTest, LaunchOnlyStepsRunInTheLaunchWindowAndTheFileManagerFlagOnce) {
  install();
  // Opened before the second window, so that the one with launch set is also the one that takes
  // the flag.
  auto first = open({.start = {}, .geometry = {}, .launch = true});
  auto second = open();
  EXPECT_TRUE(first->ran_launch_steps);
  EXPECT_FALSE(second->ran_launch_steps);
  // Taking the flag clears it, so a false here shows that it was already used up when the windows
  // opened.
  EXPECT_FALSE(take_file_manager_launch_check()) << "the launch window took the flag";
}

}  // namespace
}  // namespace quibra::ui
