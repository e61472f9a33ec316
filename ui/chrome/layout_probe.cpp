/*
 * Measures elements during prepaint and asks for another frame once a reading has moved. Both
 * concrete probes go through one invisible canvas, whose callback writes the reading into a cell
 * shared with the owner. The cell holds its new value before the refresh is requested, so the next
 * frame can read it.
 */
#include "ui/chrome/layout_probe.h"

#include <cmath>

#include "toolkit/window.h"
#include "ui/chrome/state.h"

namespace quibra::ui {

using namespace toolkit;

namespace layout_probe {

bool store(std::optional<float>& cell, float value, std::optional<float> unset, float threshold) {
  // The cell is overwritten even when the answer is false, so each reading is compared with the
  // one just before it: from 100, a reading of 100.4 is kept but returns false.
  const std::optional<float> before = cell ? cell : unset;
  cell = value;
  return !before || std::abs(*before - value) > threshold;
}

AnyElement probe(ElementId id, std::function<void(const Bounds&, Window&)> measure) {
  return into_any(canvas<bool>(
                      [measure = std::move(measure)](const Bounds& b, Window& w) {
                        measure(b, w);
                        return true;
                      },
                      [](const Bounds&, bool&, Window&) {})
                      .id(std::move(id))
                      .absolute()
                      .top(px(0))
                      .left(px(0))
                      .size_full());
}

AnyElement status_bar_edge(std::shared_ptr<std::optional<float>> cell) {
  // The callback holds the cell weakly: once the owners drop it, a later prepaint does nothing.
  std::weak_ptr<std::optional<float>> weak = cell;
  return probe("status-bar-edge-probe", [weak](const Bounds& b, Window& w) {
    auto c = weak.lock();
    if (c && store(*c, b.origin.y)) w.refresh();
  });
}

}  // namespace layout_probe

AnyElement MenuBarWidth::probe(std::shared_ptr<MenuBarWidth> cell, float scale) {
  std::weak_ptr<MenuBarWidth> weak = cell;
  return layout_probe::probe("menu-bar-width-probe", [weak, scale](const Bounds& b, Window& w) {
    auto c = weak.lock();
    // Guards the division below. At scale 2 a measured 660 is stored as 330, so the cell is
    // independent of the scale.
    if (!c || scale <= 0) return;
    // The layout read 330 until now: only a real difference costs a frame.
    if (layout_probe::store(c->width, b.size.width / scale, kUnmeasured)) w.refresh();
  });
}

}  // namespace quibra::ui
