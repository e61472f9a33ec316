#pragma once
// The git library's one set-up per process, shared by the git provider and
// the repository engine. Owner validation stays at the library's default
// (on): a repository owned by another user is not opened.
namespace quibra::core::vfs::git {

// Safe to call from any thread, any number of times.
void init_git_library();

}  // namespace quibra::core::vfs::git
