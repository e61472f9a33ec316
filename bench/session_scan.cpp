// Times a folder session scanned by listing, from spawn_filtered to its first
// Ready snapshot, to the snapshot that ends the scan and to the one where
// content verification is done, next to the root listing alone. One run a call; bench/coordinator.sh repeats and compares.
//   session_scan LEFT RIGHT [--debug]
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/compare/scan_listing.h"
#include "core/session/run.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/mount.h"
#include "core/vfs/vfs_path.h"

namespace {

using namespace quibra::core;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: session_scan LEFT RIGHT [--debug]\n");
    return 2;
  }
  const std::string left = argv[1], right = argv[2];
  const bool debug = argc > 3 && std::strcmp(argv[3], "--debug") == 0;

  // The root listing alone, as the session's first job does it.
  auto fs = vfs::LocalFs::arc();
  const auto root_start = Clock::now();
  auto root = scan::list_folder_pair({fs, fs}, filter::FileFilter::shared_empty(), {left, right},
                                     {scan::ListingTarget{left, ""}, scan::ListingTarget{right, ""}}, 4096,
                                     [] { return false; });
  const double root_ms = ms_between(root_start, Clock::now());
  if (!root) {
    std::fprintf(stderr, "session_scan: %s\n", root.error().message.c_str());
    return 1;
  }

  // Resolving the two locations, which the session's first job does too.
  const auto mounts_start = Clock::now();
  vfs::SideMounts mounts(vfs::VfsPath::from_host(left), vfs::VfsPath::from_host(right), false);
  if (!mounts.get()) return 1;
  const double mounts_ms = ms_between(mounts_start, Clock::now());

  std::mutex mutex;
  std::condition_variable cv;
  coordinator::handle::SessionHandle* handle = nullptr;
  std::optional<Clock::time_point> ready_at, done_at, verified_at;
  bool over = false;
  const auto start = Clock::now();
  auto h = coordinator::run::SessionCoordinator::spawn_filtered(left, right, nullptr, [&] {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return handle || over; });
    if (over) return;
    auto s = handle->snapshot();
    const auto now = Clock::now();
    if (!ready_at && s->load.ready()) ready_at = now;
    if (!done_at && s->scan_done) done_at = now;
    if (!verified_at && s->scan_done && s->work.rearguard_queued == 0 && s->work.rearguard_running == 0)
      verified_at = now;
    if (s->load.failed()) done_at = verified_at = now;
    cv.notify_all();
  });
  if (debug) h->set_debug_active(true);
  {
    std::unique_lock lock(mutex);
    handle = h.get();
    cv.notify_all();
    cv.wait(lock, [&] { return verified_at.has_value(); });
    over = true;
  }
  auto last = h->snapshot();
  if (debug && std::getenv("SESSION_SCAN_LOG")) {
    // The first lines of the log, for seeing where the time goes.
    int shown = 0;
    for (const auto& e : h->debug_snapshot()->events_from(0)) {
      if (++shown > 12) break;
      std::printf("%6llu ms %s\n", static_cast<unsigned long long>(e.ms), e.text->c_str());
    }
  }
  if (!last->load.ready()) {
    std::fprintf(stderr, "session_scan: the session failed\n");
    return 1;
  }
  std::printf(
      "mounts_ms %.2f root_ms %.2f ready_ms %.2f ready_minus_root_ms %.2f done_ms %.2f verified_ms %.2f outcomes %llu "
      "folders %u files %u %u\n",
      mounts_ms, root_ms, ms_between(start, *ready_at), ms_between(start, *ready_at) - root_ms,
      ms_between(start, *done_at), ms_between(start, *verified_at),
      static_cast<unsigned long long>(h->stats()->rearguard_outcomes_received.load()), last->folders_listed,
      last->files_listed[0], last->files_listed[1]);
  return 0;
}
