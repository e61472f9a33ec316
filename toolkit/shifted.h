#pragma once
// A child moved by an offset read when it is prepainted, not when it is
// laid out: a box whose content scrolls (a text row's sideways scroll) keeps
// its layout, and a subtree kept from frame to frame keeps its inputs, while
// the offset changes. Adds no layout node of its own; clips nothing.
#include <memory>

#include "toolkit/element.h"

namespace quibra::toolkit {

class Shifted : public Element {
 public:
  // `by` is read at every prepaint; null moves nothing.
  Shifted(AnyElement child, std::shared_ptr<const Point> by) : child_(std::move(child)), by_(std::move(by)) {}

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  AnyElement child_;
  std::shared_ptr<const Point> by_;
};

AnyElement shifted(AnyElement child, std::shared_ptr<const Point> by);

}  // namespace quibra::toolkit
