#include "terminal/integration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "base/invariant.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "terminal/untrusted.h"

namespace quibra::terminal {
namespace {

constexpr std::array<std::string_view, 7> install_order = {
    "zsh/.zshenv",
    "zsh/.zprofile",
    "zsh/.zshrc",
    "zsh/.zlogin",
    "bash/init.bash",
    "fish/share/fish/vendor_conf.d/quibc.fish",
    "pwsh/integration.ps1",
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

bool holds(std::span<const std::string_view> table, std::string_view arg) {
  return std::ranges::find(table, arg) != table.end();
}

constexpr std::array<std::string_view, 3> zsh_stoppers = {"--no-rcs", "-c", "-f"};
constexpr std::array<std::string_view, 7> bash_stoppers = {"-c",        "-s",          "--norc", "--noprofile",
                                                           "--init-file", "--rcfile", "--posix"};
constexpr std::array<std::string_view, 3> fish_stoppers = {"--no-config", "-c", "-N"};
constexpr std::array<std::string_view, 7> pwsh_stoppers = {"-c",    "-f",       "-e",      "-ec",
                                                           "-file", "-command", "-encodedcommand"};

bool prevents_integration(ShellFamily family, const std::vector<std::string>& args) {
  return std::ranges::any_of(args, [&](const std::string& arg) {
    switch (family) {
      case ShellFamily::Zsh:
        return holds(zsh_stoppers, arg);
      case ShellFamily::Bash:
        return holds(bash_stoppers, arg);
      case ShellFamily::Fish:
        return holds(fish_stoppers, arg);
      case ShellFamily::PowerShell:
        return holds(pwsh_stoppers, lower_ascii(arg));
    }
    return false;
  });
}

// Request texts reach the shell as typed keys: a control byte would act.
bool key_text_ok(std::string_view text) {
  return !text.empty() &&
         std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string key_request(std::string_view code, std::initializer_list<std::string_view> texts) {
  std::string out = "\x1b[";
  out += code;
  out += '~';
  for (std::string_view t : texts) {
    out += t;
    out += '\a';
  }
  return out;
}

// A folder of the chain: ours, and writable by nobody else.
base::IoResult<void> check_private(int fd, const std::filesystem::path& where) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return base::errno_error(fmt::format("stat {}", where.string()));
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return base::io_error(base::IoErrorKind::PermissionDenied,
                          fmt::format("integration folder {} is not private", where.string()));
  }
  return {};
}

base::IoResult<base::UniqueFd> open_folder(int at, const std::filesystem::path& name,
                                           const std::filesystem::path& where, bool create) {
  if (create && ::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::errno_error(fmt::format("create folder {}", where.string()));
  }
  int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::errno_error(fmt::format("open folder {}", where.string()));
  base::UniqueFd folder(fd);
  if (auto ok = check_private(folder.get(), where); !ok) return std::unexpected(ok.error());
  return folder;
}

// The file's text, when it is a regular file that reads.
std::optional<std::string> read_file(int at, const std::string& name) {
  int fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  base::UniqueFd file(fd);
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

base::IoResult<void> write_file(int at, const std::string& name, std::string_view text,
                                const std::filesystem::path& where) {
  std::string temp = fmt::format(".{}.{}.tmp", name, ::getpid());
  int fd = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A temporary left by a crash of the same pid number.
    if (fd >= 0 || errno != EEXIST) break;
    ::unlinkat(at, temp.c_str(), 0);
  }
  if (fd < 0) return base::errno_error(fmt::format("create {}", where.string()));
  base::UniqueFd file(fd);
  auto fail = [&](std::string_view what) {
    auto err = base::errno_error(fmt::format("{} {}", what, where.string()));
    ::unlinkat(at, temp.c_str(), 0);
    return err;
  };
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(file.get(), 0600) != 0) return fail("set the mode of");
  if (::renameat(at, temp.c_str(), at, name.c_str()) != 0) return fail("replace");
  return {};
}

}  // namespace

std::optional<ShellFamily> ShellFamily::of_program(std::string_view program) {
  std::size_t cut = program.find_last_of("/\\");
  std::string name = lower_ascii(cut == std::string_view::npos ? program : program.substr(cut + 1));
  if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name == "zsh") return ShellFamily::Zsh;
  if (name == "bash") return ShellFamily::Bash;
  if (name == "fish") return ShellFamily::Fish;
  if (name == "powershell" || name == "pwsh") return ShellFamily::PowerShell;
  return std::nullopt;
}

