/*
 * Runs a search over many files on detached background threads while the caller polls counters and
 * hit lists. Files enter one queue from a ready list, from folder walkers or from a planner;
 * workers take them out, count matches and append what they find to shared lists. The threads and
 * the handle share ownership of one state object, so dropping the handle cancels the scan without
 * waiting for it. Workers quit once the queue is empty and no producer remains, which is why
 * producer and worker counts are set before any thread that relies on them starts. For searches
 * limited to differences, both files of a pair are diffed once and matches outside the changed
 * ranges are dropped.
 */
#include "core/compare/search_scan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <map>

#include "base/pool.h"
#include "base/thread_name.h"
#include "core/compare/vanguard.h"
#include "core/vfs/opened_identity.h"

namespace quibra::core::search_scan {

namespace {

using Clock = std::chrono::steady_clock;
using search_query::CountEnd;
using search_query::MatchCount;

// An already loaded snapshot is used as it is, without asking the vfs; for a path, a failed open
// comes back as the error.
base::IoResult<ContentSnapshot> load(const ScanSource& source) {
  if (const auto* c = std::get_if<ScanSource::Content>(&source.value)) return c->snapshot;
  const auto& p = std::get<ScanSource::Path>(source.value);
  auto content = p.vfs->open_content(p.path);
  if (!content) return std::unexpected(content.error());
  return ContentSnapshot::of_loaded(*content);
}

// The changed ranges of one side from the pass's operations: equal runs
// skipped, empty ranges dropped.
Ranges ranges_of(const std::vector<rich::EditOp>& ops, size_t side) {
  Ranges out;
  for (const rich::EditOp& op : ops) {
    if (op.tag == rich::OpTag::Equal) continue;
    const uint64_t start = side == 0 ? op.old_index : op.new_index;
    // Each side takes its own index and length. An operation with old_index 10, old_len 3 and
    // new_len 0 gives [10, 13) on side 0 and nothing on side 1.
    const uint64_t len = side == 0 ? op.old_len : op.new_len;
    if (len > 0) out.emplace_back(start, start + len);
  }
  return out;
}

}  // namespace

// Loads both sides, diffs them, then recounts the query on each side, keeping matches that start
// in a changed range. A failed load, too much content or a stop ends it early with that outcome,
// which outcome() then stores.
ChangedOutcome ChangedPair::count(const CompiledQuery& query, bool bytes_mode,
                                  const base::CancellationToken& cancel) const {
  // Counts runs, not results: a run that fails or is stopped is included.
  computations_.fetch_add(1, std::memory_order_relaxed);
  std::array<ContentSnapshot, 2> snaps{ContentSnapshot::empty(), ContentSnapshot::empty()};
  for (size_t s = 0; s < 2; ++s) {
    auto loaded = load(sides[s]);
    if (!loaded) return {ChangedOutcome::Failed{loaded.error().message}};
    snaps[s] = std::move(*loaded);
  }
  // The limit applies to the sum of both sides, and is tested before the diff, the costly part,
  // begins.
  if (snaps[0].len_bytes() + snaps[1].len_bytes() > kChangedPairLimit) return {ChangedOutcome::TooLarge{}};

  vanguard::VanguardInput in;
  for (size_t s = 0; s < 2; ++s) {
    in.sides[s].content = snaps[s];
    in.sides[s].file_name = names[s];
  }
  in.deadline = std::chrono::seconds(2);
  in.chunk_params = {4096, 8192, 32768};
  in.chunk_threshold = vanguard::kMiB;
  in.coarse_threshold = std::numeric_limits<uint64_t>::max();  // nothing left coarse
  in.hex_offset_threshold = vanguard::kMiB;
  in.pair = model::FileAlignId(0);
  in.swapped = false;
  in.known_identical = vanguard::KnownIdentical::unknown();
  // An empty result is read as a cancelled comparison. Running out of the deadline still yields a
  // patch, which is flagged as approximate further down.
  auto patch = vanguard::compute_vanguard(in, cancel);
  if (!patch) return {ChangedOutcome::Stopped{}};

  const rich::Mode mode = patch->rich.mode;
  ChangedOutcome::Ready ready;
  for (size_t s = 0; s < 2; ++s) {
    // Image mode leaves the ranges unset, which differs from an empty list: unset keeps all
    // matches, empty keeps none.
    if (mode != rich::Mode::Image) ready.ranges[s] = ranges_of(patch->rich.ops, s);
    const std::optional<Ranges>& ranges = ready.ranges[s];
    const auto keep = [&](uint32_t line, uint64_t offset) -> uint32_t {
      if (!ranges) return 1;
      // Text operations are indexed by line, so the match's line is looked up; in the other modes
      // its byte offset is.
      const uint64_t at = mode == rich::Mode::Text ? uint64_t(line) : offset;
      // The last range starting at or before the position.
      auto it = std::upper_bound(ranges->begin(), ranges->end(), at,
                                 [](uint64_t v, const std::pair<uint64_t, uint64_t>& r) { return v < r.first; });
      // The search relies on ranges in ascending order. With [10, 13) and [20, 25), position 12
      // lands on the first range and is kept, 13 lands on it too but is past its end, and 5 has no
      // range before it.
      if (it == ranges->begin()) return 0;
      return at < std::prev(it)->second ? 1 : 0;
    };
    const auto [kept, end] =
        query.count_kept(snaps[s], bytes_mode, kMatchCap, keep, [&] { return !cancel.is_cancelled(); });
    if (end == CountEnd::Stopped) return {ChangedOutcome::Stopped{}};
    ready.counts[s] = {kept, end == CountEnd::Capped};
  }
  // Any part of the comparison that was cut short or left pending may have marked too much or too
  // little as changed, so the counts are not exact.
  ready.approximate = patch->deadline_hit || patch->rich.deadline_hit || patch->rich.incomplete ||
                      !patch->pending.empty();
  ready.text = mode == rich::Mode::Text;
  return {std::move(ready)};
}

// The first caller computes and others arriving meanwhile block until it is done, so the two sides
// of a pair cost one diff. The arguments of later calls have no effect, and a Stopped or Failed
// outcome is kept as well: one ChangedPair serves one query and one mode.
const ChangedOutcome& ChangedPair::outcome(const CompiledQuery& query, bool bytes_mode,
                                           const base::CancellationToken& cancel) const {
  std::call_once(once_, [&] { outcome_ = count(query, bytes_mode, cancel); });
  return *outcome_;
}

std::expected<std::optional<Ranges>, std::string> ChangedPair::changed_lines(
    unsigned side, const CompiledQuery& query, const base::CancellationToken& cancel) const {
  // Shares the stored outcome with the scan, so the false for byte mode matters only if this call
  // is the first to ask.
  const ChangedOutcome& o = outcome(query, false, cancel);
  return std::visit(
      [&](const auto& v) -> std::expected<std::optional<Ranges>, std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ChangedOutcome::Ready>) {
          if (!v.text) return std::unexpected("not a text file");
          // For text the ranges are set, and they count lines; an empty list means that this side
          // has no changed lines.
          return v.ranges[side > 0 ? 1 : 0];
        } else if constexpr (std::is_same_v<T, ChangedOutcome::TooLarge>) {
          return std::unexpected("too large to tell which of its lines differ");
        } else if constexpr (std::is_same_v<T, ChangedOutcome::Stopped>) {
          return std::unexpected("stopped");
        } else {
          return std::unexpected(v.message);
        }
      },
      o.value);
}

