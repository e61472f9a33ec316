/*
 * Keeps one table of languages and works out which of them a file name, an embedded name or the
 * first bytes of a content point to. The first use of table() runs build_table(), which ties each
 * Language to its grammar, query texts, scopes and names; languages() then hands out the rows. A
 * file is looked up by whole name, then by extension, then by its first bytes, where a shebang
 * line or an opening markup tag decides. File and injection names are folded to ASCII lower case
 * before they are compared, so the recognition lists must hold lower-case entries.
 */
#include "core/text/highlight.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "base/utf8.h"
#include "core/text/highlight_query.h"
#include "third_party/grammars.h"

namespace quibra::core::highlight {
namespace {

using sv = std::string_view;
using third_party::embedded_grammar;

// The table rows keep spans and views into these arrays rather than copies, so the arrays need to
// live as long as the table, as namespace-scope constants do.
template <size_t N>
using Names = std::array<sv, N>;

// Recognition data, in row order.
constexpr Names<1> rust_ext{"rs"}, rust_alias{"rs"};
// Extensions are written without the dot: "DATA.JSON" is lowered to "data.json", and the part
// after its last dot matches "json".
constexpr Names<3> json_ext{"json", "jsonl", "ndjson"};
constexpr Names<4> js_ext{"js", "jsx", "mjs", "cjs"};
constexpr Names<3> js_alias{"js", "jsx", "node"};
constexpr Names<2> py_ext{"py", "pyi"}, py_alias{"py", "python3"};
constexpr Names<1> toml_ext{"toml"};
constexpr Names<4> md_ext{"md", "markdown", "mdown", "mkd"};
constexpr Names<1> md_alias{"md"};
constexpr Names<3> html_ext{"html", "htm", "xhtml"};
constexpr Names<1> html_alias{"htm"};
// "h" is listed for C and not for C++, so a header is taken for C by its name.
constexpr Names<2> c_ext{"c", "h"};
constexpr Names<8> cpp_ext{"cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "ipp"};
constexpr Names<3> cpp_alias{"c++", "cc", "cxx"};
constexpr Names<1> cs_ext{"cs"};
constexpr Names<3> cs_alias{"c#", "cs", "c_sharp"};
constexpr Names<1> go_ext{"go"}, go_alias{"golang"};
constexpr Names<1> java_ext{"java"};
constexpr Names<4> ruby_ext{"rb", "rake", "gemspec", "ru"};
constexpr Names<2> ruby_names{"gemfile", "rakefile"};
constexpr Names<1> ruby_alias{"rb"};
constexpr Names<2> php_ext{"php", "phtml"};
constexpr Names<3> ts_ext{"ts", "mts", "cts"};
constexpr Names<1> ts_alias{"ts"};
constexpr Names<1> tsx_ext{"tsx"};
constexpr Names<1> css_ext{"css"};
constexpr Names<4> bash_ext{"sh", "bash", "zsh", "ksh"};
constexpr Names<5> bash_names{".bashrc", ".zshrc", ".bash_profile", ".zprofile", ".profile"};
constexpr Names<3> bash_alias{"sh", "shell", "zsh"};
constexpr Names<2> yaml_ext{"yaml", "yml"};
constexpr Names<1> yaml_alias{"yml"};
constexpr Names<5> xml_ext{"xml", "svg", "xsl", "xsd", "plist"};
constexpr Names<1> lua_ext{"lua"}, zig_ext{"zig"}, swift_ext{"swift"};
constexpr Names<2> scala_ext{"scala", "sbt"};
constexpr Names<1> hs_ext{"hs"}, hs_alias{"hs"};
constexpr Names<1> ml_ext{"ml"}, sql_ext{"sql"};
constexpr Names<2> ex_ext{"ex", "exs"};
constexpr Names<2> kt_ext{"kt", "kts"}, kt_alias{"kt", "kts"};
constexpr Names<1> docker_ext{"dockerfile"};
// A plain "Dockerfile" matches here and "api.dockerfile" matches docker_ext. "Dockerfile.dev"
// matches neither, as its extension is "dev".
constexpr Names<2> docker_names{"dockerfile", "containerfile"};
constexpr Names<1> docker_alias{"docker"};

// Scope node kinds.
constexpr Names<8> rust_kinds{"mod_item",    "impl_item",     "trait_item", "function_item",
                              "struct_item", "enum_item", "union_item", "macro_definition"};
constexpr Names<1> json_kinds{"pair"};
constexpr Names<2> toml_kinds{"table", "table_array_element"};
constexpr Names<1> md_kinds{"section"};
constexpr Names<3> css_kinds{"rule_set", "media_statement", "keyframes_statement"};
constexpr Names<1> bash_kinds{"function_definition"};
constexpr Names<1> yaml_kinds{"block_mapping_pair"};
constexpr Names<1> zig_kinds{"function_declaration"};
constexpr Names<4> scala_kinds{"function_definition", "class_definition", "object_definition", "trait_definition"};
constexpr Names<3> sql_kinds{"create_function", "create_table", "create_view"};
constexpr Names<3> kt_kinds{"function_declaration", "class_declaration", "object_declaration"};
// C's and C++'s tags mark a function by its declarator, one line: a scope
// needs the whole definition.
constexpr Names<4> c_kinds{"function_definition", "struct_specifier", "union_specifier", "enum_specifier"};
constexpr Names<6> cpp_kinds{"function_definition", "class_specifier", "struct_specifier",
                             "union_specifier",     "enum_specifier",  "namespace_definition"};
// TypeScript's tags mark only what JavaScript's lack (signatures,
// interfaces), none of its functions or classes.
constexpr Names<9> ts_kinds{"function_declaration",  "generator_function_declaration", "class_declaration",
                            "abstract_class_declaration", "method_definition",          "interface_declaration",
                            "enum_declaration",      "internal_module",                "module"};

// Takes the grammar's name, which can differ from the language's id: C# has the id "csharp" and
// the grammar "c_sharp". An unknown name fails the invariant, whereas the text of a known grammar
// is returned without a check.
sv published(sv grammar, sv kind) {
  const auto* g = embedded_grammar(grammar);
  QUIBRA_INVARIANT(g != nullptr, "every table grammar is compiled in");
  return g->query(kind);
}

// Returns a pointer to the grammar's own function, which takes no arguments and gives the
// TSLanguage. Nothing here calls it; a row only stores it.
const TSLanguage* (*grammar_fn(sv grammar))() {
  const auto* g = embedded_grammar(grammar);
  QUIBRA_INVARIANT(g != nullptr, "every table grammar is compiled in");
  return g->language;
}

struct Table {
  // Highlight pieces per row (at most three).
  std::array<std::array<sv, 3>, Language::COUNT> pieces{};
  std::array<uint8_t, Language::COUNT> piece_count{};
  std::array<LanguageRow, Language::COUNT> rows{};
};

template <size_t N>
std::span<const sv> s(const Names<N>& n) {
  return n;
}

ScopeSpec kinds(std::span<const sv> k) { return {ScopeSpec::Tag::Kinds, {}, k}; }
// Scopes given by the grammar's own tags query. Empty text fails the invariant, so a row cannot
// quietly end up without scopes; a language that has no such query needs kinds() or no_scopes.
ScopeSpec tags(sv grammar) {
  sv t = published(grammar, "tags");
  QUIBRA_INVARIANT(!t.empty(), "the tags query of a table grammar is published");
  return {ScopeSpec::Tag::Tags, t, {}};
}
constexpr ScopeSpec no_scopes{};

Table build_table() {
  Table t;
  // Fills the slot that belongs to l, so the order of the calls below is free. A Language without
  // a call would keep an empty row, with no id, no names and a null grammar.
  auto set = [&](Language l, ScopeSpec scopes, sv id, sv display, std::span<const sv> aliases,
                 std::span<const sv> ext, std::span<const sv> names, sv grammar,
                 std::initializer_list<sv> highlights, sv injections) {
    size_t i = l.index();
    size_t n = 0;
    // A row has room for three texts, which Tsx fills; a longer list needs a larger array first.
    for (sv h : highlights) t.pieces[i][n++] = h;
    t.piece_count[i] = uint8_t(n);
    t.rows[i] = LanguageRow{scopes,
                            id,
                            display,
                            aliases,
                            ext,
                            names,
                            grammar.empty() ? nullptr : grammar_fn(grammar),
                            std::span<const sv>(t.pieces[i].data(), n),
                            injections};
  };
  // Highlight texts may be borrowed from another grammar: C++ takes those of c before its own, and
  // TypeScript and TSX build on those of javascript. Kotlin's text comes from kotlin_highlights()
  // instead of the embedded grammar.
  auto hl = [](sv g) { return published(g, "highlights"); };
  auto inj = [](sv g) { return published(g, "injections"); };
  const std::span<const sv> none;

  set(Language::Rust, kinds(rust_kinds), "rust", "Rust", rust_alias, rust_ext, none, "rust", {hl("rust")}, {});
  set(Language::Json, kinds(json_kinds), "json", "JSON", none, json_ext, none, "json", {hl("json")}, {});
  set(Language::Javascript, tags("javascript"), "javascript", "JavaScript", js_alias, js_ext, none, "javascript",
      {hl("javascript")}, {});
  set(Language::Python, tags("python"), "python", "Python", py_alias, py_ext, none, "python", {hl("python")}, {});
  set(Language::Toml, kinds(toml_kinds), "toml", "TOML", none, toml_ext, none, "toml", {hl("toml")}, {});
  set(Language::Markdown, kinds(md_kinds), "markdown", "Markdown", md_alias, md_ext, none, "markdown",
      {hl("markdown")}, inj("markdown"));
  set(Language::MarkdownInline, no_scopes, "markdown_inline", "Markdown (inline)", none, none, none,
      "markdown_inline", {hl("markdown_inline")}, inj("markdown_inline"));
  set(Language::Html, no_scopes, "html", "HTML", html_alias, html_ext, none, "html", {hl("html")}, inj("html"));
  set(Language::C, kinds(c_kinds), "c", "C", none, c_ext, none, "c", {hl("c")}, {});
  set(Language::Cpp, kinds(cpp_kinds), "cpp", "C++", cpp_alias, cpp_ext, none, "cpp", {hl("c"), hl("cpp")}, {});
  set(Language::CSharp, tags("c_sharp"), "csharp", "C#", cs_alias, cs_ext, none, "c_sharp", {hl("c_sharp")}, {});
  set(Language::Go, tags("go"), "go", "Go", go_alias, go_ext, none, "go", {hl("go")}, {});
  set(Language::Java, tags("java"), "java", "Java", none, java_ext, none, "java", {hl("java")}, {});
  set(Language::Ruby, tags("ruby"), "ruby", "Ruby", ruby_alias, ruby_ext, ruby_names, "ruby", {hl("ruby")}, {});
  set(Language::Php, tags("php"), "php", "PHP", none, php_ext, none, "php", {hl("php")}, inj("php"));
  set(Language::Typescript, kinds(ts_kinds), "typescript", "TypeScript", ts_alias, ts_ext, none, "typescript",
      {hl("javascript"), hl("typescript")}, {});
  set(Language::Tsx, kinds(ts_kinds), "tsx", "TSX", none, tsx_ext, none, "tsx",
      {hl("javascript"), published("javascript", "highlights-jsx"), hl("tsx")}, {});
  set(Language::Css, kinds(css_kinds), "css", "CSS", none, css_ext, none, "css", {hl("css")}, {});
  set(Language::Bash, kinds(bash_kinds), "bash", "Shell", bash_alias, bash_ext, bash_names, "bash", {hl("bash")},
      {});
  set(Language::Yaml, kinds(yaml_kinds), "yaml", "YAML", yaml_alias, yaml_ext, none, "yaml", {hl("yaml")}, {});
  set(Language::Xml, no_scopes, "xml", "XML", none, xml_ext, none, "xml", {hl("xml")}, {});
  set(Language::Lua, tags("lua"), "lua", "Lua", none, lua_ext, none, "lua", {hl("lua")}, inj("lua"));
  set(Language::Zig, kinds(zig_kinds), "zig", "Zig", none, zig_ext, none, "zig", {hl("zig")}, inj("zig"));
  set(Language::Swift, tags("swift"), "swift", "Swift", none, swift_ext, none, "swift", {hl("swift")},
      inj("swift"));
  set(Language::Scala, kinds(scala_kinds), "scala", "Scala", none, scala_ext, none, "scala", {hl("scala")}, {});
  set(Language::Haskell, no_scopes, "haskell", "Haskell", hs_alias, hs_ext, none, "haskell", {hl("haskell")},
      inj("haskell"));
  set(Language::Ocaml, tags("ocaml"), "ocaml", "OCaml", none, ml_ext, none, "ocaml", {hl("ocaml")}, {});
  set(Language::Sql, kinds(sql_kinds), "sql", "SQL", none, sql_ext, none, "sql", {hl("sql")}, {});
  set(Language::Elixir, tags("elixir"), "elixir", "Elixir", none, ex_ext, none, "elixir", {hl("elixir")},
      inj("elixir"));
  set(Language::Kotlin, kinds(kt_kinds), "kotlin", "Kotlin", kt_alias, kt_ext, none, "kotlin",
      {kotlin_highlights()}, {});
  // No grammar can be had for Dockerfile: its own scanner colours it.
  set(Language::Dockerfile, no_scopes, "dockerfile", "Dockerfile", docker_alias, docker_ext, docker_names, {}, {},
      {});
  return t;
}

const Table& table() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together; later calls return the same object.
  static const Table t = build_table();
  return t;
}

// Works without the locale and leaves bytes from 0x80 up alone, so the other characters of a UTF-8
// name stay intact.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(sv s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool contains(std::span<const sv> list, sv s) { return std::find(list.begin(), list.end(), s) != list.end(); }

constexpr bool is_space(uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::optional<Language> by_extension(sv ext) {
  const auto& rows = languages();
  for (size_t i = 0; i < rows.size(); ++i)
    if (contains(rows[i].extensions, ext)) return Language(Language::Value(i));
  return std::nullopt;
}

// Finds the interpreter in a line such as "#!/usr/bin/env -S python3.11 -u"; the caller has
// checked that the window starts with "#!". The words are "/usr/bin/env", "-S", "python3.11" and
// "-u". env leads on to "python3.11", the cut at the first dot leaves "python3", and that is an
// alias of Python.
std::optional<Language> of_shebang(sv window) {
  sv line = window.substr(2);
  // Ends at whichever of the two line ends comes first. With neither present both finds give npos,
  // and the whole rest of the window is the line.
  line = line.substr(0, std::min(line.find('\n'), line.find('\r')));
  std::vector<sv> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(uint8_t(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !is_space(uint8_t(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  if (words.empty()) return std::nullopt;
  auto last_component = [](sv w) {
    size_t slash = w.rfind('/');
    return slash == sv::npos ? w : w.substr(slash + 1);
  };
  sv interpreter = last_component(words[0]);
  // env is only a launcher, so the first later word that does not start with a dash is taken as
  // the interpreter; with none there is nothing to recognise.
  if (interpreter == "env") {
    std::optional<sv> found;
    for (size_t w = 1; w < words.size(); ++w) {
      sv c = last_component(words[w]);
      if (!c.starts_with('-')) {
        found = c;
        break;
      }
    }
    if (!found) return std::nullopt;
    interpreter = *found;
  }
  // A window that ends in the middle of a character can leave the word invalid.
  if (!base::is_valid_utf8(interpreter)) return std::nullopt;
  interpreter = interpreter.substr(0, interpreter.find('.'));
  if (interpreter.empty()) return std::nullopt;
  if (auto l = Language::of_injection_name(interpreter)) return l;
  // The extension lists catch interpreters that are neither an id nor an alias: "rake" gives Ruby
  // this way.
  return by_extension(interpreter);
}

// Recognises a content by its opening tag, ignoring case and leading whitespace. Sixteen bytes are
// enough, as the longest prefix tested, "<!doctype html", has 14. The shortest have five, so a
// shorter rest cannot match.
std::optional<Language> of_markup(sv window) {
  size_t i = 0;
  while (i < window.size() && is_space(uint8_t(window[i]))) ++i;
  sv rest = window.substr(i);
  if (rest.size() < 5) return std::nullopt;
  std::string p = lowered(rest.substr(0, 16));
  sv prefix = p;
  if (prefix.starts_with("<?xml")) return Language::Xml;
  if (prefix.starts_with("<?php")) return Language::Php;
  if (prefix.size() >= 14 && prefix.starts_with("<!doctype html")) return Language::Html;
  if (prefix.starts_with("<html")) return Language::Html;
  if (prefix.starts_with("%yaml")) return Language::Yaml;
  return std::nullopt;
}

std::vector<Language> build_selectable() {
  std::vector<Language> out;
  for (size_t i = 0; i < Language::COUNT; ++i)
    if (i != Language::MarkdownInline) out.push_back(Language(Language::Value(i)));
  // Compares lowered display names, not ids: Bash is listed under "Shell", and "C#" precedes "C++"
  // because '#' sorts before '+'.
  std::stable_sort(out.begin(), out.end(),
                   [](Language a, Language b) { return lowered(a.display_name()) < lowered(b.display_name()); });
  return out;
}

std::vector<Language> build_all() {
  std::vector<Language> out;
  for (size_t i = 0; i < Language::COUNT; ++i) out.push_back(Language(Language::Value(i)));
  return out;
}

}  // namespace

std::span<const LanguageRow> languages() { return table().rows; }

std::string_view Language::display_name() const { return row(*this).display_name; }
std::string_view Language::id() const { return row(*this).id; }

std::optional<Language> Language::of_file_name(std::string_view name) {
  std::string lower = lowered(name);
  const auto& rows = languages();
  // Whole names are tried in every row before the extension is looked at. ".bashrc" needs this:
  // its last dot would give the extension "bashrc", which no row lists.
  for (size_t i = 0; i < rows.size(); ++i)
    if (contains(rows[i].file_names, lower)) return Language(Value(i));
  size_t dot = lower.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return by_extension(sv(lower).substr(dot + 1));
}

// Looks at ids and aliases, never at extensions: "jsonl" finds nothing although a file "a.jsonl"
// is JSON. The result can be MarkdownInline, whose id is in the table like the others.
std::optional<Language> Language::of_injection_name(std::string_view name) {
  std::string lower = lowered(name);
  const auto& rows = languages();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == lower || contains(rows[i].injection_aliases, lower)) return Language(Value(i));
  return std::nullopt;
}

std::optional<Language> Language::of_content_head(std::string_view head) {
  // The mark goes before the window is cut, so it uses up none of the 256 bytes, and a "#!" right
  // after it is still recognised.
  if (head.size() >= 3 && head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  sv window = head.substr(0, 256);
  if (window.empty()) return std::nullopt;
  if (window.starts_with("#!")) return of_shebang(window);
  return of_markup(window);
}

std::optional<Language> Language::of_content_head(std::span<const uint8_t> head) {
  return of_content_head(sv(reinterpret_cast<const char*>(head.data()), head.size()));
}

// The name wins over the content: a "page.php" that starts with "<?xml" is PHP. A file "run" that
// starts with "#!/bin/sh" has no extension, falls through to the content and gives Bash.
std::optional<Language> Language::detect(std::string_view name, std::string_view head) {
  if (auto l = of_file_name(name)) return l;
  return of_content_head(head);
}

std::span<const Language> Language::selectable() {
  static const auto list = build_selectable();
  return list;
}

std::span<const Language> Language::all() {
  static const auto list = build_all();
  return list;
}

}  // namespace quibra::core::highlight
