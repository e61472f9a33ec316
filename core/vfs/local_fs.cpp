#include "core/vfs/local_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/close_range.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>
#include <exception>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

#include "base/cores.h"
#include "base/pool.h"
#include "base/rename.h"
#include "base/stale_temps.h"
#include "base/thread_name.h"
#include "base/trash.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "core/vfs/freedesktop_trash.h"
#include "core/vfs/local_copy.h"
#include "core/vfs/path_text.h"
#include "core/vfs/known_zeros.h"
#include "core/vfs/opened_identity.h"
#include "core/vfs/fswatch.h"
#include "core/vfs/vfs_path.h"
#include "core/vfs/zero_runs.h"

namespace quibra::core::vfs {

namespace fs = std::filesystem;
using base::IoError;
using base::IoErrorKind;
using base::IoResult;

namespace {

constexpr size_t kWriteBuffer = 8192;

using Fd = base::UniqueFd;

std::unexpected<IoError> from_errno(int err, const Path& path) {
  return std::unexpected(base::error_from_errno(err, path.native()));
}

std::unexpected<IoError> not_regular(const Path& path) {
  return base::io_error(IoErrorKind::InvalidInput, path.native() + " is not a regular file");
}

IoResult<struct statx> statx_of(const Path& path, bool follow) {
  struct statx sx;
  int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return from_errno(errno, path);
  return sx;
}

SystemTime time_of(const struct statx_timestamp& t) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                     std::chrono::nanoseconds(t.tv_nsec)));
}

struct timespec timespec_of(SystemTime t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (ts.tv_nsec < 0) {  // before 1970: nanoseconds stay in [0, 1e9)
    ts.tv_sec -= 1;
    ts.tv_nsec += 1'000'000'000;
  }
  return ts;
}

IoResult<Path> readlink_of(const Path& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return from_errno(errno, path);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return Path(std::move(buf));
    }
    buf.resize(buf.size() * 2);
  }
}

// Status flags that F_SETFL knows were never set here but O_NONBLOCK.
void make_blocking(int fd) { ::fcntl(fd, F_SETFL, 0); }

// Refuses anything but a regular file, then (unless the caller copes with
// it) lets reads block as usual.
IoResult<Fd> regular_only(Fd fd, const Path& path, bool keep_nonblocking = false, struct stat* seen = nullptr) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return from_errno(errno, path);
  if (!S_ISREG(st.st_mode)) return not_regular(path);
  if (!keep_nonblocking) make_blocking(fd.get());
  if (seen) *seen = st;
  return fd;
}

// Opens a regular file for reading. O_NONBLOCK so that a pipe or a device
// never hangs the caller; anything but a regular file is refused.
IoResult<Fd> open_regular(const Path& path, struct stat* seen = nullptr) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return from_errno(errno, path);
  return regular_only(std::move(fd), path, false, seen);
}

SystemTime time_of(const struct timespec& t) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                     std::chrono::nanoseconds(t.tv_nsec)));
}

// What a path's metadata would say of the file, as its descriptor saw it.
content::DiskIdentity disk_identity_of(const struct stat& st) {
  return content::DiskIdentity{.len = static_cast<uint64_t>(st.st_size),
                               .modified = time_of(st.st_mtim),
                               .changed = time_of(st.st_ctim)};
}

