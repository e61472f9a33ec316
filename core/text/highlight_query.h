#pragma once
// Compiled queries per language and the token classes of coloured spans.
// Each language's queries are compiled once per process, on first use.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/highlight.h"

struct TSQuery;
struct TSQueryMatch;

namespace quibra::core::highlight {

// A token class: a tag and a payload byte (meaningful for Column, Severity
// and Change only).
struct HighlightKind {
  enum Value : uint8_t {
    Keyword, Function, Type, Constructor, Constant, String, Number, Comment, Property, Operator,
    Punctuation, Variable, Attribute, Tag, Label, Embedded, Title, Emphasis, Strong, LinkText, LinkUri,
    Column, Severity, Change,
  };
  uint8_t tag = Keyword;
  uint8_t payload = 0;

  constexpr HighlightKind() = default;
  constexpr HighlightKind(Value t, uint8_t p = 0) : tag(t), payload(p) {}
  friend constexpr bool operator==(HighlightKind, HighlightKind) = default;

  // The theme style key of a capture-produced kind; the display picks the
  // styles of Column, Severity and Change by payload.
  std::string_view style_key() const;

  static std::optional<HighlightKind> of_capture(std::string_view name);
};
static_assert(sizeof(HighlightKind) == 2);

struct CaptureAction {
  enum class Type : uint8_t { Highlight, Clear, Ignore };
  Type type = Type::Ignore;
  HighlightKind kind{};
  friend constexpr bool operator==(const CaptureAction&, const CaptureAction&) = default;
};

struct QueryError {
  uint32_t offset = 0;
  std::string message;
};

// One `#set!` directive of a pattern: key and optional value.
struct QuerySetting {
  std::string key;
  std::optional<std::string> value;
};

// A compiled tree-sitter query with the text predicates the runtime leaves to
// its caller (#eq?, #not-eq?, #any-eq?, #match?, #not-match?, #any-match?,
// #lua-match?, #any-of?, #not-any-of?) and its #set! settings. Other
// predicates and directives have no effect.
class Query {
 public:
  static std::expected<Query, QueryError> compile(const TSLanguage* language, std::string_view text);

  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;
  ~Query();

  TSQuery* get() const { return query_; }
  uint32_t capture_count() const;
  std::string_view capture_name(uint32_t index) const;
  std::optional<uint32_t> capture_index(std::string_view name) const;
  uint32_t pattern_count() const;
  std::span<const QuerySetting> settings(uint32_t pattern) const;

  // Whether the match passes its pattern's text predicates; `text` is the
  // source the tree was parsed from.
  bool satisfies(const TSQueryMatch& match, std::string_view text) const;

  struct Predicate;
  struct Pattern;

 private:
  Query() = default;
  TSQuery* query_ = nullptr;
  std::vector<Pattern> patterns_;
};

struct InjectionQuery {
  Query query;
  uint32_t content_capture = 0;
  std::optional<uint32_t> language_capture;
  // Per pattern: the language its `#set! injection.language` names.
  std::vector<std::optional<Language>> pattern_languages;
};

struct ScopeQuery {
  enum class Tag : uint8_t { None, Tags, Kinds };
  Tag tag = Tag::None;
  std::optional<Query> tags;                // Tags
  std::vector<bool> definition;             // Tags: per capture, name starts with "definition."
  std::span<const std::string_view> kinds;  // Kinds
};

struct LanguageQuery {
  std::vector<CaptureAction> captures;  // by capture index of `highlights`
  std::optional<InjectionQuery> injection;
  ScopeQuery scopes;
  // Absent only for a language without a grammar (Dockerfile).
  std::optional<Query> highlights;

  static LanguageQuery build(Language language);
};

// The system's own Kotlin highlight query.
std::string_view kotlin_highlights();

// A Lua pattern as an RE2 expression; none for the constructs RE2 cannot say
// (%b, %f, back-references).
std::optional<std::string> lua_pattern_to_re2(std::string_view pattern);

}  // namespace quibra::core::highlight
