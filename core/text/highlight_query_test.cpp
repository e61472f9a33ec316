/*
 * Checks compiled queries against real grammars, from the mapping of capture names to kinds
 * through to the text that matches cover. Tests that need matches compile a query, or take a
 * language's built one, and pass it to a helper that parses the text, walks the matches and
 * applies the text predicates. The rest look at the built tables directly: captures, injections,
 * scopes, settings and errors. Expected values are exact strings and orders, so a change in a
 * query or in the language table can need a matching change here.
 */
#include "core/text/highlight_query.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text/highlight_tree.h"

namespace {

using namespace quibra::core::highlight;
using L = Language;

// Runs a query over a parsed text: (capture name, captured text) of every
// capture of every match that passes the text predicates.
std::vector<std::pair<std::string, std::string>> run(const Query& q, Language lang, std::string_view text) {
  auto parser = make_parser(lang);
  EXPECT_TRUE(parser);
  // The tree has to outlive the cursor loop, because the captured nodes point into it.
  auto tree = parse_contiguous(std::move(*parser), text, std::chrono::seconds(5), nullptr);
  EXPECT_TRUE(tree);
  std::vector<std::pair<std::string, std::string>> out;
  // A cursor from the C API has no owner here, so it is deleted by hand before the return.
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, q.get(), ts_tree_root_node(tree->get()));
  TSQueryMatch m;
  while (ts_query_cursor_next_match(cursor, &m)) {
    // The runtime matches only the shape of the tree and leaves text predicates to its caller.
    // Without this line an #eq? on one key would return every key.
    if (!q.satisfies(m, text)) continue;
    for (uint32_t i = 0; i < m.capture_count; ++i) {
      // Node positions are byte offsets into the parsed text, so the substring is right only for
      // that same text.
      uint32_t s = ts_node_start_byte(m.captures[i].node), e = ts_node_end_byte(m.captures[i].node);
      out.emplace_back(std::string(q.capture_name(m.captures[i].index)), std::string(text.substr(s, e - s)));
    }
  }
  ts_query_cursor_delete(cursor);
  return out;
}

