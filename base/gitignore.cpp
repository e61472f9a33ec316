#include "base/gitignore.h"

#include <cctype>
#include <vector>

namespace quibra::base::gitignore {
namespace {

unsigned char fold(unsigned char c, bool ci) { return ci && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool posix_class(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// Scans a bracket expression starting after "[". Returns the index just past
// its "]", or npos when it is unclosed. With `c`, also tells whether c matches.
size_t scan_class(std::string_view g, size_t i, int c, bool ci, bool* hit, std::string* error) {
  bool negate = false;
  if (i < g.size() && (g[i] == '!' || g[i] == '^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  unsigned char fc = c >= 0 ? fold(static_cast<unsigned char>(c), ci) : 0;
  while (i < g.size()) {
    unsigned char ch = static_cast<unsigned char>(g[i]);
    if (ch == ']' && !first) {
      if (hit) *hit = matched != negate;
      return i + 1;
    }
    first = false;
    if (ch == '[' && i + 1 < g.size() && g[i + 1] == ':') {
      size_t end = g.find(":]", i + 2);
      if (end != std::string_view::npos) {
        std::string_view name = g.substr(i + 2, end - i - 2);
        if (c >= 0 && posix_class(name, static_cast<unsigned char>(c))) matched = true;
        if (c >= 0 && ci && (name == "upper" || name == "lower") && std::isalpha(static_cast<unsigned char>(c)))
          matched = true;
        i = end + 2;
        continue;
      }
    }
    if (ch == '\\' && i + 1 < g.size()) ch = static_cast<unsigned char>(g[++i]);
    unsigned char lo = ch, hi = ch;
    if (i + 2 < g.size() && g[i + 1] == '-' && g[i + 2] != ']') {
      size_t j = i + 2;
      unsigned char end = static_cast<unsigned char>(g[j]);
      if (end == '\\' && j + 1 < g.size()) end = static_cast<unsigned char>(g[++j]);
      hi = end;
      i = j;
      if (lo > hi && error) *error = std::string("invalid range; '") + char(lo) + "' > '" + char(hi) + "'";
    }
    if (c >= 0) {
      if (fc >= fold(lo, ci) && fc <= fold(hi, ci)) matched = true;
      if (ci && c >= 'a' && c <= 'z' && static_cast<unsigned char>(c - 32) >= lo && static_cast<unsigned char>(c - 32) <= hi)
        matched = true;
      if (ci && c >= 'A' && c <= 'Z' && static_cast<unsigned char>(c + 32) >= lo && static_cast<unsigned char>(c + 32) <= hi)
        matched = true;
    }
    ++i;
  }
  return std::string_view::npos;
}

// One match of a glob against a text. Stars make the search branch; each
// (glob index, text index) state is tried at most once, so patterns such as
// "*a*a*a*a*b" stay polynomial instead of exponential.
struct Search {
  std::string_view g, t;
  bool ci;
  std::vector<bool> failed;  // by gi * (t.size() + 1) + ti; sized at the first star

  bool known_failure(size_t gi, size_t ti) const { return !failed.empty() && failed[gi * (t.size() + 1) + ti]; }
  void note_failure(size_t gi, size_t ti) {
    if (failed.empty()) failed.resize((g.size() + 1) * (t.size() + 1));
    failed[gi * (t.size() + 1) + ti] = true;
  }
  bool match(size_t gi, size_t ti);
  bool match_here(size_t gi, size_t ti);
};

bool Search::match(size_t gi, size_t ti) {
  if (known_failure(gi, ti)) return false;
  if (match_here(gi, ti)) return true;
  note_failure(gi, ti);
  return false;
}

bool Search::match_here(size_t gi, size_t ti) {
  while (gi < g.size()) {
    unsigned char c = static_cast<unsigned char>(g[gi]);
    if (c == '*') {
      bool at_segment_start = gi == 0 || g[gi - 1] == '/';
      size_t stars = gi;
      while (stars < g.size() && g[stars] == '*') ++stars;
      bool double_star = stars - gi >= 2 && at_segment_start && (stars == g.size() || g[stars] == '/');
      if (double_star) {
        if (stars == g.size()) return true;  // "**" at the end: everything below
        // "**/": zero or more folders.
        size_t rest = stars + 1;
        if (match(rest, ti)) return true;
        for (size_t k = ti; k < t.size(); ++k)
          if (t[k] == '/' && match(rest, k + 1)) return true;
        return false;
      }
      gi = stars;
      if (gi == g.size()) return t.find('/', ti) == std::string_view::npos;
      for (size_t k = ti; k <= t.size(); ++k) {
        if (match(gi, k)) return true;
        if (k < t.size() && t[k] == '/') break;
      }
      return false;
    }
    if (ti >= t.size()) return false;
    unsigned char tc = static_cast<unsigned char>(t[ti]);
    if (c == '?') {
      if (tc == '/') return false;
      ++gi;
      ++ti;
      continue;
    }
    if (c == '[') {
      bool hit = false;
      size_t end = scan_class(g, gi + 1, tc, ci, &hit, nullptr);
      if (end != std::string_view::npos) {
        if (tc == '/' || !hit) return false;
        gi = end;
        ++ti;
        continue;
      }
      // Unclosed: an ordinary "[" (lenient patterns only get here).
    }
    if (c == '\\' && gi + 1 < g.size()) c = static_cast<unsigned char>(g[++gi]);
    if (fold(c, ci) != fold(tc, ci)) return false;
    ++gi;
    ++ti;
  }
  return ti == t.size();
}

}  // namespace

bool wildmatch(std::string_view glob, std::string_view text, bool case_insensitive) {
  Search search{.g = glob, .t = text, .ci = case_insensitive, .failed = {}};
  return search.match_here(0, 0);
}

std::expected<void, std::string> Matcher::add_line(std::string_view line) {
  if (line.empty() || line[0] == '#') return {};
  // Trailing spaces go unless escaped.
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    size_t backslashes = 0;
    for (size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k) ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  std::string_view p = line.substr(0, end);
  Pattern pat;
  if (!p.empty() && p[0] == '!') {
    pat.negated = true;
    p.remove_prefix(1);
  }
  if (p.empty()) return {};
  if (p.back() == '/' && !(p.size() >= 2 && p[p.size() - 2] == '\\')) {
    pat.dir_only = true;
    p.remove_suffix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  }
  if (p.empty()) return {};
  pat.anchored = p.find('/') != std::string_view::npos;
  if (!p.empty() && p[0] == '/') p.remove_prefix(1);

  // Validate brackets and escapes.
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      if (i + 1 == p.size()) {
        if (options_.strict) return std::unexpected(std::string("dangling '\\'"));
      }
      ++i;
      continue;
    }
    if (p[i] == '[') {
      std::string error;
      size_t close = scan_class(p, i + 1, -1, false, nullptr, &error);
      if (close == std::string_view::npos) {
        if (options_.strict) return std::unexpected(std::string("unclosed character class; missing ']'"));
        continue;
      }
      if (!error.empty() && options_.strict) return std::unexpected(error);
      i = close - 1;
    }
  }
  pat.glob = std::string(p);
  patterns_.push_back(std::move(pat));
  return {};
}

Match Matcher::matched(std::string_view path, bool is_dir) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (wildmatch(it->glob, it->anchored ? path : name, options_.case_insensitive))
      return it->negated ? Match::Negated : Match::Plain;
  }
  return Match::None;
}

}  // namespace quibra::base::gitignore
