#pragma once
// Probes for tests that hang until the test lets them go, and remember
// which paths they were given, when, and on which thread.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/root_check.h"
#include "base/thread_name.h"

namespace quibra::app::root_check::testing {

struct HangingProbes {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::filesystem::path> started;
  std::vector<std::chrono::steady_clock::time_point> started_at;
  std::vector<std::string> thread_names;
  std::shared_ptr<Prober> shared = std::make_shared<Prober>([this](const std::filesystem::path& p) {
    std::unique_lock lock(mu);
    started.push_back(p);
    started_at.push_back(std::chrono::steady_clock::now());
    thread_names.push_back(base::current_thread_name().value_or("<unnamed>"));
    cv.wait(lock, [&] { return open; });
    return RootState::reachable();
  });

  // Lets every probe answer "reachable" and waits until all have.
  void release() {
    {
      std::lock_guard lock(mu);
      open = true;
      cv.notify_all();
    }
    while (shared->in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  size_t count() {
    std::lock_guard lock(mu);
    return started.size();
  }
  ~HangingProbes() { release(); }
};

}  // namespace quibra::app::root_check::testing
