#include "core/text/highlight_job.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>

#include "base/pool.h"
#include "base/utf8.h"
#include "core/text/highlight_captures.h"
#include "core/text/highlight_dockerfile.h"
#include "core/text/highlight_splice.h"

namespace quibra::core::highlight {

namespace {

std::function<void()> poll_hook;

bool cancelled(const base::CancellationToken* cancel) { return job_cancelled(cancel); }

// Decodes the code point ending at `end` (or starting at `start`) for the
// trim; the text is known to be valid UTF-8.
bool unicode_space(uint32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D)) return true;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  uint32_t cp = b & (0x3F >> (len - 1));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::string_view trim_unicode(std::string_view s) {
  size_t len = 0;
  while (!s.empty() && unicode_space(decode_at(s, 0, len))) s.remove_prefix(len);
  while (!s.empty()) {
    size_t i = base::utf8_floor(s, s.size() - 1);
    if (!unicode_space(decode_at(s, i, len))) break;
    s.remove_suffix(s.size() - i);
  }
  return s;
}

std::string_view node_text(TSNode node, std::string_view text) {
  uint32_t s = std::min<size_t>(ts_node_start_byte(node), text.size());
  uint32_t e = std::min<size_t>(ts_node_end_byte(node), text.size());
  return text.substr(s, e > s ? e - s : 0);
}

}  // namespace

// A total order, so that any split of the walk sorts its candidates the same.
bool candidate_before(const Candidate& a, const Candidate& b) {
  if (a.span.start != b.span.start) return a.span.start < b.span.start;
  if (a.span.end != b.span.end) return a.span.end > b.span.end;
  if (a.pattern != b.pattern) return a.pattern < b.pattern;
  if (a.span.kind.tag != b.span.kind.tag) return a.span.kind.tag < b.span.kind.tag;
  return a.span.kind.payload < b.span.kind.payload;
}

// Sorted candidates with overlaps resolved: of one node the latest pattern,
// of nested or overlapping ones the one that starts first.
std::vector<HighlightSpan> resolve(const std::vector<Candidate>& cands) {
  std::vector<HighlightSpan> kept;
  kept.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i) {
    const HighlightSpan& s = cands[i].span;
    if (i + 1 < cands.size() && cands[i + 1].span.start == s.start && cands[i + 1].span.end == s.end) continue;
    if (!kept.empty() && s.start < kept.back().end) continue;
    kept.push_back(s);
  }
  return kept;
}

namespace {

// Below this extent one walk costs less than handing ranges to the pool.
constexpr uint32_t kSplitFrom = 256u << 10;
constexpr uint32_t kRangeBytes = 64u << 10;

std::optional<std::vector<uint32_t>> forced_cuts;

}  // namespace

std::vector<uint32_t> walk_cuts(uint32_t start, uint32_t end) {
  std::vector<uint32_t> cuts;
  if (forced_cuts) {
    for (uint32_t c : *forced_cuts)
      if (c > start && c < end) cuts.push_back(c);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
  }
  unsigned threads = base::Pool::shared().thread_count();
  if (threads < 2 || end - start < kSplitFrom) return cuts;
  // A few ranges a thread, so that a slow one (dense code, a busy core) is
  // not the whole wait.
  uint64_t n = std::min<uint64_t>(uint64_t(threads) * 4, (end - start) / kRangeBytes);
  for (uint64_t i = 1; i < n; ++i) cuts.push_back(uint32_t(start + (uint64_t(end - start) * i) / n));
  return cuts;
}

