/*
 * Builds byte strings in memory and compares what the content analysis reports about them with
 * fixed expectations. The helpers at the top assemble image headers and UTF-16 text byte by byte.
 * Most tests then walk a table of such inputs through analyze_content, which also gets a file name
 * because the language and the line format can depend on it. No test reads a file or shares state
 * with another.
 */
#include "core/compare/vanguard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quibra::core::vanguard {
namespace {

using namespace std::string_literals;

// Widens ASCII by pairing each character with a NUL, so it is wrong for any other input. No byte
// order mark is added; cases that need one prepend it.
std::string utf16(std::string_view ascii, bool little) {
  std::string out;
  for (char c : ascii) {
    out += little ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

// The cast to char keeps the low eight bits, so shifting is enough: 640 (0x280) becomes 00 00 02
// 80.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
// le16 drops everything above bit 15, so the whole value can be passed for the low half.
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }

// Eight signature bytes, a chunk length and a chunk type put the width at offset 16 and the height
// at 20. The s suffix on the last literal matters: as a plain C string it would end at its first
// NUL.
std::string vanguard_png(std::uint32_t w, std::uint32_t h) {
  return "\x89PNG\r\n\x1a\n"s + be32(13) + "IHDR" + be32(w) + be32(h) + "\x08\x06\0\0\0"s;
}

// Both segment lengths count their own two bytes: 6 is 2 plus "JFIF", and 0x11 is 2 plus 15 bytes
// of frame data. The sizes are 16-bit big-endian, so 1920 is stored as 07 80.
std::string vanguard_jpeg(std::uint32_t w, std::uint32_t h) {
  // SOI, an APP0 segment to skip, then SOF0 with height before width.
  return "\xff\xd8"s + "\xff\xe0"s + "\0\x06"s + "JFIF" + "\xff\xc0"s + "\0\x11\x08"s +
         std::string{static_cast<char>(h >> 8), static_cast<char>(h)} +
         std::string{static_cast<char>(w >> 8), static_cast<char>(w)} + "\x03"s + std::string(12, '\x01');
}

// The height is signed, and a negative one marks rows stored top to bottom. -20 is written as
// 0xFFFFFFEC and must be reported as 20.
std::string bmp(std::int32_t w, std::int32_t h) {
  return "BM"s + le32(0) + le32(0) + le32(54) + le32(40) + le32(static_cast<std::uint32_t>(w)) +
         le32(static_cast<std::uint32_t>(h)) + le16(1) + le16(24) + std::string(24, '\0');
}

// The directory starts at offset 8, right after the header. An entry's value field is four bytes
// wide, so the 16-bit width is followed by two zero bytes; the final zero says that no further
// directory follows.
std::string tiff(std::uint32_t w, std::uint32_t h) {
  // Little-endian header, one IFD with width (SHORT) and height (LONG).
  return "II*\0"s + le32(8) + le16(2) + le16(256) + le16(3) + le32(1) + le16(w) + le16(0) + le16(257) + le16(4) +
         le32(1) + le32(h) + le32(0);
}

// This header stores each dimension minus one in 24 bits, so a width of 300 is written as 299,
// bytes 2B 01 00.
std::string webp_vp8x(std::uint32_t w, std::uint32_t h) {
  auto le24 = [](std::uint32_t v) { return le16(v) + std::string{static_cast<char>(v >> 16)}; };
  return "RIFF"s + le32(30) + "WEBP" + "VP8X" + le32(10) + le32(0) + le24(w - 1) + le24(h - 1) + "pad";
}

TEST(Vanguard, ReadsTheSixImageFormats) {
  struct Case {
    std::string bytes;
    std::optional<ImageInfo> want;
  };
  const Case cases[] = {
      {vanguard_png(640, 480), ImageInfo{640, 480, ImageFormat::Png}},
      {vanguard_jpeg(1920, 1080), ImageInfo{1920, 1080, ImageFormat::Jpeg}},
      {"GIF89a"s + le16(32) + le16(16) + "rest", ImageInfo{32, 16, ImageFormat::Gif}},
      {webp_vp8x(300, 200), ImageInfo{300, 200, ImageFormat::WebP}},
      {bmp(10, -20), ImageInfo{10, 20, ImageFormat::Bmp}},
      {tiff(7, 9), ImageInfo{7, 9, ImageFormat::Tiff}},
      {vanguard_png(640, 480).substr(0, 18), std::nullopt},  // cut before the height
      {"GIF89a"s, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_image_header(c.bytes), c.want) << ::testing::PrintToString(c.bytes.substr(0, 8));
    const auto a = analyze_content(c.bytes, "picture");
    EXPECT_EQ(a.image, c.want);
    // Only recognised images must be free of an encoding. The cut-off headers are checked for the
    // missing image alone, as their few bytes may still pass for text.
    if (c.want) {
      EXPECT_FALSE(a.is_text);
      EXPECT_FALSE(a.encoding);
    }
  }
}

TEST(Vanguard, EncodingsAndBinary) {
  // The fixed seed and the plain modulo give the same bytes on every run and platform.
  std::mt19937_64 rng(3);
  std::string random(8192, '\0');
  for (auto& c : random) c = static_cast<char>(1 + rng() % 255);  // no NUL, entropy near 8
  const std::string text = "plain words on a line\nand another line\n";
  // The sign's three bytes land at offsets 8190 to 8192, so a head of 8192 bytes holds just two of
  // them and must still count as UTF-8.
  std::string long_utf8(8190, 'a');
  long_utf8 += "\xe2\x82\xac";  // the head ends inside the euro sign
  long_utf8 += std::string(20'000 - long_utf8.size(), 'b');
  std::string lone_lead(7999, 'a');
  lone_lead += '\xe2';
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> encoding;  // none: binary
  };
  // A byte order mark settles the encoding even when invalid UTF-8 follows it. Without one, NULs
  // in every second byte mean UTF-16, while stray NULs mean binary. Literals with embedded NULs
  // need the s suffix to keep their full length.
  const Case cases[] = {
      {"empty", "", "UTF-8"},
      {"one NUL", "\0"s, std::nullopt},
      {"one letter", "a", "UTF-8"},
      {"utf-8 BOM then junk", "\xef\xbb\xbf\xff\xfe abc", "UTF-8"},
      {"utf-16le BOM", "\xff\xfe" + utf16("hi", true), "UTF-16LE"},
      {"utf-16be BOM", "\xfe\xff" + utf16("hi", false), "UTF-16BE"},
      {"utf-16le without BOM", utf16("hello there, plain ascii text", true), "UTF-16LE"},
      {"utf-16be without BOM", utf16("hello there, plain ascii text", false), "UTF-16BE"},
      {"scattered NULs", "some text\0 with a few\0 scattered\0 nul bytes in it"s, std::nullopt},
      {"short with NUL", "ab\0cd"s, std::nullopt},
      {"valid utf-8", text + "gr\xc3\xbc\xc3\x9f", "UTF-8"},
      {"head cuts a character", long_utf8, "UTF-8"},
      {"random bytes", random, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = analyze_content(c.bytes, "file");
    EXPECT_EQ(a.is_text, c.encoding.has_value());
    EXPECT_EQ(a.encoding.has_value(), c.encoding.has_value());
    // EXPECT failures do not stop the test, so both optionals are tested before they are
    // dereferenced.
    if (c.encoding && a.encoding) {
      EXPECT_EQ(a.encoding->name, *c.encoding);
    }
    EXPECT_FALSE(a.image);
    EXPECT_FALSE(a.treat_as);
  }
  // A lone lead byte at the end of a short file is no cut-off character.
  const auto lone = analyze_content(lone_lead, "file");
  // ASSERT rather than EXPECT, because the next line dereferences the encoding.
  ASSERT_TRUE(lone.encoding);
  EXPECT_NE(lone.encoding->name, "UTF-8");
}

TEST(Vanguard, LatinOneTextGetsALegacyEncoding) {
  std::string latin;
  for (int k = 0; k < 20; ++k) {
    latin += "Le garçon a mangé une crème brûlée près de la fenêtre. Très élégant, déjà vu.\n";
  }
  std::string bytes;  // the UTF-8 literal above, re-encoded as ISO-8859-1
  for (std::size_t k = 0; k < latin.size(); ++k) {
    const auto c = static_cast<unsigned char>(latin[k]);
    if (c == 0xc3) {
      // U+00C0 to U+00FF are C3 plus a second byte in UTF-8, and that byte plus 0x40 is the
      // Latin-1 code: é is C3 A9 and becomes E9. The accented letters in the sentence must stay in
      // that range.
      bytes += static_cast<char>(static_cast<unsigned char>(latin[++k]) + 0x40);
    } else {
      bytes += static_cast<char>(c);
    }
  }
  const auto a = analyze_content(bytes, "notes.txt");
  ASSERT_TRUE(a.encoding);
  // The standard names the label iso-8859-1 as windows-1252.
  EXPECT_EQ(a.encoding->name, "windows-1252");
  EXPECT_TRUE(a.is_text);
  EXPECT_FALSE(a.line_format);
}

TEST(Vanguard, LanguageFromNameOrInterpreterLine) {
  // The name has no extension, so the language can only come from the first line.
  EXPECT_EQ(analyze_content("#!/bin/sh\necho hi\n", "install").language, Language(Language::Bash));
  EXPECT_EQ(analyze_content("x = 1\n", "setup.py").language, Language(Language::Python));
  EXPECT_FALSE(analyze_content("just words\n", "notes").language);
  // Binary data keeps the language its name gives.
  EXPECT_EQ(analyze_content(std::string(20, '\0'), "tool.sh").language, Language(Language::Bash));
}

TEST(Vanguard, LineFormatsOnlyForUtf8Text) {
  using LF = LineFormat;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<LineFormat> format;
  };
  const std::string log = "10:00 ERROR disk full\n10:01 WARN low memory\n";
  // The name alone can decide, as for the empty run.log, and so can the content, as for the patch
  // in CHANGES. The same log lines get a format in UTF-8 but none in UTF-16, with or without a
  // mark.
  const Case cases[] = {
      {"table.csv", "a;b;c\n1;2;3\n4;5;6\n", LF::Semicolon},
      {"CHANGES", "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n", LF::Patch},
      {"run.log", "", LF::Log},
      {"notes", "", std::nullopt},
      {"run.log", "\xff\xfe" + utf16(log, true), std::nullopt},
      {"run.log", utf16(log, true), std::nullopt},
      {"build.out", "\xef\xbb\xbf" + log, LF::Log},
      {"main.rs", "fn main() { println!(\"hi\"); }\n", std::nullopt},
      {"run.log", std::string(20, '\0'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(analyze_content(c.bytes, c.name).line_format, c.format);
  }
}

TEST(Vanguard, EntropyAndLabels) {
  EXPECT_DOUBLE_EQ(shannon_entropy(""), 0.0);
  EXPECT_DOUBLE_EQ(shannon_entropy("aaaa"), 0.0);
  // Two equally frequent values need one bit per byte; all 256 values once each, as below, reach
  // the maximum of eight.
  EXPECT_DOUBLE_EQ(shannon_entropy("abab"), 1.0);
  std::string all;
  for (int k = 0; k < 256; ++k) all += static_cast<char>(k);
  EXPECT_DOUBLE_EQ(shannon_entropy(all), 8.0);
  EXPECT_EQ(encoding_for_label("ISO-8859-1")->name, "windows-1252");
  EXPECT_EQ(encoding_for_label("Shift_JIS")->name, "Shift_JIS");
  // A label without a matching encoding gives an empty result, not a fallback.
  EXPECT_FALSE(encoding_for_label("IBM424_rtl"));
}

}  // namespace
}  // namespace quibra::core::vanguard
