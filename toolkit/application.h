#pragma once
// The application: the entity store, the windows it opened (in order), the
// one that was active last, quitting with its hooks, and links handed in by
// the operating system. One per process, on the interface thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/entity.h"
#include "toolkit/executor.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

using WindowId = uint64_t;

class Application {
 public:
  explicit Application(Platform& platform);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  App& app() { return app_; }
  Platform& platform() { return platform_; }
  Executor& executor() { return executor_; }

  // Opens a window; its id stays valid until it closes. A new window is the
  // active one.
  WindowId open_window(const WindowOptions& options, Window::Render render);
  // The same, or none when the platform could not open a window.
  std::optional<WindowId> try_open_window(const WindowOptions& options, Window::Render render);
  // None once the window closed.
  Window* window(WindowId id);
  // Open windows, in the order they were opened.
  std::vector<WindowId> windows() const;
  std::optional<WindowId> active_window() const { return active_; }
  // Closes as the user would: the window's should-close listeners may
  // refuse. True when it closed.
  bool request_close(WindowId id);
  // Closes without asking.
  void close_window(WindowId id);
  // Runs after a window closed and left the list.
  Subscription on_window_closed(std::function<void(WindowId, Application&)> f);

  // Runs the quit hooks, then ends the main loop.
  void quit();
  Subscription on_quit(std::function<void(Application&)> f);

  // Links from the operating system. Links that come while nobody listens
  // wait for the first listener.
  void open_urls(std::vector<std::string> urls);
  Subscription on_open_urls(std::function<void(const std::vector<std::string>&, Application&)> f);

  // Brings the active window to the front. Hiding the application or other
  // applications has no meaning on Linux desktops; those calls do nothing.
  void activate();
  void hide() {}
  void hide_others() {}
  void unhide_others() {}

 private:
  struct Entry {
    WindowId id;
    std::unique_ptr<Window> window;
    std::vector<Subscription> subs;
  };
  template <class F>
  struct Hooks {
    uint64_t next = 1;
    std::map<uint64_t, F> map;
  };
  struct State {
    Hooks<std::function<void(WindowId, Application&)>> closed;
    Hooks<std::function<void(Application&)>> quit;
    Hooks<std::function<void(const std::vector<std::string>&, Application&)>> urls;
    std::vector<std::vector<std::string>> pending_urls;
  };
  template <class F>
  Subscription add(Hooks<F> State::*which, F f);
  void forget(WindowId id);

  Platform& platform_;
  App app_;
  Executor executor_;
  std::vector<Entry> windows_;
  WindowId next_id_ = 1;
  std::optional<WindowId> active_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quibra::toolkit
