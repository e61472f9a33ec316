#include "base/frame_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace quibra::base {
namespace {

// Run by the restarted test binary only: 200 freed blocks of one size stay
// in the thread's cache, so glibc's fast lists hold nothing, and a tunable
// the user had set is kept beside the new one.
TEST(FrameHeap, RestartedProcessKeepsFreedBlocksInItsCache) {
  if (!std::getenv("QUIBRA_FRAME_HEAP_CHILD")) GTEST_SKIP() << "runs in the restarted child";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  ASSERT_TRUE(tunables);
  EXPECT_EQ(std::string(tunables), "glibc.malloc.perturb=0:glibc.malloc.tcache_count=1024");
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's heap is not glibc's
  std::vector<void*> blocks(200);
  for (void*& b : blocks) b = std::malloc(48);
  for (void* b : blocks) std::free(b);
  EXPECT_EQ(mallinfo2().fsmblks, 0u) << "freed blocks went to the fast lists";
#endif
}

TEST(FrameHeap, RestartsInPlaceWithTheCacheSetting) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.perturb=0", 1);
    ::setenv("QUIBRA_FRAME_HEAP_CHILD", "1", 1);
    std::string self = program_invocation_name;
    std::string filter = "--gtest_filter=FrameHeap.RestartedProcessKeepsFreedBlocksInItsCache";
    char* argv[] = {self.data(), filter.data(), nullptr};
    restart_with_frame_heap(argv);
    ::_exit(99);  // not restarted
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "99: not restarted; 1: the restarted check failed";
}

// Already set (by a restart or by the user): no restart, nothing changed.
TEST(FrameHeap, AnExistingSettingIsLeftAsItIs) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=3", 1);
    std::string self = program_invocation_name;
    std::string filter = "--gtest_filter=FrameHeap.NoSuchTest";
    char* argv[] = {self.data(), filter.data(), nullptr};
    restart_with_frame_heap(argv);
    const char* after = std::getenv("GLIBC_TUNABLES");
    ::_exit(after && std::string(after) == "glibc.malloc.tcache_count=3" && !std::getenv("QUIBRA_FRAME_HEAP") ? 7 : 8);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "0 would mean it restarted anyway";
}

}  // namespace
}  // namespace quibra::base
