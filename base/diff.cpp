#include "base/diff.h"

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/invariant.h"

namespace quibra::base::diff {
namespace {

template <class T>
using BigVec = std::vector<T, HugePageAllocator<T>>;

const uint64_t kSeed = [] {
  std::random_device rd;
  return (uint64_t{rd()} << 32) ^ rd();
}();

class Deadline {
 public:
  explicit Deadline(std::optional<Clock::time_point> at) : at_(at) {}

  bool passed() {
    if (hit_) return true;
    if (!at_) return false;
    hit_ = Clock::now() >= *at_;
    return hit_;
  }
  // Reads the clock only every 32nd call: for loops over many small pieces.
  bool passed_sometimes() {
    if (hit_ || !at_) return hit_;
    if ((++calls_ & 31) != 1) return false;
    return passed();
  }
  bool hit() const { return hit_; }

 private:
  std::optional<Clock::time_point> at_;
  bool hit_ = false;
  uint32_t calls_ = 0;
};

// Both solvers only mark changed items; what stays unmarked pairs up in order.
struct Marks {
  uint8_t* ca;
  uint8_t* cb;
  void change(int32_t a0, int32_t a1, int32_t b0, int32_t b1) const {
    std::fill(ca + a0, ca + a1, uint8_t{1});
    std::fill(cb + b0, cb + b1, uint8_t{1});
  }
};

// The furthest-reaching paths of Myers' search, as long as the longest
// stretch searched so far. Not cleared up front: see the band clearing in
// split, which is also why one pair can serve one search after another.
class RawBuffer {
 public:
  RawBuffer() = default;
  explicit RawBuffer(size_t n) : p_(static_cast<int32_t*>(huge_alloc(n * sizeof(int32_t)))), n_(n) {
    if (!p_) throw std::bad_alloc();
  }
  RawBuffer(RawBuffer&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  RawBuffer& operator=(RawBuffer&& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    return *this;
  }
  ~RawBuffer() { huge_free(p_, n_ * sizeof(int32_t)); }
  int32_t* data() { return p_; }
  size_t size() const { return n_; }

 private:
  int32_t* p_ = nullptr;
  size_t n_ = 0;
};
struct PathBuffers {
  RawBuffer v1, v2;
};

class Myers {
 public:
  Myers(const uint32_t* a, const uint32_t* b, Marks marks, Deadline& deadline)
      : a_(a), b_(b), marks_(marks), deadline_(deadline), buffers_(own_) {}
  // With buffers lent by a caller that runs many searches.
  Myers(const uint32_t* a, const uint32_t* b, Marks marks, Deadline& deadline, PathBuffers& buffers)
      : a_(a), b_(b), marks_(marks), deadline_(deadline), buffers_(buffers) {}

  void solve(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    for (;;) {
      while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
      while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
      if (a0 == a1 || b0 == b1 || deadline_.hit()) break;
      int32_t sx = 0, sy = 0, edits = 0;
      if (!split(a0, a1 - a0, b0, b1 - b0, INT32_MAX, sx, sy, edits)) break;
      // The left part holds at most half the edits, so this recursion stays
      // logarithmic; the right part loops.
      solve(a0, a0 + sx, b0, b0 + sy);
      a0 += sx;
      b0 += sy;
    }
    marks_.change(a0, a1, b0, b1);
  }

  // False when the stretch needs more than `max_edits` edits: the stretch is
  // then one change. Only the first split needs the bound: it finds the
  // stretch's whole edit count, which also bounds every later split.
  bool solve_within(int32_t a0, int32_t a1, int32_t b0, int32_t b1, uint64_t max_edits) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
    const auto n = static_cast<uint64_t>(a1 - a0), m = static_cast<uint64_t>(b1 - b0);
    if (n == 0 || m == 0) {
      marks_.change(a0, a1, b0, b1);
      return n + m <= max_edits;
    }
    if ((n > m ? n - m : m - n) > max_edits) {
      marks_.change(a0, a1, b0, b1);
      return false;
    }
    // A script of D edits meets in round (D + 1) / 2.
    const auto rounds = static_cast<int32_t>(std::min<uint64_t>(max_edits / 2 + 2, INT32_MAX));
    int32_t sx = 0, sy = 0, edits = 0;
    const bool met = split(a0, a1 - a0, b0, b1 - b0, rounds, sx, sy, edits);
    if (!met || static_cast<uint64_t>(edits) > max_edits) {
      marks_.change(a0, a1, b0, b1);
      // An unmet search means nothing in common (n + m edits), the round
      // bound or the deadline; only the last one leaves the count open.
      if (deadline_.hit()) return true;
      return met ? false : n + m <= max_edits;
    }
    solve(a0, a0 + sx, b0, b0 + sy);
    solve(a0 + sx, a1, b0 + sy, b1);
    return true;
  }

