#pragma once
// Find in the history list: the query, its hits and the step through them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/search_query.h"

namespace quibra::view::repo {

struct HistoryRow;
class HistoryRows;

struct FindQuery {
  std::string text;
  bool match_case = false;
  bool regex = false;
  bool operator==(const FindQuery&) const = default;
};

using ByteRange = std::pair<uint32_t, uint32_t>;

struct RowHit {
  std::vector<ByteRange> summary_ranges;
  std::vector<ByteRange> author_ranges;
  std::vector<uint32_t> chip_hits;
  uint32_t row = 0;
  bool email_hit = false;
  bool id_hit = false;
};

struct FindState {
  FindQuery query;
  std::optional<core::search_query::CompiledQuery> compiled;
  std::optional<std::string> error;
  std::optional<std::string> hex;
  std::vector<RowHit> hits;  // by row
  uint32_t scanned = 0;
  std::optional<uint32_t> cursor;
  std::optional<uint32_t> pending;
  std::optional<uint32_t> gave_up;
  std::optional<uint32_t> landing;
  bool open = false;
  bool narrow = false;
  // Rows were left unsearched by the last scan's time slice.
  bool more = false;

  // How long one scan searches before it leaves the rest to the next call, so
  // that a new query never stalls a frame.
  static constexpr std::chrono::milliseconds kSlice{8};
  // A pending step gives up after this many further rows without a hit.
  static constexpr uint32_t kGiveUpRows = 20'000;

  // False when the query did not change.
  bool set_query(FindQuery next);
  // Searches the rows not searched yet, for at most `slice` (always one row
  // at least); `done` the walk has ended, `capped` it stopped at its limit.
  void scan(const HistoryRows& rows, bool done, bool capped,
            std::chrono::nanoseconds slice = kSlice);
  const RowHit* hit_at(uint32_t row) const;
  // Searches one row again after its text changed in place.
  void rescan_row(const HistoryRows& rows, uint32_t row);
  // `removed` rows at `at` were replaced by the `added` rows there now: their
  // hits go, the new rows are searched if the scan had passed them, and the
  // hits, cursor and steps below move with their rows.
  void splice(const HistoryRows& rows, uint32_t at, uint32_t removed, uint32_t added);
  // The history was replaced: searches start over; a pending step waits on.
  void forget_hits();
  std::string status(uint32_t loaded, bool done, bool capped) const;
  static std::string commits(uint64_t n);
};

}  // namespace quibra::view::repo
