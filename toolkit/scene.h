#pragma once
// The draw list of one frame: primitives in paint order, each with the clip
// in force when it was added. Renderers and the recording test platform both
// consume it; nothing here knows about GPUs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/path.h"
#include "toolkit/text.h"

namespace quibra::toolkit {

struct Quad {
  Bounds bounds;
  Rgba background;
  Rgba border_color;
  Edges border_widths;
  Corners corner_radii;
};

struct Shadow {
  Bounds bounds;  // the box that casts it, before offset and blur
  Corners corner_radii;
  Rgba color;
  float blur_radius = 0;
  Point offset;
};

struct TextPaint {
  Point origin;  // left end of the baseline
  std::shared_ptr<const ShapedLine> line;
  std::vector<Rgba> run_colors;  // one per TextRun of the line
};

// An SVG document drawn as an alpha mask tinted with one colour.
struct SvgPaint {
  Bounds bounds;
  std::shared_ptr<const std::string> svg;  // the document's bytes
  uint64_t key = 0;  // identifies the document for caching
  Rgba color;
};

struct ImageId {
  uint64_t value = 0;
  bool operator==(const ImageId&) const = default;
};

// Straight-alpha BGRA pixels, rows top to bottom, no padding.
struct Image {
  ImageId id;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
  static std::shared_ptr<Image> create(int width, int height, std::vector<uint8_t> bgra);
};

struct ImagePaint {
  Bounds bounds;
  std::shared_ptr<const Image> image;
  float opacity = 1;
  Corners corner_radii;
};

// Triangles, three points each, painted through the stencil: a fill covers
// the points an odd number of triangles cover (even-odd), a stroke every
// point any triangle covers, so overlaps never double the ink.
struct PathPaint {
  std::vector<Point> triangles;
  Rgba color;
  Bounds bounds;  // of all points
  bool fill = true;
};

using Primitive = std::variant<Quad, Shadow, TextPaint, SvgPaint, ImagePaint, PathPaint>;

struct DrawItem {
  Primitive primitive;
  std::optional<Bounds> clip;  // none: the whole window
};

class Scene {
 public:
  // Clips intersect with the ones already pushed.
  void push_clip(const Bounds& clip);
  void pop_clip();
  std::optional<Bounds> current_clip() const;
  size_t clip_depth() const { return clips_.size(); }

  void quad(const Quad& q);
  void shadow(const Shadow& s);
  void text(Point origin, std::shared_ptr<const ShapedLine> line, std::vector<Rgba> run_colors);
  void text(Point origin, std::shared_ptr<const ShapedLine> line, Rgba color);
  void svg(const SvgPaint& s);
  void image(const ImagePaint& i);
  void fill_path(const Path& path, Rgba color);
  void stroke_path(const Path& path, const StrokeStyle& style, Rgba color);

  const std::vector<DrawItem>& items() const { return items_; }
  void clear();

 private:
  bool clipped_out(const Bounds& b) const;
  std::vector<Bounds> clips_;
  std::vector<DrawItem> items_;
};

}  // namespace quibra::toolkit
