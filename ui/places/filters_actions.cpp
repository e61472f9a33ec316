// The filter in force of the active tab, and what the filters panel does:
// seeding, the autosave, applying, cloning, deleting and reordering presets,
// and its one failure path.
#include "core/compare/filter.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/frame/ui_root.h"
#include "ui/places/filters_view.h"

namespace quibra::ui {

using app::settings::Settings;
using core::filter::FileFilterConfig;

// A compare tab with a model answers with the filter that model runs. Other tabs fall back to a
// stored preset: the explorer's for an explorer tab, the default profile's for the rest.
SessionFilter UiRoot::filter_in_force() const {
  const app::TabId tab = state.tabs().active_tab().id;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end() && it->second.model) return it->second.model->filter();
  // The snapshot needs a name of its own, because the preset reference below points into it until
  // the return.
  const Settings s = settings.snapshot();
  const app::settings::FilterPreset& preset =
      explorer_tabs.contains(tab) ? s.explorer_filter() : s.profile_filter(s.default_profile().id);
  return SessionFilter::applied(preset.config, &preset);
}

std::optional<uint32_t> UiRoot::filter_preset_in_force() const {
  const SessionFilter f = filter_in_force();
  if (f.source != SessionFilter::Source::Preset) return std::nullopt;
  // A model can still run a preset that was deleted since, so the id counts only if the current
  // settings hold it.
  if (!settings.snapshot().filter_preset(f.preset_id)) return std::nullopt;
  return f.preset_id;
}

bool UiRoot::filters_in_settings() const {
  const app::Tab& tab = state.tabs().active_tab();
  return settings_tabs.contains(tab.id) || tab.context.get<app::SettingsContext>() != nullptr;
}

void UiRoot::filters_open() {
  sort_menu.reset();
  panels.filters = true;
  // The panel belongs to the tab it was opened on; filters_popover shows it only while that tab is
  // active.
  filters_tab = state.tabs().active_tab().id;
  filters->editing = filters_in_settings();
  filters->ignore_sets_open = false;
  filters->reorder_menu.reset();
  filters_seed(filter_preset_in_force());
  if (window_) filters->focus.focus(*window_);
  refresh();
}

void UiRoot::filters_close() {
  panels.filters = false;
  filters_tab.reset();
  filters->ignore_sets_open = false;
  filters->reorder_menu.reset();
  refresh();
}

void UiRoot::filters_seed(std::optional<uint32_t> preset) {
  // With no preset the form stands for a new filter, so the config in force is handed over as
  // well.
  filters->seed(preset, settings.snapshot(), filter_in_force().config);
}

// Reads the form against a base config, the seeded preset's or the one in force, then compiles the
// result. An empty return has already been reported through filters_fail, so callers simply stop.
std::optional<FileFilterConfig> UiRoot::filters_validated_form() {
  const Settings s = settings.snapshot();
  const app::settings::FilterPreset* seeded = filters->seeded_preset ? s.filter_preset(*filters->seeded_preset) : nullptr;
  auto config = filters->form_config(seeded ? seeded->config : filter_in_force().config);
  if (!config) {
    filters_fail(config.error());
    return std::nullopt;
  }
  // Only to check: the comparison compiles its own.
  if (auto compiled = core::filter::FileFilter::compile(*config); !compiled) {
    filters_fail(compiled.error().display());
    return std::nullopt;
  }
  return std::move(*config);
}

