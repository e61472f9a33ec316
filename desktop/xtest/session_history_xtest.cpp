// The session history in the real program: comparisons recorded with the
// pair that was open when the window closed, and the blank tab's list of
// recent sessions over a prepared history.json, whose rows reopen, copy
// their link, report a comparison whose folders are gone and leave the
// history by their buttons.
#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "base/json.h"
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

// The link text the program prints for a comparison of two folders.
std::string compare_link(const std::string& left, const std::string& right) {
  // Letters, digits and - . _ * stay as they are and each other byte becomes % and two hex digits,
  // so "/a b" gives "%2Fa%20b". The loop takes unsigned char because std::isalnum is undefined for
  // negative values, which bytes above 127 can be in a plain char.
  const auto encode = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*')
        out += char(c);
      else
        out += fmt::format("%{:02X}", c);
    }
    return out;
  };
  return "quibc://compare?left=" + encode(left) + "&right=" + encode(right);
}

// Wall-clock time in milliseconds since the Unix epoch, the unit of last_opened_unix_ms in
// history.json.
uint64_t now_ms() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

// Checks the history through the file on disk, so what the tests see is what the program has
// written to its profile.
class HistoryWindow : public SelectionWindow {
 protected:
  std::string history() { return dir + "/profile/history.json"; }
  // A file that cannot be opened gives an empty body, which goes to the parser like any other; a
  // failed parse gives nullopt.
  std::optional<base::json::Value> read_history() {
    std::ifstream f(history());
    std::string body((std::istreambuf_iterator<char>(f)), {});
    auto doc = base::json::parse(body);
    if (!doc) return std::nullopt;
    return std::move(*doc);
  }
  // The links in file order. A history that cannot be read gives an empty list, as one without
  // entries does. A parsed one must have "entries", and each entry a "uri".
  std::vector<std::string> uris() {
    std::vector<std::string> out;
    if (auto doc = read_history())
      for (const auto& e : doc->find("entries")->items()) out.push_back(e.find("uri")->text());
    return out;
  }
  static void lines(const std::string& path, int count, int differing) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path);
    for (int i = 0; i < count; ++i) f << (i == differing ? "changed " : "line ") << i << "\n";
  }
};

TEST_F(HistoryWindow, BothComparisonsAreRecordedOnceTheSecondWithItsOpenPairAndLine) {
  lines(dir + "/a/x.txt", 3, -1);
  lines(dir + "/b/x.txt", 3, 1);
  // Every other line differs: nothing of it folds away.
  {
    fs::create_directories(dir + "/c");
    fs::create_directories(dir + "/d");
    // The inner block closes both streams, so the files are complete on disk before the program
    // starts.
    std::ofstream c(dir + "/c/long.txt"), d(dir + "/d/long.txt");
    for (int i = 0; i < 400; ++i) {
      c << "line " << i << "\n";
      d << (i % 2 ? "other " : "line ") << i << "\n";
    }
  }
  // Two differing pairs: none opens by itself.
  lines(dir + "/c/short.txt", 3, -1);
  lines(dir + "/d/short.txt", 3, 0);
  start_with_jig({dir + "/a", dir + "/b"});
  ASSERT_NO_FATAL_FAILURE(started());
  // The first comparison has to be on screen before the link to the second goes out, as an entry
  // is expected for each.
  ASSERT_FALSE(elements_with("aligned-body").empty());

  jig("link " + compare_link(dir + "/c", dir + "/d"));
  // Two header rows tell the new comparison from the first, which has the single pair x.txt.
  std::vector<Element> all = dump_when([](const std::vector<Element>& d) { return header_rows(d).size() == 2; });
  ASSERT_FALSE(all.empty());
  ASSERT_TRUE(click_in(header_rows(all)[0], 0.3)) << "long.txt, the first by name";
  ASSERT_TRUE(key("space"));
  all = dump_when([](const std::vector<Element>& d) { return content_rows(d).size() >= 8; });
  ASSERT_FALSE(all.empty()) << "long.txt opened";
  // Into the file's content, so that a line sits at the top.
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  // X sends wheel clicks to the window under the pointer, so the pointer goes over the body before
  // button 5, wheel down, is clicked.
  ASSERT_TRUE(move(body->x + body->w / 2, body->y + body->h / 2));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(xdotool({"click", "5"}));
    usleep(60000);
  }
  // The scrolling has to end before the close, or the line at the top could still be changing when
  // it is recorded.
  ASSERT_TRUE(at_rest());

  jig("close", false);
  std::optional<int> status;
  // Waiting for the exit keeps the read below from racing with what the program writes as it
  // closes.
  output_until_exit(status, kPatience);

  const auto doc = read_history();
  ASSERT_TRUE(doc);
  const auto& entries = doc->find("entries")->items();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].find("uri")->text(), compare_link(dir + "/c", dir + "/d"))
      << "the second comparison, recorded last, is first";
  EXPECT_EQ(entries[1].find("uri")->text(), compare_link(dir + "/a", dir + "/b"));
  const auto& stages = entries[0].find("stages")->items();
  ASSERT_EQ(stages.size(), 1u);
  const base::json::Value* anchor = stages[0].find("anchor");
  // The anchor has to be an object before its members are looked up below.
  ASSERT_TRUE(anchor && anchor->kind() == base::json::Kind::Object);
  const auto& paths = anchor->find("file_rel_path")->items();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].text(), "long.txt");
  const auto& line = anchor->find("line")->items();
  ASSERT_EQ(line.size(), 2u);
  // A line number on one side is enough: a row can have no line on the other, which is then null,
  // as in the [0, null] of the prepared history below.
  EXPECT_TRUE(line[0].kind() == base::json::Kind::Integer || line[1].kind() == base::json::Kind::Integer)
      << "a line at the top of the view: " << base::json::write(stages[0]);
}

