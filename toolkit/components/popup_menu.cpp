/*
 * Draws a menu model as nested boxes and feeds clicks, hovers and keys back into it. render()
 * draws the first level, a level draws its rows, and the row of an open submenu draws the next
 * level inside itself, so the element tree follows the chain of open submenus. Scrolling and
 * submenu placement rely on bounds measured in the previous frame. A dismissal travels the other
 * way: the model calls back, a frame is woken, and the listeners run from a posted task.
 */
#include "toolkit/components/popup_menu.h"

#include <algorithm>
#include <map>
#include <set>

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

MenuItem custom_menu_row(std::string id, std::function<AnyElement(Window&, bool)> render,
                         std::function<void()> action) {
  MenuItem m;
  m.kind = MenuItem::Kind::Custom;
  m.id = std::move(id);
  m.action = std::move(action);
  // render_row casts this pointer back with an unchecked static_cast, so whatever an item carries
  // in `custom` has to be a CustomMenuRow.
  m.custom = std::make_shared<CustomMenuRow>(CustomMenuRow{std::move(render)});
  return m;
}

// The constructor fills the first six members by position, so their order here must match its
// initializer.
struct PopupMenu::Impl {
  ElementId id;
  MenuModel model;
  Point position;
  PopupMenuLook look;
  FocusHandle focus;
  std::vector<std::function<void(MenuDismissReason)>> listeners;
  // Null until the first render; the dismissal callback takes that to mean there is no loop to
  // post to yet.
  Platform* platform = nullptr;
  std::function<void()> wake;
  std::optional<FocusId> context;
  ScrollHandle scroll;
  std::optional<size_t> scrolled_to;  // the highlighted row last brought into view
  std::set<size_t> flipped;            // levels that open to the left
  std::map<size_t, float> lifted;      // levels moved up to stay above the bottom edge, by so much
  std::optional<FocusHandle> restore;

  // After an event that may have dismissed the menu.
  void after_event(Window& w) {
    // Focus goes back only if the menu still holds it, so an action that moved the focus elsewhere
    // keeps its choice.
    if (model.dismissed() && restore && focus.is_focused(w)) restore->focus(w);
  }
};

PopupMenu::PopupMenu(ElementId id, std::vector<MenuItem> items, Point position, PopupMenuLook look)
    : impl_(std::make_shared<Impl>(Impl{std::move(id), MenuModel(std::move(items)), position, look, {}, {}})) {
  // The model lives inside Impl, so a strong pointer in its callback would form a cycle and
  // neither would be freed.
  std::weak_ptr<Impl> weak = impl_;
  impl_->model.on_dismissed([weak](MenuDismissReason r) {
    auto s = weak.lock();
    if (!s) return;
    // The woken frame finds the model dismissed and draws an empty element in the menu's place.
    if (s->wake) s->wake();
    if (!s->platform) {
      for (auto& f : s->listeners) f(r);
      return;
    }
    // Later: a listener usually drops the menu whose row is running now.
    s->platform->post([s, r] {
      // The task's own pointer keeps Impl alive even if a listener drops the menu. Moving the list
      // out means a listener that registers another does not disturb the loop, and a second
      // dismissal would not call the same ones again.
      auto listeners = std::move(s->listeners);
      for (auto& f : listeners) f(r);
    });
  });
}

MenuModel& PopupMenu::model() { return impl_->model; }
Point PopupMenu::position() const { return impl_->position; }
const FocusHandle& PopupMenu::focus_handle() const { return impl_->focus; }
void PopupMenu::focus(Window& w) const { impl_->focus.focus(w); }
void PopupMenu::on_dismissed(std::function<void(MenuDismissReason)> f) { impl_->listeners.push_back(std::move(f)); }
void PopupMenu::set_action_context(std::optional<FocusId> focus) { impl_->context = focus; }
std::optional<FocusId> PopupMenu::action_context() const { return impl_->context; }
void PopupMenu::restore_focus_to(FocusHandle focus) { impl_->restore = focus; }

