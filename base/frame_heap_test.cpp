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

constexpr const char* kAllSet = "glibc.malloc.tcache_count=3:glibc.malloc.top_pad=0:glibc.malloc.trim_threshold=0";

// Run by the restarted test binary only: 200 freed blocks of one size stay
// in the thread's cache, so glibc's fast lists hold nothing, and a tunable
// the user had set is kept beside the new one.
TEST(FrameHeap, RestartedProcessKeepsFreedBlocksInItsCache) {
  const char* before = std::getenv("QUIBRA_FRAME_HEAP_CHILD");  // the tunables it started with, or "none"
  if (!before) GTEST_SKIP() << "runs in the restarted child";
  const std::string own = before == std::string("none") ? "" : before;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  ASSERT_TRUE(tunables);
  const std::string ours =
      "glibc.malloc.tcache_count=1024:glibc.malloc.top_pad=67108864:glibc.malloc.trim_threshold=268435456";
  EXPECT_EQ(std::string(tunables), own.empty() ? ours : own + ":" + ours);
  // What this program starts inherits the environment as it was before.
  std::string self = program_invocation_name;
  char* argv[] = {self.data(), nullptr};
  restart_with_frame_heap(argv);
  const char* after = std::getenv("GLIBC_TUNABLES");
  EXPECT_EQ(after ? std::string(after) : "none", before);
  EXPECT_FALSE(std::getenv("QUIBRA_FRAME_HEAP"));
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's heap is not glibc's
  std::vector<void*> blocks(200);
  for (void*& b : blocks) b = std::malloc(48);
  for (void* b : blocks) std::free(b);
  EXPECT_EQ(mallinfo2().fsmblks, 0u) << "freed blocks went to the fast lists";
  // The heap grew by its pad at once, not a page at a time.
  EXPECT_GE(mallinfo2().arena, size_t{64} << 20);
#endif
}

// With and without tunables of the user's own.
TEST(FrameHeap, RestartsInPlaceWithTheCacheSetting) {
  for (const std::string own : {"glibc.malloc.perturb=0", "none"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (own == "none")
        ::unsetenv("GLIBC_TUNABLES");
      else
        ::setenv("GLIBC_TUNABLES", own.c_str(), 1);
      ::setenv("QUIBRA_FRAME_HEAP_CHILD", own.c_str(), 1);
      std::string self = program_invocation_name;
      std::string filter = "--gtest_filter=FrameHeap.RestartedProcessKeepsFreedBlocksInItsCache";
      char* argv[] = {self.data(), filter.data(), nullptr};
      restart_with_frame_heap(argv);
      ::_exit(99);  // not restarted
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << own << ": 99: not restarted; 1: the restarted check failed";
  }
}

// The user's own tunables stay and win over ours; ours fill only the gaps.
TEST(FrameHeap, TunablesKeepTheUsersOwn) {
  const std::string cache = "glibc.malloc.tcache_count=1024";
  const std::string pad = "glibc.malloc.top_pad=67108864";
  const std::string trim = "glibc.malloc.trim_threshold=268435456";
  const struct {
    std::string before, after;
  } cases[] = {
      {"", cache + ":" + pad + ":" + trim},
      {"glibc.malloc.perturb=0", "glibc.malloc.perturb=0:" + cache + ":" + pad + ":" + trim},
      {"glibc.malloc.tcache_count=3", "glibc.malloc.tcache_count=3:" + pad + ":" + trim},
      {"glibc.malloc.top_pad=0:glibc.malloc.perturb=1", "glibc.malloc.top_pad=0:glibc.malloc.perturb=1:" + cache + ":" + trim},
      {"glibc.malloc.trim_threshold=5", "glibc.malloc.trim_threshold=5:" + cache + ":" + pad},
      // A longer name that starts with one of ours is another tunable.
      {"glibc.malloc.top_pad_x=1", "glibc.malloc.top_pad_x=1:" + cache + ":" + pad + ":" + trim},
      {"glibc.malloc.trim_threshold=1:glibc.malloc.tcache_count=2:glibc.malloc.top_pad=3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_heap_tunables(c.before), c.after) << c.before;
}

TEST(FrameHeap, PadsAreReadOnlyWhereBothAreSetAsNumbers) {
  const struct {
    std::string tunables;
    std::optional<HeapPads> pads;
  } cases[] = {
      {"glibc.malloc.tcache_count=1024:glibc.malloc.top_pad=67108864:glibc.malloc.trim_threshold=268435456",
       HeapPads{67108864, 268435456}},
      {"glibc.malloc.trim_threshold=5:glibc.malloc.top_pad=3", HeapPads{3, 5}},
      // The last one named is the one glibc keeps.
      {"glibc.malloc.top_pad=1:glibc.malloc.trim_threshold=2:glibc.malloc.top_pad=7", HeapPads{7, 2}},
      {"glibc.malloc.top_pad=1", std::nullopt},
      {"glibc.malloc.top_pad=1:glibc.malloc.trim_threshold=0x10", std::nullopt},
      {"glibc.malloc.top_pad_x=1:glibc.malloc.trim_threshold=2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(heap_pads(c.tunables), c.pads) << c.tunables;
}

// Already set (by a restart or by the user): no restart, nothing changed.
TEST(FrameHeap, AnExistingSettingIsLeftAsItIs) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("GLIBC_TUNABLES", kAllSet, 1);
    std::string self = program_invocation_name;
    std::string filter = "--gtest_filter=FrameHeap.NoSuchTest";
    char* argv[] = {self.data(), filter.data(), nullptr};
    restart_with_frame_heap(argv);
    const char* after = std::getenv("GLIBC_TUNABLES");
    ::_exit(after && std::string(after) == kAllSet && !std::getenv("QUIBRA_FRAME_HEAP") ? 7 : 8);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "0 would mean it restarted anyway";
}

}  // namespace
}  // namespace quibra::base
