/*
 * Reopens a recorded workbench at launch. restore_on_launch() loads and clears the record, drops
 * terminals whose hosts do not answer a short probe, then either restores everything or restores
 * the terminals and keeps the rest in the shell as an offer. restore_offered_workbench() takes the
 * offer out, opens the first recorded window's tabs in this window and posts the further windows
 * to the platform. open_recorded_tabs() handles one window and returns its failures, which become
 * a single notice while the reasons go to the log.
 */
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "app/workbench_restore.h"
#include "ipc/client.h"
#include "ipc/stream.h"
#include "ui/shell/open_workbench.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/workbench_recording.h"

namespace quibra::ui {

namespace wr = app::workbench_restore;
using app::TabId;

namespace {

// Covers one whole probe, waits and retries included. The probes run during launch, so a host that
// hangs can delay it by about this much.
constexpr std::chrono::milliseconds kHostProbeBound{100};

// Checked before the id is used to find a socket: sixteen characters, digits or lowercase a to f,
// so a slash, a dot or an uppercase letter is refused.
bool is_terminal_id(std::string_view id) {
  return id.size() == 16 && std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Connects and closes at once: nothing is sent, so a host that answers
// learns nothing of the key. A socket in the private folder may still be a
// link to another user's, hence the peer's uid.
bool terminal_host_answers(const wr::TerminalRestore& terminal) {
  if (!is_terminal_id(terminal.id)) return false;
  auto endpoint = terminal::host::endpoint_for(terminal.id);
  if (!endpoint) return false;
  auto addr = ipc::unix_address(endpoint->socket_path);
  if (!addr) return false;
  // Non-blocking, so that connect() cannot outlast the bound.
  ipc::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const auto deadline = std::chrono::steady_clock::now() + kHostProbeBound;
  // Kept from going negative, since poll() takes a negative timeout as no limit. Computed anew for
  // each wait, so signals and retries do not stretch the bound.
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  };
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      pollfd p{fd.get(), POLLOUT, 0};
      int ready;
      while ((ready = ::poll(&p, 1, left_ms())) < 0 && errno == EINTR) {
      }
      // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded. A
      // poll that timed out leaves `ready` at 0 and counts as no answer.
      int error = 0;
      socklen_t len = sizeof error;
      if (ready != 1 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
      break;
    }
    // A full backlog: a busy host, tried again within the bound.
    if (errno != EAGAIN || left_ms() == 0) return false;
    ::poll(nullptr, 0, std::min(5, left_ms()));
  }
  return ipc::client::check_peer_user(fd.get(), ::geteuid()).has_value();
}

namespace {

// Whether this start follows a restart to apply an update; the updater is
// not built yet.
bool restarted_for_update() { return false; }

}  // namespace

void UiRoot::restore_on_launch() {
  const auto path = wr::workbench_restore_path(shell->settings);
  auto loaded = wr::WorkbenchRestore::load(path);
  if (!loaded) return;
  (void)wr::clear(path);
  // Counted before the record is moved from, so that the log can say, for example, 2 of 3
  // terminals.
  const std::uint64_t total = loaded->record.terminal_count();
  wr::WorkbenchRestore record = std::move(loaded->record).retain_terminals(terminal_host_answers);
  const std::uint64_t kept = record.terminal_count();
  if (record.is_empty()) return;
  record.adopt_for(std::nullopt);
  // Counts only: the record also holds the hosts' keys.
  std::string line = fmt::format("Restore: {} tab(s) and {} of {} terminal(s) in the record, last written by {} at {}",
                                 record.tab_count(), kept, total, wr::writer_name(loaded->writer), loaded->written_at);
  // Printed first, because the next line moves the string away.
  std::fprintf(stderr, "%s\n", line.c_str());
  log_quietly(NoticeLevel::Info, std::move(line));

  // An immediate restore goes through the offer as well, so both cases share one path.
  if (settings.snapshot().workbench.on_launch == app::settings::OnLaunch::Restore || restarted_for_update()) {
    shell->offered_workbench = std::move(record);
    restore_offered_workbench();
    return;
  }
  // Both splits consume their record, hence the copy. With three tabs and two live terminals, the
  // terminals are restored now and the three tabs become the offer.
  wr::WorkbenchRestore copy = record;
  auto terminals = std::move(copy).terminals_alone();
  wr::WorkbenchRestore rest = std::move(record).without_terminals();
  // An empty remainder is not kept as an offer, so a later restore says that there is nothing to
  // restore.
  if (rest.is_empty())
    shell->offered_workbench.reset();
  else
    shell->offered_workbench = std::move(rest);
  if (terminals) restore_terminals(std::move(*terminals));
}

void UiRoot::restore_offered_workbench() {
  if (!shell->offered_workbench) {
    notify_user(plain_notice("Nothing to restore", NoticeLevel::Info));
    return;
  }
  // Taken out before anything opens, so a second call finds no offer. The reset is needed because
  // a moved-from optional still counts as filled.
  wr::WorkbenchRestore record = std::move(*shell->offered_workbench);
  shell->offered_workbench.reset();
  if (record.windows.empty()) return;
  const std::size_t failures = open_recorded_tabs(record.windows[0], true);
  refresh();
  report_restore_failures(failures);
  if (record.windows.size() < 2) return;

  // Further windows open after this update, each with its own placement.
  toolkit::Application* application = app_;
  // This window may be gone before the posted work runs, hence the weak handle; in that case no
  // further window opens.
  app_->platform().post([application, weak_first = weak_self, record = std::move(record)]() mutable {
    auto first = weak_first.upgrade();
    if (!first) return;
    auto sh = first->get().shell;
    std::optional<toolkit::WindowId> to_activate;
    for (std::size_t i = 1; i < record.windows.size(); ++i) {
      auto root = app_shell::open_workbench(*application, sh,
                                            WindowLaunch{.start = std::nullopt, .geometry = record.windows[i].geometry, .launch = false});
      if (!root) continue;
      const std::size_t failed = root->get().open_recorded_tabs(record.windows[i], true);
      if (auto still = weak_first.upgrade()) still->get().report_restore_failures(failed);
      // A placed window is where it was left; without a placement the last
      // window opened would otherwise stay in front.
      const auto& placed = record.windows[i].geometry;
      if (i == record.active_window && (!placed || placed->display_key.empty())) to_activate = root->get().window_id();
    }
    if (!to_activate) return;
    // Menu actions and links go to it at once, before the window system says it is active.
    sh->active_window = *to_activate;
    if (toolkit::Window* w = application->window(*to_activate)) w->platform_window().activate();
  });
}

std::size_t UiRoot::open_recorded_tabs(const wr::WindowRestore& window, bool announce) {
  std::size_t failures = 0;
  // One entry per recorded tab, empty where no tab opened here, so that window.active still fits
  // as an index: with tabs A, B and C, B failing and active 2, opened[2] is C.
  std::vector<std::optional<TabId>> opened;
  // Adds the empty entry itself, so a caller only goes on to the next tab.
  auto fail = [&](const std::string& reason) {
    log_quietly(NoticeLevel::Info, fmt::format("Restore: {}", reason));
    ++failures;
    opened.push_back(std::nullopt);
  };
  for (const wr::TabRestore& recorded : window.tabs) {
    app::QuibraURI link;
    std::optional<app::stage_restore::StageRestore> stage;
    std::optional<FollowerEntry> follows;
    std::optional<PendingExplorerRestore> explorer;
    if (const auto* c = std::get_if<wr::TabRestore::Compare>(&recorded.tab)) {
      auto parsed = app::QuibraURI::parse(c->uri);
      if (!parsed) {
        fail(parsed.error().message());
        continue;
      }
      link = std::move(*parsed);
      stage = c->stage;
      follows = c->follows;
    } else if (const auto* e = std::get_if<wr::TabRestore::Explore>(&recorded.tab)) {
      app::QuibraURI::Explore target;
      if (e->roots.left) target.left = *e->roots.left;
      if (e->roots.right) target.right = *e->roots.right;
      link.target = std::move(target);
      explorer = PendingExplorerRestore::of(*e);
    } else {
      const auto& r = std::get<wr::TabRestore::Repository>(recorded.tab);
      // Opened directly and not through a link, so this branch does its own pinning and
      // bookkeeping.
      auto repo_tab = open_repository_with_restore(r.path, r.select, {r.link, r.select, r.filter_tip, r.first_parent});
      if (!repo_tab) {
        fail(repo_tab.error());
        continue;
      }
      if (recorded.pinned()) state.set_tab_pinned(*repo_tab, true);
      opened.push_back(*repo_tab);
      continue;
    }
    RouteOutcome outcome = open_uri_in_tab_from(link, true);
    const auto* here = std::get_if<RouteHere>(&outcome);
    if (const auto* failed = std::get_if<RouteFailure>(&outcome)) {
      fail(failed->text);
      continue;
    }
    // The link was routed, but to no tab in this window: not a failure, yet nothing here to pin,
    // activate or check.
    if (!here) {
      opened.push_back(std::nullopt);
      continue;
    }
    // The compare state takes the remembered view when it is built.
    if (stage && !compare_tabs.contains(here->tab)) pending_restores.insert_or_assign(here->tab, *stage);
    // The panels take their places when the tab is first drawn.
    if (explorer && !explorer_tabs.contains(here->tab)) pending_explorer_restores.insert_or_assign(here->tab, *explorer);
    if (recorded.pinned()) state.set_tab_pinned(here->tab, true);
    if (follows) follower_tabs.insert_or_assign(here->tab, *follows);
    opened.push_back(here->tab);
  }
  // A recorded index past the end, or one whose tab did not open, leaves the active tab as it is.
  if (window.active < opened.size() && opened[window.active]) state.activate_tab(*opened[window.active]);
  restore_terminals(window.panel);
  std::vector<TabId> tabs;
  for (const auto& tab : opened)
    if (tab) tabs.push_back(*tab);
  check_recorded_tabs(tabs, announce);
  refresh();
  return failures;
}

void UiRoot::report_restore_failures(std::size_t count) {
  if (count == 0) return;
  notify_user(plain_notice(fmt::format("Could not restore {} tab(s); the log has the reasons", count),
                           NoticeLevel::Warning));
}

}  // namespace quibra::ui
