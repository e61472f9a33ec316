// Replacing in the real program over copies of the example folders: two
// presses of Replace and the jig's save-all write the first two matches to
// disk; Replace All's notice offers its undo, which with a save brings the
// files on disk back to what they were. In a long pair, the counter, the
// current match and the place shown agree after a Replace.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>
#include <tuple>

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

// The find status's note: its text and the current match's place.
struct Counted {
  std::string text;
  std::optional<std::tuple<int, int, int>> place;  // side, line, first byte
};
Counted counted(const std::vector<Element>& all) {
  Counted out;
  for (const Element& e : all) {
    if (!e.path.ends_with("/find-status") || !e.note) continue;
    if (const base::json::Value* t = e.note->find("text")) out.text = t->text();
    const base::json::Value *side = e.note->find("side"), *line = e.note->find("line"), *start = e.note->find("start");
    if (side && line && start)
      out.place = {int(side->as_u64().value_or(0)), int(line->as_u64().value_or(0)), int(start->as_u64().value_or(0))};
  }
  return out;
}

// The band of the current match, noted so in the dump; none when no row
// in view draws it.
std::optional<Element> current_band(const std::vector<Element>& all) {
  for (const Element& e : all)
    if (e.note && e.note->find("current") && e.path.find("/content-hit[") != std::string::npos) return e;
  return std::nullopt;
}

// A replacement in matching text makes its line a change, and the rows
// below it move once the edit shows. Then the counter names the match that
// is current, the next after the one replaced, and the view shows it: "3 of
// 11" was once shown with the view on another place far below. Every line
// of the pair differs but two short runs, each with a needle on both
// sides: far too many rows to show at once. The edit's comparison brings
// the pair's rows under new ids, and the view once went back to the file's
// first line when they landed before the pair's view followed the edit.
TEST_F(ReplaceWindow, AfterAReplaceTheCounterTheCurrentMatchAndThePlaceShownAgree) {
  std::string left, right;
  for (int i = 0; i < 820; ++i) {
    const bool same = std::abs(i - 100) <= 5 || std::abs(i - 191) <= 5;
    const std::string n = std::to_string(i) + "\n";
    left += (i == 100 || i == 191 ? "a needle " : same ? "same " : "left ") + n;
    right += (i == 100 || i == 191 ? "a needle " : same ? "same " : "right ") + n;
  }
  fs::create_directories(dir + "/L");
  fs::create_directories(dir + "/R");
  std::ofstream(dir + "/L/x.txt") << left;
  std::ofstream(dir + "/R/x.txt") << right;
  start_with_jig({dir + "/L/x.txt", dir + "/R/x.txt"});
  started();
  ASSERT_FALSE(elements_with("aligned-body").empty());
  ASSERT_NO_FATAL_FAILURE(find_and_replace_with("needle", "pin"));
  std::vector<Element> all = dump_when([](const std::vector<Element>& d) { return counted(d).text.ends_with(" of 4"); });
  ASSERT_FALSE(all.empty()) << "four matches counted: " << counted(elements()).text;

  // The matches in the view's order as next steps through them, each shown
  // as it becomes current: a row's left match, then its right one.
  const auto step = [&](const std::string& button, const std::string& want) {
    EXPECT_TRUE(press(button));
    EXPECT_TRUE(at_rest());
    return dump_when([&](const std::vector<Element>& d) { return counted(d).text == want && current_band(d); });
  };
  std::vector<std::tuple<int, int, int>> order;
  for (int k = 1; k <= 4; ++k) {
    all = step("find-next", std::to_string(k) + " of 4");
    ASSERT_FALSE(all.empty()) << "step " << k << ": " << counted(elements()).text;
    ASSERT_TRUE(counted(all).place);
    order.push_back(*counted(all).place);
  }
  const std::vector<std::tuple<int, int, int>> first_four{{0, 100, 2}, {1, 100, 2}, {0, 191, 2}, {1, 191, 2}};
  ASSERT_EQ(order, first_four);
  ASSERT_FALSE(step("find-prev", "3 of 4").empty());

  ASSERT_TRUE(press("find-replace"));
  // The replacement shows, one match fewer, and the current match is drawn
  // again once its text is searched anew.
  all = dump_when([](const std::vector<Element>& d) { return counted(d).text.ends_with(" of 3") && current_band(d); });
  ASSERT_FALSE(all.empty()) << counted(elements()).text << (current_band(elements()) ? "" : ", no current band");
  ASSERT_TRUE(at_rest());
  all = elements();
  const Counted now = counted(all);
  EXPECT_EQ(now.place, order[3]) << "the next match is current";
  EXPECT_EQ(now.text, "3 of 3") << "and the counter names it";
  const std::optional<Element> band = current_band(all);
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  ASSERT_TRUE(band) << "the current match is drawn in a row in view";
  EXPECT_GE(band->y, body->y);
  EXPECT_LE(band->y + band->h, body->y + body->h) << "inside the body";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
