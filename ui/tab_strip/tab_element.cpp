// One tab as the user sees it, in the strip or in the side list: its icon,
// fitted caption, unsaved mark, close button and hover card, and the mouse
// handling that activates, closes, drags and opens its menu.
#include <string>

#include "toolkit/components/controls.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"
#include "ui/tab_strip/drop.h"
#include "ui/shell/root_marks.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_hover.h"

namespace quibra::ui {

using namespace toolkit;

namespace tab_bar {

// The switch has no default, so a compiler can warn about a kind that was left out; the last
// return covers a value that matches no case.
const char* kind_icon(TabKind kind) {
  switch (kind) {
    case TabKind::Compare: return "icons/columns-2.svg";
    case TabKind::Explore: return "icons/compass.svg";
    case TabKind::Settings: return "icons/settings.svg";
    case TabKind::Repository: return "icons/git-branch.svg";
  }
  return "icons/compass.svg";
}

// Derives the tab colours from the theme. Where a colour is weakened its own alpha is multiplied,
// not replaced, so a theme's translucency survives: a foreground alpha of 0.5 becomes 0.39 for
// inactive text.
TabColors tab_colors(const Theme& theme) {
  TabColors c;
  c.strip = theme.colors.muted_background;
  c.active = theme.colors.background;
  c.border = theme.colors.border;
  c.accent = theme.colors.primary_background;
  c.text_active = theme.colors.foreground;
  c.text_inactive = theme.colors.foreground.with_alpha(theme.colors.foreground.a * 0.78f);
  c.muted = theme.colors.muted_foreground;
  c.unsaved = theme.colors.warning;
  c.warning = theme.colors.warning;
  c.button_hover = theme.colors.secondary_hover.with_alpha(theme.colors.secondary_hover.a * 0.5f);
  // The active-tab colour over the strip at half strength.
  c.hover = Rgba{(c.active.r + c.strip.r) / 2, (c.active.g + c.strip.g) / 2, (c.active.b + c.strip.b) / 2, 1};
  return c;
}

}  // namespace tab_bar

// Builds the row in order: icon, mark, caption, dot, close button. With look.image set it draws
// the same parts under different element ids and attaches no mouse handlers, hover styles or
// tooltips, so a picture of a tab doesn't share ids with the live row or react to input.
AnyElement UiRoot::tab_element(const app::Tab& tab, const LabelLines& lines, const TabLook& look,
                               const app::tab_caption::CaptionInput& hover_input, const HoverPalette& palette) {
  const float s = look.scale;
  const Theme& theme = theme::global(window().app()).active;
  const tab_bar::TabColors colors = tab_bar::tab_colors(theme);
  const app::TabId id = tab.id;
  // The group name links the whole row to the dot and × inside the close button, so hovering
  // anywhere on the tab swaps them. It differs per tab and between row and picture, which keeps
  // one from triggering the other.
  const std::string group = (look.image ? "tab-image-" : "tab-") + std::to_string(id.value);
  const Rgba background = look.active ? colors.active : colors.strip;
  const LabelSegment* mark = tab_labels::folder_mark(lines);
  // Filled only when the caption has a folder mark. Both chips below dereference it unchecked, so
  // tab_parts, which is told whether a mark exists, must not ask for a chip without one.
  std::optional<std::pair<Rgba, Rgba>> mark_ink;
  if (mark) mark_ink = tab_bar::mark_colors(mark->tone, background);

  // The leading icon: a folder warning wins over a link, which wins over the kind.
  std::optional<tab_hover::Note> note;
  std::string icon = tab_bar::kind_icon(look.kind);
  Rgba icon_color = colors.muted;
  // The placeholder id skips the folder lookup and goes on to the link test. A mark found here
  // also leaves a note, which the hover card later shows above the paths in the icon's colour.
  if (auto m = id == tab_bar::kPlaceholder ? std::nullopt : root_mark(id)) {
    icon = "icons/triangle-alert.svg";
    icon_color = m->kind == RootMarkKind::Missing ? colors.warning : colors.unsaved;
    note = tab_hover::Note{m->tooltip, icon_color};
  } else if (tab_is_linked(id)) {
    icon = "icons/link.svg";
  }
  const tab_bar::TabParts parts = tab_bar::tab_parts(look, mark != nullptr);
  AnyElement leading;
  // Inside a chip the icon is drawn in the mark's ink, chosen to go with the chip's fill, and
  // icon_color is not used.
  if (parts.icon_chip) {
    leading = into_any(div().id(ElementId("tab-icon", id.value)).size(px(28 * s)).rounded(7 * s)
                           .bg(mark_ink->first).flex().items_center().justify_center().flex_none()
                           .child(svg_asset(icon).color(mark_ink->second).size(px(16 * s))));
  } else {
    leading = into_any(div().id(ElementId("tab-icon", id.value)).flex_none().flex().items_center()
                           .child(svg_asset(std::move(icon)).color(icon_color).size(px(16 * s))));
  }

  // look.width is unscaled and is multiplied by the scale here; passing a width that is already
  // scaled would apply it twice.
  Div row = div().id(ElementId(std::string_view(look.image ? "tab-image" : "tab-row"), id.value)).group(group).flex_row()
                .flex_none().relative().items_center().w(px(look.width * s)).h(px(tab_bar::kTabHeight * s))
                .rounded(8 * s);
  if (look.drag_source) row.opacity(0.35f);
  // The side list records its rows by its own rule.
  if (!look.image && !look.side_list) row.child(tab_drag::layout_probe(tab_drag::record_tab(tab_layout, id)));
  switch (look.fit) {
    case TabFit::Full:
    case TabFit::Collapsed:
    case TabFit::Initials: row.pl(px(10 * s)).pr(px(6 * s)).gap(px(8 * s)); break;
    case TabFit::Mark: row.pl(px(10 * s)).pr(px(4 * s)).gap(px(4 * s)); break;
    case TabFit::IconOnly: row.justify_center(); break;
  }
  if (look.active) {
    row.bg(colors.active);
    // The accent is an absolute overlay covering the row, with one coloured edge: left in the side
    // list, top in the strip. Being out of the flow, it doesn't shift the icon or caption, and it
    // repeats the row's corner radii so that its edge follows the same curve.
    Div accent = div().absolute().inset(px(0)).border_color(colors.accent);
    if (look.side_list) {
      row.border(1).border_color(colors.border);
      accent.border_l(1 * s).corner_radii({8 * s, 0, 0, 8 * s});
    } else {
      row.border_t(1).border_l(1).border_r(1).border_color(colors.border).corner_radii({8 * s, 8 * s, 0, 0});
      accent.border_t(1 * s).corner_radii({8 * s, 8 * s, 0, 0});
    }
    row.child(std::move(accent));
  } else if (!look.image) {
    row.hover([c = colors.hover](StyleBuilder& st) { st.bg(c); });
  }

  // The handlers may run after the view is gone, so they hold a weak handle and do nothing when it
  // can't be upgraded. They capture the id by value, not the tab reference, which is valid only
  // during this call.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  if (!look.image) {
    row.on_click([self, id](const ClickEvent&, Window&) {
      auto r = self.upgrade();
      if (!r) return;
      // When activation reports false the refresh is skipped.
      if (!r->get().state.activate_tab(id)) return;
      r->get().refresh();
    });
    // The left press just reports where the pointer went down, as the possible start of a drag.
    // Activation is left to the click handler.
    row.on_mouse_down(MouseButton::Left, [self, id](const MouseDownEvent& e, Window&) {
      if (auto r = self.upgrade()) r->get().tab_drag_pressed(id, e.position);
    });
    row.on_mouse_down(MouseButton::Right, [self, id](const MouseDownEvent& e, Window& w) {
      w.stop_propagation();
      auto r = self.upgrade();
      // The tab may have been closed since this row was built, so its id is looked up again before
      // a menu opens for it.
      if (!r || !r->get().state.tabs().index_of(id)) return;
      r->get().open_tab_menu(id, e.position);
    });
    // While a drag is active no card is attached, so resting on a tab then shows nothing.
    if (!look.drag_active) {
      row.tooltip(tab_hover::card_tooltip(hover_input, palette, note, theme, s));
    }
  }

