#pragma once
// Deleting: to the Trash or for good, around the paths to keep. Delete jobs
// and a mirror's prune both use these. Every walk keeps its own stack, so
// the depth of a tree never reaches the thread's stack.
#include <filesystem>

#include "core/transfer/job.h"
#include "core/transfer/spec.h"

namespace quibra::core::transfer::deletion {

// Sets the job's total: one per top path for the Trash, every item for good.
void count(Job& job, const DeleteSpec& spec);
// Counts the path and everything under a folder; false when counting must
// stop (the work is over or cancelled).
bool count_entry(const vfs::Vfs& provider, const std::filesystem::path& path, const vfs::VfsMetadata& metadata,
                 Job& job);

// Moves the path to the Trash, or, when it holds a kept path, its contents
// around the kept paths.
void trash(const vfs::Vfs& provider, const std::filesystem::path& path, Job& job, End end, const KeepSet& keep);

// Deletes the path for good, a folder bottom-up. Providers that open folders
// are walked by open folder, never by path: a folder swapped for a link
// while it is deleted is left. True when the path itself is gone.
bool remove(const vfs::Vfs& provider, const std::filesystem::path& path, vfs::EntryKind kind, bool followed, Job& job,
            End end, const KeepSet& keep);

// The open folders a deletion holds at most on its way down; deeper ones
// are opened again from the deepest of them when needed.
inline constexpr size_t kHeldFolders = 127;

}  // namespace quibra::core::transfer::deletion
