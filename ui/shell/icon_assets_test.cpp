// Icon references and the element ids the test jig addresses.
#include "ui/shell/icon_assets.h"

#include <gtest/gtest.h>

#include "ui/shell/jig_ids.h"
#include "ui/shell/assets.h"

namespace quibra::ui {
namespace {

using icon_assets::AssetPath;
using icon_assets::IconName;
using icon_assets::IconRef;

// The first and last names are included because a binary search most easily goes wrong at the ends
// of its table.
TEST(IconAssets, NamesResolveOnlyWhenBuiltIn) {
  struct Case {
    const char* name;
    IconRef icon;
    std::optional<std::string> want;
  } cases[] = {
      {"built-in name", IconName{"x"}, "icons/x.svg"},
      {"first name", IconName{"arrow-down-a-z"}, "icons/arrow-down-a-z.svg"},
      {"last name", IconName{"zoom-out"}, "icons/zoom-out.svg"},
      {"embedded but not a name", IconName{"clock"}, std::nullopt},
      {"case matters", IconName{"X"}, std::nullopt},
      {"empty name", IconName{""}, std::nullopt},
      {"asset path as it is", AssetPath{"icons/orientation/drop.svg"}, "icons/orientation/drop.svg"},
      {"unknown asset path as it is", AssetPath{"icons/none.svg"}, "icons/none.svg"},
      {"no icon", IconRef{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(icon_assets::icon_asset_path(c.icon), c.want);
  }
  // The clock icon is embedded, so its empty result above comes from the name table and not from a
  // missing asset.
  EXPECT_TRUE(Assets::get("icons/clock.svg"));
}

// Every name points at an embedded icon.
TEST(IconAssets, EveryBuiltInNameIsEmbedded) {
  Assets assets;
  int names = 0;
  for (const std::string& path : assets.list("icons/")) {
    if (!path.ends_with(".svg")) continue;
    // Cuts the six characters of "icons/" and the four of ".svg": "icons/x.svg" has 11, which
    // leaves one, "x".
    std::string name = path.substr(6, path.size() - 10);
    if (auto resolved = icon_assets::builtin_icon_path(name)) {
      ++names;
      EXPECT_EQ(*resolved, path);
    }
  }
  // Files without a name are passed over, while a name without a file lowers the count. The number
  // has to change together with the table.
  EXPECT_EQ(names, 74);
}

TEST(JigIds, EachMenuHasItsPrefix) {
  EXPECT_EQ(jig_ids::tab_menu_item("close"), "tab-menu/close");
  EXPECT_EQ(jig_ids::strip_menu_item("new-tab"), "strip-menu/new-tab");
  EXPECT_EQ(jig_ids::history_menu_item("3"), "history-menu/3");
  // The item's text is appended unaltered, so a path gives a double slash and keeps its space.
  EXPECT_EQ(jig_ids::location_menu_item("/a b"), "location-menu//a b");
  EXPECT_EQ(jig_ids::repository_jump_menu_item(""), "repo-jump-menu/");
}

}  // namespace
}  // namespace quibra::ui
