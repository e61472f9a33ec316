/*
 * Chooses a toolbar plan by trying arrangements from the most generous to the tightest and
 * returning the first that fits. The layout first tries one row with labelled jumps, then with
 * icons. After that it splits the groups over two rows, and each time nothing fits it folds one
 * more option and measures again through split_rows. The list of folded slots is shared by those
 * steps, so each measurement reflects the folds made so far. If nothing is left to fold, it
 * returns a plan that may still be too wide.
 */
#include "ui/chrome/toolbar_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quibra::ui::toolbar_layout {

namespace {

bool is_folded(std::span<const SlotRef> folded, size_t g, size_t s) {
  return std::ranges::find(folded, SlotRef{g, s}) != folded.end();
}

uint32_t kept_units(const Group& group, std::span<const SlotRef> folded, size_t g) {
  uint32_t units = 0;
  for (size_t s = 0; s < group.size(); ++s)
    if (!is_folded(folded, g, s)) units += group[s].units;
  return units;
}

// A maximum that ignores a NaN operand.
float max_of(float a, float b) {
  // Two NaN operands still give NaN, which fails the "<= w" tests and so never counts as fitting.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The total order of 32-bit floats: a negative value's magnitude bits
// turned over, so that signed comparison of the keys orders them.
int32_t total_key(float f) {
  const int32_t bits = std::bit_cast<int32_t>(f);
  // For a negative value the mask is 0x7FFFFFFF, for others 0. So -0.0 becomes -1 and sorts just
  // below +0.0, which stays 0.
  return bits ^ int32_t(uint32_t(bits >> 31) >> 1);
}
bool strictly_less(float a, float b) { return total_key(a) < total_key(b); }

template <class Cost>
size_t best_split(size_t n, Cost cost) {
  // Needs two groups or more to have a real choice; layout returns earlier for fewer. The strict
  // comparison keeps the smaller split on a tie.
  size_t best = 1;
  float best_cost = cost(size_t{1});
  for (size_t s = 2; s < n; ++s) {
    const float c = cost(s);
    if (strictly_less(c, best_cost)) {
      best = s;
      best_cost = c;
    }
  }
  return best;
}

}  // namespace

std::pair<float, float> split_rows(std::span<const Group> groups, std::span<const SlotRef> folded,
                                   size_t overflow_group, size_t split, const ToolbarMetrics& m) {
  uint32_t u1 = 0, u2 = 0, c1 = 0, c2 = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const uint32_t u = kept_units(groups[g], folded, g);
    (g < split ? u1 : u2) += u;
    // A group with no units left takes no gap. The checks for zero below keep the unsigned count
    // from wrapping.
    if (u > 0) ++(g < split ? c1 : c2);
  }
  float first = m.lead + m.group_gap * float(c1 > 0 ? c1 - 1 : 0) + m.unit * float(u1);
  float second = m.group_gap * float(c2 > 0 ? c2 - 1 : 0) + m.unit * float(u2);
  if (!folded.empty()) (overflow_group < split ? first : second) += m.more_button;
  return {first, second};
}

ToolbarPlan layout(std::span<const Group> groups, size_t overflow_group, const ToolbarMetrics& m,
                   const JumpWidths& jumps, float w) {
  const size_t n = groups.size();
  ToolbarPlan plan;
  uint32_t units = 0, counting = 0;
  for (const Group& g : groups) {
    uint32_t u = 0;
    for (const Slot& s : g) u += s.units;
    units += u;
    counting += u > 0 ? 1 : 0;
  }
  // For 20 units in four groups this is 760 + 39 + 40 = 839.
  const float w1 = m.unit * float(units) + m.group_gap * float(counting > 0 ? counting - 1 : 0) + m.lead;
  if (jumps.any) {
    if (w1 + jumps.labelled <= w) {
      plan.jump_place = JumpPlace::Labelled;
      return plan;
    }
    if (n < 2 || w1 + jumps.icons <= w) {
      plan.jump_place = JumpPlace::Icons;
      return plan;
    }
  } else if (n < 2 || w1 <= w) {
    return plan;
  }

  std::vector<SlotRef> candidates;
  for (size_t g = 0; g < n; ++g)
    for (size_t s = 0; s < groups[g].size(); ++s)
      if (groups[g][s].foldable) candidates.emplace_back(g, s);
  // Least used folds first, then lowest rank; the stable sort leaves equal keys in toolbar order.
  std::ranges::stable_sort(candidates, [&](const SlotRef& a, const SlotRef& b) {
    const Slot& x = groups[a.first][a.second];
    const Slot& y = groups[b.first][b.second];
    return std::pair(x.recent_uses, x.fold_rank) < std::pair(y.recent_uses, y.fold_rank);
  });

  std::vector<SlotRef> folded;
  folded.reserve(candidates.size());
  const auto rows = [&](size_t s) { return split_rows(groups, folded, overflow_group, s, m); };
  // Moves the folded list into the plan, so it may run once and its result must be returned at
  // once.
  const auto finish = [&](size_t split, std::optional<JumpPlace> place, size_t row) {
    plan.split = split;
    plan.jump_place = place;
    plan.jump_row = row;
    std::ranges::sort(folded);
    plan.folded = std::move(folded);
    return plan;
  };
  size_t next = 0;
  while (true) {
    const size_t s1 = best_split(n, [&](size_t s) {
      auto [a, b] = rows(s);
      return max_of(a, b);
    });
    auto [r1, r2] = rows(s1);
    if (!jumps.any) {
      if (max_of(r1, r2) <= w) return finish(s1, std::nullopt, 0);
    } else {
      const float lab = jumps.labelled, ico = jumps.icons, pad = m.jump_pad;
      if (r1 + lab <= w && r2 <= w) return finish(s1, JumpPlace::Labelled, 0);
      // Rows of 268 and 38 with labels of 98 at width 300: 366 is too wide for the first row, but
      // 38 + 98 + 16 = 152 fits the second.
      if (r1 <= w && r2 + lab + pad <= w) return finish(s1, JumpPlace::Labelled, 1);
      if (r1 + ico <= w && r2 <= w) return finish(s1, JumpPlace::Icons, 0);
      if (r1 <= w && r2 + ico + pad <= w) return finish(s1, JumpPlace::Icons, 1);
      const auto cost_b = [&](size_t s) {
        auto [a, b] = rows(s);
        return max_of(a + ico, b);
      };
      // The split that balances the bare rows need not be the best once the icons take space, so
      // the splits are compared again with the icons included.
      const size_t s2 = best_split(n, cost_b);
      if (cost_b(s2) <= w) return finish(s2, JumpPlace::Icons, 0);
      const auto cost_c = [&](size_t s) {
        auto [a, b] = rows(s);
        return max_of(a, b + ico + pad);
      };
      const size_t s3 = best_split(n, cost_c);
      if (cost_c(s3) <= w) return finish(s3, JumpPlace::Icons, 1);
    }
    if (next == candidates.size())
      return finish(s1, jumps.any ? std::optional(JumpPlace::Icons) : std::nullopt, 0);
    // Folds are never undone, so the loop ends after at most one pass per candidate and a last
    // one.
    folded.push_back(candidates[next++]);
  }
}

}  // namespace quibra::ui::toolbar_layout
