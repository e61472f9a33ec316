#pragma once
// The pure parts of a text pair's display rows: the divider's status, the
// fold band's buttons and their keys, and which side of a row an x falls on.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/compare_view/aligned_view.h"
#include "view/fold_map.h"
#include "view/pair_view.h"

namespace quibra::ui::aligned_view {

// The row's divider code (0 identical, 1 different, 2 left only, 3 right
// only) from its first buffer line, left before right; 0 without one.
uint8_t divider_status(const view::pair_view::PairRow& row);

// A fold band's direction flags: low byte 2, a band that opens as a whole;
// else bit 0, more to show below it, and bit 8, more to show above it.
inline constexpr uint16_t kBandWhole = 2;
inline constexpr uint16_t kBandBelow = 1u << 0;
inline constexpr uint16_t kBandAbove = 1u << 8;
uint16_t band_flags(const view::fold_map::PieceControls& controls);

struct FoldButton {
  uint8_t number = 0;
  std::string_view icon;
  uint8_t mode = 0;  // 0 below, 1 above, 2 the whole piece
  bool operator==(const FoldButton&) const = default;
};
// In the order shown: up before down.
std::vector<FoldButton> fold_buttons(uint16_t flags);
// Unique over a pair's bands: the piece is named by its first folded line
// on that side.
uint64_t fold_button_key(FileAlignId pair, uint8_t side, uint32_t piece, uint8_t button);
inline float fold_button_size(float row_height) { return std::max(row_height - 4, 10.0f); }

// The stage's end of a folded range a band's mode moves: the lines above a
// band are the range's top (0), those below its bottom (1).
int fold_edge(uint8_t mode);

// The side of the body at window x (the gap between the sides counts as
// the right one), only when that side's slot is a filler; none without a
// measured body or outside it.
std::optional<uint8_t> gap_side(const std::optional<ProbeBounds>& probe, const view::pair_view::PairRow& row, float x);
// The side of the body at window x, whatever its slot; none outside it.
std::optional<uint8_t> side_at(const std::optional<ProbeBounds>& probe, float x);

}  // namespace quibra::ui::aligned_view
