// The settings tab in a real window on the test platform, over a real
// settings store in a fresh profile folder.
#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

#include "ui/commands/keybindings_store.h"
#include "ui/commands/palette.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/dialogs/path_dialog.h"
#include "ui/settings_view/settings_keyboard.h"
#include "ui/settings_view/settings_tab.h"
#include "ui/settings_view/theme_picker.h"
#include "ui/shell/bundled_themes.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::settings_tab_tests {

namespace fs = std::filesystem;
using app::TabId;
using app::settings::Settings;
using app::settings::TextKey;
using namespace std::chrono_literals;

// A value in one line, as the cases write it.
std::string compact(const base::json::Value& v) {
  // Undoes the writer's layout by text, without walking the value: a line break goes together with
  // the spaces that indent the next line, and the blank after a key's colon goes too. An object
  // written over three lines as {, "a": 1 and } comes out as {"a":1}, so expected values can be
  // written inline.
  std::string pretty = base::json::write(v), out;
  for (size_t i = 0; i < pretty.size(); ++i) {
    if (pretty[i] == '\n') {
      while (i + 1 < pretty.size() && pretty[i + 1] == ' ') ++i;
      continue;
    }
    // The three characters looked for are a closing quote, a colon and a blank. Two are written
    // and i moves by 2, the loop's own ++i taking the third. Near the end of the text compare()
    // works on fewer characters and finds no match.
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
  // Text that does not parse gives nullopt, the same answer as a missing key. A caller that polls
  // the file can therefore treat a half-written one as "not there yet".
  auto doc = base::json::parse(doc_text);
  if (!doc) return std::nullopt;
  const base::json::Value* v = &*doc;
  // One step per key part. For "terminal.shell" the first dot is at 8, so "terminal" is looked up
  // and from becomes 9; the second search finds no dot, "shell" is looked up and the loop breaks.
  // A part that is missing makes v null, which ends the loop before the next lookup.
  for (size_t from = 0; v;) {
    const size_t dot = key.find('.', from);
    v = v->find(std::string(key.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from)));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (!v) return std::nullopt;
  // v points into doc, so the text has to be made here, while doc is still alive.
  return compact(*v);
}

// Fixture for the cases below. start() has to run before the other helpers, since r() reaches the
// window that start() opens. The helpers fetch the tab, its state and its controls anew on each
// call, so they follow a tab that was closed and opened again.
class SettingsTabTest : public testing::ShellTest {
 protected:
  // The windows are released before the base class tears down what they were opened on.
  void TearDown() override {
    second.reset();
    root.reset();
    ShellTest::TearDown();
  }
  // A window over `json`, its store saving 10 ms after the last change.
  void start(const std::string& json = "{}", bool read_only = false) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the store loads it below.
    std::ofstream(dir / "settings.json") << json;
    application.emplace(platform);
    // The read-only variant gets no save delay; the writable one gets 10 ms so that cases waiting
    // for the file stay short.
    auto store = read_only ? app::settings_store::SettingsStore::load_read_only(dir / "settings.json")
                           : app::settings_store::SettingsStore::load_with_path(dir / "settings.json", 10ms);
    shell = AppShell::install(*application, std::move(store));
    root = open();
    // Replaces the window's source of shells with the fixture's list, so no case depends on the
    // shells installed on the machine. The list is read when the source is called, so a case may
    // fill `shells` before start().
    r().shells_source = [this] { return shells; };
  }
  UiRoot& r() { return root->get(); }
  toolkit::TestWindow& w() { return platform_window(r()); }
  void frame() { ShellTest::frame(r()); }
  Settings now() { return r().settings.snapshot(); }

  // What a command leaves for the frame, carried out.
  void request(std::optional<std::string> page) {
    // Only leaves the request; the frame that follows opens or moves the tab. With nullopt the tab
    // is opened without naming a page.
    r().pending_settings_page = std::move(page);
    frame();
  }
  // Gives the first settings tab in tab order. With none it records a failure without stopping the
  // case and returns a default id.
  TabId settings_tab() {
    for (const app::Tab& t : r().state.tabs().tabs())
      if (t.context.get<app::SettingsContext>()) return t.id;
    ADD_FAILURE() << "no settings tab";
    return {};
  }
  // Counts through the whole tab list, because settings_tab() stops at the first match and would
  // hide a duplicate.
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
    // The input needs focus, and the platform a chance to settle it, before text is sent: the
    // commit goes to the window and not to the input itself.
    input.focus(r().window());
    platform.run_until_idle();
    // To empty an input, "x" is put in first and then deleted with Backspace. Setting "" directly
    // would leave Backspace nothing to delete, and the row would see no edit by the user. With
    // clear false the text is added to what is there.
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
    // Keys other than the two shell ones get the git row.
    auto& row = key == TextKey::ShellProgram ? s.program_row : key == TextKey::ShellArguments ? s.args_row : s.git_row;
    EXPECT_TRUE(row);
    return row->input;
  }
  toolkit::NumberField number(const std::string& id) { return tab_state().controls->numbers.at(id)->field; }

  // The ids of the rows the page area shows: "<group>/<row>".
  std::vector<std::string> shown_rows() {
    // A painted path containing "/page/group[1]/row[0]" is cut after "/page/" (6 characters) to
    // "group[1]/row[0]".
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r())) {
      auto g = p.find("/page/group[");
      if (g == std::string::npos) continue;
      auto rest = p.substr(g + 6);
      auto slash = rest.find("/row[");
      // A further slash after the row marks something inside the row, such as its switch. Skipping
      // those leaves one entry per row.
      if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) continue;
      out.push_back(rest);
    }
    return out;
  }
  // Reads the page list from the painted paths and keeps the last segment, so
  // ".../sidebar/page[1]" is listed as "page[1]".
  std::vector<std::string> listed_pages() {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r()))
      if (auto at = p.find("/sidebar/"); at != std::string::npos && p.find("page[", at) != std::string::npos)
        out.push_back(p.substr(p.rfind('/') + 1));
    return out;
  }
  void click_path(const std::string& path) { click(r(), path); }
  void hover(const std::string& path) {
    // The assertion leaves only this helper; the case itself runs on after a path that is not
    // there.
    auto b = r().window().element_bounds(path);
    ASSERT_TRUE(b) << path;
    // Aims 4 px in from the left edge at half height, which lies inside even a narrow element.
    w().simulate_input(toolkit::MouseMoveEvent{{b->origin.x + 4, b->origin.y + b->size.height / 2}, std::nullopt, {}});
    platform.run_until_idle();
  }
  // The saved file's value at a dotted key path, once the debounce wrote it.
  std::optional<std::string> saved(std::string_view key, std::string_view want) {
    // Polls because the store saves on a real delay. It returns as soon as the file holds `want`;
    // after 10 seconds it returns the value last read, so that the caller's comparison fails with
    // the actual content in its message.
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
  // `second` is filled only by the cases that need two windows.
  std::optional<toolkit::Entity<UiRoot>> root, second;
};

// --- opening ---

