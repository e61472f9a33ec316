#pragma once
// The order of a folder's children, shared by the explorer and the compare
// view: grouping, then one key, then the names. Names compare byte by byte,
// with case folded, or in natural number order; the comparators read the
// tables in place and never allocate, since they run inside every rebuild of
// every expanded folder.
#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/compare/model.h"

namespace quibra::view::sort {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::Session;
using core::model::SessionSide;
using core::model::Timestamp;

enum class SortGrouping : uint8_t { FoldersFirst = 0, FilesFirst = 1, Interleaved = 2 };
enum class SortKey : uint8_t { Name = 0, Size = 1, Modified = 2, Extension = 3 };

struct SortConfig {
  bool ascending = true;
  bool natural_numbers = true;
  bool case_insensitive = true;
  SortGrouping grouping = SortGrouping::FoldersFirst;
  SortKey key = SortKey::Name;

  // The five bytes in field order; cache keys compare these.
  std::array<uint8_t, 5> bytes() const {
    return {uint8_t(ascending), uint8_t(natural_numbers), uint8_t(case_insensitive), uint8_t(grouping),
            uint8_t(key)};
  }
  bool operator==(const SortConfig& o) const { return bytes() == o.bytes(); }
  auto operator<=>(const SortConfig& o) const { return bytes() <=> o.bytes(); }

  // The order the coordinator keeps children in: ascending plain names,
  // folders first, by name.
  static constexpr SortConfig plain() { return {true, false, false, SortGrouping::FoldersFirst, SortKey::Name}; }

  static std::strong_ordering compare_names(bool natural_numbers, bool case_insensitive, std::string_view a,
                                            std::string_view b);

  // Two children of one explorer folder.
  std::strong_ordering compare(const SessionSide& side, FileOrFolderId a, FileOrFolderId b) const;
  // The folders in their order, then the files, sorted stably; one count
  // per comparison.
  std::vector<FileOrFolderId> sort_children(const SessionSide& side, std::span<const FolderId> folders,
                                            std::span<const FileId> files, uint64_t& comparisons) const;

  // Two child pairs of one folder pair.
  std::strong_ordering compare_aligns(const Session& session, AlignId a, AlignId b) const;
  std::vector<AlignId> sort_align_children(const Session& session, std::span<const FolderAlignId> folders,
                                           std::span<const FileAlignId> files, uint64_t& comparisons) const;
};
static_assert(sizeof(SortConfig) == 5);

// A pair's sort values: its left name, else its right name, else empty; the
// larger size (an absent size counts 0); the later modification time.
std::string_view align_name(const Session& session, AlignId id);
uint64_t align_size(const Session& session, AlignId id);
Timestamp align_lastmod(const Session& session, AlignId id);

// Everything after the last '.', or empty ("archive.tar.gz" gives "gz").
std::string_view extension_of(std::string_view name);

}  // namespace quibra::view::sort
