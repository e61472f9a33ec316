/*
 * Keeps one settings value in memory in step with its JSON file. A change runs in mutate_with
 * under settings_mutex, which then signals the writer thread and calls the listeners; the writer
 * waits out the debounce, copies the value and saves it. Outside edits arrive through an inotify
 * thread that calls reload, which parses the file and swaps the value. Both directions meet in
 * last_written, by which the store tells its own save from a foreign one. Where both locks are
 * held, written_mutex is taken before settings_mutex, and listeners run with neither held.
 */
#include "app/settings_store.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/invariant.h"
#include "base/state_file.h"
#include "base/unique_fd.h"

namespace quibra::app::settings_store {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;

namespace {

enum class SaveSignal : std::uint8_t { Changed, Stop };

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// HOME wins when set and not empty, then the password database. getpwuid_r can return 0 with no
// entry found, hence the separate test of `found`. The entry's strings live in `buffer`, so the
// path must be built before returning.
std::optional<fs::path> home_folder() {
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::thread spawn(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    base::invariant_failed("failed to spawn thread");
  }
}

using Fd = base::UniqueFd;

// What the writer thread and the store share.
struct Cells {
  explicit Cells(fs::path p) : path(std::move(p)) {}
  const fs::path path;

  std::mutex settings_mutex;
  Settings settings;
  // Set when a change threw halfway. From then on copying, changing or reloading fails the
  // invariant instead of passing on a half-changed value.
  bool poisoned = false;

  // Held around every access to the file.
  std::mutex written_mutex;
  std::optional<std::string> last_written;  // absent: the file could not be used
  bool keep_before_overwrite = false;       // the file on disk holds what we could not use

  // Releases settings_mutex before returning, so serializing and disk work on the copy do not hold
  // up readers or changes.
  Settings copy() {
    std::lock_guard lock(settings_mutex);
    QUIBRA_INVARIANT(!poisoned, "settings mutex poisoned");
    return settings;
  }

  // With written_mutex held. `always` writes even bytes equal to the last.
  IoResult<void> write_locked(const Settings& value, bool always) {
    std::string bytes = value.serialize();
    // The comparison is with raw file bytes, not with parsed values. An absent last_written equals
    // nothing, so the write goes ahead.
    if (!always && last_written && *last_written == bytes) return {};
    if (keep_before_overwrite) {
      // The unusable file must be moved aside before the new one lands. If that fails, the save
      // stops here with the flag still set, and the next attempt tries again.
      if (auto r = base::state_file::keep_aside(path, "settings file"); !r) return r;
      keep_before_overwrite = false;
    }
    if (auto r = base::state_file::write_bytes_atomically(path, bytes); !r) return r;
    // Recorded after the write succeeded; setting it earlier would make the retry of a failed save
    // look like unchanged bytes and skip it.
    last_written = std::move(bytes);
    return {};
  }

