// The window's smooth-scroll pump and wheel follow task, and the switch
// that follows the smooth-scrolling setting.
#include "ui/compare_view/smooth_scroll.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

// Holds true until follow_setting first copies the setting.
std::atomic<bool> WHEEL_EASES{true};

namespace smooth_scroll {

namespace {
// The settle is noticed up to one such period after it falls due.
constexpr std::chrono::milliseconds kFollowPoll{40};
}  // namespace

// One step of 0.008 s gives 1 - exp(-0.144), about 0.134 of the remaining distance. A negative dt
// counts as zero and moves nothing.
double ease_factor(double dt) { return 1 - std::exp(-kRate * std::max(dt, 0.0)); }

bool ease(double& shown, double target, double k) {
  shown += k * (target - shown);
  if (!(std::abs(target - shown) <= kArrived)) return false;
  // The approach alone would only come ever closer; the assignment makes the end exact, so callers
  // may compare with ==.
  shown = target;
  return true;
}

toolkit::Subscription follow_setting(app::settings_store::SettingsStore& store) {
  // The listener stays with the store for its whole life and may run on
  // the store's watcher thread; it reads the store only while the
  // subscription holds it.
  struct Follow {
    // Held for the whole copy and also while the pointer is cleared, so a copy on another thread
    // ends before the subscription is gone.
    std::mutex mu;
    const app::settings_store::SettingsStore* store = nullptr;
    void copy() {
      std::lock_guard lock(mu);
      if (store) WHEEL_EASES.store(store->snapshot().workbench.smooth_scrolling);
    }
  };
  auto follow = std::make_shared<Follow>();
  follow->store = &store;
  follow->copy();
  // A weak pointer, because this listener outlasts the subscription; the function returned below
  // holds the lasting strong reference.
  store.on_change([weak = std::weak_ptr<Follow>(follow)] {
    if (auto f = weak.lock()) f->copy();
  });
  return toolkit::Subscription([follow] {
    std::lock_guard lock(follow->mu);
    follow->store = nullptr;
  });
}

}  // namespace smooth_scroll

ScrollClock::time_point UiRoot::now() const { return app_->platform().now(); }

void UiRoot::ensure_smooth_scroll_pump() {
  // One pump serves every animation. A second one would step them twice per period.
  if (smooth_scroll_pump_running) return;
  bool needed = std::any_of(compare_tabs.begin(), compare_tabs.end(),
                            [](const auto& e) { return e.second.scroll_animating; });
  if (!needed && explorer_scrolls)
    for (const ExplorerScrolls::Panel& p : explorer_scrolls->panels())
      if (p.scroll && p.scroll->animating) needed = true;
  if (!needed) needed = scroll_areas.borrow()->animating();
  if (!needed) return;
  // Stays set until a tick finds nothing left to ease; smooth_scroll_tick clears it.
  smooth_scroll_pump_running = true;
  schedule_smooth_scroll_pump(weak_self);
}

void UiRoot::schedule_smooth_scroll_pump(toolkit::WeakEntity<UiRoot> self) {
  toolkit::Application* app = app_;
  app->executor()
      .timer(smooth_scroll::kPumpPeriod,
             [self, app] {
               // The application pointer may be dead as well once the root is gone, so it is used
               // only after this upgrade succeeds.
               auto root = self.upgrade();
               if (!root) return;  // the window went: the pump ends with it
               bool more = app->app().update([&] { return root->get().smooth_scroll_tick(smooth_scroll::kStep); });
               if (more) root->get().schedule_smooth_scroll_pump(self);
             })
      .detach();
}

bool UiRoot::smooth_scroll_tick(double dt) {
  const double k = smooth_scroll::ease_factor(dt);
  bool any = false;
  for (auto& [tab, c] : compare_tabs) {
    if (!c.scroll_animating) continue;
    if (smooth_scroll::ease(c.scroll_shown, c.scroll_target, k))
      c.scroll_animating = false;
    else
      any = true;
    // Also runs on the tick that arrives, so the view receives the exact target and not the last
    // value before it.
    c.stage.aligned.set_scroll_rows(c.scroll_shown);
  }
  if (explorer_scrolls)
    for (const ExplorerScrolls::Panel& p : explorer_scrolls->panels()) {
      if (!p.scroll || !p.scroll->animating) continue;
      if (smooth_scroll::ease(p.scroll->shown, p.scroll->target, k))
        p.scroll->animating = false;
      else
        any = true;
      if (p.set_scroll) p.set_scroll(p.scroll->shown);
    }
  if (scroll_areas.borrow()->tick(dt)) any = true;
  // Cleared in the same tick that tells the timer not to continue, so the next
  // ensure_smooth_scroll_pump can start a new one.
  if (!any) smooth_scroll_pump_running = false;
  refresh();
  return any;
}

bool UiRoot::scroll_area_follow(const ScrollAreaId& id, std::optional<toolkit::Point> pointer, double delta) {
  {
    auto areas = scroll_areas.borrow();
    // An area nested under the pointer takes the event instead, and the outer one stays put.
    if (pointer && areas->inner_area_at(id, *pointer)) return false;
    Area* area = areas->find(id);
    if (!area || area->follow(now(), delta) != Area::Outcome::Moved) return false;
    // A settle task is already polling and will pick up this newer event, so no second one is
    // started.
    if (areas->settle_pending) {
      refresh();
      return true;
    }
    areas->settle_pending = true;
  }
  refresh();
  schedule_scroll_follow(weak_self);
  return true;
}

void UiRoot::schedule_scroll_follow(toolkit::WeakEntity<UiRoot> self) {
  toolkit::Application* app = app_;
  app->executor()
      .timer(smooth_scroll::kFollowPoll,
             [self, app] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               bool again = app->app().update([&] {
                 SettleOutcome s;
                 {
                   auto areas = r.scroll_areas.borrow();
                   s = areas->settle_due(r.now());
                   areas->settle_pending = s.still_pending;
                 }
                 if (s.needs_pump) {
                   // The borrow above has ended by now; ensure_smooth_scroll_pump borrows the
                   // areas itself.
                   r.ensure_smooth_scroll_pump();
                   r.refresh();
                 }
                 return s.still_pending;
               });
               if (again) r.schedule_scroll_follow(self);
             })
      .detach();
}

}  // namespace quibra::ui
