/*
 * Builds a slider, a number field and a dropdown whose state lives in a shared Impl, held by the
 * event handlers that render() attaches. User input in the slider and number field ends in set()
 * or commit(), which limit the value, store it, then call listeners and refresh only if it
 * changed; set_value() stores without telling listeners. The slider learns where its track lies
 * from a canvas callback and uses that to turn mouse positions into values. The dropdown holds a
 * popup menu while open and renders it beside its button.
 */
#include "toolkit/components/value_controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

// Steps are counted from `min`, not from zero. For 0 to 10 with step 4, fraction 0.7 gives 7, and
// 7 / 4 = 1.75 rounds to 2 steps, so 8; fraction 1 rounds 2.5 up to 3 steps, 12, which the last
// clamp brings back to 10. A step of 0 leaves the value continuous.
double slider_value_at(double fraction, double min, double max, double step) {
  if (!(max > min)) return min;
  // NaN passes through std::clamp unchanged, so it is turned into 0 first.
  fraction = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
  double v = min + fraction * (max - min);
  if (step > 0) v = min + std::round((v - min) / step) * step;
  return std::clamp(v, min, max);
}

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  // The whole text must be used, so "12a" is refused, and so is "1e5", as the fixed format stops
  // at the 'e'. The finite test is needed because from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

template <class F>
struct Listeners {
  uint64_t next = 1;
  std::map<uint64_t, F> fs;
  template <class... A>
  void call(A&&... a) {
    // Works on a copy, since a handler may add or drop listeners and so change the map mid-loop;
    // one dropped during the call can still run this time. The arguments are not forwarded, so no
    // handler is handed them to move from before the next.
    auto copy = fs;
    for (auto& [_, f] : copy) f(a...);
  }
};

template <class Impl, class F>
Subscription listen(const std::shared_ptr<Impl>& impl, F f) {
  uint64_t t = impl->listeners.next++;
  impl->listeners.fs.emplace(t, std::move(f));
  // The weak pointer keeps a subscription from holding the control alive, and makes ending it
  // after the control is gone do nothing.
  return Subscription([w = std::weak_ptr<Impl>(impl), t] {
    if (auto s = w.lock()) s->listeners.fs.erase(t);
  });
}

std::string format_number(double v, double step) {
  // As many decimals as the step has, so 0.25 steps show 1.25, not 1.2.
  int decimals = 0;
  // Step 0.25 becomes 2.5 and then 25, giving 2 decimals. The tolerance absorbs rounding from the
  // multiplication; a step such as 1/3 stops at 6, and 0 gives none.
  for (double s = step; decimals < 6 && s > 0 && std::abs(s - std::round(s)) > 1e-9; s *= 10) ++decimals;
  return fmt::format("{:.{}f}", v, decimals);
}

}  // namespace

// ---------------------------------------------------------------------------

struct Slider::Impl {
  double min, max, step, value;
  Listeners<std::function<void(double, Window&)>> listeners;
  FocusHandle focus;
  bool dragging = false;
  // Where the canvas last reported the track; set_from_x ignores the mouse while its width is
  // zero.
  Bounds track;

  // Goes through a fraction so that keys are snapped and limited as the mouse is. The value is
  // stored before the listeners run, so a handler that asks value() gets the new one, and moves
  // within the same step report nothing.
  void set(double v, Window& w) {
    v = slider_value_at(max > min ? (v - min) / (max - min) : 0, min, max, step);
    if (v == value) return;
    value = v;
    listeners.call(v, w);
    w.refresh();
  }
  void set_from_x(float x, Window& w) {
    if (track.size.width <= 0) return;
    double f = (x - track.origin.x) / track.size.width;
    set(slider_value_at(f, min, max, step), w);
  }
};

Slider::Slider(double min, double max, double step, double value)
    : impl_(std::make_shared<Impl>(Impl{min, max, step, min, {}, {}})) {
  impl_->value = slider_value_at(max > min ? (value - min) / (max - min) : 0, min, max, step);
}
double Slider::value() const { return impl_->value; }
// No listener is called, so a handler may set the value without calling itself again. No refresh
// is asked for either, as there is no window here.
void Slider::set_value(double v) {
  impl_->value = slider_value_at(impl_->max > impl_->min ? (v - impl_->min) / (impl_->max - impl_->min) : 0,
                                 impl_->min, impl_->max, impl_->step);
}
Subscription Slider::on_change(std::function<void(double, Window&)> f) { return listen(impl_, std::move(f)); }

