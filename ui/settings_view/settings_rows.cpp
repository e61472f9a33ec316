// The row kinds of the settings tab and their binding to the store.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/system_font.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/settings_view/settings_tab.h"

namespace quibra::ui::settings_tab {

using namespace toolkit;
using app::settings::TextKey;

namespace {

// A guest's store keeps changes in memory only; the rows write nothing.
template <class F>
void write(SettingsStore& store, F&& change) {
  // The row callbacks below change the store only through here, so the check holds even when an
  // event still reaches a control that was drawn as disabled.
  if (store.read_only()) return;
  store.update(std::forward<F>(change));
}

// Prints the shortest text that reads back as the same double, so 0.1 gives "0.1" and not a padded
// "0.100000".
std::string number_text(double v) { return fmt::format("{}", v); }

}  // namespace

// Draws a control as disabled when the wiring is read-only and hands it back untouched otherwise.
// It only affects drawing and the mouse; the refusal to store a change is in write().
AnyElement Wiring::guarded(AnyElement control, Window& w) const {
  if (!read_only) return control;
  (void)w;
  // The empty cover is the later child and is stretched to the wrapper's edges, so it lies over
  // the control and takes the mouse in its place. The wrapper must stay relative, or the cover
  // would be placed against some outer box.
  return into_any(std::move(div()
                                .relative()
                                .flex_none()
                                .opacity(0.5f)
                                .child(std::move(control))
                                .child(div().id("disabled").absolute().inset(px(0)).block_mouse())));
}

Wiring::Control Wiring::switch_(std::function<bool(const Settings&)> get,
                                std::function<void(Settings&, bool)> set) const {
  // The wiring is copied because the returned closure runs later, at render time, when this object
  // may be gone. The value shown is read through the copy at that moment, not when the row is set
  // up.
  Wiring self = *this;
  return [self, get, set](Window& w) {
    SettingsStore store = self.store;
    return into_any(switch_control(
        w, "switch", get(*self.now),
        [store, set](bool on, Window& w) mutable {
          write(store, [&](Settings& s) { set(s, on); });
          w.refresh();
        },
        self.read_only));
  };
}

Wiring::Control Wiring::number(std::string id, std::function<double(const Settings&)> get,
                               std::function<void(Settings&, double)> set, double min, double max,
                               double step) const {
  // The row lives in the shared controls under its id, so the text being typed outlasts a rebuild
  // of the tab. Only the first call for an id builds the field and its listeners, which keep that
  // call's getter, setter and limits; later calls just bring the field in line with the store.
  // They skip that while the text is refused, so the bad text stays beside its message.
  auto& slot = controls->numbers[id];
  const double stored = get(*now);
  if (!slot) {
    slot = std::make_shared<NumberRow>(NumberRow{NumberField(min, max, step, stored), {}, {}, {}, false});
    // The listeners are kept inside the row itself. A shared pointer captured in them would make
    // the row own itself, and it would not be freed.
    std::weak_ptr<NumberRow> weak = slot;
    SettingsStore st = store;
    slot->changed = slot->field.on_change([st, set](double v, Window& w) mutable {
      write(st, [&](Settings& s) { set(s, v); });
      w.refresh();
    });
    // Heard after the field's own listener and the store's write. A value
    // above the maximum, or one the setter rounded, shows as kept at once; one
    // below the minimum may be the start of a longer number, and shows as
    // kept when the field loses the focus.
    slot->typed = slot->field.input().on_change([weak, st, get, max](const std::string& text, Window& w) {
      auto row = weak.lock();
      if (!row) return;
      const std::optional<double> typed = parse_number(text);
      // Text that is not a number only sets this flag, which makes the render closure draw the
      // message; the field's text is left for the user to correct.
      row->refused = !typed;
      if (typed) {
        // Taken from a fresh snapshot, because the listener above may have changed the store
        // during this same keystroke.
        const double kept = get(st.snapshot());
        // With a range of 8 to 20 and 20 stored, typing "50" is above the maximum and turns back
        // into 20. Typing "12.5" where the setter kept 12 has a fraction and turns into 12. Typing
        // "1" while 8 is stored is whole and not too large, so it stays and can grow into "12".
        if (*typed != kept && (*typed > max || *typed != std::trunc(*typed))) row->field.set_value(kept);
      }
      w.refresh();
    });
    slot->blurred = slot->field.input().on_blur([weak, st, get](Window& w) {
      auto row = weak.lock();
      if (!row) return;
      // Leaving the field ends a refused entry: the message goes and the stored value replaces
      // whatever was typed.
      row->refused = false;
      row->field.set_value(get(st.snapshot()));
      w.refresh();
    });
  } else if (!slot->refused && slot->field.value() != stored) {
    // Only on a change: setting the text asks for another frame.
    slot->field.set_value(stored, window);
  }
  // The closure shares ownership of the row, so the row stays valid until the closure has drawn
  // it.
  std::shared_ptr<NumberRow> row = slot;
  Wiring self = *this;
  return [self, row, min, max](Window& w) {
    const Theme t = theme_of(w);
    AnyElement field = self.guarded(row->field.render(w, "number"), w);
    if (!row->refused) return field;
    return into_any(std::move(div()
                                  .flex_col()
                                  .items_end()
                                  .gap(px(4))
                                  .child(div()
                                             .rounded(t.radius)
                                             .border(1)
                                             .border_color(t.colors.danger_background)
                                             .text_color(t.colors.danger_background)
                                             .child(std::move(field)))
                                  .child(text(fmt::format("Type a number from {} to {}.", number_text(min),
                                                          number_text(max)))
                                             .id("number-refused")
                                             .text_color(t.colors.danger_background)
                                             .text_size(rems(0.8125f)))));
  };
}

// Gives the position of the first choice whose stored value, not its label, equals the current
// one. A value that is not among the choices gives no position, so the caller must accept having
// nothing selected.
std::optional<size_t> chosen_index(const Choices& choices, std::string_view current) {
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].first == current) return i;
  return std::nullopt;
}

