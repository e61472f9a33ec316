#include "app/settings_text.h"

#include <gtest/gtest.h>

namespace quibra::app::settings {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Inter  ", "Inter"},
      {"\t\n\r\f\vMono\x0b", "Mono"},
      {"JetBrains Mono", "JetBrains Mono"},
      {"\u00a0Noto\u3000", "Noto"},
      {"\u2003\u202f\u205f\u2028\u2029\u1680\u0085x y\u200a", "x y"},
      // Not white space: zero-width space, zero-width no-break space.
      {"\u200bA\ufeff", "\u200bA\ufeff"},
      {"\u00e9 ", "\u00e9"},
      // Invalid bytes stop the trim instead of being cut through.
      {" \xff ", "\xff"},
      {"a \x80", "a \x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

}  // namespace
}  // namespace quibra::app::settings
