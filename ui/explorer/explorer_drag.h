#pragma once
// What a drag of explorer rows, or of files from another program, carries:
// its entries, where they and the panels lie, and the image under the
// pointer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "core/vfs/vfs.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme.h"

namespace quibra::ui {

// One dragged file or folder.
struct DragEntry {
  std::filesystem::path host;  // absolute, on the local disk
  std::filesystem::path path;  // as the panel's provider knows it
  bool folder = false;
  bool operator==(const DragEntry&) const = default;
};

// The volume of the first dragged path and of each panel's folder; none
// where it is not known.
struct DragVolumes {
  std::optional<core::vfs::VolumeId> source;
  std::array<std::optional<core::vfs::VolumeId>, 2> sides;
  bool operator==(const DragVolumes&) const = default;
};

// Files from another program can only be copied; rows of a panel can also
// be moved.
enum class DragOrigin : uint8_t { FromOutside, FromPanel };

// The window's recorded drag. It outlives the drag itself until the next
// one begins: readers ask the window whether a drag is going on.
struct ExplorerDrag {
  DragOrigin origin = DragOrigin::FromPanel;
  uint8_t source_side = 0;
  std::optional<DragVolumes> volumes;
  std::vector<DragEntry> entries;  // none inside another
  app::TabId tab{0};
  uint64_t ticket = 0;
  // From another program, or gone out to one and maybe back: the keys then
  // play no part in the drop.
  bool external = false;
  std::vector<std::filesystem::path> hosts() const;
};

// What the drag image shows.
struct GhostFacts {
  const char* icon = "icons/file.svg";
  std::shared_ptr<const std::string> name;
  unsigned count = 0;
};

struct ExplorerDragGhost {
  std::optional<GhostFacts> facts;
  float grab_x = 0, grab_y = 0;
  float text_size = 13;
  // Against the theme of the window it is drawn in.
  toolkit::AnyElement render(const toolkit::Theme& theme) const;
};

// Where the chip sits from the grab point, so from the pointer.
inline constexpr float kGhostRight = 12, kGhostBelow = 10;

// Drops every entry that lies inside another entry's host path (whole
// components), and repeats of an earlier entry; the order stays.
std::vector<DragEntry> covering_entries(std::vector<DragEntry> entries);

// Paths from another program worth taking: absolute, no NUL, and not a
// FIFO, a socket or a device (read without following a final link).
bool explorer_drag_takes(const std::filesystem::path& path);

}  // namespace quibra::ui
