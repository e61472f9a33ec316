// Stands in for the desktop program in quibc's tests. It reads what to do from
// the file named by QUIBC_STANDIN_CONTROL (lines "key value") and appends what
// it sees to the file named by QUIBC_STANDIN_LOG, one "<pid> <what>" line each.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/endpoint.h"
#include "ipc/server.h"
#include "ipc/stream.h"
#include "ipc/testdata/frame_text.h"

namespace ipc = quibra::ipc;
namespace base = quibra::base;
namespace pr = quibra::ipc::protocol;
using namespace std::chrono_literals;

namespace {

// Keeps the threads of this process from logging at the same time; separate processes rely on the
// append mode below.
std::mutex log_mutex;

void log(const std::string& line) {
  const char* path = std::getenv("QUIBC_STANDIN_LOG");
  if (!path) return;
  std::lock_guard lock(log_mutex);
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string l = std::to_string(::getpid()) + " " + line + "\n";
  [[maybe_unused]] auto n = ::write(fd, l.data(), l.size());
  ::close(fd);
}

std::map<std::string, std::string> read_control() {
  std::map<std::string, std::string> out;
  const char* path = std::getenv("QUIBC_STANDIN_CONTROL");
  if (!path) return out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto space = line.find(' ');
    // Splits at the first space only: "text a b" gives key "text" and value "a b". A line with no
    // space becomes a key with an empty value, and a repeated key keeps its last value.
    out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return out;
}

// The fallback covers an absent key only. A key whose value is empty or not a number gives 0,
// because atol does.
long number(const std::map<std::string, std::string>& c, const std::string& key, long fallback) {
  auto it = c.find(key);
  return it == c.end() ? fallback : std::atol(it->second.c_str());
}

std::string link_of_path(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no terminating zero, so the string is built from the returned count. Failure
  // gives "?".
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

std::string link_of(int fd) { return link_of_path("/proc/self/fd/" + std::to_string(fd)); }

void log_start(int argc, char** argv) {
  std::string args = "argv";
  // Arguments are joined by tabs, so one that contains spaces can still be told from two.
  for (int i = 1; i < argc; ++i) args += std::string("\t") + argv[i];
  log(args);
  log("exe " + link_of_path("/proc/self/exe"));
  log("pgid " + std::to_string(::getpgrp()));
  std::string fds = "fds";
  // Lists the descriptors this process was started with, which is why it runs before the program
  // opens a socket. The set puts them in ascending order.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    std::set<int> open;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      // The directory being read has a descriptor of its own, which was not inherited and must not
      // be reported.
      if (fd != ::dirfd(d)) open.insert(fd);
    }
    ::closedir(d);
    for (int fd : open) fds += " " + std::to_string(fd);
  }
  log(fds);
  log("streams " + link_of(0) + " " + link_of(1) + " " + link_of(2));
  if (const char* role = std::getenv("QUIBC_STANDIN_ROLE")) log(std::string("role ") + role);
}

[[noreturn]] void idle() {
  // pause() returns after a handled signal, hence the loop.
  for (;;) ::pause();
}

