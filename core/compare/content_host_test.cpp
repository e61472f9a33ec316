/*
 * These tests drive a ContentHost from its own thread, as its coordinator would. They ask it for
 * jobs, run those jobs at chosen moments and hand the results back, so late, failed and overtaken
 * reads can be staged without real concurrency. The Host fixture supplies a temporary directory, a
 * clock the tests advance and a host on the local file system, and most tests go through its open,
 * type, save and disk_changed helpers. Revision numbers are checked exactly, because they show
 * whether a content was recognised, restored or newly numbered. The last fixture test runs its
 * reads on other threads and passes the results back through a channel.
 */
#include "core/compare/content_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/channel.h"
#include "base/test_command.h"
#include "core/text/test_clock.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::content_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::testing::FakeClock;
using core::testing::TempDir;
using highlight::Language;
using SystemTime = std::chrono::system_clock::time_point;

FileContentRevision rev(uint64_t v) { return FileContentRevision{v}; }

// Offsets are bytes, and start == end makes a pure insertion. The text goes into a shared const
// string because TextEdit holds it by shared pointer.
TextEdit replace(uint64_t start, uint64_t end, std::string text) {
  return TextEdit{start, end, std::make_shared<const std::string>(std::move(text))};
}

// Seconds and nanoseconds, as touch -d takes them.
std::string epoch_text(SystemTime t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // The fraction is padded to nine digits because it is read as a decimal fraction: 5 ns must
  // become ".000000005", as ".5" would mean half a second.
  return fmt::format("@{}.{:09}", ns / 1'000'000'000, ns % 1'000'000'000);
}

