/*
 * Implements the toolkit's platform and window interfaces on GTK 4, with one GL area as each
 * window's content and a separate XCB connection for X11 requests. GTK signals reach static
 * handlers that get the window object as user data, update its pointer, modifier and press state,
 * and pass toolkit events to the registered callbacks. Drawing follows the same path: a frame
 * request queues a render, and the render handler has a callback fill a scene and draws it with
 * the previous scene at hand. Handlers hold a raw pointer to the window object, so closing cuts
 * the input connections before the GTK window is destroyed.
 */
#include "toolkit/gtk_platform.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib-xcb.h>
#include <gdk/x11/gdkx.h>
#endif
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "toolkit/gl_renderer.h"
#include "toolkit/gtk_keys.h"

namespace quibra::toolkit {

namespace {

class GtkPlatform;

// QUIBRA_FRAME_TRACE: key presses and presented frames on standard error, on
// the monotonic clock, for the typing benchmark.
bool frame_trace_on() {
  // Read once, on the first call, so changing the variable later has no effect.
  static const bool on = std::getenv("QUIBRA_FRAME_TRACE") != nullptr;
  return on;
}

// Key and frame lines share this clock, so subtracting one from the other gives a latency; a
// single value says nothing about the time of day.
long long trace_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives the CSS cursor names that GTK looks up in the cursor theme. The switch has no default
// label, so a compiler can warn when a new style is left out; the return after it covers values
// outside the enum.
const char* cursor_name(CursorStyle c) {
  switch (c) {
    case CursorStyle::Arrow: return "default";
    case CursorStyle::IBeam: return "text";
    case CursorStyle::PointingHand: return "pointer";
    case CursorStyle::ResizeLeftRight: return "ew-resize";
    case CursorStyle::ResizeUpDown: return "ns-resize";
    case CursorStyle::ResizeColumn: return "col-resize";
    case CursorStyle::ResizeRow: return "row-resize";
    case CursorStyle::Crosshair: return "crosshair";
    case CursorStyle::OperationNotAllowed: return "not-allowed";
    case CursorStyle::DragCopy: return "copy";
    case CursorStyle::Grab: return "grab";
    case CursorStyle::Grabbing: return "grabbing";
    case CursorStyle::Hidden: return "none";
  }
  return "default";
}

// Top and left become GDK's north and west. A value outside the enum falls to the bottom right
// corner.
GdkSurfaceEdge gdk_edge(ResizeEdge e) {
  switch (e) {
    case ResizeEdge::Top: return GDK_SURFACE_EDGE_NORTH;
    case ResizeEdge::TopRight: return GDK_SURFACE_EDGE_NORTH_EAST;
    case ResizeEdge::Right: return GDK_SURFACE_EDGE_EAST;
    case ResizeEdge::BottomRight: return GDK_SURFACE_EDGE_SOUTH_EAST;
    case ResizeEdge::Bottom: return GDK_SURFACE_EDGE_SOUTH;
    case ResizeEdge::BottomLeft: return GDK_SURFACE_EDGE_SOUTH_WEST;
    case ResizeEdge::Left: return GDK_SURFACE_EDGE_WEST;
    case ResizeEdge::TopLeft: return GDK_SURFACE_EDGE_NORTH_WEST;
  }
  return GDK_SURFACE_EDGE_SOUTH_EAST;
}

// GDK numbers left, middle and right as 1, 2 and 3, and 8 and 9 are by custom the side buttons.
// Other numbers, 1 among them, count as the left button.
MouseButton button_from_gdk(guint b) {
  switch (b) {
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    case 8: return MouseButton::Back;
    case 9: return MouseButton::Forward;
    default: return MouseButton::Left;
  }
}

// Gives an empty list for a null value, a value of another type or an empty box. The drop handlers
// rely on this to ask for the files before GTK has loaded them.
std::vector<std::filesystem::path> paths_of_file_list(const GValue* value) {
  std::vector<std::filesystem::path> out;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return out;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  if (!list) return out;
  GSList* files = gdk_file_list_get_files(list);
  for (GSList* l = files; l; l = l->next) {
    // A file with no local path, such as one on a remote share, gives null here and is left out.
    char* p = g_file_get_path(G_FILE(l->data));
    if (p) out.emplace_back(p);
    g_free(p);
  }
  // Frees the list cells alone: the files in them still belong to the GdkFileList.
  g_slist_free(files);
  return out;
}

// Offers the same paths in three formats, so that file managers and plain text fields can each
// take the one they know. The caller owns the returned provider and must release it or hand it on.
GdkContentProvider* provider_for_paths(const std::vector<std::filesystem::path>& paths) {
  auto bytes = [](const std::string& mime, const std::string& data) {
    GBytes* b = g_bytes_new(data.data(), data.size());
    GdkContentProvider* p = gdk_content_provider_new_for_bytes(mime.c_str(), b);
    // The provider holds its own reference to the bytes, so ours goes here.
    g_bytes_unref(b);
    return p;
  };
  // One path to a line with no newline at the end: two paths give one newline, a single path none.
  std::string plain;
  for (auto& p : paths) {
    if (!plain.empty()) plain += '\n';
    plain += p.string();
  }
  GdkContentProvider* parts[] = {
      bytes("text/uri-list", paths_to_uri_list(paths)),
      bytes("x-special/gnome-copied-files", paths_to_copied_files(paths)),
      bytes("text/plain;charset=utf-8", plain),
  };
  // The union takes over the references to its parts, which is why they are not released here.
  return gdk_content_provider_new_union(parts, 3);
}

// One top-level window. After close, area_ is null while window_ stays valid until the destructor,
// because the constructor takes its own reference. Methods that touch the content therefore test
// area_, and those that need a native surface go through window_.
class GtkPlatformWindow final : public PlatformWindow {
 public:
  GtkPlatformWindow(GtkPlatform& platform, const WindowOptions& options);
  ~GtkPlatformWindow() override;

  Bounds bounds() const override;
  WindowBounds window_bounds() const override;
  Size content_size() const override;
  float scale_factor() const override {
    // Falls back to 1 after close, so code that divides by the scale still has a usable number.
    return area_ ? float(gtk_widget_get_scale_factor(area_)) : 1.f;
  }
  Appearance appearance() const override;
  std::optional<DisplayId> display() const override;
  Point mouse_position() const override { return mouse_; }
  bool pointer_inside() const override { return inside_; }
  Modifiers modifiers() const override { return modifiers_; }
  WindowDecorations decorations() const override { return decorations_; }
  bool is_active() const override { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }
  bool is_maximized() const override {
    return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
  }
  bool is_fullscreen() const override {
    return window_ && gtk_window_is_fullscreen(GTK_WINDOW(window_));
  }