uint32_t ChangedPair::computations() const { return computations_.load(std::memory_order_relaxed); }

// ---- The scan

struct Item {
  // One file waiting to be searched, with what is needed to report it afterwards.
  ScanTarget target;
  // Index of the walk root the file was found under; it stays 0 for listed and planned files.
  uint32_t root = 0;
  // Set by a walker alone. Its presence sends the hits to the walked list, where a path identifies
  // the file instead of a number.
  std::optional<fs::path> walked_path;
  // Position in queueing order. For listed and planned files this is also the index of the target,
  // and results report it cut to 32 bits.
  uint64_t seq = 0;
};

// Guarded by queue_lock in Shared once threads are running.
struct Queue {
  std::deque<Item> items;
  uint64_t next = 0;
  // The highest length reached, which can exceed kQueueBound because batches are added whole.
  size_t largest = 0;
};

// Held through shared_ptr by the SearchScan and by the detached threads, so it outlives whichever
// goes first. Each mutex guards the plain fields listed after it, up to the next mutex; the
// atomics are statistics and flags that can be read without a lock.
struct Shared {
  Clock::time_point started = Clock::now();
  CompiledQuery query;
  base::CancellationToken cancel;
  // Used to choose between waking all waiting threads and waking one per new file. A planned scan
  // starts it at 0 and raises it as workers are added.
  std::atomic<unsigned> threads{1};

  std::mutex queue_lock;
  // Signals new items, room in the queue and the end of a producer. Workers and producers wait on
  // the same variable, so each rechecks its own condition after waking.
  std::condition_variable changed;
  Queue queue;

  // Producers still able to add items. A worker may quit on an empty queue only when this is 0.
  std::atomic<uint64_t> walkers{0};
  std::atomic<uint64_t> files_found{0};
  std::atomic<uint64_t> folders_walked{0};
  std::atomic<uint64_t> folders_unreadable{0};
  std::atomic<uint64_t> files_done{0};
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<uint64_t> bytes_total{0};
  std::atomic<uint64_t> files_with_hits{0};
  std::atomic<uint64_t> hits_total{0};
  std::atomic<uint64_t> binary_skipped{0};
  std::atomic<uint64_t> failure_count{0};
  std::atomic<bool> folder_limit_hit{false};
  std::atomic<bool> some_capped{false};
  // Written before the threads start and only read after that, so it needs no lock.
  bool bytes_mode = false;

