/*
 * Checks the client side of a host connection against hosts that follow a script. The fixture
 * gives each test its own runtime folder and socket path; serve() listens there and, on its own
 * thread, writes prepared frames to the one client it accepts. attach() adds a good handshake and
 * start(), after which the client's threads report to an Events object that tests wait on under
 * its mutex. Tests that loop over cases have to join the server thread and remove the socket file
 * before calling serve() again. The last two tests talk to separate processes instead: a server
 * run as another user, and run_host() in a forked child.
 */
#include "terminal/host/client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "terminal/host/server.h"
#include "terminal/host/test_client.h"

namespace quibra::terminal::host::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::text_of;

// Both sides expect this key. hello_payload() uses it by default, so a mismatch has to be made on
// purpose.
const HostKey kKey{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// The header's length is taken from the payload, so a header that promises more than arrives is
// made by cutting the finished string.
std::string frame(FrameKind kind, std::string_view payload) {
  auto header = frame_header(kind, static_cast<std::uint32_t>(payload.size()));
  return std::string(reinterpret_cast<const char*>(header.data()), header.size()) + std::string(payload);
}

std::string hello_payload(std::uint16_t version = 1, HostKey key = kKey) {
  Hello h{.version = version, .host_pid = 10, .child_pid = 11, .columns = 40, .lines = 10, .key = key};
  auto bytes = h.encode();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// With `known` false the record holds no code at all, and `code` is ignored.
std::string exit_payload(bool known, std::int32_t code) {
  auto bytes = ExitRecord{known ? std::optional(code) : std::nullopt}.encode();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A view, not a copy: the text must outlive its use. A temporary passed inside a call lasts until
// that full expression ends, which is enough for the readers here.
std::span<const std::byte> bytes_of(std::string_view s) {
  return std::span(reinterpret_cast<const std::byte*>(s.data()), s.size());
}

// Events as they come from the client's threads.
struct Events final : emulator::Listener {
  // Guards `got`, which the client's threads fill while the test reads it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<emulator::Event> got;

  // Since the lock is already held, it must not take `mutex` again. Set it before attach() starts
  // the threads that call it.
  std::function<void()> on_wake;  // runs under the events' lock

  // The wake-up hook runs before its event is stored, so a waiting test can't see that event until
  // the hook has finished. Waiters are notified after the lock is released.
  void send_event(emulator::Event e) override {
    {
      std::lock_guard lock(mutex);
      if (on_wake && std::holds_alternative<emulator::event::WakeUp>(e)) on_wake();
      got.push_back(std::move(e));
    }
    changed.notify_all();
  }
  // The first event of this type, or null. The caller holds `mutex`, and the pointer is good only
  // until the lock is released, as a later push_back may move the events.
  template <class T>
  const T* find() const {
    for (const auto& e : got)
      if (auto* t = std::get_if<T>(&e)) return t;
    return nullptr;
  }
  template <class Pred>
  bool wait(Pred pred, std::chrono::seconds within = 20s) {
    // The predicate runs with `mutex` held, so it may call find() and ended() but must not lock
    // it. The result is false if the predicate still fails when the time is up.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, within, [&] { return pred(*this); });
  }
  // An exit frame shows up as ChildExit, and a link that breaks without one as Exit; either one
  // means that the end was reported.
  bool ended() const { return find<emulator::event::Exit>() || find<emulator::event::ChildExit>(); }
};

// A private runtime folder per test, so parallel tests never meet.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running side by side, and the counter separates tests
    // within one of them.
    runtime_ = fs::path(::testing::TempDir()) / fmt::format("quibra-client-{}-{}", ::getpid(), counter_++);
    fs::create_directories(runtime_);
    // Kept for TearDown(). An empty optional means the variable was not set, and it is then unset
    // again rather than set to an empty value.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    auto ep = endpoint_for("t1");
    ASSERT_TRUE(ep);
    endpoint_ = *ep;
  }
  void TearDown() override {
    // Tests that joined the thread themselves skip this. The shutdown wakes an accept() that no
    // client ever reached, and `release_` ends a hold() loop; without both, the join could hang.
    // Destroying a thread that is still joinable would end the whole program.
    if (server_.joinable()) {
      ::shutdown(listener_.get(), SHUT_RDWR);
      release_ = true;
      server_.join();
    }
    // Only a positive id may be signalled: kill() with -1 goes to every process the user may
    // signal. A test that has reaped its host sets this back to -1.
    if (host_ > 0) {
      ::kill(host_, SIGKILL);
      ::waitpid(host_, nullptr, 0);
    }
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime_);
  }

  // A scripted host: it accepts one connection, writes `script`, then runs
  // `then` (closing the connection when that returns).
  void serve(std::string script, std::function<void(int)> then = {}) {
    // The socket listens before the thread starts, so a client that connects right after serve()
    // returns is queued, not refused. An earlier server thread must be joined first, because
    // assigning over a joinable thread terminates the program.
    listener_ = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the array, so the zero left by the initializer still ends the path.
    std::strncpy(addr.sun_path, endpoint_.socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener_.get(), 4), 0);
    server_ = std::thread([this, script = std::move(script), then = std::move(then)] {
      // Owned by this thread function: returning closes the connection, which is how a script
      // without `then` hangs up.
      base::UniqueFd c(::accept(listener_.get(), nullptr, nullptr));
      if (!c) return;
      SocketStream s(c.get());
      (void)s.write_all(bytes_of(script));
      if (then) then(c.get());
    });
  }
  // Holds the connection open until the test ends.
  std::function<void(int)> hold() {
    // The descriptor isn't needed, since serve() keeps the connection open for as long as this
    // runs.
    return [this](int) {
      while (!release_) std::this_thread::sleep_for(5ms);
    };
  }

  base::IoResult<HostLink> start(Connection c, const std::shared_ptr<Events>& events) {
    // The hello's size is raised to at least 2 columns and 1 line, so a hello of 0 by 0 gives a 2
    // by 1 screen.
    terminal_ = std::make_shared<emulator::SharedTerminal>(std::max<std::uint16_t>(c.hello.columns, 2),
                                                           std::max<std::uint16_t>(c.hello.lines, 1), 1000);
    // The replay goes in before the threads start, so live output lands after it. end_sync() then
    // closes a synchronized update the replay may have left open, which would otherwise keep its
    // text off the screen.
    emulator::Processor p;
    p.advance(terminal_->terminal, std::string_view(reinterpret_cast<const char*>(c.replay.data()), c.replay.size()));
    p.end_sync(terminal_->terminal);
    auto tracker = std::make_shared<ShellTracker>(std::nullopt);
    return std::move(c).start(terminal_, events, tracker, std::make_shared<const std::function<void()>>([] {}));
  }

  // A scripted host past its handshake, and the link to it.
  std::optional<HostLink> attach(std::string after_replay, std::function<void(int)> then,
                                 const std::shared_ptr<Events>& events) {
    // Everything is written in one go, so frames after the replay may already be waiting in the
    // socket when start() is called.
    serve(frame(FrameKind::Hello, hello_payload()) + frame(FrameKind::Replay, "") + after_replay, std::move(then));
    auto opened = Connection::open(endpoint_, kKey);
    // The fatal ASSERT macros need a function returning void, so a failure is recorded here and
    // handed on as an empty link for the caller to assert on.
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) return std::nullopt;
    auto link = start(std::move(*opened), events);
    EXPECT_TRUE(link) << link.error().message;
    if (!link) return std::nullopt;
    return std::move(*link);
  }

  fs::path runtime_;
  std::optional<std::string> saved_;
  ipc::endpoint::Endpoint endpoint_;
  base::UniqueFd listener_;
  std::thread server_;
  std::atomic<bool> release_{false};
  std::shared_ptr<emulator::SharedTerminal> terminal_;
  pid_t host_ = -1;
  static inline int counter_ = 0;
};