TEST(HighlightKind, OfCapture) {
  using K = HighlightKind;
  // Dotted names fall back to their leading part, as keyword.operator gives Keyword, while under
  // text and markup the second part decides: text.title is Title, but text.foo and plain text give
  // nothing. Parts match whole and by case, so textual and Keyword have no kind.
  const std::pair<const char*, std::optional<K>> cases[] = {
      {"keyword", K::Keyword},          {"keyword.operator", K::Keyword},   {"include", K::Keyword},
      {"conditional", K::Keyword},      {"storageclass", K::Keyword},       {"function.method", K::Function},
      {"method", K::Function},          {"type.builtin", K::Type},          {"namespace", K::Type},
      {"constructor", K::Constructor},  {"boolean", K::Constant},           {"null", K::Constant},
      {"string.special.key", K::String}, {"escape", K::String},             {"character", K::String},
      {"float", K::Number},             {"comment.documentation", K::Comment}, {"field", K::Property},
      {"key", K::Property},             {"operator", K::Operator},          {"delimiter", K::Punctuation},
      {"punctuation.bracket", K::Punctuation}, {"variable.member", K::Variable}, {"parameter", K::Variable},
      {"decorator", K::Attribute},      {"annotation", K::Attribute},       {"tag.attribute", K::Tag},
      {"tag.error", K::Tag},            {"label", K::Label},                {"injection", K::Embedded},
      {"embedded", K::Embedded},        {"text.title", K::Title},           {"text.literal", K::String},
      {"text.emphasis", K::Emphasis},   {"text.strong", K::Strong},         {"text.reference", K::LinkText},
      {"text.uri", K::LinkUri},         {"markup.heading.1", K::Title},     {"markup.raw.block", K::String},
      {"markup.quote", K::String},      {"markup.italic", K::Emphasis},     {"markup.bold", K::Strong},
      {"markup.link.url", K::LinkUri},  {"markup.list", K::Punctuation},    {"markup", std::nullopt},
      {"text", std::nullopt},           {"textual", std::nullopt},          {"text.foo", std::nullopt},
      {"spell", std::nullopt},          {"error", std::nullopt},            {"_name", std::nullopt},
      {"__name__", std::nullopt},       {"Keyword", std::nullopt},          {"none", std::nullopt},
      {"", std::nullopt},               {"markup.", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(HighlightKind::of_capture(name), kind) << name;
  // A style key need not resemble its enumerator: Strong is keyed under emphasis.
  EXPECT_EQ(HighlightKind(HighlightKind::Strong).style_key(), "emphasis.strong");
  EXPECT_EQ(HighlightKind(HighlightKind::LinkUri).style_key(), "link_uri");
}

TEST(LanguageQuery, EveryLanguageBuildsItsQueries) {
  for (auto l : Language::all()) {
    SCOPED_TRACE(std::string(l.id()));
    const LanguageQuery& q = l.query();
    // Without a grammar there is no highlight query, and the checks below would dereference an
    // empty optional.
    if (l == L::Dockerfile) {
      EXPECT_FALSE(q.highlights);
      continue;
    }
    ASSERT_TRUE(q.highlights);
    // The actions are looked up by capture index, so both counts must agree before the loop pairs
    // names with actions.
    EXPECT_EQ(q.captures.size(), q.highlights->capture_count());
    size_t highlighted = 0;
    for (uint32_t i = 0; i < q.captures.size(); ++i) {
      auto name = q.highlights->capture_name(i);
      // A capture named none removes colour instead of adding it, so it must become Clear and not
      // Ignore.
      if (name == "none") {
        EXPECT_EQ(q.captures[i].type, CaptureAction::Type::Clear);
      }
      highlighted += q.captures[i].type == CaptureAction::Type::Highlight;
    }
    EXPECT_GT(highlighted, 0u) << "no capture name maps to a kind";
    EXPECT_EQ(q.injection.has_value(), !languages()[l.index()].injections.empty());
    // A tags query that fails to compile would silently drop the scopes.
    auto spec = languages()[l.index()].scopes.tag;
    // The tags are compared as numbers, so the table's tag and the built one must number their
    // cases alike.
    EXPECT_EQ(int(q.scopes.tag), int(spec));
    if (q.scopes.tag == ScopeQuery::Tag::Tags) {
      ASSERT_TRUE(q.scopes.tags);
      EXPECT_EQ(q.scopes.definition.size(), q.scopes.tags->capture_count());
      // The tags walk takes only nodes whose capture is flagged as a definition. With no flag set,
      // the language would yield no scopes and report no error.
      size_t defs = 0;
      for (bool d : q.scopes.definition) defs += d;
      EXPECT_GT(defs, 0u);
    }
  }
}

TEST(LanguageQuery, EveryScopeKindNamesANodeOfItsGrammar) {
  for (auto l : Language::all()) {
    const auto& r = languages()[l.index()];
    if (r.scopes.tag != ScopeSpec::Tag::Kinds) continue;
    for (auto kind : r.scopes.kinds) {
      // The scope walk compares kinds with the grammar's symbol names, so a misspelt kind would
      // just never match. The last argument asks for a named node, and symbol 0 means the name is
      // unknown.
      TSSymbol sym = ts_language_symbol_for_name(r.grammar(), kind.data(), uint32_t(kind.size()), true);
      EXPECT_NE(sym, 0) << l.id() << ": " << kind;
    }
  }
}

TEST(LanguageQuery, SameObjectForConcurrentFirstRequests) {
  const LanguageQuery* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own slot and the slots are read only after the joins, so no lock is
  // needed. The index is captured by value because the loop goes on changing it.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &Language(L::Haskell).query(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(&Language(L::Haskell).query(), seen[0]);
}

TEST(LanguageQuery, InjectionLanguagesComeFromSetDirectives) {
  const auto& md = Language(L::Markdown).query();
  ASSERT_TRUE(md.injection);
  const auto& inj = *md.injection;
  EXPECT_EQ(inj.query.capture_name(inj.content_capture), "injection.content");
  ASSERT_TRUE(inj.language_capture);
  // The list is indexed by pattern, so a pattern that names no language still needs its empty
  // entry.
  EXPECT_EQ(inj.pattern_languages.size(), inj.query.pattern_count());
  std::set<std::string> named;
  for (auto l : inj.pattern_languages)
    if (l) named.insert(std::string(l->id()));
  // The set must match exactly, so a further language named in the Markdown injection query has to
  // be added here.
  EXPECT_EQ(named, (std::set<std::string>{"html", "yaml", "markdown_inline"}));
  // "latex" names no row.
  const auto& inl = *Language(L::MarkdownInline).query().injection;
  size_t unnamed = 0;
  for (auto l : inl.pattern_languages) unnamed += !l;
  EXPECT_GE(unnamed, 1u);
}

TEST(Query, SetDirectivesPerPatternFirstWins) {
  const TSLanguage* json = languages()[L::Json].grammar();
  auto q = Query::compile(json, R"(
    ((string) @injection.content (#set! injection.language "css") (#set! injection.language "html"))
    ((number) @injection.content)
    ((null) @x (#set! injection.language))
  )");
  ASSERT_TRUE(q) << q.error().message;
  ASSERT_EQ(q->pattern_count(), 3u);
  // Both directives are kept in source order, css before html, so a reader that takes the first
  // entry gets css.
  ASSERT_EQ(q->settings(0).size(), 2u);
  EXPECT_EQ(q->settings(0)[0].key, "injection.language");
  EXPECT_EQ(q->settings(0)[0].value, "css");
  EXPECT_TRUE(q->settings(1).empty());
  ASSERT_EQ(q->settings(2).size(), 1u);
  // A directive with a key alone is still recorded, with no value, rather than dropped.
  EXPECT_FALSE(q->settings(2)[0].value);
}

TEST(Query, TextPredicatesFilterMatches) {
  const std::string text = R"({"alpha": 1, "beta": 22, "Gamma": 333, "alpha2": 4})";
  struct Case {
    const char* predicate;
    std::vector<std::string> keys;
  };
  // JSON string nodes include their quotes, hence the escaped quotes in each predicate. A #match?
  // is unanchored, so pha finds both alpha and alpha2, while the not-match on a final a leaves
  // only alpha2, whose last character is a digit. The unsupported #is-not? filters nothing and all
  // four keys remain.
  const Case cases[] = {
      {R"((#eq? @k "\"beta\""))", {"\"beta\""}},
      {R"((#not-eq? @k "\"beta\""))", {"\"alpha\"", "\"Gamma\"", "\"alpha2\""}},
      {R"((#match? @k "^\"[a-z]+\"$"))", {"\"alpha\"", "\"beta\""}},
      {R"((#match? @k "pha"))", {"\"alpha\"", "\"alpha2\""}},
      {R"((#not-match? @k "a\"$"))", {"\"alpha2\""}},
      {R"((#any-of? @k "\"beta\"" "\"Gamma\"" "\"zeta\""))", {"\"beta\"", "\"Gamma\""}},
      {R"((#not-any-of? @k "\"beta\"" "\"Gamma\""))", {"\"alpha\"", "\"alpha2\""}},
      {R"((#lua-match? @k "^\"%u%l+\"$"))", {"\"Gamma\""}},
      {R"((#lua-match? @k "%d"))", {"\"alpha2\""}},
      {R"((#is-not? local))", {"\"alpha\"", "\"beta\"", "\"Gamma\"", "\"alpha2\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.predicate);
    // The outer parentheses tie the predicate to the pair pattern, which puts it in that pattern's
    // list.
    auto q = Query::compile(languages()[L::Json].grammar(), std::string("((pair key: (string) @k) ") + c.predicate + ")");
    ASSERT_TRUE(q) << q.error().message;
    std::vector<std::string> keys;
    for (auto& [name, t] : run(*q, L::Json, text)) keys.push_back(t);
    // Vectors are compared, so the keys must also come in document order.
    EXPECT_EQ(keys, c.keys);
  }
  // Capture against capture: the key equals the value's text.
  auto same = Query::compile(languages()[L::Json].grammar(), R"((pair key: (_) @k value: (_) @v (#eq? @k @v)))");
  ASSERT_TRUE(same);
  auto hits = run(*same, L::Json, R"({"a": "a", "b": "c"})");
  // One pair passes, and it gives two hits, one for the key and one for the value. The pair b and
  // c fails the comparison and adds none.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].second, "\"a\"");
}

