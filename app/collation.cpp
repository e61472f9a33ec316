/*
 * Turns lines into byte strings that sort in a locale's order, using ICU. The locale comes from a
 * tag, for the system one read from the environment, and a failure to make a collator leaves an
 * object that falls back to plain keys.
 */
#include "app/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace quibra::app {

Collation Collation::for_locale(std::string_view tag) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
  if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale::getRoot();
  Collation out;
  // ICU calls do nothing when handed a failed status, so an earlier bad tag must not carry over.
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) return out;
  out.collator_ = std::shared_ptr<const icu::Collator>(collator.release());
  out.locale_name_ = locale.getName();
  return out;
}

std::string Collation::system_locale_tag() {
  const char* raw = nullptr;
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      raw = v;
      break;
    }
  }
  if (!raw) return {};
  std::string tag(raw);
  // "de_DE.UTF-8" becomes "de_DE" here and "de-DE" below.
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag == "C" || tag == "POSIX") return {};
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

const Collation& Collation::system() {
  static std::once_flag once;
  // Never deleted, so the reference stays valid during static destruction.
  static Collation* made = nullptr;
  std::call_once(once, [] { made = new Collation(for_locale(system_locale_tag())); });
  return *made;
}

std::string Collation::key(std::string_view line) const {
  if (!collator_) return view::text_cursor::PlainKeys().key(line);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
  std::vector<uint8_t> buf(64);
  // Returns the size needed even when the buffer is too small, hence the second call.
  int32_t n = collator_->getSortKey(text, buf.data(), static_cast<int32_t>(buf.size()));
  if (n > static_cast<int32_t>(buf.size())) {
    buf.resize(static_cast<size_t>(n));
    n = collator_->getSortKey(text, buf.data(), n);
  }
  // The key ends in a zero byte, which orders nothing.
  if (n > 0 && buf[static_cast<size_t>(n) - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(std::max(n, 0)));
}

}  // namespace quibra::app
