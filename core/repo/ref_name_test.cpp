/*
 * Holds the name check to the real git: each case states the expected verdict, and both
 * ref_name_refusal and the installed `git check-ref-format` are compared with it. A wrong table
 * entry therefore shows up as a mismatch with git.
 */
#include "core/repo/ref_name.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

using quibra::core::repo::ref_name_refusal;

// `git check-ref-format` on the name, run without a shell so that any byte
// reaches it unchanged: true when git accepts the name.
bool git_accepts(const std::string& full) {
  // posix_spawnp takes an array of non-const pointers closed by a null one. They point into
  // `full`, which outlives the call.
  std::vector<char*> argv{const_cast<char*>("git"), const_cast<char*>("check-ref-format"),
                          const_cast<char*>(full.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "git", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "git cannot be started";
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as a refusal, like a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RefNameRefusal, AgreesWithGit) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true},          {"a/b", true},        {"-rf", true},        {"a..b", false},     {"a.lock", false},
      {".a", false},        {"a/", false},        {"a//b", false},      {"a@{b", false},     {"a b", false},
      {"a~1", false},       {"a^", false},        {"a:b", false},       {"a?", false},       {"a*", false},
      {"a[", false},        {"a\\b", false},      {"a.", false},        {"\xC3\xA9", true},  {"a\x01", false},
      {"a\x7F", false},     {"a/.b", false},      {"a.lock/b", false},  {"+main", true},     {"a@b", true},
      {"a.b", true},        {"a./b", true},       {"@", true},          {"a{b", true},       {"\x80\xFF", true},
      {"a.lockx", true},    {"a/b.lock", false},  {"a]", true},
  };
  for (const auto& [name, accepted] : cases) {
    // The prefix hides some rules: "@" is accepted here because the whole name is no longer "@".
    const std::string full = "refs/heads/" + name;
    EXPECT_EQ(!ref_name_refusal(full), accepted) << name;
    EXPECT_EQ(git_accepts(full), accepted) << "git on " << name;
  }
}

TEST(RefNameRefusal, WholeNameRules) {
  // Rules that only a full name without the refs/heads/ prefix reaches.
  const std::pair<std::string, bool> cases[] = {
      {"@", false}, {"/refs/heads/a", false}, {"", false}, {"refs/heads/@", true}, {"refs/x.", false},
  };
  for (const auto& [name, accepted] : cases) {
    EXPECT_EQ(!ref_name_refusal(name), accepted) << name;
    // The empty name is checked against ref_name_refusal alone.
    if (!name.empty()) EXPECT_EQ(git_accepts(name), accepted) << "git on " << name;
  }
}

}  // namespace
