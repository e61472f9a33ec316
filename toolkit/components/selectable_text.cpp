/*
 * Paints text line by line and lets the mouse select byte ranges of it. Layout resolves the style
 * and the natural size, and painting shapes the lines, stores them with the bounds in a state kept
 * by the window, and registers mouse listeners that share that state. The listeners turn positions
 * into byte offsets, publish the selected text to the window and ask for a new frame. The window's
 * record of the selection owner decides at each paint whether the stored range still counts.
 */
#include "toolkit/components/selectable_text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

namespace {

// 0 blank, 1 word, 2 anything else; a line break is no class of its own.
int char_class(unsigned char c) {
  if (c == ' ' || c == '\t') return 0;
  // Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 character is not split.
  // Setting bit 0x20 folds upper case onto lower: 'Q' (0x51) becomes 'q' (0x71).
  if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return 1;
  return 2;
}

Rgba faded(Rgba c, float o) { return c.with_alpha(c.a * o); }

struct Line {
  // Byte offset of the line in the whole text; offsets inside `shaped` count from here.
  size_t start = 0;
  std::shared_ptr<const ShapedLine> shaped;
  float x = 0;  // from the element's left edge
};

// What a selectable text keeps between frames while it is painted; its
// listeners share it.
struct SelectState {
  std::string text;
  // The anchor stays where the press was and the head follows the pointer, so the head may be the
  // smaller; equal values mean nothing is selected.
  size_t anchor = 0, head = 0;
  bool dragging = false;
  Bounds bounds;
  float line_height = 0;
  std::vector<Line> lines;