 private:
  // Bisects the edit graph of a[a0, a0+n) × b[b0, b0+m) where a forward and a
  // backward furthest-reaching path meet; (sx, sy) is the meeting point.
  // False when there is nothing in common or the deadline passed: then the
  // whole stretch is one change.
  // At most `rounds` rounds of the search; `edits` is the stretch's edit
  // count when the paths meet.
  bool split(int32_t a0, int32_t n, int32_t b0, int32_t m, int32_t rounds, int32_t& sx, int32_t& sy,
             int32_t& edits) {
    const uint32_t* A = a_ + a0;
    const uint32_t* B = b_ + b0;
    const int32_t max_d = (n + m + 1) / 2;
    const int32_t off = max_d + 1;
    const int32_t len = 2 * max_d + 3;
    if (buffers_.v1.size() < static_cast<size_t>(len)) {
      buffers_.v1 = RawBuffer(len);
      buffers_.v2 = RawBuffer(len);
    }
    int32_t* v1 = buffers_.v1.data();
    int32_t* v2 = buffers_.v2.data();
    // Only the band of diagonals [-(d+1), d+1] is ever read, so it is
    // cleared as it widens instead of all at once: a split that ends early
    // costs what it searched, not the stretch's length.
    v1[off - 1] = v1[off] = v2[off - 1] = v2[off] = -1;
    v1[off + 1] = v2[off + 1] = 0;
    const int32_t delta = n - m;
    const bool front = (delta & 1) != 0;
    // Diagonals that ran off the graph are left out of later rounds.
    int32_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const int32_t last = std::min(max_d, rounds);
    for (int32_t d = 0; d < last; ++d) {
      if ((d & 15) == 0 && deadline_.passed()) return false;
      if (d > 0) v1[off - d - 1] = v1[off + d + 1] = v2[off - d - 1] = v2[off + d + 1] = -1;
      for (int32_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const int32_t i = off + k1;
        int32_t x1 = (k1 == -d || (k1 != d && v1[i - 1] < v1[i + 1])) ? v1[i + 1] : v1[i - 1] + 1;
        int32_t y1 = x1 - k1;
        while (x1 < n && y1 < m && A[x1] == B[y1]) ++x1, ++y1;
        v1[i] = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // Backward diagonals beyond d - 1 are not searched yet.
          const int32_t k2 = delta - k1;
          const int32_t j = off + k2;
          if (k2 >= 1 - d && k2 <= d - 1 && v2[j] != -1 && x1 >= n - v2[j]) {
            sx = x1;
            sy = y1;
            edits = 2 * d - 1;
            return true;
          }
        }
      }
      for (int32_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const int32_t i = off + k2;
        int32_t x2 = (k2 == -d || (k2 != d && v2[i - 1] < v2[i + 1])) ? v2[i + 1] : v2[i - 1] + 1;
        int32_t y2 = x2 - k2;
        while (x2 < n && y2 < m && A[n - x2 - 1] == B[m - y2 - 1]) ++x2, ++y2;
        v2[i] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const int32_t k1 = delta - k2;
          const int32_t j = off + k1;
          if (k1 >= -d && k1 <= d && v1[j] != -1) {
            const int32_t x1 = v1[j];
            if (x1 >= n - x2) {
              sx = x1;
              sy = x1 - (delta - k2);
              edits = 2 * d;
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  const uint32_t* a_;
  const uint32_t* b_;
  Marks marks_;
  Deadline& deadline_;
  PathBuffers own_;
  PathBuffers& buffers_;
};

// The lists of the search without unmatched items, kept by a caller that
// runs many of them so that they keep their room.
struct UnmatchedScratch {
  BigVec<uint32_t> ka, kb;
  BigVec<int32_t> ia, ib;
  BigVec<uint8_t> ma, mb;
  PathBuffers paths;
};

// Items that occur only on one side can never be equal, so they are marked
// changed up front and Myers runs on the rest: the same number of edits,
// found in far less time when most changed items are unique. `in_a(id)` and
// `in_b(id)` say whether an id occurs in the a or b stretch.
template <class InA, class InB>
void myers_without_unmatched(const uint32_t* a, const uint32_t* b, Marks marks, Deadline& deadline,
                             int32_t a0, int32_t a1, int32_t b0, int32_t b1, InA in_a, InB in_b,
                             UnmatchedScratch& scratch) {
  BigVec<uint32_t>& ka = scratch.ka;
  BigVec<uint32_t>& kb = scratch.kb;
  BigVec<int32_t>& ia = scratch.ia;
  BigVec<int32_t>& ib = scratch.ib;
  ka.clear();
  kb.clear();
  ia.clear();
  ib.clear();
  ka.reserve(static_cast<size_t>(a1 - a0));
  ia.reserve(static_cast<size_t>(a1 - a0));
  kb.reserve(static_cast<size_t>(b1 - b0));
  ib.reserve(static_cast<size_t>(b1 - b0));
  auto keep = [](const uint32_t* s, int32_t lo, int32_t hi, auto in_other, uint8_t* mark,
                 BigVec<uint32_t>& kept, BigVec<int32_t>& at) {
    for (int32_t i = lo; i < hi; ++i) {
      if (in_other(s[i])) {
        kept.push_back(s[i]);
        at.push_back(i);
      } else {
        mark[i] = 1;
      }
    }
  };
  keep(a, a0, a1, in_b, marks.ca, ka, ia);
  keep(b, b0, b1, in_a, marks.cb, kb, ib);
  if (ka.size() == static_cast<size_t>(a1 - a0) && kb.size() == static_cast<size_t>(b1 - b0)) {
    Myers(a, b, marks, deadline, scratch.paths).solve(a0, a1, b0, b1);
    return;
  }
  const auto na = static_cast<int32_t>(ka.size()), nb = static_cast<int32_t>(kb.size());
  BigVec<uint8_t>& ma = scratch.ma;
  BigVec<uint8_t>& mb = scratch.mb;
  ma.assign(static_cast<size_t>(na), 0);
  mb.assign(static_cast<size_t>(nb), 0);
  Myers(ka.data(), kb.data(), Marks{ma.data(), mb.data()}, deadline, scratch.paths).solve(0, na, 0, nb);
  for (int32_t k = 0; k < na; ++k)
    if (ma[k]) marks.ca[ia[k]] = 1;
  for (int32_t k = 0; k < nb; ++k)
    if (mb[k]) marks.cb[ib[k]] = 1;
}

struct PatienceRange {
  int32_t a0, a1, b0, b1;
};
struct PatienceAnchor {
  int32_t a, b;
};
struct PatienceEntry {
  uint32_t stamp = 0;
  uint8_t count_a = 0;
  uint8_t count_b = 0;
  int32_t pos_b = 0;
};

// What a patience search works in. A thread keeps one set for small inputs
// (see `diff_ids`), so that a run of small diffs allocates nothing after
// the first: the entries carry the stamp of the pass that wrote them, so
// old entries read as empty without clearing the table.
struct PatienceLists {
  BigVec<PatienceEntry> table;
  uint32_t stamp = 0;
  BigVec<PatienceRange> work;
  BigVec<PatienceAnchor> candidates, anchors;
  BigVec<int32_t> tails, back;
  UnmatchedScratch unmatched;
  BigVec<uint8_t> mark_a, mark_b;
};

class Patience {
 public:
  // Ids must be below `id_bound`.
  Patience(const uint32_t* a, const uint32_t* b, Marks marks, Deadline& deadline, uint32_t id_bound,
           PatienceLists& lists)
      : a_(a),
        b_(b),
        marks_(marks),
        deadline_(deadline),
        table_(lists.table),
        stamp_(lists.stamp),
        candidates_(lists.candidates),
        anchors_(lists.anchors),
        tails_(lists.tails),
        back_(lists.back),
        work_(lists.work),
        unmatched_(lists.unmatched) {
    if (table_.size() < id_bound) table_.resize(id_bound);
  }

  void solve(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    // An explicit stack: nested stretches can be as deep as the input is long.
    BigVec<Range>& work = work_;
    work.clear();
    work.push_back({a0, a1, b0, b1});
    while (!work.empty()) {
      Range r = work.back();
      work.pop_back();
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a0] == b_[r.b0]) ++r.a0, ++r.b0;
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a1 - 1] == b_[r.b1 - 1]) --r.a1, --r.b1;
      if (r.a0 == r.a1 || r.b0 == r.b1 || deadline_.passed_sometimes()) {
        marks_.change(r.a0, r.a1, r.b0, r.b1);
        continue;
      }
      bool common = find_anchors(r);
      if (anchors_.empty()) {
        if (common) {
          // The counts of this stretch are still in the table.
          auto in_a = [this](uint32_t id) { return seen(id).count_a != 0; };
          auto in_b = [this](uint32_t id) { return seen(id).count_b != 0; };
          myers_without_unmatched(a_, b_, marks_, deadline_, r.a0, r.a1, r.b0, r.b1, in_a, in_b, unmatched_);
        } else {
          marks_.change(r.a0, r.a1, r.b0, r.b1);
        }
        continue;
      }
      int32_t pa = r.a0, pb = r.b0;
      for (const Anchor& an : anchors_) {
        if (pa < an.a || pb < an.b) work.push_back({pa, an.a, pb, an.b});
        pa = an.a + 1;
        pb = an.b + 1;
      }
      if (pa < r.a1 || pb < r.b1) work.push_back({pa, r.a1, pb, r.b1});
    }
  }