TEST_F(SettingsTabTest, OpeningTwiceKeepsOneActiveTabOnItsPage) {
  start();
  request(std::nullopt);
  ASSERT_EQ(settings_tab_count(), 1u);
  // Moves the tab off its first page, so that the two plain requests after it would show if they
  // put the page back.
  request(std::string("terminal"));
  const TabId tab = settings_tab();
  request(std::nullopt);
  request(std::nullopt);
  EXPECT_EQ(settings_tab_count(), 1u);
  EXPECT_EQ(r().state.tabs().active_tab().id, tab);
  EXPECT_EQ(page(), SettingsPage::Terminal);
  // Four requests have been made by now, and the revision is still 1: asking again for an open tab
  // does not raise it each time.
  EXPECT_EQ(tab_state().revision, 1u);
  // An unknown id opens the tab where it was.
  request(std::string("Keyboard"));
  // Page ids are matched with case. "Keyboard" is not an id, though "keyboard" is, so Terminal
  // stays selected.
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
  // The page list shows only pages with matches while a search is set, so the search is emptied
  // before Appearance is clicked in it.
  type_into(view().search(), "");
  // The user picks Appearance; the stored page is still Keyboard.
  click_path("sidebar/page[1]");
  ASSERT_EQ(page(), SettingsPage::Appearance);
  // A request is compared with the page last requested and not with the page on screen. Keyboard
  // after Keyboard therefore leaves the user's Appearance alone, while Repository differs from the
  // stored page and moves the view.
  request(std::string("keyboard"));
  EXPECT_EQ(page(), SettingsPage::Appearance);
  request(std::string("repository"));
  EXPECT_EQ(page(), SettingsPage::Repository);
}

TEST_F(SettingsTabTest, TheLinkAndTheStartCardReachTheSameTab) {
  start();
  // The link is answered in this window and not routed to another one; the tab exists after the
  // frame.
  ASSERT_TRUE(std::holds_alternative<RouteHere>(r().open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Settings{}}, false)));
  frame();
  const TabId tab = settings_tab();
  // The start card's way in is called directly, and it must return the id of the tab the link
  // made.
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
  // start() replaces the shell source of the first window only, so the second one gets its own, an
  // empty list.
  b.shells_source = [] { return std::vector<app::ShellEntry>{}; };
  const app::QuibraURI explorer{app::QuibraURI::Explore{folder("x"), std::nullopt}};
  // Window A keeps an explorer tab, so taking its settings tab leaves it open.
  auto take_from_a = [&](std::string page) {
    // Each call opens a settings tab in window A again, since the one before was taken out of it.
    request(page);
    r().open_uri_in_tab_from(explorer, false);
    frame();
    auto taken = r().take_tab_for_move(settings_tab());
    EXPECT_TRUE(taken);
    // Taking the tab also removes its state from A, so nothing is left behind under the old id.
    EXPECT_TRUE(r().settings_tabs.empty());
    return std::move(*taken);
  };
  // Into a window without one: a fresh tab on General.
  auto [tab, moved] = take_from_a("terminal");
  const TabId fresh = b.adopt_tab(std::move(tab), std::move(moved));
  ShellTest::frame(b);
  EXPECT_EQ(b.state.tabs().active_tab().id, fresh);
  // The tab left A on Terminal but starts on General here: the page does not travel with it.
  EXPECT_EQ(b.settings_tabs.at(fresh).page.id, SettingsPage::General);
  EXPECT_EQ(b.settings_tabs.at(fresh).controls->view->selected_page(), 0u);

  // Into a window that has one: that one, unchanged.
  b.settings_tabs.at(fresh).controls->view->search().set_text("wrap");
  // Puts an explorer tab in front, so that the later check on the active tab proves that adopting
  // brings the settings tab forward.
  b.open_uri_in_tab_from(explorer, false);
  ShellTest::frame(b);
  ASSERT_NE(b.state.tabs().active_tab().id, fresh);
  auto [again, moved_again] = take_from_a("content");
  // The incoming tab is dropped in favour of the one already open, whose id is returned.
  EXPECT_EQ(b.adopt_tab(std::move(again), std::move(moved_again)), fresh);
  ShellTest::frame(b);
  EXPECT_EQ(b.state.tabs().active_tab().id, fresh);
  EXPECT_EQ(b.settings_tabs.at(fresh).controls->view->search().text(), "wrap");
  EXPECT_EQ(b.settings_tabs.size(), 1u);
}

TEST_F(SettingsTabTest, TheProfileButtonShortensALongNameInTheMiddle) {
  start();
  const std::string name = "Nightly release candidates, left vs right";  // 41 characters
  // The stored name is the first 40 characters, "Nightly release candidates, left vs righ".
  const std::string forty = name.substr(0, 40);
  // The assertion inside leaves only the lambda, in which case the default profile stays what it
  // was.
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
  // A press is sent in both halves, down and up, at the same point.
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
  // Matching ignores case, as "TRASH" shows. Rows and pages keep their own numbers when others are
  // filtered out: "motion" leaves a single row, and it is still group[2]/row[1]. Other cases rely
  // on this when they search first and then click by path.
  const Case cases[] = {
      {"TRASH", {"page[0]"}, {"group[1]/row[0]"}},
      {"motion", {"page[1]"}, {"group[2]/row[1]"}},
      {"colour", {"page[1]", "page[2]"}, {"group[0]/row[0]"}},
      {"eol", {"page[2]"}, {"group[0]/row[1]"}},
  };
  for (const Case& c : cases) {
    // The queries follow one another in the same tab, so each one also checks that the view moves
    // to the first page its own matches are on.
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
  // Only Appearance is tested, the page whose menu style row offers a choice stored as "compact";
  // other pages may match the word in their own texts.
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
  // The row's text is derived from the settings on each frame. With no shell there are no
  // arguments to show, so the typed "-l" goes.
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
  // The one text is split at the blank into two arguments and not stored as a single one.
  EXPECT_EQ(now().terminal.shell->args, (std::vector<std::string>{"-l", "-i"}));
  frame();
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "-l -i");
  // The frames the typing asks for already put the derived text back.
  type_into(text_row(TextKey::ShellArguments), " ", false);
  // "-l -i " splits into the same two arguments, so the setting does not change, and the text made
  // from it has no trailing blank.
  EXPECT_EQ(now().terminal.shell->args, (std::vector<std::string>{"-l", "-i"}));
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "-l -i");
  EXPECT_EQ(saved("terminal.shell", R"({"program":"fish","args":["-l","-i"]})"),
            R"({"program":"fish","args":["-l","-i"]})");
  // Clearing the program removes the shell, arguments and all.
  type_into(text_row(TextKey::ShellProgram), "");
  // Arguments live inside the shell setting, so removing the shell leaves the arguments row
  // nothing to show.
  frame();
  EXPECT_FALSE(now().terminal.shell);
  EXPECT_EQ(text_row(TextKey::ShellArguments).text(), "");

  // The git path changed elsewhere, then in the file itself.
  request(std::string("repository"));
  // Changes the setting without touching the row; the next frame has to bring the new path into
  // the input.
  r().settings.update([](Settings& s) { s.repository.git_path = "/opt/git/bin/git"; });
  frame();
  EXPECT_EQ(text_row(TextKey::GitPath).text(), "/opt/git/bin/git");
  // Starts from the current settings and changes one member, so the file written below differs
  // from memory in the git path alone.
  Settings edited = now();
  edited.repository.git_path = "/usr/bin/git";
  write(dir / "settings.json", edited.serialize());
  // The reload is asked for directly, so the case need not wait for a change on disk to be
  // noticed.
  ASSERT_TRUE(r().settings.reload_if_changed_on_disk());
  frame();
  EXPECT_EQ(text_row(TextKey::GitPath).text(), "/usr/bin/git");
}

