#pragma once
// The stage's placed changes as the scroll bar's buckets ask for them. Their
// bounds rise, so one region of one view answers many asks in a row: its
// place and view are looked up once, and the view's spans are walked on from
// the last ask instead of searched twice for each one.
#include <cstddef>
#include <optional>

#include "view/change_profile.h"
#include "view/stage.h"

namespace quibra::ui::rising_changes {

// What `profile.between(from, to)` gives, to the bit; asks whose ends rise
// cost a step over the spans passed, any other ask a search.
class RisingProfile {
 public:
  explicit RisingProfile(const view::change_profile::ChangeProfile& profile) : profile_(&profile) {}
  core::model::RollHeights between(double from, double to);

 private:
  struct Totals {
    double changed = 0, left_only = 0, right_only = 0;
  };
  // The totals of the rows before x; `at` the spans starting before it.
  Totals before(double x, size_t& at, double& asked) const;

  const view::change_profile::ChangeProfile* profile_;
  size_t from_at_ = 0, to_at_ = 0;
  double from_asked_ = 0, to_asked_ = 0;
};

// What `stage.placed_changes(region, from, to)` gives, for one frame's
// buckets: the stage must not change while it is used.
class RisingPlacedChanges {
 public:
  explicit RisingPlacedChanges(const view::stage::AlignedStage& stage) : stage_(stage) {}
  std::optional<core::model::RollHeights> operator()(core::model::RegionAlignId region, double from, double to);

 private:
  const view::stage::AlignedStage& stage_;
  std::optional<core::model::RegionAlignId> region_;
  double offset_ = 0;
  // None when the region has no place or its pair no view with a profile.
  std::optional<RisingProfile> profile_;
  const view::change_profile::ChangeProfile* profile_of_ = nullptr;
};

}  // namespace quibra::ui::rising_changes
