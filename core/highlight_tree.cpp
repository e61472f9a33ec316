/*
 * Sets up the tree-sitter runtime and turns UTF-8 text into owned parse trees under a time budget
 * and an optional cancellation token. The allocator is settled once, before the runtime is used,
 * because a block must be freed by the heap it came from. Both parse functions end in run, which
 * feeds the text to tree-sitter piece by piece through read_pieces and lets progress_stop end the
 * work. A spent budget, a set token or a text past 32-bit offsets gives none, not a partial tree.
 */
#include "core/highlight_tree.h"

#include <tree_sitter/api.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace quibra::core::highlight {

namespace {

// Must stay the partner of the allocator the runtime uses: std::free, unless install_allocator has
// switched the whole set.
void (*free_fn)(void*) = std::free;

void install_allocator() {
  // Loaded privately (RTLD_LOCAL), so that it serves the runtime only and does
  // not replace the process's malloc.
  void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return;
  auto m = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
  auto c = reinterpret_cast<void* (*)(size_t, size_t)>(dlsym(lib, "mi_calloc"));
  auto r = reinterpret_cast<void* (*)(void*, size_t)>(dlsym(lib, "mi_realloc"));
  auto f = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
  // It takes all four or none, since a mixed set would free one heap's blocks through another.
  // After a switch the library handle stays open, because the runtime keeps calling into it.
  if (!m || !c || !r || !f) return;
  ts_set_allocator(m, c, r, f);
  free_fn = f;
}

// Before main, so that nothing can allocate through the default first.
const bool runtime_ready = (runtime_init(), true);

}  // namespace

void runtime_init() {
  static std::once_flag once;
  std::call_once(once, install_allocator);
}

void runtime_free(void* p) {
  // Makes sure free_fn has its final value before it is read.
  runtime_init();
  free_fn(p);
}

std::string node_string(TSNode node) {
  char* s = ts_node_string(node);
  std::string out(s ? s : "");
  runtime_free(s);
  return out;
}

void ParserDeleter::operator()(TSParser* p) const { ts_parser_delete(p); }
void TreeDeleter::operator()(TSTree* t) const { ts_tree_delete(t); }

Tree copy_tree(const Tree& tree) { return Tree(tree ? ts_tree_copy(tree.get()) : nullptr); }

std::optional<Parser> make_parser(Language language) {
  runtime_init();
  const LanguageRow& r = row(language);
  if (!r.grammar) return std::nullopt;
  Parser parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), r.grammar())) return std::nullopt;
  return parser;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Progress {
  Clock::time_point deadline;
  const base::CancellationToken* cancel;

  // A null token means no cancellation. The comparison is >=, so a budget of zero stops at once.
  bool stop() const { return (cancel && cancel->is_cancelled()) || Clock::now() >= deadline; }
};

bool progress_stop(TSParseState* state) { return static_cast<const Progress*>(state->payload)->stop(); }

struct Pieces {
  std::span<const std::string_view> pieces;
  std::vector<uint64_t> starts;  // offset of each piece; one more entry for the end
};

const char* read_pieces(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  const auto* p = static_cast<const Pieces*>(payload);
  *bytes_read = 0;
  if (p->pieces.empty() || byte >= p->starts.back()) return "";
  // The last piece starting at or before the offset.
  auto it = std::upper_bound(p->starts.begin(), p->starts.end() - 1, uint64_t(byte));
  // For the pieces "ab", "" and "cd", starts is {0, 2, 2, 4}: byte 2 gives index 2, "cd", and
  // passes over the empty piece. Choosing the empty one would report zero bytes, which tree-sitter
  // reads as the end of the text.
  size_t i = size_t(it - p->starts.begin()) - 1;
  uint64_t within = byte - p->starts[i];
  std::string_view piece = p->pieces[i];
  *bytes_read = uint32_t(piece.size() - within);
  return piece.data() + within;
}

std::optional<Tree> run(TSParser* parser, const TSTree* old_tree, std::span<const std::string_view> pieces,
                        std::chrono::nanoseconds budget, const base::CancellationToken* cancel) {
  Progress progress{Clock::now() + budget, cancel};
  // A spent budget or a set token stops before any work, even for a text too
  // short to reach the first progress check.
  if (progress.stop()) return std::nullopt;
  Pieces input{pieces, {}};
  input.starts.reserve(pieces.size() + 1);
  uint64_t at = 0;
  for (auto piece : pieces) {
    input.starts.push_back(at);
    at += piece.size();
  }
  input.starts.push_back(at);
  // Offsets are 32-bit in the runtime.
  if (at > UINT32_MAX) return std::nullopt;
  TSInput ts_input{};
  ts_input.payload = &input;
  ts_input.read = read_pieces;
  ts_input.encoding = TSInputEncodingUTF8;
  TSParseOptions options{};
  options.payload = &progress;
  options.progress_callback = progress_stop;
  TSTree* tree = ts_parser_parse_with_options(parser, old_tree, ts_input, options);
  if (!tree) return std::nullopt;
  return Tree(tree);
}

}  // namespace

std::optional<Tree> parse_contiguous(Parser parser, std::string_view text, std::chrono::nanoseconds budget,
                                     const base::CancellationToken* cancel) {
  if (!parser) return std::nullopt;
  std::string_view one[] = {text};
  std::span<const std::string_view> pieces = text.empty() ? std::span<const std::string_view>{} : one;
  // The parser is owned by this call and deleted on return, so a stopped parse leaves no state
  // that a later one could resume.
  return run(parser.get(), nullptr, pieces, budget, cancel);
}

std::optional<Tree> parse_pieces(Language language, std::span<const std::string_view> pieces, const TSTree* old_tree,
                                 std::chrono::nanoseconds budget, const base::CancellationToken* cancel) {
  auto parser = make_parser(language);
  if (!parser) return std::nullopt;
  return run(parser->get(), old_tree, pieces, budget, cancel);
}

}  // namespace quibra::core::highlight
