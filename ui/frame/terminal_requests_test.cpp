// The frame's terminal step on a window of the test platform: one request
// per frame, the later of two; the flip between terminal and tab; a new
// terminal that keeps its neighbour's shell; the outside terminal's failure
// notice; inserts that refuse control characters; scrolling and clearing
// a real shell's screen, and requests that find nothing to act on.
#include <gmock/gmock.h>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "view/explorer.h"

namespace quibra::ui::terminal_requests_test {
namespace {

namespace fs = std::filesystem;
using Source = ActionTriggerSource;

class TerminalRequestsTest : public testing::PanelFixture {
 protected:
  // The command as from the palette, then the request it left carried out
  // before a frame, so that a notice is read before a frame moves it on.
  void run(std::string_view id) {
    ASSERT_TRUE(r().execute_command(Source::Palette, id).done()) << id;
    const auto request = request_codes::terminal_request_of(std::exchange(r().terminal_request, request_codes::kNone));
    ASSERT_TRUE(request) << id;
    r().apply_terminal_request(*request);
  }
  TerminalTab& tab() { return r().terminal_ui.tabs.at(r().terminal_ui.active); }
  // An explorer tab on `left` and `right`, the left panel active, with
  // `names` listed on the left.
  void start_explorer(const fs::path& left, const fs::path& right, std::vector<std::string> names) {
    install("{}");
    root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
    platform_window(r()).simulate_resize({1200, 800}, 1);
    explorer = r().state.tabs().active_tab().id;
    ASSERT_TRUE(frames_until([&] {
      view::explorer::ExplorerPanel* p = panel(0);
      if (!p || !panel(1)) return false;
      for (const std::string& n : names)
        if (!p->child_named(p->cwd, n)) return false;
      return true;
    }));
    r().explorer_tabs.at(explorer).active_panel = 0;
  }
  view::explorer::ExplorerPanel* panel(size_t side) {
    auto it = r().explorer_tabs.find(explorer);
    if (it == r().explorer_tabs.end() || !it->second.panels[side]) return nullptr;
    return it->second.panels[side]->panel.get();
  }
  void select(const std::string& name) {
    view::explorer::ExplorerPanel& p = *panel(0);
    p.focus = p.child_named(p.cwd, name);
    // The commands' when-tests read the targets the frame publishes.
    frame();
  }
  // A shell that prints `script`'s output and then waits, the panel open.
  void running(const std::string& script) {
    shell_script(script + "; exec sleep 100");
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
    ASSERT_TRUE(frames_until([&] { return !r().terminal_ui.tabs.empty() && tab().session; }));
  }
  bool screen_has(std::string_view text) { return terminal::session_testing::screen_has(*tab().session, text); }

