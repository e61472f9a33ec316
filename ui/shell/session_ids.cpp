// Requests of other processes carried out in a window, the session ids
// reported for tabs, and the verdicts their waiting clients get.
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/chrome/log_lines.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/instance_request.h"

namespace quibra::ui {

using ipc::protocol::Verdict;

void UiRoot::handle_instance_request(InstanceRequest request, toolkit::Window& window) {
  bool wait = request.frame.wait;
  if (wait && std::holds_alternative<ipc::protocol::Explore>(request.frame.body))
    return std::move(request).reject(ipc::protocol::reason::kCannot, kExplorerWaitRefused);
  std::optional<app::QuibraURI> link = app::instance::uri_for_request(request.frame.body);
  if (!link) return std::move(request).accept(0);

  log_quietly(NoticeLevel::Info, fmt::format("Handed over by another launch: {}", log_lines::uri_line(*link)));
  RouteOutcome outcome = dispatch_incoming_uri(*link);
  if (auto* failed = std::get_if<RouteFailure>(&outcome))
    return std::move(request).reject(ipc::protocol::reason::kCannot, failed->text);

  SessionId id = 0;
  if (auto* here = std::get_if<RouteHere>(&outcome)) {
    window.platform_window().activate();
    window.refresh();
    id = session_id_for_tab(here->tab);
  } else {
    // Routing already brought the other window and its tab forward.
    id = std::get<RouteElsewhere>(outcome).session;
  }
  std::optional<base::Receiver<Verdict>> verdict;
  if (wait && id != 0) {
    auto [tx, rx] = base::bounded<Verdict>(1);
    shell->waiters[id].push_back(std::move(tx));
    verdict = std::move(rx);
  }
  std::move(request).accept(id, std::move(verdict));
}

SessionId UiRoot::session_id_for_tab(app::TabId tab) {
  auto [it, fresh] = session_ids.try_emplace(tab, 0);
  if (fresh) it->second = shell->next_session_id();
  return it->second;
}

void UiRoot::end_session_for_tab(app::TabId tab, Verdict verdict) {
  auto it = session_ids.find(tab);
  if (it == session_ids.end()) return;
  SessionId id = it->second;
  session_ids.erase(it);
  auto shows = [id](const UiRoot& root) {
    for (const auto& [_, other] : root.session_ids)
      if (other == id) return true;
    return false;
  };
  if (shows(*this)) return;
  for (const auto& root : shell->window_roots())
    if (&root.get() != this && shows(root.get())) return;
  auto found = shell->waiters.find(id);
  if (found == shell->waiters.end()) return;
  auto senders = std::move(found->second);
  shell->waiters.erase(found);
  // One try each: a client that went away, or a full slot, is skipped.
  for (auto& sender : senders) (void)sender.try_send(verdict);
}

TabSession UiRoot::take_tab_session(app::TabId tab) {
  TabSession moved;
  if (auto node = compare_tabs.extract(tab)) moved.compare = std::move(node.mapped());
  if (auto node = session_ids.extract(tab)) moved.session = node.mapped();
  moved_away_tabs.insert(tab);
  return moved;
}

void UiRoot::adopt_tab_session(app::TabId tab, TabSession moved) {
  if (moved.compare) compare_tabs.insert_or_assign(tab, std::move(*moved.compare));
  if (moved.session) session_ids.insert_or_assign(tab, *moved.session);
}

}  // namespace quibra::ui