class FdStream final : public ByteStream, public content::KnownZeros, public content::OpenedIdentity {
 public:
  // The path is kept as its text only: it names a failure, and a stream is
  // opened for every file a scan hashes.
  FdStream(Fd fd, const Path& path, const struct stat& seen)
      : fd_(std::move(fd)), path_(path.native()), identity_(disk_identity_of(seen)) {}
  content::DiskIdentity opened_identity() const override { return identity_; }
  IoResult<size_t> read(std::span<std::byte> buf) override {
    if (buf.empty()) return 0;
    // A file that fills the first read may be sparse: its holes are handed
    // out as zeros instead of being read (reading one would fill the page
    // cache with zeros). Smaller files cost no look.
    while (hole_ < holes_.size() && holes_[hole_].end <= at_) ++hole_;
    size_t want = buf.size();
    if (hole_ < holes_.size()) {
      const content::ZeroRun& h = holes_[hole_];
      if (h.start <= at_) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(want, h.end - at_));
        std::memset(buf.data(), 0, n);
        at_ += n;
        return n;
      }
      want = static_cast<size_t>(std::min<uint64_t>(want, h.start - at_));
    }
    for (;;) {
      ssize_t n = ::pread(fd_.get(), buf.data(), want, static_cast<off_t>(at_));
      if (n >= 0) {
        if (!looked_ && size_t(n) == buf.size()) {
          looked_ = true;
          holes_ = content::file_holes(fd_.get(), UINT64_MAX);
        }
        at_ += static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
      }
      // Regular files ignore O_NONBLOCK on Linux; a file system that does
      // not gets a blocking descriptor from here on.
      if (errno == EAGAIN && !made_blocking_) {
        make_blocking(fd_.get());
        made_blocking_ = true;
        continue;
      }
      const int err = errno;
      if (err != EINTR) return from_errno(err, Path(path_));
    }
  }

  uint64_t known_zeros() override {
    if (!looked_) {
      looked_ = true;
      holes_ = content::file_holes(fd_.get(), UINT64_MAX);
    }
    while (hole_ < holes_.size() && holes_[hole_].end <= at_) ++hole_;
    return hole_ < holes_.size() && holes_[hole_].start <= at_ ? holes_[hole_].end - at_ : 0;
  }
  void pass(uint64_t n) override { at_ += std::min(n, known_zeros()); }
  uint64_t zeros_in_all() override {
    (void)known_zeros();
    uint64_t n = 0;
    for (const content::ZeroRun& h : holes_) n += h.end - h.start;
    return n;
  }

 private:
  Fd fd_;
  std::string path_;
  uint64_t at_ = 0;
  content::ZeroRuns holes_;
  size_t hole_ = 0;
  bool looked_ = false;
  bool made_blocking_ = false;
  content::DiskIdentity identity_;
};

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  IoResult<size_t> read(std::span<std::byte> buf) override {
    size_t n = std::min(buf.size(), bytes_.size() - pos_);
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

std::string link_text(std::string_view name, const Path& target) {
  return content::link_body(name, target.native());
}

std::string entry_name(const Path& path) {
  Path name = path.filename();
  return lossy_text((name.empty() ? path : name).native());
}

// What a read of a possible link should see.
struct LinkLeaf {
  bool is_link = false;
  Path target;
  struct statx own {};
};

IoResult<LinkLeaf> link_leaf(bool follow_links, const Path& path) {
  auto own = statx_of(path, false);
  if (!own) return std::unexpected(own.error());
  if (!S_ISLNK(own->stx_mode)) return LinkLeaf{};
  if (follow_links) {
    // Only a link to a regular file is read through; a link to a folder or a
    // dangling link shows its text.
    auto target = statx_of(path, true);
    if (target && S_ISREG(target->stx_mode)) return LinkLeaf{};
  }
  auto target = readlink_of(path);
  if (!target) return std::unexpected(target.error());
  return LinkLeaf{true, std::move(*target), *own};
}

// A fresh name beside `target` that no one else will pick.
Path temp_sibling(const Path& target, std::string_view tag) {
  static std::atomic<uint64_t> counter{0};
  // A name holds at most 255 bytes: a long file name is cut (never inside a
  // UTF-8 sequence) so its save still finds a temporary name.
  constexpr size_t kNameMax = 255;
  Path folder = target.parent_path();
  std::string suffix =
      fmt::format(".quibc-{}-{}-{}", tag, ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
  const Path file_name = target.filename();
  std::string_view stem = file_name.native();
  const size_t room = kNameMax - 1 - suffix.size();
  if (stem.size() > room) stem = stem.substr(0, base::utf8_floor(stem, room));
  std::string name = fmt::format(".{}{}", stem, suffix);
  return folder.empty() ? Path(name) : folder / name;
}

void sync_folder_of(const Path& path) {
  Path folder = path.parent_path();
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

class FdWriter final : public ByteWriter {
 public:
  FdWriter(int fd, const Path& path) : fd_(fd), path_(path) { buf_.reserve(kWriteBuffer); }
  IoResult<void> write(std::span<const std::byte> bytes) override {
    if (buf_.size() + bytes.size() > kWriteBuffer) {
      if (auto r = flush(); !r) return r;
    }
    if (bytes.size() >= kWriteBuffer) return write_out(bytes);
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    return {};
  }
  using ByteWriter::write;
  IoResult<void> flush() {
    auto r = write_out(buf_);
    buf_.clear();
    return r;
  }

 private:
  IoResult<void> write_out(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return from_errno(errno, path_);
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
  }
  int fd_;
  const Path& path_;
  std::vector<std::byte> buf_;
};

// The file a write to `path` replaces: links are followed to their end, so a
// save through a link keeps the link.
struct WriteTarget {
  Path path;
  std::optional<struct stat> existing;
};

IoResult<WriteTarget> write_target(const Path& path) {
  Path cur = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0) {
      if (errno == ENOENT) return WriteTarget{cur, std::nullopt};
      return from_errno(errno, cur);
    }
    if (S_ISLNK(st.st_mode)) {
      auto t = readlink_of(cur);
      if (!t) return std::unexpected(t.error());
      cur = t->is_absolute() ? *t : cur.parent_path() / *t;
      continue;
    }
    if (S_ISDIR(st.st_mode)) return from_errno(EISDIR, path);
    if (!S_ISREG(st.st_mode)) return not_regular(path);
    return WriteTarget{cur, st};
  }
  return from_errno(ELOOP, path);
}

// A file without a name in `folder`, where the file system allows one: a
// process that dies while writing it leaves nothing behind.
Fd unnamed_in(const Path& folder, mode_t mode) {
  return Fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

// Gives an unnamed file the name `at`; false (errno set) when it cannot.
bool name_unnamed(int fd, const Path& at) {
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", AT_FDCWD, at.c_str(), AT_EMPTY_PATH) == 0;
}

// Writes into a temporary sibling and renames it over the target, so that a
// crash mid-save never loses the file and readers of the old bytes (a mapped
// snapshot) keep them. The temporary is written unnamed where the file
// system allows and named only to be renamed; elsewhere it carries the pid,
// and the first save into a folder removes those of processes now gone.
IoResult<void> write_replacing(const Path& path, const WriteContent& content, bool sync) {
  auto target = write_target(path);
  if (!target) return std::unexpected(target.error());
  const Path folder = target->path.parent_path();
  base::stale_temps::remove_once(folder, "save", [](std::string_view name) {
    return name.starts_with('.') ? base::stale_temps::pid_after(name, ".quibc-save-") : std::nullopt;
  });
  // A new file gets 0666 less the umask; an existing one keeps its mode.
  const mode_t mode = target->existing ? 0600 : 0666;
  Path temp;
  Fd fd = unnamed_in(folder, mode);
  const bool unnamed = bool(fd);
  for (int tries = 0; tries < 100 && !fd; ++tries) {
    temp = temp_sibling(target->path, "save");
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd && errno != EEXIST) return from_errno(errno, path);
  }
  if (!fd) return from_errno(EEXIST, temp);
  auto fail = [&](IoError e) -> IoResult<void> {
    fd.reset();
    if (!temp.empty()) ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  if (const auto& st = target->existing) {
    if (st->st_uid != ::geteuid() || st->st_gid != ::getegid()) (void)!::fchown(fd.get(), st->st_uid, st->st_gid);
    if (::fchmod(fd.get(), st->st_mode & 07777) != 0) return fail(base::error_from_errno(errno, path.native()));
  }
  FdWriter writer(fd.get(), path);
  if (auto r = content(writer); !r) return fail(r.error());
  if (auto r = writer.flush(); !r) return fail(r.error());
  if (sync && ::fsync(fd.get()) != 0) return fail(base::error_from_errno(errno, path.native()));
  if (unnamed) {
    bool named = false;
    for (int tries = 0; tries < 100 && !named; ++tries) {
      temp = temp_sibling(target->path, "save");
      named = name_unnamed(fd.get(), temp);
      if (!named && errno != EEXIST) {
        temp.clear();
        return fail(base::error_from_errno(errno, path.native()));
      }
    }
    if (!named) {
      temp.clear();
      return fail(base::error_from_errno(EEXIST, path.native()));
    }
  }
  if (int err = fd.close_checked(); err != 0) return fail(base::error_from_errno(err, path.native()));
  if (::rename(temp.c_str(), target->path.c_str()) != 0) return fail(base::error_from_errno(errno, path.native()));
  if (sync) sync_folder_of(target->path);
  return {};
}

IoResult<void> copy_bytes(int from, int to, const Path& from_path, const Path& to_path) {
  bool ranged = true;
  std::vector<char> buf;
  for (;;) {
    if (ranged) {
      ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return from_errno(errno, to_path);
      ranged = false;
      buf.resize(1 << 17);
    }
    ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return from_errno(errno, from_path);
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return from_errno(errno, to_path);
      done += w;
    }
  }
}

IoResult<void> errno_result(int rc, const Path& path) {
  if (rc != 0) return from_errno(errno, path);
  return {};
}

std::unexpected<IoError> trash_failure(const IoError& e) { return base::io_error(IoErrorKind::Other, e.message); }

// ---- Walking by folder descriptors

// Path look-ups from the root for every file cost more than reading small
// files; a walk opens each folder once, relative to the start, and everything
// in it relative to the folder.

// Longest part of a path below the start opened in one look-up (well within
// the system's limit for a path); deeper folders are reached from anchors.
constexpr size_t kAnchorStep = 2048;
// Anchors kept open at once: the walk's descriptors stay bounded however deep
// or wide the tree is.
constexpr size_t kAnchors = 32;

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

// Opens `rel` below `dirfd` without following any link on the way, the last
// component included: a folder swapped for a link after it was listed is not
// entered.
int open_beneath(int dirfd, const std::string& rel, int flags) {
  static std::atomic<bool> no_openat2{false};
  if (!no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    no_openat2.store(true, std::memory_order_relaxed);
  }
  // Without openat2: one component at a time, none followed.
  Fd cur;
  int at = dirfd;
  size_t pos = 0;
  for (;;) {
    size_t slash = rel.find('/', pos);
    std::string part = rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    bool last = slash == std::string::npos;
    int fd = ::openat(at, part.c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (last) return fd;
    cur = Fd(fd);
    at = cur.get();
    pos = slash + 1;
  }
}

// Retries an open while the process is out of descriptors: other threads
// close theirs soon. Gives up after about a second.
template <class Open>
int open_retrying(Open open) {
  for (int tries = 0;; ++tries) {
    int fd = open();
    if (fd >= 0 || !out_of_descriptors(errno) || tries == 2000) return fd;
    if (tries < 50)
      ::sched_yield();
    else {
      struct timespec pause {0, 500'000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

std::string join_text(const std::string& folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out = folder;
  append_name(out, name);
  return out;
}

constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT;
// Folders with at least this many entries are inspected on several threads:
// on the pool, or on the walk's crew in pieces of kInspectPiece.
constexpr size_t kSharedListing = 256;
constexpr size_t kInspectPiece = 64;
constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

// What a thread opens a walk's folders from: the walk's start and the
// anchors on the way to deep folders, all in that thread's descriptor table.
struct WalkFrom {
  Fd start;
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<Fd>> anchors;  // prefix of a path below the start
};

// The device and inode of an open folder; none when it cannot be told.
std::optional<std::pair<uint64_t, uint64_t>> folder_identity(int fd) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0) return std::nullopt;
  return std::pair{uint64_t{makedev(sx.stx_dev_major, sx.stx_dev_minor)}, uint64_t{sx.stx_ino}};
}

// Where whole small files are read: the many smallest into a block each
// thread keeps, the few larger ones into blocks all threads share. Each
// thread growing a block of its own to the largest file it met faulted in up
// to a megabyte per thread, and few threads read such a file at once.
struct ReadBlock {
  std::unique_ptr<std::byte[]> buf;
  size_t room = 0;
};
constexpr size_t kOwnRead = size_t{64} << 10;
thread_local ReadBlock own_read;

class SharedReads {
 public:
  static SharedReads& get() {
    static auto* reads = new SharedReads;  // never freed: listing threads live until the process ends
    return *reads;
  }
  // The smallest kept block with room for `want`, or a new one.
  ReadBlock take(size_t want) {
    {
      std::lock_guard lock(mutex_);
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->room >= want && (best == kept_.end() || it->room < best->room)) best = it;
      if (best != kept_.end()) {
        ReadBlock b = std::move(*best);
        kept_.erase(best);
        return b;
      }
    }
    const size_t room = std::bit_ceil(want);
    return ReadBlock{std::make_unique_for_overwrite<std::byte[]>(room), room};
  }
  void give(ReadBlock b) {
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(b));
    if (kept_.size() <= kKept) return;
    kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                 [](const ReadBlock& x, const ReadBlock& y) { return x.room < y.room; }));
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  std::vector<ReadBlock> kept_;
};

// Threads with a descriptor table each, for the folders a walk lists side
// by side: threads sharing one table take its lock for every open and close
// and count references on every descriptor they pass to the system, which
// with a dozen threads costs a good part of a scan's system time.
// No descriptor moves between the threads: each opens the walk's start
// again (the same folder, or the thread sits the walk out) and its folders
// from there. A thread's table starts empty but for the standard streams, so
// it holds none of the process's other open files (a pipe's end held open
// here would keep its reader from seeing the end).
// A crew outlives its walk and serves the next one: threads started and
// ended per walk cost each scan their stacks and buffers faulted in again,
// and every exit flushed the other cores' address translations.
class WalkCrew {
 public:
  explicit WalkCrew(unsigned threads) : size_(threads) {
    threads_.reserve(threads);
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
    } catch (const std::exception&) {
      // Fewer threads, or none (out of threads or of memory): the caller of
      // for_each lists too.
    }
  }
  ~WalkCrew() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  WalkCrew(const WalkCrew&) = delete;
  WalkCrew& operator=(const WalkCrew&) = delete;

  // The threads it was made with (fewer run where the system refused some).
  unsigned size() const { return size_; }

  // The threads serve the walk from `start` (each opens it again) until end().
  void begin(const Path& start, std::pair<uint64_t, uint64_t> identity) {
    {
      std::lock_guard lock(mutex_);
      start_ = start;
      identity_ = identity;
      ++walk_;
      open_ = true;
    }
    work_.notify_all();
  }

  // Returns once no thread holds a descriptor of the walk: its folders may
  // be removed or unmounted after it. Posted work no thread began is dropped.
  void end() {
    std::unique_lock lock(mutex_);
    open_ = false;
    work_.notify_all();
    done_.wait(lock, [&] { return joined_ == 0; });
    helpers_.clear();
  }

  // fn on one of the crew's threads once one is free, or never; nobody waits
  // for it. Not after end().
  void post(std::function<void(WalkFrom&)> fn) {
    {
      std::lock_guard lock(mutex_);
      helpers_.push_back(Helper{std::move(fn), nullptr});
    }
    work_.notify_one();
  }

  // The walk's state on the calling thread when it is one of this crew's.
  static WalkFrom* own_from(const WalkCrew* crew) { return crew && current_crew == crew ? current_from : nullptr; }

  // body(i) for every i in [0, n) on the crew and on the calling thread,
  // which starts at once (the crew's threads join as they come up) and
  // lists through the walk's shared descriptors; returns when all ran. Not
  // from one of the crew's threads. False, with nothing run, while another
  // call's bodies run.
  bool for_each(size_t n, const std::function<void(size_t)>& body) {
    if (n == 0) return true;
    std::unique_lock lock(mutex_);
    if (level_.body) return false;
    level_ = Level{&body, n, 0, n};
    work_.notify_all();
    while (level_.next < level_.n) run_one(lock);
    done_.wait(lock, [&] { return level_.unfinished == 0; });
    const std::exception_ptr failure = std::move(level_.failure);
    level_ = Level{};
    if (failure) std::rethrow_exception(failure);
    return true;
  }

  // From one of the crew's threads: piece(from, k) for every k in [0, n), on
  // this thread and on those of the crew that are free; `own` is the
  // caller's. Helpers that have not started when the pieces ran out are
  // taken back; those that started never wait, so the caller's wait ends.
  void run_pieces(size_t n, const std::function<void(WalkFrom&, size_t)>& piece, WalkFrom& own) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;  // the first piece that threw; under the lock
    auto take = [&](WalkFrom& from) {
      try {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < n;) piece(from, k);
      } catch (...) {
        next.store(n, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        if (!failure) failure = std::current_exception();
      }
    };
    const void* tag = &next;
    const size_t helpers = std::min<size_t>(n, threads_.size()) - 1;
    size_t running = helpers;  // under the lock
    {
      std::lock_guard lock(mutex_);
      try {
        for (size_t h = 0; h < helpers; ++h)
          helpers_.push_back(Helper{[&](WalkFrom& from) {
                                      take(from);
                                      std::lock_guard inner(mutex_);
                                      if (--running == 0) done_.notify_all();
                                    },
                                    tag});
      } catch (...) {
        // Out of memory part-way: the helpers already queued point into
        // this frame, so none may outlive it.
        std::erase_if(helpers_, [&](const Helper& h) { return h.tag == tag; });
        throw;
      }
    }
    // One thread for each helper: waking the whole crew for a few pieces had
    // most of it find nothing and sleep again.
    for (size_t h = 0; h < helpers; ++h) work_.notify_one();
    take(own);
    std::unique_lock lock(mutex_);
    running -= static_cast<size_t>(std::erase_if(helpers_, [&](const Helper& h) { return h.tag == tag; }));
    done_.wait(lock, [&] { return running == 0; });
    if (failure) std::rethrow_exception(failure);
  }

 private:
  struct Helper {
    std::function<void(WalkFrom&)> fn;
    const void* tag;  // the pieces' call
  };
  struct Level {
    const std::function<void(size_t)>* body = nullptr;
    size_t n = 0;
    size_t next = 0;
    size_t unfinished = 0;
    std::exception_ptr failure;  // the first body that threw (out of memory)
  };

  // The level's next body, run with the lock released. After one threw,
  // the bodies nobody began are counted without running; the caller of
  // for_each rethrows once every body ended.
  void run_one(std::unique_lock<std::mutex>& lock) {
    const size_t i = level_.next++;
    const auto* body = level_.body;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      (*body)(i);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    size_t count = 1;
    if (thrown && !level_.failure) {
      level_.failure = std::move(thrown);
      count += level_.n - level_.next;
      level_.next = level_.n;
    }
    level_.unfinished -= count;
    if (level_.unfinished == 0) done_.notify_all();
  }

  void serve() {
    base::set_current_thread_name("quibra-walk");
    // A table of its own holding only the standard streams; where the
    // system cannot, the shared one serves as well.
    (void)::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_UNSHARE);
    // Credentials of its own too: every open takes a reference on the
    // opener's and every close drops it, so threads sharing one set bounce
    // its count between cores (8 % of the system time of opening and reading
    // small files on 15 threads). Setting the keep-capabilities flag to what
    // it already is changes nothing else.
    if (const int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0); keep >= 0)
      (void)::prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stop_ || (open_ && walk_ != seen); });
      if (stop_) return;
      seen = walk_;
      ++joined_;
      lock.unlock();
      // Out of memory before it serves: this thread sits the walk out.
      try {
        Path start;
        std::pair<uint64_t, uint64_t> identity;
        {
          std::lock_guard copy(mutex_);
          start = start_;
          identity = identity_;
        }
        WalkFrom from;
        from.start = Fd(open_retrying([&] { return ::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
        // Another folder at the start's path now: this thread sits the walk out.
        const bool serves = from.start && folder_identity(from.start.get()) == identity;
        lock.lock();
        if (serves) serve_walk(lock, from);
        lock.unlock();
      } catch (const std::bad_alloc&) {
      }
      if (!lock.owns_lock()) lock.lock();
      if (--joined_ == 0) done_.notify_all();
    }
  }

  // Runs the walk's work as it comes, until the walk ends.
  void serve_walk(std::unique_lock<std::mutex>& lock, WalkFrom& from) {
    current_crew = this;
    current_from = &from;
    for (;;) {
      work_.wait(lock, [&] { return !open_ || !helpers_.empty() || level_.next < level_.n; });
      // Helpers first: they finish a large folder that holds up its level.
      if (!helpers_.empty()) {
        Helper h = std::move(helpers_.front());
        helpers_.pop_front();
        lock.unlock();
        h.fn(from);  // never throws: each helper keeps its own failure
        h.fn = nullptr;
        lock.lock();
      } else if (level_.next < level_.n) {
        run_one(lock);
      } else {
        break;  // the walk ended
      }
    }
    current_crew = nullptr;
    current_from = nullptr;
  }

  static thread_local const WalkCrew* current_crew;
  static thread_local WalkFrom* current_from;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;  // a level, a folder's pieces or the threads leaving a walk
  std::deque<Helper> helpers_;
  Level level_;
  const unsigned size_;
  std::vector<std::thread> threads_;
  Path start_;
  std::pair<uint64_t, uint64_t> identity_;
  uint64_t walk_ = 0;   // walks begun
  size_t joined_ = 0;   // threads holding the current walk's descriptors
  bool open_ = false;   // between begin() and end()
  bool stop_ = false;
};

