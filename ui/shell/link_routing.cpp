// Where a link opens: a tab that already shows it, in this window or
// another, a new tab in place of the blank one, or nowhere with a reason.
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using app::QuibraURI;

RouteOutcome UiRoot::dispatch_incoming_uri(const QuibraURI& link) {
  if (auto* e = link.get<QuibraURI::Explore>()) return open_or_reroot_explorer(e->left, e->right, false);
  if (auto* r = link.get<QuibraURI::Repo>()) return open_repository_uri(r->path, r->select);
  return open_uri_anywhere(link);
}

RouteOutcome UiRoot::open_uri_anywhere(const QuibraURI& link) {
  if (auto found = shell->find_tab_elsewhere(link, this)) {
    UiRoot& other = found->root.get();
    other.state.activate_tab(found->tab);
    other.refresh();
    SessionId id = other.session_id_for_tab(found->tab);
    // A window that went meanwhile is passed over.
    if (toolkit::Window* w = app_->window(found->window)) w->platform_window().activate();
    return RouteElsewhere{id};
  }
  return open_uri_in_tab_from(link, false);
}

RouteOutcome UiRoot::open_uri_in_tab_from(const QuibraURI& given, bool from_record) {
  // The start screen is the explorer without roots.
  QuibraURI link = given.is<QuibraURI::Start>() ? QuibraURI{QuibraURI::Explore{}} : given;
  if (link.is<QuibraURI::Settings>()) {
    if (!from_record) record_history_open(link);
    return RouteHere{open_settings_tab(SettingsPage{SettingsPage::None})};
  }
  app::SessionContext context;
  if (from_record) {
    context = app::SessionResolver::resolve_recorded(link);
  } else {
    auto resolved = app::SessionResolver::resolve(link);
    if (!resolved) return RouteFailure{resolved.error().message()};
    context = std::move(*resolved);
  }
  const auto& tabs = state.tabs();
  bool shown = false;
  for (const app::Tab& t : tabs.tabs()) shown = shown || t.link == link;

  app::TabId id;
  if (tabs.active_tab().is_empty() && !shown)
    id = state.insert_tab_after(tabs.active_tab().id, link, std::move(context));
  else
    id = state.add_or_activate_tab(link, std::move(context));
  if (!from_record)
    record_history_open(link);
  else if (!compare_tabs.contains(id))
    restored_tabs.insert(id);
  refresh();
  return RouteHere{id};
}

}  // namespace quibra::ui
