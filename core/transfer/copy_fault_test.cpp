// Copy runs under faults that only another process can bring: killed
// mid-run, and a destination that fills up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "core/vfs/test_temp_dir.h"
#include "quibra_test_paths.h"

namespace quibra::core::transfer {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

constexpr size_t kMiB = 1 << 20;

std::string random_bytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    uint64_t v = x * 0x2545F4914F6CDD1Dull;
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string name_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "f%03d", i);
  return buf;
}

// The peer, started with its output on a pipe.
struct Peer {
  pid_t pid = -1;
  int out = -1;
  explicit Peer(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      ::dup2(p[1], 1);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(p[1]);
    out = p[0];
  }
  ~Peer() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      wait();
    }
    ::close(out);
  }
  int wait() {
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  std::string output() {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
  }
};

int landed_in(const fs::path& dst, size_t size) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dst, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().native().starts_with(".quibc-part-")) continue;
    std::error_code e2;
    if (it->file_size(e2) == size) ++n;
  }
  return n;
}

TEST(CopyFaults, AKilledRunLeavesEveryFileOldOrWholeAndARerunCompletes) {
  constexpr int kFiles = 200;
  for (bool move : {false, true}) {
    // Small enough for a sanitizer build; a file of 256 KiB still takes a
    // copy, a sync and a rename, each a point where a kill can fall.
    // A move on one disk renames: the sizes do not matter to it.
    const size_t size = move ? 64 * 1024 : 256 * 1024;
    const size_t old_size = size / 4;
    TempDir t;
    std::map<std::string, std::string> source, old;
    std::map<std::string, fs::file_time_type> times;
    for (int i = 0; i < kFiles; ++i) {
      std::string n = name_of(i);
      source[n] = random_bytes(size, static_cast<uint64_t>(i) + 1);
      if (i % 2 == 0) old[n] = random_bytes(old_size, static_cast<uint64_t>(i) + 1000);
    }
    for (int kill_at : {1, 50, 150}) {
      SCOPED_TRACE(std::string(move ? "move" : "copy") + " killed at " + std::to_string(kill_at));
      fs::remove_all(t / "dst");
      fs::create_directories(t / "dst");
      for (const auto& [n, bytes] : source) {
        if (move || kill_at == 1) write_file(t / "src" / n, bytes);
        if (kill_at == 1) times[n] = fs::last_write_time(t / "src" / n);
        if (old.contains(n)) write_file(t / "dst" / n, old[n]);
      }
      if (move) {
        for (const auto& [n, bytes] : source) fs::last_write_time(t / "src" / n, times[n]);
      }
      {
        Peer peer({QUIBRA_TRANSFER_PEER, "copy", (t / "src").native(), (t / "dst").native(), move ? "move" : "copy"});
        // Polled: the peer has no way to say how far it got that is faster than the disk.
        while (landed_in(t / "dst", size) < kill_at) {
          int status;
          if (::waitpid(peer.pid, &status, WNOHANG) == peer.pid) {
            peer.pid = -1;
            break;
          }
          // Asleep between looks: a spinning poller would take a core from the peer on a small machine.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (peer.pid > 0) ::kill(peer.pid, SIGKILL);
        peer.wait();
      }
      for (const auto& [n, bytes] : source) {
        fs::path d = t / "dst" / n, s = t / "src" / n;
        bool at_dst = fs::exists(d), at_src = fs::exists(s);
        if (at_dst) {
          std::string got = slurp(d);
          bool ok = got == bytes || (old.contains(n) && got == old[n]);
          EXPECT_TRUE(ok) << n << " holds " << got.size() << " bytes of neither version";
        }
        if (at_src) {
          EXPECT_EQ(slurp(s), bytes) << n;
          EXPECT_EQ(fs::last_write_time(s), times[n]) << n;
        }
        if (move)
          EXPECT_TRUE(at_src || (at_dst && slurp(d) == bytes)) << n << " is lost";
        else
          EXPECT_TRUE(at_src) << n;
      }
      if (move) continue;
      Peer rerun({QUIBRA_TRANSFER_PEER, "copy", (t / "src").native(), (t / "dst").native(), "copy"});
      std::string out = rerun.output();
      rerun.wait();
      EXPECT_NE(out.find("state done"), std::string::npos) << out;
      EXPECT_EQ(out.find("failure"), std::string::npos) << out;
      for (const auto& [n, bytes] : source) EXPECT_EQ(slurp(t / "dst" / n), bytes) << n;
    }
  }
}

struct FullRun {
  bool skipped = false;
  bool limited = false;  // the ulimit -f fall-back: EFBIG, not ENOSPC
  std::string reason;
  std::vector<std::pair<std::string, std::string>> failures;
  std::map<std::string, std::pair<size_t, std::string>> files;  // name: size, hash text
  long long used = -1, grown = -2;
  bool done = false;
};

FullRun parse_full(const std::string& out) {
  FullRun r;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("skip ")) {
      r.skipped = true;
      r.reason = line.substr(5);
    } else if (line.starts_with("using ")) {
      r.limited = line.starts_with("using ulimit-f");
      r.reason = line.substr(6);
    } else if (line == "state done") {
      r.done = true;
    } else if (line.starts_with("failure ")) {
      auto tab = line.find('\t');
      r.failures.emplace_back(line.substr(8, tab - 8), line.substr(tab + 1));
    } else if (line.starts_with("file ")) {
      std::istringstream f(line.substr(5));
      std::string name, hash;
      size_t size;
      f >> name >> size >> hash;
      r.files[name] = {size, hash};
    } else if (line.starts_with("space ")) {
      std::istringstream f(line.substr(6));
      f >> r.used >> r.grown;
    }
  }
  return r;
}

