// The location bar in the real program: both roots with the part that
// differs tinted, a click that turns a side into its input, Escape, a
// refused path with its toast, the dropdown of subfolders and recent
// folders, GTK's chooser behind the change button, and the location menu
// with the real clipboard.
#include <chrono>

#include "base/json.h"
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class LocationBarWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    home = dir + "/home";
    for (const char* f : {"projects/alpha/src", "projects/beta/src", "projects/gamma/src", "recent/delta"})
      fs::create_directories(home + "/" + f);
  }
  // The program on alpha's and beta's src under the temporary home.
  void start_on(std::vector<std::string> folders) {
    start_with_jig(std::move(folders), {"HOME=" + home});
    auto found = find_window();
    ASSERT_TRUE(found);
    w = *found;
    ASSERT_FALSE(elements_with("location-path[1]").empty());
  }
  void start_on_projects() {
    ASSERT_NO_FATAL_FAILURE(start_on({home + "/projects/alpha/src", home + "/projects/beta/src"}));
  }
  // A link's text with its escapes undone.
  static std::string decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i] == '+' ? ' ' : text[i];
      }
    }
    return out;
  }
  // The active tab's link as the jig reports it.
  std::string active_link() {
    std::istringstream lines(tabs_reported());
    for (std::string xid, active, verdict, link; lines >> xid >> active >> verdict && std::getline(lines, link);)
      if (active == "1") return decoded(link);
    return {};
  }
  // Whether the active tab's link comes to hold `part`.
  bool link_holds(const std::string& part) {
    return eventually([&] { return active_link().find(part) != std::string::npos; });
  }
  bool key(const std::string& k) { return xdotool({"key", "--clearmodifiers", k}); }
  bool type(const std::string& text) { return xdotool({"type", "--delay", "8", text}); }
  // A press of the right button in the middle of the element.
  bool right_click(const std::string& id) {
    const auto all = elements_with(id);
    const Element* e = by_id(all, id);
    if (!e) return false;
    return xdotool({"mousemove", "--sync", std::to_string(w.x + e->x + 30), std::to_string(w.y + e->y + e->h / 2)}) &&
           xdotool({"click", "3"});
  }
  // A left click on a row of the window's own, away from the bar.
  bool click_elsewhere() {
    const int before = dumped_frame();
    const bool ok = xdotool({"mousemove", "--sync", std::to_string(w.x + w.w / 2), std::to_string(w.y + w.h / 2)}) &&
                    xdotool({"click", "1"});
    return ok && frame_after(before);
  }
  void shot_as(const std::string& name) {
    const std::string png = dir + "/" + name;
    ASSERT_TRUE(settled_shot(w, png));
    expect_as_stored(png, name);
  }
  // The ids of the dump in its order that end in `prefix[...]`.
  static std::vector<std::string> ids_of(const std::vector<Element>& all, const std::string& prefix) {
    std::vector<std::string> out;
    for (const Element& e : all) {
      const std::string id = e.path.substr(e.path.rfind('/') + 1);
      if (id.starts_with(prefix)) out.push_back(id);
    }
    return out;
  }
  // A history of one explorer visit to recent/delta yesterday.
  void prepared_history() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string uri = "quibc://explore?left=";
    for (char c : home + "/recent/delta") uri += c == '/' ? std::string("%2F") : std::string(1, c);
    std::ofstream(dir + "/profile/history.json")
        << "{\"version\":1,\"entries\":[{\"uri\":" << base::json::write(base::json::Value(uri))
        << ",\"last_opened_unix_ms\":" << (now - 86'400'000) << ",\"stages\":[],\"opens\":5}]}\n";
  }

  std::string home;
  Placed w;
};

TEST_F(LocationBarWindow, BothRootsShowWithTheirDifferingPartsTintedAndTheirButtons) {
  ASSERT_NO_FATAL_FAILURE(start_on_projects());
  const auto all = dump_when([](const std::vector<Element>& d) { return by_id(d, "location-middle-run[1]") != nullptr; });
  for (const char* id : {"location-path[0]", "location-path[1]", "location-change[0]", "location-change[1]",
                         "location-swap", "location-middle-run[0]", "location-middle-run[1]"})
    EXPECT_TRUE(by_id(all, id)) << id;
  const Element* left = by_id(all, "location-path[0]");
  const Element* right = by_id(all, "location-path[1]");
  ASSERT_TRUE(left && right);
  EXPECT_LT(left->x + left->w, right->x);
  EXPECT_EQ(left->y, right->y);
  ASSERT_TRUE(at_rest());
  shot_as("location_bar.png");
}

