// Local sessions: real shells on pseudo-terminals of the test's own.
#include "terminal/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "terminal/session_testing.h"

namespace quibra::terminal {
namespace {

namespace fs = std::filesystem;
using namespace session_testing;

// Runs real shells through TerminalSession and checks what comes back as screen text, events and
// shell state. The fixture gives the shells a home folder under a temporary root, a wake callback
// to wait on and a list that gathers events. A shell answers in its own time, so a test sends
// input and then pumps events until a condition holds or 20 seconds pass. Sessions live in the
// test bodies and are dropped before TearDown, which waits for the recorded shells to end and then
// deletes the root. Tests that need a program which may be absent look for it in three folders and
// skip without it.
std::optional<std::string> installed(std::string_view name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::string p = std::string(dir) + std::string(name);
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

class LocalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the counter does so for
    // the tests inside one process: process 4711 uses quibra-session-4711-0, then
    // quibra-session-4711-1.
    static int counter = 0;
    root_ = fs::path(::testing::TempDir()) / fmt::format("quibra-session-{}-{}", ::getpid(), counter++);
    // An earlier run with the same process id may have left its folder behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "sub dir");
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    home_ = root_ / "home";
    integration_ = integration::directory_for(root_, "test");
    // With no start-up file of its own in the home folder, zsh may open its new-user setup and
    // wait for an answer instead of showing a prompt.
    for (const char* rc : {".bashrc", ".zshrc", ".zshenv"}) std::ofstream(home_ / rc) << "";
    // The script writes its marker with a relative path, so the place where the marker turns up
    // tells which folder the script ran in. The space in the name puts the quoting to the test.
    std::ofstream(home_ / "my tool.sh") << "#!/bin/sh\necho ran > marker\n";
    fs::permissions(home_ / "my tool.sh", fs::perms::owner_all);
  }
  // A dropped session's shell ends in its own time, and one still starting
  // (fish makes its folders under HOME) would write into the folder removed
  // here: its end is waited for first.
  void TearDown() override {
    for (const pid_t pid : shells_) {
      // A pidfd turns readable when its process ends, and waiting on it does not reap the process,
      // so it cannot take the exit status from whoever does.
      const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      if (fd < 0) continue;  // gone already
      // The wait is bounded to 30 seconds for each shell: one that never ends delays the teardown
      // but does not hang it.
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 30000);
      ::close(fd);
    }
    // With an error code the removal reports failure without throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Notes the shell for TearDown. Tests that call TerminalSession::spawn themselves call this
  // before they assert on the result, so the shell is waited for even when the test stops early.
  void started(const base::IoResult<TerminalSession>& s) {
    if (s && s->child_pid() > 0) shells_.push_back(static_cast<pid_t>(s->child_pid()));
  }

  SpawnOptions options(ShellChoice shell, bool integrated = false) {
    SpawnOptions o;
    // The fixed PS1 is the text the tests search the screen for, and HISTFILE keeps the shells'
    // history inside the temporary home.
    o.env = {{"HOME", home_.string()}, {"PS1", "$ "}, {"HISTFILE", (home_ / ".history").string()}};
    o.shell = std::move(shell);
    o.cwd = home_;
    if (integrated) o.integration_dir = integration_;
    o.wake = wakes_.wake();
    return o;
  }
  TerminalSession spawn(ShellChoice shell, bool integrated = false) {
    auto s = TerminalSession::spawn(options(std::move(shell), integrated));
    started(s);
    EXPECT_TRUE(s) << s.error().message;
    return std::move(*s);
  }
  // Events pile up in events_ over the whole test. A false result means the time ran out, so
  // callers assert on it.
  bool until(TerminalSession& s, const std::function<bool()>& done) { return pump(s, wakes_, events_, done); }
  // Integrated shells: waits for the prompt that takes requests.
  bool at_prompt(TerminalSession& s) {
    return until(s, [&] { return s.listens_for_requests() && s.shell_state().at_prompt; });
  }

