/*
 * Takes the desktop program from its arguments and environment to a running window or an exit
 * status. run() handles the uninstall, help and version requests first, then two guards that may
 * replace the process with one started under a changed environment. After that it reads the
 * command line and holds an election that decides whether to hand the request to another instance
 * or run the shell here. Outside effects such as the restart, the shell and the output streams
 * come in through Services, while the environment is passed along as a plain list of NAME=value
 * strings.
 */
#include "desktop/entry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <variant>

#include <fmt/format.h>

#include "app/cli_tools.h"
#include "app/integration.h"
#include "app/settings_store.h"
#include "base/utf8.h"
#include "cli/args.h"
#include "ipc/client.h"

namespace quibra::desktop::entry {

namespace {

constexpr std::string_view kWaylandVar = "WAYLAND_DISPLAY";
constexpr std::string_view kIcdVar = "VK_ICD_FILENAMES";
constexpr std::string_view kAllowVirtioVar = "QUIBC_ALLOW_VIRTIO_VULKAN";

// Flushes at once, since a successful exec discards whatever is still in the stream's buffer, and
// the guards print just before one.
void line(std::FILE* stream, std::string_view text) {
  fmt::print(stream, "{}\n", text);
  std::fflush(stream);
}

// An unset variable and an empty one count the same here.
bool non_empty(std::optional<std::string_view> v) { return v && !v->empty(); }

// An unsigned decimal with an optional leading "+", nothing else.
std::optional<std::uint64_t> task_index(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // The end check refuses trailing text such as "3x". A value past the 64-bit range, such as
  // 18446744073709551616, comes back as an error and so as no index.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

bool is_regular(const fs::path& p) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file is accepted.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Entry names in listing order; none when the folder cannot be listed.
std::optional<std::vector<std::string>> list(const fs::path& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

}  // namespace

// The returned view points into env and must not outlive it. The "=" check keeps "DISPLAY" from
// matching "DISPLAY_X=1". "DISPLAY=" gives an empty value, which differs from an absent one, and
// the first match wins.
std::optional<std::string_view> lookup(const Environment& env, std::string_view name) {
  for (const std::string& e : env)
    if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')
      return std::string_view(e).substr(name.size() + 1);
  return std::nullopt;
}

// Drops every entry with this name, so a duplicate cannot show through after the removal.
Environment without(const Environment& env, std::string_view name) {
  Environment out;
  for (const std::string& e : env)
    if (!(e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')) out.push_back(e);
  return out;
}

Environment with(const Environment& env, std::string_view name, std::string_view value) {
  // Old entries go first, which leaves the name in the result exactly once.
  Environment out = without(env, name);
  out.push_back(fmt::format("{}={}", name, value));
  return out;
}

std::optional<fs::path> proc_self_exe() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink neither ends the text with a zero nor reports that it was cut. A completely filled
  // buffer may be a cut path, so it is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return fs::path(buf);
}

// Returns only when the exec failed, which is why the result is an error and not a status. The
// pointer arrays borrow from argv and env, which stay alive during the call, and execve needs a
// null pointer at the end of both.
base::IoError exec_again(const fs::path& exe, const std::vector<std::string>& argv, const Environment& env) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execve(exe.c_str(), args.data(), envp.data());
  // Saved at once, before a later call can overwrite errno.
  int err = errno;
  return base::IoError{base::kind_of_errno(err), base::errno_text(err)};
}

std::expected<UninstallReport, std::string> remove_cli_tools() {
  // The file-manager and launcher entries go too, and their setting is turned
  // off so that the next launch does not put them back.
  auto settings = app::settings_store::SettingsStore::load_default();
  auto done = app::integration::uninstall_all(settings);
  if (done.error) return std::unexpected(*done.error);
  return UninstallReport{std::move(done.removed), false};
}

// Gives the exit status: 1 with a message when the removal failed, 0 otherwise. Finding nothing to
// remove is a success.
int uninstall_cli_tools_headless(const Services& services) {
  auto removed = services.uninstall_cli_tools();
  if (!removed) {
    line(services.err, fmt::format("Could not remove the command line tools: {}", removed.error()));
    return 1;
  }
  if (removed->removed.empty()) {
    line(services.out, "No command line tools were installed.");
  } else {
    line(services.out, "Command line tools removed:");
    for (const fs::path& p : removed->removed) line(services.out, fmt::format("  {}", p.native()));
  }
  if (removed->removed_from_path) line(services.out, "Removed the directory from your PATH; open a new terminal.");
  return 0;
}

// An absolute value is the socket path itself. A plain name is looked up in the runtime folder:
// "wayland-0" with "/run/user/1000" gives "/run/user/1000/wayland-0". With no runtime folder there
// is no path, and the guard treats that as unreachable.
std::optional<fs::path> wayland_socket(std::string_view value, std::optional<std::string_view> runtime_dir) {
  if (value.starts_with('/')) return fs::path(value);
  if (!non_empty(runtime_dir)) return std::nullopt;
  return fs::path(*runtime_dir) / fs::path(value);
}

// Makes a real connection, because a socket file can remain after its compositor has gone.
bool socket_answers(const fs::path& path) { return ipc::client::connect_path(path).has_value(); }

std::string quote_value(std::string_view value) {
  std::string out = "\"";
  while (!value.empty()) {
    std::size_t n = base::utf8_sequence_length(value);
    // No valid sequence starts here. One byte is consumed and the scan resumes at the next, so the
    // loop moves forward on bad input too.
    if (n == 0) {
      out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(value.front()));
      value.remove_prefix(1);
      continue;
    }
    std::string_view seq = value.substr(0, n);
    value.remove_prefix(n);
    unsigned char c = static_cast<unsigned char>(seq.front());
    if (n == 1) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\u{{{:x}}}", c);
      } else {
        out += static_cast<char>(c);
      }
    } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(seq[1]) < 0xa0) {
      // C1 controls, U+0080 to U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(seq[1]));
    } else {
      out.append(seq);
    }
  }
  out += '"';
  return out;
}