  app::TabId explorer;
};

TEST_F(TerminalRequestsTest, OfTwoCommandsBeforeAFrameOnlyTheLaterIsCarriedOut) {
  start();
  ASSERT_TRUE(r().execute_command(Source::Palette, "terminal.toggle_copy_on_select").done());
  ASSERT_TRUE(r().execute_command(Source::Palette, "terminal.toggle").done());
  frame();
  EXPECT_TRUE(r().panel_shows_terminals());
  EXPECT_FALSE(r().settings.snapshot().terminal.copy_on_select);
  EXPECT_EQ(r().terminal_request, request_codes::kNone);
  // Taken once: the next frame does not toggle the panel back.
  frame();
  EXPECT_TRUE(r().panel_shows_terminals());
}

TEST_F(TerminalRequestsTest, FlipShowsThePanelThenGivesTheTerminalTheKeysThenTakesThemAndRestoresTheHeight) {
  start();
  terminals({"a"});
  r().workbench.open = false;
  frame();
  run("terminal.flip");
  EXPECT_TRUE(r().panel_shows_terminals());
  frame();
  // The keyboard elsewhere: the terminal asks for it.
  r().window().blur();
  r().terminal_ui.focus_pending = false;
  run("terminal.flip");
  EXPECT_TRUE(r().terminal_ui.focus_pending);
  frame();
  ASSERT_TRUE(r().terminal_ui.focus.is_focused(r().window()));
  r().workbench.maximized = true;
  run("terminal.flip");
  EXPECT_FALSE(r().terminal_ui.focus.is_focused(r().window()));
  EXPECT_FALSE(r().terminal_ui.focus_pending);
  EXPECT_FALSE(r().workbench.maximized);
  EXPECT_TRUE(r().panel_shows_terminals()) << "the panel stays, only the keys leave";
}

TEST_F(TerminalRequestsTest, ANewTerminalTakesTheActiveTerminalsShellElseTheDefault) {
  start(R"({"terminal": {"shell": {"program": "/bin/dash", "args": ["-i"]}}})");
  // No terminal tab: the default shell. Starts fail from the next frame on.
  run("terminal.new");
  ASSERT_EQ(r().terminal_ui.tabs.size(), 1u);
  EXPECT_EQ(tab().shell, r().default_shell_choice());
  EXPECT_EQ(tab().shell, (terminal::ShellChoice{terminal::ShellProgram{"/bin/dash", {"-i"}}}));
  terminals({});
  tab().shell = terminal::ShellProgram{"/bin/bash", {"--norc", "-x"}};
  run("terminal.new");
  ASSERT_EQ(r().terminal_ui.tabs.size(), 2u);
  EXPECT_EQ(r().terminal_ui.tabs[1].shell, (terminal::ShellChoice{terminal::ShellProgram{"/bin/bash", {"--norc", "-x"}}}));
  // A terminal with no explicit choice passes none on.
  tab().shell.reset();
  run("terminal.new");
  EXPECT_EQ(r().terminal_ui.tabs.back().shell, std::nullopt);
}

TEST_F(TerminalRequestsTest, AnOutsideTerminalThatCannotStartLeavesAnErrorNamingTheFolder) {
  const fs::path left = folder("left"), right = folder("right");
  start_explorer(left, right, {});
  std::vector<fs::path> asked;
  bool fails = true;
  r().open_external_terminal = [&](const fs::path& p) -> base::IoResult<void> {
    asked.push_back(p);
    if (fails) return base::io_error(base::IoErrorKind::Other, "could not start xterm: No such file or directory");
    return {};
  };
  const size_t before = r().pending_notices.size();
  run("terminal.open_external");
  EXPECT_THAT(asked, ::testing::ElementsAre(left));
  ASSERT_EQ(r().pending_notices.size(), before + 1);
  EXPECT_EQ(r().pending_notices.back().message,
            "Could not open a terminal on " + left.string() + ": could not start xterm: No such file or directory");
  EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Error);
  fails = false;
  run("terminal.open_external");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(r().pending_notices.size(), before + 1);
}

TEST_F(TerminalRequestsTest, AnInsertOfANameWithALineFeedIsRefusedAndTypesNothing) {
  const fs::path left = folder("left"), right = folder("right");
  write(left / "a\nb", "x");
  write(left / "plain", "x");
  start_explorer(left, right, {"a\nb", "plain"});
  running("printf ready");
  ASSERT_TRUE(frames_until([&] { return screen_has("ready"); }));
  select("a\nb");
  const uint64_t inputs = tab().session->input_count();
  const size_t notices = r().pending_notices.size();
  run("terminal.insert_path");
  ASSERT_EQ(r().pending_notices.size(), notices + 1);
  EXPECT_EQ(r().pending_notices.back().message,
            "Cannot type " + left.string() + "/a\xef\xbf\xbd" "b into the terminal: it contains control characters");
  EXPECT_EQ(tab().session->input_count(), inputs);
  // The same path without one is typed.
  select("plain");
  run("terminal.insert_path");
  EXPECT_GT(tab().session->input_count(), inputs);
}

TEST_F(TerminalRequestsTest, ScrollAndClearActOnTheRunningShellsScreen) {
  start();
  running("seq 1 500");
  ASSERT_TRUE(frames_until([&] { return screen_has("500"); }));
  frame();
  terminal::TerminalSession& s = *tab().session;
  run("terminal.scroll_to_top");
  const uint32_t top = s.scrolled_back();
  EXPECT_GT(top, 400u);
  run("terminal.scroll_line_down");
  EXPECT_EQ(s.scrolled_back(), top - 1);
  run("terminal.scroll_line_up");
  EXPECT_EQ(s.scrolled_back(), top);
  run("terminal.scroll_page_down");
  EXPECT_LT(s.scrolled_back(), top - 1);
  run("terminal.scroll_to_bottom");
  EXPECT_EQ(s.scrolled_back(), 0u);
  run("terminal.clear");
  EXPECT_FALSE(screen_has("500"));
}

TEST_F(TerminalRequestsTest, RequestsWithNothingToActOnChangeNothing) {
  start();
  // No terminal tab at all: closing, renaming, scrolling or clearing does nothing.
  for (auto kind : {TerminalRequest::Kind::Close, TerminalRequest::Kind::Rename, TerminalRequest::Kind::Clear,
                    TerminalRequest::Kind::ToggleMouseMode, TerminalRequest::Kind::Scroll}) {
    r().apply_terminal_request({kind});
    EXPECT_TRUE(r().terminal_ui.tabs.empty());
    EXPECT_FALSE(r().workbench.open);
    EXPECT_EQ(r().terminal_rename_target, std::nullopt);
  }
  // A tab whose shell never started: scroll and clear find no session.
  terminals({"a"});
  ASSERT_FALSE(tab().session.has_value());
  r().apply_terminal_request({TerminalRequest::Kind::Scroll, TerminalScrollStep::Top});
  r().apply_terminal_request({TerminalRequest::Kind::Clear});
  EXPECT_EQ(r().terminal_ui.tabs.size(), 1u);
  // A byte no request stores is dropped by the frame.
  for (uint8_t code : {uint8_t(22), uint8_t(25), uint8_t(200)}) {
    r().terminal_request = code;
    frame();
    EXPECT_EQ(r().terminal_request, request_codes::kNone);
  }
  EXPECT_EQ(r().terminal_ui.tabs.size(), 1u);
}

TEST(TerminalRequestCodes, EachRequestHasItsOwnByteAndReadsBack) {
  using K = TerminalRequest::Kind;
  using S = TerminalScrollStep;
  const std::pair<TerminalRequest, uint8_t> cases[] = {
      {{K::Scroll, S::LineUp}, 0}, {{K::Scroll, S::Bottom}, 5}, {{K::TogglePanel}, 6}, {{K::Flip}, 7},
      {{K::Leave}, 8},             {{K::InsertFilePath}, 11},  {{K::InsertFolderPath}, 12}, {{K::Cd}, 15},
      {{K::SetDefaultShell}, 21},  {{K::ToggleCopyOnSelect}, 23},
  };
  for (const auto& [request, code] : cases) {
    EXPECT_EQ(request_codes::terminal_code(request), code);
    EXPECT_EQ(request_codes::terminal_request_of(code), request);
  }
  EXPECT_EQ(request_codes::terminal_request_of(22), std::nullopt);
  EXPECT_EQ(request_codes::terminal_request_of(request_codes::kNone), std::nullopt);
}

}  // namespace
}  // namespace quibra::ui::terminal_requests_test
