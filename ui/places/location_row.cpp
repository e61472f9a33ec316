// The location row under the toolbar: the active tab's locations, one or two
// sides, with the control between them. The sides are the location bar's;
// the frame decides which exist, the middle control and the sizes.
#include "ui/places/location_row.h"

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/commands/registry.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/places/location_dropdown.h"
#include "ui/places/location_field.h"
#include "ui/places/location_menu.h"
#include "ui/places/path_runs.h"

namespace quibra::ui {

using namespace toolkit;

namespace location_row {

// Draws the active tab's one or two locations as a row and turns presses on it into changes of the
// root's state. render_location_bar picks the sides, the middle button and its action by the tab's
// context, then settles the input and focus of an open edit, and only after that builds each side
// through location_side, which reads that same edit. Explorer sides also carry buttons of their
// own and sit inside a drop target. Press, key and drop handlers hold a weak handle to the root
// and do nothing once it is gone. They outlive the build that made them, so they look up the edit
// or explorer tab again when they run.
LocationButton explorer_middle(const ExplorerTabState& s) {
  if (s.panel_closed) {
    // A closed panel is decided before focus or roots are looked at, so opening it is always
    // possible. Any closed_side other than 0 counts as the right.
    if (s.closed_side == 0) return {"location-open-panel", "icons/panel-left.svg", "Open the left panel", true};
    return {"location-open-panel", "icons/panel-right.svg", "Open the right panel", true};
  }
  // Any value but 1 counts as the left side, which keeps both focused and 1 - focused within the
  // two-element arrays.
  const size_t focused = s.active_panel == 1 ? 1 : 0;
  const auto roots = explorer_effective_roots(s);
  const auto has_place = [&](size_t side) { return roots[side].has_value(); };
  // The arrow points away from the focused side, towards the panel that would change.
  const char* icon = focused == 0 ? "icons/arrow-right.svg" : "icons/arrow-left.svg";
  // With a root in the focused side the button always offers a sync, but it is enabled only if the
  // other side has a root too. Left at "/a" and right unplaced gives a dimmed "Sync the right
  // panel".
  if (has_place(focused))
    return {"location-sync", icon,
            focused == 0 ? "Sync the right panel to this one: root, place, filter and sort"
                         : "Sync the left panel to this one: root, place, filter and sort",
            has_place(1 - focused)};
  // Only a side showing its orientation card has a picker to be sent to.
  const bool other_waits = !has_place(1 - focused) && !s.panels[1 - focused] &&
                           s.empty_mode[1 - focused] == EmptyPanelMode::Orientation;
  // The focused side has no root here, so there is nothing to copy and the button offers a choice
  // for the other side instead. With both sides empty and the right one on its orientation card it
  // is enabled; once that side shows its picker it is dimmed.
  return {"location-sync", icon, focused == 0 ? "Choose the right root" : "Choose the left root", other_waits};
}

LocationButton compare_middle() { return {"location-swap", "icons/arrow-left-right.svg", "Swap sides", true}; }

// The middle's width is taken off whether or not a middle control is drawn. At scale 1 a 1200 wide
// window gives two sides of (1200 - 30) / 2 = 585 each, or a single side of 1170, which a
// repository tab gets too although it has no middle.
float side_width(float viewport_width, float scale, bool two_sides) {
  const float room = viewport_width - kMiddleWidth * scale;
  return two_sides ? room / 2 : room;
}

}  // namespace location_row

namespace {

// The run's text drawn piece by piece, marked characters as the compare
// view draws marked names.
void push_fragments(Div& into, std::string_view run, char sep, bool show, float font_size, const Theme& theme) {
  // Head and tail can be empty, and an empty run must add no child to the row.
  if (run.empty()) return;
  const Rgba chip = theme.colors.muted_foreground.with_alpha(theme.colors.muted_foreground.a * 0.5f);
  // Texts and labels are moved out into the elements, so each fragment can be drawn only once.
  for (location_bar::Fragment& f : location_bar::fragments(run, sep, show)) {
    switch (f.look) {
      case location_bar::Fragment::Look::Plain: into.child(text(std::move(f.text)).whitespace_nowrap()); break;
      case location_bar::Fragment::Look::Chips:
        for (std::string& label : f.chips) into.child(compare_tab::marker_chip(std::move(label), font_size, chip));
        break;
      case location_bar::Fragment::Look::Wave:
        into.child(div().relative().flex_none().child(text(std::move(f.text)).whitespace_nowrap())
                       .child(compare_tab::name_wave_under(theme.colors.warning)));
        break;
    }
  }
}

}  // namespace

// Builds one side from left to right: the leading elements, the path or the edit's input, the
// change button, then the trailing elements. The width both sizes the side and decides how much of
// the path is shown; other_root is used only for the suggestions.
AnyElement UiRoot::location_side(app::TabId tab, size_t side, const PathRuns& runs, toolkit::TextInput& input,
                                 const std::optional<std::string>& other_root, float width,
                                 std::vector<AnyElement> trailing) {
  // A root is never an empty text: an empty one is a side not placed yet.
  std::string whole = runs.text();
  // An empty path becomes a missing root here, and the placeholder, tooltip, menu request and
  // suggestions all go by that one value. The text is moved from, so use field.root below and not
  // whole.
  LocationSide field{runs, {}, std::move(trailing), whole.empty() ? std::nullopt : std::optional(std::move(whole))};
  const float s = effective_zoom();
  Window& w = window();
  const Theme& theme = theme::global(w.app()).active;
  // The kind comes from the facts in hand; the disk is read off the frame.
  const RootKind kind = field.root ? root_kind(*field.root) : RootKind(RootKind::Folder);
  // Both the tab and the side must match: an edit that belongs to another tab or to the other side
  // leaves this one drawn as a path.
  const bool editing = location_edit && location_edit->tab == tab && location_edit->side == side;
  const float icon = std::round(14 * s);
  auto kind_icon = [&] { return svg_asset(std::string(kind.icon())).w(px(icon)).h(px(icon)).flex_none(); };
  toolkit::WeakEntity<UiRoot> self = weak_self;

  Div f = div().id(ElementId("location-side", side)).w(px(width))
              .flex_none().h_full().flex().flex_row().items_center().gap(px(4 * s)).pad_x(px(6 * s))
              .overflow_hidden();
  for (AnyElement& e : field.leading) f.child(std::move(e));
  if (editing) {
    // Only the explorer has suggestions of its own kind; a repository tab gets the compare kind.
    const bool explorer_tab = state.tabs().active_tab().context.get<app::ExplorerContext>() != nullptr;
    const std::vector<SuggestionRow> rows =
        location_suggestions(location_typed(side), field.root, other_root,
                             explorer_tab ? SuggestionTab::Explorer : SuggestionTab::Compare);
    // The rows were just gathered, so the highlight points into them.
    AnyElement dropdown = location_dropdown(side, rows, location_edit->highlight, w);
    // The dropdown hangs one pixel less than this height below the block's top, 29 at zoom 1. The
    // 40 taken off its width below is the side's padding of 6 on each edge, the change button's 24
    // and a gap of 4: a 585 wide side gives a 545 wide list, and 120 times the zoom is the least
    // it gets.
    const float row_height = location_row::kRowHeight * s;
    // As wide as the block from the kind icon to the change button.
    const float drop_width = std::max(width - (12 + 24 + 4) * s, 120 * s);
    // The block is positioned relative so that the dropdown, placed absolutely at its top left
    // corner, follows this side and not the row.
    Div block = div().id(ElementId("location-edit", side)).relative().flex_1().min_w(px(0)).h_full().flex()
                    .flex_row().items_center().gap(px(4 * s)).child(kind_icon())
                    .child(div().flex_1().min_w(px(0))
                               .child(input.render(w, ElementId("location-input", side))))
                    .on_key_down([self, side](const KeyDownEvent& e, Window& win) {
                      const Keystroke& k = e.keystroke;
                      // Keys other than the two arrows return before propagation is stopped, so
                      // they go on to whoever else listens.
                      if (k.key != "down" && k.key != "up") return;
                      // An arrow with a modifier is left alone too, since it can mean something
                      // else, such as extending a selection.
                      if (k.modifiers.control || k.modifiers.alt || k.modifiers.shift || k.modifiers.platform) return;
                      auto r = self.upgrade();
                      if (!r) return;
                      std::optional<LocationEdit>& edit = r->get().location_edit;
                      // The edit may have ended or moved to the other side since this frame was
                      // built. With no suggestions there is nothing to highlight, and the key is
                      // passed on.
                      if (!edit || edit->side != side || edit->suggestions.empty()) return;
                      edit->highlight =
                          location_suggest::moved_highlight(edit->highlight, edit->suggestions.size(), k.key == "down");
                      // Stopped only now that the highlight has moved, so the same arrow is not
                      // handled a second time further along.
                      win.stop_propagation();
                      r->get().refresh();
                    });
    // The note sits beside the input while the typed location is still being probed; the input
    // itself stays in place.
    if (location_edit->probing)
      block.child(text("Checking…").whitespace_nowrap().flex_none().text_color(theme.colors.muted_foreground));
    // Drawn over the rest of the window, the edit's catcher too, so its rows
    // take their own presses.
    block.child(div().absolute().top(px(0)).left(px(0)).child(
        deferred(anchored().offset({0, row_height - 1}).child(div().w(px(drop_width)).child(std::move(dropdown))))
            .priority(2)));
    f.child(std::move(block));
  } else {
    const float font_size = 12 * s;
    // This local is the element and hides the parameter of the same name, so from here on the path
    // has to be read from field.runs.
    Div runs = div().id(ElementId("location-path", side)).flex_1().min_w(px(0)).h(px(24 * s)).flex().flex_row()
                   .items_center().gap(px(4 * s)).pad_x(px(4 * s)).rounded(4 * s).overflow_hidden()
                   .cursor_pointer().font_family(content_monospace_face())
                   .hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
                   .tooltip([tip = location_bar::path_tooltip(field.root)](Window& win) {
                     return into_any(tooltip_content(win, tip));
                   })
                   .on_click([self, tab, side](const ClickEvent&, Window&) {
                     auto r = self.upgrade();
                     if (!r) return;
                     // One location_edit serves both sides, so starting here replaces an edit open
                     // on the other one. Filling the input and moving the focus is left to
                     // render_location_bar in the next frame.
                     r->get().location_edit = LocationEdit{.side = side, .tab = tab};
                     r->get().refresh();
                   })
                   // The location menu belongs here; nothing under the field
                   // takes the press.
                   .on_mouse_down(MouseButton::Right,
                                  [self, request = location_menu::Request{field.root, tab, side, kind}](
                                      const MouseDownEvent& e, Window& win) {
                                    win.stop_propagation();
                                    // The request was captured when the frame was built, so the
                                    // menu is about the root and kind that were on screen when
                                    // pressed.
                                    if (auto r = self.upgrade()) r->get().open_location_menu(request, e.position);
                                  })
                   .child(kind_icon());
    Div texts = div().flex().flex_row().items_center().min_w(px(0)).overflow_hidden();
    if (!field.root) {
      texts.child(text(location_bar::kPlaceholder).whitespace_nowrap().text_color(theme.colors.muted_foreground));
    } else {
      const bool show = settings.snapshot().editor.show_whitespace;
      // The path is cut to the characters that fit this width and zoom, and comes back as three
      // parts that must be drawn in the order head, middle, tail.
      const PathRuns::Texts t = PathRuns::texts(field.runs, location_bar::max_chars(width, s));
      push_fragments(texts, t.head, field.runs.sep, show, font_size, theme);
      // Without this check an empty middle would still leave a tinted sliver, because the box has
      // 2 units of padding on each side.
      if (!t.middle.empty()) {
        // The tint depends on the side and on the background's lightness, so the colour is
        // converted to a form that has a lightness.
        const toolkit::Hsla bg = toolkit::to_hsla(theme.colors.background);
        Div middle = div().id(ElementId("location-middle-run", side)).flex().flex_row().items_center().flex_none()
                         .rounded(3 * s).pad_x(px(2 * s))
                         .bg(toolkit::to_rgba(location_bar::middle_tint(side, bg.l)));
        push_fragments(middle, t.middle, field.runs.sep, show, font_size, theme);
        texts.child(std::move(middle));
      }
      push_fragments(texts, t.tail, field.runs.sep, show, font_size, theme);
    }
    runs.child(std::move(texts));
    f.child(std::move(runs));
  }
  const float change_icon = std::round(16 * s);
  // Added after both branches, so the location can be changed from here during an edit as well.
  f.child(div().id(ElementId("location-change", side)).w(px(24 * s)).h(px(24 * s)).flex_none().flex().items_center()
              .justify_center().rounded(4 * s).cursor_pointer()
              .hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
              .tooltip([tip = std::string(location_bar::change_tooltip(kind))](Window& win) {
                return into_any(tooltip_content(win, tip));
              })
              .on_click([self, tab, side, kind](const ClickEvent&, Window&) {
                if (auto r = self.upgrade()) r->get().location_change(tab, side, kind);
              })
              .child(svg_asset("icons/folder-search.svg").w(px(change_icon)).h(px(change_icon)).flex_none()));
  for (AnyElement& e : field.trailing) f.child(std::move(e));
  return into_any(std::move(f));
}

namespace {

// One of the row's icon buttons; a disabled one is dimmed and takes no press.
AnyElement bar_button(ElementId id, const location_row::LocationButton& b, float scale, float icon_size,
                      const Theme& theme, std::function<void(Window&)> act) {
  // Rounded to whole units, unlike the button around it: at scale 1.25 an icon of 14 becomes 17.5
  // and is drawn at 18, while the button is 30.
  const float icon = std::round(icon_size * scale);
  Div d = div().id(std::move(id)).w(px(24 * scale)).h(px(24 * scale)).flex_none().flex().items_center()
              .justify_center().rounded(4 * scale)
              .tooltip([tip = b.tooltip](Window& w) { return into_any(tooltip_content(w, tip)); })
              .child(svg_asset(b.icon).w(px(icon)).h(px(icon)).flex_none());
  // The tooltip is attached above, before this test, so a dimmed button still tells what it is
  // for. Without a click handler its action can't run.
  if (b.enabled)
    d.cursor_pointer()
            .hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
            .on_click([act = std::move(act)](const ClickEvent&, Window& w) { act(w); });
  else
    d.opacity(0.4f);
  return into_any(std::move(d));
}

// Uses the button's id alone, which is enough because the row has at most one middle button.
AnyElement middle_button(const location_row::LocationButton& b, float scale, const Theme& theme,
                         std::function<void(Window&)> act) {
  return bar_button(ElementId(b.id), b, scale, 16, theme, std::move(act));
}

// A side's own button, its element id paired with the side.
AnyElement side_button(const location_row::LocationButton& b, size_t side, float scale, const Theme& theme,
                       std::function<void(Window&)> act) {
  return bar_button(ElementId(b.id, side), b, scale, 14, theme, std::move(act));
}

}  // namespace

// Returns nothing when the tab has no row: a settings tab, a repository tab whose state is not
// made yet, or a context not handled below. It is more than drawing: it can drop the edit, make
// the explorer's tab state, fill an input and move the focus.
std::optional<AnyElement> UiRoot::render_location_bar(Window& window) {
  const app::Tab& tab = state.tabs().active_tab();
  const float s = effective_zoom();
  const Theme& theme = theme::global(window.app()).active;
  // Index 0 is the left side and 1 the right. An entry in sides decides whether that side is drawn
  // at all; roots holds the plain text that fills its input and serves the other side's
  // suggestions.
  std::array<std::optional<PathRuns>, 2> sides;
  std::array<std::optional<std::string>, 2> roots;
  std::optional<location_row::LocationButton> middle;
  std::function<void(Window&)> middle_act;
  std::array<std::vector<location_row::LocationButton>, 2> side_buttons;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const app::TabId id = tab.id;
  bool explorer = false;

  if (tab.context.get<app::SettingsContext>()) {
    location_edit.reset();
    return std::nullopt;
  }
  if (const auto* repo = tab.context.get<app::RepositoryContext>()) {
    // Until the tab has its entry there is no row to hold an input, so an open edit is dropped as
    // on a settings tab.
    if (!repository_tabs.contains(id)) {
      location_edit.reset();
      return std::nullopt;
    }
    sides[0] = PathRuns::plain(repo->path.string());
    roots[0] = repo->path.string();
  } else if (const auto* compare = tab.context.get<app::CompareSessionContext>()) {
    auto [l, r] = PathRuns::of_pair(compare->left.string(), compare->right.string());
    sides = {std::move(l), std::move(r)};
    roots = {compare->left.string(), compare->right.string()};
    middle = location_row::compare_middle();
    // The press only runs the command and asks for a frame. The two paths are not exchanged here;
    // the next frame reads them from the tab again.
    middle_act = [self](Window&) {
      auto r = self.upgrade();
      if (!r) return;
      r->get().execute_command(ActionTriggerSource::Pointer, "session.swap_sides");
      r->get().refresh();
    };
  } else if (const auto* ctx = tab.context.get<app::ExplorerContext>()) {
    explorer = true;
    // Comes before the bar is asked for, so that the tab's state exists when its sides are read.
    ensure_explorer_tab(id, *ctx);
    ExplorerLocationBar bar = explorer_location_bar(id);
    for (size_t i = 0; i < 2; ++i) {
      // A side left out here stays empty in sides, and the remaining one then gets the whole
      // width.
      if (!bar.sides[i]) continue;
      sides[i] = std::move(bar.sides[i]->runs);
      roots[i] = bar.sides[i]->place;
      side_buttons[i] = std::move(bar.sides[i]->buttons);
    }
    middle = std::move(bar.middle);
    // The action is chosen by the button's id, so this string has to match the one in
    // explorer_middle. Every other id leads to explorer_sync_panels, including the "Choose the
    // right root" form, which is also called location-sync.
    if (middle->id == "location-open-panel")
      middle_act = [self, id](Window&) {
        auto r = self.upgrade();
        if (!r) return;
        // Looked up with find because the tab may be gone by the time of the press, and indexing
        // would make a new entry for it.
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

  // The flag is cleared as it is read, so one commit takes the focus away once. This comes before
  // the edit below, so an edit starting in the same frame still ends up with the focus.
  if (std::exchange(location_committed, false)) window.blur();
  // An edit that starts fills its input; a refused one takes the keyboard
  // back, wherever the focus went meanwhile.
  if (location_edit && location_edit->tab == id && location_edit->side < 2 && sides[location_edit->side]) {
    const size_t side = location_edit->side;
    // Cleared as it is read: filling the input again on a later frame would overwrite what was
    // typed since.
    if (std::exchange(location_edit->focus_pending, false)) {
      std::optional<std::string> pending = std::exchange(location_edit->pending_text, std::nullopt);
      // A pending text goes before the side's own root. With neither, the input starts empty.
      const std::string filled = pending ? *pending : roots[side].value_or(std::string());
      location_inputs[side].set_text(filled);
      location_inputs[side].model().select_all();
      // Filling the input is not typing.
      location_edit->typed = filled;
      location_inputs[side].focus(window);
      // Committed after the frame, never from inside its build.
      if (pending)
        window.defer([self, side] {
          if (auto r = self.upgrade()) r->get().location_commit(side);
        });
    } else if (location_edit->refused && !location_edit->probing) {
      location_edit->refused = false;
      location_inputs[side].focus(window);
    }
  }

  // Half the room only when both sides exist, as one side alone takes all of it.
  const float width = location_row::side_width(window.viewport_size().width, s, sides[0] && sides[1]);
  Div row = div().id("location-row").flex_row().w_full().h(px(location_row::kRowHeight * s)).flex_none()
                .items(Align::Stretch).text_size(px(12 * s)).bg(theme.colors.muted_background);
  auto side_element = [&](size_t i) {
    std::vector<AnyElement> buttons;
    // The handler keeps its own copy of the button's name, since the list of buttons lives only as
    // long as this build.
    for (const location_row::LocationButton& b : side_buttons[i])
      buttons.push_back(side_button(b, i, s, theme, [self, id, i, name = b.id](Window&) {
        auto r = self.upgrade();
        if (!r) return;
        UiRoot& root = r->get();
        if (name == "location-up") {
          root.explorer_up(id, i);
        } else if (name == "location-home") {
          const auto it = root.explorer_tabs.find(id);
          std::optional<std::filesystem::path> text;
          // The picker is given the panel's place as it is at the press, or nothing if the tab or
          // the panel is gone.
          if (it != root.explorer_tabs.end() && it->second.panels[i]) text = it->second.panels[i]->place;
          root.explorer_to_picker(id, i, std::move(text));
        } else if (name == "location-close") {
          root.explorer_close_panel(id, i);
        }
      }));
    // The side also receives the opposite side's root, at 1 - i, for its suggestions.
    AnyElement e = location_side(id, i, *sides[i], location_inputs[i], roots[1 - i], width, std::move(buttons));
    // An explorer side takes folders dragged in from outside.
    return explorer ? location_side_drop_target(id, std::move(e), i) : std::move(e);
  };
  if (sides[0]) row.child(side_element(0));
  // A repository tab sets no middle, so its single side stands alone in the row.
  if (middle)
    row.child(div().id("location-middle").flex_none().w(px(location_row::kMiddleWidth * s)).flex().items_center()
                  .justify_center().border_l(1).border_r(1).border_color(theme.colors.border)
                  .child(middle_button(*middle, s, theme, std::move(middle_act))));
  if (sides[1]) row.child(side_element(1));
  return into_any(std::move(row));
}

// Wraps a finished side so that files dragged over it belong to that side. The wrapper takes its
// width from the side and adds none of its own.
AnyElement UiRoot::location_side_drop_target(app::TabId tab, AnyElement side, size_t index) {
  const Theme& theme = theme::global(window().app()).active;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  Div target = div().id(ElementId("location-drop", index)).flex_none().h_full().flex().child(std::move(side))
                   .on_file_drop([self, tab, index](const FileDropEvent& e, Window& w) {
                     auto r = self.upgrade();
                     if (!r) return;
                     // Until the files are let go, an event only notes which side it passed over
                     // in location_drop_seen. The highlight goes by location_drop_over, which is
                     // not set here.
                     if (e.kind != FileDropEvent::Kind::Submit) {
                       r->get().location_drop_seen = index;
                       return;
                     }
                     // The field takes the drop; the window's own handling
                     // does not see it.
                     w.stop_propagation();
                     if (r->get().location_drop_over) {
                       r->get().location_drop_over.reset();
                       w.refresh();
                     }
                     // Because the event stops here, the window's dragging flag has to be cleared
                     // here as well, or it would stay set after the drop.
                     r->get().files_dragged_over = false;
                     // A drop without paths is still used up and still clears the drag state, but
                     // opens nothing.
                     if (!e.paths.empty()) r->get().explorer_drop_paths(tab, index, e.paths);
                   });
  // An empty location_drop_over equals no index, so neither side is lit when nothing is dragged.
  if (location_drop_over == index) target.bg(theme.colors.list_active).border(1).border_color(theme.colors.ring);
  return into_any(std::move(target));
}

}  // namespace quibra::ui
