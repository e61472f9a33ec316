#pragma once
// Where icons and other files of the program come from: an asset source the
// application hands to the toolkit (usually files compiled into the
// program). Svg elements given a path load through it.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::toolkit {

using AssetBytes = std::shared_ptr<const std::string>;

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file's bytes, shared. An empty path gives null (not an error); an
  // unknown path gives NotFound naming the path.
  virtual base::IoResult<AssetBytes> load(std::string_view path) = 0;
  // Every path that begins with `prefix`, in the source's order.
  virtual std::vector<std::string> list(std::string_view prefix) = 0;
};

// A table of files fixed at build time, searched by exact path.
struct AssetFile {
  std::string_view path;  // "/" separated, relative
  std::string_view bytes;
};
class EmbeddedAssets final : public AssetSource {
 public:
  // The table need not be sorted; it is sorted here, byte-wise by path.
  explicit EmbeddedAssets(std::span<const AssetFile> files);
  // Backslashes count as "/"; nothing else is folded.
  std::optional<std::string_view> get(std::string_view path) const;
  base::IoResult<AssetBytes> load(std::string_view path) override;
  std::vector<std::string> list(std::string_view prefix) override;

 private:
  std::vector<AssetFile> files_;
  std::mutex mu_;
  std::map<std::string, AssetBytes, std::less<>> loaded_;  // each file copied once, then shared
};

// The application's source, as an application-wide global.
struct AssetsGlobal {
  std::shared_ptr<AssetSource> source;
};

}  // namespace quibra::toolkit
