#pragma once
// How far the work of each local branch and stash has reached the main line:
// merged, copied commit by commit, squashed into one, or still its own.
// Everything is bounded (commit limits, a read budget, the caller's cancel
// flag), and a bound reached gives an unknown standing, never an error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "core/repo/changes.h"
#include "core/repo/refs.h"
#include "core/repo/view.h"

namespace quibra::core::repo {

enum class LandedHow : uint8_t { Merged, Copies, Squashed };

struct Standing {
  struct Landed {
    bool upstream = false;  // only in the main branch's upstream
    LandedHow how = LandedHow::Merged;
    bool operator==(const Landed&) const = default;
  };
  // Own commits whose patch is found nowhere in the compared main line.
  struct Own {
    size_t count = 0;
    bool operator==(const Own&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Landed, Own, Unknown> value = Unknown{};

  bool operator==(const Standing&) const = default;
};

struct StashStanding {
  struct Landed {
    bool upstream = false;
    bool operator==(const Landed&) const = default;
  };
  // Stashed files whose state differs at the main tip.
  struct Differs {
    size_t count = 0;
    bool operator==(const Differs&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Landed, Differs, Unknown> value = Unknown{};

  bool operator==(const StashStanding&) const = default;
};

struct ObjectIdHash {
  size_t operator()(const ObjectId& id) const;
};

struct Standings {
  // By branch name: the tip the standing was computed for, and the standing.
  // The main branch has no entry.
  std::unordered_map<std::string, std::pair<ObjectId, Standing>> branches;
  std::optional<ObjectId> main_tip;
  std::optional<ObjectId> upstream_tip;

  // The recorded standing while it still holds for `snapshot` and `tip`.
  std::optional<Standing> of(const RefSnapshot& snapshot, std::string_view branch, const ObjectId& tip) const;
  // The two halves of `of`, for callers that ask about many branches of one
  // snapshot: the main line check costs a pass over the snapshot's refs.
  bool current_for(const RefSnapshot& snapshot) const;
  std::optional<Standing> recorded(std::string_view branch, const ObjectId& tip) const;
};

// The memo entry of one commit's path-set key.
struct Paths {
  enum class Kind : uint8_t { Merge, NoKey, Key };
  Kind kind = Kind::NoKey;
  PathsKey key = 0;  // with Kind::Key
  bool operator==(const Paths&) const = default;
};

// What all standings work on one repository remembers. Commit ids name
// immutable content, so entries never go stale; the whole memo is emptied
// past kMaxEntries.
struct PatchMemory {
  static constexpr size_t kMaxEntries = 400'000;
  std::unordered_map<ObjectId, Paths, ObjectIdHash> paths;
  std::unordered_map<ObjectId, std::optional<PatchId>, ObjectIdHash> patches;
  // Set when an insert failed for want of memory; from then on the memo is
  // neither read nor written.
  bool unusable = false;
};

// What one run may still spend.
struct Budget {
  const base::CancellationToken& cancel;
  uint32_t remaining = 0;
  uint32_t used = 0;
};

struct OwnTally {
  // Main-side commits by path-set key, each group in walk order.
  std::unordered_map<PathsKey, std::vector<ObjectId>> groups;
  size_t own = 0;        // merges included
  size_t unmatched = 0;  // own commits without a copy in the main line
};

struct OwnCount {
  size_t count = 0;
  bool approximate = false;
  bool operator==(const OwnCount&) const = default;
};

inline constexpr uint32_t kOwnLimit = 200;
inline constexpr uint32_t kMainLimit = 10'000;
inline constexpr uint32_t kStandingReads = 20'000;
inline constexpr size_t kMaxStashFiles = 5'000;

// Commits reachable from `tips` and from none of `hidden`, in walk order;
// none on a walk error or past `limit` commits.
std::optional<std::vector<ObjectId>> side(const RepoView& view, std::span<const ObjectId> tips,
                                          std::span<const ObjectId> hidden, uint32_t limit);

// `target` is `start` or one of its ancestors.
bool reaches(const RepoView& view, const ObjectId& start, const ObjectId& target);

// Each stashed path with its stashed blob (none for a deletion): the changes
// against the first parent, then the untracked files of a third parent.
using StashFiles = std::vector<std::pair<std::string, std::optional<ObjectId>>>;
std::optional<StashFiles> stash_files(const RepoView& view, const ObjectId& stash);

// How many stashed files differ at `commit`.
std::optional<size_t> files_outside(const RepoView& view, const StashFiles& files, const ObjectId& commit);

}  // namespace quibra::core::repo
