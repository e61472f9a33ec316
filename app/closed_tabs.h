#pragma once
// The tabs the user closed recently, closed-tabs.json beside the settings
// file: at most 25 entries, newest first, each the tab's workbench record,
// where it stood in its window and the group it was closed with. The shell
// loads one list at start and saves it after each change (a guest never
// does); it lives on the interface thread and has no lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings_json.h"
#include "app/workbench_restore.h"
#include "base/io_error.h"
#include "base/json.h"

namespace quibra::app::settings_store {
class SettingsStore;
}

namespace quibra::app::settings {

// Where a tab stood: its position among the tabs of its window with the
// same pinned state (pinned and other tabs are counted apart).
struct Place {
  bool pinned = false;
  std::uint64_t index = 0;

  bool operator==(const Place&) const = default;
};

struct ClosedTab {
  TabRestore tab;
  std::optional<Place> place;  // none when unknown
  std::uint64_t group = 0;     // shared by the tabs closed together

  bool operator==(const ClosedTab&) const = default;
};

// The root of the file; "tabs" is read once the version tells how.
struct ClosedTabsFile {
  std::uint32_t version = 0;
  json::Value tabs;
};

QUIBRA_DECLARE_SETTINGS_RECORD(Place);
QUIBRA_DECLARE_SETTINGS_RECORD(ClosedTab);
QUIBRA_DECLARE_SETTINGS_RECORD(ClosedTabsFile);

}  // namespace quibra::app::settings

namespace quibra::app::closed_tabs {

using settings::ClosedTab;
using settings::ClosedTabsFile;
using settings::Place;
using settings::TabRestore;

inline constexpr std::size_t kMaxEntries = 25;
inline constexpr std::string_view kClosedTabsFileName = "closed-tabs.json";
// Group numbers from here up are those of entries taken over from a version
// 1 file; new groups are numbered below them.
inline constexpr std::uint64_t kFirstOldGroup = 9223372036854775807ull;

class ClosedTabs {
 public:
  ClosedTabs() = default;

  // Never fails: a missing, unreadable or unusable file (one bad entry, an
  // unknown version) gives an empty list. An unusable file stays on disk
  // until the next save, which keeps it aside first.
  static ClosedTabs load(const std::filesystem::path& path);
  // Writes the list as version 2, or removes the file when the list is
  // empty (a missing file is success).
  base::IoResult<void> save(const std::filesystem::path& path);

  // Tabs closed together, in the order they closed, as one new group at the
  // front (the last given ends up first); the oldest entries beyond 25 go.
  // An empty list changes nothing and uses no group number.
  void push_group(std::vector<std::pair<TabRestore, std::optional<Place>>> tabs);
  // The newest group, in the order it was pushed; empty when there is none.
  std::vector<ClosedTab> pop_group();
  // The entry at `index` (0 the newest), or none past the end.
  std::optional<ClosedTab> take(std::size_t index);

  // Newest first.
  const std::vector<ClosedTab>& entries() const { return entries_; }
  // The text save() writes for a non-empty list.
  std::string encode() const;

 private:
  std::vector<ClosedTab> entries_;
  bool keep_before_overwrite_ = false;  // the file on disk holds what we could not use
};

// closed-tabs.json in the folder of the store's settings file ("." when that
// path names no folder).
std::filesystem::path closed_tabs_path(const settings_store::SettingsStore& settings);

}  // namespace quibra::app::closed_tabs
