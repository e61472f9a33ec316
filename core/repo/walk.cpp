/*
 * Walks history newest first on a background thread and hands commits over in batches. A Walker
 * queues request sizes; the thread answers each with one batch, calls wake, and ends after a batch
 * marked done, while take() collects what has arrived. DateOrderWalk decides the order, using the
 * commit graph where it has the commit and raw headers elsewhere, and TrunkLine finds the first
 * walked commit that lies on another line of history. Walker and thread share ownership of the
 * queues, so the thread can outlive the Walker. Requests and batches have separate mutexes.
 */
#include "core/repo/walk.h"

#include <algorithm>
#include <cstdlib>
#include <queue>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "core/repo/commit_graph.h"
#include "core/repo/git_util.h"

namespace quibra::core::repo {

using base::IoResult;
using namespace detail;

namespace {

using OdbObjectPtr = Owned<git_odb_object, git_odb_object_free>;

IoResult<OdbPtr> odb_of(const RepoView& view) {
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, view.get()) != 0) return std::unexpected(invalid(LibraryFailure::OpenRepository));
  return OdbPtr(raw);
}

// The parents and committer time of a commit, from its header alone.
struct Header {
  std::vector<ObjectId> parents;
  std::optional<int64_t> time;
};

IoResult<Header> read_header(git_odb* odb, const ObjectId& id) {
  const git_oid oid = to_oid(id);
  git_odb_object* raw = nullptr;
  if (git_odb_read(&raw, odb, &oid) != 0) return std::unexpected(invalid(LibraryFailure::FindObject));
  // Owned from here on, so every return below frees it. The view taken of its bytes stays valid
  // just as long as this object lives.
  OdbObjectPtr object(raw);
  if (git_odb_object_type(raw) != GIT_OBJECT_COMMIT)
    return base::io_error(base::IoErrorKind::InvalidData,
                          fmt::format("object {} is not a commit", git_oid_tostr_s(&oid)));
  std::string_view bytes(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw));
  Header out;
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    // A blank line ends the header, so a message line starting with "parent " is not taken for a
    // parent.
    if (line.empty()) break;
    if (line.starts_with("parent ")) {
      git_oid parent;
      // "parent " is 7 characters and the id 40 hex digits, hence at least 47.
      if (line.size() < 47 || git_oid_fromstrn(&parent, line.data() + 7, 40) != 0)
        return base::io_error(base::IoErrorKind::InvalidData,
                              fmt::format("commit {} has a malformed parent", git_oid_tostr_s(&oid)));
      out.parents.push_back(to_id(parent));
    } else if (line.starts_with("committer ")) {
      const size_t gt = line.rfind('>');
      if (gt == std::string_view::npos) continue;
      const std::string rest(trim(line.substr(gt + 1)));
      char* end = nullptr;
      const long long t = std::strtoll(rest.c_str(), &end, 10);
      // Accepts a number that ends at a space or at the end of the text; otherwise the time stays
      // unset and the caller chooses what to do.
      if (end != rest.c_str() && (*end == ' ' || *end == '\0')) out.time = t;
    }
  }
  return out;
}

// git's incremental topological walk in date order. Indegrees are counted
// only down to the lowest generation that the output has reached, so with a
// graph the first commits come out without the whole history being read.
// Commits the graph lacks have an infinite generation and are read from the
// object store; without a graph that is every commit, which makes the first
// step count the whole history, as it must.
class DateOrderWalk {
 public:
  // Both queues compare through a pointer to this object, so a walk must stay where it was built:
  // a copy's queues would still read the original's nodes.
  DateOrderWalk(git_odb* odb, const CommitGraph* graph, bool first_parent)
      : odb_(odb),
        graph_(graph),
        first_parent_(first_parent),
        indegree_queue_(ByGeneration{this}),
        ready_(ByDate{this}) {
    if (graph_ != nullptr) by_position_.assign(graph_->size(), kNoNode);
  }

