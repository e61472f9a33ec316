// Live refresh end to end: a running session over real folders, watched
// through inotify, changed by real programs and system calls. Every wait is
// for a published snapshot that shows the change (or for the watcher).
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/session/fswatch.h"
#include "core/session/test_live.h"
#include "core/session/run.h"
#include "core/vfs/fswatch.h"
#include "core/vfs/mount.h"
#include "core/vfs/vfs_path.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using model::kLeft;
using model::kRight;
using model::PairStatus;
using snapshot::SessionSnapshot;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace fixture;

TEST(LiveSession, EverydayChangesOnDiskShowInTheTree) {
  Live t;
  t.start();

  // Appending: the pair gets the new size and differs.
  {
    const int fd = ::open((t.l / "d03/f07").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "more\n", 5), 5);
    ::close(fd);
    auto s = t.until([](const SessionSnapshot& s) {
      const model::Session& m = *s.load.ready()->session;
      auto f = find_file(m, 0, "d03/f07");
      return f && m.sides[0].file(*f).size == 13u && file_status(s, 0, *f) == PairStatus::Different;
    });
    EXPECT_TRUE(s) << "the appended file's pair shows its new size and status";
  }
  // A new file takes its row at its sorted place; removing it takes the row away.
  {
    sh("touch " + q(t.l / "d03/f07a"));
    auto s = t.model_until([](const model::Session& m) { return find_file(m, 0, "d03/f07a").has_value(); });
    ASSERT_TRUE(s);
    const model::Session& m = Live::model(s);
    auto row = [&](std::string_view rel) {
      const FileId f = *find_file(m, 0, rel);
      return roll_position(m, model::AlignKind::File, m.file_align_of[0][f.index()]->value);
    };
    EXPECT_LT(row("d03/f07"), row("d03/f07a"));
    EXPECT_LT(row("d03/f07a"), row("d03/f08"));
    sh("rm " + q(t.l / "d03/f07a"));
    EXPECT_TRUE(t.model_until([](const model::Session& m) { return !find_file(m, 0, "d03/f07a"); }));
  }
  // A rename in one folder keeps the file.
  {
    const FileId before = *find_file(Live::model(t.handle->snapshot()), 0, "d04/f01");
    sh("mv " + q(t.l / "d04/f01") + " " + q(t.l / "d04/g01"));
    auto s = t.model_until([](const model::Session& m) { return find_file(m, 0, "d04/g01").has_value(); });
    ASSERT_TRUE(s);
    EXPECT_EQ(find_file(Live::model(s), 0, "d04/g01"), before);
    EXPECT_FALSE(find_file(Live::model(s), 0, "d04/f01"));
  }
  // A new folder two levels deep with ten files comes as one block of rows.
  {
    sh("mkdir -p " + q(t.l / "x/y") + " && cd " + q(t.l / "x/y") + " && touch a0 a1 a2 a3 a4 a5 a6 a7 a8 a9");
    auto s = t.model_until([](const model::Session& m) {
      for (int i = 0; i < 10; ++i)
        if (!find_file(m, 0, fmt::format("x/y/a{}", i))) return false;
      return true;
    });
    ASSERT_TRUE(s);
    const model::Session& m = Live::model(s);
    const FolderId x = *find_folder(m, 0, "x");
    const auto first = roll_position(m, model::AlignKind::Folder, m.folder_align_of[0][x.index()]->value);
    ASSERT_TRUE(first);
    for (int i = 0; i < 10; ++i) {
      const FileId f = *find_file(m, 0, fmt::format("x/y/a{}", i));
      EXPECT_EQ(roll_position(m, model::AlignKind::File, m.file_align_of[0][f.index()]->value), *first + 2 + i);
    }
    sh("rm -rf " + q(t.l / "x"));
    EXPECT_TRUE(t.model_until([](const model::Session& m) { return !find_folder(m, 0, "x"); }));
  }
  // A file made in a folder 10 ms after the folder.
  {
    sh("mkdir " + q(t.l / "z"));
    std::this_thread::sleep_for(10ms);
    sh("echo new > " + q(t.l / "z/f"));
    EXPECT_TRUE(t.model_until([](const model::Session& m) { return find_file(m, 0, "z/f").has_value(); }));
  }
  EXPECT_TRUE(t.warnings().empty()) << fmt::format("{}", fmt::join(t.warnings(), "; "));
}

