#pragma once
// The explorer's locations: the texts a panel's place and entries are shown,
// copied and compared under, the part of a location below a root, and what
// each side's location bar holds.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/explorer/state.h"
#include "ui/places/location_row.h"
#include "ui/places/path_runs.h"

namespace quibra::ui {

// One side's bar: its place (none while the side has no root), the place's
// runs and the buttons, each paired with the side in its element id.
struct ExplorerSideBar {
  std::optional<std::string> place;
  PathRuns runs;
  std::vector<location_row::LocationButton> buttons;
  bool operator==(const ExplorerSideBar&) const = default;
};

// Both sides' bars (none for the closed side) and the tab-wide button.
struct ExplorerLocationBar {
  std::array<std::optional<ExplorerSideBar>, 2> sides;
  location_row::LocationButton middle;
};

namespace explorer_location {

// What follows `root` in `text`, byte for byte, leading "/" dropped: after
// a root ending in "/" anything goes, otherwise the next character must be
// "/" or ":" (a revision's folders). None when `text` is not under `root`.
std::optional<std::string> place_under(std::string_view root, std::string_view text);

// The panel's current folder as a location text.
std::string explorer_place_text(const ExplorerPanel& panel);
// An entry as a location text: its absolute host path on a host panel,
// else its place inside the root's location.
std::string explorer_entry_text(const ExplorerPanel& panel, core::model::FileOrFolderId entry);
// An entry as a comparison takes it.
std::filesystem::path explorer_compare_path(const ExplorerPanel& panel, core::model::FileOrFolderId entry);

// Why a compare cannot pair a folder with a file; none when the kinds agree.
std::optional<std::string_view> compare_blocked(bool left_folder, bool right_folder);

}  // namespace explorer_location

}  // namespace quibra::ui
