/*
 * Checks the table of languages and the lookups that guess a language from a file name, an
 * injection name or the first bytes of a text. The table tests compare rows with each other and
 * with fixed expectations, such as which languages share highlight pieces. The detection tests run
 * lists of inputs through one lookup each, and a list mixes hits with near misses that must give
 * no language. The last detection test puts name and content together and checks which one wins.
 */
#include "core/text/highlight.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using quibra::core::highlight::Language;
using quibra::core::highlight::languages;
using L = Language;
using Opt = std::optional<Language>;

// Turns a missing language into "none", so that a failed comparison prints readable ids on both
// sides.
std::string name_of(Opt l) { return l ? std::string(l->id()) : "none"; }

TEST(LanguageTable, RowsMatchTheirIndexAndIdsAreUnique) {
  ASSERT_EQ(languages().size(), Language::COUNT);
  std::set<std::string_view> ids;
  for (auto l : Language::all()) {
    // insert reports false in `second` when an earlier row already had this id.
    EXPECT_TRUE(ids.insert(l.id()).second) << l.id();
    // Round trip: each id, looked up as an injection name, must lead back to the language it came
    // from.
    EXPECT_EQ(Language::of_injection_name(l.id()), Opt(l)) << l.id();
  }
  EXPECT_EQ(Language(Language::CSharp).id(), "csharp");
  EXPECT_EQ(Language(Language::Bash).display_name(), "Shell");
  EXPECT_EQ(Language(Language::MarkdownInline).display_name(), "Markdown (inline)");
  // Checked at compile time: a language must stay a one-byte value.
  static_assert(sizeof(Language) == 1);
}

TEST(LanguageTable, ExactlyTheseRowsHaveAnInjectionsQuery) {
  // Comparing whole sets fails both ways, when a language gains an injections query and when it
  // loses one.
  std::set<Language::Value> with;
  for (auto l : Language::all())
    if (!languages()[l.index()].injections.empty()) with.insert(l);
  std::set<Language::Value> expected{L::Markdown, L::MarkdownInline, L::Html, L::Php, L::Lua,
                                     L::Zig,      L::Swift,          L::Haskell, L::Elixir};
  EXPECT_EQ(with, expected);
}

TEST(LanguageTable, CppAndTsxJoinPiecesOfOtherPackages) {
  EXPECT_EQ(languages()[L::Cpp].highlights.size(), 2u);
  EXPECT_EQ(languages()[L::Cpp].highlights[0], languages()[L::C].highlights[0]);
  EXPECT_EQ(languages()[L::Typescript].highlights.size(), 2u);
  // The first piece is JavaScript's and the last is TypeScript's second; the one between them is
  // not pinned here.
  EXPECT_EQ(languages()[L::Tsx].highlights.size(), 3u);
  EXPECT_EQ(languages()[L::Tsx].highlights[0], languages()[L::Javascript].highlights[0]);
  EXPECT_EQ(languages()[L::Tsx].highlights[2], languages()[L::Typescript].highlights[1]);
  // A null grammar is a valid row: the language can be detected and listed, but make_parser gives
  // none for it.
  EXPECT_EQ(languages()[L::Dockerfile].grammar, nullptr);
}

// `name` holds a file name, an injection name or the head of a text, depending on the test.
struct NameCase {
  const char* name;
  Opt expected;
};

TEST(LanguageDetection, ByFileName) {
  // Whole names and extensions both count, in any case: RAKEFILE is Ruby and A.JSON is JSON.
  // Dockerfile.dev finds nothing, while x.Dockerfile is found by its extension.
  const NameCase cases[] = {
      {"main.rs", L::Rust},          {"Gemfile", L::Ruby},           {"RAKEFILE", L::Ruby},
      {"Containerfile", L::Dockerfile}, {"Dockerfile", L::Dockerfile}, {"Dockerfile.dev", std::nullopt},
      {"x.Dockerfile", L::Dockerfile}, {".bashrc", L::Bash},         {".gitignore", std::nullopt},
      {"archive.tar.gz", std::nullopt}, {"name.", std::nullopt},     {"noext", std::nullopt},
      {"a.h", L::C},                 {"a.hpp", L::Cpp},              {"a.c++", L::Cpp},
      {"A.JSON", L::Json},           {"x.jsonl", L::Json},           {"x.tsx", L::Tsx},
      {"x.mts", L::Typescript},      {"x.ml", L::Ocaml},             {"x.kts", L::Kotlin},
      {"x.plist", L::Xml},           {"x.sbt", L::Scala},            {"x.exs", L::Elixir},
      {"x.phtml", L::Php},           {"x.zsh", L::Bash},             {".profile", L::Bash},
      {"x.yml", L::Yaml},            {"x.mkd", L::Markdown},         {"x.ipp", L::Cpp},
  };
  for (const auto& c : cases) EXPECT_EQ(name_of(Language::of_file_name(c.name)), name_of(c.expected)) << c.name;
}

