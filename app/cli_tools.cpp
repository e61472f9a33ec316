/*
 * Puts a symlink to the command-line program into the user's .local/bin, reports its state and
 * removes it. Host gathers facts about the running process, detect_in() turns them into a
 * ToolsEnv, and planning, status, install and uninstall work from that; variants that take these
 * values as arguments do not look them up again. When the program runs from an AppImage, the link
 * points at a copy in the data folder, which install makes before it links. New files and links
 * are built under a temporary name and renamed into place.
 */
#include "app/cli_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/installation.h"
#include "app/terminal_caption.h"
#include "base/utf8.h"
#include "base/version.h"

namespace quibra::app::cli_tools {
namespace {

std::optional<std::string> env_value(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

// Entries of a PATH value a test may use: relative ones depend on the folder
// a terminal happens to stand in.
template <class F>
void each_entry(std::string_view path_value, F&& f) {
  // The callback returns true to stop. Empty entries are passed over too, so "/a::bin:/b" yields
  // /a and /b. Without a further colon, substr() takes the rest, which is the last entry.
  while (true) {
    const size_t colon = path_value.find(':');
    const std::string_view entry = path_value.substr(0, colon);
    if (!entry.empty() && entry.front() == '/' && f(fs::path(entry))) return;
    if (colon == std::string_view::npos) return;
    path_value.remove_prefix(colon + 1);
  }
}

bool is_file(const fs::path& p) {
  struct stat st;
  // stat() follows links, so a link to a regular file counts as a file.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `inner` lies at or below `outer`, segment by segment.
bool lies_under(const fs::path& inner, const fs::path& outer) {
  // Compares names only and never asks the disk. Whole segments must match, so /a/bc is not under
  // /a/b. Empty segments, such as the one a trailing slash leaves, are skipped on both sides.
  auto i = inner.begin();
  for (const fs::path& part : outer) {
    if (part.empty()) continue;
    while (i != inner.end() && i->empty()) ++i;
    if (i == inner.end() || *i != part) return false;
    ++i;
  }
  return true;
}

bool segments_equal(const fs::path& a, const fs::path& b) { return lies_under(a, b) && lies_under(b, a); }

InstallError io(const fs::path& path, int err) {
  return InstallError{InstallError::Io{path, base::IoError{base::kind_of_errno(err), base::errno_text(err)}}};
}
InstallError io(const fs::path& path, const std::error_code& ec) { return io(path, ec.value()); }

PathAction path_action(const ToolsEnv& env, const fs::path& folder) {
  if (path_contains_dir(env.path, folder)) return {PathAction::Kind::AlreadyOnPath, {}};
  return {PathAction::Kind::AddToPath, folder};
}

std::string tmp_name(std::string_view what) {
  // The process id keeps two running instances from sharing a temporary name. A leftover from an
  // earlier process with the same id is possible, which is why callers remove the name first.
  return "." + std::string(kProgram) + "." + std::string(what) + "-" + std::to_string(::getpid());
}

// Writes the bytes to a fresh file of that name (never through a link), fsynced.
base::IoResult<void> write_new(const fs::path& p, std::string_view bytes, mode_t mode) {
  // O_EXCL makes this fail if the name exists, so no existing file is ever overwritten.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::errno_error(p.native());
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close(), which may set errno itself.
      const int err = errno;
      ::close(fd);
      return std::unexpected(base::error_from_errno(err, p.native()));
    }
    // write() may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  const bool synced = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!synced) return std::unexpected(base::error_from_errno(err, p.native()));
  return {};
}

base::IoResult<void> copy_new(const fs::path& from, const fs::path& to, mode_t mode) {
  std::error_code ec;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::errno_error(from.native());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return std::unexpected(base::error_from_errno(err, to.native()));
  }
  char buf[1 << 16];
  int err = 0;
  while (true) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    // Repeats until the whole block is out, as a single write may be short.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        break;
      }
      done += w;
    }
    // The break above leaves only the inner loop, so the error has to be tested again here.
    if (err) break;
  }
  // Synced before the caller renames the file, so the final name does not appear ahead of its
  // contents reaching the disk.
  if (!err && ::fsync(out) != 0) err = errno;
  ::close(in);
  ::close(out);
  if (err) return std::unexpected(base::error_from_errno(err, to.native()));
  return {};
}

}  // namespace

