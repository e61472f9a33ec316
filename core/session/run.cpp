/*
 * Builds the record of a comparison session, starts it on its own thread and runs the event loop
 * that owns it from then on. The spawn functions turn paths and a filter into a first scan and a
 * watcher, wire the record to four queues (commands, disk events, job results, wake-ups), start
 * the scan and return a handle. Each turn of the loop applies the current hints, waits for a queue
 * or a deadline, drains the queues into one batch, applies it and publishes a snapshot if anything
 * changed. The scan and the watcher installation report through the results queue, while readers
 * outside take the snapshot from a slot shared with the handle. A stop, or the loss of the last
 * command sender, ends the loop and cancels the work still running.
 */
#include "core/session/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/invariant.h"
#include "base/pool.h"
#include "base/thread_name.h"
#include "core/session/fswatch.h"
#include "core/session/spawn.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {

namespace {

content_host::ContentHost host_on(const vfs::SharedVfs& provider, const content::SharedClock& clock) {
  return content_host::ContentHost(provider, clock, false);
}

}  // namespace

// Each step mixes in the hash so far, so the order of the two revisions counts. Keys that compare
// equal must hash equal: a field that equality ignores must not be added here.
size_t PairStructureKeyHash::operator()(const PairStructureKey& k) const noexcept {
  uint64_t h = k.pair.value * 0x9E3779B97F4A7C15ull;
  h ^= (k.revisions[0].value + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
  h ^= (k.revisions[1].value + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2));
  return static_cast<size_t>(h ^ static_cast<uint64_t>(k.parity));
}

// Members are initialised in the order the class declares them, not the order written here. hosts
// reads providers and the parameter c, so it must be declared after providers and before clock,
// which moves c away.
Coordinator::Coordinator(content::SharedClock c)
    : providers{vfs::LocalFs::arc(), vfs::LocalFs::arc()},
      hosts{host_on(providers[0], c), host_on(providers[1], c)},
      clock(std::move(c)),
      filter(filter::FileFilter::shared_empty()),
      pair_structures(std::make_unique<PairStructureCache>(kPairStructureCacheEntries)),
      started(std::chrono::steady_clock::now()) {}

// ---- Starting.

namespace {

// The record keeps both ends of the disk event and result queues, so that it can hand senders to
// its jobs; those queues cannot disconnect while it lives. Of the command queue it keeps only the
// receiving end, so the loop can notice that the senders are gone.
Built build_record(std::shared_ptr<const filter::FileFilter> filter,
                   std::optional<std::pair<std::string, std::string>> names, AnalysisLimits analysis,
                   OutriderLimits outrider, std::optional<WatcherInstall> watcher, WakeFn wake, bool watching) {
  auto [cmd_tx, cmd_rx] = handle::command_queue();
  auto [fs_tx, fs_rx] = base::unbounded<FsEvent>();
  auto [res_tx, res_rx] = base::unbounded<JobResult>();
  auto [wake_tx, wake_rx] = base::unbounded<debug::Wake>();

  // The record and the handle share these slots: the loop stores snapshots where the handle's side
  // finds them, and reads hints from the slot the handle was given.
  handle::SessionShared shared = handle::SessionShared::fresh();
  shared.stats = std::make_shared<stats::CoordinatorStats>();
  debug::DebugHub hub;
  hub.wake_tx = wake_tx;

  Coordinator c(content::SystemClock::shared());
  c.fs_tx = std::move(fs_tx);
  c.results_tx = std::move(res_tx);
  c.commands = std::move(cmd_rx);
  c.fs_events = std::move(fs_rx);
  c.results = std::move(res_rx);
  c.wakeups = std::move(wake_rx);
  c.snapshot_slot = shared.snapshot;
  c.hints_slot = shared.hints;
  c.stats = shared.stats;
  c.debug_slot = shared.debug_snapshot;
  c.debug_hub = hub;
  c.wake = std::move(wake);
  // A null filter stands for the empty one, so the rest of the code can use the pointer without a
  // check.
  c.filter = filter ? std::move(filter) : filter::FileFilter::shared_empty();
  c.file_pair_names = std::move(names);
  c.analysis_limits = analysis;
  c.outrider_limits = outrider;
  c.outrider.enabled = outrider.detect != filter::DetectMoves::Off;
  c.watcher_install = std::move(watcher);
  c.watching = watching;
  // The watcher stage ends when the installation reports back.
  c.watcher_live = !watching;
  c.listing_limit = listing_limit_for(base::Pool::shared().thread_count());
  return Built{std::move(c), std::move(cmd_tx), std::move(hub), std::move(shared)};
}

// Turns percent into thousandths and caps it at the top of the range: 50 becomes 500, and 150
// becomes 1000.
OutriderLimits limits_of(const filter::FileFilterConfig& config) {
  OutriderLimits o;
  o.similarity = std::min<uint32_t>(config.move_similarity.percent, 100) * 10;
  o.detect = config.detect_moves;
  return o;
}

// A scan that fails at once with the filter's error.
ScanFunction failing_scan(std::string text) {
  // The text is captured by value because the job runs after the caller has returned.
  return [text = std::move(text)](const CancellationToken&) -> base::IoResult<align::PioneerOutcome> {
    return base::io_error(base::IoErrorKind::InvalidInput, text);
  };
}

}  // namespace

