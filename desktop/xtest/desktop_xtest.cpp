// The desktop program as a user meets it: started under Xvfb with openbox
// in a fresh profile, found by its process id, driven by xdotool and read
// through its element dump and screenshots.
#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

TEST_F(DesktopWindow, OpensCentredOnTheComparisonAndLooksAsStored) {
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w) << "no window titled Quibra within 10 s";
  EXPECT_NEAR(w->w, 1200, 2);
  EXPECT_NEAR(w->h, 800, 2);
  EXPECT_NEAR(w->x, 100, 2);
  EXPECT_NEAR(w->y, 50, 2);
  // The scanning message first, then the comparison once it is ready.
  std::vector<Element> all = elements();
  for (int i = 0; i < 200 && !by_id(all, "aligned-body"); ++i) {
    usleep(50000);
    all = elements();
  }
  for (const char* id : {"title-bar", "view-box", "aligned-body"}) EXPECT_TRUE(by_id(all, id)) << id;

  std::string png = dir + "/shot.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  std::string reference = std::string(QUIBRA_SOURCE_DIR) + "/desktop/testdata/compare_window.png";
  if (getenv("QUIBRA_UPDATE_REFERENCE")) {
    fs::create_directories(fs::path(reference).parent_path());
    fs::copy_file(png, reference, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "stored a new reference image";
  }
  auto want = load_png(reference);
  ASSERT_TRUE(want) << "no reference image";
  ASSERT_EQ(shot->w, want->w);
  ASSERT_EQ(shot->h, want->h);
  size_t bad = differing_pixels(*shot, *want, 48);
  EXPECT_LT(bad, size_t(shot->w * shot->h) / 200) << bad << " pixels differ";
  if (HasFailure())
    fs::copy_file(png, "/tmp/quibra-desktop-window-failed.png", fs::copy_options::overwrite_existing);
}

TEST_F(DesktopWindow, TheCloseButtonAndAltF4EndTheProgramWithStatusZero) {
  for (bool button : {true, false}) {
    SCOPED_TRACE(button ? "close button" : "alt+F4");
    fs::remove(dump);
    start({dir + "/left", dir + "/right"});
    auto w = find_window();
    ASSERT_TRUE(w);
    auto all = elements();
    const Element* close = by_id(all, "window-close");
    ASSERT_TRUE(close);
    if (button) {
      int cx = w->x + close->x + close->w / 2, cy = w->y + close->y + close->h / 2;
      ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(cx), std::to_string(cy)}));
      ASSERT_TRUE(xdotool({"click", "1"}));
    } else {
      ASSERT_TRUE(xdotool({"windowactivate", "--sync", w->xid}));
      ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
    }
    std::optional<int> status;
    const std::string out = output_until_exit(status, 60s);
    ASSERT_TRUE(status) << "still running 5 s later";
    EXPECT_EQ(*status, 0);
    // The window went without GTK complaining about its input method.
    EXPECT_EQ(out.find("Gtk-CRITICAL"), std::string::npos) << out;
  }
}

TEST_F(DesktopWindow, WithoutALinkOrWithAnInvalidOneTheBlankTabOpens) {
  struct Case {
    std::vector<std::string> args;
    std::string note;
  };
  for (const Case& c : {Case{{}, ""}, Case{{"quibc://nonsense"}, "Ignoring invalid QuibraURI argument: "}}) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    fs::remove(dump);
    start(c.args);
    auto w = find_window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(by_id(elements(), "tab-message"));
    std::optional<int> status;
    kill(program.pid, SIGTERM);
    std::string out = output_until_exit(status, 60s);
    // A primary still running would take the next case's start as a request.
    ASSERT_TRUE(status) << "still running 60 s after SIGTERM\n" << out;
    if (c.note.empty())
      EXPECT_EQ(out.find("Ignoring"), std::string::npos) << out;
    else
      EXPECT_NE(out.find(c.note), std::string::npos) << out;
  }
}

