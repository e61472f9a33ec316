// The frame's tab requests: the requests of the tab controls, the closed-tab
// record, links queued by the operating system, and how windows close.
#include "fmt/format.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

// Sets requests on a window's root, or asks its platform window to close, runs a frame and checks
// the tabs, the closed-tab groups, the toasts and the windows left. Requests are plain members
// that the next frame takes and acts on. Where the calls themselves matter, trace() collects what
// the root reports into calls_. The closing tests replace the transfer and editing hooks, so being
// busy, unsaved or saved is the test's decision.
class TabRequests : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    (void)pending_open_uri::drain();  // the queue is the process's
  }
  // The folders are named after the tab, so a test can build the expected link again: "a" gives
  // compare("a-l", "a-r").
  app::TabId add(UiRoot& root, const std::string& name, bool pinned = false) {
    app::QuibraURI link = compare(name + "-l", name + "-r");
    app::TabId tab = root.state.add_tab(link, app::SessionContext::from_uri(link));
    if (pinned) root.state.set_tab_pinned(tab, true);
    return tab;
  }
  // Calls made before this are not collected, and calls_ keeps growing until a test clears it.
  void trace(UiRoot& root) {
    root.seam_trace = [this](std::string call) { calls_.push_back(std::move(call)); };
  }
  std::vector<std::string> calls_;
};

TEST_F(TabRequests, CloseAllAsksForTheUnpinnedTabsInOrderAndRecordsThemAsOneGroup) {
  install();
  auto root = open();
  app::TabId p = add(root.get(), "p", true);
  app::TabId a = add(root.get(), "a"), b = add(root.get(), "b"), c = add(root.get(), "c");
  // This frame stores the tab list that later closings are compared with; a tab opened and closed
  // between two frames would leave no record.
  frame(root.get());
  EXPECT_TRUE(shell->get().closed_groups.empty()) << "the blank tab that gave way is not worth reopening";
  trace(root.get());
  root->close_all_requested = true;
  frame(root.get());
  // The bulk request reports itself first, then closes the tabs in strip order. The pinned tab
  // does not appear.
  EXPECT_EQ(calls_, (std::vector<std::string>{"close all", fmt::format("close {}", a.value),
                                              fmt::format("close {}", b.value), fmt::format("close {}", c.value)}));
  ASSERT_EQ(root->state.tabs().tabs().size(), 1u);
  EXPECT_EQ(root->state.tabs().tabs()[0].id, p);
  // The tabs close earlier in the frame than the step that looks for missing ones, so that step
  // finds all three together.
  ASSERT_EQ(shell->get().closed_groups.size(), 1u);
  const auto& group = shell->get().closed_groups[0];
  ASSERT_EQ(group.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(group[i].pinned);
    // Places count among tabs of the same pinned state, so the pinned tab in front does not shift
    // them: 0, 1 and 2.
    EXPECT_EQ(group[i].index, i);
  }
  EXPECT_EQ(group[0].link, compare("a-l", "a-r"));
}

TEST_F(TabRequests, TabsThatLeftBetweenTwoFramesAreOneGroupWithTheirPlacesAndMovedTabsAreLeftOut) {
  install();
  auto root = open();
  add(root.get(), "p1", true);
  app::TabId p2 = add(root.get(), "p2", true);
  add(root.get(), "a");
  app::TabId b = add(root.get(), "b");
  app::TabId moved = add(root.get(), "moved");
  frame(root.get());
  // Drops anything recorded while the tabs were set up, so the groups below come from the closings
  // that follow.
  shell->get().closed_groups.clear();
  // Tab order now: p1, p2, a, b, moved.
  root->state.close_tab(p2);
  root->state.close_tab(b);
  (void)root->take_tab_session(moved);
  // To the tab list this one is as gone as the closed ones; its entry in moved_away_tabs is what
  // keeps it out of the group.
  ASSERT_TRUE(root->state.take_tab(moved));
  frame(root.get());
  ASSERT_EQ(shell->get().closed_groups.size(), 1u);
  const auto& group = shell->get().closed_groups[0];
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].link, compare("p2-l", "p2-r"));
  EXPECT_TRUE(group[0].pinned);
  // p1 is the one pinned tab before it.
  EXPECT_EQ(group[0].index, 1u);
  EXPECT_EQ(group[1].link, compare("b-l", "b-r"));
  EXPECT_FALSE(group[1].pinned);
  // b is fourth in the strip, but of the unpinned tabs only a stands before it.
  EXPECT_EQ(group[1].index, 1u) << "counted among the unpinned tabs";
  frame(root.get());
  // The tab list's revision has not changed since the last frame, so the step returns early.
  EXPECT_EQ(shell->get().closed_groups.size(), 1u) << "recorded once";
}

