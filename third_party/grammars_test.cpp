/*
 * Checks the embedded grammars and queries against the tree_sitter runtime and against the files
 * they were taken from. The tests walk the whole table: names are unique, each language loads and
 * parses a small text, and each query compiles for its own grammar. The last test goes the other
 * way, from a manifest of installed files back into the table by name and kind. Minimum counts
 * keep the loops over queries from passing on an empty table.
 */
#include "third_party/grammars.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

using quibra::third_party::embedded_grammar;
using quibra::third_party::embedded_grammars;

// The library's objects are freed by its own functions. As deleters of a unique_ptr these also run
// when an assertion leaves the test early.
struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

TEST(Grammars, AllThirtyArePresentOnce) {
  std::set<std::string_view> names;
  // insert reports false for a name already seen. A second entry of the same name could never be
  // reached, as the lookup returns the first.
  for (const auto& g : embedded_grammars()) EXPECT_TRUE(names.insert(g.name).second) << g.name;
  EXPECT_EQ(names.size(), 30u);
  for (auto name : {"rust", "markdown", "markdown_inline", "typescript", "tsx", "php", "xml", "ocaml", "sql",
                    "kotlin", "c_sharp"})
    EXPECT_NE(embedded_grammar(name), nullptr) << name;
  EXPECT_EQ(embedded_grammar("dockerfile"), nullptr);
}

TEST(Grammars, LoadWithAnAbiTheRuntimeAccepts) {
  for (const auto& g : embedded_grammars()) {
    SCOPED_TRACE(std::string(g.name));
    const TSLanguage* lang = g.language();
    ASSERT_NE(lang, nullptr);
    uint32_t abi = ts_language_abi_version(lang);
    EXPECT_GE(abi, uint32_t{TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION});
    EXPECT_LE(abi, uint32_t{TREE_SITTER_LANGUAGE_VERSION});
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    ASSERT_TRUE(ts_parser_set_language(parser.get(), lang));
    // A parse through the grammar's lexer and external scanner.
    const char text[] = "a = 1\n";
    // The length leaves out the closing null: the array has 7 bytes and the text 6. The text isn't
    // valid in every language, but the parser still returns a tree, with errors marked in it.
    std::unique_ptr<TSTree, TreeDeleter> tree(ts_parser_parse_string(parser.get(), nullptr, text, sizeof text - 1));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(tree.get())) <= sizeof text - 1, true);
  }
}

const char* query_error_name(TSQueryError e) {
  switch (e) {
    case TSQueryErrorSyntax: return "syntax";
    case TSQueryErrorNodeType: return "node type";
    case TSQueryErrorField: return "field";
    case TSQueryErrorCapture: return "capture";
    case TSQueryErrorStructure: return "structure";
    case TSQueryErrorLanguage: return "language";
    default: return "none";
  }
}

TEST(Grammars, EveryEmbeddedQueryCompilesAgainstItsGrammar) {
  size_t compiled = 0;
  for (const auto& g : embedded_grammars()) {
    for (const auto& q : g.queries) {
      SCOPED_TRACE(std::string(g.name) + "/" + std::string(q.kind));
      ASSERT_FALSE(q.text.empty());
      uint32_t offset = 0;
      TSQueryError error = TSQueryErrorNone;
      // On failure the result is null, and offset and error tell where and why; the message then
      // quotes up to 80 bytes from there.
      TSQuery* query = ts_query_new(g.language(), q.text.data(), uint32_t(q.text.size()), &offset, &error);
      EXPECT_NE(query, nullptr) << query_error_name(error) << " error at byte " << offset << ": "
                                << q.text.substr(offset, 80);
      if (query) {
        // A text of nothing but comments would compile too, with no patterns.
        EXPECT_GT(ts_query_pattern_count(query), 0u);
        ts_query_delete(query);
        ++compiled;
      }
    }
  }
  EXPECT_GT(compiled, 50u);
}

TEST(Grammars, EmbeddedTextIsThePublishedFileVerbatim) {
  // Every embedded query equals its installed file byte for byte (the raw-string
  // embedding must keep backslashes, quotes and line ends).
  std::ifstream manifest(GRAMMAR_MANIFEST);
  ASSERT_TRUE(manifest) << GRAMMAR_MANIFEST;
  std::string line;
  size_t checked = 0;
  while (std::getline(manifest, line)) {
    if (!line.starts_with("query|")) continue;
    // The search starts at 6, just after "query|". In "query|rust|tags|/q/tags.scm" a is 10 and b
    // is 15, which gives "rust", "tags" and the path from 16 on.
    auto a = line.find('|', 6), b = line.find('|', a + 1);
    std::string name = line.substr(6, a - 6), kind = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    std::ifstream in(path, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* g = embedded_grammar(name);
    ASSERT_NE(g, nullptr) << name;
    // A query missing from the table reads as empty text, so it differs from any file that has
    // content.
    EXPECT_EQ(g->query(kind), body) << name << "/" << kind;
    ++checked;
  }
  EXPECT_GT(checked, 50u);
  EXPECT_TRUE(embedded_grammar("kotlin")->queries.empty());
  EXPECT_TRUE(embedded_grammar("json")->query("tags").empty());
}

}  // namespace
