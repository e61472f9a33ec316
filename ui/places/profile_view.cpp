// A compare tab against its profile: the divergence the button shows, the
// live values gathered as members for Save, and the reseed that Pick and
// Reset run.
#include "ui/places/profile_view.h"

#include "ui/compare_tabs/session_model.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::settings::Settings;

std::string ProfileDivergence::describe() const {
  std::string out;
  const auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ", ";
    out += name;
  };
  add(filter, "filter");
  add(layout, "layout");
  add(matching_items, "matching items");
  add(matching_content, "matching content");
  add(sort, "sort");
  return out;
}

namespace profile_view {

LiveValues live_values(const view::stage::Stage& stage) {
  return {session_toolbar::matching_items(stage).first, stage.aligned.fold_mode,
          session_toolbar::sort_setting(stage.sort)};
}

ProfileDivergence divergence(const LiveValues& live, app::settings::TreeLayoutSetting live_layout,
                             const core::filter::FileFilterConfig& live_filter, const app::settings::Profile& profile,
                             const core::filter::FileFilterConfig& profile_filter) {
  // The view and the settings number matching content differently: only
  // the names compare.
  return {live_filter != profile_filter, live_layout != profile.layout, live.matching_items != profile.matching_items,
          session_toolbar::matching_display(live.matching_content) != profile.matching_content,
          live.sort != profile.sort};
}

app::settings::ProfileMembers members_of(uint32_t filter, const LiveValues& live,
                                         app::settings::TreeLayoutSetting layout) {
  return {filter, layout, live.matching_items, session_toolbar::matching_display(live.matching_content), live.sort};
}

}  // namespace profile_view

ProfileDivergence UiRoot::profile_divergence_of(const CompareTabState& s) const {
  if (!s.model) return {};
  const Settings now = settings.snapshot();
  const app::settings::Profile profile = profile_of(s.model->profile_id());
  const core::filter::FileFilterConfig& profile_filter = now.profile_filter(profile.id).config;
  return profile_view::divergence(profile_view::live_values(s.stage), session_toolbar::tree_layout(s.stage),
                                  s.model->filter().config, profile, profile_filter);
}

std::optional<app::settings::ProfileMembers> UiRoot::live_profile_members(app::TabId tab, std::string_view name) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return std::nullopt;
  const std::shared_ptr<SessionModel> model = it->second.model;
  const SessionFilter live = model->filter();
  std::optional<uint32_t> preset;
  if (live.source == SessionFilter::Source::Preset && settings.snapshot().filter_preset(live.preset_id))
    preset = live.preset_id;
  if (!preset) {
    // An ad hoc filter becomes a preset of its own, named after the profile.
    const std::string preset_name = std::string(name) + " filter";
    const auto saved =
        settings.update([&](Settings& s) { return s.save_filter_preset(std::nullopt, preset_name, live.config); });
    if (!saved) return std::nullopt;
    const Settings now = settings.snapshot();
    // The same configuration under its new name: nothing runs again.
    model->set_filter(SessionFilter::applied(live.config, now.filter_preset(*saved)));
    preset = *saved;
    refresh();
  }
  const CompareTabState& s = it->second;
  return profile_view::members_of(*preset, profile_view::live_values(s.stage), session_toolbar::tree_layout(s.stage));
}

bool UiRoot::reseed_comparison(app::TabId tab, const std::shared_ptr<SessionModel>& model, uint32_t profile_id) {
  if (!model) return false;
  const Settings now = settings.snapshot();
  const app::settings::FilterPreset& preset = now.profile_filter(profile_id);
  SessionFilter next = SessionFilter::applied(preset.config, &preset);
  const SessionFilter before = model->filter();
  if (next.config == before.config) {
    // The label and preset id the tab shows stay; only the view values go
    // back, in every window, by the reseed count.
    model->reseed(profile_id);
    notify_windows_viewing(model);
    refresh();
    return true;
  }
  // A new filter would not run over unsaved edits, and the tab would name
  // a filter whose results it does not show.
  if (tab_is_dirty(tab)) {
    notify_user(tab_notice(tab, std::string(profile_view::kDirtyRefusal), NoticeLevel::Warning));
    return false;
  }
  model->set_filter(std::move(next));
  if (!refresh_compare_tab(tab)) {
    model->set_filter(before);
    return false;
  }
  model->reseed(profile_id);
  refresh();
  return true;
}

}  // namespace quibra::ui
