#pragma once
// The window's own scroll areas: every scrollable panel that wears the
// overlay scroll chrome registers its area in every frame under a stable id.
// The registry keeps what the toolkit's scrolling lacks: a wheel notch's
// glide to its target, snapping to whole rows, the direct follow of touchpad
// deltas with a settle to the row grid once the fingers are quiet, and the
// detection of moves made by someone else. Interface thread only.
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/element.h"
#include "toolkit/geometry.h"

namespace quibra::ui {

// One area: a name per kind of panel and an index telling instances apart
// ("panel-log", 0).
struct ScrollAreaId {
  std::string name;
  uint64_t index = 0;
  bool operator==(const ScrollAreaId&) const = default;
  auto operator<=>(const ScrollAreaId&) const = default;
};

// What an area scrolls. The offset's y is 0 at the top and negative further
// down, as the toolkit's.
class ScrollBarHandle {
 public:
  virtual ~ScrollBarHandle() = default;
  // Window coordinates, as last laid out.
  virtual toolkit::Bounds viewport() const = 0;
  virtual toolkit::Point offset() const = 0;
  virtual void set_offset(toolkit::Point offset) = 0;
  virtual toolkit::Size content_size() const = 0;
};

// A plain box's or a uniform list's scroll handle; the toolkit gives both
// the same kind of handle.
class ToolkitScroll final : public ScrollBarHandle {
 public:
  explicit ToolkitScroll(toolkit::ScrollHandle handle) : handle_(std::move(handle)) {}
  toolkit::Bounds viewport() const override { return handle_.viewport(); }
  toolkit::Point offset() const override { return handle_.offset(); }
  void set_offset(toolkit::Point offset) override { handle_.set_offset(offset); }
  toolkit::Size content_size() const override { return handle_.content_size(); }

 private:
  toolkit::ScrollHandle handle_;
};

// The terminal grid's scroll state, which the terminal view implements.
class TerminalScroll : public ScrollBarHandle {};

using ScrollClock = std::chrono::steady_clock;

// The state of one registered area. Positions are px from the top,
// positive downwards.
struct Area {
  enum class Outcome : uint8_t { Animating = 0, Moved = 1, Unchanged = 2 };

  // Positions snap to multiples of it when present and above 0.
  std::optional<double> row_step;
  // The y offset the last animation step wrote to the handle.
  std::optional<float> written;
  // The last direct move; present while a settle is owed.
  std::optional<ScrollClock::time_point> last_follow;
  double current = 0;
  double target = 0;
  bool animating = false;
  std::shared_ptr<ScrollBarHandle> handle;
  // The frame in which the area was last registered.
  uint64_t generation = 0;
  // The handle's offset at the pointer's last move over the area, y clamped
  // to the range.
  std::optional<toolkit::Point> hover;

  // How far the area scrolls: content minus viewport, never below 0.
  double max_y() const;
  // The handle's position.
  double position() const;
  // Sets the position at once, snapped and clamped.
  void jump(double y);
  // A wheel step of `delta` px (positive downwards): eased towards its
  // target (the pump moves the handle), or moved at once.
  Outcome wheel(bool ease, double delta);
  // A direct move by `delta` px that owes a settle.
  Outcome follow(ScrollClock::time_point now, double delta);
  // One step of the animation by the fraction `k` of what remains; false
  // once it no longer animates.
  bool step(double k);

  // Someone else moved the handle during an animation: it stops where the
  // handle is.
  void stop_if_moved_outside();
  double snap(double v) const;
  void set_handle(double y);
};

// The chrome's thumb along a track of `track` px.
struct Thumb {
  double top = 0;
  double length = 0;
};
// A range of 0 or less gives a thumb filling the track. A thumb is at
// least 24 px, unscaled, and never longer than its track.
Thumb thumb_geometry(double track, double range, double position);

struct SettleOutcome {
  bool needs_pump = false;     // some area started easing
  bool still_pending = false;  // some follow is not yet quiet long enough
};

// The chrome's thumb held by the pointer: the area and the grab offset from
// the thumb's top.
struct AreaDrag {
  ScrollAreaId id;
  float grab = 0;
};

struct StampedScrollHandle {
  toolkit::ScrollHandle handle;
  uint64_t generation = 0;
};

class ScrollAreas {
 public:
  // Quiet time after the last follow before its settle.
  static constexpr std::chrono::milliseconds kSettleQuiet{120};

  // Stamps the area for this frame; a new one starts at rest, a known one
  // keeps its position state and takes the new handle and step.
  void register_area(const ScrollAreaId& id, std::shared_ptr<ScrollBarHandle> handle, std::optional<float> step);
  Area* find(const ScrollAreaId& id);
  // Whether another area registered this frame lies under the point, nested
  // in `id` (no larger, not the same bounds) and able to scroll.
  bool inner_area_at(const ScrollAreaId& id, toolkit::Point p) const;
  // Advances every animation by `dt` seconds; true while any still animates.
  bool tick(double dt);
  // Settles each area whose last follow is quiet long enough.
  SettleOutcome settle_due(ScrollClock::time_point now);
  // The start of a frame: drops what the last frame did not register, then
  // counts the new frame.
  void sweep();
  // The cached toolkit handle for `id`, made on first use, stamped for this
  // frame.
  toolkit::ScrollHandle handle(const ScrollAreaId& id);
  bool animating() const;

  std::map<ScrollAreaId, Area> areas;
  std::map<ScrollAreaId, StampedScrollHandle> handles;
  uint64_t generation = 0;
  std::optional<AreaDrag> drag;
  // A settle task is running.
  bool settle_pending = false;
};

// The registry, lent to one operation at a time: a nested borrow is a
// programming error.
class ScrollAreasCell {
 public:
  class Borrow {
   public:
    explicit Borrow(ScrollAreasCell& cell);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ScrollAreas& operator*() const { return cell_.areas_; }
    ScrollAreas* operator->() const { return &cell_.areas_; }

   private:
    ScrollAreasCell& cell_;
  };
  Borrow borrow() { return Borrow(*this); }
  bool borrowed() const { return borrowed_; }

 private:
  ScrollAreas areas_;
  bool borrowed_ = false;
};

// What a panel asks of its chrome.
struct ScrollChromeOptions {
  // Row step in px; also the px of one wheel line.
  std::optional<float> row_step;
  // No bar and no bar hit box; the wheel is still taken.
  bool hide_bar = false;
};

}  // namespace quibra::ui
