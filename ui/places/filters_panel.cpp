// What the user sees of the filter presets: the popover under its trigger,
// the preset list with its right-click menu, the form beside it in edit
// mode, and the popover of ready-made excludes.
#include <algorithm>

#include "app/settings.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/places/filters_view.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

// Longer names are cut in the middle to this many characters, and the row then carries the full
// name as a tooltip.
constexpr size_t kNameChars = 22;

// Records where the element it lies over was drawn.
AnyElement bounds_probe(ElementId id, std::weak_ptr<Bounds> cell) {
  // The callback runs when the element is drawn, which may be after the panel's state is gone,
  // hence the weak pointer. The probe is absolute and fills its parent, so the parent must be
  // relative() for the recorded bounds to be its own.
  return into_any(canvas([cell](const Bounds& b, Window&) {
                    if (auto c = cell.lock()) *c = b;
                  })
                      .id(std::move(id))
                      .absolute()
                      .top(px(0))
                      .left(px(0))
                      .size_full());
}

AnyElement text_tooltip(std::string text) {
  return into_any(div().max_w(px(360)).child(std::move(text)));
}

// The label is also the lookup key: it must equal, letter for letter, the text the form passes to
// its label helper.
struct Tip {
  const char* label;
  const char* text;
};
constexpr Tip kFieldTips[] = {
    {"Include files",
     "One glob per line, gitignore syntax, matched against the path under the root. Files only: an include never "
     "hides a folder. Empty = everything."},
    {"Exclude",
     "One glob per line, gitignore syntax, matched against files AND folders: a pattern that names a folder prunes "
     "it, contents unscanned \u2014 the fast one (target, node_modules). A trailing slash, as in build/, matches "
     "folders only. Exclude wins over include."},
    {"Include regex",
     "One regular expression per line, over the path under the root with `/` separators on every platform. A file "
     "passes the include stage by matching ANY include glob or regex."},
    {"Exclude regex", "One regular expression per line. Exclude wins over include."},
    {"Max depth", "Folders deeper than this are not descended into. The roots' children are depth 1. Blank = unlimited."},
    {"Min size", "Keep files at least this big: 500, 500k, 10M, 2G (base 1024). Blank = no minimum."},
    {"Max size", "Keep files at most this big, inclusive: 500, 500k, 10M, 2G (base 1024). Blank = no maximum."},
    {"Modified within",
     "Keep files modified in the last N days, counted from when the filter is applied \u2014 so a saved preset stays "
     "current."},
    {"Not modified within",
     "Keep files NOT modified in the last N days. With \"Modified within\" too, the window is between the two."},
    {"Move similarity",
     "The percentage of a file's content that must survive a move for the similarity tier to pair it: 50 by "
     "default, as git's -M50%."},
};

const char* tip_of(std::string_view label) {
  // A linear search over a short table; a label without an entry gets an empty text instead of a
  // null pointer.
  for (const Tip& t : kFieldTips)
    if (label == t.label) return t.text;
  return "";
}

struct SwitchRow {
  const char* id;
  const char* label;
  const char* tip;
};
// The position in this table is the switch's index. It is passed to filters_set_switch and picks
// the current state from values, so a row added or moved here must be added or moved in those two
// lists as well.
constexpr SwitchRow kSwitches[] = {
    {"filter-ignore-hidden", "Ignore hidden entries",
     "Dot-prefixed names, and the Windows hidden attribute. Files and folders."},
    {"filter-ignore-vcs", "Honor .gitignore files",
     ".ignore, .gitignore, .git/info/exclude and the global gitignore, per side, with git's precedence. Always "
     "case-sensitive, like git."},
    {"filter-follow-links", "Follow symbolic links",
     "A link is compared as what it points at: a file as that file, a folder descended. Off, a link is a row of its "
     "own, compared by its target path, as git sees it."},
    {"filter-detect-moves", "Detect moved files and folders",
     "A renamed or moved folder is paired by its contents' names and sizes; a moved file by identity or by its "
     "whole-content hash. Off, a move shows as a removal and an addition."},
    {"filter-similar-moves", "Match moved files by similar content",
     "A moved file edited on the way pairs when enough of its lines (or chunks) survive \u2014 the threshold is under "
     "Advanced. Reads the unmatched files once, within a budget the status bar reports."},
    {"filter-case-insensitive", "Case-insensitive matching",
     "For the globs and regexes above. .gitignore rules stay case-sensitive."},
};

}  // namespace

