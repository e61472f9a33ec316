// The find bar: its status over real searches, the search it opens with, the
// options it remembers, the side menu and the needle of a selection as
// pure pieces; then the bar in a real window over a real comparison, its
// clicks, the remembered toggles in layout.json and the find requests.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <fstream>
#include <thread>

#include "core/vfs/test_temp_dir.h"
#include "fmt/format.h"
#include "toolkit/headless.h"
#include "ui/compare_view/opened_pair_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using app::layout::FindToggles;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using core::search_query::QueryMode;
using find_bar::Status;
using multi_search::ScanView;
using view::search::FileSearchState;
using view::search::ListedFile;
using view::search::SearchSpec;
using namespace std::chrono_literals;

// Every field other than the needle and its mode stays at its default, so a test that compares
// whole specs states only what it changes. The status tests also compile such a spec to get the
// error text they expect.
SearchSpec spec_of(std::string text, QueryMode mode = QueryMode::Text) {
  SearchSpec s;
  s.query.text = std::move(text);
  s.query.mode = mode;
  return s;
}

// ---------------------------------------------------------------------------
// The status, over the explorer's search of real files

class FindStatus : public ::testing::Test {
 protected:
  // Each call writes a file of its own, f0, f1 and so on, so the snapshots one test holds side by
  // side never share a file.
  ContentSnapshot open(const std::string& bytes) {
    auto content = FileContentReadonly::open(dir.write("f" + std::to_string(next++), bytes));
    EXPECT_TRUE(content);
    return ContentSnapshot::of_loaded(*content);
  }
  // Scans the file into the state with at most `budget` bytes.
  void scan(FileSearchState& state, const ContentSnapshot& snap, uint64_t budget = uint64_t{64} << 20) {
    // The default budget is 64 MiB, more than the largest file here (6,000,000 bytes), so a call
    // without a budget reaches the end of the file in one go. The spec has to be set before this,
    // as the scan looks for the needle the state holds then.
    state.sync_file(ListedFile{0, core::model::FileId{1}}, 0, snap, snap.revision, false, budget);
  }
  std::string repeated(std::string_view line, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += line;
    return out;
  }
  core::testing::TempDir dir;
  int next = 0;
};

