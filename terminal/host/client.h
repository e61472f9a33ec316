#pragma once
// The desktop program's side of one connection to a terminal host: the
// handshake, then three threads that read frames, write frames and feed the
// shell's output to the emulator and the shell tracker.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/io_error.h"
#include "base/unique_fd.h"
#include "ipc/endpoint.h"
#include "terminal/emulator.h"
#include "terminal/host/wire.h"
#include "terminal/marks.h"

namespace quibra::terminal::host::client {

// Handshake limits and deadlines.
inline constexpr std::size_t kHelloFrameLimit = 1024;
inline constexpr std::chrono::seconds kOpenDeadline{5};
// After the handshake, per kind of frame.
inline constexpr std::size_t kOutputFrameLimit = 65536;
inline constexpr std::size_t kSmallFrameLimit = 4096;
inline constexpr std::chrono::seconds kFrameDeadline{10};
// Hosts take bigger input frames, but a keystroke never needs more.
inline constexpr std::size_t kInputFrameMax = 65536;
inline constexpr std::chrono::milliseconds kForegroundWait{100};

// "no terminal host answered: <reason>" (InvalidData).
base::IoError not_a_host(std::string_view reason);

namespace incoming {
struct Output {
  std::vector<std::byte> bytes;
};
// `known`: the child ended with an exit code.
struct Exit {
  bool known = false;
  std::int32_t code = 0;
};
}  // namespace incoming
using Incoming = std::variant<incoming::Output, incoming::Exit>;

namespace outgoing {
struct Input {
  std::vector<std::byte> bytes;
};
struct Resize {
  std::array<std::byte, kResizeSize> bytes{};
};
struct Repaint {};
struct ForegroundQuery {};
struct Kill {};
struct Detach {};
}  // namespace outgoing
using Outgoing = std::variant<outgoing::Input, outgoing::Resize, outgoing::Repaint, outgoing::ForegroundQuery,
                              outgoing::Kill, outgoing::Detach>;

// Where foreground answers meet their askers.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t counter = 0;
  Foreground value;
  std::chrono::steady_clock::time_point at{};  // when `value` came
};

// A foreground answer's payload as the client reads it; none when too short.
std::optional<Foreground> read_foreground(std::span<const std::byte> payload);
// An exit frame's payload; none under 5 bytes.
std::optional<incoming::Exit> read_exit(std::span<const std::byte> payload);

class HostLink {
 public:
  HostLink(base::Sender<Outgoing> out, std::shared_ptr<std::atomic<bool>> writer_done,
           std::shared_ptr<Answers> answers)
      : out_(std::move(out)), writer_done_(std::move(writer_done)), answers_(std::move(answers)) {}

  // Dropped without a word once the writer has ended.
  void input(std::span<const std::byte> bytes);
  // The host's answer within 100 ms, else none.
  std::optional<Foreground> foreground();
  // The latest answer when it is at most `max_age` old; never waits.
  std::optional<Foreground> recent_foreground(std::chrono::milliseconds max_age) const;
  // The number of answers so far.
  std::uint64_t foreground_answers() const;
  // Resize, Repaint, Kill and Detach; false once the writer has ended.
  bool post(Outgoing message);
  // The writer wrote Kill or Detach, or failed, or its queue closed.
  bool writer_finished() const { return writer_done_->load(std::memory_order_acquire); }

 private:
  base::Sender<Outgoing> out_;
  std::shared_ptr<std::atomic<bool>> writer_done_;
  std::shared_ptr<Answers> answers_;
};

class Connection {
 public:
  static base::IoResult<Connection> open(const ipc::endpoint::Endpoint& endpoint, const HostKey& key);

  // Starts the three threads. `wake` is called when the tracker reports a change.
  base::IoResult<HostLink> start(std::shared_ptr<emulator::SharedTerminal> terminal,
                                 std::shared_ptr<emulator::Listener> listener,
                                 std::shared_ptr<ShellTracker> tracker, std::shared_ptr<const std::function<void()>> wake) &&;

  std::vector<std::byte> replay;
  Hello hello;

 private:
  base::UniqueFd read_half_;
  base::UniqueFd write_half_;
};

}  // namespace quibra::terminal::host::client
