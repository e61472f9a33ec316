#include "core/vfs/local_fs.h"
#include "core/vfs/local_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/test_command.h"

#include "core/vfs/opened_identity.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::vfs {
namespace {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;
using testing::slurp;
using testing::TempDir;

std::string run(const std::string& command) { return base::testing::command_output(command); }

std::string quoted(const fs::path& p) { return "'" + p.native() + "'"; }

// What the stat program says about a path, followed (-L) or not.
struct StatLine {
  EntryKind kind;
  uint64_t size, inode, device;
  std::string mtime;  // seconds.nanoseconds
  std::string ctime;
};
std::optional<StatLine> stat_program(const fs::path& p, bool follow) {
  std::string out = run(std::string("stat ") + (follow ? "-L " : "") + "-c '%F|%s|%i|%d|%.9Y|%.9Z' " + quoted(p) +
                        " 2>/dev/null");
  if (out.empty()) return std::nullopt;
  std::vector<std::string> f;
  std::stringstream ss(out.substr(0, out.find('\n')));
  for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
  EntryKind kind = f[0] == "directory"        ? EntryKind::Folder
                   : f[0] == "symbolic link"  ? EntryKind::Link
                   : f[0].find("regular") == 0 ? EntryKind::File
                                               : EntryKind::Other;
  return StatLine{kind, std::stoull(f[1]), std::stoull(f[2]), std::stoull(f[3]), f[4], f[5]};
}

std::string mtime_text(const std::optional<SystemTime>& t) {
  if (!t) return "none";
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count();
  return fmt::format("{}.{:09}", ns / 1'000'000'000, ns % 1'000'000'000);
}

WriteContent writes(std::string bytes) {
  return [bytes = std::move(bytes)](ByteWriter& w) { return w.write(bytes); };
}

std::string read_all(const Vfs& vfs, const fs::path& p) {
  auto s = vfs.open_read(p);
  if (!s) return "error: " + s.error().message;
  auto bytes = read_to_end(**s);
  return bytes ? *bytes : "error: " + bytes.error().message;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Files, folders, links to both, a dangling link, a loop and a pipe.
class LocalDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    t.write("file.txt", "hello\n");
    ::chmod((t / "file.txt").c_str(), 0755);
    t.write("sub/inner", "x");
    fs::create_symlink("file.txt", t / "to_file");
    fs::create_symlink("sub", t / "to_dir");
    fs::create_symlink("missing", t / "dangling");
    fs::create_symlink("loop_b", t / "loop_a");
    fs::create_symlink("loop_a", t / "loop_b");
    ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
  }
  TempDir t;
  const LocalFs shown{false};
  const LocalFs followed{true};
};

TEST_F(LocalDisk, ListingAgreesWithStatAndLs) {
  for (const LocalFs* vfs : {&shown, &followed}) {
    SCOPED_TRACE(vfs->debug_text());
    auto listing = vfs->read_dir(t.path());
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> names;
    for (const auto& entry : *listing) {
      ASSERT_TRUE(entry.has_value()) << entry.error().message;
      const VfsEntry& e = *entry;
      SCOPED_TRACE(e.name);
      names.push_back(e.name);
      EXPECT_EQ(e.path, t / e.name);
      EXPECT_EQ(vfs->entry_metadata(e.path), e.metadata);

      auto own = stat_program(e.path, false);
      auto target = stat_program(e.path, true);
      ASSERT_TRUE(own.has_value());
      const bool is_link = own->kind == EntryKind::Link;
      // Followed only when following is on and the target exists.
      const StatLine& want = vfs->follow_links() && is_link && target ? *target : *own;
      EXPECT_EQ(e.metadata.kind, want.kind);
      EXPECT_EQ(e.metadata.size, want.kind == EntryKind::Folder ? 0 : want.size);
      EXPECT_EQ(e.metadata.identity, (FileIdentity{FileIdentity::Inode{want.device, want.inode}}));
      EXPECT_EQ(mtime_text(e.metadata.modified), want.mtime);
      EXPECT_EQ(mtime_text(e.metadata.status_changed), want.ctime);
      EXPECT_EQ(e.metadata.through_link, vfs->follow_links() && is_link && target.has_value());
      EXPECT_EQ(e.metadata.target_exists, is_link ? std::optional<bool>(target.has_value()) : std::nullopt);
      if (is_link) {
        EXPECT_EQ(e.metadata.link_target, fs::read_symlink(e.path));
      } else {
        EXPECT_EQ(e.metadata.link_target, std::nullopt);
      }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> ls;
    std::stringstream out(run("ls -A1 " + quoted(t.path())));
    for (std::string line; std::getline(out, line);) ls.push_back(line);
    EXPECT_EQ(names, ls);
  }
}

TEST_F(LocalDisk, KindsOfEachEntry) {
  struct Case {
    const char* name;
    EntryKind shown, followed;
    bool executable;  // as followed
  };
  const Case cases[] = {
      {"file.txt", EntryKind::File, EntryKind::File, true},
      {"sub", EntryKind::Folder, EntryKind::Folder, false},  // folders are never executable
      {"to_file", EntryKind::Link, EntryKind::File, true},
      {"to_dir", EntryKind::Link, EntryKind::Folder, false},
      {"dangling", EntryKind::Link, EntryKind::Link, false},
      {"loop_a", EntryKind::Link, EntryKind::Link, false},
      {"pipe", EntryKind::Other, EntryKind::Other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = shown.entry_metadata(t / c.name);
    auto b = followed.entry_metadata(t / c.name);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->kind, c.shown);
    EXPECT_EQ(b->kind, c.followed);
    EXPECT_EQ(b->executable, c.executable);
  }
  // A shown link has its own size: the length of its target text.
  EXPECT_EQ(shown.entry_metadata(t / "to_file")->size, std::string("file.txt").size());
  EXPECT_EQ(followed.entry_metadata(t / "to_file")->size, 6u);
}

TEST_F(LocalDisk, MetadataFollowsAndNeverMarksALink) {
  for (const LocalFs* vfs : {&shown, &followed}) {
    auto m = vfs->metadata(t / "to_file");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, EntryKind::File);
    EXPECT_EQ(m->size, 6u);
    EXPECT_FALSE(m->through_link);
    EXPECT_EQ(m->link_target, std::nullopt);
    EXPECT_EQ(m->target_exists, std::nullopt);
    EXPECT_EQ(vfs->metadata(t / "to_dir")->kind, EntryKind::Folder);
    EXPECT_EQ(vfs->metadata(t / "dangling").error().kind, IoErrorKind::NotFound);
    EXPECT_FALSE(vfs->metadata(t / "loop_a").has_value());
  }
}

