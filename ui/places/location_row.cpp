// The location row under the toolbar: the active tab's locations, one or two
// sides, with the control between them. The sides are the location bar's;
// the frame decides which exist, the middle control and the sizes.
#include "ui/places/location_row.h"

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/commands/registry.h"
#include "ui/places/path_runs.h"

namespace quibra::ui {

using namespace toolkit;

namespace location_row {

LocationButton explorer_middle(const ExplorerTabState& s) {
  if (s.panel_closed) {
    if (s.closed_side == 0) return {"location-open-panel", "icons/panel-left.svg", "Open the left panel", true};
    return {"location-open-panel", "icons/panel-right.svg", "Open the right panel", true};
  }
  const size_t focused = s.active_panel == 1 ? 1 : 0;
  const auto roots = explorer_effective_roots(s);
  const auto has_place = [&](size_t side) { return roots[side].has_value(); };
  const char* icon = focused == 0 ? "icons/arrow-right.svg" : "icons/arrow-left.svg";
  if (has_place(focused))
    return {"location-sync", icon,
            focused == 0 ? "Sync the right panel to this one: root, place, filter and sort"
                         : "Sync the left panel to this one: root, place, filter and sort",
            has_place(1 - focused)};
  return {"location-sync", icon, focused == 0 ? "Choose the right root" : "Choose the left root", true};
}

LocationButton compare_middle() { return {"location-swap", "icons/arrow-left-right.svg", "Swap sides", true}; }

float side_width(float viewport_width, float scale, bool two_sides) {
  const float room = viewport_width - kMiddleWidth * scale;
  return two_sides ? room / 2 : room;
}

}  // namespace location_row

AnyElement UiRoot::location_side(app::TabId, size_t side, const PathRuns& runs, toolkit::TextInput& input,
                                 float width) {
  const float s = effective_zoom();
  return into_any(div().id(ElementId("location-side", side)).track_focus(input.focus_handle()).w(px(width)).flex_none()
                      .h_full().flex().items_center()
                      .pad_x(px(8 * s)).overflow_hidden().child(text(runs.text()).whitespace_nowrap().truncate()));
}

namespace {

AnyElement middle_button(const location_row::LocationButton& b, float scale, const Theme& theme,
                         std::function<void(Window&)> act) {
  const float icon = std::round(16 * scale);
  Div d = div().id(b.id).w(px(24 * scale)).h(px(24 * scale)).flex().items_center().justify_center()
              .rounded(4 * scale)
              .tooltip([tip = b.tooltip](Window& w) { return into_any(tooltip_content(w, tip)); })
              .child(svg_asset(b.icon).w(px(icon)).h(px(icon)).flex_none());
  if (b.enabled)
    d.cursor_pointer()
            .hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
            .on_click([act = std::move(act)](const ClickEvent&, Window& w) { act(w); });
  else
    d.opacity(0.4f);
  return into_any(std::move(d));
}

}  // namespace

std::optional<AnyElement> UiRoot::render_location_bar(Window& window) {
  const app::Tab& tab = state.tabs().active_tab();
  const float s = effective_zoom();
  const Theme& theme = theme::global(window.app()).active;
  std::array<std::optional<PathRuns>, 2> sides;
  std::optional<location_row::LocationButton> middle;
  std::function<void(Window&)> middle_act;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const app::TabId id = tab.id;
  bool explorer = false;

  if (tab.context.get<app::SettingsContext>()) {
    location_edit.reset();
    return std::nullopt;
  }
  if (const auto* repo = tab.context.get<app::RepositoryContext>()) {
    if (!repository_tabs.contains(id)) {
      location_edit.reset();
      return std::nullopt;
    }
    sides[0] = PathRuns::plain(repo->path.string());
  } else if (const auto* compare = tab.context.get<app::CompareSessionContext>()) {
    auto [l, r] = PathRuns::of_pair(compare->left.string(), compare->right.string());
    sides = {std::move(l), std::move(r)};
    middle = location_row::compare_middle();
    middle_act = [self](Window&) {
      auto r = self.upgrade();
      if (!r) return;
      r->get().execute_command(ActionTriggerSource::Pointer, "session.swap_sides");
      r->get().refresh();
    };
  } else if (const auto* ctx = tab.context.get<app::ExplorerContext>()) {
    explorer = true;
    ensure_explorer_tab(id, *ctx);
    const ExplorerTabState& ex = explorer_tabs.at(id);
    std::array<std::optional<std::string>, 2> texts;
    const auto roots = explorer_effective_roots(ex);
    for (size_t i = 0; i < 2; ++i) {
      const bool closed = ex.panel_closed && ex.closed_side == i;
      if (!closed) texts[i] = roots[i] ? roots[i]->string() : std::string();
    }
    const bool both_placed = !ex.panel_closed && roots[0] && roots[1];
    if (both_placed) {
      auto [l, r] = PathRuns::of_pair(*texts[0], *texts[1]);
      sides = {std::move(l), std::move(r)};
    } else {
      for (size_t i = 0; i < 2; ++i)
        if (texts[i]) sides[i] = PathRuns::plain(*texts[i]);
    }
    middle = location_row::explorer_middle(ex);
    if (middle->id == "location-open-panel")
      middle_act = [self, id](Window&) {
        auto r = self.upgrade();
        if (!r) return;
        if (auto it = r->get().explorer_tabs.find(id); it != r->get().explorer_tabs.end()) it->second.panel_closed = false;
        r->get().refresh();
      };
    else
      middle_act = [self, id](Window&) {
        if (auto r = self.upgrade()) r->get().explorer_sync_panels(id);
      };
  } else {
    return std::nullopt;
  }

  if (std::exchange(location_committed, false)) window.blur();
  // An edit that starts fills its input; a refused one takes the keyboard
  // back, wherever the focus went meanwhile.
  if (location_edit && location_edit->tab == id && location_edit->side < 2 && sides[location_edit->side]) {
    const size_t side = location_edit->side;
    if (std::exchange(location_edit->focus_pending, false)) {
      std::optional<std::string> pending = std::exchange(location_edit->pending_text, std::nullopt);
      location_inputs[side].set_text(pending ? *pending : sides[side]->text());
      location_inputs[side].focus(window);
      if (pending) location_commit(side);
    } else if (location_edit->refused && !location_edit->probing) {
      location_edit->refused = false;
      location_inputs[side].focus(window);
    }
  }

  const float width = location_row::side_width(window.viewport_size().width, s, sides[0] && sides[1]);
  Div row = div().id("location-row").flex_row().w_full().h(px(location_row::kRowHeight * s)).flex_none()
                .items(Align::Stretch).text_size(px(12 * s)).bg(theme.colors.muted_background);
  auto side_element = [&](size_t i) {
    AnyElement e = location_side(id, i, *sides[i], location_inputs[i], width);
    // An explorer side takes folders dragged in from outside.
    return explorer ? location_side_drop_target(std::move(e), i) : std::move(e);
  };
  if (sides[0]) row.child(side_element(0));
  if (middle)
    row.child(div().id("location-middle").flex_none().w(px(location_row::kMiddleWidth * s)).flex().items_center()
                  .justify_center().border_l(1).border_r(1).border_color(theme.colors.border)
                  .child(middle_button(*middle, s, theme, std::move(middle_act))));
  if (sides[1]) row.child(side_element(1));
  return into_any(std::move(row));
}

AnyElement UiRoot::location_side_drop_target(AnyElement side, size_t) { return side; }

}  // namespace quibra::ui
