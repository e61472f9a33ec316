#pragma once
// Application state shared by views: entities with strong and weak handles,
// notify and observe, typed events with subscribe, globals with observers,
// and calls deferred to the end of the current update. Effects of an update
// run when its outermost update() returns, so an entity notified three times
// in one update wakes its observers once.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/invariant.h"

namespace quibra::toolkit {

using EntityId = uint64_t;

// Ends its callback's registration when dropped.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  // Keeps the callback registered for as long as its target lives.
  void detach() { cancel_ = nullptr; }

 private:
  std::function<void()> cancel_;
};

class App;

template <class T>
class WeakEntity;

template <class T>
class Entity {
 public:
  EntityId id() const { return id_; }
  T& get() const { return *value_; }
  T* operator->() const { return value_.get(); }
  WeakEntity<T> downgrade() const { return WeakEntity<T>(value_, id_); }
  bool operator==(const Entity& o) const { return id_ == o.id_; }

 private:
  friend class App;
  friend class WeakEntity<T>;
  Entity(std::shared_ptr<T> v, EntityId id) : value_(std::move(v)), id_(id) {}
  std::shared_ptr<T> value_;
  EntityId id_ = 0;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  std::optional<Entity<T>> upgrade() const {
    if (auto v = value_.lock()) return Entity<T>(std::move(v), id_);
    return std::nullopt;
  }
  EntityId id() const { return id_; }
  bool alive() const { return !value_.expired(); }

 private:
  friend class Entity<T>;
  WeakEntity(std::weak_ptr<T> v, EntityId id) : value_(std::move(v)), id_(id) {}
  std::weak_ptr<T> value_;
  EntityId id_ = 0;
};

class App {
 public:
  App() : state_(std::make_shared<State>()) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  template <class T, class... Args>
  Entity<T> create(Args&&... args) {
    EntityId id = state_->next_id++;
    std::weak_ptr<State> state = state_;
    // When the last strong handle goes, so do the entity's listeners.
    auto value = std::shared_ptr<T>(new T(std::forward<Args>(args)...), [state, id](T* p) {
      delete p;
      if (auto s = state.lock()) s->released.push_back(id);
    });
    return Entity<T>(std::move(value), id);
  }

  // Runs `f`; effects run when the outermost update returns.
  template <class F>
  decltype(auto) update(F&& f) {
    ++depth_;
    struct Leave {
      App& app;
      ~Leave() {
        if (--app.depth_ == 0) app.flush();
      }
    } leave{*this};
    return std::forward<F>(f)();
  }

  void notify(EntityId id);
  // `callback` runs once per update in which `id` was notified.
  Subscription observe(EntityId id, std::function<void()> callback);

  template <class E>
  void emit(EntityId emitter, E event) {
    auto key = std::make_pair(emitter, std::type_index(typeid(E)));
    update([&] {
      state_->events.push_back({key, std::make_shared<E>(std::move(event))});
    });
  }
  template <class E>
  Subscription subscribe(EntityId emitter, std::function<void(const E&)> callback) {
    auto key = std::make_pair(emitter, std::type_index(typeid(E)));
    uint64_t token = state_->next_token++;
    state_->subscribers[key].emplace(token, [cb = std::move(callback)](const void* e) {
      cb(*static_cast<const E*>(e));
    });
    std::weak_ptr<State> s = state_;
    return Subscription([s, key, token] {
      if (auto st = s.lock())
        if (auto it = st->subscribers.find(key); it != st->subscribers.end()) it->second.erase(token);
    });
  }

  // Globals: one value per type, with observers told when it is set.
  template <class G>
  void set_global(G value) {
    std::type_index key(typeid(G));
    state_->globals[key] = std::make_shared<G>(std::move(value));
    update([&] { state_->changed_globals.insert(key); });
  }
  template <class G>
  G* global() {
    auto it = state_->globals.find(std::type_index(typeid(G)));
    return it == state_->globals.end() ? nullptr : static_cast<G*>(it->second.get());
  }
  template <class G>
  Subscription observe_global(std::function<void()> callback) {
    return observe_key(global_key(std::type_index(typeid(G))), std::move(callback));
  }

  // Runs at the end of the current update (now, when no update is running).
  void defer(std::function<void()> f);
  bool updating() const { return depth_ > 0; }

 private:
  using EventKey = std::pair<EntityId, std::type_index>;
  struct State {
    EntityId next_id = 1;
    uint64_t next_token = 1;
    std::map<EntityId, std::map<uint64_t, std::function<void()>>> observers;
    std::map<EventKey, std::map<uint64_t, std::function<void(const void*)>>> subscribers;
    std::vector<EntityId> notified;
    std::set<EntityId> notified_set;
    std::vector<std::pair<EventKey, std::shared_ptr<void>>> events;
    std::vector<std::function<void()>> deferred;
    std::map<std::type_index, std::shared_ptr<void>> globals;
    std::set<std::type_index> changed_globals;
    std::map<std::type_index, EntityId> global_keys;
    std::vector<EntityId> released;
  };
  EntityId global_key(std::type_index t);
  Subscription observe_key(EntityId id, std::function<void()> callback);
  void flush();

  std::shared_ptr<State> state_;
  int depth_ = 0;
};

}  // namespace quibra::toolkit