  row.child(std::move(leading));
  if (parts.mark_chip)
    row.child(div().id(ElementId("tab-mark", id.value)).flex_none().rounded(3 * s).pad_x(px(3 * s))
                  .text_size(px(12 * s)).bg(mark_ink->first).text_color(mark_ink->second)
                  .child(visible_text::for_display(mark->text, true)));
  // The spacer takes up the free width and pushes whatever follows it, such as the close button,
  // to the right end.
  if (look.fit == TabFit::Mark) row.child(div().flex_1());
  if (parts.caption) {
    // The zero minimum width lets the caption shrink below the natural width of its text. Without
    // it a long caption could push the close button out of the fixed-width row.
    Div caption = div().id(ElementId("tab-caption", id.value)).flex_col().gap(px(2 * s)).flex_1().min_w(px(0))
                      .overflow_hidden();
    for (const LabelLine& line : lines)
      caption.child(tab_bar::caption_line(line, look.active ? colors.text_active : colors.text_inactive, colors.muted,
                                          background, s));
    row.child(std::move(caption));
  }
  if (parts.corner_dot)
    row.child(div().id(ElementId(std::string_view(look.image ? "tab-image-dot" : "tab-dot"), id.value)).absolute()
                  .top(px(6 * s)).right(px(6 * s)).size(px(7 * s)).rounded(3.5f * s).bg(colors.unsaved));