namespace integration {

std::span<const ScriptText> scripts() {
  static const std::array<ScriptText, install_order.size()> ordered = [] {
    std::array<ScriptText, install_order.size()> out{};
    auto all = embedded_scripts();
    for (std::size_t i = 0; i < install_order.size(); ++i) {
      auto it = std::ranges::find(all, install_order[i], &ScriptText::path);
      QUIBRA_INVARIANT(it != all.end(), "integration script missing from the build");
      out[i] = *it;
    }
    return out;
  }();
  return ordered;
}

std::optional<std::string> env_or_process(const ShellEnv& env, std::string_view name) {
  if (auto it = env.find(name); it != env.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !*value || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> system_shell_program(const ShellEnv& env) { return env_or_process(env, "SHELL"); }

std::optional<ShellFamily> family_of(const ShellChoice& choice, const ShellEnv& env) {
  if (choice) return ShellFamily::of_program(choice->program);
  auto shell = system_shell_program(env);
  if (!shell) return std::nullopt;
  return ShellFamily::of_program(*shell);
}

std::filesystem::path directory_for(const std::filesystem::path& base, std::string_view name) {
  return base / "shell-integration" / name;
}

base::IoResult<void> install(const std::filesystem::path& folder) {
  // The chain starts at the base `directory_for` was given.
  std::filesystem::path parent = folder.parent_path();
  std::filesystem::path base_folder = parent.filename() == "shell-integration" ? parent.parent_path() : parent;
  if (base_folder.empty()) base_folder = ".";
  auto base_fd = open_folder(AT_FDCWD, base_folder, base_folder, false);
  if (!base_fd) return std::unexpected(base_fd.error());

  for (const ScriptText& script : scripts()) {
    std::filesystem::path target = folder / script.path;
    std::filesystem::path below = target.lexically_relative(base_folder);
    base::UniqueFd dir;
    int at = base_fd->get();
    std::filesystem::path where = base_folder;
    std::filesystem::path file_name = below.filename();
    for (const auto& part : below.parent_path()) {
      where /= part;
      auto next = open_folder(at, part, where, true);
      if (!next) return std::unexpected(next.error());
      dir = std::move(*next);
      at = dir.get();
    }
    if (read_file(at, file_name.native()) == script.text) continue;
    if (auto ok = write_file(at, file_name.native(), script.text, target); !ok) return ok;
  }
  return {};
}

Applied apply(const ShellChoice& choice, ShellEnv& env, const std::filesystem::path& folder) {
  ShellProgram shell;
  if (choice) {
    shell = *choice;
  } else {
    auto system = system_shell_program(env);
    if (!system) return {choice, false};
    shell.program = *system;
  }
  auto family = ShellFamily::of_program(shell.program);
  if (!family || prevents_integration(*family, shell.args)) return {choice, false};

  switch (*family) {
    case ShellFamily::Zsh: {
      auto user = env_or_process(env, "ZDOTDIR");
      if (!user) user = env_or_process(env, "HOME");
      if (user) env["QUIBC_USER_ZDOTDIR"] = *user;
      env["ZDOTDIR"] = path_text(folder / "zsh");
      break;
    }
    case ShellFamily::Bash: {
      bool login = std::erase_if(shell.args, [](const std::string& a) { return a == "--login" || a == "-l"; }) > 0;
      shell.args.insert(shell.args.begin(), {"--init-file", path_text(folder / "bash" / "init.bash")});
      if (login) env["QUIBC_SHELL_LOGIN"] = "1";
      break;
    }
    case ShellFamily::Fish: {
      auto old = env_or_process(env, "XDG_DATA_DIRS");
      env["XDG_DATA_DIRS"] =
          fmt::format("{}:{}", path_text(folder / "fish" / "share"), old.value_or("/usr/local/share:/usr/share"));
      break;
    }
    case ShellFamily::PowerShell: {
      std::string script = path_text(folder / "pwsh" / "integration.ps1");
      std::string quoted;
      for (char c : script) {
        quoted += c;
        if (c == '\'') quoted += '\'';
      }
      shell.args.push_back("-NoExit");
      shell.args.push_back("-Command");
      shell.args.push_back(fmt::format(". ([scriptblock]::Create([IO.File]::ReadAllText('{}')))", quoted));
      break;
    }
  }
  return {std::move(shell), true};
}

std::optional<std::string> change_directory_bytes(std::string_view folder) {
  if (!key_text_ok(folder)) return std::nullopt;
  return key_request("57770", {folder});
}

std::optional<std::string> insert_path_bytes(std::string_view folder, std::string_view path) {
  if (!key_text_ok(folder) || !key_text_ok(path)) return std::nullopt;
  return key_request("57771", {folder, path});
}

std::optional<std::string> run_path_bytes(std::string_view folder, std::string_view path) {
  if (!key_text_ok(folder) || !key_text_ok(path)) return std::nullopt;
  return key_request("57772", {folder, path});
}

std::optional<std::string> request_file_text(RequestKind kind, std::optional<std::string_view> first,
                                             std::optional<std::string_view> second) {
  std::string out = kind == RequestKind::Cd ? "cd" : kind == RequestKind::Insert ? "insert" : "run";
  for (const auto& text : {first, second}) {
    if (!text) continue;
    if (text->empty() || !base::is_valid_utf8(*text) || untrusted::has_control(*text)) return std::nullopt;
    out += '\n';
    out += *text;
  }
  return out;
}

}  // namespace integration
}  // namespace quibra::terminal
