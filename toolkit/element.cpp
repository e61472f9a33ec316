/*
 * Takes a tree of elements through three passes: layout adds nodes to the window's engine,
 * prepaint reads the computed bounds back and registers hitboxes, and paint fills the scene and
 * hands listeners to the window. A pass relies on members the one before stored, such as ids,
 * bounds and resolved styles, so their order is fixed. Boxes recurse into their children, while
 * UniformList and Anchored lay their content out during prepaint, in an engine of its own. Scroll
 * offsets sit in state shared by copies of a handle, so a wheel listener moves what the next
 * prepaint reads.
 */
#include "toolkit/element.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <span>

#include "base/invariant.h"
#include "toolkit/element_pool.h"
#include "toolkit/kept.h"
#include "toolkit/layout_memo.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

namespace {

// The shifted copies of h make the result depend on the order of folding, so equal keys have to be
// folded in the same order to match.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Scales alpha alone: a colour of alpha 0.5 under opacity 0.5 is drawn at 0.25.
Rgba fade(Rgba c, float o) { return c.with_alpha(c.a * o); }

// A window-wide listener for events of type E, as Window::on_mouse_event
// registers it, but holding `f` itself: one function object per handler
// and frame, not a second one wrapped around it.
template <class E, class F>
void listen(Window& w, F&& f) {
  // The window calls this for events of other types too; get_if drops those. It is mutable because
  // some handlers change what they captured, as the wheel listeners do with their handle.
  w.on_any_event([f = std::forward<F>(f)](const InputEvent& ev, DispatchPhase p, Window& w) mutable {
    if (auto* e = std::get_if<E>(&ev)) f(*e, p, w);
  });
}

// A listener for the window: moved out of a box painted once, copied out
// of a kept one.
template <class T>
T handed(T& x, bool keep) {
  if (keep) return x;
  // Leaves the source emptied, so an element painted this way cannot hand its listeners over a
  // second time.
  return std::move(x);
}

// Lends the style to a builder and takes it back changed. Refinements run one after another on the
// same style, so a later one wins where two set the same property.
void refine(Style& s, const Div::Refine& r) {
  if (!r) return;
  StyleBuilder b(std::move(s));
  r(b);
  s = std::move(b.style());
}

// A length with no value of its own, such as auto, counts as 0.
float resolve_px(const Length& l, float base, float rem) { return l.resolve(base, rem).value_or(0); }

// The box inside border and padding.
Bounds inner_bounds(const LayoutStyle& s, const Bounds& b, float rem) {
  // All four paddings resolve against the width, top and bottom included, as CSS does for
  // percentages.
  float l = s.border.left + resolve_px(s.padding.left, b.size.width, rem);
  float r = s.border.right + resolve_px(s.padding.right, b.size.width, rem);
  float t = s.border.top + resolve_px(s.padding.top, b.size.width, rem);
  float bo = s.border.bottom + resolve_px(s.padding.bottom, b.size.width, rem);
  // Border and padding wider than the box leave a size of 0, not a negative one: 16 px of sides in
  // a box 10 px wide give 0, not -6.
  return {{b.origin.x + l, b.origin.y + t},
          {std::max(0.f, b.size.width - l - r), std::max(0.f, b.size.height - t - bo)}};
}

// The clip of a box: padding stays inside it, so scrolled content remains visible while it passes
// through the padding.
Bounds border_inner(const LayoutStyle& s, const Bounds& b) {
  return {{b.origin.x + s.border.left, b.origin.y + s.border.top},
          {std::max(0.f, b.size.width - s.border.left - s.border.right),
           std::max(0.f, b.size.height - s.border.top - s.border.bottom)}};
}

// Wheel deltas in pixels, positive when the content should move down.
Point wheel_pixels(const ScrollWheelEvent& e) {
  Point d = e.delta.delta;
  if (e.delta.unit == ScrollDelta::Unit::Lines) d = d * kWheelLine;
  return d;
}

// Moves `h` by the wheel unless the window's latch keeps the gesture
// elsewhere. A scroller at its end lets the event on to outer ones, except
// in a latched gesture, which then ends for everyone.
void wheel_scroll(ScrollHandle& h, Point to, uint64_t gid, Window& w) {
  // Offsets run from 0 down to -max. With max 300 and an offset of -290, a wheel of -40 asks for
  // -330 and is cut to -300, which still counts as a move; the next one changes nothing and takes
  // the branch for a scroller at its end.
  Point before = h.offset();
  if (to == before) return;  // nothing asked of this scroller
  Point max = h.max_offset();
  Point clamped{std::clamp(to.x, -max.x, 0.f), std::clamp(to.y, -max.y, 0.f)};
  ScrollLatch* latch = w.scroll_latch();
  if (clamped == before) {
    if (latch && latch->latched()) {
      latch->refuse();
      w.stop_propagation();
    }
    return;
  }
  // Asked before the offset changes: when the latch refuses this scroller, the event is used up
  // here without moving anything.
  if (latch && !latch->admit(Scroller{0x746b, gid, 0, {}})) {
    w.stop_propagation();
    return;
  }
  // The handle shares its state, so the new offset outlives this listener; refresh is needed
  // because children take the offset up in prepaint.
  h.set_offset(clamped);
  w.stop_propagation();
  w.refresh();
}

}  // namespace

// What a plain box without handlers reads: nothing.
Div::Interactive& Div::none() {
  // One record shared by the boxes without handlers, so it must stay empty. Writes go through ix()
  // instead.
  static Interactive empty;
  return empty;
}

// Names up to kInline bytes stay inside the id, longer ones go to big_. The hash is taken here, so
// hash() need not read the name again.
void ElementId::own(std::string_view n) {
  size_ = uint32_t(n.size());
  name_hash_ = IdName::hash_of(n);
  if (n.size() <= kInline)
    std::copy(n.begin(), n.end(), small_);
  else
    big_.assign(n.begin(), n.end());
}

// For one name, two different indices cannot collide, since the last step is one-to-one in the
// index. Without an index the hash is that of the name alone.
uint64_t ElementId::hash() const { return index ? mix(name_hash_, *index + 1) : name_hash_; }

// A name "row" with index 3 reads "row[3]".
std::string ElementId::text() const {
  std::string out(name());
  if (index) out += "[" + std::to_string(*index) + "]";
  return out;
}