std::string InstallError::text() const {
  struct Visit {
    std::string operator()(const NoProgram&) const { return "no quibc executable to link to"; }
    std::string operator()(const NoFolder&) const { return "no directory to install into on this platform"; }
    std::string operator()(const Io& e) const { return display_path(e.path) + ": " + e.source.message; }
    std::string operator()(const Occupied& e) const {
      return display_path(e.path) + " already exists and is not one of our links";
    }
    std::string operator()(const Failed& e) const { return e.text; }
  };
  return std::visit(Visit{}, value);
}

Host Host::current() {
  Host h;
  std::error_code ec;
  // If the link can't be read, `program` stays unset and detect_in() finds no program to link.
  if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec) h.program = std::move(exe);
  h.appimage = env_value("APPIMAGE");
  h.appdir = env_value("APPDIR");
  h.path = env_value("PATH").value_or("");
  h.home = terminal_caption::home_folder();
  // A relative XDG_DATA_HOME is ignored, and the folder under home is used as if the variable were
  // unset.
  if (auto xdg = env_value("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) h.data = fs::path(*xdg);
  else if (h.home) h.data = *h.home / ".local" / "share";
  h.version = std::string(base::kVersion);
  auto located = Installation::locate();
  // True only when the lookup succeeded and found no installation; a failed lookup leaves it
  // false.
  h.unmanaged = located && !*located;
  return h;
}

std::optional<fs::path> appimage_stable_dir(const Host& host) {
  std::optional<fs::path> data = host.data;
  if (!data && host.home) data = *host.home / ".local" / "share";
  if (!data) return std::nullopt;
  // One folder for each version, all under appimage-cli, so staging a new version can clear out
  // its siblings.
  return *data / "quibra" / "appimage-cli" / host.version;
}

ToolsEnv ToolsEnv::detect() { return detect_in(Host::current()); }

ToolsEnv ToolsEnv::detect_in(const Host& host) {
  ToolsEnv env;
  std::optional<fs::path> found;
  if (host.program) {
    // Looks beside the program's path as given first. Only if that fails does it resolve links and
    // look beside the real file, provided the path differs.
    found = cli_exe_beside(*host.program);
    std::error_code ec;
    if (!found)
      if (fs::path canonical = fs::canonical(*host.program, ec); !ec && !segments_equal(canonical, *host.program))
        found = cli_exe_beside(canonical);
    // A managed installation is linked through `current`, which an update moves.
    if (found && !host.unmanaged)
      if (auto located = Installation::locate_from(*host.program); located && *located)
        if (const fs::path current = (*located)->current_cli(); is_file(current)) found = current;
  }
  // An AppImage is mounted at a temporary place that goes away when it exits, so a link into it
  // would soon dangle. The stable path is named here even if nothing is there yet; install_with()
  // fills it.
  if (found && host.appimage) {
    const auto stable = appimage_stable_dir(host);
    env.cli = stable ? *stable / kProgram : *found;
  } else {
    env.cli = found;
  }
  env.user_dir = unix::default_user_bin_dir_of(host.home);
  env.path = host.path;
  // Folders inside the AppImage's own mount are taken out of PATH, since an ordinary terminal
  // would not have them. With APPDIR /tmp/x, "/tmp/x/usr/bin:/usr/bin" becomes "/usr/bin". Empty
  // entries go as well.
  if (host.appdir && !host.appdir->empty()) {
    std::string kept;
    std::string_view rest = host.path;
    while (true) {
      const size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && !lies_under(fs::path(entry), fs::path(*host.appdir))) {
        if (!kept.empty()) kept += ':';
        kept += entry;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    env.path = std::move(kept);
  }
  env.unmanaged = host.unmanaged;
  return env;
}

fs::path link_path(const fs::path& dir) { return dir / kProgram; }

bool same_path(const fs::path& a, const fs::path& b) {
  // Trailing separators are cut, so /usr/bin/ equals /usr/bin. The rest is compared as text: links
  // and ".." are not resolved.
  auto cut = [](const fs::path& p) {
    std::string s = base::to_valid_utf8(p.native());
    while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
  };
  return cut(a) == cut(b);
}

bool path_contains_dir(std::string_view path_value, const fs::path& dir) {
  bool found = false;
  // The assignment is also the return value, so the walk ends at the first match.
  each_entry(path_value, [&](const fs::path& entry) { return found = same_path(entry, dir); });
  return found;
}

std::optional<fs::path> resolve_on_path(std::string_view path_value, std::string_view name,
                                        bool (*test)(const fs::path&)) {
  std::optional<fs::path> found;
  // Keeps PATH order and stops at the first hit, the one a shell would run.
  each_entry(path_value, [&](const fs::path& entry) {
    if (fs::path candidate = entry / name; test(candidate)) found = std::move(candidate);
    return found.has_value();
  });
  return found;
}

std::optional<fs::path> cli_exe_beside(const fs::path& program) {
  fs::path beside = program.parent_path() / kProgram;
  if (is_file(beside)) return beside;
  return std::nullopt;
}

Result<InstallPlan> plan() { return plan_in(ToolsEnv::detect()); }

Result<InstallPlan> plan_in(const ToolsEnv& env) {
  if (!env.cli) return std::unexpected(InstallError{InstallError::NoProgram{}});
  if (!env.user_dir) return std::unexpected(InstallError{InstallError::NoFolder{}});
  InstallPlan plan;
  plan.dir = *env.user_dir;
  plan.links = {link_path(plan.dir)};
  struct stat st;
  // A conflict is an existing entry that is not a symlink. Links are left out because
  // install_links() replaces them without being told to.
  for (const fs::path& link : plan.links)
    if (::stat(link.c_str(), &st) == 0 && !unix::link_target(link)) plan.conflicts.push_back(link);
  plan.cli = *env.cli;
  plan.path = path_action(env, plan.dir);
  plan.unmanaged = env.unmanaged;
  return plan;
}

CliToolsStatus status() { return status_in(ToolsEnv::detect()); }

CliToolsStatus status_in(const ToolsEnv& env) {
  using S = CliToolsStatus;
  if (!env.cli) return {S::Unavailable{UnavailableReason::NoProgram}};
  if (!env.user_dir) return {S::Unavailable{UnavailableReason::NoFolder}};
  const fs::path link = link_path(*env.user_dir);
  const ToolPaths paths{*env.user_dir, *env.cli, env.unmanaged};
  // The tests below depend on their order, each one assuming those before it passed: a link
  // exists, it points at this program, and its folder is on PATH.
  const std::optional<fs::path> target = unix::link_target(link);
  // A regular file under that name also ends here, because it has no link target.
  if (!target) return {S::NotInstalled{paths, !path_contains_dir(env.path, *env.user_dir)}};
  if (!same_path(*target, *env.cli)) return {S::OtherBuild{paths, *target}};
  if (!path_contains_dir(env.path, *env.user_dir)) return {S::NotOnPath{paths}};
  // The link may be right and still lose: if /usr/bin comes earlier in PATH and holds a program of
  // the same name, that one runs and the result is Shadowed.
  const auto first = resolve_on_path(env.path, kProgram, unix::is_executable);
  if (!first || same_path(*first, link)) return {S::Installed{paths}};
  return {S::Shadowed{paths, *first}};
}

Result<Installed> install_in(const ToolsEnv& env, bool replace) { return install_with(env, replace, Host::current()); }

Result<Installed> install_with(const ToolsEnv& env, bool replace, const Host& host) {
  if (!env.cli) return std::unexpected(InstallError{InstallError::NoProgram{}});
  if (!env.user_dir) return std::unexpected(InstallError{InstallError::NoFolder{}});
  // The copy has to exist before the link that points at it. For any path other than the stable
  // one this returns at once and does nothing.
  if (auto staged = stage_appimage_cli_with(*env.cli, host); !staged) return std::unexpected(staged.error());
  auto links = unix::install_links(*env.user_dir, *env.cli, replace);
  if (!links) return std::unexpected(links.error());
  return Installed{*env.user_dir, std::move(*links), path_action(env, *env.user_dir)};
}

Result<void> stage_appimage_cli_if_needed(const fs::path& cli) { return stage_appimage_cli_with(cli, Host::current()); }

Result<void> stage_appimage_cli_with(const fs::path& cli, const Host& host) {
  const auto stable = appimage_stable_dir(host);
  if (!stable || !segments_equal(cli, *stable / kProgram)) return {};
  // The stable path was asked for, but this process does not run from an AppImage, so there is
  // nothing to copy from.
  if (!host.appimage) return std::unexpected(InstallError{InstallError::NoProgram{}});
  if (!host.program) return std::unexpected(io(cli, ENOENT));
  const auto source = cli_exe_beside(*host.program);
  if (!source) return std::unexpected(InstallError{InstallError::NoProgram{}});
  const fs::path marker = *stable / ".appimage-path";
  // An existing copy is reused only if the marker holds this AppImage's path. The size is compared
  // first, so the read below needs exactly that many bytes; a short read just means the copy is
  // made again.
  if (is_file(cli)) {
    std::error_code ec;
    if (fs::file_size(marker, ec) == host.appimage->size() && !ec) {
      std::string held(host.appimage->size(), '\0');
      const int fd = ::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const bool read_all = fd >= 0 && ::read(fd, held.data(), held.size()) == static_cast<ssize_t>(held.size());
      if (fd >= 0) ::close(fd);
      if (read_all && held == *host.appimage) return {};
    }
  }
  std::error_code ec;
  fs::create_directories(*stable, ec);
  if (ec) return std::unexpected(io(*stable, ec));
  // In the same folder as the target, because rename() replaces a file in one step only within one
  // file system.
  const fs::path tmp = *stable / tmp_name("stage");
  fs::remove(tmp, ec);
  // The mode given to open() is reduced by the umask: under 077, 0755 would become 0700. The
  // chmod() sets the full mode.
  if (auto copied = copy_new(*source, tmp, 0755); !copied || ::chmod(tmp.c_str(), 0755) != 0) {
    // Taken before remove() can change errno. It matters only when chmod() failed, since a failed
    // copy brings its own error.
    const int err = copied ? errno : 0;
    fs::remove(tmp, ec);
    if (!copied) return std::unexpected(InstallError{InstallError::Io{tmp, copied.error()}});
    return std::unexpected(io(tmp, err));
  }
  if (::rename(tmp.c_str(), cli.c_str()) != 0) return std::unexpected(io(cli, errno));
  // The marker follows the copy. If this part fails, a missing or differing marker makes a later
  // call stage again.
  const fs::path marker_tmp = *stable / tmp_name("appimage-path");
  fs::remove(marker_tmp, ec);
  if (auto written = write_new(marker_tmp, *host.appimage, 0644); !written) {
    fs::remove(marker_tmp, ec);
    return std::unexpected(InstallError{InstallError::Io{marker, written.error()}});
  }
  if (::rename(marker_tmp.c_str(), marker.c_str()) != 0) {
    const int err = errno;
    fs::remove(marker_tmp, ec);
    return std::unexpected(io(marker, err));
  }
  // Older versions' copies: only entries of appimage-cli itself, no link followed.
  const fs::path parent = stable->parent_path();
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == stable->filename()) continue;
    // Has its own error code, so a folder that can't be removed neither ends the loop nor fails
    // the staging.
    std::error_code rm;
    fs::remove_all(it->path(), rm);
  }
  return {};
}

