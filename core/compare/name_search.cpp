#include "core/compare/name_search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "core/text/case_map.h"

namespace quibra::core::name_search {

namespace {

bool ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Full lower-case mapping into `out`. ASCII text, the common case, maps to
// ASCII under the root locale, so ICU is needed only for the rest.
void fold_into(std::string_view text, std::string& out) {
  if (ascii(text)) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return;
  }
  out = case_map::to_lower_full(text);
}

// Both texts are valid UTF-8, so finding a whole character's bytes can only
// land on a character boundary; an ASCII query can go byte by byte.
bool subsequence(std::string_view query, std::string_view name, bool ascii_query) {
  if (ascii_query) {
    size_t q = 0;
    for (size_t i = 0; i < name.size() && q < query.size(); ++i)
      if (name[i] == query[q]) ++q;
    return q == query.size();
  }
  size_t at = 0;
  for (size_t i = 0; i < query.size();) {
    const size_t len = std::max<size_t>(1, base::utf8_sequence_length(query.substr(i)));
    const size_t found = name.find(query.substr(i, len), at);
    if (found == std::string_view::npos) return false;
    at = found + len;
    i += len;
  }
  return true;
}

}  // namespace

std::string prepare_query(std::string_view typed) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(typed.data());
  const int32_t length = int32_t(typed.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(bytes, start, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  std::string out;
  fold_into(typed.substr(size_t(start), size_t(end - start)), out);
  return out;
}

namespace {

std::optional<uint8_t> tier_with(std::string_view query, bool ascii_query, std::string_view name,
                                 std::string& folded) {
  fold_into(name, folded);
  // Every tier needs at least the query's bytes.
  if (folded.size() < query.size()) return std::nullopt;
  if (folded == query) return 0;
  if (folded.starts_with(query)) return 1;
  if (folded.find(query) != std::string::npos) return 2;
  if (subsequence(query, folded, ascii_query)) return 3;
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> name_tier(std::string_view query, std::string_view name) {
  std::string folded;
  return tier_with(query, ascii(query), name, folded);
}

std::optional<NameSearch> search_file_names(const model::Session& session, std::string_view query, size_t limit,
                                            const base::CancellationToken& cancel) {
  const std::string prepared = prepare_query(query);
  NameSearch out;
  if (prepared.empty() || session.file_aligns.size() == 0) return out;
  std::array<std::vector<model::FileAlignId>, 4> buckets;
  size_t found = 0;
  size_t considered = 0;
  const bool ascii_query = ascii(prepared);
  std::string folded;
  for (size_t i = 0; i < session.file_aligns.size(); ++i) {
    const model::FileAlign& pairing = session.file_aligns[i];
    // A pairing counts while one of its files still belongs to it; the rest
    // are left from earlier pairings.
    bool current = false;
    for (size_t s = 0; s < 2 && !current; ++s) {
      const auto& f = pairing.sides[s];
      if (!f) continue;
      const auto& of = session.file_align_of[s];
      current = f->index() < of.size() && of[f->index()] == pairing.id;
    }
    if (!current) continue;
    if (considered++ % kCancelStride == 0 && cancel.is_cancelled()) return std::nullopt;
    std::optional<uint8_t> best;
    const std::string* left = nullptr;
    for (size_t s = 0; s < 2; ++s) {
      const auto& f = pairing.sides[s];
      if (!f) continue;
      const std::string& name = session.side(model::SideId(uint32_t(s))).file(*f).name;
      // The same name on both sides, the usual case, has the same tier.
      if (left && *left == name) break;
      left = &name;
      const auto t = tier_with(prepared, ascii_query, name, folded);
      if (t && (!best || *t < *best)) best = t;
      if (best == 0) break;
    }
    if (!best) continue;
    ++found;
    if (buckets[*best].size() < limit) buckets[*best].push_back(pairing.id);
  }
  for (const auto& bucket : buckets) {
    for (const model::FileAlignId id : bucket) {
      if (out.matches.size() == limit) break;
      out.matches.push_back(id);
    }
  }
  out.more = found - out.matches.size();
  return out;
}

}  // namespace quibra::core::name_search
