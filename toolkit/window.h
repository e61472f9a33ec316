#pragma once
// A window of the toolkit: it runs the frame (the root builds an element
// tree, the flex engine lays it out, elements prepaint and paint into the
// scene) and dispatches input against what the last frame left behind: its
// hit boxes, mouse listeners, key contexts and focus path.
//
// Mouse events run twice over the frame's listeners: the capture phase in
// paint order (root first), then the bubble phase topmost first; any
// listener may stop propagation. Key presses go to app-wide interceptors,
// then the focus path's key listeners (capture root to focus, bubble back),
// then the keymap's action for the context stack, then app-wide observers.
#include <any>
#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolkit/assets.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/hit_boxes.h"
#include "toolkit/keymap.h"
#include "toolkit/layout.h"
#include "toolkit/platform.h"
#include "toolkit/scroll_latch.h"

namespace quibra::toolkit {

// A key press as interceptors and observers see it.
struct KeystrokeEvent {
  Keystroke keystroke;
  bool is_held = false;
  // Contexts from the window's root to the focused element.
  std::vector<std::string> context_stack;
  // The action the keymap resolved (observers only).
  std::optional<std::string> action;
  // A listener or an action took the key (observers only).
  bool handled = false;
  // False when the key types a character into the focused text input: the
  // keymap is not asked then.
  bool open_to_bindings = true;
};

// App-wide key handling: interceptors before dispatch, observers after it,
// actions no element on the focus path handled, and the keymap
// (`app.global<Keymap>()`, set with `app.set_global(Keymap{...})`).
class KeyHooks {
 public:
  using Hook = std::function<void(const KeystrokeEvent&, Window&)>;
  // The application's hooks, created on first use.
  static KeyHooks& of(App& app);
  // An interceptor may stop propagation (Window::stop_propagation).
  Subscription intercept(Hook f);
  Subscription observe(Hook f);
  Subscription on_action(std::string action, std::function<void(Window&)> f);

  struct State {
    uint64_t next = 1;
    std::map<uint64_t, Hook> interceptors, observers;
    std::map<uint64_t, std::pair<std::string, std::function<void(Window&)>>> actions;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

// Distance the mouse travels with the button held before a drag starts.
inline constexpr float kDragThreshold = 3;
inline constexpr std::chrono::milliseconds kTooltipDelay{500};
// How long the first keys of a chord wait for the rest.
inline constexpr std::chrono::milliseconds kChordTimeout{1000};
// Pixels per wheel line.
inline constexpr float kWheelLine = 20;

class Window {
 public:
  using Render = std::function<AnyElement(Window&)>;
  Window(App& app, Platform& platform, const WindowOptions& options, Render render);
  // Over a window the platform already opened (never null).
  Window(App& app, Platform& platform, std::unique_ptr<PlatformWindow> window, Render render);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  App& app() { return app_; }
  Platform& platform() { return platform_; }
  // The window system's side. Its callbacks belong to this Window: listen
  // through on_activation_changed and the like instead of replacing them.
  PlatformWindow& platform_window() { return *window_; }
  TextSystem& text_system() { return *text_; }
  Size viewport_size() const { return window_->content_size(); }

  // The rem of the window (16 unless set); a subtree may fix its own.
  float rem_size() const { return rem_size_; }
  void set_rem_size(float rem);
  // The text style at the root of the tree.
  void set_default_text_style(TextStyle s);

  // Asks for a frame. Asked while this window draws, it means the frame
  // after this one: the platform may drop a request made inside its own
  // frame callback (GTK's GL area does).
  void refresh();
  // Redraws whenever entity `id` is notified.
  void observe(EntityId id);
  // A wake-up callable from any thread: redraws this window if it is still open.
  std::function<void()> waker();
  // Expires when the window goes: tells this window from a later one at the
  // same address.
  std::weak_ptr<const void> lifetime() const { return alive_; }
  // Runs after the current update of the application.
  void defer(std::function<void()> f) { app_.defer(std::move(f)); }
  // Builds, lays out and paints a frame now, into the platform's scene.
  void draw(Scene& scene);
  int frames_drawn() const { return frames_; }
  // With QUIBRA_FRAME_TRACE set, every drawn frame writes a line with the last
  // value noted while it was built, so a benchmark can tell which frame first
  // holds an effect (the program notes the length of the text being edited).
  static bool frame_trace_on();
  void note_frame_trace(uint64_t value) { trace_note_ = value; }

