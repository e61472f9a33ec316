#pragma once
// The application shell: the one object of the desktop program that every
// window shares. It owns the settings store and the other shared stores,
// the application log and the list of open windows, relays settings
// changes to the interface thread, and handles the application-menu
// actions. Interface thread only, except the settings relay's listener.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/closed_tabs.h"
#include "app/settings_store.h"
#include "app/uri.h"
#include "app/workbench_restore.h"
#include "base/channel.h"
#include "ipc/protocol.h"
#include "toolkit/application.h"
#include "toolkit/native/native_services.h"
#include "ui/commands/command_groups.h"
#include "ui/commands/command_history.h"
#include "ui/commands/registry.h"
#include "ui/frame/fetch_log.h"
#include "ui/frame/notice.h"
#include "ui/tab_strip/tab_drag.h"
#include "core/transfer/file_undo.h"
#include "ui/transfers/engine.h"
#include "ui/transfers/file_undo.h"
#include "ui/transfers/watch.h"
#include "ui/shell/state.h"
#include "ui/dialogs/state.h"

namespace quibra::app::layout {
class LayoutStore;
}  // namespace quibra::app::layout
namespace quibra::app::history {
class SessionHistoryStore;
}  // namespace quibra::app::history
namespace quibra::app {
using history::SessionHistoryStore;
using layout::LayoutStore;
}  // namespace quibra::app

namespace quibra::ui {

class UiRoot;

// The shell's record of one open window.
struct WindowEntry {
  toolkit::WindowId window = 0;
  toolkit::WeakEntity<UiRoot> root;
};

// Set again after each burst of settings changes; root views observe it.
struct SettingsRevision {};

// One item of the dock menu: a recent comparison.
struct DockMenuItem {
  std::string label;
  std::string uri;
  bool operator==(const DockMenuItem&) const = default;
};

// A session history entry as the dock menu reads it.
struct HistoryEntryLink {
  std::string uri;
};

inline constexpr size_t kDockMenuItems = 5;
// The newest compare links of the history (given newest first), at most
// five; entries of other kinds and links that do not parse are skipped
// without counting.
std::vector<DockMenuItem> dock_menu_items(std::span<const HistoryEntryLink> newest_first);

// A tab in another window.
struct TabElsewhere {
  toolkit::WindowId window = 0;
  toolkit::Entity<UiRoot> root;
  app::TabId tab;
};

// Whether two links name the same thing: paths compared as paths.
bool links_equal(const app::QuibraURI& a, const app::QuibraURI& b);

// A closed tab as the closed-tabs list keeps it, with where it stood among
// the tabs of its window with the same pinned flag.
struct ClosedTabRecord {
  app::QuibraURI link;
  bool pinned = false;
  uint64_t index = 0;
  // The tab with its view as it was when it left.
  app::workbench_restore::TabRestore tab;
};
inline constexpr size_t kClosedTabsKept = 25;
inline constexpr size_t kCommandHistoryLimit = 100;

// Lets other threads post work to the interface thread for as long as the
// shell lives.
struct WakeHub : std::enable_shared_from_this<WakeHub> {
  std::mutex mu;
  toolkit::Platform* platform = nullptr;
  toolkit::Application* app = nullptr;
  // False once the shell is gone; the task then never runs.
  bool post(std::function<void(toolkit::Application&)> task);
};

class AppShell;
struct ShellHandle {
  toolkit::WeakEntity<AppShell> shell;
};

class AppShell {
 public:
  // Creates the shell on the interface thread before any window exists; the
  // settings store moves in. A command group that fails to register stops
  // the program.
  static toolkit::Entity<AppShell> install(toolkit::Application& app, app::settings_store::SettingsStore store,
                                           std::span<const CommandGroup> groups = command_groups());
  // The shell of the running application, none before install().
  static std::optional<toolkit::Entity<AppShell>> of(toolkit::App& app);

  ~AppShell();

  std::vector<toolkit::Entity<UiRoot>> window_roots() const;
  std::optional<TabElsewhere> find_tab_elsewhere(const app::QuibraURI& link, const UiRoot* excluded_root) const;
  bool closing_strands_jobs() const;
  // Linux has no dock menu: the list is built and dropped.
  void refresh_dock_menu();
  // The live entry of a window, none when its root view is gone.
  std::optional<toolkit::Entity<UiRoot>> root_of(toolkit::WindowId window) const;

  // A new session id for clients: the first is 1, none is given twice.
  SessionId next_session_id() { return ++last_session_id; }
  // Records the workbench with its writer kind ("quit", "window_close" or
  // "tick"); a closing window is left out while others remain.
  void record_workbench(std::string_view writer, std::optional<toolkit::WindowId> closing);
  // The Quit action: asked first about running transfers, then about
  // unsaved edits window by window; quits once nothing is left to ask.
  void request_quit();
  // "Quit When Done": the jobs listed as ended now are not waited for; the
  // application quits through request_quit once every other job has ended.
  void quit_when_done(std::set<core::transfer::JobId> ended);
  // Calls off a waiting "Quit When Done".
  void withdraw_quit();
  // Starts the loop that follows the jobs, unless it runs.
  void watch_transfers();
  // One pass of the watch: writes its log lines and gives its notices; every
  // window's row marks follow. Only the polling loop calls it.
  TransferTick transfer_tick();
  // The jobs of `jobs` the windows list, in the engine's order.
  std::vector<core::transfer::JobSnapshot> shown_transfers(const std::vector<core::transfer::JobSnapshot>& jobs) const {
    return transfers::shown_of(transfer_watch, jobs);
  }
  // Follows a job submitted with its undo judgement: once it has ended, what
  // it leaves (a step, a barrier, or nothing when it changed nothing) goes
  // on the undo list.
  void follow_for_undo(core::transfer::JobWatch watch, file_undo::Judgement judgement, std::string title);
  // Records the followed jobs that have ended; the watch's every pass asks.
  void record_ended_for_undo();
  // Gives a notice to the last active window, else the notice window, else
  // the first; with no window at all it goes to the log.
  void deliver_notice(Notice notice);
  // "Stop and Quit": every job is cancelled and the application quits once
  // they have ended, or after 15 s whatever is still stopping.
  void stop_and_quit();
  // Tabs closed together, newest group last; at most 25 entries are kept.
  // The closed-tab list takes them too and is saved (never by a guest).
  void push_closed_group(std::vector<ClosedTabRecord> group);

