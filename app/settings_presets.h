#pragma once
// Filter presets and comparison profiles. Ids 1 to 99 belong to the
// built-in tables, which are never stored; ids from 100 up are the user's.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_json.h"
#include "app/settings_sort.h"
#include "core/compare/filter_config.h"

namespace quibra::app::settings {

using core::filter::FileFilterConfig;

inline constexpr std::uint32_t kFirstUserId = 100;

constexpr bool is_system_filter_preset(std::uint32_t id) { return id >= 1 && id <= 99; }

struct FilterPreset {
  std::uint32_t id = 0;  // 0: not yet numbered
  std::string name;
  FileFilterConfig config;

  bool is_system() const { return is_system_filter_preset(id); }
  bool operator==(const FilterPreset&) const = default;
};

// The members of a profile that a user edits together.
struct ProfileMembers {
  std::uint32_t filter = 1;
  TreeLayoutSetting layout = TreeLayoutSetting::Tree;
  MatchingItemsDisplaySetting matching_items = MatchingItemsDisplaySetting::Show;
  MatchingDisplaySetting matching_content = MatchingDisplaySetting::Show;
  SortSetting sort;

  bool operator==(const ProfileMembers&) const = default;
};

struct Profile {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t filter = 1;  // a filter preset id
  TreeLayoutSetting layout = TreeLayoutSetting::Tree;
  MatchingItemsDisplaySetting matching_items = MatchingItemsDisplaySetting::Show;
  MatchingDisplaySetting matching_content = MatchingDisplaySetting::Show;
  SortSetting sort;
  CompareRule compare = CompareRule::Content;

  bool is_system() const { return is_system_filter_preset(id); }
  ProfileMembers members() const { return {filter, layout, matching_items, matching_content, sort}; }
  void set_members(const ProfileMembers& m) {
    filter = m.filter;
    layout = m.layout;
    matching_items = m.matching_items;
    matching_content = m.matching_content;
    sort = m.sort;
  }
  bool operator==(const Profile&) const = default;
};

// A preset's config is written through its own writer; a time before 1970,
// which no editor produces, is written as the epoch so that writing the
// settings never fails.
base::IoResult<void> read_json(const json::Value& value, FileFilterConfig& out, const ReadOptions&);
QUIBRA_DECLARE_SETTINGS_RECORD(FilterPreset);
QUIBRA_DECLARE_SETTINGS_RECORD(Profile);

// The built-in tables, in id order, built once and shared.
const std::vector<FilterPreset>& system_filter_presets();
const std::vector<Profile>& system_profiles();

// The glob lists of the built-in presets, as owned texts.
enum class GlobList : std::uint8_t { VersionControlAndSystem, Binary, Documents };
std::vector<std::string> globs(GlobList list);

// Why a save or a clone was refused.
enum class FilterPresetError : std::uint8_t { EmptyName, BuiltIn, NoFreeId };
std::string_view text_of(FilterPresetError error);

enum class PresetMove : std::uint8_t { Top, Up, Down };

// The key rows are sorted by: the name with the Unicode lower-case mapping.
std::string name_sort_key(std::string_view name);

// Sorts rows by their lower-cased names, byte for byte and stable. Returns
// false, leaving the rows alone, when they are already in order.
template <class Row, class NameOf>
bool sort_rows_by_name(std::vector<Row>& rows, NameOf name_of) {
  if (rows.size() < 2) return false;
  auto less = [&](const Row& a, const Row& b) {
    return name_sort_key(name_of(a)) < name_sort_key(name_of(b));
  };
  if (std::is_sorted(rows.begin(), rows.end(), less)) return false;
  std::stable_sort(rows.begin(), rows.end(), less);
  return true;
}

}  // namespace quibra::app::settings
