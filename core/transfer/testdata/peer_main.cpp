// A second process for copy tests: runs one copy job and prints what it did,
// so that a test can kill it mid-run, or give it a small file system of its
// own to fill.
//
//   transfer_test_peer copy SRC DST [move]
//   transfer_test_peer full MOUNT SRC [move]
//   transfer_test_peer full-ulimit MOUNT SRC [move]
//   transfer_test_peer clone IMAGE MOUNT
//
// `full` mounts a 16 MiB tmpfs at MOUNT in a mount namespace of its own (in
// a user namespace of its own when not root), puts the files of MOUNT-seed
// (if any) into MOUNT/dst, copies every entry of SRC into MOUNT/dst, and
// prints the space used and each file left there. The mount ends with the
// process. Where no tmpfs can be mounted it falls back to what `full-ulimit`
// does: MOUNT/dst stays on the disk it is on, and no file may grow past
// 2 MiB (RLIMIT_FSIZE, as `ulimit -f`), so big writes fail with EFBIG
// rather than ENOSPC. The first line says which was used.
//
// `clone` makes an XFS file system with shared extents in the file IMAGE,
// mounts it at MOUNT through a loop device in a mount namespace of its own,
// writes a few files there and copies them beside with verification on. It
// prints the job's counts, the space the copy took and, per copied file, its
// size, a hash and whether its extents are shared; or "skip REASON".
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

int run_copy(const fs::path& src, const fs::path& dst, bool move, bool verify = false) {
  transfer::TransferEngine engine;
  transfer::CopySpec spec;
  spec.label = "peer";
  for (auto& e : fs::directory_iterator(src)) spec.items.emplace_back(e.path(), dst / e.path().filename());
  std::sort(spec.items.begin(), spec.items.end());
  spec.source = spec.destination = vfs::LocalFs::arc();
  spec.is_move = move;
  spec.verify = verify;
  auto id = engine.submit(std::move(spec));
  if (!id) {
    std::printf("refused %s\n", id.error().message.c_str());
    return 2;
  }
  engine.wait_all();
  auto snap = engine.watch(*id)->snapshot();
  std::printf("state %s\n", snap.state == transfer::JobState::Done ? "done" : "other");
  std::printf("landed %llu\n", static_cast<unsigned long long>(snap.landed));
  std::printf("cloned %llu\n", static_cast<unsigned long long>(snap.cloned));
  std::printf("verified %llu\n", static_cast<unsigned long long>(snap.verified));
  for (const auto& f : engine.failures(*id)) std::printf("failure %s\t%s\n", f.path.c_str(), f.message.c_str());
  std::fflush(stdout);
  return 0;
}

// Whether any extent of the file is shared with another file.
bool shares_extents(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr unsigned kExtents = 64;
  std::vector<char> buf(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kExtents;
  bool shared = false;
  if (::ioctl(fd, FS_IOC_FIEMAP, map) == 0)
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) shared |= (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
  ::close(fd);
  return shared;
}

std::string random_bytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    s[i] = static_cast<char>((x * 0x2545F4914F6CDD1Dull) >> 56);
  }
  return s;
}

int run_clone(const fs::path& image, const fs::path& mount) {
  if (!own_mounts()) {
    std::printf("skip no mount namespace: %s\n", std::strerror(errno));
    return 0;
  }
  const std::string tools = "PATH=\"$PATH:/usr/sbin:/sbin\" ";
  if (std::system((tools + "command -v mkfs.xfs >/dev/null 2>&1").c_str()) != 0) {
    std::printf("skip no mkfs.xfs (xfsprogs)\n");
    return 0;
  }
  // The smallest size mkfs.xfs accepts; sparse, so it costs little.
  std::error_code ec;
  fs::create_directories(mount, ec);
  { std::ofstream(image, std::ios::binary); }
  fs::resize_file(image, 320ull << 20, ec);
  const std::string img = "'" + image.native() + "'";
  if (ec || std::system((tools + "mkfs.xfs -q -f -m reflink=1 " + img + " >/dev/null 2>&1").c_str()) != 0) {
    std::printf("skip mkfs.xfs failed\n");
    return 0;
  }
  if (std::system((tools + "mount -o loop " + img + " '" + mount.native() + "' >/dev/null 2>&1").c_str()) != 0) {
    std::printf("skip cannot mount through a loop device\n");
    return 0;
  }
  std::printf("using xfs\n");
  const fs::path src = mount / "src", dst = mount / "dst";
  fs::create_directories(src);
  fs::create_directories(dst);
  const size_t sizes[] = {1, 64 << 10, 3 << 20, 9 << 20};
  for (size_t i = 0; i < std::size(sizes); ++i)
    std::ofstream(src / fmt::format("c{}", i), std::ios::binary) << random_bytes(sizes[i], i + 1);
  // Only this file system's writes: the disk beneath is shared.
  auto sync_mount = [&] {
    int fd = ::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
  };
  sync_mount();
  const uint64_t before = used_bytes(mount);
  int rc = run_copy(src, dst, false, true);
  sync_mount();
  std::printf("space %lld\n", static_cast<long long>(used_bytes(mount) - before));
  for (auto& e : fs::directory_iterator(dst)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ifstream in_src(src / e.path().filename(), std::ios::binary);
    std::string from((std::istreambuf_iterator<char>(in_src)), {});
    std::printf("file %s %zu %s %s\n", e.path().filename().c_str(), bytes.size(), bytes == from ? "same" : "differs",
                shares_extents(e.path()) ? "shared" : "own");
  }
  std::fflush(stdout);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  bool move = std::string(argv[argc - 1]) == "move";
  if (mode == "copy" && argc >= 4) return run_copy(argv[2], argv[3], move);
  if (argc < 4) return 64;
  if (mode == "clone") return run_clone(argv[2], argv[3]);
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
