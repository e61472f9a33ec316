// The window's terminal tabs on the test platform: labels, closing and the
// active index, captions, the start off the interface thread matched by id,
// the local fallback with its one notice, the published status, the bell
// and look-up timing on a virtual clock, and the restore of recorded tabs.
#include "ui/terminal_view/terminal_tabs.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "terminal/host/test_client.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/terminal_view/terminal_host.h"
#include "quibra_test_paths.h"

namespace quibra::ui::terminal_tabs_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace tv = terminal_view;
namespace fs = std::filesystem;
using app::settings::TerminalBell;

// Tabs opened with this program take the label "bash", the path's file name. The tests that use it
// keep the starter from start_tabs, so the program itself isn't run.
terminal::ShellProgram bash_program() { return {"/bin/bash", {}}; }

// A start that gives every plan an error naming the folder it was to
// open in, so that a landing shows which plan reached which tab.
tv::StartOutcome failing_start(tv::StartPlan plan) {
  // The error's text carries the plan's folder, and a plan with no folder says "none" instead. A
  // tab's start_error can then be compared with the folder its start was given.
  tv::StartOutcome out;
  out.session = std::unexpected(base::IoError{base::IoErrorKind::Other, plan.options.cwd.value_or("none").string()});
  return out;
}

// Shared ground for the tab tests: a started window whose terminal starts are replaced by failing
// ones unless a test sets its own starter, plus helpers that wait for starts and read back labels
// and log lines.
class TerminalTabsTest : public testing::PanelFixture {
 protected:
  // The starter is replaced after start() because the root view it belongs to exists only from
  // then on. Tests that want a real shell call start() themselves or assign another starter
  // afterwards.
  void start_tabs(const std::string& settings = "{}") {
    start(settings);
    r().terminal_starter = failing_start;
  }
  // Runs the interface thread until every start has landed (the deadline
  // only guards a hang).
  bool starts_landed() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (r().terminal_starts_running > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // One run until idle is not enough: a start still working on its own thread has posted
      // nothing yet, so the queue can look empty while the counter is above zero. The short sleep
      // gives that thread time before the next try.
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    // A last run after the counter reaches zero takes care of work that the final landing queued
    // in turn.
    platform.run_until_idle();
    return true;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const TerminalTab& t : r().terminal_ui.tabs) out.push_back(t.label);
    return out;
  }
  // Each entry adds the comparison's result, 0 or 1, so an entry that holds the text twice still
  // counts once.
  size_t log_lines_with(std::string_view text) {
    size_t n = 0;
    for (const auto& e : shell->get().log.entries()) n += e.text->find(text) != std::string::npos;
    return n;
  }
};

TEST_F(TerminalTabsTest, LabelsCountTheTabsOfTheSameShellAndAreNotRenumbered) {
  start_tabs();
  for (int i = 0; i < 3; ++i) r().open_terminal_tab(bash_program());
  EXPECT_THAT(labels(), ElementsAre("bash", "bash 2", "bash 3"));
  EXPECT_EQ(r().terminal_ui.active, 2u);
  EXPECT_TRUE(r().panel_shows_terminals());
  EXPECT_TRUE(r().terminal_ui.focus_pending);
  // Closing index 1 leaves "bash" and "bash 3". The next label counts two tabs of that shell and
  // takes 2 + 1 = 3, so a second "bash 3" appears: the number comes from the count, not from a
  // search for a free one.
  r().close_terminal_tab(1);
  r().open_terminal_tab(bash_program());
  EXPECT_THAT(labels(), ElementsAre("bash", "bash 3", "bash 3"));
  // Another shell counts on its own; a "bashful" tab is not a bash one.
  r().terminal_ui.tabs.clear();
  // Added straight to the state, so the label is exactly this text. It begins with "bash", and a
  // count by bare prefix would wrongly make the tab opened below "bash 2".
  r().terminal_ui.add("bashful");
  r().open_terminal_tab(terminal::ShellProgram{"/usr/bin/zsh", {}});
  r().open_terminal_tab(bash_program());
  EXPECT_THAT(labels(), ElementsAre("bashful", "zsh", "bash"));
}

TEST_F(TerminalTabsTest, ClosingMovesTheActiveTabByTheRuleAndTheLastClosesThePanel) {
  struct Case {
    size_t tabs, active, close;
    size_t want_active;
  };
  // Expected results by tab count, active index and closed index. In {3, 2, 0, 1} the tab at 2
  // slides down to 1 when 0 is closed, so the index must follow it for the same tab to stay
  // active.
  const Case cases[] = {
      {3, 0, 0, 0},  // the next tab moves into place
      {3, 2, 2, 1},  // the last of three
      {3, 1, 1, 0},
      {3, 2, 0, 1},  // one below the active one
      {3, 0, 2, 0},  // one above it
      {3, 1, 7, 1},  // out of range: nothing
  };
  start_tabs();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector{c.tabs, c.active, c.close}));
    r().terminal_ui.tabs.clear();
    for (size_t i = 0; i < c.tabs; ++i) r().open_terminal_tab(bash_program());
    // Opening makes the newest tab active and asks for focus, so both are set by hand here.
    // Otherwise the focus check below would pass even if closing asked for nothing.
    r().terminal_ui.active = c.active;
    r().terminal_ui.focus_pending = false;
    r().close_terminal_tab(c.close);
    EXPECT_EQ(r().terminal_ui.active, c.want_active);
    // An index outside the list must leave the size and the focus request alone; for {3, 1, 7, 1}
    // that means three tabs and no pending focus.
    EXPECT_EQ(r().terminal_ui.tabs.size(), c.close < c.tabs ? c.tabs - 1 : c.tabs);
    EXPECT_EQ(r().terminal_ui.focus_pending, c.close < c.tabs);
    EXPECT_TRUE(r().workbench.open);
  }
  // With one tab left, closing it empties the list, brings the index back to 0 and hides the
  // panel, whereas each case above kept the panel open.
  r().terminal_ui.tabs.clear();
  r().open_terminal_tab(bash_program());
  r().close_terminal_tab(0);
  EXPECT_TRUE(r().terminal_ui.tabs.empty());
  EXPECT_EQ(r().terminal_ui.active, 0u);
  EXPECT_FALSE(r().workbench.open);
}