Result<Removed> uninstall() { return uninstall_in(ToolsEnv::detect()); }

Result<Removed> uninstall_in(const ToolsEnv& env) { return uninstall_with(env, Host::current()); }

Result<Removed> uninstall_with(const ToolsEnv& env, const Host& host) {
  Removed removed;
  if (env.user_dir) {
    // Links go before the copy: if unlinking fails, the copy they point at is still there.
    auto links = unix::remove_links(*env.user_dir, env.cli);
    if (!links) return std::unexpected(links.error());
    removed.links = std::move(*links);
  }
  if (const auto stable = appimage_stable_dir(host); stable && env.cli && segments_equal(*env.cli, *stable / kProgram)) {
    std::error_code ec;
    // Removes the copies of all versions, but only when this environment's program is the staged
    // one. The result is ignored.
    fs::remove_all(stable->parent_path(), ec);
  }
  removed.path = {PathAction::Kind::Unchanged, {}};
  return removed;
}

std::string abbreviate(const fs::path& p, const std::optional<fs::path>& home, std::string_view prefix) {
  // With home /home/u, /home/u/.local/bin becomes "~/.local/bin" and home itself just "~". The
  // test goes by segments, so /home/u2 stays as it is.
  if (home && !home->empty() && lies_under(p, *home)) {
    const fs::path rest = p.lexically_relative(*home);
    if (rest.empty() || rest == ".") return std::string(prefix);
    return std::string(prefix) + "/" + base::to_valid_utf8(rest.native());
  }
  return base::to_valid_utf8(p.native());
}