// A fatal assertion in a helper returns from the helper only. The test is marked as failed but
// goes on with the next statement.
void sh(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Rewrites a file in place (same inode), as an outside program would.
void rewrite_in_place(const fs::path& p, std::string_view bytes) {
  // Without O_CREAT the file must already exist. O_TRUNC empties it and keeps the inode, so an
  // outside change is seen through length and times and not through a new file.
  int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// File systems with coarse clocks give two changes within one tick the same
// change time; waits until the clock has moved past `t`, watching a probe file.
void wait_for_clock_past(const TempDir& dir, SystemTime t) {
  // Each round rewrites the probe and reads the change stamp it was given. The wait also ends when
  // the probe has no metadata or no change stamp, since the loop could then never be satisfied.
  vfs::LocalFs local;
  for (;;) {
    fs::path probe = dir.write(".clock-probe", "x");
    auto md = local.metadata(probe);
    if (!md || !md->status_changed || *md->status_changed > t) return;
  }
}

// Holds one host that does not hash contents. GoogleTest builds a new fixture for each test, so
// file ids, revisions and temporary files do not carry over between tests.
class Host : public ::testing::Test {
 public:
  TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  SharedVfs local = std::make_shared<const vfs::LocalFs>();
  // Members are initialised in declaration order, so `clock` and `local` must stay declared above
  // the host that is built from them.
  ContentHost host{local, clock, false};

  // Opens a file through its read job; the revision it got.
  FileContentRevision open(FileId id, const fs::path& p) {
    // mark_open has to come first, since read_job answers only for an open file. The same helper
    // reopens a closed file, and the revision it returns then shows what the reopen memo decided.
    host.mark_open(id);
    auto job = host.read_job(id, p);
    EXPECT_TRUE(job.has_value());
    if (!job) return {};
    auto opened = host.opened(id, job->run());
    EXPECT_TRUE(opened.has_value() && opened->has_value());
    return opened && *opened ? (*opened)->revision : FileContentRevision{};
  }

  std::string text(FileId id) const {
    auto snaps = host.snapshots();
    auto it = snaps.find(id);
    return it == snaps.end() ? "<none>" : it->second.contiguous_bytes().to_string();
  }

  // Inserts at a byte offset on top of the current revision, so the edit cannot be refused as
  // stale. The 999 is used only when the file has no revision, a case in which the host has no
  // content to edit.
  std::expected<EditApplied, EditRefusal> type(FileId id, uint64_t at, std::string s) {
    TextEdit e = replace(at, at, std::move(s));
    return host.edit(id, host.revision(id).value_or(rev(999)), std::span(&e, 1));
  }

  // Null when the file is not hosted, has no content, or its content has not been promoted to the
  // editable form. The pointer leads into the host's own entry, so fetch it again after a call
  // that may replace the content.
  const content::FileContentEditable* editable(FileId id) const {
    const HostedFile* f = host.hosted(id);
    return f && f->content ? f->content->as_editable() : nullptr;
  }

  // Writes a save job's rope through its provider and records it as the
  // coordinator does; the identity the save left.
  std::optional<DiskIdentity> save(FileId id) {
    auto job = host.save(id);
    EXPECT_TRUE(job.has_value());
    if (!job) return std::nullopt;
    auto written = job->vfs->write_file(job->path, [&](vfs::ByteWriter& w) -> base::IoResult<void> {
      // The rope is written piece by piece, and the first failed write ends the callback with its
      // error.
      for (const auto& chunk : job->rope.chunks())
        if (auto r = w.write(chunk.text()); !r) return r;
      return {};
    });
    EXPECT_TRUE(written.has_value());
    std::optional<DiskIdentity> identity;
    // The identity is taken after the write, so it describes what the save left on disk. If the
    // metadata cannot be read it stays empty, and the save is still recorded.
    if (auto md = job->vfs->metadata(job->path)) identity = vfs::disk_identity(*md);
    // Marks the revision the job carried, not the host's current one. Text typed after the job was
    // made therefore stays unsaved.
    EXPECT_TRUE(host.mark_revision_saved(id, job->revision, identity));
    return identity;
  }

  DiskIdentity identity_on_disk(const fs::path& p) const { return vfs::disk_identity(*local->entry_metadata(p)); }

  // A disk change handled as the coordinator does: a reload is run and
  // handed back, again while it asks for another round.
  RemapOutcome disk_changed(FileId id) {
    // Each round asks fs_modified for a job, runs it on the spot and hands it back with the base
    // revision the job names. The loop ends at a reload that asks for no further round, or at any
    // other outcome. A conflict, a deferral and an unhosted file all come back as Ignored, because
    // no reload was started.
    for (;;) {
      FsModifiedOutcome out = host.fs_modified(id);
      auto* reload = std::get_if<FsModifiedOutcome::Reload>(&out.value);
      if (!reload) return {RemapOutcome::Ignored{}};
      const auto base = std::get<OpenJob::Reload>(reload->job.kind).revision;
      RemapOutcome r = host.remapped(id, base, reload->job.run());
      const auto* done = std::get_if<RemapOutcome::Reloaded>(&r.value);
      if (!done || !done->again) return r;
    }
  }
};

// Walks one file through its states: open, requested, loaded. read_job must answer in the first of
// them only, otherwise two reads of one file could be out at once.
TEST_F(Host, OpeningAsksForOneReadAtATime) {
  fs::path p = dir.write("a.txt", "alpha\n");
  const FileId id{4};
  EXPECT_TRUE(host.mark_open(id));
  EXPECT_FALSE(host.mark_open(id));
  EXPECT_FALSE(host.read_job(FileId{5}, p).has_value());  // never opened

  // Handing out the job also records the request, which is why the second read_job below returns
  // nothing although no content has arrived.
  auto job = host.read_job(id, p);
  ASSERT_TRUE(job.has_value());
  EXPECT_TRUE(std::holds_alternative<OpenJob::Open>(job->kind));
  EXPECT_EQ(job->path, p);
  EXPECT_EQ(job->file, id);
  EXPECT_FALSE(host.read_job(id, p).has_value());  // already requested
  EXPECT_FALSE(host.is_loaded(id));

  auto opened = host.opened(id, job->run());
  ASSERT_TRUE(opened.has_value() && opened->has_value());
  EXPECT_EQ(**opened, (FileRevision{id, rev(0)}));
  EXPECT_TRUE(host.is_loaded(id));
  EXPECT_FALSE(host.read_job(id, p).has_value());  // has content
  EXPECT_EQ(text(id), "alpha\n");
  EXPECT_EQ(host.open_files(), std::vector<FileId>{id});

  // A second result for a file that has content is dropped.
  auto again = host.opened(id, local->open_content(p));
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

// Covers a result nobody waits for any more, a read that fails, and a content that arrives by
// adopt instead of a read job.
TEST_F(Host, ReadResultsThatComeTooLateOrFail) {
  fs::path p = dir.write("a.txt", "alpha\n");
  const FileId id{1};

  // Closed while the read ran: the content is dropped.
  host.mark_open(id);
  auto job = host.read_job(id, p);
  ASSERT_TRUE(job.has_value());
  // There is no content to close yet, hence NotLoaded, but the call still withdraws the wish for
  // the file. That is what makes the late result below be dropped.
  EXPECT_EQ(host.close(id), CloseOutcome::NotLoaded);
  EXPECT_FALSE(host.is_open(id));
  auto late = host.opened(id, job->run());
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(late->has_value());
  EXPECT_FALSE(host.is_loaded(id));

  // A failed read is handed back as it is; the file may be read again.
  host.mark_open(id);
  auto missing = host.read_job(id, dir / "gone");
  ASSERT_TRUE(missing.has_value());
  // The expected message comes from the provider itself, so the test does not depend on the
  // wording of a system error.
  auto expected_error = local->open_content(dir / "gone").error();
  auto failed = host.opened(id, missing->run());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, expected_error.message);
  // A failed read must clear the request; if it stayed set, the file could not be read again.
  EXPECT_TRUE(host.read_job(id, p).has_value());

  // A content got elsewhere (a proven-identical counterpart).
  const FileId twin{2};
  EXPECT_FALSE(host.adopt(twin, p, *local->open_content(p)).has_value());  // not open
  host.mark_open(twin);
  // An outstanding request does not stop adopt: the file is open and has no content, and those are
  // the two conditions it checks.
  host.mark_requested(twin, p);
  EXPECT_EQ(host.adopt(twin, p, *local->open_content(p)), rev(0));
  EXPECT_EQ(text(twin), "alpha\n");
  EXPECT_FALSE(host.adopt(twin, p, *local->open_content(p)).has_value());  // has content
}

// Each case closes a file at revision 1, lets something happen and opens it again. An expected 1
// means the host took the content for the one it closed; a higher number means it did not.
TEST_F(Host, ReopenRule) {
  struct Case {
    std::string name;
    // Between the close and the reopening.
    std::function<void(Host&, const fs::path&)> meanwhile;
    bool edit_and_save;
    FileContentRevision want;
  };
  // The file is first read at revision 0 and reloaded once (revision 1), so
  // the memo holds revision 1 and next revision 2.
  std::vector<Case> cases = {
      {"unchanged", [](Host&, const fs::path&) {}, false, rev(1)},
      {"other length", [](Host&, const fs::path& p) { rewrite_in_place(p, "longer text\n"); }, false, rev(2)},
      {"other time",
       [](Host&, const fs::path& p) { sh("touch -d '2001-02-03 04:05:06.789' '" + p.native() + "'"); }, false,
       rev(2)},
      {"same length and time, rewritten",
       [](Host& t, const fs::path& p) {
         auto before = t.local->metadata(p);
         wait_for_clock_past(t.dir, *before->status_changed);
         rewrite_in_place(p, "BETA\n");
         sh("touch -d " + epoch_text(*before->modified) + " '" + p.native() + "'");
       },
       false, rev(2)},
      // After editing and saving, the memo knows no identity: always a new revision.
      {"edited and saved", [](Host&, const fs::path&) {}, true, rev(3)},
  };
  FileId id{0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh id and file per case keep one case's memo and revisions out of the next.
    id = FileId{id.value + 1};
    fs::path p = dir.write(k.name, "beta\n");
    EXPECT_EQ(open(id, p), rev(0));
    rewrite_in_place(p, "gamma\n");
    ASSERT_TRUE(std::holds_alternative<RemapOutcome::Reloaded>(disk_changed(id).value));
    EXPECT_EQ(host.revision(id), rev(1));
    if (k.edit_and_save) {
      // The empty batch keeps revision 1 and only makes the content editable with next revision 2.
      // The typing then takes 2, which leaves 3 as the next number, and 3 is what the reopening
      // must get.
      ASSERT_TRUE(host.edit(id, rev(1), {}).has_value());  // promotes: next revision 2
      ASSERT_TRUE(type(id, 0, "x").has_value());
      EXPECT_EQ(host.revision(id), rev(2));
      save(id);
      EXPECT_FALSE(host.is_dirty(id));
    }
    EXPECT_EQ(host.close(id), CloseOutcome::Closed);
    ASSERT_TRUE(host.hosted(id)->reopen.has_value());
    k.meanwhile(*this, p);
    EXPECT_EQ(open(id, p), k.want);
    // The memo serves one opening. If it were kept, a later close and open could be judged by
    // outdated numbers.
    EXPECT_FALSE(host.hosted(id)->reopen.has_value());  // consumed
  }
}

// Calls the rule directly with identities that are awkward to produce on a real disk. The memo
// closed at revision 3 with 4 as the next, so a wanted 3 means "same content" and 4 means "cannot
// be shown to be the same". Lengths alone suffice when neither side has a modification time, but a
// time on one side only counts as a difference.
TEST_F(Host, ReopenRuleWithoutTimes) {
  struct Case {
    std::optional<DiskIdentity> then, now;
    FileContentRevision want;
  };
  auto t = SystemTime(std::chrono::seconds(1'700'000'000));
  std::vector<Case> cases = {
      {DiskIdentity{5, std::nullopt}, DiskIdentity{5, std::nullopt}, rev(3)},
      {DiskIdentity{5, t}, DiskIdentity{5, std::nullopt}, rev(4)},
      {DiskIdentity{5, std::nullopt}, DiskIdentity{5, t}, rev(4)},
      {std::nullopt, DiskIdentity{5, t}, rev(4)},
      {DiskIdentity{5, t}, std::nullopt, rev(4)},
      {DiskIdentity{5, t, t}, DiskIdentity{5, t}, rev(3)},  // the change stamp counts only when both have one
      {DiskIdentity{5, t, t}, DiskIdentity{5, t, t + 1ns}, rev(4)},
  };
  for (const Case& k : cases) {
    FileContentReadonly c;
    c.identity = k.now;
    EXPECT_EQ(reopen_revision(ReopenMemo{rev(4), k.then, rev(3)}, c), k.want);
  }
  FileContentReadonly fresh;
  fresh.revision = rev(9);
  // With no memo there is nothing to compare, and the content keeps the revision it was read with.
  EXPECT_EQ(reopen_revision(std::nullopt, fresh), rev(9));
}

// Tries each call that could discard a buffer (close, forget, and a rekey onto it) and then checks
// that text, path and undo step are still there.
TEST_F(Host, UnsavedEditsAreNeverDroppedSilently) {
  fs::path p = dir.write("a.txt", "alpha\n");
  const FileId id{1}, other{2};
  open(id, p);
  open(other, dir.write("b.txt", "b\n"));
  ASSERT_TRUE(type(id, 0, "A").has_value());
  ASSERT_TRUE(host.is_dirty(id));

  EXPECT_EQ(host.close(id), CloseOutcome::UnsavedEdits);
  EXPECT_EQ(host.forget(id), ForgetOutcome::UnsavedEdits);
  EXPECT_EQ(host.rekey(other, id), RekeyOutcome::TargetHasUnsavedEdits);
  EXPECT_TRUE(host.is_open(id));
  EXPECT_TRUE(host.is_dirty(id));
  EXPECT_EQ(host.hosted(id)->path, p);
  EXPECT_EQ(text(id), "Aalpha\n");
  EXPECT_EQ(text(other), "b\n");  // the refused move left both in place
  EXPECT_EQ(editable(id)->undo.size(), 1u);

  // A dirty entry may move itself; the target's clean entry is replaced.
  EXPECT_EQ(host.rekey(id, other), RekeyOutcome::Moved);
  EXPECT_EQ(host.hosted(id), nullptr);
  EXPECT_EQ(text(other), "Aalpha\n");
  EXPECT_TRUE(host.is_dirty(other));
  EXPECT_EQ(host.rekey(other, other), RekeyOutcome::Unchanged);
  // A source that is not hosted must leave the target alone; treating it as a move would erase the
  // dirty entry.
  EXPECT_EQ(host.rekey(FileId{77}, other), RekeyOutcome::Unchanged);
  EXPECT_TRUE(host.is_dirty(other));

  // Clean files go.
  ASSERT_TRUE(host.history(other, false).has_value());
  EXPECT_FALSE(host.is_dirty(other));
  EXPECT_EQ(host.forget(other), ForgetOutcome::Forgotten);
  EXPECT_EQ(host.forget(other), ForgetOutcome::NotHosted);
  EXPECT_TRUE(host.snapshots().empty());
}

// Each refused batch must leave text, revision, dirty flag and undo steps as they were. The
// accepted batches at the end show that the same file can still be edited afterwards.
TEST_F(Host, EditRefusalsChangeNothing) {
  testing::isolate_git();
  fs::path repo = testing::git_init(dir);
  testing::run_in(repo, "printf 'tracked\\n' > t.txt && git add t.txt && git commit -qm one");
  auto git = vfs::git::GitFs::open(repo, "main");
  ASSERT_TRUE(git.has_value()) << git.error().message;
  // A second host is needed because the provider belongs to the host. This one reads a committed
  // revision, where even valid text must be refused. Its file id 1 has nothing to do with id 1 in
  // the fixture's host.
  ContentHost revision_host(*git, clock, false);
  const FileId tracked{1};
  revision_host.mark_open(tracked);
  auto job = revision_host.read_job(tracked, "/t.txt");
  ASSERT_TRUE(job.has_value());
  ASSERT_TRUE(revision_host.opened(tracked, job->run()).has_value());
  ASSERT_TRUE(revision_host.is_loaded(tracked));
  auto on_git = revision_host.edit(tracked, rev(0), std::vector{replace(0, 0, "x")});
  ASSERT_FALSE(on_git.has_value());
  EXPECT_EQ(on_git.error().message(), "the side is read-only");

  const FileId text_file{1}, binary{2}, link{3}, latin1{4};
  open(text_file, dir.write("t.txt", "h\xC3\xA9llo\nworld\n"));  // é is two bytes: 1 and 2
  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end at "ab".
  open(binary, dir.write("b.bin", std::string("ab\0cd", 5)));
  fs::create_symlink("t.txt", dir / "l");
  open(link, dir / "l");
  open(latin1, dir.write("latin1.txt", "caf\xe9\n"));
  host.mark_open(FileId{5});  // open, but not read yet

  struct Case {
    std::string name;
    FileId file;
    std::optional<FileContentRevision> base;  // none: the current one
    std::vector<TextEdit> edits;
    std::string message;
  };
  // The text file is 13 bytes long: "h" at 0, the two-byte character at 1 and 2, the first newline
  // at 6 and the last at 12. So [0, 2) ends and [2, 3) starts inside a character, and [13, 14)
  // runs one byte past the end.
  std::vector<Case> cases = {
      {"stale base", text_file, rev(5), {replace(0, 0, "x")}, "the file changed while it was being typed; type it again"},
      {"binary", binary, std::nullopt, {replace(0, 0, "x")}, "content is binary; editing is refused"},
      {"link", link, std::nullopt, {replace(0, 0, "x")},
       "a symbolic link is shown as the command that would create it; editing is refused"},
      {"not UTF-8", latin1, std::nullopt, {replace(0, 0, "x")}, "content is not valid UTF-8; editing is refused"},
      {"second range inside the first", text_file, std::nullopt, {replace(0, 4, "x"), replace(3, 5, "y")},
       "malformed edit batch dropped"},
      {"end inside a two-byte character", text_file, std::nullopt, {replace(0, 2, "x")},
       "malformed edit batch dropped"},
      {"start inside a two-byte character", text_file, std::nullopt, {replace(2, 3, "x")},
       "malformed edit batch dropped"},
      {"end before start", text_file, std::nullopt, {replace(4, 3, "x")}, "malformed edit batch dropped"},
      {"beyond the end", text_file, std::nullopt, {replace(13, 14, "")}, "malformed edit batch dropped"},
      {"valid, then out of range", text_file, std::nullopt, {replace(0, 0, "ok"), replace(99, 99, "x")},
       "malformed edit batch dropped"},
      {"inserted text not UTF-8", text_file, std::nullopt, {replace(0, 0, "\xff")}, "malformed edit batch dropped"},
      {"not read yet", FileId{5}, std::nullopt, {replace(0, 0, "x")}, "the file is not open"},
      {"never opened", FileId{9}, std::nullopt, {replace(0, 0, "x")}, "the file is not open"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string before = text(k.file);
    const auto revision = host.revision(k.file);
    // Cases without a base use the current revision, so they are refused for the reason they name
    // and not as stale. Files that have no revision pass 0.
    auto out = host.edit(k.file, k.base.value_or(revision.value_or(rev(0))), k.edits);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(), k.message);
    // In "valid, then out of range" the first replacement is fine on its own. Unchanged text
    // proves that a batch is applied whole or not at all.
    EXPECT_EQ(text(k.file), before);
    EXPECT_EQ(host.revision(k.file), revision);
    EXPECT_FALSE(host.is_dirty(k.file));
    // The content may or may not be editable at this point; when it is, the refused batch must not
    // have left a step behind.
    if (const auto* e = editable(k.file)) {
      EXPECT_TRUE(e->undo.empty() && e->redo.empty());
    }
  }
  // A stale base names both revisions.
  auto stale = host.edit(text_file, rev(5), std::vector{replace(0, 0, "x")});
  const auto* moved = std::get_if<EditRefusal::RevisionMoved>(&stale.error().value);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->expected, rev(5));
  EXPECT_EQ(moved->current, rev(0));

  // An empty batch keeps the revision and leaves the content promoted.
  auto empty = host.edit(text_file, rev(0), {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->changed.has_value());
  EXPECT_EQ(empty->from, rev(0));
  EXPECT_EQ(empty->to, rev(0));
  EXPECT_NE(editable(text_file), nullptr);
  EXPECT_FALSE(host.is_dirty(text_file));

  // Insertions may share an offset, and one range may start where the last ended.
  auto batch = host.edit(text_file, rev(0), std::vector{replace(0, 0, "<"), replace(0, 0, "["), replace(0, 3, "H"),
                                                        replace(3, 3, "-"), replace(12, 13, "!\n")});
  ASSERT_TRUE(batch.has_value()) << batch.error().message();
  EXPECT_EQ(text(text_file), "<[H-llo\nworld!\n");
  // The range runs from the first start to the last end and includes untouched bytes between them.
  // The new end is 13 + 1 + 1 - 2 + 1 + 1 = 15.
  EXPECT_EQ(batch->changed, (ChangedRange{0, 13, 15}));
  // The whole batch takes one new revision, not one per replacement.
  EXPECT_EQ(batch->to, rev(1));
}

// Starts at revision 7 instead of 0, so that a number restarted at promotion would show up.
TEST_F(Host, RevisionsOfPromotionEditsAndUndo) {
  fs::path p = dir.write("a.txt", "seven\n");
  const FileId id{1};
  host.mark_open(id);
  FileContentReadonly c = *local->open_content(p);
  c.revision = rev(7);
  ASSERT_EQ(host.adopt(id, p, c), rev(7));

  ASSERT_TRUE(host.edit(id, rev(7), {}).has_value());  // promotes only
  const auto* e = editable(id);
  ASSERT_NE(e, nullptr);
  // Promotion counts the loaded content as saved, and numbering goes on right after the revision
  // it was loaded with.
  EXPECT_EQ(std::tuple(e->revision, e->saved_revision, e->next_revision), std::tuple(rev(7), rev(7), rev(8)));

  auto first = type(id, 0, "S");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->from, rev(7));
  EXPECT_EQ(first->to, rev(8));
  EXPECT_EQ(first->changed, (ChangedRange{0, 0, 1}));
  EXPECT_TRUE(host.is_dirty(id));
  EXPECT_TRUE(host.snapshots().at(id).dirty);

  // Undo brings back the old number together with the old text. Since 7 is also the saved
  // revision, the file becomes clean without a save.
  EXPECT_EQ(host.history(id, false), (FileRevision{id, rev(7)}));
  EXPECT_FALSE(host.is_dirty(id));
  EXPECT_EQ(text(id), "seven\n");
  EXPECT_FALSE(host.history(id, false).has_value());  // nothing left to undo
  EXPECT_EQ(host.history(id, true), (FileRevision{id, rev(8)}));
  EXPECT_EQ(host.history(id, false), (FileRevision{id, rev(7)}));

  clock->advance(2s);
  ASSERT_TRUE(type(id, 6, "!").has_value());
  // Not 8: that number already names the text with the "S", even though typing has just discarded
  // the redo step that led to it. Reusing it would let results computed for the old text pass as
  // current.
  EXPECT_EQ(host.revision(id), rev(9));
  EXPECT_TRUE(editable(id)->redo.empty());
  EXPECT_FALSE(host.history(id, true).has_value());
}

// The letters a, b and c are typed 100 ms apart and become one undo step, while each still takes
// its own revision, 1 to 3.
TEST_F(Host, KeystrokesGroupIntoUndoSteps) {
  const FileId id{1};
  open(id, dir.write("a.txt", ""));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(type(id, i, std::string(1, "abc"[i])).has_value());
    clock->advance(100ms);
  }
  // "c" was typed at 200 ms and the clock stood at 300 ms after the loop, so "d" comes at 1200 ms.
  // That gap of a full second starts a new step, and the undos go from revision 4 to 3 and then
  // straight to 0.
  clock->advance(900ms);  // a second after the last keystroke
  ASSERT_TRUE(type(id, 3, "d").has_value());
  EXPECT_EQ(text(id), "abcd");
  EXPECT_EQ(host.history(id, false), (FileRevision{id, rev(3)}));
  EXPECT_EQ(text(id), "abc");
  EXPECT_EQ(host.history(id, false), (FileRevision{id, rev(0)}));
  EXPECT_EQ(text(id), "");
  EXPECT_FALSE(host.history(id, false).has_value());
}

// Follows a conflict from first notice to discard. `newly` is true only the first time, so a
// caller can report a conflict once although disk events keep coming.
TEST_F(Host, DiskChangesWhileDirtyAreConflicts) {
  fs::path p = dir.write("a.txt", "disk\n");
  const FileId id{1};
  open(id, p);
  ASSERT_TRUE(type(id, 0, "mine ").has_value());
  rewrite_in_place(p, "theirs\n");

  auto first = host.fs_modified(id);
  ASSERT_TRUE(std::holds_alternative<FsModifiedOutcome::Conflict>(first.value));
  EXPECT_TRUE(std::get<FsModifiedOutcome::Conflict>(first.value).newly);
  auto second = host.fs_modified(id);
  EXPECT_FALSE(std::get<FsModifiedOutcome::Conflict>(second.value).newly);
  EXPECT_TRUE(host.in_conflict(id));
  EXPECT_TRUE(host.snapshots().at(id).disk_conflict) << "the published entry says so";
  EXPECT_EQ(text(id), "mine disk\n");
  EXPECT_FALSE(host.note_conflict(id));

  // Discarding always reloads, and the reload takes a revision never used.
  auto discard = host.discard(id);
  auto* reload = std::get_if<FsModifiedOutcome::Reload>(&discard.value);
  ASSERT_NE(reload, nullptr);
  EXPECT_EQ(std::get<OpenJob::Reload>(reload->job.kind).revision, rev(1));
  // The conflict is cleared when the discard is requested, before its reload has landed.
  EXPECT_FALSE(host.in_conflict(id));
  EXPECT_FALSE(host.snapshots().at(id).disk_conflict);
  auto done = host.remapped(id, rev(1), reload->job.run());
  ASSERT_TRUE(std::holds_alternative<RemapOutcome::Reloaded>(done.value));
  // Revision 0 named the text first read and 1 the edited text, so the reloaded bytes take 2.
  EXPECT_EQ(std::get<RemapOutcome::Reloaded>(done.value).revision, rev(2));
  EXPECT_EQ(text(id), "theirs\n");
  EXPECT_FALSE(host.is_dirty(id));
  EXPECT_EQ(editable(id), nullptr);  // edits and steps are gone with the reload
  EXPECT_TRUE(std::holds_alternative<FsModifiedOutcome::NotHosted>(host.discard(id).value));  // clean

  // A later conflict is news again.
  ASSERT_TRUE(type(id, 0, "x").has_value());
  // The discard reset the conflict state; had the flag survived, this second conflict would go
  // unreported.
  EXPECT_TRUE(host.note_conflict(id));
  EXPECT_TRUE(std::holds_alternative<FsModifiedOutcome::NotHosted>(host.fs_modified(FileId{8}).value));
}

TEST_F(Host, ReloadsDuringReloadsAndTyping) {
  fs::path p = dir.write("a.txt", "one\n");
  const FileId id{1};
  open(id, p);

  // A change during a reload waits for it; the reload then asks for another.
  rewrite_in_place(p, "two\n");
  auto first = host.fs_modified(id);
  auto* job = std::get_if<FsModifiedOutcome::Reload>(&first.value);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(host.hosted(id)->reading_since.has_value());
  rewrite_in_place(p, "three\n");
  EXPECT_TRUE(std::holds_alternative<FsModifiedOutcome::Deferred>(host.fs_modified(id).value));
  // The job runs only now, so it already reads "three". The host cannot know that and asks for
  // another round, since a change reported during a reload may have come after the bytes were
  // read. The extra round costs a revision: the same text ends up as revision 2.
  auto landed = host.remapped(id, rev(0), job->job.run());
  auto* reloaded = std::get_if<RemapOutcome::Reloaded>(&landed.value);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(reloaded->again);
  EXPECT_EQ(reloaded->revision, rev(1));
  EXPECT_FALSE(host.hosted(id)->reading_since.has_value());
  auto last = host.fs_modified(id);
  auto* again = std::get_if<FsModifiedOutcome::Reload>(&last.value);
  ASSERT_NE(again, nullptr);
  auto settled = host.remapped(id, rev(1), again->job.run());
  EXPECT_FALSE(std::get<RemapOutcome::Reloaded>(settled.value).again);
  EXPECT_EQ(text(id), "three\n");
  EXPECT_EQ(host.revision(id), rev(2));

  // A reload that lands after typing keeps the edits, and asks for another
  // round, which reports the disk change as a conflict.
  rewrite_in_place(p, "four\n");
  auto pending = host.fs_modified(id);
  auto* stale_job = std::get_if<FsModifiedOutcome::Reload>(&pending.value);
  ASSERT_NE(stale_job, nullptr);
  // Typing moves the file from revision 2 to 3, so the pending read, made against 2, no longer
  // matches and must not replace the buffer.
  ASSERT_TRUE(type(id, 0, "my ").has_value());
  auto superseded = host.remapped(id, rev(2), stale_job->job.run());
  auto* s = std::get_if<RemapOutcome::Superseded>(&superseded.value);
  ASSERT_NE(s, nullptr);
  // No second disk event came in, yet another round is due: the dropped read was the only trace of
  // the disk change, and without it the conflict would go unnoticed.
  EXPECT_TRUE(s->again);
  EXPECT_EQ(text(id), "my three\n");
  EXPECT_TRUE(host.is_dirty(id));
  auto conflict = host.fs_modified(id);
  ASSERT_TRUE(std::holds_alternative<FsModifiedOutcome::Conflict>(conflict.value));
  EXPECT_TRUE(std::get<FsModifiedOutcome::Conflict>(conflict.value).newly);

  // A failed read keeps the old content and hands back the provider's message.
  host.history(id, false);
  ASSERT_FALSE(host.is_dirty(id));
  fs::remove(p);
  auto gone = host.fs_modified(id);
  auto* gone_job = std::get_if<FsModifiedOutcome::Reload>(&gone.value);
  ASSERT_NE(gone_job, nullptr);
  const std::string message = local->open_content(p).error().message;
  auto failed = host.remapped(id, rev(2), gone_job->job.run());
  auto* f = std::get_if<RemapOutcome::Failed>(&failed.value);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->error.message, message);
  EXPECT_EQ(text(id), "three\n");
  EXPECT_EQ(host.revision(id), rev(2));

  // A reload for a file closed meanwhile is ignored.
  dir.write("a.txt", "five\n");
  auto closing = host.fs_modified(id);
  ASSERT_TRUE(std::holds_alternative<FsModifiedOutcome::Reload>(closing.value));
  EXPECT_EQ(host.close(id), CloseOutcome::Closed);
  EXPECT_TRUE(std::holds_alternative<RemapOutcome::Ignored>(
      host.remapped(id, rev(2), std::get<FsModifiedOutcome::Reload>(closing.value).job.run()).value));
  EXPECT_FALSE(host.is_loaded(id));
}

// A discard does not wait for a reload already under way, and a disk change
// during the discard's own reload starts another at once: whichever lands
// first asks for one more round, so older bytes never win.
TEST_F(Host, ADiskChangeDuringADiscardEndsWithTheLatestBytes) {
  fs::path p = dir.write("a.txt", "one\n");
  const FileId id{1};
  open(id, p);
  ASSERT_TRUE(type(id, 0, "x").has_value());
  auto discard = host.discard(id);
  OpenJob first = std::get<FsModifiedOutcome::Reload>(discard.value).job;
  // The read is done now and held back, so that it carries "one" although it is handed in after
  // the file has changed.
  auto first_read = first.run();  // "one"
  rewrite_in_place(p, "two\n");
  // The buffer is still dirty and a reload is under way, but the result is neither a conflict nor
  // a deferral: the edits are already given up. Both jobs name revision 1 as their base.
  auto during = host.fs_modified(id);
  OpenJob second = std::get<FsModifiedOutcome::Reload>(during.value).job;

  // The older read lands first.
  auto r1 = host.remapped(id, rev(1), std::move(first_read));
  ASSERT_TRUE(std::holds_alternative<RemapOutcome::Reloaded>(r1.value));
  EXPECT_TRUE(std::get<RemapOutcome::Reloaded>(r1.value).again);
  EXPECT_EQ(text(id), "one\n");
  auto round = host.fs_modified(id);
  OpenJob third = std::get<FsModifiedOutcome::Reload>(round.value).job;
  // This read holds the newest bytes and is still dropped, because its base 1 was replaced by
  // revision 2. The third read, made against 2, brings in "two".
  auto r2 = host.remapped(id, rev(1), second.run());
  EXPECT_TRUE(std::holds_alternative<RemapOutcome::Superseded>(r2.value));
  auto r3 = host.remapped(id, rev(2), third.run());
  ASSERT_TRUE(std::holds_alternative<RemapOutcome::Reloaded>(r3.value));
  EXPECT_FALSE(std::get<RemapOutcome::Reloaded>(r3.value).again);
  EXPECT_EQ(text(id), "two\n");
  EXPECT_FALSE(host.is_dirty(id));
}

// A rewrite with the same length and modification time must not pass for the host's own save.
// touch and cp -p can set the modification time, but the system sets the change time itself, and
// that is what gives the rewrite away.
TEST_F(Host, OwnSaveEchoNeedsTheChangeStamp) {
  struct Case {
    std::string name;
    // An outside rewrite of the same length that restores the modification time.
    std::function<void(const TempDir&, const fs::path&, SystemTime)> rewrite;
  };
  std::vector<Case> cases = {
      {"touch -d",
       [](const TempDir&, const fs::path& p, SystemTime mtime) {
         // "Ssaved" with its newline is 7 bytes, and both replacement texts are 7 bytes as well.
         rewrite_in_place(p, "XXXXXX\n");
         sh("touch -d " + epoch_text(mtime) + " '" + p.native() + "'");
       }},
      {"cp -p",
       [](const TempDir& d, const fs::path& p, SystemTime mtime) {
         fs::path twin = d.write("twin", "YYYYYY\n");
         sh("touch -d " + epoch_text(mtime) + " '" + twin.native() + "'");
         sh("cp -p '" + twin.native() + "' '" + p.native() + "'");
       }},
  };
  FileId id{0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    id = FileId{id.value + 1};
    fs::path p = dir.write(k.name, "saved\n");
    open(id, p);
    ASSERT_TRUE(type(id, 0, "S").has_value());
    auto saved = save(id);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(host.is_dirty(id));
    EXPECT_TRUE(host.is_own_save_echo(id, identity_on_disk(p)));

    // Without this wait the rewrite could fall into the same clock tick as the save and get an
    // equal change stamp.
    wait_for_clock_past(dir, *saved->changed);
    k.rewrite(dir, p, *saved->modified);
    DiskIdentity outside = identity_on_disk(p);
    // These two checks guard the setup: if length or modification time differed, the final check
    // would pass without testing the change stamp.
    ASSERT_EQ(outside.len, saved->len);
    ASSERT_EQ(outside.modified, saved->modified);
    EXPECT_FALSE(host.is_own_save_echo(id, outside));
  }
  EXPECT_FALSE(host.is_own_save_echo(FileId{40}, DiskIdentity{}));
}

TEST_F(Host, SavesAndTheCoordinatorsMarks) {
  // The ids are deliberately out of order: `b` is edited after `a` but has the lower id, so it
  // must come first in save_all.
  const FileId a{3}, b{1}, c{2};
  for (FileId id : {a, b, c}) open(id, dir.write(fmt::format("f{}", id.value), "text\n"));
  EXPECT_TRUE(host.save_all().empty());
  EXPECT_FALSE(host.save(a).has_value());  // clean
  ASSERT_TRUE(type(a, 0, "a").has_value());
  ASSERT_TRUE(type(b, 0, "b").has_value());
  std::vector<SaveJob> jobs = host.save_all();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].file, b);
  EXPECT_EQ(jobs[1].file, a);
  EXPECT_EQ(jobs[1].rope.to_string(), "atext\n");
  EXPECT_EQ(jobs[1].revision, rev(1));
  EXPECT_EQ(jobs[1].path, dir / "f3");
  EXPECT_EQ(jobs[1].vfs, local);

  // Typing during the save leaves the file dirty at the newer revision.
  clock->advance(1s);
  ASSERT_TRUE(type(a, 0, "more ").has_value());
  EXPECT_TRUE(host.mark_revision_saved(a, rev(1), DiskIdentity{6}));
  EXPECT_TRUE(host.is_dirty(a));
  // The identity is kept although the file is still dirty. The save did reach the disk, and its
  // echo must not be taken for an outside change.
  EXPECT_TRUE(host.is_own_save_echo(a, DiskIdentity{6}));
  host.history(a, false);
  EXPECT_FALSE(host.is_dirty(a));  // back at what the disk holds

  EXPECT_FALSE(host.mark_revision_saved(c, rev(0), std::nullopt));  // not editable
  EXPECT_FALSE(host.mark_revision_saved(FileId{9}, rev(0), std::nullopt));

  // A disk change that is not an echo makes a closed file's memo forget its identity.
  EXPECT_EQ(host.close(c), CloseOutcome::Closed);
  ASSERT_TRUE(host.hosted(c)->reopen->identity.has_value());
  host.forget_reopen_identity(c);
  EXPECT_FALSE(host.hosted(c)->reopen->identity.has_value());
  // With its identity the memo would have given back revision 0. Without it the same bytes count
  // as changed and take the next number.
  EXPECT_EQ(open(c, dir / "f2"), rev(1));  // unchanged bytes, but nothing proves it

  // Saves go to the name a rename gave.
  host.renamed(b, dir / "renamed");
  // Only `b` still has unsaved edits: `a` went back to its saved revision and `c` was never
  // edited.
  ASSERT_EQ(host.save_all().size(), 1u);
  EXPECT_EQ(host.save_all()[0].path, dir / "renamed");
  host.renamed(FileId{20}, dir / "x");  // not hosted: nothing
  EXPECT_EQ(host.hosted(FileId{20}), nullptr);
}

