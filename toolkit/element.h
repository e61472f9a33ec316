#pragma once
// Elements: the tree a view builds for one frame. Each frame the tree is
// built from scratch, laid out with the flex engine, prepainted (bounds are
// known: hit boxes, nested layouts) and painted into the scene, then
// dropped. What must outlive a frame (hover, scroll offsets, focus, drags)
// lives in the window, keyed by element ids.
//
//   div().id("files").flex_col().gap(px(2))
//       .child(text("Name").truncate())
//       .on_click([](const ClickEvent& e, Window& w) { ... })
#include <any>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/scene.h"
#include "toolkit/style.h"

namespace quibra::base::json {
class Value;
}

namespace quibra::toolkit {

class Window;

// A name written in the source: its text stays where the compiler put it and
// its hash is worked out at compile time, so ids built every frame neither
// allocate nor hash. Takes only constants (a pointer to a local buffer does
// not compile); names made at run time go through std::string.
struct IdName {
  static constexpr uint64_t hash_of(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (char c : s) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    return h;
  }
  consteval IdName(const char* s) : text(s), size(uint32_t(std::string_view(s).size())), hash(hash_of(s)) {}
  const char* text;
  uint32_t size;
  uint64_t hash;
};

// Names an element among its siblings: a name, or a name with an index
// ("row", 12). State kept across frames is keyed by the path of ids. A
// literal name and the same text made at run time are the same id. Names
// made at run time of up to 24 bytes are held inline.
struct ElementId {
  std::optional<uint64_t> index;
  ElementId() = default;
  consteval ElementId(const char* n) : ElementId(IdName(n)) {}
  constexpr ElementId(IdName n, uint64_t i) : index(i), literal_(n.text), size_(n.size), name_hash_(n.hash) {}
  ElementId(std::string_view n) { own(n); }
  ElementId(const std::string& n) { own(n); }
  template <class S>
    requires std::convertible_to<const S&, std::string_view> && (!std::convertible_to<const S&, const char*>)
  ElementId(const S& n, uint64_t i) : index(i) {
    own(n);
  }

  std::string_view name() const {
    if (literal_) return {literal_, size_};
    return {size_ <= kInline ? small_ : big_.data(), size_};
  }
  bool operator==(const ElementId& o) const {
    return name_hash_ == o.name_hash_ && index == o.index && name() == o.name();
  }
  uint64_t hash() const;
  std::string text() const;  // "row[12]" or "row"

 private:
  static constexpr size_t kInline = 24;
  constexpr explicit ElementId(IdName n) : literal_(n.text), size_(n.size), name_hash_(n.hash) {}
  void own(std::string_view n);
  // No member points into the id itself, so a literal id is a constant.
  const char* literal_ = nullptr;
  uint32_t size_ = 0;
  uint64_t name_hash_ = IdName::hash_of({});
  char small_[kInline] = {};
  std::vector<char> big_;
};

// A piece of one frame's tree. Containers drive their children through the
// non-virtual layout/prepaint/paint, which keep the id path and bounds.
class Element {
 public:
  Element() = default;
  virtual ~Element() = default;
  // Declared, as the virtual destructor would leave moves out: without them
  // every move of an element copied its id.
  Element(const Element&) = default;
  Element(Element&&) noexcept = default;
  Element& operator=(const Element&) = default;
  Element& operator=(Element&&) noexcept = default;

  // Elements live for one frame and are made by the thousand: they come
  // from the thread's pool of blocks by size instead of the general heap.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* p, std::size_t bytes) noexcept;

  LayoutId layout(Window& w);
  void prepaint(Window& w);
  void paint(Window& w);

  const std::optional<ElementId>& element_id() const { return id_; }
  // Hash of the id path from the root; stable across frames for an
  // unchanged tree (siblings without ids count by position).
  uint64_t global_id() const { return global_id_; }
  // Window coordinates; known from prepaint on.
  const Bounds& bounds() const { return bounds_; }
  LayoutId layout_id() const { return layout_id_; }

 protected:
  // Adds the layout nodes of this element and its children.
  virtual LayoutId request_layout(Window& w) = 0;
  // Bounds are known: register hit boxes, lay out detached subtrees.
  virtual void do_prepaint(Window&, const Bounds&) {}
  virtual void do_paint(Window& w, const Bounds& bounds) = 0;

  std::optional<ElementId> id_;

