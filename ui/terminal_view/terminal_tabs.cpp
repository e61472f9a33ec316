/*
 * Runs the life of terminal tabs, from opening and starting a shell to closing it, and works out
 * what each tab shows meanwhile. A tab is added first and gets its session later: spawn_tab builds
 * a plan on the interface thread, start_terminal runs it in the background, and
 * terminal_start_landed puts the result into the tab found by its id. Output wakes the interface
 * through a channel whose receiver redraws once per burst. Decisions about bells, attention and
 * program lookups are functions that take the time as an argument, and the UiRoot methods carry
 * out their answers. The shared state is terminal_ui, where `active` may only be used as an index
 * after a check against the number of tabs.
 */
#include "ui/terminal_view/terminal_tabs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/terminal_host.h"
#include "base/version.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/notice.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/bundled_themes.h"
#include "ui/shell/shell.h"
#include "ui/shell/workbench_recording.h"
#include "ui/terminal_view/terminal_colors.h"
#include "ui/terminal_view/terminal_host.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::terminal_caption::CaptionSource;
using app::terminal_caption::TabMark;

namespace terminal_view {

// Set by the first fallback that is reported and not cleared here, so the warning appears once per
// process however many tabs fall back.
std::atomic<bool> HOST_FALLBACK_SAID{false};

namespace {

// The switch has no default, so a compiler can warn when a state is added; a value outside the
// enum falls through to none.
std::optional<app::terminal_caption::StatusState> caption_state(terminal::StatusState s) {
  using S = app::terminal_caption::StatusState;
  switch (s) {
    case terminal::StatusState::Idle: return S::AtRest;
    case terminal::StatusState::Working: return S::Working;
    case terminal::StatusState::Done: return S::Done;
    case terminal::StatusState::Blocked: return S::Waiting;
    case terminal::StatusState::Error: return S::Failed;
  }
  return std::nullopt;
}

std::optional<app::terminal_caption::BlockedOn> caption_blocked(std::optional<terminal::BlockedOn> b) {
  using B = app::terminal_caption::BlockedOn;
  if (!b) return std::nullopt;
  switch (*b) {
    case terminal::BlockedOn::Permission: return B::Permission;
    case terminal::BlockedOn::Question: return B::Question;
    case terminal::BlockedOn::Auth: return B::SignIn;
  }
  return std::nullopt;
}

}  // namespace

// Combines three independent facts: whether a program runs, how the last command ended, and the
// state the program reported. Without a session or a record the status stays empty, and without a
// command mark `last` keeps its default.
TabMark terminal_tab_mark(const TerminalTab& tab) {
  std::optional<app::terminal_caption::StatusState> status;
  if (tab.session)
    if (auto record = tab.session->status()) status = caption_state(record->state);
  app::terminal_caption::LastCommand last;
  if (tab.command_mark)
    last = tab.command_mark->failed_with ? app::terminal_caption::LastCommand::failed(*tab.command_mark->failed_with)
                                         : app::terminal_caption::LastCommand::succeeded();
  return app::terminal_caption::tab_mark(tab.program_running, last, status);
}

// "/usr/bin/fish" becomes "fish". A path that ends in a slash has an empty file name, so the whole
// string is used and the label is not blank.
std::string shell_label(const std::string& program) {
  std::string name = fs::path(program).filename().string();
  return name.empty() ? program : name;
}

std::string system_shell() {
  // SHELL set to an empty string counts as not set.
  if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
  return "/bin/sh";
}

// With "bash" and "bash 2" open the next one is "bash 3". The added space keeps a longer name such
// as "bashful" from being counted as a "bash".
std::string numbered_label(const std::string& base, const std::vector<TerminalTab>& tabs) {
  const std::string spaced = base + " ";
  const size_t count = size_t(std::ranges::count_if(
      tabs, [&](const TerminalTab& t) { return t.label == base || t.label.starts_with(spaced); }));
  return count == 0 ? base : fmt::format("{} {}", base, count + 1);
}

// Unseen marks are set before the throttle is tested, so a bell that comes too soon makes no sound
// but still marks its tab. With the bell off, or nothing ringing, neither the marks nor the time
// change.
BellAnswer answer_bell(TerminalUiState& state, const std::vector<size_t>& ringing, bool panel_shows,
                       app::settings::TerminalBell bell, Clock::time_point now) {
  using app::settings::TerminalBell;
  if (ringing.empty() || bell == TerminalBell::Off) return {};
  bool seen = false;
  for (size_t i : ringing) {
    // An index past the end is skipped rather than trusted, as tabs may have gone since it was
    // collected.
    if (i >= state.tabs.size()) continue;
    if (panel_shows && i == state.active)
      seen = true;
    else
      state.tabs[i].bell_unseen = true;
  }
  if (state.last_bell_at && now - *state.last_bell_at < kBellThrottle) return {};
  state.last_bell_at = now;
  BellAnswer out;
  out.attention = true;
  // Sound does not depend on whether the ringing tab is in view, whereas a flash needs `seen`,
  // because only the shown terminal can flash.
  out.sound = bell == TerminalBell::Sound || bell == TerminalBell::Both;
  out.flash = seen && (bell == TerminalBell::Flash || bell == TerminalBell::Both);
  return out;
}

bool attention_due(TerminalUiState& state, const std::vector<size_t>& changed, bool panel_shows,
                   Clock::time_point now) {
  if (changed.empty()) return false;
  // Nothing is due when the active tab is the only one that changed and the user has it in view;
  // one change in another tab is enough to go on. This return leaves the throttle's time alone, so
  // a later change elsewhere is not held back by it.
  if (panel_shows && std::ranges::all_of(changed, [&](size_t i) { return i == state.active; })) return false;
  if (state.last_attention_at && now - *state.last_attention_at < kAttentionThrottle) return false;
  state.last_attention_at = now;
  return true;
}

// Steps one tab's program lookup and returns when it wants the next look, or none if no timer is
// needed. `facts.idle` has three cases: empty (unknown, or no session) clears the tab, true also
// reports that the program has left, and false means a program is running.
std::optional<Clock::time_point> look_step(TerminalTab& tab, const LookFacts& facts, bool panel_open,
                                           Clock::time_point now) {
  auto reset = [&] {
    tab.foreground_program.reset();
    tab.program_looked_at.reset();
    tab.program_look_count = 0;
    tab.program_running = false;
  };
  if (!facts.idle) {
    reset();
    return std::nullopt;
  }
  if (*facts.idle) {
    // Called on each step that finds the shell idle, not just on the change from busy to idle.
    if (facts.program_left) facts.program_left();
    reset();
    return std::nullopt;
  }
  tab.program_running = true;
  // The running flag is set above even with the panel closed; only the lookup of the name is put
  // off until it opens.
  if (!panel_open) return std::nullopt;
  // Three quick gaps after the first look (0, 0.3, 0.6, 0.9 s), then 2 s.
  auto interval = [](uint32_t count) -> Clock::duration {
    // `count` is the number of looks already made. After looks 1, 2 and 3 the gap is the quick
    // one, and from the fourth on the later one.
    return count <= kQuickLooks ? Clock::duration(kFirstLookInterval) : Clock::duration(kLaterLookInterval);
  };
  const Clock::duration wait = interval(tab.program_look_count);
  // Called too early, as on a redraw for another reason, this only repeats the time already due
  // and does not use up a quick look.
  if (tab.program_looked_at && now - *tab.program_looked_at < wait) return *tab.program_looked_at + wait;
  tab.foreground_program = facts.foreground ? facts.foreground() : std::nullopt;
  // Stops at the maximum, since wrapping to 0 would bring the quick gaps back.
  if (tab.program_look_count < UINT32_MAX) ++tab.program_look_count;
  tab.program_looked_at = now;
  return now + interval(tab.program_look_count);
}

// Without a host the other overload never reads its second argument, so a placeholder error is
// passed and the shipped program is not looked up at all.
StartOutcome start_terminal(StartPlan plan) {
  if (!plan.host) return start_terminal(std::move(plan), std::unexpected(std::string()));
  return start_terminal(std::move(plan), terminal_host::shipped());
}

// Tries a hosted session first and falls back to a plain one. A missing shipped program, a failed
// staging and a failed spawn all end in `reason` and go on to the plain spawn, so a host problem
// alone does not cost the user the terminal. `session` may still hold an error afterwards.
StartOutcome start_terminal(StartPlan plan, const terminal_host::ShippedOrError& shipped) {
  StartOutcome out;
  if (plan.host) {
    std::optional<std::string> reason;
    if (!shipped) {
      reason = shipped.error();
    } else if (auto staged = terminal_host::stage(shipped->bytes, shipped->copies_dir); !staged) {
      reason = staged.error();
    } else {
      plan.host->host_program = *staged;
      // The options are not moved here because the plain spawn below needs them if this one fails.
      auto session = terminal::TerminalSession::spawn_hosted(plan.options, *plan.host);
      if (session) {
        out.session = std::move(session);
        out.hosted = true;
        return out;
      }
      reason = session.error().message;
    }
    out.fallback = std::move(reason);
  } else {
    // No host was asked for, so the reason, if any, is the one the plan brought along.
    out.fallback = std::move(plan.fallback);
  }
  out.session = terminal::TerminalSession::spawn(std::move(plan.options));
  return out;
}

}  // namespace terminal_view