namespace {

bool split_sites(uint32_t extent) {
  if (forced_cuts) return true;
  return extent >= kSplitFrom && base::Pool::shared().thread_count() >= 2;
}

// The captures of one level: candidates sorted, clears in any order.
struct Collected {
  std::vector<Candidate> cands;
  std::vector<ClearRange> clears;
  bool stopped = false;  // at the span cap or the token
  uint32_t stopped_at = 0;
};

// One walk of the highlights query. A ranged walk keeps the captures that
// start in [from, to): a match that straddles a cut is found by the walks
// on both sides, and each keeps its own captures of it.
void collect(const LanguageQuery& q, TSNode root, std::string_view text,
             std::optional<std::pair<uint32_t, uint32_t>> range, const base::CancellationToken* cancel,
             Collected& out) {
  walk_captures(q, root, text, range, [&](uint32_t s, uint32_t e, const CaptureAction& action, uint32_t pattern) {
    if (range && (s < range->first || s >= range->second)) return true;
    // Ranges run on pool threads: they read the token without the test hook.
    if (out.cands.size() >= kMaxSpans || (range ? cancel && cancel->is_cancelled() : cancelled(cancel))) {
      out.stopped = true;
      out.stopped_at = s;
      return false;
    }
    if (action.type == CaptureAction::Type::Clear) out.clears.push_back({s, e});
    else out.cands.push_back({{s, e, action.kind}, pattern});
    return true;
  });
  std::sort(out.cands.begin(), out.cands.end(), candidate_before);
}

Collected collect_level(const LanguageQuery& q, const TSTree* tree, std::string_view text,
                        const base::CancellationToken* cancel) {
  TSNode root = ts_tree_root_node(tree);
  Collected whole;
  std::vector<uint32_t> cuts = walk_cuts(ts_node_start_byte(root), ts_node_end_byte(root));
  if (!cuts.empty()) {
    std::vector<Collected> parts(cuts.size() + 1);
    for_each_range(root, cuts, [&](size_t i, TSNode own, std::pair<uint32_t, uint32_t> range) {
      collect(q, own, text, range, cancel, parts[i]);
    });
    size_t total = 0;
    bool capped = false;
    for (const Collected& p : parts) {
      total += p.cands.size();
      capped = capped || (p.stopped && p.cands.size() >= kMaxSpans);
    }
    // Where the cap falls depends on the order of one walk: that walk decides.
    if (total < kMaxSpans && !capped) {
      whole.cands.reserve(total);
      // Every range's candidates start inside it, so the sorted parts in
      // order are the sorted whole; a stopped range ends what is kept.
      for (Collected& p : parts) {
        whole.cands.insert(whole.cands.end(), p.cands.begin(), p.cands.end());
        whole.clears.insert(whole.clears.end(), p.clears.begin(), p.clears.end());
        if (p.stopped) {
          whole.stopped = true;
          whole.stopped_at = p.stopped_at;
          break;
        }
      }
      return whole;
    }
  }
  collect(q, root, text, std::nullopt, cancel, whole);
  return whole;
}

// The parts of sorted, disjoint spans that lie inside the ranges (sorted,
// disjoint), in order.
void clip_to(std::span<const HighlightSpan> spans, std::span<const std::pair<size_t, size_t>> ranges,
             std::vector<HighlightSpan>& out) {
  size_t r = 0;
  for (const HighlightSpan& s : spans) {
    while (r < ranges.size() && ranges[r].second <= s.start) ++r;
    for (size_t k = r; k < ranges.size() && ranges[k].first < s.end; ++k) {
      size_t a = std::max<size_t>(s.start, ranges[k].first), b = std::min<size_t>(s.end, ranges[k].second);
      if (a < b) out.push_back({uint32_t(a), uint32_t(b), s.kind});
    }
  }
}

uint32_t line_of(std::span<const uint32_t> starts, size_t offset) {
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  return uint32_t(it - starts.begin()) - 1;
}

}  // namespace

bool job_cancelled(const base::CancellationToken* cancel) {
  if (poll_hook) poll_hook();
  return cancel && cancel->is_cancelled();
}

void on_token_poll_for_testing(std::function<void()> hook) { poll_hook = std::move(hook); }

void split_walks_for_testing(std::optional<std::vector<uint32_t>> cuts) { forced_cuts = std::move(cuts); }

const std::vector<uint32_t>& ExtractBudget::starts(std::string_view text) {
  if (shared_starts) return *shared_starts;
  if (!line_starts) line_starts = line_starts_of(text);
  return *line_starts;
}

std::vector<uint32_t> line_starts_of(std::string_view text) {
  std::vector<uint32_t> out{0};
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    out.push_back(uint32_t(i + 1));
  return out;
}

std::vector<HighlightSpan> subtract(std::span<const HighlightSpan> spans, std::vector<ClearRange> clears) {
  std::vector<HighlightSpan> out;
  if (clears.empty()) {
    out.assign(spans.begin(), spans.end());
    return out;
  }
  // The search below needs ascending ends; nested or overlapping clears
  // would break it, so merge them first.
  std::sort(clears.begin(), clears.end(), [](ClearRange a, ClearRange b) { return a.start < b.start; });
  size_t w = 0;
  for (size_t i = 1; i < clears.size(); ++i) {
    if (clears[i].start <= clears[w].end) clears[w].end = std::max(clears[w].end, clears[i].end);
    else clears[++w] = clears[i];
  }
  clears.resize(w + 1);
  out.reserve(spans.size());
  for (const HighlightSpan& span : spans) {
    uint32_t s = span.start, e = span.end;
    auto it = std::upper_bound(clears.begin(), clears.end(), s, [](uint32_t v, ClearRange c) { return v < c.end; });
    for (; it != clears.end() && it->start < e; ++it) {
      if (s < it->start) out.push_back({s, it->start, span.kind});
      s = std::max(s, it->end);
    }
    if (s < e) out.push_back({s, e, span.kind});
  }
  return out;
}

