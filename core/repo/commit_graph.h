#pragma once
// A reader of git's commit-graph: the single file or a chain of layers,
// mapped read-only. Every offset, count and position is checked when the
// graph is opened, so a damaged or hostile file is refused as a whole and
// lookups afterwards need no checks of their own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "core/repo/view.h"

struct git_repository;

namespace quibra::core::repo {

class CommitGraph {
 public:
  // A generation of a commit the graph does not hold.
  static constexpr uint64_t kInfinity = UINT64_MAX;

  // The graph of a git folder: objects/info/commit-graph, else the chain
  // under objects/info/commit-graphs. Fails when there is none or when any
  // layer fails a check, with the reason.
  static base::IoResult<CommitGraph> open(const std::filesystem::path& git_dir);

  // Whether the repository's settings let git use a graph: core.commitGraph
  // not false, not shallow, no grafts and no replace refs.
  static bool allowed(git_repository* repo);

  // Whether git would use a commit-graph in this git folder.
  static bool accepts(const std::filesystem::path& git_dir);

  uint32_t size() const { return total_; }
  std::optional<uint32_t> position(const ObjectId& id) const;
  ObjectId id(uint32_t pos) const;
  // The parents' positions, in header order, appended to `out`.
  void parents(uint32_t pos, std::vector<uint32_t>& out) const;
  int64_t time(uint32_t pos) const;
  // Corrected commit dates when every layer carries them, topological
  // levels otherwise; a parent's is always below its child's.
  uint64_t generation(uint32_t pos) const;
  bool corrected() const { return corrected_; }

  struct Layer;

 private:
  CommitGraph() = default;
  const Layer& layer_of(uint32_t& pos) const;

  std::vector<std::shared_ptr<const Layer>> layers_;
  uint32_t total_ = 0;
  bool corrected_ = false;
};

}  // namespace quibra::core::repo
