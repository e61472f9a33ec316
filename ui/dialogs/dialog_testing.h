#pragma once
// What the installer dialogs' tests share on the headless shell: waiting for
// background work on the interface thread, finding elements by id in the
// last frame, and pressing at a point.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "toolkit/native/native_services.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {

class DialogTest : public ShellTest {
 protected:
  // Runs the interface thread until `done`; the deadline only guards a hang.
  bool wait(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform.run_until_idle();
    return true;
  }
  bool shows(const UiRoot& w, const std::string& id) {
    for (const std::string& p : dump_paths(w))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  std::string path_of(const UiRoot& w, const std::string& id) {
    for (const std::string& p : dump_paths(w))
      if (p == id || p.ends_with("/" + id)) return p;
    return id;
  }
  void press_at(UiRoot& w, toolkit::Point at) {
    auto& pw = platform_window(w);
    pw.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    pw.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
};

// One window of an installed shell, opened by `start`, with the native
// services the test hands it (the shell's own when none).
class OneWindowDialogTest : public DialogTest {
 protected:
  void start(std::shared_ptr<toolkit::TestNativeServices> services = nullptr) {
    install();
    if (services) shell->get().native_services = std::move(services);
    root.emplace(open());
  }
  void TearDown() override {
    root.reset();
    DialogTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  void frame() { DialogTest::frame(r()); }
  std::optional<toolkit::Entity<UiRoot>> root;
};

}  // namespace quibra::ui::testing
