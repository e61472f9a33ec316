/*
 * Turns words, paths and short command lines into text for one kind of shell. ShellKind::infer
 * picks the kind from a program name, quote switches on it, and quote_path, cd_command and
 * run_command build on quote. Paths pass through path_text first, so what gets quoted is valid
 * UTF-8. DropStyle writes dropped paths in a lighter form, and its backslash style falls back to
 * POSIX quoting for control characters.
 */
#include "terminal/quote.h"

#include "base/char_classes.h"
#include "base/utf8.h"
#include "terminal/chars.h"

namespace quibra::terminal {

namespace {

std::string path_text(const std::filesystem::path& path) { return base::to_valid_utf8(path.native()); }

// A backslash is an ordinary character between POSIX single quotes, so only the quote needs care:
// it closes the word, adds an escaped quote and opens the word again.
std::string quote_posix(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// Inside single quotes fish reads "\\" and "\'" as escapes, so the POSIX
// close-and-reopen form would let a backslash before a quote end the word.
std::string quote_fish(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    // The word x\' becomes 'x\\\'': one backslash for the backslash and one for the quote.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// PowerShell reads the typographic quotes U+2018 to U+201B as single quotes
// too; each is doubled like "'".
std::string quote_powershell(std::string_view word) {
  std::string out = "'";
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c == '\'') {
      out += "''";
      continue;
    }
    // These quotes are E2 80 98 to E2 80 9B in UTF-8. A sequence cut off by the end of the word
    // fails the length test and is copied byte by byte.
    if (c == '\xE2' && i + 2 < word.size() && word[i + 1] == '\x80' &&
        static_cast<unsigned char>(word[i + 2]) >= 0x98 && static_cast<unsigned char>(word[i + 2]) <= 0x9B) {
      std::string_view q = word.substr(i, 3);
      out.append(q).append(q);
      i += 2;
      continue;
    }
    out += c;
  }
  out += '\'';
  return out;
}

bool needs_double_quotes(std::string_view text) {
  constexpr std::string_view specials = "()!$&'+,;=[]^`{}";
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = chars::next(text, at);
    // The ASCII test must come before the cast: U+0128 cut down to a char would be 0x28 and pass
    // for "(".
    if (chars::is_white_space(c) || (c < 0x80 && specials.find(static_cast<char>(c)) != std::string_view::npos))
      return true;
  }
  return false;
}

bool is_plain_ascii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:@_").find(c) != std::string_view::npos;
}

}  // namespace

ShellKind ShellKind::infer(std::optional<std::string_view> program) {
  if (!program) return Posix;
  std::string_view text = *program;
  std::size_t cut = text.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? text : text.substr(cut + 1));
  if (name.empty()) return Posix;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A bare ".exe" becomes empty here, matches no name below and ends up as Posix.
  if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name == "powershell" || name == "pwsh") return PowerShell;
  if (name == "cmd") return Cmd;
  if (name == "fish") return Fish;
  return Posix;
}

std::string ShellKind::quote(std::string_view word) const {
  switch (value_) {
    case Posix: return quote_posix(word);
    case Fish: return quote_fish(word);
    case PowerShell: return quote_powershell(word);
    case Cmd: break;
  }
  std::string out = "\"";
  out.append(word).append("\"");
  return out;
}

std::string ShellKind::quote_path(const std::filesystem::path& path) const { return quote(path_text(path)); }

std::string ShellKind::cd_command(const std::filesystem::path& folder) const {
  std::string quoted = quote_path(folder);
  switch (value_) {
    case Posix:
    // The "--" ends the options, so a folder whose name starts with "-" is still read as a folder.
    case Fish: return "cd -- " + quoted;
    case PowerShell: return "Set-Location -LiteralPath " + quoted;
    case Cmd: break;
  }
  return "cd /d " + quoted;
}

std::string ShellKind::run_command(const std::filesystem::path& file) const {
  std::string quoted = quote_path(file);
  // PowerShell takes a quoted string at the start of a line as a value and prints it; "&" makes it
  // run the file.
  if (value_ == PowerShell) return "& " + quoted;
  return quoted;
}

std::string DropStyle::path(const std::filesystem::path& path) const {
  std::string text = path_text(path);
  if (value_ == DoubleQuoted) {
    if (!needs_double_quotes(text)) return text;
    return "\"" + text + "\"";
  }
  // A shell drops a backslash together with the newline after it, so a path with a control
  // character is quoted whole instead of escaped.
  for (std::size_t at = 0; at < text.size();)
    if (base::is_control_char(chars::next(text, at))) return ShellKind(ShellKind::Posix).quote(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // Bytes from 0x80 up belong to multi-byte characters and stay as they are; a backslash goes
    // only before ASCII.
    if (static_cast<unsigned char>(c) < 0x80 && !is_plain_ascii(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string DropStyle::paths(const std::vector<std::filesystem::path>& paths) const {
  std::string out;
  for (const std::filesystem::path& p : paths) out += path(p) + ' ';
  return out;
}

}  // namespace quibra::terminal
