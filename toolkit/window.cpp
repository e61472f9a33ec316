/*
 * Runs one window: it builds the element tree into a scene, routes platform input, and keeps
 * focus, hover, tooltip, drag and selection state between frames. draw() takes the tree through
 * layout, prepaint and paint while elements record hitboxes, dispatch nodes and input handlers in
 * next_. At the end next_ is swapped into rendered_, which the dispatch code reads, so events are
 * judged by the last finished frame. State changes call refresh(), which asks the platform for a
 * frame or, during a draw, notes that another is wanted. Delayed tasks check alive_ before they
 * touch the window.
 */
#include "toolkit/window.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include <unistd.h>

#include "base/json.h"

namespace quibra::toolkit {

namespace {

// Folds v into h. The result depends on the order of the calls, so a chain of ids from the root
// down gives a value for that path and not just for the set of ids in it.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Starting values for the ids of the main tree and of the overlays. They are the same in every
// frame, which lets an element find its kept state again under the same id.
constexpr uint64_t kRootId = 0x51b2a7c3d4e5f607ull;
constexpr uint64_t kOverlayId = 0x0ee1a7c3d4e5f608ull;

}  // namespace

// ---------------------------------------------------------------------------
// KeyHooks

KeyHooks& KeyHooks::of(App& app) {
  // The hooks are created on first use and then read back from the App, so the reference returned
  // is to the stored object and not to the temporary.
  if (auto* h = app.global<KeyHooks>()) return *h;
  app.set_global(KeyHooks{});
  return *app.global<KeyHooks>();
}

Subscription KeyHooks::intercept(Hook f) {
  uint64_t t = state->next++;
  state->interceptors.emplace(t, std::move(f));
  // The subscription holds the state weakly: it may outlive the App's hooks, and ending it then
  // does nothing. The number t names this one entry, so ending it leaves other hooks alone.
  return Subscription([w = std::weak_ptr<State>(state), t] {
    if (auto s = w.lock()) s->interceptors.erase(t);
  });
}

Subscription KeyHooks::observe(Hook f) {
  uint64_t t = state->next++;
  state->observers.emplace(t, std::move(f));
  return Subscription([w = std::weak_ptr<State>(state), t] {
    if (auto s = w.lock()) s->observers.erase(t);
  });
}

Subscription KeyHooks::on_action(std::string action, std::function<void(Window&)> f) {
  uint64_t t = state->next++;
  // Action hooks are the application-wide fallback: dispatch_action looks at them after no node on
  // the focus path has taken the action.
  state->actions.emplace(t, std::make_pair(std::move(action), std::move(f)));
  return Subscription([w = std::weak_ptr<State>(state), t] {
    if (auto s = w.lock()) s->actions.erase(t);
  });
}

// ---------------------------------------------------------------------------

Window::Window(App& app, Platform& platform, const WindowOptions& options, Render render)
    : Window(app, platform, platform.open_window(options), std::move(render)) {}

Window::Window(App& app, Platform& platform, std::unique_ptr<PlatformWindow> window, Render render)
    : app_(app), platform_(platform), window_(std::move(window)), text_(platform.text_system()),
      render_(std::move(render)) {
  QUIBRA_INVARIANT(window_ != nullptr, "a window stands on a platform window");
  KeyHooks::of(app_);  // created now rather than in the middle of a dispatch
  // The platform callbacks hold a bare this, so the window must stay at its address, and the
  // destructor replaces each of them with an empty function.
  window_->on_frame([this](Scene& s) { draw(s); });
  window_->on_input([this](const InputEvent& e) { return dispatch_input(e); });
  window_->on_resize([this](Size, float) {
    refresh();
    // The hook map is copied before the loop, so a hook may add or drop hooks while it runs; one
    // dropped during the loop is still called this time. Holding h keeps the hook tables alive as
    // well.
    auto h = hooks_;
    for (auto& [_, f] : std::map(h->bounds.map)) f(*this);
  });
  // Moving runs the same hooks as resizing but asks for no frame, since the contents keep their
  // size.
  window_->on_moved([this] {
    auto h = hooks_;
    for (auto& [_, f] : std::map(h->bounds.map)) f(*this);
  });
  window_->on_appearance_changed([this] {
    refresh();
    auto h = hooks_;
    for (auto& [_, f] : std::map(h->appearance.map)) f(*this);
  });
  window_->on_active_changed([this](bool active) {
    refresh();
    auto h = hooks_;
    for (auto& [_, f] : std::map(h->activation.map)) f(active, *this);
  });
  window_->on_should_close([this] {
    auto h = hooks_;
    bool ok = true;
    // The hook is called before ok is tested, so each hook gets to answer even after an earlier
    // one refused. A single false keeps the window open.
    for (auto& [_, f] : std::map(h->should_close.map)) ok = f(*this) && ok;
    return ok;
  });
  window_->on_close([this] {
    auto h = hooks_;
    for (auto& [_, f] : std::map(h->closed.map)) f(*this);
  });
  window_->request_frame();
}

// which selects one table of WindowHooks, so the public functions below share this code. The
// subscription refers to the tables weakly and can safely end after the window is gone.
template <class F>
Subscription Window::add_hook(Hooks<F> WindowHooks::*which, F f) {
  Hooks<F>& hooks = (*hooks_).*which;
  uint64_t t = hooks.next++;
  hooks.map.emplace(t, std::move(f));
  return Subscription([w = std::weak_ptr<WindowHooks>(hooks_), which, t] {
    if (auto h = w.lock()) ((*h).*which).map.erase(t);
  });
}

Subscription Window::on_activation_changed(std::function<void(bool, Window&)> f) {
  return add_hook(&WindowHooks::activation, std::move(f));
}
Subscription Window::on_bounds_changed(std::function<void(Window&)> f) {
  return add_hook(&WindowHooks::bounds, std::move(f));
}
Subscription Window::on_appearance_changed(std::function<void(Window&)> f) {
  return add_hook(&WindowHooks::appearance, std::move(f));
}
Subscription Window::on_should_close(std::function<bool(Window&)> f) {
  return add_hook(&WindowHooks::should_close, std::move(f));
}
Subscription Window::on_closed(std::function<void(Window&)> f) {
  return add_hook(&WindowHooks::closed, std::move(f));
}
Subscription Window::on_focus_changed(
    std::function<void(std::optional<FocusId>, std::optional<FocusId>, Window&)> f) {
  return add_hook(&WindowHooks::focus, std::move(f));
}

void Window::focus_moved(std::optional<FocusId> before) {
  auto h = hooks_;
  // The new focus is copied once: a hook may move the focus again, and the remaining hooks of this
  // round must still get the same pair.
  const std::optional<FocusId> now = focused_;
  for (auto& [_, f] : std::map(h->focus.map)) f(before, now, *this);
}

// Asks the same hooks as a close does but returns each answer by itself; it closes nothing. The
// hooks do run, with whatever effects they have.
std::vector<bool> Window::should_close_answers() {
  auto h = hooks_;
  std::vector<bool> out;
  for (auto& [_, f] : std::map(h->should_close.map)) out.push_back(f(*this));
  return out;
}

// Works on the samples draw() keeps. With no samples the figures stay at their defaults, and a
// rate needs at least two.
Window::FrameStats Window::frame_stats() const {
  FrameStats st;
  st.frames = samples_.size();
  if (samples_.empty()) return st;
  float sum = 0;
  for (auto& s : samples_) {
    sum += s.ms;
    st.max_ms = std::max(st.max_ms, s.ms);
  }
  st.mean_ms = sum / float(samples_.size());
  if (samples_.size() > 1) {
    // The rate counts intervals between frame starts, not frames: three frames starting at 0, 16
    // and 32 ms give 2 / 0.032 = 62.5. Idle time between frames lowers it, since frames are drawn
    // on request.
    auto span = std::chrono::duration<float>(samples_.back().start - samples_.front().start).count();
    if (span > 0) st.fps = float(samples_.size() - 1) / span;
  }
  return st;
}

AnyElement Window::frame_rate_overlay() {
  FrameStats st = frame_stats();
  char line[64];
  std::snprintf(line, sizeof line, "%.0f fps  %.1f ms (max %.1f)", st.fps, st.mean_ms, st.max_ms);
  return into_any(div().id("frame-rate").p(px(4)).rounded(4).bg(Rgba::hex(0x000000b0))
                      .text_color(Rgba::hex(0xffffffff)).text_size(px(11)).whitespace_nowrap()
                      .child(std::string(line)));
}

namespace {

// Each window's place among the open windows that dump: a window takes the
// lowest place no open window holds when it first writes, the first place
// writing to the named file and the n-th to "<name>-n<extension>", so a test
// of several windows reads each one's own. Interface thread only.
std::map<const Window*, int>& dump_ordinals() {
  static std::map<const Window*, int> ordinals;
  return ordinals;
}

// Finds the lowest free number from 1 up: with 1 and 3 taken it returns 2, so a closed window's
// place is used again.
int free_dump_ordinal() {
  std::set<int> taken;
  for (const auto& [_, n] : dump_ordinals()) taken.insert(n);
  int n = 1;
  while (taken.contains(n)) ++n;
  return n;
}

}  // namespace

Window::~Window() {
  // Gives the dump place back; the map is keyed by address, and a later window could be created at
  // the same one.
  dump_ordinals().erase(this);
  *alive_ = false;
  // The input handler belongs to the frame's elements, so the platform window must let go of the
  // pointer before the members are destroyed.
  window_->set_input_handler(nullptr);
  // The platform window outlives the members its callbacks use, and closes
  // (calling back) when it is dropped open.
  window_->on_frame({});
  window_->on_input({});
  window_->on_active_changed({});
  window_->on_resize({});
  window_->on_moved({});
  window_->on_appearance_changed({});
  window_->on_should_close({});
  window_->on_close({});
}

void Window::set_rem_size(float rem) {
  rem_size_ = rem;
  refresh();
}

void Window::set_default_text_style(TextStyle s) {
  default_text_ = std::move(s);
  refresh();
}

// While a frame is being drawn the wish is just noted in again_, and draw() posts it afterwards;
// otherwise the platform is asked at once.
void Window::refresh() {
  if (drawing_)
    again_ = true;
  else
    window_->request_frame();
}

// The subscription is kept in observations_, so a change to the entity asks for a new frame for as
// long as it is held there.
void Window::observe(EntityId id) { observations_.push_back(app_.observe(id, [this] { refresh(); })); }

// The returned function may be called after the window is gone: it touches only the platform, and
// the posted task checks alive before using this. The platform itself has to outlive the function.
std::function<void()> Window::waker() {
  std::weak_ptr<bool> alive = alive_;
  Platform* p = &platform_;
  return [alive, p, this] {
    p->post([alive, this] {
      if (auto a = alive.lock(); a && *a) refresh();
    });
  };
}

// Returns null alike when no asset source is set and when loading fails; the error itself is
// dropped.
AssetBytes Window::asset(std::string_view path) {
  auto* g = app_.global<AssetsGlobal>();
  if (!g || !g->source) return nullptr;
  auto bytes = g->source->load(path);
  return bytes ? *bytes : nullptr;
}

// Looks in the cache, then asks the text system, then tries again with the family cleared so that
// weight and style can still count. A font without a family has no such second try.
std::optional<FontId> Window::font_id(const Font& f) {
  for (auto& [font, id] : fonts_)
    if (font == f) return id;
  auto id = text_->font_id(f);
  if (!id) {
    if (f.family.empty()) return std::nullopt;
    Font fallback = f;
    fallback.family.clear();
    id = text_->font_id(fallback);
    if (!id) return std::nullopt;
  }
  // The id is stored under the font that was asked for, even when the fallback supplied it, so the
  // next request skips both lookups. Failures are not stored and are tried again.
  fonts_.emplace_back(f, *id);
  return *id;
}

// One wrapper per font and size, created on first request. The size is part of the key, so each
// distinct size gets its own wrapper.
LineWrapper& Window::line_wrapper(FontId id, float size) {
  auto& slot = wrappers_[{id.value, size}];
  if (!slot) slot = text_->line_wrapper(id, size);
  return *slot;
}

// ---------------------------------------------------------------------------
// The frame

uint64_t Window::enter_element(const std::optional<ElementId>& id) {
  // A named element's id comes from its parent's id and its name, so it survives reordering among
  // its siblings. An unnamed one uses its position: inserting a sibling before it changes its id
  // and loses the state kept under it. Named siblings count as positions too. Each call needs a
  // matching leave_element.
  IdLevel& top = ids_.back();
  uint64_t gid = id ? mix(top.gid, id->hash()) : mix(top.gid, 0x1000000000000ull + top.next_child);
  ++top.next_child;
  ids_.push_back({gid, 0});
  return gid;
}

void Window::leave_element() { ids_.pop_back(); }

void Window::push_element_for_prepaint(uint64_t, const std::optional<ElementId>& id, uint32_t& dump_index,
                                       const Bounds& b) {
  // Elements without an id get no dump entry, and a named child is attached to its nearest named
  // ancestor, or to -1 when it has none. The pop tests the same id, so the stack stays balanced.
  if (!id) return;
  dump_index = uint32_t(next_.dump.size());
  next_.dump.push_back({*id, dump_stack_.empty() ? -1 : dump_stack_.back(), b});
  dump_stack_.push_back(int(dump_index));
}

void Window::pop_element_for_prepaint(const std::optional<ElementId>& id) {
  if (id) dump_stack_.pop_back();
}

void Window::note_dump(size_t entry, std::shared_ptr<const base::json::Value> note) {
  if (entry < next_.dump.size()) next_.dump[entry].note = std::move(note);
}

// The engine's bounds do not include the offset of the part being placed; the top of offsets_ adds
// it.
Bounds Window::layout_bounds(LayoutId id) const { return engine_->bounds(id).offset(offsets_.back()); }

// The refinement applies on top of the enclosing style, and sizes relative to the rem use the
// innermost rem value.
void Window::push_text_style(const TextStyleRefinement& r) {
  text_styles_.push_back(text_styles_.back().refined(r, rems_.back()));
}

std::optional<uint64_t> Window::group(const std::string& name) const {
  // Searches from the innermost group outward, so a nested group hides an outer one of the same
  // name.
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

void Window::push_clip(const Bounds& b) {
  // The window keeps the intersection with the enclosing clip: 0 to 100 and 50 to 150 leave 50 to
  // 100. This is done in prepaint as well, where hitboxes need it, but the scene is told only
  // while painting.
  Bounds c = clips_.empty() ? b : clips_.back().intersect(b);
  clips_.push_back(c);
  if (phase_ == Phase::Paint) scene_->push_clip(b);
}

void Window::pop_clip() {
  clips_.pop_back();
  if (phase_ == Phase::Paint) scene_->pop_clip();
}

std::optional<Bounds> Window::clip() const {
  if (clips_.empty()) return std::nullopt;
  return clips_.back();
}

LayoutEngine& Window::new_layout_engine() {
  // A fresh engine, with nothing kept, for each nested layout of the frame.
  // Handing last frame's engines out again in order changed what the
  // compare view showed in the first frames of a pair (its overview strip),
  // so they are not.
  return engines_.emplace_back();
}

void Window::insert_hitbox(uint64_t gid, const Bounds& b, bool blocking) {
  // The clip in force goes into the hitbox, since the clip stack is gone by the time a pointer
  // event is tested against it.
  next_.hitboxes.add({gid, b, clip(), blocking});
}

void Window::defer_draw(Element* e, int priority) {
  // The offset and the layout engine are saved with the element, because both will have changed
  // when its turn comes in draw(). The list index is recorded too, and the dispatch node is filled
  // in later by note_deferred_node.
  deferred_.push_back({e, priority, offsets_.back(), 0, deferred_.size(), engine_});
}

// Called during paint, when dispatch nodes exist. A deferred element is then painted under the
// node of the element that deferred it, so keys pressed in a popup can go on to its owner.
void Window::note_deferred_node(Element* e) {
  for (auto& d : deferred_)
    if (d.element == e) d.node = node_stack_.back();
}

// Nodes name their parent by index in next_.nodes, and listeners added after this go to the node
// on top of the stack.
void Window::push_dispatch_node(const std::optional<std::string>& context, std::optional<FocusId> focus) {
  DispatchNode n;
  n.parent = node_stack_.back();
  n.context = context;
  n.focus = focus;
  next_.nodes.push_back(std::move(n));
  node_stack_.push_back(int(next_.nodes.size() - 1));
}

void Window::on_key_down(DispatchPhase phase, std::function<void(const KeyDownEvent&, Window&)> f) {
  next_.nodes[node_stack_.back()].key_down.emplace_back(phase, std::move(f));
}

void Window::on_key_up(std::function<void(const KeyUpEvent&, Window&)> f) {
  next_.nodes[node_stack_.back()].key_up.push_back(std::move(f));
}

void Window::on_action(std::string action, std::function<void(Window&)> f) {
  next_.nodes[node_stack_.back()].actions.emplace_back(std::move(action), std::move(f));
}

void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler) {
  // Handlers are only collected here with their focus id; draw() and focus() pick the one whose id
  // is focused.
  next_.inputs.emplace_back(focus.id(), std::move(handler));
}

const MouseDownEvent* Window::pending_click(uint64_t gid) const {
  auto it = pending_clicks_.find(gid);
  return it == pending_clicks_.end() ? nullptr : &it->second;
}

void Window::offer_drag(uint64_t gid, const Div::DragSource& source, const Bounds& element, Point down) {
  // The topmost draggable under the press takes it.
  if (pending_drag_) return;
  pending_drag_ = PendingDrag{gid, source, down, down - element.origin};
}

std::optional<std::type_index> Window::active_drag_type() const {
  if (!drag_) return std::nullopt;
  return drag_->source.type;
}

void Window::set_active_drag_cursor(std::optional<CursorStyle> cursor) {
  if (!drag_ || drag_->cursor == cursor) return;
  drag_->cursor = cursor;
  // Passing the present hits as the earlier ones means no element counts as entered or left on
  // their account; the call is made for the cursor choice.
  hover_changed(hits_set_);
}

void Window::cancel_drag() {
  // A frame is needed just when a drag was under way, to take its ghost off the screen. A press
  // that has not become a drag shows nothing.
  if (drag_) refresh();
  drag_.reset();
  pending_drag_.reset();
}

bool Window::frame_trace_on() {
  // The variable is read once and the answer kept for the life of the process; setting it later
  // has no effect.
  static const bool on = std::getenv("QUIBRA_FRAME_TRACE") != nullptr;
  return on;
}

// Builds one frame. Layout must come before prepaint, which needs the computed bounds, and
// prepaint before paint; the working stacks are reset for each. Requests for a frame made on the
// way are held in again_ until the end.
void Window::draw(Scene& scene) {
  const auto started = std::chrono::steady_clock::now();
  drawing_ = true;
  again_ = false;
  // The whole frame runs inside one App update, up to and including the release of its elements.
  app_.update([&] {
    scene.clear();
    scene_ = &scene;
    next_.clear();
    deferred_.clear();
    main_engine_.clear();
    engine_ = &main_engine_;
    ids_ = {{kRootId, 0}};
    text_styles_ = {default_text_};
    rems_ = {rem_size_};
    groups_.clear();

    phase_ = Phase::Layout;
    AnyElement root = render_(*this);
    LayoutEngine* main = engine_;
    LayoutId rid = root->layout(*this);
    main->compute(rid, viewport_size(), rem_size_);

    phase_ = Phase::Prepaint;
    offsets_ = {Point{}};
    clips_.clear();
    opacities_ = {1};
    dump_stack_.clear();
    root->prepaint(*this);
    // Deferred elements may defer more; each goes after what deferred it.
    for (size_t i = 0; i < deferred_.size(); ++i) {
      // Only the part from i on is sorted, so elements already prepainted keep their place. If an
      // element of priority 1 defers one of priority 0, that one comes before the remaining 1s.
      // The stable sort keeps the order of deferral within a priority, and the paint loop follows
      // the same order.
      std::stable_sort(deferred_.begin() + i, deferred_.end(),
                       [](const DeferredDraw& a, const DeferredDraw& b) { return a.priority < b.priority; });
      // A copy, because prepaint may append to deferred_ and move its entries.
      DeferredDraw d = deferred_[i];
      // Layout ids mean something only in the engine that gave them, so the element is placed with
      // the engine and offset it was deferred with. Its clips start empty, which lets it reach
      // outside the area of the element that deferred it.
      engine_ = d.engine;
      offsets_ = {d.offset};
      clips_.clear();
      d.element->prepaint(*this);
    }

    // The tooltip and the drag ghost, over everything.
    std::vector<std::pair<AnyElement, bool>> overlays;
    // Lays out, places and stores one overlay with an engine and a root id of its own. A null
    // element is left out.
    auto overlay = [&](AnyElement e, Point at, bool keep_inside) {
      if (!e) return;
      LayoutEngine& eng = new_layout_engine();
      engine_ = &eng;
      ids_ = {{kOverlayId + overlays.size(), 0}};
      LayoutId c = e->layout(*this);
      LayoutStyle wrap;
      // Start alignment lets the overlay keep its own size instead of being stretched by the
      // wrapping node.
      wrap.align_items = Align::Start;
      LayoutId r = eng.add_node(wrap, std::span<const LayoutId>(&c, 1));
      Size view = viewport_size();
      eng.compute(r, view, rem_size_);
      Size sz = eng.bounds(c).size;
      if (keep_inside) {
        const float m = 8;
        // at.y is 20 below the pointer, so going up by the height plus 28 puts the bottom edge 8
        // above it. With the pointer at 580, a view of 600 and a height of 30, at.y is 600 and
        // becomes 542, ending at 572.
        if (at.y + sz.height > view.height - m) at.y = std::max(m, at.y - sz.height - 28);
        // The outer max wins when the overlay is wider than the view: it then starts at the left
        // margin and runs over on the right.
        at.x = std::max(m, std::min(at.x, view.width - m - sz.width));
      }
      offsets_ = {at};
      clips_.clear();
      e->prepaint(*this);
      overlays.emplace_back(std::move(e), keep_inside);
    };
    if (tooltip_shown_) {
      // The tooltip is built from this frame's elements. If the one it belongs to is no longer
      // drawn, no builder is found and the tooltip is dropped.
      const std::function<AnyElement(Window&)>* build = nullptr;
      for (auto& [gid, f] : next_.tooltips)
        if (gid == tooltip_shown_->first) build = &f;
      if (build) overlay((*build)(*this), tooltip_shown_->second + Point{0, 20}, true);
      else tooltip_shown_.reset();
    }
    if (drag_ && drag_->source.ghost) overlay(drag_->source.ghost(drag_->grab, *this), mouse_ - drag_->grab, false);

    phase_ = Phase::Paint;
    // Node 0 is an empty root above the elements' nodes; focus_path relies on it being there.
    next_.nodes = {DispatchNode{}};
    node_stack_ = {0};
    offsets_ = {Point{}};
    clips_.clear();
    opacities_ = {1};
    root->paint(*this);
    for (auto& d : deferred_) {
      // Painting starts from the node noted for the deferred element, so the nodes it adds hang
      // under its owner in the focus path.
      node_stack_ = {d.node};
      clips_.clear();
      d.element->paint(*this);
    }
    node_stack_ = {0};
    for (auto& [e, _] : overlays) e->paint(*this);
    while (scene.clip_depth() > 0) scene.pop_clip();

    phase_ = Phase::Idle;
    deferred_.clear();
    // The frame before last gives its storage to the next one.
    std::swap(rendered_, next_);
    next_.clear();
    scene_ = nullptr;
    // State lives as long as its element is drawn: what this frame did not touch is erased, so an
    // element hidden for one frame starts anew.
    for (auto it = states_.begin(); it != states_.end();)
      it = touched_.contains(it->first) ? std::next(it) : states_.erase(it);
    // A selection whose text is no longer shown cannot be copied either.
    if (text_selection_ && !touched_.contains(text_selection_->owner)) text_selection_.reset();
    touched_.clear();

    // The handler is chosen again from the new frame. If the focused element is not in it, the
    // platform gets null and no stale pointer.
    input_handler_.reset();
    for (auto& [id, h] : rendered_.inputs)
      if (focused_ == id) input_handler_ = h;
    window_->set_input_handler(input_handler_.get());
    text_->end_frame();
    ++frames_;
    if (frame_trace_on()) {
      const auto now = std::chrono::steady_clock::now();
      const auto ns = [](auto d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
      };
      // The end of the frame, its note, and how long it took to build.
      std::fprintf(stderr, "frame-trace %lld %llu %lld\n", ns(now.time_since_epoch()),
                   static_cast<unsigned long long>(trace_note_), ns(now - started));
    }
    // Elements may have moved under a resting pointer, so hover is worked out again from the new
    // hitboxes. A change calls refresh(), which here sets again_ and so leads to one more frame.
    update_hits();
    if (const char* path = std::getenv("QUIBRA_ELEMENT_DUMP"); path && *path) write_dump();
    // Elements are released before the engines they were laid out in.
    root.reset();
    overlays.clear();
    engines_.clear();
    engine_ = nullptr;
  });
  drawing_ = false;
  // Effects of the update above run inside the frame too; what they asked
  // for is asked again once the platform's frame callback has returned.
  if (std::exchange(again_, false))
    platform_.post([alive = std::weak_ptr<bool>(alive_), this] {
      if (auto a = alive.lock(); a && *a) refresh();
    });
  // Covers the whole call, while the trace line above was taken before the hover update and the
  // dump.
  float ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
  samples_.push_back({started, ms});
  // Keeps the latest 120 frames, the span over which frame_stats averages.
  if (samples_.size() > 120) samples_.pop_front();
}

// ---------------------------------------------------------------------------
// Hover, cursor and tooltips

void Window::update_hits() {
  std::unordered_set<uint64_t> before = std::move(hits_set_);
  hits_ = rendered_.hitboxes.hit(mouse_);
  hits_set_ = std::unordered_set<uint64_t>(hits_.begin(), hits_.end());
  hover_changed(before);
}

void Window::hover_changed(const std::unordered_set<uint64_t>& before) {
  // Only elements that look different under the pointer cause a new frame, and one change is
  // enough to ask for it.
  for (uint64_t gid : rendered_.hover_sensitive)
    if (before.contains(gid) != hits_set_.contains(gid)) {
      refresh();
      break;
    }
  // Hover callbacks keep their own set of entered elements, so each is told just on a change. The
  // set is updated before the call, so a callback that leads back here does not get the same news
  // twice.
  for (auto& [gid, f] : rendered_.hover_callbacks) {
    bool now = hits_set_.contains(gid), was = hovered_for_callbacks_.contains(gid);
    if (now == was) continue;
    if (now) hovered_for_callbacks_.insert(gid);
    else hovered_for_callbacks_.erase(gid);
    f(now, *this);
  }
  // Drops elements that went from the frame while hovered. They have no callback left to tell, and
  // if they come back under the pointer they are entered anew.
  for (auto it = hovered_for_callbacks_.begin(); it != hovered_for_callbacks_.end();)
    it = hits_set_.contains(*it) ? std::next(it) : hovered_for_callbacks_.erase(it);
  CursorStyle cursor = CursorStyle::Arrow;
  if (drag_ && drag_->cursor) {
    cursor = *drag_->cursor;
  } else {
    // The first hit that names a cursor decides, and a drag's own cursor goes before them all.
    for (uint64_t gid : hits_) {
      auto it = std::find_if(rendered_.cursors.begin(), rendered_.cursors.end(),
                             [&](auto& c) { return c.first == gid; });
      if (it != rendered_.cursors.end()) {
        cursor = it->second;
        break;
      }
    }
  }
  window_->set_cursor(cursor);
  update_tooltip();
}

// Takes the first hit that has a tooltip and starts its delay; moving within the same element
// leaves the running delay alone.
void Window::update_tooltip() {
  std::optional<uint64_t> target;
  for (uint64_t gid : hits_) {
    for (auto& [t, _] : rendered_.tooltips)
      if (t == gid) target = gid;
    if (target) break;
  }
  // No tooltip while a button is down or a drag is under way or may begin.
  if (drag_ || pending_drag_ || !pressed_.empty()) target.reset();
  if (target == tooltip_target_) return;
  tooltip_target_ = target;
  // Makes timers already running stale: they compare their copy of this number when they fire.
  ++tooltip_generation_;
  if (tooltip_shown_) {
    tooltip_shown_.reset();
    refresh();
  }
  if (!target) return;
  std::weak_ptr<bool> alive = alive_;
  uint64_t gen = tooltip_generation_;
  platform_.post_after(kTooltipDelay, [alive, gen, this] {
    if (auto a = alive.lock(); !a || !*a) return;
    if (gen != tooltip_generation_ || !tooltip_target_) return;
    // Uses the pointer's place at the end of the delay, not where it entered the element. From
    // here on the position stays fixed while the tooltip is shown.
    tooltip_shown_ = std::make_pair(*tooltip_target_, mouse_);
    refresh();
  });
}

// ---------------------------------------------------------------------------
// Dispatch

bool Window::dispatch_input(const InputEvent& event) {
  // Out of the window the window system carries a drag with paths on.
  const auto hand_out = [&] {
    // A drag without going_out stays inside the window and goes on. Otherwise the inner drag is
    // ended first, and the platform takes over only if there are paths to carry.
    if (!drag_ || !drag_->source.going_out) return;
    auto paths = drag_->source.going_out(*this);
    cancel_drag();
    if (!paths.empty()) window_->start_drag(paths);
  };
  return std::visit(
      [&](const auto& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, KeyDownEvent>) {
          modifiers_ = e.keystroke.modifiers;
          return dispatch_key_down(e);
        } else if constexpr (std::is_same_v<E, KeyUpEvent>) {
          return dispatch_key_up(e);
        } else if constexpr (std::is_same_v<E, ModifiersChangedEvent>) {
          modifiers_ = e.modifiers;
          return dispatch_mouse(event, mouse_);
        } else if constexpr (std::is_same_v<E, MouseDownEvent>) {
          // A press carries the keys held at it, whether or not the
          // platform reported them changing (a window that had no key
          // focus when they went down).
          modifiers_ = e.modifiers;
          return dispatch_mouse(event, e.position);
        } else if constexpr (std::is_same_v<E, MouseExitEvent>) {
          hand_out();
          // A position far outside the window hits nothing, so hover, cursor and tooltip are
          // cleared by the usual way.
          return dispatch_mouse(event, Point{-1e9f, -1e9f});
        } else if constexpr (std::is_same_v<E, MouseMoveEvent>) {
          // While the button is held the window system keeps the moves here
          // and tells the leave only at the release, too late for a drop
          // elsewhere: a held move with the pointer out is the leave.
          if (e.pressed_button && !window_->pointer_inside()) hand_out();
          return dispatch_mouse(event, e.position);
        } else {
          return dispatch_mouse(event, e.position);
        }
      },
      event);
}

