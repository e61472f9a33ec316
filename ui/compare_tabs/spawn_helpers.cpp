// The roots and filter a compare tab's session is spawned with.
#include <algorithm>
#include <system_error>

#include "core/vfs/vfs_path.h"
#include "ui/compare_tabs/spawn.h"

namespace quibra::ui::compare_tab {

namespace fs = std::filesystem;
using core::vfs::VfsPath;

// Errors go into `ec`, so a path that is missing or cannot be read counts as no folder and falls
// through to the next checks.
fs::path folder_root(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path;
  // Asked before the parent is looked at: with two or more segments the path leads into something
  // nested, and `parent_path` would cut a name off the inner place.
  if (VfsPath::from_host(path).segments().size() >= 2) return path;
  // "/a/b.txt" gives "/a" even when b.txt itself is missing. A bare "b.txt" has an empty parent
  // and is returned as it is.
  fs::path parent = path.parent_path();
  if (parent.empty() || !fs::exists(parent, ec)) return path;
  return parent;
}

std::string glob_literal(std::string_view name) {
  // Brackets for the wildcard characters; the matcher also reads a
  // backslash, a leading "!" or "#" and trailing spaces, so those are
  // escaped with a backslash.
  size_t trailing = name.size();
  while (trailing > 0 && name[trailing - 1] == ' ') --trailing;
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    switch (c) {
      case '*': case '?': case '[': case ']': case '{': case '}':
        out += '[';
        out += c;
        out += ']';
        continue;
      case '\\': out += "\\\\"; continue;
      case '!': case '#':
        if (i == 0) out += '\\';
        break;
      case ' ':
        if (i >= trailing) out += '\\';
        break;
      default: break;
    }
    out += c;
  }
  return out;
}

bool has_revision_side(const fs::path& left, const fs::path& right) {
  for (const fs::path* p : {&left, &right}) {
    VfsPath parsed = VfsPath::from_host(*p);
    for (const auto& segment : parsed.segments())
      if (segment.as_revision()) return true;
  }
  return false;
}

core::filter::FileFilterConfig revision_hardened(core::filter::FileFilterConfig filter, const fs::path& left,
                                                 const fs::path& right) {
  if (!has_revision_side(left, right)) return filter;
  // The names are compared whole: a longer pattern that contains ".git" does not count as listed,
  // and the plain name is still added.
  for (const char* name : {".git", ".hg", ".svn"}) {
    auto listed = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (!listed(filter.exclude) && !listed(filter.exclude_folders)) filter.exclude_folders.push_back(name);
  }
  filter.follow_links = false;
  return filter;
}

void rebase_restore(app::stage_restore::StageRestore& restore, std::string_view relative) {
  if (relative.empty()) return;
  // The slash keeps the match on whole names: below "lib", "library/x" becomes "lib/library/x",
  // while "lib/x" stays. A second call with the same place therefore changes nothing.
  std::string prefix = std::string(relative) + "/";
  auto rebase = [&](std::string& path) {
    if (!path.starts_with(prefix)) path.insert(0, prefix);
  };
  // An empty root path means the link's own roots: nothing to move.
  if (!restore.root_rel_path.empty()) rebase(restore.root_rel_path);
  if (restore.anchor) {
    if (restore.anchor->file_rel_path.left) rebase(*restore.anchor->file_rel_path.left);
    if (restore.anchor->file_rel_path.right) rebase(*restore.anchor->file_rel_path.right);
  }
}

}  // namespace quibra::ui::compare_tab
