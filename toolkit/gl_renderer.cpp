/*
 * Turns a list of scene items into OpenGL calls, repainting only the changed parts when the
 * previous frame's pixels can be reused. init() has to succeed before draw() does anything. draw()
 * chooses the areas to repaint, and draw_items() walks the scene in order, packing quads, shadows,
 * glyphs and icons into instances_, which flush() submits when the batch kind or atlas page
 * changes. Paths and images flush that pending batch first and then draw themselves, so items
 * still stack in scene order. The pixels collect in an offscreen framebuffer, from which copy_to()
 * brings the caller's framebuffer up to date.
 */
#include "toolkit/gl_renderer.h"

#include <epoxy/gl.h>

#include <cmath>
#include <functional>

#include "toolkit/scene_damage.h"
#include "toolkit/svg.h"

namespace quibra::toolkit {

namespace {

// One instance: six vec4s whose meaning depends on the program (see each
// fragment shader). Attribute 0 is the unit square's corner.
constexpr int kInstanceFloats = 24;

// Stretches the unit square over a_bounds and maps logical pixels, y down, to clip space, y up.
// With u_scale 2 and a viewport 800 wide, x = 100 becomes device pixel 200 and clip coordinate
// -0.5. v_uv runs from a_extra.xy to a_extra.zw, which only means something to programs that
// sample a texture. The rest is passed flat because it is the same at all four corners.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 a_bounds;
layout(location = 2) in vec4 a_clip;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_extra;
layout(location = 5) in vec4 a_widths;
layout(location = 6) in vec4 a_radii;
uniform vec2 u_viewport;
uniform float u_scale;
out vec2 v_pos;
out vec2 v_uv;
flat out vec4 v_bounds;
flat out vec4 v_clip;
flat out vec4 v_color;
flat out vec4 v_extra;
flat out vec4 v_widths;
flat out vec4 v_radii;
void main() {
  vec2 p = a_bounds.xy + corner * a_bounds.zw;
  v_pos = p;
  v_uv = mix(a_extra.xy, a_extra.zw, corner);
  v_bounds = a_bounds;
  v_clip = a_clip;
  v_color = a_color;
  v_extra = a_extra;
  v_widths = a_widths;
  v_radii = a_radii;
  vec2 d = p * u_scale;
  gl_Position = vec4(d.x / u_viewport.x * 2.0 - 1.0, 1.0 - d.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Goes first in the fragment sources built from it, since it holds the #version line. box_distance
// is negative inside the box and in logical pixels, so callers multiply by u_scale and subtract
// from 0.5 to get an edge ramp one device pixel wide. A radius larger than half the shorter side
// is cut down to it. Colours leave premultiplied, as the blend function in draw() expects.
const char* kCommon = R"(#version 330 core
in vec2 v_pos;
in vec2 v_uv;
flat in vec4 v_bounds;
flat in vec4 v_clip;
flat in vec4 v_color;
flat in vec4 v_extra;
flat in vec4 v_widths;
flat in vec4 v_radii;
uniform float u_scale;
out vec4 frag;
void clip_test() {
  if (v_pos.x < v_clip.x || v_pos.y < v_clip.y || v_pos.x > v_clip.x + v_clip.z ||
      v_pos.y > v_clip.y + v_clip.w) discard;
}
// Signed distance to a box with one radius per corner (tl, tr, br, bl).
float box_distance(vec2 p, vec4 box, vec4 radii) {
  vec2 half_size = box.zw * 0.5;
  vec2 q = p - (box.xy + half_size);
  float r = q.x < 0.0 ? (q.y < 0.0 ? radii.x : radii.w) : (q.y < 0.0 ? radii.y : radii.z);
  r = min(r, min(half_size.x, half_size.y));
  vec2 d = abs(q) - half_size + r;
  return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - r;
}
vec4 premul(vec4 c) { return vec4(c.rgb * c.a, c.a); }
)";

// a_color: background; a_extra: border colour; a_widths: top right bottom left.
const char* kQuadFragment = R"(
void main() {
  clip_test();
  float cover = clamp(0.5 - box_distance(v_pos, v_bounds, v_radii) * u_scale, 0.0, 1.0);
  if (cover <= 0.0) discard;
  vec4 w = v_widths;
  float inside = 1.0;
  if (w.x > 0.0 || w.y > 0.0 || w.z > 0.0 || w.w > 0.0) {
    vec4 inner = vec4(v_bounds.x + w.w, v_bounds.y + w.x, v_bounds.z - w.w - w.y,
                      v_bounds.w - w.x - w.z);
    vec4 inner_radii = max(v_radii - vec4(max(w.w, w.x), max(w.y, w.x), max(w.y, w.z),
                                          max(w.w, w.z)), 0.0);
    inside = (inner.z <= 0.0 || inner.w <= 0.0)
                 ? 0.0
                 : clamp(0.5 - box_distance(v_pos, inner, inner_radii) * u_scale, 0.0, 1.0);
  }
  frag = (premul(v_color) * inside + premul(v_extra) * (1.0 - inside)) * cover;
}
)";

// a_color: colour; a_extra: the casting box; a_widths.x: sigma.
const char* kShadowFragment = R"(
vec2 erf2(vec2 x) {
  vec2 s = sign(x);
  vec2 a = abs(x);
  vec2 t = 1.0 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  t = t * t;
  return s - s / (t * t);
}
// Blurred coverage along x of the box's row at height y (centre-relative).
float row_cover(float x, float y, float sigma, float r, vec2 half_size) {
  float into_corner = min(half_size.y - r - abs(y), 0.0);
  float half_width = half_size.x - r + sqrt(max(0.0, r * r - into_corner * into_corner));
  vec2 e = erf2((vec2(x) + vec2(half_width, -half_width)) * (0.70710678 / sigma));
  return 0.5 * (e.x - e.y);
}
void main() {
  clip_test();
  float sigma = max(v_widths.x, 0.25);
  vec4 box = v_extra;
  vec2 half_size = box.zw * 0.5;
  vec2 q = v_pos - (box.xy + half_size);
  float r = q.x < 0.0 ? (q.y < 0.0 ? v_radii.x : v_radii.w) : (q.y < 0.0 ? v_radii.y : v_radii.z);
  r = min(r, min(half_size.x, half_size.y));
  float lo = max(-half_size.y, q.y - 3.0 * sigma);
  float hi = min(half_size.y, q.y + 3.0 * sigma);
  if (lo >= hi) discard;
  const int N = 8;
  float step_y = (hi - lo) / float(N);
  float sum = 0.0;
  for (int i = 0; i < N; ++i) {
    float y = lo + (float(i) + 0.5) * step_y;
    float t = q.y - y;
    float g = exp(-t * t / (2.0 * sigma * sigma)) / (2.5066283 * sigma);
    sum += g * row_cover(q.x, y, sigma, r, half_size) * step_y;
  }
  frag = premul(v_color) * clamp(sum, 0.0, 1.0);
}
)";

// a_color: tint; the texture holds coverage.
const char* kSpriteFragment = R"(
uniform sampler2D u_tex;
void main() {
  clip_test();
  frag = premul(v_color) * texture(u_tex, v_uv).r;
}
)";

