// Replace All across a compare tab's files: at once when every file with
// matches is open; else a question, then either the closed pairs opened,
// searched, replaced like open files and closed again, or, past what
// unsaved edits hold, the files rewritten on disk by a background job.
#include <algorithm>
#include <ranges>

#include "ui/app_shell/ui_root.h"
#include "view/stage.h"

namespace quibra::ui {

using core::model::FileAlignId;
using core::model::SideId;

namespace {

// Both sides' find results of the pair are complete.
bool searched_through(const view::search::PairSearchState& search, FileAlignId pair) {
  const view::search::PairSearch* e = search.entry(pair);
  return e && std::ranges::all_of(e->progress, [](const view::search::SideScan& s) {
           return std::holds_alternative<view::search::side_scan::Done>(s);
         });
}

}  // namespace

void UiRoot::replace_all(app::TabId tab) {
  if (explorer_tabs.contains(tab)) {
    trace_seam(fmt::format("explorer replace all {}", tab.value));
    return;
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  CompareTabState& s = it->second;
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const core::model::Session& session = *ready->session;
  const std::vector<FileAlignId> found = stage.found_files();
  const auto closed = [&](FileAlignId pair) {
    return !stage.is_expanded(pair) &&
           !(pair.index() < session.file_aligns.size() && session.file_align(pair).ghost);
  };
  if (std::ranges::none_of(found, closed)) return replace_all_now(tab, 0);
  if (!s.multi_search || s.multi_search->scan.progress().state == 0) {
    notify_user(plain_notice("Still searching the tab's files: nothing replaced yet", NoticeLevel::Info));
    return;
  }

  const std::array<bool, 2> read_only{side_is_read_only(tab, 0), side_is_read_only(tab, 1)};
  std::vector<find_replace::FoundPair> pairs;
  pairs.reserve(found.size());
  for (FileAlignId pair : found) {
    if (pair.index() >= session.file_aligns.size()) continue;
    const std::optional<view::stage::SideHits> hits = stage.file_hits(pair);
    if (!hits) continue;
    find_replace::FoundPair f{pair, *hits, read_only, {}, closed(pair), ready->dirty.contains(pair)};
    const core::model::FileAlign& align = session.file_align(pair);
    for (uint8_t side = 0; side < 2; ++side)
      if (align.sides[side]) f.sizes[side] = session.side(SideId{side}).file(*align.sides[side]).size;
    pairs.push_back(std::move(f));
  }
  find_replace::ReplaceAllPlan plan = find_replace::compare_plan(tab, pairs);
  if (plan.writes_files && stage.search.spec().query.mode == core::search_query::QueryMode::Hex) {
    notify_user(plain_notice("A hex query is not replaced in files that are not open", NoticeLevel::Warning));
    return;
  }
  // A new Replace All replaces a waiting plan.
  replace_all_plan = std::move(plan);
  refresh();
}

void UiRoot::replace_all_confirmed() {
  trace_seam("replace all confirmed");
  dialogs.replace_all_question = false;
  if (!replace_all_plan || replace_all_plan->started) return;
  if (replace_all_plan->writes_files) {
    const app::TabId tab = replace_all_plan->tab;
    replace_all_plan.reset();
    start_direct_write(tab);
    refresh();
    return;
  }
  replace_all_plan->started = now();
  const app::TabId tab = replace_all_plan->tab;
  if (explorer_tabs.contains(tab)) {
    trace_seam(fmt::format("explorer replace all confirmed {}", tab.value));
  } else if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    const std::vector<FileAlignId> pairs = replace_all_plan->pairs;
    for (FileAlignId pair : pairs)
      if (compare_tabs.contains(tab) && !compare_tabs.at(tab).stage.aligned.is_expanded(pair))
        aligned_toggle_pair(tab, pair);
  }
  refresh();
}

void UiRoot::pump_replace_all(app::TabId tab) {
  if (!replace_all_plan || replace_all_plan->tab != tab || !replace_all_plan->started) return;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const view::search::PairSearchState& search = it->second.stage.aligned.search;
  std::set<FileAlignId> waiting;
  for (FileAlignId pair : replace_all_plan->pairs)
    if (!searched_through(search, pair)) waiting.insert(pair);
  if (!waiting.empty() && now() - *replace_all_plan->started < find_replace::kOpenWait) {
    multi_search_wake();
    return;
  }
  std::vector<FileAlignId> opened = std::move(replace_all_plan->pairs);
  replace_all_plan.reset();
  // The pairs close once their edits are sent: a pair closed with unsaved
  // edits stays open in its session, one closed before them would not. A
  // pair told as left is left whole, even where partly searched.
  replace_all_now(tab, waiting.size(), std::move(opened), waiting);
}

void UiRoot::collapse_replaced(app::TabId tab, const std::vector<FileAlignId>& pairs) {
  for (FileAlignId pair : pairs) {
    auto it = compare_tabs.find(tab);
    if (it == compare_tabs.end()) return;
    if (it->second.stage.aligned.is_expanded(pair)) aligned_toggle_pair(tab, pair);
  }
}

void UiRoot::start_direct_write(app::TabId tab) {
  if (replace_job) {
    notify_user(plain_notice("A Replace All is already running in this tab", NoticeLevel::Info));
    return;
  }
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) {
    if (explorer_tabs.contains(tab)) trace_seam(fmt::format("explorer replace in files {}", tab.value));
    return;
  }
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  CompareTabState& s = it->second;
  if (!ready || !s.handle) return;
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const view::search::SearchSpec& spec = stage.search.spec();
  const std::array<bool, 2> scoped = multi_search::sides_of(spec.sides);
  const std::array<bool, 2> sides{scoped[0] && !side_is_read_only(tab, 0), scoped[1] && !side_is_read_only(tab, 1)};