// utime + stime of a process, in milliseconds.
long cpu_ms(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string body((std::istreambuf_iterator<char>(f)), {});
  auto close = body.rfind(')');
  std::istringstream rest(body.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

TEST_F(DesktopWindow, AnIdleWindowDrawsNothingAndCostsNoTime) {
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements().empty());
  // Let the window settle (mapping, focus, the first frames), then watch.
  usleep(1500000);
  const int before = dumped_frame();
  ASSERT_GT(before, 0);
  long cpu_before = cpu_ms(program.pid);
  sleep(5);
  long cpu_after = cpu_ms(program.pid);
  EXPECT_EQ(dumped_frame(), before) << "a frame was drawn while idle";
  EXPECT_LE(cpu_after - cpu_before, 50) << "CPU time while idle";
}

// A small window shrinks its text so that enough columns still fit; the
// title bar follows the zoom down to its least height and back.
TEST_F(DesktopWindow, ResizingZoomsTheWindowToItsSize) {
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  auto title_height = [&](int want) {
    int seen = -1;
    for (int i = 0; i < 100; ++i) {
      auto all = elements();
      if (const Element* bar = by_id(all, "title-bar")) seen = bar->h;
      if (seen == want) break;
      usleep(50000);
    }
    return seen;
  };
  EXPECT_EQ(title_height(34), 34);
  ASSERT_TRUE(xdotool({"windowsize", w->xid, "600", "500"}));
  EXPECT_EQ(title_height(28), 28) << "34 x s with s below 1, at least 28";
  ASSERT_TRUE(xdotool({"windowsize", w->xid, "1200", "800"}));
  EXPECT_EQ(title_height(34), 34);
}

// Keys that no part of the window owns and no command is bound to stop in
// the keystroke observer: the window stays as it is.
TEST_F(DesktopWindow, KeysNobodyOwnsDrawNoFrame) {
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements().empty());
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", w->xid}));
  usleep(1500000);  // activation redraws once; let it pass
  const int before = dumped_frame();
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Escape", "Tab", "Return"}));
  usleep(1000000);
  EXPECT_EQ(dumped_frame(), before) << "a frame was drawn";
  ASSERT_FALSE(program.wait_exit(0ms)) << "the program ended";
  // The keys did reach the window: the same path closes it.
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
  std::optional<int> status;
  output_until_exit(status, 60s);
  ASSERT_TRUE(status) << "still running after Alt-F4";
  EXPECT_EQ(*status, 0);
}

// A changed font scale in the settings file reaches the window: it redraws
// with its text (and the title bar) scaled.
TEST_F(DesktopWindow, AScaleWrittenIntoTheSettingsRedrawsTheWindow) {
  auto started = std::chrono::steady_clock::now();
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements().empty());
  // The first frame's time on this machine now: a sanitised build under
  // load is slow at everything, the watch's own delay is what counts.
  auto startup = std::chrono::steady_clock::now() - started;
  usleep(500000);
  std::ofstream(dir + "/profile/settings.json") << R"({"font": {"scale": 1.5}})" << "\n";
  int seen = -1;
  // A wide margin over the start-up just measured: only a watch that never fires may fail it.
  auto until = std::chrono::steady_clock::now() + 60s + 2 * startup;
  while (std::chrono::steady_clock::now() < until && seen != 51) {
    auto all = elements();
    if (const Element* bar = by_id(all, "title-bar")) seen = bar->h;
    if (seen != 51) usleep(50000);
  }
  EXPECT_EQ(seen, 51) << "34 x 1.5";
}

// theme chosen yet, opens in the light fallback theme; an edit of that theme
// file shows in the window at once.
TEST_F(DesktopWindow, TheMirroredThemeFileColoursTheWindowAndAnEditShows) {
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  auto all = elements();
  const Element* box = by_id(all, "view-box");
  ASSERT_TRUE(box);
  const std::string themes = dir + "/profile/themes";
  std::string said;
  while (auto line = program.read_line(1s))
    if (line->starts_with("bundled themes")) {
      said = *line;
      break;
    }
  EXPECT_EQ(said, "bundled themes: 23 written, 0 updated, 0 retired in " + themes);
  EXPECT_TRUE(fs::exists(themes + "/bundled-themes.manifest"));

  std::ifstream in(themes + "/hybrid.json");
  std::string body((std::istreambuf_iterator<char>(in)), {});
  size_t at = body.find("\"background\": \"", body.find("Rarizu Razod"));
  ASSERT_NE(at, std::string::npos);
  const std::string light = body.substr(at + 15, 7);
  // Right of the overview strip, in the body's empty bottom.
  const int px = box->x + 40, py = box->y + box->h - 4;
  std::string png = dir + "/shot.png";
  // A capture before the first paint shows black: wait for a painted one.
  std::string first;
  for (int i = 0; i < 20 && first != light; ++i) {
    auto shot = settled_shot(*w, png);
    ASSERT_TRUE(shot);
    first = pixel(*shot, px, py);
    if (first != light) usleep(100000);
  }
  ASSERT_EQ(first, light);

  body.replace(at + 15, 7, "#3a5f8c");
  std::ofstream(themes + "/hybrid.json") << body;
  std::string seen;
  auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && seen != "#3a5f8c") {
    if (!x.run({"import", "-window", w->xid, "png:" + png}, 60s)) break;
    if (auto now = load_png(png)) seen = pixel(*now, px, py);
  }
  EXPECT_EQ(seen, "#3a5f8c") << "the edited background";
}

