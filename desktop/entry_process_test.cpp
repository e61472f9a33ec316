// The desktop entry as real processes: the probe program (the entry with a
// stand-in shell) hard-linked into a private install folder, a private
// runtime folder, real sockets, locks and re-runs of the program.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/file_manager.h"
#include "cli/testdata/process.h"
#include "ipc/client.h"
#include "ipc/endpoint.h"
#include "ipc/server.h"
#include "ipc/stream.h"
#include "ipc/testdata/support.h"
#include "quibra_test_paths.h"

namespace quibra::desktop {
namespace {

using namespace std::chrono_literals;
using namespace cli::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace pr = ipc::protocol;

// The lines a probe printed.
std::vector<std::string> lines_of(const std::string& out) {
  // A last piece without a newline still counts as a line, so a snapshot of a running probe can
  // end in a half-written one.
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
// The first line that starts with the key and one space wins: "role primary" under "role" gives
// "primary". A key with nothing after its space gives an empty string, while an absent key gives
// nullopt, so tests can tell "printed empty" from "never printed".
std::optional<std::string> value_of(const std::string& out, const std::string& key) {
  for (const auto& l : lines_of(out))
    if (l.starts_with(key + " ")) return l.substr(key.size() + 1);
  return std::nullopt;
}
// Frames keep their printed order and full text, so comparing the result with a vector checks
// count, order and content together.
std::vector<std::string> frames_of(const std::string& out) {
  std::vector<std::string> frames;
  for (const auto& l : lines_of(out))
    if (l.starts_with("frame ")) frames.push_back(l);
  return frames;
}
// Compares whole lines: "run" is not found inside a longer line that begins with it.
long count_of(const std::string& out, const std::string& line) {
  auto lines = lines_of(out);
  return std::count(lines.begin(), lines.end(), line);
}

// Each test gets its own install folder and runtime folder. The endpoint is derived from both, so
// starts of one test elect among themselves and never meet another test or an installed program.
class DesktopStart : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = make_temp(fs::temp_directory_path(), "qdesk");
    // The install folder lies in the build tree, apart from tmp_, because a hard link cannot cross
    // file systems and the temporary folder may be on another one.
    bin_ = make_temp(fs::path(QUIBRA_BINARY_DIR) / "desktop-installs", "i");
    data_ = tmp_ / "data";
    // Socket files are created below run_ and their path length is limited, so keep these folder
    // names short.
    run_ = tmp_ / "run";
    for (const char* d : {"A", "B"}) fs::create_directories(data_ / d);
    fs::create_directories(run_);
    // Through a hard link the system reports the running executable as lying in bin_. A symbolic
    // link would resolve to the build's own probe and give another install scope than endpoint()
    // expects.
    place(QUIBC_ENTRY_PROBE, bin_ / "quibc-desktop");
    // No HOME, DISPLAY or WAYLAND_DISPLAY here: a test that needs one adds it through extra.
    env_ = {{"XDG_RUNTIME_DIR", run_.native()}, {"PATH", "/usr/bin:/bin"}};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env_["ASAN_OPTIONS"] = asan;
  }
  void TearDown() override {
    // The processes go before their folders, so none is still using or creating files there. The
    // error_code overloads keep a failed removal from throwing out of the teardown.
    running_.clear();
    std::error_code ec;
    fs::remove_all(tmp_, ec);
    fs::remove_all(bin_, ec);
  }