// Returns the record without a thread or a scan, so the caller decides when anything is applied.
// Listing job numbers start at 1 here as well, since 0 belongs to the root listing.
Built SessionCoordinator::for_test(TestOptions options) {
  auto built = build_record(std::move(options.filter), std::move(options.file_pair_names), AnalysisLimits{}, options.outrider,
                            std::nullopt, std::move(options.wake), options.watching);
  built.coordinator.scan.next_listing_job = 1;
  built.coordinator.typing_pause = std::chrono::milliseconds(0);
  return built;
}

namespace {
std::atomic<size_t> g_running{0};
}

size_t SessionCoordinator::running() { return g_running.load(std::memory_order_acquire); }

std::unique_ptr<handle::SessionHandle> SessionCoordinator::start(Built built) {
  // Counted from before the thread exists until its record is gone.
  g_running.fetch_add(1, std::memory_order_acq_rel);
  std::thread thread = start_or_die("quibra-coordinator", "spawn the session coordinator thread",
                                    [c = std::move(built.coordinator)]() mutable {
                                      // run takes the record by value, so the record is already
                                      // destroyed when the count goes down on the next line. Code
                                      // that waits for running() to reach zero depends on this
                                      // order.
                                      Coordinator::run(std::move(c));
                                      g_running.fetch_sub(1, std::memory_order_acq_rel);
                                    });
  return std::make_unique<handle::SessionHandle>(std::move(built.commands), std::move(built.hub),
                                                 std::move(built.shared), std::move(thread));
}

// Starts the first scan before the thread exists. That loses nothing, because the results queue is
// unbounded and holds what arrives until the loop first reads it.
std::unique_ptr<handle::SessionHandle> SessionCoordinator::spawn_inner_paired(
    ScanStart start, std::shared_ptr<const filter::FileFilter> filter,
    std::optional<std::pair<std::string, std::string>> names, AnalysisLimits analysis, OutriderLimits outrider,
    std::optional<WatcherInstall> watcher, WakeFn wake, LoopHooks hooks) {
  // Read before the watcher is moved into build_record. Argument evaluation has no fixed order, so
  // asking within the call could find it already moved from.
  bool watching = watcher.has_value();
  Built built = build_record(std::move(filter), std::move(names), analysis, outrider, std::move(watcher),
                             std::move(wake), watching);
  Coordinator& c = built.coordinator;
  c.hooks = std::move(hooks);
  c.roots = start.roots;
  // A scan function delivers the whole tree in one job, so no folder listing is outstanding and
  // scan_done is set at once. A driver lists folder by folder instead, and start_root_listing
  // leaves scan_done false.
  if (auto* scan = std::get_if<ScanFunction>(&start.value)) {
    c.scan.scan_done = true;
    c.scan.next_listing_job = 1;
    spawn_pioneer_job(std::move(*scan), c.results_tx, c.cancel, c.stats);
  } else {
    c.start_root_listing(std::move(std::get<ScanDriver>(start.value)));
  }
  return SessionCoordinator::start(std::move(built));
}

