#pragma once
// The root picker's rules apart from the window: its rows from the volumes
// and the history, the row a root highlights, and where a key moves the
// highlight.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/explorer_roots.h"
#include "ui/explorer/state.h"
#include "view/list_nav.h"

namespace quibra::ui::explorer_picker {

// The history sections list this many places at most.
inline constexpr size_t kHistoryRows = 12;
// A row's id number is side × kSideStride + its index in the section.
inline constexpr uint64_t kSideStride = 4096;

std::string_view section_title(PickerSection section);
// The id name of the section's rows.
std::string_view row_id_name(PickerSection section);
// The id path of a row as the element dump and the window's bounds name it.
std::string row_path(const PickerRow& row, size_t side);

std::vector<PickerRow> rows_from(std::span<const app::RootEntry> volumes, std::span<const app::RootEntry> recent,
                                 std::span<const std::array<app::RootEntry, 2>> pairs);

// The row a picker opened from `root` highlights: the first folder row equal
// to it, else the deepest volume that holds it (the later of equals).
std::optional<size_t> match_row(const std::vector<PickerRow>& rows, const std::filesystem::path& root);

// The highlight after `move` over `count` rows (count > 0) with `page` rows
// to a page; a highlight of none starts from the top, except at the end.
size_t moved_row(const view::list_nav::ListMove& move, std::optional<size_t> current, size_t count, size_t page);

}  // namespace quibra::ui::explorer_picker
