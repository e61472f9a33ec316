// The palette's file search over a real comparison on the background
// executor, its rows and reveal, and the go-to-line row and seek.
#include <gmock/gmock.h>

#include <fmt/format.h>

#include "base/pool.h"
#include "ui/commands/command_palette.h"
#include "ui/commands/palette_files.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using core::model::FileAlignId;
namespace target = palette_target;
using namespace std::chrono_literals;

std::string lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("line {}\n", i);
  return out;
}

// The tests drive the palette of one open compare tab. An answer from the background search
// reaches the window when the platform's loop runs, which the typing helpers do not do. A test can
// therefore type, look at the search while it is still running, and then call settle() to let its
// answer in.
class PaletteFiles : public testing::CompareTabTest {
 protected:
  void SetUp() override {
    CompareTabTest::SetUp();
    // Eighty names with "match" in them go past kLimit, so that query fills 50 rows and leaves 30
    // for the "more" row. The two-digit numbers let a query such as "match_42" name a single pair.
    for (int i = 0; i < 80; ++i) {
      const std::string name = fmt::format("sub/match_{:02}.txt", i);
      write(dir / "a" / name, "same\n");
      write(dir / "b" / name, "same\n");
    }
    write(dir / "a/top.txt", "left\n");
    write(dir / "b/top.txt", "right\n");
    // There is no file on the left, so this pair has an empty left side and the status "right
    // only".
    write(dir / "b/sub/onlyright.md", "r\n");
    write(dir / "a/long.txt", lines(120));
    write(dir / "b/long.txt", lines(119));
    // The left file has no lines while the right one has some. The pair can still be opened, but a
    // seek on its left side has no line to land on.
    write(dir / "a/empty.txt", "");
    write(dir / "b/empty.txt", "x\n");
    open_compare();
    frame();
  }
  toolkit::TestWindow& w() { return platform_window(r()); }
  // Ctrl+P's palette with `typed` in it, drawn without letting a search's
  // answer in.
  void open_palette(std::string_view typed = "") {
    ASSERT_TRUE(r().execute_command(ActionTriggerSource::Keyboard, "app.command_palette.open").done());
    frame();
    type(typed);
  }
  void type(std::string_view typed) {
    // The window is drawn after each key, so every intermediate query is seen by the palette and
    // takes the place of the search before it.
    for (char c : typed) {
      w().simulate_keystroke(std::string(1, c));
      w().draw();
    }
  }
  // Runs the loop until `done`; the deadline only guards a hang.
  void run_until(const std::function<bool()>& done) {
    // This is the real clock, not the platform's virtual one, because the search runs on real pool
    // threads. The short sleep gives them time between turns of the loop.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  // Until the running search answered and the frame after it was drawn.
  void settle() {
    // With no search running the condition holds at once, and settle() just draws one frame.
    run_until([&] { return !r().palette_file_search.running; });
    frame();
  }
  void seek_settled() {
    run_until([&] { return !r().palette_line_seek; });
  }
  // The shown file rows' pairs, the "more" row as none.
  std::vector<std::optional<FileAlignId>> file_targets() {
    // The section is built anew from the current results instead of being read from the screen. A
    // full list for "match" gives 51 entries: 50 pairs and one empty optional for the row without
    // a pair.
    const PaletteSection s = r().file_section();
    std::vector<std::optional<FileAlignId>> out;
    for (const PaletteRow& row : s.rows) {
      if (const auto* f = std::get_if<target::RevealFile>(&row.target)) out.push_back(f->pair);
      else out.push_back(std::nullopt);
    }
    return out;
  }
  // The returned pointer points into the section passed in, so the caller has to keep that section
  // in a variable for as long as it uses the row.
  const PaletteRow* row_for(const PaletteSection& s, FileAlignId pair) {
    for (const PaletteRow& row : s.rows)
      if (row.target == PaletteTarget{target::RevealFile{pair}}) return &row;
    return nullptr;
  }
  // Builds the row from the field's text after parse_palette_query has taken off the prefix, so
  // ":12" reaches line_section as "12". The row is copied into a member because the section dies
  // with this call, and the next call overwrites it.
  const PaletteRow& line_row() {
    EXPECT_EQ(r().palette_targets.size(), 1u);
    static PaletteRow none;
    const PaletteSection s = r().line_section(parse_palette_query(r().palette_field.text()).text);
    EXPECT_EQ(s.rows.size(), 1u);
    shown = s.rows.empty() ? none : s.rows[0];
    return shown;
  }
  // The row from the latest line_row() call, kept so that a test can check its detail, target and
  // disabled flag after its title.
  PaletteRow shown;
};

TEST_F(PaletteFiles, OneSearchPerDistinctQueryAndNoneForTheSameQueryUntilANewSnapshot) {
  open_palette("top");
  ASSERT_TRUE(r().palette_file_search.running);
  EXPECT_TRUE(r().palette_field.busy());
  EXPECT_EQ(r().palette_file_search.running->query, "top");
  settle();
  ASSERT_TRUE(r().palette_file_search.results);
  EXPECT_EQ(r().palette_file_search.results->query, "top");
  EXPECT_FALSE(r().palette_field.busy());
  EXPECT_THAT(file_targets(), ElementsAre(std::optional{file("top.txt")}));

  // Away and back to the same text: the stored answer holds.
  type("x");
  // A single answer is stored, that of the last finished query. Once "topx" has settled it has
  // replaced the answer for "top", which is why going back to "top" has to search again.
  settle();
  w().simulate_keystroke("backspace");
  w().draw();
  ASSERT_TRUE(r().palette_file_search.running) << "\"top\" after \"topx\" is a new search";
  settle();
  frame();
  EXPECT_FALSE(r().palette_file_search.running) << "the same query and snapshot start none";

  // A new snapshot (a pair opened) starts it again: the stored answer is
  // then the new snapshot's.
  const uint64_t before = r().palette_file_search.results->revision;
  r().aligned_toggle_pair(tab, file("long.txt"));
  ASSERT_TRUE(until(state().handle, [&](const SessionSnapshot& s) { return s.generation > before; }));
  // A new snapshot in the handle is not yet a new answer, so the loop runs until the two agree.
  // The handle is asked again on each turn because further snapshots may be published in the
  // meantime.
  run_until([&] {
    const auto& results = r().palette_file_search.results;
    return results && results->revision == state().handle->snapshot()->generation;
  });
  EXPECT_GT(r().palette_file_search.results->revision, before);
}

TEST_F(PaletteFiles, RowsShowFiftyThenTheRestCountedWithFolderAndStatus) {
  open_palette("match");
  settle();
  const PaletteSection s = r().file_section();
  EXPECT_EQ(s.title, "Files in This Comparison");
  // 80 matches less the 50 shown leave 30, and those 30 share one extra row, so there are 51 rows.
  ASSERT_EQ(s.rows.size(), 51u);
  EXPECT_EQ(s.rows.back().title, "30 more \u2014 keep typing");
  EXPECT_TRUE(s.rows.back().disabled);
  EXPECT_EQ(s.rows[0].icon, "icons/file.svg");
  EXPECT_EQ(s.rows[0].detail, "sub \u00b7 matching");

  struct Case {
    std::string query;
    std::string file;
    std::optional<std::string> detail;
  };
  // A file in a folder shows the folder, a middle dot and the status. top.txt lies at the root, so
  // its detail is the status word with no separator in front.
  const Case cases[] = {
      {"onlyright", "onlyright.md", "sub \u00b7 right only"},
      {"top.txt", "top.txt", "different"},
  };
  for (const Case& c : cases) {
    r().palette_query.set_text(c.query);
    w().draw();
    settle();
    // Held in a local because the row found next is a pointer into it.
    const PaletteSection found = r().file_section();
    const PaletteRow* row = row_for(found, file(c.file));
    ASSERT_TRUE(row) << c.query;
    EXPECT_EQ(row->title, c.file);
    EXPECT_EQ(row->detail, c.detail) << c.query;
  }
}

TEST_F(PaletteFiles, ModeAndTabChangesDropTheSearchAndItsLateAnswer) {
  open_palette("match");
  ASSERT_TRUE(r().palette_file_search.running);
  // ">" before the answer came in: dropped, and the answer, once the pool
  // is done with it, stores nothing.
  r().palette_query.set_text(">match");
  w().draw();
  EXPECT_FALSE(r().palette_file_search.running);
  // The order matters: first the pool finishes its work, then the loop delivers whatever was
  // posted. The other way round, the check could pass just because the late answer had not arrived
  // yet.
  base::Pool::shared().wait_idle();
  platform.run_until_idle();
  EXPECT_FALSE(r().palette_file_search.results);

  // A non-compare tab has no file section; back on the comparison a new
  // search starts.
  r().palette_query.set_text("match");
  w().draw();
  settle();
  ASSERT_EQ(file_targets().size(), 51u);
  app::QuibraURI blank{app::QuibraURI::Start{}};
  r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
  frame();
  EXPECT_TRUE(file_targets().empty());
  EXPECT_FALSE(r().palette_file_search.results);
  r().state.activate_tab(tab);
  // A draw without running the loop, so the search started by coming back is still running when
  // the next line looks at it.
  w().draw();
  EXPECT_TRUE(r().palette_file_search.running);
  settle();
  EXPECT_EQ(file_targets().size(), 51u);
}

TEST_F(PaletteFiles, ACancelledSearchKeepsTheLastResultsAndTypingFastKeepsOneRunning) {
  open_palette("top");
  settle();
  ASSERT_EQ(file_targets().size(), 1u);
  type(".");
  ASSERT_TRUE(r().palette_file_search.running);
  // While the newer search runs, the last answer is what shows.
  EXPECT_EQ(file_targets().size(), 1u);
  // Cancelling ends the running search for "top." and leaves the stored results alone, so the
  // answer for "top" is still there afterwards.
  r().palette_file_search.cancel();
  base::Pool::shared().wait_idle();
  platform.run_until_idle();
  ASSERT_TRUE(r().palette_file_search.results);
  EXPECT_EQ(r().palette_file_search.results->query, "top");

  // 100 queries faster than any answer: each replaces the last.
  r().palette_query.set_text("");
  w().draw();
  std::optional<base::CancellationToken> last;
  size_t started = 0;
  for (int i = 0; i < 100; ++i) {
    // The queries run "match_1", "match_0", "match_1?", "match_0?" and so on, with one more
    // question mark every second step. No two are equal, so each draw must start a search of its
    // own. In the last round the text is replaced by "match_07" before anything is drawn.
    r().palette_query.set_text(fmt::format("match_{}", i % 2 ? "0" : "1") + std::string(size_t(i / 2), '?'));
    if (i == 99) r().palette_query.set_text("match_07");
    w().draw();
    ASSERT_TRUE(r().palette_file_search.running);
    // A search is recognised by its cancellation token: a token differing from the previous one
    // means that a new search was started, not that the old one was kept.
    if (!last || !last->same_as(r().palette_file_search.running->cancel)) ++started;
    if (last) {
      EXPECT_TRUE(last->is_cancelled()) << "the search before was stopped";
    }
    last = r().palette_file_search.running->cancel;
  }
  EXPECT_EQ(started, 100u);
  settle();
  // Of the hundred searches only the last may store its answer. The others were cancelled, and a
  // late result from one of them would show here as a different query.
  ASSERT_TRUE(r().palette_file_search.results);
  EXPECT_EQ(r().palette_file_search.results->query, "match_07");
  EXPECT_THAT(file_targets(), ElementsAre(std::optional{file("match_07.txt")}));
}

TEST_F(PaletteFiles, EnterRevealsAndSelectsThePairAndAGonePairIsSkipped) {
  const FileAlignId pair = file("match_42.txt");
  // The pair's folder is collapsed first, so that the reveal has something to open. The set is
  // edited directly, and its generation counter is therefore raised by hand with it.
  const core::model::FolderAlignId sub = *ready().session->file_align(pair).parent;
  stage().collapsed.insert(sub);
  ++stage().collapse_generation;
  open_palette("match_42");
  settle();
  ASSERT_THAT(file_targets(), ElementsAre(std::optional{pair}));
  w().simulate_keystroke("enter");
  frame();
  EXPECT_FALSE(r().dialogs.command_palette);
  EXPECT_FALSE(stage().collapsed.contains(sub)) << "its folder opened";
  EXPECT_TRUE(stage().is_selected(core::model::AlignId::file(file("match_42.txt")), core::model::SideId{0}));

  // A stored pair the model no longer has.
  const size_t pairs = ready().session->file_aligns.size();
  open_palette("zzz");
  // The real search for "zzz" is stopped so that its answer cannot overwrite the results planted
  // next.
  r().palette_file_search.cancel();
  // With n pairs the valid indices end at n - 1, so n + 3 names none. The section has to leave
  // that entry out and still show the valid one after it.
  r().palette_file_search.results =
      PaletteFileSearch::Results{"zzz", {FileAlignId{uint32_t(pairs + 3)}, file("top.txt")}, 0, tab, 0};
  EXPECT_THAT(file_targets(), ElementsAre(std::optional{file("top.txt")}));
  // Enter selected match_42 earlier, so the selection is emptied to make sure that anything found
  // in it afterwards came from this reveal.
  stage().clear_selection();
  r().reveal_file_pair(tab, FileAlignId{uint32_t(pairs + 3)});
  EXPECT_TRUE(stage().row_selection.items.empty());
}

TEST(PaletteLineNumber, ParsesDigitsFromOneWithinThirtyTwoBits) {
  using palette_files::parse_line_number;
  // 4294967295 is the largest 32-bit value and is accepted; one more gives none instead of
  // wrapping round to 0. One leading "+" is allowed and two are not, and an empty pair of braces
  // stands for no number.
  const std::pair<std::string_view, std::optional<uint32_t>> cases[] = {
      {"12", 12},     {"+12", 12}, {"007", 7},         {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"0", {}},      {"+", {}},   {"-3", {}},         {"1x", {}},                  {"99999999999", {}},
      {"1 2", {}},    {"1,2", {}}, {"++1", {}},        {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_line_number(text), want) << '"' << text << '"';
}

TEST_F(PaletteFiles, TheLineRowNamesTheFocusedFileAndSide) {
  open_palette(":12");
  EXPECT_EQ(line_row().title, "Select a file to go to a line of it");
  EXPECT_TRUE(shown.disabled);
  r().close_palette();
  frame();

  // Side 1 is the right side. Nothing has a text caret here, so the line row has to take its file
  // from the focused row.
  stage().select_row({core::model::AlignId::file(file("long.txt")), core::model::SideId{1}});
  struct Case {
    std::string typed;
    std::string title;
    bool disabled;
  };
  const Case cases[] = {
      {":", "Type a line number", true},
      {":0", "A line number is digits, from 1", true},
      {":-3", "A line number is digits, from 1", true},
      {":+12", "Go to line 12", false},
      {":007", "Go to line 7", false},
  };
  open_palette(":");
  for (const Case& c : cases) {
    r().palette_query.set_text(c.typed);
    w().draw();
    EXPECT_EQ(line_row().title, c.title) << c.typed;
    EXPECT_EQ(shown.disabled, c.disabled) << c.typed;
  }
  EXPECT_EQ(shown.detail, "long.txt \u00b7 right");
  EXPECT_EQ(shown.target, (PaletteTarget{target::CompareLine{app::Side::Right, file("long.txt"), 7}}));
}

TEST_F(PaletteFiles, ASettingsTabHasNoFileForALine) {
  app::QuibraURI settings{app::QuibraURI::Settings{}};
  r().state.activate_tab(r().state.add_tab(settings, app::SessionContext::from_uri(settings)));
  frame();
  // Makes sure the settings tab is really the active one, as otherwise the same message could come
  // from a comparison with nothing selected.
  ASSERT_NE(r().state.tabs().active_tab().id, tab);
  open_palette(":12");
  EXPECT_EQ(line_row().title, "Select a file to go to a line of it");
}

TEST_F(PaletteFiles, GoToLineOpensThePairAndSelectsTheLineClampedToTheEnd) {
  const FileAlignId pair = file("long.txt");
  ASSERT_FALSE(stage().is_expanded(pair));
  r().run_palette_target(target::CompareLine{app::Side::Left, pair, 500});
  EXPECT_TRUE(stage().is_expanded(pair));
  // The pair was collapsed and its text is not loaded yet, so the first attempt made inside
  // run_palette_target leaves the seek pending.
  ASSERT_TRUE(r().palette_line_seek) << "waits for the text";
  seek_settled();
  const auto& focus = stage().content_selection.focus;
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->pair, pair);
  EXPECT_EQ(focus->side, core::model::SideId{0});
  EXPECT_EQ(focus->positions[0], 119u) << "line 120, the last";
}

TEST_F(PaletteFiles, ASeekPastItsTwoSecondsLeavesThePairOpenAndNothingElse) {
  const FileAlignId pair = file("long.txt");
  r().run_palette_target(target::CompareLine{app::Side::Left, pair, 3});
  ASSERT_TRUE(r().palette_line_seek);
  // The virtual clock passes the deadline before the first frame after.
  platform.pass_time(2001ms);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waits for the text without running the platform's loop, so no frame comes in between. When the
  // frames below are drawn the text is there, and only the expired deadline can account for the
  // missing selection.
  while (!state().handle->snapshot()->content(core::model::SideId{0}, *ready().session->file_align(pair).sides[0])) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  frame();
  frame();
  EXPECT_FALSE(r().palette_line_seek);
  EXPECT_TRUE(stage().is_expanded(pair));
  EXPECT_FALSE(stage().content_selection.focus);
}

TEST_F(PaletteFiles, AnEmptyFileGetsNoSelection) {
  const FileAlignId pair = file("empty.txt");
  r().run_palette_target(target::CompareLine{app::Side::Left, pair, 1});
  // The seek still ends for a file without lines, because it is cleared before the line count is
  // looked at.
  seek_settled();
  EXPECT_TRUE(stage().is_expanded(pair));
  EXPECT_FALSE(stage().content_selection.focus);
}

}  // namespace
}  // namespace quibra::ui
