#pragma once
// The tab strip's state: the captioned tabs it draws, their hover colours and
// the application's tab drag as a window frame reads it.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "app/tab_caption.h"
#include "toolkit/application.h"
#include "toolkit/entity.h"
#include "toolkit/geometry.h"

namespace quibra::toolkit {
struct GlobalTheme;
}

namespace quibra::ui {

class UiRoot;

// Follows the order of the tab context's variant.
enum class TabKind : uint8_t { Compare, Explore, Settings, Repository };

// How much a tab of a given width shows; narrowest last.
enum class TabFit : uint8_t { Full, Collapsed, Initials, Mark, IconOnly };

// How a caption segment is drawn.
enum class SegmentKind : uint8_t { Name, Detail, Separator, Mark, PathMiddle };

struct LabelSegment {
  std::string text;
  SegmentKind kind = SegmentKind::Name;
  uint8_t tone = 0;  // a folder mark's colour
  bool operator==(const LabelSegment&) const = default;
};

struct LabelLine {
  std::vector<LabelSegment> segments;
  bool secondary = false;  // the smaller second line
  bool operator==(const LabelLine&) const = default;
};

using LabelLines = std::vector<LabelLine>;

struct TabCaptionRecord {
  LabelLines caption;
  TabKind kind = TabKind::Explore;
  app::tab_caption::CaptionInput input;
};

// A repository tab's caption also changes with its summary, which the
// caption input does not carry.
struct TabLabelKey {
  size_t variant = 0;
  std::optional<std::string> left, right;
  std::optional<std::string> select, summary;
  bool operator==(const TabLabelKey&) const = default;
};

struct TabLabel {
  TabLabelKey key;
  app::tab_caption::CaptionInput input;
  TabKind kind = TabKind::Explore;
};

// The window's cached caption inputs by tab.
class TabLabels {
 public:
  // Each tab with its caption record, in tab order; `summaries` holds the
  // repository caption summary of a repository tab by its id.
  std::vector<std::pair<app::Tab, TabCaptionRecord>> refresh(const std::vector<app::Tab>& tabs,
                                                             const std::map<app::TabId, std::string>& summaries);
  const std::map<app::TabId, TabLabel>& entries() const { return entries_; }
  // How often a host path was turned into a caption's side path (tests).
  static size_t& side_paths_made();

 private:
  std::map<app::TabId, TabLabel> entries_;
  // The last refresh's tabs in order with their keys, and the captions made
  // from them: each caption depends on every tab's, and most frames change
  // none of them.
  std::vector<std::pair<app::TabId, TabLabelKey>> last_keys_;
  std::vector<LabelLines> last_lines_;
};

// The fonts and colours of tab hover cards, resolved once per frame.
struct HoverPalette {
  std::string font;
  toolkit::Rgba text, shared, muted;
  std::array<toolkit::Rgba, 2> pill{}, mark{}, key{};
  float scale = 1;
  static HoverPalette resolve(const toolkit::GlobalTheme& theme, float scale);
};

}  // namespace quibra::ui

namespace quibra::ui::tab_bar {

using CaptionedTab = std::pair<app::Tab, TabCaptionRecord>;

}  // namespace quibra::ui::tab_bar

namespace quibra::ui {

// Where a dragged tab lands: the title bar's pin area or the strip.
enum class DropZone : uint8_t { Pinned = 0, Strip = 1 };

// Where a dragged tab would land if let go now: the index counts the
// target group with the dragged tab left out.
struct DropTarget {
  toolkit::WindowId window = 0;
  size_t index = 0;
  DropZone zone = DropZone::Strip;
  bool operator==(const DropTarget&) const = default;
};

// The one tab drag of the application. Only the window it began in changes
// it; every window reads it to show where the tab would land.
struct TabDrag {
  // The pressed tab with the caption the strip made for it at the press.
  std::optional<std::pair<app::Tab, TabCaptionRecord>> snapshot;
  std::optional<LabelLines> caption_lines;
  std::optional<DropTarget> drop_target;
  toolkit::WindowId origin_window = 0;
  app::TabId tab;
  // Logical pixels in the origin window's coordinates.
  toolkit::Point press_at, pointer_at;
  // Where the pointer holds the tab, from its laid-out origin.
  toolkit::Point grab_offset;
  toolkit::Size tab_size;
  toolkit::Point strip_origin;
  toolkit::Size window_size;
  // The application window under the pointer, and the pointer in it.
  std::optional<toolkit::WindowId> hover_window;
  toolkit::Point hover_point;
  bool may_leave = false;   // may go to another window or a window of its own
  bool started = false;     // moved far enough to be a drag
  bool tear_armed = false;  // letting go now detaches the tab
};

// A tab pulled out of its window while the button stays held: it moves in
// a window of its own that follows the pointer until it is let go, docks in
// another window's strip, or goes back home.
struct TearOff {
  using Clock = std::chrono::steady_clock;
  // Where the tab came from, for a cancel.
  struct Home {
    // One of several tabs: its group and its index within the group.
    struct Tab {
      bool pinned = false;
      uint64_t slot = 0;
    };
    // The window's only tab: the window's corner before the move, device pixels.
    struct Window {
      std::pair<double, double> top_left;
    };
    std::variant<Tab, Window> place;
  };
  // The torn window follows the pointer. `armed` once a tick found no strip
  // under it, which docking needs; `move_seen` once the window manager was
  // seen moving it.
  struct Moving {
    bool armed = false;
    bool move_seen = false;
    toolkit::Subscription bounds_watch;
    toolkit::WindowId window = 0;
    toolkit::WeakEntity<UiRoot> root;
    std::optional<Clock::time_point> still_since;
    toolkit::WindowId home_window = 0;
  };
  // The tab was just moved into this window; the next tick resumes the drag.
  struct Docking {
    toolkit::WindowId window = 0;
    toolkit::WeakEntity<UiRoot> root;
  };
  // The drag goes on as an ordinary tab drag of this window.
  struct Resumed {
    toolkit::WindowId window = 0;
    toolkit::WeakEntity<UiRoot> root;
  };
  using Phase = std::variant<Moving, Docking, Resumed>;

  TabDrag drag;
  Clock::time_point started_at;
  std::optional<Home> home;
  Phase phase;
  uint64_t generation = 0;
};

// Where a docked drag was resumed: it tears off again only farther away.
struct TearResume {
  toolkit::WindowId window = 0;
  toolkit::Point resumed_at;  // logical pixels of that window
};

// One pinned tab's pill: its folder mark (text, tone) and its text.
struct PillSpec {
  std::optional<std::pair<std::string, uint8_t>> mark;
  std::string text;
  bool operator==(const PillSpec&) const = default;
};

// The window's pinned tabs as the title bar lays them out, in tab order.
struct PillSpecs {
  std::optional<size_t> active;
  std::vector<PillSpec> specs;
  std::vector<float> widths;  // what each reserves in the title bar
};

}  // namespace quibra::ui