// Answers every connection with its own bytes, the way the faults need.
[[noreturn]] void serve_raw(const std::string& mode, const std::filesystem::path& socket) {
  std::error_code ec;
  // A socket file left from an earlier run would make binding fail; the error is ignored because
  // usually there is nothing to remove.
  std::filesystem::remove(socket, ec);
  auto listener = ipc::server::create_listener(socket);
  if (!listener) {
    log("error " + listener.error().message);
    std::exit(4);
  }
  log("serving");
  // Connections stay open after the reply. Closing them would show the client an end of stream
  // instead of a peer that has gone silent.
  std::vector<ipc::UniqueFd> held;
  for (;;) {
    ipc::UniqueFd conn(::accept4(listener->fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) continue;
    std::size_t received = 0;
    pollfd p{conn.get(), POLLIN, 0};
    // In raw-accept mode this reads on until the client closes or is quiet for a second, so the
    // logged count covers all that was sent. The other modes wait at most 200 ms and read once, up
    // to 4096 bytes.
    while (::poll(&p, 1, mode == "raw-accept" ? 1000 : 200) > 0) {
      char buf[4096];
      ssize_t n = ::recv(conn.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
      if (mode != "raw-accept") break;
    }
    log("received " + std::to_string(received));
    std::string reply;
    if (mode == "huge-reject") {
      // The explicit length keeps the embedded zero bytes, at which a plain C string would end.
      reply = std::string("QUIB\x01\x00\x01\x02\x00\xff\xff\xff\xff", 13);
    } else if (mode == "half-reply") {
      reply = std::string("QUIB\x01\x00\x00\x01\x00\x00", 10);
    } else if (mode == "out-of-order") {
      // A verdict is sent with no acceptance before it.
      reply = pr::encode_reply(pr::VerdictReply{pr::Verdict::Differences});
    } else if (mode == "raw-accept") {
      // An acceptance is sent and no verdict ever follows.
      reply = pr::encode_reply(pr::Accepted{1});
    }
    // A mode that matched none of the branches has an empty reply: the client is read from and
    // then gets no answer.
    if (!reply.empty()) (void)ipc::write_all(conn.get(), reply);
    held.push_back(std::move(conn));
  }
}

}  // namespace

int main(int argc, char** argv) {
  log_start(argc, argv);
  auto control = read_control();
  std::string mode = control.count("mode") ? control["mode"] : "exit";
  // The delay comes before the mode is acted on, so it also postpones an exit and the moment the
  // socket appears.
  std::this_thread::sleep_for(std::chrono::milliseconds(number(control, "delay", 0)));

  if (mode == "exit") return static_cast<int>(number(control, "code", 0));
  if (mode == "sleep") idle();

  auto endpoint = ipc::endpoint::Endpoint::for_current_exe();
  if (!endpoint) {
    log("error " + endpoint.error().message);
    return 4;
  }
  // Any mode not named here is served with raw bytes, and serve_raw does not return. Only there
  // does the "socket" key replace the endpoint's own path.
  if (mode != "accept" && mode != "reject" && mode != "drop" && mode != "hang")
    serve_raw(mode, control.count("socket") ? std::filesystem::path(control["socket"]) : endpoint->socket_path);

  auto bound = ipc::server::bind(*endpoint);
  // Two outcomes end here with code 4: an error, logged with its message, and a bind that
  // succeeded without giving a listener, logged as "held".
  if (!bound || !*bound) {
    log(bound ? "held" : "error " + bound.error().message);
    return 4;
  }
  long verdict = number(control, "verdict", 1);
  auto after = std::chrono::milliseconds(number(control, "after", 0));
  auto reason = static_cast<std::uint16_t>(number(control, "reason", 2));
  std::string text = control.count("text") ? control["text"] : "";
  // The callback refers to locals of main. They stay valid because main ends in idle() and never
  // returns, which also keeps the handle alive.
  auto handle = ipc::server::serve(std::move(**bound), [&](pr::RequestFrame frame,
                                                           base::ReplySender<ipc::server::Dispatch> answer) {
    log(ipc::testing::describe_frame(frame));
    if (mode == "hang") {
      // Taken and never answered: the client's own limit ends its wait.
      static std::mutex held_mutex;
      static std::vector<base::ReplySender<ipc::server::Dispatch>> held;
      std::lock_guard lock(held_mutex);
      held.push_back(std::move(answer));
      return true;
    }
    if (mode == "reject") {
      std::move(answer).send(ipc::server::Reject{reason, text});
      return true;
    }
    // A client that does not wait gets an acceptance with no verdict channel.
    if (!frame.wait) {
      std::move(answer).send(ipc::server::Accept{7, std::nullopt});
      return true;
    }
    // The receiving end goes out with the acceptance and the sending end to a thread, so the
    // callback returns at once however long "after" is.
    auto [tx, rx] = base::reply_channel<pr::Verdict>();
    std::move(answer).send(ipc::server::Accept{7, std::move(rx)});
    std::thread([tx = std::move(tx), after, verdict, drop = mode == "drop"]() mutable {
      std::this_thread::sleep_for(after);
      // In drop mode the sender is destroyed unsent when the thread ends, after the same delay as
      // a verdict would have had.
      if (!drop) std::move(tx).send(static_cast<pr::Verdict>(verdict));
    }).detach();
    return true;
  });
  log("serving");
  idle();
}
