#pragma once
// A home folder and Trash of a test's own, so the user's real Trash is never
// touched; trash-cli run from the test sees the same environment. Trash
// tests of other processes (ctest runs each test alone, and other checkouts
// may test at the same time) share the second volume's top Trash, and
// trash-list reads every Trash: one at a time, under a lock on that volume.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quibra::core::testing {

class TrashHome {
 public:
  explicit TrashHome(const std::filesystem::path& home) : home_(home) {
    // The lock is the shared volume's top folder itself, taken with flock,
    // which leaves no file behind; without that volume, the temporary folder.
    std::error_code ec;
    const std::filesystem::path shared =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
    lock_ = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) std::abort();
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    std::filesystem::create_directories(home / ".local/share");
  }
  ~TrashHome() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::close(lock_);
  }
  TrashHome(const TrashHome&) = delete;
  TrashHome& operator=(const TrashHome&) = delete;

  std::filesystem::path trash_dir() const { return home_ / ".local/share/Trash"; }

 private:
  std::filesystem::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  int lock_ = -1;
};

}  // namespace quibra::core::testing
