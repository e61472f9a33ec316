// The settings tab in a real window on the test platform, over a real
// settings store in a fresh profile folder.
#include <gtest/gtest.h>

#include <set>

#include "ui/settings_view/settings_tab.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::settings_tab_tests {

namespace fs = std::filesystem;
using app::TabId;
using app::settings::Settings;
using app::settings::TextKey;
using namespace std::chrono_literals;

// A value in one line, as the cases write it.
std::string compact(const base::json::Value& v) {
  std::string pretty = base::json::write(v), out;
  for (size_t i = 0; i < pretty.size(); ++i) {
    if (pretty[i] == '\n') {
      while (i + 1 < pretty.size() && pretty[i + 1] == ' ') ++i;
      continue;
    }
    if (pretty.compare(i, 3, "\": ") == 0) {
      out += "\":";
      i += 2;
      continue;
    }
    out += pretty[i];
  }
  return out;
}

// The value at a dotted key path of a settings document.
std::optional<std::string> value_at(std::string_view doc_text, std::string_view key) {
  auto doc = base::json::parse(doc_text);
  if (!doc) return std::nullopt;
  const base::json::Value* v = &*doc;
  for (size_t from = 0; v;) {
    const size_t dot = key.find('.', from);
    v = v->find(std::string(key.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from)));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (!v) return std::nullopt;
  return compact(*v);
}

class SettingsTabTest : public testing::ShellTest {
 protected:
  void TearDown() override {
    second.reset();
    root.reset();
    ShellTest::TearDown();
  }
  // A window over `json`, its store saving 10 ms after the last change.
  void start(const std::string& json = "{}", bool read_only = false) {
    std::ofstream(dir / "settings.json") << json;
    application.emplace(platform);
    auto store = read_only ? app::settings_store::SettingsStore::load_read_only(dir / "settings.json")
                           : app::settings_store::SettingsStore::load_with_path(dir / "settings.json", 10ms);
    shell = AppShell::install(*application, std::move(store));
    root = open();
    r().shells_source = [this] { return shells; };
  }
  UiRoot& r() { return root->get(); }
  toolkit::TestWindow& w() { return platform_window(r()); }
  void frame() { ShellTest::frame(r()); }
  Settings now() { return r().settings.snapshot(); }

  // What a command leaves for the frame, carried out.
  void request(std::optional<std::string> page) {
    r().pending_settings_page = std::move(page);
    frame();
  }
  TabId settings_tab() {
    for (const app::Tab& t : r().state.tabs().tabs())
      if (t.context.get<app::SettingsContext>()) return t.id;
    ADD_FAILURE() << "no settings tab";
    return {};
  }
  size_t settings_tab_count() {
    size_t n = 0;
    for (const app::Tab& t : r().state.tabs().tabs()) n += t.context.get<app::SettingsContext>() != nullptr;
    return n;
  }
  SettingsTabState& tab_state() { return r().settings_tabs.at(settings_tab()); }
  toolkit::SettingsView& view() { return *tab_state().controls->view; }
  size_t page() { return view().selected_page(); }

  // Typing as the input method hands text over: the focused input takes it.
  void type_into(toolkit::TextInput input, std::string_view text, bool clear = true) {
    input.focus(r().window());
    platform.run_until_idle();
    if (clear) input.set_text(text.empty() ? "x" : "");
    if (text.empty())
      w().simulate_keystroke("backspace");
    else
      w().simulate_ime_commit(text);
    platform.run_until_idle();
  }
  void search(std::string_view text) { type_into(view().search(), text); }
  toolkit::TextInput text_row(uint8_t key) {
    auto& s = tab_state();
    auto& row = key == TextKey::ShellProgram ? s.program_row : key == TextKey::ShellArguments ? s.args_row : s.git_row;
    EXPECT_TRUE(row);
    return row->input;
  }
  toolkit::NumberField number(const std::string& id) { return tab_state().controls->numbers.at(id)->field; }

