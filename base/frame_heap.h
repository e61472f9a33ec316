#pragma once
// The heap setting of a process that draws frames, made at its start.

#include <string>
#include <string_view>

namespace quibra::base {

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

}  // namespace quibra::base
