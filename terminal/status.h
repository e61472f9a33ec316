#pragma once
// What programs in a terminal report about themselves: the private OSC 7501
// sequence and the OSC 9;4 progress many programs already write, and the
// per-terminal store that picks the record a tab shows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quibra::terminal {

class StatusState {
 public:
  enum Value : std::uint8_t { Idle = 0, Working = 1, Done = 2, Blocked = 3, Error = 4 };
  constexpr StatusState(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }
  static std::optional<StatusState> parse(std::string_view word);
  std::string_view word() const;
  // Higher wins when several records compete for the tab.
  int priority() const;

 private:
  Value value_;
};

class BlockedOn {
 public:
  enum Value : std::uint8_t { Permission = 0, Question = 1, Auth = 2 };
  constexpr BlockedOn(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }
  // Exact lower-case words only.
  static std::optional<BlockedOn> parse(std::string_view word);
  std::string_view word() const;

 private:
  Value value_;
};

struct StatusRecord {
  std::string id;  // empty: the root record; "/" makes the tree
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::optional<std::uint8_t> progress;  // 0 to 100
  std::optional<BlockedOn> blocked_on;
  StatusState state = StatusState::Idle;

  bool operator==(const StatusRecord&) const = default;
};

struct StatusReport {
  struct Query {
    bool operator==(const Query&) const = default;
  };
  struct Clear {
    std::string id;
    bool operator==(const Clear&) const = default;
  };
  struct Set {
    StatusRecord record;
    bool operator==(const Set&) const = default;
  };
  std::variant<Query, Clear, Set> value;

  bool operator==(const StatusReport&) const = default;
};

enum class ProgressKind : std::uint8_t { Remove, Working, Error };

struct Progress {
  ProgressKind kind = ProgressKind::Working;
  std::optional<std::uint8_t> percent;  // only for working
  bool operator==(const Progress&) const = default;
};

// What one change to the store did.
struct StatusChange {
  bool changed = false;
  bool became_blocked = false;
  bool operator==(const StatusChange&) const = default;
};

namespace status {

inline constexpr std::size_t max_records = 64;

// An OSC 7501 payload (after "7501;"); none when the report is void.
std::optional<StatusReport> parse(std::string_view payload);

// A base64 value decoded into one clean line. None when it fails; an empty
// text when it decodes to nothing printable.
std::optional<std::string> text(std::string_view value, std::size_t max_encoded, std::size_t max_decoded,
                                std::size_t max_chars);

// An OSC 9 payload (after "9;"); only "4;..." is progress.
std::optional<Progress> parse_progress(std::string_view payload);

}  // namespace status

class StatusStore {
 public:
  StatusChange apply(const StatusReport& report);
  StatusChange set(StatusRecord record);
  bool progress(const Progress& progress);
  // The record `id` and every record below it; an empty id removes all.
  // Whether any went.
  bool remove_under(std::string_view id);
  std::optional<StatusRecord> shown() const;
  // Drops idle, working and blocked records (a prompt came back, or the
  // program left); done and error ones wait until the user saw them.
  bool settle();
  // The user saw the terminal: done and error records turn idle; whether any did.
  bool mark_seen();
  // A terminal reset: no records, and OSC 9;4 counts again.
  bool reset();

  bool used_protocol() const { return used_protocol_; }
  std::size_t size() const { return records_.size(); }
  // Bytes the store holds on the heap, roughly; for bounding memory.
  std::size_t footprint() const;

 private:
  std::vector<std::pair<std::uint64_t, StatusRecord>> records_;
  std::uint64_t counter_ = 0;
  bool used_protocol_ = false;
};

}  // namespace quibra::terminal
