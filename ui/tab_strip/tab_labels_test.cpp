// Captions as narrow tabs show them: the width classes, the fitting and
// shortening of caption lines, folder initials, the character budget, the
// one-line caption text, the overflow split and the caption input cache.
#include "ui/tab_strip/tab_labels.h"

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/theme/color.h"
#include "ui/tab_strip/tab_bar.h"

namespace quibra::ui {

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// LabelLine and not in the unnamed one below. Without it a failed comparison would not show the
// segments in readable form. Kinds are printed as their numbers.
void PrintTo(const LabelLine& labels_line, std::ostream* os) {
  *os << (labels_line.secondary ? "[secondary:" : "[");
  for (const LabelSegment& s : labels_line.segments) *os << " " << int(s.kind) << " \"" << s.text << "\"";
  *os << "]";
}

namespace {

using K = SegmentKind;

// Lines are primary unless said otherwise. That matters for shortening, which counts the primary
// lines to tell one side from two and leaves secondary ones alone.
LabelLine labels_line(std::vector<LabelSegment> segments, bool secondary = false) {
  return {std::move(segments), secondary};
}
LabelSegment name(std::string t) { return {std::move(t), K::Name, 0}; }
// Only a mark takes a tone here; the other helpers leave that member 0.
LabelSegment mark(std::string t, uint8_t tone = 0) { return {std::move(t), K::Mark, tone}; }
LabelSegment middle(std::string t) { return {std::move(t), K::PathMiddle, 0}; }
LabelSegment detail(std::string t) { return {std::move(t), K::Detail, 0}; }

// The lower bound of a class belongs to it: 200 is still Full and 199.99 is Collapsed, 60 is still
// Mark and 59.99 is IconOnly.
TEST(TabFitTable, EachBoundaryWidthFallsInTheWiderClass) {
  const std::pair<float, TabFit> cases[] = {
      {220, TabFit::Full},    {200, TabFit::Full},     {199.99f, TabFit::Collapsed}, {140, TabFit::Collapsed},
      {96, TabFit::Initials}, {60, TabFit::Mark},      {59.99f, TabFit::IconOnly},   {40, TabFit::IconOnly},
  };
  for (auto [width, want] : cases) EXPECT_EQ(tab_bar::fit_for(width), want) << width;
}

TEST(CaptionFit, EachWidthClassShortensAsItShould) {
  // A tagged caption: the folder mark, the path between it and the name, the name.
  const LabelLines tagged{labels_line({mark("projects"), middle("/\xE2\x80\xA6/"), name("report")})};
  // Passed to every case below, though only the classes from Initials down make use of it; a
  // Collapsed tab keeps the whole "projects".
  const tab_labels::Initials initials{{"projects", "p"}};
  struct Case {
    const char* what;
    LabelLines caption;
    TabFit fit;
    size_t budget;
    LabelLines want;
  };
  // Names lose their beginning, and the ellipsis counts as one character of the room. With budget
  // 5 the mark "p" takes 1 and "report" becomes an ellipsis and "ort", 4 in all. Where the fixed
  // parts exceed the budget, 13 against 4, the room is held at 1 and only the ellipsis is left.
  // Some literals are broken after the ellipsis because the next letter, f, is a hex digit and
  // would be read as part of the escape.
  const Case cases[] = {
      {"full: unchanged", tagged, TabFit::Full, 3, tagged},
      {"collapsed: the middle reads /",
       tagged,
       TabFit::Collapsed,
       40,
       {labels_line({mark("projects"), middle("/"), name("report")})}},
      {"initials: the middle goes, the mark shortens",
       tagged,
       TabFit::Initials,
       40,
       {labels_line({mark("p"), name("report")})}},
      {"initials: the name is cut to what the mark leaves",
       tagged,
       TabFit::Initials,
       5,
       {labels_line({mark("p"), name("\xE2\x80\xA6ort")})}},
      {"mark: initials, no shortening", tagged, TabFit::Mark, 1, {labels_line({mark("p"), name("report")})}},
      {"icon only: as the mark", tagged, TabFit::IconOnly, 1, {labels_line({mark("p"), name("report")})}},
      {"a budget under the fixed parts leaves one character",
       {labels_line({detail("a long detail"), name("report")})},
       TabFit::Collapsed,
       4,
       {labels_line({detail("a long detail"), name("\xE2\x80\xA6")})}},
      {"two names sharing a long beginning keep their differing ends",
       {labels_line({name("quarterly-figures-north")}), labels_line({name("quarterly-figures-south")})},
       TabFit::Collapsed,
       8,
       {labels_line({name("\xE2\x80\xA6s-north")}), labels_line({name("\xE2\x80\xA6s-south")})}},
      {"the second side's fixed parts set the common budget",
       {labels_line({name("abcdefghij")}), labels_line({mark("m"), middle("/"), name("abcdefghiz")})},
       TabFit::Collapsed,
       8,
       {labels_line({name("\xE2\x80\xA6"
                          "fghij")}),
        labels_line({mark("m"), middle("/"),
                     name("\xE2\x80\xA6"
                          "fghiz")})}},
      {"a secondary line is not a side",
       {labels_line({name("a-very-long-name")}), labels_line({detail("x"), detail("y")}, true)},
       TabFit::Collapsed,
       5,
       {labels_line({name("\xE2\x80\xA6name")}), labels_line({detail("x"), detail("y")}, true)}},
      {"no name segment: unchanged",
       {labels_line({detail("only a long detail text")})},
       TabFit::Collapsed,
       3,
       {labels_line({detail("only a long detail text")})}},
      {"three primary lines: unchanged",
       {labels_line({name("first-long-name")}), labels_line({name("second-long-name")}),
        labels_line({name("third-long-name")})},
       TabFit::Collapsed,
       3,
       {labels_line({name("first-long-name")}), labels_line({name("second-long-name")}),
        labels_line({name("third-long-name")})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tab_labels::fit(c.caption, c.fit, c.budget, initials), c.want);
  }
}

// "alpha" occurs in two captions and gives one entry. It keeps "a", while "alpine" needs "alpi",
// the first beginning it does not share with "alpha".
TEST(FolderInitials, OneEntryPerMarkTextAndNoneWithoutMarks) {
  const std::vector<LabelLines> captions{
      {labels_line({mark("alpha"), middle("/"), name("a")})},
      {labels_line({name("b")}), labels_line({mark("alpine"), name("c")})},  // found on the second line
      {labels_line({mark("alpha"), name("d")})},
      {labels_line({name("plain")})},
  };
  EXPECT_EQ(tab_labels::folder_initials(captions), (tab_labels::Initials{{"alpha", "a"}, {"alpine", "alpi"}}));
  EXPECT_TRUE(tab_labels::folder_initials({{labels_line({name("x")})}, {labels_line({name("y")})}}).empty());
  // Without initials only the path middles go.
  LabelLines lines{labels_line({mark("alpha"), middle("/"), name("a")})};
  // The empty map is the case of a window without marks to shorten: the "/" is dropped all the
  // same and "alpha" keeps its full text.
  tab_labels::to_initials(lines, {});
  EXPECT_EQ(lines, (LabelLines{labels_line({mark("alpha"), name("a")})}));
}

// The budget is the width less 40, less another 28 where room for the close button is kept,
// divided by 6.3 and rounded down.
TEST(CharBudget, OnlyAnActiveTabReservesCloseRoomInInitialsAndEveryOtherClassAlways) {
  struct Case {
    float width;
    TabFit fit;
    bool active;
    size_t want;
  };
  // At 160 both Collapsed rows give 92 / 6.3, so 14 whether active or not; without the reserve it
  // would be 19. At 40 the reserve makes the room negative, and the result is held at one.
  const Case cases[] = {
      {120, TabFit::Initials, false, 12},  // (120 - 40) / 6.3
      {120, TabFit::Initials, true, 8},    // (120 - 40 - 28) / 6.3
      {160, TabFit::Collapsed, false, 14},
      {160, TabFit::Collapsed, true, 14},
      {220, TabFit::Full, false, 24},
      {40, TabFit::IconOnly, false, 1},  // below one: one
  };
  for (const Case& c : cases)
    EXPECT_EQ(tab_bar::char_budget(c.width, c.fit, c.active), c.want) << c.width << (c.active ? " active" : "");
}

// Segments within a line are joined with nothing between them, as "p/x" shows. The arrow has one
// space on each side and the dot two. Three primary lines are not a pair of sides, so plain spaces
// join them.
TEST(CaptionText, TwoSidesJoinWithTheArrowAndASecondaryLineWithTheDot) {
  EXPECT_EQ(tab_bar::caption_text({labels_line({name("left")}), labels_line({name("right")})}),
            "left \xE2\x86\x94 right");
  EXPECT_EQ(tab_bar::caption_text({labels_line({name("repo")}), labels_line({detail("main")}, true)}),
            "repo  \xC2\xB7  main");
  EXPECT_EQ(tab_bar::caption_text({labels_line({mark("p"), middle("/"), name("x")})}), "p/x");
  EXPECT_EQ(tab_bar::caption_text({labels_line({name("a")}), labels_line({name("b")}), labels_line({name("c")})}),
            "a b c");
}

// The active tab must stay visible even when it lies past the tabs that fit, so it takes the last
// place shown, and both lists stay in strip order.
TEST(OverflowSplit, TheFirstTabsThatFitAndTheActiveOneAlwaysAmongThem) {
  struct Case {
    const char* what;
    size_t count;
    std::optional<size_t> active;
    float available;
    std::vector<size_t> shown, overflow;
  };
  // Three tabs fill 120 at 40 each, and no room is taken off for the overflow button since nothing
  // overflows. With ten tabs the button's 52 leaves 200, five places; the active tab 8 takes the
  // fifth, and tab 4 moves to the overflow.
  const Case cases[] = {
      {"no tabs", 0, std::nullopt, 1000, {}, {}},
      {"all fit", 3, 1, 120, {0, 1, 2}, {}},
      {"one tab in a narrow window stays", 1, 0, 10, {0}, {}},
      // 252 less the button's 52 holds five.
      {"ten, room for five, the active at 8", 10, 8, 252, {0, 1, 2, 3, 8}, {4, 5, 6, 7, 9}},
      {"the active pinned forces nothing", 10, std::nullopt, 252, {0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}},
      {"the active among the first", 10, 2, 252, {0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tab_bar::OverflowSplit got = tab_bar::overflow_split(c.count, c.active, c.available);
    EXPECT_EQ(got.shown, c.shown);
    EXPECT_EQ(got.overflow, c.overflow);
  }
}

// The narrower the class, the fewer parts are drawn. In Initials the close button appears once a
// tab is active or unsaved. In IconOnly there is none even for the active tab, so the unsaved
// state moves from the close button's dot to the corner dot.
TEST(TabParts, ALookMatrixOverWidthClassActiveAndUnsaved) {
  struct Case {
    TabFit fit;
    bool active, dirty, has_mark;
    tab_bar::TabParts want;  // icon chip, mark chip, caption, corner dot, close, close dot
  };
  const Case cases[] = {
      {TabFit::Full, false, false, false, {false, false, true, false, true, false}},
      {TabFit::Collapsed, false, true, false, {false, false, true, false, true, true}},
      {TabFit::Initials, false, false, false, {false, false, true, false, false, false}},
      {TabFit::Initials, false, true, false, {false, false, true, false, true, true}},
      {TabFit::Initials, true, false, false, {false, false, true, false, true, false}},
      {TabFit::Mark, false, false, true, {false, true, false, false, false, false}},
      {TabFit::Mark, true, false, false, {false, false, false, false, true, false}},
      {TabFit::IconOnly, true, false, true, {true, false, false, false, false, false}},
      {TabFit::IconOnly, true, true, false, {false, false, false, true, false, false}},
  };
  // The trace names the class by its number, followed by the flags that are set, so a failing row
  // of the table can be found.
  for (const Case& c : cases) {
    TabLook look;
    look.fit = c.fit;
    look.active = c.active;
    look.dirty = c.dirty;
    EXPECT_EQ(tab_bar::tab_parts(look, c.has_mark), c.want)
        << int(c.fit) << (c.active ? " active" : "") << (c.dirty ? " dirty" : "") << (c.has_mark ? " marked" : "");
  }
}

// The tone picks the hue and the background the lightness. On a light tab the chip is pale, 0.86,
// with dark ink, 0.34; on a dark tab it is the other way round, 0.23 with 0.74, so the ink stands
// out on both.
TEST(MarkColors, ChipsFollowTheTabBackgroundsLightness) {
  using toolkit::to_hsla;
  const toolkit::Rgba light = toolkit::to_rgba({0, 0, 0.95f, 1});
  const toolkit::Rgba dark = toolkit::to_rgba({0, 0, 0.1f, 1});
  auto [chip_l, ink_l] = tab_bar::mark_colors(6, light);  // tone 6 is tone 0 again
  EXPECT_NEAR(to_hsla(chip_l).h, 86.0f / 360, 1e-2);
  EXPECT_NEAR(to_hsla(chip_l).l, 0.86f, 1e-2);
  EXPECT_NEAR(to_hsla(ink_l).l, 0.34f, 1e-2);
  // Another tone as well as another background, so that the hue is seen to follow the tone: 243
  // degrees here against 86 above.
  auto [chip_d, ink_d] = tab_bar::mark_colors(1, dark);
  EXPECT_NEAR(to_hsla(chip_d).h, 243.0f / 360, 1e-2);
  EXPECT_NEAR(to_hsla(chip_d).l, 0.23f, 1e-2);
  EXPECT_NEAR(to_hsla(ink_d).l, 0.74f, 1e-2);
}

// Sets just what the labels read. The id is the cache's key, so a tab made with the same id is
// taken for the same tab, even with another context.
app::Tab tab(uint64_t id, app::SessionContext::Value context) {
  app::Tab t;
  t.id = app::TabId{id};
  t.context.value = std::move(context);
  return t;
}

TEST(TabLabelCache, OnlyATabWhoseKeyChangedIsDerivedAgain) {
  TabLabels labels;
  // The counter is one for the whole program, not one per TabLabels, so each refresh is measured
  // from a fresh zero.
  size_t& made = TabLabels::side_paths_made();
  std::vector<app::Tab> tabs{tab(1, app::CompareSessionContext{"/w/a/x", "/w/b/x"}),
                             tab(2, app::ExplorerContext{"/w/a", std::nullopt}),
                             tab(3, app::RepositoryContext{"/w/repo", std::nullopt})};
  const std::map<app::TabId, std::string> summaries{{app::TabId{3}, "2 changed"}};
  made = 0;
  auto first = labels.refresh(tabs, summaries);
  // Two paths for the comparison, one for the explorer's only side and one for the repository.
  EXPECT_EQ(made, 4u);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].second.kind, TabKind::Compare);
  EXPECT_EQ(first[2].second.kind, TabKind::Repository);

  std::swap(tabs[0], tabs[2]);  // moved only
  made = 0;
  // A move makes the window's captions run again, because keys are compared by position, yet the
  // inputs are found by tab id and no path is derived.
  auto moved = labels.refresh(tabs, summaries);
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(moved[0].first.id, app::TabId{3});
  EXPECT_EQ(moved[2].second.caption, first[0].second.caption);

  // A new selection and a new summary each derive their tab again, in the same refresh.
  tabs[0].context.value = app::RepositoryContext{"/w/repo", "main"};
  made = 0;
  auto selected = labels.refresh(tabs, summaries);
  // Only the repository's single path is made again; the other two tabs keep their entries.
  EXPECT_EQ(made, 1u);
  EXPECT_EQ(std::get<app::tab_caption::RepositoryInput>(selected[0].second.input).select, "main");
  made = 0;
  labels.refresh(tabs, {{app::TabId{3}, "3 changed"}});
  EXPECT_EQ(made, 1u);

  // A closed tab's entry goes at the next refresh.
  tabs.pop_back();
  // After the swap above the last tab was the comparison, so the entry that must be gone is that
  // of id 1.
  labels.refresh(tabs, {});
  EXPECT_EQ(labels.entries().size(), 2u);
  EXPECT_FALSE(labels.entries().contains(app::TabId{1}));
}

// Each caption depends on every tab of the window, and a refresh that
// changed no tab's key reuses the last captions: through a run of changes
// the kept labels caption as a fresh set does.
TEST(TabLabelCache, KeptCaptionsMatchFreshOnesThroughChanges) {
  // Lives through all the steps, so whatever it wrongly kept from an earlier one would show up in
  // a later comparison.
  TabLabels kept;
  std::vector<app::Tab> tabs{tab(1, app::CompareSessionContext{"/w/a/x", "/w/b/x"}),
                             tab(2, app::CompareSessionContext{"/w/c/y", "/w/d/y"}),
                             tab(3, app::RepositoryContext{"/w/repo", std::nullopt})};
  std::map<app::TabId, std::string> summaries{{app::TabId{3}, "2 changed"}};
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on each other, so their order matters. After the move tabs[0] is id 2; given
  // paths ending in x, it now shares names with id 1, whose own key did not change, yet whose
  // caption may have to. Closing tabs[0] then removes id 2 again. The last step adds id 4 with the
  // same paths as id 1, which must get an entry of its own.
  const Step steps[] = {
      {"the first refresh", [] {}},
      {"nothing changed", [] {}},
      {"a tab moved", [&] { std::swap(tabs[0], tabs[1]); }},
      {"another tab now shares the first one's names",
       [&] { tabs[0].context.value = app::CompareSessionContext{"/w/c/x", "/w/d/x"}; }},
      {"nothing changed after that", [] {}},
      {"a summary changed", [&] { summaries[app::TabId{3}] = "5 changed"; }},
      {"a tab closed", [&] { tabs.erase(tabs.begin()); }},
      {"one came back with a new id", [&] { tabs.push_back(tab(4, app::CompareSessionContext{"/w/a/x", "/w/b/x"})); }},
  };
  for (const Step& step : steps) {
    step.change();
    const auto got = kept.refresh(tabs, summaries);
    // A new TabLabels has no entries and no kept lines, so it derives everything and gives the
    // result the kept one must match.
    const auto fresh = TabLabels{}.refresh(tabs, summaries);
    // Ends the test on a mismatch, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(got.size(), fresh.size()) << step.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first.id, fresh[i].first.id) << step.what;
      EXPECT_EQ(got[i].second.caption, fresh[i].second.caption) << step.what << ", tab " << i;
      EXPECT_EQ(got[i].second.kind, fresh[i].second.kind) << step.what;
    }
  }
}

}  // namespace
}  // namespace quibra::ui
