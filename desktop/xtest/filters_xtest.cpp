// The filters popover in the real program: the toolbar's filter button
// opens it on the filter in force, a click on a user preset runs the
// comparison again without the pictures, a new preset typed in edit mode
// reaches settings.json, and Escape with a row's menu open closes the menu
// alone.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class FiltersWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    for (const char* side : {"left", "right"}) {
      fs::remove(dir + "/" + side + "/notes.txt");
      std::ofstream(dir + "/" + side + "/a.txt") << side << "\n";
      std::ofstream(dir + "/" + side + "/b.png") << side << " picture\n";
    }
    std::ofstream(dir + "/profile/settings.json")
        << R"({"filter_presets": [{"id": 100, "name": "No images", "config": {"exclude": ["*.png"]}}],)"
        << R"( "next_filter_preset_id": 101})" << "\n";
  }
  bool key(const std::string& name) {
    const bool ok = xdotool({"key", "--clearmodifiers", name});
    usleep(200000);
    return ok;
  }
  // The settings file once `done` holds for its text, or its last text.
  std::string settings_when(const std::function<bool(const std::string&)>& done) {
    std::string text;
    eventually([&] { return done(text = file_text(dir + "/profile/settings.json")); }, 2s);
    return text;
  }
};

TEST_F(FiltersWindow, ThePopoverPicksAndStoresPresets) {
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> before = elements_with("aligned-body");
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(eventually([&] { return body_rows(elements_once()).size() >= 2; }));
  const size_t rows_before = body_rows(elements_once()).size();

  ASSERT_TRUE(press_in(*w, "session-toolbar-filter"));
  const std::vector<Element> open = elements_with("filters-popover");
  ASSERT_TRUE(by_id(open, "filters-preset[100]"));
  // The default profile's built-in filter is the one in force.
  size_t checks = 0;
  for (const Element& e : open)
    if (e.path.ends_with("/check") && e.path.find("filters-preset[") != std::string::npos) ++checks;
  EXPECT_EQ(checks, 1u);
  EXPECT_FALSE(by_id(open, "filters-preset[100]/check"));
  const std::string png = dir + "/filters_popover.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "filters_popover.png");

  ASSERT_TRUE(press_in(*w, "filters-preset[100]"));
  EXPECT_TRUE(gone("filters-popover"));
  EXPECT_TRUE(eventually([&] {
    const auto all = elements_once();
    return !all.empty() && by_id(all, "aligned-body") && body_rows(all).size() < rows_before;
  })) << "the picture's rows left";

  ASSERT_TRUE(press_in(*w, "session-toolbar-filter"));
  EXPECT_TRUE(by_id(elements_with("filters-popover"), "filters-preset[100]/check"));
  ASSERT_TRUE(press_in(*w, "filters-edit"));
  ASSERT_TRUE(press_in(*w, "filters-preset-new"));
  ASSERT_TRUE(press_in(*w, "filters-input-name"));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Logs"}));
  // The new filter starts from the one in force: its excludes make way.
  ASSERT_TRUE(press_in(*w, "filters-input-exclude"));
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "*.log"}));
  // Within the store's write delay and a little more.
  std::vector<std::string> excludes;
  const std::string stored = settings_when([&](const std::string& t) {
    excludes.clear();
    auto doc = base::json::parse(t);
    const auto* presets = doc ? doc->find("filter_presets") : nullptr;
    if (!presets) return false;
    for (const auto& p : presets->items())
      if (p.find("name")->text() == "Logs")
        for (const auto& e : p.find("config")->find("exclude")->items()) excludes.push_back(e.text());
    return excludes == std::vector<std::string>{"*.log"};
  });
  EXPECT_EQ(excludes, std::vector<std::string>{"*.log"}) << stored;

  // A user row's menu, then Escape: the menu goes, the popover stays.
  const std::vector<Element> all = elements_with("filters-preset[100]");
  const Element* row = by_id(all, "filters-preset[100]");
  ASSERT_TRUE(row);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + row->x + row->w / 2),
                       std::to_string(w->y + row->y + row->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "3"}));
  ASSERT_FALSE(elements_with("filters-reorder-menu").empty());
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(gone("filters-reorder-menu"));
  EXPECT_TRUE(by_id(elements_once(), "filters-popover")) << "only the menu closed";
}

// With the tabs at the side the toolbar sits in the main column above the
// location row: the button is pressed where it is drawn, and the popover
// keeps the presses on its editor.
TEST_F(FiltersWindow, WithTheTabsAtTheSideTheButtonOpensThePopover) {
  std::ofstream(dir + "/profile/settings.json") << R"({"workbench": {"vertical_tabs": true}})" << "\n";
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_TRUE(eventually([&] { return body_rows(elements_once()).size() >= 2; }));
  ASSERT_TRUE(by_id(elements_once(), "side-list"));
  ASSERT_TRUE(press_in(*w, "session-toolbar-filter"));
  ASSERT_FALSE(elements_with("filters-popover").empty());
  ASSERT_TRUE(press_in(*w, "filters-edit"));
  ASSERT_TRUE(press_in(*w, "filters-preset-new"));
  EXPECT_FALSE(elements_with("filters-input-name").empty()) << "the popover stays open";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