 private:
  using Range = PatienceRange;
  using Anchor = PatienceAnchor;
  using Entry = PatienceEntry;

  Entry seen(uint32_t id) const {
    const Entry& e = table_[id];
    return e.stamp == stamp_ ? e : Entry{};
  }

  Entry& entry(uint32_t id) {
    Entry& e = table_[id];
    if (e.stamp != stamp_) e = Entry{stamp_, 0, 0, 0};
    return e;
  }

  // Fills anchors_ with the longest run of items unique on both sides whose
  // positions increase on both; says whether the sides share any item at all.
  bool find_anchors(const Range& r) {
    if (++stamp_ == 0) {
      std::fill(table_.begin(), table_.end(), Entry{});
      stamp_ = 1;
    }
    for (int32_t i = r.a0; i < r.a1; ++i) {
      Entry& e = entry(a_[i]);
      if (e.count_a < 2) ++e.count_a;
    }
    bool common = false;
    for (int32_t j = r.b0; j < r.b1; ++j) {
      Entry& e = entry(b_[j]);
      if (e.count_b < 2) ++e.count_b;
      e.pos_b = j;
      common |= e.count_a != 0;
    }
    candidates_.clear();
    // The first stretch is the longest: the lists grow once, to its length.
    const auto most = static_cast<size_t>(std::min(r.a1 - r.a0, r.b1 - r.b0));
    candidates_.reserve(most);
    for (int32_t i = r.a0; i < r.a1; ++i) {
      const Entry& e = table_[a_[i]];
      if (e.count_a == 1 && e.count_b == 1) candidates_.push_back({i, e.pos_b});
    }
    anchors_.clear();
    if (candidates_.empty()) return common;

    // Patience sorting: tails_[k] ends the best increasing run of length k+1.
    const auto count = static_cast<int32_t>(candidates_.size());
    tails_.clear();
    tails_.reserve(candidates_.size());
    anchors_.reserve(candidates_.size());
    back_.resize(count);
    for (int32_t c = 0; c < count; ++c) {
      const int32_t pos = candidates_[c].b;
      size_t k;
      if (tails_.empty() || candidates_[tails_.back()].b < pos) {
        k = tails_.size();
        tails_.push_back(c);
      } else {
        k = std::partition_point(tails_.begin(), tails_.end(),
                                 [&](int32_t t) { return candidates_[t].b < pos; }) -
            tails_.begin();
        tails_[k] = c;
      }
      back_[c] = k == 0 ? -1 : tails_[k - 1];
    }
    for (int32_t c = tails_.back(); c >= 0; c = back_[c]) anchors_.push_back(candidates_[c]);
    std::reverse(anchors_.begin(), anchors_.end());
    return true;
  }

