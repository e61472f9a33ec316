#pragma once
// The matches of the find bar for every shown file pair (compare view) or
// listed file (explorer), found a little at a time while the view draws:
// each frame scans more of each shown owner under a byte budget the frame's
// syncs share. Interface thread only; no locks. The snapshots it scans are
// immutable, so a scan never waits for the content host.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/compare/rich.h"
#include "core/text/search_query.h"
#include "core/text/snapshot.h"
#include "core/vfs/ids.h"
#include "view/pair_view.h"

namespace quibra::view::search {

using core::content::ContentSnapshot;
using core::model::FileAlignId;
using core::model::FileId;
using core::rope::FileContentRevision;
using core::search_query::CompiledQuery;
using core::search_query::LineMatch;
using core::search_query::SearchQuery;

// Hits kept per state, over all owners and sides.
inline constexpr unsigned kMaxHits = 5000;
// The callers' budgets per frame. Every step spends from the budget, small
// sides too: a frame never scans much past it.
inline constexpr uint64_t kCompareViewBudget = uint64_t{2} << 20;
inline constexpr uint64_t kExplorerBudget = uint64_t{1} << 20;

struct SearchSpec {
  std::optional<uint8_t> sides;  // none: both; else only that side (0 left, 1 right)
  SearchQuery query;
  bool differences_only = false;
  // The views' choice to show only rows with matches: part of the equality,
  // not of the search.
  bool matches_only = false;
  friend bool operator==(const SearchSpec& a, const SearchSpec& b);
};

struct ByteHit {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteHit&, const ByteHit&) = default;
};

// Text(LineMatch) or Bytes.
using SearchHit = std::variant<LineMatch, ByteHit>;

namespace side_scan {
struct NotStarted {
  friend bool operator==(const NotStarted&, const NotStarted&) = default;
};
struct Lines {
  uint32_t next_line = 0;
  uint64_t scanned = 0;
  friend bool operator==(const Lines&, const Lines&) = default;
};
struct Bytes {
  uint64_t next = 0;
  uint64_t scanned = 0;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};
// Finished, or not searched (outside `sides`, or the cap was reached).
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};
}  // namespace side_scan
using SideScan = std::variant<side_scan::NotStarted, side_scan::Lines, side_scan::Bytes, side_scan::Done>;

// The results and progress of one owner; sides 0 and 1. Hits are sorted and
// do not overlap, so every look-up is a binary search.
struct PairSearch {
  std::array<std::vector<LineMatch>, 2> text_hits;
  std::array<std::vector<ByteHit>, 2> byte_hits;
  // Of a text pair searched with `differences_only`; else empty.
  std::array<pair_view::KindBreaks, 2> kind_breaks;
  std::array<SideScan, 2> progress;
  uint64_t spec_generation = 0;
  std::array<FileContentRevision, 2> revisions;
  std::array<uint64_t, 2> sizes{};
  // Scanned as bytes (hex) rather than lines. A pair or file switched
  // between the two without a new revision (treated as another kind) is
  // scanned again from scratch.
  bool by_bytes = false;

  size_t hit_count() const;
};

template <class K>
struct HitRef {
  K owner{};
  uint8_t side = 0;
  SearchHit hit;
  friend bool operator==(const HitRef&, const HitRef&) = default;
};

// The explorer's owner: a file listed in one of its two panels.
struct ListedFile {
  uint32_t panel = 0;
  FileId file;
  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

struct SliceRange {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const SliceRange&, const SliceRange&) = default;
};

struct HexSlice {
  uint64_t start = 0;
  uint64_t end = 0;
  bool current = false;
  friend bool operator==(const HexSlice&, const HexSlice&) = default;
};

struct Pending {
  uint64_t scanned = 0;
  uint64_t total = 0;
  friend bool operator==(const Pending&, const Pending&) = default;
  // The find bar's figure: at most 99 while anything is left; 100 for an
  // empty total.
  unsigned percent() const;
};

// What the side steps share across the sides and owners of one sync.
struct ScanTally {
  unsigned total = 0;  // hits of all owners
  bool capped = false;
};

struct SideOutcome {
  bool added = false;
  bool out_of_budget = false;
};

// One text side. `budget` is the frame's and shrinks by what was scanned;
// with `differences_only` only hits on lines of a non-equal kind are kept.
SideOutcome scan_text_side(PairSearch& entry, uint8_t side, const ContentSnapshot& snapshot,
                           const CompiledQuery& query, bool differences_only, ScanTally& tally, uint64_t& budget);
// One byte side; with `ops` a hit is kept only when its first byte differs.
SideOutcome scan_bytes_side(PairSearch& entry, uint8_t side, const ContentSnapshot& snapshot,
                            const CompiledQuery& query, std::optional<std::span<const core::rich::EditOp>> ops,
                            ScanTally& tally, uint64_t& budget);

