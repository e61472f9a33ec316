// The palette's row builders and ranking, without a window.
#include <gmock/gmock.h>

#include "app/closed_tabs.h"
#include "app/typed_path.h"
#include "ui/commands/command_palette.h"
#include "ui/places/history_view.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
namespace target = palette_target;
using namespace command_palette;

// Feeds hand-made rows, links, closed tabs and command items to the palette's functions and
// compares the values that come back, so nothing has to be drawn. Two small helpers carry the
// ranking checks: one builds a row that runs nothing, which leaves its title and search text to
// decide its rank, and the other lists the titles returned. The last tests cover the labels and
// ages of the history view. The tests share no state and can run in any order.
PaletteRow row(std::string title, std::string search = {}) {
  PaletteRow r = PaletteRow::make(target::Nothing{}, std::move(title));
  r.search_text = std::move(search);
  return r;
}

std::vector<std::string> titles(const std::vector<PaletteRow>& rows) {
  std::vector<std::string> out;
  for (const PaletteRow& r : rows) out.push_back(r.title);
  return out;
}

TEST(PaletteRows, RankingKeepsEqualPrefixAndContainedMatchesAndDropsSubsequences) {
  const std::vector<PaletteRow> rows = {
      row("old notes ↔ new"),             // contains "notes": tier 4
      row("Beta", "/home/ann/notes"),      // in the search text: tier 5
      row("Notes"),                        // equal: tier 0
      row("n-o-t-e-s"),                    // subsequence only: dropped
      row("Notes Archive"),                // prefix: tier 2
      row("Other", "/srv/nothing"),        // no match
  };
  // The capital N matters: "Beta" matches through lower-case search text, so the query has to be
  // lower-cased as well. The rows are passed by value, which leaves the list in its first order
  // for the empty query below.
  EXPECT_THAT(titles(rank_rows(rows, "Notes")),
              ElementsAre("Notes", "Notes Archive", "old notes ↔ new", "Beta"));
  EXPECT_THAT(titles(rank_rows(rows, "")), ElementsAre("old notes ↔ new", "Beta", "Notes", "n-o-t-e-s",
                                                       "Notes Archive", "Other"))
      << "an empty query keeps every row in its order";
  // Full Unicode lower-casing, unlike the command model.
  EXPECT_THAT(titles(rank_rows({row("Café Notes")}, "CAFÉ")), ElementsAre("Café Notes"));
}

