#pragma once
// The transfer confirmation dialog's computations that the card and the
// confirmation share: what the plans name, free space, the seed of the
// destination field, and the short texts of paths and counts.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/transfers/state.h"

namespace quibra::ui::transfer_dialog {

using Path = std::filesystem::path;

// At most this many destinations are checked for a free name.
inline constexpr size_t kMaxNameChecks = 256;

// Whether nothing is at any destination yet; a dangling link is something.
bool names_free(const std::vector<std::pair<Path, Path>>& pairs);
// What a copy to the dialog's own destinations does, read off the disk.
std::string untouched_says(const std::vector<Path>& destinations);
// A copy's sentence said of a move.
std::string in_the_jobs_words(std::string_view text, bool moves);
// One path shortened, or "3 items in /a", or "3 items".
std::string describe(const std::vector<Path>& paths);
// "1 file", "1,234 files".
std::string plural(uint64_t count, std::string_view singular, std::string_view plural_word);

// "Left" / "Right", "left" / "right".
std::string_view side_word(core::model::SideId side);
std::string_view side_word_lower(core::model::SideId side);

// The summaries added up; complete only when every one is.
core::coordinator::plan::PlanCounts added_up(const std::vector<core::coordinator::plan::JobPlan>& plans);

// The card's heading and confirm button.
struct Title {
  std::string title;
  std::string confirm;
  bool destructive = false;
};
Title title_of(const TransferDialog& dialog);

}  // namespace quibra::ui::transfer_dialog