AnyElement segmented(Window& w, const Choices& choices, const std::string& current, SettingsStore store,
                     std::function<void(Settings&, const std::string&)> on_select) {
  // The labels keep the order of the choices, so the index passed to the callback leads back to
  // the value to store.
  std::vector<std::string> labels;
  for (const auto& choice : choices) labels.push_back(choice.second);
  return into_any(toolkit::segmented(w, "choice", labels, chosen_index(choices, current),
                                     [store, choices, on_select](size_t i, Window& w) mutable {
                                       if (i >= choices.size()) return;
                                       write(store, [&](Settings& s) { on_select(s, choices[i].first); });
                                       w.refresh();
                                     }));
}

Wiring::Control Wiring::choice(std::string id, Choices choices, std::function<std::string(const Settings&)> get,
                               std::function<void(Settings&, const std::string&)> set, bool dropdown) const {
  Wiring self = *this;
  return [self, id, choices, get, set, dropdown](Window& w) {
    const std::string current = get(*self.now);
    // Up to four choices are shown side by side, and five or more go into a dropdown. The dropdown
    // flag forces the second form for a short list too.
    if (!dropdown && choices.size() <= 4) return self.guarded(segmented(w, choices, current, self.store, set), w);
    std::vector<DropdownChoice> items;
    for (auto& [value, label] : choices) items.push_back({value, label});
    SettingsStore store = self.store;
    // The dropdown's state is kept in the shared controls by id and so lasts between frames. Two
    // rows with the same id would share one state.
    return self.guarded(self.controls->dropdowns[id].render(w, "dropdown", items, current,
                                                             [store, set](const std::string& v, Window& w) mutable {
                                                               write(store, [&](Settings& s) { set(s, v); });
                                                               w.refresh();
                                                             }),
                        w);
  };
}

// Wraps an action on the root so that it can be kept in a control without keeping the root alive.
// The action is put off with defer, and the checks run inside the deferred call, since the window
// or the root may go away in between.
std::function<void(Window&)> Wiring::on_root(std::function<void(UiRoot&, Window&)> action) const {
  return [root = root, alive = window_alive, win = window, action](Window& w) {
    w.defer([root, alive, win, action] {
      // The expiry check comes first because the window is held by a plain handle that says
      // nothing about its lifetime. If either check fails the action is dropped silently.
      if (alive.expired() || !win) return;
      auto r = root.upgrade();
      if (!r) return;
      action(r->get(), *win);
    });
  };
}

namespace {

constexpr float kPreviewRow = 28;
constexpr float kPreviewMaxHeight = 360;

// Puts back the value from before the first preview, then forgets the opening.
void close_preview(PreviewMenu& m, SettingsStore store, const std::function<void(Settings&, const std::string&)>& set) {
  // The saved value is taken out before the write, so closing a second time restores nothing. If
  // no item was hovered there is no saved value and the store is left alone.
  std::optional<std::string> saved = std::exchange(m.state.saved, std::nullopt);
  m.state.hovered.reset();
  m.open = false;
  if (saved) write(store, [&](Settings& s) { set(s, *saved); });
}

}  // namespace

