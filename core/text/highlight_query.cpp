/*
 * Compiles tree-sitter highlight, injection and tag queries for a language and maps their capture
 * names to highlight kinds. Language::query builds a LanguageQuery on first use: the query
 * fragments are joined, run through Query::compile, and their captures classified by index.
 * Compilation also copies the text predicates into Predicate records, turning Lua patterns into
 * RE2 syntax on the way. Tree-sitter does not evaluate such predicates itself, so code walking
 * matches must ask Query::satisfies before using one. The tables built here are addressed by the
 * capture and pattern numbers tree-sitter assigned, so their order must not change.
 */
#include "core/text/highlight_query.h"

#include <re2/re2.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "base/invariant.h"
#include "core/text/highlight_tree.h"

namespace quibra::core::highlight {

// ---- HighlightKind ----------------------------------------------------------

std::string_view HighlightKind::style_key() const {
  // Indexed directly by tag, so the order here has to follow the numeric values of the kinds;
  // inserting a key in the middle would shift the style of those after it. A tag of 24 or more
  // gives an empty key.
  static constexpr std::array<std::string_view, 24> keys{
      "keyword",  "function",    "type",     "constructor", "constant",  "string",          "number",
      "comment",  "property",    "operator", "punctuation", "variable",  "attribute",       "tag",
      "label",    "embedded",    "title",    "emphasis",    "emphasis.strong", "link_text", "link_uri",
      "column",   "severity",    "change"};
  return tag < keys.size() ? keys[tag] : std::string_view{};
}

// Looks at no more than the first two dot-separated segments: "keyword.control.flow" resolves
// through "keyword" alone, while "markup.link.url" resolves through "link" to LinkUri. Names
// outside the tables give nullopt, which LanguageQuery::build turns into an Ignore action.
std::optional<HighlightKind> HighlightKind::of_capture(std::string_view name) {
  using K = HighlightKind;
  size_t dot = name.find('.');
  // Without a dot, find returned npos and this substr keeps the whole name.
  std::string_view head = name.substr(0, dot);
  std::string_view second;
  if (dot != std::string_view::npos) {
    second = name.substr(dot + 1);
    second = second.substr(0, second.find('.'));
  }
  struct Entry {
    std::string_view name;
    Value kind;
  };
  // Several spellings share a kind so that queries written with different capture vocabularies end
  // up with the same styles.
  static constexpr Entry heads[] = {
      {"keyword", Keyword},     {"include", Keyword},       {"preproc", Keyword},     {"repeat", Keyword},
      {"import", Keyword},      {"exception", Keyword},     {"conditional", Keyword}, {"storageclass", Keyword},
      {"function", Function},   {"method", Function},       {"type", Type},           {"class", Type},
      {"module", Type},         {"interface", Type},        {"namespace", Type},      {"constructor", Constructor},
      {"constant", Constant},   {"boolean", Constant},      {"null", Constant},       {"string", String},
      {"escape", String},       {"char", String},           {"character", String},    {"number", Number},
      {"float", Number},        {"integer", Number},        {"comment", Comment},     {"property", Property},
      {"field", Property},      {"key", Property},          {"operator", Operator},   {"punctuation", Punctuation},
      {"delimiter", Punctuation}, {"variable", Variable},   {"parameter", Variable},  {"attribute", Attribute},
      {"decorator", Attribute}, {"annotation", Attribute},  {"tag", Tag},             {"label", Label},
      {"embedded", Embedded},   {"injection", Embedded},
  };
  static constexpr Entry text_second[] = {
      {"title", Title},         {"literal", String}, {"emphasis", Emphasis},
      {"strong", Strong},       {"reference", LinkText}, {"uri", LinkUri},
  };
  static constexpr Entry markup_second[] = {
      {"heading", Title},   {"raw", String},    {"quote", String},   {"italic", Emphasis}, {"emphasis", Emphasis},
      {"bold", Strong},     {"strong", Strong}, {"link", LinkUri},   {"list", Punctuation},
  };
  auto look = [](std::span<const Entry> table, std::string_view key) -> std::optional<K> {
    for (const auto& e : table)
      if (e.name == key) return K(e.kind);
    return std::nullopt;
  };
  // "text" and "markup" say nothing about the style by themselves, so the second segment decides;
  // a bare "text" has no kind.
  if (head == "text") return second.empty() ? std::nullopt : look(text_second, second);
  if (head == "markup") return second.empty() ? std::nullopt : look(markup_second, second);
  return look(heads, head);
}

// ---- Lua patterns -----------------------------------------------------------

namespace {

// Expands the letter after '%' into RE2 set members. With in_set the result has no brackets,
// because the caller splices it into a set that is already open; otherwise it is a complete set.
// Thus 'd' gives 0-9 inside a set and [0-9] outside, and 'D' outside gives [^0-9].
std::optional<std::string> lua_class(char c, bool in_set) {
  std::string body;
  // Setting bit 0x20 folds upper case onto lower case. Among the byte values only letters can land
  // on these labels, so punctuation and digits reach the default.
  switch (c | 0x20) {
    case 'a': body = "A-Za-z"; break;
    case 'c': body = "\\x00-\\x1f\\x7f"; break;
    case 'd': body = "0-9"; break;
    case 'g': body = "\\x21-\\x7e"; break;
    case 'l': body = "a-z"; break;
    // Four ASCII ranges cover the punctuation between the digits and letters; the '[' that starts
    // the third is escaped so that RE2 does not read it as syntax.
    case 'p': body = "!-/:-@\\[-`{-~"; break;
    case 's': body = "\\t\\n\\v\\f\\r "; break;
    case 'u': body = "A-Z"; break;
    case 'w': body = "0-9A-Za-z"; break;
    case 'x': body = "0-9A-Fa-f"; break;
    default: return std::nullopt;
  }
  bool negated = c >= 'A' && c <= 'Z';
  if (in_set) {
    if (negated) return std::nullopt;  // a complement inside a set has no RE2 spelling
    return body;
  }
  return std::string(negated ? "[^" : "[") + body + "]";
}

// Yields an RE2 spelling that matches c literally, inside or outside a set. Control bytes become
// hex escapes, e.g. a newline becomes \x0a. Bytes from 0x80 up are copied unchanged, which keeps
// multi-byte UTF-8 sequences intact when a pattern is quoted byte by byte.
std::string quote_char(char c) {
  if (std::string_view("\\.+*?()|[]{}^$-/").find(c) != std::string_view::npos) return std::string("\\") + c;
  if (static_cast<unsigned char>(c) < 0x20) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
    return buf;
  }
  return std::string(1, c);
}

}  // namespace

