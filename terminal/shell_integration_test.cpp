// Real shells on a real pseudo-terminal, started the way a terminal starts
// them, with keys written to the master as a user types them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "terminal/integration.h"
#include "terminal/marks.h"
#include "terminal/pty.h"

namespace quibra::terminal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts real shells with the integration loaded and checks the marks they write and the requests
// they take. The fixture installs the integration into a temporary folder and starts shells with
// the command line and environment that apply prepares. PtyShell types keys, keeps the raw output
// and feeds the same bytes to a ShellTracker, so a test can check the exact marks as well as what
// the tracker made of them. Output is read only inside a wait, so a test notes the output's size,
// types, and then searches from that position. bash and zsh take requests as keys, while fish is
// given request files and a wake key.
constexpr std::string_view requests_prompt = "\x1b]133;A;quibc=requests\x1b\\";
// The terminator follows the A directly, so this text is not found inside requests_prompt, and a
// search for one cannot match the other.
constexpr std::string_view plain_prompt = "\x1b]133;A\x1b\\";
constexpr std::string_view prompt_end = "\x1b]133;B\x1b\\";
// Written between Enter and the command's output; the end of the command is marked with D and its
// exit status.
constexpr std::string_view output_start = "\x1b]133;C\x1b\\";

// The output buffer only grows, and only while wait runs. Positions in it therefore stay valid,
// and its size does not move between two calls even if the shell has written more.
class PtyShell {
 public:
  PtyShell(pty::Pty pty, std::shared_ptr<ShellTracker> tracker) : pty_(std::move(pty)), tracker_(std::move(tracker)) {}
  // An interactive bash now and then stays in its input wait after SIGHUP;
  // a test must not hang on it.
  ~PtyShell() {
    ::kill(pty_.child(), SIGHUP);
    // The exit descriptor turns readable when the shell has ended. After 5 seconds without that,
    // the shell is killed.
    pollfd p{pty_.exit_fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) ::kill(pty_.child(), SIGKILL);
    pty_.release();
  }

  // Reads until `text` shows up at or after `from`; where it starts.
  std::size_t wait_for(std::string_view text, std::size_t from = 0) {
    // The condition only says that the text is there, so a second search gives its position. On
    // time-out the result is npos, which callers must check before using it as a position.
    return wait([&] { return out_.find(text, from) != std::string::npos; }) ? out_.find(text, from) : npos;
  }
  template <class Done>
  bool wait(Done done) {
    // One limit for the whole wait: the time left is worked out anew in each round, so a shell
    // that keeps writing cannot stretch it.
    auto until = Clock::now() + std::chrono::seconds(20);
    // The condition is tested before anything is read, so a wait for something already seen
    // returns without touching the terminal.
    while (!done()) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{pty_.master(), POLLIN, 0};
      // Nothing to read or an interrupted poll goes round again, where the time left is checked.
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(pty_.master(), buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The end of the output: on Linux, reading the master fails once the shell's side is closed,
      // and no more can arrive.
      if (n <= 0) return done();
      out_.append(buf, static_cast<std::size_t>(n));
      // Fed before the condition is tested again, so that the text and the tracker stand for the
      // same bytes.
      tracker_->feed_at(std::string_view(buf, static_cast<std::size_t>(n)), Clock::now());
    }
    return true;
  }
  // The next prompt after everything seen so far; where its start mark is.
  std::size_t next_prompt(std::string_view start = requests_prompt) {
    // Taken from the current size, so a prompt that was already read does not count. One that the
    // shell has written but nobody has read yet does.
    std::size_t from = out_.size();
    std::size_t at = wait_for(start, from);
    // Reading on to the end mark lets the tracker see the whole prompt before the test types
    // again.
    if (at != npos) wait_for(prompt_end, at);
    return at;
  }
  // The assertion needs a function returning void, and a failure leaves only this function, not
  // the test that called it. A partial write counts as a failure.
  void type(std::string_view keys) { ASSERT_EQ(::write(pty_.master(), keys.data(), keys.size()), ssize_t(keys.size())); }
  // Types a line and waits for its command to finish and the next prompt.
  std::size_t run(std::string_view line, std::string_view start = requests_prompt) {
    // Noted before typing, so that the end mark found later belongs to this line and not to an
    // earlier one.
    std::size_t from = out_.size();
    type(line);
    type("\r");
    return finished(from, start);
  }
  // Waits for a command end after `from` and the prompt after it.
  std::size_t finished(std::size_t from, std::string_view start = requests_prompt) {
    // The search text stops before the status, so a command that failed is found as well.
    std::size_t end = wait_for("\x1b]133;D", from);
    if (end == npos) return npos;
    // Searched from the end mark onwards, since the prompt that counts is the one after the
    // command.
    std::size_t at = wait_for(start, end);
    if (at != npos) wait_for(prompt_end, at);
    return at;
  }
  const std::string& out() const { return out_; }
  ShellTracker& tracker() { return *tracker_; }
  // The output lines of the last finished command.
  std::vector<std::string> last_output() {
    // Taking the finished commands empties the tracker's list, so a second call without a new
    // command in between gives nothing.
    auto done = tracker_->take_finished();
    return done.empty() ? std::vector<std::string>{} : done.back().output_lines;
  }

