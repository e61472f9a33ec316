#pragma once
// The compare view's selection container: a set of items, the focus (the
// end keyboard moves start from) and the anchor (the fixed end of a range).
// It knows no display order; the stage decides which items a click or a key
// covers and hands them here. Focus and anchor may name unselected items.
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/vfs/ids.h"

namespace quibra::view::selection {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;

// One half of one compare-view row.
struct SelectionItem {
  AlignId align;
  SideId side;
  bool operator==(const SelectionItem&) const = default;
};

// One display row of a pair opened inline. It names the row's lines (text)
// or hex row, so it survives a rewrap or a fold change.
struct RowItem {
  FileAlignId pair;
  SideId side;
  std::array<uint32_t, 2> positions{};
  bool operator==(const RowItem&) const = default;
};

namespace detail {
inline size_t mix(size_t h, uint64_t v) {
  // A 64-bit finaliser folded in; plain xor would cancel equal fields.
  v += 0x9e3779b97f4a7c15ull + (static_cast<uint64_t>(h) << 6) + (static_cast<uint64_t>(h) >> 2);
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
  return static_cast<size_t>(v ^ (v >> 31));
}
}  // namespace detail

template <class T>
struct SelectionState {
  std::unordered_set<T> items;
  std::optional<T> focus;
  std::optional<T> anchor;

  void select_only(const T& item) {
    items.clear();
    items.insert(item);
    focus = item;
    anchor = item;
  }

  // The range's items and `item` replace the selection; an anchor already
  // set stays, so the next range extends from the same place.
  template <std::ranges::input_range R>
    requires std::convertible_to<std::ranges::range_reference_t<R>, const T&>
  void select_range(R&& range, const T& item) {
    std::unordered_set<T> fresh;
    if constexpr (std::ranges::sized_range<R>) fresh.reserve(std::ranges::size(range) + 1);
    for (const T& t : range) fresh.insert(t);
    fresh.insert(item);
    items = std::move(fresh);
    focus = item;
    if (!anchor) anchor = item;
  }

  template <std::predicate<const T&> Keep>
  void retain(Keep&& keep) {
    std::erase_if(items, [&](const T& t) { return !keep(t); });
    if (focus && !keep(*focus)) focus.reset();
    if (anchor && !keep(*anchor)) anchor.reset();
  }

  // Moves every item `replace` maps to a successor. The replacements are all
  // collected first, so none is replaced again in the same call.
  template <class Replace>
    requires std::convertible_to<std::invoke_result_t<Replace&, const T&>, std::optional<T>>
  void remap(Replace&& replace) {
    std::vector<std::pair<T, T>> moves;
    for (const T& t : items) {
      if (std::optional<T> r = replace(t)) moves.emplace_back(t, std::move(*r));
    }
    for (auto& [from, to] : moves) {
      items.erase(from);
      items.insert(std::move(to));
    }
    if (focus) {
      if (std::optional<T> r = replace(*focus)) focus = std::move(r);
    }
    if (anchor) {
      if (std::optional<T> r = replace(*anchor)) anchor = std::move(r);
    }
  }

  void clear() {
    items.clear();
    focus.reset();
    anchor.reset();
  }

  // Off when selected, on otherwise; either way focus and anchor follow it.
  void toggle(const T& item) {
    if (!items.erase(item)) items.insert(item);
    focus = item;
    anchor = item;
  }

  bool contains(const T& item) const { return items.contains(item); }
  bool empty() const { return items.empty(); }
};

}  // namespace quibra::view::selection

template <>
struct std::hash<quibra::view::selection::SelectionItem> {
  size_t operator()(const quibra::view::selection::SelectionItem& s) const noexcept {
    using quibra::view::selection::detail::mix;
    return mix(mix(std::hash<quibra::core::model::AlignId>{}(s.align), s.side.value), 0);
  }
};

template <>
struct std::hash<quibra::view::selection::RowItem> {
  size_t operator()(const quibra::view::selection::RowItem& r) const noexcept {
    using quibra::view::selection::detail::mix;
    size_t h = mix(0, r.pair.value);
    h = mix(h, r.side.value);
    return mix(h, (static_cast<uint64_t>(r.positions[0]) << 32) | r.positions[1]);
  }
};
