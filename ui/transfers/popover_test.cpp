// The transfers indicator and popover: what they say of the shown jobs, and
// on a headless window, the popover's opening, buttons and closing.
#include "ui/transfers/popover.h"

#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"
#include "ui/transfers/transfers_testing.h"

namespace quibra::ui {
namespace {

using core::transfer::Failure;
using core::transfer::JobId;
using core::transfer::JobKind;
using core::transfer::JobSnapshot;
using core::transfer::JobState;
using testing::ScriptedEngine;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Builds a job whose totals are final. With counted left false, progress_parts would put a "+"
// after the totals and time_left would give nothing. The kind keeps its default, and the tests
// below read such a job as "Copying".
JobSnapshot copy_at(uint64_t id, uint64_t done_bytes, uint64_t total_bytes, JobState state = JobState::Running) {
  JobSnapshot job;
  job.id = JobId{id};
  job.label = fmt::format("Copy {}", id);
  job.done_bytes = done_bytes;
  job.total_bytes = total_bytes;
  job.counted = true;
  job.state = state;
  return job;
}

// Each case pairs a set of shown jobs with the words, ring and warning they must give. Jobs that
// have not ended decide the text first; failures speak only when nothing runs, and ended jobs
// without failures give no indicator at all.
TEST(TransfersIndicator, ReadsByWhatRunsAndWhatFailed) {
  struct Case {
    const char* name;
    std::vector<JobSnapshot> jobs;
    bool waiting;
    std::vector<std::string> parts;
    double ring;
    bool warning;
  };
  // A job with failures still ends as Done. Only its failed count tells it from the clean one, and
  // at 10 of 10 bytes its ring is full.
  JobSnapshot failed = copy_at(5, 10, 10, JobState::Done);
  failed.failed = 2;
  JobSnapshot failed_too = failed;
  failed_too.id = JobId{6};
  JobSnapshot clean = copy_at(7, 10, 10, JobState::Done);
  // The text drops the fraction and the ring keeps it: 997 of 1000 bytes reads "99%" beside a ring
  // of 99.7. Two jobs at 10 and 50 of 100 share one ring at 30. The last case is waiting to quit
  // too, yet gets no "quits when done", because nothing in it runs.
  const Case cases[] = {
      {"paused", {copy_at(1, 40, 100, JobState::Paused)}, false, {"Paused", "40%"}, 40, false},
      {"99.7 % is 99 %", {copy_at(1, 997, 1000)}, false, {"Copying", "99%"}, 99.7, false},
      {"two jobs", {copy_at(1, 10, 100), copy_at(2, 50, 100)}, false, {"2 jobs running"}, 30, false},
      {"a running job hides the failed", {copy_at(1, 10, 100), failed}, false, {"Copying", "10%"}, 10, false},
      {"quits when done", {copy_at(1, 10, 100)}, true, {"Copying", "10%", "· quits when done"}, 10, false},
      {"one failed", {failed, clean}, false, {"1 job did not finish everything"}, 100, true},
      {"two failed", {failed, failed_too}, true, {"2 jobs did not finish everything"}, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferWatch watch;
    if (c.waiting) watch.waiting.emplace();
    auto ind = transfers::indicator(c.jobs, watch);
    // Stops the test when there is no indicator, since the lines after it dereference the
    // optional.
    ASSERT_TRUE(ind);
    EXPECT_EQ(ind->parts, c.parts);
    EXPECT_DOUBLE_EQ(ind->ring, c.ring);
    EXPECT_EQ(ind->warning, c.warning);
  }
  // An ended job that failed nothing gives the same answer as no jobs: no indicator.
  EXPECT_FALSE(transfers::indicator({clean}, TransferWatch{}));
  EXPECT_FALSE(transfers::indicator({}, TransferWatch{}));
}

TEST(TransfersIndicator, OneJobWithARateTellsTheTimeLeft) {
  TransferWatch watch;
  // 21,000 bytes remain at 1,000 bytes per second, which is 21 s. From 20 s up to 2 minutes the
  // time rounds up in steps of 5, so the text says 25 s.
  watch.rates[JobId{1}] = Rate{0, 1000, {}};
  auto ind = transfers::indicator({copy_at(1, 79000, 100000)}, watch);
  ASSERT_TRUE(ind);
  EXPECT_THAT(ind->parts, ElementsAre("Copying", "79%", "· 25 s left"));
  // The index of the percentage within parts: "79%" stands second, after the verb.
  EXPECT_EQ(ind->percent_part, 1u);
}

TEST(TransfersPopoverRows, ARunningRowTellsItsProgressRateTimeLeftAndCurrentPath) {
  TransferWatch watch;
  // The sizes divide by 1024 twice: 1,258,291 bytes are 1.2 MB and 20,000,000 bytes are 19.1 MB.
  JobSnapshot job = copy_at(3, 1258291, 20000000);
  job.done = 12;
  job.total = 340;
  // This path has 73 characters. The row keeps the first 25, an ellipsis and the last 26, 52 in
  // all, so both the start of the path and the file name stay readable.
  job.current = "/" + std::string(30, 'a') + "/" + std::string(20, 'b') + "/" + std::string(20, 'c');
  transfers::PopoverRow row = transfers::popover_row(job, watch);
  EXPECT_EQ(row.line, "Copying 12 of 340 · 1.2 MB of 19.1 MB") << "no rate yet: no rate, no time left";
  // 870,400 bytes per second are exactly 850 KB. The 18,741,709 bytes left take about 21.5 s,
  // which rounds up to 25 s.
  watch.rates[job.id] = Rate{0, 870400, {}};
  row = transfers::popover_row(job, watch);
  EXPECT_EQ(row.line, "Copying 12 of 340 · 1.2 MB of 19.1 MB · 850 KB/s · 25 s left");
  EXPECT_EQ(row.current, "/" + std::string(24, 'a') + "…" + std::string(5, 'b') + "/" + std::string(20, 'c'));
  // The rate is still in the watch here; the paused state alone takes the rate and the time left
  // out of the line.
  job.state = JobState::Paused;
  row = transfers::popover_row(job, watch);
  EXPECT_EQ(row.line, "Paused 12 of 340 · 1.2 MB of 19.1 MB");
  EXPECT_TRUE(row.paused);
}

// Each "é" takes two bytes in UTF-8, so a cut that counted bytes would keep fewer letters than
// this test wants and could split one in half.
TEST(TransfersPopoverRows, PathsAreCutByCharactersNeverInsideOne) {
  TransferWatch watch;
  JobSnapshot job = copy_at(3, 1, 2);
  std::string name;
  for (int i = 0; i < 60; ++i) name += "é";
  job.current = "/" + name;
  const transfers::PopoverRow row = transfers::popover_row(job, watch);
  ASSERT_TRUE(row.current);
  // The slash and 24 letters make the 25 characters of the head, and 26 letters follow the
  // ellipsis: the same 52 characters as for a plain ASCII path.
  std::string want = "/";
  for (int i = 0; i < 24; ++i) want += "é";
  want += "…";
  for (int i = 0; i < 26; ++i) want += "é";
  EXPECT_EQ(*row.current, want);
}

TEST(TransfersPopoverRows, AnEndedRowShowsSixFailuresAndCountsTheRest) {
  TransferWatch watch;
  JobSnapshot job = copy_at(9, 5, 10, JobState::Done);
  job.landed = 31;
  job.failed = 9;
  std::vector<Failure> failures;
  for (int i = 1; i <= 9; ++i) failures.push_back({fmt::format("/src/gone-{}", i), "no such file or directory"});
  // At 55 characters this path is too long for a failure line. It is cut to 21 characters, an
  // ellipsis and 22 more, 44 in all, which keeps the extension. The short "/src/gone-6" stays
  // whole.
  failures[0].path = "/" + std::string(50, 'x') + ".txt";
  watch.failures[job.id] = failures;
  const transfers::PopoverRow row = transfers::popover_row(job, watch);
  EXPECT_EQ(row.line, "31 files copied, 9 failed");
  ASSERT_EQ(row.failure_lines.size(), 6u);
  EXPECT_EQ(row.failure_lines[0], "/" + std::string(20, 'x') + "…" + std::string(18, 'x') + ".txt: no such file or directory");
  EXPECT_EQ(row.failure_lines[5], "/src/gone-6: no such file or directory");
  // Six of the nine failures have lines of their own, which leaves three to count.
  EXPECT_EQ(row.more, "and 3 more");
  // The list for the clipboard is not limited to six: every failure gets a line with a tab between
  // path and reason, and the last line ends with a newline as well.
  const std::string list = transfers::failure_list(failures);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 9);
  EXPECT_THAT(list, ::testing::EndsWith("/src/gone-9\tno such file or directory\n"));
  EXPECT_EQ(transfers::failure_list({}), "");

  // Without the list, the number comes from the job's own failed count. No lines are shown, so all
  // nine are counted as "more".
  watch.failures.clear();
  const transfers::PopoverRow gone = transfers::popover_row(job, watch);
  EXPECT_TRUE(gone.failure_lines.empty()) << "a list the engine no longer has";
  EXPECT_EQ(gone.more, "and 9 more");
  // The window tests below find the buttons by ids of this form, with the job's id written as
  // JobId(7).
  EXPECT_EQ(transfers::button_id("copy-list", JobId{7}), "transfer-copy-list-JobId(7)");
}

// --- on a window ---

class TransfersPopover : public testing::ShellTest {
 protected:
  // The engine's slot is filled before the window opens, so the first frame already draws from the
  // scripted jobs.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    shell->get().transfer_engine = script.slot();
    root = open();
  }
  // The window's root is released before the base fixture tears down what it set up: the reverse
  // of SetUp.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // An id matches a whole path or its whole last segment. "status-transfers" is therefore not
  // found through the path of "status-transfers-ring".
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  // Gives back the bare id when nothing matches, so check with shows first where a missing element
  // should fail clearly.
  std::string path_of(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return p;
    return id;
  }
  // A job in the engine is not drawn until its id is in the shown set. Call this again after
  // adding a job.
  void show_all() {
    for (const JobSnapshot& j : script.jobs) shell->get().transfer_watch.shown.insert(j.id);
  }