  Wakes wakes_;
  std::vector<TerminalEvent> events_;
  fs::path root_, home_, integration_;
  // Process ids and not sessions: the sessions are already gone when TearDown needs them.
  std::vector<pid_t> shells_;
};

TEST_F(LocalSessionTest, TypedCommandsShowOnTheScreen) {
  auto s = spawn(ShellProgram{"/bin/sh", {}});
  EXPECT_GT(s.child_pid(), 0u);
  EXPECT_FALSE(s.hosted());
  // Typed before the prompt, the line would be echoed ahead of it.
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "$"); }));
  s.input("echo hi\r");
  EXPECT_TRUE(until(s, [&] {
    // The whole line must match: the echoed command "$ echo hi" contains "hi" too and would
    // satisfy a substring search before the command had run.
    for (const auto& line : s.lines_text())
      if (line == "hi") return true;
    return false;
  })) << screen_of(s);
}

TEST_F(LocalSessionTest, IdsCountUpAndTheHistoryIsCapped) {
  // Ids are counted for the whole process and earlier tests have used some up, so the expected ids
  // are relative to the counter's value before the first spawn.
  const std::uint64_t next = NEXT_SESSION_ID.load();
  auto o = options(ShellProgram{"/bin/sh", {}});
  // Above the cap: 250000 asked for gives 100000 below, while 500 is kept as it is.
  o.scrollback = 250000;
  auto a = TerminalSession::spawn(o);
  started(a);
  ASSERT_TRUE(a);
  o.scrollback = 500;
  auto b = TerminalSession::spawn(o);
  started(b);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->id(), next);
  EXPECT_EQ(b->id(), next + 1);
  EXPECT_EQ(a->scrollback_capacity(), 100000u);
  EXPECT_EQ(b->scrollback_capacity(), 500u);
}