// Sanitized builds keep the general heap, where a stale element is caught
// at its first touch; the pool itself is tested on its own.
#if defined(__SANITIZE_ADDRESS__)
void* Element::operator new(std::size_t bytes) { return ::operator new(bytes); }
void Element::operator delete(void* p, std::size_t bytes) noexcept { ::operator delete(p, bytes); }
void* Div::Interactive::operator new(std::size_t bytes) { return ::operator new(bytes); }
void Div::Interactive::operator delete(void* p, std::size_t bytes) noexcept { ::operator delete(p, bytes); }
void* element_list_take(size_t bytes) { return ::operator new(bytes); }
void element_list_give(void* p, size_t bytes) noexcept { ::operator delete(p, bytes); }
#else
// Derived elements inherit this operator, so blocks of many sizes pass through the pool.
void* Element::operator new(std::size_t bytes) { return element_pool::take(bytes); }
// The pool must get back the byte count it gave out. When an element is deleted through a base
// pointer, the language supplies the full object's size by way of the virtual destructor.
void Element::operator delete(void* p, std::size_t bytes) noexcept { element_pool::give(p, bytes); }
void* Div::Interactive::operator new(std::size_t bytes) { return element_pool::take(bytes); }
void Div::Interactive::operator delete(void* p, std::size_t bytes) noexcept { element_pool::give(p, bytes); }
void* element_list_take(size_t bytes) { return element_pool::take(bytes); }
// `bytes` must equal the count passed to element_list_take for this block.
void element_list_give(void* p, size_t bytes) noexcept { element_pool::give(p, bytes); }
#endif

// Lets a plain string stand where an element is expected.
AnyElement into_any(std::string s) { return std::make_unique<Text>(std::move(s)); }

// ---------------------------------------------------------------------------

LayoutId Element::layout(Window& w) {
  // request_layout has to run between enter and leave: children are laid out inside it, and their
  // global ids nest under this one. State kept across frames is looked up by that id.
  global_id_ = w.enter_element(id_);
  layout_id_ = request_layout(w);
  w.leave_element();
  return layout_id_;
}

void Element::prepaint(Window& w) {
  // Needs the engine that laid this element out to be computed and still current in the window.
  // The bounds are kept, so paint needs neither the engine nor the scroll offsets.
  bounds_ = w.layout_bounds(layout_id_);
  w.push_element_for_prepaint(global_id_, id_, dump_index_, bounds_);
  do_prepaint(w, bounds_);
  w.pop_element_for_prepaint(id_);
}

void Element::paint(Window& w) { do_paint(w, bounds_); }

// A node with no children and no measure function, sized by its style alone.
LayoutId layout_leaf(Window& w, const Style& style) { return w.layout_engine().add_node(style.layout); }

Canvas<bool> canvas(std::function<void(const Bounds&, Window&)> paint) {
  // A canvas hands the result of its prepaint step on to paint; this one has nothing to hand on,
  // so a bool fills the place.
  return Canvas<bool>([](const Bounds&, Window&) { return true; },
                      [paint = std::move(paint)](const Bounds& b, bool&, Window& w) { paint(b, w); });
}

// ---------------------------------------------------------------------------

namespace {
// Atomic, so handles made on different threads still get different ids.
std::atomic<FocusId> next_focus_id{1};
}

// A handle constructed here gets a fresh id, and is_focused compares ids. Whoever rebuilds
// elements for a new frame must therefore keep the handle, or the focus is lost with it.
FocusHandle::FocusHandle() : id_(next_focus_id.fetch_add(1)) {}
void FocusHandle::focus(Window& w) const { w.focus(*this); }
bool FocusHandle::is_focused(const Window& w) const { return w.focused() == id_; }
bool FocusHandle::contains_focused(const Window& w) const { return w.contains_focused(id_); }

ScrollHandle::ScrollHandle() : s_(std::make_shared<State>()) {}

// Zero on an axis where the content fits. Content 500 high in a viewport of 200 can scroll by 300.
Point ScrollHandle::max_offset() const {
  return {std::max(0.f, s_->content.width - s_->viewport.size.width),
          std::max(0.f, s_->content.height - s_->viewport.size.height)};
}

// Clamps against the sizes the last prepaint stored. With 300 to scroll, -350 is stored as -300
// and a positive offset as 0.
void ScrollHandle::set_offset(Point o) {
  Point m = max_offset();
  s_->offset = {std::clamp(o.x, -m.x, 0.f), std::clamp(o.y, -m.y, 0.f)};
}

// Records the wish and asks for no frame. UniformList turns it into an offset in its next
// prepaint, once it knows the row height.
void ScrollHandle::scroll_to_item(size_t index) { s_->scroll_to = index; }

// ---------------------------------------------------------------------------
// Div

Div&& Div::on_mouse_down(MouseButton b, MouseDown f) {
  // Handlers add up: a second call for the same button keeps the first. Returning an rvalue lets
  // the calls chain on a temporary box.
  ix().mouse_down_.push_back({b, DispatchPhase::Bubble, std::move(f)});
  return std::move(*this);
}
Div&& Div::capture_mouse_down(MouseButton b, MouseDown f) {
  // Shares the list with on_mouse_down; the stored phase decides at dispatch when the handler
  // runs.
  ix().mouse_down_.push_back({b, DispatchPhase::Capture, std::move(f)});
  return std::move(*this);
}
Div&& Div::on_mouse_up(MouseButton b, MouseUp f) {
  ix().mouse_up_.push_back({b, std::move(f)});
  return std::move(*this);
}
Div&& Div::on_mouse_move(MouseMove f) {
  ix().mouse_move_.push_back(std::move(f));
  return std::move(*this);
}
Div&& Div::on_scroll_wheel(Wheel f) {
  ix().wheel_.push_back(std::move(f));
  return std::move(*this);
}
Div&& Div::on_mouse_down_out(MouseDown f) {
  ix().down_out_.push_back(std::move(f));
  return std::move(*this);
}
Div&& Div::on_click(std::function<void(const ClickEvent&, Window&)> f) {
  ix().click_.push_back(std::move(f));
  return std::move(*this);
}
Div&& Div::on_hover(std::function<void(bool, Window&)> f) {
  // A box has one hover callback: setting it again replaces the earlier one, unlike the lists of
  // mouse handlers.
  ix().hover_cb_ = std::move(f);
  return std::move(*this);
}
Div&& Div::tooltip(std::function<AnyElement(Window&)> build) {
  ix().tooltip_ = std::move(build);
  return std::move(*this);
}

// Without a hitbox a box cannot be hovered, and handlers that test is_hovered would stay silent,
// so a new kind of such handler must be added here. Modifier, key and action handlers are left out
// because they run without a hover test.
bool Div::needs_hitbox() const {
  const LayoutStyle& l = style_.layout;
  if (style_.cursor || style_.block_mouse || l.overflow_x == Overflow::Scroll || l.overflow_y == Overflow::Scroll)
    return true;
  if (!ix_) return false;
  const Interactive& I = *ix_;
  return I.hover_ || I.active_ || I.group_ || !I.group_hover_.empty() || !I.drag_over_.empty() ||
         !I.mouse_down_.empty() || !I.mouse_up_.empty() || !I.mouse_move_.empty() || !I.wheel_.empty() ||
         !I.down_out_.empty() || !I.file_drop_.empty() || !I.click_.empty() || I.hover_cb_ || I.tooltip_ || I.drag_ ||
         !I.drag_move_.empty() || !I.drop_.empty() || !I.drag_move_anywhere_.empty() ||
         !I.file_drag_anywhere_.empty() || I.focus_;
}

