// Replace All over files that are not open, in the real program: three
// closed pairs are opened, replaced and closed again, and the jig's save-all
// writes them; past 500 files the question offers "Replace in Files", and
// the job rewrites every file on disk but the one with unsaved edits.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

bool has_content_rows(const std::vector<Element>& all) {
  return std::ranges::any_of(all, [](const Element& e) { return e.path.find("/content-row-") != std::string::npos; });
}

class ReplaceFilesWindow : public DesktopWindow {
 protected:
  // Each name on both sides with its two texts; the program with the jig.
  void folders(const std::vector<std::pair<std::string, std::array<std::string, 2>>>& files) {
    for (const char* side : {"left", "right"}) fs::create_directories(dir + "/" + side);
    for (const auto& [name, texts] : files) {
      std::ofstream(dir + "/left/" + name) << texts[0];
      std::ofstream(dir + "/right/" + name) << texts[1];
    }
    auto found = comparison_with_jig();
    ASSERT_TRUE(found);
    w = *found;
  }
  bool press(const std::string& id) { return press_in(w, id); }
  bool at(int x_px, int y_px) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + x_px), std::to_string(w.y + y_px)});
  }
  // The bar with both rows and both texts, until the search in all files
  // has put a badge on `files` rows.
  void find_all(const std::string& query, const std::string& with, int files) {
    jig("request find_request 1");
    ASSERT_FALSE(elements_with("replace-input").empty());
    ASSERT_TRUE(xdotool({"type", "--delay", "40", query}));
    ASSERT_TRUE(press("replace-input"));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", with}));
    const auto counted = dump_when([files](const std::vector<Element>& a) {
      int badges = 0;
      for (const Element& e : a) badges += e.path.ends_with("/hit-count-badge");
      return by_id(a, "find-scan") && badges >= files;
    });
    ASSERT_FALSE(counted.empty()) << "the search in all files never counted " << files << " files";
  }
  // Whether `path` comes to hold `want`.
  static bool holds(const std::string& path, const std::string& want) {
    return eventually([&] { return file_text(path) == want; });
  }
  // The question's card, cut from a settled screenshot.
  std::string card_shot(const std::string& name) {
    const auto all = elements_with("replace-dialog");
    const Element* card = by_id(all, "replace-dialog");
    EXPECT_TRUE(card);
    if (!card) return {};
    const std::string whole = dir + "/whole-" + name, part = dir + "/" + name;
    // On the title bar's empty stretch, where nothing shows a hover.
    const Element* gap = by_id(all, "title-bar-gap[1]");
    EXPECT_TRUE(gap);
    if (!gap) return {};
    EXPECT_TRUE(at(gap->x + gap->w / 2, gap->y + gap->h / 2));
    EXPECT_TRUE(settled_shot(w, whole));
    EXPECT_TRUE(x.run({"convert", whole, "-crop",
                       std::to_string(card->w) + "x" + std::to_string(card->h) + "+" + std::to_string(card->x) + "+" +
                           std::to_string(card->y),
                       "+repage", "png:" + part}));
    return part;
  }

  Placed w;
};

TEST_F(ReplaceFilesWindow, ClosedPairsAreOpenedReplacedAndClosedAgainThenSaved) {
  ASSERT_NO_FATAL_FAILURE(folders({{"a.txt", {"alpha one\n", "alpha two\n"}},
                                   {"b.txt", {"alpha three\n", "alpha four\n"}},
                                   {"c.txt", {"alpha five\n", "alpha six\n"}}}));
  ASSERT_NO_FATAL_FAILURE(find_all("alpha", "beta", 3));
  EXPECT_FALSE(has_content_rows(elements())) << "no pair is open";
  ASSERT_TRUE(press("find-replace-all"));
  ASSERT_FALSE(elements_with("replace-all-go").empty()) << "the question";
  ASSERT_TRUE(press("replace-all-go"));
  // The pairs open for the replace and close in the first frame after their
  // search is through. That search needs their comparison, not the rows
  // drawn from it, so a pair can close before any frame showed its lines, or
  // after one frame a read of the dump misses. The opening is shown by its
  // effect instead: the files are replaced as unsaved edits of open pairs,
  // and the disk holds them only after the save-all.
  const auto closed = dump_when([](const std::vector<Element>& a) {
    return !a.empty() && !has_content_rows(a) && by_id(a, "notice-undo-replace-all");
  });
  ASSERT_FALSE(closed.empty()) << "closed again, with the result's notice";
  EXPECT_EQ(file_text(dir + "/left/a.txt"), "alpha one\n") << "unsaved edits, not written";
  EXPECT_EQ(file_text(dir + "/right/c.txt"), "alpha six\n") << "unsaved edits, not written";
  jig("request save_all_requested");
  for (const auto& [name, words] : std::vector<std::pair<std::string, std::array<const char*, 2>>>{
           {"a.txt", {"one", "two"}}, {"b.txt", {"three", "four"}}, {"c.txt", {"five", "six"}}}) {
    EXPECT_TRUE(holds(dir + "/left/" + name, std::string("beta ") + words[0] + "\n")) << name;
    EXPECT_TRUE(holds(dir + "/right/" + name, std::string("beta ") + words[1] + "\n")) << name;
  }
}

