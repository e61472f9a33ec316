#pragma once
// A persistent B+-tree of items with cached summaries.
//
// Every node keeps the summary of each of its children, so the summary of any
// prefix (byte counts, rows, the rope's column rule, a greatest width) is found
// in O(log n) without visiting the items. The summary only has to be a monoid:
// `a += b` appends b after a and need not commute.
//
// Nodes are immutable once shared. Reference counts are atomic, so a tree can
// be handed to another thread, and copying a tree copies one pointer. A node
// that only the tree being changed can reach is changed in place, so building
// a tree item by item copies no paths; anything a copy or a snapshot still
// holds is cloned first and stays as it was.
//
// Item requirements: copyable, a nested `Summary` type (default-constructed is
// the identity, `+=` appends) and `Summary summary() const`, called once when
// the item enters a tree.
#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "base/invariant.h"

namespace quibra::base {

// Which neighbour a seek or a mapping takes when a target falls on a boundary.
enum class Bias : uint8_t { Left, Right };

template <class S>
concept TreeSummary = std::semiregular<S> && requires(S& a, const S& b) { a += b; };

template <class T>
concept TreeItem = std::copyable<T> && requires(const T& t) {
  typename T::Summary;
  requires TreeSummary<typename T::Summary>;
  { t.summary() } -> std::convertible_to<typename T::Summary>;
};

template <TreeItem Item>
class SumTree {
 public:
  using Summary = typename Item::Summary;
  static constexpr uint32_t kBranch = 16;
  // Inner nodes have at least two children, so this bounds any real tree.
  static constexpr int kMaxHeight = 64;

  class Cursor;
  class Iterator;

  SumTree() = default;
  SumTree(const SumTree& other) noexcept : root_(other.root_) { retain(root_); }
  SumTree(SumTree&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}
  SumTree& operator=(const SumTree& other) noexcept {
    SumTree copy(other);
    std::swap(root_, copy.root_);
    return *this;
  }
  SumTree& operator=(SumTree&& other) noexcept {
    SumTree moved(std::move(other));
    std::swap(root_, moved.root_);
    return *this;
  }
  ~SumTree() { release(root_); }

  // Builds a balanced tree in one pass; leaves and inner nodes are filled evenly.
  static SumTree from_items(std::vector<Item> items);

  bool empty() const { return root_ == nullptr; }
  uint64_t size() const { return root_ ? root_->size : 0; }
  Summary summary() const { return root_ ? root_->total : Summary{}; }
  int height() const { return root_ ? root_->height + 1 : 0; }

  void push(Item item);
  // Appends the items of `other` after this tree's, sharing its nodes.
  void append(SumTree other);

  // The items [start, end) replaced by `replacement`; the rest is shared.
  SumTree splice(uint64_t start, uint64_t end, SumTree replacement) const;
  const Item* at(uint64_t index) const;
  const Item* first() const;
  const Item* last() const;

  Cursor cursor() const { return Cursor(*this); }
  Iterator begin() const { return Iterator(*this); }
  std::default_sentinel_t end() const { return {}; }

  // Two trees that hold the very same root (a copy that nobody changed).
  bool same_root(const SumTree& other) const { return root_ == other.root_; }

  // Structural check for tests: heights, fan-out, sizes, and (when summaries
  // compare) every cached summary.
  bool well_formed() const;

 private:
  struct Node {
    std::atomic<uint32_t> refs{1};
    uint8_t height = 0;  // 0 for leaves
    uint8_t count = 0;
    uint64_t size = 0;  // items below
    Summary total{};
    Summary sums[kBranch]{};
  };
  struct Leaf : Node {
    alignas(Item) unsigned char storage[sizeof(Item) * kBranch];
    Leaf() {}
    ~Leaf() {
      for (uint32_t i = 0; i < this->count; ++i) items()[i].~Item();
    }
    Item* items() { return std::launder(reinterpret_cast<Item*>(storage)); }
    const Item* items() const { return std::launder(reinterpret_cast<const Item*>(storage)); }
  };
  struct Inner : Node {
    Node* kids[kBranch];
    uint64_t sizes[kBranch];
  };

