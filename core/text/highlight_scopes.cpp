// Foldable scopes from the parse tree, and severity sections of logs.
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "base/pool.h"
#include "core/text/highlight_captures.h"
#include "core/text/highlight_job.h"
#include "core/text/line_format_log.h"

namespace quibra::core::highlight {

namespace {

bool cancelled(const base::CancellationToken* cancel) { return job_cancelled(cancel); }

// The scope of a candidate node; none when it spans fewer than two lines.
std::optional<Scope> scope_of(TSNode node) {
  TSPoint s = ts_node_start_point(node), e = ts_node_end_point(node);
  uint32_t end = e.row + (e.column != 0 ? 1 : 0);
  end = std::max(end, s.row + 1);
  if (end < s.row + 2) return std::nullopt;
  return Scope{s.row, end, 0};
}

// Appends the scope of a candidate node that spans two lines or more; false
// once more than the cap have been appended.
bool add_candidate(TSNode node, std::vector<Scope>& out) {
  if (auto scope = scope_of(node)) out.push_back(*scope);
  return out.size() <= kMaxScopes;
}

// The same in a walk bounded by `within`: a node outside it adds nothing,
// and one that reaches out of it adds nothing and marks the result crossed.
bool add_within(TSNode node, ByteRange within, ScopeResult& out) {
  auto scope = scope_of(node);
  if (!scope) return true;
  uint32_t a = ts_node_start_byte(node), b = ts_node_end_byte(node);
  if (b <= within.start || a >= within.end) return true;
  if (a < within.start || b > within.end) {
    out.crossed = true;
    return true;
  }
  out.scopes.push_back(*scope);
  return out.scopes.size() <= kMaxScopes;
}

bool outside(TSNode node, ByteRange within) {
  return ts_node_end_byte(node) < within.start || ts_node_start_byte(node) > within.end;
}

// Whether a node's lines could hold a scope. A child lies inside its
// parent, so a subtree whose root fails this holds none: most of a tree is
// one-line statements and tokens, and the walk skips them.
bool may_hold_scope(TSNode node) {
  TSPoint s = ts_node_start_point(node), e = ts_node_end_point(node);
  return e.row >= s.row + 2 || (e.row == s.row + 1 && e.column != 0);
}

struct TreeCursor {
  TSTreeCursor c;
  explicit TreeCursor(TSNode root) : c(ts_tree_cursor_new(root)) {}
  ~TreeCursor() { ts_tree_cursor_delete(&c); }
};

// The preorder walk of the subtree under the cursor; false once past the
// cap. `n` counts the nodes for the token's polls.
template <typename Poll>
bool kinds_walk(TreeCursor& cursor, const std::vector<bool>& wanted, uint64_t& n, Poll poll,
                std::vector<Scope>& scopes, bool& stopped) {
  for (;; ++n) {
    if (n != 0 && n % 4096 == 0 && poll()) {
      stopped = true;
      return true;
    }
    TSNode node = ts_tree_cursor_current_node(&cursor.c);
    if (may_hold_scope(node)) {
      TSSymbol sym = ts_node_symbol(node);
      if (sym < wanted.size() && wanted[sym] && !add_candidate(node, scopes)) return false;
      if (ts_tree_cursor_goto_first_child(&cursor.c)) continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor.c)) {
      if (!ts_tree_cursor_goto_parent(&cursor.c)) {
        ++n;
        return true;
      }
    }
  }
}

// One walk of the tags query, within `range` when one is given: hands
// `take` each definition node of a satisfied match; false once `take` says
// the cap is passed. `poll` is asked for the token now and then.
template <typename Poll, typename Take>
bool definitions_walk(const ScopeQuery& sq, TSNode root, std::string_view text,
                      std::optional<std::pair<uint32_t, uint32_t>> range, Poll poll, bool& stopped, Take take) {
  QueryCursor cursor(ts_query_cursor_new());
  if (range) ts_query_cursor_set_byte_range(cursor.get(), range->first, range->second);
  ts_query_cursor_exec(cursor.get(), sq.tags->get(), root);
  TSQueryMatch m;
  for (uint64_t n = 0;; ++n) {
    if (n != 0 && n % 1024 == 0 && poll()) {
      stopped = true;
      return true;
    }
    if (!ts_query_cursor_next_match(cursor.get(), &m)) return true;
    if (!sq.tags->satisfies(m, text)) continue;
    for (uint16_t i = 0; i < m.capture_count; ++i) {
      uint32_t index = m.captures[i].index;
      if (index < sq.definition.size() && sq.definition[index] && !take(m.captures[i].node)) return false;
    }
  }
}

// One walk of the tags query; false once the cap is passed. A ranged walk
// keeps the definitions that start in [from, to) and reads the token
// without the test hook (it runs on pool threads).
bool tags_walk(const ScopeQuery& sq, TSNode root, std::string_view text,
               std::optional<std::pair<uint32_t, uint32_t>> range, const base::CancellationToken* cancel,
               std::vector<Scope>& scopes, bool& stopped) {
  auto poll = [&] { return range ? cancel && cancel->is_cancelled() : cancelled(cancel); };
  return definitions_walk(sq, root, text, range, poll, stopped, [&](TSNode node) {
    if (range && (ts_node_start_byte(node) < range->first || ts_node_start_byte(node) >= range->second)) return true;
    return add_candidate(node, scopes);
  });
}

// The preorder walk of the nodes that meet `within`; false once past the cap.
bool kinds_walk_within(TSNode root, const std::vector<bool>& wanted, ByteRange within,
                       const base::CancellationToken* cancel, ScopeResult& out) {
  TreeCursor cursor(root);
  for (uint64_t n = 0;; ++n) {
    if (n != 0 && n % 4096 == 0 && cancelled(cancel)) {
      out.stopped = true;
      return true;
    }
    TSNode node = ts_tree_cursor_current_node(&cursor.c);
    if (may_hold_scope(node)) {
      TSSymbol sym = ts_node_symbol(node);
      if (sym < wanted.size() && wanted[sym] && !add_within(node, within, out)) return false;
      // Nothing under a node outside the range lies inside it; inside, the
      // children that end before it are skipped without a walk.
      if (!outside(node, within) && ts_tree_cursor_goto_first_child_for_byte(&cursor.c, within.start) >= 0)
        continue;
    }
    // Past the range, so are the node's later siblings.
    bool past = ts_node_start_byte(node) > within.end;
    while (past || !ts_tree_cursor_goto_next_sibling(&cursor.c)) {
      past = false;
      if (!ts_tree_cursor_goto_parent(&cursor.c)) return true;
    }
  }
}

// One walk of the tags query over the matches that meet `within`; false
// once the cap is passed.
bool tags_walk_within(const ScopeQuery& sq, TSNode root, std::string_view text, ByteRange within,
                      const base::CancellationToken* cancel, ScopeResult& out) {
  return definitions_walk(sq, root, text, std::pair{within.start, within.end}, [&] { return cancelled(cancel); },
                          out.stopped, [&](TSNode node) { return add_within(node, within, out); });
}

}  // namespace

