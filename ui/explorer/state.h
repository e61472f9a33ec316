#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/explorer_roots.h"
#include "app/workbench_restore.h"
#include "core/compare/model.h"
#include "core/vfs/fs_event.h"
#include "core/vfs/vfs.h"
#include "core/vfs/vfs_path.h"
#include "toolkit/geometry.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/editing/state.h"
#include "ui/shell/state.h"
#include "view/explorer_find.h"
#include "view/list_nav.h"
#include "view/search.h"
#include "view/sort.h"

namespace quibra::view::explorer {
class ExplorerPanel;
}
namespace quibra::core::coordinator::explorer {
class ExplorerHandle;
}

namespace quibra::ui {
// A panel's listings waiting for a turn and landed listings waiting to be
// merged (ui/explorer/listing.h). Dropped with its panel, which stops the
// panel's tasks before their next read.
struct ExplorerListings;

// One mounted panel of an explorer tab.
struct ExplorerPanel {
  // The root as the user gave it (archive members written with "!/").
  std::optional<std::filesystem::path> place;
  bool shown = true;
  // The rows' total height and the viewport as last measured, and the
  // largest sideways scroll, all in px; the bars read them.
  double rows_height = 0;
  float viewport_height = 400;
  float max_scroll_x = 0;
  // The tree's bounds as last painted; none before the first paint. The
  // tree's probe writes the cell while it paints; the next frame takes it.
  std::optional<toolkit::Bounds> body_bounds;
  std::shared_ptr<std::optional<toolkit::Bounds>> body_cell = std::make_shared<std::optional<toolkit::Bounds>>();
  // The wheel's easing of the vertical offset.
  EasedScroll smooth;
  // How the panel sorts its folder's children.
  view::sort::SortConfig sort;
  // The folder tree below the root, as the probe found it.
  std::shared_ptr<view::explorer::ExplorerPanel> panel;
  core::vfs::VfsPath root_location;
  core::vfs::SharedVfs vfs;
  // Ignores the explorer filter.
  bool show_all = false;
  // The root is one host path, so rows have host paths.
  bool host_root = false;
  // Guards this panel's listings and watch events against a newer panel.
  uint64_t watch_key = 0;
  uint32_t page_rows = 1;
  // Folders asked for whose listing has not landed, those waiting for a
  // turn among them.
  std::set<core::model::FolderId> listing_in_flight;
  std::shared_ptr<ExplorerListings> listings;
  // Where this panel's watches deliver their events.
  core::FsEventSender fs_events;
  // The provider watches whole trees: one root watch replaces per-folder ones.
  bool tree_watch = false;
  // The sorted paths of this side's files with unsaved edits, as of the
  // coordinator's publication `unsaved_version`.
  std::vector<std::string> unsaved_paths;
  std::optional<uint64_t> unsaved_version;
};

// A tab's recorded panels, waiting for its first frame: per side the panel,
// the focused side and the hidden one.
struct PendingExplorerRestore {
  std::array<std::optional<app::workbench_restore::ExplorerRestore>, 2> panels;
  size_t focused = 0;
  std::optional<size_t> closed;