  mutable std::mutex hits_lock;
  std::vector<FileHits> hits;
  mutable std::mutex walked_lock;
  std::vector<WalkedHits> walked;
  mutable std::mutex failures_lock;
  std::vector<ScanFailure> failures;
  mutable std::mutex in_flight_lock;
  // Keyed by queue number, so the first entry is the earliest queued file still being read.
  std::map<uint64_t, fs::path> in_flight;

  mutable std::mutex finish_lock;
  std::condition_variable done;
  // Slots taken, not threads running: a slot is counted before its thread is started.
  unsigned workers = 0;
  // Unset while the scan runs; the last slot to be given back sets it, and that marks the end.
  std::optional<Clock::duration> finished_after;

  explicit Shared(CompiledQuery q) : query(std::move(q)) {}
};

namespace {

inline uint64_t relaxed_add(std::atomic<uint64_t>& a, uint64_t n) {
  return a.fetch_add(n, std::memory_order_relaxed);
}

// Signals the end of a worker however it ends.
struct Leave {
  std::shared_ptr<Shared> s;
  ~Leave() {
    std::lock_guard lock(s->finish_lock);
    const unsigned before = s->workers;
    if (s->workers > 0) --s->workers;
    // With two slots, the first to leave sees 2 and does nothing more; the second sees 1 and
    // records the end.
    if (before <= 1 && !s->finished_after) {
      s->finished_after = Clock::now() - s->started;
      {
        // Taken while finish_lock is held. Code that needs both locks at once has to take them in
        // this order.
        std::lock_guard in(s->in_flight_lock);
        s->in_flight.clear();
      }
      s->done.notify_all();
    }
  }
};

// The same for a walker.
struct WalkEnd {
  std::shared_ptr<Shared> s;
  ~WalkEnd() {
    {
      // The count drops under the queue's lock so that a worker cannot read the old value, miss
      // the notification and then go to sleep.
      std::lock_guard lock(s->queue_lock);
      s->walkers.fetch_sub(1, std::memory_order_acq_rel);
    }
    s->changed.notify_all();
  }
};

// What counting one file gave. The count is meaningful only when end is Counted, and the message
// only when it is Failed.
struct Counted {
  enum class End : uint8_t { Counted, Stopped, Failed } end = End::Counted;
  MatchCount count;
  bool approximate = false;
  std::string message;
  std::optional<DiskIdentity> identity;
};

// Counts one file and, if the target belongs to a changed pair, replaces the plain count by the
// pair's. It adds bytes to the shared total while reading and notes them in reported, so that
// publish() can add just the rest.
Counted count_item(Shared& s, const Item& item, uint64_t& reported) {
  Counted out;
  const auto progress = [&](uint64_t n) {
    reported += n;
    relaxed_add(s.bytes_done, n);
    // Returning false asks the running count to stop, which is how a cancel reaches a large file
    // midway.
    return !s.cancel.is_cancelled();
  };
  if (const auto* p = std::get_if<ScanSource::Path>(&item.target.source.value)) {
    {
      // Lets progress() name the file being read. work() removes the entry again, whatever the
      // result.
      std::lock_guard lock(s.in_flight_lock);
      s.in_flight.emplace(item.seq, p->path);
    }
    auto stream = p->vfs->open_read(p->path);
    // The open descriptor tells what is read; other streams are asked by path.
    if (const auto* seen = stream ? dynamic_cast<const content::OpenedIdentity*>(stream->get()) : nullptr)
      out.identity = seen->opened_identity();
    else if (auto meta = p->vfs->metadata(p->path))
      out.identity = vfs::disk_identity(*meta);
    if (!stream) {
      out.end = Counted::End::Failed;
      out.message = stream.error().message;
    } else if (auto c = s.query.count_in_stream(**stream, s.bytes_mode, kMatchCap, progress); !c) {
      // Interrupted is how a stop shows up here, so it must not be recorded as a failed file.
      out.end = c.error().kind == base::IoErrorKind::Interrupted ? Counted::End::Stopped : Counted::End::Failed;
      out.message = c.error().message;
    } else {
      out.count = *c;
    }
  } else {
    const auto& snap = std::get<ScanSource::Content>(item.target.source.value).snapshot;
    if (auto c = s.query.count_in_content(snap, s.bytes_mode, kMatchCap, progress)) {
      out.count = *c;
    } else {
      out.end = Counted::End::Stopped;
    }
  }
  // The diff is left until the plain count has found something: a side without matches can have
  // none in its changed ranges either.
  if (out.end == Counted::End::Counted && item.target.changed && out.count.matches > 0) {
    const auto& [pair, side] = *item.target.changed;
    const ChangedOutcome& o = pair->outcome(s.query, s.bytes_mode, s.cancel);
    if (std::holds_alternative<ChangedOutcome::Stopped>(o.value)) {
      out.end = Counted::End::Stopped;
    } else if (const auto* f = std::get_if<ChangedOutcome::Failed>(&o.value)) {
      out.end = Counted::End::Failed;
      out.message = f->message;
    } else if (std::holds_alternative<ChangedOutcome::TooLarge>(o.value)) {
      // Without a diff the plain count stands, which may include matches in unchanged parts.
      out.approximate = true;
    } else {
      const auto& ready = std::get<ChangedOutcome::Ready>(o.value);
      const ChangedCount& c = ready.counts[side > 0 ? 1 : 0];
      // The kept count may be 0 although the plain one was not; publish() then lists no hit for
      // the file.
      out.count.matches = c.hits;
      out.count.capped = c.capped;
      out.approximate = ready.approximate;
    }
  }
  return out;
}

// Adds one finished file to the totals and lists. Stopped files do not get here, so files_done can
// stay below files_found after a cancel.
void publish(Shared& s, Item& item, Counted& c, uint64_t reported) {
  const uint64_t size = item.target.size;
  // Brings the file up to its listed size whatever was really read. With size 1000 and 400
  // reported, 600 is added; with 1200 reported, nothing is, as the unsigned difference would wrap.
  relaxed_add(s.bytes_done, size > reported ? size - reported : 0);
  const std::optional<fs::path> path =
      std::holds_alternative<ScanSource::Path>(item.target.source.value)
          ? std::optional(std::get<ScanSource::Path>(item.target.source.value).path)
          : std::nullopt;
  if (c.end == Counted::End::Failed) {
    relaxed_add(s.failure_count, 1);
    {
      std::lock_guard lock(s.failures_lock);
      // Only the first kStoredFailures messages are kept, while failure_count goes on counting.
      if (s.failures.size() < kStoredFailures)
        s.failures.push_back({std::move(c.message), path, uint32_t(item.seq)});
    }
    relaxed_add(s.files_done, 1);
    return;
  }
  if (c.count.binary) relaxed_add(s.binary_skipped, 1);
  if (c.count.matches > 0) {
    relaxed_add(s.files_with_hits, 1);
    relaxed_add(s.hits_total, c.count.matches);
    if (c.count.capped) s.some_capped.store(true, std::memory_order_relaxed);
    if (item.walked_path) {
      std::lock_guard lock(s.walked_lock);
      s.walked.push_back({std::move(*item.walked_path), item.root, c.count.matches, c.count.capped, c.identity});
    } else {
      // Hits are appended in the order files finish, not in queue order. Entries must not be moved
      // or removed, since results_from() reads on from a position.
      std::lock_guard lock(s.hits_lock);
      s.hits.push_back({uint32_t(item.seq), c.count.matches, c.count.capped, c.approximate, c.identity});
    }
  }
  relaxed_add(s.files_done, 1);
}

// The loop of one worker: take an item under the lock, count it without the lock, publish it. It
// returns on cancel or when no more items can come.
void work(Shared& s) {
  while (true) {
    std::optional<Item> item;
    {
      std::unique_lock lock(s.queue_lock);
      if (s.cancel.is_cancelled()) return;
      while (true) {
        if (!s.queue.items.empty()) {
          // A walker may be waiting for room.
          if (s.queue.items.size() == kQueueBound) s.changed.notify_all();
          item.emplace(std::move(s.queue.items.front()));
          s.queue.items.pop_front();
          break;
        }
        if (s.walkers.load(std::memory_order_acquire) == 0) return;
        // The wait is bounded because cancelling sets the token without notifying this variable; a
        // sleeping worker notices it at the next timeout.
        s.changed.wait_for(lock, kWaitLimit);
        if (s.cancel.is_cancelled()) return;
      }
    }
    uint64_t reported = 0;
    Counted c = count_item(s, *item, reported);
    if (std::holds_alternative<ScanSource::Path>(item->target.source.value)) {
      std::lock_guard lock(s.in_flight_lock);
      s.in_flight.erase(item->seq);
    }
    if (c.end == Counted::End::Stopped) return;
    publish(s, *item, c, reported);
  }
}

using Listing = base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>>;

// Folders listed ahead of the walk on the shared pool, so that one walker
// thread does not bound a large tree; they are still taken in order.
constexpr size_t kListAhead = 16;

// Walks one root breadth first, queueing the files of a folder as one batch. Folder counters and
// kFolderLimit are shared by all walkers of the scan.
void walk(Shared& s, const WalkRoot& root, uint32_t index) {
  const filter::FileFilter& filter = root.filter ? *root.filter : filter::FileFilter::empty();
  struct Folder {
    fs::path path;
    std::optional<std::future<Listing>> listing;
  };
  std::deque<Folder> folders;
  folders.push_back({root.start, std::nullopt});
  const auto list_ahead = [&] {
    for (size_t i = 0; i < folders.size() && i < kListAhead; ++i) {
      Folder& f = folders[i];
      if (f.listing) continue;
      // The job owns its promise, vfs and path, so the walk may return early while listings are
      // still running; a future from a promise does not block when destroyed.
      auto done = std::make_shared<std::promise<Listing>>();
      f.listing = done->get_future();
      base::Pool::shared().spawn([done, vfs = root.vfs, path = f.path] { done->set_value(vfs->read_dir(path)); });
    }
  };
  struct Kept {
    ScanTarget target;
    fs::path path;
  };
  std::vector<Kept> kept;
  while (!folders.empty()) {
    Folder next = std::move(folders.front());
    folders.pop_front();
    const fs::path& folder = next.path;
    if (s.cancel.is_cancelled()) return;
    if (s.folders_walked.load(std::memory_order_relaxed) >= kFolderLimit) {
      s.folder_limit_hit.store(true, std::memory_order_relaxed);
      return;
    }
    const std::string rel = filter::relative_below(root.base, folder).value_or("");
    // Depth of the folder's children below the base: 1 when the folder is the base itself, and 3
    // for "a/b", which has one slash.
    const uint64_t child_depth = uint64_t(std::count(rel.begin(), rel.end(), '/')) + (rel.empty() ? 1 : 2);
    list_ahead();
    // The start folder, and a subfolder reached before list_ahead() got to it, have no listing
    // under way and are read on this thread.
    Listing listing = next.listing ? next.listing->get() : root.vfs->read_dir(folder);
    if (!listing) {
      relaxed_add(s.folders_unreadable, 1);
      relaxed_add(s.folders_walked, 1);
      continue;
    }
    std::vector<vfs::VfsEntry*> entries;
    entries.reserve(listing->size());
    for (auto& e : *listing)
      if (e) entries.push_back(&*e);
    // Sorting by name keeps the order within a folder independent of how the file system lists it.
    // Pointers are sorted, so the entries themselves stay in place.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const vfs::VfsEntry* a, const vfs::VfsEntry* b) { return a->name < b->name; });
    kept.clear();
    uint64_t bytes = 0;
    for (vfs::VfsEntry* e : entries) {
      const std::string child = rel.empty() ? e->name : rel + "/" + e->name;
      switch (e->metadata.kind) {
        case vfs::EntryKind::File: {
          if (filter.file_filtered(child, e->name, e->metadata)) break;
          ScanTarget t;
          // A file that is open is searched in its loaded snapshot instead of being read from
          // disk.
          if (auto it = root.open.find(e->path); it != root.open.end()) {
            t.source = ScanSource::content(it->second);
          } else {
            t.source = ScanSource::file(e->path, root.vfs);
          }
          t.size = e->metadata.size;
          bytes += t.size;
          kept.push_back({std::move(t), e->path});
          break;
        }
        case vfs::EntryKind::Folder:
          if (!filter.folder_pruned(child, e->name, e->metadata, child_depth)) folders.push_back({e->path, {}});
          break;
        default:  // links and special files are not searched
          break;
      }
    }
    if (kept.empty()) {
      relaxed_add(s.folders_walked, 1);
      continue;
    }
    // Raised before the files are queued, so that a quick worker does not finish a file not yet
    // counted as found.
    relaxed_add(s.files_found, kept.size());
    relaxed_add(s.bytes_total, bytes);
    {
      std::unique_lock lock(s.queue_lock);
      // The bound holds before each batch; a batch may go past it.
      while (s.queue.items.size() >= kQueueBound) {
        if (s.cancel.is_cancelled()) return;
        s.changed.wait_for(lock, kWaitLimit);
      }
      // The batch goes in under one hold of the lock, so the files of a folder get consecutive
      // numbers even with several walkers.
      for (Kept& k : kept)
        s.queue.items.push_back({std::move(k.target), index, std::move(k.path), s.queue.next++});
      s.queue.largest = std::max(s.queue.largest, s.queue.items.size());
    }
    // As many waiting workers as there are new files: waking every worker
    // for a folder of a few files costs more than the counting.
    if (kept.size() >= s.threads.load(std::memory_order_relaxed)) {
      s.changed.notify_all();
    } else {
      for (size_t k = 0; k < kept.size(); ++k) s.changed.notify_one();
    }
    relaxed_add(s.folders_walked, 1);
  }
}

// A worker whose slot in `workers` is already counted; a thread that
// cannot start gives its slot back at once.
void start_worker(const std::shared_ptr<Shared>& s, unsigned number) {
  auto t = base::start_thread("quibc-search-" + std::to_string(number), [s] {
    // Gives the slot back when the thread's function ends, after work() has returned.
    Leave leave{s};
    work(*s);
  });
  if (t) {
    t->detach();
  } else {
    Leave leave{s};
  }
}

}  // namespace

