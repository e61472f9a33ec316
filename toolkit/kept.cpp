#include "toolkit/kept.h"

#include <span>
#include <typeinfo>
#include <utility>

#include "toolkit/window.h"

namespace quibra::toolkit {

namespace {

thread_local int kept_painting = 0;
thread_local int kept_laying_out = 0;
thread_local bool kept_unsettled = false;

}  // namespace

// The subtree, and what its layouts were given.
struct KeptTree {
  std::shared_ptr<const KeptInputs> inputs;
  AnyElement root;
  // Where the last frame laid it out, in its parent's engine or its own.
  struct Place {
    Point at;
    Size size;
    uint64_t gid = 0;
    float rem = 0;
    uint32_t text_version = 0;
    bool operator==(const Place&) const = default;
  };
  // The text style it inherits, copied only when it changes.
  std::optional<TextStyle> text;
  uint32_t text_version = 0;
  std::optional<Place> last;
  // Its own engine, laid out at `own_place`; while it holds, a frame that
  // finds the tree there lays out nothing of it.
  std::unique_ptr<LayoutEngine> engine;
  std::optional<Place> own_place;
  // The frame that last showed it: a tree shows once a frame.
  int frame = -1;
  // Built from what the window did not have yet: not shown again.
  bool unsettled = false;
};

namespace {
// What the window keeps at the kept element's place.
struct KeptSlot {
  std::shared_ptr<KeptTree> tree;
};
}  // namespace

bool painting_kept() { return kept_painting > 0; }
bool laying_out_kept() { return kept_laying_out > 0; }
void note_kept_unsettled() {
  if (kept_laying_out > 0) kept_unsettled = true;
}

namespace {
// Lays the root out in the window's current engine; true when it read
// something the window does not have yet.
bool lay_out_tree(Element& root, LayoutId& id, Window& w) {
  const bool outer = std::exchange(kept_unsettled, false);
  ++kept_laying_out;
  id = root.layout(w);
  --kept_laying_out;
  const bool unsettled = kept_unsettled;
  kept_unsettled = outer || unsettled;
  return unsettled;
}
}  // namespace

LayoutId Kept::request_layout(Window& w) {
  rem_ = w.current_rem();
  KeptSlot& slot = w.element_state<KeptSlot>(global_id());
  const int frame = w.frames_drawn();
  const bool reusable = slot.tree && !slot.tree->unsettled && slot.tree->frame != frame &&
                        typeid(*slot.tree->inputs) == typeid(*inputs_) && slot.tree->inputs->same(*inputs_);
  if (reusable) {
    tree_ = slot.tree;
  } else {
    tree_ = std::make_shared<KeptTree>();
    tree_->inputs = inputs_;
    tree_->root = inputs_->make(w);
    // Two kept elements at one place in one frame (equal ids): the second
    // is built for this frame only.
    if (!slot.tree || slot.tree->frame != frame) slot.tree = tree_;
  }
  KeptTree& t = *tree_;
  t.frame = frame;
  if (t.text != w.text_style()) {
    t.text = w.text_style();
    ++t.text_version;
  }
  own_ = t.root && t.own_place && t.own_place->gid == global_id() && t.own_place->rem == rem_ &&
         t.own_place->text_version == t.text_version;
  // Laid out in place, with the rest of the frame, when it is new or moves:
  // the parent's engine keeps what subtrees like it gave last frame.
  if (!t.root || own_) return w.layout_engine().add_node(box_);
  LayoutId id;
  t.unsettled = lay_out_tree(*t.root, id, w);
  return id;
}

namespace {
// The subtree in its own engine, placed where the parent's engine put the
// kept box, so that every position is summed as it would be there, to the
// last bit.
void lay_out_own(KeptTree& t, Window& w, const KeptTree::Place& place) {
  LayoutEngine* outer = w.layout_engine_ptr();
  if (!t.engine) t.engine = std::make_unique<LayoutEngine>();
  LayoutEngine& engine = *t.engine;
  w.set_layout_engine(&engine);
  engine.clear();
  w.push_rem(place.rem);
  w.push_text_style(*t.text);
  w.push_id_level(place.gid, 0);
  LayoutId root;
  t.unsettled = lay_out_tree(*t.root, root, w) || t.unsettled;
  w.pop_id_level();
  w.pop_text_style();
  w.pop_rem();
  LayoutStyle at;
  at.position = Position::Absolute;
  at.inset.left = Length::px(place.at.x);
  at.inset.top = Length::px(place.at.y);
  at.width = Length::px(place.size.width);
  at.height = Length::px(place.size.height);
  const LayoutId placed = engine.add_node(at, std::span<const LayoutId>(&root, 1));
  const LayoutId top = engine.add_node(LayoutStyle{}, std::span<const LayoutId>(&placed, 1));
  engine.compute(top, place.size, place.rem);
  w.set_layout_engine(outer);
}
}  // namespace

void Kept::do_prepaint(Window& w, const Bounds& b) {
  KeptTree& t = *tree_;
  if (!t.root) return;
  LayoutEngine* outer = w.layout_engine_ptr();
  const KeptTree::Place place{outer->bounds(layout_id()).origin, b.size, global_id(), rem_, t.text_version};
  if (!own_) {
    t.root->prepaint(w);
    // Where it stood still for two frames it is likely to stay: laid out in
    // its own engine now, for the frames to come.
    if (t.last == place && !t.unsettled) {
      lay_out_own(t, w, place);
      t.own_place = place;
    }
    t.last = place;
    return;
  }
  w.set_layout_engine(t.engine.get());
  if (place != *t.own_place) {
    // Moved or resized: laid out again, and in place from next frame on.
    lay_out_own(t, w, place);
    t.own_place.reset();
  }
  t.root->prepaint(w);
  w.set_layout_engine(outer);
  t.last = place;
}


void Kept::do_paint(Window& w, const Bounds&) {
  if (!tree_->root) return;
  ++kept_painting;
  tree_->root->paint(w);
  --kept_painting;
}

}  // namespace quibra::toolkit