TEST(Query, CompileErrorsAreValues) {
  const TSLanguage* json = languages()[L::Json].grammar();
  EXPECT_FALSE(Query::compile(json, "(no_such_node) @x"));
  EXPECT_FALSE(Query::compile(json, "((string) @x"));
  // The query itself is well formed here. It is the lone parenthesis, an invalid regular
  // expression, that makes compilation fail.
  EXPECT_FALSE(Query::compile(json, R"(((string) @x (#match? @x "(")))"));
  // The raw string needs its own delimiter because the pattern contains a parenthesis followed by
  // a quote, which would end a plain one early.
  EXPECT_FALSE(Query::compile(json, R"q(((string) @x (#lua-match? @x "%b()")))q"));
  EXPECT_FALSE(Query::compile(nullptr, "(string) @x"));
  auto err = Query::compile(json, "(string) @x (bogus) @y");
  ASSERT_FALSE(err);
  // The offset points at the unknown name, not its parenthesis: the first pattern and the space
  // after it fill bytes 0 to 11, the parenthesis is byte 12 and the name starts at 13.
  EXPECT_EQ(err.error().offset, 13u);
}

TEST(LuaPattern, ToRe2) {
  // Lua's dot also matches a newline, so it becomes a group with the s flag, and the lazy minus
  // becomes a lazy star. Characters that are plain in Lua but special in RE2, such as the bar and
  // the brace, are escaped. A negated class inside brackets, a lone percent and an unclosed
  // bracket give none.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"^[A-Z_][a-zA-Z0-9_]*", "^[A-Z_][a-zA-Z0-9_]*"},
      {"^[A-Z][A-Z_0-9]+$", "^[A-Z][A-Z_0-9]+$"},
      {"^//!", "^\\/\\/!"},
      {"%d+%.%d", "[0-9]+\\.[0-9]"},
      {"%S", "[^\\t\\n\\v\\f\\r ]"},
      {"[%w_]", "[0-9A-Za-z_]"},
      {"a.-b", "a(?s:.)*?b"},
      {"x|y{", "x\\|y\\{"},
      {"%bxy", std::nullopt},
      {"%f[%w]", std::nullopt},
      {"[%S]", std::nullopt},
      {"%", std::nullopt},
      {"[abc", std::nullopt},
  };
  for (const auto& [lua, re] : cases) EXPECT_EQ(lua_pattern_to_re2(lua), re) << lua;
}

