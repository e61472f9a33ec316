// Open files in a session: reads and shared contents, analyses, highlights,
// edits, saves, treat-as choices and re-reads, on real folders with the jobs
// on the shared pool.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <fstream>
#include <sstream>

#include "core/session/run.h"
#include "core/session/test_record.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/mount.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using model::kLeft;
using model::kRight;
using testing::TempDir;
using fixture::insert;
using fixture::read_file;
using fixture::Record;

// An upper limit for waiting on the coordinator thread. A passing test goes on as soon as its
// condition holds; only a failing one waits this long.
constexpr auto kPatience = 60s;

// ---- Reads and shares.

TEST(OpenFiles, AFileOpenedInAReadySessionIsListedAndReadAtARevision) {
  TempDir dir;
  dir.write("l/a.txt", "left\n");
  dir.write("r/a.txt", "right\n");
  // Every publish wakes the waiting test.
  struct Wakes {
    std::mutex mutex;
    std::condition_variable cv;
  };
  // Shared, because the publish callback holds its own reference and may still run while the test
  // is ending.
  auto wakes = std::make_shared<Wakes>();
  auto handle = SessionCoordinator::spawn_filtered((dir / "l").string(), (dir / "r").string(), nullptr, [wakes] {
    std::lock_guard lock(wakes->mutex);
    wakes->cv.notify_all();
  });
  // Waits until a published snapshot satisfies the condition and returns it, or null when the
  // patience runs out. The condition is checked once before sleeping and the callback notifies
  // under the same mutex, so a publish just before the wait is not missed.
  auto until = [&](auto pred) {
    std::unique_lock lock(wakes->mutex);
    std::shared_ptr<const snapshot::SessionSnapshot> s;
    wakes->cv.wait_for(lock, kPatience, [&] {
      s = handle->snapshot();
      return pred(*s);
    });
    return pred(*s) ? s : nullptr;
  };
  auto ready = until([](const snapshot::SessionSnapshot& s) { return s.scan_done && s.load.ready(); });
  ASSERT_TRUE(ready);
  const model::Session& session = *ready->load.ready()->session;
  ASSERT_EQ(session.sides[0].files.size(), 1u);
  // The left side has exactly one file, as checked above, so its id is 0.
  const FileId a(0);
  ASSERT_TRUE(handle->send(SessionCmd::OpenFile{kLeft, a}));
  // Being listed as open and having content are awaited separately, because the read is a job and
  // its result may come in a later snapshot.
  auto listed = until([&](const snapshot::SessionSnapshot& s) { return s.open_files[0].contains(a); });
  ASSERT_TRUE(listed);
  auto read = until([&](const snapshot::SessionSnapshot& s) { return s.content(kLeft, a).has_value(); });
  ASSERT_TRUE(read);
  const content::ContentSnapshot content = *read->content(kLeft, a);
  EXPECT_FALSE(content.dirty);
  EXPECT_EQ(content.contiguous_bytes().to_string(), "left\n");
}

// The close falls between the start of the read and its result. The host then no longer wants the
// content, and apply_content_opened must end without a change or a warning.
TEST(OpenFiles, AReadThatLandsAfterTheFileWasClosedChangesNothing) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "a\n");
  dir.write("r/a.txt", "b\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.id(kLeft, a);
  r.open(kLeft, f);
  r.c.reconcile();
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 1u);
  EXPECT_EQ(r.cmd(SessionCmd::CloseFile{kLeft, f}), Applied::Changed);
  EXPECT_EQ(r.take(), Applied::Unchanged);
  EXPECT_FALSE(r.c.hosts[0].is_loaded(f));
  EXPECT_TRUE(r.warnings().empty());
}

TEST(OpenFiles, ProvenIdenticalFilesShareOneRead) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "same\n");
  // A folder compared with itself: every two-sided pairing is proven.
  Record r(dir / "l", dir / "l");
  ASSERT_TRUE(r.session().roots_identical);
  const FileId left = r.id(kLeft, a), right = r.id(kRight, a);
  r.open(kLeft, left);
  r.open(kRight, right);
  // One pass sees both files. The left goes to the reads, and the right finds it in that list and
  // waits.
  r.c.reconcile();
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 1u);
  EXPECT_TRUE(r.hosted(kLeft, left).requested);
  EXPECT_TRUE(r.hosted(kRight, right).requested);  // waits for the left read
  EXPECT_EQ(r.take(), Applied::Changed);
  EXPECT_EQ(r.text(kRight, right), "same\n");
  EXPECT_FALSE(r.hosted(kRight, right).requested);
  EXPECT_EQ(r.count(r.c.stats->contents_shared), 1u);
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 1u);
}