TEST(LiveSession, AFileWrittenThroughATemporaryKeepsItsIdentityAndPairing) {
  std::atomic<bool> temporary_seen{false};  // outlives the session's wake-ups
  Live t;
  t.pub->seen = [&](const SessionSnapshot& s) {
    if (!s.load.ready()) return;
    const model::Session& m = *s.load.ready()->session;
    if (find_file(m, 0, "d05/.f03.tmp") || find_file(m, 0, "d05/.f04.tmp")) temporary_seen = true;
  };
  t.start();
  auto snap = t.handle->snapshot();
  const FileId f03 = *find_file(Live::model(snap), 0, "d05/f03");
  const FileId f04 = *find_file(Live::model(snap), 0, "d05/f04");
  const auto pair03 = Live::model(snap).file_align_of[0][f03.index()];
  const size_t files = Live::model(snap).sides[0].files.size();

  // Each save is one batch however slow the machine: a temporary whose
  // creation came a batch before its rename would show as a row meanwhile.
  auto saved = [](const std::string& command) {
    core::fswatch::testing::pause_reader(true);
    sh(command);
    core::fswatch::testing::pause_reader(false);
  };
  // A temporary sibling renamed over the file.
  saved("printf 'rewritten whole\\n' > " + q(t.l / "d05/.f03.tmp") + " && mv " + q(t.l / "d05/.f03.tmp") + " " +
        q(t.l / "d05/f03"));
  auto s = t.until([&](const SessionSnapshot& s) {
    const model::Session& m = *s.load.ready()->session;
    return m.sides[0].file(f03).size == 16u && file_status(s, 0, f03) == PairStatus::Different;
  });
  ASSERT_TRUE(s);
  EXPECT_EQ(find_file(Live::model(s), 0, "d05/f03"), f03);
  EXPECT_EQ(Live::model(s).file_align_of[0][f03.index()], pair03);

  // sed -i writes its own temporary and renames it over the file.
  saved("sed -i 's/content/changed text/' " + q(t.l / "d05/f04"));
  s = t.until([&](const SessionSnapshot& s) { return s.load.ready()->session->sides[0].file(f04).size == 13u; });
  ASSERT_TRUE(s);
  EXPECT_EQ(find_file(Live::model(s), 0, "d05/f04"), f04);
  EXPECT_EQ(file_status(*s, 0, f04), PairStatus::Different);
  EXPECT_FALSE(temporary_seen);
  // Only files that are gone are added to the side's table: none were.
  size_t live = 0;
  const model::Session& m = Live::model(s);
  for (size_t f = 0; f < m.sides[0].files.size(); ++f) live += m.file_align_of[0][f].has_value();
  EXPECT_EQ(live, files) << "no row added or removed";
}

TEST(LiveSession, CopiesOfWholeFoldersAreOneSubtreeUntilTheyOutgrowTheBudget) {
  Live t;
  TempDir source;
  for (int i = 0; i < 1000; ++i) source.write(fmt::format("k1000/s{:02}/f{:03}", i / 100, i % 100), "k");
  for (int i = 0; i < 5000; ++i) source.write(fmt::format("k5000/f{:04}", i), "k");
  t.start();

  // The reader waits while the copy runs, so that the copy is one batch
  // however slow the machine: the kernel keeps the events meanwhile.
  auto paused = [](const std::string& command) {
    core::fswatch::testing::pause_reader(true);
    sh(command);
    core::fswatch::testing::pause_reader(false);
  };
  paused("cp -r " + q(source / "k1000") + " " + q(t.l / "k1000"));
  auto s = t.model_until([](const model::Session& m) {
    for (int d = 0; d < 10; ++d)
      if (!find_file(m, 0, fmt::format("k1000/s{:02}/f099", d))) return false;
    return true;
  });
  ASSERT_TRUE(s);
  paused("rm -rf " + q(t.l / "k1000"));
  EXPECT_TRUE(t.model_until([](const model::Session& m) { return !find_folder(m, 0, "k1000"); }));
  EXPECT_EQ(t.count(kStructuralWarning), 0u);

  paused("cp -r " + q(source / "k5000") + " " + q(t.l / "k5000"));
  EXPECT_TRUE(t.until([](const SessionSnapshot& s) {
    return std::ranges::count(*s.warnings, std::string(kStructuralWarning)) == 1;
  }));
  EXPECT_FALSE(find_folder(Live::model(t.handle->snapshot()), 0, "k5000"));
}