TEST_F(LocationBarWindow, AClickOpensTheInputTypingReplacesTheRootAndEscapeRestoresTheRuns) {
  ASSERT_NO_FATAL_FAILURE(start_on_projects());
  ASSERT_TRUE(press_in(w, "location-path[0]"));
  ASSERT_FALSE(elements_with("location-input[0]").empty());
  EXPECT_TRUE(gone("location-path[0]"));
  // All of the root is selected: what is typed replaces it.
  ASSERT_TRUE(type(home + "/projects/gamma/src"));
  ASSERT_TRUE(key("Escape"));
  ASSERT_FALSE(elements_with("location-path[0]").empty());
  EXPECT_TRUE(gone("location-input[0]"));
  EXPECT_NE(active_link().find("alpha"), std::string::npos) << "Escape kept the root";

  ASSERT_TRUE(press_in(w, "location-path[0]"));
  ASSERT_FALSE(elements_with("location-input[0]").empty());
  ASSERT_TRUE(type(home + "/projects/gamma/src"));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(link_holds("gamma")) << active_link();
  ASSERT_FALSE(elements_with("location-path[0]").empty());
  EXPECT_EQ(active_link().find("alpha"), std::string::npos);
}

TEST_F(LocationBarWindow, AMissingPathIsRefusedWithAToastThatStaysUntilTheNextCommit) {
  ASSERT_NO_FATAL_FAILURE(start_on_projects());
  ASSERT_TRUE(press_in(w, "location-path[0]"));
  ASSERT_FALSE(elements_with("location-input[0]").empty());
  ASSERT_TRUE(type(home + "/nowhere"));
  ASSERT_TRUE(key("Return"));
  ASSERT_FALSE(elements_with("notice-location-bar").empty());
  usleep(1500000);
  auto all = elements();
  EXPECT_TRUE(by_id(all, "notice-location-bar")) << "the refusal stays";
  EXPECT_TRUE(by_id(all, "location-input[0]")) << "and the field stays open";

  // A click elsewhere ends the edit; the toast stays.
  ASSERT_TRUE(click_elsewhere());
  ASSERT_FALSE(elements_with("location-path[0]").empty());
  EXPECT_TRUE(gone("location-input[0]"));
  EXPECT_TRUE(by_id(elements(), "notice-location-bar"));

  ASSERT_TRUE(press_in(w, "location-path[0]"));
  ASSERT_FALSE(elements_with("location-input[0]").empty());
  ASSERT_TRUE(type(home + "/projects/gamma/src"));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(link_holds("gamma"));
  EXPECT_TRUE(gone("notice-location-bar")) << "the next commit took the toast";
}

TEST_F(LocationBarWindow, TypedFoldersAreOfferedAndTakenByTheKeysOrOnePress) {
  prepared_history();
  ASSERT_NO_FATAL_FAILURE(start_on_projects());
  ASSERT_TRUE(press_in(w, "location-path[0]"));
  ASSERT_FALSE(elements_with("location-input[0]").empty());
  ASSERT_TRUE(type(home + "/projects/"));
  // The places may come before the folder's listing: wait for the three
  // folders under the first heading, then the next heading.
  const std::vector<std::string> here = {"location-heading[0]", "location-suggestion[0]", "location-suggestion[1]",
                                         "location-suggestion[2]"};
  const auto opens_with_here = [&](const std::vector<Element>& d) {
    std::vector<std::string> ids;
    for (const std::string& id : ids_of(d, "location-"))
      if (id.starts_with("location-heading[") || id.starts_with("location-suggestion[")) ids.push_back(id);
    return ids.size() > here.size() && std::equal(here.begin(), here.end(), ids.begin()) &&
           ids[here.size()].starts_with("location-heading[");
  };
  auto all = dump_when(opens_with_here);
  ASSERT_FALSE(all.empty());
  // alpha, beta and gamma under the Here heading, then the places.
  const Element* input = by_id(all, "location-input[0]");
  const Element* box = by_id(all, "location-dropdown[0]");
  ASSERT_TRUE(input && box);
  EXPECT_GE(box->y, input->y + input->h - 4) << "the dropdown hangs under the input";
  ASSERT_TRUE(at_rest());
  // The places end with the machine's volumes: the stored look, taken where
  // there was one, holds only where the list is as long.
  size_t suggested = 0;
  for (const std::string& id : ids_of(all, "location-"))
    if (id.starts_with("location-suggestion[")) ++suggested;
  if (suggested == 7)
    shot_as("location_dropdown.png");
  else
    std::printf("location_dropdown.png not compared: %zu rows here, 7 stored\n", suggested);

  ASSERT_TRUE(key("Down"));
  ASSERT_TRUE(key("Return"));
  const std::string taken = "left=" + home + "/projects/alpha&";
  EXPECT_TRUE(link_holds(taken)) << active_link();
  EXPECT_TRUE(gone("location-dropdown[0]"));
  EXPECT_TRUE(eventually([&] {
    std::ifstream f(dir + "/profile/history.json");
    const std::string body = decoded(std::string((std::istreambuf_iterator<char>(f)), {}));
    return body.find(taken) != std::string::npos;
  })) << "the history gained the link";

  // A recent folder, taken in one press.
  ASSERT_TRUE(press_in(w, "location-path[1]"));
  ASSERT_FALSE(elements_with("location-input[1]").empty());
  ASSERT_TRUE(type("delta"));
  all = dump_when([](const std::vector<Element>& d) { return by_id(d, "location-heading[1]") != nullptr; });
  const std::vector<std::string> rows = ids_of(all, "location-");
  const auto heading = std::find(rows.begin(), rows.end(), "location-heading[1]");
  ASSERT_NE(heading, rows.end());
  ASSERT_NE(heading + 1, rows.end());
  ASSERT_TRUE((heading + 1)->starts_with("location-suggestion["));
  ASSERT_TRUE(press_in(w, *(heading + 1)));
  EXPECT_TRUE(link_holds("recent/delta")) << active_link();
  EXPECT_TRUE(gone("location-input[1]"));
}