TEST_F(SettingsTabTest, TextHoldingAControlCharacterIsRefusedVisibly) {
  start();
  request(std::string("terminal"));
  // Holds the escape character, U+001B, in the middle of otherwise ordinary text.
  type_into(text_row(TextKey::ShellProgram), "zsh\x1b[2J");
  frame();
  EXPECT_FALSE(now().terminal.shell);
  EXPECT_TRUE(painted(r(), "Control characters cannot be stored here."));
  // A refused text stays in the input, so the user can correct it. Arguments without a shell are
  // treated differently: there the row goes back to the stored value.
  EXPECT_EQ(text_row(TextKey::ShellProgram).text(), "zsh\x1b[2J");
  // The next good edit stores and the line goes.
  type_into(text_row(TextKey::ShellProgram), "zsh");
  frame();
  ASSERT_TRUE(now().terminal.shell);
  EXPECT_FALSE(painted(r(), "Control characters cannot be stored here."));
}

TEST(SettingsTabText, ControlCharactersAreC0DelAndC1) {
  // The check works on decoded characters and not on bytes. The bytes C3 A9 are a letter and pass,
  // C2 85 is U+0085 and is refused, and C2 A0 is U+00A0, the first character after the C1 range,
  // and passes. The last entry gives its length because a plain literal would end at the zero
  // character.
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
  // The limit applies on typing, without leaving the field: 40 is stored as 16, and the input
  // shows 16 as well.
  EXPECT_EQ(now().editor.tab_size_stored, 16u);
  EXPECT_EQ(tab.input().text(), "16");
  type_into(tab.input(), "abc");
  frame();
  // Text that is no number leaves the stored 16 alone and stays visible beside the hint.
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
  // The click comes last because it is the one step that changes the stored family for good.
  // Escape and leaving must each put "Before Mono" back, which the step after them starts from.
  for (const Step& step : {Step{"escape", "Before Mono"}, Step{"leave", "Before Mono"}, Step{"click", ""}}) {
    click_path(button);
    ASSERT_TRUE(r().window().element_bounds("preview-option[0]"));
    // Hovering an option writes its family into the live settings, so a preview is read from the
    // same place as a real choice.
    hover("preview-option[1]");
    const std::string first = now().font.items_monospace;
    EXPECT_NE(first, "Before Mono");
    hover("preview-option[2]");
    hover("preview-option[0]");
    // Option 0 is the default, stored as an empty name. Coming back to it after two others shows
    // that each hover replaces the preview before it.
    EXPECT_EQ(now().font.items_monospace, "") << "the default choice, previewed";
    if (step.how == "escape") {
      w().simulate_keystroke("escape");
    } else if (step.how == "leave") {
      // Moves the pointer away from the options without a click or a key.
      w().simulate_input(toolkit::MouseMoveEvent{{5, 5}, std::nullopt, {}});
    } else {
      hover("preview-option[2]");
      const std::string third = now().font.items_monospace;
      click_path("preview-option[2]");
      // A click keeps the value the hover had already put there.
      EXPECT_EQ(now().font.items_monospace, third);
      EXPECT_FALSE(r().window().element_bounds("preview-option[0]")) << "the menu closed";
      // The restore checks below are for the two steps that give the preview up.
      continue;
    }
    platform.run_until_idle();
    EXPECT_EQ(now().font.items_monospace, step.kept) << step.how;
    // Leaving ends the preview but not the menu, so Escape closes it before the next step clicks
    // the button again.
    if (step.how == "leave") w().simulate_keystroke("escape");
    frame();
  }
}

// --- choices ---

TEST_F(SettingsTabTest, TheShellRowReadsAndWritesOverTheShellList) {
  // Two entries share a program and differ in their arguments. The menu numbers System default as
  // 0, these three as 1 to 3, and Custom as 4.
  shells = {{"bash", "/bin/bash", {}}, {"zsh", "/usr/bin/zsh", {"-l"}}, {"zsh", "/usr/bin/zsh", {}}};
  start();
  request(std::string("terminal"));
  // Reads the painted text anew on each call, so the same lambda serves after the settings have
  // changed.
  auto shown = [&] { return painted_text(r()); };
  EXPECT_NE(shown().find("default too. System default"), std::string::npos) << shown();
  // Custom with no shell: still absent.
  click_path("group[0]/row[0]/dropdown");
  // Choosing Custom makes no empty shell entry; the setting appears once a program is typed in the
  // row below.
  click_path("option-4");
  EXPECT_FALSE(now().terminal.shell);
  // The first of two entries with the same program.
  click_path("group[0]/row[0]/dropdown");
  // Option 2 is the second list entry, since option 0 is taken by System default. Its "-l" tells
  // it apart from the other zsh.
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
  // The setting is absent again, which is how the system default is stored.
  EXPECT_FALSE(now().terminal.shell);
}

TEST_F(SettingsTabTest, OnLaunchDescribesTheStoredChoice) {
  start();
  request(std::nullopt);
  EXPECT_TRUE(painted(r(), "The tabs the last run left come back, each starting when first shown."));
  click_path("group[0]/row[0]/choice/choice[1]");
  EXPECT_EQ(now().workbench.on_launch, app::settings::OnLaunch::Fresh);
  // The description under the row changes with the choice, without another request for the page.
  EXPECT_TRUE(painted(r(), "An empty Explorer alone; Comparison \u203a Restore Previous Tabs brings them back."));
  // A string is compared in its JSON form, so the quotes belong to the expected value.
  EXPECT_EQ(saved("workbench.on_launch", "\"fresh\""), "\"fresh\"");
  // The selected "Menu bar" clicked again stays.
  request(std::string("appearance"));
  // Filters to the menu row, which keeps its path group[2]/row[2].
  search("menu");
  click_path("group[2]/row[2]/choice/choice[0]");
  EXPECT_EQ(now().workbench.menu_style, app::settings::WindowMenuStyle::MenuBar);
}

TEST(SettingsTabChoices, AStoredValueSelectsItsButtonByteForByte) {
  // "off" is listed twice to pin the first match, index 2. The comparison is exact, so "Color" and
  // "off " with a trailing blank select no button, and neither does an empty text.
  const settings_tab::Choices choices{{"color", "Color"}, {"monochrome", "Monochrome"}, {"off", "Off"}, {"off", "Again"}};
  const std::pair<std::string_view, std::optional<size_t>> cases[] = {
      {"color", 0}, {"off", 2}, {"Color", std::nullopt}, {"font_style", std::nullopt}, {"", std::nullopt},
      {"off ", std::nullopt},
  };
  for (auto [current, index] : cases) EXPECT_EQ(settings_tab::chosen_index(choices, current), index) << current;
}