  // Call once, before next(). Tips that are ancestors of other tips must wait for them, so
  // counting runs down to the lowest tip before any tip becomes ready.
  IoResult<void> start(const std::vector<ObjectId>& tips) {
    std::vector<uint32_t> starts;
    for (const ObjectId& id : tips) {
      auto n = node_of(id);
      if (!n) return std::unexpected(n.error());
      Node& node = nodes_[*n];
      if (node.indegree != 0) continue;  // the same tip twice
      node.indegree = 1;
      enqueue_indegree(*n);
      min_generation_ = std::min(min_generation_, node.generation);
      starts.push_back(*n);
    }
    if (auto r = count_to(min_generation_); !r) return r;
    // A tip still at 1 has no walked child. One that another tip reaches has 2 or more and becomes
    // ready in next() once its children are out.
    for (uint32_t n : starts)
      if (nodes_[n].indegree == 1) ready_.push(n);
    return {};
  }

  // The next commit, none when the walk is over.
  IoResult<std::optional<ObjectId>> next() {
    if (ready_.empty()) return std::optional<ObjectId>();
    const uint32_t c = ready_.top();
    ready_.pop();
    // Copied out because count_to below can grow the node and pool vectors, which would invalidate
    // a reference into them.
    const uint32_t begin = nodes_[c].parent_begin;
    const uint32_t count = nodes_[c].parent_count;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t p = parent_pool_[begin + k];
      // A parent may be released once all its walked children are counted. Children have a higher
      // generation, or an equal infinite one, so counting down to the parent's own generation
      // covers them. Decrementing first could release it too early.
      if (nodes_[p].generation < min_generation_) {
        min_generation_ = nodes_[p].generation;
        if (auto r = count_to(min_generation_); !r) return std::unexpected(r.error());
      }
      // With two walked children a parent stands at 3; the first child emitted makes it 2, the
      // second makes it 1 and ready.
      if (--nodes_[p].indegree == 1) ready_.push(p);
    }
    return std::optional<ObjectId>(nodes_[c].id);
  }

 private:
  static constexpr uint32_t kNoNode = UINT32_MAX;

  struct Node {
    ObjectId id{};
    int64_t time = 0;
    uint64_t generation = CommitGraph::kInfinity;
    uint32_t parent_begin = 0;
    uint32_t parent_count = 0;
    // 0: not counted yet; otherwise 1 + the walked children not yet emitted.
    int32_t indegree = 0;
    bool queued = false;
  };

  // Puts the highest generation on top, the newer commit first on a tie, so that children are
  // counted before the parents they lead to.
  struct ByGeneration {
    const DateOrderWalk* w;
    bool operator()(uint32_t a, uint32_t b) const {
      const Node& x = w->nodes_[a];
      const Node& y = w->nodes_[b];
      if (x.generation != y.generation) return x.generation < y.generation;
      return w->later(b, a);
    }
  };
  struct ByDate {
    const DateOrderWalk* w;
    bool operator()(uint32_t a, uint32_t b) const { return w->later(b, a); }
  };

  // Whether `a` comes out before `b` among ready commits: newer first, then
  // the smaller id, so that the order never depends on how commits were found.
  bool later(uint32_t a, uint32_t b) const {
    const Node& x = nodes_[a];
    const Node& y = nodes_[b];
    if (x.time != y.time) return x.time > y.time;
    return x.id < y.id;
  }

  // Lets each node into the counting queue once; a second pass would count its parents twice.
  void enqueue_indegree(uint32_t n) {
    if (nodes_[n].queued) return;
    nodes_[n].queued = true;
    indegree_queue_.push(n);
  }

  // Handles every queued node at or above the cutoff, adding one to each parent's count. Lower
  // nodes stay queued, so a later call with a lower cutoff goes on from there.
  IoResult<void> count_to(uint64_t cutoff) {
    while (!indegree_queue_.empty() && nodes_[indegree_queue_.top()].generation >= cutoff) {
      const uint32_t c = indegree_queue_.top();
      indegree_queue_.pop();
      if (auto r = parse(c); !r) return r;
      const uint32_t begin = nodes_[c].parent_begin;
      const uint32_t count = nodes_[c].parent_count;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t p = parent_pool_[begin + k];
        // The first child makes it 2: the 1 that marks it as counted, plus that child.
        nodes_[p].indegree = nodes_[p].indegree == 0 ? 2 : nodes_[p].indegree + 1;
        enqueue_indegree(p);
      }
    }
    return {};
  }

  // A node's parents, known once its indegree step runs.
  IoResult<void> parse(uint32_t n) {
    // Nodes are added without touching this vector, so it catches up here, with the new entries
    // unparsed.
    if (parsed_.size() <= n) parsed_.resize(nodes_.size(), false);
    if (parsed_[n]) return {};
    parsed_[n] = true;
    if (in_graph(n)) {
      positions_.clear();
      graph_->parents(position_of_[n], positions_);
      if (first_parent_ && positions_.size() > 1) positions_.erase(positions_.begin() + 1, positions_.end());
      const uint32_t begin = uint32_t(parent_pool_.size());
      // node_at may add nodes but leaves the pool alone, so one commit's parents stay contiguous.
      // The node is written afterwards by index, since nodes_ may have moved.
      for (uint32_t pos : positions_) parent_pool_.push_back(node_at(pos));
      nodes_[n].parent_begin = begin;
      nodes_[n].parent_count = uint32_t(positions_.size());
      return {};
    }
    auto header = read_header(odb_, nodes_[n].id);
    if (!header) return std::unexpected(header.error());
    if (first_parent_ && header->parents.size() > 1)
      header->parents.erase(header->parents.begin() + 1, header->parents.end());
    // Resolved in full before the pool changes, so a parent that cannot be read leaves no partial
    // run there.
    std::vector<uint32_t> parents;
    parents.reserve(header->parents.size());
    for (const ObjectId& id : header->parents) {
      auto p = node_of(id);
      if (!p) return std::unexpected(p.error());
      parents.push_back(*p);
    }
    nodes_[n].parent_begin = uint32_t(parent_pool_.size());
    nodes_[n].parent_count = uint32_t(parents.size());
    parent_pool_.insert(parent_pool_.end(), parents.begin(), parents.end());
    return {};
  }

  bool in_graph(uint32_t n) const { return n < position_of_.size() && position_of_[n] != kNoNode; }

  uint32_t add(const ObjectId& id, int64_t time, uint64_t generation, uint32_t pos) {
    const uint32_t n = uint32_t(nodes_.size());
    Node node;
    node.id = id;
    node.time = time;
    node.generation = generation;
    // Grows in step with position_of_; both are indexed by node number.
    nodes_.push_back(node);
    position_of_.push_back(pos);
    return n;
  }

  uint32_t node_at(uint32_t pos) {
    uint32_t& slot = by_position_[pos];
    // Time and generation come from the graph, so no object is read for this commit.
    if (slot == kNoNode) slot = add(graph_->id(pos), graph_->time(pos), graph_->generation(pos), pos);
    return slot;
  }

  // A commit outside the graph is read at once: its time orders it.
  IoResult<uint32_t> node_of(const ObjectId& id) {
    if (graph_ != nullptr) {
      // The graph is asked before by_id_, so a commit has one node however it is reached; two
      // would split its count.
      if (auto pos = graph_->position(id)) return node_at(*pos);
    }
    if (auto it = by_id_.find(id); it != by_id_.end()) return it->second;
    auto header = read_header(odb_, id);
    if (!header) return std::unexpected(header.error());
    // A commit without a readable time is ordered as if its time were 0.
    const uint32_t n = add(id, header->time.value_or(0), CommitGraph::kInfinity, kNoNode);
    by_id_.emplace(id, n);
    return n;
  }

  git_odb* odb_;
  const CommitGraph* graph_;
  bool first_parent_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> position_of_;  // by node; kNoNode outside the graph
  std::vector<bool> parsed_;
  std::vector<uint32_t> by_position_;  // by graph position
  std::unordered_map<ObjectId, uint32_t, IdHash> by_id_;
  std::vector<uint32_t> parent_pool_;
  std::vector<uint32_t> positions_;
  // The lowest generation counted so far; it can just go down.
  uint64_t min_generation_ = CommitGraph::kInfinity;
  std::priority_queue<uint32_t, std::vector<uint32_t>, ByGeneration> indegree_queue_;
  std::priority_queue<uint32_t, std::vector<uint32_t>, ByDate> ready_;
};