  static constexpr std::size_t npos = std::string::npos;

 private:
  pty::Pty pty_;
  std::shared_ptr<ShellTracker> tracker_;
  std::string out_;
};

class ShellIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / fmt::format("quibra-shells-{}-{}", ::getpid(), counter_++);
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "sub dir");
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    folder_ = integration::directory_for(root_, "test");
    // The shells load the integration from this folder, so it must be in place before the first
    // start.
    auto ok = integration::install(folder_);
    ASSERT_TRUE(ok) << ok.error().message;
    home_ = root_ / "home";
    for (const char* rc : {".bashrc", ".zshrc", ".zshenv"}) std::ofstream(home_ / rc) << "";
    std::ofstream(home_ / "my tool.sh") << "#!/bin/sh\necho ran > marker\n";
    fs::permissions(home_ / "my tool.sh", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::optional<std::string> find_shell(std::string_view name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
      std::string p = std::string(dir) + std::string(name);
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
  }

  // Starts the shell the way a terminal does: `apply`'s command line and
  // environment, in the home folder.
  std::unique_ptr<PtyShell> start(const std::string& program, std::vector<std::string> args = {}, ShellEnv env = {}) {
    env.emplace("HOME", home_.string());
    env.emplace("TERM", "xterm-256color");
    env.emplace("HISTFILE", (home_ / ".history").string());
    env.emplace("PS1", "$ ");
    auto applied = integration::apply(ShellProgram{program, std::move(args)}, env, folder_);
    // A shell that apply does not support would run without marks, and the waits would then fail
    // for a less obvious reason.
    EXPECT_TRUE(applied.applied);
    pty::Spawn spawn{.program = applied.shell->program, .args = applied.shell->args, .cwd = home_};
    // Copied after apply has run, so that the variables it sets for the integration reach the
    // shell.
    for (auto& [k, v] : env) spawn.env.emplace_back(k, v);
    auto pty = pty::Pty::spawn(spawn);
    EXPECT_TRUE(pty) << pty.error().message;
    // The failure is already recorded; the null pointer lets the test stop at its own assertion.
    if (!pty) return nullptr;
    return std::make_unique<PtyShell>(std::move(*pty), std::make_shared<ShellTracker>(marks::local_host()));
  }

  // Shared by the tests of the process, since the fixture object is made anew for each one.
  static int counter_;
  fs::path root_, folder_, home_;
};
int ShellIntegrationTest::counter_ = 0;

// bash and zsh take the same requests through the same keys.
class KeyRequestShellTest : public ShellIntegrationTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeyRequestShellTest, MarksPromptsCommandsAndStatuses) {
  auto program = find_shell(GetParam());
  if (!program) GTEST_SKIP() << GetParam() << " is not installed";
  auto shell = start(*program);
  ASSERT_TRUE(shell);
  // A reference to the live buffer: it grows with every wait below.
  const std::string& out = shell->out();