AnyElement Slider::render(Window& w, ElementId id, float width) {
  auto impl = impl_;
  const Theme& t = theme_of(w);
  // The track is inset by half a thumb at both ends, so the thumb's centre meets the end of the
  // filled part: at width 216 and frac 0.5 the track runs from 8 to 208, the thumb's left edge is
  // 108 - 8 = 100, and both meet at 108.
  const float thumb = 16;
  double range = impl->max - impl->min;
  float frac = range > 0 ? float((impl->value - impl->min) / range) : 0;
  bool focused = impl->focus.is_focused(w);
  Div s = div()
              .id(std::move(id))
              .relative()
              .flex_none()
              .w(width > 0 ? px(width) : pct(100))
              .h(px(thumb + 4))
              .cursor_pointer()
              .track_focus(impl->focus)
              .key_context("Slider")
              .on_mouse_down(MouseButton::Left,
                             [impl](const MouseDownEvent& e, Window& w) {
                               impl->dragging = true;
                               impl->set_from_x(e.position.x, w);
                             })
              .on_key_down([impl](const KeyDownEvent& e, Window& w) {
                const std::string& k = e.keystroke.key;
                // Without a step, a key moves a hundredth of the range.
                double step = impl->step > 0 ? impl->step : (impl->max - impl->min) / 100;
                if (k == "left" || k == "down") impl->set(impl->value - step, w);
                else if (k == "right" || k == "up") impl->set(impl->value + step, w);
                else if (k == "home") impl->set(impl->min, w);
                else if (k == "end") impl->set(impl->max, w);
                else return;
                w.stop_propagation();
              })
              // The track, its filled part and the thumb; the canvas learns
              // where the track lies and follows a drag window-wide.
              .child(div()
                         .absolute()
                         .left(px(thumb / 2))
                         .right(px(thumb / 2))
                         .top(px((thumb + 4) / 2 - 2))
                         .h(px(4))
                         .rounded(2)
                         .bg(t.colors.muted_background)
                         .child(div().h_full().w(pct(frac * 100)).rounded(2).bg(t.colors.primary_background))
                         .child(canvas([impl](const Bounds& b, Window& w) {
                                  impl->track = b;
                                  w.on_mouse_event<MouseMoveEvent>(
                                      [impl](const MouseMoveEvent& e, DispatchPhase p, Window& w) {
                                        if (p != DispatchPhase::Capture || !impl->dragging) return;
                                        // A move without the left button means its release was not
                                        // seen, so the drag ends instead of following a free
                                        // pointer.
                                        if (e.pressed_button != MouseButton::Left) {
                                          impl->dragging = false;
                                          return;
                                        }
                                        impl->set_from_x(e.position.x, w);
                                      });
                                  w.on_mouse_event<MouseUpEvent>(
                                      [impl](const MouseUpEvent&, DispatchPhase p, Window&) {
                                        if (p == DispatchPhase::Capture) impl->dragging = false;
                                      });
                                }).absolute().inset(px(0))))
              .child(div()
                         .absolute()
                         .top(px(2))
                         // frac of the way along the room the thumb has.
                         .left(pct(frac * 100))
                         .ml(px(-thumb * frac))
                         .size(px(thumb))
                         .rounded(thumb / 2)
                         .bg(Rgba::hex(0xffffffff))
                         .border(focused ? 2 : 1)
                         .border_color(focused ? t.colors.ring : t.colors.primary_background)
                         .shadow({Rgba::hex(0x00000033), {0, 1}, 3, 0}));
  return into_any(std::move(s));
}

// ---------------------------------------------------------------------------

struct NumberField::Impl {
  double min, max, step, value;
  TextInput input;
  Listeners<std::function<void(double, Window&)>> listeners;
  Subscription typing;
  // True while the field writes its own text, so that the change callback does not take it for
  // typing.
  bool syncing = false;

  // Needs min <= max, as std::clamp does. Typed text is left alone: with limits 10 and 99, typing
  // "50" commits 10 at the "5" and 50 at the "0", and a rewrite in between would disturb the
  // typing. Other changes rewrite the text before the equality test, so stepping at a limit still
  // replaces invalid text by the number.
  void commit(double v, Window& w, bool from_typing) {
    v = std::clamp(v, min, max);
    if (!from_typing) {
      syncing = true;
      input.set_text(format_number(v, step));
      syncing = false;
    }
    if (v == value) return;
    value = v;
    listeners.call(v, w);
    w.refresh();
  }
};

NumberField::NumberField(double min, double max, double step, double value)
    : impl_(std::make_shared<Impl>(Impl{min, max, step, std::clamp(value, min, max), TextInput(), {}, {}})) {
  impl_->input.set_text(format_number(impl_->value, step));
  // Impl owns both the input and the subscription, so a strong pointer in the callback could keep
  // it alive forever.
  std::weak_ptr<Impl> weak = impl_;
  impl_->typing = impl_->input.on_change([weak](const std::string& text, Window& w) {
    auto s = weak.lock();
    if (!s || s->syncing) return;
    // Text that is no number changes nothing; the field keeps what was typed.
    if (auto v = parse_number(text)) s->commit(*v, w, true);
  });
}

double NumberField::value() const { return impl_->value; }

