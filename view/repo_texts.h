#pragma once
// The short texts of the Repository tab, built from the engine's values:
// standings, status summaries, commit dates and ages, and numbers. Parts are
// joined with " · "; counts in status summaries carry no separators.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/repo/standings.h"
#include "core/repo/status.h"
#include "core/repo/view.h"

namespace quibra::view::repo {

// The note of a branch whose work landed; `main_upstream` is the name part
// of the main branch's upstream, when it has one.
std::string landed_text(bool upstream, core::repo::LandedHow how, std::string_view main,
                        std::optional<std::string_view> main_upstream);

std::string summarize(const core::repo::WorktreeStatus& status);
std::string summarize_staged(const core::repo::WorktreeStatus& status);
std::string summarize_unstaged(const core::repo::WorktreeStatus& status);

// Ages and dates; times are signed seconds since the epoch, dates local.
std::optional<std::string> relative(int64_t then, int64_t now);
std::string when(int64_t then, int64_t now);
std::string when_with_time(int64_t then, int64_t now);
std::string date_time_of(int64_t time);
// "?" for a moment the calendar cannot hold.
std::string formatted(int64_t time, const char* pattern);

// 7 lower-case hexadecimal digits (`short` itself is taken by the language).
std::string short_(const core::repo::ObjectId& id);
std::string group_thousands(uint64_t n);

}  // namespace quibra::view::repo