// 502 files with one match each: past the limit. The first is opened and
// typed into, and stays unsaved.
TEST_F(ReplaceFilesWindow, PastFiveHundredFilesTheFilesAreWrittenButTheUnsavedOne) {
  std::vector<std::pair<std::string, std::array<std::string, 2>>> files;
  const std::string words(40, 'o');
  for (int i = 0; i < 502; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    files.push_back({name, {"alpha " + words + "\n", "other " + words + "\n"}});
  }
  ASSERT_NO_FATAL_FAILURE(folders(files));
  // The first file's row, opened with Space, then a double click on its
  // left side's second word and a typed text.
  std::vector<Element> rows;
  const auto all = dump_when([&](const std::vector<Element>& a) {
    rows.clear();
    for (const Element& e : a)
      if (e.path.find("/aligned-body/aligned-row[") != std::string::npos &&
          e.path.find('/', e.path.find("aligned-row[")) == std::string::npos)
        rows.push_back(e);
    return rows.size() >= 4;
  });
  ASSERT_FALSE(all.empty());
  std::ranges::sort(rows, {}, &Element::y);
  const Element first = rows.front();
  ASSERT_TRUE(at(first.x + first.w * 3 / 10, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(150000);
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "space"}));
  std::vector<Element> lines;
  ASSERT_FALSE(dump_when([&](const std::vector<Element>& a) {
                 lines.clear();
                 for (const Element& e : a)
                   if (e.path.find("/content-row-") != std::string::npos) lines.push_back(e);
                 return !lines.empty();
               }).empty())
      << "f000.txt opened";
  const std::vector<Element> opened = elements();
  const Element* body = by_id(opened, "aligned-body");
  ASSERT_TRUE(body);
  const Element line = *std::ranges::min_element(lines, {}, &Element::y);
  ASSERT_TRUE(at(body->x + body->w / 4 + 60, line.y + line.h / 2));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(300000);
  ASSERT_TRUE(xdotool({"type", "--delay", "60", "zz"}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& a) {
                 return std::ranges::any_of(a, [](const Element& e) { return e.path.find("/aligned-unsaved[") != e.path.npos; });
               }).empty())
      << "the header row shows the unsaved mark";

  ASSERT_NO_FATAL_FAILURE(find_all("alpha", "beta", 20));
  // Every file counted before the question: the count's panel offers
  // Search Again once it ended. A click on the indicator closes it again.
  ASSERT_TRUE(press("find-scan"));
  ASSERT_FALSE(elements_with("find-scan-again").empty()) << "the count ended";
  ASSERT_TRUE(press("find-scan"));
  ASSERT_TRUE(gone("find-scan-panel"));
  ASSERT_TRUE(press("find-replace-all"));
  ASSERT_FALSE(elements_with("replace-all-go").empty());
  expect_as_stored(card_shot("replace_in_files_question.png"), "replace_in_files_question.png");
  ASSERT_TRUE(press("replace-all-go"));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& a) {
                 return !a.empty() && !by_id(a, "replace-dialog") && by_id(a, "notice-general");
               }).empty())
      << "the job ended and told it";
  const auto grep = x.run({"sh", "-c", "grep -l beta '" + dir + "/left'/*.txt | wc -l"});
  ASSERT_TRUE(grep);
  EXPECT_EQ(std::atoi(grep->c_str()), 501);
  EXPECT_EQ(file_text(dir + "/left/f000.txt"), "alpha " + words + "\n") << "the unsaved file is left on disk";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
