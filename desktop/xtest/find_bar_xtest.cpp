// The find bar in the real program over the example folders: opened by the
// jig's find request, its toggles remembered in layout.json, the side menu,
// Escape, and a second tab that opens with the remembered toggles.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

const std::vector<std::string> kRowOne = {"find-expand", "find-input", "find-prev",  "find-next",  "find-case",
                                          "find-word",   "find-regex", "find-hex",   "find-scope", "find-diff",
                                          "find-narrow", "find-close"};
const std::vector<std::string> kRowTwo = {"replace-input", "find-replace", "find-replace-all", "find-keep-case"};

class FindBarWindow : public DesktopWindow {
 protected:
  void start_examples(const std::string& theme = "Rarizu Razod") {
    std::ofstream(dir + "/profile/settings.json") << R"({"theme": {"selected": ")" << theme << R"("}})" << "\n";
    const std::string examples = std::string(QUIBRA_SOURCE_DIR) + "/examples";
    w = comparison_with_jig({examples + "/left", examples + "/right"});
    ASSERT_TRUE(w) << "the comparison is shown";
  }
  static bool any_find_id(const std::vector<Element>& all) {
    for (const Element& e : all)
      if (e.path.find("/find-") != std::string::npos || e.path.find("/replace-input") != std::string::npos)
        return true;
    return false;
  }
  bool press(const std::string& id) {
    const auto all = elements_with(id);
    const Element* e = by_id(all, id);
    if (!e) return false;
    const int before = dumped_frame();
    // A synced move to where the pointer already is never ends: leave first.
    xdotool({"mousemove", std::to_string(w->x + w->w / 2), std::to_string(w->y + w->h - 4)});
    usleep(50000);
    const bool clicked = click(*w, *e);
    const bool drawn = frame_after(before);
    EXPECT_TRUE(clicked) << id;
    EXPECT_TRUE(drawn) << id << " frame " << before << " -> " << dumped_frame();
    return clicked && drawn;
  }
  // layout.json's remembered `case_sensitive`, polled for up to 2 s.
  bool stored_case_becomes(bool want) {
    for (int i = 0; i < 40; ++i) {
      std::ifstream f(dir + "/profile/layout.json");
      std::string body((std::istreambuf_iterator<char>(f)), {});
      if (auto doc = base::json::parse(body))
        if (const auto* find = doc->find("find"))
          if (const auto* c = find->find("case_sensitive"); c && c->as_bool() == want) return true;
      usleep(50000);
    }
    return false;
  }
  // A screenshot of one element of the window; with `to_bottom` of the
  // window from the element's top down (the folders' paths above it vary
  // from checkout to checkout).
  std::string shot_of(const std::string& id, const std::string& name, bool to_bottom = false) {
    const auto all = elements_with(id);
    const Element* e = by_id(all, id);
    EXPECT_TRUE(e) << id;
    if (!e) return {};
    const std::string whole = dir + "/whole-" + name, part = dir + "/" + name;
    EXPECT_TRUE(settled_shot(*w, whole));
    const int width = to_bottom ? w->w : e->w, height = to_bottom ? w->h - e->y : e->h;
    EXPECT_TRUE(x.run({"convert", whole, "-crop",
                       std::to_string(width) + "x" + std::to_string(height) + "+" +
                           std::to_string(to_bottom ? 0 : e->x) + "+" + std::to_string(e->y),
                       "+repage", "png:" + part}));
    return part;
  }
  // Folders of three files of 200 lines, each side with one "int" on line
  // 100, so that a hit can be centred with rows to spare on both sides.
  // Every line differs, so that none is folded away.
  void start_long_files() {
    for (const char* side : {"long-left", "long-right"}) {
      fs::create_directories(dir + "/" + side);
      for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        std::ofstream f(dir + "/" + side + "/" + name);
        for (int i = 0; i < 200; ++i)
          f << (i == 100 ? "int " : side[5] == 'l' ? "line " : "row ") << i << "\n";
      }
    }
    w = comparison_with_jig({dir + "/long-left", dir + "/long-right"});
    ASSERT_TRUE(w);
  }
  // The bar opened by the jig with `query` typed into it, once the search
  // in all files shows its indicator.
  std::vector<Element> typed(const std::string& query) {
    jig("request find_request 0");
    EXPECT_FALSE(elements_with("find-input").empty());
    EXPECT_TRUE(xdotool({"type", "--delay", "20", query}));
    return dump_when([](const std::vector<Element>& a) { return by_id(a, "find-scan") != nullptr; });
  }
  // The dump once at least `n` hit-count badges show: the count is in.
  std::vector<Element> badges_shown(int n) {
    return dump_when([n](const std::vector<Element>& a) {
      int badges = 0;
      for (const Element& e : a)
        if (e.path.ends_with("/hit-count-badge")) ++badges;
      return badges >= n;
    });
  }
  // The pairs whose content rows the dump holds, by the id's pair number.
  static std::set<std::string> open_pairs(const std::vector<Element>& all) {
    std::set<std::string> out;
    for (const Element& e : all) {
      const auto at = e.path.rfind("/content-row-");
      if (at == std::string::npos || e.path.find('/', at + 1) != std::string::npos) continue;
      const std::string own = e.path.substr(at + 13);
      out.insert(own.substr(0, own.find('-')));
    }
    return out;
  }
  static std::vector<Element> hit_marks(const std::vector<Element>& all) {
    std::vector<Element> out;
    for (const Element& e : all)
      if (e.path.find("/content-hit[") != std::string::npos) out.push_back(e);
    return out;
  }
  // The hit marks' middles all lie within one row of the body's middle.
  static bool centred(const std::vector<Element>& all) {
    const Element* body = by_id(all, "aligned-body");
    const std::vector<Element> marks = hit_marks(all);
    if (!body || marks.empty()) return false;
    const double middle = body->y + body->h / 2.0;
    for (const Element& m : marks) {
      // The mark's row: its content row is an ancestor.
      const Element* row = nullptr;
      for (const Element& e : all)
        if (e.path.find("/content-row-") != std::string::npos && m.path.starts_with(e.path + "/") &&
            e.path.find('/', e.path.rfind("/content-row-") + 1) == std::string::npos)
          row = &e;
      const double h = row ? row->h : m.h;
      if (std::abs(m.y + m.h / 2.0 - middle) > h) return false;
    }
    return true;
  }
  std::optional<Placed> w;
};

