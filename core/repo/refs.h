#pragma once
// Everything the Repository tab shows about a repository's references, read
// in one call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/repo/view.h"

struct git_reference;

namespace quibra::core::repo {

struct Upstream {
  std::string name;  // origin/main; a reference outside refs/remotes/ keeps its full name
  bool gone = false;
  // At most 1000 each; meaningful only when not gone.
  uint32_t ahead = 0;
  uint32_t behind = 0;
  bool capped = false;
  bool operator==(const Upstream&) const = default;
};

struct Branch {
  std::string name;
  ObjectId id{};
  std::optional<Upstream> upstream;
  bool merged = false;
  bool operator==(const Branch&) const = default;
};

struct RemoteBranch {
  std::string remote;
  std::string name;
  ObjectId id{};
  bool operator==(const RemoteBranch&) const = default;
};

struct Tag {
  std::string name;
  ObjectId id{};  // annotated tags peeled
  bool operator==(const Tag&) const = default;
};

struct Stash {
  std::string message;
  uint32_t index = 0;  // n in stash@{n}
  int64_t time = 0;
  ObjectId id{};
  // From the message (standings.cpp): "WIP on main: abc msg" is "WIP abc msg"
  // taken on main; a detached HEAD's "(no branch)" is no branch.
  std::string description() const;
  std::optional<std::string_view> taken_on() const;
  bool operator==(const Stash&) const = default;
};

struct RefSnapshot {
  std::vector<Branch> branches;  // by name
  std::vector<RemoteBranch> remote_branches;
  std::vector<std::pair<std::string, std::string>> remotes;  // (name, fetch URL), by name
  std::vector<Tag> tags;
  std::vector<Stash> stashes;  // newest first
  std::vector<std::pair<std::string, std::string>> remote_heads;  // (remote, branch)
  std::optional<std::string> main;
  bool main_guessed = false;

  std::optional<ObjectId> target_of(std::string_view name) const;
  std::optional<ObjectId> upstream_target(const Branch& branch) const;
  std::vector<ObjectId> all_tips() const;
  std::vector<std::string> remote_trunks(std::string_view remote) const;
  // The main line's rules (standings.cpp).
  std::optional<std::string_view> known_main() const;
  std::optional<RemoteBranch> remote_main() const;
  std::optional<ObjectId> trunk_start() const;
  std::optional<std::pair<std::string, ObjectId>> main_upstream() const;

  bool operator==(const RefSnapshot&) const = default;
};

// Less a leading "refs/heads/".
std::string short_branch(std::string_view reference_name);
std::string short_hash(const ObjectId& id);

// The stash list, numbered as git numbers stash@{n}.
std::vector<Stash> stashes(const RepoView& view);

// The full name and the id reached through symbolic references and tags.
std::optional<std::pair<std::string, ObjectId>> peeled_id(git_reference* reference);

}  // namespace quibra::core::repo