thread_local const WalkCrew* WalkCrew::current_crew = nullptr;
thread_local WalkFrom* WalkCrew::current_from = nullptr;

// As many threads as the pool, but no more than the cores the process may
// run on: a scan pinned to two cores ran fifteen listing threads a side on
// them, each preempted in turn with the crew's lock held.
unsigned crew_size() {
  return std::min(base::Pool::shared().thread_count(), std::max(1u, base::usable_cores()));
}

// Crews between walks, for the next walks to take. Two sides scanned at once
// need two; more are let go. Never freed: their threads wait until the
// process ends.
class IdleCrews {
 public:
  static IdleCrews& get() {
    static auto* crews = new IdleCrews;
    return *crews;
  }
  // Room for every crew kept: give() runs in a walk's destructor, where out
  // of memory must not throw.
  IdleCrews() { idle_.reserve(kKept); }
  // An idle crew of `threads`, or a new one.
  std::unique_ptr<WalkCrew> take(unsigned threads) {
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->size() == threads; });
      if (it != idle_.end()) {
        std::unique_ptr<WalkCrew> crew = std::move(*it);
        idle_.erase(it);
        return crew;
      }
    }
    return std::make_unique<WalkCrew>(threads);
  }
  void give(std::unique_ptr<WalkCrew> crew) {
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kKept) {
        idle_.push_back(std::move(crew));
        return;
      }
    }
    crew.reset();  // its threads joined outside the lock
  }

 private:
  static constexpr size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::unique_ptr<WalkCrew>> idle_;
};

