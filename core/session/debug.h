#pragma once
// The debug picture a session publishes for the interface's debug panel, and
// the switch the handle shares with the coordinator to turn recording on.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "core/session/hints.h"
#include "core/session/snapshot.h"
#include "core/vfs/rope.h"

namespace quibra::core::coordinator::debug {

using Instant = std::chrono::steady_clock::time_point;

// A message on the coordinator's wake-up queue.
struct Wake {};

// What the handle and the coordinator share to switch debug recording. The
// flag orders nothing; the wake-up makes the coordinator notice it promptly.
struct DebugHub {
  std::optional<base::Sender<Wake>> wake_tx;
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
};

enum class DebugCategory : uint8_t { Cmd = 0, Job = 1, Publish = 2, FsEvent = 3, Hint = 4, Cache = 5 };

// "cmd", "job", "publish", "fsevent", "hint", "cache".
std::string_view category_label(DebugCategory category);

struct DebugEvent {
  std::shared_ptr<const std::string> text;
  uint64_t seq = 0;  // from 0 within one recording
  uint64_t ms = 0;   // since the recording started, truncated
  DebugCategory category = DebugCategory::Cmd;
};

using DebugChunk = std::shared_ptr<const std::vector<DebugEvent>>;

struct DebugJobInfo {
  std::optional<uint64_t> extra;  // bytes a verification batch reads
  Instant started;
  std::string_view kind;  // "pioneer", "vanguard", "phalanx", ...
  std::shared_ptr<const std::string> target;
  bool cancelled = false;
  uint8_t scope = 0;  // 0 both roots, 1 a pair, 2 a window of a pair, 3 a batch of pairs, 4 one file
};

struct DebugOpenFile {
  std::optional<rope::FileContentRevision> revision;  // when loaded
  std::shared_ptr<const std::string> label;
  uint8_t side = 0;
  bool editable = false;
  bool dirty = false;
};

// The load progress in counts.
struct DebugLoad {
  struct Scanning {};
  struct Ready {
    uint64_t file_pairs = 0;
    std::array<uint64_t, 2> files{};
    std::array<uint64_t, 2> folders{};
  };
  struct Failed {
    std::shared_ptr<const std::string> reason;
  };
  std::variant<Scanning, Ready, Failed> value;
};

// What the coordinator keeps while it records; present only while recording
// is on. Lines wait in `pending` until a publish freezes them into a chunk;
// the chunks are shared with every snapshot that shows them.
struct DebugState {
  static constexpr size_t kPendingLimit = 16384;
  static constexpr size_t kFrozenLimit = 16384;
  static constexpr size_t kChunkLimit = 512;

  explicit DebugState(Instant started) : started(started) {}

  // Records one line; past the pending limit the oldest pending line goes.
  void event(DebugCategory category, std::string text);
  // Freezes the pending lines into one chunk, trims whole old chunks to the
  // limits and returns every chunk, oldest first.
  std::shared_ptr<const std::vector<DebugChunk>> frozen_log();

  std::deque<DebugEvent> pending;
  std::deque<DebugChunk> frozen;
  Instant started;
  uint64_t next_seq = 0;
  uint64_t frozen_total = 0;
  // The hints whose change was recorded last.
  std::shared_ptr<const hints::SchedulerHints> last_hints;
};

inline constexpr std::string_view kRecordingStarted =
    "debug recording started (events before this line were not recorded)";

struct DebugSnapshot {
  std::optional<uint64_t> watcher_live_after_ms;
  uint64_t reverified_folders = 0;
  bool watching = false;
  bool watcher_live = false;
  std::optional<DebugLoad> load;  // none in the inactive picture
  std::vector<DebugJobInfo> jobs;
  std::vector<DebugOpenFile> open_files;
  Instant recording_since;
  Instant published_at;
  // The frozen chunks, oldest first.
  std::shared_ptr<const std::vector<DebugChunk>> events = std::make_shared<const std::vector<DebugChunk>>();
  uint64_t generation = 0;
  std::shared_ptr<const hints::SchedulerHints> hints;  // the hints the loop last applied
  uint64_t rich_cache_entries = 0;
  uint64_t highlight_cache_entries = 0;
  uint64_t structure_cache_entries = 0;
  uint64_t structure_cache_hits = 0;
  uint64_t structure_cache_inserts = 0;
  snapshot::WorkCounts work;  // as in the session's snapshot
  bool active = false;

  // Published while recording is off: both instants now, nothing else.
  static DebugSnapshot inactive();
  // The kept events numbered `seq` or later, oldest first.
  std::vector<DebugEvent> events_from(uint64_t seq) const;
};

}  // namespace quibra::core::coordinator::debug
