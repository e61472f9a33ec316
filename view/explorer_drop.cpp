/*
 * Turns a set of dropped sources and a target folder into either a plan of the paths to copy or
 * move, or a refusal.
 */
#include "view/explorer_drop.h"

#include <algorithm>

#include "view/explorer_paths.h"

namespace quibra::view::explorer_drop {

namespace paths = explorer::paths;

std::expected<DropPlan, DropRefusal> drop_plan(const std::vector<Path>& sources, const Path& target, bool moving) {
  // Checked first: neither a copy nor a move may land inside itself.
  if (std::any_of(sources.begin(), sources.end(), [&](const Path& s) { return !paths::tidy(s).empty() && paths::starts_with(target, s); }))
    return std::unexpected(DropRefusal::IntoItself);
  // A source without a parent counts as outside the target, so a move keeps it.
  const auto in_target = [&](const Path& s) {
    const std::optional<Path> parent = paths::parent_of(s);
    return parent && paths::same(*parent, target);
  };
  DropPlan plan;
  plan.moving = moving;
  if (moving) {
    // Moving /a/x and /b/y to /a leaves only /b/y in the plan.
    for (const Path& s : sources)
      if (!in_target(s)) plan.paths.push_back(s);
    // An empty source list is refused here too, whereas a copy of nothing yields an empty plan.
    if (plan.paths.empty()) return std::unexpected(DropRefusal::NothingToMove);
    return plan;
  }
  plan.paths = sources;
  // A copy keeps every source; one already in the target is enough to set the flag.
  plan.into_own_folder = std::any_of(sources.begin(), sources.end(), in_target);
  return plan;
}

}  // namespace quibra::view::explorer_drop
