/*
 * Reads whole state files and replaces them so that a reader finds either the old bytes or the new
 * ones. A write makes the missing folders, follows links to the real target, clears leftovers of
 * dead processes, fills and syncs a temporary beside the target and renames it into place. Setting
 * a file aside reuses the reading and the exclusive creation. Error texts are built from errno, so
 * they must be made before any cleanup call.
 */
#include "base/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/stale_temps.h"
#include "base/unique_fd.h"

namespace quibra::base::state_file {

namespace fs = std::filesystem;

namespace {

using Fd = base::UniqueFd;

std::unexpected<IoError> failed(std::string_view what, const fs::path& path) {
  return errno_error(fmt::format("{} {}", what, path.string()));
}

// A write may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest. The sync comes before any rename; otherwise the new name could reach the disk ahead of its
// contents.
IoResult<void> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("cannot write", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return failed("cannot flush", path);
  return {};
}

// A new file holding these bytes, mode 0600; fails when the name is taken.
IoResult<void> write_new_file(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return failed("cannot create", path);
  // The umask may only take bits away; say exactly what the file is.
  IoResult<void> r = ::fchmod(fd.get(), 0600) == 0 ? write_all(fd.get(), bytes, path) : failed("cannot create", path);
  // Closing can still report a failed write, so its result counts. Releasing the descriptor first
  // keeps the destructor from closing it a second time.
  if (r && ::close(fd.release()) != 0) r = failed("cannot write", path);
  // A failed open has already returned, so this removes only the file created here and never one
  // that held the name before.
  if (!r) ::unlink(path.c_str());
  return r;
}

// The bytes in a file made without a name, then named `temp`: a process
// that dies while writing leaves nothing. Where the file system cannot, a
// new named file as above.
IoResult<void> write_unnamed_then_name(const fs::path& folder, const fs::path& temp, std::string_view bytes) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  // Any failure falls back to the named file, whose own open then reports an error that persists,
  // such as a folder without write permission.
  if (fd.get() < 0) return write_new_file(temp, bytes);
  if (::fchmod(fd.get(), 0600) != 0) return failed("cannot create", temp);
  if (auto r = write_all(fd.get(), bytes, temp); !r) return r;
  const std::string proc = fmt::format("/proc/self/fd/{}", fd.get());
  // The first link goes through /proc; the second names the descriptor directly, for when that
  // path does not work. EEXIST skips the second try, since a taken name would refuse it too.
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
      (errno == EEXIST || ::linkat(fd.get(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) != 0))
    return failed("cannot create", temp);
  if (::close(fd.release()) != 0) {
    auto error = failed("cannot write", temp);
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

// Where `path` leads once its links are followed (a missing end is where a
// new file goes).
IoResult<fs::path> link_target(const fs::path& path) {
  // One link is followed per pass, so a cycle ends in ELOOP after 40. Without this step the final
  // rename would replace the link itself instead of the file it leads to.
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return failed("cannot open", path);
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) return failed("cannot open", path);
    // A relative link counts from the folder that holds it, not from the working directory:
    // /a/s.json leading to d/s.json gives /a/d/s.json.
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  errno = ELOOP;
  return failed("cannot open", path);
}

// Each missing folder above `path` with mode 0700, outermost first.
IoResult<void> make_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return failed("cannot create", p);
    missing.push_back(p);
    // The root is its own parent, so without this stop the climb would not end.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may have made the folder since the climb; that is as good as making it here.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return failed("cannot create", *it);
  }
  return {};
}

std::uint64_t nanos_since_epoch() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives 0 rather than a minus sign, because the name's tail must be
  // digits for pid_after to accept it.
  return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

}  // namespace

IoResult<std::string> read_bytes(const fs::path& path) { return read_bytes(path, kMaxStateFileBytes); }

IoResult<std::string> read_bytes(const fs::path& path, std::uint64_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return failed("cannot open", path);
  struct stat st {};
  // The type and size are taken from the open descriptor, so they belong to the file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return failed("cannot stat", path);
  if (!S_ISREG(st.st_mode))
    return io_error(IoErrorKind::InvalidInput, fmt::format("{} is not a regular file", path.string()));
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return io_error(IoErrorKind::InvalidData, fmt::format("{} is too large", path.string()));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("cannot read", path);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit)  // it grew while we read
      return io_error(IoErrorKind::InvalidData, fmt::format("{} is too large", path.string()));
  }
  return bytes;
}

IoResult<void> write_bytes_atomically(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto r = make_folders(path.parent_path()); !r) return r;
  }
  struct stat st {};
  // stat follows links, so a link to a folder or FIFO is refused as well; a missing target passes
  // and is created.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return io_error(IoErrorKind::InvalidInput, fmt::format("{} is not a regular file", path.string()));
  // A state file kept as a link (dotfile managers do) is written where the
  // link leads; the link stays.
  auto resolved = link_target(path);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& target = *resolved;
  const std::string own = target.filename().string() + ".tmp.";
  stale_temps::remove_once(target.parent_path(), "state", [&](std::string_view name) {
    // For layout.json, "layout.json.tmp.123-17" yields pid 123, while a temporary of history.json
    // yields none and stays.
    return name.starts_with(own) ? stale_temps::pid_after(name, ".tmp.") : std::nullopt;
  });
  // The temporary sits in the target's own folder because rename cannot cross file systems. Its
  // "<pid>-<digits>" ending is what pid_after parses, so the two must change together.
  fs::path temp = target;
  temp += fmt::format(".tmp.{}-{}", ::getpid(), nanos_since_epoch());
  if (auto r = write_unnamed_then_name(target.parent_path(), temp, bytes); !r) return r;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto error = failed("cannot replace", path);
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

IoResult<void> keep_aside(const fs::path& path, std::string_view noun) {
  auto bytes = read_bytes(path);
  if (!bytes && bytes.error().kind == IoErrorKind::NotFound) return {};
  // A FIFO or a folder in the file's place is neither read nor replaced.
  if (!bytes && bytes.error().kind == IoErrorKind::InvalidInput) return std::unexpected(bytes.error());
  std::string stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(std::time(nullptr)));
  // Two calls within one second share the stamp, so the second finds the plain name taken and gets
  // "-2". Other errors end the loop at once, and a taken name does at attempt 1000.
  for (int attempt = 1;; ++attempt) {
    fs::path aside = path;
    aside += attempt == 1 ? fmt::format(".invalid-{}", stamp) : fmt::format(".invalid-{}-{}", stamp, attempt);
    IoResult<void> kept;
    // Readable contents are copied into a new file. Otherwise, as with a file over the size limit
    // or without read permission, a hard link keeps them without reading.
    if (bytes) {
      kept = write_new_file(aside, *bytes);
    } else if (::link(path.c_str(), aside.c_str()) != 0) {
      // Unreadable for us: a second name keeps it all the same.
      kept = failed("cannot keep", path);
    }
    if (!kept && kept.error().kind == IoErrorKind::AlreadyExists && attempt < 1000) continue;
    if (kept)
      fmt::print(stderr, "warning: the {} {} could not be used; its contents were kept as {}\n", noun,
                 path.string(), aside.string());
    return kept;
  }
}

}  // namespace quibra::base::state_file