  std::size_t a = shell->next_prompt();
  ASSERT_NE(a, PtyShell::npos) << out;
  std::size_t seven = out.find("\x1b]7;file://");
  // Also fails when the folder mark is missing, because npos is larger than any position.
  EXPECT_LT(seven, a);
  EXPECT_NE(out.find(prompt_end, a), PtyShell::npos);
  EXPECT_EQ(shell->tracker().state().folder, home_);
  EXPECT_TRUE(shell->tracker().requests_word());
  EXPECT_TRUE(shell->tracker().at_prompt());

  std::size_t from = out.size();
  ASSERT_NE(shell->run("echo hi"), PtyShell::npos) << out.substr(from);
  EXPECT_NE(out.find(output_start, from), PtyShell::npos);
  EXPECT_NE(out.find("\x1b]133;D;0\x1b\\", from), PtyShell::npos);
  auto done = shell->tracker().take_finished();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].output_lines, std::vector<std::string>{"hi"});
  EXPECT_EQ(done[0].exit_status, 0);

  from = out.size();
  // A command that fails still gets its end mark, with the status 1 in it.
  ASSERT_NE(shell->run("false"), PtyShell::npos);
  EXPECT_NE(out.find("\x1b]133;D;1\x1b\\", from), PtyShell::npos);
  EXPECT_EQ(shell->tracker().take_finished().at(0).exit_status, 1);

  if (std::string_view(GetParam()) == "bash") {
    from = out.size();
    // Enter on an empty line runs no command: a new prompt comes, but no output or end mark, and
    // the tracker finishes nothing.
    shell->type("\r");
    ASSERT_NE(shell->next_prompt(), PtyShell::npos);
    EXPECT_EQ(out.find(output_start, from), PtyShell::npos);
    EXPECT_EQ(out.find("\x1b]133;D", from), PtyShell::npos);
    EXPECT_TRUE(shell->tracker().take_finished().empty());
  } else {
    from = out.size();
    // The output has no newline at its end, and the marks must still come in order: the command's
    // end, the folder, then the prompt.
    std::size_t next = shell->run("printf x");
    ASSERT_NE(next, PtyShell::npos);
    std::size_t d = out.find("\x1b]133;D;0", from);
    std::size_t f = out.find("\x1b]7;", d);
    EXPECT_LT(d, f);
    EXPECT_LT(f, next);
  }
}