TEST_F(TerminalTabsTest, ATabWithoutASessionSaysItsNameUnlessItIsBlank) {
  start_tabs();
  r().open_terminal_tab(bash_program());
  const TerminalTab& t = r().terminal_ui.tabs[0];
  EXPECT_EQ(r().terminal_tab_says(t, "web"), "web");
  // A name made of spaces counts as no name, so the caption falls back to the label and the tab
  // doesn't look empty.
  EXPECT_EQ(r().terminal_tab_says(t, "   "), "bash");
  EXPECT_EQ(r().terminal_tab_says(t, std::nullopt), "bash");
  EXPECT_THAT(r().terminal_tab_tooltip(t, "bash"), ElementsAre()) << "no session, no lines";
  EXPECT_THAT(r().terminal_tab_status_lines(t), ElementsAre());
}

TEST_F(TerminalTabsTest, AStartCarriesTheRingSizeTheEnvironmentAndTheFolder) {
  struct Case {
    uint32_t scrollback;
    uint64_t ring;
  };
  // The two ring sizes are not in one proportion: 10000 lines give 4000000 bytes, 400 a line,
  // while 500 lines give 262144, more than 524 a line. A plain multiplication by the line count
  // would fail one of the cases.
  for (const Case c : {Case{500, 262144}, Case{10000, 4000000}}) {
    SCOPED_TRACE(c.scrollback);
    // Doubled braces are fmt's escape for single ones; for 500 the text becomes {"terminal":
    // {"scrollback_lines": 500}}.
    start_tabs(fmt::format(R"({{"terminal": {{"scrollback_lines": {}}}}})", c.scrollback));
    r().open_terminal_tab(std::nullopt);
    r().terminal_ui.next_folder = dir;
    r().spawn_tab(0, {100, 30, 9, 18});
    // The plan is kept on the view as soon as spawn_tab returns, so it can be checked before the
    // start has landed and although the starter took its own copy.
    ASSERT_TRUE(r().last_terminal_plan);
    const tv::StartPlan& plan = *r().last_terminal_plan;
    ASSERT_TRUE(plan.host);
    EXPECT_EQ(plan.host->ring_bytes, c.ring);
    EXPECT_EQ(plan.host->grace, std::chrono::seconds(600));
    EXPECT_EQ(plan.host->id.size(), 16u);
    EXPECT_EQ(plan.options.size, (terminal::GridSize{100, 30, 9, 18}));
    EXPECT_EQ(plan.options.cwd, dir);
    EXPECT_FALSE(r().terminal_ui.next_folder) << "the start takes the folder";
    EXPECT_THAT(plan.options.env, ::testing::Contains(std::pair<std::string, std::string>("TERM_PROGRAM", "Quibra")));
    ASSERT_TRUE(plan.options.integration_dir);
    EXPECT_EQ(plan.options.integration_dir->parent_path().parent_path(), dir) << plan.options.integration_dir->string();
    ASSERT_TRUE(starts_landed());
    // The folder comes back as the error text from failing_start, which shows that the plan
    // checked above is the one the starter received.
    EXPECT_EQ(r().terminal_ui.tabs[0].start_error, dir.string());
    // The next round starts a new application with other settings, so this one is taken down
    // first, the view before the shell and the shell before the application.
    root.reset();
    shell.reset();
    application.reset();
  }
}

TEST_F(TerminalTabsTest, ARestartWithoutASessionUsesTheDefaultGridAndANewHost) {
  start_tabs();
  r().open_terminal_tab(std::nullopt);
  r().spawn_tab(0, {120, 40, 10, 20});
  ASSERT_TRUE(starts_landed());
  // Copied out because the restart below replaces the kept plan, and the two ids are then
  // compared.
  const std::string first_id = r().last_terminal_plan->host->id;
  EXPECT_TRUE(r().terminal_ui.tabs[0].start_error);
  r().respawn_terminal();
  // The failed start left no session to take a size from, so the restart falls back to
  // kDefaultGrid and not to the 120 by 40 of the first start.
  EXPECT_EQ(r().last_terminal_plan->options.size, (terminal::GridSize{80, 24, 8, 16}));
  EXPECT_NE(r().last_terminal_plan->host->id, first_id);
  EXPECT_FALSE(r().terminal_ui.tabs[0].start_error) << "cleared while it starts";
  EXPECT_TRUE(r().terminal_ui.tabs[0].starting);
  ASSERT_TRUE(starts_landed());
  // Out of range: nothing starts.
  r().terminal_ui.active = 5;
  r().respawn_terminal();
  r().spawn_tab(9, {});
  // A start begun by either call would still be counted here, since the interface thread has not
  // run since then to land it.
  EXPECT_EQ(r().terminal_starts_running, 0u);
}

TEST_F(TerminalTabsTest, StartsLandOnTheirOwnTabByIdWhileTheWindowKeepsDrawing) {
  start_tabs();
  // Both gates are put in the map before any start runs, and the starter looks them up with at(),
  // which inserts nothing. The starts can therefore share the map across threads without changing
  // it. It is captured by reference and must outlive them.
  std::map<std::string, testing::HeldGate> gates;
  gates["/a"].set(false);
  gates["/b"].set(false);
  r().terminal_starter = [&gates](tv::StartPlan plan) {
    gates.at(plan.options.cwd->string()).pass();
    return failing_start(std::move(plan));
  };
  r().open_terminal_tab(std::nullopt);
  r().open_terminal_tab(std::nullopt);
  // The folder is set just before each start because a start takes it; set once for both, it would
  // reach only the first.
  r().terminal_ui.next_folder = "/a";
  r().spawn_tab(0, {});
  r().terminal_ui.next_folder = "/b";
  r().spawn_tab(1, {});
  // A second start of a starting tab does nothing.
  r().spawn_tab(1, {});
  // Two, although spawn_tab was called three times: the repeated call on the second tab is ignored
  // while that tab is still starting.
  EXPECT_EQ(r().terminal_starts_running, 2u);
  const int frames = platform_window(r()).frame_count();
  frame();
  EXPECT_GT(platform_window(r()).frame_count(), frames) << "the window draws while both start";
  EXPECT_TRUE(r().terminal_ui.tabs[0].starting);
  // The first tab moves behind the second before either lands.
  r().move_terminal_tab(0, 2);
  gates["/b"].set(true);
  gates["/a"].set(true);
  ASSERT_TRUE(starts_landed());
  for (const TerminalTab& t : r().terminal_ui.tabs) EXPECT_FALSE(t.starting);
  // After the move the second tab stands at index 0 and the first at index 1. A landing that used
  // the index from the time of the start would put "/a" here, so "/b" shows that the tab was found
  // by its id.
  EXPECT_EQ(r().terminal_ui.tabs[0].start_error, "/b");
  EXPECT_EQ(r().terminal_ui.tabs[1].start_error, "/a");
}

