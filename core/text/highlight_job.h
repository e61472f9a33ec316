#pragma once
// The highlight job: one revision of one file turned into its spans, scopes
// or log sections. Every step is bounded (size, time, counts); a cut-short
// result says so instead of failing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "core/text/highlight_tree.h"
#include "core/text/line_format.h"
#include "core/text/snapshot.h"

struct TSNode;

namespace quibra::core::highlight {

inline constexpr uint64_t kMaxParseBytes = 4u << 20;
// About two spans for every four bytes at the parse limit: a file of dense
// code up to that limit is coloured to its end (a 4 MiB C file takes about
// a million).
inline constexpr size_t kMaxSpans = 2'000'000;
inline constexpr size_t kMaxScopes = 50'000;
inline constexpr size_t kMaxSections = 200'000;
inline constexpr uint64_t kInjectedAllowance = 4u << 20;
inline constexpr std::chrono::seconds kParseBudget{2};

struct HighlightJob {
  // Parse from scratch; `keep_state` asks for the tree back.
  struct Parse {
    content::ContentSnapshot snapshot;
    bool keep_state = false;
    Language language;
  };
  // Extract from the kept tree, re-parsing it incrementally first when it was
  // edited since its parse (the result then carries the new state); consumes it.
  struct Extract {
    content::ContentSnapshot snapshot;
    SyntaxState state;
  };
  // Scan a log for severity sections.
  struct Sections {
    content::ContentSnapshot snapshot;
    line_format::LineFormat format;
  };
  std::variant<Parse, Extract, Sections> kind;
};

struct HighlightJobResult {
  FileHighlights highlights;
  std::optional<SyntaxState> state;
};

HighlightJobResult compute_highlight_job(HighlightJob job, const base::CancellationToken* cancel);

// Shared by all levels of one extraction.
struct ExtractBudget {
  std::optional<std::vector<uint32_t>> line_starts;
  // Set for a budget of one site parsed beside others: the starts computed
  // once for all of them.
  const std::vector<uint32_t>* shared_starts = nullptr;
  std::optional<uint32_t> cut_off;  // where the top level stopped collecting
  uint64_t injected_left = kInjectedAllowance;
  uint64_t top_captures = 0;  // the top level's candidates
  bool truncated = false;

  const std::vector<uint32_t>& starts(std::string_view text);
};

// One embedded region: its ranges in capture order, never empty.
struct InjectionSite {
  std::vector<std::pair<size_t, size_t>> ranges;
  Language language;
};

// A byte range whose colours a "none" capture removes.
struct ClearRange {
  uint32_t start = 0;
  uint32_t end = 0;
};

// Spans and scopes of a parsed text; `text` is the whole file.
FileHighlights extract_spans(Language language, const TSTree* tree, std::string_view text,
                             const base::CancellationToken* cancel);

// One language level; `tree` of an embedded level covers its included ranges only.
std::vector<HighlightSpan> extract_recursive(Language language, const TSTree* tree, std::string_view text,
                                             const base::CancellationToken* cancel, uint32_t depth,
                                             ExtractBudget& budget);

// The embedded regions of one level, sorted by their first range; a site
// that starts before the previous kept one ends is dropped. `within` keeps
// to the matches that meet that range.
std::vector<InjectionSite> collect_sites(const InjectionQuery& injection, TSNode root, std::string_view text,
                                         std::optional<ByteRange> within = std::nullopt);

// One level's spans with the sites' embedded languages coloured over them.
// `extent`, the bytes the level's walk covered, decides whether the sites
// are parsed ahead on the pool.
std::vector<HighlightSpan> embed_sites(std::vector<HighlightSpan> spans, std::span<const InjectionSite> sites,
                                       std::string_view text, const base::CancellationToken* cancel, uint32_t depth,
                                       uint32_t extent, ExtractBudget& budget);

struct Candidate {
  HighlightSpan span;
  size_t pattern = 0;
};
// A total order, so that any split of the walk sorts its candidates the same.
bool candidate_before(const Candidate& a, const Candidate& b);
// Candidates sorted by `candidate_before` with overlaps resolved: of one
// node the latest pattern, of nested or overlapping ones the one that
// starts first.
std::vector<HighlightSpan> resolve(const std::vector<Candidate>& cands);

// Parses the whole text restricted to the site's ranges; none when no parser,
// the ranges are refused, the budget ran out or the token was set.
std::optional<Tree> parse_injection(const InjectionSite& site, std::string_view text,
                                    std::span<const uint32_t> line_starts, const base::CancellationToken* cancel);

// Removes the clear ranges from sorted, disjoint spans. The clears may come
// in any order and overlap: they are sorted and merged first.
std::vector<HighlightSpan> subtract(std::span<const HighlightSpan> spans, std::vector<ClearRange> clears);

// 0, then the offset after every line feed.
std::vector<uint32_t> line_starts_of(std::string_view text);

// Where a walk of a tree over [start, end) is cut into ranges for the pool;
// none where one walk costs less.
std::vector<uint32_t> walk_cuts(uint32_t start, uint32_t end);

struct ScopeResult {
  std::vector<Scope> scopes;
  uint64_t nodes = 0;    // scope nodes found, before equal ones were merged
  bool stopped = false;
  bool crossed = false;  // a scope node reached out of `within`
};
// The foldable scopes of the nodes inside `within` (all when none).
ScopeResult extract_scopes(Language language, const TSTree* tree, std::string_view text,
                           const base::CancellationToken* cancel, std::optional<ByteRange> within = std::nullopt);
// Sorts the scopes, merges equal ones and gives each its depth.
void settle_scopes(std::vector<Scope>& scopes);

// The highlights of `tree` over `text` made from `before`, the highlights
// of the tree's previous parse, by redoing only what the edits since then
// reached: the ranges where the trees differ and the bytes the edits wrote
// (`edited`, in offsets of `text`), widened to whole top-level nodes. The
// spans and scopes past them move by the edits' shift. `old_tree` is the
// previous tree as edited. None when that reach cannot be bounded (a node
// or embedded region reaching out of it, most of the file, a cap or budget
// the whole file might meet); the caller then extracts the whole file.
std::optional<FileHighlights> extract_edited(Language language, const TSTree* old_tree, const TSTree* tree,
                                             std::string_view text, const FileHighlights& before,
                                             ByteRange edited, int64_t byte_shift, int64_t line_shift,
                                             const base::CancellationToken* cancel);

// Severity sections of a log; any other format gives an empty, complete result.
FileHighlights scan_sections(line_format::LineFormat format, const content::ContentSnapshot& snapshot,
                             const base::CancellationToken* cancel);

// Whether the token is set. Every poll of a job comes through here.
bool job_cancelled(const base::CancellationToken* cancel);
// Tests only: runs before every poll, so a test can set the token part-way.
void on_token_poll_for_testing(std::function<void()> hook);
// Tests only: every level's walk is split at these offsets and its embedded
// regions are parsed on the pool, whatever the size; none goes back to
// deciding by size.
void split_walks_for_testing(std::optional<std::vector<uint32_t>> cuts);

}  // namespace quibra::core::highlight
