/*
 * Draws a text box over a TextModel and feeds it keys, mouse, clipboard and input method. Each
 * render() hooks the input up to the window and hands over a paint closure, which lays the text
 * out in rows and stores them. Mouse positions and caret bounds are worked out from those stored
 * rows, so they mirror the last paint. Edits by the user go through Impl::edit(), which compares
 * the model's revision before and after to decide whether change listeners are called. Listeners
 * sit in maps under tokens, and the Subscription handed out erases its own entry.
 */
#include "toolkit/components/text_input.h"

#include <algorithm>
#include <map>

#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

namespace {

constexpr float kPadX = 8;
// height() counts this padding twice, so box and height stay in step only while both use the same
// constant.
constexpr float kPadY = 5;

// One row as drawn: a wrapped line makes several of these, each with the offset where its own part
// begins.
struct PaintedLine {
  size_t start = 0;  // byte offset of the line in the text
  std::shared_ptr<const ShapedLine> shaped;
};

}  // namespace

// Must be owned by a shared_ptr: watch_focus() calls weak_from_this(), which gives an empty
// pointer otherwise.
struct TextInput::Impl : std::enable_shared_from_this<TextInput::Impl> {
  TextInputOptions options;
  TextModel model;
  FocusHandle focus;
  // One counter serves all the listener maps. They are ordered by token, so listeners run in the
  // order they were added.
  uint64_t next_token = 1;
  std::map<uint64_t, std::function<void(const std::string&, Window&)>> change;
  std::map<uint64_t, std::function<void(Window&)>> submit;
  std::map<uint64_t, std::function<void(Window&)>> focus_gained, focus_lost;
  // The windows whose focus changes this input follows.
  std::vector<std::pair<std::weak_ptr<const void>, Subscription>> focus_watch;

  // What the last paint knew, for the mouse and the input method.
  Bounds text_bounds;
  // Empty until the first paint; offset_at() and caret_bounds() both have an answer for that case.
  std::vector<PaintedLine> lines;
  float line_height = 20;
  // Added to the text's origin, so it is zero or negative once a paint has clamped it.
  Point scroll;
  // True from a single press until the button comes up, while moves stretch the selection.
  bool selecting = false;
  // Set by each frame; edits only come from that window's events. Work that
  // comes later (a paste) waits for the next frame instead.
  Window* window = nullptr;
  // Asks for a new frame without needing a Window at hand; empty until the first render().
  std::function<void()> wake;
  std::optional<std::string> pending_paste;
  size_t visual_rows = 1;  // rows the last paint drew, long lines wrapped

  // `options` is declared before `model` and so initialised first; the model's initialiser reads
  // it after `o` has been moved from.
  explicit Impl(TextInputOptions o) : options(std::move(o)), model(options.multiline) {}

  // Follows the focus of `w` from now on; once per window.
  void watch_focus(Window& w);

  void changed(uint64_t before) {
    if (model.revision() == before || !window) return;
    // Both the listeners and the text are copied, so a listener may unsubscribe or edit the input
    // without breaking this loop. One removed during the round still gets this call.
    auto listeners = change;
    std::string t = model.text();
    for (auto& [_, f] : listeners) f(t, *window);
  }

  // Runs an edit, then tells listeners and redraws when the text changed.
  template <class F>
  void edit(F&& f) {
    uint64_t before = model.revision();
    f();
    changed(before);
    // Happens without a text change too, as a key may have moved just the caret or the selection.
    if (window) window->refresh();
  }

  // Gives the byte offset nearest to a window position. Points above the rows count as the first
  // row and points below as the last, which lets a drag go on outside the box.
  size_t offset_at(Point p) const {
    if (lines.empty()) return 0;
    float y = p.y - text_bounds.origin.y - scroll.y;
    // Compared as a float first: a point far below would not fit a size_t.
    const float at = y / line_height;
    // With three rows 20 high, y 25 gives 1.25 and row 1, while y 500 gives 25, at or above 2, and
    // so row 2. Written as !(at > 0), the test also sends a NaN to row 0.
    const size_t row = !(at > 0) ? 0 : at >= float(lines.size() - 1) ? lines.size() - 1 : size_t(at);
    const PaintedLine& l = lines[row];
    float x = p.x - text_bounds.origin.x - scroll.x;
    return l.start + l.shaped->closest_index_for_x(x);
  }

