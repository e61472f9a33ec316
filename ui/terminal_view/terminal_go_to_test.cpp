// Going to a folder in the terminal: a terminal yet to start opens there, a
// running POSIX shell gets a quoted cd, a running program gets nothing until
// the shell reports its prompt, and a name with control characters or
// invalid UTF-8 is never typed.
#include "ui/terminal_view/terminal_targets.h"

#include <gmock/gmock.h>

#include "ui/terminal_view/terminal_test_support.h"

namespace quibra::ui::terminal_go_to_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tt = terminal_targets;

// A refusal has two halves, the reason found for a path and the sentence shown to the user. Names
// that are merely awkward for a shell, such as a quote or $(id), give nullopt here, since quoting
// takes care of them.
TEST(TerminalRefusal, ControlCharactersAndInvalidUtf8AreRefusedWhole) {
  struct Case {
    std::string path;
    std::optional<tt::Refusal> want;
  };
  // The bytes c2 85 are well-formed UTF-8, so that row must be classed as a control character,
  // while a lone ff can occur nowhere in UTF-8 and gives the other reason.
  const Case cases[] = {
      {"/tmp/it's", std::nullopt},
      {"/tmp/caf\xc3\xa9 $(id)", std::nullopt},
      {"/tmp/a\nb", tt::Refusal::ControlCharacters},
      {"/tmp/a\x1b[2Jb", tt::Refusal::ControlCharacters},
      {"/tmp/a\x7f", tt::Refusal::ControlCharacters},
      {"/tmp/a\xc2\x85z", tt::Refusal::ControlCharacters},  // U+0085, a C1 line end
      {"/tmp/a\xff", tt::Refusal::NotUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tt::refusal(c.path), c.want);
  }
  // The message has to be valid text itself, so the ff byte appears as U+FFFD, written here as ef
  // bf bd.
  EXPECT_EQ(tt::insert_refused(tt::Refusal::NotUtf8, "/tmp/a\xff"),
            "Cannot type /tmp/a\xef\xbf\xbd into the terminal: its name is not valid UTF-8");
  // The expected literal is split before the b because b is a hex digit and would otherwise be
  // taken into the \xbd escape.
  EXPECT_EQ(tt::insert_refused(tt::Refusal::ControlCharacters, "/tmp/a\nb"),
            "Cannot type /tmp/a\xef\xbf\xbd" "b into the terminal: it contains control characters");
  EXPECT_EQ(tt::go_to_refused(tt::Refusal::ControlCharacters, "/tmp/a\nb"),
            "The terminal was not sent to that folder: its name holds control characters");
}

class TerminalGoToTest : public testing::TerminalFixture {
 protected:
  // Sets the panel state directly instead of calling terminal_go_to, so a test can have a terminal
  // before it asks for a folder. The shell may come up after this frame, so callers still wait
  // with until.
  void open_panel() {
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
  }
  fs::path folder(const std::string& name) {
    fs::path p = dir / name;
    fs::create_directories(p);
    return p;
  }
};

TEST_F(TerminalGoToTest, WithoutATerminalThePanelOpensAndTheNewShellStartsThereWithNoCdTyped) {
  // The script prints its own start folder, so the "at:" line proves where the shell opened
  // without a command being typed.
  use_script("echo ready; echo \"at:$PWD\"; exec cat");
  const fs::path there = folder("there");
  ASSERT_FALSE(r().workbench.open);
  r().terminal_go_to(there);
  frame();
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  ASSERT_TRUE(until([&] { return screen_shows("at:" + there.string()); })) << screen();
  {
    // The lock is held for these checks only and released before the next wait. One entry means
    // the terminal was started once.
    std::lock_guard lock(mutex);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], there);
  }
  // cat echoes whatever came in: a typed cd would show.
  tab().session->paste("marker");
  tab().session->send_enter();
  ASSERT_TRUE(until([&] { return screen_shows("marker"); }));
  // The marker was sent last, so once it shows, an earlier cd would be on the screen too; without
  // that wait the absence would prove nothing.
  EXPECT_FALSE(screen_shows("cd ")) << screen();
  EXPECT_TRUE(r().terminal_ui.focus.is_focused(r().window())) << "the grid has the keys";
}

TEST_F(TerminalGoToTest, APosixShellIsSentAQuotedCdAndLandsInTheFolder) {
  use_script("echo ready; PS1='$ '; export PS1; exec sh -i");
  open_panel();
  ASSERT_TRUE(until([&] { return screen_shows("$"); })) << screen();
  // Each name would go wrong if quoted badly: the third tries to close the quote and run touch p,
  // the next two are command substitutions, and * would expand.
  for (const char* name : {"it's", "a b", "\\';touch p;#", "$(id)", "`id`", "*", "-rf", "caf\xc3\xa9"}) {
    SCOPED_TRACE(name);
    const fs::path there = folder(name);
    tab().session->clear();
    r().terminal_go_to(there);
    // The shell reads its lines in order, so $PWD is expanded after the cd. The echoed input holds
    // the literal $PWD and cannot match the expected path.
    tab().session->paste("echo \"at:$PWD\"");
    tab().session->send_enter();
    ASSERT_TRUE(until([&] { return screen_shows("at:" + there.string()); })) << screen();
  }
  // A stray touch would write into whatever folder the shell was in at that moment, so the whole
  // tree is searched.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    EXPECT_NE(e.path().filename(), "p") << "a name ran as a command";
  // The typed line itself, for the single quote.
  const fs::path quoted = dir / "it's";
  tab().session->clear();
  r().terminal_go_to(quoted);
  // A single quote inside single quotes becomes '\'': close, escaped quote, reopen. So it's is
  // typed as 'it'\''s'.
  ASSERT_TRUE(until([&] { return screen_shows("cd -- '" + dir.string() + "/it'\\''s'"); })) << screen();
}