LayoutId Div::request_layout(Window& w) {
  Interactive& I = ix_ ? *ix_ : none();
  const uint64_t gid = global_id();
  // A kept subtree is laid out once for many frames: a state style would
  // stay as the first of them found it.
  if (ix_ && laying_out_kept())
    QUIBRA_INVARIANT(!I.hover_ && !I.active_ && I.group_hover_.empty() && !I.focused_ && I.drag_over_.empty(),
                     "a kept subtree has no state styles");
  // The refinements from here on write into style_ in a fixed order: hover, pressed, group hover,
  // focus, drag over. The last one to set a property wins. This frame's hitboxes come with
  // prepaint, so hover is judged by what the window already knows.
  if (I.hover_ && w.is_hovered(gid)) refine(style_, I.hover_);
  // Asks for both, so a pressed box drops the style while the pointer is outside it.
  if (I.active_ && w.is_pressed(gid) && w.is_hovered(gid)) refine(style_, I.active_);
  // The box's own group is pushed further down, so a name is looked up among the groups of its
  // ancestors. A name no ancestor carries is skipped.
  for (auto& [name, r] : I.group_hover_)
    if (auto g = w.group(name); g && w.is_hovered(*g)) refine(style_, r);
  if (I.focused_ && I.focus_ && I.focus_->is_focused(w)) refine(style_, I.focused_);
  if (!I.drag_over_.empty() && w.is_hovered(gid))
    if (auto t = w.active_drag_type())
      for (auto& [type, r] : I.drag_over_)
        if (type == *t) refine(style_, r);

  // Pushed even when the box sets no size of its own, so the pop needs no test.
  w.push_rem(style_.layout.rem_size.value_or(w.current_rem()));
  // Read after the refinements, so a text colour set by a hover style reaches the children. Push
  // and pop both go by this one flag.
  const bool text = !style_.text.empty();
  if (text) w.push_text_style(style_.text);
  if (I.group_) w.push_group(*I.group_, gid);
  // Most boxes have a few children: their ids stay on the stack.
  constexpr size_t kOnStack = 16;
  std::array<LayoutId, kOnStack> few;
  std::vector<LayoutId> many;
  // Sixteen children still fit the array; the seventeenth child brings in the vector.
  if (children_.size() > kOnStack) many.resize(children_.size());
  const std::span<LayoutId> kids = many.empty() ? std::span(few.data(), children_.size()) : std::span(many);
  // Children come first, because adding this node takes their ids, and they must run inside the
  // rem, text style and group pushed above.
  for (size_t i = 0; i < children_.size(); ++i) kids[i] = children_[i]->layout(w);
  if (I.group_) w.pop_group();
  if (text) w.pop_text_style();
  w.pop_rem();
  return w.layout_engine().add_node(style_.layout, kids);
}

void Div::do_prepaint(Window& w, const Bounds& b) {
  Interactive& I = ix_ ? *ix_ : none();
  const uint64_t gid = global_id();
  // Goes in before the hitboxes of the children, which gives hitboxes the same order as painting.
  if (needs_hitbox()) w.insert_hitbox(gid, b, style_.block_mouse);
  // The styles that change with the pointer. A group counts too, since hovering it restyles boxes
  // inside it; a focus style does not depend on hover.
  if (I.hover_ || I.active_ || I.group_ || !I.group_hover_.empty() || !I.drag_over_.empty()) w.mark_hover_sensitive(gid);
  if (style_.cursor) w.set_cursor(gid, *style_.cursor);
  if (I.tooltip_) w.set_tooltip(gid, I.tooltip_);
  if (I.hover_cb_) w.set_hover_callback(gid, I.hover_cb_);

  const LayoutStyle& l = style_.layout;
  const bool clip = l.overflow_x != Overflow::Visible || l.overflow_y != Overflow::Visible;
  const bool scrolls = l.overflow_x == Overflow::Scroll || l.overflow_y == Overflow::Scroll;
  Point applied_offset;
  if (scrolls) {
    // Without a handle from the caller, the position is kept in the window under the global id, so
    // it survives the rebuilding of the box.
    ScrollHandle h = I.scroll_ ? *I.scroll_ : w.element_state<ScrollHandle>(gid);
    if (!I.scroll_) ix().scroll_ = h;
    auto& st = h.state();
    // Both sizes must be in place before set_offset, which clamps by them. If content shrinks from
    // 500 to 350 in a viewport of 200, an offset of -300 becomes -150.
    st.viewport = b;
    st.content = w.layout_engine().content_size(layout_id());
    h.set_offset(st.offset);  // re-clamps to the new sizes
    applied_offset = {l.overflow_x == Overflow::Scroll ? st.offset.x : 0,
                       l.overflow_y == Overflow::Scroll ? st.offset.y : 0};
  }
  if (clip) w.push_clip(border_inner(l, b));
  // Pushed even when zero, so the pop needs no test. Children read their bounds under it, which is
  // why do_paint pushes no offset.
  w.push_offset(applied_offset);
  for (auto& c : children_) c->prepaint(w);
  w.pop_offset();
  if (clip) w.pop_clip();
}