  const uint32_t* a_;
  const uint32_t* b_;
  Marks marks_;
  Deadline& deadline_;
  BigVec<Entry>& table_;
  uint32_t& stamp_;
  BigVec<Anchor>& candidates_;
  BigVec<Anchor>& anchors_;
  BigVec<int32_t>& tails_;
  BigVec<int32_t>& back_;
  BigVec<Range>& work_;
  UnmatchedScratch& unmatched_;
};

// Slides the change runs of one side (see the header). `ch` and `other` have
// a zero before index 0 and at index n (m).
void compact_side(const uint32_t* ids, uint8_t* ch, int32_t n, const uint8_t* other) {
  int32_t i = 0;
  // j: where, on the other side, the first unchanged item at or after i pairs.
  int32_t j = 0;
  while (other[j]) ++j;
  auto next_j = [&] {
    ++j;
    while (other[j]) ++j;
  };
  auto prev_j = [&] {
    --j;
    while (other[j]) --j;
  };
  for (;;) {
    while (i < n && !ch[i]) {
      ++i;
      next_j();
    }
    if (i == n) return;
    int32_t start = i;
    while (ch[i]) ++i;
    int32_t before;
    int32_t settle;
    do {
      before = i - start;
      while (start > 0 && ids[start - 1] == ids[i - 1]) {
        ch[--start] = 1;
        ch[--i] = 0;
        while (ch[start - 1]) --start;
        prev_j();
      }
      settle = other[j - 1] ? i : n + 1;
      while (i < n && ids[start] == ids[i]) {
        ch[start++] = 0;
        ch[i++] = 1;
        while (ch[i]) ++i;
        next_j();
        if (other[j - 1]) settle = i;
      }
    } while (before != i - start);
    while (settle < i) {
      ch[--start] = 1;
      ch[--i] = 0;
      prev_j();
    }
  }
}

std::vector<DiffOp> ops_from_marks(const uint8_t* ca, int32_t n, const uint8_t* cb, int32_t m,
                                   bool group) {
  std::vector<DiffOp> ops;
  int32_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !ca[i] && !cb[j]) {
      const int32_t si = i, sj = j;
      while (i < n && j < m && !ca[i] && !cb[j]) ++i, ++j;
      ops.push_back(DiffOp::equal(si, sj, i - si));
      continue;
    }
    const int32_t si = i, sj = j;
    while (i < n && ca[i]) ++i;
    while (j < m && cb[j]) ++j;
    if (i > si && j > sj && group) {
      ops.push_back(DiffOp::replace(si, i - si, sj, j - sj));
      continue;
    }
    if (i > si) ops.push_back(DiffOp::del(si, i - si, sj));
    if (j > sj) ops.push_back(DiffOp::insert(i, sj, j - sj));
  }
  return ops;
}

