// Splicing files and folder subtrees into a ready session over real folders:
// each change is made on disk first, then spliced, and after every splice
// the kept roll, row index and path tables must equal what the model alone
// gives when they are built afresh.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/session/run.h"
#include "core/session/test_consistency.h"
#include "core/session/test_record.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using aligned::Align;
using model::AlignKind;
using model::kLeft;
using model::kRight;
using model::PairStatus;
using testing::TempDir;
using fixture::Record;
using fixture::consistency_fault;
using fixture::pairing_text;
using fixture::tree_rows;
using fixture::tree_text;
namespace fs = std::filesystem;

// Reads the real disk, so the file has to be written before this is called. A failed read is
// recorded as a non-fatal failure and gives default metadata, so the caller's splice still runs
// and its own checks still report.
vfs::VfsMetadata meta(const Path& p) {
  auto m = vfs::LocalFs::arc()->metadata(p);
  EXPECT_TRUE(m) << p;
  return m ? *m : vfs::VfsMetadata{};
}

// Goes by the path table as it stands: a folder made on disk but not yet spliced isn't in it, and
// after a rename splice only the new path finds the id. Take the id before a removal or rename.
FolderId folder_id(const Record& r, SideId side, const Path& p) { return r.c.folder_ids_by_path[side.index()].at(p); }
// The table is indexed by file id, one slot per file of the side. An empty result means that no
// pairing holds the file.
std::optional<FileAlignId> file_pair(const Record& r, SideId side, FileId f) {
  return r.session().file_align_of[side.index()][f.index()];
}
std::optional<FolderAlignId> folder_pair(const Record& r, SideId side, FolderId f) {
  return r.session().folder_align_of[side.index()][f.index()];
}
// Compares ids, so an entry left for a pairing that has since been replaced doesn't count for its
// successor.
bool queued(const Coordinator& c, FileAlignId pair) {
  return std::ranges::any_of(c.rearguard.queue, [&](const auto& e) { return e.id == pair; });
}
// Shows `n` content rows below the pair, as an opened pair would.
void show_content(Record& r, FileAlignId pair, uint32_t n) {
  // The roll, the row index and the expanded table all have to hold the same count. With one of
  // them left out, the set-up itself would put them out of step before the splice under test runs.
  model::Session& s = r.c.writable_session();
  // The pair must have a row already; the lookup is dereferenced unchecked.
  const uint64_t row = *r.c.rows.file_row(pair);
  // Content goes directly below the pair's own row: with the pair in row 5 and `n` = 3, the new
  // rows are 6, 7 and 8. The call returns the changed roll, which has to be assigned back.
  s.roll = aligned::insert_rows(s.roll, row + 1, std::vector<Align>(n, Align{AlignKind::Content, 0, 1, 0, 0, 0, 1}));
  r.c.rows.set_content_rows(pair, n);
  r.c.expanded[pair] = n;
}

// Two roots, "l" and "r", scanned and ready.
struct Roots {
  // Member order matters. `l` and `r` are initialised from `dir`, and `rec` comes last so that the
  // session is destroyed before the folders it was scanned from.
  TempDir dir;
  Path l = dir / "l", r = dir / "r";
  std::unique_ptr<Record> rec;
  Roots() {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  // `rel` must be relative; joining an absolute path would replace the root instead of extending
  // it.
  Path at(SideId side, std::string_view rel) const { return (side == kLeft ? l : r) / rel; }
  // Unlike the helpers below, this takes the root as part of the path ("l/a.txt") and only touches
  // the disk. Before `start` it sets up what the scan finds; after it, the session doesn't know of
  // the file until something is spliced.
  void write(std::string_view rel_with_root, std::string_view bytes = "x") const { dir.write(rel_with_root, bytes); }
  Record& start() {
    // The scan sees what is on disk at this moment, so set-up writes come first. A second call
    // would replace the record and leave references to the earlier one dangling.
    rec = std::make_unique<Record>(l, r);
    // Publishing shares the model, as a running session does between splices.
    rec->c.publish();
    return *rec;
  }
  // A file made on disk, then spliced in.
  bool create(SideId side, std::string_view rel, std::string_view bytes = "x") {
    // The parent folder must be in the model already, since its id is the splice's target. The
    // temporary folder's `write` takes paths relative to itself, so "a.txt" on the left goes in as
    // "l/a.txt".
    const Path p = at(side, rel);
    dir.write(fs::relative(p, dir.path()).native(), bytes);
    return rec->c.splice_file_created(side, folder_id(*rec, side, p.parent_path()), p.filename().native(), p, meta(p));
  }
  bool remove(SideId side, std::string_view rel) {
    // The id is looked up by path before the splice, because a successful removal takes the path
    // out of the table.
    const Path p = at(side, rel);
    const FileId f = rec->id(side, p);
    fs::remove(p);
    return rec->c.splice_file_removed(side, f);
  }
  bool rename(SideId side, std::string_view rel, std::string_view name) {
    // The new path is built from the old parent, so this covers a rename within one folder, not a
    // move to another.
    const Path p = at(side, rel), to = p.parent_path() / name;
    const FileId f = rec->id(side, p);
    fs::rename(p, to);
    return rec->c.splice_file_renamed(side, f, name, to);
  }
  bool create_folder(SideId side, std::string_view rel) {
    // `create_directories` accepts a folder that is already there. A test can therefore write the
    // contents first and then call this, so that the whole subtree arrives in one splice. The
    // parent must be known to the model, but anything below the new folder need not be.
    const Path p = at(side, rel);
    fs::create_directories(p);
    return rec->c.splice_folder_created(side, folder_id(*rec, side, p.parent_path()), p.filename().native(), p);
  }
  bool remove_folder(SideId side, std::string_view rel) {
    // The disk loses the whole tree, including files that have unsaved edits in the session; what
    // stays in the model is for the splice to decide.
    const Path p = at(side, rel);
    const FolderId f = folder_id(*rec, side, p);
    fs::remove_all(p);
    return rec->c.splice_folder_removed(side, f, p);
  }
  bool rename_folder(SideId side, std::string_view rel, std::string_view name) {
    // One rename on disk moves everything below the folder, while the splice gets just the
    // folder's id, new name and new path. The paths below it have to follow from that.
    const Path p = at(side, rel), to = p.parent_path() / name;
    const FolderId f = folder_id(*rec, side, p);
    fs::rename(p, to);
    return rec->c.splice_folder_renamed(side, f, name, to);
  }
  size_t row_count() const { return rec->c.rows.rows(); }
  // Empty both when no pairing holds the file and when its pairing has no tree row. The file
  // itself must be known by this path.
  std::optional<uint64_t> row_of(SideId side, std::string_view rel) const {
    const auto pair = file_pair(*rec, side, rec->id(side, at(side, rel)));
    return pair ? rec->c.rows.file_tree_row(*pair) : std::nullopt;
  }
  std::vector<std::string> names(SideId side, std::string_view rel_folder) const {
    // The root needs its own branch: joining an empty path would add a trailing separator, and
    // "l/" is not equal to the key "l".
    const Path p = rel_folder.empty() ? (side == kLeft ? l : r) : at(side, rel_folder);
    const model::SessionSide& sd = rec->session().sides[side.index()];
    std::vector<std::string> out;
    // Names come in the order the model keeps them, unsorted here, so a comparison also checks
    // where a splice put the file.
    for (FileId f : sd.folder(folder_id(*rec, side, p)).files) out.push_back(sd.file(f).name);
    return out;
  }
};

// One change on a session of its own: the folders set up, the session
// started, the change made and checked, the oracle before and after.
struct Case {
  // Shown in the failure trace, since the cases of a table share one test.
  const char* name;
  std::function<void(Roots&)> setup;
  std::function<void(Roots&)> run;
};
template <size_t N>
void run_cases(const Case (&cases)[N]) {
  // Each case gets folders and a session of its own, so ids, rows and expanded pairs can't carry
  // over to the next.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Roots t;
    k.setup(t);
    t.start();
    // A failure here returns from this function and drops the remaining cases. A failed assertion
    // inside `run` leaves just that lambda, so the check after it and the later cases still go on.
    ASSERT_EQ(consistency_fault(t.rec->c), "");
    k.run(t);
    EXPECT_EQ(consistency_fault(t.rec->c), "");
  }
}