// Wraps the trigger and, while the panel is open for the active tab, hangs the panel under it in
// an overlay. Switching to another tab hides the panel without closing it.
AnyElement UiRoot::filters_popover(ElementId id, AnyElement trigger, float available_height) {
  FiltersPanel& p = *filters;
  const bool open = panels.filters && filters_tab && *filters_tab == state.tabs().active_tab().id;
  FiltersTrigger wrapped{std::move(trigger), open};
  Div out = div().relative().flex_none().child(std::move(wrapped.element));
  // Added before the early return, so the trigger's place is already known when the panel first
  // opens.
  out.child(bounds_probe("filters-trigger-probe", p.trigger_bounds));
  if (!open) return into_any(std::move(out));

  Window& w = *window_;
  const Theme& theme = theme_of(w);
  // These are the bounds of the last draw, copied now because the probe will write the cell again.
  const Bounds anchor = *p.trigger_bounds;
  WeakEntity<UiRoot> self = weak_self;
  std::weak_ptr<Bounds> trigger_cell = p.trigger_bounds;
  // The panel swallows left presses inside it. Without that they would reach the layer's handler
  // below and close the panel.
  Div panel = div().id("panel").flex_col().p(px(12)).rounded(theme.radius + 2).border(1)
                  .border_color(theme.colors.border).bg(theme.colors.popover_background)
                  .text_color(theme.colors.popover_foreground).shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                  .block_mouse().track_focus(p.focus)
                  .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& win) { win.stop_propagation(); })
                  .child(filters_panel(available_height));
  // A press outside closes the panel, but not while one of its own popups
  // is open, and not on the trigger, whose click does.
  Div layer = div().id(std::move(id))
                  .on_mouse_down(MouseButton::Left, [self, trigger_cell](const MouseDownEvent& e, Window&) {
                    auto r = self.upgrade();
                    if (!r) return;
                    FiltersPanel& fp = *r->get().filters;
                    if (fp.reorder_menu || fp.ignore_sets_open) return;
                    // If the press closed the panel here, the click that follows on the trigger
                    // would find it closed and could open it again.
                    if (auto t = trigger_cell.lock(); t && t->contains(e.position)) return;
                    r->get().filters_close();
                  })
                  .child(anchored().position({anchor.left(), anchor.bottom() + 4}).margin(8).child(std::move(panel)));
  // The ignore sets popover passes 16 where this one passes 15, so that it lies on top.
  out.child(overlay_layer(w, std::move(layer), 15));
  return into_any(std::move(out));
}