// Polls the process's stat entry under /proc for up to 20 seconds, because a shell ends some time
// after its session is dropped.
bool process_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    // An entry that can't be opened or read means the process no longer exists.
    if (!std::getline(stat, line)) return true;
    // A zombie has gone too, as far as its shell is concerned.
    const size_t close = line.rfind(')');
    // The state letter stands two places after the parenthesis that closes the program name. In
    // "4242 (sh) Z" that parenthesis is at 8 and the letter at 10. The search runs from the end
    // because the name may contain parentheses itself.
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(TerminalTabsTest, ATabClosedWhileStartingEndsTheSessionThatArrives) {
  start_tabs();
  testing::HeldGate gate;
  gate.set(false);
  // Atomic because the starter writes it off the interface thread while the test body reads it.
  std::atomic<uint32_t> child{0};
  r().terminal_starter = [&](tv::StartPlan plan) {
    gate.pass();
    // A plain shell without a host plan makes the real start a local one, whose child can be
    // watched by its process id.
    plan.options.shell = terminal::ShellProgram{"/bin/sh", {}};
    plan.host.reset();
    tv::StartOutcome out = tv::start_terminal(std::move(plan));
    if (out.session) child = out.session->child_pid();
    return out;
  };
  r().open_terminal_tab(std::nullopt);
  r().spawn_tab(0, {});
  // The gate still holds the start, so its session will arrive when no tab has its id any more.
  // Nobody owns the shell then, and the landing has to end it.
  r().close_terminal_tab(0);
  gate.set(true);
  ASSERT_TRUE(starts_landed());
  // Zero would mean that no shell came up at all, and the check after it would say nothing about
  // ending one.
  ASSERT_NE(child.load(), 0u);
  EXPECT_TRUE(process_gone(pid_t(child.load())));
}

TEST_F(TerminalTabsTest, WithoutAStagedHostEveryTerminalStartsLocallyAndOnlyTheFirstSaysSo) {
  start();
  // The flag lasts for the whole process, so an earlier test may have set it already and the
  // notice expected below would not come.
  tv::HOST_FALLBACK_SAID = false;
  // The test program has no host program beside it: staging fails, and the
  // real start falls back to a shell of its own.
  ASSERT_FALSE(terminal_host::shipped());
  // Each start lands before the next begins. The second one falls back as well and must add no
  // second notice.
  for (size_t i = 0; i < 2; ++i) {
    r().open_terminal_tab(terminal::ShellProgram{"/bin/sh", {}});
    r().spawn_tab(i, {});
    ASSERT_TRUE(starts_landed());
  }
  for (const TerminalTab& t : r().terminal_ui.tabs) {
    ASSERT_TRUE(t.session) << t.start_error.value_or("");
    EXPECT_FALSE(t.host_id) << "a local session";
    EXPECT_FALSE(t.session->hosted());
  }
  EXPECT_EQ(log_lines_with("Terminals will end when Quibra restarts to update: quibc-terminal is not beside the application"), 1u);
  const std::vector<std::string> lines = r().terminal_tab_tooltip(r().terminal_ui.tabs[0], "sh");
  EXPECT_THAT(lines, ::testing::Contains("Shell: sh (/bin/sh)"));
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), ::testing::StartsWith("Shell integration: "));
  // Local sessions are never recorded: nothing to reattach after a restart.
  EXPECT_TRUE(r().capture_window_restore().panel.terminals.empty());
  r().end_terminal_sessions(true);
  EXPECT_TRUE(r().terminal_ends_have_left(5000ms));
}

TEST_F(TerminalTabsTest, ABusyShellIsLookedUpCaptionedAndClearedAtItsPrompt) {
  // Shell integration is off, so the busy state is tested for a shell that gets no help from it.
  start(R"({"terminal": {"shell_integration": false}})");
  r().open_terminal_tab(terminal::ShellProgram{"/bin/sh", {"-i"}});
  r().spawn_tab(0, {});
  ASSERT_TRUE(starts_landed());
  TerminalTab& tab = r().terminal_ui.tabs[0];
  ASSERT_TRUE(tab.session) << tab.start_error.value_or("");
  // Real time for the shell; the deadline only guards a hang.
  auto until_idle = [&](bool idle) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (tab.session->is_idle() != std::optional<bool>(idle)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  };
  tab.session->input("sleep 30\n");
  ASSERT_TRUE(until_idle(false));
  // Called directly so that the look happens at a known moment, after the shell has been seen
  // busy, without waiting for a frame.
  r().look_at_terminal_programs();
  EXPECT_TRUE(tab.program_running);
  EXPECT_EQ(tab.foreground_program, "sleep");
  EXPECT_TRUE(r().terminal_ui.look_scheduled);
  EXPECT_EQ(r().terminal_tab_says(tab, std::nullopt), "sleep");
  const std::vector<std::string> lines = r().terminal_tab_tooltip(tab, "sleep");
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains("Running sleep"))) << "the caption shows it";
  EXPECT_THAT(lines, ::testing::Contains("Shell: sh (/bin/sh)"));
  r().publish_terminal_status(std::nullopt);
  EXPECT_TRUE(r().state.terminal_status().any_busy);
  EXPECT_TRUE(r().state.terminal_status().active_busy);
  // Back at the prompt: the looked-up name goes.
  tab.session->input("\x03");
  // The byte sent above is Ctrl-C, which the terminal turns into an interrupt for sleep. Without
  // waiting for the prompt, the next look could still find the shell busy.
  ASSERT_TRUE(until_idle(true));
  r().look_at_terminal_programs();
  EXPECT_FALSE(tab.program_running);
  EXPECT_FALSE(tab.foreground_program);
  // A count left over would make the next command start with the slow interval instead of the
  // quick looks.
  EXPECT_EQ(tab.program_look_count, 0u);
  EXPECT_EQ(r().terminal_tab_says(tab, std::nullopt), "sh");
  r().end_terminal_sessions(true);
}

