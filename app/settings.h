#pragma once
// The whole user configuration, `settings.json`, and the operations on its
// filter presets and profiles.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_editor.h"
#include "app/settings_enum.h"
#include "app/settings_font.h"
#include "app/settings_json.h"
#include "app/settings_presets.h"
#include "app/settings_sections.h"
#include "base/io_error.h"

namespace quibra::app::settings {

enum class ThemeSort : std::uint8_t { Alphabetically, Lighter, Darker, Tinted, HighContrast };
enum class OnLaunch : std::uint8_t { Restore, Fresh };
enum class WindowMenuStyle : std::uint8_t { MenuBar, Compact };

template <>
struct EnumNames<ThemeSort> {
  static constexpr std::array<std::string_view, 5> names{"alphabetically", "lighter", "darker",
                                                         "tinted", "high_contrast"};
};
template <>
struct EnumNames<OnLaunch> {
  static constexpr std::array<std::string_view, 2> names{"restore", "fresh"};
};
template <>
struct EnumNames<WindowMenuStyle> {
  static constexpr std::array<std::string_view, 2> names{"menu_bar", "compact"};
};

struct ThemeSettings {
  std::string selected = "Default";  // any name; not checked against the installed themes
  ThemeSort chooser_sort = ThemeSort::Alphabetically;

  bool operator==(const ThemeSettings&) const = default;
};

struct ApplicationSettings {
  bool check_updates = true;
  bool file_manager_item = true;

  bool operator==(const ApplicationSettings&) const = default;
};

struct WorkbenchSettings {
  WindowMenuStyle menu_style = WindowMenuStyle::MenuBar;
  bool vertical_tabs = false;
  OnLaunch on_launch = OnLaunch::Restore;
  bool smooth_scrolling = true;
  bool developer_tools = false;

  bool operator==(const WorkbenchSettings&) const = default;
};

QUIBRA_DECLARE_SETTINGS_RECORD(ThemeSettings);
QUIBRA_DECLARE_SETTINGS_RECORD(ApplicationSettings);
QUIBRA_DECLARE_SETTINGS_RECORD(WorkbenchSettings);

// Members in the order they are written. The two profile references are
// stored under the keys "default_profile" and "follower_profile"; the
// methods of those names resolve them.
struct Settings {
  ThemeSettings theme;
  FontSettings font;
  EditorSettings editor;
  ApplicationSettings application;
  WorkbenchSettings workbench;
  TerminalSettings terminal;
  RepositorySettings repository;
  std::vector<FilterPreset> filter_presets;  // the user's, in the user's order
  std::uint32_t next_filter_preset_id = 0;
  std::vector<Profile> profiles;  // the user's, in the user's order
  std::uint32_t next_profile_id = 0;
  std::uint32_t default_profile_id = 0;
  std::uint32_t follower_profile_id = 0;
  ExplorerSettings explorer;
  FileOperationSettings file_operations;

  bool operator==(const Settings&) const = default;

  // The whole document in its fixed order and pretty form. Never fails.
  std::string serialize() const;
  // A whole document, strictly: one JSON object and nothing else. All or
  // nothing.
  static base::IoResult<Settings> deserialize(std::string_view bytes);
  Settings clone() const { return *this; }

  // Ids 1-99 are looked up in the built-in tables only, 100 and up in the
  // user's lists (first match), and 0 finds nothing.
  const FilterPreset* filter_preset(std::uint32_t id) const;
  const Profile* profile(std::uint32_t id) const;

  // Lookups that fall back to the built-in records instead of failing.
  const FilterPreset& profile_filter(std::uint32_t profile_id) const;
  const Profile& default_profile() const;
  const Profile& follower_profile() const;
  const FilterPreset& explorer_filter() const;

  // Saving with no id, id 0 or an id no user record has creates a record
  // with a fresh id; saving to a user id replaces that record in place.
  std::expected<std::uint32_t, FilterPresetError> save_filter_preset(std::optional<std::uint32_t> id,
                                                                     std::string_view name,
                                                                     FileFilterConfig config);
  // Appends a copy under the first free "<base> copy", "<base> copy 2", ...
  std::expected<std::uint32_t, FilterPresetError> clone_filter_preset(std::string_view name,
                                                                      FileFilterConfig config);
  bool move_filter_preset(std::uint32_t id, PresetMove direction);
  bool sort_filter_presets();
  // References to a deleted preset are left for the lookups to fall back.
  bool delete_filter_preset(std::uint32_t id);

  std::expected<std::uint32_t, FilterPresetError> save_profile(std::optional<std::uint32_t> id,
                                                               std::string_view name,
                                                               const ProfileMembers& members);
  std::expected<std::uint32_t, FilterPresetError> clone_profile(std::string_view name,
                                                                const ProfileMembers& members);
  bool delete_profile(std::uint32_t id);

  // Numbers the user records that have no id, raises both counters to 100
  // and above every id in use, and points dangling profile and explorer
  // references at the built-in fallbacks.
  void reconcile();
  // Every setting back to its default, keeping the user's presets, profiles
  // and their counters.
  void reset_keeping_user_lists();
};

QUIBRA_DECLARE_SETTINGS_RECORD(Settings);

}  // namespace quibra::app::settings
