#pragma once
// Draws a Scene with OpenGL 3.3 core: instanced quads, shadows and sprites
// shaded by signed distance, paths through the stencil, a glyph and icon
// atlas, image textures. Every call needs the window's context current.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/atlas.h"
#include "toolkit/scene.h"
#include "toolkit/text.h"

namespace quibra::toolkit {

class GlRenderer {
 public:
  explicit GlRenderer(std::shared_ptr<TextSystem> text);
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Compiles the programs; the error names what failed.
  base::IoResult<void> init();
  // Frees every GL object; the context must still be current.
  void destroy();
  // `device_size` is the framebuffer in device pixels; scene coordinates are
  // logical pixels times `scale`. The frame is drawn into a framebuffer of
  // the renderer's own that keeps its pixels, then copied to the bound one.
  // `before` is the scene this renderer drew last, if the caller kept it:
  // then only where the two differ is painted again.
  void draw(const Scene& scene, const Scene* before, int device_width, int device_height, float scale,
            Rgba clear);
  // What the last draw painted, in device pixels: the whole frame, some
  // areas, or nothing. For tests and traces.
  struct Painted {
    bool whole = true;
    std::vector<Bounds> areas;
  };
  const Painted& last_painted() const { return painted_; }
  void release_image(ImageId id);

 private:
  struct Tile {
    uint32_t page = 0;
    AtlasRect rect;
    int left = 0;
    int top = 0;
  };
  struct Page {
    uint32_t texture = 0;
    AtlasAllocator alloc{1024, 1024};
  };
  struct GlyphKeyHash {
    size_t operator()(const GlyphRasterKey& k) const;
  };
  enum class Batch : uint8_t { Idle, Quads, Shadows, Sprites };

  std::optional<Tile> glyph_tile(const GlyphRasterKey& key);
  std::optional<Tile> svg_tile(const SvgPaint& svg, int w, int h);
  std::optional<Tile> upload_mask(int w, int h, const uint8_t* alpha, int left, int top);
  void flush();
  void draw_path(const PathPaint& path, const std::optional<Bounds>& clip);
  void draw_image(const ImagePaint& image, const std::optional<Bounds>& clip);
  void set_common_uniforms(uint32_t program);
  bool ensure_target(int w, int h);
  void draw_items(const Scene& scene, const std::optional<Bounds>& only);
  void set_scissor(const std::optional<Bounds>& area);
  void copy_to(uint32_t target);

  std::shared_ptr<TextSystem> text_;
  bool ready_ = false;
  uint32_t vao_ = 0, unit_vbo_ = 0, instance_vbo_ = 0, path_vao_ = 0, path_vbo_ = 0;
  uint32_t quad_prog_ = 0, shadow_prog_ = 0, sprite_prog_ = 0, image_prog_ = 0, path_prog_ = 0;
  std::vector<Page> pages_;
  std::unordered_map<GlyphRasterKey, std::optional<Tile>, GlyphKeyHash> glyphs_;
  std::unordered_map<std::string, std::optional<Tile>> svgs_;
  std::unordered_map<uint64_t, uint32_t> images_;  // image id -> texture

  // The batch being collected.
  Batch batch_ = Batch::Idle;
  uint32_t batch_page_ = 0;
  std::vector<float> instances_;
  int viewport_w_ = 0, viewport_h_ = 0;
  float scale_ = 1;
  // The kept frame: colour and stencil, and the size it was made for.
  uint32_t fbo_ = 0, fbo_color_ = 0, fbo_stencil_ = 0;
  int fbo_w_ = 0, fbo_h_ = 0;
  bool fbo_failed_ = false;
  bool kept_valid_ = false;  // the kept pixels are the last drawn scene's
  float kept_scale_ = 0;
  Rgba kept_clear_;
  // The area being repainted, in device pixels; none: the whole frame.
  std::optional<Bounds> scissor_;
  Painted painted_;
  // What the last frames painted, oldest first, and the frame each colour
  // texture of the window's own framebuffer was last sent. The window hands
  // its textures round: one that comes back with an older frame takes only
  // what was painted since.
  struct Sent {
    uint64_t serial = 0;
    Painted painted;
  };
  std::deque<Sent> sent_;
  std::unordered_map<uint32_t, uint64_t> target_frames_;
  uint64_t serial_ = 0;
};

}  // namespace quibra::toolkit
