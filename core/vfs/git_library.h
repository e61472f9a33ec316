#pragma once
// The git library's one set-up per process, shared by the git provider and
// the repository engine. Owner validation stays at the library's default
// (on): a repository owned by another user is not opened.
#include <memory>

namespace quibra::core::vfs::git {

// Safe to call from any thread, any number of times.
void init_git_library();

// A library object that frees itself with the library's own free function.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

}  // namespace quibra::core::vfs::git
