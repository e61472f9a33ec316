#pragma once
// Where a comparison's items are on disk, and the pairing at a carried
// relative path. Paths are joined as values, one name at a time, so names
// holding "@", ":", "!/", spaces or bytes that are not UTF-8 stay as they
// are.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/compare/model.h"

namespace quibra::ui {

namespace open_in_tab {
// The folder's path on one side (0 or 1), below that side's root path.
std::filesystem::path folder_path(const core::model::Session& session, const std::array<std::filesystem::path, 2>& roots,
                                  uint8_t side, core::model::FolderId folder);
std::filesystem::path file_path(const core::model::Session& session, const std::array<std::filesystem::path, 2>& roots,
                                uint8_t side, core::model::FileId file);
}  // namespace open_in_tab

namespace compare_carry {
// The folder or file pairing at the relative path ("/" between names, empty
// names skipped), found by name from the root pairing, left name first;
// moved items' ghost rows are passed over.
std::optional<core::model::AlignId> align_at(const core::model::Session& session, std::string_view path);
}  // namespace compare_carry

}  // namespace quibra::ui
