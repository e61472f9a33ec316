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
#include "core/text/highlight.h"
#include "core/text/highlight_query.h"
#include "core/vfs/rope.h"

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
  // Upper bounds of what a whole extraction would count against its caps:
  // the top level's captures, the scope nodes and the embedded bytes. An
  // extraction of an edit's reach adds its own counts, so that it knows a
  // whole one would not have been cut short either.
  uint64_t captures_bound = 0;
  uint64_t scope_nodes_bound = 0;
  uint64_t injected_bound = 0;
};

// The scopes that contain `line`, outermost first; `scopes` as a highlight
// job builds them (sorted, with depths).
std::vector<const Scope*> scope_chain(std::span<const Scope> scopes, uint32_t line);

// A byte range [start, end); empty for a deletion's place.
struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;
  friend constexpr bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A parse tree and the language it was parsed as. One owner at a time.
struct SyntaxState {
  Tree tree;
  Language language;
  // The tree was adjusted to edits since its last parse: its positions match
  // the current text, its nodes may not until it is re-parsed.
  bool needs_reparse = false;
  // What the extraction from this tree's last parse gave. With it, the next
  // extraction redoes only what the edits since then reached.
  std::shared_ptr<const FileHighlights> extracted;
  // The edits since the last parse: the hull of the bytes they wrote (in
  // offsets of the current text), and how many bytes and lines they added.
  std::optional<ByteRange> edited_hull;
  int64_t byte_shift = 0;
  int64_t line_shift = 0;

  // A copy that shares the tree's nodes.
  SyntaxState copy() const;

  // After one batch of rope edits (sorted by start, disjoint, all in offsets of
  // `before`): adjusts the tree to the edits without parsing, so an edit costs
  // the tree's depth and never the file's size. Batches may pile up before one
  // re-parse. None when the state has no tree; the state is consumed.
  static std::optional<SyntaxState> edited(SyntaxState state, const rope::Rope& before,
                                           std::span<const rope::Edit> edits);

  // The state re-parsed incrementally against `text` (the text after every
  // edit applied so far), reusing the tree's unchanged parts. None when the
  // budget ran out, the token was set or the grammar was refused; the state
  // is consumed either way.
  static std::optional<SyntaxState> reparsed(SyntaxState state, std::string_view text,
                                             std::chrono::nanoseconds budget, const base::CancellationToken* cancel);
};



// A parser set to the language's grammar; none when the runtime refuses the
// grammar or the language has none.
std::optional<Parser> make_parser(Language language);

// Tests only: while set, make_parser refuses every language.
void refuse_parsers_for_testing(bool refuse);

// Parses a rope chunk by chunk without copying, reusing `old_tree` (already
// edited to match) when given. None when the budget ran out, the token was
// set, or the grammar was refused.
std::optional<Tree> parse_rope(Language language, const rope::Rope& text, const TSTree* old_tree,
                               std::chrono::nanoseconds budget, const base::CancellationToken* cancel);

// The tree edit of one rope edit: offsets as given, points from the offsets
// clamped to the old text's length.
TSInputEdit input_edit(const rope::Edit& edit, const rope::Rope& before);

// Parses a contiguous text with no earlier tree. None when the budget ran out
// or the token was set before the parse finished. The parser is consumed.
std::optional<Tree> parse_contiguous(Parser parser, std::string_view text, std::chrono::nanoseconds budget,
                                     const base::CancellationToken* cancel);

}  // namespace quibra::core::highlight
