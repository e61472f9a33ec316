// The Treat As menu and its status segment: reading names, the menu's
// entries and check, the segment's words for each limit, and, on real
// comparisons and explorer tabs, which files a choice goes to, what the
// coordinator then reads, and files whose highlighting stopped short.
#include <gmock/gmock.h>

#include <fmt/format.h>

#include "core/text/highlight.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/treat_as_menu.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {
namespace {

using core::highlight::FileHighlights;
using core::highlight::Language;
using core::line_format::LineFormat;
using core::model::FileId;
using core::model::SideId;
using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;
namespace tam = treat_as_menu;

// Leaves treat_as unset, so a reading built here stands for detection's own result. Both arguments
// may be given, since a reading can carry a language and a line format at once.
FileAnalysis detected_reading(std::optional<Language> language, std::optional<LineFormat> format = std::nullopt) {
  FileAnalysis a;
  a.language = language;
  a.line_format = format;
  return a;
}
// Takes `under` by value and overwrites treat_as alone, so what detection found stays beneath the
// forced choice. The tests rely on that layering: Rust forced over Python is named Rust, while the
// menu's first entry still says Python.
FileAnalysis forced_reading(uint8_t kind, uint8_t detail, FileAnalysis under = {}) {
  under.treat_as = TreatAs{kind, detail};
  return under;
}

TEST(TreatAsReading, NamesTheForcedReadingThenTheDetectedOne) {
  struct Case {
    const char* what;
    FileAnalysis reading;
    std::string want;
  } cases[] = {
      {"nothing detected", {}, "Plain text"},
      {"a detected language", detected_reading(Language::Python), "Python"},
      {"a detected format", detected_reading(std::nullopt, LineFormat::Comma), "CSV"},
      {"a detected language before a detected format", detected_reading(Language::Json, LineFormat::Log), "JSON"},
      {"forced plain text over a language", forced_reading(TreatAs::kPlainText, 0, detected_reading(Language::Rust)), "Plain text"},
      {"a forced language", forced_reading(TreatAs::kLanguage, Language::Rust, detected_reading(Language::Python)), "Rust"},
      {"a forced format", forced_reading(TreatAs::kLineFormat, LineFormat::Tab), "TSV"},
      {"a forced format out of range", forced_reading(TreatAs::kLineFormat, 40), "Plain text"},
  };
  // LineFormat has ten values, 0 to 9, so the detail 40 names none of them. The reading must then
  // fall back to the plain text name, because the detail is a bare byte that can hold more than
  // the enum does.
  for (const Case& c : cases) EXPECT_EQ(tam::reading(c.reading), c.want) << c.what;
}

TEST(TreatAsChoices, ListDetectionPlainTextTheFormatsAndTheLanguagesWithOneCheck) {
  const std::vector<tam::Choice> plain = tam::choices({});
  const size_t languages = Language::selectable().size();
  // The 2 stands for the detected entry and the plain text entry, which come before the formats.
  // With ten formats, the formats take indexes 2 to 11 and the first language sits at 12.
  ASSERT_EQ(plain.size(), 2 + size_t(LineFormat::kCount) + languages);
  EXPECT_EQ(plain[0].label, "Detected: Plain text");
  EXPECT_EQ(plain[0].treat_as, std::nullopt);
  EXPECT_EQ(plain[1].label, "Plain text");
  std::vector<std::string> formats;
  for (int i = 0; i < LineFormat::kCount; ++i) formats.push_back(plain[2 + size_t(i)].label);
  // The order is that of the LineFormat values, and the entry ids are numbered the same way: Patch
  // is the eighth label here, value 7, hence "treat-as-format-7" below. Reordering the enum
  // changes both the menu and its ids.
  EXPECT_THAT(formats, ::testing::ElementsAre("CSV", "CSV (semicolon)", "TSV", "PSV", "Colon-separated",
                                              "Whitespace columns", "Log", "Patch", "Key-value", "Lexical"));
  EXPECT_EQ(plain[2 + LineFormat::kCount].label, Language::selectable().front().display_name());
  // The separators fall before the formats and before the languages.
  std::vector<size_t> separated;
  for (size_t i = 0; i < plain.size(); ++i)
    if (plain[i].after_separator) separated.push_back(i);
  // A separator belongs to the entry it precedes, so the flags sit on the first format, index 2,
  // and on the first language, index 12.
  EXPECT_THAT(separated, ::testing::ElementsAre(2u, 2u + LineFormat::kCount));

  struct Case {
    const char* what;
    FileAnalysis reading;
    std::string checked;
  } cases[] = {
      {"detection", detected_reading(Language::Go), "treat-as-detected"},
      {"forced plain text", forced_reading(TreatAs::kPlainText, 0), "treat-as-plain-text"},
      {"a forced format", forced_reading(TreatAs::kLineFormat, LineFormat::Patch), "treat-as-format-7"},
      {"a forced language", forced_reading(TreatAs::kLanguage, Language::Rust),
       fmt::format("treat-as-language-{}", size_t(Language::Rust))},
  };
  for (const Case& c : cases) {
    std::vector<std::string> checked;
    for (const tam::Choice& choice : tam::choices(c.reading))
      if (choice.checked) checked.push_back(choice.id);
    // Matching a list of exactly one id fails both when no entry is checked and when a second one
    // is.
    EXPECT_THAT(checked, ::testing::ElementsAre(c.checked)) << c.what;
  }
  EXPECT_EQ(tam::choices(forced_reading(TreatAs::kLanguage, Language::Rust, detected_reading(Language::Python)))[0].label,
            "Detected: Python")
      << "the detected entry names what detection reads, not the forced language";
}

// Two syntax results are run against different readings, because the same result means different
// things by reading. A grammar reading turns a stop into span_stop, while a format or forced plain
// text turns it into map_stop.
TEST(TreatAsLimits, AreTakenAsTheReadingUsesTheSyntaxResult) {
  FileHighlights floor;
  // Incomplete with no spans at all is what counts as the lexical floor, and then only for a
  // reading that uses a grammar.
  floor.incomplete = true;
  FileHighlights stopped;
  stopped.spans.push_back({0, 2, core::highlight::HighlightKind(core::highlight::HighlightKind::Keyword)});
  stopped.incomplete = true;
  // A 0-based line, passed on unchanged: it comes out as span_stop 99 for detected Rust and as
  // map_stop 99 for a log. The span pushed above is what keeps this result from counting as the
  // floor.
  stopped.unscanned_from = 99;
  struct Case {
    const char* what;
    FileAnalysis reading;
    const FileHighlights* highlights;
    bool floor;
    std::optional<uint32_t> span, map;
  } cases[] = {
      {"a detected language without spans", detected_reading(Language::Rust), &floor, true, {}, {}},
      {"a forced language without spans", forced_reading(TreatAs::kLanguage, Language::Rust), &floor, true, {}, {}},
      {"a detected format never has the floor", detected_reading(std::nullopt, LineFormat::Comma), &floor, false, {}, {}},
      {"a language with a format detected reads by the format", detected_reading(Language::Rust, LineFormat::Comma), &floor,
       false, {}, {}},
      {"a grammar that ran out", detected_reading(Language::Rust), &stopped, false, 99u, {}},
      {"a format's map that stopped", detected_reading(std::nullopt, LineFormat::Log), &stopped, false, {}, 99u},
      {"forced plain text's map", forced_reading(TreatAs::kPlainText, 0, detected_reading(Language::Rust)), &stopped, false, {}, 99u},
      {"no result yet", detected_reading(Language::Rust), nullptr, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tam::Target t = tam::target_of(SideId{0}, FileId{3}, c.reading, c.highlights);
    EXPECT_EQ(t.lexical_floor, c.floor);
    EXPECT_EQ(t.span_stop, c.span);
    EXPECT_EQ(t.map_stop, c.map);
  }
}

TEST(TreatAsSegment, SaysTheFirstLimitThatHoldsOrHowTheFileIsRead) {
  const FileAnalysis rust = detected_reading(Language::Rust);
  const auto target = [](FileAnalysis r, bool floor, std::optional<uint32_t> span, std::optional<uint32_t> map) {
    return tam::Target{SideId{0}, FileId{0}, std::move(r), floor, span, map};
  };
  struct Case {
    const char* what;
    tam::Target target;
    std::string text, tooltip;
  } cases[] = {
      {"the floor before a span stop", target(rust, true, 3u, {}), "Rust \u00b7 lexical floor",
       "Rust, but the file is too large for its grammar: numbers, strings and brackets only. Click to treat the pair "
       "as something else."},
      {"a span stop, 1-based", target(rust, false, 99u, {}), "Rust \u00b7 floor past line 100",
       "Rust, but the grammar's span budget ran out at line 100: from there, numbers, strings and brackets only. "
       "Click to treat the pair as something else."},
      {"a map stop", target(detected_reading(std::nullopt, LineFormat::Log), false, {}, 0u), "Log \u00b7 partial map",
       "Log. The scroll map's severity stripe stops at line 1: the file was too large to index in budget, and the "
       "lane is shaded from there. Click to treat the pair as something else."},
      {"detection", target(rust, false, {}, {}), "Rust", "Detected as Rust. Click to treat the pair as something else."},
      {"nothing detected", target({}, false, {}, {}), "Plain text",
       "Detected as Plain text. Click to treat the pair as something else."},
      {"a forced reading", target(forced_reading(TreatAs::kLanguage, Language::Rust), false, {}, {}), "Rust",
       "Treated as Rust (you chose this). Click to change."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tam::Segment s = tam::segment(c.target);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.tooltip, c.tooltip);
  }
}

class TreatAsCompareTest : public CompareTabTest {
 protected:
  // Returns the slot itself, not a copy, so a test sees the menu open or close between frames. An
  // empty optional means no menu is open.
  std::optional<toolkit::PopupMenu>& menu() { return r().popup_menus[size_t(PopupMenuSlot::TreatAs)]; }
  // Worked out anew from the tab's state on each call, so a changed reading shows up without
  // focusing the file again.
  std::optional<std::vector<tam::Target>> targets() { return tam::target_files(state()); }
  // Picks the open menu's entry with this id.
  void pick(const std::string& id) {
    // A fatal assertion in a void helper leaves the helper alone; the calling test runs on and
    // fails at its own later checks.
    ASSERT_TRUE(menu());
    const auto& items = menu()->model().items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) {
        // The frame after the pick closes the menu, and `items` refers into that menu's model, so
        // the helper returns at once without touching the list again.
        menu()->model().pick(0, i);
        frame();
        return;
      }
    FAIL() << "no entry " << id;
  }
  // Opens the pair and waits until its files are analysed: the session
  // keeps a reading only for a file it has read.
  void open_read(const std::string& name) {
    r().aligned_toggle_pair(tab, live(name));
    // The pair is looked up by name on each poll, because a refined pairing can retire the id that
    // was opened. A side without a file is skipped, so a pair with a left file alone waits for
    // that one analysis.
    ASSERT_TRUE(until(state().handle, [&](const SessionSnapshot& snapshot) {
      frame();
      const auto& session = *snapshot.load.ready()->session;
      const auto& align = session.file_align(live(name));
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && !session.side(SideId{side}).file(*align.sides[side]).analysis) return false;
      return true;
    })) << name;
  }
  // No value comes back both for a file that follows detection and for one with no analysis yet.
  // Waiting for the choice to go away therefore means something only once the file has been read.
  std::optional<TreatAs> stored(uint32_t side, const std::string& name) {
    // The snapshot is held in a local because `session` and `files` below are references into it.
    const auto snapshot = state().handle->snapshot();
    const auto& session = *snapshot->load.ready()->session;
    const auto& files = session.side(SideId{side});
    for (uint32_t i = 0; i < files.files.size(); ++i)
      if (const auto& f = files.file(FileId{i}); f.name == name && f.analysis) return f.analysis->treat_as;
    return std::nullopt;
  }
  // The pair of that name the session still shows: a pairing refined
  // since the scan retires the first one.
  core::model::FileAlignId live(const std::string& name) {
    // Held for the same reason: `session` refers into what ready() returned.
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i) {
      const core::model::FileAlignId pair{i};
      const auto& align = session.file_align(pair);
      // Ghost and retired pairs stay in file_aligns, so a match by name alone could return a pair
      // the session no longer shows.
      if (align.ghost || view::stage::is_retired(session, pair)) continue;
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(SideId{side}).file(*align.sides[side]).name == name) return pair;
    }
    // The function returns a value, so a fatal assertion can't be used here. The failure is
    // recorded and the caller goes on with pair 0.
    ADD_FAILURE() << "no live pair " << name;
    return core::model::FileAlignId{0};
  }
  void focus(const std::string& name, uint32_t side = 0) {
    stage().select_row({core::model::AlignId::file(live(name)), SideId{side}});
    frame();
  }
  bool shows(const std::string& id) {
    // Accepts the whole path or its last component. The slash keeps an id from matching the tail
    // of a longer one.
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
};