  // Additions come first and removals last, so a name in both ends up absent. Erasing a name that
  // was not there is harmless.
  Env env_with(const Env& extra, const std::vector<std::string>& unset = {}) const {
    Env env = env_;
    for (const auto& [k, v] : extra) env[k] = v;
    for (const auto& k : unset) env.erase(k);
    return env;
  }
  std::vector<std::string> argv(const std::vector<std::string>& args) const {
    std::vector<std::string> a{(bin_ / "quibc-desktop").native()};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }
  // A start that runs to its end.
  Finished desktop(const std::vector<std::string>& args, const Env& extra = {},
                   const std::vector<std::string>& unset = {}) {
    // The probe works in data_, which is why a typed "A" reaches a primary as abs("A").
    Process p(argv(args), env_with(extra, unset), data_, tmp_);
    return p.finish();
  }
  // A start that keeps running, once it printed `until`.
  Process& running(const std::vector<std::string>& args, const std::string& until, const Env& extra = {}) {
    // The vector owns each process through a pointer, so references handed out earlier stay valid
    // when a later start makes it grow.
    running_.push_back(std::make_unique<Process>(argv(args), env_with(extra), data_, tmp_));
    Process& p = *running_.back();
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function that gives a
    // reference. After a timeout the test goes on with the process as it is.
    EXPECT_TRUE(eventually([&] { return count_of(p.out_so_far(), until) > 0; })) << p.out_so_far();
    return p;
  }
  // Waiting for "serving" fixes the roles: a second start launched earlier could win the election
  // itself.
  Process& primary(const Env& extra = {}) { return running({}, "serving", extra); }

  // Computes the endpoint from the same two folders the probe uses, so a test can take the
  // primary's place, connect to it or block its files. Throws if no endpoint can be made.
  ipc::endpoint::Endpoint endpoint() const {
    return ipc::endpoint::Endpoint::for_scope_in(run_, ipc::endpoint::scope_for_install_dir(bin_)).value();
  }
  // Only joins the name; nothing needs to exist there, as with "r" in the repo case.
  std::string abs(const std::string& name) const { return (data_ / name).native(); }

  // data_ and run_ lie below tmp_ and go with it; bin_ needs its own removal.
  fs::path tmp_, bin_, data_, run_;
  Env env_;
  std::vector<std::unique_ptr<Process>> running_;
};

TEST_F(DesktopStart, FirstStartIsPrimaryLaterStartsAreHandedOver) {
  struct Case {
    std::vector<std::string> args;
    std::string frame;
  };
  // Relative paths are joined onto the sender's folder and cleaned as text: "sub/../B" becomes
  // data/B although sub does not exist, while "/x" stays. Percent escapes are decoded, so "%2Fe"
  // arrives as "/e", and the missing right side leaves an empty part after the bar.
  const Case cases[] = {
      {{"A", "sub/../B"}, "frame verb=2 flags=0 args=" + abs("A") + "|" + abs("B")},
      {{"--new-window", "/x", "B"}, "frame verb=2 flags=2 args=/x|" + abs("B")},
      {{"A"}, "frame verb=6 flags=0 args=" + abs("A")},
      {{}, "frame verb=1 flags=0 args="},
      // No request stands for the settings: the primary opens its start link.
      {{"quibc://settings"}, "frame verb=1 flags=0 args="},
      {{"quibc://explore?left=%2Fe"}, "frame verb=4 flags=0 args=/e|"},
      {{"quibc://repo?path=r&select=main"}, "frame verb=5 flags=0 args=" + abs("r") + "|main"},
  };
  Process& first = primary();
  EXPECT_EQ(value_of(first.out_so_far(), "role"), "primary");
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // Each start has ended before the next begins, so frames must arrive in the order of the
    // table.
    Finished r = desktop(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "run\n") << "a delivered start runs no shell";
    EXPECT_EQ(r.err, "");
    expected.push_back(c.frame);
  }
  // A start can end before the primary has printed its frame, so wait for the number first and
  // compare the contents after.
  EXPECT_TRUE(eventually([&] { return frames_of(first.out_so_far()).size() == expected.size(); }));
  EXPECT_EQ(frames_of(first.out_so_far()), expected);
}

