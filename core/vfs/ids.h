#pragma once
// The comparison model's identifiers: 32-bit indices into its tables, each
// its own type so a folder index never passes for a file index.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quibra::core::model {

template <class Tag>
struct Id {
  uint32_t value = 0;
  constexpr Id() = default;
  constexpr explicit Id(uint32_t v) : value(v) {}
  constexpr size_t index() const { return value; }
  auto operator<=>(const Id&) const = default;
  // "FileAlignId(7)"
  std::string debug() const { return std::string(Tag::name) + "(" + std::to_string(value) + ")"; }
};

struct SideIdTag { static constexpr const char* name = "SideId"; };
struct FolderIdTag { static constexpr const char* name = "FolderId"; };
struct FileIdTag { static constexpr const char* name = "FileId"; };
struct RegionIdTag { static constexpr const char* name = "RegionId"; };
struct FolderAlignIdTag { static constexpr const char* name = "FolderAlignId"; };
struct FileAlignIdTag { static constexpr const char* name = "FileAlignId"; };
struct RegionAlignIdTag { static constexpr const char* name = "RegionAlignId"; };

using SideId = Id<SideIdTag>;
using FolderId = Id<FolderIdTag>;
using FileId = Id<FileIdTag>;
using RegionId = Id<RegionIdTag>;
using FolderAlignId = Id<FolderAlignIdTag>;
using FileAlignId = Id<FileAlignIdTag>;
using RegionAlignId = Id<RegionAlignIdTag>;

inline constexpr SideId kLeft{0};
inline constexpr SideId kRight{1};

}  // namespace quibra::core::model
