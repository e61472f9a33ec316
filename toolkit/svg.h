#pragma once
// SVG documents rasterised into alpha masks (icons are drawn tinted).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::toolkit {

struct AlphaMask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;  // rows top to bottom, no padding
};

// The document scaled to fit width by height (aspect kept, centred).
base::IoResult<AlphaMask> rasterize_svg(std::string_view svg, int width, int height);

}  // namespace quibra::toolkit