TEST_F(TerminalTabsTest, KeysAreInTheTerminalOnlyWhileThePanelShowsItAndTheGridHasFocus) {
  start_tabs();
  r().open_terminal_tab(std::nullopt);
  const toolkit::FocusId grid = r().terminal_ui.focus.id();
  // Any focus id other than the grid's will do; it stands for the keyboard being elsewhere in the
  // window.
  const toolkit::FocusId other = toolkit::FocusHandle().id();
  struct Case {
    bool open;
    PanelView view;
    std::optional<toolkit::FocusId> focused;
    bool keys;
  };
  // All three conditions must hold together: panel open, terminal view chosen, grid focused. Each
  // row after the first breaks exactly one of them, the second and third both by way of the focus.
  const Case cases[] = {{true, PanelView::Terminal, grid, true},
                        {true, PanelView::Terminal, other, false},
                        {true, PanelView::Terminal, std::nullopt, false},
                        {true, PanelView::Log, grid, false},
                        {false, PanelView::Terminal, grid, false}};
  for (const Case& c : cases) {
    r().workbench.open = c.open;
    r().workbench.view = c.view;
    r().publish_terminal_status(c.focused);
    const app::TerminalStatus& s = r().state.terminal_status();
    EXPECT_EQ(s.keys_in_terminal, c.keys);
    EXPECT_EQ(s.panel_shows_terminals, c.open && c.view == PanelView::Terminal);
    // A tab without a session answers neither idle nor busy: not busy.
    EXPECT_FALSE(s.any_busy);
    EXPECT_FALSE(s.active_busy);
    EXPECT_TRUE(s.mouse_to_programs);
  }
  // With nothing else changed, the published value must follow the tab's own flag; the loop above
  // saw it true.
  r().terminal_ui.tabs[0].mouse_to_programs = false;
  r().publish_terminal_status(std::nullopt);
  EXPECT_FALSE(r().state.terminal_status().mouse_to_programs);
}

TEST_F(TerminalTabsTest, TheToggleFocusesThenHidesAndSwitchesDebugRecordingOff) {
  start_tabs();
  // The toggle has three outcomes: a hidden panel is shown and asks for focus, a shown one without
  // the keyboard only asks for focus, and one that has the keyboard is hidden and gives the focus
  // up.
  r().toggle_terminal_panel();
  EXPECT_TRUE(r().panel_shows_terminals());
  EXPECT_TRUE(r().terminal_ui.focus_pending);
  // Shown without the keyboard: the toggle asks for focus and stays.
  r().terminal_ui.focus_pending = false;
  r().toggle_terminal_panel();
  EXPECT_TRUE(r().workbench.open);
  EXPECT_TRUE(r().terminal_ui.focus_pending);
  // Focus is given directly here, since no frame is drawn that would act on the pending request.
  r().terminal_ui.focus.focus(r().window());
  r().toggle_terminal_panel();
  EXPECT_FALSE(r().workbench.open);
  EXPECT_FALSE(r().terminal_ui.focus.is_focused(r().window()));
}

// --- the bell, attention and look-up timing ---

TEST(TerminalBellRules, ThrottleMarksAndChoosesWhatToPlay) {
  // A made-up instant: the rules take the time as an argument, so the test only adds to it and
  // nothing waits.
  const auto t0 = tv::Clock::time_point{} + 100s;
  // Adding tabs this way leaves index 0 active, and the blocks below rely on that: tab 0 is the
  // shown one and tab 1 the hidden one as long as the panel shows.
  auto state_of = [] {
    TerminalUiState s;
    s.add("a");
    s.add("b");
    return s;
  };
  {
    TerminalUiState s = state_of();
    const tv::BellAnswer a = tv::answer_bell(s, {1}, true, TerminalBell::Off, t0);
    EXPECT_FALSE(a.sound || a.flash || a.attention);
    EXPECT_FALSE(s.tabs[1].bell_unseen) << "off changes nothing";
    EXPECT_FALSE(s.last_bell_at);
  }
  {
    TerminalUiState s = state_of();
    const tv::BellAnswer first = tv::answer_bell(s, {0}, true, TerminalBell::Both, t0);
    EXPECT_TRUE(first.sound && first.flash && first.attention);
    EXPECT_FALSE(s.tabs[0].bell_unseen) << "the shown tab saw it";
    // The throttle holds back what is played, not the mark. Otherwise a bell in a hidden tab would
    // be lost whenever another tab had just rung.
    const tv::BellAnswer second = tv::answer_bell(s, {1}, true, TerminalBell::Both, t0 + 150ms);
    EXPECT_FALSE(second.sound || second.flash || second.attention) << "within 200 ms";
    EXPECT_TRUE(s.tabs[1].bell_unseen) << "but the hidden tab is marked";
    // Exactly 200 ms after the bell that was played is enough. The one swallowed at 150 ms doesn't
    // restart the wait; if it did, only 50 ms would have passed here.
    EXPECT_TRUE(tv::answer_bell(s, {1}, true, TerminalBell::Both, t0 + 200ms).sound);
  }
  {
    TerminalUiState s = state_of();
    // With Flash chosen, a hidden tab has nothing on screen to flash, yet the bell still asks for
    // attention and leaves its mark.
    const tv::BellAnswer a = tv::answer_bell(s, {1}, true, TerminalBell::Flash, t0);
    EXPECT_FALSE(a.flash) << "a hidden tab does not flash";
    EXPECT_FALSE(a.sound);
    EXPECT_TRUE(a.attention);
    EXPECT_TRUE(s.tabs[1].bell_unseen);
  }
  {
    TerminalUiState s = state_of();
    const tv::BellAnswer a = tv::answer_bell(s, {0}, false, TerminalBell::Sound, t0);
    EXPECT_TRUE(a.sound && a.attention);
    EXPECT_TRUE(s.tabs[0].bell_unseen) << "the panel is closed: the active tab is not seen";
  }
}

