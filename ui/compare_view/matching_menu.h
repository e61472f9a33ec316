#pragma once
// The matching popover's arithmetic: where a value sits on its slider, the
// value a slider position stands for, the marks, and the words and badge
// that show a value.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ui/compare_view/state.h"

namespace quibra::ui::matching_menu {

// One axis's slider scale: a count n sits at base + span × ln(min(n, max) +
// 1) / ln(max + 1); nothing at 0, all at 1.
struct Scale {
  uint8_t max;
  double base;
  double span;
  std::span<const Kept> marks;
};
const Scale& scale(bool items);

double position(bool items, Kept kept);
Kept value_at(bool items, double position);
// Whether the slider at `position` already shows `kept`, so that a live drag
// keeps its thumb where the pointer put it.
bool stands_for(bool items, double position, Kept kept);

// "differences only", "collapsed", "1 entry", "7 lines", "all shown".
std::string describe(bool items, Kept kept);
// "∅", the count, or none for all.
std::optional<std::string> badge(Kept kept);

}  // namespace quibra::ui::matching_menu
