// Find in the explorer's inline files in the real program: Enter in the
// find input steps from the open file's match to a found file further
// down, which opens inline and scrolls its match into view.
#include <algorithm>
#include <fstream>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ExplorerFindWindow : public DesktopWindow {
 protected:
  bool key(const std::string& name) { return xdotool({"key", "--clearmodifiers", name}); }
  static const Element* own(const std::vector<Element>& all, const std::string& prefix) {
    for (const Element& e : all) {
      const size_t slash = e.path.rfind('/');
      if (std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with(prefix)) return &e;
    }
    return nullptr;
  }
  static size_t blocks(const std::vector<Element>& all) {
    return size_t(std::ranges::count_if(all, [](const Element& e) {
      const size_t slash = e.path.rfind('/');
      return std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with("explorer-content[");
    }));
  }
};

TEST_F(ExplorerFindWindow, EnterStepsIntoASecondFileThatOpensAndShowsItsMatch) {
  fs::create_directories(dir + "/find");
  std::ofstream(dir + "/find/a.txt") << "one needle here\n";
  std::string far;
  for (int i = 1; i <= 200; ++i) far += "line " + std::to_string(i) + "\n";
  far += "the needle at the end\n";
  std::ofstream(dir + "/find/b.txt") << far;
  start_with_jig({"quibc://explore?left=" + dir + "/find"});
  auto w = find_window();
  ASSERT_TRUE(w);

  // a.txt opened inline: a click on its row, then Space.
  const auto listed = dump_when([](const std::vector<Element>& all) { return by_id(all, "explorer-row[1]") != nullptr; });
  const Element* row = by_id(listed, "explorer-row[0]");
  ASSERT_TRUE(row);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + row->x + row->w / 3),
                       std::to_string(w->y + row->y + row->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(key("space"));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& all) { return blocks(all) == 1; }).empty());

  jig("request find_request 0");
  ASSERT_FALSE(elements_with("find-input").empty());
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "needle"}));
  // The search in files has ended and found both files.
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "find-scan") != nullptr; }).empty());
  usleep(500000);
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(key("Return"));
  // The second file opens, and its match's line (the 201st) is drawn, as
  // low as the end of the rows lets it.
  const std::vector<Element> landed = dump_when([](const std::vector<Element>& all) {
    // The first file's block has scrolled out of the drawn rows by then.
    return by_id(all, "explorer-content-row[200]") != nullptr;
  });
  if (landed.empty()) {
    (void)settled_shot(*w, dir + "/explorer-find-stuck.png");
    if (const char* keep = getenv("QUIBRA_KEEP_SHOTS"))
      fs::copy_file(dir + "/explorer-find-stuck.png", std::string(keep) + "/explorer-find-stuck.png",
                    fs::copy_options::overwrite_existing);
    const std::vector<Element> now = elements();
    ADD_FAILURE() << "the step did not open and show the second file's match: " << blocks(now) << " blocks";
    return;
  }
  const Element* line = by_id(landed, "explorer-content-row[200]");
  const Element* body = own(landed, "explorer-panel[");
  ASSERT_TRUE(line);
  ASSERT_TRUE(body) << "the panel's element is in the dump";
  EXPECT_GE(line->y, body->y);
  EXPECT_LE(line->y + line->h, body->y + body->h);
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/explorer-find-landed.png"));
  if (const char* keep = getenv("QUIBRA_KEEP_SHOTS"))
    fs::copy_file(dir + "/explorer-find-landed.png", std::string(keep) + "/explorer-find-landed.png",
                  fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
