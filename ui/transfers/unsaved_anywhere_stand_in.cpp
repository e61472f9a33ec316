// Stands in for the explorer's gathering of unsaved files across windows
// until it lands.
#include "base/path.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

namespace fs = std::filesystem;

// Two sources are joined for each window. Explorer tabs get the path handed down to their own
// search; for compare tabs each unsaved file's path is rebuilt and tested here. A file open in
// several places may be listed more than once.
std::vector<std::pair<core::model::FileId, fs::path>> UiRoot::unsaved_under_anywhere(const fs::path& path) const {
  std::vector<std::pair<core::model::FileId, fs::path>> out;
  for (const auto& window : shell->window_roots()) {
    const UiRoot& r = window.get();
    for (const auto& [tab, state] : r.explorer_tabs)
      for (uint8_t side = 0; side < 2; ++side)
        for (auto& hit : r.explorer_unsaved_under(tab, side, path)) out.push_back(std::move(hit));
    for (const auto& [tab, state] : r.compare_tabs) {
      const std::optional<std::array<fs::path, 2>> roots = r.compare_tab_roots(tab);
      if (!roots) continue;
      const std::array<std::optional<fs::path>, 2> host = selection_elsewhere::host_roots(*roots);
      // One side with a host root is enough to go on; files of the other side are skipped below,
      // before a path is built for them.
      if (!host[0] && !host[1]) continue;
      const std::optional<ReadyCompare> ready = r.ready_compare(tab);
      if (!ready || !ready->session) continue;
      const core::model::Session& session = *ready->session;
      const std::array<fs::path, 2> both{host[0].value_or(fs::path()), host[1].value_or(fs::path())};
      for (const EditorFocus& f : r.tab_unsaved_files(tab)) {
        // The range test must come first, as host has two elements.
        if (f.side > 1 || !host[f.side]) continue;
        // A file index the session does not hold is skipped: with 4 files, index 4 is already out
        // of range.
        if (f.file.index() >= session.side(core::model::SideId{f.side}).files.size()) continue;
        fs::path file = open_in_tab::file_path(session, both, f.side, f.file);
        if (base::has_leading_components(file, path)) out.emplace_back(f.file, std::move(file));
      }
    }
  }
  return out;
}

}  // namespace quibra::ui
