#pragma once
// The tests' side of a connection to a terminal host, and a peer of another
// user trying the host's socket.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/process.h"
#include "base/unique_fd.h"
#include "terminal/host/wire.h"

namespace quibra::terminal::host::testing {

// A private runtime folder, so the hosts of a test meet no others.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(std::string_view name = "hostprog") {
    static int counter = 0;
    path_ = std::filesystem::path(::testing::TempDir()) / fmt::format("quibra-{}-{}-{}", name, ::getpid(), counter++);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> saved_;
};

inline std::string text_of(const std::vector<std::byte>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

struct Frame {
  FrameKind kind;
  std::vector<std::byte> payload;
};

struct TestClient {
  base::UniqueFd fd;
  SocketStream stream{fd.get()};
  std::vector<std::byte> buffer;

  explicit TestClient(base::UniqueFd f) : fd(std::move(f)), stream(fd.get()) {}
  // The next frame, or none when the host closed or nothing came in time.
  std::optional<Frame> next(std::chrono::milliseconds within = std::chrono::seconds(20)) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return std::nullopt;
    auto kind = read_frame_up_to(stream, buffer, kMaxPayload, std::chrono::seconds(10));
    if (!kind || !*kind) return std::nullopt;
    return Frame{**kind, buffer};
  }
  // Frames until one of `kind`; the output frames' bytes are collected.
  std::optional<Frame> until(FrameKind kind, std::string* output = nullptr) {
    while (auto f = next()) {
      if (f->kind == kind) return f;
      if (output && f->kind == FrameKind::Output) *output += text_of(f->payload);
    }
    return std::nullopt;
  }
  // Output (the replay's included: the host may have printed it before we
  // attached) until it holds `text`.
  bool output_until(std::string_view text, std::string* all = nullptr) {
    std::string out;
    bool found = false;
    while (!found) {
      auto f = next();
      if (!f) break;
      if (f->kind != FrameKind::Output && f->kind != FrameKind::Replay) continue;
      // Only the new bytes and the few before them can complete the text.
      std::size_t from = out.size() > text.size() ? out.size() - text.size() : 0;
      out += text_of(f->payload);
      found = out.find(text, from) != std::string::npos;
    }
    if (all) *all = std::move(out);
    return found;
  }
  void send(FrameKind kind, std::string_view payload = {}) { ASSERT_TRUE(write_frame(stream, kind, payload)); }
};

// Connects to `socket` as the nobody user and prints how many bytes it read
// before the host closed: "0\n" when the host refused the peer.
inline base::IoResult<base::ProcessOutcome> other_user_reads(const std::filesystem::path& socket) {
  return base::run_process(
      {.program = "/usr/bin/setpriv",
       .args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                "import socket,sys\n"
                "s = socket.socket(socket.AF_UNIX)\n"
                "s.connect(sys.argv[1])\n"
                "s.settimeout(10)\n"
                "print(len(s.recv(100)))\n",
                socket.string()}});
}

}  // namespace quibra::terminal::host::testing
