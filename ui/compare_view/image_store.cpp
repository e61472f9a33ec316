/*
 * Decodes picture files into BGRA images that fit a texture, marks where two such images differ,
 * and caches both along with hex comparisons of pairs. Bytes pass a header check, then one of
 * three decoders, then scaling and the channel swap. The store records an entry before it starts
 * the background task that fills it, so repeated calls start nothing new. Completions reach the
 * maps through a weak pointer and give up when the store is gone. A heat map needs both images
 * Ready first, so its call has to be repeated until then. Entries leave through retain.
 */
#include "ui/compare_view/image_store.h"

#include <stb_image.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "core/compare/vanguard.h"

namespace quibra::ui::image_store {

namespace {

std::string_view format_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Tiff: return "TIFF";
  }
  // Reached for a value outside the enumerators, so the failure text still reads as a sentence.
  return "image";
}

// One number from a control group file. A missing or empty file, the word "max" and text that
// stoull rejects all count as no limit, so the caller just skips that source.
std::optional<uint64_t> read_limit(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return std::nullopt;
  try {
    return std::stoull(text);
  } catch (...) {
    return std::nullopt;
  }
}

// Straight RGBA rows from a decoder, before scaling and the byte swap.
struct Rgba {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

using Decoded = std::expected<Rgba, std::string>;

// Takes no budget, so the caller must have checked the picture's size first, as decode does from
// the header. stb_image finds the format from the bytes by itself; decode has matched it with the
// expected one by then.
Decoded with_stb(std::string_view bytes) {
  // stb_image takes the length as an int, and a larger size would not survive the cast below.
  if (bytes.size() > size_t(INT_MAX)) return std::unexpected("image file is too large to decode");
  int w = 0, h = 0, channels = 0;
  // The 4 asks for RGBA whatever the file stores, so `channels` reports the file's own count and
  // plays no part in the buffer's size.
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                        &channels, 4);
  if (!data) {
    const char* reason = stbi_failure_reason();
    return std::unexpected(reason ? std::string(reason) : std::string("the image could not be decoded"));
  }
  Rgba out{uint32_t(w), uint32_t(h), {}};
  // Copied into a vector because the buffer belongs to stb_image and has to go back through
  // stbi_image_free.
  out.pixels.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  return out;
}

Decoded with_webp(std::string_view bytes, uint64_t budget) {
  int w = 0, h = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::unexpected("the WebP header is broken");
  // Checked again with the size libwebp itself reports, since that size, not the one decode read,
  // sets the allocation below.
  if (auto refused = size_refusal(uint64_t(w), uint64_t(h), budget)) return std::unexpected(*refused);
  Rgba out{uint32_t(w), uint32_t(h), std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  // Decodes straight into the vector, with no second buffer. The stride is w * 4 bytes, and with w
  // at most 65,535 after the check it stays within an int.
  if (!WebPDecodeRGBAInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), w * 4))
    return std::unexpected("the WebP data is broken");
  return out;
}

// libtiff reads through these from memory.
struct TiffSource {
  std::string_view bytes;
  uint64_t at = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  // A seek may leave `at` beyond the end. This test must come before the subtraction below, which
  // would otherwise wrap to a huge length.
  if (n <= 0 || s->at >= s->bytes.size()) return 0;
  const uint64_t take = std::min<uint64_t>(uint64_t(n), s->bytes.size() - s->at);
  std::memcpy(buf, s->bytes.data() + s->at, take);
  s->at += take;
  return tmsize_t(take);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
  // The offset is unsigned, so a negative one arrives wrapped and the addition wraps it back: from
  // 100, an offset of -10 gives 90. The position is not clamped here; tiff_read answers 0 for one
  // past the end.
  s->at = base + off;
  return s->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// Zero means no mapping, which leaves libtiff with the read callback.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  // Keeps the first message, as later ones tend to be consequences of it. Text beyond 511
  // characters is cut.
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s->error = text;
  }
  // Non-zero tells libtiff the error has been dealt with, so its global handler does not print it
  // as well.
  return 1;
}
// Warnings are no failure, and nobody reads stderr.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Decoded with_tiff(std::string_view bytes, uint64_t budget) {
  TiffSource source{bytes, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &source);
  // In the mode, "r" opens for reading and "m" turns memory mapping off. The handlers sit in this
  // handle's options rather than in libtiff's globals, so decodes on several threads keep their
  // errors apart.
  TIFF* tif = TIFFClientOpenExt("image", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                tiff_map, tiff_unmap, options);
  TIFFOpenOptionsFree(options);
  // Prefers libtiff's own words and uses the fallback when it reported nothing.
  const auto failed = [&](std::string_view fallback) {
    return std::unexpected(source.error.empty() ? std::string(fallback) : source.error);
  };
  if (!tif) return failed("the TIFF header is broken");
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // The first directory's size is what the analysis read; this one rules.
  if (auto refused = size_refusal(w, h, budget)) {
    TIFFClose(tif);
    return std::unexpected(*refused);
  }
  Rgba out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  // Each 32-bit value holds R, G, B, A from its low byte up.
  const int ok = TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(out.pixels.data()),
                                           ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  if (!ok) return failed("the TIFF data is broken");
  if constexpr (std::endian::native == std::endian::big) {
    // On a big-endian machine the low byte comes last in memory, so each pixel reads A, B, G, R
    // until its four bytes are reversed.
    for (size_t i = 0; i < out.pixels.size(); i += 4) std::reverse(out.pixels.begin() + i, out.pixels.begin() + i + 4);
  }
  return out;
}

