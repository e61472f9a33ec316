#pragma once
// A window on the test platform with its bottom panel, pointer gestures on
// the last frame's elements, and stand-in terminal tabs.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/shell/shell_testing.h"
#include "ui/terminal_view/terminal_tabs.h"

namespace quibra::ui::testing {

class PanelFixture : public ShellTest {
 protected:
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  // A window 1200 × 800 over a blank tab; `layout` is layout.json's text.
  void start(const std::string& settings = "{}", const std::string& layout = "") {
    if (!layout.empty()) write(dir / "layout.json", layout);
    install(settings);
    root.emplace(open());
    platform_window(r()).simulate_resize({1200, 800}, 1);
    frame(r());
  }
  UiRoot& r() { return root->get(); }
  using ShellTest::frame;
  void frame() { ShellTest::frame(r()); }
  std::optional<toolkit::Bounds> bounds(const std::string& id) { return r().window().element_bounds(id); }
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  static toolkit::Point centre(const toolkit::Bounds& b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  void press(toolkit::Point at, int clicks = 1, toolkit::MouseButton button = toolkit::MouseButton::Left) {
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{button, at, {}, clicks});
    platform.run_until_idle();
  }
  void drag_to(toolkit::Point at) {
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, toolkit::MouseButton::Left, {}});
    platform.run_until_idle();
  }
  void release(toolkit::Point at, int clicks = 1, toolkit::MouseButton button = toolkit::MouseButton::Left) {
    platform_window(r()).simulate_input(toolkit::MouseUpEvent{button, at, {}, clicks});
    platform.run_until_idle();
  }
  void double_click(toolkit::Point at) {
    press(at, 1);
    release(at, 1);
    press(at, 2);
    release(at, 2);
  }
  // Terminals that say these names, the panel open on them. They start no
  // shell: unless the test starts its own, each start fails at once.
  void terminals(std::initializer_list<const char*> says) {
    if (!r().terminal_starter)
      r().terminal_starter = [](terminal_view::StartPlan) {
        terminal_view::StartOutcome out;
        out.session = std::unexpected(base::IoError{base::IoErrorKind::Other, "a stand-in terminal"});
        return out;
      };
    for (const char* s : says) r().terminal_ui.add(s);
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
  }
  // Every start runs `script` in /bin/sh on a local terminal, unhosted.
  void shell_script(std::string script) {
    r().terminal_starter = [script](terminal_view::StartPlan plan) {
      plan.options.shell = terminal::ShellProgram{"/bin/sh", {"-c", script}};
      plan.options.integration_dir.reset();
      plan.host.reset();
      return terminal_view::start_terminal(std::move(plan));
    };
  }
  // Draws frames until `done` holds; the deadline only guards a hang.
  bool frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<std::string> says() {
    std::vector<std::string> out;
    for (const TerminalTab& t : r().terminal_ui.tabs) out.push_back(r().terminal_tab_says(t, t.own_name));
    return out;
  }
  // The terminal tabs' ids in the order the strip draws them.
  std::vector<std::string> drawn_tabs() {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r())) {
      const std::string leaf = p.substr(p.rfind('/') + 1);
      if (leaf.starts_with("panel-tab-terminal[")) out.push_back(leaf);
    }
    return out;
  }
  // Until the layout store has written `more` times since `before`.
  bool layout_written(uint64_t before, uint64_t more = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shell->get().layout->writes() < before + more) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::optional<toolkit::Entity<UiRoot>> root;
};

}  // namespace quibra::ui::testing