  void write_step() {
    Settings value = copy();
    std::lock_guard lock(written_mutex);
    // A failure is retried after the next change.
    (void)write_locked(value, false);
  }
};

// Restarts the wait at each Changed signal: with a debounce of 350 ms, changes at 0, 100 and 200
// ms give one save at about 550 ms. It holds the Cells but not the StoreInner, so the thread does
// not keep the store alive.
void writer_loop(std::shared_ptr<Cells> cells, base::Receiver<SaveSignal> signals,
                 std::chrono::milliseconds debounce) {
  std::optional<base::Deadline> deadline;
  while (true) {
    // Checked before receiving, so that once the quiet period is over the save happens even if
    // more signals are already queued.
    if (deadline && base::SteadyClock::now() >= *deadline) {
      cells->write_step();
      deadline.reset();
      continue;
    }
    auto signal = deadline ? signals.recv_until(*deadline) : signals.recv();
    if (signal && *signal == SaveSignal::Changed) {
      deadline = base::SteadyClock::now() + debounce;
    } else if (!signal && signal.error() == base::RecvError::Timeout) {
      cells->write_step();
      deadline.reset();
    } else {
      // Reached on Stop or on a receive error other than a timeout. Saving first means a change
      // still inside its quiet period is not lost.
      cells->write_step();
      return;
    }
  }
}

// State the watcher thread keeps even when the store goes first.
struct WatchState {
  Fd inotify;
  Fd stop;
  std::string name;
  std::atomic<bool> stopping = false;
};

// Waits on the stop descriptor and, unless `fd` is negative, on `fd` too; with -1 it serves as a
// sleep that a stop can cut short. Errors and hang-ups count as readable. A failed or interrupted
// poll gives false with `stopped` false, and the caller loops.
bool wait_readable(int fd, int stop_fd, int timeout_ms, bool& stopped) {
  pollfd fds[2] = {{stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
  int n = ::poll(fds, fd >= 0 ? 2 : 1, timeout_ms);
  stopped = n > 0 && (fds[0].revents & POLLIN);
  return n > 0 && fd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP));
}

// Reads every queued event; true when one names the settings file.
bool drain_events(const WatchState& state) {
  bool relevant = false;
  alignas(inotify_event) char buffer[8192];
  while (true) {
    ssize_t n = ::read(state.inotify.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty queue ends the loop here through a failed read.
    if (n <= 0) return relevant;
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      // On overflow the kernel has dropped events, and one of them may have named our file, so it
      // counts as a match.
      if (event->mask & IN_Q_OVERFLOW) relevant = true;
      if (event->len && std::string_view(event->name) == state.name) relevant = true;
      // Records vary in length, and `len` includes the padding after the name. "settings.json"
      // with its end byte takes 14 bytes, padded to 16, so the step is 16 + 16 = 32.
      p += sizeof(inotify_event) + event->len;
    }
  }
}

}  // namespace

namespace detail {

class Watcher {
 public:
  Watcher(std::shared_ptr<WatchState> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}
  ~Watcher() {
    // The flag and the eventfd work together: the write wakes a thread blocked in poll. Nobody
    // reads the eventfd back, so it stays readable and later polls return at once too.
    state_->stopping = true;
    std::uint64_t one = 1;
    (void)!::write(state_->stop.get(), &one, sizeof one);
    // The watcher thread itself may drop the last handle.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  std::shared_ptr<WatchState> state_;
  std::thread thread_;
};

struct StoreInner {
  std::shared_ptr<Cells> cells;
  base::Sender<SaveSignal> save_tx;
  std::mutex writer_mutex;
  std::optional<std::thread> writer;
  std::atomic<std::uint64_t> revision = 0;
  std::mutex listeners_mutex;
  // Held by shared pointer so that changed() can copy the list cheaply and call it after releasing
  // the lock.
  std::vector<std::shared_ptr<const std::function<void()>>> listeners;
  std::mutex watcher_mutex;
  std::unique_ptr<Watcher> watcher;
  bool read_only = false;

  // Stop goes out before the join, since the writer would otherwise wait for signals without end.
  // The join is what makes releasing the last handle wait for the final save.
  ~StoreInner() {
    (void)save_tx.send(SaveSignal::Stop);
    std::optional<std::thread> thread;
    {
      std::lock_guard lock(writer_mutex);
      thread = std::move(writer);
    }
    if (thread && thread->joinable()) thread->join();
    std::lock_guard lock(watcher_mutex);
    watcher.reset();
  }

  // The revision goes up before the listeners run, so a listener already reads the new number. One
  // that registers another listener does not deadlock, and the new one joins from the next change.
  void changed() {
    revision.fetch_add(1, std::memory_order_acq_rel);
    std::vector<std::shared_ptr<const std::function<void()>>> copy;
    {
      std::lock_guard lock(listeners_mutex);
      copy = listeners;
    }
    for (const auto& listener : copy) (*listener)();
  }