  void set_title(const std::string& title) override {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  void set_bounds(const Bounds& b) override;
  void minimize() override {
    if (window_) gtk_window_minimize(GTK_WINDOW(window_));
  }
  void toggle_maximized() override {
    if (!window_) return;
    if (is_maximized())
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
  }
  void toggle_fullscreen() override {
    if (!window_) return;
    if (is_fullscreen())
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    else
      gtk_window_fullscreen(GTK_WINDOW(window_));
  }
  void activate() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }
  void close() override;
  void ring_bell() override { gdk_display_beep(gdk_display_get_default()); }
  void request_attention() override;
  void start_window_move() override;
  void start_window_resize(ResizeEdge edge) override;
  void show_window_menu(Point position) override;
  void set_cursor(CursorStyle c) override {
    if (area_) gtk_widget_set_cursor_from_name(area_, cursor_name(c));
  }
  void start_drag(const std::vector<std::filesystem::path>& paths) override;
  // Borrowed, not owned. The key and input method handlers dereference it, so the caller must set
  // another handler or null before this one is destroyed.
  void set_input_handler(InputHandler* h) override { input_handler_ = h; }
  void invalidate_character_coordinates() override { place_im_cursor(); }
  // Tells the input method where the handler's caret is drawn.
  void place_im_cursor() {
    // Quietly does nothing without a handler, a selection or bounds for it, so it may be called at
    // times when no caret is drawn.
    if (!input_handler_ || !im_) return;
    const std::optional<Utf16Range> sel = input_handler_->selected_text_range();
    if (!sel) return;
    if (const std::optional<Bounds> r = input_handler_->bounds_for_range(*sel)) {
      // GTK takes whole units, so fractions are cut off: an origin of 10.7 becomes 10.
      GdkRectangle area{int(r->origin.x), int(r->origin.y), int(r->size.width), int(r->size.height)};
      gtk_im_context_set_cursor_location(im_, &area);
    }
  }
  void request_frame() override {
    // Only queues a render. The constructor turns automatic rendering off, so a change in content
    // has to ask here to be seen.
    if (area_) gtk_gl_area_queue_render(GTK_GL_AREA(area_));
  }
  void release_image(ImageId id) override;

  void on_frame(std::function<void(Scene&)> cb) override { on_frame_ = std::move(cb); }
  void on_input(std::function<bool(const InputEvent&)> cb) override { on_input_ = std::move(cb); }
  void on_active_changed(std::function<void(bool)> cb) override { on_active_ = std::move(cb); }
  void on_resize(std::function<void(Size, float)> cb) override { on_resize_ = std::move(cb); }
  void on_moved(std::function<void()> cb) override { on_moved_ = std::move(cb); }
  void on_appearance_changed(std::function<void()> cb) override { on_appearance_ = std::move(cb); }
  void on_should_close(std::function<bool()> cb) override { on_should_close_ = std::move(cb); }
  void on_close(std::function<void()> cb) override { on_close_ = std::move(cb); }
  std::optional<uint32_t> x11_window() const override;
  xcb_connection_t* owner_connection() const override;

 private:
  // Without a listener the answer is false, which the key handler reads as "not a command" and
  // goes on to the input method.
  bool dispatch(const InputEvent& e) { return on_input_ && on_input_(e); }
  void remember_press(GtkGesture* gesture);
  void after_layout();
  std::optional<Point> x11_origin() const;
  // Whether no other window lies over this one at the pointer.
  bool on_top_at_pointer() const;
  // Realizes the window and tells the X11 window manager it is a utility
  // window; the type is read when the window maps, so this comes first.
  void mark_as_utility();

  static gboolean on_render(GtkGLArea* area, GdkGLContext*, gpointer self);
  static void on_realize(GtkWidget* area, gpointer self);
  static void on_unrealize(GtkWidget* area, gpointer self);
  static void on_area_resize(GtkGLArea*, int w, int h, gpointer self);
  static gboolean on_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                 gpointer self);
  static void on_key_released(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                              gpointer self);
  static gboolean on_modifiers(GtkEventControllerKey*, GdkModifierType state, gpointer self);
  static void on_pressed(GtkGestureClick*, int n, double x, double y, gpointer self);
  static void on_released(GtkGestureClick*, int n, double x, double y, gpointer self);
  static void on_motion(GtkEventControllerMotion*, double x, double y, gpointer self);
  static void on_leave(GtkEventControllerMotion*, gpointer self);
  static gboolean on_scroll(GtkEventControllerScroll*, double dx, double dy, gpointer self);
  static void on_scroll_begin(GtkEventControllerScroll*, gpointer self);
  static void on_scroll_end(GtkEventControllerScroll*, gpointer self);
  static GdkDragAction on_drop_enter(GtkDropTarget*, double x, double y, gpointer self);
  static GdkDragAction on_drop_motion(GtkDropTarget*, double x, double y, gpointer self);
  static void on_drop_leave(GtkDropTarget*, gpointer self);
  static gboolean on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer self);
  static gboolean on_close_request(GtkWindow*, gpointer self);
  static void on_is_active(GObject*, GParamSpec*, gpointer self);
  static void on_surface_layout(GdkSurface*, int, int, gpointer self);
  static gboolean on_xevent(GObject*, gpointer xevent, gpointer self);
  static void on_theme_changed(GObject*, GParamSpec*, gpointer self);
  static void on_im_commit(GtkIMContext*, const char* text, gpointer self);
  static void on_im_preedit(GtkIMContext* im, gpointer self);
  static void on_focus_in(GtkEventControllerFocus*, gpointer self);
  static void on_focus_out(GtkEventControllerFocus*, gpointer self);

  GtkPlatform& platform_;
  WindowDecorations decorations_ = WindowDecorations::Client;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkIMContext* im_ = nullptr;
  std::unique_ptr<GlRenderer> renderer_;
  InputHandler* input_handler_ = nullptr;
  Scene scene_;
  // The scene drawn last, which the renderer's kept pixels show.
  Scene drawn_;
  // False until the present renderer has drawn once. A new renderer has no kept pixels, so
  // on_realize clears this.
  bool drawn_valid_ = false;
  Point mouse_;
  bool inside_ = false;
  Modifiers modifiers_;
  std::optional<MouseButton> pressed_;
  // An owned reference to the newest press. Moves, resizes, the window menu and drags need its
  // device, button and time, and do nothing while this is null.
  GdkEvent* last_press_ = nullptr;
  // Presses are counted here, not by the gesture: after a press elsewhere
  // within the double-click time the gesture forgets the next double press.
  struct PressRun {
    // Time of the latest press in the run, in milliseconds; it moves on with each press.
    guint32 time = 0;
    // Place of the first press in the run; it stays put, so slow drift cannot stretch a run.
    double x = 0, y = 0;
    guint button = 0;
    int count = 0;
  };
  PressRun press_run_;
  int count_press(guint button, double x, double y, guint32 time);
  // Set when a scroll gesture begins and used up by its first scroll event, which is then marked
  // as started.
  bool scroll_started_ = false;
  // True between a drag's entry and its exit, so that each entry is answered by one exit event.
  bool drop_inside_ = false;
  // The drag's files have been handed on; until then each move looks again.
  bool drop_paths_sent_ = false;
  bool closed_ = false;
  // The last known bounds while neither maximized nor fullscreen, which window_bounds reports for
  // those two states.
  Bounds restore_;
  // Empty until an origin is first known; that first one is not reported as a move.
  std::optional<Point> last_origin_;
  // Zero stands for "not connected", which GLib does not use as a handler id.
  gulong theme_handler_ = 0, surface_handler_ = 0, xevent_handler_ = 0;

  std::function<void(Scene&)> on_frame_;
  std::function<bool(const InputEvent&)> on_input_;
  std::function<void(bool)> on_active_;
  std::function<void(Size, float)> on_resize_;
  std::function<void()> on_moved_;
  std::function<void()> on_appearance_;
  std::function<bool()> on_should_close_;
  std::function<void()> on_close_;
};

// Holds what the windows share: the text system, the main loop and the XCB connection. Windows
// keep a plain reference to it, so it must outlive them.
class GtkPlatform final : public Platform {
 public:
  explicit GtkPlatform(std::string app_id) : app_id_(std::move(app_id)) {}
  ~GtkPlatform() override {
    if (xcb_) xcb_disconnect(xcb_);
    if (loop_) g_main_loop_unref(loop_);
  }

