// The reset of every setting: the settings to their defaults, the look
// re-applied, and every window's comparisons back to their profiles, except
// those with unsaved edits, which are counted and told once.
#include <fmt/format.h>

#include <set>

#include "ui/compare_tabs/session_model.h"
#include "ui/frame/ui_root.h"
#include "ui/settings_view/settings_tab.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

void UiRoot::reset_all_settings() {
  UiRoot& r = *this;
  // Returns before any view is reset: every reseeded comparison reads the
  // defaults.
  r.settings.update([](app::settings::Settings& s) { s.reset_keeping_user_lists(); });
  r.reapply_persisted_appearance();
  size_t kept = r.reset_views_to_profiles();
  for (toolkit::Entity<UiRoot>& other : r.shell->window_roots())
    if (&other.get() != &r) kept += other.get().reset_views_to_profiles();
  if (kept > 0) {
    std::string message =
        kept == 1 ? std::string("A comparison with unsaved edits kept its view; save it, then use Reset to Profile.")
                  : fmt::format("{} comparisons with unsaved edits kept their views; save them, then use Reset to "
                                "Profile.",
                                kept);
    r.notify_user(plain_notice(std::move(message), NoticeLevel::Warning));
  }
  r.refresh();
}

size_t UiRoot::reset_views_to_profiles() {
  UiRoot& r = *this;
  size_t kept = 0;
  std::set<const SessionModel*> seen;
  // Copied first: a reseed may change the map.
  std::vector<std::pair<app::TabId, std::shared_ptr<SessionModel>>> tabs;
  for (const auto& [id, tab] : r.compare_tabs)
    if (tab.model) tabs.emplace_back(id, tab.model);
  for (const auto& [id, model] : tabs) {
    // Tabs sharing one model are one comparison.
    if (!seen.insert(model.get()).second) continue;
    if (r.tab_is_dirty(id)) {
      ++kept;
      continue;
    }
    // A profile that is gone gives the default one.
    r.reseed_comparison(id, model, r.profile_of(model->profile_id()).id);
  }
  r.explorer_reapply_filter();
  r.refresh();
  return kept;
}

}  // namespace quibra::ui
