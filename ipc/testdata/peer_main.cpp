// A second process for the instance protocol tests: a primary driven over its
// standard input, a lock holder, a raw client and a server that never answers.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/client.h"
#include "ipc/endpoint.h"
#include "ipc/lock.h"
#include "ipc/server.h"

namespace ipc = quibra::ipc;
namespace base = quibra::base;
namespace pr = quibra::ipc::protocol;
using namespace std::chrono_literals;

namespace {

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushes: the test reads line by line
}

// Exit codes tell the test what happened: 2 for missing arguments, 4 for an error, 3 when the
// endpoint is already held, 0 after a shutdown.
int serve(int argc, char** argv) {
  if (argc < 4) return 2;
  ipc::server::Limits limits;
  // Options come as name and value pairs; a last name without a value is ignored, and so is an
  // unknown name.
  for (int i = 4; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    long v = std::atol(argv[i + 1]);
    if (opt == "--answer-ms") limits.answer = std::chrono::milliseconds(v);
    if (opt == "--read-ms") limits.read = std::chrono::milliseconds(v);
  }
  auto endpoint = ipc::endpoint::Endpoint::for_scope_in(argv[2], argv[3]);
  if (!endpoint) {
    say("error " + endpoint.error().message);
    return 4;
  }
  auto bound = ipc::server::bind(*endpoint);
  if (!bound) {
    say("error " + bound.error().message);
    return 4;
  }
  // The result has two layers: the outer one carries an error, while an empty inner one means that
  // nothing failed but somebody else holds the endpoint.
  if (!*bound) {
    say("held");
    return 3;
  }

  // The handler captures these by reference, so they are declared before the handle: locals are
  // destroyed in reverse order.
  std::mutex mutex;
  std::map<std::uint64_t, base::ReplySender<pr::Verdict>> verdicts;
  std::uint64_t next_session = 1;
  auto handle = ipc::server::serve(
      std::move(**bound),
      [&](pr::RequestFrame frame, base::ReplySender<ipc::server::Dispatch> answer) {
        // Only a Compare opens a session. Other requests are accepted with session 0, which is
        // never a key in the map because numbering starts at 1.
        if (!std::holds_alternative<pr::Compare>(frame.body)) {
          std::move(answer).send(ipc::server::Accept{0, std::nullopt});
          return true;
        }
        auto [tx, rx] = base::reply_channel<pr::Verdict>();
        std::uint64_t session;
        {
          std::lock_guard lock(mutex);
          session = next_session++;
          // The sender is stored before the answer goes out, so a command naming this session
          // finds it as soon as the client can know the number.
          verdicts.emplace(session, std::move(tx));
        }
        std::move(answer).send(ipc::server::Accept{session, std::move(rx)});
        return true;
      },
      limits);
  // Printed only once the server has been started, so a test that waits for this line can connect
  // straight away.
  say("ready");

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    std::uint64_t session = 0;
    int verdict = 0;
    in >> cmd >> session >> verdict;
    if (cmd == "exit") break;
    // The sender is moved out under the lock and used after it is released. Erasing the entry
    // makes a session usable once: a second "verdict 1 0" prints "unknown".
    std::optional<base::ReplySender<pr::Verdict>> sender;
    {
      std::lock_guard lock(mutex);
      auto it = verdicts.find(session);
      if (it != verdicts.end()) {
        sender.emplace(std::move(it->second));
        verdicts.erase(it);
      }
    }
    bool found = sender.has_value();
    if (found && cmd == "verdict") std::move(*sender).send(static_cast<pr::Verdict>(verdict));
    sender.reset();  // "drop": the session ends without a verdict
    say(found ? "ok" : "unknown");
  }
  // Reached by "exit" and by the end of standard input alike, so closing the pipe also stops the
  // server.
  std::move(handle).shutdown();
  return 0;
}

int hold_lock(const char* path) {
  auto guard = ipc::lock::LockGuard::acquire(path);
  if (!guard) {
    say("error " + guard.error().message);
    return 4;
  }
  say(*guard ? "locked" : "held");
  if (!*guard) return 3;
  // The guard stays in scope while this blocks, until a line or the end of input arrives.
  std::string line;
  std::getline(std::cin, line);
  return 0;
}

// The outcome is in the printed line, not in the exit code: a failed ping also returns 0.
int ping_path(const char* path) {
  auto conn = ipc::client::connect_path(path);
  if (!conn) {
    say("failed " + conn.error().message);
    return 0;
  }
  auto frame = pr::encode_request(pr::RequestFrame{pr::Ping{}});
  if (auto w = ipc::write_all(conn->get(), *frame); !w) {
    say("failed " + w.error().message);
    return 0;
  }
  ipc::SocketSource source(conn->get(), ipc::Clock::now() + 5s);
  auto reply = pr::read_reply(source);
  if (!reply) {
    say("failed " + reply.error().message());
  } else if (std::holds_alternative<pr::Accepted>(*reply)) {
    say("accepted");
  } else {
    say("other reply");
  }
  return 0;
}

// Accepts and reads, but never answers.
int silent(const char* path) {
  auto listener = ipc::server::create_listener(path);
  if (!listener) {
    say("error " + listener.error().message);
    return 4;
  }
  say("ready");
  // Keeps the accepted descriptors, so that peers go on waiting for a reply instead of seeing
  // their connection end.
  std::vector<ipc::UniqueFd> held;
  for (;;) {
    pollfd p[2] = {{listener->fd(), POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // Past this check standard input was quiet, so it was the listener that woke poll.
    if (p[1].revents) return 0;  // stdin closed or written: done
    int fd = ::accept(listener->fd(), nullptr, nullptr);
    if (fd >= 0) held.emplace_back(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "serve") return serve(argc, argv);
  if (mode == "lock") return hold_lock(argv[2]);
  if (mode == "ping-path") return ping_path(argv[2]);
  if (mode == "silent") return silent(argv[2]);
  return 2;
}
