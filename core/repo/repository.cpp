/*
 * Opens git repositories through libgit2 and gives each thread its own handle to them.
 * Repository::open turns a path inside a repository into the common git folder, refuses one
 * without a work tree, and keeps only paths, the config file's time and a new identity; the handle
 * it used is closed on return. Repository::view later opens that folder again on the calling
 * thread and caches the handle under the identity. The free functions answer questions about a
 * folder without a Repository, some through a short-lived handle and some, such as checked_out, by
 * reading the disk alone.
 */
#include "core/repo/repository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "core/repo/git_util.h"
#include "core/repo/refs.h"
#include "core/vfs/git_library.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;
using base::IoError;
using base::IoErrorKind;
using base::IoResult;
using namespace detail;

// The library keeps its last error per thread, so this must run before another library call on the
// same thread replaces or clears it.
std::string library_message() {
  const git_error* e = git_error_last();
  return e != nullptr && e->message != nullptr ? text_of(e->message) : std::string("unknown error");
}

// The argument does not reach the error; the text is whatever the library reported last.
IoError invalid(LibraryFailure) { return IoError{IoErrorKind::InvalidData, library_message()}; }

IoError cancelled() { return IoError{IoErrorKind::Interrupted, "cancelled"}; }

std::string display_name(const fs::path& path) {
  fs::path name = path.filename();
  return text_of(name.empty() ? path.native() : name.native());
}

namespace {

std::string display_of(const fs::path& p) { return text_of(p.native()); }

// Cap on reading `.git` files and HEAD. A longer file is cut at this size, not refused.
constexpr size_t kSmallFile = 4096;

// The git folder a `.git` file points at, relative paths taken from `folder`.
std::optional<fs::path> gitdir_of_file(const fs::path& folder, const fs::path& dot_git) {
  auto text = read_regular(dot_git, kSmallFile);
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (!t.starts_with("gitdir:")) return std::nullopt;
  // The path is trimmed again after the seven characters of the prefix: "gitdir: ../store/wt" read
  // in `tree` gives tree/../store/wt.
  fs::path dir(std::string(trim(t.substr(7))));
  return dir.is_relative() ? folder / dir : dir;
}

// Compares the files themselves, so symlinks and different spellings of one folder match. A path
// that cannot be looked up matches nothing.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// git's three answers to "is this repository without a work tree".
IoResult<void> check_work_tree_mode(git_repository* repo) {
  git_config* raw = nullptr;
  // Stays "not found" when no config can be read, so that case is judged like a config without
  // core.bare.
  int declared = GIT_ENOTFOUND;
  int bare = 0;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    ConfigPtr config(raw);
    declared = git_config_get_bool(&bare, config.get(), "core.bare");
  }
  // A missing key leaves an error behind in the library, which a later library_message would
  // report as its own.
  git_error_clear();
  const std::string git_folder = display_of(folder_path(git_repository_path(repo)));
  if (declared == 0 && !bare) {
    if (!has_work_tree(repo)) return base::io_error(IoErrorKind::InvalidData, "no work tree");
    return {};
  }
  if ((declared == 0 && bare) || !has_work_tree(repo))
    return base::io_error(IoErrorKind::Unsupported, fmt::format("{} is a bare repository", git_folder));
  return {};
}

// Starts at 1, so the default identity 0 belongs to no opened repository.
std::atomic<uint64_t> next_identity{1};

// Each thread keeps its own handles, the most recently used few.
constexpr size_t kHandlesPerThread = 8;
struct CachedHandle {
  uint64_t identity = 0;
  std::shared_ptr<git_repository> handle;
  uint64_t used = 0;
};
struct HandleCache {
  std::vector<CachedHandle> entries;
  // Goes up once per view() call. The entry with the smallest `used` is therefore the one unused
  // for longest.
  uint64_t clock = 0;
};
thread_local HandleCache t_handles;

}  // namespace

