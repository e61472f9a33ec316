/*
 * Keeps the layout record in memory and writes it to a state file from a background thread.
 * Loading takes the state file, or else seeds the record from the older settings file, or else
 * starts fresh. A change signals writer_loop, which waits for a quiet period before it writes;
 * save_now writes at once on the caller's thread. Both go through Cells, where one mutex guards
 * the record and another the file. A read-only store has the same record but no writer thread, and
 * does not write.
 */
#include "app/layout.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "app/settings_store.h"
#include "base/channel.h"
#include "base/invariant.h"
#include "base/state_file.h"

namespace quibra::app::settings {
namespace {

const auto kFindFields = record("struct FindToggles", field("case_sensitive", &FindToggles::case_sensitive),
                                field("whole_word", &FindToggles::whole_word), field("regex", &FindToggles::regex),
                                field("differences_only", &FindToggles::differences_only),
                                field("every_file_shown", &FindToggles::every_file_shown),
                                field("keep_case", &FindToggles::keep_case));

const auto kLayoutFields = record(
    "struct Layout", field("panel_height", &Layout::panel_height), field("panel_fraction", &Layout::panel_fraction),
    field("panel_view", &Layout::panel_view), field("tab_sidebar_width", &Layout::tab_sidebar_width),
    field("explorer_roots", &Layout::explorer_roots),
    field("windows_by_display_key", &Layout::windows_by_display_key),
    field("repository_auto_fetch", &Layout::repository_auto_fetch),
    field("repository_delete_stash", &Layout::repository_delete_stash),
    field("repository_tree_width", &Layout::repository_tree_width),
    field("repository_detail_height", &Layout::repository_detail_height),
    field("repository_detail_fraction", &Layout::repository_detail_fraction),
    field("repository_detail_files_width", &Layout::repository_detail_files_width),
    field("pick_panel_by_display_key", &Layout::pick_panel_by_display_key), field("find", &Layout::find));

// These four members are just the ones legacy_seed copies out of the workbench part.
const auto kLegacyWorkbenchFields =
    record("struct LegacyWorkbench", field("panel_height", &LegacyWorkbench::panel_height),
           field("panel_view", &LegacyWorkbench::panel_view),
           field("tab_sidebar_width", &LegacyWorkbench::tab_sidebar_width),
           field("explorer_roots", &LegacyWorkbench::explorer_roots));

const auto kLegacyFields = record("struct LegacySettings", field("workbench", &LegacySettings::workbench),
                                  field("windows_by_display_key", &LegacySettings::windows_by_display_key));

}  // namespace

QUIBRA_SETTINGS_RECORD(FindToggles, kFindFields)
QUIBRA_SETTINGS_RECORD(Layout, kLayoutFields)
QUIBRA_SETTINGS_RECORD(LegacyWorkbench, kLegacyWorkbenchFields)
QUIBRA_SETTINGS_RECORD(LegacySettings, kLegacyFields)

}  // namespace quibra::app::settings

