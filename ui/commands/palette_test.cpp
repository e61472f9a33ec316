// The palette's query modes and the match tiers, without a window.
#include <gmock/gmock.h>

#include "ui/commands/palette.h"

namespace quibra::ui {
namespace {

TEST(PaletteQuery, TheFirstCharactersChooseTheMode) {
  using enum PaletteMode;
  struct Case {
    std::string_view typed;
    PaletteMode mode;
    std::string_view text;
  };
  const Case cases[] = {
      {"", Navigate, ""},
      {"   ", Navigate, ""},
      {"  > tab  ", Commands, "tab"},
      {">", Commands, ""},
      {": 12", GoToLine, "12"},
      {"C:", Navigate, "C:"},
      {"C:x", Navigate, "C:x"},
      {"C:/x", Path, "C:/x"},
      {"c:\\x", Path, "c:\\x"},
      {"1:/x", Navigate, "1:/x"},
      {"\xc3\xa9:/x", Navigate, "\xc3\xa9:/x"},  // é: not an ASCII drive letter
      {"\\x", Navigate, "\\x"},
      {"\\\\srv", Path, "\\\\srv"},
      {"~", Path, "~"},
      {" /usr/lib ", Path, "/usr/lib"},
      {"\xe2\x80\x83notes\xe2\x80\x83", Navigate, "notes"},  // em spaces are white space too
      {"tab > x", Navigate, "tab > x"},
  };
  for (const Case& c : cases) {
    const PaletteQuery q = parse_palette_query(c.typed);
    EXPECT_EQ(q.mode, c.mode) << '"' << c.typed << '"';
    EXPECT_EQ(q.text, c.text) << '"' << c.typed << '"';
  }
}

TEST(PaletteMatch, SubsequencesGoCharacterByCharacterInOrder) {
  struct Case {
    std::string_view query, haystack;
    bool matches;
  };
  const Case cases[] = {
      {"tn", "tab: new", true},
      {"nt", "tab: new", false},  // order counts
      {"tabnew", "tab: new", true},
      {"tabnewx", "tab: new", false},  // the haystack ends first
      {"\xc3\xa9", "caf\xc3\xa9", true},
      // The two bytes of é must come as one character: an "Ã" (c3 83)
      // followed by something ending in a9 holds both bytes but not é.
      {"\xc3\xa9", "\xc3\x83\xc2\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_match(c.query, c.haystack), c.matches) << c.query << " in " << c.haystack;
}

TEST(PaletteMatch, TheFirstTestThatHoldsGivesTheTier) {
  using enum MatchTier;
  struct Case {
    std::string_view query;
    std::optional<MatchTier> tier;
  };
  // Title "tab: new", category "tab", id "tab.new".
  const Case cases[] = {
      {"tab: new", TitleExact},  {"tab", OtherExact},          {"tab:", TitlePrefix},
      {"tab.", OtherPrefix},     {"new", TitleSubstring},      {".new", OtherSubstring},
      {"tnw", TitleSubsequence}, {"t.n", OtherSubsequence},    {"zzz", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_command_query(c.query, "tab: new", "tab", "tab.new"), c.tier) << c.query;
}

}  // namespace
}  // namespace quibra::ui