// The roots differ here, so the identity of the files on disk is what proves them equal. File a
// covers the share; file b covers the exception, a counterpart whose buffer was edited.
TEST(OpenFiles, HardLinksShareAReadContentButNotAnEditedOne) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "linked\n");
  std::filesystem::create_directories(dir / "r");
  std::filesystem::create_hard_link(a, dir / "r/a.txt");
  const Path b = dir.write("l/b.txt", "bee\n");
  std::filesystem::create_hard_link(b, dir / "r/b.txt");
  Record r(dir / "l", dir / "r");
  // Guards the setup: with identical roots the identities would not be looked at.
  ASSERT_FALSE(r.session().roots_identical);

  // a: the left one is read; the right one, opened later, takes it over in the same call.
  const FileId la = r.id(kLeft, a), ra = r.id(kRight, dir / "r/a.txt");
  r.open(kLeft, la);
  r.settle();
  r.open(kRight, ra);
  EXPECT_TRUE(r.c.reconcile());  // the shared content shows at once
  EXPECT_EQ(r.text(kRight, ra), "linked\n");
  EXPECT_EQ(r.count(r.c.stats->contents_shared), 1u);
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 1u);

  // b: the left buffer is edited, so the right file is read from disk.
  const FileId lb = r.id(kLeft, b), rb = r.id(kRight, dir / "r/b.txt");
  r.open(kLeft, lb);
  r.settle();
  // Typing turns the left content into an edited buffer that differs from the disk, so it cannot
  // stand in for the right file.
  r.type(kLeft, lb, "x");
  r.open(kRight, rb);
  r.settle();
  EXPECT_EQ(r.text(kRight, rb), "bee\n");
  EXPECT_EQ(r.count(r.c.stats->contents_shared), 1u);
  // Three reads in all: the left a, the left b and the right b. The right a took over content and
  // needed none.
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 3u);
}

// Follows one failure through both files: the read that fails, the counterpart that waited for it,
// the passes in which nothing more may start, and a later opening that succeeds.
TEST(OpenFiles, AFailedReadClearsBothWaitingFilesAndTheCounterpartIsReadOnItsOwn) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "unreadable for now\n");
  // Still on disk but unreadable: a file gone from disk leaves the tree instead.
  auto fs = std::make_shared<testing::FaultyFs>();
  fs->unopenable_files.insert(a);
  Record r(dir / "l", dir / "l", {fs, fs});
  const FileId left = r.id(kLeft, a), right = r.id(kRight, a);
  r.open(kLeft, left);
  r.open(kRight, right);
  r.c.reconcile();
  EXPECT_EQ(r.take(), Applied::Changed);
  EXPECT_FALSE(r.hosted(kLeft, left).requested);
  EXPECT_FALSE(r.hosted(kRight, right).requested);
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_TRUE(r.warnings()[0].starts_with(fmt::format("failed to open file {} on side 0: ", left.value)))
      << r.warnings()[0];
  // The right one no longer waits and is read on its own; the failed one is
  // not read again until it is opened again.
  r.c.reconcile();
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 2u);
  EXPECT_TRUE(r.hosted(kRight, right).requested);
  EXPECT_FALSE(r.hosted(kLeft, left).requested);
  EXPECT_EQ(r.take(), Applied::Changed);
  ASSERT_EQ(r.warnings().size(), 2u);
  EXPECT_TRUE(r.warnings()[1].starts_with(fmt::format("failed to open file {} on side 1: ", right.value)));
  // Both files have now failed once, so this pass must start nothing, and the count stays at two.
  r.c.reconcile();
  EXPECT_EQ(r.count(r.c.stats->open_jobs_started), 2u);

  // Readable again and opened again: it is read.
  fs->unopenable_files.clear();
  dir.write("l/a.txt", "back\n");
  // Closing and opening again is what allows another read; the file becoming readable does not by
  // itself start one.
  EXPECT_EQ(r.cmd(SessionCmd::CloseFile{kLeft, left}), Applied::Changed);
  r.open(kLeft, left);
  r.settle();
  EXPECT_EQ(r.text(kLeft, left), "back\n");
}

// Opening a pipe for reading blocks until somebody writes to it. The read must therefore refuse a
// file that is not regular before it opens it, or a thread of the pool would be lost.
TEST(OpenFiles, AFifoInTheTreeGivesTheOpenWarningPromptly) {
  TempDir dir;
  dir.write("l/x.txt", "x\n");
  dir.write("r/x.txt", "x\n");
  const Path fifo = dir / "l/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Record r(dir / "l", dir / "r");
  // Makes sure that the scan lists the pipe; otherwise the open below would test nothing.
  ASSERT_TRUE(r.c.file_ids_by_path[0].contains(fifo));
  const FileId f = r.id(kLeft, fifo);
  r.open(kLeft, f);
  r.settle();  // would hang here if a pool thread blocked on the pipe
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_EQ(r.warnings()[0],
            fmt::format("failed to open file {} on side 0: {} is not a regular file", f.value, fifo.native()));
  // The session goes on.
  const FileId x = r.read(kLeft, dir / "l/x.txt");
  EXPECT_EQ(r.text(kLeft, x), "x\n");
}

// ---- Edits.

