#pragma once
// Git for the repository tab's tests: a command run in a folder with a home
// and an identity of its own, one fixed date unless the command sets its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fmt/format.h"

namespace quibra::ui::testing {

inline std::string run_git(const std::filesystem::path& at, const std::filesystem::path& home,
                           const std::string& command, const std::string& author = "T") {
  // The command goes to sh inside single quotes: its own quotes are closed,
  // escaped and reopened so they reach that shell whole.
  std::string quoted;
  for (const char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string full = fmt::format(
      "cd '{0}' && HOME='{1}' XDG_CONFIG_HOME='{1}' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME={2} "
      "GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME={2} GIT_COMMITTER_EMAIL=t@example.com "
      "GIT_AUTHOR_DATE='1700000000 +0000' GIT_COMMITTER_DATE='1700000000 +0000' sh -c '{3}' 2>&1",
      at.string(), home.string(), author, quoted);
  FILE* p = ::popen(full.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = p ? ::pclose(p) : -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

}  // namespace quibra::ui::testing
