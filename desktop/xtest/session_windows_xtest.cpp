// One comparison in two windows of the real program: a swap asked for in
// one window swaps the sides in both, and a tab detached while its folders
// are still being scanned goes on with the same coordinator in its new
// window. Each window's element dump is read on its own.
#include <set>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class SessionWindows : public DesktopWindow {
 protected:
  std::vector<std::pair<std::string, std::string>> tabs() { return tab_windows(); }
  std::string window_showing(const std::string& link_part) {
    for (const auto& [xid, link] : tabs())
      if (link.find(link_part) != std::string::npos) return xid;
    return {};
  }
  // The dump of window n once `ok` holds for it, within about 20 s.
  std::vector<Element> dump_of_when(int n, const std::function<bool(const std::vector<Element>&)>& ok) {
    for (int i = 0; i < 400; ++i) {
      if (fs::exists(dump_of(n))) {
        std::vector<Element> all = elements_in(dump_of(n));
        if (ok(all)) return all;
      }
      usleep(50000);
    }
    return {};
  }
  // Header rows with nothing on the left and nothing on the right.
  static std::pair<size_t, size_t> one_sided(const std::vector<Element>& all) {
    return {rows_empty_on(all, 0).size(), rows_empty_on(all, 1).size()};
  }
  static void files(const std::string& folder, std::initializer_list<const char*> names) {
    fs::create_directories(folder);
    for (const char* name : names) std::ofstream(folder + "/" + name) << name << "\n";
  }
  void shot_of(const std::string& xid, const std::string& name) {
    Placed w;
    w.xid = xid;
    ASSERT_TRUE(settled_shot(w, dir + "/" + name));
    fs::copy_file(dir + "/" + name, "/tmp/quibra-windows-" + name, fs::copy_options::overwrite_existing);
  }
};

TEST_F(SessionWindows, ASwapInOneWindowSwapsTheSidesInBothAndTheHistoryKeepsTheNewOrientation) {
  // One file only on the left against two only on the right, at the top
  // and in a sub-folder, so a swap shows in the rows of either window.
  const std::string wl = dir + "/wl", wr = dir + "/wr";
  for (const std::string& at : {std::string(), std::string("/sub")}) {
    files(wl + at, {"only-left.txt", "both.txt"});
    files(wr + at, {"only-right-1.txt", "only-right-2.txt"});
    std::ofstream(wr + at + "/both.txt") << "changed\n";
  }
  start_with_jig({wl, wr});
  ASSERT_TRUE(find_window());
  const auto before_a = dump_of_when(1, [](const auto& all) {
    auto [left_empty, right_empty] = one_sided(all);
    return left_empty >= 2 && right_empty >= 1;
  });
  ASSERT_FALSE(before_a.empty()) << "window A's rows";
  const auto [a_left_empty, a_right_empty] = one_sided(before_a);
  ASSERT_GT(a_left_empty, a_right_empty);

  // Window B shows the sub-folder of A's comparison: it joins A's session.
  jig("request new_window_requested");
  ASSERT_FALSE(dump_of_when(2, [](const auto& all) { return !all.empty(); }).empty()) << "window B draws";
  jig("link quibc://compare?left=" + wl + "/sub&right=" + wr + "/sub", false);
  const auto before_b = dump_of_when(2, [](const auto& all) {
    auto [left_empty, right_empty] = one_sided(all);
    return left_empty == 2 && right_empty == 1;
  });
  ASSERT_FALSE(before_b.empty()) << "window B shows the sub-folder";
  EXPECT_EQ(threads_named(program.pid, "quibra-coordina"), 1) << "one session for both windows";

  const std::string a = window_showing("wl&"), b = window_showing("wl/sub");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_NE(a, b);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", a}));
  usleep(300000);  // the focus change reaches the program's loop
  jig("request swap_requested", false);

  // Both windows now show the right-only names on the left.
  const auto after_a = dump_of_when(1, [&](const auto& all) {
    auto [left_empty, right_empty] = one_sided(all);
    return left_empty == a_right_empty && right_empty == a_left_empty;
  });
  EXPECT_FALSE(after_a.empty()) << "window A swapped";
  const auto after_b = dump_of_when(2, [](const auto& all) {
    auto [left_empty, right_empty] = one_sided(all);
    return left_empty == 1 && right_empty == 2;
  });
  EXPECT_FALSE(after_b.empty()) << "window B swapped with it";
  shot_of(a, "swap_a.png");
  shot_of(b, "swap_b.png");

  // The history holds the comparison once, the way round it is now shown.
  std::ifstream in(dir + "/profile/history.json");
  std::string body((std::istreambuf_iterator<char>(in)), {});
  auto doc = base::json::parse(body);
  ASSERT_TRUE(doc) << body;
  std::vector<std::string> uris;
  for (const auto& e : doc->find("entries")->items()) {
    // The stored links are URL-encoded.
    const std::string raw = e.find("uri")->text();
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
      if (raw[i] == '%' && i + 2 < raw.size()) {
        text += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        text += raw[i] == '+' ? ' ' : raw[i];
      }
    uris.push_back(text);
  }
  const auto count = [&](const std::string& part) {
    return std::count_if(uris.begin(), uris.end(), [&](const std::string& u) { return u.find(part) != u.npos; });
  };
  EXPECT_EQ(count("left=" + wr + "&right=" + wl), 1) << body;
  EXPECT_EQ(count("left=" + wl), 0) << "nothing under the old orientation: " << body;
  EXPECT_EQ(uris.size(), 2u) << "one entry per tab shown: " << body;
}

TEST_F(SessionWindows, ATabDetachedWhileScanningKeepsItsCoordinatorAndItsRowsAppearInTheNewWindow) {
  const std::string bl = dir + "/big-left", br = dir + "/big-right";
  for (int folder = 0; folder < 40; ++folder)
    for (const std::string& side : {bl, br}) {
      const std::string at = side + "/d" + std::to_string(folder);
      fs::create_directories(at);
      for (int i = 0; i < 100; ++i) std::ofstream(at + "/f" + std::to_string(i) + ".txt") << side << i << "\n";
    }
  files(bl, {"a-left-only.txt"});
  start_with_jig({dir + "/left", dir + "/right"});
  ASSERT_TRUE(find_window());
  ASSERT_FALSE(elements_with("aligned-body").empty());
  jig("link quibc://compare?left=" + bl + "&right=" + br, false);
  jig("request detach_request active", false);

  // The new window is the second to draw; its rows come as the scan goes on.
  const auto moved = dump_of_when(2, [](const auto& all) { return body_rows(all).size() >= 10; });
  ASSERT_FALSE(moved.empty()) << "the detached tab's rows in the new window";
  EXPECT_EQ(threads_named(program.pid, "quibra-coordina"), 2) << "the first tab's and the moved tab's, no third";
  const std::string a = window_showing(dir + "/left&"), b = window_showing("big-left");
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b) << "the tab is in a window of its own";
  for (const auto& [xid, link] : tabs()) EXPECT_TRUE(xid == b || link.find("big-left") == link.npos) << link;
  shot_of(b, "detached.png");
  // The first window no longer shows it.
  const auto left_behind = dump_of_when(1, [](const auto& all) { return by_id(all, "aligned-body") != nullptr; });
  EXPECT_FALSE(left_behind.empty());
}

}  // namespace
}  // namespace quibra::toolkit::xtest
