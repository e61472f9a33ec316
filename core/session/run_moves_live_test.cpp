// Moves by rename in a running session over real folders: renames made with
// mv reach it through inotify, and every check waits for a published
// snapshot that shows the move pairing (or its end) and a finished move pass.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/session/test_live.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace fixture;
using model::PairStatus;
using filter::DetectMoves;

// The pairing that holds a file or folder of a side, given by its path below the root.
std::optional<FileAlignId> file_pairing(const model::Session& m, size_t side, std::string_view rel) {
  auto f = find_file(m, side, rel);
  if (!f) return std::nullopt;
  return m.file_align_of[side][f->index()];
}
std::optional<model::FolderAlignId> folder_pairing(const model::Session& m, size_t side, std::string_view rel) {
  auto f = find_folder(m, side, rel);
  if (!f) return std::nullopt;
  return m.folder_align_of[side][f->index()];
}

// Whether the left file at `left` is paired with the right file at `right`.
bool paired(const model::Session& m, std::string_view left, std::string_view right) {
  auto a = file_pairing(m, 0, left);
  auto r = find_file(m, 1, right);
  return a && r && m.file_align(*a).sides[1] == r;
}
bool folders_paired(const model::Session& m, std::string_view left, std::string_view right) {
  auto a = folder_pairing(m, 0, left);
  auto r = find_folder(m, 1, right);
  return a && r && m.folder_align(*a).sides[1] == r;
}
// One-sided: the file's pairing holds nothing of the other side.
bool alone(const model::Session& m, size_t side, std::string_view rel) {
  auto a = file_pairing(m, side, rel);
  return a && !m.file_align(*a).sides[1 - side] && !m.file_align(*a).ghost;
}
bool folder_alone(const model::Session& m, size_t side, std::string_view rel) {
  auto a = folder_pairing(m, side, rel);
  return a && !m.folder_align(*a).sides[1 - side];
}
// A ghost row stands for the left item in this left folder.
bool ghost_in(const model::Session& m, std::string_view folder, bool of_folder) {
  auto home = folder_pairing(m, 0, folder);
  if (!home) return false;
  if (of_folder) {
    for (auto c : m.folder_align(*home).folders)
      if (m.folder_align(c).ghost) return true;
    return false;
  }
  for (auto c : m.folder_align(*home).files)
    if (m.file_align(c).ghost) return true;
  return false;
}

// The tree is written first, then `begin` opens the session on it.
struct MoveSession : Live {
  DetectMoves detect;
  explicit MoveSession(DetectMoves level) : Live(false), detect(level) {}
  void begin() {
    auto config = std::make_shared<filter::FileFilterConfig>();
    config->detect_moves = detect;
    start([this, config](WakeFn wake) {
      return SessionCoordinator::spawn_filtered(l.string(), r.string(), config, std::move(wake));
    });
    wait_live();
  }
  // Once the model shows `pred` and nothing is left that could change a status.
  std::shared_ptr<const SessionSnapshot> settled(const std::function<bool(const model::Session&)>& pred) {
    return until([&](const SessionSnapshot& s) {
      return s.load.ready() && s.statuses_final() && pred(*s.load.ready()->session);
    });
  }
  void mv(std::string_view from, std::string_view to) { sh("mv " + q(dir / from) + " " + q(dir / to)); }
};