TEST(SettingsTabLabels, ZoomAndDefaultFontLabels) {
  // 0.875 and the other scales are exact in a float, so 87.5 is a true tie, and it is shown as 88.
  const std::pair<float, std::string_view> zooms[] = {{1.25f, "125 %"}, {0.875f, "88 %"}, {2.0f, "200 %"},
                                                      {1.0f, "100 %"}, {0.5f, "50 %"}};
  for (auto [scale, label] : zooms) EXPECT_EQ(settings_tab::zoom_label(scale), label) << scale;
  // ".SystemUIFont" is an internal name and is not shown: the label names IBM Plex Sans, or the
  // given monospace family when the last argument is true. A real family such as "Inter" is named
  // as it is.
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
  // The cases run in one window and build on each other, so the order counts, above all in the
  // terminal rows: fish is chosen first, then gets its arguments, then the program changes to zsh
  // and keeps them. Halves go up in some number rows (2.5 to 3, 999.5 to 1000), while auto_fetch
  // cuts 2.9 down to 2. Values out of range go to the nearest limit, such as 300 to 255.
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
  // Holds the final value per key. Several cases write the same key, and by the time the file is
  // read only the last of them can be found there.
  std::map<std::string, std::string> last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " <- " + c.control + " " + c.input);
    request(c.page);
    if (c.control.starts_with("number:")) {
      // 7 is the length of "number:"; the rest is the id of the field.
      type_into(number(c.control.substr(7)).input(), c.input);
    } else if (c.control.starts_with("text:")) {
      // The character after "text:" is the key as one digit: 0 for the program, 1 for the
      // arguments, 2 for the git path.
      type_into(text_row(uint8_t(c.control[5] - '0')), c.input);
    } else {
      // The row searched for by its title, so it shows at the top.
      for (const auto& k : settings_tab::key_rows())
        if (k.key == c.key) search(k.row);
      click_path(c.control);
      // Only dropdowns have both a path and an input; the click above opened the list, and this
      // one picks the item.
      if (!c.input.empty()) click_path("option-" + c.input);
      // A request for the page already stored keeps the search, so it is emptied here, or the next
      // case would start on filtered rows.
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
    // "Color" is here because matching is exact; it reaches the highlight default by falling back
    // and not by being recognised.
    SCOPED_TRACE(v);
    EXPECT_EQ(highlight_from(v), HighlightMode::Color);
    // The fallback is chosen per row and is not the same everywhere: an unknown dim scope means
    // Lines and an unknown bell means Sound, while an unknown image mode means Off.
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
  // The field shows the value brought into its range of 1 to 16, while the settings keep the 0
  // they were loaded with.
  EXPECT_EQ(number("tab_size").input().text(), "1");
  frame();
  // Saves on purpose, to prove that drawing the row did not put the corrected 1 into the settings:
  // the file still says 0 afterwards.
  r().settings.save_now();
  std::ifstream in(dir / "settings.json");
  EXPECT_EQ(value_at(std::string((std::istreambuf_iterator<char>(in)), {}), "editor.tab_size"), "0");
}

// --- a guest's store ---

TEST_F(SettingsTabTest, AReadOnlyStoreDrawsEveryControlDisabled) {
  start("{}", true);
  request(std::string("appearance"));
  EXPECT_TRUE(painted(r(), std::string(settings_tab::kReadOnlyLine)));
  // The click lands on a switch that is drawn but inactive, so the setting keeps its default.
  click_path("group[2]/row[0]/switch");
  EXPECT_FALSE(now().workbench.vertical_tabs);
  request(std::string("terminal"));
  // Typing goes through the same path as in a writable window; the refusal shows in the setting
  // staying absent.
  type_into(text_row(TextKey::ShellProgram), "fish");
  EXPECT_FALSE(now().terminal.shell);
}

// --- every setting has a place ---

// The dotted paths of a JSON document's leaves; lists are leaves.
void leaf_keys(const base::json::Value& v, const std::string& prefix, std::vector<std::string>& out) {
  // Anything that is not an object ends the walk, so a list is one key. {"a":{"b":1,"c":[2]}}
  // gives "a.b" and "a.c". An object without members adds nothing.
  if (v.kind() != base::json::Kind::Object) {
    out.push_back(prefix);
    return;
  }
  // The empty prefix of the outermost call gets no dot, or the keys would start with one.
  for (const auto& m : v.members()) leaf_keys(m.value, prefix.empty() ? m.key : prefix + "." + m.key, out);
}

TEST_F(SettingsTabTest, EverySettingHasARowOrANamedEditor) {
  start();
  // Default settings are enough, because their serialized form supplies the key names.
  auto doc = base::json::parse(Settings{}.serialize());
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  leaf_keys(*doc, "", keys);
  // Keeps the loop below from passing on an empty or nearly empty list of keys.
  ASSERT_GT(keys.size(), 40u);
  auto elsewhere = [](const std::string& key) {
    for (std::string_view e : settings_tab::keys_edited_elsewhere()) {
      // An entry ending in ".*" loses only its star: "a.*" becomes "a." and covers "a.b" but not
      // "ab". Other entries have to match the whole key.
      if (e.ends_with(".*") ? key.starts_with(e.substr(0, e.size() - 1)) : key == e) return true;
    }
    return false;
  };
  std::set<std::string> with_rows;
  // Collected once, so that each key below needs only a lookup.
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
    // Finds the page's number by its title. The id is built as a single digit, which holds for up
    // to ten pages.
    for (uint8_t p = 0; p < SettingsPage::kCount; ++p)
      if (SettingsPage{SettingsPage::Id(p)}.title() == k.page) id = std::string(1, char('0' + p));
    ASSERT_FALSE(id.empty()) << k.page;
    // The page list shows only pages with a match, so the click that follows also proves that the
    // row's title is found by searching for it.
    search(k.row);
    click_path("sidebar/page[" + id + "]");
    EXPECT_TRUE(painted(r(), std::string(k.row))) << k.key << ": no row \"" << k.row << "\" on " << k.page;
  }
}

// --- the Advanced page: the path prompt, export and import, the reset ---