  // The ids of the rows the page area shows: "<group>/<row>".
  std::vector<std::string> shown_rows() {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r())) {
      auto g = p.find("/page/group[");
      if (g == std::string::npos) continue;
      auto rest = p.substr(g + 6);
      auto slash = rest.find("/row[");
      if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) continue;
      out.push_back(rest);
    }
    return out;
  }
  std::vector<std::string> listed_pages() {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r()))
      if (auto at = p.find("/sidebar/"); at != std::string::npos && p.find("page[", at) != std::string::npos)
        out.push_back(p.substr(p.rfind('/') + 1));
    return out;
  }
  void click_path(const std::string& path) { click(r(), path); }
  void hover(const std::string& path) {
    auto b = r().window().element_bounds(path);
    ASSERT_TRUE(b) << path;
    w().simulate_input(toolkit::MouseMoveEvent{{b->origin.x + 4, b->origin.y + b->size.height / 2}, std::nullopt, {}});
    platform.run_until_idle();
  }
  // The saved file's value at a dotted key path, once the debounce wrote it.
  std::optional<std::string> saved(std::string_view key, std::string_view want) {
    std::optional<std::string> last;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      platform.run_until_idle();
      std::ifstream in(dir / "settings.json");
      last = value_at(std::string((std::istreambuf_iterator<char>(in)), {}), key);
      if (last == want) return last;
      std::this_thread::sleep_for(5ms);
    }
    return last;
  }

  std::vector<app::ShellEntry> shells;
  std::optional<toolkit::Entity<UiRoot>> root, second;
};

// --- opening ---

TEST_F(SettingsTabTest, OpeningTwiceKeepsOneActiveTabOnItsPage) {
  start();
  request(std::nullopt);
  ASSERT_EQ(settings_tab_count(), 1u);
  request(std::string("terminal"));
  const TabId tab = settings_tab();
  request(std::nullopt);
  request(std::nullopt);
  EXPECT_EQ(settings_tab_count(), 1u);
  EXPECT_EQ(r().state.tabs().active_tab().id, tab);
  EXPECT_EQ(page(), SettingsPage::Terminal);
  EXPECT_EQ(tab_state().revision, 1u);
  // An unknown id opens the tab where it was.
  request(std::string("Keyboard"));
  EXPECT_EQ(page(), SettingsPage::Terminal);
  EXPECT_TRUE(painted(r(), "Scrollback lines"));
}

TEST_F(SettingsTabTest, PageRequestsStartTheSearchAfreshOnlyWhenThePageMoves) {
  start();
  request(std::nullopt);
  search("shell");
  ASSERT_EQ(view().search().text(), "shell");
  // The keyboard request from General: Keyboard, search empty.
  request(std::string("keyboard"));
  EXPECT_EQ(page(), SettingsPage::Keyboard);
  EXPECT_EQ(view().search().text(), "");
  // "Settings: Open" there keeps both.
  search("bell");
  request(std::nullopt);
  EXPECT_EQ(page(), SettingsPage::Keyboard);
  EXPECT_EQ(view().search().text(), "bell");
  type_into(view().search(), "");
  // The user picks Appearance; the stored page is still Keyboard.
  click_path("sidebar/page[1]");
  ASSERT_EQ(page(), SettingsPage::Appearance);
  request(std::string("keyboard"));
  EXPECT_EQ(page(), SettingsPage::Appearance);
  request(std::string("repository"));
  EXPECT_EQ(page(), SettingsPage::Repository);
}

TEST_F(SettingsTabTest, TheLinkAndTheStartCardReachTheSameTab) {
  start();
  ASSERT_TRUE(std::holds_alternative<RouteHere>(r().open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Settings{}}, false)));
  frame();
  const TabId tab = settings_tab();
  EXPECT_EQ(r().open_settings_tab(SettingsPage{SettingsPage::General}), tab);
  r().open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Settings{}}, false);
  EXPECT_EQ(settings_tab_count(), 1u);
  frame();
  // The frame: the sidebar at its width, the caption.
  auto sidebar = r().window().element_bounds("settings[0]/sidebar");
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(sidebar->size.width, 250);
  EXPECT_TRUE(painted(r(), "Settings"));
}