struct IdHash {
  uint64_t operator()(uint32_t id) const { return XXH3_64bits_withSeed(&id, sizeof id, kSeed); }
};

// Renumbers ids densely when they are spread too widely for a table by id.
uint32_t dense_ids(std::span<const uint32_t> a, std::span<const uint32_t> b, BigVec<uint32_t>& ra,
                   BigVec<uint32_t>& rb) {
  uint32_t max_id = 0;
  for (uint32_t v : a) max_id = std::max(max_id, v);
  for (uint32_t v : b) max_id = std::max(max_id, v);
  if (max_id < 2 * (a.size() + b.size()) + 1024) return max_id + 1;
  Interner<uint32_t, IdHash> interner(a.size() + b.size());
  ra.resize(a.size());
  rb.resize(b.size());
  for (size_t i = 0; i < a.size(); ++i) ra[i] = interner.intern(a[i]);
  for (size_t i = 0; i < b.size(); ++i) rb[i] = interner.intern(b[i]);
  return interner.size();
}

}  // namespace

uint64_t hash_bytes(std::string_view bytes) {
  return XXH3_64bits_withSeed(bytes.data(), bytes.size(), kSeed);
}

uint64_t edit_count(std::span<const DiffOp> ops) {
  uint64_t total = 0;
  for (const DiffOp& op : ops) {
    if (op.tag != OpTag::Equal) total += op.old_len + op.new_len;
  }
  return total;
}