TEST_F(LocalDisk, ListingErrors) {
  EXPECT_EQ(shown.read_dir(t / "nope").error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(shown.read_dir(t / "file.txt").error().kind, IoErrorKind::NotADirectory);
  // Listing through a link to a folder lists the folder.
  auto through = followed.read_dir(t / "to_dir");
  ASSERT_TRUE(through && through->size() == 1);
  EXPECT_EQ((*through)[0]->path, t / "to_dir/inner");
}

// A stream of a regular file tells what its descriptor saw: the identity a
// look by path gives, also through a followed link and for a read-back. A
// link read as its text has none (its reader asks by path).
TEST_F(LocalDisk, StreamsOfFilesCarryTheIdentityTheirPathHas) {
  struct Case {
    const LocalFs* vfs;
    const char* name;
    bool back;
    bool carried;
  };
  const std::vector<Case> cases = {{&shown, "file.txt", false, true},
                                   {&followed, "to_file", false, true},
                                   {&shown, "file.txt", true, true},
                                   {&shown, "to_file", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}{}", c.vfs->debug_text(), c.name, c.back ? " read back" : ""));
    auto stream = c.back ? c.vfs->open_read_back(t / c.name) : c.vfs->open_read(t / c.name);
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    const auto* seen = dynamic_cast<const content::OpenedIdentity*>(stream->get());
    ASSERT_EQ(seen != nullptr, c.carried);
    if (!seen) continue;
    auto meta = c.vfs->metadata(t / c.name);
    ASSERT_TRUE(meta.has_value());
    const content::DiskIdentity want = disk_identity(*meta), got = seen->opened_identity();
    EXPECT_EQ(got.len, want.len);
    EXPECT_EQ(mtime_text(got.modified), mtime_text(want.modified));
    EXPECT_EQ(mtime_text(got.changed), mtime_text(want.changed));
  }
  // Opened before a change, the stream keeps what it saw; the path moves on.
  auto before = shown.open_read(t / "file.txt");
  ASSERT_TRUE(before.has_value());
  t.write("file.txt", "grown longer\n");
  const auto* seen = dynamic_cast<const content::OpenedIdentity*>(before->get());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->opened_identity().len, 6u);
  EXPECT_EQ(shown.metadata(t / "file.txt")->size, 13u);
}

TEST_F(LocalDisk, ReadingLinksFollowsTheSetting) {
  const std::string file_link = "# A symbolic link. It could have been created with:\nln -s file.txt to_file\n";
  const std::string dir_link = "# A symbolic link. It could have been created with:\nln -s sub to_dir\n";
  EXPECT_EQ(read_all(shown, t / "to_file"), file_link);
  EXPECT_EQ(read_all(followed, t / "to_file"), "hello\n");
  // A folder cannot be read, so a followed link to one still reads as its text.
  EXPECT_EQ(read_all(followed, t / "to_dir"), dir_link);
  EXPECT_EQ(read_all(followed, t / "dangling"),
            "# A symbolic link. It could have been created with:\nln -s missing dangling\n");
  fs::create_symlink("it's here", t / "odd name");
  EXPECT_EQ(read_all(shown, t / "odd name"),
            "# A symbolic link. It could have been created with:\nln -s 'it'\\''s here' 'odd name'\n");
  EXPECT_EQ(read_all(shown, t / "file.txt"), "hello\n");
  // Contents agree with the streams.
  for (const LocalFs* vfs : {&shown, &followed}) {
    for (const char* name : {"file.txt", "to_file", "to_dir", "dangling", "odd name"}) {
      auto c = vfs->open_content(t / name);
      ASSERT_TRUE(c.has_value()) << name;
      EXPECT_EQ(c->bytes.as_bytes(), read_all(*vfs, t / name)) << name;
      EXPECT_EQ(c->link, c->bytes.as_bytes().starts_with("# A symbolic link.")) << name;
    }
  }
  // A link's identity is its own: the length of its text and its own time.
  auto link = shown.open_content(t / "to_file");
  struct stat own;
  ASSERT_EQ(::lstat((t / "to_file").c_str(), &own), 0);
  ASSERT_TRUE(link && link->identity);
  EXPECT_EQ(link->identity->len, 8u);
  EXPECT_EQ(mtime_text(link->identity->modified), fmt::format("{}.{:09}", own.st_mtim.tv_sec, own.st_mtim.tv_nsec));
  EXPECT_EQ(link->lines.line_count(), 2u);
  auto through = followed.open_content(t / "to_file");
  ASSERT_TRUE(through && through->identity);
  EXPECT_EQ(through->identity->len, 6u);
  EXPECT_FALSE(through->link);
  EXPECT_EQ(shown.open_content(t / "nope").error().kind, IoErrorKind::NotFound);

  auto back = shown.open_read_back(t / "file.txt");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(read_to_end(**back).value(), "hello\n");
}

