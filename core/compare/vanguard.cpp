/*
 * Classifies a file's bytes as an image, text in some encoding, or binary data. analyze_content
 * tries its tests in a fixed order and the first match wins: empty input, image signature,
 * byte-order mark, NUL layout, UTF-8 validity, entropy, then the charset detector. Each image
 * reader takes a width and height from one format; image_reader picks it by the leading bytes. A
 * reader that finds its header short or malformed returns none, and the bytes then go on to the
 * text tests.
 */
#include "core/compare/vanguard.h"

#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/utf8.h"

namespace quibra::core::vanguard {
namespace {

// The casts keep a byte such as 0xff from sign-extending where char is signed. None of these
// helpers checks bounds, so a caller first makes sure the bytes from `at` on exist.
std::uint32_t be16(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} << 8 | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8 | static_cast<unsigned char>(b[at]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }
std::uint32_t le24(std::string_view b, std::size_t at) {
  return le16(b, at) | std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 16;
}

// A zero dimension means an unreadable header, whichever reader found it.
std::optional<ImageInfo> sized(std::uint32_t w, std::uint32_t h, ImageFormat f) {
  if (w == 0 || h == 0) return std::nullopt;
  return ImageInfo{w, h, f};
}

std::optional<ImageInfo> png(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return sized(be32(b, 16), be32(b, 20), ImageFormat::Png);
}

std::optional<ImageInfo> gif(std::string_view b) {
  if (b.size() < 10) return std::nullopt;
  return sized(le16(b, 6), le16(b, 8), ImageFormat::Gif);
}

std::optional<ImageInfo> bmp(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  // The info header's own length tells the layouts apart: 12 is the old core header with 16-bit
  // sizes, the others carry signed 32-bit ones.
  const std::uint32_t header = le32(b, 14);
  if (header == 12) return sized(le16(b, 18), le16(b, 20), ImageFormat::Bmp);
  const auto w = static_cast<std::int32_t>(le32(b, 18));
  const auto h = static_cast<std::int32_t>(le32(b, 22));  // negative: stored top-down
  // INT32_MIN has no positive counterpart, so std::abs could not represent it. A stored height of
  // -480 passes and is reported as 480.
  if (w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
  return sized(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(std::abs(h)), ImageFormat::Bmp);
}

std::optional<ImageInfo> jpeg(std::string_view b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xff) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    // Extra 0xff bytes may pad the front of a marker; moving one byte keeps the last of them as
    // the marker's prefix.
    if (marker == 0xff) {
      ++at;
      continue;
    }
    // These markers stand alone, with no length field. Reading one would take the next marker for
    // a length and lose the segment chain.
    if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::uint32_t len = be16(b, at + 2);
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie inside the frame range but are not frame headers, so they hold no
    // dimensions.
    const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      if (at + 9 > b.size()) return std::nullopt;
      // The frame header stores height before width, after a one-byte sample precision at offset
      // 4.
      return sized(be16(b, at + 7), be16(b, at + 5), ImageFormat::Jpeg);
    }
    // Scan data or the end of the image comes next, so no frame header can be reached by hopping
    // segments.
    if (marker == 0xd9 || marker == 0xda) return std::nullopt;
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
    // followed by one at 20.
    at += 2 + len;
  }
  return std::nullopt;
}

std::optional<ImageInfo> webp(std::string_view b) {
  // Thirty bytes cover the furthest field of the three layouts, the 24-bit height at 27.
  if (b.size() < 30) return std::nullopt;
  const auto kind = b.substr(12, 4);
  if (kind == "VP8 ") {
    if (b.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
    return sized(le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff, ImageFormat::WebP);
  }
  if (kind == "VP8L") {
    if (static_cast<unsigned char>(b[20]) != 0x2f) return std::nullopt;
    // Two 14-bit fields packed from the lowest bit, each stored minus one: 639 means 640 pixels.
    const std::uint32_t bits = le32(b, 21);
    return sized((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1, ImageFormat::WebP);
  }
  if (kind == "VP8X") return sized(le24(b, 24) + 1, le24(b, 27) + 1, ImageFormat::WebP);
  return std::nullopt;
}

std::optional<ImageInfo> tiff(std::string_view b) {
  if (b.size() < 8) return std::nullopt;
  const bool little = b[0] == 'I';
  auto u16 = [&](std::size_t at) { return little ? le16(b, at) : be16(b, at); };
  auto u32 = [&](std::size_t at) { return little ? le32(b, at) : be32(b, at); };
  // Held in 64 bits so that the sums below cannot wrap for an offset near 4 GiB.
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > b.size()) return std::nullopt;
  const std::uint32_t count = u16(ifd);
  std::uint32_t w = 0, h = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t e = ifd + 2 + std::uint64_t{k} * 12;
    if (e + 12 > b.size()) return std::nullopt;
    const std::uint32_t tag = u16(e), type = u16(e + 2);
    // A 16-bit value sits in the first two bytes of the four-byte field; read as 32 bits in a
    // big-endian file, 640 would become 640 << 16. Other types give 0, which sized() rejects.
    const std::uint32_t value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
    if (tag == 256) w = value;
    if (tag == 257) h = value;
  }
  return sized(w, h, ImageFormat::Tiff);
}

