// Composed git lines typed into real shells of the bottom panel: the words
// that reach git, the prompt that must be free, the untouched line cleared
// before another, the ends told by marks or by the terminal falling quiet,
// and the records that follow terminal tabs as they close and move.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui::compose_test {
namespace {

namespace fs = std::filesystem;
namespace rc = view::repo_compose;
namespace tv = terminal_view;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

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
      for (auto& e : session()->poll_events()) events.push_back(std::move(e));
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

  std::vector<terminal::TerminalEvent> events;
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
    if (!c.say.empty()) ASSERT_TRUE(until([&] { return screen_has(c.say.substr(0, c.say.size() - 1)); }));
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

}  // namespace
}  // namespace quibra::ui::compose_test
