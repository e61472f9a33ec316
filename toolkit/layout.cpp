#include "toolkit/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "base/invariant.h"
#include "toolkit/layout_memo.h"

namespace quibra::toolkit {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A minimum beats a maximum, as in CSS.
float clamp_to(float v, std::optional<float> lo, std::optional<float> hi) {
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);
  return v;
}

std::optional<float> minus(std::optional<float> v, float d) {
  if (!v) return std::nullopt;
  return std::max(0.f, *v - d);
}

// A child of a flex container while its line is laid out.
struct Item {
  uint32_t id;
  float rem;
  Align align;
  float basis = 0, hyp = 0, min_main = 0, max_main = kInf;
  float main = 0, cross = 0;
  std::optional<float> cross_known;
  std::optional<float> min_cross, max_cross;
  float mm0 = 0, mm1 = 0, mc0 = 0, mc1 = 0;  // margins: main start/end, cross start/end
  bool frozen = false;
  float violation = 0;
  bool min_pending = false;
  std::optional<float> specified, cross_for_min;
  float outer_hyp() const { return hyp + mm0 + mm1; }
  float outer_main() const { return main + mm0 + mm1; }
  float outer_cross() const { return cross + mc0 + mc1; }
};

// A flex container's working lists, one set per depth of the layout's
// recursion, kept from one call to the next so a layout allocates them only
// while they grow. By depth, so a child's layout never touches its
// parent's lists; per thread, as layouts on two threads share nothing.
struct Scratch {
  std::vector<Item> items;
  std::vector<uint32_t> absolutes;
  std::vector<std::pair<size_t, size_t>> lines;
  std::vector<float> line_cross;
};
thread_local std::vector<std::unique_ptr<Scratch>> t_scratch;
thread_local size_t t_depth = 0;

class ScratchLease {
 public:
  ScratchLease() {
    if (t_depth == t_scratch.size()) t_scratch.push_back(std::make_unique<Scratch>());
    s_ = t_scratch[t_depth++].get();
    s_->items.clear();
    s_->absolutes.clear();
    s_->lines.clear();
    s_->line_cross.clear();
  }
  ~ScratchLease() { --t_depth; }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& operator*() const { return *s_; }

 private:
  Scratch* s_;
};

// ---------------------------------------------------------------------------
// What an engine keeps from its last layout (see layout_memo.h). Keyed by
// content: a key hashes a box's style, its leaf key and its children's keys,
// so equal keys mean equal subtrees.

using layout_hash::mix;

// Whether any length of the style is a percentage, of a base the parent
// gives: every length at once, without branches.
bool any_percent(const LayoutStyle& s) {
  auto pct = [](const Length& l) { return l.unit == LengthUnit::Percent; };
  return pct(s.width) | pct(s.height) | pct(s.min_width) | pct(s.min_height) | pct(s.max_width) | pct(s.max_height) |
         pct(s.basis) | pct(s.margin.top) | pct(s.margin.right) | pct(s.margin.bottom) | pct(s.margin.left) |
         pct(s.padding.top) | pct(s.padding.right) | pct(s.padding.bottom) | pct(s.padding.left) | pct(s.inset.top) |
         pct(s.inset.right) | pct(s.inset.bottom) | pct(s.inset.left);
}

