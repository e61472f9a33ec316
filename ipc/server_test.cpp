/*
 * Drives the server over real sockets at two levels. Connection runs serve_connection on its own
 * thread over a socket pair, with the test as the client, and covers refusals, time limits and the
 * verdict wait. ServerTest binds an endpoint in a temporary directory and goes through bind, serve
 * and the client code to check the lock, the socket file and the connection limit. Waits of 60 s
 * are there to end a stuck test, not to measure anything.
 */
#include "ipc/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "base/thread_name.h"
#include "ipc/client.h"
#include "ipc/testdata/support.h"

namespace quibra::ipc::server {
namespace {

namespace fs = std::filesystem;
namespace pr = protocol;
using namespace std::chrono_literals;
using testing::Bytes;
using testing::TempDir;

// Read and answer limits short enough for tests to run into. The third number is the connection
// limit, which serve_connection does not look at.
const Limits kFast{300ms, 300ms, 64};
// For servers whose limits no test reaches.
const Limits kPatient{60s, 60s, 64};

// One connection served on its own thread; the test plays the client.
class Connection {
 public:
  // EXPECT, because an ASSERT cannot be used in a constructor. The thread reaches handler_ through
  // this, so a Connection must stay where it was built.
  Connection(Handler handler, Limits limits = kFast, Shutdown shutdown = {}) : handler_(std::move(handler)) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    client_.reset(sv[0]);
    done_ = std::async(std::launch::async, [this, fd = sv[1], limits, shutdown] {
      serve_connection(UniqueFd(fd), handler_, shutdown, limits);
    });
  }
  ~Connection() {
    // Hanging up first lets a server that is still reading, or waiting for a verdict, come to its
    // end.
    client_.reset();
    finished(60s);
  }