TEST(TerminalBellRules, StatusChangesAskForAttentionUnlessOnlyTheShownTabChanged) {
  const auto t0 = tv::Clock::time_point{} + 100s;
  TerminalUiState s;
  s.add("a");
  s.add("b");
  // No change, or a change in the shown tab alone, asks for nothing and doesn't start the throttle
  // either: the third call comes at the same instant and is granted.
  EXPECT_FALSE(tv::attention_due(s, {}, true, t0));
  EXPECT_FALSE(tv::attention_due(s, {0}, true, t0));
  EXPECT_TRUE(tv::attention_due(s, {0}, false, t0));
  // Tab 1 is hidden and would qualify, but the request granted at t0 is 199 ms old. At 200 ms the
  // next one passes, and a shown tab in the list doesn't cancel the hidden one beside it.
  EXPECT_FALSE(tv::attention_due(s, {1}, true, t0 + 199ms));
  EXPECT_TRUE(tv::attention_due(s, {0, 1}, true, t0 + 200ms));
}

TEST(TerminalLookUp, ABusyProgramIsLookedUpQuicklyThenEveryTwoSecondsAndClearedAtThePrompt) {
  TerminalTab tab;
  std::vector<int64_t> looks;
  auto t0 = tv::Clock::time_point{} + 10s;
  tv::Clock::time_point at = t0;
  // The look-up reads the loop's current time by reference, so `looks` collects the millisecond at
  // which the rule really asked for the name, not just how often it was called.
  tv::LookFacts busy{false, [&]() -> std::optional<std::string> {
                       looks.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - t0).count());
                       return "vim";
                     },
                     {}};
  // Frames come when the timer says, and at odd moments between.
  std::optional<tv::Clock::time_point> due = tv::look_step(tab, busy, true, at);
  while (at < t0 + 5s) {
    // Time moves by at most 170 ms and stops at each due time: 0, 170, 300, 470, 600 and so on.
    // The steps in between must neither look early nor push the next look back.
    at = std::min(*due, at + 170ms);
    due = tv::look_step(tab, busy, true, at);
    ASSERT_TRUE(due);
    // A due time that isn't in the future would make the timer fire again at once, without end.
    EXPECT_GT(*due, at);
  }
  // The looks at 0, 300 and 600 are each followed by the short interval; that is kQuickLooks. From
  // the one at 900 on, the gap is two seconds, giving 2900 and 4900.
  EXPECT_THAT(looks, ElementsAre(0, 300, 600, 900, 2900, 4900));
  EXPECT_EQ(tab.foreground_program, "vim");
  EXPECT_TRUE(tab.program_running);
  bool left = false;
  // Idle ends the looking: no further due time, the session told that its program left, and every
  // look-up field reset. The look-up function is empty here, and calling an empty std::function
  // throws, so the idle path must not use it.
  EXPECT_FALSE(tv::look_step(tab, {true, {}, [&] { left = true; }}, true, at));
  EXPECT_TRUE(left);
  EXPECT_FALSE(tab.foreground_program);
  EXPECT_FALSE(tab.program_looked_at);
  EXPECT_EQ(tab.program_look_count, 0u);
  EXPECT_FALSE(tab.program_running);
}

TEST(TerminalLookUp, WithThePanelClosedOnlyTheRunningFlagChanges) {
  TerminalTab tab;
  int looks = 0;
  tv::LookFacts busy{false, [&]() -> std::optional<std::string> {
                       ++looks;
                       return "top";
                     },
                     {}};
  // With the panel closed nobody sees the caption, so the program isn't looked up and no timer is
  // asked for; only the flag that the published status needs is kept up to date.
  EXPECT_FALSE(tv::look_step(tab, busy, false, tv::Clock::time_point{} + 1s));
  EXPECT_TRUE(tab.program_running);
  EXPECT_EQ(looks, 0);
  EXPECT_FALSE(tab.foreground_program);
  // A name is planted so that the next step has something to clear. Both callbacks are empty
  // there, so an unknown answer must reset the tab without calling either.
  tab.foreground_program = "top";
  EXPECT_FALSE(tv::look_step(tab, {std::nullopt, {}, {}}, true, tv::Clock::time_point{} + 2s));
  EXPECT_FALSE(tab.program_running) << "unknown resets";
  EXPECT_FALSE(tab.foreground_program);
}

TEST_F(TerminalTabsTest, TheBellStepRingsThePlatformOnceAndFlashesTheShownTab) {
  start_tabs(R"({"terminal": {"bell": "both"}})");
  r().open_terminal_tab(std::nullopt);
  r().open_terminal_tab(std::nullopt);
  auto& w = platform_window(r());
  // The second tab is active, having been opened last, so its bell sounds, flashes and asks for
  // attention. The clock stands still before the next ring, which therefore falls within the
  // throttle and only marks tab 0.
  r().ring_terminal_bell({1});
  r().ring_terminal_bell({0});
  EXPECT_EQ(w.bell_count, 1);
  EXPECT_EQ(w.attention_count, 1);
  ASSERT_TRUE(r().terminal_ui.flash_until);
  // The exact comparison works because the view reads the platform's virtual clock, which has not
  // moved since the ring.
  EXPECT_EQ(*r().terminal_ui.flash_until, r().now() + 150ms);
  EXPECT_TRUE(r().terminal_ui.tabs[0].bell_unseen);
  r().mark_active_terminal_seen();
  r().terminal_ui.active = 0;
  r().mark_active_terminal_seen();
  EXPECT_FALSE(r().terminal_ui.tabs[0].bell_unseen) << "shown, it is seen";
  // More than the 200 ms throttle, so the next ring is played again.
  platform.advance_clock(250ms);
  r().ring_terminal_bell({0});
  EXPECT_EQ(w.bell_count, 2);
}