TEST_F(SettingsTabTest, AMovedSettingsTabArrivesAsTheReceiversOwn) {
  start();
  second = open();
  UiRoot& b = second->get();
  b.shells_source = [] { return std::vector<app::ShellEntry>{}; };
  const app::QuibraURI explorer{app::QuibraURI::Explore{folder("x"), std::nullopt}};
  // Window A keeps an explorer tab, so taking its settings tab leaves it open.
  auto take_from_a = [&](std::string page) {
    request(page);
    r().open_uri_in_tab_from(explorer, false);
    frame();
    auto taken = r().take_tab_for_move(settings_tab());
    EXPECT_TRUE(taken);
    EXPECT_TRUE(r().settings_tabs.empty());
    return std::move(*taken);
  };
  // Into a window without one: a fresh tab on General.
  auto [tab, moved] = take_from_a("terminal");
  const TabId fresh = b.adopt_tab(std::move(tab), std::move(moved));
  ShellTest::frame(b);
  EXPECT_EQ(b.state.tabs().active_tab().id, fresh);
  EXPECT_EQ(b.settings_tabs.at(fresh).page.id, SettingsPage::General);
  EXPECT_EQ(b.settings_tabs.at(fresh).controls->view->selected_page(), 0u);

  // Into a window that has one: that one, unchanged.
  b.settings_tabs.at(fresh).controls->view->search().set_text("wrap");
  b.open_uri_in_tab_from(explorer, false);
  ShellTest::frame(b);
  ASSERT_NE(b.state.tabs().active_tab().id, fresh);
  auto [again, moved_again] = take_from_a("content");
  EXPECT_EQ(b.adopt_tab(std::move(again), std::move(moved_again)), fresh);
  ShellTest::frame(b);
  EXPECT_EQ(b.state.tabs().active_tab().id, fresh);
  EXPECT_EQ(b.settings_tabs.at(fresh).controls->view->search().text(), "wrap");
  EXPECT_EQ(b.settings_tabs.size(), 1u);
}

TEST_F(SettingsTabTest, TheProfileButtonShortensALongNameInTheMiddle) {
  start();
  const std::string name = "Nightly release candidates, left vs right";  // 41 characters
  const std::string forty = name.substr(0, 40);
  r().settings.update([&](Settings& s) {
    auto id = s.save_profile(std::nullopt, forty, app::settings::ProfileMembers{});
    ASSERT_TRUE(id);
    s.default_profile_id = *id;
  });
  request(std::string("comparison"));
  EXPECT_TRUE(painted(r(), forty.substr(0, 15) + "\u2026" + forty.substr(24)));
  EXPECT_FALSE(painted(r(), forty));
  click_path("settings-profile-edit");
  EXPECT_TRUE(r().profile_popover_open);
  EXPECT_TRUE(r().window().element_bounds("settings-profile-popover"));
  EXPECT_TRUE(painted(r(), "Make Default")) << "the profile editor, picking the default";
  // A press outside the popover closes it.
  const toolkit::Point outside{5, 600};
  w().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, outside, {}, 1});
  w().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, outside, {}, 1});
  platform.run_until_idle();
  EXPECT_FALSE(r().profile_popover_open);
  EXPECT_FALSE(r().window().element_bounds("settings-profile-popover"));
  click_path("settings-filters-edit");
  EXPECT_TRUE(r().panels.filters);
  EXPECT_TRUE(r().window().element_bounds("settings-filters-popover"));
}

// --- search ---

TEST_F(SettingsTabTest, SearchShowsOnlyMatchingRowsAndPages) {
  start();
  request(std::nullopt);
  struct Case {
    std::string query;
    std::vector<std::string> pages;  // the page list's entries
    std::vector<std::string> rows;   // the first listed page's rows
  };
  const Case cases[] = {
      {"TRASH", {"page[0]"}, {"group[1]/row[0]"}},
      {"motion", {"page[1]"}, {"group[2]/row[1]"}},
      {"colour", {"page[1]", "page[2]"}, {"group[0]/row[0]"}},
      {"eol", {"page[2]"}, {"group[0]/row[1]"}},
  };
  for (const Case& c : cases) {
    search(c.query);
    EXPECT_EQ(listed_pages(), c.pages) << c.query;
    EXPECT_EQ(shown_rows(), c.rows) << c.query;
  }
  // "colour" on the Content page: both syntax rows, nothing else.
  search("colour");
  click_path("sidebar/page[2]");
  EXPECT_EQ(shown_rows(), (std::vector<std::string>{"group[1]/row[0]", "group[1]/row[1]"}));
  // Choice labels are not searched.
  search("compact");
  const std::vector<std::string> found = listed_pages();
  EXPECT_TRUE(std::ranges::find(found, "page[1]") == found.end());
  search("zzz");
  EXPECT_TRUE(listed_pages().empty());
  EXPECT_TRUE(painted(r(), "No matching settings Try a different keyword."));
}