// A dropdown that tries a value out while the pointer is over it. Hovering writes the item's value
// to the store at once, after the value from before is saved in the menu state. A click on an item
// keeps the new value; Escape, a press outside the panel or the button itself goes through
// close_preview() and puts the old one back.
AnyElement preview_dropdown(Window& w, const Wiring& wiring, std::string id, Choices choices,
                            std::function<std::string(const Settings&)> get,
                            std::function<void(Settings&, const std::string&)> set) {
  // This function runs again for each render, so the open flag, saved value, focus and scroll
  // position have to live in the shared controls.
  auto& slot = wiring.controls->previews[id];
  if (!slot) slot = std::make_shared<PreviewMenu>();
  std::shared_ptr<PreviewMenu> menu = slot;
  const Theme t = theme_of(w);
  const std::string current = get(*wiring.now);
  // A stored value that has no entry in the choices is shown as it is.
  std::string label = current;
  for (auto& [value, l] : choices)
    if (value == current) label = l;
  SettingsStore store = wiring.store;

  Div button = div()
                   .id(id)
                   .flex()
                   .items_center()
                   .gap(px(8))
                   .h(px(30))
                   .pl(px(10))
                   .pr(px(8))
                   .min_w(px(150))
                   .max_w(px(260))
                   .rounded(t.radius)
                   .border(1)
                   .border_color(menu->open ? t.colors.ring : t.colors.input_border)
                   .bg(t.colors.background)
                   .whitespace_nowrap()
                   .cursor_pointer()
                   .hover([c = t.colors.secondary_hover](StyleBuilder& s) { s.bg(c); })
                   .child(text(label).truncate().grow().min_w(px(0)))
                   .child(svg(icons::chevron_down()).size(px(12)).flex_none());
  button.on_click([menu, store, set](const ClickEvent&, Window& w) {
    if (menu->open) {
      close_preview(*menu, store, set);
    } else {
      // Starts without a saved value, so the first hover of this opening records what the store
      // holds now and not something from an earlier opening.
      menu->state = {};
      menu->open = true;
      // The panel tracks this focus, and its key handler needs it to receive Escape.
      menu->focus.focus(w);
    }
    w.refresh();
  });
  if (!menu->open) return wiring.guarded(into_any(std::move(button)), w);

  Point at{0, 0};
  // The panel opens 4 pixels below the button's left corner. Until the button has known bounds,
  // the position stays at the origin.
  if (auto b = w.element_bounds(id)) at = {b->left(), b->bottom() + 4};
  // Moves the choices out, so the parameter must not be read after this line. The row builder and
  // its size share this one list.
  auto shared_choices = std::make_shared<const Choices>(std::move(choices));
  auto list = uniform_list(
      "preview-list", shared_choices->size(),
      [menu, store, set, get, shared_choices, current](size_t begin, size_t end, Window& w) {
        const Theme t = theme_of(w);
        std::vector<AnyElement> rows;
        for (size_t i = begin; i < end; ++i) {
          const std::string v = (*shared_choices)[i].first;
          Div item = div()
                         .id(ElementId("preview-option", i))
                         .flex()
                         .items_center()
                         .gap(px(6))
                         .h(px(kPreviewRow))
                         .pad_x(px(8))
                         .rounded(t.radius)
                         .cursor_pointer()
                         .whitespace_nowrap()
                         .hover([c = t.colors.list_hover](StyleBuilder& s) { s.bg(c); });
          // The box is 14 pixels wide with or without the check mark, so the labels line up.
          item.child(div().w(px(14)).flex_none().child(v == current ? into_any(svg(icons::check()).size(px(12)))
                                                                     : into_any(div())));
          item.child(text((*shared_choices)[i].second).truncate());
          item.on_hover([menu, store, set, get, v](bool inside, Window& w) mutable {
            if (!menu->open) return;
            if (inside) {
              // Saved only on the first hover. With A stored, hovering B saves A and writes B;
              // hovering C then writes C but leaves A saved, so Escape returns to A and not to B.
              if (!menu->state.saved) menu->state.saved = get(store.snapshot());
              menu->state.hovered = v;
              write(store, [&](Settings& s) { set(s, v); });
              menu->focus.focus(w);
            } else {
              // Cleared only if it still names this item, because the next item may already have
              // put its own value there.
              if (menu->state.hovered == v) menu->state.hovered.reset();
              // Moving straight to the next item hovers it before this runs.
              w.defer([menu, store, set]() mutable {
                // Runs once the hover events have settled. No hovered item means the pointer left
                // the list, so the old value comes back while the menu stays open. The saved value
                // is kept for the next hover, and a menu that was closed meanwhile is left alone.
                if (menu->open && menu->state.saved && !menu->state.hovered)
                  write(store, [&](Settings& s) { set(s, *menu->state.saved); });
              });
            }
            w.refresh();
          });
          item.on_click([menu, store, set, v](const ClickEvent&, Window& w) mutable {
            // Dropping the saved value and closing before the write makes the choice final: a
            // restore still waiting from a hover finds the menu closed and does nothing.
            menu->state = {};
            menu->open = false;
            write(store, [&](Settings& s) { set(s, v); });
            w.refresh();
          });
          rows.push_back(into_any(std::move(item)));
        }
        return rows;
      });
  // The rows plus 8 pixels for the padding above and below, up to the limit. Twelve choices need
  // 28 * 12 + 8 = 344 pixels; thirteen would need 372, so the panel stops at 360 and the list
  // scrolls.
  const float height = std::min(kPreviewMaxHeight, kPreviewRow * float(shared_choices->size()) + 8);
  Div panel = div()
                  .id("preview-menu")
                  .flex_col()
                  .w(px(260))
                  .h(px(height))
                  .p(px(4))
                  .rounded(t.radius + 2)
                  .border(1)
                  .border_color(t.colors.border)
                  .bg(t.colors.popover_background)
                  .text_color(t.colors.popover_foreground)
                  .shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                  .track_focus(menu->focus)
                  .key_context("PreviewMenu")
                  .on_key_down([menu, store, set](const KeyDownEvent& e, Window& w) {
                    if (e.keystroke.key != "escape") return;
                    close_preview(*menu, store, set);
                    // Keeps this Escape from also reaching handlers outside the menu.
                    w.stop_propagation();
                    w.refresh();
                  })
                  .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                  .child(std::move(list.track_scroll(menu->scroll).flex_1()));
  Div layer = div()
                  .id(id + "-menu")
                  .absolute()
                  .inset(px(0))
                  .on_mouse_down(MouseButton::Left,
                                 [menu, store, set](const MouseDownEvent&, Window& w) {
                                   // Reached only by a press outside the panel, since the panel
                                   // stops its own left presses from coming up to this layer.
                                   close_preview(*menu, store, set);
                                   w.refresh();
                                 })
                  .child(anchored().position(at).margin(8).child(std::move(panel)));
  return into_any(std::move(div().flex_none().child(std::move(button)).child(overlay_layer(w, std::move(layer), 20))));
}

