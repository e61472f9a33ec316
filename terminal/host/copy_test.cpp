#include "terminal/host/copy.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>

#include <fmt/format.h>

#include "base/thread_name.h"

namespace quibra::terminal::host::copy {
namespace {

namespace fs = std::filesystem;

std::vector<std::byte> bytes_of(std::string_view s) {
  auto p = reinterpret_cast<const std::byte*>(s.data());
  return {p, p + s.size()};
}

void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

class CopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::path(::testing::TempDir()) / fmt::format("quibra-copies-{}-{}", ::getpid(), counter++);
    fs::create_directories(root_);
    copies_ = root_ / "data" / "terminal-host";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  static struct stat stat_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
  }
  // Sets a folder's modification time this many seconds from now.
  static void age(const fs::path& p, long seconds_ago) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec t[2] = {now, now};
    t[1].tv_sec -= seconds_ago;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  }

  fs::path root_, copies_;
};

TEST_F(CopiesTest, TheStagedNameIsTheVersionAndTheDigest) {
  // FNV-1a 64 of nothing is its offset basis; of "a" a known value.
  EXPECT_TRUE(staged_name({}).ends_with("-cbf29ce484222325"));
  EXPECT_TRUE(staged_name(bytes_of("a")).ends_with("-af63dc4c8601ec8c"));
  auto name = staged_name(bytes_of("a"));
  EXPECT_GT(name.size(), 17u);
  EXPECT_EQ(name.substr(0, name.size() - 17), staged_name({}).substr(0, staged_name({}).size() - 17));
}

TEST_F(CopiesTest, StagingTheSameBytesTwiceWritesOnce) {
  auto bytes = bytes_of("#!/bin/sh\necho host\n");
  auto first = stage_bytes(bytes, copies_);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, copies_ / staged_name(bytes) / "quibc-terminal");
  EXPECT_TRUE(holds(*first, bytes));
  age(*first, 100);
  auto before = stat_of(*first);
  auto second = stage_bytes(bytes, copies_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  auto after = stat_of(*second);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Nothing else is left in the copies folder: no making folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(copies_), fs::directory_iterator()), 1);
}

TEST_F(CopiesTest, AStagedCopyThatDiffersInOneByteIsReplaced) {
  auto bytes = bytes_of("program bytes");
  auto staged = stage_bytes(bytes, copies_);
  ASSERT_TRUE(staged);
  ASSERT_EQ(::chmod(staged->c_str(), 0600), 0);
  write_file(*staged, "program bytez");
  write_file(staged->parent_path() / "stray", "x");
  auto again = stage_bytes(bytes, copies_);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *staged);
  EXPECT_TRUE(holds(*again, bytes));
  EXPECT_FALSE(fs::exists(staged->parent_path() / "stray"));
}

TEST_F(CopiesTest, CopiesArePrivateWhateverTheUmask) {
  mode_t old = ::umask(0);
  auto staged = stage_bytes(bytes_of("x"), copies_);
  ::umask(old);
  ASSERT_TRUE(staged);
  EXPECT_EQ(stat_of(copies_).st_mode & 07777, 0700u);
  EXPECT_EQ(stat_of(staged->parent_path()).st_mode & 07777, 0700u);
  EXPECT_EQ(stat_of(*staged).st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISREG(stat_of(*staged).st_mode));
}

TEST_F(CopiesTest, AGroupWritableCopiesFolderIsRefused) {
  fs::create_directories(copies_);
  ASSERT_EQ(::chmod(copies_.c_str(), 0770), 0);
  auto staged = stage_bytes(bytes_of("x"), copies_);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().kind, base::IoErrorKind::PermissionDenied);
  EXPECT_TRUE(fs::is_empty(copies_));
}

