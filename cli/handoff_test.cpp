// quibc as a real process: hand-off to a running primary, the search for the
// desktop program, its start and the wait for a verdict.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "cli/instance.h"
#include "cli/testdata/process.h"
#include "ipc/endpoint.h"
#include "quibra_test_paths.h"

namespace quibra::cli {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::HasSubstr;

struct Started {
  pid_t pid = 0;
  std::vector<std::string> lines;  // what it logged, without the pid
  // Tells a primary started by the test from a desktop started by quibc; a "role primary" line
  // sets it.
  bool primary = false;

  // Gives the first matching line whole, prefix included. Tests dereference the result directly,
  // which holds after one_start because the other start-up lines are logged before the streams.
  std::optional<std::string> line(std::string_view prefix) const {
    for (const auto& l : lines)
      if (l.starts_with(prefix)) return l;
    return std::nullopt;
  }
  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.starts_with("frame ")) out.push_back(l);
    return out;
  }
};

// Each test gets its own install folder, runtime folder and log. The socket name depends on the
// install folder, so tests do not reach each other's primaries. The usual order is to start a
// primary if one is wanted, run quibc to its end, then read the log through starts() or
// primary_frames().
class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = make_temp(fs::temp_directory_path(), "qcli");
    // Lies under the build folder rather than the temporary one, because hard links to the built
    // programs cannot cross file systems.
    bin_ = make_temp(fs::path(QUIBRA_BINARY_DIR) / "cli-installs", "i");
    data_ = tmp_ / "data";
    fs::create_directories(data_);
    fs::create_directories(tmp_ / "run");
    fs::create_directories(data_ / "A");
    fs::create_directories(data_ / "B");
    fs::create_directories(data_ / "C");
    // The two programs sit side by side because quibc looks for the desktop program next to itself
    // first.
    place(QUIBC_TOOL, bin_ / "quibc");
    place(QUIBC_STANDIN, bin_ / "quibc-desktop");
    log_ = tmp_ / "log";
    // By default a started desktop ends at once, so a test that sets nothing leaves no process
    // behind.
    launched_control("mode exit");
    // Built from nothing, not copied from the test's own environment. PATH leaves out bin_, so a
    // desktop can be found there only when a test adds a folder.
    env_ = {{"XDG_RUNTIME_DIR", (tmp_ / "run").native()},
            {"PATH", "/usr/bin:/bin"},
            {"QUIBC_STANDIN_LOG", log_.native()},
            {"QUIBC_STANDIN_CONTROL", (tmp_ / "ctl-launched").native()}};
    // Must be carried over by hand for the same reason, or a sanitised build would run its
    // children with other options.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env_["ASAN_OPTIONS"] = asan;
  }
  void TearDown() override {
    // The primaries go before the folders that hold their program, log and control files.
    primaries_.clear();
    std::error_code ec;
    // The form with an error code does not throw, so a leftover file cannot fail a test that has
    // passed.
    fs::remove_all(tmp_, ec);
    fs::remove_all(bin_, ec);
  }

  // What a desktop process that quibc starts will do.
  void launched_control(const std::string& text) { write_file(tmp_ / "ctl-launched", text + "\n"); }

  // Runs quibc to its end. The extra variables override a copy of env_, so they last for this run
  // alone. It runs in data_, which is why the argument A turns up in the log as abs("A").
  Finished quibc(const std::vector<std::string>& args, const Env& extra = {}) {
    std::vector<std::string> argv{(bin_ / "quibc").native()};
    argv.insert(argv.end(), args.begin(), args.end());
    Env env = env_;
    for (const auto& [k, v] : extra) env[k] = v;
    Process p(argv, env, data_, tmp_);
    return p.finish();
  }

  // A running primary that the test itself started.
  Process& primary(const std::string& control, const fs::path& program = {}) {
    // Numbered by the primaries now held, so after a clear() the name starts again at 0 and the
    // old file is overwritten.
    fs::path ctl = tmp_ / ("ctl-primary-" + std::to_string(primaries_.size()));
    write_file(ctl, control + "\n");
    Env env = env_;
    env["QUIBC_STANDIN_CONTROL"] = ctl.native();
    env["QUIBC_STANDIN_ROLE"] = "primary";
    fs::path prog = program.empty() ? bin_ / "quibc-desktop" : program;
    primaries_.push_back(std::make_unique<Process>(std::vector<std::string>{prog.native()}, env, data_, tmp_));
    Process& p = *primaries_.back();
    pid_t pid = p.pid();
    // Looks for this pid in particular, because several processes write to the one log.
    EXPECT_TRUE(eventually([&] { return slurp(log_).find(std::to_string(pid) + " serving") != std::string::npos; }))
        << slurp(log_);
    return p;
  }

  // Splits each line at its first space into pid and text and groups by pid. The lines "41 role
  // primary", "42 argv" and "41 serving" give two entries, 41 with two lines and 42 with one, in
  // order of first appearance.
  std::vector<Started> processes() const {
    std::vector<Started> out;
    std::istringstream in(slurp(log_));
    std::string line;
    while (std::getline(in, line)) {
      auto space = line.find(' ');
      pid_t pid = std::atoi(line.substr(0, space).c_str());
      auto it = std::find_if(out.begin(), out.end(), [&](const Started& s) { return s.pid == pid; });
      if (it == out.end()) {
        out.push_back(Started{pid, {}, false});
        // Adding an element may move the vector's contents, so the iterator has to be taken again.
        it = out.end() - 1;
      }
      std::string what = line.substr(space + 1);
      if (what == "role primary") it->primary = true;
      it->lines.push_back(what);
    }
    return out;
  }
  // Counts whatever did not log the primary role, so a primary must announce itself or it would
  // pass for a desktop started by quibc.
  std::vector<Started> starts() const {
    std::vector<Started> out;
    for (auto& s : processes())
      if (!s.primary) out.push_back(s);
    return out;
  }
  // Waits for a start that has logged its streams (its last start-up line).
  std::optional<Started> one_start() const {
    // Has to poll: a detached desktop may write its lines after quibc has already ended.
    bool seen = eventually([&] {
      auto s = starts();
      return !s.empty() && s.front().line("streams");
    });
    if (!seen) return std::nullopt;
    return starts().front();
  }
  // Looks at the first primary in the log alone. Tests that start several in turn remove the log
  // in between.
  std::vector<std::string> primary_frames() const {
    for (auto& s : processes())
      if (s.primary) return s.frames();
    return {};
  }

  std::string abs(const std::string& name) const { return (data_ / name).native(); }

  // How long quibc takes to start and end on this machine right now: the
  // limits below are what a fault would add on top, since a sanitised build
  // on a loaded machine can take most of a second just to start.
  std::chrono::milliseconds startup() {
    Finished r = quibc({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::chrono::duration_cast<std::chrono::milliseconds>(r.took);
  }
  // The start-up measured just before a run and again just after it: load
  // that rose during the run shows in the second, while what a fault adds
  // shows in neither.
  std::chrono::milliseconds startup_around(std::chrono::milliseconds before) { return std::max(before, startup()); }

  fs::path tmp_, bin_, data_, log_;
  Env env_;
  // Owns the running primaries; clearing it makes room for the next case.
  std::vector<std::unique_ptr<Process>> primaries_;
};

TEST_F(Handoff, PrimaryRunningGetsTheRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string frame;
  };
  // The frames show how a request is sent: verb 1 for the start page, 2 for a comparison, 5 for a
  // repository and 6 for a pick, with flag 2 for a new window. Paths are absolute and keep the
  // order typed, so C, A, B stays C, A, B.
  const Case cases[] = {
      {{"A", "B"}, "frame verb=2 flags=0 args=" + abs("A") + "|" + abs("B")},
      {{"--new-window", "A", "B"}, "frame verb=2 flags=2 args=" + abs("A") + "|" + abs("B")},
      {{"--repo", "A", "--select", "main"}, "frame verb=5 flags=0 args=" + abs("A") + "|main"},
      {{"--pick", "C", "A", "B"}, "frame verb=6 flags=0 args=" + abs("C") + "|" + abs("A") + "|" + abs("B")},
      {{}, "frame verb=1 flags=0 args="},
  };
  // One primary serves all the cases, so its frames pile up and are compared as one list at the
  // end.
  primary("mode accept");
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    auto base = startup();
    Finished r = quibc(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A hand-off that timed out would add its whole budget.
    EXPECT_LT(r.took, startup_around(base) + instance::kHandOffBudget * 2 / 3);
    expected.push_back(c.frame);
  }
  EXPECT_EQ(primary_frames(), expected);
  // A request that was handed over must not start a desktop as well.
  EXPECT_TRUE(starts().empty());
}

