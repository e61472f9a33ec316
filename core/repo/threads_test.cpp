// One Repository shared by threads, each on its own handles.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/repo/repository.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

using base::CancellationToken;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

// Runs four kinds of read on one Repository from eight threads for two seconds. Each answer is
// known beforehand, so a wrong value counts as a failure just as an error does.
TEST(RepositoryThreads, EightThreadsShareOneRepository) {
  TempDir tmp;
  auto repo = testing::git_init(tmp);
  testing::chain(tmp, repo, "refs/heads/main", 300);
  // Leaves exactly one untracked file in each work tree, so the status check expects 1 whichever
  // tree a thread reads.
  run_in(repo, "git reset -q --hard && git worktree add -q ../linked -b side && "
               "echo x > x && echo y > ../linked/y");
  auto r = open_ok(repo);
  ASSERT_TRUE(r);
  const ObjectId head = rev(repo, "HEAD");
  std::atomic<int> failures{0};
  std::atomic<uint64_t> rounds{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (std::chrono::steady_clock::now() < until) {
        // The shared counter moves on with every round of any thread, so the threads change
        // operation and overlap in varying mixes.
        switch ((t + rounds.fetch_add(1)) % 4) {
          case 0: {
            auto w = r->worktrees(CancellationToken());
            if (!w || w->size() != 2) ++failures;
            break;
          }
          case 1: {
            auto c = r->commit(head);
            if (!c || c->parents.size() != 1) ++failures;
            break;
          }
          case 2: {
            const ObjectId tips[] = {head};
            auto reach = r->reach(tips, CancellationToken());
            if (!reach || reach->size() != 300) ++failures;
            break;
          }
          default: {
            auto s = r->status(t % 2 ? repo : tmp / "linked", 50000, CancellationToken());
            if (!s || s->untracked != 1) ++failures;
            break;
          }
        }
      }
    });
  }
  // Destroying a jthread joins it, so all the counting is finished before the totals are read.
  threads.clear();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(rounds.load(), 8u);
}

}  // namespace
}  // namespace quibra::core::repo
