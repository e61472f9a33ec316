/*
 * Turns an icon reference into the path of its asset. A reference that already holds a path passes
 * through unchecked, while a name is looked up by binary search in a constant table. The rows must
 * stay in byte order, and the declared array size must equal their number: a size too large leaves
 * empty entries at the end, which breaks the order. A new icon therefore needs its row in the
 * right place, a larger size and an embedded file.
 */
#include "ui/shell/icon_assets.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quibra::ui::icon_assets {

namespace {

// Sorted by name for the binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 74> kIcons{{
    {"arrow-down-a-z", "icons/arrow-down-a-z.svg"},
    {"arrow-left", "icons/arrow-left.svg"},
    {"arrow-left-right", "icons/arrow-left-right.svg"},
    {"arrow-right", "icons/arrow-right.svg"},
    {"bell", "icons/bell.svg"},
    {"broom", "icons/broom.svg"},
    {"bug", "icons/bug.svg"},
    {"check", "icons/check.svg"},
    {"chevron-down", "icons/chevron-down.svg"},
    {"chevron-left", "icons/chevron-left.svg"},
    {"chevron-right", "icons/chevron-right.svg"},
    {"chevron-up", "icons/chevron-up.svg"},
    {"clipboard-paste", "icons/clipboard-paste.svg"},
    {"cloud-download", "icons/cloud-download.svg"},
    {"cloud-sync", "icons/cloud-sync.svg"},
    {"copy", "icons/copy.svg"},
    {"crosshair", "icons/crosshair.svg"},
    {"ellipsis", "icons/ellipsis.svg"},
    {"eraser", "icons/eraser.svg"},
    {"external-link", "icons/external-link.svg"},
    {"eye", "icons/eye.svg"},
    {"eye-off", "icons/eye-off.svg"},
    {"file", "icons/file.svg"},
    {"file-input", "icons/file-input.svg"},
    {"filter", "icons/filter.svg"},
    {"focus", "icons/focus.svg"},
    {"folder", "icons/folder.svg"},
    {"folder-input", "icons/folder-input.svg"},
    {"folder-tree", "icons/folder-tree.svg"},
    {"git-branch", "icons/git-branch.svg"},
    {"git-commit-vertical", "icons/git-commit-vertical.svg"},
    {"git-compare", "icons/git-compare.svg"},
    {"history", "icons/history.svg"},
    {"image-diff", "icons/image-diff.svg"},
    {"info", "icons/info.svg"},
    {"keyboard", "icons/keyboard.svg"},
    {"keyboard-off", "icons/keyboard-off.svg"},
    {"layout-list", "icons/layout-list.svg"},
    {"layout-tree", "icons/layout-tree.svg"},
    {"link-2", "icons/link-2.svg"},
    {"list-collapse", "icons/list-collapse.svg"},
    {"list-ordered", "icons/list-ordered.svg"},
    {"log-out", "icons/log-out.svg"},
    {"matching-content", "icons/matching-content.svg"},
    {"matching-items", "icons/matching-items.svg"},
    {"menu", "icons/menu.svg"},
    {"mouse-pointer-2", "icons/mouse-pointer-2.svg"},
    {"palette", "icons/palette.svg"},
    {"panel-bottom", "icons/panel-bottom.svg"},
    {"panel-left", "icons/panel-left.svg"},
    {"panel-top", "icons/panel-top.svg"},
    {"pencil", "icons/pencil.svg"},
    {"pilcrow", "icons/pilcrow.svg"},
    {"plus", "icons/plus.svg"},
    {"redo-2", "icons/redo-2.svg"},
    {"refresh-cw", "icons/refresh-cw.svg"},
    {"save", "icons/save.svg"},
    {"save-all", "icons/save-all.svg"},
    {"scissors", "icons/scissors.svg"},
    {"search", "icons/search.svg"},
    {"search-slash", "icons/search-slash.svg"},
    {"settings", "icons/settings.svg"},
    {"table-properties", "icons/table-properties.svg"},
    {"terminal", "icons/terminal.svg"},
    {"text-cursor", "icons/text-cursor.svg"},
    {"text-select", "icons/text-select.svg"},
    {"trash-2", "icons/trash-2.svg"},
    {"type", "icons/type.svg"},
    {"undo-2", "icons/undo-2.svg"},
    {"window-restore", "icons/window-restore.svg"},
    {"wrap-text", "icons/wrap-text.svg"},
    {"x", "icons/x.svg"},
    {"zoom-in", "icons/zoom-in.svg"},
    {"zoom-out", "icons/zoom-out.svg"},
}};

}  // namespace

// The returned view points into the table's string literals, so it stays valid for the whole run
// and does not depend on the argument.
std::optional<std::string_view> builtin_icon_path(std::string_view name) {
  // Finds the first row not less than the name. A shorter name sorts before its extensions, as
  // "eye" before "eye-off"; a row out of order could be missed.
  auto it = std::lower_bound(kIcons.begin(), kIcons.end(), name,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  // The search gives a position, not a match: "clock" lands on "cloud-download" and "zzz" on the
  // end. The end is tested first because it must not be dereferenced.
  if (it == kIcons.end() || it->first != name) return std::nullopt;
  return it->second;
}

std::optional<std::string> icon_asset_path(const IconRef& icon) {
  // No check that the asset exists: "icons/none.svg" comes back unchanged.
  if (const auto* p = std::get_if<AssetPath>(&icon)) return p->path;
  if (const auto* n = std::get_if<IconName>(&icon))
    if (auto path = builtin_icon_path(n->name)) return std::string(*path);
  // Reached for an empty reference and for a name outside the table, so callers cannot tell the
  // two apart.
  return std::nullopt;
}

}  // namespace quibra::ui::icon_assets
