// The settings tab in the real program: opened by its link, searched, and
// its rows changed with the pointer and the keyboard, the settings file
// read back once the store has written it.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class SettingsTabWindow : public DesktopWindow {
 protected:
  std::string settings_file() { return file_text(dir + "/profile/settings.json"); }
  // Whether the settings file comes to hold `text` (the store writes it a
  // moment after the last change).
  bool saved(const std::string& text) {
    return eventually([&] { return settings_file().find(text) != std::string::npos; });
  }
  // The dump of window n once `ok` holds for it.
  std::vector<Element> dump_of_when(int n, const std::function<bool(const std::vector<Element>&)>& ok) {
    std::vector<Element> all;
    const bool met = eventually([&] {
      all = fs::exists(dump_of(n)) ? elements_now(dump_of(n)) : std::vector<Element>{};
      return !all.empty() && ok(all);
    });
    return met ? all : std::vector<Element>{};
  }
  static size_t listed_pages(const std::vector<Element>& all) {
    size_t n = 0;
    for (const Element& e : all)
      if (e.path.find("/sidebar/") != std::string::npos && e.path.ends_with("]") &&
          e.path.substr(e.path.rfind('/') + 1).starts_with("page["))
        ++n;
    return n;
  }
  std::optional<Placed> settings_window() {
    start_with_jig({});
    auto w = find_window();
    if (!w) return std::nullopt;
    jig("link quibc://settings");
    if (elements_with("settings[0]/sidebar").empty()) return std::nullopt;
    return w;
  }
  // Types into the element `id` after a click on it.
  void type_into(const Placed& w, const std::string& id, const std::string& text) {
    ASSERT_TRUE(press_in(w, id));
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", text}));
  }
};

TEST_F(SettingsTabWindow, TheLinkOpensTheTabAndASearchMayFindNothing) {
  auto w = settings_window();
  ASSERT_TRUE(w);
  auto all = elements();
  const Element* sidebar = by_id(all, "settings[0]/sidebar");
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(sidebar->w, 250);
  EXPECT_EQ(listed_pages(all), 8u);
  // The title follows the tab at the end of a frame, maybe after the dump.
  std::string shown;
  eventually([&] {
    auto title = x.run({"xdotool", "getwindowname", w->xid});
    shown = title ? title->substr(0, title->find('\n')) : "";
    return shown == "Settings \u2014 Quibra";
  });
  EXPECT_EQ(shown, "Settings \u2014 Quibra");
  EXPECT_NE(tabs_reported().find("quibc://settings"), std::string::npos);

  type_into(*w, "sidebar/search", "zzz");
  EXPECT_FALSE(dump_when([](const auto& all) { return listed_pages(all) == 0; }).empty())
      << "no page is left in the list";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-settings-no-match.png"));
}

TEST_F(SettingsTabWindow, ASwitchFlippedInOneWindowShowsInTheOther) {
  auto a = settings_window();
  ASSERT_TRUE(a);
  jig("request new_window_requested");
  ASSERT_FALSE(dump_of_when(2, [](const auto&) { return true; }).empty()) << "window B draws";
  // A link would bring up A's tab; the request goes to the active window:
  // B, once the window manager has activated it.
  std::string b;
  ASSERT_TRUE(eventually([&] {
    auto found = x.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid), "--name", "Quibra$"});
    std::istringstream ids(found.value_or(""));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && id != a->xid) b = id;
    return !b.empty();
  }));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", b}));
  usleep(300000);  // the focus change reaches the program's loop
  jig("request pending_settings_page appearance", false);
  ASSERT_FALSE(dump_of_when(2, [](const auto& all) { return by_id(all, "sidebar"); }).empty()) << tabs_reported();
  EXPECT_TRUE(by_id(elements_now(dump_of(2)), "tab-sidebar-list") == nullptr);

  // Window A, raised over B: "Vertical tabs", found by a search.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", a->xid}));
  usleep(300000);
  type_into(*a, "sidebar/search", "vertical");
  // Under load the search lags the typing, and the unfiltered page holds a
  // switch of the same name: press once only the one matching row is left.
  ASSERT_FALSE(dump_of_when(1, [](const auto& all) {
                 return by_id(all, "group[2]/row[0]/switch") && !by_id(all, "group[2]/row[1]") &&
                        !by_id(all, "group[0]") && !by_id(all, "group[1]");
               }).empty())
      << "the search leaves one row";
  ASSERT_TRUE(press_in(*a, "group[2]/row[0]/switch"));
  EXPECT_FALSE(dump_of_when(2, [](const auto& all) { return by_id(all, "tab-sidebar-list"); }).empty())
      << "window B draws its tabs in a side list";
  EXPECT_TRUE(saved("\"vertical_tabs\": true")) << settings_file();
}

