// The details blocks under a compare row: each side's facts with the other
// side as counterpart.
#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "view/aligned.h"

namespace quibra::view::aligned {

using core::model::FileStat;
using core::model::FolderStat;
using core::model::PairStatus;
using core::model::SideId;
using item_details::DetailBlock;
using item_details::FileFacts;
using item_details::FolderCounts;
using item_details::FolderFacts;
using item_details::FolderListing;
using item_details::Honest;

namespace {

// Works in passes: both stats, then both sides' facts, then the blocks, because a block needs the
// other side's facts as well as its own. A side the pair lacks keeps an empty slot, and the
// remaining side gets a null counterpart.
std::array<std::optional<DetailBlock>, 2> file_blocks(const Session& session, const SessionStatuses& statuses,
                                                     FileAlignId id, std::span<const Honest> extra) {
  const auto& fa = session.file_align(id);
  std::array<const FileStat*, 2> stats{};
  for (uint32_t s = 0; s < 2; ++s) {
    if (fa.sides[s]) stats[s] = &session.side(SideId(s)).file(*fa.sides[s]);
  }
  std::vector<Honest> notes;
  // An id past the end of the statuses counts as not identical, so the look-up never reads out of
  // range.
  const bool identical = id.index() < statuses.files.size() && statuses.files[id.index()] == PairStatus::Identical;
  // The note needs two present sides, an Identical status and at least one missing digest; with
  // both digests known it is left out.
  if (stats[0] && stats[1] && identical && !(stats[0]->digest && stats[1]->digest)) notes.push_back(Honest::HashPending);
  for (Honest h : extra) {
    // Repeats are dropped and first-seen order kept, also against the note pushed above, so an
    // extra HashPending does not show twice.
    if (std::find(notes.begin(), notes.end(), h) == notes.end()) notes.push_back(h);
  }
  std::array<std::optional<FileFacts>, 2> facts;
  for (uint32_t s = 0; s < 2; ++s) {
    if (stats[s]) facts[s].emplace(FileFacts{*stats[s], stats[s]->analysis.optional(), true});
  }
  std::array<std::optional<DetailBlock>, 2> out;
  for (uint32_t s = 0; s < 2; ++s) {
    if (facts[s]) out[s] = item_details::file_block(*facts[s], facts[1 - s] ? &*facts[1 - s] : nullptr, notes);
  }
  return out;
}

std::array<std::optional<DetailBlock>, 2> folder_blocks(const Session& session, const SessionStatuses& statuses,
                                                       FolderAlignId id) {
  const auto& fa = session.folder_align(id);
  const bool has_summary = id.index() < statuses.summaries.size();
  // The pending flags get their own bounds check, since they and the summaries are separate lists.
  const bool pending = id.index() < statuses.pending.size() && statuses.pending[id.index()] != 0;
  std::optional<FolderCounts> counts;
  std::array<std::optional<FolderFacts>, 2> facts;
  for (uint32_t s = 0; s < 2; ++s) {
    if (!fa.sides[s]) continue;
    const FolderStat& stat = session.side(SideId(s)).folder(*fa.sides[s]);
    if (has_summary) {
      const auto& sum = statuses.summaries[id.index()];
      facts[s].emplace(FolderFacts{FolderListing{sum.bytes[s]}, sum.folders[s], sum.files[s], pending, stat});
    } else {
      // Without a summary the listing is empty and the zeros only fill the count fields.
      facts[s].emplace(FolderFacts{std::nullopt, 0, 0, pending, stat});
    }
  }
  if (has_summary) {
    const auto& sum = statuses.summaries[id.index()];
    // These counts belong to the pair, so both sides' blocks get the same value; without a summary
    // it stays empty.
    counts = FolderCounts{sum.identical, sum.different, sum.left_only, sum.right_only};
  }
  std::array<std::optional<DetailBlock>, 2> out;
  for (uint32_t s = 0; s < 2; ++s) {
    if (facts[s]) out[s] = item_details::folder_block(*facts[s], facts[1 - s] ? &*facts[1 - s] : nullptr, counts, {});
  }
  return out;
}

}  // namespace

// Only file pairs take `extra`; folder blocks get no notes. An id that is neither file nor folder
// gives two empty slots.
std::array<std::optional<DetailBlock>, 2> detail_blocks(const Session& session, const SessionStatuses& statuses,
                                                        AlignId id, std::span<const Honest> extra) {
  if (const auto* f = std::get_if<FileAlignId>(&id.value)) return file_blocks(session, statuses, *f, extra);
  if (const auto* d = std::get_if<FolderAlignId>(&id.value)) return folder_blocks(session, statuses, *d);
  return {};
}

DetailLayout detail_layout(const std::array<std::optional<DetailBlock>, 2>& blocks, uint16_t depth,
                           const NaturalRowMetrics& metrics, uint64_t& remaining) {
  DetailLayout out;
  for (const auto& b : blocks) {
    if (!b) continue;
    const DetailLayout l = item_details::layout(*b, depth, metrics, remaining);
    // The taller side sets the lines: blocks of 3 and 5 lines give 5, not 8. Both layouts are
    // handed the same `remaining`, left first.
    out.lines = std::max(out.lines, l.lines);
    if (!std::isnan(l.width)) out.width = std::max(out.width, l.width);
  }
  return out;
}

}  // namespace quibra::view::aligned
