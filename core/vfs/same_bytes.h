#pragma once
// Whether two files hold the same bytes, read side by side and stopped at the
// first difference. A verdict for one pair needs no digest: holes both files
// share are passed over unread, a hole against the other file's data reads
// as zeros, and two sparse files of a terabyte are judged by their data.
#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "base/cancel.h"
#include "base/io_error.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

struct SameBytesError {
  size_t side = 0;  // the file that failed: 0 the left, 1 the right
  base::IoError error;
};
using SameBytes = std::expected<bool, SameBytesError>;

// Both files were listed as `size` bytes long; one that reads longer or
// shorter fails the compare, naming it, as one that cannot be read does.
// Once `cancel` is set the compare ends with an Interrupted error.
SameBytes same_bytes(const Vfs& left_vfs, const Path& left, const Vfs& right_vfs, const Path& right,
                                uint64_t size, const base::CancellationToken* cancel = nullptr);

// The same for two streams at their starts; `names` name them in errors.
SameBytes same_bytes(ByteStream& left, ByteStream& right, uint64_t size,
                                const std::array<std::string_view, 2>& names,
                                const base::CancellationToken* cancel = nullptr);

}  // namespace quibra::core::vfs
