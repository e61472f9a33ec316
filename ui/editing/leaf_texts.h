#pragma once
// The words and texts of an explorer inline file's copies and saves.
#include <cstdint>
#include <string>
#include <string_view>

#include "view/hex_view.h"

namespace quibra::ui::leaf_texts {

inline constexpr std::string_view kCopyTooLarge = "The selection is too large to copy (more than 64 MiB).";
// Why a save ended without the coordinator's answer.
inline constexpr std::string_view kNoAnswer = "the save did not answer";
inline constexpr std::string_view kStopped = "the explorer has stopped";

// "“name” was not saved: why."
std::string not_saved(std::string_view name, std::string_view why);
// `path` below `root`, cut by whole components; the whole path when it is
// not below it (or is the root itself).
std::string relative_to_root(std::string_view path, std::string_view root);
// One copied hex row: "offset: hex  chars\n".
std::string hex_row_line(const view::hex_view::HexRowText& row);
// The most bytes hex_row_line gives for a row, for the size guard.
uint64_t hex_row_size(uint32_t digits, uint32_t bytes_per_row);

}  // namespace quibra::ui::leaf_texts