class LocalWalk final : public FolderWalk {
 public:
  LocalWalk(const LocalFs& fs, const Path& start) : fs_(fs), start_path_(start) {
    // O_PATH: a start that may be searched but not read still anchors the walk.
    shared_.start = Fd(open_retrying([&] { return ::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  }
  ~LocalWalk() override {
    if (!crew_) return;
    crew_->end();
    IdleCrews::get().give(std::move(crew_));
  }
  LocalWalk(const LocalWalk&) = delete;
  LocalWalk& operator=(const LocalWalk&) = delete;

  IoResult<std::vector<IoResult<VfsEntry>>> read_dir(const Path& path, std::string_view rel, bool via_link,
                                                     ListingVisitor* visitor) override {
    const std::string below(rel);
    WalkCrew* crew = crew_.get();
    if (WalkFrom* from = WalkCrew::own_from(crew)) return read_dir_from(*from, crew, path, below, via_link, visitor);
    return read_dir_from(shared_, nullptr, path, below, via_link, visitor);
  }

  // On the crew, started on first use; false where the crew cannot serve.
  bool for_each_listing(size_t n, const std::function<void(size_t)>& body) override {
    std::call_once(crew_once_, [&] {
      if (!shared_.start) return;
      auto identity = folder_identity(shared_.start.get());
      if (!identity) return;
      crew_ = IdleCrews::get().take(crew_size());
      crew_->begin(start_path_, *identity);
    });
    return crew_ && !WalkCrew::own_from(crew_.get()) && crew_->for_each(n, body);
  }

 private:
  IoResult<std::vector<IoResult<VfsEntry>>> read_dir_from(WalkFrom& from, WalkCrew* crew, const Path& path,
                                                          const std::string& rel, bool via_link,
                                                          ListingVisitor* visitor) {
    Fd dir(open_folder(from, path, rel, via_link));
    if (!dir) return from_errno(errno, path);
    return list(dir.get(), path, visitor, crew ? Below{crew, &from, &rel, via_link} : Below{});
  }

  int open_folder(WalkFrom& from, const Path& path, const std::string& rel, bool via_link) {
    constexpr int kList = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // Below a followed link the path leads through links by intent.
    if (via_link || !from.start) return open_retrying([&] { return ::open(path.c_str(), kList); });
    if (rel.empty()) return open_retrying([&] { return ::openat(from.start.get(), ".", kList); });
    // Deep folders: from the deepest anchor on the way, one step at a time.
    std::vector<size_t> steps;  // ends of the anchor prefixes of `rel`
    for (size_t pos = 0; rel.size() - pos > kAnchorStep;) {
      size_t cut = rel.rfind('/', pos + kAnchorStep);
      if (cut == std::string::npos || cut < pos) break;  // no name is this long
      steps.push_back(cut);
      pos = cut + 1;
    }
    std::shared_ptr<Fd> at_anchor;
    size_t done = 0;  // prefix of `rel` that `at_anchor` stands for
    {
      std::lock_guard lock(from.mutex);
      for (size_t i = steps.size(); i-- > 0;) {
        if (auto it = from.anchors.find(rel.substr(0, steps[i])); it != from.anchors.end()) {
          at_anchor = it->second;
          done = steps[i] + 1;
          break;
        }
      }
    }
    for (size_t end : steps) {
      if (end < done) continue;
      int at = at_anchor ? at_anchor->get() : from.start.get();
      auto anchor = std::make_shared<Fd>(open_retrying([&] {
        return open_beneath(at, rel.substr(done, end - done), O_PATH | O_DIRECTORY);
      }));
      if (!*anchor) return -1;
      keep_anchor(from, rel.substr(0, end), anchor);
      at_anchor = std::move(anchor);
      done = end + 1;
    }
    int at = at_anchor ? at_anchor->get() : from.start.get();
    std::string last = rel.substr(done);
    return open_retrying([&] {
      int fd = open_beneath(at, last, kList);
      // Anchors give their descriptors back when the process has none left.
      if (fd < 0 && out_of_descriptors(errno)) {
        std::lock_guard lock(from.mutex);
        from.anchors.clear();
      }
      return fd;
    });
  }

  static void keep_anchor(WalkFrom& from, std::string prefix, const std::shared_ptr<Fd>& fd) {
    std::lock_guard lock(from.mutex);
    if (from.anchors.size() >= kAnchors) from.anchors.erase(from.anchors.begin());
    from.anchors.emplace(std::move(prefix), fd);
  }

  // Where a folder listed on the crew is, for pieces of it inspected on
  // other threads of the crew (which open it again from their own start).
  struct Below {
    WalkCrew* crew = nullptr;
    WalkFrom* from = nullptr;
    const std::string* rel = nullptr;
    bool via_link = false;
  };

  struct Name {
    uint32_t at;  // in `names`, NUL-terminated
    uint32_t size;
    uint8_t type;
  };

  static void sort_by_name(std::vector<Name>& found, const std::string& names) {
    // Small keys: the sort moves each many times, and most comparisons end
    // at the heads.
    struct Key {
      uint64_t head;  // the first eight bytes, big-endian, zero-padded
      Name entry;
    };
    std::vector<Key> keys(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
      const char* name = names.data() + found[i].at;
      uint64_t head = 0;
      if (found[i].size >= 8) {
        std::memcpy(&head, name, 8);
        if constexpr (std::endian::native == std::endian::little) head = std::byteswap(head);
      } else {
        for (size_t b = 0; b < 8; ++b)
          head = (head << 8) | (b < found[i].size ? static_cast<unsigned char>(name[b]) : 0u);
      }
      keys[i] = Key{head, found[i]};
    }
    // Names hold no NUL, so equal heads with a shorter name mean a prefix.
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      if (a.head != b.head) return a.head < b.head;
      return std::string_view(names.data() + a.entry.at, a.entry.size) <
             std::string_view(names.data() + b.entry.at, b.entry.size);
    });
    for (size_t i = 0; i < found.size(); ++i) found[i] = keys[i].entry;
  }

  // The folder's names in batches into a buffer each thread keeps; `failed`
  // when the listing broke off.
  static void read_names(int dfd, const Path& path, std::string& names, std::vector<Name>& found,
                         std::optional<IoError>& failed) {
    thread_local std::vector<char> batch(1 << 16);
    for (;;) {
      ssize_t n = ::getdents64(dfd, batch.data(), batch.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = base::error_from_errno(errno, path.native());
        return;
      }
      if (n == 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(batch.data() + at);
        at += d->d_reclen;
        std::string_view raw = d->d_name;
        if (raw == "." || raw == "..") continue;
        found.push_back(Name{static_cast<uint32_t>(names.size()), static_cast<uint32_t>(raw.size()), d->d_type});
        names.append(raw);
        names.push_back('\0');
      }
    }
  }

  // The names of a large folder's first subfolders are read ahead on the
  // crew's free threads while its own entries are inspected: a folder inside
  // a large one is otherwise listed only once that one is done, and reading
  // a large folder's names is one stream no other thread can share.
  static constexpr size_t kReadAhead = 4;
  struct Ahead {
    enum class State : uint8_t { Waiting, Reading, Done, Failed };
    State state = State::Waiting;
    std::pair<uint64_t, uint64_t> identity{};
    std::string names;
    std::vector<Name> found;  // in byte order of the names
  };

  void read_ahead(WalkCrew& crew, const Path& path, const std::string& rel, const std::vector<Name>& found,
                  const std::string& names) {
    size_t posted = 0;
    for (const Name& n : found) {
      if (n.type != DT_DIR) continue;
      if (posted++ == kReadAhead) break;
      const std::string_view name(names.data() + n.at, n.size);
      std::string child = rel.empty() ? std::string(name) : join_text(rel, name);
      {
        std::lock_guard lock(ahead_mutex_);
        if (!ahead_.try_emplace(child).second) continue;
      }
      any_ahead_.store(true, std::memory_order_release);
      crew.post([this, child = std::move(child), child_path = Path(join_text(path.native(), name))](WalkFrom& from) {
        fill_ahead(from, child, child_path);
      });
    }
  }

  void fill_ahead(WalkFrom& from, const std::string& rel, const Path& path) {
    Ahead* a = nullptr;
    {
      std::lock_guard lock(ahead_mutex_);
      auto it = ahead_.find(rel);
      if (it == ahead_.end() || it->second.state != Ahead::State::Waiting) return;  // its reader came first
      a = &it->second;
      a->state = Ahead::State::Reading;
    }
    Ahead got;
    bool ok = false;
    // Out of memory here leaves the folder to its own reader.
    try {
      Fd dir(open_folder(from, path, rel, false));
      if (dir) {
        const auto identity = folder_identity(dir.get());
        std::optional<IoError> failed;
        read_names(dir.get(), path, got.names, got.found, failed);
        if (identity && !failed) {
          sort_by_name(got.found, got.names);
          got.identity = *identity;
          ok = true;
        }
      }
    } catch (const std::bad_alloc&) {
      got = Ahead{};
    }
    {
      std::lock_guard lock(ahead_mutex_);
      a->names = std::move(got.names);
      a->found = std::move(got.found);
      a->identity = got.identity;
      a->state = ok ? Ahead::State::Done : Ahead::State::Failed;
    }
    ahead_done_.notify_all();
  }

  // The names read ahead for the folder at `rel`, open here as `dfd`; false
  // where none were (or they were of another folder than the one open now).
  bool take_ahead(const std::string& rel, int dfd, std::string& names, std::vector<Name>& found) {
    if (!any_ahead_.load(std::memory_order_acquire)) return false;
    std::unique_lock lock(ahead_mutex_);
    auto it = ahead_.find(rel);
    if (it == ahead_.end()) return false;
    Ahead* a = &it->second;
    if (a->state == Ahead::State::Waiting) {
      ahead_.erase(it);  // not begun: read here
      return false;
    }
    ahead_done_.wait(lock, [&] { return a->state != Ahead::State::Reading; });
    Ahead got = std::move(*a);
    ahead_.erase(rel);
    lock.unlock();
    if (got.state != Ahead::State::Done || folder_identity(dfd) != got.identity) return false;
    names = std::move(got.names);
    found = std::move(got.found);
    return true;
  }

  IoResult<std::vector<IoResult<VfsEntry>>> list(int dfd, const Path& path, ListingVisitor* visitor, Below below) {
    std::string names;
    std::vector<Name> found;
    std::optional<IoError> failed;
    if (!(below.crew && !below.via_link && take_ahead(*below.rel, dfd, names, found))) {
      read_names(dfd, path, names, found, failed);
      // In byte order of the names, sorted here where they lie in one buffer:
      // the scan then finds its listing in order and need not sort entries
      // scattered in memory on one thread while the pool waits.
      sort_by_name(found, names);
    }
    if (below.crew && !below.via_link && found.size() >= kSharedListing)
      read_ahead(*below.crew, path, *below.rel, found, names);
    // Then each entry's facts (and small contents), shared across the pool
    // when the folder is large: one folder may hold most of a tree's files.
    std::vector<IoResult<VfsEntry>> out(found.size() + (failed ? 1 : 0));
    if (visitor) visitor->listing(found.size());
    auto inspect_one = [&](int at, size_t i) {
      out[i] = inspect(at, path, std::string_view(names.data() + found[i].at, found[i].size), found[i].type, i,
                       visitor);
    };
    if (found.size() >= kSharedListing && below.crew) {
      // In pieces across the crew, each through the folder opened on its own
      // thread; a piece that finds another folder there (or none) is left
      // to this thread, whose descriptor is the listed folder.
      const auto identity = folder_identity(dfd);
      const size_t pieces = (found.size() + kInspectPiece - 1) / kInspectPiece;
      std::vector<uint8_t> left(pieces, 0);
      auto piece = [&](WalkFrom& from, size_t k) {
        Fd own;
        int at = dfd;
        if (&from != below.from) {
          own = Fd(open_folder(from, path, *below.rel, below.via_link));
          if (!own || !identity || folder_identity(own.get()) != identity) {
            left[k] = 1;
            return;
          }
          at = own.get();
        }
        for (size_t i = k * kInspectPiece; i < std::min(found.size(), (k + 1) * kInspectPiece); ++i)
          inspect_one(at, i);
      };
      below.crew->run_pieces(pieces, piece, *below.from);
      for (size_t k = 0; k < pieces; ++k)
        if (left[k]) piece(*below.from, k);
    } else if (found.size() >= kSharedListing) {
      base::Pool::shared().for_each(found.size(), [&](size_t i) { inspect_one(dfd, i); });
    } else {
      for (size_t i = 0; i < found.size(); ++i) inspect_one(dfd, i);
    }
    if (failed) out.back() = std::unexpected(*std::move(failed));
    return out;
  }

  // `raw` ends in a NUL, which the calls to the system rely on.
  IoResult<VfsEntry> inspect(int dfd, const Path& folder, std::string_view raw, uint8_t type, size_t position,
                             ListingVisitor* visitor) const {
    const char* name = raw.data();
    auto entry_path = [&] { return Path(join_text(folder.native(), raw)); };
    struct statx sx;
    // A regular file about to be read is opened first: its descriptor gives
    // its facts, and nothing swapped in after the listing is read.
    Fd file;
    if (visitor && type == DT_REG)
      file = Fd(::openat(dfd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!(file && ::statx(file.get(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) == 0)) {
      file.reset();
      if (::statx(dfd, name, kStatxFlags, kStatxMask, &sx) != 0) return from_errno(errno, entry_path());
    }
    // Only a link (resolved through its path) and a name whose bytes the
    // text does not keep carry a path; the rest are the folder's and a name.
    const EntryKind kind = kind_of_mode(sx.stx_mode);
    const bool text_is_name = base::is_valid_utf8(raw);
    Path path;
    if (kind == EntryKind::Link || !text_is_name) path = entry_path();
    VfsMetadata md = fs_.resolve(kind, sx, path);
    VfsEntry entry{text_is_name ? std::string(raw) : lossy_text(raw), std::move(path), std::move(md)};
    if (file && S_ISREG(sx.stx_mode) && sx.stx_size <= visitor->small_file_limit() && visitor->wants(entry))
      read_small(file.get(), sx.stx_size, position, entry, *visitor);
    return entry;
  }

  // One read of the whole file; a file that is not exactly as long as
  // listed is left to be read the usual way.
  static void read_small(int fd, uint64_t size, size_t position, const VfsEntry& entry, ListingVisitor& visitor) {
    const size_t want = static_cast<size_t>(size) + 1;
    if (want <= kOwnRead) {
      if (!own_read.buf) own_read = ReadBlock{std::make_unique_for_overwrite<std::byte[]>(kOwnRead), kOwnRead};
      return read_whole(fd, size, own_read.buf.get(), position, entry, visitor);
    }
    SharedReads& shared = SharedReads::get();
    ReadBlock block = shared.take(want);
    read_whole(fd, size, block.buf.get(), position, entry, visitor);
    shared.give(std::move(block));
  }

  // `buf` holds size + 1 bytes: the one beyond tells a file that grew.
  static void read_whole(int fd, uint64_t size, std::byte* buf, size_t position, const VfsEntry& entry,
                         ListingVisitor& visitor) {
    const size_t want = static_cast<size_t>(size) + 1;
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::read(fd, buf + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      if (n == 0) break;
      got += static_cast<size_t>(n);
      // A regular file reads short only at its end: as long as listed is done.
      if (got == size) break;
    }
    if (got == size) visitor.take(position, entry, std::span<const std::byte>(buf, got));
  }

  const LocalFs& fs_;
  Path start_path_;
  WalkFrom shared_;  // for folders listed on other threads than the crew's
  std::mutex ahead_mutex_;
  std::condition_variable ahead_done_;
  std::unordered_map<std::string, Ahead> ahead_;  // by path below the start
  std::atomic<bool> any_ahead_{false};
  std::once_flag crew_once_;
  std::unique_ptr<WalkCrew> crew_;
};

}  // namespace

EntryKind kind_of_mode(uint32_t mode) {
  switch (mode & 0xF000) {
    case 0x4000: return EntryKind::Folder;
    case 0x8000: return EntryKind::File;
    case 0xA000: return EntryKind::Link;
    default: return EntryKind::Other;
  }
}

IoResult<void> set_modified(const Path& path, SystemTime time) {
  // By path, not through an open: works for folders and for files we may
  // write but not read, and never opens a pipe.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = timespec_of(time);
  return errno_result(::utimensat(AT_FDCWD, path.c_str(), times, 0), path);
}

SharedVfs LocalFs::arc() { return std::make_shared<const LocalFs>(false); }

VfsMetadata LocalFs::convert(EntryKind kind, const struct statx& m, bool through_link) {
  VfsMetadata md;
  if (m.stx_mask & STATX_MTIME) md.modified = time_of(m.stx_mtime);
  if (m.stx_mask & STATX_BTIME) md.created = time_of(m.stx_btime);
  if (m.stx_mask & STATX_CTIME) md.status_changed = time_of(m.stx_ctime);
  md.identity = FileIdentity{FileIdentity::Inode{makedev(m.stx_dev_major, m.stx_dev_minor), m.stx_ino}};
  md.size = kind == EntryKind::Folder ? 0 : m.stx_size;
  md.executable = kind == EntryKind::File && (m.stx_mode & 0111) != 0;
  md.read_only = kind == EntryKind::File && (m.stx_mode & S_IWUSR) == 0;
  md.through_link = through_link;
  md.kind = kind;
  return md;
}

VfsMetadata LocalFs::resolve(EntryKind kind, const struct statx& m, const Path& path) const {
  if (kind != EntryKind::Link) return convert(kind, m, false);
  auto target = readlink_of(path);
  auto followed = statx_of(path, true);
  VfsMetadata md;
  if (!followed) {  // dangling, or a loop
    md = convert(EntryKind::Link, m, false);
    md.target_exists = false;
  } else if (follow_links_) {
    md = convert(kind_of_mode(followed->stx_mode), *followed, true);
    md.target_exists = true;
  } else {
    md = convert(EntryKind::Link, m, false);
    md.target_exists = true;
  }
  if (target) md.link_target = std::move(*target);
  return md;
}

std::string LocalFs::debug_text() const { return fmt::format("LocalFs {{ follow_links: {} }}", follow_links_); }

VfsCaps LocalFs::caps() const { return VfsCaps{.watchable = true, .trash = true}; }

IoResult<VfsMetadata> LocalFs::metadata(const Path& path) const {
  auto m = statx_of(path, true);
  if (!m) return std::unexpected(m.error());
  return convert(kind_of_mode(m->stx_mode), *m, false);
}

IoResult<VfsMetadata> LocalFs::entry_metadata(const Path& path) const {
  auto m = statx_of(path, false);
  if (!m) return std::unexpected(m.error());
  return resolve(kind_of_mode(m->stx_mode), *m, path);
}

IoResult<std::vector<IoResult<VfsEntry>>> LocalFs::read_dir(const Path& path) const {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return from_errno(errno, path);
  std::vector<IoResult<VfsEntry>> out;
  const int dfd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) out.push_back(from_errno(errno, path));
      break;
    }
    std::string_view raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    Path entry_path = path / std::string(raw);
    struct statx sx;
    if (::statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
        0) {
      out.push_back(from_errno(errno, entry_path));
      continue;
    }
    VfsMetadata md = resolve(kind_of_mode(sx.stx_mode), sx, entry_path);
    out.push_back(VfsEntry{lossy_text(raw), std::move(entry_path), std::move(md)});
  }
  ::closedir(dir);
  return out;
}

