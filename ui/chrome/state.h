#pragma once
// The window chrome's state that others hold. The application log: the
// in-memory record of what the program told the user, and of quieter lines
// about comparisons and folder watching. One log for the whole process,
// held by the shell, written and read on the interface thread only, never
// written to disk.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quibra::ui {

class SessionModel;

// The order is fixed: it is also the order of the toasts' types.
enum class NoticeLevel : uint8_t { Info = 0, Done = 1, Warning = 2, Error = 3 };

// A moment on the local wall clock, with the offset from UTC in force then.
struct LocalDateTime {
  std::chrono::system_clock::time_point utc;
  std::chrono::seconds utc_offset{0};
  static LocalDateTime now();
};

struct AppLogEntry {
  // The same moment twice: the monotonic instant orders lines against the
  // sessions' debug events, the wall clock is what the user reads.
  std::chrono::steady_clock::time_point instant;
  LocalDateTime local;
  NoticeLevel level = NoticeLevel::Info;
  // Copied once when recorded; every reader shares it.
  std::shared_ptr<const std::string> text;
};

class AppLog {
 public:
  // Bounded so that memory stays flat however long the program runs.
  static constexpr size_t kMaxEntries = 1000;

  void record(NoticeLevel level, std::string&& text);
  void record(NoticeLevel level, std::string_view text);
  void record(NoticeLevel level, const char* text) { record(level, std::string_view(text)); }

  // Oldest first.
  const std::deque<AppLogEntry>& entries() const { return entries_; }
  // Every entry ever recorded, dropped ones included: a reader that kept
  // the count it last saw learns that new lines arrived.
  uint64_t count() const { return count_; }

 private:
  void append(NoticeLevel level, std::shared_ptr<const std::string> text);

  std::deque<AppLogEntry> entries_;
  uint64_t count_ = 0;
};

// A line a frame step hands over to be recorded.
struct LogLine {
  NoticeLevel level = NoticeLevel::Info;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

// A comparison announced in the log. The list lives in the shell, so a
// session shown in several windows is announced once.
struct LoggedSession {
  std::weak_ptr<SessionModel> model;
  // The binding generation whose "Scan finished" line was written.
  std::optional<uint64_t> scan_logged;
};

}  // namespace quibra::ui