TEST(LanguageDetection, ByInjectionName) {
  // Aliases match in any case but are not trimmed: "JS" is found and "js " with its trailing space
  // is not.
  const NameCase cases[] = {
      {"javascript", L::Javascript}, {"JS", L::Javascript},   {"js ", std::nullopt}, {"markdown_inline", L::MarkdownInline},
      {"Rust", L::Rust},             {"c++", L::Cpp},         {"c#", L::CSharp},     {"c_sharp", L::CSharp},
      {"golang", L::Go},             {"docker", L::Dockerfile}, {"yml", L::Yaml},    {"shell", L::Bash},
      {"python3", L::Python},        {"node", L::Javascript}, {"latex", std::nullopt}, {"", std::nullopt},
      {"kts", L::Kotlin},            {"htm", L::Html},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_of(Language::of_injection_name(c.name)), name_of(c.expected)) << "[" << c.name << "]";
}

TEST(LanguageDetection, ByContentHead) {
  // A shebang must come first, apart from a BOM, whereas markup may follow blanks; \v is not one
  // of them. The interpreter is the last part of the path, env's options are skipped, and a
  // version suffix is dropped, so python3.11 is Python.
  const NameCase cases[] = {
      {"#!/usr/bin/env -S python3 -u\nprint()", L::Python},
      {"#!/usr/bin/env", std::nullopt},
      {"#!/usr/bin/env -i", std::nullopt},
      {"#!/usr/bin/env -i ruby", L::Ruby},
      {"#!/bin/sh\n", L::Bash},
      {"#!/usr/local/bin/node\n", L::Javascript},
      {"#!/usr/bin/perl\n<?xml version='1.0'?>", std::nullopt},
      {"#!/usr/bin/python3.11\n", L::Python},
      {"#!/usr/bin/ksh", L::Bash},
      {"#!/usr/bin/rake", L::Ruby},
      {"#! /bin/bash -e\n", L::Bash},
      {"#!/usr/bin/env /opt/\n", std::nullopt},
      {"#!/usr/bin/.hidden\n", std::nullopt},
      {"#!\n", std::nullopt},
      {"#!/bin/zsh\r\nls", L::Bash},
      {"\xEF\xBB\xBF#!/bin/sh\n", L::Bash},
      {"\n#!/bin/sh\n", std::nullopt},
      {"  <!DOCTYPE HTML>\n<html>", L::Html},
      {"<!doctype htm", std::nullopt},
      {"<?XML version=\"1.0\"?>", L::Xml},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
      {"%YAML 1.2\n---", L::Yaml},
      {"<?ph", std::nullopt},
      {"<?php echo 1;", L::Php},
      {"<HTML>", L::Html},
      {"\t\f\r\n <?xml", L::Xml},
      {"\v<?xml", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
      {"int main() {}", std::nullopt},
      {"", std::nullopt},
      {"     ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_of(Language::of_content_head(std::string_view(c.name))), name_of(c.expected)) << c.name;
}

TEST(LanguageDetection, ContentBeyondTheWindowIsIgnored) {
  // Together with the BOM case below this brackets a window of 256 bytes: after 252 spaces the
  // five bytes of `<?xml` would end at 257, after 251 spaces `<html` ends at exactly 256.
  std::string head(252, ' ');
  head += "<?xml version";  // starts in the window but has fewer than 5 bytes in it
  EXPECT_EQ(Language::of_content_head(std::string_view(head)), std::nullopt);
  // The shebang starts inside the window, but its interpreter begins at byte 315 and is never
  // seen.
  std::string shebang = "#!/usr/bin/env " + std::string(300, ' ') + "python3";
  EXPECT_EQ(Language::of_content_head(std::string_view(shebang)), std::nullopt);
  // The BOM is not counted against the window.
  std::string bom = "\xEF\xBB\xBF" + std::string(251, ' ') + "<html";
  EXPECT_EQ(Language::of_content_head(std::string_view(bom)), Opt(L::Html));
  // The bytes ff and fe cannot occur in UTF-8; such an interpreter name must give no language.
  std::string invalid = "#!/usr/bin/\xff\xfe\n";
  EXPECT_EQ(Language::of_content_head(std::string_view(invalid)), std::nullopt);
}

TEST(LanguageDetection, DetectPrefersTheName) {
  // Name and content disagree here, and the name wins. The next case has a name that says nothing,
  // so the content decides.
  EXPECT_EQ(Language::detect("x.py", "#!/bin/sh\n"), Opt(L::Python));
  EXPECT_EQ(Language::detect("script", "#!/bin/sh\n"), Opt(L::Bash));
  EXPECT_EQ(Language::detect("data", "{}"), std::nullopt);
}

TEST(LanguageTable, SelectableIsSortedByDisplayNameWithoutInlineMarkdown) {
  std::vector<std::string_view> names;
  for (auto l : Language::selectable()) names.push_back(l.display_name());
  // The order ignores case: by plain bytes JSON would come before Java. Among the C names '#'
  // sorts before '+', and both before letters.
  const std::vector<std::string_view> expected{
      "C",   "C#",   "C++",  "CSS",   "Dockerfile", "Elixir", "Go",   "Haskell", "HTML", "Java",
      "JavaScript", "JSON", "Kotlin", "Lua", "Markdown", "OCaml", "PHP", "Python", "Ruby", "Rust",
      "Scala", "Shell", "SQL", "Swift", "TOML", "TSX", "TypeScript", "XML", "YAML", "Zig"};
  EXPECT_EQ(names, expected);
}

}  // namespace