TEST(OpenFiles, EditsMakeTheFileDirtyAndRefusalsSayWhy) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "héllo\n");
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  // The zero is also what makes the file binary.
  const Path bin = dir.write("l/b.bin", std::string("\x01\x00\x02", 3));
  dir.write("r/a.txt", "x\n");
  Record r(dir / "l", dir / "r");
  const FileId fa = r.id(kLeft, a), fb = r.id(kLeft, bin);
  r.open(kLeft, fa);
  r.open(kLeft, fb);
  r.settle();
  // Kept on purpose: once the first edit has moved the revision on, this one serves as the old
  // revision in the cases below.
  const FileContentRevision loaded = *r.c.hosts[0].revision(fa);

  const auto e = insert(0, "¡");
  EXPECT_EQ(r.c.apply_edit(kLeft, fa, loaded, std::span(&e, 1)), Applied::Changed);
  EXPECT_EQ(r.count(r.c.stats->edits_applied), 1u);
  r.c.publish();
  EXPECT_TRUE(r.c.snapshot_slot->load()->content(kLeft, fa)->dirty);

  // The cases run in order against the same buffer, and none may alter it. Each names the result,
  // and the warning if there is one.
  struct Case {
    const char* name;
    FileId file;
    FileContentRevision revision;
    std::vector<cmd::TextEdit> edits;
    Applied applied;
    std::optional<std::string> warning;
  } cases[] = {
      {"an empty batch is ignored", fa, loaded, {}, Applied::Unchanged, std::nullopt},
      {"typed against an old revision", fa, loaded, {insert(0, "y")}, Applied::Changed,
       "An edit to a.txt was not applied: the file changed while it was being typed (in another view of this "
       "comparison, or on disk). Type it again."},
      {"a binary file", fb, *r.c.hosts[0].revision(fb), {insert(0, "y")}, Applied::Changed,
       fmt::format("cannot edit file {} on side 0: content is binary; editing is refused", fb.value)},
      // "¡h" then the two bytes of "é": offset 4 is inside it.
      {"a range inside a character", fa, *r.c.hosts[0].revision(fa), {cmd::TextEdit{4, 4, nullptr}},
       Applied::Changed, fmt::format("malformed edit batch for file {} on side 0 dropped", fa.value)},
      {"a file not open", FileId(99), loaded, {insert(0, "y")}, Applied::Unchanged, std::nullopt},
  };
  uint64_t refused = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const size_t before = r.warnings().size();
    EXPECT_EQ(r.c.apply_edit(kLeft, k.file, k.revision, k.edits), k.applied);
    // The empty batch is turned away before the host is asked and does not count as a refusal. The
    // file that is not open does count, though it gives no warning.
    if (!k.edits.empty()) ++refused;
    EXPECT_EQ(r.count(r.c.stats->edits_refused), refused);
    if (k.warning) {
      ASSERT_EQ(r.warnings().size(), before + 1);
      EXPECT_EQ(r.warnings().back(), *k.warning);
    } else {
      EXPECT_EQ(r.warnings().size(), before);
    }
  }
  // None of the refused batches left a trace; the text still shows the first edit alone.
  EXPECT_EQ(r.text(kLeft, fa), "¡héllo\n");

  // Undo gives the bytes before the edit back; with nothing left it changes nothing.
  EXPECT_EQ(r.cmd(SessionCmd::Undo{kLeft, fa}), Applied::Changed);
  EXPECT_EQ(r.text(kLeft, fa), "héllo\n");
  // The one edit is already undone, so a second undo finds nothing and reports no change.
  EXPECT_EQ(r.cmd(SessionCmd::Undo{kLeft, fa}), Applied::Unchanged);
  EXPECT_EQ(r.cmd(SessionCmd::Redo{kLeft, fa}), Applied::Changed);
  EXPECT_EQ(r.text(kLeft, fa), "¡héllo\n");
}

// Each edit is answered with the generation of the first snapshot that
// shows what became of it: the batch's publication when the edit or the
// warning of its refusal changed anything, else the snapshot already out.
TEST(OpenFiles, AnEditIsAnsweredWithTheGenerationThatShowsItsOutcome) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "abc\n");
  dir.write("r/a.txt", "x\n");
  Record r(dir / "l", dir / "r");
  const FileId fa = r.id(kLeft, a);
  r.open(kLeft, fa);
  r.settle();
  r.c.publish();
  // All three cases use this revision. The first edit succeeds and moves the buffer past it, which
  // makes the same edit a refusal in the second case.
  const FileContentRevision loaded = *r.c.hosts[0].revision(fa);
  struct Case {
    const char* name;
    FileId file;
    std::string text;   // what the left file reads once the answer's snapshot is out
    size_t warnings;    // and how many warnings it holds
  } cases[] = {
      {"applied", fa, "yabc\n", 0},
      {"refused: typed against an old revision", fa, "yabc\n", 1},
      {"refused: a file not open, which publishes nothing", FileId(99), "yabc\n", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto [reply, answer] = base::reply_channel<uint64_t>();
    const Applied applied = r.cmd(SessionCmd::Edit{kLeft, k.file, loaded, {insert(0, "y")}, std::move(reply)});
    // Read before the publish below, so the answer has to name the generation of a snapshot that
    // is not out yet.
    const auto shown_in = answer.try_recv();
    ASSERT_TRUE(shown_in) << "answered at once";
    // The third case changes nothing and publishes nothing. Its answer must then be the generation
    // that is already out, which still holds the warning of the second case.
    if (applied == Applied::Changed) r.c.publish();
    const auto snapshot = r.c.snapshot_slot->load();
    EXPECT_EQ(snapshot->generation, *shown_in);
    EXPECT_EQ(snapshot->content(kLeft, fa)->contiguous_bytes().to_string(), k.text);
    EXPECT_EQ(snapshot->warnings->size(), k.warnings);
  }
}

