// The feedback dialog, the about card and the open-source notices in the
// real program: feedback typed and sent to a loopback HTTPS server, and the
// way from the about card to the notices, which scroll under the wheel.
#include <fmt/format.h>
#include <openssl/rand.h>

#include "app/test_server/https_test_server.h"
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class DesktopInfoWindow : public DesktopWindow {
 protected:
  // The program on the fixture's folders with the jig, sending feedback to
  // `server` under a key made for this run.
  std::optional<Placed> start_sending_to_server() {
    unsigned char raw[32];
    RAND_bytes(raw, sizeof raw);
    std::string key;
    for (unsigned char b : raw) key += fmt::format("{:02x}", b);
    const std::string config = dir + "/feedback-service";
    std::ofstream(config) << server.host() << "\n" << key << "\n" << server.ca_file() << "\n";
    start_with_jig({dir + "/left", dir + "/right"}, {"QUIBRA_TEST_FEEDBACK=" + config});
    auto w = find_window();
    if (!w || elements_with("aligned-body").empty()) return std::nullopt;
    return w;
  }
  static int row_index(const std::string& path) {
    const size_t at = path.rfind("licenses-row[");
    return at == std::string::npos ? -1 : std::atoi(path.c_str() + at + 13);
  }
  // The first notice row drawn, or -1.
  int first_notice_row(const std::vector<Element>& all) {
    int first = -1;
    for (const Element& e : all)
      if (int i = row_index(e.path); i >= 0 && (first < 0 || i < first)) first = i;
    return first;
  }
  quibra::testing::HttpsTestServer server;
};

TEST_F(DesktopInfoWindow, FeedbackTypedIntoTheDialogReachesTheService) {
  auto w = start_sending_to_server();
  ASSERT_TRUE(w);
  jig("request feedback_requested");
  ASSERT_FALSE(elements_with("feedback-message").empty());
  ASSERT_FALSE(elements_with("feedback-send").empty());
  // The caret starts in the message.
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "The rows jump"}));
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-feedback-dialog.png"));
  ASSERT_TRUE(press_in(*w, "feedback-send"));
  ASSERT_TRUE(server.wait_for(1, std::chrono::seconds(60)));
  ASSERT_FALSE(elements_with("notice-feedback-form").empty()) << "the sent notice";
  EXPECT_TRUE(gone("feedback-dialog"));
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-feedback-sent.png"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/feedback");
  EXPECT_NE(requests[0].body.find(R"("message":"The rows jump")"), std::string::npos) << requests[0].body;
}

TEST_F(DesktopInfoWindow, TheAboutCardLeadsToTheNoticesWhichScrollUnderTheWheel) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  jig("request about_requested");
  ASSERT_FALSE(elements_with("about-card").empty());
  ASSERT_FALSE(elements_with("about-version").empty());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-about-card.png"));
  ASSERT_TRUE(press_in(*w, "about-third-party"));
  ASSERT_FALSE(elements_with("licenses-text").empty());
  EXPECT_TRUE(gone("about-card"));
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-notices.png"));
  const auto before = elements_with("licenses-text");
  const Element* list = by_id(before, "licenses-text");
  ASSERT_TRUE(list);
  EXPECT_EQ(first_notice_row(before), 0);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + list->x + list->w / 2),
                       std::to_string(w->y + list->y + list->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "5", "--delay", "60", "5"}));
  const auto scrolled = dump_when([&](const std::vector<Element>& all) { return first_notice_row(all) > 0; });
  ASSERT_FALSE(scrolled.empty()) << "the wheel scrolls the notices";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-notices-scrolled.png"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
