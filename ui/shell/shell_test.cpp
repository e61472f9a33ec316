// The application shell: the settings relay, the window list, the menu
// actions and the shell's queries.
#include "ui/shell/shell.h"

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

// Each update writes the setting at once, but the revision is raised later from the platform's
// queue. The observer's count therefore moves only inside run_until_idle, however many updates
// came before it.
TEST_F(ShellTest, ABurstOfSettingsChangesIsOneRevision) {
  install();
  int revisions = 0;
  auto sub = application->app().observe_global<SettingsRevision>([&] { ++revisions; });
  for (int i = 0; i < 5; ++i)
    shell->get().settings.update([&](app::settings::Settings& s) { s.font.scale = 1.0f + 0.1f * float(i); });
  EXPECT_EQ(revisions, 0) << "no listener may wait for the interface thread";
  platform.run_until_idle();
  EXPECT_EQ(revisions, 1);
  // A later change is a revision of its own.
  shell->get().settings.update([](app::settings::Settings& s) { s.font.scale = 2; });
  platform.run_until_idle();
  EXPECT_EQ(revisions, 2);
}

TEST_F(ShellTest, FindTabElsewhereNeverGivesTheCaller) {
  install();
  auto a = open(), b = open(), c = open();
  app::QuibraURI link = compare("l", "r");
  // Only b and c get the link. The lookup from a must pick between two holders, while the lookups
  // from b and c must pass over the caller's own tab.
  for (auto* w : {&b, &c}) (*w)->state.add_tab(link, app::SessionContext::from_uri(link));
  struct Case {
    const char* from;
    UiRoot* caller;
    UiRoot* want;
  } cases[] = {{"A", &a.get(), &b.get()}, {"B", &b.get(), &c.get()}, {"C", &c.get(), &b.get()}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    auto found = shell->get().find_tab_elsewhere(link, k.caller);
    ASSERT_TRUE(found);
    EXPECT_EQ(&found->root.get(), k.want);
    EXPECT_EQ(found->tab, k.want->state.tabs().active_tab().id);
  }
  EXPECT_FALSE(shell->get().find_tab_elsewhere(compare("x", "y"), &a.get()));
}

TEST_F(ShellTest, ClosingStrandsJobsOnlyWithOneWindowAndABusyEngine) {
  install();
  int asked = 0;
  bool busy = false;
  shell->get().transfer_engine.is_busy = [&] {
    ++asked;
    return busy;
  };
  auto first = open();
  busy = true;
  EXPECT_TRUE(shell->get().closing_strands_jobs());
  busy = false;
  EXPECT_FALSE(shell->get().closing_strands_jobs());
  auto second = open();
  busy = true;
  // The one-window checks above did ask the engine, so the count starts over before the two-window
  // check.
  asked = 0;
  EXPECT_FALSE(shell->get().closing_strands_jobs());
  EXPECT_EQ(asked, 0) << "with two windows the engine is not asked";
  // Clearing the callback also drops its references to asked and busy, which end with this body
  // while the shell lives on until TearDown.
  shell->get().transfer_engine.is_busy = nullptr;
  auto third = open();
  EXPECT_FALSE(shell->get().closing_strands_jobs());
}

TEST_F(ShellTest, QuitWithABusyEngineAsksTheActiveWindowInstead) {
  install();
  shell->get().transfer_engine.is_busy = [] { return true; };
  auto a = open(), b = open();
  // b was opened last and so is the active window. The question lands there and the quit is held
  // back.
  b->window().dispatch_action("menu::Quit");
  EXPECT_TRUE(b->transfer_quit_asked);
  EXPECT_FALSE(a->transfer_quit_asked);
  EXPECT_FALSE(platform.quit_requested());
  // With no window to ask, it quits.
  shell->get().active_window.reset();
  // The engine is still busy and both windows are still open. Only active_window is empty, and
  // that is enough to let the quit through.
  b->window().dispatch_action("menu::Quit");
  EXPECT_TRUE(platform.quit_requested());
}