// A filter that does not compile still yields a session and a handle. The error arrives as a
// failed scan, through the same queue as a failure on disk, and the record falls back to the empty
// filter.
std::unique_ptr<handle::SessionHandle> SessionCoordinator::spawn_incremental_inner(
    std::shared_ptr<const vfs::SideMounts> mounts, const filter::FileFilterConfig& config,
    std::optional<align::RootFilePair> names, std::optional<WatcherInstall> watcher, WakeFn wake) {
  std::optional<std::pair<std::string, std::string>> pair_names;
  if (names) pair_names = std::pair{names->left, names->right};
  auto compiled = filter::FileFilter::compile(config);
  if (!compiled) {
    OutriderLimits limits;  // similarity 500, similar moves
    return spawn_inner_paired(ScanStart{failing_scan(compiled.error().display())}, nullptr, std::move(pair_names),
                              AnalysisLimits{}, limits, std::move(watcher), std::move(wake));
  }
  return spawn_inner_paired(ScanStart{ScanDriver{std::move(mounts), 4096}},
                            std::make_shared<const filter::FileFilter>(std::move(*compiled)), std::move(pair_names),
                            AnalysisLimits{}, limits_of(config), std::move(watcher), std::move(wake));
}

std::unique_ptr<handle::SessionHandle> SessionCoordinator::spawn_filtered(
    const std::string& left, const std::string& right, std::shared_ptr<const filter::FileFilterConfig> filter,
    WakeFn wake) {
  // No filter means a default configuration. It is filled in before the mounts are made, since
  // they read follow_links from it.
  if (!filter) filter = std::make_shared<const filter::FileFilterConfig>();
  auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host(left), vfs::VfsPath::from_host(right),
                                                        filter->follow_links);
  WatcherInstall watcher = fswatch::mounted_sides_watcher(mounts);
  return spawn_incremental_inner(std::move(mounts), *filter, std::nullopt, std::move(watcher), std::move(wake));
}

// Differs from spawn_filtered in handing on the names of two root files, which are then paired
// with each other.
std::unique_ptr<handle::SessionHandle> SessionCoordinator::spawn_filtered_pair(
    const std::string& left, const std::string& right, std::shared_ptr<const filter::FileFilterConfig> filter,
    align::RootFilePair names, WakeFn wake) {
  if (!filter) filter = std::make_shared<const filter::FileFilterConfig>();
  auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host(left), vfs::VfsPath::from_host(right),
                                                        filter->follow_links);
  WatcherInstall watcher = fswatch::mounted_sides_watcher(mounts);
  return spawn_incremental_inner(std::move(mounts), *filter, std::move(names), std::move(watcher), std::move(wake));
}

std::unique_ptr<handle::SessionHandle> SessionCoordinator::spawn_file_pair(const Path& left, const Path& right,
                                                                           WakeFn wake) {
  // A bare name such as "a.txt" has an empty parent path; it becomes "." so that there is a folder
  // to watch.
  auto parent = [](const Path& p) {
    Path dir = p.parent_path();
    return dir.empty() ? Path(".") : dir;
  };
  // The two files' folders, without what lies below them.
  WatcherInstall watcher = fswatch::sides_watcher({vfs::LocalFs::arc(), vfs::LocalFs::arc()},
                                                  {parent(left), parent(right)}, fswatch::Depth::Folder);
  return spawn_file_pair_with_watcher(left, right, std::move(watcher), std::move(wake));
}

std::unique_ptr<handle::SessionHandle> SessionCoordinator::spawn_file_pair_with_watcher(
    const Path& left, const Path& right, std::optional<WatcherInstall> watcher, WakeFn wake) {
  auto parent = [](const Path& p) {
    Path dir = p.parent_path();
    return dir.empty() ? Path(".") : dir;
  };
  std::string ln = left.filename().native(), rn = right.filename().native();
  // Two files are paired whatever their names and everything beside them is
  // filtered: there is nothing a move pass could pair (quibc --print runs none).
  OutriderLimits limits{.detect = filter::DetectMoves::Off};
  auto compiled = filter::FileFilter::compile(filter::file_pair_config(ln, rn));
  std::pair<std::string, std::string> names{ln, rn};
  if (!compiled)
    return spawn_inner_paired(ScanStart{failing_scan(compiled.error().display())}, nullptr, std::move(names),
                              AnalysisLimits{}, limits, std::move(watcher), std::move(wake));
  auto shared = std::make_shared<const filter::FileFilter>(std::move(*compiled));
  const PerSide<Path> roots{parent(left), parent(right)};
  // Runs on a job after this function has returned, so it captures copies and a shared pointer to
  // the filter, never references to the arguments.
  ScanFunction scan = [shared, roots, ln, rn](const CancellationToken& cancel) -> base::IoResult<align::PioneerOutcome> {
    auto fs = std::make_shared<vfs::LocalFs>(true);
    auto out =
        align::run_pioneer_paired({fs, fs}, roots[0], roots[1], shared, true, align::RootFilePair{ln, rn}, cancel);
    if (!out) return out;
    // A scan can succeed although one of the two files is not in it, so both are checked
    // afterwards. The left side goes first: if both are missing, its error is the one reported.
    const std::string* names[2] = {&ln, &rn};
    for (size_t s = 0; s < 2; ++s)
      if (auto missing = missing_compared_file(*fs, out->session.sides[s], roots[s], *names[s]))
        return std::unexpected(std::move(*missing));
    return out;
  };
  return spawn_inner_paired(ScanStart{std::move(scan), roots}, std::move(shared), std::move(names), AnalysisLimits{},
                            limits, std::move(watcher), std::move(wake));
}

