// The profile editor: its state, the operations every control runs at once
// through the settings store, and the panel in the profile popover.
#include "ui/places/profile_editor.h"

#include <array>
#include <utility>

#include "base/ascii.h"
#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/places/profile_view.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui {

using namespace toolkit;
using app::settings::ProfileMembers;
using app::settings::Settings;

// Both handlers reach the editor through the root instead of capturing `this`, and do nothing once
// the root is gone or the editor is closed. Typing saves at once; submitting saves and then picks
// the profile.
ProfileEditor::ProfileEditor(WeakEntity<UiRoot> root) : name_input({.placeholder = "Profile name"}) {
  // Detached: the input holds the root view only weakly.
  name_input
      .on_change([root](const std::string&, Window&) {
        auto r = root.upgrade();
        if (r && r->get().profile_editor->open) r->get().profile_autosave();
      })
      .detach();
  name_input
      .on_submit([root](Window&) {
        auto r = root.upgrade();
        if (!r || !r->get().profile_editor->open) return;
        // Saving comes first because it can set `selected`: a new profile has no id until it is
        // stored. With "New" and a blank name nothing is stored, `selected` stays empty, and
        // submitting does nothing more.
        r->get().profile_autosave();
        if (const std::optional<uint32_t> id = r->get().profile_editor->selected) r->get().profile_editor_pick(*id);
      })
      .detach();
}

// Loads the form from a stored profile, or turns it to "New" with a blank name and the fallback's
// members. An id that the settings no longer know ends up as "New" too. `found` points into
// `settings`, so its values are copied here and the pointer is not kept.
void ProfileEditor::seed(std::optional<uint32_t> selection, const Settings& settings, const ProfileMembers& fallback) {
  const app::settings::Profile* found = selection ? settings.profile(*selection) : nullptr;
  if (found) {
    selected = found->id;
    name_input.set_text(found->name);
    members = found->members();
  } else {
    selected.reset();
    name_input.set_text("");
    members = fallback;
  }
  // An open dropdown was built from the previous members, with their check marks, so it must not
  // outlive them.
  dropdown.reset();
}

bool ProfileEditor::read_only() const { return selected && app::settings::is_system_filter_preset(*selected); }

// A name of nothing but spaces counts as blank for saving and cloning alike.
std::string ProfileEditor::trimmed_name() const { return std::string(base::trim_ascii_space(name_input.text())); }

// --- the operations ---

std::optional<uint32_t> UiRoot::profile_editor_bound() const {
  // While choosing the default, the default profile is the bound one; otherwise it is the profile
  // of the active tab's comparison. A tab without a comparison model has none, and the editor then
  // opens on "New".
  if (profile_editor->default_mode) return settings.snapshot().default_profile().id;
  if (auto it = compare_tabs.find(state.tabs().active_tab().id); it != compare_tabs.end() && it->second.model)
    return it->second.model->profile_id();
  return std::nullopt;
}

void UiRoot::profile_editor_seed(std::optional<uint32_t> selection) {
  const Settings now = settings.snapshot();
  ProfileMembers fallback = now.default_profile().members();
  // "New" takes what the active comparison shows, so a name captures it.
  if (auto it = compare_tabs.find(state.tabs().active_tab().id); it != compare_tabs.end() && it->second.model) {
    const SessionFilter live = it->second.model->filter();
    // A profile refers to its filter by preset id, so a live filter that is no preset, or whose
    // preset is gone from the settings, has no id to store and 1 is taken instead. Preset 7 gives
    // 7 as long as the settings still hold it, and 1 after its removal.
    const uint32_t filter =
        live.source == SessionFilter::Source::Preset && now.filter_preset(live.preset_id) ? live.preset_id : 1;
    fallback = profile_view::members_of(filter, profile_view::live_values(it->second.stage),
                                        session_toolbar::tree_layout(it->second.stage));
  }
  // The fallback is worked out in any case but used only when the selection is empty or not found.
  profile_editor->seed(selection, now, fallback);
}

