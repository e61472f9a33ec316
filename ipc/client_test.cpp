/*
 * Tests the client against two kinds of primary on a socket in a temporary folder. raw_server
 * scripts a single connection byte by byte, for replies a proper server would not give, while
 * instance runs the real server with a handler chosen by the test. Most time limits are far longer
 * than the expected work, so a slow machine does not fail a test; the short ones are those the
 * test means to run out. The last tests use socket pairs and need no listener.
 */
#include "ipc/client.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "ipc/server.h"
#include "ipc/testdata/support.h"

namespace quibra::ipc::client {
namespace {

namespace pr = protocol;
using namespace std::chrono_literals;
using testing::TempDir;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = Endpoint::for_scope_in(dir_.path(), "client");
    ASSERT_TRUE(e) << e.error().message;
    endpoint_ = *e;
  }

  // A raw server: accepts one connection, reads the request and does what it is told.
  void raw_server(std::function<void(int)> on_request, bool read_first = true) {
    // Listening starts on the calling thread, so the client can connect as soon as this method
    // returns, even if the thread below has not run yet.
    auto l = server::create_listener(endpoint_.socket_path);
    ASSERT_TRUE(l) << l.error().message;
    listener_.emplace(std::move(*l));
    raw_ = std::jthread([this, read_first, on_request = std::move(on_request)] {
      // Bounded, so joining the thread still ends when no client ever connects.
      pollfd p{listener_->fd(), POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0) return;
      UniqueFd conn(::accept(listener_->fd(), nullptr, nullptr));
      if (read_first) {
        SocketSource source(conn.get(), Clock::now() + 60s);
        // Written on the server thread; a test must join raw_ before it looks at request_.
        request_ = pr::read_request(source);
      }
      on_request(conn.get());
    });
  }

  server::ServerHandle instance(server::Handler handler) {
    auto b = server::bind(endpoint_);
    // Two layers are checked: that binding gave no error, and that it gave a server at all.
    EXPECT_TRUE(b && *b);
    return server::serve(std::move(**b), std::move(handler), {60s, 60s, 64});
  }

  TempDir dir_;
  Endpoint endpoint_;
  std::optional<server::Listener> listener_;
  std::optional<pr::ProtocolResult<pr::RequestFrame>> request_;
  // Declared last and so destroyed first: its join ends the thread before the listener, the
  // request and the folder it uses go away.
  std::jthread raw_;
};

// Accepts each request as session 5 with no verdict to follow. The counter, if given, must outlive
// the server.
server::Handler accept_all(std::atomic<int>* calls = nullptr) {
  return [calls](pr::RequestFrame, base::ReplySender<server::Dispatch> tx) {
    if (calls) ++*calls;
    std::move(tx).send(server::Accept{5, std::nullopt});
    return true;
  };
}

// The pointer leads into h, so h must outlive it; null means the hand-off was accepted or
// rejected.
const base::IoError* failure(const HandOff& h) {
  auto* f = std::get_if<Failed>(&h);
  return f ? &f->error : nullptr;
}

TEST_F(ClientTest, NoPrimaryFailsAtOnce) {
  // A budget far beyond any load: failing at once means well within it.
  constexpr auto kBudget = 120s;
  auto start = Clock::now();
  auto h = hand_off(endpoint_, {pr::Ping{}}, kBudget);
  ASSERT_TRUE(failure(h));
  // The socket file does not exist, so connect itself fails and no time limit is involved.
  EXPECT_EQ(failure(h)->kind, base::IoErrorKind::NotFound);
  EXPECT_LT(Clock::now() - start, kBudget / 2);
  EXPECT_FALSE(is_running(endpoint_, kBudget));
  // Still measured from the first start, so both calls together must stay under 60 s.
  EXPECT_LT(Clock::now() - start, kBudget / 2);
}

TEST_F(ClientTest, ReplyOutOfOrderOrMalformedFails) {
  struct Case {
    const char* name;
    std::string reply;
    base::IoErrorKind kind;
    std::string text;
  };
  // The first reply is well formed but comes at the wrong time, which gives InvalidData. The
  // second cannot be read, so the protocol's own text arrives under the kind Other.
  for (const auto& c : {Case{"verdict first", pr::encode_reply(pr::VerdictReply{pr::Verdict::Differences}),
                             base::IoErrorKind::InvalidData, "the running instance replied out of order"},
                        Case{"version 2", testing::Bytes().header(2).u<std::uint8_t>(0).str(),
                             base::IoErrorKind::Other, "protocol version 2, expected 1"}}) {
    raw_server([&](int fd) { ASSERT_TRUE(write_all(fd, c.reply)); });
    auto h = hand_off(endpoint_, {pr::Ping{}}, 60s);
    ASSERT_TRUE(failure(h)) << c.name;
    EXPECT_EQ(*failure(h), (base::IoError{c.kind, c.text})) << c.name;
    // The handler refers to c, so the thread must end before the loop moves on; the listener is
    // then dropped because the next round binds the same path.
    raw_.join();
    listener_.reset();
  }
}

