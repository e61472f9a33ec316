/*
 * Presents one reading of a git repository, its index or one revision, as a file system. open
 * looks the repository's files over, opens it under a deadline and has resolve build a GitState, a
 * table of entries that state() hands out as a shared pointer. Readers take that pointer once per
 * call and go from entry to served_file and serve, borrowing library handles from RepoPool. reload
 * builds or patches a new GitState under reload_lock_ and swaps it in, while calls under way keep
 * the old one. Saves run the git program on the index, then reload.
 */
#include "core/vfs/git_fs.h"

#include <git2.h>
#include <git2/sys/repository.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/ascii.h"
#include "base/process.h"
#include "base/thread_name.h"
#include "base/pool.h"
#include "base/utf8.h"
#include "core/vfs/git_convert.h"
#include "core/vfs/git_index_file.h"
#include "core/vfs/git_library.h"
#include "core/vfs/git_pack.h"
#include "core/vfs/git_program.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/memory_stream.h"
#include "core/vfs/provider_watch.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::vfs::git {

namespace fs = std::filesystem;
using base::IoError;
using base::IoErrorKind;
using base::IoResult;

namespace {

void init_library() { init_git_library(); }

// The library keeps its last error per thread, so this must run on the thread of the failing call
// and before another library call can replace or clear the message.
std::string library_message() {
  const git_error* e = git_error_last();
  return e != nullptr && e->message != nullptr ? std::string(e->message) : std::string("unknown error");
}

using RepoPtr = Owned<git_repository, git_repository_free>;
using IndexPtr = Owned<git_index, git_index_free>;
using ObjectPtr = Owned<git_object, git_object_free>;
using OdbPtr = Owned<git_odb, git_odb_free>;
using OdbObjectPtr = Owned<git_odb_object, git_odb_object_free>;
using ConfigPtr = Owned<git_config, git_config_free>;
using RefPtr = Owned<git_reference, git_reference_free>;

std::string display_of(const fs::path& p) { return lossy_text(p.native()); }

constexpr std::chrono::seconds kOpenDeadline{30};

// ---- Files the library opens without a time limit
//
// The library opens repository files with a plain blocking open: a FIFO put
// in place of one of them (in a repository downloaded from anyone) would
// hold the caller forever. Everything it may open is looked at first.

// A small regular file's bytes; never opens anything but a regular file.
std::string slurp_regular(const fs::path& p) {
  // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer. The type is
  // then asked of the descriptor, not of the path, so the answer is about the very file that is
  // read even if the path was replaced in between.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[8192];
    // The size is tested before each read, so the loop stops at the first chunk that reaches 1
    // MiB; a read error ends it too and keeps what was read so far.
    for (ssize_t n; out.size() < (1u << 20) && (n = ::read(fd, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Follows links, so a link to a FIFO or a device counts as a problem while a dangling link counts
// as absent. Folders pass: the caller's list holds fixed names, and a folder under one of them
// cannot block an open.
bool is_problem(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;  // absent, or the library reports it
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A file over 1 MiB gives an empty string rather than its first part, so no caller acts on half a
// file. Missing and empty files look the same to callers, which take both as nothing to follow.
std::string read_small(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return {};
  return slurp_regular(p);
}

// The paths of include.path, includeIf.*.path and core.attributesfile in a
// configuration file, resolved the way git resolves them.
std::vector<fs::path> config_references(const fs::path& config) {
  // Scans line by line and remembers the current section in lower case, since section and key
  // names do not depend on case. Values are collected without a look at any includeIf condition: a
  // file that might be included is listed as if it were.
  std::vector<fs::path> out;
  std::string text = read_small(config);
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    if (line.starts_with('[')) {
      // The name ends at the first blank, quote or bracket: "[core]" gives "core", and an
      // includeIf header with a quoted condition gives "includeif".
      size_t end = line.find_first_of(" \"]");
      section = std::string(line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
      for (char& c : section) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool wanted = ((section == "include" || section == "includeif") && key == "path") ||
                  (section == "core" && key == "attributesfile");
    if (!wanted) continue;
    std::string value(line.substr(eq + 1));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    // Needs two characters, so that a lone quote is not taken as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) continue;
    fs::path p;
    if (value.starts_with("~/")) {
      const char* home = std::getenv("HOME");
      if (home == nullptr) continue;
      p = fs::path(home) / value.substr(2);
    } else {
      p = fs::path(value);
      // A relative path counts from the folder of the file that names it, not from the repository
      // or the current folder.
      if (p.is_relative()) p = config.parent_path() / p;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Every entry below `dir` that is neither a file nor a folder, by the
// listing's own type (no further system call per entry).
std::optional<fs::path> odd_entry_below(const fs::path& dir, int depth) {
  // Stops at the first odd entry, which is enough for an error message. A folder that cannot be
  // listed gives none, the same as one with nothing odd in it. Recursion goes depth levels down:
  // with 4, the folder itself and four levels below it are listed, and folders below those are
  // passed over.
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<fs::path> found;
  while (!found) {
    struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    fs::path p = dir / e->d_name;
    unsigned char type = e->d_type;
    // Some file systems do not report a type, and a link says nothing about its target, so these
    // two cases cost a stat. DT_FIFO then stands for whatever is neither file nor folder.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      if (::stat(p.c_str(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_FIFO;
      // Walking into linked folders could go round in a circle or leave the repository; a link to
      // a regular file still counts as a file.
      if (type == DT_DIR && e->d_type == DT_LNK) continue;  // not walked into
    }
    if (type == DT_DIR) {
      if (depth > 0) found = odd_entry_below(p, depth - 1);
    } else if (type != DT_REG) {
      found = p;
    }
  }
  ::closedir(d);
  return found;
}

// The folder the library will read as the repository's git folder.
fs::path git_folder_of(const fs::path& repo) {
  // Three layouts: a .git folder; a .git file whose "gitdir:" line names the folder, as linked
  // work trees and submodules have; and otherwise the path itself. A relative gitdir counts from
  // the repository folder, so "gitdir: ../main/.git/worktrees/w" in /src/w gives
  // /src/w/../main/.git/worktrees/w.
  fs::path dot = repo / ".git";
  struct stat st;
  if (::stat(dot.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dot;
  if (::stat(dot.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text = read_small(dot);
    if (text.starts_with("gitdir:")) {
      std::string rest = text.substr(7);
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.erase(0, 1);
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
      fs::path p(rest);
      return p.is_relative() ? repo / p : p;
    }
  }
  return repo;  // bare
}

// Gathers names first and judges them afterwards. files collects single paths, stores the object
// folders and configs the configuration files still to be scanned; the last two grow while they
// are walked, because each may name more of its kind. The first path that is present but neither
// file nor folder ends the check with an error that names it.
IoResult<void> check_repository_files(const fs::path& repo) {
  init_library();
  std::vector<fs::path> files;
  fs::path git = git_folder_of(repo);
  files.push_back(repo / ".git");
  fs::path common = git;
  // A linked work tree keeps HEAD and its index in its own folder, while objects, refs and config
  // lie in the folder that commondir names. Without such a file git and common are equal, and the
  // names below are simply looked at twice.
  if (std::string c = read_small(git / "commondir"); !c.empty()) {
    while (!c.empty() && std::isspace(static_cast<unsigned char>(c.back()))) c.pop_back();
    fs::path p(c);
    common = p.is_relative() ? git / p : p;
  }
  for (const fs::path& dir : {git, common})
    for (const char* name : {"HEAD", "config", "config.worktree", "index", "packed-refs", "commondir", "gitdir",
                             "shallow", "info/attributes", "info/exclude", "info/grafts", "objects/info/alternates",
                             "objects/info/packs", "FETCH_HEAD", "ORIG_HEAD", "MERGE_HEAD"})
      files.push_back(dir / name);
  // Alternate object stores, and theirs in turn, as the library follows
  // them when it first reads an object: each store's alternates file and
  // entries are looked at like the repository's own.
  std::vector<fs::path> stores{common / "objects"};
  // stores grows inside the loop, hence the index instead of iterators. The limit of 16 ends the
  // walk when two stores name each other; entries already added past it are still walked for odd
  // files below.
  for (size_t i = 0; i < stores.size() && i < 16; ++i) {
    const fs::path list = stores[i] / "info" / "alternates";
    // The first store's list is in files already, as objects/info/alternates of the common folder.
    if (i > 0) files.push_back(list);
    // Reading stops before the odd file is touched. The list is in files by now, so the loop over
    // files turns it into the error.
    if (is_problem(list)) break;  // reported below
    const std::string text = read_small(list);
    for (size_t start = 0; start < text.size();) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, (nl == std::string::npos ? text.size() : nl) - start);
      start = nl == std::string::npos ? text.size() : nl + 1;
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      fs::path store(line);
      // Relative lines count from the store that holds the list: "../../b/objects" in /r/a/objects
      // becomes /r/a/objects/../../b/objects.
      stores.push_back(store.is_relative() ? stores[i] / store : store);
    }
  }
  // Configuration files name further files; followed a few levels deep.
  // The user's and the system's are read at the first open too.
  std::vector<fs::path> configs{git / "config", common / "config", git / "config.worktree"};
  const std::pair<git_config_level_t, const char*> levels[] = {{GIT_CONFIG_LEVEL_GLOBAL, ".gitconfig"},
                                                               {GIT_CONFIG_LEVEL_XDG, "config"},
                                                               {GIT_CONFIG_LEVEL_SYSTEM, "gitconfig"},
                                                               {GIT_CONFIG_LEVEL_PROGRAMDATA, "config"}};
  for (const auto& [level, name] : levels) {
    git_buf dirs = GIT_BUF_INIT;
    // The library gives its search path as one string with colons between the folders. Each
    // folder's file goes into files, to be judged, and into configs, to be scanned for further
    // names.
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &dirs) == 0 && dirs.ptr != nullptr) {
      for (std::string_view rest = dirs.ptr; !rest.empty();) {
        const size_t cut = rest.find(':');
        if (std::string_view dir = rest.substr(0, cut); !dir.empty()) {
          files.push_back(fs::path(std::string(dir)) / name);
          configs.push_back(files.back());
        }
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      }
    }
    git_buf_dispose(&dirs);
    git_error_clear();
  }
  // Included files are appended and scanned in their turn, so includes of includes are followed. A
  // file that includes itself would go on without end; the limit of 64 scanned files stops that.
  for (size_t i = 0; i < configs.size() && i < 64; ++i) {
    for (fs::path& ref : config_references(configs[i])) {
      files.push_back(ref);
      configs.push_back(std::move(ref));
    }
  }
  for (const fs::path& f : files)
    if (is_problem(f))
      return base::io_error(IoErrorKind::InvalidData,
                            fmt::format("{}: {} is not a regular file; the repository is not opened",
                                        display_of(repo), display_of(f)));
  // In a linked work tree some refs are its own, so both refs folders are walked, and with them
  // every object store found above. The single files come first because looking at them is cheap,
  // while a store may hold many thousands of entries.
  std::vector<fs::path> walked{common / "refs", git / "refs"};
  walked.insert(walked.end(), stores.begin(), stores.end());
  for (const fs::path& dir : walked) {
    if (auto odd = odd_entry_below(dir, 4))
      return base::io_error(IoErrorKind::InvalidData,
                            fmt::format("{}: {} is not a regular file; the repository is not opened",
                                        display_of(repo), display_of(*odd)));
  }
  return {};
}

// NO_SEARCH keeps the library from climbing to a parent folder, so a plain folder inside some
// repository is an error and not that outer repository. Whatever the cause, a failed open is
// reported as NotFound with the library's text.
IoResult<RepoPtr> open_repo(const fs::path& path) {
  init_library();
  git_repository* repo = nullptr;
  if (git_repository_open_ext(&repo, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
    return base::io_error(IoErrorKind::NotFound,
                          fmt::format("{}: not a git repository: {}", display_of(path), library_message()));
  return RepoPtr(repo);
}

// The first open of a repository, after its files were looked at, on a
// thread of its own with a deadline: should the library still block on
// something no check foresaw, the caller gets an error and the thread is
// left behind rather than the whole program.
IoResult<RepoPtr> open_repo_checked(const fs::path& path) {
  if (auto ok = check_repository_files(path); !ok) return std::unexpected(ok.error());
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<IoResult<RepoPtr>> result;
  };
  // Held by both sides: after a timeout the caller returns while the thread may still be running,
  // and the state it writes to must outlive the caller's frame. A handle that arrives late is
  // freed with the last reference. path is captured by value for the same reason.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, path] {
    base::set_current_thread_name("quibra-git-open");
    // Opened before the mutex is taken. Were it held during the open, the waiting caller could not
    // take it back when the time is up and the deadline would have no effect.
    auto r = open_repo(path);
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  // The predicate is tested before the first wait too, so a thread that finished before this line
  // is reached is not missed.
  if (!shared->cv.wait_for(lock, kOpenDeadline, [&] { return shared->result.has_value(); }))
    return base::io_error(IoErrorKind::TimedOut,
                          fmt::format("{}: opening the repository took longer than {} seconds", display_of(path),
                                      kOpenDeadline.count()));
  return std::move(*shared->result);
}

// The folder the repository was opened from, to open more handles on it.
fs::path reopen_path(git_repository* repo) {
  // A bare repository has no work tree; its git folder is then the path that opens it again.
  const char* wd = git_repository_workdir(repo);
  return fs::path(wd != nullptr ? wd : git_repository_path(repo));
}

ObjectId id_of(const git_oid& oid) {
  ObjectId id;
  std::memcpy(id.data(), oid.id, id.size());
  return id;
}

git_oid oid_of(const ObjectId& id) {
  git_oid oid;
  std::memcpy(oid.id, id.data(), id.size());
  return oid;
}

std::string hex_of(const ObjectId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (uint8_t b : id) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

SystemTime time_of(int64_t seconds, int64_t nanos) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) +
                                                                     std::chrono::nanoseconds(nanos)));
}

// Takes capitals as well, because this text comes from whoever names the revision. Exactly 40
// digits are asked for: a shorter id may become ambiguous as objects are added, so it does not
// count as full.
bool is_full_hex_id(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_regular_follow(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The object store is inside the repository: a link there could lead anywhere.
bool is_regular_no_follow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unexpected<IoError> unsupported(std::string message) {
  return base::io_error(IoErrorKind::Unsupported, std::move(message));
}

// Size, modification and change time of the index file, following links;
// none when it cannot be read.
GitSource::Index identity_of(const struct stat& sb) {
  GitSource::Index out;
  out.identity = content::DiskIdentity{.len = static_cast<uint64_t>(sb.st_size),
                                       .modified = time_of(sb.st_mtim.tv_sec, sb.st_mtim.tv_nsec),
                                       .changed = time_of(sb.st_ctim.tv_sec, sb.st_ctim.tv_nsec)};
  out.device = sb.st_dev;
  out.inode = sb.st_ino;
  return out;
}

GitSource::Index index_identity(const fs::path& path) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return {};
  return identity_of(sb);
}

// The index file's bytes with the identity of exactly those bytes: git
// replaces the file by renaming a new one over it, never writing in place.
// None when it cannot be read whole.
std::optional<std::pair<std::string, GitSource::Index>> read_index_image(const fs::path& path) {
  // The identity comes from fstat on the open descriptor. A rename over the path during the read
  // leaves this descriptor on the old file, so bytes and identity still belong together, which a
  // stat of the path could not promise.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return std::nullopt;
  std::string bytes;
  const auto want = static_cast<size_t>(sb.st_size);
  size_t got = 0;
  // Reads straight into the string without clearing it first; the count returned becomes its
  // length. A file that ends early thus leaves got below want and is refused below instead of
  // being compared as a complete index. An interrupted read is tried again.
  bytes.resize_and_overwrite(want, [&](char* buf, size_t n) {
    while (got < n) {
      ssize_t r = ::read(fd, buf + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
  });
  if (got != want) return std::nullopt;
  return std::pair{std::move(bytes), identity_of(sb)};
}

// Both unreadable, or the same file with the same size and times.
bool same_index(const GitSource::Index& a, const GitSource::Index& b) {
  // One readable and one unreadable file differ, which makes a vanished or newly written index
  // count as a change.
  if (!a.identity || !b.identity) return !a.identity && !b.identity;
  return *a.identity == *b.identity && a.device == b.device && a.inode == b.inode;
}

}  // namespace

IoError invalid_data(std::string_view label, std::string_view text) {
  return IoError{IoErrorKind::InvalidData, fmt::format("{}: {}", label, text)};
}

// Handles on one repository, one per concurrent operation.
class RepoPool {
 public:
  explicit RepoPool(fs::path path, RepoPtr first) : path_(std::move(path)) { free_.push_back(std::move(first)); }

  // A handle on loan. The destructor gives it back, and the test there skips a lease whose handle
  // has moved on to another. It points at the pool, so the pool has to outlive its leases.
  class Lease {
   public:
    Lease(RepoPool* pool, RepoPtr repo) : pool_(pool), repo_(std::move(repo)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (repo_) pool_->give_back(std::move(repo_));
    }
    git_repository* get() const { return repo_.get(); }

   private:
    RepoPool* pool_;
    RepoPtr repo_;
  };

  // Never waits for a handle: with none free, a new one is opened, and that happens after the lock
  // is released so that a slow open does not hold up other threads. The open is the plain one,
  // without the file checks and deadline of the first.
  IoResult<Lease> take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        RepoPtr r = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(r));
      }
    }
    auto r = open_repo(path_);
    if (!r) return std::unexpected(r.error());
    return Lease(this, *std::move(r));
  }

 private:
  void give_back(RepoPtr r) {
    std::lock_guard lock(mu_);
    // At most 16 idle handles are kept. After a burst of 20 parallel operations the last four to
    // finish free theirs.
    if (free_.size() < 16) free_.push_back(std::move(r));
  }

  fs::path path_;
  std::mutex mu_;
  std::vector<RepoPtr> free_;
};

// Object sizes from their headers, through one repository lease and one
// object database handle taken on first use.
class HeaderReader {
 public:
  // Holds references to the pool and the display name and a bare pointer to the pack sizes, so it
  // is meant as a local in a call on the object that owns them. Constructing one takes no handle;
  // that waits for the first size the packs do not know.
  HeaderReader(RepoPool& pool, const PackSizes* packs, const std::string& display)
      : pool_(pool), packs_(packs), display_(display) {}

  IoResult<uint64_t> size_of(const ObjectId& id) {
    if (packs_ != nullptr)
      if (auto size = packs_->size_of(id)) return *size;
    if (!odb_) {
      auto lease = pool_.take();
      if (!lease) return std::unexpected(invalid_data(display_, lease.error().message));
      git_odb* odb = nullptr;
      if (git_repository_odb(&odb, lease->get()) != 0) return std::unexpected(invalid_data(display_, library_message()));
      // Kept only once the database handle is there. If the step before fails, the lease goes back
      // to the pool and a later call starts afresh.
      lease_.emplace(*std::move(lease));
      odb_.reset(odb);
    }
    git_oid oid = oid_of(id);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    // Reads the object's type and size without unpacking its content, which is what makes listing
    // a folder of large files affordable.
    if (git_odb_read_header(&size, &type, odb_.get(), &oid) != 0)
      return std::unexpected(
          invalid_data(display_, fmt::format("cannot read object {}: {}", hex_of(id), library_message())));
    return size;
  }

 private:
  RepoPool& pool_;
  const PackSizes* packs_;
  const std::string& display_;
  std::optional<RepoPool::Lease> lease_;
  OdbPtr odb_;  // released before the lease it came from
};

// Answers which conversion attributes hold for a path, through a repository handle whose index is
// that of the reading. Copies share the handle and its mutex, so readings that carry the same
// lookup still take turns on it. get does not lock by itself: call it inside locked.
class AttributeLookup {
 public:
  AttributeLookup(RepoPtr repo) : shared_(std::make_shared<Shared>(std::move(repo))) {}
  // A later reading whose attribute files are unchanged looks up through the
  // same handle.
  AttributeLookup(const AttributeLookup&) = default;

  // Holds the lookup's lock while `f` runs.
  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(shared_->mu);
    return f(*this);
  }

  IoResult<ConvertAttrs> get(const std::string& key) {
    git_attr_options opts = GIT_ATTR_OPTIONS_INIT;
    // The reading's index only: never the work tree's .gitattributes.
    opts.flags = GIT_ATTR_CHECK_INDEX_ONLY;
    // The pointers filled in belong to the library; a string value is copied into the result while
    // the caller still holds the lock. Values come back in the order of the names, which is what
    // lets Attr and the filter test in hints use fixed positions.
    std::array<const char*, 6> values{};
    std::array<const char*, 6> names = kConvertAttributes;
    if (git_attr_get_many_ext(values.data(), shared_->repo.get(), &opts, key.c_str(), names.size(), names.data()) != 0)
      return base::io_error(IoErrorKind::InvalidData, fmt::format("{}: {}", key, library_message()));
    ConvertAttrs out;
    for (size_t i = 0; i < values.size(); ++i) {
      switch (git_attr_value(values[i])) {
        case GIT_ATTR_VALUE_UNSPECIFIED: break;
        case GIT_ATTR_VALUE_TRUE: out[i].state = AttrValue::State::Set; break;
        case GIT_ATTR_VALUE_FALSE: out[i].state = AttrValue::State::Unset; break;
        case GIT_ATTR_VALUE_STRING:
          out[i].state = AttrValue::State::Value;
          out[i].value = values[i];
          break;
      }
    }
    return out;
  }

 private:
  struct Shared {
    explicit Shared(RepoPtr r) : repo(std::move(r)) {}
    std::mutex mu;
    RepoPtr repo;
  };
  std::shared_ptr<Shared> shared_;
};

// Keys, text and slots can be copied as they are because slots hold positions, not addresses.
// Entries live in blocks and get new addresses, so pointers into the old table do not fit the
// copy; patched_reading translates them.
GitEntries::GitEntries(const GitEntries& o) : text_(o.text_), keys_(o.keys_), slots_(o.slots_) {
  blocks_.reserve(o.blocks_.size());
  for (size_t b = 0; b < o.blocks_.size(); ++b) {
    auto block = std::make_unique<GitEntry[]>(kBlockMask + 1);
    // The last block may be partly filled: only the entries below size() are copied, the rest stay
    // as make_unique built them.
    const size_t n = std::min(kBlockMask + 1, o.size() - (b << kBlockBits));
    for (size_t i = 0; i < n; ++i) {
      // Entries hold no resources: a copy made in place keeps a known length.
      std::destroy_at(&block[i]);
      std::construct_at(&block[i], o.blocks_[b][i]);
    }
    blocks_.push_back(std::move(block));
  }
}

// Mixes eight bytes at a time and the remainder singly: a key of 11 bytes takes one word and three
// single steps. memcpy reads the word because the key need not be aligned. The result depends on
// the machine's byte order, so it is for tables in memory and not for storing.
uint32_t GitEntries::hash_of(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < key.size(); ++i) h = (h ^ static_cast<unsigned char>(key[i])) * 0x100000001B3ull;
  // Keys differ mostly in their last bytes; the finish spreads them to the low bits.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

// Keeps the number of slots a power of two and at least twice the number of keys: 100 keys give
// 256 slots. Being at most half full is what ends each probe, since the loops here and in find_at
// have no other limit. The table never shrinks.
void GitEntries::grow_slots(size_t want) {
  size_t cap = 16;
  while (cap < want * 2) cap *= 2;
  if (cap <= slots_.size()) return;
  std::vector<uint64_t> fresh(cap, 0);
  const size_t mask = cap - 1;
  for (size_t i = 0; i < keys_.size(); ++i)
    for (size_t at = keys_[i].hash & mask;; at = (at + 1) & mask)
      if (fresh[at] == 0) {
        // A slot packs the key's hash into the upper 32 bits and its position plus one into the
        // lower 32. The plus one keeps the first entry with a hash of zero apart from an empty
        // slot, which is 0.
        fresh[at] = uint64_t{keys_[i].hash} << 32 | (i + 1);
        break;
      }
  slots_ = std::move(fresh);
}

void GitEntries::reserve(size_t n) {
  grow_slots(n);
  keys_.reserve(n);
  blocks_.reserve((n >> kBlockBits) + 1);
}

// Probes from the hash's slot onward until an empty one. The stored hash is compared first, so the
// key's text is fetched only for a likely match; length and bytes then decide, because two keys
// can share a hash.
const GitEntry* GitEntries::find_at(std::string_view key, uint32_t hash) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return nullptr;
    if (static_cast<uint32_t>(slot >> 32) != hash) continue;
    const size_t i = static_cast<uint32_t>(slot) - 1;
    const Key& k = keys_[i];
    if (k.length == key.size() && std::memcmp(text_.data() + k.offset, key.data(), key.size()) == 0)
      return &entry(i);
  }
}

// The bool tells whether the entry is new; a new one holds default values for the caller to fill
// in. The hash must be hash_of the same key, otherwise later look-ups miss it. Adding keys may
// rebuild the slots but never moves an entry: blocks are allocated whole and stay put, so the
// pointers that GitChild holds remain good.
std::pair<GitEntry*, bool> GitEntries::try_emplace(std::string_view key, uint32_t hash) {
  if (const GitEntry* found = find_at(key, hash)) return {const_cast<GitEntry*>(found), false};
  QUIBRA_INVARIANT(keys_.size() < std::numeric_limits<uint32_t>::max(), "invariant: a reading's entries fit the table");
  // Grown before the key is added, to keep the table at most half full. With 16 slots the ninth
  // key makes 18 exceed 16, and asking for 16 keys' worth gives 32 slots, so the size doubles.
  if ((keys_.size() + 1) * 2 > slots_.size()) grow_slots(std::max<size_t>(keys_.size() + 1, slots_.size()));
  const size_t i = keys_.size();
  if ((i >> kBlockBits) == blocks_.size()) blocks_.push_back(std::make_unique<GitEntry[]>(kBlockMask + 1));
  // The offset is the text's length before the append in the next statement; swapping the two
  // would make it point past the key.
  keys_.push_back(Key{.offset = text_.size(), .length = static_cast<uint32_t>(key.size()), .hash = hash});
  text_.append(key);
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask)
    if (slots_[at] == 0) {
      slots_[at] = uint64_t{hash} << 32 | (i + 1);
      break;
    }
  return {&entry(i), true};
}

