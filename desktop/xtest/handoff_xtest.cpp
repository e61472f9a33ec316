// Hand-offs as a user meets them: quibc and quibc-desktop under Xvfb with
// openbox, each test in its own profile and runtime folder. The desktop is
// started by quibc, so the tests find it by its windows and read its tabs
// through the test jig's report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "toolkit/xtest/harness.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TabLine {
  std::string xid;
  bool active = false;
  std::string verdict;  // "-" without a comparison
  std::string link;
};

struct Ran {
  std::optional<int> status;
  std::string out;
  std::chrono::milliseconds took{0};
};

class DesktopHandoff : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
    fs::create_directories(dir + "/profile");
    fs::create_directories(dir + "/run");
    std::ofstream(dir + "/profile/settings.json") << "{}\n";
    fifo = dir + "/jig";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (jig >= 0) {
      // The program quits with the jig's Quit; Xvfb's end stops it otherwise.
      (void)!write(jig, "quit\n", 5);
      close(jig);
    }
    for (Child& c : children) c.wait_exit(60s);
    // A desktop that quibc started is not our child: it has ended once its
    // socket file is gone.
    for (auto until = Clock::now() + 60s; Clock::now() < until && any_socket(dir + "/run");) usleep(20000);
    remove_tree(dir);
  }
  static bool any_socket(const std::string& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_socket()) return true;
    return false;
  }
  std::vector<std::string> env() const {
    return {"QUIBC_PROFILE_DIR=" + dir + "/profile", "XDG_RUNTIME_DIR=" + dir + "/run",
            "QUIBRA_JIG_REQUESTS=" + fifo, "QUIBRA_ELEMENT_DUMP=" + dir + "/elements.json"};
  }
  std::string folder(const std::string& name, const std::string& content = "same\n") {
    fs::create_directories(dir + "/" + name);
    std::ofstream(dir + "/" + name + "/file.txt") << content;
    return dir + "/" + name;
  }
  // Runs a program to its end (at most 30 s).
  Ran run(std::vector<std::string> argv) {
    Ran r;
    auto t0 = Clock::now();
    Child c = x.spawn(argv, {.env = env(), .merge_stderr = true});
    auto until = t0 + 30s;
    while (!r.status && Clock::now() < until) {
      if (auto line = c.read_line(100ms)) r.out += *line + "\n";
      r.status = c.wait_exit(0ms);
    }
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    while (auto line = c.read_line(50ms)) r.out += *line + "\n";
    return r;
  }
  Ran quibc(std::vector<std::string> args) {
    args.insert(args.begin(), QUIBC_TOOL);
    return run(args);
  }
  // Opens the jig's pipe once the program reads it.
  bool attach_jig() {
    for (auto until = Clock::now() + 60s; Clock::now() < until; usleep(20000)) {
      jig = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (jig >= 0) return true;
    }
    return false;
  }
  // Every window's tabs, as the program reports them now.
  std::vector<TabLine> tabs() {
    std::vector<TabLine> out;
    if (jig < 0 && !attach_jig()) return out;
    const std::string report = dir + "/tabs.txt";
    fs::remove(report);
    std::string line = "tabs " + report + "\n";
    if (write(jig, line.data(), line.size()) != ssize_t(line.size())) return out;
    for (auto until = Clock::now() + 60s; !fs::exists(report) && Clock::now() < until;) usleep(20000);
    std::ifstream f(report);
    for (std::string l; std::getline(f, l);) {
      std::istringstream in(l);
      TabLine t;
      int active = 0;
      in >> t.xid >> active >> t.verdict;
      in.get();
      std::getline(in, t.link);
      t.active = active == 1;
      out.push_back(t);
    }
    return out;
  }
  // The report once `done` holds for it, within 30 s.
  std::vector<TabLine> tabs_when(const std::function<bool(const std::vector<TabLine>&)>& done) {
    std::vector<TabLine> now;
    for (auto until = Clock::now() + 30s; Clock::now() < until; usleep(50000))
      if (now = tabs(); done(now)) return now;
    std::string seen;
    for (const TabLine& t : now) seen += "\n  " + t.xid + " " + (t.active ? "1 " : "0 ") + t.verdict + " " + t.link;
    ADD_FAILURE() << "the tabs never became what the test waits for; last seen:" << seen;
    return now;
  }
  static std::string compare_link(const std::string& left, const std::string& right) {
    return "quibc://compare?left=" + left + "&right=" + right;
  }
  static const TabLine* find(const std::vector<TabLine>& all, const std::string& link) {
    for (const TabLine& t : all)
      if (t.link == link) return &t;
    return nullptr;
  }
  static std::map<std::string, int> tabs_per_window(const std::vector<TabLine>& all) {
    std::map<std::string, int> n;
    for (const TabLine& t : all) ++n[t.xid];
    return n;
  }
  // Closes a window as the user does, with the window manager's alt+F4.
  bool close_window(const std::string& xid) {
    return x.run({"xdotool", "windowactivate", "--sync", xid}) &&
           x.run({"xdotool", "key", "--clearmodifiers", "alt+F4"});
  }

  XSession x{1400, 900};
  std::string dir, fifo;
  int jig = -1;
  std::vector<Child> children;
};