// ---- Single files.

TEST(FileSplices, EachChangeKeepsTheTreeTheRowsAndThePathsInStep) {
  const Case cases[] = {
      {"a new left file completes a right-only pairing of its name in the same row",
       [](Roots& t) { t.write("r/b.txt"), t.write("l/a.txt"), t.write("r/a.txt"); },
       [](Roots& t) {
         // The file id is the fixed point of this case: the right file keeps it while its pairing
         // is replaced by one with a new id. The row and the row count are taken first, because
         // the completed pairing has to take over the gap's row instead of adding one.
         const FileId right = t.rec->id(kRight, t.r / "b.txt");
         const FileAlignId gap = *file_pair(*t.rec, kRight, right);
         const uint64_t row = *t.rec->c.rows.file_tree_row(gap);
         const size_t rows = t.row_count();
         ASSERT_TRUE(t.create(kLeft, "b.txt"));
         const FileAlignId now = *file_pair(*t.rec, kRight, right);
         EXPECT_NE(now, gap);
         EXPECT_EQ(t.rec->session().file_align(now).sides[0], t.rec->id(kLeft, t.l / "b.txt"));
         EXPECT_EQ(t.rec->c.rows.file_tree_row(now), row);
         EXPECT_EQ(t.row_count(), rows);
         EXPECT_TRUE(queued(t.rec->c, now));
       }},
      {"a new file whose name sorts between two files lands between them",
       [](Roots& t) { t.write("l/a.txt"), t.write("l/c.txt"), t.write("r/a.txt"), t.write("r/c.txt"); },
       [](Roots& t) {
         // With each file in one row and nothing expanded, neighbours in name order differ by
         // exactly one row, so the two sums pin both the new row and the shift of "c.txt".
         ASSERT_TRUE(t.create(kLeft, "b.txt"));
         EXPECT_EQ(t.names(kLeft, ""), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
         EXPECT_EQ(*t.row_of(kLeft, "b.txt"), *t.row_of(kLeft, "a.txt") + 1);
         EXPECT_EQ(*t.row_of(kLeft, "c.txt"), *t.row_of(kLeft, "b.txt") + 1);
       }},
      {"removing the left file of a pair keeps its row as right only",
       [](Roots& t) { t.write("l/a.txt"), t.write("r/a.txt"), t.write("l/b.txt"); },
       [](Roots& t) {
         // Followed by the right file's id, as the left file is gone afterwards. The pairing is
         // looked up again after the removal, since it may have a new id.
         const FileId right = t.rec->id(kRight, t.r / "a.txt");
         const uint64_t row = *t.row_of(kRight, "a.txt");
         const size_t rows = t.row_count();
         ASSERT_TRUE(t.remove(kLeft, "a.txt"));
         const auto& pair = t.rec->session().file_align(*file_pair(*t.rec, kRight, right));
         EXPECT_FALSE(pair.sides[0]);
         EXPECT_EQ(*t.row_of(kRight, "a.txt"), row);
         EXPECT_EQ(t.row_count(), rows);
         EXPECT_FALSE(t.rec->c.file_ids_by_path[0].contains(t.l / "a.txt"));
       }},
      {"removing the only file of a one-sided pair takes its row and shifts the rows below up",
       [](Roots& t) { t.write("l/a.txt"), t.write("l/b.txt"), t.write("l/c.txt"); },
       [](Roots& t) {
         // Nothing on the right holds "b.txt", so no side is left to keep its row: "c.txt" moves
         // up by one and the tree is one row shorter.
         const uint64_t below = *t.row_of(kLeft, "c.txt");
         const size_t rows = t.row_count();
         ASSERT_TRUE(t.remove(kLeft, "b.txt"));
         EXPECT_EQ(*t.row_of(kLeft, "c.txt"), below - 1);
         EXPECT_EQ(t.row_count(), rows - 1);
       }},
      {"a removed file's size leaves its folder's and its ancestors' totals, never below 0",
       [](Roots& t) { t.write("l/d/e/a.txt", "0123456789"), t.write("l/d/e/b.txt", "12"), t.write("r/x.txt"); },
       [](Roots& t) {
         // Folder "e" starts with 10 + 2 = 12 bytes and drops to 2. Folder "d" is forced to 4, so
         // taking 10 away would wrap an unsigned total round to a huge number if it weren't
         // stopped at 0.
         model::SessionSide& sd = t.rec->c.writable_session().sides[0];
         const FolderId d = folder_id(*t.rec, kLeft, t.l / "d"), e = folder_id(*t.rec, kLeft, t.l / "d/e");
         const uint64_t before = *sd.folder(e).total_size;
         sd.folder(d).total_size = 4;  // less than the file: the total stops at 0
         ASSERT_TRUE(t.remove(kLeft, "d/e/a.txt"));
         // Read from the session again, so the totals checked are those of the model the splice
         // left in place.
         const model::SessionSide& now = t.rec->session().sides[0];
         EXPECT_EQ(*now.folder(e).total_size, before - 10);
         EXPECT_EQ(*now.folder(d).total_size, 0u);
       }},
      {"renaming the first file to a name between the second and third puts it there",
       [](Roots& t) { t.write("l/a.txt"), t.write("l/c.txt"), t.write("l/e.txt"), t.write("r/z.txt"); },
       [](Roots& t) {
         // The rename keeps the file's id while its place among its siblings changes: a, c, e
         // becomes c, d, e.
         const FileId f = t.rec->id(kLeft, t.l / "a.txt");
         ASSERT_TRUE(t.rename(kLeft, "a.txt", "d.txt"));
         EXPECT_EQ(t.rec->id(kLeft, t.l / "d.txt"), f);
         EXPECT_EQ(t.names(kLeft, ""), (std::vector<std::string>{"c.txt", "d.txt", "e.txt"}));
         EXPECT_EQ(*t.row_of(kLeft, "d.txt"), *t.row_of(kLeft, "c.txt") + 1);
         EXPECT_EQ(*t.row_of(kLeft, "e.txt"), *t.row_of(kLeft, "d.txt") + 1);
       }},
      {"renaming onto the name of a right-only file in the folder joins its pairing",
       [](Roots& t) { t.write("l/x.txt"), t.write("r/y.txt"); },
       [](Roots& t) {
         // Two one-sided rows, "x.txt" on the left and "y.txt" on the right, become one row, hence
         // one fewer.
         const size_t rows = t.row_count();
         ASSERT_TRUE(t.rename(kLeft, "x.txt", "y.txt"));
         const auto& pair = t.rec->session().file_align(*file_pair(*t.rec, kRight, t.rec->id(kRight, t.r / "y.txt")));
         EXPECT_EQ(pair.sides[0], t.rec->id(kLeft, t.l / "y.txt"));
         EXPECT_EQ(t.row_count(), rows - 1);
       }},
      {"a removed or renamed file loses its running jobs; a renamed one its cached highlights",
       [](Roots& t) { t.write("l/a.txt", "one\n"), t.write("l/b.txt", "two\n"), t.write("r/c.txt"); },
       [](Roots& t) {
         Coordinator& c = t.rec->c;
         // "a.txt" is read so that it has a revision to key jobs and highlights by. "b.txt" is
         // only looked up; its entries borrow the same revision.
         const FileId a = t.rec->read(kLeft, t.l / "a.txt");
         const FileId b = t.rec->id(kLeft, t.l / "b.txt");
         const auto revision = *c.hosts[0].revision(a);
         // The maps receive copies of these tokens. Cancelling through a copy has to show here,
         // which lets the test see it after the entries themselves are erased. Jobs 0 and 1 belong
         // to "a.txt", 2 and 3 to "b.txt".
         CancellationToken jobs[4];
         c.inflight_highlights[0][a] = {revision, jobs[0], {}};
         c.inflight_analyses[0][a] = {revision, jobs[1], {}};
         c.inflight_highlights[0][b] = {revision, jobs[2], {}};
         c.inflight_analyses[0][b] = {revision, jobs[3], {}};
         // The key is kept from before the rename, so the last check asks for exactly the entry
         // inserted here.
         const auto key = c.highlight_key(kLeft, a, revision);
         c.load.ready()->session->highlights.insert(key, std::make_shared<const highlight::FileHighlights>());
         ASSERT_TRUE(t.rename(kLeft, "a.txt", "a.md"));
         ASSERT_TRUE(t.remove(kLeft, "b.txt"));
         for (auto& job : jobs) EXPECT_TRUE(job.is_cancelled());
         EXPECT_TRUE(c.inflight_highlights[0].empty());
         EXPECT_TRUE(c.inflight_analyses[0].empty());
         EXPECT_EQ(c.load.ready()->session->highlights.get(key), nullptr);
       }},
      {"with an expanded pair above, a new row lands below that pair's content rows",
       [](Roots& t) { t.write("l/a.txt"), t.write("r/a.txt"), t.write("l/c.txt"); },
       [](Roots& t) {
         // "b.txt" sorts directly after "a.txt". With "a.txt" in row r and its content in r + 1 to
         // r + 3, the new row is r + 4; counting tree rows alone would put it inside the content.
         const FileAlignId a = *file_pair(*t.rec, kLeft, t.rec->id(kLeft, t.l / "a.txt"));
         show_content(*t.rec, a, 3);
         ASSERT_TRUE(t.create(kRight, "b.txt"));
         const FileAlignId b = *file_pair(*t.rec, kRight, t.rec->id(kRight, t.r / "b.txt"));
         EXPECT_EQ(*t.rec->c.rows.file_row(b), *t.rec->c.rows.file_row(a) + 4);
         // The index and the roll are separate records of the same row, so the roll is asked as
         // well whether the new pair is there.
         EXPECT_EQ(t.rec->session().roll.at(*t.rec->c.rows.file_row(b))->id, b.value);
       }},
  };
  run_cases(cases);
}

// Calls that have nothing to work on must report it by returning false or an empty result. The ids
// are 0 throughout because no real ones exist here.
TEST(FileSplices, WithoutAModelOrAPairedFolderNothingChanges) {
  Roots t;
  t.write("l/a.txt");
  Record idle(t.l, t.r);
  Built fresh = SessionCoordinator::for_test();
  EXPECT_FALSE(fresh.coordinator.splice_file_created(kLeft, FolderId(0), "a", t.l / "a", {}));
  EXPECT_FALSE(fresh.coordinator.splice_file_removed(kLeft, FileId(0)));
  EXPECT_FALSE(fresh.coordinator.splice_file_renamed(kLeft, FileId(0), "b", t.l / "b"));
  EXPECT_FALSE(fresh.coordinator.splice_folder_created(kLeft, FolderId(0), "d", t.l / "d"));
  EXPECT_EQ(fresh.coordinator.find_gap(FolderAlignId(0), kLeft, "a"), std::nullopt);
}

TEST(FileSplices, AReplacedMoveAcrossFoldersKeepsItsGhostInStepWithThePair) {
  Roots t;
  t.write("l/one/a.txt");
  t.write("r/two/b.txt");
  t.write("l/two/keep.txt");
  Record& r = t.start();
  Coordinator& c = r.c;
  const FileId a = r.id(kLeft, t.l / "one/a.txt"), b = r.id(kRight, t.r / "two/b.txt");
  // The pairing a followed rename makes: a move from "one" into "two".
  {
    // The override goes in before the pairing is made: it is what marks the two places, in
    // different folders and under different names, as one move.
    model::Session& s = c.writable_session();
    s.overrides.insert({{model::OverridePlace{folder_id(r, kLeft, t.l / "one"), "a.txt"},
                         model::OverridePlace{folder_id(r, kRight, t.r / "two"), "b.txt"}},
                        {model::OverrideOrigin::Tag::Renamed, 0},
                        model::OverrideKind::File});
  }
  // Both ids are read before anything changes, while each file still has a pairing of its own.
  const FileAlignId left_only = *file_pair(r, kLeft, a), right_only = *file_pair(r, kRight, b);
  // The left file's own pairing goes first, so that the file isn't held by two pairings once the
  // next call joins it to the right one.
  c.retire_single_align(left_only);
  const auto moved = c.replace_align(right_only, {a, b});
  ASSERT_TRUE(moved);
  const auto ghost = find_file_ghost(r.session(), a);
  ASSERT_TRUE(ghost);
  // The real pair stands under "two", where the right file is; the ghost marks the place in "one"
  // that the left file came from.
  EXPECT_EQ(r.session().file_align(*ghost).parent, folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "one")));
  EXPECT_EQ(file_pair(r, kLeft, a), moved);  // the ghost only stands in
  EXPECT_EQ(consistency_fault(c), "");
  // Parting the two: the ghost goes with its row.
  const size_t rows = t.row_count();
  // The new pairing holds the right file alone. It takes over the pair's row, so the ghost's row
  // accounts for the whole difference of one.
  const auto alone = c.replace_align(*moved, {std::nullopt, b});
  ASSERT_TRUE(alone);
  EXPECT_FALSE(find_file_ghost(r.session(), a));
  EXPECT_EQ(t.row_count(), rows - 1);
  // As parting does: the left file goes back to its own folder.
  c.insert_single_align(*folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "one")), kLeft, a, "a.txt", false);
  EXPECT_EQ(consistency_fault(c), "");
}

