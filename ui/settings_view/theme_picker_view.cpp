// The theme picker of a window: opening it, moving through its entries with
// a live preview in every window, keeping the chosen theme, and leaving it
// with the saved theme brought back. Also the theme operations by name that
// the settings use.
#include <algorithm>
#include <string>
#include <utility>

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/settings_view/theme_picker.h"
#include "ui/shell/bundled_themes.h"

namespace quibra::ui {

using namespace toolkit;
using app::settings::ThemeSort;
// The bundled themes name the window's opening choice the same.
using Choice = theme_picker::ThemeChoice;

namespace {

// Uses the same mode and order as the drawn overlay, so an index held in theme_picker_selection
// names the entry the user sees, unless a reload has changed the registry since the last frame.
std::vector<Choice> current_list(UiRoot& r, toolkit::App& app) {
  return theme_picker::listed_theme_choices(r.theme_picker_mode, r.settings.snapshot().theme.chooser_sort, app);
}

// The order of the options in the sort menu. Keyboard use goes by position, so moving an element
// changes which order a given number of steps picks.
constexpr ThemeSort kSorts[] = {ThemeSort::Alphabetically, ThemeSort::Lighter, ThemeSort::Darker, ThemeSort::Tinted,
                                ThemeSort::HighContrast};

// The settings' own name of the order serves as the option's value, because the menu hands back a
// string that from_name must turn into the order again. The visible label is separate and can
// change freely.
std::string_view sort_value(ThemeSort sort) { return app::settings::name_of(sort); }

}  // namespace

// --- theme operations ---

void UiRoot::apply_theme_config(std::shared_ptr<const ThemeConfig> definition) {
  // Without a definition nothing changes, neither the theme nor the windows.
  if (!definition) return;
  App& app = app_->app();
  theme_picker::seed_highlight_theme(*definition, app);
  // The slot of its mode, and that mode: a dark theme turns the
  // application dark.
  theme::apply_config(app, definition);
  assert_theme_font_scale();
  // The theme is global to the application, so a change made in one window has to redraw all of
  // them. An id may have no window behind it, hence the check.
  for (WindowId id : app_->windows())
    if (Window* w = app_->window(id)) w->refresh();
}

// Resolves the name, shows the result everywhere and saves it. The previewing counterpart below
// does the same without the saving.
void UiRoot::apply_theme_by_name(std::string_view name) {
  App& app = app_->app();
  // The window's appearance matters only for a name no theme has; it then picks the light or the
  // dark fallback. The result is never empty, which the use of resolved->name below depends on.
  auto resolved = theme_picker::resolve_theme_config_from_registry(name, window_->platform_window().appearance(),
                                                                   theme_picker::registry_of(app));
  apply_theme_config(resolved);
  // The name of what is shown, which a later start finds again.
  settings.update([&](app::settings::Settings& s) { s.theme.selected = resolved->name; });
  refresh();
}

void UiRoot::preview_theme_by_name(std::string_view name) {
  App& app = app_->app();
  // Hovering and key moves may ask for the theme already shown; returning here spares a redraw of
  // every window. The comparison is by name, so a name no theme has does not stop here and is
  // resolved again each time.
  if (theme_picker::active_theme_name(app) == name) return;
  apply_theme_config(theme_picker::resolve_theme_config_from_registry(
      name, window_->platform_window().appearance(), theme_picker::registry_of(app)));
}

// Compared with the active theme like any preview, so this costs nothing when the saved theme is
// already on screen, for example right after a commit.
void UiRoot::restore_selected_theme() { preview_theme_by_name(settings.snapshot().theme.selected); }

// --- the picker's state ---

void UiRoot::open_theme_picker() {
  theme_picker_requested = false;
  panels.theme_picker = true;
  // The focus cannot be taken yet, because the dialog is not drawn. The flag makes the next
  // drawing of the dialog take it.
  theme_picker_focus_pending = true;
  // Taken from the saved theme, so the list opens in the mode where the check mark can appear. A
  // saved name that is not registered leaves the current theme's mode.
  theme_picker_mode = theme_picker::theme_mode_for_name(settings.snapshot().theme.selected, app_->app());
  theme_picker_selection.reset();
  refresh();
}

void UiRoot::move_theme_picker_selection(int dx, int dy, int columns) {
  const std::vector<Choice> list = current_list(*this, app_->app());
  // The new index is clamped to the list just fetched, so the lookup in the next line stays within
  // it. With an empty list the selection becomes empty and the shown theme is left alone.
  theme_picker_selection = theme_picker::moved_selection(theme_picker_selection, dx, dy, columns, list.size());
  if (theme_picker_selection) preview_theme_by_name(list[*theme_picker_selection].name);
  refresh();
}

void UiRoot::commit_theme_picker_selection() {
  const std::vector<Choice> list = current_list(*this, app_->app());
  // The list may have become shorter through a reload since the last frame, so the index is
  // checked again before use. Without a selection Enter does nothing but redraw.
  if (theme_picker_selection && *theme_picker_selection < list.size())
    apply_theme_by_name(list[*theme_picker_selection].name);
  refresh();
}

void UiRoot::close_theme_picker() {
  // A committed theme is already the saved one, so this undoes previews only. One path therefore
  // serves both Escape and a press on the backdrop, whether or not something was chosen.
  restore_selected_theme();
  panels.theme_picker = false;
  theme_picker_selection.reset();
  // The handle is drawn no more: the views take the keyboard as before.
  if (theme_picker_focus.is_focused(*window_)) window_->blur();
  refresh();
}

// --- the overlay ---

AnyElement UiRoot::theme_picker_dialog(Window& window) {
  if (!panels.theme_picker) return {};
  // The sort menu holds the keyboard while it is open; however it closes,
  // picked or cancelled, the picker takes the keyboard back.
  if (theme_picker_sort.is_open()) theme_picker_focus_pending = true;
  else if (std::exchange(theme_picker_focus_pending, false)) theme_picker_focus.focus(window);
  // One snapshot serves the list and the sort menu, so both show the same order within a frame.
  const auto now = settings.snapshot();
  const std::vector<Choice> choices =
      theme_picker::listed_theme_choices(theme_picker_mode, now.theme.chooser_sort, window.app());
  // A reload took the entry away: nothing is previewed any more, though the
  // theme it showed stays until something else is chosen.
  if (theme_picker_selection && *theme_picker_selection >= choices.size()) theme_picker_selection.reset();

  const Theme& theme = theme::global(window.app()).active;
  const float z = effective_zoom();
  const Size viewport = window.viewport_size();
  const int columns = theme_picker::columns_for(viewport.width);
  // Starts from 0 when there are names, so that short names can make the box narrower; 16 stands
  // in only for an empty list. Lengths are in bytes, so names with multi-byte characters count as
  // longer than they look.
  size_t longest = choices.empty() ? 16 : 0;
  for (const Choice& c : choices) longest = std::max(longest, c.name.size());
  const float width = theme_picker::picker_width(columns, z, theme.font_size, longest, viewport.width);
  // Centred, then held 8 pixels off the right edge, then off the left, and the left wins. 1200
  // wide with a box of 520 gives min(340, 672) = 340; 600 wide with a box of 1040 gives min(-220,
  // -448), raised to 8, so the overflow goes to the right.
  const float left = std::max(8.f, std::min(viewport.width / 2 - width / 2, viewport.width - 8 - width));
  const float top = std::max(8.f, viewport.height / 10);

  // The handlers hold the root weakly and look it up on each call: an event that comes after the
  // root is gone does nothing, and the elements do not keep it alive.
  auto self = weak_self;
  auto on_root = [self](auto f) {
    return [self, f = std::move(f)](Window&) {
      if (auto r = self.upgrade()) f(r->get());
    };
  };

  Div mode = div().id("theme-mode").flex_row().gap(px(4 * z));
  for (ThemeMode m : {ThemeMode::Light, ThemeMode::Dark}) {
    const ElementId id = m == ThemeMode::Dark ? ElementId("theme-mode-dark") : ElementId("theme-mode-light");
    const bool dark = m == ThemeMode::Dark;
    // The mode is set here because applying a theme does not touch the picker's list. The
    // selection goes first, as its index belongs to the old list. This is a commit, not a preview:
    // the fallback theme of the mode is saved at once.
    mode.child(toolkit::button(window, id, dark ? "Dark" : "Light", on_root([m, dark](UiRoot& r) {
                                 r.theme_picker_selection.reset();
                                 r.theme_picker_mode = m;
                                 r.apply_theme_by_name(dark ? kFallbackDarkTheme : kFallbackLightTheme);
                                 r.refresh();
                               }),
                               {.size = ButtonSize::Small, .selected = theme_picker_mode == m}));
  }

  Div sort_row = div().id("theme-sort-row").flex_row().items_center().gap(px(8 * z));
  sort_row.child(div().text_color(theme.colors.muted_foreground).child("Sort"));
  sort_row.child(theme_picker_sort_dropdown(window, now.theme.chooser_sort, z));

  // The box is a child of the backdrop, whose press handler closes the picker. Stopping the press
  // here keeps clicks on the title, the buttons or the gaps from closing it.
  Div box = div()
                .id("theme-picker")
                .absolute()
                .left(px(left))
                .top(px(top))
                .w(px(width))
                .flex_col()
                .gap(px(10 * z))
                .p(px(14 * z))
                .rounded(theme.radius)
                .border(1)
                .border_color(theme.colors.border)
                .bg(theme.colors.popover_background)
                .text_color(theme.colors.popover_foreground)
                .shadow({Rgba::hex(0x00000040), {0, 8}, 32, 0})
                .track_focus(theme_picker_focus)
                .block_mouse()
                .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  box.child(div().id("theme-picker-title").font_weight(600).child("Choose Theme"));
  box.child(std::move(mode));
  box.child(std::move(sort_row));
  box.child(theme_picker_choice_list(window, choices, columns, z, theme_picker::list_height(viewport.height, z)));

  // Fills the whole window and blocks the mouse, so the views behind the picker get neither hovers
  // nor presses while it is open.
  Div backdrop = div()
                     .id("theme-picker-backdrop")
                     .absolute()
                     .top(px(0))
                     .left(px(0))
                     .size_full()
                     .block_mouse()
                     .on_mouse_down(MouseButton::Left, [self](const MouseDownEvent&, Window& w) {
                       w.stop_propagation();
                       if (auto r = self.upgrade()) r->get().close_theme_picker();
                     });
  return into_any(std::move(backdrop).child(std::move(box)));
}

AnyElement UiRoot::theme_picker_sort_dropdown(Window& window, ThemeSort sort, float z) {
  std::vector<DropdownChoice> items;
  for (ThemeSort s : kSorts)
    items.push_back({std::string(sort_value(s)), std::string(theme_picker::sort_label(s))});
  auto self = weak_self;
  return theme_picker_sort.render(
      window, "theme-sort", items, std::string(sort_value(sort)),
      [self](const std::string& value, Window&) {
        auto r = self.upgrade();
        if (!r) return;
        UiRoot& root = r->get();
        auto chosen = app::settings::from_name<ThemeSort>(value);
        // Picking the order in force, or a value that names none, leaves the selection and the
        // running preview untouched.
        if (!chosen || *chosen == root.settings.snapshot().theme.chooser_sort) return;
        // The stored order changes what each index means, so the selection is cleared along with
        // it, and the preview that belonged to it ends.
        root.settings.update([&](app::settings::Settings& s) { s.theme.chooser_sort = *chosen; });
        root.theme_picker_selection.reset();
        root.restore_selected_theme();
        root.refresh();
      },
      {.min_width = 180 * z, .max_height = std::nullopt, .scale = z});
}

AnyElement UiRoot::theme_picker_choice_list(Window& window, const std::vector<Choice>& choices, int columns,
                                            float z, float height) {
  // A copy that lives through the loop below, since each entry receives the name as a view.
  const std::string saved = settings.snapshot().theme.selected;
  Div row = div().flex_row().w_full().gap(px(16 * z)).items_start();
  for (int c = 0; c < columns; ++c) {
    Div column = div().flex_col().flex_1().min_w(px(0)).gap(px(2 * z));
    // Entries run row by row: with two columns the first takes 0, 2, 4 and the second 1, 3, 5.
    // Moving down by the number of columns and sideways by one relies on this layout. The count
    // must be at least 1, or the step would be 0 and the loop would not end.
    for (size_t i = size_t(c); i < choices.size(); i += size_t(columns))
      column.child(theme_choice_item(window, choices[i], i, z, saved));
    row.child(std::move(column));
  }
  const ScrollAreaId area{"theme-choices-list"};
  // The list and the scroll chrome beside it share this handle and the area's id, which ties the
  // chrome to this list's scrolling.
  ScrollHandle handle = scroll_handle(area);
  Div list = div()
                 .id("theme-choices-list")
                 .flex_col()
                 .w_full()
                 .max_h(px(height))
                 .overflow_y_scroll()
                 .track_scroll(handle)
                 .child(std::move(row));
  auto self = weak_self;
  // The hover is watched on the wrapper, not on the scrolling list, so that moving onto the scroll
  // chrome does not count as leaving. Entering needs no action here because the entries handle it.
  // Without a selection there is no preview to end.
  return into_any(div()
                      .id("theme-choices")
                      .relative()
                      .w_full()
                      .max_h(px(height))
                      .on_hover([self](bool inside, Window&) {
                        if (inside) return;
                        auto r = self.upgrade();
                        if (!r || !r->get().theme_picker_selection) return;
                        r->get().theme_picker_selection.reset();
                        r->get().restore_selected_theme();
                        r->get().refresh();
                      })
                      .child(std::move(list))
                      .child(scroll_chrome_with(area, handle, {})));
}

AnyElement UiRoot::theme_choice_item(Window& window, const Choice& choice, size_t index, float z,
                                     std::string_view saved) {
  const Theme& theme = theme::global(window.app()).active;
  // An empty selection equals no index, so no entry is marked then.
  const bool selected = theme_picker_selection == index;
  Div suffix = div().flex_none().flex_row().items_center().gap(px(4 * z));
  if (selected) suffix.child(div().id("eye").child(svg_asset("icons/eye.svg").size(px(14 * z))));
  // Compared by name, not by index, so the mark stays with the saved theme through any change of
  // order or preview.
  if (choice.name == saved) suffix.child(div().id("check").child(svg_asset("icons/check.svg").size(px(14 * z))));
  Div item = div()
                 .id(ElementId("theme-choice", index))
                 .flex_row()
                 .items_center()
                 .gap(px(8 * z))
                 .h(px(28 * z))
                 .pad_x(px(8 * z))
                 .rounded(theme.radius)
                 .cursor_pointer()
                 .hover([c = theme.colors.list_hover](StyleBuilder& b) { b.bg(c); })
                 .child(theme_picker::theme_swatch(choice.background, choice.foreground, choice.border, z))
                 .child(div().flex_1().min_w(px(0)).whitespace_nowrap().overflow_hidden().child(choice.name))
                 .child(std::move(suffix));
  if (selected) item.bg(theme.colors.list_active);
  auto self = weak_self;
  // The handler outlives this call and the list the reference points into, so it keeps its own
  // copy of the name.
  std::string name = choice.name;
  item.on_hover([self, index, name](bool inside, Window&) {
    auto r = self.upgrade();
    // Leaving an entry is ignored: either the next entry takes over or the list's wrapper ends the
    // preview. The entry already selected is skipped as well, so small movements over it do not
    // redraw.
    if (!inside || !r || r->get().theme_picker_selection == index) return;
    r->get().theme_picker_selection = index;
    r->get().preview_theme_by_name(name);
    r->get().refresh();
  });
  item.on_click([self, index](const ClickEvent&, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    // The keys may have moved the selection away from under a resting pointer, so the click
    // selects its own entry before the commit reads the selection.
    r->get().theme_picker_selection = index;
    r->get().commit_theme_picker_selection();
  });
  return into_any(std::move(item));
}

}  // namespace quibra::ui
