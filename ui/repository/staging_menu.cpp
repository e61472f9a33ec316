#include "ui/repository/staging_menu.h"

#include <system_error>

#include "core/repo/repository.h"
#include "core/vfs/mount.h"
#include "core/vfs/vfs_path.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace vfs = core::vfs;

namespace {

// A root written with or without its trailing separator is the same root.
fs::path staging_root_key(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  return p;
}

struct StagingSide {
  std::optional<fs::path> root;
  fs::path folder;
  WorktreeState state = WorktreeState::WorkTree;
};

// The folder at or above `path` that holds ".git": a folder for a main
// work tree, a file for a linked one.
std::optional<fs::path> staging_work_tree_above(const fs::path& path) {
  std::error_code ec;
  for (fs::path at = staging_root_key(path);; at = at.parent_path()) {
    if (at.empty()) return std::nullopt;
    if (fs::exists(fs::symlink_status(at / ".git", ec))) return at;
    if (!at.has_relative_path()) return std::nullopt;
  }
}

std::optional<StagingSide> staging_side_of(const fs::path& location) {
  const vfs::VfsPath parsed = vfs::VfsPath::from_host(location);
  const auto& segments = parsed.segments();
  if (segments.empty() || !segments[0].as_host()) return std::nullopt;
  const fs::path& host = segments[0].as_host()->path;
  if (segments.size() == 1) {
    const std::optional<fs::path> root = staging_work_tree_above(host);
    if (!root) return std::nullopt;
    fs::path inside = staging_root_key(host).lexically_relative(*root);
    if (inside == ".") inside.clear();
    return StagingSide{root, inside, WorktreeState::WorkTree};
  }
  const auto* revision = segments.size() == 2 ? segments[1].as_revision() : nullptr;
  if (!revision) return std::nullopt;
  const fs::path inside = fs::path(revision->path).lexically_normal();
  if (revision->rev == ":" || revision->rev == "index") return StagingSide{staging_root_key(host), inside, WorktreeState::Index};
  return StagingSide{std::nullopt, inside, WorktreeState::Revision};
}

}  // namespace

fs::path WorktreeComparison::file_path(uint8_t side, const fs::path& relative) const {
  return root / (side == 0 ? left : right) / relative;
}

namespace staging_menu {

const StagingWords& stage_words() {
  static const StagingWords w{"Stage", "stage", {"add", "--"}};
  return w;
}
const StagingWords& unstage_words() {
  static const StagingWords w{"Unstage", "unstage", {"restore", "--staged", "--"}};
  return w;
}
const StagingWords& unstage_unborn_words() {
  // Forced like "restore --staged", which also drops staged content that
  // differs from the file; the work tree is never touched.
  static const StagingWords w{"Unstage", "unstage", {"rm", "-r", "--cached", "-f", "-q", "--"}};
  return w;
}
const StagingWords& unstage_words_in(const fs::path& repository) {
  return core::repo::head_unborn(repository) ? unstage_unborn_words() : unstage_words();
}
std::vector<const StagingWords*> offered(const WorktreeComparison& w) {
  const int work_trees = (w.left_state == WorktreeState::WorkTree) + (w.right_state == WorktreeState::WorkTree);
  std::vector<const StagingWords*> out;
  if (work_trees > 0) out.push_back(&stage_words());
  if (work_trees < 2) out.push_back(&unstage_words_in(w.root));
  return out;
}

std::optional<WorktreeComparison> worktree_comparison(const fs::path& left, const fs::path& right) {
  std::array<fs::path, 2> locations{left, right};
  // Two files inside revisions: their folders are what is compared.
  if (auto parents = vfs::git_file_pair_parents(left, right))
    locations = {fs::path(std::get<0>(*parents)), fs::path(std::get<1>(*parents))};
  const std::optional<StagingSide> l = staging_side_of(locations[0]);
  const std::optional<StagingSide> r = l ? staging_side_of(locations[1]) : std::nullopt;
  if (!l || !r || l->state == r->state || (!l->root && !r->root)) return std::nullopt;
  if (l->root && r->root && *l->root != *r->root) return std::nullopt;
  return WorktreeComparison{.root = l->root ? *l->root : *r->root,
                            .left = l->folder,
                            .right = r->folder,
                            .left_state = l->state,
                            .right_state = r->state};
}

std::vector<std::string> argv(std::span<const std::string_view> words, std::span<const std::string> paths) {
  std::vector<std::string> out(words.begin(), words.end());
  for (size_t i = 0; i < paths.size(); ++i)
    if (i == 0 || paths[i] != paths[i - 1]) out.push_back(":(literal)" + paths[i]);
  return out;
}

}  // namespace staging_menu

std::optional<WorktreeComparison> UiRoot::tab_worktree_comparison(app::TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return std::nullopt;
  SpawnPaths roots = it->second.model->spawn_paths();
  if (it->second.handle) {
    auto snapshot = it->second.handle->snapshot();
    const auto* ready = snapshot->load.ready();
    if (ready && ready->session && ready->session->swapped) std::swap(roots[0], roots[1]);
  }
  return staging_menu::worktree_comparison(roots[0], roots[1]);
}

}  // namespace quibra::ui
