#pragma once
// A platform without a GPU or a window system: windows record the scene of
// every frame, tests inject input and window-system changes, and posted
// tasks and timers run on a virtual clock.
#include <deque>
#include <map>
#include <mutex>

#include "toolkit/platform.h"

namespace quibra::toolkit {

class TestPlatform;

class TestWindow final : public PlatformWindow {
 public:
  TestWindow(TestPlatform& platform, const WindowOptions& options);
  ~TestWindow() override;

  Bounds bounds() const override { return bounds_; }
  WindowBounds window_bounds() const override;
  Size content_size() const override { return bounds_.size; }
  float scale_factor() const override { return scale_; }
  Appearance appearance() const override { return appearance_; }
  std::optional<DisplayId> display() const override { return display_; }
  Point mouse_position() const override { return mouse_; }
  Modifiers modifiers() const override { return modifiers_; }
  bool is_active() const override { return active_; }
  bool is_maximized() const override { return maximized_; }
  bool is_fullscreen() const override { return fullscreen_; }
  WindowDecorations decorations() const override { return decorations_mode; }

  void set_title(const std::string& title) override {
    title_ = title;
    ++title_sets;
  }
  void set_bounds(const Bounds& b) override;
  void minimize() override { ++minimize_count; }
  void ring_bell() override { ++bell_count; }
  void request_attention() override { ++attention_count; }
  void toggle_maximized() override;
  void toggle_fullscreen() override;
  void activate() override { simulate_active(true); }
  void close() override;
  void start_window_move() override { ++move_requests; }
  void start_window_resize(ResizeEdge edge) override { resize_requests.push_back(edge); }
  void show_window_menu(Point p) override { menu_requests.push_back(p); }
  void set_cursor(CursorStyle c) override { cursor = c; }
  void start_drag(const std::vector<std::filesystem::path>& paths) override {
    drags.push_back(paths);
  }
  void set_input_handler(InputHandler* h) override { input_handler_ = h; }
  void invalidate_character_coordinates() override { ++character_coordinate_invalidations; }
  void request_frame() override { frame_requested_ = true; }
  void release_image(ImageId id) override { released_images.push_back(id); }

  void on_frame(std::function<void(Scene&)> cb) override { on_frame_ = std::move(cb); }
  void on_input(std::function<bool(const InputEvent&)> cb) override { on_input_ = std::move(cb); }
  void on_active_changed(std::function<void(bool)> cb) override { on_active_ = std::move(cb); }
  void on_resize(std::function<void(Size, float)> cb) override { on_resize_ = std::move(cb); }
  void on_moved(std::function<void()> cb) override { on_moved_ = std::move(cb); }
  void on_appearance_changed(std::function<void()> cb) override { on_appearance_ = std::move(cb); }
  void on_should_close(std::function<bool()> cb) override { on_should_close_ = std::move(cb); }
  void on_close(std::function<void()> cb) override { on_close_ = std::move(cb); }
  std::optional<uint32_t> x11_window() const override { return std::nullopt; }

  // --- for tests ---
  // Runs the frame callback if a frame was requested; returns whether it did.
  bool draw_if_requested();
  // Draws now, requested or not. A frame asked for while drawing is dropped,
  // as the real platform drops it.
  void draw();
  const Scene& last_scene() const { return scene_; }
  int frame_count() const { return frames_; }
  // The processor time of the drawing thread in each frame, while a
  // benchmark asks for it.
  bool time_frames = false;
  std::vector<std::chrono::nanoseconds> frame_cpu;
  bool frame_requested() const { return frame_requested_; }
  const std::string& title() const { return title_; }
  int title_sets = 0;
  bool closed() const { return closed_; }

  // Delivers an event as the window system would. A key press nobody handled
  // types its text into the input handler, as the input method would.
  bool simulate_input(const InputEvent& event);
  bool simulate_keystroke(std::string_view text);
  void simulate_ime_preedit(std::string_view text, std::optional<Utf16Range> selected);
  void simulate_ime_commit(std::string_view text);
  void simulate_resize(Size size, float scale);
  void simulate_move(Point origin);
  void simulate_active(bool active);
  void simulate_appearance(Appearance a);
  // Asks the window to close as the window manager would; returns whether it did.
  bool simulate_close_request();

  // What the window was opened with.
  const WindowOptions options;
  // The pointer now lies at `p`, and no event says so: a window system that
  // sends no leave event.
  void simulate_pointer_away(Point p) { mouse_ = p; }
  // Another window lies over this one where the pointer is.
  bool covered = false;
  bool pointer_inside() const override { return !covered && PlatformWindow::pointer_inside(); }
  WindowDecorations decorations_mode = WindowDecorations::Client;
  int minimize_count = 0;
  int bell_count = 0;
  int attention_count = 0;
  int character_coordinate_invalidations = 0;
  int move_requests = 0;
  std::vector<ResizeEdge> resize_requests;
  std::vector<Point> menu_requests;
  CursorStyle cursor = CursorStyle::Arrow;
  std::vector<std::vector<std::filesystem::path>> drags;
  std::vector<ImageId> released_images;