// The matches of one line clipped to [range.start, range.end) of its
// content, from range.start: for rows the model does not scan.
std::vector<SliceRange> slot_matches(const CompiledQuery& query, const ContentSnapshot& snapshot, uint32_t line,
                                     SliceRange range);

// K is FileAlignId (the compare view's pairs) or ListedFile (the explorer).
template <class K>
class SearchState {
 public:
  static constexpr bool kPairForm = std::is_same_v<K, FileAlignId>;

  // An equal spec changes nothing once a first one was set; any other drops
  // every owner and compiles the query.
  void set_spec(SearchSpec spec);

  // Scans more of a pair; true while work remains. Every sync of one frame
  // passes the same budget, which shrinks by what each scanned.
  bool sync_pair(const K& key, const std::array<ContentSnapshot, 2>& snapshots,
                 const std::array<FileContentRevision, 2>& revisions, const core::rich::FileContentAlignRich& align,
                 uint64_t& budget)
    requires kPairForm;
  // Scans more of a listed file into the side slot `side` (the panel); bytes
  // when it is shown in hex, else lines; never filtered by differences.
  bool sync_file(const K& key, uint8_t side, const ContentSnapshot& snapshot, FileContentRevision revision,
                 bool binary, uint64_t& budget)
    requires(!kPairForm);

  // Over the sides still scanning; none when there are none.
  std::optional<Pending> pending_bytes() const;
  bool admits_line(const K& key, uint8_t side, uint32_t line) const
    requires kPairForm;
  std::vector<SliceRange> slot_hits(const K& key, uint8_t side, uint32_t line, SliceRange range) const;
  // Of the side's byte range [start, end) (one hex row), from start.
  std::vector<HexSlice> hex_hits(const K& key, uint8_t side, uint64_t start, uint64_t end) const;
  // Text hits of a fold over lines [lines[0], lines[1]) left and
  // [lines[2], lines[3]) right.
  unsigned fold_match_count(const K& key, const std::array<uint32_t, 4>& lines) const
    requires kPairForm;
  // The current hit's place in the ordered hits, if it is among them; kept
  // as the order or the current hit is set, so reading it costs nothing.
  std::optional<size_t> current_index() const { return current_index_; }
  // Over every owner and side (a sum over the owners, never the hits).
  unsigned total_hits() const;
  // Owner by owner (map order), side 0 then 1, text hits then byte hits.
  std::vector<HitRef<K>> iter_hits() const;

  // Drops every owner's hits and scan (the sides changed meaning) and
  // advances the revision; the ordered list goes with them.
  void forget_all();
  // Drops the owners `keep` refuses; the revision advances once when any went.
  size_t forget_unless(const std::function<bool(const K&)>& keep);

  const SearchSpec& spec() const { return spec_; }
  uint64_t spec_generation() const { return spec_generation_; }
  uint64_t revision() const { return revision_; }
  const std::optional<std::string>& compile_error() const { return compile_error_; }
  const std::optional<CompiledQuery>& compiled() const { return compiled_; }
  bool capped() const { return capped_; }
  const std::unordered_map<K, PairSearch>& owners() const { return owners_; }
  const PairSearch* entry(const K& key) const;

  // The views fill the order for next and previous and pick the current hit;
  // a spec change empties both.
  const std::vector<HitRef<K>>& ordered() const { return ordered_; }
  void set_ordered(std::vector<HitRef<K>> ordered);
  const std::optional<HitRef<K>>& current() const { return current_; }
  void set_current(std::optional<HitRef<K>> current);

 private:
  // Drops the key's entry; true when there was one.
  bool forget(const K& key);
  void place_current();

  SearchSpec spec_;
  uint64_t spec_generation_ = 0;
  uint64_t revision_ = 0;
  std::optional<std::string> compile_error_;
  std::optional<CompiledQuery> compiled_;
  std::unordered_map<K, PairSearch> owners_;
  std::vector<HitRef<K>> ordered_;
  std::optional<HitRef<K>> current_;
  std::optional<size_t> current_index_;
  bool capped_ = false;
};

using PairSearchState = SearchState<FileAlignId>;
using FileSearchState = SearchState<ListedFile>;

}  // namespace quibra::view::search

template <>
struct std::hash<quibra::view::search::ListedFile> {
  size_t operator()(const quibra::view::search::ListedFile& f) const noexcept {
    return std::hash<uint64_t>{}(uint64_t(f.panel) << 32 | f.file.value);
  }
};

namespace quibra::view::search {
extern template class SearchState<FileAlignId>;
extern template class SearchState<ListedFile>;
}  // namespace quibra::view::search