uint64_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The style's bytes as words: a length is its unit's byte and its value's
// four, with the three bytes between them masked off.
constexpr uint64_t kLengthBits = 0xFFFFFFFF000000FFull;
uint64_t load_word(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The offsets the key reads by word; a change to the style's members must
// be made here too.
static_assert(offsetof(LayoutStyle, align_self) == 4 && offsetof(LayoutStyle, align_content) == 6);
static_assert(offsetof(LayoutStyle, grow) == 8 && offsetof(LayoutStyle, shrink) == 12);
static_assert(sizeof(Length) == 8 && offsetof(Length, value) == 4 && sizeof(LengthUnit) == 1);
static_assert(offsetof(LayoutStyle, basis) == 16 && offsetof(LayoutStyle, padding) + sizeof(Sides<Length>) ==
                                                       offsetof(LayoutStyle, border));
static_assert(offsetof(LayoutStyle, border) + sizeof(Sides<float>) == offsetof(LayoutStyle, inset));
static_assert(offsetof(LayoutStyle, row_gap) + sizeof(Length) == offsetof(LayoutStyle, position));
static_assert(offsetof(LayoutStyle, overflow_y) == offsetof(LayoutStyle, position) + 2);

// Runs for every box of every layout: a multiply and an add a word, one
// mix at the end.
uint64_t style_key(const LayoutStyle& s) {
  constexpr uint64_t k = 0x9e3779b97f4a7c15ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
  // Direction, wrap, justify and the alignments; an unset align_self
  // counts as nothing, whatever its stored value byte holds.
  uint64_t first = load_word(bytes) & 0x00FFFFFFFFFFFFFFull;
  if (!s.align_self) first &= ~(0xFFull << 32);
  uint64_t h = first;
  auto add = [&](uint64_t v) { h = h * k + v; };
  add(load_word(bytes + offsetof(LayoutStyle, grow)));  // grow and shrink
  // basis to padding: fifteen lengths in a row.
  for (size_t o = offsetof(LayoutStyle, basis); o < offsetof(LayoutStyle, border); o += sizeof(Length))
    add(load_word(bytes + o) & kLengthBits);
  add(load_word(bytes + offsetof(LayoutStyle, border)));
  add(load_word(bytes + offsetof(LayoutStyle, border) + 8));
  // inset and the gaps: six more.
  for (size_t o = offsetof(LayoutStyle, inset); o < offsetof(LayoutStyle, position); o += sizeof(Length))
    add(load_word(bytes + o) & kLengthBits);
  add(uint64_t(s.position) | uint64_t(s.overflow_x) << 8 | uint64_t(s.overflow_y) << 16 |
      (s.rem_size ? (1ull << 24 | uint64_t(bits(*s.rem_size)) << 32) : 0));
  return mix(h, 0x6c62272e07bb0142ull);
}

}  // namespace

struct LayoutEngine::Memo {
  // Leaf keys of the tree being built, stamped with its epoch.
  std::vector<std::pair<uint64_t, uint64_t>> leaf_keys;
  uint64_t epoch = 1;
  LayoutMemoCounts counts;
  uint64_t leaf_key(uint32_t id) const {
    return id < leaf_keys.size() && leaf_keys[id].first == epoch ? leaf_keys[id].second : 0;
  }
  // A node of the last compute.
  struct Done {
    uint64_t key = 0;  // 0: laid out anew whenever asked
    uint32_t span = 0;
    bool has_final = false;
    Constraints final_c;
    float final_rem = 0;
    Point position;
    Size size, content;
    uint32_t measures_begin = 0, measures_end = 0;
  };
  struct Measure {
    Constraints c;
    float rem;
    Size size;
  };
  // A node of the compute under way.
  struct Work {
    uint64_t key = 0;
    uint32_t span = 1;
    int64_t from = -1;  // the node of `last` it was taken from
    bool has_final = false;
    // Whether the node's uses_percent is worked out yet: only boxes laid
    // out anew read it, and a tree taken whole has none.
    bool percent_known = false;
    Constraints final_c;
    float final_rem = 0;
  };
  std::vector<Done> last, next;
  std::vector<Measure> last_measures, next_measures;
  // Open addressing: key to a node of `last`.
  std::vector<std::pair<uint64_t, uint32_t>> table;
  std::vector<Work> work;

  const Done* find(uint64_t key) const {
    if (table.empty()) return nullptr;
    const size_t mask = table.size() - 1;
    for (size_t i = size_t(key >> 1) & mask;; i = (i + 1) & mask) {
      if (table[i].first == 0) return nullptr;
      if (table[i].first == key) return &last[table[i].second];
    }
  }
  void index_last() {
    size_t want = 16;
    while (want < last.size() * 2) want *= 2;
    table.assign(want, {0, 0});
    const size_t mask = want - 1;
    for (uint32_t n = 0; n < last.size(); ++n) {
      const uint64_t key = last[n].key;
      if (key == 0) continue;
      for (size_t i = size_t(key >> 1) & mask;; i = (i + 1) & mask) {
        if (table[i].first == key) break;  // equal subtrees: the first serves
        if (table[i].first == 0) {
          table[i] = {key, n};
          break;
        }
      }
    }
  }
};

LayoutEngine::LayoutEngine() : memo_(std::make_unique<Memo>()) {}
LayoutEngine::~LayoutEngine() = default;
LayoutEngine::LayoutEngine(LayoutEngine&&) noexcept = default;
LayoutEngine& LayoutEngine::operator=(LayoutEngine&&) noexcept = default;