std::unique_ptr<FolderWalk> LocalFs::walk(const Path& start) const {
  return std::make_unique<LocalWalk>(*this, start);
}

namespace {

// The kind a listing's type names; none when it does not tell (DT_UNKNOWN).
std::optional<EntryKind> kind_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryKind::Other;
  }
}

// A folder held open by its descriptor.
class LocalFolder final : public FolderHandle {
 public:
  LocalFolder(Path path, Fd fd) : FolderHandle(std::move(path)), fd_(std::move(fd)) {}

  IoResult<std::vector<IoResult<VfsEntry>>> entries() const override {
    // A second descriptor of the same open folder: the listing starts over
    // from the first entry and closes it when done.
    int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return from_errno(errno, path());
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      int err = errno;
      ::close(copy);
      return from_errno(err, path());
    }
    ::rewinddir(dir);
    std::vector<IoResult<VfsEntry>> out;
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(dir);
      if (e == nullptr) {
        if (errno != 0) out.push_back(from_errno(errno, path()));
        break;
      }
      std::string_view raw = e->d_name;
      if (raw == "." || raw == "..") continue;
      Path entry_path = path() / std::string(raw);
      // The listing's own type spares a look-up per file; folders need their identity.
      if (std::optional<EntryKind> kind = kind_of_dirent(e->d_type); kind && *kind != EntryKind::Folder) {
        VfsMetadata md;
        md.kind = *kind;
        out.push_back(VfsEntry{lossy_text(raw), std::move(entry_path), std::move(md)});
        continue;
      }
      struct statx sx;
      if (::statx(fd_.get(), e->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &sx) != 0) {
        out.push_back(from_errno(errno, entry_path));
        continue;
      }
      VfsMetadata md = LocalFs::convert(kind_of_mode(sx.stx_mode), sx, false);
      out.push_back(VfsEntry{lossy_text(raw), std::move(entry_path), std::move(md)});
    }
    ::closedir(dir);
    return out;
  }

  IoResult<std::unique_ptr<FolderHandle>> open_below(const Path& relative, const Path& path,
                                                    const std::optional<FileIdentity>& identity) const override {
    int rc = open_beneath(fd_.get(), relative.native(), O_RDONLY | O_DIRECTORY);
    if (rc < 0) {
      int err = errno;
      if (err == ELOOP || err == ENOTDIR || err == EXDEV) return swapped(path);
      return from_errno(err, path);
    }
    Fd fd(rc);
    if (identity) {
      struct statx sx;
      if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO, &sx) != 0) return from_errno(errno, path);
      FileIdentity now{FileIdentity::Inode{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}};
      if (now != *identity) return swapped(path);
    }
    return std::make_unique<LocalFolder>(path, std::move(fd));
  }

  IoResult<void> remove(const std::string& name, bool folder) const override {
    if (::unlinkat(fd_.get(), name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) return from_errno(errno, path() / name);
    return {};
  }

 private:
  static std::unexpected<IoError> swapped(const Path& path) {
    return base::io_error(IoErrorKind::NotADirectory, path.native() + " is no longer the folder that was listed");
  }
  Fd fd_;
};

}  // namespace

