/*
 * Turns SVG text into a tightly packed coverage mask: librsvg parses the bytes and draws them
 * through cairo into an 8-bit alpha surface, whose rows are then copied out. A failure comes back
 * as an error value: InvalidInput for a size outside 1 to 8192, InvalidData for a document librsvg
 * cannot load or draw.
 */
#include "toolkit/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace quibra::toolkit {

base::IoResult<AlphaMask> rasterize_svg(std::string_view svg, int width, int height) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return base::io_error(base::IoErrorKind::InvalidInput, "svg raster size out of range");
  GError* err = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                 svg.size(), &err);
  if (!handle) {
    std::string msg = std::string("svg document unreadable: ") + (err ? err->message : "unknown");
    if (err) g_error_free(err);
    return base::io_error(base::IoErrorKind::InvalidData, msg);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!ok) {
    std::string msg = std::string("svg document not drawable: ") + (err ? err->message : "unknown");
    if (err) g_error_free(err);
    cairo_surface_destroy(surface);
    return base::io_error(base::IoErrorKind::InvalidData, msg);
  }
  // Cairo may still hold pending drawing, so it is flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  AlphaMask mask{width, height, std::vector<uint8_t>(size_t(width) * height)};
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // Cairo may pad each row, so rows are copied singly: a width of 10 has a stride of 12.
  for (int y = 0; y < height; ++y)
    std::copy(data + y * stride, data + y * stride + width, mask.alpha.begin() + size_t(y) * width);
  cairo_surface_destroy(surface);
  return mask;
}

}  // namespace quibra::toolkit