  // --- window-system changes, any number of listeners each ---
  Subscription on_activation_changed(std::function<void(bool active, Window&)> f);
  Subscription on_bounds_changed(std::function<void(Window&)> f);  // moved or resized
  Subscription on_appearance_changed(std::function<void(Window&)> f);
  // Every listener must agree for the window to close.
  Subscription on_should_close(std::function<bool(Window&)> f);
  Subscription on_closed(std::function<void(Window&)> f);
  // What the should-close listeners answer now, one each.
  std::vector<bool> should_close_answers();
  bool is_active() const { return window_->is_active(); }

  // --- frame times ---
  struct FrameStats {
    size_t frames = 0;      // in the window of samples
    float mean_ms = 0;      // building, layout and paint
    float max_ms = 0;
    float fps = 0;          // frames per second over the samples' span
  };
  // The last 120 frames.
  FrameStats frame_stats() const;
  // A small overlay showing the frame rate and frame time.
  AnyElement frame_rate_overlay();

  // --- dispatch ---
  // What the platform hands in; true when handled.
  bool dispatch_input(const InputEvent& event);
  void stop_propagation() { propagate_ = false; }
  bool propagating() const { return propagate_; }
  // Runs `action` on the focus path, focused element first, then app-wide.
  // `data` rides along ("menu::MenuCommand" with a command id, say); the
  // handler reads it with action_data<T>().
  bool dispatch_action(std::string_view action, std::any data = {});
  template <class T>
  const T* action_data() const {
    return action_data_ ? std::any_cast<T>(action_data_) : nullptr;
  }
  Point mouse_position() const { return mouse_; }
  Modifiers modifiers() const { return modifiers_; }

  // --- focus ---
  std::optional<FocusId> focused() const { return focused_; }
  void focus(const FocusHandle& h);
  void blur();
  // After the focus moved: the element that had it and the one that has it.
  Subscription on_focus_changed(
      std::function<void(std::optional<FocusId> before, std::optional<FocusId> now, Window&)> f);
  bool contains_focused(FocusId id) const;
  // Moves the focus along the last frame's tab stops, wrapping around;
  // from no focus (or a focus off the stops) to the first or last stop.
  // False when there are no stops.
  bool focus_next();
  bool focus_prev();
  // Key contexts from the root to the focused element (last frame).
  std::vector<std::string> context_stack() const;

  // --- drags ---
  bool has_active_drag() const { return drag_.has_value(); }
  std::optional<std::type_index> active_drag_type() const;
  template <class T>
  const T* active_drag() const {
    if (!drag_ || drag_->source.type != std::type_index(typeid(T))) return nullptr;
    return static_cast<const T*>(drag_->source.value.get());
  }
  void cancel_drag();
  // The pointer's shape while the active drag lasts (none: what the
  // elements under it ask for); a drop target sets it to show its answer.
  void set_active_drag_cursor(std::optional<CursorStyle> cursor);
  std::optional<CursorStyle> active_drag_cursor() const { return drag_ ? drag_->cursor : std::nullopt; }
  const void* active_drag_value() const { return drag_ ? drag_->source.value.get() : nullptr; }

  // --- scrolling ---
  // The toolkit's own scrollers (boxes, lists) take part in this latch.
  void set_scroll_latch(std::shared_ptr<ScrollLatch> latch) { latch_ = std::move(latch); }
  ScrollLatch* scroll_latch() const { return latch_.get(); }

  // --- tooltips ---
  bool tooltip_visible() const { return tooltip_shown_.has_value(); }

  // --- selected text: at most one selection among the window's selectable
  // texts; a press elsewhere, or a frame without its element, clears it ---
  std::optional<std::string> selected_text() const;
  // The element (global id) whose text is selected.
  std::optional<uint64_t> text_selection_owner() const;
  // `owner` holds the selection from now on; an empty text clears the
  // selection if `owner` held it.
  void set_text_selection(uint64_t owner, std::string text);
  void clear_text_selection();

  // --- debug ---
  // The last frame's elements with ids and their bounds, as JSON. With the
  // environment variable QUIBRA_ELEMENT_DUMP naming a file, every frame
  // writes it there; the second window to draw writes "<name>-2<extension>",
  // and so on.
  std::string debug_dump_json() const;
  // Bounds of the first element whose id path ends with `path` ("list/row[3]"
  // or just "row[3]") in the last frame.
  std::optional<Bounds> element_bounds(std::string_view path) const;
  // The dump note (DumpNote) of the first element matched as above.
  const base::json::Value* element_note(std::string_view path) const;

