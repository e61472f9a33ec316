/*
 * Runs a table of patterns through to_re2 and compares the rewritten text exactly, without
 * compiling any of it in RE2.
 */
#include "core/text/regex_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quibra::core::regex_syntax {
namespace {

TEST(RegexSyntax, NamedGroupsOutsideClasses) {
  // In "\\(?<n>)" the escape is copied as a pair, so the scan resumes at "?" and never sees "(?<".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(?<year>\\d+)", "(?P<year>\\d+)"},
      {"(?<=a)(?<!b)", "(?<=a)(?<!b)"},
      {"[(?<x>)]", "[(?<x>)]"},
      {"[]?<]", "[]?<]"},
      {"[^]]x(?<n>)", "[^]]x(?P<n>)"},
      {"[[:alpha:](?<n>)]", "[[:alpha:](?<n>)]"},
      {"[\\](?<n>)](?<m>)", "[\\](?<n>)](?P<m>)"},
      {"\\(?<n>)", "\\(?<n>)"},
      {"[unclosed(?<n>", "[unclosed(?<n>"},
  };
  // EXPECT_EQ lets later cases run after a mismatch, so the input is printed to identify each
  // failure.
  for (const auto& [in, out] : cases) EXPECT_EQ(to_re2(in), out) << in;
}

}  // namespace
}  // namespace quibra::core::regex_syntax