// Stores the form as it stands. The text input calls it on a change and profile_editor_edit after
// a changed member, so there is no separate save step; a closed editor or a read-only profile
// stores nothing.
void UiRoot::profile_autosave() {
  ProfileEditor& e = *profile_editor;
  if (!e.open || e.read_only()) return;
  std::string name = e.trimmed_name();
  if (name.empty()) {
    // A new profile waits for a name; a stored one keeps its own.
    if (!e.selected) return;
    const Settings now = settings.snapshot();
    const app::settings::Profile* stored = now.profile(*e.selected);
    // With the name field blank and the stored profile gone as well, there is no name to save
    // under.
    if (!stored) return;
    name = stored->name;
  }
  // An empty `selected` makes a new profile, and the id that comes back is taken over below.
  // Typing "ab" under "New" therefore stores "a" as a new profile first and then renames that same
  // one to "ab".
  const auto saved = settings.update([&](Settings& s) { return s.save_profile(e.selected, name, e.members); });
  // A profile removed elsewhere was stored anew: the editor follows it, or
  // each keystroke would append another.
  if (saved) e.selected = *saved;
  refresh();
}

// The change goes into the editor's own members first and is then saved. For a new profile without
// a name it stays in the editor until a name arrives, and the first save takes it along. The
// read-only check comes before the change, so the members shown for a system profile stay as
// stored.
void UiRoot::profile_editor_edit(const std::function<void(ProfileMembers&)>& change) {
  ProfileEditor& e = *profile_editor;
  if (e.read_only()) return;
  change(e.members);
  profile_autosave();
}

// Copies what the form shows, not the stored profile, so it also works for read-only profiles and
// for "New". The editor then moves to the copy, and later edits go there.
void UiRoot::profile_editor_clone() {
  ProfileEditor& e = *profile_editor;
  const std::string name = e.trimmed_name();
  if (name.empty()) return;
  const auto id = settings.update([&](Settings& s) { return s.clone_profile(name, e.members); });
  if (id) profile_editor_seed(*id);
  refresh();
}

void UiRoot::profile_editor_delete() {
  ProfileEditor& e = *profile_editor;
  if (!e.selected || e.read_only()) return;
  const uint32_t id = *e.selected;
  // Position and removal are handled in one update, so the index still fits the list it is used
  // on. Once the entry is out, `at` points to the one that followed: deleting 6 from 5, 6, 7
  // selects 7. Deleting the last entry, 7, selects the one before it, 6. With no profile left the
  // result is empty and the form turns to "New".
  const std::optional<uint32_t> next = settings.update([&](Settings& s) -> std::optional<uint32_t> {
    size_t at = 0;
    while (at < s.profiles.size() && s.profiles[at].id != id) ++at;
    if (at == s.profiles.size() || !s.delete_profile(id)) return std::nullopt;
    if (at < s.profiles.size()) return s.profiles[at].id;
    if (at > 0) return s.profiles[at - 1].id;
    return std::nullopt;
  });
  // This window's tabs on the deleted profile name the one they now start
  // from; their view stays. Tabs elsewhere fall back when they look it up.
  const Settings now = settings.snapshot();
  for (auto& [tab, s] : compare_tabs) {
    if (!s.model || s.model->profile_id() != id) continue;
    s.model->set_profile_id(follower_tabs.contains(tab) ? now.follower_profile().id : now.default_profile().id);
  }
  profile_editor_seed(next);
  refresh();
}

// Closes the popover and the editor, then either makes the profile the default or applies it to
// the comparison. The mode is read and cleared in one step, because the flag would otherwise still
// be set after closing, while the choice below depends on its old value.
void UiRoot::profile_editor_pick(uint32_t id) {
  ProfileEditor& e = *profile_editor;
  const bool default_mode = std::exchange(e.default_mode, false);
  profile_popover_open = false;
  e.open = false;
  e.dropdown.reset();
  if (default_mode) {
    settings.update([&](Settings& s) {
      // Checked inside the update, against the settings being changed: a profile that has gone in
      // the meantime leaves the default as it was.
      if (s.profile(id)) s.default_profile_id = id;
    });
    refresh();
    return;
  }
  apply_profile_pick(id);
  refresh();
}