TEST(LiveSession, TooManyNamesAtOnceWarnOnceAndModificationsStillApply) {
  Live t;
  t.start();
  for (int round = 0; round < 2; ++round) {
    std::string names;
    for (int i = 0; i < 257; ++i) names += fmt::format(" n{}_{:03}", round, i);
    // The names and an append, in one batch.
    core::fswatch::testing::pause_reader(true);
    sh("cd " + q(t.l / "d01") + " && touch" + names + " && echo more >> f00");
    core::fswatch::testing::pause_reader(false);
    auto s = t.until([&](const SessionSnapshot& s) {
      const model::Session& m = *s.load.ready()->session;
      auto f = find_file(m, 0, "d01/f00");
      return f && m.sides[0].file(*f).size == 8u + 5u * (round + 1);
    });
    ASSERT_TRUE(s) << "round " << round;
    EXPECT_FALSE(find_file(Live::model(s), 0, fmt::format("d01/n{}_000", round)));
    EXPECT_EQ(std::ranges::count(*s->warnings, std::string(kStructuralWarning)), 1);
  }
}

TEST(LiveSession, AnEventOverflowDegradesWatchingOncePerSession) {
  Live t(false);
  t.dir.write("l/a", "");
  t.dir.write("l/b", "");
  t.start();
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  uint64_t limit = 16384;
  limit_file >> limit;
  if (limit > 200000) GTEST_SKIP() << "the kernel's queue is too long to fill here";
  const std::string degraded =
      "filesystem watching degraded: event overflow; disk changes may have been missed; disk changes may go unnoticed";
  for (int round = 0; round < 2; ++round) {
    // Writes to two files by turns: equal events in a row would be merged.
    const int fa = ::open((t.l / "a").c_str(), O_WRONLY | O_APPEND);
    const int fb = ::open((t.l / "b").c_str(), O_WRONLY | O_APPEND);
    ASSERT_TRUE(fa >= 0 && fb >= 0);
    core::fswatch::testing::pause_reader(true);
    for (uint64_t i = 0; i < limit + 10; ++i) ASSERT_EQ(::write(i % 2 ? fb : fa, "x", 1), 1);
    ::close(fa);
    ::close(fb);
    core::fswatch::testing::pause_reader(false);
    // A change made while the queue is still full is lost with the rest.
    core::fswatch::testing::wait_reader_drained();
    // A change made after the overflow shows once the overflow was applied.
    const std::string mark = fmt::format("mark{}", round);
    sh("touch " + q(t.l / mark));
    EXPECT_TRUE(t.model_until([&](const model::Session& m) { return find_file(m, 0, mark).has_value(); }));
  }
  EXPECT_EQ(t.warnings(), std::vector<std::string>{degraded});
}

// A file rewritten again and again beside two compared files, as a window's
// element dump is, is no change of theirs: it is not counted as a filtered
// file, while their own change still shows.
TEST(LiveSession, ASessionOfTwoFilesIgnoresWhatElseIsWrittenInTheirFolder) {
  Live t(false);
  t.dir.write("l/a.txt", "one\n");
  t.dir.write("l/b.txt", "two\n");
  t.start([&](WakeFn wake) { return SessionCoordinator::spawn_file_pair(t.l / "a.txt", t.l / "b.txt", wake); });
  t.wait_live();
  const auto before = t.handle->snapshot();
  const stats::Counter& received = t.handle->stats()->fs_events_received;
  const uint64_t received_before = stats::CoordinatorStats::read(received);
  for (int i = 0; i < 5; ++i) {
    std::ofstream(t.l / ".dump.json.tmp") << "frame " << i << "\n";
    fs::rename(t.l / ".dump.json.tmp", t.l / "dump.json");
  }
  // Every round brings at least its creation and its rename to the coordinator.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (stats::CoordinatorStats::read(received) < received_before + 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  ASSERT_GE(stats::CoordinatorStats::read(received), received_before + 10);
  sh("printf 'changed\\n' > " + q(t.l / "a.txt"));
  const auto s = t.model_until([](const model::Session& m) {
    const auto a = find_file(m, 0, "a.txt");
    return a && m.sides[0].file(*a).size == 8u;
  });
  ASSERT_TRUE(s);
  for (size_t side = 0; side < 2; ++side) {
    EXPECT_EQ(s->filter_tallies[side].files, before->filter_tallies[side].files) << side;
    EXPECT_EQ(s->filter_tallies[side].folders, before->filter_tallies[side].folders) << side;
  }
}