TEST_F(SettingsTabWindow, PageRowsWriteTheSettingsFile) {
  auto w = settings_window();
  ASSERT_TRUE(w);
  // General: "Start fresh".
  ASSERT_TRUE(press_in(*w, "group[0]/row[0]/choice/choice[1]"));
  EXPECT_TRUE(saved("\"on_launch\": \"fresh\"")) << settings_file();
  // Content: 40 typed into "Tab width" is kept as 16.
  ASSERT_TRUE(press_in(*w, "sidebar/page[2]"));
  type_into(*w, "group[0]/row[2]/number/value", "40");
  EXPECT_TRUE(saved("\"tab_size\": 16")) << settings_file();
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-settings-content.png"));
}

TEST_F(SettingsTabWindow, TheAppearancePageLooksAsStored) {
  auto w = settings_window();
  ASSERT_TRUE(w);
  ASSERT_TRUE(press_in(*w, "sidebar/page[1]"));
  // The pointer away from every row, so no hover shows.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  const std::string png = "/tmp/quibra-settings-appearance.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "settings-appearance.png");
}

// Import on the Advanced page: the chooser answered through the jig. A
// folder whose settings.json does not read is refused and nothing changes;
// a good one applies its theme to the window at once.
TEST_F(SettingsTabWindow, ImportRefusesABrokenFolderAndAppliesAGoodOne) {
  std::ofstream(dir + "/profile/settings.json") << R"({"editor": {"tab_size": 3}})" << "\n";
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  const auto all = elements();
  const Element* box = by_id(all, "view-box");
  ASSERT_TRUE(box);
  // The settings page shows where the comparison's body was: there, the
  // foot of its page list.
  const int px = box->x + 40, py = box->y + box->h - 4;
  fs::create_directories(dir + "/bad");
  std::ofstream(dir + "/bad/settings.json") << "{\"editor\": ";
  fs::create_directories(dir + "/good");
  std::ofstream(dir + "/good/settings.json") << R"({"theme": {"selected": "Tokyo Night"}})";

  jig("link quibc://settings");
  jig("request pending_settings_page advanced");
  // What the store wrote on its own is on disk before the import.
  ASSERT_TRUE(at_rest());
  usleep(800000);
  const std::string before = settings_file();
  ASSERT_TRUE(press_in(*w, "settings-import"));
  // The chooser is asked for after the click's own frame.
  ASSERT_TRUE(at_rest());
  jig("pick " + dir + "/bad");
  EXPECT_FALSE(elements_with("notice-general").empty()) << "the refusal is told";
  auto refused = settled_shot(*w, "/tmp/quibra-settings-import-refused.png");
  ASSERT_TRUE(refused);
  // The page list's muted background, in the light theme still.
  EXPECT_EQ(pixel(*refused, px, py), "#e9eae8");
  usleep(800000);
  EXPECT_EQ(settings_file(), before);

  ASSERT_TRUE(press_in(*w, "settings-import"));
  ASSERT_TRUE(at_rest());
  jig("pick " + dir + "/good");
  EXPECT_TRUE(saved("Tokyo Night"));
  // The window takes the imported theme's background at once.
  std::string seen;
  // Tokyo Night's muted background.
  const std::string dark = "#262635";
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until && seen != dark;) {
    auto shot = settled_shot(*w, "/tmp/quibra-settings-import-applied.png");
    if (shot) seen = pixel(*shot, px, py);
    if (seen != dark) usleep(100000);
  }
  EXPECT_EQ(seen, dark);
}

// Recording keys on the Keyboard page with the real keyboard: a chord is
// kept and written; the same chord for another command is refused.
TEST_F(SettingsTabWindow, RecordedKeysAreWrittenAndTheSameChordElsewhereIsRefused) {
  auto w = settings_window();
  ASSERT_TRUE(w);
  jig("request pending_settings_page keyboard");
  const std::string keys = dir + "/profile/keybindings.json";
  // The list is long: the page's own search brings the row into view.
  type_into(*w, "settings-keys-search", "Delete Line");
  // The dump shows the filtered list before a row is pressed.
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(press_in(*w, "settings-keys-record/editor.delete_line"));
  // The recording starts after the click's own frame.
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-settings-keys-recording.png"));
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+k"}));
  ASSERT_TRUE(eventually([&] { return file_text(keys).find("editor.delete_line") != std::string::npos; }));
  const std::string written = file_text(keys);
  EXPECT_NE(written.find("\"ctrl\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"shift\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"k\""), std::string::npos) << written;
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-settings-keys-recorded.png"));

  type_into(*w, "settings-keys-search", "About");
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(press_in(*w, "settings-keys-record/app.about.open"));
  // The recording starts after the click's own frame.
  ASSERT_TRUE(at_rest());
  const int before = dumped_frame();
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+k"}));
  EXPECT_TRUE(frame_after(before));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-settings-keys-refused.png"));
  EXPECT_EQ(file_text(keys), written) << "nothing written";
  EXPECT_TRUE(by_id(elements_once(), "settings-keys-record/app.about.open"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
