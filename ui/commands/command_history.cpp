/*
 * Keeps a most-recent-first list of used commands in memory, ranks it, and mirrors it to a JSON
 * file. Loading turns the file's records into entries and then normalizes them; recording a run
 * moves its entry to the front, normalizes, marks the store dirty and kicks a background write.
 * Store and write state belong to the interface thread, while the state shared with the worker
 * sits behind a mutex. Background writes and direct saves draw numbers from one rising sequence,
 * so stale bytes arriving late are skipped.
 */
#include "ui/commands/command_history.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "app/settings_json.h"
#include "base/state_file.h"
#include "toolkit/application.h"
#include "ui/commands/keybindings_store.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace json = base::json;

using app::settings::field;
using app::settings::kRequired;
using app::settings::ReadOptions;
using app::settings::record;

// Its lists are read where their items live.
const auto kDayFields = record("struct DayCount", field("day", &DayCount::day, kRequired),
                               field("count", &DayCount::count, kRequired));
QUIBRA_SETTINGS_RECORD(DayCount, kDayFields)

namespace {

struct EntryObject {
  std::string command;
  uint64_t last_used_unix_ms = 0;
  uint32_t use_count = 0;
  std::vector<DayCount> recent;
};
struct HistoryFile {
  uint32_t version = 0;
  std::vector<EntryObject> entries;
  std::vector<uint32_t> active_days;
};

const auto kEntryFields = record("struct CommandHistoryEntry", field("command", &EntryObject::command, kRequired),
                                 field("last_used_unix_ms", &EntryObject::last_used_unix_ms, kRequired),
                                 field("use_count", &EntryObject::use_count, kRequired),
                                 field("recent", &EntryObject::recent));
const auto kFileFields = record("struct CommandHistoryFile", field("version", &HistoryFile::version, kRequired),
                                field("entries", &HistoryFile::entries, kRequired),
                                field("active_days", &HistoryFile::active_days));
QUIBRA_SETTINGS_RECORD(EntryObject, kEntryFields)
QUIBRA_SETTINGS_RECORD(HistoryFile, kFileFields)

}  // namespace

namespace {

// Loading accepts 1 and 2 but to_text() puts this number in, so a version 1 file becomes version 2
// at its next write.
constexpr uint32_t kVersion = 2;
constexpr uint64_t kDayMs = 86'400'000;

// Stops at 4,294,967,295 instead of wrapping to 0, which would make a heavily used command look
// unused.
void add_one(uint32_t& n) {
  if (n != std::numeric_limits<uint32_t>::max()) ++n;
}

uint64_t unix_now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time; it becomes 0 instead.
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

// Sums in 64 bits, since two saturated 32-bit day counts would already overflow a 32-bit total.
uint64_t recent_total(const CommandHistoryEntry& e) {
  uint64_t total = 0;
  for (const DayCount& d : e.recent) total += d.count;
  return total;
}

}  // namespace

// Shared with the write in flight on the pool. Generations order the writes:
// an older one that comes late never replaces newer bytes.
struct CommandHistoryStore::Disk {
  // Guards the fields below and is held through the whole file write, so two writes to the file
  // cannot overlap.
  std::mutex mu;
  uint64_t written = 0;
  Writer writer = base::state_file::write_bytes_atomically;

  base::IoResult<void> write(uint64_t generation, const fs::path& path, std::string_view bytes) {
    std::lock_guard lock(mu);
    // A skipped write reports success, because bytes at least as new have already been handed to
    // the writer.
    if (generation <= written) return {};
    // The number is used up before the writer runs, so a failed write cannot be repeated under the
    // same generation.
    written = generation;
    return writer(path, bytes);
  }
};

// Interface-thread state of the background writes.
struct CommandHistoryStore::Writes {
  toolkit::Application* app = nullptr;
  // Null once the store is destroyed or assigned over; the callbacks check it before they kick.
  CommandHistoryStore* owner = nullptr;  // follows the store as it moves
  uint64_t generation = 0;
  bool in_flight = false;
  bool timer_armed = false;
  std::optional<std::chrono::steady_clock::time_point> last_start;
  toolkit::TaskHandle timer;
  toolkit::TaskHandle job;
};