  explicit SumTree(Node* root) : root_(root) {}

  static Leaf* leaf(Node* n) { return static_cast<Leaf*>(n); }
  static const Leaf* leaf(const Node* n) { return static_cast<const Leaf*>(n); }
  static Inner* inner(Node* n) { return static_cast<Inner*>(n); }
  static const Inner* inner(const Node* n) { return static_cast<const Inner*>(n); }
  static uint64_t entry_size(const Node* n, uint32_t i) { return n->height ? inner(n)->sizes[i] : 1; }

  static void retain(Node* n) {
    if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Node* n) {
    if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(n);
  }
  static void destroy(Node* n) {
    if (n->height == 0) {
      delete leaf(n);
      return;
    }
    Inner* in = inner(n);
    for (uint32_t i = 0; i < in->count; ++i) release(in->kids[i]);
    delete in;
  }
  static bool unique(const Node* n) { return n->refs.load(std::memory_order_acquire) == 1; }

  static Node* new_node(uint8_t height) {
    if (height == 0) return new Leaf;
    Inner* in = new Inner;
    in->height = height;
    return in;
  }

  // Appends entry i of `from` to `to` (same height, room left). With `steal`
  // the entry is moved: the caller then drops `from` without releasing it.
  static void take_entry(Node* to, Node* from, uint32_t i, bool steal) {
    uint32_t j = to->count++;
    to->sums[j] = from->sums[i];
    if (to->height == 0) {
      if (steal)
        new (&leaf(to)->items()[j]) Item(std::move(leaf(from)->items()[i]));
      else
        new (&leaf(to)->items()[j]) Item(leaf(from)->items()[i]);
      return;
    }
    inner(to)->kids[j] = inner(from)->kids[i];
    inner(to)->sizes[j] = inner(from)->sizes[i];
    if (!steal) retain(inner(from)->kids[i]);
  }

  // Drops a node whose entries were taken with take_entry.
  static void drop_taken(Node* n, bool stolen) {
    if (stolen && n->height != 0) n->count = 0;  // the children moved on
    release(n);
  }

  static void recompute(Node* n) {
    Summary total{};
    uint64_t size = 0;
    for (uint32_t i = 0; i < n->count; ++i) {
      total += n->sums[i];
      size += entry_size(n, i);
    }
    n->total = std::move(total);
    n->size = size;
  }

  static Node* clone(const Node* n) {
    Node* c = new_node(n->height);
    for (uint32_t i = 0; i < n->count; ++i) take_entry(c, const_cast<Node*>(n), i, false);
    c->total = n->total;
    c->size = n->size;
    return c;
  }

  // An owned reference that may be changed: `n` itself when nobody else holds it.
  static Node* make_mut(Node* n) {
    if (unique(n)) return n;
    Node* c = clone(n);
    release(n);
    return c;
  }

  static Node* new_root(Node* a, Node* b) {
    QUIBRA_INVARIANT(a->height + 1 < kMaxHeight, "sum tree height limit reached");
    Inner* r = inner(new_node(static_cast<uint8_t>(a->height + 1)));
    for (Node* kid : {a, b}) {
      uint32_t j = r->count++;
      r->kids[j] = kid;
      r->sums[j] = kid->total;
      r->sizes[j] = kid->size;
    }
    recompute(r);
    return r;
  }

  static constexpr uint32_t kHalf = kBranch / 2;

  // Entries kept in the first of two nodes that must be split. A short tail
  // stays short, so pushes keep filling it in place; a short head is evened
  // out, so the shared nodes that follow it (a slice) can still be shared.
  static uint32_t left_count(uint32_t a_count, uint32_t total) {
    if (total <= kBranch) return total;
    return total - a_count < kHalf ? std::min<uint32_t>(kBranch, total - 2) : (total + 1) / 2;
  }

