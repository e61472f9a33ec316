// The questions asked before anything is lost, as the frame draws them:
// closing tabs and windows with unsaved edits, the popup menus, running
// transfers at quit, and discarding or dragging out unsaved files.
#include <set>

#include "core/transfer/engine.h"
#include "core/vfs/test_vfs.h"
#include "fmt/format.h"
#include "toolkit/scene.h"
#include "ui/shell/shell_testing.h"
#include "ui/editing/unsaved.h"
#include "ui/shell/assets.h"
#include "ui/transfers/texts.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using testing::ShellTest;
namespace transfer = core::transfer;

// Helpers for tests that put a question up and read it back from the window. Most of them read
// element paths, bounds or the last scene, so a test that sets a pending field by hand has to get
// a frame drawn before it looks.
class Questions : public ShellTest {
 protected:
  // The tab is handed back as an id and not a position, since the tests go on asking about it
  // after other tabs, or the tab itself, have closed.
  app::TabId add(UiRoot& root, const std::string& name) {
    app::QuibraURI link = compare(name + "-l", name + "-r");
    return root.state.add_tab(link, app::SessionContext::from_uri(link));
  }
  // The slash in front makes the whole last segment match: "card" is not found by a path ending in
  // "transfer-quit-card".
  bool shows(const UiRoot& root, const std::string& id) {
    for (const std::string& p : dump_paths(root))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  // The full path of the element whose own id is `id`.
  std::string path_of(const UiRoot& root, const std::string& id) {
    // The first match wins, so an id used in several places resolves to the earliest path in the
    // dump.
    for (const std::string& p : dump_paths(root))
      if (p == id || p.ends_with("/" + id)) return p;
    // A missing element gives back the bare id, so the failure shows in the caller's own lookup or
    // expectation.
    return id;
  }
  // The lines the last frame painted inside the element `id`, joined by
  // spaces.
  std::string painted_in(const UiRoot& root, const std::string& id) {
    auto box = root.window().element_bounds(path_of(root, id));
    // Without bounds the text is empty, and a caller that searches it for a heading fails on that
    // expectation.
    if (!box) return {};
    std::string all;
    for (const auto& item : platform_window(root).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.x >= box->origin.x && t->origin.x < box->origin.x + box->size.width &&
            t->origin.y >= box->origin.y && t->origin.y <= box->origin.y + box->size.height)
          all += " " + t->line->text;
    return all;
  }
  // A left press at a point of the window.
  void press(UiRoot& root, toolkit::Point at) {
    auto& w = platform_window(root);
    // The pointer is moved to the point before the button goes down, so that press and release
    // both happen where the pointer already is.
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    // Work queued by the press has run when this returns, so callers can check the state straight
    // away.
    platform.run_until_idle();
  }
};

// --- closing tabs and windows ---

TEST_F(Questions, TheBulkCloseHeadingCountsTheTabsAndListsTheirTitles) {
  install();
  auto root = open();
  std::vector<app::TabId> tabs{add(root.get(), "one"), add(root.get(), "two")};
  struct Case {
    size_t tabs;
    const char* heading;
  } cases[] = {{1, "1 tab has unsaved changes"}, {2, "2 tabs have unsaved changes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    // The field is set directly, without a close request. The first case holds only "one", the
    // second "one" and "two".
    root->bulk_close = std::vector<app::TabId>(tabs.begin(), tabs.begin() + c.tabs);
    frame(root.get());
    const std::string card = painted_in(root.get(), "bulk-close-question");
    EXPECT_NE(card.find(c.heading), std::string::npos) << card;
    EXPECT_EQ(children_of(root.get(), path_of(root.get(), "bulk-close-buttons")),
              (std::vector<std::string>{"bulk-close-cancel", "bulk-close-discard", "bulk-close-save"}));
    for (size_t i = 0; i < tabs.size(); ++i) {
      // Dereferencing the index is fine here because no question has been answered yet, so both
      // tabs are still open.
      const app::Tab& tab = root->state.tabs().tabs()[*root->state.tabs().index_of(tabs[i])];
      // Tests both ways at once: in the first case "one" must be listed and "two" must not, in the
      // second both must be.
      EXPECT_EQ(card.find("\u2022 " + tab.title()) != std::string::npos, i < c.tabs) << tab.title();
    }
  }
  // A press beside the card is Cancel: nothing closes.
  const size_t before = root->state.tabs().tabs().size();
  press(root.get(), {5, 5});
  EXPECT_FALSE(root->bulk_close);
  EXPECT_EQ(root->state.tabs().tabs().size(), before);
}

// With both questions pending, the close is drawn alone. Answering it must leave the retarget in
// place and bring up its question, whichever of the two answers was given.
TEST_F(Questions, APendingCloseIsAskedBeforeAPendingRetargetWhichFollowsOnceItIsAnswered) {
  install();
  auto root = open();
  app::TabId closing = add(root.get(), "closing"), moving = add(root.get(), "moving");
  const app::QuibraURI next = compare("next-l", "next-r");
  // The saving part closes the tab once its files are saved.
  root->editing.save_all_in_tab = [&](app::TabId tab, bool close) {
    // Closes only while the request still names this tab, and clears the request before the tab
    // goes, so it never points at a closed tab.
    if (close && root->close_tab_request == tab) {
      root->close_tab_request.reset();
      root->state.close_tab(tab);
    }
  };
  for (const char* answer : {"close-save", "close-discard"}) {
    SCOPED_TRACE(answer);
    // The first round closed the tab, so the second needs a new one with a new id. The save hook
    // takes the tab as an argument and works for either.
    if (!root->state.tabs().index_of(closing)) closing = add(root.get(), "closing");
    root->close_tab_request = closing;
    root->pending_retarget = {moving, next};
    frame(root.get());
    EXPECT_TRUE(painted(root.get(), "Save them before closing?")) << painted_text(root.get());
    EXPECT_FALSE(painted(root.get(), "before changing the comparison"));
    click(root.get(), path_of(root.get(), answer));
    // For "close-save" the hook above closed the tab. For "close-discard" no hook of this test
    // does it.
    EXPECT_FALSE(root->state.tabs().index_of(closing));
    ASSERT_TRUE(root->pending_retarget) << "another tab's change waits for its own answer";
    EXPECT_TRUE(painted(root.get(), "Save them before changing the comparison?")) << painted_text(root.get());
    // The retarget question uses the same button ids as the close question, so "close-cancel" now
    // answers the retarget.
    click(root.get(), path_of(root.get(), "close-cancel"));
    EXPECT_FALSE(root->pending_retarget);
    EXPECT_FALSE(shows(root.get(), "close-question"));
  }
}

// One window whose unsaved tabs are whatever the set `unsaved` holds. Tests change the set to play
// a save that worked; a tab left in it still has its edits.
class UnsavedWindow : public Questions {
 protected:
  // A window with a clean tab and two edited ones.
  void prepare() {
    install();
    root = open();
    clean = add(root->get(), "clean");
    a = add(root->get(), "edited-a");
    b = add(root->get(), "edited-b");
    // The hook below looks into this set on each call, so erasing a tab takes effect at once
    // without setting the hook again.
    unsaved = {a, b};
    (*root)->editing.unsaved_files = [this](app::TabId tab) {
      return unsaved.contains(tab) ? std::vector<EditorFocus>{EditorFocus{tab, 0, core::model::FileId{900}}} : std::vector<EditorFocus>{};
    };
    // Kept apart from the root, because the tests look the window up by id after it may have
    // closed.
    id = (*root)->window_id();
  }
  void TearDown() override {
    // The handle is let go before the base class takes down what the window was opened from.
    root.reset();
    Questions::TearDown();
  }
  // Empty until prepare() has run, since the window can only be opened after install().
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId clean, a, b;
  std::set<app::TabId> unsaved;
  toolkit::WindowId id = 0;
};

TEST_F(UnsavedWindow, AWindowClosedWithTwoUnsavedTabsClosesAfterDiscardAndClose) {
  prepare();
  // False means the window refuses to close for now. The request raises the question instead,
  // which is drawn once the platform is idle.
  EXPECT_FALSE(platform_window(root->get()).simulate_close_request());
  platform.run_until_idle();
  EXPECT_TRUE(painted(root->get(), "2 tabs have unsaved changes"));
  click(root->get(), path_of(root->get(), "bulk-close-discard"));
  EXPECT_FALSE(application->window(id)) << "the close went on once the tabs were discarded";
}

TEST_F(UnsavedWindow, AFailedSaveKeepsTheWindowOpenWithItsTabAndTheSavedTabCloses) {
  prepare();
  (*root)->editing.auto_save_all = [this](std::function<void(bool)> done) {
    // The set changes before the callback runs, so when the failure is reported tab a already
    // counts as saved and b does not.
    unsaved.erase(a);  // b's save fails
    done(false);
  };
  EXPECT_FALSE(platform_window(root->get()).simulate_close_request());
  platform.run_until_idle();
  click(root->get(), path_of(root->get(), "bulk-close-save"));
  // An ASSERT, because the checks after it read the state of a window that has to exist.
  ASSERT_TRUE(application->window(id)) << "a failed save keeps the window";
  EXPECT_FALSE((*root)->bulk_close);
  EXPECT_FALSE((*root)->state.tabs().index_of(a)) << "saved, so closed";
  EXPECT_TRUE((*root)->state.tabs().index_of(b)) << "its edits are still there";
  // The follow-up was dropped: nothing closes the window later.
  platform.run_until_idle();
  EXPECT_TRUE(application->window(id));
}

TEST_F(UnsavedWindow, SaveAllAndCloseClosesTheWindowOnceEverySaveSucceeded) {
  prepare();
  // Holds the callback back, so the test decides when the saves end and can look at the window in
  // between.
  std::function<void(bool)> pending;
  (*root)->editing.auto_save_all = [&](std::function<void(bool)> done) { pending = std::move(done); };
  EXPECT_FALSE(platform_window(root->get()).simulate_close_request());
  platform.run_until_idle();
  click(root->get(), path_of(root->get(), "bulk-close-save"));
  // Calling an empty std::function throws, so the test stops here if the save was never started.
  ASSERT_TRUE(pending);
  EXPECT_TRUE(application->window(id)) << "not while the saves run";
  // Emptied before the callback, so the tabs report no unsaved files by the time success is
  // announced.
  unsaved.clear();
  pending(true);
  platform.run_until_idle();
  EXPECT_FALSE(application->window(id));
}

TEST_F(UnsavedWindow, ClosingTabsClosesTheCleanOnesAndAsksAboutTheOthers) {
  prepare();
  (*root)->request_close_tabs({clean, a, b});
  EXPECT_FALSE((*root)->state.tabs().index_of(clean));
  // Only the edited tabs are left in the question, in the order they were passed.
  EXPECT_EQ((*root)->bulk_close, (std::vector<app::TabId>{a, b}));
  // Neither flag is set, so answering the question closes tabs and nothing more. That is why the
  // window is still there at the end.
  EXPECT_FALSE((*root)->bulk_close_closes_window);
  EXPECT_FALSE((*root)->bulk_close_continues_quit);
  // "Save All and Close" without a follow-up saves each tab, closing it.
  std::vector<std::pair<app::TabId, bool>> saved;
  (*root)->editing.save_all_in_tab = [&](app::TabId tab, bool closing) { saved.push_back({tab, closing}); };
  frame(root->get());
  click(root->get(), path_of(root->get(), "bulk-close-save"));
  // The hook only records its calls and closes nothing, so a and b stay open and a can be asked
  // about again below.
  EXPECT_EQ(saved, (std::vector<std::pair<app::TabId, bool>>{{a, true}, {b, true}}));
  EXPECT_TRUE(application->window(id));

  (*root)->request_close_tab(a);
  // A single tab goes into close_tab_request and not into bulk_close, and stays open until the
  // question is answered.
  EXPECT_EQ((*root)->close_tab_request, a) << "one tab is asked about alone";
  EXPECT_TRUE((*root)->state.tabs().index_of(a));
}

// --- popup menus ---

TEST_F(Questions, APopupMenuOpenedNearTheRightEdgeStaysEightPixelsInside) {
  install();
  auto root = open();
  // Positions are taken from the real viewport, so the test does not depend on a particular window
  // size.
  const toolkit::Size size = root->window().viewport_size();
  std::vector<toolkit::MenuItem> items{toolkit::MenuItem::row("copy-path", "Copy Path", [] {}),
                                       toolkit::MenuItem::row("reveal", "Reveal in Files", [] {})};
  root->show_popup_menu(PopupMenuSlot::SharedLine,
                        toolkit::PopupMenu("line-menu", std::move(items), {size.width - 3, 40}));
  frame(root.get());
  std::optional<toolkit::Bounds> menu;
  // The first level of the menu is the path that contains the menu's id and ends in "level[0]".
  for (const std::string& p : dump_paths(root.get()))
    if (p.find("line-menu/") != std::string::npos && p.ends_with("level[0]")) menu = root->window().element_bounds(p);
  ASSERT_TRUE(menu) << ::testing::PrintToString(dump_paths(root.get()));
  // The menu was asked for 3 pixels from the right edge and has to move left to fit. In a window
  // 1000 wide it is asked for at 997 and its right edge ends at 992.
  EXPECT_FLOAT_EQ(menu->origin.x + menu->size.width, size.width - 8);
  // Only the horizontal position is corrected; there is room below, so the top stays where it was
  // asked for.
  EXPECT_FLOAT_EQ(menu->origin.y, 40);

  // A press beside the menu dismisses it and empties the slot.
  press(root.get(), {10, size.height - 10});
  EXPECT_FALSE(root->popup_menus[static_cast<size_t>(PopupMenuSlot::SharedLine)]);
}

TEST_F(Questions, TheImageDiffMenuTicksTheActiveTabsModeOnly) {
  install();
  // The ticks are looked for as painted SVGs, so the source of the icons is in place before the
  // window opens.
  application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
  auto root = open({.start = compare("pics-l", "pics-r"), .geometry = {}, .launch = false});
  const app::TabId tab = root->state.tabs().active_tab().id;
  // The comparison turns up some time after the window opens. Each round draws a frame and sleeps
  // a millisecond to let other threads work, for at most 60 seconds.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       !root->compare_tabs.contains(tab) && std::chrono::steady_clock::now() < until;) {
    frame(root.get());
    std::this_thread::sleep_for(1ms);
  }
  // Stops the test if the wait ran out, as at() below would throw for a missing tab.
  ASSERT_TRUE(root->compare_tabs.contains(tab));
  root->compare_tabs.at(tab).stage.aligned.image_diff = 1;  // heat map
  root->image_diff_menu_anchor = toolkit::Point{200, 150};
  frame(root.get());

  // Collects the SVGs of the whole window, not just the menu; the loop below sorts out which ones
  // lie in a row.
  std::vector<toolkit::Bounds> ticks;
  for (const auto& item : platform_window(root.get()).last_scene().items())
    if (auto* svg = std::get_if<toolkit::SvgPaint>(&item.primitive)) ticks.push_back(svg->bounds);
  for (const char* row : {"off", "heat-map", "onion-skin"}) {
    SCOPED_TRACE(row);
    auto bounds = root->window().element_bounds(path_of(root.get(), row));
    ASSERT_TRUE(bounds);
    size_t inside = 0;
    // An icon belongs to a row if its full height fits in it and its left edge lies within the
    // row's width.
    for (const toolkit::Bounds& t : ticks)
      if (t.origin.y >= bounds->origin.y && t.origin.y + t.size.height <= bounds->origin.y + bounds->size.height &&
          t.origin.x >= bounds->origin.x && t.origin.x < bounds->origin.x + bounds->size.width) {
        ++inside;
        EXPECT_FLOAT_EQ(t.size.width, 12);
      }
    // Exactly one icon in the active mode's row and none in the other two, so a tick left on a
    // second row fails as well.
    EXPECT_EQ(inside, std::string_view(row) == "heat-map" ? 1u : 0u);
  }
}

// --- running transfers at quit ---

// Real jobs of the shell's engine, each held inside its second item until
// released.
class TransferQuit : public Questions {
 protected:
  void SetUp() override {
    Questions::SetUp();
    install();
    // The shell is given the fixture's engine before the window opens, so the jobs the tests start
    // are the ones the shell counts.
    shell->get().transfer_engine = TransferEngineSlot::over(engine);
    root = open();
  }
  // The gates are opened first, since a job still held at its gate would never end and waiting for
  // it would hang.
  void TearDown() override {
    end_jobs();
    root.reset();
    Questions::TearDown();
  }
  // Deletes three files in order. The job removes "a", stops at the removal of "b" and has not
  // touched "c", so it is reliably running when this returns.
  void start_job(const std::string& name) {
    const std::filesystem::path at = folder(name);
    for (const char* f : {"a", "b", "c"}) write(at / f, f);
    auto gated = std::make_shared<core::testing::GatedFs>();
    gated->gate(core::testing::GatedFs::Op::RemoveFile, at / "b");
    auto submitted = engine.submit(transfer::DeleteSpec{"Delete " + name, {at / "a", at / "b", at / "c"}, gated, {}, true});
    // ASSERT_TRUE only works in a function returning void, and it leaves this helper, not the test
    // that called it.
    ASSERT_TRUE(submitted);
    // The watch dismisses a job once it has ended; its record outlives that.
    watches.push_back(*engine.watch(*submitted));
    // Blocks until the job has really arrived at the gate; without it a test could look before the
    // job was under way.
    gated->wait_reached();
    gates.push_back(gated);
  }
  // Tests call this themselves and TearDown calls it again, so it has to be harmless the second
  // time.
  void end_jobs() {
    for (auto& g : gates) g->release();
    engine.wait_all();
  }
  // Moves the clock a tick on and runs what fell due; unlike advance_clock
  // it stops once the application quit, with timers still set.
  void tick() {
    platform.pass_time(250ms);
    platform.run_until_idle();
  }
  // Runs the interface thread until `done`, or 20 s.
  bool settles(const std::function<bool()>& done) {
    // The condition is checked before the deadline, so one that already holds returns true without
    // a tick.
    for (auto until = std::chrono::steady_clock::now() + 60s; !done();) {
      if (std::chrono::steady_clock::now() > until) return false;
      tick();
      // The platform's clock is simulated but the engine's jobs run in real time, so a short real
      // sleep lets them get on.
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  UiRoot& r() { return root->get(); }

  // Declared before the gates, watches and window handle, and so destroyed after them.
  transfer::TransferEngine engine;
  std::vector<std::shared_ptr<core::testing::GatedFs>> gates;
  std::vector<transfer::JobWatch> watches;
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(TransferQuit, TheHeadingCountsTheJobsThatHaveNotEndedWithARowEach) {
  struct Case {
    size_t jobs;
    const char* heading;
  } cases[] = {{1, "A job is still running"}, {2, "2 jobs are still running"}};
  // Carried over between the cases: the first starts job1, the second adds only job2 while job1 is
  // still held, which makes two.
  size_t started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    while (started < c.jobs) start_job(fmt::format("job{}", ++started));
    r().transfer_quit_asked = true;
    frame(r());
    EXPECT_TRUE(painted(r(), c.heading)) << painted_text(r());
    // Each job has a row that begins with the title it was submitted under, here "Delete job1" and
    // "Delete job2".
    for (size_t i = 1; i <= c.jobs; ++i) EXPECT_TRUE(painted(r(), fmt::format("Delete job{} — ", i))) << painted_text(r());
    EXPECT_TRUE(painted(r(), "Stopping keeps every file already copied and leaves nothing half written."));
    EXPECT_EQ(children_of(r(), path_of(r(), "transfer-quit-buttons")),
              (std::vector<std::string>{"transfer-quit-stop", "transfer-quit-when-done", "transfer-quit-keep"}));
    auto card = r().window().element_bounds(path_of(r(), "transfer-quit-card"));
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->size.width, 420);
  }
}

TEST_F(TransferQuit, WithNoJobLeftTheFlagStaysAndNothingIsDrawn) {
  start_job("job");
  r().transfer_quit_asked = true;
  frame(r());
  ASSERT_TRUE(shows(r(), "transfer-quit-card"));
  end_jobs();
  // The card needs both the flag and a running job. With the jobs gone the next frame leaves it
  // out although the flag is still set.
  frame(r());
  EXPECT_FALSE(shows(r(), "transfer-quit-card"));
  EXPECT_TRUE(r().transfer_quit_asked) << "only an answer clears it";
}

TEST_F(TransferQuit, APressBesideTheCardKeepsTheJobsRunningAndWithdrawsTheQuit) {
  start_job("job");
  // Puts the shell into waiting to quit, so the press below has something to withdraw.
  shell->get().quit_when_done({});  // an earlier answer
  r().transfer_quit_asked = true;
  frame(r());
  press(r(), {3, 3});
  EXPECT_FALSE(r().transfer_quit_asked);
  EXPECT_FALSE(shell->get().transfer_watch.waiting) << "the quit is called off";
  EXPECT_TRUE(engine.snapshot().is_busy());
  EXPECT_FALSE(shows(r(), "transfer-quit-card"));
  end_jobs();
  // The shell has to stop polling before the last check; while it still polls, a quit could yet
  // come and the check would prove nothing.
  EXPECT_TRUE(settles([&] { return !shell->get().transfer_watch.polling; }));
  EXPECT_FALSE(platform.quit_requested());
}

TEST_F(TransferQuit, QuitWhenDoneQuitsOnceTheLastJobHasEnded) {
  start_job("job");
  r().transfer_quit_asked = true;
  frame(r());
  click(r(), path_of(r(), "transfer-quit-when-done"));
  EXPECT_FALSE(r().transfer_quit_asked);
  ASSERT_TRUE(shell->get().transfer_watch.waiting);
  EXPECT_GT(platform_window(r()).minimize_count, 0) << "the windows step aside";
  // One tick while the job is held gives the shell a chance to quit too early.
  tick();
  EXPECT_FALSE(platform.quit_requested()) << "the job still runs";
  end_jobs();
  EXPECT_TRUE(settles([&] { return platform.quit_requested(); }));
}

TEST_F(TransferQuit, StopAndQuitCancelsTheJobsAndQuitsOnceTheyHaveEnded) {
  start_job("job");
  r().transfer_quit_asked = true;
  frame(r());
  click(r(), path_of(r(), "transfer-quit-stop"));
  EXPECT_FALSE(r().transfer_quit_asked);
  // The job is held inside an item: it ends as cancelled at the next one.
  for (auto& g : gates) g->release();
  // Once released, the job finishes "b" and ends as cancelled before "c"; only then may the quit
  // come.
  EXPECT_TRUE(settles([&] { return platform.quit_requested(); }));
  ASSERT_EQ(watches.size(), 1u);
  // Cancelled and not completed: the job must have been stopped by the answer, not have run to its
  // end.
  EXPECT_EQ(watches[0].snapshot().state, transfer::JobState::Cancelled);
}

// --- unsaved edits ---

TEST_F(Questions, TheDiscardQuestionNamesOneFileShortenedInTheMiddleAndCountsSeveral) {
  // 53 characters long. The heading keeps the first 19 and the last 20 around an ellipsis, 40 in
  // all.
  const std::string name = "a-very-long-file-name-that-goes-on-and-on-forever.txt";
  write(dir / "named-l" / name, "left\n");
  write(dir / "named-r" / name, "right\n");
  install();
  auto root = open({.start = compare("named-l", "named-r"), .geometry = {}, .launch = false});
  const app::TabId tab = root->state.tabs().active_tab().id;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       !root->ready_compare(tab) && std::chrono::steady_clock::now() < until;) {
    frame(root.get());
    std::this_thread::sleep_for(1ms);
  }
  auto ready = root->ready_compare(tab);
  ASSERT_TRUE(ready);
  std::optional<core::model::FileId> file;
  const core::model::SessionSide& left = ready->session->side(core::model::SideId{0});
  // File ids are positions in the side's list, so the loop finds the id by comparing names.
  for (uint32_t i = 0; i < left.files.size(); ++i)
    if (left.file(core::model::FileId{i}).name == name) file = core::model::FileId{i};
  ASSERT_TRUE(file);
  // The second id is 2 to the power of 30, far past the few files of this session, so no name can
  // be found for it and the heading does without one.
  const EditorFocus named{tab, 0, *file}, unknown{tab, 0, core::model::FileId{1u << 30}};

