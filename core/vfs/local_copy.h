#pragma once

// A copy on the local disk that takes its source's permission bits and a
// given modification time on the open file, after its last byte: no path
// look-ups after the copy, and no moment at which the file holds the bytes
// with the wrong mode.

#include <optional>

#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

struct CopyKeeps {
  bool permissions = false;  // the source's
  std::optional<SystemTime> modified;
};

// As LocalFs::copy_new_file, then what `keeps` asks for.
base::IoResult<bool> copy_new_local_file(const Path& from, const Path& to, const CopyProgress& progress, bool sync,
                                         const CopyKeeps& keeps);

}  // namespace quibra::core::vfs
