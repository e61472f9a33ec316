/*
 * Decides where a new window opens and records where an open one stands, with placements filed
 * under a text key for the display arrangement. persist_window_geometry writes a placement under
 * that key; restore_window_options builds the key again from the current displays, looks the
 * placement up and lets placement_options turn it into window options. Both take one DisplaySet
 * first and use it throughout, so the key and the placement refer to the same arrangement. Stored
 * placements are found again by exact text, so a change to the key format leaves earlier ones
 * unmatched.
 */
#include "ui/shell/window_geometry.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/layout.h"
#include "toolkit/application.h"
#include "toolkit/window.h"

namespace quibra::ui::window_geometry {

using toolkit::Bounds;
using toolkit::DisplayInfo;
using toolkit::Point;
using toolkit::Size;

namespace {

// Whole pixels in the shortest form of a float: 1920, and -0 for a
// rounded negative zero.
std::string pixel_text(float v) { return fmt::format("{}", std::round(v)); }

float overlap(float a, float a_len, float b, float b_len) {
  // Spans that touch or lie apart give 0 instead of a negative length: 0 to 100 against 60 to 200
  // gives 40.
  return std::max(0.0f, std::min(a + a_len, b + b_len) - std::max(a, b));
}

// At least half of the rectangle's width and half of its height lie in the area.
bool half_visible(const Bounds& rect, const Bounds& area) {
  // The axes are tested separately and exactly half passes, so a window with a quarter of its area
  // showing can still count as visible.
  return overlap(rect.origin.x, rect.size.width, area.origin.x, area.size.width) >= rect.size.width / 2 &&
         overlap(rect.origin.y, rect.size.height, area.origin.y, area.size.height) >= rect.size.height / 2;
}

// std::max(v, floor) would return a NaN v, because the comparison with it is false.
float at_least(float v, float floor) { return std::isnan(v) ? floor : std::max(v, floor); }

Size raised(Size s) { return {at_least(s.width, kMinimumSize.width), at_least(s.height, kMinimumSize.height)}; }

// The default size, fitted to the area and centred in it; none for an
// area without room.
std::optional<Bounds> centred(Size want, const Bounds& area) {
  if (!(area.size.width > 0) || !(area.size.height > 0)) return std::nullopt;
  // The area wins over the wanted size here, even below kMinimumSize. For 1200 × 800 in a 1920 ×
  // 1040 area at the origin, the result starts at 360, 120.
  Size s{std::min(want.width, area.size.width), std::min(want.height, area.size.height)};
  return Bounds{{area.origin.x + std::floor((area.size.width - s.width) / 2),
                 area.origin.y + std::floor((area.size.height - s.height) / 2)},
                s};
}

// Pulled onto the area: near its top-left corner, no larger than the area
// leaves room for, never below the minimum.
Bounds replaced(Size size, const Bounds& area) {
  // The minimum is applied last and so wins over the area: a 400 wide area leaves 380, which is
  // raised to 480 and reaches past the edge. In a 1920 × 1040 area, 3000 × 500 becomes 1900 × 500.
  Size fit{std::max(std::min(size.width, area.size.width - kReplaceSpare), kMinimumSize.width),
           std::max(std::min(size.height, area.size.height - kReplaceSpare), kMinimumSize.height)};
  return {{area.origin.x + kReplaceInset, area.origin.y + kReplaceInset}, fit};
}

// The result points into the set's vector, so it is valid just as long as the set lives unchanged.
const DisplayInfo* by_id(const DisplaySet& set, toolkit::DisplayId id) {
  for (const DisplayInfo& d : set.displays)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace

DisplaySet current_displays(toolkit::Platform& platform) {
  return DisplaySet{platform.displays(), platform.primary_display(), platform.is_x11()};
}

std::string display_identity(const DisplayInfo& display) {
  if (display.uuid) return *display.uuid;
  return fmt::format("id-{}", display.id.value);
}

std::string display_config_key(std::span<const DisplayInfo> displays) {
  if (displays.empty()) return std::string(kNoDisplayKey);
  std::vector<std::string> parts;
  parts.reserve(displays.size());
  for (const DisplayInfo& d : displays)
    parts.push_back(fmt::format("{}:{}:{}:{}:{}", display_identity(d), pixel_text(d.bounds.origin.x),
                                pixel_text(d.bounds.origin.y), pixel_text(d.bounds.size.width),
                                pixel_text(d.bounds.size.height)));
  // Sorting makes the key independent of the order in which the platform lists the displays. A
  // single display numbered 1 gives "id-1:0:0:1920:1080"; moving or resizing it gives another key,
  // and with it another placement.
  std::sort(parts.begin(), parts.end());
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key += '|';
    key += part;
  }
  return key;
}

std::string current_display_config_key(toolkit::Application& app) {
  return display_config_key(app.platform().displays());
}

std::optional<toolkit::DisplayId> resolve_display_ref(std::span<const DisplayInfo> displays,
                                                      std::string_view stored) {
  for (const DisplayInfo& d : displays) {
    // These forms must keep accepting what display_identity writes, or a stored placement loses
    // its display.
    if (d.uuid && *d.uuid == stored) return d.id;
    const std::string number = std::to_string(d.id.value);
    if (stored == "id-" + number || stored == number) return d.id;
  }
  return std::nullopt;
}

toolkit::WindowOptions placement_options(const DisplaySet& set, const std::optional<WindowSettings>& placement) {
  toolkit::WindowOptions options;
  options.minimum_size = kMinimumSize;
  options.app_id = kAppId;
  if (!placement) {
    // Without a primary display, or with one that has no room, the bounds stay unset.
    if (set.primary)
      if (auto rect = centred(kDefaultSize, set.primary->visible_bounds))
        options.bounds = toolkit::WindowBounds{toolkit::WindowBoundsKind::Windowed, *rect};
    return options;
  }

  std::optional<toolkit::DisplayId> resolved;
  if (placement->display.display_id) resolved = resolve_display_ref(set.displays, *placement->display.display_id);
  const DisplayInfo* named = resolved ? by_id(set, *resolved) : nullptr;
  const DisplayInfo* primary = set.primary ? &*set.primary : nullptr;
  const Size size = raised({placement->size.width, placement->size.height});
  // Tests the stored numbers and not `size`, in which a NaN has already been replaced by the
  // minimum.
  const bool finite = std::isfinite(placement->position.x) && std::isfinite(placement->position.y) &&
                      std::isfinite(placement->size.width) && std::isfinite(placement->size.height);

  std::optional<Bounds> rect;
  if (finite && !set.positions_known) {
    // Only the size means anything: fitted to the display, centred on it.
    const DisplayInfo* chosen = named ? named : primary;
    if (chosen) {
      // Just the size of the pulled-back rectangle is used. In a 1920 × 1040 area a stored 2500 ×
      // 700 is cut to 1900 × 700 and then centred at 10, 170.
      rect = centred(replaced(size, chosen->visible_bounds).size, chosen->visible_bounds);
      options.display = chosen->id;
    } else {
      rect = Bounds{{placement->position.x, placement->position.y}, size};
    }
  } else if (finite) {
    Bounds stored{{placement->position.x, placement->position.y}, size};
    const DisplayInfo* chosen = named;
    // A display named in the placement wins even if the rectangle lies on another one; the search
    // runs only when no name resolved.
    if (!chosen)
      for (const DisplayInfo& d : set.displays)
        if (half_visible(stored, d.visible_bounds)) {
          chosen = &d;
          break;
        }
    if (!chosen) chosen = primary;
    rect = stored;
    if (chosen) {
      // On a visible area of 1920 × 1040 at the origin, an 800 wide window at x = 1500 shows 420
      // pixels and stays put. At x = 1600 it shows 320, less than half, and moves to 10, 10.
      if (!half_visible(stored, chosen->visible_bounds)) rect = replaced(size, chosen->visible_bounds);
      options.display = chosen->id;
    }
  } else if (named) {
    // Some stored number is not finite, so position and size are both dropped for the default
    // size. The fullscreen and maximized flags still apply below.
    options.display = named->id;
    rect = centred(kDefaultSize, named->visible_bounds);
  } else if (primary) {
    rect = centred(kDefaultSize, primary->visible_bounds);
  }

  // Reached without a rectangle when there is no display to use or its area has no room. The flags
  // are then dropped too, though options.display may already be set.
  if (!rect) return options;
  // Fullscreen wins when both flags are set.
  toolkit::WindowBoundsKind kind = placement->fullscreen  ? toolkit::WindowBoundsKind::Fullscreen
                                   : placement->maximized ? toolkit::WindowBoundsKind::Maximized
                                                          : toolkit::WindowBoundsKind::Windowed;
  options.bounds = toolkit::WindowBounds{kind, *rect};
  return options;
}

toolkit::WindowOptions restore_window_options(const app::LayoutStore* layout,
                                              const std::optional<WindowGeometry>& geometry,
                                              toolkit::Application& app) {
  DisplaySet set = current_displays(app.platform());
  const std::string key = display_config_key(set.displays);
  std::optional<WindowSettings> placement;
  // A geometry recorded under another arrangement is ignored, since its coordinates belong to
  // displays placed differently.
  if (geometry && geometry->display_key == key) {
    placement = geometry->window;
  } else if (layout) {
    auto snapshot = layout->snapshot();
    if (auto it = snapshot.windows_by_display_key.find(key); it != snapshot.windows_by_display_key.end())
      placement = it->second;
  }
  return placement_options(set, placement);
}

WindowSettings window_settings(const DisplaySet& set, const toolkit::WindowBounds& bounds,
                               std::optional<toolkit::DisplayId> display) {
  WindowSettings s;
  // The restore rectangle is recorded whatever the kind, and the kind goes into the two flags,
  // which is what placement_options needs to build the bounds again.
  s.size = {bounds.restore.size.width, bounds.restore.size.height};
  s.maximized = bounds.kind == toolkit::WindowBoundsKind::Maximized;
  s.fullscreen = bounds.kind == toolkit::WindowBoundsKind::Fullscreen;
  // Size and flags have to be set before this return; position and display keep their defaults.
  if (!set.positions_known) return s;
  s.position = {bounds.restore.origin.x, bounds.restore.origin.y};
  if (display)
    if (const DisplayInfo* d = by_id(set, *display)) s.display.display_id = display_identity(*d);
  return s;
}

WindowGeometry persist_window_geometry(app::LayoutStore* layout, toolkit::Window& window, toolkit::Application& app) {
  DisplaySet set = current_displays(app.platform());
  const toolkit::PlatformWindow& w = window.platform_window();
  WindowGeometry geometry{display_config_key(set.displays), window_settings(set, w.window_bounds(), w.display())};
  if (layout) {
    // Bounds events come in bursts while a window is dragged; an unchanged
    // placement does not wake the writer.
    auto stored = layout->snapshot().windows_by_display_key;
    // A missing entry and a differing one both lead to a write. The iterator points into the local
    // copy of the map, which must outlive the comparison.
    auto it = stored.find(geometry.display_key);
    if (it == stored.end() || it->second != geometry.window)
      layout->update([&](app::layout::Layout& l) { l.windows_by_display_key[geometry.display_key] = geometry.window; });
  }
  return geometry;
}

std::optional<std::pair<toolkit::DisplayId, Bounds>> display_at(std::span<const DisplayInfo> displays, Point p) {
  if (displays.empty()) return std::nullopt;
  for (const DisplayInfo& d : displays) {
    const Bounds& b = d.bounds;
    // The right and bottom edges are excluded, so a point on the border of two adjoining displays
    // belongs to one of them: with two 1920 wide displays side by side from 0, x = 1920 is on the
    // second.
    if (p.x >= b.origin.x && p.x < b.origin.x + b.size.width && p.y >= b.origin.y &&
        p.y < b.origin.y + b.size.height)
      return std::pair{d.id, b};
  }
  const DisplayInfo* nearest = nullptr;
  double best = 0;
  for (const DisplayInfo& d : displays) {
    double dx = double(d.bounds.origin.x) + d.bounds.size.width / 2.0 - p.x;
    double dy = double(d.bounds.origin.y) + d.bounds.size.height / 2.0 - p.y;
    double dist = dx * dx + dy * dy;
    // Squared distances order the displays just as real ones would. Testing `nearest` first
    // accepts the first display unconditionally, so the pointer is set after the loop even if the
    // point holds a NaN.
    if (!nearest || dist < best) {
      nearest = &d;
      best = dist;
    }
  }
  return std::pair{nearest->id, nearest->bounds};
}

std::optional<std::pair<toolkit::DisplayId, Bounds>> global_display_at(toolkit::Application& app, Point point) {
  return display_at(app.platform().displays(), point);
}

WindowSettings settings_at_global(toolkit::Application&, Point origin, Size size) {
  // The size is taken as given; placement_options raises it to the minimum if a window is opened
  // from these settings.
  WindowSettings s;
  s.position = {origin.x, origin.y};
  s.size = {size.width, size.height};
  return s;
}

}  // namespace quibra::ui::window_geometry
