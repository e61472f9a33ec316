// The instance protocol between two real processes: the primary runs in the
// test peer program, the test is the client (or the other way round).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ipc/client.h"
#include "ipc/server.h"
#include "ipc/testdata/support.h"
#include "quibra_test_paths.h"

namespace quibra::ipc {
namespace {

namespace fs = std::filesystem;
namespace pr = protocol;
using namespace std::chrono_literals;
using client::Accepted;
using client::Failed;
using client::Rejected;
using testing::Bytes;
using testing::Child;
using testing::TempDir;

class InstanceTest : public ::testing::Test {
 protected:
  // The peer program is given the same folder and scope as arguments, so both processes have to
  // derive the same socket path from them.
  void SetUp() override {
    auto e = endpoint::Endpoint::for_scope_in(dir_.path(), kScope);
    ASSERT_TRUE(e) << e.error().message;
    endpoint_ = *e;
  }

  // Blocks until the peer prints "ready", so a test can connect straight away without retrying.
  // Extra arguments go at the end of the peer's command line.
  std::unique_ptr<Child> primary(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {QUIBRA_IPC_PEER, "serve", dir_.path().string(), kScope};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto child = std::make_unique<Child>(argv);
    EXPECT_EQ(child->line(), "ready");
    return child;
  }

  // Sends raw bytes and reads one reply.
  pr::ProtocolResult<pr::Reply> exchange(std::string_view bytes) {
    // Bypasses hand_off because its typed request cannot express a foreign version or a false
    // length. The deadline keeps a missing reply from hanging the test.
    auto conn = client::connect(endpoint_);
    EXPECT_TRUE(conn);
    EXPECT_TRUE(write_all(conn->get(), bytes));
    SocketSource source(conn->get(), Clock::now() + 60s);
    return pr::read_reply(source);
  }