const GitEntry& GitEntries::at(std::string_view key) const {
  const GitEntry* e = find(key);
  QUIBRA_INVARIANT(e != nullptr, "invariant: the key is in the reading");
  return *e;
}

// Defined here and not in the header because AttributeLookup, which the state owns through a
// unique_ptr, is a complete type only in this file.
GitState::GitState() = default;
GitState::~GitState() = default;
GitState::GitState(GitState&&) noexcept = default;
GitState& GitState::operator=(GitState&&) noexcept = default;

struct GitFs::Config {
  ConvertConfig convert;
};

namespace {

// Whether any attribute can be set for any path: a .gitattributes in the
// index, or an attribute file of the repository, the user or the system.
bool is_attribute_file(std::string_view path) {
  // "/.gitattributes" is 15 characters long, so the length test asks for a folder name in front of
  // it; "src/.gitattributes" counts and "x.gitattributes" does not.
  return path == ".gitattributes" || (path.size() > 15 && path.ends_with("/.gitattributes"));
}

bool index_has_attribute_file(git_index* index) {
  size_t n = git_index_entrycount(index);
  for (size_t i = 0; i < n; ++i)
    if (is_attribute_file(git_index_get_byindex(index, i)->path)) return true;
  return false;
}

// Errs towards true: a configured core.attributesfile counts even if the file is missing. True
// only costs the building of a lookup, while a wrong false would leave conversions out. The tests
// run from the cheapest to the ones that look into several folders.
bool attributes_possible(git_repository* repo, bool attribute_file_in_reading) {
  if (attribute_file_in_reading) return true;
  if (is_regular_follow(fs::path(git_repository_commondir(repo)) / "info" / "attributes")) return true;
  git_config* cfg = nullptr;
  if (git_repository_config_snapshot(&cfg, repo) == 0) {
    ConfigPtr owned(cfg);
    git_buf buf = GIT_BUF_INIT;
    bool set = git_config_get_string_buf(&buf, cfg, "core.attributesfile") == 0;
    git_buf_dispose(&buf);
    if (set) return true;
  }
  // A setting that is absent leaves an error message behind, which would otherwise be reported as
  // the cause of some later failure.
  git_error_clear();
  fs::path xdg;
  // XDG_CONFIG_HOME, if set and not empty, replaces the folder below HOME altogether; the two are
  // not both searched.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0') {
    xdg = fs::path(x) / "git" / "attributes";
  } else if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    xdg = fs::path(h) / ".config" / "git" / "attributes";
  }
  if (!xdg.empty() && is_regular_follow(xdg)) return true;
  git_buf sys = GIT_BUF_INIT;
  bool found = false;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, &sys) == 0 && sys.ptr != nullptr) {
    std::string_view dirs = sys.ptr;
    while (!found && !dirs.empty()) {
      size_t cut = dirs.find(':');
      std::string_view dir = dirs.substr(0, cut);
      if (!dir.empty() && is_regular_follow(fs::path(std::string(dir)) / "gitattributes")) found = true;
      dirs = cut == std::string_view::npos ? std::string_view() : dirs.substr(cut + 1);
    }
  }
  git_buf_dispose(&sys);
  git_error_clear();
  return found;
}

