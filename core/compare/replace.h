#pragma once
// Replace in files: the matches of one query replaced on disk in many files
// at once, on threads of the job's own, while the caller polls. Each file is
// rewritten line by line through its provider's replacing write, so that a
// failure, a stop or a crash mid-file leaves the file as it was; providers
// that can only edit contents in place (the staged index) get the whole
// rewrite from memory. Files opened in an editor are not the job's: the
// interface edits their buffers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "core/compare/search_scan.h"
#include "core/text/search_query.h"
#include "core/vfs/vfs.h"

namespace quibra::core::replace {

namespace fs = std::filesystem;
using content::DiskIdentity;
using search_query::CompiledQuery;
using search_query::SearchQuery;
using search_scan::ChangedPair;
using search_scan::Ranges;

inline constexpr size_t kStoredFailures = 100;
inline constexpr size_t kReadBuffer = 8192;
// A NUL byte this early makes a file binary.
inline constexpr uint64_t kBinaryProbe = 8192;
inline constexpr uint64_t kLongestLine = uint64_t(64) << 20;
// The most a provider without renames gets rewritten in memory.
inline constexpr uint64_t kInPlaceLimit = uint64_t(256) << 20;

struct ReplaceTarget {
  fs::path path;
  vfs::SharedVfs vfs;
  uint64_t size = 0;  // as the caller expects it; feeds the byte progress only
  unsigned side = 0;  // whose replaced count the file adds to
  // Only the lines that differ between the pair's files are changed.
  std::shared_ptr<const ChangedPair> changed;
  unsigned changed_side = 0;
  // What the file was when it was searched; a file that is no longer so is
  // refused.
  std::optional<DiskIdentity> expected;
};

struct ReplaceRequest {
  SearchQuery query;
  std::string replacement;  // capture groups expand for regular expressions only
  std::vector<ReplaceTarget> targets;
  unsigned threads = 1;
  bool keep_case = false;
};

struct ReplaceFailure {
  fs::path path;
  std::string message;
  bool operator==(const ReplaceFailure&) const = default;
};

// Why a file was left as it was.
struct Left {
  struct Binary {
    bool operator==(const Binary&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Binary, Cancelled, Failed> value;
  bool operator==(const Left&) const = default;
  static Left failed(std::string message) { return {Failed{std::move(message)}}; }
};

enum class ReplaceState : uint8_t { Running = 0, Finished = 1, Stopped = 2 };

struct ReplaceProgress {
  std::optional<fs::path> current;  // the file being rewritten with the smallest index
  std::chrono::steady_clock::duration elapsed{};
  uint64_t files_done = 0;
  uint64_t files_total = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  uint64_t replaced_left = 0;
  uint64_t replaced_right = 0;
  uint64_t files_changed = 0;
  uint64_t files_skipped = 0;
  uint64_t files_failed = 0;
  ReplaceState state = ReplaceState::Running;
};

// Where rewritten bytes go.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual base::IoResult<void> write(std::string_view bytes) = 0;
};

// The state of one job, held by the handle and by every worker.
struct Shared {
  using Clock = std::chrono::steady_clock;

  Shared(CompiledQuery query, std::string replacement, std::vector<ReplaceTarget> targets, bool expand,
         bool keep_case)
      : replacement(std::move(replacement)),
        targets(std::move(targets)),
        query(std::move(query)),
        expand(expand),
        keep_case(keep_case) {}

  std::string replacement;
  std::vector<ReplaceTarget> targets;
  Clock::time_point started = Clock::now();
  CompiledQuery query;
  bool expand = false;
  bool keep_case = false;
  base::CancellationToken cancel;

  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> files_done{0};
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<uint64_t> replaced_left{0};
  std::atomic<uint64_t> replaced_right{0};
  std::atomic<uint64_t> files_changed{0};
  std::atomic<uint64_t> files_skipped{0};
  std::atomic<uint64_t> files_failed{0};
  uint64_t bytes_total = 0;

  mutable std::mutex failures_lock;
  std::vector<ReplaceFailure> failures;
  mutable std::mutex in_flight_lock;
  std::map<uint64_t, fs::path> in_flight;

  mutable std::mutex finish_lock;
  std::condition_variable done;
  unsigned workers = 0;
  std::optional<Clock::duration> finished_after;

  // Takes targets until none is left or the job is stopped.
  void work();
  // One target: the number of replacements, or why it was left.
  std::expected<uint64_t, Left> replace_in(size_t index, uint64_t& reported);
  // Line by line from `reader` into `writer`; with `ranges`, only the lines
  // they hold are changed.
  std::expected<uint64_t, Left> rewrite(vfs::ByteStream& reader, LineSink& writer, const std::optional<Ranges>& ranges,
                                        uint64_t& reported);
};

// The caller's handle. The workers are detached and end by themselves;
// dropping the handle stops them without waiting.
class ReplaceJob {
 public:
  static std::expected<ReplaceJob, std::string> start(ReplaceRequest request);

  ReplaceJob(ReplaceJob&&) noexcept = default;
  ReplaceJob& operator=(ReplaceJob&& other) noexcept;
  ~ReplaceJob();

  void cancel() const;
  ReplaceProgress progress() const;
  std::vector<ReplaceFailure> failures() const;
  // Blocks until every worker has ended.
  void wait() const;
  // Tests: the workers started with.
  unsigned worker_threads() const { return workers_; }

 private:
  ReplaceJob(std::shared_ptr<Shared> shared, unsigned workers) : shared_(std::move(shared)), workers_(workers) {}
  std::shared_ptr<Shared> shared_;
  unsigned workers_ = 0;
};

}  // namespace quibra::core::replace
