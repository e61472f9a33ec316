// What an empty explorer side shows: the orientation card screen, the
// history panel, or the root picker, and the location-syntax popover that
// the card screen and the picker both offer.
#include "ui/explorer/orientation.h"

#include <fmt/format.h>

#include "base/invariant.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/explorer/picker.h"
#include "ui/frame/toolbar_popover.h"
#include "ui/frame/ui_root.h"
#include "ui/places/path_hints.h"
#include "ui/settings_view/state.h"

namespace quibra::ui {

namespace orientation {

using toolkit::px;

// Builds what an explorer side shows while it has no root. explorer_empty_content picks the screen
// from the side's empty_mode; the buttons change that mode and ask for a refresh, so the next draw
// picks the new screen. Button callbacks hold a weak handle to the UiRoot and do nothing once it
// is gone. The path-hints popover keeps its state in path_hints_open, a single slot, so opening
// one replaces another.
std::string_view action_label(CardAction action) {
  switch (action) {
    case CardAction::OpenRight: return "Open the right panel";
    case CardAction::OpenSettings: return "Settings \u203a File manager";
  }
  // Reached only by a value that no case names; the button would then have an empty label.
  return {};
}

// Half the window, less 16, must hold 560 scaled units. At scale 1 the cards sit in a row from a
// width of 1136, as (1136 - 16) / 2 = 560; at scale 1.5 they need 1696, as 1680 / 2 = 840. The
// width is that of the whole window, not of the side.
bool cards_in_row(float window_width, float scale) { return (window_width - 16) / 2 >= 560 * scale; }

// The drawing and the pointer share one unscaled space of 120 × 80, and scale is applied to each
// length as it is used. The box is relative so that the arrow's layers are placed from its corner.
// Without a pointer the drawing stands alone.
toolkit::AnyElement orientation_drawing(std::string_view drawing, std::optional<std::pair<float, float>> pointer,
                                        float scale, const toolkit::ThemeColors& colours) {
  toolkit::Div box = toolkit::div().relative().flex_none().w(px(120 * scale)).h(px(80 * scale));
  box.child(toolkit::svg_asset(std::string(drawing)).size_full().color(colours.muted_foreground));
  if (!pointer) return toolkit::into_any(std::move(box));
  // The arrow's tip sits at (2, 2) of its 24 × 28 box.
  const auto layer = [&](const char* asset, toolkit::Rgba colour) {
    // Taking off 2 puts the arrow's tip on the point instead of its box corner: a pointer at (60,
    // 40) gives left 58 and top 38 at scale 1, and 116 and 76 at scale 2.
    return toolkit::div()
        .absolute()
        .left(px((pointer->first - 2) * scale))
        .top(px((pointer->second - 2) * scale))
        .w(px(24 * scale))
        .h(px(28 * scale))
        .child(toolkit::svg_asset(asset).size_full().color(colour));
  };
  const toolkit::Rgba muted = colours.muted_foreground;
  // The order of the three layers matters. The fill in the background colour covers the drawing
  // beneath the arrow, the faint tint goes over that, and the outline comes last so that nothing
  // covers it.
  box.child(layer("icons/orientation/pointer-fill.svg", colours.background));
  // The alpha is multiplied, not replaced, so a theme colour that is already translucent stays in
  // proportion: 0.5 becomes 0.09.
  box.child(layer("icons/orientation/pointer-fill.svg", muted.with_alpha(muted.a * 0.18f)));
  box.child(layer("icons/orientation/pointer-outline.svg", muted));
  return toolkit::into_any(std::move(box));
}

}  // namespace orientation

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::rems;
using toolkit::Window;

namespace {

// The card screen's tips: an icon beside a title and its text.
Div orientation_tip_row(Window& w, const char* icon, const char* title, const char* text, float s) {
  const toolkit::ThemeColors colours = toolkit::theme_of(w).colors;
  // The icon keeps its size and the text column takes the remaining width. Its minimum width of 0
  // lets it shrink in a narrow window instead of pushing the row wider.
  return toolkit::div()
      .flex_row()
      .w_full()
      .items_start()
      .gap(rems(0.75))
      .child(toolkit::div().flex_none().pt(rems(0.125)).child(
          toolkit::svg_asset(icon).w(px(16 * s)).h(px(16 * s)).color(colours.muted_foreground)))
      .child(toolkit::div()
                 .flex_col()
                 .grow(1)
                 .shrink(1)
                 .min_w(px(0))
                 .gap(rems(0.125))
                 .child(toolkit::text(title).font_weight(600).text_color(colours.foreground))
                 .child(toolkit::text(text).text_color(colours.muted_foreground)));
}

}  // namespace

// Meant for drawing a tab that has state: at() throws for an unknown tab, where the methods called
// from clicks just return.
AnyElement UiRoot::explorer_empty_content(app::TabId tab, uint8_t side, Window& window) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  switch (explorer_tabs.at(tab).empty_mode[side]) {
    // Passes the width of the whole viewport, which is what cards_in_row halves for itself.
    case EmptyPanelMode::Orientation: return explorer_orientation(tab, side, window.viewport_size().width, window);
    case EmptyPanelMode::History: return explorer_history_panel(tab, side, window);
    // Leaves the switch for the picker below, so a value outside the named modes also ends there
    // and every path returns content.
    case EmptyPanelMode::Picker: break;
  }
  return explorer_root_picker(tab, side, window);
}

