#pragma once
// One binary file opened inline in the explorer: its bytes as hex rows, or
// its image.
#include <cstdint>
#include <optional>
#include <variant>

#include "view/image_view.h"

namespace quibra::view::solo_binary {

struct HexSolo {
  uint64_t len = 0;
  uint32_t bytes_per_row = 16;
  uint32_t extra_rows = 0;  // the owner's rows after the bytes
  uint32_t rows_above = 0;  // the owner's rows before the first byte row (a note)

  // Saturates at 2^32 − 1; zero bytes per row stops the process.
  uint32_t display_rows() const;
  uint32_t offset_digits() const;
  bool operator==(const HexSolo&) const = default;
};

struct SoloBinary {
  std::variant<HexSolo, image_view::ImageSolo> value;

  uint32_t display_rows() const;
  // None for an image, which has no offsets.
  std::optional<uint32_t> offset_digits() const;
  bool operator==(const SoloBinary&) const = default;
};

}  // namespace quibra::view::solo_binary