// The left side is a commit and the right a plain folder. A file of the commit opens like any
// other, but an edit is refused with a warning and the content stays as committed.
TEST(OpenFiles, AGitRevisionSideRefusesEdits) {
  TempDir dir;
  auto repo = testing::git_init(dir);
  dir.write("repo/a.txt", "committed\n");
  testing::run_in(repo, "git add -A && git commit -q -m one");
  dir.write("plain/a.txt", "plain\n");
  vfs::SideMounts mounts(vfs::VfsPath::from_host(repo.string() + "@HEAD"), vfs::VfsPath::from_host((dir / "plain").string()),
                         false);
  auto mounted = mounts.get();
  ASSERT_TRUE(mounted);
  Record r(mounted->paths[0], mounted->paths[1], mounted->providers);
  // One file on the side, so id 0 below is a.txt.
  ASSERT_EQ(r.session().sides[0].files.size(), 1u);
  const FileId f(0);
  r.open(kLeft, f);
  r.settle();
  ASSERT_TRUE(r.c.hosts[0].is_loaded(f));
  const auto e = insert(0, "x");
  EXPECT_EQ(r.c.apply_edit(kLeft, f, *r.c.hosts[0].revision(f), std::span(&e, 1)), Applied::Changed);
  EXPECT_EQ(r.warnings(), std::vector<std::string>{fmt::format("cannot edit file {} on side 0: the left side is read-only", f.value)});
  EXPECT_EQ(r.text(kLeft, f), "committed\n");
}

// ---- Saves.

struct Replies {
  std::optional<base::Receiver<base::IoResult<void>>> one;
  // Each call makes a new channel and keeps its receiving end in place of the former one, so an
  // answer must be read before the next question is asked.
  cmd::IoReply ask() {
    auto [tx, rx] = base::reply_channel<base::IoResult<void>>();
    one.emplace(std::move(rx));
    return std::move(tx);
  }
  // Does not wait: an answer that has not been sent fails the test at once instead of hanging it.
  // The error returned in that case merely lets the test go on to its next check.
  base::IoResult<void> answer() {
    auto got = one->try_recv();
    EXPECT_TRUE(got) << "no answer yet";
    return got ? *got : base::io_error(base::IoErrorKind::Other, "no answer");
  }
};

// Covers a clean file, a plain save and typing during a save. The save works on the buffer as it
// was when the command came in.
TEST(OpenFiles, ASaveWritesTheBufferAndLeavesLaterTypingUnsaved) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "one\n");
  dir.write("r/a.txt", "one\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, a);

  // A clean file: success at once, no job.
  Replies replies;
  EXPECT_EQ(r.cmd(SessionCmd::Save{kLeft, f, replies.ask()}), Applied::Unchanged);
  EXPECT_TRUE(replies.answer());
  EXPECT_EQ(r.count(r.c.stats->save_jobs_started), 0u);

  r.type(kLeft, f, "zero\n");
  r.cmd(SessionCmd::Save{kLeft, f, replies.ask()});
  // The answer goes out when the coordinator applies the result of the job, not when the command
  // is handled, so the result is taken first.
  EXPECT_EQ(r.take(), Applied::Changed);
  EXPECT_TRUE(replies.answer());
  EXPECT_EQ(read_file(a), r.text(kLeft, f));
  EXPECT_FALSE(r.c.hosts[0].is_dirty(f));

  // Typing after the save began stays unsaved.
  r.type(kLeft, f, "minus one\n");
  r.cmd(SessionCmd::Save{kLeft, f, replies.ask()});
  // The save has been asked for but its result is not applied yet. The "-2" line must be missing
  // from the disk, and the buffer must stay dirty.
  r.type(kLeft, f, "-2\n");
  r.take();
  EXPECT_TRUE(replies.answer());
  EXPECT_EQ(read_file(a), "minus one\nzero\none\n");
  EXPECT_TRUE(r.c.hosts[0].is_dirty(f));
}

TEST(OpenFiles, SaveAllRepliesOneListLeftFirstWithEachFilesOutcome) {
  TempDir dir;
  const Path la = dir.write("l/a.txt", "a\n");
  const Path lb = dir.write("l/sub/b.txt", "b\n");
  const Path ra = dir.write("r/a.txt", "a\n");
  dir.write("r/sub/b.txt", "b\n");
  Record r(dir / "l", dir / "r");
  const FileId fa = r.id(kLeft, la), fb = r.id(kLeft, lb), fr = r.id(kRight, ra);
  // The right file is opened and edited first, so a reply in order of opening would not have the
  // left files first.
  for (auto [side, f] : {std::pair{kRight, fr}, {kLeft, fa}, {kLeft, fb}}) {
    r.open(side, f);
    r.settle();
    r.type(side, f, "edited ");
  }
  // The folder of one file is gone: its save fails with the provider's error.
  // (A read-only folder would do, but the tests may run as root.)
  std::filesystem::rename(dir / "l/sub", dir / "l/moved");

  auto [tx, rx] = base::reply_channel<std::vector<cmd::SavedFile>>();
  EXPECT_EQ(r.cmd(SessionCmd::SaveAll{std::move(tx)}), Applied::Unchanged);
  EXPECT_EQ(r.take(), Applied::Changed);
  auto list = rx.try_recv();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  std::vector<std::pair<SideId, FileId>> order;
  for (const cmd::SavedFile& s : *list) order.emplace_back(s.side, s.file);
  // The ids of the two left files come from the scan, so the test sorts them instead of assuming
  // which one is smaller.
  const std::vector<std::pair<SideId, FileId>> expected{{kLeft, std::min(fa, fb)}, {kLeft, std::max(fa, fb)}, {kRight, fr}};
  EXPECT_EQ(order, expected);
  for (const cmd::SavedFile& s : *list) {
    SCOPED_TRACE(s.file.value);
    // Only the left b.txt may fail. The side is compared too, because ids are counted per side and
    // the right file may have the same number.
    EXPECT_EQ(s.result.has_value(), s.file != fb || s.side != kLeft);
  }
  EXPECT_EQ(read_file(la), "edited a\n");
  EXPECT_EQ(read_file(ra), "edited a\n");
  // A failed save leaves its file dirty, and this is what the second round relies on.
  EXPECT_TRUE(r.c.hosts[0].is_dirty(fb));
  EXPECT_FALSE(r.c.hosts[0].is_dirty(fa));

  // The folder is back: only the failed file is saved; then nothing is left
  // to save and the empty list comes at once.
  std::filesystem::rename(dir / "l/moved", dir / "l/sub");
  for (size_t expected_saves : {1u, 0u}) {
    auto [again, answer] = base::reply_channel<std::vector<cmd::SavedFile>>();
    r.cmd(SessionCmd::SaveAll{std::move(again)});
    // In the second turn no job is started, so there is no result to take and the answer must be
    // there already.
    if (expected_saves > 0) r.take();
    auto got = answer.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), expected_saves);
  }
  EXPECT_EQ(read_file(lb), "edited b\n");
}

