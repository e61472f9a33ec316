// The session-wide find count: one step per frame of a compare tab. A key
// waits 250 ms unchanged and for the session's scan before its scan starts;
// results are only pulled, by cursor, so the frame never waits on the
// scan's threads.
#include "ui/app_shell/multi_search.h"

#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

using app::TabId;
using core::model::FileAlignId;

namespace multi_search {

// The swap generation and the root are in the key beside the query, so swapping the sides or
// moving to another root gives a different key for the same text and the count starts over.
MultiSearchKey key_of(const view::search::SearchSpec& spec, uint64_t swaps, core::model::FolderAlignId root) {
  MultiSearchKey k;
  k.side = spec.sides;
  k.text = spec.query.text;
  k.match_case = spec.query.case_sensitive;
  k.whole_word = spec.query.whole_word;
  k.kind = spec.query.mode;
  k.differences_only = spec.differences_only;
  k.swaps = swaps;
  k.root = root;
  return k;
}

// The result is indexed by side: none gives {true, true}, 0 gives {true, false} and 1 gives
// {false, true}.
std::array<bool, 2> sides_of(std::optional<uint8_t> side) {
  if (!side) return {true, true};
  return {*side == 0, *side == 1};
}

// The order of the checks matters: pending work admits the pair before the statuses are looked at,
// and the null and range checks come before the index. A pair with no known status is left out
// once statuses are final.
bool admits(bool differences_only, bool statuses_pending, const core::align::SessionStatuses* statuses,
            FileAlignId pair) {
  if (!differences_only || statuses_pending) return true;
  if (!statuses || pair.index() >= statuses->files.size()) return false;
  return statuses->files[pair.index()] != core::model::PairStatus::Identical;
}

// A result names its target only by position, and the owners turn that position into a pair and
// side. A count is assigned, not added, so a second result for the same target replaces the first.
bool take_results(const std::vector<core::search_scan::FileHits>& results,
                  const std::vector<std::pair<FileAlignId, uint64_t>>& owners, view::stage::FileHits& hits) {
  for (const core::search_scan::FileHits& r : results) {
    if (r.index >= owners.size()) continue;
    const auto& [pair, side] = owners[r.index];
    hits[pair][side == 0 ? 0 : 1] = view::stage::FileHitCount{r.hits, r.capped, r.approximate};
  }
  return !results.empty();
}

}  // namespace multi_search