  void send(std::string_view bytes) { ASSERT_TRUE(try_send(bytes)); }
  // For a writer that must cope with the server closing on it, like the dripper below. A failure
  // in send() ends only send(), not the test that called it.
  bool try_send(std::string_view bytes) { return write_all(client_.get(), bytes).has_value(); }
  pr::ProtocolResult<pr::Reply> reply() {
    // A reply that never comes turns into a timeout error here instead of a hang.
    SocketSource source(client_.get(), Clock::now() + 60s);
    return pr::read_reply(source);
  }
  // True when the server closed its end with nothing more sent. Closing with
  // unread request bytes shows as a reset once the reply has been read.
  bool closed() {
    char c;
    // Blocks until the server sends or closes. A byte that does arrive is taken off the stream and
    // makes the result false.
    ssize_t n = ::recv(client_.get(), &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  void hang_up() { client_.reset(); }
  bool finished(std::chrono::milliseconds limit) {
    return done_.valid() && done_.wait_for(limit) == std::future_status::ready;
  }

 private:
  Handler handler_;
  UniqueFd client_;
  // Declared last and so destroyed first: the future of std::async waits in its destructor until
  // the thread is done, while handler_ still exists.
  std::future<void> done_;
};

Handler answer_with(std::function<Dispatch()> make) {
  return [make](pr::RequestFrame, base::ReplySender<Dispatch> tx) {
    // make runs on the connection thread, inside the handler call, so the answer is in the channel
    // before the wait for it begins.
    std::move(tx).send(make());
    return true;
  };
}

// Twelve bytes: six of header, verb, flags and a four-byte count of 0. Flag 1 makes the client a
// waiting one.
std::string ping(std::uint8_t flags = 0) { return Bytes().header().request(0, flags, 0).str(); }

TEST(ServeConnection, MalformedRequestsAreRejectedWithTheirReason) {
  struct Case {
    const char* name;
    std::string frame;
    std::uint16_t reason;
    std::string text;
  };
  std::vector<Case> cases = {
      {"version 2", Bytes().header(2).request(0, 0, 0).str(), 4, "protocol version 2, expected 1"},
      {"other magic", Bytes().raw("ABCD").u<std::uint16_t>(1).request(0, 0, 0).str(), 3, "not a Quibra frame"},
      {"NUL in a path", Bytes().header().request(2, 0, 2).arg("/a").arg(std::string("/b\0c", 4)).str(), 3,
       "argument 1 of verb 2 contains a NUL byte"},
      {"65 arguments", Bytes().header().request(6, 0, 65).str(), 3, "65 arguments, at most 64"},
      {"unknown verb", Bytes().header().request(7, 0, 0).str(), 3, "unknown verb 7"},
  };
  for (const auto& c : cases) {
    // Declared before conn, so that it outlives the thread whose handler may write it.
    bool called = false;
    Connection conn([&](pr::RequestFrame, base::ReplySender<Dispatch>) { return called = true; });
    conn.send(c.frame);
    auto got = conn.reply();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, pr::Reply(pr::Rejected{c.reason, c.text})) << c.name;
    EXPECT_TRUE(conn.closed()) << c.name;
    EXPECT_FALSE(called) << c.name;
  }
}

TEST(ServeConnection, ReadLimitCoversTheWholeFrame) {
  // Silent, and a drip of one byte every 50 ms that would outlast any per-read
  // limit: both are refused once the frame's time is up. Beside them, a silent
  // peer with a read limit far beyond any load must still be waiting each
  // time: the limit given is the one that ran out, however slow the machine.
  Connection patient(answer_with([] { return Accept{}; }), Limits{300s, 300s, 64});
  for (bool drip : {false, true}) {
    Connection conn(answer_with([] { return Accept{}; }));
    auto start = Clock::now();
    std::jthread dripper([&](std::stop_token stop) {
      if (!drip) return;
      // Eleven of the twelve bytes go out 50 ms apart, about 550 ms against a limit of 300 ms. The
      // last one is held back, so the frame never completes. A limit that restarted with each byte
      // would not run out during the drip.
      std::string frame = ping();
      // Stops once the server has given up and closed.
      for (std::size_t i = 0; i + 1 < frame.size() && !stop.stop_requested(); ++i) {
        if (!conn.try_send(frame.substr(i, 1))) return;
        std::this_thread::sleep_for(50ms);
      }
    });
    auto got = conn.reply();
    auto took = Clock::now() - start;
    ASSERT_TRUE(got) << drip;
    auto& r = std::get<pr::Rejected>(*got);
    EXPECT_EQ(r.reason, 3) << drip;
    EXPECT_NE(r.message.find("timed out"), std::string::npos) << r.message;
    // Below the 300 ms limit, because the server may have fixed its deadline before start was
    // taken.
    EXPECT_GE(took, 250ms);
    EXPECT_FALSE(patient.finished(0ms)) << drip;
    dripper.request_stop();
  }
  // The end of the stream is a disconnect, so this server returns without using up its 300 s.
  patient.hang_up();
  EXPECT_TRUE(patient.finished(60s));
}

TEST(ServeConnection, PeerLeavingMidFrameGetsNoReply) {
  Connection conn(answer_with([] { return Accept{}; }));
  // Nine of twelve bytes, so the stream ends inside the count. With the client's end closed, the
  // test can only see that the serving thread returns.
  conn.send(ping().substr(0, 9));
  conn.hang_up();
  EXPECT_TRUE(conn.finished(60s));
}

TEST(ServeConnection, AnswersAndRefusalsOfTheHandler) {
  struct Case {
    const char* name;
    Handler handler;
    Shutdown shutdown;
    pr::Reply want;
  };
  Shutdown down;
  // Copies share one flag, so it is set for the server as well. Each {} below makes a fresh flag
  // that is clear.
  down.set();
  std::vector<Case> cases;
  // The handler would accept, so the rejection shows that it was not asked.
  cases.push_back({"shutting down", answer_with([] { return Accept{9}; }), down,
                   pr::Rejected{0, "the instance is shutting down"}});
  cases.push_back({"not taken", [](pr::RequestFrame, base::ReplySender<Dispatch>) { return false; }, {},
                   pr::Rejected{0, "the window is closing"}});
  // tx is destroyed when the lambda returns, and the server answers the closed channel with the
  // text it uses for a timeout.
  cases.push_back({"dropped unanswered", [](pr::RequestFrame, base::ReplySender<Dispatch>) { return true; }, {},
                   pr::Rejected{1, "the application did not answer in time"}});
  cases.push_back({"rejected", answer_with([] { return Reject{2, "no window to open in"}; }), {},
                   pr::Rejected{2, "no window to open in"}});
  cases.push_back({"accepted", answer_with([] { return Accept{77}; }), {}, pr::Accepted{77}});
  for (auto& c : cases) {
    Connection conn(c.handler, kFast, c.shutdown);
    conn.send(ping());
    auto got = conn.reply();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_TRUE(conn.closed()) << c.name;
  }
}

TEST(ServeConnection, LateAnswerIsDiscarded) {
  std::promise<bool> late_delivered;
  // The answer comes once the client was told the answer limit ran out.
  std::promise<void> refused;
  std::shared_future<void> told = refused.get_future().share();
  std::jthread answerer;
  Connection conn([&](pr::RequestFrame, base::ReplySender<Dispatch> tx) {
    // The handler returns at once, so the thread has to take tx along; left behind, it would be
    // dropped and end the wait early.
    answerer = std::jthread([&, told, tx = std::move(tx)]() mutable {
      (void)told.wait_for(60s);
      late_delivered.set_value(std::move(tx).send(Accept{5}).has_value());
    });
    return true;
  });
  conn.send(ping());
  auto got = conn.reply();
  // Set before the ASSERT, so that a failed reply does not leave the answerer waiting for 60 s.
  // The server drops its receiver before it writes the refusal, so the late send is certain to
  // fail.
  refused.set_value();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, pr::Reply(pr::Rejected{1, "the application did not answer in time"}));
  EXPECT_TRUE(conn.closed());
  EXPECT_FALSE(late_delivered.get_future().get());
}

// The handler keeps the verdict's sending end where the test can reach it.
struct VerdictDesk {
  std::mutex mutex;
  std::optional<base::ReplySender<pr::Verdict>> sender;
  // A promise can be set only once, so each desk serves a single request.
  std::promise<void> taken;