  // ===== For elements: the frame being built =====
  enum class Phase : uint8_t { Idle, Layout, Prepaint, Paint };
  Phase phase() const { return phase_; }
  LayoutEngine& layout_engine() { return *engine_; }
  // Element ids: entering computes the global id of the next child.
  uint64_t enter_element(const std::optional<ElementId>& id);
  void leave_element();
  void push_element_for_prepaint(uint64_t gid, const std::optional<ElementId>& id, uint32_t& dump_index,
                                 const Bounds& b);
  void pop_element_for_prepaint(const std::optional<ElementId>& id);
  // The dump entries of the frame being prepainted, and a note on one.
  size_t dump_size() const { return next_.dump.size(); }
  void note_dump(size_t entry, std::shared_ptr<const base::json::Value> note);
  Bounds layout_bounds(LayoutId id) const;

  // Inherited text style and rem during layout.
  const TextStyle& text_style() const { return text_styles_.back(); }
  float current_rem() const { return rems_.back(); }
  void push_text_style(const TextStyleRefinement& r);
  void push_text_style(TextStyle s) { text_styles_.push_back(std::move(s)); }
  void pop_text_style() { text_styles_.pop_back(); }
  void push_rem(float r) { rems_.push_back(r); }
  void pop_rem() { rems_.pop_back(); }
  // The group(name) ancestor during layout, for group hover.
  void push_group(const std::string& name, uint64_t gid) { groups_.emplace_back(name, gid); }
  void pop_group() { groups_.pop_back(); }
  std::optional<uint64_t> group(const std::string& name) const;

  // Offsets (scrolling) and clips, during prepaint and paint.
  void push_offset(Point d) { offsets_.push_back(offsets_.back() + d); }
  void pop_offset() { offsets_.pop_back(); }
  Point offset() const { return offsets_.back(); }
  void push_clip(const Bounds& b);
  void pop_clip();
  std::optional<Bounds> clip() const;
  float opacity() const { return opacities_.back(); }
  void push_opacity(float o) { opacities_.push_back(opacities_.back() * o); }
  void pop_opacity() { opacities_.pop_back(); }
  // An engine for a detached subtree (lists, anchored), alive until the
  // frame ends.
  LayoutEngine& new_layout_engine();
  void set_layout_engine(LayoutEngine* e) { engine_ = e; }
  LayoutEngine* layout_engine_ptr() { return engine_; }
  // Lays out children of `gid` away from their place in the tree (list
  // rows, anchored content); siblings without ids count from `first`.
  void push_id_level(uint64_t gid, uint64_t first) { ids_.push_back({gid, first}); }
  void pop_id_level() { ids_.pop_back(); }
  void push_absolute_offset(Point p) { offsets_.push_back(p); }
  // A file of the application's asset source (AssetsGlobal); null when
  // there is no source or no such file.
  AssetBytes asset(std::string_view path);
  // Faces and wrappers, kept for the window's life.
  std::optional<FontId> font_id(const Font& f);
  LineWrapper& line_wrapper(FontId id, float size);

  // Hover and press, by the last frame's hit boxes at the mouse (during
  // layout) or the current ones (during dispatch).
  bool is_hovered(uint64_t gid) const { return hits_set_.contains(gid); }
  bool is_pressed(uint64_t gid) const { return pressed_.contains(gid); }
  // Marks `gid` as one whose look depends on hover or press.
  void mark_hover_sensitive(uint64_t gid) { next_.hover_sensitive.push_back(gid); }

  // Prepaint: hit boxes, in paint order.
  void insert_hitbox(uint64_t gid, const Bounds& b, bool blocking);
  void set_cursor(uint64_t gid, CursorStyle c) { next_.cursors.emplace_back(gid, c); }
  void set_tooltip(uint64_t gid, std::function<AnyElement(Window&)> build) {
    next_.tooltips.emplace_back(gid, std::move(build));
  }
  void set_hover_callback(uint64_t gid, std::function<void(bool, Window&)> f) {
    next_.hover_callbacks.emplace_back(gid, std::move(f));
  }
  void defer_draw(Element* e, int priority);
  // Paint: where in the key dispatch tree a deferred element belongs.
  void note_deferred_node(Element* e);

