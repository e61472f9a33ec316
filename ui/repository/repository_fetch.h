#pragma once
// The texts of fetching: the application-log line of one run, the notice
// of a failing run, the age of the last fetch, and git's own words made
// safe to show.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/repo/fetch.h"

namespace quibra::ui {

// Text from git's standard error as one shown line: the user information
// of URLs taken out (a token there is a secret), control characters gone.
std::string fetch_shown_line(std::string_view text);

// "Fetched in {}: …" or "Fetch in {}: {}"; none for a successful run that
// brought nothing when `nothing_new_line` is false (the ticker's runs).
std::optional<std::string> fetch_log_line(const std::filesystem::path& path, const core::repo::FetchOutcome& outcome,
                                          bool nothing_new_line);

// The message of the notice a failing run raises: its first error line, or
// "fetch failed", with the hint to fetch once in the terminal when git
// wanted credentials.
std::string fetch_notice_text(const core::repo::FetchOutcome& outcome);

// The age of the last fetch, in whole seconds; none when never fetched.
std::string fetched_text(std::optional<std::uint64_t> age);

}  // namespace quibra::ui
