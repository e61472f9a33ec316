/*
 * Installs, inspects and removes Quibra's entries in the Linux file managers, along with a desktop
 * launcher. The operations work on an IntegrationEnv: working_list turns it into the entries that
 * apply, and the functions in the linux namespace write, read or remove each one. What entry_text
 * writes is read back by read_launcher, so a change to the quoting or layout on one side needs the
 * same change on the other. Thunar is the exception throughout: its entry is a block inside the
 * user's own uca.xml, which is edited and otherwise kept.
 */
#include "app/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "app/cli_tools.h"
#include "app/installation.h"
#include "app/terminal_caption.h"
#include "base/state_file.h"
#include "base/utf8.h"

namespace quibra::app::file_manager {

namespace {

using linux::Manager;

// The order here is the order of entries in plans, statuses and removals.
constexpr Manager kManagers[] = {Manager::Nautilus, Manager::Nemo, Manager::Thunar, Manager::Dolphin};
constexpr std::string_view kActionsEnd = "</actions>";
// 4 MiB, the limit given to read_bytes for entries and for uca.xml.
constexpr size_t kMaxEntryBytes = 4u << 20;

std::unexpected<InstallError> io_failure(const fs::path& path, int err) {
  return std::unexpected(InstallError{InstallError::Io{path, base::IoError{base::kind_of_errno(err), base::errno_text(err)}}});
}

std::unexpected<InstallError> failed(std::string text) {
  return std::unexpected(InstallError{InstallError::Failed{std::move(text)}});
}

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The XDG base directory rules say a relative path is to be ignored, so it counts as unset.
std::optional<std::string> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::string(v);
}

// Written next to the entry and renamed over it, so that a crash or a full
// disk never leaves half an entry (or half of the user's uca.xml), and a link
// planted at the entry's path is replaced, never written through.
Result<void> write_atomically(const fs::path& path, std::string_view bytes, mode_t mode, bool keep_mode) {
  const fs::path parent = path.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return io_failure(parent, ec.value());
  // Keeps the permissions the user gave an existing file; the mode passed in then serves only for
  // a new one.
  if (keep_mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  }
  // In the same folder as the target, because rename is atomic only within one file system. For
  // uca.xml and process 1234 the name is ".uca.xml.quibra-1234".
  const fs::path temp = parent / fmt::format(".{}.quibra-{}", path.filename().native(), ::getpid());
  // O_EXCL makes the open fail if anything already has this name. The file stays private to the
  // user until fchmod sets the final mode.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier run of this process id that did not finish.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return io_failure(path, errno);
  // The error number is passed in by value because close and unlink may overwrite errno.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return io_failure(path, err);
  };
  for (size_t done = 0; done < bytes.size();) {
    // A write may take fewer bytes than asked, so the loop goes on from done. An interrupted call
    // is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // fchmod is not narrowed by the umask, unlike a mode given to open. The fsync comes before the
  // rename so that the new name does not appear ahead of its data.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno);
  // The lambda is not used here: after a failed close the descriptor must not be closed again.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return io_failure(path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return io_failure(path, err);
  }
  return {};
}

std::string command_text(const fs::path& program) { return program.string(); }

