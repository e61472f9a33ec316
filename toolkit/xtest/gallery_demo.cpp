/*
 * Runs the component gallery in one window as a process that a test drives over stdin and stdout.
 * run_gallery builds platform, theme, gallery and window in that order, then gives control to the
 * platform's main loop. From there the draw callback, a timer and a stdin watch share the one
 * GalleryDemo on its stack, and everything they report goes out through gallery_say.
 */
#include "toolkit/xtest/gallery_demo.h"

#include <glib-unix.h>
#include <unistd.h>

#include <iostream>

#include "toolkit/components/gallery.h"
#include "toolkit/gtk_platform.h"
#include "toolkit/native/native_services.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"

namespace quibra::toolkit::xtest {

namespace {

// std::endl flushes each line. Under the tests stdout is a pipe, and buffered output would leave
// the reader waiting.
void gallery_say(const std::string& line) { std::cout << line << std::endl; }

struct GalleryDemo {
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Window> window;
  bool announced = false;
  // Input read so far that does not yet end in a newline.
  std::string pending;
};

}  // namespace

int run_gallery(const std::string& mode) {
  auto platform = create_gtk_platform("org.quibra.ComponentGallery");
  if (!platform) {
    std::cerr << platform.error().message << "\n";
    return 3;
  }
  GalleryDemo demo;
  demo.platform = std::move(*platform);
  App app;
  theme::apply_config(app, mode == "dark" ? default_dark_theme() : default_light_theme());
  if (mode == "dark") theme::set_syntax(app, SyntaxTheme::default_dark());

  auto services = create_gtk_native_services();
  Gallery gallery(gallery_say, services.get());
  WindowOptions opts;
  opts.title = "quibra gallery " + mode;
  opts.minimum_size = {400, 300};
  opts.bounds = WindowBounds{WindowBoundsKind::Windowed, {{20, 20}, {980, 760}}};
  demo.window = std::make_unique<Window>(app, *demo.platform, opts, [&](Window& w) {
    // Drawing happens more than once; the flag keeps it to a single "ready" line.
    if (!demo.announced) {
      demo.announced = true;
      // Once the window manager has placed the window, say where.
      demo.platform->post_after(std::chrono::milliseconds(100), [&] {
        Bounds b = demo.window->platform_window().bounds();
        gallery_say("ready " + std::to_string(demo.window->platform_window().x11_window().value_or(0)) + " " +
                    std::to_string(int(b.origin.x)) + " " + std::to_string(int(b.origin.y)) + " " +
                    std::to_string(int(b.size.width)) + " " + std::to_string(int(b.size.height)));
      });
    }
    return gallery.render(w);
  });
  demo.window->platform_window().on_close([&] { demo.platform->quit(); });

  g_unix_fd_add(
      0, G_IO_IN,
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        auto* d = static_cast<GalleryDemo*>(data);
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        // End of input or a read error quits too, so a test can end the demo by closing the pipe.
        if (n <= 0) {
          d->platform->quit();
          return G_SOURCE_REMOVE;
        }
        d->pending.append(buf, size_t(n));
        // One read may bring several commands or part of one: after "where a\nwhe" the first is
        // answered and "whe" stays in pending until its rest arrives.
        for (size_t nl; (nl = d->pending.find('\n')) != std::string::npos;) {
          std::string cmd = d->pending.substr(0, nl);
          d->pending.erase(0, nl + 1);
          if (cmd.starts_with("where ")) {
            std::string path = cmd.substr(6);
            auto b = d->window->element_bounds(path);
            if (!b)
              gallery_say("where " + path + " none");
            else
              gallery_say("where " + path + " " + std::to_string(int(b->origin.x)) + " " +
                          std::to_string(int(b->origin.y)) + " " + std::to_string(int(b->size.width)) + " " +
                          std::to_string(int(b->size.height)));
          } else if (cmd == "quit") {
            d->platform->quit();
          }
        }
        return G_SOURCE_CONTINUE;
      },
      &demo);

  demo.platform->run([&] { demo.window->refresh(); });
  // demo was declared first and so is destroyed last. Without this reset the window would outlive
  // the app, gallery and services its draw callback works with.
  demo.window.reset();
  return 0;
}

}  // namespace quibra::toolkit::xtest
