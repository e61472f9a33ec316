/*
 * Finds where a pair of paths lies below the two roots of a comparison by comparing path
 * components, with both sides required to give the same remainder. The disk is read just to rule
 * out roots that are files.
 */
#include "ui/app_shell/session_views.h"

#include <system_error>
#include <vector>

#include "ui/compare_tab/state.h"

namespace quibra::ui::session_views {

namespace fs = std::filesystem;

namespace {

// The path's components, without the empty one a trailing "/" gives and
// without "." ones.
std::vector<fs::path> parts(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty() && c != ".") out.push_back(c);
  return out;
}

// What is left of `path` below `root`: "/a/b/" and "/a/b/c/d" give c, d. Whole components are
// compared, so "/a/bc" is not inside "/a/b".
std::optional<std::vector<fs::path>> strip(const fs::path& root, const fs::path& path) {
  auto r = parts(root), p = parts(path);
  if (r.size() > p.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] != p[i]) return std::nullopt;
  return std::vector<fs::path>(p.begin() + std::ptrdiff_t(r.size()), p.end());
}

}  // namespace

std::optional<fs::path> relative_inside(const SpawnPaths& roots, const SpawnPaths& pair) {
  auto left = strip(roots[0], pair[0]);
  auto right = strip(roots[1], pair[1]);
  // The roots themselves leave nothing over, which counts as not inside.
  if (!left || !right || *left != *right || left->empty()) return std::nullopt;
  fs::path out;
  for (const auto& c : *left) out /= c;
  return out;
}

std::optional<fs::path> containing(const CompareTabState& tab, const SpawnPaths& pair) {
  if (!tab.model) return std::nullopt;
  SpawnPaths roots = tab.model->spawn_paths();
  std::error_code ec;
  if (fs::is_regular_file(roots[0], ec) || fs::is_regular_file(roots[1], ec)) return std::nullopt;
  // An odd count of swaps means the sides are exchanged; an even count cancels out.
  if (auto handle = tab.model->handle(); handle && handle->snapshot()->swap_generation % 2 == 1)
    std::swap(roots[0], roots[1]);
  return relative_inside(roots, pair);
}

}  // namespace quibra::ui::session_views
