// The user's own file operations on a ready record over real folders: the
// refusals, the jobs on the pool, their echoes, and races with the disk.
#include <fmt/format.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/session/run.h"
#include "core/session/test_record.h"
#include "core/text/test_clock.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using model::kLeft;
using model::kRight;
using testing::TempDir;
using K = FsEventKind;
using Op = cmd::FsOperation;
namespace fs = std::filesystem;

// The local disk with capabilities of the test's choosing.
class CapsFs final : public testing::FaultyFs {
 public:
  explicit CapsFs(vfs::VfsCaps caps) : caps_(caps) {}
  // Only the capabilities are replaced; the rest of the side's behaviour is inherited from
  // FaultyFs.
  vfs::VfsCaps caps() const override { return caps_; }

 private:
  vfs::VfsCaps caps_;
};

constexpr std::string_view kIndexRefusal = "the index takes content edits; stage new files from the work tree";

// Builds the reply that the checks compare whole, so a refusal must match in its kind, Other, as
// well as in its exact text.
base::IoResult<void> refused(std::string text) {
  return std::unexpected(base::IoError{base::IoErrorKind::Other, std::move(text)});
}

// One record over two temporary folders, driven by hand. A test writes its files first and then
// calls start(), because the model holds what the folders contain at that moment. After that it
// runs operations with run(), feeds watcher events with event() and lets them take effect with
// flush_after().
struct Ops {
  TempDir dir;
  // Both are read by start(), so a test may point them elsewhere before that call, as the git test
  // does with "/".
  Path l = dir / "l", r = dir / "r";
  std::unique_ptr<fixture::Record> rec;
  // Shared with the coordinator in start(), so advancing it here moves the coordinator's time
  // without any sleeping.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();

