/*
 * Turns a list of settings pages and a search text into the element tree for one frame. A filter
 * first walks pages, groups and rows and keeps the indices of what matches; render() then draws
 * from those indices, so they are good only for the same page list. What outlasts a frame sits in
 * one shared Impl, which the mouse closures also hold. An event changes that state and asks for a
 * refresh, and the next render() reads it back.
 */
#include "toolkit/components/settings_view.h"

#include <algorithm>

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

namespace {

// ASCII only: the settings' own texts are English, and a user's search
// for a non-ASCII letter still matches it byte for byte.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// Lowers only `hay`: the needle must come in lower-cased already, or a capital in it could never
// match.
bool contains(std::string_view hay, std::string_view needle) { return lower(hay).find(needle) != std::string::npos; }

}  // namespace

// Keywords are tried first because they count for both kinds of row; a custom row then stops
// before its title. The query "DARK" becomes "dark" and is found in the title "Dark mode", but a
// custom row with that title and no such keyword stays hidden.
bool settings_row_matches(const SettingsRow& row, std::string_view query) {
  std::string q = lower(query);
  if (q.empty()) return true;
  for (auto& k : row.keywords)
    if (contains(k, q)) return true;
  if (row.custom) return false;
  return contains(row.title, q) || (row.description && contains(*row.description, q));
}

// Keeps the caller's order, and each index counts in the unfiltered list. If only the third and
// sixth rows of the first group match, the result is page 0, group 0, rows {2, 5}.
SettingsVisible settings_visible(const std::vector<SettingsPage>& pages, std::string_view query) {
  SettingsVisible v;
  for (size_t p = 0; p < pages.size(); ++p) {
    SettingsVisible::Page page{p, {}};
    for (size_t g = 0; g < pages[p].groups.size(); ++g) {
      SettingsVisible::Group group{g, {}};
      const auto& rows = pages[p].groups[g].rows;
      for (size_t r = 0; r < rows.size(); ++r)
        if (settings_row_matches(rows[r], query)) group.rows.push_back(r);
      // A group without rows is dropped here even when there is no search, so a listed group has
      // at least one row.
      if (!group.rows.empty()) page.groups.push_back(std::move(group));
    }
    // Without a search a page shows even when empty.
    if (!page.groups.empty() || query.empty()) v.pages.push_back(std::move(page));
  }
  return v;
}

// Held by shared_ptr because the closures made in render() keep a copy, and may run when the
// SettingsView itself is gone.
struct SettingsView::Impl {
  TextInput search{TextInputOptions{.placeholder = "Search..."}};
  size_t page = 0;
  float width = SettingsView::kSidebarWidth;
  std::optional<std::pair<float, float>> resizing;  // mouse x and width at the press
  ScrollHandle scroll;
};

// The index isn't checked against a page list, as none is known yet; render() falls back to the
// first visible page when it fits none.
SettingsView::SettingsView(size_t initial_page) : impl_(std::make_shared<Impl>()) { impl_->page = initial_page; }
TextInput& SettingsView::search() { return impl_->search; }
size_t SettingsView::selected_page() const { return impl_->page; }
void SettingsView::select_page(size_t page) { impl_->page = page; }
float SettingsView::sidebar_width() const { return impl_->width; }
// A width of 100 becomes 160 and one of 500 becomes 360. No redraw is asked for here; the next
// render() reads the value.
void SettingsView::set_sidebar_width(float width) { impl_->width = std::clamp(width, kSidebarMin, kSidebarMax); }