// A submodule has no kind of its own and comes out as File, which is why code that reads content
// also compares the mode with kModeSubmodule.
EntryKind kind_of_mode(uint32_t mode) {
  return mode == kModeFolder ? EntryKind::Folder : mode == kModeLink ? EntryKind::Link : EntryKind::File;
}

// An index entry's fields; its length is read again on demand.
void fill_entry(GitEntry& g, uint32_t mode, const ObjectId& id, int32_t mtime_seconds, uint32_t mtime_nanoseconds) {
  // Both fields zero means that the index holds no time for the entry, so none is shown instead of
  // the start of 1970.
  if (mtime_seconds == 0 && mtime_nanoseconds == 0) {
    g.modified.reset();
  } else {
    g.modified = time_of(mtime_seconds, mtime_nanoseconds);  // carries nanoseconds past a second
  }
  g.mode = mode;
  g.id = id;
  g.kind = kind_of_mode(mode);
  // A copied entry may carry the length of its former content; clearing it makes len_of work it
  // out again. Relaxed order is enough because the reading is not yet visible to other threads.
  g.len.store(GitEntry::kUnset, std::memory_order_relaxed);
}

// The folder the last entry went into: index entries come in path order,
// so most entries share it and need no walk through their folders.
struct LastFolder {
  // children points into a list held by GitState::children, so it relies on that map keeping its
  // values in place as it grows. An entry in another folder replaces both fields.
  std::string key;
  std::vector<GitChild>* children = nullptr;
};

// Adds one index entry and whatever folders lead to it. For "src/a.c" the walk adds "src" under
// the root list and "a.c" under "src"; a following "src/b.c" finds its folder in last and goes
// straight to that list. The caller has made sure that the key is usable and not in the table yet.
void add_entry(GitState& st, std::string key, const git_index_entry& e, std::optional<SystemTime> commit_time,
               bool use_commit_time, LastFolder& last) {
  size_t cut = key.rfind('/');
  std::string_view folder = cut == std::string::npos ? std::string_view() : std::string_view(key).substr(0, cut);
  GitEntry* leaf = nullptr;
  size_t start = 0;
  if (last.children != nullptr && folder == last.key) {
    leaf = &st.entries[key];
    last.children->push_back(GitChild{key.substr(cut == std::string::npos ? 0 : cut + 1), leaf});
    start = std::string::npos;
  }
  // Folders along the way, and each name under its parent.
  for (; start != std::string::npos;) {
    size_t slash = key.find('/', start);
    std::string parent = start == 0 ? std::string() : key.substr(0, start - 1);
    std::string name = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash == std::string::npos) {
      leaf = &st.entries[key];
      std::vector<GitChild>& kids = st.children[parent];
      kids.push_back(GitChild{std::move(name), leaf});
      last.key = std::move(parent);
      last.children = &kids;
      break;
    }
    // The folder goes into its parent's list on each walk, even if its entry exists: "src/x/b"
    // after "src/a" lists "src" twice under the root. resolve sorts the lists and removes the
    // repeats at the end, so the lists must not be read before that.
    auto [folder_entry, inserted] = st.entries.try_emplace(std::string_view(key).substr(0, slash));
    // commit_time is empty for an index, so its folders carry no time.
    if (inserted) folder_entry->modified = commit_time;
    st.children[parent].push_back(GitChild{std::move(name), folder_entry});
    start = slash + 1;
  }
  GitEntry& g = *leaf;
  if (use_commit_time) {
    fill_entry(g, e.mode, id_of(e.id), 0, 0);
    g.modified = commit_time;
  } else {
    fill_entry(g, e.mode, id_of(e.id), e.mtime.seconds, e.mtime.nanoseconds);
  }
}


using TreePtr = Owned<git_tree, git_tree_free>;