// --- text rows ---

TEST_F(SettingsTabTest, TextRowsWriteThroughTheirKeysAndFollowTheSettings) {
  start();
  request(std::string("terminal"));
  // Arguments with no shell: nothing stored, and the row empties again.
  type_into(text_row(TextKey::ShellArguments), "-l");
  frame();
  EXPECT_FALSE(now().terminal.shell);
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "");
  // A program makes the shell, without arguments.
  type_into(text_row(TextKey::ShellProgram), "fish");
  ASSERT_TRUE(now().terminal.shell);
  EXPECT_EQ(now().terminal.shell->program, "fish");
  EXPECT_TRUE(now().terminal.shell->args.empty());
  // Pasted arguments are both kept; a trailing space vanishes next frame.
  type_into(text_row(TextKey::ShellArguments), "-l -i");
  EXPECT_EQ(now().terminal.shell->args, (std::vector<std::string>{"-l", "-i"}));
  frame();
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "-l -i");
  // The frames the typing asks for already put the derived text back.
  type_into(text_row(TextKey::ShellArguments), " ", false);
  EXPECT_EQ(now().terminal.shell->args, (std::vector<std::string>{"-l", "-i"}));
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "-l -i");
  EXPECT_EQ(saved("terminal.shell", R"({"program":"fish","args":["-l","-i"]})"),
            R"({"program":"fish","args":["-l","-i"]})");
  // Clearing the program removes the shell, arguments and all.
  type_into(text_row(TextKey::ShellProgram), "");
  frame();
  EXPECT_FALSE(now().terminal.shell);
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "");

  // The git path changed elsewhere, then in the file itself.
  request(std::string("repository"));
  r().settings.update([](Settings& s) { s.repository.git_path = "/opt/git/bin/git"; });
  frame();
  EXPECT_EQ(text_row(TextKey::GitPath).text(), "/opt/git/bin/git");
  Settings edited = now();
  edited.repository.git_path = "/usr/bin/git";
  write(dir / "settings.json", edited.serialize());
  ASSERT_TRUE(r().settings.reload_if_changed_on_disk());
  frame();
  EXPECT_EQ(text_row(TextKey::GitPath).text(), "/usr/bin/git");
}

TEST_F(SettingsTabTest, TextHoldingAControlCharacterIsRefusedVisibly) {
  start();
  request(std::string("terminal"));
  type_into(text_row(TextKey::ShellProgram), "zsh\x1b[2J");
  frame();
  EXPECT_FALSE(now().terminal.shell);
  EXPECT_TRUE(painted(r(), "Control characters cannot be stored here."));
  EXPECT_EQ(text_row(TextKey::ShellProgram).text(), "zsh\x1b[2J");
  // The next good edit stores and the line goes.
  type_into(text_row(TextKey::ShellProgram), "zsh");
  frame();
  ASSERT_TRUE(now().terminal.shell);
  EXPECT_FALSE(painted(r(), "Control characters cannot be stored here."));
}

TEST(SettingsTabText, ControlCharactersAreC0DelAndC1) {
  const std::pair<std::string_view, bool> cases[] = {
      {"zsh", false},          {"/usr/bin/fish", false}, {"caf\xc3\xa9", false}, {"a\tb", true},
      {"a\nb", true},          {"\x7f", true},           {"x\xc2\x85", true},    {"x\xc2\xa0", false},
      {std::string_view("a\0b", 3), true},
  };
  for (auto [text, refused] : cases) EXPECT_EQ(settings_tab::has_control_character(text), refused) << text;
}

// --- number rows ---