// Builds the preset list and, in edit mode, the form beside it. In a settings tab a click on a row
// loads it into the form; elsewhere clicks can also apply a preset.
AnyElement UiRoot::filters_panel(float available_height) {
  FiltersPanel& p = *filters;
  Window& w = *window_;
  const Theme& theme = theme_of(w);
  const float scale = effective_zoom();
  const bool in_settings = filters_in_settings();
  const std::optional<uint32_t> in_force = filter_preset_in_force();
  const app::settings::Settings s = settings.snapshot();
  const auto& builtins = app::settings::system_filter_presets();
  // Leaves room for what surrounds the list but keeps a minimum. At scale 1 an available height of
  // 600 gives 460, and 150 gives 40 instead of 10.
  const float list_height = std::max(40.f * scale, available_height - 140 * scale);
  WeakEntity<UiRoot> self = weak_self;

  // The rows: built-ins, a divider when anything follows, the user's, New.
  struct Row {
    // Null for the divider and for New, so both flags are tested before the preset is used.
    const app::settings::FilterPreset* preset = nullptr;
    bool divider = false;
    bool is_new = false;
    // The position among the user's presets alone, without built-ins or divider. It finds the
    // preset in the copied settings and tells the reorder menu where the row stands.
    size_t user_index = 0;
  };
  // Shared, because the list calls render_rows after this function has returned.
  auto rows = std::make_shared<std::vector<Row>>();
  // Built-in rows keep pointers straight into system_filter_presets(), so that container has to
  // outlive the list.
  for (const auto& b : builtins) rows->push_back({&b});
  // New needs the divider too: in edit mode with no user presets the rows are the built-ins, the
  // divider and New.
  if (!s.filter_presets.empty() || p.editing) rows->push_back({nullptr, true});
  for (size_t i = 0; i < s.filter_presets.size(); ++i) rows->push_back({&s.filter_presets[i], false, false, i});
  if (p.editing) rows->push_back({nullptr, false, true});
  // The local s ends with this call, so the callback holds its own copy of the settings, and the
  // user rows must not keep pointing into s.
  auto presets = std::make_shared<app::settings::Settings>(s);
  // Re-point the rows into the copy the list keeps.
  for (Row& r : *rows)
    if (r.preset && !r.preset->is_system()) r.preset = &presets->filter_presets[r.user_index];

  const float row_h = 24 * scale;
  const size_t user_count = s.filter_presets.size();
  const bool editing = p.editing;
  const std::optional<uint32_t> seeded = p.seeded_preset;
  // Draws the rows of the requested range. Its captures are copies or shared pointers, the theme
  // included, because it runs later than this call; ids and flags are therefore those of the last
  // build, which refresh() renews.
  auto render_rows = [self, rows, presets, row_h, scale, in_force, editing, seeded, in_settings, user_count,
                      theme](size_t begin, size_t end, Window&) {
    std::vector<AnyElement> out;
    // The end is checked against the row count as well, so a range that reaches too far is cut
    // short.
    for (size_t i = begin; i < end && i < rows->size(); ++i) {
      const Row& row = (*rows)[i];
      if (row.divider) {
        // The thin line sits in a box of full row height, since a uniform list places its rows by
        // one common height.
        out.push_back(into_any(div().id(ElementId("filters-divider", i)).h(px(row_h)).flex().items_center()
                                   .child(div().w_full().h(px(1)).bg(theme.colors.border))));
        continue;
      }
      Div item = div().h(px(row_h)).flex_row().items_center().gap(px(6 * scale)).pad_x(px(6 * scale)).rounded(4)
                     .text_size(px(12 * scale)).whitespace_nowrap().cursor_pointer()
                     .hover([c = theme.colors.list_hover](StyleBuilder& b) { b.bg(c); });
      if (row.is_new) {
        item.id("filters-preset-new").child("New");
        // No seeded preset means the form holds a new filter, so New is the selected row.
        if (!seeded) item.bg(theme.colors.list_active);
        item.on_click([self](const ClickEvent& e, Window&) {
          auto r = self.upgrade();
          if (!r) return;
          // The first click of a double click has already switched the form to New, so the second
          // can apply it.
          if (e.click_count() >= 2) return r->get().apply_filters();
          // Clicking New while it is already selected would reseed the form and lose what was
          // typed.
          if (r->get().filters->seeded_preset) {
            r->get().filters_seed(std::nullopt);
            r->get().refresh();
          }
        });
        out.push_back(into_any(std::move(item)));
        continue;
      }
      const app::settings::FilterPreset& preset = *row.preset;
      const uint32_t id = preset.id;
      item.id(ElementId("filters-preset", id));
      // The box is there with or without the mark, so the names line up.
      Div check = div().w(px(12 * scale)).h(px(12 * scale)).flex_none();
      // The check shows the preset in force; the highlight below shows the one the form is
      // editing. The two can be different rows.
      if (in_force == id) check.id("check").child(svg_asset("icons/check.svg").size(px(12 * scale)));
      item.child(std::move(check)).child(truncate_middle(preset.name, kNameChars));
      if (editing && seeded == id) item.bg(theme.colors.list_active);
      if (truncate_middle(preset.name, kNameChars) != preset.name)
        item.tooltip([name = preset.name](Window&) { return text_tooltip(name); });
      // Outside settings one click applies the preset when the form is hidden, and a double click
      // does so when it is shown. The remaining clicks load the preset into the form.
      item.on_click([self, id, in_settings, editing](const ClickEvent& e, Window&) {
        auto r = self.upgrade();
        if (!r) return;
        if (!in_settings && (!editing || e.click_count() >= 2)) return r->get().filters_apply_preset(id);
        // Reseeding the row already selected would throw away edits the autosave has not stored,
        // such as a value that does not validate.
        if (r->get().filters->seeded_preset == id) return;
        r->get().filters_seed(id);
        r->get().refresh();
      });
      // A right press on a built-in does nothing and goes no further.
      if (preset.is_system())
        item.on_mouse_down(MouseButton::Right, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
      else
        item.on_mouse_down(MouseButton::Right, [self, id, index = row.user_index, user_count](const MouseDownEvent& e,
                                                                                             Window& w) {
          w.stop_propagation();
          // Index and count are those of this build, and the menu uses them just to grey out
          // moves. The move itself goes by id.
          if (auto r = self.upgrade()) r->get().filters_open_reorder_menu(id, index, user_count, e.position);
        });
      out.push_back(into_any(std::move(item)));
    }
    return out;
  };
  // The list shrinks to its rows when they fit. At scale 1, with 460 available, 6 rows take 144,
  // while 30 rows would need 720 and scroll within 460.
  const float shown_height = std::min(list_height, row_h * float(rows->size()));
  Div list_area = div().id("filters-presets-area").relative().w(px(160 * scale)).h(px(shown_height)).flex_none();
  list_area.child(uniform_list("filters-presets-list", rows->size(), std::move(render_rows))
                      .track_scroll(p.list_scroll)
                      .w_full()
                      .h_full());
  // The scroll bar gets the same handle as the list, so the two stay in step.
  list_area.child(scroll_chrome_with(ScrollAreaId{"filters-presets-list"}, p.list_scroll, {}));

  Div list_column = div().id("filters-list-column").flex_col().gap(px(6 * scale)).child(std::move(list_area));
  // A settings tab opens straight in edit mode, so it has no link to switch modes.
  if (!in_settings)
    list_column.child(div().id("filters-edit").text_size(px(11 * scale)).cursor_pointer()
                          .text_color(theme.colors.muted_foreground)
                          .hover([c = theme.colors.foreground](StyleBuilder& b) { b.text_color(c); })
                          .child(p.editing ? "\u2039 Back" : "Edit presets \u203a")
                          .on_click([self](const ClickEvent&, Window&) {
                            if (auto r = self.upgrade()) r->get().filters_toggle_editing();
                          }));
  // The right-click menu is held in the panel's state and drawn from here as long as it is set.
  if (p.reorder_menu) list_column.child(p.reorder_menu->menu.render(w));

  Div panel = div().id("filters-panel").flex_row().gap(px(12 * scale)).items_start().child(std::move(list_column));
  if (!p.editing) return into_any(std::move(panel));

  // The form.
  const bool read_only = p.read_only();
  // The text serves as caption, element id and key into kFieldTips, so changing the wording means
  // changing the tip's label too.
  auto label = [&](const char* text, bool with_tip) {
    Div l = div().id(std::string_view(text)).text_size(px(11 * scale)).text_color(theme.colors.muted_foreground).child(text);
    if (with_tip) l.tooltip([tip = std::string(tip_of(text))](Window&) { return text_tooltip(tip); });
    return l;
  };
  // A built-in's values are shown, not offered for typing.
  auto field = [&](TextInput& input, ElementId id) {
    // Both forms of the field carry the same id; the read-only one shows plain text and has no
    // input to focus.
    if (!read_only) return div().w_full().child(input.render(w, std::move(id)));
    return div().id(std::move(id)).w_full().min_h(px(24 * scale)).p(px(4 * scale)).rounded(4).border(1)
        .border_color(theme.colors.input_border).opacity(0.5f).whitespace_nowrap().overflow_hidden()
        .child(input.text());
  };
  // The form gets its own height limit and scrolls inside it. At scale 1 an available height of
  // 600 gives 560, and the limit does not go below 80.
  Div form = div().id("filters-editor").key_context("FiltersForm").flex_col().gap(px(6 * scale)).w(px(280 * scale))
                 .max_h(px(std::max(80.f * scale, available_height - 40 * scale))).overflow_y_scroll()
                 .track_scroll(p.form_scroll).text_size(px(12 * scale));
  form.child(label("Name", false)).child(field(p.name_input, "filters-input-name"));
  form.child(label("Include files", true)).child(field(p.include_input, "filters-input-include"));
  Div exclude_row = div().flex_row().items_center().justify_between().child(label("Exclude", true));
  // Adding a set would edit the excludes, which a built-in does not allow.
  if (!read_only) exclude_row.child(filters_ignore_sets_menu());
  form.child(std::move(exclude_row)).child(field(p.exclude_input, "filters-input-exclude"));

  // Same order as kSwitches, and as the pointers in filters_set_switch.
  const bool values[] = {p.ignore_hidden, p.ignore_vcs, p.follow_links, p.detect_moves, p.similar_moves,
                         p.case_insensitive};
  for (size_t i = 0; i < std::size(kSwitches); ++i) {
    // The index is captured by value, since the handler runs after the loop has ended.
    auto toggle = [self, i](bool on, Window&) {
      if (auto r = self.upgrade()) r->get().filters_set_switch(i, on);
    };
    Div box = checkbox(w, std::string_view(kSwitches[i].id), values[i], kSwitches[i].label, toggle, read_only);
    box.tooltip([tip = std::string(kSwitches[i].tip)](Window&) { return text_tooltip(tip); });
    if (!read_only)
      box.track_focus(p.switch_focus[i]).on_key_down([self, i, on = values[i]](const KeyDownEvent& e, Window& win) {
        if (e.keystroke.key != "space" || e.keystroke.modifiers.any()) return;
        win.stop_propagation();
        if (auto r = self.upgrade()) r->get().filters_set_switch(i, !on);
      });
    form.child(std::move(box));
  }

  // The heading of a built-in does not react, because closing the section clears its criteria and
  // would change the form.
  form.child(div().id("filters-advanced").flex_row().items_center().gap(px(4 * scale)).cursor_pointer()
                 .text_size(px(11 * scale))
                 .child(svg_asset(p.advanced_open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                            .size(px(12 * scale)))
                 .child("Advanced")
                 .on_click([self, read_only](const ClickEvent&, Window&) {
                   if (auto r = self.upgrade(); r && !read_only) r->get().filters_toggle_advanced();
                 }));
  if (p.advanced_open) {
    form.child(label("Include regex", true)).child(field(p.include_regex_input, "filters-input-include-regex"));
    form.child(label("Exclude regex", true)).child(field(p.exclude_regex_input, "filters-input-exclude-regex"));
    // Caption, input and element id of the short fields, which share one row layout. The captions
    // must again match kFieldTips.
    const std::pair<const char*, std::pair<TextInput*, const char*>> rows6[] = {
        {"Max depth", {&p.max_depth_input, "filters-input-max-depth"}},
        {"Min size", {&p.min_size_input, "filters-input-min-size"}},
        {"Max size", {&p.max_size_input, "filters-input-max-size"}},
        {"Modified within", {&p.modified_within_input, "filters-input-modified-within"}},
        {"Not modified within", {&p.not_modified_within_input, "filters-input-not-modified-within"}},
        {"Move similarity", {&p.move_similarity_input, "filters-input-move-similarity"}},
    };
    // The captions have a fixed width, so the inputs start at the same edge and take the rest of
    // the row.
    for (const auto& [text, input] : rows6)
      form.child(div().flex_row().items_center().gap(px(6 * scale))
                     .child(label(text, true).w(px(120 * scale)).flex_none())
                     .child(div().flex_1().child(field(*input.first, std::string_view(input.second)))));
  }
  // Set by filters_fail, and shown until a later step clears it.
  if (p.error)
    form.child(div().id("filters-error").text_size(px(11 * scale)).text_color(theme.colors.danger_background)
                   .child(*p.error));

  Div buttons = div().flex_row().gap(px(8 * scale)).pt(px(4 * scale));
  const ButtonOptions small{.size = ButtonSize::Small};
  // In settings the form edits stored presets, not the filter of a tab, so there is no Apply.
  if (!in_settings)
    buttons.child(button(w, "apply-filters", "Apply", [self](Window&) {
      if (auto r = self.upgrade()) r->get().apply_filters();
    }, {.variant = ButtonVariant::Primary, .size = ButtonSize::Small}));
  ButtonOptions clone = small;
  // A clone is stored under the name in the form, so a blank name disables the button. Built-ins
  // can be cloned, which is how their values become editable.
  clone.disabled = p.form_name().empty();
  if (read_only) clone.tooltip = "Save an editable copy";
  buttons.child(button(w, "clone-filters", "Clone", [self](Window&) {
    if (auto r = self.upgrade()) r->get().filters_clone();
  }, clone));
  ButtonOptions del = small;
  // New has nothing stored to delete and built-ins are fixed; filters_delete checks both again.
  del.disabled = read_only || !p.seeded_preset;
  buttons.child(button(w, "delete-filters", "Delete", [self](Window&) {
    if (auto r = self.upgrade()) r->get().filters_delete();
  }, del));
  form.child(std::move(buttons));
  panel.child(std::move(form));
  return into_any(std::move(panel));
}

// Builds the right-click menu of one user preset and keeps it in the panel's state, replacing a
// menu opened before.
void UiRoot::filters_open_reorder_menu(uint32_t id, size_t index, size_t count, Point position) {
  WeakEntity<UiRoot> self = weak_self;
  // Makes the handler for one action code: 0, 1 and 2 become a PresetMove in filters_reorder, and
  // 255 sorts. The codes have to agree with the order of that enum.
  auto act = [self, id](uint8_t action) {
    return [self, id, action] {
      if (auto r = self.upgrade()) r->get().filters_reorder(id, action);
    };
  };
  std::vector<MenuItem> items;
  items.push_back(MenuItem::row("filters-move-top", "Move to top", act(0)).with_disabled(index == 0));
  items.push_back(MenuItem::row("filters-move-up", "Move up", act(1)).with_disabled(index == 0));
  // With 3 presets the last has index 2, and 2 + 1 >= 3 disables the move. Adding to the index
  // avoids count - 1, which would wrap around for a count of 0.
  items.push_back(MenuItem::row("filters-move-down", "Move down", act(2)).with_disabled(index + 1 >= count));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::row("filters-sort", "Sort alphabetically", act(255)).with_disabled(count <= 1));
  PopupMenu menu("filters-reorder-menu", std::move(items), position, {.scale = effective_zoom()});
  menu.restore_focus_to(filters->focus);
  // The model's address identifies this menu. It is taken before the menu is moved into the
  // panel's state, so the comparison relies on that address surviving the move.
  menu.on_dismissed([self, model = &menu.model()](MenuDismissReason) {
    auto r = self.upgrade();
    if (!r) return;
    std::optional<ReorderMenu>& held = r->get().filters->reorder_menu;
    // A menu opened on another row meanwhile stays.
    if (held && &held->menu.model() == model) held.reset();
    // Focus returns to the panel itself, so the keyboard keeps working there once the menu is
    // gone.
    r->get().filters->focus.focus(r->get().window());
    r->get().refresh();
  });
  // Done before the menu is moved away on the next line.
  if (window_) menu.focus(*window_);
  filters->reorder_menu = ReorderMenu{std::move(menu), position};
  refresh();
}

// The plus button beside Exclude and, while open, its popover of ready-made sets. It follows the
// pattern of filters_popover: a probe records the button and an overlay hangs below it.
AnyElement UiRoot::filters_ignore_sets_menu() {
  FiltersPanel& p = *filters;
  Window& w = *window_;
  const Theme& theme = theme_of(w);
  const float scale = effective_zoom();
  WeakEntity<UiRoot> self = weak_self;
  Div trigger = div().id("filters-ignore-sets").relative().p(px(2 * scale)).rounded(4).cursor_pointer()
                    .child(svg_asset("icons/plus.svg").size(px(13 * scale)))
                    .tooltip([](Window&) { return text_tooltip("Add a ready-made set of exclusions"); })
                    .on_click([self](const ClickEvent&, Window&) {
                      auto r = self.upgrade();
                      if (!r) return;
                      // The flag also tells the filters popover to ignore presses outside it while
                      // the sets are open.
                      r->get().filters->ignore_sets_open = !r->get().filters->ignore_sets_open;
                      r->get().refresh();
                    });
  if (p.ignore_sets_open) trigger.bg(theme.colors.accent_background);
  // Drawn in the closed state as well, so the anchor is known when the popover opens.
  trigger.child(bounds_probe("filters-ignore-sets-probe", p.sets_trigger_bounds));
  if (!p.ignore_sets_open) return into_any(std::move(trigger));

  const Bounds anchor = *p.sets_trigger_bounds;
  std::weak_ptr<Bounds> cell = p.sets_trigger_bounds;
  // Presses on the card stop here; otherwise the layer would take them for presses outside and
  // close the sets before a row's click arrives.
  Div card = div().id("panel").p(px(6)).rounded(theme.radius + 2).border(1).border_color(theme.colors.border)
                 .bg(theme.colors.popover_background).text_color(theme.colors.popover_foreground)
                 .shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0}).block_mouse()
                 .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& win) { win.stop_propagation(); })
                 .child(filters_ignore_sets_list());
  // Closes the sets alone: the press goes no further, so the filters
  // popover under it stays.
  Div layer = div().id("filters-ignore-sets-popover")
                  .on_mouse_down(MouseButton::Left, [self, cell](const MouseDownEvent& e, Window& win) {
                    // A press on the plus button is let through, since its click closes the sets.
                    // The flag is still set at that moment, so the filters popover does not close
                    // either.
                    if (auto t = cell.lock(); t && t->contains(e.position)) return;
                    win.stop_propagation();
                    if (auto r = self.upgrade()) {
                      r->get().filters->ignore_sets_open = false;
                      r->get().refresh();
                    }
                  })
                  .child(anchored().position({anchor.left(), anchor.bottom() + 4}).margin(8).child(std::move(card)));
  return into_any(div().child(std::move(trigger)).child(overlay_layer(w, std::move(layer), 16)));
}

