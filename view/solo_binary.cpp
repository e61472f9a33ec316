/*
 * Counts rows and offset digits for one inline binary file, passing each call to whichever
 * alternative the variant holds, hex or image.
 */
#include "view/solo_binary.h"

#include <algorithm>

#include "base/invariant.h"
#include "view/hex_view.h"

namespace quibra::view::solo_binary {

uint32_t HexSolo::display_rows() const {
  QUIBRA_INVARIANT(bytes_per_row > 0, "bytes per row must be at least 1");
  // Dividing first avoids a rounding sum that could wrap: 17 bytes at 16 per row give 1 + 1.
  // Capping here keeps the 64-bit sum below from overflowing.
  const uint64_t bytes = std::min<uint64_t>(len / bytes_per_row + (len % bytes_per_row != 0), UINT32_MAX);
  return static_cast<uint32_t>(std::min<uint64_t>(bytes + extra_rows + rows_above, UINT32_MAX));
}

uint32_t HexSolo::offset_digits() const { return hex_view::offset_digits(len, 0); }

uint32_t SoloBinary::display_rows() const {
  if (const auto* hex = std::get_if<HexSolo>(&value)) return hex->display_rows();
  return std::get<image_view::ImageSolo>(value).rows;
}

std::optional<uint32_t> SoloBinary::offset_digits() const {
  if (const auto* hex = std::get_if<HexSolo>(&value)) return hex->offset_digits();
  return std::nullopt;
}

}  // namespace quibra::view::solo_binary