CommandHistoryStore::CommandHistoryStore() : disk_(std::make_shared<Disk>()) {}

CommandHistoryStore::~CommandHistoryStore() {
  if (writes_) writes_->owner = nullptr;
}

CommandHistoryStore::CommandHistoryStore(CommandHistoryStore&& o) noexcept
    : path_(std::move(o.path_)),
      entries_(std::move(o.entries_)),
      active_days_(std::move(o.active_days_)),
      limit_(o.limit_),
      read_only_(o.read_only_),
      dirty_(o.dirty_),
      disk_(std::move(o.disk_)),
      writes_(std::move(o.writes_)) {
  // The source's writes_ is now null, so its destructor will not clear the owner set here.
  if (writes_) writes_->owner = this;
}

CommandHistoryStore& CommandHistoryStore::operator=(CommandHistoryStore&& o) noexcept {
  if (this == &o) return *this;
  if (writes_) writes_->owner = nullptr;
  path_ = std::move(o.path_);
  entries_ = std::move(o.entries_);
  active_days_ = std::move(o.active_days_);
  limit_ = o.limit_;
  read_only_ = o.read_only_;
  dirty_ = o.dirty_;
  disk_ = std::move(o.disk_);
  writes_ = std::move(o.writes_);
  if (writes_) writes_->owner = this;
  return *this;
}

fs::path CommandHistoryStore::history_path(const fs::path& settings_path) {
  return keybindings_store::beside_settings(settings_path, kFileName);
}

CommandHistoryStore CommandHistoryStore::load_with_limit(const fs::path& settings_path, size_t limit) {
  CommandHistoryStore store;
  store.path_ = history_path(settings_path);
  store.limit_ = limit;
  auto bytes = base::state_file::read_bytes(store.path_);
  if (!bytes) return store;
  auto file = app::settings::deserialize<HistoryFile>(*bytes);
  if (!file || (file->version != 1 && file->version != 2)) return store;
  // Renamed ids can make two saved entries share one command; normalize() then keeps the first and
  // does not add up their counts.
  for (EntryObject& e : file->entries)
    store.entries_.push_back({std::string(keybindings_store::current_command_id(e.command)), e.last_used_unix_ms,
                              e.use_count, std::move(e.recent)});
  store.active_days_ = std::move(file->active_days);
  // Needs limit_ and active_days_ in place: with no active days it would strip the day counts from
  // the entries.
  store.normalize();
  return store;
}

void CommandHistoryStore::normalize() {
  std::unordered_set<std::string> seen;
  std::vector<CommandHistoryEntry> kept;
  kept.reserve(std::min(entries_.size(), limit_));
  for (CommandHistoryEntry& e : entries_) {
    // Cuts from the end, so the list must already be most recent first. With a limit of 2, A, B,
    // A, C becomes A, B.
    if (kept.size() == limit_) break;
    if (!seen.insert(e.command).second) continue;
    std::erase_if(e.recent, [&](const DayCount& d) {
      return std::find(active_days_.begin(), active_days_.end(), d.day) == active_days_.end();
    });
    kept.push_back(std::move(e));
  }
  entries_ = std::move(kept);
}

void CommandHistoryStore::record_success(std::string_view id) { record_success_at(id, unix_now_ms()); }

void CommandHistoryStore::record_success_at(std::string_view id, uint64_t now_unix_ms) {
  // Integer division drops the time of day: 172,800,001 ms gives day 2.
  const auto today = static_cast<uint32_t>(now_unix_ms / kDayMs);
  if (active_days_.empty() || active_days_.back() != today) {
    active_days_.push_back(today);
    // An eleventh day pushes out the oldest one; normalize() below then removes that day's counts
    // from the entries.
    if (active_days_.size() > kActiveDays)
      active_days_.erase(active_days_.begin(), active_days_.end() - kActiveDays);
  }
  CommandHistoryEntry entry{std::string(id), now_unix_ms, 1, {DayCount{today, 1}}};
  if (auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.command == id; });
      it != entries_.end()) {
    entry = std::move(*it);
    entries_.erase(it);
    entry.last_used_unix_ms = now_unix_ms;
    add_one(entry.use_count);
    auto day = std::find_if(entry.recent.begin(), entry.recent.end(), [&](const DayCount& d) { return d.day == today; });
    if (day != entry.recent.end())
      add_one(day->count);
    else
      entry.recent.push_back({today, 1});
  }
  // Going back in at the front keeps the order that normalize() relies on to drop the least
  // recently used.
  entries_.insert(entries_.begin(), std::move(entry));
  normalize();
  // Must come before kick(), which does nothing for a store that is not dirty.
  dirty_ = true;
  kick();
}

