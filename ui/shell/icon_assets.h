#pragma once
// What the interface passes where an icon is wanted, and the asset path it
// stands for.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quibra::ui::icon_assets {

// A path into the asset source, used as it is ("icons/orientation/drop.svg").
struct AssetPath {
  std::string path;
};
// One of the program's icon names ("folder"), resolved below.
struct IconName {
  std::string name;
};
using IconRef = std::variant<std::monostate, AssetPath, IconName>;

// The name's path when it is one of the built-in icon names (exact,
// case-sensitive); nothing for any other name.
std::optional<std::string_view> builtin_icon_path(std::string_view name);
// The reference's asset path; nothing for no icon and for unknown names.
std::optional<std::string> icon_asset_path(const IconRef& icon);

}  // namespace quibra::ui::icon_assets
