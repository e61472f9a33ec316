#pragma once
// Find in the history list: the query, its hits and the step through them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/search_query.h"
#include "view/repo_history.h"

namespace quibra::view::repo {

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
  RowKey key;
  bool email_hit = false;
  bool id_hit = false;
};

struct FindState {
  FindQuery query;
  std::optional<core::search_query::CompiledQuery> compiled;
  std::optional<std::string> error;
  std::optional<std::string> hex;
  // The hits of commit rows by commit index, and those of the few working-copy
  // rows apart, so that a working-copy row coming or going moves no commit
  // row's hit. A hit's index counts both lists in row order.
  std::vector<RowHit> commit_hits;
  std::vector<RowHit> working_hits;
  uint32_t scanned = 0;  // rows, from the top
  std::optional<uint32_t> cursor;  // a hit index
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
  size_t hit_count() const { return commit_hits.size() + working_hits.size(); }
  const RowHit& hit(size_t index) const;
  uint32_t hit_row(const HistoryRows& rows, size_t index) const;
  // The index of the hit on row `row`, if it has one.
  std::optional<size_t> hit_index(const HistoryRows& rows, size_t row) const;
  const RowHit* hit_at(const HistoryRows& rows, size_t row) const;
  // Searches one row again after its text changed in place.
  void rescan_row(const HistoryRows& rows, uint32_t row);
  // Of the working-copy rows above commit row `commit`, `removed` were
  // replaced by the `added` rows there now: their hits go, the new rows are
  // searched if the scan had passed them, and the cursor and steps below move
  // with their rows.
  void splice(const HistoryRows& rows, uint32_t commit, uint32_t removed, uint32_t added);
  // The history was replaced: searches start over; a pending step waits on.
  void forget_hits();
  std::string status(uint32_t loaded, bool done, bool capped) const;
  static std::string commits(uint64_t n);

 private:
  // The hits of rows above `key`.
  size_t hits_before(RowKey key) const;
  // The hit, if any, of the row `key` names, as it reads now.
  std::optional<RowHit> search(const HistoryRows& rows, RowKey key) const;
};

}  // namespace quibra::view::repo