namespace tv = terminal_view;

namespace {

// The redraw task: waits for a signal, drains the burst on the interface
// thread, redraws once and waits again; it ends when the view is gone or
// every sender has closed.
struct RedrawTask : std::enable_shared_from_this<RedrawTask> {
  // The receiving end of the wake channel; the messages carry no data, only the fact that
  // something happened.
  base::Receiver<std::monostate> rx;
  std::function<void(std::function<void()>)> post;
  std::function<bool()> redraw;

  // Registers for one signal, so it must be called again after each drain. Both callbacks hold the
  // task weakly: the state that owns it can go away at any moment, and a signal or posted call
  // that comes later then does nothing.
  void arm() {
    rx.on_ready([weak = weak_from_this()] {
      auto t = weak.lock();
      if (!t) return;
      t->post([weak] {
        auto t = weak.lock();
        if (!t) return;
        bool closed = false;
        // Takes out whatever has queued up, so a hundred signals cost one redraw. The loop leaves
        // on the first error, which is either an empty queue or a closed channel.
        for (;;) {
          auto got = t->rx.try_recv();
          if (got) continue;
          closed = got.error() == base::RecvError::Disconnected;
          break;
        }
        // A false from `redraw` means its view is gone; not arming again is what ends the task.
        if (closed || !t->redraw()) return;
        t->arm();
      });
    });
  }
};

}  // namespace