TEST_F(SettingsTabTest, NumberRowsLimitAtOnceAndRefuseWhatIsNoNumber) {
  start();
  request(std::string("content"));
  toolkit::NumberField tab = number("tab_size");
  type_into(tab.input(), "40");
  EXPECT_EQ(now().editor.tab_size_stored, 16u);
  EXPECT_EQ(tab.input().text(), "16");
  type_into(tab.input(), "abc");
  frame();
  EXPECT_EQ(now().editor.tab_size_stored, 16u);
  EXPECT_EQ(tab.input().text(), "abc");
  EXPECT_TRUE(painted(r(), "Type a number from 1 to 16."));
  // Leaving the field shows the stored value again.
  r().window().blur();
  platform.run_until_idle();
  frame();
  EXPECT_EQ(tab.input().text(), "16");
  EXPECT_FALSE(painted(r(), "Type a number from"));
}

// --- font rows ---

TEST_F(SettingsTabTest, FontPreviewsRestoreWhatWasSetBeforeTheMenuOpened) {
  start(R"({"font": {"items_monospace": "Before Mono"}})");
  request(std::string("appearance"));
  const std::string button = "Item font, monospace";
  EXPECT_TRUE(painted(r(), "Before Mono")) << "a family that is not installed shows its own name";
  struct Step {
    std::string how;  // "escape", "click" or "leave"
    std::string kept;
  };
  const std::string third_path = "preview-option[3]";
  for (const Step& step : {Step{"escape", "Before Mono"}, Step{"leave", "Before Mono"}, Step{"click", ""}}) {
    click_path(button);
    ASSERT_TRUE(r().window().element_bounds("preview-option[0]"));
    hover("preview-option[1]");
    const std::string first = now().font.items_monospace;
    EXPECT_NE(first, "Before Mono");
    hover("preview-option[2]");
    hover("preview-option[0]");
    EXPECT_EQ(now().font.items_monospace, "") << "the default choice, previewed";
    if (step.how == "escape") {
      w().simulate_keystroke("escape");
    } else if (step.how == "leave") {
      w().simulate_input(toolkit::MouseMoveEvent{{5, 5}, std::nullopt, {}});
    } else {
      hover("preview-option[2]");
      const std::string third = now().font.items_monospace;
      click_path("preview-option[2]");
      EXPECT_EQ(now().font.items_monospace, third);
      EXPECT_FALSE(r().window().element_bounds("preview-option[0]")) << "the menu closed";
      continue;
    }
    platform.run_until_idle();
    EXPECT_EQ(now().font.items_monospace, step.kept) << step.how;
    if (step.how == "leave") w().simulate_keystroke("escape");
    frame();
  }
}

// --- choices ---

TEST_F(SettingsTabTest, TheShellRowReadsAndWritesOverTheShellList) {
  shells = {{"bash", "/bin/bash", {}}, {"zsh", "/usr/bin/zsh", {"-l"}}, {"zsh", "/usr/bin/zsh", {}}};
  start();
  request(std::string("terminal"));
  auto shown = [&] { return painted_text(r()); };
  EXPECT_NE(shown().find("default too. System default"), std::string::npos) << shown();
  // Custom with no shell: still absent.
  click_path("group[0]/row[0]/dropdown");
  click_path("option-4");
  EXPECT_FALSE(now().terminal.shell);
  // The first of two entries with the same program.
  click_path("group[0]/row[0]/dropdown");
  click_path("option-2");
  ASSERT_TRUE(now().terminal.shell);
  EXPECT_EQ(now().terminal.shell->args, (std::vector<std::string>{"-l"}));
  // A program not in the list.
  r().settings.update([](Settings& s) { s.terminal.shell = app::settings::ShellSetting{"/opt/nu", {}}; });
  frame();
  EXPECT_NE(shown().find("Custom (set below)"), std::string::npos);
  // System default removes it.
  click_path("group[0]/row[0]/dropdown");
  click_path("option-0");
  EXPECT_FALSE(now().terminal.shell);
}

TEST_F(SettingsTabTest, OnLaunchDescribesTheStoredChoice) {
  start();
  request(std::nullopt);
  EXPECT_TRUE(painted(r(), "The tabs the last run left come back, each starting when first shown."));
  click_path("group[0]/row[0]/choice/choice[1]");
  EXPECT_EQ(now().workbench.on_launch, app::settings::OnLaunch::Fresh);
  EXPECT_TRUE(painted(r(), "An empty Explorer alone; Comparison \u203a Restore Previous Tabs brings them back."));
  EXPECT_EQ(saved("workbench.on_launch", "\"fresh\""), "\"fresh\"");
  // The selected "Menu bar" clicked again stays.
  request(std::string("appearance"));
  search("menu");
  click_path("group[2]/row[2]/choice/choice[0]");
  EXPECT_EQ(now().workbench.menu_style, app::settings::WindowMenuStyle::MenuBar);
}

