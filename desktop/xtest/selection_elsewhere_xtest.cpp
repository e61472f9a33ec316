// The selection handed outside the comparison in the real program: paths
// copied to the real clipboard by their keys, nothing copied from inside
// archives, and the warning of an outside editor that is not installed.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ElsewhereWindow : public SelectionWindow {
 protected:
  // The examples' last three rows: only-left.txt, only-right.txt and
  // README.txt (names sort without regard to case).
  struct LastRows {
    Element only_left, only_right, readme;
  };
  std::optional<LastRows> last_rows(const std::vector<Element>& all) {
    const std::vector<Element> rows = header_rows(all);
    if (rows.size() < 3) return std::nullopt;
    LastRows out{rows[rows.size() - 3], rows[rows.size() - 2], rows[rows.size() - 1]};
    if (!is_file_row(out.only_left) || !is_file_row(out.only_right) || !is_file_row(out.readme)) return std::nullopt;
    return out;
  }
};

// README.txt on the left and only-right.txt on the right: the left path
// comes first, one per line, no line feed after the last.
TEST_F(ElsewhereWindow, TheCopyPathKeysPutTheSelectedPathsOnTheClipboard) {
  examples();
  started();
  const std::optional<LastRows> rows = last_rows(settled(8));
  ASSERT_TRUE(rows);
  ASSERT_TRUE(click_in(rows->readme, 0.25));
  ASSERT_TRUE(click_in(rows->only_right, 0.75, {"ctrl"}));
  const std::string examples = dir + "/examples";
  const std::string paths = examples + "/left/README.txt\n" + examples + "/right/only-right.txt";
  ASSERT_TRUE(key("ctrl+shift+c"));
  EXPECT_EQ(clipboard_when(paths), paths);
  ASSERT_TRUE(key("ctrl+alt+shift+c"));
  EXPECT_EQ(clipboard_when("README.txt\nonly-right.txt"), "README.txt\nonly-right.txt");
}

// Inside two ZIP archives nothing is a host path: what was on the
// clipboard stays there.
TEST_F(ElsewhereWindow, TwoZipArchivesLeaveTheClipboardAsItWas) {
  for (const char* side : {"za", "zb"}) {
    fs::create_directories(dir + "/" + side);
    std::ofstream(dir + "/" + side + "/x.txt") << side << "\n";
    ASSERT_TRUE(x.run({"sh", "-c", "cd '" + dir + "/" + side + "' && zip -q ../" + side + ".zip x.txt"}));
  }
  start({dir + "/za.zip!/", dir + "/zb.zip!/"});
  started();
  const std::vector<Element> rows = header_rows(settled(1));
  ASSERT_FALSE(rows.empty());
  // xclip stays behind to serve the marker; its output is not waited for.
  ASSERT_TRUE(x.run({"sh", "-c", "xclip -i -selection clipboard >/dev/null 2>&1"}, 5s, "marker"));
  ASSERT_EQ(clipboard_when("marker"), "marker");
  ASSERT_TRUE(click_in(rows.front(), 0.25));
  ASSERT_TRUE(click_in(rows.front(), 0.75, {"ctrl"}));
  // A copy from the host halves of the same rows, for a comparison of
  // folders, is on the clipboard well within this wait (the test above).
  ASSERT_TRUE(key("ctrl+shift+c"));
  usleep(500000);
  EXPECT_EQ(clipboard(), "marker");
}

// Zed stands for an outside editor that is not installed; asking for it
// warns by name.
TEST_F(ElsewhereWindow, AnEditorThatIsNotInstalledIsNamedInAWarning) {
  examples(true);
  started();
  const std::optional<LastRows> rows = last_rows(settled(8));
  ASSERT_TRUE(rows);
  ASSERT_TRUE(click_in(rows->readme, 0.25));
  jig("request selection_action_request 2");
  ASSERT_FALSE(elements_with("notice-general").empty()) << "a toast";
  shot_as("selection_editor_not_installed.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