TEST_F(ClientTest, HandshakeFailuresNameTheirReason) {
  std::string hello = hello_payload();
  std::string other_key = hello;
  // Flips one bit in the last byte of the key; the rest of the hello stays valid.
  other_key[29] ^= 1;
  struct Case {
    const char* name;
    std::string script;
    base::IoErrorKind kind;
    std::string message;
  };
  // The long frames are each one byte over a limit: 30 + 995 = 1025 for the first frame, 65537 for
  // output and 4097 for a foreground answer. The host's own failure text is passed on without the
  // usual prefix, its invalid byte replaced by U+FFFD.
  const Case cases[] = {
      {"closes at once", "", base::IoErrorKind::InvalidData, "no terminal host answered: it hung up"},
      {"output first", frame(FrameKind::Output, "x"), base::IoErrorKind::InvalidData,
       "no terminal host answered: it did not start with a hello"},
      {"29-byte hello", frame(FrameKind::Hello, hello.substr(0, 29)), base::IoErrorKind::InvalidData,
       "no terminal host answered: a short hello"},
      {"another key", frame(FrameKind::Hello, other_key), base::IoErrorKind::InvalidData,
       "no terminal host answered: its hello does not carry this terminal's key"},
      {"first frame too long", frame(FrameKind::Hello, hello + std::string(1024 - 29, 'x')),
       base::IoErrorKind::InvalidData, "frame too long"},
      {"hangs up after the hello", frame(FrameKind::Hello, hello), base::IoErrorKind::InvalidData,
       "no terminal host answered: it hung up before the replay"},
      {"its own failure", frame(FrameKind::Hello, hello) + frame(FrameKind::Failure, "no pty \xff"),
       base::IoErrorKind::Other, "no pty \xef\xbf\xbd"},
      // Kinds other than the replay and a failure keep their own limits.
      {"output too long before the replay",
       frame(FrameKind::Hello, hello) + frame(FrameKind::Output, std::string(65537, 'o')),
       base::IoErrorKind::InvalidData, "frame too long"},
      {"foreground too long before the replay",
       frame(FrameKind::Hello, hello) + frame(FrameKind::Foreground, std::string(4097, 'g')),
       base::IoErrorKind::InvalidData, "frame too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.script);
    auto opened = Connection::open(endpoint_, kKey);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_EQ(opened.error().message, c.message);
    // The next serve() needs a finished thread and a free path, as bind() fails while the old
    // socket file exists.
    server_.join();
    fs::remove(endpoint_.socket_path);
  }
}

TEST_F(ClientTest, FramesBeforeTheReplayAreSkippedAndAnyVersionIsAccepted) {
  // A replay may be far longer than any frame after it.
  std::string ring(3 << 20, 'r');
  // Eight characters replace eight, so the length stays at 3145728 bytes, 48 times the output
  // limit. The distinct start would reveal a replay that was cut or shifted at the front.
  ring.replace(0, 8, "the ring");
  serve(frame(FrameKind::Hello, hello_payload(7)) + frame(FrameKind::Output, "early") +
        frame(FrameKind::Foreground, std::string("\x01\x01", 2)) + frame(FrameKind::Replay, ring));
  auto opened = Connection::open(endpoint_, kKey);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(text_of(opened->replay), ring);
  EXPECT_EQ(opened->hello.version, 7);
  EXPECT_EQ(opened->hello.columns, 40);
  EXPECT_EQ(opened->hello.child_pid, 11u);
}

TEST_F(ClientTest, AHostThatStallsAfterItsHelloTimesOut) {
  serve(frame(FrameKind::Hello, hello_payload()), hold());
  const auto began = std::chrono::steady_clock::now();
  auto opened = Connection::open(endpoint_, kKey);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, base::IoErrorKind::TimedOut);
  EXPECT_EQ(opened.error().message, "no terminal host answered: it sent no replay in time");
  // The hello comes at once, so nearly all of kOpenDeadline's 5 seconds is spent waiting for the
  // replay. The bounds leave room for a slow machine.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 7s);
}

