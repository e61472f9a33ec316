#pragma once
// The program's own files (icons, built-in themes, notices), compiled into
// it from the asset folder. The entry installs `Assets` as the toolkit's
// asset source; other code reads files straight from the table.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/assets.h"

namespace quibra::ui {

// The generated table, sorted byte-wise by path.
std::span<const toolkit::AssetFile> embedded_asset_files();

class Assets final : public toolkit::AssetSource {
 public:
  // The file at `path` ("\" counts as "/"; no case folding, no trimming).
  static std::optional<std::string_view> get(std::string_view path);
  // Empty path: null without an error; unknown path: NotFound naming it.
  base::IoResult<toolkit::AssetBytes> load(std::string_view path) override;
  // Every path that begins with `prefix`, in table order.
  std::vector<std::string> list(std::string_view prefix) override;
};

}  // namespace quibra::ui
