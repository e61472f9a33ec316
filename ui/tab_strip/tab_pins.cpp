// Pinned tabs as pills in the title bar. A pill behaves as a strip tab: a
// click activates it, a left press may start a drag, a right press opens the
// tab menu.
#include "ui/tab_strip/tab_pins.h"

#include <algorithm>
#include <string>

#include "app/shorten.h"
#include "base/utf8.h"
#include "toolkit/path.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/root_marks.h"
#include "ui/tab_strip/drop.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_hover.h"

namespace quibra::ui {

using namespace toolkit;

namespace tab_pins {

namespace {

// Turns the captions of pinned tabs into pills for the title bar. pill_text reduces a caption to
// one mark and a short text, pill_width estimates its width from the number of characters without
// laying out text, and pill_specs does both for all pinned tabs. UiRoot::title_bar_pills then
// draws the pills it is told to show through pin_element, which also makes the image that follows
// the pointer in a drag. Specs, widths and the frame's pinned tabs run in parallel and are matched
// by index.
size_t scalars(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if (!base::is_utf8_continuation(c)) ++n;
  return n;
}

// Linear in all four channels, alpha included: t of 0 gives a, 1 gives b, and 0.5 the midpoint
// used for the hover colour.
Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The pill's colours by role.
struct PillColors {
  Rgba active, edge, bar, hover, unsaved, warning, muted, text;
};
PillColors pill_colors(const Theme& theme) {
  PillColors c;
  c.active = theme.colors.background;
  c.edge = theme.colors.primary_background;
  c.bar = theme.colors.muted_background;
  c.hover = mix(c.active, c.bar, 0.5f);
  c.unsaved = theme.colors.warning;
  c.warning = theme.colors.warning;
  c.muted = theme.colors.muted_foreground;
  c.text = theme.colors.foreground;
  return c;
}

}  // namespace

// The mark is the first one found in any line, secondary lines included, while the text comes from
// the names in primary lines only. A primary line without a name still counts as an empty text.
// One text is used whole; two are shortened against each other and joined by an arrow; with any
// other number the text stays empty.
PillSpec pill_text(const LabelLines& caption) {
  PillSpec spec;
  for (const LabelLine& line : caption) {
    for (const LabelSegment& seg : line.segments)
      if (seg.kind == SegmentKind::Mark) {
        spec.mark = std::pair{seg.text, seg.tone};
        break;
      }
    if (spec.mark) break;
  }
  std::vector<std::string> texts;
  for (const LabelLine& line : caption) {
    if (line.secondary) continue;
    std::string t;
    for (const LabelSegment& seg : line.segments)
      if (seg.kind == SegmentKind::Name) t += seg.text;
    texts.push_back(std::move(t));
  }
  if (texts.size() == 1) {
    spec.text = std::move(texts[0]);
  } else if (texts.size() == 2) {
    auto [a, b] = app::shorten::cut_shared(texts[0], texts[1], kShortenedTo);
    spec.text = a + " \u2194 " + b;
  }
  return spec;
}

// An estimate at scale 1, counted in code points rather than bytes. The text "src" gives 40 + 3 *
// 6.3 + 4 = 62.9; a mark of one character adds itself and one more for the gap, so n is 5 and the
// width 75.5. A pill with neither is 30 wide, and kPillMax caps them all.
float pill_width(const PillSpec& spec) {
  size_t n = scalars(spec.text);
  if (spec.mark) n += scalars(spec.mark->first) + 1;
  const float base = n > 0 ? 40 : 26;
  return std::min(base + 6.3f * float(n) + 4, kPillMax);
}

float pill_width_of(const LabelLines& caption, float scale) { return pill_width(pill_text(caption)) * scale; }

PillSpecs pill_specs(const std::vector<std::pair<app::Tab, TabCaptionRecord>>& pinned, app::TabId active,
                     float scale) {
  PillSpecs out;
  for (size_t i = 0; i < pinned.size(); ++i) {
    if (pinned[i].first.id == active) out.active = i;
    PillSpec spec = pill_text(pinned[i].second.caption);
    // The spacing is part of each width here, unlike in pill_width_of. title_bar_pills relies on
    // this when it subtracts the spacing again.
    out.widths.push_back((pill_width(spec) + kPillSpacing) * scale);
    out.specs.push_back(std::move(spec));
  }
  return out;
}

AnyElement placeholder_outline(Rgba color, float s) {
  return into_any(canvas([color, s](const Bounds& b, Window& w) {
                    // Half a pixel is taken off each edge so that a stroke one pixel wide, centred
                    // on the path, stays within the bounds: a width of 100 gives a path from 0.5
                    // to 99.5. The maximum with 0 keeps tiny bounds from turning negative.
                    const float inset_w = std::max(b.size.width - 1, 0.0f), inset_h = std::max(b.size.height - 1, 0.0f);
                    const Bounds r{{b.origin.x + 0.5f, b.origin.y + 0.5f}, {inset_w, inset_h}};
                    // A corner radius above half of either side would make the corners overlap.
                    const float radius = std::min({7 * s, inset_w / 2, inset_h / 2});
                    w.scene().stroke_path(Path::rounded_rect(r, {radius, radius, radius, radius}),
                                          {.width = 1, .dashes = {4 * s, 3 * s}}, color);
                  })
                      .id("tab-pin-outline")
                      .absolute()
                      .top(px(0))
                      .left(px(0))
                      .size_full());
}

}  // namespace tab_pins

AnyElement UiRoot::pin_element(size_t, const tab_bar::CaptionedTab& tab, const PillSpec& spec, bool active,
                               std::optional<app::TabId> dragged, float s, bool image) {
  const Theme& theme = theme::global(window().app()).active;
  const tab_pins::PillColors colors = tab_pins::pill_colors(theme);
  const app::TabId id = tab.first.id;
  // Only the icon, and perhaps the dot, remains, so the padding is narrower.
  const bool bare = !spec.mark && spec.text.empty();
  Div pill = div().id(ElementId(std::string_view(image ? "tab-pin-image" : "tab-pin"), id.value)).flex_row()
                 .items_center().relative().h(px(tab_pins::kPillHeight * s)).max_w(px(tab_pins::kPillMax * s))
                 .rounded(7 * s).text_size(px(12 * s)).pad_x(px((bare ? 6 : 10) * s)).gap(px(6 * s)).flex_none()
                 .text_color(colors.text);
  if (active)
    pill.bg(colors.active).border_t(1 * s).border_color(colors.edge);
  else if (!image)
    pill.hover([c = colors.hover](StyleBuilder& st) { st.bg(c); });
  if (!image && dragged == id) pill.opacity(0.35f);
  // The drag image must not record a position, since it carries the same tab id as the pill in the
  // bar and would overwrite that pill's entry.
  if (!image) pill.child(tab_drag::layout_probe(tab_drag::record_pill(tab_layout, id)));

  std::string icon = tab_bar::kind_icon(tab.second.kind);
  Rgba icon_color = colors.muted;
  std::optional<tab_hover::Note> note;
  // A root mark wins over the follower icon, and its tooltip is kept for the hover card. The
  // placeholder stands for no tab in the state, so it is not looked up.
  if (auto m = id == tab_bar::kPlaceholder ? std::nullopt : root_mark(id)) {
    icon = "icons/triangle-alert.svg";
    icon_color = m->kind == RootMarkKind::Missing ? colors.warning : colors.unsaved;
    note = tab_hover::Note{m->tooltip, icon_color};
  } else if (follower_tabs.contains(id)) {
    icon = "icons/link.svg";
  }
  pill.child(svg_asset(std::move(icon)).color(icon_color).size(px(14 * s)).flex_none());
  if (spec.mark) {
    auto [fill, ink] = tab_bar::mark_colors(spec.mark->second, active ? colors.active : colors.bar);
    pill.child(div().id(ElementId("tab-pin-mark", id.value)).flex_none().rounded(3 * s).pad_x(px(3 * s)).bg(fill)
                   .text_color(ink).child(visible_text::for_display(spec.mark->first, true)));
  }
  if (!spec.text.empty())
    pill.child(div().id(ElementId("tab-pin-text", id.value)).shrink(1).min_w(px(0)).overflow_hidden()
                   .whitespace_nowrap().child(text(visible_text::for_display(spec.text, true)).truncate()));
  if (id != tab_bar::kPlaceholder && tab_is_dirty(id))
    pill.child(div().id(ElementId("tab-pin-dot", id.value)).flex_none().size(px(6 * s)).rounded(3 * s)
                   .bg(colors.unsaved));

  // The drag image is only a picture and takes no listeners or tooltip.
  if (image) return into_any(std::move(pill));
  // The strip tab's own listeners.
  WeakEntity<UiRoot> self = weak_self;
  pill.on_click([self, id](const ClickEvent&, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    if (!r->get().state.activate_tab(id)) return;
    r->get().refresh();
  });
  pill.on_mouse_down(MouseButton::Left, [self, id](const MouseDownEvent& e, Window&) {
    if (auto r = self.upgrade()) r->get().tab_drag_pressed(id, e.position);
  });
  pill.on_mouse_down(MouseButton::Right, [self, id](const MouseDownEvent& e, Window& w) {
    w.stop_propagation();
    auto r = self.upgrade();
    // The pill may belong to a frame older than the tab's closing, so the id is checked before a
    // menu opens for it.
    if (!r || !r->get().state.tabs().index_of(id)) return;
    r->get().open_tab_menu(id, e.position);
  });
  // No hover cards while a tab is being dragged.
  if (!dragged) pill.tooltip(tab_hover::card_tooltip(tab.second.input, tab_frame_now.hover, note, theme, s));
  return into_any(std::move(pill));
}

std::vector<AnyElement> UiRoot::title_bar_pills(std::span<const size_t> shown, const PillSpecs& specs,
                                                const TabFrame& frame, float s) {
  std::vector<AnyElement> out;
  for (size_t i : shown) {
    // An index beyond either list is skipped, so that a selection that does not match the frame
    // cannot read out of range.
    if (i >= frame.pinned.size() || i >= specs.specs.size()) continue;
    const tab_bar::CaptionedTab& tab = frame.pinned[i];
    const bool active = tab.first.id == frame.active || tab.first.id == tab_bar::kPlaceholder;
    // The dragged tab is built twice: once as the image and once as the faded pill that keeps its
    // place in the bar. The size is that of the bare pill, which is right only if the specs were
    // made with the same scale s.
    if (frame.dragged == tab.first.id)
      drag_image.emplace(pin_element(i, tab, specs.specs[i], active, frame.dragged, s, true),
                         Size{specs.widths[i] - tab_pins::kPillSpacing * s, tab_pins::kPillHeight * s});
    out.push_back(pin_element(i, tab, specs.specs[i], active, frame.dragged, s, false));
  }
  return out;
}

}  // namespace quibra::ui
