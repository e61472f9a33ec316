#pragma once
// What a file operation is asked to do: a copy-kind job or a deletion.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/vfs/vfs.h"

namespace quibra::core::transfer {

// Paths to leave alone, ordered by components: everything below a folder
// follows it directly, so "the folder holds a kept path" is one lookup.
class KeepSet {
 public:
  KeepSet() = default;
  KeepSet(std::initializer_list<std::filesystem::path> paths) : paths_(paths) {}
  explicit KeepSet(std::set<std::filesystem::path> paths) : paths_(std::move(paths)) {}

  bool empty() const { return paths_.empty(); }
  size_t size() const { return paths_.size(); }
  void insert(std::filesystem::path path) { paths_.insert(std::move(path)); }
  bool kept(const std::filesystem::path& path) const { return paths_.contains(path); }
  // Some kept path lies strictly inside `folder`.
  bool holds_kept(const std::filesystem::path& folder) const;
  const std::set<std::filesystem::path>& paths() const { return paths_; }
  bool operator==(const KeepSet&) const = default;

 private:
  std::set<std::filesystem::path> paths_;
};

enum class Existing : uint8_t { ReplaceAll = 0, ReplaceOlder = 1, KeepExisting = 2, KeepBoth = 3 };

// The stamps of a pair when the comparison proved it identical.
struct SameAs {
  uint64_t src_size = 0;
  vfs::SystemTime src_modified{};
  uint64_t dst_size = 0;
  vfs::SystemTime dst_modified{};
  bool operator==(const SameAs&) const = default;
};

struct CopySpec {
  std::string label;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> items;
  vfs::SharedVfs source;
  vfs::SharedVfs destination;
  KeepSet keep;
  std::map<std::filesystem::path, SameAs> same_as;
  std::set<std::filesystem::path> differs;
  bool force = false;
  bool is_move = false;
  bool verify = false;
  // Present: remove from the destination what the source does not hold, for
  // good (true) or to the Trash (false).
  std::optional<bool> mirror;
  Existing existing = Existing::ReplaceAll;

  // For a keep-both copy that is not a move: every top item whose destination
  // is in the way gets a free name beside it, so the names are known before
  // the job runs. The items change only when every one went through.
  base::IoResult<void> name_kept_both();
};

struct DeleteSpec {
  std::string label;
  std::vector<std::filesystem::path> paths;
  vfs::SharedVfs provider;
  KeepSet keep;
  bool permanently = false;
};

using JobSpec = std::variant<CopySpec, DeleteSpec>;

}  // namespace quibra::core::transfer
