#pragma once
// Probes: empty elements laid over what they measure, written while the
// frame is prepainted and read by the next frame. A probe asks for another
// frame only when its value moved far enough to matter.
#include <functional>
#include <memory>
#include <optional>

#include "toolkit/element.h"
#include "toolkit/geometry.h"

namespace quibra::ui::layout_probe {

// Below this a moved value asks for no frame.
inline constexpr float kThreshold = 0.5f;

// Stores `value` into `cell`; true when it differs by more than `threshold`
// from what the cell held, or from `unset` while the cell was empty (always
// true then without `unset`).
bool store(std::optional<float>& cell, float value, std::optional<float> unset = std::nullopt,
           float threshold = kThreshold);

// An absolutely placed element filling its parent; `measure` sees its bounds
// in every prepaint.
toolkit::AnyElement probe(toolkit::ElementId id, std::function<void(const toolkit::Bounds&, toolkit::Window&)> measure);

// The status bar's top edge in window coordinates; a move of more than 0.5
// draws another frame.
toolkit::AnyElement status_bar_edge(std::shared_ptr<std::optional<float>> cell);

}  // namespace quibra::ui::layout_probe