TEST(ClientFrames, ExitAndForegroundPayloads) {
  // One flag byte and three of the code's four bytes: one short of the 5 that are needed.
  EXPECT_FALSE(read_exit(bytes_of(std::string_view("\x01\x03\x00\x00", 4))));
  auto three = read_exit(bytes_of(exit_payload(true, 3)));
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->known);
  EXPECT_EQ(three->code, 3);
  EXPECT_FALSE(read_exit(bytes_of(exit_payload(false, 0)))->known);

  struct Case {
    const char* name;
    std::string payload;
    Foreground::Front front;
    std::optional<std::string> name_read;
  };
  // The first byte says whether the answer is determined and wins over the second, which marks the
  // shell; the rest is the name. A name is cut to 64 bytes, and an empty or invalid one is dropped
  // while the front is kept. The explicit lengths are needed because a zero byte would otherwise
  // end the literal.
  const Case cases[] = {
      {"undetermined", std::string("\x00\x01vim", 5), Foreground::Front::Undetermined, "vim"},
      {"shell", std::string("\x01\x01", 2), Foreground::Front::Shell, std::nullopt},
      {"other", std::string("\x01\x00vim", 5), Foreground::Front::Other, "vim"},
      {"long name", std::string("\x01\x00", 2) + std::string(100, 'n'), Foreground::Front::Other,
       std::string(64, 'n')},
      {"not UTF-8", std::string("\x01\x00v\xffm", 5), Foreground::Front::Other, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fg = read_foreground(bytes_of(c.payload));
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->front, c.front);
    EXPECT_EQ(fg->name, c.name_read);
  }
  EXPECT_FALSE(read_foreground(bytes_of(std::string_view("\x01", 1))));
}

