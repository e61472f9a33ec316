/*
 * Checks line-ending detection and badge flagging on small in-memory snapshots, and the sums a
 * change profile gives for a range of rows.
 */
#include "view/eol.h"

#include <gtest/gtest.h>

#include "view/change_profile.h"

namespace quibra::view {
namespace {

using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using eol::EolBadge;
using eol::LineEnding;

ContentSnapshot snapshot(std::string_view text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::string(text)), std::nullopt));
}

TEST(Eol, LineEndings) {
  // Three LF bytes and an unterminated tail make four lines.
  const ContentSnapshot s = snapshot("lf\ncrlf\r\nlone cr\rstill\nlast");
  ASSERT_EQ(s.line_count(), 4u);
  EXPECT_EQ(eol::line_ending(s, 0), LineEnding::Lf);
  EXPECT_EQ(eol::line_ending(s, 1), LineEnding::CrLf);
  EXPECT_EQ(eol::line_ending(s, 2), LineEnding::Lf);  // the lone CR is inside the line
  EXPECT_EQ(eol::line_ending(s, 3), LineEnding::None);
  // A CR as the very last byte, with no LF after it, is still no ending.
  EXPECT_EQ(eol::line_ending(snapshot("ends in cr\r"), 0), LineEnding::None);
}

TEST(Eol, BadgesFlagWhatTheOppositeLineLacks) {
  using C = EolBadge::Char;
  const std::vector<EolBadge> cr_flagged = {{C::Cr, true}, {C::Lf, false}};
  EXPECT_EQ(eol::eol_badges(LineEnding::CrLf, LineEnding::Lf), cr_flagged);
  EXPECT_EQ(eol::eol_badges(LineEnding::CrLf, LineEnding::None), (std::vector<EolBadge>{{C::Cr, true}, {C::Lf, true}}));
  EXPECT_EQ(eol::eol_badges(LineEnding::CrLf, LineEnding::CrLf),
            (std::vector<EolBadge>{{C::Cr, false}, {C::Lf, false}}));
  // No opposite line differs from an opposite line without a terminator: the case with None above
  // flags both characters, this one neither.
  EXPECT_EQ(eol::eol_badges(LineEnding::CrLf, std::nullopt), (std::vector<EolBadge>{{C::Cr, false}, {C::Lf, false}}));
  EXPECT_EQ(eol::eol_badges(LineEnding::Lf, LineEnding::None), (std::vector<EolBadge>{{C::Lf, true}}));
  // Only the LF that this line has is judged; the CR that the opposite line has in addition gives
  // no badge here.
  EXPECT_EQ(eol::eol_badges(LineEnding::Lf, LineEnding::CrLf), (std::vector<EolBadge>{{C::Lf, false}}));
  EXPECT_TRUE(eol::eol_badges(LineEnding::None, LineEnding::Lf).empty());
}

TEST(ChangeProfile, Between) {
  using change_profile::ChangeProfile;
  using Kind = change_profile::ProfileSpan::Kind;
  ChangeProfile p;
  p.push(10, 20, Kind::Deleted);
  EXPECT_EQ(p.between(15, 30).rows, 15);
  // Spans are half-open: [15, 30) meets [10, 20) in rows 15 to 19, so 5 rows changed.
  EXPECT_EQ(p.between(15, 30).changed, 5);
  EXPECT_EQ(p.between(15, 30).left_only, 5);
  EXPECT_EQ(p.between(15, 30).right_only, 0);
  EXPECT_EQ(p.between(12, 12), core::model::RollHeights{});
  // A range whose end lies before its start gives zero heights, as an empty one does.
  EXPECT_EQ(p.between(18, 12), core::model::RollHeights{});
  EXPECT_EQ(p.between(20, 40).changed, 0);  // a span ending at 20 adds nothing after it
  EXPECT_EQ(p.between(0, 10).changed, 0);

  p.push(20, 25, Kind::Deleted);  // merges
  p.push(25, 28, Kind::Inserted);
  p.push(40, 42, Kind::Replaced);
  ASSERT_EQ(p.spans.size(), 3u);
  EXPECT_EQ(p.spans[0].end, 25u);
  // Rows changed before the third span: 15 deleted (10 to 25) and 3 inserted (25 to 28).
  EXPECT_EQ(p.spans[2].changed_before, 18);
  // The 2 replaced rows count in `changed` but on neither single side: 15 + 3 + 2 = 20.
  EXPECT_EQ(p.changed, 20);
  EXPECT_EQ(p.left_only, 15);
  EXPECT_EQ(p.right_only, 3);
  const auto all = p.between(0, 100);
  EXPECT_EQ(all.rows, 100);
  EXPECT_EQ(all.changed, 20);
  EXPECT_EQ(all.right_only, 3);
  // Fractional positions count fractional rows.
  EXPECT_DOUBLE_EQ(p.between(26.5, 41.25).changed, 1.5 + 1.25);
  // Rows 26.5 to 28 are inserted; the 1.25 replaced rows from 40 on do not count as right-only.
  EXPECT_DOUBLE_EQ(p.between(26.5, 41.25).right_only, 1.5);
}

}  // namespace
}  // namespace quibra::view
