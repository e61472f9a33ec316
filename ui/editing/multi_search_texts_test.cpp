// The pure pieces of search in all files: the frame's copy of a scan, the
// indicator's spans, the status line, the panel's lines, the badge text,
// stepping from file to file, the found files' order and the explorer's
// collection steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/vfs/test_temp_dir.h"
#include "ui/editing/multi_search.h"
#include "ui/transfers/texts.h"
#include "view/measure.h"

namespace quibra::ui::multi_search {
namespace {

using core::model::FileAlignId;
using core::model::FileId;
using view::search::ListedFile;
using State = ScanView::State;
using namespace std::chrono_literals;

// The state stays at its default, which the tests below expect to read as a scan in progress: the
// indicator says "Searching" for it.
ScanView running(uint64_t searched, uint64_t total) {
  ScanView v;
  v.files_searched = searched;
  v.files_total = total;
  return v;
}
// Leaves the searched and total file counts unset, so such a view reads "Searched 0 of 0 files"; a
// test that needs them sets them afterwards.
ScanView ended(State state, uint64_t files_with_matches, uint64_t hits = 0, bool capped = false) {
  ScanView v;
  v.state = state;
  v.files_with_matches = files_with_matches;
  v.hits = hits;
  v.hits_capped = capped;
  return v;
}

// Drops the minimum widths, so that a table of cases can compare words alone; the widths are
// checked apart from it.
std::vector<std::string> texts(const Spans& s) {
  std::vector<std::string> out;
  for (const Span& span : s.spans) out.push_back(span.text);
  return out;
}

TEST(ScanIndicator, SpansByState) {
  // 999 of 1000 bytes is 99.9 percent, so the expected "99%" pins the rounding down. One file of
  // four would give 25%, so the row also shows that bytes win over files once their total is
  // known.
  ScanView bytes_known = running(1, 4);
  bytes_known.bytes_total = 1000;
  bytes_known.bytes_searched = 999;
  // 3 of 10 would be 30%, but while the totals still grow the share could fall again, so no
  // percentage is expected.
  ScanView listing = running(3, 10);
  listing.totals_growing = true;
  ScanView with_files = running(5, 10);
  with_files.files_with_matches = 1234;
  ScanView overshoot = running(12, 10);
  struct Case {
    const char* name;
    ScanView view;
    std::vector<std::string> want;
  };
  // The noun follows the number and not the cap: one capped hit reads "1+ hit", not "1+ hits". The
  // stopped row passes 9 hits, yet its text gives the files only.
  const std::vector<Case> cases = {
      {"no bytes known: the file counts", running(1, 3), {"Searching", "33%"}},
      {"bytes known: the byte counts, floored", bytes_known, {"Searching", "99%"}},
      {"still listing: no percentage", listing, {"Searching"}},
      {"nothing listed yet", running(0, 0), {"Searching", "0%"}},
      {"more searched than listed is capped", overshoot, {"Searching", "100%"}},
      {"files with hits, grouped", with_files, {"Searching", "50%", "· 1,234 files"}},
      {"done, nothing found", ended(State::Done, 0), {"No matches"}},
      {"done, one file one hit", ended(State::Done, 1, 1), {"1 file · 1 hit"}},
      {"done, a capped count", ended(State::Done, 1, 1, true), {"1 file · 1+ hit"}},
      {"done, grouped", ended(State::Done, 2, 12345), {"2 files · 12,345 hits"}},
      {"stopped, nothing found", ended(State::Stopped, 0), {"Stopped · no matches"}},
      {"stopped with files", ended(State::Stopped, 3, 9), {"Stopped · 3 files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(scan_indicator_spans(c.view, 1.0f)), c.want);
  }
  // The percentage keeps its width at any scale; nothing else has one.
  const Spans spans = scan_indicator_spans(with_files, 1.5f);
  // An assertion that ends the test, since the lines after it index the three spans.
  ASSERT_EQ(spans.spans.size(), 3u);
  EXPECT_FALSE(spans.spans[0].min_width);
  EXPECT_EQ(spans.spans[1].min_width, std::optional<float>(kPercentSpanWidth * 1.5f));
  EXPECT_FALSE(spans.spans[2].min_width);
}

TEST(ScanIndicator, TheWarningFlagAndTheRing) {
  ScanView v = ended(State::Done, 0);
  EXPECT_FALSE(scan_indicator_spans(v, 1).warning);
  // Each change is made alone on a fresh copy of a view without a warning, so each of the three
  // must raise the flag by itself.
  for (auto set : std::vector<std::function<void(ScanView&)>>{[](ScanView& x) { x.unreadable = 1; },
                                                              [](ScanView& x) { x.folders_not_listed = 2; },
                                                              [](ScanView& x) { x.listing_stopped = true; }}) {
    ScanView w = v;
    set(w);
    EXPECT_TRUE(scan_indicator_spans(w, 1).warning);
  }
  EXPECT_EQ(ring_percent(ended(State::Done, 0)), 100) << "done is full whatever the counts";
  // Both this view and the finished one before it count 0 of 0 files, so the state alone decides
  // between 0 and 100, and the empty total must not end in a division by zero.
  EXPECT_EQ(ring_percent(ended(State::Stopped, 0)), 0);
  EXPECT_DOUBLE_EQ(ring_percent(running(1, 4)), 25);
  ScanView bytes = running(1, 4);
  bytes.bytes_total = 200;
  bytes.bytes_searched = 150;
  EXPECT_DOUBLE_EQ(ring_percent(bytes), 75) << "bytes before files";
}

TEST(ScanStatus, Sentences) {
  ScanView early = running(40, 100);
  early.current = "/data/src/deep/file-being-read.cpp";
  early.bytes_total = 2 * 1024 * 1024;
  early.bytes_searched = 150 * 1024;
  // Differs from the early view in the elapsed time alone, so the time is what lets the sizes and
  // the file name into the sentence.
  ScanView later = early;
  later.elapsed_seconds = 1;
  // The sentence names the total, "in 100 files", and tells the 40 really searched only in its
  // "stopped at" part.
  ScanView stopped = ended(State::Stopped, 0);
  stopped.files_searched = 40;
  stopped.files_total = 100;
  ScanView found = ended(State::Done, 1, 1);
  // Set to a number that must not show: once files have matches, the sentence counts those files
  // and not the total.
  found.files_total = 7;
  found.unreadable = 2;
  found.folders_listed = 1200;
  found.folders_not_listed = 1;
  ScanView listing = running(0, 5);
  listing.totals_growing = true;
  listing.folders_listed = 1;
  ScanView cut = ended(State::Done, 0);
  cut.folders_listed = 100000;
  // With this flag the folder count moves into "stopped listing at 100,000 folders" and the usual
  // "searched ... folders" part goes away.
  cut.listing_stopped = true;
  ScanView none_at_all = ended(State::Done, 0);
  none_at_all.files_total = 1;
  struct Case {
    const char* name;
    ScanView view;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"finished, no hits in one file", none_at_all, "No matches in 1 file"},
      {"finished, no hits in no file", ended(State::Done, 0), "No matches in 0 files"},
      {"one file, one hit", found,
       "1 file · 1 hit · 2 unreadable · searched 1,200 folders · 1 folder not listed"},
      {"stopped", stopped, "No matches in 100 files · stopped at 40 of 100"},
      {"the first second: counts only", early, "searching 40 of 100"},
      {"after a whole second: sizes and the name", later,
       "searching 40 of 100 · 150 KB of 2.0 MB · file-being-read.cpp"},
      {"while listing", listing, "searching 0 of 5 · listed 1 folder"},
      {"a listing cut short", cut, "No matches in 0 files · stopped listing at 100,000 folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(multi_search_status(c.view), c.want);
  }
}

TEST(ScanTexts, SizesAndGroups) {
  // Sizes divide by 1024, but the unit changes at 1000 already: 1000 bytes are 0.98 KB, shown as
  // "1.0 KB", and 3482 / 1024 gives 3.4. At 150 the decimal is gone. The last row is 5 * 1024 TB
  // and stays in TB, not in a larger unit.
  const std::vector<std::pair<uint64_t, std::string>> sizes = {
      {0, "0 bytes"},           {999, "999 bytes"},         {1000, "1.0 KB"},
      {1023, "1.0 KB"},         {3482, "3.4 KB"},           {150 * 1024, "150 KB"},
      {2 * 1024 * 1024, "2.0 MB"}, {uint64_t(5) << 50, "5120 TB"},
  };
  for (const auto& [bytes, want] : sizes) EXPECT_EQ(transfers::size_text(bytes), want) << bytes;
  EXPECT_EQ(transfers::grouped(999), "999");
  EXPECT_EQ(transfers::grouped(1000), "1,000");
  EXPECT_EQ(transfers::grouped(1234567), "1,234,567");
}

TEST(ScanPanel, TheSummaryOfAFinishedScan) {
  ScanView v = ended(State::Done, 0);
  v.files_searched = v.files_total = 12;
  // The searched bytes are left unset: a finished scan shows one size, the total, where a running
  // one shows "x of y".
  v.bytes_total = 3482;
  v.folders_listed = 2;
  v.elapsed_seconds = 0;
  // Seconds and nanoseconds are added up for the text: 0 s and 300,000,000 ns give "0.3 s".
  v.elapsed_nanos = 300'000'000;
  EXPECT_EQ(panel_summary(v), "Searched 12 of 12 files · 3.4 KB · 2 folders · 0.3 s");
  ScanView one = running(0, 1);
  one.bytes_total = 5000;
  // More than the total on purpose: 9000 is cut to 5000, and 5000 / 1024 gives 4.9 KB on both
  // sides of the "of".
  one.bytes_searched = 9000;
  EXPECT_EQ(panel_summary(one), "Searching 0 of 1 file · 4.9 KB of 4.9 KB") << "searched capped, no time";
  ScanView stopped = ended(State::Stopped, 0);
  stopped.files_searched = 1500;
  stopped.files_total = 2000;
  stopped.elapsed_seconds = 2;
  EXPECT_EQ(panel_summary(stopped), "Stopped at 1,500 of 2,000 files · 2.0 s");
}

// The progress bar is compared by its place among the lines only, so a marker stands in for its
// text.
std::vector<std::string> line_texts(const std::vector<PanelLine>& lines) {
  std::vector<std::string> out;
  for (const PanelLine& l : lines) out.push_back(l.kind == PanelLine::Kind::Progress ? "[bar]" : l.text);
  return out;
}

TEST(ScanPanel, LinesWithTheirConditionsAndTones) {
  ScanView quiet = ended(State::Done, 0);
  EXPECT_EQ(line_texts(panel_lines(quiet)),
            (std::vector<std::string>{"Search in all files", "Searched 0 of 0 files · 0.0 s", "No matches"}));

  // Turns on all the optional lines at once, so the expected list fixes their order as well as
  // their presence.
  ScanView busy = running(3, 9);
  busy.files_with_matches = 1;
  busy.hits = 5000;
  busy.hits_capped = true;
  busy.not_searched = 1;
  // Two more than the five failures pushed below; the last line, "and 2 more", comes from 7 - 5.
  busy.unreadable = 7;
  busy.folders_listed = 100000;
  busy.listing_stopped = true;
  busy.folders_not_listed = 1;
  for (int i = 0; i < 5; ++i) busy.failures.push_back({"/x/" + std::to_string(i), "Permission denied"});
  const std::vector<PanelLine> lines = panel_lines(busy);
  EXPECT_EQ(line_texts(lines),
            (std::vector<std::string>{"Search in all files", "[bar]", "Searching 3 of 9 files · 100,000 folders",
                                      "\u00a0", "1 file with matches · 5,000+ hits", "1 binary file not searched",
                                      "Stopped listing at 100,000 folders", "1 folder could not be listed",
                                      "/x/0: Permission denied", "/x/1: Permission denied", "/x/2: Permission denied",
                                      "/x/3: Permission denied", "/x/4: Permission denied",
                                      "and 2 more could not be read"}));
  using T = PanelLine::Tone;
  EXPECT_EQ(lines[2].tone, T::Muted);
  // The row of the file being read. None is set here, yet a non-breaking space fills the row, so
  // the lines after it keep their index whether or not there is a name.
  EXPECT_EQ(lines[3].tone, T::Muted);
  EXPECT_EQ(lines[4].tone, T::Normal);
  EXPECT_EQ(lines[5].tone, T::Muted);
  // Warnings start here: a cut listing, folders not listed and files not read. Binary files left
  // out, one line earlier, are only muted.
  EXPECT_EQ(lines[6].tone, T::Warning);
  EXPECT_EQ(lines[7].tone, T::Warning);
  EXPECT_EQ(lines[8].tone, T::Warning);
  EXPECT_EQ(lines.back().tone, T::Muted);

  ScanView two = running(0, 2);
  two.not_searched = 2;
  // 106 characters in all, so the path has to be shortened, and the part kept must include its
  // end, where the file name is.
  two.current = "/a/very/long/path/" + std::string(80, 'x') + "/end.txt";
  const std::vector<PanelLine> l2 = panel_lines(two);
  // A running scan says "yet"; a finished one with the same counts says just "No matches".
  EXPECT_EQ(l2[4].text, "No matches yet");
  EXPECT_EQ(l2[5].text, "2 binary files not searched");
  EXPECT_LE(view::measure::count_chars(l2[3].text), kFailurePathChars);
  EXPECT_TRUE(l2[3].text.ends_with("end.txt")) << l2[3].text;
}

TEST(ScanViewOf, FailuresAreListedOnlyWhenFilesWereUnreadableAndAtMostFive) {
  core::search_scan::ScanProgress p;
  // The raw states, as checked here and at the end of the test: 0 is running, 1 done, 2 stopped.
  p.state = 1;
  p.elapsed = 1500ms;
  p.files_done = 4;
  p.files_found = 4;
  p.binary_skipped = 1;
  p.walking = false;
  std::vector<core::search_scan::ScanFailure> failures;
  // A failure without a path, which has to come out as "an open file".
  failures.push_back({"Permission denied", std::nullopt, 0});
  // The paths differ only in their last digit, so a shortening that cut the end would make them
  // look alike.
  for (int i = 0; i < 6; ++i)
    failures.push_back({"Input/output error", "/" + std::string(60, 'd') + "/f" + std::to_string(i), uint32_t(i + 1)});
  ScanView none = scan_view_of(p, failures, 2);
  EXPECT_TRUE(none.failures.empty()) << "no unreadable count, no list";
  EXPECT_EQ(none.state, State::Done);
  EXPECT_EQ(none.elapsed_seconds, 1u);
  EXPECT_EQ(none.elapsed_nanos, 500'000'000u);
  EXPECT_EQ(none.not_searched, 1u);
  // This count comes from the third argument, not from the progress.
  EXPECT_EQ(none.files_with_matches, 2u);

  p.failure_count = 7;
  const ScanView v = scan_view_of(p, failures, 2);
  ASSERT_EQ(v.failures.size(), kListedFailures);
  EXPECT_EQ(v.failures[0], (ScanView::Failure{"an open file", "Permission denied"}));
  // Starts at 1 because entry 0 is the one without a path. Entry i therefore ends in "/f" and i -
  // 1, which also shows that the order of the failures is kept.
  for (size_t i = 1; i < v.failures.size(); ++i) {
    EXPECT_LE(view::measure::count_chars(v.failures[i].path), kFailurePathChars);
    EXPECT_TRUE(v.failures[i].path.ends_with("/f" + std::to_string(i - 1))) << v.failures[i].path;
  }
  p.state = 2;
  EXPECT_EQ(scan_view_of(p, {}, 0).state, State::Stopped);
  p.state = 0;
  EXPECT_EQ(scan_view_of(p, {}, 0).state, State::Running);
}

TEST(HitCountBadge, Text) {
  using view::stage::FileHitCount;
  // The first flag adds the "+" and the second the "≈"; the row with 0 hits sets the first alone.
  EXPECT_EQ(hit_count_text(FileHitCount{12, false, false}), "12");
  EXPECT_EQ(hit_count_text(FileHitCount{12, true, true}), "≈12+");
  EXPECT_EQ(hit_count_text(FileHitCount{0, true, false}), "0+");
}

TEST(WrappedStep, StepsWrapAtBothEndsAndStartAtTheEndTheyFace) {
  struct Case {
    std::optional<size_t> current;
    int step;
    size_t count, to;
  };
  // With three entries, 2 + 1 wraps to 0 and 0 - 1 wraps to 2. Without a current entry, forward
  // starts at 0 and backward at 2. A single entry steps to itself both ways.
  for (const Case c : {Case{std::nullopt, 1, 3, 0}, Case{std::nullopt, -1, 3, 2}, Case{1, 1, 3, 2}, Case{2, 1, 3, 0},
                       Case{0, -1, 3, 2}, Case{0, 1, 1, 0}, Case{0, -1, 1, 0}})
    EXPECT_EQ(wrapped_step(c.current, c.step, c.count), c.to)
        << (c.current ? int(*c.current) : -1) << " " << c.step << " of " << c.count;
}

// ---- stepping from file to file

template <class K>
struct Steps {
  // One entry for each loaded match, holding the key of its file; the current match is an index
  // into this list.
  std::vector<K> matches;
  // The found files in display order, including those that have no entry in the matches.
  FileOrder<K> files;
  // The result is a match index, a file key when that file has no loaded matches, or empty when
  // there is nowhere to go.
  FileStep<K> step(std::optional<size_t> current, std::optional<K> chosen, int direction) const {
    return step_through_files<K>(matches, current, chosen, direction, files);
  }
};

// A step first stays inside the current file while it has a further match that way, then goes to
// the neighbouring file in display order. That file is entered at its first match going forward
// and at its last going backward.
template <class K>
void expect_both_key_types(const K a, const K b, const K c, const K d) {
  // Files a, b, c, d in display order; the matches of a (2), c (1) and d (1)
  // are known, b's are not.
  const Steps<K> s{{a, a, c, d}, FileOrder<K>::of({a, b, c, d})};
  using R = FileStep<K>;
  EXPECT_EQ(s.step(0, std::nullopt, 1), R{size_t{1}}) << "inside a file";
  EXPECT_EQ(s.step(1, std::nullopt, 1), R{b}) << "a file whose matches are not loaded is stepped to as a file";
  EXPECT_EQ(s.step(3, std::nullopt, 1), R{size_t{0}}) << "next from the last match of the last file wraps";
  EXPECT_EQ(s.step(0, std::nullopt, -1), R{size_t{3}}) << "previous from the first match wraps to the last";
  EXPECT_EQ(s.step(2, std::nullopt, -1), R{b}) << "backwards into b";
  EXPECT_EQ(s.step(std::nullopt, std::nullopt, 1), R{size_t{0}}) << "no current match: the first file";
  EXPECT_EQ(s.step(std::nullopt, std::nullopt, -1), R{size_t{3}}) << "no current match: the last file";
  EXPECT_EQ(s.step(9, std::nullopt, 1), R{size_t{0}}) << "an index past the list is no current match";
  // From match 0 alone the step would go to match 1; the chosen file overrides the current match.
  EXPECT_EQ(s.step(0, a, 1), R{b}) << "a chosen file steps to the next file though a has more matches";
  // The file after b is c, whose only match has index 2.
  EXPECT_EQ(s.step(std::nullopt, b, 1), R{size_t{2}});
  EXPECT_EQ(s.step(std::nullopt, b, -1), R{size_t{1}}) << "backwards lands on a's last match";
  // Matches without any files in the order: a step inside a file needs only the matches, one that
  // leaves it needs the files.
  const Steps<K> gone{{a, a}, FileOrder<K>::of({})};
  EXPECT_EQ(gone.step(1, std::nullopt, -1), R{size_t{0}}) << "still inside the file";
  EXPECT_EQ(gone.step(1, std::nullopt, 1), R{}) << "no files: nowhere";
  // Neither c nor d has a loaded match here, so both ends are returned as files.
  const Steps<K> absent{{a}, FileOrder<K>::of({c, d})};
  EXPECT_EQ(absent.step(0, std::nullopt, 1), R{c}) << "a current file not among the files: the first";
  EXPECT_EQ(absent.step(0, std::nullopt, -1), R{d});
}

TEST(StepThroughFiles, CompareTabKeys) {
  // The ids are not ascending, so steps that followed the ids instead of the display order would
  // fail.
  expect_both_key_types(FileAlignId{4}, FileAlignId{1}, FileAlignId{7}, FileAlignId{2});
}

TEST(StepThroughFiles, ExplorerKeys) {
  // The first two keys share a file id and differ in the first field alone, so both fields must
  // count when keys are compared.
  expect_both_key_types(ListedFile{0, FileId{5}}, ListedFile{1, FileId{5}}, ListedFile{0, FileId{1}},
                        ListedFile{1, FileId{2}});
}

TEST(FoundFilesOrder, ByPlaceInTheTotalOrderStableAndWithoutTheHidden) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Chosen for the hard cases of sorting: equal places, both zeros, a NaN and a file without a
  // place.
  const std::map<uint32_t, std::optional<double>> places{
      {0, 5.0}, {1, std::nullopt}, {2, 1.0}, {3, 5.0}, {4, -0.0}, {5, 0.0}, {6, nan}, {7, 2.5}};
  const auto place = [&](FileAlignId f) { return places.at(f.value); };
  const FileOrder<FileAlignId> o = order_found_files(
      {FileAlignId{3}, FileAlignId{0}, FileAlignId{1}, FileAlignId{6}, FileAlignId{2}, FileAlignId{5}, FileAlignId{4},
       FileAlignId{7}},
      place);
  // Files 3 and 0 share place 5.0 and keep the order they were given in. File 5 was given before
  // 4, yet -0.0 sorts before 0.0, which a plain "<" would treat as equal. The NaN goes last, and
  // file 1, without a place, is left out.
  EXPECT_EQ(o.files, (std::vector<FileAlignId>{FileAlignId{4}, FileAlignId{5}, FileAlignId{2}, FileAlignId{7},
                                               FileAlignId{3}, FileAlignId{0}, FileAlignId{6}}));
  EXPECT_EQ(o.index_of(FileAlignId{3}), std::optional<size_t>(4));
  EXPECT_FALSE(o.index_of(FileAlignId{1})) << "hidden from the rows";
}

TEST(FoundFilesOrder, TheCacheRebuildsOnlyForANewHitMapItsGrowthOrAProjection) {
  FoundOrderCache cache;
  // Counts the calls for the found files, and so the rebuilds of the order.
  size_t asked = 0;
  const auto found = [&] {
    ++asked;
    return std::vector<FileAlignId>{FileAlignId{1}, FileAlignId{0}};
  };
  const auto place = [](FileAlignId f) { return std::optional<double>(f.value); };
  // The map stays empty throughout; its growth is told to the cache by the second argument of get,
  // and the projection by the third.
  auto hits = std::make_shared<const view::stage::FileHits>();
  EXPECT_EQ(cache.get(hits, 1, 1, found, place).files.size(), 2u);
  cache.get(hits, 1, 1, found, place);
  EXPECT_EQ(asked, 1u);
  cache.get(hits, 1, 2, found, place);
  EXPECT_EQ(asked, 2u) << "a new projection";
  cache.get(hits, 2, 2, found, place);
  EXPECT_EQ(asked, 3u) << "the same map grown in place";
  // The first map is still held by the variable above, so the new one cannot get the same address:
  // the cache has to tell them apart by identity, not by content.
  cache.get(std::make_shared<const view::stage::FileHits>(), 2, 2, found, place);
  EXPECT_EQ(asked, 4u) << "a new hit map, however equal";
  EXPECT_TRUE(cache.get(nullptr, 2, 2, found, place).files.empty()) << "no search in all files";
  EXPECT_EQ(asked, 4u);
}

// ---- the explorer's collection steps

TEST(ExplorerSearch, PanelsWalked) {
  const PanelPlace left{"/l", "/l/src", false}, right{"/r", "/r", true};
  const std::array<std::optional<PanelPlace>, 2> both{left, right};
  EXPECT_EQ(panels_walked(both, std::nullopt, std::nullopt), (std::vector<PanelWalk>{{0, left}, {1, right}}));
  EXPECT_EQ(panels_walked(both, uint8_t{1}, std::nullopt), (std::vector<PanelWalk>{{1, right}}));
  // The second argument keeps one panel only, the third leaves one out. Naming the same panel in
  // both, as in the next check, leaves nothing to walk.
  EXPECT_EQ(panels_walked(both, std::nullopt, 0u), (std::vector<PanelWalk>{{1, right}}));
  EXPECT_TRUE(panels_walked(both, uint8_t{0}, 0u).empty());
  // A missing panel is skipped, and the other keeps its index 1 instead of moving up to 0.
  EXPECT_EQ(panels_walked({std::nullopt, right}, std::nullopt, std::nullopt), (std::vector<PanelWalk>{{1, right}}));
}

TEST(ExplorerSearch, OpenContentsByPathTheLaterFileWinning) {
  // Declared before the snapshots, so it is destroyed after them.
  core::testing::TempDir dir;
  const auto snap = [&](const std::string& name, const std::string& bytes) {
    auto c = core::content::FileContentReadonly::open(dir.write(name, bytes));
    EXPECT_TRUE(c);
    return core::content::ContentSnapshot::of_loaded(*c);
  };
  const auto a = snap("a", "first\n"), b = snap("b", "second\n"), c = snap("c", "third\n");
  // Ids 2 and 3 share a path and 4 has none, so four files must give two entries.
  const std::map<uint32_t, std::optional<std::filesystem::path>> paths{
      {1, "/p/one"}, {2, "/p/same"}, {3, "/p/same"}, {4, std::nullopt}};
  const auto path_of = [&](FileId f) { return paths.at(f.value); };
  // Given out of order: by id, 3 comes after 2 and wins "/p/same".
  const auto table = open_contents({{FileId{3}, c}, {FileId{1}, a}, {FileId{2}, b}, {FileId{4}, a}}, path_of);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("/p/one").revision, a.revision);
  // The revision tells which snapshot was kept: that of id 3, though it was given first.
  EXPECT_EQ(table.at("/p/same").revision, c.revision);
}

}  // namespace
}  // namespace quibra::ui::multi_search
