#pragma once
// Sequence differences over items given as integer ids: equal ids mean equal
// items. Two algorithms:
//   - Myers: the minimal edit script (without a deadline), O((N+M)·D) time in
//     linear space, after the common prefix and suffix are trimmed; no other
//     preprocessing unless `discard_unmatched` asks for it.
//   - Patience: items unique on both sides anchor the alignment (longest
//     increasing run of anchors), the stretches between anchors are treated the
//     same way in turn, and stretches without anchors go to Myers (without
//     the items that occur on one side only, see `discard_unmatched`).
//
// Deadline: once it passes, every stretch not yet solved becomes one change
// (its common prefix and suffix still trimmed). The script stays valid; it is
// only coarser. `DiffResult::deadline_hit` says when that happened.
//
// Edit limit (plain Myers only): a bound on the work instead of the clock, so
// the answer never depends on the machine's load. When the minimal script
// needs more than `max_edits` edits, everything between the common ends is
// one change and `DiffResult::limit_hit` is set; the search then costs
// O((N+M)·max_edits) at most.
//
// Output: equal, delete, insert and replace ops covering both sides in order,
// without gaps. With `group_replaces`, a delete and an insert at the same place
// (either order) are one replace.
//
// Boundary rule (with `compact`), applied to each side in turn: a run of
// changed items slides up and down along equal items, merging with the runs it
// meets, and ends as far down as equal items allow. If on the way it passed a
// place where it sat right against a change of the other side, it settles at
// the last such place instead, so that a delete and an insert stay together.
// Sliding never changes which items count as equal, only where ties go.
//
// Sequences longer than `kMaxItems` are reported as one change between their
// common ends.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/huge_pages.h"

namespace quibra::base::diff {

using Clock = std::chrono::steady_clock;

enum class Algorithm : uint8_t { Myers, Patience };

enum class OpTag : uint8_t { Equal, Delete, Insert, Replace };

// One operation. Equal ops have old_len == new_len; a delete has new_len 0 and
// an insert old_len 0, with the other index naming where it happens.
struct DiffOp {
  OpTag tag = OpTag::Equal;
  uint64_t old_index = 0;
  uint64_t old_len = 0;
  uint64_t new_index = 0;
  uint64_t new_len = 0;

  static constexpr DiffOp equal(uint64_t old_index, uint64_t new_index, uint64_t len) {
    return {OpTag::Equal, old_index, len, new_index, len};
  }
  static constexpr DiffOp del(uint64_t old_index, uint64_t old_len, uint64_t new_index) {
    return {OpTag::Delete, old_index, old_len, new_index, 0};
  }
  static constexpr DiffOp insert(uint64_t old_index, uint64_t new_index, uint64_t new_len) {
    return {OpTag::Insert, old_index, 0, new_index, new_len};
  }
  static constexpr DiffOp replace(uint64_t old_index, uint64_t old_len, uint64_t new_index,
                                  uint64_t new_len) {
    return {OpTag::Replace, old_index, old_len, new_index, new_len};
  }

