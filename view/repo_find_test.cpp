/*
 * Checks the history list's find at two levels: FindState alone over hand-built HistoryRows, and a
 * RepositoryPanel that sets the query, steps between hits and words the status. The usual path is
 * to build rows, set a query, scan, then compare hit rows, cursor and status text. Rows go
 * straight into the containers, so the tests decide row numbers, the loaded count and whether the
 * walk is done. Tests that need every row searched pass a one-hour slice or loop until no rows are
 * left over, which keeps results independent of machine speed.
 */
#include "view/repo_find.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "view/repo_panel.h"

namespace quibra::view::repo::repo_find_test {

namespace cr = core::repo;
using namespace std::chrono_literals;

// An id whose hexadecimal form begins with `prefix` (an even count of digits).
ObjectId find_id(std::string_view prefix, uint8_t last) {
  // Zero-filled, so the bytes the prefix does not reach are known: "abcd12" with last 0 gives ab
  // cd 12 and then seventeen zero bytes.
  ObjectId id{};
  for (size_t i = 0; i + 1 < prefix.size(); i += 2)
    id[i / 2] = static_cast<uint8_t>(std::stoi(std::string(prefix.substr(i, 2)), nullptr, 16));
  // Written after the prefix, this byte tells apart rows that share one.
  id[19] = last;
  return id;
}

HistoryRow commit_row(ObjectId id, std::string summary, std::string author = "Ann", std::string email = "ann@x",
                      std::vector<Chip> chips = {}) {
  cr::CommitInfo c;
  c.id = id;
  c.summary = std::move(summary);
  c.author = std::move(author);
  c.email = std::move(email);
  return {{}, std::move(chips), {c}};
}

// The number is cut to one byte, so ids repeat every 256 rows. Larger histories must therefore be
// checked by row number, not by id.
HistoryRow plain_row(uint32_t n) { return commit_row(find_id("", static_cast<uint8_t>(n)), "plain"); }

// The rows of the hits by hit index, each hit found again from its row.
std::vector<uint32_t> hit_rows(const FindState& f, const HistoryRows& rows) {
  std::vector<uint32_t> out;
  for (size_t h = 0; h < f.hit_count(); ++h) {
    out.push_back(f.hit_row(rows, h));
    // hit_index must undo hit_row; a wrong offset for working-copy rows in either one shows up
    // here.
    EXPECT_EQ(f.hit_index(rows, out.back()), h) << "row " << out.back();
  }
  return out;
}

TEST(RepoFind, QueriesMatchTextsChipsAndIdPrefixes) {
  cr::WorktreeStatus wc;
  wc.modified = 1;
  HistoryRows rows;
  for (HistoryRow& row : std::vector<HistoryRow>{
      commit_row(find_id("abcd12", 0), "first"),
      commit_row(find_id("0000", 1), "has ABCD inside"),
      commit_row(find_id("0000", 2), "x", "abcdman"),
      commit_row(find_id("0000", 3), "x", "Ann", "abcd@x"),
      commit_row(find_id("abc0", 4), "nope"),
      commit_row(find_id("0000", 5), "x", "Ann", "ann@x", {{Chip::Stash{0}}, {Chip::Branch{"feat-abcd", {}, false, false, 0}}}),
      {{}, {{Chip::Worktree{0}}}, {RowKind::WorkingCopy{wc, 0, true}}},
  })
    rows.push_back(std::move(row));
  // Expected rows are positions in the list above. The digits "abc" begin the ids of rows 0 and 4,
  // yet neither is expected, while "abcd" finds row 0 by its id. A regex is not tried against ids,
  // and match_case drops row 1 but leaves the id hit. Row 5 carries a stash chip, yet "stash"
  // finds nothing; row 6 is found by its subject text, not by its chip.
  struct Case {
    FindQuery query;
    std::vector<uint32_t> rows;
    bool id_hit_on_first;
  } cases[] = {
      {{"abcd", false, false}, {0, 1, 2, 3, 5}, true},
      {{" ABCD ", false, false}, {0, 1}, true},  // trimmed for the id only
      {{"abcd", true, false}, {0, 2, 3, 5}, true},
      {{"abc", false, false}, {1, 2, 3, 5}, false},
      {{"abcd", false, true}, {1, 2, 3, 5}, false},
      {{"unstaged changes · 1 mod", false, false}, {6}, false},
      {{"stash", false, false}, {}, false},
      {{"working", false, false}, {}, false},
  };
  for (const auto& c : cases) {
    FindState f;
    EXPECT_TRUE(f.set_query(c.query));
    f.scan(rows, true, false, 1h);
    EXPECT_EQ(hit_rows(f, rows), c.rows) << c.query.text;
    const RowHit* first = f.hit_at(rows, 0);
    // A row without a hit counts as having no id hit, so the null check comes first.
    EXPECT_EQ(first != nullptr && first->id_hit, c.id_hit_on_first) << c.query.text;
    EXPECT_FALSE(f.set_query(c.query)) << "the same query changes nothing";
  }
  FindState f;
  f.set_query({"abcd", false, false});
  f.scan(rows, true, false, 1h);
  const RowHit* chip = f.hit_at(rows, 5);
  ASSERT_NE(chip, nullptr);
  // The index counts the row's chips: the stash is 0 and the matching branch 1.
  EXPECT_EQ(chip->chip_hits, std::vector<uint32_t>{1});
  // Ranges are half open and in bytes: "has " takes 0 to 3, ABCD takes 4 to 7, so the end is 8.
  EXPECT_EQ(f.hit_at(rows, 1)->summary_ranges, (std::vector<ByteRange>{{4, 8}}));
  EXPECT_TRUE(f.hit_at(rows, 2)->author_ranges.size() == 1 && f.hit_at(rows, 3)->email_hit);
  EXPECT_EQ(f.hit_at(rows, 4), nullptr);
}

TEST(RepoFind, AnInvalidPatternShowsItsErrorAndFindsNothing) {
  FindState f;
  f.set_query({"(", false, true});
  // The error is there as soon as the query is set, before any scan.
  ASSERT_TRUE(f.error);
  EXPECT_FALSE(f.error->empty());
  HistoryRows rows;
  rows.push_back(plain_row(1));
  f.scan(rows, true, false, 1h);
  EXPECT_TRUE(f.hit_count() == 0);
  EXPECT_EQ(f.status(1, true, false), *f.error);
  // An empty query replaces the failed one and must clear its error, leaving no status at all.
  f.set_query({"", false, false});
  EXPECT_EQ(f.status(1, true, false), "");
}

// A panel whose history holds `n` rows, hits at the given rows.
RepositoryPanel panel_with(uint32_t n, const std::vector<uint32_t>& hit_rows_at) {
  RepositoryPanel p("/r");
  for (uint32_t i = 0; i < n; ++i) {
    const bool hit = std::find(hit_rows_at.begin(), hit_rows_at.end(), i) != hit_rows_at.end();
    p.rows.push_back(commit_row(find_id("", static_cast<uint8_t>(i)), hit ? "needle" : "hay"));
  }
  // These rows do not go through place, which counts them otherwise, so the loaded count is set by
  // hand to match.
  p.loaded = n;
  return p;
}

// A scan runs in time slices of the wall clock: on a loaded machine one
// slice may stop short of the end, so a test's query is scanned through.
void query_through(RepositoryPanel& p, FindQuery query) {
  // Setting the query may leave rows unsearched; each further scan_find takes up where the last
  // one stopped until `more` turns false.
  p.set_find_query(std::move(query));
  while (p.find.more) p.scan_find();
}

TEST(RepoFind, StepsWrapOrWaitForMoreHistory) {
  // An empty `row` means the step past the last hit has nowhere to go yet and waits. With ten rows
  // loaded, a limit of 10 counts as capped, so the step wraps to row 2 as it does after a finished
  // walk.
  struct Case {
    const char* what;
    bool done;
    uint32_t limit;
    std::optional<size_t> row;
    const char* status;
  } cases[] = {
      {"the walk is done", true, 200'000, 2, "1 of 3"},
      {"the history is capped", false, 10, 2, "1 of 3 in the first 10 commits · limit reached"},
      {"more can load", false, 200'000, std::nullopt, "3 found · searching further…"},
  };
  for (const auto& c : cases) {
    RepositoryPanel p = panel_with(10, {2, 5, 7});
    p.walk_done = c.done;
    p.limit = c.limit;
    query_through(p, {"needle", false, false});
    EXPECT_EQ(p.find_step(-1), 7u) << "without a cursor, back goes to the last hit";
    EXPECT_EQ(p.selection, (RowId{RowId::Commit{find_id("", 7)}}));
    EXPECT_EQ(p.find_step(+1), c.row) << c.what;
    EXPECT_EQ(p.find_status(), c.status) << c.what;
  }
}

TEST(RepoFind, APendingStepLandsOnALaterHitOrGivesUp) {
  // Landing: more rows bring a hit.
  {
    RepositoryPanel p = panel_with(400, {10});
    query_through(p, {"needle", false, false});
    EXPECT_EQ(p.find_step(+1), 10u);
    EXPECT_EQ(p.find_step(+1), std::nullopt);
    // The pending step remembers the row count at which it began to wait; both the landing and the
    // giving up are measured from there.
    EXPECT_EQ(p.find.pending, 400u);
    // The hit at i == 30 becomes row 400 + 30 = 430, the landing expected below.
    for (uint32_t i = 0; i < 50; ++i) p.rows.push_back(commit_row(find_id("", 1), i == 30 ? "a needle" : "hay"));
    p.loaded = 450;
    // Selections made while the step waits must give way to the landing: p.second is expected to
    // be empty afterwards.
    p.select(RowId{RowId::Commit{find_id("", 9)}}, false);
    p.select(RowId{RowId::Commit{find_id("", 8)}}, true);
    p.find.scan(p.rows, false, false, 1h);
    EXPECT_EQ(p.find.pending, std::nullopt);
    EXPECT_EQ(p.find.cursor, 1u);
    EXPECT_EQ(p.take_find_landing(), 430u);
    EXPECT_EQ(p.second, std::nullopt);
    EXPECT_EQ(p.take_find_landing(), std::nullopt) << "taken once";
  }
  // Giving up after 20,000 further rows without a hit, not one row sooner.
  {
    RepositoryPanel p = panel_with(400, {10});
    query_through(p, {"needle", false, false});
    p.find_step(+1);
    p.find_step(+1);
    // This brings the total to 20,399 rows, one short of the 400 + 20,000 at which the step gives
    // up.
    for (uint32_t i = 0; i < 19'999; ++i) p.rows.push_back(plain_row(i));
    p.loaded = static_cast<uint32_t>(p.rows.size());
    p.find.scan(p.rows, false, false, 1h);
    EXPECT_EQ(p.find_status(), "1 found · searching further…");
    p.rows.push_back(plain_row(1));
    p.loaded = static_cast<uint32_t>(p.rows.size());
    p.find.scan(p.rows, false, false, 1h);
    EXPECT_EQ(p.find.gave_up, 20'400u);
    EXPECT_EQ(p.find_status(), "No further matches in the first 20,400 commits · Enter searches further");
    // No scan follows; the wording depends on walk_done at the moment the status is asked for.
    p.walk_done = true;
    EXPECT_EQ(p.find_status(), "No further matches in all 20,400 commits");
    EXPECT_EQ(p.find_step(+1), 10u) << "the next step starts again from the hits";
  }
}

TEST(RepoFind, StatusTexts) {
  RepositoryPanel p = panel_with(0, {});
  query_through(p, {"needle", false, false});
  EXPECT_EQ(p.find_status(), "loading…");
  // The new panel brings a fresh FindState, so the query has to be set again.
  p = panel_with(1'234, {3, 9});
  query_through(p, {"needle", false, false});
  EXPECT_EQ(p.find_status(), "– of 2 in the first 1,234 commits");
  p.walk_done = true;
  EXPECT_EQ(p.find_status(), "– of 2");
  p.find_step(+1);
  EXPECT_EQ(p.find_status(), "1 of 2");
  query_through(p, {"nothing like it", false, false});
  EXPECT_EQ(p.find_status(), "No matches");
  p.walk_done = false;
  EXPECT_EQ(p.find_status(), "No matches in the first 1,234 commits");
  EXPECT_EQ(FindState::commits(1), "1 commit");
  EXPECT_EQ(FindState::commits(200'000), "200,000 commits");
}

TEST(RepoFind, SlicedScansFindWhatOneScanFinds) {
  HistoryRows rows;
  // Multiples of 7 from 0 to 994 make 143 hits, the count in the final status.
  for (uint32_t i = 0; i < 1'000; ++i) rows.push_back(commit_row(find_id("", static_cast<uint8_t>(i)), i % 7 == 0 ? "fix bug" : "tidy"));
  FindState whole;
  whole.set_query({"b.g", false, true});
  whole.scan(rows, true, false, 1h);
  EXPECT_FALSE(whole.more);

  FindState sliced;
  sliced.set_query({"b.g", false, true});
  int calls = 0;
  do {
    // Even a zero slice searches one row, so the loop ends within 1,000 calls; the call limit only
    // guards against a scan that makes no progress.
    sliced.scan(rows, true, false, 0ns);
    ++calls;
    if (sliced.more) {
      EXPECT_EQ(sliced.status(1'000, true, false), fmt::format("{} found · searching further…", sliced.hit_count()));
    }
  } while (sliced.more && calls < 1'000);
  EXPECT_GT(calls, 1) << "a spent slice leaves rows for the next call";
  EXPECT_EQ(hit_rows(sliced, rows), hit_rows(whole, rows));
  EXPECT_EQ(sliced.status(1'000, true, false), "– of 143");
}

TEST(RepoFind, ARowSearchedAgainKeepsTheCursorOnItsHit) {
  RepositoryPanel p = panel_with(8, {2, 5});
  p.walk_done = true;
  query_through(p, {"needle", false, false});
  p.find_step(+1);
  EXPECT_EQ(p.find_step(+1), 5u);
  // The new hit lies above the cursor, whose index must go from 1 to 2 to stay on row 5.
  std::get<cr::CommitInfo>(p.rows[0].kind.value).summary = "needle too";
  p.find.rescan_row(p.rows, 0);
  EXPECT_EQ(hit_rows(p.find, p.rows), (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_EQ(p.find_status(), "3 of 3");
  // Losing a hit above the cursor moves its index back from 2 to 1, still on row 5.
  std::get<cr::CommitInfo>(p.rows[2].kind.value).summary = "hay";
  p.find.rescan_row(p.rows, 2);
  EXPECT_EQ(p.find_status(), "2 of 2");
  std::get<cr::CommitInfo>(p.rows[5].kind.value).summary = "hay";
  p.find.rescan_row(p.rows, 5);
  EXPECT_EQ(p.find_status(), "– of 1") << "its hit is gone";
}

// Working-copy rows appearing above a commit or going: the hits, cursor and
// steps below move with their rows; rows the scan has not reached wait for it.
TEST(RepoFind, RowsSplicedInMoveTheHitsBelow) {
  cr::WorktreeStatus wc;
  wc.modified = 1;
  const HistoryRow unstaged{{}, {{Chip::Worktree{0}}}, {RowKind::WorkingCopy{wc, 0, true}}};
  // With the working-copy row in place at position 2, commits 2 to 5 sit one row lower, so the
  // second needle moves from row 4 to row 5.
  auto history = [&](bool with_working) {
    HistoryRows rows;
    for (uint32_t i = 0; i < 6; ++i) {
      if (with_working && i == 2) rows.push_back(unstaged);
      rows.push_back(commit_row(find_id("", static_cast<uint8_t>(i)), i == 1 || i == 4 ? "needle" : "hay"));
    }
    return rows;
  };
  const HistoryRows clean = history(false), dirty = history(true);
  FindState f;
  f.set_query({"needle|modified", false, true});
  f.scan(clean, true, false, 1h);
  ASSERT_EQ(hit_rows(f, clean), (std::vector<uint32_t>{1, 4}));
  // Set by hand so that one splice shows how each value moves: the cursor is a hit index, while
  // pending and landing are rows.
  f.cursor = 1;
  f.pending = 5;
  f.landing = 4;

  // Nothing is removed and one row added above commit 2. The new row matches "modified" and
  // becomes hit 1, which pushes the cursor to 2.
  f.splice(dirty, 2, 0, 1);
  EXPECT_EQ(hit_rows(f, dirty), (std::vector<uint32_t>{1, 2, 5}));
  EXPECT_EQ(f.cursor, 2u) << "still on the commit it was on";
  EXPECT_EQ(f.pending, 6u);
  EXPECT_EQ(f.landing, 5u);
  EXPECT_EQ(f.scanned, 7u);
  EXPECT_FALSE(f.more);

  f.cursor = 1;  // on the working-copy row, which then goes
  f.splice(clean, 2, 1, 0);
  EXPECT_EQ(hit_rows(f, clean), (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(f.cursor, std::nullopt);
  EXPECT_EQ(f.pending, 5u);
  EXPECT_EQ(f.scanned, 6u);

  // A slice that stopped above the new row leaves it to the next one.
  FindState part;
  part.set_query({"needle|modified", false, true});
  part.scan(clean, true, false, 1h);
  // Imitates a scan that stopped after rows 0 and 1: only the hit on row 1 is kept, and the commit
  // hit further down is dropped.
  part.scanned = 2;
  part.commit_hits.resize(1);
  part.splice(dirty, 2, 0, 1);
  EXPECT_EQ(part.scanned, 2u);
  part.scan(dirty, true, false, 1h);
  EXPECT_EQ(hit_rows(part, dirty), (std::vector<uint32_t>{1, 2, 5}));
}

TEST(RepoFind, AShorterHistoryForgetsTheHits) {
  RepositoryPanel p = panel_with(10, {8});
  query_through(p, {"needle", false, false});
  ASSERT_EQ(p.find.hit_count(), 1u);
  HistoryRows shorter;
  for (size_t i = 0; i < 5; ++i) shorter.push_back(p.rows[i]);
  // Ten rows were scanned but only five remain, so the scan position is past the end and the
  // search has to start over.
  p.rows = std::move(shorter);
  p.scan_find();
  EXPECT_TRUE(p.find.hit_count() == 0);
  EXPECT_EQ(p.find.scanned, 5u);
}

}  // namespace quibra::view::repo::repo_find_test