TEST_F(FindBarWindow, TheReplaceRequestOpensBothRowsInBothThemes) {
  for (const std::string theme : {"Rarizu Razod", "Vavarovezod Uvuz"}) {
    SCOPED_TRACE(theme);
    start_examples(theme);
    jig("request find_request 1");
    const auto all = dump_when([](const std::vector<Element>& a) { return by_id(a, "find-keep-case") != nullptr; });
    for (const auto* row : {&kRowOne, &kRowTwo})
      for (const std::string& id : *row) EXPECT_TRUE(by_id(all, id)) << id;
    const Element* bar = by_id(all, "find-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->h, 34 + 30 + 1) << "two rows and the bottom border at scale 1";
    const std::string name = theme == "Vavarovezod Uvuz" ? "find_bar_dark.png" : "find_bar_light.png";
    expect_as_stored(shot_of("find-bar", name, true), name);
    program.stop();
  }
}

TEST_F(FindBarWindow, MatchCaseIsRememberedInTheLayoutFileAndSeedsASecondTab) {
  start_examples();
  jig("request find_request 0");
  ASSERT_FALSE(elements_with("find-case").empty());
  const std::string off = shot_of("find-case", "case-off.png");
  ASSERT_TRUE(press("find-case"));
  EXPECT_TRUE(stored_case_becomes(true));
  ASSERT_TRUE(press("find-case"));
  EXPECT_TRUE(stored_case_becomes(false));
  ASSERT_TRUE(press("find-case"));
  EXPECT_TRUE(stored_case_becomes(true));

  // A second tab: its first opening takes the remembered toggles.
  jig("link quibc://compare?left=" + dir + "/left&right=" + dir + "/right");
  ASSERT_FALSE(dump_when([](const std::vector<Element>& a) { return !any_find_id(a); }).empty());
  jig("request find_request 0");
  ASSERT_FALSE(elements_with("find-case").empty());
  const std::string on = shot_of("find-case", "find_case_selected.png");
  expect_as_stored(on, "find_case_selected.png");
  const auto a = load_png(off), b = load_png(on);
  ASSERT_TRUE(a && b);
  EXPECT_GT(differing_pixels(*a, *b, 48), size_t(a->w * a->h) / 10) << "the selected face differs";
}

TEST_F(FindBarWindow, TheSideMenuSetsTheLeftSideAndTheButtonShowsIt) {
  start_examples();
  jig("request find_request 0");
  ASSERT_FALSE(elements_with("find-scope").empty());
  const std::string both = shot_of("find-scope", "scope-both.png");
  ASSERT_TRUE(press("find-scope"));
  // Off the button, so that its tooltip does not come up over the menu.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w / 2), std::to_string(w->y + w->h - 4)}));
  auto all = elements_with("find-scope-item[1]");
  for (const char* id : {"find-scope-item[0]", "find-scope-item[1]", "find-scope-item[2]"})
    EXPECT_TRUE(by_id(all, id)) << id;
  const Element* menu = by_id(all, "find-scope-menu/level[0]");
  ASSERT_TRUE(menu);
  expect_as_stored(shot_of("find-scope-menu/level[0]", "find_scope_menu.png"), "find_scope_menu.png");
  EXPECT_GE(menu->x, 8);
  ASSERT_TRUE(press("find-scope-item[1]"));
  all = dump_when([](const std::vector<Element>& a) { return !by_id(a, "find-scope-item[1]"); });
  EXPECT_FALSE(by_id(all, "find-scope-menu/level[0]")) << "choosing closes the menu";
  const std::string left = shot_of("find-scope", "find_scope_left.png");
  expect_as_stored(left, "find_scope_left.png");
  const auto a = load_png(both), b = load_png(left);
  ASSERT_TRUE(a && b);
  EXPECT_GT(differing_pixels(*a, *b, 48), 0u) << "the left icon replaced the both-sides one";
}

TEST_F(FindBarWindow, EscapeInTheFindInputClosesTheBar) {
  start_examples();
  jig("request find_request 1");
  ASSERT_FALSE(elements_with("find-keep-case").empty());
  // The input has the focus: typing gives the status a text.
  const auto before = elements();
  const Element* empty = by_id(before, "find-status");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->w, 0) << "an empty needle says nothing";
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "needle"}));
  const auto typed = dump_when([](const std::vector<Element>& a) {
    const Element* s = by_id(a, "find-status");
    return s && s->w > 0;
  });
  const Element* status = by_id(typed, "find-status");
  ASSERT_TRUE(status);
  EXPECT_GT(status->w, 30) << "\"No matches\" in the closed pairs' view";
  // Then the search in all files speaks instead, and the status is blank.
  const auto counted = dump_when([](const std::vector<Element>& a) {
    const Element* s = by_id(a, "find-status");
    return by_id(a, "find-scan") && s && s->w == 0;
  });
  ASSERT_TRUE(by_id(counted, "find-scan"));
  const std::string png = shot_of("find-bar", "find_bar_typed.png");
  expect_as_stored(png, "find_bar_typed.png");
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const auto all = dump_when([](const std::vector<Element>& a) { return !any_find_id(a); });
  EXPECT_FALSE(any_find_id(all));
  EXPECT_TRUE(by_id(all, "aligned-body"));
}