TEST_F(TreatAsCompareTest, AChoiceGoesToThePairsFilesAndDetectionTakesItBack) {
  write(dir / "a" / "only.txt", "fn main() {}\n");
  write(dir / "a" / "both.txt", "left\n");
  write(dir / "b" / "both.txt", "right\n");
  open_compare();
  // No value and an empty list differ: the first means that no file pair is focused, the second
  // that a pair is focused but none of its files has been read.
  EXPECT_FALSE(targets()) << "no focus, no target";
  focus("only.txt");
  ASSERT_TRUE(targets());
  EXPECT_TRUE(targets()->empty()) << "a file not read yet";
  open_read("only.txt");
  ASSERT_TRUE(targets());
  ASSERT_EQ(targets()->size(), 1u) << "a file on the left only";
  EXPECT_EQ(targets()->front().side, SideId{0});
  EXPECT_TRUE(shows("status-treat-as"));

  r().open_treat_as_menu(r().window(), {40, 50});
  ASSERT_TRUE(menu());
  EXPECT_EQ(menu()->position(), (toolkit::Point{40, 50}));
  const std::string rust = fmt::format("treat-as-language-{}", size_t(Language::Rust));
  pick(rust);
  EXPECT_FALSE(menu()) << "a choice closes the menu";
  // The pick closes the menu within a frame, but the new reading arrives in a later snapshot, so
  // the test polls for it.
  ASSERT_TRUE(until(state().handle, [&](const SessionSnapshot&) { return stored(0, "only.txt").has_value(); }));
  EXPECT_EQ(stored(0, "only.txt"), (TreatAs{TreatAs::kLanguage, uint8_t(Language::Rust)}));
  const tam::Segment segment = tam::segment(targets()->front());
  EXPECT_EQ(segment.text, "Rust");
  EXPECT_EQ(segment.tooltip, "Treated as Rust (you chose this). Click to change.");
  r().open_treat_as_menu(r().window(), {40, 50});
  ASSERT_TRUE(menu());
  for (const auto& item : menu()->model().items())
    if (item.checked) {
      EXPECT_EQ(item.id, rust) << "Rust alone is checked";
    }
  pick("treat-as-detected");
  ASSERT_TRUE(until(state().handle, [&](const SessionSnapshot&) { return !stored(0, "only.txt").has_value(); }));

  // Both sides of a pair take the choice.
  focus("both.txt", 1);
  open_read("both.txt");
  ASSERT_EQ(targets()->size(), 2u);
  r().open_treat_as_menu(r().window(), {40, 50});
  pick("treat-as-format-0");
  ASSERT_TRUE(until(state().handle, [&](const SessionSnapshot&) {
    return stored(0, "both.txt").has_value() && stored(1, "both.txt").has_value();
  }));
  EXPECT_EQ(stored(1, "both.txt"), (TreatAs{TreatAs::kLineFormat, 0}));
  EXPECT_EQ(stored(0, "only.txt"), std::nullopt) << "the other pair keeps its reading";
}

