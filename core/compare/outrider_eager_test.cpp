#include "core/compare/outrider_eager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::outrider {
namespace {

using testing::TempDir;

std::string lines(int n, std::string_view tag) {
  std::string s;
  for (int i = 0; i < n; ++i) s += fmt::format("line {} of the {} file, long enough to weigh\n", i, tag);
  return s;
}

class EagerMoves : public ::testing::Test {
 protected:
  TempDir dir;

  align::PioneerOutcome scan(vfs::SharedVfs left = vfs::LocalFs::arc()) {
    auto f = filter::FileFilter::compile({});
    EXPECT_TRUE(f.has_value());
    auto out = align::run_pioneer_paired({std::move(left), vfs::LocalFs::arc()}, dir / "l", dir / "r",
                                         std::make_shared<const filter::FileFilter>(std::move(*f)), true,
                                         std::nullopt);
    EXPECT_TRUE(out.has_value());
    return std::move(*out);
  }
};

std::string rel(const model::Session& s, size_t side, std::optional<model::FolderId> parent, const std::string& name) {
  auto dir = parent ? s.folder_relative_path(model::SideId(side), *parent).string() : std::string();
  return dir.empty() ? name : dir + "/" + name;
}

// Every pairing with the status moved, as "left path -> right path".
std::map<std::string, std::string> moved(const align::PioneerOutcome& o) {
  const model::Session& s = o.session;
  auto st = align::compute_statuses_with_overrides(s, {});
  std::map<std::string, std::string> out;
  for (const auto& fa : s.file_aligns) {
    if (fa.ghost || !fa.sides[0] || !fa.sides[1] || st.files[fa.id.index()] != model::PairStatus::Moved) continue;
    const auto& l = s.sides[0].file(*fa.sides[0]);
    const auto& r = s.sides[1].file(*fa.sides[1]);
    out[rel(s, 0, l.parent, l.name)] = rel(s, 1, r.parent, r.name);
  }
  for (const auto& fa : s.folder_aligns) {
    if (fa.ghost || !fa.sides[0] || !fa.sides[1] || st.folders[fa.id.index()] != model::PairStatus::Moved) continue;
    const auto& l = s.sides[0].folder(*fa.sides[0]);
    const auto& r = s.sides[1].folder(*fa.sides[1]);
    out[rel(s, 0, l.parent, l.name) + "/"] = rel(s, 1, r.parent, r.name) + "/";
  }
  return out;
}

TEST_F(EagerMoves, FoldersFilesRenamesAndEditsAllPair) {
  for (const char* f : {"x.c", "y.c", "z.c"}) {
    dir.write(std::string("l/old/") + f, lines(3, f));
    dir.write(std::string("r/new/") + f, lines(3, f));
  }
  dir.write("l/docs/guide.md", lines(4, "guide"));
  dir.write("r/manual/guide.md", lines(4, "guide"));
  dir.write("l/docs/faq.md", "faq\n");
  dir.write("r/docs/faq.md", "faq\n");
  dir.write("l/notes/a.txt", lines(2, "note"));
  dir.write("r/notes/b.txt", lines(2, "note"));
  std::string edited = lines(10, "edit");
  dir.write("l/edit.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/sub/edited.txt", edited);
  dir.write("l/gone.txt", lines(2, "gone"));
  dir.write("r/fresh.txt", "nothing like it\n");
  // Empty files never pair as moves.
  dir.write("l/empty-a", "");
  dir.write("r/empty-b", "");

  auto o = scan();
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(moved(o), (std::map<std::string, std::string>{{"old/", "new/"},
                                                          {"docs/guide.md", "manual/guide.md"},
                                                          {"notes/a.txt", "notes/b.txt"},
                                                          {"edit.txt", "sub/edited.txt"}}));
  EXPECT_EQ(report.unread, 0u);
  EXPECT_FALSE(report.unscored);
  EXPECT_EQ(report.applied, 4u);
  EXPECT_TRUE(o.errors.empty());
}

TEST_F(EagerMoves, DetectionModes) {
  dir.write("l/a.txt", lines(3, "same"));
  dir.write("r/b.txt", lines(3, "same"));
  std::string edited = lines(10, "edit");
  dir.write("l/c.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/d.txt", edited);
  struct Case {
    filter::DetectMoves detect;
    uint32_t similarity;
    std::map<std::string, std::string> moves;
  };
  const Case cases[] = {
      {filter::DetectMoves::Off, 500, {}},
      {filter::DetectMoves::Exact, 500, {{"a.txt", "b.txt"}}},
      {filter::DetectMoves::Similar, 500, {{"a.txt", "b.txt"}, {"c.txt", "d.txt"}}},
      // One line of ten differs: no longer similar enough.
      {filter::DetectMoves::Similar, 950, {{"a.txt", "b.txt"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", filter::detect_moves_text(c.detect), c.similarity));
    auto o = scan();
    EagerSettings settings;
    settings.detect = c.detect;
    settings.similarity = c.similarity;
    detect_moves_eager(o, settings, base::CancellationToken());
    EXPECT_EQ(moved(o), c.moves);
  }
}

TEST_F(EagerMoves, ReadBudgetLeavesFilesUnreadAndCountsThem) {
  std::string edited = lines(10, "edit");  // 460 bytes
  ASSERT_EQ(edited.size(), 460u);
  dir.write("l/c.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/d.txt", edited);
  // Same content: pairs by digest without a read of its own.
  dir.write("l/e.txt", lines(3, "same"));
  dir.write("r/f.txt", lines(3, "same"));
  struct Case {
    uint64_t budget;
    uint32_t unread;
    std::map<std::string, std::string> moves;
  };
  const Case cases[] = {
      {0, 2, {{"e.txt", "f.txt"}}},
      {459, 2, {{"e.txt", "f.txt"}}},
      // Smaller files first: the pair with a twin goes before the edited pair.
      {2 * 138 + 460, 1, {{"e.txt", "f.txt"}}},
      {2 * 460 + 2 * 138, 0, {{"c.txt", "d.txt"}, {"e.txt", "f.txt"}}},
      {kUnlimited, 0, {{"c.txt", "d.txt"}, {"e.txt", "f.txt"}}},
  };
  ASSERT_EQ(lines(3, "same").size(), 138u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    auto o = scan();
    EagerSettings settings;
    settings.read_budget = c.budget;
    auto report = detect_moves_eager(o, settings, base::CancellationToken());
    EXPECT_EQ(report.unread, c.unread);
    EXPECT_EQ(moved(o), c.moves);
  }
}

TEST_F(EagerMoves, PairBudgetSkipsScoringAndSaysSo) {
  for (int i = 0; i < 3; ++i) {
    std::string body = lines(10, fmt::format("f{}", i));
    dir.write(fmt::format("l/a{}.txt", i), body);
    body.replace(0, 4, "LINE");
    dir.write(fmt::format("r/b{}.txt", i), body);
  }
  for (uint64_t budget : {uint64_t{8}, uint64_t{9}, kUnlimited}) {
    SCOPED_TRACE(budget);
    auto o = scan();
    EagerSettings settings;
    settings.pair_budget = budget;
    auto report = detect_moves_eager(o, settings, base::CancellationToken());
    // Three by three candidates of like size: nine pairs to score.
    EXPECT_EQ(report.unscored, budget < 9);
    EXPECT_EQ(moved(o).size(), budget < 9 ? 0u : 3u);
  }
}

TEST_F(EagerMoves, UnreadableFilesWarnOnceAndStayUnpaired) {
  auto locked = dir.write("l/locked.txt", lines(3, "locked"));
  dir.write("r/other.txt", lines(3, "other"));
  auto faulty = std::make_shared<testing::FaultyFs>();
  faulty->unopenable_files.insert(locked);
  auto o = scan(faulty);
  const size_t scan_warnings = o.errors.size();
  EXPECT_EQ(scan_warnings, 1u);
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(o.errors.size(), scan_warnings);
  EXPECT_EQ(report.unread, 0u);
  EXPECT_TRUE(moved(o).empty());
}

TEST_F(EagerMoves, AFileThatFailsToReadIsTriedOnceAcrossRounds) {
  // The edited pair pairs in the first file round, which starts another.
  std::string edited = lines(10, "edit");
  dir.write("l/c.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/d.txt", edited);
  auto gone = dir.write("l/x.txt", lines(3, "x"));
  dir.write("r/y.txt", lines(3, "y"));
  auto faulty = std::make_shared<testing::FaultyFs>();
  auto o = scan(faulty);
  ASSERT_TRUE(o.errors.empty());
  // Readable for the scan, not for the move pass.
  faulty->unopenable_files.insert(gone);
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(moved(o), (std::map<std::string, std::string>{{"c.txt", "d.txt"}}));
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find(gone.string()), std::string::npos) << o.errors[0];
  EXPECT_EQ(report.unread, 0u);
}

TEST_F(EagerMoves, NothingUnpairedNothingRead) {
  dir.write("l/a", "1");
  dir.write("r/a", "2");
  auto o = scan();
  const size_t pairings = o.session.file_aligns.size();
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(report.applied, 0u);
  EXPECT_EQ(o.session.file_aligns.size(), pairings);
}

}  // namespace
}  // namespace quibra::core::outrider
