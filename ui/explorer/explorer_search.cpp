// An explorer tab's search in files: one walk per tab over the current
// folders of its shown panels. A changed key waits 250 ms without a further
// change before it replaces the walk, which keeps feeding the panels until
// then; results are only pulled, by cursor, so the frame never waits.
#include "core/session/explorer.h"
#include "ui/editing/multi_search.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace {

// The key of the tab's current find, over the panels it may walk.
ExplorerSearchKey explorer_search_key_of(const ExplorerTabState& s) {
  const view::search::SearchSpec& spec = s.search.spec();
  ExplorerSearchKey key;
  key.text = spec.query.text;
  key.match_case = spec.query.case_sensitive;
  key.whole_word = spec.query.whole_word;
  key.kind = spec.query.mode;
  std::array<std::optional<multi_search::PanelPlace>, 2> places;
  for (size_t side = 0; side < 2; ++side) {
    const std::optional<ExplorerPanel>& p = s.panels[side];
    if (!p || !p->panel) continue;
    const view::explorer::ExplorerPanel& model = *p->panel;
    places[side] = multi_search::PanelPlace{model.root_path, model.folder_paths[model.cwd.index()], p->show_all};
  }
  std::optional<uint32_t> hidden;
  if (s.panel_closed) hidden = uint32_t(s.closed_side);
  key.walks = multi_search::panels_walked(places, spec.sides, hidden);
  return key;
}

}  // namespace

void UiRoot::pump_explorer_multi_search(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  const view::search::SearchSpec& spec = s.search.spec();
  for (auto& p : s.panels)
    if (p && p->panel) p->panel->set_found_narrowing(spec.matches_only);

  if (!s.find_bar_open || !s.search.compiled() || spec.query.text.empty()) {
    s.multi_search.reset();
    s.search_key.reset();
    for (auto& p : s.panels)
      if (p && p->panel) p->panel->clear_found();
    return;
  }

  ExplorerSearchKey key = explorer_search_key_of(s);
  bool waiting = false;
  if (s.multi_search && s.multi_search->key == key) {
    // Typed back to what runs: a key left waiting would later start
    // without its quiet time.
    s.search_key.reset();
  } else {
    // A key seen again keeps its first instant.
    if (!s.search_key || !(s.search_key->key == key)) s.search_key = PendingExplorerSearch{key, now()};
    if (now() - s.search_key->since < multi_search::kSettle) {
      if (!s.multi_search) {
        multi_search_wake();
        return;
      }
      waiting = true;
    } else {
      const app::settings::Settings settings_now = settings.snapshot();
      std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
      if (s.coordinator) snapshot = s.coordinator->snapshot();
      std::vector<core::search_scan::WalkRoot> roots;
      std::vector<uint32_t> root_sides;
      for (const multi_search::PanelWalk& walk : key.walks) {
        const ExplorerPanel& p = *s.panels[walk.panel];
        auto filter = std::make_shared<core::filter::FileFilter>(core::filter::FileFilter::empty());
        if (!walk.place.show_all)
          if (auto compiled = core::filter::FileFilter::compile(settings_now.explorer_filter().config))
            *filter = std::move(*compiled);
        std::vector<std::pair<core::model::FileId, core::content::ContentSnapshot>> open;
        if (snapshot)
          for (const auto& [file, content] : snapshot->panels[walk.panel].contents) open.emplace_back(file, content);
        const view::explorer::ExplorerPanel& model = *p.panel;
        auto contents = multi_search::open_contents(
            std::move(open), [&model](core::model::FileId f) -> std::optional<std::filesystem::path> {
              if (f.index() >= model.file_paths.size()) return std::nullopt;
              return model.file_paths[f.index()];
            });
        roots.push_back({walk.place.root, walk.place.folder, p.vfs, std::move(filter), std::move(contents)});
        root_sides.push_back(walk.panel);
      }
      // The old walk stops before the new one starts: one walk per tab.
      s.multi_search.reset();
      s.search_key.reset();
      auto scan = core::search_scan::SearchScan::start_walk(spec.query, std::move(roots), multi_search::kWorkers);
      if (!scan) {
        for (auto& p : s.panels)
          if (p && p->panel) p->panel->clear_found();
        return;
      }
      s.multi_search.emplace(ExplorerMultiSearch{std::move(key), std::move(*scan), std::move(root_sides), 0, 0});
      for (size_t side = 0; side < 2; ++side) {
        auto& p = s.panels[side];
        if (!p || !p->panel) continue;
        const bool walked = std::ranges::find(s.multi_search->root_sides, uint32_t(side)) !=
                            s.multi_search->root_sides.end();
        if (walked) p->panel->begin_found();
        else p->panel->clear_found();
      }
    }
  }

  ExplorerMultiSearch& m = *s.multi_search;
  const bool finished = m.scan.progress().state != 0;
  const std::vector<core::search_scan::WalkedHits> found = m.scan.walked_from(m.cursor);
  m.cursor += found.size();
  for (const core::search_scan::WalkedHits& f : found) {
    if (f.root >= m.root_sides.size()) continue;
    auto& p = s.panels[m.root_sides[f.root]];
    if (!p || !p->panel) continue;
    p->panel->add_found(f.path, view::stage::FileHitCount{f.hits, f.capped, false});
    ++m.found_files;
  }
  if (!finished || waiting) multi_search_wake();
}

}  // namespace quibra::ui