bool usable_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Every component usable: "/a", "a//b" or "a/./b" would make a folder that
// holds itself or a name no file system can take.
bool usable_key(std::string_view key) {
  // Checks each piece between slashes, the last one included, so an empty key and one ending in a
  // slash are refused as well.
  for (size_t start = 0;;) {
    size_t slash = key.find('/', start);
    if (!usable_name(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string dropped_text(std::string_view key, std::string_view label, std::string_view why) {
  return fmt::format("{} in {}: {}; it is not shown", clipped_text(key), label, why);
}

std::unexpected<IoError> too_many_entries(std::string_view label) {
  return base::io_error(IoErrorKind::InvalidData,
                        fmt::format("revision {} holds more than {} entries", label, kMaxEntries));
}

// One tree's entries as the library parsed them, in tree order.
struct TreeItem {
  std::string name;  // the bytes the tree holds
  uint32_t mode;     // as the library normalises it
  bool tree;
  ObjectId id;
};

// Every distinct tree below a root, each read once: level by level, the
// trees of a level on the pool, each thread through a repository handle of
// its own (the library's handles serve one thread at a time).
struct TreeTable {
  struct IdHash {
    // An object id is itself a hash, so its first eight bytes are spread well enough to serve as
    // they are.
    size_t operator()(const ObjectId& id) const {
      uint64_t h;
      std::memcpy(&h, id.data(), sizeof h);
      return static_cast<size_t>(h);
    }
  };
  std::unordered_map<ObjectId, uint32_t, IdHash> at;  // position in `trees`
  std::vector<std::vector<TreeItem>> trees;           // [0] is the root
};

// Copies everything out, because the names and ids the library returns belong to the tree and are
// gone once it is freed.
std::vector<TreeItem> items_of(const git_tree* tree) {
  const size_t n = git_tree_entrycount(tree);
  std::vector<TreeItem> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const git_tree_entry* te = git_tree_entry_byindex(tree, i);
    out.push_back(TreeItem{.name = git_tree_entry_name(te),
                           .mode = static_cast<uint32_t>(git_tree_entry_filemode(te)),
                           .tree = git_tree_entry_type(te) == GIT_OBJECT_TREE,
                           .id = id_of(*git_tree_entry_id(te))});
  }
  return out;
}

// Stops once more distinct entries than a reading may show were read: the
// reading would refuse them anyway.
IoResult<TreeTable> read_tree_table(git_repository* repo, git_tree* root, std::string_view label) {
  // The table is keyed by object id, so a folder that appears in many places is read once and
  // shared. read_trees and count_entries rely on each subtree named in the table having its
  // position in at.
  TreeTable t;
  t.at.emplace(id_of(*git_tree_id(root)), 0);
  t.trees.push_back(items_of(root));
  uint64_t items = t.trees[0].size();
  // Handles free for a task to take: the caller's first, then more opened as
  // threads need them.
  std::mutex mu;
  // free holds bare pointers and opened owns the handles made here; repo stays the caller's.
  // opened lives until the function returns, so no pointer in free outlasts its handle.
  std::vector<git_repository*> free{repo};
  std::vector<RepoPtr> opened;
  const fs::path again = reopen_path(repo);
  std::vector<uint32_t> level{0};
  while (!level.empty()) {
    std::vector<uint32_t> next;
    std::vector<ObjectId> ids;
    for (uint32_t parent : level)
      for (const TreeItem& item : t.trees[parent])
        if (item.tree && t.at.emplace(item.id, static_cast<uint32_t>(t.trees.size())).second) {
          next.push_back(static_cast<uint32_t>(t.trees.size()));
          ids.push_back(item.id);
          t.trees.emplace_back();
        }
    std::vector<std::optional<std::string>> failed(next.size());
    base::Pool::shared().for_each(next.size(), [&](size_t i) {
      git_repository* r = nullptr;
      {
        std::lock_guard lock(mu);
        if (!free.empty()) {
          r = free.back();
          free.pop_back();
        }
      }
      if (r == nullptr) {
        // Opened outside the lock, so other tasks can go on taking and returning handles
        // meanwhile. If it fails, only this task's place in failed is set, and the others finish
        // before the error is returned.
        auto fresh = open_repo(again);
        if (!fresh) {
          failed[i] = fresh.error().message;
          return;
        }
        r = fresh->get();
        std::lock_guard lock(mu);
        opened.push_back(*std::move(fresh));
      }
      git_tree* sub = nullptr;
      git_oid oid = oid_of(ids[i]);
      if (git_tree_lookup(&sub, r, &oid) != 0) {
        // Fetched here on the pool's thread, since the library's message cannot be seen from the
        // caller's thread.
        failed[i] = library_message();
      } else {
        TreePtr owned(sub);
        t.trees[next[i]] = items_of(sub);
      }
      std::lock_guard lock(mu);
      free.push_back(r);
    });
    for (size_t i = 0; i < next.size(); ++i) {
      if (failed[i]) return std::unexpected(invalid_data(label, *failed[i]));
      items += t.trees[next[i]].size();
    }
    // Tested once per level and counting each distinct tree once. It bounds the reading; how often
    // the trees are repeated in paths is for count_entries to find out.
    if (items > kMaxEntries) return too_many_entries(label);
    level = std::move(next);
  }
  return t;
}

// How many entries the trees below the root name, counted once per distinct
// tree and stopped as soon as the count passes the budget: a tree bomb (a
// few trees that name each other many times over) is refused without
// building millions of entries.
uint64_t count_entries(const TreeTable& t) {
  // Walks with a stack of its own, so deep nesting does not use up the thread's stack, and notes
  // each tree's total for reuse. Take a root that names tree A twice, where A holds 3 files: the
  // first visit makes 1 + 3, the second adds 1 and the noted 3, which gives 8 with A walked once.
  // A tree cannot contain itself, as its id is the hash of its content.
  constexpr uint64_t kNotYet = ~uint64_t{0};
  struct Frame {
    uint32_t tree;
    size_t next = 0;
    uint64_t sum = 0;
  };
  std::vector<uint64_t> counted(t.trees.size(), kNotYet);
  std::vector<Frame> stack{{0}};
  uint64_t total = 0;
  uint64_t running = 0;  // every entry counted so far
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<TreeItem>& items = t.trees[top.tree];
    if (top.next == items.size()) {
      // Copied before pop_back, which ends the life of the frame that top refers to.
      uint64_t sum = top.sum;
      counted[top.tree] = sum;
      stack.pop_back();
      if (stack.empty()) total = sum;
      else stack.back().sum += sum;
      continue;
    }
    const TreeItem& item = items[top.next++];
    // The name itself counts, be it file or folder, before anything below it is added.
    ++top.sum;
    // A partial count past the budget is enough: the whole can only be larger.
    if (++running > kMaxEntries) return running;
    if (!item.tree) continue;
    const uint32_t sub = t.at.at(item.id);
    if (counted[sub] != kNotYet) {
      top.sum += counted[sub];
      running += counted[sub];
      if (running > kMaxEntries) return running;
      continue;
    }
    stack.push_back(Frame{sub});
  }
  return total;
}

// Walks the tree table depth first and fills entries and child lists. One string, key, serves all
// levels: each frame knows how much of it is its own, and the rest is cut off before the next
// item. Names that cannot be used are noted in dropped and skipped, whereas too many entries end
// the reading with an error.
IoResult<void> read_trees(GitState& st, const TreeTable& trees, std::optional<SystemTime> commit_time,
                          bool& attribute_file, std::string_view label) {
  struct Frame {
    size_t key_length;  // of `key` while this frame is on top
    const std::vector<TreeItem>* items;
    size_t next = 0;
    std::vector<GitChild>* kids = nullptr;  // set once the folder is shown
    uint32_t hash = 0;                      // of this folder's own key
    // Of each entry's key as its raw name makes it, taken when the tree is
    // pushed so that the table's slots are fetched side by side.
    std::vector<uint32_t> hashes;
  };
  auto make = [&](std::string_view key, uint32_t hash, uint32_t mode, const ObjectId& id) {
    GitEntry& g = *st.entries.try_emplace(key, hash).first;
    g.modified = commit_time;
    g.mode = mode;
    g.id = id;
    g.kind = kind_of_mode(mode);
    return &g;
  };
  // The key of the frame on top, then of the entry being read.
  std::string key;
  std::string ahead;  // the keys hashed ahead
  auto hash_ahead = [&](Frame& f) {
    // Needs key to start with this folder's path, so it has to run right after the frame is
    // pushed. Hashing a folder's names in one go lets the prefetches overlap; the look-ups that
    // follow then find their slots in the cache more often.
    const size_t n = f.items->size();
    f.hashes.resize(n);
    ahead.assign(key, 0, f.key_length);
    if (!ahead.empty()) ahead += '/';
    const size_t base = ahead.size();
    for (size_t i = 0; i < n; ++i) {
      ahead.resize(base);
      ahead += (*f.items)[i].name;
      f.hashes[i] = GitEntries::hash_of(ahead);
      st.entries.prefetch(f.hashes[i]);
    }
  };
  uint64_t seen = 0;
  std::vector<Frame> stack;
  // The root's list is set from the start, since the root has no entry of its own. show_folders
  // depends on that: its search upward ends at the root at the latest, so there is always a frame
  // above the first one it shows.
  stack.push_back(Frame{.key_length = 0, .items = &trees.trees[0], .next = 0, .kids = &st.children[""]});
  stack.back().kids->reserve(trees.trees[0].size());
  hash_ahead(stack.back());
  // Shows every folder on the stack that is not shown yet, outermost first.
  auto show_folders = [&] {
    size_t i = stack.size();
    while (i > 0 && stack[i - 1].kids == nullptr) --i;
    for (; i < stack.size(); ++i) {
      Frame& f = stack[i];
      std::string_view folder = std::string_view(key).substr(0, f.key_length);
      const size_t above = stack[i - 1].key_length;
      // Cuts the last component out of the path: for "a/b/c" under "a/b" the name starts at 3 + 1.
      // Directly under the root there is no slash to skip.
      std::string_view name = folder.substr(above == 0 ? 0 : above + 1);
      stack[i - 1].kids->push_back(GitChild{std::string(name), make(folder, f.hash, kModeFolder, {})});
      f.kids = &st.children[std::string(folder)];
      f.kids->reserve(f.items->size());
    }
  };
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop_back();
      continue;
    }
    // Drops what the previous item or a finished subfolder left behind, so that key is this
    // folder's path again.
    key.resize(top.key_length);
    const size_t at = top.next++;
    const TreeItem& item = (*top.items)[at];
    // Trees name a handful of objects that may be shared: a few hundred
    // bytes can describe millions of entries.
    if (++seen > kMaxEntries) return too_many_entries(label);
    std::string name = lossy_text(item.name);
    if (!usable_name(name)) {
      st.dropped.push_back(dropped_text(key.empty() ? name : key + "/" + name, label, "its name is unusable"));
      continue;
    }
    if (!key.empty()) key += '/';
    key += name;
    // For a folder this skips everything below it with a single message, as any path inside would
    // be longer still.
    if (key.size() > kMaxKeyLength) {
      st.dropped.push_back(dropped_text(key, label, fmt::format("its path is longer than {} bytes", kMaxKeyLength)));
      continue;
    }
    // A name that is not UTF-8 keys the table by its repaired text.
    const uint32_t hash = name == item.name ? top.hashes[at] : GitEntries::hash_of(key);
    if (item.tree) {
      // push_back may move the frames, so top must not be used after this line. item refers to the
      // tree table and is not affected.
      stack.push_back(Frame{.key_length = key.size(), .items = &trees.trees[trees.at.at(item.id)], .hash = hash});
      hash_ahead(stack.back());
      continue;
    }
    // Has to come before the push into kids, which is null for a folder that is not shown yet.
    show_folders();
    if (is_attribute_file(key)) attribute_file = true;
    stack.back().kids->push_back(GitChild{std::move(name), make(key, hash, item.mode, item.id)});
  }
  return {};
}
}  // namespace

// Builds a complete reading from the index file or from a revision. Both branches fill entries and
// children and may leave an index behind for attribute look-ups; the common end attaches the
// lookup and then sorts and cleans the child lists. It touches no member of GitFs, so a failure
// leaves the current reading as it was.
IoResult<GitState> GitFs::resolve(git_repository* repo, const GitRoot& root, std::string_view label) {
  GitState st;
  IndexPtr index;
  std::optional<SystemTime> commit_time;
  bool use_commit_time = false;
  if (root.is_index()) {
    fs::path index_path = fs::path(git_repository_path(repo)) / "index";
    // Taken before the library opens the file. If the file is replaced between the two steps, the
    // older identity is recorded, and the next reload sees a difference and reads again; the other
    // way round the change would go unnoticed.
    GitSource::Index src = index_identity(index_path);
    ::git_index* idx = nullptr;
    if (git_index_open(&idx, index_path.c_str()) != 0) return std::unexpected(invalid_data(label, library_message()));
    index.reset(idx);
    st.source.value = src;
    size_t n = git_index_entrycount(index.get());
    // The extra quarter makes room for folders, which have entries of their own but no line in the
    // index.
    st.entries.reserve(n + n / 4);
    st.children[""];
    if (n > kMaxEntries) return too_many_entries(label);
    LastFolder last;
    for (size_t i = 0; i < n; ++i) {
      const git_index_entry* e = git_index_get_byindex(index.get(), i);
      // Stage 0 is a normal entry. A conflicted path has up to three others instead: 1 for the
      // common ancestor, 2 for our side and 3 for theirs. Stage 2 is the one shown.
      int stage = git_index_entry_stage(e);
      std::string key = lossy_text(e->path);
      if (!usable_key(key)) {
        // Only told for a stage that would have been shown, so a conflicted path is not reported
        // up to three times.
        if (stage == 0 || stage == 2) st.dropped.push_back(dropped_text(key, label, "its path is unusable"));
        continue;
      }
      if (key.size() > kMaxKeyLength) {
        if (stage == 0 || stage == 2)
          st.dropped.push_back(
              dropped_text(key, label, fmt::format("its path is longer than {} bytes", kMaxKeyLength)));
        continue;
      }
      // Noted before stages 1 and 3 are skipped, so a path that exists only on their side is still
      // known as conflicted and write_file refuses it.
      if (stage != 0) st.conflicted.insert(key);
      if (stage != 0 && stage != 2) continue;
      // Paths that differ only in bytes that are not UTF-8 meet here.
      if (st.entries.contains(key)) {
        st.dropped.push_back(dropped_text(key, label, "another entry of the same name is shown"));
        continue;
      }
      add_entry(st, std::move(key), *e, commit_time, use_commit_time, last);
    }
  } else {
    const std::string& rev = std::get<GitRoot::Rev>(root.value).rev;
    git_object* found = nullptr;
    if (git_revparse_single(&found, repo, rev.c_str()) != 0)
      return base::io_error(IoErrorKind::NotFound,
                            fmt::format("{}: cannot resolve revision: {}", label, library_message()));
    ObjectPtr obj(found);
    // A tag can point at another tag, hence the loop. The target is fetched before reset frees the
    // tag it came from.
    while (git_object_type(obj.get()) == GIT_OBJECT_TAG) {
      git_object* target = nullptr;
      if (git_tag_target(&target, reinterpret_cast<git_tag*>(obj.get())) != 0)
        return std::unexpected(invalid_data(label, library_message()));
      obj.reset(target);
    }
    git_tree* tree = nullptr;
    switch (git_object_type(obj.get())) {
      case GIT_OBJECT_TREE:
        // A bare tree has no commit and so no time; its entries are shown without one.
        st.source.value = GitSource::Tree{id_of(*git_object_id(obj.get()))};
        tree = reinterpret_cast<git_tree*>(obj.get());
        break;
      case GIT_OBJECT_COMMIT: {
        auto* commit = reinterpret_cast<git_commit*>(obj.get());
        git_tree* t = nullptr;
        if (git_commit_tree(&t, commit) != 0) return std::unexpected(invalid_data(label, library_message()));
        st.source.value = GitSource::Commit{id_of(*git_object_id(obj.get())), id_of(*git_tree_id(t))};
        obj.reset(reinterpret_cast<git_object*>(t));
        tree = t;
        commit_time = time_of(git_commit_time(commit), 0);
        use_commit_time = true;
        break;
      }
      default:
        return base::io_error(IoErrorKind::InvalidInput,
                              fmt::format("{}: {} is a {}, not a commit or tree", label, rev,
                                          git_object_type2string(git_object_type(obj.get()))));
    }
    auto trees = read_tree_table(repo, tree, label);
    if (!trees) return std::unexpected(trees.error());
    const uint64_t count = count_entries(*trees);
    if (count > kMaxEntries) return too_many_entries(label);
    bool attribute_file = false;
    // Every shown entry is one the count saw, so the table is sized once.
    st.entries.reserve(count);
    // A rough guess at 32 bytes a path, to avoid repeated growth; the text still grows if paths
    // are longer.
    st.entries.reserve_text(count * 32);
    if (auto read = read_trees(st, *trees, commit_time, attribute_file, label); !read)
      return std::unexpected(read.error());
    // Attribute lookups read .gitattributes through an index, so only a
    // reading that can carry attributes builds one.
    if (attributes_possible(repo, attribute_file)) {
      ::git_index* idx = nullptr;
      // An index in memory only, filled from the tree; the repository's own index file is not
      // touched.
      if (git_index_new(&idx) != 0) return std::unexpected(invalid_data(label, library_message()));
      index.reset(idx);
      if (git_index_read_tree(idx, tree) != 0) return std::unexpected(invalid_data(label, library_message()));
    }
  }

  if (index && attributes_possible(repo, index_has_attribute_file(index.get()))) {
    // A handle of its own, because it is given this reading's index. On a pooled handle that index
    // would be seen by whatever operation borrowed it next.
    auto attr_repo = open_repo(reopen_path(repo));
    if (!attr_repo) return std::unexpected(invalid_data(label, attr_repo.error().message));
    if (git_repository_set_index(attr_repo->get(), index.get()) != 0)
      return std::unexpected(invalid_data(label, library_message()));
    st.attributes = std::make_unique<AttributeLookup>(*std::move(attr_repo));
  }

  for (auto it = st.children.begin(); it != st.children.end();) {
    auto& [parent, names] = *it;
    // Stable: of two entries of one name, the first listed is the one kept.
    // Trees come in nearly this order already; most need no sort.
    auto by_name = [](const GitChild& a, const GitChild& b) { return a.name < b.name; };
    if (!std::is_sorted(names.begin(), names.end(), by_name)) std::stable_sort(names.begin(), names.end(), by_name);
    auto child_key = [&](std::string_view name) {
      return parent.empty() ? std::string(name) : parent + "/" + std::string(name);
    };
    // Entries below a file (an index holding "x" and "x/y") cannot be shown.
    const GitEntry* above = st.entries.find(parent);
    // above can be null only where the table lacks the parent's key; the root list has an empty
    // key and is exempt, as the root is always a folder.
    if (!parent.empty() && above != nullptr && above->kind != EntryKind::Folder) {
      for (const GitChild& child : names)
        st.dropped.push_back(
            dropped_text(child_key(child.name), label, "a file of the same name as its folder is shown"));
      it = st.children.erase(it);
      continue;
    }
    // Two entries of one name (a tree naming it twice, or names that differ
    // only in bytes that are not UTF-8): one of them is shown.
    for (size_t i = 1; i < names.size(); ++i)
      if (!root.is_index() && names[i].name == names[i - 1].name && (i < 2 || names[i - 2].name != names[i].name))
        st.dropped.push_back(dropped_text(child_key(names[i].name), label, "another entry of the same name is shown"));
    // Equal names are neighbours after the sort, and all but the first go. For an index these are
    // mostly folders that add_entry listed once per walk, which is why the messages above are left
    // out there; for a tree "a, a, a" is told once and not twice.
    names.erase(std::unique(names.begin(), names.end(),
                            [](const GitChild& a, const GitChild& b) { return a.name == b.name; }),
                names.end());
    ++it;
  }
  return st;
}

