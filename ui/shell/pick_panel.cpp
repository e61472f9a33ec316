/*
 * Runs a small pop-up window that collects up to two paths and turns them into a link to compare,
 * explore or open a repository. open() decides the route: exactly two paths skip the panel, a
 * panel already on screen takes the new paths, and otherwise open_window() makes one. The open
 * panel is recorded in an application global, which live() checks against the real window before
 * it is used. Each action closes the panel first and defers the link, so the main window opens
 * after the update that closed this one. A zoom change closes the panel and opens it again with
 * the same sides, at the place close() has just stored.
 */
#include "ui/shell/pick_panel.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "app/layout.h"
#include "app/uri.h"
#include "base/utf8.h"
#include "core/repo/repository.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_geometry.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui::pick_panel {

using namespace toolkit;

// Fills the left side when it is empty and puts everything else on the right, each path replacing
// the one before. From two empty sides, a, b, c ends as a on the left and c on the right; with
// both sides filled, a single path replaces the right one.
void take_into(Sides& sides, std::vector<fs::path> paths) {
  for (fs::path& p : paths) {
    if (!sides[0])
      sides[0] = std::move(p);
    else
      sides[1] = std::move(p);
  }
}

// One path, or three and more, give nothing here and go to the panel instead.
std::optional<std::pair<fs::path, fs::path>> two_at_once(const std::vector<fs::path>& paths) {
  if (paths.size() != 2) return std::nullopt;
  return std::pair{paths[0], paths[1]};
}

// A missing zoom counts as 1, and a zoom of 0.5 is raised to 1 while 1.5 stays. NaN needs its own
// test, since std::max would hand it back: NaN < 1 is false.
float panel_zoom(const float* user_zoom) {
  if (!user_zoom || std::isnan(*user_zoom)) return 1.0f;
  return std::max(*user_zoom, 1.0f);
}

// The frame has a fixed width on both sides and does not grow with the zoom; render() pads by the
// same amount.
Size window_size(float zoom) {
  return {kPanelWidth * zoom + 2 * kFrame, kPanelHeight * zoom + 2 * kFrame};
}

// Starts from the top right corner, 4 past the right edge and 4 above the top, then prefers the
// stored place if enough of the window would show there. Whichever is taken is clamped at the end,
// so a stored place may still be shifted.
Bounds window_place(float zoom, const std::optional<Bounds>& display,
                    const std::optional<app::settings::WindowPosition>& stored) {
  const Bounds d = display.value_or(kNoDisplayBounds);
  const float x0 = d.origin.x, y0 = d.origin.y, w = d.size.width, h = d.size.height;
  const Size size = window_size(zoom);
  const float W = size.width, H = size.height;
  float x = x0 + w - W + 4, y = y0 - 4;
  if (stored) {
    const float px = stored->x, py = stored->y;
    // The overlap of window and display along one axis, negative when they lie apart. With a
    // window 400 wide on a display from 0 to 1920, a stored x of 1700 shows 220 and counts, while
    // 1750 shows 170, less than half, and does not.
    const bool wide = std::min(px + W, x0 + w) - std::max(px, x0) >= W * 0.5f;
    const bool tall = std::min(py + H, y0 + h) - std::max(py, y0) >= H * 0.5f;
    if (wide && tall) x = px, y = py;
  }
  // A window larger than the display keeps to the lower bound.
  auto clamp = [](float v, float lo, float hi) { return std::max(lo, std::min(v, std::max(lo, hi))); };
  // The frame may hang over the edge by its own width, which keeps the panel inside it within the
  // display.
  x = clamp(x, x0 - kFrame, x0 + w + kFrame - W);
  y = clamp(y, y0 - kFrame, y0 + h + kFrame - H);
  return {{x, y}, size};
}

// 48 is the side at which render() draws the logo, so this is its size in device pixels: zoom 1 on
// a display of scale 2 gives 96 and takes the second file. The two sizes must change together.
std::string_view logo_path(float zoom, float scale_factor) { return logo_path_for(48 * zoom * scale_factor); }

std::string_view logo_path_for(float p) {
  if (p <= 80) return "icons/qb-80.png";
  if (p <= 160) return "icons/qb-160.png";
  return "icons/qb.png";
}