std::vector<CommandHistoryEntry> CommandHistoryStore::ranked() const {
  std::vector<std::pair<uint64_t, const CommandHistoryEntry*>> used;
  // Entries with no runs on an active day are left out, however high their use_count.
  for (const CommandHistoryEntry& e : entries_)
    if (uint64_t total = recent_total(e)) used.emplace_back(total, &e);
  // Totals 3, 5, 3 last used at 10, 20, 30 come out as 5, then the 3 used at 30, then the 3 used
  // at 10.
  std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second->last_used_unix_ms > b.second->last_used_unix_ms;
  });
  std::vector<CommandHistoryEntry> out;
  out.reserve(used.size());
  for (const auto& [total, e] : used) out.push_back(*e);
  return out;
}

std::string CommandHistoryStore::to_text() const {
  HistoryFile file{kVersion, {}, active_days_};
  for (const CommandHistoryEntry& e : entries_)
    file.entries.push_back({e.command, e.last_used_unix_ms, e.use_count, e.recent});
  return app::settings::serialize(file);
}

base::IoResult<void> CommandHistoryStore::save() {
  if (read_only_) return {};
  dirty_ = false;
  // Takes a number above any background write already started, so one that reaches the disk later
  // is skipped.
  const uint64_t generation = writes_ ? ++writes_->generation : disk_->written + 1;
  return disk_->write(generation, path_, to_text());
}

void CommandHistoryStore::flush() {
  if (dirty_) (void)save();
}

void CommandHistoryStore::set_writer(Writer writer) {
  std::lock_guard lock(disk_->mu);
  disk_->writer = std::move(writer);
}

void CommandHistoryStore::write_in_background(toolkit::Application& app) {
  if (!writes_) writes_ = std::make_shared<Writes>();
  writes_->app = &app;
  writes_->owner = this;
  // Continues after earlier direct saves: if they reached 2, the first background write gets 3.
  // Starting again from 1 would have it skipped as old.
  writes_->generation = std::max(writes_->generation, disk_->written);
}

void CommandHistoryStore::kick() {
  if (!writes_ || read_only_ || !dirty_) return;
  Writes& w = *writes_;
  // The change stays dirty meanwhile, and the pending callback kicks again, so many quick changes
  // end up in one write.
  if (w.in_flight || w.timer_armed) return;
  const auto now = w.app->platform().now();
  // The state holds the handles of its own callbacks, so they refer to it weakly and do not keep
  // it alive.
  std::weak_ptr<Writes> weak = writes_;
  if (w.last_start && now - *w.last_start < kWriteGap) {
    w.timer_armed = true;
    // A write started 400 ms ago leaves a wait of 600 ms. Rounding up keeps the timer from firing
    // inside the gap.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kWriteGap - (now - *w.last_start));
    w.timer = w.app->executor().timer(wait, [weak] {
      auto writes = weak.lock();
      if (!writes) return;
      writes->timer_armed = false;
      if (writes->owner) writes->owner->kick();
    });
    return;
  }
  w.last_start = now;
  w.in_flight = true;
  // Cleared as the text is taken, so a change made during the write sets it again and is picked up
  // on completion.
  dirty_ = false;
  // The job gets its own path and text and shares only the disk state, so the worker never reads
  // the store.
  w.job = w.app->executor().background<bool>(
      [disk = disk_, path = path_, bytes = to_text(), generation = ++w.generation](const base::CancellationToken&) {
        // A failed write is dropped: the next change writes everything again.
        return disk->write(generation, path, bytes).has_value();
      },
      [weak](bool) {
        auto writes = weak.lock();
        if (!writes) return;
        // Cleared on success and failure alike; otherwise one failed write would block the later
        // background ones.
        writes->in_flight = false;
        if (writes->owner) writes->owner->kick();
      });
}

}  // namespace quibra::ui