TEST_F(LocalSessionTest, AProgramThatCannotStartIsAnError) {
  // The failure comes from spawn itself and not as a session that ends at once. No shell runs, so
  // there is nothing to record for TearDown.
  auto s = TerminalSession::spawn(options(ShellProgram{(root_ / "missing").string(), {}}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, base::IoErrorKind::NotFound);
}

TEST_F(LocalSessionTest, PrepareSetsTheTerminalsVariablesAndTheRoute) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  // The rows go straight to prepare and start no shell, so bash and zsh need not be installed for
  // them.
  const struct {
    const char* name;
    ShellChoice shell;
    Env env;
    // Says whether the integration folder is handed over, not whether requests work: the sh row
    // has it set and still expects no route.
    bool integrated;
    std::string term, colorterm;
    RequestRoute::Kind route;
  } cases[] = {
      {"defaults added", ShellProgram{"/bin/sh", {}}, {}, false, "xterm-256color", "truecolor", RequestRoute::Kind::None},
      {"the caller's values kept", ShellProgram{"/bin/sh", {}}, {{"TERM", "dumb"}, {"COLORTERM", "24bit"}}, false,
       "dumb", "24bit", RequestRoute::Kind::None},
      {"a later pair wins", ShellProgram{"/bin/sh", {}}, {{"TERM", "vt100"}, {"TERM", "dumb"}}, false, "dumb",
       "truecolor", RequestRoute::Kind::None},
      {"sh takes no requests", ShellProgram{"/bin/sh", {}}, {}, true, "xterm-256color", "truecolor",
       RequestRoute::Kind::None},
      {"bash takes keys", ShellProgram{"bash", {}}, {}, true, "xterm-256color", "truecolor", RequestRoute::Kind::Keys},
      {"zsh takes keys", ShellProgram{"zsh", {}}, {}, true, "xterm-256color", "truecolor", RequestRoute::Kind::Keys},
      {"bash without integration", ShellProgram{"bash", {}}, {}, false, "xterm-256color", "truecolor",
       RequestRoute::Kind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = prepare(c.shell, c.env, c.integrated ? std::optional(integration_) : std::nullopt, "7-1");
    EXPECT_EQ(p.env.at("TERM"), c.term);
    EXPECT_EQ(p.env.at("COLORTERM"), c.colorterm);
    EXPECT_EQ(p.requests.kind, c.route);
    EXPECT_EQ(p.next_request, 0u);
  }

  auto fish = prepare(ShellProgram{"fish", {}}, {}, integration_, "7-2");
  ASSERT_EQ(fish.requests.kind, RequestRoute::Kind::Files);
  // The last part of the path is the tag given to prepare, so two sessions do not share a request
  // folder.
  EXPECT_EQ(fish.requests.dir, integration_ / "requests" / "7-2");
  EXPECT_EQ(fish.requests.wake_keys, "\x1b[57770u");
  EXPECT_EQ(fish.env.at("QUIBC_REQUESTS"), fish.requests.dir.string());
  struct stat st{};
  // lstat looks at the entry itself, where stat would follow a link and describe its target.
  ASSERT_EQ(::lstat(fish.requests.dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: the owner
  // alone may enter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fish.shell_kind, ShellKind::Fish);

  // A link in the folder's place could send requests anywhere.
  fs::create_directories(root_ / "elsewhere");
  // The parent folder "requests" exists because the 7-2 call above made it. The tag is a new one,
  // so that the link can take the place of a folder not yet created.
  fs::create_directory_symlink(root_ / "elsewhere", integration_ / "requests" / "7-3");
  EXPECT_EQ(prepare(ShellProgram{"fish", {}}, {}, integration_, "7-3").requests.kind, RequestRoute::Kind::None);
}

TEST_F(LocalSessionTest, TheShellsEndReachesTheInterfaceOnce) {
  const struct {
    const char* name;
    std::function<void(TerminalSession&)> end;
    // Empty for a shell ended by a signal, which has no exit code to report.
    std::optional<std::int32_t> code;
  } cases[] = {
      {"exit with a code", [](TerminalSession& s) { s.input("exit 3\r"); }, 3},
      {"killed", [](TerminalSession& s) { ::kill(static_cast<pid_t>(s.child_pid()), SIGKILL); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is shared by the cases: the Exited event of the first would end the wait of the
    // second at once, with the wrong code.
    events_.clear();
    auto s = spawn(ShellProgram{"/bin/sh", {}});
    EXPECT_TRUE(s.exit().running());
    // The shell has only just started and may or may not count as idle yet, so the check is that
    // there is an answer, not which one.
    EXPECT_EQ(s.is_idle().has_value(), true);
    c.end(s);
    ASSERT_TRUE(until(s, [&] { return find_event<terminal_event::Exited>(events_) != nullptr; }));
    EXPECT_EQ(find_event<terminal_event::Exited>(events_)->code, c.code);
    EXPECT_EQ(s.exit().kind, c.code ? ShellExit::Kind::Code : ShellExit::Kind::NoStatus);
    // The wait above has already taken the end out of the session, and a further poll must not
    // bring it again.
    EXPECT_TRUE(s.poll_events().empty());
    // This tests for an empty optional, not for the answer "busy": an ended shell has no idle
    // state at all.
    EXPECT_FALSE(s.is_idle());
    EXPECT_FALSE(s.foreground_process());
    EXPECT_FALSE(s.program_title());
    EXPECT_FALSE(s.listens_for_requests());
  }
}

TEST_F(LocalSessionTest, EndHangsUpTheShell) {
  const fs::path fifo = root_ / "hup";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for both reading and writing, the fifo does not block here, and the shell's own open
  // for writing finds a reader already there.
  base::UniqueFd reader(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  // The argument after the script becomes its $0, which passes the fifo's path without quoting it
  // into the script. The shell runs a trap after its current command ends, so the short sleeps
  // keep the answer to the hangup quick.
  auto s = spawn(ShellProgram{"/bin/sh",
                              {"-c", "trap 'echo hup > \"$0\"; exit' HUP; echo ready; while :; do sleep 0.05; done",
                               fifo.string()}});
  // "ready" is printed after the trap is set. A hangup before that would end the shell without a
  // word in the fifo.
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "ready"); }));
  EXPECT_FALSE(s.was_ended());
  s.end();
  EXPECT_TRUE(s.was_ended());
  // A wait of zero: for a local session the end must have gone out by the time end returns.
  EXPECT_TRUE(s.end_has_left(std::chrono::milliseconds(0)));
  pollfd p{reader.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  char buf[16] = {};
  // Four bytes are "hup" and the newline that echo adds.
  EXPECT_EQ(::read(reader.get(), buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 3), "hup");
}

TEST_F(LocalSessionTest, DroppingRemovesTheFishRequestFolder) {
  if (!installed("fish")) GTEST_SKIP() << "fish is not installed";
  fs::path dir;
  {
    auto s = spawn(ShellProgram{"fish", {}}, true);
    ASSERT_EQ(s.requests().kind, RequestRoute::Kind::Files);
    // Copied out, because the path is still needed after the session is destroyed.
    dir = s.requests().dir;
    EXPECT_TRUE(fs::is_directory(dir));
  }
  // Checked without waiting: the folder must be gone once the session's destructor has returned.
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(LocalSessionTest, ClearLeavesThePromptAloneAtTheTop) {
  auto s = spawn(ShellProgram{"/bin/sh", {}});
  // Forty lines do not fit on the 24 rows of the screen, so there is history for clear to remove.
  s.input("i=0; while [ $i -lt 40 ]; do echo line$i; i=$((i+1)); done; echo done\r");
  ASSERT_TRUE(until(s, [&] {
    const auto snap = s.snapshot();
    // "done" also stands in the echoed command, so it does not prove the loop is over. A cursor
    // row holding just the prompt does.
    return snap.history > 0 && screen_has(s, "done") && snap.rows[snap.cursor_row].text() == "$";
  })) << screen_of(s);
  // Scrolled back on purpose, to show that clear also returns the view to the bottom.
  s.scroll(Scroll::delta(3));
  EXPECT_EQ(s.scrolled_back(), 3u);
  s.clear();
  const auto snap = s.snapshot();
  EXPECT_EQ(snap.rows[0].text(), "$");
  for (std::size_t r = 1; r < snap.rows.size(); ++r) EXPECT_EQ(snap.rows[r].text(), "") << r;
  EXPECT_EQ(snap.history, 0u);
  EXPECT_EQ(snap.scrolled_back, 0u);
  EXPECT_EQ(snap.cursor_row, 0);
}

TEST_F(LocalSessionTest, ScrollingSelectingAndTypingBack) {
  auto s = spawn(ShellProgram{"/bin/sh", {}});
  s.input("i=0; while [ $i -lt 60 ]; do echo row$i; i=$((i+1)); done\r");
  // The echoed command has "row$i" in it, so "row59" can come only from the last round of the
  // loop.
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "row59"); }));
  // The steps build on each other: 5 back, 2 forward gives 3, a page of 24 rows up gives 27, a
  // page down gives 3 again, and 10 forward stops at 0. Sixty printed rows leave more than 27 in
  // the history.
  const struct {
    Scroll scroll;
    std::uint32_t want;
  } steps[] = {{Scroll::delta(5), 5}, {Scroll::delta(-2), 3}, {{Scroll::Kind::PageUp, 0}, 27},
               {{Scroll::Kind::PageDown, 0}, 3}, {Scroll::delta(-10), 0}, {{Scroll::Kind::Bottom, 0}, 0}};
  for (const auto& step : steps) {
    s.scroll(step.scroll);
    EXPECT_EQ(s.scrolled_back(), step.want);
  }
  s.scroll({Scroll::Kind::Top, 0});
  const std::uint32_t history = s.snapshot().history;
  EXPECT_EQ(s.scrolled_back(), history);

  s.scroll({Scroll::Kind::Bottom, 0});
  s.scroll(Scroll::delta(1));
  // The view's top row is now a history line: the selection reaches into it.
  const std::string top = s.snapshot().rows[0].text();
  // A selection by lines takes whole rows, so the start at column 3 does not cut the first one.
  s.begin_selection(SelectionKind::Lines, {0, 3, CellSide::Left});
  s.extend_selection({1, 0, CellSide::Left});
  EXPECT_EQ(s.selection_text(), top + "\n" + s.snapshot().rows[1].text());
  EXPECT_EQ(s.snapshot().selection.size(), 2u);

  const std::uint64_t inputs = s.input_count();
  // Typing brings the view back to the bottom and drops the selection, yet a space without Enter
  // leaves input_count alone.
  s.input(" ");
  EXPECT_EQ(s.scrolled_back(), 0u);
  EXPECT_FALSE(s.selection_text());
  EXPECT_EQ(s.input_count(), inputs);
  // A selection that has not been extended covers nothing and so has no text.
  s.begin_selection(SelectionKind::Simple, {2, 2, CellSide::Left});
  EXPECT_FALSE(s.selection_text());
  // Far outside the 24 by 80 grid, as a drag past the edge may be, and still a selection with
  // text.
  s.extend_selection({200, 900, CellSide::Right});
  EXPECT_TRUE(s.selection_text());
}

