/*
 * Answers lookups, loads and listings from one embedded table, which is built on first use and
 * then shared by the static and the virtual methods.
 */
#include "ui/shell/assets.h"

namespace quibra::ui {

namespace {

toolkit::EmbeddedAssets& table() {
  static toolkit::EmbeddedAssets assets(embedded_asset_files());
  return assets;
}

}  // namespace

std::optional<std::string_view> Assets::get(std::string_view path) { return table().get(path); }

base::IoResult<toolkit::AssetBytes> Assets::load(std::string_view path) { return table().load(path); }

std::vector<std::string> Assets::list(std::string_view prefix) { return table().list(prefix); }

}  // namespace quibra::ui