  // Holds written_mutex from the read until last_written is updated. A save by the writer is
  // therefore seen either entirely before or entirely after, not as a new file with old recorded
  // bytes.
  bool reload() {
    Cells& c = *cells;
    std::unique_lock written(c.written_mutex);
    auto bytes = base::state_file::read_bytes(c.path);
    if (!bytes) {
      // A removed file loses nothing; one we cannot read is kept at the next save.
      c.keep_before_overwrite = bytes.error().kind != IoErrorKind::NotFound;
      return false;
    }
    // Our own save ends here when the watcher reports it. The flag is cleared because a file that
    // was broken may have been put back.
    if (c.last_written && *c.last_written == *bytes) {
      c.keep_before_overwrite = false;
      return false;
    }
    auto parsed = Settings::deserialize(*bytes);
    if (!parsed) {
      c.keep_before_overwrite = true;
      return false;
    }
    parsed->reconcile();
    {
      std::lock_guard lock(c.settings_mutex);
      QUIBRA_INVARIANT(!c.poisoned, "settings mutex poisoned");
      c.settings = std::move(*parsed);
    }
    // Keeps the bytes as found, not the reconciled form, and no Changed signal is sent, so taking
    // in an edit does not schedule a save.
    c.last_written = std::move(*bytes);
    c.keep_before_overwrite = false;
    // Must come before changed(): a listener that calls save_now would otherwise block on this
    // same mutex.
    written.unlock();
    changed();
    return true;
  }

  static std::shared_ptr<StoreInner> open(fs::path path, bool read_only) {
    auto inner = std::make_shared<StoreInner>();
    inner->cells = std::make_shared<Cells>(std::move(path));
    inner->read_only = read_only;
    Cells& c = *inner->cells;
    auto bytes = base::state_file::read_bytes(c.path);
    if (bytes) {
      if (auto parsed = Settings::deserialize(*bytes)) {
        c.settings = std::move(*parsed);
        c.last_written = std::move(*bytes);
      } else {
        c.keep_before_overwrite = true;
      }
    } else {
      c.keep_before_overwrite = bytes.error().kind != IoErrorKind::NotFound;
    }
    // Runs for loaded values and for plain defaults alike. No lock is needed, as no other thread
    // has the store yet.
    c.settings.reconcile();
    return inner;
  }
};

}  // namespace detail

// Strict counterpart of the store's own loading: errors go to the caller, and the parsed value is
// returned without reconcile().
base::IoResult<LoadedSettings> load_settings_from_disk(const fs::path& path) {
  auto bytes = base::state_file::read_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto parsed = Settings::deserialize(*bytes);
  if (!parsed)
    return base::io_error(IoErrorKind::InvalidData,
                          fmt::format("{}: {}", path.string(), parsed.error().message));
  return LoadedSettings{std::move(*parsed), std::move(*bytes)};
}

base::IoResult<std::string> persist_settings(const fs::path& path, const Settings& settings) {
  std::string bytes = settings.serialize();
  if (auto r = base::state_file::write_bytes_atomically(path, bytes); !r) return std::unexpected(std::move(r.error()));
  return bytes;
}

fs::path SettingsStore::settings_path_in(std::optional<std::string_view> profile_dir) {
  if (profile_dir && !profile_dir->empty()) return fs::path(*profile_dir) / kSettingsFileName;
  fs::path base;
  // A relative XDG_CONFIG_HOME is passed over: "relative" with HOME=/home/someone gives
  // /home/someone/.config/quibc/settings.json.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = home_folder()) {
    base = *home / ".config";
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  return base / "quibc" / kSettingsFileName;
}

namespace {
fs::path default_path() {
  auto dir = env(kProfileDirVariable.data());
  return SettingsStore::settings_path_in(dir ? std::optional<std::string_view>(*dir) : std::nullopt);
}
}  // namespace

SettingsStore SettingsStore::load_default() { return load_with_path(default_path(), kDefaultDebounce); }

SettingsStore SettingsStore::load_default_read_only() { return load_read_only(default_path()); }

SettingsStore SettingsStore::load_with_path(fs::path path, std::chrono::milliseconds debounce) {
  auto inner = detail::StoreInner::open(std::move(path), false);
  auto [tx, rx] = base::unbounded<SaveSignal>();
  inner->save_tx = std::move(tx);
  // std::function needs a copyable target, so the receiver travels in a shared_ptr and is moved
  // out once the thread runs.
  inner->writer = spawn([cells = inner->cells, rx = std::make_shared<base::Receiver<SaveSignal>>(
                                                   std::move(rx)),
                         debounce]() mutable { writer_loop(cells, std::move(*rx), debounce); });
  return SettingsStore(std::move(inner));
}

SettingsStore SettingsStore::load_read_only(fs::path path) {
  // No writer thread is started here, so a change has nothing that would carry it to disk.
  return SettingsStore(detail::StoreInner::open(std::move(path), true));
}

Settings SettingsStore::snapshot() const { return inner_->cells->copy(); }

// `context` points at the caller's callable, which outlives this synchronous call. An exception
// marks the value poisoned and passes on before any signal, revision or listener.
void SettingsStore::mutate_with(void (*change)(void*, Settings&), void* context) {
  Cells& c = *inner_->cells;
  {
    std::lock_guard lock(c.settings_mutex);
    QUIBRA_INVARIANT(!c.poisoned, "settings mutex poisoned");
    try {
      change(context, c.settings);
    } catch (...) {
      c.poisoned = true;
      throw;
    }
  }
  (void)inner_->save_tx.send(SaveSignal::Changed);
  inner_->changed();
}

void SettingsStore::on_change(std::function<void()> listener) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(listener));
  std::lock_guard lock(inner_->listeners_mutex);
  inner_->listeners.push_back(std::move(shared));
}