IoResult<std::unique_ptr<FolderHandle>> LocalFs::open_folder(const Path& path) const {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return from_errno(errno, path);
  return std::make_unique<LocalFolder>(path, Fd(fd));
}

std::optional<Path> LocalFs::canonical(const Path& path) const {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  Path out(real);
  std::free(real);
  return out;
}

IoResult<content::FileContentReadonly> LocalFs::open_content(const Path& path) const {
  auto leaf = link_leaf(follow_links_, path);
  if (!leaf) return std::unexpected(leaf.error());
  if (!leaf->is_link) return content::FileContentReadonly::open(path);
  content::DiskIdentity identity{.len = leaf->own.stx_size};
  if (leaf->own.stx_mask & STATX_MTIME) identity.modified = time_of(leaf->own.stx_mtime);
  if (leaf->own.stx_mask & STATX_CTIME) identity.changed = time_of(leaf->own.stx_ctime);
  return content::FileContentReadonly::of_link(entry_name(path), leaf->target.native(), identity);
}

IoResult<ByteStreamBox> LocalFs::open_read(const Path& path) const {
  // Nearly every read is of a plain file: opened without following, it needs
  // no look first. Only a link (ELOOP) goes the way that reads links.
  if (Fd plain(open_retrying([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW); }));
      plain) {
    // The stream copes with a non-blocking descriptor, which saves a call per file.
    struct stat seen;
    auto fd = regular_only(std::move(plain), path, true, &seen);
    if (!fd) return std::unexpected(fd.error());
    return std::make_unique<FdStream>(std::move(*fd), path, seen);
  } else if (errno != ELOOP) {
    return from_errno(errno, path);
  }
  auto leaf = link_leaf(follow_links_, path);
  if (!leaf) return std::unexpected(leaf.error());
  if (leaf->is_link) return std::make_unique<MemoryStream>(link_text(entry_name(path), leaf->target));
  struct stat seen;
  auto fd = open_regular(path, &seen);
  if (!fd) return std::unexpected(fd.error());
  return std::make_unique<FdStream>(std::move(*fd), path, seen);
}

IoResult<ByteStreamBox> LocalFs::open_read_back(const Path& path) const {
  auto leaf = link_leaf(follow_links_, path);
  if (!leaf) return std::unexpected(leaf.error());
  if (leaf->is_link) return std::make_unique<MemoryStream>(link_text(entry_name(path), leaf->target));
  {
    // Push what a cache holds to storage first; failures here do not matter.
    Fd w(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (w && ::fstat(w.get(), &st) == 0 && S_ISREG(st.st_mode)) ::fsync(w.get());
  }
  struct stat seen;
  auto fd = open_regular(path, &seen);
  if (!fd) return std::unexpected(fd.error());
  // Drop the cached pages so the reads come from storage.
  ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_DONTNEED);
  return std::make_unique<FdStream>(std::move(*fd), path, seen);
}

IoResult<Path> LocalFs::read_link(const Path& path) const { return readlink_of(path); }

IoResult<void> LocalFs::create_link(const Path& link, const Path& target) const {
  struct stat st;
  if (::lstat(link.c_str(), &st) != 0) {
    if (errno != ENOENT) return from_errno(errno, link);
    return errno_result(::symlink(target.c_str(), link.c_str()), link);
  }
  if (S_ISDIR(st.st_mode)) return base::io_error(IoErrorKind::AlreadyExists, link.native() + " is a directory");
  // Replace in one step: the old entry stays until the new link is ready.
  for (int tries = 0; tries < 100; ++tries) {
    Path temp = temp_sibling(link, "link");
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return from_errno(errno, link);
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      return from_errno(err, link);
    }
    return {};
  }
  return from_errno(EEXIST, link);
}