  // Leaves the first `keep` entries of a node whose later ones were moved out.
  static void truncate_moved(Node* n, uint32_t keep) {
    if (n->height == 0)
      for (uint32_t i = keep; i < n->count; ++i) leaf(n)->items()[i].~Item();
    n->count = static_cast<uint8_t>(keep);
  }

  // a followed by b (owned, same height): one node, or two. Two nodes that
  // are full enough stay as they are, shared rather than copied.
  static std::pair<Node*, Node*> merge_nodes(Node* a, Node* b) {
    uint32_t total = a->count + b->count;
    if (total > kBranch && a->count >= kHalf && b->count >= kHalf) return {a, b};
    uint32_t first = left_count(a->count, total);
    bool steal_b = unique(b);
    Node* r = first < total ? new_node(a->height) : nullptr;
    Node* l;
    if (unique(a)) {
      l = a;
      for (uint32_t i = first; i < a->count; ++i) take_entry(r, a, i, true);
      truncate_moved(a, std::min<uint32_t>(first, a->count));
    } else {
      l = new_node(a->height);
      for (uint32_t i = 0; i < a->count; ++i) take_entry(i < first ? l : r, a, i, false);
      release(a);
    }
    for (uint32_t i = 0; i < b->count; ++i) take_entry(l->count < first ? l : r, b, i, steal_b);
    drop_taken(b, steal_b);
    recompute(l);
    if (r) recompute(r);
    return {l, r};
  }

  static void set_kid(Inner* in, uint32_t i, Node* kid) {
    in->kids[i] = kid;
    in->sums[i] = kid->total;
    in->sizes[i] = kid->size;
  }

  // n (owned, height >= o's) followed by o (owned): one or two nodes at n's height.
  static std::pair<Node*, Node*> append_node(Node* n, Node* o) {
    if (n->height == o->height) return merge_nodes(n, o);
    n = make_mut(n);
    Inner* in = inner(n);
    Summary o_total = o->total;
    uint64_t o_size = o->size;
    uint32_t last = in->count - 1;
    auto [c1, c2] = append_node(in->kids[last], o);
    set_kid(in, last, c1);
    if (!c2 || in->count < kBranch) {
      if (c2) set_kid(in, in->count++, c2);
      n->total += o_total;
      n->size += o_size;
      return {n, nullptr};
    }
    // Full: the last old child and the new one move to a right sibling.
    Inner* right = inner(new_node(n->height));
    set_kid(right, 0, c1);
    set_kid(right, 1, c2);
    right->count = 2;
    in->count = kBranch - 1;
    recompute(in);
    recompute(right);
    return {n, right};
  }

  // s (owned) followed by n (owned, height >= s's): one or two nodes at n's height.
  static std::pair<Node*, Node*> prepend_node(Node* s, Node* n) {
    if (n->height == s->height) return merge_nodes(s, n);
    n = make_mut(n);
    Inner* in = inner(n);
    Summary total = s->total;
    uint64_t s_size = s->size;
    auto [c1, c2] = prepend_node(s, in->kids[0]);
    if (!c2) {
      set_kid(in, 0, c1);
    } else if (in->count < kBranch) {
      for (uint32_t i = in->count; i > 1; --i) {
        in->kids[i] = in->kids[i - 1];
        in->sums[i] = in->sums[i - 1];
        in->sizes[i] = in->sizes[i - 1];
      }
      ++in->count;
      set_kid(in, 0, c1);
      set_kid(in, 1, c2);
    } else {
      // Full: the two new first children move to a left sibling.
      Inner* left = inner(new_node(n->height));
      set_kid(left, 0, c1);
      set_kid(left, 1, c2);
      left->count = 2;
      for (uint32_t i = 1; i < in->count; ++i) {
        in->kids[i - 1] = in->kids[i];
        in->sums[i - 1] = in->sums[i];
        in->sizes[i - 1] = in->sizes[i];
      }
      --in->count;
      recompute(in);
      recompute(left);
      return {left, n};
    }
    total += n->total;
    n->total = std::move(total);
    n->size += s_size;
    return {n, nullptr};
  }