  // --- state, by role ---
  app::settings_store::SettingsStore settings;
  std::shared_ptr<app::LayoutStore> layout;
  std::shared_ptr<app::SessionHistoryStore> history;
  // Not stored: the message of the last reopening that failed, the links
  // whose last reopening failed, and the write error of history.json the
  // log told last (none after a write went through).
  std::optional<std::string> history_error;
  std::set<std::string> history_failed;
  std::optional<std::string> history_write_error;
  // Loaded at install, also by a guest, which never saves it.
  std::shared_ptr<app::closed_tabs::ClosedTabs> closed_tabs;
  std::set<std::string> kept_texts;
  AppLog log;
  // The comparisons the log has announced, in the order it did.
  std::vector<LoggedSession> logged_sessions;
  // Filled at install, then read-only.
  std::shared_ptr<const CommandRegistry> commands = std::make_shared<const CommandRegistry>();
  std::shared_ptr<CommandHistoryStore> command_history = std::make_shared<CommandHistoryStore>();
  std::shared_ptr<KeyBindingOverrides> key_bindings = std::make_shared<KeyBindingOverrides>();
  std::vector<WindowEntry> windows;
  TransferEngineSlot transfer_engine;
  TransferWatch transfer_watch;
  // The file operations to take back, for every window; not saved.
  core::file_undo::UndoList undo_list;
  struct UndoFollow {
    core::transfer::JobWatch watch;
    file_undo::Judgement judgement;
    std::string title;
  };
  // In the order they were followed; a batch of ended ones is being recorded.
  std::vector<UndoFollow> undo_followed;
  bool undo_recording = false;
  std::optional<toolkit::WindowId> active_window;
  // Where application-wide notices go: the window opened last, and when it
  // closes the most recently opened of the others.
  std::optional<toolkit::WindowId> notice_window;
  // The tab being dragged, in whichever window.
  std::optional<TabDrag> tab_drag;
  // The tear-off under way; each start counts one generation, and a tick
  // of an older one stops.
  std::optional<TearOff> tear_off;
  uint64_t tear_off_generation = 0;
  std::optional<TearResume> tear_resume;
  SessionId last_session_id = 0;
  // The fetching of every repository open in a Repository tab, by its
  // common git folder; not saved.
  std::map<std::filesystem::path, RepoFetchState> repository_fetches;
  // Per session, the verdict senders of the clients waiting on it, in the
  // order they registered.
  std::map<SessionId, std::vector<base::Sender<ipc::protocol::Verdict>>> waiters;
  std::vector<std::vector<ClosedTabRecord>> closed_groups;
  std::shared_ptr<WakeHub> wake_hub = std::make_shared<WakeHub>();
  // The desktop's pickers and openers; none without a desktop (tests give
  // their own).
  std::shared_ptr<toolkit::NativeServices> native_services;
  bool guest = false;
  // Started without an instance endpoint: other launches cannot reach it.
  bool no_endpoint = false;
  // Set by the update check from its outcome; the title bar then leaves its
  // feedback button out.
  bool update_check_flag = false;
  // The command-line tool link, for every window: its last read state, a
  // refresh under way, an install or removal under way.
  std::optional<app::cli_tools::CliToolsStatus> cli_tools_status;
  bool cli_tools_refreshing = false;
  bool cli_tools_busy = false;
  CliToolsService cli_tools_service;
  FeedbackService feedback_service;
  MakerDetails maker = MakerDetails::of_build();
  // The same three for the file-manager item.
  std::optional<app::file_manager::FileManagerStatus> file_manager_status;
  bool file_manager_refreshing = false;
  bool file_manager_busy = false;
  FileManagerService file_manager_service;
  // Stop and Quit gave up waiting: the quit leaves the jobs stopping.
  bool transfers_abandoned = false;
  // The last workbench record written by any path (quit, window close, tick).
  std::optional<app::workbench_restore::WorkbenchRestore> last_workbench;
  // What launch restore kept back for the user to restore later.
  std::optional<app::workbench_restore::WorkbenchRestore> offered_workbench;
  bool autosave_scheduled = false;
  // Writes of workbench.json that reached the disk (tests and debugging).
  std::uint64_t workbench_writes = 0;
  float base_text_size = 0;
  float base_mono_size = 0;
  bool base_sizes_captured = false;

  toolkit::Application& application() const { return *application_; }

  struct Relay;

 private:
  explicit AppShell(app::settings_store::SettingsStore store) : settings(std::move(store)) {}
  friend class toolkit::App;
  void on_window_closed();
  void register_menu_actions();

  toolkit::Application* application_ = nullptr;
  std::shared_ptr<Relay> relay_;
  std::vector<toolkit::Subscription> hooks_;
};

}  // namespace quibra::ui
