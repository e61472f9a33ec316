// Live refresh under a steady writer: a folder session over two trees, then
// RATE changes a second for SECONDS seconds on the left tree (60% appends to
// existing files, 20% new files, 20% removals, spread over the tree), each
// timed from its system call to the first published snapshot that shows it.
// Then same-size rewrites of files that were identical, which only content
// verification can tell, timed the same way. Prints percentiles and the
// coordinator thread's CPU time per second of writing (bench/live_refresh.sh).
//   live_refresh LEFT RIGHT [SECONDS] [RATE]
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "bench/live_session.h"
#include "core/session/run.h"

namespace {

using namespace quibra::core;
using Clock = std::chrono::steady_clock;
using Path = std::filesystem::path;
using coordinator::snapshot::SessionSnapshot;

// Walks the left side down from its root, one path component per level, comparing names among the
// children. An empty path gives the root, and a component with no match gives nullopt.
std::optional<model::FolderId> find_folder(const model::Session& s, const Path& rel) {
  const model::SessionSide& sd = s.sides[0];
  model::FolderId at = sd.root;
  for (const Path& part : rel) {
    if (part.empty()) continue;
    std::optional<model::FolderId> next;
    for (model::FolderId c : sd.folder(at).folders)
      if (sd.folder(c).name == part.native()) next = c;
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}
bool has_file(const model::Session& s, const Path& rel) {
  auto folder = find_folder(s, rel.parent_path());
  // A file whose folder is not in the model counts as absent, so a removal is also seen as shown
  // when the folder has gone with it.
  if (!folder) return false;
  for (model::FileId f : s.sides[0].folder(*folder).files)
    if (s.sides[0].file(f).name == rel.filename().native()) return true;
  return false;
}

// The order matters: the values index the latency lists at the end of main, which are printed by
// number.
enum class Kind { Append, Create, Remove, Rewrite };
// Which fields count depends on the kind: an append is checked by file and size, a creation or
// removal by rel, and a rewrite by pair. The time is taken before the call that makes the change.
struct Change {
  Kind kind;
  Path rel;
  model::FileId file;
  uint64_t size = 0;  // an append's size after it
  std::optional<model::FileAlignId> pair;
  Clock::time_point at;
};

// CPU time of this process's threads with that name, in milliseconds.
double thread_cpu_ms(const std::string& os_name) {
  double total = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    // A thread that ended after it was listed has no readable name left and is passed over here
    // too.
    if (name != os_name) continue;
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. The first field read is then field 3 of the stat line, the
    // state.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f) v.push_back(f);
    // With field 3 at index 0, fields 14 and 15, user and system time, are at 11 and 12. Both are
    // in clock ticks: at 100 ticks a second, 250 ticks make 2500 ms.
    if (v.size() > 12) total += (std::stod(v[11]) + std::stod(v[12])) * 1000.0 / ::sysconf(_SC_CLK_TCK);
  }
  ::closedir(dir);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: live_refresh LEFT RIGHT [SECONDS] [RATE]\n");
    return 2;
  }
  const Path left = argv[1];
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
  const int rate = argc > 4 ? std::atoi(argv[4]) : 1000;

  quibra::bench::TimedSession session(argv[1], argv[2]);
  if (!session.settle("live_refresh")) return 1;
  auto& handle = session.handle;
  auto& mutex = session.mutex;
  auto& cv = session.cv;

