#pragma once
// Move detection: pairs files and folders that left one place and turned up in
// another, by identity, by digest, by similar content, and folders by entry sets.
// Every pass is a pure function of a session snapshot.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "core/compare/filter_config.h"
#include "core/compare/model.h"

namespace quibra::core::outrider {

// The similarity summary of one file: its lines or chunks as (hash, length), merged.
struct Elements {
  struct Entry {
    std::uint64_t hash = 0;
    std::uint32_t count = 0;
    std::uint32_t length = 0;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;  // ascending by (hash, length), unique
  std::uint64_t total = 0;     // sum of lengths, repeats included
  bool text = false;

  static Elements from_hashes(std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes, bool text);
};

using DeclinedSet = std::set<model::OverrideKey>;
using ElementsKey = std::pair<std::uint8_t, model::FileId>;  // (side, file)
using ElementsMap = std::map<ElementsKey, std::shared_ptr<const Elements>>;

// A file identity as an ordered key: candidates that share one pair without a read.
using IdentityKey = std::pair<std::size_t, std::array<std::uint8_t, 16>>;
IdentityKey identity_key(const vfs::FileIdentity& id);

inline constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

struct OutriderOutcome {
  std::vector<model::AlignOverride> overrides;
  std::uint64_t pairs = 0;
  std::uint64_t posting_pairs = 0;
  std::uint32_t round = 0;
  std::uint32_t scored = 0;
  bool file_pass = false;
  bool swapped = false;
  bool pair_limit_hit = false;
};

struct FileMovesInput {
  std::uint64_t pair_budget = 1'000'000;
  std::shared_ptr<const model::Session> session;
  std::shared_ptr<const DeclinedSet> declined;
  std::shared_ptr<const ElementsMap> elements;
  std::uint32_t similarity = 500;  // per mille
  filter::DetectMoves detect = filter::DetectMoves::Similar;
  bool swapped = false;
};

struct FileCandidate {
  std::uint64_t size = 0;  // 0 when unknown
  model::FileAlignId align;
  model::FileId file;
};

OutriderOutcome compute_file_moves(const FileMovesInput& input, const base::CancellationToken& cancel);

// The similar tier's size prefilter: recorded sizes 0 and 1 both count as 1,
// and a pair passes when the other file's size lies in the range of the
// left file's size, that is when twice the smaller is at least the larger.
struct SizeRange {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool holds(std::uint64_t size) const { return size >= lo && size <= hi; }
};
std::uint64_t prefilter_size(std::uint64_t recorded);
SizeRange prefilter_range(std::uint64_t left_size);

std::vector<FileCandidate> orphan_file_candidates(const model::Session& session, std::uint8_t side);

void pair_bucket(const model::Session& session, const std::vector<FileCandidate>& left,
                 const std::vector<FileCandidate>& right, model::OverrideOrigin origin, const DeclinedSet* declined,
                 std::vector<model::AlignOverride>& out);

// Folder names from below the root down to `parent`, outermost first.
std::vector<std::string> folder_chain(const model::Session& session, std::uint8_t side,
                                      std::optional<model::FolderId> parent);

struct FolderMovesInput {
  std::shared_ptr<const model::Session> session;
  std::shared_ptr<const DeclinedSet> declined;
  std::uint64_t pair_budget = 1'000'000;
  std::uint32_t round = 0;
  bool swapped = false;
};

struct FolderCandidate {
  model::FolderAlignId align;
  model::FolderId folder;
  std::uint32_t hops = 0;
};

struct EntrySet {
  std::vector<std::uint64_t> entries;  // ascending, unique
  std::uint64_t bytes = 0;
};

OutriderOutcome compute_folder_moves(const FolderMovesInput& input, const base::CancellationToken& cancel);

std::vector<FolderCandidate> orphan_folder_candidates(const model::Session& session, std::uint8_t side);

EntrySet entry_set_with_bytes(const model::Session& session, std::uint8_t side, model::FolderId folder);

}  // namespace quibra::core::outrider