 private:
  TestPlatform& platform_;
  Bounds bounds_;
  Bounds restore_;
  float scale_ = 1;
  Appearance appearance_ = Appearance::Light;
  std::optional<DisplayId> display_;
  Point mouse_;
  Modifiers modifiers_;
  bool active_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool closed_ = false;
  bool frame_requested_ = true;
  std::string title_;
  InputHandler* input_handler_ = nullptr;
  Scene scene_;
  int frames_ = 0;

  std::function<void(Scene&)> on_frame_;
  std::function<bool(const InputEvent&)> on_input_;
  std::function<void(bool)> on_active_;
  std::function<void(Size, float)> on_resize_;
  std::function<void()> on_moved_;
  std::function<void()> on_appearance_;
  std::function<bool()> on_should_close_;
  std::function<void()> on_close_;
};

class TestPlatform final : public Platform {
 public:
  // One 1920 by 1080 display unless told otherwise.
  explicit TestPlatform(std::vector<DisplayInfo> displays = {});
  ~TestPlatform() override;

  std::shared_ptr<TextSystem> text_system() override;
  std::vector<DisplayInfo> displays() override { return displays_; }
  std::optional<DisplayInfo> primary_display() override;
  Appearance appearance() override { return appearance_; }
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) override;
  void run(std::function<void()> on_launched) override;
  void quit() override { quit_ = true; }
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void write_to_clipboard(const ClipboardItem& item) override { clipboard_ = item; }
  void read_from_clipboard(std::function<void(std::optional<ClipboardItem>)> cb) override;
  void on_clipboard_changed(std::function<void()> cb) override { clipboard_changed_.push_back(std::move(cb)); }
  bool is_x11() const override { return x11_; }
  bool shows_app_menus() const override { return shows_app_menus_; }
  // Recorded whether shown or not, so that tests read what was handed in.
  void set_app_menus(std::vector<AppMenu> menus) override {
    app_menus_ = std::move(menus);
    ++app_menu_sets;
  }

  // --- for tests ---
  // Plays X11, where window positions are known (off by default).
  void set_x11(bool x11) { x11_ = x11; }
  // Runs posted tasks and due timers, then draws the windows that asked for
  // a frame, until nothing is left to do.
  void run_until_idle();
  // Moves the virtual clock on, running timers that fall due.
  void advance_clock(std::chrono::milliseconds by);
  // The virtual clock: starts at the clock's epoch and moves only when told.
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::time_point(now_); }
  // Time going by inside a call that blocks the interface thread: the clock
  // moves and nothing else runs.
  void pass_time(std::chrono::milliseconds by) { now_ += by; }
  void set_displays(std::vector<DisplayInfo> displays) { displays_ = std::move(displays); }
  void set_appearance(Appearance a) { appearance_ = a; }
  std::optional<ClipboardItem> clipboard() const { return clipboard_; }
  // Another program took the clipboard: it holds `item`, and the change is
  // announced as a window system would.
  void set_clipboard_from_outside(std::optional<ClipboardItem> item);
  // How many times the clipboard was read.
  int clipboard_reads = 0;
  const std::vector<TestWindow*>& windows() const { return windows_; }
  bool quit_requested() const { return quit_; }
  // Plays a window system with application menus of its own (off by
  // default, as on Linux).
  void set_shows_app_menus(bool shows) { shows_app_menus_ = shows; }
  const std::vector<AppMenu>& app_menus() const { return app_menus_; }
  int app_menu_sets = 0;
  // A platform that cannot open windows: open_window gives none.
  void refuse_windows(bool refuse) { refuse_windows_ = refuse; }

 private:
  friend class TestWindow;
  std::shared_ptr<TextSystem> text_system_;
  std::vector<DisplayInfo> displays_;
  Appearance appearance_ = Appearance::Light;
  std::mutex mu_;  // guards tasks_, which any thread may post to
  std::deque<std::function<void()>> tasks_;
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
  std::chrono::milliseconds now_{0};
  std::optional<ClipboardItem> clipboard_;
  std::vector<std::function<void()>> clipboard_changed_;
  std::vector<TestWindow*> windows_;
  bool quit_ = false;
  bool refuse_windows_ = false;
  bool x11_ = false;
  bool shows_app_menus_ = false;
  std::vector<AppMenu> app_menus_;
};

}  // namespace quibra::toolkit