// The text of an entry for each manager. kMarker goes into each one; except for Thunar, where the
// unique id does the job, it is how read_launcher tells our files from the user's. The launcher
// alone goes without kPickOption.
std::string entry_text(Manager manager, const fs::path& program) {
  const std::string cli = command_text(program);
  switch (manager) {
    case Manager::Nautilus:
      // The "--" ends the options, so a selected file called "-x" is still taken as a path.
      // Nautilus passes the selection as arguments, which "$@" hands on unsplit.
      return fmt::format("#!/bin/sh\n# {}\nexec {} {} -- \"$@\"\n", kMarker, shell_quote(cli), kPickOption);
    case Manager::Nemo:
      return fmt::format(
          "[Nemo Action]\n# {}\nName={}\nComment=Compare the selection in Quibra\nExec={} {} -- %F\n"
          "Selection=notnone\nExtensions=any;\nQuote=double\n",
          kMarker, kEntryTitle, shell_quote(cli), kPickOption);
    case Manager::Dolphin:
      return fmt::format(
          "[Desktop Entry]\n# {}\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
          "MimeType=all/allfiles;inode/directory;\nActions=quibra;\nX-KDE-Priority=TopLevel\n\n"
          "[Desktop Action quibra]\nName={}\nExec={} {} -- %F\n",
          kMarker, kEntryTitle, desktop_quote(cli), kPickOption);
    case Manager::Launcher:
      return fmt::format(
          "[Desktop Entry]\n# {}\nType=Application\nName={}\nComment=Compare folders and files side by side\n"
          "Exec={} %F\nTerminal=false\nCategories=Development;Utility;\nMimeType=inode/directory;\n",
          kMarker, kEntryTitle, desktop_quote(cli));
    case Manager::Thunar:
      break;
  }
  // The command is quoted twice, for the shell and then for XML. read_launcher undoes the two in
  // the opposite order.
  return fmt::format(
      "<action>\n\t<icon></icon>\n\t<name>{}</name>\n\t<submenu></submenu>\n\t<unique-id>{}</unique-id>\n"
      "\t<command>{} {} -- %F</command>\n\t<description>{}</description>\n\t<range></range>\n"
      "\t<patterns>*</patterns>\n\t<directories/>\n\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n"
      "\t<text-files/>\n\t<video-files/>\n</action>\n",
      kEntryTitle, kThunarId, xml_escape(shell_quote(cli)), kPickOption, kMarker);
}

