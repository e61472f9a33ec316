/*
 * Pins down the link format from both sides: which error and message a bad link gives, and which
 * canonical text a good one prints. Most tests run a table of cases through parse, to_uri_string
 * or paths_equal and stream the input text into the failure message, so a failing row can be
 * found. The expected messages are compared in full, so a changed wording in
 * QuibraURIParseError::message must be changed here too.
 */
#include "app/uri.h"

#include <gtest/gtest.h>

namespace quibra::app {
namespace {

using Kind = QuibraURIParseError::Kind;

// kind and message are checked separately, because the message alone does not show which
// enumerator was set.
struct BadCase {
  const char* text;
  Kind kind;
  const char* message;
};

TEST(QuibraURI, RefusalsCarryTheFirstProblemFound) {
  // Several rows hold two problems and fix which one wins. "bogus=" on repo is both unknown and
  // empty and must report the empty value. Port 99999 is above 65535, so that link fails as a
  // whole before its target is looked at. A bare "left" without "=" counts as a key with an empty
  // value.
  const BadCase cases[] = {
      {"not a link", Kind::Malformed, "malformed QuibraURI: not a link"},
      {"quibc://compare:99999?left=a&right=b", Kind::Malformed, "malformed QuibraURI: quibc://compare:99999?left=a&right=b"},
      {"other://compare", Kind::InvalidScheme, "invalid URI scheme: other"},
      {"https://example.org/", Kind::InvalidScheme, "invalid URI scheme: https"},
      {"quibc:compare", Kind::UnexpectedPath, "unexpected URI path: compare"},
      {"quibc://compare/x?left=/a&right=/b", Kind::UnexpectedPath, "unexpected URI path: /x"},
      {"quibc:", Kind::MissingTarget, "missing QuibraURI target"},
      {"quibc://", Kind::MissingTarget, "missing QuibraURI target"},
      {"quibc://nowhere", Kind::UnsupportedTarget, "unsupported QuibraURI target: nowhere"},
      {"quibc://Compare?left=/a&right=/b", Kind::UnsupportedTarget, "unsupported QuibraURI target: Compare"},
      {"quibc://start?", Kind::StartWithQuery, "quibc://start must not include query parameters"},
      {"quibc://start?x=1", Kind::StartWithQuery, "quibc://start must not include query parameters"},
      {"quibc://compare?left=/a", Kind::MissingParameter, "missing required parameter: right"},
      {"quibc://compare", Kind::MissingParameter, "missing required parameter: left"},
      {"quibc://compare?left=/a&left=/b&right=/c", Kind::DuplicateParameter, "duplicate parameter: left"},
      {"quibc://compare?left=&right=/c", Kind::EmptyParameter, "parameter is empty: left"},
      {"quibc://compare?left", Kind::EmptyParameter, "parameter is empty: left"},
      {"quibc://compare?left=/a&right=/b&mode=x", Kind::UnknownParameter, "unknown parameter: mode"},
      {"quibc://compare?=x", Kind::UnknownParameter, "unknown parameter: "},
      {"quibc://repo?select=main", Kind::MissingParameter, "missing required parameter: path"},
      {"quibc://repo?path=/r&path=", Kind::EmptyParameter, "parameter is empty: path"},
      {"quibc://repo?path=/x&bogus=", Kind::EmptyParameter, "parameter is empty: bogus"},
      {"quibc://repo?path=/x&bogus=1", Kind::UnknownParameter, "unknown parameter: bogus"},
  };
  for (const auto& c : cases) {
    auto r = QuibraURI::parse(c.text);
    // ASSERT stops here because error() may not be called on a result that holds a value.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

// Different spellings of one link must end in one printed form. Surrounding white space, an
// upper-case scheme, user info, port, fragment, a "/" path and empty pairs between "&" signs all
// disappear, and so does the query on settings.
TEST(QuibraURI, ParsesTargetsAndPrintsThemCanonically) {
  struct Case {
    const char* text;
    QuibraURI expected;
    const char* printed;
  };
  const Case cases[] = {
      {"quibc://compare?left=%2Fa&right=%2Fb", {QuibraURI::Compare{"/a", "/b"}}, "quibc://compare?left=%2Fa&right=%2Fb"},
      {"quibc://compare/?left=/a&right=/b", {QuibraURI::Compare{"/a", "/b"}}, "quibc://compare?left=%2Fa&right=%2Fb"},
      {"  QUIBC://compare?left=/a&right=/b\n", {QuibraURI::Compare{"/a", "/b"}}, "quibc://compare?left=%2Fa&right=%2Fb"},
      {"quibc://user:pw@compare:8080?left=/a&right=/b#frag", {QuibraURI::Compare{"/a", "/b"}},
       "quibc://compare?left=%2Fa&right=%2Fb"},
      {"quibc://explore", {QuibraURI::Explore{}}, "quibc://explore"},
      {"quibc://explore?right=%2Fz", {QuibraURI::Explore{std::nullopt, "/z"}}, "quibc://explore?right=%2Fz"},
      {"quibc://explore?left=%2Fa+b", {QuibraURI::Explore{"/a b", std::nullopt}}, "quibc://explore?left=%2Fa+b"},
      {"quibc://start", {QuibraURI::Start{}}, "quibc://start"},
      {"quibc://settings?x=1", {QuibraURI::Settings{}}, "quibc://settings"},
      {"quibc://repo?path=/w/my%20repo&select=main", {QuibraURI::Repo{"/w/my repo", "main"}},
       "quibc://repo?path=%2Fw%2Fmy+repo&select=main"},
      {"quibc://compare?&&left=/x&&right=/y&", {QuibraURI::Compare{"/x", "/y"}}, "quibc://compare?left=%2Fx&right=%2Fy"},
  };
  for (const auto& c : cases) {
    auto r = QuibraURI::parse(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.text;
    EXPECT_EQ(r->to_uri_string(), c.printed) << c.text;
    // The printed form must itself parse, and to an equal link, so that a link that was stored as
    // text can be opened again.
    auto again = QuibraURI::parse(r->to_uri_string());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *r);
  }
}

TEST(QuibraURI, ReservedAndNonAsciiCharactersRoundTrip) {
  QuibraURI link{QuibraURI::Compare{"/home/ann/a b", "/d/Grüße & ?#%+=*-._~!"}};
  std::string text = link.to_uri_string();
  // The query uses form encoding: a space becomes "+", so a real "+" has to become "%2B". "*-._"
  // stay as they are, "~" becomes "%7E", and "ü" is written as its two UTF-8 bytes, "%C3%BC".
  EXPECT_EQ(text, "quibc://compare?left=%2Fhome%2Fann%2Fa+b&right=%2Fd%2FGr%C3%BC%C3%9Fe+%26+%3F%23%25%2B%3D*-._%7E%21");
  auto back = QuibraURI::parse(text);
  ASSERT_TRUE(back.has_value());
  // Compares the native string and not the link, since link equality would overlook differences in
  // separators.
  EXPECT_EQ(back->get<QuibraURI::Compare>()->right.native(), "/d/Grüße & ?#%+=*-._~!");
}

// The byte 0xff cannot occur in UTF-8, so it is printed as U+FFFD, whose UTF-8 form is EF BF BD.
// The original byte is lost, hence no parse back here.
TEST(QuibraURI, InvalidUtf8InPathsPrintsAsReplacement) {
  QuibraURI link{QuibraURI::Repo{std::string("/r/\xff"), std::nullopt}};
  EXPECT_EQ(link.to_uri_string(), "quibc://repo?path=%2Fr%2F%EF%BF%BD");
}

// Printing has no way to fail, so an incomplete link still gives text; the refusal comes when that
// text is parsed.
TEST(QuibraURI, EmptyComparePathPrintsButDoesNotParseBack) {
  QuibraURI link{QuibraURI::Compare{"", "/b"}};
  EXPECT_EQ(link.to_uri_string(), "quibc://compare?left=&right=%2Fb");
  EXPECT_FALSE(QuibraURI::parse(link.to_uri_string()).has_value());
}

TEST(QuibraURI, EqualityComparesPathsByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // ".." is not resolved, since "/a/../b" may be somewhere other than "/b" when "a" is a symbolic
  // link. A leading "." counts, so "./a" differs from "a", but the one inside "a/./b" does not.
  const Case cases[] = {
      {"/a/b", "/a/b/", true},   {"/a/b", "/a//b", true},  {"/a/b", "/a/./b", true},
      {"/a/../b", "/b", false},  {"./a", "a", false},      {"a/./b", "a/b", true},
      {"/a", "a", false},        {"", "", true},           {"//a", "/a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // The same rows go through the operator of a whole link, with the right side held equal so
    // that the left side alone decides.
    EXPECT_EQ((QuibraURI{QuibraURI::Compare{c.a, "/x"}} == QuibraURI{QuibraURI::Compare{c.b, "/x"}}), c.equal);
  }
  EXPECT_FALSE((QuibraURI{QuibraURI::Repo{"/r", "main"}} == QuibraURI{QuibraURI::Repo{"/r", "dev"}}));
  EXPECT_FALSE((QuibraURI{QuibraURI::Repo{"/r", "main"}} == QuibraURI{QuibraURI::Repo{"/r", std::nullopt}}));
  // The same path on opposite sides must not compare equal.
  EXPECT_FALSE((QuibraURI{QuibraURI::Explore{"/a", std::nullopt}} == QuibraURI{QuibraURI::Explore{std::nullopt, "/a"}}));
}

}  // namespace
}  // namespace quibra::app