  Handler handler(std::uint64_t session) {
    return [this, session](pr::RequestFrame, base::ReplySender<Dispatch> tx) {
      auto [vtx, vrx] = base::reply_channel<pr::Verdict>();
      {
        std::lock_guard lock(mutex);
        sender.emplace(std::move(vtx));
      }
      std::move(tx).send(Accept{session, std::move(vrx)});
      taken.set_value();
      return true;
    };
  }
  base::ReplySender<pr::Verdict> take() {
    std::lock_guard lock(mutex);
    // Call it once, and only after taken is ready: until the handler has run, the optional is
    // empty.
    return std::move(*sender);
  }
};

TEST(ServeConnection, VerdictReachesOnlyAWaitingClient) {
  struct Case {
    const char* name;
    bool wait;
    std::optional<pr::Verdict> send;  // nothing: the sender is dropped
    std::optional<pr::Verdict> want;  // nothing: no second frame at all
  };
  for (const auto& c : {Case{"waiting, verdict 2", true, pr::Verdict::Differences, pr::Verdict::Differences},
                        Case{"waiting, verdict 1", true, pr::Verdict::NoDifferences, pr::Verdict::NoDifferences},
                        Case{"waiting, channel dropped", true, std::nullopt, pr::Verdict::NoResult},
                        Case{"not waiting", false, pr::Verdict::Differences, std::nullopt}}) {
    VerdictDesk desk;
    Connection conn(desk.handler(12));
    conn.send(ping(c.wait ? 1 : 0));
    auto first = conn.reply();
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(*first, pr::Reply(pr::Accepted{12})) << c.name;
    desk.taken.get_future().wait();
    auto sender = desk.take();
    if (!c.want) {
      EXPECT_TRUE(conn.closed()) << c.name;
      // Once serve_connection has returned, its receiver is gone too, so the send below must
      // report failure.
      EXPECT_TRUE(conn.finished(60s)) << c.name;
    }
    if (c.send) {
      EXPECT_EQ(std::move(sender).send(*c.send).has_value(), c.want.has_value()) << c.name;
    } else {
      // Goes at the end of this block, which closes the channel and makes the server send
      // NoResult.
      auto dropped = std::move(sender);
    }
    if (c.want) {
      auto second = conn.reply();
      ASSERT_TRUE(second) << c.name;
      EXPECT_EQ(*second, pr::Reply(pr::VerdictReply{*c.want})) << c.name;
      EXPECT_TRUE(conn.closed()) << c.name;
    }
  }
}

TEST(ServeConnection, ClientHangingUpEndsTheVerdictWait) {
  VerdictDesk desk;
  Connection conn(desk.handler(3));
  conn.send(ping(1));
  ASSERT_TRUE(conn.reply());
  desk.taken.get_future().wait();
  // Still waiting after the Accepted reply, so the end seen below comes from the hang-up and not
  // from the server being done already.
  EXPECT_FALSE(conn.finished(100ms));
  conn.hang_up();
  EXPECT_TRUE(conn.finished(60s));
  // The sender was alive all the time; the send fails because the server gave up its receiver.
  EXPECT_FALSE(desk.take().send(pr::Verdict::Differences));
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = Endpoint::for_scope_in(dir_.path(), "test");
    ASSERT_TRUE(e) << e.error().message;
    endpoint_ = *e;
  }
  InstanceListener bound() {
    auto b = bind(endpoint_);
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(b && *b);
    return std::move(**b);
  }

  TempDir dir_;
  Endpoint endpoint_;
};