// config must not be null: autocrlf_ is derived from config_ among the initialisers, which also
// requires config_ to be declared before it.
GitFs::GitFs(fs::path repo_path, std::string display, GitRoot root, std::unique_ptr<RepoPool> pool,
             std::unique_ptr<Config> config, bool fixed, GitState state)
    : repo_path_(std::move(repo_path)),
      display_(std::move(display)),
      root_(std::move(root)),
      pool_(std::move(pool)),
      config_(std::move(config)),
      fixed_(fixed),
      autocrlf_(config_->convert.autocrlf != ConvertConfig::AutoCrlf::False),
      state_(std::make_shared<const GitState>(std::move(state))) {}

GitFs::~GitFs() = default;

// Everything that can fail happens before the object is built. The order matters further down:
// paths and state are taken from the repository handle first, since the handle then moves into the
// pool as its first member.
IoResult<std::shared_ptr<GitFs>> GitFs::open(const fs::path& repo_path, std::string_view rev) {
  std::string label = fmt::format("{}@{}", display_of(repo_path), rev);
  if (rev.empty()) return base::io_error(IoErrorKind::InvalidInput, fmt::format("{}: empty revision", label));
  auto repo = open_repo_checked(repo_path);
  if (!repo) return std::unexpected(repo.error());

  GitRoot root;
  bool fixed = false;
  // These two words are taken before any look-up, so a branch called "index" has to be named in a
  // longer form such as "refs/heads/index".
  if (rev == "index" || rev == ":") {
    root.value = GitRoot::Index{};
  } else {
    root.value = GitRoot::Rev{std::string(rev)};
    // A full id always names the same object, so there is nothing to watch. Tags are treated the
    // same way, whereas a branch, HEAD, a short id or an expression such as HEAD~1 may resolve to
    // something else later.
    if (is_full_hex_id(rev)) {
      fixed = true;
    } else {
      git_reference* ref = nullptr;
      if (git_reference_dwim(&ref, repo->get(), std::string(rev).c_str()) == 0) {
        RefPtr owned(ref);
        fixed = std::string_view(git_reference_name(ref)).starts_with("refs/tags/");
      }
      // A revision that is not a reference name is normal here, so the failed look-up must not
      // leave its message behind.
      git_error_clear();
    }
  }

  auto config = std::make_unique<Config>();
  git_config* cfg = nullptr;
  // The library lends out configuration strings only from a snapshot, and they live as long as it
  // does; string_of copies them.
  if (git_repository_config_snapshot(&cfg, repo->get()) != 0)
    return std::unexpected(invalid_data(label, library_message()));
  ConfigPtr owned_cfg(cfg);
  auto string_of = [&](const char* name) -> std::optional<std::string> {
    const char* v = nullptr;
    if (git_config_get_string(&v, cfg, name) != 0) {
      git_error_clear();
      return std::nullopt;
    }
    return std::string(v);
  };
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  if (auto v = string_of("core.autocrlf")) {
    int b = 0;
    // Tested first because "input" is no boolean. Other text goes through git's own boolean forms,
    // and what is not one of them stops the open instead of being ignored.
    if (lower(*v) == "input") {
      config->convert.autocrlf = ConvertConfig::AutoCrlf::Input;
    } else if (git_config_parse_bool(&b, v->c_str()) == 0) {
      config->convert.autocrlf = b ? ConvertConfig::AutoCrlf::True : ConvertConfig::AutoCrlf::False;
    } else {
      return std::unexpected(invalid_data(label, fmt::format("bad core.autocrlf value '{}'", *v)));
    }
  }
  // A value other than these is passed over and leaves eol unset, which the conversion treats like
  // LF.
  if (auto v = string_of("core.eol")) {
    std::string e = lower(*v);
    if (e == "crlf") config->convert.eol = ConvertConfig::Eol::Crlf;
    else if (e == "lf" || e == "native") config->convert.eol = ConvertConfig::Eol::Lf;
  }

  auto state = resolve(repo->get(), root, label);
  if (!state) return std::unexpected(state.error());

  fs::path common = git_repository_commondir(repo->get());
  fs::path git_dir = git_repository_path(repo->get());
  auto pool = std::make_unique<RepoPool>(repo_path, *std::move(repo));
  std::shared_ptr<GitFs> out(new GitFs(repo_path, std::move(label), std::move(root), std::move(pool),
                                       std::move(config), fixed, *std::move(state)));
  // Object packs lie in the common folder, also for a linked work tree. With no pack, packs_ stays
  // null and sizes come from the object database.
  auto packs = std::make_unique<const PackSizes>(common / "objects");
  if (packs->packs() > 0) out->packs_ = std::move(packs);
  out->common_dir_ = std::move(common);
  out->index_path_ = git_dir / "index";
  out->git_dir_ = std::move(git_dir);
  // Comes last because it reads the file at index_path_, set just above. For a revision it does
  // nothing but clear the image.
  out->keep_index_image(*out->state());
  return out;
}

// A null entry stands for the root, which has no entry of its own, and callers test for it before
// use. Other entries are pointers into state, so the caller must hold that reading for as long as
// it uses them.
IoResult<std::pair<std::string, const GitEntry*>> GitFs::entry(const GitState& state, const Path& path) const {
  auto key = zip::key_of(path);
  if (!key) return std::unexpected(key.error());
  if (key->empty()) return std::pair<std::string, const GitEntry*>{std::string(), nullptr};
  const GitEntry* found = state.entries.find(*key);
  if (found == nullptr) return base::io_error(IoErrorKind::NotFound, fmt::format("no entry {} in {}", *key, display_));
  return std::pair<std::string, const GitEntry*>{*std::move(key), found};
}

IoResult<Hints> GitFs::hints(const GitState& state, const std::string& key, uint32_t mode) const {
  // Without attributes only autocrlf can change a file. core.eol alone does not count: for a file
  // with no attributes and autocrlf off, decide ends at Binary.
  Hints h{.converts = autocrlf_};
  (void)mode;
  if (!state.attributes) return h;
  auto attrs = state.attributes->locked([&](AttributeLookup& a) { return a.get(key); });
  if (!attrs) return std::unexpected(attrs.error());
  // Any attribute that is set or unset counts, even -text, which converts nothing. That costs a
  // needless conversion pass at times but never skips a needed one. A file under filter=lfs thus
  // has converts set as well.
  for (const AttrValue& v : *attrs) h.converts = h.converts || v.specified();
  h.lfs = (*attrs)[2].is("lfs");
  return h;
}

std::optional<std::string> lfs_pointer_oid(std::string_view text) {
  static constexpr std::string_view kVersion = "version https://git-lfs.github.com/spec/";
  auto next_line = [](std::string_view& rest) -> std::optional<std::string_view> {
    if (rest.empty()) return std::nullopt;
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  // Reads the text line by line: the version line must be first, and oid and size may follow in
  // any order among lines that are ignored. A text without any line end is refused outright.
  size_t first_nl = text.find('\n');
  if (first_nl == std::string_view::npos) return std::nullopt;
  std::string_view rest = text;
  std::string_view first = *next_line(rest);
  if (first.size() < kVersion.size() || !first.starts_with(kVersion)) return std::nullopt;
  std::optional<std::string> oid;
  bool size_ok = false;
  while (auto line = next_line(rest)) {
    if (line->size() > 10 && line->starts_with("oid sha256:")) {
      std::string_view hex = line->substr(11);
      // 11 characters of prefix and 64 hex digits make 75. A line of another length is passed over
      // and does not clear an id found earlier. The id is put in lower case because serve builds a
      // file path from it.
      if (line->size() == 75 &&
          std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        std::string o(hex);
        for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        oid = std::move(o);
      }
    } else if (line->size() >= 5 && line->starts_with("size ")) {
      std::string_view v = line->substr(5);
      auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
      while (!v.empty() && space(v.front())) v.remove_prefix(1);
      while (!v.empty() && space(v.back())) v.remove_suffix(1);
      if (!v.empty() && v.front() == '+') v.remove_prefix(1);
      size_ok = !v.empty() && v.size() <= 20 &&
                std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
      // Both texts have 20 digits here, so comparing them as text is comparing them as numbers;
      // the bound is the largest 64-bit value. Shorter numbers always fit.
      if (size_ok && v.size() == 20) size_ok = v <= "18446744073709551615";
    }
  }
  if (oid && size_ok) return oid;
  return std::nullopt;
}

IoResult<Served> GitFs::serve(const GitState& state, const std::string& key, const GitEntry& entry,
                              Hints hints) const {
  // The commit belongs to another repository, so there is no object to read; the text is what git
  // shows for a submodule in a diff. It is 18 characters, 40 hex digits and a line end, which is
  // the 59 that len_of uses.
  if (entry.mode == kModeSubmodule)
    return Served{content::ContentBytes::buffer(fmt::format("Subproject commit {}\n", hex_of(entry.id)))};
  auto lease = pool_->take();
  if (!lease) return std::unexpected(invalid_data(display_, lease.error().message));
  git_odb* odb_raw = nullptr;
  if (git_repository_odb(&odb_raw, lease->get()) != 0) return std::unexpected(invalid_data(display_, library_message()));
  // Declared after the lease, so it is released before the handle goes back to the pool.
  OdbPtr odb(odb_raw);
  git_oid oid = oid_of(entry.id);
  if (entry.kind == EntryKind::Link) {
    // A link's text is read whole: refuse a huge one before reading it.
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb.get(), &oid) != 0)
      return std::unexpected(invalid_data(fmt::format("{} in {}", key, display_), library_message()));
    if (size > kMaxLinkTarget)
      return base::io_error(IoErrorKind::InvalidData, fmt::format("{} in {}: the link's target is longer than {} bytes",
                                                                  key, display_, kMaxLinkTarget));
  }
  git_odb_object* obj_raw = nullptr;
  if (git_odb_read(&obj_raw, odb.get(), &oid) != 0)
    return std::unexpected(invalid_data(fmt::format("{} in {}", key, display_),
                                        fmt::format("cannot read object {}: {}", hex_of(entry.id), library_message())));
  // The library's buffer is served as it is: a copy would hold a large blob twice.
  std::shared_ptr<git_odb_object> obj(obj_raw, git_odb_object_free);
  std::string_view data(static_cast<const char*>(git_odb_object_data(obj.get())), git_odb_object_size(obj.get()));
  // Hands out a view together with the object that owns the memory. It captures both by reference,
  // so it must not be called once obj was reset.
  auto as_read = [&] { return Served{content::ContentBytes::owned(obj, data)}; };

  if (hints.lfs && base::is_valid_utf8(data)) {
    // The content of the real file is served if the local LFS store has it, found under the first
    // two pairs of digits: id abcd12... lies at ab/cd/abcd12... . If it was never downloaded, the
    // pointer's own text is served, unconverted.
    if (auto lfs_oid = lfs_pointer_oid(data)) {
      fs::path object = common_dir_ / "lfs" / "objects" / lfs_oid->substr(0, 2) / lfs_oid->substr(2, 2) / *lfs_oid;
      if (is_regular_no_follow(object)) return Served{std::move(object)};
      return as_read();
    }
  }
  if (!hints.converts) return as_read();
  // The copy is what to_worktree works on. Releasing the library's buffer next leaves one copy of
  // a large blob in memory during the conversion; data must not be used from there on.
  std::string text(data);
  obj.reset();
  if (state.attributes) {
    return state.attributes->locked([&](AttributeLookup& a) -> IoResult<Served> {
      auto attrs = a.get(key);
      if (!attrs) return std::unexpected(attrs.error());
      // Always taken after the attribute lock, never before it; a path that took them the other
      // way round could lock up against this one. It lets one conversion run at a time for this
      // object, which limits how many large copies exist at once.
      std::lock_guard lock(filter_);
      auto out = to_worktree(std::move(text), *attrs, config_->convert, hex_of(entry.id));
      if (!out) return std::unexpected(invalid_data(display_, out.error().message));
      return Served{content::ContentBytes::buffer(*std::move(out))};
    });
  }
  std::lock_guard lock(filter_);
  // No attribute is specified in an empty ConvertAttrs, so only core.autocrlf has a say here.
  auto out = to_worktree(std::move(text), ConvertAttrs{}, config_->convert, hex_of(entry.id));
  if (!out) return std::unexpected(invalid_data(display_, out.error().message));
  return Served{content::ContentBytes::buffer(*std::move(out))};
}

