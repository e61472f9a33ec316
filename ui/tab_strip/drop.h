#pragma once
// Where a dragged tab would land: the probes that record where a frame drew
// a window's pills, tabs and drop areas (its TabLayout), and the pure
// placement over that record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/app_state.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "ui/tab_strip/state.h"

namespace quibra::ui {

struct TabBounds;
struct TabLayout;

}  // namespace quibra::ui

namespace quibra::ui::tab_drag {

// An invisible canvas over its parent that hands the parent's bounds to
// `record` while the frame is prepainted, before any event of the next one.
toolkit::AnyElement layout_probe(std::function<void(const toolkit::Bounds&)> record);

// The four recorders, each holding the window's layout.
std::function<void(const toolkit::Bounds&)> record_tab(std::shared_ptr<TabLayout> layout, app::TabId tab);
std::function<void(const toolkit::Bounds&)> record_pill(std::shared_ptr<TabLayout> layout, app::TabId tab);
std::function<void(const toolkit::Bounds&)> record_strip(std::shared_ptr<TabLayout> layout);
std::function<void(const toolkit::Bounds&)> record_pin_area(std::shared_ptr<TabLayout> layout);

}  // namespace quibra::ui::tab_drag

namespace quibra::ui::tab_drag::drop {

enum class Axis : uint8_t { X, Y };

struct DropAt {
  size_t index = 0;
  DropZone zone = DropZone::Strip;
  bool operator==(const DropAt&) const = default;
};

// The pin area first (edges included), then the strip grown by 8 on every
// side; none elsewhere. `grab` is where the pointer holds the dragged tab.
std::optional<DropAt> drop_target(const TabLayout& layout, app::TabId dragged, toolkit::Point grab,
                                  toolkit::Size dragged_size, float pill_width, toolkit::Point pointer);

// The position among the entries, the dragged one left out, whose slot's
// centre is nearest the dragged tab's centre; the earlier slot wins a tie.
size_t place(std::span<const TabBounds> entries, app::TabId dragged, Axis axis, float extent, float position,
             float fraction);

}  // namespace quibra::ui::tab_drag::drop
