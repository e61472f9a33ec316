#pragma once
// A subtree kept from one frame to the next. Most frames show most boxes as
// they were; a kept subtree is built, and laid out, only when what it was
// made from changes, and the frame in between only prepaints and paints it.
//
//   kept(box_style, Inputs{...}, [](const Inputs& in, Window& w) { return build(in, w); })
//
// The subtree stays with the window at the kept element's place (its id
// path): a frame that does not show it there lets it go. It is laid out in
// an engine of its own to the bounds its parent gives the kept element, so
// its size must not depend on its content: `box` is the layout style of the
// subtree's root, and the root must not be sized by what it holds (clipped,
// or holding only absolute boxes). Boxes in it keep no state styles (hover,
// active, focus, drag-over or group hover): they would be read once.
#include <memory>
#include <optional>
#include <utility>

#include "toolkit/element.h"
#include "toolkit/layout.h"
#include "toolkit/style.h"

namespace quibra::toolkit {

// What a kept subtree is made from, and how: equal inputs make an equal
// subtree.
class KeptInputs {
 public:
  virtual ~KeptInputs() = default;
  // `other` is of the same type.
  virtual bool same(const KeptInputs& other) const = 0;
  virtual AnyElement make(Window& w) const = 0;
};

template <class In, class Make>
class KeptInputsOf final : public KeptInputs {
 public:
  KeptInputsOf(In in, Make make) : in_(std::move(in)), make_(std::move(make)) {}
  bool same(const KeptInputs& other) const override {
    return in_ == static_cast<const KeptInputsOf&>(other).in_;
  }
  AnyElement make(Window& w) const override { return make_(in_, w); }

 private:
  In in_;
  Make make_;
};

struct KeptTree;

class Kept : public Element {
 public:
  Kept(LayoutStyle box, std::shared_ptr<const KeptInputs> inputs) : box_(std::move(box)), inputs_(std::move(inputs)) {}

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  LayoutStyle box_;
  std::shared_ptr<const KeptInputs> inputs_;
  std::shared_ptr<KeptTree> tree_;
  float rem_ = 16;
  // This frame takes the tree's own layout.
  bool own_ = false;
};

// `make(inputs, window)` builds the subtree when the one kept at this place
// was made from other inputs (compared with ==), or there is none.
template <class In, class Make>
Kept kept(LayoutStyle box, In inputs, Make make) {
  return Kept(std::move(box), std::make_shared<const KeptInputsOf<In, Make>>(std::move(inputs), std::move(make)));
}

// While a kept subtree is painted: its boxes hand the window copies of
// their listeners and keep their own for the next frame.
bool painting_kept();
// While a kept subtree is laid out.
bool laying_out_kept();
// Called while laying out: the subtree read something the window does not
// have yet (an icon before its asset source), so it is built anew next frame.
void note_kept_unsettled();

}  // namespace quibra::toolkit