base::IoResult<void> SettingsStore::save_now() {
  if (inner_->read_only) return {};
  Settings value = snapshot();
  Cells& c = *inner_->cells;
  std::lock_guard lock(c.written_mutex);
  // A save still pending in the writer is left to run; it then finds equal bytes and skips the
  // write.
  return c.write_locked(value, true);
}

bool SettingsStore::reload_if_changed_on_disk() { return inner_->reload(); }

const fs::path& SettingsStore::path() const { return inner_->cells->path; }

bool SettingsStore::read_only() const { return inner_->read_only; }

std::uint64_t SettingsStore::revision() const {
  return inner_->revision.load(std::memory_order_acquire);
}

// Watches the folder, because saving by rename replaces the file and a watch on the file itself
// would stay with the old one. The folder must exist; if setup fails, `watcher` stays empty and a
// later call can try again.
void SettingsStore::watch_file() {
  std::lock_guard lock(inner_->watcher_mutex);
  const fs::path& path = inner_->cells->path;
  if (inner_->watcher || !path.has_parent_path()) return;
  auto state = std::make_shared<WatchState>();
  state->name = path.filename().string();
  state->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  state->stop.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (state->inotify.get() < 0 || state->stop.get() < 0) return;
  constexpr std::uint32_t kMask =
      IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (::inotify_add_watch(state->inotify.get(), path.parent_path().c_str(), kMask) < 0) return;

  // A strong pointer would keep the store alive through its own thread. The thread locks it just
  // for one reload, and may then be the one to release the store.
  std::weak_ptr<detail::StoreInner> weak = inner_;
  std::thread thread = spawn([state, weak] {
    const int settle_ms = static_cast<int>(kSettleDelay.count());
    while (!state->stopping) {
      bool stopped = false;
      bool ready = wait_readable(state->inotify.get(), state->stop.get(), -1, stopped);
      if (stopped || state->stopping) return;
      if (!ready || !drain_events(*state)) continue;
      // Let a burst of events from one save pass, then read once.
      wait_readable(-1, state->stop.get(), settle_ms, stopped);
      if (stopped || state->stopping) return;
      drain_events(*state);
      auto inner = weak.lock();
      if (!inner) return;
      inner->reload();
    }
  });
  inner_->watcher = std::make_unique<detail::Watcher>(std::move(state), std::move(thread));
}

}  // namespace quibra::app::settings_store