// Translates left to right in one pass, and gives nullopt for constructs it cannot express instead
// of an approximation. For example "^%s*%-%-" becomes ^[\t\n\v\f\r ]*\-\-: the anchor is kept, %s
// expands to a set, and each %- is an escaped hyphen. Parentheses are not checked for balance
// here; RE2 reports that when Query::compile builds the expression.
std::optional<std::string> lua_pattern_to_re2(std::string_view p) {
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '%') {
      // A trailing '%' has nothing to escape, and reading p[i + 1] would run past the view.
      if (i + 1 >= p.size()) return std::nullopt;
      char n = p[i + 1];
      // Balanced matches, frontiers and back-references have no RE2 counterpart. The digits must
      // be caught here, since %1 would otherwise fall through to quote_char and match a literal
      // "1".
      if (n == 'b' || n == 'f' || (n >= '0' && n <= '9')) return std::nullopt;
      if (auto cls = lua_class(n, false)) {
        out += *cls;
      } else if ((n >= 'A' && n <= 'Z') || (n >= 'a' && n <= 'z')) {
        // A letter that names no class is refused; only non-letters may be escaped to stand for
        // themselves.
        return std::nullopt;
      } else {
        out += quote_char(n);
      }
      i += 2;
    } else if (c == '[') {
      out += '[';
      ++i;
      if (i < p.size() && p[i] == '^') {
        out += '^';
        ++i;
      }
      // A ']' directly after '[' or '[^' is a member, not the end of the set, so "[]]" becomes
      // [\]].
      bool first = true;
      while (i < p.size() && (p[i] != ']' || first)) {
        first = false;
        if (p[i] == '%' && i + 1 < p.size()) {
          if (auto cls = lua_class(p[i + 1], true)) out += *cls;
          else if ((p[i + 1] | 0x20) >= 'a' && (p[i + 1] | 0x20) <= 'z') return std::nullopt;
          else out += quote_char(p[i + 1]);
          // An escape spans two bytes, so stepping by two keeps an escaped ']' from closing the
          // set.
          i += 2;
        } else if (p[i] == '-' && i + 1 < p.size() && p[i + 1] != ']' && out.back() != '[') {
          // A hyphen between members stays a range operator, as in [a-z]. One that opens the set
          // or stands just before ']' is escaped below, so "[-+]" becomes [\-\+].
          out += '-';
          ++i;
        } else {
          out += p[i] == '-' ? std::string("\\-") : quote_char(p[i]);
          ++i;
        }
      }
      // The input ended before a closing ']'.
      if (i >= p.size()) return std::nullopt;
      out += ']';
      ++i;
    } else if (c == '-') {
      out += "*?";  // Lua's lazy repetition
      ++i;
    } else if (c == '^' && i == 0) {
      // Anchors count only at the very start and very end of the pattern. Elsewhere '^' and '$'
      // reach quote_char and match themselves.
      out += '^';
      ++i;
    } else if (c == '$' && i + 1 == p.size()) {
      out += '$';
      ++i;
    } else if (c == '.') {
      // Lua's dot matches a newline but RE2's does not by default, hence the s flag, limited to
      // this one group.
      out += "(?s:.)";
      ++i;
    } else if (c == '*' || c == '+' || c == '?') {
      out += c;
      ++i;
    } else if (c == '(' || c == ')') {
      out += c;
      ++i;
    } else {
      // Characters that are plain in Lua but special in RE2, such as '|' and '{', get their
      // backslash here.
      out += quote_char(c);
      ++i;
    }
  }
  return out;
}