  if (parts.close) {
    Div close = div().id(ElementId(std::string_view(look.image ? "tab-image-close" : "tab-close"), id.value)).size(px(20 * s))
                    .flex_none().relative().rounded(4 * s).flex().items_center().justify_center().cursor_pointer();
    if (!look.image) {
      close.hover([c = colors.button_hover](StyleBuilder& st) { st.bg(c); })
          .tooltip([](Window& w) { return into_any(tooltip_content(w, "Close Tab")); })
          .on_click([self, id](const ClickEvent&, Window& w) {
            // Keeps the click from reaching the row's own click handler, which would activate the
            // tab being closed.
            w.stop_propagation();
            auto r = self.upgrade();
            // Guards against a second click arriving for a tab that has already gone.
            if (!r || !r->get().state.tabs().index_of(id)) return;
            r->get().request_close_tab(id);
            r->get().refresh();
          });
    }
    Svg x = svg_asset("icons/x.svg").color(colors.muted).size(px(12 * s));
    // An unsaved tab shows the dot until the row is hovered, then the ×. Both stay in the tree and
    // only their opacity changes; the dot is absolute, so the × keeps its place and nothing moves
    // during the swap.
    if (parts.close_dot) {
      close.child(div().id(ElementId(std::string_view(look.image ? "tab-image-unsaved" : "tab-unsaved"), id.value)).absolute()
                      .size(px(8 * s)).rounded(4 * s).bg(colors.unsaved)
                      .group_hover(group, [](StyleBuilder& st) { st.opacity(0); }));
      close.child(div().id(ElementId(std::string_view(look.image ? "tab-image-x" : "tab-x"), id.value)).opacity(0).flex()
                      .group_hover(group, [](StyleBuilder& st) { st.opacity(1); })
                      .child(std::move(x)));
    } else {
      close.child(div().id(ElementId(std::string_view(look.image ? "tab-image-x" : "tab-x"), id.value)).flex().child(std::move(x)));
    }
    row.child(std::move(close));
  }
  return into_any(std::move(row));
}

}  // namespace quibra::ui