TEST(OpenFiles, AnAutoSaveOfAFileInConflictWritesNothingWhileASaveWrites) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "one\n");
  dir.write("r/a.txt", "one\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, a);
  // The buffer has to be dirty before the disk changes; a clean one would simply be read again.
  r.type(kLeft, f, "mine ");
  dir.write("l/a.txt", "theirs\n");
  r.c.run_remap(kLeft, f, r.c.hosts[0].fs_modified(f));
  EXPECT_EQ(r.count(r.c.stats->disk_conflicts), 1u);
  EXPECT_EQ(r.warnings(),
            std::vector<std::string>{a.native() + " changed on disk while it has unsaved edits; keeping the buffer — "
                                                  "saving will overwrite the disk copy"});
  r.c.run_remap(kLeft, f, r.c.hosts[0].fs_modified(f));  // noted already
  EXPECT_EQ(r.warnings().size(), 1u);

  Replies replies;
  r.cmd(SessionCmd::AutoSave{kLeft, f, replies.ask()});
  // Read without taking a result, since the refusal comes straight from the command and no job
  // runs.
  auto refused = replies.answer();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "it changed on disk while it had unsaved edits");
  EXPECT_EQ(read_file(a), "theirs\n");
  // A save the user asks for overrides the conflict: it replaces the text on disk and ends the
  // conflict.
  r.cmd(SessionCmd::Save{kLeft, f, replies.ask()});
  r.take();
  EXPECT_TRUE(replies.answer());
  EXPECT_EQ(read_file(a), "mine one\n");
  EXPECT_FALSE(r.c.hosts[0].in_conflict(f));
}

// ---- Analyses, highlights and treat-as.

TEST(OpenFiles, AnOpenRustFileIsAnalysedAndHighlightedThenEditsHighlightItAgain) {
  // Goes from the first read to the highlights after an edit, and checks through the debug lines
  // that the jobs were really spawned and their results stored.
  TempDir dir;
  const Path rs = dir.write("l/main.rs", "fn main() {\n    let x = 1;\n}\n");
  dir.write("r/main.rs", "fn main() {}\n");
  Record r(dir / "l", dir / "r");
  r.record_debug();
  const FileId f = r.read(kLeft, rs);
  const FileContentRevision rev = *r.c.hosts[0].revision(f);
  EXPECT_TRUE(r.session().highlights.get(highlight::HighlightKey{kLeft, f, rev, false}));
  ASSERT_TRUE(r.session().side(kLeft).file(f).analysis);
  EXPECT_EQ(r.session().side(kLeft).file(f).analysis->language, highlight::Language::Rust);
  const std::vector<std::string> lines = r.job_and_cache_lines();
  const std::string path = rs.native();
  // Gives the position of a line, or the number of lines when it is missing. A missing line
  // therefore passes an order check as the later one, and the comparison with the size shows that
  // it was really found.
  auto at = [&](const std::string& line) { return std::ranges::find(lines, line) - lines.begin(); };
  ASSERT_LT(at("highlight spawned: " + path + " (side 0)"), at("cache insert: highlights for " + path + " (side 0)"));
  EXPECT_LT(at("cache insert: highlights for " + path + " (side 0)"), static_cast<ptrdiff_t>(lines.size()));
  EXPECT_LT(at("analysis spawned: " + path + " (side 0)"), static_cast<ptrdiff_t>(lines.size()));

  // Highlighted at its revision: nothing starts.
  const uint64_t started = r.count(r.c.stats->highlight_jobs_started);
  r.c.reconcile();
  EXPECT_EQ(r.count(r.c.stats->highlight_jobs_started), started);

  // An edit: a job for the new revision, and the old one's flag set.
  CancellationToken old;
  // Plants an entry for the current revision, as if a job were still running, and keeps a copy of
  // its token. The edit must set that flag.
  r.c.inflight_highlights[0].emplace(f, InflightHighlight{rev, old, {}});
  const auto e = insert(0, "// top\n");
  ASSERT_EQ(r.c.apply_edit(kLeft, f, rev, std::span(&e, 1)), Applied::Changed);
  EXPECT_TRUE(old.is_cancelled());
  r.c.reconcile();
  const FileContentRevision edited = *r.c.hosts[0].revision(f);
  ASSERT_TRUE(r.c.inflight_highlights[0].contains(f));
  // The planted entry was for the old revision; the one found now belongs to the job that
  // reconcile started after the edit.
  EXPECT_EQ(r.c.inflight_highlights[0].at(f).revision, edited);
  r.settle();
  EXPECT_TRUE(r.session().highlights.get(highlight::HighlightKey{kLeft, f, edited, false}));
  // The editable buffer keeps the tree for the next incremental parse: the
  // one the job re-parsed, not the edited one it started from.
  const auto& kept = r.hosted(kLeft, f).content->as_editable()->syntax;
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->needs_reparse);
}