DiffResult diff_ids(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                    const DiffOptions& options) {
  const size_t n = old_ids.size(), m = new_ids.size();
  size_t prefix = 0;
  while (prefix < n && prefix < m && old_ids[prefix] == new_ids[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         old_ids[n - 1 - suffix] == new_ids[m - 1 - suffix])
    ++suffix;
  const size_t cn = n - prefix - suffix, cm = m - prefix - suffix;

  DiffResult result;
  if (n > kMaxItems || m > kMaxItems || cn == 0 || cm == 0) {
    // Nothing to search: at most one change between the common ends.
    result.limit_hit = options.max_edits && (cn == 0 || cm == 0 ? cn + cm > *options.max_edits : true);
    if (prefix) result.ops.push_back(DiffOp::equal(0, 0, prefix));
    if (cn && cm && options.group_replaces) {
      result.ops.push_back(DiffOp::replace(prefix, cn, prefix, cm));
    } else {
      if (cn) result.ops.push_back(DiffOp::del(prefix, cn, prefix));
      if (cm) result.ops.push_back(DiffOp::insert(prefix + cn, prefix, cm));
    }
    if (suffix) result.ops.push_back(DiffOp::equal(n - suffix, m - suffix, suffix));
    return result;
  }

  // Small inputs work in the thread's lists, kept from one call to the next
  // (and never larger than such an input needs); large ones in their own.
  constexpr size_t kKeptItems = 8192;
  thread_local PatienceLists kept;
  thread_local bool kept_busy = false;
  std::optional<PatienceLists> own;
  const bool keep = n + m <= kKeptItems && !kept_busy;
  PatienceLists& lists = keep ? kept : own.emplace();
  if (keep) kept_busy = true;
  struct Release {
    bool on;
    ~Release() {
      if (on) kept_busy = false;
    }
  } release{keep};

  // Marks with a zero guard on each end, for the compaction's scans.
  BigVec<uint8_t>& mark_a = lists.mark_a;
  BigVec<uint8_t>& mark_b = lists.mark_b;
  mark_a.assign(n + 2, 0);
  mark_b.assign(m + 2, 0);
  uint8_t* ca = mark_a.data() + 1;
  uint8_t* cb = mark_b.data() + 1;
  Deadline deadline(options.deadline);
  const auto ia = static_cast<int32_t>(cn), ib = static_cast<int32_t>(cm);
  auto mid_a = old_ids.subspan(prefix, cn), mid_b = new_ids.subspan(prefix, cm);
  Marks marks{ca + prefix, cb + prefix};
  QUIBRA_INVARIANT(!options.max_edits || (options.algorithm == Algorithm::Myers && !options.discard_unmatched),
                   "invariant: an edit limit is for the plain Myers search");
  if (options.max_edits) {
    result.limit_hit = !Myers(mid_a.data(), mid_b.data(), marks, deadline).solve_within(0, ia, 0, ib, *options.max_edits);
  } else if (options.algorithm == Algorithm::Myers && !options.discard_unmatched) {
    Myers(mid_a.data(), mid_b.data(), marks, deadline).solve(0, ia, 0, ib);
  } else {
    BigVec<uint32_t> ra, rb;
    const uint32_t bound = dense_ids(mid_a, mid_b, ra, rb);
    const uint32_t* pa = ra.empty() ? mid_a.data() : ra.data();
    const uint32_t* pb = rb.empty() ? mid_b.data() : rb.data();
    if (options.algorithm == Algorithm::Patience) {
      Patience(pa, pb, marks, deadline, bound, lists).solve(0, ia, 0, ib);
    } else {
      BigVec<uint8_t> occurs(bound, 0);  // bit 0: in a, bit 1: in b
      for (int32_t i = 0; i < ia; ++i) occurs[pa[i]] |= 1;
      for (int32_t j = 0; j < ib; ++j) occurs[pb[j]] |= 2;
      auto in_a = [&](uint32_t id) { return (occurs[id] & 1) != 0; };
      auto in_b = [&](uint32_t id) { return (occurs[id] & 2) != 0; };
      myers_without_unmatched(pa, pb, marks, deadline, 0, ia, 0, ib, in_a, in_b, lists.unmatched);
    }
  }
  result.deadline_hit = deadline.hit();

  if (options.compact) {
    compact_side(old_ids.data(), ca, static_cast<int32_t>(n), cb);
    compact_side(new_ids.data(), cb, static_cast<int32_t>(m), ca);
  }
  result.ops = ops_from_marks(ca, static_cast<int32_t>(n), cb, static_cast<int32_t>(m),
                              options.group_replaces);
  return result;
}

DiffResult diff_bytes(std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes,
                      const DiffOptions& options) {
  BigVec<uint32_t> a(old_bytes.begin(), old_bytes.end());
  BigVec<uint32_t> b(new_bytes.begin(), new_bytes.end());
  return diff_ids(a, b, options);
}

namespace {
struct TextHash {
  uint64_t operator()(std::string_view s) const { return hash_bytes(s); }
};
using TextInterner = Interner<std::string_view, TextHash>;

// Interns a stream of items, hashing each a few items before probing for it
// with its table slot prefetched: on large inputs the probes are what costs.
class Feeder {
 public:
  Feeder(TextInterner& interner, BigVec<uint32_t>& ids) : interner_(interner), ids_(ids) {}

  void push(std::string_view item) {
    const uint64_t h = hash_bytes(item);
    __builtin_prefetch(interner_.slot_address(h));
    if (count_ == kAhead) {
      Pending& p = ring_[head_];
      ids_.push_back(interner_.intern_hashed(p.item, p.hash));
      p = {item, h};
      head_ = (head_ + 1) % kAhead;
    } else {
      ring_[(head_ + count_++) % kAhead] = {item, h};
    }
  }

  void finish() {
    for (; count_ > 0; --count_, head_ = (head_ + 1) % kAhead)
      ids_.push_back(interner_.intern_hashed(ring_[head_].item, ring_[head_].hash));
  }

 private:
  static constexpr size_t kAhead = 16;
  struct Pending {
    std::string_view item;
    uint64_t hash;
  };
  TextInterner& interner_;
  BigVec<uint32_t>& ids_;
  Pending ring_[kAhead];
  size_t head_ = 0, count_ = 0;
};

void intern_lines(TextInterner& interner, std::string_view text, BigVec<uint32_t>& ids) {
  ids.reserve(text.size() / 24 + 16);
  Feeder feed(interner, ids);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* nl = std::memchr(p, '\n', end - p);
    const char* e = nl ? static_cast<const char*>(nl) + 1 : end;
    feed.push({p, static_cast<size_t>(e - p)});
    p = e;
  }
  feed.finish();
}
}  // namespace

DiffResult diff_strings(std::span<const std::string_view> old_items,
                        std::span<const std::string_view> new_items, const DiffOptions& options) {
  TextInterner interner(std::max(old_items.size(), new_items.size()));
  BigVec<uint32_t> a, b;
  a.reserve(old_items.size());
  b.reserve(new_items.size());
  for (auto* side : {&old_items, &new_items}) {
    Feeder feed(interner, side == &old_items ? a : b);
    for (std::string_view item : *side) feed.push(item);
    feed.finish();
  }
  return diff_ids(a, b, options);
}

DiffResult diff_lines(std::string_view old_text, std::string_view new_text,
                      const DiffOptions& options) {
  TextInterner interner(std::max(old_text.size(), new_text.size()) / 32);
  BigVec<uint32_t> a, b;
  intern_lines(interner, old_text, a);
  intern_lines(interner, new_text, b);
  return diff_ids(a, b, options);
}

}  // namespace quibra::base::diff