TEST(LiveSession, ChangesMadeBeforeTheWatcherIsLiveAreFoundByListingAgain) {
  Live t(false);
  // 65 folders a side: 130 to list again, in verify jobs of 64, 64 and 2.
  for (int d = 0; d < 64; ++d)
    for (const char* side : {"l", "r"}) t.dir.write(fmt::format("{}/p{:02}/f", side, d), "one\n");
  auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host(t.l.string()),
                                                        vfs::VfsPath::from_host(t.r.string()), false);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // The watcher waits until the test has changed the listed folders.
  WatcherInstall held = [mounts, opened](const FsEventSender& events) {
    opened.wait();
    return fswatch::mounted_sides_watcher(mounts)(events);
  };
  t.start([&](WakeFn wake) {
    auto h = SessionCoordinator::spawn_inner_paired(ScanStart{ScanDriver{mounts, 4096}},
                                                    filter::FileFilter::shared_empty(), std::nullopt, AnalysisLimits{},
                                                    OutriderLimits{}, held, std::move(wake));
    h->set_debug_active(true);
    return h;
  });
  sh("echo more >> " + q(t.l / "p00/f") + " && touch " + q(t.l / "p01/new") + " && rm -rf " + q(t.r / "p02"));
  gate.set_value();
  t.wait_live();
  auto s = t.model_until([](const model::Session& m) {
    auto f = find_file(m, 0, "p00/f");
    return f && m.sides[0].file(*f).size == 9u && find_file(m, 0, "p01/new") && !find_folder(m, 1, "p02");
  });
  EXPECT_TRUE(s) << "an edited file, a new file and a removed folder";
  EXPECT_EQ(stats::CoordinatorStats::read(t.handle->stats()->folders_reverified), 130u);
  const auto debug = t.handle->debug_snapshot();
  bool line = false;
  std::vector<std::string> jobs;
  for (const debug::DebugEvent& e : debug->events_from(0)) {
    line |= *e.text == "watcher live: re-verifying 130 folder(s) listed before it";
    if (e.text->starts_with("verify job spawned: ")) jobs.push_back(*e.text);
  }
  EXPECT_TRUE(line);
  EXPECT_EQ(jobs, (std::vector<std::string>{"verify job spawned: 64 folder(s)", "verify job spawned: 64 folder(s)",
                                            "verify job spawned: 2 folder(s)"}));
  EXPECT_EQ(debug->reverified_folders, 130u);
  EXPECT_TRUE(t.warnings().empty());
}

TEST(LiveSession, AfterASwapTheWatchedLeftFolderShowsOnTheRightAndBackAfterASecond) {
  Live t(false);
  t.dir.write("l/a.txt", "a");
  t.dir.write("r/a.txt", "a");
  t.start();
  ASSERT_TRUE(t.handle->send(SessionCmd::SwapSides{}));
  ASSERT_TRUE(t.until([](const SessionSnapshot& s) { return s.swap_generation == 1; }));
  sh("touch " + q(t.l / "first.txt"));
  auto s = t.model_until([](const model::Session& m) { return find_file(m, 1, "first.txt").has_value(); });
  ASSERT_TRUE(s) << "a file made in the disk's left shows on the model's right";
  EXPECT_FALSE(find_file(Live::model(s), 0, "first.txt"));
  EXPECT_EQ(s->places[1].root, t.l);

  ASSERT_TRUE(t.handle->send(SessionCmd::SwapSides{}));
  sh("touch " + q(t.l / "second.txt"));
  s = t.model_until([](const model::Session& m) {
    return find_file(m, 0, "second.txt").has_value() && find_file(m, 0, "first.txt").has_value();
  });
  ASSERT_TRUE(s) << "and on the model's left again after a second swap";
  EXPECT_EQ(s->swap_generation, 2u);
  EXPECT_TRUE(t.warnings().empty());
}

TEST(LiveSession, AMoveOutAndAnUnrelatedMoveInAreNeverOneRename) {
  Live t;
  TempDir outside;
  outside.write("incoming", "the new file's own bytes\n");
  t.start();
  const FileId a = *find_file(Live::model(t.handle->snapshot()), 0, "d07/f00");
  sh("mv " + q(t.l / "d07/f00") + " " + q(outside / "gone") + " && mv " + q(outside / "incoming") + " " +
     q(t.l / "d07/b"));
  auto s = t.model_until([](const model::Session& m) {
    return find_file(m, 0, "d07/b").has_value() && !find_file(m, 0, "d07/f00");
  });
  ASSERT_TRUE(s);
  const FileId b = *find_file(Live::model(s), 0, "d07/b");
  EXPECT_NE(b, a);
  EXPECT_EQ(Live::model(s).sides[0].file(b).size, 25u);
}

}  // namespace
}  // namespace quibra::core::coordinator::run
