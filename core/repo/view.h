#pragma once
// A thread's own handle on a repository. Handles of the git library are
// never shared between threads: each operation takes the calling thread's
// view and drops it when it returns.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/io_error.h"

struct git_repository;

namespace quibra::core::repo {

using ObjectId = std::array<uint8_t, 20>;

class RepoView {
 public:
  RepoView() = default;
  explicit RepoView(std::shared_ptr<git_repository> handle) : handle_(std::move(handle)) {}

  git_repository* get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  std::shared_ptr<git_repository> handle_;
};

// The families of library failures that pass up unchanged, as invalid data
// with the library's own text.
enum class LibraryFailure : uint8_t {
  OpenRepository,
  FindObject,
  PeelToCommit,
  ListReferences,
  FindReference,
  FindObjectOfKind,
};

// The library's last error of that family as an error of ours.
base::IoError invalid(LibraryFailure family);

// The library's last error text ("unknown error" when it set none).
std::string library_message();

base::IoError cancelled();

}  // namespace quibra::core::repo
