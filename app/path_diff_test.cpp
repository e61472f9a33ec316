/*
 * Checks the path diff through its public functions and then the two text shorteners, cut_shared
 * and initials. The diff tests compare exact runs where the edit is unambiguous and only general
 * rules where several edits would be valid. The timing test uses real clocks, so it ties the
 * coarse flag to elapsed time instead of expecting a given speed.
 */
#include "app/path_diff.h"


#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/shorten.h"

namespace quibra::app {
namespace {

using path_diff::ByteRange;
using path_diff::ChangedRun;
using path_diff::Clock;
using path_diff::DiffRun;
using path_diff::SameRun;
using tab_caption::SidePath;

SidePath side(std::vector<std::string> segments, std::optional<std::string> revision = std::nullopt) {
  return {std::move(segments), std::move(revision)};
}

TEST(PathDiff, Runs) {
  auto plain = path_diff::path_diff(side({"/", "a", "b", "c"}), side({"/", "a", "x", "c"}));
  // "b" and "x" have no character in common, so the changed run must carry no ranges.
  EXPECT_EQ(plain.runs, (std::vector<DiffRun>{SameRun{{"/", "a"}}, ChangedRun{{"b"}, {"x"}, std::nullopt},
                                               SameRun{{"c"}}}));
  EXPECT_FALSE(plain.coarse);
  EXPECT_FALSE(plain.revisions);

  auto digits = path_diff::path_diff(side({"/", "a", "report1"}), side({"/", "a", "report2"}));
  ASSERT_EQ(digits.runs.size(), 2u);
  const auto& changed = std::get<ChangedRun>(digits.runs[1]);
  ASSERT_TRUE(changed.chars);
  // "report" fills bytes 0 to 5, which leaves only the digit at [6, 7).
  EXPECT_EQ(changed.chars->first, (std::vector<ByteRange>{ByteRange{6, 7}}));
  EXPECT_EQ(changed.chars->second, (std::vector<ByteRange>{ByteRange{6, 7}}));

  // Character ranges are byte offsets into the UTF-8 text.
  auto accents = path_diff::path_diff(side({"caf\xC3\xA9-notes"}), side({"cafe-notes"}));
  const auto& run = std::get<ChangedRun>(accents.runs[0]);
  ASSERT_TRUE(run.chars);
  // Nine of ten characters match, enough to mark. The é takes two bytes on the left and the plain
  // e one on the right, so the same character position gives ranges of different length.
  EXPECT_EQ(run.chars->first, (std::vector<ByteRange>{ByteRange{3, 5}}));
  EXPECT_EQ(run.chars->second, (std::vector<ByteRange>{ByteRange{3, 4}}));

  // Several changed stretches in a row join one run; several segments get no chars.
  auto joined = path_diff::path_diff(side({"/", "a", "b", "c"}), side({"/", "x", "c", "d"}));
  ASSERT_FALSE(joined.runs.empty());
  // No exact script is expected here, because the segments can be paired in more than one way.
  // What must hold for each outcome is that ranges appear only on one-to-one runs and that no two
  // changed runs touch.
  for (const auto& r : joined.runs) {
    if (const auto* c = std::get_if<ChangedRun>(&r)) {
      EXPECT_FALSE(c->chars && (c->old_segments.size() != 1 || c->new_segments.size() != 1));
    }
  }
  for (size_t i = 1; i < joined.runs.size(); ++i)
    EXPECT_FALSE(std::holds_alternative<ChangedRun>(joined.runs[i - 1]) &&
                 std::holds_alternative<ChangedRun>(joined.runs[i]));
}

// Both sides have the same segment, so only the revisions vary between the cases.
TEST(PathDiff, Revisions) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::optional<std::string> left, right;
    Pair want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "main", Pair{{"working copy", "main"}}},
      {"main", "main", std::nullopt},
      {"main", "dev", Pair{{"main", "dev"}}},
      {"main", std::nullopt, Pair{{"main", "working copy"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_diff::path_diff(side({"x"}, c.left), side({"x"}, c.right)).revisions, c.want);
  }
}

TEST(PathDiff, LargeInputsAreCoarse) {
  std::vector<std::string> many(300, "s");
  // Only the left side is over the limit of 256 segments; one such side is enough to skip the
  // diff.
  auto big = path_diff::path_diff(side(many), side({"/", "s"}));
  ASSERT_EQ(big.runs.size(), 1u);
  EXPECT_EQ(std::get<ChangedRun>(big.runs[0]).old_segments.size(), 300u);
  EXPECT_FALSE(std::get<ChangedRun>(big.runs[0]).chars);
  EXPECT_TRUE(big.coarse);
  std::string long_name;
  for (int i = 0; i < 257; ++i) long_name += "\xC3\xA9";  // 257 characters, 514 bytes
  EXPECT_TRUE(path_diff::path_diff(side({long_name}), side({"x"})).coarse);
  // Dropping two bytes removes one é and leaves 256 characters in 512 bytes. That this is not
  // coarse shows that the limit counts characters and includes its own value.
  EXPECT_FALSE(path_diff::path_diff(side({long_name.substr(2)}), side({"x"})).coarse);
}

// The worst inputs within the limits: coarse is set only once the clock
// passed the deadline (what the call costs is measured in bench/).
TEST(PathDiff, DeadlineDecidesCoarse) {
  std::vector<std::string> left;
  std::vector<std::string> right;
  for (int i = 0; i < 256; ++i) {
    left.push_back(std::string(255, 'a') + static_cast<char>('A' + i % 26) + std::to_string(i));
    right.push_back(std::string(255, 'b') + std::to_string(i));
  }
  // Each string already has at least 256 characters, so resizing only cuts. On the left the
  // varying letter survives, on the right the first digit of the number: many segments repeat
  // within a side, yet none occurs on both.
  for (auto& s : left) s.resize(256, 'l');
  for (auto& s : right) s.resize(256, 'r');
  std::string every_other_a(256, 'x');
  std::string every_other_b(256, 'x');
  // Changing each even position leaves 128 of 256 characters equal, which sits exactly on the
  // threshold of one half, and spreads the edits over the whole name.
  for (size_t i = 0; i < 256; i += 2) every_other_b[i] = 'y';

  struct Case {
    SidePath l, r;
  };
  const Case cases[] = {{side(left), side(right)}, {side({every_other_a}), side({every_other_b})}};
  for (const auto& c : cases) {
    auto start = Clock::now();
    auto d = path_diff::path_diff(c.l, c.r);
    auto took = Clock::now() - start;
    if (d.coarse) {
      // The clock was started before the call set its own deadline, so a coarse result implies
      // that more than the budget has passed here. The reverse is not asserted: a call can finish
      // in time and still return late.
      EXPECT_GT(took, path_diff::kBudget);
    }
    // A deadline already passed always gives coarse; a far one never does.
    EXPECT_TRUE(path_diff::path_diff_until(c.l, c.r, Clock::now() - std::chrono::milliseconds(1)).coarse);
    // An hour away, the deadline leaves size as the only other reason for coarse, and these inputs
    // are within the limits.
    EXPECT_FALSE(path_diff::path_diff_until(c.l, c.r, Clock::now() + std::chrono::hours(1)).coarse);
  }
}

// The limit counts characters and includes the ellipsis. In the first case the longer text has 19
// characters, so both lose the same 10 from their shared start: 9 remain plus the ellipsis, and
// the ends stay comparable. Even at limit 0 a text that is not empty keeps an ellipsis, while an
// empty one stays empty.
TEST(Shorten, CutShared) {
  struct Case {
    std::string a, b;
    size_t limit;
    std::string want_a, want_b;
  };
  // The ellipsis U+2026: three bytes, but one character against the limit.
  const std::string e = "\xE2\x80\xA6";
  const Case cases[] = {
      {"project-alpha-tests", "project-alpha-docs", 10, e + "pha-tests", e + "pha-docs"},
      {"alpha", "beta", 3, "al" + e, "be" + e},
      {"alpha", "", 0, e, ""},
      {"ab", "abc", 0, e, e},
      {"short", "fits", 5, "short", "fits"},
      // Shared start too short to cover the cut: it goes, then each is cut.
      {"abXXXXXXXX", "abYY", 6, e + "XXXX" + e, e + "YY"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9xyz", "\xC3\xA9\xC3\xA9\xC3\xA9xyw", 5, e + "\xC3\xA9xyz", e + "\xC3\xA9xyw"},
  };
  for (const auto& c : cases) {
    auto [a, b] = shorten::cut_shared(c.a, c.b, c.limit);
    EXPECT_EQ(a, c.want_a) << c.a << " " << c.limit;
    EXPECT_EQ(b, c.want_b) << c.b << " " << c.limit;
  }
}

// In these cases each name gets its shortest start that no earlier name begins with, or the whole
// name if there is none. "src" comes first and takes "s", so "scripts" needs "sc"; "abc" after
// "ab" needs all three letters. Equal names stay equal, and é is never split into its bytes.
TEST(Shorten, Initials) {
  EXPECT_EQ(shorten::initials({"src", "scripts", "docs"}), (std::vector<std::string>{"s", "sc", "d"}));
  EXPECT_EQ(shorten::initials({"a", "a"}), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(shorten::initials({"", "ab", "abc", "abd"}), (std::vector<std::string>{"", "a", "abc", "abd"}));
  EXPECT_EQ(shorten::initials({"\xC3\xA9t\xC3\xA9", "\xC3\xA9" "cole"}),
            (std::vector<std::string>{"\xC3\xA9", "\xC3\xA9" "c"}));
}

}  // namespace
}  // namespace quibra::app
