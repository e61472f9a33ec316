#pragma once
// Single commits for the detail pane.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "core/repo/view.h"

struct git_commit;

namespace quibra::core::repo {

struct CommitInfo {
  ObjectId id{};
  std::vector<ObjectId> parents;
  std::string author;
  std::string email;
  std::string summary;
  int64_t time = 0;  // the committer's; 0 when it cannot be parsed

  bool operator==(const CommitInfo&) const = default;
};

base::IoResult<CommitInfo> commit_info(const git_commit* commit);

// The same fields from a commit object's raw bytes, without the library's
// parse; none when the bytes are not a commit it would read.
std::optional<CommitInfo> decode_commit(const ObjectId& id, std::string_view bytes);

// A commit read on the calling thread's view, from its raw bytes when the
// library refuses it.
base::IoResult<CommitInfo> read_commit_info(const RepoView& view, const ObjectId& id);

}  // namespace quibra::core::repo
