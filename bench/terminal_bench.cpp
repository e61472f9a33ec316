// 100 MB of mixed shell output (text, SGR colours, a title every 4 KB) into
// the terminal emulator: straight through the processor and libvterm in
// 64 KiB chunks whose ends fall inside titles, and from `cat` through a real
// terminal host, the client's threads and the parse thread.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <malloc.h>

#include "terminal/emulator.h"
#include "terminal/scrollback.h"
#include "terminal/snapshot.h"
#include "terminal/host/client.h"
#include "terminal/host/server.h"

namespace {

namespace fs = std::filesystem;
using namespace quibra::terminal;
using namespace std::chrono_literals;

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kChunk = 65536;
// QUIBRA_TERMINAL_BENCH_MB sets another size (a quick look in a debug build).
const std::size_t kTotal = [] {
  const char* mb = std::getenv("QUIBRA_TERMINAL_BENCH_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 100) << 20;
}();

// Blocks of 4096 bytes, each opening with a title.
const std::string& mixed_output() {
  static const std::string data = [] {
    std::string out;
    out.reserve(kTotal);
    std::size_t block = 0;
    while (out.size() < kTotal) {
      const std::size_t start = out.size();
      out += fmt::format("\x1b]0;build step {}\a", block++);
      std::size_t line = 0;
      while (out.size() - start + 80 < kBlock) {
        out += fmt::format("\x1b[{}m", 31 + line % 7);
        out += "compiling source file number ";
        out += fmt::format("{:06} \x1b[1;38;5;{}mok\x1b[0m done", line, 16 + line % 200);
        out += "\r\n";
        ++line;
      }
      out.append(kBlock - (out.size() - start) - 2, '.');
      out += "\r\n";
    }
    out.resize(kTotal);
    return out;
  }();
  return data;
}

struct Quiet final : emulator::Listener {
  void send_event(emulator::Event) override {}
};

void BM_ProcessorMixedOutput(benchmark::State& state) {
  const std::string& data = mixed_output();
  for (auto _ : state) {
    emulator::Terminal terminal(80, 24, 10000);
    emulator::Processor processor;
    // The first chunk is 8 bytes longer, so every chunk end falls inside a title.
    std::size_t at = 0, size = kChunk + 8;
    while (at < data.size()) {
      const std::size_t n = std::min(size, data.size() - at);
      processor.advance(terminal, std::string_view(data).substr(at, n));
      benchmark::DoNotOptimize(processor.take_events());
      at += n;
      size = kChunk;
    }
    benchmark::DoNotOptimize(terminal.cursor_row());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ProcessorMixedOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The flood of the window benchmark (100-character lines, ASCII and UTF-8
// alternating, into 200 x 50 cells and 10,000 history lines) in 64 KiB
// pieces on one thread: the longest single piece, which is what the parse
// holds the terminal's lock for when it keeps its core.
void BM_ProcessorLongestPiece(benchmark::State& state) {
  static const std::string data = [] {
    std::string ascii, utf8;
    for (int i = 0; i < 99; ++i) ascii += static_cast<char>(0x21 + (i * 7) % 94);
    const std::string word = "\u00e4\u00f6\u00fc \u20ac\u0133 \u00ff \u03c9\u03c8 \u0436\u044d ";
    for (int i = 0; i < 7; ++i) utf8 += word;
    std::string out;
    out.reserve(kTotal + 256);
    for (std::size_t n = 0; out.size() < kTotal; ++n) {
      out += n % 2 == 0 ? ascii : utf8;
      out += "\r\n";
    }
    return out;
  }();
  double longest = 0, total = 0;
  std::size_t pieces = 0;
  for (auto _ : state) {
    emulator::Terminal terminal(200, 50, 10000);
    emulator::Processor processor;
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      const auto from = std::chrono::steady_clock::now();
      processor.advance(terminal, std::string_view(data).substr(at, std::min(kChunk, data.size() - at)));
      benchmark::DoNotOptimize(processor.take_events());
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
      longest = std::max(longest, ms);
      total += ms;
      ++pieces;
    }
  }
  state.counters["longest_piece_ms"] = longest;
  state.counters["mean_piece_ms"] = pieces ? total / static_cast<double>(pieces) : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ProcessorLongestPiece)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The last line `cat` prints; the timing ends when the screen shows it.
constexpr std::string_view kEndLine = "quibra-bench-end";

struct Ending final : emulator::Listener {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  std::uint64_t wakes = 0;
  void send_event(emulator::Event e) override {
    const bool end = std::holds_alternative<emulator::event::ChildExit>(e) || std::holds_alternative<emulator::event::Exit>(e);
    if (!end && !std::holds_alternative<emulator::event::WakeUp>(e)) return;
    {
      std::lock_guard lock(mutex);
      ended = ended || end;
      ++wakes;
    }
    changed.notify_all();
  }
};

// The line above the cursor, the one the end line leaves behind it: one
// row read per look, so that the looking does not slow the parse thread.
bool shows_end(emulator::SharedTerminal& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.terminal.row_text(shared.terminal.cursor_row() - 1) == kEndLine;
}

// `cat` waits for a line, so that all it prints goes to the attached client.
// The figure is the time until the screen shows the last line: an exit
// event before that means the host dropped the reader. The host stops
// reading the program's output while its client is far behind, so the whole
// 100 MB goes through. The argument is the least time in microseconds
// between two looks at the screen: 0 looks at every wake-up, 1000 at most
// once a millisecond (still far more often than a window draws).
void BM_HostParseThread(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("quibra-terminal-bench-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "output";
  const std::string_view output = mixed_output();
  std::ofstream(file, std::ios::binary) << output << "\r\n" << kEndLine << "\r\n";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const host::HostKey key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

  const auto look_gap = std::chrono::microseconds(state.range(0));
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string id = fmt::format("bench{}", run++);
    host::HostOptions o;
    o.endpoint = *host::endpoint_for(id);
    o.program = "/bin/sh";
    o.args = {"-c", "read line; exec cat \"$1\"", "sh", file.string()};
    o.grace = 30s;
    o.key = key;
    o.ring_bytes = 1 << 20;
    o.columns = 80;
    o.lines = 24;
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(host::run_host(o) ? 0 : 1);
    auto opened = host::client::Connection::open(o.endpoint, key);
    for (int i = 0; i < 2000 && !opened; ++i) {
      std::this_thread::sleep_for(5ms);
      opened = host::client::Connection::open(o.endpoint, key);
    }
    if (!opened) {
      state.SkipWithError(opened.error().message.c_str());
      break;
    }
    auto shared = std::make_shared<emulator::SharedTerminal>(80, 24, 10000);
    auto ending = std::make_shared<Ending>();
    auto link = std::move(*opened).start(shared, ending, std::make_shared<ShellTracker>(std::nullopt),
                                         std::make_shared<const std::function<void()>>([] {}));
    if (!link) {
      state.SkipWithError(link.error().message.c_str());
      break;
    }
    std::this_thread::sleep_for(100ms);  // the shell reaches its read
    state.ResumeTiming();

    const std::string_view line = "\r";
    link->input(std::span(reinterpret_cast<const std::byte*>(line.data()), line.size()));
    bool shown = false, ended = false;
    while (!shown && !ended) {
      std::uint64_t seen;
      {
        std::lock_guard lock(ending->mutex);
        seen = ending->wakes;
        ended = ending->ended;
      }
      if (look_gap.count() > 0) std::this_thread::sleep_for(look_gap);
      shown = shows_end(*shared);
      if (shown || ended) break;
      std::unique_lock lock(ending->mutex);
      ending->changed.wait(lock, [&] { return ending->wakes != seen; });
    }

    state.PauseTiming();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!shown) {
      state.SkipWithError("the host dropped the reader before the last line");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
  fs::remove_all(dir);
}
BENCHMARK(BM_HostParseThread)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 250 × 80 screen whose every cell has a colour of its own, so no two
// neighbours share a run: the snapshot's worst case.
void BM_SnapshotColourfulScreen(benchmark::State& state) {
  constexpr int kColumns = 250, kLines = 80;
  emulator::Terminal terminal(kColumns, kLines, 1000);
  emulator::Processor processor;
  std::string screen;
  for (int line = 0; line < kLines; ++line) {
    screen += fmt::format("\x1b[{};1H", line + 1);
    for (int col = 0; col < kColumns; ++col)
      screen += fmt::format("\x1b[38;5;{};48;5;{}m{}", (line * kColumns + col) % 256, (col * 7 + line) % 256,
                            static_cast<char>('!' + (col + line) % 90));
  }
  processor.advance(terminal, screen);
  processor.take_events();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::capture(terminal));
}
BENCHMARK(BM_SnapshotColourfulScreen)->Unit(benchmark::kMillisecond);

// 100,000 history lines of 200 columns of text in a few colours: the heap
// they take, through the allocator's own count.
void BM_ScrollbackMemory(benchmark::State& state) {
  constexpr int kColumns = 200;
  std::vector<emulator::Cell> line(kColumns);
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto history = std::make_unique<Scrollback>(Scrollback::kMaxLines);
    for (std::size_t n = 0; n < Scrollback::kMaxLines; ++n) {
      for (int col = 0; col < kColumns; ++col) {
        emulator::Cell& c = line[col];
        c.chars[0] = static_cast<char32_t>('a' + (n + col) % 26);
        c.count = 1;
        // A colour change every 40 columns, as in coloured compiler output.
        c.fg = {.kind = emulator::CellColor::Kind::Indexed, .index = static_cast<std::uint8_t>((col / 40 + n) % 8)};
      }
      history->push(line);
    }
    const std::size_t after = mallinfo2().uordblks;
    state.counters["heap_MB"] = static_cast<double>(after - before) / (1 << 20);
    state.counters["footprint_MB"] = static_cast<double>(history->footprint()) / (1 << 20);
    benchmark::DoNotOptimize(history->size());
  }
}
BENCHMARK(BM_ScrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