// --- restore at launch ---

app::workbench_restore::TerminalRestore record_of(std::string id, std::string label) {
  app::workbench_restore::TerminalRestore r;
  r.id = std::move(id);
  // Well formed, so the record is accepted and its host is asked. The attacher set by hosts()
  // decides by the id alone and doesn't look at the key.
  r.key = "00112233445566778899aabbccddeeff";
  r.label = std::move(label);
  r.mouse_to_programs = true;
  return r;
}

// Adds to the tab fixture a runtime folder of its own and an attacher that plays the hosts, so
// that a restore doesn't meet real hosts of the user running the tests.
class TerminalRestoreTest : public TerminalTabsTest {
 protected:
  void SetUp() override {
    // The base comes first because the runtime folder is made inside its `dir`.
    TerminalTabsTest::SetUp();
    runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char* old = ::getenv("XDG_RUNTIME_DIR");
    // Kept as an optional so that a variable that was unset can be told from one that was empty;
    // TearDown then removes it or puts the old text back.
    if (old) old_runtime = old;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime)
      ::setenv("XDG_RUNTIME_DIR", old_runtime->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    TerminalTabsTest::TearDown();
  }
  // Hosts whose id is in `running` answer with a local shell.
  void hosts(std::set<std::string> running) {
    // The set is captured by copy because the attacher stays on the view after this call has
    // returned and its parameter is gone.
    r().terminal_attacher = [running, this](terminal::AttachOptions o) -> base::IoResult<terminal::TerminalSession> {
      // Noted before the answer is decided, so hosts that were asked and didn't answer appear in
      // the list too.
      attached_ids.push_back(o.shell->id);
      if (!running.contains(o.shell->id)) return base::io_error(base::IoErrorKind::NotFound, "no host");
      terminal::SpawnOptions s;
      s.shell = terminal::ShellProgram{"/bin/sh", {}};
      s.wake = o.wake;
      return terminal::TerminalSession::spawn(std::move(s));
    };
  }
  // The assertion only leaves this helper; after a failure the calling test goes on and its own
  // checks run.
  void restore(app::workbench_restore::PanelRestore panel) {
    r().restore_terminals(std::move(panel));
    ASSERT_TRUE(starts_landed());
  }
  fs::path runtime;
  std::optional<std::string> old_runtime;
  std::vector<std::string> attached_ids;
};

TEST_F(TerminalRestoreTest, TheRecordsWhoseHostsAnswerComeBackWithTheirFlags) {
  start_tabs();
  hosts({"aaaaaaaaaaaaaaaa", "cccccccccccccccc", "dddddddddddddddd"});
  app::workbench_restore::PanelRestore panel;
  panel.open = true;
  panel.view = app::settings::PanelView::Terminal;
  panel.keys_in_terminal = true;
  panel.terminals = {record_of("aaaaaaaaaaaaaaaa", "bash"), record_of("bbbbbbbbbbbbbbbb", "bash 2"),
                     record_of("cccccccccccccccc", "bash 3"), record_of("dddddddddddddddd", "zsh")};
  panel.terminals[2].name = "web";
  panel.terminals[2].mouse_to_programs = false;
  panel.terminals[2].bell_unseen = true;
  panel.terminals[3].key = "not a key";  // dropped although its host runs
  panel.active_terminal = 1;             // the killed one
  restore(panel);
  // The fourth host would have answered, but its record's key can't be read, so the record is
  // dropped before any attempt. The second was asked and had no host.
  EXPECT_THAT(attached_ids, ElementsAre("aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", "cccccccccccccccc"));
  EXPECT_THAT(labels(), ElementsAre("bash", "bash 3"));
  // Index 1 was recorded as active, but its terminal didn't come back. The survivors are the
  // records 0 and 2, and the choice falls to the one before the lost tab, now at index 0.
  EXPECT_EQ(r().terminal_ui.active, 0u);
  const TerminalTab& web = r().terminal_ui.tabs[1];
  EXPECT_EQ(web.own_name, "web");
  EXPECT_FALSE(web.mouse_to_programs);
  EXPECT_TRUE(web.bell_unseen);
  EXPECT_EQ(web.host_id, "cccccccccccccccc");
  EXPECT_TRUE(web.session);
  EXPECT_TRUE(r().panel_shows_terminals());
  // The panel's next frame gives the grid the keys.
  frame();
  EXPECT_FALSE(r().terminal_ui.focus_pending);
  EXPECT_TRUE(r().terminal_ui.focus.is_focused(r().window()));
}

TEST_F(TerminalRestoreTest, AClosedPanelKeepsItsTabsClosedAndAnEmptyOneOnlyReopensOtherViews) {
  struct Case {
    bool open;
    app::settings::PanelView view;
    bool with_terminal;
    bool want_open;
    PanelView want_view;
  };
  using V = app::settings::PanelView;
  // First a closed panel whose terminal comes back unseen, then another view that reopens without
  // any terminal, and last a terminal view with nothing to show, which stays closed.
  const Case cases[] = {{false, V::Terminal, true, false, PanelView::Log},
                        {true, V::Log, false, true, PanelView::Log},
                        {true, V::Terminal, false, false, PanelView::Log}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.view));
    start_tabs();
    hosts({"aaaaaaaaaaaaaaaa"});
    // A known start state, so that a panel open afterwards was opened by the restore.
    r().workbench.open = false;
    r().workbench.view = PanelView::Log;
    app::workbench_restore::PanelRestore panel;
    panel.open = c.open;
    panel.view = c.view;
    panel.keys_in_terminal = true;
    if (c.with_terminal) panel.terminals = {record_of("aaaaaaaaaaaaaaaa", "bash")};
    restore(panel);
    EXPECT_EQ(r().terminal_ui.tabs.size(), c.with_terminal ? 1u : 0u);
    EXPECT_EQ(r().workbench.open, c.want_open);
    EXPECT_EQ(r().workbench.view, c.want_view);
    // The records say the keys were in the terminal, but in none of the cases does the panel end
    // up showing one, so no focus request may be left behind.
    EXPECT_FALSE(r().terminal_ui.focus_pending);
    root.reset();
    shell.reset();
    application.reset();
  }
}