namespace {

Div render_level(Window& w, const std::shared_ptr<PopupMenu::Impl>& impl, size_t level);

Div render_row(Window& w, const std::shared_ptr<PopupMenu::Impl>& impl, size_t level, size_t index) {
  const Theme& t = theme_of(w);
  const MenuModel& m = impl->model;
  const MenuItem& item = m.level_items(level)[index];
  const float z = impl->look.scale;
  // render_level repeats this fallback when it looks up a row's bounds; if the two differed, the
  // highlighted row would not be found and scrolled to.
  ElementId rid = item.id.empty() ? ElementId("row", index) : ElementId(item.id);
  // Taken now because `rid` is moved into the row before the submenu path needs its text.
  const std::string rid_text = rid.text();
  // The negative side margins cancel the level's padding of 4 * z, so the line spans the box from
  // border to border.
  if (item.kind == MenuItem::Kind::Separator)
    return std::move(div().id(std::move(rid)).h(px(1)).my(px(4 * z)).mx(px(-4 * z)).bg(t.colors.border));
  if (item.kind == MenuItem::Kind::Label)
    return std::move(div()
                         .id(std::move(rid))
                         .flex()
                         .items_center()
                         .h(px(24 * z))
                         .pad_x(px(8 * z))
                         .text_size(px(12 * z))
                         .font_weight(600)
                         .text_color(t.colors.muted_foreground)
                         .child(text(item.label)));

  const bool highlighted = m.highlighted(level) == index;
  // A row is open when a deeper level exists and this row opened it: for row 2 of level 0 that
  // takes a depth of at least 2 and opener(1) == 2.
  const bool open = m.depth() > level + 1 && m.opener(level + 1) == index;
  Div row = div()
                .id(std::move(rid))
                .relative()
                .flex()
                .items_center()
                .gap(px(8 * z))
                .min_h(px(26 * z))
                .pad_x(px(8 * z))
                .rounded(std::max(0.f, t.radius - 2))
                .whitespace_nowrap();
  if (highlighted || open) row.bg(t.colors.accent_background).text_color(t.colors.accent_foreground);
  // Set after the highlight colours, so a disabled row keeps muted text even when highlighted.
  if (item.disabled) row.text_color(t.colors.muted_foreground);
  if (item.selectable()) {
    // The preview callback is copied into the handler, since `item` is a reference into the model.
    // It hears both enter and leave, while the model is told of enters alone.
    row.on_hover([impl, level, index, preview = item.on_hover](bool in, Window& w) {
      if (impl->model.dismissed()) return;
      if (preview) preview(in);
      if (!in) return;
      impl->model.hover(level, index);
      w.refresh();
    });
    row.on_click([impl, level, index](const ClickEvent&, Window& w) {
      impl->model.click(level, index);
      // With the menu rendered, listeners are only posted by the click, so the focus is restored
      // before they run and they may still move it.
      impl->after_event(w);
      w.refresh();
    });
  }
  const auto* custom = static_cast<const CustomMenuRow*>(item.custom.get());
  if (item.kind == MenuItem::Kind::Custom) {
    if (custom && custom->render) row.child(custom->render(w, highlighted));
    else row.child(text(item.label));
    return row;
  }
  if (item.kind == MenuItem::Kind::Submenu && custom && custom->render) {
    // Drawn by the menu's own rows, so that its label lines up with theirs.
    row.child(custom->render(w, highlighted || open));
  } else {
    // The box takes its width even when unchecked, which keeps the labels of checked and unchecked
    // rows aligned.
    Div check = div().flex().items_center().justify_center().flex_none().size(px(14 * z));
    if (item.checked) check.child(svg(icons::check()).size(px(12 * z)));
    row.child(std::move(check));
    if (item.icon) row.child(svg_asset(*item.icon).size(px(14 * z)).flex_none());
    row.child(text(item.label).flex_1());
    if (item.key_hint)
      row.child(std::move(div().text_color(t.colors.muted_foreground).child(key_caps(w, *item.key_hint))));
  }
  if (item.kind == MenuItem::Kind::Submenu) {
    row.child(svg(icons::chevron_right()).size(px(12 * z)).flex_none());
    if (open) {
      // A submenu that ran past the window's right edge in the last frame
      // opens to the left of its row instead.
      std::string path = rid_text + "/" + ElementId("level", level + 1).text();
      const auto [at, opened] = impl->lifted.try_emplace(level + 1, 0.f);
      // A std::map reference survives inserts, so `lift` can still be read after render_level has
      // added entries for deeper levels.
      float& lift = at->second;
      const float lift_before = lift;
      const bool flipped_before = impl->flipped.contains(level + 1);
      if (auto last = w.element_bounds(path)) {
        if (last->right() > w.viewport_size().width - 8) impl->flipped.insert(level + 1);
        // One that ran past the bottom edge moves up by as much, though
        // never above the top.
        const float top = last->top() + lift, bottom = last->bottom() + lift;
        lift = std::clamp(bottom - (w.viewport_size().height - 8), 0.f, std::max(0.f, top - 8));
      }
      // Its place is judged by the frame that drew it: another frame follows
      // the first one and any that moved it, even with no event to ask.
      if (opened || lift != lift_before || impl->flipped.contains(level + 1) != flipped_before) w.refresh();
      Div sub = render_level(w, impl, level + 1);
      // At scale 1 the 5 is the box's border of 1 plus its padding of 4, which puts the submenu's
      // first row level with the row that opened it.
      sub.absolute().top(px(-5 * z - lift));
      if (impl->flipped.contains(level + 1)) sub.right(pct(100)).mr(px(4 * z));
      else sub.left(pct(100)).ml(px(4 * z));
      row.child(std::move(sub));
    } else {
      impl->flipped.erase(level + 1);
      impl->lifted.erase(level + 1);
    }
  }
  return row;
}

Div render_level(Window& w, const std::shared_ptr<PopupMenu::Impl>& impl, size_t level) {
  const Theme& t = theme_of(w);
  const float z = impl->look.scale;
  // The left press stops at the box because the layer around it treats one that arrives there as a
  // cancel.
  Div box = div()
                .id(ElementId("level", level))
                .flex_col()
                .min_w(px(impl->look.min_width * z))
                .p(px(4 * z))
                .rounded(t.radius)
                .border(1)
                .border_color(t.colors.border)
                .bg(t.colors.popover_background)
                .text_color(t.colors.popover_foreground)
                .text_size(px(std::round(t.font_size * 0.875f * z)))
                .shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                .block_mouse()
                .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  if (level == 0 && impl->look.max_height) {
    box.max_h(px(*impl->look.max_height * z)).overflow_y_scroll().track_scroll(impl->scroll);
    // A row the keyboard highlighted comes into view, by where the last
    // frame put it.
    auto hl = impl->model.highlighted(0);
    // Each newly highlighted row is scrolled to once, so the wheel can then move the list away
    // from it. `scrolled_to` is set only when bounds are known, which leaves a later frame to try
    // again.
    if (hl && hl != impl->scrolled_to) {
      const MenuItem& item = impl->model.level_items(0)[*hl];
      // The path spells out the ids of the layer, the first level's box and the row; changing one
      // of them means changing it here too.
      std::string path = impl->id.text() + "/level[0]/" +
                         (item.id.empty() ? ElementId("row", *hl).text() : ElementId(item.id).text());
      Bounds view = impl->scroll.viewport();
      if (auto row = w.element_bounds(path); row && !view.empty()) {
        impl->scrolled_to = hl;
        Point off = impl->scroll.offset();
        // The view is narrowed by the box padding. At scale 1, in a view from 100 to 300, a row
        // ending at 320 passes the limit of 296 and lowers the offset by 24; a row starting at 90
        // raises it by 14.
        float top = view.top() + 4 * z, bottom = view.bottom() - 4 * z;
        if (row->top() < top) off.y += top - row->top();
        else if (row->bottom() > bottom) off.y -= row->bottom() - bottom;
        impl->scroll.set_offset(off);
      }
    }
  }
  const auto& items = impl->model.level_items(level);
  for (size_t i = 0; i < items.size(); ++i) box.child(render_row(w, impl, level, i));
  return box;
}

}  // namespace

AnyElement PopupMenu::render(Window& w) {
  auto impl = impl_;
  // Stored before the dismissed check and on each frame, since the dismissal callback has no
  // window to ask.
  impl->platform = &w.platform();
  impl->wake = w.waker();
  if (impl->model.dismissed()) return into_any(div());
  Div menu = render_level(w, impl, 0);
  menu.track_focus(impl->focus)
      .key_context("PopupMenu")
      .on_key_down([impl](const KeyDownEvent& e, Window& w) {
        // Keys the model does not take are left to propagate.
        if (impl->model.handle_key(e.keystroke)) {
          impl->after_event(w);
          w.stop_propagation();
          w.refresh();
        }
      });
  auto cancel = [impl](const MouseDownEvent&, Window& w) {
    impl->model.cancel();
    // Must follow cancel(), as it acts only on a model already dismissed.
    impl->after_event(w);
    w.refresh();
  };
  Div layer = div()
                  .id(impl->id)
                  .on_mouse_down(MouseButton::Left, cancel)
                  .on_mouse_down(MouseButton::Right, cancel)
                  .child(anchored().position(impl->position).margin(8).child(std::move(menu)));
  return overlay_layer(w, std::move(layer), 20);
}

}  // namespace quibra::toolkit