 private:
  uint64_t global_id_ = 0;
  uint32_t dump_index_ = 0;
  LayoutId layout_id_;
  Bounds bounds_;
};

using AnyElement = std::unique_ptr<Element>;
inline constexpr size_t element_pool_alignment = 16;

// Blocks of the element pool for a box's child list: a list lives exactly
// as long as its box, and the general heap paid a malloc and a free for
// nearly every box of every frame.
void* element_list_take(size_t bytes);
void element_list_give(void* p, size_t bytes) noexcept;
template <class T>
struct ElementListAllocator {
  using value_type = T;
  ElementListAllocator() = default;
  template <class U>
  ElementListAllocator(const ElementListAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(element_list_take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { element_list_give(p, n * sizeof(T)); }
  bool operator==(const ElementListAllocator&) const { return true; }
};
using ElementList = std::vector<AnyElement, ElementListAllocator<AnyElement>>;

template <class E>
concept ElementType = std::derived_from<std::decay_t<E>, Element>;

// Anything a child slot takes: an element, an AnyElement or a string.
inline AnyElement into_any(AnyElement e) { return e; }
template <ElementType E>
AnyElement into_any(E&& e) {
  static_assert(alignof(std::decay_t<E>) <= element_pool_alignment, "the element pool aligns to 16");
  return std::make_unique<std::decay_t<E>>(std::forward<E>(e));
}
AnyElement into_any(std::string s);
inline AnyElement into_any(const char* s) { return into_any(std::string(s)); }

// A leaf with a style's size and no content, for canvases and the like.
LayoutId layout_leaf(Window& w, const Style& style);

// ---------------------------------------------------------------------------
// Events handed to element handlers.

enum class DispatchPhase : uint8_t { Capture, Bubble };

// A press and release of the same button on the same element.
struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
  int click_count() const { return up.click_count; }
  Modifiers modifiers() const { return up.modifiers; }
};

// Focus: a handle marks the element that tracks it; the window holds which
// one has the keyboard. Handles are cheap to copy; copies are equal.
using FocusId = uint64_t;
class FocusHandle {
 public:
  FocusHandle();  // a fresh id
  FocusId id() const { return id_; }
  void focus(Window& w) const;
  bool is_focused(const Window& w) const;
  // Whether the focused element is this one or lies inside it (by the last
  // painted frame).
  bool contains_focused(const Window& w) const;
  bool operator==(const FocusHandle& o) const { return id_ == o.id_; }

 private:
  FocusId id_;
};

// The scroll position of a box or list, owned by the application: the
// viewport and content size as the last frame laid them out; the offset
// is zero or negative (content moved up or left).
class ScrollHandle {
 public:
  ScrollHandle();
  Bounds viewport() const { return s_->viewport; }
  Point offset() const { return s_->offset; }
  // Kept within the content as last laid out.
  void set_offset(Point offset);
  Size content_size() const { return s_->content; }
  // How far the content can move: content minus viewport, never negative.
  Point max_offset() const;
  // Lists: brings row `index` into view at the next frame.
  void scroll_to_item(size_t index);
  bool operator==(const ScrollHandle& o) const { return s_ == o.s_; }

  struct State {
    Bounds viewport;
    Point offset;
    Size content;
    std::optional<size_t> scroll_to;
  };
  State& state() const { return *s_; }

 private:
  std::shared_ptr<State> s_;
};

// ---------------------------------------------------------------------------
// Div: the box. Flex container with a style, children and interactivity.

class Div : public Element, public Styled<Div> {
 public:
  Style& style() { return style_; }

  Div&& id(ElementId i) { id_ = std::move(i); return std::move(*this); }
  template <class C>
  Div&& child(C&& c) {
    // Room for a few at once: most boxes hold one to four.
    if (children_.empty()) children_.reserve(4);
    children_.push_back(into_any(std::forward<C>(c)));
    return std::move(*this);
  }
  Div&& children(std::vector<AnyElement> cs) {
    children_.reserve(children_.size() + cs.size());
    for (auto& c : cs) children_.push_back(std::move(c));
    return std::move(*this);
  }

