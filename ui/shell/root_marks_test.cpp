// The folders of restored tabs as the window meets them: probed on real
// threads, then marked, gated, announced once and closed on request.
#include "ui/shell/root_marks.h"

#include <condition_variable>
#include <set>

#include "app/root_check_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
namespace wr = app::workbench_restore;
using app::TabId;
using app::root_check::Prober;
using app::root_check::RootState;
using namespace std::chrono_literals;
using HangingProbes = app::root_check::testing::HangingProbes;

class RootMarks : public testing::ShellTest {
 protected:
  wr::TabRestore compare_record(const fs::path& left, const fs::path& right) {
    app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    return wr::TabRestore{wr::TabRestore::Compare{link.to_uri_string(), std::nullopt, false, std::nullopt}};
  }
  // Opens the recorded tabs as a restore (or a reopen) does and waits for
  // their check to come back.
  std::vector<TabId> restore(UiRoot& root, std::vector<wr::TabRestore> tabs, bool announce, bool settle = true) {
    std::set<TabId> before;
    for (const app::Tab& t : root.state.tabs().tabs()) before.insert(t.id);
    wr::WindowRestore record;
    record.tabs = std::move(tabs);
    EXPECT_EQ(root.open_recorded_tabs(record, announce), 0u);
    std::vector<TabId> opened;
    for (const app::Tab& t : root.state.tabs().tabs())
      if (!before.contains(t.id)) opened.push_back(t.id);
    if (settle) {
      EXPECT_TRUE(settled(root));
    }
    return opened;
  }
  // Runs the interface thread until no entry is being checked.
  bool settled(UiRoot& root) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      platform.run_until_idle();
      bool checking = false;
      for (const auto& [tab, entry] : root.root_marks) checking = checking || entry.checking;
      if (!checking) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }
  std::vector<std::string> toast_messages(UiRoot& root) {
    std::vector<std::string> out;
    for (const auto& e : root.notifications.list().entries()) out.push_back(e.notification.message);
    return out;
  }
};

TEST_F(RootMarks, ARestoredTabWhoseLeftFolderWasDeletedIsMarkedGatedAndAnnounced) {
  install();
  auto root = open();
  const fs::path left = folder("left"), right = folder("right");
  fs::remove_all(left);
  auto tabs = restore(root.get(), {compare_record(left, right)}, true);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(root->root_mark(tabs[0]), (RootMark{RootMarkKind::Missing, "Left folder is gone: " + left.string()}));
  EXPECT_EQ(root->tabs_with_missing_folders(), tabs);

  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "The left folder is gone"));
  EXPECT_TRUE(painted(root.get(), left.string()));
  EXPECT_FALSE(painted(root.get(), "The right folder is gone"));
  EXPECT_FALSE(root->compare_tabs.contains(tabs[0])) << "no session behind the gate";
  const auto& entries = root->notifications.list().entries();
  ASSERT_EQ(entries.size(), 1u);
  const toolkit::Notification& n = entries[0].notification;
  EXPECT_EQ(n.message, "1 restored tab points at a folder that no longer exists");
  EXPECT_EQ(n.type, toolkit::NotificationType::Warning);
  EXPECT_FALSE(n.autohide) << "sticky";
  ASSERT_EQ(n.buttons.size(), 1u);
  EXPECT_EQ(n.buttons[0].label, "Close Them");
  EXPECT_EQ(n.buttons[0].id, "notice-close-missing-tabs");
}