void UiRoot::pump_multi_search(TabId tab, const core::coordinator::snapshot::SessionSnapshot& snapshot,
                               const ReadyCompare& ready) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !ready.session) return;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;
  const core::model::Session& session = *ready.session;
  const view::search::SearchSpec& spec = stage.search.spec();

  // 1. Not active: nothing counts and no badge stays.
  if (!s.find_bar_open || !stage.search.compiled() || spec.query.text.empty()) {
    // Both are dropped, so a query typed after the bar reopens waits its full 250 ms again.
    s.multi_search.reset();
    s.scan_pending.reset();
    stage.set_file_hits(nullptr, session);
    return;
  }
  // 2. The key.
  const core::model::FolderAlignId root = stage.root.value_or(core::model::FolderAlignId{0});
  const multi_search::MultiSearchKey key = multi_search::key_of(spec, snapshot.swap_generation, root);
  // While the running count's key is current, the pending key is left alone. A key typed, left for
  // the running one and typed again is therefore still timed from its first instant.
  const bool running = s.multi_search && s.multi_search->key == key;
  bool waiting = false;
  if (!running) {
    // 4. A key seen again keeps its first instant.
    if (!s.scan_pending || !(s.scan_pending->key == key)) s.scan_pending = multi_search::PendingKey{key, now()};
    // 5.
    const bool settled = now() - s.scan_pending->since >= multi_search::kSettle;
    // An older count is kept while the new key waits and is still fed below, so its badges stay
    // until the new scan starts. With no older count there is nothing to feed, and the step only
    // asks for a later frame.
    if (!settled || !snapshot.scan_done) {
      if (!s.multi_search) {
        multi_search_wake();
        return;
      }
      waiting = true;
    } else {
      // 6. Start.
      const bool pending_status = !snapshot.statuses_final();
      const core::align::SessionStatuses* statuses = ready.statuses.get();
      std::array<std::pair<std::filesystem::path, core::vfs::SharedVfs>, 2> places{
          std::pair{snapshot.places[0].root, snapshot.places[0].vfs},
          std::pair{snapshot.places[1].root, snapshot.places[1].vfs}};
      core::search_scan::ScanPlan plan = core::search_scan::plan_session_scan(
          session, places, snapshot.contents, root, multi_search::sides_of(key.side),
          [&](FileAlignId pair) { return multi_search::admits(key.differences_only, pending_status, statuses, pair); },
          key.differences_only);
      // Targets and origins share one order: the scan takes the targets, and the origins become
      // the owners that translate its result indexes back.
      auto scan = core::search_scan::SearchScan::start(spec.query, std::move(plan.targets), multi_search::kWorkers);
      // Cleared whether or not the start succeeded, so a retry after a failure gets a new instant
      // and waits 250 ms more.
      s.scan_pending.reset();
      if (scan) {
        s.multi_search.emplace(multi_search::MultiSearch{key, std::move(plan.origins), std::move(*scan), {}, 0,
                                                         ++s.scans_started});
        // An empty map, not null: the old count's badges go, yet the stage can tell a count with
        // no hits so far from no count.
        stage.set_file_hits(std::make_shared<const view::stage::FileHits>(), session);
      }
      // A failed start is dropped quietly: the key is pending again at the
      // next frame.
      if (!s.multi_search) return;
    }
  }
  // 7. Feed.
  multi_search::MultiSearch& m = *s.multi_search;
  // Read before the results are pulled. Were it read after, a scan ending between the two calls
  // would look finished with its last results not taken, and no wake would follow to fetch them.
  const bool finished = m.scan.progress().state != 0;
  const std::vector<core::search_scan::FileHits> results = m.scan.results_from(m.cursor);
  // With 3 results taken, the next frame asks from index 3, so each one is taken once.
  m.cursor += results.size();
  // The stage gets its own copy, which later changes to m.hits do not touch; it is made only when
  // results came in.
  if (multi_search::take_results(results, m.owners, m.hits))
    stage.set_file_hits(std::make_shared<const view::stage::FileHits>(m.hits), session);
  if (!finished || waiting) multi_search_wake();
}

// Asks for one frame after kWake, however many callers ask meanwhile. The timer holds the view
// weakly, so a closed window is not kept alive. The flag drops before the refresh, which lets the
// frame that follows ask again.
void UiRoot::multi_search_wake() {
  if (multi_search_wake_pending) return;
  multi_search_wake_pending = true;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  toolkit::Application* app = app_;
  app->executor()
      .timer(multi_search::kWake,
             [self, app] {
               auto root = self.upgrade();
               if (!root) return;
               app->app().update([&] {
                 root->get().multi_search_wake_pending = false;
                 root->get().refresh();
               });
             })
      .detach();
}

// The count is cancelled but not dropped: its key still matches, so the pump does not start it
// anew, and the hits found so far remain.
void UiRoot::multi_search_stop(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.multi_search) return;
  it->second.multi_search->scan.cancel();
  multi_search_wake();
}

// Without its count the unchanged key is no longer running, so the pump plans it afresh after the
// settle time. The stage's badges stay until that scan starts.
void UiRoot::multi_search_again(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  it->second.multi_search.reset();
  refresh();
}

// Replace All keeps no undo record yet, so there is nothing to undo.
void UiRoot::undo_replace_all(bool this_tab_only) {
  trace_seam(this_tab_only ? "undo_replace_all this tab" : "undo_replace_all");
}

}  // namespace quibra::ui
