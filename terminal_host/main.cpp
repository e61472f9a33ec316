// quibc-terminal: one terminal host, started detached by the desktop program
// with every option given and the terminal's key on standard input.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/io_error.h"
#include "base/utf8.h"
#include "terminal/host/copy.h"
#include "terminal/host/server.h"
#include "terminal/host/wire.h"

namespace quibra::quibc_terminal {
namespace {

using base::IoErrorKind;
using base::IoResult;
namespace host = terminal::host;

// A key line is 32 digits with a little white space; anything this long is
// not one, and stops the read before it costs memory.
constexpr std::size_t kKeyLineLimit = 4096;

IoResult<std::uint64_t> number(std::string_view option, std::string_view value) {
  auto fail = [&] {
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("{} takes a number, not {}", option, host::quoted(value)));
  };
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail();
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail();
    auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return fail();
    n = n * 10 + d;
  }
  return n;
}

struct CommandLine {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<std::uint64_t> columns, lines, ring_bytes, grace_secs;
  std::optional<std::string> program;
  std::vector<std::string> args;
};

IoResult<CommandLine> scan(std::span<char* const> argv) {
  CommandLine line;
  for (std::size_t i = 0; i < argv.size(); i += 2) {
    std::string_view name = argv[i];
    if (name == "--") {
      if (i + 1 < argv.size()) line.program = argv[i + 1];
      for (std::size_t j = i + 2; j < argv.size(); ++j) line.args.emplace_back(argv[j]);
      break;
    }
    if (i + 1 >= argv.size())
      return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} needs a value", name));
    std::string_view value = argv[i + 1];
    std::optional<std::uint64_t>* slot = nullptr;
    if (name == "--id") {
      line.id = std::string(value);
      continue;
    }
    if (name == "--cwd") {
      line.cwd = std::string(value);
      continue;
    }
    if (name == "--columns") slot = &line.columns;
    else if (name == "--lines") slot = &line.lines;
    else if (name == "--ring-bytes") slot = &line.ring_bytes;
    else if (name == "--grace-secs") slot = &line.grace_secs;
    else return base::io_error(IoErrorKind::InvalidInput, fmt::format("unknown argument {}", name));
    auto n = number(name, value);
    if (!n) return std::unexpected(std::move(n.error()));
    *slot = *n;
  }
  return line;
}

// One line from standard input, byte by byte so nothing past it is taken.
IoResult<std::string> read_key_line() {
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error("reading the key from the standard input");
    }
    if (n == 0) break;
    line.push_back(c);
    if (c == '\n' || line.size() > kKeyLineLimit) break;
  }
  if (!base::is_valid_utf8(line))
    return base::io_error(IoErrorKind::InvalidData, "the standard input is not valid UTF-8");
  return line;
}

IoResult<std::uint16_t> grid_size(std::string_view name, const std::optional<std::uint64_t>& value) {
  if (!value) return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} is missing", name));
  if (*value == 0 || *value > 65535)
    return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} is out of range", name));
  return static_cast<std::uint16_t>(*value);
}

IoResult<host::HostOptions> options(std::span<char* const> argv) {
  auto line = scan(argv);
  if (!line) return std::unexpected(std::move(line.error()));
  if (!line->id) return base::io_error(IoErrorKind::InvalidInput, "--id is missing");
  auto endpoint = host::endpoint_for(*line->id);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  if (::isatty(STDIN_FILENO))
    return base::io_error(IoErrorKind::InvalidInput, "the key is read from the standard input");
  auto text = read_key_line();
  if (!text) return std::unexpected(std::move(text.error()));
  auto key = host::HostKey::parse(*text);
  if (!key) return std::unexpected(std::move(key.error()));
  auto columns = grid_size("--columns", line->columns);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto lines = grid_size("--lines", line->lines);
  if (!lines) return std::unexpected(std::move(lines.error()));
  if (!line->ring_bytes) return base::io_error(IoErrorKind::InvalidInput, "--ring-bytes is missing");
  if (!line->grace_secs) return base::io_error(IoErrorKind::InvalidInput, "--grace-secs is missing");

  host::HostOptions o;
  o.endpoint = std::move(*endpoint);
  o.program = std::move(line->program);
  o.args = std::move(line->args);
  if (line->cwd) o.cwd = std::filesystem::path(*line->cwd);
  // The loop adds the grace to clock times in nanoseconds; past 2^32 seconds
  // (over a century) it could overflow them, and is as good as unending.
  o.grace = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
      std::min<std::uint64_t>(*line->grace_secs, std::uint64_t{1} << 32)));
  o.key = *key;
  o.ring_bytes = *line->ring_bytes;
  o.columns = *columns;
  o.lines = *lines;
  return o;
}

void report(const base::IoError& error) {
  std::string line = fmt::format("quibc-terminal: {}\n", error.message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  if (!args.empty()) args = args.subspan(1);
  auto o = options(args);
  if (!o) {
    report(o.error());
    return 1;
  }
  ::setsid();
  // The starter shell runs us as a background job, which leaves SIGINT
  // ignored; an ignored signal never reaches the host's signal thread.
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
  // The lock keeps the desktop program's sweep off the copy we run from; a
  // program file that is gone or cannot be locked costs only that.
  std::optional<base::UniqueFd> held;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    if (auto fd = terminal::host::copy::hold(self)) held = std::move(*fd);
  }
  auto ran = terminal::host::run_host(*o);
  held.reset();
  if (!ran) {
    report(ran.error());
    return 1;
  }
  return 0;
}

}  // namespace quibra::quibc_terminal

int main(int argc, char** argv) { return quibra::quibc_terminal::main(argc, argv); }
