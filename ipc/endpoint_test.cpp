/*
 * Tests how scopes are named, how the private folder is prepared and checked, and how the lock
 * file behaves between processes. The tests work in temporary folders, and those that go through
 * the environment point XDG_RUNTIME_DIR there for one scope, so the user's real runtime folder
 * stays out of it. Folder tests put something in the private folder's place first, then check both
 * the error and what was left on disk.
 */
#include "ipc/endpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "base/hash.h"
#include "ipc/lock.h"
#include "ipc/testdata/support.h"
#include "quibra_test_paths.h"

namespace quibra::ipc::endpoint {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st;
  // lstat reports on a link itself and not its target; the mask drops the file type and keeps the
  // permission bits.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the pointer from getenv may stop being valid once the variable
    // is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again, not left empty.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

std::string private_name() { return "quibra-" + std::to_string(::getuid()); }

TEST(Scope, SanitizeKeepsSixtyFourCleanCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In the long mixed case 63 letters and one three-byte character make 64, so "yz" is cut off. A
  // lone invalid byte counts as one character.
  for (const auto& c : {Case{"a b/\xC3\xA4", "a_b__"}, Case{"!!!", "___"}, Case{"", "default"},
                        Case{"1-Abc-09", "1-Abc-09"}, Case{std::string(70, 'x'), std::string(64, 'x')},
                        Case{std::string(63, 'x') + "\xE2\x82\xAC" + "yz", std::string(63, 'x') + "_"},
                        Case{"\xFF", "_"}}) {
    EXPECT_EQ(sanitize(c.in), c.out) << c.in;
  }
}

TEST(Scope, InstallScopeIsVersionAndFnv1aOfTheCanonicalFolder) {
  // A fixed value: if the version, the hash or the format changes, programs built before and after
  // would look for each other at different paths.
  EXPECT_EQ(scope_for_install_dir("/"), "1-af63a24c860189fe");

  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_EQ(scope_for_install_dir(dir.path() / "link"), scope_for_install_dir(dir.path() / "real"));
  EXPECT_EQ(scope_for_install_dir(dir.path() / "real" / ".." / "real"), scope_for_install_dir(dir.path() / "real"));
  // "1-" and 16 hex digits, with leading zeros kept.
  EXPECT_EQ(scope_for_install_dir(dir.path() / "real").size(), 18u);
  // A folder that does not exist is hashed as given.
  EXPECT_EQ(scope_for_install_dir("/no/such/dir"), fmt::format("1-{:016x}", base::fnv1a_64("/no/such/dir")));

  // for_install_dir takes its runtime folder from the environment, so this keeps the prepared
  // folder inside dir.
  ScopedEnv env("XDG_RUNTIME_DIR", dir.path().c_str());
  auto via_link = Endpoint::for_install_dir(dir.path() / "link");
  auto via_real = Endpoint::for_install_dir(dir.path() / "real");
  ASSERT_TRUE(via_link && via_real);
  // Equal as a whole: a program started through the link finds the same socket and lock as one
  // started from the real folder.
  EXPECT_EQ(*via_link, *via_real);
}

TEST(Endpoint, PathsLiveInThePrivateFolder) {
  TempDir dir;
  ::umask(0);  // the folder must come out 0700 whatever the mask
  auto e = Endpoint::for_scope_in(dir.path(), "my scope");
  ::umask(022);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->scope, "my_scope");
  fs::path folder = dir.path() / private_name();
  EXPECT_EQ(e->socket_path, folder / "my_scope.sock");
  EXPECT_EQ(e->lock_path, folder / "my_scope.lock");
  EXPECT_EQ(mode_of(folder), 0700u);

  // Builds by hand what for_current_exe must arrive at: the scope of the folder the test program
  // is in.
  auto exe = Endpoint::for_scope_in(dir.path(), scope_for_install_dir(fs::canonical("/proc/self/exe").parent_path()));
  ScopedEnv env("XDG_RUNTIME_DIR", dir.path().c_str());
  auto current = Endpoint::for_current_exe();
  ASSERT_TRUE(current && exe);
  EXPECT_EQ(*current, *exe);
}

TEST(Endpoint, RuntimeFolderComesFromTheEnvironment) {
  {
    ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/4242");
    // The path is returned as given and need not exist, since runtime_dir creates nothing.
    EXPECT_EQ(runtime_dir(), fs::path("/run/user/4242"));
  }
  // Empty and unset must act alike. The cast gives both entries one type, without which the list
  // would not compile.
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(runtime_dir(), fs::temp_directory_path());
  }
}