namespace {

// What a local watch's handler owns. The lock is held only while sending, so
// a guard's drop waits at most for one send, and no event goes out after it.
struct LocalWatchState {
  std::mutex mutex;
  bool stopped = false;
  FsEventSender sender;
  Path root;
  std::vector<Path> aliases;
  SideId side;
};

class LocalWatch final : public WatchGuard {
 public:
  LocalWatch(std::shared_ptr<LocalWatchState> state, fswatch::FolderWatcher watcher)
      : state_(std::move(state)), watcher_(std::move(watcher)) {}
  ~LocalWatch() override {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }

 private:
  std::shared_ptr<LocalWatchState> state_;
  fswatch::FolderWatcher watcher_;
};

WatchGuardBox watch_local(const Path& path, bool recursive, SideId side, const FsEventSender& sender) {
  auto state = std::make_shared<LocalWatchState>();
  state->sender = sender;
  state->root = path;
  state->aliases = fswatch::root_aliases(path);
  state->side = side;
  auto watcher = fswatch::FolderWatcher::create([state](const fswatch::WatchResult& result) {
    auto events = fswatch::translate(state->side, state->root, state->aliases, result);
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    for (auto& e : events) (void)state->sender.send(std::move(e));  // a gone receiver drops it
  });
  base::IoResult<void> watched = watcher ? watcher->watch(path, recursive) : std::unexpected(watcher.error());
  if (!watched) {
    FsEventSender(sender).send(FsEvent{
        .kind = FsEventKind::WatchFailure,
        .path = path,
        .message = fmt::format("cannot watch {}: {}", lossy_text(path.native()), watched.error().message),
        .side = side});
    return nullptr;
  }
  return std::make_unique<LocalWatch>(std::move(state), std::move(*watcher));
}

}  // namespace

WatchGuardBox LocalFs::watch(const Path& root, SideId side, const FsEventSender& sender) const {
  return watch_local(root, true, side, sender);
}

WatchGuardBox LocalFs::watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const {
  return watch_local(folder, false, side, sender);
}

IoResult<void> LocalFs::write_file(const Path& path, const WriteContent& content) const {
  return write_replacing(path, content, true);
}

IoResult<void> LocalFs::write_file_unsynced(const Path& path, const WriteContent& content) const {
  return write_replacing(path, content, false);
}

IoResult<void> LocalFs::copy_file(const Path& from, const Path& to) const {
  auto src = open_regular(from);
  if (!src) return std::unexpected(src.error());
  struct stat sst;
  if (::fstat(src->get(), &sst) != 0) return from_errno(errno, from);
  Fd dst(::open(to.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, sst.st_mode & 0777));
  if (!dst) return from_errno(errno, to);
  struct stat dst_st;
  if (::fstat(dst.get(), &dst_st) != 0) return from_errno(errno, to);
  if (!S_ISREG(dst_st.st_mode)) return not_regular(to);
  // Truncating the source itself would lose it.
  if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino)
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("{} and {} are the same file", from.native(), to.native()));
  if (::ftruncate(dst.get(), 0) != 0) return from_errno(errno, to);
  if (::fchmod(dst.get(), sst.st_mode & 07777) != 0) return from_errno(errno, to);
  if (auto r = copy_bytes(src->get(), dst.get(), from, to); !r) return r;
  if (int err = dst.close_checked(); err != 0) return from_errno(err, to);
  return {};
}

