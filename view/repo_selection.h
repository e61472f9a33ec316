#pragma once
// The sides a comparison of the history's selection opens.
#include <filesystem>
#include <string>
#include <variant>

#include "core/repo/view.h"

namespace quibra::view::repo {

struct CompareSide {
  struct Commit {
    core::repo::ObjectId id{};
    bool operator==(const Commit&) const = default;
  };
  struct WorkingCopy {
    std::filesystem::path path;
    bool operator==(const WorkingCopy&) const = default;
  };
  struct Index {
    std::filesystem::path path;
    bool operator==(const Index&) const = default;
  };
  // Before a root commit or an unborn branch.
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  std::variant<Commit, WorkingCopy, Index, Empty> value;
  bool operator==(const CompareSide&) const = default;
};

struct Comparison {
  std::string older_label;
  std::string newer_label;
  CompareSide older;
  CompareSide newer;
  bool operator==(const Comparison&) const = default;
};

}  // namespace quibra::view::repo