TEST_F(TreatAsCompareTest, TheCommandOpensTheMenuNearTheBottomLeftAndNothingOpensWithoutATarget) {
  write(dir / "a" / "x.txt", "x\n");
  write(dir / "b" / "x.txt", "y\n");
  open_compare();
  r().treat_as_menu_requested = true;
  frame();
  // The frame takes the request even when it opens nothing. Were the flag left set, the menu would
  // pop up by itself once a pair gained a target.
  EXPECT_FALSE(r().treat_as_menu_requested);
  EXPECT_FALSE(menu()) << "no focused file pair";
  EXPECT_FALSE(shows("status-treat-as"));

  focus("x.txt");
  r().treat_as_menu_requested = true;
  frame();
  EXPECT_FALSE(menu()) << "the pair's files are not read yet";
  open_read("x.txt");
  r().treat_as_menu_requested = true;
  frame();
  ASSERT_TRUE(menu());
  const float height = r().window().viewport_size().height;
  // The command has no click position, so the menu is placed from the viewport: 16 from the left
  // and 40 above the bottom, which is y 760 in a window 800 high.
  EXPECT_EQ(menu()->position(), (toolkit::Point{16, height - 40}));
  EXPECT_TRUE(shows("treat-as-menu"));
  // The menu has the keys: Escape dismisses it.
  ASSERT_TRUE(platform_window(r()).simulate_keystroke("escape"));
  frame();
  EXPECT_FALSE(menu());
}