// Stores the form after a change. A built-in is left alone, and so is a form that does not
// validate.
void UiRoot::filters_autosave() {
  FiltersPanel& p = *filters;
  if (!panels.filters || !filters_tab || p.read_only()) return;
  std::optional<FileFilterConfig> config = filters_validated_form();
  if (!config) return;
  p.error.reset();
  std::string name = p.form_name();
  if (name.empty()) {
    // A new filter is stored once it has a name.
    if (!p.seeded_preset) return refresh();
    // A blank name on a stored preset keeps the stored name, so the other edits are still saved
    // while the name is being retyped.
    const Settings s = settings.snapshot();
    const app::settings::FilterPreset* stored = s.filter_preset(*p.seeded_preset);
    if (!stored) return refresh();
    name = stored->name;
  }
  const auto saved = settings.update(
      [&](Settings& s) { return s.save_filter_preset(p.seeded_preset, name, std::move(*config)); });
  // A preset deleted meanwhile (in another window) was saved anew: the form
  // follows the new one, or each change would append another.
  if (saved && p.seeded_preset != *saved) {
    p.seeded_preset = *saved;
    // The row is looked up in a fresh snapshot, since one taken before the save would lack the new
    // preset.
    p.list_scroll.scroll_to_item(FiltersPanel::list_row_of(*saved, settings.snapshot()));
  }
  refresh();
}

void UiRoot::apply_filters() {
  FiltersPanel& p = *filters;
  if (p.read_only()) return filters_apply_preset(*p.seeded_preset);
  filters_autosave();
  // The autosave returns nothing and skips an unnamed filter, so the form is read again here. That
  // lets a filter without a name be applied too.
  std::optional<FileFilterConfig> config = filters_validated_form();
  if (!config || !filters_dirty_gate()) return;
  p.error.reset();
  // Read after the autosave, which may just have given a newly named filter its id.
  filters_put_in_force(std::move(*config), p.seeded_preset);
}

void UiRoot::filters_apply_preset(uint32_t id) {
  const Settings s = settings.snapshot();
  const app::settings::FilterPreset* preset = s.filter_preset(id);
  if (!preset) return;
  if (auto compiled = core::filter::FileFilter::compile(preset->config); !compiled)
    return filters_fail(compiled.error().display());
  // The gate writes its own message, so the error is cleared only once it has passed.
  if (!filters_dirty_gate()) return;
  filters->error.reset();
  filters_put_in_force(preset->config, id);
}

// A compare tab takes the config into its model, an explorer tab takes a preset id into the
// settings. Both ways end by closing the panel.
void UiRoot::filters_put_in_force(FileFilterConfig config, std::optional<uint32_t> preset) {
  const app::TabId tab = state.tabs().active_tab().id;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end() && it->second.model) {
    const Settings s = settings.snapshot();
    const app::settings::FilterPreset* found = preset ? s.filter_preset(*preset) : nullptr;
    // The model is held by its own pointer, so the rollback below does not depend on the map entry
    // after the refresh.
    const std::shared_ptr<SessionModel> model = it->second.model;
    SessionFilter before = model->filter();
    // The filter is set before the refresh so that the new run sees it; the copy in before is what
    // a refusal puts back.
    model->set_filter(SessionFilter::applied(std::move(config), found));
    // A refused refresh leaves the filter that still runs.
    if (!refresh_compare_tab(tab)) model->set_filter(std::move(before));
  } else if (explorer_tabs.contains(tab)) {
    std::optional<uint32_t> id = preset;
    // The explorer setting holds an id, not a config, so an unsaved form is first stored as a
    // preset.
    if (!id) {
      auto saved = settings.update([&](Settings& s) { return s.save_filter_preset(std::nullopt, "Explorer filter", config); });
      if (saved) id = *saved;
    }
    if (id) {
      settings.update([&](Settings& s) { s.explorer.filter = *id; });
      explorer_reapply_filter();
    }
  }
  filters_close();
}

bool UiRoot::filters_dirty_gate() {
  if (!tab_is_dirty(state.tabs().active_tab().id)) return true;
  filters_fail("The active compare has unsaved edits; save them first.");
  return false;
}