std::string hash_text(const std::string& bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016zx", std::hash<std::string>()(bytes));
  return buf;
}

// Ten files, one of which replaces an older destination, onto a 16 MiB
// tmpfs: the first ENOSPC stops the run. Where no tmpfs can be mounted, and
// always under "full-ulimit", the peer's files may not grow past 2 MiB
// instead: each bigger file fails on its own with EFBIG and the rest lands.
TEST(CopyFaults, AFullDestinationStopsTheRunAndLosesNothing) {
  struct Case {
    const char* mode;
    bool move;
  };
  for (const Case& c : {Case{"full", false}, Case{"full", true}, Case{"full-ulimit", false}}) {
    SCOPED_TRACE(std::string(c.mode) + (c.move ? " move" : " copy"));
    const bool forced_limit = std::string(c.mode) == "full-ulimit";
    TempDir t;
    std::map<std::string, std::string> source;
    for (int i = 0; i < 10; ++i) {
      // Under the file-size limit, every other file fits.
      const size_t size = forced_limit && i % 2 == 0 ? kMiB : 4 * kMiB;
      source[name_of(i)] = random_bytes(size, static_cast<uint64_t>(i) + 7);
      write_file(t / "src" / name_of(i), source[name_of(i)]);
    }
    std::string old = random_bytes(kMiB, 99);
    write_file(t / "mnt-seed" / name_of(3), old);
    fs::create_directories(t / "mnt");
    Peer peer({QUIBRA_TRANSFER_PEER, c.mode, (t / "mnt").native(), (t / "src").native(), c.move ? "move" : "copy"});
    std::string out = peer.output();
    peer.wait();
    FullRun r = parse_full(out);
    if (r.skipped) GTEST_SKIP() << "no small file system to fill: " << r.reason;
    std::cerr << "full-disk test " << c.mode << (c.move ? " move" : " copy") << " using " << r.reason << "\n";
    EXPECT_TRUE(r.done) << out;
    const std::string dst = (t / "mnt/dst").native();
    int full = 0, refused = 0;
    for (const auto& [path, message] : r.failures) {
      if (message == "the destination is full; the copy stopped") {
        ++full;
        EXPECT_EQ(path, dst);
      } else {
        EXPECT_TRUE(message.starts_with(dst + "/f")) << message;
        EXPECT_TRUE(message.ends_with(r.limited ? ": file too large" : ": no space left on device")) << message;
        EXPECT_EQ(message.find(".quibc-part-"), std::string::npos) << message;
        ++refused;
      }
    }
    if (r.limited) {
      // One failure per file too big; a move on one disk renames, and nothing is refused.
      size_t big = 0;
      for (const auto& [name, bytes] : source) big += bytes.size() > 2 * kMiB;
      EXPECT_EQ(full, 0) << out;
      EXPECT_EQ(refused, c.move ? 0 : static_cast<int>(big)) << out;
    } else {
      EXPECT_EQ(full, 1) << out;
      EXPECT_GE(refused, 1) << out;
      EXPECT_EQ(r.used, r.grown) << "space held by something other than the files";
    }
    for (const auto& [name, file] : r.files) {
      EXPECT_FALSE(name.starts_with(".quibc-part-")) << name;
      const auto& [size, hash] = file;
      bool whole = source.contains(name) && size == source[name].size() && hash == hash_text(source[name]);
      bool old_one = name == name_of(3) && size == old.size() && hash == hash_text(old);
      EXPECT_TRUE(whole || old_one) << name;
    }
    if (r.limited && !c.move) {
      for (const auto& [name, bytes] : source)
        EXPECT_EQ(r.files.contains(name) && r.files[name].second == hash_text(bytes), bytes.size() <= 2 * kMiB) << name;
      EXPECT_TRUE(r.files.contains(name_of(3))) << "the old destination is gone";
    }
    for (const auto& [name, bytes] : source) {
      bool landed = r.files.contains(name) && r.files[name].second == hash_text(bytes);
      if (fs::exists(t / "src" / name))
        EXPECT_EQ(slurp(t / "src" / name), bytes) << name;
      else
        EXPECT_TRUE(c.move && landed) << name << " is lost";
    }
  }
}

// A verified copy on a file system with shared extents clones every file:
// counted as cloned, never read back, the bytes equal and the extents shared,
// and the copy takes almost no space. Needs a loop device and xfsprogs.
TEST(CopyClones, AVerifiedCopyOnXfsClonesEveryFile) {
  TempDir t;
  Peer peer({QUIBRA_TRANSFER_PEER, "clone", (t / "xfs.img").native(), (t / "mnt").native()});
  std::string out = peer.output();
  int status = peer.wait();
  if (out.starts_with("skip ")) GTEST_SKIP() << out.substr(5);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  ASSERT_TRUE(out.starts_with("using xfs\n")) << out;
  std::istringstream lines(out);
  std::map<std::string, std::string> counts;
  int files = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string word;
    f >> word;
    if (word == "file") {
      std::string name, size, same, shared;
      f >> name >> size >> same >> shared;
      EXPECT_EQ(same, "same") << line;
      EXPECT_EQ(shared, "shared") << line;
      ++files;
    } else if (word == "failure") {
      ADD_FAILURE() << line;
    } else {
      f >> counts[word];
    }
  }
  EXPECT_EQ(files, 4) << out;
  EXPECT_EQ(counts["state"], "done") << out;
  EXPECT_EQ(counts["landed"], "4") << out;
  EXPECT_EQ(counts["cloned"], "4") << out;
  EXPECT_EQ(counts["verified"], "0") << out;
  // 12 MiB of files; a clone shares their blocks.
  EXPECT_LT(std::stoll(counts["space"]), 1ll << 20) << out;
}

}  // namespace
}  // namespace quibra::core::transfer