// Text for display; the sides keep the path as it was given. The longer prefix is tested first
// because it begins with the shorter one: \\?\UNC\srv\share becomes \\srv\share, where the plain
// rule would leave UNC\srv\share. \\?\C:\a becomes C:\a.
std::string path_line(const fs::path& path) {
  std::string text = base::to_valid_utf8(path.native());
  constexpr std::string_view unc = "\\\\?\\UNC\\", plain = "\\\\?\\";
  if (text.starts_with(unc)) return "\\\\" + text.substr(unc.size());
  if (text.starts_with(plain)) return text.substr(plain.size());
  return text;
}

// A root or a path ending in a separator has an empty file name, so the whole path is shown for
// it.
std::string side_name(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty()) return path_line(path);
  return base::to_valid_utf8(name.native());
}

// Enter with a side still empty is passed on rather than swallowed, and so is any key held with
// one of the four modifiers. Only ASCII letters are lowered, so the result does not depend on the
// locale.
KeyAction key_action(const Keystroke& key, bool both_filled) {
  const Modifiers& m = key.modifiers;
  if (m.control || m.alt || m.shift || m.platform) return KeyAction::Pass;
  std::string name = key.key;
  std::ranges::transform(name, name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (name == "enter") return both_filled ? KeyAction::Compare : KeyAction::Pass;
  if (name == "escape") return KeyAction::Close;
  return KeyAction::Pass;
}

namespace {

float current_zoom(Application& app) {
  const UserZoom* user = app.app().global<UserZoom>();
  return panel_zoom(user ? &user->value : nullptr);
}

// The record is created on first use, so callers need not check for it.
PickPanelState& state_of(Application& app) {
  if (!app.app().global<PickPanelState>()) app.app().set_global(PickPanelState{});
  return *app.app().global<PickPanelState>();
}

// After the update that closed the window, the active main window (or a new
// one) opens the link.
void open_later(Application& app, app::QuibraURI link) {
  // The link moves into the closure because the caller's own copy is gone by the time this runs.
  app.app().defer([&app, link = std::move(link)] { app_shell::open_uri_from_outside(link, app); });
}

// The window and panel the record names, when that window is still open.
std::optional<std::pair<Window*, Entity<PickPanel>>> live(Application& app) {
  // A record can outlast its window when the window is closed by something other than close().
  // This reports such a record as not live but leaves it in place; open() and compare_at_once()
  // clear it.
  PickPanelState& s = state_of(app);
  if (!s.open) return std::nullopt;
  Window* w = app.window(s.open->first);
  if (!w || s.open->second->window_gone) return std::nullopt;
  return std::pair{w, s.open->second};
}

}  // namespace

// The logo images, decoded once from the embedded assets.
std::shared_ptr<const Image> logo_image(Window& w, std::string_view path) {
  static std::map<std::string, std::shared_ptr<const Image>, std::less<>> decoded;
  if (auto it = decoded.find(path); it != decoded.end()) return it->second;
  std::shared_ptr<const Image> image;
  // A missing or undecodable asset leaves the image null, and that null is stored as well, so a
  // failed decode is not tried again on each frame.
  if (AssetBytes bytes = w.asset(path)) {
    int width = 0, height = 0, channels = 0;
    // The last argument asks for four channels whatever the file holds, which the size of the
    // buffer and the loop below rely on.
    stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), int(bytes->size()), &width,
                                          &height, &channels, 4);
    if (rgba) {
      std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
      for (size_t i = 0; i < bgra.size(); i += 4) {
        // Red and blue change places: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
      }
      stbi_image_free(rgba);
      image = Image::create(width, height, std::move(bgra));
    }
  }
  decoded.emplace(std::string(path), image);
  return image;
}

// Leaves the panel half set up: open_window() still has to give it its weak handle to itself, the
// subscriptions and the focus before it is usable.
PickPanel::PickPanel(Application& app, WindowId window, Sides s, float z)
    : sides(std::move(s)), zoom(z), app_(&app), window_(window) {}

// None when both sides are filled as well as when both are empty.
std::optional<fs::path> PickPanel::lone_path() const {
  if (sides[0].has_value() == sides[1].has_value()) return std::nullopt;
  return sides[0] ? sides[0] : sides[1];
}

