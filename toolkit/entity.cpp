/*
 * Turns notifies, events, deferred calls and global changes into callbacks. The public calls only
 * queue work in the shared state; flush(), started when the outermost update ends, drains it in
 * rounds. Each round erases the listeners of released entities, then runs observers, event
 * subscribers and deferred calls, in that order. Work queued by a callback waits for the next
 * round.
 */
#include "toolkit/entity.h"

namespace quibra::toolkit {

void App::notify(EntityId id) {
  update([&] {
    // The set drops repeats while the vector keeps the order of first notifies.
    if (state_->notified_set.insert(id).second) state_->notified.push_back(id);
  });
}

Subscription App::observe(EntityId id, std::function<void()> callback) {
  return observe_key(id, std::move(callback));
}

Subscription App::observe_key(EntityId id, std::function<void()> callback) {
  uint64_t token = state_->next_token++;
  state_->observers[id].emplace(token, std::move(callback));
  // Held weakly, so a Subscription that outlives the App cancels nothing.
  std::weak_ptr<State> s = state_;
  return Subscription([s, id, token] {
    if (auto st = s.lock())
      if (auto it = st->observers.find(id); it != st->observers.end()) it->second.erase(token);
  });
}

EntityId App::global_key(std::type_index t) {
  // The size read below already counts the new entry: the first type gets the top id minus 1, the
  // second minus 2.
  auto [it, inserted] = state_->global_keys.emplace(t, 0);
  // Globals share the observer table under ids no entity will ever get.
  if (inserted) it->second = ~EntityId(0) - state_->global_keys.size();
  return it->second;
}

void App::defer(std::function<void()> f) {
  update([&] { state_->deferred.push_back(std::move(f)); });
}

void App::flush() {
  State& s = *state_;
  // Effects may cause more effects; keep going until quiet, inside an update
  // so that nested notifies are collected rather than run re-entrantly.
  ++depth_;
  for (int round = 0; round < 1000; ++round) {
    // Released ids go first, so an event emitted by an entity dropped in the same update finds no
    // subscribers.
    for (EntityId id : std::exchange(s.released, {})) {
      s.observers.erase(id);
      for (auto it = s.subscribers.begin(); it != s.subscribers.end();)
        it = it->first.first == id ? s.subscribers.erase(it) : std::next(it);
    }
    for (auto& g : std::exchange(s.changed_globals, {})) {
      EntityId key = global_key(g);
      if (s.notified_set.insert(key).second) s.notified.push_back(key);
    }
    auto notified = std::exchange(s.notified, {});
    // Cleared before callbacks run, so an id notified again by one of them gets another round.
    s.notified_set.clear();
    auto events = std::exchange(s.events, {});
    auto deferred = std::exchange(s.deferred, {});
    if (notified.empty() && events.empty() && deferred.empty()) break;
    // Callbacks may drop registrations, their own or others': look each
    // one up again right before calling it.
    for (EntityId id : notified) {
      auto it = s.observers.find(id);
      if (it == s.observers.end()) continue;
      std::vector<uint64_t> tokens;
      for (auto& [token, cb] : it->second) tokens.push_back(token);
      for (uint64_t t : tokens) {
        auto at = s.observers.find(id);
        if (at == s.observers.end()) break;
        auto cb = at->second.find(t);
        if (cb == at->second.end()) continue;
        // A copy, since the callback may erase its own registration while running.
        auto f = cb->second;
        f();
      }
    }
    for (auto& [key, event] : events) {
      auto it = s.subscribers.find(key);
      if (it == s.subscribers.end()) continue;
      std::vector<uint64_t> tokens;
      for (auto& [token, cb] : it->second) tokens.push_back(token);
      for (uint64_t t : tokens) {
        auto at = s.subscribers.find(key);
        if (at == s.subscribers.end()) break;
        auto cb = at->second.find(t);
        if (cb == at->second.end()) continue;
        auto f = cb->second;
        f(event.get());
      }
    }
    for (auto& f : deferred) f();
  }
  --depth_;
}

}  // namespace quibra::toolkit