  Ops() {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  Path write(std::string_view rel, std::string_view bytes = "x") const { return dir.write(rel, bytes); }
  void start(std::array<vfs::SharedVfs, 2> fs = {vfs::LocalFs::arc(), vfs::LocalFs::arc()}) {
    rec = std::make_unique<fixture::Record>(l, r, fs);
    rec->c.clock = clock;
    // The record counts as fully scanned, so finish_scan_if_done() returns at once and no listing
    // work mixes with the operations under test.
    rec->c.scan.scan_done = true;
  }
  Coordinator& c() { return rec->c; }
  // Expects the path to be in the model; where absence is a valid answer, ask has_file() instead.
  FileId file(SideId side, const Path& p) const { return rec->c.file_ids_by_path[side.index()].at(p); }
  bool has_file(SideId side, const Path& p) const { return rec->c.file_ids_by_path[side.index()].contains(p); }
  bool has_folder(SideId side, const Path& p) const { return rec->c.folder_ids_by_path[side.index()].contains(p); }
  FolderId folder(SideId side, const Path& p) const { return rec->c.folder_ids_by_path[side.index()].at(p); }
  FolderId root(SideId side) const { return rec->session().side(side).root; }

  struct Outcome {
    base::IoResult<void> reply;
    // Tells a reply given inside the command itself from one that needed a job on the pool. The
    // same error text can come from either place, so the tests check both fields.
    bool ran_job = false;
  };
  // The operation to its reply: at once, or once its job's result is applied.
  Outcome run(Op op) {
    auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
    // The command reports Unchanged whether it refuses, succeeds at once or starts a job; what
    // became of the operation is known only from the reply channel.
    EXPECT_EQ(rec->cmd(SessionCmd::FsOp{std::move(op), std::move(reply)}), Applied::Unchanged);
    // A reply that is already waiting means no job was needed, and calling take() then would wait
    // for a result that is not coming.
    if (auto got = answer.try_recv()) return {std::move(*got), false};
    rec->take();
    auto got = answer.try_recv();
    EXPECT_TRUE(got) << "no reply after the job";
    // EXPECT_TRUE does not stop the function, so a missing reply becomes an ordinary error here
    // instead of a read from an empty optional.
    return {got ? std::move(*got) : refused("no reply"), true};
  }
  // Hands the coordinator a watcher event as if the disk had reported it. The tests call
  // flush_after() afterwards to have the gathered events applied.
  void event(K kind, SideId side, const Path& path) {
    c().apply(Event{Event::Fs{FsEvent{.kind = kind, .path = path, .side = side}}});
  }
  Applied flush_after(std::chrono::nanoseconds by = 100ms) {
    clock->advance(by);
    return c().apply(Event{Event::Wake{}});
  }
};

// Each case must be answered without a job, with its exact text, and with no echo left to wait
// for. An echo left behind by a refusal would later swallow a genuine change of that path.
TEST(UserFileOps, RefusalsComeBeforeAnyDiskAccessAndLeaveNoEcho) {
  Ops t;
  t.write("l/a.txt", "a\n");
  t.write("l/b.txt", "b\n");
  t.write("l/sub/c.txt", "c\n");
  t.write("l/gone.txt", "g\n");
  t.write("l/gone/x.txt", "x\n");
  t.write("l/nameless.txt", "n\n");
  t.write("l/pathless.txt", "p\n");
  t.start();
  // The ids are taken while the paths still resolve; after the removal below, only the ids can
  // name the two entries.
  const FileId a = t.file(kLeft, t.l / "a.txt"), gone = t.file(kLeft, t.l / "gone.txt");
  const FolderId sub = t.folder(kLeft, t.l / "sub"), gone_folder = t.folder(kLeft, t.l / "gone");
  const FolderId top = t.root(kLeft);
  // Removed from disk and from the model since the interface looked.
  fs::remove(t.l / "gone.txt");
  fs::remove_all(t.l / "gone");
  t.event(K::Removed, kLeft, t.l / "gone.txt");
  t.event(K::Removed, kLeft, t.l / "gone");
  // The flush makes the model drop both entries while their ids still lie within its tables. That
  // is why they are refused as no longer part of the comparison, whereas the id 999 is refused as
  // unknown.
  t.flush_after();
  // Records whose paths the tests take away.
  t.c().file_paths[0].set(t.file(kLeft, t.l / "pathless.txt").index(), "");
  // A bare name has no directory part, which gives the case of a path without a parent.
  t.c().file_paths[0].set(t.file(kLeft, t.l / "nameless.txt").index(), "nameless.txt");

  // Renaming a file has its own wording. Creating a file, creating a folder and renaming a folder
  // share the one that says "a name".
  const std::string file_name = "a file name cannot be empty, \".\", \"..\", or contain a path separator";
  const std::string name = "a name cannot be empty, \".\", \"..\", or contain a path separator";
  // Files and folders share one set of names, so this also answers a folder named like a file and
  // the reverse. A file renamed to a sibling file's name gets a more specific text.
  const std::string taken = "that name is already taken in this folder";
  struct Case {
    std::string what;
    Op op;
    std::string refusal;
  };
  // Sides have the indexes 0 and 1, so SideId(2) is the first one out of range.
  std::vector<Case> cases = {
      {"side 2", {Op::RenameFile{SideId(2), a, "x"}}, "unknown file"},
      {"no such file", {Op::RenameFile{kLeft, FileId(999), "x"}}, "unknown file"},
      {"no such folder", {Op::CreateFolder{kLeft, FolderId(999), "x"}}, "unknown folder"},
      {"a folder on side 2", {Op::CreateFile{SideId(2), top, "x"}}, "unknown folder"},
      {"a removed file", {Op::RenameFile{kLeft, gone, "x"}}, "the file is no longer part of the comparison"},
      {"a removed folder", {Op::CreateFile{kLeft, gone_folder, "x"}}, "the folder is no longer part of the comparison"},
      {"a file without a path", {Op::RenameFile{kLeft, t.file(kLeft, t.l / "pathless.txt"), "x"}},
       "the file has no on-disk path"},
      {"a path without a parent", {Op::RenameFile{kLeft, t.file(kLeft, t.l / "nameless.txt"), "x"}},
       "the file has no parent directory"},
      {"the root", {Op::RenameFolder{kLeft, top, "x"}}, "the compared folder itself cannot be renamed from here"},
      {"a sibling's name", {Op::RenameFile{kLeft, a, "b.txt"}}, "a file with that name already exists in this folder"},
      {"a folder named like a file", {Op::CreateFolder{kLeft, top, "a.txt"}}, taken},
      {"a file named like a folder", {Op::CreateFile{kLeft, top, "sub"}}, taken},
      {"a folder renamed like a file", {Op::RenameFolder{kLeft, sub, "a.txt"}}, taken},
  };
  // The last name is built with an explicit length of 3; from the plain literal the string would
  // end at the NUL and become the valid name "a". The backslash is refused like the slash.
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a\\b"),
                          std::string("a\0b", 3)}) {
    cases.push_back({"file name " + bad, {Op::RenameFile{kLeft, a, bad}}, file_name});
    cases.push_back({"folder name " + bad, {Op::CreateFolder{kLeft, top, bad}}, name});
    cases.push_back({"file in folder " + bad, {Op::CreateFile{kLeft, sub, bad}}, name});
    // The empty name is skipped for a folder rename, so this table fixes no answer for that
    // combination.
    if (!bad.empty()) cases.push_back({"folder rename " + bad, {Op::RenameFolder{kLeft, sub, bad}}, name});
  }
  // All cases run on the same record, which works because a refusal changes nothing that a later
  // case depends on. The loop variable is not const, since the operation is moved out of it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ops::Outcome got = t.run(std::move(c.op));
    EXPECT_FALSE(got.ran_job);
    EXPECT_EQ(got.reply, refused(c.refusal));
    EXPECT_TRUE(t.c().expected_echoes.empty());
  }
  EXPECT_TRUE(fs::exists(t.l / "a.txt"));
}