TEST_F(TreatAsCompareTest, ALargeFilesHighlightingMeetsItsLimits) {
  // Past the parse limit: the whole file is read by tokens.
  std::string large;
  while (large.size() <= (4u << 20)) large += "let value = [1, 2, 3]; // a line of code that repeats\n";
  // A line scanner's reading that runs out of spans on the last of 100
  // lines.
  std::string dense;
  for (int i = 0; i < 99; ++i) dense += "# line\n";
  dense += "RUN echo";
  for (int i = 0; i < 200'100; ++i) dense += " $a";
  dense += "\n";
  write(dir / "a" / "large.rs", large);
  write(dir / "a" / "Dockerfile", dense);
  open_compare();
  // Opens the pair, waits for its syntax result, then closes it again, so that the next file
  // starts from the same layout.
  const auto limits_of = [&](const std::string& name) {
    focus(name);
    r().aligned_toggle_pair(tab, live(name));
    std::optional<tam::Target> got;
    EXPECT_TRUE(until(state().handle, [&](const SessionSnapshot&) {
      frame();
      const auto t = targets();
      if (!t || t->empty()) return false;
      const auto snapshot = state().handle->snapshot();
      const auto& session = *snapshot->load.ready()->session;
      // The result is looked up under the content's revision and the session's swapped state, so
      // one made for other content does not end the wait. Stopping before a result exists would
      // give a target without limits, which looks just like a file that met none.
      const auto content = snapshot->content(SideId{0}, t->front().file);
      if (!content || !session.highlights.get({SideId{0}, t->front().file, content->revision, session.swapped}))
        return false;
      got = t->front();
      return true;
    })) << name;
    // The same toggle that opened the pair now closes it.
    r().aligned_toggle_pair(tab, live(name));
    return got;
  };
  const std::optional<tam::Target> large_target = limits_of("large.rs");
  ASSERT_TRUE(large_target);
  EXPECT_TRUE(large_target->lexical_floor);
  EXPECT_EQ(tam::segment(*large_target).text, "Rust \u00b7 lexical floor");

  const std::optional<tam::Target> dense_target = limits_of("Dockerfile");
  ASSERT_TRUE(dense_target);
  EXPECT_FALSE(dense_target->lexical_floor);
  EXPECT_EQ(dense_target->span_stop, 99u);
  EXPECT_EQ(tam::segment(*dense_target).text, "Dockerfile \u00b7 floor past line 100");
}

class TreatAsExplorerTest : public ExplorerShellTest {};

TEST_F(TreatAsExplorerTest, AnInlineFilesChoiceGoesToTheExplorersCoordinatorForItsPanel) {
  write(dir / "L" / "notes.txt", "fn main() {}\n");
  open_explorer(dir / "L");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  build_rows();
  const FileId notes = file_named(0, "notes.txt");
  // The reference stays good while menus open and close, since the slot is an optional that is
  // filled and emptied in place.
  auto& slot = r().popup_menus[size_t(PopupMenuSlot::TreatAs)];
  r().open_explorer_treat_as_menu(tab, 0, notes.value, {30, 30});
  EXPECT_FALSE(slot) << "a file not open inline has no reading";

  load_inline(0, notes);
  r().open_explorer_treat_as_menu(tab, 0, notes.value, {30, 30});
  ASSERT_TRUE(slot);
  const auto& items = slot->model().items();
  EXPECT_EQ(items.front().label, "Detected: Plain text");
  const std::string rust = fmt::format("treat-as-language-{}", size_t(Language::Rust));
  size_t index = 0;
  while (index < items.size() && items[index].id != rust) ++index;
  // Guards the pick below: if no entry has the id, the loop ends with index equal to the item
  // count.
  ASSERT_LT(index, items.size());
  slot->model().pick(0, index);
  frame(r());
  EXPECT_FALSE(slot);
  // Each call takes a fresh snapshot, so polling sees the coordinator's later results. The lambda
  // returns treat_as by value, which lets it outlive that temporary snapshot. The lookup needs an
  // entry for the file, and the inline load above has provided it.
  const auto reading = [&] { return ex().coordinator->snapshot()->panels[0].analyses.at(notes).treat_as; };
  ASSERT_TRUE(run_until([&] { return reading().has_value(); }));
  EXPECT_EQ(reading(), (TreatAs{TreatAs::kLanguage, uint8_t(Language::Rust)}));
}

}  // namespace
}  // namespace quibra::ui::testing