// One window goes through all the steps, each working on the list the last one left. Rows are
// addressed by index: 0 is `one`, 1 is `two` and 2 is `deleted`, until the removal moves `deleted`
// up to 1.
TEST_F(HistoryWindow, TheBlankTabListsRecentSessionsWhichReopenCopyAndLeave) {
  const std::string s = dir + "/sessions/";
  // Both pairs of this comparison differ, so neither opens by itself, and pair.txt showing inline
  // later must come from the remembered anchor.
  lines(s + "one-left/pair.txt", 3, -1);
  lines(s + "one-right/pair.txt", 3, 2);
  lines(s + "one-left/other.txt", 2, -1);
  lines(s + "one-right/other.txt", 2, 0);
  lines(s + "two-left/t.txt", 2, -1);
  lines(s + "two-right/t.txt", 2, -1);
  const std::string one = compare_link(s + "one-left", s + "one-right");
  const std::string two = compare_link(s + "two-left", s + "two-right");
  // These two folders are not created; just their link goes into the history.
  const std::string deleted = compare_link(s + "gone-left", s + "gone-right");
  const uint64_t now = now_ms();
  {
    std::ofstream f(history());
    // The entries are 2.5 hours, 30 hours and three days old, newest first. Counting back from now
    // keeps these ages the same on each run. Doubled braces are literal ones to fmt, and the
    // encoded links hold no quote or backslash that would need escaping in JSON.
    f << fmt::format(
        R"({{"version": 1, "entries": [
  {{"uri": "{}", "last_opened_unix_ms": {}, "opens": 3, "stages": [
    {{"anchor": {{"file_rel_path": ["pair.txt", "pair.txt"], "line": [0, null], "fraction": 0}}}}]}},
  {{"uri": "{}", "last_opened_unix_ms": {}, "opens": 1}},
  {{"uri": "{}", "last_opened_unix_ms": {}, "opens": 1}}]}})",
        one, now - 9'000'000, two, now - 30 * 3'600'000ull, deleted, now - 3 * 86'400'000ull);
  }
  start_with_jig({});
  ASSERT_NO_FATAL_FAILURE(started());
  std::vector<Element> all = elements_with("history-entry[2]");
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(by_id(all, "history-clear"));
  EXPECT_FALSE(by_id(all, "history-entry[3]"));
  shot_as("session_history_list.png");

  // The link of the second row, canonical, by its menu.
  const Element* second = by_id(all, "history-entry[1]");
  ASSERT_TRUE(move(second->x + second->w * 2 / 5, second->y + second->h / 2));
  ASSERT_TRUE(xdotool({"click", "3"}));
  ASSERT_FALSE(elements_with("history-menu/copy-link").empty());
  ASSERT_TRUE(press_in(w, "history-menu/copy-link"));
  EXPECT_EQ(clipboard_when(two), two);
  // The menu has to be gone before the next click, which it could otherwise take.
  EXPECT_TRUE(gone("history-menu/copy-link"));
  const auto tabs_before = tabs_reported();

  // The deleted comparison opens nothing and says why above the list.
  all = elements_with("history-entry[2]");
  ASSERT_TRUE(click_in(*by_id(all, "history-entry[2]"), 0.4));
  // The dump is taken anew once the error shows: the message stands above the list and may shift
  // the rows, so older positions could miss the remove button.
  all = elements_with("history-error");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(tabs_reported(), tabs_before) << "no tab opened";

  // The remove button of the second row.
  const Element* remove = by_id(all, "history-remove[1]");
  ASSERT_TRUE(remove);
  ASSERT_TRUE(click_in(*remove, 0.5));
  // The program writes the file in its own time, so it is polled. `deleted` is still expected
  // here: failing to open a comparison does not drop it from the history.
  EXPECT_TRUE(eventually([&] { return uris() == std::vector<std::string>{one, deleted}; })) << "history.json changed";

  // The remembered comparison opens with its pair inline.
  all = elements_with("history-entry[0]");
  ASSERT_TRUE(click_in(*by_id(all, "history-entry[0]"), 0.4));
  all = dump_when([](const std::vector<Element>& d) { return !content_rows(d).empty(); });
  ASSERT_FALSE(all.empty()) << "pair.txt open inline";

  // Back on a blank tab, the list clears.
  ASSERT_TRUE(key("ctrl+t"));
  all = elements_with("history-clear");
  ASSERT_FALSE(all.empty());
  ASSERT_TRUE(click_in(*by_id(all, "history-clear"), 0.5));
  EXPECT_TRUE(eventually([&] { return uris().empty(); })) << "history.json emptied";
  EXPECT_FALSE(elements_with("history-empty").empty());
}

}  // namespace
}  // namespace quibra::toolkit::xtest