  // Declared before root and so destroyed after it.
  ScriptedEngine script;
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(TransfersPopover, TheIndicatorOpensThePopoverWhoseButtonsActOnTheEngine) {
  script.add(1, "Copy photos").total_bytes = 100;
  script.job(1).done_bytes = 50;
  script.add(2, "Copy music").state = JobState::Paused;
  JobSnapshot& failed = script.add(3, "Copy notes");
  failed.state = JobState::Done;
  failed.failed = 2;
  failed.landed = 1;
  shell->get().transfer_watch.failures[failed.id] = {{"/a/one", "denied"}, {"/a/two", "gone"}};
  frame(r());
  // All three jobs are in the engine by now, but none of their ids is in the shown set.
  EXPECT_FALSE(shows("status-transfers")) << "nothing is shown yet";
  show_all();
  frame(r());
  ASSERT_TRUE(shows("status-transfers"));
  EXPECT_TRUE(shows("status-transfers-ring"));
  // The paused job counts among the two running ones, and the failed job stays unmentioned while
  // they last.
  EXPECT_TRUE(painted(r(), "2 jobs running")) << painted_text(r());
  EXPECT_FALSE(shows("transfers-popover"));

  click(r(), path_of("status-transfers"));
  ASSERT_TRUE(shows("transfers-popover"));
  EXPECT_TRUE(painted(r(), "Copy photos")) << painted_text(r());
  // Only byte numbers were set, so the items read "0 of 0". Job 2 has no total_bytes either, and
  // its line leaves the byte part out.
  EXPECT_TRUE(painted(r(), "Copying 0 of 0 · 50 bytes of 100 bytes"));
  EXPECT_TRUE(painted(r(), "Paused 0 of 0"));
  EXPECT_TRUE(painted(r(), "1 file copied, 2 failed"));
  EXPECT_TRUE(painted(r(), "/a/one: denied"));
  EXPECT_TRUE(painted(r(), "Resume"));

  // Pause and resume share one button id. The job's state decides which call is made, so the click
  // on paused job 2 reaches the engine as "resume".
  click(r(), path_of("transfer-pause-JobId(1)"));
  click(r(), path_of("transfer-pause-JobId(2)"));
  click(r(), path_of("transfer-cancel-JobId(1)"));
  EXPECT_EQ(script.calls, (std::vector<std::pair<std::string, JobId>>{
                              {"pause", JobId{1}}, {"resume", JobId{2}}, {"cancel", JobId{1}}}));
  click(r(), path_of("transfer-copy-list-JobId(3)"));
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text, "/a/one\tdenied\n/a/two\tgone\n");