  std::shared_ptr<TextSystem> text_system() override {
    // Made on first use and then shared: each window's renderer is built with this same object.
    if (!text_) text_ = std::make_shared<TextSystem>();
    return text_;
  }
  std::vector<DisplayInfo> displays() override;
  std::optional<DisplayInfo> primary_display() override;
  Appearance appearance() override;
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) override {
    return std::make_unique<GtkPlatformWindow>(*this, options);
  }
  void run(std::function<void()> on_launched) override {
    if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
    // Posted rather than called, so that it runs inside the loop. Were it called here, a quit from
    // it would come before the loop runs and be lost.
    if (on_launched) post(std::move(on_launched));
    g_main_loop_run(loop_);
  }
  void quit() override {
    if (loop_) g_main_loop_quit(loop_);
  }
  void post(std::function<void()> task) override {
    // GLib passes just a pointer, so the task moves to the heap. The destroy function deletes it
    // both after it has run and when the source is removed before that.
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          (*static_cast<std::function<void()>*>(d))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto* heap = new std::function<void()>(std::move(task));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(std::max<int64_t>(0, delay.count())),
        [](gpointer d) -> gboolean {
          (*static_cast<std::function<void()>*>(d))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  }
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void write_to_clipboard(const ClipboardItem& item) override;
  void read_from_clipboard(std::function<void(std::optional<ClipboardItem>)> cb) override;
  void on_clipboard_changed(std::function<void()> cb) override;
  bool is_x11() const override {
#ifdef GDK_WINDOWING_X11
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
  }
  // Opens a second connection to the display GDK uses, on first need, and keeps it. Null means
  // that the display is not X11 or that connecting failed; callers take null as "do without".
  xcb_connection_t* xcb_connection() override {
    if (!is_x11()) return nullptr;
    if (!xcb_) {
      xcb_ = xcb_connect(gdk_display_get_name(gdk_display_get_default()), nullptr);
      // xcb_connect reports failure through this check and not by a null pointer, and even a
      // failed connection must be released. Resetting the field lets the next call try again.
      if (xcb_connection_has_error(xcb_)) {
        xcb_disconnect(xcb_);
        xcb_ = nullptr;
      }
    }
    return xcb_;
  }
  const std::string& app_id() const { return app_id_; }

 private:
  std::string app_id_;
  std::shared_ptr<TextSystem> text_;
  GMainLoop* loop_ = nullptr;
  xcb_connection_t* xcb_ = nullptr;
};

// ---- displays ----

std::vector<DisplayInfo> GtkPlatform::displays() {
  std::vector<DisplayInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  GListModel* monitors = gdk_display_get_monitors(display);
  guint n = g_list_model_get_n_items(monitors);
  for (guint i = 0; i < n; ++i) {
    // The list hands out a new reference, released at the end of each round.
    auto* m = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    DisplayInfo d;
    // The id is the place in GDK's list plus one, so the first monitor is 1. It can change when
    // monitors come or go, whereas the connector name stays with the output.
    d.id = DisplayId{i + 1};
    if (const char* c = gdk_monitor_get_connector(m)) d.uuid = c;
    d.bounds = {{float(g.x), float(g.y)}, {float(g.width), float(g.height)}};
    // The whole monitor stands in for the visible part unless X11 reports a work area that is not
    // empty, one without panels and docks.
    d.visible_bounds = d.bounds;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(m)) {
      GdkRectangle w;
      gdk_x11_monitor_get_workarea(m, &w);
      if (w.width > 0 && w.height > 0)
        d.visible_bounds = {{float(w.x), float(w.y)}, {float(w.width), float(w.height)}};
    }
#endif
    d.scale_factor = float(gdk_monitor_get_scale_factor(m));
    out.push_back(std::move(d));
    g_object_unref(m);
  }
  return out;
}

std::optional<DisplayInfo> GtkPlatform::primary_display() {
  auto all = displays();
  if (all.empty()) return std::nullopt;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display)) {
      // The monitor is found again by its connector name, because the id depends on the list
      // position. With no name or no match the first monitor is used.
      const char* c = gdk_monitor_get_connector(primary);
      for (auto& d : all)
        if (c && d.uuid == std::string(c)) return d;
    }
  }
#endif
  return all.front();
}

// Dark if either the preference is set or the theme's name has a dark ending: "Adwaita-dark"
// counts as dark even with the preference off. Without settings the answer is light.
Appearance GtkPlatform::appearance() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return Appearance::Light;
  gboolean dark = FALSE;
  char* theme = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  bool dark_theme = theme && (g_str_has_suffix(theme, "-dark") || g_str_has_suffix(theme, "-Dark") ||
                              g_str_has_suffix(theme, ":dark"));
  // g_object_get returned a copy of the string, and freeing null is allowed.
  g_free(theme);
  return dark || dark_theme ? Appearance::Dark : Appearance::Light;
}

// ---- clipboard ----

void GtkPlatform::write_to_clipboard(const ClipboardItem& item) {
  GdkClipboard* cb = gdk_display_get_clipboard(gdk_display_get_default());
  // Paths win over text: an item with both is written as paths, and its text is not offered.
  if (!item.paths.empty()) {
    GdkContentProvider* p = provider_for_paths(item.paths);
    gdk_clipboard_set_content(cb, p);
    // The clipboard keeps its own reference to the provider.
    g_object_unref(p);
  } else {
    gdk_clipboard_set_text(cb, item.text.c_str());
  }
}

void GtkPlatform::on_clipboard_changed(std::function<void()> cb) {
  GdkClipboard* clip = gdk_display_get_clipboard(gdk_display_get_default());
  // Each call adds one more listener, which stays for as long as the clipboard does. The heap copy
  // is deleted by the closure's destroy function.
  auto* heap = new std::function<void()>(std::move(cb));
  g_signal_connect_data(
      clip, "changed", G_CALLBACK(+[](GdkClipboard*, gpointer d) { (*static_cast<std::function<void()>*>(d))(); }),
      heap, [](gpointer d, GClosure*) { delete static_cast<std::function<void()>*>(d); }, GConnectFlags(0));
}

// Travels as a raw pointer through the asynchronous steps of one read; the last step to run takes
// ownership and deletes it.
struct ClipboardRead {
  std::function<void(std::optional<ClipboardItem>)> done;
  std::string mime;
};

// Reads files if the clipboard offers them and text otherwise. The callback runs later from the
// main loop, once for each call, and gets none if the read fails.
void GtkPlatform::read_from_clipboard(std::function<void(std::optional<ClipboardItem>)> cb) {
  GdkClipboard* clip = gdk_display_get_clipboard(gdk_display_get_default());
  GdkContentFormats* formats = gdk_clipboard_get_formats(clip);
  auto* req = new ClipboardRead{std::move(cb), {}};
  // The order is a preference: the first format on offer wins, even when both are there.
  for (const char* m : {"text/uri-list", "x-special/gnome-copied-files"}) {
    if (gdk_content_formats_contain_mime_type(formats, m)) {
      req->mime = m;
      break;
    }
  }
  if (req->mime.empty()) {
    gdk_clipboard_read_text_async(
        clip, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer d) {
          // Takes ownership at once, so that the request is deleted on the failing return as well
          // as after the callback.
          std::unique_ptr<ClipboardRead> req(static_cast<ClipboardRead*>(d));
          char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(src), res, nullptr);
          if (!text) return req->done(std::nullopt);
          ClipboardItem item{.text = text};
          g_free(text);
          req->done(item);
        },
        req);
    return;
  }
  // Points into the request, which lives on until the last callback, so the string stays valid
  // throughout the read.
  const char* mimes[] = {req->mime.c_str(), nullptr};
  gdk_clipboard_read_async(
      clip, mimes, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer d) {
        // Stays a raw pointer here because, on success, ownership passes on to the splice
        // callback. Just the failing branch below takes it.
        auto* req = static_cast<ClipboardRead*>(d);
        GInputStream* in = gdk_clipboard_read_finish(GDK_CLIPBOARD(src), res, nullptr, nullptr);
        if (!in) {
          std::unique_ptr<ClipboardRead> own(req);
          return req->done(std::nullopt);
        }
        // Never block: the owner may be this very process.
        GOutputStream* mem = g_memory_output_stream_new_resizable();
        // The target has to be closed by the splice, since a memory stream gives up its bytes only
        // once closed.
        g_output_stream_splice_async(
            mem, in,
            GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, nullptr,
            [](GObject* out, GAsyncResult* r, gpointer d2) {
              std::unique_ptr<ClipboardRead> req(static_cast<ClipboardRead*>(d2));
              gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(out), r, nullptr);
              std::optional<ClipboardItem> item;
              // A failed splice gives -1 and leaves the item empty. Zero bytes still count as
              // success and go through the parser as empty text.
              if (n >= 0) {
                GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(out));
                gsize len = 0;
                auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &len));
                // GLib may return null for empty data, and a string_view should not be built from
                // a null pointer; the length is then 0.
                std::string_view text(data ? data : "", len);
                item = ClipboardItem{};
                item->paths = req->mime == "text/uri-list" ? uri_list_to_paths(text)
                                                           : copied_files_to_paths(text);
                g_bytes_unref(bytes);
              }
              // Drops the reference from creating the memory stream; the callback's own use of it
              // ends here.
              g_object_unref(out);
              req->done(item);
            },
            req);
        // The running splice holds its own reference to the source, so ours can go before it ends.
        g_object_unref(in);
      },
      req);
}