TEST_F(ClientTest, RejectionSentBeforeTheRequestWasReadIsStillSeen) {
  // A busy primary answers and closes at once; the client's long write breaks.
  raw_server([](int fd) { ASSERT_TRUE(write_all(fd, pr::encode_reply(pr::Rejected{2, "too many pending requests"}))); },
             false);
  // 64 paths of 8192 bytes are 512 KiB, too much to count on the socket buffer taking it while
  // nobody reads.
  std::vector<pr::OsString> paths(64, std::string(8192, 'p'));
  auto h = hand_off(endpoint_, {pr::Paths{paths}}, 60s);
  ASSERT_TRUE(std::holds_alternative<Rejected>(h)) << (failure(h) ? failure(h)->message : "accepted");
  EXPECT_EQ(std::get<Rejected>(h).message, "too many pending requests");
}

TEST_F(ClientTest, SilentPrimaryFailsWithinTheBudget) {
  // Silent until the client has given up, or for far longer than any load
  // could stretch the budget; which of the two ended the silence is kept.
  std::promise<void> gave_up;
  std::atomic<bool> outwaited = false;
  // A shared future, since std::function needs a callable that can be copied and a plain future
  // cannot be.
  raw_server([&outwaited, done = gave_up.get_future().share()](int) {
    if (done.wait_for(120s) != std::future_status::ready) outwaited = true;
  });
  auto start = Clock::now();
  auto h = hand_off(endpoint_, {pr::Compare{"/a", "/b"}}, 300ms);
  auto took = Clock::now() - start;
  // Releases the silent server; without this the join below would last until its 120 s are over.
  gave_up.set_value();
  ASSERT_TRUE(failure(h));
  // The budget's own error, unless a loaded machine let the worker's read
  // limit (the same length, started later) report first.
  if (failure(h)->kind == base::IoErrorKind::TimedOut) {
    EXPECT_EQ(failure(h)->message, "the running instance did not answer within the budget");
  } else {
    EXPECT_NE(failure(h)->message.find("timed out"), std::string::npos) << failure(h)->message;
  }
  // A little under the 300 ms budget, to show that the client really waited instead of failing
  // early.
  EXPECT_GE(took, 250ms);
  raw_.join();
  EXPECT_FALSE(outwaited) << "the client waited for the primary to hang up instead of its budget";
  // The frame got through whole before the silence.
  ASSERT_TRUE(request_ && *request_);
  EXPECT_EQ(**request_, (pr::RequestFrame{pr::Compare{"/a", "/b"}}));
}

TEST_F(ClientTest, OverlongArgumentIsNeverSent) {
  std::atomic<int> calls = 0;
  auto server = instance(accept_all(&calls));
  // One overlong argument refuses the whole request, although "ok" would pass. The client does
  // connect, but the handler is not called because no frame is sent.
  auto h = hand_off(endpoint_, {pr::Paths{{"ok", std::string(9000, 'x')}}}, 60s);
  ASSERT_TRUE(failure(h));
  EXPECT_EQ(*failure(h), (base::IoError{base::IoErrorKind::InvalidInput, "path argument is too long"}));
  EXPECT_TRUE(is_running(endpoint_, 60s));
  EXPECT_EQ(calls, 1);  // only the ping
}

