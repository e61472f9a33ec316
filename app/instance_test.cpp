/*
 * Tests the translation functions by table and the election against real endpoints in a temporary
 * runtime folder. The Elect fixture plays both sides in one process: serve() becomes primary and
 * records the frames it receives, and run() then starts further elections and captures what they
 * print. The election is steered through environment variables, so SetUp clears them and a test
 * sets its own only after serve() where the primary must not be affected. The joined paths
 * expected in the frames come from the fixed working folder "/w".
 */
#include "app/instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

#include "ipc/endpoint.h"
#include "ipc/stream.h"

namespace quibra::app::instance {
namespace {

namespace fs = std::filesystem;
namespace pr = ipc::protocol;
using namespace std::chrono_literals;

// value() throws on a link that does not parse, so a mistyped test link fails the test instead of
// passing as some other request.
QuibraURI link(std::string_view text) { return QuibraURI::parse(text).value(); }

TEST(RequestForStartup, EachRequestAndItsFrame) {
  using Paths = std::vector<fs::path>;
  struct Case {
    StartupRequest start;
    pr::RequestBody body;
  };
  // Relative paths are joined to "/w" and tidied: "../r" becomes "/w/../r" and then "/r", while
  // "/x/b" is already absolute and stays.
  const Case cases[] = {
      // Pick wins over a link; the bytes stay as typed, only joined on.
      {{link("quibc://start"), Paths{"a", "/x/b", "\xff"}}, pr::Paths{{"/w/a", "/x/b", "/w/\xff"}}},
      {{std::nullopt, std::nullopt}, pr::Start{}},
      {{link("quibc://start"), std::nullopt}, pr::Start{}},
      {{link("quibc://settings"), std::nullopt}, pr::Start{}},
      {{QuibraURI{QuibraURI::Compare{"l", "/r"}}, std::nullopt}, pr::Compare{"/w/l", "/r"}},
      {{QuibraURI{QuibraURI::Explore{"/e", std::nullopt}}, std::nullopt}, pr::Explore{"/e", std::nullopt}},
      {{QuibraURI{QuibraURI::Repo{"../r", std::nullopt}}, std::nullopt}, pr::Repo{"/r", std::nullopt}},
      {{QuibraURI{QuibraURI::Repo{"/r", "main"}}, std::nullopt}, pr::Repo{"/r", "main"}},
  };
  for (const auto& c : cases) {
    pr::RequestFrame frame = request_for_startup(c.start, "/w");
    EXPECT_EQ(frame.body, c.body);
    EXPECT_FALSE(frame.wait);
    // request_for_startup leaves new_window alone even when the start asks for it; elect sets it
    // on the frame afterwards.
    EXPECT_FALSE(frame.new_window);
    // What the primary reads back is the same request: a missing side or
    // selection travels as an empty argument.
    auto bytes = pr::encode_request(frame);
    // ASSERT, as the next line dereferences the result.
    ASSERT_TRUE(bytes);
    ipc::MemorySource source(*bytes);
    auto back = pr::read_request(source);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, frame);
  }
}

TEST(UriForRequest, OneRowPerVerb) {
  struct Case {
    pr::RequestBody body;
    std::optional<QuibraURI> uri;
  };
  const Case cases[] = {
      {pr::Ping{}, std::nullopt},
      {pr::Start{}, QuibraURI{}},
      // The bytes are taken as paths, unchanged, invalid text included.
      {pr::Compare{"rel/a", "/b/\xff"}, QuibraURI{QuibraURI::Compare{"rel/a", "/b/\xff"}}},
      {pr::Explore{"/e", std::nullopt}, QuibraURI{QuibraURI::Explore{"/e", std::nullopt}}},
      {pr::Explore{std::nullopt, "/r"}, QuibraURI{QuibraURI::Explore{std::nullopt, "/r"}}},
      {pr::Repo{"/r", std::nullopt}, QuibraURI{QuibraURI::Repo{"/r", std::nullopt}}},
      {pr::Repo{"/r\xfe", "ma\xffin"}, QuibraURI{QuibraURI::Repo{"/r\xfe", "ma\uFFFDin"}}},
      {pr::Paths{{"/a", "/b"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = uri_for_request(c.body);
    // The verb number in the message tells which row failed, since the rows have no names.
    EXPECT_EQ(got, c.uri) << static_cast<int>(pr::verb_of(c.body));
    // paths_equal compares components; the bytes must match exactly too.
    if (got && c.uri) {
      EXPECT_EQ(got->to_uri_string(), c.uri->to_uri_string());
    }
  }
}

TEST(EnvironmentWords, FalseWordsAndTheSwitch) {
  // The rows cover case and surrounding white space: " False " is trimmed to "False" and lowered
  // to "false" before the comparison.
  for (const char* v : {"0", "no", "OFF", " False ", "\tno\n"}) {
    EXPECT_TRUE(is_false_word(v)) << v;
    EXPECT_FALSE(switch_on(v)) << v;
  }
  // Whole words are compared, not beginnings, so "0x" is not taken for "0".
  for (const char* v : {"1", "yes", "nein", "0x"}) {
    EXPECT_FALSE(is_false_word(v)) << v;
    EXPECT_TRUE(switch_on(v)) << v;
  }
  // Blank text is neither a false word nor on, so the two functions are not simply opposites.
  for (const char* v : {"", "   "}) {
    EXPECT_FALSE(is_false_word(v));
    EXPECT_FALSE(switch_on(v));
  }
  EXPECT_FALSE(is_false_word(std::nullopt));
  EXPECT_FALSE(switch_on(std::nullopt));
}

// A primary in this process: the endpoint comes from the test program's
// folder, in a runtime folder of the test's own.
class Elect : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qel-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable buffer,
    // which templ provides.
    runtime_ = ::mkdtemp(templ.data());
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::unsetenv("QUIBC_JIG");
    ::unsetenv("QUIBC_SINGLE_INSTANCE");
  }
  void TearDown() override {
    // The handler given to serve() uses mutex_ and frames_. Both are declared after server_ and so
    // are destroyed before it; the handle is therefore dropped here, while they still exist, and
    // before the runtime folder goes.
    server_.reset();
    ::unsetenv("QUIBC_JIG");
    ::unsetenv("QUIBC_SINGLE_INSTANCE");
    ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // The error code overload does not throw for a failed removal, so cleaning up cannot fail a
    // test.
    fs::remove_all(runtime_, ec);
  }

  struct Outcome {
    Election election;
    std::string err;
  };
  // Runs one election from "/w" and returns its result with all it printed. An empty start asks
  // for a plain Start.
  Outcome run(const StartupRequest& start, std::chrono::milliseconds budget = kElectionBudget) {
    // A temporary file stands in for stderr; it is closed and deleted when the pointer goes, also
    // on an early exit.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    auto e = elect(start, "/w", err.get(), budget);
    std::fflush(err.get());
    // Back to the beginning, or the reads below would start at the end of what elect wrote and
    // find nothing.
    std::rewind(err.get());
    std::string text;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, err.get())) text.append(buf, n);
    return {std::move(e), text};
  }

