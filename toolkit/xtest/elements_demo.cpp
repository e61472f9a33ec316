/*
 * Shows a window of three buttons and a focusable box, and prints the clicks, keys and actions
 * that reach them. The callback given to Window builds the element tree anew each time it runs, so
 * whatever must last between frames, such as the focus handle and the announced flag, lives in
 * run_elements_demo and is captured by reference. Control stays in the platform's loop until the
 * window closes.
 */
#include "toolkit/xtest/elements_demo.h"

#include <iostream>

#include "toolkit/gtk_platform.h"
#include "toolkit/window.h"

namespace quibra::toolkit::xtest {

namespace {
void elements_say(const std::string& line) { std::cout << line << std::endl; }
}  // namespace

int run_elements_demo(const std::string&) {
  auto platform = create_gtk_platform("org.quibra.ElementsDemo");
  if (!platform) {
    std::cerr << platform.error().message << "\n";
    return 3;
  }
  App app;
  Keymap keymap;
  keymap.add("tab", std::string("focus_next"));
  // Tab is bound again with no action for the Terminal context, so with the box focused the key
  // goes to its on_key_down instead of running focus_next.
  keymap.add("tab", std::nullopt, "Terminal");
  app.set_global(std::move(keymap));
  // Kept outside the callback so that each rebuilt tree tracks the same handle and focus survives
  // a redraw.
  FocusHandle terminal;
  bool announced = false;
  // Declared empty first because the callback refers to it; the delayed ready line reads it only
  // after the assignment below.
  std::unique_ptr<Window> window;
  WindowOptions opts;
  opts.title = "quibra elements";
  opts.minimum_size = {200, 200};
  opts.bounds = WindowBounds{WindowBoundsKind::Windowed, {{40, 40}, {400, 300}}};
  window = std::make_unique<Window>(app, **platform, opts, [&](Window&) {
    if (!announced) {
      announced = true;
      (*platform)->post_after(std::chrono::milliseconds(100), [&] {
        Bounds b = window->platform_window().bounds();
        elements_say("ready " + std::to_string(window->platform_window().x11_window().value_or(0)) + " " +
                     std::to_string(int(b.origin.x)) + " " + std::to_string(int(b.origin.y)) + " " +
                     std::to_string(int(b.size.width)) + " " + std::to_string(int(b.size.height)));
      });
    }
    Div panel = div().id("panel").flex_col().gap(px(8)).p(px(12));
    for (int i = 0; i < 3; ++i)
      panel.child(div()
                      .id(ElementId("button", uint64_t(i)))
                      .h(px(30))
                      .w(px(120))
                      .bg(Rgba::hex(0xdde4f0ff))
                      .hover([](StyleBuilder& s) { s.bg(Rgba::hex(0xb8c8e8ff)); })
                      .on_click([i](const ClickEvent& e, Window&) {
                        // i is captured by value, since the handler runs long after the loop has
                        // ended.
                        elements_say("clicked " + std::to_string(i) + " " + std::to_string(e.click_count()));
                      })
                      .child("Button " + std::to_string(i)));
    panel.child(
        div()
            .id("terminal")
            .key_context("Terminal")
            .track_focus(terminal)
            .h(px(40))
            .w(px(200))
            .border(1)
            .border_color(Rgba::hex(0x808080ff))
            .on_key_down([](const KeyDownEvent& e, Window&) { elements_say("terminal " + e.keystroke.text()); }));
    return into_any(div()
                        .size_full()
                        .bg(Rgba::hex(0xffffffff))
                        .text_color(Rgba::hex(0x202020ff))
                        .key_context("Workspace")
                        .on_action("focus_next", [](Window&) { elements_say("action focus_next"); })
                        .child(std::move(panel)));
  });
  window->on_closed([&](Window&) { (*platform)->quit(); }).detach();
  (*platform)->run([&] { window->refresh(); });
  // Destroyed before the locals its callback refers to and before the platform it was built on.
  window.reset();
  return 0;
}

}  // namespace quibra::toolkit::xtest
