/*
 * Orders the paths of a change list and reports them as events to a watcher. Sorting and sending
 * are separate steps: sending walks the lists as they stand, so they must be ordered beforehand.
 * The root test works on whole path components, as does the comparison that sorts modifications.
 */
#include "core/vfs/change_list.h"

#include <algorithm>

namespace quibra::core::vfs {

namespace {

std::size_t depth_of(std::string_view path) { return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')); }

// "/" ranks below every other byte, so components compare whole.
unsigned char rank(char c) { return c == '/' ? 0 : static_cast<unsigned char>(c); }

}  // namespace

bool component_less(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
  // With one a prefix of the other, the shorter goes first: "/a" before "/a/b".
  return a.size() < b.size();
}

bool under_root(std::string_view path, std::string_view root_key) {
  // An empty key is the top, so it takes every path.
  if (root_key.empty()) return true;
  if (path.empty() || path.front() != '/') return false;
  std::string_view key = path.substr(1);
  if (!key.starts_with(root_key)) return false;
  // The key must end at a component: "src" takes "/src" and "/src/a", not "/src2".
  return key.size() == root_key.size() || key[root_key.size()] == '/';
}

void ChangeList::order() {
  auto by_depth = [](const std::string& a, const std::string& b) { return depth_of(a) < depth_of(b); };
  // Stable, so paths of equal depth keep their order.
  std::stable_sort(created.begin(), created.end(), by_depth);
  std::stable_sort(removed.begin(), removed.end(), by_depth);
  std::sort(modified.begin(), modified.end(), component_less);
}

std::size_t ChangeList::send(const std::filesystem::path& root, SideId side, const FsEventSender& sender) const {
  // A root that names nothing inside the provider has nothing below it.
  auto root_key = zip::key_of(root);
  if (!root_key) return 0;
  FsEventSender tx = sender;
  std::size_t sent = 0;
  auto offer = [&](FsEventKind kind, const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      if (!under_root(p, *root_key)) continue;
      if (tx.send(FsEvent{.kind = kind, .path = p, .side = side})) ++sent;
    }
  };
  // A path whose kind changed is in both lists; its removal must precede its creation.
  offer(FsEventKind::Removed, removed);
  offer(FsEventKind::Created, created);
  offer(FsEventKind::Modified, modified);
  return sent;
}

}  // namespace quibra::core::vfs
