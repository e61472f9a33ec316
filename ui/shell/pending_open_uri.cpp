#include "ui/shell/pending_open_uri.h"

#include <mutex>
#include <utility>

namespace quibra::ui::pending_open_uri {

namespace {

// Only the append or the take happens under a lock; a C++ mutex cannot be
// left poisoned by a thread that failed while holding it.
template <class T>
struct Queue {
  std::mutex mu;
  std::vector<T> items;
  void push(T item) {
    std::lock_guard lock(mu);
    items.push_back(std::move(item));
  }
  std::vector<T> take() {
    std::lock_guard lock(mu);
    return std::exchange(items, {});
  }
};

Queue<app::QuibraURI>& links() {
  static Queue<app::QuibraURI> q;
  return q;
}
Queue<PathList>& picks() {
  static Queue<PathList> q;
  return q;
}

struct Attached {
  toolkit::Application* app = nullptr;
  PickOpener open_pick;
};
thread_local Attached attached;

}  // namespace

void push(app::QuibraURI link) { links().push(std::move(link)); }

std::vector<app::QuibraURI> drain() { return links().take(); }

void push_picks(PathList paths) {
  if (attached.app && attached.open_pick) return attached.open_pick(std::move(paths));
  picks().push(std::move(paths));
}

void attach(toolkit::Application& app, PickOpener open_pick) {
  attached = {&app, std::move(open_pick)};
  for (PathList& paths : picks().take())
    if (attached.open_pick) attached.open_pick(std::move(paths));
}

void detach(toolkit::Application& app) {
  if (attached.app == &app) attached = {};
}

toolkit::Application* attached_app() { return attached.app; }

}  // namespace quibra::ui::pending_open_uri