LayoutId LayoutEngine::add_node(const LayoutStyle& style, std::span<const LayoutId> children) {
  for (auto c : children) QUIBRA_INVARIANT(c.value < count_, "layout child added before its parent");
  // A new tree: leaf keys noted for an earlier one no longer count.
  if (count_ == 0) ++memo_->epoch;
  // The nodes of earlier frames are kept and refilled: their lists keep
  // their room, so a frame like the last allocates nothing here.
  if (count_ == nodes_.size()) nodes_.emplace_back();
  Node& n = nodes_[count_];
  n.style = style;
  n.children.clear();
  for (auto c : children) n.children.push_back(c.value);
  n.measure = nullptr;
  n.position = {};
  n.size = {};
  n.content = {};
  n.cache.clear();
  n.uses_percent = false;
  return LayoutId{uint32_t(count_++)};
}

LayoutId LayoutEngine::add_leaf(const LayoutStyle& style, MeasureFn measure) {
  LayoutId id = add_node(style, {});
  nodes_[id.value].measure = std::move(measure);
  return id;
}

void LayoutEngine::clear() {
  // What the measures hold goes now, not when the node is next refilled.
  for (size_t i = 0; i < count_; ++i) nodes_[i].measure = nullptr;
  count_ = 0;
  absolute_.clear();
}

void set_measure_key(LayoutEngine& engine, LayoutId leaf, uint64_t key) {
  if (key == 0) return;
  auto& keys = engine.memo_->leaf_keys;
  if (leaf.value >= keys.size()) keys.resize(size_t(leaf.value) + 1);
  keys[leaf.value] = {engine.memo_->epoch, key};
}

LayoutMemoCounts layout_memo_counts(const LayoutEngine& engine) {
  return engine.memo_->counts;
}

Bounds LayoutEngine::bounds(LayoutId id) const {
  QUIBRA_INVARIANT(id.value < count_ && id.value < absolute_.size(), "unknown layout node");
  return {absolute_[id.value], nodes_[id.value].size};
}

Size LayoutEngine::content_size(LayoutId id) const {
  QUIBRA_INVARIANT(id.value < count_, "unknown layout node");
  return nodes_[id.value].content;
}

void LayoutEngine::compute(LayoutId root, Size available, float rem_size) {
  QUIBRA_INVARIANT(root.value < count_, "unknown layout root");
  Memo& memo = *memo_;
  auto& work = memo.work;
  // Each entry's fields are set in the pass below; filling the whole list
  // first was a third of this function's time.
  work.resize(count_);
  for (size_t i = 0; i < count_; ++i) {
    Node& n = nodes_[i];
    const LayoutStyle& s = n.style;
    n.cache.clear();
    n.position = {};
    n.size = {};
    n.content = {};
    // Children come before their parent, each subtree in one run of
    // nodes; a subtree laid out otherwise is never taken whole.
    auto& w = work[i];
    w.from = -1;
    w.has_final = false;
    w.percent_known = false;
    uint64_t key = n.measure ? memo.leaf_key(uint32_t(i)) : 1;
    uint64_t expected = i;
    for (auto it = n.children.rbegin(); key != 0 && it != n.children.rend(); ++it) {
      if (*it + 1 != expected) {
        key = 0;
        break;
      }
      key = work[*it].key == 0 ? 0 : mix(key, work[*it].key);
      expected = *it + 1 - work[*it].span;
    }
    w.span = key == 0 ? 1 : uint32_t(i + 1 - expected);
    if (key != 0) key = mix(mix(key, style_key(s)), w.span);
    w.key = key == 0 ? 0 : key | 1;  // never 0 once known
  }
  const LayoutStyle& st = nodes_[root.value].style;
  float rem = st.rem_size.value_or(rem_size);
  Constraints c;
  c.base_width = available.width;
  c.base_height = available.height;
  c.avail_width = AvailableSpace::definite(available.width);
  c.known.width = st.width.resolve(available.width, rem).value_or(available.width);
  c.known.height = st.height.resolve(available.height, rem).value_or(available.height);
  memo.counts = {};
  layout(root.value, c, rem_size, true);
  absolute_.assign(count_, Point{});
  place(root.value);

  // A tree taken whole, node for node, leaves the last layout as it was.
  if (work[root.value].from == int64_t(root.value) && work[root.value].span == count_) return;
  // What the next compute may take.
  auto& next = memo.next;
  auto& measures = memo.next_measures;
  next.resize(count_);
  measures.clear();
  for (size_t i = 0; i < count_; ++i) {
    const Node& n = nodes_[i];
    const auto& w = work[i];
    auto& d = next[i];
    d.key = w.key;
    d.span = w.span;
    d.position = n.position;
    d.size = n.size;
    d.content = n.content;
    d.measures_begin = uint32_t(measures.size());
    if (w.key == 0) {
      d.has_final = false;
    } else if (w.from >= 0) {
      const auto& from = memo.last[size_t(w.from)];
      d.has_final = from.has_final;
      d.final_c = from.final_c;
      d.final_rem = from.final_rem;
      measures.insert(measures.end(), memo.last_measures.begin() + from.measures_begin,
                      memo.last_measures.begin() + from.measures_end);
    } else {
      d.has_final = w.has_final;
      d.final_c = w.final_c;
      d.final_rem = w.final_rem;
      for (const CacheEntry& e : n.cache) measures.push_back({e.c, e.rem, e.size});
    }
    d.measures_end = uint32_t(measures.size());
  }
  std::swap(memo.last, next);
  std::swap(memo.last_measures, measures);
  memo.index_last();
}