TEST(SettingsTabChoices, AStoredValueSelectsItsButtonByteForByte) {
  const settings_tab::Choices choices{{"color", "Color"}, {"monochrome", "Monochrome"}, {"off", "Off"}, {"off", "Again"}};
  const std::pair<std::string_view, std::optional<size_t>> cases[] = {
      {"color", 0}, {"off", 2}, {"Color", std::nullopt}, {"font_style", std::nullopt}, {"", std::nullopt},
      {"off ", std::nullopt},
  };
  for (auto [current, index] : cases) EXPECT_EQ(settings_tab::chosen_index(choices, current), index) << current;
}

TEST(SettingsTabLabels, ZoomAndDefaultFontLabels) {
  const std::pair<float, std::string_view> zooms[] = {{1.25f, "125 %"}, {0.875f, "88 %"}, {2.0f, "200 %"},
                                                      {1.0f, "100 %"}, {0.5f, "50 %"}};
  for (auto [scale, label] : zooms) EXPECT_EQ(settings_tab::zoom_label(scale), label) << scale;
  EXPECT_EQ(settings_tab::default_font_label(".SystemUIFont", "Mono X", false), "Default (IBM Plex Sans)");
  EXPECT_EQ(settings_tab::default_font_label(".SystemUIFont", "Mono X", true), "Default (Mono X)");
  EXPECT_EQ(settings_tab::default_font_label("Inter", "Mono X", false), "Default (Inter)");
}

// --- every row, operated ---