TEST_F(CopiesTest, HoldsOnlyARegularFileOfExactlyTheBytes) {
  const fs::path file = root_ / "f";
  write_file(file, "abc");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(file, root_ / "link");
  fs::create_directory(root_ / "folder");
  EXPECT_TRUE(holds(file, bytes_of("abc")));
  EXPECT_FALSE(holds(file, bytes_of("abd")));
  EXPECT_FALSE(holds(file, bytes_of("ab")));
  EXPECT_FALSE(holds(file, bytes_of("abcd")));
  EXPECT_FALSE(holds(root_ / "link", bytes_of("abc")));
  EXPECT_FALSE(holds(root_ / "fifo", {}));  // and does not wait for a writer
  EXPECT_FALSE(holds(root_ / "folder", {}));
  EXPECT_FALSE(holds(root_ / "missing", {}));
}

TEST_F(CopiesTest, AHeldFileRefusesAnExclusiveLockButNotAnotherHold) {
  const fs::path file = root_ / "f";
  write_file(file, "abc");
  auto held = hold(file);
  ASSERT_TRUE(held);
  EXPECT_TRUE(hold(file));
  base::UniqueFd other(::open(file.c_str(), O_RDONLY));
  EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  held->reset();
  EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  // Now it is the one refused.
  auto refused = hold(file);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(hold(root_ / "missing"));
}

TEST_F(CopiesTest, SweepRemovesOnlyWhatNoHostUses) {
  auto mine = stage_bytes(bytes_of("mine"), copies_);
  ASSERT_TRUE(mine);
  auto used = stage_bytes(bytes_of("used"), copies_);
  ASSERT_TRUE(used);
  auto unused = stage_bytes(bytes_of("unused"), copies_);
  ASSERT_TRUE(unused);
  auto lock = hold(*used);
  ASSERT_TRUE(lock);
  fs::create_directory(copies_ / "0.1.0-0000000000000001");  // no program
  write_file(copies_ / "0.1.0-0000000000000002", "a file named like a copy");
  for (auto [name, seconds_ago] : {std::pair{".old.1.making", 601L}, {".edge.1.making", 600L}, {".new.1.making", -60L}}) {
    fs::create_directory(copies_ / name);
    write_file(copies_ / name / "quibc-terminal", "part");
    age(copies_ / name, seconds_ago);
  }
  // Links lead out of the copies folder; nothing behind them is touched.
  fs::create_directories(root_ / "elsewhere" / "empty");
  write_file(root_ / "elsewhere" / "keep", "keep");
  fs::create_directory_symlink(root_ / "elsewhere" / "empty", copies_ / "0.1.0-0000000000000003");
  fs::create_directory(copies_ / "0.1.0-0000000000000004");
  fs::create_directory_symlink(root_ / "elsewhere", copies_ / "0.1.0-0000000000000004" / "inside");

  EXPECT_EQ(sweep(copies_, *mine), 4u);
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(copies_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{mine->parent_path().filename().string(),
                                         used->parent_path().filename().string(), "0.1.0-0000000000000002",
                                         ".edge.1.making", ".new.1.making", "0.1.0-0000000000000003"}));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "empty"));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "keep"));

  // Once its host has gone, a copy goes too.
  lock->reset();
  EXPECT_EQ(sweep(copies_, *mine), 1u);
  EXPECT_FALSE(fs::exists(used->parent_path()));
  EXPECT_TRUE(fs::exists(*mine));
}

TEST_F(CopiesTest, TheBackgroundSweepRunsOnItsOwnThread) {
  auto mine = stage_bytes(bytes_of("mine"), copies_);
  ASSERT_TRUE(mine);
  fs::create_directory(copies_ / "0.1.0-0000000000000001");
  std::promise<std::pair<std::size_t, std::string>> ended;
  auto result = ended.get_future();
  sweep_in_background(copies_, *mine, [&](std::size_t removed) {
    ended.set_value({removed, base::current_thread_name().value_or("")});
  });
  auto [removed, thread] = result.get();
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(thread, "quibc-terminal-sweep");
  EXPECT_TRUE(fs::exists(*mine));
}

TEST_F(CopiesTest, SweepOfAMissingFolderRemovesNothing) {
  EXPECT_EQ(sweep(copies_, copies_ / "x" / "quibc-terminal"), 0u);
}

}  // namespace
}  // namespace quibra::terminal::host::copy