// A theme named in the settings file while the program runs colours the
// window at once: no restart.
TEST_F(DesktopWindow, AThemeChosenInTheSettingsFileShowsAtOnce) {
  std::ofstream(dir + "/profile/settings.json") << R"({"theme": {"selected": "Rarizu Razod"}})" << "\n";
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  auto all = elements();
  const Element* box = by_id(all, "view-box");
  ASSERT_TRUE(box);
  const int px = box->x + 40, py = box->y + box->h - 4;
  const std::string png = dir + "/shot.png";
  const auto background_is = [&](const std::string& want) {
    std::string seen;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (!x.run({"import", "-window", w->xid, "png:" + png}, 60s)) break;
      if (auto now = load_png(png)) seen = pixel(*now, px, py);
      if (seen == want) return true;
      usleep(100000);
    }
    ADD_FAILURE() << "background " << seen << ", not " << want;
    return false;
  };
  ASSERT_TRUE(background_is("#f6f6f4"));
  std::ofstream(dir + "/profile/settings.json") << R"({"theme": {"selected": "Tokyo Night"}})" << "\n";
  EXPECT_TRUE(background_is("#1c1c29"));
}

TEST_F(DesktopWindow, TheJigRoutesALinkAndClosesTheWindow) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements().empty());
  const int before = dumped_frame();
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string lines = "link quibc://compare?left=" + dir + "/third-left&right=" + dir + "/third-right\n";
  ASSERT_EQ(write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
  EXPECT_TRUE(frame_after(before)) << "the link redraws the window";
  ASSERT_EQ(write(fd, "bogus\nclose\n", 12), 12);
  close(fd);
  std::optional<int> status;
  std::string out = output_until_exit(status, 60s);
  ASSERT_TRUE(status) << "still running after close";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(out.find("jig: bogus"), std::string::npos) << out;
}

TEST_F(DesktopWindow, ClosingTabsThroughTheJigClosesTheWindowWithItsLastTab) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements().empty());
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  auto send = [&](const std::string& line) {
    const int before = dumped_frame();
    std::string text = line + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_TRUE(frame_after(before)) << "each line redraws the window: " << line;
  };
  send("link quibc://compare?left=" + dir + "/third-left&right=" + dir + "/third-right");
  send("request tab_close_request active");
  std::optional<int> status;
  std::string out = output_until_exit(status, 500ms);
  EXPECT_FALSE(status) << "the window closed with a tab left\n" << out;
  EXPECT_TRUE(find_window()) << "the window is still there";

  std::string last = "request tab_close_request active\n";
  ASSERT_EQ(write(fd, last.data(), last.size()), ssize_t(last.size()));
  close(fd);
  out += output_until_exit(status, 60s);
  ASSERT_TRUE(status) << "still running after its last tab closed";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out.find("jig:"), std::string::npos) << out;
}

// Two small folders as a user opens them: the active compare tab runs the
// comparison and shows its live compare view, not a placeholder.
TEST_F(DesktopWindow, TwoFoldersShowTheirLiveComparison) {
  const std::string left = dir + "/cmp-left", right = dir + "/cmp-right";
  fs::create_directories(left + "/docs");
  fs::create_directories(right + "/docs");
  std::ofstream(left + "/same.txt") << "one\ntwo\n";
  std::ofstream(right + "/same.txt") << "one\ntwo\n";
  std::ofstream(left + "/changed.txt") << "alpha\nbeta\n";
  std::ofstream(right + "/changed.txt") << "alpha\ngamma\n";
  std::ofstream(left + "/docs/left-only.md") << "# notes\n";
  start({left, right});
  auto w = find_window();
  ASSERT_TRUE(w) << "no window titled Quibra within 10 s";
  // The comparison view replaces the scanning message once the session is
  // ready; the dump is rewritten at every frame.
  const Element* body = nullptr;
  std::vector<Element> all;
  for (int i = 0; i < 200 && !body; ++i) {
    all = elements();
    body = by_id(all, "aligned-body");
    if (!body) usleep(50000);
  }
  ASSERT_TRUE(body) << "no compare view within 10 s";
  EXPECT_FALSE(by_id(all, "tab-message")) << "the placeholder is gone";
  EXPECT_GT(body->w, 400);
  EXPECT_GT(body->h, 300);

  std::string png = dir + "/compare.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  expect_as_stored(png, "compare_view_window.png");
}