// ---- Query ------------------------------------------------------------------

struct Query::Predicate {
  // Selects which fields are meaningful: Eq reads value or other, Match reads re, AnyOf reads
  // values.
  enum class Op : uint8_t { Eq, Match, AnyOf };
  Op op = Op::Eq;
  // False for the not- forms; each test result is compared with this flag, which inverts it.
  bool positive = true;
  bool all_nodes = true;  // false for the any- forms
  uint32_t capture = 0;
  std::optional<uint32_t> other;  // Eq against a second capture
  std::string value;
  // Set by Query::compile for each Match predicate, so satisfies can dereference it unchecked. It
  // is compiled once there rather than per match.
  std::shared_ptr<const re2::RE2> re;
  std::vector<std::string> values;
};

// What compile extracted for one query pattern; its position in patterns_ is tree-sitter's pattern
// index.
struct Query::Pattern {
  std::vector<Predicate> predicates;
  std::vector<QuerySetting> settings;
};

namespace {

const char* error_name(TSQueryError e) {
  switch (e) {
    case TSQueryErrorSyntax: return "syntax error";
    case TSQueryErrorNodeType: return "unknown node type";
    case TSQueryErrorField: return "unknown field";
    case TSQueryErrorCapture: return "unknown capture";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "grammar refused";
    default: return "error";
  }
}

// Clamps the node's byte range to the text: with 12 bytes of text, a node spanning 5 to 20 yields
// the 7 bytes from offset 5. A node that is empty or starts past the end yields an empty view. The
// result borrows from text.
std::string_view node_text(TSNode node, std::string_view text) {
  uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (start >= text.size() || end <= start) return {};
  return text.substr(start, std::min<size_t>(end, text.size()) - start);
}

}  // namespace

