#pragma once
// What dropping dragged files or folders onto a folder does: which paths are
// transferred, or why the drop is refused. Paths only; nothing is read.
#include <expected>
#include <filesystem>
#include <vector>

namespace quibra::view::explorer_drop {

using Path = std::filesystem::path;

struct DropPlan {
  std::vector<Path> paths;  // in the order they were dragged
  bool moving = false;
  // A copy of which some source already lies directly in the target.
  bool into_own_folder = false;
  bool operator==(const DropPlan&) const = default;
};

enum class DropRefusal : uint8_t {
  NothingToMove,  // every moved item already lies directly in the target
  IntoItself,     // the target is a dragged folder or lies inside one
};

// Paths are compared component by component.
std::expected<DropPlan, DropRefusal> drop_plan(const std::vector<Path>& sources, const Path& target, bool moving);

}  // namespace quibra::view::explorer_drop