TEST_F(ClientTest, ExitFramesReportTheLowEightBitsOfTheCode) {
  struct Case {
    std::int32_t code;
    int wait_status;
  };
  // A wait status holds the exit code in its second byte: 3 becomes 3 << 8 = 768, while 256 has
  // low eight bits of 0 and becomes 0.
  for (const Case c : {Case{256, 0}, Case{3, 3 << 8}}) {
    SCOPED_TRACE(c.code);
    // A short exit frame first: ignored.
    auto events = std::make_shared<Events>();
    auto link = attach(frame(FrameKind::Exit, std::string("\x01\x03\x00\x00", 4)) +
                           frame(FrameKind::Exit, exit_payload(true, c.code)),
                       hold(), events);
    ASSERT_TRUE(link);
    ASSERT_TRUE(events->wait([](Events& e) { return e.ended(); }));
    {
      std::lock_guard lock(events->mutex);
      auto* exit = events->find<emulator::event::ChildExit>();
      ASSERT_TRUE(exit);
      EXPECT_EQ(exit->wait_status, c.wait_status);
      EXPECT_EQ(events->find<emulator::event::Exit>(), nullptr);
    }
    // The order matters: the flag must stay set until the thread has left hold(), and be cleared
    // before the next round's host starts holding.
    release_ = true;
    server_.join();
    release_ = false;
    fs::remove(endpoint_.socket_path);
  }
}

TEST_F(ClientTest, AFrameOverItsKindsLimitEndsTheLink) {
  struct Case {
    FrameKind kind;
    std::size_t size;
    bool whole;  // else only the header comes, and the host then stays silent
  };
  // Each size is over the limit of its kind. 65536 would be allowed for output, so that case shows
  // a foreground answer doesn't share the output limit; an unknown kind gets the small one.
  for (const Case c : {Case{FrameKind::Output, 65537, true}, Case{FrameKind::Foreground, 4097, true},
                       Case{FrameKind::Foreground, 4097, false}, Case{FrameKind::Foreground, 65536, false},
                       Case{FrameKind::Exit, 4097, false}, Case{FrameKind('Z'), 4097, false}}) {
    SCOPED_TRACE(fmt::format("{} {} {}", static_cast<char>(c.kind), c.size, c.whole));
    // A frame of an unknown kind within its limit is skipped.
    auto events = std::make_shared<Events>();
    std::string over = frame(c.kind, std::string(c.size, 'x'));
    // Leaves a header that announces the full size with no payload behind it.
    if (!c.whole) over.resize(kHeaderSize);
    // The unknown frame is exactly at its limit of 4096. "ok" on the screen later proves that the
    // link read past it before the oversized frame ended it.
    auto link = attach(frame(FrameKind('Z'), std::string(4096, 'z')) + frame(FrameKind::Output, "ok") + over,
                       hold(), events);
    ASSERT_TRUE(link);
    // The length alone ends the link: no wait for a payload that never comes.
    ASSERT_TRUE(events->wait([](Events& e) { return e.ended(); }, kFrameDeadline / 2));
    {
      std::lock_guard lock(events->mutex);
      EXPECT_TRUE(events->find<emulator::event::Exit>());
      std::lock_guard term(terminal_->mutex);
      EXPECT_EQ(terminal_->terminal.row_text(0), "ok");
    }
    release_ = true;
    server_.join();
    release_ = false;
    fs::remove(endpoint_.socket_path);
  }
}