// Fails on a missing grammar, on query syntax tree-sitter rejects, and on a malformed predicate
// this class supports. Only tree-sitter's own errors carry a real offset; predicate errors report
// 0.
std::expected<Query, QueryError> Query::compile(const TSLanguage* language, std::string_view text) {
  if (!language) return std::unexpected(QueryError{0, "no grammar"});
  runtime_init();
  uint32_t offset = 0;
  TSQueryError error = TSQueryErrorNone;
  TSQuery* raw = ts_query_new(language, text.data(), uint32_t(text.size()), &offset, &error);
  if (!raw) return std::unexpected(QueryError{offset, error_name(error)});
  Query q;
  // Ownership passes to q at once, so the early error returns below free the tree-sitter query
  // through the destructor.
  q.query_ = raw;
  uint32_t count = ts_query_pattern_count(raw);
  q.patterns_.resize(count);
  for (uint32_t p = 0; p < count; ++p) {
    uint32_t n = 0;
    // The predicates of a pattern arrive as one flat run of steps, with a Done step closing each.
    // For (#eq? @a "x") the steps are eq?, @a, "x", Done: end stops at 3, pred covers three steps
    // and the next predicate starts at 4.
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(raw, p, &n);
    uint32_t i = 0;
    while (i < n) {
      uint32_t end = i;
      while (end < n && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      std::span<const TSQueryPredicateStep> pred(steps + i, end - i);
      // Advanced before the body so that the continue statements below still make progress.
      i = end + 1;
      if (pred.empty() || pred[0].type != TSQueryPredicateStepTypeString) continue;
      uint32_t len = 0;
      std::string_view op(ts_query_string_value_for_id(raw, pred[0].value_id, &len));
      op = op.substr(0, len);
      auto str = [&](const TSQueryPredicateStep& s) {
        uint32_t l = 0;
        const char* v = ts_query_string_value_for_id(raw, s.value_id, &l);
        return std::string(v, l);
      };
      auto args = pred.subspan(1);
      // Settings are stored for readers such as the injection setup in LanguageQuery::build; they
      // do not filter matches.
      if (op == "set!") {
        // (#set! key [value]); the form that names a capture first is not read.
        if (args.empty() || args[0].type != TSQueryPredicateStepTypeString) continue;
        QuerySetting s{str(args[0]), std::nullopt};
        if (args.size() > 1 && args[1].type == TSQueryPredicateStepTypeString) s.value = str(args[1]);
        q.patterns_[p].settings.push_back(std::move(s));
        continue;
      }
      Predicate pr;
      std::string_view base = op;
      if (base.starts_with("not-")) {
        pr.positive = false;
        base.remove_prefix(4);
      }
      // "any-of?" is an operator in its own right, so its prefix must stay. "not-any-of?" loses
      // "not-" above and is kept as a negated "any-of?", whereas "any-eq?" becomes "eq?" with
      // all_nodes off.
      if (base.starts_with("any-") && base != "any-of?") {
        pr.all_nodes = false;
        base.remove_prefix(4);
      }
      // An operator that is not recognised is dropped before its arguments are checked, so it
      // neither fails compilation nor restricts matches.
      if (base == "eq?") pr.op = Predicate::Op::Eq;
      else if (base == "match?" || base == "lua-match?") pr.op = Predicate::Op::Match;
      else if (base == "any-of?") pr.op = Predicate::Op::AnyOf;
      else continue;  // property predicates and other directives
      if (args.size() < 2 || args[0].type != TSQueryPredicateStepTypeCapture)
        return std::unexpected(QueryError{0, "predicate #" + std::string(op) + " needs a capture and a value"});
      pr.capture = args[0].value_id;
      if (pr.op == Predicate::Op::AnyOf) {
        for (const auto& a : args.subspan(1)) {
          if (a.type != TSQueryPredicateStepTypeString)
            return std::unexpected(QueryError{0, "#any-of? takes strings"});
          pr.values.push_back(str(a));
        }
      } else {
        if (args.size() != 2) return std::unexpected(QueryError{0, "#" + std::string(op) + " takes two arguments"});
        if (args[1].type == TSQueryPredicateStepTypeCapture) {
          if (pr.op == Predicate::Op::Match)
            return std::unexpected(QueryError{0, "#match? takes a pattern string"});
          pr.other = args[1].value_id;
        } else {
          pr.value = str(args[1]);
        }
        if (pr.op == Predicate::Op::Match) {
          // Kept apart from pr.value so that error messages can quote the pattern as the query
          // spelled it.
          std::string pattern = pr.value;
          if (op.ends_with("lua-match?")) {
            auto converted = lua_pattern_to_re2(pr.value);
            if (!converted) return std::unexpected(QueryError{0, "unsupported Lua pattern " + pr.value});
            pattern = *converted;
          }
          re2::RE2::Options options;
          // The failure is returned in the QueryError, so RE2 need not log it as well.
          options.set_log_errors(false);
          auto re = std::make_shared<const re2::RE2>(pattern, options);
          if (!re->ok()) return std::unexpected(QueryError{0, "bad pattern " + pr.value + ": " + re->error()});
          pr.re = std::move(re);
        }
      }
      q.patterns_[p].predicates.push_back(std::move(pr));
    }
  }
  return q;
}

// The source gives up its pointer; otherwise both destructors would delete the same tree-sitter
// query.
Query::Query(Query&& o) noexcept : query_(o.query_), patterns_(std::move(o.patterns_)) { o.query_ = nullptr; }
Query& Query::operator=(Query&& o) noexcept {
  // Self-assignment would otherwise delete the query it is about to keep.
  if (this != &o) {
    if (query_) ts_query_delete(query_);
    query_ = o.query_;
    o.query_ = nullptr;
    patterns_ = std::move(o.patterns_);
  }
  return *this;
}
Query::~Query() {
  if (query_) ts_query_delete(query_);
}

uint32_t Query::capture_count() const { return ts_query_capture_count(query_); }
// The view points into storage owned by the tree-sitter query and must not outlive it.
std::string_view Query::capture_name(uint32_t index) const {
  uint32_t len = 0;
  const char* name = ts_query_capture_name_for_id(query_, index, &len);
  return {name, len};
}
std::optional<uint32_t> Query::capture_index(std::string_view name) const {
  uint32_t n = capture_count();
  for (uint32_t i = 0; i < n; ++i)
    if (capture_name(i) == name) return i;
  return std::nullopt;
}
uint32_t Query::pattern_count() const { return ts_query_pattern_count(query_); }
// An index past the end gives an empty span. The span borrows from this Query.
std::span<const QuerySetting> Query::settings(uint32_t pattern) const {
  return pattern < patterns_.size() ? std::span<const QuerySetting>(patterns_[pattern].settings)
                                    : std::span<const QuerySetting>{};
}

// Predicates are combined with AND, and a pattern without any passes. The text must be the one the
// match's tree was parsed from, since nodes contribute only byte offsets.
bool Query::satisfies(const TSQueryMatch& match, std::string_view text) const {
  if (match.pattern_index >= patterns_.size()) return true;
  std::span<const TSQueryCapture> captures(match.captures, match.capture_count);
  for (const auto& pr : patterns_[match.pattern_index].predicates) {
    auto test = [&](std::string_view t) -> bool {
      switch (pr.op) {
        case Predicate::Op::Eq: return (t == pr.value) == pr.positive;
        // PartialMatch searches anywhere in the node text, so a pattern that must cover the whole
        // node needs its own anchors.
        case Predicate::Op::Match: return re2::RE2::PartialMatch(t, *pr.re) == pr.positive;
        case Predicate::Op::AnyOf:
          return (std::find(pr.values.begin(), pr.values.end(), t) != pr.values.end()) == pr.positive;
      }
      return true;
    };
    bool ok;
    if (pr.other) {
      // Capture against capture: compares the first node of each; a missing one passes.
      auto first = [&](uint32_t index) -> std::optional<TSNode> {
        for (const auto& c : captures)
          if (c.index == index) return c.node;
        return std::nullopt;
      };
      auto a = first(pr.capture), b = first(*pr.other);
      ok = !a || !b || ((node_text(*a, text) == node_text(*b, text)) == pr.positive);
    } else if (pr.all_nodes) {
      // Captures with another index count as passing, so a predicate whose capture is absent from
      // the match holds. With two @c nodes "a" and "b", #eq? @c "a" fails here but #any-eq? @c "a"
      // passes below.
      ok = std::all_of(captures.begin(), captures.end(),
                       [&](const TSQueryCapture& c) { return c.index != pr.capture || test(node_text(c.node, text)); });
    } else {
      // Needs at least one matching node, so here an absent capture fails the predicate.
      ok = std::any_of(captures.begin(), captures.end(),
                       [&](const TSQueryCapture& c) { return c.index == pr.capture && test(node_text(c.node, text)); });
    }
    if (!ok) return false;
  }
  return true;
}

// ---- LanguageQuery ----------------------------------------------------------

LanguageQuery LanguageQuery::build(Language language) {
  // A language without a grammar gets a default-constructed result, with no queries to run.
  const LanguageRow& r = row(language);
  LanguageQuery out;
  const TSLanguage* grammar = r.grammar ? r.grammar() : nullptr;
  if (grammar) {
    std::string joined;
    for (size_t i = 0; i < r.highlights.size(); ++i) {
      // The newline keeps fragments apart; without it, a fragment ending in a comment would
      // swallow the start of the next one.
      if (i) joined += '\n';
      joined += r.highlights[i];
    }
    auto hl = Query::compile(grammar, joined);
    QUIBRA_INVARIANT(hl.has_value(), "bundled grammars ship with valid highlight queries");
    out.highlights = std::move(*hl);
    uint32_t n = out.highlights->capture_count();
    out.captures.reserve(n);
    // Pushes one action per capture, including the ignored ones, so that captures can be indexed
    // by tree-sitter's capture number.
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view name = out.highlights->capture_name(i);
      // Tested before of_capture, which does not know "none" and would cause it to be ignored
      // instead of clearing.
      if (name == "none") out.captures.push_back({CaptureAction::Type::Clear, {}});
      else if (auto k = HighlightKind::of_capture(name)) out.captures.push_back({CaptureAction::Type::Highlight, *k});
      else out.captures.push_back({CaptureAction::Type::Ignore, {}});
    }
    if (!r.injections.empty()) {
      auto inj = Query::compile(grammar, r.injections);
      QUIBRA_INVARIANT(inj.has_value(), "bundled grammars ship with valid injection queries");
      // Without an injection.content capture there is no region to inject into, so the query is
      // dropped.
      if (auto content = inj->capture_index("injection.content")) {
        // inj is moved from here; the lookups that follow must go through iq.query.
        InjectionQuery iq{std::move(*inj), *content, std::nullopt, {}};
        iq.language_capture = iq.query.capture_index("injection.language");
        uint32_t patterns = iq.query.pattern_count();
        iq.pattern_languages.resize(patterns);
        for (uint32_t p = 0; p < patterns; ++p) {
          for (const auto& s : iq.query.settings(p)) {
            if (s.key != "injection.language") continue;
            if (s.value) iq.pattern_languages[p] = Language::of_injection_name(*s.value);
            // The first injection.language setting of a pattern decides, even if it has no value.
            break;
          }
        }
        out.injection = std::move(iq);
      }
    }
    switch (r.scopes.tag) {
      case ScopeSpec::Tag::None: break;
      case ScopeSpec::Tag::Kinds:
        out.scopes.tag = ScopeQuery::Tag::Kinds;
        out.scopes.kinds = r.scopes.kinds;
        break;
      case ScopeSpec::Tag::Tags:
        // Unlike the highlight and injection queries, a tags query that fails to compile is
        // tolerated and leaves scopes at its default.
        if (auto tags = Query::compile(grammar, r.scopes.tags_query)) {
          out.scopes.tag = ScopeQuery::Tag::Tags;
          uint32_t caps = tags->capture_count();
          out.scopes.definition.resize(caps);
          for (uint32_t i = 0; i < caps; ++i) {
            std::string_view name = tags->capture_name(i);
            // Marks captures such as "definition.function"; a bare "definition" lacks the dot and
            // is not marked.
            out.scopes.definition[i] = name.size() >= 11 && name.starts_with("definition.");
          }
          out.scopes.tags = std::move(*tags);
        }
        break;
    }
  }
  return out;
}