TerminalUiState TerminalUiState::make(std::function<void(std::function<void()>)> post, std::function<bool()> redraw) {
  TerminalUiState state;
  auto [tx, rx] = base::unbounded<std::monostate>();
  state.wake = std::move(tx);
  auto task = std::make_shared<RedrawTask>();
  task->rx = std::move(rx);
  task->post = std::move(post);
  task->redraw = std::move(redraw);
  // arm needs the task to be owned by a shared_ptr already, because weak_from_this would give an
  // empty pointer otherwise. The state becomes the lasting owner just below.
  task->arm();
  state.redraw_task = std::move(task);
  return state;
}

terminal::Wake TerminalUiState::wake_callback() const {
  // Each callback owns a copy of the sender, so the channel counts as closed only when the state
  // and the sessions' callbacks have all let go. A failed send is ignored, as there is nobody left
  // to redraw.
  return std::make_shared<const std::function<void()>>([tx = wake]() mutable { (void)tx.try_send(std::monostate{}); });
}

// ---- the root view's operations ----

std::string UiRoot::terminal_tab_label(const terminal::ShellChoice& shell) const {
  const std::string base = tv::shell_label(shell ? shell->program : tv::system_shell());
  return tv::numbered_label(base, terminal_ui.tabs);
}

namespace {

struct CaptionOf {
  std::string text;
  CaptionSource source;
};

// Gathers the facts for a tab's caption and returns which of them was chosen along with the text;
// the tooltip needs that source to avoid saying the same thing twice.
CaptionOf caption_of(const TerminalTab& tab, const std::optional<std::string>& name) {
  app::terminal_caption::CaptionFacts facts;
  facts.label = tab.label;
  facts.name = name;
  if (tab.session) {
    // The session's title is used only while a program runs, so one left behind by a finished
    // program does not stay as the caption.
    if (tab.program_running) facts.program_title = tab.session->program_title();
    facts.folder = tab.session->shell_state().folder;
  }
  facts.terminal_title = tab.foreground_program;
  facts.home = app::terminal_caption::home_folder();
  facts.busy = tab.program_running;
  auto [text, source] = app::terminal_caption::caption(facts);
  return {std::move(text), source};
}

}  // namespace