TEST_F(Host, SnapshotsCarryTheSyntaxLanguage) {
  const FileId edited{1}, plain{2};
  open(edited, dir.write("a.c", "int x;\n"));
  open(plain, dir.write("b.c", "int y;\n"));
  auto tree_of = [&](FileId id) {
    // Reads the rope of the editable content, so the file must have been edited before this is
    // called.
    const auto& rope = editable(id)->rope;
    return std::move(*highlight::parse_rope(Language::C, rope, nullptr, 60s, nullptr));
  };
  EXPECT_FALSE(host.install_syntax(plain, highlight::Tree(), Language::C, rev(0)));  // loaded files keep no tree
  ASSERT_TRUE(type(edited, 0, "long ").has_value());
  // The tree was parsed from the current text, yet it is refused because the revision named with
  // it is 0 and the content is at 1. The host goes by the number.
  EXPECT_FALSE(host.install_syntax(edited, tree_of(edited), Language::C, rev(0)));  // an older revision
  EXPECT_TRUE(host.install_syntax(edited, tree_of(edited), Language::C, rev(1)));
  EXPECT_FALSE(host.install_syntax(edited, tree_of(edited), Language::C, rev(1)));  // has one

  auto snaps = host.snapshots();
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(snaps.at(edited).syntax_language, Language::C);
  EXPECT_TRUE(std::holds_alternative<content::Rope>(snaps.at(edited).repr));
  EXPECT_EQ(snaps.at(plain).syntax_language, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<content::BytesRepr>(snaps.at(plain).repr));

  // The state follows edits; dropping it also empties the steps.
  clock->advance(1s);
  ASSERT_TRUE(type(edited, 0, "unsigned ").has_value());
  EXPECT_TRUE(editable(edited)->syntax.has_value());
  EXPECT_TRUE(editable(edited)->undo.back().syntax.has_value());
  host.drop_syntax(edited);
  EXPECT_FALSE(editable(edited)->syntax.has_value());
  // States left in the steps would bring the dropped highlighting back at the next undo.
  for (const auto& step : editable(edited)->undo) EXPECT_FALSE(step.syntax.has_value());
  EXPECT_EQ(host.snapshots().at(edited).syntax_language, std::nullopt);
}