TEST(KotlinQuery, CapturesDeclarationsCallsAndTokens) {
  // The doubled backslash puts a backslash and an n into the Kotlin source, so the string literal
  // there holds an escape sequence and not a line break.
  const std::string text =
      "// note\n"
      "class Box(val v: Int)\n"
      "object Registry\n"
      "fun main() {\n"
      "  val b: Box = Box(1)\n"
      "  println(\"hi\\n\")\n"
      "  b.v.toString()\n"
      "  val f = 1.5\n"
      "}\n";
  const auto& q = Language(L::Kotlin).query();
  auto hits = run(*q.highlights, L::Kotlin, text);
  // Looks for the pair anywhere among the hits, so other captures on the same text do no harm.
  auto has = [&](const char* capture, const char* t) {
    for (auto& [c, s] : hits)
      if (c == capture && s == t) return true;
    return false;
  };
  EXPECT_TRUE(has("comment", "// note"));
  EXPECT_TRUE(has("keyword", "class"));
  EXPECT_TRUE(has("keyword", "fun"));
  EXPECT_TRUE(has("keyword", "val"));
  EXPECT_TRUE(has("keyword", "object"));
  EXPECT_TRUE(has("type", "Box"));
  EXPECT_TRUE(has("type", "Registry"));
  EXPECT_TRUE(has("function", "main"));
  EXPECT_TRUE(has("function", "println"));
  EXPECT_TRUE(has("function", "toString"));
  EXPECT_TRUE(has("string", "\"hi\\n\""));
  // The escape is captured separately from the string around it, so both pairs must be present.
  EXPECT_TRUE(has("string.escape", "\\n"));
  EXPECT_TRUE(has("number", "1"));
  EXPECT_TRUE(has("number", "1.5"));
  // Every capture name of the query maps to a kind.
  for (uint32_t i = 0; i < q.highlights->capture_count(); ++i)
    EXPECT_EQ(q.captures[i].type, CaptureAction::Type::Highlight) << q.highlights->capture_name(i);
}

}  // namespace
