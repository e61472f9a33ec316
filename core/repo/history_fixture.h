#pragma once
// Histories for the walk and graph tests: made by a python script piped into
// `git fast-import`, and walked through a Walker to the end.
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/repo/test_repo.h"
#include "core/repo/walk.h"

namespace quibra::core::repo::testing {

// Commits 1..n over `branches` branches b0..: each a child of its branch's
// tip (a new branch forks at a random earlier commit), about one in eight
// a merge, some of three or four parents. With `skew` a commit time may lie
// before its parents'; with `jump` commit n/2 lies far in the future. Only
// commits [start, end) are written, so one history can be imported in parts.
inline constexpr std::string_view kBranchyScript = R"(import random, sys
n, branches, skew, seed, start, end, jump = map(int, sys.argv[1:8])
rnd = random.Random(seed)
heads = {}
t = 1700000000
for i in range(1, n + 1):
    b = 0 if i == 1 else rnd.randrange(branches)
    parents = []
    if b in heads:
        parents.append(heads[b])
    elif i > 1:
        parents.append(rnd.randrange(1, i))
    if i > 2 and rnd.random() < 0.12:
        for _ in range(1 if rnd.random() < 0.7 else 3):
            other = rnd.randrange(1, i)
            if other not in parents:
                parents.append(other)
    t += rnd.randint(-400, 120) if skew else rnd.randint(1, 120)
    when = 4000000000 if jump and i == n // 2 else t
    heads[b] = i
    if not (start <= i - 1 < end):
        continue
    msg = "commit %d on b%d\n" % (i, b)
    sys.stdout.write("commit refs/heads/b%d\nmark :%d\ncommitter T <t@example.com> %d +0000\ndata %d\n%s"
                     % (b, i, when, len(msg), msg))
    if parents:
        sys.stdout.write("from :%d\n" % parents[0])
    for p in parents[1:]:
        sys.stdout.write("merge :%d\n" % p)
    sys.stdout.write("\n")
)";

struct Branchy {
  uint32_t commits = 500;
  uint32_t branches = 20;
  bool skew = true;
  uint32_t seed = 7;
  bool jump = false;
};

// Imports commits [start, end) of the history `b` into `repo`.
inline void import_branchy(const TempDir& tmp, const std::filesystem::path& repo, const Branchy& b, uint32_t start,
                           uint32_t end) {
  auto script = tmp.write("branchy.py", std::string(kBranchyScript));
  run_in(repo, fmt::format("python3 '{}' {} {} {} {} {} {} {} | git fast-import --quiet --force "
                           "--export-marks='{}' --import-marks-if-exists='{}'",
                           script.string(), b.commits, b.branches, b.skew ? 1 : 0, b.seed, start, end, b.jump ? 1 : 0,
                           (tmp.path() / "marks").string(), (tmp.path() / "marks").string()));
}

// Commits on `ref` at times t0, t0 + 10, ..., the first a child of `parent`.
inline void linear(const TempDir& tmp, const std::filesystem::path& repo, std::string_view ref, uint32_t n, int64_t t0,
                   std::string_view parent = "") {
  std::string stream;
  for (uint32_t i = 0; i < n; ++i) {
    std::string message = fmt::format("{} {}\n", ref, i);
    stream += fmt::format("commit {}\ncommitter T <t@example.com> {} +0000\ndata {}\n{}", ref, t0 + 10 * int64_t(i),
                          message.size(), message);
    if (i == 0 && !parent.empty()) stream += fmt::format("from {}\n", parent);
    stream += "\n";
  }
  auto file = tmp.write("linear-stream", stream);
  run_in(repo, fmt::format("git fast-import --quiet --force < '{}'", file.string()));
}

