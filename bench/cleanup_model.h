/*
 * Derives each row from its index alone, without randomness, so the benchmarks see the same model
 * on each run. The rows are built once and shared as const; build() makes a new dialog from them,
 * and with_remotes_open() unfolds its remote part and then sets the filter.
 */
#pragma once
// The clean-up model of a large repository, shared by the clean-up's
// benchmarks: 10,000 branches (half in folders three deep), 50,000 remote
// branches on 3 remotes, 200 stashes and 30 worktrees.
#include <string>
#include <string_view>
#include <vector>

#include "view/repository_delete.h"

namespace quibra::bench_support::cleanup {

namespace rd = quibra::view::repository_delete;

struct Rows {
  std::vector<rd::DeleteBranch> branches;
  std::vector<rd::DeleteWorktree> worktrees;
  std::vector<rd::DeleteRemoteBranch> remotes;
  std::vector<rd::DeleteStash> stashes;
};

inline const Rows& large_repository() {
  static const Rows rows = [] {
    Rows r;
    for (size_t i = 0; i < 10'000; ++i) {
      rd::DeleteBranch b;
      // Even rows get two folders and a leaf, such as team2/area2/topic2 for 2; odd rows are flat,
      // such as feature-11 and fix-3.
      b.name = i % 2 == 0 ? "team" + std::to_string(i % 13) + "/area" + std::to_string(i % 7) + "/topic" +
                                std::to_string(i)
                          : (i % 5 == 1 ? "feature-" : "fix-") + std::to_string(i);
      b.merged = i % 3 == 0;
      b.is_main = i == 1;
      // Must come before the upstream is set, which is built from the final name.
      if (b.is_main) b.name = "main";
      if (i % 11 == 0) b.upstream = rd::UpstreamMark::of("origin/" + b.name, true);
      b.outside = b.merged ? 0 : i % 40;
      b.tip[0] = static_cast<uint8_t>(i);
      r.branches.push_back(std::move(b));
    }
    for (size_t i = 0; i < 30; ++i) {
      rd::DeleteWorktree t;
      t.path = "/work/trees/tree" + std::to_string(i);
      t.name = "tree" + std::to_string(i);
      // Needs the branches filled in already; the highest index used is 29 * 300 + 2 = 8702.
      t.branch = r.branches[i * 300 + 2].name;
      t.state = i == 0 ? rd::WorktreeState::Main : static_cast<rd::WorktreeState>(1 + i % 3);
      r.worktrees.push_back(std::move(t));
    }
    const char* remotes[] = {"origin", "upstream", "fork"};
    for (size_t i = 0; i < 50'000; ++i) {
      rd::DeleteRemoteBranch b;
      b.remote = remotes[i % 3];
      b.name = i % 4 == 0 ? "feature/f" + std::to_string(i) : "r" + std::to_string(i);
      // Rows 0, 1 and 2 fall on the three remotes in turn, so each remote gets one "main".
      b.is_trunk = i < 3;
      if (b.is_trunk) b.name = "main";
      b.merged = i % 5 == 0;
      r.remotes.push_back(std::move(b));
    }
    for (size_t i = 0; i < 200; ++i) {
      rd::DeleteStash s;
      // Indices run backwards: the last stash added has index 0.
      s.index = 199 - i;
      s.id[0] = static_cast<uint8_t>(i);
      s.id[1] = static_cast<uint8_t>(i >> 8);
      s.message = "WIP on feature-" + std::to_string(i);
      s.taken_on = r.branches[i * 7].name;
      r.stashes.push_back(std::move(s));
    }
    return r;
  }();
  return rows;
}

inline rd::DeleteDialog build() {
  const Rows& r = large_repository();
  return rd::DeleteDialog::make(r.branches, r.worktrees, {}, true)
      .with_remote_branches(r.remotes)
      .with_stashes(r.stashes);
}

inline rd::DeleteDialog with_remotes_open(std::string_view filter) {
  rd::DeleteDialog d = build();
  // These calls flip a state, so they depend on a new dialog starting with the groups folded. Each
  // remote has a "feature" folder because the 3-way and 4-way cycles of the rows share no factor.
  d.toggle_collapsed("/remotes");
  // Every remote and remote folder open: all 60,000 rows are listed.
  for (const char* remote : {"/remotes/origin", "/remotes/upstream", "/remotes/fork"}) {
    d.toggle_collapsed(remote);
    d.toggle_collapsed(std::string(remote) + "/feature");
  }
  d.set_filter(filter);
  return d;
}

}  // namespace quibra::bench_support::cleanup