// Returns nothing when the file is present, otherwise the reason it is not. Only files directly in
// the root folder are searched, as the root is the folder that holds the compared file.
std::optional<base::IoError> missing_compared_file(const vfs::Vfs& provider, const model::SessionSide& side,
                                                   const Path& root, std::string_view name) {
  for (FileId f : side.folder(side.root).files)
    if (side.file(f).name_bytes() == name) return std::nullopt;
  // Gone since the locations were resolved, or never a file: nothing to compare.
  const Path path = root / name;
  // The provider's own error, such as a missing path, says more than a general text and takes
  // precedence. If the path exists after all, for example as a folder, the message says it is not
  // a file.
  auto meta = provider.metadata(path);
  if (!meta) return meta.error();
  return base::IoError{base::IoErrorKind::InvalidInput, fmt::format("not a file: {}", path.string())};
}

// ---- The loop.

void Coordinator::run(Coordinator c) {
  // The hosts answer only the thread that made them.
  c.hosts = {host_on(c.providers[0], c.clock), host_on(c.providers[1], c.clock)};

  // Called on this thread because a failure changes the record's warnings and watcher state, which
  // belong to the loop from here on.
  c.start_watcher_install();

  base::Select select;
  const size_t kCommands = select.add(c.commands);
  select.add(c.fs_events);
  select.add(c.results);
  select.add(c.wakeups);
  (void)kCommands;

  bool stop = false;
  while (!stop) {
    c.debug_switch();

    // Loaded once per turn, so the statistics, apply_hints and prioritize_frontier all see the
    // same hints even if the handle stores newer ones meanwhile.
    std::shared_ptr<const hints::SchedulerHints> hints = c.hints_slot->load();
    stats::CoordinatorStats::add(c.stats->loop_turns);
    c.stats->hints.store(hints);
    c.apply_hints(hints);
    c.prioritize_frontier(hints);
    // Hints alone can change what is scheduled. That is published before the wait, or readers
    // would not see it until some unrelated event ended the wait.
    if (c.reconcile()) {
      c.publish();
      c.debug_line(debug::DebugCategory::Publish,
                   [&] { return fmt::format("publish generation={}: hint reconcile", c.generation); });
      c.publish_debug();
      if (c.wake) c.wake();
    }

    if (c.hooks.before_wait) c.hooks.before_wait();
    // Computed after the hints and the reconcile, so that timers set by them count. Without a
    // deadline the wait lasts until a queue has something.
    std::optional<Instant> deadline = c.next_deadline();
    std::optional<size_t> ready = select.wait(deadline);

    std::vector<Event> batch;
    size_t wakes = 0;
    while (c.wakeups.try_recv()) ++wakes;
    // Any number of wake-ups becomes one event. A deadline that passes gives the same event, so
    // timers are handled in apply like everything else.
    if (!ready || wakes > 0) batch.push_back(Event{Event::Wake{}});
    bool disconnected = false;
    // Commands are drained first, so within a batch they are applied before disk events and job
    // results, whatever order they arrived in.
    for (;;) {
      auto cmd = c.commands.try_recv();
      if (cmd) {
        batch.push_back(Event{Event::Cmd{std::move(*cmd)}});
        continue;
      }
      // An empty queue also ends the draining, so the error tells a quiet moment from senders that
      // are gone. Commands still queued at that point are in the batch already.
      disconnected = cmd.error() == base::RecvError::Disconnected;
      break;
    }
    while (auto e = c.fs_events.try_recv()) batch.push_back(Event{Event::Fs{std::move(*e)}});
    while (auto r = c.results.try_recv()) batch.push_back(Event{Event::Job{std::move(*r)}});

    bool changed = false;
    // The number drained, not the number applied: after a stop it still includes the events
    // dropped with the rest of the batch.
    const size_t count = batch.size();
    for (Event& event : batch) {
      if (c.hooks.applying) c.hooks.applying(event);
      Applied a = c.apply(std::move(event));
      if (a == Applied::Changed) changed = true;
      if (a == Applied::Stop) {
        stop = true;
        // The channel closes before the commands behind the stop die with
        // the batch: whoever hears one of them go unanswered finds the
        // session closed, not still taking commands it will never apply.
        { auto closed = std::move(c.commands); }
        break;
      }
    }
    auto publish_batch = [&] {
      c.publish();
      c.debug_line(debug::DebugCategory::Publish, [&] {
        return fmt::format("publish generation={}: batch of {} event(s)", c.generation, count);
      });
      c.publish_debug();
      if (c.wake) c.wake();
    };
    // The batch is published before the scheduler starts more work: the jobs
    // it starts take the cores, and the snapshot should not wait behind them.
    // The counts agree either way (pending folders are queued or running).
    if (changed) publish_batch();
    // A second publish in the same turn is possible, with its own generation. After a stop nothing
    // new is scheduled, since it would be cancelled right below.
    if (!stop && c.reconcile()) publish_batch();
    if (c.hooks.after_batch) c.hooks.after_batch(count);
    // Checked last, so the final commands of a handle that has gone away are still applied and
    // published.
    if (disconnected) stop = true;
  }

  // The log's last lines are what the last batch applied.
  c.publish_debug();
  c.cancel_all_work();
}