namespace quibra::app::layout {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;

constexpr std::string_view kNoun = "state file";

base::IoResult<Layout> load_from_disk(const fs::path& path) {
  auto bytes = base::state_file::read_bytes(path);
  // The read error keeps its kind, because open() must tell a missing file from an unusable one.
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto layout = settings::deserialize<Layout>(*bytes);
  if (!layout) return base::io_error(IoErrorKind::InvalidData, fmt::format("{}: {}", path.string(), layout.error().message));
  return layout;
}

// Cannot fail: an unreadable or malformed settings file gives the fresh layout. Otherwise the
// legacy values replace their counterparts, and members the old file did not have keep their fresh
// values.
Layout legacy_seed(const fs::path& settings_path) {
  auto bytes = base::state_file::read_bytes(settings_path);
  if (!bytes) return Layout::fresh();
  auto legacy = settings::deserialize<LegacySettings>(*bytes);
  if (!legacy) return Layout::fresh();
  Layout l = Layout::fresh();
  l.explorer_roots = legacy->workbench.explorer_roots;
  l.panel_height = legacy->workbench.panel_height;
  l.tab_sidebar_width = legacy->workbench.tab_sidebar_width;
  l.panel_view = legacy->workbench.panel_view;
  l.windows_by_display_key = std::move(legacy->windows_by_display_key);
  l.panel_fraction.reset();  // the panel keeps the seeded pixel height
  return l;
}

IoResult<void> persist(const fs::path& path, const Layout& layout) {
  return base::state_file::write_bytes_atomically(path, settings::serialize(layout));
}

namespace {

enum class SaveSignal : std::uint8_t { Changed, Stop };

}  // namespace

namespace detail {

// What the writer thread shares with the handles.
struct Cells {
  explicit Cells(fs::path p) : path(std::move(p)) {}
  // Constant, so it is read from several threads without a lock.
  const fs::path path;
  std::mutex record_mutex;
  Layout record;
  // Held around every write of the file.
  std::mutex write_mutex;
  bool keep_before_overwrite = false;  // the file on disk holds what we could not use
  std::atomic<std::uint64_t> writes = 0;

  // The lock is released on return, before any disk work, so a slow write does not hold up changes
  // to the record.
  Layout copy() {
    std::lock_guard lock(record_mutex);
    return record;
  }
  IoResult<void> write(const Layout& value) {
    std::lock_guard lock(write_mutex);
    if (keep_before_overwrite) {
      // If this fails, the write is given up with the old file still in place. The flag stays set,
      // so the next write tries again first.
      if (auto r = base::state_file::keep_aside(path, kNoun); !r) return r;
      // Cleared before persist: the old file is already out of the way, even if the write that
      // follows fails.
      keep_before_overwrite = false;
    }
    if (auto r = persist(path, value); !r) return r;
    // Reached only after success, so failed writes are not counted.
    writes.fetch_add(1, std::memory_order_relaxed);
    return {};
  }
};

// The writer thread holds cells but not this struct. If it held this too, the destructor that
// stops it would never run.
struct LayoutInner {
  std::shared_ptr<Cells> cells;
  base::Sender<SaveSignal> signals;  // connected only while a writer runs
  std::thread writer;
  bool read_only = false;