TEST_F(DesktopHandoff, QuibcStartsTheDesktopThenHandsOverAndWaitsForTheVerdict) {
  const std::string a = folder("a", "one\n"), b = folder("b", "two\n"), c = folder("c"), d = folder("d"),
                    e = folder("e"), f = folder("f"), same1 = folder("same1"), same2 = folder("same2");
  // No desktop runs: quibc starts one with the comparison.
  Ran started = quibc({a, b});
  ASSERT_EQ(started.status, 0) << started.out;
  auto all = tabs_when([&](const auto& t) { return find(t, compare_link(a, b)) != nullptr; });
  ASSERT_EQ(all.size(), 1u) << "the comparison took the blank tab";
  const std::string first = all[0].xid;

  // A second comparison is handed over and opens in the same window. What
  // counts is the hand-off on top of the tool's own start.
  // The tool's start is measured before and after: load that rose meanwhile
  // shows in the second, what a fault adds in neither.
  Ran version = quibc({"--version"});
  ASSERT_EQ(version.status, 0);
  Ran handed = quibc({c, d});
  ASSERT_EQ(handed.status, 0) << handed.out;
  Ran version_after = quibc({"--version"});
  ASSERT_EQ(version_after.status, 0);
  EXPECT_LT(handed.took, std::max(version.took, version_after.took) + 1000ms) << "a hand-off that waited out a budget";
  all = tabs_when([&](const auto& t) { return find(t, compare_link(c, d)) != nullptr; });
  EXPECT_EQ(find(all, compare_link(c, d))->xid, first);
  EXPECT_EQ(tabs_per_window(all).size(), 1u);

  ASSERT_EQ(quibc({"--new-window", e, f}).status, 0);
  all = tabs_when([&](const auto& t) { return find(t, compare_link(e, f)) != nullptr; });
  ASSERT_EQ(tabs_per_window(all).size(), 2u) << "a second window";
  const std::string second = find(all, compare_link(e, f))->xid;
  EXPECT_NE(second, first);

  // A waiting client of the differing pair: the tab it waits on is the one
  // already open, and its verdict comes when that tab's window closes.
  Child waiting = x.spawn({QUIBC_TOOL, "--wait", a, b}, {.env = env(), .merge_stderr = true});
  all = tabs_when([&](const auto& t) {
    const TabLine* ab = find(t, compare_link(a, b));
    return ab && ab->active && ab->verdict == "2";
  });
  EXPECT_EQ(tabs_per_window(all)[first], 2) << "no second tab for the same comparison";
  EXPECT_FALSE(waiting.wait_exit(200ms)) << "the client waits while the tab is open";
  ASSERT_TRUE(close_window(first));
  EXPECT_EQ(waiting.wait_exit(60s), 1) << "differences found";

  // Identical folders in a window of their own.
  Child identical = x.spawn({QUIBC_TOOL, "--wait", "--new-window", same1, same2}, {.env = env(), .merge_stderr = true});
  all = tabs_when([&](const auto& t) {
    const TabLine* s = find(t, compare_link(same1, same2));
    return s && s->verdict == "1";
  });
  ASSERT_EQ(tabs_per_window(all).size(), 2u);
  ASSERT_TRUE(close_window(find(all, compare_link(same1, same2))->xid));
  EXPECT_EQ(identical.wait_exit(60s), 0) << "no differences";
  all = tabs_when([&](const auto& t) { return tabs_per_window(t).size() == 1; });
  EXPECT_TRUE(find(all, compare_link(e, f))) << "the window of E and F is left";
}

