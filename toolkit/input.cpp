/*
 * Turns keystrokes into dash-joined text and back, and lists of local paths into two clipboard
 * text forms and back. Both writers escape each path through path_to_uri, and both readers end in
 * parse_uri_lines, which drops a line it cannot turn into a path and goes on with the rest. The
 * functions share no state.
 */
#include "toolkit/input.h"

namespace quibra::toolkit {

// key_char is left out, so a keystroke that has one does not come back equal from parse.
std::string Keystroke::text() const {
  std::string s;
  if (modifiers.control) s += "ctrl-";
  if (modifiers.alt) s += "alt-";
  if (modifiers.shift) s += "shift-";
  if (modifiers.platform) s += "platform-";
  if (modifiers.function) s += "fn-";
  return s + key;
}

// Modifiers are taken in whatever order they stand, and a repeat changes nothing, so
// "shift-ctrl-a" is accepted and text() writes it back as "ctrl-shift-a".
std::optional<Keystroke> Keystroke::parse(std::string_view text) {
  Keystroke k;
  for (;;) {
    size_t dash = text.find('-');
    // A dash at the front or the end belongs to the key, so stripping prefixes never empties the
    // text: "ctrl--" loses "ctrl-" and leaves the key "-", while "ctrl-" stays whole as a key.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) break;
    std::string_view m = text.substr(0, dash);
    bool* flag = m == "ctrl"       ? &k.modifiers.control
                 : m == "alt"      ? &k.modifiers.alt
                 : m == "shift"    ? &k.modifiers.shift
                 : m == "platform" ? &k.modifiers.platform
                 : m == "fn"       ? &k.modifiers.function
                                   : nullptr;
    if (!flag) break;
    *flag = true;
    text.remove_prefix(dash + 1);
  }
  if (text.empty()) return std::nullopt;
  k.key = std::string(text);
  return k;
}

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

std::string path_to_uri(const std::filesystem::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // Read as unsigned so that both halves of a byte index hex within 0 to 15: 0xC3 gives 12 and 3,
  // written %C3.
  for (unsigned char c : p.string()) {
    if (unreserved(c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only local files: "file:///p" or "file://localhost/p"; anything else is
// skipped, as is a path holding a NUL.
std::optional<std::filesystem::path> uri_to_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size() || uri.substr(0, scheme.size()) != scheme) return std::nullopt;
  uri.remove_prefix(scheme.size());
  // Takes off the nine letters of the host but leaves the slash, which starts the path.
  if (uri.starts_with("localhost/")) uri.remove_prefix(9);
  if (!uri.starts_with('/')) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    // Both digits must lie inside the text; a cut escape such as a final "%4" falls to the next
    // branch and rejects the URI.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      char c = char(hi * 16 + lo);
      if (c == '\0') return std::nullopt;
      out += c;
      i += 2;
    } else if (uri[i] == '%' || uri[i] == '\0') {
      return std::nullopt;
    } else {
      out += uri[i];
    }
  }
  return std::filesystem::path(out);
}

// Owners built on older toolkits send the C string's terminator with the
// list; it ends the text rather than the last path.
std::string_view without_terminator(std::string_view text) {
  while (text.ends_with('\0')) text.remove_suffix(1);
  return text;
}

std::vector<std::filesystem::path> parse_uri_lines(std::string_view text) {
  text = without_terminator(text);
  std::vector<std::filesystem::path> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto p = uri_to_path(line)) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

std::string paths_to_uri_list(const std::vector<std::filesystem::path>& paths) {
  std::string out;
  for (auto& p : paths) out += path_to_uri(p) + "\r\n";
  return out;
}

std::vector<std::filesystem::path> uri_list_to_paths(std::string_view text) {
  return parse_uri_lines(text);
}

std::string paths_to_copied_files(const std::vector<std::filesystem::path>& paths) {
  std::string out = "copy";
  for (auto& p : paths) {
    out += '\n';
    out += path_to_uri(p);
  }
  return out;
}

std::vector<std::filesystem::path> copied_files_to_paths(std::string_view text) {
  // Done before the verb is compared, since a bare "copy" with a terminator would not match
  // otherwise.
  text = without_terminator(text);
  size_t nl = text.find('\n');
  std::string_view verb = text.substr(0, nl);
  if (verb != "copy" && verb != "cut") return {};
  return nl == std::string_view::npos ? std::vector<std::filesystem::path>{}
                                      : parse_uri_lines(text.substr(nl + 1));
}

}  // namespace quibra::toolkit
