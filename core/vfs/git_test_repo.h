#pragma once
// Repositories made with the `git` program for tests, isolated from the
// machine's and the user's git configuration.
#include <git2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"

namespace quibra::core::testing {

// Sets HOME, XDG_CONFIG_HOME and the git identity once, before the library
// first reads them, so neither git nor the library sees outside settings.
inline void isolate_git() {
  // A static, so it is removed when the program ends.
  static TempDir home;
  static const bool isolated = [] {
    const TempDir* dir = &home;
    ::setenv("HOME", dir->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir->path() / ".config").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Test", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "test@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Test", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "test@example.com", 1);
    ::setenv("GIT_COMMITTER_DATE", "1700000000 +0000", 1);
    ::setenv("GIT_AUTHOR_DATE", "1700000000 +0000", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_INDEX_FILE");
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, dir->path().c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, dir->path().c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (dir->path() / ".config" / "git").c_str());
    return true;
  }();
  (void)isolated;
}

// Runs a shell command in `dir`; its standard output, or a test failure.
inline std::string run_in(const std::filesystem::path& dir, std::string_view command) {
  isolate_git();
  std::string full = "cd '" + dir.string() + "' && " + std::string(command);
  FILE* p = ::popen(full.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "failed: " << command << "\n" << out;
  return out;
}

// A fresh repository with a work tree at `dir / name`.
inline std::filesystem::path git_init(const TempDir& dir, std::string_view name = "repo") {
  auto path = dir.mkdir(name);
  run_in(path, "git init -q -b main . && git config core.autocrlf false");
  return path;
}

}  // namespace quibra::core::testing