void UiRoot::filters_clone() {
  FiltersPanel& p = *filters;
  // Pointers to the seeded preset reach into this snapshot, and the trial copy starts from it.
  const Settings s = settings.snapshot();
  const app::settings::FilterPreset* seeded = p.seeded_preset ? s.filter_preset(*p.seeded_preset) : nullptr;
  auto config = p.form_config(seeded ? seeded->config : filter_in_force().config);
  if (!config) return filters_fail(config.error());
  const std::string name = p.form_name();
  // Tried on a copy first: a refusal stores nothing.
  Settings trial = s;
  if (auto tried = trial.clone_filter_preset(name, *config); !tried)
    return filters_fail(std::string(app::settings::text_of(tried.error())));
  const auto id = settings.update([&](Settings& st) { return st.clone_filter_preset(name, std::move(*config)); });
  if (id) filters_seed(*id);
  refresh();
}

void UiRoot::filters_delete() {
  FiltersPanel& p = *filters;
  if (!p.seeded_preset || p.read_only()) return;
  const uint32_t id = *p.seeded_preset;
  // Picks the neighbour to select next. With ids 7, 9, 12, deleting 9 stops at 1, where 12 now
  // stands; deleting 12 stops at 2, past the end, so 9 at 1 is taken. Deleting the last one left
  // gives none, and the form becomes a new filter.
  const std::optional<uint32_t> next = settings.update([&](Settings& s) -> std::optional<uint32_t> {
    size_t at = 0;
    while (at < s.filter_presets.size() && s.filter_presets[at].id != id) ++at;
    if (!s.delete_filter_preset(id)) return std::nullopt;
    if (at < s.filter_presets.size()) return s.filter_presets[at].id;
    if (at > 0 && at - 1 < s.filter_presets.size()) return s.filter_presets[at - 1].id;
    return std::nullopt;
  });
  filters_seed(next);
  refresh();
}

void UiRoot::filters_reorder(uint32_t id, uint8_t action) {
  settings.update([&](Settings& s) {
    // 255 sorts the whole list and ignores the id; 0 to 2 are cast to PresetMove, and other values
    // change nothing.
    if (action == 255) return s.sort_filter_presets();
    if (action > 2) return false;
    return s.move_filter_preset(id, app::settings::PresetMove(action));
  });
  refresh();
}

void UiRoot::filters_fail(std::string message) {
  // The log line is built first, because the message is moved away on the next line.
  log_quietly(NoticeLevel::Error, "Filters: " + message);
  filters->error = std::move(message);
  refresh();
}

void UiRoot::filters_set_switch(size_t which, bool on) {
  FiltersPanel& p = *filters;
  // The order must match kSwitches and the values array in filters_panel, which share this index:
  // 3 is detect_moves in all three.
  bool* switches[] = {&p.ignore_hidden, &p.ignore_vcs, &p.follow_links, &p.detect_moves, &p.similar_moves,
                      &p.case_insensitive};
  if (which >= std::size(switches) || p.read_only()) return;
  *switches[which] = on;
  filters_autosave();
  refresh();
}

void UiRoot::filters_toggle_advanced() {
  FiltersPanel& p = *filters;
  if (p.advanced_open) {
    // Closing the section takes its criteria out of the preset.
    p.clear_advanced();
    p.advanced_open = false;
    filters_autosave();
  } else {
    // Opening changes the view alone, so nothing is saved.
    p.advanced_open = true;
  }
  refresh();
}

void UiRoot::filters_add_ignore_set(size_t row) {
  if (row >= IGNORE_SETS.size() || IGNORE_SETS[row].separator()) return;
  // The sets popover stays open, so several sets can be added in a row.
  if (filters->append_excludes(IGNORE_SETS[row].patterns)) filters_autosave();
  refresh();
}

void UiRoot::filters_toggle_editing() {
  filters->editing = !filters->editing;
  // Entering edit mode starts from the preset in force and drops what the form held; leaving it
  // keeps the form as it is.
  if (filters->editing) filters_seed(filter_preset_in_force());
  refresh();
}

}  // namespace quibra::ui
