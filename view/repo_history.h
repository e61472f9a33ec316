#pragma once
// The history list: one row per walked commit, newest first, with the
// working-copy rows above the commits worktrees have checked out, and the
// lanes of its graph.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/repo/commits.h"
#include "core/repo/status.h"
#include "core/repo/view.h"
#include "core/repo/walk.h"
#include "view/repo_chips.h"

namespace quibra::view::repo {

using core::repo::IdHash;

// Whose lane it is.
struct Owner {
  struct Trunk {
    bool operator==(const Trunk&) const = default;
  };
  struct Focus {
    bool operator==(const Focus&) const = default;
  };
  struct Name {
    std::string name;  // a local branch, remote/branch, or a tag
    bool operator==(const Name&) const = default;
  };
  struct Commit {
    ObjectId id{};  // an anonymous line, named after the commit that opened it
    bool operator==(const Commit&) const = default;
  };
  std::variant<Trunk, Focus, Name, Commit> value;
  bool operator==(const Owner&) const = default;
};

struct OwnerHash {
  size_t operator()(const Owner& owner) const noexcept;
};

struct Lane {
  Owner owner;
  ObjectId wants{};
  Slot slot = 0;
  bool pending = false;  // reserved before its first commit; draws nothing
  bool operator==(const Lane&) const = default;
};

struct LaneState {
  std::vector<std::optional<Lane>> lanes;  // by position; a freed position holds nothing
  std::unordered_map<Owner, Slot, OwnerHash> slots;
  bool has_trunk = false;
  Slot focus_slot = 0;

  // The slot an owner got when it first needed one: a name keeps the slot
  // its hash picks unless an open lane holds it; 1 is the main line's.
  Slot slot_for(const Owner& owner);
  // The first free position, else a new one at the right.
  size_t alloc(Lane lane);
};

struct LaneMark {
  size_t lane = 0;
  Slot slot = 0;
  bool operator==(const LaneMark&) const = default;
};

struct LaneRow {
  std::vector<LaneMark> pass;
  std::vector<LaneMark> enter;
  std::vector<LaneMark> leave;
  size_t lane = 0;
  Slot slot = 0;
  size_t lanes = 0;
  bool working = false;
  bool starts = false;
  bool focus = false;
  bool operator==(const LaneRow&) const = default;
};

struct RowKind {
  struct WorkingCopy {
    core::repo::WorktreeStatus status;
    size_t worktree = 0;
    bool unstaged = false;
  };
  std::variant<core::repo::CommitInfo, WorkingCopy> value;
};

struct HistoryRow {
  LaneRow lanes;
  std::vector<Chip> chips;
  RowKind kind;

  // A commit's summary; "Unstaged changes · …" or "Staged changes · …" for
  // a working-copy row.
  std::string subject() const;
};

// A row of the history or a target that can be selected.
struct RowId {
  struct Commit {
    ObjectId id{};
    bool operator==(const Commit&) const = default;
  };
  // A whole worktree, chosen in the refs tree; it has no row of its own.
  struct Worktree {
    size_t index = 0;
    bool operator==(const Worktree&) const = default;
  };
  struct Staged {
    size_t index = 0;
    bool operator==(const Staged&) const = default;
  };
  struct Unstaged {
    size_t index = 0;
    bool operator==(const Unstaged&) const = default;
  };
  std::variant<Commit, Worktree, Staged, Unstaged> value;
  bool operator==(const RowId&) const = default;
};

struct RowIdHash {
  size_t operator()(const RowId& id) const noexcept;
};

}  // namespace quibra::view::repo