TEST_P(KeyRequestShellTest, TakesRequestsAtItsPrompt) {
  auto program = find_shell(GetParam());
  if (!program) GTEST_SKIP() << GetParam() << " is not installed";
  auto shell = start(*program);
  ASSERT_TRUE(shell);
  const std::string& out = shell->out();
  ASSERT_NE(shell->next_prompt(), PtyShell::npos) << out;
  const fs::path sub = home_ / "sub dir";
  // Puts a known command last in the history, for the check after the change of folder.
  ASSERT_NE(shell->run("true"), PtyShell::npos);

  // Cd on an empty line: a new folder mark, a redrawn prompt, no history.
  std::size_t from = out.size();
  // No Enter follows: the bytes alone make the shell act.
  shell->type(*integration::change_directory_bytes(sub.native()));
  std::size_t seven = shell->wait_for("\x1b]7;file://", from);
  ASSERT_NE(seven, PtyShell::npos) << out.substr(from);
  // The start of the folder mark may be read before the rest of its path, so the tracker is asked
  // until the whole mark has come in.
  ASSERT_TRUE(shell->wait([&] { return shell->tracker().state().folder == sub; }));
  EXPECT_NE(shell->wait_for(prompt_end, seven), PtyShell::npos);
  EXPECT_TRUE(shell->tracker().at_prompt());
  shell->tracker().take_finished();
  // Lists the last history entry, which must still be "true". A request entered as an ordinary
  // command line would show up here instead.
  ASSERT_NE(shell->run("fc -ln -1"), PtyShell::npos);
  auto history = shell->last_output();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_NE(history[0].find("true"), std::string::npos) << history[0];

  // Cd with text typed changes nothing.
  from = out.size();
  // The request arrives in the middle of a word. Had it touched the line, the two halves would not
  // make "echo still".
  shell->type("ec");
  shell->type(*integration::change_directory_bytes(home_.native()));
  shell->type("ho still\r");
  // Enter was typed with the text above, so only the wait is left and run would type a second one.
  ASSERT_NE(shell->finished(from), PtyShell::npos);
  EXPECT_EQ(shell->last_output(), std::vector<std::string>{"still"});
  EXPECT_EQ(shell->tracker().state().folder, sub);

  // Insert below the folder: relative, quoted, one space after it.
  fs::create_directory(sub / "it's here");
  // printf repeats its format for each argument, so the brackets show where the shell split the
  // words.
  shell->type("printf '[%s]\\n' ");
  shell->type(*integration::insert_path_bytes(sub.native(), (sub / "it's here").native()));
  // The x is typed right behind the inserted path and comes out as an argument of its own, which
  // shows the space after it. The name with a blank and a quote must stay a single argument.
  ASSERT_NE(shell->run("x"), PtyShell::npos);
  EXPECT_EQ(shell->last_output(), (std::vector<std::string>{"[it's here]", "[x]"}));
  // Outside the folder: in full.
  shell->type("printf '[%s]\\n' ");
  shell->type(*integration::insert_path_bytes(sub.native(), "/etc/hosts"));
  // An empty line types just Enter, to run what is already there.
  ASSERT_NE(shell->run(""), PtyShell::npos);
  EXPECT_EQ(shell->last_output(), std::vector<std::string>{"[/etc/hosts]"});

  // Run with text typed inserts the word instead.
  shell->type("echo ");
  shell->type(*integration::run_path_bytes(home_.native(), (home_ / "my tool.sh").native()));
  ASSERT_NE(shell->run("."), PtyShell::npos);
  // The path is printed and not run, and it stands in full because the file is not below the
  // shell's current folder.
  EXPECT_EQ(shell->last_output(), std::vector<std::string>{(home_ / "my tool.sh").string() + " ."});
  EXPECT_EQ(shell->tracker().state().folder, sub);

  // Run on an empty line goes to the folder and runs the file there.
  from = out.size();
  shell->type(*integration::run_path_bytes(home_.native(), (home_ / "my tool.sh").native()));
  // On an empty line the request starts the command itself, so nothing more is typed.
  ASSERT_NE(shell->finished(from), PtyShell::npos) << out.substr(from);
  EXPECT_TRUE(fs::exists(home_ / "marker"));
  EXPECT_EQ(shell->tracker().state().folder, home_);
  // The commands are true, fc, echo still, two printf, echo and the script. The change of folder
  // adds none, and the run request counts once although it also changes the folder.
  EXPECT_EQ(shell->tracker().state().finished_count, 7u);
}

INSTANTIATE_TEST_SUITE_P(Shells, KeyRequestShellTest, ::testing::Values("bash", "zsh"),
                         [](const auto& info) { return std::string(info.param); });

// The integration hands over to the user's own start-up files, each once.
TEST_F(ShellIntegrationTest, ReadsTheUsersOwnStartupFiles) {
  struct Case {
    const char* shell;
    std::vector<std::string> args;
    // The files in the order they are read. The comparison is exact, so a file read twice, left
    // out or out of turn fails.
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"bash", {}, {".bashrc"}},
      {"bash", {"-l"}, {".bash_profile"}},
      {"zsh", {}, {".zshenv", ".zshrc"}},
      {"zsh", {"-l"}, {".zshenv", ".zprofile", ".zshrc", ".zlogin"}},
  };
  // .profile is written although no case expects it: a login bash takes the first profile it
  // finds, .bash_profile before .profile, so its name in the list would be an error.
  for (const char* file : {".bashrc", ".bash_profile", ".profile", ".zshenv", ".zprofile", ".zshrc", ".zlogin"}) {
    // Each file appends its own name when a shell reads it.
    std::ofstream(home_ / file) << "echo " << file << " >> \"$HOME/read\"\n";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.shell, fmt::join(c.args, " ")));
    auto program = find_shell(c.shell);
    // Goes on to the next case instead of skipping the test, so the shells that are there still
    // get tested.
    if (!program) continue;
    // The files append, so the names from the case before must go first.
    fs::remove(home_ / "read");
    auto shell = start(*program, c.args);
    ASSERT_TRUE(shell);
    ASSERT_NE(shell->next_prompt(), PtyShell::npos) << shell->out();
    ASSERT_NE(shell->run("cat \"$HOME/read\""), PtyShell::npos);
    EXPECT_EQ(shell->last_output(), c.read);
    if (std::string_view(c.shell) == "zsh") {
      // Shells started inside read the user's files, not ours.
      ASSERT_NE(shell->run("echo \"$ZDOTDIR|${QUIBC_USER_ZDOTDIR-unset}\""), PtyShell::npos);
      EXPECT_EQ(shell->last_output(), std::vector<std::string>{home_.string() + "|unset"});
    }
  }
}

