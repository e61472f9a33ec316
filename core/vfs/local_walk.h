#pragma once
// Listing many folders of one walk side by side.
#include <cstddef>
#include <functional>

#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

// body(i) for every i in [0, n), each of which may list folders through
// `walk`, run side by side on threads that a local-disk walk keeps for its
// listings. False, with nothing run, when `walk` has no such threads: the
// caller runs them itself.
bool for_each_listing(FolderWalk& walk, std::size_t n, const std::function<void(std::size_t)>& body);

}  // namespace quibra::core::vfs
