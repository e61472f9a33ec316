#pragma once
// What defines one comparison, shared by every tab that shows it: the
// coordinator handle, the paths it was spawned from, the filter in force and
// the profile it was seeded from. And the place a tab shows inside a
// session, kept as names so that it survives a new scan.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/settings_presets.h"
#include "core/compare/filter_config.h"
#include "core/compare/model.h"
#include "core/session/handle.h"
#include "ui/compare_tabs/state.h"

namespace quibra::ui {

using core::coordinator::handle::SessionHandle;

struct SessionFilter {
  core::filter::FileFilterConfig config;
  std::string label;
  enum class Source : uint32_t { AdHoc = 0, Preset = 1 } source = Source::AdHoc;
  uint32_t preset_id = 0;

  // A filter put in force, from its preset or ad hoc.
  static SessionFilter applied(core::filter::FileFilterConfig config, const app::settings::FilterPreset* preset);
  bool operator==(const SessionFilter&) const = default;
};

// One cell of a session model: every access borrows it for its duration; a
// second borrow while one is active is a programming error.
template <class T>
class BorrowCell {
 public:
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  template <class F>
  decltype(auto) with(F&& f) {
    Borrow b(borrowed_);
    return f(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    Borrow b(borrowed_);
    return f(value_);
  }

 private:
  struct Borrow {
    explicit Borrow(bool& flag);
    ~Borrow() { flag_ = false; }
    bool& flag_;
  };
  T value_;
  mutable bool borrowed_ = false;
};

[[noreturn]] void borrow_conflict();

template <class T>
BorrowCell<T>::Borrow::Borrow(bool& flag) : flag_(flag) {
  if (flag_) borrow_conflict();
  flag_ = true;
}

class SessionModel {
 public:
  static std::shared_ptr<SessionModel> create(std::shared_ptr<SessionHandle> handle, SpawnPaths paths,
                                              SessionFilter filter, uint32_t profile_id);

  std::shared_ptr<SessionHandle> handle() const {
    return handle_.with([](const std::shared_ptr<SessionHandle>& h) { return h; });
  }
  // Whether the model's handle is this one; takes no reference.
  bool holds(const std::shared_ptr<SessionHandle>& handle) const {
    return handle_.with([&](const std::shared_ptr<SessionHandle>& h) { return h == handle; });
  }
  SpawnPaths spawn_paths() const {
    return paths_.with([](const SpawnPaths& p) { return p; });
  }
  SessionFilter filter() const {
    return filter_.with([](const SessionFilter& f) { return f; });
  }
  void set_filter(SessionFilter filter);
  // A new session in place of the old one: every tab of the model notices
  // by the generation on its next frame.
  void rebind(std::shared_ptr<SessionHandle> handle, SpawnPaths paths, SessionFilter filter);
  // Back to the binding before the last rebind, whose session the caller
  // still holds: a change of comparison the user withdrew. False when
  // there was no rebind to undo.
  bool drop_new_spawn(std::shared_ptr<SessionHandle> previous);
  // The comparison takes its profile's view values again.
  void reseed(uint32_t profile_id);
  // A restored view names its profile; the view values came with it.
  void set_profile_id(uint32_t id) { profile_id_ = id; }

  std::chrono::steady_clock::time_point bound_at() const { return bound_at_; }
  uint64_t generation() const { return generation_; }
  uint64_t reseed_count() const { return reseeds_; }
  uint32_t profile_id() const { return profile_id_; }

 private:
  SessionModel(std::shared_ptr<SessionHandle> handle, SpawnPaths paths, SessionFilter filter, uint32_t profile)
      : handle_(std::move(handle)), paths_(std::move(paths)), filter_(std::move(filter)), profile_id_(profile) {}

  BorrowCell<std::shared_ptr<SessionHandle>> handle_;
  BorrowCell<SpawnPaths> paths_;
  BorrowCell<SessionFilter> filter_;
  std::chrono::steady_clock::time_point bound_at_ = std::chrono::steady_clock::now();
  uint64_t generation_ = 0;
  uint64_t reseeds_ = 0;
  // The paths and filter before the last rebind.
  std::optional<std::pair<SpawnPaths, SessionFilter>> previous_;
  uint32_t profile_id_ = 0;
};

}  // namespace quibra::ui