// A multi-byte character cut off by the end of `tail` (fewer than 4 bytes).
bool incomplete_sequence(std::string_view tail) {
  if (tail.empty() || tail.size() > 3) return false;
  const auto lead = static_cast<unsigned char>(tail[0]);
  const std::size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (need <= tail.size()) return false;
  // Some lead bytes restrict the second byte: E0 needs at least A0, F0 at least 90, while ED and
  // F4 forbid the high values. One of the three fits whichever lead is valid.
  for (unsigned char second : {0x80, 0x90, 0xa0}) {
    std::string candidate(tail);
    while (candidate.size() < need) candidate.push_back(static_cast<char>(candidate.size() == 1 ? second : 0x80));
    if (base::utf8_sequence_length(candidate) == need) return true;
  }
  return false;
}

// Where the first invalid sequence starts, or npos.
std::size_t utf8_error_at(std::string_view b) {
  std::size_t at = 0;
  while (at < b.size()) {
    if (static_cast<unsigned char>(b[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t n = base::utf8_sequence_length(b.substr(at, 4));
    if (n == 0) return at;
    at += n;
  }
  return std::string_view::npos;
}

// `label` must be lower case, since encoding_for_label lowers its argument before comparing.
struct Label {
  std::string_view label;
  std::string_view name;
};
// Labels the detector answers with, and the standard names they stand for.
constexpr std::array<Label, 27> kLabels = {{
    {"utf-8", "UTF-8"},          {"utf-16le", "UTF-16LE"},      {"utf-16be", "UTF-16BE"},
    {"iso-8859-1", "windows-1252"}, {"latin1", "windows-1252"}, {"windows-1252", "windows-1252"},
    {"iso-8859-2", "ISO-8859-2"}, {"iso-8859-5", "ISO-8859-5"}, {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"}, {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"},
    {"windows-1253", "windows-1253"}, {"windows-1254", "windows-1254"}, {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"}, {"koi8-r", "KOI8-R"},       {"shift_jis", "Shift_JIS"},
    {"euc-jp", "EUC-JP"},         {"euc-kr", "EUC-KR"},         {"gb18030", "gb18030"},
    {"big5", "Big5"},             {"iso-2022-jp", "ISO-2022-JP"}, {"ascii", "windows-1252"},
}};

std::optional<TextEncoding> detect_legacy(std::string_view head) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> det(ucsdet_open(&status), &ucsdet_close);
  if (U_FAILURE(status)) return TextEncoding{"windows-1252"};
  // ICU keeps a pointer to the text instead of copying it, so `head` has to outlive the detector.
  ucsdet_setText(det.get(), head.data(), static_cast<std::int32_t>(head.size()), &status);
  std::int32_t found = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(det.get(), &found, &status);
  if (U_SUCCESS(status)) {
    for (std::int32_t k = 0; k < found; ++k) {
      const char* name = ucsdet_getName(matches[k], &status);
      if (U_FAILURE(status) || !name) break;
      const std::string_view n(name);
      // The caller has already ruled out UTF-8, and ISO-2022 is a seven-bit family, while these
      // bytes hold at least one above 0x7f.
      if (n.starts_with("UTF") || n.starts_with("ISO-2022")) continue;
      // A name missing from kLabels gives way to the next match.
      if (auto e = encoding_for_label(n)) return e;
    }
  }
  // Every byte decodes in windows-1252, the usual fallback for unlabelled legacy text.
  return TextEncoding{"windows-1252"};
}

}  // namespace

std::optional<TextEncoding> encoding_for_label(std::string_view label) {
  std::string lower(label);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& l : kLabels) {
    if (l.label == lower) return TextEncoding{l.name};
  }
  return std::nullopt;
}

double shannon_entropy(std::string_view bytes) {
  if (bytes.empty()) return 0.0;
  std::array<std::size_t, 256> counts{};
  for (char c : bytes) ++counts[static_cast<unsigned char>(c)];
  const auto n = static_cast<double>(bytes.size());
  double h = 0.0;
  for (std::size_t c : counts) {
    // log2(0) is minus infinity, and zero times that would turn the sum into NaN. Four equally
    // frequent byte values give 2 bits.
    if (c == 0) continue;
    const double p = static_cast<double>(c) / n;
    h -= p * std::log2(p);
  }
  return h;
}

namespace {

using ImageReader = std::optional<ImageInfo> (*)(std::string_view);

ImageReader image_reader(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return png;
  if (b.starts_with("\xff\xd8\xff")) return jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return gif;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webp;
  if (b.starts_with("BM")) return bmp;
  // The explicit length keeps the NUL inside the signature; a view made from the bare literal
  // would stop at it.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4))) return tiff;
  return nullptr;
}

}  // namespace

std::optional<ImageInfo> read_image_header(std::string_view b) {
  const ImageReader read = image_reader(b);
  return read ? read(b) : std::nullopt;
}

bool has_image_signature(std::string_view head) { return image_reader(head) != nullptr; }

FileAnalysis analyze_content(std::string_view bytes, std::string_view file_name) {
  const std::string_view head = bytes.substr(0, kHeadSize);
  FileAnalysis binary;
  binary.language = Language::of_file_name(file_name);
  if (!binary.language) binary.language = Language::of_content_head(head);
  FileAnalysis text = binary;
  text.is_text = true;
  if (bytes.empty()) {
    text.encoding = kUtf8;
    text.line_format = LineFormat::of_file_name(file_name);
    return text;
  }
  // Gets all the bytes, not `head`, because JPEG metadata can push the frame header past 8 KiB.
  if (auto image = read_image_header(bytes)) {
    FileAnalysis a = binary;
    a.image = image;
    return a;
  }
  auto as = [&](TextEncoding e) {
    FileAnalysis a = text;
    a.encoding = e;
    return a;
  };
  // Line formats are only chosen for UTF-8; the sniffers read the text after
  // a byte-order mark.
  auto utf8 = [&](std::string_view text_head) {
    FileAnalysis a = as(kUtf8);
    // A syntax language rules out a line format.
    if (!a.language) a.line_format = line_format::detect_without_language(file_name, text_head);
    return a;
  };
  if (head.size() >= 3 && head.starts_with("\xef\xbb\xbf")) return utf8(head.substr(3));
  if (head.size() >= 2 && head.starts_with("\xff\xfe")) return as(kUtf16Le);
  if (head.size() >= 2 && head.starts_with("\xfe\xff")) return as(kUtf16Be);
  if (head.find('\0') != std::string_view::npos) {
    if (bytes.size() <= 15) return binary;
    std::size_t even = 0, odd = 0;
    for (std::size_t k = 0; k < head.size(); ++k) {
      if (head[k] == '\0') ++(k % 2 == 0 ? even : odd);
    }
    const std::size_t u = head.size() / 2, w = 2 * u;
    // Latin text in UTF-16LE has its zero bytes at odd offsets. For a 100-byte head, u is 50 and w
    // is 100, so at most 2 even and at least 34 odd zeros are required.
    if (20 * even < u && 3 * odd > w) return as(kUtf16Le);
    if (3 * even > w && 20 * odd < u) return as(kUtf16Be);
    return binary;
  }
  const std::size_t error = utf8_error_at(head);
  if (error == std::string_view::npos) return utf8(head);
  // Only a head shorter than the content can split a character. A three-byte one starting at 8190
  // leaves two bytes in the head, and that is not an encoding error.
  if (bytes.size() > kHeadSize && head.size() - error < 4 && incomplete_sequence(head.substr(error))) return utf8(head);
  // The maximum is 8 bits per byte; values this near it point to compressed or random data, not
  // legacy text.
  if (shannon_entropy(head) > 7.2) return binary;
  return as(*detect_legacy(head));
}

}  // namespace quibra::core::vanguard