std::optional<std::string> Window::selected_text() const {
  if (!text_selection_) return std::nullopt;
  return text_selection_->text;
}

std::optional<uint64_t> Window::text_selection_owner() const {
  if (!text_selection_) return std::nullopt;
  return text_selection_->owner;
}

void Window::set_text_selection(uint64_t owner, std::string text) {
  // An empty text clears the selection only for its owner, so an element reporting that it has
  // nothing selected cannot wipe another element's selection.
  if (text.empty()) {
    if (text_selection_ && text_selection_->owner == owner) text_selection_.reset();
    return;
  }
  text_selection_ = TextSelection{owner, std::move(text)};
}

void Window::clear_text_selection() { text_selection_.reset(); }

// Updates hits, click count, selection and drag first, then runs the listeners, then ends the
// press on a release. Returns true if a listener stopped the event, and for each press and release
// in any case.
bool Window::dispatch_mouse(const InputEvent& event, Point position) {
  mouse_ = position;
  const auto* down = std::get_if<MouseDownEvent>(&event);
  const auto* up = std::get_if<MouseUpEvent>(&event);
  const auto* move = std::get_if<MouseMoveEvent>(&event);
  if (down) {
    focus_claimed_ = false;
    pending_drag_.reset();
    if (tooltip_shown_) refresh();
    tooltip_shown_.reset();
  }
  // Has to come before the click count and the listeners, which both look at what is under the new
  // position.
  update_hits();
  // The window system counts presses by place and time only. A run goes on
  // while the element its first press landed on is still under the pointer:
  // a row drawn where a button was must not take the button's press as half
  // a double click. A press whose run began unseen keeps its count.
  InputEvent counted = event;
  if (auto* d = std::get_if<MouseDownEvent>(&counted)) {
    // A press continues a run if its count follows the last one and it is close by. Press 1 lands
    // on a button; a row then takes the button's place. Press 2 does not hit the button, so
    // press_base_ becomes 1 and the row sees count 1; press 3 gives the row 3 - 1 = 2, a double
    // click.
    const bool continues = d->click_count > 1 && d->click_count == last_press_count_ + 1 &&
                           std::abs(d->position.x - last_press_at_.x) <= kPressSlop &&
                           std::abs(d->position.y - last_press_at_.y) <= kPressSlop;
    if (!continues) {
      press_base_ = 0;
      press_target_ = hits_.empty() ? 0 : hits_.front();
    } else if (!hits_set_.contains(press_target_)) {
      press_base_ = d->click_count - 1;
      press_target_ = hits_.empty() ? 0 : hits_.front();
    }
    last_press_count_ = d->click_count;
    last_press_at_ = d->position;
    d->click_count = std::max(1, d->click_count - press_base_);
  } else if (auto* u = std::get_if<MouseUpEvent>(&counted)) {
    // The release uses the base of its press, so both carry the same count.
    u->click_count = std::max(1, u->click_count - press_base_);
  }
  // The selection's own element decides what a press on it does.
  if (down && text_selection_ && !hits_set_.contains(text_selection_->owner)) {
    text_selection_.reset();
    refresh();
  }
  if (down && down->button == MouseButton::Left) {
    // Remembers what the press landed on until the release; elements that react to the pointer may
    // look different while pressed, hence the frame.
    pressed_ = hits_set_;
    for (uint64_t gid : rendered_.hover_sensitive)
      if (pressed_.contains(gid)) {
        refresh();
        break;
      }
  }
  if (move && pending_drag_ && move->pressed_button == MouseButton::Left) {
    Point d = move->position - pending_drag_->down;
    // Small movements stay a click. Once the straight distance reaches the threshold the press
    // becomes a drag, and its pending clicks are dropped so that the release does not click too.
    if (std::hypot(d.x, d.y) >= kDragThreshold) {
      drag_ = ActiveDrag{pending_drag_->source, pending_drag_->grab};
      pending_drag_.reset();
      pending_clicks_.clear();
      pressed_.clear();
      tooltip_shown_.reset();
      // The function is copied first, because it may cancel the drag and with it the source that
      // holds it. That is also why drag_ is tested again below.
      if (auto started = drag_->source.started) started(drag_->grab, *this);
    }
  }
  if (move && drag_) refresh();  // the ghost follows the mouse

  propagate_ = true;
  // Listeners may schedule frames but not draw, so the list stays put. A
  // listener that closes the window ends the dispatch.
  std::weak_ptr<bool> alive = alive_;
  const auto& ls = rendered_.listeners;
  // Capture runs through the listeners in order and bubble in reverse. Clearing propagate_ ends
  // either pass, and a stop in capture leaves out bubble altogether.
  for (size_t i = 0; i < ls.size() && propagate_; ++i) {
    ls[i](counted, DispatchPhase::Capture, *this);
    // The window and its listener list are gone at this point, so it returns without touching a
    // member.
    if (alive.expired()) return true;
  }
  for (size_t i = ls.size(); i-- > 0 && propagate_;) {
    ls[i](counted, DispatchPhase::Bubble, *this);
    if (alive.expired()) return true;
  }
  const bool stopped = !propagate_;

  if (up) {
    // Cleared after the listeners, which need the pending click and the active drag to tell a
    // click or a drop.
    pending_clicks_.clear();
    pending_drag_.reset();
    if (drag_) {
      drag_.reset();
      refresh();
    }
    if (up->button == MouseButton::Left && !pressed_.empty()) {
      for (uint64_t gid : rendered_.hover_sensitive)
        if (pressed_.contains(gid)) {
          refresh();
          break;
        }
      pressed_.clear();
    }
  }
  return stopped || down || up;
}

