#pragma once
// Locale collation for sorting lines: sort keys that compare bytewise in the
// locale's order. Immutable once made; one per process for the system locale.
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "view/text_cursor/line_keys.h"

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace quibra::app {

class Collation final : public view::text_cursor::LineKeys {
 public:
  // A tag that does not parse gives the root locale.
  static Collation for_locale(std::string_view tag);
  // Made once, from LC_ALL, LC_COLLATE or LANG.
  static const Collation& system();
  // The system's locale tag: codeset and modifier dropped, "_" as "-", and
  // "C" or "POSIX" as the empty tag.
  static std::string system_locale_tag();

  // The collator's sort key, or the plain key when no collator could be made.
  std::string key(std::string_view line) const override;
  bool has_collator() const { return collator_ != nullptr; }
  // The locale the collator was made for ("" for the root locale).
  const std::string& locale_name() const { return locale_name_; }

 private:
  std::shared_ptr<const icu::Collator> collator_;
  std::string locale_name_;
};

}  // namespace quibra::app