// ---- window ----

GtkPlatformWindow::GtkPlatformWindow(GtkPlatform& platform, const WindowOptions& options)
    : platform_(platform), decorations_(options.decorations) {
  window_ = gtk_window_new();
  // GTK drops its own reference when the window is destroyed. This one keeps window_ a valid
  // pointer after close, until the destructor releases it.
  g_object_ref_sink(window_);
  // GTK draws its frame only when server decorations are asked for; otherwise the content is
  // expected to supply its own.
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations == WindowDecorations::Server);
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  area_ = gtk_gl_area_new();
  // The GL version and stencil buffer are read when the area is realized, so both must be set
  // before the window is shown.
  gtk_gl_area_set_required_version(GTK_GL_AREA(area_), 3, 3);
  gtk_gl_area_set_has_stencil_buffer(GTK_GL_AREA(area_), TRUE);
  gtk_gl_area_set_auto_render(GTK_GL_AREA(area_), FALSE);
  // A GL area does not take focus by default, and without focus no key events would reach its
  // controllers.
  gtk_widget_set_focusable(area_, TRUE);
  if (options.minimum_size)
    gtk_widget_set_size_request(area_, int(options.minimum_size->width), int(options.minimum_size->height));
  gtk_window_set_child(GTK_WINDOW(window_), area_);

  // The default gives way to the saved size if both its sides are positive, and the result is then
  // raised to the minimum. With no saved size and a minimum of 1200 by 600, the window opens at
  // 1200 by 700.
  Size size{1024, 700};
  if (options.bounds) {
    restore_ = options.bounds->restore;
    if (restore_.size.width > 0 && restore_.size.height > 0) size = restore_.size;
  }
  if (options.minimum_size) {
    size.width = std::max(size.width, options.minimum_size->width);
    size.height = std::max(size.height, options.minimum_size->height);
  }
  restore_.size = size;
  // Set before maximizing or going fullscreen, so GTK has a normal size to return to.
  gtk_window_set_default_size(GTK_WINDOW(window_), int(size.width), int(size.height));
  if (options.bounds && options.bounds->kind == WindowBoundsKind::Maximized)
    gtk_window_maximize(GTK_WINDOW(window_));
  if (options.bounds && options.bounds->kind == WindowBoundsKind::Fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(window_));

  // These must be connected before the window is shown: showing it realizes the area, and that is
  // when the renderer is made.
  g_signal_connect(area_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(area_, "unrealize", G_CALLBACK(on_unrealize), this);
  g_signal_connect(area_, "render", G_CALLBACK(on_render), this);
  g_signal_connect(area_, "resize", G_CALLBACK(on_area_resize), this);

  im_ = gtk_im_multicontext_new();
  // Tells the input method which widget the caret rectangles are measured in.
  gtk_im_context_set_client_widget(im_, area_);
  g_signal_connect(im_, "commit", G_CALLBACK(on_im_commit), this);
  g_signal_connect(im_, "preedit-changed", G_CALLBACK(on_im_preedit), this);

  // The controller is not given the input method context. Presses thus reach on_key_pressed first,
  // where commands are tried before composition.
  GtkEventController* key = gtk_event_controller_key_new();
  g_signal_connect(key, "key-pressed", G_CALLBACK(on_key_pressed), this);
  g_signal_connect(key, "key-released", G_CALLBACK(on_key_released), this);
  g_signal_connect(key, "modifiers", G_CALLBACK(on_modifiers), this);
  gtk_widget_add_controller(area_, key);

  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(on_focus_in), this);
  g_signal_connect(focus, "leave", G_CALLBACK(on_focus_out), this);
  gtk_widget_add_controller(area_, focus);

  GtkGesture* click = gtk_gesture_click_new();
  // Zero listens to every button; the gesture would otherwise take the primary one alone.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), this);
  g_signal_connect(click, "released", G_CALLBACK(on_released), this);
  gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));

  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(on_motion), this);
  g_signal_connect(motion, "leave", G_CALLBACK(on_leave), this);
  gtk_widget_add_controller(area_, motion);

  // Both axes but without the kinetic flag, so GTK adds no coasting events after the fingers lift.
  GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(scroll, "scroll", G_CALLBACK(on_scroll), this);
  g_signal_connect(scroll, "scroll-begin", G_CALLBACK(on_scroll_begin), this);
  g_signal_connect(scroll, "scroll-end", G_CALLBACK(on_scroll_end), this);
  gtk_widget_add_controller(area_, scroll);

  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Has GTK fetch the file list while the pointer is still over the window. Without this the value
  // would stay empty until the drop.
  gtk_drop_target_set_preload(drop, TRUE);
  g_signal_connect(drop, "enter", G_CALLBACK(on_drop_enter), this);
  g_signal_connect(drop, "motion", G_CALLBACK(on_drop_motion), this);
  g_signal_connect(drop, "leave", G_CALLBACK(on_drop_leave), this);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), this);
  gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drop));

  g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_is_active), this);
  // The settings object outlives the window, so the id is kept for the destructor to disconnect.
  theme_handler_ = g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                                    G_CALLBACK(on_theme_changed), this);

  if (options.kind == WindowKind::PopUp) mark_as_utility();
  if (options.show) {
    gtk_widget_set_visible(window_, TRUE);
    if (options.focus) gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(area_);
  }
  // The surface exists only once the window is realized, which is why this comes after showing it.
  // Layout is one of the two signals that refresh the stored bounds and origin.
  if (GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_)))
    surface_handler_ = g_signal_connect(s, "layout", G_CALLBACK(on_surface_layout), this);
#ifdef GDK_WINDOWING_X11
  // GTK tells no move of a window on X11: the window manager's configure
  // notices are read here, before GTK handles them.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    xevent_handler_ = g_signal_connect(gdk_display_get_default(), "xevent", G_CALLBACK(on_xevent), this);
#endif
  // Comes last because placing the window goes through its X11 id, which needs the surface.
  // Maximized and fullscreen windows are left alone, since moving them would work against that
  // state.
  if (options.bounds && options.bounds->kind == WindowBoundsKind::Windowed)
    set_bounds(options.bounds->restore);
}

GtkPlatformWindow::~GtkPlatformWindow() {
  if (theme_handler_) g_signal_handler_disconnect(gtk_settings_get_default(), theme_handler_);
  // Covers a window that was never closed, whose close callback then runs from here; after an
  // earlier close this returns at once. window_ is still valid afterwards thanks to the reference
  // taken in the constructor.
  close();
  if (im_) {
    gtk_im_context_set_client_widget(im_, nullptr);
    g_object_unref(im_);
  }
  if (last_press_) gdk_event_unref(last_press_);
  if (window_) g_object_unref(window_);
}