  // Dismissing does two things: it tells the engine, and it takes the id out of the shown set,
  // which removes the row.
  click(r(), path_of("transfer-dismiss-JobId(3)"));
  EXPECT_THAT(script.dismissed, ElementsAre(JobId{3}));
  EXPECT_FALSE(shell->get().transfer_watch.shown.contains(JobId{3}));
  EXPECT_FALSE(shows("transfer-dismiss-JobId(3)"));

  // A press beside the card closes it.
  platform_window(r()).simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, {5, 5}, {}, 1});
  platform_window(r()).simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, {5, 5}, {}, 1});
  // Lets the work queued by the press finish before the window is looked at.
  platform.run_until_idle();
  EXPECT_FALSE(shows("transfers-popover"));
  // Closing the popover dismisses nothing: jobs 1 and 2 are still shown, so the indicator stays.
  EXPECT_TRUE(shows("status-transfers"));
}

TEST_F(TransfersPopover, AfterTheLastDismissalThereIsNoIndicatorAndTheFlagWaits) {
  JobSnapshot& failed = script.add(4, "Delete old", JobKind::Delete);
  failed.state = JobState::Done;
  failed.failed = 1;
  show_all();
  frame(r());
  EXPECT_TRUE(painted(r(), "1 job did not finish everything")) << painted_text(r());
  click(r(), path_of("status-transfers"));
  // This was the only shown job, so the indicator and the popover both go, although the window's
  // open flag is left set.
  click(r(), path_of("transfer-dismiss-JobId(4)"));
  EXPECT_FALSE(shows("status-transfers"));
  EXPECT_FALSE(shows("transfers-popover"));
  EXPECT_TRUE(shell->get().transfer_watch.popover_open.contains(r().window_id())) << "left as it was";
  // No click follows. The flag left from before is enough to draw the popover as soon as a job is
  // shown again.
  script.add(5, "Copy more");
  show_all();
  frame(r());
  EXPECT_TRUE(shows("transfers-popover")) << "drawn again while the flag is set";
}

}  // namespace
}  // namespace quibra::ui
