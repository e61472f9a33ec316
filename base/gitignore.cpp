#include "base/gitignore.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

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

bool known_class(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                "lower", "print", "punct", "space", "upper", "xdigit"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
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
        if (error && error->empty() && !known_class(name))
          *error = fmt::format("unknown character class [:{}:]", name);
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

// A glob read once into steps, so that matching is a walk over the text with
// a set of live steps: no recursion, and time bounded by steps times text.
using Token = detail::GlobStep;
using Step = detail::GlobStep::Kind;

std::vector<Token> compile(std::string_view g) {
  std::vector<Token> out;
  size_t gi = 0;
  while (gi < g.size()) {
    unsigned char c = static_cast<unsigned char>(g[gi]);
    if (c == '*') {
      bool at_segment_start = gi == 0 || g[gi - 1] == '/';
      size_t stars = gi;
      while (stars < g.size() && g[stars] == '*') ++stars;
      bool double_star = stars - gi >= 2 && at_segment_start && (stars == g.size() || g[stars] == '/');
      if (double_star && stars == g.size()) {
        out.push_back({.step = Step::Everything});  // "**" at the end: everything below
        return out;
      }
      if (double_star) {
        // "**/": zero or more folders; a run of them means the same as one.
        if (out.empty() || out.back().step != Step::Folders) out.push_back({.step = Step::Folders});
        gi = stars + 1;
        continue;
      }
      if (out.empty() || out.back().step != Step::Star) out.push_back({.step = Step::Star});
      gi = stars;
      continue;
    }
    if (c == '?') {
      out.push_back({.step = Step::AnyByte});
      ++gi;
      continue;
    }
    if (c == '[') {
      size_t end = scan_class(g, gi + 1, -1, false, nullptr, nullptr);
      if (end != std::string_view::npos) {
        out.push_back({.step = Step::Class, .at = static_cast<uint32_t>(gi + 1)});
        gi = end;
        continue;
      }
      // Unclosed: an ordinary "[" (lenient patterns only get here).
    }
    if (c == '\\' && gi + 1 < g.size()) c = static_cast<unsigned char>(g[++gi]);
    out.push_back({.step = Step::Byte, .byte = c});
    ++gi;
  }
  return out;
}

bool run(std::string_view g, std::span<const Token> tokens, std::string_view t, bool ci) {
  const size_t n = tokens.size();
  // live[i]: the text so far can be matched by the steps before i; entered[i]:
  // and step i was reached just now, not by repeating itself. Kept per
  // thread: a scan matches every name it meets.
  thread_local std::vector<uint8_t> live, next, entered;
  live.assign(n + 1, 0);
  next.assign(n + 1, 0);
  entered.assign(n + 1, 0);
  // A star may match nothing at any point; a folder run only where it
  // begins (an empty run) or right after a "/".
  auto close = [&](std::vector<uint8_t>& set) {
    for (size_t i = 0; i < n; ++i) {
      bool skip = tokens[i].step == Step::Star ? set[i] : tokens[i].step == Step::Folders && entered[i];
      if (skip) set[i + 1] = entered[i + 1] = 1;
    }
  };
  auto done = [&](const std::vector<uint8_t>& set) {
    for (size_t i = 0; i < n; ++i)
      if (set[i] && tokens[i].step == Step::Everything) return true;
    return false;
  };
  live[0] = entered[0] = 1;
  close(live);
  if (done(live)) return true;
  for (unsigned char tc : t) {
    std::fill(next.begin(), next.end(), 0);
    std::fill(entered.begin(), entered.end(), 0);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      if (!live[i]) continue;
      const Token& k = tokens[i];
      bool advance = false;
      switch (k.step) {
        case Step::Byte: advance = fold(k.byte, ci) == fold(tc, ci); break;
        case Step::AnyByte: advance = tc != '/'; break;
        case Step::Class: {
          bool hit = false;
          scan_class(g, k.at, tc, ci, &hit, nullptr);
          advance = tc != '/' && hit;
          break;
        }
        case Step::Star:
          if (tc != '/') next[i] = any = 1;
          break;
        case Step::Folders:
          next[i] = any = 1;
          advance = tc == '/';
          break;
        case Step::Everything: return true;
      }
      if (advance) next[i + 1] = entered[i + 1] = any = 1;
    }
    if (!any) return false;
    close(next);
    if (done(next)) return true;
    live.swap(next);
  }
  return live[n] != 0;
}

}  // namespace

bool wildmatch(std::string_view glob, std::string_view text, bool case_insensitive) {
  return run(glob, compile(glob), text, case_insensitive);
}

std::expected<void, std::string> Matcher::add_line(std::string_view line) {
  // An empty pattern in an ignore file is a blank line; given as a glob of
  // its own it would silently match nothing.
  auto nothing = [&]() -> std::expected<void, std::string> {
    if (options_.strict) return std::unexpected(std::string("empty pattern"));
    return {};
  };
  if (line.empty()) return nothing();
  if (line[0] == '#') return {};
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
  if (p.empty()) return nothing();
  if (p.back() == '/' && !(p.size() >= 2 && p[p.size() - 2] == '\\')) {
    pat.dir_only = true;
    p.remove_suffix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  }
  if (p.empty()) return nothing();
  if (p.size() > kMaxPatternLength)
    return std::unexpected(fmt::format("pattern longer than {} bytes", kMaxPatternLength));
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
  pat.steps = compile(pat.glob);
  patterns_.push_back(std::move(pat));
  return {};
}

namespace {

// The steps after the last one that can take a "/": only they meet the
// text after the path's last "/" (stars, classes and "?" never take one).
// None when the pattern ends in "**", which takes the rest whole.
std::optional<std::span<const Token>> last_name_steps(std::span<const Token> steps) {
  for (size_t i = steps.size(); i > 0; --i) {
    const Token& k = steps[i - 1];
    if (k.step == Step::Everything) return std::nullopt;
    if (k.step == Step::Folders || (k.step == Step::Byte && k.byte == '/')) return steps.subspan(i);
  }
  return steps;
}

}  // namespace

Match Matcher::matched(std::string_view path, bool is_dir) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    // A pattern with folders meets the last name first: most paths fail
    // there, in the time of the name instead of the whole path.
    if (it->anchored && slash != std::string_view::npos) {
      if (auto last = last_name_steps(it->steps); last && !run(it->glob, *last, name, options_.case_insensitive))
        continue;
    }
    if (run(it->glob, it->steps, it->anchored ? path : name, options_.case_insensitive))
      return it->negated ? Match::Negated : Match::Plain;
  }
  return Match::None;
}

}  // namespace quibra::base::gitignore
