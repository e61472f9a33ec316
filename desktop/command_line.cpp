#include "desktop/command_line.h"

#include <charconv>

#include "fmt/format.h"

namespace quibra::desktop {

namespace {

// An unsigned decimal with an optional leading "+", nothing else.
std::optional<uint64_t> task_index(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  // from_chars takes no "+", hence the strip above. The end check refuses "3x", and overflow comes
  // back as an error.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

StartupRequest read_command_line(const std::vector<std::string>& args, std::vector<std::string>& notes) {
  StartupRequest req;
  bool pick = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--pick") {
      pick = true;
    } else if (a == "--new-window") {
      req.new_window = true;
    } else if (a == "--dock-action") {
      std::optional<uint64_t> n = i + 1 < args.size() ? task_index(args[i + 1]) : std::nullopt;
      // The value is consumed even when it is no number, so "--dock-action --pick" does not turn
      // on picking.
      if (i + 1 < args.size()) ++i;
      if (!n)
        notes.push_back(fmt::format("Ignoring {} without a task index", "--dock-action"));
      else if (*n == 0)
        req.new_window = true;
      else
        notes.push_back(fmt::format("Ignoring {} {}: the jump list has one task", "--dock-action", *n));
    } else {
      positional.push_back(a);
    }
  }
  auto as_paths = [&] { return std::vector<std::filesystem::path>(positional.begin(), positional.end()); };
  // Decided before the option check, so with --pick an unknown "--name" is taken as a path.
  if (pick) {
    req.pick = as_paths();
    return req;
  }
  if (positional.empty()) return req;
  for (const std::string& a : positional)
    if (a.size() >= 2 && a.starts_with("--")) {
      notes.push_back(fmt::format("Ignoring unknown option {}", a));
      return req;
    }
  if (positional.size() == 2) {
    req.uri = app::QuibraURI{app::QuibraURI::Compare{positional[0], positional[1]}};
    return req;
  }
  if (positional.size() == 1 && positional[0].starts_with("quibc://")) {
    auto parsed = app::QuibraURI::parse(positional[0]);
    if (parsed)
      req.uri = std::move(*parsed);
    else
      notes.push_back(fmt::format("Ignoring invalid QuibraURI argument: {}", parsed.error().message()));
    return req;
  }
  req.pick = as_paths();
  return req;
}

}  // namespace quibra::desktop