void UiRoot::explorer_set_empty_mode(app::TabId tab, size_t side, EmptyPanelMode mode) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  // A click may arrive after its tab has gone; there is then nothing to change and nothing to
  // redraw.
  if (it == explorer_tabs.end()) return;
  it->second.empty_mode[side] = mode;
  refresh();
}

// Opens the left side's root on the right as well, as a starting point for choosing the other half
// of a comparison. The right side changes only when the probe's result is mounted, except where
// there is no left root to copy.
void UiRoot::explorer_orientation_open_right(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  // Covers both a missing left panel and one without a place. The right side then gets the picker
  // and no probe is started.
  if (!s.panels[0] || !s.panels[0]->place) {
    s.empty_mode[1] = EmptyPanelMode::Picker;
    return refresh();
  }
  const ExplorerPanel& left = *s.panels[0];
  const std::filesystem::path text = *left.place;
  auto restore = explorer_restore_of(tab, 0, true);
  // A left panel with a root_location is opened through that location, with its place passed along
  // as the text. One without it is opened by its place alone.
  const bool started = left.root_location.empty()
                           ? explorer_set_root(tab, 1, text, std::move(restore))
                           : explorer_set_root(tab, 1, left.root_location, text, std::move(restore));
  // The flag asks for a history record when the right side mounts, so it is set only if a probe
  // was started. The state is looked up again by tab, so this line doesn't rely on s after
  // explorer_set_root has run.
  if (started) explorer_tabs.at(tab).record_on_mount[1] = true;
}

AnyElement UiRoot::orientation_card(app::TabId tab, uint8_t side, size_t index, const orientation::Card& card) {
  Window& w = *window_;
  const float s = effective_zoom();
  const toolkit::Theme theme = toolkit::theme_of(w);
  const toolkit::ThemeColors& c = theme.colors;
  // An empty action compares unequal to OpenRight, so a card without a button gets the plain look.
  const bool marked = card.action == orientation::CardAction::OpenRight;
  Div box = toolkit::div();
  // A basis of 0 with equal growth gives the cards in a row the same width, however long their
  // texts are.
  box.flex_col()
      .grow(1)
      .shrink(1)
      .basis(px(0))
      .min_w(px(0))
      .p(rems(0.75))
      .gap(rems(0.5))
      .rounded(theme.radius)
      .border(1)
      .border_color(marked ? c.primary_background.with_alpha(c.primary_background.a * 0.5f) : c.border)
      .bg(marked ? c.primary_background.with_alpha(c.primary_background.a * 0.06f)
                 : c.muted_background.with_alpha(c.muted_background.a * 0.25f));
  box.child(toolkit::div().flex_row().w_full().justify_center().text_color(c.muted_foreground).child(
      orientation::orientation_drawing(card.drawing, card.pointer, s, c)));
  box.child(toolkit::text(std::string(card.title)).font_weight(600).text_color(c.foreground));
  box.child(toolkit::text(std::string(card.text)).text_color(c.muted_foreground));
  if (card.second_text) box.child(toolkit::text(std::string(*card.second_text)).text_color(c.muted_foreground));
  if (card.action) {
    toolkit::WeakEntity<UiRoot> self = weak_self;
    const orientation::CardAction action = *card.action;
    // The same card can be on screen on both sides at once, so its index is offset by side *
    // kSideStride to keep the button ids apart. That holds while there are fewer cards than the
    // stride.
    box.child(toolkit::div().mt(rems(0.25)).child(toolkit::button(
        w, toolkit::ElementId("explorer-orientation-card", index + side * explorer_picker::kSideStride),
        std::string(orientation::action_label(action)),
        [self, tab, action](Window&) {
          auto r = self.upgrade();
          if (!r) return;
          // Returns without a refresh here, as both outcomes are left to the called method.
          if (action == orientation::CardAction::OpenRight) return r->get().explorer_orientation_open_right(tab);
          // Any action other than OpenRight ends here, so a new CardAction needs its own branch
          // above as well as a label.
          r->get().open_settings_tab(SettingsPage{SettingsPage::General});
          r->get().refresh();
        },
        {.variant = marked ? toolkit::ButtonVariant::Primary : toolkit::ButtonVariant::Secondary,
         .size = toolkit::ButtonSize::Small})));
  }
  return toolkit::into_any(std::move(box));
}