// Opening a pipe for reading waits for a writer; content reads must refuse
// it at once instead.
TEST_F(LocalDisk, PipesAndDevicesAreRefusedWithoutBlocking) {
  auto attempt = std::async(std::launch::async, [&] {
    std::vector<std::string> kinds;
    for (const LocalFs* vfs : {&shown, &followed}) {
      auto r = vfs->open_read(t / "pipe");
      kinds.push_back(r ? "opened" : r.error().message);
      auto b = vfs->open_read_back(t / "pipe");
      kinds.push_back(b ? "opened" : b.error().message);
      auto c = vfs->open_content(t / "pipe");
      kinds.push_back(c ? "opened" : c.error().message);
    }
    auto copy = shown.copy_file(t / "pipe", t / "copy");
    kinds.push_back(copy ? "copied" : copy.error().message);
    auto write = shown.write_file(t / "pipe", writes("x"));
    kinds.push_back(write ? "written" : write.error().message);
    return kinds;
  });
  if (attempt.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Release a blocked open so the test can end, then fail.
    int fd = ::open((t / "pipe").c_str(), O_RDWR | O_NONBLOCK);
    attempt.wait();
    ::close(fd);
    FAIL() << "a read of a pipe blocked";
  }
  const std::string refused = (t / "pipe").native() + " is not a regular file";
  EXPECT_THAT(attempt.get(), ::testing::Each(refused));
  // Without a reader the pipe cannot even be opened for writing.
  EXPECT_FALSE(shown.copy_file(t / "file.txt", t / "pipe").has_value());
  EXPECT_FALSE(fs::exists(t / "copy"));
  EXPECT_EQ(shown.open_read("/dev/null").error().message, "/dev/null is not a regular file");
  EXPECT_EQ(shown.open_content("/dev/null").error().kind, IoErrorKind::InvalidInput);
}

TEST_F(LocalDisk, WriteReplacesThroughATemporarySibling) {
  const fs::path p = t / "file.txt";
  ::chmod(p.c_str(), 0640);
  const auto before = fs::directory_entry(p).last_write_time();
  // A reader of the old bytes keeps them.
  int old_fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  ASSERT_TRUE(shown.write_file(p, writes("new bytes")).has_value());
  EXPECT_EQ(slurp(p), "new bytes");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0640));
  char buf[16] = {};
  EXPECT_EQ(::pread(old_fd, buf, sizeof buf, 0), 6);
  EXPECT_EQ(std::string(buf), "hello\n");
  ::close(old_fd);
  EXPECT_GE(fs::directory_entry(p).last_write_time(), before);
  EXPECT_EQ(names_in(t.path()),
            (std::vector<std::string>{"dangling", "file.txt", "loop_a", "loop_b", "pipe", "sub", "to_dir", "to_file"}));
}

TEST_F(LocalDisk, WriteCreatesWithTheUmaskAndKeepsLinks) {
  mode_t mask = ::umask(022);
  ASSERT_TRUE(shown.write_file_unsynced(t / "fresh", writes("a")).has_value());
  ::umask(mask);
  EXPECT_EQ(fs::status(t / "fresh").permissions() & fs::perms::all, fs::perms(0644));
  // Saving through a link writes the target and leaves the link.
  ASSERT_TRUE(shown.write_file(t / "to_file", writes("via link")).has_value());
  EXPECT_TRUE(fs::is_symlink(t / "to_file"));
  EXPECT_EQ(slurp(t / "file.txt"), "via link");
  // A dangling link gets its target created.
  ASSERT_TRUE(shown.write_file(t / "dangling", writes("made")).has_value());
  EXPECT_TRUE(fs::is_symlink(t / "dangling"));
  EXPECT_EQ(slurp(t / "missing"), "made");
  EXPECT_FALSE(shown.write_file(t / "loop_a", writes("x")).has_value());
}

TEST_F(LocalDisk, WriteInBlocksOfAnySize) {
  std::string want;
  for (size_t n : {1u, 8191u, 8192u, 3u, 20000u, 0u, 5u}) want += std::string(n, static_cast<char>('a' + n % 26));
  ASSERT_TRUE(shown
                  .write_file(t / "big",
                              [&](ByteWriter& w) -> IoResult<void> {
                                size_t at = 0;
                                for (size_t n : {1u, 8191u, 8192u, 3u, 20000u, 0u, 5u}) {
                                  if (auto r = w.write(std::string_view(want).substr(at, n)); !r) return r;
                                  at += n;
                                }
                                return {};
                              })
                  .has_value());
  EXPECT_EQ(slurp(t / "big"), want);
}

TEST_F(LocalDisk, FailedWritesLeaveTheOldFileAndNoDebris) {
  const auto listing = names_in(t.path());
  auto failing = [](ByteWriter& w) -> IoResult<void> {
    if (auto r = w.write(std::string(10000, 'x')); !r) return r;
    return base::io_error(IoErrorKind::Interrupted, "stopped by the caller");
  };
  auto r = shown.write_file(t / "file.txt", failing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::Interrupted, "stopped by the caller"}));
  EXPECT_EQ(slurp(t / "file.txt"), "hello\n");
  EXPECT_FALSE(shown.write_file(t / "sub", writes("x")).has_value());
  EXPECT_TRUE(fs::is_directory(t / "sub"));
  EXPECT_EQ(shown.write_file(t / "no/such/folder", writes("x")).error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(names_in(t.path()), listing);
}

// A pid that ran and ended: no process holds it now (barring reuse in the
// moment between).
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(LocalDisk, ASaveRemovesTemporariesOfSavesWhoseProcessIsGone) {
  const pid_t gone = ended_pid();
  const auto own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool stays;
    bool before_us = false;  // made before this process started: its pid is another's now
  } cases[] = {
      {".a.quibc-save-" + std::to_string(gone) + "-3", false},
      {".b.txt.quibc-save-" + own + "-0", true},  // a save of ours that may still run
      {".c.quibc-save-" + own + "-1", false, true},
      {".d.quibc-save-" + std::to_string(gone) + "-x", true},  // not our form
      {"e.quibc-save-" + std::to_string(gone) + "-2", true},
      {".f.quibc-link-" + std::to_string(gone) + "-2", true},
  };
  const fs::path folder = t / "saves";
  fs::create_directory(folder);
  for (const auto& c : cases) {
    const fs::path p = folder / c.name;
    std::ofstream(p) << "partial";
    if (c.before_us) {
      const timespec old[2] = {{std::time(nullptr) - 86400, 0}, {std::time(nullptr) - 86400, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    }
  }
  fs::create_directory(folder / (".g.quibc-save-" + std::to_string(gone) + "-4"));  // not a file
  ASSERT_TRUE(shown.write_file(folder / "saved.txt", writes("x")).has_value());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(folder / (".g.quibc-save-" + std::to_string(gone) + "-4")));
  EXPECT_EQ(slurp(folder / "saved.txt"), "x");
}