inline std::vector<ObjectId> ids_of_lines(const std::string& text) {
  std::vector<ObjectId> out;
  size_t at = 0;
  while (at + 40 <= text.size()) {
    out.push_back(id_of_hex(std::string_view(text).substr(at, 40)));
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return out;
}

// Every branch tip of the repository.
inline std::vector<ObjectId> branch_tips(const std::filesystem::path& repo) {
  return ids_of_lines(run_in(repo, "git for-each-ref --format='%(objectname)' refs/heads"));
}

// What a wake callback saw; `ended` once the walk thread dropped its copy.
// The state is shared with the callback, which may outlive the probe.
struct WakeState {
  std::mutex mutex;
  std::condition_variable changed;
  int wakes = 0;
  bool ended = false;
};

struct WakeProbe {
  std::shared_ptr<WakeState> state = std::make_shared<WakeState>();

  Walker::Wake wake() {
    struct End {
      std::shared_ptr<WakeState> state;
      ~End() {
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->changed.notify_all();
      }
    };
    std::shared_ptr<End> end(new End{state});
    return [s = state, end] {
      std::lock_guard lock(s->mutex);
      ++s->wakes;
      s->changed.notify_all();
    };
  }

  int wakes() const {
    std::lock_guard lock(state->mutex);
    return state->wakes;
  }
  bool ended() const {
    std::lock_guard lock(state->mutex);
    return state->ended;
  }

  // Waits until the walk thread is gone; false after a minute.
  bool wait_ended() {
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->ended; });
  }
};

// Takes batches until `count` have come or one is done; a minute at most.
inline std::vector<WalkBatch> batches_of(Walker& walker, WakeProbe& probe, size_t count) {
  std::vector<WalkBatch> out;
  WakeState& s = *probe.state;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    std::unique_lock lock(s.mutex);
    const int seen = s.wakes;
    const bool ended = s.ended;
    lock.unlock();
    for (auto& b : walker.take()) out.push_back(std::move(b));
    if (out.size() >= count || (!out.empty() && out.back().done) || ended) break;
    lock.lock();
    if (!s.changed.wait_until(lock, until, [&] { return s.wakes != seen || s.ended; })) break;
  }
  return out;
}

struct WalkResult {
  std::vector<CommitInfo> commits;
  std::optional<std::string> error;
  bool done = false;
};

// The whole walk in one request.
inline WalkResult walk_all(const std::shared_ptr<const Repository>& r, WalkSpec spec) {
  WakeProbe probe;
  WalkResult out;
  {
    Walker walker = r->walker(std::move(spec), probe.wake());
    walker.request(10'000'000);
    for (auto& b : batches_of(walker, probe, 1)) {
      for (auto& c : b.commits) out.commits.push_back(std::move(c));
      out.error = b.error;
      out.done = b.done;
    }
  }
  EXPECT_TRUE(probe.wait_ended());
  return out;
}

inline std::vector<ObjectId> ids_of(const std::vector<CommitInfo>& commits) {
  std::vector<ObjectId> out;
  for (const auto& c : commits) out.push_back(c.id);
  return out;
}

// Whether `order` is the date order of exactly those commits: each after
// every one of its children in the list, and at each step the newest of
// those whose children have all come (the smaller id between equal times).
inline ::testing::AssertionResult is_date_order(const std::vector<CommitInfo>& order) {
  std::map<ObjectId, int> waiting;  // children not yet emitted
  std::map<ObjectId, const CommitInfo*> by_id;
  for (const auto& c : order) by_id[c.id] = &c;
  for (const auto& c : order)
    for (const auto& p : c.parents)
      if (by_id.contains(p)) ++waiting[p];
  auto before = [](const CommitInfo* a, const CommitInfo* b) {
    return a->time != b->time ? a->time > b->time : a->id < b->id;
  };
  std::vector<const CommitInfo*> ready;
  for (const auto& c : order)
    if (!waiting.contains(c.id)) ready.push_back(&c);
  for (size_t i = 0; i < order.size(); ++i) {
    if (ready.empty()) return ::testing::AssertionFailure() << "commit " << i << " comes before a child";
    auto best = std::min_element(ready.begin(), ready.end(), before);
    if ((*best)->id != order[i].id)
      return ::testing::AssertionFailure() << "commit " << i << " (" << hex(order[i].id)
                                           << ") is not the newest ready one (" << hex((*best)->id) << ")";
    ready.erase(best);
    for (const auto& p : order[i].parents)
      if (by_id.contains(p) && --waiting[p] == 0) ready.push_back(by_id[p]);
  }
  return ::testing::AssertionSuccess();
}

inline void remove_graphs(const std::filesystem::path& repo) {
  std::filesystem::remove_all(repo / ".git" / "objects" / "info" / "commit-graph");
  std::filesystem::remove_all(repo / ".git" / "objects" / "info" / "commit-graphs");
}

}  // namespace quibra::core::repo::testing