TEST_F(RootMarks, TheNoticeCountsTabsWithAMissingFolderOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> gone;  // per tab: left, right deleted
    std::vector<std::string> toasts;
    size_t marked;
  } cases[] = {
      {"two tabs", {{true, false}, {false, true}}, {"2 restored tabs point at folders that no longer exist"}, 2},
      {"one tab, both folders", {{true, true}}, {"1 restored tab points at a folder that no longer exists"}, 1},
      {"all there", {{false, false}, {false, false}}, {}, 0},
  };
  install();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = open();
    std::vector<wr::TabRestore> records;
    for (auto [left_gone, right_gone] : c.gone) {
      const fs::path l = folder("l" + std::to_string(n)), r = folder("r" + std::to_string(n));
      ++n;
      if (left_gone) fs::remove_all(l);
      if (right_gone) fs::remove_all(r);
      records.push_back(compare_record(l, r));
    }
    auto tabs = restore(root.get(), records, true);
    frame(root.get());
    EXPECT_EQ(toast_messages(root.get()), c.toasts);
    EXPECT_EQ(root->root_marks.size(), c.marked) << "a tab whose folders all exist loses its entry";
    EXPECT_EQ(root->tabs_with_missing_folders().size(), c.marked);
    for (TabId t : tabs) {
      if (!root->root_marks.contains(t)) {
        EXPECT_FALSE(root->root_mark(t));
      }
    }
  }
}

TEST_F(RootMarks, BothGoneGiveTwoTooltipLinesAndAReopenedTabIsMarkedWithoutANotice) {
  install();
  auto root = open();
  const fs::path l = dir / "never-l", r = dir / "never-r";
  auto tabs = restore(root.get(), {compare_record(l, r)}, false);
  ASSERT_EQ(tabs.size(), 1u);
  auto mark = root->root_mark(tabs[0]);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->tooltip, "Left folder is gone: " + l.string() + "\nRight folder is gone: " + r.string());
  frame(root.get());
  EXPECT_TRUE(toast_messages(root.get()).empty());
  EXPECT_TRUE(painted(root.get(), "The left folder is gone"));
  EXPECT_TRUE(painted(root.get(), "The right folder is gone"));
}

TEST_F(RootMarks, TheNoticesActionClosesOnlyTheTabsWithAMissingFolder) {
  install();
  auto root = open();
  const fs::path gone = dir / "gone", dead = folder("dead-mount"), here = folder("here"), other = folder("other");
  // The "mount" answers with an error, as a stale network share would.
  root->root_prober = std::make_shared<Prober>([dead](const fs::path& p) {
    if (p == dead) return RootState::unreachable("stale file handle");
    return app::root_check::probe_disk(p);
  });
  auto tabs = restore(root.get(), {compare_record(gone, here), compare_record(dead, here), compare_record(here, other)},
                      true);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(root->root_mark(tabs[1]),
            (RootMark{RootMarkKind::Unreachable, "Left folder is unreachable (stale file handle): " + dead.string()}));
  EXPECT_FALSE(root->root_mark(tabs[2]));
  frame(root.get());
  const auto& entries = root->notifications.list().entries();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(root->notifications.list().click_button(entries[0].key, 0));
  platform.run_until_idle();
  EXPECT_FALSE(root->state.tabs().index_of(tabs[0])) << "the missing folder's tab closed";
  EXPECT_TRUE(root->state.tabs().index_of(tabs[1])) << "an unreachable one stays, with its mark";
  EXPECT_TRUE(root->state.tabs().index_of(tabs[2]));
  EXPECT_TRUE(root->notifications.list().empty());
  // The tab activated in the closed one's place is checked again.
  ASSERT_TRUE(settled(root.get()));
  EXPECT_TRUE(root->root_mark(tabs[1]));
  frame(root.get());
  EXPECT_FALSE(root->root_marks.contains(tabs[0])) << "a closed tab's entry goes with it";
}

TEST_F(RootMarks, OnlyRecordedTabsAreProbed) {
  install();
  auto root = open();
  HangingProbes gate;
  root->root_prober = gate.shared;
  auto routed = root->dispatch_incoming_uri(compare("a", "b"));
  ASSERT_TRUE(std::holds_alternative<RouteHere>(routed));
  const TabId ordinary = std::get<RouteHere>(routed).tab;
  root->check_recorded_tabs({ordinary, TabId{9999}}, true);
  EXPECT_TRUE(root->root_marks.empty());
  frame(root.get());
  EXPECT_EQ(gate.count(), 0u) << "an ordinary tab's activation probes nothing";
  gate.release();
}

