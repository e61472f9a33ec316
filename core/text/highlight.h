#pragma once
// The languages the system colours: one static table with how a file is
// recognised, which grammar parses it, which query texts colour it and which
// nodes are its foldable scopes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct TSLanguage;

namespace quibra::core::highlight {

struct LanguageQuery;

class Language {
 public:
  // The row index in LANGUAGES.
  enum Value : uint8_t {
    Rust, Json, Javascript, Python, Toml, Markdown, MarkdownInline, Html, C, Cpp, CSharp,
    Go, Java, Ruby, Php, Typescript, Tsx, Css, Bash, Yaml, Xml, Lua, Zig, Swift, Scala,
    Haskell, Ocaml, Sql, Elixir, Kotlin, Dockerfile,
  };
  static constexpr size_t COUNT = 31;

  constexpr Language(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }
  constexpr size_t index() const { return value_; }

  std::string_view display_name() const;
  std::string_view id() const;

  // By a single path component (not a path).
  static std::optional<Language> of_file_name(std::string_view name);
  // By the first bytes of the content: an optional byte-order mark and a
  // 256-byte window; more is ignored.
  static std::optional<Language> of_content_head(std::span<const uint8_t> head);
  static std::optional<Language> of_content_head(std::string_view head);
  // By the name an embedding document gives (fence info string, injection
  // language, shebang interpreter).
  static std::optional<Language> of_injection_name(std::string_view name);
  static std::optional<Language> detect(std::string_view name, std::string_view head);

  // The treat-as choices: all but MarkdownInline, by display name.
  static std::span<const Language> selectable();
  static std::span<const Language> all();

  // Compiled queries, built on first use and kept until the process ends.
  const LanguageQuery& query() const;

 private:
  Value value_;
};

struct ScopeSpec {
  enum class Tag : uint8_t { None, Tags, Kinds };
  Tag tag = Tag::None;
  std::string_view tags_query;                // Tags
  std::span<const std::string_view> kinds;    // Kinds
};

struct LanguageRow {
  ScopeSpec scopes;
  std::string_view id;
  std::string_view display_name;
  std::span<const std::string_view> injection_aliases;
  std::span<const std::string_view> extensions;
  std::span<const std::string_view> file_names;
  // Null for a language coloured without a grammar (Dockerfile).
  const TSLanguage* (*grammar)();
  // Joined with one line feed between them.
  std::span<const std::string_view> highlights;
  std::string_view injections;  // empty: none
};

// Indexed by Language.
std::span<const LanguageRow> languages();
inline const LanguageRow& row(Language l) { return languages()[l.index()]; }

}  // namespace quibra::core::highlight