// Start and end of an edit count in the current text, while old_end counts in the chunked text.
// The cases check that conversion on each side of the stale window.
TEST(ChunkStateTest, EditsWidenTheStaleWindow) {
  // The list's contents do not matter here. Comparing states compares the shared pointers, so
  // equality also proves that the same list was passed on and not copied.
  auto chunks = std::make_shared<const std::vector<ChunkSpan>>(1);
  ChunkState known{ChunkState::Known{chunks, rev(3)}};
  // Replace [10, 20) by 5 bytes.
  ChunkState stale = known.after_edit(10, 20, -5, rev(4));
  EXPECT_EQ(stale, (ChunkState{ChunkState::Stale{10, 20, 15, rev(4), chunks, rev(3)}}));
  struct Case {
    uint64_t start, end;
    int64_t delta;
    ChunkState::Stale want;
  };
  // All cases start from the window {10, 20, 15}. For the edit at 30, that offset lies 15 past
  // new_end, so old_end moves to 20 + 15 = 35 and new_end becomes 30 + 4 = 34. For [0, 40), the
  // end lies 25 past new_end: old_end is 45 and new_end is 40 - 40 = 0.
  std::vector<Case> cases = {
      {12, 14, 2, {10, 20, 17, rev(5), chunks, rev(3)}},   // inside the window
      {30, 30, 4, {10, 35, 34, rev(5), chunks, rev(3)}},   // beyond it: the chunked end moves as far
      {2, 3, 1, {2, 20, 16, rev(5), chunks, rev(3)}},      // before it
      {0, 40, -40, {0, 45, 0, rev(5), chunks, rev(3)}},    // over all of it
  };
  for (const Case& k : cases)
    EXPECT_EQ(stale.after_edit(k.start, k.end, k.delta, rev(5)), ChunkState{k.want}) << k.start << ".." << k.end;
  EXPECT_EQ(ChunkState{}.after_edit(0, 1, 1, rev(5)), ChunkState{});

  // Undo back to the chunked revision knows the list again; anything else drops it.
  EXPECT_EQ(stale.after_history(rev(3)), (ChunkState{ChunkState::Known{chunks, rev(3)}}));
  // An older revision gets no window either: the state knows how the text differs from revision 3
  // only for the revision it was at.
  EXPECT_EQ(stale.after_history(rev(2)), ChunkState{});
  EXPECT_EQ(known.after_history(rev(3)), known);
  EXPECT_EQ(known.after_history(rev(2)), ChunkState{});
}

