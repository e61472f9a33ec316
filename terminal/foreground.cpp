/*
 * Turns a process id into a short name fit for display, taking the program file's name first and
 * comm when that yields nothing. Both routes pass through display_name, and a name that is empty
 * after cleaning counts as none.
 */
#include "terminal/foreground.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "terminal/untrusted.h"

namespace quibra::terminal::foreground {

namespace {

constexpr std::size_t kNameLimit = 64;

std::optional<std::string> read_link(const std::string& path) {
  std::array<char, 4096> buf;
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  // readlink cuts a long path silently and adds no terminator, so a full buffer may hold a partial
  // path and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) == buf.size()) return std::nullopt;
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// comm is at most 16 bytes with its line feed.
std::optional<std::string> read_comm(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::array<char, 256> buf;
  ssize_t n;
  do {
    n = ::read(fd.get(), buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  std::string text(buf.data(), static_cast<std::size_t>(n));
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

bool ends_with_exe(std::string_view text) {
  if (text.size() < 4) return false;
  std::string_view tail = text.substr(text.size() - 4);
  // Folds ASCII letters only, whatever the locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'e' && lower(tail[2]) == 'x' && lower(tail[3]) == 'e';
}

}  // namespace

std::string display_name(std::string_view raw) {
  std::string name = untrusted::one_line(raw, kNameLimit);
  // Runs after the cleaning and the 64-character cut, so it judges the text as shown: "a.exe"
  // becomes "a", while ".exe" stays.
  if (name.size() > 4 && ends_with_exe(name)) name.resize(name.size() - 4);
  return name;
}

std::optional<std::string> program_name(const std::filesystem::path& path) {
  // Empty when the path ends in a slash.
  std::filesystem::path last = path.filename();
  if (last.empty()) return std::nullopt;
  std::string name = display_name(base::to_valid_utf8(last.native()));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> process_name(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string base_path = fmt::format("/proc/{}/", pid);
  // The link cannot be read for kernel threads or, without the rights, for other users' processes;
  // comm then stands in.
  if (auto exe = read_link(base_path + "exe"))
    if (auto name = program_name(*exe)) return name;
  auto comm = read_comm(base_path + "comm");
  if (!comm) return std::nullopt;
  std::string name = display_name(*comm);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace quibra::terminal::foreground
