#pragma once
// Where the changed rows of one inline view lie, with running totals, so
// that the heights of any stretch of rows take two binary searches.
#include <cstdint>
#include <vector>

#include "core/compare/roll.h"

namespace quibra::view::change_profile {

using core::model::RollHeights;

struct ProfileSpan {
  enum class Kind : uint8_t { Replaced = 0, Deleted = 1, Inserted = 2 };
  double changed_before = 0;
  double left_only_before = 0;
  double right_only_before = 0;
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  Kind kind = Kind::Replaced;
  bool operator==(const ProfileSpan&) const = default;
};

struct ChangeProfile {
  std::vector<ProfileSpan> spans;  // by start, disjoint; rows between are equal
  double changed = 0;
  double left_only = 0;
  double right_only = 0;

  // Appends a span after the last one, merging it into that one when it
  // starts where it ends with the same kind.
  void push(uint32_t start, uint32_t end, ProfileSpan::Kind kind);
  // The heights of the rows [from, to); `entries` is 0.
  RollHeights between(double from, double to) const;
};

}  // namespace quibra::view::change_profile