TEST_F(TerminalGoToTest, WhileAProgramRunsTheCdWaitsForThePrompt) {
  // The script reports a running command (OSC 133 C), reads one line as
  // that command, then reports the prompt and reads what comes next.
  use_script(
      "printf '\\033]133;C\\007'; echo ready; read -r line; echo \"program:$line\"; "
      "printf '\\033]133;A\\007'; read -r next; echo \"prompt:$next\"; exec sleep 100");
  open_panel();
  // Output alone is not enough: until the OSC 133 C report is taken in, nothing tells the UI that
  // a program is running.
  ASSERT_TRUE(until([&] { return screen_shows("ready") && tab().session->shell_state().integrated; }));
  ASSERT_FALSE(tab().session->shell_state().at_prompt);
  const fs::path first = folder("first"), second = folder("it's");
  r().terminal_go_to(first);
  r().terminal_go_to(second);  // the newer replaces the kept one
  EXPECT_EQ(tab().pending_go_to, second);
  // Several frames pass with the program still running, which gives a cd typed too early the
  // chance to show up.
  for (int i = 0; i < 5; ++i) frame();
  // The program reads the user's line, not a cd.
  tab().session->paste("mine");
  tab().session->send_enter();
  ASSERT_TRUE(until([&] { return screen_shows("prompt:"); })) << screen();
  EXPECT_TRUE(screen_shows("program:mine")) << screen();
  // read -r keeps backslashes, so the script prints the line just as it was typed.
  EXPECT_TRUE(screen_shows("prompt:cd -- '" + dir.string() + "/it'\\''s'")) << screen();
  // The kept folder is cleared once its cd is typed, or a later prompt would get it again.
  EXPECT_FALSE(tab().pending_go_to);
}

TEST_F(TerminalGoToTest, AnEndedShellGetsNothingAndTheNextStartOpensInTheFolder) {
  use_script("echo ready; echo \"at:$PWD\"; exit 0");
  open_panel();
  // The session object outlives its shell, so the wait is for the exit itself, the state in which
  // a go-to has no shell to type into.
  ASSERT_TRUE(until([&] { return tab().session && !tab().session->exit().running(); }));
  const fs::path there = folder("later");
  r().terminal_go_to(there);
  EXPECT_EQ(r().terminal_ui.next_folder, there);
  r().respawn_terminal();
  // The first run printed "at:" with another folder, so only the respawned shell can satisfy this.
  ASSERT_TRUE(until([&] { return screen_shows("at:" + there.string()); })) << screen();
}

TEST_F(TerminalGoToTest, AFolderWithControlCharactersIsRefusedWithANotice) {
  use_script("echo ready; exec cat");
  open_panel();
  ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  const std::string warn_control = "The terminal was not sent to that folder: its name holds control characters";
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a\nb", warn_control},
      {"/tmp/a\x1b]0;x\x07", warn_control},
      {"/tmp/a\xc2\x85", warn_control},
      {"/tmp/a\xff", "Cannot type /tmp/a\xef\xbf\xbd into the terminal: its name is not valid UTF-8"},
  };
  for (const auto& [path, message] : cases) {
    // PrintToString escapes the control and invalid bytes, which keeps them out of the failure
    // output.
    SCOPED_TRACE(::testing::PrintToString(path));
    // The notices are checked straight after the call with no frame between, because a frame moves
    // pending ones on to the shown list.
    const size_t seen = r().pending_notices.size();
    r().terminal_go_to(path);
    ASSERT_EQ(r().pending_notices.size(), seen + 1);
    EXPECT_EQ(r().pending_notices.back().message, message);
    EXPECT_EQ(r().pending_notices.back().kind, NoticeKind::Terminal);
    EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
    // A refused folder must not be kept for the next prompt or the next start either, where it
    // would only be used later.
    EXPECT_FALSE(tab().pending_go_to);
    EXPECT_FALSE(r().terminal_ui.next_folder);
  }
  tab().session->paste("marker");
  tab().session->send_enter();
  ASSERT_TRUE(until([&] { return screen_shows("marker"); }));
  EXPECT_FALSE(screen_shows("cd ")) << screen();
}

}  // namespace
}  // namespace quibra::ui::terminal_go_to_test
