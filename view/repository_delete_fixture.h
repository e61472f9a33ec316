/*
 * Builds a real repository on disk by running one long shell script and a follow-up command, and
 * hands tests the paths below one temporary directory. The bare remote comes first, because the
 * script adds it as origin by its path. The worktrees become siblings of the repository, which is
 * why tree() resolves names against the temporary directory and not against repo.
 */
#pragma once
// A repository with one candidate of every kind the clean-up reads, made
// with the git program: landed and unlanded branches, a main branch tracking
// a bare remote, remote-only branches (one named "-f"), linked worktrees in
// every state and stashes on a kept and on a deleted branch.
#include <filesystem>
#include <memory>
#include <string>

#include "core/repo/test_repo.h"

namespace quibra::view::repository_delete::testing {

namespace fs = std::filesystem;
using core::testing::run_in;
using core::testing::TempDir;

struct CleanupFixture {
  TempDir tmp;
  fs::path repo;
  fs::path remote;
  // A folder name with an escape byte (0x1b) in it, for checking how control characters in a path
  // are handled.
  std::string esc_name = std::string("wt-\x1b") + "x";

  CleanupFixture() {
    remote = tmp.path() / "remote.git";
    run_in(tmp.path(), "git init -q --bare -b main remote.git");
    repo = core::testing::git_init(tmp, "repo");
    // Order matters here. The branch picked forks before the squash commit, so its cherry-pick
    // gets another parent and thus another id. Deleting lonely leaves commit l1 reachable through
    // the remote alone. The ref "-f" needs update-ref, because git branch refuses such a name.
    const std::string script = R"SH(set -e
echo a > a && git add a && git commit -q -m first
git branch merged
git checkout -q -b unmerged && echo u > u && git add u && git commit -q -m u1 && echo u2 >> u && git commit -q -am u2
git checkout -q main && git checkout -q -b squashed && echo s > s && git add s && git commit -q -m s1
echo s2 >> s && git commit -q -am s2
git checkout -q main && git checkout -q -b picked && echo p > p && git add p && git commit -q -m p1
git checkout -q main && git merge -q --squash squashed && git commit -q -m squash
git cherry-pick picked >/dev/null
git remote add origin ")SH" + remote.string() + R"SH("
git push -q -u origin main && git push -q -u origin unmerged
git checkout -q -b lonely && echo l > l && git add l && git commit -q -m l1
git push -q origin lonely:refs/heads/remote-only && git checkout -q main && git branch -q -D lonely
git -C ")SH" + remote.string() + R"SH(" update-ref refs/heads/-f "$(git rev-parse main)"
git fetch -q origin
git worktree add -q ../wt-clean -b wt-clean-br
git worktree add -q ../wt-dirty -b wt-dirty-br
git worktree add -q ../wt-gone && rm -rf ../wt-gone
git worktree add -q ../wt-gone-kept && rm ../wt-gone-kept/.git
git worktree add -q --detach ../wt-detached
git worktree add -q ../wt-else -b else-br && echo "gitdir: ../remote.git" > ../wt-else/.git
git worktree add -q "../)SH" + esc_name + R"SH(" -b esc-br
git worktree add -q .worktrees/x -b inner-br
echo z >> a && git stash -q
git checkout -q unmerged && echo q >> u && git stash -q && git checkout -q main
)SH";
    // The script travels as one single-quoted word, so its $(git rev-parse main) is expanded by
    // the inner sh.
    run_in(repo, "sh -c '" + quoted(script) + "'");
    run_in(tmp.path() / "wt-dirty", "echo y >> a && git add a && echo n > untracked");
  }

  fs::path tree(const std::string& name) const { return tmp.path() / name; }

 private:
  // Ends the quote, adds an escaped one and reopens it: it's becomes it'\''s. The caller supplies
  // the outer quotes.
  static std::string quoted(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
};

}  // namespace quibra::view::repository_delete::testing