TEST_F(DesktopStart, TheJigRunsSoloBesideAPrimary) {
  Process& first = primary();
  for (const char* on : {"1", "yes"}) {
    // QUIBC_PROBE_STAY keeps both starts alive, so two solo instances really run at once beside
    // the primary.
    Process& a = running({"A", "B"}, "staying", {{"QUIBC_JIG", on}, {"QUIBC_PROBE_STAY", "1"}});
    Process& b = running({"A", "B"}, "staying", {{"QUIBC_JIG", on}, {"QUIBC_PROBE_STAY", "1"}});
    EXPECT_EQ(value_of(a.out_so_far(), "role"), "solo") << on;
    EXPECT_EQ(value_of(b.out_so_far(), "role"), "solo") << on;
    // The paths of a solo start stay as typed.
    EXPECT_EQ(value_of(a.out_so_far(), "uri"), "quibc://compare?left=A&right=B");
  }
  std::size_t handed = 0;
  // Case and surrounding blanks are ignored for "false", and an empty or blank value counts as
  // off, so these starts are handed over as usual.
  for (const char* off : {" FALSE ", "", "   "}) {
    Finished r = desktop({"A", "B"}, {{"QUIBC_JIG", off}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "run\n") << "'" << off << "'";
    ++handed;
  }
  // Exactly the three starts with the jig off show up; the four solo ones sent the primary
  // nothing.
  EXPECT_TRUE(eventually([&] { return frames_of(first.out_so_far()).size() == handed; }));
}

TEST_F(DesktopStart, RetiredSingleInstanceVariable) {
  // Without a primary neither the value nor --new-window changes anything.
  Process& first = running({"--new-window"}, "serving", {{"QUIBC_SINGLE_INSTANCE", "0"}});
  EXPECT_EQ(value_of(first.out_so_far(), "role"), "primary");
  // No note here even for "0": it is printed only by a start that hands its request over.
  EXPECT_EQ(first.err_so_far(), "");
  struct Case {
    std::string value;
    std::string err;
    int flags;
  };
  // "No" is read without regard to case and sets the same flag, 2, that --new-window sets. "1" and
  // the empty value leave the flags at 0 and print nothing.
  const Case cases[] = {
      {"No", "QUIBC_SINGLE_INSTANCE is retired; opening in a new window as --new-window would\n", 2},
      {"1", "", 0},
      {"", "", 0},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    Finished r = desktop({"A", "B"}, {{"QUIBC_SINGLE_INSTANCE", c.value}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err) << c.value;
    expected.push_back("frame verb=2 flags=" + std::to_string(c.flags) + " args=" + abs("A") + "|" + abs("B"));
  }
  EXPECT_TRUE(eventually([&] { return frames_of(first.out_so_far()).size() == expected.size(); }));
  EXPECT_EQ(frames_of(first.out_so_far()), expected);
  EXPECT_THAT(lines_of(first.out_so_far()), ::testing::Not(::testing::Contains(HasSubstr("retired"))));
}

// A missing line gives -1, which fails a check for a least waiting time.
long after_ms(const Finished& r) { return std::atol(value_of(r.out, "after-ms").value_or("-1").c_str()); }

TEST_F(DesktopStart, APrimaryThatNeverAnswersMakesAGuestAfterTheBudget) {
  // The lock and a listening socket, but nobody accepts.
  auto held = ipc::server::bind(endpoint());
  // Two checks: bind did not fail, and it gave a listener, which means the lock was won.
  ASSERT_TRUE(held && *held);
  // Beside it, a start with a budget far beyond any load: the start with the
  // default budget must be a guest while that one still waits, however slow
  // the machine.
  Process& patient = running({"B", "A"}, "run", {{"QUIBC_PROBE_BUDGET_MS", "300000"}});
  // The kernel completes connections to a listening socket without an accept, so this start
  // connects, sends its frame and then waits for a reply until its budget runs out.
  Finished r = desktop({"A", "B"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(value_of(r.out, "role"), "guest");
  EXPECT_EQ(r.err, "");
  EXPECT_GE(after_ms(r), 2400);
  // This is the upper bound, made without a clock: the default start is done while the patient
  // one, begun earlier, has no role yet.
  EXPECT_EQ(value_of(patient.out_so_far(), "role"), std::nullopt) << "the long budget ended as soon";
  // It tried once, and its frame got through whole.
  const int listening = (*held)->listener.fd();
  std::size_t tries = 0;
  // A poll without waiting returns 1 as long as a connection is queued. What a client sent stays
  // readable after it has exited, so its frame can still be checked here.
  for (pollfd p{listening, POLLIN, 0}; ::poll(&p, 1, 0) == 1;) {
    ipc::UniqueFd conn(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    ipc::SocketSource source(conn.get(), ipc::Clock::now() + 60s);
    auto frame = pr::read_request(source);
    ASSERT_TRUE(frame) << frame.error().message();
    // The bool adds 0 or 1. The patient start asks for B and A, so a frame of its own in the queue
    // is not counted.
    tries += frame->body == pr::RequestBody{pr::Compare{abs("A"), abs("B")}};
  }
  EXPECT_EQ(tries, 1u);
  // Without the listener the patient start is a guest too.
  held->reset();
  Finished waited = patient.finish();
  EXPECT_EQ(value_of(waited.out, "role"), "guest");
}

TEST_F(DesktopStart, ARefusingPrimaryMakesAGuestAtOnce) {
  auto held = ipc::server::bind(endpoint());
  ASSERT_TRUE(held && *held);
  // The handler answers through the sender, which the send uses up, so a request gets one answer.
  // The listener is moved into the server, and handle stays in scope while the start runs.
  auto handle = ipc::server::serve(std::move(**held), [](pr::RequestFrame, base::ReplySender<ipc::server::Dispatch> a) {
    (void)std::move(a).send(ipc::server::Reject{pr::reason::kCannot, "too many pending requests"});
    return true;
  });
  // A budget far beyond any load: a guest at once is one well within it.
  Finished r = desktop({"A", "B"}, {{"QUIBC_PROBE_BUDGET_MS", "300000"}});
  EXPECT_EQ(value_of(r.out, "role"), "guest");
  EXPECT_EQ(r.err, "");
  // Half of the 300000 ms budget: the guest role came from the refusal, not from the budget
  // running out.
  EXPECT_LT(after_ms(r), 150000);
}

TEST_F(DesktopStart, AKilledPrimaryLeavesASocketTheNextStartReplaces) {
  Process& first = primary();
  // A hard kill gives the process no chance to tidy up. Its lock still goes, because the kernel
  // drops it with the process.
  first.kill_hard();
  (void)first.finish();
  fs::path socket = endpoint().socket_path;
  ASSERT_TRUE(fs::is_socket(socket)) << "the killed primary's socket file stays behind";
  EXPECT_FALSE(ipc::client::connect_path(socket)) << "and nobody listens on it";
  // The leftover socket file must not count as a living primary; this start takes the freed lock
  // and puts its own socket there.
  Process& second = primary();
  EXPECT_EQ(value_of(second.out_so_far(), "role"), "primary");
  Finished r = desktop({"A", "B"});
  EXPECT_EQ(r.out, "run\n");
  EXPECT_TRUE(eventually([&] { return frames_of(second.out_so_far()).size() == 1; }));
}

TEST_F(DesktopStart, UnusableEndpointsRunSolo) {
  // A runtime folder whose socket path would pass the limit.
  fs::path deep = tmp_ / std::string(100, 'd');
  fs::create_directories(deep);
  Finished r = desktop({"A", "B"}, {{"XDG_RUNTIME_DIR", deep.native()}});
  EXPECT_EQ(value_of(r.out, "role"), "solo");
  EXPECT_EQ(r.err, "");

  // A folder where the lock file belongs: bind fails with an error.
  fs::create_directories(endpoint().lock_path);
  r = desktop({"A", "B"});
  EXPECT_EQ(value_of(r.out, "role"), "solo");
  EXPECT_THAT(r.err, StartsWith("warning: could not claim the single-instance endpoint: "));
  // The system's reason is part of the warning and must not spread it over a second line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(DesktopStart, APrivateFolderOfAnotherUserRunsSolo) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  // The name must match the private folder the endpoint uses for this user, or the probe would
  // simply make its own.
  fs::path folder = run_ / ("quibra-" + std::to_string(::getuid()));
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // Root can enter the folder whatever its owner or mode, so a solo role can only come from a
  // check of the owner, not from a denied access.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  Finished r = desktop({"A", "B"});
  EXPECT_EQ(value_of(r.out, "role"), "solo");
  EXPECT_EQ(r.err, "");
}

// A client that speaks to the elected primary directly.
class RawClient {
 public:
  // Throws when nobody listens, which ends the test at this point.
  explicit RawClient(const fs::path& socket) : fd_(ipc::client::connect_path(socket).value()) {}
  // A failed ASSERT leaves only this method; the test itself runs on to its next check.
  void send(std::string_view bytes) { ASSERT_TRUE(ipc::write_all(fd_.get(), bytes)); }
  pr::ProtocolResult<pr::Reply> reply(std::chrono::milliseconds limit) {
    // The limit counts from this call and covers the whole reply, not each read.
    ipc::SocketSource source(fd_.get(), ipc::Clock::now() + limit);
    return pr::read_reply(source);
  }

 private:
  ipc::UniqueFd fd_;
};

TEST_F(DesktopStart, AnOversizedArgumentIsRefusedAtOnceAndThePrimaryServesOn) {
  // The frame's read limit is far longer than the client waits: the refusal
  // can only come at once, never from waiting for the rest of the frame.
  Process& first = primary({{"QUIBC_PROBE_READ_MS", "300000"}});
  RawClient client(endpoint().socket_path);
  // The request announces two arguments, then a first length of 4294967295 bytes, and sends none
  // of them. The primary must refuse on the length alone.
  client.send(ipc::testing::Bytes().header().request(2, 0, 2).u<std::uint32_t>(0xffffffffu));
  auto reply = client.reply(60s);
  ASSERT_TRUE(reply) << reply.error().message();
  // Checked with ASSERT because std::get throws on any other reply.
  ASSERT_TRUE(std::holds_alternative<pr::Rejected>(*reply));
  EXPECT_EQ(std::get<pr::Rejected>(*reply).reason, pr::reason::kMalformed);
  Finished r = desktop({"A", "B"});
  EXPECT_EQ(r.out, "run\n");
  // One frame in total: the refused request never reached the shell.
  EXPECT_TRUE(eventually([&] { return frames_of(first.out_so_far()).size() == 1; }));
}

TEST_F(DesktopStart, AHalfFrameEndsAtItsDeadlineWhileOtherStartsAreDelivered) {
  Process& first = primary({{"QUIBC_PROBE_READ_MS", "1000"}});
  RawClient client(endpoint().socket_path);
  // Taken before the send, so the measured time cannot be shorter than the primary's own wait.
  auto started = Clock::now();
  // One of the two announced arguments is sent and the connection stays open, so the primary can
  // only wait for the rest.
  client.send(ipc::testing::Bytes().header().request(2, 0, 2).arg("/half"));
  Finished r = desktop({"A", "B"});
  EXPECT_EQ(r.out, "run\n");
  auto reply = client.reply(60s);
  auto took = Clock::now() - started;
  ASSERT_TRUE(reply) << reply.error().message();
  ASSERT_TRUE(std::holds_alternative<pr::Rejected>(*reply));
  EXPECT_EQ(std::get<pr::Rejected>(*reply).reason, pr::reason::kMalformed);
  // A little under the 1000 ms limit, to leave room for differences in timing.
  EXPECT_GE(took, 900ms);
  // The limit the primary has without QUIBC_PROBE_READ_MS ends it only later.
  EXPECT_LT(took, ipc::server::Limits{}.read);
  EXPECT_TRUE(eventually([&] { return frames_of(first.out_so_far()).size() == 1; }));
  EXPECT_EQ(frames_of(first.out_so_far()).front(), "frame verb=2 flags=0 args=" + abs("A") + "|" + abs("B"));
}

TEST_F(DesktopStart, WaylandGuard) {
  // Every case runs solo: the guard comes before the election.
  auto listening = ipc::server::create_listener(tmp_ / "wl-0");
  ASSERT_TRUE(listening);
  // A socket in the working folder must not count for a relative value.
  auto in_cwd = ipc::server::create_listener(data_ / "wayland-0");
  ASSERT_TRUE(in_cwd);
  const std::string error =
      "error: WAYLAND_DISPLAY is set but the compositor socket is unreachable, and DISPLAY is not set. Start under a "
      "working Wayland or X11 session.\n";
  struct Case {
    Env set;
    std::vector<std::string> unset;
    int status;
    std::string err;
    // The number of "run" lines: a re-run replaces the process but keeps its output, so 2 means
    // one restart.
    int runs;
    std::string wayland;  // what the last run saw
  };
  // An absolute value needs no runtime folder, a plain name is looked up in it, and an empty value
  // means no Wayland at all. An empty DISPLAY or XDG_RUNTIME_DIR counts as unset. In the last case
  // the restart fails, so the same process carries on, with one run and its variable unchanged.
  const Case cases[] = {
      {{{"WAYLAND_DISPLAY", (tmp_ / "wl-0").native()}}, {"XDG_RUNTIME_DIR", "DISPLAY"}, 0, "", 1,
       (tmp_ / "wl-0").native()},
      {{{"WAYLAND_DISPLAY", "wl-0"}, {"XDG_RUNTIME_DIR", tmp_.native()}}, {"DISPLAY"}, 0, "", 1, "wl-0"},
      {{{"WAYLAND_DISPLAY", ""}}, {"DISPLAY"}, 0, "", 1, ""},
      {{{"WAYLAND_DISPLAY", "wayland-9"}, {"DISPLAY", ":0"}},
       {},
       0,
       "warning: WAYLAND_DISPLAY=\"wayland-9\" is unreachable; restarting under X11 (DISPLAY is set)\n",
       2,
       "unset"},
      {{{"WAYLAND_DISPLAY", "wayland-9"}, {"DISPLAY", ""}}, {}, 1, error, 1, ""},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {"XDG_RUNTIME_DIR", "DISPLAY"}, 1, error, 1, ""},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", ""}}, {"DISPLAY"}, 1, error, 1, ""},
      {{{"WAYLAND_DISPLAY", "w\"\x1b"}, {"DISPLAY", ":0"}, {"QUIBC_PROBE_EXE", "/nonexistent/quibc-desktop"}},
       {},
       0,
       "warning: WAYLAND_DISPLAY=\"w\\\"\\u{1b}\" is unreachable; restarting under X11 (DISPLAY is set)\n"
       "failed to re-exec without WAYLAND_DISPLAY: no such file or directory\n",
       1,
       "w\"\x1b"},
  };
  for (const auto& c : cases) {
    Env set = c.set;
    // Solo mode keeps the election out, so the cases cannot affect each other.
    set["QUIBC_JIG"] = "1";
    Finished r = desktop({"A", "B"}, set, c.unset);
    std::string what = c.set.begin()->second;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(count_of(r.out, "run"), c.runs) << what;
    if (c.status == 0) {
      EXPECT_EQ(value_of(r.out, "role"), "solo") << what;
      EXPECT_EQ(value_of(r.out, "wayland"), c.wayland) << what;
      // The arguments survive the re-run as they were.
      EXPECT_EQ(value_of(r.out, "uri"), "quibc://compare?left=A&right=B") << what;
    } else {
      EXPECT_EQ(value_of(r.out, "role"), std::nullopt);
    }
  }
}

TEST_F(DesktopStart, VirtioGuard) {
  // The link dangles on purpose: the driver's name is taken from the target's text, which need not
  // exist.
  auto card = [&](const std::string& name, const std::string& target) {
    fs::create_directories(tmp_ / "drm" / name / "device");
    fs::create_symlink(target, tmp_ / "drm" / name / "device" / "driver");
  };
  card("card0-Virtual-1", "../../../bus/virtio/drivers/virtio_gpu");
  // Only icd1 gets a driver file, so the search has to pass over an empty folder to find it.
  for (int i = 0; i < 3; ++i) fs::create_directories(tmp_ / ("icd" + std::to_string(i)));
  const std::string icd = (tmp_ / "icd1" / "lvp_icd.json").native();
  const Env roots = {{"QUIBC_PROBE_DRM", (tmp_ / "drm").native()},
                     {"QUIBC_PROBE_ICD", (tmp_ / "icd0").native() + ":" + (tmp_ / "icd1").native() + ":" +
                                             (tmp_ / "icd2").native()},
                     {"QUIBC_JIG", "1"}};
  auto start = [&](const Env& extra = {}) {
    Env env = roots;
    for (const auto& [k, v] : extra) env[k] = v;
    return desktop({"--pick", "A"}, env);
  };
  write_file(icd, "{}");
  // Only a connector looks like Virtio: never read.
  Finished r = start();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count_of(r.out, "run"), 1);

  card("card0", "../../../bus/virtio/drivers/virtio_gpu");
  const std::string warning = "warning: DRM device looks like Virtio-GPU; using lavapipe ICD at " + icd +
                              " (set QUIBC_ALLOW_VIRTIO_VULKAN=1 to try the host ICD)\n";
  r = start();
  EXPECT_EQ(r.err, warning);
  // Two runs and no more: the guard must not fire again in the program it has just started.
  EXPECT_EQ(count_of(r.out, "run"), 2);
  EXPECT_EQ(value_of(r.out, "icd"), icd);
  EXPECT_EQ(value_of(r.out, "pick"), "A");

  // The presence of either variable turns the guard off, whatever its value; even "0" and an empty
  // string do.
  for (const Env& skip : {Env{{"QUIBC_ALLOW_VIRTIO_VULKAN", "0"}}, Env{{"VK_ICD_FILENAMES", ""}}}) {
    r = start(skip);
    EXPECT_EQ(r.err, "") << skip.begin()->first;
    EXPECT_EQ(count_of(r.out, "run"), 1);
  }

  // When the restart fails the start continues in the same process and leaves the driver choice
  // alone, so "icd" stays unset.
  r = start({{"QUIBC_PROBE_EXE", "/nonexistent/quibc-desktop"}});
  EXPECT_EQ(r.err, warning + "failed to re-exec with lavapipe ICD: no such file or directory\n");
  EXPECT_EQ(value_of(r.out, "role"), "solo");
  EXPECT_EQ(value_of(r.out, "icd"), "unset");

  // Without a lavapipe file there is nothing to restart with, so the guard stays silent although
  // the card still matches.
  fs::remove(icd);
  r = start();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count_of(r.out, "run"), 1);
  EXPECT_EQ(value_of(r.out, "role"), "solo");
}

TEST_F(DesktopStart, UninstallRemovesTheToolsAndContactsNoInstance) {
  Process& first = primary();
  // The option counts at any place, even where --pick would take a path, and no window or election
  // follows.
  Finished r = desktop({"--pick", "--uninstall-cli-tools"}, {{"QUIBC_PROBE_UNINSTALL", "/u/bin/quibc:/l/quibc"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "run\nCommand line tools removed:\n  /u/bin/quibc\n  /l/quibc\n");
  EXPECT_EQ(r.err, "");
  r = desktop({"a", "--uninstall-cli-tools"}, {{"QUIBC_PROBE_UNINSTALL", "none"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "run\nNo command line tools were installed.\n");
  // A failure goes to the error stream with status 1; the output stream then has no report at all.
  r = desktop({"--uninstall-cli-tools"}, {{"QUIBC_PROBE_UNINSTALL", "fail:the link is not ours"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "run\n");
  EXPECT_EQ(r.err, "Could not remove the command line tools: the link is not ours\n");
  EXPECT_EQ(frames_of(first.out_so_far()), std::vector<std::string>{});
}

// Without a stand-in the real removal runs: a link to a program named quibc
// goes, once; a link to another program stays.
TEST_F(DesktopStart, UninstallRemovesTheUsersQuibcLink) {
  const fs::path home = tmp_ / "home", bin = home / ".local" / "bin";
  fs::create_directories(bin);
  // The target does not exist; the link is judged by the file name it points to.
  fs::create_symlink("/elsewhere/quibc", bin / "quibc");
  // Both variables point below tmp_, because the real removal would otherwise work on the home of
  // whoever runs the tests.
  const Env env{{"HOME", home.native()}, {"XDG_DATA_HOME", (home / "data").native()}};
  Finished r = desktop({"--uninstall-cli-tools"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "run\nCommand line tools removed:\n  " + (bin / "quibc").native() + "\n");
  // is_symlink looks at the link itself. An exists check would be false for this dangling link
  // even before the removal.
  EXPECT_FALSE(fs::is_symlink(bin / "quibc"));
  r = desktop({"--uninstall-cli-tools"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "run\nNo command line tools were installed.\n");

  // Same place and name as before, but the target is called "other", so the link belongs to
  // somebody else and must stay.
  fs::create_symlink("/elsewhere/other", bin / "quibc");
  r = desktop({"--uninstall-cli-tools"}, env);
  EXPECT_EQ(r.out, "run\nNo command line tools were installed.\n");
  EXPECT_TRUE(fs::is_symlink(bin / "quibc"));
}

// The file-manager entries and the launcher go with the link, and the setting
// that would put the entries back at the next launch is turned off.
TEST_F(DesktopStart, UninstallRemovesTheEntriesAndTheLauncherToo) {
  const fs::path home = tmp_ / "home", bin = home / ".local" / "bin", profile = tmp_ / "profile";
  fs::create_directories(bin);
  fs::create_symlink("/elsewhere/quibc", bin / "quibc");
  // These folders are what makes the installer see the three file managers; with the launcher that
  // gives the four files asserted below.
  for (const char* d : {".config/Thunar", ".local/share/nemo", ".local/share/kio"}) fs::create_directories(home / d);
  // Uses the same home as the probe's environment below, so the removal looks where these files
  // were written.
  const app::file_manager::IntegrationEnv entries{"/elsewhere/quibc", home, false, "/elsewhere/quibc-desktop",
                                                  std::nullopt, std::nullopt};
  const auto installed = app::file_manager::install_in(entries, false);
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->files.size(), 4u);  // Nemo, Thunar, Dolphin and the launcher
  const Env env{{"HOME", home.native()}, {"QUIBC_PROFILE_DIR", profile.native()}};
  Finished r = desktop({"--uninstall-cli-tools"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want = "run\nCommand line tools removed:\n  " + (bin / "quibc").native() + "\n";
  // The report names the link first, then the files in the order the installer gave them.
  for (const fs::path& f : installed->files) want += "  " + f.native() + "\n";
  EXPECT_EQ(r.out, want);
  // Asks whether a file is still recognised as ours, not whether it exists.
  for (const fs::path& f : installed->files)
    EXPECT_EQ(std::holds_alternative<app::file_manager::linux::Launcher::NotOurs>(
                  app::file_manager::linux::read_launcher(f).value),
              true)
        << f;
  std::ifstream saved(profile / "settings.json");
  const std::string settings{std::istreambuf_iterator<char>(saved), {}};
  // A plain text search, so it depends on the exact spacing the settings are written with.
  EXPECT_NE(settings.find("\"file_manager_item\": false"), std::string::npos) << settings;

  r = desktop({"--uninstall-cli-tools"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "run\nNo command line tools were installed.\n");
}

TEST_F(DesktopStart, QuibcRemovesTheToolsThroughTheEntryBesideIt) {
  // The tool must lie in the same folder as quibc-desktop, because it starts the entry it finds
  // beside itself.
  place(QUIBC_TOOL, bin_ / "quibc");
  struct Case {
    std::string how;
    int status;
  };
  // The tool does not pass a failure's status through: the entry ends with 1, and quibc turns that
  // into 3.
  for (const Case& c : {Case{"/u/bin/quibc", 0}, Case{"none", 0}, Case{"fail:not ours", 3}}) {
    // The variable is set for quibc only, so it takes effect because the entry inherits the tool's
    // environment.
    Process p({(bin_ / "quibc").native(), "--uninstall-cli-tools"}, env_with({{"QUIBC_PROBE_UNINSTALL", c.how}}),
              data_, tmp_);
    Finished r = p.finish();
    EXPECT_EQ(r.status, c.status) << c.how << "\n" << r.err;
  }
}

}  // namespace
}  // namespace quibra::desktop