  void append_root(Node* o) {
    if (!o) return;
    if (!root_) {
      root_ = o;
      return;
    }
    Node* a = std::exchange(root_, nullptr);
    auto [x, y] = a->height >= o->height ? append_node(a, o) : prepend_node(a, o);
    root_ = y ? new_root(x, y) : x;
  }

  // Shares subtree n (not owned) at the end of this tree.
  void append_shared(Node* n) {
    retain(n);
    append_root(n);
  }

  // Items [from, to) of a leaf (not owned) at the end of this tree.
  void append_leaf_run(const Leaf* l, uint32_t from, uint32_t to) {
    if (from == to) return;
    if (from == 0 && to == l->count) {
      append_shared(const_cast<Leaf*>(l));
      return;
    }
    Node* n = new_node(0);
    for (uint32_t i = from; i < to; ++i) take_entry(n, const_cast<Leaf*>(l), i, false);
    recompute(n);
    append_root(n);
  }

  template <class Fn>
  static bool check_node(const Node* n, Fn& fn, bool is_root);

  Node* root_ = nullptr;
};

// A forward cursor over a tree. It lives on the stack and allocates nothing
// while it moves (slices build trees, the only allocations). It carries the
// summary of all items before its current item (`start`); at the end it
// carries the total. The tree must outlive the cursor and stay unchanged.
template <TreeItem Item>
class SumTree<Item>::Cursor {
 public:
  explicit Cursor(const SumTree& tree) : root_(tree.root_) { rewind(); }

  bool at_end() const { return depth_ == 0; }
  // The current item, or null at the end.
  const Item* item() const {
    if (!depth_) return nullptr;
    const Frame& f = stack_[depth_ - 1];
    return &leaf(f.node)->items()[f.index];
  }
  // Summary of the items before the current one (the total at the end).
  const Summary& start() const { return prefix_; }
  // The current item's summary; the identity at the end.
  Summary item_summary() const {
    if (!depth_) return Summary{};
    const Frame& f = stack_[depth_ - 1];
    return f.node->sums[f.index];
  }
  // Summary up to and including the current item.
  Summary end() const {
    Summary e = prefix_;
    if (depth_) e += stack_[depth_ - 1].node->sums[stack_[depth_ - 1].index];
    return e;
  }
  // Number of items before the current one.
  uint64_t index() const { return index_; }

  void next();

  // Moves forward to the first item that the target does not pass, keyed by
  // `key(summary)` (a monotone dimension such as a byte count or a point):
  // Right lands on the item with start <= target < end, Left on the item with
  // start < target <= end. Items of empty extent in that dimension are passed
  // over. A target at or past the total lands at the end. A target behind the
  // cursor leaves it where it is.
  template <class KeyFn, class K>
  void seek(KeyFn&& key, const K& target, Bias bias) {
    auto pass = pass_by_key(key, target, bias);
    advance(pass, nullptr);
  }
  // Moves to item n (the end when n >= size).
  void seek_index(uint64_t n) {
    auto pass = pass_by_index(n);
    advance(pass, nullptr);
  }

  // As seek, and returns the items passed over as a tree sharing their nodes.
  template <class KeyFn, class K>
  SumTree slice(KeyFn&& key, const K& target, Bias bias) {
    SumTree out;
    auto pass = pass_by_key(key, target, bias);
    advance(pass, &out);
    return out;
  }
  SumTree slice_index(uint64_t n) {
    SumTree out;
    auto pass = pass_by_index(n);
    advance(pass, &out);
    return out;
  }
  // The current item and all after it; the cursor ends at the end.
  SumTree suffix() {
    SumTree out;
    auto all = [](const Summary&, const Summary&, uint64_t) { return true; };
    advance(all, &out);
    return out;
  }

 private:
  struct Frame {
    const Node* node;
    uint32_t index;
  };