TEST_F(RootMarks, WhileAProbeHangsTheWindowShowsTheCheckAndGoesOn) {
  install();
  auto root = open();
  HangingProbes gate;
  root->root_prober = gate.shared;
  root->root_probe_limit = 1h;  // the check waits for its threads
  const fs::path l = folder("l"), r = folder("r");
  auto tabs = restore(root.get(), {compare_record(l, r)}, true, false);
  ASSERT_EQ(tabs.size(), 1u);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Checking folders…"));
  EXPECT_FALSE(root->compare_tabs.contains(tabs[0])) << "no session while its folders are checked";

  bool ran = false;
  platform.post([&] { ran = true; });
  platform.run_until_idle();
  EXPECT_TRUE(ran) << "a task posted meanwhile runs while the probes hang";
  EXPECT_TRUE(root->root_marks.at(tabs[0]).checking);

  gate.release();
  ASSERT_TRUE(settled(root.get()));
  EXPECT_FALSE(root->root_marks.contains(tabs[0])) << "both folders answered present";
  frame(root.get());
  EXPECT_FALSE(painted(root.get(), "Checking folders…"));
}

TEST_F(RootMarks, AHungFolderIsNotProbedAgainWhenItsTabIsActivatedAgain) {
  install();
  auto root = open();
  HangingProbes gate;
  root->root_prober = gate.shared;
  root->root_probe_limit = 100ms;
  const fs::path hung = folder("hung"), fine = folder("fine");
  auto tabs = restore(root.get(), {compare_record(hung, fine), compare_record(fine, hung)}, true);
  ASSERT_EQ(tabs.size(), 2u);
  const TabId first = tabs[0], second = tabs[1];
  EXPECT_EQ(gate.count(), 2u) << "one thread per distinct folder";
  for (TabId t : {first, second}) {
    auto mark = root->root_mark(t);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->kind, RootMarkKind::Unreachable);
    EXPECT_NE(mark->tooltip.find("folder is unreachable (no answer in time): " + hung.string()), std::string::npos)
        << mark->tooltip;
  }
  frame(root.get());
  EXPECT_FALSE(painted(root.get(), "Checking folders…")) << "an unreachable tab shows its content";

  // Activating the other tab checks it again, without a second thread.
  const uint64_t answers = root->root_answers;
  root->state.activate_tab(first == root->state.tabs().active_tab().id ? second : first);
  frame(root.get());
  ASSERT_TRUE(settled(root.get()));
  EXPECT_EQ(root->root_answers, answers + 1) << "the activated tab was checked again";
  EXPECT_EQ(gate.count(), 2u);
  EXPECT_EQ(root->root_mark(second)->kind, RootMarkKind::Unreachable);

  gate.release();
  // Answered now: the next activation probes again, finds the folders and drops the mark.
  root->state.activate_tab(first == root->state.tabs().active_tab().id ? second : first);
  frame(root.get());
  ASSERT_TRUE(settled(root.get()));
  EXPECT_EQ(gate.count(), 4u);
  EXPECT_EQ(root->root_marks.size(), 1u);
}

TEST_F(RootMarks, AnAnswerToAReplacedCheckIsDropped) {
  install();
  auto root = open();
  HangingProbes gate;
  auto prober = gate.shared;
  root->root_prober = prober;
  root->root_probe_limit = 1h;  // the first check waits for its thread
  const fs::path l = folder("l"), r = folder("r");
  auto tabs = restore(root.get(), {compare_record(l, r)}, true, false);
  ASSERT_EQ(tabs.size(), 1u);
  const TabId tab = tabs[0];
  while (gate.count() < 2) std::this_thread::sleep_for(1ms);
  // The second check finds both paths still out: unreachable at once.
  root->check_recorded_tabs({tab}, true);
  ASSERT_TRUE(settled(root.get()));
  ASSERT_EQ(root->root_mark(tab)->kind, RootMarkKind::Unreachable);
  gate.release();
  // The first check's "present" comes back late and changes nothing.
  while (root->root_answers < 2) {
    platform.run_until_idle();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(root->root_mark(tab)->kind, RootMarkKind::Unreachable);
  EXPECT_EQ(gate.count(), 2u);
}

}  // namespace
}  // namespace quibra::ui
