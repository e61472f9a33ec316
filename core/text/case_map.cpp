/*
 * Decodes UTF-8 into ICU's UTF-16 string, maps the case there and encodes the result back, so the
 * output can differ from the input in byte length.
 */
#include "core/text/case_map.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quibra::core::case_map {

namespace {

icu::UnicodeString unicode_of(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
  std::string out;
  unicode_of(utf8).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string to_upper_full(std::string_view utf8) {
  std::string out;
  unicode_of(utf8).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace quibra::core::case_map
