// The tab, window and difference commands on their default keys in the
// real program: new, next, previous and closed tabs, a second window opened
// and closed, and F7 and Shift+F7 stepping through the example comparison.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

class CommandKeysWindow : public SelectionWindow {
 protected:
  struct TabLine {
    std::string window;
    bool active = false;
    std::string link;
  };
  // Every window's tabs as the jig reports them, in order.
  std::vector<TabLine> tab_lines() {
    std::vector<TabLine> out;
    std::istringstream lines(tabs_reported());
    for (std::string xid, active, verdict, link; lines >> xid >> active >> verdict && std::getline(lines, link);)
      out.push_back({xid, active == "1", link.empty() ? link : link.substr(1)});
    return out;
  }
  // The tab lines once `ok` holds for them; empty when they never do.
  std::vector<TabLine> tabs_when(const std::function<bool(const std::vector<TabLine>&)>& ok) {
    std::vector<TabLine> seen;
    if (eventually([&] {
          seen = tab_lines();
          return ok(seen);
        }))
      return seen;
    return {};
  }
  static std::optional<size_t> active_index(const std::vector<TabLine>& tabs) {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].active) return i;
    return std::nullopt;
  }
  static size_t windows_in(const std::vector<TabLine>& tabs) {
    std::set<std::string> xids;
    for (const TabLine& t : tabs) xids.insert(t.window);
    return xids.size();
  }
  // The tab stand-ins of the strip in the last frame.
  static size_t tabs_drawn(const std::vector<Element>& all) {
    size_t n = 0;
    for (const Element& e : all) {
      const std::string_view last = std::string_view(e.path).substr(e.path.rfind('/') + 1);
      n += last.starts_with("tab-row[") && last.ends_with("]");
    }
    return n;
  }
  // Where the focus is: the content row of the focused line, else the
  // header row with the focus ring; none without a focus.
  static std::optional<std::string> focus_at(const std::vector<Element>& all) {
    const auto row_of = [](const std::string& path, const std::string& row) -> std::optional<std::string> {
      const size_t at = path.rfind(row);
      if (at == std::string::npos) return std::nullopt;
      return path.substr(at + 1, path.find('/', at + 1) - at - 1);
    };
    for (const Element& e : all)
      if (e.path.ends_with("/content-focus")) return row_of(e.path, "/content-row-");
    for (const Element& e : all)
      if (e.path.ends_with("/aligned-focus")) return row_of(e.path, "/aligned-row[");
    return std::nullopt;
  }
  // The focus once `ok` holds for it; none when it never does.
  std::optional<std::string> focus_when(const std::function<bool(const std::optional<std::string>&)>& ok) {
    std::optional<std::string> seen;
    dump_when([&](const std::vector<Element>& all) {
      seen = focus_at(all);
      return ok(seen);
    });
    return ok(seen) ? seen : std::nullopt;
  }
  // The command history as the program last wrote it, for a failure's
  // message.
  std::string ran() { return file_text(dir + "/profile/command_history.json"); }
  // A still screenshot kept as /tmp/quibra-<name> for a look.
  void shot_as_is(const std::string& name) {
    const std::string png = dir + "/" + name;
    ASSERT_TRUE(settled_shot(w, png));
    fs::copy_file(png, "/tmp/quibra-" + name, fs::copy_options::overwrite_existing);
  }
};

