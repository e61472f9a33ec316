// A transfer planned and run from a live session: its reports, the
// watcher's echoes under its claims and an unrelated change, all through the
// running coordinator and real inotify.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/session/plan.h"
#include "core/session/run.h"
#include "core/session/test_live.h"
#include "core/transfer/engine.h"

namespace quibra::core::coordinator::run {
namespace {

using model::kLeft;
using model::kRight;
using model::PairStatus;
using snapshot::SessionSnapshot;
using namespace fixture;

TEST(LiveTransfer, ACopyFromThePlanShowsOnceAndLeavesOtherChangesToLiveRefresh) {
  Live t(false);
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 100; ++f) t.dir.write(fmt::format("l/tree/d{:02}/f{:03}", d, f), fmt::format("{} {}\n", d, f));
  t.dir.write("r/kept.txt", "kept\n");
  t.start();
  auto before = t.handle->snapshot();
  const model::Session& m = Live::model(before);
  const std::vector<model::FileOrFolderId> items{{*find_folder(m, 0, "tree")}};
  auto planned = plan::plan_copy(*before, kLeft, items, transfer::Existing::ReplaceAll);
  ASSERT_TRUE(planned) << planned.error().message;

  transfer::TransferEngine engine;
  auto job = std::move(*planned).submit(engine, *t.handle);
  ASSERT_TRUE(job) << job.error().message;
  // Changed elsewhere while the copy runs: live refresh takes it as usual.
  sh("echo changed >> " + q(t.r / "kept.txt"));
  auto s = t.model_until([](const model::Session& m) {
    auto kept = find_file(m, 1, "kept.txt");
    return kept && m.sides[1].file(*kept).size == 13u && find_file(m, 1, "tree/d19/f099").has_value();
  });
  ASSERT_TRUE(s);
  engine.wait_all();
  sh("diff -r " + q(t.l / "tree") + " " + q(t.r / "tree"));

  // After the copy, still: a change right beside the claimed tree.
  sh("echo new > " + q(t.r / "after.txt"));
  s = t.model_until([](const model::Session& m) { return find_file(m, 1, "after.txt").has_value(); });
  ASSERT_TRUE(s);
  // Every copied file shows once, paired with its source.
  s = t.until([](const SessionSnapshot& s) {
    if (!s.load.ready()) return false;
    const model::Session& m = *s.load.ready()->session;
    for (int d = 0; d < 20; ++d)
      for (int f = 0; f < 100; ++f) {
        auto left = find_file(m, 0, fmt::format("tree/d{:02}/f{:03}", d, f));
        if (!left || file_status(s, 0, *left) != PairStatus::Identical) return false;
      }
    return true;
  });
  ASSERT_TRUE(s) << "every copied pair is identical";
  const model::Session& after = Live::model(s);
  size_t right_files = 0;
  for (size_t f = 0; f < after.sides[1].files.size(); ++f) right_files += after.file_align_of[1][f].has_value();
  EXPECT_EQ(right_files, 2002u);
  EXPECT_TRUE(t.warnings().empty()) << fmt::format("{}", fmt::join(t.warnings(), "; "));
}

}  // namespace
}  // namespace quibra::core::coordinator::run