  void rewind() {
    depth_ = 0;
    index_ = 0;
    prefix_ = Summary{};
    if (root_) descend_first(root_);
  }
  void descend_first(const Node* n) {
    for (;;) {
      stack_[depth_++] = {n, 0};
      if (n->height == 0) return;
      n = inner(n)->kids[0];
    }
  }

  template <class KeyFn, class K>
  auto pass_by_key(KeyFn& key, const K& target, Bias bias) const {
    // At or past the total everything is passed, whatever the bias.
    if (root_ && !(target < key(root_->total))) bias = Bias::Right;
    return [&key, &target, bias](const Summary& s, const Summary& e, uint64_t) {
      auto ke = key(e);
      if (!(key(s) < ke)) return true;  // empty extent
      return bias == Bias::Right ? !(target < ke) : ke < target;
    };
  }
  static auto pass_by_index(uint64_t n) {
    return [n](const Summary&, const Summary&, uint64_t end_index) { return end_index <= n; };
  }

  // Walks forward over every entry `pass` accepts (start, end, index after),
  // appending what it passes to `out` when given, and stops on the first item
  // it does not pass or at the end.
  template <class Pass>
  void advance(Pass& pass, SumTree* out) {
    if (!depth_) return;
    if (index_ == 0) {  // from the very start, descend from the root
      depth_ = 1;
      stack_[0] = {root_, 0};
    }
    int level = depth_ - 1;
    for (;;) {
      Frame& f = stack_[level];
      const Node* node = f.node;
      uint32_t first = f.index;
      bool landed = false;
      for (; f.index < node->count; ++f.index) {
        Summary e = prefix_;
        e += node->sums[f.index];
        uint64_t ei = index_ + entry_size(node, f.index);
        if (!pass(prefix_, e, ei)) {
          landed = true;
          break;
        }
        if (out && node->height) out->append_shared(inner(node)->kids[f.index]);
        prefix_ = std::move(e);
        index_ = ei;
      }
      if (out && node->height == 0) out->append_leaf_run(leaf(node), first, f.index);
      if (landed) {
        if (node->height == 0) {
          depth_ = level + 1;
          return;
        }
        stack_[level + 1] = {inner(node)->kids[f.index], 0};
        ++level;
        continue;
      }
      if (level == 0) {
        depth_ = 0;
        return;
      }
      --level;
      ++stack_[level].index;
    }
  }

  const Node* root_;
  Frame stack_[kMaxHeight];
  int depth_ = 0;
  uint64_t index_ = 0;
  Summary prefix_{};
};

// In-order iteration: `for (const Item& item : tree)`.
template <TreeItem Item>
class SumTree<Item>::Iterator {
 public:
  using value_type = Item;
  using difference_type = std::ptrdiff_t;
  Iterator() : cursor_(SumTree{}) {}
  explicit Iterator(const SumTree& tree) : cursor_(tree) {}
  const Item& operator*() const { return *cursor_.item(); }
  const Item* operator->() const { return cursor_.item(); }
  Iterator& operator++() {
    cursor_.next();
    return *this;
  }
  void operator++(int) { cursor_.next(); }
  bool operator==(std::default_sentinel_t) const { return cursor_.at_end(); }