  // The files of the left side, with their pairings, from the settled model.
  auto first = handle->snapshot();
  // These references reach into the snapshot that first holds, so first must outlive their use
  // while newer snapshots are published.
  const model::Session& m = *first->load.ready()->session;
  const auto& statuses = *first->load.ready()->statuses;
  // The writer's own record of a file. The size is raised with each append, so it runs ahead of
  // what the session has published.
  struct Known {
    Path rel;
    model::FileId id;
    uint64_t size;
    bool identical;
    std::optional<model::FileAlignId> pair;
  };
  std::vector<Known> files;
  std::vector<Path> folders;
  {
    std::vector<std::pair<model::FolderId, Path>> stack{{m.sides[0].root, Path()}};
    while (!stack.empty()) {
      auto [f, rel] = stack.back();
      stack.pop_back();
      const model::FolderStat& stat = m.sides[0].folder(f);
      // Only folders that directly hold files are kept, and new files are created in these.
      if (!stat.files.empty()) folders.push_back(rel);
      for (model::FileId id : stat.files) {
        const auto& pair = m.file_align_of[0][id.index()];
        // A pair's index leads to its status. A file without a pair is never counted as identical,
        // which keeps it out of the rewrites.
        const bool same = pair && statuses.files[pair->index()] == model::PairStatus::Identical;
        files.push_back(Known{rel / m.sides[0].file(id).name, id, m.sides[0].file(id).size.value_or(0), same, pair});
      }
      for (model::FolderId c : stat.folders) stack.emplace_back(c, rel / m.sides[0].folder(c).name);
    }
  }
  std::printf("live_refresh: %zu files on the left, %d s at %d changes/s\n", files.size(), seconds, rate);

  std::vector<Change> pending;
  // Filled by the checker alone and read by main only after the join, so it has no need of a lock
  // of its own, unlike pending, which both threads change.
  std::vector<std::pair<Kind, double>> done;
  std::atomic<bool> writing{true};
  std::mutex pending_mutex;

