#pragma once
// How a comparison is sorted and shown, as stored in profiles and in the
// remembered views of the state files. The view models have their own types
// for these; the interface converts value for value (the enumerators of
// SortGroupingSetting and SortKeySetting are in the view models' order).
#include <array>
#include <cstdint>
#include <string_view>

#include "app/settings_enum.h"
#include "app/settings_json.h"

namespace quibra::app::settings {

enum class SortGroupingSetting : std::uint8_t { FoldersFirst, FilesFirst, Interleaved };
enum class SortKeySetting : std::uint8_t { Name, Size, Modified, Extension };
enum class TreeLayoutSetting : std::uint8_t { Tree, List };
enum class MatchingItemsDisplaySetting : std::uint8_t { Show, Preview, Collapse, DifferencesOnly };
enum class MatchingDisplaySetting : std::uint8_t { Show, Preview, Collapse };
// The one content rule; stored in every profile so that others can follow.
enum class CompareRule : std::uint8_t { Content };

template <>
struct EnumNames<SortGroupingSetting> {
  static constexpr std::array<std::string_view, 3> names{"folders_first", "files_first",
                                                         "interleaved"};
};
template <>
struct EnumNames<SortKeySetting> {
  static constexpr std::array<std::string_view, 4> names{"name", "size", "modified", "extension"};
};
template <>
struct EnumNames<TreeLayoutSetting> {
  static constexpr std::array<std::string_view, 2> names{"tree", "list"};
};
template <>
struct EnumNames<MatchingItemsDisplaySetting> {
  static constexpr std::array<std::string_view, 4> names{"show", "preview", "collapse",
                                                         "differences_only"};
};
template <>
struct EnumNames<MatchingDisplaySetting> {
  static constexpr std::array<std::string_view, 3> names{"show", "preview", "collapse"};
};
template <>
struct EnumNames<CompareRule> {
  static constexpr std::array<std::string_view, 1> names{"content"};
};

// Members in written order. The default: folders first, by name, ascending,
// natural number order, ignoring case.
struct SortSetting {
  SortGroupingSetting grouping = SortGroupingSetting::FoldersFirst;
  SortKeySetting key = SortKeySetting::Name;
  bool ascending = true;
  bool natural_numbers = true;
  bool case_insensitive = true;

  bool operator==(const SortSetting&) const = default;
};

QUIBRA_DECLARE_SETTINGS_RECORD(SortSetting);

}  // namespace quibra::app::settings
