#include "core/text/case_map.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace quibra::core::case_map {
namespace {

TEST(CaseMap, FullMappingsUnderTheRootLocale) {
  EXPECT_EQ(to_upper_full("stra\xC3\x9F" "e"), "STRASSE");  // ß becomes two letters
  EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");         // İ: i and a combining dot
  EXPECT_EQ(to_lower_full("ABC \xC3\x89t\xC3\xA9"), "abc \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(to_upper_full("a\xFF" "b"), "A\xEF\xBF\xBD" "B");  // invalid UTF-8 reads as U+FFFD
  EXPECT_EQ(to_lower_full(""), "");
  // A Turkish default locale changes nothing: i still upper-cases to I.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale before = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  EXPECT_EQ(to_upper_full("i"), "I");
  EXPECT_EQ(to_lower_full("I"), "i");
  icu::Locale::setDefault(before, status);
}

}  // namespace
}  // namespace quibra::core::case_map
