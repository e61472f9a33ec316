// The tab hover card: its rows for each kind of tab, the pills of differing
// runs with their marked spans, the palette against light and dark themes,
// and the card as drawn.
#include "ui/tab_strip/tab_hover.h"

#include <gtest/gtest.h>

#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"

namespace quibra::ui {
namespace {

namespace pd = app::path_diff;
namespace tc = app::tab_caption;
using tab_hover::CardRow;
using Kind = CardRow::Kind;

// Gives each side one path part and no marked characters; a test that wants marks sets `chars` on
// the run itself.
pd::ChangedRun changed(std::string left, std::string right) { return {{std::move(left)}, {std::move(right)}, {}}; }

std::vector<Kind> kinds(const std::vector<CardRow>& rows) {
  std::vector<Kind> out;
  for (const CardRow& r : rows) out.push_back(r.kind);
  return out;
}

// The characters of both sides are counted together: 18 and 18 make 36 and stay one Pair row, 18
// and 19 make 37 and become two Keyed rows, one for each side.
TEST(HoverCardRows, ADifferingRunIsOneRowBelow37CharactersAndTwoKeyedRowsFrom37) {
  struct Case {
    const char* what;
    std::string left, right;
    std::vector<Kind> want;
  };
  // Ten letters of two bytes each. With 26 on the other side that is 36 characters, so one row;
  // counted in bytes it would be 46 and split, which is how the case tells characters from bytes.
  const std::string e10 = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const Case cases[] = {
      {"18 and 18", std::string(18, 'a'), std::string(18, 'b'), {Kind::Pair}},
      {"18 and 19", std::string(18, 'a'), std::string(19, 'b'), {Kind::Keyed, Kind::Keyed}},
      {"ten two-byte letters count ten", e10, std::string(26, 'b'), {Kind::Pair}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pd::PathDiff diff;
    diff.runs = {changed(c.left, c.right)};
    const std::vector<CardRow> rows = tab_hover::diff_card_rows(diff);
    EXPECT_EQ(kinds(rows), c.want);
    if (rows.size() == 2) {
      EXPECT_EQ(rows[0].side, 0u);
      EXPECT_EQ(rows[0].left.text, c.left);
      EXPECT_EQ(rows[1].side, 1u);
      EXPECT_EQ(rows[1].right.text, c.right);
    }
  }
}

// A shared run before the difference ends in a slash and one after it begins with one, so reading
// down the card gives the whole path: "/home/me/", then "left" or "right", then "/src/main.c".
TEST(HoverCardRows, SharedRunsGetASlashOnlyOnTheSideFacingTheDifference) {
  pd::PathDiff diff;
  diff.runs = {pd::SameRun{{"/", "home", "me"}}, changed("left", "right"), pd::SameRun{{"src", "main.c"}}};
  // Revisions add the SOURCE heading and a differing row of their own. "working copy" and "abc123"
  // have 12 and 6 characters, 18 together, so they fit in one Pair.
  diff.revisions = std::pair{std::string("working copy"), std::string("abc123")};
  diff.coarse = true;
  const std::vector<CardRow> rows = tab_hover::diff_card_rows(diff);
  ASSERT_EQ(kinds(rows), (std::vector<Kind>{Kind::Shared, Kind::Pair, Kind::Shared, Kind::SourceHeading, Kind::Pair,
                                             Kind::Muted}));
  EXPECT_EQ(rows[0].text, "/home/me/");
  EXPECT_EQ(rows[2].text, "/src/main.c");
  EXPECT_EQ(rows[4].left.text, "working copy");
  EXPECT_EQ(rows[4].right.text, "abc123");
  EXPECT_EQ(rows[5].text, "Too long to compare part by part");

  // The marked characters come with their side's pill.
  pd::PathDiff renamed;
  pd::ChangedRun run = changed("notes-1", "notes-2");
  // Byte ranges with the end left out: {6, 7} is the single last character of "notes-1" and of
  // "notes-2".
  run.chars = std::pair{tab_hover::Ranges{{6, 7}}, tab_hover::Ranges{{6, 7}}};
  renamed.runs = {run};
  EXPECT_EQ(tab_hover::diff_card_rows(renamed).at(0).right.ranges, (tab_hover::Ranges{{6, 7}}));
}

TEST(HoverCardRows, EachKindOfTabHasItsRows) {
  const tc::SidePath docs = tc::SidePath::from_host("/home/me/docs");
  struct Case {
    const char* what;
    tc::CaptionInput input;
    std::vector<Kind> kinds;
    std::string first_text;
  };
  // In the comparison docs and mail share "/home/me/", and the differing parts have 8 characters
  // together, so one Pair follows. The explorer with only its right side set gets no row for the
  // missing one.
  const Case cases[] = {
      {"settings", tc::SettingsInput{}, {Kind::Plain}, "Settings"},
      {"a blank explorer", tc::ExploreInput{}, {Kind::Plain}, "Explorer"},
      {"an explorer with its right side only", tc::ExploreInput{std::nullopt, docs}, {Kind::Plain}, "/home/me/docs"},
      {"a repository", tc::RepositoryInput{"main", docs}, {Kind::Plain}, "/home/me/docs"},
      {"a comparison", tc::CompareInput{docs, tc::SidePath::from_host("/home/me/mail")},
       {Kind::Shared, Kind::Pair}, "/home/me/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CardRow> rows = tab_hover::card_rows(c.input);
    EXPECT_EQ(kinds(rows), c.kinds);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].text, c.first_text);
  }
}

TEST(HoverPill, SpansSplitAtTheRangesAsGiven) {
  using tab_hover::Span;
  struct Case {
    std::string text;
    tab_hover::Ranges ranges;
    std::vector<Span> want;
  };
  // Text between ranges becomes unmarked spans, so {1, 2} and {4, 6} cut "abcdef" into a, b, cd
  // and ef. No empty span is made: empty text gives none, and a range over the whole text gives
  // just one.
  const Case cases[] = {
      {"", {}, {}},
      {"plain", {}, {{"plain", false}}},
      {"abcdef", {{1, 2}, {4, 6}}, {{"a", false}, {"b", true}, {"cd", false}, {"ef", true}}},
      {"abc", {{0, 3}}, {{"abc", true}}},
      // Two-byte letters: the ranges lie on their boundaries.
      {"\xC3\xA9t\xC3\xA9", {{0, 2}}, {{"\xC3\xA9", true}, {"t\xC3\xA9", false}}},
      {"abc", {{1, 99}}, {{"a", false}, {"bc", true}}},  // past the end: held there
  };
  for (const Case& c : cases) EXPECT_EQ(tab_hover::spans(c.text, c.ranges), c.want) << c.text;
  EXPECT_EQ(tab_hover::join({"/", "home", "me"}), "/home/me");
  EXPECT_EQ(tab_hover::join({"a", "b"}), "a/b");
}

// Without `editor` the editor background is cleared, since one that is set takes precedence and
// `lightness` would then not decide the palette.
toolkit::GlobalTheme theme_with(float lightness, std::optional<float> editor = std::nullopt) {
  toolkit::GlobalTheme t;
  t.active.colors.background = toolkit::to_rgba({0.6f, 0.1f, lightness, 1});
  auto syntax = std::make_shared<toolkit::SyntaxTheme>(*t.syntax);
  syntax->editor_background.reset();
  if (editor) syntax->editor_background = toolkit::to_rgba({0, 0, *editor, 1});
  t.syntax = syntax;
  return t;
}

TEST(HoverPaletteResolve, PillsMarksAndKeysFollowTheBackgroundsLightness) {
  struct Case {
    const char* what;
    toolkit::GlobalTheme theme;
    float pill_s, pill_l, mark_s, mark_l, key_l;
  };
  // The third theme has a light window background and a dark editor one, and is expected to take
  // the dark saturations, 0.3 and 0.52. On 0.95 the pill is 0.04 darker than the background, on
  // 0.05 it is 0.04 lighter.
  const Case cases[] = {
      {"light", theme_with(0.95f), 0.6f, 0.91f, 0.92f, 0.89f, 0.42f},
      {"dark", theme_with(0.05f), 0.3f, 0.09f, 0.52f, 0.11f, 0.56f},
      {"the editor background wins", theme_with(0.95f, 0.2f), 0.3f, 0.2f, 0.52f, 0.22f, 0.56f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HoverPalette p = HoverPalette::resolve(c.theme, 1.5f);
    EXPECT_EQ(p.scale, 1.5f);
    for (size_t side = 0; side < 2; ++side) {
      const float hue = side == 0 ? 0.98f : 0.37f;
      // The palette holds RGBA, so the values come back through a conversion and are compared with
      // a tolerance.
      const toolkit::Hsla pill = toolkit::to_hsla(p.pill[side]), mark = toolkit::to_hsla(p.mark[side]),
                          key = toolkit::to_hsla(p.key[side]);
      EXPECT_NEAR(pill.h, hue, 0.01);
      EXPECT_NEAR(pill.s, c.pill_s, 0.02);
      EXPECT_NEAR(pill.l, c.pill_l, 0.01);
      EXPECT_NEAR(mark.s, c.mark_s, 0.02);
      EXPECT_NEAR(mark.l, c.mark_l, 0.01);
      EXPECT_NEAR(key.l, c.key_l, 0.01);
      EXPECT_NEAR(key.s, 0.62f, 0.02);
    }
  }
}

TEST(HoverCardDrawn, AtScaleOneAndAHalfItIsAtMost660WideWithText18AndANoteShowsItsLines) {
  toolkit::GlobalTheme theme;
  const HoverPalette p = HoverPalette::resolve(theme, 1.5f);
  // Thirty folders under the root join to 290 characters, far more than a card 660 wide shows on
  // one line at size 18.
  std::vector<std::string> parts{"/"};
  for (int i = 0; i < 30; ++i) parts.push_back("folder-" + std::to_string(i));
  const tc::CaptionInput input = tc::ExploreInput{tc::SidePath{parts, std::nullopt}, std::nullopt};
  const std::optional<tab_hover::Note> note = tab_hover::Note{"/gone/left\n/gone/right", {1, 0, 0, 1}};
  // `items_start` keeps the host from stretching the card, and the window is much wider than 660,
  // so the width measured is the card's own.
  toolkit::HeadlessWindow w(
      [&](toolkit::Window&) {
        return toolkit::into_any(toolkit::div().id("host").flex_col().items_start().size_full()
                                     .child(tab_hover::hover_with_note(input, p, note)));
      },
      {1400, 600});
  const auto card = w.window().element_bounds("host/tab-hover-card");
  ASSERT_TRUE(card);
  EXPECT_LE(card->size.width, 660.01f);
  EXPECT_GT(card->size.width, 600) << "the long path fills the card's width";
  std::vector<std::string> lines;
  for (const auto& item : w.scene().items())
    if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) {
      EXPECT_FLOAT_EQ(t->line->font_size, 18) << t->line->text;
      lines.push_back(t->line->text);
    }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/gone/left");
  EXPECT_EQ(lines[1], "/gone/right");
  const auto noted = w.window().element_bounds("host/tab-hover-note");
  ASSERT_TRUE(noted);
  EXPECT_LT(noted->bottom(), card->top()) << "the note stands above the card";
}

}  // namespace
}  // namespace quibra::ui