// The move is set up by hand as in the test above, but parted by an ordinary rename splice, which
// has to undo the pairing, drop the ghost and give the left file a row in "one" by itself.
TEST(FileSplices, RenamingTheLeftFileOfAMoveBringsItBackToItsOwnFolder) {
  Roots t;
  t.write("l/one/a.txt");
  t.write("r/two/b.txt");
  t.write("l/two/keep.txt");
  Record& r = t.start();
  Coordinator& c = r.c;
  const FileId a = r.id(kLeft, t.l / "one/a.txt"), b = r.id(kRight, t.r / "two/b.txt");
  c.writable_session().overrides.insert({{model::OverridePlace{folder_id(r, kLeft, t.l / "one"), "a.txt"},
                                          model::OverridePlace{folder_id(r, kRight, t.r / "two"), "b.txt"}},
                                         {model::OverrideOrigin::Tag::Renamed, 0},
                                         model::OverrideKind::File});
  c.retire_single_align(*file_pair(r, kLeft, a));
  ASSERT_TRUE(c.replace_align(*file_pair(r, kRight, b), {a, b}));
  ASSERT_TRUE(find_file_ghost(r.session(), a));
  ASSERT_TRUE(t.rename(kLeft, "one/a.txt", "c.txt"));
  // The folder pairing of "one" is where the file lies on disk, even though its pair stood under
  // "two" until now.
  const auto home = folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "one"));
  const auto now = file_pair(r, kLeft, a);
  ASSERT_TRUE(now);
  EXPECT_EQ(r.session().file_align(*now).parent, home);
  EXPECT_FALSE(r.session().file_align(*now).sides[1]);
  EXPECT_FALSE(find_file_ghost(r.session(), a));
  // The right file stays in a pairing of its own, now with no left side.
  EXPECT_FALSE(r.session().file_align(*file_pair(r, kRight, b)).sides[0]);
  EXPECT_EQ(consistency_fault(c), "");
}