  std::optional<Bounds> caret_bounds(size_t offset) const {
    // Searches from the last row up, so an offset where a line wraps belongs to the start of the
    // lower row: with rows starting at 0 and 12, offset 12 lands at the left edge of the second.
    // The first row starts at 0, so nothing is returned only when there are no rows.
    for (size_t i = lines.size(); i-- > 0;) {
      const PaintedLine& l = lines[i];
      if (offset < l.start) continue;
      float x = l.shaped->x_for_index(offset - l.start);
      return Bounds{{text_bounds.origin.x + scroll.x + x, text_bounds.origin.y + scroll.y + float(i) * line_height},
                    {1, line_height}};
    }
    return std::nullopt;
  }
};

void TextInput::Impl::watch_focus(Window& w) {
  std::erase_if(focus_watch, [](auto& e) { return e.first.expired(); });
  // Two weak pointers that are not ordered before one another share an owner, which here means the
  // same window. The test works without locking either of them.
  const std::weak_ptr<const void> life = w.lifetime();
  for (auto& [win, _] : focus_watch)
    if (!win.owner_before(life) && !life.owner_before(win)) return;
  // The subscription is stored in this Impl, so a shared pointer in its callback would be a cycle
  // that keeps the input alive for good.
  std::weak_ptr<Impl> weak = weak_from_this();
  const FocusId mine = focus.id();
  focus_watch.emplace_back(life, w.on_focus_changed([weak, mine](std::optional<FocusId> before,
                                                               std::optional<FocusId> now, Window& w) {
    auto self = weak.lock();
    if (!self || before == now) return;
    // Focus moving between two other elements picks no list and ends here.
    auto* listeners = now == mine ? &self->focus_gained : before == mine ? &self->focus_lost : nullptr;
    if (!listeners) return;
    auto copy = *listeners;
    for (auto& [_, f] : copy) f(w);
  }));
}

namespace {

// Carries the input method's UTF-16 ranges over to the model. Its changes go through edit(), so
// composed text reaches the change listeners just as typed text does.
class ImeAdapter final : public InputHandler {
 public:
  explicit ImeAdapter(std::shared_ptr<TextInput::Impl> impl) : impl_(std::move(impl)) {}
  std::optional<Utf16Range> selected_text_range() override { return impl_->model.selection_utf16(); }
  std::optional<Utf16Range> marked_text_range() override { return impl_->model.marked_utf16(); }
  std::optional<std::string> text_for_range(Utf16Range r) override { return impl_->model.text_for_utf16(r); }
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view t) override {
    impl_->edit([&] { impl_->model.replace_utf16(r, t); });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view t,
                                      std::optional<Utf16Range> sel) override {
    impl_->edit([&] { impl_->model.replace_and_mark_utf16(r, t, sel); });
  }
  // The composition ends without a commit of its own: the marked text goes.
  void unmark_text() override {
    impl_->edit([&] {
      if (impl_->model.marked()) impl_->model.replace_and_mark_utf16(std::nullopt, "", std::nullopt);
    });
  }
  // Only the start of the range counts: the answer is the one pixel wide caret there, or nothing
  // before the first paint.
  std::optional<Bounds> bounds_for_range(Utf16Range r) override {
    return impl_->caret_bounds(impl_->model.utf16_to_offset(r.start));
  }

 private:
  std::shared_ptr<TextInput::Impl> impl_;
};

Font input_font(const Theme& t) { return Font{.family = t.font_family}; }
// A theme size of 16 gives 14, and the line height taken from it is 14 * 1.45 = 20.3, rounded to
// 20.
float input_font_size(const Theme& t) { return std::round(t.font_size * 0.875f); }

}  // namespace

