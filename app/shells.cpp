/*
 * Builds the list of shells to offer and matches its entries with a stored choice. The list starts
 * with the value of SHELL or `/bin/sh`, followed by the regular files named in the shell list
 * file. `program_key`, the lower-cased name without its directory, decides both which entries
 * count as duplicates and whether a stored program fits an entry.
 */
#include "app/shells.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "base/utf8.h"

namespace quibra::app {

// Arguments must agree in number, order and case, while programs may differ in their directory: a
// stored `/usr/bin/zsh` matches an entry for `/bin/zsh`.
bool ShellEntry::matches(const ShellEntry& entry, const settings::ShellSetting& setting) {
  if (entry.args != setting.args) return false;
  return entry.program == setting.program || shells::program_key(entry.program) == shells::program_key(setting.program);
}

settings::ShellSetting ShellEntry::setting(const ShellEntry& entry) { return {entry.program, entry.args}; }

}  // namespace quibra::app

namespace quibra::app::shells {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay
// intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

ShellEntry entry_of(std::string program) {
  // The label has to be made before `program` is moved into the entry.
  std::string label = shell_label(program);
  return ShellEntry{std::move(label), std::move(program), {}};
}

// An unset, empty or badly encoded value falls back to `/bin/sh`.
ShellEntry system_shell_of(std::optional<std::string_view> shell_value) {
  if (shell_value && !shell_value->empty() && base::is_valid_utf8(*shell_value)) return entry_of(std::string(*shell_value));
  return entry_of("/bin/sh");
}

// `stat` follows symbolic links, so a link to a regular file counts, while a directory or a
// dangling link doesn't.
bool existing_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The result is a view into `s` and is valid only as long as that text.
std::string_view trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Both slashes separate, so `C:\Tools\PWSH.EXE` gives `pwsh`. Without the ending the case is kept:
// `/bin/Zsh` gives `Zsh`. A path that ends in a slash gives an empty label.
std::string shell_label(std::string_view program) {
  const size_t cut = program.find_last_of("/\\");
  const std::string_view part = cut == std::string_view::npos ? program : program.substr(cut + 1);
  if (part.size() >= 4) {
    std::string low = lower(part);
    if (low.ends_with(".exe")) return low.substr(0, low.size() - 4);
  }
  return std::string(part);
}

// Lower-cases again because `shell_label` keeps the case of names without ".exe".
std::string program_key(std::string_view program) { return lower(shell_label(program)); }

ShellEntry system_shell() {
  const char* env = std::getenv("SHELL");
  return system_shell_of(env ? std::optional<std::string_view>(env) : std::nullopt);
}

std::vector<ShellEntry> available_shells() {
  const char* env = std::getenv("SHELL");
  return available_shells_in("/etc/shells", env ? std::optional<std::string_view>(env) : std::nullopt);
}

std::vector<ShellEntry> available_shells_in(const std::filesystem::path& shells_file,
                                            std::optional<std::string_view> shell_value) {
  std::vector<ShellEntry> found{system_shell_of(shell_value)};
  // If the file can't be opened or isn't valid UTF-8, it adds nothing and the system shell remains
  // the only entry.
  if (std::ifstream in(shells_file, std::ios::binary); in) {
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    if (!in.bad() && base::is_valid_utf8(all)) {
      std::istringstream lines(all);
      for (std::string line; std::getline(lines, line);) {
        const std::string_view path = trimmed(line);
        // Blank lines and lines starting with `#` name no shell.
        if (path.empty() || path.starts_with('#')) continue;
        if (existing_file(std::string(path))) found.push_back(entry_of(std::string(path)));
      }
    }
  }
  // The first entry with a given key wins, so the system shell always stays in front. With SHELL
  // as `/usr/local/bin/zsh` and a list of `/bin/zsh` and `/bin/bash`, both existing, the result is
  // `/usr/local/bin/zsh`, then `/bin/bash`.
  std::vector<ShellEntry> out;
  std::unordered_set<std::string> seen;
  for (ShellEntry& e : found)
    if (seen.insert(program_key(e.program)).second) out.push_back(std::move(e));
  return out;
}

}  // namespace quibra::app::shells
