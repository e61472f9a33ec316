// The command line, the key and the exit status of the built program.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/process.h"
#include "terminal_host/host_testing.h"
#include "quibra_test_paths.h"

namespace quibra::terminal::host {
namespace {

using namespace testing;

// Two hex digits a byte and a line end, spelling the same sixteen bytes as kKey. The two must
// change together, because the tests send this line and compare the key in the hello with kKey.
constexpr const char* kKeyLine = "000102030405060708090a0b0c0d0e0f\n";
const HostKey kKey{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

// A complete set of options, so that a case can spoil just one of them. The additions go last and
// the later of two equal options counts: full({"--columns", "0"}) holds 100 and then 0, and is
// refused for the 0.
std::vector<std::string> full(std::vector<std::string> more = {}) {
  std::vector<std::string> a{"--id", "p1", "--columns", "100", "--lines", "30", "--ring-bytes", "4096",
                             "--grace-secs", "30"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The error is kept without the program's name and the line end, which the loop adds before it
// compares the whole of standard error.
struct Refusal {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> input;  // none: the null device
  std::string error;
};

// The cases also pin the order of the checks: the words of the command line, then the id, then the
// key, then the sizes. A case with several faults must be refused for the earliest one, as
// "--columns abc" is with neither an id nor a key.
TEST(HostProgram, RefusesABadCommandLineOrKeyWithStatusOne) {
  RuntimeFolder runtime;
  const std::vector<Refusal> cases = {
      {"a name outside the table last", {"--id", "p1", "--bogus"}, kKeyLine, "--bogus needs a value"},
      {"a name outside the table with a value", {"--bogus", "x", "--id", "p1"}, kKeyLine, "unknown argument --bogus"},
      {"a name joined to its value", {"--id=p1", "--columns", "80"}, kKeyLine, "unknown argument --id=p1"},
      {"an option last", {"--id"}, kKeyLine, "--id needs a value"},
      {"a word for a number, before the missing id", {"--columns", "abc"}, std::nullopt,
       "--columns takes a number, not \"abc\""},
      {"a minus sign", {"--id", "p1", "--lines", "-1"}, kKeyLine, "--lines takes a number, not \"-1\""},
      {"a plus sign alone", {"--ring-bytes", "+"}, kKeyLine, "--ring-bytes takes a number, not \"+\""},
      {"past 64 bits", {"--grace-secs", "18446744073709551616"}, kKeyLine,
       "--grace-secs takes a number, not \"18446744073709551616\""},
      {"no id", {"--columns", "80"}, kKeyLine, "--id is missing"},
      {"an id of the wrong form", {"--id", "a b"}, kKeyLine, "not a terminal id: \"a b\""},
      {"empty input", full(), std::string(), "not a terminal host key"},
      {"a key of the wrong form", full(), "0001\n", "not a terminal host key"},
      // The key is read before the sizes are looked at.
      {"columns out of range, no key", full({"--columns", "70000"}), std::string(), "not a terminal host key"},
      {"columns above 65535", full({"--columns", "70000"}), kKeyLine, "--columns is out of range"},
      {"columns 0", full({"--columns", "0"}), kKeyLine, "--columns is out of range"},
      {"lines 0", full({"--lines", "0"}), kKeyLine, "--lines is out of range"},
      {"no columns", {"--id", "p1", "--lines", "3", "--ring-bytes", "0", "--grace-secs", "0"}, kKeyLine,
       "--columns is missing"},
      {"no ring size", {"--id", "p1", "--columns", "3", "--lines", "3", "--grace-secs", "0"}, kKeyLine,
       "--ring-bytes is missing"},
      {"no grace", {"--id", "p1", "--columns", "3", "--lines", "3", "--ring-bytes", "0"}, kKeyLine,
       "--grace-secs is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = base::run_process({.program = QUIBC_TERMINAL, .args = c.args, .input = c.input});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_EQ(run->err, "quibc-terminal: " + c.error + "\n");
  }
  // None of them got as far as the endpoint.
  EXPECT_FALSE(fs::exists(runtime.path() / fmt::format("quibra-{}", ::geteuid()) / "term-p1.sock"));
}

// forkpty makes the terminal the child's standard input, output and error, so the refusal is read
// from the master side and not from a pipe.
TEST(HostProgram, AKeyFromATerminalIsRefused) {
  RuntimeFolder runtime;  // the id's endpoint is looked at first
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The pointers in argv lead into args, which has to stay unchanged until execv. The null
    // pointer marks the end of the list.
    auto args = full();
    std::vector<char*> argv{const_cast<char*>(QUIBC_TERMINAL)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QUIBC_TERMINAL, argv.data());
    ::_exit(127);
  }
  base::UniqueFd m(master);
  std::string out;
  char buf[512];
  // Reading comes before waitpid, so the child can't block on a full terminal. On Linux the read
  // fails with EIO once the child's side is closed, so the loop ends on an error as well as on 0.
  ssize_t n;
  while ((n = ::read(m.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  // A failed execv would show up here as 127.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // A search and not a comparison, since the terminal turns the line end into "\r\n" and may add
  // echoed text.
  EXPECT_NE(out.find("quibc-terminal: the key is read from the standard input"), std::string::npos) << out;
}

// A host started with `args` and `key`: its hello, then a kill, which it
// must answer with status 0 and nothing on standard error.
struct Served {
  // Empty when nothing connected, no frame came or the payload didn't decode, so callers assert it
  // before they look inside.
  std::optional<Hello> hello;
  std::string output;
};

// The id must be the one the host settles on from args, as the endpoint is found by it. With an
// empty type nothing is typed and output stays empty; only the hello and the ending are then
// checked.
Served serve(const std::vector<std::string>& args, std::string_view id, std::string_view key_line,
             std::string_view type = {}, std::string_view expect = {}) {
  Served s;
  Child host(QUIBC_TERMINAL, args);
  // The host starts only after it has its key, so the key and the end of input go in before the
  // connection is tried.
  host.write(key_line);
  host.close_input();
  auto fd = connect_to(id);
  EXPECT_TRUE(fd) << "no host listens for " << id;
  if (!fd) return s;
  TestClient c(std::move(*fd));
  auto f = c.next();
  EXPECT_TRUE(f && f->kind == FrameKind::Hello);
  if (f) s.hello = Hello::decode(f->payload);
  if (!type.empty()) {
    c.send(FrameKind::Input, type);
    EXPECT_TRUE(c.output_until(expect, &s.output)) << s.output;
  }
  c.send(FrameKind::Kill);
  // The wait also collects standard error, so a host that ends with status 0 but complains still
  // fails.
  auto [status, err] = host.wait();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  return s;
}

TEST(HostProgram, TakesItsOptionsAsTheyAreWritten) {
  RuntimeFolder runtime;
  {
    SCOPED_TRACE("a plus sign, and the second of two ids");
    // Connecting to p2 shows that the second id replaced the first, and "+40" must arrive in the
    // hello as 40.
    auto s = serve({"--id", "first", "--id", "p2", "--columns", "90", "--lines", "+40", "--ring-bytes", "0",
                    "--grace-secs", "30", "--", "/bin/sh"},
                   "p2", kKeyLine);
    ASSERT_TRUE(s.hello);
    EXPECT_EQ(s.hello->columns, 90);
    EXPECT_EQ(s.hello->lines, 40);
    EXPECT_EQ(s.hello->key, kKey);
  }
  {
    SCOPED_TRACE("the id \"--\", and a key with spaces and upper-case digits");
    // The first "--" is the value of --id, and only the later one ends the options. The key line
    // has spaces at both ends and the digits A to F in upper case, yet must give the same bytes as
    // kKey.
    auto s = serve({"--id", "--", "--columns", "80", "--lines", "24", "--ring-bytes", "4096", "--grace-secs",
                    "30", "--", "/bin/sh", "-c", "echo args:$0:$1; exec cat", "one", "two"},
                   "--", "   000102030405060708090A0B0C0D0E0F  \n", "", "");
    ASSERT_TRUE(s.hello);
    EXPECT_EQ(s.hello->key, kKey);
  }
  {
    SCOPED_TRACE("the program's words after --");
    // sh -c takes the first word after its script as $0 and the next as $1, hence "args:one:two".
    // The cat keeps the program running until the kill.
    auto s = serve(full({"--", "/bin/sh", "-c", "echo args:$0:$1; exec cat", "one", "two"}), "p1", kKeyLine,
                   "x\r", "args:one:two");
  }
  {
    SCOPED_TRACE("-- last: the default shell");
    ::setenv("SHELL", "/bin/sh", 1);
    // The typed line holds "sum-$((2+3))", so its echo can't match. "sum-5" appears only when a
    // shell has worked it out.
    auto s = serve(full({"--"}), "p1", kKeyLine, "echo sum-$((2+3))\r", "sum-5");
    ASSERT_TRUE(s.hello);
    EXPECT_NE(s.hello->child_pid, 0u);
  }
}

// Nothing connects and no kill is sent, so the wait returns only because the host ends by itself,
// and that counts as success.
TEST(HostProgram, AGraceOfZeroEndsTheHostWithoutAClient) {
  RuntimeFolder runtime;
  Child host(QUIBC_TERMINAL, {"--id", "p1", "--columns", "80", "--lines", "24", "--ring-bytes", "0",
                              "--grace-secs", "0", "--", "/bin/sh"});
  host.write(kKeyLine);
  host.close_input();
  auto [status, err] = host.wait();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
}

TEST(HostProgram, RunsWhenItsProgramFileIsGone) {
  RuntimeFolder runtime;
  const fs::path copy = runtime.path() / "gone" / "quibc-terminal";
  fs::create_directories(copy.parent_path());
  // copy_file carries the permission bits over, so the copy can be run.
  fs::copy_file(QUIBC_TERMINAL, copy);
  // The host has to be running before the file is removed, and the key is held back until after
  // that.
  Child host(copy.string(), full({"--", "/bin/sh"}));
  // It waits for its key; the file goes before it looks for itself.
  fs::remove(copy);
  host.write(kKeyLine);
  host.close_input();
  auto fd = connect_to("p1");
  ASSERT_TRUE(fd);
  TestClient c(std::move(*fd));
  auto f = c.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, FrameKind::Hello);
  c.send(FrameKind::Kill);
  EXPECT_EQ(host.wait().first, 0);
}

}  // namespace
}  // namespace quibra::terminal::host
