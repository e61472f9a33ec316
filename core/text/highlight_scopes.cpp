// Foldable scopes from the parse tree, and severity sections of logs.
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/text/highlight_job.h"
#include "core/text/line_format_log.h"

namespace quibra::core::highlight {

namespace {

bool cancelled(const base::CancellationToken* cancel) { return job_cancelled(cancel); }

// Appends the scope of a candidate node that spans two lines or more; false
// once more than the cap have been appended.
bool add_candidate(TSNode node, std::vector<Scope>& out) {
  TSPoint s = ts_node_start_point(node), e = ts_node_end_point(node);
  uint32_t end = e.row + (e.column != 0 ? 1 : 0);
  end = std::max(end, s.row + 1);
  if (end >= s.row + 2) out.push_back({s.row, end, 0});
  return out.size() <= kMaxScopes;
}

struct TreeCursor {
  TSTreeCursor c;
  explicit TreeCursor(TSNode root) : c(ts_tree_cursor_new(root)) {}
  ~TreeCursor() { ts_tree_cursor_delete(&c); }
};

struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

}  // namespace

ScopeResult extract_scopes(Language language, const TSTree* tree, std::string_view text,
                           const base::CancellationToken* cancel) {
  ScopeResult out;
  const ScopeQuery& sq = language.query().scopes;
  if (sq.tag == ScopeQuery::Tag::None || !tree) return out;
  TSNode root = ts_tree_root_node(tree);
  bool full = false;
  if (sq.tag == ScopeQuery::Tag::Kinds) {
    // Symbol ids of the listed kinds, so that the walk compares numbers.
    const TSLanguage* grammar = ts_tree_language(tree);
    std::vector<bool> wanted(ts_language_symbol_count(grammar));
    for (TSSymbol s = 0; s < wanted.size(); ++s) {
      const char* name = ts_language_symbol_name(grammar, s);
      if (name && std::find(sq.kinds.begin(), sq.kinds.end(), std::string_view(name)) != sq.kinds.end())
        wanted[s] = true;
    }
    TreeCursor cursor(root);
    for (uint64_t n = 0;; ++n) {
      if (n != 0 && n % 4096 == 0 && cancelled(cancel)) {
        out.stopped = true;
        break;
      }
      TSNode node = ts_tree_cursor_current_node(&cursor.c);
      TSSymbol sym = ts_node_symbol(node);
      if (sym < wanted.size() && wanted[sym] && !add_candidate(node, out.scopes)) {
        full = true;
        break;
      }
      if (ts_tree_cursor_goto_first_child(&cursor.c)) continue;
      bool more = true;
      while (!ts_tree_cursor_goto_next_sibling(&cursor.c)) {
        if (!ts_tree_cursor_goto_parent(&cursor.c)) {
          more = false;
          break;
        }
      }
      if (!more) break;
    }
  } else if (sq.tags) {
    std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
    ts_query_cursor_exec(cursor.get(), sq.tags->get(), root);
    TSQueryMatch m;
    for (uint64_t n = 0; !full; ++n) {
      if (n != 0 && n % 1024 == 0 && cancelled(cancel)) {
        out.stopped = true;
        break;
      }
      if (!ts_query_cursor_next_match(cursor.get(), &m)) break;
      if (!sq.tags->satisfies(m, text)) continue;
      for (uint16_t i = 0; i < m.capture_count; ++i) {
        uint32_t index = m.captures[i].index;
        if (index < sq.definition.size() && sq.definition[index] && !add_candidate(m.captures[i].node, out.scopes)) {
          full = true;
          break;
        }
      }
    }
  }
  if (full) {
    out.stopped = true;
    out.scopes.resize(kMaxScopes);
  }
  std::stable_sort(out.scopes.begin(), out.scopes.end(), [](const Scope& a, const Scope& b) {
    if (a.start_line != b.start_line) return a.start_line < b.start_line;
    return a.end_line > b.end_line;
  });
  out.scopes.erase(std::unique(out.scopes.begin(), out.scopes.end(),
                               [](const Scope& a, const Scope& b) {
                                 return a.start_line == b.start_line && a.end_line == b.end_line;
                               }),
                   out.scopes.end());
  std::vector<uint32_t> ends;
  for (Scope& s : out.scopes) {
    while (!ends.empty() && ends.back() <= s.start_line) ends.pop_back();
    s.depth = uint32_t(ends.size());
    ends.push_back(s.end_line);
  }
  return out;
}

FileHighlights scan_sections(line_format::LineFormat format, const content::ContentSnapshot& snapshot,
                             const base::CancellationToken* cancel) {
  using Clock = std::chrono::steady_clock;
  FileHighlights out;
  if (format != line_format::LineFormat::Log) return out;
  const auto deadline = Clock::now() + kParseBudget;
  const uint32_t n = snapshot.line_count();
  if (n == 0) return out;

  struct Open {
    uint32_t start;
    uint8_t level;
  };
  std::optional<Open> open;
  // Extends the last section instead when it has the same level and ends here.
  auto close = [&](uint32_t e) {
    if (!out.sections.empty() && out.sections.back().severity == open->level &&
        out.sections.back().end_line == open->start)
      out.sections.back().end_line = e;
    else
      out.sections.push_back({open->start, e, open->level});
    open.reset();
  };
  constexpr uint32_t kReach = 256;
  constexpr uint64_t kLongLine = 65536;
  std::optional<uint32_t> stop;
  for (uint32_t i = 0; i < n; ++i) {
    if (i != 0 && i % 4096 == 0 && (cancelled(cancel) || Clock::now() >= deadline)) {
      stop = i;
      break;
    }
    auto [s, e] = snapshot.line_range(i);
    bool record;
    uint8_t level = 0;
    if (e - s > kLongLine + 2) {
      record = true;
    } else {
      CowBytes bytes = snapshot.bytes_in_range(s, e);
      std::string_view line = content::strip_terminator(bytes.view());
      if (line.size() > kLongLine) {
        record = true;
      } else {
        line_format::log::Scanner scan(line);
        scan.run();
        record = scan.record;
        if (scan.level) level = uint8_t(*scan.level);
      }
    }
    if (record) {
      if (open) close(i);
      if (out.sections.size() >= kMaxSections) {
        stop = i;
        break;
      }
      if (level >= uint8_t(line_format::Severity::Warning)) open = Open{i, level};
    } else if (open && i - open->start > kReach) {
      close(i);
      if (out.sections.size() >= kMaxSections) {
        stop = i + 1;
        break;
      }
    }
  }
  uint32_t u = stop.value_or(n);
  if (open) close(std::min(u, open->start + kReach + 1));
  if (stop) {
    out.incomplete = true;
    if (*stop < n) out.unscanned_from = *stop;
  }
  return out;
}

}  // namespace quibra::core::highlight