  static PendingExplorerRestore of(const app::workbench_restore::TabRestore::Explore& e) {
    return {{e.panels.left, e.panels.right},
            size_t(e.focused == 1 ? 1 : 0),
            e.closed ? std::optional<size_t>(*e.closed) : std::nullopt};
  }
};

// How a row press that waits for its release changes the selection then.
enum class PressMode : uint8_t { Plain = 0, Toggle = 1, Range = 2 };

// The row press whose selection change waits for the release, at most one
// per window.
struct ExplorerPress {
  uint32_t kind = 2;  // 0 file, 1 folder, 2 none
  uint32_t index = 0;
  app::TabId tab{0};
  size_t side = 0;
  PressMode mode = PressMode::Plain;
  bool pending() const { return kind < 2; }
  bool operator==(const ExplorerPress&) const = default;
};

// Rows dragged inside the application: the pressed row of a panel.
struct ExplorerRowDrag {
  app::TabId tab{0};
  uint8_t side = 0;
  uint32_t kind = 0;  // 0 file, 1 folder
  uint32_t index = 0;
  bool operator==(const ExplorerRowDrag&) const = default;
};

// What a side without a mounted panel shows.
enum class EmptyPanelMode : uint8_t { Picker = 0, Orientation = 1, History = 2 };

// The root picker's sections, in display order.
enum class PickerSection : uint8_t { Volumes = 0, RecentFolders = 1, RecentComparisons = 2 };

// What picking a row of the root picker opens: one folder for the picker's
// own side, or a pair for both sides.
struct PickerTarget {
  struct Folder {
    std::filesystem::path path;
    bool operator==(const Folder&) const = default;
  };
  struct Pair {
    std::filesystem::path left, right;
    bool operator==(const Pair&) const = default;
  };
  std::variant<Folder, Pair> value;
  bool operator==(const PickerTarget&) const = default;
};

// One row of the root picker; `index` counts within its section.
struct PickerRow {
  std::string label;
  std::optional<std::string> detail;
  std::optional<std::string> tooltip;
  PickerTarget target;
  uint32_t index = 0;
  PickerSection section = PickerSection::Volumes;
  bool operator==(const PickerRow&) const = default;
};

// The window's volumes as last read for the root picker. Reading lists the
// mount folders, which can block on a dead mount, so it runs in the
// background and the picker draws the last list.
struct ExplorerPickerVolumes {
  std::optional<std::vector<app::RootEntry>> list;
  std::chrono::steady_clock::time_point read_at;
  bool reading = false;
  // Tests hand in their own home and mount folders.
  std::function<std::vector<app::RootEntry>()> source;
};

// The location-syntax popover that is open: its trigger's id and where the
// trigger was pressed.
struct PathHintsOpen {
  std::string name;
  uint64_t index = 0;
  toolkit::Point anchor;
};

// What an explorer tab's search in files was started for: the query and
// its toggles, and the panels walked, left first.
struct ExplorerSearchKey {
  std::string text;
  bool match_case = false;
  bool whole_word = false;
  core::search_query::QueryMode kind = core::search_query::QueryMode::Text;
  std::vector<multi_search::PanelWalk> walks;
  bool operator==(const ExplorerSearchKey&) const = default;
};

// The tab's one walk. Dropping it stops the walk.
struct ExplorerMultiSearch {
  ExplorerSearchKey key;
  core::search_scan::SearchScan scan;
  std::vector<uint32_t> root_sides;  // the panel of each walk root
  size_t cursor = 0;                 // found files taken so far
  uint64_t found_files = 0;
};

// A key waiting for its quiet time, with the instant it was first seen.
struct PendingExplorerSearch {
  ExplorerSearchKey key;
  std::chrono::steady_clock::time_point since;
};

// A step of the find that opened a file whose matches were not known yet:
// once they are, its first match (forward) or its last becomes current.
struct ExplorerFindLanding {
  uint8_t side = 0;
  core::model::FileId file;
  bool forward = true;
  bool operator==(const ExplorerFindLanding&) const = default;
};

// One file the tab's search in files found, with its panel.
struct ExplorerFound {
  uint8_t side = 0;
  view::explorer::FoundFile found;
  bool operator==(const ExplorerFound&) const = default;
};

// An explorer tab's state: the find bar with its search over the panels'
// files, whether the find field holds the focus, the request to hand the
// focus on from that field to the panel, the two panels with the closed one
// and the focused one, and per side the root being probed.
struct ExplorerTabState {
  bool find_bar_open = false;
  bool find_toggles_seeded = false;
  view::search::FileSearchState search;
  bool find_field_focused = false;
  bool focus_handover = false;
  std::array<std::optional<ExplorerPanel>, 2> panels;
  bool panel_closed = false;
  size_t closed_side = 1;
  size_t active_panel = 0;
  // The side that takes the focus once a panel is mounted; cleared once both are.
  std::optional<size_t> pending_focus;
  // The tab's own view choices once it made one; the settings' until then.
  std::optional<bool> soft_wrap;
  std::optional<ViewColumns> columns;
  // Raised by every root change of a side: a probe started for an older
  // value lands on nothing.
  std::array<uint64_t, 2> root_generation{0, 0};
  // The root each side probes now, as given.
  std::array<std::optional<std::filesystem::path>, 2> pending_roots;
  // The side whose root was asked for last. Probes finish in any order;
  // the focus goes to the side asked last, not to the side whose probe
  // happened to finish last.
  std::optional<size_t> root_asked_last;
  // Record the tab's link in the history once that side is mounted.
  std::array<bool, 2> record_on_mount{false, false};
  std::array<EmptyPanelMode, 2> empty_mode{EmptyPanelMode::Picker, EmptyPanelMode::Picker};
  // Per side the picker's highlighted row, counted over the whole list, and
  // the one-shot request to scroll it into view.
  std::array<std::optional<size_t>, 2> picker_highlight{size_t(0), size_t(0)};
  std::array<bool, 2> picker_reveal{false, false};
  // The root a side's picker was opened from before the volumes were read:
  // its row is matched once they land.
  std::array<std::optional<std::filesystem::path>, 2> picker_match_root;
  // Per side: the user moved the panel to another root from the bar.
  std::array<bool, 2> rerooted{false, false};
  // The line under the panels.
  std::optional<std::string> notice;
  // Per side the inline images its panel showed in the last frame; the
  // window's image store keeps just these.
  std::array<std::set<image_store::ImageKey>, 2> images;
  // The search in files and the key waiting to replace it.
  std::optional<ExplorerMultiSearch> multi_search;
  std::optional<PendingExplorerSearch> search_key;
  // What the hits of both panels were last ordered from.
  view::explorer::ExplorerOrderCache find_order;
  std::optional<ExplorerFindLanding> find_landing;
  // The tab's explorer coordinator; dropping it stops the coordinator.
  std::shared_ptr<core::coordinator::explorer::ExplorerHandle> coordinator;
};

// One entry a compare from the explorer takes, with the path the comparison
// names it by.
struct CompareEntry {
  core::model::FileOrFolderId entry;
  std::filesystem::path path;
  bool is_folder() const { return std::holds_alternative<core::model::FolderId>(entry.value); }
  bool operator==(const CompareEntry&) const = default;
};

// What the explorer's compare would compare: an entry of each panel, or two
// selected entries of one panel.
struct CompareOffer {
  struct AcrossPanels {
    CompareEntry left, right;
    bool operator==(const AcrossPanels&) const = default;
  };
  struct WithinPanel {
    CompareEntry first, second;
    size_t side = 0;
    bool operator==(const WithinPanel&) const = default;
  };
  std::variant<AcrossPanels, WithinPanel> value;

