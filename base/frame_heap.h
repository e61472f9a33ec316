#pragma once
// The heap setting of a process that draws frames, made at its start.

namespace quibra::base {

// glibc keeps up to 7 freed blocks of each size in a thread's cache; the
// rest wait on its fast lists, and the first larger allocation after a
// frame merges all of them at once (malloc_consolidate), a spike of a few
// hundred microseconds in whatever allocates first. With room for 1024 a
// size, the blocks a frame frees wait in the cache for the next frame.
// glibc reads the setting only when a process starts, so it goes into the
// environment (GLIBC_TUNABLES) and the program is started again in place,
// with the same arguments; this returns without doing so when the setting
// is there already (the user's own included) or the exec fails. Called again
// in the restarted program, it puts the environment back as it was.
void restart_with_frame_heap(char** argv);

}  // namespace quibra::base