// A side's capabilities are enough to refuse a change. Each case builds a fresh record in which
// one side has the flag and the other is a plain local disk, so the text must also name the right
// side.
TEST(UserFileOps, SidesThatCannotTakeTheChange) {
  struct Case {
    vfs::VfsCaps caps;
    SideId side;
    std::string refusal;
  };
  // The index refusal names no side, so it is tried on one side only; the read-only text has a
  // left and a right form.
  for (const Case& c : {Case{{.read_only = true}, kLeft, "the left side is read-only"},
                        Case{{.read_only = true}, kRight, "the right side is read-only"},
                        Case{{.content_edits_only = true}, kRight, std::string(kIndexRefusal)}}) {
    SCOPED_TRACE(c.refusal);
    Ops t;
    t.write("l/a.txt", "a\n");
    t.write("r/a.txt", "a\n");
    std::array<vfs::SharedVfs, 2> fs{vfs::LocalFs::arc(), vfs::LocalFs::arc()};
    fs[c.side.index()] = std::make_shared<const CapsFs>(c.caps);
    t.start(fs);
    const Path& root = c.side == kLeft ? t.l : t.r;
    // Both target names are free and valid, so the capability is the only reason left to refuse.
    for (Op op : {Op{Op::RenameFile{c.side, t.file(c.side, root / "a.txt"), "b.txt"}},
                  Op{Op::CreateFile{c.side, t.root(c.side), "new.txt"}}}) {
      const Ops::Outcome got = t.run(std::move(op));
      EXPECT_FALSE(got.ran_job);
      EXPECT_EQ(got.reply, refused(c.refusal));
    }
    EXPECT_FALSE(fs::exists(root / "b.txt"));
    EXPECT_FALSE(fs::exists(root / "new.txt"));
  }
}

