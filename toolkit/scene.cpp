/*
 * Gathers one frame's draw list. Painting calls arrive in paint order; each drops a primitive that
 * lies wholly outside the clip, or that plainly leaves no mark, and otherwise appends it with a
 * copy of the clip in force. Clips therefore have to be pushed before the calls they limit and
 * popped after them; items already added keep theirs.
 */
#include "toolkit/scene.h"

#include <atomic>
#include <limits>

#include "base/invariant.h"

namespace quibra::toolkit {

std::shared_ptr<Image> Image::create(int width, int height, std::vector<uint8_t> bgra) {
  // Counting from 1 keeps the default id 0 off every image made here; the atomic lets several
  // threads create images at once.
  static std::atomic<uint64_t> next{1};
  // Widening to size_t before multiplying keeps large images from overflowing int. A 2 x 3 image
  // needs 24 bytes.
  QUIBRA_INVARIANT(width >= 0 && height >= 0 && bgra.size() == size_t(width) * height * 4,
                   "image pixels must be width x height x 4 bytes");
  auto img = std::make_shared<Image>();
  img->id = ImageId{next.fetch_add(1)};
  img->width = width;
  img->height = height;
  img->bgra = std::move(bgra);
  return img;
}

void Scene::push_clip(const Bounds& clip) {
  // Stored already intersected, so the top entry alone is the whole clip and a pop brings back the
  // one before.
  clips_.push_back(clips_.empty() ? clip : clips_.back().intersect(clip));
}

void Scene::pop_clip() {
  QUIBRA_INVARIANT(!clips_.empty(), "clip stack popped more often than pushed");
  clips_.pop_back();
}

std::optional<Bounds> Scene::current_clip() const {
  if (clips_.empty()) return std::nullopt;
  return clips_.back();
}

bool Scene::clipped_out(const Bounds& b) const {
  if (clips_.empty()) return false;
  return clips_.back().intersect(b).empty();
}

void Scene::quad(const Quad& q) {
  if (clipped_out(q.bounds)) return;
  if (q.background.transparent() && (q.border_color.transparent() || !q.border_widths.any()))
    return;
  items_.push_back({q, current_clip()});
}

void Scene::shadow(const Shadow& s) {
  // A shadow may show although its box is clipped out: blur 8 reaches 16 further on each side of
  // the shifted box.
  Bounds reach = s.bounds.offset(s.offset).dilate(s.blur_radius * 2);
  if (clipped_out(reach) || s.color.transparent()) return;
  items_.push_back({s, current_clip()});
}

void Scene::text(Point origin, std::shared_ptr<const ShapedLine> line, std::vector<Rgba> colors) {
  if (!line) return;
  // Descent is negative below the baseline: ascent 12 and descent -4 make a box 16 high.
  Bounds b{{origin.x, origin.y - line->ascent}, {line->width, line->ascent - line->descent}};
  if (clipped_out(b)) return;
  items_.push_back({TextPaint{origin, std::move(line), std::move(colors)}, current_clip()});
}

void Scene::text(Point origin, std::shared_ptr<const ShapedLine> line, Rgba color) {
  // Sized by the highest run index, not the number of shaped runs: indexes 0 and 2 need three
  // colours. This must be read before `line` is moved away.
  size_t runs = 1;
  if (line)
    for (auto& r : line->runs) runs = std::max(runs, r.run_index + 1);
  text(origin, std::move(line), std::vector<Rgba>(runs, color));
}

void Scene::svg(const SvgPaint& s) {
  if (clipped_out(s.bounds) || !s.svg) return;
  items_.push_back({s, current_clip()});
}

void Scene::image(const ImagePaint& i) {
  if (clipped_out(i.bounds) || !i.image || i.opacity <= 0) return;
  items_.push_back({i, current_clip()});
}

namespace {
Bounds bounds_of(const std::vector<Point>& pts) {
  // Starts inside out so that the first point replaces all four sides.
  float l = std::numeric_limits<float>::max(), t = l, r = -l, b = -l;
  for (auto& p : pts) {
    l = std::min(l, p.x);
    t = std::min(t, p.y);
    r = std::max(r, p.x);
    b = std::max(b, p.y);
  }
  return pts.empty() ? Bounds{} : Bounds{{l, t}, {r - l, b - t}};
}
}  // namespace

void Scene::fill_path(const Path& path, Rgba color) {
  auto tris = fill_triangles(path);
  if (tris.empty()) return;
  Bounds b = bounds_of(tris);
  if (clipped_out(b)) return;
  items_.push_back({PathPaint{std::move(tris), color, b, true}, current_clip()});
}

void Scene::stroke_path(const Path& path, const StrokeStyle& style, Rgba color) {
  auto tris = stroke_triangles(path, style);
  if (tris.empty()) return;
  // Measured on the triangles, so the stroke's width counts towards the clip test.
  Bounds b = bounds_of(tris);
  if (clipped_out(b)) return;
  items_.push_back({PathPaint{std::move(tris), color, b, false}, current_clip()});
}

void Scene::clear() {
  clips_.clear();
  items_.clear();
}

}  // namespace quibra::toolkit