namespace {

// lstat and not stat, in keeping with serve and open_lfs_object, which do not follow a link at the
// object's path either.
IoResult<uint64_t> served_len(const Served& s) {
  if (const content::ContentBytes* b = s.bytes()) return b->len();
  struct stat st;
  const fs::path& p = *s.local();
  if (::lstat(p.c_str(), &st) != 0) return base::errno_error(p.native());
  return static_cast<uint64_t>(st.st_size);
}

VfsMetadata meta_of(const GitEntry& e, uint64_t size) {
  VfsMetadata m;
  m.modified = e.modified;
  // The identity is the front part of the object id, so two files with the same blob compare equal
  // without being read. Links and folders get none; a submodule counts as a file here and is
  // identified by its commit.
  if (e.kind == EntryKind::File) {
    FileIdentity::Object obj;
    std::copy_n(e.id.begin(), obj.prefix.size(), obj.prefix.begin());
    m.identity = FileIdentity{obj};
  }
  m.size = e.kind == EntryKind::Folder ? 0 : size;
  m.executable = e.mode == kModeExecutable;
  m.kind = e.kind;
  return m;
}

// "/a/b/" has an empty file name, so the parent path is tried and gives "b". For the root both are
// empty, and the path itself is used.
std::string last_name(const Path& path) {
  std::string name = lossy_text(path.filename().native());
  if (name.empty()) {
    Path trimmed = path.parent_path();
    name = lossy_text(trimmed.filename().native());
  }
  return name.empty() ? lossy_text(path.native()) : name;
}

}  // namespace

// An object of the LFS store, never through a link put in its place: the
// store lies inside the repository, which may come from anyone.
static IoResult<content::FileContentReadonly> open_lfs_object(const fs::path& path) {
  // O_NOFOLLOW refuses a link in the last component, also one put there after serve looked at the
  // path. The descriptor stays this function's own and is closed whether or not open_fd succeeds.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::errno_error("cannot open " + display_of(path));
  auto out = content::FileContentReadonly::open_fd(fd, display_of(path));
  ::close(fd);
  return out;
}

// The one way from a path to bytes for all readers. It leaves the length in the entry as a
// by-product, so that later metadata calls need not convert the file again. The root and other
// folders are refused as not being files.
IoResult<std::pair<Served, VfsMetadata>> GitFs::served_file(const GitState& state, const Path& path) const {
  auto found = entry(state, path);
  if (!found) return std::unexpected(found.error());
  const auto& [key, e] = *found;
  if (e == nullptr || e->kind == EntryKind::Folder)
    return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} in {} is not a file", key, display_));
  Hints h;
  // Links and submodules are never converted, so no attributes are looked up for them and the
  // default hints stand.
  if (e->kind != EntryKind::Link && e->mode != kModeSubmodule) {
    auto got = hints(state, key, e->mode);
    if (!got) return std::unexpected(got.error());
    h = *got;
  }
  auto served = serve(state, key, *e, h);
  if (!served) return std::unexpected(served.error());
  auto len = served_len(*served);
  if (!len) return std::unexpected(len.error());
  uint64_t size = e->fill_len(*len);
  return std::pair{*std::move(served), meta_of(*e, size)};
}

IoResult<uint64_t> GitFs::len_of(const GitState& state, const std::string& key, const GitEntry& e,
                                 HeaderReader* headers) const {
  // The cheapest source first: a length known from before, then the fixed text of a submodule,
  // then a header. Only a file that may be converted has to be read and converted just for its
  // size, because the blob's size is not that of the result; this covers LFS pointers too.
  if (auto known = e.known_len()) return *known;
  if (e.mode == kModeSubmodule) return e.fill_len(59);
  Hints h;
  if (e.kind != EntryKind::Link) {
    auto got = hints(state, key, e.mode);
    if (!got) return std::unexpected(got.error());
    h = *got;
  }
  if (h.converts) {
    auto served = serve(state, key, e, h);
    if (!served) return std::unexpected(served.error());
    auto len = served_len(*served);
    if (!len) return std::unexpected(len.error());
    return e.fill_len(*len);
  }
  // Takes no handle until it is asked for a size, so it costs next to nothing when the caller
  // passes a reader of its own.
  HeaderReader own(*pool_, packs_.get(), display_);
  auto size = (headers != nullptr ? *headers : own).size_of(e.id);
  if (!size) return std::unexpected(size.error());
  return e.fill_len(*size);
}

IoResult<VfsMetadata> GitFs::stat_of(const GitState& state, const std::string& key, const GitEntry* e,
                                     HeaderReader* headers) const {
  if (e == nullptr) return VfsMetadata{.size = 0, .kind = EntryKind::Folder};
  uint64_t size = 0;
  if (e->kind != EntryKind::Folder) {
    auto len = len_of(state, key, *e, headers);
    if (!len) return std::unexpected(len.error());
    size = *len;
  }
  VfsMetadata m = meta_of(*e, size);
  if (e->kind == EntryKind::Link) {
    // A target that cannot be read leaves link_target empty and is not an error: the link is still
    // listed, and read_link reports the cause.
    if (auto served = served_file(state, Path("/" + key))) {
      if (auto target = link_target_of(served->first)) m.link_target = *std::move(target);
    }
  }
  return m;
}

IoResult<fs::path> link_target_of(const Served& served) {
  if (const content::ContentBytes* b = served.bytes()) return fs::path(lossy_text(b->as_bytes()));
  return base::io_error(IoErrorKind::InvalidData,
                        fmt::format("a link blob served as the local object {}", display_of(*served.local())));
}

std::string GitFs::debug_text() const {
  auto st = state();
  std::string root = root_.is_index() ? "Index" : fmt::format("Rev({:?})", std::get<GitRoot::Rev>(root_.value).rev);
  std::string source;
  if (auto* c = std::get_if<GitSource::Commit>(&st->source.value)) {
    source = fmt::format("Commit {{ id: {}, tree: {} }}", hex_of(c->id), hex_of(c->tree));
  } else if (auto* t = std::get_if<GitSource::Tree>(&st->source.value)) {
    source = fmt::format("Tree {{ id: {} }}", hex_of(t->id));
  } else {
    auto& i = std::get<GitSource::Index>(st->source.value);
    source = i.identity ? fmt::format("Index {{ identity: {} bytes }}", i.identity->len) : "Index { identity: None }";
  }
  return fmt::format("GitFs {{ display: {:?}, root: {}, state: {{ source: {}, entries: {} }} }}", display_, root,
                     source, st->entries.size());
}

VfsCaps GitFs::caps() const {
  VfsCaps c;
  c.read_only = !root_.is_index();
  c.content_edits_only = root_.is_index();
  c.watchable = !fixed_;
  return c;
}

