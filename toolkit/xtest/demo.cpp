/*
 * Opens one GTK window whose size, contents and input handling depend on a mode name, and reports
 * events as lines on stdout. run_demo creates the platform and window, stores both in a Demo,
 * registers its callbacks and then blocks in the platform's loop. The first frame schedules the
 * "ready" line; from then on, input events and commands read from stdin act on that same Demo. The
 * callbacks hold references and pointers to locals of run_demo, so the window has to go before
 * those locals do.
 */
#include "toolkit/xtest/demo.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "toolkit/gtk_platform.h"

namespace quibra::toolkit::xtest {

namespace {

// endl flushes, so a reader on a pipe gets each line as it happens, not when a buffer fills.
void say(const std::string& line) {
  std::cout << line << std::endl;
}

std::string join_paths(const std::vector<std::filesystem::path>& paths) {
  std::string s;
  for (auto& p : paths) s += (s.empty() ? "" : "|") + p.string();
  return s;
}

const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<path d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z" fill="#000"/></svg>)";

// Everything the renderer can draw, in one small window.
void paint_scene(Scene& s, TextSystem& text) {
  s.quad({.bounds = {{0, 0}, {360, 240}}, .background = Rgba::hex(0xf2f3f5ff)});
  Bounds card{{20, 16}, {180, 96}};
  // Drawn before the card with the same bounds and radii, so the card covers all but the part that
  // spreads past its edges.
  s.shadow({.bounds = card, .corner_radii = {0, 16, 4, 24}, .color = Rgba::hex(0x00000066),
            .blur_radius = 12, .offset = {0, 4}});
  s.quad({.bounds = card, .background = Rgba::hex(0xffffffff), .border_color = Rgba::hex(0x3b6fd8ff),
          .border_widths = {1, 4, 2, 8}, .corner_radii = {0, 16, 4, 24}});

  auto line = [&](const std::string& str, const Font& font, float size) {
    return std::make_shared<const ShapedLine>(text.layout_line(str, size, font));
  };
  Font sans{.family = "Inter"};
  Font mono{.family = "JetBrains Mono"};
  Font bold{.family = "Inter", .weight = 700};
  s.text({36, 42}, line("Proportional text", sans, 15), Rgba::hex(0x1d1f24ff));
  s.text({36, 64}, line("mono_text(42);", mono, 13), Rgba::hex(0x8a3ab9ff));
  auto bold_id = text.font_id(bold);
  std::string ell = "Bold text ending in an ellipsis";
  // Without a font id the full string is drawn. Size 14 matches the layout below, so the width
  // measured against 150 is the width drawn.
  if (bold_id) ell = text.line_wrapper(*bold_id, 14)->truncate_end(ell, 150);
  s.text({36, 90}, line(ell, bold, 14), Rgba::hex(0x1d1f24ff));

  static auto icon = std::make_shared<const std::string>(kIcon);
  s.svg({.bounds = {{230, 24}, {40, 40}}, .svg = icon, .key = 1, .color = Rgba::hex(0xe0782aff)});

  // A BGRA gradient at half opacity over a dark stripe.
  static std::shared_ptr<Image> image = [] {
    std::vector<uint8_t> px(48 * 48 * 4);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        // Rows follow one another at four bytes a pixel: x 1, y 2 starts at byte (2 * 48 + 1) * 4
        // = 388.
        uint8_t* p = &px[size_t(y * 48 + x) * 4];
        // The largest value is 47 * 5 = 235, so neither ramp wraps around in its byte.
        p[0] = uint8_t(x * 5);      // blue
        p[1] = uint8_t(y * 5);      // green
        p[2] = 220;                 // red
        p[3] = 255;
      }
    return Image::create(48, 48, std::move(px));
  }();
  s.quad({.bounds = {{280, 20}, {20, 60}}, .background = Rgba::hex(0x202020ff)});
  s.image({.bounds = {{290, 26}, {48, 48}}, .image = image, .opacity = 0.5f,
           .corner_radii = Corners::all(6)});

