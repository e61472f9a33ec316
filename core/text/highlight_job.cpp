#include "core/text/highlight_job.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>

#include "base/utf8.h"
#include "core/text/highlight_dockerfile.h"

namespace quibra::core::highlight {

namespace {

struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};
using QueryCursor = std::unique_ptr<TSQueryCursor, CursorDeleter>;

std::function<void()> poll_hook;

bool cancelled(const base::CancellationToken* cancel) { return job_cancelled(cancel); }

struct Candidate {
  HighlightSpan span;
  size_t pattern = 0;
};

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

// Candidates sorted and overlaps resolved: of one node the latest pattern,
// of nested or overlapping ones the one that starts first.
std::vector<HighlightSpan> resolve(std::vector<Candidate>& cands) {
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.span.start != b.span.start) return a.span.start < b.span.start;
    if (a.span.end != b.span.end) return a.span.end > b.span.end;
    return a.pattern < b.pattern;
  });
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

const std::vector<uint32_t>& ExtractBudget::starts(std::string_view text) {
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

std::vector<InjectionSite> collect_sites(const InjectionQuery& injection, TSNode root, std::string_view text) {
  std::vector<InjectionSite> sites;
  QueryCursor cursor(ts_query_cursor_new());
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
    if (language && !ranges.empty()) sites.push_back({std::move(ranges), *language});
  }
  std::stable_sort(sites.begin(), sites.end(), [](const InjectionSite& a, const InjectionSite& b) {
    return a.ranges.front().first < b.ranges.front().first;
  });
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

  std::vector<Candidate> cands;
  std::vector<ClearRange> clears;
  bool stopped = false;
  {
    QueryCursor cursor(ts_query_cursor_new());
    ts_query_cursor_exec(cursor.get(), q.highlights->get(), root);
    TSQueryMatch m;
    while (!stopped && ts_query_cursor_next_match(cursor.get(), &m)) {
      if (!q.highlights->satisfies(m, text)) continue;
      for (uint16_t i = 0; i < m.capture_count; ++i) {
        const TSQueryCapture& c = m.captures[i];
        const CaptureAction& action = q.captures[c.index];
        if (action.type == CaptureAction::Type::Ignore) continue;
        uint32_t s = ts_node_start_byte(c.node), e = ts_node_end_byte(c.node);
        if (s >= e) continue;
        if (cands.size() >= kMaxSpans || cancelled(cancel)) {
          stopped = true;
          budget.truncated = true;
          if (depth == 0) budget.cut_off = s;
          break;
        }
        if (action.type == CaptureAction::Type::Clear) clears.push_back({s, e});
        else cands.push_back({{s, e, action.kind}, m.pattern_index});
      }
    }
  }

  std::vector<HighlightSpan> spans = resolve(cands);
  cands = {};
  if (!clears.empty()) spans = subtract(spans, std::move(clears));
  if (stopped || depth > 1 || !q.injection) return spans;

  std::vector<HighlightSpan> embedded;
  for (const InjectionSite& site : collect_sites(*q.injection, root, text)) {
    if (cancelled(cancel)) {
      budget.truncated = true;
      break;
    }
    uint64_t w = 0;
    for (auto [s, e] : site.ranges) w += e - s;
    if (w > budget.injected_left) {
      budget.truncated = true;
      continue;
    }
    budget.injected_left -= w;
    auto site_tree = parse_injection(site, text, budget.starts(text), cancel);
    if (!site_tree) {
      budget.truncated = true;
      continue;
    }
    std::vector<HighlightSpan> inner = extract_recursive(site.language, site_tree->get(), text, cancel, depth + 1, budget);
    site_tree.reset();
    clip_to(inner, site.ranges, embedded);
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
  out.spans = extract_recursive(language, tree, text, cancel, 0, budget);
  if (out.spans.size() > kMaxSpans) {
    uint32_t dropped = out.spans[kMaxSpans].start;
    out.spans.resize(kMaxSpans);
    budget.truncated = true;
    budget.cut_off = budget.cut_off ? std::min(*budget.cut_off, dropped) : dropped;
  }
  if (budget.cut_off) out.unscanned_from = line_of(budget.starts(text), *budget.cut_off);
  ScopeResult scopes = extract_scopes(language, tree, text, cancel);
  out.scopes = std::move(scopes.scopes);
  out.incomplete = budget.truncated || scopes.stopped;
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
    // the result back so the next edit starts from it.
    auto fresh = SyntaxState::reparsed(std::move(state), bytes.view(), kParseBudget, cancel);
    if (!fresh) return {std::move(incomplete), std::nullopt};
    HighlightJobResult out{extract_spans(fresh->language, fresh->tree.get(), bytes.view(), cancel), std::nullopt};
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