// render() asks on each frame, so the lookup is made once per path and its answer kept, including
// the answer that there is no repository. Filling the second side leaves the kept answer alone.
std::optional<fs::path> PickPanel::repository_folder() {
  auto lone = lone_path();
  if (!lone) return std::nullopt;
  if (looked_up_path != lone) {
    looked_up_path = lone;
    looked_up_repository = core::repo::work_tree_folder(*lone);
  }
  return looked_up_repository;
}

// The position and the display key are read while the window still exists. Without a shell or its
// layout store the position is not kept, but the window closes all the same.
void PickPanel::close(Window& window) {
  Application& app = *app_;
  const Point origin = window.platform_window().bounds().origin;
  const std::string key = window_geometry::current_display_config_key(app);
  if (auto shell = AppShell::of(app.app()); shell && shell->get().layout)
    shell->get().layout->update([&](app::settings::Layout& l) {
      l.pick_panel_by_display_key[key] = app::settings::WindowPosition{origin.x, origin.y};
    });
  state_of(app).open.reset();
  zoom::forget(window_, app.app());
  zoom_subscription.reset();
  // Comes last because the window's render closure holds the panel, and the steps above still use
  // the panel's members.
  app.close_window(window_);
}

// Does nothing while a side is empty, so callers need not check. The link copies both paths before
// close() lets go of the panel that holds them.
void PickPanel::compare(Window& window) {
  if (!sides[0] || !sides[1]) return;
  app::QuibraURI link{app::QuibraURI::Compare{*sides[0], *sides[1]}};
  Application& app = *app_;
  // Closing and deferring share one update, so the link is opened once the whole of it has
  // finished.
  app.app().update([&] {
    close(window);
    open_later(app, std::move(link));
  });
}

// The path is taken by value, since the panel and the button's closure may be gone before the link
// is opened.
void PickPanel::explore(fs::path path, Window& window) {
  Application& app = *app_;
  app.app().update([&] {
    close(window);
    open_later(app, app::QuibraURI{app::QuibraURI::Explore{std::move(path), std::nullopt}});
  });
}

// The path here is the work tree folder found for the lone side, not the path the user picked.
void PickPanel::open_repository(fs::path path, Window& window) {
  Application& app = *app_;
  app.app().update([&] {
    close(window);
    open_later(app, app::QuibraURI{app::QuibraURI::Repo{std::move(path), std::nullopt}});
  });
}

// With one side filled this moves it across; the lone path is the same, so the kept repository
// answer still fits. The caller redraws.
void PickPanel::swap_sides() { std::swap(sides[0], sides[1]); }

void PickPanel::clear_side(size_t index) { sides[index].reset(); }

// Two paths dropped together replace both sides and are compared at once, whichever box they
// landed on. Otherwise the first goes to that box and the rest follow take_into(): one path
// dropped on the right box changes the right side alone.
void PickPanel::dropped(size_t index, std::vector<fs::path> paths, Window& window) {
  if (paths.empty()) return;
  if (paths.size() == 2) {
    sides = {std::move(paths[0]), std::move(paths[1])};
    return compare(window);
  }
  sides[index] = std::move(paths[0]);
  paths.erase(paths.begin());
  take_into(sides, std::move(paths));
  window.refresh();
}

// The sides are copied first because close() ends the panel. close() also stores the current
// position, which open_window() reads back, so the new window appears where the old one was.
void PickPanel::reopen_at_zoom(Window& window) {
  Sides kept = sides;
  Application& app = *app_;
  close(window);
  open_window(std::move(kept), app);
}

// An empty list is fine: it brings the open panel to the front unchanged, or opens an empty one.
void open(std::vector<fs::path> paths, Application& app) {
  if (auto two = two_at_once(paths)) return compare_at_once(std::move(two->first), std::move(two->second), app);
  if (auto found = live(app)) {
    auto& [window, panel] = *found;
    take_into(panel->sides, paths);
    window->refresh();
    window->platform_window().activate();
    return;
  }
  // Reached with no live panel, so whatever is still recorded belongs to a window that is gone.
  state_of(app).open.reset();
  Sides sides;
  take_into(sides, std::move(paths));
  open_window(std::move(sides), app);
}