// ---- Folder subtrees.

TEST(FolderSplices, EachChangeKeepsTheTreeTheRowsAndThePathsInStep) {
  // Makes 13 entries: the folder, 10 files and two empty subfolders. It writes to disk only, and
  // `rel` includes the root. The cases call it after the session has started, so the splice has to
  // find the contents itself.
  auto make_new_folder = [](Roots& t, std::string_view rel) {
    for (int i = 0; i < 10; ++i) t.write(fmt::format("{}/f{}.txt", rel, i));
    t.dir.mkdir(fmt::format("{}/s1", rel));
    t.dir.mkdir(fmt::format("{}/s2", rel));
  };
  const Case cases[] = {
      {"a new folder of 10 files and 2 subfolders charges 13 to the budget",
       [](Roots& t) { t.write("l/a.txt"), t.write("r/a.txt"); },
       [&](Roots& t) {
         // 100 - 13 = 87: the folder itself is charged along with its contents, and the same 13
         // entries each add a row.
         t.rec->c.splice_budget = 100;
         const size_t rows = t.row_count();
         make_new_folder(t, "l/new");
         ASSERT_TRUE(t.rec->c.splice_folder_created(kLeft, t.rec->session().sides[0].root, "new", t.l / "new"));
         EXPECT_EQ(t.rec->c.splice_budget, 87u);
         EXPECT_EQ(t.row_count(), rows + 13);
         EXPECT_TRUE(t.rec->c.file_ids_by_path[0].contains(t.l / "new/f3.txt"));
       }},
      {"with 12 left the same folder is refused with the structural warning and nothing changes",
       [](Roots& t) { t.write("l/a.txt"), t.write("r/a.txt"); },
       [&](Roots& t) {
         // One short of the 13 needed. The refusal must come before the model is touched, so the
         // tree text, the number of folders on the side and the budget are all compared. The
         // folder stays on disk, which the closing oracle doesn't mind because it goes by the
         // model.
         t.rec->c.splice_budget = 12;
         const std::string before = tree_text(t.rec->c);
         const size_t folders = t.rec->session().sides[0].folders.size();
         make_new_folder(t, "l/new");
         EXPECT_FALSE(t.rec->c.splice_folder_created(kLeft, t.rec->session().sides[0].root, "new", t.l / "new"));
         EXPECT_EQ(t.rec->warnings(), (std::vector<std::string>{std::string(kStructuralWarning)}));
         EXPECT_EQ(tree_text(t.rec->c), before);
         EXPECT_EQ(t.rec->session().sides[0].folders.size(), folders);
         EXPECT_EQ(t.rec->c.splice_budget, 12u);
       }},
      {"a new folder named like a right-only folder joins it and its files pair by name",
       [](Roots& t) { t.write("r/d/a.txt"), t.write("r/d/b.txt"), t.write("l/x.txt"); },
       [](Roots& t) {
         // The right folder's id survives while its pairing is replaced. Of the new contents,
         // "a.txt" completes a row that exists and "c.txt" needs its own, and "b.txt" stays right
         // only, so the tree grows by one.
         const FolderId right = folder_id(*t.rec, kRight, t.r / "d");
         const auto gap = folder_pair(*t.rec, kRight, right);
         t.write("l/d/a.txt");
         t.write("l/d/c.txt");
         const size_t rows = t.row_count();
         ASSERT_TRUE(t.create_folder(kLeft, "d"));
         const FolderAlignId now = *folder_pair(*t.rec, kRight, right);
         EXPECT_NE(now, *gap);
         EXPECT_EQ(t.rec->session().folder_align(now).sides[0], folder_id(*t.rec, kLeft, t.l / "d"));
         const auto a = file_pair(*t.rec, kRight, t.rec->id(kRight, t.r / "d/a.txt"));
         EXPECT_EQ(t.rec->session().file_align(*a).sides[0], t.rec->id(kLeft, t.l / "d/a.txt"));
         EXPECT_EQ(t.row_count(), rows + 1);  // c.txt
         EXPECT_TRUE(queued(t.rec->c, *a));
       }},
      {"deleting a folder keeps a file with unsaved edits two levels down and the folders up to it",
       [](Roots& t) {
         t.write("l/d/x/y/f.txt", "edit me\n"), t.write("l/d/x/other.txt"), t.write("l/d/gone/g.txt");
         t.write("l/d/top.txt"), t.write("r/d/top.txt"), t.write("l/keep.txt");
       },
       [](Roots& t) {
         Record& r = *t.rec;
         // The file is read and typed into first, so its buffer differs from the disk when the
         // folder is deleted.
         const FileId f = r.read(kLeft, t.l / "d/x/y/f.txt");
         r.type(kLeft, f, "unsaved ");
         const FolderId d = folder_id(r, kLeft, t.l / "d");
         ASSERT_TRUE(t.remove_folder(kLeft, "d"));
         const Path kept = t.l / "d/x/y/f.txt";
         // Exactly one warning, naming the one file that was kept; the other three left files go
         // without a message.
         EXPECT_EQ(r.warnings(),
                   (std::vector<std::string>{fmt::format(fmt::runtime(kKeptBufferWarning), kept.native())}));
         EXPECT_EQ(r.count(r.c.stats->kept_buffers), 1u);
         // The buffer has outlived its file on disk, which is shown as a conflict. The file also
         // keeps its id and path.
         EXPECT_TRUE(r.c.hosts[0].in_conflict(f));
         EXPECT_EQ(r.id(kLeft, kept), f);
         // The kept file needs its chain of parents. Siblings along that chain go, and so does
         // "d/gone", which has nothing to hold.
         for (const char* p : {"d", "d/x", "d/x/y"}) EXPECT_TRUE(r.c.folder_ids_by_path[0].contains(t.l / p)) << p;
         for (const char* p : {"d/x/other.txt", "d/gone/g.txt", "d/top.txt"})
           EXPECT_FALSE(r.c.file_ids_by_path[0].contains(t.l / p)) << p;
         EXPECT_FALSE(r.c.folder_ids_by_path[0].contains(t.l / "d/gone"));
         const auto pair = folder_pair(r, kLeft, d);
         ASSERT_TRUE(pair);
         EXPECT_TRUE(r.session().folder_align(*pair).sides[1]);  // still the pair of both "d"s
         ASSERT_TRUE(file_pair(r, kLeft, f));
       }},
      {"deleting the only side of a one-sided folder pairing removes its whole block",
       [](Roots& t) { t.write("l/d/a.txt"), t.write("l/d/e/b.txt"), t.write("l/z.txt"), t.write("r/z.txt"); },
       [](Roots& t) {
         // The block is four rows: "d", "a.txt", "e" and "b.txt". "z.txt" stands below it and
         // moves up by the same four.
         const size_t rows = t.row_count();
         const uint64_t z = *t.row_of(kLeft, "z.txt");
         ASSERT_TRUE(t.remove_folder(kLeft, "d"));
         EXPECT_EQ(t.row_count(), rows - 4);
         EXPECT_EQ(*t.row_of(kLeft, "z.txt"), z - 4);
       }},
      {"deleting one side of a two-sided folder pairing keeps the block for the other",
       [](Roots& t) { t.write("l/d/a.txt"), t.write("r/d/a.txt"), t.write("r/d/e/b.txt"), t.write("l/z.txt"); },
       [](Roots& t) {
         // Whatever the left side had in "d" is paired, so each row still has a right file or
         // folder to stand for and the count doesn't change.
         const size_t rows = t.row_count();
         ASSERT_TRUE(t.remove_folder(kLeft, "d"));
         EXPECT_EQ(t.row_count(), rows);
         const auto pair = folder_pair(*t.rec, kRight, folder_id(*t.rec, kRight, t.r / "d"));
         EXPECT_FALSE(t.rec->session().folder_align(*pair).sides[0]);
       }},
      {"renaming a one-sided folder past two siblings moves its block after theirs, collapsing a pair inside",
       [](Roots& t) {
         t.write("l/a/one.txt"), t.write("l/a/two.txt"), t.write("l/b/x.txt"), t.write("r/b/x.txt");
         t.write("l/c/y.txt"), t.write("r/c/y.txt");
       },
       [](Roots& t) {
         // The content rows are opened inside the block that is about to move, and the move is
         // expected to close them instead of carrying them along.
         Record& r = *t.rec;
         const FileAlignId one = *file_pair(r, kLeft, r.id(kLeft, t.l / "a/one.txt"));
         show_content(r, one, 2);
         const FolderAlignId a = *folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "a"));
         const FolderAlignId c = *folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "c"));
         ASSERT_TRUE(t.rename_folder(kLeft, "a", "d"));
         EXPECT_EQ(folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "d")), a);  // the same pairing, moved
         // The block of "c" is two rows, the folder and "y.txt", so the moved folder starts two
         // rows below it. Both rows are read after the rename, when "a" no longer stands above
         // "c".
         EXPECT_EQ(*r.c.rows.folder_tree_row(a), *r.c.rows.folder_tree_row(c) + 2);
         EXPECT_TRUE(r.c.expanded.empty());
         // With nothing expanded, the roll has one entry for each tree row; a leftover content row
         // would make it longer.
         EXPECT_EQ(r.session().roll.size(), t.row_count());
       }},
      {"a folder rename rewrites every path below it",
       [](Roots& t) { t.write("l/a/b/c.txt"), t.write("l/a/d.txt"), t.write("r/a/d.txt"); },
       [](Roots& t) {
         Record& r = *t.rec;
         // The file two levels down keeps its id, and both directions have to be rewritten: path
         // to id, and id to path.
         const FileId c = r.id(kLeft, t.l / "a/b/c.txt");
         ASSERT_TRUE(t.rename_folder(kLeft, "a", "z"));
         for (const char* old : {"a", "a/b"}) EXPECT_FALSE(r.c.folder_ids_by_path[0].contains(t.l / old)) << old;
         for (const char* old : {"a/b/c.txt", "a/d.txt"}) EXPECT_FALSE(r.c.file_ids_by_path[0].contains(t.l / old));
         EXPECT_EQ(r.id(kLeft, t.l / "z/b/c.txt"), c);
         EXPECT_EQ(r.c.file_paths[0][c.index()], t.l / "z/b/c.txt");
       }},
      {"rebuilding keeps the id with unchanged sides and gives a new one in the same place otherwise",
       [](Roots& t) { t.write("l/a/x.txt"), t.write("r/a/x.txt"), t.write("l/b/y.txt"), t.write("r/b/y.txt"); },
       [](Roots& t) {
         Coordinator& c = t.rec->c;
         const FolderAlignId a = *folder_pair(*t.rec, kLeft, folder_id(*t.rec, kLeft, t.l / "a"));
         // A copy, not a reference: the pairing it comes from is replaced below, and these sides
         // are used again after that.
         const auto sides = t.rec->session().folder_align(a).sides;
         const uint64_t row = *c.rows.folder_tree_row(a);
         EXPECT_EQ(c.rebuild_folder_subtree(a, sides), a);
         EXPECT_EQ(consistency_fault(c), "");
         // Dropping the left side changes the pairing, so it gets a new id, yet it must stay first
         // in the root's list and in the same row.
         const auto b = c.rebuild_folder_subtree(a, {std::nullopt, sides[1]});
         ASSERT_TRUE(b);
         EXPECT_NE(*b, a);
         EXPECT_EQ(t.rec->session().root_align().folders.front(), *b);
         EXPECT_EQ(c.rows.folder_tree_row(*b), row);
         // As parting does: the left folder comes back on its own.
         ASSERT_TRUE(c.insert_folder_subtree(FolderAlignId(0), kLeft, *sides[0]));
       }},
      {"a pairing whose left folder lies under another pairing gets a ghost row, retired when not moved",
       [](Roots& t) { t.write("l/one/m/a.txt"), t.write("r/two/n/a.txt"), t.write("l/two/k.txt"); },
       [](Roots& t) {
         Record& r = *t.rec;
         Coordinator& c = r.c;
         // Both folder ids are taken up front, as they stay the same while the pairings around
         // them are retired and rebuilt.
         const FolderId m = folder_id(r, kLeft, t.l / "one/m"), n = folder_id(r, kRight, t.r / "two/n");
         {
           model::Session& s = c.writable_session();
           s.overrides.insert({{model::OverridePlace{folder_id(r, kLeft, t.l / "one"), "m"},
                                model::OverridePlace{folder_id(r, kRight, t.r / "two"), "n"}},
                               {model::OverrideOrigin::Tag::Renamed, 0},
                               model::OverrideKind::Folder});
         }
         // Retired first so that "m" isn't in two pairings at once. The rows are counted after
         // this, so "m" and its file are already out of the count.
         c.retire_folder_subtree(*folder_pair(r, kLeft, m));
         const size_t rows = t.row_count();
         const auto b = c.rebuild_folder_subtree(*folder_pair(r, kRight, n), {m, n});
         ASSERT_TRUE(b);
         const auto ghost = find_folder_ghost(r.session(), m);
         ASSERT_TRUE(ghost);
         EXPECT_EQ(r.session().folder_align(*ghost).parent, folder_pair(r, kLeft, folder_id(r, kLeft, t.l / "one")));
         EXPECT_EQ(t.row_count(), rows + 1);  // a.txt pairs in its row; the ghost row is new
         EXPECT_EQ(consistency_fault(c), "");
         // No longer a move: the ghost goes with its row.
         c.writable_session().overrides.mutable_list().clear();
         // The list was emptied directly, so the lookup built over it has to be brought up to date
         // by hand before the rebuild consults it.
         c.writable_session().overrides.reindex();
         const size_t with_ghost = t.row_count();
         // The sides are the same as before. What has changed is that no override calls this a
         // move, and that alone must retire the ghost.
         ASSERT_TRUE(c.rebuild_folder_subtree(*b, {m, n}));
         EXPECT_FALSE(find_folder_ghost(r.session(), m));
         EXPECT_EQ(t.row_count(), with_ghost - 1);
       }},
      {"removing a side's root and a folder made under an unpaired folder warn once and change nothing",
       [](Roots& t) { t.write("l/a.txt"), t.write("r/a.txt"); },
       [](Roots& t) {
         Record& r = *t.rec;
         const std::string before = tree_text(r.c);
         // A side's root can't be spliced away. This refusal and the one below leave a single
         // warning between them.
         EXPECT_FALSE(r.c.splice_folder_removed(kLeft, r.session().sides[0].root, t.l));
         // A folder of the model that no pairing holds.
         model::SessionSide& sd = r.c.writable_session().sides[0];
         // A folder's id is its index in the list, so it has to be taken from the size before the
         // push.
         const FolderId loose(static_cast<uint32_t>(sd.folders.size()));
         sd.folders.push_back(scan::folder_stat(loose, sd.root, "loose", {}));
         // The pairing table runs parallel to the folder list and must grow with it, or looking up
         // the new folder would read past its end. The empty slot is what makes the folder
         // unpaired.
         r.c.writable_session().folder_align_of[0].push_back(std::nullopt);
         t.dir.mkdir("l/loose/inner");
         EXPECT_FALSE(r.c.splice_folder_created(kLeft, loose, "inner", t.l / "loose/inner"));
         EXPECT_EQ(r.warnings(), (std::vector<std::string>{std::string(kStructuralWarning)}));
         EXPECT_EQ(tree_text(r.c), before);
         // Takes the hand-made folder out of both lists again, so that the closing check sees
         // matching lengths and no folder without a pairing.
         r.c.writable_session().sides[0].folders.pop_back();
         r.c.writable_session().folder_align_of[0].pop_back();
       }},
  };
  run_cases(cases);
}