// Under the jig the chooser the button opens is answered by the jig's pick
// lines: a cancel keeps the roots, a pick changes that side's.
TEST_F(LocationBarWindow, TheChangeButtonAsksForAFolderAndACancelKeepsTheRoots) {
  ASSERT_NO_FATAL_FAILURE(start_on_projects());
  const std::string before = active_link();
  ASSERT_TRUE(press_in(w, "location-change[1]"));
  jig("pick-cancel");
  ASSERT_TRUE(at_rest());
  EXPECT_EQ(active_link(), before);
  ASSERT_TRUE(press_in(w, "location-change[1]"));
  jig("pick " + home + "/projects/gamma/src");
  EXPECT_TRUE(link_holds("gamma/src")) << active_link();
  EXPECT_TRUE(link_holds("alpha/src")) << "the left root stays: " << active_link();
}

TEST_F(LocationBarWindow, TheMenuOfAWorkTreesTopCopiesItsPathAndGoesToAPastedOne) {
  const std::string repo = dir + "/repo", other = dir + "/other", third = dir + "/third";
  for (const std::string& d : {repo + "/sub", other, third}) fs::create_directories(d);
  std::ofstream(repo + "/sub/a.txt") << "a\n";
  const std::string env = "HOME='" + home + "' GIT_CONFIG_NOSYSTEM=1 ";
  ASSERT_EQ(std::system(("cd '" + repo + "' && " + env + "git init -q && " + env + "git add . && " + env +
                         "git -c user.name=t -c user.email=t@t commit -qm one")
                            .c_str()),
            0);
  ASSERT_NO_FATAL_FAILURE(start_on({repo, other}));
  ASSERT_TRUE(right_click("location-path[0]"));
  auto all = elements_with("location-menu/open-as-repository");
  for (const char* id : {"location-menu/edit", "location-menu/choose", "location-menu/paste-and-go",
                         "location-menu/copy-path", "location-menu/copy-name", "location-menu/reveal",
                         "location-menu/open-as-repository"})
    EXPECT_TRUE(by_id(all, id)) << id;
  EXPECT_FALSE(by_id(all, "location-input[0]")) << "the press started no edit";
  ASSERT_TRUE(at_rest());
  shot_as("location_menu.png");

  // "Open In", the row after "Show in File Manager", holds the terminal.
  const Element* open_in = nullptr;
  for (const Element& e : all)
    if (e.path.ends_with("/row[7]")) open_in = &e;
  ASSERT_TRUE(open_in);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w.x + open_in->x + open_in->w / 2),
                       std::to_string(w.y + open_in->y + open_in->h / 2)}));
  EXPECT_FALSE(elements_with("location-menu/open-in-terminal").empty());
  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(gone("location-menu/edit"));

  ASSERT_TRUE(right_click("location-path[0]"));
  ASSERT_FALSE(elements_with("location-menu/copy-path").empty());
  ASSERT_TRUE(press_in(w, "location-menu/copy-path"));
  EXPECT_EQ(clipboard_when(repo), repo);
  EXPECT_TRUE(gone("location-menu/copy-path"));

  ASSERT_TRUE(x.run({"sh", "-c", "printf '\\n  %s  \\nmore' \"'" + third + "'\" | xclip -i -selection clipboard >/dev/null 2>&1"}, 60s)
                  .has_value());
  ASSERT_TRUE(right_click("location-path[0]"));
  ASSERT_FALSE(elements_with("location-menu/paste-and-go").empty());
  ASSERT_TRUE(press_in(w, "location-menu/paste-and-go"));
  EXPECT_TRUE(link_holds(third)) << active_link();
  ASSERT_FALSE(elements_with("location-path[0]").empty());
  EXPECT_TRUE(gone("location-input[0]")) << "one step: no field left open";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
