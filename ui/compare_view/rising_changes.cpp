/*
 * Answers how much changed between two row positions by subtracting the totals above one from the
 * totals above the other. Each end keeps its own place in the spans, so rising asks walk forward
 * and other asks search. The placed form turns a region into a profile and an offset, and keeps
 * that walk while following regions share the profile.
 */
#include "ui/compare_view/rising_changes.h"

#include <algorithm>

namespace quibra::ui::rising_changes {

using core::model::RollHeights;
using view::change_profile::ProfileSpan;

namespace {

// More steps than this and the walk searches the rest instead.
constexpr size_t kSteps = 8;

}  // namespace

RisingProfile::Totals RisingProfile::before(double x, size_t& at, double& asked) const {
  const std::vector<ProfileSpan>& spans = profile_->spans;
  const auto starts_before = [&](const ProfileSpan& s) { return s.start < x; };
  // Written as a negation so that a NaN, asked now or the time before, leads to a search and not
  // to a walk from a meaningless place.
  if (!(x >= asked) || at > spans.size()) {
    at = size_t(std::partition_point(spans.begin(), spans.end(), starts_before) - spans.begin());
  } else {
    size_t steps = 0;
    while (at < spans.size() && starts_before(spans[at]) && steps < kSteps) ++at, ++steps;
    // The steps ran out, so the search covers only the spans from here on.
    if (steps == kSteps)
      at = size_t(std::partition_point(spans.begin() + ptrdiff_t(at), spans.end(), starts_before) - spans.begin());
  }
  asked = x;
  if (at == 0) return {};
  // As ChangeProfile::between sums them, so that the results are its own.
  const ProfileSpan& s = spans[at - 1];
  // The part of the last span above x, held to its end: for a deleted span 2..4, x = 3 adds 1 and
  // x = 10 adds 2.
  const double g = std::min(x, static_cast<double>(s.end)) - s.start;
  return {s.changed_before + g, s.left_only_before + (s.kind == ProfileSpan::Kind::Deleted ? g : 0),
          s.right_only_before + (s.kind == ProfileSpan::Kind::Inserted ? g : 0)};
}

RollHeights RisingProfile::between(double from, double to) {
  // An end before its start is raised to it, so the changes come out zero.
  const double t = std::max(from, to);
  const Totals a = before(from, from_at_, from_asked_), b = before(t, to_at_, to_asked_);
  RollHeights out;
  out.rows = std::max(to - from, 0.0);
  out.changed = b.changed - a.changed;
  out.left_only = b.left_only - a.left_only;
  out.right_only = b.right_only - a.right_only;
  return out;
}

std::optional<RollHeights> RisingPlacedChanges::operator()(core::model::RegionAlignId region, double from,
                                                           double to) {
  if (region_ != region) {
    // Remembered even when no profile is found, so repeated asks for such a region skip the
    // look-up.
    region_ = region;
    offset_ = 0;
    const view::change_profile::ChangeProfile* profile = nullptr;
    if (const auto place = stage_.region_places.find(region); place != stage_.region_places.end()) {
      const auto& [pair, offset] = place->second;
      offset_ = offset;
      if (const auto view = stage_.pair_views.find(pair); view != stage_.pair_views.end())
        profile = &view->second.profile;
      else if (const auto hex = stage_.hex_views.find(pair); hex != stage_.hex_views.end())
        profile = &hex->second.profile;
    }
    // The regions of one view take turns with each other, not with other
    // views': its walk goes on where the region before left it.
    if (!profile) {
      profile_.reset();
    } else if (profile != profile_of_ || !profile_) {
      profile_.emplace(*profile);
    }
    profile_of_ = profile;
  }
  if (!profile_) return std::nullopt;
  // A region placed at 30 and asked for 0..2 reads rows 30..32 of its view.
  return profile_->between(from + offset_, to + offset_);
}

}  // namespace quibra::ui::rising_changes
