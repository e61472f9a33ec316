#include "base/frame_heap.h"

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "base/pool.h"

namespace quibra::base {

// The cache: see frame_heap.h. Growth: a heap that grows or shrinks a page at
// a time asks the kernel each time (brk, mmap, mprotect), and such a request
// waits while any thread of the process unmaps a large block: a comparison
// job dropping its 100 MB copy of an edited side held the coordinator's next
// allocation, and with it a key's publication, for 10 to 20 ms. With a pad of
// 64 MiB the main heap grows 64 MiB past each request and a thread's heap is
// writable whole when made; up to 256 MiB freed stay with the process.
// Untouched pages cost nothing.
constexpr std::string_view kSettings[][2] = {
    {"glibc.malloc.tcache_count", "1024"},
    {"glibc.malloc.top_pad", "67108864"},
    {"glibc.malloc.trim_threshold", "268435456"},
};

namespace {

// The value the tunables give `name`, the last one where named twice.
std::optional<std::string_view> value_of(std::string_view tunables, std::string_view name) {
  std::optional<std::string_view> value;
  while (!tunables.empty()) {
    const size_t end = std::min(tunables.find(':'), tunables.size());
    const std::string_view one = tunables.substr(0, end);
    if (one.size() > name.size() && one.starts_with(name) && one[name.size()] == '=')
      value = one.substr(name.size() + 1);
    tunables.remove_prefix(std::min(end + 1, tunables.size()));
  }
  return value;
}

bool names(std::string_view tunables, std::string_view name) { return value_of(tunables, name).has_value(); }

std::optional<size_t> size_of(std::string_view tunables, std::string_view name) {
  const auto text = value_of(tunables, name);
  if (!text) return std::nullopt;
  size_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The pads this process runs with, read before its environment went back.
std::optional<HeapPads> held_pads;

// While heaps are given back: nothing kept at a heap's top, so that the
// next free into it returns the rest. A block of kTopTouch is carved from a
// heap's top and, freed, merges with it, which is when glibc trims a
// thread's heap; it is below the fixed mmap threshold (128 KiB) and above
// the size whose free looks at the top (64 KiB).
constexpr size_t kLowTrimThreshold = 128 << 10;
constexpr size_t kTopTouch = 96 << 10;
std::mutex giving_mutex;
bool giving = false;

void set_pads(const HeapPads& pads) {
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(pads.trim_threshold));
  ::mallopt(M_TOP_PAD, static_cast<int>(pads.top_pad));
}

}  // namespace

std::string frame_heap_tunables(std::string_view before) {
  std::string tunables(before);
  bool added = false;
  for (const auto& [name, value] : kSettings) {
    if (names(before, name)) continue;
    if (!tunables.empty()) tunables += ':';
    tunables.append(name).append("=").append(value);
    added = true;
  }
  return added ? tunables : std::string();
}

std::optional<HeapPads> heap_pads(std::string_view tunables) {
  const auto top_pad = size_of(tunables, "glibc.malloc.top_pad");
  const auto trim_threshold = size_of(tunables, "glibc.malloc.trim_threshold");
  if (!top_pad || !trim_threshold) return std::nullopt;
  return HeapPads{*top_pad, *trim_threshold};
}

void give_back_free_heap(Pool& pool, std::function<void()> done) {
  {
    std::lock_guard lock(giving_mutex);
    if (giving) {
      pool.renew({}, std::move(done));
      return;
    }
    giving = true;
    if (held_pads) set_pads({.top_pad = 0, .trim_threshold = kLowTrimThreshold});
  }
  const auto put_back = [] {
    std::lock_guard lock(giving_mutex);
    if (held_pads) set_pads(*held_pads);
    giving = false;
  };
  try {
    pool.renew(
      [] {
        void* volatile block = std::malloc(kTopTouch);
        std::free(block);
      },
      [put_back, done = std::move(done)] {
        ::malloc_trim(0);
        put_back();
        if (done) done();
      });
  } catch (const std::bad_alloc&) {
    put_back();
  }
}

void restart_with_frame_heap(char** argv) {
  constexpr const char* kRestarted = "QUIBRA_FRAME_HEAP";
  const char* running = std::getenv("GLIBC_TUNABLES");
  if (running) held_pads = heap_pads(running);
  // mallopt takes an int.
  constexpr size_t kMax = std::numeric_limits<int>::max();
  if (held_pads && (held_pads->top_pad > kMax || held_pads->trim_threshold > kMax)) held_pads.reset();
  // Restarted: glibc has read the setting; the environment goes back to
  // what it was, so that the programs this one starts (shells, editors)
  // run with their own heap as before.
  if (const char* restarted = std::getenv(kRestarted)) {
    if (restarted[0] == '+')
      ::setenv("GLIBC_TUNABLES", restarted + 1, 1);
    else
      ::unsetenv("GLIBC_TUNABLES");
    ::unsetenv(kRestarted);
    return;
  }
  // A privileged start drops tunables from the environment: restarting
  // would never see the setting and would loop.
  if (!argv || !argv[0] || ::getauxval(AT_SECURE) != 0) return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string tunables = frame_heap_tunables(before ? before : "");
  if (tunables.empty()) return;
  // The marker keeps the value it replaced: "+" and the user's own, or "-".
  const std::string marker = before ? std::string("+") + before : std::string("-");
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || ::setenv(kRestarted, marker.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted: go on as started, with the environment as it was.
  if (before)
    ::setenv("GLIBC_TUNABLES", before, 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv(kRestarted);
}

}  // namespace quibra::base
