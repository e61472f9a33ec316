#pragma once
// Where explorer copies and moves land: which panels show the folder that
// receives the entries, and which paths arrive there. Paths are compared by
// whole components, so a root /a holds /a/b but not /ab.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/transfer/spec.h"

namespace quibra::ui::explorer_landing {

using Path = std::filesystem::path;

// What follows `root` in `path`, component by component: empty for the root
// itself, none for a path outside it. Empty components (a trailing "/") do
// not count.
std::optional<Path> path_below(const Path& path, const Path& root);

// The destinations of every item of the plain copies and moves among the
// jobs, in the jobs' order and then the items'. Deletions and mirrors bring
// nothing new to select.
std::vector<Path> landed_paths(std::span<const core::transfer::JobSpec> jobs);

// A side's folder as an absolute host path, and as its panel names it.
using SideRoots = std::pair<Path, Path>;

// The sides, ascending, whose panel receives entries landing in
// `destination`: the preferred side when its folder holds the destination,
// else the deepest folder that holds it, both sides when they tie.
std::vector<uint8_t> landing_sides(const std::array<std::optional<SideRoots>, 2>& roots, const Path& destination,
                                   std::optional<uint8_t> preferred);

}  // namespace quibra::ui::explorer_landing