TEST_F(ShellIntegrationTest, BashWithoutLineEditingAnnouncesNoRequests) {
  auto bash = find_shell("bash");
  if (!bash) GTEST_SKIP() << "bash is not installed";
  // Without line editing bash has no key bindings, so a request key would do nothing and the
  // prompt must not offer one.
  auto shell = start(*bash, {"--noediting", "-i"});
  ASSERT_TRUE(shell);
  ASSERT_NE(shell->next_prompt(plain_prompt), PtyShell::npos) << shell->out();
  EXPECT_EQ(shell->out().find("quibc=requests"), PtyShell::npos);
  EXPECT_FALSE(shell->tracker().requests_word());
  // The other marks do not depend on line editing and must still frame the command.
  ASSERT_NE(shell->run("echo hi", plain_prompt), PtyShell::npos);
  EXPECT_EQ(shell->last_output(), std::vector<std::string>{"hi"});
}

TEST_F(ShellIntegrationTest, ABashInsideAnIntegratedBashAnnouncesNoRequests) {
  auto bash = find_shell("bash");
  if (!bash) GTEST_SKIP() << "bash is not installed";
  auto shell = start(*bash, {"-l"});
  ASSERT_TRUE(shell);
  const std::string& out = shell->out();
  ASSERT_NE(shell->next_prompt(), PtyShell::npos) << out;
  std::size_t from = out.size();
  shell->type("bash\r");
  // Typed without waiting for the inner prompt, since the terminal holds the line until the inner
  // bash reads it. The sum makes "inner-42" appear in the output but not in the echo of the line.
  shell->type("echo inner-$((6 * 7))\r");
  ASSERT_NE(shell->wait_for("inner-42", from + 20), PtyShell::npos);
  EXPECT_EQ(out.find("quibc=requests", from), PtyShell::npos);
  EXPECT_FALSE(shell->tracker().at_prompt());  // the outer command still runs
  shell->type("exit\r");
  // No such prompt had come since the inner bash was started, so this one is the outer shell's,
  // back after the exit.
  ASSERT_NE(shell->wait_for(requests_prompt, from), PtyShell::npos);
  // The start mark alone may have been read so far; the tracker needs the rest of the prompt.
  ASSERT_TRUE(shell->wait([&] { return shell->tracker().at_prompt(); }));
  EXPECT_TRUE(shell->tracker().requests_word());
}

TEST_F(ShellIntegrationTest, FishMarksWithoutRequestKeys) {
  auto fish = find_shell("fish");
  if (!fish) GTEST_SKIP() << "fish is not installed";
  // The variable is given to fish here so that the printenv below can show it does not reach the
  // commands fish starts.
  auto shell = start(*fish, {}, {{"QUIBC_REQUESTS", (root_ / "requests").string()}});
  ASSERT_TRUE(shell);
  const std::string& out = shell->out();
  std::size_t a = shell->next_prompt(plain_prompt);
  ASSERT_NE(a, PtyShell::npos) << out;
  EXPECT_LT(out.find("\x1b]7;file://"), a);
  EXPECT_EQ(out.find("quibc=requests"), PtyShell::npos);  // fish 3 binds no request key
  EXPECT_EQ(shell->tracker().state().folder, home_);

  std::size_t from = out.size();
  ASSERT_NE(shell->run("printenv QUIBC_REQUESTS; or echo gone", plain_prompt), PtyShell::npos) << out.substr(from);
  EXPECT_NE(out.find(output_start, from), PtyShell::npos);
  EXPECT_NE(out.find("\x1b]133;D;0\x1b\\", from), PtyShell::npos);
  // printenv fails when the variable is not set, and only then does fish run the echo after "or".
  EXPECT_EQ(shell->last_output(), std::vector<std::string>{"gone"});
  ASSERT_NE(shell->run("false", plain_prompt), PtyShell::npos);
  auto done = shell->tracker().take_finished();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].exit_status, 1);
}

