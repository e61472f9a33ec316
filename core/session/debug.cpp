/*
 * Records debug lines with a number and a time, freezes them into shared chunks, and finds them
 * again by number. `event` appends to `pending`; `frozen_log` moves those lines into an immutable
 * chunk and returns the chunks still kept; `events_from` searches that list in a snapshot.
 * `next_seq` keeps rising and both queues drop from the front, so numbers ascend through the
 * chunks, which the binary search relies on.
 */
#include "core/session/debug.h"

#include <algorithm>

#include "base/invariant.h"

namespace quibra::core::coordinator::debug {

std::string_view category_label(DebugCategory category) {
  // Indexed by the enum's numeric value, so the order here must follow `DebugCategory`.
  static constexpr std::array<std::string_view, 6> kLabels = {"cmd", "job", "publish", "fsevent", "hint", "cache"};
  auto i = static_cast<size_t>(category);
  QUIBRA_INVARIANT(i < kLabels.size(), "a debug category is one of six");
  return kLabels[i];
}

DebugSnapshot DebugSnapshot::inactive() {
  DebugSnapshot s;
  s.recording_since = s.published_at = std::chrono::steady_clock::now();
  return s;
}

void DebugState::event(DebugCategory category, std::string text) {
  if (pending.size() >= kPendingLimit) pending.pop_front();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // The clamp to 0 keeps a negative difference from wrapping to a huge unsigned time.
  pending.push_back(DebugEvent{std::make_shared<const std::string>(std::move(text)), next_seq++,
                               static_cast<uint64_t>(std::max<int64_t>(ms, 0)), category});
}

std::shared_ptr<const std::vector<DebugChunk>> DebugState::frozen_log() {
  if (!pending.empty()) {
    auto chunk = std::make_shared<std::vector<DebugEvent>>(std::make_move_iterator(pending.begin()),
                                                            std::make_move_iterator(pending.end()));
    pending.clear();
    frozen_total += chunk->size();
    frozen.push_back(std::move(chunk));
  }
  // One chunk holds at most `kPendingLimit` lines, which equals `kFrozenLimit`, so the newest
  // chunk survives the trim.
  while (!frozen.empty() && (frozen_total > kFrozenLimit || frozen.size() > kChunkLimit)) {
    frozen_total -= frozen.front()->size();
    frozen.pop_front();
  }
  // The outer list is new on each call, so later trims leave earlier snapshots intact.
  return std::make_shared<const std::vector<DebugChunk>>(frozen.begin(), frozen.end());
}

std::vector<DebugEvent> DebugSnapshot::events_from(uint64_t seq) const {
  const std::vector<DebugChunk>& chunks = *events;
  // The first chunk whose last event is not below `seq`; an empty chunk counts as below.
  auto first = std::partition_point(chunks.begin(), chunks.end(),
                                    [&](const DebugChunk& c) { return c->empty() || c->back().seq < seq; });
  std::vector<DebugEvent> out;
  for (auto it = first; it != chunks.end(); ++it)
    for (const DebugEvent& e : **it)
      if (e.seq >= seq) out.push_back(e);
  return out;
}

}  // namespace quibra::core::coordinator::debug
