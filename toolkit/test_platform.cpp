/*
 * Implements a headless window and the loop that drives it. A TestWindow lists itself with its
 * platform when built and removes itself when destroyed, so the platform must outlive its windows.
 * Simulated input and window changes call the window's callbacks at once, while posted tasks,
 * timers and requested frames wait for run_until_idle. That loop prefers tasks to due timers and
 * draws only when neither is left; advance_clock wraps it to step virtual time from one timer to
 * the next.
 */
#include "toolkit/test_platform.h"

#include <time.h>

#include <algorithm>

#include "base/invariant.h"

namespace quibra::toolkit {

TestWindow::TestWindow(TestPlatform& platform, const WindowOptions& options)
    : options(options), platform_(platform), title_(options.title) {
  auto primary = platform.primary_display();
  display_ = options.display ? options.display : (primary ? std::optional(primary->id) : std::nullopt);
  if (options.bounds) {
    restore_ = options.bounds->restore;
    maximized_ = options.bounds->kind == WindowBoundsKind::Maximized;
    fullscreen_ = options.bounds->kind == WindowBoundsKind::Fullscreen;
  } else {
    // Without given bounds the window is at most 1024 by 700, centred in the visible area: on the
    // default display, with 1920 by 1040 visible, its origin is (448, 170).
    Bounds area = primary ? primary->visible_bounds : Bounds{{0, 0}, {1280, 800}};
    Size s{std::min(1024.f, area.size.width), std::min(700.f, area.size.height)};
    restore_ = {{area.origin.x + (area.size.width - s.width) / 2,
                 area.origin.y + (area.size.height - s.height) / 2},
                s};
  }
  if (options.minimum_size) {
    restore_.size.width = std::max(restore_.size.width, options.minimum_size->width);
    restore_.size.height = std::max(restore_.size.height, options.minimum_size->height);
  }
  bounds_ = restore_;
  // Only bounds_ takes the display's rectangle; restore_ keeps the windowed one to return to. If
  // no display matches, bounds_ stays at restore_.
  if (maximized_ || fullscreen_) {
    for (auto& d : platform.displays())
      if (display_ && d.id == *display_) bounds_ = fullscreen_ ? d.bounds : d.visible_bounds;
  }
  if (primary) scale_ = primary->scale_factor;
  appearance_ = platform.appearance();
  active_ = options.focus;
  platform.windows_.push_back(this);
}

TestWindow::~TestWindow() {
  // As on the desktop: a window dropped open closes first.
  close();
  // The window leaves the list only after close() has run on_close_, so that callback still finds
  // it in windows().
  auto& w = platform_.windows_;
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

WindowBounds TestWindow::window_bounds() const {
  WindowBoundsKind kind = fullscreen_   ? WindowBoundsKind::Fullscreen
                          : maximized_ ? WindowBoundsKind::Maximized
                                       : WindowBoundsKind::Windowed;
  return {kind, (maximized_ || fullscreen_) ? restore_ : bounds_};
}

// The comparisons come first because bounds_ is overwritten next. A pure move reports on_moved_
// but asks for no frame.
void TestWindow::set_bounds(const Bounds& b) {
  bool resized = b.size != bounds_.size, moved = b.origin != bounds_.origin;
  bounds_ = b;
  if (!maximized_ && !fullscreen_) restore_ = b;
  if (resized && on_resize_) on_resize_(b.size, scale_);
  if (moved && on_moved_) on_moved_();
  if (resized) request_frame();
}

void TestWindow::toggle_maximized() {
  maximized_ = !maximized_;
  Bounds target = restore_;
  if (maximized_)
    for (auto& d : platform_.displays())
      if (display_ && d.id == *display_) target = d.visible_bounds;
  Bounds keep = restore_;
  bool resized = target.size != bounds_.size;
  bounds_ = target;
  restore_ = keep;
  if (resized && on_resize_) on_resize_(bounds_.size, scale_);
  request_frame();
}

void TestWindow::toggle_fullscreen() {
  fullscreen_ = !fullscreen_;
  Bounds target = restore_;
  if (fullscreen_)
    for (auto& d : platform_.displays())
      if (display_ && d.id == *display_) target = d.bounds;
  bounds_ = target;
  if (on_resize_) on_resize_(bounds_.size, scale_);
  request_frame();
}

// The flag is set before the callback, so a close() made from inside on_close_ returns at once and
// the callback runs a single time.
void TestWindow::close() {
  if (closed_) return;
  closed_ = true;
  if (on_close_) on_close_();
}

bool TestWindow::draw_if_requested() {
  if (!frame_requested_ || closed_) return false;
  draw();
  return true;
}

void TestWindow::draw() {
  scene_.clear();
  timespec start{};
  if (time_frames) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  if (on_frame_) on_frame_(scene_);
  if (time_frames) {
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanosecond difference may be negative and the sum still holds: from 1.9 s to 2.1 s gives
    // 1 s minus 800 ms, which is 200 ms.
    frame_cpu.push_back(std::chrono::seconds(end.tv_sec - start.tv_sec) +
                        std::chrono::nanoseconds(end.tv_nsec - start.tv_nsec));
  }
  // As GTK's GL area does, a request made inside the frame callback goes
  // with the frame's own.
  frame_requested_ = false;
  QUIBRA_INVARIANT(scene_.clip_depth() == 0, "a frame left clips pushed");
  ++frames_;
}

// Pointer and modifier state is updated before on_input_ runs, so a callback that asks the window
// for them sees the values of this event.
bool TestWindow::simulate_input(const InputEvent& event) {
  if (auto* m = std::get_if<MouseMoveEvent>(&event)) {
    mouse_ = m->position;
    modifiers_ = m->modifiers;
  } else if (auto* d = std::get_if<MouseDownEvent>(&event)) {
    mouse_ = d->position;
    modifiers_ = d->modifiers;
  } else if (auto* u = std::get_if<MouseUpEvent>(&event)) {
    mouse_ = u->position;
    modifiers_ = u->modifiers;
  } else if (auto* mc = std::get_if<ModifiersChangedEvent>(&event)) {
    modifiers_ = mc->modifiers;
  } else if (auto* k = std::get_if<KeyDownEvent>(&event)) {
    modifiers_ = k->keystroke.modifiers;
  }
  bool handled = on_input_ && on_input_(event);
  if (!handled && input_handler_) {
    if (auto* k = std::get_if<KeyDownEvent>(&event); k && k->keystroke.key_char) {
      input_handler_->replace_text_in_range(std::nullopt, *k->keystroke.key_char);
      return true;
    }
  }
  return handled;
}

bool TestWindow::simulate_keystroke(std::string_view text) {
  auto k = Keystroke::parse(text);
  QUIBRA_INVARIANT(k.has_value(), "simulate_keystroke needs a key");
  const auto& m = k->modifiers;
  if (!m.control && !m.alt && !m.platform && !m.function) {
    // A single byte or a name starting with a non-ASCII byte types itself; other long names,
    // except space, type nothing. Shift raises only a to z, so "shift-h" types "H".
    if (k->key.size() == 1 || (k->key.size() > 1 && static_cast<unsigned char>(k->key[0]) >= 0x80))
      k->key_char = m.shift && k->key.size() == 1 && k->key[0] >= 'a' && k->key[0] <= 'z'
                        ? std::string(1, char(k->key[0] - 'a' + 'A'))
                        : k->key;
    else if (k->key == "space")
      k->key_char.emplace(1, ' ');
  }
  return simulate_input(KeyDownEvent{*k, false});
}

void TestWindow::simulate_ime_preedit(std::string_view text, std::optional<Utf16Range> selected) {
  if (!input_handler_) return;
  if (text.empty())
    input_handler_->unmark_text();
  else
    input_handler_->replace_and_mark_text_in_range(std::nullopt, text, selected);
}

void TestWindow::simulate_ime_commit(std::string_view text) {
  if (input_handler_) input_handler_->replace_text_in_range(std::nullopt, text);
}

// Calls on_resize_ even when the size is unchanged, so a change of scale alone is reported too.
void TestWindow::simulate_resize(Size size, float scale) {
  bounds_.size = size;
  if (!maximized_ && !fullscreen_) restore_.size = size;
  scale_ = scale;
  if (on_resize_) on_resize_(size, scale);
  request_frame();
}

void TestWindow::simulate_move(Point origin) {
  bounds_.origin = origin;
  if (!maximized_ && !fullscreen_) restore_.origin = origin;
  if (on_moved_) on_moved_();
}

void TestWindow::simulate_active(bool active) {
  if (active_ == active) return;
  active_ = active;
  if (on_active_) on_active_(active);
  request_frame();
}

void TestWindow::simulate_appearance(Appearance a) {
  appearance_ = a;
  if (on_appearance_) on_appearance_();
  request_frame();
}

// Only this path consults on_should_close_; close() itself never asks. With no callback set, the
// request is granted.
bool TestWindow::simulate_close_request() {
  if (on_should_close_ && !on_should_close_()) return false;
  close();
  return true;
}

// ---- TestPlatform ----

TestPlatform::TestPlatform(std::vector<DisplayInfo> displays) : displays_(std::move(displays)) {
  if (displays_.empty()) {
    DisplayInfo d;
    d.id = DisplayId{1};
    d.bounds = {{0, 0}, {1920, 1080}};
    d.visible_bounds = {{0, 0}, {1920, 1040}};
    displays_.push_back(d);
  }
}

TestPlatform::~TestPlatform() = default;

std::shared_ptr<TextSystem> TestPlatform::text_system() {
  if (!text_system_) text_system_ = std::make_shared<TextSystem>();
  return text_system_;
}

std::optional<DisplayInfo> TestPlatform::primary_display() {
  if (displays_.empty()) return std::nullopt;
  return displays_.front();
}

std::unique_ptr<PlatformWindow> TestPlatform::open_window(const WindowOptions& options) {
  if (refuse_windows_) return nullptr;
  return std::make_unique<TestWindow>(*this, options);
}

// Clears an earlier quit, and queues on_launched behind tasks already posted. It returns once the
// loop is idle.
void TestPlatform::run(std::function<void()> on_launched) {
  quit_ = false;
  if (on_launched) post(std::move(on_launched));
  run_until_idle();
}

void TestPlatform::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
}

void TestPlatform::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // A negative delay counts as zero, yet the task still waits for the loop. Timers with the same
  // due time run in the order they were added, as a multimap keeps equal keys in insertion order.
  timers_.emplace(now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
}

void TestPlatform::read_from_clipboard(std::function<void(std::optional<ClipboardItem>)> cb) {
  ++clipboard_reads;
  // The contents are copied at the time of the request, so a write made before the callback runs
  // does not change what it receives.
  auto item = clipboard_;
  post([cb = std::move(cb), item] { cb(item); });
}

void TestPlatform::set_clipboard_from_outside(std::optional<ClipboardItem> item) {
  clipboard_ = std::move(item);
  for (const auto& cb : clipboard_changed_) post(cb);
}

void TestPlatform::run_until_idle() {
  // The limit of 100000 turns ends a run whose tasks or frames keep asking for more. Quitting
  // takes effect between turns, so the current task finishes.
  for (int guard = 0; guard < 100000 && !quit_; ++guard) {
    std::function<void()> task;
    {
      // The lock is released before the task runs, because a task may post another and mu_ is not
      // recursive.
      std::lock_guard lock(mu_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (!task && !timers_.empty() && timers_.begin()->first <= now_) {
      task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    if (task) {
      task();
      continue;
    }
    bool drew = false;
    // Iterates over a copy, since a frame callback may open a window and grow windows_. The |=
    // form calls every window even after one has drawn. After a drawing turn the loop starts
    // again, as a frame may have posted tasks.
    for (auto* w : std::vector<TestWindow*>(windows_)) drew |= w->draw_if_requested();
    if (!drew) return;
  }
}

void TestPlatform::advance_clock(std::chrono::milliseconds by) {
  auto target = now_ + by;
  // A platform that quit runs nothing more, so its timers never fall due.
  while (!quit_ && !timers_.empty() && timers_.begin()->first <= target) {
    // The clock stops at each due time, so a task that re-arms itself every 10 ms runs five times
    // in an advance of 50. The max keeps time from going backwards when pass_time has already
    // moved past the timer.
    now_ = std::max(now_, timers_.begin()->first);
    run_until_idle();
  }
  now_ = target;
  run_until_idle();
}

}  // namespace quibra::toolkit