TEST(FolderSplices, ADeepNewFolderChainIsSplicedAndRemovedWithoutRecursion) {
  Roots t;
  t.write("l/a.txt");
  Record& r = t.start();
  // The chain is "deep" plus 300 nested folders and one file, 302 entries arriving in a single
  // splice.
  std::string rel = "deep";
  for (int i = 0; i < 300; ++i) rel += "/n";
  t.write("l/" + rel + "/leaf.txt");
  // Far above the 302 entries charged, so the budget can't be what refuses the splice.
  r.c.splice_budget = 1 << 20;
  ASSERT_TRUE(t.create_folder(kLeft, "deep"));
  EXPECT_TRUE(r.c.file_ids_by_path[0].contains(t.l / rel / "leaf.txt"));
  EXPECT_EQ(consistency_fault(r.c), "");
  // Renaming the top changes the path of each entry below it, down to the leaf.
  ASSERT_TRUE(t.rename_folder(kLeft, "deep", "b"));
  EXPECT_EQ(consistency_fault(r.c), "");
  ASSERT_TRUE(t.remove_folder(kLeft, "b"));
  // Just "a.txt" is left; the pair of roots has no row of its own.
  EXPECT_EQ(t.row_count(), 1u);
  EXPECT_EQ(consistency_fault(r.c), "");
}