// A left file and a left folder renamed from A into B, with detection at each level.
TEST(MovesByRename, ALeftFileOrFolderMovedToAnotherFolderStaysPairedUnlessDetectionIsOff) {
  struct Case {
    DetectMoves detect;
    bool kept;
  } cases[] = {{DetectMoves::Exact, true}, {DetectMoves::Similar, true}, {DetectMoves::Off, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(filter::detect_moves_text(k.detect));
    MoveSession t(k.detect);
    for (const char* side : {"l", "r"}) {
      t.dir.write(fmt::format("{}/A/x.txt", side), "the moved file\n");
      t.dir.write(fmt::format("{}/B/other.txt", side), "another\n");
      t.dir.write(fmt::format("{}/A/dir/inside.txt", side), "inside\n");
    }
    t.begin();
    ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "A/x.txt", "A/x.txt") && paired(m, "B/other.txt", "B/other.txt"); }));
    t.mv("l/A/x.txt", "l/B/x.txt");
    t.mv("l/A/dir", "l/B/dir");
    if (k.kept) {
      auto s = t.settled([](const model::Session& m) {
        return paired(m, "B/x.txt", "A/x.txt") && folders_paired(m, "B/dir", "A/dir");
      });
      ASSERT_TRUE(s);
      const model::Session& m = Live::model(s);
      const auto pair = *file_pairing(m, 0, "B/x.txt");
      EXPECT_EQ(m.file_align(pair).parent, folder_pairing(m, 1, "A")) << "the pair's row stays in A";
      EXPECT_EQ(m.folder_align(*folder_pairing(m, 0, "B/dir")).parent, folder_pairing(m, 1, "A"));
      EXPECT_TRUE(ghost_in(m, "B", false)) << "a ghost row stands for the left file in B";
      EXPECT_TRUE(ghost_in(m, "B", true)) << "and one for the left folder";
      EXPECT_EQ(file_status(*s, 0, *find_file(m, 0, "B/x.txt")), PairStatus::Moved);
      EXPECT_TRUE(paired(m, "B/dir/inside.txt", "A/dir/inside.txt"));
    } else {
      auto s = t.settled([](const model::Session& m) {
        return alone(m, 0, "B/x.txt") && alone(m, 1, "A/x.txt") && folder_alone(m, 0, "B/dir") &&
               folder_alone(m, 1, "A/dir");
      });
      ASSERT_TRUE(s) << "left-only items in B and right-only items in A";
      EXPECT_FALSE(ghost_in(Live::model(s), "B", false));
      EXPECT_FALSE(ghost_in(Live::model(s), "B", true));
    }
  }
}

TEST(MovesByRename, APartedMoveIsNotPairedAgainAndANewSameNamedFilePartsAMove) {
  MoveSession t(DetectMoves::Exact);
  for (const char* side : {"l", "r"}) {
    t.dir.write(fmt::format("{}/A/x.txt", side), "x\n");
    t.dir.write(fmt::format("{}/A/y.txt", side), "y\n");
    t.dir.write(fmt::format("{}/A/z.txt", side), "z\n");
    t.dir.write(fmt::format("{}/B/q.txt", side), "q\n");
  }
  t.begin();
  ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "B/q.txt", "B/q.txt"); }));

  // Parted by the user, then moved back (pairs by name) and once more: not paired again.
  t.mv("l/A/x.txt", "l/B/x.txt");
  auto s = t.settled([](const model::Session& m) { return paired(m, "B/x.txt", "A/x.txt"); });
  ASSERT_TRUE(s);
  t.handle->send(SessionCmd::Unalign{model::AlignId::file(*file_pairing(Live::model(s), 0, "B/x.txt"))});
  ASSERT_TRUE(t.settled([](const model::Session& m) { return alone(m, 0, "B/x.txt") && alone(m, 1, "A/x.txt"); }));
  t.mv("l/B/x.txt", "l/A/x.txt");
  ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "A/x.txt", "A/x.txt"); }));
  t.mv("l/A/x.txt", "l/B/x.txt");
  s = t.settled([](const model::Session& m) { return alone(m, 0, "B/x.txt") && alone(m, 1, "A/x.txt"); });
  EXPECT_TRUE(s) << "neither the rename nor the move pass pairs what the user parted";

  // A new right file of the same name in B takes the moved left file from A's right file.
  t.mv("l/A/y.txt", "l/B/y.txt");
  ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "B/y.txt", "A/y.txt"); }));
  t.dir.write("stage/y.txt", "a new y\n");
  t.mv("stage/y.txt", "r/B/y.txt");
  s = t.settled([](const model::Session& m) { return paired(m, "B/y.txt", "B/y.txt") && alone(m, 1, "A/y.txt"); });
  ASSERT_TRUE(s);
  EXPECT_EQ(file_status(*s, 1, *find_file(Live::model(s), 1, "B/y.txt")), PairStatus::Different);

  // Renaming a right file in place to the name the move holds parts nothing.
  t.mv("l/A/z.txt", "l/B/z.txt");
  ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "B/z.txt", "A/z.txt"); }));
  t.mv("r/B/q.txt", "r/B/z.txt");
  s = t.settled([](const model::Session& m) { return find_file(m, 1, "B/z.txt") && !find_file(m, 1, "B/q.txt"); });
  ASSERT_TRUE(s);
  EXPECT_TRUE(paired(Live::model(s), "B/z.txt", "A/z.txt"));
  // The renamed right file left its left counterpart behind: the move pass pairs those two.
  EXPECT_TRUE(paired(Live::model(s), "B/q.txt", "B/z.txt"));
}