// A walked commit, decoded from its raw bytes since the library's own parse
// and object cache cost a third of a long walk; one the decoder does not
// take goes through the library for its verdict.
IoResult<CommitInfo> commit_of(const RepoView& view, git_odb* odb, const ObjectId& id) {
  const git_oid oid = to_oid(id);
  git_odb_object* raw = nullptr;
  if (git_odb_read(&raw, odb, &oid) == 0) {
    OdbObjectPtr object(raw);
    if (git_odb_object_type(raw) == GIT_OBJECT_COMMIT) {
      auto info = decode_commit(
          id, std::string_view(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw)));
      if (info) return std::move(*info);
    }
  }
  // Drops what the failed attempt left, so the library's reading starts without an old error.
  git_error_clear();
  return read_commit_info(view, id);
}

// The thread's body. It takes its own view and holds the repository by shared pointer for as long
// as it runs. A failure during setup is posted as a done batch without waiting for a request.
void run(std::shared_ptr<const Repository> repo, WalkSpec spec, std::shared_ptr<Walker::Shared> shared,
         Walker::Wake wake) {
  auto finish_with = [&](std::string error) {
    WalkBatch batch;
    batch.error = std::move(error);
    batch.done = true;
    push(shared->batches, std::move(batch));
    if (wake) wake();
  };
  auto view = repo->view();
  if (!view) return finish_with(view.error().message);
  auto odb = odb_of(*view);
  if (!odb) return finish_with(odb.error().message);

  std::vector<ObjectId> tips;
  for (const ObjectId& id : spec.tips) {
    const git_oid oid = to_oid(id);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    // Tips that are missing or not commits are skipped, so one stale id does not fail the walk.
    // With none left, the first request for commits gets an empty batch marked done.
    if (git_odb_read_header(&size, &type, odb->get(), &oid) == 0 && type == GIT_OBJECT_COMMIT) tips.push_back(id);
    git_error_clear();
  }

  // Declared before the walk, which keeps a plain pointer to it. Without a graph the walk still
  // works, from the object store.
  std::optional<CommitGraph> graph;
  if (CommitGraph::allowed(view->get())) {
    const char* common = git_repository_commondir(view->get());
    if (common != nullptr) {
      if (auto g = CommitGraph::open(folder_path(common))) graph.emplace(std::move(*g));
    }
  }
  DateOrderWalk walk(odb->get(), graph ? &*graph : nullptr, spec.first_parent);
  if (auto started = walk.start(tips); !started) return finish_with(started.error().message);

  std::optional<TrunkLine> trunk;
  if (spec.trunk) trunk.emplace(TrunkLine{TrunkLine::timed(*view, *spec.trunk), {}});
  const std::function<bool()> keep_going = [&] { return shared->keep_going.load(); };

  for (;;) {
    size_t n = 0;
    {
      std::unique_lock lock(shared->mutex);
      shared->wakeup.wait(lock, [&] { return shared->closed || !shared->requests.empty(); });
      // Requests still queued behind a dropped walker have nobody to read them.
      if (shared->closed) return;
      n = shared->requests.front();
      shared->requests.pop_front();
    }
    WalkBatch batch;
    if (n > 0) {
      // The cap keeps a very large request from reserving memory for commits that may not exist.
      batch.commits.reserve(std::min<size_t>(n, 4096));
      while (batch.commits.size() < n) {
        auto next = walk.next();
        if (!next) {
          batch.done = true;
          batch.error = next.error().message;
          break;
        }
        // The end shows when a further commit is asked for: on a history of 300, a request for 300
        // gives a full batch not marked done, and the next one an empty batch that is.
        if (!*next) {
          batch.done = true;
          break;
        }
        auto info = commit_of(*view, odb->get(), **next);
        if (!info) {
          batch.done = true;
          batch.error = info.error().message;
          break;
        }
        // The search stops at the first commit on the trunk, which is still part of the batch.
        if (trunk && trunk->holds(*view, *info, keep_going)) {
          trunk.reset();
          batch.trunk_met = true;
          batch.meet = info->id;
        }
        batch.commits.push_back(std::move(*info));
      }
    }
    // Read before the batch is moved away.
    const bool done = batch.done;
    push(shared->batches, std::move(batch));
    // Called after the push, so a reader woken by it finds the batch in place.
    if (wake) wake();
    if (done) return;
  }
}

}  // namespace

