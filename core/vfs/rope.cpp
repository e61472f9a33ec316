#include "core/vfs/rope.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <ostream>

#include "base/invariant.h"

namespace quibra::core::rope {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a chunk cut from the front of `text` (longer than a chunk) ends: the
// last character boundary at or before kMaxBytes. Bytes that are not UTF-8
// never stall the builder: they are cut hard.
size_t cut_point(std::string_view text) {
  size_t cut = Chunk::kMaxBytes;
  while (cut > 0 && is_continuation(text[cut])) --cut;
  return cut > 0 ? cut : Chunk::kMaxBytes;
}

// Plain loops that the compiler vectorises: much faster than one memchr per
// line on text with short lines.
// Byte-wide counters over runs of at most 255 bytes keep the vector lanes
// narrow.
size_t count_lf(const char* p, size_t n) {
  size_t total = 0;
  while (n > 0) {
    size_t k = std::min<size_t>(n, 255);
    uint8_t c = 0;
    for (size_t i = 0; i < k; ++i) c += p[i] == '\n';
    total += c;
    p += k;
    n -= k;
  }
  return total;
}

// Rows and column added by `text`, counted from a given column.
Point advance(Point from, std::string_view text) {
  if (text.empty()) return from;
  size_t rows = count_lf(text.data(), text.size());
  if (rows == 0) {
    from.column += static_cast<uint32_t>(text.size());
    return from;
  }
  const char* last_lf = static_cast<const char*>(::memrchr(text.data(), '\n', text.size()));
  from.row += static_cast<uint32_t>(rows);
  from.column = static_cast<uint32_t>(text.data() + text.size() - last_lf - 1);
  return from;
}

// The offset just after the n-th LF (n >= 1) of `text`, or npos.
size_t after_nth_lf(std::string_view text, uint32_t n) {
  constexpr size_t kBlock = 255;
  size_t at = 0;
  while (text.size() - at > kBlock) {
    size_t c = count_lf(text.data() + at, kBlock);
    if (c >= n) break;
    n -= static_cast<uint32_t>(c);
    at += kBlock;
  }
  for (; at < text.size(); ++at)
    if (text[at] == '\n' && --n == 0) return at + 1;
  return std::string_view::npos;
}

// Where a row starts in a chunk, remembered per thread: a frame reads the
// lines it shows in order, each several times, and each read scanned its
// chunk from the start. The memo holds the chunk, so the address of its text
// names it for as long as the memo is kept.
struct RowMemo {
  Chunk chunk;
  uint32_t lfs = 0;  // LFs in the text before `at`
  size_t at = 0;
};
constexpr size_t kRowMemos = 4;
thread_local std::array<std::optional<RowMemo>, kRowMemos> row_memos;
thread_local size_t next_row_memo = 0;

// As after_nth_lf over the chunk's text, from a remembered row of the same
// chunk when there is one at or before the n-th LF.
size_t after_nth_lf_in(const Chunk& chunk, uint32_t n) {
  const std::string_view text = chunk.text();
  std::optional<RowMemo>* same = nullptr;
  for (auto& m : row_memos)
    if (m && m->chunk.text().data() == text.data()) same = &m;
  size_t at;
  if (same && (*same)->lfs <= n) {
    const RowMemo& m = **same;
    if (m.lfs == n) return m.at;
    const size_t rest = after_nth_lf(text.substr(m.at), n - m.lfs);
    at = rest == std::string_view::npos ? rest : m.at + rest;
  } else {
    at = after_nth_lf(text, n);
  }
  if (at == std::string_view::npos) return at;
  if (!same) {
    same = &row_memos[next_row_memo];
    next_row_memo = (next_row_memo + 1) % kRowMemos;
    same->emplace(RowMemo{chunk, n, at});
  } else {
    (*same)->lfs = n;
    (*same)->at = at;
  }
  return at;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, Point p) { return os << "(" << p.row << ", " << p.column << ")"; }

TextSummary TextSummary::of(std::string_view text) { return {text.size(), advance(Point{}, text)}; }

std::string debug_text(FileContentRevision revision) {
  return "FileContentRevision(" + std::to_string(revision.value) + ")";
}
std::ostream& operator<<(std::ostream& os, FileContentRevision revision) { return os << debug_text(revision); }

void RopeBuilder::cut_front(std::string_view& text) {
  size_t cut = cut_point(text);
  tree_.push(Chunk(text.substr(0, cut)));
  text.remove_prefix(cut);
}

void RopeBuilder::push_str(std::string_view text) {
  // Cuts depend only on the front of the pending text, so feeding it in
  // pieces gives the chunks that appending it whole and then cutting would.
  while (!text.empty()) {
    if (pending_.empty() && text.size() > kCutAbove) {
      cut_front(text);  // straight from the input, without a copy
      continue;
    }
    size_t take = std::min(text.size(), kCutAbove + 1 - pending_.size());
    pending_.append(text.substr(0, take));
    text.remove_prefix(take);
    if (pending_.size() > kCutAbove) {
      std::string_view front = pending_;
      size_t before = front.size();
      cut_front(front);
      pending_.erase(0, before - front.size());
    }
  }
}

void RopeBuilder::flush_pending() {
  std::string_view rest = pending_;
  while (rest.size() > Chunk::kMaxBytes) cut_front(rest);
  if (!rest.empty()) tree_.push(Chunk(rest));
  pending_.clear();
}

void RopeBuilder::push_tree(ChunkTree tree) {
  if (tree.empty()) return;
  flush_pending();
  tree_.append(std::move(tree));
}

Rope RopeBuilder::finish() && {
  flush_pending();
  return Rope(std::move(tree_));
}

Rope Rope::from(std::string_view text) {
  RopeBuilder b;
  b.push_str(text);
  return std::move(b).finish();
}

uint64_t Rope::clip_offset(uint64_t offset, Bias bias) const {
  uint64_t total = len();
  if (offset >= total) return total;
  ChunkTree::Cursor c(tree_);
  c.seek(by_len, offset, Bias::Right);
  QUIBRA_INVARIANT(c.item(), "range.start < len, so a chunk contains it");
  std::string_view text = c.item()->text();
  size_t at = offset - c.start().len;  // a chunk start is always a boundary
  if (bias == Bias::Left) {
    while (at > 0 && is_continuation(text[at])) --at;
  } else {
    while (at < text.size() && is_continuation(text[at])) ++at;
  }
  return c.start().len + at;
}

CowBytes Rope::bytes_in_range(uint64_t start, uint64_t end) const {
  QUIBRA_INVARIANT(start <= end && end <= len(), "range out of bounds");
  if (start == end) return CowBytes::borrowed({});
  ChunkTree::Cursor c(tree_);
  c.seek(by_len, start, Bias::Right);
  QUIBRA_INVARIANT(c.item(), "range.start < len, so a chunk contains it");
  uint64_t chunk_start = c.start().len;
  std::string_view text = c.item()->text();
  if (end <= chunk_start + text.size()) return CowBytes::borrowed(text.substr(start - chunk_start, end - start));
  std::string out;
  out.reserve(end - start);
  out.append(text.substr(start - chunk_start));
  for (c.next(); out.size() < end - start; c.next()) {
    QUIBRA_INVARIANT(c.item(), "end <= len, so a chunk contains it");
    std::string_view t = c.item()->text();
    out.append(t.substr(0, std::min<uint64_t>(t.size(), end - start - out.size())));
  }
  return CowBytes::owned(std::move(out));
}

Point Rope::offset_to_point(uint64_t offset) const {
  QUIBRA_INVARIANT(offset <= len(), "offset out of bounds");
  ChunkTree::Cursor c(tree_);
  c.seek(by_len, offset, Bias::Right);
  if (!c.item()) return max_point();
  return advance(c.start().lines, c.item()->text().substr(0, offset - c.start().len));
}

uint64_t Rope::point_to_offset(Point point) const {
  QUIBRA_INVARIANT(point <= max_point(), "point out of bounds");
  ChunkTree::Cursor c(tree_);
  c.seek(by_point, point, Bias::Right);
  if (!c.item()) return len();
  const TextSummary& start = c.start();
  if (point.row == start.lines.row) return start.len + (point.column - start.lines.column);
  size_t at = after_nth_lf_in(*c.item(), point.row - start.lines.row);
  QUIBRA_INVARIANT(at != std::string_view::npos, "point <= max_point, so a chunk contains it");
  return start.len + at + point.column;
}

std::string_view Rope::chunk_from(uint64_t offset) const {
  QUIBRA_INVARIANT(offset <= len(), "offset out of bounds");
  ChunkTree::Cursor c(tree_);
  c.seek(by_len, offset, Bias::Right);
  if (!c.item()) return {};
  return c.item()->text().substr(offset - c.start().len);
}

void Rope::copy_to(RopeBuilder& builder, ChunkTree::Cursor& cursor, uint64_t position, uint64_t to) {
  if (position >= to) return;
  if (const Chunk* chunk = cursor.item(); chunk && cursor.start().len < position) {
    uint64_t chunk_start = cursor.start().len;
    uint64_t stop = std::min<uint64_t>(to, chunk_start + chunk->size());
    builder.push_str(chunk->text().substr(position - chunk_start, stop - position));
    if (stop == to) return;
    cursor.next();
  }
  builder.push_tree(cursor.slice(by_len, to, Bias::Right));
  if (const Chunk* chunk = cursor.item(); chunk && cursor.start().len < to)
    builder.push_str(chunk->text().substr(0, to - cursor.start().len));
}

void Rope::edit(std::span<const Edit> edits) {
  if (edits.empty()) return;
  const Rope old = *this;  // keeps the nodes the cursor walks alive
  const uint64_t total = old.len();
  RopeBuilder builder;
  ChunkTree::Cursor cursor(old.tree_);
  uint64_t position = 0;
  for (const Edit& e : edits) {
    QUIBRA_INVARIANT(e.start >= position && e.end >= e.start && e.end <= total,
                     "edit ranges must be sorted, disjoint, and within the rope");
    copy_to(builder, cursor, position, e.start);
    builder.push_str(e.text);
    cursor.seek(by_len, e.end, Bias::Right);
    position = e.end;
  }
  copy_to(builder, cursor, position, total);
  *this = std::move(builder).finish();
}

std::string Rope::to_string() const {
  std::string out;
  out.reserve(len());
  for (const Chunk& c : tree_) out.append(c.text());
  return out;
}

}  // namespace quibra::core::rope