std::string UiRoot::terminal_tab_says(const TerminalTab& tab, const std::optional<std::string>& own_name) const {
  return caption_of(tab, own_name).text;
}

std::vector<std::string> UiRoot::terminal_tab_tooltip(const TerminalTab& tab, const std::string&) const {
  if (!tab.session) return {};
  const terminal::TerminalSession& session = *tab.session;
  const terminal::ShellState shell_state = session.shell_state();
  // The caption's first choice while a program runs is the program's own
  // title, its second the looked-up name: the tooltip leaves out the one shown.
  const CaptionSource shown = caption_of(tab, tab.own_name).source;
  terminal_view::TabTooltipInput in;
  // The two sides name these the other way round: the caption's Program is the title the program
  // set, which the tooltip holds in `title`, and the caption's Title is the looked-up name, which
  // the tooltip holds in `program`. Hence the swap; other sources pass unchanged.
  in.caption_shows = shown == CaptionSource::Program ? CaptionSource::Title
                     : shown == CaptionSource::Title ? CaptionSource::Program
                                                     : shown;
  in.shell = tab.shell ? tab.shell->program : tv::system_shell();
  in.folder = shell_state.folder;
  in.home = app::terminal_caption::home_folder();
  in.program = tab.foreground_program;
  if (tab.program_running) in.title = session.program_title();
  in.running = tab.program_running;
  if (session.listens_for_requests())
    in.closing = "Shell integration: full. The shell follows the folder, and inserts and runs files, without typing a command.";
  else if (shell_state.prompt_count > 0)
    in.closing = "Shell integration: prompt and folder only. Paths are typed; the shell is not moved.";
  else
    in.closing = "Shell integration: none. The shell does not report its prompt or its folder.";
  return terminal_view::terminal_tab_tooltip_lines(in);
}

std::vector<std::string> UiRoot::terminal_tab_status_lines(const TerminalTab& tab) const {
  if (!tab.session) return {};
  auto record = tab.session->status();
  if (!record) return {};
  app::terminal_caption::StatusFacts facts;
  // The name the program reported for itself wins over the one found by looking at the foreground
  // process.
  facts.program = record->app ? record->app : tab.foreground_program;
  facts.message = record->title;
  facts.state = tv::caption_state(record->state).value_or(app::terminal_caption::StatusState::AtRest);
  facts.blocked_on = tv::caption_blocked(record->blocked_on);
  facts.progress = record->progress;
  return app::terminal_caption::status_lines(facts);
}

void UiRoot::open_terminal_tab(terminal::ShellChoice shell) {
  // The label is made before the tab is added, or the new tab would count itself and the first
  // would be numbered 2.
  std::string label = terminal_tab_label(shell);
  TerminalTab& tab = terminal_ui.add(std::move(label));
  tab.shell = std::move(shell);
  terminal_ui.active = terminal_ui.tabs.size() - 1;
  workbench.open = true;
  // Written out only when the view really changes, so opening another tab in the terminal view
  // saves nothing here.
  if (workbench.view != PanelView::Terminal) {
    workbench.view = PanelView::Terminal;
    persist_workbench();
  }
  apply_debug_rule();
  terminal_ui.focus_pending = true;
  refresh();
}