TEST_F(FindBarWindow, EnterStepsThroughTheHitsOpeningEachFileAndCentringTheHit) {
  start_long_files();
  ASSERT_TRUE(by_id(typed("int"), "find-scan"));
  const auto counted = badges_shown(6);
  ASSERT_FALSE(counted.empty()) << "the count never came";
  EXPECT_TRUE(open_pairs(counted).empty()) << "no pair is open yet";
  std::set<std::string> seen;
  // Two hits a file (one a side on the same row), three files, then round
  // to the first file again.
  for (int step = 0; step < 7; ++step) {
    SCOPED_TRACE(step);
    const int before = dumped_frame();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(frame_after(before));
    const size_t want = std::min<size_t>(step / 2 + 1, 3);
    // The pairs shown so far, this dump's with them (one scrolled out of
    // view leaves the dump).
    const auto with = [&](const std::vector<Element>& a) {
      std::set<std::string> all = seen;
      const std::set<std::string> now = open_pairs(a);
      all.insert(now.begin(), now.end());
      return all;
    };
    bool landed = false;
    const auto all = dump_when([&](const std::vector<Element>& a) {
      return landed = with(a).size() >= want && centred(a);
    });
    ASSERT_TRUE(landed) << "the step did not land with its hit in the middle";
    seen = with(all);
    EXPECT_EQ(seen.size(), want) << "each step across files opens the next pair";
    if (step == 2) expect_as_stored(shot_of("aligned-body", "find_step_second_file.png"), "find_step_second_file.png");
  }
}

