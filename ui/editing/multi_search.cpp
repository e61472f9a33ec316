// The session-wide find count: one step per frame of a compare tab. A key
// waits 250 ms unchanged and for the session's scan before its scan starts;
// results are only pulled, by cursor, so the frame never waits on the
// scan's threads.
#include "ui/editing/multi_search.h"

#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;
using core::model::FileAlignId;

namespace {
constexpr size_t kHitsRoom = size_t{1} << 16;
}  // namespace

namespace multi_search {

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

std::array<bool, 2> sides_of(std::optional<uint8_t> side) {
  if (!side) return {true, true};
  return {*side == 0, *side == 1};
}

bool admits(bool differences_only, bool statuses_pending, const core::align::SessionStatuses* statuses,
            FileAlignId pair) {
  if (!differences_only || statuses_pending) return true;
  if (!statuses || pair.index() >= statuses->files.size()) return false;
  return statuses->files[pair.index()] != core::model::PairStatus::Identical;
}

void PlannedOwners::append(std::span<const Owner> more) {
  std::lock_guard lock(lock_);
  list_.insert(list_.end(), more.begin(), more.end());
}

std::vector<Owner> PlannedOwners::list() const {
  std::lock_guard lock(lock_);
  return list_;
}

void take_results(const std::vector<core::search_scan::FileHits>& results, std::span<const Owner> owners,
                  view::stage::FileHits& hits, std::vector<FileAlignId>& entered) {
  for (const core::search_scan::FileHits& r : results) {
    if (r.index >= owners.size()) continue;
    const auto& [pair, side] = owners[r.index];
    auto [it, fresh] = hits.try_emplace(pair);
    if (fresh) entered.push_back(pair);
    it->second[side == 0 ? 0 : 1] = view::stage::FileHitCount{r.hits, r.capped, r.approximate};
  }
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
    s.multi_search.reset();
    s.scan_pending.reset();
    stage.set_file_hits(nullptr, session);
    return;
  }
  // 2. The key.
  const core::model::FolderAlignId root = stage.root.value_or(core::model::FolderAlignId{0});
  const multi_search::MultiSearchKey key = multi_search::key_of(spec, snapshot.swap_generation, root);
  const bool running = s.multi_search && s.multi_search->key == key;
  bool waiting = false;
  if (!running) {
    // 4. A key seen again keeps its first instant.
    if (!s.scan_pending || !(s.scan_pending->key == key)) s.scan_pending = multi_search::PendingKey{key, now()};
    // 5.
    const bool settled = now() - s.scan_pending->since >= multi_search::kSettle;
    if (!settled || !snapshot.scan_done) {
      if (!s.multi_search) {
        multi_search_wake();
        return;
      }
      waiting = true;
    } else {
      // 6. Start. The plan lists every target with its path, which takes
      // seconds at a million pairs: it runs on the scan's own thread and
      // hands its targets over as it goes, with their owners.
      const bool pending_status = !snapshot.statuses_final();
      std::array<std::pair<std::filesystem::path, core::vfs::SharedVfs>, 2> places{
          std::pair{snapshot.places[0].root, snapshot.places[0].vfs},
          std::pair{snapshot.places[1].root, snapshot.places[1].vfs}};
      auto owners = std::make_shared<multi_search::PlannedOwners>();
      core::search_scan::Planner planner =
          [session = ready.session, statuses = ready.statuses, places = std::move(places), open = snapshot.contents,
           root, sides = multi_search::sides_of(key.side), differences_only = key.differences_only, pending_status,
           owners](const core::search_scan::TargetSink& sink) {
            core::search_scan::plan_session_scan_batches(
                *session, places, open, root, sides,
                [&](FileAlignId pair) {
                  return multi_search::admits(differences_only, pending_status, statuses.get(), pair);
                },
                differences_only,
                [&](std::vector<core::search_scan::ScanTarget>& targets, std::vector<multi_search::Owner>& origins) {
                  // Owners first: a result never names a target whose owner
                  // the frame cannot see yet.
                  owners->append(origins);
                  origins.clear();
                  return sink(targets);
                });
          };
      auto scan = core::search_scan::SearchScan::start_planned(spec.query, std::move(planner), multi_search::kWorkers);
      s.scan_pending.reset();
      if (scan) {
        // Room for the files a count mostly finds, taken while the map is
        // empty: growing it rehashes every file found so far within one
        // frame, a millisecond at ten thousand.
        auto hits = std::make_shared<view::stage::FileHits>();
        hits->reserve(std::min<size_t>(session.file_aligns.size(), kHitsRoom));
        s.multi_search.emplace(multi_search::MultiSearch{key, std::move(owners), std::move(*scan), std::move(hits), 0,
                                                         ++s.scans_started, {}});
        stage.set_file_hits(s.multi_search->hits, session);
      }
      // A failed start is dropped quietly: the key is pending again at the
      // next frame.
      if (!s.multi_search) return;
    }
  }
  // 7. Feed: only the new results, into the map the stage shares.
  multi_search::MultiSearch& m = *s.multi_search;
  const bool finished = m.scan.progress().state != 0;
  m.scan.results_from(m.cursor, m.batch);
  const std::vector<core::search_scan::FileHits>& results = m.batch;
  m.cursor += results.size();
  if (!results.empty()) {
    std::vector<FileAlignId> entered;
    m.owners->read([&](const std::vector<multi_search::Owner>& owners) {
      multi_search::take_results(results, owners, *m.hits, entered);
      return 0;
    });
    if (stage.hits != m.hits)
      stage.set_file_hits(m.hits, session);
    else
      stage.file_hits_grew(entered, session);
  }
  if (!finished || waiting) multi_search_wake();
}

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

void UiRoot::multi_search_stop(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.multi_search) return;
  it->second.multi_search->scan.cancel();
  multi_search_wake();
}

void UiRoot::multi_search_again(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  it->second.multi_search.reset();
  refresh();
}

}  // namespace quibra::ui