// An open panel is closed through close(), so its position is stored, but the paths it held are
// dropped in favour of these two.
void compare_at_once(fs::path left, fs::path right, Application& app) {
  app.app().update([&] {
    if (auto found = live(app)) found->second->close(*found->first);
    state_of(app).open.reset();
    open_later(app, app::QuibraURI{app::QuibraURI::Compare{std::move(left), std::move(right)}});
  });
}

void open_window(Sides sides, Application& app) {
  std::optional<Bounds> display;
  if (auto primary = app.platform().primary_display()) display = primary->bounds;
  std::optional<app::settings::WindowPosition> stored;
  if (auto shell = AppShell::of(app.app()); shell && shell->get().layout) {
    const auto layout = shell->get().layout->snapshot();
    const auto& places = layout.pick_panel_by_display_key;
    if (auto it = places.find(window_geometry::current_display_config_key(app)); it != places.end())
      stored = it->second;
  }
  WindowOptions options;
  options.kind = WindowKind::PopUp;
  options.decorations = WindowDecorations::Client;
  options.app_id = window_geometry::kAppId;
  // The place uses the same zoom the panel is created with below, so the first frame sees no
  // change and does not reopen the window.
  options.bounds = WindowBounds{WindowBoundsKind::Windowed, window_place(current_zoom(app), display, stored)};
  options.minimum_size = std::nullopt;
  options.resizable = false;
  options.title = kTitle;
  options.focus = true;
  options.show = true;

  // The window needs its render function at opening, but the panel needs the window's id, so the
  // function reads the panel from this shared slot. A frame drawn before the slot is filled shows
  // an empty box.
  auto slot = std::make_shared<std::optional<Entity<PickPanel>>>();
  auto opened = app.try_open_window(options, [slot](Window& w) -> AnyElement {
    if (!*slot) return into_any(div());
    return (*slot)->get().render(w);
  });
  // A refused pop-up is reported and given up, and nothing is recorded, so the next open() tries
  // again. The program goes on, unlike when a workbench window cannot be opened.
  if (!opened) {
    std::fputs(fmt::format(kOpenFailed, "the window system gave no window").c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return;
  }
  Window& window = *app.window(*opened);
  Entity<PickPanel> panel = app.app().create<PickPanel>(app, *opened, std::move(sides), current_zoom(app));
  WeakEntity<PickPanel> weak = panel.downgrade();
  panel->self = weak;
  // The observer below holds a plain reference to the window, so it checks this handle before
  // touching it: the panel, and with it the subscription, can outlast the window.
  std::weak_ptr<const void> alive = window.lifetime();
  panel->zoom_subscription = app.app().observe_global<UserZoom>([&window, alive] {
    if (!alive.expired()) window.refresh();
  });
  // Marks the panel when its window closes by any route, which live() and the posted reopening
  // check. The handle is weak so that the callback does not keep the panel alive.
  panel->closed_ = window.on_closed([weak](Window&) {
    if (auto p = weak.upgrade()) p->get().window_gone = true;
  });
  state_of(app).open = std::pair{*opened, panel};
  *slot = panel;
  panel->focus.focus(window);
  window.platform_window().set_title(kTitle);
  // Replaces the empty box that a frame may have drawn before the slot was filled.
  window.refresh();
}

// ---------------------------------------------------------------------------
// The view

AnyElement PickPanel::render(Window& w) {
  Application& app = *app_;
  // The window follows the user zoom, but never below its size at 1.
  const UserZoom* user = app.app().global<UserZoom>();
  // Gives this window its own zoom, read back on the next line; the icon buttons and text of the
  // panel are sized from it.
  zoom::publish(window_, app.app(), panel_zoom(user ? &user->value : nullptr));
  const float wz = Zoom::of(window_, app.app());
  const Theme theme = theme_of(w);
  // The theme's font size already carries the user zoom, so that is divided out before the
  // window's own zoom goes in. With a base of 16 and a user zoom of 0.5 the theme says 8, and 8 *
  // (1 / 0.5) gives 16 again.
  const float rem = theme.font_size * (wz / (user ? user->value : 1.0f));
  if (w.rem_size() != rem) w.set_rem_size(rem);
  if (wz != zoom) {
    // Set before posting, so further frames at this zoom do not post a second reopening.
    zoom = wz;
    // A new window of the new size at the same place, after this frame
    // (a deferral would run inside it: no update is running while it draws).
    app.platform().post([weak = self, &app, id = window_] {
      // The panel lives in the application's globals: gone with it.
      auto p = weak.upgrade();
      if (!p) return;
      Window* again = app.window(id);
      if (again && !p->get().window_gone) p->get().reopen_at_zoom(*again);
    });
  }
  const float z = zoom;
  const ThemeColors& c = theme.colors;
  WeakEntity<PickPanel> weak = self;
  // Wraps a button's handler around a weak handle: a click that arrives after the panel is gone
  // does nothing.
  auto with = [weak](auto f) {
    return [weak, f](Window& win) {
      if (auto p = weak.upgrade()) f(p->get(), win);
    };
  };

  Div close_area = div().id("pick-close-area").absolute().top(px(8 * z)).right(px(12 * z));
  // Keeps a press on the close button from reaching the header, where it would arm a window move.
  close_area.on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& win) { win.stop_propagation(); });
  close_area.child(icon_button(w, "pick-close", w.asset("icons/x.svg"),
                               with([](PickPanel& p, Window& win) { p.close(win); }),
                               {.variant = ButtonVariant::Ghost, .size = ButtonSize::Small, .tooltip = "Close"}));
  Div header = div()
                   .id("pick-header")
                   .w_full()
                   .h(px(77 * z))
                   .flex_none()
                   .relative()
                   .child(div()
                              .absolute()
                              .left(px(0))
                              .right(px(0))
                              .bottom(px(2 * z))
                              .flex()
                              .justify_center()
                              .child(text(kTitle).font_weight(600).text_size(px(13 * z)).text_color(c.foreground).opacity(0.8f)))
                   .child(std::move(close_area));
  // A press only arms the move; the first motion after it starts the move, so a plain click on the
  // header leaves the window where it is.
  header.on_mouse_down(MouseButton::Left, [weak](const MouseDownEvent&, Window&) {
    if (auto p = weak.upgrade()) p->get().move_armed = true;
  });
  header.on_mouse_move([weak](const MouseMoveEvent&, Window& win) {
    auto p = weak.upgrade();
    if (!p || !p->get().move_armed) return;
    // Disarmed before the move starts, so one press starts one move even if no release is
    // delivered afterwards.
    p->get().move_armed = false;
    win.platform_window().start_window_move();
  });
  header.on_mouse_up(MouseButton::Left, [weak](const MouseUpEvent&, Window&) {
    if (auto p = weak.upgrade()) p->get().move_armed = false;
  });

  Div sides_row = div()
                      .w_full()
                      .flex()
                      .items_center()
                      .gap(px(6 * z))
                      .pt(px(8 * z))
                      .pr(px(16 * z))
                      .pb(px(18 * z))
                      .pl(px(16 * z))
                      .child(side_box(0, w))
                      .child(icon_button(w, "pick-swap", w.asset("icons/arrow-left-right.svg"),
                                         with([](PickPanel& p, Window& win) {
                                           p.swap_sides();
                                           win.refresh();
                                         }),
                                         {.variant = ButtonVariant::Ghost, .size = ButtonSize::Small,
                                          .tooltip = "Swap sides"}))
                      .child(side_box(1, w));

  Div actions = div().w_full().flex().justify_center().gap(px(6 * z)).pl(px(16 * z)).pr(px(16 * z)).pb(px(16 * z));
  const auto lone = lone_path();
  // Explore and Repository work on a single path, so they disappear once both sides are filled;
  // Compare stays and is disabled until then.
  if (lone)
    actions.child(button(w, "pick-explore", "Explore",
                         with([path = *lone](PickPanel& p, Window& win) { p.explore(path, win); }),
                         {.icon = w.asset("icons/compass.svg"), .tooltip = "Browse in Quibra Explorer"})
                      .w(px(122 * z)));
  if (auto repo = repository_folder())
    actions.child(button(w, "pick-repository", "Repository",
                         with([path = *repo](PickPanel& p, Window& win) { p.open_repository(path, win); }),
                         {.icon = w.asset("icons/git-branch.svg"), .tooltip = "Open the repository this is in"})
                      .w(px(122 * z)));
  actions.child(button(w, "pick-compare", "Compare", with([](PickPanel& p, Window& win) { p.compare(win); }),
                       {.variant = ButtonVariant::Primary,
                        .disabled = !sides[0] || !sides[1],
                        .icon = w.asset("icons/columns-2.svg")})
                    .w(px(122 * z)));

  Div panel = div()
                  .id("pick-panel")
                  .size_full()
                  .flex_col()
                  .border(1)
                  .rounded(8 * z)
                  .bg(c.background)
                  .border_color(c.border)
                  .text_color(c.foreground)
                  .track_focus(focus)
                  .child(std::move(header))
                  .child(std::move(sides_row))
                  .child(std::move(actions));
  panel.on_key_down([weak](const KeyDownEvent& e, Window& win) {
    auto p = weak.upgrade();
    if (!p) return;
    PickPanel& me = p->get();
    // A handled key is stopped before its action runs, while Pass lets the event travel on.
    switch (key_action(e.keystroke, me.sides[0] && me.sides[1])) {
      case KeyAction::Compare:
        win.stop_propagation();
        me.compare(win);
        break;
      case KeyAction::Close:
        win.stop_propagation();
        me.close(win);
        break;
      case KeyAction::Pass:
        break;
    }
  });

  Div logo_row = div().absolute().top(px(6 * z)).left(px(0)).right(px(0)).flex().justify_center();
  // The row comes after the panel among the children, so the logo lies over the header. Without an
  // image the row stays empty.
  if (auto image = logo_image(w, logo_path(z, w.platform_window().scale_factor())))
    logo_row.child(img(image).w(px(48 * z)).h(px(48 * z)));

  // The frame around the panel is the window's own, drawn here.
  return into_any(div()
                      .size_full()
                      .p(px(kFrame))
                      .bg(c.muted_background)
                      .child(div().size_full().relative().child(std::move(panel)).child(std::move(logo_row))));
}