// The result points into `s` and is valid only as long as its characters are. Blank input gives an
// empty view.
std::string_view detail::trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string> detail::read_regular(const fs::path& p, size_t cap) {
  // Without O_NONBLOCK, opening a fifo that has no writer would wait. The type is then checked on
  // the open descriptor, so the file tested is the file read.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.emplace();
    char buf[4096];
    while (out->size() < cap) {
      const ssize_t n = ::read(fd, buf, std::min(sizeof buf, cap - out->size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A failure midway drops what was read, so callers never take a partial text for the
        // whole.
        out.reset();
        break;
      }
      if (n == 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

bool detail::has_work_tree(git_repository* repo) {
  const char* wd = git_repository_workdir(repo);
  if (wd == nullptr) return false;
  if (git_repository_is_worktree(repo)) return true;
  git_config* raw = nullptr;
  bool configured = false;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    ConfigPtr config(raw);
    git_config_entry* entry = nullptr;
    if (git_config_get_entry(&entry, config.get(), "core.worktree") == 0) {
      // An empty value counts as not configured.
      configured = entry->value != nullptr && entry->value[0] != '\0';
      git_config_entry_free(entry);
    }
  }
  git_error_clear();
  if (configured) return true;
  // Otherwise the tree is the folder whose .git is this git folder.
  const fs::path tree = folder_path(wd);
  // The path the library reports is not enough: the tree's `.git`, as a folder or through its
  // gitdir line, has to lead back to this git folder.
  const fs::path gitdir = folder_path(git_repository_path(repo));
  const fs::path dot = tree / ".git";
  struct stat st;
  if (::stat(dot.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return same_file(dot, gitdir);
  auto linked = gitdir_of_file(tree, dot);
  return linked && same_file(*linked, gitdir);
}

IoResult<std::shared_ptr<const Repository>> Repository::open(const fs::path& path) {
  vfs::git::init_git_library();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), 0, nullptr) != 0)
    return base::io_error(IoErrorKind::NotFound, fmt::format("{} is not inside a git repository: {}",
                                                             display_of(path), library_message()));
  RepoPtr repo(raw);
  const fs::path common = folder_path(git_repository_commondir(repo.get()));
  if (folder_path(git_repository_path(repo.get())) != common) {
    // A linked worktree: everything is read through the main repository.
    raw = nullptr;
    // Without a search, a common folder that does not open is an error instead of a find in some
    // parent folder.
    if (git_repository_open_ext(&raw, common.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
      return std::unexpected(invalid(LibraryFailure::OpenRepository));
    repo.reset(raw);
  }
  if (auto mode = check_work_tree_mode(repo.get()); !mode) return std::unexpected(mode.error());

  std::shared_ptr<Repository> out(new Repository());
  out->identity_ = next_identity.fetch_add(1, std::memory_order_relaxed);
  std::error_code ec;
  // Resolving symlinks gives one spelling however the repository was reached; the plain path
  // stands in when that fails.
  fs::path resolved = fs::canonical(common, ec);
  out->info_.git_dir = ec ? common : resolved;
  out->info_.work_tree = folder_path(git_repository_workdir(repo.get()));
  out->info_.name = display_name(out->info_.work_tree);
  auto stamp = fs::last_write_time(out->info_.git_dir / "config", ec);
  if (!ec) out->config_stamp_ = stamp;
  return std::shared_ptr<const Repository>(std::move(out));
}

Repository::LockedPatchMemory Repository::patch_memory() const {
  // The lock is a plain mutex. The caller must let the result go before calling anything that
  // takes it again, such as paths_key or patch_id.
  return LockedPatchMemory{std::unique_lock(patch_mutex_), patch_memory_};
}

IoResult<RepoView> Repository::view() const {
  HandleCache& cache = t_handles;
  ++cache.clock;
  for (CachedHandle& c : cache.entries) {
    if (c.identity == identity_) {
      c.used = cache.clock;
      return RepoView(c.handle);
    }
  }
  vfs::git::init_git_library();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, info_.git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
    return std::unexpected(invalid(LibraryFailure::OpenRepository));
  std::shared_ptr<git_repository> handle(raw, git_repository_free);
  // Making room first keeps the list at eight. Erasing drops only the cache's share of a handle; a
  // view still holding it can go on using it.
  if (cache.entries.size() >= kHandlesPerThread) {
    auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                   [](const CachedHandle& a, const CachedHandle& b) { return a.used < b.used; });
    cache.entries.erase(oldest);
  }
  cache.entries.push_back(CachedHandle{identity_, handle, cache.clock});
  return RepoView(std::move(handle));
}

bool is_worktree_root(const fs::path& folder) {
  struct stat st;
  // stat follows symlinks, so a dangling `.git` link counts as absent.
  return ::stat((folder / ".git").c_str(), &st) == 0;
}

std::optional<fs::path> work_tree_folder(const fs::path& path) {
  std::error_code ec;
  fs::path folder = path;
  const auto st = fs::status(path, ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) {
    folder = path.parent_path();
    // A bare file name such as "a.txt" has no parent part to offer.
    if (folder.empty()) return std::nullopt;
  }
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  vfs::git::init_git_library();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, folder.c_str(), 0, nullptr) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  RepoPtr repo(raw);
  if (!check_work_tree_mode(repo.get())) return std::nullopt;
  // The picked folder itself, not the root of its work tree: repo/sub stays repo/sub.
  return folder;
}

std::optional<std::string> checked_out(const fs::path& folder) {
  const fs::path dot = folder / ".git";
  fs::path git_folder;
  struct stat st;
  if (::stat(dot.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    git_folder = dot;
  } else {
    auto linked = gitdir_of_file(folder, dot);
    if (!linked) return std::nullopt;
    git_folder = *linked;
  }
  auto head = read_regular(git_folder / "HEAD", kSmallFile);
  if (!head) return std::nullopt;
  std::string_view text = trim(*head);
  if (text.size() < 4) return std::nullopt;
  // Tested before the length check for ids, because a symbolic HEAD may name any branch: "ref:
  // refs/heads/feature/x" gives "feature/x".
  if (text.starts_with("ref:")) return short_branch(trim(text.substr(4)));
  if (text.size() < 7) return std::nullopt;
  return text_of(text.substr(0, 7));
}

bool head_unborn(const fs::path& work_tree) {
  vfs::git::init_git_library();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, work_tree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return false;
  RepoPtr repo(raw);
  // The call gives 1 for unborn, 0 for not and a negative code on error, so an error reads as
  // false.
  return git_repository_head_unborn(repo.get()) == 1;
}

}  // namespace quibra::core::repo