namespace {

// The sites of the matches in one walk, in its order. A ranged walk visits
// the matches that meet [from, to); with `starting` it keeps only those
// whose first range starts there.
std::vector<InjectionSite> site_matches(const InjectionQuery& injection, TSNode root, std::string_view text,
                                        std::optional<std::pair<uint32_t, uint32_t>> range, bool starting = true) {
  std::vector<InjectionSite> sites;
  QueryCursor cursor(ts_query_cursor_new());
  if (range) ts_query_cursor_set_byte_range(cursor.get(), range->first, range->second);
  ts_query_cursor_exec(cursor.get(), injection.query.get(), root);
  TSQueryMatch m;
  while (ts_query_cursor_next_match(cursor.get(), &m)) {
    if (!injection.query.satisfies(m, text)) continue;
    std::optional<Language> language;
    if (m.pattern_index < injection.pattern_languages.size()) language = injection.pattern_languages[m.pattern_index];
    std::vector<std::pair<size_t, size_t>> ranges;
    for (uint16_t i = 0; i < m.capture_count; ++i) {
      const TSQueryCapture& c = m.captures[i];
      if (injection.language_capture && c.index == *injection.language_capture) {
        std::string_view name = node_text(c.node, text);
        language = base::is_valid_utf8(name) ? Language::of_injection_name(trim_unicode(name)) : std::nullopt;
      }
      if (c.index == injection.content_capture) {
        size_t s = ts_node_start_byte(c.node), e = ts_node_end_byte(c.node);
        if (s < e) ranges.emplace_back(s, e);
      }
    }
    if (!language || ranges.empty()) continue;
    if (range && starting && (ranges.front().first < range->first || ranges.front().first >= range->second))
      continue;
    sites.push_back({std::move(ranges), *language});
  }
  std::stable_sort(sites.begin(), sites.end(), [](const InjectionSite& a, const InjectionSite& b) {
    return a.ranges.front().first < b.ranges.front().first;
  });
  return sites;
}

}  // namespace

std::vector<InjectionSite> collect_sites(const InjectionQuery& injection, TSNode root, std::string_view text,
                                         std::optional<ByteRange> within) {
  std::vector<InjectionSite> sites;
  bool split = false;
  // A bounded walk is one walk over its range.
  std::vector<uint32_t> cuts;
  if (!within) cuts = walk_cuts(ts_node_start_byte(root), ts_node_end_byte(root));
  if (!cuts.empty()) {
    std::vector<std::vector<InjectionSite>> parts(cuts.size() + 1);
    for_each_range(root, cuts, [&](size_t i, TSNode own, std::pair<uint32_t, uint32_t> range) {
      parts[i] = site_matches(injection, own, text, range);
    });
    // Sites that start together keep the order of one walk, which a split
    // walk need not give: one walk decides then.
    split = std::none_of(parts.begin(), parts.end(), [](const std::vector<InjectionSite>& p) {
      return std::adjacent_find(p.begin(), p.end(), [](const InjectionSite& a, const InjectionSite& b) {
               return a.ranges.front().first == b.ranges.front().first;
             }) != p.end();
    });
    if (split)
      for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(sites));
  }
  if (within) sites = site_matches(injection, root, text, std::pair{within->start, within->end}, false);
  else if (!split) sites = site_matches(injection, root, text, std::nullopt);
  std::vector<InjectionSite> kept;
  for (auto& site : sites) {
    if (!kept.empty() && site.ranges.front().first < kept.back().ranges.back().second) continue;
    kept.push_back(std::move(site));
  }
  return kept;
}

std::optional<Tree> parse_injection(const InjectionSite& site, std::string_view text,
                                    std::span<const uint32_t> line_starts, const base::CancellationToken* cancel) {
  auto parser = make_parser(site.language);
  if (!parser) return std::nullopt;
  auto point = [&](size_t offset) {
    uint32_t row = line_of(line_starts, offset);
    return TSPoint{row, uint32_t(offset - line_starts[row])};
  };
  std::vector<TSRange> ranges;
  ranges.reserve(site.ranges.size());
  for (auto [s, e] : site.ranges) ranges.push_back({point(s), point(e), uint32_t(s), uint32_t(e)});
  if (!ts_parser_set_included_ranges(parser->get(), ranges.data(), uint32_t(ranges.size()))) return std::nullopt;
  return parse_contiguous(std::move(*parser), text, kParseBudget, cancel);
}