TEST_F(SettingsTabTest, EveryRowStoresWhatItsControlSays) {
  shells = {{"bash", "/bin/bash", {}}, {"fish", "/usr/bin/fish", {}}};
  start();
  struct Case {
    std::string page;
    std::string control;  // path of the control, or "number:<id>" / "text:<key>"
    std::string input;    // typed text, or the index of a dropdown item
    std::string key;
    std::string json;     // the key's value once saved
  };
  const Case cases[] = {
      {"general", "group[0]/row[0]/choice/choice[1]", "", "workbench.on_launch", "\"fresh\""},
      {"general", "group[1]/row[0]/choice/choice[1]", "", "file_operations.delete", "\"permanently\""},
      {"appearance", "group[0]/row[2]/switch", "", "font.adaptive.enabled", "false"},
      {"appearance", "group[1]/row[0]/switch", "", "font.monospace", "false"},
      {"appearance", "group[1]/row[3]/switch", "", "font.monospace_names", "true"},
      {"appearance", "group[2]/row[0]/switch", "", "workbench.vertical_tabs", "true"},
      {"appearance", "group[2]/row[1]/switch", "", "workbench.smooth_scrolling", "false"},
      {"appearance", "group[2]/row[2]/choice/choice[1]", "", "workbench.menu_style", "\"compact\""},
      {"content", "group[0]/row[0]/switch", "", "editor.show_gutter", "false"},
      {"content", "group[0]/row[1]/switch", "", "editor.show_whitespace", "true"},
      {"content", "number:tab_size", "0", "editor.tab_size", "1"},
      {"content", "number:tab_size", "-3", "editor.tab_size", "1"},
      {"content", "number:tab_size", "40", "editor.tab_size", "16"},
      {"content", "number:tab_size", "2.5", "editor.tab_size", "3"},
      {"content", "group[1]/row[0]/choice/choice[1]", "", "editor.highlight_view", "\"monochrome\""},
      {"content", "group[1]/row[1]/choice/choice[2]", "", "editor.highlight_edit", "\"off\""},
      {"content", "group[2]/row[0]/choice/choice[2]", "", "editor.dim_scope", "\"lines_and_bytes\""},
      {"content", "group[2]/row[1]/choice/choice[1]", "", "editor.inline_diff", "\"chars\""},
      {"content", "group[2]/row[2]/switch", "", "editor.matching_definition_lines", "false"},
      {"content", "group[3]/row[0]/switch", "", "editor.save_on_focus_loss", "true"},
      {"comparison", "number:matching_preview_lines", "300", "editor.matching_preview_lines", "255"},
      {"comparison", "number:matching_preview_lines", "-3", "editor.matching_preview_lines", "0"},
      {"comparison", "number:matching_preview_lines", "7.5", "editor.matching_preview_lines", "8"},
      {"comparison", "number:matching_items_context", "4", "editor.matching_items_context", "4"},
      {"comparison", "group[1]/row[2]/switch", "", "editor.soft_wrap", "false"},
      {"comparison", "group[1]/row[3]/switch", "", "editor.item_details", "true"},
      {"comparison", "group[1]/row[4]/switch", "", "editor.show_size_column", "false"},
      {"comparison", "group[1]/row[5]/switch", "", "editor.show_modified_column", "false"},
      {"comparison", "group[1]/row[6]/choice/choice[2]", "", "editor.image_diff", "\"onion_skin\""},
      {"comparison", "group[2]/row[0]/switch", "", "editor.sticky_headers", "false"},
      {"terminal", "group[0]/row[0]/dropdown", "2", "terminal.shell", R"({"program":"/usr/bin/fish","args":[]})"},
      {"terminal", "text:1", "-l  --login ", "terminal.shell", R"({"program":"/usr/bin/fish","args":["-l","--login"]})"},
      {"terminal", "text:0", "  zsh ", "terminal.shell", R"({"program":"zsh","args":["-l","--login"]})"},
      {"terminal", "number:scrollback_lines", "999.5", "terminal.scrollback_lines", "1000"},
      {"terminal", "number:scrollback_lines", "250000", "terminal.scrollback_lines", "100000"},
      {"terminal", "group[1]/row[1]/choice/choice[2]", "", "terminal.colors", "\"light\""},
      {"terminal", "group[1]/row[2]/choice/choice[1]", "", "terminal.bell", "\"flash\""},
      {"terminal", "group[1]/row[3]/switch", "", "terminal.copy_on_select", "true"},
      {"terminal", "group[1]/row[4]/switch", "", "terminal.shell_integration", "false"},
      {"repository", "text:2", " /opt/git ", "repository.git_path", "\"/opt/git\""},
      {"repository", "group[1]/row[0]/switch", "", "repository.click_runs", "false"},
      {"repository", "number:auto_fetch", "2.9", "repository.auto_fetch", "2"},
      {"repository", "number:auto_fetch", "-5", "repository.auto_fetch", "0"},
      {"repository", "number:fetch_stale_minutes", "0", "repository.fetch_stale_minutes", "1"},
  };
  std::map<std::string, std::string> last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " <- " + c.control + " " + c.input);
    request(c.page);
    if (c.control.starts_with("number:")) {
      type_into(number(c.control.substr(7)).input(), c.input);
    } else if (c.control.starts_with("text:")) {
      type_into(text_row(uint8_t(c.control[5] - '0')), c.input);
    } else {
      // The row searched for by its title, so it shows at the top.
      for (const auto& k : settings_tab::key_rows())
        if (k.key == c.key) search(k.row);
      click_path(c.control);
      if (!c.input.empty()) click_path("option-" + c.input);
      search("");
    }
    frame();
    // In memory at once.
    EXPECT_EQ(value_at(now().serialize(), c.key), c.json);
    last[c.key] = c.json;
  }
  // On disk after the debounce.
  for (const auto& [key, json] : last) EXPECT_EQ(saved(key, json), json) << key;
}

// --- choice fallbacks of the setters ---

