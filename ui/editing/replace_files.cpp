// Replace All across a compare tab's files: at once when every file with
// matches is open; else a question, then either the closed pairs opened,
// searched, replaced like open files and closed again, or, past what
// unsaved edits hold, the files rewritten on disk by a background job.
#include <algorithm>
#include <mutex>
#include <ranges>

#include "base/invariant.h"
#include "base/thread_name.h"
#include "ui/frame/ui_root.h"
#include "view/stage.h"
#include "ui/editing/find_replace.h"
#include "ui/editing/multi_search.h"
#include "app/layout.h"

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

// What the direct write's plan reads, taken on the interface thread.
struct WritePlanInput {
  std::shared_ptr<const core::model::Session> session;
  std::array<std::pair<std::filesystem::path, core::vfs::SharedVfs>, 2> places;
  std::array<bool, 2> sides{};
  core::model::FolderAlignId root{0};
  bool changed_only = false;
  view::stage::FileHits hits;
  std::set<FileAlignId> dirty;
  std::vector<multi_search::Owner> owners;
  std::vector<core::search_scan::FileHits> results;
  core::replace::ReplaceRequest request;  // without its targets
};

// The targets planned, then the job started, on a thread of its own: the
// window polls a job that is running from the start and counts its files
// once they are known. A stop before the job starts stops it as it starts.
class PlannedWrite final : public find_replace::ReplaceWork {
 public:
  find_replace::ReplaceProgress progress() const override {
    std::lock_guard lock(mutex_);
    return job_ ? job_->progress() : find_replace::ReplaceProgress{};
  }
  std::vector<find_replace::ReplaceFailure> failures() const override {
    std::lock_guard lock(mutex_);
    return job_ ? job_->failures() : std::vector<find_replace::ReplaceFailure>{};
  }
  void cancel() const override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (job_) job_->cancel();
  }

  // Holds the work only to hand it its job: a window that let it go
  // meanwhile gets none started.
  static void run(const std::weak_ptr<PlannedWrite>& weak, WritePlanInput in) {
    // Files with unsaved edits are no targets at all; open ones without
    // are read from disk, and reloaded by their session once rewritten.
    const auto hits_of = [&](FileAlignId pair) -> std::optional<view::stage::SideHits> {
      const auto it = in.hits.find(pair);
      if (it == in.hits.end() || in.dirty.contains(pair)) return std::nullopt;
      return it->second;
    };
    // What each file was when the search in all files read it.
    find_replace::SearchedIdentities searched;
    for (const core::search_scan::FileHits& h : in.results)
      if (h.identity && h.index < in.owners.size()) searched.emplace(in.owners[h.index], *h.identity);
    const core::search_scan::ScanPlan planned = core::search_scan::plan_session_scan(
        *in.session, in.places, {}, in.root, in.sides, [&](FileAlignId pair) { return hits_of(pair).has_value(); },
        in.changed_only);
    in.request.targets = find_replace::write_targets(planned.targets, planned.origins, hits_of, searched);
    if (weak.expired()) return;
    std::expected<core::replace::ReplaceJob, std::string> job = core::replace::ReplaceJob::start(std::move(in.request));
    // Its query was checked before the plan was handed over.
    QUIBRA_INVARIANT(job.has_value(), "a checked replace job starts");
    const std::shared_ptr<PlannedWrite> work = weak.lock();
    if (!work) return;
    std::lock_guard lock(work->mutex_);
    work->job_.emplace(std::move(*job));
    if (work->cancelled_) work->job_->cancel();
  }

 private:
  mutable std::mutex mutex_;
  mutable bool cancelled_ = false;
  std::optional<core::replace::ReplaceJob> job_;
};

std::expected<std::shared_ptr<find_replace::ReplaceWork>, std::string> planned_write(WritePlanInput in) {
  auto work = std::make_shared<PlannedWrite>();
  auto thread = base::start_thread("quibc-replace-plan", [weak = std::weak_ptr(work), in = std::move(in)]() mutable {
    PlannedWrite::run(weak, std::move(in));
  });
  if (!thread) return std::unexpected(thread.error().message);
  thread->detach();
  return work;
}

}  // namespace

void UiRoot::replace_all(app::TabId tab) {
  if (explorer_tabs.contains(tab)) return explorer_replace_all_asked(tab);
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
    explorer_replace_all_confirmed(tab);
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
  if (explorer_tabs.contains(tab)) return explorer_pump_replace_all_plan(tab);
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
    if (explorer_tabs.contains(tab)) explorer_write_files(tab);
    return;
  }
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  CompareTabState& s = it->second;
  if (!ready || !s.handle) return;
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const view::search::SearchSpec& spec = stage.search.spec();
  // What the job would refuse is told now; the rest cannot fail.
  if (spec.query.mode == core::search_query::QueryMode::Hex) {
    notify_user(plain_notice("Not replaced: a hex query is not replaced", NoticeLevel::Warning));
    return;
  }
  if (auto compiled = spec.query.compile(); !compiled) {
    notify_user(plain_notice(fmt::format("Not replaced: {}", compiled.error()), NoticeLevel::Warning));
    return;
  }
  const std::array<bool, 2> scoped = multi_search::sides_of(spec.sides);

  // Only what the plan reads is taken from this thread; the plan itself is
  // made on the job's.
  WritePlanInput in;
  in.session = ready->session;
  in.sides = {scoped[0] && !side_is_read_only(tab, 0), scoped[1] && !side_is_read_only(tab, 1)};
  in.root = stage.root.value_or(core::model::FolderAlignId{0});
  in.changed_only = spec.differences_only;
  // A copy: the search in all files may still be adding its last results
  // to the map the stage shares.
  if (stage.hits) in.hits = *stage.hits;
  in.dirty = ready->dirty;
  if (s.multi_search) {
    in.owners = s.multi_search->owners->list();
    in.results = s.multi_search->scan.results_from(0);
  }
  const auto& snapshot = ready->snapshot;
  in.places = {std::pair{snapshot->places[0].root, snapshot->places[0].vfs},
               std::pair{snapshot->places[1].root, snapshot->places[1].vfs}};
  in.request.query = spec.query;
  in.request.replacement = replace_input.text();
  in.request.threads = find_replace::kWriteWorkers;
  in.request.keep_case = layout && layout->snapshot().find.keep_case;
  std::expected<std::shared_ptr<find_replace::ReplaceWork>, std::string> work = planned_write(std::move(in));
  if (!work) {
    notify_user(plain_notice(fmt::format("Not replaced: {}", work.error()), NoticeLevel::Warning));
    return;
  }
  replace_job = find_replace::RunningReplace{std::move(*work), tab};
  multi_search_wake();
}

}  // namespace quibra::ui