  // The checker: at each publish, every pending change the snapshot shows is done.
  std::thread checker([&] {
    uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<const SessionSnapshot> s;
      {
        std::unique_lock lock(mutex);
        // The time limit lets the checker notice the end of writing even when no further snapshot
        // is published.
        cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return handle->snapshot()->generation != seen; });
        s = handle->snapshot();
      }
      // Read before pending is looked at. The flag is cleared after the last push, so once it
      // reads false an empty list is final; read the other way round, a late push could be missed.
      const bool more = writing.load();
      if (s->generation != seen) {
        seen = s->generation;
        Clock::time_point when;
        {
          std::lock_guard lock(mutex);
          // Latency runs to the recorded time of the publish, so the checker's own delay in waking
          // does not add to it.
          when = session.published_at(seen);
        }
        const model::Session& sm = *s->load.ready()->session;
        const auto& st = *s->load.ready()->statuses;
        std::lock_guard lock(pending_mutex);
        std::erase_if(pending, [&](const Change& c) {
          // A snapshot published before the change began cannot be the one that shows it, and
          // would give a negative latency.
          if (when < c.at) return false;
          bool shown = false;
          switch (c.kind) {
            // At least, not exactly, since one snapshot can take in several appends. For a
            // 100-byte file with two appends pending, at 116 and 132, a size of 132 completes both
            // and 116 only the first.
            case Kind::Append: shown = sm.sides[0].file(c.file).size.value_or(0) >= c.size; break;
            case Kind::Create: shown = has_file(sm, c.rel); break;
            case Kind::Remove: shown = !has_file(sm, c.rel); break;
            case Kind::Rewrite:
              shown = c.pair && c.pair->index() < st.files.size() &&
                      st.files[c.pair->index()] == model::PairStatus::Different;
              break;
          }
          if (shown) done.emplace_back(c.kind, std::chrono::duration<double, std::milli>(when - c.at).count());
          return shown;
        });
        if (!more && pending.empty()) return;
      } else if (!more) {
        std::lock_guard lock(pending_mutex);
        if (pending.empty()) return;
      }
    }
  });

  // Linux keeps at most 15 characters of a thread name and this one has 18, so the comparison
  // needs the name in the form the system holds.
  const std::string coordinator_name = quibra::base::os_thread_name("quibra-coordinator");
  const double cpu_before = thread_cpu_ms(coordinator_name);
  std::mt19937_64 rng(11);
  std::vector<bool> gone(files.size(), false);
  const auto start = Clock::now();
  const int total = seconds * rate;
  int created = 0;
  for (int k = 0; k < total; ++k) {
    // Each change is due at a time counted from the start, so a slow one does not shift the rest:
    // at 1000 a second, change 250 is due at 250 ms. The long long factor matters, as 1000000 * k
    // passes the int range before k reaches 3000.
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / rate));
    // 0 to 59 appends, 60 to 79 creates and 80 to 99 removes.
    const int roll = static_cast<int>(rng() % 100);
    Change c{};
    if (roll < 60 || roll >= 80) {
      size_t i;
      // Draws again until the file still exists, so the left tree must hold more files than the
      // run removes: about 2000 with the default 10 seconds at 1000 changes.
      do i = rng() % files.size();
      while (gone[i]);
      const Path full = left / files[i].rel;
      if (roll < 60) {
        c = Change{Kind::Append, files[i].rel, files[i].id, files[i].size + 16, std::nullopt, Clock::now()};
        const int fd = ::open(full.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
          (void)!::write(fd, "appended bytes.\n", 16);
          ::close(fd);
        }
        // The next append to this file then expects 16 bytes more again, matching the 16 bytes
        // written.
        files[i].size += 16;
      } else {
        c = Change{Kind::Remove, files[i].rel, files[i].id, 0, std::nullopt, Clock::now()};
        ::unlink(full.c_str());
        gone[i] = true;
      }
    } else {
      const Path rel = folders[rng() % folders.size()] / fmt::format("live{:06}.txt", created++);
      c = Change{Kind::Create, rel, model::FileId(0), 0, std::nullopt, Clock::now()};
      const int fd = ::open((left / rel).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
      if (fd >= 0) {
        (void)!::write(fd, "new\n", 4);
        ::close(fd);
      }
    }
    std::lock_guard lock(pending_mutex);
    pending.push_back(std::move(c));
  }
  // Taken before the rewrites start, so the CPU figure covers only the steady writing.
  const double cpu_ms = thread_cpu_ms(coordinator_name) - cpu_before;
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();

  // Same-size rewrites of identical pairs, ten a second.
  int rewrites = 0;
  // The stride spreads the rewrites over the tree. All 50 need a list of at least 48,854 files,
  // and more when some are skipped.
  for (size_t i = 0; i < files.size() && rewrites < 50; i += 997) {
    // Eight bytes are written at the start, so a shorter file would grow and no longer be a
    // same-size rewrite.
    if (gone[i] || !files[i].identical || files[i].size < 8 || !files[i].pair) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Opened without truncation, which keeps the length as it was.
    const int fd = ::open((left / files[i].rel).c_str(), O_WRONLY);
    if (fd < 0) continue;
    Change c{Kind::Rewrite, files[i].rel, files[i].id, 0, files[i].pair, Clock::now()};
    (void)!::pwrite(fd, "ZZZZZZZZ", 8, 0);
    ::close(fd);
    std::lock_guard lock(pending_mutex);
    pending.push_back(std::move(c));
    ++rewrites;
  }
  // Only after the last push, because the checker takes this to mean that nothing more will come.
  writing = false;
  checker.join();

  std::vector<double> all, by[4];
  for (auto [kind, ms] : done) {
    by[static_cast<int>(kind)].push_back(ms);
    // Rewrites stay out of the total, since they wait on content verification and were made at a
    // much lower rate.
    if (kind != Kind::Rewrite) all.push_back(ms);
  }
  quibra::bench::print_latencies("all", all);
  quibra::bench::print_latencies("appends", by[0]);
  quibra::bench::print_latencies("creations", by[1]);
  quibra::bench::print_latencies("removals", by[2]);
  quibra::bench::print_latencies("rewrites", by[3]);
  std::printf("coordinator CPU %.0f ms per second of writing (%.1f s)\n", cpu_ms / wall_s, wall_s);
  std::printf("warnings: %zu\n", handle->snapshot()->warnings->size());
  for (const std::string& w : *handle->snapshot()->warnings) std::printf("  %s\n", w.c_str());
  return 0;
}