  // State styles, applied over the base style.
  using Refine = std::function<void(StyleBuilder&)>;
  Div&& hover(Refine r) { ix().hover_ = std::move(r); return std::move(*this); }
  // While the primary button is held down on this element.
  Div&& active(Refine r) { ix().active_ = std::move(r); return std::move(*this); }
  // While the nearest ancestor marked group(name) is hovered.
  Div&& group(std::string name) { ix().group_ = std::move(name); return std::move(*this); }
  Div&& group_hover(std::string name, Refine r) {
    ix().group_hover_.emplace_back(std::move(name), std::move(r));
    return std::move(*this);
  }
  // While this element's focus handle has the focus.
  Div&& focused_style(Refine r) { ix().focused_ = std::move(r); return std::move(*this); }
  // While a drag carrying a T hovers this element.
  template <class T>
  Div&& drag_over(Refine r) {
    ix().drag_over_.emplace_back(std::type_index(typeid(T)), std::move(r));
    return std::move(*this);
  }

  // --- mouse ---
  using MouseDown = std::function<void(const MouseDownEvent&, Window&)>;
  using MouseUp = std::function<void(const MouseUpEvent&, Window&)>;
  using MouseMove = std::function<void(const MouseMoveEvent&, Window&)>;
  using Wheel = std::function<void(const ScrollWheelEvent&, Window&)>;
  // Bubble phase, when this element is under the mouse (topmost first).
  Div&& on_mouse_down(MouseButton b, MouseDown f);
  Div&& on_mouse_up(MouseButton b, MouseUp f);
  Div&& on_mouse_move(MouseMove f);
  Div&& on_scroll_wheel(Wheel f);
  // Capture phase (root first), when under the mouse.
  Div&& capture_mouse_down(MouseButton b, MouseDown f);
  // A press anywhere outside this element (capture phase): closes popovers.
  Div&& on_mouse_down_out(MouseDown f);
  Div&& on_click(std::function<void(const ClickEvent&, Window&)> f);
  // The mouse entered (true) or left (false) this element.
  Div&& on_hover(std::function<void(bool, Window&)> f);
  // Changes of the held modifier keys, wherever the mouse is.
  Div&& on_modifiers_changed(std::function<void(const ModifiersChangedEvent&, Window&)> f) {
    ix().modifiers_.push_back(std::move(f));
    return std::move(*this);
  }
  // Paths dragged in from another program, while over this element.
  Div&& on_file_drop(std::function<void(const FileDropEvent&, Window&)> f) {
    ix().file_drop_.push_back(std::move(f));
    return std::move(*this);
  }
  // Shown near the mouse after it rests on this element for a while.
  Div&& tooltip(std::function<AnyElement(Window&)> build);

  // --- drags: a typed payload, a ghost drawn under the mouse ---
  template <class T>
  Div&& on_drag(T value, std::function<AnyElement(const T&, Point grab, Window&)> ghost);
  // When the drag leaves the window: the paths handed on to the window
  // system, so other programs can take them (none: the drag just ends).
  Div&& drag_out(std::function<std::vector<std::filesystem::path>(Window&)> paths) {
    if (ix().drag_) ix_->drag_->going_out = std::move(paths);
    return std::move(*this);
  }
  // When the drag of this element begins, with the grab point (the press
  // relative to the element); once per drag, unlike the ghost.
  Div&& on_drag_start(std::function<void(Point grab, Window&)> f) {
    if (ix().drag_) ix_->drag_->started = std::move(f);
    return std::move(*this);
  }
  template <class T>
  Div&& on_drag_move(std::function<void(const T&, const MouseMoveEvent&, Window&)> f);
  template <class T>
  Div&& on_drop(std::function<void(const T&, Window&)> f);
  // Every pointer move of a drag of T, over this element or not, with the
  // element's bounds: a listener can tell that the drag left it.
  template <class T>
  Div&& on_drag_move_anywhere(std::function<void(const T&, const MouseMoveEvent&, const Bounds&, Window&)> f);
  // Every event of paths dragged in from another program, over this element
  // or not, with the element's bounds.
  Div&& on_file_drag_anywhere(std::function<void(const FileDropEvent&, const Bounds&, Window&)> f) {
    ix().file_drag_anywhere_.push_back(std::move(f));
    return std::move(*this);
  }