// ---- Many random changes against a fresh scan of the same folders.

TEST(TreeSplices, RandomChangesKeepTheOracleAndEndAsAFreshScan) {
  Roots t;
  // A fixed seed, so that a failing step comes up again on the next run with the same standard
  // library.
  std::mt19937 rng(20261217);
  // `n` must be above 0: 0 - 1 wraps round and would give an index far out of range. Callers test
  // for empty lists first.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // With a digit from 0 to 3 these make 32 names per extension, few enough that both sides often
  // arrive at the same one.
  const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  // 1,000 files a side in 40 folders of two levels, most names on both sides.
  for (int d = 0; d < 8; ++d)
    for (int e = 0; e < 5; ++e)
      for (int f = 0; f < 25; ++f)
        for (const char* side : {"l", "r"})
          if ((d + e + f) % 7 != (side[0] == 'l' ? 0 : 3))
            t.write(fmt::format("{}/d{}/e{}/f{:02}.txt", side, d, e, f), std::string(f % 5, 'x'));
  // The sums used above leave out different files on each side, so no name is missing from both:
  // d1/e2/f00 (sum 3) is left only, d0/e0/f00 (sum 0) is right only. Pairs start with equal bytes,
  // as the size depends on the file's number alone.
  Record& r = t.start();
  Coordinator& c = r.c;

  // Sorted because the table's own order is not something to rely on: the same random index has to
  // mean the same folder in each run. The list includes the side's root.
  auto live_folders = [&](SideId side) {
    std::vector<Path> out;
    for (const auto& [p, id] : c.folder_ids_by_path[side.index()]) out.push_back(p);
    std::ranges::sort(out);
    return out;
  };
  // Taken from the session's table, not from the disk, so each change builds on what the earlier
  // splices left there.
  auto live_files = [&](SideId side) {
    std::vector<Path> out;
    for (const auto& [p, id] : c.file_ids_by_path[side.index()]) out.push_back(p);
    std::ranges::sort(out);
    return out;
  };
  // A name not taken in `folder`: often one the same folder has on the
  // other side, so that changes complete and part pairings.
  auto fresh_name = [&](const Path& folder, std::string_view ext) {
    // Finds the same folder on the other side: "l/d1/e2" gives "r/d1/e2". It may not exist there,
    // which the check below allows for.
    const bool is_l = folder.native().starts_with(t.l.native());
    const Path there = (is_l ? t.r : t.l) / fs::relative(folder, is_l ? t.l : t.r);
    std::error_code ec;
    if (pick(3) == 0 && fs::is_directory(there, ec)) {
      std::vector<std::string> theirs;
      // An empty `ext` asks for a folder name, so only entries of the wanted kind are taken, and
      // of those only names still free in `folder`.
      for (const auto& e : fs::directory_iterator(there, ec))
        if (e.is_directory() == ext.empty() && !fs::exists(folder / e.path().filename()))
          theirs.push_back(e.path().filename().native());
      // Directory listings come in no fixed order, so this is sorted too before a random pick.
      std::ranges::sort(theirs);
      if (!theirs.empty()) return theirs[pick(theirs.size())];
    }
    // Reached when the other side wasn't tried or had nothing to offer. A crowded folder may have
    // few of the 32 names free, so the search gives up after 50 tries.
    for (int tries = 0; tries < 50; ++tries) {
      std::string n = fmt::format("{}{}{}", names[pick(8)], pick(4), ext);
      if (!fs::exists(folder / n)) return n;
    }
    // Empty means no name was found; the callers then skip the step before touching the disk.
    return std::string();
  };
  // Small folders only go whole: the session keeps its size.
  auto small = [&](SideId side, const Path& p) {
    // The limit counts folders and files together. A scanned leaf folder starts with 21 or 22
    // files, so it can't be deleted whole until single removals have thinned it out.
    const FolderId id = c.folder_ids_by_path[side.index()].at(p);
    auto [folders, files] = collect_intrinsic_subtree(r.session().sides[side.index()], id);
    return folders.size() + files.size() <= 12;
  };

  std::map<std::string, int> done;
  for (int step = 0; step < 500; ++step) {
    // Filled up again for each step, so that charges from earlier steps can't add up to a refusal.
    c.splice_budget = 1 << 20;
    const SideId side = pick(2) == 0 ? kLeft : kRight;
    const Path root = side == kLeft ? t.l : t.r;
    // Weights: files 3:2:2, folders 1:1:1 (created, removed, renamed).
    const size_t weighted[] = {0, 0, 0, 1, 1, 2, 2, 3, 4, 5};
    // A skipped step still uses up one of the 500, so fewer changes than that may be made.
    const size_t op = weighted[pick(10)];
    std::string what;
    bool applied = false;
    if (op == 0) {  // create a file
      auto folders = live_folders(side);
      const Path folder = folders[pick(folders.size())];
      const std::string n = fresh_name(folder, ".txt");
      if (n.empty()) continue;
      // From 0 to 5 bytes, so empty files occur as well.
      t.dir.write(fs::relative(folder / n, t.dir.path()).native(), std::string(pick(6), 'y'));
      what = "create " + (folder / n).native();
      applied = c.splice_file_created(side, c.folder_ids_by_path[side.index()].at(folder), n, folder / n,
                                      meta(folder / n));
    } else if (op == 1 || op == 2) {  // remove or rename a file
      auto files = live_files(side);
      if (files.empty()) continue;
      const Path p = files[pick(files.size())];
      const FileId id = c.file_ids_by_path[side.index()].at(p);
      if (op == 1) {
        fs::remove(p);
        what = "remove " + p.native();
        applied = c.splice_file_removed(side, id);
      } else {
        const std::string n = fresh_name(p.parent_path(), ".txt");
        if (n.empty()) continue;
        fs::rename(p, p.parent_path() / n);
        what = "rename " + p.native() + " to " + n;
        applied = c.splice_file_renamed(side, id, n, p.parent_path() / n);
      }
    } else {
      auto folders = live_folders(side);
      // The root can't be removed by a splice, and a refusal would fail the step, so it is no
      // candidate for removal or renaming. Creation below uses a list of its own in which the root
      // may be the parent.
      std::erase(folders, root);
      if (op == 3 || folders.empty()) {  // create a folder with a few files
        auto all = live_folders(side);
        const Path parent = all[pick(all.size())];
        const std::string n = fresh_name(parent, "");
        if (n.empty()) continue;
        // Between 0 and 3 files named "a", "b" and "c". The count is drawn once, in the loop's
        // first part, not again on each pass.
        for (size_t i = 0, k = pick(4); i < k; ++i) t.dir.write(fs::relative(parent / n / names[i], t.dir.path()).native(), "z");
        if (pick(2)) t.dir.write(fs::relative(parent / n / "sub" / "a", t.dir.path()).native(), "z");
        // Needed when neither files nor "sub" were written: the new folder is then empty but must
        // still exist on disk.
        fs::create_directories(parent / n);
        what = "create folder " + (parent / n).native();
        applied = c.splice_folder_created(side, c.folder_ids_by_path[side.index()].at(parent), n, parent / n);
      } else if (op == 4) {
        // If every folder is over the limit, the step is skipped.
        std::erase_if(folders, [&](const Path& p) { return !small(side, p); });
        if (folders.empty()) continue;
        const Path p = folders[pick(folders.size())];
        const FolderId id = c.folder_ids_by_path[side.index()].at(p);
        fs::remove_all(p);
        what = "remove folder " + p.native();
        applied = c.splice_folder_removed(side, id, p);
      } else {
        // No size limit here, as a rename takes nothing out of the session; large subtrees get
        // their paths rewritten too.
        const Path p = folders[pick(folders.size())];
        const std::string n = fresh_name(p.parent_path(), "");
        if (n.empty()) continue;
        const FolderId id = c.folder_ids_by_path[side.index()].at(p);
        fs::rename(p, p.parent_path() / n);
        what = "rename folder " + p.native() + " to " + n;
        applied = c.splice_folder_renamed(side, id, n, p.parent_path() / n);
      }
    }
    // The key is the text before the first absolute path: "rename folder /x/a to b" counts as
    // "rename folder". The six kinds of change give six keys.
    ++done[what.substr(0, what.find(" /"))];
    // Stops at the first failing step, because the later ones build on its result and would only
    // blur the cause.
    ASSERT_TRUE(applied) << "step " << step << ": " << what;
    ASSERT_EQ(consistency_fault(c), "") << "step " << step << ": " << what;
    // Publishing between changes: every splice after the first copies on write.
    if (step % 3 == 0) c.publish();
  }
  // Every kind of change was made, and the session kept its size.
  EXPECT_EQ(done.size(), 6u);
  // The start is 48 folders and 1,000 names, 1,048 rows in all, so the changes may not have worn
  // the tree down much below that.
  EXPECT_GT(c.rows.rows(), 1000u);

  // Brings the statuses up to date over the whole session before it is compared with one that was
  // just built, then checks that this pass left the rest in step.
  c.recompute_statuses_and_retint();
  ASSERT_EQ(consistency_fault(c), "");
  // The oracle in the loop starts from the model and can't tell if the model has drifted from the
  // disk; a new scan of the same folders can. The trees are compared as text, since splices hand
  // out new pairing ids along the way.
  Record fresh(t.l, t.r);
  EXPECT_EQ(tree_text(c), tree_text(fresh.c));
}

}  // namespace
}  // namespace quibra::core::coordinator::run
