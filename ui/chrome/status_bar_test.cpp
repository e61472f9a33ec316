// The status bar's texts that the log reuses.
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
  PairStatus status;
  bool ghost = false;
  bool empty = false;
};
SessionSnapshot ready_with(const std::vector<Pairing>& pairings) {
  auto session = std::make_shared<core::model::Session>();
  std::vector<FileAlign> aligns;
  std::vector<PairStatus> statuses;
  for (uint32_t i = 0; i < pairings.size(); ++i) {
    FileAlign a;
    a.id = FileAlignId{i};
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
  EXPECT_EQ(status_bar::summary_label_of(SessionSnapshot::initial()), std::nullopt) << "still scanning";
}

TEST(StatusBarTexts, DowngradesOfMoveDetectionOnlyOnceNoMoveCheckRuns) {
  WorkCounts work;
  EXPECT_TRUE(status_bar::outrider_downgrades(work).empty());
  work.outrider_skipped = 4;
  work.outrider_limited = true;
  const auto both = status_bar::outrider_downgrades(work);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], (status_bar::OutriderDowngrade{"4 files not checked for moves", OutriderRequest::CheckRemaining,
                                                    "Read them for moves now, whatever their size"}));
  EXPECT_EQ(both[1], (status_bar::OutriderDowngrade{
                         "moves not scored", OutriderRequest::ScoreRemaining,
                         "Too many candidate pairs for the budget: score them now, whatever the count"}));
  work.outrider_pending = 1;
  EXPECT_TRUE(status_bar::outrider_downgrades(work).empty()) << "a move check runs";
}

}  // namespace
}  // namespace quibra::ui