// A new tab is an empty explorer, dropped once another tab is made active;
// the comparison opened after it takes its place.
TEST_F(CommandKeysWindow, CtrlTNewTabCtrlTabAndCtrlShiftTabMoveAndCtrlWCloses) {
  examples(/*with_jig=*/true);
  started();
  ASSERT_FALSE(settled(5).empty());
  ASSERT_EQ(tab_lines().size(), 1u);

  ASSERT_TRUE(key("ctrl+t"));
  std::vector<TabLine> tabs = tabs_when([](const auto& t) { return t.size() == 2 && t[1].active; });
  ASSERT_EQ(tabs.size(), 2u) << "Ctrl+T adds a tab and makes it active";
  EXPECT_NE(tabs[1].link.find("explore"), std::string::npos) << tabs[1].link;
  EXPECT_FALSE(dump_when([](const auto& all) { return tabs_drawn(all) == 2; }).empty()) << "the strip shows two tabs";
  shot_as_is("commands_new_tab.png");

  jig("link quibc://compare?left=" + dir + "/third-left&right=" + dir + "/third-right", false);
  tabs = tabs_when([](const auto& t) { return t.size() == 2 && t[1].active && t[1].link.find("third") != t[1].link.npos; });
  ASSERT_EQ(tabs.size(), 2u) << "the comparison takes the empty tab's place";
  ASSERT_TRUE(key("ctrl+Tab"));
  EXPECT_EQ(active_index(tabs_when([](const auto& t) { return active_index(t) == 0u; })), 0u)
      << "Ctrl+Tab from the last tab goes to the first; ran: " << ran();
  ASSERT_TRUE(key("ctrl+shift+Tab"));
  EXPECT_EQ(active_index(tabs_when([](const auto& t) { return active_index(t) == 1u; })), 1u)
      << "Ctrl+Shift+Tab from the first goes to the last; ran: " << ran();

  ASSERT_TRUE(key("ctrl+w"));
  tabs = tabs_when([](const auto& t) { return t.size() == 1; });
  ASSERT_EQ(tabs.size(), 1u) << "Ctrl+W closes the active tab";
  EXPECT_NE(tabs[0].link.find("examples/left"), std::string::npos) << "the first comparison stays: " << tabs[0].link;
  EXPECT_FALSE(dump_when([](const auto& all) { return tabs_drawn(all) == 1; }).empty());
}

TEST_F(CommandKeysWindow, CtrlShiftNOpensASecondWindowAndCtrlShiftWClosesIt) {
  examples(/*with_jig=*/true);
  started();
  ASSERT_FALSE(settled(5).empty());
  ASSERT_TRUE(key("ctrl+shift+n"));
  std::vector<TabLine> tabs = tabs_when([](const auto& t) { return windows_in(t) == 2; });
  ASSERT_EQ(windows_in(tabs), 2u) << "a second window; ran: " << ran();
  std::string second;
  for (const TabLine& t : tabs)
    if (t.window != w.xid) second = t.window;
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(elements_in(dump_of(2)).empty()) << "the second window draws";
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", second}));
  usleep(300000);  // the focus change reaches the program's loop
  ASSERT_TRUE(key("ctrl+shift+w"));
  tabs = tabs_when([](const auto& t) { return windows_in(t) == 1; });
  ASSERT_EQ(windows_in(tabs), 1u) << "Ctrl+Shift+W closes the window it is pressed in; ran: " << ran();
  EXPECT_EQ(tabs[0].window, w.xid) << "the first window stays";
  EXPECT_EQ(program.wait_exit(0ms), std::nullopt) << "the program runs on";
}

// From no focus, F7 focuses the first differing file and opens it; the
// next F7s go into a file's changed lines and on to the next file, and
// Shift+F7 goes back to a place an F7 had reached before.
TEST_F(CommandKeysWindow, F7StepsToTheNextDifferenceAndShiftF7Back) {
  examples();
  started();
  ASSERT_FALSE(settled(8).empty());
  ASSERT_FALSE(focus_at(elements()));
  std::vector<std::string> steps;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(key("F7"));
    const auto at = focus_when([&](const auto& f) { return f && std::ranges::find(steps, *f) == steps.end(); });
    ASSERT_TRUE(at) << "F7 number " << i + 1 << " moves the focus on from " << (steps.empty() ? "nothing" : steps.back());
    steps.push_back(*at);
  }
  EXPECT_TRUE(steps.back().starts_with("content-row-")) << "into a file's changed lines: " << steps.back();
  shot_as_is("commands_f7_third.png");
  ASSERT_TRUE(key("shift+F7"));
  const auto back = focus_when([&](const auto& f) { return f && (*f == steps[0] || *f == steps[1]); });
  EXPECT_TRUE(back) << "Shift+F7 goes back from " << steps[2] << " to " << steps[0] << " or " << steps[1];
  shot_as_is("commands_shift_f7.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
