/*
 * Pins the exact wording of the Repository tab's texts, mostly through tables of inputs and
 * expected strings. The tables lean on boundaries: the last second of one age and the first of the
 * next, counts that need a separator, times before the epoch or outside the calendar. One test
 * reads its status from a real git work tree to check that the engine's counters fit the
 * summaries. Tests that print dates use the `RepoTextsZone` fixture, because the result depends on
 * the process-wide TZ variable.
 */
#include "view/repo_texts.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/repo/test_repo.h"
#include "view/repo_panel.h"

namespace quibra::view::repo::repo_texts_test {

namespace cr = core::repo;

// Sets TZ for one test and puts the old zone back.
class RepoTextsZone : public ::testing::Test {
 protected:
  // Setting the variable alone does not change the C library's zone; tzset() has to read it again.
  void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  void SetUp() override {
    // The value is copied, since a later setenv() may invalidate the pointer getenv() returned. An
    // empty optional records that TZ was not set at all.
    if (const char* tz = std::getenv("TZ")) before_ = tz;
  }
  void TearDown() override {
    // An unset TZ must be removed again, because an empty value is not the same as none.
    if (before_)
      ::setenv("TZ", before_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> before_;
};

// The short text shows the first seven digits, so 0x1f reads as 1fab000 and the last byte stays
// out of sight.
cr::ObjectId texts_id(uint8_t first) {
  cr::ObjectId id{};
  id[0] = first;
  id[1] = 0xab;
  id[19] = 1;
  return id;
}

cr::Worktree texts_worktree(std::string path, cr::HeadState head, bool is_main) {
  cr::Worktree w;
  w.path = std::move(path);
  w.name = w.path.filename().string();
  w.head = std::move(head);
  w.is_main = is_main;
  return w;
}

TEST(RepoTexts, CaptionNamesTheMainWorktreesHeadAndCountsWorktrees) {
  const cr::HeadState on_main{cr::HeadState::OnBranch{"main"}};
  const cr::HeadState detached{cr::HeadState::Detached{texts_id(0x1f)}};
  const cr::HeadState unborn{cr::HeadState::Unborn{"fresh"}};
  struct Case {
    const char* what;
    std::vector<cr::Worktree> worktrees;
    std::optional<std::string> caption;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"one on main", {texts_worktree("/r", on_main, true)}, "main · 1 worktree"},
      {"detached main", {texts_worktree("/r", detached, true)}, "1fab000 · 1 worktree"},
      {"unborn", {texts_worktree("/r", unborn, true)}, "fresh · 1 worktree"},
      // The main work tree wins over list order; without one, the first.
      {"main second",
       {texts_worktree("/w", unborn, false), texts_worktree("/r", on_main, true), texts_worktree("/x", detached, false)},
       "main · 3 worktrees"},
      {"no main", {texts_worktree("/w", unborn, false), texts_worktree("/r", on_main, false)}, "fresh · 2 worktrees"},
  };
  for (auto& c : cases) {
    RepositoryPanel panel("/r");
    // The caption uses only the worktrees, so an empty ref snapshot will do.
    panel.set_refs({}, c.worktrees);
    EXPECT_EQ(panel.caption_summary(), c.caption) << c.what;
  }
}

TEST(RepoTexts, FooterFollowsTheWalk) {
  struct Case {
    uint32_t loaded;
    bool done;
    bool focus;
    const char* footer;
  } cases[] = {
      {0, false, false, "loading…"},
      {400, false, false, "400 commits · more as you scroll"},
      {200'000, false, false, "first 200,000 commits · limit reached"},
      {200'000, false, true, "first 200,000 commits in focus · limit reached"},
      {1, true, false, "1 commit"},
      {0, true, false, "0 commits"},
      {1'234, true, true, "1,234 commits in focus"},
      {200'000, true, false, "200,000 commits"},
  };
  // The panel keeps its default `limit`, so the expected texts rely on 400 being below it and
  // 200,000 having reached it. The same 200,000 with the walk finished reads as a plain total.
  for (const auto& c : cases) {
    RepositoryPanel panel("/r");
    panel.loaded = c.loaded;
    panel.walk_done = c.done;
    if (c.focus) panel.filter.tip = "feature";
    EXPECT_EQ(panel.footer(), c.footer) << c.loaded << " done " << c.done;
  }
}

// The staged side comes before the unstaged one, and an empty optional means no change on that
// side.
cr::StatusEntry texts_entry(std::string path, std::optional<cr::StatusKind> staged, std::optional<cr::StatusKind> unstaged) {
  return {std::move(path), std::move(staged), std::move(unstaged)};
}

TEST(RepoTexts, StatusSummaries) {
  const cr::StatusKind modified{cr::StatusKind::Modified{}};
  const cr::StatusKind added{cr::StatusKind::Added{}};
  const cr::StatusKind untracked{cr::StatusKind::Untracked{}};
  const cr::StatusKind conflicted{cr::StatusKind::Conflicted{}};

  cr::WorktreeStatus mixed;
  // Three unstaged changes and one staged addition are four different paths, so the summary says 4
  // although the counters say 3 and 1.
  mixed.entries = {texts_entry("a", {}, modified), texts_entry("b", {}, modified), texts_entry("c", {}, modified),
                   texts_entry("n", added, {}),    texts_entry("u1", {}, untracked), texts_entry("u2", {}, untracked)};
  mixed.modified = 3;
  mixed.staged = 1;
  mixed.untracked = 2;

  // A path changed on each side counts as modified, more than either counter
  // says; a conflict is not a modification.
  cr::WorktreeStatus both;
  // Path `c` is left out of the changed paths, which leaves `a` and `b`: two, against counters of
  // one each.
  both.entries = {texts_entry("a", modified, {}), texts_entry("b", {}, modified), texts_entry("c", {}, conflicted)};
  both.modified = 1;
  both.staged = 1;
  both.conflicted = 1;

  // Without entries the staged counter alone supplies the 1234 modified files. It is grouped in
  // the staged summary but not in the general one.
  cr::WorktreeStatus many;
  many.staged = 1'234;
  many.approximate = true;

  cr::WorktreeStatus approximate_clean;
  approximate_clean.approximate = true;

  struct Case {
    const char* what;
    // Brace initialization keeps the temporary status of the "empty" case alive as long as the
    // array, so this reference stays valid through the loop.
    const cr::WorktreeStatus& status;
    const char* all;
    const char* staged;
    const char* unstaged;
  } cases[] = {
      {"mixed", mixed, "4 modified, 2 untracked", "1 file", "3 modified, 2 untracked"},
      {"empty", cr::WorktreeStatus{}, "clean", "0 files", ""},
      {"both sides", both, "2 modified, 1 conflicted", "1 file", "1 modified, 1 conflicted"},
      {"many staged", many, "1234 modified (approximate)", "1,234 files (approximate)", " (approximate)"},
      {"approximate clean", approximate_clean, "clean (approximate)", "0 files (approximate)", " (approximate)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarize(c.status), c.all) << c.what;
    EXPECT_EQ(summarize_staged(c.status), c.staged) << c.what;
    EXPECT_EQ(summarize_unstaged(c.status), c.unstaged) << c.what;
  }
}

// The same summaries from a status the engine reads off a real work tree.
TEST(RepoTexts, SummaryOfARealWorkTree) {
  using namespace core::repo::testing;
  TempDir tmp;
  auto dir = git_init(tmp, "repo");
  run_in(dir, "printf 1 > a && printf 1 > b && printf 1 > c && git add . && git commit -q -m first");
  // The new contents of `a`, `b` and `c` are as long as the committed ones, so file size does not
  // give the change away. Adding `n` makes one staged file, and `u1` and `u2` stay untracked,
  // which repeats the `mixed` status above.
  run_in(dir, "printf 2 > a && printf 2 > b && printf 2 > c && printf n > n && git add n && printf u > u1 && "
              "printf u > u2");
  auto repo = open_ok(dir);
  // The repository is dereferenced next, so a failure to open it has to end the test here.
  ASSERT_TRUE(repo);
  auto status = repo->status(dir, 1'000, base::CancellationToken());
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(summarize(*status), "4 modified, 2 untracked");
  EXPECT_EQ(summarize_staged(*status), "1 file");
  EXPECT_EQ(summarize_unstaged(*status), "3 modified, 2 untracked");
}

TEST(RepoTexts, RelativeAges) {
  const int64_t now = 1'700'000'000;
  struct Case {
    int64_t age;
    std::optional<std::string> text;
  } cases[] = {
      {-5'000, "just now"}, {0, "just now"},      {59, "just now"},       {60, "1 min"},
      {3'599, "59 min"},    {3'600, "1 h"},       {86'399, "23 h"},       {86'400, "yesterday"},
      {172'799, "yesterday"}, {172'800, "2 days"}, {604'799, "6 days"},    {604'800, std::nullopt},
  };
  // The age is subtracted from `now`, so the negative case is a commit time in the future.
  for (const auto& c : cases) EXPECT_EQ(relative(now - c.age, now), c.text) << c.age;
  // Differences past 64 bits still read as the past or the future.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Both differences overflow, in opposite directions; the sign of the first argument decides
  // between too old for an age and "just now".
  EXPECT_EQ(relative(kMin, kMax), std::nullopt);
  EXPECT_EQ(relative(kMax, kMin), "just now");
}

TEST_F(RepoTextsZone, DatesAreLocalAndAgesComeFirstWhenRecent) {
  zone("UTC0");
  const int64_t now = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  // Eight days is past the one-week limit, so only the date appears; two minutes still gives an
  // age.
  EXPECT_EQ(when(now - 8 * 86'400, now), "2023-11-06");
  EXPECT_EQ(when(now - 120, now), "2 min");
  EXPECT_EQ(when_with_time(now - 2 * 3'600, now), "2 h · 2023-11-14 20:13");
  // At 30 days there is no age to put in front, so the date and time stand alone.
  EXPECT_EQ(when_with_time(now - 30 * 86'400, now), "2023-10-15 22:13");
  EXPECT_EQ(date_time_of(now), "2023-11-14 22:13");

  // Nine hours east the same moment is the next morning.
  zone("XYZ-9");
  // In a POSIX TZ string a negative offset lies east of Greenwich, so `XYZ-9` is UTC+9 and 22:13
  // becomes 07:13 on the next day.
  EXPECT_EQ(date_time_of(now), "2023-11-15 07:13");
  // The same moment gave 2023-11-06 under UTC; the zone moves the date as well as the hour.
  EXPECT_EQ(when(now - 8 * 86'400, now), "2023-11-07");
}

TEST_F(RepoTextsZone, FormattedSplitsTowardThePastAndGivesUpOutsideTheCalendar) {
  zone("UTC0");
  EXPECT_EQ(formatted(-1, "%Y-%m-%d %H:%M:%S"), "1969-12-31 23:59:59");
  // An exact multiple of a day leaves no remainder, so the day must not be stepped back a second
  // time; one second earlier it must.
  EXPECT_EQ(formatted(-86'400, "%Y-%m-%d %H:%M:%S"), "1969-12-31 00:00:00");
  EXPECT_EQ(formatted(-86'401, "%Y-%m-%d %H:%M:%S"), "1969-12-30 23:59:59");
  EXPECT_EQ(formatted(0, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
  // strftime() returns 0 for an empty pattern at every buffer size, so this checks that the
  // growing loop ends.
  EXPECT_EQ(formatted(0, ""), "");
  // Both extremes are about 10^14 days from the epoch, beyond the limit on days, and are refused
  // before any calendar call.
  EXPECT_EQ(formatted(std::numeric_limits<int64_t>::max(), "%Y"), "?");
  EXPECT_EQ(formatted(std::numeric_limits<int64_t>::min(), "%Y"), "?");
}

TEST(RepoTexts, LandedText) {
  using cr::LandedHow;
  // The main branch is called `trunk` and its upstream `origin/main`, so a text built from the
  // wrong one would show. The upstream name must have no effect when `upstream` is false.
  struct Case {
    bool upstream;
    LandedHow how;
    std::optional<std::string_view> main_upstream;
    const char* text;
  } cases[] = {
      {true, LandedHow::Merged, "origin/main", "in origin/main"},
      {true, LandedHow::Copies, "origin/main", "copies in origin/main"},
      {true, LandedHow::Squashed, "origin/main", "squashed in origin/main"},
      {true, LandedHow::Copies, std::nullopt, "copies in the upstream"},
      {true, LandedHow::Merged, std::nullopt, "in the upstream"},
      {false, LandedHow::Merged, "origin/main", "merged"},
      {false, LandedHow::Copies, "origin/main", "copies in trunk"},
      {false, LandedHow::Squashed, std::nullopt, "squashed in trunk"},
  };
  for (const auto& c : cases) EXPECT_EQ(landed_text(c.upstream, c.how, "trunk", c.main_upstream), c.text);
}

TEST(RepoTexts, NumbersAndShortIds) {
  // The cases sit on both sides of the first comma and end with the largest 64-bit value, whose
  // leading group has two digits.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},           {999, "999"},           {1'000, "1,000"},
      {12'345, "12,345"}, {1'234'567, "1,234,567"}, {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(group_thousands(n), text);
  // The digits come out in lower case, and seven of them cover three and a half bytes: c0, ab, 00
  // and half of the next.
  EXPECT_EQ(short_(texts_id(0xC0)), "c0ab000");
}

}  // namespace quibra::view::repo::repo_texts_test