// The index is 0 for left and 1 for right; it picks the side and also keeps the element ids of the
// two boxes apart.
Div PickPanel::side_box(size_t index, Window& w) {
  const float z = zoom;
  const Theme theme = theme_of(w);
  const ThemeColors& c = theme.colors;
  const std::optional<fs::path>& side = sides[index];
  WeakEntity<PickPanel> weak = self;
  Div first = div().w_full().flex().items_center().gap(px(4 * z));
  Text name = text(side ? side_name(*side) : (index == 0 ? "Left" : "Right"))
                  .font_weight(500)
                  .truncate()
                  .text_color(side ? c.foreground : c.muted_foreground);
  // In a column the text is as wide as its box and can be cut to fit.
  first.child(div().flex_1().min_w(px(0)).flex_col().when(!side, [](Div& d) { d.items_center(); }).child(std::move(name)));
  // An empty side gets a box of no width in place of the clear button, so the row keeps a height.
  if (side)
    first.child(icon_button(w, ElementId("pick-clear", index), w.asset("icons/x.svg"),
                            [weak, index](Window& win) {
                              if (auto p = weak.upgrade()) p->get().clear_side(index);
                              win.refresh();
                            },
                            {.variant = ButtonVariant::Ghost, .size = ButtonSize::Small, .tooltip = "Clear"})
                    .flex_none());
  else
    first.child(div().w(px(0)).h(rems(1.25f)).flex_none());
  Div second = div().w_full().min_w(px(0)).flex_col().when(!side, [](Div& d) { d.items_center(); });
  second.child(text(side ? path_line(*side) : kHint).truncate().text_size(px(11 * z)).text_color(c.muted_foreground));

  Div box = div()
                .id(ElementId("pick-side", index))
                .flex_col()
                .flex_1()
                .min_w(px(0))
                .h(px(64 * z))
                .pad_y(px(6 * z))
                .pad_x(px(8 * z))
                .gap(px(2 * z))
                .border(1)
                .rounded(theme.radius)
                .bg(c.muted_background)
                .border_color(side ? c.ring : c.border)
                .overflow_hidden()
                .when(!side, [](Div& d) { d.items_center(); })
                .child(std::move(first))
                .child(std::move(second));
  box.on_file_drop([weak, index](const FileDropEvent& e, Window& win) {
    // Files merely dragged over the box change nothing; the paths are taken when they are let go.
    if (e.kind != FileDropEvent::Kind::Submit) return;
    if (auto p = weak.upgrade()) p->get().dropped(index, e.paths, win);
  });
  return box;
}

}  // namespace quibra::ui::pick_panel
