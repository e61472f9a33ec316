#pragma once
// The kind of the window's active tab, which the when-tests of the tab-bound
// command groups read.
#include <type_traits>
#include <variant>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

// The tab contexts are declared in the order of the kinds.
static_assert(std::is_same_v<std::variant_alternative_t<0, app::SessionContext::Value>, app::CompareSessionContext> &&
              std::is_same_v<std::variant_alternative_t<1, app::SessionContext::Value>, app::ExplorerContext> &&
              std::is_same_v<std::variant_alternative_t<2, app::SessionContext::Value>, app::SettingsContext> &&
              std::is_same_v<std::variant_alternative_t<3, app::SessionContext::Value>, app::RepositoryContext>);
inline TabKind active_tab_kind(const UiRoot& root) {
  return TabKind(root.state.tabs().active_tab().context.value.index());
}

}  // namespace quibra::ui
