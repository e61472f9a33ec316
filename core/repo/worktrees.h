#pragma once
// The main work tree and the linked worktrees of a repository.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/io_error.h"
#include "core/repo/view.h"

namespace quibra::core::repo {

struct HeadState {
  struct OnBranch {
    std::string branch;
    bool operator==(const OnBranch&) const = default;
  };
  struct Detached {
    ObjectId id;
    bool operator==(const Detached&) const = default;
  };
  // A branch without commits, an unreadable HEAD, or "HEAD" when HEAD names
  // no branch either.
  struct Unborn {
    std::string branch;
    bool operator==(const Unborn&) const = default;
  };
  std::variant<OnBranch, Detached, Unborn> value;
  bool operator==(const HeadState&) const = default;
};

struct Worktree {
  std::filesystem::path path;
  std::string name;
  std::filesystem::path git_dir;
  HeadState head;
  std::optional<ObjectId> head_id;
  bool is_main = false;
  bool prunable = false;
  bool folder_present = false;
  bool locked = false;
};

base::IoResult<Worktree> worktree_of(const RepoView& view, bool is_main);

}  // namespace quibra::core::repo