// uca.xml as text: missing is empty; anything else unreadable is an error.
Result<std::string> read_thunar(const fs::path& path) {
  auto bytes = base::state_file::read_bytes(path, kMaxEntryBytes);
  if (!bytes) {
    if (bytes.error().kind == base::IoErrorKind::NotFound) return std::string();
    return std::unexpected(InstallError{InstallError::Io{path, bytes.error()}});
  }
  // Text that is not UTF-8 is reported and left alone, not edited.
  if (!base::is_valid_utf8(*bytes))
    return std::unexpected(
        InstallError{InstallError::Io{path, base::IoError{base::IoErrorKind::InvalidData, "not valid UTF-8"}}});
  return std::move(*bytes);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

// Nothing but an XML declaration and an empty action list: a fresh document
// loses nothing of the user's.
bool holds_no_actions(std::string_view text) {
  std::string_view t = trimmed(text);
  if (t.starts_with("<?xml")) {
    const size_t end = t.find("?>");
    if (end == std::string_view::npos) return false;
    t = trimmed(t.substr(end + 2));
  }
  // "<actions></actions>" need not be listed: it has a closing tag, so write_thunar has already
  // dealt with it.
  return t.empty() || t == "<actions/>";
}

Result<void> write_thunar(const fs::path& path, const fs::path& program) {
  auto text = read_thunar(path);
  if (!text) return std::unexpected(text.error());
  // Taking out the old block first makes a second install replace the entry instead of adding
  // another.
  std::string rest = thunar_without_action(*text);
  const std::string block = entry_text(Manager::Thunar, program);
  std::string out;
  // The block goes just before the last closing tag, after the user's own actions. The tag itself
  // stays in the second half.
  if (const size_t at = rest.rfind(kActionsEnd); at != std::string::npos) {
    out = rest.substr(0, at) + block + rest.substr(at);
  } else {
    if (!holds_no_actions(rest)) return failed(fmt::format("{} has no </actions> list, so it was left as it is", path.native()));
    out = fmt::format("<?xml encoding=\"UTF-8\" version=\"1.0\"?>\n<actions>\n{}</actions>\n", block);
  }
  return write_atomically(path, out, 0644, true);
}

// The word after `lead` and a single quote, with "'\''" standing for a quote;
// none when the quote does not close before the next `lead`.
std::optional<std::string> single_quoted_after(std::string_view text, std::string_view lead) {
  const std::string opening = std::string(lead) + "'";
  const size_t start = text.find(opening);
  if (start == std::string_view::npos) return std::nullopt;
  size_t at = start + opening.size();
  // Without this limit, an unclosed quote could run on into a later command and return a mix of
  // the two.
  const size_t next_lead = text.find(lead, at);
  const size_t limit = next_lead == std::string_view::npos ? text.size() : next_lead;
  std::string word;
  while (true) {
    const size_t quote = text.find('\'', at);
    if (quote == std::string_view::npos || quote >= limit) return std::nullopt;
    word.append(text.substr(at, quote - at));
    // For 'it'\''s' the first piece is "it", the four characters '\'' add one quote, and reading
    // goes on at "s", which gives it's.
    if (text.substr(quote).starts_with("'\\''")) {
      word.push_back('\'');
      at = quote + 4;
      continue;
    }
    return word;
  }
}

// Undoes desktop_quote on the first line that starts with Exec and a quoted word: doubled
// backslashes are halved first, then one backslash is dropped before each escaped character. A
// program a$b stands in the file as a\\$b, becomes a\$b and ends as a$b.
std::optional<std::string> desktop_exec(std::string_view text) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("Exec=\"")) {
      std::string halved;
      const std::string_view rest = line.substr(6);
      for (size_t i = 0; i < rest.size(); ++i) {
        halved.push_back(rest[i]);
        // Skips the second backslash of a pair, so that four in the file leave two and not one.
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\\') ++i;
      }
      std::string word;
      for (size_t i = 0; i < halved.size(); ++i) {
        if (halved[i] == '\\') {
          // A backslash with nothing after it escapes nothing, so the word counts as unreadable.
          if (i + 1 == halved.size()) return std::nullopt;
          word.push_back(halved[++i]);
        } else if (halved[i] == '"') {
          return word;
        } else {
          word.push_back(halved[i]);
        }
      }
      return std::nullopt;
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  return std::nullopt;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text. Otherwise replacing "&" with "&amp;" would find
  // its own ampersand again and never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool same_program(const fs::path& a, const fs::path& b) {
  // Comparing the parts first lets equal paths match even when the program is gone; canonical
  // fails on a missing file.
  if (std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
  std::error_code ea;
  std::error_code eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

struct Entry {
  Manager manager;
  fs::path path;
};

// The entries of the present managers, the launcher after them.
std::vector<Entry> working_list(const IntegrationEnv& env) {
  std::vector<Entry> out;
  if (!env.home) return out;
  const Folders folders = Folders::of(*env.home, env.xdg_data, env.xdg_config);
  for (Manager m : kManagers)
    if (linux::present(m, folders)) out.push_back({m, linux::file(m, folders)});
  // The launcher accompanies a file manager entry and does not stand alone, so an empty list still
  // means that no manager was found.
  if (!out.empty() && env.desktop) out.push_back({Manager::Launcher, linux::file(Manager::Launcher, folders)});
  return out;
}

// The caller must have checked env.cli, as plan_in and status_in do. env.desktop is set whenever
// working_list holds a launcher entry. uninstall_in does not come here, so it can run without a
// program.
const fs::path& program_of(const Entry& e, const IntegrationEnv& env) {
  return e.manager == Manager::Launcher ? *env.desktop : *env.cli;
}

}  // namespace

Folders Folders::of(const fs::path& home, const std::optional<std::string>& xdg_data,
                    const std::optional<std::string>& xdg_config) {
  Folders f;
  f.data = xdg_data && xdg_data->starts_with('/') ? fs::path(*xdg_data) : home / ".local" / "share";
  f.config = xdg_config && xdg_config->starts_with('/') ? fs::path(*xdg_config) : home / ".config";
  return f;
}

IntegrationEnv IntegrationEnv::detect() {
  const cli_tools::Host host = cli_tools::Host::current();
  const cli_tools::ToolsEnv tools = cli_tools::ToolsEnv::detect_in(host);
  IntegrationEnv env;
  env.cli = tools.cli;
  env.home = host.home;
  env.unmanaged = tools.unmanaged;
  // An AppImage's contents run from a temporary mount, so the launcher must name the image file
  // itself.
  if (host.appimage && !host.appimage->empty()) {
    env.desktop = fs::path(*host.appimage);
  } else if (host.program) {
    // A managed installation's entry goes through `current`, which an update moves.
    if (auto located = Installation::locate_from(*host.program); located && *located) {
      env.desktop = (*located)->root / "current" / "quibc-desktop";
    } else {
      // If the links cannot be resolved, the path is used as it was given.
      std::error_code ec;
      const fs::path canonical = fs::canonical(*host.program, ec);
      env.desktop = ec ? *host.program : canonical;
    }
  }
  env.xdg_data = absolute_env("XDG_DATA_HOME");
  env.xdg_config = absolute_env("XDG_CONFIG_HOME");
  return env;
}

std::string InstallError::text() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NoProgram>) return "no quibc executable beside this build";
        else if constexpr (std::is_same_v<T, NoHome>) return "no home directory to install into";
        else if constexpr (std::is_same_v<T, NoFileManager>)
          return "no supported file manager was found (Nautilus, Nemo, Thunar, Dolphin)";
        else if constexpr (std::is_same_v<T, Io>) return fmt::format("{}: {}", e.path.native(), e.source.message);
        else return e.text;
      },
      value);
}

