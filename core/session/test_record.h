#pragma once
// A ready coordinator record over two real folders for the handlers' tests:
// its jobs run on the shared pool and the test applies their results on its
// own thread, in the order they arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/session/run.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/mount.h"
#include "core/vfs/vfs_path.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run::fixture {

using model::FileId;
using model::SideId;
using Counter = stats::Counter;

inline std::string read_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline cmd::TextEdit insert(uint64_t at, std::string text) {
  return cmd::TextEdit{at, at, std::make_shared<const std::string>(std::move(text))};
}

// A ready record over the two roots; its jobs run on the shared pool and the
// test applies their results on its own thread.
struct Record {
  Built built = SessionCoordinator::for_test();
  Coordinator& c = built.coordinator;
  bool stuck = false;  // a result did not come: waiting loops give up

  // With `files`, a comparison of those two files inside the roots.
  Record(const Path& left, const Path& right,
         std::array<vfs::SharedVfs, 2> fs = {vfs::LocalFs::arc(), vfs::LocalFs::arc()},
         std::optional<align::RootFilePair> files = std::nullopt, TestOptions options = {})
      : built(SessionCoordinator::for_test(options)) {
    auto outcome = align::run_pioneer_paired(fs, left, right, options.filter, false, files);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    if (!outcome) return;
    auto scan = std::make_unique<PioneerScan>();
    scan->statuses = align::compute_statuses_with_overrides(outcome->session, {});
    scan->outcome = std::move(*outcome);
    EXPECT_EQ(c.apply(Event{Event::Job{JobResult::Pioneer{std::move(scan)}}}), Applied::Changed);
    // No verification unless a test asks for it: its results would come
    // between those a test waits for.
    c.rearguard.built = true;
  }
  void verify_contents() { c.rearguard.built = false; }

  const model::Session& session() const { return *c.load.ready()->session; }
  FileId id(SideId side, const Path& path) const { return c.file_ids_by_path[side.index()].at(path); }
  Applied cmd(SessionCmd command) { return c.apply(Event{Event::Cmd{std::move(command)}}); }
  uint64_t count(const Counter& counter) const { return stats::CoordinatorStats::read(counter); }
  const content_host::HostedFile& hosted(SideId side, FileId file) const {
    const auto* h = c.hosts[side.index()].hosted(file);
    EXPECT_NE(h, nullptr);
    return *h;
  }
  std::string text(SideId side, FileId file) const {
    return c.hosts[side.index()].hosted(file)->content->snapshot().contiguous_bytes().to_string();
  }
  std::vector<std::string> warnings() const { return *c.warnings; }

  // The next job result, applied.
  Applied take() {
    auto r = c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(r) << "no job result came";
    if (!r) {
      stuck = true;
      return Applied::Unchanged;
    }
    return c.apply(Event{Event::Job{std::move(*r)}});
  }
  bool busy() const {
    for (size_t s = 0; s < 2; ++s) {
      if (!c.inflight_analyses[s].empty() || !c.inflight_highlights[s].empty()) return true;
      for (FileId f : c.hosts[s].open_files())
        if (const auto* h = c.hosts[s].hosted(f); h && (h->requested || h->reading_since)) return true;
    }
    return false;
  }
  // Reconciles and applies results until no read, analysis or highlight is running.
  void settle() {
    for (c.reconcile(); busy() && !stuck; c.reconcile()) take();
  }
  void open(SideId side, FileId file) { EXPECT_EQ(cmd(SessionCmd::OpenFile{side, file}), Applied::Changed); }
  // Opens the file and waits for its read and its first jobs.
  FileId read(SideId side, const Path& path) {
    const FileId file = id(side, path);
    open(side, file);
    settle();
    return file;
  }
  // Types `text` at the start, against the current revision.
  void type(SideId side, FileId file, std::string text) {
    const cmd::TextEdit e = insert(0, std::move(text));
    EXPECT_EQ(c.apply_edit(side, file, *c.hosts[side.index()].revision(file), std::span(&e, 1)), Applied::Changed);
  }
  void record_debug() {
    c.debug_hub.active->store(true);
    c.debug_switch();
  }
  std::vector<std::string> job_and_cache_lines() {
    c.publish_debug();
    std::vector<std::string> out;
    for (const debug::DebugEvent& e : c.debug_slot->load()->events_from(0))
      if (e.category == debug::DebugCategory::Job || e.category == debug::DebugCategory::Cache)
        out.push_back(*e.text);
    return out;
  }
};

// A record scanned by listing, driven by hand: every job runs on the pool and
// its result is applied here, until the scan ends.
struct Driven {
  Built built = SessionCoordinator::for_test();
  Coordinator& c = built.coordinator;

  explicit Driven(const core::testing::TempDir& dir, uint64_t budget = 4096)
      : Driven(std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host((dir / "l").string()),
                                                       vfs::VfsPath::from_host((dir / "r").string()), false),
               budget) {}
  Driven(std::shared_ptr<const vfs::SideMounts> mounts, uint64_t budget) {
    c.start_root_listing(ScanDriver{std::move(mounts), budget});
  }
  // Applies one result; false when none came.
  bool step() {
    auto r = c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    if (!r) return false;
    c.apply(Event{Event::Job{std::move(*r)}});
    return true;
  }
  bool run_to_end() {
    while (!c.scan.scan_done) {
      c.reconcile();
      if (c.scan.scan_done) break;
      if (!step()) return false;
    }
    return true;
  }
  const model::Session& session() const { return *c.load.ready()->session; }
  const align::SessionStatuses& statuses() const { return *c.load.ready()->statuses; }
};

}  // namespace quibra::core::coordinator::run::fixture
