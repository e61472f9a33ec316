/*
 * Serves file bytes from a table sorted once at construction, which the binary search in get
 * relies on. load keeps what it has handed out in a map of shared strings guarded by a mutex, so
 * repeated requests with the same spelling share one copy. The table does not change after
 * construction and is read without the lock.
 */
#include "toolkit/assets.h"

#include <algorithm>

namespace quibra::toolkit {

EmbeddedAssets::EmbeddedAssets(std::span<const AssetFile> files) : files_(files.begin(), files.end()) {
  std::sort(files_.begin(), files_.end(), [](const AssetFile& a, const AssetFile& b) { return a.path < b.path; });
}

std::optional<std::string_view> EmbeddedAssets::get(std::string_view path) const {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  auto it = std::lower_bound(files_.begin(), files_.end(), p,
                             [](const AssetFile& f, const std::string& key) { return f.path < key; });
  // The search gives the first path not below the key, which may be another file or the end, so
  // equality is tested too.
  if (it == files_.end() || it->path != p) return std::nullopt;
  return it->bytes;
}

base::IoResult<AssetBytes> EmbeddedAssets::load(std::string_view path) {
  if (path.empty()) return AssetBytes{};
  // A path loaded before is in the table as it was asked for: views ask for
  // the same icons every frame.
  {
    std::lock_guard lock(mu_);
    if (auto it = loaded_.find(path); it != loaded_.end()) return it->second;
  }
  auto bytes = get(path);
  if (!bytes) return base::io_error(base::IoErrorKind::NotFound, "no asset at " + std::string(path));
  std::lock_guard lock(mu_);
  // The lock was free during the search, so another thread may have stored this path meanwhile;
  // its copy is then used.
  auto it = loaded_.find(path);
  if (it == loaded_.end()) it = loaded_.emplace(std::string(path), std::make_shared<const std::string>(*bytes)).first;
  return it->second;
}

std::vector<std::string> EmbeddedAssets::list(std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& f : files_)
    if (f.path.starts_with(prefix)) out.emplace_back(f.path);
  return out;
}

}  // namespace quibra::toolkit