  // --- keyboard ---
  using KeyDown = std::function<void(const KeyDownEvent&, Window&)>;
  using KeyUp = std::function<void(const KeyUpEvent&, Window&)>;
  Div&& key_context(std::string ctx) { ix().key_context_ = std::move(ctx); return std::move(*this); }
  // A press on this element focuses it.
  Div&& track_focus(FocusHandle h) { ix().focus_ = h; return std::move(*this); }
  // With track_focus: a stop of Window::focus_next / focus_prev, lower
  // indexes first, then in paint order.
  Div&& tab_index(int index) { ix().tab_index_ = index; return std::move(*this); }
  // On the focus path, focused element first (bubble) or root first (capture).
  Div&& on_key_down(KeyDown f) { ix().key_down_.push_back({DispatchPhase::Bubble, std::move(f)}); return std::move(*this); }
  Div&& capture_key_down(KeyDown f) { ix().key_down_.push_back({DispatchPhase::Capture, std::move(f)}); return std::move(*this); }
  Div&& on_key_up(KeyUp f) { ix().key_up_.push_back(std::move(f)); return std::move(*this); }
  // A named action from the keymap (or dispatch_action) on the focus path.
  Div&& on_action(std::string action, std::function<void(Window&)> f) {
    ix().actions_.emplace_back(std::move(action), std::move(f));
    return std::move(*this);
  }

  // --- scrolling (with overflow_*_scroll) ---
  Div&& track_scroll(ScrollHandle h) { ix().scroll_ = std::move(h); return std::move(*this); }

  // Type-erased drag payload, used by the window.
  struct DragSource {
    std::type_index type = std::type_index(typeid(void));
    std::shared_ptr<const void> value;
    std::function<AnyElement(Point grab, Window&)> ghost;
    std::function<std::vector<std::filesystem::path>(Window&)> going_out;
    std::function<void(Point grab, Window&)> started;
  };
  struct TypedHandler {
    std::type_index type = std::type_index(typeid(void));
    std::function<void(const void*, const MouseMoveEvent*, Window&)> f;
  };
  struct BoundedHandler {
    std::type_index type = std::type_index(typeid(void));
    std::function<void(const void*, const MouseMoveEvent&, const Bounds&, Window&)> f;
  };

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  bool needs_hitbox() const;
  Point scroll_offset(Window& w) const;

  Style style_;
  ElementList children_;
  struct Interactive {
    Refine hover_, active_, focused_;
    std::optional<std::string> group_;
    std::vector<std::pair<std::string, Refine>> group_hover_;
    std::vector<std::pair<std::type_index, Refine>> drag_over_;
    struct Down { MouseButton button; DispatchPhase phase; MouseDown f; };
    struct Up { MouseButton button; MouseUp f; };
    std::vector<Down> mouse_down_;
    std::vector<Up> mouse_up_;
    std::vector<MouseMove> mouse_move_;
    std::vector<Wheel> wheel_;
    std::vector<MouseDown> down_out_;
    std::vector<std::function<void(const FileDropEvent&, Window&)>> file_drop_;
    std::vector<std::function<void(const ModifiersChangedEvent&, Window&)>> modifiers_;
    std::vector<std::function<void(const ClickEvent&, Window&)>> click_;
    std::function<void(bool, Window&)> hover_cb_;
    std::function<AnyElement(Window&)> tooltip_;
    std::optional<DragSource> drag_;
    std::vector<TypedHandler> drag_move_, drop_;
    std::vector<BoundedHandler> drag_move_anywhere_;
    std::vector<std::function<void(const FileDropEvent&, const Bounds&, Window&)>> file_drag_anywhere_;
    std::optional<std::string> key_context_;
    std::optional<FocusHandle> focus_;
    std::optional<int> tab_index_;
    std::vector<std::pair<DispatchPhase, KeyDown>> key_down_;
    std::vector<KeyUp> key_up_;
    std::vector<std::pair<std::string, std::function<void(Window&)>>> actions_;
    std::optional<ScrollHandle> scroll_;
    static void* operator new(std::size_t bytes);
    static void operator delete(void* p, std::size_t bytes) noexcept;
  };
  std::unique_ptr<Interactive> ix_;
  static Interactive& none();
  Interactive& ix() {
    if (!ix_) ix_ = std::make_unique<Interactive>();
    return *ix_;
  }
};

inline Div div() { return Div(); }

template <class T>
Div&& Div::on_drag(T value, std::function<AnyElement(const T&, Point, Window&)> ghost) {
  auto v = std::make_shared<const T>(std::move(value));
  ix().drag_ = DragSource{std::type_index(typeid(T)), v,
                     [v, ghost = std::move(ghost)](Point grab, Window& w) { return ghost(*v, grab, w); }};
  return std::move(*this);
}
template <class T>
Div&& Div::on_drag_move(std::function<void(const T&, const MouseMoveEvent&, Window&)> f) {
  ix().drag_move_.push_back({std::type_index(typeid(T)), [f = std::move(f)](const void* v, const MouseMoveEvent* e, Window& w) {
                          f(*static_cast<const T*>(v), *e, w);
                        }});
  return std::move(*this);
}
template <class T>
Div&& Div::on_drag_move_anywhere(std::function<void(const T&, const MouseMoveEvent&, const Bounds&, Window&)> f) {
  ix().drag_move_anywhere_.push_back(
      {std::type_index(typeid(T)), [f = std::move(f)](const void* v, const MouseMoveEvent& e, const Bounds& b,
                                                      Window& w) { f(*static_cast<const T*>(v), e, b, w); }});
  return std::move(*this);
}
template <class T>
Div&& Div::on_drop(std::function<void(const T&, Window&)> f) {
  ix().drop_.push_back({std::type_index(typeid(T)), [f = std::move(f)](const void* v, const MouseMoveEvent*, Window& w) {
                     f(*static_cast<const T*>(v), w);
                   }});
  return std::move(*this);
}

// ---------------------------------------------------------------------------
// Text: a string in the inherited text style, wrapped or on one line with an
// optional end ellipsis; styled runs give parts their own font and colour.

class Text : public Element, public Styled<Text> {
 public:
  explicit Text(std::string s) : text_(std::move(s)) {}
  // Refines the inherited text style (only the text part of the style and
  // the min/max width play a part).
  Style& style() { return style_; }
  Text&& id(ElementId i) { id_ = std::move(i); return std::move(*this); }
  // Runs covering the text exactly; the font size is the element's.
  Text&& runs(std::vector<TextRun> runs) { runs_ = std::move(runs); return std::move(*this); }

