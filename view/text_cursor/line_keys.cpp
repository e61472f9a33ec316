#include "view/text_cursor/line_keys.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quibra::view::text_cursor {

std::string PlainKeys::key(std::string_view line) const {
  // The root locale's full mapping: no language-specific rules (Turkish i).
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace quibra::view::text_cursor
