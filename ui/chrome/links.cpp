// Tab links: which comparison an explorer tab opened and which explorer a
// comparison came from, so comparing again reuses the tab. Per window, in
// memory only; a link never names another window's tab.
#include <utility>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::link_pair(app::TabId explorer, app::TabId comparison) {
  tab_links[explorer].comparison = comparison;
  tab_links[comparison].explorer = explorer;
}

std::expected<void, std::string> UiRoot::jump_to_comparison(app::TabId explorer, const app::QuibraURI& link,
                                                            bool new_tab) {
  const app::TabCollection& tabs = state.tabs();
  if (!new_tab)
    if (auto it = tab_links.find(explorer); it != tab_links.end() && it->second.comparison)
      if (const std::optional<size_t> at = tabs.index_of(*it->second.comparison)) {
        const app::TabId target = *it->second.comparison;
        if (!(tabs.tabs()[*at].link == link)) retarget_by_user(target, link);
        state.activate_tab(target);
        refresh();
        return {};
      }
  RouteOutcome routed = open_uri_anywhere(link);
  if (auto* failure = std::get_if<RouteFailure>(&routed)) return std::unexpected(std::move(failure->text));
  // A tab of another window gets no link.
  if (auto* here = std::get_if<RouteHere>(&routed)) link_pair(explorer, here->tab);
  refresh();
  return {};
}

void UiRoot::sweep_links() {
  if (tab_links.empty()) return;
  const app::TabCollection& tabs = state.tabs();
  const auto here = [&](const std::optional<app::TabId>& t) { return t && tabs.index_of(*t).has_value(); };
  std::map<app::TabId, TabLinks> kept;
  for (const auto& [tab, links] : tab_links) {
    if (!tabs.index_of(tab)) continue;
    TabLinks next;
    if (here(links.explorer)) next.explorer = links.explorer;
    if (here(links.comparison)) next.comparison = links.comparison;
    if (next.explorer || next.comparison) kept.emplace(tab, next);
  }
  tab_links = std::move(kept);
}

}  // namespace quibra::ui