TEST_F(ShellTest, MenuCommandsQueueOnTheActiveWindowUnlessMarkedToSkip) {
  install();
  auto a = open(), b = open();
  // Dispatched in a's window but queued on b: the shell routes by its active window, not by the
  // window that received the action.
  a->window().dispatch_action("menu::MenuCommand", std::string("tab.close"));
  EXPECT_EQ(b->queued_menu_command, (QueuedMenuCommand{"tab.close", 0}));
  EXPECT_FALSE(a->queued_menu_command);
  // The queued tab.close has to go first, or the check that the skipped command left nothing
  // queued would find it.
  b->queued_menu_command.reset();
  b->skip_once_menu_command = "menu.editor.copy";
  b->window().dispatch_action("menu::MenuCommand", std::string("menu.editor.copy"));
  EXPECT_FALSE(b->queued_menu_command);
  EXPECT_FALSE(b->skip_once_menu_command) << "the mark is spent";
  b->window().dispatch_action("menu::Minimize");
  EXPECT_EQ(platform_window(b.get()).minimize_count, 1);
}

TEST_F(ShellTest, ClosingTheActiveWindowMakesTheLastOpenedActiveAndTheLastQuits) {
  install();
  // Only the ids are kept. The entities returned by open() are temporaries, so the test holds no
  // root while its window closes.
  toolkit::WindowId a = open()->window_id(), b = open()->window_id(), c = open()->window_id();
  EXPECT_EQ(shell->get().active_window, c);
  ASSERT_TRUE(application->request_close(c));
  platform.run_until_idle();
  EXPECT_EQ(shell->get().active_window, b);
  ASSERT_EQ(shell->get().windows.size(), 2u);
  EXPECT_FALSE(platform.quit_requested());
  // a is not the active window, so closing it must leave b active; only the close of b empties
  // active_window.
  ASSERT_TRUE(application->request_close(a));
  platform.run_until_idle();
  EXPECT_EQ(shell->get().active_window, b);
  ASSERT_TRUE(application->request_close(b));
  platform.run_until_idle();
  EXPECT_FALSE(shell->get().active_window);
  EXPECT_TRUE(shell->get().windows.empty());
  EXPECT_TRUE(platform.quit_requested()) << "no windowless application on Linux";
}

TEST(DockMenu, FiveCompareLinksNewestFirstOthersSkippedWithoutCounting) {
  std::vector<HistoryEntryLink> newest_first = {
      {"quibc://compare?left=%2Fa1&right=%2Fb1"}, {"quibc://explore?left=%2Fe"},
      {"quibc://compare?left=%2Fa2&right=%2Fb2"}, {"quibc://repo?path=%2Fr"},
      {"quibc://compare?left=%2Fa3&right=%2Fb3"}, {"not a link"},
      {"quibc://compare?left=%2Fa4&right=%2Fb4"}, {"quibc://compare?left=%2Fa5&right=%2Fb5"},
      {"quibc://compare?left=%2Fa6&right=%2Fb6"},
  };
  // Of the nine entries, the explore link, the repo link and the unreadable one are passed over
  // without using up a place. That leaves a1 to a6, and the limit of five cuts off a6.
  auto items = dock_menu_items(newest_first);
  ASSERT_EQ(items.size(), 5u);
  for (size_t i = 0; i < items.size(); ++i) {
    // The link keeps its percent-encoding while the label shows decoded last names: %2Fa1 is the
    // path /a1 and reads as a1.
    EXPECT_EQ(items[i].uri, "quibc://compare?left=%2Fa" + std::to_string(i + 1) + "&right=%2Fb" + std::to_string(i + 1));
    EXPECT_EQ(items[i].label, "a" + std::to_string(i + 1) + " \u2194 b" + std::to_string(i + 1));
  }
}

}  // namespace
}  // namespace quibra::ui
