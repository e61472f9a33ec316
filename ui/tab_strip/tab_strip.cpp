// The tab strip as the window's frame lays it out: the per-frame tab model,
// the horizontal bar with its strip, and the side list of vertical tabs.
#include "ui/tab_strip/tab_strip.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/tab_strip/drop.h"
#include "ui/shell/shell.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/compare_view/scroll_area.h"

namespace quibra::ui {

using namespace toolkit;

namespace tab_strip {

TabSizing tab_sizing(float strip_width, size_t shown, bool overflow) {
  const float room = strip_width - (overflow ? kOverflowButton : 0);
  const float width = std::clamp(room / float(std::max<size_t>(shown, 1)), kMinTabWidth, kMaxTabWidth);
  uint8_t size_class = 4;
  if (width >= 200)
    size_class = 0;
  else if (width >= 140)
    size_class = 1;
  else if (width >= 96)
    size_class = 2;
  else if (width >= 60)
    size_class = 3;
  return {width, size_class};
}

std::optional<app::TabId> preview_drag(std::vector<tab_bar::CaptionedTab>& pinned,
                                       std::vector<tab_bar::CaptionedTab>& unpinned, const TabDrag& drag,
                                       toolkit::WindowId window) {
  if (drag.origin_window == window) {
    if (!drag.drop_target) return drag.tab;
    // Seen only as the picture at the pointer while it has a place to land.
    for (auto* list : {&pinned, &unpinned})
      std::erase_if(*list, [&](const tab_bar::CaptionedTab& t) { return t.first.id == drag.tab; });
    return std::nullopt;
  }
  if (!drag.drop_target || drag.drop_target->window != window || !drag.snapshot) return std::nullopt;
  const bool to_pins = drag.drop_target->zone == DropZone::Pinned;
  tab_bar::CaptionedTab copy = *drag.snapshot;
  copy.first.id = tab_bar::kPlaceholder;
  copy.first.pinned = to_pins;
  auto& target = to_pins ? pinned : unpinned;
  const size_t at = std::min(drag.drop_target->index, target.size());
  target.insert(target.begin() + ptrdiff_t(at), std::move(copy));
  return tab_bar::kPlaceholder;
}

float side_list_width(float stored, float scale, float viewport_width) {
  const float low = kSideListMin * scale;
  return std::clamp(stored * scale, low, std::max(viewport_width / 2, low));
}

std::optional<float> edge_scroll(float offset, float max_offset, const Bounds& list, Point pointer, float scale) {
  if (pointer.x < list.left() || pointer.x > list.right()) return std::nullopt;
  const float zone = kEdgeZone * scale;
  float next = offset;
  if (pointer.y >= list.top() - zone && pointer.y < list.top() + zone)
    next = offset - kEdgeStep * scale;
  else if (pointer.y > list.bottom() - zone && pointer.y <= list.bottom() + zone)
    next = offset + kEdgeStep * scale;
  next = std::clamp(next, 0.0f, std::max(max_offset, 0.0f));
  if (next == offset) return std::nullopt;
  return next;
}

std::vector<float> side_row_tops(size_t count, float row_height, float gap) {
  std::vector<float> tops;
  tops.reserve(count + 1);
  // The layout adds the row and the gap first, then moves its cursor by the sum.
  const float step = row_height + gap;
  float cursor = 0;
  for (size_t i = 0; i <= count; ++i) {
    tops.push_back(cursor);
    cursor += step;
  }
  return tops;
}

std::pair<size_t, size_t> side_rows_shown(std::span<const float> tops, float row_height, float scrolled,
                                          float height) {
  if (tops.size() < 2) return {0, 0};
  const std::span<const float> rows = tops.first(tops.size() - 1);
  scrolled = std::max(scrolled, 0.0f);
  // The content reaches past the rows' end, so the layout never holds the
  // scroll above this.
  const float low = std::min(scrolled, std::max(0.0f, tops.back() - height));
  const float high = scrolled + height;
  size_t first = size_t(std::ranges::partition_point(rows, [&](float top) { return top + row_height <= low; }) -
                        rows.begin());
  size_t last = size_t(std::ranges::partition_point(rows, [&](float top) { return top < high; }) - rows.begin());
  first = first > kSideListMargin ? first - kSideListMargin : 0;
  last = std::min(rows.size(), last + kSideListMargin);
  return {first, std::max(first, last)};
}

float stand_in_height(float from, float to, float gap) {
  float h = to - from - gap;
  // Rounded, the difference can miss `to` by a step of the last place.
  for (int i = 0; i < 8; ++i) {
    const float at = from + (h + gap);
    if (at == to) break;
    h = std::nextafter(h, at < to ? INFINITY : -INFINITY);
  }
  return std::max(h, 0.0f);
}

}  // namespace tab_strip

namespace {

// The strip's and the location row's background.
Rgba strip_background(const Theme& theme) { return theme.colors.muted_background; }

// Every side-list row's place in window coordinates, by the list's rule
// rather than from each row, for the tab drag and the tab menu: rows out of
// view are not built. The list lies at its area's corner and `inset` in; the
// window's offset here is the list's scroll.
AnyElement side_rows_probe(std::shared_ptr<TabLayout> layout, std::vector<app::TabId> ids, std::vector<float> tops,
                           Size row, float inset) {
  return into_any(canvas<bool>(
                      [layout = std::move(layout), ids = std::move(ids), tops = std::move(tops), row,
                       inset](const Bounds&, Window& w) {
                        if (!layout->strip_area) return true;
                        const Point area = layout->strip_area->origin, scroll = w.offset();
                        const float x = (area.x + inset) + scroll.x;
                        layout->tabs.reserve(layout->tabs.size() + ids.size());
                        for (size_t i = 0; i < ids.size(); ++i)
                          layout->tabs.push_back(TabBounds{ids[i], {{x, (area.y + tops[i]) + scroll.y}, row}});
                        return true;
                      },
                      [](const Bounds&, bool&, Window&) {})
                      .absolute()
                      .top(px(0))
                      .left(px(0))
                      .size(px(0)));
}

}  // namespace

const TabFrame& UiRoot::tab_frame(Window& window) {
  TabFrame& f = tab_frame_now;
  f.scale = effective_zoom();
  f.viewport_width = window.viewport_size().width;
  f.hover = HoverPalette::resolve(theme::global(window.app()), f.scale);
  f.active = state.tabs().active_tab().id;
  const std::vector<app::Tab>& tabs = state.tabs().tabs();
  std::map<app::TabId, std::string> summaries;
  for (const app::Tab& t : tabs)
    if (t.context.get<app::RepositoryContext>())
      if (auto s = repository_caption_summary(t.id)) summaries.emplace(t.id, std::move(*s));
  f.drag.reset();
  f.dragged.reset();
  f.drag_over = false;
  drag_image.reset();
  if (f.tabs_revision != state.tabs().revision() || f.summaries != summaries) {
    f.pinned.clear();
    f.unpinned.clear();
    auto captioned = tab_labels.refresh(tabs, summaries);
    std::vector<LabelLines> captions;
    captions.reserve(captioned.size());
    for (const auto& c : captioned) captions.push_back(c.second.caption);
    f.initials = tab_labels::folder_initials(captions);
    for (auto& c : captioned) (c.first.pinned ? f.pinned : f.unpinned).push_back(std::move(c));
    f.tabs_revision = state.tabs().revision();
    f.summaries = std::move(summaries);
  }
  // A press that has not moved far enough is no drag yet.
  if (shell->tab_drag && shell->tab_drag->started) {
    f.drag = shell->tab_drag;
    if (f.drag->hover_window == window_id_) {
      f.drag_over = true;
      f.drag_point = f.drag->hover_point;
    }
    f.dragged = tab_strip::preview_drag(f.pinned, f.unpinned, *f.drag, window_id_);
    // The lists now show the drag: the next frame makes them again.
    f.tabs_revision.reset();
  }
  return f;
}

TabLook UiRoot::tab_look(const tab_bar::CaptionedTab& tab, float width, TabFit fit, bool side_list,
                         const TabFrame& frame) const {
  TabLook look;
  look.width = width;
  look.scale = frame.scale;
  look.fit = fit;
  look.kind = tab.second.kind;
  look.active = tab.first.id == frame.active || tab.first.id == tab_bar::kPlaceholder;
  look.dirty = tab_is_dirty(tab.first.id);
  look.drag_source = frame.dragged == tab.first.id;
  look.drag_active = frame.drag.has_value();
  look.side_list = side_list;
  return look;
}

AnyElement UiRoot::tab_in_strip(const tab_bar::CaptionedTab& tab, const LabelLines& lines, const TabLook& look,
                                const TabFrame& frame) {
  if (look.drag_source) {
    TabLook image = look;
    image.image = true;
    image.drag_source = false;
    drag_image.emplace(tab_element(tab.first, lines, image, tab.second.input, frame.hover),
                       Size{look.width * frame.scale, tab_bar::kTabHeight * frame.scale});
  }
  return tab_element(tab.first, lines, look, tab.second.input, frame.hover);
}

AnyElement UiRoot::tab_bar(const TabFrame& frame) {
  const float s = frame.scale;
  const Theme& theme = theme::global(window().app()).active;
  const float available = frame.viewport_width / s - tab_strip::kBarChrome;
  std::optional<size_t> active_index;
  for (size_t i = 0; i < frame.unpinned.size(); ++i)
    if (frame.unpinned[i].first.id == frame.active) active_index = i;
  const tab_bar::OverflowSplit split = tab_bar::overflow_split(frame.unpinned.size(), active_index, available);
  tab_overflow.clear();
  for (size_t i : split.overflow)
    tab_overflow.push_back({frame.unpinned[i].first.id, tab_bar::caption_text(frame.unpinned[i].second.caption)});
  const tab_strip::TabSizing sizing = tab_strip::tab_sizing(available, split.shown.size(), !tab_overflow.empty());
  const TabFit fit = tab_bar::fit_for(sizing.width);

  Div bar = div().id("tab-bar").flex_col().w_full().flex_none();
  if (frame.unpinned.empty() && !frame.drag) {
    bar.child(tab_drag_listeners());
    bar.child(tab_frame_drag_layers(frame));
    return into_any(std::move(bar));
  }
  Div strip = div().id("tab-strip").flex_row().grow(1).shrink(1).basis(px(0)).relative().overflow_hidden()
                  .min_w(px(0)).min_h(px(tab_bar::kTabHeight * s)).items_end();
  strip.child(tab_drag::layout_probe(tab_drag::record_strip(tab_layout)));
  for (size_t i : split.shown) {
    const tab_bar::CaptionedTab& tab = frame.unpinned[i];
    const TabLook look = tab_look(tab, sizing.width, fit, false, frame);
    const size_t budget = tab_bar::char_budget(sizing.width, fit, look.active);
    strip.child(tab_in_strip(tab, tab_labels::fit(tab.second.caption, fit, budget, frame.initials), look, frame));
  }
  if (!tab_overflow.empty())
    strip.child(div().flex_none().child(tab_overflow_button(false, tab_overflow.size(), s)));
  strip.child(div().flex_none().mb(px(6 * s)).ml(px(4 * s)).child(new_tab_button()));
  strip.child(tab_strip_space(0, s));
  bar.child(div().id("tab-bar-row").flex_row().w_full().items_end().justify_between().bg(strip_background(theme))
                .pt(px(6 * s)).pad_x(px(8 * s)).gap(px(4 * s))
                .child(tab_drag_listeners())
                .child(std::move(strip)));
  bar.child(tab_frame_drag_layers(frame));
  return into_any(std::move(bar));
}

float UiRoot::side_list_width() const {
  return tab_strip::side_list_width(workbench.tab_sidebar_width, effective_zoom(), window().viewport_size().width);
}

AnyElement UiRoot::tab_sidebar(const TabFrame& frame) {
  const float s = frame.scale;
  const Theme& theme = theme::global(window().app()).active;
  const float width = tab_strip::side_list_width(workbench.tab_sidebar_width, s, frame.viewport_width);
  const float caption_width = (width - 4 - 16) / s;
  tab_overflow.clear();

  // The active tab back into view when the list was resized or the active
  // tab changed.
  const float row_h = tab_bar::kTabHeight * s, gap = 2 * s;
  const float height = side_list_scroll.viewport().size.height;
  const bool resized = !side_list_height || std::abs(height - *side_list_height) > 0.5f;
  if (resized || side_list_revealed != frame.active) {
    for (size_t i = 0; i < frame.unpinned.size(); ++i) {
      if (frame.unpinned[i].first.id != frame.active) continue;
      const float top = float(i) * (row_h + gap), bottom = top + row_h;
      // The toolkit's offsets are negative further down.
      const float scrolled = -side_list_scroll.offset().y;
      if (top < scrolled)
        side_list_scroll.set_offset({0, -top});
      else if (height > 0 && bottom > scrolled + height)
        side_list_scroll.set_offset({0, -(bottom - height)});
    }
    side_list_revealed = frame.active;
  }
  side_list_height = height;

  if (frame.drag_over) {
    const Bounds list = side_list_scroll.viewport();
    if (auto next = tab_strip::edge_scroll(-side_list_scroll.offset().y, side_list_scroll.max_offset().y, list,
                                           frame.drag_point, s)) {
      side_list_scroll.set_offset({0, -*next});
      window().refresh();
    }
  }

  // Only the rows the list can show are built, with a stand-in of their
  // height for those before and after: a frame costs what it shows.
  constexpr float inset = 8;
  const size_t count = frame.unpinned.size();
  std::vector<float> tops = tab_strip::side_row_tops(count, row_h, gap);
  const auto [first, last] =
      tab_strip::side_rows_shown(tops, row_h, -side_list_scroll.offset().y, window().viewport_size().height);
  std::vector<app::TabId> ids;
  ids.reserve(count);
  for (const tab_bar::CaptionedTab& tab : frame.unpinned) ids.push_back(tab.first.id);
  Div rows = div().id("tab-sidebar-list").flex_col().w_full().h_full().overflow_y_scroll()
                 .track_scroll(side_list_scroll).pad_x(px(inset)).pb(px(6 * s)).gap(px(gap));
  const float stand_in_before = first > 0 ? tab_strip::stand_in_height(0, tops[first], gap) : 0;
  const float stand_in_after = last < count ? tab_strip::stand_in_height(tops[last], tops[count], gap) : 0;
  rows.child(side_rows_probe(tab_layout, std::move(ids), std::move(tops), Size{caption_width * s, row_h}, inset));
  if (first > 0) rows.child(div().flex_none().h(px(stand_in_before)));
  for (size_t i = 0; i < count; ++i) {
    const tab_bar::CaptionedTab& tab = frame.unpinned[i];
    const bool built = i >= first && i < last;
    // The dragged row's picture follows the pointer even with its row out of view.
    if (!built && frame.dragged != tab.first.id) continue;
    AnyElement row =
        tab_in_strip(tab, tab.second.caption, tab_look(tab, caption_width, TabFit::Full, true, frame), frame);
    if (built) rows.child(std::move(row));
  }
  if (last < count) rows.child(div().flex_none().h(px(stand_in_after)));
  rows.child(tab_strip_space(1, s));
  Div area = div().id("tab-sidebar-area").relative().grow(1).shrink(1).basis(px(0)).min_h(px(0));
  area.child(tab_drag::layout_probe(tab_drag::record_strip(tab_layout)));
  area.child(std::move(rows));
  area.child(scroll_chrome_with(ScrollAreaId{"tab-sidebar-list"}, side_list_scroll, {}));

  Div column = div().id("tab-sidebar-column").flex_col().grow(1).shrink(1).basis(px(0)).h_full();
  column.child(tab_drag_listeners());
  column.child(std::move(area));
  column.child(div().id("tab-sidebar-footer").flex_row().pt(px(6 * s)).pb(px(4 * s)).pad_x(px(8)).child(new_tab_button()));

  Div handle = div().id("tab-sidebar-resize-handle").relative().h_full().w(px(4 * s)).flex_none()
                   .cursor(CursorStyle::ResizeLeftRight)
                   .hover([c = theme.colors.border.with_alpha(0.5f)](StyleBuilder& st) { st.bg(c); })
                   .child(tab_sidebar_resize_listeners());
  return into_any(div().id("side-list").flex_row().flex_none().w(px(width)).h_full().bg(strip_background(theme))
                      .child(std::move(column))
                      .child(std::move(handle))
                      .child(tab_frame_drag_layers(frame)));
}

}  // namespace quibra::ui