// --- the wake channel ---

TEST(TerminalWake, ABurstOfSignalsGivesOneRedrawAndClosingEverySenderEndsTheTask) {
  std::vector<std::function<void()>> posted;
  int redraws = 0;
  TerminalUiState state = TerminalUiState::make([&](std::function<void()> f) { posted.push_back(std::move(f)); },
                                                [&] {
                                                  ++redraws;
                                                  return true;
                                                });
  // The queue is taken out before it is run, because a running task may post itself again. That
  // would change the vector during the loop; this way the new entry waits for the next round.
  auto run_posted = [&] {
    auto now = std::exchange(posted, {});
    for (auto& f : now) f();
  };
  // This copy keeps a sender alive beside the state's own, so both have to go before the channel
  // counts as closed.
  terminal::Wake wake = state.wake_callback();
  (*wake)();
  (*wake)();
  run_posted();
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(posted.empty()) << "the task waits again";
  (*wake)();
  run_posted();
  EXPECT_EQ(redraws, 2);
  // The view gone: the task ends at the next signal.
  {
    // The redraw answers false, which is how the task learns that its view has gone. The signal
    // after that must post nothing.
    bool alive = true;
    TerminalUiState gone = TerminalUiState::make([&](std::function<void()> f) { posted.push_back(std::move(f)); },
                                                 [&] { return alive = false; });
    (*gone.wake_callback())();
    run_posted();
    EXPECT_FALSE(alive);
    (*gone.wake_callback())();
    EXPECT_TRUE(posted.empty()) << "nothing waits on the channel any more";
  }
  // Every sender closed: the task ends without a redraw.
  state.wake = {};
  // The state's own sender was dropped just above; this is the last one. Its release has to wake
  // the waiting task, which would otherwise stay on the channel for good.
  wake.reset();
  ASSERT_EQ(posted.size(), 1u) << "the last sender's close wakes the task";
  run_posted();
  EXPECT_EQ(redraws, 2);
  EXPECT_TRUE(posted.empty());
}

// --- real hosts: the built host program, staged into a private folder ---

class TerminalHostedTest : public TerminalTabsTest {
 protected:
  // Stages the built host program under the test's own folder, so the tests run real hosts without
  // touching the copies of an installed program.
  void SetUp() override {
    TerminalTabsTest::SetUp();
    copies = dir / "copies";
    // The host program beside a stand-in for the desktop program.
    shipped = terminal_host::ship(fs::path(QUIBC_TERMINAL).parent_path() / "quibc-desktop", copies, false);
    ASSERT_TRUE(shipped) << shipped.error();
  }
  void TearDown() override {
    // Through descriptors taken while the hosts ran, so that no pid given
    // to another process since is signalled.
    for (int fd : host_fds) {
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
      ::close(fd);
    }
    // The base comes last, so the hosts are killed before the folders they were started from are
    // taken away.
    TerminalTabsTest::TearDown();
  }
  void start_hosted() {
    start(R"({"terminal": {"shell_integration": false}})");
    // The two-argument start gets the copy staged in SetUp. The one-argument form looks for the
    // host program beside the running one, where the test program has none.
    r().terminal_starter = [this](tv::StartPlan plan) { return tv::start_terminal(std::move(plan), shipped); };
  }
  // The result refers into the tab list: opening another tab or clearing the list may leave it
  // dangling, so callers finish with one tab before they open the next.
  TerminalTab& open_started() {
    r().open_terminal_tab(terminal::ShellProgram{"/bin/sh", {}});
    const size_t at = r().terminal_ui.tabs.size() - 1;
    r().spawn_tab(at, {});
    EXPECT_TRUE(starts_landed());
    TerminalTab& tab = r().terminal_ui.tabs[at];
    // Only a hosted session has a host process to clean up. Its descriptor is opened at once,
    // while the host is known to run, and TearDown uses and closes it.
    if (tab.session && tab.session->hosted())
      host_fds.push_back(int(::syscall(SYS_pidfd_open, pid_t(tab.session->hosted()->host_pid), 0)));
    return tab;
  }
  // Real time, for the shell's output; the deadline only guards a hang.
  bool shows(const TerminalTab& tab, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : tab.session->lines_text())
        if (line.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  terminal::host::testing::RuntimeFolder runtime{"termtabs"};
  fs::path copies;
  // Starts out as an error, so that nothing looks staged until SetUp has done it.
  terminal_host::ShippedOrError shipped = std::unexpected(std::string());
  std::vector<int> host_fds;
};

TEST_F(TerminalHostedTest, AHostedTerminalIsRecordedAndReattachedWithItsScreen) {
  start_hosted();
  TerminalTab& tab = open_started();
  ASSERT_TRUE(tab.session) << tab.start_error.value_or("");
  ASSERT_TRUE(tab.host_id);
  EXPECT_TRUE(tab.session->hosted());
  // A history to scroll through, then the marker at the bottom.
  tab.session->input("seq 1 200; echo before-the-restart\n");
  ASSERT_TRUE(shows(tab, "before-the-restart"));

  // Taken while the tab still exists, because the id and key needed to find the host again are
  // read from it.
  app::workbench_restore::PanelRestore panel = r().capture_window_restore().panel;
  ASSERT_EQ(panel.terminals.size(), 1u);
  EXPECT_EQ(panel.terminals[0].id, *tab.host_id);
  EXPECT_EQ(panel.terminals[0].key, tab.host_key.to_string());
  EXPECT_EQ(panel.terminals[0].label, "sh");
  // The window goes; its hosted shell stays for the next start.
  r().terminal_ui.tabs.clear();
  r().restore_terminals(panel);
  ASSERT_TRUE(starts_landed());
  ASSERT_EQ(r().terminal_ui.tabs.size(), 1u);
  TerminalTab& back = r().terminal_ui.tabs[0];
  ASSERT_TRUE(back.session);
  EXPECT_EQ(back.host_id, panel.terminals[0].id);
  EXPECT_TRUE(shows(back, "before-the-restart")) << "the host replays the screen";
  EXPECT_EQ(back.session->scrolled_back(), 0u) << "recorded at the bottom, back at the bottom";

  // Far more than the history holds: the view shows its top.
  panel = r().capture_window_restore().panel;
  ASSERT_EQ(panel.terminals.size(), 1u);
  // A recorded position can exceed what the host replays, and it must then be cut to the history's
  // top instead of being taken as it is.
  panel.terminals[0].scrolled_back = 1'000'000;
  r().terminal_ui.tabs.clear();
  r().restore_terminals(panel);
  ASSERT_TRUE(starts_landed());
  ASSERT_EQ(r().terminal_ui.tabs.size(), 1u);
  TerminalTab& top = r().terminal_ui.tabs[0];
  ASSERT_TRUE(top.session);
  // The 200 lines less one screen leave more than 150 above the view, so the position is near the
  // top, and it also has to be below the recorded number.
  EXPECT_GT(top.session->scrolled_back(), 150u);
  EXPECT_LT(top.session->scrolled_back(), 1'000'000u);
  r().close_terminal_tab(0);
}

TEST_F(TerminalHostedTest, ARemovedCopyIsStagedAgainAndARefusedFolderFallsBackToALocalShell) {
  start_hosted();
  tv::HOST_FALLBACK_SAID = false;
  // The launch must cope with a copy that vanished after staging; the bytes held in `shipped` are
  // enough to write it again.
  fs::remove(shipped->staged);
  TerminalTab& hosted = open_started();
  // The id, not just a session, is what tells a hosted start from the local fallback, which also
  // yields a working shell.
  ASSERT_TRUE(hosted.host_id) << hosted.start_error.value_or("");
  EXPECT_TRUE(fs::exists(shipped->staged)) << "staged again from the kept bytes";
  // A copies folder others may write to is never run from.
  fs::permissions(copies, fs::perms::group_write, fs::perm_options::add);
  TerminalTab& local = open_started();
  ASSERT_TRUE(local.session) << local.start_error.value_or("");
  EXPECT_FALSE(local.host_id);
  // The launch's own check refuses it, and that is the reason shown.
  EXPECT_EQ(log_lines_with("Terminals will end when Quibra restarts to update: the staged terminal host " +
                           copies.string()),
            1u);
  EXPECT_EQ(log_lines_with("is not private to this user"), 1u);
  // The folder is still open to the group, so this start falls back too, and the count below shows
  // that the notice isn't repeated.
  TerminalTab& second = open_started();
  EXPECT_FALSE(second.host_id);
  EXPECT_EQ(log_lines_with("Terminals will end when Quibra restarts to update: "), 1u) << "said once per process";
  r().end_terminal_sessions(true);
}

// --- staging the host program ---

class TerminalStaging : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, whose final text is then
    // the folder's path.
    std::string tmpl = "/tmp/quibra-staging-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir = tmpl;
    fs::create_directories(dir / "install");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir / "install" / "quibc-desktop") << "desktop";
    std::ofstream(dir / "install" / "quibc-terminal") << "host program bytes";
    fs::create_directories(dir / "bin");
    // The link's own folder holds no host program. Staging through the link succeeds only if the
    // link is followed to the install folder first.
    fs::create_symlink(dir / "install" / "quibc-desktop", dir / "bin" / "quibc-desktop");
    copies = dir / "copies";
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken rights away, so they are restored before the removal. The error code
    // keeps a failure here from throwing out of the teardown.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir, copies;
};

