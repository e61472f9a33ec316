#pragma once
// Words, paths and short command lines typed into a shell so that they reach
// it unchanged. Every word is quoted for the kind of shell that reads it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibra::terminal {

class ShellKind {
 public:
  // Posix is also the kind of every program we do not know.
  enum Value : std::uint8_t { Posix, Fish, PowerShell, Cmd };

  constexpr ShellKind(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // From the shell program's last path component ("/" or "\"), ASCII
  // lower-cased and without ".exe".
  static ShellKind infer(std::optional<std::string_view> program);

  // Always quotes, even a word that needs nothing.
  std::string quote(std::string_view word) const;
  // The path's bytes read as UTF-8 (U+FFFD for invalid sequences), quoted.
  std::string quote_path(const std::filesystem::path& path) const;
  std::string cd_command(const std::filesystem::path& folder) const;
  std::string run_command(const std::filesystem::path& file) const;

 private:
  Value value_;
};

// How a path dropped onto a terminal is written as one shell word.
class DropStyle {
 public:
  enum Value : std::uint8_t { Backslashed, DoubleQuoted };

  constexpr DropStyle(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  std::string path(const std::filesystem::path& path) const;
  // Each path as above followed by one space.
  std::string paths(const std::vector<std::filesystem::path>& paths) const;

 private:
  Value value_;
};

}  // namespace quibra::terminal
