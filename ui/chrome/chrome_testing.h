#pragma once
// Windows of the real shell whose compare tabs hold sessions that the test
// publishes itself: failures, warnings and settling come when it says.
#include <memory>
#include <string>
#include <vector>

#include "ui/compare_tabs/session_model.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {

class ChromeTest : public ShellTest {
 protected:
  using SessionSnapshot = core::coordinator::snapshot::SessionSnapshot;
  using SessionHandle = core::coordinator::handle::SessionHandle;

  // A session handle whose snapshots the test stores.
  struct Published {
    std::shared_ptr<base::AtomicSlot<SessionSnapshot>> slot;
    std::shared_ptr<SessionHandle> handle;
    void publish(SessionSnapshot s) const { slot->store(std::move(s)); }
  };
  Published published_handle() {
    auto shared = core::coordinator::handle::SessionShared::fresh();
    Published p{shared.snapshot, nullptr};
    auto [tx, rx] = core::coordinator::handle::command_queue();
    command_sinks.push_back(std::move(rx));
    p.handle = std::shared_ptr(SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    return p;
  }
  // The tab's compare state over a new published session and a model of
  // its own, caught up with the model's binding.
  Published tab_with_session(UiRoot& root, app::TabId tab) {
    Published p = published_handle();
    CompareTabState s;
    s.handle = p.handle;
    s.model = SessionModel::create(p.handle, {folder("a"), folder("b")}, {}, 0);
    s.generation_seen = s.model->generation();
    root.compare_tabs.insert_or_assign(tab, std::move(s));
    return p;
  }
  // A window with one compare tab over a published session, behind a
  // settings tab, in a shell installed for it.
  struct OneSession {
    toolkit::Entity<UiRoot> root;
    app::TabId tab;
    Published session;
    std::string title;
  };
  OneSession window_with_session() {
    install();
    auto root = open();
    const app::TabId tab = add_compare(root.get(), "a", "b");
    Published session = tab_with_session(root.get(), tab);
    show_settings(root.get());
    std::string title = title_of(root.get(), tab);
    return {std::move(root), tab, std::move(session), std::move(title)};
  }
  app::TabId add_compare(UiRoot& root, const std::string& left, const std::string& right) {
    auto link = compare(left, right);
    return root.state.add_tab(link, app::SessionContext::from_uri(link));
  }
  std::string title_of(const UiRoot& root, app::TabId tab) {
    return root.state.tabs().tabs()[*root.state.tabs().index_of(tab)].title();
  }
  // A settings tab in front, so that no compare view reads the hand-made
  // sessions.
  void show_settings(UiRoot& root) {
    root.state.add_tab(app::QuibraURI{app::QuibraURI::Settings{}}, app::SessionContext{app::SettingsContext{}});
  }
  // A loaded snapshot of an empty comparison, its scan done and nothing
  // left to check.
  static SessionSnapshot settled() {
    SessionSnapshot s = SessionSnapshot::initial();
    s.load.value = core::coordinator::snapshot::LoadProgress::Ready{
        std::make_shared<const core::model::Session>(), std::make_shared<const core::align::SessionStatuses>()};
    s.scan_done = true;
    return s;
  }
  static SessionSnapshot with_warnings(std::vector<std::string> warnings) {
    SessionSnapshot s = SessionSnapshot::initial();
    s.warnings = std::make_shared<const std::vector<std::string>>(std::move(warnings));
    return s;
  }
  static SessionSnapshot failing(std::string why) {
    SessionSnapshot s = SessionSnapshot::initial();
    s.load.value = core::coordinator::snapshot::LoadProgress::Failed{std::make_shared<const std::string>(std::move(why))};
    return s;
  }

  // The log's texts, oldest first.
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const AppLogEntry& e : shell->get().log.entries()) out.push_back(*e.text);
    return out;
  }
  size_t logged_starting(std::string_view prefix) {
    size_t n = 0;
    for (const std::string& line : logged()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // The messages of the window's toasts, oldest first.
  static std::vector<std::string> toasts(UiRoot& root) {
    std::vector<std::string> out;
    for (const auto& e : root.notifications.list().entries()) out.push_back(e.notification.message);
    return out;
  }
  // The path in the last frame's dump of the element whose id is `id`.
  std::string path_of(const UiRoot& root, const std::string& id) {
    for (const std::string& p : dump_paths(root))
      if (p == id || p.ends_with("/" + id)) return p;
    ADD_FAILURE() << "no element " << id;
    return id;
  }
  // Hears the window's seams into `seams`, in order.
  void trace(UiRoot& root) {
    root.seam_trace = [this](std::string call) { seams.push_back(std::move(call)); };
  }
  std::vector<std::string> seams;
};

}  // namespace quibra::ui::testing
