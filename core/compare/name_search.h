#pragma once
// The file pairings of a comparison whose names fit what the user types, for
// the command palette: exact names first, then prefixes, substrings and
// names that hold the typed characters in order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "core/compare/model.h"

namespace quibra::core::name_search {

// How often the search looks at its cancellation flag, in pairings.
inline constexpr size_t kCancelStride = 4096;

struct NameSearch {
  std::vector<model::FileAlignId> matches;  // best tier first, pairing order within a tier
  size_t more = 0;                          // matches found beyond the limit
  bool operator==(const NameSearch&) const = default;
};

// The typed text as it is compared: Unicode white space trimmed from both
// ends, then lower-cased with the full mappings.
std::string prepare_query(std::string_view typed);

// 0 exact, 1 prefix, 2 substring, 3 subsequence of Unicode characters, or
// none; `query` is prepared and not empty.
std::optional<uint8_t> name_tier(std::string_view query, std::string_view name);

// None when `cancel` was seen set. Reads the flag before the first pairing it
// considers and then before every 4096th one.
std::optional<NameSearch> search_file_names(const model::Session& session, std::string_view query, size_t limit,
                                            const base::CancellationToken& cancel);

}  // namespace quibra::core::name_search
