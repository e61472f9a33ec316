// The replace-in-files job and the edit watch as the frame follows them, with a fake
// job on the platform's virtual clock, over a real comparison.
#include <gmock/gmock.h>

#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;

class FakeWork final : public find_replace::ReplaceWork {
 public:
  find_replace::ReplaceProgress progress() const override { return now; }
  std::vector<find_replace::ReplaceFailure> failures() const override { return failed; }
  void cancel() const override { ++cancels; }
  find_replace::ReplaceProgress now;
  std::vector<find_replace::ReplaceFailure> failed;
  mutable int cancels = 0;
};

class ReplaceOverlays : public testing::EditorFixture {
 protected:
  void start_tab() {
    // The compare tab stays inactive: no view of it pumps its search.
    start("alpha\n", "alpha beta\n");
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    frame(r());
  }
  std::shared_ptr<FakeWork> run_job() {
    auto work = std::make_shared<FakeWork>();
    work->now.files_total = 3;
    r().replace_job = find_replace::RunningReplace{work, tab};
    return work;
  }
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  // The tab's search in all files, as far as these steps drop it.
  void searched() { state().scan_pending = multi_search::PendingKey{}; }
  bool still_searched() { return state().scan_pending.has_value(); }
  std::vector<std::string> traced;
};

TEST_F(ReplaceOverlays, ARunningJobShowsOnlyItsProgressAndAnAnsweredPlanNoQuestion) {
  start_tab();
  find_replace::ReplaceAllPlan plan;
  plan.tab = tab;
  plan.hits.counts = {2, 0, 0, 0};
  plan.files = 1;
  r().replace_all_plan = plan;
  auto work = run_job();
  frame(r());
  EXPECT_TRUE(shows("replace-job-stop"));
  EXPECT_FALSE(shows("replace-all-go"));
  EXPECT_TRUE(r().dialogs.replace_job);
  EXPECT_FALSE(r().dialogs.replace_all_question);
  EXPECT_TRUE(r().modal_dialog_open());

  click(r(), "replace-job-stop");
  EXPECT_EQ(work->cancels, 1);
  r().replace_job.reset();
  frame(r());
  EXPECT_TRUE(shows("replace-all-go")) << "the plan's question once no job runs";
  EXPECT_TRUE(r().dialogs.replace_all_question);
  r().replace_all_plan->started = r().now();
  frame(r());
  EXPECT_FALSE(shows("replace-all-go"));
  EXPECT_FALSE(shows("replace-dialog"));
  r().replace_all_plan->started.reset();
  frame(r());
  click(r(), "replace-all-cancel");
  frame(r());
  EXPECT_FALSE(r().replace_all_plan) << "Cancel drops the plan";
}

TEST_F(ReplaceOverlays, AJobsEndIsToldAndItsTabsResultsGoInThatFrame) {
  start_tab();
  struct Case {
    const char* name;
    uint64_t left, right, files;
    std::vector<find_replace::ReplaceFailure> failed;
    NoticeLevel level;
  };
  const Case cases[] = {
      {"nothing written", 0, 0, 0, {}, NoticeLevel::Warning},
      {"both sides", 2, 3, 2, {}, NoticeLevel::Info},
      {"a failure", 2, 0, 1, {{"/t/x.txt", "a symbolic link is not rewritten"}}, NoticeLevel::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto work = run_job();
    searched();
    const size_t logged = r().shell->log.entries().size();
    frame(r());
    EXPECT_TRUE(r().replace_job) << "still running";
    EXPECT_TRUE(still_searched());
    work->now.replaced_left = c.left;
    work->now.replaced_right = c.right;
    work->now.files_changed = c.files;
    work->now.files_failed = c.failed.size();
    work->failed = c.failed;
    work->now.state = core::replace::ReplaceState::Finished;
    frame(r());
    EXPECT_FALSE(r().replace_job);
    EXPECT_FALSE(still_searched()) << "dropped in the frame that tells the end";
    // The notice goes to the toasts with the next frame; the log keeps it.
    const auto& log = r().shell->log.entries();
    ASSERT_EQ(log.size(), logged + 1);
    EXPECT_EQ(log.back().level, c.level);
    EXPECT_EQ(*log.back().text, find_replace::written_message(work->now, c.failed));
    EXPECT_FALSE(shows("replace-job-stop"));
  }
}

TEST_F(ReplaceOverlays, TheWatchWaitsThirtySecondsForEditsNotShownAndEndsOnceTheyShow) {
  start_tab();
  const auto revision = r().held_revision(tab, 0, focus(0).file);
  ASSERT_TRUE(revision) << "the opened file is hosted";
  // The file still shows the base revision: the edit has not shown yet.
  r().edit_watch = find_replace::EditWatch{{{0, focus(0).file, *revision}}, r().now(), tab};
  searched();
  frame(r());
  platform.advance_clock(29s);
  frame(r());
  EXPECT_TRUE(r().edit_watch);
  EXPECT_TRUE(still_searched());
  platform.advance_clock(1s);
  frame(r());
  EXPECT_FALSE(r().edit_watch);
  EXPECT_FALSE(still_searched());

  // Another revision than the base: the edit shows, the watch ends at once.
  r().edit_watch = find_replace::EditWatch{
      {{0, focus(0).file, core::rope::FileContentRevision{revision->value + 1}}}, r().now(), tab};
  searched();
  frame(r());
  EXPECT_FALSE(r().edit_watch);
  EXPECT_FALSE(still_searched());
}

}  // namespace
}  // namespace quibra::ui