// Identical folders under a differences-only profile: the body holds only
// the notice, over the whole body with its text centred, in either theme.
TEST_F(DesktopWindow, IdenticalFoldersShowOnlyEverythingMatchesInBothThemes) {
  std::vector<std::string> backgrounds;
  for (const std::string theme : {"Rarizu Razod", "Vavarovezod Uvuz"}) {
    SCOPED_TRACE(theme);
    identical_folders(theme);
    start({dir + "/same-left", dir + "/same-right"});
    auto w = find_window();
    ASSERT_TRUE(w) << "no window titled Quibra within 10 s";
    const std::vector<Element> all = elements_with("aligned-everything-matches");
    const Element* notice = by_id(all, "aligned-everything-matches");
    const Element* body = by_id(all, "aligned-body");
    ASSERT_TRUE(notice) << "no notice within 10 s";
    ASSERT_TRUE(body);
    EXPECT_EQ((std::array{notice->x, notice->y, notice->w, notice->h}),
              (std::array{body->x, body->y, body->w, body->h}));
    // Nothing else was placed in the body.
    for (const Element& e : all)
      if (e.path.find("/aligned-body/") != std::string::npos) {
        EXPECT_TRUE(e.path.ends_with("aligned-everything-matches") || e.path.ends_with("aligned-body-probe")) << e.path;
      }
    const std::string png = dir + "/matches.png";
    const auto shot = settled_shot(*w, png);
    ASSERT_TRUE(shot);
    backgrounds.push_back(pixel(*shot, body->x + 4, body->y + body->h - 4));
    expect_as_stored(png, theme == "Vavarovezod Uvuz" ? "everything_matches_dark.png" : "everything_matches_light.png");
    program.stop();
  }
  ASSERT_EQ(backgrounds.size(), 2u);
  EXPECT_NE(backgrounds[0], backgrounds[1]) << "the dark theme's body is another colour";
}

// The side columns are 24 and 14 px times the font scale, and follow a new
// scale written into the settings.
TEST_F(DesktopWindow, TheOverviewAndScrollMapColumnsFollowTheFontScale) {
  identical_folders("Rarizu Razod");
  start({dir + "/same-left", dir + "/same-right"});
  ASSERT_TRUE(find_window());
  struct Case {
    double scale;
    int overview, scroll_map;
  };
  for (const Case c : {Case{1, 24, 14}, Case{1.5, 36, 21}}) {
    SCOPED_TRACE(c.scale);
    if (c.scale != 1) identical_folders("Rarizu Razod", c.scale);
    int overview = -1, scroll_map = -1;
    for (int i = 0; i < 200 && (overview != c.overview || scroll_map != c.scroll_map); ++i) {
      const std::vector<Element> all = elements();
      const Element* o = by_id(all, "aligned-overview");
      const Element* m = by_id(all, "aligned-scroll-map");
      overview = o ? o->w : -1;
      scroll_map = m ? m->w : -1;
      if (overview != c.overview || scroll_map != c.scroll_map) usleep(50000);
    }
    EXPECT_EQ(overview, c.overview);
    EXPECT_EQ(scroll_map, c.scroll_map);
  }
}