  // Budgets here are generous: only the silent-server case measures one.
  static constexpr auto kBudget = 60s;
  static constexpr const char* kScope = "1-0123456789abcdef";
  TempDir dir_;
  endpoint::Endpoint endpoint_;
};

// Text for assertion messages. The last line relies on Failed being the one alternative left,
// since std::get throws on a mismatch.
std::string describe(const client::HandOff& h) {
  if (auto* a = std::get_if<Accepted>(&h)) return "accepted " + std::to_string(a->session);
  if (auto* r = std::get_if<Rejected>(&h)) return "rejected " + std::to_string(r->reason) + " " + r->message;
  return "failed " + std::get<Failed>(h).error.message;
}

// Follows session numbers through one primary: a ping reports 0 and uses none up, so the two
// compares get 1 and 2.
TEST_F(InstanceTest, PrimaryAnswersPingAndCompare) {
  auto peer = primary();
  EXPECT_TRUE(client::is_running(endpoint_, kBudget));

  auto ping = client::hand_off(endpoint_, {pr::Ping{}}, kBudget);
  ASSERT_TRUE(std::holds_alternative<Accepted>(ping));
  EXPECT_EQ(std::get<Accepted>(ping).session, 0u);

  // The second initializer sets the frame's wait flag, which is why this answer carries a wait
  // object and the plain compare below does not.
  auto waited = client::hand_off(endpoint_, {pr::Compare{"/left", "/right"}, true}, kBudget);
  ASSERT_TRUE(std::holds_alternative<Accepted>(waited));
  auto& accepted = std::get<Accepted>(waited);
  EXPECT_EQ(accepted.session, 1u);
  ASSERT_TRUE(accepted.wait);

  auto plain = client::hand_off(endpoint_, {pr::Compare{"/l", "/r"}}, kBudget);
  ASSERT_TRUE(std::holds_alternative<Accepted>(plain));
  EXPECT_EQ(std::get<Accepted>(plain).session, 2u);
  EXPECT_FALSE(std::get<Accepted>(plain).wait);

  // Session 1 gets verdict 2, the numeric value of Verdict::Differences. Reading "ok" first
  // confirms that the peer has handled the command before the test blocks on the result.
  peer->send("verdict 1 2");
  EXPECT_EQ(peer->line(), "ok");
  EXPECT_EQ(std::move(*accepted.wait).wait_for_close(), pr::Verdict::Differences);

  // An orderly exit removes the socket file, unlike the killed primary in
  // StaleSocketOfADeadPrimaryIsCleanedUp.
  peer->send("exit");
  EXPECT_EQ(peer->wait(), 0);
  EXPECT_FALSE(fs::exists(endpoint_.socket_path));
}

TEST_F(InstanceTest, SixtyFifthConnectionIsTurnedAway) {
  auto peer = primary();
  // Holding the wait objects keeps all 64 requests pending. If they were dropped inside the loop,
  // the limit might not be reached.
  std::vector<client::SessionWait> waits;
  for (int i = 0; i < 64; ++i) {
    auto h = client::hand_off(endpoint_, {pr::Compare{"/a", "/b"}, true}, kBudget);
    ASSERT_TRUE(std::holds_alternative<Accepted>(h)) << i << ": " << describe(h);
    waits.push_back(std::move(*std::get<Accepted>(h).wait));
  }
  // Even a ping, which opens no session, is refused at the limit. Reason 2 is reason::kCannot.
  auto busy = client::hand_off(endpoint_, {pr::Ping{}}, kBudget);
  ASSERT_TRUE(std::holds_alternative<Rejected>(busy)) << describe(busy);
  EXPECT_EQ(std::get<Rejected>(busy).reason, 2);
  EXPECT_EQ(std::get<Rejected>(busy).message, "too many pending requests");

  peer->send("verdict 1 1");
  EXPECT_EQ(peer->line(), "ok");
  EXPECT_EQ(std::move(waits.front()).wait_for_close(), pr::Verdict::NoDifferences);
  // The slot frees once that connection's thread has written the verdict.
  bool served = false;
  // The verdict can reach this side before the slot is free, so one ping could still be refused.
  // Retry every 20 ms for up to 60 s.
  for (auto until = Clock::now() + 60s; !served && Clock::now() < until;) {
    served = std::holds_alternative<Accepted>(client::hand_off(endpoint_, {pr::Ping{}}, kBudget));
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
}

TEST_F(InstanceTest, FramesOfAnotherVersionOrOverLimitsAreRefused) {
  auto peer = primary();
  struct Case {
    const char* name;
    std::string frame;
    pr::Reply want;
  };
  // Each frame stops at or soon after the offending field, so a reply shows that the primary
  // refused without waiting for the announced data. For example, 0xFFFFFFF0 announces 4294967280
  // bytes and none follow. Reason 4 is kVersion and 3 is kMalformed.
  std::vector<Case> cases = {
      {"version 2", Bytes().header(2).request(0, 0, 0).str(), pr::Rejected{4, "protocol version 2, expected 1"}},
      {"count over the limit", Bytes().header().request(6, 0, 0x7FFFFFFF).str(),
       pr::Rejected{3, "2147483647 arguments, at most 64"}},
      {"length over the limit", Bytes().header().request(2, 0, 2).u<std::uint32_t>(0xFFFFFFF0).str(),
       pr::Rejected{3, "argument of 4294967280 bytes, at most 8192"}},
  };
  for (const auto& c : cases) {
    auto got = exchange(c.frame);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // A refused frame must cost only its own connection; the primary goes on answering others.
  EXPECT_TRUE(client::is_running(endpoint_, kBudget));
}

TEST_F(InstanceTest, SilentServerFailsTheClientWithinItsBudget) {
  // Listens on the endpoint's own socket path but never replies, so connecting works and only the
  // wait for an answer can fail.
  Child silent({QUIBRA_IPC_PEER, "silent", endpoint_.socket_path.string()});
  ASSERT_EQ(silent.line(), "ready");
  // Beside it, a hand-off with a budget far beyond any load: the one that
  // ends first must be the one whose budget ran out, however slow the machine.
  auto patient = std::async(std::launch::async, [this] { return client::hand_off(endpoint_, {pr::Ping{}}, 300s); });
  auto start = Clock::now();
  auto h = client::hand_off(endpoint_, {pr::Ping{}}, 400ms);
  auto took = Clock::now() - start;
  EXPECT_EQ(patient.wait_for(0s), std::future_status::timeout) << "the long budget ended as soon";
  ASSERT_TRUE(std::holds_alternative<Failed>(h));
  // On a loaded machine the worker's own read limit may report first.
  const auto& message = std::get<Failed>(h).error.message;
  EXPECT_TRUE(message == "the running instance did not answer within the budget" ||
              message.find("timed out") != std::string::npos)
      << message;
  // The lower bound shows that the client really waited instead of failing at once; it leaves 50
  // ms of slack below the 400 ms budget.
  EXPECT_GE(took, 350ms);
  // Accepting a connection is not enough to count as running; an answer has to arrive in time.
  EXPECT_FALSE(client::is_running(endpoint_, 300ms));
  // The server's end closes the connections it held: the patient one fails.
  silent.close_stdin();
  EXPECT_EQ(silent.wait(), 0);
  EXPECT_TRUE(std::holds_alternative<Failed>(patient.get()));
}

TEST_F(InstanceTest, StaleSocketOfADeadPrimaryIsCleanedUp) {
  {
    auto peer = primary();
    // A killed process gets no chance to remove its socket file. Waiting for it ensures that it
    // has ended, and its lock with it, before the checks below.
    peer->kill_hard();
    peer->wait();
  }
  ASSERT_TRUE(fs::exists(endpoint_.socket_path));
  auto dead = client::hand_off(endpoint_, {pr::Ping{}}, kBudget);
  ASSERT_TRUE(std::holds_alternative<Failed>(dead));
  EXPECT_EQ(std::get<Failed>(dead).error.kind, base::IoErrorKind::ConnectionRefused);

  // Reaching "ready" shows that the leftover file does not stop a new primary from taking the same
  // path.
  auto next = primary();
  EXPECT_TRUE(client::is_running(endpoint_, kBudget));
}

TEST_F(InstanceTest, LockExcludesASecondPrimary) {
  auto first = primary();
  Child second({QUIBRA_IPC_PEER, "serve", dir_.path().string(), kScope});
  // The loser reports "held" and exits with status 3, while the first primary keeps serving.
  EXPECT_EQ(second.line(), "held");
  EXPECT_EQ(second.wait(), 3);
  EXPECT_TRUE(client::is_running(endpoint_, kBudget));

  // Nor can this process take over.
  auto here = server::bind(endpoint_);
  ASSERT_TRUE(here);
  EXPECT_FALSE(*here);
  EXPECT_TRUE(client::is_running(endpoint_, kBudget));
}

TEST_F(InstanceTest, ProcessOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
  // The primary runs here. Open the folders up so the other user reaches the
  // socket at all: only the peer check stands in its way then.
  auto b = server::bind(endpoint_);
  ASSERT_TRUE(b && *b);
  // Counts requests that reach the handler. It is atomic because the handler may run on another
  // thread, and declared before the server so that it is destroyed after it.
  std::atomic<int> calls = 0;
  auto server = server::serve(std::move(**b), [&](pr::RequestFrame, base::ReplySender<server::Dispatch> tx) {
    ++calls;
    std::move(tx).send(server::Accept{});
    return true;
  });
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(endpoint_.socket_path.parent_path().c_str(), 0711);
  ::chmod(endpoint_.socket_path.c_str(), 0666);

  // Runs the peer's ping behind an optional command prefix and returns its first line, or an empty
  // string if there was none.
  auto run = [&](std::vector<std::string> prefix) {
    prefix.insert(prefix.end(), {QUIBRA_IPC_PEER, "ping-path", endpoint_.socket_path.string()});
    Child c(prefix);
    auto l = c.line();
    c.wait();
    return l.value_or("");
  };
  // The control run: the same user gets through, so the later failure is due to the changed user
  // and not to the setup.
  EXPECT_EQ(run({}), "accepted");
  EXPECT_EQ(calls, 1);
  std::string other =
      run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  EXPECT_TRUE(other.starts_with("failed ")) << other;
  // The count stays at 1, so the other user's request was refused before it reached the handler.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(client::is_running(endpoint_, kBudget));
}

}  // namespace
}  // namespace quibra::ipc