std::expected<SearchScan, std::string> SearchScan::start(const SearchQuery& query, std::vector<ScanTarget> targets,
                                                         unsigned threads) {
  // More workers than files would be idle: 8 threads for 3 targets become 3. At least one is
  // needed even for an empty list, as the last worker to leave marks the scan finished.
  const unsigned n = threads == 0 ? 1 : unsigned(std::max<size_t>(1, std::min<size_t>(threads, targets.size())));
  return begin(query, std::move(targets), {}, n);
}

std::expected<SearchScan, std::string> SearchScan::start_walk(const SearchQuery& query, std::vector<WalkRoot> roots,
                                                              unsigned threads) {
  // The number of files is not known yet, so the thread count is not reduced to match it.
  return begin(query, {}, std::move(roots), std::max(threads, 1u));
}

// Fills the whole shared state first and starts threads last. Until then no lock is needed, and a
// query that does not compile returns before anything is started.
std::expected<SearchScan, std::string> SearchScan::begin(const SearchQuery& query, std::vector<ScanTarget> targets,
                                                         std::vector<WalkRoot> roots, unsigned threads) {
  auto compiled = query.compile();
  if (!compiled) return std::unexpected(compiled.error());
  threads = std::max(threads, 1u);
  auto s = std::make_shared<Shared>(std::move(*compiled));
  uint64_t bytes = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    bytes += targets[i].size;
    s->queue.items.push_back({std::move(targets[i]), 0, std::nullopt, i});
  }
  s->queue.next = targets.size();
  s->queue.largest = s->queue.items.size();
  s->bytes_total = bytes;
  s->files_found = targets.size();
  // Set for all roots before the first thread exists; a worker that saw 0 here with an empty queue
  // would quit at once.
  s->walkers = roots.size();
  s->workers = threads;
  s->threads.store(threads);
  s->bytes_mode = query.mode == search_query::QueryMode::Hex;

  // walk() takes its root by reference, so the detached walkers share ownership of the list.
  auto shared_roots = std::make_shared<std::vector<WalkRoot>>(std::move(roots));
  for (uint32_t i = 0; i < shared_roots->size(); ++i) {
    auto t = base::start_thread("quibc-search-walk-" + std::to_string(i), [s, shared_roots, i] {
      WalkEnd end{s};
      walk(*s, (*shared_roots)[i], i);
    });
    if (t) {
      t->detach();
    } else {
      // A walker that could not start must still give up its count, or the workers would wait for
      // it without end.
      WalkEnd end{s};
    }
  }
  for (unsigned k = 0; k < threads; ++k) start_worker(s, k);
  return SearchScan(std::move(s));
}