TEST_F(ClientTest, ASynchronizedUpdateWakesOnceAtItsTimeout) {
  // What the screen's first row held at each wake-up.
  auto events = std::make_shared<Events>();
  std::vector<std::string> seen;
  // Takes the terminal's lock while the events' lock is held. Code that needs both must take them
  // in this same order.
  events->on_wake = [&] {
    std::lock_guard term(terminal_->mutex);
    seen.push_back(terminal_->terminal.row_text(0));
  };
  // The first sequence starts a synchronized update and nothing ends it, so "ab" can reach the
  // screen only through the timeout.
  auto link = attach(frame(FrameKind::Output, "\x1b[?2026h") + frame(FrameKind::Output, "ab"), hold(), events);
  ASSERT_TRUE(link);
  // One for the frame that set the mode, none for the one it held, one when it ran out.
  ASSERT_TRUE(events->wait([&](Events&) { return !seen.empty() && seen.back() == "ab"; }));
  std::lock_guard lock(events->mutex);
  // A wake-up for the held frame would have added a second empty entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "ab"}));
}

TEST_F(ClientTest, ForegroundAnswersWithinItsWait) {
  // The host answers the first query and ignores the second.
  auto events = std::make_shared<Events>();
  // It keeps reading after its one answer, so the second query fails by time and not because the
  // connection closed.
  auto link = attach("", [this](int fd) {
    SocketStream s(fd);
    std::vector<std::byte> buffer;
    bool answered = false;
    while (!release_) {
      auto kind = read_frame_up_to(s, buffer, kMaxPayload);
      if (!kind || !*kind) return;
      if (**kind == FrameKind::Foreground && !answered) {
        answered = true;
        (void)write_frame(s, FrameKind::Foreground, std::string_view("\x01\x00htop", 6));
      }
    }
  }, events);
  ASSERT_TRUE(link);

  auto fg = link->foreground();
  ASSERT_TRUE(fg);
  EXPECT_EQ(fg->front, Foreground::Front::Other);
  EXPECT_EQ(fg->name, "htop");

  auto began = std::chrono::steady_clock::now();
  // The earlier "htop" must not be returned for this query. The wait is 100 ms, and the bounds
  // allow for timer slack and a busy machine.
  EXPECT_FALSE(link->foreground());
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 70ms);
  EXPECT_LT(took, 1s);

  // Once the writer has gone, nothing is asked and nothing awaited.
  ASSERT_TRUE(link->post(outgoing::Kill{}));
  // Kill is written by another thread, so its end is polled for, up to 2000 times with 1 ms
  // between.
  for (int i = 0; i < 2000 && !link->writer_finished(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(link->writer_finished());
  began = std::chrono::steady_clock::now();
  EXPECT_FALSE(link->foreground());
  // Half of the usual wait, so a call that still waited for an answer would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 50ms);
  EXPECT_FALSE(link->post(outgoing::Repaint{}));
}

TEST_F(ClientTest, InputIsSentInFramesOfAtMost64KiB) {
  std::vector<std::size_t> sizes;
  std::mutex m;
  auto events = std::make_shared<Events>();
  auto link = attach("", [&](int fd) {
    SocketStream s(fd);
    std::vector<std::byte> buffer;
    for (;;) {
      auto kind = read_frame_up_to(s, buffer, kMaxPayload);
      // Detach is queued after the input, so stopping there means that every input frame has been
      // counted.
      if (!kind || !*kind || **kind == FrameKind::Detach) return;
      std::lock_guard lock(m);
      if (**kind == FrameKind::Input) sizes.push_back(buffer.size());
    }
  }, events);
  ASSERT_TRUE(link);
  const std::string big(150000, 'a');
  link->input(bytes_of(big));
  ASSERT_TRUE(link->post(outgoing::Detach{}));
  // Once the thread is joined, `sizes` can be read without the lock.
  server_.join();
  // 150000 bytes make two full frames and a last one of 18928.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 65536, 150000 - 2 * 65536}));
}

TEST_F(ClientTest, AHostOfAnotherUserIsRefusedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a server as another user";
  // The other user cannot reach our private folder: its socket is made in a
  // shared one and moved into place.
  const fs::path shared = runtime_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  const fs::path script = shared / "server.py";
  // "ready" is printed only after listen(), so the test can't connect too early. The second line
  // is the number of bytes the client sent before closing; if it neither sent nor closed, the
  // timeout would end the script without that line.
  std::ofstream(script) << "import socket, sys\n"
                           "s = socket.socket(socket.AF_UNIX)\n"
                           "s.bind(sys.argv[1])\n"
                           "s.listen(1)\n"
                           "print('ready', flush=True)\n"
                           "c, _ = s.accept()\n"
                           "c.settimeout(10)\n"
                           "print(len(c.recv(100)), flush=True)\n";
  // The other user may pass through the folder to reach `shared`, but can't list it.
  fs::permissions(runtime_, fs::perms::owner_all | fs::perms::others_exec);
  const std::string command = fmt::format(
      "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 {} {}", script.string(),
      (shared / "s.sock").string());
  FILE* server = ::popen(command.c_str(), "r");
  ASSERT_TRUE(server);
  char line[64] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, server));
  EXPECT_STREQ(line, "ready\n");
  // The rename moves the directory entry and not the socket, so the server goes on listening under
  // the new path.
  fs::rename(shared / "s.sock", endpoint_.socket_path);

  auto opened = Connection::open(endpoint_, kKey);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, base::IoErrorKind::InvalidData);
  EXPECT_EQ(opened.error().message, "no terminal host answered: it runs as another user");
  ASSERT_TRUE(std::fgets(line, sizeof line, server));
  // Zero bytes received: the client checked the owner and closed the connection without sending
  // anything.
  EXPECT_STREQ(line, "0\n");
  EXPECT_EQ(::pclose(server), 0);
}

