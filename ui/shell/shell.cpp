/*
 * Builds the one shell object the windows share, then runs it on the interface thread until the
 * application quits. install() loads the stores, publishes a weak ShellHandle that AppShell::of
 * reads, and keeps its event subscriptions in hooks_. Other threads reach the shell only through
 * two small shared objects, Relay and WakeHub, whose pointers the destructor clears under their
 * mutexes. The menu, the transfer loop and "Stop and Quit" all lead to request_quit, which either
 * asks something and returns or ends the application. The transfer loop is a timer that sets
 * itself again while jobs run, feeding notices, the log and the row marks of each window.
 */
#include "ui/shell/shell.h"

#include <algorithm>
#include <cstdio>

#include "fmt/format.h"

#include "app/history.h"
#include "app/layout.h"
#include "toolkit/window.h"
#include "ui/commands/keybindings_store.h"
#include "ui/frame/ui_root.h"
#include "ui/places/history_view.h"
#include "ui/shell/workbench_recording.h"
#include "ui/transfers/texts.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/tab_strip/tab_tear_off.h"
#include "ui/tab_strip/tab_menu.h"

namespace quibra::ui {

using toolkit::Entity;
using toolkit::KeyHooks;
using toolkit::Window;

// Settings change on any thread (the store's file watcher included); the
// interface thread hears of a burst once. The listener never waits: it sets
// a flag and, when the flag was clear, posts one task that clears it.
struct AppShell::Relay {
  std::mutex mu;  // guards app and platform against the shell going away
  toolkit::App* app = nullptr;
  toolkit::Platform* platform = nullptr;
  std::atomic<bool> pending{false};

