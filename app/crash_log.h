#pragma once
// The crash log: the fatal error that ends the process (a broken invariant,
// an uncaught exception, a fatal signal on any thread) leaves one dated entry
// in the profile folder's "crash.log", and then the process ends as it would
// have without it. An entry holds the header, the thread and place, the
// message and the backtrace, nothing else: no environment, command line,
// settings or file contents.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quibra::app::crash_log {

inline constexpr std::string_view kLogName = "crash.log";
inline constexpr std::string_view kOldName = "crash.log.old";
// The log is moved aside before an entry would take it past this size.
inline constexpr std::uint64_t kRotateAbove = 1048576;
// An uncaught exception's text is the program's or a library's; it is capped.
inline constexpr std::size_t kMessageCap = 4096;
inline constexpr std::string_view kNotText = "the error is not a text";

// Set by the one entry a process writes. A signal handler may neither lock
// nor allocate, so this is a flag: a second fatal error waits for the first
// entry (at most a second) and goes down with the process without one.
inline std::atomic_flag WRITING;

// "Quibra <version> · linux <architecture>": the part of an entry's first
// line that is the same for every entry of this build.
std::string build_line(std::string_view version);

// The folder of the settings file for QUIBC_PROFILE_DIR; nothing when that
// path has no parent.
void install(std::string_view build_line);
// Hooks invariants, std::terminate and the fatal signals for the life of the
// process; a second call only moves the log to the new folder.
void install_in(const std::filesystem::path& folder, std::string_view build_line);

// An exception's text as an entry holds it: at most kMessageCap bytes, cut at
// a character, and control characters other than line feed (and invalid
// bytes) replaced by U+FFFD.
std::string clean_message(std::string_view text);

// "YYYY-MM-DD HH:MM:SS.mmm ±hh:mm" for a time since the epoch and an offset
// from UTC, by the same routine a signal handler uses.
std::string header_time(std::int64_t unix_seconds, std::int32_t nanoseconds, std::int32_t utc_offset_seconds);

}  // namespace quibra::app::crash_log
