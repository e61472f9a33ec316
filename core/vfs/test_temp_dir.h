#pragma once
// A private folder for one test, removed with everything in it afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quibra::core::testing {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // In `base`, for tests that need a particular file system.
  explicit TempDir(const std::filesystem::path& base) {
    std::string tmpl = (base / "quibra-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    // Canonical, so paths compare equal to what the system resolves.
    path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Let the removal into folders a test made read-only.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  std::filesystem::path write(std::string_view rel, std::string_view bytes) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::filesystem::path mkdir(std::string_view rel) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::filesystem::path path_;
};

// A chain of `depth` folders named `name` below `top` (which must exist), made
// relative to each folder, so it may be far deeper than a path can be long.
// Folder `level` (0 is `top`) holds a file "f" with the text of `files` at that level.
inline bool make_folder_chain(const std::filesystem::path& top, int depth, const std::map<int, std::string>& files,
                              const std::string& name = "d") {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; fd >= 0; ++level) {
    if (auto it = files.find(level); it != files.end()) {
      int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      bool ok = f >= 0 && ::write(f, it->second.data(), it->second.size()) == ssize_t(it->second.size());
      if (f >= 0) ::close(f);
      if (!ok) break;
    }
    if (level == depth) {
      ::close(fd);
      return true;
    }
    int next = ::mkdirat(fd, name.c_str(), 0755) == 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
  return false;
}

// Removes such a chain from the bottom up, going down and back by
// descriptors, so no path used is longer than a name.
inline void remove_folder_chain(const std::filesystem::path& top, const std::string& name = "d") {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int depth = 0;
  for (int next; fd >= 0 && (next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0;
       ++depth) {
    ::close(fd);
    fd = next;
  }
  for (; fd >= 0 && depth > 0; --depth) {
    ::unlinkat(fd, "f", 0);
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd >= 0) ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  if (fd >= 0) ::close(fd);
}

// Lowers the soft limit of open descriptors for one scope (never below what
// is open already plus `spare`).
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t n, rlim_t spare = 3) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit low = saved_;
    low.rlim_cur = std::min(std::max(n, open_count() + spare), saved_.rlim_cur);
    ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool ok() const { return ok_; }

  static rlim_t open_count() {
    rlim_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }

 private:
  struct rlimit saved_ {};
  bool ok_ = false;
};

// Where folder chains are cheap to make and remove: memory when the system
// has it (a disk file system takes seconds to remove ten thousand levels).
inline std::filesystem::path chain_base() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// Read in blocks: a character iterator in an unoptimised build spends
// seconds on a few megabytes.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace quibra::core::testing
