#pragma once
// The grammars compiled into the tree_sitter library and the query files
// their packages publish, embedded at build time.
#include <span>
#include <string_view>

struct TSLanguage;

namespace quibra::third_party {

struct EmbeddedQuery {
  std::string_view kind;  // "highlights", "injections", "tags", "highlights-jsx"
  std::string_view text;
};

struct EmbeddedGrammar {
  std::string_view name;  // "rust", "markdown_inline", "c_sharp", ...
  const TSLanguage* (*language)();
  std::span<const EmbeddedQuery> queries;

  // The published query of that kind, or empty when the package has none.
  constexpr std::string_view query(std::string_view kind) const {
    for (const auto& q : queries)
      if (q.kind == kind) return q.text;
    return {};
  }
};

std::span<const EmbeddedGrammar> embedded_grammars();

// The grammar of that name, or nullptr.
inline const EmbeddedGrammar* embedded_grammar(std::string_view name) {
  for (const auto& g : embedded_grammars())
    if (g.name == name) return &g;
  return nullptr;
}

}  // namespace quibra::third_party
