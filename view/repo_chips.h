#pragma once
// Ref chips on history rows and the history filter (focus, first parents).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/repo/view.h"

namespace quibra::view::repo {

using core::repo::ObjectId;

// One of the history's six colour slots, 0 to 5.
using Slot = uint8_t;

struct Chip {
  struct Branch {
    std::string name;
    std::vector<std::string> remotes;  // remote branches at the same commit it tracks or mirrors
    bool head = false;                 // checked out in the main work tree
    bool checked_out = false;          // checked out in some worktree
    Slot slot = 0;
    bool operator==(const Branch&) const = default;
  };
  struct Remote {
    std::string text;  // remote, "/", branch
    bool operator==(const Remote&) const = default;
  };
  struct Tag {
    std::string text;
    bool operator==(const Tag&) const = default;
  };
  struct Stash {
    uint32_t index = 0;
    bool operator==(const Stash&) const = default;
  };
  struct Worktree {
    size_t index = 0;
    bool operator==(const Worktree&) const = default;
  };
  std::variant<Branch, Remote, Tag, Stash, Worktree> value;

  // origin/main for a branch mirroring main of origin, origin/feature → feat
  // for one tracking another name, origin·backup/main for two remotes.
  std::string text() const;
  bool operator==(const Chip&) const = default;
};

struct HistoryFilter {
  std::optional<std::string> tip;  // the focused tip's label; none shows every ref
  ObjectId tip_id{};               // meaningful only with a tip
  bool first_parent = false;
  bool operator==(const HistoryFilter&) const = default;
};

}  // namespace quibra::view::repo