TEST_F(DesktopHandoff, ADesktopStartedElsewhereComparesThatFoldersPaths) {
  Child primary = x.spawn({QUIBC_DESKTOP}, {.env = env(), .merge_stderr = true});
  ASSERT_EQ(tabs_when([](const auto& t) { return !t.empty(); }).size(), 1u);
  fs::create_directories(dir + "/other");
  const std::string a = folder("other/a"), b = folder("other/b");
  Ran second = run({"/bin/sh", "-c", "cd '" + dir + "/other' && exec '" QUIBC_DESKTOP "' a b"});
  EXPECT_EQ(second.status, 0) << "delivered to the primary\n" << second.out;
  auto all = tabs_when([&](const auto& t) { return find(t, compare_link(a, b)) != nullptr; });
  EXPECT_EQ(all.size(), 1u);
  children.push_back(std::move(primary));
}

// A primary that holds the endpoint and never answers makes a guest of the
// next start, which must leave the profile folder as it found it.
TEST_F(DesktopHandoff, AGuestBesideAHangingPrimaryRemembersNothing) {
  // The stand-in shares the endpoint only from the same install folder.
  const std::string install = dir + "/install";
  fs::create_directories(install);
  std::error_code ec;
  fs::create_hard_link(QUIBC_DESKTOP, install + "/quibc-desktop", ec);
  if (ec) fs::copy_file(QUIBC_DESKTOP, install + "/quibc-desktop");
  fs::copy_file(QUIBC_STANDIN, install + "/standin");
  std::ofstream(dir + "/control") << "mode hang\n";
  std::vector<std::string> standin_env = env();
  standin_env.push_back("QUIBC_STANDIN_CONTROL=" + dir + "/control");
  standin_env.push_back("QUIBC_STANDIN_LOG=" + dir + "/standin.log");
  Child standin = x.spawn({install + "/standin"}, {.env = standin_env});
  for (auto until = Clock::now() + 60s; Clock::now() < until; usleep(20000)) {
    std::ifstream log(dir + "/standin.log");
    std::string all((std::istreambuf_iterator<char>(log)), {});
    if (all.find("serving") != std::string::npos) break;
  }

  // A recorded placement and state files the guest must leave alone.
  std::ofstream(dir + "/profile/layout.json") << "{}";
  std::ofstream(dir + "/profile/history.json") << "[]";
  auto listing = [&] {
    std::map<std::string, std::pair<uintmax_t, long>> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/profile")) {
      struct stat st {};
      lstat(entry.path().c_str(), &st);
      out[entry.path().string()] = {uintmax_t(st.st_size), long(st.st_mtim.tv_sec * 1'000'000'000L + st.st_mtim.tv_nsec)};
    }
    return out;
  };
  auto before = listing();
  const std::string a = folder("a"), b = folder("b");
  Child guest = x.spawn({install + "/quibc-desktop", a, b}, {.env = env(), .merge_stderr = true});
  auto note = guest.wait_for("running as a guest", 20s);
  ASSERT_TRUE(note);
  EXPECT_EQ(*note,
            "running as a guest: a Quibra that did not respond is already running; nothing this process does is "
            "remembered");
  auto all = tabs_when([&](const auto& t) { return find(t, compare_link(a, b)) != nullptr; });
  ASSERT_EQ(all.size(), 1u);
  // Its one window closes, which ends it; nothing of the run is kept.
  ASSERT_TRUE(close_window(all[0].xid));
  EXPECT_EQ(guest.wait_exit(60s), 0);
  close(jig);
  jig = -1;
  EXPECT_EQ(listing(), before);
  // The stand-in ends by a signal and leaves its socket file, which the
  // tear-down would take for a desktop still running.
  standin.stop();
  std::vector<fs::path> sockets;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/run"))
    if (e.is_socket()) sockets.push_back(e.path());
  for (const fs::path& p : sockets) fs::remove(p);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