  // The comparison's left and right locations.
  const CompareEntry& left() const;
  const CompareEntry& right() const;
  bool operator==(const CompareOffer&) const = default;
};

// The kind of one type-to-find search over a side's rows.
using FindStep = view::list_nav::FindMode;

// The list a type-to-find searches.
enum class FindTarget : uint8_t { Compare = 0, Explorer = 1, RepositoryTree = 2, RepositoryHistory = 3 };

// The window's open type-to-find: its list, the tab, the explorer side, and
// the query (never empty while open) with whether its last search missed.
struct TypeFind {
  FindTarget target = FindTarget::Explorer;
  size_t side = 0;
  app::TabId tab{0};
  std::string query;
  bool missed = false;
  bool operator==(const TypeFind&) const = default;
};

// A panel that receives what explorer copies and moves put into the folder
// it shows: its folder as an absolute host path and as the panel names it,
// the paths selected in it when the jobs started, and whether the panel had
// still to focus its first row by itself then.
struct Landing {
  app::TabId tab{0};
  uint8_t side = 0;
  std::filesystem::path host_root_path;
  std::filesystem::path panel_root_path;
  std::set<std::filesystem::path> selected_before;
  bool first_focus_owed = false;
  bool operator==(const Landing&) const = default;
};

// Per side the mounted panel's root, else the one being probed.
std::array<std::optional<std::filesystem::path>, 2> explorer_effective_roots(const ExplorerTabState& state);
}  // namespace quibra::ui
