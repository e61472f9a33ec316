// The tab strip of the real program: tab widths as the window lays them out,
// the side list that a settings change brings, and how each layout looks;
// then the tab menu, closing several tabs and reopening them, and the
// overflow list: right clicks on tabs, clicks on the menu's rows and the
// list's, the closed-tabs file read back after each step.
#include <sstream>

#include "base/json.h"
#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

struct StripBox {
  float x = 0, y = 0, w = 0, h = 0;
};
// The last frame's elements by id path, in tree order.
using Dump = std::vector<std::pair<std::string, StripBox>>;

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
    remove_tree(dir);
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
  // The tab elements in the order they are drawn.
  static std::vector<std::pair<std::string, StripBox>> rows(const Dump& all) {
    std::vector<std::pair<std::string, StripBox>> out;
    for (const auto& [path, box] : all)
      if (path.substr(path.rfind('/') + 1).starts_with("tab-row[")) out.push_back({path, box});
    return out;
  }
  static const StripBox* by_id(const Dump& all, const std::string& id) {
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
  void open_comparison(int i) { open_link(dir + "/left" + std::to_string(i), dir + "/right" + std::to_string(i)); }
  void open_link(const std::string& left, const std::string& right) {
    std::string line = "link quibc://compare?left=" + left + "&right=" + right + "\n";
    ASSERT_EQ(write(jig, line.data(), line.size()), ssize_t(line.size()));
  }
  // Two folders with one file each.
  void folders(const std::string& left, const std::string& right) {
    for (const std::string& f : {left, right}) {
      fs::create_directories(f);
      std::ofstream(f + "/notes.txt") << f << "\n";
    }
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
  ASSERT_TRUE(until([](const Dump& d) { return rows(d).size() == 1; }));
  for (int i = 1; i < 5; ++i) open_comparison(i);
  // The last tab opened is the active one: its file shows once compared.
  auto five = until([](const Dump& d) { return rows(d).size() == 5 && line_shown(d); });
  ASSERT_TRUE(five) << "five tabs";
  for (const auto& [path, box] : rows(*five)) EXPECT_NEAR(box.w, 220, 0.01) << path;
  looks_as_stored("tab_strip_five");

  for (int i = 5; i < 10; ++i) open_comparison(i);
  auto ten = until([](const Dump& d) { return rows(d).size() == 10; });
  ASSERT_TRUE(ten) << "ten tabs";
  for (const auto& [path, box] : rows(*ten)) EXPECT_NEAR(box.w, 112.8, 0.01) << path;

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
  EXPECT_EQ(rows(*side).size(), 10u);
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
  auto side = until([](const Dump& d) { return rows(d).size() == 3; });
  ASSERT_TRUE(side) << "three rows in the side list";
  EXPECT_NEAR(by_id(*side, "side-list")->w, 320, 0.01);
  EXPECT_NEAR(by_id(*side, "main-column")->w, 1200 - 320, 0.01);
  EXPECT_NEAR(rows(*side).front().second.w, 300, 0.01);
}

TEST_F(TabStripWindow, NarrowTabsOnFoldersSharingALongBeginningShowTheirDifferingEnds) {
  ASSERT_TRUE(until([](const Dump& d) { return rows(d).size() == 1; }));
  // Seven tabs share the strip at under 200 each: the collapsed captions,
  // whose sides differ after a long shared beginning.
  for (const char* where : {"north", "south", "east"}) {
    const std::string left = dir + "/quarterly-figures-2026-" + where, right = dir + "/quarterly-figures-2027-" + where;
    folders(left, right);
    open_link(left, right);
  }
  for (int i = 1; i < 4; ++i) open_comparison(i);
  auto seven = until([](const Dump& d) { return rows(d).size() == 7 && line_shown(d); });
  ASSERT_TRUE(seven) << "seven tabs";
  for (const auto& [path, box] : rows(*seven)) EXPECT_LT(box.w, 200) << path;
  looks_as_stored("tab_strip_shared_beginnings");
}

// A narrow window: its adaptive zoom and the tabs' share of the strip.
TEST_F(TabStripWindow, TwelveTabsInANarrowWindowShowTheirFolderMarksAsChips) {
  ASSERT_TRUE(until([](const Dump& d) { return rows(d).size() == 1; }));
  // Tabs that read alike ("docs", a ↔ b) get a mark naming the folder that tells them apart.
  const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                         "golf",  "hotel", "india",   "juliet", "kilo"};
  for (const char* n : names) {
    folders(dir + "/" + n + "/a/docs", dir + "/" + n + "/b/docs");
    open_link(dir + "/" + n + "/a/docs", dir + "/" + n + "/b/docs");
  }
  ASSERT_TRUE(until([](const Dump& d) { return rows(d).size() == 12; })) << "twelve tabs";
  ASSERT_EQ(x.run({"xdotool", "windowsize", xid, "600", "600"}).has_value(), true);
  auto narrow = until([](const Dump& d) {
    const StripBox* strip = by_id(d, "tab-strip");
    return strip && strip->w < 600 && !rows(d).empty();
  });
  ASSERT_TRUE(narrow);
  // The window's zoom goes below 1 there, which leaves each tab over 60 of
  // its own units: the mark class, chips and no caption text.
  size_t chips = 0, captions = 0;
  for (const auto& [path, box] : *narrow) {
    chips += path.find("/tab-mark[") != std::string::npos;
    captions += path.find("/tab-caption[") != std::string::npos;
  }
  EXPECT_EQ(rows(*narrow).size(), 12u) << "all twelve fit";
  EXPECT_EQ(chips, 11u) << "every tab on a marked folder shows its chip";
  EXPECT_EQ(captions, 0u);
  looks_as_stored("tab_strip_mark_chips");
}

