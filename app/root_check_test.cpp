// Root probing on real threads with real time: batches, the limit, answers
// out of order, one thread per hanging path, and the disk prober's states.
#include "app/root_check.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/root_check_testing.h"

namespace quibra::app::root_check {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::HangingProbes;

TEST(RootCheck, AnEmptyListReturnsAtOnceWithoutAThread) {
  HangingProbes gate;
  auto prober = gate.shared;
  EXPECT_TRUE(check_roots({}, prober, 1h).empty());
  EXPECT_EQ(gate.count(), 0u);
}

TEST(RootCheck, FiveHangingRootsWaitTwoBatchesAndAllHaveNoAnswer) {
  HangingProbes gate;
  auto prober = gate.shared;
  std::vector<fs::path> roots{"/r/1", "/r/2", "/r/3", "/r/4", "/r/5"};
  const auto begin = Clock::now();
  auto states = check_roots(roots, prober, 2s);
  const auto took = Clock::now() - begin;
  EXPECT_EQ(states, std::vector<RootState>(5, RootState::unreachable("no answer in time")));
  // Batches one after the other: the fifth root waited for the first four's limit.
  EXPECT_GE(took, 4s);
  {
    std::lock_guard lock(gate.mu);
    ASSERT_EQ(gate.started.size(), 5u);
    EXPECT_EQ(gate.started.back(), "/r/5");
    // Its thread started only once the first batch's limit had passed.
    EXPECT_GE(gate.started_at[4] - begin, 2s);
    for (size_t i = 0; i < 4; ++i) EXPECT_LT(gate.started_at[i], gate.started_at[4]);
    for (const std::string& name : gate.thread_names) EXPECT_EQ(name, "quibra-probe");
  }
  gate.release();
}

TEST(RootCheck, AnswersInReverseOrderLandInTheirOwnSlots) {
  // Each probe answers only after the one behind it did: the last first.
  std::mutex mu;
  std::condition_variable cv;
  int answered = 0;
  std::vector<fs::path> roots{"/q/0", "/q/1", "/q/2", "/q/3"};
  auto prober = std::make_shared<Prober>([&](const fs::path& p) {
    const int index = p.filename().string()[0] - '0';
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answered == 3 - index; });
    ++answered;
    cv.notify_all();
    if (index == 1) return RootState::missing();
    return RootState::unreachable("answer " + std::to_string(index));
  });
  auto states = check_roots(roots, prober, 1h);
  EXPECT_EQ(states, (std::vector<RootState>{RootState::unreachable("answer 0"), RootState::missing(),
                                           RootState::unreachable("answer 2"), RootState::unreachable("answer 3")}));
  while (prober->in_flight() > 0) std::this_thread::sleep_for(1ms);
}

TEST(RootCheck, AHangingPathIsNotProbedAgainUntilItsThreadAnswers) {
  HangingProbes gate;
  auto prober = gate.shared;
  EXPECT_EQ(check_roots({"/dead"}, prober, 50ms), std::vector<RootState>{RootState::unreachable(kNoAnswer)});
  ASSERT_EQ(gate.count(), 1u);
  // Were it probed again, this call would wait its whole hour for a hung thread.
  auto again = check_roots({"/dead", "/dead"}, prober, 1h);
  EXPECT_EQ(again, std::vector<RootState>(2, RootState::unreachable(kNoAnswer)));
  EXPECT_EQ(gate.count(), 1u) << "no second thread for the same path";

  gate.release();
  EXPECT_EQ(check_roots({"/dead", "/other", "/dead"}, prober, 1h), std::vector<RootState>(3, RootState::reachable()));
  EXPECT_EQ(gate.count(), 3u) << "once answered the path is probed again, once per call";
}

class DiskProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quibra-roots-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir / "locked", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(DiskProbe, EachKindOfRootGetsItsState) {
  fs::create_directories(dir / "here");
  std::ofstream(dir / "file.txt") << "x";
  std::ofstream(dir / "bundle.zip") << "PK";
  fs::create_directories(dir / "repo" / ".git");
  fs::create_symlink(dir / "gone", dir / "dangling");
  struct Case {
    const char* name;
    fs::path root;
    RootState want;
  } cases[] = {
      {"a folder", dir / "here", RootState::reachable()},
      {"a deleted folder", dir / "gone", RootState::missing()},
      {"a link to nothing", dir / "dangling", RootState::missing()},
      {"below a file", dir / "file.txt" / "sub", RootState::unreachable("not a directory")},
      {"an archive member: its archive", fs::path(dir.string() + "/bundle.zip!/inner/dir"), RootState::reachable()},
      {"a missing archive", fs::path(dir.string() + "/lost.zip!/inner"), RootState::missing()},
      {"a revision: its repository", fs::path(dir.string() + "/repo@HEAD:src"), RootState::reachable()},
      {"a missing repository", fs::path(dir.string() + "/gone-repo@HEAD"), RootState::missing()},
  };
  std::vector<fs::path> roots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_disk(c.root), c.want);
    roots.push_back(c.root);
  }
  // Through the shared prober, on its threads, the same answers in order.
  auto states = check_roots(roots, disk_prober(), 1h);
  ASSERT_EQ(states.size(), roots.size());
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i], cases[i].want) << cases[i].name;
  EXPECT_EQ(disk_prober(), disk_prober()) << "one prober for every caller";
}

TEST_F(DiskProbe, AFolderTheUserMayNotEnterIsUnreachableNotMissing) {
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directories(dir / "locked" / "inner");
  fs::permissions(dir / "locked", fs::perms::none);
  // Root passes every permission check; on its probe threads (and only
  // there) the prober takes the file-system identity of an ordinary user,
  // which drops those powers.
  auto prober = std::make_shared<Prober>([](const fs::path& p) {
    if (::geteuid() == 0) {
      ::setfsgid(65534);
      ::setfsuid(65534);
    }
    return probe_disk(p);
  });
  auto states = check_roots({dir / "locked" / "inner", dir / "locked" / "never-was", dir / "gone"}, prober, 1h);
  EXPECT_EQ(states, (std::vector<RootState>{RootState::unreachable("permission denied"),
                                           RootState::unreachable("permission denied"), RootState::missing()}));
  EXPECT_EQ(probe_disk(dir / "locked").kind, RootState::Kind::Reachable) << "the folder itself is there";
}

}  // namespace
}  // namespace quibra::app::root_check