  const char* one_line = "The file goes back to what is on disk. The unsaved edits cannot be recovered.";
  const char* many_line = "The files go back to what is on disk. The unsaved edits cannot be recovered.";
  struct Case {
    const char* name;
    std::vector<EditorFocus> files;
    std::string heading;
    const char* line;
  } cases[] = {
      {"one named file", {named}, "Discard changes to “a-very-long-file-na…n-and-on-forever.txt”?", one_line},
      {"one file without a name", {unknown}, "Discard changes?", one_line},
      {"two files", {named, unknown}, "Discard changes in 2 files?", many_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The texts alone: these files hold no edits, which ask_discard checks.
    root->pending_discard = ui::UnsavedFiles{c.files, c.files.size(), nullptr};
    // Setting the field alone asks for no new frame, so the window is refreshed and the platform
    // run until it has drawn.
    root->refresh();
    platform.run_until_idle();
    EXPECT_TRUE(painted(root.get(), c.heading)) << painted_text(root.get());
    EXPECT_TRUE(painted(root.get(), c.line));
    EXPECT_TRUE(root->modal_dialog_open());
    click(root.get(), path_of(root.get(), "discard-cancel"));
    EXPECT_FALSE(root->pending_discard);
  }
  // Nothing left to ask about: no question, for no file or a file saved
  // meanwhile.
  root->ask_discard({});
  EXPECT_FALSE(root->pending_discard);
  // This file exists but holds no edits, so it is dropped from the question and nothing is left to
  // ask.
  root->ask_discard({named});
  EXPECT_FALSE(root->pending_discard);
}

TEST_F(Questions, ADiscardAndADragAtOnceAskTheDiscardFirstAndTheDragOnceItIsAnswered) {
  install();
  auto root = open();
  const app::TabId tab = root->state.tabs().active_tab().id;
  const std::vector<EditorFocus> files{{tab, 0, core::model::FileId{1}}, {tab, 1, core::model::FileId{2}}};
  std::vector<std::vector<EditorFocus>> discarded, saved;
  bool save_succeeds = false;
  int proceeded = 0;
  root->editing.discard_files = [&](const std::vector<EditorFocus>& f) { discarded.push_back(f); };
  // Reports the result at once, from within the click, with whatever save_succeeds holds at that
  // moment.
  root->editing.save_files = [&](const std::vector<EditorFocus>& f, std::function<void(bool)> done) {
    saved.push_back(f);
    done(save_succeeds);
  };
  // Builds a new question each time, because an answer uses it up. Its last member is what lets
  // the drag go on, counted here in `proceeded`.
  auto drag = [&] { return ui::UnsavedFiles{files, files.size(), [&] { ++proceeded; }}; };

  root->pending_discard = ui::UnsavedFiles{files, files.size(), nullptr};
  root->pending_unsaved_drag = drag();
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Discard changes in 2 files?"));
  EXPECT_FALSE(painted(root.get(), "2 files have unsaved changes"));
  EXPECT_FALSE(shows(root.get(), "unsaved-drag-cancel"));
  // A press beside the card cancels: nothing is thrown away.
  press(root.get(), {3, 3});
  EXPECT_FALSE(root->pending_discard);
  EXPECT_TRUE(discarded.empty());

  EXPECT_TRUE(painted(root.get(), "2 files have unsaved changes")) << painted_text(root.get());
  EXPECT_TRUE(painted(root.get(), "A drag carries the files as they are on disk."));
  EXPECT_EQ(children_of(root.get(), path_of(root.get(), "unsaved-buttons")),
            (std::vector<std::string>{"unsaved-drag-cancel", "unsaved-drag-discard", "unsaved-drag-save"}));
  // A failed save does not let the drag go on.
  click(root.get(), path_of(root.get(), "unsaved-drag-save"));
  EXPECT_EQ(saved, (std::vector<std::vector<EditorFocus>>{files}));
  EXPECT_EQ(proceeded, 0);
  // The question goes away even though the save failed; the drag has to be started again.
  EXPECT_FALSE(root->pending_unsaved_drag);

  save_succeeds = true;
  root->pending_unsaved_drag = drag();
  frame(root.get());
  click(root.get(), path_of(root.get(), "unsaved-drag-save"));
  EXPECT_EQ(proceeded, 1);

  root->pending_unsaved_drag = drag();
  frame(root.get());
  click(root.get(), path_of(root.get(), "unsaved-drag-discard"));
  EXPECT_EQ(discarded, (std::vector<std::vector<EditorFocus>>{files})) << "discarded at once, asked nothing more";
  EXPECT_FALSE(root->pending_discard);
  EXPECT_FALSE(root->pending_unsaved_drag);
  EXPECT_FALSE(shows(root.get(), "unsaved-question"));
}

TEST_F(Questions, EscapeCancelsAnUnsavedQuestionAndEnterAnswersIt) {
  install();
  auto root = open();
  const std::vector<EditorFocus> files{{root->state.tabs().active_tab().id, 0, core::model::FileId{1}}};
  std::vector<std::vector<EditorFocus>> discarded, saved;
  root->editing.discard_files = [&](const std::vector<EditorFocus>& f) { discarded.push_back(f); };
  // The callback is ignored, so this save never ends. The question must still be gone after Enter,
  // which means it closes when the save starts.
  root->editing.save_files = [&](const std::vector<EditorFocus>& f, std::function<void(bool)>) { saved.push_back(f); };
  auto key = [&](const char* k) {
    toolkit::KeystrokeEvent e;
    e.keystroke = *toolkit::Keystroke::parse(k);
    return root->route_keystroke(e);
  };
  for (bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "drag" : "discard");
    // A reference to the field under test, so both questions go through exactly the same steps.
    std::optional<ui::UnsavedFiles>& pending = drag ? root->pending_unsaved_drag : root->pending_discard;
    // 0 in the first round and 1 in the second, as the first round's Enter has discarded once by
    // then.
    const size_t answers = discarded.size() + saved.size();
    pending = ui::UnsavedFiles{files, 1, nullptr};
    EXPECT_EQ(key("escape"), KeystrokeRoute::Done);
    EXPECT_FALSE(pending);
    EXPECT_EQ(discarded.size() + saved.size(), answers) << "Escape throws nothing away";
    pending = ui::UnsavedFiles{files, 1, nullptr};
    // Swallowed without answering: the question is still pending for the Enter that follows.
    EXPECT_EQ(key("a"), KeystrokeRoute::Stop) << "the question takes every key";
    EXPECT_EQ(key("enter"), KeystrokeRoute::Done);
    EXPECT_FALSE(pending);
  }
  // One entry in each list shows that Enter discards in the discard question but saves in the drag
  // question, and that Escape did neither.
  EXPECT_EQ(discarded, (std::vector<std::vector<EditorFocus>>{files}));
  EXPECT_EQ(saved, (std::vector<std::vector<EditorFocus>>{files}));
}

TEST(UnsavedDragAsks, OneFileIsNamedShortenedSeveralAreCounted) {
  const std::string one = "A drag carries the file as it is on disk. Save the changes or discard them, then drag again. "
                          "Discarded edits cannot be recovered.";
  const std::string many = "A drag carries the files as they are on disk. Save the changes or discard them, then drag "
                           "again. Discarded edits cannot be recovered.";
  // The name is used only for a count of 1. An empty name then becomes "The file", and every other
  // count, 0 included, takes the plural texts.
  struct Case {
    std::string name;
    size_t count;
    std::string heading, line;
  } cases[] = {
      {"notes.txt", 1, "“notes.txt” has unsaved changes", one},
      {"a-very-long-file-name-that-goes-on-and-on-forever.txt", 1,
       "“a-very-long-file-na…n-and-on-forever.txt” has unsaved changes", one},
      {"", 1, "The file has unsaved changes", one},
      {"", 3, "3 files have unsaved changes", many},
      {"", 0, "0 files have unsaved changes", many},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unsaved::unsaved_drag_asks(c.name, c.count), std::pair(c.heading, c.line)) << c.name << " " << c.count;
}

TEST(TransferTexts, CountsSizesAndProgressAreWrittenAsUsersReadThem) {
  EXPECT_EQ(transfers::grouped(0), "0");
  EXPECT_EQ(transfers::grouped(999), "999");
  EXPECT_EQ(transfers::grouped(1000), "1,000");
  EXPECT_EQ(transfers::grouped(1234567), "1,234,567");
  // Units step up at 1000 but are divided by 1024: 1000 bytes are 0.98 KB, written "1.0 KB", and
  // 1024000 bytes are exactly 1000 KB and so become "1.0 MB". 150000 gives 146.5 and loses its
  // decimals. TB is the last unit, so 2 to the power of 60 stays 1048576 TB.
  struct Size {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{999, "999 bytes"}, {1000, "1.0 KB"},  {1024, "1.0 KB"},   {150000, "146 KB"},
               {1000000, "977 KB"}, {1024000, "1.0 MB"}, {5767168, "5.5 MB"}, {uint64_t(1) << 60, "1048576 TB"}};
  for (const Size& s : sizes) EXPECT_EQ(transfers::size_text(s.bytes), s.text) << s.bytes;
  transfer::JobSnapshot job;
  job.done = 12;
  job.total = 340;
  job.done_bytes = 1258291;
  job.total_bytes = 3650722201;
  // Until the job is counted its totals may still grow and carry a plus. The rate is 870400.7 /
  // 1024, which rounds to 850 KB/s.
  EXPECT_EQ(transfers::progress_parts(job, true, 870400.7),
            (std::vector<std::string>{"12 of 340+", "1.2 MB of 3.4 GB+", "850 KB/s"}));
  // Counting done takes the plus away, and a paused job shows no rate even though one is passed
  // in.
  job.counted = true;
  job.state = transfer::JobState::Paused;
  EXPECT_EQ(transfers::progress_parts(job, true, 870400), (std::vector<std::string>{"12 of 340", "1.2 MB of 3.4 GB"}));
  // With no total size the part about bytes is left out, although done_bytes is still set.
  job.total_bytes = 0;
  EXPECT_EQ(transfers::progress_parts(job, false, 0), (std::vector<std::string>{"12 of 340"}));
}

}  // namespace
}  // namespace quibra::ui
