#pragma once
// A compare tab against the profile it runs under: which of the five members
// drifted, and how a tab's live view values read as profile members.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "core/compare/filter_config.h"
#include "view/stage.h"

namespace quibra::ui {

// One flag per profile member, in this fixed order.
struct ProfileDivergence {
  bool filter = false;
  bool layout = false;
  bool matching_items = false;
  bool matching_content = false;
  bool sort = false;

  bool any() const { return filter || layout || matching_items || matching_content || sort; }
  // The names of the set flags in their order, joined by ", "; empty for none.
  std::string describe() const;
  bool operator==(const ProfileDivergence&) const = default;
};

namespace profile_view {

inline constexpr std::string_view kDirtyRefusal =
    "The comparison has unsaved edits; save them before changing its profile.";

// What a tab's stage shows of the members other than the filter and layout;
// matching content in the view's own enumeration.
struct LiveValues {
  app::settings::MatchingItemsDisplaySetting matching_items = app::settings::MatchingItemsDisplaySetting::Show;
  view::fold_map::ElisionMode matching_content = view::fold_map::ElisionMode::Show;
  app::settings::SortSetting sort;
  bool operator==(const LiveValues&) const = default;
};
LiveValues live_values(const view::stage::Stage& stage);

ProfileDivergence divergence(const LiveValues& live, app::settings::TreeLayoutSetting live_layout,
                             const core::filter::FileFilterConfig& live_filter, const app::settings::Profile& profile,
                             const core::filter::FileFilterConfig& profile_filter);

// The live values as members around a filter preset id.
app::settings::ProfileMembers members_of(uint32_t filter, const LiveValues& live,
                                         app::settings::TreeLayoutSetting layout);

}  // namespace profile_view
}  // namespace quibra::ui
