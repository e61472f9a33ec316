/*
 * Draws a query field above grouped rows and keeps one highlighted row, counted as a flat index
 * across all groups. Each render takes fresh groups from the caller, clamps the highlight to them,
 * builds the rows and, if the highlight moved other than by the mouse, scrolls it into view. The
 * event handlers share the state object, so what they change is what the next render reads. Enter
 * turns the flat index back into a group and row, using the groups kept from the last frame.
 */
#include "toolkit/components/command_list.h"

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

namespace {
// These heights must match what is drawn: the scroll position is summed from them, not measured.
constexpr float kRowHeight = 32;
constexpr float kTitleHeight = 26;
}  // namespace

// Walks the groups, taking each size off the index. With groups of 2 and 3 rows, index 3 skips the
// first group and becomes group 1, row 1; index 5 is past the end and gives none. Empty groups are
// passed over.
std::optional<CommandListPosition> command_list_position(const std::vector<CommandListGroup>& groups, size_t flat) {
  for (size_t g = 0; g < groups.size(); ++g) {
    if (flat < groups[g].items.size()) return CommandListPosition{g, flat};
    flat -= groups[g].items.size();
  }
  return std::nullopt;
}

struct CommandList::Impl {
  TextInput query;
  bool busy = false;
  size_t highlighted = 0;
  std::string last_query;
  ScrollHandle scroll;
  // The row the list was last scrolled for. The start value matches no row, so the first frame
  // with rows runs the scroll step.
  size_t scrolled_to = size_t(-1);
};

CommandList::CommandList(std::string placeholder) : impl_(std::make_shared<Impl>()) {
  impl_->query.set_placeholder(std::move(placeholder));
}

TextInput& CommandList::query() { return impl_->query; }
const std::string& CommandList::text() const { return impl_->query.text(); }
void CommandList::set_busy(bool b) { impl_->busy = b; }
bool CommandList::busy() const { return impl_->busy; }
size_t CommandList::highlighted() const { return impl_->highlighted; }

void CommandList::move(int step, size_t total) {
  if (total == 0) return;
  // A C++ remainder keeps the sign of its left side, so a negative result is lifted by n: from row
  // 0 of 5, a step of -1 gives -1 and then 4.
  long n = long(total), at = (long(impl_->highlighted) + step) % n;
  impl_->highlighted = size_t(at < 0 ? at + n : at);
}