TEST(Endpoint, PrivateFolderIsCheckedWithoutFollowingLinks) {
  TempDir dir;
  fs::path folder = dir.path() / private_name();

  // Too open: tightened.
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(prepare_private_folder(dir.path()));
  // The folder that was already there is tightened in place, not refused.
  EXPECT_EQ(mode_of(folder), 0700u);
  fs::remove(folder);

  // A plain file in its place.
  std::ofstream(folder).put('x');
  auto file = prepare_private_folder(dir.path());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, base::IoErrorKind::NotADirectory);
  EXPECT_EQ(file.error().message, folder.native() + " is not a directory");
  fs::remove(folder);

  // A link to an open folder is refused, and the folder behind it keeps its mode.
  fs::create_directory(dir.path() / "elsewhere");
  ::chmod((dir.path() / "elsewhere").c_str(), 0777);
  fs::create_directory_symlink(dir.path() / "elsewhere", folder);
  auto link = prepare_private_folder(dir.path());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind, base::IoErrorKind::NotADirectory);
  // A chmod that followed the link would have changed this mode to 0700.
  EXPECT_EQ(mode_of(dir.path() / "elsewhere"), 0777u);
  fs::remove(folder);

  // Missing parents are created.
  EXPECT_TRUE(prepare_private_folder(dir.path() / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / private_name()));
}

TEST(Endpoint, FolderOfAnotherUserIsRefused) {
  // Only a privileged process may change a folder's owner.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  TempDir dir;
  fs::path folder = dir.path() / private_name();
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto got = prepare_private_folder(dir.path());
  ASSERT_FALSE(got);
  // Root can open the folder whatever its mode, so the refusal comes from the owner check and not
  // from a failed open.
  EXPECT_EQ(got.error().kind, base::IoErrorKind::PermissionDenied);
  EXPECT_EQ(got.error().message, folder.native() + " is not owned by this user");
}

TEST(Endpoint, SocketPathOfAtMostOneHundredBytes) {
  TempDir dir;
  // Pad the runtime folder so a 40-character scope lands exactly on the limit.
  const std::string scope(40, 's');
  // The length of everything but the padding: the one 'r' stands in for it and is taken off again.
  // If this gives 70, the padding is 30 and the path has exactly 100 bytes.
  std::size_t fixed = (dir.path() / "r" / private_name() / (scope + ".sock")).native().size() - 1;
  // Keeps the subtraction below from wrapping around and leaves at least one byte of padding.
  ASSERT_LT(fixed, 100u);
  fs::path runtime = dir.path() / std::string(100 - fixed, 'r');
  auto ok = Endpoint::for_scope_in(runtime, scope);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->socket_path.native().size(), 100u);

  // One more letter makes 101 bytes, the first length to be refused.
  auto long_one = Endpoint::for_scope_in(runtime, scope + "s");
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().kind, base::IoErrorKind::InvalidInput);
  EXPECT_EQ(long_one.error().message,
            "socket path is too long for a unix socket: " + (runtime / private_name() / (scope + "s.sock")).native());
}

TEST(Lock, OneHolderAcrossProcessesAndReleasedWhenItEnds) {
  TempDir dir;
  fs::path lock_path = dir.path() / "x.lock";
  {
    Child holder({QUIBRA_IPC_PEER, "lock", lock_path.string()});
    // Waiting for this line makes sure the child holds the lock before the next attempt is made.
    ASSERT_EQ(holder.line(), "locked");
    auto second = lock::LockGuard::acquire(lock_path);
    ASSERT_TRUE(second);
    // A lock held elsewhere is not an error: the outer result succeeds and the inner one is empty.
    EXPECT_FALSE(*second);
    holder.kill_hard();
    // The killed child must be gone before the third attempt, as its lock lasts as long as the
    // process does.
    holder.wait();
  }
  auto third = lock::LockGuard::acquire(lock_path);
  ASSERT_TRUE(third);
  ASSERT_TRUE(*third);
  // Held in this process: a second open file does not get it either.
  auto again = lock::LockGuard::acquire(lock_path);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(fs::file_size(lock_path), 0u);
  EXPECT_EQ(mode_of(lock_path) & 0077, 0u);
  // Gives up the lock but leaves the file, which the next holder opens again.
  third->reset();
  EXPECT_TRUE(fs::exists(lock_path));
  EXPECT_TRUE(lock::LockGuard::acquire(lock_path)->has_value());

  auto missing = lock::LockGuard::acquire(dir.path() / "no" / "x.lock");
  ASSERT_FALSE(missing);
  // acquire does not create missing folders, so the private folder must be prepared first.
  EXPECT_EQ(missing.error().kind, base::IoErrorKind::NotFound);
}

}  // namespace
}  // namespace quibra::ipc::endpoint
