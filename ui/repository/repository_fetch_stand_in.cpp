// The fetch scheduler's entries that the tab's requests call, until it
// lands: the keep-fetching switch is kept in the layout as it will be.
#include "app/layout.h"
#include "base/utf8.h"
#include "fmt/format.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {

std::string fetch_key_of(const std::filesystem::path& repository) { return base::to_valid_utf8(repository.string()); }

}  // namespace

uint32_t UiRoot::repository_fetch_interval(const std::filesystem::path& repository) const {
  if (layout) {
    const auto stored = layout->snapshot().repository_auto_fetch;
    if (auto it = stored.find(fetch_key_of(repository)); it != stored.end()) return it->second;
  }
  return settings.snapshot().repository.auto_fetch;
}

void UiRoot::repository_toggle_auto_fetch(app::TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  const std::filesystem::path path = it->second.panel.path;
  const uint32_t current = repository_fetch_interval(path);
  const uint32_t next = current == 0 ? settings.snapshot().repository.keep_fetching_minutes() : 0;
  if (layout) layout->update([&](app::layout::Layout& l) { l.repository_auto_fetch[fetch_key_of(path)] = next; });
  if (current == 0) repository_fetch_now(tab, true);
  refresh();
}


}  // namespace quibra::ui