  // The rows as painted last: byte offsets where each starts.
  const std::vector<size_t>& row_starts() const { return rows_; }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  std::string text_;
  std::vector<TextRun> runs_;
  Style style_;
  TextStyle resolved_;
  std::optional<FontId> font_;
  LineWrapper* wrapper_ = nullptr;
  std::vector<size_t> rows_;
  // The one-row width, measured once per layout.
  std::optional<float> measured_;
};

inline Text text(std::string s) { return Text(std::move(s)); }

// ---------------------------------------------------------------------------
// Svg: an icon document drawn as a mask in the text colour (or its own).

class Svg : public Element, public Styled<Svg> {
 public:
  explicit Svg(std::shared_ptr<const std::string> doc);
  Style& style() { return style_; }
  Svg&& id(ElementId i) { id_ = std::move(i); return std::move(*this); }
  Svg&& color(Rgba c) { color_ = c; return std::move(*this); }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  friend Svg svg_asset(std::string path);
  std::shared_ptr<const std::string> doc_;
  std::string path_;
  uint64_t key_ = 0;
  std::optional<Rgba> color_;
  Rgba inherited_;
  Style style_;
};

inline Svg svg(std::shared_ptr<const std::string> doc) { return Svg(std::move(doc)); }
// An icon from the application's asset source ("icons/file.svg"); nothing
// is drawn when the path is unknown.
Svg svg_asset(std::string path);

// Img: BGRA pixels scaled into the box (its natural size when unsized), with
// the box's corner radii and opacity.
class Img : public Element, public Styled<Img> {
 public:
  explicit Img(std::shared_ptr<const Image> image) : image_(std::move(image)) {}
  Style& style() { return style_; }
  Img&& id(ElementId i) { id_ = std::move(i); return std::move(*this); }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  std::shared_ptr<const Image> image_;
  Style style_;
};

inline Img img(std::shared_ptr<const Image> image) { return Img(std::move(image)); }

// Canvas: a box whose content is drawn by callbacks: `prepaint` runs with
// the bounds known and returns state for `paint`, which may draw into the
// scene and register window-wide listeners.
template <class T>
class Canvas : public Element, public Styled<Canvas<T>> {
 public:
  Canvas(std::function<T(const Bounds&, Window&)> pre, std::function<void(const Bounds&, T&, Window&)> paint)
      : pre_(std::move(pre)), paint_(std::move(paint)) {}
  Style& style() { return style_; }
  Canvas&& id(ElementId i) { this->id_ = std::move(i); return std::move(*this); }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override { state_.emplace(pre_(b, w)); }
  void do_paint(Window& w, const Bounds& b) override {
    if (state_) paint_(b, *state_, w);
  }

