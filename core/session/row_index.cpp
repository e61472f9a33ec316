// AlignedRowIndex: a treap ordered by tree position. Nodes live in one vector
// and point at each other by index; priorities come from a counter through a
// mixing function, so the shape is the same on every run.
#include <algorithm>

#include "base/invariant.h"
#include "core/session/aligned.h"

namespace quibra::core::coordinator::aligned {

namespace {

// Each step can be undone, so distinct counters give distinct 64-bit results. new_node keeps only
// the low 32 bits, where two nodes can still end up equal.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

// Recomputes a node's subtree sums from its direct children, so the children must be right first.
// Size counts tree rows, and content counts the content rows under them, which have no nodes of
// their own.
void AlignedRowIndex::pull(uint32_t n) {
  Node& x = nodes_[n];
  x.size = static_cast<uint32_t>(1 + size(x.left) + size(x.right));
  x.content = x.own + content(x.left) + content(x.right);
}

// For a change that leaves the rest of the tree alone: only the sums of n and its ancestors can be
// stale, so the walk costs one path to the root.
void AlignedRowIndex::pull_to_root(uint32_t n) {
  for (; n != kNone; n = nodes_[n].parent) pull(n);
}

// Sets both directions of a link but no sums, so the caller has to pull the parent afterwards. The
// child's former parent is not told.
void AlignedRowIndex::attach(uint32_t parent, uint32_t child, bool left) {
  (left ? nodes_[parent].left : nodes_[parent].right) = child;
  if (child != kNone) nodes_[child].parent = parent;
}

uint32_t AlignedRowIndex::new_node() {
  uint32_t n;
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
    // A recycled slot still holds its old links, name and content count, so it is reset before
    // reuse.
    nodes_[n] = Node{};
  } else {
    // kNone marks a missing node, so no real node may get that index.
    QUIBRA_INVARIANT(nodes_.size() < kNone, "row index below 2^32 rows");
    n = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[n].prio = static_cast<uint32_t>(mix(++seed_));
  return n;
}

// a: the first k rows of t, b: the rest. Recursion depth is the treap's
// height, which stays logarithmic (random priorities).
void AlignedRowIndex::split(uint32_t t, uint64_t k, uint32_t& a, uint32_t& b) {
  if (t == kNone) {
    a = b = kNone;
    return;
  }
  uint64_t ls = size(nodes_[t].left);
  // Row number ls within this subtree is t itself. With 3 rows on the left and k = 3, the first
  // part is exactly the left subtree and t opens the second.
  if (k <= ls) {
    uint32_t l;
    split(nodes_[t].left, k, a, l);
    attach(t, l, true);
    b = t;
  } else {
    uint32_t r;
    // t and its left subtree already supply ls + 1 rows of the first part. With ls = 3 and k = 5,
    // one more row comes from the right.
    split(nodes_[t].right, k - ls - 1, r, b);
    attach(t, r, false);
    a = t;
  }
  pull(t);
  // Both results must be proper roots, because position_of and pull_to_root climb until they meet
  // kNone.
  if (a != kNone) nodes_[a].parent = kNone;
  if (b != kNone) nodes_[b].parent = kNone;
}

// Joins two detached trees, with all rows of a before those of b. The higher priority becomes the
// root, which keeps every parent at or above its children; on a tie b wins. If either side is
// empty the other is returned untouched, parent link included.
uint32_t AlignedRowIndex::merge(uint32_t a, uint32_t b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  if (nodes_[a].prio > nodes_[b].prio) {
    attach(a, merge(nodes_[a].right, b), false);
    pull(a);
    nodes_[a].parent = kNone;
    return a;
  }
  attach(b, merge(a, nodes_[b].left), true);
  pull(b);
  nodes_[b].parent = kNone;
  return b;
}

// The Cartesian tree of nodes given in order, in O(n): a stack holds the
// right spine, and each node adopts what it pops as its left subtree.
uint32_t AlignedRowIndex::build(std::span<const uint32_t> in_order) {
  std::vector<uint32_t> spine;
  for (uint32_t n : in_order) {
    uint32_t last = kNone;
    // For priorities 5, 2, 7: 2 becomes the right child of 5, then 7 pops 2 and 5 and takes 5,
    // with 2 still below it, as its left child.
    while (!spine.empty() && nodes_[spine.back()].prio < nodes_[n].prio) {
      last = spine.back();
      spine.pop_back();
    }
    attach(n, last, true);
    // Replaces the right link that led to the nodes just popped, which now hang below n.
    if (!spine.empty()) attach(spine.back(), n, false);
    spine.push_back(n);
  }
  if (spine.empty()) return kNone;
  // The bottom of the spine was never popped, so nothing has a higher priority.
  uint32_t root = spine.front();
  nodes_[root].parent = kNone;
  // Sizes bottom-up: the order of a depth-first pre-order walk, reversed.
  std::vector<uint32_t> order, stack{root};
  order.reserve(in_order.size());
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    order.push_back(n);
    if (nodes_[n].left != kNone) stack.push_back(nodes_[n].left);
    if (nodes_[n].right != kNone) stack.push_back(nodes_[n].right);
  }
  // Pre-order lists a parent before its children, so going backwards pulls the children first.
  for (auto it = order.rbegin(); it != order.rend(); ++it) pull(*it);
  return root;
}

// The first row of the new tree lands at position at, and at equal to rows() appends. Positions
// count tree rows only.
void AlignedRowIndex::insert_tree(uint64_t at, uint32_t tree) {
  QUIBRA_INVARIANT(at <= rows(), "row index insertion within the rows");
  uint32_t a, b;
  split(root_, at, a, b);
  root_ = merge(merge(a, tree), b);
}

AlignedRowIndex AlignedRowIndex::from_rows(std::span<const Align> rows) {
  AlignedRowIndex index;
  std::vector<uint32_t> order;
  order.reserve(rows.size());
  for (const Align& row : rows) {
    if (row.kind == AlignKind::Content) {
      QUIBRA_INVARIANT(!order.empty() && index.nodes_[order.back()].tag == Tag::File,
                       "content rows follow a file pair row");
      // A content row adds to the count of the file before it instead of getting a node. No sums
      // exist yet; build computes them once all counts are final.
      ++index.nodes_[order.back()].own;
      continue;
    }
    uint32_t n = index.new_node();
    index.name(n, row.kind == AlignKind::Folder ? Tag::Folder : Tag::File, row.id);
    order.push_back(n);
  }
  index.root_ = index.build(order);
  return index;
}

// The new rows stay unnamed until assign_rows or name gives them a pair.
void AlignedRowIndex::insert_range(uint64_t at, uint64_t count) {
  if (count == 0) return;
  std::vector<uint32_t> order(count);
  for (auto& n : order) n = new_node();
  insert_tree(at, build(order));
}

// Keeps the node and the lookup tables pointing at each other. Position, sums and own content
// count stay as they are, so no pull is needed.
void AlignedRowIndex::name(uint32_t node, Tag tag, uint32_t id) {
  auto& table = tag == Tag::Folder ? folder_nodes_ : file_nodes_;
  if (id >= table.size()) table.resize(static_cast<size_t>(id) + 1, kNone);
  // A pair has one row: a row that held its name before is left unnamed.
  if (uint32_t old = table[id]; old != kNone && old != node) nodes_[old].tag = Tag::Unnamed;
  Node& x = nodes_[node];
  // Drops the node's former name before the new one is stored, so renaming a node to the name it
  // already has still ends with a valid entry.
  if (x.tag != Tag::Unnamed) (x.tag == Tag::Folder ? folder_nodes_ : file_nodes_)[x.id] = kNone;
  x.tag = tag;
  x.id = id;
  table[id] = node;
}

// Names may be swapped within a block. For rows A, B renamed to B, A, the first step takes B and
// leaves the second row unnamed, so the second step takes A without erasing the new entry for B.
void AlignedRowIndex::assign_rows(uint64_t first, std::span<const Align> block) {
  if (block.empty()) return;
  QUIBRA_INVARIANT(first + block.size() <= rows(), "a named block lies within the rows");
  uint32_t n = node_at(first);
  for (size_t i = 0; i < block.size(); ++i, n = next_in_order(n)) {
    QUIBRA_INVARIANT(block[i].kind != AlignKind::Content, "a named block holds folder and file rows only");
    name(n, block[i].kind == AlignKind::Folder ? Tag::Folder : Tag::File, block[i].id);
  }
}

void AlignedRowIndex::insert_file_row(FileAlignId pair, uint64_t at) {
  uint32_t n = new_node();
  name(n, Tag::File, pair.value);
  insert_tree(at, n);
}

bool AlignedRowIndex::retire_file_row(FileAlignId pair) {
  uint32_t n = file_node(pair);
  if (n == kNone) return false;
  file_nodes_[pair.index()] = kNone;
  Node& x = nodes_[n];
  uint32_t parent = x.parent;
  // The two subtrees joined take the node's place. Their priorities do not exceed the node's, so
  // they also fit under its parent.
  uint32_t joined = merge(x.left, x.right);
  if (parent == kNone) {
    root_ = joined;
    // If one subtree was empty, merge returned the other with its parent link still on the retired
    // node.
    if (joined != kNone) nodes_[joined].parent = kNone;
  } else {
    attach(parent, joined, nodes_[parent].left == n);
    pull_to_root(parent);
  }
  free_.push_back(n);
  return true;
}

void AlignedRowIndex::remove_range(uint64_t at, uint64_t count) {
  if (count == 0) return;
  QUIBRA_INVARIANT(at + count <= rows(), "removed rows lie within the rows");
  uint32_t a, rest, gone, b;
  split(root_, at, a, rest);
  // With at = 2 and count = 3, a gets rows 0 and 1, gone gets rows 2 to 4, and b the remainder.
  split(rest, count, gone, b);
  root_ = merge(a, b);
  std::vector<uint32_t> stack{gone};
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    Node& x = nodes_[n];
    // The table entry has to go before the slot is recycled, or a lookup would find an unrelated
    // row.
    if (x.tag != Tag::Unnamed) (x.tag == Tag::Folder ? folder_nodes_ : file_nodes_)[x.id] = kNone;
    for (uint32_t c : {x.left, x.right})
      if (c != kNone) stack.push_back(c);
    free_.push_back(n);
  }
}