namespace {


std::string read(const fs::path& p) {
  // A file that is not there reads as an empty text, so a check that some id is absent from it
  // holds for a missing file too.
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// --- the path prompt ---

TEST(PathPrompt, AnswersBecomeOutcomes) {
  struct Case {
    const char* name;
    path_dialog::PickAnswer answer;
    std::optional<fs::path> path;
    bool error;
  };
  // An answer is either a chooser error or an optional list of paths. Cancelling and an empty list
  // both end as "nothing", and of several paths the first is taken.
  const Case cases[] = {
      {"cancelled", std::optional<std::vector<fs::path>>{}, std::nullopt, false},
      {"no paths", std::vector<fs::path>{}, std::nullopt, false},
      {"several: the first", std::vector<fs::path>{"/a/one", "/a/two"}, fs::path("/a/one"), false},
      {"the chooser failed", base::io_error(base::IoErrorKind::Other, "no portal"), std::nullopt, true},
  };
  for (const Case& c : cases) {
    const PathPromptOutcome o = path_dialog::outcome_of(c.answer);
    // path() and error() return pointers, null when that outcome does not apply; the path is
    // copied into an optional so that "none" can be compared as well.
    EXPECT_EQ(o.path() ? std::optional(*o.path()) : std::nullopt, c.path) << c.name;
    EXPECT_EQ(o.error() != nullptr, c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(o.error()->message, "no portal");
    }
    // "Nothing" has to hold exactly when there is neither a path nor an error.
    EXPECT_EQ(o.nothing(), !c.path && !c.error) << c.name;
  }
}

TEST(PathPrompt, AskesForOneFolderAndClosesEmptyWhenTheChooserGoes) {
  auto services = std::make_unique<toolkit::TestNativeServices>();
  auto pending = path_dialog::native::prompt(*services, {.files = false, .folders = true, .label = "Export"});
  ASSERT_EQ(services->picks.size(), 1u);
  EXPECT_EQ(services->picks[0].kind, toolkit::PickOptions::Kind::OpenFolders);
  EXPECT_EQ(services->picks[0].accept_label, "Export");
  EXPECT_FALSE(services->picks[0].multiple);
  // The request has been handed over, but no answer has come yet.
  EXPECT_FALSE(pending.done());
  // Gone without answering: the answer is nothing.
  services.reset();
  // Destroying the services completes the wait with an empty answer, so a caller is not left
  // waiting for a chooser that is gone.
  EXPECT_TRUE(pending.done());
  EXPECT_FALSE(pending.take());
}

// Adds native services that record what they are asked for, which lets a case answer the folder
// chooser and read which paths were opened or revealed.
class AdvancedPage : public SettingsTabTest {
 protected:
  void open_page() {
    // The window exists only after start(), so the services are put in here, before the page is
    // requested.
    r().native_services = services;
    request(std::string("advanced"));
  }
  // What the user does: the button, then the chooser's answer.
  void choose(const std::string& button, std::optional<fs::path> folder) {
    // The click only asks for a folder; the answer and the frame after it carry the export or
    // import out. A folder of nullopt is a cancelled chooser.
    click_path(button);
    ASSERT_FALSE(services->picks.empty()) << button << " asked for no folder";
    services->answer_pick(folder ? std::optional(std::vector<fs::path>{*folder}) : std::nullopt);
    frame();
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : r().notifications.list().entries()) out.push_back(e.notification.message);
    return out;
  }
  // Sets the override directly in the map and saves it, without going through the recorder on the
  // Keyboard page.
  void rebind(std::string_view id, std::string_view keys) {
    (*r().key_bindings)[std::string(id)] = {chord(keys, BindingOs::Linux)};
    r().persist_keybinding_overrides();
  }
  fs::path keys_file() { return dir / "keybindings.json"; }

  // Shared with the window, so the case can still read what was recorded.
  std::shared_ptr<toolkit::TestNativeServices> services = std::make_shared<toolkit::TestNativeServices>();
};

TEST_F(AdvancedPage, FilesRowsFollowWhatExistsOnDisk) {
  start(R"({"editor": {"tab_size": 3}})");
  open_page();
  // Whatever the opening wrote is on disk before the file goes.
  std::this_thread::sleep_for(100ms);
  // The wait above is well past the 10 ms save delay. Without it a late save could bring the file
  // back after it is removed.
  platform.run_until_idle();
  fs::remove(dir / "settings.json");
  frame();
  EXPECT_TRUE(painted(r(), "None yet: it is written by the first rebinding."));
  // Nothing there: both Open buttons are inactive.
  click_path("settings-open-file");
  click_path("settings-open-keybindings");
  // Neither click reached the services, although both buttons were drawn.
  EXPECT_TRUE(services->opened_paths.empty());
  click_path("settings-open-profile");
  // The profile folder exists whatever files are in it, so this button works while the other two
  // do not.
  EXPECT_EQ(services->revealed, std::vector<fs::path>{dir});

  // Export writes the settings first, and only them.
  const fs::path out = folder("out");
  choose("settings-export", out);
  EXPECT_EQ(services->picks.back().accept_label, "Export");
  // The file was removed above, so the 3 can only come from the settings in memory.
  EXPECT_EQ(value_at(read(out / "settings.json"), "editor.tab_size"), "3");
  EXPECT_FALSE(fs::exists(out / "keybindings.json"));
  struct stat st {};
  ASSERT_EQ(::stat((out / "settings.json").c_str(), &st), 0);
  // The mask leaves the permission bits alone: the owner may write, the others may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "a copy the user keeps";

  // After a rebinding both files exist, open, and go out; the old copy is replaced.
  rebind("app.about.open", "ctrl+alt+f9");
  // A new value makes the second export differ from the first, so an old copy left in the folder
  // would show.
  r().settings.update([](Settings& s) { s.editor.tab_size_stored = 5; });
  frame();
  EXPECT_TRUE(painted(r(), keys_file().string()));
  click_path("settings-open-file");
  click_path("settings-open-keybindings");
  EXPECT_EQ(services->opened_paths, (std::vector<fs::path>{dir / "settings.json", keys_file()}));
  choose("settings-export", out);
  EXPECT_EQ(value_at(read(out / "settings.json"), "editor.tab_size"), "5");
  // The bindings go out as the same bytes that are in the profile.
  EXPECT_EQ(read(out / "keybindings.json"), read(keys_file()));
  EXPECT_TRUE(notices().empty()) << "success is silent";
}

TEST_F(AdvancedPage, AnExportThatCannotWriteIsTold) {
  start();
  open_page();
  // A folder where the copy should go: nothing can be made there.
  const fs::path out = folder("out");
  // A folder of that name blocks the copy whatever rights the test runs with.
  fs::create_directories(out / "settings.json");
  choose("settings-export", out);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_TRUE(notices()[0].starts_with("Export failed: ")) << notices()[0];
  EXPECT_NE(notices()[0].find("settings.json"), std::string::npos) << notices()[0];
  // A cancelled chooser does nothing.
  choose("settings-export", std::nullopt);
  // Still the one notice of the failed export; cancelling adds none.
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(AdvancedPage, ARefusedImportChangesNothingAndSaysWhy) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    std::optional<std::string> keys;
    std::string said;  // within the notice
  };
  // The last two cases have good settings beside bad bindings. They prove that both files are
  // checked before either is applied: otherwise the tab size would become 7 although the import
  // was refused.
  const Case cases[] = {
      {"no settings.json", std::nullopt, std::nullopt, "settings.json"},
      {"not JSON", "{\"editor\": ", std::nullopt, ""},
      {"good settings, broken bindings", R"({"editor": {"tab_size": 7}})", "[1,", "keybindings.json"},
      {"bindings of another version", R"({"editor": {"tab_size": 7}})", R"({"version": 9, "overrides": []})",
       "version 9"},
  };
  start(R"({"editor": {"tab_size": 3}, "profiles": [{"id": 100, "name": "mine"}]})");
  rebind("app.about.open", "ctrl+alt+f9");
  // Puts the settings on disk now, so that the bytes compared after each case do not depend on a
  // pending save.
  r().settings.save_now();
  open_page();
  // The state is kept in all four places an import could touch: both files, the settings and the
  // map of bindings.
  const std::string settings_before = read(dir / "settings.json"), keys_before = read(keys_file());
  const Settings before = now();
  const KeyBindingOverrides bindings_before = *r().key_bindings;
  std::string last_said;
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so a file from the case before cannot be picked up.
    const fs::path from = folder("in" + std::to_string(n++));
    if (c.settings) write(from / "settings.json", *c.settings);
    if (c.keys) write(from / "keybindings.json", *c.keys);
    choose("settings-import", from);
    EXPECT_EQ(now(), before) << c.name;
    EXPECT_EQ(*r().key_bindings, bindings_before) << c.name;
    EXPECT_EQ(read(dir / "settings.json"), settings_before) << c.name;
    EXPECT_EQ(read(keys_file()), keys_before) << c.name;
    // One toast per kind: the newest refusal replaces the one before.
    ASSERT_EQ(notices().size(), 1u) << c.name;
    const std::string said = notices().back();
    // Since a new notice replaces the old one, the count stays 1. Only a different text proves
    // that this case was refused anew.
    EXPECT_NE(said, last_said) << c.name << ": a refusal of its own";
    last_said = said;
    EXPECT_TRUE(said.starts_with("Import failed: ")) << c.name << ": " << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
  }
}