  // Becomes primary and serves: accepts, or rejects with reason 2.
  void serve(bool reject = false) {
    auto first = run({});
    // ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(std::holds_alternative<Primary>(first.election));
    EXPECT_EQ(first.err, "");
    server_.emplace(ipc::server::serve(
        std::move(std::get<Primary>(first.election).listener),
        [this, reject](pr::RequestFrame frame, base::ReplySender<ipc::server::Dispatch> answer) {
          {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is sent, so once a start has been told Delivered its
            // frame is already in frames().
            frames_.push_back(frame);
          }
          if (reject) {
            std::move(answer).send(ipc::server::Reject{pr::reason::kCannot, "too many pending requests"});
          } else {
            std::move(answer).send(ipc::server::Accept{1, std::nullopt});
          }
          return true;
        }));
  }
  // Returns a copy made under the lock, so a test can inspect it while the handler adds more.
  std::vector<pr::RequestFrame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  ipc::endpoint::Endpoint endpoint() const { return ipc::endpoint::Endpoint::for_current_exe().value(); }

  fs::path runtime_;
  std::optional<ipc::server::ServerHandle> server_;
  std::mutex mutex_;
  std::vector<pr::RequestFrame> frames_;
};

// new_window is left out and so false; a test that needs it copies this value and sets it.
const StartupRequest kCompare{QuibraURI{QuibraURI::Compare{"a", "b"}}, std::nullopt};