std::string display_path(const fs::path& p) { return abbreviate(p, terminal_caption::home_folder(), "~"); }
std::string shell_path(const fs::path& p) { return abbreviate(p, terminal_caption::home_folder(), "$HOME"); }

}  // namespace quibra::app::cli_tools

namespace quibra::app::cli_tools::unix {

std::optional<fs::path> default_user_bin_dir() { return default_user_bin_dir_of(terminal_caption::home_folder()); }

std::optional<fs::path> default_user_bin_dir_of(const std::optional<fs::path>& home) {
  if (!home) return std::nullopt;
  return *home / ".local" / "bin";
}

std::optional<fs::path> link_target(const fs::path& p) {
  std::error_code ec;
  // Fails for a missing entry and for anything that is not a link, so an empty result covers both.
  // The target comes back as stored and may be relative or point nowhere.
  fs::path target = fs::read_symlink(p, ec);
  if (ec) return std::nullopt;
  return target;
}

bool is_executable(const fs::path& p) {
  struct stat st;
  // Any one execute bit is enough; whether the current user may run the file is not tested.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

Result<std::vector<fs::path>> install_links(const fs::path& folder, const fs::path& cli, bool replace) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(io(folder, ec));
  const fs::path link = link_path(folder);
  struct stat st;
  // lstat() looks at the entry itself, so a dangling link is seen as a link and not taken for a
  // free name.
  if (::lstat(link.c_str(), &st) == 0) {
    // Refused even with `replace`, because rename() can't put a link over a directory. An existing
    // symlink passes both tests and is replaced either way.
    if (S_ISDIR(st.st_mode)) return std::unexpected(InstallError{InstallError::Occupied{link}});
    if (!S_ISLNK(st.st_mode) && !replace) return std::unexpected(InstallError{InstallError::Occupied{link}});
  } else if (errno != ENOENT) {
    return std::unexpected(io(link, errno));
  }
  const fs::path tmp = folder / tmp_name("quibc-install");
  // symlink() fails if the name is taken, so a leftover must go first. An error here is ignored,
  // since symlink() would then report it.
  fs::remove(tmp, ec);
  if (::symlink(cli.c_str(), tmp.c_str()) != 0) return std::unexpected(io(tmp, errno));
  // The rename swaps the old entry for the new link in one step, so the command's name is never
  // absent in between.
  if (::rename(tmp.c_str(), link.c_str()) != 0) {
    const int err = errno;
    fs::remove(tmp, ec);
    return std::unexpected(io(link, err));
  }
  return std::vector<fs::path>{link};
}

Result<std::vector<fs::path>> remove_links(const fs::path& folder, const std::optional<fs::path>& cli) {
  const fs::path link = link_path(folder);
  const auto target = link_target(link);
  if (!target) return std::vector<fs::path>{};
  // A link counts if it leads to this program or to any file of the same name, which covers links
  // made by another build. Anything else is left alone and reported as nothing removed, not as an
  // error.
  const bool ours = (cli && segments_equal(*target, *cli)) || target->filename() == kProgram;
  if (!ours) return std::vector<fs::path>{};
  if (::unlink(link.c_str()) != 0) return std::unexpected(io(link, errno));
  return std::vector<fs::path>{link};
}

}  // namespace quibra::app::cli_tools::unix