void Div::do_paint(Window& w, const Bounds& b) {
  Interactive& I = ix_ ? *ix_ : none();
  const uint64_t gid = global_id();
  // The window takes the listeners; a kept box paints again next frame and
  // keeps its own.
  const bool keep = painting_kept();
  Scene& scene = w.scene();
  // Pushed before w.opacity() is read, so o holds the box's own opacity along with that of its
  // ancestors.
  w.push_opacity(style_.opacity);
  const float o = w.opacity();
  const LayoutStyle& l = style_.layout;
  // Shadows enter the scene ahead of the quad, so the box covers them.
  for (const BoxShadow& sh : style_.shadows)
    scene.shadow({b.dilate(sh.spread_radius), style_.corner_radii, fade(sh.color, o), sh.blur_radius, sh.offset});
  Edges borders{l.border.top, l.border.right, l.border.bottom, l.border.left};
  // An invisible box adds no quad; a border counts when it has both a width and a colour that
  // shows.
  if ((style_.background && !style_.background->transparent()) || (borders.any() && !style_.border_color.transparent()))
    scene.quad({b, fade(style_.background.value_or(Rgba{}), o), fade(style_.border_color, o), borders,
                style_.corner_radii});

  // Boxes without keyboard handlers, key context or focus handle get no dispatch node. The node
  // stays open until the children have painted, so theirs nest in it.
  const bool node = I.key_context_ || I.focus_ || !I.key_down_.empty() || !I.key_up_.empty() || !I.actions_.empty();
  if (node) {
    w.push_dispatch_node(I.key_context_, I.focus_ ? std::optional(I.focus_->id()) : std::nullopt);
    for (auto& [phase, f] : I.key_down_) w.on_key_down(phase, handed(f, keep));
    for (auto& f : I.key_up_) w.on_key_up(handed(f, keep));
    for (auto& [name, f] : I.actions_) w.on_action(handed(name, keep), handed(f, keep));
  }

  // Most boxes have no handlers: nothing to look through for them.
  if (ix_) {
    using P = DispatchPhase;
    // The listeners below capture the global id, the handler and plain values, but not the
    // element, so they do not depend on it staying alive after paint.
    for (auto& d : I.mouse_down_)
      listen<MouseDownEvent>(w, [gid, d = handed(d, keep)](const MouseDownEvent& e, P p, Window& w) {
        if (p == d.phase && e.button == d.button && w.is_hovered(gid)) d.f(e, w);
      });
    for (auto& u : I.mouse_up_)
      listen<MouseUpEvent>(w, [gid, u = handed(u, keep)](const MouseUpEvent& e, P p, Window& w) {
        if (p == P::Bubble && e.button == u.button && w.is_hovered(gid)) u.f(e, w);
      });
    for (auto& f : I.mouse_move_)
      listen<MouseMoveEvent>(w, [gid, f = handed(f, keep)](const MouseMoveEvent& e, P p, Window& w) {
        if (p == P::Bubble && w.is_hovered(gid)) f(e, w);
      });
    for (auto& f : I.wheel_)
      listen<ScrollWheelEvent>(w, [gid, f = handed(f, keep)](const ScrollWheelEvent& e, P p, Window& w) {
        if (p == P::Bubble && w.is_hovered(gid)) f(e, w);
      });
    for (auto& f : I.modifiers_)
      listen<ModifiersChangedEvent>(w, [f = handed(f, keep)](const ModifiersChangedEvent& e, P p, Window& w) {
        // No hover test: a change of modifier keys reaches the handler wherever the pointer is.
        if (p == P::Bubble) f(e, w);
      });
    for (auto& f : I.file_drop_)
      listen<FileDropEvent>(w, [gid, f = handed(f, keep)](const FileDropEvent& e, P p, Window& w) {
        if (p == P::Bubble && w.is_hovered(gid)) f(e, w);
      });
    for (auto& f : I.down_out_)
      listen<MouseDownEvent>(w, [gid, f = handed(f, keep)](const MouseDownEvent& e, P p, Window& w) {
        // Runs in the capture phase, so a bubble handler that stops the press inside some other
        // box cannot keep it from being seen here.
        if (p == P::Capture && !w.is_hovered(gid)) f(e, w);
      });
    if (!I.click_.empty()) {
      listen<MouseDownEvent>(w, [gid](const MouseDownEvent& e, P p, Window& w) {
        // First half of a click: the press is noted under this box's id, and the release below
        // looks it up. A press that began on another box gives no click here.
        if (p == P::Bubble && e.button == MouseButton::Left && w.is_hovered(gid)) w.note_pending_click(gid, e);
      });
      listen<MouseUpEvent>(w, [gid, fs = handed(I.click_, keep)](const MouseUpEvent& e, P p, Window& w) {
        if (p != P::Bubble || e.button != MouseButton::Left || !w.is_hovered(gid)) return;
        if (const MouseDownEvent* down = w.pending_click(gid)) {
          ClickEvent click{*down, e};
          // The handlers run in the order they were added; stopping propagation in one does not
          // skip the rest.
          for (auto& f : fs) f(click, w);
        }
      });
    }
    // A tab index has effect only along with a focus handle.
    if (I.focus_ && I.tab_index_) w.add_tab_stop(*I.focus_, *I.tab_index_);
    if (I.focus_)
      listen<MouseDownEvent>(w, [gid, h = *I.focus_](const MouseDownEvent&, P p, Window& w) {
        // The claim comes last in the test, so a box the pointer is not over does not use it up.
        // Of several nested focusable boxes, the one that claims first takes the focus. Any mouse
        // button will do.
        if (p == P::Bubble && w.is_hovered(gid) && w.claim_focus_once()) h.focus(w);
      });
    if (I.drag_)
      listen<MouseDownEvent>(w, [gid, src = handed(*I.drag_, keep), b](const MouseDownEvent& e, P p, Window& w) {
        if (p == P::Bubble && e.button == MouseButton::Left && w.is_hovered(gid)) w.offer_drag(gid, src, b, e.position);
      });
    for (auto& h : I.drag_move_)
      listen<MouseMoveEvent>(w, [gid, h = handed(h, keep)](const MouseMoveEvent& e, P p, Window& w) {
        // With no drag under way the type is an empty optional, which equals no type, so that
        // needs no test of its own.
        if (p == P::Bubble && w.is_hovered(gid) && w.active_drag_type() == h.type) h.f(w.active_drag_value(), &e, w);
      });
    for (auto& h : I.drag_move_anywhere_)
      listen<MouseMoveEvent>(w, [b, h = handed(h, keep)](const MouseMoveEvent& e, P p, Window& w) {
        // Without a hover test, a drag that has left the box goes on reporting. The handler gets
        // the box's bounds as painted, to place the pointer against.
        if (p == P::Bubble && w.active_drag_type() == h.type) h.f(w.active_drag_value(), e, b, w);
      });
    for (auto& f : I.file_drag_anywhere_)
      listen<FileDropEvent>(w, [b, f = handed(f, keep)](const FileDropEvent& e, P p, Window& w) {
        if (p == P::Bubble) f(e, b, w);
      });
    for (auto& h : I.drop_)
      listen<MouseUpEvent>(w, [gid, h = handed(h, keep)](const MouseUpEvent&, P p, Window& w) {
        // A drop passes a null event where drag_move_ handlers get the move, so a handler serving
        // both must test the pointer.
        if (p == P::Bubble && w.is_hovered(gid) && w.active_drag_type() == h.type) h.f(w.active_drag_value(), nullptr, w);
      });
    // Prepaint has put a handle here for a scrolling box. If a caller gave one to a box that
    // scrolls on neither axis, `to` equals `before` and wheel_scroll returns at once.
    if (I.scroll_) {
      const bool sx = l.overflow_x == Overflow::Scroll, sy = l.overflow_y == Overflow::Scroll;
      listen<ScrollWheelEvent>(w, [gid, h = *I.scroll_, sx, sy](const ScrollWheelEvent& e, P p, Window& w) mutable {
        if (p != P::Bubble || !w.is_hovered(gid)) return;
        Point d = wheel_pixels(e);
        // A vertical wheel scrolls a box that only scrolls sideways.
        if (sx && !sy && d.x == 0) d.x = d.y;
        Point before = h.offset();
        // An axis that does not scroll keeps its old offset, so a wheel along it asks nothing of
        // this box and passes on to outer ones.
        wheel_scroll(h, {sx ? before.x + d.x : before.x, sy ? before.y + d.y : before.y}, gid, w);
      });
    }
  }

  const bool clip = l.overflow_x != Overflow::Visible || l.overflow_y != Overflow::Visible;
  if (clip) w.push_clip(border_inner(l, b));
  for (auto& c : children_) c->paint(w);
  if (clip) w.pop_clip();
  // Closed after the children, in reverse order of the pushes.
  if (node) w.pop_dispatch_node();
  w.pop_opacity();
}

