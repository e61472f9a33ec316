#pragma once
// The command history: which commands ran successfully, when, how often and
// on which of the last ten days of use. The palette ranks by it. One store
// for the application, kept in command_history.json beside settings.json.
// Interface thread only; the file is written on the background.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::toolkit {
class Application;
}  // namespace quibra::toolkit

namespace quibra::ui {

// Days are UTC days: milliseconds since 1970 divided by 86,400,000.
struct DayCount {
  uint32_t day = 0;
  uint32_t count = 0;  // saturating
  bool operator==(const DayCount&) const = default;
};

struct CommandHistoryEntry {
  std::string command;
  uint64_t last_used_unix_ms = 0;
  uint32_t use_count = 0;  // saturating
  // The active days this command ran on, in the order they were first counted.
  std::vector<DayCount> recent;
  bool operator==(const CommandHistoryEntry&) const = default;
};

class CommandHistoryStore {
 public:
  static constexpr std::string_view kFileName = "command_history.json";
  static constexpr size_t kActiveDays = 10;
  // Between two writes of the file.
  static constexpr std::chrono::milliseconds kWriteGap{1000};
  using Writer = std::function<base::IoResult<void>(const std::filesystem::path&, std::string_view)>;

  // Empty, with no file.
  CommandHistoryStore();
  ~CommandHistoryStore();
  CommandHistoryStore(CommandHistoryStore&&) noexcept;
  CommandHistoryStore& operator=(CommandHistoryStore&&) noexcept;

  // In the settings file's folder ("." when it names none). Never fails: a
  // missing, unreadable or malformed file, or one of a version other than 1
  // or 2, gives an empty history.
  static CommandHistoryStore load_with_limit(const std::filesystem::path& settings_path, size_t limit);
  static std::filesystem::path history_path(const std::filesystem::path& settings_path);

  // Counts one successful run now, in memory at once; the file follows
  // through the background writes when they are on, else at save().
  void record_success(std::string_view id);
  void record_success_at(std::string_view id, uint64_t now_unix_ms);
  // Writes the file on this thread. A read-only store writes nothing.
  base::IoResult<void> save();
  // One entry per command (the first stays), days only of the active days,
  // at most `limit` entries (the least recently used go).
  void normalize();
  // The entries used on an active day: larger day totals first, then the
  // later use; ties keep their order.
  std::vector<CommandHistoryEntry> ranked() const;

  // Hands every later change to the application's background executor: at
  // most one write in flight and at most one a second, the newest bytes
  // winning. A failed write is dropped; the store in memory stays right.
  void write_in_background(toolkit::Application& app);
  // Writes unwritten changes now (the quit path); failures are dropped.
  void flush();

  // A guest's store: loaded, never written.
  void set_read_only(bool read_only) { read_only_ = read_only; }
  // What writes the file's bytes; the atomic write unless replaced (tests).
  void set_writer(Writer writer);

  const std::vector<CommandHistoryEntry>& entries() const { return entries_; }
  const std::vector<uint32_t>& active_days() const { return active_days_; }
  const std::filesystem::path& path() const { return path_; }
  size_t limit() const { return limit_; }
  bool dirty() const { return dirty_; }
  // The file's text for the store as it is.
  std::string to_text() const;

 private:
  struct Disk;
  struct Writes;
  void kick();

  std::filesystem::path path_;
  std::vector<CommandHistoryEntry> entries_;  // most recently used first
  std::vector<uint32_t> active_days_;         // oldest first
  size_t limit_ = 0;
  bool read_only_ = false;
  bool dirty_ = false;
  std::shared_ptr<Disk> disk_;
  std::shared_ptr<Writes> writes_;
};

}  // namespace quibra::ui