// The row keeps its position and its content count; only the pair it stands for changes.
bool AlignedRowIndex::move_file_row(FileAlignId from, FileAlignId to) {
  uint32_t n = file_node(from);
  if (n == kNone) return false;
  name(n, Tag::File, to.value);
  return true;
}

void AlignedRowIndex::set_content_rows(FileAlignId pair, uint32_t count) {
  uint32_t n = file_node(pair);
  QUIBRA_INVARIANT(n != kNone, "an expanded pair has a row");
  // Replaces the count rather than adding to it; 0 leaves the file with no content rows.
  nodes_[n].own = count;
  pull_to_root(n);
}

// The tables grow only as names are given, so an id past the end has no row.
uint32_t AlignedRowIndex::file_node(FileAlignId pair) const {
  return pair.index() < file_nodes_.size() ? file_nodes_[pair.index()] : kNone;
}
uint32_t AlignedRowIndex::folder_node(FolderAlignId pair) const {
  return pair.index() < folder_nodes_.size() ? folder_nodes_[pair.index()] : kNone;
}

// Returns the tree rows before n and the content rows above it. It climbs from n to the root, and
// n's own content is left out since it lies below n.
std::pair<uint64_t, uint64_t> AlignedRowIndex::position_of(uint32_t n) const {
  uint64_t pos = size(nodes_[n].left);
  uint64_t above = content(nodes_[n].left);
  for (uint32_t p = nodes_[n].parent; p != kNone; n = p, p = nodes_[p].parent) {
    // Coming up from a left child, the parent and its right subtree lie after n and add nothing.
    if (nodes_[p].right != n) continue;
    pos += size(nodes_[p].left) + 1;
    above += content(nodes_[p].left) + nodes_[p].own;
  }
  return {pos, above};
}

