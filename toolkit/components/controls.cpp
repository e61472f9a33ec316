/*
 * Builds themed UI controls as element trees: buttons, switches, checkboxes, radio groups,
 * segmented pickers, key caps, progress rings, links and tooltips. Each builder reads colours from
 * the window's theme and returns a finished element. Selection and checked state are passed in and
 * captured by the handlers, so a control shows a change only when the caller stores the value
 * reported by the callback and builds it again. Both button kinds share one base builder, whose
 * tooltips come from the tooltip builder, which in turn uses the key cap builder for shortcuts.
 */
#include "toolkit/components/controls.h"

#include <cmath>
#include <numbers>

#include "toolkit/components/look.h"

namespace quibra::toolkit {

namespace {

// Colours resolved for one button before it is built. A transparent bg means no background is
// painted, and an empty border means no border is drawn at all.
struct ButtonColors {
  Rgba bg, fg, hover;
  std::optional<Rgba> border;
};

// Maps variant and selection to colours. Only Ghost and Secondary react to selected; Primary and
// Danger look the same either way. Danger takes its hover colour by mixing its background with the
// foreground at 0.15 instead of reading one from the theme.
ButtonColors button_colors(const Theme& t, ButtonVariant v, bool selected) {
  const ThemeColors& c = t.colors;
  switch (v) {
    case ButtonVariant::Primary:
      return {c.primary_background, c.primary_foreground, c.primary_hover, {}};
    case ButtonVariant::Danger:
      return {c.danger_background, c.danger_foreground, mix(c.danger_background, c.foreground, 0.15f), {}};
    case ButtonVariant::Ghost:
      // An unselected Ghost gets a default Rgba, which button_base tests with transparent() so
      // that no background is set until hover.
      return {selected ? c.accent_background : Rgba{}, c.foreground, c.accent_background, {}};
    case ButtonVariant::Secondary:
      // Secondary leaves the switch to reach the shared return below, which also gives the
      // function a result for a value outside the listed cases.
      break;
  }
  return {selected ? c.accent_background : c.secondary_background, c.secondary_foreground, c.secondary_hover,
          c.border};
}

// Common part of button and icon_button: identity, layout, colours, interaction and tooltip.
// Callers add size and content afterwards. The options are only read here, so a caller can still
// use its icon after this returns, while id and on_click are consumed.
Div button_base(Window& w, ElementId id, ClickHandler on_click, const ButtonOptions& o) {
  const Theme& t = theme_of(w);
  ButtonColors bc = button_colors(t, o.variant, o.selected);
  Div d = div()
              .id(std::move(id))
              .flex()
              .items_center()
              .justify_center()
              .flex_none()
              .gap(px(6))
              .rounded(o.round ? 9999 : t.radius)
              .text_color(bc.fg)
              .text_size(o.size == ButtonSize::Small ? rems(0.8125f) : rems(0.875f))
              .font_weight(500)
              .whitespace_nowrap();
  if (!bc.bg.transparent()) d.bg(bc.bg);
  if (bc.border) d.border(1).border_color(*bc.border);
  // Must come after the plain border colour above, because it replaces it: a selected Secondary
  // button is outlined in the ring colour. The other variants have no border to recolour.
  if (o.selected && o.variant == ButtonVariant::Secondary) d.border_color(t.colors.ring);
  // A disabled button gets no hover style, pointer cursor or click handler, so on_click is simply
  // dropped. The tooltip below is attached in both cases.
  if (o.disabled) {
    d.opacity(0.5f);
  } else {
    // The hover colour is captured by value because bc is a local that is gone by the time the
    // style is applied.
    d.cursor_pointer()
        .hover([c = bc.hover](StyleBuilder& s) { s.bg(c); })
        .on_click([f = std::move(on_click)](const ClickEvent&, Window& w) {
          if (f) f(w);
        });
  }
  // The lambda keeps its own copy of the text, since o belongs to the caller, and builds the
  // tooltip content only when invoked.
  if (o.tooltip)
    d.tooltip([tip = *o.tooltip](Window& w) { return into_any(tooltip_content(w, tip)); });
  return d;
}

}  // namespace

Div button(Window& w, ElementId id, std::string label, ClickHandler on_click, ButtonOptions o) {
  float h = o.size == ButtonSize::Small ? 24 : 30;
  Div d = button_base(w, std::move(id), std::move(on_click), o);
  d.h(px(h)).pad_x(px(o.size == ButtonSize::Small ? 8 : 12));
  if (o.icon) d.child(svg(o.icon).size(px(14)).flex_none());
  d.child(text(std::move(label)));
  return d;
}

Div icon_button(Window& w, ElementId id, std::shared_ptr<const std::string> icon, ClickHandler on_click,
                ButtonOptions o) {
  // An icon button at rest has no background or border, so the Secondary variant is swapped for
  // Ghost. A selected one stays Secondary to keep its filled background and ring outline. This has
  // to happen before button_base picks the colours.
  if (o.variant == ButtonVariant::Secondary && !o.selected) o.variant = ButtonVariant::Ghost;
  float side = o.size == ButtonSize::Small ? 22 : 28;
  Div d = button_base(w, std::move(id), std::move(on_click), o);
  d.size(px(side)).child(svg(std::move(icon)).size(px(o.size == ButtonSize::Small ? 14 : 16)));
  return d;
}

// The knob is a 14 px circle placed absolutely in a 32 by 18 px track. Off puts it at left 2; on
// puts it at 16, leaving 32 - 16 - 14 = 2 px on the right, so both positions have the same margin.
Div switch_control(Window& w, ElementId id, bool on, std::function<void(bool, Window&)> on_change,
                   bool disabled) {
  const Theme& t = theme_of(w);
  Div track = div()
                  .id(std::move(id))
                  .relative()
                  .flex_none()
                  .w(px(32))
                  .h(px(18))
                  .rounded(9)
                  .bg(on ? t.colors.primary_background : t.colors.switch_background)
                  .child(div()
                             .absolute()
                             .top(px(2))
                             .left(px(on ? 16 : 2))
                             .size(px(14))
                             .rounded(7)
                             .bg(Rgba::hex(0xffffffff))
                             .shadow({Rgba::hex(0x00000040), {0, 1}, 2, 0}));
  // Returning here skips the cursor and click handler, so on_change can't fire while disabled.
  if (disabled) return std::move(track.opacity(0.5f));
  // The handler reports the opposite of the value captured at build time. Two clicks without a
  // rebuild in between would therefore report the same value twice.
  track.cursor_pointer().on_click([on, f = std::move(on_change)](const ClickEvent&, Window& w) {
    if (f) f(!on, w);
  });
  return track;
}

// The id and click handler sit on the row, not the box, so clicking the label toggles too. An
// empty label leaves just the box.
Div checkbox(Window& w, ElementId id, bool checked, std::string label,
             std::function<void(bool, Window&)> on_change, bool disabled) {
  const Theme& t = theme_of(w);
  Div box = div()
                .flex()
                .items_center()
                .justify_center()
                .flex_none()
                .size(px(16))
                .rounded(std::min(t.radius, 4.f))
                .border(1)
                .border_color(checked ? t.colors.primary_background : t.colors.input_border);
  if (checked)
    box.bg(t.colors.primary_background)
        .text_color(t.colors.primary_foreground)
        .child(svg(icons::check()).size(px(12)));
  else
    box.bg(t.colors.background);
  Div row = div().id(std::move(id)).flex().items_center().gap(px(8)).child(std::move(box));
  if (!label.empty()) row.child(text(std::move(label)));
  if (disabled) return std::move(row.opacity(0.5f));
  row.cursor_pointer().on_click([checked, f = std::move(on_change)](const ClickEvent&, Window& w) {
    if (f) f(!checked, w);
  });
  return row;
}

// Vertical list of options with at most one marked. Clicks always work; arrow keys are handled
// only when a focus handle is supplied. An empty selected, or an index past the end, marks no
// option.
Div radio_group(Window& w, ElementId id, const std::vector<std::string>& labels, std::optional<size_t> selected,
                std::function<void(size_t, Window&)> on_select, std::optional<FocusHandle> focus) {
  const Theme& t = theme_of(w);
  // The key handler and every option's click handler need the same callback, and a moved function
  // could go to only one of them, so they share ownership of it.
  auto shared = std::make_shared<std::function<void(size_t, Window&)>>(std::move(on_select));
  Div col = div().id(std::move(id)).flex_col().gap(px(6));
  if (focus) {
    // The count is captured instead of labels, which is a reference to the caller's vector and may
    // not outlive this call.
    size_t n = labels.size();
    col.track_focus(*focus).key_context("RadioGroup").on_key_down([shared, selected, n](const KeyDownEvent& e, Window& w) {
      const std::string& k = e.keystroke.key;
      // An empty group has nothing to select and would make the modulo below divide by zero.
      // Arrows combined with a modifier are left for other handlers.
      if (n == 0 || e.keystroke.modifiers.any()) return;
      int step = (k == "down" || k == "right") ? 1 : (k == "up" || k == "left") ? -1 : 0;
      if (!step) return;
      // With nothing selected, start one step outside the list: down begins at n - 1 and wraps to
      // the first option, up begins at 0 and wraps to the last.
      size_t at = selected ? *selected : (step > 0 ? n - 1 : 0);
      // Adding n keeps the unsigned sum from going below zero, and the modulo wraps it. For n = 3,
      // up from 0 gives (0 + 3 + 2) % 3 = 2, and down from 2 gives (2 + 3 + 4) % 3 = 0.
      size_t next = (at + n + size_t(step + int(n))) % n;
      // Reached only for a handled arrow, so other keys continue to propagate.
      w.stop_propagation();
      if (*shared) (*shared)(next, w);
    });
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    bool on = selected == i;
    Div dot = div()
                  .flex()
                  .items_center()
                  .justify_center()
                  .flex_none()
                  .size(px(16))
                  .rounded(8)
                  .border(1)
                  .border_color(on ? t.colors.primary_background : t.colors.input_border)
                  .bg(t.colors.background);
    if (on) dot.child(div().size(px(8)).rounded(4).bg(t.colors.primary_background));
    col.child(div()
                  .id(ElementId("option", i))
                  .flex()
                  .items_center()
                  .gap(px(8))
                  .cursor_pointer()
                  .on_click([i, shared](const ClickEvent&, Window& w) {
                    if (*shared) (*shared)(i, w);
                  })
                  .child(std::move(dot))
                  .child(text(labels[i])));
  }
  return col;
}

// Horizontal counterpart of radio_group, with the same index callback and optional selection but
// pointer input only.
Div segmented(Window& w, ElementId id, const std::vector<std::string>& labels, std::optional<size_t> selected,
              std::function<void(size_t, Window&)> on_select) {
  const Theme& t = theme_of(w);
  auto shared = std::make_shared<std::function<void(size_t, Window&)>>(std::move(on_select));
  Div row = div()
                .id(std::move(id))
                .flex()
                .flex_none()
                .items_center()
                .gap(px(2))
                .p(px(2))
                .rounded(t.radius + 2)
                .bg(t.colors.muted_background)
                .border(1)
                .border_color(t.colors.border)
                .text_size(rems(0.8125f));
  for (size_t i = 0; i < labels.size(); ++i) {
    bool on = selected == i;
    Div b = div()
                .id(ElementId("choice", i))
                .flex()
                .items_center()
                .h(px(24))
                .pad_x(px(10))
                .rounded(t.radius)
                .whitespace_nowrap()
                .cursor_pointer()
                .text_color(on ? t.colors.foreground : t.colors.muted_foreground)
                .on_click([i, shared](const ClickEvent&, Window& w) {
                  if (*shared) (*shared)(i, w);
                })
                .child(text(labels[i]));
    // The selected segment is raised with a background and shadow; only the others change text
    // colour on hover, since the selected one already uses the foreground colour.
    if (on)
      b.bg(t.colors.background).shadow({Rgba::hex(0x0000001f), {0, 1}, 2, 0}).font_weight(500);
    else
      b.hover([c = t.colors.foreground](StyleBuilder& s) { s.text_color(c); });
    row.child(std::move(b));
  }
  return row;
}

// Turns a lower-case key name into the text shown on a cap. Names found in neither the table nor
// the two rules below come back unchanged, such as "," or a multi-byte character.
std::string key_cap_label(std::string_view key) {
  struct Name {
    std::string_view key, label;
  };
  static constexpr Name kNames[] = {
      {"enter", "Enter"},   {"escape", "Esc"},      {"tab", "Tab"},         {"space", "Space"},
      {"backspace", "⌫"},   {"delete", "Del"},      {"up", "↑"},            {"down", "↓"},
      {"left", "←"},        {"right", "→"},         {"pageup", "PgUp"},     {"pagedown", "PgDn"},
      {"home", "Home"},     {"end", "End"},         {"insert", "Ins"},
  };
  for (auto& n : kNames)
    if (n.key == key) return std::string(n.label);
  std::string s(key);
  // ASCII only: 'a' is 97, and 97 - 32 = 65 is 'A'.
  if (s.size() == 1 && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  // Function keys: "f5" becomes "F5". The digit test keeps other names that start with f as they
  // are.
  if (s.size() >= 2 && s[0] == 'f' && s[1] >= '0' && s[1] <= '9') s[0] = 'F';
  return s;
}

// One cap per held modifier in a fixed order, then the key: control, shift and "a" give Ctrl,
// Shift, A. A keystroke with an empty key shows its modifiers alone.
Div key_caps(Window& w, const Keystroke& k) {
  const Theme& t = theme_of(w);
  Div row = div().flex().flex_none().items_center().gap(px(3));
  auto cap = [&](std::string label) {
    return div()
        .flex()
        .items_center()
        .justify_center()
        .h(px(18))
        .min_w(px(18))
        .pad_x(px(4))
        .rounded(4)
        .border(1)
        .border_color(t.colors.border)
        .bg(t.colors.muted_background)
        .text_color(t.colors.muted_foreground)
        .text_size(px(11))
        .line_height(px(16))
        .whitespace_nowrap()
        .child(text(std::move(label)));
  };
  const Modifiers& m = k.modifiers;
  if (m.control) row.child(cap("Ctrl"));
  if (m.alt) row.child(cap("Alt"));
  if (m.shift) row.child(cap("Shift"));
  if (m.platform) row.child(cap("Super"));
  if (m.function) row.child(cap("Fn"));
  if (!k.key.empty()) row.child(cap(key_cap_label(k.key)));
  return row;
}

AnyElement progress_circle(Window& w, float fraction, float size) {
  const Theme& t = theme_of(w);
  // NaN is replaced first because std::clamp would pass it through, its comparisons all being
  // false.
  fraction = std::clamp(std::isnan(fraction) ? 0.f : fraction, 0.f, 1.f);
  // Colours are copied out so that the paint callback holds no reference to the theme.
  Rgba track = t.colors.border, fill = t.colors.primary_background;
  return into_any(canvas([fraction, track, fill](const Bounds& b, Window& w) {
                    float stroke = std::max(2.f, b.size.width / 7);
                    // The stroke is centred on the radius, so half its width is taken off to keep
                    // the ring inside the bounds. At 28 px the stroke is 4 and r is 14 - 2 = 12.
                    float r = std::min(b.size.width, b.size.height) / 2 - stroke / 2;
                    Point c = b.center();
                    constexpr float kPi = std::numbers::pi_v<float>;
                    Path ring;
                    ring.arc(c, r, 0, 2 * kPi).close();
                    w.scene().stroke_path(ring, {.width = stroke}, track);
                    if (fraction > 0) {
                      Path arc;
                      // Starts a quarter turn before angle zero, so a fraction of 0.25 ends
                      // exactly at angle 0.
                      float start = -kPi / 2;
                      arc.arc(c, r, start, start + 2 * kPi * fraction);
                      // A full ring is closed so that its two ends join instead of meeting as
                      // separate stroke ends.
                      if (fraction >= 1) arc.close();
                      w.scene().stroke_path(arc, {.width = stroke}, fill);
                    }
                  }).size(px(size)).flex_none());
}

Div link(Window& w, ElementId id, std::string label, ClickHandler on_click) {
  const Theme& t = theme_of(w);
  return std::move(div()
                       .id(std::move(id))
                       .flex_none()
                       .text_color(t.colors.link)
                       .cursor_pointer()
                       .hover([](StyleBuilder& s) { s.underline(); })
                       .on_click([f = std::move(on_click)](const ClickEvent&, Window& w) {
                         if (f) f(w);
                       })
                       .child(text(std::move(label))));
}

// A card whose first line holds the title and, if given, the key caps; the note goes on a second
// line in smaller, muted text.
Div tooltip_content(Window& w, std::string title, std::optional<Keystroke> keystroke,
                    std::optional<std::string> note) {
  const Theme& t = theme_of(w);
  Div first = div().flex().items_center().gap(rems(0.5f)).child(text(std::move(title)));
  if (keystroke) first.child(key_caps(w, *keystroke));
  Div card = div()
                 .flex_col()
                 .gap(rems(0.125f))
                 .pad_x(px(8))
                 .pad_y(px(5))
                 .rounded(t.radius)
                 .bg(t.colors.tooltip_background)
                 .text_color(t.colors.tooltip_foreground)
                 .border(1)
                 .border_color(t.colors.border)
                 .shadow({Rgba::hex(0x00000026), {0, 2}, 8, 0})
                 .text_size(rems(0.8125f))
                 .whitespace_nowrap()
                 .child(std::move(first));
  if (note) card.child(text(std::move(*note)).text_size(rems(0.75f)).text_color(t.colors.muted_foreground));
  return card;
}

Text muted_text(Window& w, std::string s) {
  return std::move(text(std::move(s)).text_size(rems(0.875f)).text_color(theme_of(w).colors.muted_foreground));
}

}  // namespace quibra::toolkit
