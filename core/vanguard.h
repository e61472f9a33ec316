#pragma once
// What a file's content is: an image, text in some encoding, or binary data,
// decided from its name and its first bytes alone.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/highlight.h"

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

// The standard encoding a label names ("latin1" -> windows-1252); none for unknown labels.
std::optional<TextEncoding> encoding_for_label(std::string_view label);

enum class ImageFormat : std::uint8_t { Png = 0, Jpeg = 1, Gif = 2, WebP = 3, Bmp = 4, Tiff = 5 };

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFormat format = ImageFormat::Png;
  bool operator==(const ImageInfo&) const = default;
};

// The user's choice of how to show a file; analysis never sets it.
struct TreatAs {
  std::uint8_t kind = 0;
  std::uint8_t detail = 0;
  bool operator==(const TreatAs&) const = default;
};

using Language = highlight::Language;
// Stand-in until the text services provide line formats; analysis leaves it empty.
enum class LineFormat : std::uint8_t {};

struct FileAnalysis {
  std::optional<TextEncoding> encoding;
  std::optional<ImageInfo> image;
  std::optional<TreatAs> treat_as;
  std::optional<Language> language;
  std::optional<LineFormat> line_format;
  bool is_text = false;
  bool operator==(const FileAnalysis&) const = default;
};

inline constexpr std::size_t kHeadSize = 8192;

// `bytes` is the content or at least its first 8 KiB; images may read further.
FileAnalysis analyze_content(std::string_view bytes, std::string_view file_name);

// Bits per byte, 0 to 8.
double shannon_entropy(std::string_view bytes);

// The image's format and size when its header can be read.
std::optional<ImageInfo> read_image_header(std::string_view bytes);

}  // namespace quibra::core::vanguard