 private:
  Cursor cursor_;
};

template <TreeItem Item>
void SumTree<Item>::Cursor::next() {
  if (!depth_) return;
  Frame& f = stack_[depth_ - 1];
  prefix_ += f.node->sums[f.index];
  ++index_;
  if (++f.index < f.node->count) return;
  int level = depth_ - 1;
  while (level > 0) {
    --level;
    Frame& up = stack_[level];
    if (++up.index < up.node->count) {
      depth_ = level + 1;
      descend_first(inner(up.node)->kids[up.index]);
      return;
    }
  }
  depth_ = 0;
}

template <TreeItem Item>
SumTree<Item> SumTree<Item>::from_items(std::vector<Item> items) {
  if (items.empty()) return {};
  // Splits n entries into ceil(n / kBranch) nodes of nearly equal size.
  auto share = [](size_t n, size_t parts, size_t k) { return n / parts + (k < n % parts ? 1 : 0); };
  std::vector<Node*> level;
  size_t n = items.size();
  size_t parts = (n + kBranch - 1) / kBranch;
  level.reserve(parts);
  size_t next = 0;
  for (size_t k = 0; k < parts; ++k) {
    Leaf* l = leaf(new_node(0));
    for (size_t c = share(n, parts, k); c > 0; --c, ++next) {
      uint32_t j = l->count++;
      l->sums[j] = items[next].summary();
      new (&l->items()[j]) Item(std::move(items[next]));
    }
    recompute(l);
    level.push_back(l);
  }
  uint8_t height = 0;
  while (level.size() > 1) {
    ++height;
    QUIBRA_INVARIANT(height < kMaxHeight, "sum tree height limit reached");
    n = level.size();
    parts = (n + kBranch - 1) / kBranch;
    std::vector<Node*> up;
    up.reserve(parts);
    next = 0;
    for (size_t k = 0; k < parts; ++k) {
      Inner* in = inner(new_node(height));
      for (size_t c = share(n, parts, k); c > 0; --c, ++next) set_kid(in, in->count++, level[next]);
      recompute(in);
      up.push_back(in);
    }
    level = std::move(up);
  }
  return SumTree(level[0]);
}

template <TreeItem Item>
void SumTree<Item>::push(Item item) {
  Leaf* l = leaf(new_node(0));
  l->sums[0] = item.summary();
  new (&l->items()[0]) Item(std::move(item));
  l->count = 1;
  l->total = l->sums[0];
  l->size = 1;
  append_root(l);
}

template <TreeItem Item>
void SumTree<Item>::append(SumTree other) {
  append_root(std::exchange(other.root_, nullptr));
}

template <TreeItem Item>
SumTree<Item> SumTree<Item>::splice(uint64_t start, uint64_t end, SumTree replacement) const {
  QUIBRA_INVARIANT(start <= end, "splice range must not be reversed");
  Cursor c(*this);
  SumTree out = c.slice_index(start);
  out.append(std::move(replacement));
  c.seek_index(end);
  out.append(c.suffix());
  return out;
}

template <TreeItem Item>
const Item* SumTree<Item>::at(uint64_t index) const {
  Cursor c(*this);
  c.seek_index(index);
  return c.item();
}

template <TreeItem Item>
const Item* SumTree<Item>::first() const {
  const Node* n = root_;
  if (!n) return nullptr;
  while (n->height) n = inner(n)->kids[0];
  return &leaf(n)->items()[0];
}

template <TreeItem Item>
const Item* SumTree<Item>::last() const {
  const Node* n = root_;
  if (!n) return nullptr;
  while (n->height) n = inner(n)->kids[n->count - 1];
  return &leaf(n)->items()[n->count - 1];
}

template <TreeItem Item>
template <class Fn>
bool SumTree<Item>::check_node(const Node* n, Fn& same, bool is_root) {
  if (n->count == 0 || n->count > kBranch) return false;
  if (n->height && n->count < 2 && !is_root) return false;
  Summary total{};
  uint64_t size = 0;
  for (uint32_t i = 0; i < n->count; ++i) {
    if (n->height == 0) {
      if (!same(leaf(n)->items()[i].summary(), n->sums[i])) return false;
    } else {
      const Node* kid = inner(n)->kids[i];
      if (kid->height + 1 != n->height) return false;
      if (kid->size != inner(n)->sizes[i] || !same(kid->total, n->sums[i])) return false;
      if (!check_node(kid, same, false)) return false;
    }
    total += n->sums[i];
    size += entry_size(n, i);
  }
  return size == n->size && same(total, n->total);
}

template <TreeItem Item>
bool SumTree<Item>::well_formed() const {
  if (!root_) return true;
  auto same = [](const Summary& a, const Summary& b) {
    if constexpr (std::equality_comparable<Summary>)
      return a == b;
    else
      return true;
  };
  if (root_->height && root_->count < 2) return false;
  return check_node(root_, same, true);
}

}  // namespace quibra::base