// fish 3 gets no request key, so the test binds the fish 4 key itself to
// see the request files handled.
TEST_F(ShellIntegrationTest, FishDoesRequestFilesWhenItsKeyIsBound) {
  auto fish = find_shell("fish");
  if (!fish) GTEST_SKIP() << "fish is not installed";
  const fs::path requests = root_ / "requests";
  // No session prepares the request folder in this test, so it is made here.
  fs::create_directories(requests);
  auto shell = start(*fish, {}, {{"QUIBC_REQUESTS", requests.string()}});
  ASSERT_TRUE(shell);
  const std::string& out = shell->out();
  ASSERT_NE(shell->next_prompt(plain_prompt), PtyShell::npos) << out;
  // Typed as a user's own binding would be. After the C++ escapes fish reads \e\[57770u, the same
  // keys that wake holds below.
  ASSERT_NE(shell->run("bind \\e\\[57770u __quibc_request", plain_prompt), PtyShell::npos) << out;
  int number = 0;
  auto request = [&](RequestKind kind, const fs::path& folder, std::optional<fs::path> path) {
    auto text = integration::request_file_text(kind, folder.native(),
                                               path ? std::optional<std::string_view>(path->native()) : std::nullopt);
    EXPECT_TRUE(text);
    // The padding makes the order of the names the order of the numbers: 1 gives 000000000001.req,
    // and 10 sorts after 9.
    fs::path file = requests / fmt::format("{:012}.req", ++number);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // wake key is typed.
    std::ofstream(file) << text.value_or("");
    return file;
  };
  const fs::path sub = home_ / "sub dir";
  const std::string wake = "\x1b[57770u";

  std::size_t from = out.size();
  // The file must be there before the key, because the key carries no request and only tells fish
  // to look.
  request(RequestKind::Cd, sub, std::nullopt);
  shell->type(wake);
  ASSERT_TRUE(shell->wait([&] { return shell->tracker().state().folder == sub; })) << out.substr(from);
  // A request that was carried out is removed, so the next wake does not repeat it.
  EXPECT_TRUE(fs::is_empty(requests));

  shell->type("printf '[%s]\\n' ");
  // The path is only inserted, so the file need not exist. The quote and the backslash in its name
  // must come through unchanged.
  request(RequestKind::Insert, sub, sub / "it's a\\b");
  shell->type(wake);
  ASSERT_NE(shell->run("x", plain_prompt), PtyShell::npos) << out.substr(from);
  EXPECT_EQ(shell->last_output(), (std::vector<std::string>{"[it's a\\b]", "[x]"}));

  // A request older than 10 seconds is dropped undone.
  std::ofstream(home_ / "old.sh") << "#!/bin/sh\necho ran > old-marker\n";
  fs::permissions(home_ / "old.sh", fs::perms::owner_all);
  fs::path old = request(RequestKind::Run, home_, home_ / "old.sh");
  // The age is set through the file's time of last change: 30 seconds is well past the limit of
  // 10.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::seconds(30));
  from = out.size();
  request(RequestKind::Run, home_, home_ / "my tool.sh");
  // One key for both files, with the old request first by number: it must neither run nor hold up
  // the newer one.
  shell->type(wake);
  ASSERT_NE(shell->finished(from, plain_prompt), PtyShell::npos) << out.substr(from);
  EXPECT_TRUE(fs::exists(home_ / "marker"));
  EXPECT_FALSE(fs::exists(home_ / "old-marker"));
  EXPECT_EQ(shell->tracker().state().folder, home_);
  // The expired request is removed as well, although it was not carried out.
  EXPECT_TRUE(fs::is_empty(requests));
}

}  // namespace
}  // namespace quibra::terminal