TextInput::TextInput(TextInputOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

const std::string& TextInput::text() const { return impl_->model.text(); }
// Goes round edit(), so the redraw has to be asked for here. Before the first render() there is no
// waker, and that frame reads the new text anyway.
void TextInput::set_text(std::string_view text) {
  impl_->model.set_text(text);
  if (impl_->wake) impl_->wake();
}
void TextInput::set_placeholder(std::string p) { impl_->options.placeholder = std::move(p); }
TextModel& TextInput::model() { return impl_->model; }
const FocusHandle& TextInput::focus_handle() const { return impl_->focus; }
void TextInput::focus(Window& w) const {
  // Comes before the focus call so that this very change is reported, even in a window the input
  // was never drawn in.
  impl_->watch_focus(w);
  impl_->focus.focus(w);
}

Subscription TextInput::on_change(std::function<void(const std::string&, Window&)> f) {
  uint64_t t = impl_->next_token++;
  impl_->change.emplace(t, std::move(f));
  // Holds the input weakly: a Subscription may outlive it and then has nothing to erase.
  return Subscription([w = std::weak_ptr<Impl>(impl_), t] {
    if (auto s = w.lock()) s->change.erase(t);
  });
}

namespace {

// The pointer to member picks the map, so one function serves listeners for submit, focus and
// blur.
template <class F>
Subscription listen(const std::shared_ptr<TextInput::Impl>& impl, std::map<uint64_t, F> TextInput::Impl::*which,
                    F f) {
  uint64_t t = impl->next_token++;
  ((*impl).*which).emplace(t, std::move(f));
  return Subscription([w = std::weak_ptr<TextInput::Impl>(impl), which, t] {
    if (auto s = w.lock()) ((*s).*which).erase(t);
  });
}

}  // namespace

Subscription TextInput::on_submit(std::function<void(Window&)> f) {
  return listen(impl_, &Impl::submit, std::move(f));
}
Subscription TextInput::on_focus(std::function<void(Window&)> f) {
  return listen(impl_, &Impl::focus_gained, std::move(f));
}
Subscription TextInput::on_blur(std::function<void(Window&)> f) {
  return listen(impl_, &Impl::focus_lost, std::move(f));
}

float TextInput::height(Window& w) const {
  const Theme& t = theme_of(w);
  float lh = std::round(input_font_size(t) * 1.45f);
  size_t lines = 1;
  // The rows come from the last paint, so the height trails a change in wrapping by one frame. The
  // upper bound is never below min_lines, as std::clamp needs. With 11 rows, a maximum of 8 and a
  // line height of 20, the result is 160 + 10 + 2 = 172, the 2 being the borders.
  if (impl_->options.multiline)
    lines = std::clamp(std::max(impl_->model.line_count(), impl_->visual_rows), impl_->options.min_lines,
                       std::max(impl_->options.min_lines, impl_->options.max_lines));
  return float(lines) * lh + 2 * kPadY + 2;
}

AnyElement TextInput::render(Window& w, ElementId id) {
  auto impl = impl_;
  // Set before the pending paste goes in, because changed() tells nobody while there is no window.
  impl->window = &w;
  impl->wake = w.waker();
  impl->watch_focus(w);
  // The exchange empties the slot before the insert, so the text goes in once even if a listener
  // leads to another render.
  if (auto paste = std::exchange(impl->pending_paste, std::nullopt))
    impl->edit([&] { impl->model.insert(*paste); });
  const Theme& t = theme_of(w);
  const Font font = input_font(t);
  const float size = input_font_size(t);
  // A theme may ask for any size; rows never get less than a pixel.
  impl->line_height = std::max(1.0f, std::round(size * 1.45f));
  const bool focused = impl->focus.is_focused(w);
  w.handle_input(impl->focus, std::make_shared<ImeAdapter>(impl));

  // Copied out of the theme because the paint closure runs later, after this function has
  // returned.
  const Rgba fg = t.colors.foreground, muted = t.colors.muted_foreground, sel = t.colors.selection_background,
             caret = t.colors.caret;
  auto paint = [impl, font, size, fg, muted, sel, caret, focused](const Bounds& b, Window& w) {
    TextModel& m = impl->model;
    TextSystem& ts = w.text_system();
    const float lh = impl->line_height;
    // Bounds and rows are stored before anything is drawn, as caret_bounds() reads them further
    // down in this same paint.
    impl->text_bounds = b;
    impl->lines.clear();
    const std::string& text = m.text();
    // Areas wrap long lines at words into rows of their own.
    LineWrapper* wrapper = nullptr;
    if (m.multiline())
      if (auto id = w.font_id(font)) wrapper = &w.line_wrapper(*id, size);
    // Runs at least once, so an empty text still has a row for the caret. A trailing newline adds
    // an empty row: "ab\n" gives rows starting at 0 and 3.
    for (size_t start = 0;;) {
      size_t nl = m.multiline() ? text.find('\n', start) : std::string::npos;
      size_t end = nl == std::string::npos ? text.size() : nl;
      std::string_view line = std::string_view(text).substr(start, end - start);
      std::vector<size_t> breaks;
      // The 2 pixels leave room for the caret at the end of a full row. A box of 8 pixels or less
      // isn't wrapped at all.
      if (wrapper && b.size.width > 8 && wrapper->width_of(line) > b.size.width - 2)
        breaks = wrapper->wrap_line(line, b.size.width - 2);
      size_t row_start = 0;
      // One turn more than there are breaks, for the rest after the last one: a line of 20 bytes
      // with breaks {8, 15} gives rows 0-8, 8-15 and 15-20.
      for (size_t k = 0; k <= breaks.size(); ++k) {
        size_t row_end = k < breaks.size() ? breaks[k] : line.size();
        impl->lines.push_back({start + row_start, ts.layout_line_cached(line.substr(row_start, row_end - row_start), size, font)});
        row_start = row_end;
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    // Asks for another frame only when the row count differs, so the repainting stops once the
    // height has settled.
    if (impl->lines.size() != impl->visual_rows) {
      impl->visual_rows = impl->lines.size();
      if (m.multiline()) w.refresh();  // the area's height follows next frame
    }
    // Keep the caret in view.
    if (auto c = impl->caret_bounds(m.selection().head)) {
      // caret_bounds() includes the scroll, so it is taken off again to get the caret's place in
      // the content.
      float cx = c->origin.x - b.origin.x - impl->scroll.x;
      float cy = c->origin.y - b.origin.y - impl->scroll.y;
      // With a width of 100 and the caret at 150, the scroll becomes 98 - 150 = -52. The left and
      // top checks come second and so win when the box is too small for both.
      if (cx + impl->scroll.x > b.size.width - 2) impl->scroll.x = b.size.width - 2 - cx;
      if (cx + impl->scroll.x < 0) impl->scroll.x = -cx;
      if (cy + lh + impl->scroll.y > b.size.height) impl->scroll.y = b.size.height - lh - cy;
      if (cy + impl->scroll.y < 0) impl->scroll.y = -cy;
      // Never scrolled further than the content needs (the area may have grown).
      float room_y = std::max(0.f, float(impl->lines.size()) * lh - b.size.height);
      float widest = 0;
      for (auto& l : impl->lines) widest = std::max(widest, l.shaped->width);
      float room_x = std::max(0.f, widest + 2 - b.size.width);
      // A widest row of 160 in a box of 100 leaves 62 to scroll, so x stays between -62 and 0;
      // text that fits is pulled back to 0.
      impl->scroll.x = std::clamp(impl->scroll.x, -room_x, 0.f);
      impl->scroll.y = std::clamp(impl->scroll.y, -room_y, 0.f);
    }
    Scene& scene = w.scene();
    scene.push_clip(b);
    // Taken only now that the scroll is final; an earlier value would draw this frame at the old
    // position.
    const Point origin = b.origin + impl->scroll;
    auto baseline = [&](size_t row, const ShapedLine& l) {
      return std::round(origin.y + float(row) * lh + (lh - (l.ascent - l.descent)) / 2 + l.ascent);
    };
    // The placeholder isn't put into impl->lines, so a click on it still maps to offset 0 of the
    // empty text.
    if (text.empty() && !impl->options.placeholder.empty()) {
      auto ph = ts.layout_line_cached(impl->options.placeholder, size, font);
      scene.text({origin.x, baseline(0, *ph)}, ph, muted);
    }
    const TextSelection s = m.selection();
    for (size_t row = 0; row < impl->lines.size(); ++row) {
      const PaintedLine& l = impl->lines[row];
      size_t len = l.shaped->len();
      float y = origin.y + float(row) * lh;
      if (!s.empty() && s.end() >= l.start && s.start() <= l.start + len) {
        // Cuts the selection to this row. For a selection of 3 to 12 and a row of 4 bytes starting
        // at 5, `a` is 0 and `z` is 9 - 5 = 4.
        size_t a = std::max(s.start(), l.start) - l.start, z = std::min(s.end(), l.start + len) - l.start;
        float x0 = l.shaped->x_for_index(a), x1 = l.shaped->x_for_index(z);
        // A selected line break shows as a little room after the line.
        if (s.end() > l.start + len) x1 += size / 3;
        if (x1 > x0) scene.quad({.bounds = {{origin.x + x0, y}, {x1 - x0, lh}}, .background = sel});
      }
      // The underline of text still being composed, cut to the row in the same way. A mark that
      // ends just where this row starts is left out.
      if (auto mk = m.marked(); mk && mk->end() > l.start && mk->start() <= l.start + len) {
        size_t a = std::max(mk->start(), l.start) - l.start, z = std::min(mk->end(), l.start + len) - l.start;
        float x0 = l.shaped->x_for_index(a), x1 = l.shaped->x_for_index(z);
        scene.quad({.bounds = {{origin.x + x0, y + lh - 3}, {x1 - x0, 1}}, .background = fg});
      }
      // Drawn after the selection so that the glyphs lie on top of it.
      if (len) scene.text({origin.x, baseline(row, *l.shaped)}, l.shaped, fg);
    }
    if (focused)
      if (auto c = impl->caret_bounds(s.head))
        scene.quad({.bounds = {{std::round(c->origin.x), c->origin.y + 2}, {1.5f, lh - 4}}, .background = caret});
    scene.pop_clip();

    // Dragging a selection goes on outside the box too.
    w.on_mouse_event<MouseMoveEvent>([impl](const MouseMoveEvent& e, DispatchPhase p, Window& w) {
      if (p != DispatchPhase::Bubble || !impl->selecting) return;
      // Ends a drag whose release was never seen, so the selection doesn't follow a mouse with no
      // button down.
      if (e.pressed_button != MouseButton::Left) {
        impl->selecting = false;
        return;
      }
      impl->model.move_to(impl->offset_at(e.position), true);
      w.refresh();
    });
    w.on_mouse_event<MouseUpEvent>([impl](const MouseUpEvent&, DispatchPhase p, Window&) {
      if (p == DispatchPhase::Bubble) impl->selecting = false;
    });
  };

  Div box = div()
                .id(std::move(id))
                .flex()
                .relative()
                .w_full()
                .h(px(height(w)))
                .pad_x(px(kPadX))
                .pad_y(px(kPadY))
                .rounded(t.radius)
                .border(1)
                .border_color(focused ? t.colors.ring : t.colors.input_border)
                .bg(t.colors.background)
                .cursor(CursorStyle::IBeam)
                .key_context("TextInput")
                .track_focus(impl->focus)
                .on_mouse_down(MouseButton::Left,
                               [impl](const MouseDownEvent& e, Window& w) {
                                 // Read from the rows of the last paint, which are the ones the
                                 // user clicked on.
                                 size_t at = impl->offset_at(e.position);
                                 TextModel& m = impl->model;
                                 if (e.click_count >= 3) {
                                   m.select_all();
                                 } else if (e.click_count == 2) {
                                   // The word under the mouse.
                                   m.move_to(at);
                                   // Goes left by a word to find the start, then right by a word
                                   // to find the end, and selects what lies between.
                                   m.move_left(false, true);
                                   size_t a = m.selection().head;
                                   m.move_right(false, true);
                                   m.select(a, m.selection().head);
                                 } else {
                                   m.move_to(at, e.modifiers.shift);
                                   // Set for single presses only, so moving the mouse after a
                                   // double click leaves the chosen word as it is.
                                   impl->selecting = true;
                                 }
                                 // Needs no watch_focus(): this handler exists only because
                                 // render() ran, and that already follows this window.
                                 impl->focus.focus(w);
                                 w.refresh();
                               })
                .on_key_down([impl](const KeyDownEvent& e, Window& w) {
                  const Keystroke& k = e.keystroke;
                  const Modifiers& mods = k.modifiers;
                  TextModel& m = impl->model;
                  bool ctrl_only = mods.control && !mods.alt && !mods.platform;
                  if (ctrl_only && !mods.shift && (k.key == "c" || k.key == "x")) {
                    std::string s = k.key == "c" ? m.copy() : std::string();
                    if (k.key == "x") impl->edit([&] { s = m.cut(); });
                    // An empty result leaves the clipboard as it was, though the key still counts
                    // as handled.
                    if (!s.empty()) w.platform().write_to_clipboard({.text = s});
                    w.stop_propagation();
                    return;
                  }
                  if (ctrl_only && !mods.shift && k.key == "v") {
                    // The answer may come after the input is gone, hence the weak pointer. It
                    // comes with no Window to edit under, so the text is only parked and the next
                    // render() inserts it.
                    std::weak_ptr<Impl> weak = impl;
                    w.platform().read_from_clipboard([weak](std::optional<ClipboardItem> item) {
                      auto s = weak.lock();
                      if (!s || !item || item->text.empty()) return;
                      s->pending_paste = item->text;
                      if (s->wake) s->wake();
                    });
                    w.stop_propagation();
                    return;
                  }
                  const bool plain_or_control = !mods.alt && !mods.shift && !mods.platform && !mods.function;
                  if (!m.multiline() && k.key == "enter" && plain_or_control) {
                    auto listeners = impl->submit;
                    for (auto& [_, f] : listeners) f(w);
                    return;  // others may act on Enter too
                  }
                  // Keys the model doesn't take travel on to other handlers. Enter in an area
                  // passes the test above and ends up here.
                  bool handled = false;
                  impl->edit([&] { handled = m.handle_key(k); });
                  if (handled) w.stop_propagation();
                })
                .child(canvas(std::move(paint)).flex_1().h_full());
  // Left out while focused, as hovering would otherwise replace the ring colour that shows the
  // focus.
  if (!focused) box.hover([c = mix(t.colors.input_border, t.colors.foreground, 0.25f)](StyleBuilder& s) {
    s.border_color(c);
  });
  return into_any(std::move(box));
}

}  // namespace quibra::toolkit