  size_t offset_at(Point p) const {
    if (lines.empty()) return 0;
    const float at = (p.y - bounds.origin.y) / line_height;
    // Written as !(at > 0) so that a NaN lands in row 0 too, before the cast to size_t. With three
    // lines of height 20, a point 45 down gives 2.25 and row 2; one 90 down gives 4.5 and is held
    // to the last row, also 2.
    const size_t row = !(at > 0) ? 0 : at >= float(lines.size() - 1) ? lines.size() - 1 : size_t(at);
    const Line& l = lines[row];
    return l.start + l.shaped->closest_index_for_x(p.x - bounds.origin.x - l.x);
  }
  void publish(Window& w, uint64_t gid) const {
    const size_t lo = std::min(anchor, head), hi = std::max(anchor, head);
    w.set_text_selection(gid, text.substr(lo, hi - lo));
  }
};

template <class F>
void for_each_line(std::string_view text, F&& f) {
  // There is one call more than there are line breaks: empty text gives (0, 0), and "a\n" gives
  // (0, 1) and (2, 2).
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    f(start, nl == std::string_view::npos ? text.size() : nl);
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

}  // namespace

std::pair<size_t, size_t> word_range_at(std::string_view text, size_t at) {
  at = std::min(at, text.size());
  // Past a line's end the character before the click counts.
  if ((at == text.size() || text[at] == '\n') && at > 0 && text[at - 1] != '\n') --at;
  // Still at a break or the end after the step back, so the line is empty: "ab\n\ncd" at 3 gives
  // {3, 3}.
  if (at == text.size() || text[at] == '\n') return {at, at};
  const int cls = char_class(static_cast<unsigned char>(text[at]));
  if (cls == 2) {
    size_t end = at + 1;
    // One character, all of its bytes.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return {at, end};
  }
  // Grows both ways over one class: "ab_1 cd" at 1 gives {0, 4}, and at 7, stepped back to 6,
  // gives {5, 7}.
  size_t a = at, z = at;
  while (a > 0 && text[a - 1] != '\n' && char_class(static_cast<unsigned char>(text[a - 1])) == cls) --a;
  while (z < text.size() && text[z] != '\n' && char_class(static_cast<unsigned char>(text[z])) == cls) ++z;
  return {a, z};
}

std::pair<size_t, size_t> line_range_at(std::string_view text, size_t at) {
  at = std::min(at, text.size());
  // At 0 there is nothing before, and at - 1 would wrap round and search the whole text. Starting
  // one before `at` keeps a break with the line it ends: "ab\ncd" at 2 gives {0, 2}.
  const size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const size_t a = before == std::string_view::npos ? 0 : before + 1;
  const size_t nl = text.find('\n', at);
  return {a, nl == std::string_view::npos ? text.size() : nl};
}

LayoutId SelectableText::request_layout(Window& w) {
  // Kept in a member because do_paint shapes and places the lines with the same style.
  resolved_ = style_.text.empty() ? w.text_style() : w.text_style().refined(style_.text, w.current_rem());
  const std::optional<FontId> font = w.font_id(resolved_.font);
  LineWrapper* wrapper = font ? &w.line_wrapper(*font, resolved_.font_size) : nullptr;
  float widest = 0;
  size_t count = 0;
  for_each_line(text_, [&](size_t a, size_t z) {
    if (wrapper) widest = std::max(widest, wrapper->width_of(std::string_view(text_).substr(a, z - a)));
    ++count;
  });
  // Without a font the width stays 0, but the lines still count towards the height: two lines of
  // 20 make 40.
  const Size natural{widest, float(count) * resolved_.line_height_px()};
  return w.layout_engine().add_leaf(style_.layout,
                                    [natural](std::optional<float> kw, std::optional<float> kh, AvailableSpace) {
                                      return Size{kw.value_or(natural.width), kh.value_or(natural.height)};
                                    });
}

void SelectableText::do_prepaint(Window& w, const Bounds& b) {
  // The press listener asks is_hovered() with this same id.
  w.insert_hitbox(global_id(), b, false);
  w.set_cursor(global_id(), CursorStyle::IBeam);
}

void SelectableText::do_paint(Window& w, const Bounds& b) {
  const uint64_t gid = global_id();
  auto& slot = w.element_state<std::shared_ptr<SelectState>>(gid);
  if (!slot) slot = std::make_shared<SelectState>();
  // The listeners below each hold a copy, so the state outlives the window's slot for as long as
  // they need it.
  std::shared_ptr<SelectState> st = slot;
  const float lh = resolved_.line_height_px();
  st->text = text_;
  st->bounds = b;
  st->line_height = lh;
  st->lines.clear();
  TextSystem& ts = w.text_system();
  for_each_line(text_, [&](size_t a, size_t z) {
    auto shaped = ts.layout_line_cached(std::string_view(text_).substr(a, z - a), resolved_.font_size, resolved_.font);
    float x = 0;
    if (resolved_.align == TextAlign::Center) x = (b.size.width - shaped->width) / 2;
    if (resolved_.align == TextAlign::Right) x = b.size.width - shaped->width;
    st->lines.push_back({a, std::move(shaped), x});
  });
  // Another element's selection, or a press elsewhere, ended this one; a
  // drag that has not left its press yet holds an empty one.
  if (w.text_selection_owner() != gid) {
    if (!st->dragging) st->anchor = st->head = 0;
  } else {
    // The text may be shorter than in the last frame: a range of 5 to 12 in a text now 8 bytes
    // long becomes 5 to 8. A start past the end would make substr throw.
    st->anchor = std::min(st->anchor, text_.size());
    st->head = std::min(st->head, text_.size());
    st->publish(w, gid);  // the text may have changed under it
  }

  Scene& scene = w.scene();
  const float o = w.opacity();
  scene.push_clip(b);
  const size_t lo = std::min(st->anchor, st->head), hi = std::max(st->anchor, st->head);
  const Rgba selection = theme_of(w).colors.selection_background;
  for (size_t row = 0; row < st->lines.size(); ++row) {
    const Line& l = st->lines[row];
    const float y = b.origin.y + float(row) * lh;
    const size_t len = l.shaped->len();
    if (hi > lo && hi >= l.start && lo <= l.start + len) {
      // The range is cut to this line and made relative to it. For "first line\nsecond" selected
      // from 6 to 17, the first row gets 6 to 10 plus the room for the break, and the second,
      // starting at 11, gets 0 to 6.
      const size_t a = std::max(lo, l.start) - l.start, z = std::min(hi, l.start + len) - l.start;
      float x0 = l.shaped->x_for_index(a), x1 = l.shaped->x_for_index(z);
      // A selected line break shows as a little room after the line.
      if (hi > l.start + len) x1 += resolved_.font_size / 3;
      if (x1 > x0) scene.quad({.bounds = {{b.origin.x + l.x + x0, y}, {x1 - x0, lh}}, .background = faded(selection, o)});
    }
    // Skipped only after the highlight, so an empty line inside a selection still shows its break.
    if (len == 0) continue;
    // Centres the text in the line: height 20, ascent 12 and descent -4 give (20 - 16) / 2 + 12 =
    // 14 below the line's top.
    const float baseline = y + (lh - (l.shaped->ascent - l.shaped->descent)) / 2 + l.shaped->ascent;
    scene.text({b.origin.x + l.x, std::round(baseline)}, l.shaped, faded(resolved_.color, o));
  }
  scene.pop_clip();

  using P = DispatchPhase;
  w.on_mouse_event<MouseDownEvent>([st, gid](const MouseDownEvent& e, P p, Window& w) {
    if (p != P::Bubble || e.button != MouseButton::Left || !w.is_hovered(gid)) return;
    const size_t at = st->offset_at(e.position);
    std::pair<size_t, size_t> range{at, at};
    if (e.click_count >= 3) {
      range = line_range_at(st->text, at);
    } else if (e.click_count == 2) {
      range = word_range_at(st->text, at);
    } else {
      // Shift extends from the old anchor, but only while this text owns the selection. Double and
      // triple clicks do not start a drag, so later moves leave their range alone.
      if (e.modifiers.shift && w.text_selection_owner() == gid) range.first = st->anchor;
      st->dragging = true;
    }
    st->anchor = range.first;
    st->head = range.second;
    st->publish(w, gid);
    w.refresh();
  });
  w.on_mouse_event<MouseMoveEvent>([st, gid](const MouseMoveEvent& e, P p, Window& w) {
    if (p != P::Bubble || !st->dragging) return;
    // The button is no longer held although no release was seen here; the drag ends and the
    // selection stays as it was.
    if (e.pressed_button != MouseButton::Left) {
      st->dragging = false;
      return;
    }
    // The pointer need not be over the text: offset_at holds the row to the first or last line.
    st->head = st->offset_at(e.position);
    st->publish(w, gid);
    w.refresh();
  });
  w.on_mouse_event<MouseUpEvent>([st](const MouseUpEvent&, P p, Window&) {
    if (p == P::Bubble) st->dragging = false;
  });
}

}  // namespace quibra::toolkit
