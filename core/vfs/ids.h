/*
 * A tag type parameterises one index wrapper, so each table's ids become a distinct type at no
 * cost in storage. The three pairing ids can also travel as one variant value, which remembers the
 * table its index belongs to. The hash specialisations at the end let both forms key unordered
 * containers, and they agree with the defaulted equality.
 */
#pragma once
// The comparison model's identifiers: 32-bit indices into its tables, each
// its own type so a folder index never passes for a file index.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>

namespace quibra::core::model {

template <class Tag>
struct Id {
  // A default id is index 0, a valid-looking value equal to kLeft for sides, so it can't signal
  // "none".
  uint32_t value = 0;
  constexpr Id() = default;
  constexpr explicit Id(uint32_t v) : value(v) {}
  constexpr size_t index() const { return value; }
  // Defaulting this also declares ==, which the unordered containers need.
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

// Any pairing, tags in this order. Compares by tag, then index.
struct AlignId {
  // The order of alternatives fixes tag(), the sort order and the hash key; reordering them
  // changes all three.
  std::variant<FolderAlignId, FileAlignId, RegionAlignId> value;
  auto operator<=>(const AlignId&) const = default;
  static AlignId folder(FolderAlignId id) { return {id}; }
  static AlignId file(FileAlignId id) { return {id}; }
  static AlignId region(RegionAlignId id) { return {id}; }
  // The tag: 0 folder, 1 file, 2 region.
  size_t tag() const { return value.index(); }
  // Drops the tag: folder 7 and file 7 both give 7.
  uint32_t raw() const {
    return std::visit([](auto id) { return id.value; }, value);
  }
  // "File(FileAlignId(7))"
  std::string debug() const {
    return std::visit(
        [](auto id) {
          using T = decltype(id);
          // Region is the fallback, so a fourth alternative would print as "Region" until it is
          // named here.
          const char* v = std::is_same_v<T, FolderAlignId> ? "Folder" : std::is_same_v<T, FileAlignId> ? "File" : "Region";
          return std::string(v) + "(" + id.debug() + ")";
        },
        value);
  }
};

}  // namespace quibra::core::model

template <class Tag>
struct std::hash<quibra::core::model::Id<Tag>> {
  size_t operator()(const quibra::core::model::Id<Tag>& id) const noexcept { return std::hash<uint32_t>{}(id.value); }
};

// Hashes as (tag, index), matching its equality.
template <>
struct std::hash<quibra::core::model::AlignId> {
  size_t operator()(const quibra::core::model::AlignId& id) const noexcept {
    // The index fills the low 32 bits and the tag sits above, so keys never coincide: file 7 gives
    // 4294967296 + 7 = 4294967303.
    uint64_t key = (static_cast<uint64_t>(id.tag()) << 32) | id.raw();
    return std::hash<uint64_t>{}(key);
  }
};