void push(BatchList& list, WalkBatch batch) {
  std::lock_guard lock(list.mutex);
  list.batches.push_back(std::move(batch));
}

// Pairs a commit with its committer time. An unreadable commit or time gives none, which ends the
// trunk line there instead of failing the walk.
std::optional<std::pair<ObjectId, int64_t>> TrunkLine::timed(const RepoView& view, const ObjectId& id) {
  auto odb = odb_of(view);
  if (!odb) return std::nullopt;
  auto header = read_header(odb->get(), id);
  git_error_clear();
  if (!header || !header->time) return std::nullopt;
  return std::pair(id, *header->time);
}

// Follows the trunk's first parents until they are older than the given commit, then looks it up
// among those seen. What was seen is kept between calls: with trunk times 90, 70 and 50, a commit
// at 70 reads the first two, and one at 60 afterwards reads nothing more.
bool TrunkLine::holds(const RepoView& view, const CommitInfo& info, const std::function<bool()>& keep_going) {
  std::optional<OdbPtr> odb;
  // Equality counts, or a commit that is itself on the trunk would be looked up before it was
  // recorded.
  while (current && current->second >= info.time) {
    // Giving up stops the line from growing, but commits already seen still answer.
    if (seen.size() >= kMostSeen || (seen.size() % kCheckEvery == 0 && !keep_going())) {
      current.reset();
      break;
    }
    const ObjectId id = current->first;
    seen.insert(id);
    if (!odb) {
      auto o = odb_of(view);
      if (!o) {
        current.reset();
        break;
      }
      odb.emplace(std::move(*o));
    }
    auto header = read_header(odb->get(), id);
    git_error_clear();
    if (!header || header->parents.empty()) {
      current.reset();
      break;
    }
    current = timed(view, header->parents.front());
  }
  return !seen.empty() && seen.contains(info.id);
}