 private:
  std::function<T(const Bounds&, Window&)> pre_;
  std::function<void(const Bounds&, T&, Window&)> paint_;
  std::optional<T> state_;
  Style style_;
};

template <class T>
Canvas<T> canvas(std::function<T(const Bounds&, Window&)> pre,
                 std::function<void(const Bounds&, T&, Window&)> paint) {
  return Canvas<T>(std::move(pre), std::move(paint));
}
// A canvas without prepaint state.
Canvas<bool> canvas(std::function<void(const Bounds&, Window&)> paint);

// Uniform list: `count` rows of one height (the first row's), of which only
// the visible ones are built. Scrolls with the wheel; `track_scroll` hands
// the position to the application.
class UniformList : public Element, public Styled<UniformList> {
 public:
  using RenderRange = std::function<std::vector<AnyElement>(size_t begin, size_t end, Window&)>;
  UniformList(ElementId id, size_t count, RenderRange render)
      : count_(count), render_(std::move(render)) {
    id_ = std::move(id);
  }
  Style& style() { return style_; }
  UniformList&& track_scroll(ScrollHandle h) { scroll_ = std::move(h); return std::move(*this); }
  // Rows drawn above and below the viewport, for smooth scrolling.
  UniformList&& overscan(size_t rows) { overscan_ = rows; return std::move(*this); }

  // The row range built in the last prepaint.
  std::pair<size_t, size_t> built_range() const { return built_; }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  size_t count_;
  RenderRange render_;
  std::optional<ScrollHandle> scroll_;
  size_t overscan_ = 0;
  Style style_;
  std::vector<AnyElement> rows_;
  std::pair<size_t, size_t> built_{0, 0};
  float row_height_ = 0;
  std::optional<TextStyle> text_style_;
  float rem_ = 16;
  Bounds inner_;
};

inline UniformList uniform_list(ElementId id, size_t count, UniformList::RenderRange render) {
  return UniformList(std::move(id), count, std::move(render));
}

// Anchored: its child laid out at its natural size and placed at a point
// (window coordinates; by default where the element itself lies), by one of
// its corners, then moved to stay `margin` inside the window.
enum class Corner : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
class Anchored : public Element {
 public:
  Anchored&& position(Point p) { position_ = p; return std::move(*this); }
  Anchored&& anchor(Corner c) { anchor_ = c; return std::move(*this); }
  Anchored&& offset(Point p) { offset_ = p; return std::move(*this); }
  Anchored&& margin(float m) { margin_ = m; return std::move(*this); }
  template <class C>
  Anchored&& child(C&& c) {
    child_ = into_any(std::forward<C>(c));
    return std::move(*this);
  }
  // Where the child was placed in the last prepaint.
  const Bounds& placed() const { return placed_; }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  std::optional<Point> position_;
  Corner anchor_ = Corner::TopLeft;
  Point offset_;
  float margin_ = 0;
  AnyElement child_;
  Bounds placed_;
  std::optional<TextStyle> text_style_;
  float rem_ = 16;
};

inline Anchored anchored() { return Anchored(); }

// Deferred: the child takes its place in the layout but is prepainted and
// painted after the rest of the window, on top (higher priority later).
class Deferred : public Element {
 public:
  explicit Deferred(AnyElement child) : child_(std::move(child)) {}
  Deferred&& priority(int p) { priority_ = p; return std::move(*this); }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  AnyElement child_;
  int priority_ = 0;
};

template <class C>
Deferred deferred(C&& c) {
  return Deferred(into_any(std::forward<C>(c)));
}

// A note for the element dump alone: the dump entry of the child, which
// must carry an id, is written with `note` beside its bounds. Layout, hits
// and paint are the child's; nothing else reads the note.
class DumpNote : public Element {
 public:
  DumpNote(AnyElement child, std::shared_ptr<const base::json::Value> note)
      : child_(std::move(child)), note_(std::move(note)) {}

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  AnyElement child_;
  std::shared_ptr<const base::json::Value> note_;
};

// ---------------------------------------------------------------------------

template <class T>
LayoutId Canvas<T>::request_layout(Window& w) {
  return layout_leaf(w, style_);
}

}  // namespace quibra::toolkit