// No value means that the start goes on; a value is the exit status to end with.
std::optional<int> wayland_guard(const std::vector<std::string>& argv, const Environment& env,
                                 const Services& services) {
  auto value = lookup(env, kWaylandVar);
  if (!non_empty(value)) return std::nullopt;
  auto socket = wayland_socket(*value, lookup(env, "XDG_RUNTIME_DIR"));
  if (socket && socket_answers(*socket)) return std::nullopt;
  // X11 is the fallback, so without DISPLAY a restart would have nothing to connect to.
  if (!non_empty(lookup(env, "DISPLAY"))) {
    line(services.err,
         "error: WAYLAND_DISPLAY is set but the compositor socket is unreachable, and DISPLAY is not set. Start "
         "under a working Wayland or X11 session.");
    return 1;
  }
  auto exe = services.current_exe();
  if (!exe) return std::nullopt;
  line(services.err,
       fmt::format("warning: WAYLAND_DISPLAY={} is unreachable; restarting under X11 (DISPLAY is set)", quote_value(*value)));
  // The new process finds the variable missing and leaves this guard at its first check, so the
  // restart cannot repeat itself.
  base::IoError failed = services.reexec(*exe, argv, without(env, kWaylandVar));
  // Reached only when the restart failed. The start then goes on in this process with its
  // environment as it was.
  line(services.err, fmt::format("failed to re-exec without WAYLAND_DISPLAY: {}", failed.message));
  return std::nullopt;
}

bool has_virtio_gpu(const fs::path& drm_root) {
  auto names = list(drm_root);
  if (!names) return false;
  for (const std::string& raw : *names) {
    std::string name = base::to_valid_utf8(raw);
    // "card0" is a device, while names such as "card0-HDMI-A-1" are its connectors and are
    // skipped.
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    std::string target(4096, '\0');
    // The path uses the raw name; the converted one might differ from what is on disk if the name
    // is not valid UTF-8.
    fs::path link = drm_root / raw / "device" / "driver";
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0) continue;
    target.resize(static_cast<std::size_t>(n));
    // The driver link's target is searched as text, so "virtio" in any part of that path counts.
    if (base::to_valid_utf8(target).find("virtio") != std::string::npos) return true;
  }
  return false;
}

// Folders are tried in the order given. Within a folder the exact name comes first, then the first
// listed file of the form "lvp_icd.x86_64.json". A folder that cannot be listed is passed over.
std::optional<fs::path> find_lavapipe(std::span<const fs::path> folders) {
  for (const fs::path& folder : folders) {
    if (is_regular(folder / "lvp_icd.json")) return folder / "lvp_icd.json";
    auto names = list(folder);
    if (!names) continue;
    for (const std::string& n : *names)
      if (n.starts_with("lvp_icd") && n.ends_with(".json") && is_regular(folder / n)) return folder / n;
  }
  return std::nullopt;
}

void virtio_guard(const std::vector<std::string>& argv, const Environment& env, const Services& services) {
  // Presence alone counts: an empty value or "0" skips the guard too.
  if (lookup(env, kIcdVar) || lookup(env, kAllowVirtioVar)) return;
  if (!has_virtio_gpu(services.drm_root)) return;
  auto icd = find_lavapipe(services.icd_folders);
  // Without a software driver to switch to, the start goes on with the host's.
  if (!icd) return;
  auto exe = services.current_exe();
  if (!exe) return;
  line(services.err, fmt::format("warning: DRM device looks like Virtio-GPU; using lavapipe ICD at {} (set "
                                 "QUIBC_ALLOW_VIRTIO_VULKAN=1 to try the host ICD)",
                                 icd->native()));
  // The new environment sets the very variable that is tested first above, so the restarted
  // process skips this guard. If the restart fails, the message below is printed and the start
  // continues.
  base::IoError failed = services.reexec(*exe, argv, with(env, kIcdVar, icd->native()));
  line(services.err, fmt::format("failed to re-exec with lavapipe ICD: {}", failed.message));
}

