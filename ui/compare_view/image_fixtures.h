/*
 * Builds test images in memory: a Picture holds raw pixels and encode turns it into the bytes of a
 * file in the wanted format, through an encoder library or the hand-written GIF writer. TIFF takes
 * a detour through a temporary file, which is removed again. Separately, png_claiming assembles a
 * PNG whose header promises more pixels than its data holds, and peak_grows_less_than measures how
 * much memory a call takes at its height, which suits decoding such a file.
 */
#pragma once
// Small image files for the tests, written by the packaged encoders (GIF by
// hand: none is packaged), and a PNG header that claims any size.
#include <stb_image_write.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/compare/analysis.h"

namespace quibra::ui::image_fixtures {

using core::vanguard::ImageFormat;

// Straight RGBA, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  // Holds width * height * 4 bytes without row padding; at() and the encoders count on that and do
  // not check it.
  std::vector<uint8_t> rgba;
  static Picture solid(int w, int h, std::array<uint8_t, 4> c) {
    Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), c.begin(), c.end());
    return p;
  }
  // A few colours in a pattern that shows a swapped or shifted channel.
  static Picture pattern(int w, int h) {
    Picture p{w, h, {}};
    static constexpr std::array<std::array<uint8_t, 4>, 4> kColours = {
        {{200, 30, 10, 255}, {10, 180, 40, 255}, {20, 40, 220, 255}, {250, 250, 250, 255}}};
    // Colours run in pairs along a row and start one later on each row: row 0 goes 0 0 1 1 2 2 3
    // 3, row 1 goes 1 1 2 2 3 3 0 0. A shift by one row or by two columns therefore shows.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto& c = kColours[size_t((x / 2 + y) % 4)];
        p.rgba.insert(p.rgba.end(), c.begin(), c.end());
      }
    return p;
  }
  std::array<uint8_t, 4> at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// The write callback for stb, with the output string as its context. It appends because an encoder
// may deliver a file in several pieces.
inline void append_to(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), size_t(size));
}

inline std::string gif_of(const Picture& p) {
  // A palette of the picture's colours (at most 256), then LZW of literal
  // codes only: a clear code every 200 keeps the codes 9 bits wide.
  std::map<uint32_t, uint8_t> index;
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    // Alpha is left out of the key, so pixels that differ only in alpha share a palette entry.
    const uint32_t key = uint32_t(p.rgba[i]) << 16 | uint32_t(p.rgba[i + 1]) << 8 | p.rgba[i + 2];
    // The size is read before the insertion, so new colours are numbered 0, 1, 2 and so on; a
    // known colour keeps its number.
    auto [it, fresh] = index.try_emplace(key, uint8_t(index.size()));
    pixels.push_back(it->second);
  }
  std::string out = "GIF89a";
  // GIF stores its 16-bit numbers low byte first: 300 becomes 44, 1. Sizes must stay below 65536.
  const auto u16 = [&](int v) {
    out.push_back(char(v & 255));
    out.push_back(char(v >> 8));
  };
  u16(p.width);
  u16(p.height);
  // The length is given because the text contains zero bytes, at which a plain literal would end.
  out += std::string("\xf7\x00\x00", 3);  // a global table of 256 colours
  std::vector<uint32_t> table(256, 0);
  for (auto [key, at] : index) table[at] = key;
  for (uint32_t c : table) out += {char(c >> 16), char(c >> 8), char(c)};
  out += ",";
  u16(0);
  u16(0);
  u16(p.width);
  u16(p.height);
  // No local palette, then a minimum code size of 8. That makes 256 the clear code and 257 the end
  // code, with codes starting at 9 bits.
  out += std::string("\x00\x08", 2);
  std::string data;
  uint32_t bits = 0, count = 0;
  // Packs codes from the lowest bit up. Fewer than 8 bits wait between calls, so at most 16 are
  // held. The first code, 256, writes a zero byte and leaves a single 1 bit waiting.
  const auto code = [&](uint32_t c) {
    bits |= c << count;
    count += 9;
    while (count >= 8) {
      data.push_back(char(bits & 255));
      bits >>= 8;
      count -= 8;
    }
  };
  code(256);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // A decoder adds an entry for each literal after the first, starting at 258. After 200
    // literals it has reached 456, still below 511, where the codes would grow to 10 bits.
    if (i > 0 && i % 200 == 0) code(256);
    code(pixels[i]);
  }
  code(257);
  // The last bits, fewer than 8, go out padded with zeros.
  if (count > 0) data.push_back(char(bits & 255));
  // Image data is cut into blocks of at most 255 bytes, each led by its length: 600 bytes become
  // 255, 255 and 90. The empty block that follows ends the data.
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(char(n));
    out += data.substr(at, n);
  }
  out.push_back('\0');
  out += ";";
  return out;
}