// The text shown for a setting that is not stored as one plain string. An unset shell or git path
// gives an empty text.
std::string derived_text(TextKey::Which key, const Settings& s) {
  switch (key) {
    case TextKey::ShellProgram:
      return s.terminal.shell ? s.terminal.shell->program : std::string();
    case TextKey::ShellArguments: {
      if (!s.terminal.shell) return {};
      std::string out;
      // Arguments are joined by single spaces without quoting, so "-c" and "a b" read as "-c a b".
      for (const std::string& a : s.terminal.shell->args) out += (out.empty() ? "" : " ") + a;
      return out;
    }
    case TextKey::GitPath:
      return s.repository.git_path.value_or(std::string());
  }
  return {};
}

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass
    // the test for being below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      // The second byte is tested only after C2, because the same values occur inside ordinary
      // characters: C3 80 is a letter, while C2 80 is a control character.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::string default_font_label(const std::string& proportional, const std::string& monospace, bool mono) {
  std::string family = mono ? monospace : proportional;
  // This name is an alias, so the label shows the name of the font it stands for on this system.
  if (family == ".SystemUIFont") family = std::string(app::system_font::system_ui_font_name());
  return fmt::format("Default ({})", family);
}

std::string zoom_label(float scale) {
  const float product = scale * 100.0f;
  // Rounded to the nearest whole percent, not cut off: 0.666 gives "67 %".
  return fmt::format("{} %", static_cast<long>(std::round(product)));
}

}  // namespace quibra::ui::settings_tab