namespace {

// Starts one more worker; its slot is taken before the thread exists, so
// the scan cannot look finished in between.
void add_worker(const std::shared_ptr<Shared>& s, unsigned number) {
  {
    std::lock_guard lock(s->finish_lock);
    ++s->workers;
  }
  start_worker(s, number);
}

// One planned batch into the queue, numbered in planning order, waiting
// for room as a walker does.
bool enqueue_planned(Shared& s, std::vector<ScanTarget>& batch) {
  // Returns false once the scan is cancelled, which tells the planner to stop. If that is noticed
  // before queueing, the batch is left as it was; otherwise it comes back empty.
  uint64_t bytes = 0;
  for (const ScanTarget& t : batch) bytes += t.size;
  {
    std::unique_lock lock(s.queue_lock);
    while (s.queue.items.size() >= kQueueBound) {
      if (s.cancel.is_cancelled()) return false;
      s.changed.wait_for(lock, kWaitLimit);
    }
    if (s.cancel.is_cancelled()) return false;
    for (ScanTarget& t : batch) {
      const uint64_t seq = s.queue.next++;
      s.queue.items.push_back({std::move(t), 0, std::nullopt, seq});
    }
    s.queue.largest = std::max(s.queue.largest, s.queue.items.size());
    // Totals grow under the queue's lock, so a reader never sees a file
    // counted done that was not counted found.
    relaxed_add(s.files_found, batch.size());
    relaxed_add(s.bytes_total, bytes);
  }
  if (batch.size() >= s.threads.load(std::memory_order_relaxed)) {
    s.changed.notify_all();
  } else {
    for (size_t k = 0; k < batch.size(); ++k) s.changed.notify_one();
  }
  batch.clear();
  return !s.cancel.is_cancelled();
}

}  // namespace