// Switches the editor on or off and leaves `profile_popover_open` alone, so going back does not
// close the popover. `default_mode` has to be cleared before seeding, since profile_editor_bound
// reads it to choose the profile.
void UiRoot::profile_editor_toggle() {
  ProfileEditor& e = *profile_editor;
  e.default_mode = false;
  e.dropdown.reset();
  e.open = !e.open;
  if (e.open) profile_editor_seed(profile_editor_bound());
  refresh();
}

// Here the editor and the popover open and close together. `default_mode` must be set before
// profile_editor_bound is asked, or the active tab's profile would be selected instead of the
// default one. Closing keeps the old form contents; the next opening seeds them afresh.
void UiRoot::profile_default_popover_changed(bool open) {
  ProfileEditor& e = *profile_editor;
  profile_popover_open = open;
  e.open = open;
  e.default_mode = open;
  e.dropdown.reset();
  if (open) profile_editor_seed(profile_editor_bound());
  refresh();
}

// --- the panel ---

namespace {

// Longer profile names are shortened in the middle in the list, so their start and end stay
// readable.
constexpr size_t kListChars = 22;

// One choice of a dropdown. Its place in the array becomes part of the menu item's id, so
// reordering a table changes the ids as well as the order shown: "List", at index 1, is
// "profile-layout-1".
template <class T>
struct Option {
  const char* label;
  T value;
};

constexpr std::array<Option<app::settings::TreeLayoutSetting>, 2> kLayouts{{
    {"Tree", app::settings::TreeLayoutSetting::Tree},
    {"List", app::settings::TreeLayoutSetting::List},
}};
constexpr std::array<Option<app::settings::MatchingItemsDisplaySetting>, 4> kItems{{
    {"Show all", app::settings::MatchingItemsDisplaySetting::Show},
    {"Collapse with context", app::settings::MatchingItemsDisplaySetting::Preview},
    {"Collapse", app::settings::MatchingItemsDisplaySetting::Collapse},
    {"Differences only", app::settings::MatchingItemsDisplaySetting::DifferencesOnly},
}};
constexpr std::array<Option<app::settings::MatchingDisplaySetting>, 3> kContent{{
    {"Show all", app::settings::MatchingDisplaySetting::Show},
    {"Collapse with preview", app::settings::MatchingDisplaySetting::Preview},
    {"Collapse", app::settings::MatchingDisplaySetting::Collapse},
}};
constexpr std::array<Option<app::settings::SortGroupingSetting>, 3> kGroupings{{
    {"Folders first", app::settings::SortGroupingSetting::FoldersFirst},
    {"Files first", app::settings::SortGroupingSetting::FilesFirst},
    {"Together", app::settings::SortGroupingSetting::Interleaved},
}};
constexpr std::array<Option<app::settings::SortKeySetting>, 4> kKeys{{
    {"Name", app::settings::SortKeySetting::Name},
    {"Size", app::settings::SortKeySetting::Size},
    {"Modified", app::settings::SortKeySetting::Modified},
    {"Extension", app::settings::SortKeySetting::Extension},
}};

// A value missing from the table is shown under the first option's label, so a new enumerator
// needs its own entry.
template <class T, size_t N>
const char* label_of(const std::array<Option<T>, N>& options, T value) {
  for (const auto& o : options)
    if (o.value == value) return o.label;
  return options[0].label;
}

}  // namespace

