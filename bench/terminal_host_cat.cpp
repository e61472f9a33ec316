// 100 MB of `cat` output read through the terminal host by a client, against
// the same `cat` read straight from a bare pseudo-terminal, in one run. The
// program waits for a line of input before it prints, so that every byte
// goes to the attached client rather than only into the ring; each side is
// timed from that line to the program's end as its reader sees it.
//   terminal_host_cat [MEGABYTES] [RUNS]
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/client.h"
#include "terminal/host/server.h"
#include "terminal/pty.h"

using namespace quibra::terminal;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pty::Spawn program(const fs::path& file) {
  pty::Spawn s;
  s.program = "/bin/sh";
  s.args = {"-c", "read line; exec cat \"$1\"", "sh", file.string()};
  s.size = {40, 120, 0, 0};
  return s;
}

// The bare pseudo-terminal: the line written, then the master read to its end.
double bare(const fs::path& file, uint64_t& bytes) {
  auto p = pty::Pty::spawn(program(file));
  if (!p) std::abort();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<char> buf(1 << 16);
  const auto t0 = Clock::now();
  if (::write(p->master(), "\r", 1) != 1) std::abort();
  bytes = 0;
  for (;;) {
    pollfd f{p->master(), POLLIN, 0};
    if (::poll(&f, 1, 10000) != 1) break;
    const ssize_t n = ::read(p->master(), buf.data(), buf.size());
    if (n > 0) {
      bytes += uint64_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;  // EIO: the child's side closed
  }
  const double took = ms_since(t0);
  p->release();
  return took;
}

// The host in a child process, a client attached: the line sent as input,
// then frames until the exit frame.
double hosted(const fs::path& file, const fs::path& runtime, uint64_t& bytes) {
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto ep = host::endpoint_for("bench");
  if (!ep) std::abort();
  host::HostOptions o;
  o.endpoint = *ep;
  const pty::Spawn s = program(file);
  o.program = s.program;
  o.args = s.args;
  o.grace = std::chrono::seconds(5);
  o.ring_bytes = 40u << 20;
  o.columns = 120;
  o.lines = 40;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(host::run_host(o) ? 0 : 1);
  quibra::base::UniqueFd fd;
  for (int i = 0; i < 2000 && !fd; ++i) {
    if (auto c = quibra::ipc::client::connect(*ep)) fd = std::move(*c);
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!fd) std::abort();
  host::SocketStream stream(fd.get());
  std::vector<std::byte> buffer;
  auto next = [&] {
    auto kind = host::read_frame_up_to(stream, buffer, host::kMaxPayload, std::chrono::seconds(10));
    return kind && *kind ? std::optional<host::FrameKind>(**kind) : std::nullopt;
  };
  if (next() != host::FrameKind::Hello || next() != host::FrameKind::Replay) std::abort();
  const auto t0 = Clock::now();
  if (!host::write_frame(stream, host::FrameKind::Input, std::string_view("\r"))) std::abort();
  bytes = 0;
  for (;;) {
    const auto kind = next();
    if (!kind || *kind == host::FrameKind::Exit) break;
    if (*kind == host::FrameKind::Output) bytes += buffer.size();
  }
  const double took = ms_since(t0);
  (void)host::write_frame(stream, host::FrameKind::Detach, std::string_view());
  fd.reset();
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/quibra-host-cat-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "out.txt";
  {
    // Lines as a busy program prints them, some with colour.
    std::ofstream out(file, std::ios::binary);
    const std::string line = "\x1b[32mok\x1b[0m " + std::string(68, 'x') + "\n";
    for (uint64_t n = 0; n < megabytes * 1'000'000; n += line.size()) out << line;
  }
  fs::create_directories(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  std::vector<double> b, h;
  uint64_t bare_bytes = 0, host_bytes = 0;
  for (int r = 0; r < runs; ++r) {
    b.push_back(bare(file, bare_bytes));
    h.push_back(hosted(file, dir / "run", host_bytes));
  }
  fs::remove_all(dir);
  const double mb = median(b), mh = median(h);
  std::printf("data: %llu MB file, %d runs each, interleaved; bytes read: bare %llu, through the host %llu\n",
              (unsigned long long)megabytes, runs, (unsigned long long)bare_bytes, (unsigned long long)host_bytes);
  std::printf("bare pseudo-terminal: median %.0f ms\nthrough the host:     median %.0f ms\nratio: %.2fx\n", mb, mh,
              mh / mb);
  return 0;
}