std::optional<uint64_t> AlignedRowIndex::file_tree_row(FileAlignId pair) const {
  uint32_t n = file_node(pair);
  if (n == kNone) return std::nullopt;
  return position_of(n).first;
}
std::optional<uint64_t> AlignedRowIndex::folder_tree_row(FolderAlignId pair) const {
  uint32_t n = folder_node(pair);
  if (n == kNone) return std::nullopt;
  return position_of(n).first;
}
// Counts content rows too, unlike file_tree_row. After a folder and a file with 3 content rows,
// the next file has tree row 2 and row 2 + 3 = 5.
std::optional<uint64_t> AlignedRowIndex::file_row(FileAlignId pair) const {
  uint32_t n = file_node(pair);
  if (n == kNone) return std::nullopt;
  auto [pos, above] = position_of(n);
  return pos + above;
}
std::optional<uint64_t> AlignedRowIndex::folder_row(FolderAlignId pair) const {
  uint32_t n = folder_node(pair);
  if (n == kNone) return std::nullopt;
  auto [pos, above] = position_of(n);
  return pos + above;
}

// Turns a tree position into a row number that includes content. At position == rows() the walk
// runs off the right end having added all content, which gives the total row count.
uint64_t AlignedRowIndex::live_row(uint64_t position) const {
  uint64_t above = 0;
  uint64_t k = position;
  for (uint32_t t = root_; t != kNone;) {
    uint64_t ls = size(nodes_[t].left);
    if (k < ls) {
      t = nodes_[t].left;
    } else if (k == ls) {
      above += content(nodes_[t].left);
      break;
    } else {
      above += content(nodes_[t].left) + nodes_[t].own;
      k -= ls + 1;
      t = nodes_[t].right;
    }
  }
  return position + above;
}