AnyElement UiRoot::filters_ignore_sets_list() {
  Window& w = *window_;
  const Theme& theme = theme_of(w);
  const float scale = effective_zoom();
  WeakEntity<UiRoot> self = weak_self;
  const float row_h = 24 * scale;
  // Called after this function has returned, so it captures the theme by value and reaches the
  // root through a weak reference.
  auto render = [self, row_h, scale, theme](size_t begin, size_t end, Window&) {
    std::vector<AnyElement> out;
    // The list index is the index into IGNORE_SETS, dividers included, and goes unchanged to
    // filters_add_ignore_set, which turns divider rows away.
    for (size_t i = begin; i < end && i < IGNORE_SETS.size(); ++i) {
      const IgnoreSet& set = IGNORE_SETS[i];
      if (set.separator()) {
        out.push_back(into_any(div().id(ElementId("filters-ignore-divider", i)).h(px(row_h)).flex().items_center()
                                   .child(div().w_full().h(px(1)).bg(theme.colors.border))));
        continue;
      }
      // The tooltip shows what a click would add: the patterns of the set on one line, two spaces
      // between them.
      std::string patterns;
      for (std::string_view pattern : set.patterns) {
        if (!patterns.empty()) patterns += "  ";
        patterns += pattern;
      }
      out.push_back(into_any(
          div().id(ElementId("filters-ignore-set", i)).h(px(row_h)).flex_row().items_center().pad_x(px(6 * scale))
              .rounded(4).text_size(px(12 * scale)).whitespace_nowrap().cursor_pointer()
              .hover([c = theme.colors.list_hover](StyleBuilder& b) { b.bg(c); })
              .child(std::string(set.name))
              .tooltip([patterns](Window&) { return text_tooltip(patterns); })
              .on_click([self, i](const ClickEvent&, Window&) {
                if (auto r = self.upgrade()) r->get().filters_add_ignore_set(i);
              })));
    }
    return out;
  };
  // At scale 1, 10 rows take 240, while 20 would need 480 and are held to 320 and scroll.
  const float height = std::min(320 * scale, row_h * float(IGNORE_SETS.size()));
  Div area = div().id("filters-ignore-sets-area").relative().w(px(190 * scale)).h(px(height));
  // The handle is looked up by area id, and the scroll bar below uses the same id; with different
  // ones the bar would not follow the list.
  area.child(uniform_list("filters-ignore-sets-list", IGNORE_SETS.size(), std::move(render))
                 .track_scroll(scroll_handle(ScrollAreaId{"filters-ignore-sets-list"}))
                 .w_full()
                 .h_full());
  area.child(scroll_chrome_with(ScrollAreaId{"filters-ignore-sets-list"}, scroll_handle(ScrollAreaId{"filters-ignore-sets-list"}), {}));
  return into_any(std::move(area));
}

}  // namespace quibra::ui
