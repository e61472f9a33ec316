// The size and modified cells of entry rows, the columns chevron, the hover
// group and the pinned ground. Nothing here keeps state: every piece is
// built again each frame from what the row passes in.
#include "ui/explorer/item_columns.h"

#include <cmath>

#include "toolkit/components/controls.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/explorer/row.h"
#include "ui/frame/ui_root.h"
#include "view/item_details.h"

namespace quibra::ui {

namespace item_columns {

// Decides what the two cells read before any element exists. A width of zero or less means the
// column is hidden and gives no cell. `other` holds the values of the row compared against;
// without it neither cell is highlighted.
CellPlan plan_cells(const ColumnValues& own, const std::optional<ColumnValues>& other, float size_width,
                    float modified_width) {
  CellPlan plan;
  // A missing size draws no cell even when the column is shown, so such a row cannot show a size
  // difference itself. With 0 bytes against no size, the 0-byte row is highlighted and its
  // counterpart stays bare.
  if (size_width > 0 && own.size) {
    plan.size = view::item_details::format_size(*own.size);
    // Two absent sizes are no difference; one absent is.
    plan.size_highlighted = other && other->size != own.size;
  }
  if (modified_width > 0) {
    plan.modified = own.modified ? view::item_details::format_time_minutes(*own.modified) : std::string();
    if (other) {
      // Times are compared at the precision the cell shows, so a highlight never marks two equal
      // texts: 10:15:01 and 10:15:59 match, while 10:15:59 and 10:16:00 differ. A time known on
      // one side alone counts as a difference.
      if (own.modified && other->modified)
        plan.modified_highlighted = !view::item_details::same_minute(*own.modified, *other->modified);
      else
        plan.modified_highlighted = own.modified.has_value() != other->modified.has_value();
    }
  }
  return plan;
}

// "tnum" is the OpenType tag for tabular figures and 1 turns it on.
std::vector<toolkit::FontFeature> tabular_figures() { return {toolkit::FontFeature{"tnum", 1}}; }

// Read as steps, the four texts form a cycle: none, size, both, modified, none. They have to agree
// with the step the chevron's click handler requests.
std::string_view chevron_tooltip(bool size_shown, bool modified_shown) {
  if (!size_shown) return modified_shown ? "Hide the modified column" : "Show the size column";
  return modified_shown ? "Hide the size column" : "Show the modified column";
}

}  // namespace item_columns

using toolkit::AnyElement;
using toolkit::px;
using toolkit::Rgba;
using toolkit::Window;

namespace {

// The background rows stand on: the theme's override when it sets one.
Rgba item_columns_ground(Window& window) {
  // The tint of highlighted cells and the ground under pinned buttons both start from this colour,
  // so they follow a theme change together.
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  return roll_colors::view_background(theme.active, theme.active_config());
}

// Builds a box of fixed width with the label pushed to its right end, so texts of different
// lengths end at the same place in each row.
AnyElement item_column_cell(toolkit::ElementId id, std::string text, bool highlighted, Rgba tint, float width, float text_size,
                            float row_height, const toolkit::ThemeColors& colours) {
  toolkit::Div label = toolkit::div()
                           .flex_none()
                           .whitespace_nowrap()
                           .text_size(px(text_size))
                           .font_features(item_columns::tabular_figures())
                           .text_color(highlighted ? colours.foreground : colours.muted_foreground)
                           .child(toolkit::text(std::move(text)));
  // The tint goes on the label, not on the box, so it hugs the text instead of filling the column.
  // Its padding moves a highlighted text 2 px in from the cell's right edge.
  if (highlighted) label.pad_x(px(2)).rounded(2).bg(tint);
  return toolkit::into_any(toolkit::div()
                               .id(std::move(id))
                               .flex_none()
                               .w(px(width))
                               .h(px(row_height))
                               .flex_row()
                               .items_center()
                               .justify_end()
                               .child(std::move(label)));
}

}  // namespace

// Turns the plan into elements, size first and modified last. The widths passed here serve twice:
// they tell plan_cells which columns are shown, and they size the boxes.
std::optional<AnyElement> UiRoot::item_column_cells(uint8_t side, const item_columns::ColumnValues& own,
                                                     const std::optional<item_columns::ColumnValues>& other,
                                                     float size_width, float modified_width, float spacing,
                                                     float text_size, float row_height, Window& window) const {
  item_columns::CellPlan plan = item_columns::plan_cells(own, other, size_width, modified_width);
  // Leaves before the container is built, because its padding would take up room even with no
  // cells in it.
  if (plan.empty()) return std::nullopt;
  const toolkit::ThemeColors& colours = toolkit::theme::global(window.app()).active.colors;
  // Any non-zero side is taken as side 1. The last argument tells whether the ground is dark: a
  // lightness of 0.12 passes true, 0.9 passes false.
  const Rgba tint = aligned_view::difference_band_colour(core::model::SideId{side > 0 ? 1u : 0u},
                                                         toolkit::to_hsla(item_columns_ground(window)).l,
                                                         toolkit::to_hsla(item_columns_ground(window)).l < 0.5f);
  // Padding and gap share one spacing, so two cells of 80 and 120 with a spacing of 8 take 80 +
  // 120 + 3 * 8 = 224 px.
  toolkit::Div cells = toolkit::div().flex_none().flex_row().pad_x(px(spacing)).gap(px(spacing));
  if (plan.size)
    cells.child(item_column_cell("size-cell", std::move(*plan.size), plan.size_highlighted, tint, size_width, text_size, row_height,
                                 colours));
  if (plan.modified)
    cells.child(item_column_cell("modified-cell", std::move(*plan.modified), plan.modified_highlighted, tint, modified_width,
                                 text_size, row_height, colours));
  return toolkit::into_any(std::move(cells));
}

// The form with a look of its own under the pointer; the free function leaves that choice to its
// caller.
AnyElement UiRoot::columns_chevron_button(toolkit::ElementId id, bool hovered, bool size_shown, bool modified_shown,
                                          app::TabId tab, float height, Window& window) {
  return item_columns::chevron_button(*this, std::move(id), hovered, size_shown, modified_shown, tab, height, window,
                                      true);
}

namespace item_columns {

// The button is built whether or not the row is hovered, and hidden by opacity alone. It keeps its
// width that way, so the cells beside it do not move when the pointer enters the row.
AnyElement chevron_button(UiRoot& root, toolkit::ElementId id, bool hovered, bool size_shown, bool modified_shown,
                          app::TabId tab, float height, Window& window, bool pointer_look) {
  const toolkit::ThemeColors& colours = toolkit::theme::global(window.app()).active.colors;
  const std::string tip(chevron_tooltip(size_shown, modified_shown));
  // The click handler runs after this call has returned, so it holds a weak handle: once the root
  // is gone, upgrade fails and the click does nothing.
  toolkit::WeakEntity<UiRoot> self = root.weak_self;
  // The width is rounded to a whole pixel: a height of 22 gives 17.6, hence 18.
  toolkit::Div chevron = toolkit::div()
                             .id(std::move(id))
                             .flex_none()
                             .w(px(std::round(0.8f * height)))
                             .h(px(height))
                             .flex()
                             .items_center()
                             .justify_center()
                             .cursor_pointer()
                             .text_color(colours.muted_foreground)
                             .opacity(hovered ? 1.0f : 0.0f);
  if (pointer_look)
    chevron.hover([fg = colours.foreground](toolkit::StyleBuilder& s) { s.opacity(1).text_color(fg); });
  // The icon turns on the modified column alone: while that is shown the next click hides a column
  // and the chevron points right, otherwise the click adds one and it points left.
  chevron.tooltip([tip](Window& w) { return toolkit::into_any(toolkit::tooltip_content(w, tip)); })
      .on_mouse_down(toolkit::MouseButton::Left,
                     [self, tab](const toolkit::MouseDownEvent&, Window& w) {
                       // Stopped before the handle is tried, so the press does not go on to the
                       // row underneath.
                       w.stop_propagation();
                       auto r = self.upgrade();
                       if (!r) return;
                       // The tab is captured by id when the button is built, so the click acts on
                       // the tab the row was drawn for.
                       r->get().apply_columns_request(tab, 2);
                       r->get().refresh();
                     })
      .child(toolkit::svg_asset(modified_shown ? "icons/chevron-right.svg" : "icons/chevron-left.svg")
                 .size(px(0.7f * height)));
  return toolkit::into_any(std::move(chevron));
}

}  // namespace item_columns

// Wraps from the inside out: buttons, then the ground if pinned, then the margin. The margin has
// to come last, or the ground would be painted across it too.
AnyElement UiRoot::row_hover_buttons(AnyElement first, std::optional<AnyElement> second, bool pinned, bool shaded,
                                     bool selected, float height, float right_margin, Window& window) {
  // A quarter rem on each side, 4 px at a rem size of 16.
  const float quarter_rem = 0.25f * window.rem_size();
  toolkit::Div buttons = toolkit::div().flex_none().flex_row().items_center().h(px(height)).pad_x(px(quarter_rem));
  buttons.child(std::move(first));
  if (second) buttons.child(std::move(*second));
  AnyElement group = toolkit::into_any(std::move(buttons));
  if (pinned) group = pinned_ground(std::move(group), shaded, selected, height, window);
  return toolkit::into_any(toolkit::div().flex_none().mr(px(right_margin)).child(std::move(group)));
}

// Stacks two backgrounds: the outer one hides what lies beneath, and the inner one lays the
// selection colour over it when the row is selected.
AnyElement UiRoot::pinned_ground(AnyElement content, bool shaded, bool selected, float height, Window& window) {
  const Rgba background = item_columns_ground(window);
  // Full height lets the selection colour cover the whole ground and not just the strip behind the
  // buttons.
  toolkit::Div inner = toolkit::div().h_full().flex_row().items_center().child(std::move(content));
  if (selected) {
    const Rgba selection = toolkit::theme::global(window.app()).active.colors.selection_background;
    // Scales the theme's own alpha instead of replacing it: a selection alpha of 0.5 becomes 0.2,
    // and the ground shows through.
    inner.bg(selection.with_alpha(selection.a * 0.4f));
  }
  return toolkit::into_any(toolkit::div()
                               .flex_none()
                               .h(px(height))
                               .bg(shaded ? explorer_view::hover_tint(background) : background)
                               .child(std::move(inner)));
}

}  // namespace quibra::ui
