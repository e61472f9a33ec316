#include "core/compare/name_search.h"

#include <gtest/gtest.h>

#include "core/compare/test_session.h"

namespace quibra::core::name_search {
namespace {

using model::FileAlignId;

TEST(NameSearch, QueriesAreTrimmedOfUnicodeSpaceAndLowerCased) {
  struct Case {
    std::string typed, prepared;
  };
  const Case cases[] = {
      {"  Notes.TXT ", "notes.txt"},
      {"\u3000\u00a0Notes\t\n", "notes"},  // ideographic and no-break spaces
      {"ÉTÉ", "été"},
      {"İ", "i\u0307"},  // a full mapping: one letter becomes two characters
      {"a b", "a b"},    // inner space stays
      {" \u2003 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(prepare_query(c.typed), c.prepared) << c.typed;
}

TEST(NameSearch, TiersOfANameAgainstAQuery) {
  struct Case {
    std::string query, name;
    std::optional<uint8_t> tier;
  };
  const Case cases[] = {
      {"notes.txt", "notes.txt", 0},
      {"notes.txt", "Notes.TXT", 0},
      {"notes.txt", "notes.txt.bak", 1},
      {"notes.txt", "old-notes.txt", 2},
      {"notes.txt", "n-o-t-e-s.txt", 3},
      {"notes.txt", "notes.tx", std::nullopt},
      {"notes.txt", "txt.notes", std::nullopt},
      {"été", "ÉTÉ.txt", 1},   // beyond ASCII
      {"éé", "ÉtÉ", 3},        // whole characters in order
      {"\xc3\xa9", "e\xcc\x81", std::nullopt},  // no normalisation: é is not e + accent
      {"ss", "STRASSE", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(name_tier(c.query, c.name), c.tier) << c.query << " / " << c.name;
}

// One pairing per name on the left; names starting with "R:" go on the right.
model::Session pairings(const std::vector<std::string>& names) {
  core::testing::SessionBuilder b;
  for (size_t i = 0; i < names.size(); ++i) {
    // A folder each keeps the builder's name order out of the pairing order.
    const std::string folder = "d" + std::string(1, char('a' + i)) + "/";
    if (names[i].starts_with("R:"))
      b.file(1, folder + names[i].substr(2), 1);
    else
      b.file(0, folder + names[i], 1);
  }
  return b.build();
}

TEST(NameSearch, BestTiersComeFirstUpToTheLimit) {
  // Tiers 3, 0, 3, 1 in pairing order.
  const model::Session s = pairings({"x-a-b-c", "abc", "a-b-c", "R:abcdef"});
  ASSERT_EQ(s.file_aligns.size(), 4u);
  const base::CancellationToken cancel;
  auto r = search_file_names(s, "ABC", 2, cancel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->matches, (std::vector{FileAlignId(1), FileAlignId(3)}));
  EXPECT_EQ(r->more, 2u);

  r = search_file_names(s, "abc", 50, cancel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->matches, (std::vector{FileAlignId(1), FileAlignId(3), FileAlignId(0), FileAlignId(2)}));
  EXPECT_EQ(r->more, 0u);

  r = search_file_names(s, "zzz", 50, cancel);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, NameSearch{});
}

TEST(NameSearch, TheBetterSideWinsAndStalePairingsArePassedOver) {
  core::testing::SessionBuilder b;
  b.file(0, "read.me", 1);
  b.file(1, "README", 1);
  model::Session s = b.build();
  ASSERT_EQ(s.file_aligns.size(), 2u);
  // Pair the two by hand, as a manual pairing would: the right file's old
  // one-sided pairing is left behind, stale.
  const FileAlignId left_pairing = *s.file_align_of[0][0];
  s.file_aligns.mut(left_pairing.index()).sides[1] = model::FileId(0);
  s.file_align_of[1].mut(0) = left_pairing;
  const base::CancellationToken cancel;
  auto r = search_file_names(s, "readme", 50, cancel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->matches, std::vector{left_pairing});
  EXPECT_EQ(r->more, 0u);
}

TEST(NameSearch, EmptyQueriesAndCancelledSearches) {
  const model::Session s = pairings({"notes.txt", "other"});
  const base::CancellationToken cancel;
  for (const char* blank : {"", "   ", "\t\u3000"}) {
    auto r = search_file_names(s, blank, 50, cancel);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, NameSearch{}) << blank;
  }
  const base::CancellationToken stopped;
  stopped.cancel();
  // Nothing at all, even though nothing would have matched.
  EXPECT_FALSE(search_file_names(s, "zzz", 50, stopped));
  EXPECT_FALSE(search_file_names(s, "notes", 50, stopped));
  // Without a pairing to consider the flag is never read.
  const model::Session none;
  EXPECT_EQ(search_file_names(none, "notes", 50, stopped), NameSearch{});
  EXPECT_EQ(search_file_names(s, "  ", 50, stopped), NameSearch{});
}

}  // namespace
}  // namespace quibra::core::name_search