  Path dashed = Path::rounded_rect({{24, 140}, {200, 70}}, Corners::all(14));
  s.stroke_path(dashed, {.width = 2, .dashes = {8, 5}}, Rgba::hex(0x2a9d5cff));
  Path tri;
  tri.move_to({260, 200}).quadratic_to({300, 110}, {340, 200}).close();
  // The clip spans x 250 to 350 and y 150 to 210. The curve peaks at y (200 + 110) / 2 = 155, not
  // at its control point, so the whole shape falls inside.
  s.push_clip({{250, 150}, {100, 60}});
  s.fill_path(tri, Rgba::hex(0x3b6fd8cc));
  s.pop_clip();
}

// State shared by the window callbacks and the stdin watch. The window is declared after the
// platform, so it is destroyed first.
struct Demo {
  std::unique_ptr<Platform> platform;
  std::unique_ptr<PlatformWindow> window;
  bool announced = false;
  // Set once a press has turned into a drag and cleared by the next press, so one press starts at
  // most one drag.
  bool dragging = false;
  Point press;

  // Called on every frame, but only the first gets past the flag. The flag is set before the timer
  // is posted, so frames drawn during the wait don't queue a second line.
  void announce() {
    if (announced) return;
    announced = true;
    // Wait for the window manager to have placed us before saying where.
    platform->post_after(std::chrono::milliseconds(50), [this] {
      Bounds b = window->bounds();
      say("ready " + std::to_string(window->x11_window().value_or(0)) + " " +
          std::to_string(int(b.origin.x)) + " " + std::to_string(int(b.origin.y)) + " " +
          std::to_string(int(b.size.width)) + " " + std::to_string(int(b.size.height)));
    });
  }
};

}  // namespace

