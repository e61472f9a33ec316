#include "ui/terminal_view/terminal_view.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/vfs/vfs_path.h"
#include "toolkit/keymap.h"
#include "toolkit/text.h"
#include "ui/terminal_view/terminal_tabs.h"

namespace quibra::ui::terminal_view {

namespace fs = std::filesystem;
using terminal::KeyKind;

namespace {

std::optional<uint8_t> function_number(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return std::nullopt;
  std::string_view digits = name.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 12) return std::nullopt;
  return uint8_t(n);
}

// True when `path` starts with `root`, component by component; the rest.
std::optional<fs::path> remainder_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin(), r = root.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

std::optional<terminal::KeyInput> key_input_from_keystroke(const toolkit::Keystroke& keystroke) {
  static constexpr std::pair<std::string_view, KeyKind> kNamed[] = {
      {"up", KeyKind::Up},          {"down", KeyKind::Down},         {"left", KeyKind::Left},
      {"right", KeyKind::Right},    {"home", KeyKind::Home},         {"end", KeyKind::End},
      {"pageup", KeyKind::PageUp},  {"pagedown", KeyKind::PageDown}, {"insert", KeyKind::Insert},
      {"delete", KeyKind::Delete},  {"backspace", KeyKind::Backspace}, {"tab", KeyKind::Tab},
      {"enter", KeyKind::Enter},    {"space", KeyKind::Space},       {"escape", KeyKind::Escape}};
  const std::string& name = keystroke.key;
  terminal::KeyInput input;
  bool found = false;
  for (auto [n, kind] : kNamed)
    if (name == n) {
      input.kind = kind;
      found = true;
    }
  if (!found) {
    if (auto f = function_number(name)) {
      input.kind = KeyKind::Function;
      input.function = *f;
    } else {
      size_t at = 0;
      char32_t c = name.empty() ? 0 : toolkit::decode_utf8(name, at);
      if (name.empty() || at != name.size()) return std::nullopt;
      input.kind = KeyKind::Char;
      input.character = c;
    }
  }
  input.text = keystroke.key_char;
  input.shift = keystroke.modifiers.shift;
  input.control = keystroke.modifiers.control;
  input.alt = keystroke.modifiers.alt;
  input.super_key = keystroke.modifiers.platform;
  return input;
}

void init(toolkit::App& app) {
  if (!app.global<toolkit::Keymap>()) app.set_global(toolkit::Keymap{});
  toolkit::Keymap& keys = *app.global<toolkit::Keymap>();
  auto bind = [&](std::string_view key, std::optional<std::string> action, std::string context) {
    if (!keys.add(key, std::move(action), std::move(context))) {
      std::fprintf(stderr, "invariant: the terminal's binding %.*s does not parse\n", int(key.size()), key.data());
      std::abort();
    }
  };
  bind("ctrl-q", std::string("menu::Quit"), {});
  for (std::string_view key : {"tab", "shift-tab", "ctrl-q"}) bind(key, std::nullopt, std::string(kKeyContext));
}

std::vector<std::string> terminal_tab_tooltip_lines(const TabTooltipInput& in) {
  using app::terminal_caption::CaptionSource;
  std::vector<std::string> lines;
  if (in.folder) lines.push_back(app::terminal_caption::folder_path(*in.folder, in.home));
  if (in.running) {
    if (in.program && in.caption_shows != CaptionSource::Program) lines.push_back("Running " + *in.program);
    if (in.title && in.caption_shows != CaptionSource::Title) lines.push_back("Title: " + *in.title);
  }
  std::string label = shell_label(in.shell);
  lines.push_back(label != in.shell ? "Shell: " + label + " (" + in.shell + ")" : "Shell: " + label);
  if (in.closing) lines.push_back(*in.closing);
  return lines;
}

fs::path absolute_host_path(const fs::path& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return ec ? path : abs;
}

std::pair<std::array<bool, 2>, std::array<fs::path, 2>> host_roots(const std::array<fs::path, 2>& sides) {
  std::pair<std::array<bool, 2>, std::array<fs::path, 2>> out;
  for (size_t i = 0; i < 2; ++i) {
    auto vfs = core::vfs::VfsPath::from_host(sides[i]);
    out.first[i] = vfs.segments().size() == 1 && vfs.segments()[0].as_host() != nullptr;
    out.second[i] = absolute_host_path(sides[i]);
  }
  return out;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  auto ca = canonical_of(a), cb = canonical_of(b);
  return ca && cb && *ca == *cb;
}

fs::path spelled_under(const fs::path& path, const fs::path& root) {
  if (remainder_under(path, root)) return path;
  auto cp = canonical_of(path), cr = canonical_of(root);
  if (!cp || !cr) return path;
  auto rest = remainder_under(*cp, *cr);
  if (!rest) return path;
  return rest->empty() ? root : root / *rest;
}

fs::path read_from(const std::optional<fs::path>& folder, const std::optional<fs::path>& other,
                   const fs::path& path) {
  if (!folder) return path;
  if (auto rest = remainder_under(path, *folder); rest && !rest->empty()) return *rest;
  if (other && same_folder(*folder, *other))
    if (auto rest = remainder_under(path, *other); rest && !rest->empty()) return *rest;
  return path;
}

fs::path run_from(const fs::path& path) {
  if (path.is_absolute()) return path;
  return fs::path(".") / path;
}

}  // namespace quibra::ui::terminal_view