std::vector<HighlightSpan> extract_recursive(Language language, const TSTree* tree, std::string_view text,
                                             const base::CancellationToken* cancel, uint32_t depth,
                                             ExtractBudget& budget) {
  const LanguageQuery& q = language.query();
  if (!q.highlights || !tree) return {};
  TSNode root = ts_tree_root_node(tree);

  Collected level = collect_level(q, tree, text, cancel);
  bool stopped = level.stopped;
  if (stopped) {
    budget.truncated = true;
    if (depth == 0) budget.cut_off = level.stopped_at;
  }
  if (depth == 0) budget.top_captures = level.cands.size();
  std::vector<HighlightSpan> spans = resolve(level.cands);
  level.cands = {};
  if (!level.clears.empty()) spans = subtract(spans, std::move(level.clears));
  if (stopped || depth > 1 || !q.injection) return spans;
  return embed_sites(std::move(spans), collect_sites(*q.injection, root, text), text, cancel, depth,
                     ts_node_end_byte(root) - ts_node_start_byte(root), budget);
}

std::vector<HighlightSpan> embed_sites(std::vector<HighlightSpan> spans, std::span<const InjectionSite> sites,
                                       std::string_view text, const base::CancellationToken* cancel, uint32_t depth,
                                       uint32_t extent, ExtractBudget& budget) {
  std::vector<HighlightSpan> embedded;
  auto width = [](const InjectionSite& site) {
    uint64_t w = 0;
    for (auto [s, e] : site.ranges) w += e - s;
    return w;
  };
  // One admitted site: parsed, its own levels extracted, clipped to its ranges.
  auto run_site = [&](const InjectionSite& site, ExtractBudget& b, std::vector<HighlightSpan>& out) {
    auto site_tree = parse_injection(site, text, b.starts(text), cancel);
    if (!site_tree) {
      b.truncated = true;
      return;
    }
    std::vector<HighlightSpan> inner = extract_recursive(site.language, site_tree->get(), text, cancel, depth + 1, b);
    site_tree.reset();
    clip_to(inner, site.ranges, out);
  };

  // Every site parsed on the pool as though the allowance were all its own;
  // the replay below keeps a site's result only where the real allowance
  // left covers all that it used, and runs it again in order otherwise.
  struct Ahead {
    std::vector<HighlightSpan> spans;
    uint64_t used = 0;
    bool truncated = false;
  };
  std::vector<Ahead> ahead;
  if (depth == 0 && sites.size() >= 2 && split_sites(extent)) {
    const std::vector<uint32_t>& starts = budget.starts(text);
    ahead.resize(sites.size());
    base::Pool::shared().for_each(sites.size(), [&](size_t i) {
      uint64_t w = width(sites[i]);
      if (w > kInjectedAllowance || (cancel && cancel->is_cancelled())) return;
      ExtractBudget own;
      own.shared_starts = &starts;
      own.injected_left = kInjectedAllowance - w;
      run_site(sites[i], own, ahead[i].spans);
      ahead[i].used = kInjectedAllowance - own.injected_left;
      ahead[i].truncated = own.truncated;
    });
  }

  for (size_t i = 0; i < sites.size(); ++i) {
    const InjectionSite& site = sites[i];
    if (cancelled(cancel)) {
      budget.truncated = true;
      break;
    }
    uint64_t w = width(site);
    if (w > budget.injected_left) {
      budget.truncated = true;
      continue;
    }
    if (!ahead.empty() && ahead[i].used != 0 && ahead[i].used <= budget.injected_left) {
      budget.injected_left -= ahead[i].used;
      budget.truncated = budget.truncated || ahead[i].truncated;
      embedded.insert(embedded.end(), ahead[i].spans.begin(), ahead[i].spans.end());
      continue;
    }
    budget.injected_left -= w;
    run_site(site, budget, embedded);
  }
  if (embedded.empty()) return spans;
  std::vector<ClearRange> covered;
  covered.reserve(embedded.size());
  for (const HighlightSpan& s : embedded) covered.push_back({s.start, s.end});
  spans = subtract(spans, std::move(covered));
  std::vector<HighlightSpan> merged;
  merged.reserve(spans.size() + embedded.size());
  std::merge(spans.begin(), spans.end(), embedded.begin(), embedded.end(), std::back_inserter(merged),
             [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; });
  return merged;
}

