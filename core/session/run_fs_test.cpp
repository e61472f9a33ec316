// Live refresh on a ready record over real folders: disk changes are made
// first, then the events the watcher would send are queued, and a wake-up
// on the test's own clock flushes the batch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/session/run.h"
#include "core/session/test_consistency.h"
#include "core/session/test_record.h"
#include "core/text/test_clock.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using fixture::consistency_fault;
using fixture::Record;
using fixture::tree_text;
using model::kLeft;
using model::kRight;
using model::PairStatus;
using testing::TempDir;
namespace fs = std::filesystem;

using K = FsEventKind;

// Two roots "l" and "r" scanned into a ready record whose clock the test moves.
struct Batch {
  TempDir dir;
  Path l = dir / "l", r = dir / "r";
  std::unique_ptr<Record> rec;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();

  Batch() {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  Path at(SideId side, std::string_view rel) const { return (side == kLeft ? l : r) / rel; }
  // Writes "l/…" or "r/…" relative to the test folder.
  Path write(std::string_view rel, std::string_view bytes = "x") const { return dir.write(rel, bytes); }
  Record& start(std::array<vfs::SharedVfs, 2> fs = {vfs::LocalFs::arc(), vfs::LocalFs::arc()},
               TestOptions options = {}) {
    rec = std::make_unique<Record>(l, r, fs, std::nullopt, std::move(options));
    rec->c.clock = clock;
    rec->c.publish();
    return *rec;
  }
  Coordinator& c() { return rec->c; }
  void event(K kind, SideId side, const Path& path, std::optional<uint32_t> cookie = std::nullopt) {
    c().apply(Event{Event::Fs{FsEvent{.kind = kind, .path = path, .side = side, .cookie = cookie}}});
  }
  void renamed(SideId side, const Path& from, const Path& to) {
    c().apply(Event{Event::Fs{FsEvent{.kind = K::Renamed, .path = to, .from = from, .side = side}}});
  }
  void failure(SideId side, K kind, std::string message = {}) {
    c().apply(Event{Event::Fs{FsEvent{.kind = kind, .path = at(side, ""), .message = std::move(message), .side = side}}});
  }
  // The batch falls due and is flushed.
  Applied flush() {
    clock->advance(100ms);
    return c().apply(Event{Event::Wake{}});
  }
  std::optional<FileId> file(SideId side, std::string_view rel) const {
    auto& by = rec->c.file_ids_by_path[side.index()];
    auto it = by.find(at(side, rel));
    return it == by.end() ? std::nullopt : std::optional(it->second);
  }
  bool folder(SideId side, std::string_view rel) const {
    return rec->c.folder_ids_by_path[side.index()].contains(at(side, rel));
  }
  // The events a listing of the side anew sends, applied until one names `last`.
  void relisted(const Path& last) {
    for (;;) {
      auto e = c().fs_events.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
      ASSERT_TRUE(e) << "no event for " << last;
      const bool done = e->path == last;
      c().apply(Event{Event::Fs{std::move(*e)}});
      if (done) return;
    }
  }
  size_t count(std::string_view text) const { return std::ranges::count(*rec->c.warnings, std::string(text)); }
  uint64_t stat(const stats::Counter& counter) const { return rec->count(counter); }
};

// ---- Rename halves.

TEST(LiveRefreshBatch, RenameHalvesBecomeOneRenameOnlyWhenTheyBelongTogether) {
  struct Case {
    const char* name;
    std::vector<std::tuple<K, const char*, std::optional<uint32_t>>> events;  // on the left side
    std::function<void(Batch&)> disk;
    std::function<void(Batch&, FileId a, FileId c)> check;
  };
  auto mv = [](const char* from, const char* to) {
    return [=](Batch& t) { fs::rename(t.l / from, t.l / to); };
  };
  const Case cases[] = {
      {"one cookie in one batch", {{K::RenameFrom, "a", 7}, {K::RenameTo, "b", 7}}, mv("a", "b"),
       [](Batch& t, FileId a, FileId) {
         EXPECT_EQ(t.file(kLeft, "b"), a) << "a rename keeps the file";
         EXPECT_FALSE(t.file(kLeft, "a"));
       }},
      {"no cookie on either end", {{K::RenameFrom, "a", std::nullopt}, {K::RenameTo, "b", std::nullopt}},
       mv("a", "b"), [](Batch& t, FileId a, FileId) { EXPECT_EQ(t.file(kLeft, "b"), a); }},
      {"two cookies: a move out and a move in",
       {{K::RenameFrom, "a", 7}, {K::RenameTo, "b", 8}},
       [](Batch& t) {
         fs::rename(t.l / "a", t.dir / "away");
         t.write("l/b", "another file");
       },
       [](Batch& t, FileId a, FileId) {
         ASSERT_TRUE(t.file(kLeft, "b"));
         EXPECT_NE(t.file(kLeft, "b"), a) << "the file that moved in is not the one that moved out";
         EXPECT_EQ(t.rec->session().sides[0].file(*t.file(kLeft, "b")).size, 12u);
         EXPECT_FALSE(t.file(kLeft, "a"));
       }},
      {"a second old end turns the first into a removal",
       {{K::RenameFrom, "a", 1}, {K::RenameFrom, "c", 2}, {K::RenameTo, "b", 2}},
       [](Batch& t) {
         fs::rename(t.l / "a", t.dir / "away");
         fs::rename(t.l / "c", t.l / "b");
       },
       [](Batch& t, FileId, FileId c) {
         EXPECT_FALSE(t.file(kLeft, "a"));
         EXPECT_EQ(t.file(kLeft, "b"), c);
       }},
      {"a new end alone is a creation", {{K::RenameTo, "n", 3}}, [](Batch& t) { t.write("l/n"); },
       [](Batch& t, FileId, FileId) { EXPECT_TRUE(t.file(kLeft, "n")); }},
      {"an old end alone is a removal", {{K::RenameFrom, "a", 3}},
       [](Batch& t) { fs::rename(t.l / "a", t.dir / "away"); },
       [](Batch& t, FileId, FileId) { EXPECT_FALSE(t.file(kLeft, "a")); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Batch t;
    t.write("l/a", "aaa");
    t.write("l/c", "ccc");
    t.write("r/b", "bbb");
    t.start();
    const FileId a = *t.file(kLeft, "a"), c = *t.file(kLeft, "c");
    k.disk(t);
    for (const auto& [kind, rel, cookie] : k.events) t.event(kind, kLeft, t.l / rel, cookie);
    EXPECT_EQ(t.flush(), Applied::Changed);
    k.check(t, a, c);
    EXPECT_EQ(consistency_fault(t.c()), "");
  }
}

TEST(LiveRefreshBatch, RenameHalvesInTwoBatchesAreARemovalThenACreation) {
  Batch t;
  t.write("l/a", "aaa");
  t.start();
  const FileId a = *t.file(kLeft, "a");
  fs::rename(t.l / "a", t.l / "b");
  t.event(K::RenameFrom, kLeft, t.l / "a", 7);
  t.flush();
  EXPECT_FALSE(t.file(kLeft, "a"));
  EXPECT_FALSE(t.file(kLeft, "b"));
  t.clock->advance(50ms);  // the other end, 150 ms after the first
  t.event(K::RenameTo, kLeft, t.l / "b", 7);
  t.flush();
  ASSERT_TRUE(t.file(kLeft, "b"));
  EXPECT_NE(*t.file(kLeft, "b"), a);
  EXPECT_EQ(t.stat(t.c().stats->fs_batches_flushed), 2u);
}

// ---- The cap and covered changes.

TEST(LiveRefreshBatch, TheCapCountsOnlyChangesNoOtherChangeOfTheBatchCovers) {
  struct Case {
    const char* name;
    std::function<void(Batch&)> change;  // on disk, with its events
    bool warned;
    std::function<void(Batch&)> check;
  };
  auto touch = [](size_t n) {
    return [n](Batch& t) {
      for (size_t i = 0; i < n; ++i) t.event(K::Created, kLeft, t.write(fmt::format("l/new{:03}", i)));
    };
  };
  const Case cases[] = {
      {"256 creations are applied", touch(256), false,
       [](Batch& t) {
         EXPECT_TRUE(t.file(kLeft, "new000"));
         EXPECT_TRUE(t.file(kLeft, "new255"));
       }},
      {"257 creations are not", touch(257), true, [](Batch& t) { EXPECT_FALSE(t.file(kLeft, "new000")); }},
      {"a folder of 300 files made at once is one subtree",
       [](Batch& t) {
         t.event(K::Created, kLeft, t.dir.mkdir("l/big"));
         for (size_t i = 0; i < 300; ++i) t.event(K::Created, kLeft, t.write(fmt::format("l/big/f{:03}", i)));
       },
       false, [](Batch& t) { EXPECT_TRUE(t.file(kLeft, "big/f299")); }},
      {"a folder of 300 files removed at once is one subtree",
       [](Batch& t) {
         for (size_t i = 0; i < 300; ++i) t.event(K::Removed, kLeft, t.at(kLeft, fmt::format("old/f{:03}", i)));
         t.event(K::Removed, kLeft, t.at(kLeft, "old"));
         fs::remove_all(t.l / "old");
       },
       false,
       [](Batch& t) {
         EXPECT_FALSE(t.folder(kLeft, "old"));
         EXPECT_FALSE(t.file(kLeft, "old/f000"));
       }},
      {"a folder removed and made again keeps none of its old files",
       [](Batch& t) {
         for (size_t i = 0; i < 300; ++i) t.event(K::Removed, kLeft, t.at(kLeft, fmt::format("old/f{:03}", i)));
         t.event(K::Removed, kLeft, t.at(kLeft, "old"));
         fs::remove_all(t.l / "old");
         t.event(K::Created, kLeft, t.dir.mkdir("l/old"));
       },
       false,
       [](Batch& t) {
         EXPECT_TRUE(t.folder(kLeft, "old"));
         EXPECT_FALSE(t.file(kLeft, "old/f000"));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Batch t;
    t.write("l/m", "1");
    for (size_t i = 0; i < 300; ++i) t.write(fmt::format("l/old/f{:03}", i));
    t.start();
    const FileId m = *t.file(kLeft, "m");
    k.change(t);
    // A modification in the same batch is applied whatever the cap says.
    t.write("l/m", "22");
    t.event(K::Modified, kLeft, t.l / "m");
    t.flush();
    k.check(t);
    EXPECT_EQ(t.count(kStructuralWarning), k.warned ? 1u : 0u);
    EXPECT_EQ(t.rec->session().sides[0].file(m).size, 2u);
    EXPECT_EQ(consistency_fault(t.c()), "");
  }
}

// A file rewritten by replacing it (a temporary sibling renamed over it) is
// a modification, also in a batch of more changes than the cap lets through,
// and after events were lost: an open file is read again either way.
TEST(LiveRefreshBatch, AnOpenFileReplacedOnDiskIsReadAgainPastTheCapAndAfterLostEvents) {
  struct Case {
    const char* name;
    bool lost;  // the watcher's queue overflowed: no event names the file
  };
  for (const Case k : {Case{"past the cap", false}, Case{"after an overflow", true}}) {
    SCOPED_TRACE(k.name);
    Batch t;
    t.write("l/open.txt", "one\n");
    t.write("r/open.txt", "one\n");
    Record& r = t.start();
    const FileId open = r.read(kLeft, t.l / "open.txt");
    const Path temp = t.write("l/.open.txt.tmp", "one and more\n");
    fs::rename(temp, t.l / "open.txt");
    if (k.lost) {
      t.failure(kLeft, K::RescanNeeded);
      t.flush();
      t.relisted(t.l / "open.txt");
    } else {
      for (size_t i = 0; i < 300; ++i) t.event(K::Created, kLeft, t.write(fmt::format("l/new{:03}", i)));
      t.event(K::Created, kLeft, temp);
      t.renamed(kLeft, temp, t.l / "open.txt");
    }
    t.flush();
    EXPECT_EQ(t.count(kStructuralWarning), k.lost ? 0u : 1u);
    EXPECT_EQ(r.session().sides[0].file(open).size, 13u);
    EXPECT_EQ(r.take(), Applied::Changed);  // the reload
    EXPECT_EQ(r.text(kLeft, open), "one and more\n");
    EXPECT_EQ(consistency_fault(t.c()), "");
  }
}

TEST(LiveRefreshBatch, TheStructuralWarningIsGivenOncePerSession) {
  Batch t;
  t.start();
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < 257; ++i)
      t.event(K::Created, kLeft, t.write(fmt::format("l/r{}n{:03}", round, i)));
    t.flush();
  }
  t.event(K::RenameUnpaired, kLeft, t.l / "x");
  t.flush();
  EXPECT_EQ(t.count(kStructuralWarning), 1u);
  EXPECT_EQ(t.rec->warnings().size(), 1u);
}

// ---- Echoes, claims and degraded watching.

TEST(LiveRefreshBatch, EchoesAndClaimsAreDroppedAndDegradedWatchingIsToldOnce) {
  const std::string overflow =
      "filesystem watching degraded: event overflow; disk changes may have been missed; disk changes may go unnoticed";
  Batch t;
  t.write("l/sub/x", "1");
  t.write("r/sub/x", "1");
  t.start();
  const FileId x = *t.file(kLeft, "sub/x");

  // The user's own creation, expected for two seconds.
  t.c().expected_echoes.push_back(ExpectedEcho{t.l / "mine", t.clock->now() + 2s, kLeft});
  t.event(K::Created, kLeft, t.write("l/mine"));
  // A transfer writing below l/sub: its changes and its overflows are its own.
  t.c().active_transfers.push_back(ActiveTransfer{.job = 1, .claims = {{kLeft, t.l / "sub"}}});
  t.write("l/sub/x", "22");
  t.event(K::Modified, kLeft, t.l / "sub/x");
  t.failure(kLeft, K::RescanNeeded);
  t.flush();
  EXPECT_FALSE(t.file(kLeft, "mine"));
  EXPECT_EQ(t.rec->session().sides[0].file(x).size, 1u);
  EXPECT_TRUE(t.rec->warnings().empty());

  // The overflow has the side listed anew; what it finds below the claim is
  // still the transfer's.
  t.relisted(t.l / "sub/x");
  t.flush();
  EXPECT_EQ(t.rec->session().sides[0].file(x).size, 1u);

  // Once the transfer has finished, its claim keeps out only its echoes: a
  // file as the model knows it is one, a file changed since is applied.
  t.c().active_transfers.front().lapse_at = t.clock->now() + 2s;
  // Its last report told the model what it wrote.
  t.c().apply_fs_modified(kLeft, x);
  const uint64_t reported = t.stat(t.c().stats->modifications_applied);
  t.event(K::Modified, kLeft, t.l / "sub/x");
  t.flush();
  EXPECT_EQ(t.stat(t.c().stats->modifications_applied), reported) << "an echo";
  t.write("l/sub/x", "333");
  t.event(K::Modified, kLeft, t.l / "sub/x");
  t.flush();
  EXPECT_EQ(t.rec->session().sides[0].file(x).size, 3u);

  // Once its claims lapsed, the other side's overflow is told, once.
  t.clock->advance(2s);
  t.event(K::Modified, kLeft, t.l / "sub/x");
  t.flush();  // the claims lapse after this batch
  t.event(K::Modified, kLeft, t.l / "sub/x");
  t.failure(kRight, K::RescanNeeded);
  t.failure(kRight, K::WatchFailure, "watch error: gone");
  t.flush();
  EXPECT_TRUE(t.c().active_transfers.empty());
  EXPECT_EQ(t.rec->session().sides[0].file(x).size, 3u);
  EXPECT_EQ(t.rec->warnings(), std::vector<std::string>{overflow});

  // The echo lapses after its two seconds.
  t.clock->advance(2s);
  t.event(K::Created, kLeft, t.l / "mine");
  t.flush();
  EXPECT_TRUE(t.file(kLeft, "mine"));
}

TEST(LiveRefreshBatch, AWatchErrorNamesItsText) {
  Batch t;
  t.start();
  t.failure(kLeft, K::WatchFailure, "watch error: no space");
  t.flush();
  EXPECT_EQ(t.rec->warnings(),
            std::vector<std::string>{"filesystem watching degraded: watch error: no space; disk changes may go unnoticed"});
}

TEST(LiveRefreshBatch, ABatchFlushesOnceAHundredMillisecondsAfterItsFirstEvent) {
  Batch t;
  t.write("l/a", "1");
  t.start();
  t.rec->record_debug();
  for (int i = 0; i < 1000; ++i) {
    t.event(K::Modified, kLeft, t.l / "a");
    t.clock->advance(99us);  // all within 99 ms of the first
  }
  t.clock->advance(900us);
  EXPECT_EQ(t.c().apply(Event{Event::Wake{}}), Applied::Unchanged);
  EXPECT_EQ(t.stat(t.c().stats->fs_batches_flushed), 0u);
  t.clock->advance(1ms);
  EXPECT_EQ(t.c().apply(Event{Event::Wake{}}), Applied::Changed);
  EXPECT_EQ(t.stat(t.c().stats->fs_batches_flushed), 1u);
  EXPECT_FALSE(t.c().fs_flush_at);
  t.c().publish_debug();
  std::vector<std::string> lines;
  for (const debug::DebugEvent& e : t.c().debug_slot->load()->events_from(0))
    if (e.category == debug::DebugCategory::FsEvent) lines.push_back(*e.text);
  EXPECT_EQ(lines, std::vector<std::string>{"watcher batch flushed: 1000 event(s) after 100ms debounce"});
}

// Two compared files watch their folders: only events about them, their
// folder, or the watch itself join a batch; the rest wakes nothing.
TEST(LiveRefreshBatch, ASessionOfTwoFilesTakesOnlyTheEventsAboutThem) {
  Batch t;
  t.write("l/a.txt", "1");
  t.write("l/b.txt", "2");
  t.write("r/b.txt", "3");
  t.start();
  t.c().file_pair_names = std::pair<std::string, std::string>{"a.txt", "b.txt"};
  struct Case {
    const char* name;
    K kind;
    SideId side;
    const char* path;
    std::optional<const char*> from;
    bool taken;
  } cases[] = {
      {"another file written beside the left one", K::Created, kLeft, "elements.json", {}, false},
      {"the same written again", K::Modified, kLeft, "elements.json", {}, false},
      {"the right file's name on the left", K::Modified, kLeft, "b.txt", {}, false},
      {"the left file's name on the right", K::Created, kRight, "a.txt", {}, false},
      {"inside a folder beside them", K::Created, kLeft, "sub/a.txt", {}, false},
      {"a rename between two other names", K::Renamed, kLeft, "elements.json", ".elements.json.tmp", false},
      {"the left file modified", K::Modified, kLeft, "a.txt", {}, true},
      {"the right file modified", K::Modified, kRight, "b.txt", {}, true},
      {"a temporary renamed over the right file", K::Renamed, kRight, "b.txt", ".b.txt.tmp", true},
      {"the left file renamed away", K::Renamed, kLeft, "c.txt", "a.txt", true},
      {"the left file's half of a rename", K::RenameTo, kLeft, "a.txt", {}, true},
      {"the left file removed", K::Removed, kLeft, "a.txt", {}, true},
      {"the right folder removed", K::Removed, kRight, "", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = t.c().fs_batch.size();
    FsEvent e{.kind = c.kind, .path = t.at(c.side, c.path), .side = c.side};
    if (c.from) e.from = t.at(c.side, *c.from);
    EXPECT_EQ(t.c().apply(Event{Event::Fs{std::move(e)}}), Applied::Unchanged);
    EXPECT_EQ(t.c().fs_batch.size(), before + (c.taken ? 1 : 0));
    if (before == 0) {
      EXPECT_EQ(t.c().fs_flush_at.has_value(), c.taken);
    }
  }
  t.failure(kLeft, K::RescanNeeded);
  EXPECT_EQ(t.c().fs_batch.size(), 8u) << "the watch's own trouble is always taken";
}

// ---- The resolvers.

TEST(LiveRefreshResolvers, TransferPartFilesAndWhatIsInsideThemChangeNothing) {
  Batch t;
  t.dir.mkdir("l/sub");
  t.start();
  const std::string before = tree_text(t.c());
  t.event(K::Created, kLeft, t.write("l/.quibc-part-12-3"));
  t.event(K::Created, kLeft, t.write("l/sub/.quibc-part-1-7"));
  t.event(K::Created, kLeft, t.write("l/.quibc-part-2-1/inside.txt"));
  t.event(K::Created, kLeft, t.l / ".quibc-part-2-1");
  t.flush();
  EXPECT_EQ(tree_text(t.c()), before);
  EXPECT_EQ(t.stat(t.c().stats->live_refresh_changes), 0u);
}

TEST(LiveRefreshResolvers, UnsavedEditsWinOverDeletionAndReplacementByAFolder) {
  Batch t;
  t.write("l/kept.txt", "one\n");
  t.write("l/clean.txt", "two\n");
  t.start();
  const FileId kept = t.rec->read(kLeft, t.l / "kept.txt");
  t.rec->type(kLeft, kept, "edit ");
  const std::string deleted = fmt::format(fmt::runtime(kKeptBufferWarning), (t.l / "kept.txt").native());

  fs::remove(t.l / "kept.txt");
  t.event(K::Removed, kLeft, t.l / "kept.txt");
  t.flush();
  t.event(K::Removed, kLeft, t.l / "kept.txt");
  t.flush();
  EXPECT_EQ(t.file(kLeft, "kept.txt"), kept);
  EXPECT_EQ(t.rec->warnings(), std::vector<std::string>{deleted}) << "a second deletion does not warn again";
  EXPECT_EQ(t.stat(t.c().stats->kept_buffers), 1u);

  // Replaced by a folder: the buffer and its row stay.
  Batch u;
  u.write("l/kept.txt", "one\n");
  u.write("l/clean.txt", "two\n");
  u.start();
  const FileId kept2 = u.rec->read(kLeft, u.l / "kept.txt");
  u.rec->type(kLeft, kept2, "edit ");
  const std::string replaced2 = fmt::format(fmt::runtime(kReplacedByFolderWarning), (u.l / "kept.txt").native());
  fs::remove(u.l / "kept.txt");
  u.write("l/kept.txt/inner", "i");
  fs::remove(u.l / "clean.txt");
  u.write("l/clean.txt/inner", "i");
  u.event(K::Removed, kLeft, u.l / "kept.txt");
  u.event(K::Created, kLeft, u.l / "kept.txt");
  u.event(K::Removed, kLeft, u.l / "clean.txt");
  u.event(K::Created, kLeft, u.l / "clean.txt");
  u.flush();
  EXPECT_EQ(u.file(kLeft, "kept.txt"), kept2);
  EXPECT_FALSE(u.folder(kLeft, "kept.txt"));
  EXPECT_EQ(u.rec->warnings(), std::vector<std::string>{replaced2});
  // A clean file gives way to the folder with what is in it.
  EXPECT_FALSE(u.file(kLeft, "clean.txt"));
  EXPECT_TRUE(u.folder(kLeft, "clean.txt"));
  EXPECT_TRUE(u.file(kLeft, "clean.txt/inner"));
  EXPECT_EQ(consistency_fault(u.c()), "");
}

TEST(LiveRefreshResolvers, RemovingASideRootWarnsAndChangesNothing) {
  Batch t;
  t.write("l/a", "1");
  t.write("r/a", "1");
  t.start();
  const std::string before = tree_text(t.c());
  fs::remove_all(t.l);
  t.event(K::Removed, kLeft, t.l / "a");
  t.event(K::Removed, kLeft, t.l);
  t.flush();
  EXPECT_EQ(t.count(kStructuralWarning), 1u);
  // The root's removal covers its file's: neither is applied.
  EXPECT_EQ(tree_text(t.c()), before);
}

TEST(LiveRefreshResolvers, AFileRenamedToAFilteredNameLeavesTheTreeAndIsCounted) {
  Batch t;
  t.write("l/a.txt", "1");
  t.write("r/a.txt", "1");
  t.start();
  filter::FileFilterConfig config;
  config.exclude = {"*.bak"};
  t.c().filter = std::make_shared<const filter::FileFilter>(*filter::FileFilter::compile(config));
  const uint32_t files_before = t.c().filter_tallies[0].files;
  fs::rename(t.l / "a.txt", t.l / "a.bak");
  t.renamed(kLeft, t.l / "a.txt", t.l / "a.bak");
  t.flush();
  EXPECT_FALSE(t.file(kLeft, "a.txt"));
  EXPECT_FALSE(t.file(kLeft, "a.bak"));
  EXPECT_EQ(t.c().filter_tallies[0].files, files_before + 1);
  EXPECT_EQ(consistency_fault(t.c()), "");
}

// A name the filter hides stays hidden whatever happens to one side: no
// change there makes it left or right only. By name, the filter hides it on
// both sides; by size, on the side where it is too large, and its
// counterpart with it.
TEST(LiveRefreshResolvers, AChangedFilteredFileShowsNoRow) {
  struct Case {
    const char* name;
    std::function<void(Batch&, SideId, const std::string&)> change;  // on disk, then its events; the side's bytes
  };
  const Case cases[] = {
      {"appended",
       [](Batch& t, SideId side, const std::string&) {
         std::ofstream(t.at(side, "a.log"), std::ios::app) << "more\n";
         t.event(K::Modified, side, t.at(side, "a.log"));
       }},
      {"saved by replacing",
       [](Batch& t, SideId side, const std::string& bytes) {
         std::ofstream(t.at(side, ".a.log.tmp")) << bytes << "\n";
         fs::rename(t.at(side, ".a.log.tmp"), t.at(side, "a.log"));
         t.renamed(side, t.at(side, ".a.log.tmp"), t.at(side, "a.log"));
         t.event(K::Created, side, t.at(side, "a.log"));
       }},
      {"its folder renamed and back",
       [](Batch& t, SideId side, const std::string&) {
         fs::rename(t.at(side, "sub"), t.at(side, "sub2"));
         t.renamed(side, t.at(side, "sub"), t.at(side, "sub2"));
         t.flush();
         fs::rename(t.at(side, "sub2"), t.at(side, "sub"));
         t.renamed(side, t.at(side, "sub2"), t.at(side, "sub"));
       }},
      {"a folder made beside it",
       [](Batch& t, SideId side, const std::string&) {
         fs::create_directory(t.at(side, "new"));
         t.event(K::Created, side, t.at(side, "new"));
       }},
  };
  struct Filtering {
    const char* name;
    filter::FileFilterConfig config;
    std::string left, right;  // the bytes of every .log file
  };
  filter::FileFilterConfig by_name;
  by_name.exclude = {"*.log"};
  filter::FileFilterConfig by_size;
  by_size.size_range = filter::Range<uint64_t>{0, 10};
  const Filtering filterings[] = {
      {"by name", by_name, "1\n", "1\n"},
      {"by size on the left", by_size, std::string(100, 'x'), "1\n"},
  };
  for (const Filtering& f : filterings) {
    auto filter = std::make_shared<const filter::FileFilter>(*filter::FileFilter::compile(f.config));
    for (const Case& k : cases) {
      for (SideId side : {kLeft, kRight}) {
        SCOPED_TRACE(fmt::format("{}, {}, {}", f.name, k.name, side == kLeft ? "left" : "right"));
        Batch t;
        for (const char* rel : {"a.log", "sub/c.log"}) {
          t.write(fmt::format("l/{}", rel), f.left);
          t.write(fmt::format("r/{}", rel), f.right);
        }
        for (const char* rel : {"l/b.txt", "r/b.txt", "l/sub/d.txt", "r/sub/d.txt"}) t.write(rel, "1\n");
        t.start({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, TestOptions{.filter = filter});
        ASSERT_EQ(tree_text(t.c()).find(".log"), std::string::npos) << tree_text(t.c());
        k.change(t, side, side == kLeft ? f.left : f.right);
        t.flush();
        const std::string tree = tree_text(t.c());
        EXPECT_EQ(tree.find(".log"), std::string::npos) << tree;
        EXPECT_EQ(consistency_fault(t.c()), "");
      }
    }
  }
}

TEST(LiveRefreshResolvers, CreationsInAFolderBeingListedWaitForItsListing) {
  Batch t;
  t.dir.mkdir("l/sub");
  t.start();
  Coordinator& c = t.c();
  const FolderId sub = c.folder_ids_by_path[0].at(t.l / "sub");
  c.scan.scan_done = false;
  c.scan.listed[0].assign(c.load.ready()->session->sides[0].folders.size(), true);
  c.scan.listed[0][sub.index()] = false;
  const Path f = t.write("l/sub/f");

  // No listing runs for it: the listing shows the file later.
  t.event(K::Created, kLeft, f);
  t.flush();
  EXPECT_TRUE(c.fs_batch.empty());
  EXPECT_FALSE(t.file(kLeft, "sub/f"));

  // Its listing runs: the event waits for the next batch.
  ListingTask task;
  task.folders[0] = sub;
  c.scan.listing_requests.emplace(5, ListingRequest{{task}, 5});
  t.event(K::Created, kLeft, f);
  t.flush();
  ASSERT_EQ(c.fs_batch.size(), 1u);
  EXPECT_EQ(c.fs_batch.front().path, f);
  EXPECT_TRUE(c.fs_flush_at);
}

// ---- A folder removed while the scan lists it.

TEST(LiveRefreshListing, AFolderRemovedWhileItIsListedLeavesTheTreeInEitherOrder) {
  // Listed first: the failed listing warns, the removal then removes it.
  // Removed first: the listing's result is stale and dropped, or the folder
  // leaves the frontier without a task; no warning.
  enum class Order { ListingFirst, RemovalWhileListing, RemovalBeforeListing };
  for (Order order : {Order::ListingFirst, Order::RemovalWhileListing, Order::RemovalBeforeListing}) {
    SCOPED_TRACE(static_cast<int>(order));
    TempDir dir;
    dir.write("l/keep/a", "1");
    dir.write("l/sub/deep/f", "1");
    dir.write("r/keep/a", "1");
    fixture::Driven d(dir, 1);  // each job lists one folder pair
    auto clock = std::make_shared<testing::FakeClock>();
    d.c.clock = clock;
    ASSERT_TRUE(d.step());  // the roots
    ASSERT_TRUE(d.c.load.ready());
    const Path sub = dir / "l/sub";
    ASSERT_TRUE(d.c.folder_ids_by_path[0].contains(sub));
    fs::remove_all(sub);
    auto removal = [&] {
      d.c.apply(Event{Event::Fs{FsEvent{.kind = K::Removed, .path = sub, .side = kLeft}}});
      clock->advance(100ms);
      d.c.apply(Event{Event::Wake{}});
    };
    if (order == Order::RemovalBeforeListing) removal();
    d.c.reconcile();  // lists what the frontier holds
    if (order == Order::RemovalWhileListing) removal();
    ASSERT_TRUE(d.run_to_end());
    if (order == Order::ListingFirst) removal();

    EXPECT_FALSE(d.c.folder_ids_by_path[0].contains(sub));
    const size_t failed = std::ranges::count_if(
        *d.c.warnings, [](const std::string& w) { return w.starts_with("failed to list a folder: "); });
    EXPECT_EQ(failed, order == Order::ListingFirst ? 1u : 0u);
    EXPECT_TRUE(d.c.scan.scan_done);
    for (size_t p = 0; p < d.statuses().pending.size(); ++p) EXPECT_EQ(d.statuses().pending[p], 0u) << p;
    EXPECT_EQ(consistency_fault(d.c), "");
  }
}

// The local disk, with the facts of chosen paths unreadable.
class UnstattableFs final : public testing::FaultyFs {
 public:
  std::set<vfs::Path> broken;
  base::IoResult<vfs::VfsMetadata> entry_metadata(const vfs::Path& p) const override {
    if (broken.contains(p)) return base::io_error(base::IoErrorKind::Other, "input/output error");
    return vfs::LocalFs().entry_metadata(p);
  }
};

TEST(LiveRefreshResolvers, ModificationsReloadOpenFilesButNotTheSessionsOwnSaves) {
  Batch t;
  t.write("l/open.txt", "one\n");
  t.write("l/saved.txt", "two\n");
  t.write("l/broken.txt", "three\n");
  t.write("r/open.txt", "one\n");
  auto fs_left = std::make_shared<UnstattableFs>();
  t.start({fs_left, vfs::LocalFs::arc()});
  Record& r = *t.rec;
  const FileId open = r.read(kLeft, t.l / "open.txt");
  const auto first = *r.c.hosts[0].revision(open);

  // Another program's change: the facts follow and the content is read again.
  t.write("l/open.txt", "one and more\n");
  t.event(K::Modified, kLeft, t.l / "open.txt");
  t.flush();
  EXPECT_EQ(r.session().sides[0].file(open).size, 13u);
  EXPECT_EQ(r.take(), Applied::Changed);  // the reload
  EXPECT_GT(*r.c.hosts[0].revision(open), first);
  EXPECT_EQ(r.text(kLeft, open), "one and more\n");
  EXPECT_EQ(r.count(r.c.stats->modifications_applied), 1u);

  // The session's own save: counted as its echo, nothing read again.
  const FileId saved = r.read(kLeft, t.l / "saved.txt");
  r.type(kLeft, saved, "mine ");
  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  r.c.apply_save(kLeft, saved, std::move(reply));
  r.take();
  EXPECT_TRUE(answer.try_recv());
  r.settle();
  const auto after_save = *r.c.hosts[0].revision(saved);
  t.event(K::Modified, kLeft, t.l / "saved.txt");
  t.flush();
  EXPECT_EQ(r.count(r.c.stats->own_save_echoes), 1u);
  EXPECT_EQ(*r.c.hosts[0].revision(saved), after_save);
  EXPECT_TRUE(r.c.hosts[0].is_loaded(saved));

  // A file whose facts cannot be read keeps them, with a warning.
  fs_left->broken.insert(t.l / "broken.txt");
  t.event(K::Modified, kLeft, t.l / "broken.txt");
  t.flush();
  EXPECT_EQ(r.warnings(), std::vector<std::string>{fmt::format("failed to re-stat {}: input/output error",
                                                                (t.l / "broken.txt").native())});
}

TEST(LiveRefreshResolvers, AFailedOpenOfAFileGoneFromDiskRemovesIt) {
  Batch t;
  t.write("l/gone.txt", "1");
  t.write("r/gone.txt", "1");
  t.start();
  Record& r = *t.rec;
  const FileId gone = *t.file(kLeft, "gone.txt");
  fs::remove(t.l / "gone.txt");
  r.open(kLeft, gone);
  r.settle();
  EXPECT_FALSE(t.file(kLeft, "gone.txt"));
  EXPECT_TRUE(r.warnings().empty());
  EXPECT_EQ(consistency_fault(r.c), "");
}

TEST(LiveRefreshResolvers, OnlyTheCaseTellsOnlyWhenTheFolderListsOneSpelling) {
  TempDir dir;
  dir.write("one/a.txt", "1");
  dir.write("both/a.txt", "1");
  dir.write("both/A.txt", "2");
  dir.write("one/b.txt", "3");
  dir.mkdir("other");
  const vfs::LocalFs local;
  struct Case {
    const char* from;
    const char* to;
    bool only_case;
  };
  const Case cases[] = {
      {"one/a.txt", "one/b.txt", false},   // two different names
      {"one/a.txt", "one/a.txt", false},   // renamed to itself
      {"one/a.txt", "other/A.txt", false}, // another folder
      {"both/a.txt", "both/A.txt", false}, // a folder that lists both spellings
      {"one/a.txt", "one/A.txt", true},    // lists only the old spelling
  };
  for (const Case& k : cases)
    EXPECT_EQ(renames_only_the_case(local, dir / k.from, dir / k.to), k.only_case) << k.from << " -> " << k.to;
}

// ---- Listing again what was listed before the watcher was live.

TEST(PreliveVerification, ListingAgainReportsWhatTheModelDoesNotKnowAndSkipsFoldersThatMovedOn) {
  Batch t;
  t.write("l/same.txt", "s");
  const Path unknown = t.write("l/unknown.txt", "u");
  t.write("l/d/x", "x");
  t.write("l/e/y", "y");
  t.write("r/same.txt", "s");
  Record& r = t.start();
  auto folder = [&](SideId side, const Path& p) { return r.c.folder_ids_by_path[side.index()].at(p); };
  const FolderId root_l = folder(kLeft, t.l), root_r = folder(kRight, t.r);
  // d went, and e was replaced by a new folder of its name: neither old id maps back.
  const FolderId d = folder(kLeft, t.l / "d"), e = folder(kLeft, t.l / "e");
  for (const char* name : {"d", "e"}) {
    fs::remove_all(t.l / name);
    ASSERT_TRUE(r.c.splice_folder_removed(kLeft, folder(kLeft, t.l / name), t.l / name));
  }
  fs::create_directories(t.l / "e");
  ASSERT_TRUE(r.c.splice_folder_created(kLeft, root_l, "e", t.l / "e"));
  ASSERT_NE(folder(kLeft, t.l / "e"), e);
  // A size the model does not know is never taken for unchanged.
  r.c.writable_session().sides[0].file(r.id(kLeft, unknown)).size.reset();
  const Path unseen = t.write("r/new.txt", "n");

  auto verify = [&](PerSide<std::vector<FolderId>> folders, const Path& last) {
    r.c.prelive_folders = std::move(folders);
    r.c.verify_prelive_folders();
    EXPECT_TRUE(r.c.prelive_folders[0].empty() && r.c.prelive_folders[1].empty());
    std::vector<FsEvent> got;
    while (got.empty() || got.back().path != last) {
      auto e = r.c.fs_events.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
      if (!e) break;
      got.push_back(std::move(*e));
    }
    return got;
  };
  EXPECT_EQ(verify({std::vector<FolderId>{root_l, d, e}, std::vector<FolderId>{root_r}}, unseen),
            (std::vector<FsEvent>{{.kind = K::Modified, .path = unknown, .side = kLeft},
                                  {.kind = K::Created, .path = unseen, .side = kRight}}));
  EXPECT_EQ(r.count(r.c.stats->folders_reverified), 2u);

  // With the sides swapped the model's right is listed, and named as the disk's left.
  ASSERT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  const Path later = t.write("l/later.txt", "n");
  EXPECT_EQ(verify({std::vector<FolderId>{}, std::vector<FolderId>{root_l}}, later),
            (std::vector<FsEvent>{{.kind = K::Modified, .path = unknown, .side = kLeft},
                                  {.kind = K::Created, .path = later, .side = kLeft}}));
}

}  // namespace
}  // namespace quibra::core::coordinator::run