// Lists the root folder as job 0; later jobs count from 1. The driver is copied into the record
// before the original moves into the job.
void Coordinator::start_root_listing(ScanDriver driver) {
  scan.driver = driver;
  ListingRequest root{{ListingTask{FolderAlignId(0), {}, {}}}, 0, true, watcher_live};
  // The request is passed to the job before it moves into the map, so these two lines cannot trade
  // places.
  spawn_listing_job(root, std::move(driver), filter, results_tx, cancel, stats);
  scan.listing_requests.emplace(0, std::move(root));
  scan.next_listing_job = 1;
  scan.scan_done = false;
  stats::CoordinatorStats::add(stats->listing_jobs_started);
  stats::CoordinatorStats::raise_to(stats->listing_jobs_peak, 1);
}

// Takes the installer out of the record, so a second call does nothing. The installation has a
// thread of its own and the loop keeps serving commands while it runs.
void Coordinator::start_watcher_install() {
  auto install = std::exchange(watcher_install, std::nullopt);
  if (!install) return;
  base::IoResult<std::jthread> thread = std::unexpected(base::IoError{});
  if (hooks.watcher_thread_error) {
    thread = std::unexpected(*hooks.watcher_thread_error);
  } else {
    // The thread owns the installer and copies of both senders but no reference to the record, so
    // it may outlast the session. The result of the send is ignored because the loop may have
    // ended by then.
    thread = base::start_thread("quibra-watcher-install",
                                [install = std::move(*install), fs = fs_tx, results = results_tx]() mutable {
                                  vfs::WatchGuardBox guard = install(fs);
                                  (void)results.send(JobResult::WatcherInstalled{std::move(guard)});
                                });
  }
  if (thread) {
    // Without this the jthread's destructor would join, and the loop would stand still until the
    // installation was done.
    thread->detach();
    return;
  }
  // The session goes on without disk watching.
  push_warning(fmt::format(fmt::runtime(kWatcherThreadFailed), thread.error().message));
  // Means that the watcher stage is over, not that a watcher works: on this path no
  // WatcherInstalled result will come to set it.
  watcher_live = true;
}

// Cancels the session's shared token first, then the tokens that single jobs hold. This only asks:
// the jobs end when they next look at their token.
void Coordinator::cancel_all_work() {
  cancel.cancel();
  for (auto& [pair, job] : vanguards) job.cancel.cancel();
  for (size_t s = 0; s < 2; ++s) {
    for (auto& [file, job] : inflight_highlights[s]) job.cancel.cancel();
    for (auto& [file, job] : inflight_analyses[s]) job.cancel.cancel();
  }
  // Windows that are queued but not started hold no token, so there is nothing to cancel for them.
  for (auto& [pair, pending] : phalanx.pairs())
    for (auto& window : pending.windows)
      if (window.running) window.running->cancel();
  rearguard.cancel_all();
  if (outrider.running) outrider.running->cancel();
}