FileHighlights extract_spans(Language language, const TSTree* tree, std::string_view text,
                             const base::CancellationToken* cancel) {
  ExtractBudget budget;
  FileHighlights out;
  ScopeResult scopes;
  auto spans_job = [&] { out.spans = extract_recursive(language, tree, text, cancel, 0, budget); };
  auto scopes_job = [&] {
    Tree copy(ts_tree_copy(tree));
    scopes = extract_scopes(language, copy.get(), text, cancel);
  };
  // The scopes are a walk of their own: beside the spans' ranges on a large file.
  if (tree && split_sites(uint32_t(std::min<size_t>(text.size(), UINT32_MAX)))) {
    base::Pool::shared().join(spans_job, scopes_job);
  } else {
    spans_job();
    scopes_job();
  }
  if (out.spans.size() > kMaxSpans) {
    uint32_t dropped = out.spans[kMaxSpans].start;
    out.spans.resize(kMaxSpans);
    budget.truncated = true;
    budget.cut_off = budget.cut_off ? std::min(*budget.cut_off, dropped) : dropped;
  }
  if (budget.cut_off) out.unscanned_from = line_of(budget.starts(text), *budget.cut_off);
  out.scopes = std::move(scopes.scopes);
  out.incomplete = budget.truncated || scopes.stopped;
  out.captures_bound = budget.top_captures;
  out.scope_nodes_bound = scopes.nodes;
  out.injected_bound = kInjectedAllowance - budget.injected_left;
  return out;
}

HighlightJobResult compute_highlight_job(HighlightJob job, const base::CancellationToken* cancel) {
  if (auto* sections = std::get_if<HighlightJob::Sections>(&job.kind))
    return {scan_sections(sections->format, sections->snapshot, cancel), std::nullopt};

  FileHighlights incomplete;
  incomplete.incomplete = true;
  if (auto* extract = std::get_if<HighlightJob::Extract>(&job.kind)) {
    SyntaxState state = std::move(extract->state);
    if (extract->snapshot.len_bytes() > kMaxParseBytes) return {std::move(incomplete), std::nullopt};
    CowBytes bytes = extract->snapshot.contiguous_bytes();
    if (state.language == Language::Dockerfile) return {dockerfile_highlights(bytes.view(), cancel), std::nullopt};
    if (!state.tree) return {std::move(incomplete), std::nullopt};
    if (!state.needs_reparse) return {extract_spans(state.language, state.tree.get(), bytes.view(), cancel), std::nullopt};
    // The edits since the last parse: re-parse from the kept tree, and hand
    // the result back so the next edit starts from it. With the last
    // parse's highlights, only what the edits reached is extracted again.
    const Tree old_tree =
        state.extracted && state.edited_hull && !whole_extraction_forced() ? copy_tree(state.tree) : Tree();
    const std::shared_ptr<const FileHighlights> before = state.extracted;
    const std::optional<ByteRange> edited = state.edited_hull;
    const int64_t byte_shift = state.byte_shift, line_shift = state.line_shift;
    auto fresh = SyntaxState::reparsed(std::move(state), bytes.view(), kParseBudget, cancel);
    if (!fresh) return {std::move(incomplete), std::nullopt};
    std::optional<FileHighlights> spliced;
    if (old_tree)
      spliced = extract_edited(fresh->language, old_tree.get(), fresh->tree.get(), bytes.view(), *before, *edited,
                               byte_shift, line_shift, cancel);
    HighlightJobResult out{spliced ? std::move(*spliced)
                                   : extract_spans(fresh->language, fresh->tree.get(), bytes.view(), cancel),
                           std::nullopt};
    out.state = std::move(fresh);
    return out;
  }

  auto& parse = std::get<HighlightJob::Parse>(job.kind);
  if (parse.snapshot.len_bytes() > kMaxParseBytes) return {std::move(incomplete), std::nullopt};
  CowBytes bytes = parse.snapshot.contiguous_bytes();
  std::string_view text = bytes.view();
  // Not text: nothing to colour, and nothing was cut short.
  if (text.find('\0') != std::string_view::npos || !base::is_valid_utf8(text)) return {};
  // Coloured by a line scanner: no tree to keep, no scopes.
  if (parse.language == Language::Dockerfile) return {dockerfile_highlights(text, cancel), std::nullopt};
  auto parser = make_parser(parse.language);
  if (!parser) return {std::move(incomplete), std::nullopt};
  auto tree = parse_contiguous(std::move(*parser), text, kParseBudget, cancel);
  if (!tree) return {std::move(incomplete), std::nullopt};
  HighlightJobResult out{extract_spans(parse.language, tree->get(), text, cancel), std::nullopt};
  if (parse.keep_state) out.state = SyntaxState{std::move(*tree), parse.language};
  return out;
}

}  // namespace quibra::core::highlight
