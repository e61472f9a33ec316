#pragma once
// A running session over two real folders, watched through inotify, for the
// live tests: every wait is for a published snapshot that shows what the
// test asks of it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/session/run.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run::fixture {

using namespace std::chrono_literals;
using model::PairStatus;
using snapshot::SessionSnapshot;
using testing::TempDir;

inline constexpr auto kPatience = 60s;

inline void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
inline std::string q(const Path& p) { return "'" + p.native() + "'"; }

// The item at a "/"-separated path below a side's root in a published model.
inline std::optional<FolderId> find_folder(const model::Session& s, size_t side, std::string_view rel) {
  const model::SessionSide& sd = s.sides[side];
  FolderId at = sd.root;
  for (const Path& part : Path(rel)) {
    if (part.empty()) continue;
    std::optional<FolderId> next;
    for (FolderId c : sd.folder(at).folders)
      if (sd.folder(c).name == part.native()) next = c;
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}
inline std::optional<FileId> find_file(const model::Session& s, size_t side, std::string_view rel) {
  const Path p(rel);
  auto folder = find_folder(s, side, p.parent_path().native());
  if (!folder) return std::nullopt;
  for (FileId f : s.sides[side].folder(*folder).files)
    if (s.sides[side].file(f).name == p.filename().native()) return f;
  return std::nullopt;
}

struct Published {
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<handle::SessionHandle*> handle{nullptr};
  // Called on the coordinator thread with every snapshot it publishes.
  std::function<void(const SessionSnapshot&)> seen;
  // Held while a wake-up uses `handle` and `seen`, so the test can drop them
  // before the handle goes.
  std::mutex use;
};

// Two folders of 20 subfolders with 50 equal files each (2,000 per side).
struct Live {
  TempDir dir;
  Path l = dir / "l", r = dir / "r";
  std::shared_ptr<Published> pub = std::make_shared<Published>();
  std::unique_ptr<handle::SessionHandle> handle;

  explicit Live(bool fill = true) {
    dir.mkdir("l");
    dir.mkdir("r");
    if (!fill) return;
    for (int d = 0; d < 20; ++d)
      for (int f = 0; f < 50; ++f)
        for (const char* side : {"l", "r"}) dir.write(fmt::format("{}/d{:02}/f{:02}", side, d, f), "content\n");
  }
  ~Live() {
    {
      std::lock_guard lock(pub->use);
      pub->handle.store(nullptr);
      pub->seen = nullptr;
    }
    handle.reset();
  }

  // `spawn` starts the session with the wake-up it is given; by default a
  // folder session whose watcher is awaited.
  using Spawn = std::function<std::unique_ptr<handle::SessionHandle>(WakeFn)>;
  void start(Spawn spawn = {}) {
    auto pub_ = pub;
    WakeFn wake = [pub_] {
      {
        std::lock_guard use(pub_->use);
        handle::SessionHandle* h = pub_->handle.load();
        if (h && pub_->seen) pub_->seen(*h->snapshot());
      }
      std::lock_guard lock(pub_->mutex);
      pub_->cv.notify_all();
    };
    const bool own = !spawn;
    handle = own ? SessionCoordinator::spawn_filtered(l.string(), r.string(), nullptr, std::move(wake))
                 : spawn(std::move(wake));
    pub->handle.store(handle.get());
    ASSERT_TRUE(until([](const SessionSnapshot& s) { return s.scan_done && s.load.ready(); }));
    if (own) wait_live();
  }
  void wait_live() {
    // The watcher reports itself live without publishing.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (stats::CoordinatorStats::read(handle->stats()->watcher_live) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(2ms);
    ASSERT_EQ(stats::CoordinatorStats::read(handle->stats()->watcher_live), 1u);
  }
  std::shared_ptr<const SessionSnapshot> until(const std::function<bool(const SessionSnapshot&)>& pred) {
    std::unique_lock lock(pub->mutex);
    std::shared_ptr<const SessionSnapshot> s;
    pub->cv.wait_for(lock, kPatience, [&] {
      s = handle->snapshot();
      return pred(*s);
    });
    return pred(*s) ? s : nullptr;
  }
  // The snapshot once the model shows what `pred` asks of it.
  std::shared_ptr<const SessionSnapshot> model_until(const std::function<bool(const model::Session&)>& pred) {
    return until([&](const SessionSnapshot& s) { return s.load.ready() && pred(*s.load.ready()->session); });
  }
  static const model::Session& model(const std::shared_ptr<const SessionSnapshot>& s) {
    return *s->load.ready()->session;
  }
  std::vector<std::string> warnings() const { return *handle->snapshot()->warnings; }
  size_t count(std::string_view text) const { return std::ranges::count(warnings(), std::string(text)); }
};

inline PairStatus file_status(const SessionSnapshot& s, size_t side, FileId file) {
  const model::Session& m = *s.load.ready()->session;
  return (*s.load.ready()->statuses).files[m.file_align_of[side][file.index()]->index()];
}
inline std::optional<uint64_t> roll_position(const model::Session& s, model::AlignKind kind, uint32_t id) {
  uint64_t at = 0;
  for (const aligned::Align& a : aligned::rows_in(s.roll, 0, s.roll.size())) {
    if (a.kind == kind && a.id == id) return at;
    ++at;
  }
  return std::nullopt;
}

}  // namespace quibra::core::coordinator::run::fixture