  static void changed(const std::shared_ptr<Relay>& self) {
    // The exchange both tests and sets the flag, so of ten changes in quick succession only the
    // first goes on to post; the other nine return here without touching the mutex.
    if (self->pending.exchange(true)) return;
    std::lock_guard lock(self->mu);
    if (!self->platform) return;
    // The task holds the relay weakly, so a queued task does not keep it alive past the shell.
    self->platform->post([weak = std::weak_ptr<Relay>(self)] {
      auto relay = weak.lock();
      if (!relay) return;
      // Cleared before the revision is set, so a change arriving while observers react posts a new
      // task instead of being swallowed by this one.
      relay->pending.store(false);
      if (relay->app) relay->app->set_global(SettingsRevision{});
    });
  }
};

namespace {

// An older settings file kept the recent links itself: they move into the
// history, and saving the settings drops the list from the file.
void import_legacy_history(AppShell& s) {
  // The links have to be read before save_now below, since that save removes them from the same
  // file.
  auto uris = app::history::legacy_recent_session_uris(s.settings.path());
  if (uris.empty()) return;
  (void)s.history->import_legacy_uris(uris);
  (void)s.settings.save_now();
}

}  // namespace

bool links_equal(const app::QuibraURI& a, const app::QuibraURI& b) { return a == b; }

// Stops at kDockMenuItems accepted links, not at that many entries read. With compare links at
// positions 1, 3, 4, 6, 7 and 9 the result holds the first five of them, and position 9 is never
// parsed.
std::vector<DockMenuItem> dock_menu_items(std::span<const HistoryEntryLink> newest_first) {
  std::vector<DockMenuItem> items;
  for (const HistoryEntryLink& entry : newest_first) {
    if (items.size() == kDockMenuItems) break;
    auto link = app::QuibraURI::parse(entry.uri);
    if (!link || !link->is<app::QuibraURI::Compare>()) continue;
    items.push_back({history_view::entry_labels(entry.uri).first, entry.uri});
  }
  return items;
}

// The order matters: the relay exists before the store is moved into the shell, the commands are
// registered before the key bindings are loaded against them, and application_ is set before the
// hooks that use it. The global handle is weak, so the returned Entity is what the caller has to
// keep.
Entity<AppShell> AppShell::install(toolkit::Application& application, app::settings_store::SettingsStore store,
                                   std::span<const CommandGroup> groups) {
  toolkit::App& app = application.app();
  app.set_global(SettingsRevision{});

  auto relay = std::make_shared<Relay>();
  relay->app = &app;
  relay->platform = &application.platform();
  // A weak capture leaves ownership with this function and later with relay_. A change reported
  // after the relay has gone finds nothing and does nothing.
  store.on_change([weak = std::weak_ptr<Relay>(relay)] {
    if (auto r = weak.lock()) Relay::changed(r);
  });
  Entity<AppShell> shell = app.create<AppShell>(std::move(store));
  AppShell& s = shell.get();
  auto commands = std::make_shared<CommandRegistry>();
  register_command_groups(*commands, groups);
  s.commands = commands;
  s.layout = std::make_shared<app::layout::LayoutStore>(app::layout::LayoutStore::load_default(s.settings));
  s.history = std::make_shared<app::history::SessionHistoryStore>(
      app::history::SessionHistoryStore::load_default(s.settings));
  // A read-only profile (a guest's) keeps its history as it is.
  s.history->set_read_only(s.settings.read_only());
  // Runs after the history is loaded and its read-only flag is set, because the import goes
  // through that store.
  import_legacy_history(s);
  // The overrides are read against the command registry, so it has to be filled by now.
  s.key_bindings = std::make_shared<KeyBindingOverrides>(
      keybindings_store::load_keybinding_overrides(s.settings.path(), *s.commands));
  s.command_history = std::make_shared<CommandHistoryStore>(
      CommandHistoryStore::load_with_limit(s.settings.path(), kCommandHistoryLimit));
  // A guest reads both files and writes neither.
  s.command_history->set_read_only(s.settings.read_only());
  s.command_history->write_in_background(application);
  s.closed_tabs = std::make_shared<app::closed_tabs::ClosedTabs>(
      app::closed_tabs::ClosedTabs::load(app::closed_tabs::closed_tabs_path(s.settings)));
  s.application_ = &application;
  s.transfer_engine = TransferEngineSlot::over(core::transfer::TransferEngine{});
  // Until these two pointers are set, WakeHub::post returns false and drops its task.
  s.wake_hub->platform = &application.platform();
  s.wake_hub->app = &application;
  s.relay_ = relay;
  s.hooks_.push_back(smooth_scroll::follow_setting(s.settings));
  // Makes AppShell::of work from here on; the hooks and the autosave below get weak references as
  // well, so none of them prolongs the shell's life.
  app.set_global(ShellHandle{shell.downgrade()});

  s.register_menu_actions();
  tab_drag::install_escape(application, s.hooks_);
  tab_tear_off::install_quit_release(application, s.hooks_);
  tab_menu::install_menu_keys(application, s.hooks_);
  shell::start_autosave(application.platform(), shell.downgrade());
  // Last work before the program ends: transfers stop first, then the terminals, then the
  // workbench is recorded and the command history flushed.
  s.hooks_.push_back(application.on_quit([weak = shell.downgrade()](toolkit::Application&) {
    auto sh = weak.upgrade();
    if (!sh) return;
    // No window is left to ask about running transfers: they stop here, and
    // each ends at its next item rather than half written.
    if (sh->get().transfer_engine.busy() && !sh->get().transfers_abandoned) {
      // Cancel comes before the wait, otherwise wait_all would sit through the full length of each
      // job. The wait blocks the interface thread; after "Stop and Quit" has given up,
      // transfers_abandoned skips it.
      sh->get().transfer_engine.cancel_all();
      sh->get().transfer_engine.wait_all();
    }
    shell::end_terminals(sh->get());
    shell::record_workbench(sh->get(), shell::Writer::Quit, std::nullopt);
    sh->get().command_history->flush();
  }));
  s.hooks_.push_back(application.on_window_closed([weak = shell.downgrade()](toolkit::WindowId, toolkit::Application&) {
    if (auto sh = weak.upgrade()) sh->get().on_window_closed();
  }));
  return shell;
}

// True means the task was queued, not that it will run: if the shell goes before the task's turn,
// the task is dropped silently.
bool WakeHub::post(std::function<void(toolkit::Application&)> task) {
  // Held across the platform's post, so the destructor cannot clear the pointer between the test
  // and the call.
  std::lock_guard lock(mu);
  if (!platform) return false;
  platform->post([weak = weak_from_this(), task = std::move(task)]() mutable {
    auto hub = weak.lock();
    if (!hub) return;
    toolkit::Application* target = nullptr;
    {
      // The lock covers only the read of the pointer. Running the task under it would deadlock as
      // soon as the task itself called post, because the mutex is not recursive.
      std::lock_guard l(hub->mu);
      target = hub->app;
    }
    // The shell goes on the interface thread, where this runs: it cannot go
    // while the task does.
    if (target) task(*target);
  });
  return true;
}

AppShell::~AppShell() {
  {
    // Waits for a post in progress on another thread; later ones see null and return false.
    std::lock_guard lock(wake_hub->mu);
    wake_hub->platform = nullptr;
    wake_hub->app = nullptr;
  }
  // relay_ is set only near the end of install, so a shell destroyed before that has no relay to
  // detach.
  if (!relay_) return;
  std::lock_guard lock(relay_->mu);
  relay_->app = nullptr;
  relay_->platform = nullptr;
}

// Gives none both when no handle was set and when the shell behind it is already destroyed, so
// callers need a single test.
std::optional<Entity<AppShell>> AppShell::of(toolkit::App& app) {
  auto* handle = app.global<ShellHandle>();
  if (!handle) return std::nullopt;
  return handle->shell.upgrade();
}

void AppShell::register_menu_actions() {
  KeyHooks& keys = KeyHooks::of(application_->app());
  // Looks the window up at each call, because the active window changes during the life of the
  // hooks. Copied into the menu hook below.
  auto active_root = [this]() -> std::optional<Entity<UiRoot>> {
    if (!active_window) return std::nullopt;
    return root_of(*active_window);
  };
  hooks_.push_back(keys.on_action("menu::MenuCommand", [this, active_root](Window& w) {
    auto root = active_root();
    const std::string* id = w.action_data<std::string>();
    if (!root || !id) return;
    UiRoot& r = root->get();
    // A one-time mark: the command it names is swallowed once and the mark is cleared. A different
    // command runs normally and leaves the mark in place.
    if (r.skip_once_menu_command == *id) {
      r.skip_once_menu_command.reset();
      return;
    }
    // The command is only queued on the active window's root here; a second one arriving before it
    // is taken replaces it.
    r.queued_menu_command = QueuedMenuCommand{*id, 0};
    // A menu command closes whatever in-window menu was open.
    r.close_menu_bar();
    r.refresh();
  }));
  hooks_.push_back(keys.on_action("menu::Quit", [this](Window&) { request_quit(); }));
  hooks_.push_back(keys.on_action("menu::Minimize", [this](Window&) {
    if (!active_window) return;
    if (Window* w = application_->window(*active_window)) w->platform_window().minimize();
  }));
  hooks_.push_back(keys.on_action("menu::Zoom", [this](Window&) {
    if (!active_window) return;
    if (Window* w = application_->window(*active_window)) w->platform_window().toggle_maximized();
  }));
  hooks_.push_back(keys.on_action("menu::BringAllToFront", [this](Window&) { application_->activate(); }));
  hooks_.push_back(keys.on_action("menu::Hide", [this](Window&) { application_->hide(); }));
  hooks_.push_back(keys.on_action("menu::HideOthers", [this](Window&) { application_->hide_others(); }));
  hooks_.push_back(keys.on_action("menu::ShowAll", [this](Window&) { application_->unhide_others(); }));
}

// Safe to call repeatedly, and the quit paths rely on that: each call judges the state anew, so a
// question answered in the meantime no longer holds it up. Running transfers are asked about
// first, then unsaved tabs.
void AppShell::request_quit() {
  // Without an active window there is nobody to ask, so the quit goes on and the on_quit hook
  // stops the jobs.
  if (transfer_engine.busy() && active_window && !transfers_abandoned) {
    if (auto root = root_of(*active_window)) {
      root->get().transfer_quit_asked = true;
      root->get().refresh();
      return;
    }
  }
  // Unsaved edits are never dropped by a quit: they are saved, or each
  // window holding some asks in turn.
  std::vector<Entity<UiRoot>> unsaved;
  for (auto& root : window_roots())
    if (!root->unsaved_tabs().empty()) unsaved.push_back(root);
  if (unsaved.empty()) return application_->quit();

  // One window without a save handler is enough to rule out silent saving for all of them; then
  // the asking path below is taken.
  const bool can_save_all = std::all_of(unsaved.begin(), unsaved.end(), [](const Entity<UiRoot>& r) {
    return bool(r->editing.auto_save_all);
  });
  if (settings.snapshot().editor.save_on_focus_loss && can_save_all) {
    struct Saves {
      size_t left = 0;
      bool failed = false;
    };
    // The count is complete before the first save starts, so a save that answers at once cannot
    // bring it to zero early. With three windows it goes 3, 2, 1, 0 and only the last answer may
    // quit.
    auto saves = std::make_shared<Saves>(Saves{unsaved.size(), false});
    toolkit::Application* app = application_;
    for (auto& root : unsaved)
      root->editing.auto_save_all([saves, app](bool saved) {
        // A failure sticks: later successes still count down but can no longer lead to the quit.
        saves->failed = saves->failed || !saved;
        if (--saves->left > 0 || saves->failed) return;
        // Every save succeeded; a failure has its notice and the
        // application keeps running.
        app->platform().post([app] { app->quit(); });
      });
    return;
  }
  // Only the first window is raised and given its list of unsaved tabs. The flags tell its bulk
  // close to leave the window open and carry the quit on.
  UiRoot& first = unsaved.front().get();
  if (toolkit::Window* w = application_->window(first.window_id())) w->platform_window().activate();
  first.bulk_close = first.unsaved_tabs();
  first.bulk_close_closes_window = false;
  first.bulk_close_continues_quit = true;
  first.refresh();
}

void AppShell::quit_when_done(std::set<core::transfer::JobId> ended) {
  transfer_watch.waiting = std::move(ended);
  // The loop may have ended with the last job: the answer starts it again.
  watch_transfers();
}

void AppShell::withdraw_quit() { transfer_watch.waiting.reset(); }

namespace {

constexpr std::chrono::milliseconds kTransferTick{250};
constexpr std::chrono::seconds kStopBound{15};

// One pass of the loop. It holds the shell weakly between passes and arms the next timer itself,
// so passes never overlap and the loop ends when the shell is gone or the engine is idle.
void poll_transfers(toolkit::WeakEntity<AppShell> weak) {
  auto sh = weak.upgrade();
  if (!sh) return;
  AppShell& shell = sh->get();
  TransferTick tick = shell.transfer_tick();
  if (tick.waited == Waited::AllDone) {
    // Cleared before request_quit, since that may only ask about unsaved edits and leave the
    // program running; watch_transfers can then start a new loop.
    shell.transfer_watch.polling = false;
    // The normal quit: it still asks about unsaved edits.
    shell.request_quit();
    return;
  }
  // Some awaited jobs did not finish, so the window is raised for the user to see the notices
  // delivered next.
  if (tick.waited == Waited::SomeUnfinished && shell.active_window)
    if (Window* w = shell.application().window(*shell.active_window)) w->platform_window().activate();
  for (Notice& notice : tick.notices) shell.deliver_notice(std::move(notice));
  for (auto& root : shell.window_roots()) root->refresh();
  if (tick.busy) shell.application().executor().timer(kTransferTick, [weak] { poll_transfers(weak); }).detach();
}

// The tab's transfers as its window's row marks read them.
std::vector<compare_tab::FollowedTransfer> followed_in(const UiRoot& root, const TransferWatch& watch,
                                                      const core::transfer::TransferSnapshot& snapshot) {
  std::vector<compare_tab::FollowedTransfer> out;
  for (const TabTransfer& t : watch.transfers) {
    // The watch covers the tabs of every window; this keeps those that stand in the given one.
    if (!root.state.tabs().index_of(t.tab)) continue;
    auto live = watch.live.find(t.job);
    if (live == watch.live.end()) continue;
    auto job = std::find_if(snapshot.jobs.begin(), snapshot.jobs.end(),
                            [&](const core::transfer::JobSnapshot& j) { return j.id == t.job; });
    // A job no longer in the snapshot counts as not moving, so a finished job's missing kind does
    // no harm.
    const bool moves = job != snapshot.jobs.end() && job->kind == core::transfer::JobKind::Move;
    const bool running = live->second.running;
    // Copy and move jobs have two sides, a delete has one. A delete passes running where a copy
    // passes false, as it removes its rows' files just as a move does.
    if (t.copy_sides)
      out.push_back(compare_tab::FollowedTransfer::make(t.tab, t.copy_sides->first, t.copy_sides->second,
                                                        moves && running, running, live->second.current, t.paths,
                                                        live->second.failures));
    else if (t.delete_side)
      out.push_back(compare_tab::FollowedTransfer::make(t.tab, *t.delete_side, std::nullopt, running, running,
                                                        live->second.current, t.paths, {}));
  }
  return out;
}

}  // namespace

TransferTick AppShell::transfer_tick() {
  // Comes before the early return below, so ended jobs are recorded for undo even when no tab
  // follows a transfer.
  record_ended_for_undo();
  std::vector<LogLine> lines;
  TransferTick tick = transfers::tick(transfer_watch, transfer_engine, application_->platform().now(), lines);
  for (LogLine& line : lines) log.record(line.level, std::move(line.text));
  // The marks need each job's kind; the engine's list is read again only
  // while a compare tab follows a job.
  if (transfer_watch.transfers.empty() && std::none_of(windows.begin(), windows.end(), [](const WindowEntry& e) {
        auto r = e.root.upgrade();
        return r && !r->get().followed_transfers.empty();
      }))
    return tick;
  const core::transfer::TransferSnapshot snapshot = transfer_engine.snapshot();
  for (auto& root : window_roots()) {
    auto followed = followed_in(root.get(), transfer_watch, snapshot);
    // Skipped only if nothing was marked and nothing is now. An empty result over old marks is
    // still assigned, which removes them.
    if (followed.empty() && root->followed_transfers.empty()) continue;
    root->followed_transfers = std::move(followed);
  }
  return tick;
}

// Each step falls through when the window's root is gone, not just when no window id is set.
void AppShell::deliver_notice(Notice notice) {
  std::optional<Entity<UiRoot>> target;
  if (active_window) target = root_of(*active_window);
  if (!target && notice_window) target = root_of(*notice_window);
  if (!target) {
    auto roots = window_roots();
    if (!roots.empty()) target = roots.front();
  }
  if (target) return target->get().notify_user(std::move(notice));
  log.record(notice.level, notice.log_line());
}

// Two racing tasks, the wait for the engine and a timer, share one flag; the first to finish asks
// for the quit and the other does nothing.
void AppShell::stop_and_quit() {
  transfer_engine.cancel_all();
  // Each job stops at its next item; the quit waits for that off the
  // interface thread, for at most 15 s, and then goes the normal way, which
  // still asks about unsaved edits. Copies write through part files, so a
  // job cut short leaves no half-written file under its name.
  struct Once {
    bool done = false;
  };
  auto once = std::make_shared<Once>();
  // The background task gets its own copy of the slot and so never touches the shell from another
  // thread.
  TransferEngineSlot engine = transfer_engine;
  toolkit::Application* app = application_;
  application_->executor()
      .background<bool>(
          [engine](const base::CancellationToken&) {
            engine.wait_all();
            return true;
          },
          [app, once](bool) {
            if (std::exchange(once->done, true)) return;
            // The shell is looked up again instead of capturing this, as it may have been
            // destroyed during the wait.
            if (auto s = AppShell::of(app->app())) s->get().request_quit();
          })
      .detach();
  application_->executor()
      .timer(std::chrono::duration_cast<std::chrono::milliseconds>(kStopBound),
             [app, once] {
               if (std::exchange(once->done, true)) return;
               auto s = AppShell::of(app->app());
               if (!s) return;
               AppShell& shell = s->get();
               size_t stopping = 0;
               for (const auto& job : shell.transfer_engine.snapshot().jobs)
                 if (transfers::has_not_ended(job)) ++stopping;
               const std::string line = fmt::format("Quitting with {} transfer jobs still stopping", stopping);
               std::fprintf(stderr, "%s\n", line.c_str());
               shell.log.record(NoticeLevel::Warning, line);
               // Has to be set before request_quit: the jobs are still busy, and without it the
               // quit would ask about them again and the on_quit hook would wait for them without
               // a bound.
               shell.transfers_abandoned = true;
               shell.request_quit();
             })
      .detach();
}

void AppShell::watch_transfers() {
  // The flag allows one loop at a time; a second call while it runs changes nothing.
  if (std::exchange(transfer_watch.polling, true)) return;
  auto* handle = application_->app().global<ShellHandle>();
  if (!handle) return;
  auto weak = handle->shell;
  application_->executor().timer(kTransferTick, [weak] { poll_transfers(weak); }).detach();
}

// Compares the entries with the windows still open rather than taking the closed id, so it also
// drops any entry left over from an earlier close.
void AppShell::on_window_closed() {
  std::vector<toolkit::WindowId> open = application_->windows();
  auto is_open = [&](toolkit::WindowId id) { return std::find(open.begin(), open.end(), id) != open.end(); };
  std::erase_if(windows, [&](const WindowEntry& e) { return !is_open(e.window); });
  if (active_window && !is_open(*active_window))
    active_window = windows.empty() ? std::nullopt : std::optional(windows.back().window);
  // The list keeps the order the windows opened in.
  if (notice_window && !is_open(*notice_window))
    notice_window = windows.empty() ? std::nullopt : std::optional(windows.back().window);
  // Linux has no windowless application: the last window ends the program.
  if (windows.empty()) application_->quit();
}

// The first entry with the id decides; if its root is gone the answer is none.
std::optional<Entity<UiRoot>> AppShell::root_of(toolkit::WindowId window) const {
  for (const WindowEntry& e : windows)
    if (e.window == window) return e.root.upgrade();
  return std::nullopt;
}

std::vector<Entity<UiRoot>> AppShell::window_roots() const {
  std::vector<Entity<UiRoot>> roots;
  for (const WindowEntry& e : windows)
    if (auto r = e.root.upgrade()) roots.push_back(std::move(*r));
  return roots;
}

// Compares roots by address, so a null excluded_root leaves out no window. The first match in
// opening order wins.
std::optional<TabElsewhere> AppShell::find_tab_elsewhere(const app::QuibraURI& link, const UiRoot* excluded_root) const {
  for (const WindowEntry& e : windows) {
    auto root = e.root.upgrade();
    if (!root || &root->get() == excluded_root) continue;
    for (const app::Tab& tab : root->get().state.tabs().tabs())
      if (links_equal(tab.link, link)) return TabElsewhere{e.window, std::move(*root), tab.id};
  }
  return std::nullopt;
}

// With two or more windows the jobs still have a window to show them, so only closing the last one
// can strand them.
bool AppShell::closing_strands_jobs() const {
  if (windows.size() >= 2) return false;
  return transfer_engine.busy();
}

void AppShell::record_workbench(std::string_view writer, std::optional<toolkit::WindowId> closing) {
  // Any text other than "quit" and "tick" is recorded as a window close.
  shell::Writer kind = writer == "quit" ? shell::Writer::Quit
                       : writer == "tick" ? shell::Writer::Tick
                                          : shell::Writer::WindowClose;
  shell::record_workbench(*this, kind, closing);
}

void AppShell::push_closed_group(std::vector<ClosedTabRecord> group) {
  if (group.empty()) return;
  if (closed_tabs) {
    std::vector<std::pair<app::closed_tabs::TabRestore, std::optional<app::closed_tabs::Place>>> tabs;
    // The tabs are copied, because the same group is moved into closed_groups afterwards.
    for (const ClosedTabRecord& r : group)
      tabs.emplace_back(r.tab, app::closed_tabs::Place{r.pinned, r.index});
    closed_tabs->push_group(std::move(tabs));
    // A guest's list changes in memory only; the file stays as it was.
    if (!guest) (void)closed_tabs->save(app::closed_tabs::closed_tabs_path(settings));
  }
  closed_groups.push_back(std::move(group));
  // Counts tabs, not groups. Groups of 1 and 23 plus a new one of 3 make 27: the first group goes
  // entirely, the second shrinks to 22, and 25 remain. A single group of 30 loses its own first
  // five.
  size_t total = 0;
  for (const auto& g : closed_groups) total += g.size();
  // The oldest entries go first; a group may lose only part of itself.
  while (total > kClosedTabsKept) {
    auto& oldest = closed_groups.front();
    oldest.erase(oldest.begin());
    --total;
    // Emptied groups are removed at once and empty ones are refused on entry, so the front group
    // always has a first element to erase.
    if (oldest.empty()) closed_groups.erase(closed_groups.begin());
  }
}

void AppShell::refresh_dock_menu() {
  // Linux has no dock menu to give the list to.
  std::vector<HistoryEntryLink> history_entries;
  if (history)
    for (const auto& e : history->entries()) history_entries.push_back({e.uri});
  (void)dock_menu_items(history_entries);
}

}  // namespace quibra::ui