TEST_F(Handoff, RetiredSingleInstanceVariableAsksForANewWindow) {
  struct Case {
    std::optional<std::string> value;
    bool new_window_option;
    bool warns;
    int flags;
  };
  // " Off " counts as off in spite of its spaces and capital, and acts like --new-window with a
  // warning. An empty value does not. With the option given, "0" causes no warning, because the
  // variable is not looked at.
  const Case cases[] = {
      {" Off ", false, true, 2}, {"1", false, false, 0}, {"yes", false, false, 0},
      {"", false, false, 0},     {"0", true, false, 2},
  };
  primary("mode accept");
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    std::vector<std::string> args{"A", "B"};
    if (c.new_window_option) args.insert(args.begin(), "--new-window");
    // The value is dereferenced unchecked, so each case has to hold one.
    Finished r = quibc(args, {{"QUIBC_SINGLE_INSTANCE", *c.value}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.warns ? "quibc: QUIBC_SINGLE_INSTANCE is retired; opening in a new window as --new-window "
                               "would (the application is one process)\n"
                             : "")
        << "value '" << *c.value << "'";
    expected.push_back("frame verb=2 flags=" + std::to_string(c.flags) + " args=" + abs("A") + "|" + abs("B"));
  }
  EXPECT_EQ(primary_frames(), expected);
}