  // What each file was when the search in all files read it.
  find_replace::SearchedIdentities searched;
  if (s.multi_search) {
    const std::vector<multi_search::Owner> owners = s.multi_search->owners->list();
    for (const core::search_scan::FileHits& h : s.multi_search->scan.results_from(0))
      if (h.identity && h.index < owners.size()) searched.emplace(owners[h.index], *h.identity);
  }
  // Every file is read from disk, open ones too: those without edits are
  // reloaded by their session once rewritten, and those with edits are no
  // targets at all.
  const auto snapshot = ready->snapshot;
  const std::array<std::pair<std::filesystem::path, core::vfs::SharedVfs>, 2> places{
      std::pair{snapshot->places[0].root, snapshot->places[0].vfs},
      std::pair{snapshot->places[1].root, snapshot->places[1].vfs}};
  const core::search_scan::ScanPlan planned = core::search_scan::plan_session_scan(
      *ready->session, places, {}, stage.root.value_or(core::model::FolderAlignId{0}), sides,
      [&](FileAlignId pair) { return stage.file_hits(pair).has_value() && !ready->dirty.contains(pair); },
      spec.differences_only);
  core::replace::ReplaceRequest request;
  request.query = spec.query;
  request.replacement = replace_input.text();
  request.targets = find_replace::write_targets(
      planned.targets, planned.origins, [&](FileAlignId pair) { return stage.file_hits(pair); }, searched);
  request.threads = find_replace::kWriteWorkers;
  request.keep_case = layout && layout->snapshot().find.keep_case;
  std::expected<core::replace::ReplaceJob, std::string> job = core::replace::ReplaceJob::start(std::move(request));
  if (!job) {
    notify_user(plain_notice(fmt::format("Not replaced: {}", job.error()), NoticeLevel::Warning));
    return;
  }
  replace_job = find_replace::RunningReplace{find_replace::work_of(std::move(*job)), tab};
  multi_search_wake();
}

}  // namespace quibra::ui