TEST_F(AdvancedPage, ImportReplacesTheSettingsAndTheBindingsOnlyWhenGiven) {
  start(R"({"editor": {"tab_size": 3}, "profiles": [{"id": 100, "name": "mine"}]})");
  rebind("app.about.open", "ctrl+alt+f9");
  open_page();
  const KeyBindingOverrides bindings_before = *r().key_bindings;

  // settings.json only: the settings go, the bindings stay; the theme named
  // there is the one shown.
  const fs::path only = folder("only");
  write(only / "settings.json",
        R"({"editor": {"tab_size": 6}, "theme": {"selected": ")" + std::string(kFallbackDarkTheme) + R"("}})");
  choose("settings-import", only);
  EXPECT_EQ(services->picks.back().accept_label, "Import");
  // 6 differs from both the 3 set at the start and the default, so it can only come from the
  // imported file.
  EXPECT_EQ(now().editor.tab_size(), 6u);
  // The profile "mine" is not in the imported file, so it goes: an import replaces the settings
  // and does not merge them.
  EXPECT_TRUE(now().profiles.empty()) << "the whole value is replaced";
  EXPECT_EQ(*r().key_bindings, bindings_before);
  EXPECT_EQ(theme_picker::active_theme_name(application->app()), now().theme.selected) << "the look follows";

  // An empty object: every default, and no user lists.
  const fs::path empty = folder("empty");
  write(empty / "settings.json", "{}");
  // Puts a profile back, so that importing an empty object has a user list to remove.
  r().settings.update([](Settings& s) { s.profiles.push_back({.id = 0, .name = "again"}); });
  choose("settings-import", empty);
  // Built by reading "{}" and reconciling it, so the expected value holds what an empty file means
  // once loaded.
  Settings defaults = *Settings::deserialize("{}");
  defaults.reconcile();
  // Applying the theme stores the name of what it resolved to.
  defaults.theme.selected = now().theme.selected;
  EXPECT_EQ(now(), defaults);

  // With bindings: they replace the map and the file.
  const fs::path both = folder("both");
  write(both / "settings.json", "{}");
  write(both / "keybindings.json",
        R"({"version": 1, "overrides": [{"command": "app.settings.open", "bindings": [{"keys": ["ctrl", "alt", "f8"]}]}]})");
  choose("settings-import", both);
  // The override of app.about.open made at the start is gone: imported bindings replace the map
  // instead of adding to it.
  ASSERT_EQ(r().key_bindings->size(), 1u);
  EXPECT_TRUE(r().key_bindings->contains("app.settings.open"));
  EXPECT_NE(read(keys_file()).find("app.settings.open"), std::string::npos);
  EXPECT_EQ(read(keys_file()).find("app.about.open"), std::string::npos);
  EXPECT_TRUE(notices().empty());
}

TEST_F(AdvancedPage, AnOutsideEditThatDoesNotReadIsSaidUntilAGoodFileIsWritten) {
  start();
  open_page();
  EXPECT_FALSE(painted(r(), "Not taken in:"));
  // The text is valid JSON, but the tab size is a string, so it is the reading of the value that
  // fails.
  write(dir / "settings.json", "{\"editor\": {\"tab_size\": \"wide\"}}");
  EXPECT_FALSE(r().settings.reload_if_changed_on_disk());
  frame();
  EXPECT_TRUE(painted(r(), "Not taken in: ")) << painted_text(r());
  // Saving overwrites the bad file with the settings in memory, which were not changed by the
  // refused reload, and that takes the line away.
  ASSERT_TRUE(r().settings.save_now());
  frame();
  EXPECT_FALSE(painted(r(), "Not taken in:"));
}

// --- the reset ---

class SettingsReset : public AdvancedPage {
 protected:
  // A comparison tab that only holds a model; dirty ones answer so.
  std::shared_ptr<SessionModel> comparison(UiRoot& root, uint64_t tab, uint32_t profile,
                                           std::shared_ptr<SessionModel> shared = nullptr) {
    // Without a given model one is made from the profile's filter. Passing in a model puts the
    // same one behind a second tab, which is how two tabs of one comparison are set up.
    if (!shared) {
      // preset refers into this snapshot, so the snapshot has to stay alive until the model has
      // been created.
      const Settings s = root.settings.snapshot();
      const app::settings::FilterPreset& preset = s.profile_filter(profile);
      shared = SessionModel::create(nullptr, {dir / "l", dir / "r"}, SessionFilter::applied(preset.config, &preset),
                                    profile);
    }
    // Enters the model directly under the tab's id, without opening a tab in the window.
    root.compare_tabs[app::TabId{tab}].model = shared;
    return shared;
  }
  void mark_dirty(UiRoot& root, std::set<uint64_t> tabs) {
    // The set is captured by value because the callback outlives this call. A tab counts as dirty
    // when the returned list is not empty, so one entry is enough.
    root.editing.unsaved_files = [tabs](app::TabId t) {
      std::vector<EditorFocus> out;
      if (tabs.contains(t.value)) out.push_back(EditorFocus{t, 0, {}});
      return out;
    };
  }
  std::vector<std::string> notices_of(UiRoot& root) {
    std::vector<std::string> out;
    for (const auto& e : root.notifications.list().entries()) out.push_back(e.notification.message);
    return out;
  }
};

TEST_F(SettingsReset, TheQuestionComesFirstAndCancelChangesNothing) {
  start(R"({"editor": {"tab_size": 3}, "profiles": [{"id": 100, "name": "mine"}],
            "filter_presets": [{"id": 100, "name": "logs", "config": {}}]})");
  rebind("app.about.open", "ctrl+alt+f9");
  const std::string keys_before = read(keys_file());
  open_page();
  click_path("settings-reset-all");
  EXPECT_TRUE(painted(r(), "Reset all settings?"));
  EXPECT_TRUE(painted(r(), "Every setting goes back to its default, and every open comparison and Explorer to its "
                           "profile and filter. Your filter presets, profiles, keybindings, history and tabs are "
                           "kept; a comparison with unsaved edits is left as it is."));
  click_path("settings-reset-cancel");
  EXPECT_FALSE(painted(r(), "Reset all settings?"));
  // 3 is not the default, so it tells whether the reset has run.
  EXPECT_EQ(now().editor.tab_size(), 3u);

  click_path("settings-reset-all");
  click_path("settings-reset-confirm");
  EXPECT_FALSE(painted(r(), "Reset all settings?"));
  const Settings after = now();
  // Compared with the old value and not with a number, so the case does not depend on what the
  // default is.
  EXPECT_NE(after.editor.tab_size(), 3u);
  ASSERT_EQ(after.profiles.size(), 1u);
  EXPECT_EQ(after.profiles[0].name, "mine");
  ASSERT_EQ(after.filter_presets.size(), 1u);
  EXPECT_EQ(after.filter_presets[0].name, "logs");
  // The same bytes as before: the reset does not rewrite the bindings.
  EXPECT_EQ(read(keys_file()), keys_before);
  EXPECT_TRUE(notices().empty()) << "no comparison, nothing to say";
}

