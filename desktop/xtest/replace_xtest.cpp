// Replacing in the real program over copies of the example folders: two
// presses of Replace and the jig's save-all write the first two matches to
// disk; Replace All's notice offers its undo, which with a save brings the
// files on disk back to what they were.
#include <array>
#include <cctype>

#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

// The text with its first `n` matches of `needle` (any case) replaced.
std::string replaced_first(std::string text, const std::string& needle, const std::string& with, int n) {
  std::string lower = text;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string out;
  size_t from = 0;
  for (int i = 0; i < n; ++i) {
    const size_t at = lower.find(needle, from);
    if (at == std::string::npos) break;
    out += text.substr(from, at - from) + with;
    from = at + needle.size();
  }
  return out + text.substr(from);
}

class ReplaceWindow : public SelectionWindow {
 protected:
  void examples() {
    SelectionWindow::examples(true);
    left = dir + "/examples/left/src/main.c";
    right = dir + "/examples/right/src/main.c";
    originals = {file_text(left), file_text(right)};
    started();
  }
  bool press(const std::string& id) { return press_in(w, id); }
  // src/main.c opened inline: a click on its row, then Space.
  void open_main_c() {
    std::vector<Element> all = settled(8);
    SelectionWindow::open_main_c(all);
  }
  // The bar with both rows, `query` typed into the find input and `with`
  // into the replace input.
  void find_and_replace_with(const std::string& query, const std::string& with) {
    jig("request find_request 1");
    ASSERT_FALSE(elements_with("replace-input").empty());
    ASSERT_TRUE(xdotool({"type", "--delay", "40", query}));
    ASSERT_TRUE(press("replace-input"));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", with}));
    // The loaded file's matches are counted.
    ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "find-scan") != nullptr; }).empty());
    usleep(300000);
  }
  // Both files hold `want` on disk, within about 10 s.
  bool on_disk(const std::array<std::string, 2>& want) {
    for (int i = 0; i < 100; ++i) {
      if (file_text(left) == want[0] && file_text(right) == want[1]) return true;
      usleep(100000);
    }
    return false;
  }

  std::string left, right;
  std::array<std::string, 2> originals;
};

// "argc" is only in src/main.c; with the search in all files, the next match
// steps to the first file that holds one, so a query that other files hold
// too would replace there first.
TEST_F(ReplaceWindow, TwoReplacesAndASaveAllWriteTheFirstTwoMatches) {
  ASSERT_NO_FATAL_FAILURE(examples());
  ASSERT_NO_FATAL_FAILURE(open_main_c());
  ASSERT_NO_FATAL_FAILURE(find_and_replace_with("argc", "count"));
  // The first match becomes current; each Replace replaces the current one.
  ASSERT_TRUE(press("find-next"));
  usleep(300000);
  ASSERT_TRUE(press("find-replace"));
  usleep(300000);
  ASSERT_TRUE(press("find-replace"));
  usleep(500000);
  jig("request save_all_requested");
  // In view order: "int main(int argc" on both sides shares a row, the
  // left's first.
  const std::array<std::string, 2> want{replaced_first(originals[0], "argc", "count", 1),
                                        replaced_first(originals[1], "argc", "count", 1)};
  EXPECT_TRUE(on_disk(want)) << file_text(left) << "\n----\n" << file_text(right);
}

TEST_F(ReplaceWindow, ReplaceAllsNoticeOffersItsUndoWhichWithASaveBringsTheFilesBack) {
  ASSERT_NO_FATAL_FAILURE(examples());
  ASSERT_NO_FATAL_FAILURE(open_main_c());
  // Only src/main.c holds it, on both sides, and it is open.
  ASSERT_NO_FATAL_FAILURE(find_and_replace_with("numbers given", "values given"));
  ASSERT_TRUE(press("find-replace-all"));
  const std::vector<Element> all =
      dump_when([](const std::vector<Element>& d) { return by_id(d, "notice-undo-replace-all") != nullptr; });
  ASSERT_FALSE(all.empty()) << "the result notice with its undo";
  EXPECT_TRUE(by_id(all, "notice-save-all"));
  const Element* undo = by_id(all, "notice-undo-replace-all");
  const Element* toast = nullptr;
  for (const Element& e : all)
    if (undo->path.starts_with(e.path + "/") && e.path.ends_with("notice-general")) toast = &e;
  ASSERT_TRUE(toast) << undo->path;
  // The pointer rests on the toast: a hovered toast stays, and one left alone
  // hides after five seconds, which a loaded machine can spend before the
  // shot and the press below.
  ASSERT_TRUE(move(toast->x + 12, toast->y + 12));
  const std::string whole = dir + "/whole.png", part = dir + "/replace_all_notice.png";
  ASSERT_TRUE(settled_shot(w, whole));
  ASSERT_TRUE(x.run({"convert", whole, "-crop",
                     std::to_string(toast->w) + "x" + std::to_string(toast->h) + "+" + std::to_string(toast->x) + "+" +
                         std::to_string(toast->y),
                     "+repage", "png:" + part}));
  expect_as_stored(part, "replace_all_notice.png");

  jig("request save_all_requested");
  ASSERT_TRUE(on_disk({replaced_first(originals[0], "numbers given", "values given", 100),
                       replaced_first(originals[1], "numbers given", "values given", 100)}))
      << file_text(left);
  ASSERT_TRUE(press("notice-undo-replace-all"));
  usleep(500000);
  jig("request save_all_requested");
  EXPECT_TRUE(on_disk(originals)) << file_text(left);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