TEST_F(Handoff, MissingPathsFailBeforeTheDesktopIsLookedFor) {
  // With the desktop gone, the message tells how far quibc came: a missing path is named if the
  // path check stopped it, otherwise the failed search is.
  fs::remove(bin_ / "quibc-desktop");
  // An empty zip archive is just its end record of 22 bytes: a signature of 4 and 18 zeros. The
  // length is passed with the signature so that exactly those bytes are taken.
  write_file(data_ / "x.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  fs::create_directories(data_ / "repo" / ".git");
  const std::string not_found_prefix = "quibc: could not find quibc-desktop; looked in:";
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  // Of two missing picks the first one given is named. Places inside an archive or a revision, and
  // a --repo path, pass this check and get as far as the search.
  const Case cases[] = {
      {{"A", "missing"}, "quibc: no such file or directory: " + abs("missing") + "\n"},
      {{"--pick", "A", "gone", "also-gone"}, "quibc: no such file or directory: " + abs("gone") + "\n"},
      {{"x.zip!/doc", "A"}, not_found_prefix},
      {{"repo@HEAD:file", "A"}, not_found_prefix},
      {{"--repo", "nowhere"}, not_found_prefix},
      {{"--pick"}, not_found_prefix},
      {{}, not_found_prefix},
  };
  for (const auto& c : cases) {
    Finished r = quibc(c.args);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
  }
}

TEST_F(Handoff, SearchForTheDesktopProgram) {
  fs::remove(bin_ / "quibc-desktop");
  // The message lists the two fixed places and leaves out the PATH folders that were tried.
  const std::string not_found = "quibc: could not find quibc-desktop; looked in:\n  " + (bin_ / "quibc-desktop").native() +
                                "\n  " + (bin_ / ".appimage-path").native() + "\n";
  // Skipped: a relative PATH entry, a program without its execute bit, and an
  // .appimage-path whose content ends in a line feed.
  fs::path rel = data_ / "relbin";
  fs::path noexec = tmp_ / "noexec";
  fs::create_directories(rel);
  fs::create_directories(noexec);
  place(QUIBC_STANDIN, rel / "quibc-desktop");
  // A real copy, because changing the mode of a hard link would change the build's own file.
  fs::copy_file(QUIBC_STANDIN, noexec / "quibc-desktop");
  fs::permissions(noexec / "quibc-desktop", fs::perms::owner_read | fs::perms::owner_write);
  fs::path image = tmp_ / "Quibra.AppImage";
  place(QUIBC_STANDIN, image);
  write_file(bin_ / ".appimage-path", image.native() + "\n");
  // relbin does exist under the working folder and holds a runnable program, so a search that
  // followed relative entries would start it and fail the test.
  Finished r = quibc({}, {{"PATH", "relbin:" + noexec.native() + ":/usr/bin"}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, not_found);
  EXPECT_TRUE(starts().empty());

  // The same search goes on to PATH.
  fs::path on_path = tmp_ / "onpath";
  fs::create_directories(on_path);
  place(QUIBC_STANDIN, on_path / "quibc-desktop");
  // The relative entry comes first and is passed over, and the search carries on to the next
  // folder.
  r = quibc({}, {{"PATH", "relbin:" + on_path.native()}});
  EXPECT_EQ(r.status, 0) << r.err;
  auto s = one_start();
  ASSERT_TRUE(s);

  // A usable .appimage-path wins over PATH.
  fs::remove(log_);
  write_file(bin_ / ".appimage-path", image.native());
  r = quibc({"A", "B"}, {{"PATH", on_path.native()}});
  EXPECT_EQ(r.status, 0) << r.err;
  s = one_start();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->line("argv"), "argv\t" + abs("A") + "\t" + abs("B"));
  EXPECT_EQ(*s->line("exe"), "exe " + image.native());
}

TEST_F(Handoff, NoPrimaryStartsTheDesktopDetached) {
  struct Case {
    std::vector<std::string> args;
    std::string argv;
  };
  fs::create_directories(data_ / "my repo");
  // A started desktop gets a comparison as two plain arguments but a repository as one link with
  // encoded values: "/w/my repo" becomes %2Fw%2Fmy%20repo. No arguments at all ask for the start
  // page.
  const Case cases[] = {
      {{"A", "B"}, "argv\t" + abs("A") + "\t" + abs("B")},
      {{"--repo", "/w/my repo", "--select", "main"}, "argv\tquibc://repo?path=%2Fw%2Fmy%20repo&select=main"},
      {{"--pick", "B", "A"}, "argv\t--pick\t" + abs("B") + "\t" + abs("A")},
      {{}, "argv"},
  };
  for (const auto& c : cases) {
    fs::remove(log_);
    Finished r = quibc(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto s = one_start();
    ASSERT_TRUE(s) << slurp(log_);
    EXPECT_EQ(*s->line("argv"), c.argv);
    // The process leads a group of its own, so a Ctrl-C meant for quibc's group in the terminal
    // does not reach it.
    EXPECT_EQ(*s->line("pgid"), "pgid " + std::to_string(s->pid));
    // Nothing beyond the three standard streams is inherited. A leaked pipe end would keep whoever
    // reads quibc's output waiting until the desktop closed.
    EXPECT_EQ(*s->line("fds"), "fds 0 1 2");
    EXPECT_EQ(*s->line("streams"), "streams /dev/null /dev/null /dev/null");
  }
}

TEST_F(Handoff, QuibcDoesNotWaitForADetachedStart) {
  // This desktop does not end by itself and is not in primaries_, so the test has to kill it at
  // the end.
  launched_control("mode sleep");
  Finished r = quibc({"A", "B"});
  EXPECT_EQ(r.status, 0);
  auto s = one_start();
  ASSERT_TRUE(s);
  EXPECT_EQ(::kill(s->pid, 0), 0);  // still running after quibc ended
  ::kill(s->pid, SIGKILL);
}

TEST_F(Handoff, RefusingOrConfusedPrimaryLeadsToOneStart) {
  // Each line of the control text is one setting. The first primary refuses with a reason, the
  // second answers out of order; quibc shows the user neither.
  for (std::string control : {"mode reject\nreason 2\ntext too many pending requests", "mode out-of-order"}) {
    primaries_.clear();
    fs::remove(log_);
    primary(control);
    Finished r = quibc({"A", "B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(one_start()) << control;
    // A retry after the failed hand-off must not open the same comparison twice.
    EXPECT_EQ(starts().size(), 1u);
  }
}

TEST_F(Handoff, WaitTurnsTheVerdictIntoTheStatus) {
  struct Case {
    std::string control;
    int status;
  };
  // Verdict 2 alone gives status 1. A connection dropped before any verdict gives 0, the same as
  // no differences.
  const Case cases[] = {
      {"mode accept\nverdict 1", 0},
      {"mode accept\nverdict 2", 1},
      {"mode accept\nverdict 0", 0},
      {"mode drop", 0},
      {"mode accept\nverdict 2\nafter 2000", 1},  // no time limit on the wait
  };
  for (const auto& c : cases) {
    primaries_.clear();
    fs::remove(log_);
    primary(c.control);
    Finished r = quibc({"--wait", "A", "B"});
    EXPECT_EQ(r.status, c.status) << c.control << "\n" << r.err;
    // Flag 1 marks a request that waits for its session to close.
    EXPECT_EQ(primary_frames(), std::vector<std::string>{"frame verb=2 flags=1 args=" + abs("A") + "|" + abs("B")});
    EXPECT_TRUE(starts().empty());
    // Shows that quibc really stayed until the verdict came instead of giving up early.
    if (c.control.ends_with("2000")) {
      EXPECT_GE(r.took, 2000ms);
    }
  }
}

// The desktop gets the comparison on its command line first and again over the socket, the second
// time with the wait flag, so that its verdict can come back. Verdict 2 then becomes status 1.
TEST_F(Handoff, WaitWithoutPrimaryAttachesToTheStartedDesktop) {
  launched_control("mode accept\ndelay 300\nverdict 2");
  Finished r = quibc({"--wait", "A", "B"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto s = one_start();
  ASSERT_TRUE(s);
  // The poll's ping, then the comparison again, now waiting.
  EXPECT_EQ(s->frames(), (std::vector<std::string>{"frame verb=0 flags=0 args=",
                                                   "frame verb=2 flags=1 args=" + abs("A") + "|" + abs("B")}));
  EXPECT_EQ(*s->line("argv"), "argv\t" + abs("A") + "\t" + abs("B"));
  // An attached desktop keeps quibc's streams, unlike a detached one, whose streams all lead to
  // /dev/null.
  EXPECT_NE(*s->line("streams"), "streams /dev/null /dev/null /dev/null");
  EXPECT_EQ(::kill(s->pid, 0), 0);  // left running
  ::kill(s->pid, SIGKILL);
}

TEST_F(Handoff, WaitWithoutPrimaryEndsWithTheDesktopProcess) {
  // The desktop ends without serving a session, so its own code, 7, becomes the status of quibc.
  launched_control("mode exit\ndelay 200\ncode 7");
  auto base = startup();
  Finished r = quibc({"--wait", "A", "B"});
  EXPECT_EQ(r.status, 7);
  // Not the attach limit: the ended child is noticed between polls.
  EXPECT_LT(r.took, startup_around(base) + instance::kAttachLimit / 3);

  fs::remove(log_);
  launched_control("mode sleep");
  // Started directly because the quibc() helper would block until the end, while the desktop has
  // to be killed during the wait.
  Process p({(bin_ / "quibc").native(), "--wait", "A", "B"}, env_, data_, tmp_);
  auto s = one_start();
  ASSERT_TRUE(s);
  ::kill(s->pid, SIGKILL);
  // A desktop ended by a signal has no exit code to pass on, so the run counts as failed.
  EXPECT_EQ(p.finish().status, 3);

  // A copy of its own: the hard link shares its mode with the build's file.
  fs::remove(bin_ / "quibc-desktop");
  fs::copy_file(QUIBC_STANDIN, bin_ / "quibc-desktop");
  // Without any execute bit the start is refused even for root.
  fs::permissions(bin_ / "quibc-desktop", fs::perms::owner_read);
  r = quibc({"--wait", "A", "B"});
  EXPECT_EQ(r.status, 3);
  // The program was found but could not be run, so the message names it instead of listing the
  // places searched.
  EXPECT_EQ(r.err, "quibc: could not start " + (bin_ / "quibc-desktop").native() + ": permission denied\n");
}

// Faults of a primary: each ends with one start of the desktop and no message.
TEST_F(Handoff, FaultyPrimaryLeadsToOneStart) {
  struct Case {
    std::string control;
    std::chrono::milliseconds at_least, below;
  };
  // below: beyond the start-up time; a huge reject is refused at once, a
  // half reply costs one budget and never two.
  const Case cases[] = {
      {"mode huge-reject", 0ms, 1000ms},
      {"mode half-reply", 1400ms, 2500ms},
  };
  for (const auto& c : cases) {
    primaries_.clear();
    fs::remove(log_);
    primary(c.control);
    // Measured after the primary is up, so both measurements are taken under the same load as the
    // run between them.
    auto base = startup();
    Finished r = quibc({"A", "B"});
    EXPECT_EQ(r.status, 0) << c.control;
    EXPECT_EQ(r.err, "");
    EXPECT_GE(r.took, c.at_least) << c.control;
    EXPECT_LT(r.took, startup_around(base) + c.below) << c.control;
    ASSERT_TRUE(one_start()) << c.control;
    EXPECT_EQ(starts().size(), 1u);
  }
}

TEST_F(Handoff, StaleSocketOfAKilledPrimaryIsRefusedAtOnce) {
  // Killed hard, the primary cannot remove its socket file. Waiting for its end makes sure that
  // nobody is listening when quibc connects.
  Process& p = primary("mode accept");
  p.kill_hard();
  (void)p.finish();
  auto base = startup();
  Finished r = quibc({"A", "B"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Refused by connect itself, never left to the hand-off budget.
  EXPECT_LT(r.took, startup_around(base) + instance::kHandOffBudget * 2 / 3);
  EXPECT_TRUE(one_start());
}

TEST_F(Handoff, PrimaryOfAnotherUserIsNeverWrittenTo) {
  // Changing owner and switching user both need root, so elsewhere the test is skipped instead of
  // failing.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  fs::path theirs = tmp_ / "theirs";
  fs::create_directories(theirs);
  // The ids are the ones setpriv switches to below, so that the other user can create a socket
  // here.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(tmp_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(bin_.c_str(), 0755), 0);
  // Created beforehand and writable by all, because processes of both users append to it.
  write_file(log_, "");
  ASSERT_EQ(::chmod(log_.c_str(), 0666), 0);
  // Our endpoint's socket name leads to their socket; connecting follows it.
  auto folder = ipc::endpoint::prepare_private_folder(tmp_ / "run");
  ASSERT_TRUE(folder) << folder.error().message;
  // Built from the install folder in the same way as the real endpoint, so quibc comes upon the
  // link by itself.
  fs::path ours = *folder / (ipc::endpoint::scope_for_install_dir(bin_) + ".sock");
  fs::path their_socket = theirs / "s.sock";
  fs::create_symlink(their_socket, ours);
  fs::path ctl = tmp_ / "ctl-theirs";
  write_file(ctl, "mode raw-accept\nsocket " + their_socket.native() + "\n");
  ASSERT_EQ(::chmod(ctl.c_str(), 0644), 0);
  Env env = env_;
  env["QUIBC_STANDIN_CONTROL"] = ctl.native();
  env["QUIBC_STANDIN_ROLE"] = "primary";
  env["XDG_RUNTIME_DIR"] = theirs.native();
  primaries_.push_back(std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               (bin_ / "quibc-desktop").native()},
      env, "/", tmp_));
  // No pid is needed in the search, since no other process has written to the log yet.
  ASSERT_TRUE(eventually([&] { return slurp(log_).find(" serving") != std::string::npos; })) << slurp(log_);

  Finished r = quibc({"A", "B"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(one_start());
  // The other side logs the amount on its own time, possibly after quibc has ended, so this has to
  // poll.
  EXPECT_TRUE(eventually([&] { return slurp(log_).find(" received ") != std::string::npos; })) << slurp(log_);
  // The connection was made but not one byte was sent: the owner is checked before the request,
  // with its paths, is written.
  EXPECT_THAT(slurp(log_), HasSubstr(" received 0\n"));
}

TEST_F(Handoff, UninstallRunsTheDesktopAttached) {
  launched_control("mode exit\ncode 0");
  Finished r = quibc({"--uninstall-cli-tools"});
  EXPECT_EQ(r.status, 0);
  auto s = one_start();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->line("argv"), "argv\t--uninstall-cli-tools");
  // Attached, so that what the desktop prints about the removal is seen by the user.
  EXPECT_NE(*s->line("streams"), "streams /dev/null /dev/null /dev/null");

  // Any failure of the desktop becomes 3, since a status of 1 would read as differences found.
  launched_control("mode exit\ncode 1");
  EXPECT_EQ(quibc({"--uninstall-cli-tools"}).status, 3);

  fs::remove(bin_ / "quibc-desktop");
  r = quibc({"--uninstall-cli-tools"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.err.starts_with("quibc: could not find quibc-desktop; looked in:\n")) << r.err;
}

// Runs the real git with quibc --wait as its diff tool, to show that the verdict gets through as
// an exit status git can act on.
TEST_F(Handoff, GitDifftoolTrustsTheVerdict) {
  fs::path repo = tmp_ / "repo";
  fs::create_directories(repo);
  Env env = env_;
  // git is given the bare name quibc, so the install folder must be on PATH.
  env["PATH"] = bin_.native() + ":/usr/bin:/bin";
  // An empty home folder and no system file keep this machine's git settings out of the result.
  env["HOME"] = tmp_.native();
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  auto git = [&](std::vector<std::string> args) {
    // With no configuration to read, the name and address a commit needs are given on each call.
    args.insert(args.begin(), {"/usr/bin/git", "-c", "user.name=t", "-c", "user.email=t@t"});
    Process p(args, env, repo, tmp_);
    return p.finish();
  };
  ASSERT_EQ(git({"init", "-q"}).status, 0);
  write_file(repo / "f.txt", "one\n");
  ASSERT_EQ(git({"add", "f.txt"}).status, 0);
  ASSERT_EQ(git({"commit", "-q", "-m", "one"}).status, 0);
  // Left uncommitted, so difftool finds one changed file and calls the tool once.
  write_file(repo / "f.txt", "two\n");
  // git 2.39 stops at a tool that fails and reports any failing status as
  // 128 ("external diff died"); later versions pass the status through.
  for (auto [verdict, differs] : {std::pair{2, true}, std::pair{1, false}}) {
    primaries_.clear();
    fs::remove(log_);
    primary("mode accept\nverdict " + std::to_string(verdict));
    Finished r = git({"difftool", "--no-prompt", "--trust-exit-code", "--extcmd", "quibc --wait"});
    if (differs) {
      EXPECT_TRUE(r.status == 1 || r.status == 128) << r.status << " " << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    // One frame for the one changed file also proves that the status came from the primary and not
    // from a tool that failed to run.
    EXPECT_EQ(primary_frames().size(), 1u);
  }
}

}  // namespace
}  // namespace quibra::cli
