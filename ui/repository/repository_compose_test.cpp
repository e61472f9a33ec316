// Composed git lines typed into real shells of the bottom panel: the words
// that reach git, the prompt that must be free, the untouched line cleared
// before another, the ends told by marks or by the terminal falling quiet,
// and the records that follow terminal tabs as they close and move. Then
// the same over terminals attached to scripted hosts, whose marks and
// screens the test makes up, on the test platform's clock.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/repository/scripted_terminals_testing.h"

namespace quibra::ui::compose_test {
namespace {

namespace fs = std::filesystem;
namespace rc = view::repo_compose;
namespace tv = terminal_view;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace st = terminal::session_testing;
using Front = terminal::host::Foreground::Front;

std::optional<std::string> shell_path(const std::string& name) {
  for (const char* at : {"/usr/bin/", "/bin/"})
    if (fs::exists(std::string(at) + name)) return std::string(at) + name;
  return std::nullopt;
}

class ComposeTest : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    home = folder("home");
    bin = folder("bin");
    repo = folder("repo");
    for (const char* rc_file : {".bashrc", ".zshrc", ".profile"}) std::ofstream(home / rc_file) << "";
    // Writes its arguments, NUL-separated, then says and exits as told. A
    // prompt's own git calls (fish's) carry no "-C" and are not recorded.
    std::ofstream(bin / "git") << "#!/bin/sh\n"
                                  "[ \"$1\" = -C ] || exit 0\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$GIT_ARGV.part\"\n"
                                  "mv \"$GIT_ARGV.part\" \"$GIT_ARGV\"\n"
                                  "[ -f \"$GIT_SAY\" ] && cat \"$GIT_SAY\"\n"
                                  "exit $(cat \"$GIT_EXIT\" 2>/dev/null || echo 0)\n";
    fs::permissions(bin / "git", fs::perms::owner_all);
  }
  void TearDown() override {
    close();
    PanelFixture::TearDown();
  }
  // The window and its application go, so that another can be opened.
  void close() {
    if (!root) return;
    r().end_terminal_sessions(true);
    root.reset();
    shell.reset();
    application.reset();
  }
  // A window with a repository tab on `repo` and one local terminal of the
  // shell, started with the fake git first on its path.
  void open_shell(const std::string& program, std::vector<std::string> args, bool integration) {
    close();
    marks = integration;
    start(integration ? "{}" : R"({"terminal": {"shell_integration": false}})");
    tab = r().state.tabs().active_tab().id;
    r().repository_tabs[tab].path = repo;
    const std::string path = bin.string() + ":" + (::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin");
    r().terminal_starter = [=, this](tv::StartPlan plan) {
      plan.options.env.emplace_back("PATH", path);
      plan.options.env.emplace_back("HOME", home.string());
      plan.options.env.emplace_back("GIT_ARGV", (dir / "argv").string());
      plan.options.env.emplace_back("GIT_SAY", (dir / "say").string());
      plan.options.env.emplace_back("GIT_EXIT", (dir / "exit").string());
      plan.options.env.emplace_back("fish_greeting", "");
      plan.options.cwd = home;
      tv::StartOutcome out;
      out.session = terminal::TerminalSession::spawn(std::move(plan.options));
      return out;
    };
    r().open_terminal_tab(terminal::ShellProgram{program, std::move(args)});
    r().spawn_tab(0, {});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (r().terminal_starts_running > 0 && std::chrono::steady_clock::now() < deadline) {
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(session()) << r().terminal_ui.tabs[0].start_error.value_or("still starting");
  }
  terminal::TerminalSession* session() {
    auto& tabs = r().terminal_ui.tabs;
    return tabs.empty() || !tabs[0].session ? nullptr : &*tabs[0].session;
  }
  // Real time for the shell; the deadline only guards a hang.
  bool until(const std::function<bool()>& done, std::chrono::seconds within = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The frames the session's wakes ask for take its events, not the
      // test: a shell's report taken here would never reach the composer.
      platform.run_until_idle();
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  bool ready() {
    terminal::TerminalSession& s = *session();
    return marks ? s.shell_state().integrated && s.shell_state().at_prompt : s.is_idle() == std::optional<bool>(true);
  }
  // Types through the new-terminal path: queued, then polled once its shell
  // is ready. The only way into a shell without marks.
  void queue(rc::ComposeItem item, bool run) {
    r().repository_commands.waiting_composes[0] = WaitingCompose{tab, std::move(item), run};
    r().repository_commands.waiting_since[0] = r().now();
    platform.advance_clock(3s);
    ASSERT_TRUE(until([&] {
      r().repository_poll_commands();
      return r().repository_commands.waiting_composes.empty();
    }));
  }
  std::optional<std::vector<std::string>> argv() {
    std::ifstream in(dir / "argv", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> out;
    std::string all = ss.str(), word;
    for (char c : all) {
      if (c == '\0') {
        out.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    return out;
  }
  bool screen_has(std::string_view text) {
    for (const std::string& line : session()->lines_text())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool git_ran() {
    return until([&] { return fs::exists(dir / "argv"); });
  }
  // Notices raised: those a frame already showed, then those waiting for one.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : r().notifications.list().entries()) out.push_back(e.notification.message);
    for (const Notice& n : r().pending_notices) out.push_back(n.log_line());
    return out;
  }
  static rc::ComposeItem item_of(std::vector<std::string> words) { return rc::item("t", "T", std::move(words)); }

  bool marks = false;
  app::TabId tab;
  fs::path home, bin, repo;
};

// Every kind of shell gets the same words to git, whatever they hold.
TEST_F(ComposeTest, WordsReachGitUnchangedInEveryShell) {
  const std::vector<std::string> words = {"branch", "{x,main}", "it's", "a b", "$HOME", "*", "é", "", "--", "x'; id; echo '"};
  struct Case {
    std::string shell;
    std::vector<std::string> args;
    bool integration;
  };
  for (const Case& c : std::vector<Case>{{"sh", {"-i"}, false}, {"bash", {}, true}, {"zsh", {}, true}, {"fish", {}, true}}) {
    SCOPED_TRACE(c.shell);
    const std::optional<std::string> program = shell_path(c.shell);
    if (!program) continue;
    fs::remove(dir / "argv");
    open_shell(*program, c.args, c.integration);
    ASSERT_TRUE(until([&] { return ready(); }));
    queue(item_of(words), true);
    ASSERT_TRUE(git_ran());
    std::vector<std::string> expected = {"-C", repo.string()};
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_THAT(*argv(), ElementsAreArray(expected));
    // Running, or already ended by the shell's report.
    EXPECT_TRUE(r().repository_running_for(tab) || r().repository_tabs[tab].last_result);
  }
}

TEST_F(ComposeTest, OnlyAFreePromptIsTypedInto) {
  struct Case {
    std::string name;
    bool integration;
  };
  for (const Case& c : std::vector<Case>{{"without marks, the user's key since the start", false},
                                         {"with marks, the user's text at the prompt", true}}) {
    SCOPED_TRACE(c.name);
    open_shell(*shell_path(c.integration ? "bash" : "sh"), c.integration ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{"-i"},
               c.integration);
    ASSERT_TRUE(until([&] { return ready(); }));
    r().pending_notices.clear();
    r().notifications.list().clear();
    session()->paste("echo mine");
    ASSERT_GT(session()->input_count(), 0u);
    if (c.integration) {
      ASSERT_TRUE(until([&] { return session()->shell_state().typed_since_prompt; }));
      r().repository_write_line(tab, 0, item_of({"status"}), true, repo);
    } else {
      queue(item_of({"status"}), true);
    }
    const std::string line = fmt::format("git -C {} status", repo.string());
    EXPECT_THAT(notices(), ElementsAre("Not typed: the terminal's prompt holds text of yours: " + line));
    EXPECT_FALSE(r().repository_running_for(tab));
    EXPECT_TRUE(r().repository_commands.pending_lines.empty());
  }
}

// A line typed and left at the prompt is ours to replace while untouched.
TEST_F(ComposeTest, AnUntouchedLineIsTypedOnceAndClearedBeforeTheNext) {
  open_shell(*shell_path("bash"), {}, true);
  ASSERT_TRUE(until([&] { return ready(); }));
  r().repository_write_line(tab, 0, item_of({"log", "first"}), false, repo);
  const std::string first = fmt::format("git -C {} log first", repo.string());
  ASSERT_TRUE(until([&] { return screen_has(first); }));
  const PendingLine pending = r().repository_commands.pending_lines.at(0);
  EXPECT_EQ(pending.line, first);
  // The same line again changes nothing.
  r().repository_write_line(tab, 0, item_of({"log", "first"}), false, repo);
  EXPECT_EQ(r().repository_commands.pending_lines.at(0), pending);
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  // Run another: the first goes, and git sees the second alone.
  r().repository_tabs[tab].last_result = std::tuple("old", r().now(), LineResult::Succeeded);
  r().repository_write_line(tab, 0, item_of({"log", "second"}), true, repo);
  // Read before a frame's terminal poll can take the shell's report.
  EXPECT_TRUE(r().repository_commands.pending_lines.empty());
  EXPECT_FALSE(r().repository_tabs[tab].last_result);
  const std::optional<RunningCommand> running = r().repository_running_for(tab);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->line, fmt::format("git -C {} log second", repo.string()));
  EXPECT_TRUE(running->marks);
  EXPECT_EQ(running->session, session()->id());
  ASSERT_TRUE(git_ran());
  EXPECT_THAT(*argv(), ElementsAre("-C", repo.string(), "log", "second"));
}

// The shell's report ends a line run with marks.
TEST_F(ComposeTest, WithMarksTheExitStatusAndTheOutputDecide) {
  struct Case {
    std::string say;
    std::string exit;
    std::optional<std::string> error;
  };
  open_shell(*shell_path("bash"), {}, true);
  for (const Case& c : std::vector<Case>{{"error: only output\n", "0", std::nullopt},
                                         {"fatal: not a git repository\n", "128", "fatal: not a git repository"},
                                         {"", "1", "exited with 1"}}) {
    SCOPED_TRACE(c.exit);
    std::ofstream(dir / "say") << c.say;
    std::ofstream(dir / "exit") << c.exit;
    ASSERT_TRUE(until([&] { return ready(); }));
    r().pending_notices.clear();
    r().notifications.close(r().window(), notice_identity(NoticeKind::Git, std::nullopt));
    r().repository_write_line(tab, 0, item_of({"status"}), true, repo);
    // Another shell's report completes nothing.
    r().repository_command_finished(0, session()->id() + 1, terminal::CommandOutcome{.exit_status = 0});
    ASSERT_TRUE(r().repository_running_for(tab));
    // The frame's terminal poll hands the shell's own report on.
    ASSERT_TRUE(until([&] { return !r().repository_running_for(tab); }));
    const auto& result = r().repository_tabs[tab].last_result;
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<2>(*result), c.error ? LineResult::Failed : LineResult::Succeeded);
    frame();
    const auto* shown = r().notifications.list().find(notice_identity(NoticeKind::Git, std::nullopt));
    if (c.error) {
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->notification.message, *c.error);
    } else {
      EXPECT_FALSE(shown);
    }
  }
}

// A line whose terminal is gone still ends by its report; the clean-up's
// own failures are its dialog's to show.
TEST_F(ComposeTest, AReportWithoutItsTerminalEndsTheLineAndTheCleanUpKeepsItsFailuresQuiet) {
  struct Case {
    std::string name;
    std::optional<int32_t> exit;
    std::optional<std::string> cleanup;
    std::string error;
    bool notice;
  };
  start();
  tab = r().state.tabs().active_tab().id;
  r().repository_tabs[tab].path = repo;
  for (const Case& c : std::vector<Case>{{"no exit status", std::nullopt, std::nullopt, "interrupted", true},
                                         {"the clean-up runs here", 1, "repo", "exited with 1", false},
                                         {"the clean-up runs elsewhere", 1, "home", "exited with 1", true}}) {
    SCOPED_TRACE(c.name);
    r().pending_notices.clear();
    r().repository_commands.cleanup_running =
        c.cleanup ? std::optional<fs::path>(dir / *c.cleanup) : std::nullopt;
    r().repository_commands.running_commands[repo] =
        RunningCommand{.line = "git x", .terminal = 4, .session = 9, .marks = true};
    r().repository_command_finished(4, 9, terminal::CommandOutcome{.output_lines = {"said"}, .exit_status = c.exit});
    EXPECT_FALSE(r().repository_running_for(tab));
    ASSERT_TRUE(r().repository_tabs[tab].last_result);
    EXPECT_EQ(std::get<2>(*r().repository_tabs[tab].last_result), LineResult::Failed);
    if (c.notice)
      EXPECT_THAT(notices(), ElementsAre("git x " + c.error));
    else
      EXPECT_TRUE(notices().empty());
  }
}

// Without marks only an error line on the screen after the command tells.
TEST_F(ComposeTest, WithoutMarksAnErrorLineAfterTheCommandFailsItAndACleanScreenIsUnknown) {
  struct Case {
    std::string say;
    LineResult result;
    std::optional<std::string> error;
  };
  for (const Case& c : std::vector<Case>{{"  fatal: bad revision\n", LineResult::Failed, "fatal: bad revision"},
                                         {"Fatal: not ours\n", LineResult::Unknown, std::nullopt},
                                         {"", LineResult::Unknown, std::nullopt}}) {
    SCOPED_TRACE(c.say);
    fs::remove(dir / "argv");
    std::ofstream(dir / "say") << c.say;
    open_shell(*shell_path("sh"), {"-i"}, false);
    ASSERT_TRUE(until([&] { return ready(); }));
    queue(item_of({"show", "x"}), true);
    ASSERT_TRUE(git_ran());
    // The idle answer can come before the emulator has read the output.
    if (!c.say.empty()) {
      ASSERT_TRUE(until([&] { return screen_has(c.say.substr(0, c.say.size() - 1)); }));
    }
    platform.advance_clock(400ms);
    ASSERT_TRUE(until([&] {
      r().repository_poll_commands();
      return !r().repository_running_for(tab);
    }));
    const auto& result = r().repository_tabs[tab].last_result;
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<2>(*result), c.result);
    if (c.error) {
      ASSERT_EQ(r().pending_notices.size(), 1u);
      EXPECT_EQ(r().pending_notices[0].message, *c.error);
    } else {
      EXPECT_TRUE(r().pending_notices.empty());
    }
  }
}

TEST_F(ComposeTest, AComposeNotTypedWithinThirtySecondsIsDroppedWithItsNotice) {
  start();
  tab = r().state.tabs().active_tab().id;
  r().repository_tabs[tab].path = repo;
  r().terminal_ui.add("sh");  // never gets a session
  r().repository_commands.waiting_composes[0] = WaitingCompose{tab, item_of({"fetch"}), true};
  r().repository_commands.waiting_since[0] = r().now();
  platform.advance_clock(29s);
  r().repository_poll_commands();
  EXPECT_EQ(r().repository_commands.waiting_composes.size(), 1u);
  platform.advance_clock(2s);
  r().repository_poll_commands();
  EXPECT_TRUE(r().repository_commands.waiting_composes.empty());
  EXPECT_TRUE(r().repository_commands.waiting_since.empty());
  EXPECT_THAT(notices(), ElementsAre(fmt::format("Not typed: the new terminal did not become ready: git -C {} fetch",
                                                 repo.string())));
}

TEST_F(ComposeTest, RecordsFollowTheirTerminalsAsTabsCloseAndMove) {
  start();
  RepositoryCommands& rc = r().repository_commands;
  auto fill = [&] {
    rc = {};
    for (size_t i = 0; i < 3; ++i) {
      rc.pending_lines[i] = PendingLine{.line = std::to_string(i)};
      rc.waiting_since[i] = std::chrono::steady_clock::time_point(std::chrono::seconds(i));
      rc.running_commands["/r" + std::to_string(i)] = RunningCommand{.line = std::to_string(i), .terminal = i};
    }
  };
  auto pending = [&] {
    std::vector<std::string> out;
    for (const auto& [k, v] : rc.pending_lines) out.push_back(fmt::format("{}={}", k, v.line));
    return out;
  };
  auto running = [&] {
    std::vector<std::string> out;
    for (const auto& [k, v] : rc.running_commands) out.push_back(fmt::format("{}={}", v.line, v.terminal));
    return out;
  };
  fill();
  r().repository_terminal_tab_closed(1);
  EXPECT_THAT(pending(), ElementsAre("0=0", "1=2"));
  EXPECT_THAT(running(), ElementsAre("0=0", "2=1"));
  EXPECT_EQ(rc.waiting_since.size(), 2u);
  fill();
  r().repository_terminal_tab_moved(0, 2);
  EXPECT_THAT(pending(), ElementsAre("0=1", "1=2", "2=0"));
  EXPECT_THAT(running(), ElementsAre("0=2", "1=0", "2=1"));
  fill();
  r().repository_terminal_tab_moved(2, 0);
  EXPECT_THAT(pending(), ElementsAre("0=2", "1=0", "2=1"));
}

// --- the state machine over scripted shells ---

constexpr std::string_view kPrompt = testing::kScriptedPrompt;

class ScriptedCompose : public testing::ScriptedRepositoryTab {
 protected:
  void queue(size_t i, rc::ComposeItem item, bool run) {
    r().repository_commands.waiting_composes[i] = WaitingCompose{tab, std::move(item), run};
    r().repository_commands.waiting_since[i] = r().now();
  }
  bool waiting(size_t i) { return r().repository_commands.waiting_composes.contains(i); }
  // Polls for a while of real time: long enough for a foreground answer.
  void poll_a_while() {
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
      r().repository_poll_commands();
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : r().notifications.list().entries()) out.push_back(e.notification.message);
    for (const Notice& n : r().pending_notices) out.push_back(n.log_line());
    return out;
  }
  std::optional<LineResult> result() {
    const auto& last = r().repository_tabs[tab].last_result;
    if (!last) return std::nullopt;
    return std::get<2>(*last);
  }
  static rc::ComposeItem item_of(std::vector<std::string> words) { return rc::item("t", "T", std::move(words)); }
  // The last frame's path of the element `id`; empty when none.
  std::string path_of(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return p;
    return {};
  }
};

// Our own untouched line is cleared with the key that clears a line in that
// shell; a line the user touched or a prompt that came since is not ours.
TEST_F(ScriptedCompose, OnlyOurUntouchedLineIsClearedAndWithTheShellsOwnKey) {
  struct Case {
    std::string shell;
    std::string clear;
  };
  const std::vector<Case> cases = {{"bash", "\x15"}, {"fish", "\x15"}, {"pwsh", "\x1b[1;5H"}, {"cmd", "\x1b[1;5H"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    const size_t t = attach(c.shell, true);
    ASSERT_TRUE(session(t).shell_state().at_prompt);
    auto write = [&](std::string word, bool run) {
      r().repository_write_line(tab, t, item_of({"log", std::move(word)}), run, repo);
    };
    auto line = [&](std::string_view word) { return fmt::format("git -C {} log {}", repo.string(), word); };
    write("a", false);
    write("a", false);
    write("b", false);
    write("b", true);
    EXPECT_EQ(typed(t), line("a") + c.clear + line("b") + c.clear + line("b") + "\r");
    ASSERT_TRUE(r().repository_running_for(tab));
    EXPECT_EQ(r().repository_running_for(tab)->session, session(t).id());

    // The command ended: the prompt is a new one, with nothing of ours on it.
    finish(t, 0);
    frame();
    ASSERT_FALSE(r().repository_running_for(tab));
    write("c", false);
    write("d", false);
    // The user pressed a key after our line: it is theirs now.
    session(t).paste("x");
    ASSERT_TRUE(until([&] { return session(t).shell_state().typed_since_prompt; }));
    r().pending_notices.clear();
    r().notifications.list().clear();
    write("e", false);
    EXPECT_EQ(typed(t), line("a") + c.clear + line("b") + c.clear + line("b") + "\r" + line("c") + c.clear +
                            line("d") + "x");
    EXPECT_THAT(notices(), ElementsAre("Not typed: the terminal's prompt holds text of yours: " + line("e")));
    ASSERT_FALSE(r().pending_notices.empty());
    EXPECT_EQ(r().pending_notices[0].kind, NoticeKind::Git);
  }
}

// A compose for a new terminal waits for its shell: with marks until the
// prompt shows, without them 3 s and an idle answer; never past 30 s.
TEST_F(ScriptedCompose, AWaitingComposeIsTypedOnceItsShellIsReadyAndNeverLate) {
  const size_t marked = attach("bash", true);
  queue(marked, item_of({"fetch"}), true);
  r().repository_poll_commands();
  EXPECT_FALSE(waiting(marked)) << "at the prompt: typed at once";
  EXPECT_TRUE(typed(marked).ends_with(" fetch\r"));
  ASSERT_TRUE(r().repository_running_for(tab));
  EXPECT_TRUE(r().repository_running_for(tab)->marks);
  r().repository_commands.running_commands.clear();

  const size_t quiet = attach("sh", false);
  ASSERT_TRUE(until([&] { return session(quiet).is_idle() == std::optional<bool>(true); }));
  queue(quiet, item_of({"pull"}), false);
  platform.advance_clock(2900ms);
  poll_a_while();
  EXPECT_TRUE(waiting(quiet)) << "idle, but not yet 3 s";
  platform.advance_clock(100ms);
  ASSERT_TRUE(until([&] {
    r().repository_poll_commands();
    return !waiting(quiet);
  }));
  EXPECT_TRUE(typed(quiet).ends_with(" pull"));
  EXPECT_FALSE(r().repository_running_for(tab)) << "typed only";

  // A shell that becomes ready only at second 31 is too late.
  const size_t late = attach("bash", false, Front::Other);
  queue(late, item_of({"push"}), true);
  platform.advance_clock(10s);
  poll_a_while();
  EXPECT_TRUE(waiting(late));
  platform.advance_clock(21s);
  say(late, std::string(kPrompt));
  ASSERT_TRUE(session(late).shell_state().at_prompt);
  r().pending_notices.clear();
  r().repository_poll_commands();
  EXPECT_FALSE(waiting(late));
  EXPECT_EQ(typed(late), "");
  EXPECT_FALSE(r().repository_running_for(tab));
  EXPECT_THAT(notices(), ElementsAre(fmt::format("Not typed: the new terminal did not become ready: git -C {} push",
                                                 repo.string())));
}

// Without marks only an error line printed after the command's own line
// tells a failure; a screen without one proves nothing.
TEST_F(ScriptedCompose, WithoutMarksTheScreenAfterTheLineDecides) {
  struct Case {
    std::string name;
    std::string before;  // printed before the command's line
    bool line_shown;
    std::string after;
    LineResult result;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"an error line after", "", true, "  fatal: bad revision\r\n", LineResult::Failed, "fatal: bad revision"},
      {"an error line before", "\r\nerror: an old one\r\n", true, "done\r\n", LineResult::Unknown, std::nullopt},
      {"a capital letter", "", true, "Fatal: not ours\r\n", LineResult::Unknown, std::nullopt},
      {"the line scrolled off", "", false, "error: left on screen\r\n", LineResult::Failed, "error: left on screen"},
      {"nothing said", "", true, "", LineResult::Unknown, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t t = attach("sh", false);
    ASSERT_TRUE(until([&] { return session(t).is_idle() == std::optional<bool>(true); }));
    if (!c.before.empty()) say(t, c.before);
    queue(t, item_of({"show", "x"}), true);
    platform.advance_clock(3s);
    ASSERT_TRUE(until([&] {
      r().repository_poll_commands();
      return !waiting(t);
    }));
    ASSERT_TRUE(r().repository_running_for(tab));
    const std::string line = r().repository_running_for(tab)->line;
    // The shell does not echo here: the test draws what it would show.
    say(t, (c.line_shown ? "\r\n$ " + line + "\r\n" : std::string("\r\n")) + c.after + "$ ");
    r().pending_notices.clear();
    platform.advance_clock(200ms);
    r().repository_poll_commands();
    EXPECT_TRUE(r().repository_running_for(tab)) << "not before 300 ms";
    platform.advance_clock(200ms);
    ASSERT_TRUE(until([&] {
      r().repository_poll_commands();
      return !r().repository_running_for(tab);
    }));
    EXPECT_EQ(result(), c.result);
    if (c.error) {
      ASSERT_EQ(r().pending_notices.size(), 1u);
      const Notice& n = r().pending_notices[0];
      EXPECT_EQ(n.message, *c.error);
      EXPECT_EQ(n.title, std::optional<std::string>(line));
      EXPECT_EQ(n.level, NoticeLevel::Warning);
      EXPECT_EQ(n.primary, NoticeAction::show_terminal(t));
      // Its button brings the panel back on that terminal.
      r().terminal_ui.active = 0;
      r().workbench.open = false;
      frame();
      const std::string button = path_of("notice-show-terminal");
      ASSERT_FALSE(button.empty());
      click(r(), button);
      EXPECT_EQ(r().terminal_ui.active, t);
      EXPECT_TRUE(r().workbench.open);
      EXPECT_EQ(r().workbench.view, PanelView::Terminal);
      r().notifications.list().clear();
    } else {
      EXPECT_TRUE(r().pending_notices.empty());
    }
  }
}

// What the receiving shell cannot take literally is not typed at all.
TEST_F(ScriptedCompose, AWordTheShellCannotTakeIsNotTyped) {
  struct Case {
    std::string shell;
    std::vector<std::string> words;
    std::string folder;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"cmd", {"log", "100%"}, "repo", "Not typed: cmd cannot take this word unchanged"},
      {"cmd", {"log", "-1"}, "a%PATH%b", "Not typed: cmd cannot take this word unchanged"},
      {"cmd", {"log", "a\"&calc"}, "repo", "Not typed: cmd cannot take this word unchanged"},
      {"bash", {"merge", "a\nrm -rf x"}, "repo", "Not typed: cannot type a control character into a terminal"},
      {"fish", {"merge", "a\x1b[201~"}, "repo", "Not typed: cannot type a control character into a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    const size_t t = attach(c.shell, true);
    r().pending_notices.clear();
    r().repository_write_line(tab, t, item_of(c.words), true, dir / c.folder);
    EXPECT_EQ(typed(t), "");
    EXPECT_FALSE(r().repository_running_for(tab));
    EXPECT_FALSE(r().repository_commands.pending_lines.contains(t));
    EXPECT_THAT(notices(), ElementsAre(c.notice));
  }
}

// A restarted shell in the slot: its reports are not the old line's, and
// the old line ends unknown.
TEST_F(ScriptedCompose, ALineWhoseShellWasReplacedEndsUnknown) {
  attach("bash", true);
  const size_t t = attach("bash", true);
  r().repository_write_line(tab, t, item_of({"merge", "x"}), true, repo);
  const uint64_t old_id = session(t).id();
  ASSERT_TRUE(r().repository_running_for(tab));
  const size_t spare = attach("bash", true);
  std::swap(r().terminal_ui.tabs[t].session, r().terminal_ui.tabs[spare].session);
  r().repository_command_finished(t, session(t).id(), terminal::CommandOutcome{.exit_status = 1});
  r().pending_notices.clear();
  r().repository_poll_commands();
  EXPECT_FALSE(r().repository_running_for(tab));
  EXPECT_EQ(result(), LineResult::Unknown);
  EXPECT_TRUE(r().pending_notices.empty());
  EXPECT_NE(session(t).id(), old_id);
}

// The failure notice quotes git, and git quotes the remote's URL: the
// token in it never reaches the notice.
TEST_F(ScriptedCompose, AFailuresNoticeLeavesOutTheURLsCredentials) {
  const size_t t = attach("bash", true);
  r().repository_write_line(tab, t, item_of({"fetch"}), true, repo);
  r().pending_notices.clear();
  finish(t, 128, "fatal: unable to access 'https://me:tok3n@example.com/x/': timed out");
  frame();
  EXPECT_THAT(notices(), ElementsAre("fatal: unable to access 'https://example.com/x/': timed out"));
}

// A line only typed shows its terminal, leaves the keyboard where it was and
// forgets the last result, but nothing runs.
TEST_F(ScriptedCompose, ATypeOnlyLineShowsItsTerminalAndRunsNothing) {
  attach("bash", true);
  const size_t t = attach("bash", true);
  r().terminal_ui.active = 0;
  r().workbench.open = false;
  r().terminal_ui.focus_pending = true;
  r().repository_tabs[tab].last_result = std::tuple("old", r().now(), LineResult::Failed);
  auto discard = item_of({"restore", "--", ":(literal)a"});
  discard.type_only = true;
  r().repository_write_line(tab, t, discard, false, repo);
  EXPECT_EQ(r().terminal_ui.active, t);
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  EXPECT_FALSE(r().terminal_ui.focus_pending);
  EXPECT_FALSE(r().repository_tabs[tab].last_result);
  EXPECT_FALSE(r().repository_running_for(tab));
  EXPECT_EQ(typed(t), fmt::format("git -C {} restore -- ':(literal)a'", repo.string()));
}

}  // namespace
}  // namespace quibra::ui::compose_test
