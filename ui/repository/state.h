#pragma once
// A repository tab's state. Only what the window's keys look at is built:
// the history's find and the filter field, each input absent until shown.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/components/text_input.h"

namespace quibra::ui {
// A pane's sideways scroll: the value, its largest value and the length a
// full drag of its bar stands for.
struct PaneScroll {
  float value = 0;
  float maximum = 0;
  float range = 0;
};
// The clean-up dialog's name column, panned sideways past its overflow.
struct NameColumn {
  float pan = 0;
  float overflow = 0;
  // Clamped to [0, overflow]; whether the pan changed.
  bool set_pan(float px);
};
// The identity a repository tab's followers record; the workbench record
// keeps it as the tab's link number.
using FollowerEntry = std::uint64_t;
// One work tree of the repository: the repository's own is the main one.
struct Worktree {
  bool main = false;
  std::optional<std::string> head;  // the HEAD commit id, none before the first commit
};
// What the toolbar asks of a repository tab: whether its repository is open
// and whether a fetch of it runs.
struct RepositoryToolbarState {
  bool open = false;
  bool fetching = false;
  bool operator==(const RepositoryToolbarState&) const = default;
};

struct RepositoryTabState {
  FollowerEntry follower = 0;
  std::filesystem::path path;
  std::vector<Worktree> worktrees;
  // The two locations (left, right) the current selection compares; the
  // repository view keeps it up to date.
  std::optional<std::pair<std::string, std::string>> selection;
  bool find_open = false;
  std::optional<toolkit::TextInput> find_input;
  std::optional<toolkit::TextInput> filter_input;
  // The panel's caption summary; none until the panel has read its state.
  std::optional<std::string> caption_summary;
  // The tree pane's and the history pane's sideways scroll.
  std::array<PaneScroll, 2> panes;
  // Kept here until the repository view reads its repository's state.
  RepositoryToolbarState toolbar;
};
}  // namespace quibra::ui
