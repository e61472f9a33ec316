// Link routing: tabs reused here and elsewhere, the blank tab's place, and
// links that do not resolve.
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

// Unwraps the tab id from a RouteHere. Any other outcome marks the test failed but lets it run on
// with a default id, because the fatal ASSERT macros only work in functions that return void.
app::TabId here(const RouteOutcome& o) {
  auto* h = std::get_if<RouteHere>(&o);
  EXPECT_TRUE(h) << "not opened here";
  return h ? h->tab : app::TabId{};
}

TEST_F(ShellTest, ALinkShownInAnotherWindowActivatesThatWindowsTab) {
  install();
  auto a = open();
  app::QuibraURI link = compare("l", "r");
  app::TabId shown = here(a->dispatch_incoming_uri(link));
  // A second tab keeps the later check of the active tab meaningful; with one tab, the shown one
  // would be active whatever the routing did.
  a->state.add_tab(compare("x", "y"), app::SessionContext::from_uri(compare("x", "y")));
  // Set by hand so that the 7 expected in the outcome has to come from this window's own session
  // ids.
  a->session_ids[shown] = 7;
  auto b = open();
  // Starts the window inactive, so the check at the end sees the activation made by the routing.
  platform_window(a.get()).simulate_active(false);
  RouteOutcome o = b->dispatch_incoming_uri(link);
  auto* elsewhere = std::get_if<RouteElsewhere>(&o);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->session, 7u);
  EXPECT_EQ(a->state.tabs().active_tab().id, shown);
  EXPECT_TRUE(platform_window(a.get()).is_active());
  ASSERT_EQ(b->state.tabs().tabs().size(), 1u);
  EXPECT_TRUE(b->state.tabs().active_tab().is_empty());
}

TEST_F(ShellTest, TabsOfThisWindowAreReusedAndTheBlankTabGivesWay) {
  install();
  auto root = open();
  app::QuibraURI link = compare("l", "r");
  app::TabId first = here(root->dispatch_incoming_uri(link));
  ASSERT_EQ(root->state.tabs().tabs().size(), 1u) << "the comparison takes the blank tab's place";
  EXPECT_EQ(root->state.tabs().active_tab().link, link);

  app::QuibraURI other = compare("l2", "r2");
  // The active tab is no longer blank, so this link goes through add_or_activate_tab and makes a
  // second tab.
  here(root->dispatch_incoming_uri(other));
  struct Case {
    const char* name;
    app::QuibraURI link;
  } cases[] = {
      {"equal link", link},
      {"trailing slashes", app::QuibraURI{app::QuibraURI::Compare{dir.string() + "/l/", dir.string() + "/r/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves away from the first tab before each case; otherwise the check that it is active could
    // pass without any switch.
    root->state.activate_tab(root->state.tabs().tabs().back().id);
    EXPECT_EQ(here(root->dispatch_incoming_uri(c.link)), first);
    EXPECT_EQ(root->state.tabs().tabs().size(), 2u);
    EXPECT_EQ(root->state.tabs().active_tab().id, first);
  }
}

TEST_F(ShellTest, AStartLinkBesideAComparisonOpensOneBlankExplorerTab) {
  install();
  auto root = open({.start = compare("l", "r"), .geometry = {}, .launch = false});
  ASSERT_EQ(root->state.tabs().tabs().size(), 1u);
  app::QuibraURI start{app::QuibraURI::Start{}};
  app::TabId blank = here(root->dispatch_incoming_uri(start));
  EXPECT_EQ(root->state.tabs().tabs().size(), 2u);
  EXPECT_TRUE(root->state.tabs().active_tab().is_empty());
  // The start link was stored as an explorer without roots and is turned into the same link again,
  // so it counts as shown. That sends it to add_or_activate_tab although the active tab is blank.
  EXPECT_EQ(here(root->dispatch_incoming_uri(start)), blank);
  EXPECT_EQ(root->state.tabs().tabs().size(), 2u);
}

TEST_F(ShellTest, ALinkThatDoesNotResolveOpensNothing) {
  install();
  auto root = open();
  app::QuibraURI link{app::QuibraURI::Compare{folder("l"), dir / "missing"}};
  RouteOutcome o = root->dispatch_incoming_uri(link);
  auto* failed = std::get_if<RouteFailure>(&o);
  ASSERT_TRUE(failed);
  // Compared with the resolver's own message, so a change of wording there does not break this
  // test.
  EXPECT_EQ(failed->text, app::SessionResolver::resolve(link).error().message());
  EXPECT_EQ(root->state.tabs().tabs().size(), 1u);
  EXPECT_TRUE(root->pending_notices.empty()) << "the caller decides what a failure becomes";
}

TEST_F(ShellTest, RecordedTabsOpenWithoutTheirFoldersAndJoinTheRestoredSet) {
  install();
  auto root = open();
  app::QuibraURI gone{app::QuibraURI::Compare{dir / "gone-l", dir / "gone-r"}};
  app::TabId id = here(root->open_uri_in_tab_from(gone, true));
  EXPECT_TRUE(root->restored_tabs.contains(id));
  // The tab for this link is already open, yet the call fails: an unrecorded link is resolved
  // before the open tabs are searched.
  EXPECT_TRUE(std::holds_alternative<RouteFailure>(root->open_uri_in_tab_from(gone, false)));
}

}  // namespace
}  // namespace quibra::ui