// Random edits, undo steps, saves, discards, reloads and reopenings on one file, checked after
// each step. The seeds are fixed, so a failure can be repeated.
TEST_F(Host, RevisionsAreNeverGivenToTwoContents) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    fs::path p = dir.write(fmt::format("r{}", seed), "start\n");
    const FileId id{seed};
    // Every revision seen, with the text it named.
    std::map<uint64_t, std::string> named;
    size_t outside = 0;
    auto check = [&] {
      auto revision = host.revision(id);
      if (!revision) return;
      std::string now = text(id);
      // emplace keeps an existing entry, so the first text seen for a revision is the reference.
      // Two revisions may share a text; one revision must not name two.
      auto [it, fresh] = named.emplace(revision->value, now);
      EXPECT_EQ(it->second, now) << "revision " << revision->value << " named two contents";
    };
    open(id, p);
    check();
    // Stops at the first failure, since later steps would only repeat the consequences.
    for (int step = 0; step < 300 && !HasFailure(); ++step) {
      // The pauses fall on both sides of the one-second gap that separates undo steps, so undo
      // crosses grouped and single edits.
      clock->advance(std::chrono::milliseconds(rng() % 1500));
      switch (rng() % 8) {
        case 0:
        case 1: {
          uint64_t len = host.snapshots().at(id).len_bytes();
          // Any byte offset is valid here because all texts are plain ASCII. `at` may equal the
          // length, which appends, and the end is clipped to the text, so the host has no reason
          // to refuse the edit.
          uint64_t at = rng() % (len + 1);
          uint64_t end = std::min(len, at + rng() % 3);
          TextEdit e = replace(at, end, std::string(rng() % 3, "abc\n"[rng() % 4]));
          EXPECT_TRUE(host.edit(id, *host.revision(id), std::span(&e, 1)).has_value());
          break;
        }
        case 2: host.history(id, false); break;
        case 3: host.history(id, true); break;
        case 4: {
          // Outside writes always have a length no other version had.
          rewrite_in_place(p, std::string(100'000 + ++outside, 'o'));
          if (host.is_dirty(id)) {
            host.fs_modified(id);  // a conflict: the buffer stays
          } else {
            disk_changed(id);
          }
          break;
        }
        case 5:
          if (host.is_dirty(id)) {
            auto out = host.discard(id);
            auto* r = std::get_if<FsModifiedOutcome::Reload>(&out.value);
            ASSERT_NE(r, nullptr);
            host.remapped(id, std::get<OpenJob::Reload>(r->job.kind).revision, r->job.run());
          }
          break;
        case 6:
          if (host.is_dirty(id)) save(id);
          break;
        case 7:
          // A dirty file refuses to close and simply stays open. Otherwise it is reopened at once,
          // which puts the numbers kept in the memo to the test.
          if (host.close(id) == CloseOutcome::Closed) open(id, p);
          break;
      }
      check();
    }
    host.forget(id);
  }
}