// The earliest of all pending times, or nothing when no timer is set. With a disk flush due in 50
// ms and a debug flush in 20 ms the loop wakes after 20 ms.
std::optional<Instant> Coordinator::next_deadline() const {
  std::optional<Instant> out;
  for (const auto* d : {&fs_flush_at, &rearguard_flush_at, &debug_flush_at, &scan.listing_publish_at})
    if (*d && (!out || **d < *out)) out = **d;
  // A pending batch is applied before any claim lapses, so its time is what counts then.
  if (!fs_flush_at)
    if (auto lapse = next_claim_lapse(); lapse && (!out || *lapse < *out)) out = lapse;
  for (const auto& [pair, at] : held_landings)
    if (!out || at < *out) out = at;
  return out;
}

// ---- Publishing.

void Coordinator::publish() {
  // Raised first, so the snapshot and the log line written after it carry the same number. The
  // listing timer is cleared because this snapshot already includes the progress it was set for.
  ++generation;
  scan.listing_dirty = false;
  scan.listing_publish_at.reset();

  snapshot::SessionSnapshot s;
  s.load = load;
  for (size_t side = 0; side < 2; ++side) {
    s.places[side] = snapshot::SidePlace{roots[side], providers[side]};
    for (FileId f : hosts[side].open_files()) s.open_files[side].insert(f);
    for (auto& [f, content] : hosts[side].snapshots())
      s.contents.emplace(snapshot::ContentKey{SideId(static_cast<uint32_t>(side)), f}, std::move(content));
    s.files_listed[side] = scan.files_listed[side];
  }
  s.side_caps = side_caps;
  s.warnings = warnings;
  s.generation = generation;
  s.swap_generation = swap_generation;
  s.filter_tallies = filter_tallies;
  s.folders_listed = scan.folders_listed;
  // Folders in running listing jobs still count as pending. With 5 in the frontier and two jobs of
  // 3 and 4 tasks, 12 are reported.
  size_t listing = 0;
  for (const auto& [job, request] : scan.listing_requests) listing += request.tasks.size();
  s.folders_pending = static_cast<uint32_t>(scan.frontier.size() + listing);
  s.scan_done = scan.scan_done;
  s.work = work_counts();

  snapshot_slot->store(std::move(s));
  stats::CoordinatorStats::add(stats->publishes);
}

// Although const, this moves round_base along, so each call can affect what later calls report.
snapshot::WorkCounts Coordinator::work_counts() const {
  snapshot::WorkCounts w;
  for (const auto& [pair, pending] : phalanx.pairs()) {
    w.phalanx_queued += static_cast<uint32_t>(pending.windows.size());
    for (const auto& window : pending.windows) w.phalanx_running += window.running ? 1 : 0;
  }
  w.rearguard_queued =
      static_cast<uint32_t>(rearguard.queue.size() + rearguard.in_flight.size() + rearguard.results.size());
  w.rearguard_running = static_cast<uint32_t>(rearguard.batches.size());
  // A round is everything queued since the queue was last empty. If the total stood at 100 then
  // and 30 more were queued, the round is 30 and stays 30 while the waiting count falls to 20,
  // which reads as 10 of 30 done. At zero waiting the base moves to 130. The comparison with the
  // base also keeps the unsigned subtraction from wrapping.
  const std::array<uint64_t, 2> ever{phalanx.queued_total(), rearguard.total};
  const std::array<uint32_t, 2> waiting{w.phalanx_queued, w.rearguard_queued};
  std::array<uint32_t, 2> round{};
  for (size_t q = 0; q < 2; ++q) {
    // A drop may take the count below where the round began.
    if (waiting[q] == 0 || ever[q] < round_base[q]) round_base[q] = ever[q];
    round[q] = static_cast<uint32_t>(std::min<uint64_t>(ever[q] - round_base[q], UINT32_MAX));
  }
  // A round holds at least what waits in it, whatever was dropped before.
  w.phalanx_round = std::max(round[0], w.phalanx_queued);
  w.rearguard_round = std::max(round[1], w.rearguard_queued);
  // A pass that is running and also wanted again adds one, not two.
  if (outrider.enabled)
    w.outrider_pending =
        static_cast<uint32_t>(outrider.queue.size()) + (outrider.running || outrider.wanted ? 1u : 0u);
  w.outrider_skipped = outrider.skipped;
  w.outrider_limited = outrider.unscored;
  return w;
}