// Starts a shell for the tab at `index` without blocking; the tab has no new session until
// terminal_start_landed runs. Everything the background work needs is copied or moved into it
// here.
void UiRoot::spawn_tab(size_t index, terminal::GridSize size) {
  if (index >= terminal_ui.tabs.size()) return;
  TerminalTab& tab = terminal_ui.tabs[index];
  // One start at a time per tab: a second request while the first is under way is dropped, so two
  // shells cannot land in the same tab.
  if (tab.starting) return;
  const auto snapshot = settings.snapshot();
  const app::settings::TerminalSettings& ts = snapshot.terminal;

  tv::StartPlan plan;
  plan.options.shell = tab.shell;
  if (terminal_ui.next_folder)
    plan.options.cwd = std::exchange(terminal_ui.next_folder, std::nullopt);
  else
    plan.options.cwd = app::terminal_caption::home_folder();
  plan.options.wake = terminal_ui.wake_callback();
  plan.options.env = {{"TERM_PROGRAM", std::string(tv::kTermProgram)},
                      {"TERM_PROGRAM_VERSION", std::string(base::kVersion)}};
  if (ts.shell_integration) {
    // The integration files go beside the settings file, or under the temporary folder when the
    // settings path has no parent.
    fs::path base = settings.path().has_parent_path() ? settings.path().parent_path() : fs::temp_directory_path();
    plan.options.integration_dir = terminal::integration::directory_for(base, base::kVersion);
  }
  plan.options.size = size;
  plan.options.scrollback = ts.kept_scrollback_lines();
  terminal::HostSpawn host;
  // Fresh for each start, so a respawned tab does not reuse the identity of the host it had
  // before.
  host.id = app::terminal_host::new_id();
  host.key = app::terminal_host::new_key();
  host.grace = tv::kHostGrace;
  host.ring_bytes = ts.host_ring_bytes();
  plan.host = host;

  const ThemeRegistryGlobal* themes = app_ ? app_->app().global<ThemeRegistryGlobal>() : nullptr;
  // Worked out here because the theme belongs to the interface thread; the colours travel with the
  // request and are applied when the session lands.
  terminal::Palette palette =
      app_ ? terminal_colors::terminal_palette(ts.colors, toolkit::theme::global(app_->app()),
                                               themes ? themes->registry.get() : nullptr)
                 .rgb
           : terminal::Palette{};
  // The id and not the index goes along, since closing a tab during the start moves the ones after
  // it.
  const uint64_t id = tab.id;
  const std::optional<fs::path> integration_dir = plan.options.integration_dir;
  tab.starting = true;
  ++terminal_starts_running;
  // Copied before the plan is moved into the background work below.
  last_terminal_plan = plan;
  // A starter that has been set replaces start_terminal; it is called off the interface thread.
  std::function<tv::StartOutcome(tv::StartPlan)> starter = terminal_starter;
  if (!starter) starter = [](tv::StartPlan p) { return tv::start_terminal(std::move(p)); };
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  app_->executor()
      .background<std::shared_ptr<tv::StartOutcome>>(
          [starter, plan = std::move(plan)](const base::CancellationToken&) mutable {
            return std::make_shared<tv::StartOutcome>(starter(std::move(plan)));
          },
          [self, id, host, integration_dir, palette](std::shared_ptr<tv::StartOutcome> outcome) {
            auto root = self.upgrade();
            if (!root) {
              // With the root gone no tab can take the session, so it is ended here and its shell
              // is not left running.
              if (outcome->session) outcome->session->end();
              return;
            }
            root->get().terminal_start_landed(id, std::move(*outcome), host, integration_dir, palette);
          })
      .detach();
}

void UiRoot::terminal_start_landed(uint64_t id, terminal_view::StartOutcome outcome, const terminal::HostSpawn& host,
                                   std::optional<fs::path> integration_dir, const terminal::Palette& palette) {
  // Counted down before the tab is looked for, so a start whose tab has closed is counted off as
  // well.
  if (terminal_starts_running > 0) --terminal_starts_running;
  auto at = terminal_ui.index_of(id);
  if (!at) {
    // The tab closed while its shell was starting.
    if (outcome.session) outcome.session->end();
    return;
  }
  TerminalTab& tab = terminal_ui.tabs[*at];
  tab.starting = false;
  if (outcome.session) {
    outcome.session->palette() = palette;
    tab.session = std::move(*outcome.session);
    // Set only for a session that really runs in a host. end_terminal_sessions goes by this to
    // tell which ones it may leave running.
    tab.host_id = outcome.hosted ? std::optional(host.id) : std::nullopt;
    tab.host_key = host.key;
    tab.integration_dir = std::move(integration_dir);
    tab.start_error.reset();
    shell::schedule_autosave(shell.get());
    // An insert that waited for this terminal is typed into it now.
    if (*at == terminal_ui.active && terminal_ui.pending_request) {
      // The request is taken out before it is typed, so it is inserted once. If the user has moved
      // to another tab, the condition above fails and the request stays pending.
      auto [request, targets] = *std::exchange(terminal_ui.pending_request, std::nullopt);
      terminal_type_insert(request, targets, true);
    }
    // The exchange is reached only when there is a fallback, so a hosted start does not use up the
    // one warning.
    if (outcome.fallback && !tv::HOST_FALLBACK_SAID.exchange(true))
      notify_user(plain_notice(fmt::format("Terminals will end when Quibra restarts to update: {}", *outcome.fallback),
                               NoticeLevel::Warning));
  } else {
    // The tab stays open with its error and no session; respawn_terminal clears the error and
    // tries again.
    tab.session.reset();
    tab.host_id.reset();
    tab.start_error = outcome.session.error().message;
  }
  refresh();
}

