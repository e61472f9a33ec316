// The status bar's texts and the frame-rate meter.
#include "ui/chrome/status_bar.h"

#include <gtest/gtest.h>

namespace quibra::ui {
namespace {

using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;
using core::coordinator::snapshot::WorkCounts;
using core::model::FileAlign;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::PairStatus;
using status_bar::OutriderRequest;

// A ready snapshot whose file pairings have these statuses; `ghost` marks
// the mirror of a moved pair, `empty` a pairing left with no file.
struct Pairing {
  // The field order gives the short forms used in the tables: `{P::Moved, true}` is a ghost, and
  // `{P::Different, false, true}` is a pairing without a file.
  PairStatus status;
  bool ghost = false;
  bool empty = false;
};
// Builds two tables joined by position: pairing `i` has id `i`, and its status is entry `i` of the
// other table. Ghosts and emptied pairings get entries too, or the later statuses would slide onto
// the wrong pairings.
SessionSnapshot ready_with(const std::vector<Pairing>& pairings) {
  auto session = std::make_shared<core::model::Session>();
  std::vector<FileAlign> aligns;
  std::vector<PairStatus> statuses;
  for (uint32_t i = 0; i < pairings.size(); ++i) {
    FileAlign a;
    a.id = FileAlignId{i};
    // The left side is filled even for a `RightOnly` pairing. That works because the summary takes
    // the kind from the status, and needs a file on some side just to count the pairing at all.
    if (!pairings[i].empty) a.sides[0] = FileId{i};
    a.ghost = pairings[i].ghost;
    aligns.push_back(a);
    statuses.push_back(pairings[i].status);
  }
  session->file_aligns = base::ChunkedTable<FileAlign>(std::move(aligns));
  auto table = std::make_shared<core::align::SessionStatuses>();
  table->files = base::ChunkedTable<PairStatus>(std::move(statuses));
  SessionSnapshot s = SessionSnapshot::initial();
  s.load.value = LoadProgress::Ready{std::move(session), std::move(table)};
  return s;
}

TEST(StatusBarTexts, TheSummaryCountsListedPairsByStatus) {
  using P = PairStatus;
  // Kinds with a count of zero are left out, as in "1 moved", but with nothing to list the text is
  // "0 matching" and not empty. Left-only and right-only pairs share one figure, so one of each
  // gives "2 unpaired".
  struct Case {
    const char* what;
    std::vector<Pairing> pairings;
    std::optional<std::string> want;
  } cases[] = {
      {"an empty comparison", {}, "0 matching"},
      {"two different, three identical",
       {{P::Different}, {P::Identical}, {P::Different}, {P::Identical}, {P::Identical}},
       "2 different · 3 matching"},
      {"every kind, left and right only together",
       {{P::LeftOnly}, {P::Moved}, {P::RightOnly}, {P::Different}, {P::Identical}},
       "1 different · 2 unpaired · 1 moved · 1 matching"},
      {"a ghost and an emptied pairing are not counted",
       {{P::Moved}, {P::Moved, true}, {P::Different, false, true}},
       "1 moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_bar::summary_label_of(ready_with(c.pairings)), c.want);
  }
  // Not being ready gives no label at all, unlike a ready comparison with no pairs, which gives "0
  // matching".
  EXPECT_EQ(status_bar::summary_label_of(SessionSnapshot::initial()), std::nullopt) << "still scanning";
}

TEST(StatusBarTexts, DowngradesOfMoveDetectionOnlyOnceNoMoveCheckRuns) {
  // The default counts stand for an idle session with nothing left undone.
  WorkCounts work;
  EXPECT_TRUE(status_bar::outrider_downgrades(work).empty());
  work.outrider_skipped = 4;
  work.outrider_limited = true;
  const auto both = status_bar::outrider_downgrades(work);
  // An assertion that ends the test, because the lines below index both entries.
  ASSERT_EQ(both.size(), 2u);
  // The order is part of the result: unread files come before unscored pairs, and each entry
  // carries the request that its button sends.
  EXPECT_EQ(both[0], (status_bar::OutriderDowngrade{"4 files not checked for moves", OutriderRequest::CheckRemaining,
                                                    "Read them for moves now, whatever their size"}));
  EXPECT_EQ(both[1], (status_bar::OutriderDowngrade{
                         "moves not scored", OutriderRequest::ScoreRemaining,
                         "Too many candidate pairs for the budget: score them now, whatever the count"}));
  // The skipped count and the limited flag stay set, so the pending check alone empties the list.
  work.outrider_pending = 1;
  EXPECT_TRUE(status_bar::outrider_downgrades(work).empty()) << "a move check runs";
}

TEST(StatusBarTexts, TheQueueLabelNamesWhatRunsInItsOrder) {
  // Progress is the round minus what is still queued: 12 - 5 gives "7/12". With 15 queued in a
  // round of 12 the subtraction would drop below zero, so it stops at "0/12". For moves the figure
  // is the pending count less one: 4 pending give 3 files, and 1 pending leaves no number to show.
  struct Case {
    const char* what;
    // The cases use designated initializers, which must follow the order in which `WorkCounts`
    // declares its fields. That is why the queued counts come before the rounds, whatever order
    // the label has.
    WorkCounts work;
    std::optional<std::string> want;
  } cases[] = {
      {"idle", {}, std::nullopt},
      {"5 of 12 verifications waiting", {.rearguard_queued = 5, .rearguard_round = 12}, "Verifying… 7/12"},
      {"more waiting than the round", {.rearguard_queued = 15, .rearguard_round = 12}, "Verifying… 0/12"},
      {"refinement", {.phalanx_queued = 2, .phalanx_round = 3}, "Refining… 1/3"},
      {"a move check with no file count", {.outrider_pending = 1}, "Checking for moves…"},
      {"a move check over 3 files", {.outrider_pending = 4}, "Checking 3 files for moves…"},
      {"all three, verification first",
       {.phalanx_queued = 1, .rearguard_queued = 1, .phalanx_round = 4, .rearguard_round = 2, .outrider_pending = 1},
       "Verifying… 1/2 · Refining… 3/4 · Checking for moves…"},
      {"running batches alone are no waiting work", {.phalanx_running = 1, .rearguard_running = 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_bar::queue_label(c.work), c.want);
  }
}

TEST(StatusBarTexts, SidesNameReadOnlySidesAndCountNotesLeftFirst) {
  using core::coordinator::snapshot::SideCaps;
  // The notes pointer is set even when the list is empty, so these cases cover empty lists and not
  // a missing one.
  auto side = [](bool read_only, std::vector<std::string> notes) {
    SideCaps c;
    c.caps.read_only = read_only;
    c.notes = std::make_shared<const std::vector<std::string>>(std::move(notes));
    return c;
  };
  using status_bar::SidesLabel;
  // Label and tooltip are built side by side. The label joins the read-only part and the number of
  // notes with a dot; the tooltip puts the refusal on its first line and then one note per line,
  // left side first. Without a read-only side the tooltip starts with the notes: "l", "r1", "r2"
  // under "3 notes".
  struct Case {
    const char* what;
    std::array<SideCaps, 2> caps;
    std::optional<SidesLabel> want;
  } cases[] = {
      {"writable, no notes", {side(false, {}), side(false, {})}, std::nullopt},
      {"both read-only with 2 notes",
       {side(true, {"an archive"}), side(true, {"a revision"})},
       SidesLabel{"both sides read-only · 2 notes",
                  "both sides read-only: writes and edits are refused\nan archive\na revision"}},
      {"left only", {side(true, {}), side(false, {})},
       SidesLabel{"left read-only", "left read-only: writes and edits are refused"}},
      {"right only with a note", {side(false, {}), side(true, {"over ssh"})},
       SidesLabel{"right read-only · 1 note", "right read-only: writes and edits are refused\nover ssh"}},
      {"notes alone, the left one first", {side(false, {"l"}), side(false, {"r1", "r2"})},
       SidesLabel{"3 notes", "l\nr1\nr2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_bar::sides_label(c.caps), c.want);
  }
}

TEST(StatusBarTexts, HiddenMatchingItemsTakeTheSingularForOne) {
  // Each noun takes its number from its own count, so 1 and 12 give "1 matching folder, 12
  // matching files hidden". A zero part is dropped along with its comma, and "hidden" comes once
  // at the end.
  struct Case {
    uint32_t folders, files;
    std::optional<std::string> want;
  } cases[] = {
      {0, 0, std::nullopt},
      {0, 1, "1 matching file hidden"},
      {2, 0, "2 matching folders hidden"},
      {3, 1, "3 matching folders, 1 matching file hidden"},
      {1, 12, "1 matching folder, 12 matching files hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.folders << " folders, " << c.files << " files");
    EXPECT_EQ(status_bar::hidden_matching_label(c.folders, c.files), c.want);
  }
}

TEST(StatusBarTexts, TheTerminalTooltipJoinsItsReasonsWithAFinalAnd) {
  using M = TerminalMark;
  // Reasons come in a fixed order: the running command, then the terminal's mark, then the bell. A
  // single reason follows the dash as it is, two are joined by ", and", and three take a comma
  // first and ", and" before the last.
  struct Case {
    bool running;
    M attention;
    bool bell;
    const char* want;
  } cases[] = {
      {false, M::None, false, "Toggle Terminal Panel"},
      {false, M::Failed, false, "Toggle Terminal Panel — a command failed in a terminal out of sight"},
      {false, M::Finished, false, "Toggle Terminal Panel — a command finished in a terminal out of sight"},
      {true, M::None, true, "Toggle Terminal Panel — a command is running in the shell, and a terminal rang its bell"},
      {true, M::Waiting, true,
       "Toggle Terminal Panel — a command is running in the shell, a program in a terminal is waiting on you, and a "
       "terminal rang its bell"},
  };
  for (const Case& c : cases) {
    // The expected text names the case here, as the table has no description of its own.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(status_bar::terminal_toggle_tooltip(c.running, c.attention, c.bell), c.want);
  }
}

TEST(StatusBarTexts, TheTerminalDotGoesToTheFirstWaitingThenFailedThenFinishedThenABell) {
  using M = TerminalMark;
  using status_bar::TerminalDot;
  // A bell alone and no dot at all both have the mark `None`, so the comparison must cover `shown`
  // as well. The bell on the finished terminal in the fourth case has no effect, because a failed
  // one outranks both.
  struct Case {
    const char* what;
    std::vector<TerminalSign> terminals;
    TerminalDot want;
  } cases[] = {
      {"no terminal", {}, {false, M::None}},
      {"quiet terminals", {{M::None, false}, {M::None, false}}, {false, M::None}},
      {"a waiting one after a failed one", {{M::Failed, false}, {M::Waiting, false}}, {true, M::Waiting}},
      {"failed over finished, whatever the order", {{M::Finished, true}, {M::Failed, false}}, {true, M::Failed}},
      {"finished over a bell", {{M::None, true}, {M::Finished, false}}, {true, M::Finished}},
      {"a bell alone", {{M::None, false}, {M::None, true}}, {true, M::None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_bar::terminal_dot(c.terminals), c.want);
  }
}

TEST(FpsMeterTest, ReadsAtMostTwiceASecondFromAtLeastTwoFrames) {
  using namespace std::chrono_literals;
  // The times are made up and passed in, so the readings do not depend on how fast the test runs.
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  FpsMeter m;
  // The second argument is the running total of frames, not the number since the last call. This
  // call sets the starting point of 10 frames.
  m.sample(t0, 10);
  EXPECT_EQ(m.fps, 0u) << "the first call only starts";
  // A call that comes too soon must leave the starting point alone. The next reading proves it: 46
  // - 10 = 36 frames over the full 0.6 s gives 60.
  m.sample(t0 + 400ms, 34);
  EXPECT_EQ(m.fps, 0u) << "0.4 s is too soon";
  m.sample(t0 + 600ms, 46);
  EXPECT_EQ(m.fps, 60u) << "36 frames in 0.6 s";
  // The reading stays, yet the starting point moves to this call. The next step therefore counts
  // 647 - 47 = 600 frames over 0.5 s and not over 1 s.
  m.sample(t0 + 1100ms, 47);
  EXPECT_EQ(m.fps, 60u) << "1 frame in 0.5 s keeps the old reading";
  // 600 frames in 0.5 s would be 1200 a second, and the reading stops at 999.
  m.sample(t0 + 1600ms, 647);
  EXPECT_EQ(m.fps, 999u) << "600 frames in 0.5 s";
  // The total falls from 647 to 5. An unsigned difference would wrap round to a huge number, so
  // the meter counts nothing and starts again from 5.
  m.sample(t0 + 2100ms, 5);
  EXPECT_EQ(m.fps, 999u) << "a counter that went back counts no frames";
  // 15 - 5 = 10 frames over one second.
  m.sample(t0 + 3100ms, 15);
  EXPECT_EQ(m.fps, 10u) << "counted from where it went back";
}

TEST(FpsMeterTest, RoundsHalvesAwayFromZero) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 5s;
  // Exact rates are 22.5, 21.25, 2.5 and 1.5. The halves 22.5 and 2.5 settle the rule, since
  // rounding to the nearest even number would give 22 and 2 in place of 23 and 3.
  struct Case {
    std::chrono::milliseconds span;
    uint64_t frames;
    uint32_t want;
  } cases[] = {{800ms, 18, 23}, {800ms, 17, 21}, {2000ms, 5, 3}, {2000ms, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames in " << c.span.count() << " ms");
    // A new meter for each case, so that every span is measured from its own first sample.
    FpsMeter m;
    m.sample(t0, 0);
    m.sample(t0 + c.span, c.frames);
    EXPECT_EQ(m.fps, c.want);
  }
}

}  // namespace
}  // namespace quibra::ui