TEST_F(ServerTest, BindRemovesAStaleSocketOnlyWhenTheLockIsFree) {
  // A socket file with nothing listening, as an ended primary leaves it.
  {
    // Closing a bound unix socket does not remove its file, so the path is left with nobody behind
    // it.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, endpoint_.socket_path.c_str());
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ASSERT_TRUE(fs::exists(endpoint_.socket_path));
  {
    auto held = lock::LockGuard::acquire(endpoint_.lock_path);
    ASSERT_TRUE(held && *held);
    // The lock must also hold against a second attempt from the same process. bind then gives an
    // empty result, not an error, and leaves the file alone.
    auto b = bind(endpoint_);
    ASSERT_TRUE(b);
    EXPECT_FALSE(*b);
    EXPECT_TRUE(fs::is_socket(endpoint_.socket_path));
  }
  auto refused = client::hand_off(endpoint_, {pr::Ping{}}, 60s);
  ASSERT_TRUE(std::holds_alternative<client::Failed>(refused));
  // The file is there but nothing listens, so connecting is refused. This shows the socket is
  // really stale before the server replaces it.
  EXPECT_EQ(std::get<client::Failed>(refused).error.kind, base::IoErrorKind::ConnectionRefused);

  std::optional<std::string> thread_name;
  // A mask unlike the 0177 used for the bind: under 027 alone the file could be 0750, so the 0600
  // below must come from the bind's own mask. Finding 027 again afterwards shows that the other
  // mask did not leak.
  mode_t before = ::umask(027);
  auto server = serve(
      bound(),
      [&](pr::RequestFrame, base::ReplySender<Dispatch> tx) {
        thread_name = base::current_thread_name();
        (void)std::move(tx).send(Accept{1});
        return true;
      },
      kPatient);
  struct stat st;
  ASSERT_EQ(::stat(endpoint_.socket_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The process's own mask is untouched by the bind.
  EXPECT_EQ(::umask(before), 027u);
  EXPECT_TRUE(client::is_running(endpoint_, 60s));
  // Returns after the accept thread has ended, so the file can be checked at once. The lock file
  // stays; only the lock on it is released.
  std::move(server).shutdown();
  EXPECT_FALSE(fs::exists(endpoint_.socket_path));
  EXPECT_TRUE(fs::exists(endpoint_.lock_path));
  EXPECT_FALSE(client::is_running(endpoint_, 2s));
  // The lock went with the server.
  auto again = bind(endpoint_);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

TEST_F(ServerTest, ClientThatLeftWhileWaitingFreesItsSlot) {
  std::mutex mutex;
  // Kept for the whole test: a dropped sender would end its wait with NoResult and free the slot
  // without the client leaving. Handlers run on several connection threads, hence the mutex.
  std::vector<base::ReplySender<pr::Verdict>> senders;
  Limits limits{60s, 60s, 2};
  auto server = serve(
      bound(),
      [&](pr::RequestFrame, base::ReplySender<Dispatch> tx) {
        auto [vtx, vrx] = base::reply_channel<pr::Verdict>();
        {
          std::lock_guard lock(mutex);
          senders.push_back(std::move(vtx));
        }
        std::move(tx).send(Accept{1, std::move(vrx)});
        return true;
      },
      limits);
  pr::RequestFrame waiting{pr::Compare{"/a", "/b"}, true};
  std::vector<client::SessionWait> waits;
  // Each accepted client keeps its connection open for the verdict, so two of them use up the
  // limit of 2.
  for (int i = 0; i < 2; ++i) {
    auto h = client::hand_off(endpoint_, waiting, 60s);
    ASSERT_TRUE(std::holds_alternative<client::Accepted>(h));
    waits.push_back(std::move(*std::get<client::Accepted>(h).wait));
  }
  auto busy = client::hand_off(endpoint_, {pr::Ping{}}, 60s);
  ASSERT_TRUE(std::holds_alternative<client::Rejected>(busy));
  EXPECT_EQ(std::get<client::Rejected>(busy).reason, 2);
  EXPECT_EQ(std::get<client::Rejected>(busy).message, "too many pending requests");

  waits.pop_back();  // this client gives up waiting
  bool served = false;
  // The server looks for a hang-up only between waits of 100 ms, so the slot comes free a little
  // later and pings may be refused until then.
  for (auto until = Clock::now() + 60s; !served && Clock::now() < until;) {
    served = std::holds_alternative<client::Accepted>(client::hand_off(endpoint_, {pr::Ping{}}, 60s));
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
  std::move(server).shutdown();
}

}  // namespace
}  // namespace quibra::ipc::server
