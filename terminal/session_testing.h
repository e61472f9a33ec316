#pragma once
// The tests' helpers for terminal sessions: a wake callback to wait on, and
// a scripted terminal host that records what a session sends it.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "terminal/host/test_client.h"
#include "terminal/host/wire.h"
#include "terminal/session.h"

namespace quibra::terminal::session_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wake callback of a session, and a wait on it.
class Wakes {
 public:
  Wake wake() {
    auto self = state_;
    return std::make_shared<const std::function<void()>>([self] {
      {
        std::lock_guard lock(self->mutex);
        ++self->count;
      }
      self->changed.notify_all();
    });
  }
  // Checks `done` now and after each wake-up until it holds or time is up.
  // A check of a host's own state may hold without a wake: it is also
  // looked at every 20 ms.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds within = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(state_->mutex);
        seen = state_->count;
      }
      if (done()) return true;
      std::unique_lock lock(state_->mutex);
      if (std::chrono::steady_clock::now() >= deadline) return false;
      state_->changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 20ms),
                                 [&] { return state_->count != seen; });
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Polls the session's events into `events` until `done` holds.
inline bool pump(TerminalSession& s, Wakes& wakes, std::vector<TerminalEvent>& events,
                 const std::function<bool()>& done, std::chrono::milliseconds within = 20s) {
  return wakes.until(
      [&] {
        for (auto& e : s.poll_events()) events.push_back(std::move(e));
        return done();
      },
      within);
}

inline bool screen_has(const TerminalSession& s, std::string_view text) {
  for (const auto& line : s.lines_text())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

inline std::string screen_of(const TerminalSession& s) {
  std::string out;
  for (const auto& line : s.lines_text()) out += line + "\n";
  return out;
}

template <class T>
const T* find_event(const std::vector<TerminalEvent>& events) {
  for (const auto& e : events)
    if (auto* x = std::get_if<T>(&e)) return x;
  return nullptr;
}

inline std::string bytes_text(std::span<const std::byte> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

using host::testing::RuntimeFolder;

struct Frame {
  host::FrameKind kind;
  std::string payload;
};

// A host that serves one connection after another at an endpoint: its
// hello and replay, then whatever the test sends, recording every frame
// the client writes. Foreground queries are answered after a delay.
class FakeHost {
 public:
  struct Options {
    host::Hello hello;
    std::string replay;
    // Frames written after the replay, before anything is read.
    std::vector<Frame> after_replay;
    // Sent in place of the replay: the host's own failure.
    std::optional<std::string> failure;
    std::optional<std::chrono::milliseconds> foreground_delay;
    host::Foreground foreground;
  };

  FakeHost(const ipc::endpoint::Endpoint& endpoint, Options options) : options_(std::move(options)) {
    listener_ = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, endpoint.socket_path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(endpoint.socket_path.c_str());
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHost() {
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    thread_.join();
  }

  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // The bytes of every input frame so far, in order.
  std::string input() const {
    std::string out;
    for (const auto& f : frames())
      if (f.kind == host::FrameKind::Input) out += f.payload;
    return out;
  }
  // `done` runs without the host's lock: it may ask the host again.
  bool wait_for(const std::function<bool(const std::vector<Frame>&)>& done, std::chrono::milliseconds within = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      std::size_t seen;
      std::vector<Frame> copy;
      {
        std::lock_guard lock(mutex_);
        seen = frames_.size();
        copy = frames_;
      }
      if (done(copy)) return true;
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return frames_.size() != seen; })) return false;
    }
  }
  // Writes a frame to the current client.
  void send(host::FrameKind kind, std::string_view payload) {
    std::lock_guard lock(mutex_);
    if (client_ < 0) return;
    host::SocketStream stream(client_);
    (void)host::write_frame(stream, kind, payload);
  }
  // Hangs up on the current client, as a host that was killed.
  void hang_up() {
    std::lock_guard lock(mutex_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }

 private:
  void serve() {
    while (!stop_) {
      base::UniqueFd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!c) return;
      host::SocketStream stream(c.get());
      {
        std::lock_guard lock(mutex_);
        client_ = c.get();
        ++connections_;
        auto hello = options_.hello.encode();
        (void)host::write_frame(stream, host::FrameKind::Hello, std::span<const std::byte>(hello));
        if (options_.failure)
          (void)host::write_frame(stream, host::FrameKind::Failure, *options_.failure);
        else
          (void)host::write_frame(stream, host::FrameKind::Replay, options_.replay);
        for (const auto& f : options_.after_replay) (void)host::write_frame(stream, f.kind, f.payload);
      }
      std::vector<std::byte> buffer;
      std::vector<std::thread> answers;
      for (;;) {
        auto kind = host::read_frame_up_to(stream, buffer, host::kMaxPayload);
        if (!kind || !*kind) break;
        if (**kind == host::FrameKind::Foreground && options_.foreground_delay) {
          answers.emplace_back([this, fd = c.get()] {
            std::this_thread::sleep_for(*options_.foreground_delay);
            std::lock_guard lock(mutex_);
            if (client_ != fd) return;
            host::SocketStream s(fd);
            (void)host::write_frame(s, host::FrameKind::Foreground, std::span<const std::byte>(options_.foreground.encode()));
          });
        }
        {
          std::lock_guard lock(mutex_);
          frames_.push_back({**kind, bytes_text(buffer)});
        }
        changed_.notify_all();
      }
      for (auto& t : answers) t.join();
      std::lock_guard lock(mutex_);
      client_ = -1;
    }
  }

  Options options_;
  base::UniqueFd listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  int client_ = -1;
  int connections_ = 0;
};

}  // namespace quibra::terminal::session_testing
