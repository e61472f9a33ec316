#pragma once
// What the file and folder splices share: sorted-list positions by name,
// path table entries, one row's removal and statuses for new pairings.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "core/session/aligned.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run::splice {

inline const std::string& no_name() {
  static const std::string empty;
  return empty;
}

// A pairing's name: its left item's, else its right item's, else empty.
inline const std::string& pairing_name(const model::Session& s, FileAlignId id) {
  const model::FileAlign& a = s.file_align(id);
  if (a.sides[0]) return s.sides[0].file(*a.sides[0]).name_bytes();
  if (a.sides[1]) return s.sides[1].file(*a.sides[1]).name_bytes();
  return no_name();
}
inline const std::string& pairing_name(const model::Session& s, FolderAlignId id) {
  const model::FolderAlign& a = s.folder_align(id);
  if (a.sides[0]) return s.sides[0].folder(*a.sides[0]).name_bytes();
  if (a.sides[1]) return s.sides[1].folder(*a.sides[1]).name_bytes();
  return no_name();
}

// The first position whose pairing name is not less than `name`.
template <class Id>
size_t lower_bound_by_name(const std::vector<Id>& list, std::string_view name, const model::Session& s) {
  auto it = std::partition_point(list.begin(), list.end(),
                                 [&](Id id) { return std::string_view(pairing_name(s, id)) < name; });
  return static_cast<size_t>(it - list.begin());
}

// Where `id` is in a list kept by pairing name; the list's size when absent.
// The search by name finds it unless its name changed since it was placed;
// then one pass over the list does.
template <class Id>
size_t index_of(const std::vector<Id>& list, Id id, std::string_view name, const model::Session& s) {
  for (size_t i = lower_bound_by_name(list, name, s); i < list.size() && pairing_name(s, list[i]) == name; ++i)
    if (list[i] == id) return i;
  auto it = std::find(list.begin(), list.end(), id);
  return static_cast<size_t>(it - list.begin());
}

inline const std::string& item_name(const model::SessionSide& side, FileId id) { return side.file(id).name_bytes(); }
inline const std::string& item_name(const model::SessionSide& side, FolderId id) {
  return side.folder(id).name_bytes();
}

// The first position in a folder's item list whose name is not less than `name`.
template <class Id>
size_t lower_bound_items(const std::vector<Id>& list, std::string_view name, const model::SessionSide& side) {
  auto it = std::partition_point(list.begin(), list.end(),
                                 [&](Id id) { return std::string_view(item_name(side, id)) < name; });
  return static_cast<size_t>(it - list.begin());
}

// Takes `id`, named `name` when it was placed, out of a folder's item list.
template <class Id>
void remove_item(std::vector<Id>& list, Id id, std::string_view name, const model::SessionSide& side) {
  size_t i = lower_bound_items(list, name, side);
  while (i < list.size() && list[i] != id && item_name(side, list[i]) == name) ++i;
  if (i >= list.size() || list[i] != id) i = static_cast<size_t>(std::find(list.begin(), list.end(), id) - list.begin());
  if (i < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(i));
}

template <class Id>
void enter_path(scan::PathTable& paths, PathIndex<Id>& by_path, Id id, const Path& path) {
  paths.set(id.index(), path);
  by_path.insert_or_assign(paths.bytes(id.index()), id);
}

// The id's path leaves the lookup; the table keeps it (ids are never reused).
template <class Id>
void forget_path(const scan::PathTable& paths, PathIndex<Id>& by_path, Id id) {
  if (id.index() >= paths.size()) return;
  auto it = by_path.find(paths.bytes(id.index()));
  if (it != by_path.end() && it->second == id) by_path.erase(it);
}

// The pair's row leaves the index and the roll; its content rows are collapsed already.
inline void remove_file_row(aligned::AlignedRowIndex& rows, model::Session& s, FileAlignId pair) {
  const auto live = rows.file_row(pair);
  if (!live) return;
  rows.retire_file_row(pair);
  if (auto roll = aligned::remove_row(s.roll, *live)) s.roll = std::move(*roll);
}

// Provisional statuses for pairings appended since the statuses were last
// computed, as their rows are first marked: the statuses are recomputed once
// the splices of a change are done.
inline void cover_statuses(const model::Session& s, align::SessionStatuses& st) {
  for (size_t i = st.files.size(); i < s.file_aligns.size(); ++i) {
    const model::FileAlign& fa = s.file_aligns[i];
    st.files.push_back(fa.ghost ? model::PairStatus::Moved : align::file_pair_disk_status(s, fa.sides));
  }
  for (size_t i = st.folders.size(); i < s.folder_aligns.size(); ++i) {
    const model::FolderAlign& fa = s.folder_aligns[i];
    st.folders.push_back(fa.ghost                          ? model::PairStatus::Moved
                         : fa.sides[0] && !fa.sides[1]     ? model::PairStatus::LeftOnly
                         : !fa.sides[0] && fa.sides[1]     ? model::PairStatus::RightOnly
                                                           : model::PairStatus::Identical);
  }
  st.summaries.resize(s.folder_aligns.size(), align::FolderSummary{});
  st.pending.resize(s.folder_aligns.size(), 0);
}