// a_color.x: opacity.
const char* kImageFragment = R"(
uniform sampler2D u_tex;
void main() {
  clip_test();
  float cover = clamp(0.5 - box_distance(v_pos, v_bounds, v_radii) * u_scale, 0.0, 1.0);
  if (cover <= 0.0) discard;
  vec4 c = texture(u_tex, v_uv);
  frag = premul(c) * v_color.x * cover;
}
)";

// Has to keep the same mapping as kVertex: the triangles drawn here mark the stencil, and a quad
// drawn with kVertex then has to land on the same pixels.
const char* kPathVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
uniform vec2 u_viewport;
uniform float u_scale;
void main() {
  vec2 d = pos * u_scale;
  gl_Position = vec4(d.x / u_viewport.x * 2.0 - 1.0, 1.0 - d.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";
// The colour is irrelevant, because draw_path() masks colour writes while this program runs and
// only the stencil result counts.
const char* kPathFragment = R"(#version 330 core
out vec4 frag;
void main() { frag = vec4(0.0); }
)";

// The parts are joined in order into one source, and the null length array means each is read up
// to its terminating zero. On success the caller owns the shader; on failure it is deleted here,
// after its log has been read.
base::IoResult<GLuint> compile(GLenum kind, std::initializer_list<const char*> parts) {
  GLuint s = glCreateShader(kind);
  std::vector<const char*> src(parts);
  glShaderSource(s, GLsizei(src.size()), src.data(), nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    return base::io_error(base::IoErrorKind::Other, std::string("shader compile failed: ") + log);
  }
  return s;
}

base::IoResult<GLuint> link(std::initializer_list<const char*> vs,
                            std::initializer_list<const char*> fs) {
  auto v = compile(GL_VERTEX_SHADER, vs);
  if (!v) return std::unexpected(v.error());
  auto f = compile(GL_FRAGMENT_SHADER, fs);
  if (!f) {
    glDeleteShader(*v);
    return std::unexpected(f.error());
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, *v);
  glAttachShader(p, *f);
  glLinkProgram(p);
  // Deleting an attached shader only marks it, so the program keeps working and the shaders go
  // away with it. Doing this before the status check covers both outcomes.
  glDeleteShader(*v);
  glDeleteShader(*f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    glDeleteProgram(p);
    return base::io_error(base::IoErrorKind::Other, std::string("shader link failed: ") + log);
  }
  return p;
}

// An instance is six of these groups, in the order of attribute locations 1 to 6: bounds, clip,
// colour, extra, widths, radii. Unused groups still have to be pushed as zeros, because flush()
// divides the float count by kInstanceFloats and one missing group would shift all later
// instances.
void push4(std::vector<float>& v, float a, float b, float c, float d) {
  v.insert(v.end(), {a, b, c, d});
}
void push_bounds(std::vector<float>& v, const Bounds& b) {
  push4(v, b.origin.x, b.origin.y, b.size.width, b.size.height);
}
void push_color(std::vector<float>& v, const Rgba& c) { push4(v, c.r, c.g, c.b, c.a); }
// No clip becomes a box from -1e6 to 1e6 on both axes, so the shaders can run the same test either
// way.
void push_clip(std::vector<float>& v, const std::optional<Bounds>& clip) {
  if (clip)
    push_bounds(v, *clip);
  else
    push4(v, -1e6f, -1e6f, 2e6f, 2e6f);
}
void push_radii(std::vector<float>& v, const Corners& r) {
  push4(v, r.top_left, r.top_right, r.bottom_right, r.bottom_left);
}

}  // namespace

