#pragma once
// Finding the git program for the repository features; the index edits of
// the git provider use the same lookup.
#include "core/vfs/git_program.h"

namespace quibra::core::repo::fetch {

using vfs::git::find_git;

}  // namespace quibra::core::repo::fetch
