// Explorer copies, moves and deletions run as jobs of the shell's engine over
// panels of temporary folders: where their results are selected, what the
// engine refuses, and what they leave on the undo list.
#include <gmock/gmock.h>

#include <fstream>

#include "core/session/plan.h"
#include "core/transfer/test_folding_fs.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_trash_home.h"
#include "ui/chrome/log_lines.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using core::coordinator::plan::JobPlan;
using core::file_undo::FileUndo;
using core::file_undo::UndoKind;
using core::file_undo::UndoStep;
using core::model::FileOrFolderId;
using core::transfer::CopySpec;
using core::transfer::Existing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The local disk, read-only as a destination.
class ReadOnlyDisk final : public core::testing::Forwarding {
 public:
  // Changes only the read-only flag of the local disk's capabilities. The folder itself can be
  // written, so a refusal comes from this flag alone.
  core::vfs::VfsCaps caps() const override {
    core::vfs::VfsCaps c = local_.caps();
    c.read_only = true;
    return c;
  }
};

// Runs explorer jobs from plan to undo step. A test opens its panels, passes plans to
// start_explorer_jobs and waits with settle, since submission, polling and recording all happen
// after that call returns. Results are read from the panels' selection, the shell's log and its
// undo list.
class ExplorerJobs : public ExplorerShellTest {
 protected:
  AppShell& app() { return shell->get(); }
  // Plans a copy, or a move when asked, into `folder`, passed on with a trailing slash. By default
  // an existing file of the same name stays and the copy gets another name. A plan that fails
  // marks the test as failed and gives back an empty one.
  JobPlan copy_into(const std::vector<fs::path>& sources, const fs::path& folder, bool move = false,
                    Existing existing = Existing::KeepBoth) {
    auto planned = core::coordinator::plan::plan_paths_copy(core::vfs::LocalFs::arc(), sources, folder.string() + "/",
                                                            existing, move);
    EXPECT_TRUE(planned) << planned.error();
    return planned ? planned->plan : JobPlan{};
  }
  // Settled, then what the last step left run too.
  bool settle(const std::function<bool()>& done) {
    // On a timeout nothing more is run. Otherwise the remaining work is drained and the rows are
    // built again, so that checks made next see the panels at rest.
    if (!ExplorerShellTest::settle(done)) return false;
    platform.run_until_idle();
    rows();
    return true;
  }
  // Compares whole texts, from entry `from` on. Passing a mark() taken before the action keeps
  // older lines from counting.
  bool logged(std::string_view text, size_t from = 0) {
    const auto& entries = app().log.entries();
    for (size_t i = from; i < entries.size(); ++i)
      if (*entries[i].text == text) return true;
    return false;
  }
  size_t mark() { return app().log.entries().size(); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Takes the step off the list, so a second call gives the one before it or nothing.
  std::optional<UndoStep> newest_step() { return app().undo_list.pop(); }
};

TEST_F(ExplorerJobs, APasteIntoTheFocusedPanelSelectsThereOnlyWithItsKeptBothName) {
  write(dir / "a/new.txt", "there");
  write(dir / "src/new.txt", "pasted");
  open_sides(dir / "a", dir / "a");
  // A row focused by hand: the panel's own first focus would count as the
  // user's choice made meanwhile.
  model(1).select(at(1, "new.txt"));
  JobPlan plan = copy_into({dir / "src/new.txt"}, dir / "a");
  // The expected line is built here because the plan is moved away two statements later.
  const std::string started = log_lines::job_started(plan.spec);
  const size_t from = mark();
  r().start_explorer_jobs(tab, {std::move(plan)}, 1);
  // new.txt was selected by hand, so one selected row proves nothing by itself; the wait also
  // needs the undo step and a different name.
  ASSERT_TRUE(settle([&] { return app().undo_list.size() == 1 && selected(1).size() == 1 && selected(1)[0] != "new.txt"; }));
  EXPECT_TRUE(logged(started, from)) << "the start line is in the log";
  // Both panels show the same folder, so the copy is listed on the left as well, and only the
  // preferred side, 1, may select it.
  EXPECT_THAT(selected(0), ::testing::Not(::testing::Contains(selected(1)[0]))) << "the other panel is left alone";
  EXPECT_EQ(read(dir / "a/new.txt"), "there");
  EXPECT_EQ(read(dir / "a" / selected(1)[0]), "pasted") << "the kept-both copy is selected";
}

TEST_F(ExplorerJobs, ACopyIntoASubfolderOfTheOtherPanelOpensTheWayAndSelectsTheCopy) {
  write(dir / "a/sub/old.txt", "o");
  write(dir / "src/x.txt", "x");
  open_sides(dir / "src", dir / "a");
  const auto sub = std::get<core::model::FolderId>(at(1, "sub").value);
  ASSERT_TRUE(model(1).is_collapsed(sub));
  model(1).select(at(1, "sub"));
  r().start_explorer_jobs(tab, {copy_into({dir / "src/x.txt"}, dir / "a/sub")}, std::nullopt);
  // Nothing has been run since the call: the way to the landing folder is opened within it, before
  // any work goes to the background.
  EXPECT_FALSE(model(1).is_collapsed(sub)) << "opened as the jobs start";
  ASSERT_TRUE(settle([&] { return selected(1) == std::vector<std::string>{"sub/x.txt"}; }))
      << ::testing::PrintToString(selected(1));
  EXPECT_TRUE(fs::exists(dir / "src/x.txt")) << "a copy";
}

TEST_F(ExplorerJobs, ASelectionMadeWhileTheCopyRunsIsKept) {
  write(dir / "a/one.txt", "1");
  write(dir / "a/two.txt", "2");
  write(dir / "src/new.txt", "n");
  open_sides(dir / "src", dir / "a");
  model(1).select(at(1, "one.txt"));
  r().start_explorer_jobs(tab, {copy_into({dir / "src/new.txt"}, dir / "a")}, std::nullopt);
  // The wait ends on the window's clock, which has not moved yet.
  model(1).select(at(1, "two.txt"));
  // Waiting for both the undo step and the listed row matters: checked earlier, two.txt would be
  // selected simply because the landing had not happened yet.
  ASSERT_TRUE(settle([&] { return app().undo_list.size() == 1 && model(1).entry_at_rel_path("new.txt"); }));
  EXPECT_THAT(selected(1), ElementsAre("two.txt"));
}

TEST_F(ExplorerJobs, AMoveTheEngineRefusesIsShownAndLeavesNoTrace) {
  write(dir / "src/m.txt", "m");
  fs::create_directories(dir / "ro");
  open_sides(dir / "src", dir / "ro");
  // Built by hand because copy_into plans for the plain local disk, and this job needs the
  // read-only one as its destination.
  CopySpec spec;
  spec.label = "Moving 1 file";
  spec.items = {{dir / "src/m.txt", dir / "ro/m.txt"}};
  spec.source = core::vfs::LocalFs::arc();
  spec.destination = std::make_shared<ReadOnlyDisk>();
  spec.is_move = true;
  JobPlan plan;
  plan.spec = spec;
  const std::string started = log_lines::job_started(plan.spec);
  const size_t from = mark();
  r().start_explorer_jobs(tab, {std::move(plan)}, std::nullopt);
  ASSERT_TRUE(settle([&] { return logged("the destination is read-only", from); }));
  EXPECT_EQ(app().log.entries().back().level, NoticeLevel::Warning);
  // A start line is kept only after the engine accepts the job; a refusal goes to the warnings
  // instead.
  EXPECT_FALSE(logged(started, from)) << "no start line for a job that never started";
  // One second is well past the 300 ms between polls, so a job followed by mistake would have been
  // recorded before the list is counted.
  platform.advance_clock(1s);
  platform.run_until_idle();
  EXPECT_EQ(app().undo_list.size(), 0u);
  EXPECT_TRUE(fs::exists(dir / "src/m.txt"));
}

TEST_F(ExplorerJobs, ADeleteToTheTrashRecordsAnUndoableStepOnceFinished) {
  core::testing::TrashHome home(dir / "home");
  write(dir / "a/gone.txt", "g");
  open_sides(dir / "a", dir / "a");
  const std::vector<fs::path> paths{dir / "a/gone.txt"};
  auto plan = core::coordinator::plan::plan_paths_delete(core::vfs::LocalFs::arc(), paths, false, {});
  ASSERT_TRUE(plan) << plan.error().message;
  r().start_explorer_jobs(tab, {std::move(*plan)}, std::nullopt);
  // Waits for the step and not for the file to vanish, because the step is recorded only after a
  // poll finds the job ended.
  ASSERT_TRUE(settle([&] { return app().undo_list.size() == 1; }));
  EXPECT_FALSE(fs::exists(dir / "a/gone.txt"));
  std::optional<UndoStep> step = newest_step();
  ASSERT_TRUE(step && std::holds_alternative<FileUndo>(step->value));
  EXPECT_EQ(std::get<FileUndo>(step->value).kind, UndoKind::Trash);
}

TEST_F(ExplorerJobs, AQuickCopyDismissedBeforeTheFirstPollCanStillBeUndone) {
  core::testing::TrashHome home(dir / "home");
  write(dir / "src/q.txt", "q");
  fs::create_directories(dir / "a");
  open_sides(dir / "src", dir / "a");
  r().start_explorer_jobs(tab, {copy_into({dir / "src/q.txt"}, dir / "a")}, std::nullopt);
  // The job ends and leaves the engine's list before the wait looks at it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Both conditions are needed: the engine is also idle before the job is submitted, and the file
  // can appear while the job is still finishing. The engine works in real time, so the loop sleeps
  // without moving the window's clock, and the poll stays pending.
  while (!fs::exists(dir / "a/q.txt") || app().transfer_engine.busy()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    platform.run_until_idle();
    std::this_thread::sleep_for(1ms);
  }
  for (const core::transfer::JobSnapshot& job : app().transfer_engine.snapshot().jobs) app().transfer_engine.dismiss(job.id);
  ASSERT_THAT(app().transfer_engine.snapshot().jobs, IsEmpty());
  // The step is still recorded because the job's watch was taken at submission, so the wait does
  // not need the engine's list.
  ASSERT_TRUE(settle([&] { return app().undo_list.size() == 1; }));
  const size_t from = mark();
  ASSERT_TRUE(r().undo_file_operation(false));
  // The undo runs after the call returns, so the wait covers both the copy's removal and a new log
  // entry.
  ASSERT_TRUE(settle([&] { return !fs::exists(dir / "a/q.txt") && mark() > from; }));
  EXPECT_TRUE(fs::exists(dir / "src/q.txt"));
}

}  // namespace
}  // namespace quibra::ui::testing