AnyElement UiRoot::explorer_orientation(app::TabId tab, uint8_t side, float window_width, Window& window) {
  const float s = effective_zoom();
  const toolkit::Theme theme = toolkit::theme_of(window);
  const toolkit::ThemeColors& c = theme.colors;
  toolkit::WeakEntity<UiRoot> self = weak_self;

  Div screen = toolkit::div();
  // The side is part of the id because both sides can show this screen at the same time.
  screen.id({"explorer-orientation", side})
      .flex_col()
      .w_full()
      .grow(1)
      .p(rems(1))
      .gap(rems(0.75))
      .text_size(px(12 * s))
      .text_color(c.foreground);
  screen.child(toolkit::div()
                   .flex_col()
                   .gap(rems(0.25))
                   .child(toolkit::text("Three ways to start a comparison").text_size(px(18 * s)).font_weight(600))
                   .child(toolkit::text("Pick two files or folders. The app does the rest.")
                              .text_color(c.muted_foreground)));
  Div cards = toolkit::div().w_full().gap(rems(0.5));
  if (orientation::cards_in_row(window_width, s))
    cards.flex_row();
  else
    cards.flex_col();
  // The index passed on becomes part of the button id, so it has to be the card's position in
  // kCards and differ for each card.
  for (size_t i = 0; i < orientation::kCards.size(); ++i)
    cards.child(orientation_card(tab, side, i, orientation::kCards[i]));
  screen.child(std::move(cards));

  Div info = toolkit::div();
  info.flex_col().w_full().p(rems(0.75)).gap(rems(0.5)).rounded(theme.radius).border(1).border_color(c.border);
  info.child(orientation_tip_row(
      window, "icons/git-branch.svg", "Git repositories",
      "Any of these, on a folder inside a clone, offers the Repository tab: history, branches, what each commit "
      "changed.",
      s));
  info.child(toolkit::div().w_full().h(px(1)).bg(c.border));
  info.child(orientation_tip_row(
                 window, "icons/history.svg", "History",
                 "Everything you compared is in History, and behind the search box. Your tabs come back when you "
                 "relaunch.",
                 s)
                 .child(toolkit::div().flex_none().child(toolkit::button(
                     window, toolkit::ElementId("explorer-orientation-history", side), "History",
                     [self, tab, side](Window&) {
                       // Changes this side only; the other side keeps whatever it shows.
                       if (auto r = self.upgrade()) r->get().explorer_set_empty_mode(tab, side, EmptyPanelMode::History);
                     },
                     {.size = toolkit::ButtonSize::Small}))));
  screen.child(std::move(info));
  // An empty box that grows takes up the spare height and pushes the line about paths to the
  // bottom.
  screen.child(toolkit::div().grow(1));
  screen.child(toolkit::div()
                   .flex_row()
                   .w_full()
                   .justify_center()
                   .items_center()
                   .gap(rems(0.25))
                   .text_color(c.muted_foreground)
                   .child(toolkit::text("Paths take archive.zip!/ and repo@main too."))
                   .child(path_hints_popover(toolkit::ElementId("explorer-orientation-more", side), "More")));
  return toolkit::into_any(std::move(screen));
}