TEST_F(Elect, FirstIsPrimarySecondIsDelivered) {
  serve();
  auto second = run(kCompare);
  EXPECT_TRUE(std::holds_alternative<Delivered>(second.election));
  EXPECT_EQ(second.err, "");
  auto got = frames();
  // The primary's own start is not sent as a frame, so the second start's is the only one. ASSERT
  // guards the index below.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (pr::RequestFrame{pr::Compare{"/w/a", "/w/b"}, false, false}));

  // A settings link asks for the start link; an explore link with one side
  // sends the other empty.
  EXPECT_TRUE(std::holds_alternative<Delivered>(run({link("quibc://settings"), std::nullopt}).election));
  EXPECT_TRUE(std::holds_alternative<Delivered>(
      run({QuibraURI{QuibraURI::Explore{"/l", std::nullopt}}, std::nullopt}).election));
  got = frames();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].body, pr::RequestBody{pr::Start{}});
  EXPECT_EQ(got[2].body, (pr::RequestBody{pr::Explore{"/l", std::nullopt}}));
}

TEST_F(Elect, JigRunsSoloEvenBesideAPrimary) {
  // Becomes primary while the variable is still unset; with the jig on, this first run would
  // itself be Solo.
  serve();
  struct Case {
    const char* value;
    bool solo;
  };
  const Case cases[] = {{"1", true}, {"yes", true}, {" FALSE ", false}, {"", false}, {"  ", false}};
  for (const auto& c : cases) {
    ::setenv("QUIBC_JIG", c.value, 1);
    auto r = run(kCompare);
    EXPECT_EQ(std::holds_alternative<Solo>(r.election), c.solo) << "'" << c.value << "'";
    if (!c.solo) {
      EXPECT_TRUE(std::holds_alternative<Delivered>(r.election)) << "'" << c.value << "'";
    }
    EXPECT_EQ(r.err, "");
  }
  // Only the three rows that are not solo, " FALSE ", "" and "  ", reach the primary; "1" and
  // "yes" send nothing.
  EXPECT_EQ(frames().size(), 3u);
}

TEST_F(Elect, RetiredSingleInstanceVariable) {
  serve();
  struct Case {
    const char* value;
    bool new_window_option;
    std::string err;
    bool new_window;
  };
  const std::string line = "QUIBC_SINGLE_INSTANCE is retired; opening in a new window as --new-window would\n";
  // "No" turns the new window on and prints the note. "1" and "" are not false words and change
  // nothing. "off" beside an explicit new window stays quiet, because the option already asks for
  // it.
  const Case cases[] = {{"No", false, line, true}, {"1", false, "", false}, {"", false, "", false},
                        {"off", true, "", true}};
  for (const auto& c : cases) {
    ::setenv("QUIBC_SINGLE_INSTANCE", c.value, 1);
    StartupRequest start = kCompare;
    start.new_window = c.new_window_option;
    auto r = run(start);
    EXPECT_TRUE(std::holds_alternative<Delivered>(r.election));
    EXPECT_EQ(r.err, c.err) << c.value;
    // The last frame is the one this row sent, as the frames of earlier rows stay in the list.
    EXPECT_EQ(frames().back().new_window, c.new_window) << c.value;
  }
}

TEST_F(Elect, SingleInstanceOffWithoutPrimaryIsPrimary) {
  ::setenv("QUIBC_SINGLE_INSTANCE", "0", 1);
  auto r = run(kCompare);
  // The bind succeeds, so elect returns before it reads the variable: no note is printed.
  EXPECT_TRUE(std::holds_alternative<Primary>(r.election));
  EXPECT_EQ(r.err, "");
}

TEST_F(Elect, RefusingPrimaryMakesAGuestAtOnce) {
  serve(/*reject=*/true);
  // A budget far beyond any load: a guest at once is one well within it.
  constexpr auto kBudget = 300s;
  auto start = ipc::Clock::now();
  auto r = run(kCompare, kBudget);
  EXPECT_TRUE(std::holds_alternative<Guest>(r.election));
  // Elapsed time must stay below 150 s, half the budget, which a start that waited out the 300 s
  // would miss.
  EXPECT_LT(ipc::Clock::now() - start, kBudget / 2);
  EXPECT_EQ(r.err, "");
}