// Returns 3 if the platform can't be created, otherwise 0 once the loop has ended. An unknown mode
// is not rejected: it gets the default bounds and a plain background.
int run_demo(const std::string& mode) {
  auto platform = create_gtk_platform("org.quibra.ToolkitDemo");
  if (!platform) {
    std::cerr << platform.error().message << "\n";
    return 3;
  }
  Demo demo;
  demo.platform = std::move(*platform);
  Platform& p = *demo.platform;
  auto text = p.text_system();

  WindowOptions opts;
  opts.title = "quibra demo " + mode;
  opts.minimum_size = {200, 150};
  Bounds where{{0, 0}, {360, 240}};
  if (mode == "drag") where = {{420, 40}, {300, 200}};
  if (mode == "geometry") where = {{123, 77}, {400, 300}};
  if (mode == "drop") where = {{40, 40}, {300, 200}};
  opts.bounds = WindowBounds{WindowBoundsKind::Windowed, where};
  demo.window = p.open_window(opts);
  PlatformWindow& w = *demo.window;

  w.on_close([&] { p.quit(); });
  // A text field that reports what the input method commits and marks.
  struct Field : InputHandler {
    std::optional<Utf16Range> selected_text_range() override { return Utf16Range{0, 0}; }
    std::optional<Utf16Range> marked_text_range() override { return std::nullopt; }
    std::optional<std::string> text_for_range(Utf16Range) override { return std::nullopt; }
    // The field stores no text, so the range is ignored and the text is only printed.
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t) override {
      say("commit " + std::string(t));
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t,
                                        std::optional<Utf16Range>) override {
      say("mark " + std::string(t));
    }
    void unmark_text() override { say("unmark"); }
    std::optional<Bounds> bounds_for_range(Utf16Range) override { return Bounds{{10, 10}, {1, 16}}; }
  } field;
  if (mode == "text") w.set_input_handler(&field);
  w.on_frame([&](Scene& s) {
    if (mode == "scene") {
      paint_scene(s, *text);
    } else {
      Rgba c = mode == "drag" ? Rgba::hex(0xd8e4f8ff) : Rgba::hex(0xf8e4d8ff);
      s.quad({.bounds = {{0, 0}, w.content_size()}, .background = c});
    }
    demo.announce();
  });

  w.on_input([&](const InputEvent& e) -> bool {
    if (auto* k = std::get_if<KeyDownEvent>(&e)) {
      say("key " + k->keystroke.text() + (k->keystroke.key_char ? " char=" + *k->keystroke.key_char : ""));
      // In a text field only commands are handled; typing goes to the input method.
      return mode != "text" || k->keystroke.modifiers.control;
    }
    if (auto* d = std::get_if<FileDropEvent>(&e)) {
      // Indexed by the enum's value, so the order here must follow FileDropEvent::Kind.
      static const char* kinds[] = {"enter", "move", "drop", "leave"};
      std::string line = std::string("drop-") + kinds[int(d->kind)];
      if (d->kind == FileDropEvent::Kind::Submit) line += " " + join_paths(d->paths);
      say(line);
      return true;
    }
    if (mode == "drag") {
      if (auto* m = std::get_if<MouseDownEvent>(&e)) {
        demo.press = m->position;
        demo.dragging = false;
      } else if (auto* m = std::get_if<MouseMoveEvent>(&e)) {
        Point d = m->position - demo.press;
        // A drag needs more than 4 units of travel from the press: a move by (3, 2) is about 3.6
        // and does nothing, (3, 3) is about 4.2 and starts one.
        if (m->pressed_button && !demo.dragging && std::hypot(d.x, d.y) > 4) {
          demo.dragging = true;
          w.start_drag({"/tmp/quibra drag/a b.txt", "/tmp/quibra drag/c.txt"});
          say("drag-started");
        }
      }
    }
    return false;
  });

  // Lines on stdin are commands from the test.
  g_unix_fd_add(
      0, G_IO_IN,
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        auto* d = static_cast<Demo*>(data);
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        // Zero is end of input and a negative value a failed read. Either one ends the demo, and
        // removing the source stops the loop from waking again for a closed pipe.
        if (n <= 0) {
          d->platform->quit();
          return G_SOURCE_REMOVE;
        }
        // One read is taken as one command, so a sender must let each be read before writing the
        // next. Matching by prefix lets the trailing newline through.
        std::string cmd(buf, size_t(n));
        if (cmd.starts_with("read-clipboard")) {
          d->platform->read_from_clipboard([](std::optional<ClipboardItem> item) {
            say("clipboard " + (item ? join_paths(item->paths) + (item->text.empty() ? "" : " text=" + item->text) : "none"));
          });
        } else if (cmd.starts_with("write-clipboard")) {
          // The escapes are the UTF-8 bytes of an accented e. The slash ends the second one, as \x
          // takes in every hex digit that follows.
          d->platform->write_to_clipboard({.paths = {"/tmp/quibra clip/one.txt", "/tmp/caf\xc3\xa9/two"}});
          say("written");
        } else if (cmd.starts_with("geometry")) {
          auto b = d->window->window_bounds();
          auto r = b.restore;
          say("bounds " + std::to_string(int(b.kind)) + " " + std::to_string(int(r.origin.x)) + " " +
              std::to_string(int(r.origin.y)) + " " + std::to_string(int(r.size.width)) + " " +
              std::to_string(int(r.size.height)));
          // One line per display, with "-" for a missing uuid; the number after "on" is the
          // window's own display and repeats on each line.
          for (auto& disp : d->platform->displays())
            say("display " + std::to_string(disp.id.value) + " " + disp.uuid.value_or("-") + " " +
                std::to_string(int(disp.bounds.size.width)) + "x" + std::to_string(int(disp.bounds.size.height)) +
                " on " + std::to_string(d->window->display().value_or(DisplayId{}).value));
        } else if (cmd.starts_with("move")) {
          d->window->set_bounds({{200, 150}, {320, 240}});
        } else if (cmd.starts_with("maximize")) {
          d->window->toggle_maximized();
        } else if (cmd.starts_with("quit")) {
          d->platform->quit();
        }
        return G_SOURCE_CONTINUE;
      },
      &demo);

  // Blocks until something calls quit: closing the window, the quit command or the end of stdin.
  p.run([&] { w.request_frame(); });
  // The window may still point at field and at the lambdas' captures. field would be destroyed
  // before demo, so the window is closed here while both exist.
  demo.window.reset();
  return 0;
}

}  // namespace quibra::toolkit::xtest