// The same refusals from real git sides: a revision on the left, the staged
// index on the right; neither the repository nor its index changes.
TEST(UserFileOps, GitSidesRefuseAsTheirProvidersSay) {
  Ops t;
  const Path repo = testing::git_init(t.dir);
  testing::run_in(repo, "mkdir sub && echo a > a.txt && echo c > sub/c.txt && git add -A && git commit -qm one");
  // Lists mode, object id, stage and path of each index entry, so comparing it again at the end
  // shows any change to what is staged.
  const std::string staged = testing::run_in(repo, "git ls-files -s");
  auto head = vfs::git::GitFs::open(repo, "HEAD");
  auto index = vfs::git::GitFs::open(repo, ":");
  ASSERT_TRUE(head.has_value() && index.has_value());
  // Paths inside a git side start at the top of the repository, so both roots are "/". This has to
  // be set before start() reads them.
  t.l = t.r = "/";
  t.start({*head, *index});
  for (const auto& [side, refusal] : {std::pair{kLeft, std::string("the left side is read-only")},
                                      std::pair{kRight, std::string(kIndexRefusal)}}) {
    SCOPED_TRACE(refusal);
    const FolderId sub = t.folder(side, "/sub");
    // All four kinds of operation are tried on each side, with names that are valid and free.
    for (Op op : {Op{Op::RenameFile{side, t.file(side, "/a.txt"), "b.txt"}},
                  Op{Op::CreateFile{side, t.root(side), "new.txt"}}, Op{Op::CreateFolder{side, sub, "made"}},
                  Op{Op::RenameFolder{side, sub, "moved"}}}) {
      const Ops::Outcome got = t.run(std::move(op));
      EXPECT_FALSE(got.ran_job);
      EXPECT_EQ(got.reply, refused(refusal));
      EXPECT_TRUE(t.c().expected_echoes.empty());
    }
  }
  EXPECT_EQ(testing::run_in(repo, "git ls-files -s"), staged);
  // Empty output means that the work tree, the index and HEAD still agree and that no untracked
  // file has appeared.
  EXPECT_EQ(testing::run_in(repo, "git status --porcelain"), "");
}

// Success is checked twice for each change, on the disk and in the model. Renamed entries must
// keep their ids, since the interface refers to files and folders by id.
TEST(UserFileOps, RenamesAndNewEntriesReachTheDiskAndThenTheModel) {
  Ops t;
  t.write("l/a.txt", "a\n");
  t.write("l/sub/c.txt", "c\n");
  t.start();
  const FileId a = t.file(kLeft, t.l / "a.txt");

  // The current name: success at once, nothing run, nothing expected.
  Ops::Outcome same = t.run(Op{Op::RenameFile{kLeft, a, "a.txt"}});
  EXPECT_TRUE(same.reply);
  EXPECT_FALSE(same.ran_job);
  EXPECT_TRUE(t.c().expected_echoes.empty());

  // Another letter case passes the checks.
  Ops::Outcome cased = t.run(Op{Op::RenameFile{kLeft, a, "A.txt"}});
  ASSERT_TRUE(cased.reply) << cased.reply.error().message;
  EXPECT_TRUE(cased.ran_job);
  EXPECT_TRUE(fs::exists(t.l / "A.txt"));
  // On a disk that ignores letter case, the existence check above passes under either spelling.
  // The exact lookups here and on the next line show that the model really took the new name.
  EXPECT_EQ(t.file(kLeft, t.l / "A.txt"), a);
  EXPECT_FALSE(t.has_file(kLeft, t.l / "a.txt"));
  // The rename to the current name left no echo, so both entries come from this one rename.
  EXPECT_EQ(t.c().expected_echoes.size(), 2u);

  // The root takes new entries, which show once the reply comes.
  ASSERT_TRUE(t.run(Op{Op::CreateFile{kLeft, t.root(kLeft), "new.txt"}}).reply);
  EXPECT_TRUE(fs::is_regular_file(t.l / "new.txt"));
  EXPECT_TRUE(t.has_file(kLeft, t.l / "new.txt"));
  // The mask can be read only by setting it, so it is set to 0 and put straight back. It belongs
  // to the whole process, so a file created by another thread in between would get wider
  // permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, 0666 & ~022 gives 0644.
  EXPECT_EQ(fs::status(t.l / "new.txt").permissions() & fs::perms::all, fs::perms(0666 & ~mask))
      << "an ordinary file, not a private one";
  ASSERT_TRUE(t.run(Op{Op::CreateFolder{kLeft, t.root(kLeft), "made"}}).reply);
  EXPECT_TRUE(fs::is_directory(t.l / "made"));
  EXPECT_TRUE(t.has_folder(kLeft, t.l / "made"));

  const FolderId sub = t.folder(kLeft, t.l / "sub");
  ASSERT_TRUE(t.run(Op{Op::RenameFolder{kLeft, sub, "moved"}}).reply);
  EXPECT_TRUE(fs::exists(t.l / "moved/c.txt"));
  // The folder keeps its id under the new path, and the file below it is found under the new path
  // too, without having been renamed itself.
  EXPECT_EQ(t.folder(kLeft, t.l / "moved"), sub);
  EXPECT_TRUE(t.has_file(kLeft, t.l / "moved/c.txt"));
  EXPECT_TRUE(t.rec->warnings().empty());
}