// ---------------------------------------------------------------------------
// Text

namespace {

// Calls f(begin, end) for each stretch between hard line breaks.
template <class F>
void for_each_paragraph(std::string_view text, F&& f) {
  // Empty text still gives one stretch, (0, 0), and a final break gives an empty one: "a\n" yields
  // (0, 1) and (2, 2). The caller therefore gets at least one row.
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    f(start, nl == std::string_view::npos ? text.size() : nl);
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

// Rows as byte ranges: a new row at each hard break, and with a width, where
// the wrapper breaks a paragraph wider than it.
std::vector<std::pair<size_t, size_t>> text_rows(LineWrapper& wr, std::string_view text, std::optional<float> width) {
  std::vector<std::pair<size_t, size_t>> rows;
  for_each_paragraph(text, [&](size_t a, size_t z) {
    std::string_view para = text.substr(a, z - a);
    size_t from = a;
    // The slack of 0.01 px keeps rounding from wrapping a paragraph in a box laid out at exactly
    // its own width.
    if (width && wr.width_of(para) > *width + 0.01f)
      for (size_t s : wr.wrap_line(para, *width)) {
        // Breaks count from the start of the paragraph, rows from the start of the text. In
        // "ab\ncdef" the second paragraph starts at 3, so a break at 2 gives the rows (3, 5) and
        // (5, 7).
        rows.emplace_back(from, a + s);
        from = a + s;
      }
    rows.emplace_back(from, z);
  });
  return rows;
}

// Everything a text's measure reads: the text, its runs' faces and
// lengths (not their colours), and the resolved face, size, line height and
// wrapping.
uint64_t text_measure_key(const std::string& text, const std::vector<TextRun>& runs, const TextStyle& resolved,
                          std::optional<FontId> font) {
  using layout_hash::mix;
  // Whatever the measure function starts to read must be folded in here too, or a changed text
  // would take an old layout.
  auto font_key = [](uint64_t h, const Font& f) {
    h = mix(h, std::hash<std::string>{}(f.family));
    h = mix(h, uint64_t(std::bit_cast<uint32_t>(f.weight)) << 8 | uint64_t(f.style));
    for (const FontFeature& x : f.features) h = mix(mix(h, std::hash<std::string>{}(x.tag)), x.value);
    for (const std::string& x : f.fallbacks) h = mix(h, std::hash<std::string>{}(x));
    // The counts go in last, to tell apart lists whose entries were folded one after another
    // without a mark between them.
    return mix(h, f.features.size() << 32 | f.fallbacks.size());
  };
  uint64_t h = mix(0x2545f4914f6cdd1dull, std::hash<std::string>{}(text));
  // The 1 added keeps a font whose id is 0 apart from no font at all.
  h = mix(h, font ? uint64_t(font->value) + 1 : 0);
  h = mix(h, uint64_t(std::bit_cast<uint32_t>(resolved.font_size)) << 32 |
                 std::bit_cast<uint32_t>(resolved.line_height_px()));
  h = mix(h, uint64_t(resolved.white_space));
  h = font_key(h, resolved.font);
  for (const TextRun& r : runs) h = font_key(mix(h, r.len), r.font);
  return mix(h, runs.size());
}

}  // namespace

LayoutId Text::request_layout(Window& w) {
  resolved_ = style_.text.empty() ? w.text_style() : w.text_style().refined(style_.text, w.current_rem());
  font_ = w.font_id(resolved_.font);
  // Without a font there is no wrapper: the text then measures as one line of no width and paints
  // nothing.
  wrapper_ = font_ ? &w.line_wrapper(*font_, resolved_.font_size) : nullptr;
  if (!runs_.empty()) {
    // The runs' own font sizes play no part; the element's size rules.
    size_t covered = 0;
    // The lengths must add up to the text exactly, because painting cuts rows out of the runs by
    // byte position. Runs that do not fit are dropped as a whole and the text is drawn in the
    // element's own style.
    for (auto& r : runs_) covered += r.len;
    if (covered != text_.size()) runs_.clear();
  }
  TextSystem* ts = &w.text_system();
  // A width left from an earlier layout may belong to another font or size.
  measured_.reset();
  // A short line that cannot wrap is measured now: its width and the line
  // height are all the layout reads, so they are its key, and lines of equal
  // width (a page of line numbers) take the last frame's layout whatever
  // their text. A long one would cost more to measure than to key.
  constexpr size_t kMeasuredAhead = 32;
  // Runs, wrapping or a line break rule the short cut out, since then one width from the wrapper
  // does not give the size.
  const bool one_line = wrapper_ && runs_.empty() && resolved_.white_space == WhiteSpace::NoWrap &&
                        text_.size() <= kMeasuredAhead && text_.find('\n') == std::string::npos;
  if (one_line) measured_ = wrapper_->width_of(text_);
  LayoutEngine& engine = w.layout_engine();
  // Two pointers: the function holds them in place, with no allocation.
  const LayoutId leaf = engine.add_leaf(style_.layout, [this, ts](std::optional<float> kw, std::optional<float>,
                                                              AvailableSpace aw) -> Size {
    // The engine calls this when it computes, after request_layout has returned, so the element
    // must still be alive at the same address. Through the reference, a width found in one call is
    // there for the next.
    std::optional<float>& shaped = measured_;
    const float lh = resolved_.line_height_px();
    if (!wrapper_) return {kw.value_or(0), lh};
    // Measured ahead (a short unwrapped line) or shaped by an earlier call.
    if (shaped) return {kw.value_or(*shaped), lh};
    LineWrapper& wr = *wrapper_;
    if (resolved_.white_space == WhiteSpace::NoWrap && !runs_.empty() && text_.find('\n') == std::string::npos) {
      // One row in styled runs is measured as it is drawn: a bold or italic
      // run is wider than the element's own face, which the wrapper knows.
      // Painting finds the same line in the frame's cache.
      // Measured once per layout, however often the engine asks.
      shaped = ts->shape_line_cached(text_, resolved_.font_size, runs_)->width;
      return {kw.value_or(*shaped), lh};
    }
    // The widest paragraph, which is the width the text takes when nothing restricts it.
    float full = 0;
    size_t paragraphs = 0;
    for_each_paragraph(text_, [&](size_t a, size_t z) {
      full = std::max(full, wr.width_of(std::string_view(text_).substr(a, z - a)));
      ++paragraphs;
    });
    if (resolved_.white_space == WhiteSpace::NoWrap) return {kw.value_or(full), float(paragraphs) * lh};
    float width = full;
    if (kw) {
      width = *kw;
    } else if (aw.kind == AvailableSpace::Kind::Definite) {
      // Text takes no more room than it needs: 300 px wide in 200 available gives 200, in 400
      // available it gives 300.
      width = std::min(full, aw.value);
    } else if (aw.kind == AvailableSpace::Kind::MinContent) {
      // The least width is that of the longest word: "to measure it" gives the width of "measure".
      float longest = 0;
      size_t start = 0;
      for (size_t i = 0; i <= text_.size(); ++i)
        if (i == text_.size() || text_[i] == ' ' || text_[i] == '\n') {
          // The loop runs one step past the last byte so the final word is counted; the test skips
          // the empty stretches between doubled spaces.
          if (i > start) longest = std::max(longest, wr.width_of(std::string_view(text_).substr(start, i - start)));
          start = i + 1;
        }
      width = longest;
    }
    // Rows are counted at the chosen width by the same function that paints them, so the height
    // matches what is drawn.
    size_t rows = text_rows(wr, text_, width).size();
    return {kw.value_or(width), float(rows) * lh};
  });
  if (one_line) {
    using layout_hash::mix;
    // The bit patterns go into the key, so widths must be exactly equal to share a layout.
    const uint64_t width = std::bit_cast<uint32_t>(*measured_);
    const uint64_t height = std::bit_cast<uint32_t>(resolved_.line_height_px());
    // Starts from another seed than text_measure_key, which keeps the two kinds of key apart.
    set_measure_key(engine, leaf, mix(0x5a17e3c9d2b4f681ull, width << 32 | height));
  } else {
    set_measure_key(engine, leaf, text_measure_key(text_, runs_, resolved_, wrapper_ ? font_ : std::nullopt));
  }
  return leaf;
}



void Text::do_paint(Window& w, const Bounds& b) {
  if (!wrapper_) return;
  LineWrapper& wr = *wrapper_;
  const float lh = resolved_.line_height_px();
  // Without wrapping, rows come from hard breaks alone, and a row may be wider than the box.
  const bool wraps = resolved_.white_space == WhiteSpace::Normal;
  // Most texts are one row: no list of rows for them.
  const std::array<std::pair<size_t, size_t>, 1> whole{{{0, text_.size()}}};
  std::vector<std::pair<size_t, size_t>> many;
  std::span<const std::pair<size_t, size_t>> ranges = whole;
  if (text_.find('\n') != std::string::npos || (wraps && wr.width_of(text_) > b.size.width + 0.01f)) {
    many = text_rows(wr, text_, wraps ? std::optional(b.size.width) : std::nullopt);
    ranges = many;
  }
  // Keeps the byte at which each painted row starts.
  rows_.clear();
  for (auto& [a, z] : ranges) rows_.push_back(a);
  const float o = w.opacity();
  TextSystem& ts = w.text_system();
  for (size_t r = 0; r < ranges.size(); ++r) {
    auto [start, end] = ranges[r];
    std::string_view row = std::string_view(text_).substr(start, end - start);
    std::string cut;
    bool was_cut = false;
    // Unwrapped rows each end in an ellipsis when too wide; wrapped text only in its last row.
    const bool may_cut = !wraps || r + 1 == ranges.size();
    if (resolved_.overflow == TextOverflow::EllipsisEnd && may_cut && wr.width_of(row) > b.size.width + 0.01f) {
      // `row` is a view into `cut` from here on, which is why `cut` is declared outside this
      // block.
      cut = wr.truncate_end(row, b.size.width);
      row = cut;
      was_cut = true;
    }
    std::shared_ptr<const ShapedLine> line;
    std::vector<Rgba> colors;
    if (runs_.empty()) {
      line = ts.layout_line_cached(row, resolved_.font_size, resolved_.font);
      // Colours travel beside the shaped line, one per run, so text that differs in colour alone
      // can use the same cached line.
      colors.push_back(fade(resolved_.color, o));
    } else if (!was_cut && start == 0 && end == text_.size()) {
      // The whole text in one row: its runs as they are, no copies.
      line = ts.shape_line_cached(row, resolved_.font_size, runs_);
      colors.reserve(runs_.size());
      for (auto& p : runs_) colors.push_back(fade(p.color, o));
    } else {
      // The runs of this row; a cut row's ellipsis takes the last run's style.
      std::vector<TextRun> rr;
      // Too narrow even for the ellipsis, a row is cut to nothing.
      const size_t ellipsis = std::string_view("…").size();
      size_t pos = 0, want = row.size();
      // How many bytes of the row come from the text itself. The ellipsis takes 3 bytes in UTF-8,
      // so a row cut to "Hello…" has 8 bytes and keeps 5.
      size_t kept = !was_cut ? end - start : cut.size() >= ellipsis ? cut.size() - ellipsis : 0;
      for (const TextRun& run : runs_) {
        // The part of the run that lies in this row: for a row starting at 10 with 5 bytes kept, a
        // run over 12 to 20 gives 12 to 15.
        size_t a = std::max(pos, start), z = std::min(pos + run.len, start + kept);
        pos += run.len;
        if (a >= z) continue;
        TextRun piece = run;
        piece.len = z - a;
        rr.push_back(std::move(piece));
      }
      size_t sum = 0;
      for (auto& p : rr) sum += p.len;
      // An empty row, or one cut to nothing, overlaps no run. It gets one in the element's own
      // style, so there is a last run to extend below.
      if (rr.empty()) {
        TextRun t;
        t.font = resolved_.font;
        t.color = resolved_.color;
        rr.push_back(t);
      }
      // The runs must cover the row to the byte. For "Hello…" they sum to 5 of 8, and the last
      // takes the 3 of the ellipsis. The sum cannot exceed `want`, since the pieces were cut to
      // the bytes kept.
      rr.back().len += want - sum;
      line = ts.shape_line_cached(row, resolved_.font_size, rr);
      for (auto& p : rr) colors.push_back(fade(p.color, o));
    }
    float x = b.origin.x;
    if (resolved_.align == TextAlign::Center) x += (b.size.width - line->width) / 2;
    if (resolved_.align == TextAlign::Right) x += b.size.width - line->width;
    float asc = line->ascent, desc = line->descent;
    // Centres the glyphs' height in the row; descent is negative below the baseline. With a line
    // height of 20, ascent 12 and descent -4, the baseline lies at (20 - 16) / 2 + 12 = 14 from
    // the top of the row.
    float y = b.origin.y + float(r) * lh + (lh - (asc - desc)) / 2 + asc;
    // The baseline is rounded to a whole pixel, while x keeps its fraction.
    w.scene().text({x, std::round(y)}, line, std::move(colors));
  }
}

// ---------------------------------------------------------------------------
// Svg, Img

Svg::Svg(std::shared_ptr<const std::string> doc)
    : doc_(std::move(doc)), key_(doc_ ? std::hash<std::string>{}(*doc_) : 0) {}

// Keeps the path alone; the document is fetched in request_layout, where there is a window to ask.
Svg svg_asset(std::string path) {
  Svg s(nullptr);
  s.path_ = std::move(path);
  return s;
}

LayoutId Svg::request_layout(Window& w) {
  if (!doc_ && !path_.empty()) {
    doc_ = w.asset(path_);
    // Keyed by the path, which spares hashing the whole document. Once found, the document stays
    // with the element and is not asked for again.
    key_ = doc_ ? std::hash<std::string>{}(path_) ^ 0x5a5a : 0;
    // Asked again next frame, when the source may have it.
    if (!doc_) note_kept_unsettled();
  }
  // Only the colour is read: no copy of the whole text style.
  inherited_ = style_.text.color.value_or(w.text_style().color);
  return layout_leaf(w, style_);
}

void Svg::do_paint(Window& w, const Bounds& b) {
  // The box keeps its place in the layout even while there is nothing to draw.
  if (!doc_) return;
  // The element's own opacity is multiplied in here because, unlike a Div, it is not pushed on the
  // window.
  w.scene().svg({b, doc_, key_, fade(color_.value_or(inherited_), w.opacity() * style_.opacity)});
}

LayoutId Img::request_layout(Window& w) {
  // Without an image the natural size is zero, so the style alone gives the element any room.
  Size natural = image_ ? Size{float(image_->width), float(image_->height)} : Size{};
  LayoutEngine& engine = w.layout_engine();
  const LayoutId leaf = engine.add_leaf(style_.layout, [natural](std::optional<float> kw, std::optional<float> kh,
                                                                 AvailableSpace) -> Size {
    // Keep the aspect when one side is given.
    if (kw && !kh && natural.width > 0) return {*kw, *kw * natural.height / natural.width};
    // An image of 200 by 100 given a height of 50 becomes 100 wide, and given a width of 50
    // becomes 25 high. The test on the natural size avoids dividing by zero.
    if (kh && !kw && natural.height > 0) return {*kh * natural.width / natural.height, *kh};
    // With both sides given the image is stretched to them; with neither it has its natural size.
    return {kw.value_or(natural.width), kh.value_or(natural.height)};
  });
  set_measure_key(engine, leaf,
                  layout_hash::mix(0x9e3779b97f4a7c15ull, uint64_t(std::bit_cast<uint32_t>(natural.width)) << 32 |
                                                              std::bit_cast<uint32_t>(natural.height)));
  return leaf;
}

void Img::do_paint(Window& w, const Bounds& b) {
  if (!image_) return;
  w.scene().image({b, image_, w.opacity() * style_.opacity, style_.corner_radii});
}

// ---------------------------------------------------------------------------
// UniformList

LayoutId UniformList::request_layout(Window& w) {
  // Rows are laid out in prepaint, when the styles ancestors pushed are gone again, so the rem and
  // text style are saved here. The node has no children: the list's size does not follow from its
  // rows.
  rem_ = style_.layout.rem_size.value_or(w.current_rem());
  text_style_ = w.text_style().refined(style_.text, rem_);
  return w.layout_engine().add_node(style_.layout);
}

void UniformList::do_prepaint(Window& w, const Bounds& b) {
  const uint64_t gid = global_id();
  w.insert_hitbox(gid, b, style_.block_mouse);
  ScrollHandle h = scroll_ ? *scroll_ : w.element_state<ScrollHandle>(gid);
  if (!scroll_) scroll_ = h;
  inner_ = inner_bounds(style_.layout, b, rem_);
  rows_.clear();
  built_ = {0, 0};
  auto& st = h.state();
  st.viewport = inner_;
  // Leaves before anything is pushed or the engine is swapped, so there is nothing to undo. The
  // offset returns to the top.
  if (count_ == 0) {
    st.content = {inner_.size.width, 0};
    h.set_offset({});
    return;
  }
  LayoutEngine* outer = w.layout_engine_ptr();
  w.push_rem(rem_);
  w.push_text_style(*text_style_);
  // Lays rows out in a column as wide as the list, in an engine of their own.
  auto lay_out = [&](std::vector<AnyElement>& rows, size_t first) {
    // The window's current engine is replaced and stays so after the call: the rows read their
    // bounds from this one until the outer engine is put back at the end.
    LayoutEngine& e = w.new_layout_engine();
    w.set_layout_engine(&e);
    // Rows are entered under the list's id along with the index of the first one built, so the
    // level knows which stretch of the list these rows are.
    w.push_id_level(gid, first);
    std::vector<LayoutId> ids;
    for (auto& r : rows) ids.push_back(r->layout(w));
    w.pop_id_level();
    LayoutStyle col;
    col.direction = FlexDirection::Column;
    col.width = Length::px(inner_.size.width);
    col.align_items = Align::Stretch;
    LayoutId root = e.add_node(col, ids);
    // The height is practically unlimited, so rows take their natural height instead of being
    // squeezed into the viewport.
    e.compute(root, {inner_.size.width, 1e7f}, rem_);
    return &e;
  };
  // The row height of the last frame at this width, or a first row built
  // just to measure it.
  struct Memo {
    // A width of -1 matches no real list, so the first frame measures.
    float width = -1;
    float row_height = 0;
  };
  Memo& memo = w.element_state<Memo>(gid);
  if (memo.width == inner_.size.width && memo.row_height > 0) {
    row_height_ = memo.row_height;
  } else {
    // This row is thrown away after measuring, and render_ runs again below for the rows shown. A
    // render function must bear being called twice in a frame.
    auto probe = render_(0, 1, w);
    if (!probe.empty()) {
      LayoutEngine* e = lay_out(probe, 0);
      row_height_ = e->bounds(probe.front()->layout_id()).size.height;
      memo = {inner_.size.width, row_height_};
    }
  }
  st.content = {inner_.size.width, row_height_ * float(count_)};
  // Until a row height is known the wish stays pending for a later frame.
  if (st.scroll_to && row_height_ > 0) {
    float top = row_height_ * float(*st.scroll_to), bottom = top + row_height_;
    // Moves just far enough to show the row. With rows of 20 in a viewport of 100 at offset 0,
    // item 10 spans 200 to 220, so the offset becomes -120; a row already in full view moves
    // nothing.
    if (top < -st.offset.y) st.offset.y = -top;
    else if (bottom > -st.offset.y + inner_.size.height) st.offset.y = -(bottom - inner_.size.height);
    st.scroll_to.reset();
  }
  // Clamps what scroll_to asked for, such as an index past the end, and holds the list at the
  // left.
  h.set_offset({0, st.offset.y});
  // Rows of no height show nothing: one row, to learn if they grow, rather
  // than every row of a long list.
  size_t first = 0, last = std::min<size_t>(count_, 1);
  if (row_height_ > 0) {
    // Rows cut by an edge are included. With rows of 20, a viewport of 100 and offset -130 these
    // are rows 6 to 11, so last is 12; an overscan of 2 widens that to 4 and 14.
    first = size_t(std::max(0.f, std::floor(-st.offset.y / row_height_)));
    last = size_t(std::max(0.f, std::ceil((-st.offset.y + inner_.size.height) / row_height_)));
    // Compared before subtracting, because the unsigned difference would wrap round near the top
    // of the list.
    first = first > overscan_ ? first - overscan_ : 0;
    last = std::min(count_, last + overscan_);
    first = std::min(first, last);
  }
  rows_ = render_(first, last, w);
  // Goes by the rows render_ returned, which may be fewer than asked for.
  built_ = {first, first + rows_.size()};
  LayoutEngine* e = lay_out(rows_, first);
  if (!rows_.empty()) {
    float measured = e->bounds(rows_.front()->layout_id()).size.height;
    // Rows changed height since the last frame: place them anew next frame.
    if (measured != row_height_ && measured > 0) {
      // This frame still places its rows by the old height; the memo brings the new one into the
      // next.
      memo = {inner_.size.width, measured};
      w.refresh();
    }
  }
  // Puts the first built row where it belongs in the whole list: with first 4, rows of 20 and
  // offset -130 that is 80 - 130 = -50 from the inner top, out of sight as overscan.
  w.push_absolute_offset({inner_.origin.x, inner_.origin.y + float(first) * row_height_ + st.offset.y});
  w.push_clip(inner_);
  for (auto& r : rows_) r->prepaint(w);
  w.pop_clip();
  w.pop_offset();
  w.pop_text_style();
  w.pop_rem();
  // Elements prepainted after the list read their bounds from the outer engine again.
  w.set_layout_engine(outer);
}

void UniformList::do_paint(Window& w, const Bounds& b) {
  const uint64_t gid = global_id();
  Scene& scene = w.scene();
  const float o = w.opacity() * style_.opacity;
  const LayoutStyle& l = style_.layout;
  Edges borders{l.border.top, l.border.right, l.border.bottom, l.border.left};
  if ((style_.background && !style_.background->transparent()) || borders.any())
    scene.quad({b, fade(style_.background.value_or(Rgba{}), o), fade(style_.border_color, o), borders,
                style_.corner_radii});
  if (scroll_)
    listen<ScrollWheelEvent>(w, [gid, h = *scroll_](const ScrollWheelEvent& e, DispatchPhase p, Window& w) mutable {
      if (p != DispatchPhase::Bubble || !w.is_hovered(gid)) return;
      Point before = h.offset();
      // The list scrolls vertically only, so a purely sideways wheel leaves `to` equal to `before`
      // and passes on to outer scrollers.
      wheel_scroll(h, {before.x, before.y + wheel_pixels(e).y}, gid, w);
    });
  w.push_clip(inner_);
  // The rows' bounds were fixed in prepaint, so the engine that laid them out is not needed here.
  for (auto& r : rows_) r->paint(w);
  w.pop_clip();
}

// ---------------------------------------------------------------------------
// Anchored, Deferred

LayoutId Anchored::request_layout(Window& w) {
  // Saved for prepaint, where the child is laid out after the ancestors' styles have been popped.
  rem_ = w.current_rem();
  text_style_ = w.text_style();
  LayoutStyle s;
  // Out of the flow and without size, the node takes no room from its siblings; its origin still
  // serves as the position when none is given.
  s.position = Position::Absolute;
  s.width = Length::px(0);
  s.height = Length::px(0);
  return w.layout_engine().add_node(s);
}

void Anchored::do_prepaint(Window& w, const Bounds& b) {
  if (!child_) return;
  LayoutEngine* outer = w.layout_engine_ptr();
  // An engine of its own lets the child be sized against the whole window and not the box it is
  // declared in.
  LayoutEngine& e = w.new_layout_engine();
  w.set_layout_engine(&e);
  w.push_rem(rem_);
  w.push_text_style(*text_style_);
  w.push_id_level(global_id(), 0);
  LayoutId c = child_->layout(w);
  w.pop_id_level();
  LayoutStyle wrap;
  // Without this the child would be stretched to the height of the viewport.
  wrap.align_items = Align::Start;
  LayoutId root = e.add_node(wrap, std::span<const LayoutId>(&c, 1));
  Size view = w.viewport_size();
  e.compute(root, view, rem_);
  Size size = e.bounds(c).size;
  Point p = position_.value_or(b.origin) + offset_;
  // `p` names where the anchor corner goes. A child of 100 by 50 anchored by its bottom right
  // corner at (300, 200) starts at (200, 150).
  if (anchor_ == Corner::TopRight || anchor_ == Corner::BottomRight) p.x -= size.width;
  if (anchor_ == Corner::BottomLeft || anchor_ == Corner::BottomRight) p.y -= size.height;
  // Inside the window by the margin; a child larger than the room sticks
  // to the top left.
  p.x = std::max(margin_, std::min(p.x, view.width - margin_ - size.width));
  // In a window 600 high with a margin of 8, a child of 100 asked to start at 550 moves up to 492.
  // One 700 high would get -108, and the outer max brings it to 8.
  p.y = std::max(margin_, std::min(p.y, view.height - margin_ - size.height));
  placed_ = {p, size};
  // The child's bounds already include its origin in this engine, so that is taken off to land it
  // exactly at `p`.
  w.push_absolute_offset(p - e.bounds(c).origin);
  child_->prepaint(w);
  w.pop_offset();
  w.pop_text_style();
  w.pop_rem();
  w.set_layout_engine(outer);
}

void Anchored::do_paint(Window& w, const Bounds&) {
  if (child_) child_->paint(w);
}

// The child is laid out in its place in the tree; only its drawing is put off.
LayoutId Deferred::request_layout(Window& w) { return child_->layout(w); }

// The window gets a bare pointer while this element keeps ownership, so the element must live
// until the deferred drawing is done.
void Deferred::do_prepaint(Window& w, const Bounds&) { w.defer_draw(child_.get(), priority_); }

// Paints nothing itself; it tells the window where in the paint order the child stands.
void Deferred::do_paint(Window& w, const Bounds&) { w.note_deferred_node(child_.get()); }

LayoutId DumpNote::request_layout(Window& w) { return child_->layout(w); }

void DumpNote::do_prepaint(Window& w, const Bounds&) {
  // Taken before the child's prepaint, so it points at the first entry the child adds and not at
  // those of its descendants, which come later.
  const size_t at = w.dump_size();
  child_->prepaint(w);
  if (child_->element_id()) w.note_dump(at, note_);
}

void DumpNote::do_paint(Window& w, const Bounds&) { child_->paint(w); }

}  // namespace quibra::toolkit
