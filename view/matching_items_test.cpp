#include "view/matching_items.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quibra::view::matching_items {
namespace {

using core::model::FileAlign;
using core::model::FolderAlign;
using core::model::PairStatus;
using core::model::RegionAlignId;

// Folder pairs: 0 the root, 1 below it holding 2, which holds file pair 29;
// 3 and 4 below the root. File pairs 0 to 28 lie directly under the root.
Session fixture() {
  Session s;
  auto folder = [&](uint32_t id, std::optional<uint32_t> parent) {
    FolderAlign f;
    f.id = FolderAlignId(id);
    if (parent) f.parent = FolderAlignId(*parent);
    s.folder_aligns.push_back(f);
  };
  folder(0, std::nullopt);
  folder(1, 0);
  folder(2, 1);
  folder(3, 0);
  folder(4, 0);
  for (uint32_t i = 0; i < 30; ++i) {
    FileAlign f;
    f.id = FileAlignId(i);
    f.parent = FolderAlignId(i == 29 ? 2 : 0);
    s.file_aligns.push_back(f);
  }
  return s;
}

struct Built {
  SessionStatuses statuses;
  std::vector<AlignId> children;
  std::unordered_set<FileAlignId> kept;
  std::unordered_set<AlignId> revealed;
};

// One letter per child: M identical file, D different file, L left-only
// file, K identical file with unsaved edits, m identical file whose run the
// user opened, F identical folder, P identical folder still pending, A
// identical folder above a file with unsaved edits, G a content region, X a
// file pair beyond the status tables.
Built build(std::string_view letters) {
  Built b;
  b.statuses.files.assign(30, PairStatus::Identical);
  b.statuses.folders.assign(5, PairStatus::Identical);
  b.statuses.pending.assign(5, 0);
  b.statuses.pending.mut(4) = 2;
  uint32_t next = 0;
  for (char c : letters) {
    switch (c) {
      case 'M':
      case 'D':
      case 'L':
      case 'K':
      case 'm': {
        const FileAlignId id(next++);
        if (c == 'D') b.statuses.files.mut(id.index()) = PairStatus::Different;
        if (c == 'L') b.statuses.files.mut(id.index()) = PairStatus::LeftOnly;
        if (c == 'K') b.kept.insert(id);
        if (c == 'm') b.revealed.insert(AlignId::file(id));
        b.children.push_back(AlignId::file(id));
        break;
      }
      case 'F':
        b.children.push_back(AlignId::folder(FolderAlignId(3)));
        break;
      case 'P':
        b.children.push_back(AlignId::folder(FolderAlignId(4)));
        break;
      case 'A':
        b.kept.insert(FileAlignId(29));
        b.children.push_back(AlignId::folder(FolderAlignId(1)));
        break;
      case 'G':
        b.children.push_back(AlignId::region(RegionAlignId(0)));
        break;
      case 'X':
        b.children.push_back(AlignId::file(FileAlignId(1000)));
        break;
      default:
        ADD_FAILURE() << c;
    }
  }
  return b;
}

// "S" shown, "A" absorbed, "R<n>" a run of n members.
std::string roles_text(const std::vector<ChildRole>& roles) {
  std::ostringstream out;
  for (size_t i = 0; i < roles.size(); ++i) {
    if (i) out << ' ';
    if (roles[i].is_show())
      out << 'S';
    else if (roles[i].is_absorbed())
      out << 'A';
    else
      out << 'R' << roles[i].run()->members.size();
  }
  return out.str();
}

TEST(MatchingPlan, ClassifiesRunsWithContext) {
  struct Case {
    MatchingMode mode;
    uint8_t context;
    const char* children;
    const char* want;
  };
  const Case cases[] = {
      {MatchingMode::Preview, 2, "MMMMMM", "R6 A A A A A"},          // no context at either edge
      {MatchingMode::Preview, 2, "DMMMMMMD", "S S S R2 A S S S"},    // two kept each side
      {MatchingMode::Preview, 3, "DMMMMMD", "S S S S S S S"},        // 4 is not below 3: no run
      {MatchingMode::Preview, 2, "DMMM", "S S S R1"},                // trailing stretch: no trailing context
      {MatchingMode::Preview, 2, "MMMD", "R1 S S S"},                // leading stretch: no leading context
      {MatchingMode::Collapse, 9, "DMD", "S R1 S"},                  // a run of one; context is preview's only
      {MatchingMode::Collapse, 0, "MMKMM", "R2 A S R2 A"},           // unsaved edits split the stretch
      {MatchingMode::Collapse, 0, "MAM", "R1 S R1"},                 // and keep every folder above them
      {MatchingMode::Collapse, 0, "MPM", "R1 S R1"},                 // pending below the folder
      {MatchingMode::Collapse, 0, "FMMD", "R3 A A S"},               // identical folders join runs
      {MatchingMode::Collapse, 0, "DmMD", "S S S S"},                // the user opened this run
      {MatchingMode::Collapse, 0, "DMmD", "S R2 A S"},               // a later member opened: still collapsed
      {MatchingMode::Collapse, 0, "MGM", "R1 S R1"},                 // content never joins a run
      {MatchingMode::Collapse, 0, "MXL", "R1 S S"},                  // beyond the tables: no match
      {MatchingMode::DifferencesOnly, 4, "MMD", "R2 A S"},
      {MatchingMode::Show, 2, "MMMM", "S S S S"},
      {MatchingMode::Preview, 1, "", ""},
  };
  const Session session = fixture();
  for (const auto& c : cases) {
    Built b = build(c.children);
    MatchingPlan plan{Absorbable(session, b.statuses, b.kept), b.revealed, c.mode, c.context};
    EXPECT_EQ(roles_text(plan.classify(b.children, FolderAlignId(0), 3)), c.want)
        << "mode " << int(c.mode) << " context " << int(c.context) << " " << c.children;
  }
}

TEST(MatchingPlan, ARunRecordsItsMembersFolderAndCounts) {
  const Session session = fixture();
  Built b = build("DFMMD");
  MatchingPlan plan{Absorbable(session, b.statuses, {}), {}, MatchingMode::Collapse, 0};
  const auto roles = plan.classify(b.children, FolderAlignId(2), 7);
  ASSERT_NE(roles[1].run(), nullptr);
  const MatchingRun& run = *roles[1].run();
  EXPECT_EQ(run.members, (std::vector<AlignId>{b.children[1], b.children[2], b.children[3]}));
  EXPECT_EQ(run.folder, FolderAlignId(2));
  EXPECT_EQ(run.folder_count, 1u);
  EXPECT_EQ(run.file_count, 2u);
  EXPECT_EQ(run.depth, 7);
}

TEST(Absorbable, KeptAncestorsStopAtTheFirstKnownFolder) {
  const Session session = fixture();
  SessionStatuses st;
  const Absorbable a(session, st, {FileAlignId(29), FileAlignId(3)});
  EXPECT_EQ(a.kept_ancestors, (std::unordered_set<FolderAlignId>{FolderAlignId(0), FolderAlignId(1), FolderAlignId(2)}));
  // Empty tables: nothing matches.
  EXPECT_FALSE(a.matches(AlignId::file(FileAlignId(0))));
  EXPECT_FALSE(a.matches(AlignId::folder(FolderAlignId(3))));
}

}  // namespace
}  // namespace quibra::view::matching_items
