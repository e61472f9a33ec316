#include "terminal/integration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace quibra::terminal {
namespace {

namespace fs = std::filesystem;
using integration::Applied;

// Sets or unsets one variable of our own environment for a test's length.
class ProcessEnv {
 public:
  ProcessEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ProcessEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(IntegrationTest, FamiliesComeFromTheProgramName) {
  const std::pair<std::string_view, std::optional<ShellFamily>> cases[] = {
      {"/usr/bin/zsh", ShellFamily::Zsh},         {"bash", ShellFamily::Bash},
      {"/usr/local/bin/fish", ShellFamily::Fish}, {R"(C:\Program Files\PowerShell\7\PWSH.EXE)", ShellFamily::PowerShell},
      {"powershell.exe", ShellFamily::PowerShell}, {"/bin/sh", std::nullopt},
      {"tcsh", std::nullopt},                      {"nu", std::nullopt},
      {".exe", std::nullopt},                      {"/usr/bin/", std::nullopt},
      {"bash5", std::nullopt},
  };
  for (const auto& [program, family] : cases) EXPECT_EQ(ShellFamily::of_program(program), family) << program;

  ProcessEnv shell("SHELL", "/bin/bash");
  EXPECT_EQ(integration::family_of(std::nullopt, {}), ShellFamily::Bash);
  EXPECT_EQ(integration::family_of(std::nullopt, {{"SHELL", ""}}), std::nullopt);
  EXPECT_EQ(integration::family_of(ShellProgram{"fish", {}}, {{"SHELL", "zsh"}}), ShellFamily::Fish);
  EXPECT_EQ(integration::directory_for("/base", "1.2.3"), fs::path("/base/shell-integration/1.2.3"));
}

TEST(IntegrationTest, ApplyChangesTheShellPerFamily) {
  const fs::path folder = "/data/shell-integration/it's";
  struct Case {
    const char* name;
    std::optional<std::string> process_shell;
    ShellChoice choice;
    ShellEnv env;
    Applied result;
    ShellEnv env_after;
  };
  const std::string ps_command =
      ". ([scriptblock]::Create([IO.File]::ReadAllText('/data/shell-integration/it''s/pwsh/integration.ps1')))";
  auto same = [](ShellChoice c) { return Applied{std::move(c), false}; };
  const Case cases[] = {
      {"no shell chosen, SHELL zsh", "/usr/bin/zsh", std::nullopt, {{"HOME", "/home/u"}},
       {ShellProgram{"/usr/bin/zsh", {}}, true},
       {{"HOME", "/home/u"}, {"ZDOTDIR", folder.string() + "/zsh"}, {"QUIBC_USER_ZDOTDIR", "/home/u"}}},
      {"the user's ZDOTDIR wins over HOME", std::nullopt, ShellProgram{"zsh", {"-l"}},
       {{"HOME", "/home/u"}, {"ZDOTDIR", "/home/u/.config/zsh"}},
       {ShellProgram{"zsh", {"-l"}}, true},
       {{"HOME", "/home/u"}, {"ZDOTDIR", folder.string() + "/zsh"}, {"QUIBC_USER_ZDOTDIR", "/home/u/.config/zsh"}}},
      {"SHELL unset", std::nullopt, std::nullopt, {}, same(std::nullopt), {}},
      {"SHELL empty in the map", "/bin/bash", std::nullopt, {{"SHELL", ""}}, same(std::nullopt), {{"SHELL", ""}}},
      {"bash -l -i", std::nullopt, ShellProgram{"/bin/bash", {"-l", "-i", "--login"}}, {},
       {ShellProgram{"/bin/bash", {"--init-file", folder.string() + "/bash/init.bash", "-i"}}, true},
       {{"QUIBC_SHELL_LOGIN", "1"}}},
      {"bash -c", std::nullopt, ShellProgram{"bash", {"-c", "true"}}, {}, same(ShellProgram{"bash", {"-c", "true"}}), {}},
      {"bash --posix", std::nullopt, ShellProgram{"bash", {"--posix"}}, {}, same(ShellProgram{"bash", {"--posix"}}), {}},
      {"bash --rcfile", std::nullopt, ShellProgram{"bash", {"--rcfile", "x"}}, {},
       same(ShellProgram{"bash", {"--rcfile", "x"}}), {}},
      {"zsh -f", std::nullopt, ShellProgram{"zsh", {"-f"}}, {}, same(ShellProgram{"zsh", {"-f"}}), {}},
      {"fish -N", std::nullopt, ShellProgram{"fish", {"-N"}}, {}, same(ShellProgram{"fish", {"-N"}}), {}},
      {"pwsh -NoLogo", std::nullopt, ShellProgram{"pwsh", {"-NoLogo"}}, {},
       {ShellProgram{"pwsh", {"-NoLogo", "-NoExit", "-Command", ps_command}}, true}, {}},
      {"POWERSHELL.EXE -Command", std::nullopt, ShellProgram{"POWERSHELL.EXE", {"-Command", "dir"}}, {},
       same(ShellProgram{"POWERSHELL.EXE", {"-Command", "dir"}}), {}},
      {"pwsh -FILE in capitals", std::nullopt, ShellProgram{"pwsh", {"-FILE", "x.ps1"}}, {},
       same(ShellProgram{"pwsh", {"-FILE", "x.ps1"}}), {}},
      {"fish with XDG_DATA_DIRS empty", std::nullopt, ShellProgram{"fish", {}}, {{"XDG_DATA_DIRS", ""}},
       {ShellProgram{"fish", {}}, true},
       {{"XDG_DATA_DIRS", folder.string() + "/fish/share:/usr/local/share:/usr/share"}}},
      {"fish keeps the old data folders", std::nullopt, ShellProgram{"fish", {"-l"}}, {{"XDG_DATA_DIRS", "/opt/share"}},
       {ShellProgram{"fish", {"-l"}}, true}, {{"XDG_DATA_DIRS", folder.string() + "/fish/share:/opt/share"}}},
      {"tcsh", std::nullopt, ShellProgram{"tcsh", {}}, {}, same(ShellProgram{"tcsh", {}}), {}},
      {"sh", std::nullopt, ShellProgram{"/bin/sh", {}}, {}, same(ShellProgram{"/bin/sh", {}}), {}},
      {"nu", "/usr/bin/zsh", ShellProgram{"nu", {}}, {}, same(ShellProgram{"nu", {}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessEnv shell("SHELL", c.process_shell);
    ProcessEnv data("XDG_DATA_DIRS", std::nullopt);
    ShellEnv env = c.env;
    EXPECT_EQ(integration::apply(c.choice, env, folder), c.result);
    EXPECT_EQ(env, c.env_after);
  }
}

TEST(IntegrationTest, RequestsRefuseControlCharacters) {
  using integration::change_directory_bytes, integration::insert_path_bytes, integration::run_path_bytes;
  EXPECT_EQ(change_directory_bytes("/tmp/x"), "\x1b[57770~/tmp/x\x07");
  EXPECT_EQ(change_directory_bytes("/tmp/\u00e9t\u00e9"), "\x1b[57770~/tmp/\u00e9t\u00e9\x07");
  EXPECT_EQ(change_directory_bytes("/tmp/\xff"), "\x1b[57770~/tmp/\xff\x07");  // bytes pass as they are
  EXPECT_EQ(insert_path_bytes("/a", "/a/b c"), "\x1b[57771~/a\x07/a/b c\x07");
  EXPECT_EQ(run_path_bytes("/a", "/a/run.sh"), "\x1b[57772~/a\x07/a/run.sh\x07");
  for (std::string_view bad : {std::string_view(""), std::string_view("/tmp/a\nb"), std::string_view("/tmp/\x1b"),
                                std::string_view("/tmp/\x7f"), std::string_view("/\0", 2)}) {
    EXPECT_FALSE(change_directory_bytes(bad)) << bad;
    EXPECT_FALSE(insert_path_bytes("/a", bad)) << bad;
    EXPECT_FALSE(run_path_bytes(bad, "/a/x")) << bad;
  }

  using integration::request_file_text;
  EXPECT_EQ(request_file_text(RequestKind::Insert, "/a", "/a/b c"), "insert\n/a\n/a/b c");
  EXPECT_EQ(request_file_text(RequestKind::Cd, "/x", std::nullopt), "cd\n/x");
  EXPECT_EQ(request_file_text(RequestKind::Run, std::nullopt, std::nullopt), "run");
  for (std::string_view bad : {"", "a\tb", "a\u0085b", "\xff", "a\x7f"}) {
    EXPECT_FALSE(request_file_text(RequestKind::Run, "/a", bad)) << bad;
  }
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) / fmt::format("quibra-integration-{}-{}", ::getpid(), counter_++);
    fs::remove_all(base_);
    ASSERT_EQ(::mkdir(base_.c_str(), 0700), 0);
    folder_ = integration::directory_for(base_, "9.9.9");
  }
  void TearDown() override { fs::remove_all(base_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static int counter_;
  fs::path base_, folder_;
};
int InstallTest::counter_ = 0;

TEST_F(InstallTest, WritesPrivateFilesOnceEvenUnderAnOpenUmask) {
  mode_t old = ::umask(0);
  auto ok = integration::install(folder_);
  ::umask(old);
  ASSERT_TRUE(ok) << ok.error().message;

  ASSERT_EQ(integration::scripts().size(), 7u);
  std::vector<std::pair<ino_t, timespec>> stamps;
  for (const auto& script : integration::scripts()) {
    fs::path file = folder_ / script.path;
    EXPECT_EQ(read(file), script.text) << script.path;
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << script.path;
    stamps.emplace_back(st.st_ino, st.st_mtim);
    for (fs::path dir = file.parent_path(); dir != base_; dir = dir.parent_path()) {
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }
  }

  ASSERT_TRUE(integration::install(folder_));
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    struct stat st{};
    ASSERT_EQ(::stat((folder_ / integration::scripts()[i].path).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, stamps[i].first);
    EXPECT_EQ(st.st_mtim.tv_nsec, stamps[i].second.tv_nsec);
    EXPECT_EQ(st.st_mtim.tv_sec, stamps[i].second.tv_sec);
  }

  // A changed file is put back; no temporary stays behind.
  fs::path bash = folder_ / "bash/init.bash";
  { std::ofstream(bash) << "echo changed\n"; }
  ASSERT_TRUE(integration::install(folder_));
  EXPECT_EQ(read(bash), integration::scripts()[4].text);
  EXPECT_EQ(std::distance(fs::directory_iterator(bash.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(InstallTest, RefusesAChainOthersCouldWrite) {
  ASSERT_EQ(::chmod(base_.c_str(), 0770), 0);
  auto err = integration::install(folder_);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, base::IoErrorKind::PermissionDenied);
  EXPECT_FALSE(fs::exists(base_ / "shell-integration"));

  // A folder below the base swapped for a link to elsewhere.
  ASSERT_EQ(::chmod(base_.c_str(), 0700), 0);
  fs::create_directory(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", base_ / "shell-integration");
  EXPECT_FALSE(integration::install(folder_));
  EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));

  fs::remove(base_ / "shell-integration");
  fs::create_directories(folder_ / "zsh");
  fs::permissions(folder_ / "zsh", fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(integration::install(folder_));
}

TEST(IntegrationTest, ScriptsCarryTheirContract) {
  auto text = [](std::string_view path) {
    for (const auto& s : integration::scripts()) {
      if (s.path == path) return std::string(s.text);
    }
    return std::string();
  };
  for (const auto& s : integration::scripts()) {
    EXPECT_TRUE(s.text.starts_with("# ")) << s.path;
    EXPECT_NE(s.text.find("by hand"), std::string_view::npos) << s.path;
  }
  // fish 3 cannot bind the request key; what fish 4 gets is checked here.
  std::string fish = text("fish/share/fish/vendor_conf.d/quibc.fish");
  for (std::string_view snippet : {"function __quibc_request", "bind -M $mode \\e\\[57770u __quibc_request",
                                 "\"$major\" -ge 4", "path mtime --relative", "\"$age\" -gt 10", "set -e QUIBC_REQUESTS",
                                 "string replace -a -- '\\\\' '\\\\\\\\'", "commandline -f execute"}) {
    EXPECT_NE(fish.find(snippet), std::string::npos) << snippet;
  }
  std::string ps = text("pwsh/integration.ps1");
  for (std::string_view snippet : {"]133;D;$status$e\\", "]7;file://$($env:COMPUTERNAME)/", "]133;A$($global:__quibcSuffix)",
                                 "]133;B$e\\", "]133;C$(", "Ctrl+Alt+Shift+F12", "'QuibraRequest'",
                                 "'Quibra: be in the panel''s folder, write a path, run a file'",
                                 "Remove-Item env:QUIBC_REQUESTS"}) {
    EXPECT_NE(ps.find(snippet), std::string::npos) << snippet;
  }
}

}  // namespace
}  // namespace quibra::terminal
