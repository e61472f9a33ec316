#pragma once
// Names for a copy written beside what it must not overwrite:
// "report (Copy).txt", "report (Copy 2).txt", and the way back to "report.txt".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/io_error.h"
#include "core/transfer/spec.h"
#include "core/vfs/vfs.h"

namespace quibra::core::transfer {

// A naming style; copy 1 never carries a number.
struct CopyNaming {
  enum Style : uint8_t { DashCopy = 0, SpaceCopy = 1, ParenCopy = 2 };
  Style style = ParenCopy;

  // Stem, the style's suffix for copy `n` (from 1), extension.
  std::string name(std::string_view base, uint32_t n, bool folder) const;
  // `name` with one trailing copy suffix of this style taken off; unchanged
  // when it has none.
  std::string original(std::string_view name, bool folder) const;
};

struct PathHash {
  size_t operator()(const std::filesystem::path& p) const noexcept { return std::filesystem::hash_value(p); }
};
// Whole paths, compared as paths.
using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

namespace keep_both {

inline constexpr uint32_t kMaxCandidates = 10000;

// Whether a candidate is already promised to something else.
using TakenTest = std::function<bool(const std::filesystem::path&)>;

// The first free copy name beside `wished`, in its folder: one
// entry_metadata per candidate, never a listing.
base::IoResult<std::filesystem::path> free_copy_path(const vfs::Vfs& provider, const std::filesystem::path& wished,
                                                     bool folder, CopyNaming naming, const TakenTest& taken);

struct WayContext {
  bool top = false;
  const std::set<std::filesystem::path>* differs = nullptr;
  bool force = false;
  const std::filesystem::path& source_path;
  const std::filesystem::path& destination_path;
  const vfs::Vfs& source;
  const vfs::Vfs& destination;
};

// Asked only when something exists at the destination: whether it must be
// left and the copy named apart.
bool in_the_way(const vfs::VfsMetadata& source, const vfs::VfsMetadata& destination, const WayContext& context);

}  // namespace keep_both

namespace copy {

// The keep-both path of one entry of a copy run, none for the default
// destination. The caller holds the run's mutex over `kept_names` for the
// whole call, so two entries of one run never get the same name.
base::IoResult<std::optional<std::filesystem::path>> beside_name(const CopySpec& spec,
                                                                  const std::filesystem::path& source,
                                                                  const vfs::VfsMetadata& source_metadata,
                                                                  const std::filesystem::path& destination, bool top,
                                                                  const PathSet& taken, PathSet& kept_names);

}  // namespace copy

}  // namespace quibra::core::transfer