TEST_F(TerminalStaging, ThroughALinkTheProgramBesideItsTargetIsStagedAndStagedAgainWhenRemoved) {
  auto shipped = terminal_host::ship(dir / "bin" / "quibc-desktop", copies, false);
  ASSERT_TRUE(shipped) << shipped.error();
  EXPECT_EQ(read(shipped->staged), "host program bytes");
  EXPECT_EQ(shipped->copies_dir, copies);
  fs::remove(shipped->staged);
  // Works from the bytes kept at the first staging and gives the same path again, so a path handed
  // out earlier becomes valid once more.
  auto again = terminal_host::stage(shipped->bytes, shipped->copies_dir);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, shipped->staged);
  EXPECT_EQ(read(*again), "host program bytes");
}

TEST_F(TerminalStaging, EachFailureBecomesItsText) {
  // A failure to find the application's own path is passed on with its text unchanged.
  EXPECT_EQ(terminal_host::ship(std::unexpected(std::string("no such file")), copies, false).error(), "no such file");
  fs::remove(dir / "install" / "quibc-terminal");
  EXPECT_EQ(terminal_host::ship(dir / "bin" / "quibc-desktop", copies, false).error(),
            "quibc-terminal is not beside the application");
  std::ofstream(dir / "install" / "quibc-terminal") << "bytes";
  EXPECT_EQ(terminal_host::ship(dir / "install" / "quibc-desktop", std::nullopt, false).error(),
            "this system names no data directory");
  fs::permissions(dir / "install" / "quibc-terminal", fs::perms::none);
  // Root can read the file whatever its permissions say, so the expected error would not occur and
  // the check is left out for it.
  if (::geteuid() != 0) {
    EXPECT_EQ(terminal_host::ship(dir / "install" / "quibc-desktop", copies, false).error(),
              (dir / "install" / "quibc-terminal").string() + ": Permission denied");
  }
  // A copies folder others may write to is refused before anything runs from it.
  fs::create_directories(copies);
  // The folder is made here because no call before this one got as far as staging anything; write
  // access for the group alone is enough to have it refused.
  fs::permissions(copies, fs::perms::owner_all | fs::perms::group_all);
  const std::vector<std::byte> bytes(4, std::byte{1});
  auto staged = terminal_host::stage(bytes, copies);
  ASSERT_FALSE(staged);
  EXPECT_THAT(staged.error(), ::testing::StartsWith(copies.string() + ": "));
}

}  // namespace
}  // namespace quibra::ui::terminal_tabs_test