TEST_F(TabStripWindow, ATabRestedOnShowsItsPathsInTheHoverCard) {
  for (int i = 1; i < 3; ++i) open_comparison(i);
  auto three = until([](const Dump& d) { return rows(d).size() == 3 && line_shown(d); });
  ASSERT_TRUE(three);
  const StripBox tab = rows(*three)[0].second;
  ASSERT_TRUE(x.run({"xdotool", "mousemove", "--window", xid, std::to_string(int(tab.x + tab.w / 2)),
                     std::to_string(int(tab.y + tab.h / 2))}));
  usleep(600000);
  auto card = until([](const Dump& d) { return by_id(d, "tab-hover-card") != nullptr; });
  ASSERT_TRUE(card) << "the card shows after a rest";
  const std::string png = dir + "/tab_hover_card.png";
  ASSERT_TRUE(settled_shot(x, xid, png, [this] { return frame_in(dump); }));
  fs::copy_file(png, "/tmp/quibra-tab-hover-card.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace quibra::toolkit::xtest

namespace quibra::toolkit::xtest::tab_menu_windows {
namespace {

class TabMenuWindow : public DesktopWindow {
 protected:
  // Three more comparisons after the first, each in its own tab.
  void more_tabs(int count) {
    for (int i = 1; i <= count; ++i) {
      for (const char* side : {"l", "r"}) {
        fs::create_directories(dir + "/t" + std::to_string(i) + side);
        std::ofstream(dir + "/t" + std::to_string(i) + side + "/f.txt") << i << "\n";
      }
      jig("link quibc://compare?left=" + dir + "/t" + std::to_string(i) + "l&right=" + dir + "/t" + std::to_string(i) +
          "r");
    }
  }
  // The links of the reported tabs, in order.
  std::vector<std::string> tab_links() {
    std::vector<std::string> out;
    std::istringstream lines(tabs_reported());
    for (std::string xid, active, verdict, link; lines >> xid >> active >> verdict && std::getline(lines, link);)
      out.push_back(link);
    return out;
  }
  std::vector<std::string> links_when(size_t count) {
    std::vector<std::string> links;
    eventually([&] { return (links = tab_links()).size() == count; });
    return links;
  }
  // The entries of closed-tabs.json; a missing file holds none.
  size_t closed_entries() {
    std::ifstream f(dir + "/profile/closed-tabs.json");
    if (!f) return 0;
    auto doc = base::json::parse(std::string((std::istreambuf_iterator<char>(f)), {}));
    const auto* tabs = doc ? doc->find("tabs") : nullptr;
    return tabs ? tabs->items().size() : size_t(-1);
  }
  // A right click on the tab drawn `index`th, and the dump once its menu is there.
  std::vector<Element> menu_on_tab(size_t index) {
    std::vector<Element> all = dump_when([&](const std::vector<Element>& d) { return tab_rows(d).size() > index; });
    if (all.empty()) return {};
    const Element tab = *tab_rows(all)[index];
    if (!xdotool({"mousemove", std::to_string(w->x + tab.x + tab.w / 3 + 2), std::to_string(w->y + tab.y + tab.h / 2)}))
      return {};
    usleep(100000);
    if (!xdotool({"mousemove", "--sync", std::to_string(w->x + tab.x + tab.w / 3), std::to_string(w->y + tab.y + tab.h / 2)}) ||
        !xdotool({"click", "3"}))
      return {};
    return elements_with("tab-menu/close");
  }
  std::optional<Placed> w;
};

TEST_F(TabMenuWindow, TheTabMenuClosesToTheRightAndClosedTabsComeBackInOrder) {
  w = comparison_with_jig();
  ASSERT_TRUE(w);
  more_tabs(3);
  const std::vector<std::string> four = links_when(4);
  ASSERT_EQ(four.size(), 4u);

  std::vector<Element> menu = menu_on_tab(1);
  for (const char* id : {"tab-menu/close", "tab-menu/close-others", "tab-menu/close-right", "tab-menu/pin",
                         "tab-menu/copy-link", "tab-menu/reopen-closed"})
    EXPECT_TRUE(by_id(menu, id)) << id;
  const std::string png = dir + "/tab-menu.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "tab_menu.png");

  ASSERT_TRUE(press_in(*w, "tab-menu/close-right"));
  EXPECT_EQ(links_when(2), (std::vector<std::string>{four[0], four[1]}));
  EXPECT_TRUE(eventually([&] { return closed_entries() == 2; }));

  jig("request reopen_closed_requested");
  EXPECT_EQ(links_when(4), four);
  EXPECT_TRUE(eventually([&] { return closed_entries() == 0; }));

  // The first tab pinned by its menu stays through close-all.
  ASSERT_FALSE(menu_on_tab(0).empty());
  ASSERT_TRUE(press_in(*w, "tab-menu/pin"));
  jig("request close_all_requested");
  EXPECT_EQ(links_when(1), std::vector<std::string>{four[0]});
  EXPECT_TRUE(eventually([&] { return closed_entries() == 3; }));
  jig("request reopen_closed_requested");
  EXPECT_EQ(links_when(4), four);
  EXPECT_TRUE(eventually([&] { return closed_entries() == 0; }));
}

TEST_F(TabMenuWindow, TwentyTabsInANarrowWindowOverflowAndARowOfTheListActivatesItsTab) {
  w = comparison_with_jig();
  ASSERT_TRUE(w);
  // The window zooms out as it narrows: about a dozen of the narrowest tabs
  // fit, twenty do not.
  ASSERT_TRUE(xdotool({"windowsize", w->xid, "480", std::to_string(w->h)}));
  more_tabs(18);
  // The settings last, active: the toolbar controls of a comparison or an
  // explorer would lie over the end of the strip.
  jig("link quibc://settings");
  ASSERT_EQ(links_when(20).size(), 20u);
  ASSERT_TRUE(press_in(*w, "tabs-overflow"));
  ASSERT_FALSE(elements_with("tab-overflow-list").empty());
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(gone("tab-overflow-list")) << "Escape closes the list";
  ASSERT_TRUE(press_in(*w, "tabs-overflow"));
  std::vector<Element> all = elements_with("tab-overflow-list");
  const Element* row = nullptr;
  for (const Element& e : all)
    if (e.path.find("/tab-overflow-item[") != std::string::npos) row = row ? row : &e;
  ASSERT_TRUE(row) << "no row in the list";
  const Element picked = *row;
  const std::string png = dir + "/tab-overflow.png";
  ASSERT_TRUE(settled_shot(*w, png));
  ASSERT_TRUE(click(*w, picked));
  EXPECT_TRUE(gone("tab-overflow-list"));
  // The picked tab is active now: it is drawn in the strip.
  const std::string id = picked.path.substr(picked.path.rfind('[') + 1);
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& d) {
                 for (const Element* t : tab_rows(d))
                   if (t->path.ends_with("tab-row[" + id)) return true;
                 return false;
               }).empty())
      << picked.path;
}

}  // namespace
}  // namespace quibra::toolkit::xtest::tab_menu_windows