// A resized window moves the body, and the notice stays over it.
TEST_F(DesktopWindow, ResizingMovesTheBodyAndTheNoticeFollows) {
  identical_folders("Rarizu Razod");
  start({dir + "/same-left", dir + "/same-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> before = elements_with("aligned-everything-matches");
  ASSERT_TRUE(by_id(before, "aligned-body"));
  const Element body = *by_id(before, "aligned-body");
  ASSERT_TRUE(xdotool({"windowsize", w->xid, "1000", "640"}));
  const auto box = [](const Element* e) { return std::array{e->x, e->y, e->w, e->h}; };
  const Element *moved = nullptr, *notice = nullptr;
  std::vector<Element> after;
  for (int i = 0; i < 200; ++i) {
    after = elements();
    moved = by_id(after, "aligned-body");
    notice = by_id(after, "aligned-everything-matches");
    if (moved && notice && moved->w != body.w && box(notice) == box(moved)) break;
    usleep(50000);
  }
  ASSERT_TRUE(moved && notice);
  EXPECT_LT(moved->w, body.w);
  EXPECT_LT(moved->h, body.h);
  EXPECT_EQ(box(notice), box(moved)) << "the notice over the moved body";
  const std::string png = dir + "/resized.png";
  ASSERT_TRUE(settled_shot(*find_window(), png));
  expect_as_stored(png, "everything_matches_resized.png");
}

// Quit records the workbench; the next start reads the record once,
// deletes it, restores its tabs and the autosave writes it again.
TEST_F(DesktopWindow, QuitRecordsTheWorkbenchAndTheNextStartRestoresIt) {
  start_with_jig({dir + "/left", dir + "/right"});
  ASSERT_TRUE(find_window());
  ASSERT_FALSE(elements().empty());
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const int before = dumped_frame();
  std::string link = "link quibc://compare?left=" + dir + "/third-left&right=" + dir + "/third-right\n";
  ASSERT_EQ(write(fd, link.data(), link.size()), ssize_t(link.size()));
  ASSERT_TRUE(frame_after(before)) << "the link redraws the window";
  ASSERT_EQ(write(fd, "quit\n", 5), 5);
  close(fd);
  std::optional<int> status;
  std::string out = output_until_exit(status, 60s);
  ASSERT_TRUE(status) << "still running after quit\n" << out;
  EXPECT_EQ(*status, 0);

  const std::string record = dir + "/profile/workbench.json";
  auto recorded = [&]() -> std::optional<base::json::Value> {
    std::ifstream f(record);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    auto doc = base::json::parse(body);
    if (!doc) return std::nullopt;
    return std::move(*doc);
  };
  auto doc = recorded();
  ASSERT_TRUE(doc) << "no workbench.json after quit";
  EXPECT_EQ(doc->find("written_by")->text(), "quit");
  size_t tabs = 0;
  for (const auto& w : doc->find("windows")->items())
    if (const auto* t = w.find("tabs")) tabs += t->items().size();
  EXPECT_EQ(tabs, 2u);

  fs::remove(dump);
  start({});
  std::string said;
  for (auto until = std::chrono::steady_clock::now() + 60s; said.empty() && std::chrono::steady_clock::now() < until;)
    if (auto line = program.read_line(500ms); line && line->starts_with("Restore: ")) said = *line;
  EXPECT_TRUE(said.starts_with("Restore: 2 tab(s) and 0 of 0 terminal(s) in the record, last written by quit at "))
      << said;
  // Read once and deleted: whatever is there now was written by this run.
  if (auto now = recorded()) {
    EXPECT_NE(now->find("written_by")->text(), "quit");
  }
  std::string writer;
  for (auto until = std::chrono::steady_clock::now() + 60s; writer.empty() && std::chrono::steady_clock::now() < until;) {
    if (auto now = recorded()) writer = now->find("written_by")->text();
    if (writer.empty()) usleep(100000);
  }
  EXPECT_EQ(writer, "tick") << "the first autosave pass writes the record again";
}

// The placement a window had at quit, and the folders of the tabs it held.
class DesktopRestart : public DesktopWindow {
 protected:
  void quit() {
    jig("quit", false);
    std::optional<int> status;
    std::string out = output_until_exit(status, 60s);
    ASSERT_TRUE(status) << "still running after quit\n" << out;
    EXPECT_EQ(*status, 0);
    fs::remove(dump);
  }
  // The window once xdotool sees it meet `done`.
  std::optional<Placed> window_when(const std::function<bool(const Placed&)>& done) {
    std::optional<Placed> w;
    for (int i = 0; i < 100; ++i) {
      w = find_window();
      if (w && done(*w)) return w;
      usleep(50000);
    }
    return w;
  }
  // The placements layout.json holds, by display key.
  std::map<std::string, base::json::Value> placements() {
    std::ifstream f(dir + "/profile/layout.json");
    std::string body((std::istreambuf_iterator<char>(f)), {});
    std::map<std::string, base::json::Value> out;
    auto doc = base::json::parse(body);
    if (!doc) return out;
    if (const auto* map = doc->find("windows_by_display_key"))
      for (const auto& m : map->members()) out.emplace(m.key, m.value);
    return out;
  }
};

TEST_F(DesktopRestart, AMovedWindowOpensWhereItWasUnderTheSameDisplays) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements().empty());
  ASSERT_TRUE(xdotool({"windowmove", "--sync", w->xid, "300", "200"}));
  w = window_when([](const Placed& p) { return p.x == 300 && p.y == 200; });
  ASSERT_TRUE(w);
  ASSERT_EQ(w->x, 300);
  // The move itself is recorded: the layout store writes it a moment later.
  auto at = [&](const char* axis) {
    auto stored = placements();
    if (stored.size() != 1) return -1.0f;
    return stored.begin()->second.find("position")->find(axis)->as_f32().value_or(-1);
  };
  for (int i = 0; i < 100 && at("x") != 300; ++i) usleep(50000);
  EXPECT_EQ(at("x"), 300) << "layout.json follows the move before any quit";
  EXPECT_EQ(at("y"), 200);
  quit();

  auto stored = placements();
  ASSERT_EQ(stored.size(), 1u) << "one display set, one placement";
  const std::string key = stored.begin()->first;
  EXPECT_TRUE(key.ends_with(":0:0:1400:900")) << key;
  const base::json::Value& placed = stored.begin()->second;
  EXPECT_EQ(placed.find("position")->find("x")->as_f32().value_or(-1), 300);
  EXPECT_EQ(placed.find("position")->find("y")->as_f32().value_or(-1), 200);
  EXPECT_FALSE(placed.find("maximized")->as_bool().value_or(true));

  start({});
  auto again = find_window();
  ASSERT_TRUE(again);
  ASSERT_FALSE(elements().empty());
  EXPECT_NEAR(again->x, 300, 2);
  EXPECT_NEAR(again->y, 200, 2);
  EXPECT_NEAR(again->w, 1200, 2);
  EXPECT_NEAR(again->h, 800, 2);
}