std::expected<SearchScan, std::string> SearchScan::start_planned(const SearchQuery& query, Planner planner,
                                                                 unsigned threads) {
  auto compiled = query.compile();
  if (!compiled) return std::unexpected(compiled.error());
  const unsigned limit = std::max(threads, 1u);
  auto s = std::make_shared<Shared>(std::move(*compiled));
  s->bytes_mode = query.mode == search_query::QueryMode::Hex;
  s->threads.store(0);
  // The planner holds a worker's slot and counts as a walker: workers wait
  // for its targets, and the scan ends only after it.
  s->workers = 1;
  s->walkers = 1;
  auto t = base::start_thread("quibc-search-plan", [s, limit, planner = std::move(planner)] {
    Leave leave{s};
    unsigned started = 0;
    const auto grow = [&] {
      // Workers grow with the files found: with a limit of 8, 3 files give 3 workers and 20 files
      // give 8. Workers already started are not taken back.
      const uint64_t found = s->files_found.load(std::memory_order_relaxed);
      while (started < limit && started < std::max<uint64_t>(found, 1)) {
        s->threads.store(++started);
        add_worker(s, started - 1);
      }
    };
    {
      // Ends before the outer Leave, so the producer count drops while the planner still holds its
      // slot.
      WalkEnd end{s};
      planner([&](std::vector<ScanTarget>& batch) {
        if (batch.empty()) return !s->cancel.is_cancelled();
        const bool more = enqueue_planned(*s, batch);
        grow();
        return more;
      });
      // A planner that delivered no files still gets one worker, which finds the queue empty and
      // leaves.
      if (started == 0) grow();
    }
  });
  if (!t) return std::unexpected(std::string("the search could not start a thread"));
  t->detach();
  return SearchScan(std::move(s));
}

