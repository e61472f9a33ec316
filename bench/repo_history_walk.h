#pragma once
// A large history for the repository benches: 200,000 commits of a main
// line with a side branch merged every 20 commits and a branch tip every
// 100, fed to a panel in the walker's batches of 400.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "view/repo_panel.h"

namespace quibra::bench_repo_history {

namespace cr = quibra::core::repo;
using quibra::view::repo::RepositoryPanel;

constexpr uint32_t kCommits = 200'000;
constexpr size_t kBatch = 400;

inline cr::ObjectId id_of(uint32_t n) {
  uint64_t x = n + 0x9e3779b97f4a7c15ull;
  cr::ObjectId id{};
  for (size_t i = 0; i < id.size(); ++i) {
    if (i % 8 == 0) {
      x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
      x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
      x ^= x >> 31;
    }
    id[i] = static_cast<uint8_t>(x >> (8 * (i % 8)));
  }
  return id;
}

// Newest first. Main-line commit m is number 2m; every 20th merges side
// commit 2m+1, whose parent is the main commit below.
struct Walk {
  std::vector<cr::CommitInfo> commits;
  cr::RefSnapshot refs;
  std::vector<cr::Worktree> worktrees;

  Walk() {
    const uint32_t mains = kCommits * 20 / 21;
    for (uint32_t m = 0; m < mains && commits.size() < kCommits; ++m) {
      cr::CommitInfo c;
      c.id = id_of(2 * m);
      c.summary = fmt::format("change {}", m);
      if (m + 1 < mains) c.parents.push_back(id_of(2 * m + 2));
      const bool merge = m % 20 == 0 && m + 1 < mains;
      if (merge) c.parents.push_back(id_of(2 * m + 1));
      commits.push_back(c);
      if (merge) {
        cr::CommitInfo side;
        side.id = id_of(2 * m + 1);
        side.summary = fmt::format("side {}", m);
        side.parents.push_back(id_of(2 * m + 2));
        commits.push_back(side);
      }
      if (m % 100 == 0) refs.branches.push_back({fmt::format("release/{}", m), id_of(2 * m), {}, false});
    }
    refs.main = "main";
    refs.branches.push_back({"main", id_of(0), {}, false});
    std::sort(refs.branches.begin(), refs.branches.end(), [](auto& a, auto& b) { return a.name < b.name; });
    cr::Worktree w;
    w.path = "/srv/big";
    w.name = "big";
    w.head.value = cr::HeadState::OnBranch{"main"};
    w.head_id = id_of(0);
    w.is_main = true;
    worktrees.push_back(w);
  }
};

inline const Walk& walk() {
  static const Walk w;
  return w;
}

inline RepositoryPanel fresh() {
  RepositoryPanel p("/srv/big");
  p.set_refs(walk().refs, walk().worktrees);
  return p;
}

inline void feed(RepositoryPanel& p) {
  const auto& commits = walk().commits;
  for (size_t at = 0; at < commits.size(); at += kBatch) {
    cr::WalkBatch b;
    b.commits.assign(commits.begin() + static_cast<long>(at),
                     commits.begin() + static_cast<long>(std::min(commits.size(), at + kBatch)));
    b.done = at + kBatch >= commits.size();
    p.apply_batch(p.generation, std::move(b));
  }
}

}  // namespace quibra::bench_repo_history