void LayoutEngine::place(uint32_t id) {
  // Iteratively, so deep trees cannot exhaust the stack; the list keeps its
  // room from one layout to the next (placing calls nothing that places).
  thread_local std::vector<std::pair<uint32_t, Point>> stack;
  stack.clear();
  stack.emplace_back(id, Point{});
  while (!stack.empty()) {
    auto [n, origin] = stack.back();
    stack.pop_back();
    absolute_[n] = origin + nodes_[n].position;
    for (uint32_t c : nodes_[n].children) stack.emplace_back(c, absolute_[n]);
  }
}

Size LayoutEngine::layout(uint32_t id, const Constraints& given, float rem, bool final) {
  // Equal keys for calls that must give equal results, so the passes of
  // nested containers meet in the cache instead of multiplying.
  Constraints c = given;
  if (c.known.width) c.avail_width = AvailableSpace::definite(*c.known.width);
  Memo* memo = memo_.get();
  auto* w = id < memo->work.size() ? &memo->work[id] : nullptr;
  if (!w || !w->percent_known) {
    nodes_[id].uses_percent = any_percent(nodes_[id].style);
    if (w) w->percent_known = true;
  }
  if (!nodes_[id].uses_percent) c.base_width = c.base_height = std::nullopt;
  if (!final) {
    for (auto& e : nodes_[id].cache)
      if (e.c == c && e.rem == rem) return e.size;
  }
  auto& cache = nodes_[id].cache;
  if (w && w->key != 0)
    if (const auto* done = memo->find(w->key); done && done->span == w->span) {
      if (!final) {
        for (uint32_t m = done->measures_begin; m < done->measures_end; ++m) {
          const auto& e = memo->last_measures[m];
          if (e.c == c && e.rem == rem) {
            if (cache.size() >= 12) cache.erase(cache.begin());
            cache.push_back({c, rem, e.size});
            return e.size;
          }
        }
      } else if (done->has_final && done->final_c == c && done->final_rem == rem) {
        // The whole subtree as it was, each box where its parent put it.
        const size_t first = id + 1 - w->span;
        const size_t from = size_t(done - memo->last.data()) + 1 - w->span;
        for (size_t k = 0; k < w->span; ++k) {
          Node& n = nodes_[first + k];
          const auto& d = memo->last[from + k];
          if (first + k != id) n.position = d.position;
          n.size = d.size;
          n.content = d.content;
          memo->work[first + k].from = int64_t(from + k);
        }
        ++memo->counts.taken;
        return done->size;
      }
    }
  Size s = layout_uncached(id, given, rem, final);
  ++memo->counts.laid_out;
  if (final && w) {
    w->has_final = true;
    w->final_c = c;
    w->final_rem = rem;
  }
  if (cache.size() >= 12) cache.erase(cache.begin());
  cache.push_back({c, rem, s});
  return s;
}