// Maps a language to its shared, immutable query set. The returned reference stays valid for the
// rest of the process, so callers may hold on to it.
const LanguageQuery& Language::query() const {
  // Built once per language, by the first caller; never freed, so threads
  // still running at exit can keep reading.
  struct Slots {
    std::array<std::once_flag, COUNT> once;
    std::array<const LanguageQuery*, COUNT> built{};
  };
  static Slots* slots = new Slots;
  size_t i = index();
  // A flag per language lets different languages be built concurrently, while callers wanting the
  // same one wait for it. If build throws, the flag stays unset and the next caller tries again.
  std::call_once(slots->once[i], [&] { slots->built[i] = new LanguageQuery(LanguageQuery::build(*this)); });
  return *slots->built[i];
}

// ---- Kotlin -----------------------------------------------------------------

std::string_view kotlin_highlights() {
  // Node names must exist in the grammar, or Query::compile fails with "unknown node type". The
  // trailing dot in the last pattern anchors the identifier as the final child, so in a.b() it is
  // b that is captured as the function, not a.
  return R"scm([
  "abstract" "actual" "annotation" "as" "by" "catch" "class" "companion" "const" "constructor"
  "crossinline" "data" "do" "dynamic" "else" "enum" "expect" "external" "final" "finally" "for"
  "fun" "get" "if" "import" "in" "infix" "init" "inline" "inner" "interface" "internal" "is"
  "lateinit" "noinline" "object" "open" "operator" "out" "override" "package" "private"
  "protected" "public" "return" "sealed" "set" "super" "suspend" "tailrec" "this" "throw" "try"
  "typealias" "val" "value" "var" "vararg" "when" "where" "while"
] @keyword

[(line_comment) (block_comment) (shebang)] @comment

[(string_literal) (multiline_string_literal) (character_literal)] @string
(escape_sequence) @string.escape

[(number_literal) (float_literal)] @number

(annotation) @attribute
(label) @label

(function_declaration name: (identifier) @function)

(class_declaration name: (identifier) @type)
(object_declaration name: (identifier) @type)
(user_type (identifier) @type)

(call_expression (identifier) @function)
(call_expression (navigation_expression (identifier) @function .))
)scm";
}

}  // namespace quibra::core::highlight