AnyElement CommandList::render(Window& w, ElementId id, std::vector<CommandListGroup> groups, CommandListOptions o) {
  // The handlers copy this shared pointer, so the state they use lasts even if the CommandList
  // object is gone.
  auto impl = impl_;
  const Theme& t = theme_of(w);
  size_t total = 0;
  for (auto& g : groups) total += g.items.size();
  // A new query starts at the top.
  if (impl->query.text() != impl->last_query) {
    impl->last_query = impl->query.text();
    impl->highlighted = 0;
  }
  // The caller may pass fewer rows than last frame: with 5 rows now, a highlight of 7 becomes 4,
  // and an empty list resets it to 0.
  if (impl->highlighted >= total) impl->highlighted = total ? total - 1 : 0;

  // Shared so that the rows and the key handler use one callback instead of each copying it.
  auto confirm = std::make_shared<std::function<void(CommandListPosition, Window&)>>(std::move(o.on_confirm));

  Div field = div()
                  .flex()
                  .items_center()
                  .gap(px(8))
                  .child(div().flex_1().child(impl->query.render(w, "query")));
  if (impl->busy) field.child(progress_circle(w, 0.3f, 14));

  Div list = div().id("list").flex_col().max_h(px(o.max_list_height)).overflow_y_scroll().track_scroll(impl->scroll);
  float y = 0, highlighted_top = 0;
  size_t flat = 0;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    CommandListGroup& g = groups[gi];
    if (g.title) {
      list.child(div()
                     .id(ElementId("group", gi))
                     .flex()
                     .items_end()
                     .h(px(kTitleHeight))
                     .pad_x(px(8))
                     .pb(px(4))
                     .text_size(px(12))
                     .font_weight(600)
                     .text_color(t.colors.muted_foreground)
                     .child(toolkit::text(*g.title)));
      y += kTitleHeight;
    }
    for (size_t ri = 0; ri < g.items.size(); ++ri, ++flat) {
      CommandListItem& item = g.items[ri];
      bool hl = flat == impl->highlighted;
      if (hl) highlighted_top = y;
      Div row = div()
                    .id(ElementId("item", flat))
                    .flex()
                    .items_center()
                    .gap(px(8))
                    .h(px(kRowHeight))
                    .flex_none()
                    .pad_x(px(8))
                    .rounded(t.radius)
                    .whitespace_nowrap()
                    .cursor_pointer()
                    .on_hover([impl, flat](bool in, Window& w) {
                      if (in && impl->highlighted != flat) {
                        impl->highlighted = flat;
                        impl->scrolled_to = flat;  // the mouse chose it: no scrolling
                        w.refresh();
                      }
                    })
                    .on_click([confirm, pos = CommandListPosition{gi, ri}](const ClickEvent&, Window& w) {
                      if (*confirm) (*confirm)(pos, w);
                      w.refresh();
                    });
      if (hl) row.bg(t.colors.list_active);
      if (item.disabled) row.text_color(t.colors.muted_foreground);
      if (item.current) row.font_weight(600);
      if (item.render) row.child(item.render(w, hl));
      else row.child(toolkit::text(item.label).truncate().flex_1().min_w(px(0)));
      list.child(std::move(row));
      y += kRowHeight;
    }
  }
  // Keep the highlighted row in view when the keyboard moved it.
  if (total && impl->scrolled_to != impl->highlighted) {
    impl->scrolled_to = impl->highlighted;
    float view = std::min(o.max_list_height, y);
    Point off = impl->scroll.offset();
    if (highlighted_top + off.y < 0) off.y = -highlighted_top;
    // Offsets are negative once scrolled down. With a view of 400 and a row at 640, the row ends
    // at 672, so the offset becomes 400 - 640 - 32 = -272 and the row sits at the bottom edge.
    if (highlighted_top + kRowHeight + off.y > view) off.y = view - highlighted_top - kRowHeight;
    impl->scroll.set_offset(off);
  }

  Div box = div()
                .id(std::move(id))
                .flex_col()
                .gap(px(8))
                .key_context("CommandList")
                .on_key_down([impl, confirm, total, groups = std::make_shared<std::vector<CommandListGroup>>(
                                                            std::move(groups))](const KeyDownEvent& e, Window& w) {
                  const Keystroke& k = e.keystroke;
                  // Keys held with a modifier are left alone, so shortcuts can reach other
                  // handlers.
                  if (k.modifiers.any()) return;
                  if (k.key == "up" || k.key == "down") {
                    size_t before = impl->highlighted;
                    if (total) {
                      // Adding total before taking one off keeps the unsigned value from going
                      // below zero: from row 0 of 5, up gives 4.
                      impl->highlighted = k.key == "down" ? (before + 1) % total : (before + total - 1) % total;
                    }
                    w.stop_propagation();
                    w.refresh();
                  } else if (k.key == "enter") {
                    w.stop_propagation();
                    // With no rows there is no position, so Enter is consumed but nothing is
                    // confirmed.
                    if (auto pos = command_list_position(*groups, impl->highlighted); pos && *confirm)
                      (*confirm)(*pos, w);
                    w.refresh();
                  }
                })
                .child(std::move(field));
  if (total) box.child(std::move(list));
  else if (!o.empty_text.empty())
    box.child(div()
                  .id("empty")
                  .flex()
                  .justify_center()
                  .pad_y(px(16))
                  .text_color(t.colors.muted_foreground)
                  .child(toolkit::text(o.empty_text)));
  if (o.footer)
    box.child(std::move(div()
                            .flex()
                            .items_center()
                            .pt(px(8))
                            .border_t(1)
                            .border_color(t.colors.border)
                            .text_size(px(12))
                            .text_color(t.colors.muted_foreground)
                            .child(std::move(o.footer))));
  return into_any(std::move(box));
}

}  // namespace quibra::toolkit