namespace {

bool same_source(const GitSource& a, const GitSource& b) {
  // Different alternatives are never equal, which also makes the std::get calls below valid. A
  // commit and a bare tree thus differ even when they show the same files.
  if (a.value.index() != b.value.index()) return false;
  if (auto* x = std::get_if<GitSource::Index>(&a.value)) return same_index(*x, std::get<GitSource::Index>(b.value));
  if (auto* x = std::get_if<GitSource::Commit>(&a.value)) return *x == std::get<GitSource::Commit>(b.value);
  return std::get<GitSource::Tree>(a.value) == std::get<GitSource::Tree>(b.value);
}

// The object the revision text names now, tags peeled; none when it does
// not resolve (the full resolve then says why).
std::optional<ObjectId> peeled_id(git_repository* repo, const std::string& rev) {
  git_object* found = nullptr;
  if (git_revparse_single(&found, repo, rev.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  ObjectPtr obj(found);
  // Peeled as resolve does it, since the result is compared with the commit or tree id that
  // resolve recorded.
  while (git_object_type(obj.get()) == GIT_OBJECT_TAG) {
    git_object* target = nullptr;
    if (git_tag_target(&target, reinterpret_cast<git_tag*>(obj.get())) != 0) {
      git_error_clear();
      return std::nullopt;
    }
    obj.reset(target);
  }
  return id_of(*git_object_id(obj.get()));
}

// Entries of one reading to those of its copy: open addressing on the
// address, which is cheaper than looking keys up again.
class PointerMap {
 public:
  // At least twice as many slots as pairs, so a probe always meets an empty slot. n must be the
  // number of pairs to come, because the map does not grow.
  explicit PointerMap(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    slots_.resize(cap);
    mask_ = cap - 1;
  }
  void put(const GitEntry* from, const GitEntry* to) {
    for (size_t i = hash(from);; i = (i + 1) & mask_) {
      if (slots_[i].first == nullptr || slots_[i].first == from) {
        slots_[i] = {from, to};
        return;
      }
    }
  }
  const GitEntry* get(const GitEntry* from) const {
    for (size_t i = hash(from);; i = (i + 1) & mask_) {
      QUIBRA_INVARIANT(slots_[i].first != nullptr, "invariant: every child of a reading has its entry");
      if (slots_[i].first == from) return slots_[i].second;
    }
  }

 private:
  size_t hash(const GitEntry* p) const {
    auto v = reinterpret_cast<uintptr_t>(p);
    // The low four bits of an address are mostly equal through alignment and are dropped; after
    // the multiplication the better mixed upper bits are used.
    return static_cast<size_t>((v >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
  }
  std::vector<std::pair<const GitEntry*, const GitEntry*>> slots_;
  size_t mask_ = 0;
};

struct Patched {
  GitState state;
  GitDiff diff;
};

// The reading `old` with the entries that changed between its index file and
// the new one applied, without building the reading again: a save stages one
// file of an index that may hold a hundred thousand. None unless every change
// keeps a plain, unconflicted file a file of the same kind and no attribute
// file changed; the caller then reads the index whole.
std::optional<Patched> patched_reading(const GitState& old, GitSource source, const std::vector<IndexRecord>& changed,
                                       git_repository* repo) {
  // A reading that dropped entries may hold one path for two index entries.
  if (!old.dropped.empty()) return std::nullopt;
  // Each change is judged before anything is copied, so giving up costs little. New files are
  // refused too: they would need folders and list places that a copy of the old lists does not
  // have.
  for (const IndexRecord& r : changed) {
    if (r.stage != 0 || !base::is_valid_utf8(r.path) || !usable_key(r.path) || r.path.size() > kMaxKeyLength ||
        is_attribute_file(r.path) || old.conflicted.contains(r.path))
      return std::nullopt;
    if (r.mode != kModeFile && r.mode != kModeExecutable && r.mode != kModeLink && r.mode != kModeSubmodule)
      return std::nullopt;
    const GitEntry* was = old.entries.find(r.path);
    if (was == nullptr || was->kind == EntryKind::Folder || was->kind != kind_of_mode(r.mode)) return std::nullopt;
  }
  // Attribute files outside the index may have appeared since.
  if (!old.attributes && attributes_possible(repo, false)) return std::nullopt;

  Patched out;
  GitState& st = out.state;
  st.source = std::move(source);
  // A copy keeps each key's hash code and place, so nothing is hashed again.
  st.entries = GitEntries(old.entries);
  PointerMap moved(old.entries.size());
  // Both tables hold the same keys at the same positions, so position i pairs an old address with
  // its new one.
  for (size_t i = 0; i < old.entries.size(); ++i) moved.put(&old.entries.entry(i), &st.entries.entry(i));
  st.children = old.children;
  std::vector<std::vector<GitChild>*> lists;
  lists.reserve(st.children.size());
  for (auto& [parent, kids] : st.children) lists.push_back(&kids);
  // One slice per 256 lists, at least 1 and at most 16. With 1000 lists there are 3 slices, from 0
  // to 333, 333 to 666 and 666 to 1000, without gap or overlap.
  const size_t slices = std::min<size_t>(16, std::max<size_t>(1, lists.size() / 256));
  base::Pool::shared().for_each(slices, [&](size_t s) {
    // The copied lists still point at the old reading's entries, which go away with it. Each list
    // belongs to one slice and the map is only read, so the tasks need no lock.
    for (size_t i = lists.size() * s / slices; i < lists.size() * (s + 1) / slices; ++i)
      for (GitChild& child : *lists[i]) child.entry = moved.get(child.entry);
  });
  st.conflicted = old.conflicted;
  // The copy shares the old handle and its index. That holds because a change to an attribute file
  // was refused above, so the answers are the same.
  if (old.attributes) st.attributes = std::make_unique<AttributeLookup>(*old.attributes);

  for (const IndexRecord& r : changed) {
    GitEntry& g = *st.entries.find(r.path);
    // Compared before fill_entry overwrites the fields. An entry whose times alone changed is
    // updated but not reported, as its content is the same.
    const bool differs = g.mode != r.mode || g.id != r.id;
    fill_entry(g, r.mode, r.id, r.mtime_seconds, r.mtime_nanoseconds);
    if (differs) out.diff.modified.push_back("/" + r.path);
  }
  out.diff.order();
  return out;
}

}  // namespace

IoResult<std::optional<GitDiff>> GitFs::reload() const { return reload_from(nullptr); }

// Returns no diff when nothing changed. Tests run from cheap to dear: a stat of the index or a
// look-up of the revision, then a patch of the old reading, then a full resolve. On an error the
// current reading stays in place. replaced, if given, receives the reading that was swapped out
// and is left alone otherwise.
IoResult<std::optional<GitDiff>> GitFs::reload_from(std::shared_ptr<const GitState>* replaced) const {
  // Held throughout, so two reloads cannot both start from the same old reading. Readers do not
  // take it and go on with the reading they have.
  std::lock_guard lock(reload_lock_);
  std::shared_ptr<const GitState> old = state();
  auto lease = pool_->take();
  if (!lease) return std::unexpected(invalid_data(display_, lease.error().message));
  quick_tests_.fetch_add(1, std::memory_order_relaxed);
  if (auto* idx = std::get_if<GitSource::Index>(&old->source.value)) {
    // Without an identity the quick test proves nothing, since two unreadable states compare
    // equal; the index is then read in full.
    if (idx->identity && same_index(index_identity(index_path_), *idx)) return std::nullopt;
    if (auto diff = patch_index(old, lease->get(), replaced)) return *std::move(diff);
  } else if (auto id = peeled_id(lease->get(), std::get<GitRoot::Rev>(root_.value).rev)) {
    if (auto* c = std::get_if<GitSource::Commit>(&old->source.value); c != nullptr && c->id == *id)
      return std::nullopt;
    if (auto* t = std::get_if<GitSource::Tree>(&old->source.value); t != nullptr && t->id == *id)
      return std::nullopt;
  }
  resolves_.fetch_add(1, std::memory_order_relaxed);
  auto fresh = resolve(lease->get(), root_, display_);
  if (!fresh) return std::unexpected(fresh.error());
  // Catches a reading that turned out the same after all, such as an index that was missing before
  // and still is.
  if (same_source(old->source, fresh->source)) return std::nullopt;
  auto next = std::make_shared<const GitState>(*std::move(fresh));
  // Has to come before swap_in, which takes over both readings.
  GitDiff diff = GitDiff::between(*old, *next);
  keep_index_image(*next);
  swap_in(std::move(old), std::move(next), replaced);
  return diff;
}

void GitFs::swap_in(std::shared_ptr<const GitState> old, std::shared_ptr<const GitState> next,
                    std::shared_ptr<const GitState>* replaced) const {
  // From here on new calls see the new reading. Calls that already hold the old one finish on it,
  // and it is freed when the last of them lets go.
  state_.store(std::move(next));
  swaps_.fetch_add(1, std::memory_order_relaxed);
  if (replaced != nullptr) {
    *replaced = std::move(old);
  } else {
    // A whole reading takes a while to free; the caller need not wait for it.
    base::Pool::shared().spawn([old = std::move(old)] {});
  }
}

void GitFs::keep_index_image(const GitState& state) const {
  // Cleared first, so that each early way out leaves no image. patch_index takes an empty image as
  // a sign to read in full, whereas a stale one would be compared with the wrong reading.
  index_image_.clear();
  auto* src = std::get_if<GitSource::Index>(&state.source.value);
  if (src == nullptr || !src->identity) return;
  // Kept only when these are the bytes the library read.
  if (auto image = read_index_image(index_path_); image && same_index(image->second, *src))
    index_image_ = std::move(image->first);
}

// Three answers: no value means the change cannot be patched and the caller must read in full; a
// value without a diff means the file is unchanged; otherwise the diff of the reading just swapped
// in. index_image_ always holds the bytes behind the current reading or nothing, and reload_lock_
// must be held.
std::optional<IoResult<std::optional<GitDiff>>> GitFs::patch_index(const std::shared_ptr<const GitState>& old,
                                                                    git_repository* repo,
                                                                    std::shared_ptr<const GitState>* replaced) const {
  if (index_image_.empty()) return std::nullopt;
  auto image = read_index_image(index_path_);
  if (!image) return std::nullopt;
  if (same_index(image->second, std::get<GitSource::Index>(old->source.value)))
    return IoResult<std::optional<GitDiff>>(std::nullopt);
  std::vector<IndexRecord> changed;
  if (!changed_records(index_image_, image->first, changed)) return std::nullopt;
  auto patched = patched_reading(*old, GitSource{image->second}, changed, repo);
  if (!patched) return std::nullopt;
  resolves_.fetch_add(1, std::memory_order_relaxed);
  patches_.fetch_add(1, std::memory_order_relaxed);
  // The new bytes become the base of the next comparison. This waits until the patch has
  // succeeded, because after a failed one the old reading is still current.
  index_image_ = std::move(image->first);
  swap_in(old, std::make_shared<const GitState>(std::move(patched->state)), replaced);
  return IoResult<std::optional<GitDiff>>(std::move(patched->diff));
}

void GitFs::refresh(const Path& root, SideId side, const FsEventSender& sender,
                    std::shared_ptr<const GitState>& reported) const {
  std::shared_ptr<const GitState> replaced;
  auto diff = reload_from(&replaced);
  // An error is not passed on. reported keeps its value, so the next successful refresh still
  // covers all that happened since.
  if (!diff) return;
  std::shared_ptr<const GitState> now = state();
  if (now == reported) return;
  // Whoever swapped the new reading in, this watcher hears of it once.
  GitDiff told = *diff && replaced == reported ? **std::move(diff) : GitDiff::between(*reported, *now);
  reported = std::move(now);
  told.send(root, side, sender);
}

namespace {

// Without a trailing separator, so folders compare by their components.
fs::path folder_form(const fs::path& p) {
  // "/r/.git/" keeps its final slash when normalised and so has an empty file name; its parent is
  // "/r/.git". The root is left as it is.
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

}  // namespace

std::optional<WatchTargets> GitFs::watch_targets() const {
  if (fixed_) return std::nullopt;
  WatchTargets t;
  // The library returns folders with a trailing slash; without folder_form the comparison with
  // common could fail for one and the same folder, which would then be watched twice.
  fs::path git = folder_form(git_dir_);
  fs::path common = folder_form(common_dir_);
  t.folders.emplace_back(git, false);
  // Only for a linked work tree, whose index and HEAD lie apart from the shared refs.
  if (common != git) t.folders.emplace_back(common, false);
  std::error_code ec;
  if (fs::is_directory(common / "refs", ec)) t.folders.emplace_back(common / "refs", true);
  t.label = display_of(git);
  return t;
}

WatchGuardBox GitFs::watch(const Path& root, SideId side, const FsEventSender& sender) const {
  return detail::watch_provider<GitFs, GitState>(*this, watch_targets(), root, side, sender);
}

WatchGuardBox GitFs::watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const {
  auto targets = watch_targets();
  if (!targets) return nullptr;
  return folder_hub_.subscribe(*targets, folder, side, sender);
}

ReloadCounts GitFs::reload_counts() const {
  return ReloadCounts{.quick_tests = quick_tests_.load(std::memory_order_relaxed),
                      .resolves = resolves_.load(std::memory_order_relaxed),
                      .swaps = swaps_.load(std::memory_order_relaxed)};
}

// Compares entry by entry, with the old table as the lead. A path that changed kind, from file to
// folder or link, is reported as removed and created; folders are never reported as modified,
// since their content shows in their own entries.
GitDiff GitDiff::between(const GitState& old_state, const GitState& new_state) {
  const GitEntries& was = old_state.entries;
  const GitEntries& now = new_state.entries;
  auto path_of = [](std::string_view key) {
    std::string p;
    p.reserve(key.size() + 1);
    p += '/';
    p += key;
    return p;
  };
  // The old table in slices across the pool: one look-up per key.
  const size_t slices = std::min<size_t>(64, std::max<size_t>(1, was.size() / 2048));
  // Each slice writes only to its own list and counter, so the tasks share nothing but the two
  // tables they read.
  std::vector<ChangeList> parts(slices);
  std::vector<size_t> matched(slices, 0);
  base::Pool::shared().for_each(slices, [&](size_t s) {
    ChangeList& out = parts[s];
    for (size_t i = was.size() * s / slices; i < was.size() * (s + 1) / slices; ++i) {
      std::string_view key = was.key(i);
      const GitEntry& a = was.entry(i);
      const GitEntry* b = now.find(key);
      if (b == nullptr) {
        out.removed.push_back(path_of(key));
        continue;
      }
      ++matched[s];
      if (b->kind != a.kind) {
        out.removed.push_back(path_of(key));
        out.created.push_back(path_of(key));
      } else if (a.kind != EntryKind::Folder && (a.id != b->id || a.mode != b->mode)) {
        out.modified.push_back(path_of(key));
      }
    }
  });
  GitDiff out;
  size_t found = 0;
  for (size_t s = 0; s < slices; ++s) {
    // With 3 old keys of which one went, and one new key, found is 2 while now holds 3, so the new
    // table is searched. If keys only went away the numbers are equal, and the second pass is
    // saved.
    found += matched[s];
    for (auto list : {&ChangeList::created, &ChangeList::removed, &ChangeList::modified})
      std::move((parts[s].*list).begin(), (parts[s].*list).end(), std::back_inserter(out.*list));
  }
  // Every new key was an old one unless the new table holds more than matched.
  if (found < now.size())
    for (size_t i = 0; i < now.size(); ++i)
      if (!was.contains(now.key(i))) out.created.push_back(path_of(now.key(i)));
  out.order();
  return out;
}

std::vector<std::string> GitFs::notes() const {
  if (root_.is_index()) return {fmt::format("{}: timestamps are the index's cached times", display_)};
  return {fmt::format("{}: timestamps are the commit's time for every entry", display_)};
}

IoResult<VfsMetadata> GitFs::metadata(const Path& path) const {
  // Kept until the end of the call: the entry found below is a pointer into this reading, which a
  // reload on another thread may replace at any time.
  auto st = state();
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  return stat_of(*st, found->first, found->second);
}

IoResult<std::vector<IoResult<VfsEntry>>> GitFs::read_dir(const Path& path) const {
  auto st = state();
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  const auto& [key, e] = *found;
  if (e != nullptr && e->kind != EntryKind::Folder)
    return base::io_error(IoErrorKind::NotADirectory, fmt::format("{} in {} is not a directory", key, display_));
  std::vector<IoResult<VfsEntry>> out;
  // What the reading holds but cannot show is told where the listing starts.
  if (key.empty())
    for (const std::string& why : st->dropped) out.push_back(base::io_error(IoErrorKind::InvalidData, why));
  auto kids = st->children.find(key);
  // A folder without a list has no children to show, so the listing is empty and not an error.
  if (kids == st->children.end()) return out;
  out.reserve(out.size() + kids->second.size());
  // Sizes from the pack files for the whole folder at once, where they are
  // the objects' own (no conversion can change them).
  if (packs_ && kids->second.size() > 1) {
    // With autocrlf or attributes in play a file's size may differ from its blob's, so the packs'
    // figures would be wrong for files; links are never converted and always qualify. Submodules
    // are left out because no object here backs them.
    const bool plain_files = !autocrlf_ && !st->attributes;
    std::vector<const ObjectId*> ids;
    std::vector<const GitEntry*> sized;
    for (const GitChild& c : kids->second) {
      const GitEntry* ce = c.entry;
      if (ce == nullptr || ce->known_len()) continue;
      if (ce->kind == EntryKind::Link || (plain_files && ce->kind == EntryKind::File && ce->mode != kModeSubmodule)) {
        ids.push_back(&ce->id);
        sized.push_back(ce);
      }
    }
    std::vector<std::optional<uint64_t>> sizes(ids.size());
    // Objects that are not found in a pack keep an empty size and are looked up one by one in the
    // loop below.
    packs_->sizes_of(ids, sizes);
    for (size_t i = 0; i < sizes.size(); ++i)
      if (sizes[i]) sized[i]->fill_len(*sizes[i]);
  }
  // Shared by the whole loop, so the folder takes at most one lease and one database handle for
  // its sizes.
  HeaderReader headers(*pool_, packs_.get(), display_);
  std::string child;
  for (const auto& [name, ce] : kids->second) {
    child.clear();
    if (!key.empty()) (child += key) += '/';
    child += name;
    // A child without an entry becomes an error in its own place; like other failures in this loop
    // it does not spoil the rest of the listing.
    if (ce == nullptr) {
      out.push_back(base::io_error(IoErrorKind::NotFound, fmt::format("no entry {} in {}", child, display_)));
      continue;
    }
    auto m = stat_of(*st, child, ce, &headers);
    if (!m && ce->kind == EntryKind::File) {
      // A file whose object cannot be read stays listed: reading it fails
      // again, and says so, when its content is wanted.
      m = meta_of(*ce, 0);
    }
    if (!m) {
      out.push_back(std::unexpected(m.error()));
      continue;
    }
    // Joined as text: `path / name` copies and splits the folder's path once more per entry.
    std::string full;
    full.reserve(path.native().size() + 1 + name.size());
    full = path.native();
    // The root already ends in a slash, and adding one would give "//name".
    if (!full.empty() && full.back() != '/') full += '/';
    full += name;
    out.push_back(VfsEntry{.name = name, .path = Path(std::move(full)), .metadata = *std::move(m)});
  }
  return out;
}

IoResult<content::FileContentReadonly> GitFs::open_content(const Path& path) const {
  return open_content_in(*state(), path);
}

// Takes the reading as an argument, so a caller can open several files from one and the same state
// even if a reload happens in between.
IoResult<content::FileContentReadonly> GitFs::open_content_in(const GitState& st, const Path& path) const {
  auto served = served_file(st, path);
  if (!served) return std::unexpected(served.error());
  auto& [s, meta] = *served;
  content::DiskIdentity identity{.len = meta.size, .modified = meta.modified};
  // A link is shown by the text of its target; nothing is read from the place it points to.
  if (meta.kind == EntryKind::Link) {
    auto target = link_target_of(s);
    if (!target) return std::unexpected(target.error());
    return content::FileContentReadonly::of_link(last_name(path), target->native(), identity);
  }
  if (const content::ContentBytes* b = s.bytes()) return content::FileContentReadonly::of_bytes(*b, identity);
  return open_lfs_object(*s.local());
}

IoResult<ByteStreamBox> GitFs::open_read(const Path& path) const {
  auto st = state();
  auto served = served_file(*st, path);
  if (!served) return std::unexpected(served.error());
  auto& [s, meta] = *served;
  if (meta.kind == EntryKind::Link) {
    auto target = link_target_of(s);
    if (!target) return std::unexpected(target.error());
    return memory_stream(content::link_body(last_name(path), target->native()));
  }
  if (const content::ContentBytes* b = s.bytes()) return memory_stream(*b);
  auto object = open_lfs_object(*s.local());
  if (!object) return std::unexpected(object.error());
  return memory_stream(std::move(object->bytes));
}

IoResult<Path> GitFs::read_link(const Path& path) const {
  auto st = state();
  auto served = served_file(*st, path);
  if (!served) return std::unexpected(served.error());
  if (served->second.kind == EntryKind::Link) return link_target_of(served->first);
  return base::io_error(IoErrorKind::InvalidInput,
                        fmt::format("{} in {} is not a link", lossy_text(path.native()), display_));
}


IoResult<void> GitFs::refuse_change() const {
  if (root_.is_index()) return unsupported("the index takes content edits; stage new files from the work tree");
  return unsupported(fmt::format("{} is a revision; it is read-only", display_));
}

namespace {

using base::trim_ascii_space;

// Git may print blank lines and further hints; the first line with text usually holds the cause.
// "\nfatal: bad\nhint: x" gives "fatal: bad".
std::string first_error_line(std::string_view err) {
  while (!err.empty()) {
    size_t nl = err.find('\n');
    std::string_view line = trim_ascii_space(err.substr(0, nl));
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    err.remove_prefix(nl + 1);
  }
  return "git failed";
}

// 40 digits for SHA-1 and 64 for SHA-256. Capitals are refused because git prints ids in lower
// case, so anything else is not its plain answer.
bool is_object_id(std::string_view s) {
  return (s.size() == 40 || s.size() == 64) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class CollectingWriter final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte> bytes) override {
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace

// Runs git on this repository with exactly four arguments after -C and the path, and returns its
// output without the final line end. A missing program, a timeout and a failing exit are separate
// errors; for the last, the message is git's own first line.
IoResult<std::string> GitFs::git_index(const std::array<std::string, 4>& args,
                                       std::optional<std::string> input) const {
  std::optional<fs::path> program = git_binary();
  if (!program) program = find_git(std::nullopt);
  if (!program)
    return base::io_error(IoErrorKind::NotFound, "saving to the index needs git, and no git binary was found");
  base::ProcessRun run;
  run.program = *std::move(program);
  run.args = {"-C", repo_path_.native(), args[0], args[1], args[2], args[3]};
  run.input = std::move(input);
  set_git_environment(run);
  run.deadline = git_deadline();
  auto done = base::run_process(run);
  if (!done) return std::unexpected(done.error());
  if (done->timed_out)
    return base::io_error(IoErrorKind::TimedOut,
                          fmt::format("{}: git did not finish within {:g} seconds", display_,
                                      std::chrono::duration<double>(run.deadline).count()));
  if (!done->succeeded())
    return base::io_error(IoErrorKind::Other,
                          fmt::format("{}: {}", display_, first_error_line(base::to_valid_utf8(done->err))));
  return std::string(trim_ascii_space(base::to_valid_utf8(done->out)));
}

// Saves in two steps: hash-object stores the bytes as a blob and prints its id, then update-index
// points the path at that id. If the first step fails, the index is unchanged. All refusals come
// before either step.
IoResult<void> GitFs::write_file(const Path& path, const WriteContent& content) const {
  if (!root_.is_index()) return unsupported(fmt::format("{} is a revision; it is read-only", display_));
  CollectingWriter writer;
  // The content is collected whole before git is started, so a source that fails half way leaves
  // nothing behind in the repository.
  if (auto w = content(writer); !w) return w;
  auto key = zip::key_of(path);
  if (!key) return std::unexpected(key.error());
  if (key->empty()) return base::io_error(IoErrorKind::IsADirectory, fmt::format("/ in {} is a folder", display_));
  // A name git would quote or split on; the work tree can stage it.
  if (std::any_of(key->begin(), key->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("{} holds a control character; stage it from the work tree",
                                      base::escape_controls(*key)));
  std::shared_ptr<const GitState> st = state_.load();
  // Staging a blob replaces the conflict's stages with a single entry, which would mark the
  // conflict as resolved without anyone having decided it.
  if (st->conflicted.contains(*key))
    return base::io_error(IoErrorKind::Other,
                          fmt::format("{} is conflicted: resolve it in the work tree, then stage it", *key));
  // The mode of a new file. An existing one keeps its own, written in octal as git expects it, so
  // an executable file stays executable.
  std::string mode = "100644";
  if (const GitEntry* found = st->entries.find(*key)) {
    const GitEntry& e = *found;
    if (e.kind == EntryKind::Folder)
      return base::io_error(IoErrorKind::IsADirectory, fmt::format("{} in {} is a folder", *key, display_));
    if (e.kind == EntryKind::Link || e.mode == kModeSubmodule)
      return unsupported(fmt::format("{} is a link or a submodule: change it in the work tree", *key));
    mode = fmt::format("{:o}", e.mode);
  }
  // The key sits inside its own word, so one beginning with "-" is no option.
  auto hash = git_index({"hash-object", "-w", "--stdin", "--path=" + *key}, writer.take());
  if (!hash) return std::unexpected(hash.error());
  // The answer becomes part of the next command's argument, whose fields are separated by commas,
  // so nothing but an id may pass.
  if (!is_object_id(*hash))
    return base::io_error(IoErrorKind::InvalidData, fmt::format("{}: git gave no object id", display_));
  // The path comes last in the triple, and --add allows one that the index does not hold yet.
  auto staged = git_index({"update-index", "--add", "--cacheinfo", fmt::format("{},{},{}", mode, *hash, *key)},
                          std::nullopt);
  if (!staged) return std::unexpected(staged.error());
  // Makes the saved file visible through this object at once. The index has been changed by now,
  // so an error from here means that the new state could not be read, not that the save was
  // undone.
  if (auto r = reload(); !r) return std::unexpected(r.error());
  return {};
}

IoResult<void> GitFs::write_file_unsynced(const Path& path, const WriteContent& content) const {
  return write_file(path, content);
}

// Removes the path from the index only; a file of that name in the work tree stays. The "--" keeps
// a path that begins with a dash from being read as an option.
IoResult<void> GitFs::remove_file(const Path& path) const {
  if (!root_.is_index()) return unsupported(fmt::format("{} is a revision; it is read-only", display_));
  auto key = zip::key_of(path);
  if (!key) return std::unexpected(key.error());
  // Whether the key names a file is git's to say.
  auto removed = git_index({"update-index", "--force-remove", "--", *key}, std::nullopt);
  if (!removed) return std::unexpected(removed.error());
  if (auto r = reload(); !r) return std::unexpected(r.error());
  return {};
}

IoResult<void> GitFs::copy_file(const Path&, const Path&) const { return refuse_change(); }
IoResult<void> GitFs::rename(const Path&, const Path&) const { return refuse_change(); }
IoResult<void> GitFs::untrash(const Path&, const Path&) const { return refuse_change(); }

// Opens the repository afresh with the full checks on each call and answers false for every
// failure, so a false can also mean that the repository could not be opened.
bool names_a_blob(const fs::path& repo_path, std::string_view rev, const fs::path& path) {
  const std::string& raw = path.native();
  if (!base::is_valid_utf8(raw)) return false;
  std::string p = raw;
  // Removes all leading slashes, since git's paths are relative to the repository's top. A path of
  // slashes only becomes empty and names no blob.
  p.erase(0, p.find_first_not_of('/') == std::string::npos ? p.size() : p.find_first_not_of('/'));
  if (p.empty()) return false;
  std::replace(p.begin(), p.end(), '\\', '/');
  auto repo = open_repo_checked(repo_path);
  if (!repo) return false;
  if (rev == "index" || rev == ":") {
    ::git_index* idx = nullptr;
    fs::path index_path = fs::path(git_repository_path(repo->get())) / "index";
    if (git_index_open(&idx, index_path.c_str()) != 0) {
      git_error_clear();
      return false;
    }
    IndexPtr index(idx);
    // A conflicted file has no stage 0, so the others are tried in turn and the first one present
    // decides. A submodule is an entry but names a commit, not a blob.
    for (int stage = 0; stage <= 3; ++stage) {
      const git_index_entry* e = git_index_get_bypath(idx, p.c_str(), stage);
      if (e != nullptr) return e->mode != kModeSubmodule;
    }
    return false;
  }
  git_object* obj = nullptr;
  // Git's own form for a path in a revision, such as "HEAD:src/a.c". The same text also resolves
  // for a folder, which gives a tree, hence the test of the type at the end.
  std::string spec = fmt::format("{}:{}", rev, p);
  if (git_revparse_single(&obj, repo->get(), spec.c_str()) != 0) {
    git_error_clear();
    return false;
  }
  ObjectPtr owned(obj);
  return git_object_type(obj) == GIT_OBJECT_BLOB;
}

}  // namespace quibra::core::vfs::git