AnyElement SettingsView::render(Window& w, ElementId id, const std::vector<SettingsPage>& pages) {
  auto impl = impl_;
  const Theme& t = theme_of(w);
  SettingsVisible visible = settings_visible(pages, impl->search.text());
  // The selected page may have dropped out of the search: show the first.
  const SettingsVisible::Page* shown = nullptr;
  // `shown` points into visible.pages, so that vector must stay unchanged for the rest of the
  // function. The fallback below leaves impl->page alone, so clearing the search brings the
  // selected page back.
  for (auto& p : visible.pages)
    if (p.index == impl->page) shown = &p;
  if (!shown && !visible.pages.empty()) shown = &visible.pages.front();

  Div list = div().flex_col().gap(px(2)).mt(px(8));
  for (auto& p : visible.pages) {
    // The highlight follows the page on show, not impl->page, so that list and content agree while
    // the fallback is in force.
    bool on = shown && shown->index == p.index;
    Div item = div()
                   .id(ElementId("page", p.index))
                   .flex()
                   .items_center()
                   .h(px(30))
                   .pad_x(px(10))
                   .rounded(t.radius)
                   .cursor_pointer()
                   .whitespace_nowrap()
                   .on_click([impl, i = p.index](const ClickEvent&, Window& w) {
                     // `i` is a copy of the page's index in the caller's list; the loop's `p` no
                     // longer exists when a click arrives.
                     impl->page = i;
                     w.refresh();
                   })
                   .child(text(pages[p.index].title).truncate());
    if (on) item.bg(t.colors.list_active).font_weight(500);
    else item.hover([c = t.colors.list_hover](StyleBuilder& s) { s.bg(c); });
    list.child(std::move(item));
  }
  Div sidebar = div()
                    .id("sidebar")
                    .flex_col()
                    .flex_none()
                    .w(px(impl->width))
                    .h_full()
                    .p(px(12))
                    .bg(t.colors.muted_background)
                    .child(impl->search.render(w, "search"))
                    .child(std::move(list));

  // The handle: a press starts resizing; the window-wide listeners follow the
  // mouse until the button comes up.
  Div handle = div()
                   .id("sidebar-resize")
                   .flex_none()
                   .w(px(5))
                   .h_full()
                   .ml(px(-3))
                   .border_l(1)
                   .border_color(t.colors.border)
                   .cursor(CursorStyle::ResizeLeftRight)
                   .on_mouse_down(MouseButton::Left, [impl](const MouseDownEvent& e, Window& w) {
                     // Keeps the starting point rather than the last position, so each move can
                     // work out the width afresh.
                     impl->resizing = std::make_pair(e.position.x, impl->width);
                     w.stop_propagation();
                   })
                   .child(canvas([impl](const Bounds&, Window& w) {
                     // The canvas has no size and paints nothing; its callback is there to
                     // register these listeners anew with each frame. They hear the mouse anywhere
                     // in the window, since the pointer soon leaves a 5 pixel handle.
                     w.on_mouse_event<MouseMoveEvent>([impl](const MouseMoveEvent& e, DispatchPhase p, Window& w) {
                       if (p != DispatchPhase::Capture || !impl->resizing) return;
                       // The release may have gone unseen, for instance outside the window, so a
                       // move without the left button also ends the drag.
                       if (e.pressed_button != MouseButton::Left) {
                         impl->resizing.reset();
                         return;
                       }
                       // Pressed at x 250 with width 250, a move to x 300 gives 250 + 300 - 250 =
                       // 300. At x 500 the width stops at 360, and it shrinks again only once the
                       // mouse is back left of 360, so the edge stays under the pointer.
                       float width = std::clamp(impl->resizing->second + e.position.x - impl->resizing->first,
                                                kSidebarMin, kSidebarMax);
                       // Past either limit the width stays put, and no frame is spent on such
                       // moves.
                       if (width != impl->width) {
                         impl->width = width;
                         w.refresh();
                       }
                     });
                     w.on_mouse_event<MouseUpEvent>([impl](const MouseUpEvent&, DispatchPhase p, Window&) {
                       if (p == DispatchPhase::Capture) impl->resizing.reset();
                     });
                   }).size(px(0)));

  // min_w(0) lets the column get narrower than its content, so long texts don't push the layout
  // wider than the window. The scroll handle lives in Impl because this Div is rebuilt each frame.
  Div content = div()
                    .id("page")
                    .flex_col()
                    .flex_1()
                    .min_w(px(0))
                    .h_full()
                    .overflow_y_scroll()
                    .track_scroll(impl->scroll)
                    .p(rems(1.5f))
                    .gap(rems(1.5f));
  // Reached when the search matches nothing, and also when the caller passes no pages at all.
  if (!shown) {
    content.items_center()
        .justify_center()
        .child(text("No matching settings").font_weight(600))
        .child(muted_text(w, "Try a different keyword."));
  } else {
    content.child(text(pages[shown->index].title).text_size(rems(1.25f)).font_weight(600));
    for (auto& vg : shown->groups) {
      const SettingsGroup& g = pages[shown->index].groups[vg.index];
      Div group = div().id(ElementId("group", vg.index)).flex_col().gap(px(4));
      group.child(text(g.title).font_weight(600).text_size(rems(0.9375f)));
      if (g.description) group.child(muted_text(w, *g.description));
      Div rows = div()
                     .flex_col()
                     .mt(px(4))
                     .rounded(t.radius + 2)
                     .border(1)
                     .border_color(t.colors.border)
                     .bg(t.colors.background);
      // `k` counts the visible rows, while vg.rows[k] is the row's place in the group. The id uses
      // the latter, so a row keeps its id while a search hides its neighbours.
      for (size_t k = 0; k < vg.rows.size(); ++k) {
        const SettingsRow& r = g.rows[vg.rows[k]];
        Div row = div()
                      .id(ElementId("row", vg.rows[k]))
                      .flex()
                      .items_center()
                      .gap(px(16))
                      .pad_x(px(14))
                      .pad_y(px(10));
        // The line goes above each row but the first visible one, where the box's own border
        // already is. With rows {2, 5} visible, only row 5 gets it.
        if (k > 0) row.border_t(1).border_color(t.colors.border);
        if (r.custom) {
          // Calling an empty std::function would throw, so a row without a control just stays
          // bare.
          if (r.control) row.child(div().flex_1().child(r.control(w)));
        } else {
          // The label takes the free width and may shrink, while the control beside it keeps its
          // own size.
          Div label = div().flex_col().flex_1().min_w(px(0)).gap(px(2)).child(text(r.title).font_weight(500));
          if (r.description) label.child(muted_text(w, *r.description));
          row.child(std::move(label));
          if (r.control) row.child(div().flex_none().child(r.control(w)));
        }
        rows.child(std::move(row));
      }
      group.child(std::move(rows));
      content.child(std::move(group));
    }
  }
  return into_any(std::move(div()
                                .id(std::move(id))
                                .flex()
                                .size_full()
                                .bg(t.colors.background)
                                .text_color(t.colors.foreground)
                                .text_size(rems(0.875f))
                                .child(std::move(sidebar))
                                .child(std::move(handle))
                                .child(std::move(content))));
}

}  // namespace quibra::toolkit
