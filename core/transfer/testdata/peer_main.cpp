// A second process for copy tests: runs one copy job and prints what it did,
// so that a test can kill it mid-run, or give it a small file system of its
// own to fill.
//
//   transfer_test_peer copy SRC DST [move]
//   transfer_test_peer full MOUNT SRC [move]
//   transfer_test_peer full-ulimit MOUNT SRC [move]
//
// `full` mounts a 16 MiB tmpfs at MOUNT in a mount namespace of its own (in
// a user namespace of its own when not root), puts the files of MOUNT-seed
// (if any) into MOUNT/dst, copies every entry of SRC into MOUNT/dst, and
// prints the space used and each file left there. The mount ends with the
// process. Where no tmpfs can be mounted it falls back to what `full-ulimit`
// does: MOUNT/dst stays on the disk it is on, and no file may grow past
// 2 MiB (RLIMIT_FSIZE, as `ulimit -f`), so big writes fail with EFBIG
// rather than ENOSPC. The first line says which was used.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/transfer/engine.h"
#include "core/vfs/local_fs.h"

namespace fs = std::filesystem;
using namespace quibra::core;

namespace {

constexpr rlim_t kFileLimit = 2 << 20;

bool write_text(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A private mount namespace, as root or inside a user namespace of our own.
bool own_mounts() {
  if (::unshare(CLONE_NEWNS) == 0) return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  write_text("/proc/self/setgroups", "deny");
  if (!write_text("/proc/self/uid_map", fmt::format("0 {} 1", uid))) return false;
  if (!write_text("/proc/self/gid_map", fmt::format("0 {} 1", gid))) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

uint64_t used_bytes(const fs::path& p) {
  struct statvfs s;
  if (::statvfs(p.c_str(), &s) != 0) return 0;
  return static_cast<uint64_t>(s.f_blocks - s.f_bfree) * s.f_frsize;
}

int run_copy(const fs::path& src, const fs::path& dst, bool move) {
  transfer::TransferEngine engine;
  transfer::CopySpec spec;
  spec.label = "peer";
  for (auto& e : fs::directory_iterator(src)) spec.items.emplace_back(e.path(), dst / e.path().filename());
  std::sort(spec.items.begin(), spec.items.end());
  spec.source = spec.destination = vfs::LocalFs::arc();
  spec.is_move = move;
  auto id = engine.submit(std::move(spec));
  if (!id) {
    std::printf("refused %s\n", id.error().message.c_str());
    return 2;
  }
  engine.wait_all();
  auto snap = engine.watch(*id)->snapshot();
  std::printf("state %s\n", snap.state == transfer::JobState::Done ? "done" : "other");
  std::printf("landed %llu\n", static_cast<unsigned long long>(snap.landed));
  for (const auto& f : engine.failures(*id)) std::printf("failure %s\t%s\n", f.path.c_str(), f.message.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  bool move = std::string(argv[argc - 1]) == "move";
  if (mode == "copy" && argc >= 4) return run_copy(argv[2], argv[3], move);
  if (argc < 4) return 64;
  if (mode != "full" && mode != "full-ulimit") return 64;
  fs::path mount = argv[2];
  std::string no_tmpfs = "asked for";
  if (mode == "full") {
    if (!own_mounts())
      no_tmpfs = fmt::format("no mount namespace: {}", std::strerror(errno));
    else if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=16m") != 0)
      no_tmpfs = fmt::format("cannot mount a tmpfs: {}", std::strerror(errno));
    else
      no_tmpfs.clear();
  }
  const bool limited = !no_tmpfs.empty();
  if (limited)
    std::printf("using ulimit-f (%s)\n", no_tmpfs.c_str());
  else
    std::printf("using tmpfs\n");
  fs::path dst = mount / "dst";
  fs::create_directories(dst);
  fs::path seed = mount.native() + "-seed";
  std::error_code ec;
  if (fs::exists(seed)) fs::copy(seed, dst, fs::copy_options::recursive, ec);
  uint64_t before = used_bytes(mount);
  uint64_t held = 0;
  for (auto& e : fs::directory_iterator(dst)) held += e.file_size();
  if (limited) {
    // A write past the limit then fails with EFBIG instead of killing us.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kFileLimit, kFileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::printf("skip cannot limit file sizes: %s\n", std::strerror(errno));
      return 0;
    }
  }
  int rc = run_copy(argv[3], dst, move);
  uint64_t holds = 0;
  for (auto& e : fs::directory_iterator(dst)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    holds += bytes.size();
    std::printf("file %s %zu %016zx\n", e.path().filename().c_str(), bytes.size(), std::hash<std::string>()(bytes));
  }
  // The disk beneath is shared: its use says nothing of this run.
  if (!limited)
    std::printf("space %lld %lld\n", static_cast<long long>(used_bytes(mount) - before),
                static_cast<long long>(holds - held));
  std::fflush(stdout);
  return rc;
}