void NumberField::set_value(double v, Window* w) {
  v = std::clamp(v, impl_->min, impl_->max);
  impl_->value = v;
  // While the user is in the field its text is left as typed, though the value has already
  // changed. Without a window the focus cannot be checked, so the text is rewritten.
  if (w && impl_->input.focus_handle().is_focused(*w)) return;
  impl_->syncing = true;
  impl_->input.set_text(format_number(v, impl_->step));
  impl_->syncing = false;
}

TextInput& NumberField::input() { return impl_->input; }

Subscription NumberField::on_change(std::function<void(double, Window&)> f) { return listen(impl_, std::move(f)); }

AnyElement NumberField::render(Window& w, ElementId id, float width) {
  auto impl = impl_;
  auto stepper = [&](ElementId name, int dir) {
    return icon_button(
        w, name, dir < 0 ? icons::minus() : icons::plus(),
        [impl, dir](Window& w) { impl->commit(impl->value + dir * impl->step, w, false); },
        {.size = ButtonSize::Small,
         .disabled = dir < 0 ? impl->value <= impl->min : impl->value >= impl->max});
  };
  return into_any(std::move(div()
                                .id(std::move(id))
                                .flex()
                                .items_center()
                                .gap(px(4))
                                .w(px(width))
                                .flex_none()
                                .key_context("NumberField")
                                .on_key_down([impl](const KeyDownEvent& e, Window& w) {
                                  const std::string& k = e.keystroke.key;
                                  if (e.keystroke.modifiers.any() || (k != "up" && k != "down")) return;
                                  impl->commit(impl->value + (k == "up" ? 1 : -1) * impl->step, w, false);
                                  w.stop_propagation();
                                })
                                .child(div().flex_1().min_w(px(0)).child(impl->input.render(w, "value")))
                                .child(stepper("decrement", -1))
                                .child(stepper("increment", 1))));
}

// ---------------------------------------------------------------------------

struct Dropdown::Impl {
  std::optional<PopupMenu> menu;
};

Dropdown::Dropdown() : impl_(std::make_shared<Impl>()) {}
bool Dropdown::is_open() const { return impl_->menu.has_value(); }

AnyElement Dropdown::render(Window& w, ElementId id, const std::vector<DropdownChoice>& choices,
                            const std::string& current,
                            std::function<void(const std::string&, Window&)> on_select, PopupMenuLook look) {
  auto impl = impl_;
  const Theme& t = theme_of(w);
  // A value that matches no choice is shown as it is; if several match, the last label wins.
  std::string label = current;
  for (auto& c : choices)
    if (c.value == current) label = c.label;
  std::string id_text = id.text();
  auto select = std::make_shared<std::function<void(const std::string&, Window&)>>(std::move(on_select));
  Div b = div()
              .id(std::move(id))
              .flex()
              .items_center()
              .gap(px(8))
              .h(px(30))
              .pl(px(10))
              .pr(px(8))
              .flex_none()
              .rounded(t.radius)
              .border(1)
              .border_color(impl->menu ? t.colors.ring : t.colors.input_border)
              .bg(t.colors.background)
              .text_size(rems(0.875f))
              .whitespace_nowrap()
              .cursor_pointer()
              .hover([c = t.colors.secondary_hover](StyleBuilder& s) { s.bg(c); })
              .min_w(px(150))
              .child(text(label).truncate().grow().min_w(px(0)))
              .child(svg(icons::chevron_down()).size(px(12)).flex_none());
  // Captures copies of the choices and the current value, because the references passed to
  // render() may be gone by the time of a click.
  b.on_click([impl, choices, current, select, id_text, look](const ClickEvent& e, Window& w) {
    if (impl->menu) {
      impl->menu.reset();
      w.refresh();
      return;
    }
    std::vector<MenuItem> items;
    for (size_t i = 0; i < choices.size(); ++i) {
      std::string v = choices[i].value;
      std::weak_ptr<Impl> weak = impl;
      items.push_back(MenuItem::row("option-" + std::to_string(i), choices[i].label, [select, v, weak, &w] {
                        if (*select) (*select)(v, w);
                      }).with_checked(v == current));
    }
    Point at = e.up.position;
    // The menu opens 4 pixels below the button, or at the mouse position if the button's bounds
    // are not known.
    if (auto bounds = w.element_bounds(id_text)) at = {bounds->left(), bounds->bottom() + 4};
    impl->menu.emplace(id_text + "-menu", std::move(items), at, look);
    // The menu is owned by Impl, so its callback holds only a weak pointer to avoid a cycle.
    std::weak_ptr<Impl> weak = impl;
    // Heard later, from the main loop: the window may have closed by then.
    impl->menu->on_dismissed([weak, wake = w.waker()](MenuDismissReason) {
      if (auto s = weak.lock()) {
        s->menu.reset();
        wake();
      }
    });
    impl->menu->focus(w);
    w.refresh();
  });
  // An open menu is returned in a wrapper with its button, so it is part of each render until it
  // is reset.
  if (!impl->menu) return into_any(std::move(b));
  return into_any(std::move(div().flex_none().child(std::move(b)).child(impl->menu->render(w))));
}

}  // namespace quibra::toolkit