TEST_F(LocalDisk, CreateLink) {
  ASSERT_TRUE(shown.create_link(t / "new_link", "file.txt").has_value());
  EXPECT_EQ(fs::read_symlink(t / "new_link"), "file.txt");
  // Over a file or a link: replaced.
  t.write("victim", "v");
  ASSERT_TRUE(shown.create_link(t / "victim", "sub").has_value());
  EXPECT_EQ(fs::read_symlink(t / "victim"), "sub");
  ASSERT_TRUE(shown.create_link(t / "dangling", "file.txt").has_value());
  EXPECT_EQ(fs::read_symlink(t / "dangling"), "file.txt");
  EXPECT_EQ(shown.read_link(t / "dangling").value(), "file.txt");
  // Over a folder: refused, folder intact.
  auto r = shown.create_link(t / "sub", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::AlreadyExists, (t / "sub").native() + " is a directory"}));
  EXPECT_TRUE(fs::exists(t / "sub/inner"));
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"dangling", "file.txt", "loop_a", "loop_b", "new_link",
                                                          "pipe", "sub", "to_dir", "to_file", "victim"}));
}

TEST_F(LocalDisk, CopiesKeepModeAndOptionallyTime) {
  ASSERT_TRUE(shown.copy_file(t / "file.txt", t / "copy").has_value());
  EXPECT_EQ(slurp(t / "copy"), "hello\n");
  EXPECT_EQ(fs::status(t / "copy").permissions() & fs::perms::all, fs::perms(0755));
  // Over an existing file; and through a link to the source.
  t.write("longer", "a much longer old content");
  ASSERT_TRUE(shown.copy_file(t / "to_file", t / "longer").has_value());
  EXPECT_EQ(slurp(t / "longer"), "hello\n");

  const SystemTime old = SystemTime(std::chrono::seconds(1'500'000'000) + std::chrono::nanoseconds(123456789));
  ASSERT_TRUE(shown.set_modified(t / "file.txt", old).has_value());
  ASSERT_TRUE(shown.copy_file_preserving(t / "file.txt", t / "kept").has_value());
  EXPECT_EQ(shown.metadata(t / "kept")->modified, old);

  // Onto itself, or through a link onto itself: refused, content kept.
  EXPECT_FALSE(shown.copy_file(t / "file.txt", t / "file.txt").has_value());
  EXPECT_FALSE(shown.copy_file(t / "file.txt", t / "to_file").has_value());
  EXPECT_EQ(slurp(t / "file.txt"), "hello\n");
  EXPECT_EQ(shown.copy_file(t / "nope", t / "x").error().kind, IoErrorKind::NotFound);
}

TEST_F(LocalDisk, CloneSharesOrLeavesNothing) {
  auto r = shown.clone_file(t / "file.txt", t / "clone");
  if (r) {
    EXPECT_EQ(slurp(t / "clone"), "hello\n");
    EXPECT_EQ(shown.metadata(t / "clone")->modified, shown.metadata(t / "file.txt")->modified);
    EXPECT_EQ(fs::status(t / "clone").permissions() & fs::perms::all, fs::perms(0755));
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "clone")));
  }
  // An existing destination is never replaced.
  t.write("taken", "mine");
  EXPECT_FALSE(shown.clone_file(t / "file.txt", t / "taken").has_value());
  EXPECT_EQ(slurp(t / "taken"), "mine");
}