  // Paint: the scene, listeners and the key dispatch tree.
  Scene& scene() { return *scene_; }
  using Listener = std::function<void(const InputEvent&, DispatchPhase, Window&)>;
  // Window-wide: runs for every event of type E, in both phases.
  template <class E>
  void on_mouse_event(std::function<void(const E&, DispatchPhase, Window&)> f) {
    next_.listeners.push_back([f = std::move(f)](const InputEvent& ev, DispatchPhase p, Window& w) {
      if (auto* e = std::get_if<E>(&ev)) f(*e, p, w);
    });
  }
  void on_any_event(Listener f) { next_.listeners.push_back(std::move(f)); }
  // Key listeners on the current dispatch node.
  void on_key_down(DispatchPhase phase, std::function<void(const KeyDownEvent&, Window&)> f);
  void on_key_up(std::function<void(const KeyUpEvent&, Window&)> f);
  void on_action(std::string action, std::function<void(Window&)> f);
  void push_dispatch_node(const std::optional<std::string>& context, std::optional<FocusId> focus);
  void pop_dispatch_node() { node_stack_.pop_back(); }
  // The text input of `focus`, handed to the platform while it has the focus.
  void handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler);
  // The focused text's caret moved: the platform's input method asks again.
  void invalidate_character_coordinates() { window_->invalidate_character_coordinates(); }
  void add_tab_stop(const FocusHandle& focus, int index) { next_.tab_stops.push_back({index, next_.tab_stops.size(), focus}); }
  // Press bookkeeping for clicks and drags.
  void note_pending_click(uint64_t gid, const MouseDownEvent& e) { pending_clicks_[gid] = e; }
  const MouseDownEvent* pending_click(uint64_t gid) const;
  bool claim_focus_once() { return !std::exchange(focus_claimed_, true); }
  void offer_drag(uint64_t gid, const Div::DragSource& source, const Bounds& element, Point down);
  // Element state kept across frames while the element is painted.
  template <class T>
  T& element_state(uint64_t gid) {
    touched_.insert(gid);
    // One element may keep several kinds of state (a list: its scroll and
    // its row height).
    auto& slot = states_[gid][std::type_index(typeid(T))];
    if (!slot.has_value()) slot = T{};
    return std::any_cast<T&>(slot);
  }

 private:
  struct DispatchNode {
    int parent = -1;
    std::optional<std::string> context;
    std::optional<FocusId> focus;
    std::vector<std::pair<DispatchPhase, std::function<void(const KeyDownEvent&, Window&)>>> key_down;
    std::vector<std::function<void(const KeyUpEvent&, Window&)>> key_up;
    std::vector<std::pair<std::string, std::function<void(Window&)>>> actions;
  };
  struct DumpEntry {
    ElementId id;
    int parent = -1;
    Bounds bounds;
    std::shared_ptr<const base::json::Value> note;
  };
  struct DeferredDraw {
    Element* element;
    int priority;
    Point offset;
    int node;
    size_t order;
    LayoutEngine* engine;
  };
  struct Frame {
    HitBoxes hitboxes;
    std::vector<uint64_t> hover_sensitive;
    std::vector<Listener> listeners;
    std::vector<DispatchNode> nodes;
    std::vector<std::pair<uint64_t, CursorStyle>> cursors;
    std::vector<std::pair<uint64_t, std::function<AnyElement(Window&)>>> tooltips;
    std::vector<std::pair<uint64_t, std::function<void(bool, Window&)>>> hover_callbacks;
    std::vector<std::pair<FocusId, std::shared_ptr<InputHandler>>> inputs;
    std::vector<DumpEntry> dump;
    struct TabStop {
      int index;
      size_t order;
      FocusHandle handle;
    };
    std::vector<TabStop> tab_stops;
    // Empties every list but keeps its storage for the next frame.
    void clear() {
      hitboxes.clear();
      hover_sensitive.clear();
      listeners.clear();
      nodes.clear();
      cursors.clear();
      tooltips.clear();
      hover_callbacks.clear();
      inputs.clear();
      dump.clear();
      tab_stops.clear();
    }
  };
  bool move_focus(int step);
  struct ActiveDrag {
    Div::DragSource source;
    Point grab;  // the mouse relative to the dragged element at the press
    std::optional<CursorStyle> cursor;
  };
  struct PendingDrag {
    uint64_t gid;
    Div::DragSource source;
    Point down;
    Point grab;
  };