// Each case prepares a fresh state and compares the whole status, text and error flag. The three
// snapshots are shared by the cases and only read.
TEST_F(FindStatus, EachRuleInItsOrder) {
  const ContentSnapshot seven = open(repeated("a needle\n", 7));
  const ContentSnapshot none = open("hay\n");
  // 6000 lines give 6000 hits for "x", which is past the 5000 where the count stops.
  const ContentSnapshot many = open(repeated("x\n", 6000));
  struct Case {
    const char* name;
    std::function<void(FileSearchState&)> prepare;
    Status want;
  };
  const std::vector<Case> cases = {
      {"an empty needle says nothing", [&](FileSearchState& s) { s.set_spec(spec_of("")); }, {}},
      {"no hit", [&](FileSearchState& s) {
         s.set_spec(spec_of("needle"));
         scan(s, none);
       }, {"No matches"}},
      {"hits without a current one", [&](FileSearchState& s) {
         s.set_spec(spec_of("needle"));
         scan(s, seven);
         // The scan only counts the hits. The ordered list, which a position is looked up in, is
         // handed over separately, so cases that deal with a position fill it here.
         s.set_ordered(s.iter_hits());
       }, {"– of 7"}},
      {"a current hit counts from 1", [&](FileSearchState& s) {
         s.set_spec(spec_of("needle"));
         scan(s, seven);
         s.set_ordered(s.iter_hits());
         // The index is from zero and the status counts from one: ordered()[2] reads "3 of 7".
         s.set_current(s.ordered()[2]);
       }, {"3 of 7"}},
      {"a current hit no longer among the hits", [&](FileSearchState& s) {
         s.set_spec(spec_of("needle"));
         scan(s, seven);
         auto hits = s.iter_hits();
         // The last hit is made current and then left out of the ordered list. The total still
         // comes from the scan and stays 7, but the current hit has no place in the list, so the
         // position becomes a dash.
         s.set_current(hits.back());
         hits.pop_back();
         s.set_ordered(hits);
       }, {"– of 7"}},
      {"a count stopped at its cap shows no position", [&](FileSearchState& s) {
         s.set_spec(spec_of("x"));
         scan(s, many);
         s.set_ordered(s.iter_hits());
         // The current hit is the first in the list and could be shown as 1, which proves that it
         // is the cap that suppresses the position and not a missing hit.
         s.set_current(s.ordered()[0]);
       }, {"5000+ (truncated)"}},
      {"an invalid regular expression, whatever the hits were", [&](FileSearchState& s) {
         s.set_spec(spec_of("needle"));
         scan(s, seven);
         // The spec is replaced after seven hits were found, so the error has to win over counters
         // that were valid a moment ago. The expected text is taken from the query's own compile,
         // which keeps the test free of the regex library's wording.
         s.set_spec(spec_of("needle(", QueryMode::Regex));
       }, {spec_of("needle(", QueryMode::Regex).query.compile().error(), true}},
      {"hex bytes that do not parse", [&](FileSearchState& s) { s.set_spec(spec_of("4g", QueryMode::Hex)); },
       {spec_of("4g", QueryMode::Hex).query.compile().error(), true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSearchState state;
    c.prepare(state);
    EXPECT_EQ(find_bar::find_status(state), c.want);
  }
}

TEST_F(FindStatus, ALargeFileBeingScannedNeverReadsAHundredPercent) {
  // The budget leaves the last bytes.
  const ContentSnapshot big = open(repeated("haystack line without it\n", 240'000));
  FileSearchState state;
  state.set_spec(spec_of("needle"));
  scan(state, big, big.len_bytes() - 100);
  // With nothing pending the status would go straight to "No matches", and the percentage would
  // not be tested at all.
  ASSERT_TRUE(state.pending_bytes());
  EXPECT_EQ(find_bar::find_status(state), (Status{"Scanning… 99%"}));
  // The same snapshot at the same revision is scanned again with the full budget, which covers the
  // bytes left over and lets the status settle.
  scan(state, big);
  EXPECT_EQ(find_bar::find_status(state), (Status{"No matches"}));
}

// ---------------------------------------------------------------------------
// The pure pieces

TEST(FindOpenSpec, RememberedTogglesSetTheFlagsAndTheModeButKeepTheNeedleAndSides) {
  // The starting search has a mode and a side scope that are not the defaults, so a result rebuilt
  // from an empty spec would show up as a lost side or needle.
  SearchSpec hex = spec_of("48 65", QueryMode::Hex);
  hex.sides = 1;
  struct Case {
    const char* name;
    std::optional<FindToggles> remembered;
    SearchSpec want;
  };
  SearchSpec plain = hex;
  plain.query.mode = QueryMode::Text;
  plain.matches_only = true;  // every_file_shown off
  SearchSpec regex = plain;
  regex.query.mode = QueryMode::Regex;
  regex.query.case_sensitive = regex.query.whole_word = regex.differences_only = true;
  // The remembered flag has the opposite sense to the search's: every_file_shown on means
  // matches_only off, and the reverse.
  regex.matches_only = false;
  // FindToggles is filled by position: case, whole word, regex, differences only, every file
  // shown, keep case. Inserting or moving a field changes what each of these lists means. The last
  // value has no counterpart in the search, so it leaves no trace in the expected spec.
  const std::vector<Case> cases = {
      {"nothing remembered keeps the search", std::nullopt, hex},
      {"a hex search reopens as plain text", FindToggles{}, plain},
      {"every remembered toggle", FindToggles{true, true, true, true, true, true}, regex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchSpec got = find_bar::find_open_spec(hex, c.remembered);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.query.mode, c.want.query.mode);
    // The needle stays exactly as typed, even when a hex search turns into a text search: the
    // digits and the space are then searched for literally.
    EXPECT_EQ(got.query.text, "48 65");
    EXPECT_EQ(got.sides, uint8_t{1});
  }
}

TEST(TogglesAfter, OnlyAChangeOfTheFirstFiveIsWritten) {
  // Regex, differences only and keep case are on in the stored record so that losing one of them
  // can be seen. With regex off, for example, a hex search that wrongly cleared it would look the
  // same as one that kept it.
  const FindToggles stored{false, false, true, true, false, true};
  // The search is derived from the stored record itself, so opening the bar and changing nothing
  // has to give no record to write.
  SearchSpec spec = find_bar::find_open_spec(spec_of("x"), stored);
  EXPECT_FALSE(find_bar::toggles_after(stored, spec, false)) << "the search as opened";
  struct Case {
    const char* name;
    std::function<void(SearchSpec&)> change;
    bool explorer;
    std::optional<FindToggles> want;
  };
  // Each expected record differs from the stored one in a single field and carries keep case on
  // unchanged. Where the only change is one the record does not hold, the result is none and not
  // an equal record, as a returned record means a write.
  const std::vector<Case> cases = {
      {"hex mode keeps the stored regex", [](SearchSpec& s) { s.query.mode = QueryMode::Hex; }, false, std::nullopt},
      {"the side scope is not remembered", [](SearchSpec& s) { s.sides = 0; }, false, std::nullopt},
      {"case", [](SearchSpec& s) { s.query.case_sensitive = true; }, false, FindToggles{true, false, true, true, false, true}},
      {"text mode clears regex", [](SearchSpec& s) { s.query.mode = QueryMode::Text; }, false,
       FindToggles{false, false, false, true, false, true}},
      {"narrow off shows every file", [](SearchSpec& s) { s.matches_only = false; }, false,
       FindToggles{false, false, true, true, true, true}},
      {"differences only in a compare tab", [](SearchSpec& s) { s.differences_only = false; }, false,
       FindToggles{false, false, true, false, false, true}},
      {"an explorer tab keeps the stored differences only", [](SearchSpec& s) { s.differences_only = false; }, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a copy of the opened search, so no change carries over into the next case.
    SearchSpec changed = spec;
    c.change(changed);
    EXPECT_EQ(find_bar::toggles_after(stored, changed, c.explorer), c.want);
  }
}

TEST(SideMenu, ThreeScopesInOrderWithTheCurrentOneChecked) {
  std::vector<std::optional<uint8_t>> chosen;
  // Scope 1 is the right side and sits in the third row, because the first row is "both" with no
  // side number. Side n is therefore row n + 1, and the check mark is expected at index 2.
  const auto items = find_bar::side_menu_items(uint8_t{1}, [&](std::optional<uint8_t> s) { chosen.push_back(s); });
  ASSERT_EQ(items.size(), 3u);
  const std::array<const char*, 3> labels{"Both sides", "Left side", "Right side"};
  const std::array<const char*, 3> icons{"icons/sides-both.svg", "icons/sides-left.svg", "icons/sides-right.svg"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].label, labels[i]);
    EXPECT_EQ(items[i].icon, icons[i]);
    EXPECT_EQ(items[i].checked, i == 2) << labels[i];
    // Running the rows' actions in order records what each one passes on. This catches a "both"
    // row that sends side 0 in place of an empty value.
    items[i].action();
  }
  EXPECT_THAT(chosen, ::testing::ElementsAre(std::nullopt, uint8_t{0}, uint8_t{1}));
  EXPECT_EQ(find_bar::scope_choice(uint8_t{0}).icon, "icons/sides-left.svg");
  EXPECT_EQ(find_bar::scope_choice(std::nullopt).label, "Both sides");
}

TEST(NeedleInLine, OneLineOfAtMost256BytesOfValidTextThatIsNotOnlyWhiteSpace) {
  // The line is longer than the limit, so the 257-byte case is refused for its length; on a
  // shorter line the end would just be clamped.
  const std::string long_line(300, 'a');
  struct Case {
    const char* name;
    std::string line;
    uint32_t start, end;
    std::optional<std::string> want;
  };
  // Columns are bytes. In "abc", 5 to 9 clamps to 3 to 3, which is empty and gives none. The two
  // no-break spaces take 2 + 3 bytes, hence the end at 5. The é takes bytes 1 and 2, so an end at
  // 2 cuts it in half. A needle over the limit is refused and not shortened, and white space
  // around a word is kept. The literal with the invalid byte is split so that the b is not read as
  // part of the hex escape.
  const std::vector<Case> cases = {
      {"a word", "find the needle here", 9, 15, "needle"},
      {"an end past the line is clamped", "abc", 1, 90, "bc"},
      {"both past the line", "abc", 5, 9, std::nullopt},
      {"empty", "abc", 2, 2, std::nullopt},
      {"256 bytes", long_line, 0, 256, std::string(256, 'a')},
      {"257 bytes", long_line, 0, 257, std::nullopt},
      {"spaces and tabs only", "a \t \t b", 1, 6, std::nullopt},
      {"no-break spaces only", "\u00a0\u3000", 0, 5, std::nullopt},
      {"white space around a word", "  x  ", 0, 5, "  x  "},
      {"a cut inside a character", "h\u00e9llo", 0, 2, std::nullopt},
      {"invalid bytes", "a\xff" "b", 0, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_bar::needle_in_line(c.line, c.start, c.end), c.want);
  }
}

TEST(SettleStatus, AnErrorPassesNoScanViewAndAScanSpeaksForEmptyLoadedFiles) {
  struct Case {
    const char* name;
    Status status;
    bool scan, loaded_hits;
    Status want;
    bool want_scan;
  };
  const std::vector<Case> cases = {
      {"error", {"bad", true}, true, false, {"bad", true}, false},
      {"a scan and no loaded hit", {"No matches"}, true, false, {}, true},
      {"a scan and loaded hits", {"– of 2"}, true, true, {"– of 2"}, true},
      {"no scan", {"No matches"}, false, false, {"No matches"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // settle_status changes both of its arguments in place, so it gets copies and both are checked
    // afterwards.
    Status status = c.status;
    std::optional<ScanView> scan;
    // A default scan view is enough here, since only its presence is compared.
    if (c.scan) scan.emplace();
    find_bar::settle_status(status, scan, c.loaded_hits);
    EXPECT_EQ(status, c.want);
    EXPECT_EQ(scan.has_value(), c.want_scan);
  }
}

// ---------------------------------------------------------------------------
// The bar in a real window over a real comparison

class FindBar : public testing::ShellTest {
 protected:
  // The compare tab on a–b, active and ready, and the layout store on a
  // file of its own that the writer writes at once.
  void start() {
    // A test writes its files under a and b before it calls start(), because the comparison opened
    // here loads those two folders.
    install();
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    r().ensure_compare_tab(tab, {dir / "a", dir / "b"});
    // Waits for the load and for the final statuses, so that the first frame and the tests after
    // it work on a settled comparison.
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    // Every test begins with the default toggles on disk. A test that needs others calls
    // use_layout again before the bar is first opened, since that opening is what reads them.
    use_layout(FindToggles{});
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    frame(r());
  }
  void use_layout(const FindToggles& stored) {
    layout_path = dir / "find-layout.json";
    r().layout = std::make_shared<app::layout::LayoutStore>(
        app::layout::LayoutStore::load_with_path(layout_path, dir / "settings.json", 0ms));
    // A missing file was written as it was seeded, and may already hold
    // `stored`: the update's own write is waited for by count, or it could
    // replace the file after a test took its baseline.
    const uint64_t seeded = r().layout->writes();
    // Only the find record is replaced. On a second call the new store loads the file the earlier
    // one left, so its other fields carry over.
    r().layout->update([&](app::layout::Layout& l) { l.find = stored; });
    for (auto deadline = std::chrono::steady_clock::now() + 60s; r().layout->writes() == seeded;) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the update was never written";
      std::this_thread::sleep_for(2ms);
    }
    wait_for_write([&](const FindToggles& t) { return t == stored; });
  }
  // The toggles layout.json holds, read back from the file.
  std::optional<FindToggles> on_disk() {
    // Reads the file and not the store's snapshot, so a wait on it ends only when the writer has
    // really written. A failed load gives none, which the wait takes as "not yet".
    auto l = app::layout::load_from_disk(layout_path);
    if (!l) return std::nullopt;
    return l->find;
  }
  // The condition is tested before the deadline, so a record that is already right passes at once,
  // even when the thread was held up for long.
  void wait_for_write(const std::function<bool(const FindToggles&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      auto t = on_disk();
      if (t && done(*t)) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "layout.json never followed";
      std::this_thread::sleep_for(2ms);
    }
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::search::PairSearchState& search() { return state().stage.aligned.search; }
  bool shows(const std::string& id) {
    // Matches a whole path or its last segment, so an id needs its index when the dump has one:
    // "find-bar-row[1]" is found, a bare "find-bar-row" is not.
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  bool shows_any_find_id() {
    // Looks for the prefix anywhere in the path, so one element left over from the bar, its rows
    // or its side menu is enough to count.
    for (const std::string& p : dump_paths(r()))
      if (p.find("/find-") != std::string::npos) return true;
    return false;
  }
  // A request is only stored here, and the frame that follows carries it out. Code 0 opens the
  // bar, 1 opens it with the replace row, 2 toggles it, 3 steps to the next hit, 4 to the previous
  // one, and 5 searches for the selection. Text and focus asked for by a request reach the input
  // in a frame too.
  void request(uint8_t code) {
    r().find_request = code;
    frame(r());
  }
  // The frame after the click draws what the handler changed, so a test can look for elements or
  // press another button straight away.
  void press(const std::string& id) {
    click(r(), id);
    frame(r());
  }
  FileAlignId pair(const std::string& name) {
    const auto ready = r().ready_compare(tab);
    const auto& session = *ready->session;
    // Looks at the left side only, so a file that exists just on the right is not found by its
    // name.
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i)
      if (const auto& side = session.file_align(FileAlignId{i}).sides[0];
          side && session.side(core::model::SideId{0}).file(*side).name == name)
        return FileAlignId{i};
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so the failure is recorded and pair 0 is returned in its place.
    ADD_FAILURE() << "no pair " << name;
    return FileAlignId{0};
  }
  void open_pair(FileAlignId p) {
    // The call toggles, so on a pair that is already expanded it would close it and the wait below
    // would run out.
    if (!state().stage.aligned.is_expanded(p)) r().aligned_toggle_pair(tab, p);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // The ready comparison is fetched anew on each turn, and the outbox and the platform's queue
    // are run by hand, as no frame is drawn while this waits.
    while (!testing::pair_laid_out(*r().ready_compare(tab), p)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  // The editor on the left file of the pair, with the one selection.
  void select(FileAlignId p, view::text_cursor::Point from, view::text_cursor::Point to) {
    const auto ready = r().ready_compare(tab);
    const auto file = ready->session->file_align(p).sides[0];
    ASSERT_TRUE(file);
    // Focus and selection are set directly, without mouse events. The points are a line and a byte
    // column, both from zero.
    r().editor.text_focus = EditorFocus{tab, 0, *file};
    r().editor.selections = sel::Selections::single({from, to});
  }
  size_t count(std::string_view prefix) const {
    return std::ranges::count_if(traced, [&](const std::string& t) { return t.starts_with(prefix); });
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
  fs::path layout_path;
  std::vector<std::string> traced;
};

TEST_F(FindBar, TheFirstOpeningInATabTakesTheRememberedTogglesAndASecondKeepsWhatWasSetThere) {
  write(dir / "a/x.txt", "needle\n");
  write(dir / "b/x.txt", "needle\n");
  start();
  use_layout(FindToggles{true, true, true, true, false, false});
  request(0);
  ASSERT_TRUE(state().find_bar_open);
  EXPECT_TRUE(state().find_toggles_seeded);
  const SearchSpec& seeded = search().spec();
  EXPECT_TRUE(seeded.query.case_sensitive);
  EXPECT_TRUE(seeded.query.whole_word);
  EXPECT_EQ(seeded.query.mode, QueryMode::Regex);
  EXPECT_TRUE(seeded.differences_only);
  EXPECT_TRUE(seeded.matches_only) << "every_file_shown off is narrow";
  EXPECT_TRUE(shows("find-input")) << "the bar is drawn";

  // Set here, then closed and opened again under other remembered toggles.
  press("find-word");
  EXPECT_FALSE(search().spec().query.whole_word);
  press("find-close");
  ASSERT_FALSE(state().find_bar_open);
  // The remembered record is now all off. Were the tab seeded a second time, case would be lost
  // and the mode would fall back to text.
  use_layout(FindToggles{});
  request(0);
  EXPECT_TRUE(state().find_bar_open);
  EXPECT_TRUE(search().spec().query.case_sensitive) << "the tab keeps its own";
  EXPECT_FALSE(search().spec().query.whole_word);
  EXPECT_EQ(search().spec().query.mode, QueryMode::Regex);
}

TEST_F(FindBar, WhatTheBarHoldsIsTheTabsFindTextAndTheWindows) {
  write(dir / "a/x.txt", "needle\n");
  write(dir / "b/x.txt", "needle\n");
  start();
  request(0);
  r().find_input.set_text("needle");
  frame(r());
  EXPECT_EQ(state().find_text, "needle");
  EXPECT_EQ(r().find_text, "needle");
  // Another tab made active and this one again: the input shows its text.
  const app::QuibraURI blank{app::QuibraURI::Start{}};
  const app::TabId other = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
  r().state.activate_tab(other);
  frame(r());
  r().find_input.set_text("elsewhere");
  // The input still holds the other text when the tab comes back, and no frame has run in between.
  // The frame has to write the tab's own text into the input before it reads the input, or
  // "elsewhere" would become this tab's needle.
  r().state.activate_tab(tab);
  frame(r());
  EXPECT_EQ(r().find_input.text(), "needle");
  EXPECT_EQ(search().spec().query.text, "needle");
}

TEST_F(FindBar, ToggleClicksWriteTheRememberedRecordOnlyWhenItChanges) {
  write(dir / "a/x.txt", "needle\n");
  write(dir / "b/x.txt", "needle\n");
  start();
  request(0);
  // The count and the file's state are taken after the bar was opened, so nothing written during
  // the setup is charged to the clicks.
  const uint64_t writes = r().layout->writes();
  struct stat before{};
  ASSERT_EQ(::stat(layout_path.c_str(), &before), 0);

  // Hex on and off: the stored regex never moves, nothing is written.
  press("find-hex");
  EXPECT_EQ(search().spec().query.mode, QueryMode::Hex);
  press("find-hex");
  EXPECT_EQ(search().spec().query.mode, QueryMode::Text);
  EXPECT_EQ(r().layout->snapshot().find, FindToggles{});
  struct stat after{};
  ASSERT_EQ(::stat(layout_path.c_str(), &after), 0);
  // Renaming a new file over the old one changes the inode, and writing in place changes the
  // modification time, so together they show a write of either kind.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  // A change is written; the writer takes the signals in order, so had the
  // hex clicks signalled, their writes would have come first.
  press("find-case");
  wait_for_write([](const FindToggles& t) { return t.case_sensitive; });
  // The file is in place a moment before the writer counts it.
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       r().layout->writes() == writes && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(2ms);
  // Exactly one more write than before the hex clicks: the case click made it, and the two hex
  // clicks made none.
  EXPECT_EQ(r().layout->writes(), writes + 1);

  // Regular expression while in hex mode leaves hex mode; hex again keeps
  // the stored regex.
  press("find-hex");
  press("find-regex");
  EXPECT_EQ(search().spec().query.mode, QueryMode::Regex);
  wait_for_write([](const FindToggles& t) { return t.regex; });
  press("find-hex");
  // Leaving hex goes to text mode and not back to regex, so it is this second click that clears
  // the stored regex. The first one, into hex, left it on.
  press("find-hex");
  EXPECT_EQ(search().spec().query.mode, QueryMode::Text);
  wait_for_write([](const FindToggles& t) { return !t.regex; });

  // Keep case is the replace row's and flips what the button showed.
  request(1);
  press("find-keep-case");
  wait_for_write([](const FindToggles& t) { return t.keep_case; });
  press("find-keep-case");
  wait_for_write([](const FindToggles& t) { return !t.keep_case; });
  // Case was switched on several writes ago and is still there, so a write for one toggle keeps
  // the others.
  EXPECT_TRUE(on_disk()->case_sensitive);
}

TEST_F(FindBar, NavigationAndReplaceAreDisabledUntilTheLoadedFilesHaveAHit) {
  write(dir / "a/x.txt", "a needle\nhay\n");
  write(dir / "b/x.txt", "a needle\n");
  start();
  // Navigation counts hits in loaded files, so the pair has to be open before a hit can enable the
  // buttons. The needle stands once on each side, which gives the total of 2 below.
  open_pair(pair("x.txt"));
  request(1);
  r().find_input.set_text("absent");
  frame(r());
  frame(r());
  EXPECT_EQ(find_bar::find_status(search()).text, "No matches");
  const auto left_text = [&] {
    const auto ready = r().ready_compare(tab);
    const auto file = ready->session->file_align(pair("x.txt")).sides[0];
    // The content is taken from the current snapshot on every call, as an edit shows only in a
    // later one. While no content is there the result is empty, which never equals the text waited
    // for.
    const auto content = ready->snapshot->content(core::model::SideId{0}, *file);
    return content ? std::string(content->contiguous_bytes().view()) : std::string();
  };
  const size_t logged = r().shell->log.entries().size();
  // The buttons are pressed with a valid query that has no hits. No current match and no new log
  // entry show that neither a step nor a replace got through.
  for (const char* id : {"find-prev", "find-next", "find-replace", "find-replace-all"}) press(id);
  EXPECT_FALSE(search().current());
  EXPECT_EQ(r().shell->log.entries().size(), logged) << "no replace ran";

  r().find_input.set_text("needle");
  frame(r());
  frame(r());
  EXPECT_EQ(find_bar::find_status(search()).text, "– of 2");
  press("find-prev");
  EXPECT_EQ(find_bar::find_status(search()).text, "2 of 2") << "previous without a current hit: the last";
  press("find-next");
  EXPECT_EQ(find_bar::find_status(search()).text, "1 of 2") << "next from the last wraps";
  r().replace_input.set_text("pin");
  // The current match is the first of two, the one in the left file, so only "needle" on the left
  // becomes "pin". The edit lands later, hence the loop that runs the queues until the text has
  // changed.
  press("find-replace");
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (left_text() != "a pin\nhay\n") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << left_text();
    r().outbox->flush();
    platform.run_until_idle();
    std::this_thread::sleep_for(1ms);
  }

  // A needle that does not compile: its message, no hits, nothing aborts.
  press("find-regex");
  r().find_input.set_text("needle(");
  frame(r());
  const Status status = find_bar::find_status(search());
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.text, spec_of("needle(", QueryMode::Regex).query.compile().error());
  EXPECT_EQ(search().total_hits(), 0u);
  // Only the first 12 bytes of the message are looked for, so the check does not depend on the
  // whole of it being painted.
  EXPECT_TRUE(painted(r(), status.text.substr(0, 12)));
}

TEST_F(FindBar, TheSideMenuChecksTheCurrentScopeAndSetsTheOneChosen) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  start();
  request(0);
  press("find-scope");
  ASSERT_TRUE(r().find_scope_menu);
  ASSERT_TRUE(shows("find-scope-item[2]"));
  // Taken before the choice, so that a write caused by choosing a scope would show as a higher
  // count.
  const uint64_t writes = r().layout->writes();
  press("find-scope-item[2]");
  EXPECT_EQ(search().spec().sides, uint8_t{1});
  EXPECT_FALSE(r().find_scope_menu) << "choosing closes it";
  EXPECT_FALSE(shows("find-scope-menu"));
  EXPECT_EQ(r().layout->writes(), writes) << "the side scope is not remembered";
  // The menu is opened a second time to see the check mark follow the scope: it has moved to the
  // right side, the third row.
  press("find-scope");
  ASSERT_TRUE(r().find_scope_menu);
  const auto& items = r().find_scope_menu->model().items();
  EXPECT_THAT(std::vector<bool>({items[0].checked, items[1].checked, items[2].checked}),
              ::testing::ElementsAre(false, false, true));
}

TEST_F(FindBar, ClosingHidesTheReplaceRowAndReopeningShowsItOnlyForCodeOne) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  start();
  request(1);
  EXPECT_TRUE(shows("find-bar-row[1]"));
  EXPECT_TRUE(shows("replace-input"));
  press("find-close");
  // This flag belongs to the window and not to the tab. Closing has to reset it, or the next
  // opening with code 0 would show the replace row.
  EXPECT_FALSE(r().find_replace_row);
  EXPECT_FALSE(shows_any_find_id());
  request(0);
  EXPECT_TRUE(shows("find-bar-row[0]"));
  EXPECT_FALSE(shows("find-bar-row[1]"));
  // The expand button shows it, and hides it again.
  press("find-expand");
  EXPECT_TRUE(shows("find-bar-row[1]"));
  press("find-expand");
  EXPECT_FALSE(shows("find-bar-row[1]"));
  // Escape in the find input closes the bar.
  r().find_input.focus(r().window());
  frame(r());
  platform_window(r()).simulate_keystroke("escape");
  frame(r());
  EXPECT_FALSE(state().find_bar_open);
}

TEST_F(FindBar, RequestCodesOnACompareTab) {
  write(dir / "a/x.txt", "take this needle\nsecond line\n");
  write(dir / "b/x.txt", "take this needle\n");
  start();
  const FileAlignId x = pair("x.txt");
  open_pair(x);
  // Toggle opens a closed bar and closes an open one.
  request(2);
  EXPECT_TRUE(state().find_bar_open);
  request(2);
  EXPECT_FALSE(state().find_bar_open);
  // Steps go to the tab's hits; they never open the bar.
  r().find_input.set_text("take");
  request(0);
  frame(r());
  request(2);
  ASSERT_FALSE(state().find_bar_open);
  // Closing the bar keeps the search: "take" stands once on each side, so there are two hits to
  // step through.
  ASSERT_EQ(search().ordered().size(), 2u);
  request(3);
  EXPECT_EQ(search().current_index(), std::optional<size_t>(0));
  // Going back from the first of two hits wraps to the last, index 1.
  request(4);
  EXPECT_EQ(search().current_index(), std::optional<size_t>(1));
  EXPECT_FALSE(state().find_bar_open) << "steps do not open the bar";

  // Use selection leaves the bar as it was for selections that give no needle.
  struct Refused {
    const char* name;
    view::text_cursor::Point from, to;
  };
  // On "take this needle", columns 4 to 5 hold just the space after "take". The caret has equal
  // ends and so gives an empty needle.
  for (const Refused& c : {Refused{"two lines", {0, 5}, {1, 2}}, Refused{"only spaces", {0, 4}, {0, 5}},
                           Refused{"a caret", {0, 3}, {0, 3}}}) {
    SCOPED_TRACE(c.name);
    select(x, c.from, c.to);
    request(5);
    EXPECT_FALSE(state().find_bar_open);
    // A refused selection must also leave no text waiting, or a later frame would put it into the
    // input.
    EXPECT_FALSE(r().pending_find_text);
  }
  // Bytes 10 to 16 of the first line are "needle". It replaces "take", which the input and the
  // search held until now.
  select(x, {0, 10}, {0, 16});
  request(5);
  EXPECT_TRUE(state().find_bar_open);
  EXPECT_EQ(r().find_input.text(), "needle") << "the next frame wrote the needle";
  // The needle arrives fully selected, so typing replaces it.
  EXPECT_EQ(r().find_input.model().selected_text(), "needle");
  EXPECT_EQ(search().spec().query.text, "needle");
}

TEST_F(FindBar, RequestCodesOnExplorerAndRepositoryTabs) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  start();
  // Case, differences only and every file shown are on, so a seeded explorer search differs from a
  // default one in fields that are checked below.
  use_layout(FindToggles{true, false, false, true, true, false});
  // Tabs of these kinds, active; their views are not built yet, only the
  // states the requests act on.
  const app::QuibraURI explore{app::QuibraURI::Explore{dir / "a", dir / "b"}}, repo{app::QuibraURI::Repo{dir}};
  const app::TabId explorer = r().state.add_tab(explore, app::SessionContext::from_uri(explore));
  const app::TabId repository = r().state.add_tab(repo, app::SessionContext::from_uri(repo));
  ExplorerTabState& e = r().explorer_tabs[explorer];
  r().repository_tabs[repository];
  // The request is applied directly, without a frame, because these tabs have states but no views
  // to draw. The tab is activated first, as a request acts on the active tab.
  const auto apply = [&](app::TabId t, uint8_t code) {
    r().state.activate_tab(t);
    r().apply_find_request(code);
  };

  // Explorer: codes 3 and 4 step through its own matches, 0 opens its bar
  // with the remembered toggles, 2 closes it again.
  // (Stepping over the explorer's matches is tested with its panels.)
  apply(explorer, 3);
  apply(explorer, 4);
  r().find_navigate(explorer, 1);
  EXPECT_FALSE(e.search.current()) << "an explorer tab without panels has nothing to step to";
  EXPECT_FALSE(e.find_landing);
  apply(explorer, 0);
  EXPECT_TRUE(e.find_bar_open);
  EXPECT_TRUE(e.find_toggles_seeded);
  EXPECT_TRUE(e.search.spec().query.case_sensitive);
  EXPECT_TRUE(e.search.spec().differences_only);
  // Off because every_file_shown is on in the remembered record.
  EXPECT_FALSE(e.search.spec().matches_only);
  EXPECT_FALSE(state().find_bar_open) << "only the active tab's";
  apply(explorer, 2);
  EXPECT_FALSE(e.find_bar_open);
  apply(explorer, 1);
  EXPECT_TRUE(e.find_bar_open);
  EXPECT_TRUE(r().find_replace_row);

  // Repository: steps wait for history without opening the bar, and every
  // other code opens its find.
  RepositoryTabState& repo_state = r().repository_tabs[repository];
  apply(repository, 3);
  EXPECT_TRUE(repo_state.panel.find.pending) << "a step past the hits waits for more history";
  apply(repository, 4);
  EXPECT_FALSE(repo_state.panel.find.open);
  apply(repository, 5);
  // The panel's find and the tab each hold an open flag. The two have to change together, so both
  // are checked on opening and on closing.
  EXPECT_TRUE(repo_state.panel.find.open);
  EXPECT_TRUE(repo_state.find_open);
  // The toggle closes an open find and opens a closed one.
  apply(repository, 2);
  EXPECT_FALSE(repo_state.find_open);
  EXPECT_FALSE(repo_state.panel.find.open);
  apply(repository, 2);
  EXPECT_TRUE(repo_state.find_open);
  // Makes the compare tab active again, the one tab here whose view is built.
  r().state.activate_tab(tab);
}

TEST_F(FindBar, AnExplorerTabsBarHasNoHexOrDifferencesToggleAndKeepsTheStoredDifferencesOnly) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  start();
  use_layout(FindToggles{false, false, false, true, true, false});
  const app::QuibraURI explore{app::QuibraURI::Explore{dir / "a", dir / "b"}};
  const app::TabId explorer = r().state.add_tab(explore, app::SessionContext::from_uri(explore));
  ExplorerTabState& e = r().explorer_tabs[explorer];
  // The flag is set directly and not through a request, so the remembered toggles are not applied.
  // The search keeps differences only off while the stored record has it on, and a write that
  // copied it from the search would clear the stored value.
  e.find_bar_open = true;
  find_bar::Options o;
  // Hex and differences only stay off in the options, and the dump has to show no button for
  // either.
  o.show_narrow = true;
  toolkit::HeadlessWindow w([&](toolkit::Window& win) {
    return r().find_bar_element(win, find_bar::find_status(e.search), e.search.spec(), o);
  });
  w.settle();
  const std::string dump = w.window().debug_dump_json();
  EXPECT_EQ(dump.find("find-hex"), std::string::npos);
  EXPECT_EQ(dump.find("find-diff"), std::string::npos);
  EXPECT_NE(dump.find("find-narrow"), std::string::npos);
  // The click writes the record because case changed. That same write has to carry the stored
  // differences only along, which is checked on disk after the wait.
  w.click("find-bar/find-bar-row[0]/find-case");
  EXPECT_TRUE(e.search.spec().query.case_sensitive);
  wait_for_write([](const FindToggles& t) { return t.case_sensitive; });
  EXPECT_TRUE(on_disk()->differences_only) << "the stored value stays";
}

}  // namespace
}  // namespace quibra::ui