// Sets the analyses by hand and looks at which jobs are collected, without running them. This
// separates the choice of a reading from what the real analyses would say about such short files.
TEST(OpenFiles, TheReadingOfAFileChoosesItsHighlightJob) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files{
      {"x.py", "print(1)\n"}, {"x.unknown", "what\n"}, {"t.csv", "a,b\n1,2\n"}, {"app.log", "2024-01-01 INFO up\n"},
      {"plain.rs", "fn f() {}\n"}, {"data.bin", std::string("\0\1\2", 3)}, {"as_log.txt", "2024-01-01 ERROR x\n"},
  };
  for (const auto& [name, text] : files) {
    dir.write("l/" + name, text);
    // The right texts get one more character, so that the two sides of each pair differ.
    dir.write("r/" + name, text + "r");
  }
  Record r(dir / "l", dir / "r");
  std::map<std::string, FileId> ids;
  for (const auto& [name, text] : files) {
    ids[name] = r.id(kLeft, dir / "l" / name);
    r.open(kLeft, ids[name]);
  }
  r.c.reconcile();
  while (r.busy()) r.take();  // the reads only: no second reconcile

  auto analysed = [](bool text, std::optional<highlight::Language> language, std::optional<line_format::LineFormat> format,
                     std::optional<vanguard::TreatAs> choice) {
    vanguard::FileAnalysis a;
    a.is_text = text;
    a.language = language;
    a.line_format = format;
    a.treat_as = choice;
    return a;
  };
  using LF = line_format::LineFormat;
  using TA = vanguard::TreatAs;
  // Records as analyses would leave them; the names alone speak for the unanalysed ones.
  auto owned = r.c.own_ready();
  // Replaces whatever analysis the file has in the session under preparation; the session takes
  // effect when load is set below.
  auto set = [&](const std::string& name, vanguard::FileAnalysis a) {
    owned.session->sides[0].files.mut(ids[name].index()).analysis = a;
  };
  set("t.csv", analysed(true, std::nullopt, LF::Comma, std::nullopt));
  set("app.log", analysed(true, std::nullopt, LF::Log, std::nullopt));
  set("plain.rs", analysed(true, highlight::Language::Rust, std::nullopt, TA{TA::kPlainText, 0}));
  set("data.bin", analysed(false, std::nullopt, std::nullopt, std::nullopt));
  set("as_log.txt", analysed(true, std::nullopt, std::nullopt, TA{TA::kLineFormat, static_cast<uint8_t>(LF::Log)}));
  r.c.load = LoadProgress{LoadProgress::Ready{owned.session, owned.statuses}};

  // Collecting fills this list and spawns nothing, so the kinds of the jobs can be looked at
  // directly.
  Coordinator::ContentWork work;
  r.c.collect_highlights(work);
  std::map<std::string, std::string> chosen;
  for (const auto& h : work.highlights) {
    std::string name = r.session().side(kLeft).file(h.file).name;
    if (const auto* p = std::get_if<highlight::HighlightJob::Parse>(&h.job.kind))
      chosen[name] = std::string(p->language.id());
    else if (const auto* s = std::get_if<highlight::HighlightJob::Sections>(&h.job.kind))
      chosen[name] = std::string(s->format.display_name());
    else
      chosen[name] = "extract";
  }
  // Four files must be absent: x.unknown has a name without a language, t.csv a line format other
  // than log, plain.rs the choice of plain text, and data.bin is not text. as_log.txt is here
  // through its choice alone.
  const std::map<std::string, std::string> expected{
      {"x.py", std::string(highlight::Language(highlight::Language::Python).id())},
      {"app.log", std::string(LF(LF::Log).display_name())},
      {"as_log.txt", std::string(LF(LF::Log).display_name())},
  };
  EXPECT_EQ(chosen, expected);
}

