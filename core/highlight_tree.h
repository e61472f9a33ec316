#pragma once
// Parse trees and the syntax result of one file revision.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "core/highlight.h"
#include "core/highlight_query.h"

struct TSParser;
struct TSTree;
struct TSInputEdit;
struct TSNode;

namespace quibra::core::highlight {

struct ParserDeleter {
  void operator()(TSParser* p) const;
};
struct TreeDeleter {
  void operator()(TSTree* t) const;
};
using Parser = std::unique_ptr<TSParser, ParserDeleter>;
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// Routes the runtime's allocations to mimalloc when it can be loaded: the
// parser allocates and frees millions of small nodes, and the general-purpose
// heaps (glibc's, the sanitizers') make parsing two to three times slower.
// Idempotent; every entry point here calls it before touching the runtime.
// Memory the runtime hands out (ts_node_string and the like) must go back
// through runtime_free.
void runtime_init();
void runtime_free(void* p);

// The S-expression of a node, for tests and debugging.
std::string node_string(TSNode node);

// A copy of the tree; tree copies share their nodes and are cheap.
Tree copy_tree(const Tree& tree);

struct HighlightSpan {
  uint32_t start = 0;  // byte offset into the whole text
  uint32_t end = 0;    // one past the last byte; start < end
  HighlightKind kind;
  friend constexpr bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

struct SeveritySection {
  uint32_t start_line = 0;
  uint32_t end_line = 0;  // exclusive
  uint8_t severity = 0;
  friend constexpr bool operator==(const SeveritySection&, const SeveritySection&) = default;
};

struct Scope {
  uint32_t start_line = 0;
  uint32_t end_line = 0;  // exclusive
  uint32_t depth = 0;     // 0 for an outermost scope
  friend constexpr bool operator==(const Scope&, const Scope&) = default;
};

// The syntax result of one job; immutable once built and shared.
struct FileHighlights {
  std::vector<HighlightSpan> spans;       // sorted by start, disjoint
  std::vector<SeveritySection> sections;  // sorted by line, disjoint
  std::vector<Scope> scopes;              // by start_line, then end_line descending
  std::optional<uint32_t> unscanned_from; // first line not covered
  bool incomplete = false;
};

// One replacement in a text: the byte range [start, old_end) of the text
// before the edit and the text put in its place.
struct TextEdit {
  uint64_t start = 0;
  uint64_t old_end = 0;
  std::string_view inserted;
};

// A position in a text: LF bytes before it, and bytes since the last LF.
struct TextPoint {
  uint32_t row = 0;
  uint32_t column = 0;
  friend constexpr bool operator==(const TextPoint&, const TextPoint&) = default;
};

// A parse tree and the language it was parsed as. One owner at a time.
struct SyntaxState {
  Tree tree;
  Language language;

};

// A parser set to the language's grammar; none when the runtime refuses the
// grammar or the language has none.
std::optional<Parser> make_parser(Language language);

// Parses a text handed over in pieces (in text order, e.g. a rope's chunks),
// reusing `old_tree` (already edited) when given. None when the budget ran
// out, the token was set, or the grammar was refused.
std::optional<Tree> parse_pieces(Language language, std::span<const std::string_view> pieces, const TSTree* old_tree,
                                 std::chrono::nanoseconds budget, const base::CancellationToken* cancel);

// Parses a contiguous text with no earlier tree. None when the budget ran out
// or the token was set before the parse finished. The parser is consumed.
std::optional<Tree> parse_contiguous(Parser parser, std::string_view text, std::chrono::nanoseconds budget,
                                     const base::CancellationToken* cancel);

}  // namespace quibra::core::highlight