std::string display_path(const fs::path& path) {
  return cli_tools::abbreviate(path, terminal_caption::home_folder(), "~");
}

// A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
// added and the word opened again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) { return "'" + replace_all(std::string(text), "'", "'\\''") + "'"; }

// Escapes twice, since a desktop file unescapes the whole value before it splits the Exec line
// into words. The second pass also doubles the backslashes added by the first: a$b turns into a\$b
// and then a\\$b.
std::string desktop_quote(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '$' || c == '\\' || c == '`') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return "\"" + replace_all(escaped, "\\", "\\\\") + "\"";
}

// The ampersand must go first. If it came last, "<" would become "&lt;" and then "&amp;lt;".
std::string xml_escape(std::string_view text) {
  return replace_all(replace_all(replace_all(std::string(text), "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

// Finds our action by its unique id, then reaches back to the nearest opening tag and on to the
// first closing one. None when any of the three is missing.
std::optional<Span> thunar_action_span(std::string_view text) {
  const std::string needle = fmt::format("<unique-id>{}</unique-id>", kThunarId);
  const size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t begin = text.rfind("<action>", at);
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t close = text.find("</action>", at);
  if (close == std::string_view::npos) return std::nullopt;
  size_t end = close + std::string_view("</action>").size();
  // Takes the newline that entry_text puts after the block, so repeated installs and removals do
  // not pile up blank lines.
  if (end < text.size() && text[end] == '\n') ++end;
  return Span{begin, end};
}

std::string thunar_without_action(std::string_view text) {
  const auto span = thunar_action_span(text);
  if (!span) return std::string(text);
  return std::string(text.substr(0, span->begin)).append(text.substr(span->end));
}

Result<InstallPlan> plan() { return plan_in(IntegrationEnv::detect()); }

// Works out what an install would touch and writes nothing. An existing file that does not read as
// ours is listed as a conflict, which install_in lets through only with replace.
Result<InstallPlan> plan_in(const IntegrationEnv& env) {
  if (!env.cli) return std::unexpected(InstallError{InstallError::NoProgram{}});
  if (!env.home) return std::unexpected(InstallError{InstallError::NoHome{}});
  const std::vector<Entry> entries = working_list(env);
  if (entries.empty()) return std::unexpected(InstallError{InstallError::NoFileManager{}});
  InstallPlan plan;
  for (const Entry& e : entries) {
    plan.files.push_back(e.path);
    // uca.xml is edited, never replaced.
    if (e.manager == Manager::Thunar) continue;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // something in the way.
    if (fs::exists(fs::symlink_status(e.path, ec)) &&
        std::holds_alternative<linux::Launcher::NotOurs>(linux::read_launcher(e.path).value))
      plan.conflicts.push_back(e.path);
  }
  plan.cli = *env.cli;
  plan.unmanaged = env.unmanaged;
  return plan;
}

FileManagerStatus status() { return status_in(IntegrationEnv::detect()); }

// Compares the program named in each of our entries with the one that would be written now.
// Entries that are absent or not ours are passed over, and if that leaves none the answer is
// NotInstalled.
FileManagerStatus status_in(const IntegrationEnv& env) {
  using S = FileManagerStatus;
  if (!env.cli) return {S::Unavailable{UnavailableReason::NoProgram}};
  if (!env.home) return {S::Unavailable{UnavailableReason::NoHome}};
  const std::vector<Entry> entries = working_list(env);
  if (entries.empty()) return {S::Unavailable{UnavailableReason::NoFileManager}};
  std::vector<IntegrationFile> found;
  std::optional<fs::path> other;
  for (const Entry& e : entries) {
    const linux::Launcher read = linux::read_launcher(e.path);
    if (std::holds_alternative<linux::Launcher::NotOurs>(read.value)) continue;
    IntegrationFile file{e.path, std::nullopt};
    if (const auto* runs = std::get_if<linux::Launcher::Runs>(&read.value)) {
      file.launcher = runs->program;
      if (!other && !same_program(runs->program, program_of(e, env))) other = runs->program;
    } else if (!other) {
      // An empty path stands for an entry of ours whose program could not be read. Here as above,
      // the first difference found is the one reported.
      other = fs::path();
    }
    found.push_back(std::move(file));
  }
  if (found.empty()) {
    std::vector<fs::path> files;
    for (const Entry& e : entries) files.push_back(e.path);
    return {S::NotInstalled{std::move(files), *env.cli, env.unmanaged}};
  }
  if (other) return {S::Stale{std::move(found), *env.cli, *other, env.unmanaged}};
  // The entries agree with this build but the program is not there, so it is reported as stale
  // against itself.
  if (!path_exists(*env.cli)) return {S::Stale{std::move(found), *env.cli, *env.cli, env.unmanaged}};
  return {S::UpToDate{std::move(found), *env.cli, env.unmanaged}};
}

Result<Installed> install(bool replace) { return install_in(IntegrationEnv::detect(), replace); }

Result<Installed> install_in(const IntegrationEnv& env, bool replace) {
  auto made = plan_in(env);
  if (!made) return std::unexpected(made.error());
  // Stops before anything is written, naming the first conflict.
  if (!made->conflicts.empty() && !replace)
    return failed(fmt::format("{} already exists and is not a Quibra item", made->conflicts.front().native()));
  // Done ahead of the entries, so a failure here leaves them as they were.
  if (auto staged = cli_tools::stage_appimage_cli_if_needed(made->cli); !staged) {
    if (const auto* io = std::get_if<cli_tools::InstallError::Io>(&staged.error().value))
      return std::unexpected(InstallError{InstallError::Io{io->path, io->source}});
    return failed(staged.error().text());
  }
  // The first failure ends the loop; entries written before it stay.
  for (const Entry& e : working_list(env))
    if (auto written = linux::write(e.path, program_of(e, env)); !written) return std::unexpected(written.error());
  return Installed{made->files};
}

Result<Removed> uninstall() { return uninstall_in(IntegrationEnv::detect()); }

// Needs a home folder but no program, so entries can still be removed once the program has gone.
// The result lists just the files where something of ours was removed.
Result<Removed> uninstall_in(const IntegrationEnv& env) {
  if (!env.home) return std::unexpected(InstallError{InstallError::NoHome{}});
  Removed removed;
  for (const Entry& e : working_list(env)) {
    auto gone = linux::remove(e.path);
    if (!gone) return std::unexpected(gone.error());
    if (*gone) removed.files.push_back(e.path);
  }
  return removed;
}

}  // namespace quibra::app::file_manager

namespace quibra::app::file_manager::linux {

// of_file maps these file names back to their managers, so a name changed or added here must be
// changed there too, and no two managers may share one.
fs::path file(Manager manager, const Folders& folders) {
  switch (manager) {
    case Manager::Nautilus: return folders.data / "nautilus" / "scripts" / std::string(kEntryTitle);
    case Manager::Nemo: return folders.data / "nemo" / "actions" / std::string(kNemoFile);
    case Manager::Thunar: return folders.config / "Thunar" / "uca.xml";
    case Manager::Dolphin: return folders.data / "kio" / "servicemenus" / std::string(kDolphinFile);
    case Manager::Launcher: break;
  }
  return folders.data / "applications" / std::string(kLauncherFile);
}

std::optional<Manager> of_file(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "uca.xml") return Manager::Thunar;
  if (name == kEntryTitle) return Manager::Nautilus;
  if (name == kDolphinFile) return Manager::Dolphin;
  if (name == kNemoFile) return Manager::Nemo;
  if (name == kLauncherFile) return Manager::Launcher;
  return std::nullopt;
}

// A manager counts as present when either of its two usual traces exists, so no program is looked
// up. The launcher is not a manager and answers false; working_list adds it separately.
bool present(Manager manager, const Folders& folders) {
  switch (manager) {
    case Manager::Nautilus: return path_exists(folders.data / "nautilus") || path_exists(folders.config / "nautilus");
    case Manager::Nemo: return path_exists(folders.data / "nemo") || path_exists(folders.config / "nemo");
    case Manager::Thunar: return path_exists(folders.config / "Thunar") || path_exists(folders.config / "xfce4");
    case Manager::Dolphin: return path_exists(folders.data / "kio") || path_exists(folders.config / "dolphinrc");
    case Manager::Launcher: break;
  }
  return false;
}

Result<void> write(const fs::path& path, const fs::path& program) {
  const auto manager = of_file(path);
  if (!manager) return failed(fmt::format("{} is not a file manager item", path.native()));
  if (*manager == Manager::Thunar) return write_thunar(path, program);
  // Nautilus runs a script only when it is executable; a Nemo action is plain data.
  const mode_t mode = *manager == Manager::Nemo ? 0644 : 0755;
  return write_atomically(path, entry_text(*manager, program), mode, false);
}

// Three answers: NotOurs for a file that is missing, unreadable as text or without our mark;
// Unreadable for one of ours whose command does not parse; Runs with the program otherwise. remove
// and status_in act on the last two, so the mark is what protects the user's own files.
Launcher read_launcher(const fs::path& path) {
  const auto manager = of_file(path);
  if (!manager) return {Launcher::NotOurs{}};
  auto bytes = base::state_file::read_bytes(path, kMaxEntryBytes);
  if (!bytes || !base::is_valid_utf8(*bytes)) return {Launcher::NotOurs{}};
  const std::string_view text = *bytes;
  std::optional<std::string> program;
  switch (*manager) {
    case Manager::Thunar: {
      const auto span = thunar_action_span(text);
      if (!span) return {Launcher::NotOurs{}};
      // Only our own block is searched, so the command of another action is not mistaken for ours.
      program = single_quoted_after(text.substr(span->begin, span->end - span->begin), "<command>");
      // The ampersand comes last, the reverse of xml_escape: "&amp;lt;" must end as "&lt;" and not
      // as "<".
      if (program) program = replace_all(replace_all(replace_all(*program, "&lt;", "<"), "&gt;", ">"), "&amp;", "&");
      break;
    }
    case Manager::Nautilus:
    case Manager::Nemo:
      if (text.find(kMarker) == std::string_view::npos) return {Launcher::NotOurs{}};
      program = single_quoted_after(text, *manager == Manager::Nautilus ? "exec " : "Exec=");
      break;
    case Manager::Dolphin:
    case Manager::Launcher:
      if (text.find(kMarker) == std::string_view::npos) return {Launcher::NotOurs{}};
      program = desktop_exec(text);
      break;
  }
  if (!program) return {Launcher::Unreadable{}};
  return {Launcher::Runs{fs::path(*program)}};
}

// False means there was nothing of ours to remove, which is not an error.
Result<bool> remove(const fs::path& path) {
  if (std::holds_alternative<Launcher::NotOurs>(read_launcher(path).value)) return false;
  if (of_file(path) == Manager::Thunar) {
    auto text = read_thunar(path);
    if (!text) return std::unexpected(text.error());
    // The file itself stays even when no action is left in it, and it keeps its permissions.
    if (auto written = write_atomically(path, thunar_without_action(*text), 0644, true); !written)
      return std::unexpected(written.error());
    return true;
  }
  // unlink takes away a link itself and leaves its target alone.
  if (::unlink(path.c_str()) != 0) return io_failure(path, errno);
  return true;
}

}  // namespace quibra::app::file_manager::linux
