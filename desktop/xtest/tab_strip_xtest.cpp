// The tab strip of the real program: tab widths as the window lays them out,
// the side list that a settings change brings, and how each layout looks.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};
// The last frame's elements by id path, in tree order.
using Dump = std::vector<std::pair<std::string, Box>>;

class TabStripWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
    dump = dir + "/elements.json";
    fs::create_directories(dir + "/profile");
    std::ofstream(dir + "/profile/settings.json") << settings_json() << "\n";
    if (!layout_json().empty()) std::ofstream(dir + "/profile/layout.json") << layout_json() << "\n";
    for (int i = 0; i < 10; ++i)
      for (const char* side : {"left", "right"}) {
        fs::create_directories(dir + "/" + side + std::to_string(i));
        std::ofstream(dir + "/" + side + std::to_string(i) + "/notes.txt") << side << i << "\n";
      }
    fifo = dir + "/jig";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir + "/run");
    program = x.spawn({QUIBC_DESKTOP, dir + "/left0", dir + "/right0"},
                      {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "QUIBRA_ELEMENT_DUMP=" + dump,
                               "XDG_RUNTIME_DIR=" + dir + "/run", "QUIBRA_JIG_REQUESTS=" + fifo},
                       .merge_stderr = true});
    auto found = window_of(x, program.pid);
    ASSERT_TRUE(found) << "no window";
    xid = *found;
    jig = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(jig, 0);
  }
  // The profile the program starts with.
  virtual std::string settings_json() const { return "{}"; }
  virtual std::string layout_json() const { return ""; }

  void TearDown() override {
    if (jig >= 0) close(jig);
    program.stop();
    fs::remove_all(dir);
  }

  Dump elements() {
    std::ifstream f(dump);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    Dump out;
    if (auto doc = base::json::parse(body))
      if (const auto* list = doc->find("elements"))
        for (const auto& e : list->items()) {
          auto num = [&](const char* k) { return e.find(k)->as_f32().value_or(0); };
          out.push_back({e.find("path")->text(), {num("x"), num("y"), num("width"), num("height")}});
        }
    return out;
  }
  static const Box* by_id(const Dump& all, const std::string& id) {
    for (const auto& [path, box] : all)
      if (path == id || path.ends_with("/" + id)) return &box;
    return nullptr;
  }
  // The frames' dumps until one satisfies `done`.
  std::optional<Dump> until(const std::function<bool(const Dump&)>& done) {
    Dump all;
    if (eventually([&] {
          all = elements();
          return !all.empty() && done(all);
        }))
      return all;
    return std::nullopt;
  }
  // The active tab's file shown inline, its line in the body.
  static bool line_shown(const Dump& all) {
    return std::ranges::any_of(all, [](const auto& e) { return e.first.find("/content-row-") != std::string::npos; });
  }
  void open_comparison(int i) {
    std::string line = "link quibc://compare?left=" + dir + "/left" + std::to_string(i) + "&right=" + dir +
                       "/right" + std::to_string(i) + "\n";
    ASSERT_EQ(write(jig, line.data(), line.size()), ssize_t(line.size()));
  }
  // Once the screen has settled, it against the stored picture.
  void looks_as_stored(const std::string& name) {
    const std::string png = dir + "/" + name + ".png";
    ASSERT_TRUE(settled_shot(x, xid, png, [this] { return frame_in(dump); }));
    expect_as_stored(png, name + ".png");
  }

  XSession x{1400, 900};
  std::string dir, dump, fifo, xid;
  int jig = -1;
  Child program;
};

TEST_F(TabStripWindow, TabsShareTheStripHeldAt220AndTheSideListReplacesTheBar) {
  ASSERT_TRUE(until([](const Dump& d) { return by_id(d, "tab[0]") != nullptr; }));
  for (int i = 1; i < 5; ++i) open_comparison(i);
  // The last tab opened is the active one: its file shows once compared.
  auto five = until([](const Dump& d) { return by_id(d, "tab[4]") && line_shown(d); });
  ASSERT_TRUE(five) << "five tabs";
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(by_id(*five, "tab[" + std::to_string(i) + "]")->w, 220, 0.01) << i;
  looks_as_stored("tab_strip_five");

  for (int i = 5; i < 10; ++i) open_comparison(i);
  auto ten = until([](const Dump& d) { return by_id(d, "tab[9]") != nullptr; });
  ASSERT_TRUE(ten) << "ten tabs";
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(by_id(*ten, "tab[" + std::to_string(i) + "]")->w, 112.8, 0.01) << i;

  std::ofstream(dir + "/profile/settings.json") << R"({"workbench": {"vertical_tabs": true}})" << "\n";
  auto side = until([](const Dump& d) { return by_id(d, "side-list") && line_shown(d); });
  ASSERT_TRUE(side) << "the settings change reaches the window";
  EXPECT_FALSE(by_id(*side, "tab-bar"));
  EXPECT_NEAR(by_id(*side, "side-list")->w, 240, 0.01);
  std::vector<std::string> body;
  for (const auto& [path, box] : *side)
    if (path.ends_with("/body/side-list") || path.ends_with("/body/main-column")) body.push_back(path);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_TRUE(body[0].ends_with("side-list"));
  for (const char* inside : {"main-column/toolbar", "main-column/location-row"}) {
    bool found = false;
    for (const auto& [path, box] : *side) found = found || path.ends_with(inside);
    EXPECT_TRUE(found) << inside;
  }
  EXPECT_TRUE(by_id(*side, "tab-row[9]"));
  looks_as_stored("tab_strip_side_list");
}

// A side list dragged wider in an earlier run: its width comes from the layout store.
class StoredSideListWindow : public TabStripWindow {
 protected:
  std::string settings_json() const override { return R"({"workbench": {"vertical_tabs": true}})"; }
  std::string layout_json() const override { return R"({"tab_sidebar_width": 320})"; }
};

TEST_F(StoredSideListWindow, TheSideListStartsAtItsStoredWidth) {
  for (int i = 1; i < 3; ++i) open_comparison(i);
  auto side = until([](const Dump& d) { return by_id(d, "tab-row[2]") != nullptr; });
  ASSERT_TRUE(side) << "three rows in the side list";
  EXPECT_NEAR(by_id(*side, "side-list")->w, 320, 0.01);
  EXPECT_NEAR(by_id(*side, "main-column")->w, 1200 - 320, 0.01);
  EXPECT_NEAR(by_id(*side, "tab-row[0]")->w, 300, 0.01);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