Decoded decode_rgba(std::string_view bytes, ImageFormat format, uint64_t budget) {
  switch (format) {
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
    case ImageFormat::Gif:
    case ImageFormat::Bmp: return with_stb(bytes);
    case ImageFormat::WebP: return with_webp(bytes, budget);
    case ImageFormat::Tiff: return with_tiff(bytes, budget);
  }
  return std::unexpected("unknown image format");
}

// The triangle filter's taps along one axis of `from` pixels drawn as `to`:
// a tent as wide as one output pixel on each side, clamped at the edges.
struct Taps {
  std::vector<uint32_t> start;  // per output pixel, into `at` and `weight`
  std::vector<uint32_t> at;
  std::vector<float> weight;
};

// Both sizes must be at least 1. Shrinking widens the tent so that no input pixel is skipped. For
// 4 pixels drawn as 2, scale is 0.5 and radius 2; output 0 has its centre at 0.5 and takes inputs
// 0, 1 and 2 with weights 0.75, 0.75 and 0.25, which become 3/7, 3/7 and 1/7.
Taps triangle_taps(uint32_t from, uint32_t to) {
  Taps t;
  const double scale = double(to) / double(from);
  const double radius = scale < 1 ? 1 / scale : 1;
  for (uint32_t i = 0; i < to; ++i) {
    t.start.push_back(uint32_t(t.at.size()));
    // Pixel centres lie at half positions, hence the half added before and taken off after;
    // without it the picture would shift.
    const double centre = (i + 0.5) / scale - 0.5;
    const auto lo = int64_t(std::max(0.0, std::ceil(centre - radius)));
    const auto hi = int64_t(std::min(double(from - 1), std::floor(centre + radius)));
    double total = 0;
    const size_t first = t.at.size();
    for (int64_t x = lo; x <= hi; ++x) {
      const double w = 1 - std::abs(double(x) - centre) / radius;
      if (w <= 0) continue;
      t.at.push_back(uint32_t(x));
      t.weight.push_back(float(w));
      total += w;
    }
    // Guarantees at least one tap per output pixel and a total that can be divided by.
    if (total <= 0) {
      t.at.push_back(uint32_t(std::clamp<int64_t>(std::llround(centre), 0, int64_t(from) - 1)));
      t.weight.push_back(1);
      total = 1;
    }
    // Weights must sum to 1, also where the tent is cut off at an edge, or the borders would come
    // out darker.
    for (size_t k = first; k < t.weight.size(); ++k) t.weight[k] = float(t.weight[k] / total);
  }
  // One extra entry, so that start[i + 1] also ends the last pixel's range.
  t.start.push_back(uint32_t(t.at.size()));
  return t;
}

