/*
 * Parses text into Tree-sitter trees and keeps a tree usable while its text is edited. A
 * contiguous text and a rope each get a read callback, and both go through run, which stops a
 * parse on a deadline or a cancellation token. After edits, SyntaxState::edited moves the old
 * tree's positions and records what was written; SyntaxState::reparsed then hands that tree back
 * to the parser, which reuses the unchanged parts. The runtime's allocator is process-wide state
 * and must be chosen before the first allocation, because memory has to return to the heap it came
 * from.
 */
#include "core/text/highlight_tree.h"

#include <tree_sitter/api.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quibra::core::highlight {

namespace {

// Must match the allocator in use. It is constant-initialised, so it already holds std::free when
// runtime_ready's initialiser runs and may replace it.
void (*free_fn)(void*) = std::free;

void install_allocator() {
  // Loaded privately (RTLD_LOCAL), so that it serves the runtime only and does
  // not replace the process's malloc.
  void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  // Without the library the runtime keeps its default allocator, and free_fn stays std::free.
  if (!lib) return;
  auto m = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
  auto c = reinterpret_cast<void* (*)(size_t, size_t)>(dlsym(lib, "mi_calloc"));
  auto r = reinterpret_cast<void* (*)(void*, size_t)>(dlsym(lib, "mi_realloc"));
  auto f = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
  // All four or none: a block from one heap must not be resized or freed by another.
  if (!m || !c || !r || !f) return;
  // The library is never closed, since these pointers lead into it for the rest of the process.
  ts_set_allocator(m, c, r, f);
  free_fn = f;
}

// Before main, so that nothing can allocate through the default first.
const bool runtime_ready = (runtime_init(), true);

}  // namespace

void runtime_init() {
  // A local static, so this also works when another file's static initialiser calls it first.
  // Concurrent callers wait until the allocator is in place.
  static std::once_flag once;
  std::call_once(once, install_allocator);
}

void runtime_free(void* p) {
  runtime_init();
  free_fn(p);
}

std::string node_string(TSNode node) {
  // The runtime allocates this string, so it is copied out and then released through runtime_free,
  // not plain free.
  char* s = ts_node_string(node);
  std::string out(s ? s : "");
  runtime_free(s);
  return out;
}

void ParserDeleter::operator()(TSParser* p) const { ts_parser_delete(p); }
void TreeDeleter::operator()(TSTree* t) const { ts_tree_delete(t); }

// An empty handle gives an empty copy; ts_tree_copy needs a real tree.
Tree copy_tree(const Tree& tree) { return Tree(tree ? ts_tree_copy(tree.get()) : nullptr); }

namespace {
// Relaxed access is enough: no other data is published through this flag.
std::atomic<bool> parsers_refused{false};
}

void refuse_parsers_for_testing(bool refuse) { parsers_refused.store(refuse, std::memory_order_relaxed); }

std::optional<Parser> make_parser(Language language) {
  runtime_init();
  if (parsers_refused.load(std::memory_order_relaxed)) return std::nullopt;
  const LanguageRow& r = row(language);
  if (!r.grammar) return std::nullopt;
  Parser parser(ts_parser_new());
  // The runtime refuses a grammar whose ABI version it does not support. The parser made above is
  // then freed by its handle.
  if (!parser || !ts_parser_set_language(parser.get(), r.grammar())) return std::nullopt;
  return parser;
}

namespace {

using Clock = std::chrono::steady_clock;

// Lives on run's stack for one parse. The clock is steady, so changes of the system time do not
// move the deadline.
struct Progress {
  Clock::time_point deadline;
  const base::CancellationToken* cancel;