Walker Walker::spawn(std::shared_ptr<const Repository> repo, WalkSpec spec, Wake wake) {
  auto shared = std::make_shared<Shared>();
  auto thread = base::start_thread(
      "quibc-repo-walk", [repo = std::move(repo), spec = std::move(spec), shared, wake = std::move(wake)]() mutable {
        run(std::move(repo), std::move(spec), std::move(shared), std::move(wake));
      });
  if (thread) {
    // Nobody joins the thread; it ends after a done batch or once it finds the walker closed.
    thread->detach();
  } else {
    // Reported as a finished walk, so the caller learns of it through take() like any other error.
    WalkBatch batch;
    batch.error = "could not start the walk thread";
    batch.done = true;
    push(shared->batches, std::move(batch));
  }
  return Walker(std::move(shared));
}

Walker::Walker(Walker&& other) noexcept : shared_(std::move(other.shared_)), total_(other.total_) { other.total_ = 0; }

Walker& Walker::operator=(Walker&& other) noexcept {
  if (this != &other) {
    // Ends this walker's own walk first; otherwise its thread would go on waiting for requests.
    close();
    shared_ = std::move(other.shared_);
    total_ = other.total_;
    other.total_ = 0;
  }
  return *this;
}

Walker::~Walker() { close(); }

// Tells the thread to stop and returns without waiting for it. Calling it again, or on a
// moved-from walker, does nothing.
void Walker::close() {
  if (!shared_) return;
  // Atomic, so a trunk search under way sees it without taking the mutex.
  shared_->keep_going.store(false);
  {
    std::lock_guard lock(shared_->mutex);
    // Set under the mutex so that the thread cannot miss it between testing its condition and
    // going to sleep.
    shared_->closed = true;
  }
  shared_->wakeup.notify_all();
  shared_.reset();
}

void Walker::request(size_t n) {
  // Counted even when the walker has been moved from and no thread will answer.
  total_ += n;
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->requests.push_back(n);
  }
  shared_->wakeup.notify_all();
}

std::vector<WalkBatch> Walker::take() {
  if (!shared_) return {};
  std::vector<WalkBatch> out;
  // Held just for the swap, so the caller does not wait while commits are being read.
  std::lock_guard lock(shared_->batches.mutex);
  out.swap(shared_->batches.batches);
  return out;
}

Walker Repository::walker(WalkSpec spec, Walker::Wake wake) const {
  // The thread shares ownership of the repository, so this object must itself be held by a
  // shared_ptr; otherwise shared_from_this throws.
  return Walker::spawn(shared_from_this(), std::move(spec), std::move(wake));
}

}  // namespace quibra::core::repo