TEST_F(TabRequests, TheTabMenuOpensUnderTheTabsRecordedBounds) {
  install();
  auto root = open();
  app::TabId tab = root->state.tabs().active_tab().id;
  // The menu opens at the lower left corner of the bounds: 6 + 20 gives 26 for the pill and 40 +
  // 28 gives 68 for the strip tab. Without bounds a fixed point is used.
  struct Case {
    const char* name;
    std::vector<TabBounds> pins, tabs;
    std::string want;
  } cases[] = {
      {"never drawn", {}, {}, "24,96"},
      {"a pill", {{tab, {{5, 6}, {30, 20}}}}, {}, "5,26"},
      {"a strip tab, looked up first", {{tab, {{5, 6}, {30, 20}}}}, {{tab, {{100, 40}, {120, 28}}}}, "100,68"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    trace(root.get());
    *root->tab_layout = TabLayout{c.pins, c.tabs, std::nullopt, std::nullopt, false};
    root->tab_menu_requested = true;
    frame(root.get());
    EXPECT_EQ(calls_, (std::vector<std::string>{fmt::format("tab menu {} at {}", tab.value, c.want)}));
    // The request is cleared as it is taken, or the menu would open again in each frame.
    EXPECT_FALSE(root->tab_menu_requested);
  }
}

TEST_F(TabRequests, LinksQueuedBeforeTheFirstWindowOpenInItsFirstFrameInOrder) {
  EXPECT_TRUE(pending_open_uri::drain().empty());
  EXPECT_TRUE(pending_open_uri::drain().empty());
  install();
  // The broken link names folders that do not exist. It stands between two good ones to show that
  // a failure does not stop the links after it.
  app::QuibraURI first = compare("1-l", "1-r"), broken{app::QuibraURI::Compare{dir / "gone", dir / "gone"}},
                 second = compare("2-l", "2-r");
  for (const auto& link : {first, broken, second}) pending_open_uri::push(link);
  auto root = open();
  // The test calls no frame() itself; the window's own first frame has to take the links.
  platform.run_until_idle();
  std::vector<app::QuibraURI> shown;
  for (const app::Tab& t : root->state.tabs().tabs()) shown.push_back(t.link);
  EXPECT_EQ(shown, (std::vector<app::QuibraURI>{first, second}));
  std::vector<std::string> opened;
  for (const auto& e : shell->get().log.entries())
    if (e.text->starts_with("Opened by a link: ")) opened.push_back(*e.text);
  // Three lines for two opened tabs, because a link is logged before it is dispatched, whether or
  // not it then opens.
  EXPECT_EQ(opened.size(), 3u);
  // The frame turned the notice into the window's toast.
  ASSERT_EQ(root->notifications.list().entries().size(), 1u);
  EXPECT_EQ(root->notifications.list().entries()[0].notification.message,
            "Could not open: " + app::SessionResolver::resolve(broken).error().message());
  EXPECT_TRUE(pending_open_uri::drain().empty());
}

TEST(PendingPicks, AttachOpensThePickWindowOncePerQueuedListInArrivalOrder) {
  toolkit::TestPlatform platform;
  toolkit::Application app(platform);
  pending_open_uri::push_picks({"/a", "/b"});
  pending_open_uri::push_picks({"/c"});
  std::vector<pending_open_uri::PathList> opened;
  // The two lists already waiting are handed over before attach returns, so opened can be checked
  // on the next line.
  pending_open_uri::attach(app, [&](pending_open_uri::PathList paths) { opened.push_back(std::move(paths)); });
  EXPECT_EQ(opened, (std::vector<pending_open_uri::PathList>{{"/a", "/b"}, {"/c"}}));
  pending_open_uri::push_picks({"/d"});
  EXPECT_EQ(opened.size(), 3u) << "once attached, a delivery opens at once";
  // The callback refers to the local vector, so it is replaced before that vector goes out of
  // scope.
  pending_open_uri::attach(app, nullptr);
}

// --- closing ---

TEST_F(TabRequests, ABusyTransferKeepsTheLastWindowOpenAndAskingButNotOneOfTwo) {
  install();
  shell->get().transfer_engine.is_busy = [] { return true; };
  auto only = open();
  // False means that the window refuses to close. It is the only one, and the transfer is still
  // running.
  EXPECT_FALSE(platform_window(only.get()).simulate_close_request());
  EXPECT_TRUE(only->transfer_quit_asked);
  auto second = open();
  // The first window is still open, so this one may close despite the transfer.
  EXPECT_TRUE(platform_window(second.get()).simulate_close_request());
}

TEST_F(TabRequests, ClosingTheOnlyWindowsLastTabClosesItAtTheEndOfTheUpdate) {
  install();
  auto root = open({.start = compare("l", "r"), .geometry = {}, .launch = false});
  frame(root.get());
  // Taken while the window exists; afterwards a lookup by id is how the test sees that it is gone.
  toolkit::WindowId id = root->window_id();
  root->tab_close_request = root->state.tabs().active_tab().id;
  frame(root.get());
  EXPECT_FALSE(application->window(id));
  EXPECT_TRUE(platform.quit_requested());
}

TEST_F(TabRequests, ClosingTheOnlyWindowsLastTabDuringATransferKeepsItOpenAndAsking) {
  install();
  shell->get().transfer_engine.is_busy = [] { return true; };
  auto root = open({.start = compare("l", "r"), .geometry = {}, .launch = false});
  frame(root.get());
  root->tab_close_request = root->state.tabs().active_tab().id;
  frame(root.get());
  EXPECT_FALSE(platform_window(root.get()).closed());
  EXPECT_TRUE(root->transfer_quit_asked);
  // The tab does close. The window stays with a blank tab in its place.
  EXPECT_TRUE(root->state.tabs().active_tab().is_empty());
}

// Replaces the editing hooks: a tab counts as edited while it is in unsaved, and a save empties
// that set and reports success at once.
class UnsavedClose : public TabRequests {
 protected:
  void TearDown() override {
    // The window's entity is released before the base fixture takes down what it belongs to.
    root.reset();
    TabRequests::TearDown();
  }
  // A window with a clean and an edited tab, whose stand-in saves succeed.
  void prepare(const std::string& settings_json) {
    install(settings_json);
    root = open();
    add(root->get(), "clean");
    edited = add(root->get(), "edited");
    unsaved = {edited};
    (*root)->editing.unsaved_files = [this](app::TabId tab) {
      // One made-up file is enough to make a tab unsaved; any tab outside the set gets an empty
      // list.
      return unsaved.contains(tab) ? std::vector<EditorFocus>{EditorFocus{tab, 0, core::model::FileId{900}}} : std::vector<EditorFocus>{};
    };
    (*root)->editing.auto_save_all = [this](std::function<void(bool)> done) {
      ++saves;
      // Cleared before done runs, so a close that continues from the callback finds nothing left
      // to save.
      unsaved.clear();
      done(true);
    };
  }
  // Optional because the window can be opened only once prepare() has installed the settings.
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId edited;
  std::set<app::TabId> unsaved;
  int saves = 0;
};

TEST_F(UnsavedClose, WithoutSaveOnFocusLossTheTabsAreAskedAboutTogether) {
  prepare("{}");
  EXPECT_FALSE(platform_window(root->get()).simulate_close_request());
  platform.run_until_idle();
  EXPECT_EQ(saves, 0);
  // The clean tab is not in the list, as there is nothing to ask about it.
  EXPECT_EQ((*root)->bulk_close, std::vector<app::TabId>{edited});
  // Close All sets this to false. Here the question came from closing the window, so the window is
  // to follow the tabs.
  EXPECT_TRUE((*root)->bulk_close_closes_window);
  EXPECT_FALSE(platform_window(root->get()).closed());
}

TEST_F(UnsavedClose, WithSaveOnFocusLossTheyAreSavedThenTheWindowCloses) {
  prepare(R"({"editor": {"save_on_focus_loss": true}})");
  toolkit::WindowId id = (*root)->window_id();
  // The first request is refused even when saving is allowed: the saves come first and the window
  // closes afterwards.
  EXPECT_FALSE(platform_window(root->get()).simulate_close_request());
  platform.run_until_idle();
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE((*root)->bulk_close);
  EXPECT_FALSE(application->window(id)) << "closed once the saves succeeded";
}

TEST_F(TabRequests, TheCloseQuestionAsksAndItsButtonsAct) {
  install();
  auto root = open();
  app::TabId tab = add(root.get(), "edited");
  root->state.activate_tab(tab);
  app::QuibraURI next = compare("next-l", "next-r");
  std::vector<std::pair<app::TabId, bool>> saved;
  // Records the call and saves nothing, which is why the question is still open after the click on
  // Save.
  root->editing.save_all_in_tab = [&](app::TabId t, bool closing) { saved.push_back({t, closing}); };

  // Both modes use the same card and element ids; the message and two of the labels differ.
  struct Mode {
    bool retarget;
    const char* message;
    const char* discard;
    const char* save;
  } modes[] = {
      {false, "This tab has unsaved edits. Save them before closing?", "Discard and Close", "Save and Close"},
      {true, "This tab has unsaved edits. Save them before changing the comparison?", "Discard and Change",
       "Save and Change"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.retarget ? "retarget" : "close");
    if (m.retarget)
      root->pending_retarget = {tab, next};
    else
      root->close_tab_request = tab;
    frame(root.get());
    auto card = root->window().element_bounds("close-question");
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->size.width, 380);
    EXPECT_TRUE(painted(root.get(), "Unsaved changes"));
    EXPECT_TRUE(painted(root.get(), m.message)) << painted_text(root.get());
    EXPECT_EQ(children_of(root.get(), "window-root/close-question-backdrop/close-question/close-buttons"),
              (std::vector<std::string>{"close-cancel", "close-discard", "close-save"}));
    EXPECT_TRUE(painted(root.get(), "Cancel"));
    EXPECT_TRUE(painted(root.get(), m.discard));
    EXPECT_TRUE(painted(root.get(), m.save));

    // Save hands over with closing on and leaves the question as it is.
    click(root.get(), "close-save");
    EXPECT_EQ(saved.back(), std::pair(tab, true));
    EXPECT_TRUE(root->window().element_bounds("close-question"));
    // Cancel leaves the tab and its link.
    click(root.get(), "close-cancel");
    EXPECT_FALSE(root->close_tab_request);
    EXPECT_FALSE(root->pending_retarget);
    EXPECT_FALSE(root->window().element_bounds("close-question"));
    // Cancelling a close keeps the tab, and cancelling a change keeps the old link, so one pair of
    // checks serves both modes.
    ASSERT_TRUE(root->state.tabs().index_of(tab));
    EXPECT_EQ(root->state.tabs().tabs()[*root->state.tabs().index_of(tab)].link, compare("edited-l", "edited-r"));
  }

  // Discard retargets when the pending retarget is this tab's, else closes.
  root->pending_retarget = {tab, next};
  frame(root.get());
  click(root.get(), "close-discard");
  ASSERT_TRUE(root->state.tabs().index_of(tab));
  // The tab survives the discard and now shows the link that was waiting.
  EXPECT_EQ(root->state.tabs().tabs()[*root->state.tabs().index_of(tab)].link, next);

  app::TabId other = add(root.get(), "other");
  // A change waits for one tab while another is asked to close. Discard has to act on the closing
  // tab and leave the waiting change alone.
  root->pending_retarget = {other, compare("elsewhere-l", "elsewhere-r")};
  root->close_tab_request = tab;
  frame(root.get());
  click(root.get(), "close-discard");
  EXPECT_FALSE(root->state.tabs().index_of(tab)) << "closed without saving";
  EXPECT_TRUE(root->pending_retarget) << "the other tab's change is asked about next";
}

}  // namespace
}  // namespace quibra::ui
