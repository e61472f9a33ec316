/*
 * Draws the notification list as cards in an overlay layer and arranges the frame in which the
 * next card expires. Each render drops expired cards, posts a timer if one is needed, then builds
 * the cards from what is left. The handlers on a card change the shared list by the entry's key
 * and ask for a refresh, so the change reaches the screen through another render. Handlers share
 * ownership of the state, while a posted timer refers to it weakly.
 */
#include "toolkit/components/notifications_view.h"

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

using Clock = NotificationList::Clock;

struct Notifications::Impl {
  NotificationList list;
  // The expiry the latest timer was posted for; empty before the first one and again once a timer
  // has fired.
  std::optional<Clock::time_point> timer_for;

  // One timer at a time, for the earliest card due to hide.
  void schedule(Window& w, const std::shared_ptr<Impl>& self) {
    auto next = list.next_expiry();
    // A timer due no later than the next expiry is enough, since its frame comes back here. With
    // one posted for 5 s, a next expiry at 8 s posts nothing, while one at 3 s posts another; the
    // 5 s timer is not cancelled and still wakes a frame.
    if (!next || (timer_for && *timer_for <= *next)) return;
    timer_for = next;
    // The cast drops the fraction of a millisecond, so 2999.6 ms becomes 2999; the 10 ms added
    // below keep the frame from arriving before the card is due. An expiry already past counts as
    // 0.
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
    std::weak_ptr<Impl> weak = self;
    auto wake = w.waker();
    // The frame that follows expires the card and schedules the next timer.
    w.platform().post_after(std::max(delay, std::chrono::milliseconds(0)) + std::chrono::milliseconds(10),
                            [weak, wake] {
                              if (auto s = weak.lock()) {
                                // Cleared before waking: the old time is earlier than the expiries
                                // still to come, so leaving it would make schedule() return
                                // without posting again.
                                s->timer_for.reset();
                                wake();
                              }
                            });
  }
};

Notifications::Notifications() : impl_(std::make_shared<Impl>()) {}

NotificationList& Notifications::list() { return impl_->list; }

void Notifications::push(Window& w, Notification n) {
  impl_->list.push(std::move(n), Clock::now());
  w.refresh();
}

void Notifications::close(Window& w, const NotificationId& id) {
  if (impl_->list.close(id)) w.refresh();
}

namespace {

const std::shared_ptr<const std::string>& type_icon(NotificationType t) {
  switch (t) {
    case NotificationType::Success:
      return icons::success();
    case NotificationType::Warning:
      return icons::warning();
    case NotificationType::Error:
      return icons::error();
    case NotificationType::Info:
      break;
  }
  return icons::info();
}

Rgba type_color(const Theme& t, NotificationType type) {
  switch (type) {
    case NotificationType::Success:
      return t.colors.success;
    case NotificationType::Warning:
      return t.colors.warning;
    case NotificationType::Error:
      return t.colors.danger_background;
    case NotificationType::Info:
      break;
  }
  return t.colors.info;
}

}  // namespace

AnyElement Notifications::render(Window& w) {
  auto impl = impl_;
  // Expiry comes first, so that schedule() looks at the cards that remain and the empty check sees
  // the final list.
  impl->list.expire(Clock::now());
  impl->schedule(w, impl);
  if (impl->list.empty()) return into_any(div());
  const Theme& t = theme_of(w);
  Div stack = div().flex_col().gap(px(8)).w(px(340)).max_w(pct(100));
  for (const auto& e : impl->list.entries()) {
    const Notification& n = e.notification;
    uint64_t key = e.key;
    // Without an identity of its own, a card is told apart by its entry key.
    ElementId id = n.id ? (n.id->index ? ElementId(n.id->name, *n.id->index) : ElementId(n.id->name))
                        : ElementId("notification", key);
    Div body = div().flex_col().flex_1().min_w(px(0)).gap(px(2));
    if (n.title) body.child(text(*n.title).font_weight(600));
    body.child(text(n.message).text_color(n.title ? t.colors.muted_foreground : t.colors.popover_foreground));
    Div top = div()
                  .flex()
                  .items_start()
                  .gap(px(10))
                  .child(svg(type_icon(n.type)).size(px(16)).color(type_color(t, n.type)).mt(px(1)).flex_none())
                  .child(std::move(body))
                  .child(icon_button(
                      w, "close", icons::close(),
                      [impl, key](Window& w) {
                        // The handlers hold the key, not a reference to the entry, as the list may
                        // have changed by the time they run.
                        impl->list.close_key(key);
                        w.refresh();
                      },
                      {.size = ButtonSize::Small}));
    Div card = div()
                   .id(std::move(id))
                   .flex_col()
                   .gap(px(10))
                   .p(px(12))
                   .rounded(t.radius + 2)
                   .border(1)
                   .border_color(t.colors.border)
                   .bg(t.colors.popover_background)
                   .text_color(t.colors.popover_foreground)
                   .text_size(rems(0.875f))
                   .shadow({Rgba::hex(0x00000030), {0, 4}, 14, 0})
                   .block_mouse()
                   .on_hover([impl, key](bool in, Window& w) {
                     // The refresh lets render() schedule again in case the hover moved the
                     // expiry.
                     impl->list.set_hovered(key, in, Clock::now());
                     w.refresh();
                   })
                   .on_click([impl, key](const ClickEvent&, Window& w) {
                     if (impl->list.click_body(key)) w.refresh();
                   })
                   .child(std::move(top));
    if (n.on_click) card.cursor_pointer();
    if (!n.buttons.empty()) {
      Div row = div().flex().justify_end().gap(px(6));
      for (size_t i = 0; i < n.buttons.size(); ++i) {
        const NotificationButton& b = n.buttons[i];
        row.child(std::move(
            button(w, ElementId(b.id), b.label,
                   [impl, key, i](Window& w) {
                     impl->list.click_button(key, i);
                     w.refresh();
                   },
                   {.variant = b.primary ? ButtonVariant::Primary : ButtonVariant::Secondary,
                    .size = ButtonSize::Small})
                // The card's body must not see a button's click.
                .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w) { w.stop_propagation(); })));
      }
      card.child(std::move(row));
    }
    stack.child(std::move(card));
  }
  // The layer itself lets the mouse through; only the cards take it.
  Div layer = div().id("notifications").flex_col().justify_end().items_end().p(px(16)).child(std::move(stack));
  return overlay_layer(w, std::move(layer), 30);
}

}  // namespace quibra::toolkit