Size LayoutEngine::layout_uncached(uint32_t id, const Constraints& c, float parent_rem, bool final) {
  Node& n = nodes_[id];
  const LayoutStyle& st = n.style;
  const float rem = st.rem_size.value_or(parent_rem);
  auto R = [&](const Length& l, std::optional<float> base) { return l.resolve(base, rem); };

  auto minw = R(st.min_width, c.base_width), maxw = R(st.max_width, c.base_width);
  auto minh = R(st.min_height, c.base_height), maxh = R(st.max_height, c.base_height);
  std::optional<float> w = c.known.width, h = c.known.height;
  if (!w && !c.content_width)
    if (auto v = R(st.width, c.base_width)) w = clamp_to(*v, minw, maxw);
  if (!h && !c.content_height)
    if (auto v = R(st.height, c.base_height)) h = clamp_to(*v, minh, maxh);
  // A measure of a box whose size is known needs nothing of its children.
  if (!final && w && h) return {*w, *h};

  // Percent padding follows the axis it pads.
  const float pl = R(st.padding.left, c.base_width).value_or(0) + st.border.left;
  const float pr = R(st.padding.right, c.base_width).value_or(0) + st.border.right;
  const float pt = R(st.padding.top, c.base_height).value_or(0) + st.border.top;
  const float pb = R(st.padding.bottom, c.base_height).value_or(0) + st.border.bottom;
  const float ph = pl + pr, pv = pt + pb;

  AvailableSpace avail_inner_w = c.avail_width;
  if (avail_inner_w.kind == AvailableSpace::Kind::Definite)
    avail_inner_w.value = std::max(0.f, avail_inner_w.value - ph);

  if (n.measure) {
    auto iw = minus(w, ph), ih = minus(h, pv);
    if (iw) avail_inner_w = AvailableSpace::definite(*iw);
    Size m = (iw && ih) ? Size{*iw, *ih} : n.measure(iw, ih, avail_inner_w);
    Size out{w.value_or(clamp_to(m.width + ph, minw, maxw)), h.value_or(clamp_to(m.height + pv, minh, maxh))};
    if (final) {
      n.size = out;
      n.content = out;
    }
    return out;
  }

  const bool row = st.direction == FlexDirection::Row;
  const bool wrap = st.wrap == FlexWrap::Wrap;
  auto main_of = [&](Size s) { return row ? s.width : s.height; };
  auto cross_of = [&](Size s) { return row ? s.height : s.width; };
  const std::optional<float> inner_w = minus(w, ph), inner_h = minus(h, pv);
  const std::optional<float> inner_main = row ? inner_w : inner_h;
  const std::optional<float> inner_cross = row ? inner_h : inner_w;
  if (inner_w) avail_inner_w = AvailableSpace::definite(*inner_w);
  const float main_gap = R(row ? st.column_gap : st.row_gap, inner_main).value_or(0);
  const float cross_gap = R(row ? st.row_gap : st.column_gap, inner_cross).value_or(0);

  const ScratchLease lease;
  std::vector<Item>& items = (*lease).items;
  items.reserve(n.children.size());
  std::vector<uint32_t>& absolutes = (*lease).absolutes;
  // The automatic minimum: the content's minimum, or the specified size
  // when that is smaller.
  auto automatic_min = [](const Item&, std::optional<float> specified, auto&& measure) {
    // The content's own minimum, whatever size the box asks for.
    float content_min = measure(AvailableSpace::min_content(), true);
    return specified ? std::min(content_min, *specified) : content_min;
  };
  auto pending_min = [&](Item& it) {
    if (!it.min_pending) return;
    it.min_pending = false;
    Constraints cc;
    cc.base_width = inner_w;
    cc.base_height = inner_h;
    (row ? cc.content_width : cc.content_height) = true;
    if (row) {
      cc.known.height = it.cross_for_min;
      cc.avail_width = AvailableSpace::min_content();
    } else {
      cc.known.width = it.cross_for_min;
      cc.avail_width = it.cross_for_min ? AvailableSpace::definite(*it.cross_for_min) : avail_inner_w;
    }
    Size s = layout(it.id, cc, rem, false);
    float content_min = row ? s.width : s.height;
    it.min_main = it.specified ? std::min(content_min, *it.specified) : content_min;
    it.hyp = clamp_to(it.basis, it.min_main, it.max_main);
  };

  // Content sizes along x: a min-content pass propagates, everything else
  // asks for max-content.
  const AvailableSpace content_avail =
      c.avail_width.kind == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content()
                                                             : AvailableSpace::max_content();

  for (uint32_t ch : n.children) {
    const LayoutStyle& cs = nodes_[ch].style;
    if (cs.position == Position::Absolute) {
      absolutes.push_back(ch);
      continue;
    }
    Item it{ch, cs.rem_size.value_or(rem), cs.align_self.value_or(st.align_items)};
    auto CR = [&](const Length& l, std::optional<float> base) { return l.resolve(base, it.rem); };
    float ml = CR(cs.margin.left, inner_w).value_or(0), mr = CR(cs.margin.right, inner_w).value_or(0);
    float mt = CR(cs.margin.top, inner_h).value_or(0), mb = CR(cs.margin.bottom, inner_h).value_or(0);
    it.mm0 = row ? ml : mt;
    it.mm1 = row ? mr : mb;
    it.mc0 = row ? mt : ml;
    it.mc1 = row ? mb : mr;
    it.min_cross = CR(row ? cs.min_height : cs.min_width, inner_cross);
    it.max_cross = CR(row ? cs.max_height : cs.max_width, inner_cross);
    it.cross_known = CR(row ? cs.height : cs.width, inner_cross);
    if (it.cross_known) it.cross_known = clamp_to(*it.cross_known, it.min_cross, it.max_cross);
    if (!it.cross_known && it.align == Align::Stretch && !wrap && inner_cross)
      it.cross_known = clamp_to(std::max(0.f, *inner_cross - it.mc0 - it.mc1), it.min_cross, it.max_cross);

    auto measure_main = [&](AvailableSpace row_avail, bool content_only = false) {
      Constraints cc;
      cc.base_width = inner_w;
      cc.base_height = inner_h;
      (row ? cc.content_width : cc.content_height) = content_only;
      if (row) {
        cc.known.height = it.cross_known;
        cc.avail_width = row_avail;
      } else {
        cc.known.width = it.cross_known;
        cc.avail_width = it.cross_known ? AvailableSpace::definite(*it.cross_known) : avail_inner_w;
      }
      return main_of(layout(ch, cc, rem, false));
    };

    std::optional<float> basis = CR(cs.basis, inner_main);
    std::optional<float> specified = CR(row ? cs.width : cs.height, inner_main);
    if (!basis) basis = specified;
    if (!basis) basis = measure_main(content_avail);
    it.basis = *basis;
    std::optional<float> min_main = CR(row ? cs.min_width : cs.min_height, inner_main);
    it.max_main = CR(row ? cs.max_width : cs.max_height, inner_main).value_or(kInf);
    // With the basis from the content or from the box's own size, the
    // automatic minimum is never above the basis: it matters only when the
    // line shrinks, so it waits until then (it costs a pass over the subtree).
    bool lazy_min = cs.basis.is_auto();
    if (!min_main) {
      Overflow ov = row ? cs.overflow_x : cs.overflow_y;
      if (ov != Overflow::Visible) {
        min_main = 0;
      } else if (!lazy_min) {
        min_main = automatic_min(it, specified, measure_main);
      } else {
        it.min_pending = true;
        it.specified = specified;
        it.cross_for_min = it.cross_known;
      }
    }
    it.min_main = min_main.value_or(0);
    it.hyp = clamp_to(it.basis, it.min_main, it.max_main);
    items.push_back(it);
  }

  // Lines.
  std::vector<std::pair<size_t, size_t>>& lines = (*lease).lines;
  std::optional<float> limit = inner_main;
  if (!limit && row && avail_inner_w.kind == AvailableSpace::Kind::Definite) limit = avail_inner_w.value;
  if (wrap && limit) {
    size_t begin = 0;
    float used = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      float outer = items[i].outer_hyp();
      if (i > begin && used + main_gap + outer > *limit + 1e-3f) {
        lines.emplace_back(begin, i);
        begin = i;
        used = outer;
      } else {
        used += (i > begin ? main_gap : 0) + outer;
      }
    }
    lines.emplace_back(begin, items.size());
  } else {
    lines.emplace_back(0, items.size());
  }

  auto line_hyp = [&](size_t b, size_t e) {
    float s = 0;
    for (size_t i = b; i < e; ++i) s += items[i].outer_hyp();
    return s + (e > b ? main_gap * float(e - b - 1) : 0);
  };
  float container_main;
  if (inner_main) {
    container_main = *inner_main;
  } else {
    container_main = 0;
    for (auto [b, e] : lines) container_main = std::max(container_main, line_hyp(b, e));
    auto lo = row ? minw : minh, hi = row ? maxw : maxh;
    float pad = row ? ph : pv;
    container_main = std::max(0.f, clamp_to(container_main + pad, lo, hi) - pad);
  }

  // Flexible lengths, line by line.
  for (auto [b, e] : lines) {
    if (container_main < line_hyp(b, e))
      for (size_t i = b; i < e; ++i) pending_min(items[i]);
    float sum = line_hyp(b, e);
    bool growing = container_main > sum;
    for (size_t i = b; i < e; ++i) {
      Item& it = items[i];
      const LayoutStyle& cs = nodes_[it.id].style;
      it.main = it.hyp;
      it.frozen = std::abs(container_main - sum) < 1e-4f ||
                  (growing ? (cs.grow <= 0 || it.basis > it.hyp) : (cs.shrink <= 0 || it.basis < it.hyp));
    }
    for (size_t round = 0; round <= e - b; ++round) {
      float used = e > b ? main_gap * float(e - b - 1) : 0;
      float factors = 0;
      bool any = false;
      for (size_t i = b; i < e; ++i) {
        Item& it = items[i];
        const LayoutStyle& cs = nodes_[it.id].style;
        used += it.mm0 + it.mm1 + (it.frozen ? it.main : it.basis);
        if (!it.frozen) {
          any = true;
          factors += growing ? cs.grow : cs.shrink * it.basis;
        }
      }
      if (!any) break;
      float remaining = container_main - used;
      float total = 0;
      for (size_t i = b; i < e; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        const LayoutStyle& cs = nodes_[it.id].style;
        float f = growing ? cs.grow : cs.shrink * it.basis;
        float target = it.basis + (factors > 0 ? remaining * f / factors : 0);
        float clamped = clamp_to(target, it.min_main, it.max_main);
        it.violation = clamped - target;
        total += it.violation;
        it.main = clamped;
      }
      for (size_t i = b; i < e; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (std::abs(total) < 1e-4f || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0))
          it.frozen = true;
      }
    }
  }

  // Cross sizes.
  std::vector<float>& line_cross = (*lease).line_cross;
  line_cross.assign(lines.size(), 0);
  for (size_t l = 0; l < lines.size(); ++l) {
    for (size_t i = lines[l].first; i < lines[l].second; ++i) {
      Item& it = items[i];
      if (it.cross_known) {
        it.cross = *it.cross_known;
      } else {
        Constraints cc;
        cc.base_width = inner_w;
        cc.base_height = inner_h;
        if (row) {
          cc.known.width = it.main;
          cc.avail_width = AvailableSpace::definite(it.main);
        } else {
          cc.known.height = it.main;
          cc.avail_width = avail_inner_w;
        }
        it.cross = clamp_to(cross_of(layout(it.id, cc, rem, false)), it.min_cross, it.max_cross);
      }
      line_cross[l] = std::max(line_cross[l], it.outer_cross());
    }
  }
  if (!wrap && inner_cross) line_cross[0] = *inner_cross;
  float lines_total = 0;
  for (float lc : line_cross) lines_total += lc;
  lines_total += cross_gap * float(lines.size() - 1);
  float container_cross;
  if (inner_cross) {
    container_cross = *inner_cross;
  } else {
    auto lo = row ? minh : minw, hi = row ? maxh : maxw;
    float pad = row ? pv : ph;
    container_cross = std::max(0.f, clamp_to(lines_total + pad, lo, hi) - pad);
  }
  // Lines share the cross space left over.
  float cross_start = 0, cross_between = cross_gap;
  if (wrap) {
    float extra = container_cross - lines_total;
    switch (st.align_content) {
      case Align::End: cross_start = extra; break;
      case Align::Center: cross_start = extra / 2; break;
      case Align::Stretch:
        if (extra > 0)
          for (float& lc : line_cross) lc += extra / float(line_cross.size());
        break;
      case Align::Start: break;
    }
  }
  for (size_t l = 0; l < lines.size(); ++l) {
    for (size_t i = lines[l].first; i < lines[l].second; ++i) {
      Item& it = items[i];
      const LayoutStyle& cs = nodes_[it.id].style;
      bool cross_auto = (row ? cs.height : cs.width).is_auto();
      if (it.align == Align::Stretch && cross_auto)
        it.cross = clamp_to(std::max(0.f, line_cross[l] - it.mc0 - it.mc1), it.min_cross, it.max_cross);
    }
  }

  Size out = row ? Size{container_main + ph, container_cross + pv} : Size{container_cross + ph, container_main + pv};
  if (w) out.width = *w;
  if (h) out.height = *h;
  if (!final) return out;

  // Positions.
  float extent_x = out.width, extent_y = out.height;
  float cross_cursor = cross_start;
  for (size_t l = 0; l < lines.size(); ++l) {
    auto [b, e] = lines[l];
    float used = e > b ? main_gap * float(e - b - 1) : 0;
    for (size_t i = b; i < e; ++i) used += items[i].outer_main();
    float free = container_main - used;
    float k = float(e - b);
    float start = 0, between = main_gap;
    switch (st.justify) {
      case Justify::Start: break;
      case Justify::End: start = free; break;
      case Justify::Center: start = free / 2; break;
      case Justify::SpaceBetween:
        if (k > 1 && free > 0) between += free / (k - 1);
        break;
      case Justify::SpaceAround:
        if (free > 0) {
          start = free / k / 2;
          between += free / k;
        }
        break;
      case Justify::SpaceEvenly:
        if (free > 0) {
          start = free / (k + 1);
          between += free / (k + 1);
        }
        break;
    }
    float cursor = start;
    for (size_t i = b; i < e; ++i) {
      Item& it = items[i];
      cursor += it.mm0;
      float cross_free = line_cross[l] - it.outer_cross();
      float cross_off = it.align == Align::End ? cross_free : it.align == Align::Center ? cross_free / 2 : 0;
      float along = cursor, across = cross_cursor + cross_off + it.mc0;
      Node& cn = nodes_[it.id];
      cn.position = row ? Point{pl + along, pt + across} : Point{pl + across, pt + along};
      Constraints cc;
      cc.base_width = inner_w;
      cc.base_height = inner_h;
      cc.known = row ? Known{it.main, it.cross} : Known{it.cross, it.main};
      cc.avail_width = AvailableSpace::definite(*cc.known.width);
      layout(it.id, cc, rem, true);
      extent_x = std::max(extent_x, cn.position.x + cn.size.width + (row ? it.mm1 : it.mc1) + pr);
      extent_y = std::max(extent_y, cn.position.y + cn.size.height + (row ? it.mc1 : it.mm1) + pb);
      cursor += it.main + it.mm1 + between;
    }
    cross_cursor += line_cross[l] + cross_between;
  }

  // Absolute boxes sit in the padding box.
  const float cb_w = std::max(0.f, out.width - st.border.left - st.border.right);
  const float cb_h = std::max(0.f, out.height - st.border.top - st.border.bottom);
  for (uint32_t ch : absolutes) {
    Node& cn = nodes_[ch];
    const LayoutStyle& cs = cn.style;
    float crem = cs.rem_size.value_or(rem);
    auto CR = [&](const Length& l, std::optional<float> base) { return l.resolve(base, crem); };
    auto left = CR(cs.inset.left, cb_w), right = CR(cs.inset.right, cb_w);
    auto top = CR(cs.inset.top, cb_h), bottom = CR(cs.inset.bottom, cb_h);
    float ml = CR(cs.margin.left, cb_w).value_or(0), mr = CR(cs.margin.right, cb_w).value_or(0);
    float mt = CR(cs.margin.top, cb_h).value_or(0), mb = CR(cs.margin.bottom, cb_h).value_or(0);
    std::optional<float> aw = CR(cs.width, cb_w), ah = CR(cs.height, cb_h);
    if (!aw && left && right) aw = std::max(0.f, cb_w - *left - *right - ml - mr);
    if (!ah && top && bottom) ah = std::max(0.f, cb_h - *top - *bottom - mt - mb);
    auto cminw = CR(cs.min_width, cb_w), cmaxw = CR(cs.max_width, cb_w);
    auto cminh = CR(cs.min_height, cb_h), cmaxh = CR(cs.max_height, cb_h);
    if (aw) aw = clamp_to(*aw, cminw, cmaxw);
    if (ah) ah = clamp_to(*ah, cminh, cmaxh);
    Constraints cc;
    cc.base_width = cb_w;
    cc.base_height = cb_h;
    cc.known = {aw, ah};
    cc.avail_width = AvailableSpace::definite(aw.value_or(std::max(0.f, cb_w - left.value_or(0) - right.value_or(0) - ml - mr)));
    if (!aw || !ah) {
      Size natural = layout(ch, cc, rem, false);
      aw = aw.value_or(natural.width);
      ah = ah.value_or(natural.height);
      cc.known = {aw, ah};
      cc.avail_width = AvailableSpace::definite(*aw);
    }
    float x = left ? st.border.left + *left + ml
              : right ? out.width - st.border.right - *right - mr - *aw
                      : pl + ml;
    float y = top ? st.border.top + *top + mt
              : bottom ? out.height - st.border.bottom - *bottom - mb - *ah
                       : pt + mt;
    cn.position = {x, y};
    layout(ch, cc, rem, true);
  }

  n.size = out;
  n.content = {extent_x, extent_y};
  return out;
}

}  // namespace quibra::toolkit
