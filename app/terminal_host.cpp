/*
 * Makes random identities for hosted terminals and works out two paths: the folder for copies of
 * the host program and the program shipped next to an executable. The functions share no state and
 * can be called in any order.
 */
#include "app/terminal_host.h"

#include <pwd.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdlib>

#include <fmt/format.h>

namespace quibra::app::terminal_host {

namespace fs = std::filesystem;

std::string new_id() {
  uuid_t u;
  uuid_generate_random(u);
  std::string id;
  // Two digits per byte keep leading zeros, so 8 bytes always give 16 characters: 0x0a becomes
  // "0a", not "a".
  for (int i = 0; i < 8; ++i) id += fmt::format("{:02x}", u[i]);
  return id;
}

terminal::host::HostKey new_key() {
  uuid_t u;
  uuid_generate_random(u);
  terminal::host::HostKey key;
  std::copy(std::begin(u), std::end(u), key.bytes.begin());
  return key;
}

std::optional<fs::path> copies_dir() {
  fs::path data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string from_passwd;
    if (home == nullptr || home[0] == '\0') {
      if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] != '\0')
        from_passwd = pw->pw_dir;
      // from_passwd is declared outside the if because home may point into it until the path is
      // built.
      home = from_passwd.empty() ? nullptr : from_passwd.c_str();
    }
    if (home == nullptr) return std::nullopt;
    data = fs::path(home) / ".local" / "share";
  }
  return data / "quibra" / "terminal-host";
}

std::optional<fs::path> shipped_beside(const fs::path& executable) {
  // A bare file name has no folder, and going on would look in the current directory instead.
  if (!executable.has_parent_path()) return std::nullopt;
  fs::path program = executable.parent_path() / "quibc-terminal";
  std::error_code ec;
  // With the error_code overload a missing program gives false instead of an exception; a folder
  // of that name is rejected too.
  if (!fs::is_regular_file(program, ec)) return std::nullopt;
  return program;
}

}  // namespace quibra::app::terminal_host
