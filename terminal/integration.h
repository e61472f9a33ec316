#pragma once
// Shell integration, the program's side: which family a shell belongs to,
// the private folder its scripts are written to, how its command line and
// environment change so that it loads them, and the wire forms of the
// requests sent to a shell waiting at its prompt.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::terminal {

class ShellFamily {
 public:
  enum Value : std::uint8_t { Zsh, Bash, Fish, PowerShell };
  constexpr ShellFamily(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // From the last path component ("/" or "\"), ASCII lower-cased, without ".exe".
  static std::optional<ShellFamily> of_program(std::string_view program);

 private:
  Value value_;
};

enum class RequestKind : std::uint8_t { Cd, Insert, Run };

struct ShellProgram {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ShellProgram&) const = default;
};
// None: the system's shell.
using ShellChoice = std::optional<ShellProgram>;
// What the terminal sets for its shell on top of our own environment.
using ShellEnv = std::map<std::string, std::string, std::less<>>;

namespace integration {

struct ScriptText {
  std::string_view path;  // relative to the integration folder
  std::string_view text;
};

// The scripts in the order they are installed.
std::span<const ScriptText> scripts();
// Every file of the script folder, as compiled in (generated at build time).
std::span<const ScriptText> embedded_scripts();

std::optional<std::string> env_or_process(const ShellEnv& env, std::string_view name);
std::optional<std::string> system_shell_program(const ShellEnv& env);
std::optional<ShellFamily> family_of(const ShellChoice& choice, const ShellEnv& env);

std::filesystem::path directory_for(const std::filesystem::path& base, std::string_view name);

// Writes the scripts into the folder, leaving files already equal to their
// text alone. Shells source these files, so the folders from the base that
// `directory_for` took down must be the user's and writable by nobody else;
// otherwise it fails and the shell starts without integration.
base::IoResult<void> install(const std::filesystem::path& folder);

struct Applied {
  ShellChoice shell;
  bool applied = false;
  bool operator==(const Applied&) const = default;
};
// Never fails: whenever it cannot or should not integrate, the choice comes
// back unchanged and not applied.
Applied apply(const ShellChoice& choice, ShellEnv& env, const std::filesystem::path& folder);

// Key sequences for bash and zsh; none when a text is empty or holds a
// control byte.
std::optional<std::string> change_directory_bytes(std::string_view folder);
std::optional<std::string> insert_path_bytes(std::string_view folder, std::string_view path);
std::optional<std::string> run_path_bytes(std::string_view folder, std::string_view path);

// The text of a fish request file; none when a given text is not clean UTF-8.
std::optional<std::string> request_file_text(RequestKind kind, std::optional<std::string_view> first,
                                             std::optional<std::string_view> second);

}  // namespace integration
}  // namespace quibra::terminal