TEST_F(DesktopRestart, AMaximisedWindowOpensMaximised) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  auto all = elements();
  const Element* maximize = by_id(all, "window-maximize");
  ASSERT_TRUE(maximize);
  ASSERT_TRUE(click(*w, *maximize));
  auto full = [](const Placed& p) { return p.w >= 1398 && p.h >= 898; };
  ASSERT_TRUE(full(*window_when(full))) << "the window fills the screen";
  quit();
  auto stored = placements();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored.begin()->second.find("maximized")->as_bool().value_or(false));

  start({});
  auto again = window_when(full);
  ASSERT_TRUE(again);
  EXPECT_TRUE(full(*again)) << again->w << " x " << again->h;
  EXPECT_EQ(again->x, 0);
  EXPECT_EQ(again->y, 0);
}

TEST_F(DesktopRestart, ARecordedComparisonWhoseLeftFolderWasDeletedShowsTheGate) {
  const std::string gone = dir + "/gone-left";
  fs::create_directories(gone);
  start_with_jig({dir + "/left", dir + "/right"});
  ASSERT_TRUE(find_window());
  ASSERT_FALSE(elements().empty());
  // The comparison opened last is the active one at quit.
  jig("link quibc://compare?left=" + gone + "&right=" + dir + "/third-right");
  quit();
  fs::remove_all(gone);

  start({});
  auto w = find_window();
  ASSERT_TRUE(w);
  const Element* close = nullptr;
  std::vector<Element> all;
  for (int i = 0; i < 200 && !close; ++i) {
    all = elements();
    close = by_id(all, "missing-root-close");
    if (!close) usleep(50000);
  }
  ASSERT_TRUE(close) << "no gate within 10 s";
  EXPECT_TRUE(by_id(all, "recorded-tab-gate"));

  std::string png = dir + "/gate.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  expect_as_stored(png, "missing_root_gate.png");

  const int before = dumped_frame();
  ASSERT_TRUE(click(*w, *close));
  ASSERT_TRUE(frame_after(before));
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    closed = !by_id(elements(), "missing-root-close");
    if (!closed) usleep(50000);
  }
  EXPECT_TRUE(closed) << "the button closes the tab";
  EXPECT_FALSE(program.wait_exit(0ms)) << "the other tab keeps the window open";
}

}  // namespace
}  // namespace quibra::toolkit::xtest

namespace quibra::toolkit::xtest {
namespace {

TEST(DesktopProgram, WithoutADisplayItSaysWhyAndEndsWithStatusOne) {
  std::string dir = temp_dir();
  std::string err = dir + "/stderr";
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + dir + " QUIBC_PROFILE_DIR=" + dir + " " + QUIBC_DESKTOP + " 2>" + err;
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream f(err);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_FALSE(text.empty()) << "no reason given";
  EXPECT_EQ(text.find("invariant"), std::string::npos) << text;
  remove_tree(dir);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