// The scan held so far is cancelled but not waited for; its threads keep their state alive until
// they return.
SearchScan& SearchScan::operator=(SearchScan&& other) noexcept {
  if (this != &other) {
    cancel();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

SearchScan::~SearchScan() { cancel(); }

void SearchScan::cancel() const {
  // The pointer is empty after a move, and the destructor calls this on moved-from objects too.
  if (shared_) shared_->cancel.cancel();
}

ScanProgress SearchScan::progress() const {
  const Shared& s = *shared_;
  std::optional<Clock::duration> finished;
  {
    // Read before the counters: once the end is seen under this lock, the workers' last updates
    // are visible to the relaxed reads below. While the scan runs, the counters may be slightly
    // out of step with each other.
    std::lock_guard lock(s.finish_lock);
    finished = s.finished_after;
  }
  ScanProgress p;
  // 0 is running, 1 finished, 2 finished and cancelled. A cancelled scan stays at 0 until its last
  // worker has left, and cancelling after the end turns 1 into 2.
  p.state = finished ? (s.cancel.is_cancelled() ? 2 : 1) : 0;
  const auto read = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
  p.files_done = read(s.files_done);
  p.files_found = read(s.files_found);
  p.bytes_done = read(s.bytes_done);
  p.bytes_total = read(s.bytes_total);
  p.files_with_hits = read(s.files_with_hits);
  p.hits_total = read(s.hits_total);
  p.binary_skipped = read(s.binary_skipped);
  p.failure_count = read(s.failure_count);
  p.folders_walked = read(s.folders_walked);
  p.folders_unreadable = read(s.folders_unreadable);
  p.some_capped = s.some_capped.load(std::memory_order_relaxed);
  p.folder_limit_hit = s.folder_limit_hit.load(std::memory_order_relaxed);
  {
    std::lock_guard lock(s.in_flight_lock);
    if (!s.in_flight.empty()) p.current = s.in_flight.begin()->second;
  }
  if (finished) {
    p.walking = false;
    p.elapsed = *finished;
  } else {
    p.walking = s.walkers.load(std::memory_order_acquire) > 0;
    p.elapsed = Clock::now() - s.started;
  }
  return p;
}

// The position is the number of hits the caller already has: with 8 stored, position 5 gives the
// last 3, and 8 or more gives none.
std::vector<FileHits> SearchScan::results_from(size_t position) const {
  std::lock_guard lock(shared_->hits_lock);
  const auto& h = shared_->hits;
  if (position >= h.size()) return {};
  return {h.begin() + std::ptrdiff_t(position), h.end()};
}

// The same into a caller's vector, whose storage can be reused from one poll to the next.
void SearchScan::results_from(size_t position, std::vector<FileHits>& out) const {
  out.clear();
  std::lock_guard lock(shared_->hits_lock);
  const auto& h = shared_->hits;
  if (position < h.size()) out.assign(h.begin() + std::ptrdiff_t(position), h.end());
}

std::vector<WalkedHits> SearchScan::walked_from(size_t position) const {
  std::lock_guard lock(shared_->walked_lock);
  const auto& w = shared_->walked;
  if (position >= w.size()) return {};
  return {w.begin() + std::ptrdiff_t(position), w.end()};
}

std::vector<ScanFailure> SearchScan::failures() const {
  std::lock_guard lock(shared_->failures_lock);
  return shared_->failures;
}

std::vector<ScanFailure> SearchScan::failures(size_t limit) const {
  std::lock_guard lock(shared_->failures_lock);
  const auto& f = shared_->failures;
  // The limit is cut to the stored number, so a large one gives the whole list.
  return {f.begin(), f.begin() + std::ptrdiff_t(std::min(limit, f.size()))};
}

unsigned SearchScan::worker_threads() const { return shared_->threads.load(); }

size_t SearchScan::largest_queue() const {
  std::lock_guard lock(shared_->queue_lock);
  return shared_->queue.largest;
}

// ---- The plan of a compare tab's search

ScanPlan plan_session_scan(const model::Session& session,
                           const std::array<std::pair<fs::path, vfs::SharedVfs>, 2>& roots,
                           const OpenSnapshots& open, model::FolderAlignId root, std::array<bool, 2> sides,
                           const std::function<bool(model::FileAlignId)>& include, bool changed_only,
                           const FolderPathHook& on_folder_path) {
  ScanPlan plan;
  // Collects the batches into one plan. The sink empties both lists after taking them and returns
  // true, so planning runs to the end.
  plan_session_scan_batches(
      session, roots, open, root, sides, include, changed_only,
      [&](std::vector<ScanTarget>& targets, std::vector<std::pair<model::FileAlignId, uint64_t>>& origins) {
        std::move(targets.begin(), targets.end(), std::back_inserter(plan.targets));
        plan.origins.insert(plan.origins.end(), origins.begin(), origins.end());
        targets.clear();
        origins.clear();
        return true;
      },
      on_folder_path);
  return plan;
}

void plan_session_scan_batches(const model::Session& session,
                               const std::array<std::pair<fs::path, vfs::SharedVfs>, 2>& roots,
                               const OpenSnapshots& open, model::FolderAlignId root, std::array<bool, 2> sides,
                               const std::function<bool(model::FileAlignId)>& include, bool changed_only,
                               const PlanSink& sink, const FolderPathHook& on_folder_path) {
  if (!sides[0] && !sides[1]) return;
  std::vector<ScanTarget> targets;
  // Runs parallel to targets: entry i names the pairing and side that target i came from, so both
  // lists must be filled and emptied together.
  std::vector<std::pair<model::FileAlignId, uint64_t>> origins;
  // Folder paths already built, per side, so that a folder with many files has its path put
  // together once.
  std::array<std::unordered_map<model::FolderId, fs::path>, 2> folder_paths;
  const auto source_of = [&](size_t side, model::FileId id) -> ScanSource {
    const model::SideId s{uint32_t(side)};
    if (auto it = open.find({s, id}); it != open.end()) return ScanSource::content(it->second);
    const model::FileStat& file = session.side(s).file(id);
    const fs::path* folder = &roots[side].first;
    if (file.parent) {
      auto [it, fresh] = folder_paths[side].try_emplace(*file.parent);
      if (fresh) {
        // Called when a folder's path is first built, not for each file in it.
        if (on_folder_path) on_folder_path(s, *file.parent);
        it->second = roots[side].first / session.folder_relative_path(s, *file.parent);
      }
      // Stays valid for the rest of the call, as unordered_map does not move its elements when it
      // grows.
      folder = &it->second;
    }
    return ScanSource::file(*folder / file.name_bytes(), roots[side].second);
  };

  std::vector<model::FolderAlignId> stack{root};
  while (!stack.empty()) {
    const model::FolderAlign& folder = session.folder_align(stack.back());
    stack.pop_back();
    // Skips the folder together with everything below it, since its subfolders are not pushed.
    if (folder.ghost) continue;
    for (const model::FileAlignId id : folder.files) {
      const model::FileAlign& pairing = session.file_align(id);
      if (pairing.ghost || (include && !include(id))) continue;
      std::shared_ptr<const ChangedPair> pair;
      // A file present on one side alone gets no pair, so its matches all count as changed.
      if (changed_only && pairing.sides[0] && pairing.sides[1]) {
        // Both sources are needed for the diff even if just one side is searched. The targets of
        // both sides share this object and with it the single comparison.
        pair = std::make_shared<const ChangedPair>(
            source_of(0, *pairing.sides[0]), source_of(1, *pairing.sides[1]),
            std::array<std::string, 2>{session.side(model::kLeft).file(*pairing.sides[0]).name,
                                       session.side(model::kRight).file(*pairing.sides[1]).name});
      }
      for (size_t side = 0; side < 2; ++side) {
        if (!sides[side] || !pairing.sides[side]) continue;
        const model::FileStat& file = session.side(model::SideId(uint32_t(side))).file(*pairing.sides[side]);
        ScanTarget t;
        t.source = pair ? pair->sides[side] : source_of(side, *pairing.sides[side]);
        // An unknown size counts as 0, so such a file adds nothing to the expected bytes.
        t.size = file.size.value_or(0);
        if (pair) t.changed.emplace(pair, unsigned(side));
        targets.push_back(std::move(t));
        origins.emplace_back(id, side);
      }
    }
    // Tested after a whole folder, so a batch can be larger than kPlanBatch. The sink has to empty
    // both lists, because the loop goes on appending to them; false ends the planning.
    if (targets.size() >= kPlanBatch && !sink(targets, origins)) return;
    // Pushed in reverse so that the stack gives the subfolders back in their listed order, each
    // with its own subtree before the next.
    for (auto it = folder.folders.rbegin(); it != folder.folders.rend(); ++it) stack.push_back(*it);
  }
  // Delivers the remainder below a full batch; its answer no longer matters.
  if (!targets.empty()) sink(targets, origins);
}

}  // namespace quibra::core::search_scan