inline std::string tiff_of(const Picture& p) {
  // An array and not a pointer to a literal, since mkstemp writes the chosen name over the X's.
  char name[] = "/tmp/quibra-tiff-XXXXXX";
  const int fd = ::mkstemp(name);
  ::close(fd);
  TIFF* t = TIFFOpen(name, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Declares the fourth sample as straight alpha, matching Picture; premultiplied alpha would need
  // another tag value.
  const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
  for (int y = 0; y < p.height; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t*>(p.rgba.data() + size_t(y) * size_t(p.width) * 4), uint32_t(y), 0);
  // Closing writes out the directory and whatever is buffered, so it has to come before the file
  // is read back.
  TIFFClose(t);
  std::ifstream in(name, std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(name);
  return out;
}

// The picture in `format`; JPEG at quality 95.
inline std::string encode(const Picture& p, ImageFormat format) {
  std::string out;
  switch (format) {
    case ImageFormat::Png: stbi_write_png_to_func(append_to, &out, p.width, p.height, 4, p.rgba.data(), 0); break;
    case ImageFormat::Jpeg: stbi_write_jpg_to_func(append_to, &out, p.width, p.height, 4, p.rgba.data(), 95); break;
    case ImageFormat::Bmp: stbi_write_bmp_to_func(append_to, &out, p.width, p.height, 4, p.rgba.data()); break;
    case ImageFormat::Gif: out = gif_of(p); break;
    case ImageFormat::Tiff: out = tiff_of(p); break;
    case ImageFormat::WebP: {
      uint8_t* data = nullptr;
      // The library allocates the buffer, so WebPFree must release it once the bytes are copied. A
      // size of 0 means failure and leaves the result empty.
      const size_t n = WebPEncodeLosslessRGBA(p.rgba.data(), p.width, p.height, p.width * 4, &data);
      out.assign(reinterpret_cast<const char*>(data), n);
      WebPFree(data);
      break;
    }
  }
  return out;
}

inline void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 255));
}

// The checksum covers the type and the data but not the length, which is why those two are joined
// first.
inline void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, uint32_t(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A well-formed PNG signature and header claiming w × h RGBA pixels, with a
// few bytes of image data that could never fill it.
// The peak resident size of this process grows by less than `limit` bytes
// while `f` runs; the kernel's peak is reset first.
template <class F>
bool peak_grows_less_than(uint64_t limit, F f) {
  // Reads one line of the process status, given there in kB, and returns bytes, or 0 if the line
  // is absent.
  const auto field = [](const char* name) -> uint64_t {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with(name)) return std::stoull(line.substr(std::strlen(name))) * 1024;
    return 0;
  };
  // The temporary stream closes at the end of this statement, so the reset has reached the kernel
  // before the baseline is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  const uint64_t before = field("VmRSS:");
  f();
  const uint64_t peak = field("VmHWM:");
  return peak < before + limit;
}

inline std::string png_claiming(uint32_t w, uint32_t h) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // 8 bits per channel and colour type 6, which is RGBA, then the default compression, filter and
  // no interlacing.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  put_chunk(out, "IHDR", ihdr);
  const std::string row(64, '\0');
  std::string packed(compressBound(uLong(row.size())), '\0');
  // `n` goes in as the buffer's capacity and comes back as the length used, to which the buffer is
  // then cut.
  uLongf n = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(row.data()), uLong(row.size()));
  packed.resize(n);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace quibra::ui::image_fixtures
