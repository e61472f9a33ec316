#pragma once
// Find in the history list: the query, its hits and the step through them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/search_query.h"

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

  // The history was replaced: searches start over; a pending step waits on.
  void forget_hits();
};

}  // namespace quibra::view::repo
