#pragma once
// Small helpers over the git library, for the engine's own sources.
#include <git2.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "core/vfs/git_library.h"
#include "core/repo/view.h"

namespace quibra::core::repo::detail {

using vfs::git::Owned;
using CommitPtr = Owned<git_commit, git_commit_free>;
using ObjectPtr = Owned<git_object, git_object_free>;
using RefPtr = Owned<git_reference, git_reference_free>;
using RefIterPtr = Owned<git_reference_iterator, git_reference_iterator_free>;
using WalkPtr = Owned<git_revwalk, git_revwalk_free>;
using DiffPtr = Owned<git_diff, git_diff_free>;
using TreePtr = Owned<git_tree, git_tree_free>;
using ConfigPtr = Owned<git_config, git_config_free>;
using RemotePtr = Owned<git_remote, git_remote_free>;
using WorktreePtr = Owned<git_worktree, git_worktree_free>;
using RepoPtr = Owned<git_repository, git_repository_free>;
using OdbPtr = Owned<git_odb, git_odb_free>;

inline ObjectId to_id(const git_oid& oid) {
  ObjectId id;
  std::memcpy(id.data(), oid.id, id.size());
  return id;
}

inline git_oid to_oid(const ObjectId& id) {
  git_oid oid;
  std::memcpy(oid.id, id.data(), id.size());
  return oid;
}

inline std::string text_of(std::string_view bytes) { return base::to_valid_utf8(bytes); }
inline std::string text_of(const char* bytes) { return bytes == nullptr ? std::string() : base::to_valid_utf8(bytes); }

// A folder as the library reports it, without the trailing separator it
// puts on folder names.
inline std::filesystem::path folder_path(const char* reported) {
  std::string s = reported == nullptr ? std::string() : std::string(reported);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return std::filesystem::path(s);
}

// Whether the repository really has a work tree. The library takes the
// parent of any git folder whose core.bare is false for one; git only does
// that for a folder named .git, unless core.worktree names the tree.
bool has_work_tree(git_repository* repo);

// At most `cap` bytes of a regular file, opened without blocking: a FIFO or
// a device in its place is unreadable rather than waited on.
std::optional<std::string> read_regular(const std::filesystem::path& p, size_t cap);

std::string_view trim(std::string_view s);

// The commit of that id; none, with the library's error cleared, when there
// is no such commit.
inline std::optional<CommitPtr> commit_by_id(git_repository* repo, const ObjectId& id) {
  const git_oid oid = to_oid(id);
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &oid) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return CommitPtr(raw);
}

}  // namespace quibra::core::repo::detail