// The checks see only the model, so the job itself has to refuse to overwrite. The hook runs after
// the checks have passed and puts a file at the target, which the job must then leave alone.
TEST(UserFileOps, ANameTakenOnDiskSinceTheChecksIsNeverReplaced) {
  Ops t;
  t.write("l/a.txt", "mine\n");
  t.write("l/sub/x.txt", "x\n");
  t.start();
  const FileId a = t.file(kLeft, t.l / "a.txt");
  // Someone writes the target between the checks and the job.
  t.c().hooks.fs_op_checked = [&](const FsEntryIo& io) {
    // A rename carries its target in `to` and a creation in `path`; the requires test picks the
    // right member for each alternative at compile time.
    const Path target = std::visit(
        [](const auto& v) {
          if constexpr (requires { v.to; }) return v.to;
          else return v.path;
        },
        io.value);
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the job starts.
    std::ofstream(target) << "theirs\n";
  };
  // The text equals the one the checks give, but the kind is AlreadyExists instead of Other,
  // because this answer comes from the disk.
  const base::IoResult<void> taken =
      std::unexpected(base::IoError{base::IoErrorKind::AlreadyExists, "that name is already taken in this folder"});
  struct Case {
    std::string what;
    Op op;
    Path target;
  };
  const std::vector<Case> cases = {
      {"a file renamed", {Op::RenameFile{kLeft, a, "b.txt"}}, t.l / "b.txt"},
      {"a file made", {Op::CreateFile{kLeft, t.root(kLeft), "c.txt"}}, t.l / "c.txt"},
      {"a folder renamed", {Op::RenameFolder{kLeft, t.folder(kLeft, t.l / "sub"), "d"}}, t.l / "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ops::Outcome got = t.run(c.op);
    // A job that ran proves the checks let the operation through and the failure came later.
    EXPECT_TRUE(got.ran_job);
    EXPECT_EQ(got.reply, taken);
    EXPECT_EQ(fixture::read_file(c.target), "theirs\n");
    EXPECT_FALSE(t.has_file(kLeft, c.target));
  }
  EXPECT_EQ(fixture::read_file(t.l / "a.txt"), "mine\n");
  EXPECT_EQ(fixture::read_file(t.l / "sub/x.txt"), "x\n");
  EXPECT_EQ(t.file(kLeft, t.l / "a.txt"), a);

  // A failed creation's target event within the two seconds is still its own.
  const uint64_t before = t.rec->count(t.c().stats->live_refresh_changes);
  // The clock has not moved since the failed creation, so this event falls inside the window and
  // is dropped. Neither the counter nor the model changes, although c.txt does exist on disk.
  t.event(K::Created, kLeft, t.l / "c.txt");
  t.flush_after();
  EXPECT_EQ(t.rec->count(t.c().stats->live_refresh_changes), before);
  EXPECT_FALSE(t.has_file(kLeft, t.l / "c.txt"));
}

TEST(UserFileOps, AnEntryTheModelDoesNotShowIsNotReplacedEither) {
  Ops t;
  t.write("l/a.txt", "mine\n");
  t.start();
  t.write("l/hidden.txt", "not in the model\n");  // no event: the model never saw it
  const Ops::Outcome got = t.run(Op{Op::RenameFile{kLeft, t.file(kLeft, t.l / "a.txt"), "hidden.txt"}});
  EXPECT_TRUE(got.ran_job);
  // Stops the test here on an unexpected success, since the next line reads the error.
  ASSERT_FALSE(got.reply);
  EXPECT_EQ(got.reply.error().kind, base::IoErrorKind::AlreadyExists);
  EXPECT_EQ(fixture::read_file(t.l / "hidden.txt"), "not in the model\n");
  EXPECT_EQ(fixture::read_file(t.l / "a.txt"), "mine\n");
}

TEST(UserFileOps, TheEchoesOfARenameAreDroppedForTwoSeconds) {
  Ops t;
  t.write("l/a.txt", "a\n");
  t.start();
  const FileId a = t.file(kLeft, t.l / "a.txt");
  ASSERT_TRUE(t.run(Op{Op::RenameFile{kLeft, a, "b.txt"}}).reply);
  // Counted after the rename has been applied, so only the events below could raise it.
  const uint64_t before = t.rec->count(t.c().stats->live_refresh_changes);
  t.event(K::Removed, kLeft, t.l / "a.txt");
  t.event(K::Created, kLeft, t.l / "b.txt");
  // A watcher may report one rename as a removal and a creation or as a single event with both
  // paths; both forms have to be dropped.
  t.c().apply(Event{Event::Fs{FsEvent{.kind = K::Renamed, .path = t.l / "b.txt", .from = t.l / "a.txt", .side = kLeft}}});
  t.flush_after(1s);
  EXPECT_EQ(t.rec->count(t.c().stats->live_refresh_changes), before);
  EXPECT_EQ(t.file(kLeft, t.l / "b.txt"), a);

  // Three seconds on, a change of the new path is an ordinary one.
  t.clock->advance(2s);
  t.write("l/b.txt", "a longer text\n");
  t.event(K::Modified, kLeft, t.l / "b.txt");
  t.event(K::Created, kLeft, t.l / "b.txt");
  t.flush_after();
  // "a longer text" is 13 characters and the newline makes 14; the file had 2 bytes before. The
  // new size shows that the event was applied to the same record.
  EXPECT_EQ(t.rec->session().side(kLeft).file(a).size, 14u);
}

// A side in an operation means the side as shown now. Both folders hold an a.txt, so an operation
// that still used the order from before the swap would rename the wrong file.
TEST(UserFileOps, WithTheSidesSwappedTheLeftFileIsTheOneRenamed) {
  Ops t;
  t.write("l/a.txt", "on the left disk\n");
  t.write("r/a.txt", "on the right disk\n");
  t.start();
  ASSERT_EQ(t.rec->cmd(SessionCmd::SwapSides{}), Applied::Changed);
  // The left side shown now is the right folder.
  const FileId shown_left = t.file(kLeft, t.r / "a.txt");
  ASSERT_TRUE(t.run(Op{Op::RenameFile{kLeft, shown_left, "b.txt"}}).reply);
  EXPECT_TRUE(fs::exists(t.r / "b.txt"));
  EXPECT_TRUE(fs::exists(t.l / "a.txt"));
  EXPECT_EQ(t.file(kLeft, t.r / "b.txt"), shown_left);
  EXPECT_EQ(t.rec->session().side(kLeft).file(shown_left).name, "b.txt");
}

}  // namespace
}  // namespace quibra::core::coordinator::run
