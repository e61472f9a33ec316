#pragma once
// Packs glyph and icon masks into fixed-size textures: shelves of rows, a
// one-pixel gap around every tile so sampling never bleeds.
#include <optional>
#include <vector>

namespace quibra::toolkit {

struct AtlasRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const AtlasRect&) const = default;
};

class AtlasAllocator {
 public:
  AtlasAllocator(int width, int height) : width_(width), height_(height) {}
  // None when the tile does not fit in what is left.
  std::optional<AtlasRect> allocate(int width, int height);
  void clear() { shelves_.clear(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Shelf {
    int y = 0;
    int height = 0;
    int used = 0;
  };
  int width_;
  int height_;
  std::vector<Shelf> shelves_;
};

}  // namespace quibra::toolkit