ScopeResult extract_scopes(Language language, const TSTree* tree, std::string_view text,
                           const base::CancellationToken* cancel, std::optional<ByteRange> within) {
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
    // A bounded walk is one walk over its range.
    std::vector<uint32_t> cuts;
    if (!within) cuts = walk_cuts(ts_node_start_byte(root), ts_node_end_byte(root));
    if (within) {
      full = !kinds_walk_within(root, wanted, *within, cancel, out);
    } else if (cuts.empty()) {
      uint64_t n = 0;
      TreeCursor cursor(root);
      full = !kinds_walk(cursor, wanted, n, [&] { return cancelled(cancel); }, out.scopes, out.stopped);
    } else {
      // The tree as a preorder list of units: subtrees small enough to walk
      // whole, and the large nodes above them on their own, in groups of
      // about one range each. Joined in order, the groups' scopes are those
      // of one walk, in its order.
      uint64_t extent = ts_node_end_byte(root) - ts_node_start_byte(root);
      uint64_t limit = std::max<uint64_t>(1, extent / (cuts.size() + 1));
      std::vector<std::pair<TSNode, bool>> units;  // node, whole subtree
      {
        TreeCursor c(root);
        for (bool more = true; more;) {
          TSNode node = ts_tree_cursor_current_node(&c.c);
          if (ts_node_end_byte(node) - ts_node_start_byte(node) > limit && may_hold_scope(node) &&
              ts_tree_cursor_goto_first_child(&c.c)) {
            units.push_back({node, false});
            continue;
          }
          units.push_back({node, true});
          while (more && !ts_tree_cursor_goto_next_sibling(&c.c)) more = ts_tree_cursor_goto_parent(&c.c);
        }
      }
      std::vector<std::pair<size_t, size_t>> groups;
      for (size_t i = 0, from = 0, bytes = 0; i < units.size(); ++i) {
        if (units[i].second) bytes += ts_node_end_byte(units[i].first) - ts_node_start_byte(units[i].first);
        if (bytes >= limit || i + 1 == units.size()) {
          groups.push_back({from, i + 1});
          from = i + 1;
          bytes = 0;
        }
      }
      struct Part {
        std::vector<Scope> scopes;
        bool stopped = false;
      };
      std::vector<Part> parts(groups.size());
      base::Pool::shared().for_each(groups.size(), [&](size_t g) {
        // A tree is read by one thread at a time; copies share its nodes.
        Tree copy(ts_tree_copy(tree));
        Part& part = parts[g];
        uint64_t n = 0;
        auto poll = [&] { return cancel && cancel->is_cancelled(); };
        for (size_t i = groups[g].first; i < groups[g].second && !part.stopped; ++i) {
          TSNode node = units[i].first;
          node.tree = copy.get();
          if (units[i].second) {
            TreeCursor cursor(node);
            if (!kinds_walk(cursor, wanted, n, poll, part.scopes, part.stopped)) break;
          } else {
            TSSymbol sym = ts_node_symbol(node);
            if (sym < wanted.size() && wanted[sym] && !add_candidate(node, part.scopes)) break;
          }
        }
      });
      for (const Part& part : parts) {
        out.scopes.insert(out.scopes.end(), part.scopes.begin(), part.scopes.end());
        if (part.stopped) {
          out.stopped = true;
          break;
        }
        if (out.scopes.size() > kMaxScopes) break;
      }
      full = out.scopes.size() > kMaxScopes;
    }
  } else if (sq.tags) {
    std::vector<uint32_t> cuts;
    if (!within) cuts = walk_cuts(ts_node_start_byte(root), ts_node_end_byte(root));
    bool split = false;
    if (!cuts.empty()) {
      struct Part {
        std::vector<Scope> scopes;
        bool full = false;
        bool stopped = false;
      };
      std::vector<Part> parts(cuts.size() + 1);
      for_each_range(root, cuts, [&](size_t i, TSNode own, std::pair<uint32_t, uint32_t> range) {
        parts[i].full = !tags_walk(sq, own, text, range, cancel, parts[i].scopes, parts[i].stopped);
      });
      size_t total = 0;
      bool any_full = false;
      for (const Part& p : parts) {
        total += p.scopes.size();
        any_full = any_full || p.full;
      }
      // Which scopes the cap keeps depends on the order of one walk: that walk decides.
      if (!any_full && total <= kMaxScopes) {
        split = true;
        out.scopes.reserve(total);
        for (const Part& p : parts) {
          out.scopes.insert(out.scopes.end(), p.scopes.begin(), p.scopes.end());
          if (p.stopped) {
            out.stopped = true;
            break;
          }
        }
      }
    }
    if (within) full = !tags_walk_within(sq, root, text, *within, cancel, out);
    else if (!split) full = !tags_walk(sq, root, text, std::nullopt, cancel, out.scopes, out.stopped);
  }
  out.nodes = out.scopes.size();
  if (full) {
    out.stopped = true;
    out.scopes.resize(kMaxScopes);
  }
  settle_scopes(out.scopes);
  return out;
}

void settle_scopes(std::vector<Scope>& scopes) {
  std::stable_sort(scopes.begin(), scopes.end(), [](const Scope& a, const Scope& b) {
    if (a.start_line != b.start_line) return a.start_line < b.start_line;
    return a.end_line > b.end_line;
  });
  scopes.erase(std::unique(scopes.begin(), scopes.end(),
                           [](const Scope& a, const Scope& b) {
                             return a.start_line == b.start_line && a.end_line == b.end_line;
                           }),
               scopes.end());
  std::vector<uint32_t> ends;
  for (Scope& s : scopes) {
    while (!ends.empty() && ends.back() <= s.start_line) ends.pop_back();
    s.depth = uint32_t(ends.size());
    ends.push_back(s.end_line);
  }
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
