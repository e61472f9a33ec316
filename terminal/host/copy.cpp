/*
 * Keeps copies of a program in a private folder, each in a subfolder named after the version and a
 * hash of its bytes. stage_bytes() returns a matching copy if there is one; otherwise it builds
 * one in a ".making" folder and renames it into place, so the final name appears only once the
 * file is complete. hold() takes a shared lock on a copy, and sweep() deletes the other copies on
 * which it can get an exclusive lock. Work inside the folder goes through open folder descriptors
 * and doesn't follow links.
 */
#include "terminal/host/copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/hash.h"
#include "base/thread_name.h"
#include "base/utf8.h"

#ifndef QUIBRA_VERSION
// Used when the build sets no version; folder names then start with "0-".
#define QUIBRA_VERSION "0"
#endif

namespace quibra::terminal::host::copy {
namespace {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::UniqueFd;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string_view view_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Removes `name` in `parent` with all it holds, opening every folder without
// following a link, so nothing outside is ever reached. False on any failure.
bool remove_tree_at(int parent, const std::string& name) {
  UniqueFd dir(::openat(parent, name.c_str(), kDirFlags));
  if (!dir) {
    // A file or a link can't be opened with these flags and is unlinked itself, leaving a link's
    // target alone. A missing name counts as a failure.
    if (errno == ENOENT) return false;
    return ::unlinkat(parent, name.c_str(), 0) == 0;
  }
  bool ok = true;
  // closedir() closes the descriptor it was given, so the listing gets a duplicate and `dir` stays
  // open for the deletions below.
  int listed = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return false;
  DIR* d = ::fdopendir(listed);
  if (d == nullptr) {
    ::close(listed);
    return false;
  }
  // The whole listing is read before anything is deleted, since removing entries during readdir()
  // may change what it returns.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st{};
    if (::fstatat(dir.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    entries.emplace_back(std::string(n), S_ISDIR(st.st_mode));
  }
  ::closedir(d);
  // The removal stands before `&& ok`, so one failure doesn't keep the remaining entries from
  // being tried.
  for (const auto& [n, is_dir] : entries) {
    if (is_dir)
      ok = remove_tree_at(dir.get(), n) && ok;
    else
      ok = ::unlinkat(dir.get(), n.c_str(), 0) == 0 && ok;
  }
  dir.reset();
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

base::IoResult<void> write_all(int fd, std::span<const std::byte> bytes, const fs::path& shown) {
  // write() may take fewer bytes than asked, so the loop carries on with the rest; a call
  // interrupted by a signal is repeated.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(fmt::format("writing {}", shown.string()));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the folder and every missing parent, each 0700 when made here.
base::IoResult<void> make_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  // Only a missing parent is worth another try. The search upward stops at the root, which is its
  // own parent, or at a relative name without one.
  if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder)
    return base::errno_error(fmt::format("creating {}", folder.string()));
  if (auto up = make_folders(folder.parent_path()); !up) return up;
  // By now another process may have made the folder, which is as good as making it here.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return base::errno_error(fmt::format("creating {}", folder.string()));
}

// The user's, a folder, and no group or other write bit.
base::IoResult<void> check_private_folder(int dir_fd, const fs::path& shown) {
  // Examines the open descriptor and not the path, so the folder checked is the one used
  // afterwards. Mode 0755 passes, 0775 doesn't.
  struct stat st{};
  if (::fstat(dir_fd, &st) != 0) return base::errno_error(fmt::format("reading {}", shown.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return base::io_error(IoErrorKind::PermissionDenied,
                          fmt::format("the folder {} is not private to this user", shown.string()));
  return {};
}

base::IoResult<UniqueFd> open_private_folder(int at, const char* name, const fs::path& shown) {
  UniqueFd fd(::openat(at, name, kDirFlags));
  if (!fd) return base::errno_error(fmt::format("opening {}", shown.string()));
  if (auto ok = check_private_folder(fd.get(), shown); !ok) return std::unexpected(std::move(ok.error()));
  return fd;
}

}  // namespace

base::IoResult<UniqueFd> hold(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::errno_error(fmt::format("opening {}", path.string()));
  // Many holders can share this lock, and it lasts as long as the returned descriptor stays open.
  // It doesn't wait: while another descriptor has the exclusive lock, this fails at once.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return base::errno_error(fmt::format("locking {}", path.string()));
  return fd;
}

bool holds(const fs::path& path, std::span<const std::byte> bytes) {
  // Without O_NONBLOCK, opening a named pipe here would wait for a writer; the check for a regular
  // file then turns it away.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  // The extra byte keeps the buffer from being empty when `bytes` is, and lets a read run past the
  // expected end. For 10 expected bytes it holds 11, so a file that grew after fstat() is noticed.
  std::vector<std::byte> buf(std::min<std::size_t>(bytes.size(), 1 << 20) + 1);
  std::size_t at = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return at == bytes.size();
    auto got = static_cast<std::size_t>(n);
    if (at + got > bytes.size() || std::memcmp(buf.data(), bytes.data() + at, got) != 0) return false;
    at += got;
  }
}

std::string staged_name(std::span<const std::byte> bytes) {
  // The hash is padded to 16 digits, so names of one version have equal length. The name alone
  // proves nothing about the content; holds() compares every byte.
  return fmt::format("{}-{:016x}", QUIBRA_VERSION, base::fnv1a_64(view_of(bytes)));
}

base::IoResult<fs::path> stage_bytes(std::span<const std::byte> bytes, const fs::path& copies_dir) {
  const std::string name = staged_name(bytes);
  const fs::path program = copies_dir / name / kProgramName;
  // The usual case: an intact copy is already there, and nothing is written.
  if (holds(program, bytes)) return program;

  if (auto made = make_folders(copies_dir); !made) return std::unexpected(std::move(made.error()));
  auto copies = open_private_folder(AT_FDCWD, copies_dir.c_str(), copies_dir);
  if (!copies) return std::unexpected(std::move(copies.error()));
  (void)remove_tree_at(copies->get(), name);

  // The process id keeps two desktop processes from building in the same folder. One left by an
  // earlier process with the same id is removed first, or mkdirat() would fail.
  const std::string making = fmt::format(".{}.{}.making", name, ::getpid());
  (void)remove_tree_at(copies->get(), making);
  if (::mkdirat(copies->get(), making.c_str(), 0700) != 0)
    return base::errno_error(fmt::format("creating {}", (copies_dir / making).string()));

  auto write = [&]() -> base::IoResult<void> {
    auto folder = open_private_folder(copies->get(), making.c_str(), copies_dir / making);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const fs::path shown = copies_dir / making / kProgramName;
    UniqueFd file(::openat(folder->get(), std::string(kProgramName).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!file) return base::errno_error(fmt::format("creating {}", shown.string()));
    if (auto w = write_all(file.get(), bytes, shown); !w) return w;
    // The umask may have taken bits from the mode asked at creation.
    if (::fchmod(file.get(), 0700) != 0) return base::errno_error(fmt::format("setting the mode of {}", shown.string()));
    // The content is flushed before the rename, so a crash shouldn't leave the final name on a
    // file whose data never reached the disk.
    if (::fsync(file.get()) != 0) return base::errno_error(fmt::format("writing {}", shown.string()));
    if (int err = file.close_checked(); err != 0)
      return std::unexpected(base::error_from_errno(err, fmt::format("writing {}", shown.string())));
    // Fails if the name exists, so a copy that another process put there meanwhile is not
    // replaced; the code below then checks whether that copy will do.
    if (::renameat2(copies->get(), making.c_str(), copies->get(), name.c_str(), RENAME_NOREPLACE) != 0)
      return base::errno_error(fmt::format("moving {} into place", (copies_dir / making).string()));
    (void)::fsync(copies->get());
    return {};
  };
  if (auto written = write(); !written) {
    (void)remove_tree_at(copies->get(), making);
    // Another desktop process may have staged the same copy meanwhile.
    if (holds(program, bytes)) return program;
    return std::unexpected(std::move(written.error()));
  }
  return program;
}

std::size_t sweep(const fs::path& copies_dir, const fs::path& staged) {
  // `staged` is the program inside its folder, so the parent's name is the entry to leave alone.
  const std::string spare = staged.parent_path().filename().string();
  UniqueFd copies(::open(copies_dir.c_str(), kDirFlags));
  if (!copies) return 0;
  int listed = ::fcntl(copies.get(), F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return 0;
  DIR* d = ::fdopendir(listed);
  if (d == nullptr) {
    ::close(listed);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != ".." && n != spare) names.emplace_back(n);
  }
  ::closedir(d);

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::size_t removed = 0;
  for (const auto& n : names) {
    struct stat st{};
    // A link is not a folder, whatever it points at.
    if (::fstatat(copies.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    bool remove = false;
    if (base::to_valid_utf8(n).ends_with(".making")) {
      // Whole seconds, so a folder of exactly the age stays.
      auto age = now.tv_sec - st.st_mtim.tv_sec - (now.tv_nsec < st.st_mtim.tv_nsec ? 1 : 0);
      remove = age > kMakingLeftover.count();
    } else {
      UniqueFd folder(::openat(copies.get(), n.c_str(), kDirFlags));
      if (!folder) continue;
      UniqueFd program(::openat(folder.get(), std::string(kProgramName).c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!program)
        remove = errno == ENOENT;
      else
        remove = ::flock(program.get(), LOCK_EX | LOCK_NB) == 0;
    }
    if (remove && remove_tree_at(copies.get(), n)) ++removed;
  }
  return removed;
}

// `done` runs on the new thread with the number of folders removed, and is not called if the
// thread can't be started. The thread is detached and owns its arguments, so the caller needn't
// wait or keep them.
void sweep_in_background(fs::path copies_dir, fs::path staged, std::function<void(std::size_t)> done) {
  try {
    std::thread([copies = std::move(copies_dir), mine = std::move(staged), done = std::move(done)] {
      base::set_current_thread_name("quibc-terminal-sweep");
      std::size_t removed = sweep(copies, mine);
      if (done) done(removed);
    }).detach();
  } catch (const std::system_error&) {
    // Left for the next process to sweep.
  }
}

}  // namespace quibra::terminal::host::copy