TEST(SettingsTabChoices, UnknownValuesFallBackPerRow) {
  using namespace app::settings;
  using settings_tab::bell_from, settings_tab::colors_from, settings_tab::dim_from, settings_tab::highlight_from,
      settings_tab::image_from, settings_tab::inline_from;
  // Each row's known values, then an unknown one and the empty text.
  for (const std::string v : {"nonsense", "", "font_style", "Color"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(highlight_from(v), HighlightMode::Color);
    EXPECT_EQ(dim_from(v), DimScope::Lines);
    EXPECT_EQ(inline_from(v), InlineDiffSetting::Words);
    EXPECT_EQ(image_from(v), ImageDiffSetting::Off);
    EXPECT_EQ(colors_from(v), TerminalColors::Theme);
    EXPECT_EQ(bell_from(v), TerminalBell::Sound);
  }
  EXPECT_EQ(highlight_from("off"), HighlightMode::Off);
  EXPECT_EQ(highlight_from("monochrome"), HighlightMode::Monochrome);
  EXPECT_EQ(dim_from("off"), DimScope::Off);
  EXPECT_EQ(dim_from("lines_and_bytes"), DimScope::LinesAndBytes);
  EXPECT_EQ(inline_from("chars"), InlineDiffSetting::Chars);
  EXPECT_EQ(image_from("heat_map"), ImageDiffSetting::HeatMap);
  EXPECT_EQ(image_from("onion_skin"), ImageDiffSetting::OnionSkin);
  EXPECT_EQ(colors_from("dark"), TerminalColors::Dark);
  EXPECT_EQ(colors_from("light"), TerminalColors::Light);
  EXPECT_EQ(bell_from("flash"), TerminalBell::Flash);
  EXPECT_EQ(bell_from("both"), TerminalBell::Both);
  EXPECT_EQ(bell_from("off"), TerminalBell::Off);
}

// --- a settings file read as it is ---

TEST_F(SettingsTabTest, AStoredZeroTabWidthShowsOneWithoutRewritingTheFile) {
  start(R"({"editor": {"tab_size": 0}})");
  request(std::string("content"));
  EXPECT_EQ(number("tab_size").input().text(), "1");
  frame();
  r().settings.save_now();
  std::ifstream in(dir / "settings.json");
  EXPECT_EQ(value_at(std::string((std::istreambuf_iterator<char>(in)), {}), "editor.tab_size"), "0");
}

// --- a guest's store ---

TEST_F(SettingsTabTest, AReadOnlyStoreDrawsEveryControlDisabled) {
  start("{}", true);
  request(std::string("appearance"));
  EXPECT_TRUE(painted(r(), std::string(settings_tab::kReadOnlyLine)));
  click_path("group[2]/row[0]/switch");
  EXPECT_FALSE(now().workbench.vertical_tabs);
  request(std::string("terminal"));
  type_into(text_row(TextKey::ShellProgram), "fish");
  EXPECT_FALSE(now().terminal.shell);
}

// --- every setting has a place ---

// The dotted paths of a JSON document's leaves; lists are leaves.
void leaf_keys(const base::json::Value& v, const std::string& prefix, std::vector<std::string>& out) {
  if (v.kind() != base::json::Kind::Object) {
    out.push_back(prefix);
    return;
  }
  for (const auto& m : v.members()) leaf_keys(m.value, prefix.empty() ? m.key : prefix + "." + m.key, out);
}

TEST_F(SettingsTabTest, EverySettingHasARowOrANamedEditor) {
  start();
  auto doc = base::json::parse(Settings{}.serialize());
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  leaf_keys(*doc, "", keys);
  ASSERT_GT(keys.size(), 40u);
  auto elsewhere = [](const std::string& key) {
    for (std::string_view e : settings_tab::keys_edited_elsewhere()) {
      if (e.ends_with(".*") ? key.starts_with(e.substr(0, e.size() - 1)) : key == e) return true;
    }
    return false;
  };
  std::set<std::string> with_rows;
  for (const auto& k : settings_tab::key_rows()) with_rows.insert(std::string(k.key));
  for (const std::string& key : keys) {
    // "terminal.shell" is written whole; its members are the text rows'.
    const std::string owner = key.starts_with("terminal.shell.") ? "terminal.shell" : key;
    EXPECT_TRUE(with_rows.contains(owner) || elsewhere(key)) << key << " has no place to be edited";
  }
  // Each named row exists on its page.
  request(std::nullopt);
  for (const auto& k : settings_tab::key_rows()) {
    std::string id;
    for (uint8_t p = 0; p < SettingsPage::kCount; ++p)
      if (SettingsPage{SettingsPage::Id(p)}.title() == k.page) id = std::string(1, char('0' + p));
    ASSERT_FALSE(id.empty()) << k.page;
    search(k.row);
    click_path("sidebar/page[" + id + "]");
    EXPECT_TRUE(painted(r(), std::string(k.row))) << k.key << ": no row \"" << k.row << "\" on " << k.page;
  }
}

}  // namespace quibra::ui::settings_tab_tests