TEST_F(LocalSessionTest, TheGridSizeReachesTheShell) {
  if (!installed("python3")) GTEST_SKIP() << "python3 is not installed";
  auto s = spawn(ShellProgram{"/bin/sh", {}});
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "$"); }));
  // Python reads the terminal's size as the kernel holds it: four 16-bit numbers, for rows,
  // columns, width and height in pixels. The echoed line shows "size=%d", so the numbers waited
  // for can come only from the answer.
  const std::string ask =
      "python3 -c 'import fcntl,termios,struct;print(\"size=%d,%d,%d,%d\" % "
      "struct.unpack(\"HHHH\",fcntl.ioctl(0,termios.TIOCGWINSZ,bytes(8))))'\r";
  s.input(ask);
  // The pixels are cells of 8 by 16: 80 columns make 640 and 24 rows make 384.
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "size=24,80,640,384"); })) << screen_of(s);
  // Columns come first here but second in the answer: 100 columns of 9 pixels make 900, and 30
  // rows of 18 make 540.
  s.resize({100, 30, 9, 18});
  EXPECT_EQ(s.snapshot().columns, 100);
  s.input(ask);
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "size=30,100,900,540"); })) << screen_of(s);
}

class IntegratedShellTest : public LocalSessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IntegratedShellTest, ChangesFolderRunsFilesAndKnowsWhenIdle) {
  auto program = installed(GetParam());
  if (!program) GTEST_SKIP() << GetParam() << " is not installed";
  auto s = spawn(ShellProgram{*program, {}}, true);
  ASSERT_EQ(s.requests().kind, RequestRoute::Kind::Keys);
  ASSERT_TRUE(at_prompt(s)) << screen_of(s);
  EXPECT_EQ(s.is_idle(), true);