// Replaces the active tab's shell at the same grid size. The folder is not carried over: spawn_tab
// picks it as for any other start.
void UiRoot::respawn_terminal() {
  if (terminal_ui.active >= terminal_ui.tabs.size()) return;
  TerminalTab& tab = terminal_ui.tabs[terminal_ui.active];
  terminal::GridSize size = tv::kDefaultGrid;
  if (tab.session) {
    size = tab.session->size();
    // Taken out of the tab first, so the tab is already empty when the old session ends.
    std::optional<terminal::TerminalSession> old = std::exchange(tab.session, std::nullopt);
    old->end();
  }
  tab.host_id.reset();
  tab.start_error.reset();
  spawn_tab(terminal_ui.active, size);
  refresh();
}

void UiRoot::close_terminal_tab(size_t index) {
  TerminalUiState& tu = terminal_ui;
  if (index >= tu.tabs.size()) return;
  trace_seam(fmt::format("close_terminal_tab {}", index));
  // Moved out before the erase because the session still has to be ended. A tab whose shell is
  // still starting has none; its session is ended on landing, when the id is no longer found.
  TerminalTab tab = std::move(tu.tabs[index]);
  tu.tabs.erase(tu.tabs.begin() + std::ptrdiff_t(index));
  if (tab.session) tab.session->end();
  repository_terminal_tab_closed(index);
  shell::schedule_autosave(shell.get());
  if (!tu.tabs.empty()) {
    // With three tabs and the last active, closing index 1 moves `active` from 2 to 1, which is
    // the same tab. Closing the active tab selects the one to its left, or the new first one if it
    // was at 0.
    if (tu.active >= index && tu.active > 0) --tu.active;
    tu.active = std::min(tu.active, tu.tabs.size() - 1);
    tu.focus_pending = true;
  } else {
    // 0 is not a valid index now that the list is empty, so users of `active` must compare it with
    // the size.
    tu.active = 0;
    workbench.open = false;
    apply_debug_rule();
  }
  refresh();
}

bool UiRoot::panel_shows_terminals() const { return workbench.open && workbench.view == PanelView::Terminal; }

void UiRoot::publish_terminal_status(std::optional<toolkit::FocusId> focused) {
  app::TerminalStatus status;
  status.targets = terminal_targets();
  status.panel_shows_terminals = panel_shows_terminals();
  status.keys_in_terminal = status.panel_shows_terminals && focused && *focused == terminal_ui.focus.id();
  auto busy = [](const TerminalTab& t) {
    // Compared with false explicitly: an empty answer means unknown and does not count as busy.
    return t.session && t.session->is_idle() == std::optional<bool>(false);
  };
  status.any_busy = std::ranges::any_of(terminal_ui.tabs, busy);
  const TerminalTab* active =
      terminal_ui.active < terminal_ui.tabs.size() ? &terminal_ui.tabs[terminal_ui.active] : nullptr;
  // Hidden terminals count towards any_busy but not here, where the active one must also be in
  // view.
  status.active_busy = status.panel_shows_terminals && active && busy(*active);
  status.mouse_to_programs = active ? active->mouse_to_programs : true;
  if (active && active->session) {
    const terminal::MouseModes m = active->session->mouse_modes();
    status.mouse_reporting = m.report_clicks || m.report_drag || m.report_motion;
  }
  state.set_terminal_status(std::move(status));
}

void UiRoot::end_terminal_sessions(bool for_good) {
  // An ended host kills its shell; hosted terminals kept for the next start
  // are only detached, when their sessions go with the window.
  for (TerminalTab& tab : terminal_ui.tabs)
    if (tab.session && (for_good || !tab.host_id)) tab.session->end();
}