// Builds the panel anew from the editor's state and one settings snapshot. The helper lambdas that
// capture by reference run only during this call. Click handlers run later, so they hold the root
// weakly and look the editor up again instead of keeping `e` or `now`.
AnyElement UiRoot::profile_editor_panel() {
  ProfileEditor& e = *profile_editor;
  Window& w = window();
  const Theme theme = theme_of(w);
  const float z = effective_zoom();
  const Settings now = settings.snapshot();
  // The bound profile gets the check mark and the selected one the background; they differ as soon
  // as another row is clicked.
  const std::optional<uint32_t> bound = profile_editor_bound();
  const bool read_only = e.read_only();
  WeakEntity<UiRoot> self = weak_self;

  // The list.
  Div list = div().id("profile-edit-list").flex_col().flex_none().w(px(200 * z)).text_size(px(12 * z));
  const auto list_item = [&](ElementId id, bool selected) {
    Div item = div().id(std::move(id)).flex().flex_row().items_center().gap(px(6 * z)).h(px(24 * z))
                   .pad_x(px(6 * z)).rounded(4).whitespace_nowrap().cursor_pointer()
                   .hover([c = theme.colors.list_hover](StyleBuilder& b) { b.bg(c); });
    if (selected) item.bg(theme.colors.list_active);
    return item;
  };
  // Numbers the dividers, so that each one drawn has an id of its own.
  size_t dividers = 0;
  const auto divider = [&] {
    return into_any(div().id(ElementId("profile-edit-divider", dividers++)).h(px(9 * z)).flex().items_center()
                        .child(div().w_full().h(px(1)).bg(theme.colors.border)));
  };
  const auto row = [&](const app::settings::Profile& p) {
    const uint32_t id = p.id;
    Div check = div().flex_none().w(px(12 * z)).h(px(12 * z));
    // An empty `bound` equals no id, so no row is checked then. The slot for the mark keeps its
    // width either way, which keeps the names in line.
    if (bound == id) check.id("check").child(svg_asset("icons/check.svg").size(px(12 * z)));
    return into_any(list_item(ElementId("profile-edit-row", id), e.selected == id)
                        .child(std::move(check))
                        .child(text(truncate_middle(p.name, kListChars)))
                        .on_click([self, id](const ClickEvent& c, Window&) {
                          auto r = self.upgrade();
                          if (!r) return;
                          // The first click of a double click has already selected the row; the
                          // second one picks it and closes the editor.
                          if (c.click_count() >= 2) return r->get().profile_editor_pick(id);
                          // Seeding the selected row again would put the stored name back over
                          // whatever is in the name field.
                          if (r->get().profile_editor->selected == id) return;
                          r->get().profile_editor_seed(id);
                          r->get().refresh();
                        }));
  };
  for (const auto& p : app::settings::system_profiles()) list.child(row(p));
  // Without profiles of the user's own this divider is left out, as the one before "New" would
  // follow it directly.
  if (!now.profiles.empty()) list.child(divider());
  for (const auto& p : now.profiles) list.child(row(p));
  list.child(divider());
  list.child(list_item("profile-edit-new", !e.selected)
                 .child(div().flex_none().w(px(12 * z)))
                 .child(text("New"))
                 .on_click([self](const ClickEvent&, Window&) {
                   auto r = self.upgrade();
                   // Already on "New": seeding again would throw away the members changed so far.
                   if (!r || !r->get().profile_editor->selected) return;
                   r->get().profile_editor_seed(std::nullopt);
                   r->get().refresh();
                 }));
  // When choosing the default there is no profile list to go back to, because that popover holds
  // the editor from the start.
  if (!e.default_mode)
    list.child(div().id("profile-edit-back").mt(px(4 * z)).pad_x(px(6 * z)).text_size(px(11 * z)).cursor_pointer()
                   .text_color(theme.colors.muted_foreground)
                   .hover([c = theme.colors.foreground](StyleBuilder& b) { b.text_color(c); })
                   .child("\u2039 Back")
                   .on_click([self](const ClickEvent&, Window&) {
                     if (auto r = self.upgrade()) r->get().profile_editor_toggle();
                   }));

  // The form.
  Div form = div().id("profile-edit-form").flex_col().flex_none().gap(px(4 * z)).w(px(280 * z)).text_size(px(12 * z));
  const auto caption = [&](const char* label) {
    return div().text_size(px(11 * z)).text_color(theme.colors.muted_foreground).child(label);
  };
  form.child(caption("Name"));
  // A read-only name is plain text in a box with the input's id, so there is nothing to type into.
  if (read_only)
    form.child(div().id("profile-edit-name").w_full().min_h(px(24 * z)).p(px(4 * z)).rounded(4).border(1)
                   .border_color(theme.colors.input_border).opacity(0.5f).whitespace_nowrap().overflow_hidden()
                   .child(e.name_input.text()));
  else
    form.child(div().w_full().child(e.name_input.render(w, ElementId("profile-edit-name"))));

  // A dropdown: its button names the member's option and opens the list.
  const auto dropdown = [&](const char* id, std::string label, std::vector<MenuItem> items) {
    // `id` is kept as a bare pointer for the later click, so callers must pass string literals or
    // other text that lives as long.
    return button(
        w, ElementId(std::string_view(id)), std::move(label),
        [self, id, items = std::move(items)](Window& win) {
          auto r = self.upgrade();
          if (!r) return;
          Point at{0, 0};
          // The list opens two units below the button's lower left corner, or at the origin if the
          // button has no known bounds.
          if (auto b = win.element_bounds(id)) at = {b->left(), b->bottom() + 2};
          // The items are copied for each opening, since the same button may be pressed again
          // before the panel is rebuilt.
          PopupMenu menu(ElementId(std::string(id) + "-menu"), items, at, {.scale = r->get().effective_zoom()});
          menu.on_dismissed([self, model = &menu.model()](MenuDismissReason) {
            auto root = self.upgrade();
            if (!root) return;
            std::optional<PopupMenu>& held = root->get().profile_editor->dropdown;
            // A dismissal can arrive after another dropdown has taken this one's place, and must
            // not close the newer one. The model's address tells them apart, which relies on it
            // staying the same when the menu is moved into the editor.
            if (held && &held->model() == model) held.reset();
            root->get().refresh();
          });
          menu.focus(win);
          r->get().profile_editor->dropdown = std::move(menu);
          r->get().refresh();
        },
        {.disabled = read_only});
  };
  // Turns a change of members into a menu action that goes through profile_editor_edit, and so is
  // saved at once.
  const auto edit = [self](std::function<void(ProfileMembers&)> change) {
    return [self, change = std::move(change)] {
      if (auto r = self.upgrade()) r->get().profile_editor_edit(change);
    };
  };
  // `member` returns a reference to one field, and the action assigns through it; an accessor that
  // returned a copy would lose the choice. The same helper can thus serve plain members and those
  // nested in `sort`.
  const auto items_of = [&](const char* id, const auto& options, auto current, auto member) {
    std::vector<MenuItem> items;
    for (size_t i = 0; i < options.size(); ++i) {
      const auto value = options[i].value;
      items.push_back(MenuItem::row(fmt::format("{}-{}", id, i), options[i].label,
                                    edit([member, value](ProfileMembers& m) { member(m) = value; }))
                          .with_checked(value == current));
    }
    return items;
  };

  // Filter: the built-in presets, then the user's.
  std::vector<MenuItem> filters;
  std::optional<std::string> filter_label;
  // Adds the menu item and, on the way, notes the name of the preset the members use.
  const auto add_filter = [&](const app::settings::FilterPreset& p) {
    const uint32_t id = p.id;
    if (id == e.members.filter) filter_label = p.name;
    filters.push_back(MenuItem::row(fmt::format("profile-filter-{}", id), p.name,
                                    edit([id](ProfileMembers& m) { m.filter = id; }))
                          .with_checked(id == e.members.filter));
  };
  for (const auto& p : app::settings::system_filter_presets()) add_filter(p);
  for (const auto& p : now.filter_presets) add_filter(p);
  // No listed preset has the members' filter id, for instance after that preset was deleted. The
  // label then comes from the settings' filter for the selected profile, asked with 0 when none is
  // selected, and no item is checked.
  if (!filter_label) filter_label = now.profile_filter(e.selected.value_or(0)).name;
  form.child(caption("Filter")).child(dropdown("profile-filter", *filter_label, std::move(filters)));

  form.child(caption("Layout"))
      .child(dropdown("profile-layout", label_of(kLayouts, e.members.layout),
                      items_of("profile-layout", kLayouts, e.members.layout,
                               [](ProfileMembers& m) -> auto& { return m.layout; })));
  form.child(caption("Matching items"))
      .child(dropdown("profile-items", label_of(kItems, e.members.matching_items),
                      items_of("profile-items", kItems, e.members.matching_items,
                               [](ProfileMembers& m) -> auto& { return m.matching_items; })));
  form.child(caption("Matching content"))
      .child(dropdown("profile-content", label_of(kContent, e.members.matching_content),
                      items_of("profile-content", kContent, e.members.matching_content,
                               [](ProfileMembers& m) -> auto& { return m.matching_content; })));
  form.child(caption("Sort"))
      .child(div().flex().flex_row().gap(px(6 * z))
                 .child(dropdown("profile-sort-grouping", label_of(kGroupings, e.members.sort.grouping),
                                 items_of("profile-sort-grouping", kGroupings, e.members.sort.grouping,
                                          [](ProfileMembers& m) -> auto& { return m.sort.grouping; })))
                 .child(dropdown("profile-sort-key", label_of(kKeys, e.members.sort.key),
                                 items_of("profile-sort-key", kKeys, e.members.sort.key,
                                          [](ProfileMembers& m) -> auto& { return m.sort.key; }))));
  // The change captures `c` and `set` by reference, which holds because profile_editor_edit runs
  // it before returning.
  const auto box = [&](const char* id, const char* label, bool checked, std::function<void(ProfileMembers&, bool)> set) {
    return checkbox(
        w, ElementId(std::string_view(id)), checked, label,
        [self, set = std::move(set)](bool c, Window&) {
          if (auto r = self.upgrade()) r->get().profile_editor_edit([&](ProfileMembers& m) { set(m, c); });
        },
        read_only);
  };
  // The setting is stored as ascending, so the box is negated both ways: checking it stores
  // ascending = false.
  form.child(box("profile-sort-descending", "Descending", !e.members.sort.ascending,
                 [](ProfileMembers& m, bool c) { m.sort.ascending = !c; }));
  form.child(box("profile-sort-natural", "Natural number order", e.members.sort.natural_numbers,
                 [](ProfileMembers& m, bool c) { m.sort.natural_numbers = c; }));
  form.child(box("profile-sort-case", "Ignore case", e.members.sort.case_insensitive,
                 [](ProfileMembers& m, bool c) { m.sort.case_insensitive = c; }));

  const bool blank = e.trimmed_name().empty();
  Div buttons = div().flex().flex_row().gap(px(6 * z)).mt(px(6 * z));
  // Disabled until the profile is stored. Under "New", typing a name saves it, which sets
  // `selected` and enables the button on the next refresh.
  buttons.child(button(
      w, "profile-apply", e.default_mode ? "Make Default" : "Apply",
      [self](Window&) {
        auto r = self.upgrade();
        if (!r) return;
        // Saving may store a profile that was removed elsewhere under a new id, so the id to pick
        // is read afterwards.
        r->get().profile_autosave();
        if (const std::optional<uint32_t> id = r->get().profile_editor->selected) r->get().profile_editor_pick(*id);
      },
      {.variant = ButtonVariant::Primary, .disabled = !e.selected}));
  // Cloning needs just a name, so it stays available for system profiles, where it is the way to
  // get a version that can be edited.
  ButtonOptions clone{.disabled = blank};
  if (read_only) clone.tooltip = "Save an editable copy";
  buttons.child(button(
      w, "profile-clone", "Clone",
      [self](Window&) {
        if (auto r = self.upgrade()) r->get().profile_editor_clone();
      },
      clone));
  // Neither "New", which has nothing stored yet, nor a read-only profile can be deleted;
  // profile_editor_delete checks the same again.
  buttons.child(button(
      w, "profile-delete", "Delete",
      [self](Window&) {
        if (auto r = self.upgrade()) r->get().profile_editor_delete();
      },
      {.disabled = !e.selected || read_only}));
  form.child(std::move(buttons));

  Div panel = div().id("profile-editor").flex().flex_row().gap(px(12 * z)).items_start().p(px(6 * z))
                  .child(std::move(list))
                  .child(std::move(form));
  // The open dropdown is kept in the editor's state because the panel around it is rebuilt on each
  // render.
  if (e.dropdown) panel.child(e.dropdown->render(w));
  return into_any(std::move(panel));
}

}  // namespace quibra::ui