AnyElement UiRoot::explorer_history_panel(app::TabId tab, uint8_t side, Window& window) {
  const float s = effective_zoom();
  const toolkit::ThemeColors c = toolkit::theme_of(window).colors;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  Div panel = toolkit::div();
  panel.id({"explorer-history", side})
      .flex_col()
      .w_full()
      .grow(1)
      .pt(rems(1))
      .pl(rems(1))
      .pr(rems(1))
      .pb(px(20 * s))
      .gap(rems(0.5))
      .text_size(px(12 * s))
      .text_color(c.foreground);
  panel.child(toolkit::div().flex_row().w_full().child(toolkit::button(
      window, toolkit::ElementId("explorer-history-back", side), "Back",
      [self, tab, side](Window&) {
        // Back leads to the orientation whatever the side showed before, since the earlier mode
        // isn't kept.
        if (auto r = self.upgrade()) r->get().explorer_set_empty_mode(tab, side, EmptyPanelMode::Orientation);
      },
      {.variant = toolkit::ButtonVariant::Ghost,
       .size = toolkit::ButtonSize::Small,
       .icon = window.asset("icons/arrow-left.svg")})));
  // The list stops widening at 640 scaled units. Its scroll area is named by side, so two history
  // lists open side by side are told apart.
  panel.child(toolkit::div()
                  .flex_col()
                  .w_full()
                  .max_w(px(640 * s))
                  .flex_none()
                  .gap(rems(0.25))
                  .child(session_history_list(scroll_hover_live(ScrollAreaId{"explorer-empty", side}), window)));
  return toolkit::into_any(std::move(panel));
}

// Returns the button, together with the popover when the open one belongs to it. Name and index
// identify the button; an id without an index counts as 0 and so must not share its name with one
// at index 0. An empty label gives the info icon with a tooltip instead of text.
AnyElement UiRoot::path_hints_popover(toolkit::ElementId id, std::string label) {
  Window& w = *window_;
  const float s = effective_zoom();
  const std::string name(id.name());
  const uint64_t number = id.index.value_or(0);
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // The press point anchors the popover; the click opens or closes it.
  auto pressed = std::make_shared<toolkit::Point>();
  // The point is shared, not copied: the mouse-down handler writes it and the click reads it
  // later. A plain copy would still hold the value from when the button was built.
  const auto toggle = [self, name, number, pressed](Window&) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // Open means open for this button. If the slot holds another button's popover, the click
    // overwrites it, and the hints move here in one step.
    const bool open = root.path_hints_open && root.path_hints_open->name == name && root.path_hints_open->index == number;
    if (open)
      root.path_hints_open.reset();
    else
      root.path_hints_open = PathHintsOpen{name, number, *pressed};
    root.refresh();
  };
  toolkit::ButtonOptions options{.variant = toolkit::ButtonVariant::Ghost, .size = toolkit::ButtonSize::Small};
  Div trigger = label.empty()
                    ? toolkit::icon_button(w, id, w.asset("icons/info.svg"), toggle,
                                           {.variant = toolkit::ButtonVariant::Ghost,
                                            .size = toolkit::ButtonSize::Small,
                                            .tooltip = "Comparing archives and Git revisions"})
                    : toolkit::button(w, id, std::move(label), toggle, options);
  // The press comes before the click, so the anchor is already in place when toggle reads it.
  trigger.on_mouse_down(toolkit::MouseButton::Left,
                        [pressed](const toolkit::MouseDownEvent& e, Window&) { *pressed = e.position; });
  Div out = toolkit::div().relative().flex_none().child(std::move(trigger));
  // Tested on every draw, so the popover disappears on the refresh after the slot is cleared or
  // taken over.
  if (!path_hints_open || path_hints_open->name != name || path_hints_open->index != number)
    return toolkit::into_any(std::move(out));
  Div content = toolkit::div().w(px(520 * s)).child(path_syntax_hints(w.app(), s));
  // A press outside closes it; one on the button is the button's, which
  // closes it on its click and must not find it closed already.
  out.child(toolbar_popover::frame(w, toolkit::ElementId(name, number + 8192), path_hints_open->anchor,
                                   [self, button_path = id.index ? fmt::format("{}[{}]", name, number) : name] {
                                     auto r = self.upgrade();
                                     if (!r) return;
                                     Window& win = r->get().window();
                                     const auto button = win.element_bounds(button_path);
                                     // If no bounds are found for the button, the press counts as
                                     // one outside and closes the popover.
                                     if (button && button->contains(win.mouse_position())) return;
                                     r->get().path_hints_open.reset();
                                     r->get().refresh();
                                   },
                                   toolkit::into_any(std::move(content))));
  return toolkit::into_any(std::move(out));
}

}  // namespace quibra::ui