// Runs once. Handlers are disconnected first, then the GTK window is destroyed and area_ cleared,
// and the callback comes last, when the window already counts as closed.
void GtkPlatformWindow::close() {
  if (closed_ || !window_) return;
  // Set before anything else, so that a second call made while the window is being torn down
  // returns at once.
  closed_ = true;
  // The surface goes away with the window, so its handler has to be removed while it can still be
  // looked up.
  if (GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_)); s && surface_handler_)
    g_signal_handler_disconnect(s, surface_handler_);
  surface_handler_ = 0;
  if (xevent_handler_) g_signal_handler_disconnect(gdk_display_get_default(), xevent_handler_);
  xevent_handler_ = 0;
  g_signal_handlers_disconnect_by_data(window_, this);
  // Destroying the window takes the focus away from the area; the focus
  // controller would then hand it to an input method context the destructor
  // has already released. Nothing of the area's input may reach us after this.
  if (area_) {
    GListModel* controllers = gtk_widget_observe_controllers(area_);
    for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
      auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
      g_signal_handlers_disconnect_by_data(controller, this);
      g_object_unref(controller);
    }
    g_object_unref(controllers);
  }
  if (im_) {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_widget(im_, nullptr);
  }
  // The area's own signals are still connected at this point. Destroying the window unrealizes the
  // area, and on_unrealize then frees the GL objects while their context exists.
  gtk_window_destroy(GTK_WINDOW(window_));
  area_ = nullptr;
  if (on_close_) on_close_();
}

// None on a display other than X11 and before the window has a surface. The X11 methods use this
// as their test for whether they can act.
std::optional<uint32_t> GtkPlatformWindow::x11_window() const {
#ifdef GDK_WINDOWING_X11
  if (!window_) return std::nullopt;
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  if (s && GDK_IS_X11_SURFACE(s)) return uint32_t(gdk_x11_surface_get_xid(s));
#endif
  return std::nullopt;
}

// This is GDK's own connection, the one the window was created on, and not the separate one the
// platform opens. The caller must not disconnect it.
xcb_connection_t* GtkPlatformWindow::owner_connection() const {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* d = gdk_display_get_default();
  if (d && GDK_IS_X11_DISPLAY(d)) return XGetXCBConnection(gdk_x11_display_get_xdisplay(d));
#endif
  return nullptr;
}

// Asks the server where the window's top left corner lies on the root, waiting for the reply. X11
// counts device pixels and the toolkit logical units: 300 pixels at scale 2 become 150.
std::optional<Point> GtkPlatformWindow::x11_origin() const {
  auto xid = x11_window();
  xcb_connection_t* c = platform_.xcb_connection();
  if (!xid || !c) return std::nullopt;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto cookie = xcb_translate_coordinates(c, *xid, root, 0, 0);
  xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(c, cookie, nullptr);
  if (!r) return std::nullopt;
  float s = scale_factor();
  Point p{r->dst_x / s, r->dst_y / s};
  free(r);
  return p;
}

bool GtkPlatformWindow::on_top_at_pointer() const {
#ifdef GDK_WINDOWING_X11
  auto xid = x11_window();
  xcb_connection_t* c = platform_.xcb_connection();
  // Without an X11 window or a connection there is nothing to ask, and the window counts as
  // uncovered.
  if (!xid || !c) return true;
  // Down from the root through the windows under the pointer: a window of
  // another program over this one comes before it. One of this program's
  // own (a torn-off tab's window following the pointer, a popup) does not
  // count: the program's drags go on under it as they did.
  GdkDisplay* display = gdk_display_get_default();
  const bool x11 = display && GDK_IS_X11_DISPLAY(display);
  xcb_window_t at = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Each step asks for the child under the pointer and waits for the reply. Window managers often
  // wrap windows in a frame, so ours may lie several levels below the root. Running out of
  // children, or out of the 16 steps, means that another window is on top.
  for (int depth = 0; depth < 16 && at != XCB_NONE; ++depth) {
    if (at == *xid || (x11 && gdk_x11_surface_lookup_for_display(display, at))) return true;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, at), nullptr);
    // A window can vanish between two steps; a lost reply counts as uncovered, as a missing
    // connection does.
    if (!r) return true;
    at = r->child;
    free(r);
  }
  return false;
#else
  return true;
#endif
}

// In logical units, not device pixels; zero by zero after close.
Size GtkPlatformWindow::content_size() const {
  if (!area_) return {};
  return {float(gtk_widget_get_width(area_)), float(gtk_widget_get_height(area_))};
}

Bounds GtkPlatformWindow::bounds() const {
  // Where the origin cannot be known, as on Wayland, it is given as 0, 0 while the size is still
  // right.
  return {x11_origin().value_or(Point{}), content_size()};
}

WindowBounds GtkPlatformWindow::window_bounds() const {
  // Fullscreen is tested first because a maximized window can be made fullscreen and then be both
  // at once.
  WindowBoundsKind kind = is_fullscreen()  ? WindowBoundsKind::Fullscreen
                          : is_maximized() ? WindowBoundsKind::Maximized
                                           : WindowBoundsKind::Windowed;
  // A large window reports the bounds it would return to, so that saving and reopening it keeps
  // its normal size.
  return {kind, kind == WindowBoundsKind::Windowed ? bounds() : restore_};
}

Appearance GtkPlatformWindow::appearance() const { return platform_.appearance(); }

std::optional<DisplayId> GtkPlatformWindow::display() const {
  if (!window_) return std::nullopt;
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!s) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_surface(gdk_display_get_default(), s);
  if (!m) return std::nullopt;
  const char* c = gdk_monitor_get_connector(m);
  // Matched by connector name against a fresh list, so that the id agrees with what displays
  // returns at this moment.
  for (auto& d : platform_.displays())
    if (c && d.uuid == std::string(c)) return d.id;
  return std::nullopt;
}

void GtkPlatformWindow::mark_as_utility() {
  // Creates the X11 window without showing it; the property needs a window to sit on.
  gtk_widget_realize(window_);
  auto xid = x11_window();
  xcb_connection_t* c = platform_.xcb_connection();
  if (!xid || !c) return;
  // The 0 has the server create a name it does not know yet, so "none" here means that the request
  // itself failed.
  auto atom = [c](const char* name) -> xcb_atom_t {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  };
  const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), utility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
  if (type == XCB_ATOM_NONE || utility == XCB_ATOM_NONE) return;
  // The property's value is a list of atoms, each 32 bits wide; this writes a list of one and
  // replaces what GTK may have set.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, *xid, type, XCB_ATOM_ATOM, 32, 1, &utility);
  // XCB just queues a request that has no reply; the flush sends it now.
  xcb_flush(c);
}