// Published snapshots share the warnings vector, so it is never changed in place: a copy gets the
// new text and replaces the pointer.
void Coordinator::push_warning(std::string text) {
  auto next = std::make_shared<std::vector<std::string>>(*warnings);
  next->push_back(std::move(text));
  warnings = std::move(next);
}

// Copies the old list once for the whole group, where push_warning would copy it for each text.
void Coordinator::extend_warnings(std::vector<std::string> texts) {
  if (texts.empty()) return;
  auto next = std::make_shared<std::vector<std::string>>(*warnings);
  next->insert(next->end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  warnings = std::move(next);
}


// ---- Labels.

std::string Coordinator::file_label(SideId side, FileId file) const {
  // Paths may be unknown when a label is asked for, so a file outside the table is named by its
  // number.
  if (side.value < 2 && file.index() < file_paths[side.index()].size())
    return vfs::lossy_text(file_paths[side.index()][file.index()].native());
  return fmt::format("file #{}", file.value);
}

// Before the session is loaded, or for an unknown pair, only the number is given. Equal names are
// written once, as in "a.txt (pair #7)"; otherwise both appear, with "∅" for a side that has no
// file.
std::string Coordinator::pair_label(FileAlignId pair) const {
  const auto* ready = load.ready();
  if (!ready || pair.index() >= ready->session->file_aligns.size()) return fmt::format("pair #{}", pair.value);
  const model::Session& s = *ready->session;
  const model::FileAlign& fa = s.file_align(pair);
  std::array<std::string, 2> names;
  for (size_t side = 0; side < 2; ++side)
    names[side] = fa.sides[side] ? s.sides[side].file(*fa.sides[side]).name : std::string("∅");
  if (fa.sides[0] && fa.sides[1] && names[0] == names[1]) return fmt::format("{} (pair #{})", names[0], pair.value);
  return fmt::format("{} ↔ {} (pair #{})", names[0], names[1], pair.value);
}

// Walks up from the folder and joins the names in reverse: for c inside b inside a it collects c,
// b, a and returns root/a/b/c. The root folder itself gives the side's root path.
Path Coordinator::folder_path(const model::Session& session, SideId side, FolderId folder) const {
  const model::SessionSide& sd = session.side(side);
  std::vector<const std::string*> names;
  for (std::optional<FolderId> f = folder; f; f = sd.folder(*f).parent) {
    const model::FolderStat& stat = sd.folder(*f);
    if (!stat.parent) break;  // the root's own name is not part of the path
    names.push_back(&stat.name);
  }
  Path out = roots[side.index()];
  for (auto it = names.rbegin(); it != names.rend(); ++it) out /= **it;
  return out;
}

// The functions capture this, so the labels must not outlive the coordinator or be kept across a
// move of it.
EventLabels Coordinator::labels() const {
  return EventLabels{[this](SideId side, FileId file) { return file_label(side, file); },
                     [this](FileAlignId pair) { return pair_label(pair); }, swap_generation};
}

// ---- Providers and roots.

void Coordinator::sync_host_providers() {
  for (size_t s = 0; s < 2; ++s) hosts[s].replace_vfs(providers[s]);
}

// The notes go into a new vector each time, so snapshots that hold the previous one keep what they
// had.
void Coordinator::refresh_side_caps() {
  for (size_t s = 0; s < 2; ++s) {
    side_caps[s].caps = providers[s]->caps();
    side_caps[s].notes = std::make_shared<const std::vector<std::string>>(providers[s]->notes());
  }
}

// Always false for a file pair, since two different files may well lie in the same folder.
bool Coordinator::roots_identical() const {
  if (file_pair_names) return false;
  auto left = providers[0]->metadata(roots[0]);
  auto right = providers[1]->metadata(roots[1]);
  // When both sides report an identity it decides alone, even if it says they differ. Otherwise
  // the canonical paths are compared, and a path that cannot be resolved counts as not identical.
  if (left && right && left->identity && right->identity) return *left->identity == *right->identity;
  auto l = providers[0]->canonical(roots[0]);
  auto r = providers[1]->canonical(roots[1]);
  return l && r && *l == *r;
}

}  // namespace quibra::core::coordinator::run