  // Stop has to come before the join: signals lives on until this body ends, so an idle writer
  // would otherwise stay blocked in recv() and the join would never return. A read-only store has
  // no thread, hence the joinable test.
  ~LayoutInner() {
    (void)signals.send(SaveSignal::Stop);
    if (writer.joinable()) writer.join();
  }
};

}  // namespace detail

namespace {

// Gathers bursts of changes into one write. Each Changed moves the deadline to delay from now:
// with a delay of 500 ms, changes at 0 and 300 ms give a single write at 800 ms. Without a
// deadline nothing is pending, and the thread sleeps in recv().
void writer_loop(std::shared_ptr<detail::Cells> cells, base::Receiver<SaveSignal> signals,
                 std::chrono::milliseconds delay) {
  std::optional<base::Deadline> deadline;
  // A failed write is dropped; the next change tries again.
  auto write = [&] { (void)cells->write(cells->copy()); };
  while (true) {
    // Tested before the next signal is taken, or a queue of waiting changes could keep pushing an
    // expired deadline back.
    if (deadline && base::SteadyClock::now() >= *deadline) {
      write();
      deadline.reset();
      continue;
    }
    auto signal = deadline ? signals.recv_until(*deadline) : signals.recv();
    if (signal && *signal == SaveSignal::Changed) {
      deadline = base::SteadyClock::now() + delay;
    } else if (!signal && signal.error() == base::RecvError::Timeout) {
      write();
      deadline.reset();
    } else {
      // Written whatever the deadline says, since a change still waiting out its delay has no
      // later turn of the loop to save it.
      write();  // stop, or every sender gone
      return;
    }
  }
}

std::shared_ptr<detail::LayoutInner> open(fs::path path, const fs::path& settings_path, bool read_only,
                                          bool& seeded) {
  auto inner = std::make_shared<detail::LayoutInner>();
  inner->read_only = read_only;
  inner->cells = std::make_shared<detail::Cells>(std::move(path));
  auto loaded = load_from_disk(inner->cells->path);
  // True for a damaged or unreadable file as well as a missing one; in each case the record then
  // comes from legacy_seed.
  seeded = !loaded;
  if (loaded) {
    inner->cells->record = std::move(*loaded);
  } else {
    inner->cells->record = legacy_seed(settings_path);
    // Set when a file may exist but could not be used, for example malformed text, which
    // load_from_disk reports as InvalidData. With NotFound there is nothing to keep. No lock is
    // needed, as no other thread has cells yet.
    inner->cells->keep_before_overwrite = loaded.error().kind != IoErrorKind::NotFound;
  }
  return inner;
}

}  // namespace

LayoutStore LayoutStore::load_default(const settings_store::SettingsStore& settings) {
  // The state file lies in the same folder as the settings file, so both move together when the
  // settings path is changed.
  fs::path path = settings.path();
  path.replace_filename(kLayoutFileName);
  if (settings.read_only()) return load_read_only(path, settings.path());
  return load_with_path(path, settings.path(), kDefaultDelay);
}

LayoutStore LayoutStore::load_with_path(fs::path path, fs::path settings_path, std::chrono::milliseconds delay) {
  bool seeded = false;
  auto inner = open(std::move(path), settings_path, false, seeded);
  auto [tx, rx] = base::unbounded<SaveSignal>();
  inner->signals = std::move(tx);
  try {
    // The thread gets its own share of cells and the only receiver. The lambda is mutable because
    // both captures are moved on into writer_loop.
    inner->writer = std::thread([cells = inner->cells, rx = std::move(rx), delay]() mutable {
      writer_loop(std::move(cells), std::move(rx), delay);
    });
  } catch (const std::system_error&) {
    base::invariant_failed("failed to spawn thread");
  }
  // A seeded record is saved at once, without waiting for a change, so the next load finds a state
  // file. A failure is ignored: the record stays in memory and later writes try again.
  if (seeded) (void)inner->cells->write(inner->cells->copy());
  return LayoutStore(std::move(inner));
}

LayoutStore LayoutStore::load_read_only(fs::path path, fs::path settings_path) {
  bool seeded = false;
  // The seeded flag is not used here: a seeded record stays in memory, and neither the state file
  // nor the settings file is touched.
  return LayoutStore(open(std::move(path), settings_path, true, seeded));
}

Layout LayoutStore::snapshot() const { return inner_->cells->copy(); }

IoResult<void> LayoutStore::save_now() {
  // Reports success although nothing is written, so callers need no special case for a read-only
  // store.
  if (inner_->read_only) return {};
  return inner_->cells->write(inner_->cells->copy());
}

bool LayoutStore::read_only() const { return inner_->read_only; }
const fs::path& LayoutStore::path() const { return inner_->cells->path; }
// Relaxed is enough, as the count is a number on its own and does not announce other data to the
// reader.
std::uint64_t LayoutStore::writes() const { return inner_->cells->writes.load(std::memory_order_relaxed); }

// record() returns a bare reference, so hold this mutex for as long as it is used, and call
// changed() afterwards or the writer will not learn of the change.
std::mutex& LayoutStore::record_mutex() { return inner_->cells->record_mutex; }
Layout& LayoutStore::record() { return inner_->cells->record; }
// The result is ignored because a read-only store has no receiver for the signal; its change stays
// in memory.
void LayoutStore::changed() { (void)inner_->signals.send(SaveSignal::Changed); }

}  // namespace quibra::app::layout
