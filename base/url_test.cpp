/*
 * Runs the URL parser, the form coding and the UTF-8 repair on small tables of literal inputs and
 * compares the exact results. The tests share no state, so cases can be added to one without
 * touching the others.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace quibra::base {
namespace {

TEST(Url, ParsesAuthorityPathQueryAndFragment) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    std::string path;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"quibc://compare?left=/a", "compare", "", "left=/a"},
      {"quibc://compare/", "compare", "/", std::nullopt},
      {"quibc://compare/./x/../", "compare", "/", std::nullopt},
      {"quibc://compare/a b", "compare", "/a%20b", std::nullopt},
      {"quibc://compare?", "compare", "", ""},
      {"quibc:compare", std::nullopt, "compare", std::nullopt},
      {"quibc:/x/y", std::nullopt, "/x/y", std::nullopt},
      {"quibc:///x", "", "/x", std::nullopt},
      {"quibc://u@h:1/p#f?x", "h", "/p", std::nullopt},
      {"quibc://h?q a#f", "h", "", "q%20a"},
  };
  for (const auto& c : cases) {
    auto u = url::parse(c.text);
    // ASSERT ends the test here on a failed parse, so u is not dereferenced while empty.
    ASSERT_TRUE(u.has_value()) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->query, c.query) << c.text;
  }
}

// Among the reasons are a leading digit in the scheme, a space in the host, a port over 65535 and
// an unclosed bracket.
TEST(Url, RefusesWhatTheStandardRefuses) {
  for (const char* text : {"", "1abc:x", "no colon", "quibc://a b/", "quibc://h:12x", "quibc://h:65536",
                           "quibc://user@", "http://", "quibc://[::1"}) {
    EXPECT_FALSE(url::parse(text).has_value()) << text;
  }
  EXPECT_EQ(url::parse("quibc://h:65535")->port, 65535);
}

TEST(Url, UrlencodedParserAndSerializer) {
  // The empty piece between "&&" vanishes, "b" gets an empty value, the lone byte 0xFF becomes
  // U+FFFD, and "%zz=" keeps both its malformed escape and its second "=".
  auto pairs = url::parse_urlencoded("a=1&&b&c=x+y%20z&%E2%82%AC=%ff&d=%zz=");
  std::vector<std::pair<std::string, std::string>> want{
      {"a", "1"}, {"b", ""}, {"c", "x y z"}, {"\u20ac", "\ufffd"}, {"d", "%zz="}};
  EXPECT_EQ(pairs, want);
  EXPECT_EQ(url::serialize_urlencoded({{"k y", "/a*b-c.d_e~"}}), "k+y=%2Fa*b-c.d_e%7E");
  EXPECT_EQ(url::percent_encode_component("/w/my repo"), "%2Fw%2Fmy%20repo");
}

TEST(Utf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xff", "\ufffd"},
      {"a\xe2\x82", "a\ufffd"},            // truncated 3-byte sequence is one subpart
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // surrogates are not UTF-8
      {"\xc0\xaf", "\ufffd\ufffd"},        // overlong
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
      {"\xe2\x82\xac", "\u20ac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
    // Repair changes a string exactly when it is invalid, so comparing input with output tells
    // what the validator must say.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace quibra::base