namespace {

// Where a name is looked up: in a held folder by its last name, else by the
// whole path.
struct At {
  int dir = AT_FDCWD;
  std::string name;
  At(const HeldFolder* in, const Path& path)
      : dir(in ? in->fd() : AT_FDCWD), name(in ? path.filename().native() : path.native()) {}
  const char* c_str() const { return name.c_str(); }
};

// A new file of our own: never one that was already there, never through a link.
IoResult<Fd> create_new(const Path& path, const HeldFolder* in = nullptr) {
  const At at(in, path);
  Fd fd(open_retrying(
      [&] { return ::openat(at.dir, at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  if (!fd) return from_errno(errno, path);
  return fd;
}

// The mode and time `keeps` asks for, on the open file after its last byte.
IoResult<void> keep_on(int fd, const struct stat* source, const CopyKeeps& keeps, const Path& path) {
  if (keeps.permissions && source && ::fchmod(fd, source->st_mode & 07777) != 0) return from_errno(errno, path);
  if (keeps.mode && ::fchmod(fd, *keeps.mode & 07777) != 0) return from_errno(errno, path);
  if (keeps.modified) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespec_of(*keeps.modified);
    if (::futimens(fd, times) != 0) return from_errno(errno, path);
  }
  return {};
}

IoResult<void> finish_new(Fd& fd, const Path& path, bool sync) {
  if (sync && ::fdatasync(fd.get()) != 0) return from_errno(errno, path);
  if (int err = fd.close_checked(); err != 0) return from_errno(err, path);
  return {};
}

}  // namespace

IoResult<void> LocalFs::write_new_file(const Path& path, const WriteContent& content, bool sync) const {
  auto fd = create_new(path);
  if (!fd) return std::unexpected(fd.error());
  FdWriter writer(fd->get(), path);
  if (auto r = content(writer); !r) return r;
  if (auto r = writer.flush(); !r) return r;
  return finish_new(*fd, path, sync);
}

IoResult<bool> LocalFs::copy_new_file(const Path& from, const Path& to, const CopyProgress& progress,
                                      bool sync) const {
  return copy_new_local_file(from, to, progress, sync, {});
}

IoResult<bool> copy_new_local_file(const Path& from, const Path& to, const CopyProgress& progress, bool sync,
                                   const CopyKeeps& keeps, const HeldFolder* into) {
  Fd src(open_retrying([&] { return ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); }));
  if (!src) return from_errno(errno, from);
  // Left non-blocking, which a regular file ignores: a call fewer per file.
  struct stat st;
  if (::fstat(src.get(), &st) != 0) return from_errno(errno, from);
  if (!S_ISREG(st.st_mode)) return not_regular(from);
  // A file as long as its listing is done without a call that finds its end;
  // one that grows meanwhile is the caller's to catch (its size moved). A
  // listed length of 0 may be a pseudo file's, read to its end.
  const uint64_t listed = static_cast<uint64_t>(st.st_size);
  auto dst = create_new(to, into);
  if (!dst) return std::unexpected(dst.error());
  uint64_t copied = 0, reported = 0;
  bool ranged = true;
  std::vector<char> buf;
  for (;;) {
    if (copied - reported >= kCopyStep) {
      reported = copied;
      if (progress && !progress(copied)) return false;
    }
    size_t step = static_cast<size_t>(kCopyStep - (copied - reported));
    ssize_t n;
    if (ranged) {
      n = ::copy_file_range(src.get(), nullptr, dst->get(), nullptr, step, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        ranged = false;
        make_blocking(src.get());
        buf.resize(1 << 20);
        continue;
      }
      if (n < 0) return from_errno(errno, to);
    } else {
      n = ::read(src.get(), buf.data(), std::min(buf.size(), step));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return from_errno(errno, from);
      for (ssize_t done = 0; done < n;) {
        ssize_t w = ::write(dst->get(), buf.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return from_errno(errno, to);
        done += w;
      }
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    if (listed > 0 && copied == listed) break;
  }
  if (progress && copied != reported && !progress(copied)) return false;
  // After the last write, which would move the time again.
  if (auto k = keep_on(dst->get(), &st, keeps, to); !k) return std::unexpected(k.error());
  if (auto r = finish_new(*dst, to, sync); !r) return std::unexpected(r.error());
  return true;
}

IoResult<void> LocalFs::sync_folder(const Path& path) const {
  Fd fd(open_retrying([&] { return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd) return from_errno(errno, path);
  if (::fsync(fd.get()) != 0) return from_errno(errno, path);
  return {};
}

IoResult<void> LocalFs::remove_file(const Path& path) const { return errno_result(::unlink(path.c_str()), path); }

IoResult<void> LocalFs::rename(const Path& from, const Path& to) const {
  if (::rename(from.c_str(), to.c_str()) != 0) return from_errno(errno, from);
  return {};
}

IoResult<void> LocalFs::rename_noreplace(const Path& from, const Path& to) const {
  int err = base::rename_noreplace(from, to);
  if (err == 0) return {};
  if (err == EOPNOTSUPP)
    return base::io_error(base::IoErrorKind::Unsupported,
                          from.native() + ": the file system cannot rename a folder without replacing");
  return from_errno(err, err == EEXIST ? to : from);
}

IoResult<void> LocalFs::create_dir(const Path& path) const { return errno_result(::mkdir(path.c_str(), 0777), path); }

IoResult<void> LocalFs::create_file(const Path& path) const {
  Fd fd(open_retrying([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); }));
  if (!fd) return from_errno(errno, path);
  return finish_new(fd, path, true);
}

IoResult<void> LocalFs::remove_dir(const Path& path) const { return errno_result(::rmdir(path.c_str()), path); }

IoResult<void> LocalFs::copy_file_preserving(const Path& from, const Path& to) const {
  if (auto r = copy_file(from, to); !r) return r;
  auto md = metadata(from);
  if (!md) return std::unexpected(md.error());
  if (!md->modified)
    return base::io_error(IoErrorKind::Unsupported, from.native() + " has no modification time");
  return vfs::set_modified(to, *md->modified);
}

namespace {

IoResult<void> clone_into(const Path& from, const Path& to, const HeldFolder* in) {
  auto src = open_regular(from);
  if (!src) return std::unexpected(src.error());
  const At at(in, to);
  auto made = create_new(to, in);
  if (!made) return std::unexpected(made.error());
  Fd dst = std::move(*made);
  auto undo = [&](int err) -> IoResult<void> {
    dst.reset();
    ::unlinkat(at.dir, at.c_str(), 0);
    return from_errno(err, to);
  };
  if (::ioctl(dst.get(), FICLONE, src->get()) != 0) return undo(errno);
  struct statx sx;
  if (::statx(src->get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) return undo(errno);
  if (::fchmod(dst.get(), sx.stx_mode & 07777) != 0) return undo(errno);
  if (!(sx.stx_mask & STATX_MTIME)) return undo(ENODATA);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = timespec_of(time_of(sx.stx_mtime));
  if (::futimens(dst.get(), times) != 0) return undo(errno);
  // A clone lands under a final name only once it is on storage.
  if (::fsync(dst.get()) != 0) return undo(errno);
  if (int err = dst.close_checked(); err != 0) {
    ::unlinkat(at.dir, at.c_str(), 0);
    return from_errno(err, to);
  }
  return {};
}

}  // namespace

IoResult<void> LocalFs::clone_file(const Path& from, const Path& to) const { return clone_into(from, to, nullptr); }

IoResult<void> LocalFs::set_modified(const Path& path, SystemTime time) const { return vfs::set_modified(path, time); }

IoResult<void> LocalFs::copy_permissions(const Path& from, const Path& to) const {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return from_errno(errno, from);
  return errno_result(::chmod(to.c_str(), st.st_mode & 07777), to);
}

std::optional<VolumeId> LocalFs::volume(const Path& path) const {
  auto m = statx_of(path, true);
  if (!m) return std::nullopt;
  return makedev(m->stx_dev_major, m->stx_dev_minor);
}

IoResult<void> LocalFs::trash(const Path& path) const {
  auto r = trash_to(path);
  if (!r) return std::unexpected(r.error());
  return {};
}

IoResult<std::optional<Path>> LocalFs::trash_to(const Path& path) const {
  auto place = base::trash::put(path);
  if (!place) return trash_failure(place.error());
  return std::optional<Path>(std::move(*place));
}

std::optional<TrashedPlaces> LocalFs::trashed_since(std::span<const Path> paths, SystemTime since) const {
  return freedesktop_trash::trashed_since(paths, since);
}

IoResult<void> LocalFs::untrash(const Path& trashed, const Path& former) const {
  return freedesktop_trash::untrash(trashed, former);
}

std::optional<uint64_t> LocalFs::free_space(const Path& path) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  struct statfs sf;
  if (::statfs(path.c_str(), &sf) != 0) return std::nullopt;
  uint64_t unit = sf.f_frsize != 0 ? static_cast<uint64_t>(sf.f_frsize) : static_cast<uint64_t>(sf.f_bsize);
  return static_cast<uint64_t>(sf.f_bavail) * unit;
}

// ---- Folders a copy run holds

namespace {

FileIdentity identity_of(const struct stat& st) { return FileIdentity{FileIdentity::Inode{st.st_dev, st.st_ino}}; }

IoResult<std::shared_ptr<const HeldFolder>> hold(int dir, const Path& path, const char* name, bool follow = false) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  Fd fd(open_retrying([&] { return ::openat(dir, name, flags); }));
  if (!fd) {
    // A link (or a file) where the folder should be.
    if (errno == ELOOP || errno == ENOTDIR)
      return base::io_error(IoErrorKind::NotADirectory, fmt::format("{} is not a folder", path.native()));
    return from_errno(errno, path);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return from_errno(errno, path);
  return std::make_shared<const HeldFolder>(std::move(fd), path, identity_of(st));
}

}  // namespace

IoResult<std::shared_ptr<const HeldFolder>> HeldFolder::open(const Path& path, const HeldFolder* parent) {
  const At at(parent, path);
  return hold(at.dir, path, at.c_str());
}

IoResult<std::shared_ptr<const HeldFolder>> HeldFolder::open_named(const Path& path) {
  return hold(AT_FDCWD, path, path.empty() ? "." : path.c_str(), true);
}

IoResult<std::shared_ptr<const HeldFolder>> HeldFolder::make(const Path& path, const HeldFolder* parent) {
  const At at(parent, path);
  if (::mkdirat(at.dir, at.c_str(), 0777) != 0) return from_errno(errno, path);
  return hold(at.dir, path, at.c_str());
}

IoResult<VfsMetadata> HeldFolder::entry_metadata(const Path& entry) const {
  const At at(this, entry);
  struct statx sx;
  if (::statx(at.dir, at.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) != 0)
    return from_errno(errno, entry);
  const EntryKind kind = kind_of_mode(sx.stx_mode);
  VfsMetadata md = LocalFs::convert(kind, sx, false);
  if (kind == EntryKind::Link) {
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(at.dir, at.c_str(), buf, sizeof buf);
    if (n >= 0) md.link_target = Path(std::string(buf, size_t(n)));
  }
  return md;
}

IoResult<void> HeldFolder::rename(const Path& from, const Path& to, bool replace) const {
  const At src(holds(from) ? this : nullptr, from);
  const At dst(this, to);
  if (replace) {
    if (::renameat(src.dir, src.c_str(), dst.dir, dst.c_str()) != 0) return from_errno(errno, from);
    return {};
  }
  int err = base::rename_noreplace_at(src.dir, src.c_str(), dst.dir, dst.c_str());
  if (err == 0) return {};
  if (err == EOPNOTSUPP)
    return base::io_error(base::IoErrorKind::Unsupported,
                          from.native() + ": the file system cannot rename a folder without replacing");
  return from_errno(err, err == EEXIST ? to : from);
}

IoResult<void> HeldFolder::remove_file(const Path& entry) const {
  const At at(this, entry);
  return errno_result(::unlinkat(at.dir, at.c_str(), 0), entry);
}

IoResult<void> HeldFolder::create_link(const Path& link, const Path& target) const {
  const At at(this, link);
  return errno_result(::symlinkat(target.c_str(), at.dir, at.c_str()), link);
}

IoResult<void> HeldFolder::write_new_file(const Path& entry, const WriteContent& content, bool sync,
                                          const CopyKeeps& keeps) const {
  auto fd = create_new(entry, this);
  if (!fd) return std::unexpected(fd.error());
  FdWriter writer(fd->get(), entry);
  if (auto r = content(writer); !r) return r;
  if (auto r = writer.flush(); !r) return r;
  if (auto k = keep_on(fd->get(), nullptr, keeps, entry); !k) return k;
  return finish_new(*fd, entry, sync);
}

IoResult<void> HeldFolder::clone_file(const Path& from, const Path& to) const { return clone_into(from, to, this); }

IoResult<ByteStreamBox> HeldFolder::open_read_back(const Path& entry) const {
  const At at(this, entry);
  Fd fd(open_retrying([&] { return ::openat(at.dir, at.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); }));
  if (!fd) return from_errno(errno, entry);
  struct stat seen;
  auto regular = regular_only(std::move(fd), entry, false, &seen);
  if (!regular) return std::unexpected(regular.error());
  // Push what a cache holds to storage, then drop it, so the reads come from storage.
  ::fdatasync(regular->get());
  ::posix_fadvise(regular->get(), 0, 0, POSIX_FADV_DONTNEED);
  return std::make_unique<FdStream>(std::move(*regular), entry, seen);
}

IoResult<void> HeldFolder::sync_file_system() const {
  if (::syncfs(fd_.get()) != 0) return std::unexpected(base::error_from_errno(errno, "sync " + path_.native()));
  return {};
}

IoResult<void> finish_made_folder(const Path& path, const FileIdentity& made, std::optional<SystemTime> modified,
                                  std::optional<mode_t> mode) {
  auto held = hold(AT_FDCWD, path, path.c_str());
  if (!held && held.error().kind != IoErrorKind::NotADirectory) return std::unexpected(held.error());
  if (!held || (*held)->identity() != made)
    return base::io_error(IoErrorKind::NotADirectory,
                          fmt::format("{} is no longer the folder this copy made; its time and mode were not set",
                                      path.native()));
  const int fd = (*held)->fd();
  if (modified) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespec_of(*modified);
    if (::futimens(fd, times) != 0) return from_errno(errno, path);
  }
  if (mode && ::fchmod(fd, *mode & 07777) != 0) return from_errno(errno, path);
  return {};
}

std::optional<mode_t> local_mode(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

}  // namespace quibra::core::vfs