void GtkPlatformWindow::request_attention() {
  auto xid = x11_window();
  xcb_connection_t* c = platform_.xcb_connection();
  // Without X11 the window is presented instead, and the same is done if the atoms cannot be had.
  if (!xid || !c) {
    activate();
    return;
  }
  auto atom = [c](const char* name) -> xcb_atom_t {
    auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  };
  const xcb_atom_t state = atom("_NET_WM_STATE"), demands = atom("_NET_WM_STATE_DEMANDS_ATTENTION");
  if (state == XCB_ATOM_NONE || demands == XCB_ATOM_NONE) return activate();
  // The window manager acts on a request sent to the root window.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = *xid;
  event.type = state;
  event.data.data32[0] = 1;  // add
  event.data.data32[1] = demands;
  event.data.data32[3] = 1;  // from an application
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The mask picks the receivers: clients that watch or redirect the root's children, which the
  // window manager does.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

void GtkPlatformWindow::set_bounds(const Bounds& b) {
  if (!window_) return;
  // This is the whole effect when there is no X11 window, since the position cannot be set there.
  gtk_window_set_default_size(GTK_WINDOW(window_), int(b.size.width), int(b.size.height));
  restore_ = b;
  auto xid = x11_window();
  xcb_connection_t* c = platform_.xcb_connection();
  if (xid && c) {
    float s = scale_factor();
    // X11 wants device pixels in unsigned slots but reads positions as signed. Going through
    // int32_t keeps the bits right left of the origin: -50 at scale 2 becomes -100, sent as
    // 4294967196.
    uint32_t values[] = {uint32_t(int32_t(std::lround(b.origin.x * s))),
                         uint32_t(int32_t(std::lround(b.origin.y * s))),
                         uint32_t(std::lround(b.size.width * s)),
                         uint32_t(std::lround(b.size.height * s))};
    xcb_configure_window(c, *xid,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
  }
}

// Keeps the event past the handler that got it, with a reference of its own in place of the older
// one. If there is no current event, the older press stays.
void GtkPlatformWindow::remember_press(GtkGesture* gesture) {
  GdkEvent* e = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
  if (!e) return;
  if (last_press_) gdk_event_unref(last_press_);
  last_press_ = gdk_event_ref(e);
}

// Hands the move over to the window system, which wants the device, button and time of the press
// that began it. So this does nothing before a first press.
void GtkPlatformWindow::start_window_move() {
  if (!window_ || !last_press_) return;
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  double x = 0, y = 0;
  gdk_event_get_position(last_press_, &x, &y);
  guint button = gdk_button_event_get_button(last_press_);
  gdk_toplevel_begin_move(GDK_TOPLEVEL(s), gdk_event_get_device(last_press_), int(button), x, y,
                          gdk_event_get_time(last_press_));
}

// Works like start_window_move, with the edge saying which sides follow the pointer.
void GtkPlatformWindow::start_window_resize(ResizeEdge edge) {
  if (!window_ || !last_press_) return;
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  double x = 0, y = 0;
  gdk_event_get_position(last_press_, &x, &y);
  guint button = gdk_button_event_get_button(last_press_);
  gdk_toplevel_begin_resize(GDK_TOPLEVEL(s), gdk_edge(edge), gdk_event_get_device(last_press_),
                            int(button), x, y, gdk_event_get_time(last_press_));
}

// The position is not used: the window system places the menu from the last press.
void GtkPlatformWindow::show_window_menu(Point) {
  if (!window_ || !last_press_) return;
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  gdk_toplevel_show_window_menu(GDK_TOPLEVEL(s), last_press_);
}

// Offers the files both as a GTK file list and as the byte formats of the clipboard, so that
// receivers with and without GTK types can read them. Needs an earlier press and at least one
// path.
void GtkPlatformWindow::start_drag(const std::vector<std::filesystem::path>& paths) {
  if (!window_ || !last_press_ || paths.empty()) return;
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  GdkDevice* device = gdk_event_get_device(last_press_);
  GSList* files = nullptr;
  // Walks backwards because each prepend puts the new file in front; the list ends up in the order
  // of the paths.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it)
    files = g_slist_prepend(files, g_file_new_for_path(it->c_str()));
  GdkFileList* list = gdk_file_list_new_from_list(files);
  // The file list holds its own references, so these and the cells are freed.
  g_slist_free_full(files, g_object_unref);
  GdkContentProvider* typed = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  // The typed provider copied the list into its own value, so the original is freed here.
  g_boxed_free(GDK_TYPE_FILE_LIST, list);
  GdkContentProvider* parts[] = {typed, provider_for_paths(paths)};
  GdkContentProvider* content = gdk_content_provider_new_union(parts, 2);
  double x = 0, y = 0;
  gdk_event_get_position(last_press_, &x, &y);
  // Copy only: the receiver takes copies and the files stay where they are.
  // The offset leads from the pointer back to the press, where the drag began.
  GdkDrag* drag = gdk_drag_begin(s, device, content, GDK_ACTION_COPY, x - mouse_.x, y - mouse_.y);
  // The drag keeps its own reference to the content for as long as it needs it.
  g_object_unref(content);
  if (drag) {
    // The drag keeps itself alive until it ends.
    g_signal_connect(drag, "dnd-finished", G_CALLBACK(+[](GdkDrag* d, gpointer) { g_object_unref(d); }), nullptr);
    g_signal_connect(drag, "cancel",
                     G_CALLBACK(+[](GdkDrag* d, GdkDragCancelReason, gpointer) { g_object_unref(d); }),
                     nullptr);
  }
  // With the drag under way the window no longer holds a button.
  pressed_.reset();
}

void GtkPlatformWindow::release_image(ImageId id) {
  // Once the area is unrealized the renderer and its images are gone already, so there is nothing
  // left to release.
  if (!area_ || !renderer_ || !gtk_widget_get_realized(area_)) return;
  // GL calls act on whichever context is current, which may be another window's.
  gtk_gl_area_make_current(GTK_GL_AREA(area_));
  renderer_->release_image(id);
}

// Called after a surface layout and, on X11, after a configure notice. It refreshes the restore
// bounds and reports a move if the origin has changed. One move may arrive by both ways; the
// comparison with the last origin keeps it to one report.
void GtkPlatformWindow::after_layout() {
  if (!is_maximized() && !is_fullscreen()) restore_ = bounds();
  auto o = x11_origin();
  if (o != last_origin_) {
    // Going from no origin to a known one is the window's first placement, not a move.
    bool had = last_origin_.has_value();
    last_origin_ = o;
    if (had && on_moved_) on_moved_();
  }
}

// ---- signal handlers ----

void GtkPlatformWindow::on_realize(GtkWidget* area, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  gtk_gl_area_make_current(GTK_GL_AREA(area));
  // With no usable context the renderer stays null, and on_render then skips its drawing.
  if (gtk_gl_area_get_error(GTK_GL_AREA(area))) return;
  w->renderer_ = std::make_unique<GlRenderer>(w->platform_.text_system());
  w->drawn_valid_ = false;
  if (auto r = w->renderer_->init(); !r) {
    g_warning("%s", r.error().message.c_str());
    // A renderer that failed to start is dropped, so that a non-null renderer_ means one ready to
    // draw.
    w->renderer_.reset();
  }
}

void GtkPlatformWindow::on_unrealize(GtkWidget* area, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  gtk_gl_area_make_current(GTK_GL_AREA(area));
  // GL objects can be deleted only in a working context. If the area has an error that step is
  // skipped, and the renderer object goes either way.
  if (w->renderer_ && !gtk_gl_area_get_error(GTK_GL_AREA(area))) w->renderer_->destroy();
  w->renderer_.reset();
}

gboolean GtkPlatformWindow::on_render(GtkGLArea* area, GdkGLContext*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // After the swap below, this scene holds the frame before last, so it must be emptied before it
  // is filled again.
  w->scene_.clear();
  // Runs even without a renderer, so the program's frame work goes on. Clips the callback left
  // open are popped afterwards, and the scene ends balanced.
  if (w->on_frame_) w->on_frame_(w->scene_);
  while (w->scene_.clip_depth() > 0) w->scene_.pop_clip();
  if (!w->renderer_) return TRUE;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
  // The renderer wants device pixels: a width of 800 at scale 2 is 1600.
  int dw = gtk_widget_get_width(GTK_WIDGET(area)) * scale;
  int dh = gtk_widget_get_height(GTK_WIDGET(area)) * scale;
  // A null previous scene tells the renderer that its kept pixels show nothing it can build on.
  w->renderer_->draw(w->scene_, w->drawn_valid_ ? &w->drawn_ : nullptr, dw, dh, float(scale),
                     Rgba{0, 0, 0, 0});
  // Swapping keeps the drawn scene for the next comparison without copying it, and hands the old
  // one back for refilling.
  std::swap(w->scene_, w->drawn_);
  w->drawn_valid_ = true;
  if (frame_trace_on()) {
    // What the benchmarks call presented: the GL work of the frame is done.
    glFinish();
    std::fprintf(stderr, "present-trace %lld\n", static_cast<long long>(trace_now_ns()));
  }
  return TRUE;
}

void GtkPlatformWindow::on_area_resize(GtkGLArea* area, int, int, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // GTK passes the size in device pixels. It is ignored here, and the listener gets logical units
  // with the scale beside them.
  if (w->on_resize_) w->on_resize_(w->content_size(), float(gtk_widget_get_scale_factor(GTK_WIDGET(area))));
}

gboolean GtkPlatformWindow::on_key_pressed(GtkEventControllerKey* c, guint keyval, guint,
                                           GdkModifierType state, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  if (frame_trace_on()) std::fprintf(stderr, "key-trace %lld %u\n", static_cast<long long>(trace_now_ns()), keyval);
  w->modifiers_ = modifiers_from_gdk_state(state);
  auto k = keystroke_from_gdk(keyval, state);
  // A lone modifier key ends here; a change in what is held is reported through on_modifiers.
  if (!k) return FALSE;
  if (w->dispatch(KeyDownEvent{*k, false})) return TRUE;
  // Not a command: it is typing, and the input method decides what it types.
  if (w->input_handler_) {
    GdkEvent* e = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(c));
    // A key the input method takes comes back as text through on_im_commit or on_im_preedit, so
    // nothing is inserted here.
    if (e && gtk_im_context_filter_keypress(w->im_, e)) return TRUE;
  }
  return FALSE;
}

void GtkPlatformWindow::on_key_released(GtkEventControllerKey* c, guint keyval, guint,
                                        GdkModifierType state, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // Input methods follow releases as well as presses. Whatever this one answers, the release is
  // still passed on below.
  if (w->input_handler_) {
    GdkEvent* e = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(c));
    if (e) gtk_im_context_filter_keypress(w->im_, e);
  }
  if (auto k = keystroke_from_gdk(keyval, state)) w->dispatch(KeyUpEvent{*k});
}