// Returns the node indices from the root down to the focused node; key dispatch walks it forward
// for capture and backward for bubble. Before the first frame it is empty.
std::vector<int> Window::focus_path() const {
  std::vector<int> path;
  if (rendered_.nodes.empty()) return path;
  // Without a focused element in the frame, keys go to the root element's
  // node (its context, listeners and actions), as if it had the focus.
  int at = rendered_.nodes.size() > 1 && rendered_.nodes[1].parent == 0 ? 1 : 0;
  if (focused_)
    for (size_t i = 0; i < rendered_.nodes.size(); ++i)
      if (rendered_.nodes[i].focus == focused_) {
        at = int(i);
        break;
      }
  for (int n = at; n >= 0; n = rendered_.nodes[n].parent) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<std::string> Window::context_stack() const {
  std::vector<std::string> out;
  for (int n : focus_path())
    if (rendered_.nodes[n].context) out.push_back(*rendered_.nodes[n].context);
  return out;
}

// True for the focused element itself and for those above it on the path.
bool Window::contains_focused(FocusId id) const {
  if (!focused_) return false;
  for (int n : focus_path())
    if (rendered_.nodes[n].focus == id) return true;
  return false;
}

// Focusing what is already focused does nothing and tells no hook. The hooks run last, when the
// window's state is already consistent.
void Window::focus(const FocusHandle& h) {
  if (focused_ == h.id()) return;
  const std::optional<FocusId> before = focused_;
  focused_ = h.id();
  // Looks in the last finished frame. An element focused before it is drawn finds no handler here
  // and gets it at the end of the next draw().
  input_handler_.reset();
  for (auto& [id, handler] : rendered_.inputs)
    if (id == h.id()) input_handler_ = handler;
  window_->set_input_handler(input_handler_.get());
  // A half-typed chord must not be completed under another focus.
  pending_keys_.clear();
  refresh();
  focus_moved(before);
}

bool Window::move_focus(int step) {
  auto stops = rendered_.tab_stops;
  if (stops.empty()) return false;
  // A stable sort on a copy: stops with the same index keep the order in which they were recorded.
  std::stable_sort(stops.begin(), stops.end(), [](auto& a, auto& b) { return a.index < b.index; });
  int n = int(stops.size()), at = -1;
  for (int i = 0; i < n; ++i)
    if (focused_ == stops[i].handle.id()) at = i;
  // Without a focused stop, forward starts at the first and backward at the last. Adding n before
  // the second remainder keeps the result from going negative: with n = 3, at = 0 and step = -1 it
  // is (-1 + 3) % 3 = 2.
  int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
  focus(stops[next].handle);
  return true;
}

bool Window::focus_next() { return move_focus(1); }
bool Window::focus_prev() { return move_focus(-1); }

void Window::blur() {
  if (!focused_) return;
  const std::optional<FocusId> before = focused_;
  focused_.reset();
  input_handler_.reset();
  window_->set_input_handler(nullptr);
  pending_keys_.clear();
  refresh();
  focus_moved(before);
}

// Offers the action to the focused node first, then up to the root, then to the application-wide
// hooks, and stops at the first handler found. Returns whether there was one.
bool Window::dispatch_action(std::string_view action, std::any data) {
  // action_data_ points at this call's parameter, so handlers may read it only during the call.
  // The guard puts the outer pointer back on each way out, which lets a handler dispatch another
  // action.
  const std::any* outer = std::exchange(action_data_, &data);
  struct Restore {
    const std::any*& slot;
    const std::any* value;
    ~Restore() { slot = value; }
  } restore{action_data_, outer};
  auto path = focus_path();
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    for (auto& [name, f] : rendered_.nodes[*it].actions)
      if (name == action) {
        f(*this);
        return true;
      }
  auto& hooks = KeyHooks::of(app_);
  auto state = hooks.state;
  for (auto& [_, entry] : state->actions)
    if (entry.first == action) {
      // Copied, so that the handler may end its own subscription while it runs.
      auto f = entry.second;
      f(*this);
      return true;
    }
  return false;
}

// Interceptors come first, then the nodes' listeners, then the key bindings; each stage is reached
// only if nothing stopped the key before. Observers run in the end either way and learn whether it
// was handled.
bool Window::dispatch_key_down(const KeyDownEvent& e) {
  auto path = focus_path();
  KeystrokeEvent ev;
  ev.keystroke = e.keystroke;
  ev.is_held = e.is_held;
  for (int n : path)
    if (rendered_.nodes[n].context) ev.context_stack.push_back(*rendered_.nodes[n].context);
  const Modifiers& m = e.keystroke.modifiers;
  // A key that types a character into a text input is kept from the bindings: a plain "a" is, and
  // so is shift with "a", since shift is not tested. Control with "a" stays open to them, as does
  // a plain "a" when no input handler is set.
  ev.open_to_bindings = !(e.keystroke.key_char && !m.control && !m.alt && !m.platform && input_handler_);

  auto hooks = KeyHooks::of(app_).state;
  bool handled = false;
  propagate_ = true;
  // Copies: a hook may add or drop hooks.
  auto interceptors = hooks->interceptors;
  for (auto& [_, f] : interceptors) {
    f(ev, *this);
    if (!propagate_) break;
  }
  if (!propagate_) handled = true;

  if (propagate_) {
    for (size_t i = 0; i < path.size() && propagate_; ++i)
      for (auto& [phase, f] : rendered_.nodes[path[i]].key_down)
        if (phase == DispatchPhase::Capture && propagate_) f(e, *this);
    for (size_t i = path.size(); i-- > 0 && propagate_;)
      for (auto& [phase, f] : rendered_.nodes[path[i]].key_down)
        if (phase == DispatchPhase::Bubble && propagate_) f(e, *this);
    if (!propagate_) handled = true;
  }

  if (propagate_ && ev.open_to_bindings) {
    if (const Keymap* keymap = app_.global<Keymap>()) {
      std::vector<Keystroke> typed = pending_keys_;
      typed.push_back(e.keystroke);
      auto match = keymap->match(typed, ev.context_stack);
      // A key that does not continue the chord is tried again by itself, so a wrong second key can
      // still trigger its own binding.
      if (match.kind == Keymap::Match::Kind::None && typed.size() > 1) {
        typed = {e.keystroke};
        match = keymap->match(typed, ev.context_stack);
      }
      pending_keys_.clear();
      ++chord_generation_;
      switch (match.kind) {
        case Keymap::Match::Kind::Pending: {
          pending_keys_ = typed;
          handled = true;
          // A chord left unfinished lapses.
          uint64_t gen = ++chord_generation_;
          std::weak_ptr<bool> alive = alive_;
          // The number tells the timer whether the same chord is still waiting: a later key
          // matched against the bindings has raised it, and then the timer leaves the newer keys
          // alone.
          platform_.post_after(kChordTimeout, [alive, gen, this] {
            if (auto a = alive.lock(); a && *a && gen == chord_generation_) pending_keys_.clear();
          });
          break;
        }
        case Keymap::Match::Kind::Action:
          ev.action = match.action;
          // A binding whose action finds no handler does not count as handled, though the
          // observers still see the action's name.
          if (dispatch_action(match.action)) handled = true;
          break;
        case Keymap::Match::Kind::NoAction:
        case Keymap::Match::Kind::None:
          break;
      }
    }
  }

  ev.handled = handled;
  auto observers = hooks->observers;
  for (auto& [_, f] : observers) f(ev, *this);
  propagate_ = true;
  return handled;
}

// Releases have no capture pass and no bindings: listeners run from the focused node up to the
// root until one stops the event.
bool Window::dispatch_key_up(const KeyUpEvent& e) {
  auto path = focus_path();
  propagate_ = true;
  for (size_t i = path.size(); i-- > 0 && propagate_;)
    for (auto& f : rendered_.nodes[path[i]].key_up)
      if (propagate_) f(e, *this);
  bool stopped = !propagate_;
  propagate_ = true;
  return stopped;
}

// ---------------------------------------------------------------------------
// Debug dump

namespace {

// Climbs the parent links and joins the ids in reverse, which gives a path such as root/list/row.
// Unnamed elements are absent from the dump and so from the path.
std::string entry_path(const auto& dump, size_t i) {
  std::vector<std::string> parts;
  for (int n = int(i); n >= 0; n = dump[n].parent) parts.push_back(dump[n].id.text());
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += *it;
  }
  return out;
}

}  // namespace

