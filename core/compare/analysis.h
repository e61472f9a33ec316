#pragma once
// What the content analysis found out about a file: its text encoding or
// image format, whether it is text, its language, and the user's choice of
// how to show it. Kept apart from the pass that computes it so the session
// model can hold it without depending on a pass.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text/highlight.h"
#include "core/text/line_format.h"

namespace quibra::core::vanguard {

// One text encoding of the WHATWG Encoding Standard, by its standard name
// ("UTF-8", "UTF-16LE", "windows-1252", ...). Points into a static table.
struct TextEncoding {
  std::string_view name;
  bool operator==(const TextEncoding& o) const { return name == o.name; }
};

inline constexpr TextEncoding kUtf8{"UTF-8"};
inline constexpr TextEncoding kUtf16Le{"UTF-16LE"};
inline constexpr TextEncoding kUtf16Be{"UTF-16BE"};

enum class ImageFormat : std::uint8_t { Png = 0, Jpeg = 1, Gif = 2, WebP = 3, Bmp = 4, Tiff = 5 };

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFormat format = ImageFormat::Png;
  bool operator==(const ImageInfo&) const = default;
};

// The user's choice of how to show a file; analysis never sets it. `kind`
// is one of the three below; `detail` is the Language or LineFormat index.
struct TreatAs {
  std::uint8_t kind = 0;
  std::uint8_t detail = 0;
  bool operator==(const TreatAs&) const = default;

  static constexpr std::uint8_t kPlainText = 0;
  static constexpr std::uint8_t kLanguage = 1;
  static constexpr std::uint8_t kLineFormat = 2;
};

using Language = highlight::Language;
// Analysis leaves the line format empty until it chooses one.
using LineFormat = line_format::LineFormat;

struct FileAnalysis {
  std::optional<TextEncoding> encoding;
  std::optional<ImageInfo> image;
  std::optional<TreatAs> treat_as;
  std::optional<Language> language;
  std::optional<LineFormat> line_format;
  bool is_text = false;
  bool operator==(const FileAnalysis&) const = default;
};

}  // namespace quibra::core::vanguard