// Mixes the four fields of the key. Glyphs that differ only in size or subpixel position are
// separate cache entries, as their masks differ.
size_t GlRenderer::GlyphKeyHash::operator()(const GlyphRasterKey& k) const {
  size_t h = std::hash<uint32_t>()(k.font.value);
  h = h * 1000003u ^ std::hash<uint32_t>()(k.glyph);
  h = h * 1000003u ^ std::hash<float>()(k.device_size);
  return h * 31u + k.subpixel_x;
}

GlRenderer::GlRenderer(std::shared_ptr<TextSystem> text) : text_(std::move(text)) {}

// Frees no GL objects, since the context may no longer be current here; destroy() has to be called
// beforehand.
GlRenderer::~GlRenderer() = default;

// Does nothing once ready. If a program fails to build, destroy() removes those already linked and
// ready_ stays false, so draw() remains a no-op and init() may be tried again.
base::IoResult<void> GlRenderer::init() {
  if (ready_) return {};
  struct Want {
    GLuint* out;
    std::initializer_list<const char*> vs, fs;
  };
  for (auto w : {Want{&quad_prog_, {kVertex}, {kCommon, kQuadFragment}},
                 Want{&shadow_prog_, {kVertex}, {kCommon, kShadowFragment}},
                 Want{&sprite_prog_, {kVertex}, {kCommon, kSpriteFragment}},
                 Want{&image_prog_, {kVertex}, {kCommon, kImageFragment}},
                 Want{&path_prog_, {kPathVertex}, {kPathFragment}}}) {
    auto p = link(w.vs, w.fs);
    if (!p) {
      destroy();
      return std::unexpected(p.error());
    }
    *w.out = *p;
  }
  // Corners in triangle strip order: (0,0), (1,0), (0,1), (1,1).
  static const float unit[] = {0, 0, 1, 0, 0, 1, 1, 1};
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &unit_vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, unit_vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof unit, unit, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glGenBuffers(1, &instance_vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
  // Describes the six vec4s to vao_. glVertexAttribPointer records the buffer bound at that
  // moment, so instance_vbo_ has to be bound first. The stride is 96 bytes and group i starts at i
  // * 16, so a_color (i = 2) is at byte 32. Divisor 1 advances these once per instance, while the
  // corner attribute advances per vertex.
  for (int i = 0; i < 6; ++i) {
    glEnableVertexAttribArray(1 + i);
    glVertexAttribPointer(1 + i, 4, GL_FLOAT, GL_FALSE, kInstanceFloats * sizeof(float),
                          reinterpret_cast<void*>(uintptr_t(i * 4 * sizeof(float))));
    glVertexAttribDivisor(1 + i, 1);
  }
  glGenVertexArrays(1, &path_vao_);
  glBindVertexArray(path_vao_);
  glGenBuffers(1, &path_vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, path_vbo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  ready_ = true;
  return {};
}

// Each name is tested and zeroed as it is deleted, so this can run twice, or after an init() that
// stopped halfway. The tile caches are cleared together with the pages because their tiles hold
// indexes into pages_.
void GlRenderer::destroy() {
  for (GLuint* p : {&quad_prog_, &shadow_prog_, &sprite_prog_, &image_prog_, &path_prog_})
    if (*p) glDeleteProgram(std::exchange(*p, 0));
  for (GLuint* b : {&unit_vbo_, &instance_vbo_, &path_vbo_})
    if (*b) glDeleteBuffers(1, b), *b = 0;
  for (GLuint* a : {&vao_, &path_vao_})
    if (*a) glDeleteVertexArrays(1, a), *a = 0;
  for (auto& p : pages_) glDeleteTextures(1, &p.texture);
  pages_.clear();
  glyphs_.clear();
  svgs_.clear();
  for (auto& [id, tex] : images_) glDeleteTextures(1, &tex);
  images_.clear();
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  for (GLuint* r : {&fbo_color_, &fbo_stencil_})
    if (*r) glDeleteRenderbuffers(1, r), *r = 0;
  fbo_ = 0;
  fbo_w_ = fbo_h_ = 0;
  kept_valid_ = false;
  ready_ = false;
}

// Textures are cached by id alone, so new pixels under an old id are not picked up until the id is
// released here. The next draw of that id uploads again; an id that was never drawn is ignored.
void GlRenderer::release_image(ImageId id) {
  auto it = images_.find(id.value);
  if (it == images_.end()) return;
  glDeleteTextures(1, &it->second);
  images_.erase(it);
}

// Finds room for a coverage mask in the first page that can take it, or else opens a new page.
// Pages are not removed before destroy(), so a page index stored in a Tile stays good until then.
// Nothing is returned when the mask does not fit even an empty page, and the page opened for the
// attempt is dropped.
std::optional<GlRenderer::Tile> GlRenderer::upload_mask(int w, int h, const uint8_t* alpha,
                                                        int left, int top) {
  std::optional<AtlasRect> rect;
  uint32_t page = 0;
  for (; page < pages_.size(); ++page)
    if ((rect = pages_[page].alloc.allocate(w, h))) break;
  if (!rect) {
    Page p;
    glGenTextures(1, &p.texture);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, p.alloc.width(), p.alloc.height(), 0, GL_RED,
                 GL_UNSIGNED_BYTE, nullptr);
    // Nearest sampling suits these masks because they are drawn at the device size they were
    // rasterized for, on whole device pixels, so a texel meets exactly one pixel and neighbouring
    // tiles do not bleed in.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    rect = p.alloc.allocate(w, h);
    if (!rect) {
      glDeleteTextures(1, &p.texture);
      return std::nullopt;  // larger than a whole page
    }
    pages_.push_back(std::move(p));
    page = uint32_t(pages_.size() - 1);
  }
  if (w > 0 && h > 0) {
    flush();  // the pending batch may sample this page
    glBindTexture(GL_TEXTURE_2D, pages_[page].texture);
    // Mask rows are w bytes with no padding. With the default alignment of 4, a mask 5 wide would
    // be read as rows of 8 bytes and come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect->x, rect->y, w, h, GL_RED, GL_UNSIGNED_BYTE, alpha);
  }
  return Tile{page, *rect, left, top};
}

// An empty result is cached too, so blank glyphs such as spaces, and glyphs that could not be
// rasterized or placed, are not tried again each frame.
std::optional<GlRenderer::Tile> GlRenderer::glyph_tile(const GlyphRasterKey& key) {
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  std::optional<Tile> tile;
  if (auto g = text_->rasterize_glyph(key); g && g->width > 0 && g->height > 0)
    tile = upload_mask(g->width, g->height, g->alpha.data(), g->left, g->top);
  glyphs_.emplace(key, tile);
  return tile;
}

// The key joins the icon's key with its device size, for example "7:16x24", so a change of scale
// makes a new mask. Colour is left out because the mask holds only coverage and is tinted when
// drawn. Failures are cached as well.
std::optional<GlRenderer::Tile> GlRenderer::svg_tile(const SvgPaint& svg, int w, int h) {
  std::string key = std::to_string(svg.key) + ":" + std::to_string(w) + "x" + std::to_string(h);
  if (auto it = svgs_.find(key); it != svgs_.end()) return it->second;
  std::optional<Tile> tile;
  if (auto mask = rasterize_svg(*svg.svg, w, h)) tile = upload_mask(w, h, mask->alpha.data(), 0, 0);
  svgs_.emplace(std::move(key), tile);
  return tile;
}

// Also makes the program current, which glUniform needs. A program without u_tex reports location
// -1 and is skipped; the others sample texture unit 0, the unit the callers activate.
void GlRenderer::set_common_uniforms(GLuint program) {
  glUseProgram(program);
  glUniform2f(glGetUniformLocation(program, "u_viewport"), float(viewport_w_), float(viewport_h_));
  glUniform1f(glGetUniformLocation(program, "u_scale"), scale_);
  GLint tex = glGetUniformLocation(program, "u_tex");
  if (tex >= 0) glUniform1i(tex, 0);
}

// Submits the collected instances in one call, so 48 floats draw two instances. batch_ and
// batch_page_ are left as they are: more items of the same kind can go on collecting after a flush
// in the middle of a run, such as the one in upload_mask().
void GlRenderer::flush() {
  if (batch_ == Batch::Idle || instances_.empty()) {
    instances_.clear();
    return;
  }
  GLuint prog = batch_ == Batch::Quads ? quad_prog_ : batch_ == Batch::Shadows ? shadow_prog_ : sprite_prog_;
  set_common_uniforms(prog);
  if (batch_ == Batch::Sprites) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, pages_[batch_page_].texture);
  }
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances_.size() * sizeof(float)), instances_.data(),
               GL_STREAM_DRAW);
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(instances_.size() / kInstanceFloats));
  instances_.clear();
}