TEST_F(SettingsReset, ComparisonsWithUnsavedEditsAreCountedOnceAndToldInTheConfirmingWindow) {
  struct Case {
    const char* name;
    bool second_window;  // one dirty comparison there too
    bool shared;         // two tabs of one dirty model here
    std::string said;
  };
  // The count is of models and not of tabs. Tabs 1 and 2 sharing a dirty model give the singular
  // text, while one dirty model in each of two windows gives "2 comparisons".
  const Case cases[] = {
      {"one", false, false, "A comparison with unsaved edits kept its view; save it, then use Reset to Profile."},
      {"one model, two tabs", false, true,
       "A comparison with unsaved edits kept its view; save it, then use Reset to Profile."},
      {"one in each window", true, false,
       "2 comparisons with unsaved edits kept their views; save them, then use Reset to Profile."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the fixture anew for each case, so that windows, models and notices of one do not
    // reach the next.
    TearDown();
    SetUp();
    start();
    second.emplace(open());
    auto model = comparison(r(), 1, 2);
    if (c.shared) comparison(r(), 2, 2, model);
    // Tab 2 is marked in each case but has a comparison only in the shared one; elsewhere the mark
    // has no effect.
    mark_dirty(r(), {1, 2});
    if (c.second_window) {
      comparison(second->get(), 3, 2);
      mark_dirty(second->get(), {3});
    }
    // Called directly, without the question, in the first window; that makes it the one that shows
    // the notice.
    r().reset_all_settings();
    frame();
    ShellTest::frame(second->get());
    EXPECT_EQ(notices_of(r()), std::vector<std::string>{c.said});
    EXPECT_TRUE(notices_of(second->get()).empty());
  }
}

TEST_F(SettingsReset, AComparisonWhoseProfileIsGoneTakesTheDefault) {
  start(R"({"profiles": [{"id": 100, "name": "mine"}]})");
  auto gone = comparison(r(), 1, 100);
  // The model still names profile 100 after it has been removed from the settings.
  r().settings.update([](Settings& s) { s.profiles.clear(); });
  // No tab is dirty, so the comparison is not spared by the reset.
  mark_dirty(r(), {});
  // Returns how many comparisons were left as they are because of unsaved edits, here none.
  EXPECT_EQ(r().reset_views_to_profiles(), 0u);
  EXPECT_EQ(gone->profile_id(), now().default_profile().id);
}

// --- the Keyboard page ---


KeyBinding keys(std::initializer_list<KeyToken> tokens, std::optional<BindingOs> os = std::nullopt) {
  // Without a system the binding applies on all of them.
  return KeyBinding{std::vector<KeyToken>(tokens), os};
}

TEST(ShortcutConflicts, ChordsCompareWithoutOrderOrCaseOnASharedSystem) {
  using enum BindingOs;
  const KeyToken C = KeyToken::ctrl(), S = KeyToken::shift();
  // The chord being added is bound to Linux, so an existing one conflicts if it is for Linux or
  // for any system.
  const KeyBinding added = keys({C, S, KeyToken::chr('k')}, Linux);
  struct Case {
    const char* name;
    KeyBinding existing;
    bool conflict;
  };
  // A chord is compared as its sorted modifier names plus its first other key. Sorting removes the
  // order but not repeats, so Ctrl twice is another chord. A named key and a character of the same
  // letter stay apart because their debug texts differ.
  const Case cases[] = {
      {"Shift+Ctrl+K for any system", keys({S, C, KeyToken::chr('k')}), true},
      {"Shift+Ctrl+K for linux", keys({S, C, KeyToken::chr('k')}, Linux), true},
      {"for windows only", keys({S, C, KeyToken::chr('k')}, Windows), false},
      {"for mac only", keys({S, C, KeyToken::chr('k')}, Mac), false},
      {"the key in upper case", keys({C, S, KeyToken::chr('K')}), true},
      {"a named key of the same letter", keys({C, S, KeyToken::named("k")}), false},
      {"Ctrl twice", keys({C, C, S, KeyToken::chr('k')}), false},
      {"one modifier fewer", keys({C, KeyToken::chr('k')}), false},
      {"later keys do not count", keys({C, S, KeyToken::chr('k'), KeyToken::chr('x')}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_keyboard::bindings_conflict(added, c.existing), c.conflict) << c.name;
  // Unicode letters compare without case too.
  EXPECT_TRUE(settings_keyboard::bindings_conflict(keys({C, KeyToken::chr(U'\u00e9')}, Linux),
                                                   keys({C, KeyToken::chr(U'\u00c9')})));
  // The split: modifier names sorted, the key's debug text lower-cased.
  const std::vector<KeyToken> tab_chord{S, C, KeyToken::named("Tab"), KeyToken::chr('x')};
  // Only the first key after the modifiers counts, so the 'x' is dropped, and "Tab" is
  // lower-cased.
  EXPECT_EQ(same_chord::split(tab_chord), (same_chord::Split{{"Ctrl", "Shift"}, "named(\"tab\")"}));
}

// The recorder lives in the window's state and its result in the map of bindings; the helpers read
// both, so a case can tell a recording still going on from one that stored, unbound or cancelled.
class KeyboardPage : public SettingsTabTest {
 protected:
  void open_page(const std::string& json = "{}") {
    start(json);
    request(std::string("keyboard"));
  }
  void key(std::string_view k) {
    w().simulate_keystroke(k);
    platform.run_until_idle();
  }
  // A click on the row's keys; the search brings the row into view first.
  void record(std::string_view id) {
    // The title is what the search is given, so the id is first looked up in the registry.
    const CommandDescriptor* d = r().dispatcher->registry().find(id);
    ASSERT_TRUE(d) << id;
    type_into(*settings_keyboard::controls_of(r()).keyboard_search, d->title);
    click_path("settings-keys-record/" + std::string(id));
    // A failed assertion leaves only this helper.
    ASSERT_TRUE(recording()) << id;
  }
  // Returned by reference, so a case can also end a recording by resetting it.
  std::optional<ShortcutRecording>& recording() { return settings_keyboard::controls_of(r()).recording; }
  // nullopt means the command has no override, while an empty list is an override that leaves it
  // without keys.
  std::optional<std::vector<KeyBinding>> override_of(std::string_view id) {
    auto it = r().key_bindings->find(id);
    if (it == r().key_bindings->end()) return std::nullopt;
    return it->second;
  }
  std::string row_text(std::string_view id) {
    // A row without keys shows a dash. An id that is not among the rows gives an empty text.
    std::string out;
    for (const settings_keyboard::Row& row : r().keyboard_rows())
      if (row.id == id) out = row.keys.value_or("\u2014") + (row.custom ? " Custom" : " Default");
    return out;
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : r().notifications.list().entries()) out.push_back(e.notification.message);
    return out;
  }
  fs::path keys_file() { return dir / "keybindings.json"; }
  // Two commands whose keys nothing else uses.
  static constexpr std::string_view kAbout = "app.about.open", kSettings = "app.settings.open";
};

TEST_F(KeyboardPage, TheRecorderTakesChordsAndLetsModifiersAndCancelsThrough) {
  struct Case {
    const char* name;
    std::vector<std::string_view> presses;
    bool still_recording;
    std::optional<std::vector<KeyBinding>> stored;  // none: no override
  };
  using enum BindingOs;
  const KeyToken C = KeyToken::ctrl(), S = KeyToken::shift(), A = KeyToken::alt();
  // A recorded chord is stored for the running system, here Linux, with its modifiers as Ctrl,
  // Shift, Alt whatever order they were pressed in. Backspace and Escape keep their special
  // meaning alone or with Shift; with Ctrl or Alt they are recorded.
  const Case cases[] = {
      {"lone modifiers", {"shift", "control", "alt", "platform"}, true, std::nullopt},
      {"Backspace unbinds", {"backspace"}, false, std::vector<KeyBinding>{}},
      {"Shift+Backspace unbinds", {"shift-backspace"}, false, std::vector<KeyBinding>{}},
      {"Ctrl+Backspace is a chord", {"ctrl-backspace"}, false,
       std::vector{keys({C, KeyToken::named("backspace")}, Linux)}},
      {"Escape cancels", {"escape"}, false, std::nullopt},
      {"Shift+Escape cancels", {"shift-escape"}, false, std::nullopt},
      {"Alt+Escape is a chord", {"alt-escape"}, false, std::vector{keys({A, KeyToken::named("escape")}, Linux)}},
      {"modifiers in the fixed order", {"alt-shift-ctrl-f9"}, false,
       std::vector{keys({C, S, A, KeyToken::named("f9")}, Linux)}},
  };
  open_page();
  for (const Case& c : cases) {
    // Starts each case without overrides, or a chord stored by the case before would be read as
    // this one's result.
    r().key_bindings->clear();
    record(kAbout);
    ASSERT_TRUE(recording()) << c.name;
    for (std::string_view k : c.presses) key(k);
    EXPECT_EQ(recording().has_value(), c.still_recording) << c.name;
    EXPECT_EQ(override_of(kAbout), c.stored) << c.name;
    if (c.still_recording) EXPECT_TRUE(painted(r(), "Press keys\u2026 Esc cancels, Backspace unbinds")) << c.name;
    // The case of lone modifiers leaves the recorder open; the next record() needs a fresh one.
    recording().reset();
  }
  // An empty key name is consumed and changes nothing.
  r().key_bindings->clear();
  record(kAbout);
  // Sent as a raw event because a keystroke written as text would name a key.
  w().simulate_input(toolkit::KeyDownEvent{toolkit::Keystroke{{}, "", std::nullopt}});
  platform.run_until_idle();
  EXPECT_TRUE(recording());
  EXPECT_FALSE(override_of(kAbout));
}

TEST_F(KeyboardPage, ARecordedChordNeverAlsoRunsItsCommand) {
  open_page();
  // Ctrl+P opens the palette, unless the recorder has it first.
  record("app.command_palette.open");
  key("ctrl-p");
  // A command may only leave a request for the next frame, so a frame is drawn before looking
  // whether the palette opened.
  frame();
  EXPECT_FALSE(recording());
  EXPECT_TRUE(override_of("app.command_palette.open"));
  EXPECT_FALSE(r().dialogs.command_palette) << "the chord did not also run its command";
  // Checks the request as well as the dialog, so a palette that is still to open would be noticed
  // too.
  EXPECT_FALSE(r().palette_request);
}

TEST_F(KeyboardPage, AChordInUseIsRefusedNamingEveryOtherCommandOnce) {
  open_page();
  using enum BindingOs;
  const KeyToken C = KeyToken::ctrl(), S = KeyToken::shift();
  // Three other commands answer Ctrl+Shift+K on this system, one only elsewhere.
  (*r().key_bindings)["app.settings.open"] = {keys({S, C, KeyToken::chr('K')})};
  (*r().key_bindings)["app.shortcuts.open"] = {keys({C, S, KeyToken::chr('k')}, Linux)};
  (*r().key_bindings)["view.theme.select"] = {keys({C, S, KeyToken::chr('k')}, Windows)};
  // Taken after the three overrides are in place, to prove that a refused chord changes none of
  // them.
  const KeyBindingOverrides before = *r().key_bindings;
  record(kAbout);
  key("ctrl-shift-k");
  ASSERT_TRUE(recording());
  // A conflict keeps the recorder open and leaves its text there for the row to show.
  ASSERT_TRUE(recording()->conflict);
  const std::string said = *recording()->conflict;
  EXPECT_TRUE(said.starts_with("Ctrl + Shift + K is ")) << said;
  // The names are listed in byte order, so this one comes before "Settings: Open", and the comma
  // after it proves that it is not the last.
  EXPECT_NE(said.find("Keyboard Shortcuts: Open, "), std::string::npos) << "byte order: " << said;
  EXPECT_NE(said.find("Settings: Open"), std::string::npos) << said;
  // Its binding is for Windows only and does not count on this system.
  EXPECT_EQ(said.find("Theme"), std::string::npos) << said;
  EXPECT_NE(said.find("Editor: Delete Line"), std::string::npos) << "the defaults count: " << said;
  EXPECT_TRUE(painted(r(), "Press keys\u2026 (" + said + ")"));
  EXPECT_EQ(*r().key_bindings, before) << "nothing saved";
  // The overrides above were set in the map without saving, so a file here could only come from
  // the refused chord.
  EXPECT_FALSE(fs::exists(keys_file()));
  // The recording goes on: a free chord is taken.
  key("ctrl-shift-f11");
  EXPECT_FALSE(recording());
  EXPECT_EQ(override_of(kAbout), (std::vector{keys({C, S, KeyToken::named("f11")}, Linux)}));
}

TEST_F(KeyboardPage, ResetsAndTheCountOfCustomCommands) {
  open_page();
  EXPECT_TRUE(painted(r(), "Every command has its default keys."));
  // Kept as text, so the later reset can be compared with exactly what the row showed before.
  const std::string settings_default = row_text(kSettings);
  EXPECT_TRUE(settings_default.ends_with(" Default")) << settings_default;
  record(kSettings);
  key("backspace");
  frame();
  EXPECT_EQ(row_text(kSettings), "\u2014 Custom");
  // The command was unbound, which is stored as an empty list and so differs from having no
  // override.
  EXPECT_EQ(override_of(kSettings), std::vector<KeyBinding>{});
  EXPECT_TRUE(painted(r(), "One command has custom keys."));
  EXPECT_NE(read(keys_file()).find("app.settings.open"), std::string::npos);
  click_path("settings-keys-reset/" + std::string(kSettings));
  EXPECT_EQ(row_text(kSettings), settings_default);
  // Resetting one command takes it out of the file and not only out of the map.
  EXPECT_EQ(read(keys_file()).find("app.settings.open"), std::string::npos);

  for (std::string_view id : {kAbout, kSettings, std::string_view("app.shortcuts.open")}) {
    record(id);
    key("backspace");
  }
  // record() left the last command's title in the search, so it is emptied to list all commands
  // again.
  type_into(*settings_keyboard::controls_of(r()).keyboard_search, "");
  EXPECT_TRUE(painted(r(), "3 commands have custom keys."));
  // Starts a recording and leaves it open, so that the reset has one to end.
  record(kSettings);
  click_path("settings-keys-reset-all");
  EXPECT_TRUE(r().key_bindings->empty());
  EXPECT_FALSE(recording()) << "Reset all ends the recording";
  EXPECT_TRUE(painted(r(), "Every command has its default keys."));
  EXPECT_EQ(read(keys_file()).find("app."), std::string::npos);
}

TEST_F(KeyboardPage, AnOverrideEqualToTheDefaultsStaysCustomButIsNotWritten) {
  open_page();
  const CommandDescriptor* d = r().dispatcher->registry().find("editor.delete_line");
  ASSERT_TRUE(d);
  (*r().key_bindings)["editor.delete_line"] = d->bindings;
  // The file gets only what differs from the defaults, so this entry is left out. The row still
  // says Custom, because that depends on the command being in the map and not on what its keys
  // are.
  r().persist_keybinding_overrides();
  EXPECT_EQ(read(keys_file()).find("editor.delete_line"), std::string::npos);
  EXPECT_TRUE(row_text("editor.delete_line").ends_with("Custom"));
}

TEST_F(KeyboardPage, AnEmptySearchListsEveryVisibleCommandInThePalettesOrder) {
  open_page();
  // The palette's list is built from the same registry and bindings with an empty query, so the
  // two orders can be compared one by one.
  ActionContext context{r(), r().settings, ActionTriggerSource::Palette};
  std::vector<std::string_view> palette, page;
  for (const PaletteCommandItem& item :
       build_palette_model(r().dispatcher->registry(), context, r().key_bindings.get(), {}, ""))
    palette.push_back(item.id);
  for (const settings_keyboard::Row& row : r().keyboard_rows()) page.push_back(row.id);
  EXPECT_EQ(page, palette);
  // Without this the comparison would also pass with two empty lists.
  EXPECT_GT(page.size(), 50u);
  frame();
  EXPECT_TRUE(r().window().element_bounds("settings-keys/" + std::string(page.front())));
}

TEST_F(KeyboardPage, AFailedSaveIsToldAndTheNewKeysStay) {
  open_page();
  // Something that is not a file where keybindings.json goes.
  fs::create_directories(keys_file());
  record(kAbout);
  key("ctrl-alt-f7");
  EXPECT_FALSE(recording());
  ASSERT_TRUE(override_of(kAbout));
  // The new chord is in the map although it could not be written, so it holds in the running
  // window and the notice tells of the failed save.
  EXPECT_EQ(row_text(kAbout), "Ctrl + Alt + f7 Custom");
  frame();
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_TRUE(notices()[0].starts_with("Could not save keybindings.json: ")) << notices()[0];
}

}  // namespace

}  // namespace quibra::ui::settings_tab_tests
