/*
 * Decides how a binary leaf is shown and sizes its hex rows. binary_leaf_view asks the image store
 * first when the analysis names an image; with no image, no store or a stored failure it goes on
 * to hex. There the gutter width is worked out before the bytes per row, because the gutter takes
 * its space from them. decode_note looks under the same owner, file and revision, so it finds the
 * failure that sent the picture to hex.
 */
#include "ui/explorer/binary.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quibra::ui::explorer_binary {

using view::solo_binary::HexSolo;
using view::solo_binary::SoloBinary;

float hex_gutter_width(const GutterMetrics& gutter, uint32_t digits) { return gutter.width(digits); }

uint32_t hex_bytes_per_row(const BinaryLayout& layout, float gutter_width) {
  if (!layout.soft_wrap || !layout.width) return 16;
  const double cw = std::max(double(layout.char_width), double(kMinCharWidth));
  // With width 800, gutter 60 and characters 8 wide, 737 / 8 floors to 92 columns, 90 without the
  // bars, two groups of 33, so 16 bytes.
  const double fit = std::floor((double(*layout.width) - double(gutter_width) - 3) / cw);
  // Casting NaN or an out-of-range value to uint32_t is undefined, so both are caught first.
  const double columns = std::isnan(fit) ? 0 : std::clamp(fit, 0.0, double(UINT32_MAX));
  const uint32_t c = uint32_t(columns);
  // Two columns for the printable column's bars; 33 per group of eight.
  const uint32_t usable = c < 2 ? 0 : c - 2;
  return 8 * std::max<uint32_t>(1, usable / 33);
}

float hex_row_width(uint32_t bytes_per_row, float char_width) {
  // 16 bytes take 64 + 2 + 2 = 68 columns; the 64-bit product cannot wrap.
  return float(4 * uint64_t(bytes_per_row) + bytes_per_row / 8 + 2) * std::max(char_width, kMinCharWidth);
}

image_store::ImageOwner image_owner(app::TabId tab, uint8_t side) { return image_store::ImageOwner::explorer(tab, side); }

SoloBinary binary_leaf_view(image_store::ImageStore* store, const image_store::StoreContext* context,
                            image_store::ImageOwner owner, core::model::FileId file,
                            const core::content::ContentSnapshot& content, const core::vanguard::FileAnalysis& analysis,
                            const BinaryLayout& layout) {
  HexSolo hex{.len = content.len_bytes()};
  if (analysis.image && store) {
    const image_store::ImageKey key{owner, file, content.revision};
    if (context) store->ensure(key, content, analysis.image->format, *context);
    const image_store::DecodedImage* entry = store->image(key);
    // A missing entry counts as pending and takes the picture branch.
    if (!(entry && std::holds_alternative<image_store::Failed>(*entry))) {
      const float fit = layout.width ? std::max(*layout.width - 16, 1.0f) : 0.0f;
      return {view::image_view::ImageSolo::build(
          view::image_view::PixelSize{analysis.image->width, analysis.image->height}, fit, layout.row_height)};
    }
    hex.rows_above = 1;  // the note's row
  }
  const float gutter = layout.gutter ? hex_gutter_width(*layout.gutter, hex.offset_digits()) : 0;
  hex.bytes_per_row = hex_bytes_per_row(layout, gutter);
  return {hex};
}

std::optional<std::string> decode_note(const image_store::ImageStore* store, image_store::ImageOwner owner,
                                       core::model::FileId file, core::rope::FileContentRevision revision) {
  if (!store) return std::nullopt;
  const image_store::DecodedImage* entry = store->image({owner, file, revision});
  const auto* failed = entry ? std::get_if<image_store::Failed>(entry) : nullptr;
  if (!failed) return std::nullopt;
  return fmt::format("not decoded as an image: {}", failed->error);
}

}  // namespace quibra::ui::explorer_binary