TEST_F(Elect, SilentPrimaryMakesAGuestAfterTheBudget) {
  // Holds the lock and listens, but never accepts or answers.
  auto first = run({});
  // Without serve() nobody accepts, yet the kernel completes connections to a listening socket, so
  // an election can connect, send its frame and then wait for an answer.
  ASSERT_TRUE(std::holds_alternative<Primary>(first.election));
  // Beside it, an election with a budget far beyond any load: the one that
  // ends first must be the one whose budget ran out, however slow the machine.
  auto patient = std::async(std::launch::async, [this] { return run({}, 300s); });
  auto start = ipc::Clock::now();
  // The future of std::async waits for its task when destroyed, so leaving the test early would
  // block until both elections had ended.
  auto quick = std::async(std::launch::async, [this] { return run(kCompare); });
  // The bound of 62.5 s turns an election that never ends into a failed check rather than an
  // endless wait here.
  const bool ended = quick.wait_for(kElectionBudget + 60s) == std::future_status::ready;
  auto took = ipc::Clock::now() - start;
  EXPECT_TRUE(ended) << "the default budget never ended the wait";
  EXPECT_EQ(patient.wait_for(0s), std::future_status::timeout) << "the long budget ended as soon";
  // The quick one tried once, and its frame got through whole. (No ASSERT
  // before the listener closes: the patient one would hold the test.)
  const int listening = std::get<Primary>(first.election).listener.listener.fd();
  std::vector<pr::RequestFrame> waiting;
  // A zero timeout takes only the connections already queued and ends the loop once none is left.
  for (pollfd p{listening, POLLIN, 0}; ::poll(&p, 1, 0) == 1;) {
    ipc::UniqueFd conn(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    // The read has its own deadline, so a connection that sent only part of a frame cannot hold
    // the test for good.
    ipc::SocketSource source(conn.get(), ipc::Clock::now() + 60s);
    auto frame = pr::read_request(source);
    EXPECT_TRUE(frame) << frame.error().message();
    if (!frame) break;
    // The patient election sends Start and the quick one Compare, so leaving out Start leaves just
    // the quick one's frames.
    if (!std::holds_alternative<pr::Start>(frame->body)) waiting.push_back(*frame);
  }
  EXPECT_EQ(waiting.size(), 1u) << "connections of the quick election";
  if (!waiting.empty()) {
    EXPECT_EQ(waiting[0], (pr::RequestFrame{pr::Compare{"/w/a", "/w/b"}, false, false}));
  }
  // Closing the listener ends the patient one's wait.
  first.election = Solo{};
  // Asked for only after the listener is closed; before that, get() could wait for up to 300 s.
  EXPECT_TRUE(std::holds_alternative<Guest>(patient.get().election));
  auto r = quick.get();
  EXPECT_TRUE(std::holds_alternative<Guest>(r.election));
  EXPECT_EQ(r.err, "");
  // 100 ms below the 2500 ms budget, to leave room for rounding and for clocks read at different
  // moments.
  EXPECT_GE(took, 2400ms);
}

TEST_F(Elect, UnusableEndpointRunsSolo) {
  // A folder in the lock file's place: bind fails with an error.
  fs::path lock = endpoint().lock_path;
  // A folder cannot be opened as a lock file, so the endpoint is found but claiming it fails,
  // which is the case that prints a warning.
  fs::create_directories(lock);
  auto r = run(kCompare);
  EXPECT_TRUE(std::holds_alternative<Solo>(r.election));
  EXPECT_TRUE(r.err.starts_with("warning: could not claim the single-instance endpoint: ")) << r.err;
  // One line break in all: the note must fit on a single line whatever the error text says.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  fs::remove(lock);

  // A socket path beyond the limit: solo, and nothing said.
  fs::path deep = runtime_ / std::string(90, 'd');
  // A Linux socket path has room for 108 bytes. With /tmp as the temporary folder,
  // "/tmp/qel-XXXXXX/" and the 90 letters already take 106, before the endpoint adds its own
  // names.
  fs::create_directories(deep);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  r = run(kCompare);
  EXPECT_TRUE(std::holds_alternative<Solo>(r.election));
  // Silence shows that the endpoint lookup failed, since a failed bind would have printed the
  // warning.
  EXPECT_EQ(r.err, "");
}

TEST_F(Elect, PrivateFolderOfAnotherUserRunsSolo) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  // Looked up before the owner changes, as the lookup is expected to fail afterwards.
  fs::path folder = endpoint().socket_path.parent_path();
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto r = run(kCompare);
  EXPECT_TRUE(std::holds_alternative<Solo>(r.election));
  // Again no warning: the folder is turned down before any bind is tried.
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quibra::app::instance
