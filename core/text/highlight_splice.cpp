// Highlights after an edit: the spans of the top-level nodes the edit
// reached are extracted again and spliced between the kept ones, which
// move by the edit's shift. The result is the whole-file extraction's.
#include <tree_sitter/api.h>

#include "core/text/highlight_splice.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "core/text/highlight_captures.h"
#include "core/text/highlight_job.h"

namespace quibra::core::highlight {

namespace {

std::atomic<bool> whole_forced{false};

struct TreeChanges {
  TSRange* ranges = nullptr;
  uint32_t count = 0;
  ~TreeChanges() { runtime_free(ranges); }
};

// Where the reach of the edits starts and ends, and the lines there.
struct EditReach {
  ByteRange bytes;
  uint32_t start_line = 0;
  std::optional<uint32_t> end_line;  // none: the reach runs to the end
};

// The top-level nodes that meet `dirty`, with one more on each side: a
// pattern may look at a node's neighbours (anchors, sequences), and a
// neighbour's captures are all inside it. Between top-level nodes lie only
// bytes of the root, so nothing but the root spans the reach's edges. With
// no node before, the reach starts at the file's start; with none after, it
// runs to the end.
EditReach reach_of(TSNode root, ByteRange dirty, uint32_t len) {
  EditReach r{{0, len}, 0, std::nullopt};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  // The first node that ends past the dirty start, found without walking
  // the nodes before it; then back to the last one that ends before it.
  if (ts_tree_cursor_goto_first_child_for_byte(&cursor, dirty.start) >= 0) {
    while (ts_tree_cursor_goto_previous_sibling(&cursor)) {
      const TSNode n = ts_tree_cursor_current_node(&cursor);
      if (ts_node_end_byte(n) < dirty.start) {
        r.bytes.start = ts_node_start_byte(n);
        r.start_line = ts_node_start_point(n).row;
        break;
      }
    }
    do {
      const TSNode n = ts_tree_cursor_current_node(&cursor);
      if (ts_node_start_byte(n) > dirty.end) {
        r.bytes.end = ts_node_end_byte(n);
        r.end_line = ts_node_end_point(n).row;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  } else if (ts_tree_cursor_goto_last_child(&cursor)) {
    // Every node ends at or before the dirty start: the last one before it.
    do {
      const TSNode n = ts_tree_cursor_current_node(&cursor);
      if (ts_node_end_byte(n) < dirty.start) {
        r.bytes.start = ts_node_start_byte(n);
        r.start_line = ts_node_start_point(n).row;
        break;
      }
    } while (ts_tree_cursor_goto_previous_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return r;
}

struct ErrorNode {
  const void* id;
  ByteRange bytes;
};

// The error and missing nodes of a tree, by their identity. Only subtrees
// that hold an error are entered.
std::vector<ErrorNode> error_nodes(const TSTree* tree, uint32_t len) {
  std::vector<ErrorNode> out;
  const TSNode root = ts_tree_root_node(tree);
  if (!ts_node_has_error(root)) return out;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    const TSNode n = ts_tree_cursor_current_node(&cursor);
    const bool error = ts_node_is_error(n) || ts_node_is_missing(n);
    if (error) out.push_back({n.id, {std::min(ts_node_start_byte(n), len), std::min(ts_node_end_byte(n), len)}});
    if (!error && ts_node_has_error(n) && ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool more = false;
    while (!(more = ts_tree_cursor_goto_next_sibling(&cursor)))
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    if (!more) break;
  }
  ts_tree_cursor_delete(&cursor);
  std::ranges::sort(out, {}, &ErrorNode::id);
  return out;
}

// Widens `dirty` over the error and missing nodes that one tree has and
// the other does not share. Error recovery may read the tokens around them
// anew (a type as a name, say) where the changed ranges, which compare the
// trees' shapes, see nothing; an error the re-parse reused as it was reads
// as before.
void add_new_errors(const TSTree* old_tree, const TSTree* tree, ByteRange& dirty, uint32_t len) {
  const std::vector<ErrorNode> was = error_nodes(old_tree, len), is = error_nodes(tree, len);
  auto widen = [&](const std::vector<ErrorNode>& from, const std::vector<ErrorNode>& other) {
    for (const ErrorNode& e : from) {
      if (std::ranges::binary_search(other, e.id, {}, &ErrorNode::id)) continue;
      dirty.start = std::min(dirty.start, e.bytes.start);
      dirty.end = std::max(dirty.end, e.bytes.end);
    }
  };
  widen(was, is);
  widen(is, was);
}

}  // namespace

void force_whole_extraction_for_testing(bool whole) { whole_forced.store(whole, std::memory_order_relaxed); }
bool whole_extraction_forced() { return whole_forced.load(std::memory_order_relaxed); }

std::optional<FileHighlights> extract_edited(Language language, const TSTree* old_tree, const TSTree* tree,
                                             std::string_view text, const FileHighlights& before,
                                             ByteRange edited, int64_t byte_shift, int64_t line_shift,
                                             const base::CancellationToken* cancel) {
  const LanguageQuery& q = language.query();
  if (!q.highlights || !tree || !old_tree || text.size() > UINT32_MAX) return std::nullopt;
  // A cut-short result has nothing exact to keep.
  if (before.incomplete || before.unscanned_from) return std::nullopt;
  const auto len = uint32_t(text.size());
  const int64_t old_len = int64_t(len) - byte_shift;
  if (old_len < 0 || edited.start > edited.end || edited.end > len) return std::nullopt;

  // What changed: the bytes written and the ranges where the trees differ.
  ByteRange dirty = edited;
  {
    TreeChanges changed;
    changed.ranges = ts_tree_get_changed_ranges(old_tree, tree, &changed.count);
    for (uint32_t i = 0; i < changed.count; ++i) {
      dirty.start = std::min(dirty.start, changed.ranges[i].start_byte);
      dirty.end = std::max(dirty.end, std::min(changed.ranges[i].end_byte, len));
    }
  }
  add_new_errors(old_tree, tree, dirty, len);
  const TSNode root = ts_tree_root_node(tree);
  const EditReach reach = reach_of(root, dirty, len);
  const ByteRange r = reach.bytes;
  // Most of the file: the whole extraction costs no more.
  if (uint64_t(r.end - r.start) * 2 > len) return std::nullopt;
  const int64_t old_end = int64_t(r.end) - byte_shift;
  if (old_end < int64_t(r.start) || old_end > old_len) return std::nullopt;

  // The kept spans: those before the reach, and those after it moved by the
  // shift. A kept span that reaches into it means the old tree had a node
  // across its edge, which the new one lacks.
  const std::vector<HighlightSpan>& old_spans = before.spans;
  auto head_end = std::ranges::lower_bound(old_spans, r.start, {}, &HighlightSpan::end);
  // Spans are disjoint and sorted, so their ends rise too; the first span
  // that ends past the reach's start must also start at or after it.
  if (head_end != old_spans.end() && head_end->start < r.start) return std::nullopt;
  auto tail = std::ranges::lower_bound(old_spans, uint32_t(old_end), {}, &HighlightSpan::start);
  if (tail != old_spans.begin() && std::prev(tail)->end > uint32_t(old_end)) return std::nullopt;

  // The reach's own captures: inside it, or the reach is not clean.
  std::vector<Candidate> cands;
  std::vector<ClearRange> clears;
  bool clean = true;
  walk_captures(q, root, text, std::pair{r.start, r.end},
                [&](uint32_t s, uint32_t e, const CaptureAction& action, uint32_t pattern) {
                  if (e <= r.start || s >= r.end) return true;
                  if (s < r.start || e > r.end || job_cancelled(cancel)) return clean = false;
                  if (action.type == CaptureAction::Type::Clear) clears.push_back({s, e});
                  else cands.push_back({{s, e, action.kind}, pattern});
                  return true;
                });
  if (!clean) return std::nullopt;
  FileHighlights out;
  out.captures_bound = before.captures_bound + cands.size();
  // A whole extraction might have stopped at the cap.
  if (out.captures_bound >= kMaxSpans) return std::nullopt;
  std::ranges::sort(cands, candidate_before);
  std::vector<HighlightSpan> spans = resolve(cands);
  cands = {};
  if (!clears.empty()) spans = subtract(spans, std::move(clears));

  // Embedded regions: those inside the reach are redone whole; one that
  // reaches out of it cannot be bounded.
  ExtractBudget budget;
  if (q.injection) {
    std::vector<InjectionSite> sites;
    for (InjectionSite& site : collect_sites(*q.injection, root, text, r)) {
      const bool inside = std::ranges::all_of(site.ranges, [&](auto range) {
        return range.first >= r.start && range.second <= r.end;
      });
      const bool out_of = std::ranges::all_of(site.ranges, [&](auto range) {
        return range.second <= r.start || range.first >= r.end;
      });
      if (inside) sites.push_back(std::move(site));
      else if (!out_of) return std::nullopt;
    }
    // With the kept regions' bytes counted at most, a whole extraction
    // would have skipped none either.
    if (before.injected_bound > kInjectedAllowance) return std::nullopt;
    budget.injected_left = kInjectedAllowance - before.injected_bound;
    if (!sites.empty()) spans = embed_sites(std::move(spans), sites, text, cancel, 0, r.end - r.start, budget);
    if (budget.truncated) return std::nullopt;
  }
  out.injected_bound = kInjectedAllowance - budget.injected_left;

  const size_t tail_count = size_t(old_spans.end() - tail);
  const size_t total = size_t(head_end - old_spans.begin()) + spans.size() + tail_count;
  if (total > kMaxSpans) return std::nullopt;
  out.spans.reserve(total);
  out.spans.insert(out.spans.end(), old_spans.begin(), head_end);
  out.spans.insert(out.spans.end(), spans.begin(), spans.end());
  spans = {};
  for (auto it = tail; it != old_spans.end(); ++it)
    out.spans.push_back({uint32_t(int64_t(it->start) + byte_shift), uint32_t(int64_t(it->end) + byte_shift), it->kind});

  // Scopes by lines: a node before the reach starts on a line before its
  // first, one inside starts on a line before the line of its end, one after
  // on that line or later.
  ScopeResult scopes = extract_scopes(language, tree, text, cancel, r);
  if (scopes.crossed || scopes.stopped) return std::nullopt;
  out.scope_nodes_bound = before.scope_nodes_bound + scopes.nodes;
  if (out.scope_nodes_bound > kMaxScopes) return std::nullopt;
  std::vector<Scope> merged;
  merged.reserve(before.scopes.size() + scopes.scopes.size());
  const int64_t old_end_line = reach.end_line ? int64_t(*reach.end_line) - line_shift : INT64_MAX;
  for (const Scope& s : before.scopes) {
    if (s.start_line < reach.start_line) {
      // An old node across the reach's start.
      if (s.end_line > reach.start_line + 1) return std::nullopt;
      merged.push_back(s);
    } else if (int64_t(s.start_line) >= old_end_line) {
      merged.push_back({uint32_t(int64_t(s.start_line) + line_shift), uint32_t(int64_t(s.end_line) + line_shift), 0});
    }
  }
  merged.insert(merged.end(), scopes.scopes.begin(), scopes.scopes.end());
  settle_scopes(merged);
  out.scopes = std::move(merged);
  return out;
}

}  // namespace quibra::core::highlight