TEST(PaletteRows, TheHaystackHoldsALinksPathsLowerCased) {
  struct Case {
    std::string link, haystack;
  };
  // A comparison gives both paths with one space between them, while an Explorer link with only a
  // right side gives no stray space. "HEAD" is not a path and stays out of the repository's text.
  const Case cases[] = {
      {app::QuibraURI{app::QuibraURI::Compare{"/A/Left", "/B/Right"}}.to_uri_string(), "/a/left /b/right"},
      {app::QuibraURI{app::QuibraURI::Explore{std::nullopt, "/Ünï"}}.to_uri_string(), "/ünï"},
      {app::QuibraURI{app::QuibraURI::Repo{"/Repo", "HEAD"}}.to_uri_string(), "/repo"},
      {app::QuibraURI{app::QuibraURI::Settings{}}.to_uri_string(), ""},
      {"not a link", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(uri_haystack(c.link), c.haystack) << c.link;
}

TEST(PaletteRows, AClosedTabReopensItsOwnLink) {
  using app::closed_tabs::TabRestore;
  app::closed_tabs::ClosedTab compare{.tab = {TabRestore::Compare{.uri = "quibc://compare?left=/l&right=/r"}}};
  EXPECT_EQ(closed_uri(compare), "quibc://compare?left=/l&right=/r");
  TabRestore::Explore ex;
  ex.roots.right = "/only/right";
  const std::string explore = closed_uri({.tab = {ex}});
  // An Explorer tab holds roots instead of a link, so its link has to be built. Comparing the
  // parsed form checks its meaning without fixing how the paths are escaped.
  auto parsed = app::QuibraURI::parse(explore);
  ASSERT_TRUE(parsed) << explore;
  EXPECT_EQ(*parsed, (app::QuibraURI{app::QuibraURI::Explore{std::nullopt, "/only/right"}}));
  const std::string repo = closed_uri({.tab = {TabRestore::Repository{.path = "/r", .select = "abc"}}});
  EXPECT_EQ(app::QuibraURI::parse(repo), (app::QuibraURI{app::QuibraURI::Repo{"/r", "abc"}}));
}

TEST(PaletteRows, ATypedPathOffersItsThreeUsesWithHomeExpanded) {
  const PaletteSection s = path_section("~/notes");
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_THAT(titles(s.rows), ElementsAre("Open in Explorer", "Compare: Use as Left Side", "Compare: Use as Right Side"));
  const std::filesystem::path expanded = app::typed_path::typed_path("~/notes");
  // The expected path comes from the same expansion the rows should use. If that left the "~" in
  // place, the checks below could pass with nothing expanded, so the test stops here.
  ASSERT_NE(expanded.string().front(), '~');
  EXPECT_EQ(s.rows[0].target, PaletteTarget{target::OpenInExplorer{expanded}});
  // The inner parentheses keep the comma between the braces from splitting the macro's arguments.
  EXPECT_EQ(s.rows[1].target, PaletteTarget{(target::UseAsSide{expanded, app::Side::Left})});
  EXPECT_EQ(s.rows[2].target, PaletteTarget{(target::UseAsSide{expanded, app::Side::Right})});
  for (const PaletteRow& r : s.rows) EXPECT_EQ(r.detail, expanded.string());
}

TEST(PaletteRows, CommandSectionsSplitOnlyUnderTwoBytesWithARecentItem) {
  const std::vector<PaletteCommandItem> items = {
      {.id = "a.recent", .title = "A: Recent", .recent = true},
      {.id = "b.other", .title = "B: Other", .state = CommandState::Disabled},
  };
  struct Case {
    std::string_view query;
    size_t sections;
  };
  // The length is counted in bytes after trimming: " a " is three bytes but counts as one, so it
  // still splits, while "\xc3\xa9" is one character in two bytes and does not.
  for (const Case& c : {Case{"", 2}, Case{"a", 2}, Case{" a ", 2}, Case{"ab", 1}, Case{"\xc3\xa9", 1}}) {
    const auto s = command_sections(items, c.query);
    ASSERT_EQ(s.size(), c.sections) << '"' << c.query << '"';
    if (c.sections == 2) {
      EXPECT_EQ(s[0].title, "Recently Used");
      EXPECT_EQ(s[1].title, "Other Commands");
      EXPECT_TRUE(s[1].rows[0].disabled);
    } else {
      EXPECT_EQ(s[0].title, std::nullopt);
    }
  }
  EXPECT_EQ(command_sections({items[1]}, "").size(), 1u) << "nothing recent: one section";
}

TEST(PaletteRows, APositionOutsideTheTableHasNoTarget) {
  // The two sections hold different targets, so an answer taken from the wrong section would show.
  // Row 1 of section 1 and section 2 are each the first position past an end.
  const std::vector<std::vector<PaletteTarget>> table = {{target::Nothing{}}, {target::ReopenClosed{3}}};
  EXPECT_EQ(target_at(table, 1, 0), PaletteTarget{target::ReopenClosed{3}});
  EXPECT_EQ(target_at(table, 1, 1), std::nullopt);
  EXPECT_EQ(target_at(table, 2, 0), std::nullopt);
}

TEST(HistoryLabels, LinksAreLabelledByTheirPathsNamesAndShortForms) {
  struct Case {
    std::string link, title, detail;
  };
  const std::string long_path = "/very/long/folder/name/that/goes/on/and/on/left";
  const Case cases[] = {
      {app::QuibraURI{app::QuibraURI::Compare{"/a/left", "/b/right"}}.to_uri_string(), "left ↔ right",
       "/a/left · /b/right"},
      {app::QuibraURI{app::QuibraURI::Explore{"/x", std::nullopt}}.to_uri_string(), "Explore: x", "/x"},
      {app::QuibraURI{app::QuibraURI::Explore{}}.to_uri_string(), "Explore", ""},
      {app::QuibraURI{app::QuibraURI::Repo{"/src/repo", "abc"}}.to_uri_string(), "Repository: repo", "/src/repo"},
      {"junk", "junk", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(history_view::entry_labels(c.link), std::pair(c.title, c.detail)) << c.link;
  }
  const auto [title, detail] =
      history_view::entry_labels(app::QuibraURI{app::QuibraURI::Explore{"/", long_path}}.to_uri_string());
  EXPECT_EQ(title, "Explore: / · left") << "a path without a name is named by all of it";
  EXPECT_TRUE(detail.starts_with("/ · ")) << detail;
  EXPECT_NE(detail.find("…"), std::string::npos) << "a long path is shortened in the middle: " << detail;
}

TEST(HistoryLabels, AgesInWholeUnits) {
  // Ages are in milliseconds and round down: 3'599'999 is just short of 60 minutes and reads as
  // 59, and one more millisecond moves it to hours.
  const std::pair<uint64_t, std::string_view> cases[] = {
      {0, "just now"},         {59'999, "just now"},     {60'000, "1 min ago"},
      {3'599'999, "59 min ago"}, {3'600'000, "1 h ago"},  {86'399'999, "23 h ago"},
      {86'400'000, "1 d ago"},  {10 * 86'400'000ull, "10 d ago"},
  };
  for (const auto& [age, text] : cases) EXPECT_EQ(history_view::relative_time(age), text) << age;
}

}  // namespace
}  // namespace quibra::ui