// Draws in two passes: the triangles mark the stencil without touching colour, then one quad
// paints the marked pixels. The flush puts earlier items underneath. The stencil has to be zero on
// entry and is zero again afterwards.
void GlRenderer::draw_path(const PathPaint& path, const std::optional<Bounds>& clip) {
  flush();
  Bounds area = clip ? clip->intersect(path.bounds) : path.bounds;
  if (area.empty()) return;
  // Scissor in device pixels, y from the bottom.
  Bounds device{{area.left() * scale_, area.top() * scale_}, {area.size.width * scale_, area.size.height * scale_}};
  // The scissor also has to stay within the area being repainted, or the path would be blended a
  // second time over kept pixels outside it.
  if (scissor_) device = device.intersect(*scissor_);
  if (device.empty()) return;
  set_scissor(device);
  glEnable(GL_STENCIL_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilMask(0xff);
  // A fill flips the lowest bit for each triangle covering a pixel, which gives the even-odd rule:
  // three layers leave 1 and are painted, two leave 0 and stay a hole. Otherwise the triangles
  // simply write 1, so overlapping ones count once and a translucent colour is not blended twice.
  if (path.fill) {
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    glStencilMask(0x01);
  } else {
    glStencilFunc(GL_ALWAYS, 1, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
  set_common_uniforms(path_prog_);
  glBindVertexArray(path_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, path_vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(path.triangles.size() * sizeof(Point)),
               path.triangles.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(path.triangles.size()));
  // Cover what the stencil marked, clearing the marks as it goes.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The full mask is needed again after a fill narrowed it to one bit, and glClear obeys it too.
  // All three operations are zero, so marks are erased whether or not the pixel is painted, ready
  // for the next path.
  glStencilMask(0xff);
  glStencilFunc(GL_NOTEQUAL, 0, 0xff);
  glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
  batch_ = Batch::Quads;
  // Growing the quad by one logical pixel moves its softened edge out of the area, where it would
  // otherwise fade the path and, where discarded, leave marks behind. The scissor already limits
  // the result, so no clip is passed.
  push_bounds(instances_, area.dilate(1));
  push_clip(instances_, std::nullopt);
  push_color(instances_, path.color);
  push4(instances_, 0, 0, 0, 0);
  push4(instances_, 0, 0, 0, 0);
  push4(instances_, 0, 0, 0, 0);
  flush();
  batch_ = Batch::Idle;
  glDisable(GL_STENCIL_TEST);
  // Back to the repaint area, or to no scissor when the whole frame is being drawn.
  set_scissor(scissor_);
}

// Draws at once from its own instance data, since Batch has no kind for images. The texture is
// uploaded on first use and then kept in images_ until release_image() or destroy().
void GlRenderer::draw_image(const ImagePaint& paint, const std::optional<Bounds>& clip) {
  flush();
  const Image& img = *paint.image;
  if (img.width <= 0 || img.height <= 0) return;
  GLuint tex = 0;
  if (auto it = images_.find(img.id.value); it != images_.end()) {
    tex = it->second;
  } else {
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Rows are four bytes per pixel, so an alignment of 4 adds no padding. It has to be set again
    // because upload_mask() leaves it at 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 img.bgra.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    images_.emplace(img.id.value, tex);
  }
  std::vector<float> inst;
  push_bounds(inst, paint.bounds);
  push_clip(inst, clip);
  push4(inst, paint.opacity, 0, 0, 0);
  push4(inst, 0, 0, 1, 1);
  push4(inst, 0, 0, 0, 0);
  push_radii(inst, paint.corner_radii);
  set_common_uniforms(image_prog_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(inst.size() * sizeof(float)), inst.data(), GL_STREAM_DRAW);
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
}

// Takes device pixels with y down and rounds outwards. In a viewport 600 high, top 10.2 and bottom
// 49.5 become rows 10 to 50, so GL gets y = 550 and height 40. It relies on viewport_h_, which
// draw() sets first. The clamps keep sizes from going negative, which GL rejects.
void GlRenderer::set_scissor(const std::optional<Bounds>& area) {
  if (!area) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  // Device pixels, y from the bottom.
  int x0 = int(std::floor(area->left())), x1 = int(std::ceil(area->right()));
  int y0 = int(std::floor(area->top())), y1 = int(std::ceil(area->bottom()));
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, viewport_h_ - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// Makes the offscreen framebuffer fit the given size and reports whether it can be used. New
// storage has undefined contents, hence kept_valid_ is cleared and the next draw is a whole one. A
// failure is remembered, so the attempt is not repeated each frame. The stencil half of the second
// buffer serves draw_path().
bool GlRenderer::ensure_target(int w, int h) {
  if (fbo_failed_) return false;
  if (fbo_ && fbo_w_ == w && fbo_h_ == h) return true;
  if (!fbo_) {
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &fbo_color_);
    glGenRenderbuffers(1, &fbo_stencil_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, fbo_color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, fbo_stencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fbo_color_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fbo_stencil_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Without a kept frame every frame is drawn whole, straight to the window.
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &fbo_color_);
    glDeleteRenderbuffers(1, &fbo_stencil_);
    fbo_ = fbo_color_ = fbo_stencil_ = 0;
    fbo_failed_ = true;
    return false;
  }
  fbo_w_ = w;
  fbo_h_ = h;
  kept_valid_ = false;
  return true;
}

void GlRenderer::draw(const Scene& scene, const Scene* before, int device_width, int device_height,
                      float scale, Rgba clear) {
  if (!ready_) return;
  viewport_w_ = std::max(1, device_width);
  viewport_h_ = std::max(1, device_height);
  scale_ = scale > 0 ? scale : 1;
  GLint target = 0;
  // Has to be read before ensure_target(), which may bind fbo_ and so hide the framebuffer the
  // caller wants the frame in.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  const bool kept = ensure_target(viewport_w_, viewport_h_);

  // Repaint only where the scene changed, when the kept pixels are the last
  // scene's at the same scale; a change over most of the frame is drawn whole.
  painted_ = {};
  // painted_ starts out as whole, so failing any condition here repaints the full frame. If the
  // scenes do not differ, whole becomes false with no areas: nothing is painted and the kept
  // pixels are only copied.
  if (kept && kept_valid_ && before && kept_scale_ == scale_ && kept_clear_ == clear) {
    float changed = 0;
    const Bounds frame{{0, 0}, {float(viewport_w_), float(viewport_h_)}};
    for (const Bounds& a : changed_areas(*before, scene)) {
      Bounds d = Bounds{{a.left() * scale_, a.top() * scale_}, {a.size.width * scale_, a.size.height * scale_}}
                     .intersect(frame);
      // Whole pixels, so the scissor covers every pixel an item touches.
      d = Bounds::from_corners({std::floor(d.left()), std::floor(d.top())}, {std::ceil(d.right()), std::ceil(d.bottom())});
      if (d.empty()) continue;
      // Overlapping areas are counted twice, which can only bring on the whole repaint sooner. For
      // 800 by 600 the limit is 240000 pixels.
      changed += d.size.width * d.size.height;
      painted_.areas.push_back(d);
    }
    painted_.whole = changed > 0.5f * float(viewport_w_) * float(viewport_h_);
  }
  if (painted_.whole) painted_.areas.clear();

  if (kept) glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, viewport_w_, viewport_h_);
  glDisable(GL_DEPTH_TEST);
  // The clear colour is premultiplied to match what the shaders write and the blend function
  // below.
  glClearColor(clear.r * clear.a, clear.g * clear.a, clear.b * clear.a, clear.a);
  glClearStencil(0);
  glStencilMask(0xff);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (painted_.whole) {
    scissor_.reset();
    set_scissor(scissor_);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    draw_items(scene, std::nullopt);
  } else {
    // Each area is cleared and then redrawn from the full scene under its scissor, which glClear
    // also obeys. Where areas overlap, the later one starts again from the clear colour, so
    // translucent items do not build up. The area goes to draw_items() in logical pixels, the
    // units items use.
    for (const Bounds& area : painted_.areas) {
      scissor_ = area;
      set_scissor(scissor_);
      glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      draw_items(scene, Bounds{{area.left() / scale_, area.top() / scale_},
                               {area.size.width / scale_, area.size.height / scale_}});
    }
  }
  // The scissor also applies to glBlitFramebuffer, so a leftover area would crop the copy.
  scissor_.reset();
  set_scissor(scissor_);
  glBindVertexArray(0);
  glUseProgram(0);
  if (kept) {
    copy_to(GLuint(target));
    kept_valid_ = true;
    kept_scale_ = scale_;
    kept_clear_ = clear;
  }
}

// Copies the kept frame to the target, in full or only where the target is behind. This frame's
// record is added before the comparison, so the areas gathered below include it.
void GlRenderer::copy_to(uint32_t target) {
  constexpr size_t kFramesKept = 6;
  sent_.push_back({++serial_, painted_});
  if (sent_.size() > kFramesKept) sent_.pop_front();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  // The texture the window draws into; the default framebuffer has none.
  GLint texture = 0;
  if (target != 0) {
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_TEXTURE)
      glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
  }
  bool whole = true;
  std::vector<Bounds> areas;
  // A partial copy needs a record of each frame since the texture was last sent. With serials 5 to
  // 10 in sent_, a texture last sent frame 4 can catch up from 5 to 10, while one at frame 3 gets
  // the full copy. So does one whose gap includes a whole repaint, and a target without a texture.
  if (texture != 0)
    if (auto it = target_frames_.find(uint32_t(texture)); it != target_frames_.end() &&
                                                          it->second + 1 >= sent_.front().serial) {
      whole = false;
      for (const Sent& s : sent_) {
        if (s.serial <= it->second) continue;
        if (s.painted.whole) {
          whole = true;
          break;
        }
        areas.insert(areas.end(), s.painted.areas.begin(), s.painted.areas.end());
      }
    }
  if (texture != 0) target_frames_[uint32_t(texture)] = serial_;
  // Forgets textures too old to catch up. At serial 10 the entry for frame 3 goes and frame 4
  // stays, the oldest that sent_ can still serve.
  std::erase_if(target_frames_, [&](const auto& e) { return e.second + kFramesKept < serial_; });
  if (whole) {
    glBlitFramebuffer(0, 0, viewport_w_, viewport_h_, 0, 0, viewport_w_, viewport_h_, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  } else {
    // The areas were rounded to whole pixels in draw(), so the conversions to int lose nothing.
    for (const Bounds& a : areas) {
      // Device pixels, y from the bottom.
      const int x0 = int(a.left()), x1 = int(a.right()), y0 = viewport_h_ - int(a.bottom()),
                y1 = viewport_h_ - int(a.top());
      glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target);
}

void GlRenderer::draw_items(const Scene& scene, const std::optional<Bounds>& only) {
  // Called before an instance is pushed. A change of kind or atlas page submits what has been
  // collected, which keeps scene order and lets a sprite batch use a single texture.
  auto begin = [&](Batch kind, uint32_t page = 0) {
    if (batch_ != kind || (kind == Batch::Sprites && batch_page_ != page)) {
      flush();
      batch_ = kind;
      batch_page_ = page;
    }
  };

  for (const DrawItem& item : scene.items()) {
    // Outside the repainted area an item only costs its vertices.
    if (only && paint_reach(item).intersect(*only).empty()) continue;
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, Quad>) {
            begin(Batch::Quads);
            push_bounds(instances_, p.bounds);
            push_clip(instances_, item.clip);
            push_color(instances_, p.background);
            push_color(instances_, p.border_color);
            push4(instances_, p.border_widths.top, p.border_widths.right, p.border_widths.bottom,
                  p.border_widths.left);
            push_radii(instances_, p.corner_radii);
          } else if constexpr (std::is_same_v<T, Shadow>) {
            begin(Batch::Shadows);
            // The quad has to reach beyond the box to show the blur. A blur radius of 8 gives
            // sigma 4 and a margin of 13, just past the three sigma the shader integrates over.
            // The box itself travels in the extra group.
            float sigma = p.blur_radius / 2;
            Bounds box = p.bounds.offset(p.offset);
            push_bounds(instances_, box.dilate(3 * sigma + 1));
            push_clip(instances_, item.clip);
            push_color(instances_, p.color);
            push_bounds(instances_, box);
            push4(instances_, sigma, 0, 0, 0);
            push_radii(instances_, p.corner_radii);
          } else if constexpr (std::is_same_v<T, TextPaint>) {
            const ShapedLine& line = *p.line;
            float device_size = line.font_size * scale_;
            for (const ShapedRun& run : line.runs) {
              // A run without a colour of its own is drawn in opaque black.
              Rgba color = run.run_index < p.run_colors.size() ? p.run_colors[run.run_index]
                                                               : Rgba{0, 0, 0, 1};
              for (const ShapedGlyph& g : run.glyphs) {
                // Splits x into a whole device pixel and one of kSubpixelVariants steps: with 4
                // variants, 10.6 gives pixel 10 and step 2. The min keeps the step in range if the
                // product rounds up. The baseline is rounded to a whole pixel, as there are no
                // vertical variants.
                float dx = (p.origin.x + g.x) * scale_;
                float px = std::floor(dx);
                auto sub = uint8_t(std::min(kSubpixelVariants - 1,
                                            int((dx - px) * kSubpixelVariants)));
                float by = std::round((p.origin.y + g.y) * scale_);
                // Look up the tile before begin() and the pushes: a new tile may flush, and a
                // half-pushed instance would corrupt the batch.
                auto tile = glyph_tile({run.font, g.id, device_size, sub});
                if (!tile || tile->rect.width == 0) continue;
                begin(Batch::Sprites, tile->page);
                // Positions are worked out in device pixels and divided by the scale, because the
                // vertex shader multiplies by it again. top counts upwards from the baseline, so
                // it is subtracted.
                Bounds b{{(px + tile->left) / scale_, (by - tile->top) / scale_},
                         {tile->rect.width / scale_, tile->rect.height / scale_}};
                push_bounds(instances_, b);
                push_clip(instances_, item.clip);
                push_color(instances_, color);
                // Has to equal the page size given to AtlasAllocator in Page, or the texture
                // coordinates would miss the tile.
                const float pw = 1024.f;
                push4(instances_, tile->rect.x / pw, tile->rect.y / pw,
                      (tile->rect.x + tile->rect.width) / pw,
                      (tile->rect.y + tile->rect.height) / pw);
                push4(instances_, 0, 0, 0, 0);
                push4(instances_, 0, 0, 0, 0);
              }
            }
          } else if constexpr (std::is_same_v<T, SvgPaint>) {
            int w = int(std::lround(p.bounds.size.width * scale_));
            int h = int(std::lround(p.bounds.size.height * scale_));
            auto tile = svg_tile(p, w, h);
            // Leaves only the visitor, so just this icon is skipped.
            if (!tile) return;
            begin(Batch::Sprites, tile->page);
            // Snapped to whole device pixels, so the nearest-sampled mask stays sharp.
            float x = std::round(p.bounds.origin.x * scale_) / scale_;
            float y = std::round(p.bounds.origin.y * scale_) / scale_;
            push_bounds(instances_, {{x, y}, {w / scale_, h / scale_}});
            push_clip(instances_, item.clip);
            push_color(instances_, p.color);
            const float pw = 1024.f;
            push4(instances_, tile->rect.x / pw, tile->rect.y / pw, (tile->rect.x + w) / pw,
                  (tile->rect.y + h) / pw);
            push4(instances_, 0, 0, 0, 0);
            push4(instances_, 0, 0, 0, 0);
          } else if constexpr (std::is_same_v<T, ImagePaint>) {
            draw_image(p, item.clip);
          } else if constexpr (std::is_same_v<T, PathPaint>) {
            draw_path(p, item.clip);
          }
        },
        item.primitive);
  }
  // The last batch has to go out before returning, while the current area's scissor is still set.
  flush();
  batch_ = Batch::Idle;
}

}  // namespace quibra::toolkit