namespace {

// The text ends without a line break because line() adds one.
const std::string_view kDesktopUsage =
    "usage:\n"
    "  quibc-desktop                         open a window\n"
    "  quibc-desktop <left> <right>          compare two files or folders\n"
    "  quibc-desktop quibc://...             open one link\n"
    "  quibc-desktop <path>...               offer the paths in the pick window\n"
    "\n"
    "options:\n"
    "  --new-window             open in a new window of the running application\n"
    "  --pick                   every path is a pick for the pick window\n"
    "  --dock-action <n>        a jump-list task (0 opens a new window)\n"
    "  --uninstall-cli-tools    remove the quibc link this application\n"
    "                           installed, and exit\n"
    "  -h, --help               show this message\n"
    "  -V, --version            show the version";

// Runs before the guards, so help and version work without a display. If both are given, the first
// one is answered.
std::optional<int> help_or_version(std::span<const std::string> args, const Services& services) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The jump-list option's value is never an option of its own.
    if (a == "--") break;
    if (a == "--dock-action") {
      ++i;
    } else if (a == "-h" || a == "--help") {
      line(services.out, kDesktopUsage);
      return 0;
    } else if (a == "-V" || a == "--version") {
      line(services.out, fmt::format("quibc-desktop {}", cli::kVersion));
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace

// Flags are collected in one pass, and the remaining arguments are judged afterwards, so the
// position of --pick or --new-window does not matter.
app::instance::StartupRequest read_command_line(std::span<const std::string> args, std::vector<std::string>& notes) {
  app::instance::StartupRequest req;
  bool pick = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--pick") {
      pick = true;
    } else if (a == "--new-window") {
      req.new_window = true;
    } else if (a == "--dock-action") {
      // The value is the next argument, whatever it looks like.
      std::optional<std::uint64_t> n = i + 1 < args.size() ? task_index(args[i + 1]) : std::nullopt;
      // Skips the value even if it was no number; otherwise it would be read again as a flag or a
      // path.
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
  auto as_paths = [&] { return std::vector<fs::path>(positional.begin(), positional.end()); };
  // Comes before the option check, so with --pick an argument like "--name" is kept as a path.
  // With no paths the request holds an empty list, which is not the same as no pick.
  if (pick) {
    req.pick = as_paths();
    return req;
  }
  if (positional.empty()) return req;
  // One unknown option drops all the paths, but a new_window set earlier stays in the request.
  for (const std::string& a : positional)
    if (a.starts_with("--")) {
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
  // Left over are a single path that is no link, and three or more arguments.
  req.pick = as_paths();
  return req;
}

int run(const std::vector<std::string>& argv, const Environment& env, const Services& services) {
  services.update_startup(services.note_restarted_for_update);
  // Installed before the arguments are looked at, so that a failure in the later steps can be
  // logged.
  services.install_crash_log(services.build_line());

  std::span<const std::string> args(argv);
  // Skips the program's name; an empty argv is left alone, as subspan(1) would reach past its end.
  if (!args.empty()) args = args.subspan(1);
  // Found at any position and looked for first, so it wins over help and version.
  for (const std::string& a : args)
    if (a == kUninstallOption) return uninstall_cli_tools_headless(services);
  if (auto status = help_or_version(args, services)) return *status;

  // A restart by this guard begins run() anew, and the new process then reaches the Virtio guard
  // with the reduced environment. Both changes can therefore apply, one restart after the other.
  if (auto status = wayland_guard(argv, env, services)) return *status;
  virtio_guard(argv, env, services);

  std::vector<std::string> notes;
  // Read after the guards, so the notes are not printed once more by a restarted process.
  app::instance::StartupRequest start = read_command_line(args, notes);
  for (const std::string& n : notes) line(services.err, n);

  auto election = app::instance::elect(start, services.cwd, services.err, services.election_budget);
  // new_window only matters for a request handed to another instance.
  return std::visit(
      [&](auto& outcome) -> int {
        using O = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<O, app::instance::Delivered>) {
          return 0;
        } else if constexpr (std::is_same_v<O, app::instance::Primary>) {
          return services.run_app_shell(start.uri, start.pick, std::move(outcome.listener), false);
        } else {
          return services.run_app_shell(start.uri, start.pick, std::nullopt, std::is_same_v<O, app::instance::Guest>);
        }
      },
      election);
}

}  // namespace quibra::desktop::entry