// Scaled one output row at a time, so that besides the two images only a
// row of sums is held.
std::vector<uint8_t> resize_triangle(const std::vector<uint8_t>& in, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh) {
  const Taps across = triangle_taps(w, nw), down = triangle_taps(h, nh);
  std::vector<uint8_t> out(size_t(nw) * nh * 4);
  std::vector<float> row(size_t(w) * 4);
  for (uint32_t oy = 0; oy < nh; ++oy) {
    std::fill(row.begin(), row.end(), 0.0f);
    // Blends the input rows under this output row into one row at full input width; the loop below
    // then shrinks that row sideways.
    for (uint32_t k = down.start[oy]; k < down.start[oy + 1]; ++k) {
      const uint8_t* src = in.data() + size_t(down.at[k]) * w * 4;
      const float wy = down.weight[k];
      for (size_t i = 0; i < row.size(); ++i) row[i] += wy * float(src[i]);
    }
    uint8_t* dst = out.data() + size_t(oy) * nw * 4;
    for (uint32_t ox = 0; ox < nw; ++ox) {
      float sum[4] = {0, 0, 0, 0};
      for (uint32_t k = across.start[ox]; k < across.start[ox + 1]; ++k) {
        const float* px = row.data() + size_t(across.at[k]) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += across.weight[k] * px[c];
      }
      // The weights sum to 1, so a sum leaves 0 to 255 only by float rounding; the clamp keeps
      // that from wrapping in the cast.
      for (int c = 0; c < 4; ++c) dst[size_t(ox) * 4 + c] = uint8_t(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  return out;
}

// Fits inside the texture limit, the aspect kept, never below 1 px.
std::pair<uint32_t, uint32_t> fitted_size(uint32_t w, uint32_t h) {
  // The smaller ratio makes both sides fit. For 10000 by 50 it is 0.8192, giving 8192 by 41 (40.96
  // rounded). For 65535 by 1 the short side would round to 0, and the clamp lifts it to 1.
  const double scale = std::min(double(kTextureLimit) / w, double(kTextureLimit) / h);
  const auto side = [&](uint32_t v) {
    return uint32_t(std::clamp(std::lround(double(v) * scale), 1L, long(kTextureLimit)));
  };
  return {side(w), side(h)};
}

}  // namespace

uint64_t process_memory_limit() {
  // Starts at the largest value, so a source that fails or sets no limit leaves the minimum
  // unchanged.
  uint64_t limit = std::numeric_limits<uint64_t>::max();
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    if (::getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = std::min<uint64_t>(limit, r.rlim_cur);
  }
  // The first path is that of control groups version 2, the second that of version 1; the one that
  // does not exist is skipped.
  for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"})
    if (auto v = read_limit(path)) limit = std::min(limit, *v);
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) limit = std::min(limit, uint64_t(pages) * uint64_t(page));
  return limit;
}

// The quarter applies below 4 GiB of memory: 2 GiB gives 512 MiB, while 64 GiB stops at 1 GiB.
uint64_t decode_budget(uint64_t memory) { return std::min(kPixelBytesLimit, memory / 4); }

std::optional<std::string> size_refusal(uint64_t width, uint64_t height, uint64_t budget) {
  // Both sides are at most 65,535 past the first test, so the product fits.
  if (width > kSideLimit || height > kSideLimit || width * height * 4 > budget)
    return fmt::format("image of {}\u00d7{} pixels is too large to decode", width, height);
  return std::nullopt;
}

std::expected<DecodedPixels, std::string> decode(std::string_view bytes, ImageFormat format, uint64_t budget,
                                                 const base::CancellationToken* token) {
  const auto cancelled = [&] { return token && token->is_cancelled(); };
  const std::optional<core::vanguard::ImageInfo> header = core::vanguard::read_image_header(bytes);
  // Fails on a header of another format even when that format could be decoded, so a PNG passed as
  // JPEG is an error.
  if (!header || header->format != format)
    return std::unexpected(fmt::format("not a readable {} image", format_name(format)));
  if (auto refused = size_refusal(header->width, header->height, budget)) return std::unexpected(*refused);
  if (cancelled()) return std::unexpected("cancelled");

  Decoded rgba = decode_rgba(bytes, format, budget);
  if (!rgba) return std::unexpected(rgba.error());
  // fitted_size divides by both sides and triangle_taps by the input side, so zeros must stop
  // here.
  if (rgba->width == 0 || rgba->height == 0) return std::unexpected("image has no pixels");
  if (cancelled()) return std::unexpected("cancelled");

  DecodedPixels out;
  uint32_t w = rgba->width, h = rgba->height;
  std::vector<uint8_t> pixels = std::move(rgba->pixels);
  if (w > kTextureLimit || h > kTextureLimit) {
    const auto [nw, nh] = fitted_size(w, h);
    pixels = resize_triangle(pixels, w, h, nw, nh);
    w = nw;
    h = nh;
    out.downscaled = true;
  }
  // Swaps R and B. The scaling treats the four channels alike, so the swap can wait until after it
  // and run over fewer pixels.
  for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  out.image = toolkit::Image::create(int(w), int(h), std::move(pixels));
  return out;
}

std::shared_ptr<const toolkit::Image> heat_map(const toolkit::Image& left, const toolkit::Image& right,
                                               const base::CancellationToken* token) {
  // At least 1 by 1, so two empty images still give an image.
  const size_t w = size_t(std::max({left.width, right.width, 1})), h = size_t(std::max({left.height, right.height, 1}));
  std::vector<uint8_t> out(w * h * 4, 0);
  uint32_t mark = 0;
  // Copied bytewise, so the mark keeps its B, G, R, A order in memory on any byte order.
  std::memcpy(&mark, kHeatMark, 4);
  const size_t lw = size_t(left.width), rw = size_t(right.width);
  const size_t lh = size_t(left.height), rh = size_t(right.height);
  const size_t both = std::min(lw, rw);
  for (size_t y = 0; y < h; ++y) {
    // Asked on every 256th row, row 0 included, so a token cancelled beforehand yields null before
    // any comparison.
    if ((y & 255) == 0 && token && token->is_cancelled()) return nullptr;
    uint8_t* row = out.data() + y * w * 4;
    size_t x = 0;
    if (y < lh && y < rh) {
      const uint8_t* a = left.bgra.data() + y * lw * 4;
      const uint8_t* b = right.bgra.data() + y * rw * 4;
      for (; x < both; ++x) {
        uint32_t pa, pb;
        std::memcpy(&pa, a + x * 4, 4);
        std::memcpy(&pb, b + x * 4, 4);
        // Compares all four bytes at once, so a difference in alpha alone counts.
        if (pa != pb) std::memcpy(row + x * 4, &mark, 4);
      }
    }
    // Marks what the comparison did not cover: the columns past the narrower image, or the whole
    // row when one image has ended. With 120 by 40 against 100 by 50, row 3 marks columns 100 to
    // 119 and row 45 marks all 120, even the corner that lies in neither image.
    for (; x < w; ++x) std::memcpy(row + x * 4, &mark, 4);
  }
  return toolkit::Image::create(int(w), int(h), std::move(out));
}

// ---- The store

namespace {

struct ImageEntry {
  DecodedImage state;
  toolkit::TaskHandle task;
};
// The map's key holds only the pair and its revisions, so the two image keys are kept here for
// retain to test against the images still shown.
struct HeatEntry {
  ImageKey left, right;
  std::shared_ptr<const toolkit::Image> image;
  toolkit::TaskHandle task;
};
struct FallbackEntry {
  std::shared_ptr<const FileContentAlignRich> rich;
  toolkit::TaskHandle task;
};

// Used for both storing and looking up heat maps, so the two cannot build different keys.
PairRevisions revisions_of(const PairKey& pair, const ImageKey& left, const ImageKey& right) {
  return {pair, left.revision, right.revision};
}

}  // namespace

struct ImageStore::Maps {
  std::map<ImageKey, ImageEntry> images;
  std::map<PairRevisions, HeatEntry> heat_maps;
  std::map<PairRevisions, FallbackEntry> fallbacks;
};

ImageStore::ImageStore() : maps_(std::make_shared<Maps>()) {}
ImageStore::~ImageStore() = default;

void ImageStore::ensure(const ImageKey& key, const core::content::ContentSnapshot& content, ImageFormat format,
                        const StoreContext& context) {
  if (maps_->images.contains(key)) return;
  ImageEntry& entry = maps_->images[key];
  // Set before the task starts, so image() reports Pending from this call on.
  entry.state = Pending{};
  using Result = std::expected<DecodedPixels, std::string>;
  std::weak_ptr<Maps> weak = maps_;
  entry.task = context.executor.background<Result>(
      [content, format](const base::CancellationToken& token) {
        const auto bytes = content.contiguous_bytes();
        // The memory limits are read inside the task, which keeps the file access off the
        // interface thread.
        return decode(bytes.view(), format, decode_budget(process_memory_limit()), &token);
      },
      [weak, key, redraw = context.redraw](Result result) {
        auto maps = weak.lock();
        if (!maps) return;
        // A result replaces whatever the key holds now.
        ImageEntry& e = maps->images[key];
        e.task.detach();
        if (result)
          e.state = Ready{std::move(result->image), result->downscaled};
        else
          e.state = Failed{std::move(result.error())};
        if (redraw) redraw();
      });
}

// The pointer leads into the map: it lasts until the entry is erased, and the state behind it
// changes when the result lands.
const DecodedImage* ImageStore::image(const ImageKey& key) const {
  auto it = maps_->images.find(key);
  return it == maps_->images.end() ? nullptr : &it->second.state;
}

void ImageStore::ensure_heat_map(const PairKey& pair, const ImageKey& left, const ImageKey& right,
                                 const StoreContext& context) {
  const PairRevisions at = revisions_of(pair, left, right);
  if (maps_->heat_maps.contains(at)) return;
  const auto ready = [&](const ImageKey& k) -> std::shared_ptr<const toolkit::Image> {
    const DecodedImage* d = image(k);
    const Ready* r = d ? std::get_if<Ready>(d) : nullptr;
    return r ? r->image : nullptr;
  };
  auto a = ready(left), b = ready(right);
  // Returns without an entry, so a later call can try again. A Failed image never passes, and such
  // a pair gets no heat map.
  if (!a || !b) return;
  HeatEntry& entry = maps_->heat_maps[at];
  entry.left = left;
  entry.right = right;
  using Result = std::shared_ptr<const toolkit::Image>;
  std::weak_ptr<Maps> weak = maps_;
  entry.task = context.executor.background<Result>(
      [a, b](const base::CancellationToken& token) { return image_store::heat_map(*a, *b, &token); },
      [weak, at, redraw = context.redraw](Result image) {
        auto maps = weak.lock();
        // A null image means the comparison was cancelled; the entry is left as it is.
        if (!maps || !image) return;
        auto it = maps->heat_maps.find(at);
        if (it == maps->heat_maps.end()) return;
        it->second.task.detach();
        it->second.image = std::move(image);
        if (redraw) redraw();
      });
}

std::shared_ptr<const toolkit::Image> ImageStore::heat_map(const PairKey& pair, const ImageKey& left,
                                                           const ImageKey& right) const {
  auto it = maps_->heat_maps.find(revisions_of(pair, left, right));
  return it == maps_->heat_maps.end() ? nullptr : it->second.image;
}

std::shared_ptr<const FileContentAlignRich> ImageStore::hex_fallback(
    const PairKey& pair, const std::array<core::content::ContentSnapshot, 2>& contents, const StoreContext& context) {
  const PairRevisions at{pair, contents[0].revision, contents[1].revision};
  // Returns null while the task runs, since the entry exists before its result does.
  if (auto it = maps_->fallbacks.find(at); it != maps_->fallbacks.end()) return it->second.rich;
  FallbackEntry& entry = maps_->fallbacks[at];
  using Result = std::shared_ptr<const FileContentAlignRich>;
  std::weak_ptr<Maps> weak = maps_;
  entry.task = context.executor.background<Result>(
      [contents](const base::CancellationToken&) {
        const auto left = contents[0].contiguous_bytes(), right = contents[1].contiguous_bytes();
        return std::make_shared<const FileContentAlignRich>(core::vanguard::hex_rich(left.view(), right.view()));
      },
      [weak, at, redraw = context.redraw](Result rich) {
        auto maps = weak.lock();
        if (!maps) return;
        auto it = maps->fallbacks.find(at);
        if (it == maps->fallbacks.end()) return;
        it->second.task.detach();
        it->second.rich = std::move(rich);
        if (redraw) redraw();
      });
  return nullptr;
}

void ImageStore::retain(const std::set<ImageKey>& images, const std::set<PairKey>& pairs, ImageOwner::Kind kind,
                        const std::function<void(toolkit::ImageId)>& release) {
  // Holds the images past the erasing, so their ids can be given to `release` once the maps are up
  // to date.
  std::vector<std::shared_ptr<const toolkit::Image>> removed;
  if (kind == ImageOwner::Kind::Compare) {
    // Kept by pair alone, whatever the revisions. Fall-backs own no texture, so there is nothing
    // to release.
    std::erase_if(maps_->fallbacks, [&](const auto& e) { return !pairs.contains(e.first.pair); });
    std::erase_if(maps_->heat_maps, [&](const auto& e) {
      // A pair still shown at newer revisions lets its old heat maps go too.
      if (pairs.contains(e.first.pair) && images.contains(e.second.left) && images.contains(e.second.right))
        return false;
      if (e.second.image) removed.push_back(e.second.image);
      return true;
    });
  }
  std::erase_if(maps_->images, [&](const auto& e) {
    // Entries of the other kind stay whatever the set says, so a compare view's call cannot drop
    // an explorer's images.
    if (e.first.owner.kind != kind || images.contains(e.first)) return false;
    if (const Ready* r = std::get_if<Ready>(&e.second.state); r && r->image) removed.push_back(r->image);
    return true;
  });
  if (release)
    for (const auto& image : removed) release(image->id);
}

size_t ImageStore::image_count() const { return maps_->images.size(); }
size_t ImageStore::heat_map_count() const { return maps_->heat_maps.size(); }
size_t ImageStore::fallback_count() const { return maps_->fallbacks.size(); }

}  // namespace quibra::ui::image_store