// The provisional statuses of a freshly built block follow its rows' marks,
// so that recomputing the statuses recolours every row whose mark was a guess.
inline void statuses_from_rows(align::SessionStatuses& st, std::span<const aligned::Align> block) {
  for (const aligned::Align& row : block) {
    const model::PairStatus status = row.left_only > 0    ? model::PairStatus::LeftOnly
                                     : row.right_only > 0 ? model::PairStatus::RightOnly
                                     : row.changed > 0    ? model::PairStatus::Different
                                                          : model::PairStatus::Identical;
    if (row.kind == aligned::AlignKind::Folder && row.id < st.folders.size())
      st.folders.mut(row.id) = status;
    else if (row.kind == aligned::AlignKind::File && row.id < st.files.size() &&
             st.files[row.id] != model::PairStatus::Moved)
      st.files.mut(row.id) = status;
  }
}

// The children of a folder pairing and of a folder, and the item tables, for
// files and folders alike.
template <class ItemId>
struct Kind;
template <>
struct Kind<FileId> {
  using AlignId = FileAlignId;
  static constexpr model::OverrideKind kind = model::OverrideKind::File;
  static const std::vector<FileAlignId>& children(const model::FolderAlign& a) { return a.files; }
  static const model::FileAlign& pairing(const model::Session& s, FileAlignId id) { return s.file_align(id); }
  static const model::FileStat& item(const model::SessionSide& side, FileId id) { return side.file(id); }
  static const std::vector<FileId>& children_of(const model::FolderStat& f) { return f.files; }
  static const base::ChunkedTable<std::optional<FileAlignId>>& pairing_of(const model::Session& s, size_t side) {
    return s.file_align_of[side];
  }
};
template <>
struct Kind<FolderId> {
  using AlignId = FolderAlignId;
  static constexpr model::OverrideKind kind = model::OverrideKind::Folder;
  static const std::vector<FolderAlignId>& children(const model::FolderAlign& a) { return a.folders; }
  static const model::FolderAlign& pairing(const model::Session& s, FolderAlignId id) { return s.folder_align(id); }
  static const model::FolderStat& item(const model::SessionSide& side, FolderId id) { return side.folder(id); }
  static const std::vector<FolderId>& children_of(const model::FolderStat& f) { return f.folders; }
  static const base::ChunkedTable<std::optional<FolderAlignId>>& pairing_of(const model::Session& s, size_t side) {
    return s.folder_align_of[side];
  }
};

// The gap a new item named `name` on `side` completes under `parent`: a
// one-sided, non-ghost child pairing of the other side with that name, or,
// when an override on this side names the item, the one at the override's
// place. Found through the other side's sorted item list: a folder's items
// are sorted by name even while a renamed pairing waits for its new place.
template <class ItemId>
std::optional<typename Kind<ItemId>::AlignId> find_gap_in(const model::Session& s, FolderAlignId parent, size_t side,
                                                          std::string_view name) {
  using K = Kind<ItemId>;
  const size_t other = 1 - side;
  FolderAlignId where = parent;
  std::string wanted(name);
  std::optional<FolderId> in = s.folder_align(parent).sides[other];
  if (const auto& folder = s.folder_align(parent).sides[side]) {
    const auto& index = s.overrides.by_folder()[side];
    if (folder->index() < index.size()) {
      for (uint32_t n : index[folder->index()]) {
        const model::AlignOverride& o = s.overrides.list()[n];
        if (o.kind != K::kind || o.places[side].name != name) continue;
        // Pairings made from overrides live under the right item's folder pairing.
        const auto& right_of = s.folder_align_of[1];
        const FolderId right = o.places[1].folder;
        if (right.index() < right_of.size() && right_of[right.index()]) where = *right_of[right.index()];
        wanted = o.places[other].name;
        in = o.places[other].folder;
        break;
      }
    }
  }
  if (!in) return std::nullopt;
  const model::SessionSide& there = s.sides[other];
  const auto& items = K::children_of(there.folder(*in));
  const size_t i = lower_bound_items(items, wanted, there);
  if (i >= items.size() || item_name(there, items[i]) != wanted) return std::nullopt;
  const auto& pairing_of = K::pairing_of(s, other);
  const auto& a = pairing_of[items[i].index()];
  if (!a) return std::nullopt;
  const auto& cand = K::pairing(s, *a);
  if (cand.ghost || cand.sides[side] || cand.sides[other] != items[i] || cand.parent != where) return std::nullopt;
  return *a;
}

}  // namespace quibra::core::coordinator::run::splice
