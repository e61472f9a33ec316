/*
 * Opens windows through the platform, tracks them in a list, and passes closing, quitting and
 * incoming links to registered hooks. A window's close callback posts a task; that task calls
 * forget, which drops the entry and then runs the closed hooks. Hooks live in a shared state
 * object, and each runner loops over a copy of its map, so a hook may add or remove subscriptions
 * while it runs. Links that find no listener wait there until on_open_urls is called.
 */
#include "toolkit/application.h"

#include <algorithm>

namespace quibra::toolkit {

Application::Application(Platform& platform) : platform_(platform), executor_(platform) {}

// The flag goes false before the windows are destroyed, so a posted forget that still finds the
// flag alive does nothing.
Application::~Application() {
  *alive_ = false;
  windows_.clear();
}

template <class F>
Subscription Application::add(Hooks<F> State::*which, F f) {
  Hooks<F>& hooks = (*state_).*which;
  uint64_t t = hooks.next++;
  hooks.map.emplace(t, std::move(f));
  // The weak pointer lets a subscription outlive the application: once the state is gone, ending
  // it does nothing.
  return Subscription([w = std::weak_ptr<State>(state_), which, t] {
    if (auto s = w.lock()) ((*s).*which).map.erase(t);
  });
}

WindowId Application::open_window(const WindowOptions& options, Window::Render render) {
  auto id = try_open_window(options, std::move(render));
  QUIBRA_INVARIANT(id.has_value(), "the platform opened the window");
  return *id;
}

std::optional<WindowId> Application::try_open_window(const WindowOptions& options, Window::Render render) {
  std::unique_ptr<PlatformWindow> platform_window = platform_.open_window(options);
  // Returning before an id is drawn means a refused window uses up no number.
  if (!platform_window) return std::nullopt;
  WindowId id = next_id_++;
  Entry e{id, std::make_unique<Window>(app_, platform_, std::move(platform_window), std::move(render)), {}};
  e.subs.push_back(e.window->on_activation_changed([this, id](bool active, Window&) {
    if (active) active_ = id;
  }));
  // The platform window is inside its own callback here: drop ours later.
  e.subs.push_back(e.window->on_closed([this, id](Window&) {
    std::weak_ptr<bool> alive = alive_;
    platform_.post([this, alive, id] {
      if (auto a = alive.lock(); a && *a) forget(id);
    });
  }));
  windows_.push_back(std::move(e));
  active_ = id;
  return id;
}

Window* Application::window(WindowId id) {
  for (auto& e : windows_)
    if (e.id == id) return e.window.get();
  return nullptr;
}

std::vector<WindowId> Application::windows() const {
  std::vector<WindowId> out;
  for (auto& e : windows_) out.push_back(e.id);
  return out;
}

bool Application::request_close(WindowId id) {
  Window* w = window(id);
  if (!w) return false;
  // The same question the window manager's close button asks.
  bool ok = true;
  auto hooks = w->should_close_answers();
  for (bool a : hooks) ok = ok && a;
  if (!ok) return false;
  close_window(id);
  return true;
}

void Application::close_window(WindowId id) {
  if (Window* w = window(id)) w->platform_window().close();
}

void Application::forget(WindowId id) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& e) { return e.id == id; });
  if (it == windows_.end()) return;
  // The entry leaves the list before its window is destroyed, so a lookup made during teardown or
  // by a closed hook no longer finds it.
  auto gone = std::move(*it);
  windows_.erase(it);
  gone.subs.clear();
  gone.window.reset();
  // If windows 2 and 3 remain after the active window 1 closed, 3 takes over; closing an inactive
  // window changes nothing.
  if (active_ == id) active_ = windows_.empty() ? std::nullopt : std::optional(windows_.back().id);
  auto state = state_;
  for (auto& [_, f] : std::map(state->closed.map)) f(id, *this);
}

Subscription Application::on_window_closed(std::function<void(WindowId, Application&)> f) {
  return add(&State::closed, std::move(f));
}

void Application::quit() {
  auto state = state_;
  app_.update([&] {
    for (auto& [_, f] : std::map(state->quit.map)) f(*this);
  });
  platform_.quit();
}

Subscription Application::on_quit(std::function<void(Application&)> f) { return add(&State::quit, std::move(f)); }

void Application::open_urls(std::vector<std::string> urls) {
  auto state = state_;
  if (state->urls.map.empty()) {
    state->pending_urls.push_back(std::move(urls));
    return;
  }
  app_.update([&] {
    for (auto& [_, f] : std::map(state->urls.map)) f(urls, *this);
  });
}

Subscription Application::on_open_urls(std::function<void(const std::vector<std::string>&, Application&)> f) {
  auto sub = add(&State::urls, f);
  auto state = state_;
  // The queue is emptied before the first call, so a waiting batch is handed over once.
  for (auto& urls : std::exchange(state->pending_urls, {})) f(urls, *this);
  return sub;
}

void Application::activate() {
  if (active_)
    if (Window* w = window(*active_)) w->platform_window().activate();
}

}  // namespace quibra::toolkit
