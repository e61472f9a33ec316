#include "core/transfer/spec.h"

#include "base/path.h"

namespace quibra::core::transfer {

bool KeepSet::holds_kept(const std::filesystem::path& folder) const {
  // Paths inside the folder sort right after it.
  auto next = paths_.upper_bound(folder);
  return next != paths_.end() && base::has_leading_components(*next, folder);
}

}  // namespace quibra::core::transfer
