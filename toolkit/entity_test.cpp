/*
 * Checks when and how often entity callbacks run: once per update, after its body, in a fixed
 * order, and not after a subscription or its entity is gone. Most tests queue work inside update()
 * and compare a counter or log once it has returned. No waiting is needed there, because effects
 * run on the calling thread before the outermost update returns.
 */
#include "toolkit/entity.h"

#include <gtest/gtest.h>

#include "toolkit/test_platform.h"

namespace quibra::toolkit {
namespace {

struct Counter {
  int value = 0;
};
struct Saved {
  std::string path;
};
struct Closed {};

TEST(Entities, NotifiesInOneUpdateWakeObserversOnceAndRenderOnce) {
  TestPlatform platform;
  auto window = platform.open_window({});
  auto& w = static_cast<TestWindow&>(*window);
  int frames = 0;
  w.on_frame([&](Scene&) { ++frames; });
  platform.run_until_idle();
  // Frames drawn while the window opened don't count.
  frames = 0;

  App app;
  Entity<Counter> root = app.create<Counter>();
  int woken = 0;
  Subscription sub = app.observe(root.id(), [&] {
    ++woken;
    w.request_frame();
  });
  app.update([&] {
    for (int i = 0; i < 3; ++i) {
      root->value++;
      app.notify(root.id());
    }
    EXPECT_EQ(woken, 0) << "observers ran inside the update";
  });
  EXPECT_EQ(woken, 1);
  platform.run_until_idle();
  EXPECT_EQ(frames, 1);
  // Outside an update a notify is its own update.
  app.notify(root.id());
  EXPECT_EQ(woken, 2);
}

TEST(Entities, WeakListenersOfDroppedEntitiesDoNothing) {
  App app;
  // Optional, so that the test can drop the handle midway; Entity has no empty state.
  auto source = std::make_optional(app.create<Counter>());
  auto listener = std::make_optional(app.create<Counter>());
  EntityId source_id = source->id();
  WeakEntity<Counter> weak = listener->downgrade();
  // A strong handle captured here would keep the listener alive for as long as the registration.
  Subscription sub = app.observe(source_id, [weak] {
    if (auto l = weak.upgrade()) (*l)->value++;
  });
  app.notify(source_id);
  EXPECT_EQ((*listener)->value, 1);
  listener.reset();
  EXPECT_FALSE(weak.alive());
  app.notify(source_id);  // the listener is gone: nothing happens, nothing breaks
  int events = 0;
  Subscription on_saved = app.subscribe<Saved>(source_id, [&](const Saved&) { ++events; });
  source.reset();  // the emitter goes, and its listeners with it
  // Dropping the last handle only queues the id; this empty update brings the flush that erases
  // the listeners.
  app.update([] {});
  app.emit(source_id, Saved{"/x"});
  EXPECT_EQ(events, 0);
}

TEST(Entities, EventsAreTypedAndArriveInOrderAfterTheUpdate) {
  App app;
  Entity<Counter> doc = app.create<Counter>();
  std::vector<std::string> log;
  Subscription a = app.subscribe<Saved>(doc.id(), [&](const Saved& e) { log.push_back("saved " + e.path); });
  Subscription b = app.subscribe<Closed>(doc.id(), [&](const Closed&) { log.push_back("closed"); });
  app.update([&] {
    app.emit(doc.id(), Saved{"/a"});
    app.emit(doc.id(), Closed{});
    app.emit(doc.id(), Saved{"/b"});
    log.push_back("body");
  });
  // "body" is first because emits inside an update only queue; the events then follow in emit
  // order, across types.
  EXPECT_EQ(log, (std::vector<std::string>{"body", "saved /a", "closed", "saved /b"}));
  a.reset();
  app.emit(doc.id(), Saved{"/c"});
  EXPECT_EQ(log.size(), 4u) << "a dropped subscription still heard";
  b.detach();
  app.emit(doc.id(), Closed{});
  // The last entry was "saved /b", so "closed" at the back shows that the callback ran again.
  EXPECT_EQ(log.back(), "closed") << "a detached subscription lives on";
}

TEST(Entities, EffectsOfEffectsRunBeforeTheUpdateReturns) {
  App app;
  Entity<Counter> a = app.create<Counter>(), b = app.create<Counter>();
  std::vector<std::string> log;
  Subscription sa = app.observe(a.id(), [&] {
    log.push_back("a");
    app.notify(b.id());
    app.defer([&] { log.push_back("deferred"); });
  });
  Subscription sb = app.observe(b.id(), [&] { log.push_back("b"); });
  // A callback dropping another's registration mid-flush: that one never runs.
  Subscription sc;
  // Registered before the observer it drops, so it has the lower token and runs first. The later
  // token is already in the round's list, but the lookup before the call no longer finds it.
  Subscription killer = app.observe(a.id(), [&] { sc.reset(); });
  sc = app.observe(a.id(), [&] { log.push_back("dropped one ran"); });
  app.update([&] { app.notify(a.id()); });
  // Round one logs "a"; the notify and the deferred call it makes run in round two, observers
  // before deferred calls.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "deferred"}));
}

TEST(Entities, GlobalsWithObservers) {
  struct Theme {
    std::string name;
  };
  App app;
  EXPECT_EQ(app.global<Theme>(), nullptr);
  int changes = 0;
  Subscription s = app.observe_global<Theme>([&] { ++changes; });
  app.update([&] {
    app.set_global(Theme{"dark"});
    app.set_global(Theme{"light"});
  });
  // Both sets insert the same type into a set, so the observer wakes once and then sees the last
  // value.
  EXPECT_EQ(changes, 1);
  ASSERT_NE(app.global<Theme>(), nullptr);
  EXPECT_EQ(app.global<Theme>()->name, "light");
}

}  // namespace
}  // namespace quibra::toolkit
