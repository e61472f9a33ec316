#pragma once
// The heap setting of a process that draws frames, made at its start.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quibra::base {

class Pool;

// glibc keeps up to 7 freed blocks of each size in a thread's cache; the
// rest wait on its fast lists, and the first larger allocation after a
// frame merges all of them at once (malloc_consolidate), a spike of a few
// hundred microseconds in whatever allocates first. With room for 1024 a
// size, the blocks a frame frees wait in the cache for the next frame.
// The heaps also grow and shrink in large steps (frame_heap.cpp says why).
// glibc reads the setting only when a process starts, so it goes into the
// environment (GLIBC_TUNABLES) and the program is started again in place,
// with the same arguments; this returns without doing so when every tunable
// it sets is there already or the exec fails. A tunable the user set stays
// as the user set it. Called again in the restarted program, it puts the
// environment back as it was.
void restart_with_frame_heap(char** argv);

// The tunables to start again with: `before` and each of ours it does not
// name; empty when it names them all.
std::string frame_heap_tunables(std::string_view before);

// How far a heap grows past a request and how much free room at its top it
// keeps, as the tunables set them; none unless they set both.
struct HeapPads {
  size_t top_pad = 0;
  size_t trim_threshold = 0;
  bool operator==(const HeapPads&) const = default;
};
std::optional<HeapPads> heap_pads(std::string_view tunables);

// Once a long job is over: hands back to the system what the heaps hold
// free. Each worker of `pool` is replaced by a new thread (a thread's cache
// of freed blocks goes back only when the thread ends), each heap's free
// top and free pages are given back, and the pads the process started with
// are put back. `done` runs after, on the pool. A call while one is under
// way does nothing but run its `done` with that one's.
void give_back_free_heap(Pool& pool, std::function<void()> done = {});

}  // namespace quibra::base
