#pragma once
// The history of a Repository tab, walked on a thread of its own in date
// order and handed out in batches as the interface asks for them.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/repo/commits.h"
#include "core/repo/repository.h"
#include "core/repo/view.h"

namespace quibra::core::repo {

struct WalkSpec {
  std::vector<ObjectId> tips;
  bool first_parent = false;
  // The main branch's tip, when the walk should say where it meets that line.
  std::optional<ObjectId> trunk;
};

struct WalkBatch {
  std::vector<CommitInfo> commits;
  std::optional<std::string> error;
  bool done = false;
  bool trunk_met = false;
  ObjectId meet{};
};

struct BatchList {
  std::mutex mutex;
  std::vector<WalkBatch> batches;
};

void push(BatchList& list, WalkBatch batch);

struct IdHash {
  size_t operator()(const ObjectId& id) const noexcept {
    size_t h;
    std::memcpy(&h, id.data(), sizeof h);
    return h;
  }
};

// The main branch's first-parent line, extended only as far down in time as
// the walk has come.
struct TrunkLine {
  static constexpr size_t kMostSeen = 200'000;
  static constexpr size_t kCheckEvery = 1'024;

  std::optional<std::pair<ObjectId, int64_t>> current;
  std::unordered_set<ObjectId, IdHash> seen;

  static std::optional<std::pair<ObjectId, int64_t>> timed(const RepoView& view, const ObjectId& id);
  bool holds(const RepoView& view, const CommitInfo& info, const std::function<bool()>& keep_going);
};

class Walker {
 public:
  using Wake = std::function<void()>;

  static Walker spawn(std::shared_ptr<const Repository> repo, WalkSpec spec, Wake wake);

  Walker(Walker&& other) noexcept;
  Walker& operator=(Walker&& other) noexcept;
  ~Walker();

  void request(size_t n);
  std::vector<WalkBatch> take();
  size_t total() const { return total_; }

  // What the walk thread and its handle share.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wakeup;
    std::deque<size_t> requests;
    bool closed = false;
    std::atomic<bool> keep_going{true};
    BatchList batches;
  };

 private:
  explicit Walker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void close();

  std::shared_ptr<Shared> shared_;
  size_t total_ = 0;
};

}  // namespace quibra::core::repo