  constexpr uint64_t old_end() const { return old_index + old_len; }
  constexpr uint64_t new_end() const { return new_index + new_len; }
  constexpr bool operator==(const DiffOp&) const = default;
};

struct DiffOptions {
  Algorithm algorithm = Algorithm::Myers;
  // None: run to the end, however long that takes.
  std::optional<Clock::time_point> deadline;
  bool group_replaces = true;
  bool compact = true;
  // Myers only: items found on one side only are marked changed before the
  // search, which then runs on the rest. The edit count stays minimal and the
  // search gets much faster when many changed items are unique (new lines),
  // but ties may fall differently than in the plain search. Patience always
  // does this for the stretches it hands to Myers.
  bool discard_unmatched = false;
  // Only with Algorithm::Myers and without discard_unmatched.
  std::optional<uint64_t> max_edits;
};

struct DiffResult {
  std::vector<DiffOp> ops;
  bool deadline_hit = false;
  bool limit_hit = false;
};

inline constexpr uint64_t kMaxItems = (uint64_t{1} << 29) - 1;

DiffResult diff_ids(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                    const DiffOptions& options = {});

// Bytes are their own ids.
DiffResult diff_bytes(std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes,
                      const DiffOptions& options = {});

// Items compared by their exact bytes (lines with their breaks, tokens, names).
DiffResult diff_strings(std::span<const std::string_view> old_items,
                        std::span<const std::string_view> new_items,
                        const DiffOptions& options = {});

// Lines of two texts, each line with its break ("\n"; a "\r" before it stays
// part of the line); the last line may lack one. Same as splitting both texts
// and calling diff_strings, without building the line lists.
DiffResult diff_lines(std::string_view old_text, std::string_view new_text,
                      const DiffOptions& options = {});

// Number of deleted plus inserted items.
uint64_t edit_count(std::span<const DiffOp> ops);

// A seeded 64-bit hash of bytes, for interning text items.
uint64_t hash_bytes(std::string_view bytes);

// Gives each distinct item a dense id (0, 1, 2, ... in order of first sight).
// `Hash` returns a 64-bit hash; items are told apart by `Eq`, so colliding
// hashes cost time, never correctness. Item copies are kept as
// representatives: views must outlive the interner.
template <class Item, class Hash, class Eq = std::equal_to<Item>>
class Interner {
 public:
  explicit Interner(size_t expected = 0, Hash hash = {}, Eq eq = {})
      : hash_(std::move(hash)), eq_(std::move(eq)) {
    size_t cap = 16;
    while (cap < expected + expected / 2) cap *= 2;
    allocate(cap);
    items_.reserve(expected);
  }

  uint32_t intern(const Item& item) { return intern_hashed(item, hash_(item)); }

  // For callers that hash in a batch first (and prefetch).
  uint32_t intern_hashed(const Item& item, uint64_t h) {
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.id_plus_one == 0) {
        auto id = static_cast<uint32_t>(items_.size());
        s = Slot{tag(h), id + 1};
        items_.push_back(item);
        if (items_.size() * 10 > (mask_ + 1) * 7) grow();
        return id;
      }
      if (s.tag == tag(h) && eq_(items_[s.id_plus_one - 1], item)) return s.id_plus_one - 1;
    }
  }

  const void* slot_address(uint64_t h) const { return &slots_[h & mask_]; }
  uint32_t size() const { return static_cast<uint32_t>(items_.size()); }

 private:
  // The slot index uses the low bits of the hash; the tag keeps the high
  // ones so most mismatches never touch the item. Eight bytes a slot.
  struct Slot {
    uint32_t tag = 0;
    uint32_t id_plus_one = 0;  // 0: empty
  };
  static uint32_t tag(uint64_t h) { return static_cast<uint32_t>(h >> 32); }

  void allocate(size_t cap) {
    slots_ = SlotTable(cap);
    mask_ = cap - 1;
  }

  void grow() {
    SlotTable old = std::move(slots_);
    allocate(old.size() * 2);
    for (const Slot& s : old) {
      if (s.id_plus_one == 0) continue;
      size_t i = hash_(items_[s.id_plus_one - 1]) & mask_;
      while (slots_[i].id_plus_one != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  using SlotTable = std::vector<Slot, HugePageAllocator<Slot>>;
  Hash hash_;
  Eq eq_;
  SlotTable slots_;
  size_t mask_ = 0;
  std::vector<Item, HugePageAllocator<Item>> items_;
};

// Any items: interned through `hash` and `eq`, then diffed by id.
template <class T, class Hash, class Eq = std::equal_to<T>>
DiffResult diff_items(std::span<const T> old_items, std::span<const T> new_items, Hash hash,
                      const DiffOptions& options = {}, Eq eq = {}) {
  Interner<T, Hash, Eq> interner(std::max(old_items.size(), new_items.size()), std::move(hash),
                                 std::move(eq));
  std::vector<uint32_t> a(old_items.size()), b(new_items.size());
  for (size_t i = 0; i < old_items.size(); ++i) a[i] = interner.intern(old_items[i]);
  for (size_t i = 0; i < new_items.size(); ++i) b[i] = interner.intern(new_items[i]);
  return diff_ids(a, b, options);
}

}  // namespace quibra::base::diff
