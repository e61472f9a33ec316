/*
 * Checks the address filter against accepted and refused examples, then drives the recording
 * services through one pick and several open requests.
 */
#include "toolkit/native/native_services.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

TEST(NativeServices, OnlyWebAndMailAddressesAreOpened) {
  // The upper-case address shows that the scheme is compared without regard to case.
  for (const char* ok : {"https://example.org/a?b=c", "http://localhost:8080", "HTTPS://EXAMPLE.ORG",
                         "mailto:someone@example.org"})
    EXPECT_TRUE(is_openable_url(ok)) << ok;
  // Covers a missing scheme, foreign schemes, and allowed schemes with nothing after the prefix.
  for (const char* bad : {"", "example.org", "file:///etc/passwd", "javascript:alert(1)", "ssh://host",
                          "smb://server/share", "https:", "https://", "mailto:", "x-scheme-handler:foo",
                          "/usr/bin/xterm"})
    EXPECT_FALSE(is_openable_url(bad)) << bad;
}

TEST(NativeServices, TheTestServicesRecordAndAnswer) {
  TestNativeServices s;
  std::optional<std::vector<std::filesystem::path>> got;
  bool called = false;
  s.pick_paths({.kind = PickOptions::Kind::OpenFolders, .title = "Choose"}, [&](auto paths) {
    called = true;
    got = paths;
  });
  EXPECT_FALSE(called);  // pending until answered
  s.answer_pick(std::vector<std::filesystem::path>{"/srv/a"});
  EXPECT_TRUE(called);
  // An assert, because the next line dereferences `got`.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->front(), "/srv/a");
  ASSERT_EQ(s.picks.size(), 1u);
  EXPECT_EQ(s.picks[0].kind, PickOptions::Kind::OpenFolders);
  // Refused addresses are not recorded, which is why opened_urls holds a single entry below.
  EXPECT_FALSE(s.open_url("file:///etc/passwd"));
  EXPECT_TRUE(s.open_url("https://example.org"));
  EXPECT_TRUE(s.reveal_path("/srv/a/b.txt"));
  EXPECT_EQ(s.opened_urls, (std::vector<std::string>{"https://example.org"}));
  EXPECT_EQ(s.revealed.front(), "/srv/a/b.txt");
}

}  // namespace
}  // namespace quibra::toolkit