// An analysis of a new revision that says what the model says leaves a model
// a snapshot holds as it is; one that says more is written, the user's
// choice kept.
TEST(OpenFiles, AnAnalysisLikeTheOneBeforeLeavesTheModelAsItIs) {
  TempDir dir;
  const Path rs = dir.write("l/main.rs", "fn main() {}\n");
  dir.write("r/main.rs", "fn main() { }\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, rs);
  r.type(kLeft, f, " ");
  r.settle();
  // The choice is in the model before the cases begin, so each can check that a new analysis does
  // not wipe it out.
  const vanguard::TreatAs plain{vanguard::TreatAs::kPlainText, 0};
  ASSERT_EQ(r.cmd(SessionCmd::TreatAs{kLeft, f, plain}), Applied::Changed);
  r.settle();
  const vanguard::FileAnalysis now = *r.session().side(kLeft).file(f).analysis;
  struct Case {
    const char* name;
    std::function<void(vanguard::FileAnalysis&)> change;
    bool written;
  };
  const std::vector<Case> cases{
      {"the same analysis, no choice in it", [](vanguard::FileAnalysis& a) { a.treat_as.reset(); }, false},
      {"another language", [](vanguard::FileAnalysis& a) { a.language = highlight::Language::Python; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Typing moves the revision on, and the reconcile plans an analysis for it. The result made by
    // hand below then fits a revision that is waiting for one.
    r.type(kLeft, f, " ");
    r.c.reconcile();
    const FileContentRevision rev = *r.c.hosts[0].revision(f);
    // With a second owner the session may not be changed in place, so a write shows as a different
    // pointer and its absence as the same one.
    const std::shared_ptr<const model::Session> held = r.c.load.ready()->session;  // as a snapshot holds it
    vanguard::FileAnalysis next = now;
    c.change(next);
    EXPECT_EQ(r.c.apply_analysed(kLeft, f, rev, AnalysisResult{next, std::nullopt, std::nullopt}), Applied::Changed);
    EXPECT_EQ(r.c.load.ready()->session != held, c.written);
    vanguard::FileAnalysis want = next;
    // Both cases expect the user's choice, whether the new analysis brought one or not.
    want.treat_as = plain;
    EXPECT_EQ(r.session().side(kLeft).file(f).analysis, want);
    r.settle();
  }
}

TEST(OpenFiles, TreatAsTwiceChangesOnceAndANewChoiceDropsTheHighlightsOfTheRevision) {
  TempDir dir;
  const Path rs = dir.write("l/main.rs", "fn main() {}\n");
  dir.write("r/main.rs", "fn main() { }\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, rs);
  auto type = [&] {
    r.type(kLeft, f, " ");
  };
  // An edit is needed first: only an editable buffer keeps a tree, and the test wants to see that
  // tree dropped.
  type();
  r.settle();
  const FileContentRevision rev = *r.c.hosts[0].revision(f);
  const highlight::HighlightKey key{kLeft, f, rev, false};
  ASSERT_TRUE(r.session().highlights.get(key));
  ASSERT_TRUE(r.hosted(kLeft, f).content->as_editable()->syntax);

  const vanguard::TreatAs plain{vanguard::TreatAs::kPlainText, 0};
  EXPECT_EQ(r.cmd(SessionCmd::TreatAs{kLeft, f, plain}), Applied::Changed);
  EXPECT_EQ(r.session().side(kLeft).file(f).analysis->treat_as, plain);
  // The revision is still the same, so the entry must have been removed and not merely passed by.
  EXPECT_FALSE(r.session().highlights.get(key));
  EXPECT_FALSE(r.hosted(kLeft, f).content->as_editable()->syntax);
  EXPECT_EQ(r.cmd(SessionCmd::TreatAs{kLeft, f, plain}), Applied::Unchanged);

  // Running jobs of the file stop with a new choice; the analysis is planned
  // again, and plain text gets no highlight.
  const vanguard::TreatAs rust{vanguard::TreatAs::kLanguage, static_cast<uint8_t>(highlight::Language::Rust)};
  EXPECT_EQ(r.cmd(SessionCmd::TreatAs{kLeft, f, rust}), Applied::Changed);
  // The new revision makes the next pass start both a highlight and an analysis, which gives the
  // following choice something to cancel.
  type();
  r.c.reconcile();
  ASSERT_TRUE(r.c.inflight_highlights[0].contains(f));
  ASSERT_TRUE(r.c.inflight_analyses[0].contains(f));
  // The tokens are copied because the choice erases the entries; the copies share their flags and
  // can still be asked afterwards.
  const CancellationToken highlight = r.c.inflight_highlights[0].at(f).cancel;
  const CancellationToken analysis = r.c.inflight_analyses[0].at(f).cancel;
  EXPECT_EQ(r.cmd(SessionCmd::TreatAs{kLeft, f, plain}), Applied::Changed);
  EXPECT_TRUE(highlight.is_cancelled());
  EXPECT_TRUE(analysis.is_cancelled());
  EXPECT_TRUE(r.c.inflight_highlights[0].empty());
  EXPECT_TRUE(r.c.inflight_analyses[0].empty());
  r.c.reconcile();
  EXPECT_TRUE(r.c.inflight_highlights[0].empty());
  // The cancelled analysis must be planned again for the same revision. Highlights are not,
  // because plain text has no reading.
  EXPECT_TRUE(r.c.inflight_analyses[0].contains(f));
  r.settle();
  // No choice: the detected language highlights it again.
  EXPECT_EQ(r.cmd(SessionCmd::TreatAs{kLeft, f, std::nullopt}), Applied::Changed);
  r.settle();
  EXPECT_TRUE(r.session().highlights.get(highlight::HighlightKey{kLeft, f, *r.c.hosts[0].revision(f), false}));
}

// ---- Reloads.

TEST(OpenFiles, ADiscardReReadsTheFileAndADiskChangeDuringTheReloadAsksOnceMore) {
  // Covers a discard first and then two disk changes in a row, the second of which arrives before
  // the first reload has been applied.
  TempDir dir;
  const Path a = dir.write("l/a.txt", "disk one\n");
  dir.write("r/a.txt", "x\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, a);
  r.type(kLeft, f, "typed ");
  const FileContentRevision edited = *r.c.hosts[0].revision(f);

  // The command only starts a re-read and changes nothing to show. The typed text goes when the
  // result is applied.
  EXPECT_EQ(r.cmd(SessionCmd::Discard{kLeft, f}), Applied::Unchanged);
  ASSERT_TRUE(r.hosted(kLeft, f).reading_since);
  EXPECT_EQ(r.take(), Applied::Changed);
  EXPECT_EQ(r.count(r.c.stats->reloads_applied), 1u);
  EXPECT_EQ(r.text(kLeft, f), "disk one\n");
  // The content is a read one again, not an edited buffer, so an identical counterpart could take
  // it over.
  EXPECT_NE(r.hosted(kLeft, f).content->as_loaded(), nullptr);
  EXPECT_GT(*r.c.hosts[0].revision(f), edited);
  EXPECT_FALSE(r.c.hosts[0].is_dirty(f));

  // A second disk change while a reload runs: one more reload once it lands.
  dir.write("l/a.txt", "disk two\n");
  r.c.run_remap(kLeft, f, r.c.hosts[0].fs_modified(f));
  dir.write("l/a.txt", "disk three\n");
  // A reload is already under way, so this starts no second one; the host notes the change for
  // later.
  r.c.run_remap(kLeft, f, r.c.hosts[0].fs_modified(f));
  EXPECT_EQ(r.take(), Applied::Changed);
  EXPECT_EQ(r.count(r.c.stats->reloads_applied), 2u);
  // Applying the second reload has started a third. The count thus goes from 1 to 2 and then to 3,
  // with one reload running at a time.
  ASSERT_TRUE(r.hosted(kLeft, f).reading_since);
  EXPECT_EQ(r.take(), Applied::Changed);
  EXPECT_EQ(r.count(r.c.stats->reloads_applied), 3u);
  EXPECT_FALSE(r.hosted(kLeft, f).reading_since);
  EXPECT_EQ(r.text(kLeft, f), "disk three\n");
  // Two disk changes cost two reloads, and no further result is left over.
  EXPECT_EQ(r.c.results.size(), 0u);
}

// The file disappears while it is open. Unlike a failed first read, a failed reload leaves content
// in the host, and that content stays on view next to the warning.
TEST(OpenFiles, AFailedReloadWarnsAndKeepsTheOldContent) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "kept\n");
  dir.write("r/a.txt", "x\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, a);
  std::filesystem::remove(a);
  r.c.run_remap(kLeft, f, r.c.hosts[0].fs_modified(f));
  EXPECT_EQ(r.take(), Applied::Changed);
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_TRUE(r.warnings()[0].starts_with(
      fmt::format("failed to reload file {} on side 0 after a disk change: ", f.value)))
      << r.warnings()[0];
  EXPECT_EQ(r.text(kLeft, f), "kept\n");
}

TEST(OpenFiles, ADirtyBufferIsKeptUnlessARunningTransferMayOverwriteIt) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "a\n");
  const Path b = dir.write("l/b.txt", "b\n");
  dir.write("r/a.txt", "a\n");
  Record r(dir / "l", dir / "r");
  const FileId fa = r.id(kLeft, a), fb = r.id(kLeft, b);
  r.open(kLeft, fa);
  r.open(kLeft, fb);
  r.settle();
  r.type(kLeft, fa, "x");

  // The cases vary one thing at a time: whether the buffer is dirty, and which side and path a
  // transfer is about to overwrite.
  struct Case {
    const char* name;
    std::vector<std::pair<SideId, Path>> discarded;
    FileId file;
    bool kept;
  } cases[] = {
      {"dirty, no transfer", {}, fa, true},
      {"dirty, on the discarded list", {{kLeft, Path((dir / "l").native() + "//a.txt")}}, fa, false},
      {"dirty, the same path on the other side", {{kRight, a}}, fa, true},
      {"dirty, another file discarded", {{kLeft, b}}, fa, true},
      {"clean", {}, fb, false},
      {"clean, discarded", {{kLeft, b}}, fb, false},
      {"not hosted", {}, FileId(77), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Starts each case without the transfer of the one before; an empty list stands for no
    // transfer at all.
    r.c.active_transfers.clear();
    if (!k.discarded.empty()) r.c.active_transfers.push_back(ActiveTransfer{1, k.discarded});
    EXPECT_EQ(r.c.keeps_buffer(kLeft, k.file), k.kept);
  }
}

TEST(OpenFiles, TheDebugPictureListsARunningReload) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "a\n");
  dir.write("r/a.txt", "a\n");
  Record r(dir / "l", dir / "r");
  const FileId f = r.read(kLeft, a);
  r.record_debug();
  // The file is clean, so the change leads to a reload. Its result is not taken until the end, so
  // the reload is still listed when the jobs are collected.
  r.c.run_remap(kLeft, f, r.c.hosts[0].fs_modified(f));
  const std::vector<debug::DebugJobInfo> jobs = r.c.collect_debug_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].kind, "remap");
  EXPECT_EQ(*jobs[0].target, a.native() + " (side 0)");
  // Takes the reload's result so that its job has finished reading before the folder is cleaned
  // up.
  r.take();
}

}  // namespace
}  // namespace quibra::core::coordinator::run
