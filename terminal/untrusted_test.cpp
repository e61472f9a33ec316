#include "terminal/untrusted.h"

#include <gtest/gtest.h>

namespace quibra::terminal {
namespace {

TEST(UntrustedTest, OneLineKeepsOnlyPrintableCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::string line;
  };
  const Case cases[] = {
      {"spaces and a line feed", "  hello\nworld  ", 256, "helloworld"},
      {"controls and bidirectional formatting only", "\x1b\x07\u202e\u2066\u200f\r\n\u0085\u009b", 256, ""},
      {"an override inside a name", "evil\u202Etxt.exe", 256, "eviltxt.exe"},
      {"invisible characters", "a\u200bb\u2060c\ufeffd\u061ce\u2064f\u206fg", 256, "abcdefg"},
      {"zero-width joiner between emoji", "\U0001F469\u200D\U0001F4BB", 256, "\U0001F469\u200D\U0001F4BB"},
      {"non-joiner and dashes kept", "a\u200cb\u2013c\u2029", 256, "a\u200cb\u2013c"},
      {"limit counts characters", "ééééé", 3, "ééé"},
      {"dropped characters do not count", "\x01\x02\x03" "abcd", 3, "abc"},
      {"trimmed after the cut", "ab  cd", 4, "ab"},
      {"unicode white space trimmed", "\u3000\u00a0x\u2003", 256, "x"},
      {"limit of zero", "abc", 0, ""},
      {"empty text", "", 10, ""},
      {"invalid bytes read as replacement", "a\xffz", 256, "a\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(untrusted::one_line(c.text, c.max), c.line) << c.name;
}

TEST(UntrustedTest, HasControlSeesC0DeleteAndC1) {
  const std::pair<std::string_view, bool> cases[] = {
      {"plain title", false}, {"tab\there", true}, {"del\x7f", true}, {"c1 \u009b", true},
      {"bidi \u202e only", false}, {"\u00a0", false}, {"", false},
  };
  for (const auto& [text, control] : cases) EXPECT_EQ(untrusted::has_control(text), control) << text;
}

TEST(UntrustedTest, UrlsLoseTheirUserInformation) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"https://me:token@host/x.git", "https://host/x.git"},
      {"https://token@host", "https://host"},
      {"ssh://git@host:22/r", "ssh://host:22/r"},
      {"fatal: unable to access 'https://u:p@a.example/r/': 403", "fatal: unable to access 'https://a.example/r/': 403"},
      {"https://a@b/x and http://c:d@e?q=f@g", "https://b/x and http://e?q=f@g"},
      {"https://host/path@version", "https://host/path@version"},
      {"git@host:owner/r.git", "git@host:owner/r.git"},  // no scheme: no user information to find
      {"https://", "https://"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(untrusted::without_credentials(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace quibra::terminal
