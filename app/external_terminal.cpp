/*
 * Builds a list of terminal commands and starts the first one that will run, with the folder as
 * its working folder. The arguments are chosen by file name: links are followed to the real
 * executable, and its name selects the option that terminal takes for a starting folder. A program
 * with an unfamiliar name gets no arguments and depends on the working folder alone.
 */
#include "app/external_terminal.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "app/outside_program.h"
#include "base/utf8.h"

namespace quibra::app {
namespace fs = std::filesystem;

namespace {

bool file_at(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Program and path lists are bytes; their texts here replace what is not UTF-8.
std::string text_of(std::string_view bytes) { return base::to_valid_utf8(bytes); }

}  // namespace

std::optional<std::vector<std::string>> known_terminal_args(std::string_view name, std::string_view folder_text) {
  // On Debian-style systems x-terminal-emulator can lead to gnome-terminal.wrapper; dropping the
  // eight characters of the suffix lets it match gnome-terminal.
  if (name.ends_with(".wrapper")) name.remove_suffix(8);
  const std::string folder(folder_text);
  if (name == "gnome-terminal" || name == "xfce4-terminal") return std::vector<std::string>{"--working-directory=" + folder};
  if (name == "ptyxis") return std::vector<std::string>{"--new-window", "--working-directory=" + folder};
  if (name == "konsole") return std::vector<std::string>{"--workdir", folder};
  if (name == "alacritty") return std::vector<std::string>{"--working-directory", folder};
  if (name == "kitty") return std::vector<std::string>{"--directory", folder};
  return std::nullopt;
}

std::vector<std::string> resolved_terminal_args(std::string_view program, std::string_view folder_text) {
  fs::path path;
  if (program.find('/') != std::string_view::npos) {
    path = fs::path(program);
  } else {
    const char* env = std::getenv("PATH");
    std::string_view rest = env ? env : "";
    // With a PATH of "/a::/b" the pieces are "/a", "" and "/b". The empty piece is skipped rather
    // than taken as the working folder, and the piece with no colon after it is the last.
    while (path.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty() && file_at(fs::path(dir) / program)) path = fs::path(dir) / program;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (path.empty()) return {};
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec || !canonical.has_filename()) return {};
  return known_terminal_args(text_of(canonical.filename().native()), folder_text).value_or(std::vector<std::string>{});
}

}  // namespace quibra::app

namespace quibra::app::external_terminal {

base::IoResult<void> open(const fs::path& folder) {
  const std::string folder_text = text_of(folder.native());
  std::vector<std::pair<std::string, std::vector<std::string>>> candidates;
  if (const char* env = std::getenv("TERMINAL"); env && *env) {
    std::string program = text_of(env);
    auto args = resolved_terminal_args(program, folder_text);
    candidates.emplace_back(std::move(program), std::move(args));
  }
  candidates.emplace_back("x-terminal-emulator", resolved_terminal_args("x-terminal-emulator", folder_text));
  // The dereference below relies on each name here having a branch in known_terminal_args; a name
  // added without one would dereference an empty optional.
  for (std::string_view known : {"gnome-terminal", "ptyxis", "konsole", "xfce4-terminal", "alacritty", "kitty"})
    candidates.emplace_back(std::string(known), *known_terminal_args(known, folder_text));
  candidates.emplace_back("xterm", std::vector<std::string>{});

  // Each failure overwrites the one before. The list always ends with xterm, so an error is set
  // whenever the loop runs out.
  base::IoError last;
  for (auto& [program, args] : candidates) {
    auto started = outside_program::start_reaped({program, std::move(args), folder, true});
    if (started) return {};
    last = base::IoError{started.error().kind, "could not start " + program + ": " + started.error().message};
  }
  return std::unexpected(std::move(last));
}

}  // namespace quibra::app::external_terminal