TEST(MovesByRename, FolderMovesKeepTheirPairingUntilASameNamedFolderClaimsIt) {
  MoveSession t(DetectMoves::Similar);
  for (const char* side : {"l", "r"}) {
    t.dir.write(fmt::format("{}/A/sub/f.txt", side), "f\n");
    t.dir.write(fmt::format("{}/A/sub2/h.txt", side), "h\n");
    t.dir.write(fmt::format("{}/B/g.txt", side), "g\n");
  }
  t.begin();
  ASSERT_TRUE(t.settled([](const model::Session& m) { return folders_paired(m, "A/sub", "A/sub"); }));
  t.mv("l/A/sub", "l/B/sub");
  auto s = t.settled([](const model::Session& m) { return folders_paired(m, "B/sub", "A/sub"); });
  ASSERT_TRUE(s);
  {
    const model::Session& m = Live::model(s);
    EXPECT_EQ(m.folder_align(*folder_pairing(m, 0, "B/sub")).parent, folder_pairing(m, 1, "A"));
    EXPECT_TRUE(ghost_in(m, "B", true));
    EXPECT_TRUE(paired(m, "B/sub/f.txt", "A/sub/f.txt")) << "the children pair by name inside the move";
  }
  sh("mkdir " + q(t.r / "B/sub"));
  s = t.settled([](const model::Session& m) { return folders_paired(m, "B/sub", "B/sub") && folder_alone(m, 1, "A/sub"); });
  ASSERT_TRUE(s);
  EXPECT_FALSE(ghost_in(Live::model(s), "B", true));

  // Moved on the right, then claimed by a new left folder of its name.
  t.mv("r/A/sub2", "r/B/sub2");
  ASSERT_TRUE(t.settled([](const model::Session& m) { return folders_paired(m, "A/sub2", "B/sub2"); }));
  sh("mkdir " + q(t.l / "B/sub2"));
  s = t.settled(
      [](const model::Session& m) { return folders_paired(m, "B/sub2", "B/sub2") && folder_alone(m, 0, "A/sub2"); });
  EXPECT_TRUE(s) << "the new left folder frees the right one and pairs with it by name";
}

TEST(MovesByRename, ANewLeftFolderJoiningARightOnlyOneReleasesTheMovesBelowButNotTheUsersPairing) {
  MoveSession t(DetectMoves::Exact);
  for (const char* side : {"l", "r"}) {
    t.dir.write(fmt::format("{}/N/x.txt", side), "x\n");
    t.dir.write(fmt::format("{}/N/s/y.txt", side), "y\n");
    t.dir.write(fmt::format("{}/P/p.txt", side), "p\n");
  }
  t.dir.write("r/N/m.txt", "the right m\n");
  t.dir.write("l/P/m2.txt", "another text\n");
  t.begin();
  ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "N/s/y.txt", "N/s/y.txt"); }));

  t.mv("l/N/x.txt", "l/P/x.txt");
  t.mv("l/N/s/y.txt", "l/P/y.txt");
  auto s = t.settled(
      [](const model::Session& m) { return paired(m, "P/x.txt", "N/x.txt") && paired(m, "P/y.txt", "N/s/y.txt"); });
  ASSERT_TRUE(s);
  {
    const model::Session& m = Live::model(s);
    t.handle->send(SessionCmd::Align{model::FileOrFolderId{*find_file(m, 0, "P/m2.txt")},
                                     model::FileOrFolderId{*find_file(m, 1, "N/m.txt")}});
  }
  ASSERT_TRUE(t.settled([](const model::Session& m) { return paired(m, "P/m2.txt", "N/m.txt"); }));
  sh("rm -r " + q(t.l / "N"));
  ASSERT_TRUE(t.settled([](const model::Session& m) { return !find_folder(m, 0, "N"); }));

  // The new folder comes whole, with a file of each name the right folder holds.
  t.dir.write("stage/N/x.txt", "x\n");
  t.dir.write("stage/N/s/y.txt", "y\n");
  t.dir.write("stage/N/m.txt", "a left m\n");
  t.mv("stage/N", "l/N");
  s = t.settled([](const model::Session& m) {
    return folders_paired(m, "N", "N") && paired(m, "N/x.txt", "N/x.txt") && paired(m, "N/s/y.txt", "N/s/y.txt");
  });
  ASSERT_TRUE(s) << "every move below gave way to pairing by name";
  const model::Session& m = Live::model(s);
  EXPECT_TRUE(alone(m, 0, "P/x.txt"));
  EXPECT_TRUE(alone(m, 0, "P/y.txt"));
  EXPECT_TRUE(paired(m, "P/m2.txt", "N/m.txt")) << "the user's own pairing stays";
  EXPECT_TRUE(alone(m, 0, "N/m.txt"));
}

}  // namespace
}  // namespace quibra::core::coordinator::run