// Describes the last finished frame, not one being built; draw() writes it after the swap for that
// reason.
std::string Window::debug_dump_json() const {
  namespace json = base::json;
  json::Value root = json::Value::object();
  // Which frame this is: a watcher can tell a new frame from an old file
  // (a replaced file's inode number comes back every other frame).
  root.add("frame", json::Value(frames_));
  root.add("viewport", [&] {
    json::Value v = json::Value::object();
    v.add("width", json::Value::from_f32(viewport_size().width));
    v.add("height", json::Value::from_f32(viewport_size().height));
    return v;
  }());
  json::Value& list = root.add("elements", json::Value::array());
  for (size_t i = 0; i < rendered_.dump.size(); ++i) {
    const DumpEntry& d = rendered_.dump[i];
    json::Value e = json::Value::object();
    e.add("id", std::string(d.id.name()));
    if (d.id.index) e.add("index", *d.id.index);
    e.add("path", entry_path(rendered_.dump, i));
    e.add("x", json::Value::from_f32(d.bounds.origin.x));
    e.add("y", json::Value::from_f32(d.bounds.origin.y));
    e.add("width", json::Value::from_f32(d.bounds.size.width));
    e.add("height", json::Value::from_f32(d.bounds.size.height));
    if (d.note) e.add("note", *d.note);
    list.push(std::move(e));
  }
  return json::write(root);
}