// Follows the coordinator's steps for a disk event (fs_modified, the reload
// on another thread, remapped, and again while asked) against a file that
// another thread keeps appending to.
TEST_F(Host, ReloadsFollowAFileThatKeepsGrowing) {
  fs::path p = dir.write("log", "");
  const FileId id{1};
  open(id, p);

  // Disk events and finished reads share one channel, and only the test thread receives from it.
  // The host is thus called from one thread although the work is spread over several.
  struct Event {
    bool disk = false;  // else a read that landed
    bool done = false;  // the writer has finished
    FileContentRevision base;
    base::IoResult<FileContentReadonly> read = FileContentReadonly{};
  };
  auto [tx, rx] = base::unbounded<Event>();
  std::thread writer([&, tx = tx]() mutable {
    int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    for (int i = 0; i < 300; ++i) {
      std::string line = fmt::format("line {}\n", i);
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
      // Sent after the write, so a read started for this event finds at least this line in the
      // file.
      tx.send(Event{.disk = true});
    }
    ::close(fd);
    tx.send(Event{.done = true});
  });

  std::vector<std::thread> readers;
  int reads_out = 0;
  bool writer_done = false;
  // Starts a reader only for a Reload and counts it in reads_out. The other outcomes need no
  // thread: a deferred change is picked up when the running reload asks for another round.
  auto run = [&](FsModifiedOutcome out) {
    auto* r = std::get_if<FsModifiedOutcome::Reload>(&out.value);
    if (!r) return;
    ++reads_out;
    readers.emplace_back([job = r->job, tx = tx]() mutable {
      tx.send(Event{.base = std::get<OpenJob::Reload>(job.kind).revision, .read = job.run()});
    });
  };
  int deferred = 0;
  // The writer being done is not enough: a read still out may lack the last lines and ask for
  // another round, and that round raises reads_out again before the condition is tested.
  while (!writer_done || reads_out > 0) {
    auto event = rx.recv();
    ASSERT_TRUE(event.has_value());
    if (event->done) {
      writer_done = true;
    } else if (event->disk) {
      if (host.is_own_save_echo(id, identity_on_disk(p))) continue;
      host.forget_reopen_identity(id);
      FsModifiedOutcome out = host.fs_modified(id);
      deferred += std::holds_alternative<FsModifiedOutcome::Deferred>(out.value);
      run(std::move(out));
    } else {
      --reads_out;
      RemapOutcome r = host.remapped(id, event->base, std::move(event->read));
      ASSERT_FALSE(std::holds_alternative<RemapOutcome::Failed>(r.value));
      const auto* done = std::get_if<RemapOutcome::Reloaded>(&r.value);
      const auto* superseded = std::get_if<RemapOutcome::Superseded>(&r.value);
      if ((done && done->again) || (superseded && superseded->again)) run(host.fs_modified(id));
    }
  }
  writer.join();
  for (auto& t : readers) t.join();
  // The last disk event precedes `done`, and a change that arrives during a reload forces another
  // one, so the final content must equal the finished file.
  EXPECT_EQ(text(id), testing::slurp(p));
  EXPECT_EQ(text(id).size(), testing::slurp(p).size());
  // Recorded but not checked, because the number of deferrals depends on how the threads happen to
  // run.
  RecordProperty("deferred", deferred);
}

#ifndef NDEBUG
// Built only without NDEBUG, as is the host's record of its owner thread. The call dies in a child
// process that EXPECT_DEATH starts, so the test run itself goes on.
TEST(HostDeathTest, CallsFromAnotherThreadStop) {
  ContentHost host(std::make_shared<const vfs::LocalFs>(), content::SystemClock::shared(), false);
  EXPECT_DEATH(std::thread([&] { host.is_open(FileId{1}); }).join(),
               "invariant: a content host is called only by the thread that made it");
}
#endif

}  // namespace
}  // namespace quibra::core::content_host