TEST_F(FindBarWindow, TheIndicatorOpensItsPanelAndSearchAgainStartsOver) {
  start_examples();
  ASSERT_TRUE(by_id(typed("int"), "find-scan"));
  // The finished count: its text stays as it is.
  // A row's badge comes with the count's first result; the examples' count
  // ends within the same pass.
  const auto done = badges_shown(1);
  ASSERT_TRUE(by_id(done, "find-scan-ring"));
  expect_as_stored(shot_of("find-scan", "find_scan_done.png"), "find_scan_done.png");

  ASSERT_TRUE(press("find-scan"));
  auto all = dump_when([](const std::vector<Element>& a) { return by_id(a, "find-scan-again") != nullptr; });
  const Element* panel = by_id(all, "find-scan-panel");
  const Element* indicator = by_id(all, "find-scan");
  ASSERT_TRUE(panel && indicator);
  EXPECT_NEAR(panel->w, 380, 1);
  EXPECT_NEAR(panel->y, indicator->y + indicator->h + 6, 1) << "6 units below the indicator";
  EXPECT_NEAR(panel->x + panel->w, indicator->x + indicator->w, 1) << "right edges aligned";
  expect_as_stored(shot_of("find-scan-panel", "find_scan_panel.png"), "find_scan_panel.png");

  // A click on the indicator while the panel is open closes it for good.
  ASSERT_TRUE(press("find-scan"));
  all = dump_when([](const std::vector<Element>& a) { return !by_id(a, "find-scan-again") && by_id(a, "find-scan"); });
  EXPECT_FALSE(by_id(all, "find-scan-panel"));
  usleep(400000);
  EXPECT_FALSE(by_id(elements(), "find-scan-panel")) << "not reopened by the same click";

  // Open again, then Search Again: the count goes and comes back.
  ASSERT_TRUE(press("find-scan"));
  ASSERT_FALSE(elements_with("find-scan-again").empty());
  const auto again = elements_with("find-scan-again");
  const Element* button = by_id(again, "find-scan-again");
  ASSERT_TRUE(button);
  ASSERT_TRUE(click(*w, *button));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !by_id(elements(), "find-scan");
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the old count was dropped";
  EXPECT_FALSE(elements_with("find-scan").empty()) << "a new count started after the settle time";
}

// A left-only log of 1 TiB, all but its first MiB of text a hole, keeps the
// count running for minutes at 0 % (a percent is 10 GiB to read), so the
// running indicator holds still for its picture; Stop then ends the count.
TEST_F(FindBarWindow, TheIndicatorWhileTheCountRunsAndItsStop) {
  std::ofstream(dir + "/profile/settings.json") << R"({"theme": {"selected": "Rarizu Razod"}})" << "\n";
  for (const char* side : {"huge-left", "huge-right"}) {
    fs::create_directories(dir + "/" + side);
    std::ofstream(dir + "/" + side + "/notes.txt") << "nothing to find here\n";
  }
  {
    const std::string log = dir + "/huge-left/huge.log";
    std::ofstream f(log);
    for (int i = 0; i < 1 << 15; ++i) f << "line " << i << " of the log\n";
    f.close();
    ASSERT_EQ(truncate(log.c_str(), off_t(1) << 40), 0);
  }
  w = comparison_with_jig({dir + "/huge-left", dir + "/huge-right"});
  ASSERT_TRUE(w);
  ASSERT_TRUE(by_id(typed("needle"), "find-scan"));
  expect_as_stored(shot_of("find-scan", "find_scan_running.png"), "find_scan_running.png");

  // Still running after the picture: the panel offers Stop, its bar empty.
  ASSERT_TRUE(press("find-scan"));
  const auto running = dump_when([](const std::vector<Element>& a) { return by_id(a, "find-scan-stop") != nullptr; });
  const Element* stop = by_id(running, "find-scan-stop");
  ASSERT_TRUE(stop) << "the count was running";
  const Element* fill = by_id(running, "find-scan-progress-fill");
  const Element* bar = by_id(running, "find-scan-progress");
  ASSERT_TRUE(bar);
  EXPECT_LE(fill ? fill->w : 0, bar->w / 100 + 1) << "under a percent read";
  ASSERT_TRUE(click(*w, *stop));
  const auto stopped = dump_when([](const std::vector<Element>& a) { return by_id(a, "find-scan-again") != nullptr; });
  EXPECT_TRUE(by_id(stopped, "find-scan-again")) << "Stop ends the count and offers Search Again";
  EXPECT_FALSE(by_id(stopped, "find-scan-progress")) << "no bar once stopped";
}

TEST_F(FindBarWindow, HeaderRowsOfFilesWithHitsShowTheirCounts) {
  start_examples();
  ASSERT_TRUE(by_id(typed("int"), "find-scan"));
  const auto all = badges_shown(6);  // main.c, util.c and util.h, each side
  ASSERT_FALSE(all.empty()) << "the badges never came";
  expect_as_stored(shot_of("aligned-body", "find_hit_badges.png"), "find_hit_badges.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
