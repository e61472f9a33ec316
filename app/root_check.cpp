/*
 * Answers which root folders still exist by probing each distinct path on a detached thread and
 * collecting the answers over a channel, one batch at a time. A path is claimed in the prober
 * before its thread starts and released by that thread when the probe returns, even if check_roots
 * has long gone. A slot left empty at the end becomes "no answer in time", so each root gets a
 * state.
 */
#include "app/root_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "base/channel.h"
#include "base/io_error.h"
#include "base/thread_name.h"
#include "core/vfs/vfs_path.h"

namespace quibra::app::root_check {

namespace fs = std::filesystem;

// Test and insert happen under one lock, so of two callers racing for the same path only one gets
// true. A successful claim must be matched by one release.
bool Prober::claim(const fs::path& path) {
  std::lock_guard lock(mutex_);
  return in_flight_.insert(path).second;
}

void Prober::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  in_flight_.erase(path);
}

std::size_t Prober::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_.size();
}

std::vector<RootState> check_roots(const std::vector<fs::path>& roots, const std::shared_ptr<Prober>& prober,
                                   std::chrono::milliseconds limit) {
  std::vector<std::optional<RootState>> slots(roots.size());
  // One probe per distinct path; every slot of that path takes its answer.
  std::vector<std::pair<fs::path, std::vector<std::size_t>>> probes;
  std::map<fs::path, std::size_t> probe_of;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // Looked up before claiming: a second claim for a path this call already holds would fail and
    // report the duplicate as hanging.
    if (auto it = probe_of.find(roots[i]); it != probe_of.end()) {
      probes[it->second].second.push_back(i);
      continue;
    }
    if (!prober->claim(roots[i])) {
      // An earlier thread for it has not come back: the path hangs.
      slots[i] = RootState::unreachable(kNoAnswer);
      continue;
    }
    probe_of.emplace(roots[i], probes.size());
    probes.push_back({roots[i], {i}});
  }

  using Answer = std::pair<std::size_t, RootState>;
  for (std::size_t first = 0; first < probes.size(); first += kBatch) {
    const std::size_t end = std::min(first + kBatch, probes.size());
    // Each batch has its own channel, so a late answer from an earlier batch cannot be counted as
    // one of this batch.
    auto channel = base::unbounded<Answer>();
    base::Sender<Answer> tx = std::move(channel.first);
    base::Receiver<Answer> rx = std::move(channel.second);
    std::size_t started = 0;
    for (std::size_t p = first; p < end; ++p) {
      // The thread may outlive this call, so it owns what it uses: a shared pointer to the prober,
      // a copy of the path and a copy of the sender. The index p leads the answer back to its
      // slots, whatever the order of arrival.
      auto thread = base::start_thread(kProbeThreadName, [prober, path = probes[p].first, p, tx]() mutable {
        RootState state = prober->probe(path);
        // Released before the answer, so that whoever hears it may probe again.
        prober->release(path);
        (void)tx.send(Answer{p, std::move(state)});
      });
      if (!thread) {
        // No thread exists to release the claim, and a claim left behind would make the path count
        // as hanging in each later call.
        prober->release(probes[p].first);
        for (std::size_t i : probes[p].second) slots[i] = RootState::unreachable(thread.error().message);
        continue;
      }
      thread->detach();
      ++started;
    }
    { auto drop = std::move(tx); }
    // One deadline serves the whole batch, so four silent probes cost one limit, not four. Five
    // hanging roots at 2 s make two batches and take about 4 s.
    const base::Deadline deadline = base::SteadyClock::now() + limit;
    for (std::size_t n = 0; n < started; ++n) {
      auto answer = rx.recv_until(deadline);
      if (!answer) break;
      for (std::size_t i : probes[answer->first].second) slots[i] = answer->second;
    }
    // The receiver goes with this scope: a late answer finds it gone.
  }

  std::vector<RootState> out;
  out.reserve(slots.size());
  for (auto& slot : slots) out.push_back(slot ? std::move(*slot) : RootState::unreachable(kNoAnswer));
  return out;
}

// The static is initialised once, even with concurrent first calls. Sharing it lets separate
// callers see each other's hung paths.
std::shared_ptr<Prober> disk_prober() {
  static const std::shared_ptr<Prober> shared = std::make_shared<Prober>(probe_disk);
  return shared;
}

RootState probe_disk(const fs::path& path) {
  fs::path probed = path;
  core::vfs::VfsPath location = core::vfs::VfsPath::from_host(path);
  if (!location.empty())
    if (const auto* host = location.segments().front().as_host()) probed = host->path;
  struct stat st;
  // stat follows symbolic links, so a link to nothing counts as missing.
  if (::stat(probed.c_str(), &st) == 0) return RootState::reachable();
  // Saved at once, since later library calls may overwrite errno.
  const int err = errno;
  if (base::kind_of_errno(err) == base::IoErrorKind::NotFound) return RootState::missing();
  return RootState::unreachable(base::errno_text(err));
}

}  // namespace quibra::app::root_check