  const fs::path sub = home_ / "sub dir";
  // True means the request was sent. The shell carries it out later, so the new folder is waited
  // for.
  EXPECT_TRUE(s.change_directory_in_place(sub));
  ASSERT_TRUE(until(s, [&] { return s.shell_state().folder == sub; })) << screen_of(s);

  // The new folder can be known before the prompt is drawn again, and the next request needs the
  // prompt.
  ASSERT_TRUE(at_prompt(s));
  const std::uint64_t inputs = s.input_count();
  EXPECT_TRUE(s.run_path_in_place(home_, home_ / "my tool.sh"));
  // A run request counts as one input, unlike the single space in the scrolling test.
  EXPECT_EQ(s.input_count(), inputs + 1);
  // On an empty line the shell goes to the file's folder and runs it there.
  ASSERT_TRUE(until(s, [&] { return fs::exists(home_ / "marker") && s.shell_state().folder == home_; }))
      << screen_of(s);

  ASSERT_TRUE(at_prompt(s));
  s.input("sleep 2\r");
  // Compared with false so that an empty answer does not pass for busy.
  ASSERT_TRUE(until(s, [&] { return s.is_idle() == false; }));
  // While sleep runs there is no prompt to take the path, so the request is refused and not
  // queued.
  EXPECT_FALSE(s.insert_path_in_place(home_, home_ / "my tool.sh"));
  ASSERT_TRUE(until(s, [&] { return s.is_idle() == true; }));
  // Without a path there is nothing to insert, even for an idle shell.
  EXPECT_FALSE(s.insert_path_in_place(home_, std::nullopt));
}
INSTANTIATE_TEST_SUITE_P(Shells, IntegratedShellTest, ::testing::Values("bash", "zsh"));

TEST_F(LocalSessionTest, APlainShellIsIdleByItsForegroundGroup) {
  auto s = spawn(ShellProgram{"/bin/sh", {}}, true);
  // Integration was asked for, but sh has no route for requests, so the change of folder below is
  // refused.
  EXPECT_EQ(s.requests().kind, RequestRoute::Kind::None);
  EXPECT_FALSE(s.change_directory_in_place(home_ / "sub dir"));
  ASSERT_TRUE(until(s, [&] { return screen_has(s, "$"); }));
  EXPECT_EQ(s.is_idle(), true);
  // Empty while the shell itself is in the foreground: a name is given only for a job it runs.
  EXPECT_FALSE(s.foreground_process());
  s.input("sleep 2\r");
  ASSERT_TRUE(until(s, [&] { return s.is_idle() == false; }));
  // Between its fork and its exec the job still bears the shell's name.
  EXPECT_TRUE(until(s, [&] { return s.foreground_process() == "sleep"; }));
  ASSERT_TRUE(until(s, [&] { return s.is_idle() == true; }));
}

}  // namespace
}  // namespace quibra::terminal