gboolean GtkPlatformWindow::on_modifiers(GtkEventControllerKey*, GdkModifierType state, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  Modifiers m = modifiers_from_gdk_state(state);
  // The GDK state also changes for things the toolkit does not track, Caps Lock for one; those
  // give equal modifiers and are not reported.
  if (m == w->modifiers_) return FALSE;
  w->modifiers_ = m;
  w->dispatch(ModifiersChangedEvent{m});
  return FALSE;
}

// Gives the press's place in a run of quick presses with one button. Each is timed against the one
// before, not the first: with 400 ms allowed, presses at 1000, 1200 and 1500 count 1, 2 and 3, and
// one at 2000 starts again at 1.
int GtkPlatformWindow::count_press(guint button, double x, double y, guint32 time) {
  int interval = 400, distance = 5;
  g_object_get(gtk_widget_get_settings(area_), "gtk-double-click-time", &interval, "gtk-double-click-distance",
               &distance, nullptr);
  PressRun& r = press_run_;
  // Unsigned subtraction stays right when the 32-bit event clock wraps: 100 after 4294967200 is
  // 196 ms later. A negative setting is raised to 0, since as unsigned it would allow nearly any
  // gap.
  const bool continues = r.count > 0 && button == r.button && time - r.time <= guint32(std::max(interval, 0)) &&
                         std::abs(x - r.x) <= distance && std::abs(y - r.y) <= distance;
  // The run's place is its first press, as the gesture measures it.
  r = continues ? PressRun{time, r.x, r.y, button, r.count + 1} : PressRun{time, x, y, button, 1};
  return r.count;
}

void GtkPlatformWindow::on_pressed(GtkGestureClick* g, int, double x, double y, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // Done before the dispatch, so that a listener can start a window move or a file drag from
  // within its press handler.
  w->remember_press(GTK_GESTURE(g));
  guint b = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(g));
  // Event times are in milliseconds, so the microsecond clock used in their absence is divided by
  // 1000.
  const guint32 time = event ? gdk_event_get_time(event) : guint32(g_get_monotonic_time() / 1000);
  const int n = w->count_press(b, x, y, time);
  w->mouse_ = {float(x), float(y)};
  w->pressed_ = button_from_gdk(b);
  // Comes before the dispatch, so a listener that reacts to the press finds the area already
  // asking for key input.
  gtk_widget_grab_focus(w->area_);
  GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
  w->dispatch(MouseDownEvent{*w->pressed_, w->mouse_, modifiers_from_gdk_state(state), n});
}

void GtkPlatformWindow::on_released(GtkGestureClick* g, int, double x, double y, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // The release carries the same count as its press, and at least 1 if no press was counted.
  const int n = std::max(w->press_run_.count, 1);
  guint b = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
  w->mouse_ = {float(x), float(y)};
  w->pressed_.reset();
  GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
  w->dispatch(MouseUpEvent{button_from_gdk(b), w->mouse_, modifiers_from_gdk_state(state), n});
}

void GtkPlatformWindow::on_motion(GtkEventControllerMotion* c, double x, double y, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  w->mouse_ = {float(x), float(y)};
  GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c));
  // Taken from the event's state rather than from pressed_, so it holds even if a release went
  // elsewhere. With several buttons down, left comes before right and right before middle.
  std::optional<MouseButton> pressed;
  if (state & GDK_BUTTON1_MASK) pressed = MouseButton::Left;
  else if (state & GDK_BUTTON3_MASK) pressed = MouseButton::Right;
  else if (state & GDK_BUTTON2_MASK) pressed = MouseButton::Middle;
  // With a button held the moves come here wherever the pointer is, and the
  // leave only with the release: past the edge or under another window the
  // pointer is out.
  const Size size = w->content_size();
  // The test for covering windows waits on the X server, so it comes last: it runs only with a
  // button held and the pointer within the area.
  w->inside_ = !pressed || (x >= 0 && y >= 0 && x < size.width && y < size.height && w->on_top_at_pointer());
  w->dispatch(MouseMoveEvent{w->mouse_, pressed, modifiers_from_gdk_state(state)});
}

void GtkPlatformWindow::on_leave(GtkEventControllerMotion*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  w->inside_ = false;
  // A leave brings no position, so the last known one is sent.
  w->dispatch(MouseExitEvent{w->mouse_, w->modifiers_});
}

constexpr float kLinesPerWheelNotch = 3.0f;

gboolean GtkPlatformWindow::on_scroll(GtkEventControllerScroll* c, double dx, double dy, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // Touchpads report distances in surface units, while wheels report notches.
  bool pixels = gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_SURFACE;
  ScrollWheelEvent e;
  e.position = w->mouse_;
  // GTK's deltas grow as the view goes down (or right); ours are how far the content moves, so the signs flip.
  // A wheel notch comes as one line; desktop programs move three for it.
  const float per_step = pixels ? 1.0f : kLinesPerWheelNotch;
  // One notch down arrives as dy = 1 and becomes -3 lines; a touchpad move of dy = 12.5 becomes
  // -12.5 pixels.
  e.delta = {pixels ? ScrollDelta::Unit::Pixels : ScrollDelta::Unit::Lines,
             {float(-dx) * per_step, float(-dy) * per_step}};
  e.modifiers = modifiers_from_gdk_state(
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c)));
  // The first event after a scroll-begin is marked as started and later ones as moved. A wheel
  // that sends no begin gives moved alone.
  e.phase = w->scroll_started_ ? TouchPhase::Started : TouchPhase::Moved;
  w->scroll_started_ = false;
  return w->dispatch(e);
}