const base::json::Value* Window::element_note(std::string_view path) const {
  for (size_t i = 0; i < rendered_.dump.size(); ++i) {
    std::string p = entry_path(rendered_.dump, i);
    // A path matches in full or as a tail that starts at a separator: "list/row" matches
    // "root/list/row", but "st/row" does not. The first match in dump order wins, and its note may
    // be null.
    if (p == path || (p.size() > path.size() && p.ends_with(path) && p[p.size() - path.size() - 1] == '/'))
      return rendered_.dump[i].note.get();
  }
  return nullptr;
}

// Matches paths as element_note does, so both find the same element for the same path.
std::optional<Bounds> Window::element_bounds(std::string_view path) const {
  for (size_t i = 0; i < rendered_.dump.size(); ++i) {
    std::string p = entry_path(rendered_.dump, i);
    if (p == path) return rendered_.dump[i].bounds;
    if (p.size() > path.size() && p.ends_with(path) && p[p.size() - path.size() - 1] == '/')
      return rendered_.dump[i].bounds;
  }
  return std::nullopt;
}

void Window::write_dump() const {
  // The caller has made sure that the variable is set and not empty; a null here could not be made
  // into a path.
  const char* path = std::getenv("QUIBRA_ELEMENT_DUMP");
  std::filesystem::path target(path);
  auto ordinal = dump_ordinals().find(this);
  // The place is taken at the first write and kept until the window is destroyed. For dump.json
  // the second window writes to dump-2.json.
  if (ordinal == dump_ordinals().end()) ordinal = dump_ordinals().emplace(this, free_dump_ordinal()).first;
  if (ordinal->second > 1)
    target.replace_filename(target.stem().string() + "-" + std::to_string(ordinal->second) +
                            target.extension().string());
  // A fresh, exclusively created temporary: a fixed name beside the target
  // (often in /tmp) could be a planted link to some other file.
  std::string tmp = target.string() + ".XXXXXX";
  // mkstemp fills in the X characters in place, so tmp names the real file afterwards. It lies in
  // the target's folder, so the rename stays within one file system and a reader sees either the
  // old dump or the new one whole.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return;
  const std::string body = debug_dump_json() + '\n';
  bool ok = true;
  // write may take just a part of the bytes, so the loop goes on from off. An interrupted call is
  // repeated; another error, or no progress, ends it.
  for (size_t off = 0; ok && off < body.size();) {
    ssize_t n = ::write(fd, body.data() + off, body.size() - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += size_t(n);
  }
  // The file is closed even after a failed write, and an error reported by close counts as a
  // failure too.
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, target, ec);
  // After a failure the temporary file is removed and the earlier dump stays as it was.
  if (!ok || ec) std::filesystem::remove(tmp, ec);
}

}  // namespace quibra::toolkit
