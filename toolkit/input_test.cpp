/*
 * Checks the text forms of keystrokes and path lists by writing values out and reading them back,
 * and by feeding the readers lists such as other programs might send. The table cases print the
 * text of the row that failed.
 */
#include "toolkit/input.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

using namespace std::string_literals;

TEST(Keystroke, TextFormRoundTrips) {
  struct Case {
    std::string text;
    Modifiers mods;
    std::string key;
  };
  const Case cases[] = {
      {"a", {}, "a"},
      {"ctrl-a", {.control = true}, "a"},
      {"ctrl-alt-shift-platform-fn-f5", {true, true, true, true, true}, "f5"},
      {"shift-tab", {.shift = true}, "tab"},
      {"ctrl--", {.control = true}, "-"},
      {"-", {}, "-"},
      {"ctrl-+", {.control = true}, "+"},
      {"pageup", {}, "pageup"},
  };
  // The text is written back too, so each row must name its modifiers in the order text() uses.
  for (const auto& c : cases) {
    auto k = Keystroke::parse(c.text);
    ASSERT_TRUE(k) << c.text;
    EXPECT_EQ(k->modifiers, c.mods) << c.text;
    EXPECT_EQ(k->key, c.key) << c.text;
    EXPECT_EQ(k->text(), c.text);
  }
  EXPECT_FALSE(Keystroke::parse(""));
  // An unknown prefix is part of the key, not a modifier.
  EXPECT_EQ(Keystroke::parse("hyper-a")->key, "hyper-a");
}

TEST(ClipboardPaths, UriListRoundTripsAwkwardNames) {
  // The line break in the last name must go out as %0A, or the reader would see two lines.
  std::vector<std::filesystem::path> paths = {
      "/tmp/plain.txt", "/tmp/with space/and%percent", "/tmp/caf\xc3\xa9/#hash?q",
      "/tmp/new\nline"};
  std::string list = paths_to_uri_list(paths);
  // Seven characters of scheme, 14 of path and the two of the line end make 23, so the 24th is the
  // start of the next URI.
  EXPECT_EQ(list.substr(0, 24), "file:///tmp/plain.txt\r\nf");
  EXPECT_NE(list.find("with%20space/and%25percent"), std::string::npos);
  EXPECT_EQ(uri_list_to_paths(list), paths);
  EXPECT_EQ(copied_files_to_paths(paths_to_copied_files(paths)), paths);
}

TEST(ClipboardPaths, ForeignListsAreReadStrictly) {
  struct Case {
    std::string text;
    std::vector<std::filesystem::path> want;
  };
  const Case cases[] = {
      {"# a comment\nfile:///a\n\nfile:///b", {"/a", "/b"}},
      {"file://localhost/srv/x\r\n", {"/srv/x"}},
      {"http://example.com/a\nfile:///ok", {"/ok"}},   // not a local file
      {"file://otherhost/a", {}},                       // another machine's file
      {"file:///bad%zzescape\nfile:///cut%4", {}},      // broken escapes
      {"file:///nul%00byte", {}},                       // a NUL never reaches a path
      {"file:///raw\0nul\nfile:///b"s, {"/b"}},
      // A file manager's list with the C string's terminator sent along.
      {"file:///a\r\nfile:///b\0"s, {"/a", "/b"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(uri_list_to_paths(c.text), c.want) << c.text;
  EXPECT_EQ(copied_files_to_paths("cut\nfile:///a"), std::vector<std::filesystem::path>{"/a"});
  // The s suffix keeps the NUL in the string; a plain literal would be read only up to it.
  EXPECT_EQ(copied_files_to_paths("copy\nfile:///a\nfile:///b\0"s), (std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_TRUE(copied_files_to_paths("file:///a").empty()) << "no verb line";
}

}  // namespace
}  // namespace quibra::toolkit
