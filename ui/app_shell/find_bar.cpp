// The find bar's builders come with the bar's own work; until then the bar
// draws nothing and says what it was asked, and the status only carries a
// query's compile error.
#include "ui/app_shell/find_bar.h"

#include <fmt/format.h>

#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

namespace find_bar {

Status find_status(const view::search::PairSearchState& search) {
  if (const auto& error = search.compile_error()) return {*error, true};
  return {};
}

}  // namespace find_bar

void UiRoot::pump_replace_all(app::TabId) {}

void UiRoot::find_reveal(app::TabId tab, const view::search::HitRef<core::model::FileAlignId>& hit) {
  trace_seam(fmt::format("find reveal {} {} {}", tab.value, hit.owner.value, hit.side));
}

toolkit::AnyElement UiRoot::find_bar_element(app::TabId, const find_bar::Status& status, size_t total,
                                             view::search::SearchSpec spec, const find_bar::Options& o,
                                             toolkit::Window&) {
  trace_seam(fmt::format("find bar \"{}\" [{}{}] total {} hex {} diff {} narrow {} replace {} results {}", spec.query.text,
                         status.text, status.error ? " (error)" : "", total, o.hex_kind, o.differences_only, o.narrow,
                         o.replace_open, o.results));
  return nullptr;
}

}  // namespace quibra::ui