  // With >= a budget of zero stops at the first check. A null token means the parse cannot be
  // cancelled.
  bool stop() const { return (cancel && cancel->is_cancelled()) || Clock::now() >= deadline; }
};

// The runtime calls this now and then during a parse; returning true ends the parse without a
// tree.
bool progress_stop(TSParseState* state) { return static_cast<const Progress*>(state->payload)->stop(); }

struct Contiguous {
  std::string_view text;
};

// Hands out everything from `byte` to the end in one read: at byte 4 of a 10-byte text it gives 6
// bytes. The length fits 32 bits because run rejects longer texts first.
const char* read_contiguous(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  std::string_view text = static_cast<const Contiguous*>(payload)->text;
  // Zero bytes read tells the runtime that the input has ended.
  if (byte >= text.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = uint32_t(text.size() - byte);
  return text.data() + byte;
}

// A rope's chunks in text order with their start offsets; the reader finds
// the chunk of an offset by binary search.
struct Chunks {
  // Parallel to `starts`: chunks[i] begins at offset starts[i]. The views own nothing, so the rope
  // must outlive the parse.
  std::vector<std::string_view> chunks;
  std::vector<uint64_t> starts;
  uint64_t len = 0;
};

const char* read_chunks(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  const auto* c = static_cast<const Chunks*>(payload);
  *bytes_read = 0;
  // Also covers an empty rope, whose `starts` is empty and must not reach the search below.
  if (byte >= c->len) return "";
  // Finds the first chunk that starts after `byte`; the one before it holds the byte. With starts
  // 0, 100, 250, byte 249 gives index 2, so chunk 1 at 149 within it.
  auto it = std::upper_bound(c->starts.begin(), c->starts.end(), uint64_t(byte));
  size_t i = size_t(it - c->starts.begin()) - 1;
  uint64_t within = byte - c->starts[i];
  *bytes_read = uint32_t(c->chunks[i].size() - within);
  return c->chunks[i].data() + within;
}

std::optional<Tree> run(TSParser* parser, const TSTree* old_tree, TSInput input, uint64_t len,
                        std::chrono::nanoseconds budget, const base::CancellationToken* cancel) {
  // The budget counts from here, so making the parser and collecting a rope's chunks are not
  // charged to it.
  Progress progress{Clock::now() + budget, cancel};
  // A spent budget or a set token stops before any work, even for a text too
  // short to reach the first progress check.
  if (progress.stop()) return std::nullopt;
  // Offsets are 32-bit in the runtime.
  if (len > UINT32_MAX) return std::nullopt;
  input.encoding = TSInputEncodingUTF8;
  TSParseOptions options{};
  options.payload = &progress;
  options.progress_callback = progress_stop;
  TSTree* tree = ts_parser_parse_with_options(parser, old_tree, input, options);
  // A stopped parse leaves its progress in the parser, which a later call would resume. Both kinds
  // of caller drop the parser afterwards, so that cannot happen.
  if (!tree) return std::nullopt;
  return Tree(tree);
}

}  // namespace

std::optional<Tree> parse_contiguous(Parser parser, std::string_view text, std::chrono::nanoseconds budget,
                                     const base::CancellationToken* cancel) {
  // Covers an empty handle. The parser is held by value and is destroyed on every way out.
  if (!parser) return std::nullopt;
  Contiguous payload{text};
  TSInput input{};
  input.payload = &payload;
  input.read = read_contiguous;
  return run(parser.get(), nullptr, input, text.size(), budget, cancel);
}

std::optional<Tree> parse_rope(Language language, const rope::Rope& text, const TSTree* old_tree,
                               std::chrono::nanoseconds budget, const base::CancellationToken* cancel) {
  auto parser = make_parser(language);
  if (!parser) return std::nullopt;
  Chunks chunks;
  chunks.len = text.len();
  // Collects views and offsets, so the setup costs the number of chunks, not a copy of the text.
  for (auto cursor = text.chunks().cursor(); !cursor.at_end(); cursor.next()) {
    chunks.starts.push_back(cursor.start().len);
    chunks.chunks.push_back(cursor.item()->text());
  }
  TSInput input{};
  input.payload = &chunks;
  input.read = read_chunks;
  return run(parser->get(), old_tree, input, chunks.len, budget, cancel);
}

TSInputEdit input_edit(const rope::Edit& edit, const rope::Rope& before) {
  // Points are looked up in the old text, so its offsets are clamped to that text's length first.
  rope::Point start = before.offset_to_point(std::min(edit.start, before.len()));
  rope::Point old_end = before.offset_to_point(std::min(edit.end, before.len()));
  uint32_t lines = 0;
  size_t last_lf = std::string_view::npos;
  for (size_t i = 0; i < edit.text.size(); ++i) {
    if (edit.text[i] == '\n') {
      ++lines;
      last_lf = i;
    }
  }
  // The new end follows from the inserted text alone. At row 2, column 7, "xy" ends at (2, 9);
  // "ab\ncde" has one line feed at index 2, so it ends at row 3, column 6 - 2 - 1 = 3.
  rope::Point new_end = lines == 0 ? rope::Point{start.row, start.column + uint32_t(edit.text.size())}
                                   : rope::Point{start.row + lines, uint32_t(edit.text.size() - last_lf - 1)};
  TSInputEdit e{};
  e.start_byte = uint32_t(edit.start);
  e.old_end_byte = uint32_t(edit.end);
  e.new_end_byte = uint32_t(edit.start + edit.text.size());
  e.start_point = {start.row, start.column};
  e.old_end_point = {old_end.row, old_end.column};
  e.new_end_point = {new_end.row, new_end.column};
  return e;
}

std::vector<const Scope*> scope_chain(std::span<const Scope> scopes, uint32_t line) {
  auto upto = std::upper_bound(scopes.begin(), scopes.end(), line,
                               [](uint32_t l, const Scope& s) { return l < s.start_line; });
  std::vector<const Scope*> out;
  for (auto it = upto; it != scopes.begin();) {
    --it;
    if (it->end_line > line) out.push_back(&*it);
    // Nothing before a top-level scope reaches past it.
    else if (it->depth == 0) break;
  }
  // The walk met the innermost scope first; callers expect the outermost first.
  std::reverse(out.begin(), out.end());
  return out;
}

SyntaxState SyntaxState::copy() const {
  // Filled by position, so this list must follow the order in which SyntaxState declares its
  // fields.
  SyntaxState out{copy_tree(tree), language, needs_reparse, extracted, edited_hull};
  out.byte_shift = byte_shift;
  out.line_shift = line_shift;
  return out;
}

namespace {

// Where an offset of the text before a batch lands after it. An offset
// inside a replaced range goes to the replacement's start (`low`) or end.
uint64_t map_offset(uint64_t at, std::span<const rope::Edit> edits, bool low) {
  int64_t shift = 0;
  for (const rope::Edit& e : edits) {
    // An edit that ends at or before `at` shifts it. The exception is an insertion exactly at a
    // low bound, which stays put so that the range takes in the new text.
    if (e.end <= at && !(low && e.start == e.end && e.start == at)) {
      shift += int64_t(e.text.size()) - int64_t(e.end - e.start);
      continue;
    }
    // `at` lies inside the replaced range: for 20 and an edit of [15,25) to "ab", low gives 15 and
    // high gives 17.
    if (e.start < at) return uint64_t(int64_t(e.start) + shift) + (low ? 0 : e.text.size());
    break;
  }
  return uint64_t(int64_t(at) + shift);
}

}  // namespace

std::optional<SyntaxState> SyntaxState::edited(SyntaxState state, const rope::Rope& before,
                                               std::span<const rope::Edit> edits) {
  if (!state.tree) return std::nullopt;
  if (edits.empty()) return state;
  std::optional<ByteRange> hull;
  // The hull of earlier batches is in offsets of `before`; it is moved to the new text before this
  // batch's writes are joined to it.
  if (state.edited_hull)
    hull = ByteRange{uint32_t(map_offset(state.edited_hull->start, edits, true)),
                     uint32_t(map_offset(state.edited_hull->end, edits, false))};
  int64_t shift = 0;
  // Last to first: each edit's offsets are still those of the tree it meets.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    TSInputEdit e = input_edit(*it, before);
    ts_tree_edit(state.tree.get(), &e);
    // Both ends are counted from the same start row, so the difference is line feeds added minus
    // line feeds removed.
    state.line_shift += int64_t(e.new_end_point.row) - int64_t(e.old_end_point.row);
  }
  // First to last this time, as each write's place in the new text depends on the edits before it.
  // Deleting [10,12) and then replacing [50,55) with 8 bytes gives [10,10) and [48,56), a hull of
  // [10,56) and a shift of 1.
  for (const rope::Edit& e : edits) {
    const auto start = uint32_t(int64_t(e.start) + shift);
    const ByteRange wrote{start, uint32_t(start + e.text.size())};
    hull = hull ? ByteRange{std::min(hull->start, wrote.start), std::max(hull->end, wrote.end)} : wrote;
    shift += int64_t(e.text.size()) - int64_t(e.end - e.start);
  }
  state.edited_hull = hull;
  // Adds to the shift of earlier batches, as the counts run since the last parse.
  state.byte_shift += shift;
  state.needs_reparse = true;
  return state;
}

std::optional<SyntaxState> SyntaxState::reparsed(SyntaxState state, std::string_view text,
                                                 std::chrono::nanoseconds budget,
                                                 const base::CancellationToken* cancel) {
  if (!state.tree) return std::nullopt;
  auto parser = make_parser(state.language);
  if (!parser) return std::nullopt;
  Contiguous payload{text};
  TSInput input{};
  input.payload = &payload;
  input.read = read_contiguous;
  // The old tree must already carry every edit that led to `text`; otherwise the runtime would
  // reuse nodes at wrong positions.
  auto tree = run(parser->get(), state.tree.get(), input, text.size(), budget, cancel);
  if (!tree) return std::nullopt;
  // The new state starts with no hull, no shifts and no `extracted`. A caller that still needs
  // those must take them before passing the state in.
  return SyntaxState{std::move(*tree), state.language};
}

}  // namespace quibra::core::highlight
