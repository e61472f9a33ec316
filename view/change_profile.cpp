/*
 * Keeps prefix sums of changed rows per span, so that a range's heights are the totals before its
 * end minus the totals before its start. Spans must be pushed in row order, since each one stores
 * the running totals as they stood before it.
 */
#include "view/change_profile.h"

#include <algorithm>

#include "base/invariant.h"

namespace quibra::view::change_profile {

namespace {

struct Totals {
  double changed = 0, left_only = 0, right_only = 0;
};

// The totals of the rows before x.
Totals before(const std::vector<ProfileSpan>& spans, double x) {
  // Finds the last span that starts before x. The part of it before x is capped at its end: with a
  // lone Deleted span [4, 8), x = 6 counts 2 rows and x = 20 counts 4.
  const auto it = std::partition_point(spans.begin(), spans.end(), [&](const ProfileSpan& s) { return s.start < x; });
  if (it == spans.begin()) return {};
  const ProfileSpan& s = *std::prev(it);
  const double g = std::min(x, static_cast<double>(s.end)) - s.start;
  return {s.changed_before + g, s.left_only_before + (s.kind == ProfileSpan::Kind::Deleted ? g : 0),
          s.right_only_before + (s.kind == ProfileSpan::Kind::Inserted ? g : 0)};
}

}  // namespace

void ChangeProfile::push(uint32_t start, uint32_t end, ProfileSpan::Kind kind) {
  if (end <= start) return;
  QUIBRA_INVARIANT(spans.empty() || start >= spans.back().end, "profile spans are pushed in order");
  const double n = end - start;
  // Merging moves only the end; the stored totals describe the rows before the start and stay
  // right.
  if (!spans.empty() && spans.back().end == start && spans.back().kind == kind) {
    spans.back().end = end;
  } else {
    // Must run before the totals below grow, or the span would count its own rows twice.
    spans.push_back({changed, left_only, right_only, start, end, kind});
  }
  changed += n;
  if (kind == ProfileSpan::Kind::Deleted) left_only += n;
  if (kind == ProfileSpan::Kind::Inserted) right_only += n;
}

RollHeights ChangeProfile::between(double from, double to) const {
  // A reversed range collapses to an empty one at `from`, so that every height is 0 and not
  // negative.
  const double t = std::max(from, to);
  const Totals a = before(spans, from), b = before(spans, t);
  RollHeights out;
  out.rows = std::max(to - from, 0.0);
  out.changed = b.changed - a.changed;
  out.left_only = b.left_only - a.left_only;
  out.right_only = b.right_only - a.right_only;
  return out;
}

}  // namespace quibra::view::change_profile
