#pragma once
// The git actions offered on whatever the user points at in a Repository tab,
// and the one command line each becomes. Pure: it reads no repository.
//
// Names come from other people's repositories, so they are data and never
// options: an item whose names could be read as an option, a forced refspec
// or a control sequence is offered disabled, and `render` refuses control
// characters outright.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/repo/refs.h"
#include "core/repo/view.h"

namespace quibra::view::repo_compose {

using ObjectId = core::repo::ObjectId;

enum class Needs : uint8_t { Nothing, Name, Message };

struct ComposeItem {
  std::string_view id;  // static text
  std::string label;
  std::vector<std::string> args;  // after "git", unquoted
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> reason;  // present exactly when not enabled
  bool enabled = true;
  bool app_run = false;
  bool type_only = false;
  Needs needs = Needs::Nothing;
  uint8_t star = 0;  // 0 none, 1 "★", 2 "☆"
  uint8_t section = 0;
  bool operator==(const ComposeItem&) const = default;
};

ComposeItem item(std::string_view id, std::string label, std::vector<std::string> words);

// A branch's working upstream.
struct Tracking {
  std::string upstream;  // "origin/main"
  uint32_t ahead = 0;
  uint32_t behind = 0;
  // Nothing for no upstream or a gone one.
  static std::optional<Tracking> of(const std::optional<core::repo::Upstream>& upstream);
  bool operator==(const Tracking&) const = default;
};

// The local branch that tracks a remote branch.
struct TrackedBy {
  std::string branch;
  std::optional<std::filesystem::path> worktree;
  uint32_t ahead = 0;
  uint32_t behind = 0;
  bool operator==(const TrackedBy&) const = default;
};

struct Target {
  struct Branch {
    std::string name;
    ObjectId id{};
    std::optional<std::filesystem::path> worktree;
    std::optional<std::string> remote;
    std::optional<Tracking> tracking;
    bool gone = false;
    std::vector<std::string> remotes;  // holding a branch of this name, the upstream's first
  };
  struct RemoteBranch {
    std::string remote;
    std::string branch;
    ObjectId id{};
    std::optional<TrackedBy> tracked_by;
    std::optional<std::string> local;
  };
  struct Commit {
    ObjectId id{};
  };
  struct Tag {
    std::string name;
    ObjectId id{};
  };
  struct Worktree {
    std::filesystem::path path;
    bool main = false;
    uint64_t staged = 0;
    uint64_t modified = 0;
  };
  struct Remote {
    std::string name;
  };
  struct Stash {
    uint64_t index = 0;
  };
  struct File {
    std::string path;
    std::filesystem::path root;
    bool staged = false;
    bool has_head = true;
    std::string status;  // "?" untracked, "!" in conflict
  };
  struct Changes {
    bool unstaged = false;
    bool has_head = true;
    std::shared_ptr<const Target> inner;
  };

  std::variant<Branch, RemoteBranch, Commit, Tag, Worktree, Remote, Stash, File, Changes> value;

  std::string title() const;
};

struct ArrangeEntry {
  std::string_view id;
  uint8_t section = 0;
  uint8_t star = 0;
};

// Table order first, then whatever the table does not name.
std::vector<ComposeItem> arrange(std::vector<ComposeItem> items, std::span<const ArrangeEntry> table);

ComposeItem fast_forward(std::string label, std::string_view local,
                         const std::optional<std::filesystem::path>& worktree, std::string_view upstream,
                         uint32_t ahead, uint32_t behind);

using Fact = std::optional<std::string>;

// The builder behind `items`: one group per target kind, arranged.
std::vector<ComposeItem> composers(const Target& target, const Fact& main_branch, const Fact& default_remote,
                                   const Fact& checked_out);
std::vector<ComposeItem> items(const Target& target, const Fact& main_branch, const Fact& default_remote,
                               const Fact& checked_out);

// A remote's main branch is never offered for deletion: its delete stays
// listed, disabled, with the reason. `trunks` holds (remote, branch) pairs.
std::vector<ComposeItem> without_trunk_deletes(std::vector<ComposeItem> items,
                                               std::span<const std::pair<std::string, std::string>> trunks);

ComposeItem with_name(const ComposeItem& item, std::string_view name);
ComposeItem with_message(const ComposeItem& item, std::string_view message);

// How the receiving shell takes a word. `quote` always quotes.
struct Quoting {
  std::function<std::string(std::string_view)> quote;
  bool quote_double_dash = false;  // PowerShell consumes a bare "--"
};

std::string quote_if_needed(std::string_view word, const Quoting& quoting);

// "git -C <folder> <words>", each word quoted as needed. The folder is always
// written: the shell's own idea of its folder can be set by any program.
std::expected<std::string, std::string> render(std::span<const std::string> words, const std::filesystem::path& folder,
                                               const Quoting& quoting);

// cmd has no quoting that keeps these characters literal; the reason when
// the item holds one of them.
std::optional<std::string> cmd_refusal(const ComposeItem& item);

bool has_control(std::string_view text);

// Why a name taken from a repository cannot be typed as a word: a control
// character, a leading "-" (git would read an option) or, for a push, a
// leading "+" (a forced refspec). None when it can.
std::optional<std::string> name_refusal(std::string_view name, bool push);

// The object id in full: 40 lower-case hexadecimal digits.
std::string hex(const ObjectId& id);

}  // namespace quibra::view::repo_compose