TEST_F(ClientTest, RealHostEchoesAndItsEndReachesTheListener) {
  HostOptions o;
  o.endpoint = endpoint_;
  o.program = "/bin/sh";
  o.grace = 30s;
  o.key = kKey;
  o.ring_bytes = 1 << 20;
  o.columns = 60;
  o.lines = 10;
  host_ = ::fork();
  ASSERT_GE(host_, 0);
  // The child leaves through _exit(), so it doesn't run the test program's exit handlers or flush
  // its copied buffers.
  if (host_ == 0) {
    auto r = run_host(o);
    ::_exit(r ? 0 : 1);
  }
  base::IoResult<Connection> opened = std::unexpected(base::IoError{});
  // The host may not be listening yet, so opening is tried again every 5 ms, up to 2000 times.
  for (int i = 0; i < 2000; ++i) {
    opened = Connection::open(endpoint_, kKey);
    if (opened) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->hello.columns, 60);
  auto events = std::make_shared<Events>();
  auto link = start(std::move(*opened), events);
  ASSERT_TRUE(link);

  // The shell drops the empty quotes and prints "hi", while the echoed command line still reads
  // h''i. A row of exactly "hi" is therefore output and not the typed text.
  link->input(bytes_of("echo h''i\r"));
  auto shows_hi = [this](Events&) {
    std::lock_guard lock(terminal_->mutex);
    for (int row = 0; row < terminal_->terminal.lines(); ++row)
      if (terminal_->terminal.row_text(row) == "hi") return true;
    return false;
  };
  EXPECT_TRUE(events->wait(shows_hi));

  ::kill(host_, SIGKILL);
  ::waitpid(host_, nullptr, 0);
  // Already reaped, so TearDown() must not signal an id that the system may have given to another
  // process.
  host_ = -1;
  ASSERT_TRUE(events->wait([](Events& e) { return e.ended(); }));
  {
    std::lock_guard lock(events->mutex);
    // A killed host sends no exit frame, so the child's code stays unknown and the link's end is
    // reported as Exit.
    EXPECT_TRUE(events->find<emulator::event::Exit>());
    EXPECT_FALSE(events->find<emulator::event::ChildExit>());
  }
  for (int i = 0; i < 5000 && !link->writer_finished(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(link->writer_finished());
}

}  // namespace
}  // namespace quibra::terminal::host::client