uint32_t AlignedRowIndex::node_at(uint64_t position) const {
  QUIBRA_INVARIANT(position < rows(), "row index position within the rows");
  uint32_t t = root_;
  uint64_t k = position;
  while (true) {
    uint64_t ls = size(nodes_[t].left);
    if (k == ls) return t;
    if (k < ls) {
      t = nodes_[t].left;
    } else {
      // Skips the left subtree and t, leaving k relative to the right subtree.
      k -= ls + 1;
      t = nodes_[t].right;
    }
  }
}

uint32_t AlignedRowIndex::next_in_order(uint32_t n) const {
  if (nodes_[n].right != kNone) {
    n = nodes_[n].right;
    while (nodes_[n].left != kNone) n = nodes_[n].left;
    return n;
  }
  // Without a right subtree, the next row is the first ancestor reached from its left side. After
  // the last row this ends at kNone.
  uint32_t p = nodes_[n].parent;
  while (p != kNone && nodes_[p].right == n) {
    n = p;
    p = nodes_[p].parent;
  }
  return p;
}

// Empty both past the end and for a row that has no name.
std::optional<model::AlignId> AlignedRowIndex::pair_at(uint64_t position) const {
  if (position >= rows()) return std::nullopt;
  const Node& x = nodes_[node_at(position)];
  switch (x.tag) {
    case Tag::Folder:
      return model::AlignId::folder(FolderAlignId(x.id));
    case Tag::File:
      return model::AlignId::file(FileAlignId(x.id));
    case Tag::Unnamed:
      break;
  }
  return std::nullopt;
}

// Checks parent links, sums, priority order and that each named node is the one its table entry
// finds. Equal priorities pass, since merge and build both allow ties.
bool AlignedRowIndex::well_formed() const {
  if (root_ == kNone) return true;
  if (nodes_[root_].parent != kNone) return false;
  std::vector<uint32_t> stack{root_};
  while (!stack.empty()) {
    uint32_t n = stack.back();
    stack.pop_back();
    const Node& x = nodes_[n];
    if (x.size != 1 + size(x.left) + size(x.right)) return false;
    if (x.content != x.own + content(x.left) + content(x.right)) return false;
    for (uint32_t c : {x.left, x.right}) {
      if (c == kNone) continue;
      if (nodes_[c].parent != n || nodes_[c].prio > x.prio) return false;
      stack.push_back(c);
    }
    if (x.tag != Tag::Unnamed && (x.tag == Tag::Folder ? folder_node(FolderAlignId(x.id))
                                                         : file_node(FileAlignId(x.id))) != n)
      return false;
  }
  return true;
}

// Counts nodes on the longest path from the root: 0 for an empty tree, 1 for a single row.
int AlignedRowIndex::height() const {
  int best = 0;
  std::vector<std::pair<uint32_t, int>> stack;
  if (root_ != kNone) stack.emplace_back(root_, 1);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (uint32_t c : {nodes_[n].left, nodes_[n].right})
      if (c != kNone) stack.emplace_back(c, d + 1);
  }
  return best;
}

}  // namespace quibra::core::coordinator::aligned
