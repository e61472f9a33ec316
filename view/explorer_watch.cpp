// Which folders the panel asks to be watched, nearest to the view first, and
// what it does when the watcher lost events: it lists everything again, at
// most once per two seconds and five times a minute, then gives up.
#include <algorithm>
#include <compare>
#include <limits>

#include "base/invariant.h"
#include "view/explorer.h"

namespace quibra::view::explorer {

namespace {

using Kind = ListState::Kind;
using Watch = WatchState::Kind;

constexpr Clock::duration kSweepGap = std::chrono::seconds(2);
constexpr Clock::duration kSweepWindow = std::chrono::seconds(60);
constexpr size_t kSweepsPerWindow = 5;

FileOrFolderId of(FolderId id) { return FileOrFolderId{id}; }

}  // namespace

std::vector<FolderId> ExplorerPanel::live_folders() const {
  std::vector<FolderId> out{root};
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& children = side.folder(out[i]).folders;
    out.insert(out.end(), children.begin(), children.end());
  }
  return out;
}

bool ExplorerPanel::is_live_entry(FileOrFolderId entry) const {
  if (const FileId* f = std::get_if<FileId>(&entry.value)) {
    QUIBRA_INVARIANT(f->index() < side.files.size(), "file id in range");
    const std::optional<FolderId> parent = side.file(*f).parent;
    if (!parent || !attached(*parent)) return false;
    // A listing gives ids in order, so every child list is sorted by id.
    const auto& list = side.folder(*parent).files;
    return std::binary_search(list.begin(), list.end(), *f);
  }
  const FolderId d = std::get<FolderId>(entry.value);
  QUIBRA_INVARIANT(d.index() < side.folders.size(), "folder id in range");
  return attached(d);
}

std::vector<FolderId> ExplorerPanel::watch_plan_near(size_t limit, std::optional<std::pair<double, double>> view) {
  constexpr double kFar = std::numeric_limits<double>::infinity();
  struct Candidate {
    FolderId folder;
    double distance;
    uint64_t stamp;
  };
  std::vector<Candidate> candidates;
  const bool near = rows && view;
  for (const FolderId f : live_folders()) {
    if (list_states[f.index()].kind != Kind::Listed) continue;
    double distance = kFar;
    if (near && f == root) {
      distance = -1;
    } else if (near) {
      // A row's top from its table entry and one seek; no walk of the rows.
      if (const std::optional<std::pair<double, double>> at = rows->locate(of(f))) {
        const double y = at->first;
        distance = y < view->first ? view->first - y : y >= view->second ? y - view->second : 0.0;
      }
    }
    candidates.push_back({f, distance, listed_stamps[f.index()]});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (const auto c = std::strong_order(a.distance, b.distance); c != 0) return c < 0;
    return a.stamp > b.stamp;
  });
  const bool cut = candidates.size() > limit;
  if (cut) candidates.resize(limit);
  if (cut || watch_links) {
    if (watch.kind == Watch::Complete || watch.kind == Watch::Installing) watch = WatchState::partial();
  } else if (watch.kind == Watch::Partial || watch.kind == Watch::Installing) {
    watch = WatchState::complete();
  }
  std::vector<FolderId> out;
  out.reserve(candidates.size());
  for (const Candidate& c : candidates) out.push_back(c.folder);
  return out;
}

std::vector<FolderId> ExplorerPanel::link_watch_plan(size_t limit) {
  std::vector<std::pair<FolderId, uint64_t>> candidates;
  for (const FolderId f : live_folders()) {
    if (f == root || !side.folder(f).via_link) continue;
    const Kind k = list_states[f.index()].kind;
    const bool waits = k == Kind::Unlisted && !collapsed.contains(f) && f != cwd;
    if (k != Kind::Listing && k != Kind::Listed && !waits) continue;
    // Folders waiting for or under a listing first, then the most recently listed.
    candidates.emplace_back(f, k == Kind::Listed ? listed_stamps[f.index()] : std::numeric_limits<uint64_t>::max());
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  watch_links = limit < candidates.size();
  if (watch_links) {
    candidates.resize(limit);
    if (watch.kind == Watch::Complete) watch = WatchState::partial();
  } else if (watch.kind == Watch::Partial) {
    watch = WatchState::complete();
  }
  std::vector<FolderId> out;
  out.reserve(candidates.size());
  for (const auto& c : candidates) out.push_back(c.first);
  return out;
}

std::optional<Clock::duration> ExplorerPanel::watch_overflowed(Clock::time_point now, std::string reason) {
  // Overflows that come while a sweep waits are absorbed by it.
  if (watch.kind == Watch::Unsupported || watch.kind == Watch::Lost || sweep_reason) return std::nullopt;
  if (sweep_times.empty() || now - sweep_times.back() >= kSweepGap) {
    overflow_sweep(now, std::move(reason));
    return std::nullopt;
  }
  sweep_reason = std::move(reason);
  return kSweepGap - (now - sweep_times.back());
}

void ExplorerPanel::overflow_sweep_due(Clock::time_point now) {
  std::optional<std::string> reason = std::exchange(sweep_reason, std::nullopt);
  if (!reason) return;
  if (watch.kind == Watch::Complete || watch.kind == Watch::Partial || watch.kind == Watch::Installing)
    overflow_sweep(now, std::move(*reason));
}

void ExplorerPanel::overflow_sweep(Clock::time_point now, std::string reason) {
  std::erase_if(sweep_times, [&](Clock::time_point t) { return now - t >= kSweepWindow; });
  if (sweep_times.size() >= kSweepsPerWindow) {
    sweep_times.clear();
    watch = WatchState::lost(std::move(reason));
    return;
  }
  sweep_times.push_back(now);
  // Listed and failed folders become Unlisted, and those with rows join the
  // pending record, so the next frame lists them without a walk; folders
  // being listed are listed once more.
  for (const FolderId f : live_folders()) request_relist(f);
}

}  // namespace quibra::view::explorer