void GtkPlatformWindow::on_scroll_begin(GtkEventControllerScroll*, gpointer self) {
  // Nothing is sent yet, because there is no distance to report until the first scroll event.
  static_cast<GtkPlatformWindow*>(self)->scroll_started_ = true;
}

void GtkPlatformWindow::on_scroll_end(GtkEventControllerScroll*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // Cleared here too: a gesture that ended without moving would otherwise mark the next wheel turn
  // as started.
  w->scroll_started_ = false;
  ScrollWheelEvent e;
  e.position = w->mouse_;
  // An end carries no movement; it just lets listeners finish the gesture.
  e.delta = {ScrollDelta::Unit::Pixels, {}};
  e.modifiers = w->modifiers_;
  e.phase = TouchPhase::Ended;
  w->dispatch(e);
}

GdkDragAction GtkPlatformWindow::on_drop_enter(GtkDropTarget* t, double x, double y, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  w->drop_inside_ = true;
  // The preload may not have finished at this point, and then the entry goes out with no paths.
  std::vector<std::filesystem::path> paths = paths_of_file_list(gtk_drop_target_get_value(t));
  w->drop_paths_sent_ = !paths.empty();
  w->dispatch(FileDropEvent{FileDropEvent::Kind::Entered, {float(x), float(y)}, std::move(paths)});
  // Tells GTK that a copy would be accepted; returning no action would refuse the drag.
  return GDK_ACTION_COPY;
}

GdkDragAction GtkPlatformWindow::on_drop_motion(GtkDropTarget* t, double x, double y, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // The preloaded list usually lands after the entry: the first move that
  // finds it carries it.
  std::vector<std::filesystem::path> paths;
  // The paths are sent once in a drag. Later moves carry an empty list, so the listener has to
  // keep those it was given.
  if (!w->drop_paths_sent_) {
    paths = paths_of_file_list(gtk_drop_target_get_value(t));
    w->drop_paths_sent_ = !paths.empty();
  }
  w->dispatch(FileDropEvent{FileDropEvent::Kind::Pending, {float(x), float(y)}, std::move(paths)});
  return GDK_ACTION_COPY;
}

void GtkPlatformWindow::on_drop_leave(GtkDropTarget*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  // The flag is cleared before the dispatch, so of two leaves for one drag the second does
  // nothing.
  if (!std::exchange(w->drop_inside_, false)) return;
  w->dispatch(FileDropEvent{FileDropEvent::Kind::Exited, w->mouse_, {}});
}

gboolean GtkPlatformWindow::on_drop(GtkDropTarget*, const GValue* value, double x, double y,
                                    gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  auto paths = paths_of_file_list(value);
  // A drop with no local files is refused, but the drag still ends with its exit event.
  if (paths.empty()) {
    on_drop_leave(nullptr, self);
    return FALSE;
  }
  // Sent before the exit, so the listener takes the files while it still counts the drag as
  // inside.
  w->dispatch(FileDropEvent{FileDropEvent::Kind::Submit, {float(x), float(y)}, std::move(paths)});
  // GTK sends no leave after a drop; every drag that entered ends with one.
  on_drop_leave(nullptr, self);
  return TRUE;
}

// The answer is TRUE in both cases, which keeps GTK from destroying the window itself: either the
// listener refused, or close has done the work.
gboolean GtkPlatformWindow::on_close_request(GtkWindow*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  if (w->on_should_close_ && !w->on_should_close_()) return TRUE;
  w->close();
  return TRUE;
}

void GtkPlatformWindow::on_is_active(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  if (w->on_active_) w->on_active_(w->is_active());
}

void GtkPlatformWindow::on_surface_layout(GdkSurface*, int, int, gpointer self) {
  static_cast<GtkPlatformWindow*>(self)->after_layout();
}

gboolean GtkPlatformWindow::on_xevent(GObject*, gpointer xevent, gpointer self) {
#ifdef GDK_WINDOWING_X11
  auto* w = static_cast<GtkPlatformWindow*>(self);
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type == ConfigureNotify) {
    // The signal brings events for all of the display's windows, so those of others are sorted out
    // by id.
    auto xid = w->x11_window();
    if (xid && e->xconfigure.window == *xid) w->after_layout();
  }
#else
  (void)xevent;
  (void)self;
#endif
  // Lets GTK handle the event as usual; TRUE would swallow it.
  return FALSE;
}

void GtkPlatformWindow::on_theme_changed(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  if (w->on_appearance_) w->on_appearance_();
}

// Finished text arrives here from plain typing as well as from composition, as no key handler
// inserts any.
void GtkPlatformWindow::on_im_commit(GtkIMContext*, const char* text, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  if (w->input_handler_ && text) w->input_handler_->replace_text_in_range(std::nullopt, text);
}

// Shows the unfinished composition as marked text in the handler, replacing what was marked
// before, and then moves the input method's caret along.
void GtkPlatformWindow::on_im_preedit(GtkIMContext* im, gpointer self) {
  auto* w = static_cast<GtkPlatformWindow*>(self);
  if (!w->input_handler_) return;
  char* text = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
  std::string t = text ? text : "";
  // GTK returned a string of our own, copied just above.
  g_free(text);
  if (t.empty()) {
    // GTK empties the preedit just before it commits the composed text, and
    // when a composition is cancelled: either way what was marked goes, and
    // a commit, if any, comes as its own signal. Committing the marked text
    // here would type a dead key's mark ahead of the letter it composed.
    if (w->input_handler_->marked_text_range())
      w->input_handler_->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
    return;
  }
  // GTK counts the cursor in characters; input handlers count UTF-16 units.
  size_t units = 0;
  int chars = 0;
  // Decoding moves i on by one character. For an "a" followed by U+1F600 and a cursor of 2, the
  // sum is 1 + 2 = 3 units. A cursor past the end stops at the end of the text.
  for (size_t i = 0; i < t.size() && chars < cursor; ++chars) {
    units += decode_utf8(t, i) >= 0x10000 ? 2 : 1;
  }
  // Both ends are equal, which makes it a caret within the marked text and not a selection.
  w->input_handler_->replace_and_mark_text_in_range(std::nullopt, t, Utf16Range{units, units});
  // A change listener may have moved the focus away from the input.
  if (!w->input_handler_) return;
  // Asked again after the change, so that the candidate window follows the caret as the
  // composition grows.
  if (auto sel = w->input_handler_->selected_text_range()) {
    if (auto r = w->input_handler_->bounds_for_range(*sel)) {
      GdkRectangle area{int(r->origin.x), int(r->origin.y), int(r->size.width), int(r->size.height)};
      gtk_im_context_set_cursor_location(im, &area);
    }
  }
}

void GtkPlatformWindow::on_focus_in(GtkEventControllerFocus*, gpointer self) {
  gtk_im_context_focus_in(static_cast<GtkPlatformWindow*>(self)->im_);
}

void GtkPlatformWindow::on_focus_out(GtkEventControllerFocus*, gpointer self) {
  // im_ is used without a test. That holds because close disconnects the focus controller before
  // the destructor releases the context.
  gtk_im_context_focus_out(static_cast<GtkPlatformWindow*>(self)->im_);
}

}  // namespace

// The program name is set before GTK starts, because GDK uses it to identify the windows to the
// desktop. The checking form of the start-up call returns false when no display can be opened,
// which becomes an error for the caller instead of ending the program.
base::IoResult<std::unique_ptr<Platform>> create_gtk_platform(const std::string& app_id) {
  g_set_prgname(app_id.c_str());
  if (!gtk_init_check())
    return base::io_error(base::IoErrorKind::Unsupported, "no display to open windows on");
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>(app_id));
}

}  // namespace quibra::toolkit
