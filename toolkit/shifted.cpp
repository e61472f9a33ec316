/*
 * Hands layout, prepaint and paint on to the child and pushes the offset only around prepaint, so
 * a changed offset shows from the next prepaint on.
 */
#include "toolkit/shifted.h"

#include "toolkit/window.h"

namespace quibra::toolkit {

LayoutId Shifted::request_layout(Window& w) { return child_->layout(w); }

void Shifted::do_prepaint(Window& w, const Bounds&) {
  w.push_offset(by_ ? *by_ : Point{});
  child_->prepaint(w);
  w.pop_offset();
}

void Shifted::do_paint(Window& w, const Bounds&) { child_->paint(w); }

AnyElement shifted(AnyElement child, std::shared_ptr<const Point> by) {
  return std::make_unique<Shifted>(std::move(child), std::move(by));
}

}  // namespace quibra::toolkit