// The budget is shared by all tabs. Of 500 ms, a first tab that takes 200 leaves 300 for the
// second; once it is spent, the rest are still asked, with a wait of 0. The first one that has not
// left ends the check.
bool UiRoot::terminal_ends_have_left(std::chrono::milliseconds budget) {
  const auto start = std::chrono::steady_clock::now();
  for (const TerminalTab& tab : terminal_ui.tabs) {
    if (!tab.session) continue;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!tab.session->end_has_left(std::max(budget - spent, std::chrono::milliseconds(0)))) return false;
  }
  return true;
}

// Closes the panel only if the terminal has the focus. A shown terminal without it is focused
// instead, and a hidden one is opened and focused, so from elsewhere it takes two calls to close.
void UiRoot::toggle_terminal_panel() {
  toolkit::Window* w = window_;
  if (panel_shows_terminals()) {
    if (w && terminal_ui.focus.is_focused(*w)) {
      // A focus request still waiting would otherwise outlive the closing.
      terminal_ui.focus_pending = false;
      w->blur();
      workbench.open = false;
    } else {
      terminal_ui.focus_pending = true;
    }
  } else {
    workbench.open = true;
    if (workbench.view != PanelView::Terminal) {
      workbench.view = PanelView::Terminal;
      persist_workbench();
    }
    terminal_ui.focus_pending = true;
  }
  for (auto& [tab, s] : compare_tabs)
    if (s.handle && s.handle->debug_active()) s.handle->set_debug_active(false);
  refresh();
}

void UiRoot::ring_terminal_bell(const std::vector<size_t>& ringing) {
  const auto bell = settings.snapshot().terminal.bell;
  // Asked before the window check, so tabs are marked and the throttle runs even without a window.
  const tv::BellAnswer answer = tv::answer_bell(terminal_ui, ringing, panel_shows_terminals(), bell, now());
  if (!window_) return;
  if (answer.sound) window_->platform_window().ring_bell();
  if (answer.flash) {
    terminal_ui.flash_until = now() + tv::kFlashLength;
    // Nothing else is sure to redraw when the flash runs out, so the timer asks for it.
    app_->executor()
        .timer(tv::kFlashLength,
               [self = weak_self] {
                 if (auto r = self.upgrade()) r->get().refresh();
               })
        .detach();
  }
  if (answer.attention) window_->platform_window().request_attention();
}

void UiRoot::answer_terminal_status_changes(const std::vector<size_t>& changed) {
  if (tv::attention_due(terminal_ui, changed, panel_shows_terminals(), now()) && window_)
    window_->platform_window().request_attention();
}

// Clears the active tab's marks, but only while the terminals are in view; being the active tab of
// a hidden panel does not count as seen.
void UiRoot::mark_active_terminal_seen() {
  if (!panel_shows_terminals() || terminal_ui.active >= terminal_ui.tabs.size()) return;
  TerminalTab& tab = terminal_ui.tabs[terminal_ui.active];
  tab.bell_unseen = false;
  tab.command_mark.reset();
  if (tab.session) (void)tab.session->status_seen();
}

// Steps the lookup of all tabs and sets one timer for the earliest time any of them wants, rather
// than one per tab.
void UiRoot::look_at_terminal_programs() {
  const auto at = now();
  std::optional<tv::Clock::time_point> due;
  for (TerminalTab& tab : terminal_ui.tabs) {
    tv::LookFacts facts;
    if (tab.session) {
      // The pointer is only used by the lambdas during the look_step call below, while the tab
      // cannot move.
      terminal::TerminalSession* s = &*tab.session;
      facts.idle = s->is_idle();
      facts.foreground = [s] { return s->foreground_process(); };
      facts.program_left = [s] { (void)s->status_program_left(); };
    }
    if (auto next = tv::look_step(tab, facts, workbench.open, at)) due = due ? std::min(*due, *next) : *next;
  }
  // While a timer is pending no second one is set, even if a tab now wants an earlier look.
  if (!due || terminal_ui.look_scheduled || !app_) return;
  terminal_ui.look_scheduled = true;
  // Rounded up: 299.4 ms becomes 300. Cut down to 299, the timer could fire before the look is due
  // and have to be set again.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - at);
  app_->executor()
      .timer(std::max(wait, std::chrono::milliseconds(0)),
             [self = weak_self] {
               auto r = self.upgrade();
               if (!r) return;
               // Cleared before the refresh, or the next pass would believe a timer is still
               // pending and set none.
               r->get().terminal_ui.look_scheduled = false;
               r->get().refresh();
             })
      .detach();
}

}  // namespace quibra::ui
