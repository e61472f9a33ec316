// The explorer tab in the real program: two panels side by side, the left
// one rooted at a small folder, the right one empty, against a stored
// screenshot.
#include <algorithm>
#include <chrono>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ExplorerViewWindow : public DesktopWindow {};

TEST_F(ExplorerViewWindow, TwoPanelsWithTheRightOneEmptyLookAsStored) {
  const std::string root = dir + "/tree";
  for (const char* folder : {"f2", "f10", "docs"}) fs::create_directories(root + "/" + folder);
  for (const char* file : {"readme.txt", "notes2.txt", "notes10.txt", ".hidden", "docs/inside.txt"})
    std::ofstream(root + "/" + file) << "text\n";
  // Fixed times, so the rows read the same on every run.
  using namespace std::chrono;
  const fs::file_time_type when =
      file_clock::from_sys(time_point_cast<system_clock::duration>(sys_days{year{2025} / March / 14} + hours{10}));
  for (const auto& e : fs::recursive_directory_iterator(root)) fs::last_write_time(e.path(), when);

  start_with_jig({});
  auto w = find_window();
  ASSERT_TRUE(w);
  jig("link quibc://explore?left=" + root);
  // Three folders and four files, the dot-file among them.
  const auto rows = dump_when([](const std::vector<Element>& all) {
    const auto listed = std::ranges::count_if(all, [](const Element& e) {
      const size_t at = e.path.rfind('/');
      return std::string_view(e.path).substr(at == std::string::npos ? 0 : at + 1).starts_with("explorer-row[");
    });
    return listed == 7 && by_id(all, "explorer-empty[1]");
  });
  ASSERT_FALSE(rows.empty()) << "the panel never listed its folder";
  ASSERT_TRUE(by_id(rows, "explorer-panel[0]"));
  // A probe slower than 400 ms leaves its "Opening …" notice up; the panels
  // are what is looked at here.
  for (const Element& e : rows)
    if (e.path.find("notice-explorer") != std::string::npos && e.path.ends_with("/close")) {
      ASSERT_TRUE(click(*w, e));
      ASSERT_TRUE(gone("notice-explorer"));
      break;
    }
  ASSERT_TRUE(at_rest());

  const std::string png = dir + "/explorer-view.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "explorer_view.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