  bool dispatch_mouse(const InputEvent& event, Point position);
  bool dispatch_key_down(const KeyDownEvent& e);
  bool dispatch_key_up(const KeyUpEvent& e);
  std::vector<int> focus_path() const;
  void update_hits();
  void hover_changed(const std::unordered_set<uint64_t>& before);
  void update_tooltip();
  void paint_overlay(AnyElement& e, Point origin, bool keep_inside);
  void write_dump() const;

  App& app_;
  Platform& platform_;
  std::unique_ptr<PlatformWindow> window_;
  std::shared_ptr<TextSystem> text_;
  Render render_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Subscription> observations_;
  float rem_size_ = 16;
  TextStyle default_text_;
  int frames_ = 0;
  uint64_t trace_note_ = 0;
  bool drawing_ = false;
  bool again_ = false;  // a refresh was asked for while drawing

  // The frame under construction.
  Phase phase_ = Phase::Idle;
  Scene* scene_ = nullptr;
  LayoutEngine* engine_ = nullptr;
  LayoutEngine main_engine_;  // kept across frames for its storage and memo
  // Nested layouts' engines, a fresh one each, dropped when the frame ends
  // (a deque: an engine handed out never moves).
  std::deque<LayoutEngine> engines_;
  struct IdLevel {
    uint64_t gid;
    uint64_t next_child;
  };
  std::vector<IdLevel> ids_;
  std::vector<TextStyle> text_styles_;
  std::vector<float> rems_;
  std::vector<std::pair<std::string, uint64_t>> groups_;
  std::vector<Point> offsets_;
  std::vector<Bounds> clips_;
  std::vector<float> opacities_;
  std::vector<int> node_stack_;
  std::vector<int> dump_stack_;
  std::vector<DeferredDraw> deferred_;
  Frame next_;

  // What the last frame left for dispatch.
  Frame rendered_;
  std::unordered_map<uint64_t, std::map<std::type_index, std::any>> states_;
  std::unordered_set<uint64_t> touched_;

  Point mouse_;
  Modifiers modifiers_;
  std::vector<uint64_t> hits_;
  std::unordered_set<uint64_t> hits_set_;
  std::unordered_set<uint64_t> pressed_;
  bool propagate_ = true;
  bool focus_claimed_ = false;
  std::unordered_map<uint64_t, MouseDownEvent> pending_clicks_;
  // The element the first press of a run landed on, and the window
  // system's count before it.
  uint64_t press_target_ = 0;
  int press_base_ = 0;
  // The last press as the window system counted it, to tell a run we saw
  // begin from one whose first press went elsewhere. The slop is the usual
  // double-click distance.
  static constexpr float kPressSlop = 5;
  int last_press_count_ = 0;
  Point last_press_at_;
  std::optional<FocusId> focused_;
  std::shared_ptr<InputHandler> input_handler_;
  std::vector<Keystroke> pending_keys_;
  uint64_t chord_generation_ = 0;
  std::optional<PendingDrag> pending_drag_;
  std::optional<ActiveDrag> drag_;
  std::optional<uint64_t> tooltip_target_;
  std::optional<std::pair<uint64_t, Point>> tooltip_shown_;
  uint64_t tooltip_generation_ = 0;
  std::unordered_set<uint64_t> hovered_for_callbacks_;
  std::shared_ptr<ScrollLatch> latch_;
  struct TextSelection {
    uint64_t owner = 0;
    std::string text;
  };
  std::optional<TextSelection> text_selection_;
  const std::any* action_data_ = nullptr;
  template <class F>
  struct Hooks {
    uint64_t next = 1;
    std::map<uint64_t, F> map;
  };
  struct WindowHooks {
    Hooks<std::function<void(bool, Window&)>> activation;
    Hooks<std::function<void(Window&)>> bounds, appearance, closed;
    Hooks<std::function<bool(Window&)>> should_close;
    Hooks<std::function<void(std::optional<FocusId>, std::optional<FocusId>, Window&)>> focus;
  };
  void focus_moved(std::optional<FocusId> before);
  std::shared_ptr<WindowHooks> hooks_ = std::make_shared<WindowHooks>();
  template <class F>
  Subscription add_hook(Hooks<F> WindowHooks::*which, F f);
  struct FrameSample {
    std::chrono::steady_clock::time_point start;
    float ms;
  };
  std::deque<FrameSample> samples_;
  std::vector<std::pair<Font, FontId>> fonts_;
  std::map<std::pair<uint32_t, float>, std::unique_ptr<LineWrapper>> wrappers_;
};

}  // namespace quibra::toolkit