TEST_F(LocalDisk, SetModifiedLeavesAccessTime) {
  const SystemTime when = SystemTime(std::chrono::seconds(1'234'567'890) + std::chrono::nanoseconds(987654321));
  struct stat before;
  ASSERT_EQ(::stat((t / "file.txt").c_str(), &before), 0);
  for (const char* name : {"file.txt", "sub"}) {
    ASSERT_TRUE(shown.set_modified(t / name, when).has_value()) << name;
    EXPECT_EQ(shown.metadata(t / name)->modified, when) << name;
  }
  struct stat after;
  ASSERT_EQ(::stat((t / "file.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
  // A file we may write but not read.
  t.write("write_only", "w");
  ::chmod((t / "write_only").c_str(), 0200);
  EXPECT_TRUE(shown.set_modified(t / "write_only", when).has_value());
  // Before 1970.
  const SystemTime early = SystemTime(std::chrono::seconds(-10) + std::chrono::nanoseconds(5));
  ASSERT_TRUE(shown.set_modified(t / "file.txt", early).has_value());
  EXPECT_EQ(shown.metadata(t / "file.txt")->modified, early);
  EXPECT_EQ(shown.set_modified(t / "nope", when).error().kind, IoErrorKind::NotFound);
}

TEST_F(LocalDisk, PermissionsVolumeAndFreeSpace) {
  t.write("plain", "p");
  ::chmod((t / "plain").c_str(), 0600);
  ASSERT_TRUE(shown.copy_permissions(t / "file.txt", t / "plain").has_value());
  EXPECT_EQ(fs::status(t / "plain").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(shown.copy_permissions(t / "nope", t / "plain").error().kind, IoErrorKind::NotFound);

  struct stat st;
  ASSERT_EQ(::stat(t.path().c_str(), &st), 0);
  EXPECT_EQ(shown.volume(t / "file.txt"), std::optional<VolumeId>(st.st_dev));
  EXPECT_EQ(shown.volume(t / "nope"), std::nullopt);

  auto free = shown.free_space(t.path());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(shown.free_space(t / "nope"), std::nullopt);
}

TEST_F(LocalDisk, PlainOperations) {
  EXPECT_EQ(shown.caps(), (VfsCaps{.watchable = true, .trash = true}));
  EXPECT_EQ(shown.debug_text(), "LocalFs { follow_links: false }");
  EXPECT_TRUE(shown.notes().empty());
  EXPECT_EQ(shown.canonical(t / "to_dir/inner"), t / "sub/inner");
  EXPECT_EQ(shown.canonical(t / "dangling"), std::nullopt);

  ASSERT_TRUE(shown.create_dir(t / "made").has_value());
  EXPECT_EQ(shown.create_dir(t / "made").error().kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(shown.create_dir(t / "a/b").error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(shown.remove_dir(t / "sub").error().kind, IoErrorKind::AlreadyExists);
  ASSERT_TRUE(shown.rename(t / "sub/inner", t / "made/inner").has_value());
  ASSERT_TRUE(shown.remove_dir(t / "sub").has_value());
  ASSERT_TRUE(shown.remove_file(t / "to_dir").has_value());  // the link, not its target
  EXPECT_TRUE(fs::exists(t / "made/inner"));
  EXPECT_EQ(shown.remove_file(t / "to_dir").error().kind, IoErrorKind::NotFound);
}

// A rename that must not replace names what is in the way, and moves links
// and folders alike where nothing is.
TEST_F(LocalDisk, RenameWithoutReplacing) {
  auto taken = shown.rename_noreplace(t / "file.txt", t / "sub/inner");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, IoErrorKind::AlreadyExists);
  EXPECT_THAT(taken.error().message, ::testing::StartsWith((t / "sub/inner").native() + ": "));
  EXPECT_EQ(slurp(t / "sub/inner"), "x");
  EXPECT_EQ(shown.rename_noreplace(t / "gone", t / "free").error().kind, IoErrorKind::NotFound);
  ASSERT_TRUE(shown.rename_noreplace(t / "to_dir", t / "link_moved").has_value());
  EXPECT_TRUE(fs::is_symlink(t / "link_moved"));
  ASSERT_TRUE(shown.rename_noreplace(t / "sub", t / "sub_moved").has_value());
  EXPECT_EQ(slurp(t / "sub_moved/inner"), "x");
}

// Hands over what the walk read while listing.
struct Collect final : ListingVisitor {
  uint64_t small_file_limit() const override { return 1 << 20; }
  void listing(size_t) override {}
  bool wants(const VfsEntry&) const override { return true; }
  void take(size_t, const VfsEntry& e, std::span<const std::byte> content) override {
    read[e.name] = std::string(reinterpret_cast<const char*>(content.data()), content.size());
  }
  std::map<std::string, std::string> read;
};

// Hands over what the walk read by each entry's position: a large folder's
// files come in on several threads.
struct ByPosition final : ListingVisitor {
  uint64_t small_file_limit() const override { return 1 << 20; }
  void listing(size_t entries) override { read.resize(entries); }
  bool wants(const VfsEntry&) const override { return true; }
  void take(size_t position, const VfsEntry&, std::span<const std::byte> content) override {
    read[position] = std::string(reinterpret_cast<const char*>(content.data()), content.size());
  }
  std::vector<std::optional<std::string>> read;
};

// One folder listed through `walk`, on the calling thread or on the threads
// the walk keeps for listing folders side by side.
IoResult<std::vector<IoResult<VfsEntry>>> list_through(FolderWalk& walk, bool on_its_threads, const Path& path,
                                                       const std::string& rel, ListingVisitor* visitor) {
  if (!on_its_threads) return walk.read_dir(path, rel, false, visitor);
  IoResult<std::vector<IoResult<VfsEntry>>> out = base::io_error(IoErrorKind::Other, "not listed on the walk's threads");
  walk.for_each_listing(1, [&](size_t) { out = walk.read_dir(path, rel, false, visitor); });
  return out;
}

// The walk opens each folder from the start (or an anchor on the way), never
// by the full path: ten thousand levels, twice as long as any path may be,
// are listed with 64 descriptors, and files are read as they are listed.
TEST_F(LocalDisk, WalkListsTenThousandLevelsWithABoundedNumberOfDescriptors) {
  constexpr int kDepth = 10'000;
  std::map<int, std::string> contents;
  for (int level = 0; level <= kDepth; level += 1000) contents[level] = fmt::format("level {}", level);
  TempDir chain(testing::chain_base());
  chain.mkdir("r");
  ASSERT_TRUE(testing::make_folder_chain(chain / "r", kDepth, contents));
  LocalFs local;
  for (bool on_its_threads : {false, true}) {
    SCOPED_TRACE(on_its_threads ? "on the walk's threads" : "on the calling thread");
    int listed = 0;
    std::string rel;
    std::map<int, std::string> read;
    {
      testing::DescriptorLimit few(64);
      ASSERT_TRUE(few.ok());
      auto walk = local.walk(chain / "r");
      for (int level = 0; level <= kDepth; ++level) {
        Collect collect;
        // The path only names the folder in messages here; the walk goes by `rel`.
        auto entries = list_through(*walk, on_its_threads, "level", rel, &collect);
        ASSERT_TRUE(entries.has_value()) << level << ": " << entries.error().message;
        ++listed;
        size_t folders = 0;
        for (auto& e : *entries) folders += e && e->metadata.kind == EntryKind::Folder;
        ASSERT_EQ(folders, level < kDepth ? 1u : 0u) << level;
        if (!collect.read.empty()) read[level] = collect.read["f"];
        rel += rel.empty() ? "d" : "/d";
      }
    }
    EXPECT_EQ(listed, kDepth + 1);
    EXPECT_EQ(read, contents);
  }
  testing::remove_folder_chain(chain / "r");
}

// The walk lists a folder in byte order of its names, and every small file
// it reads is handed over at the position of its own entry, also when a large
// folder is inspected on several threads. Names share their first eight bytes,
// are prefixes of each other, differ in case, are not UTF-8, or have bytes
// above 0x7F among their first eight.
TEST_F(LocalDisk, WalkListsInByteOrderAndHandsEachFileItsOwnBytes) {
  std::vector<std::string> tricky = {"abcdefgh", "abcdefghi", "abcdefgh.txt", "abcdefga", "B", "a", "\xC3\xA9",
                                     "bad\xFF", "bad\xFE", "z10", "z2", "abcdefg\xFFx", "abcdefgzz",
                                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9"};
  for (size_t small : {tricky.size(), size_t{400}}) {
    SCOPED_TRACE(small);
    TempDir dir;
    std::vector<std::string> names = tricky;
    for (size_t i = names.size(); i < small; ++i) names.push_back(fmt::format("n{:03}", i * 7919 % small));
    for (const std::string& n : names) dir.write(n, "bytes of " + n);
    LocalFs local;
    auto walk = local.walk(dir.path());
    ByPosition visitor;
    auto entries = walk->read_dir(dir.path(), "", false, &visitor);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(visitor.read.size(), entries->size());
    std::vector<std::string> listed;
    for (size_t i = 0; i < entries->size(); ++i) {
      ASSERT_TRUE((*entries)[i].has_value());
      // An entry listed without a path has its bytes in its name.
      const VfsEntry& e = *(*entries)[i];
      std::string raw = e.path.empty() ? e.name : e.path.filename().native();
      listed.push_back(raw);
      EXPECT_EQ(visitor.read[i], "bytes of " + raw) << i;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
  }
}

// Whatever its size up to the visitor's limit, a file read while its folder
// is listed is handed exactly its own bytes: the smallest are read into a
// buffer of the reading thread's, the larger ones into buffers the threads
// share and pass on (sizes on both sides of the edge, and a large folder so
// that several threads read at once). A file past the limit is not read.
TEST_F(LocalDisk, WalkHandsEachFileItsOwnBytesWhateverItsSize) {
  constexpr size_t kLimit = 1 << 20;  // the visitors' small_file_limit
  const std::vector<size_t> sizes = {0,          1,           (64 << 10) - 2, (64 << 10) - 1, 64 << 10,
                                     (64 << 10) + 1, 300'000,  700'000,        kLimit - 1,     kLimit,
                                     kLimit + 1};
  auto bytes_of = [](size_t i, size_t size) {
    std::string b(size, '\0');
    for (size_t k = 0; k < size; ++k) b[k] = static_cast<char>('a' + (i * 7 + k / 4093) % 26);
    return b;
  };
  for (bool on_its_threads : {false, true}) {
    SCOPED_TRACE(on_its_threads ? "on the walk's threads" : "on the calling thread");
    TempDir dir;
    // Large files every 23rd entry, so they fall in different pieces; the
    // same sizes again further on, for buffers handed on to later files.
    std::vector<std::string> want;
    for (size_t i = 0; i < 600; ++i) {
      const size_t size = i % 23 == 0 ? sizes[(i / 23) % sizes.size()] : 10;
      want.push_back(bytes_of(i, size));
      dir.write(fmt::format("f{:03}", i), want.back());
    }
    LocalFs local;
    auto walk = local.walk(dir.path());
    ByPosition visitor;
    auto entries = list_through(*walk, on_its_threads, dir.path(), "", &visitor);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(visitor.read.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i].size() > kLimit) {
        EXPECT_FALSE(visitor.read[i].has_value()) << i;
        continue;
      }
      ASSERT_TRUE(visitor.read[i].has_value()) << i << " of " << want[i].size() << " bytes";
      EXPECT_TRUE(*visitor.read[i] == want[i]) << i << " of " << want[i].size() << " bytes";
    }
  }
}

// A listed folder swapped for a link is not entered, and a file swapped for
// a link is shown as the link, never read through it.
TEST_F(LocalDisk, WalkFollowsNoLinkItDidNotList) {
  for (bool on_its_threads : {false, true}) {
    SCOPED_TRACE(on_its_threads ? "on the walk's threads" : "on the calling thread");
    TempDir d;
    d.write("r/sub/mine", "1");
    d.write("r/file", "2");
    d.write("outside/secret", "3");
    LocalFs local;
    auto walk = local.walk(d / "r");
    ASSERT_TRUE(list_through(*walk, on_its_threads, d / "r", "", nullptr).has_value());
    fs::rename(d / "r/sub", d / "moved");
    fs::create_directory_symlink("../outside", d / "r/sub");
    fs::remove(d / "r/file");
    fs::create_symlink("../outside/secret", d / "r/file");
    auto sub = list_through(*walk, on_its_threads, d / "r/sub", "sub", nullptr);
    ASSERT_FALSE(sub.has_value());
    EXPECT_TRUE(sub.error().message.starts_with((d / "r/sub").string() + ": ")) << sub.error().message;
    Collect collect;
    auto top = list_through(*walk, on_its_threads, d / "r", "", &collect);
    ASSERT_TRUE(top.has_value());
    EXPECT_TRUE(collect.read.empty());
    for (auto& e : *top) EXPECT_EQ(e->metadata.kind, EntryKind::Link) << e->name;
  }
}

// The names of a large folder's subfolders may be read on the walk's other
// threads while the large one is still inspected; a subfolder listed
// afterwards is listed as it is then: one swapped for another folder gives the
// other's names, one swapped for a link is not entered. All of it on one of
// the walk's threads (the calling thread's first body holds it until another
// thread has taken the second), in several rounds.
TEST_F(LocalDisk, ASubfolderOfALargeFolderIsListedAsItIsWhenItsTurnComes) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TempDir d;
    for (int i = 0; i < 300; ++i) d.write(fmt::format("r/f{:03}", i), "x");
    d.write("r/a/old", "1");
    d.write("r/b/old", "1");
    d.write("r/c/kept", "1");
    d.write("outside/secret", "2");
    LocalFs local;
    auto walk = local.walk(d / "r");
    auto names = [&](const std::string& rel) {
      std::vector<std::string> out;
      ByPosition visitor;
      auto listed = walk->read_dir(d / "r" / rel, rel, false, &visitor);
      if (!listed) return std::vector<std::string>{"error"};
      for (auto& e : *listed) out.push_back(e ? e->name : "?");
      return out;
    };
    std::atomic<bool> taken{false};
    std::vector<std::string> top, a, b, c;
    ASSERT_TRUE(walk->for_each_listing(2, [&](size_t i) {
      if (i == 0) {
        while (!taken.load()) std::this_thread::yield();
        return;
      }
      taken.store(true);
      top = names("");
      // The other folder is whole before it takes the name: a read ahead
      // may look at the name at any moment.
      d.write("a_new/new", "3");
      fs::rename(d / "r/a", d / "a_was");
      fs::rename(d / "a_new", d / "r/a");
      fs::rename(d / "r/b", d / "b_was");
      fs::create_directory_symlink("../outside", d / "r/b");
      a = names("a");
      b = names("b");
      c = names("c");
    }));
    EXPECT_EQ(top.size(), 303u);
    EXPECT_EQ(a, std::vector<std::string>{"new"});
    EXPECT_EQ(b, std::vector<std::string>{"error"});
    EXPECT_EQ(c, std::vector<std::string>{"kept"});
  }
}

// Folders listed side by side on the walk's own threads come out as the
// calling thread lists them: a large folder inspected in pieces on several
// threads, and one deeper than a single look-up reaches (each thread opens
// its anchors in its own descriptor table). Those tables hold none of the
// process's descriptors: the end of a pipe closed here is closed for good,
// while the threads are still there; and the walk, once gone, leaves none.
TEST_F(LocalDisk, AWalksOwnThreadsListAsTheCallingThreadAndHoldNoneOfTheProcesssDescriptors) {
  TempDir d;
  for (int i = 0; i < 400; ++i) d.write(fmt::format("r/big/f{:03}", i), fmt::format("file {}", i));
  d.write("r/a/one", "1");
  d.mkdir("r/empty");
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += (deep.empty() ? "" : "/") + std::string(200, char('a' + i));
  d.write("r/" + deep + "/bottom", "deep");
  const std::vector<std::string> rels = {"", "big", "a", "empty", deep, "missing"};
  struct Listed {
    std::vector<std::pair<std::string, EntryKind>> entries;
    std::map<std::string, std::string> read;
    std::optional<std::string> error;
    bool operator==(const Listed&) const = default;
  };
  auto listed = [&](FolderWalk& walk, const std::string& rel) {
    Listed out;
    ByPosition visitor;
    auto entries = walk.read_dir(d / "r" / rel, rel, false, &visitor);
    if (!entries) {
      out.error = entries.error().message;
      return out;
    }
    for (size_t i = 0; i < entries->size(); ++i) {
      const auto& e = (*entries)[i];
      out.entries.emplace_back(e ? e->name : "?", e ? e->metadata.kind : EntryKind::Other);
      if (e && i < visitor.read.size() && visitor.read[i]) out.read[e->name] = *visitor.read[i];
    }
    return out;
  };
  LocalFs local;
  std::vector<Listed> want;
  {
    auto walk = local.walk(d / "r");
    for (const std::string& rel : rels) want.push_back(listed(*walk, rel));
  }
  ASSERT_EQ(want[1].entries.size(), 400u);
  ASSERT_EQ(want[4].read, (std::map<std::string, std::string>{{"bottom", "deep"}}));
  ASSERT_TRUE(want[5].error);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const rlim_t open_before = testing::DescriptorLimit::open_count();
  auto walk = local.walk(d / "r");
  std::vector<Listed> got(rels.size());
  ASSERT_TRUE(walk->for_each_listing(rels.size(), [&](size_t i) { got[i] = listed(*walk, rels[i]); }));
  EXPECT_EQ(got, want);
  ::close(ends[1]);
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "the pipe's end is still open somewhere";
  ::close(ends[0]);
  walk.reset();
  EXPECT_EQ(testing::DescriptorLimit::open_count(), open_before - 2) << "the walk left descriptors open";
}

// Every descriptor of the process's threads that names `folder` (their own
// descriptor tables included).
std::vector<std::string> held_open(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(task.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(fd.path(), link_ec);
      if (!link_ec && (target == folder || target.native().starts_with(folder.native() + "/")))
        out.push_back(fd.path().string() + " -> " + target.string());
    }
  }
  return out;
}

// The walk's threads serve one walk after another: each walk is listed from
// its own start, and once it is gone none of its folders is held open on any
// thread, so they may be removed or unmounted.
TEST_F(LocalDisk, AWalksThreadsServeTheNextWalkFromItsOwnStartAndHoldNothingOfTheLastOne) {
  TempDir d;
  for (int i = 0; i < 300; ++i) d.write(fmt::format("one/big/a{:03}", i), "1");
  for (int i = 0; i < 300; ++i) d.write(fmt::format("two/big/b{:03}", i), "2");
  d.write("two/only", "2");
  LocalFs local;
  for (int round = 0; round < 3; ++round) {
    for (const char* start : {"one", "two"}) {
      SCOPED_TRACE(fmt::format("round {}, {}", round, start));
      const fs::path root = fs::canonical(d / start);
      std::vector<std::string> want;
      for (const auto& e : fs::directory_iterator(root / "big")) want.push_back(e.path().filename().string());
      std::sort(want.begin(), want.end());
      auto walk = local.walk(root);
      std::vector<std::vector<std::string>> got(2);
      const std::vector<std::string> rels = {"", "big"};
      ASSERT_TRUE(walk->for_each_listing(rels.size(), [&](size_t i) {
        ByPosition visitor;
        auto entries = walk->read_dir(root / rels[i], rels[i], false, &visitor);
        if (!entries) return;
        for (const auto& e : *entries) got[i].push_back(e ? e->name : "?");
      }));
      EXPECT_EQ(got[1], want);
      EXPECT_EQ(got[0].size(), std::string(start) == "one" ? 1u : 2u);
      walk.reset();
      EXPECT_THAT(held_open(root), ::testing::IsEmpty());
    }
  }
}

}  // namespace
}  // namespace quibra::core::vfs

namespace quibra::core::vfs {
namespace {

TEST(LocalFsNewFiles, ANewFileIsNeverOpenedWhereSomethingIsAlreadyAndIsPrivate) {
  TempDir t;
  LocalFs fs_;
  auto taken = t.write("taken", "mine");
  t.write("target", "behind the link");
  fs::create_symlink(t / "target", t / "link");
  fs::create_symlink(t / "nowhere", t / "dangling");
  auto writer = [](ByteWriter& out) { return out.write(std::string_view("new")); };
  for (const char* name : {"taken", "link", "dangling"}) {
    SCOPED_TRACE(name);
    auto w = fs_.write_new_file(t / name, writer, true);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, IoErrorKind::AlreadyExists);
    auto c = fs_.copy_new_file(taken, t / name, nullptr, true);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, IoErrorKind::AlreadyExists);
  }
  EXPECT_EQ(slurp(taken), "mine");
  EXPECT_EQ(slurp(t / "target"), "behind the link");
  EXPECT_FALSE(fs::exists(t / "nowhere"));

  ASSERT_TRUE(fs_.write_new_file(t / "fresh", writer, true));
  EXPECT_EQ(slurp(t / "fresh"), "new");
  EXPECT_EQ(fs::status(t / "fresh").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_TRUE(fs_.sync_folder(t.path()));
  EXPECT_EQ(fs_.sync_folder(t / "missing").error().kind, IoErrorKind::NotFound);
}

// The user's own new file is an ordinary one: the umask decides, as for any
// program; nothing already there is opened.
TEST(LocalFsNewFiles, AFileTheUserCreatesTakesTheUmasksPermissions) {
  TempDir t;
  LocalFs fs_;
  t.write("taken", "mine");
  fs::create_symlink(t / "nowhere", t / "dangling");
  for (const char* name : {"taken", "dangling"}) {
    auto made = fs_.create_file(t / name);
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().kind, IoErrorKind::AlreadyExists) << name;
  }
  EXPECT_EQ(slurp(t / "taken"), "mine");
  EXPECT_FALSE(fs::exists(t / "nowhere"));
  const struct {
    mode_t umask;
    unsigned perms;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    const std::string name = fmt::format("new-{:03o}", c.umask);
    const mode_t was = ::umask(c.umask);
    auto made = fs_.create_file(t / name);
    ::umask(was);
    ASSERT_TRUE(made) << name;
    EXPECT_EQ(fs::file_size(t / name), 0u);
    EXPECT_EQ(fs::status(t / name).permissions() & fs::perms::all, fs::perms(c.perms)) << name;
  }
}

TEST(LocalFsNewFiles, ACopyAsksBetweenStepsAndStopsWhenToldTo) {
  TempDir t;
  LocalFs fs_;
  std::string bytes(20 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  auto src = t.write("src", bytes);
  std::vector<uint64_t> asked;
  auto all = fs_.copy_new_file(src, t / "all", [&](uint64_t n) { asked.push_back(n); return true; }, true);
  ASSERT_TRUE(all);
  EXPECT_TRUE(*all);
  EXPECT_EQ(slurp(t / "all"), bytes);
  EXPECT_EQ(asked, (std::vector<uint64_t>{8 << 20, 16 << 20, 20 << 20}));
  auto stopped = fs_.copy_new_file(src, t / "part", [](uint64_t) { return false; }, true);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(*stopped);
  EXPECT_EQ(fs::file_size(t / "part"), 8u << 20);  // left for the caller to remove
  // A copy ends once it has its listed length, but a pseudo file that lists
  // as empty still has content: it is read to its end.
  auto pseudo = fs_.copy_new_file("/proc/self/status", t / "status", nullptr, false);
  ASSERT_TRUE(pseudo);
  EXPECT_TRUE(*pseudo);
  EXPECT_NE(slurp(t / "status").find("Name:"), std::string::npos);
  auto from_pipe = t / "fifo";
  ASSERT_EQ(::mkfifo(from_pipe.c_str(), 0600), 0);
  EXPECT_FALSE(fs_.copy_new_file(from_pipe, t / "x", nullptr, true));
  EXPECT_FALSE(fs::exists(t / "x"));
}

// The mode and time are set on the open file after its last byte: a time set
// before a later write would be lost to it.
TEST(LocalFsNewFiles, ACopyKeepsTheSourcesModeAndTheGivenTimeOnlyWhenAsked) {
  TempDir t;
  LocalFs fs_;
  const SystemTime when = std::chrono::system_clock::from_time_t(1'500'000'000) + std::chrono::nanoseconds(123'456'789);
  const struct {
    const char* name;
    size_t size;
    unsigned mode;
    bool keep;
  } cases[] = {
      {"small-0755", 5, 0755, true},
      {"small-0640", 5, 0640, true},
      {"empty-0644", 0, 0644, true},
      {"two-steps-0750", (8 << 20) + 1, 0750, true},
      {"not-asked-0755", 5, 0755, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = t.write(std::string("src-") + c.name, std::string(c.size, 'q'));
    fs::permissions(src, fs::perms(c.mode));
    const auto to = t / c.name;
    CopyKeeps keeps;
    if (c.keep) keeps = CopyKeeps{.permissions = true, .modified = when};
    auto copied = copy_new_local_file(src, to, nullptr, false, keeps);
    ASSERT_TRUE(copied);
    ASSERT_TRUE(*copied);
    EXPECT_EQ(fs::file_size(to), c.size);
    auto m = fs_.entry_metadata(to);
    ASSERT_TRUE(m);
    EXPECT_EQ(fs::status(to).permissions() & fs::perms::all, fs::perms(c.keep ? c.mode : 0600));
    if (c.keep)
      EXPECT_EQ(m->modified, when);
    else
      EXPECT_NE(m->modified, when);
  }
}

}  // namespace
}  // namespace quibra::core::vfs