TEST_F(ClientTest, AcceptedKeepsTheConnectionOnlyWhenWaiting) {
  std::mutex mutex;
  std::vector<base::ReplySender<pr::Verdict>> senders;
  auto server = instance([&](pr::RequestFrame, base::ReplySender<server::Dispatch> tx) {
    auto [vtx, vrx] = base::reply_channel<pr::Verdict>();
    {
      std::lock_guard lock(mutex);
      // Stored before the acceptance is sent, so once hand_off returns, the sender for that
      // request is in the list. The lock is needed because the handler runs on the server's side.
      senders.push_back(std::move(vtx));
    }
    std::move(tx).send(server::Accept{8, std::move(vrx)});
    return true;
  });
  auto plain = hand_off(endpoint_, {pr::Compare{"/a", "/b"}}, 60s);
  ASSERT_TRUE(std::holds_alternative<Accepted>(plain));
  EXPECT_EQ(std::get<Accepted>(plain).session, 8u);
  EXPECT_FALSE(std::get<Accepted>(plain).wait);

  // Short enough to outwait below, long enough for a loaded machine to answer in.
  constexpr auto kLimit = 1500ms;
  // The first round sends a verdict; the second drops the sender without one, which must read as
  // NoResult.
  for (auto outcome : {std::optional(pr::Verdict::NoDifferences), std::optional<pr::Verdict>()}) {
    auto waiting = hand_off(endpoint_, {pr::Compare{"/a", "/b"}, true}, kLimit);
    ASSERT_TRUE(std::holds_alternative<Accepted>(waiting));
    auto& wait = std::get<Accepted>(waiting).wait;
    ASSERT_TRUE(wait);
    std::optional<base::ReplySender<pr::Verdict>> sender;
    {
      std::lock_guard lock(mutex);
      // The last entry belongs to the request just accepted; the one from the plain request stays
      // in front of it.
      sender.emplace(std::move(senders.back()));
      senders.pop_back();
    }
    // Declared after sender, so it is joined before sender is destroyed.
    std::jthread later([&] {
      // 1700 ms in all, so the wait fails here if the 1500 ms receive limit is still on the
      // socket.
      std::this_thread::sleep_for(kLimit + 200ms);  // past the hand-off's read limit
      if (outcome) {
        std::move(*sender).send(*outcome);
      } else {
        sender.reset();
      }
    });
    EXPECT_EQ(std::move(*wait).wait_for_close(), outcome.value_or(pr::Verdict::NoResult));
  }
}

TEST_F(ClientTest, RejectionCarriesReasonAndText) {
  auto server = instance([](pr::RequestFrame, base::ReplySender<server::Dispatch> tx) {
    std::move(tx).send(server::Reject{2, "a pick has no session to wait for"});
    return true;
  });
  auto h = hand_off(endpoint_, {pr::Paths{{"/x"}}, true}, 60s);
  ASSERT_TRUE(std::holds_alternative<Rejected>(h));
  EXPECT_EQ(std::get<Rejected>(h).reason, 2);
  EXPECT_EQ(std::get<Rejected>(h).message, "a pick has no session to wait for");
  EXPECT_FALSE(is_running(endpoint_, 60s));  // a rejected ping is not a primary
}

TEST_F(ClientTest, WaitForInstance) {
  // A limit of 0 makes exactly one attempt.
  std::atomic<int> calls = 0;
  {
    auto server = instance([&](pr::RequestFrame, base::ReplySender<server::Dispatch> tx) {
      ++calls;
      std::move(tx).send(server::Reject{0, "the window is closing"});
      return true;
    });
    EXPECT_FALSE(wait_for_instance(endpoint_, 0ms));
    // The one attempt was answered with a rejection, which does not count as running.
    EXPECT_EQ(calls, 1);
  }
  // A primary that comes up later is found by the polls, long before the
  // limit (far beyond any load) runs out.
  constexpr auto kLimit = 240s;
  std::promise<void> found;
  std::jthread starter([&] {
    std::this_thread::sleep_for(300ms);
    auto server = instance(accept_all());
    // Keeps the server alive until the client has found it, or until the limit if it never does.
    found.get_future().wait_for(kLimit);
  });
  auto start = Clock::now();
  EXPECT_TRUE(wait_for_instance(endpoint_, kLimit));
  EXPECT_LT(Clock::now() - start, kLimit / 2);
  // Lets starter finish; its join at the end of the test would otherwise last up to the full
  // limit.
  found.set_value();
}

TEST(SessionWait, ConnectionClosedWithoutVerdictIsNoResult) {
  // The peer closes after sending nothing, a reply that is no verdict, or two bytes that make no
  // whole reply.
  for (std::string sent : {std::string(), pr::encode_reply(pr::Accepted{1}), std::string("QU")}) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The few bytes fit the socket buffer and stay readable after the close, so one thread can
    // play both sides.
    ASSERT_TRUE(write_all(sv[1], sent));
    ::close(sv[1]);
    EXPECT_EQ(SessionWait(UniqueFd(sv[0])).wait_for_close(), pr::Verdict::NoResult);
  }
}

}  // namespace
}  // namespace quibra::ipc::client

namespace quibra::ipc::client {
namespace {

TEST(PeerUser, OnlyTheExpectedUserPasses) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  UniqueFd a(sv[0]), b(sv[1]);
  EXPECT_TRUE(check_peer_user(a.get(), ::getuid()));
  // Both ends belong to this process, so the peer's uid is our own and any other number must be
  // refused.
  auto other = check_peer_user(a.get(), ::getuid() + 1);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, base::IoErrorKind::PermissionDenied);
  EXPECT_EQ(other.error().message, "the running instance belongs to another user");
  // Not a socket at all: an error, never a pass.
  EXPECT_FALSE(check_peer_user(-1, ::getuid()));
}

}  // namespace
}  // namespace quibra::ipc::client
