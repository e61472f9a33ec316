// The transfer texts that are pure functions of a job or a number.
#include "ui/transfers/texts.h"

#include <gtest/gtest.h>

namespace quibra::ui {
namespace {

using core::transfer::JobKind;
using core::transfer::JobSnapshot;
using core::transfer::JobState;

TEST(TransferTexts, DurationsRoundToTheNearestSecondAndDropSecondsFromAnHour) {
  const std::pair<double, const char*> cases[] = {
      {-3, "0 s"},          {0.49, "0 s"},           {59.4, "59 s"},         {59.5, "1 min 0 s"},
      {61, "1 min 1 s"},    {3599.4, "59 min 59 s"}, {3600, "1 h 0 min"},    {3725, "1 h 2 min"},
      {90061, "25 h 1 min"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(transfers::duration(seconds), want) << seconds;
}

// A job that time_left accepts: its totals are counted and its state is the default, which the
// cases below rely on being Running.
JobSnapshot copying(uint64_t done_bytes, uint64_t total_bytes) {
  JobSnapshot job;
  job.kind = JobKind::Copy;
  job.done_bytes = done_bytes;
  job.total_bytes = total_bytes;
  job.counted = true;
  return job;
}

TEST(TransferTexts, TimeLeftStepsUpAndIsNoneWhenItCannotBeKnown) {
  struct Case {
    const char* name;
    JobSnapshot job;
    double rate;
    std::optional<std::string> want;
  };
  // Each of these three has bytes left and gets a rate of 1 below, so only its state or its
  // counted flag can be why no time is given.
  JobSnapshot paused = copying(0, 100);
  paused.state = JobState::Paused;
  JobSnapshot counting = copying(0, 100);
  counting.counted = false;
  JobSnapshot ended = copying(50, 100);
  ended.state = JobState::Done;
  // The rate turns bytes into seconds: 192 bytes at 10 per second are 19.2 s, still in the steps
  // of 1. 150 s is already a multiple of 30 and stays. The limit itself, 360,000 s, is still told;
  // one second more is not.
  const Case cases[] = {
      {"5 s in steps of 1", copying(0, 5), 1, "5 s"},
      {"19.2 s rounds up to 20", copying(0, 192), 10, "20 s"},
      {"21 s in steps of 5", copying(0, 21), 1, "25 s"},
      {"150 s in steps of 30", copying(0, 150), 1, "2 min 30 s"},
      {"100 hours exactly", copying(0, 360000), 1, "100 h 0 min"},
      {"beyond 100 hours", copying(0, 360001), 1, std::nullopt},
      {"no rate", copying(0, 100), 0, std::nullopt},
      {"paused", paused, 1, std::nullopt},
      {"still counting", counting, 1, std::nullopt},
      {"ended", ended, 1, std::nullopt},
      {"all bytes done", copying(100, 100), 1, std::nullopt},
      {"no bytes", copying(0, 0), 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(transfers::time_left(c.job, c.rate), c.want) << c.name;
}

TEST(TransferTexts, PercentFollowsBytesThenItemsAndStopsAt100) {
  JobSnapshot by_bytes = copying(997, 1000);
  // By items this job would be at 10 %, so 99.7 shows that the bytes decide.
  by_bytes.done = 1;
  by_bytes.total = 10;
  EXPECT_DOUBLE_EQ(transfers::percent_done(by_bytes), 99.7);
  JobSnapshot over = copying(1500, 1000);
  EXPECT_DOUBLE_EQ(transfers::percent_done(over), 100);
  JobSnapshot deleting;
  deleting.kind = JobKind::Delete;
  deleting.done = 1;
  deleting.total = 4;
  EXPECT_DOUBLE_EQ(transfers::percent_done(deleting), 25) << "a delete moves no bytes";
  // 9 of 4 items would be 225 %: the cap holds for items as well as for bytes.
  deleting.done = 9;
  EXPECT_DOUBLE_EQ(transfers::percent_done(deleting), 100);
  // Both totals are 0 here, and the answer is 0 without a division.
  EXPECT_DOUBLE_EQ(transfers::percent_done(JobSnapshot{}), 0);
}

// Each kind is read twice, running and then paused, so no kind can keep its own verb when paused.
TEST(TransferTexts, VerbsByKindAndPausedBeforeAll) {
  const std::pair<JobKind, const char*> kinds[] = {
      {JobKind::Copy, "Copying"}, {JobKind::Move, "Moving"}, {JobKind::Mirror, "Mirroring"}, {JobKind::Delete, "Deleting"}};
  for (const auto& [kind, want] : kinds) {
    JobSnapshot job;
    job.kind = kind;
    EXPECT_EQ(transfers::verb(job), want);
    job.state = JobState::Paused;
    EXPECT_EQ(transfers::verb(job), "Paused");
  }
}

TEST(TransferTexts, OutcomesNameTheMainCountThenTheOthersInOrder) {
  struct Case {
    JobSnapshot job;
    const char* want;
  };
  auto job = [](JobKind kind, JobState state = JobState::Done) {
    JobSnapshot j;
    j.kind = kind;
    j.state = state;
    return j;
  };
  // The counts are filled in by index below, so a row added or moved here must move its numbers
  // too. Row 4 gets none on purpose: it checks the main clause at zero.
  Case cases[] = {
      {job(JobKind::Copy), "1,204 files copied, 12 already the same, 1,204 verified"},
      {job(JobKind::Move), "3 items moved"},
      {job(JobKind::Delete), "1 item deleted, 2 failed"},
      {job(JobKind::Copy, JobState::Cancelled), "Stopped: 40 files copied"},
      {job(JobKind::Copy), "0 files copied"},
      {job(JobKind::Copy), "1 file copied"},
      {job(JobKind::Mirror), "2 files copied, 1,001 removed, 4 left alone, 3 cloned (nothing to verify)"},
      {job(JobKind::Move), "1 item moved, 1 failed"},
  };
  cases[0].job.landed = 1204, cases[0].job.same = 12, cases[0].job.verified = 1204;
  cases[1].job.landed = 3;
  cases[2].job.removed = 1, cases[2].job.failed = 2;
  cases[3].job.landed = 40;
  cases[5].job.landed = 1;
  // For a mirror the removed count follows directly after the copied one, ahead of the extras;
  // 1001 also checks the comma.
  cases[6].job.landed = 2, cases[6].job.removed = 1001, cases[6].job.kept = 4, cases[6].job.cloned = 3;
  cases[7].job.landed = 1, cases[7].job.failed = 1;
  for (const Case& c : cases) EXPECT_EQ(transfers::outcome(c.job), c.want);
}

}  // namespace
}  // namespace quibra::ui
