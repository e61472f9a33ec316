// The selection's targets: one pass over the items, one stable sort of what
// was collected, adjacent repeats dropped.
#include "ui/editing/selection_actions.h"

#include <algorithm>
#include <unordered_set>

#include "base/invariant.h"

namespace quibra::ui::selection_actions {

namespace {

// Bounds-checks a selected id before the session's table is read. The helpers and resolvers here
// reach a pairing through this check, directly or by way of `file_pair_in_force`.
const core::model::FileAlign& file_align(const Session& s, FileAlignId id) {
  QUIBRA_INVARIANT(id.index() < s.file_aligns.size(), "a selected file pairing is one of the session's");
  return s.file_align(id);
}
const core::model::FolderAlign& folder_align(const Session& s, FolderAlignId id) {
  QUIBRA_INVARIANT(id.index() < s.folder_aligns.size(), "a selected folder pairing is one of the session's");
  return s.folder_align(id);
}

// Keeps only the ids of one kind and ignores the item's side, so a row selected on both halves
// yields one id.
template <class Id>
std::vector<Id> distinct(std::span<const SelectionItem> items) {
  std::vector<Id> out;
  for (const SelectionItem& item : items)
    if (const auto* id = std::get_if<Id>(&item.align.value)) out.push_back(*id);
  // The sort must come first because `unique` drops only neighbouring repeats: ids 7, 3, 7 become
  // 3, 7, 7 and then 3, 7.
  std::ranges::stable_sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

// A half is a (side, id) pair and pairs compare by their first member first, so all left halves
// come before the right ones.
template <class Half>
void sort_unique(std::vector<Half>& halves) {
  std::ranges::stable_sort(halves);
  halves.erase(std::ranges::unique(halves).begin(), halves.end());
}

// The selected halves whose pairing is in force and has a member on the
// item's side, ascending by (side, id), each once.
std::vector<std::pair<SideId, FolderId>> folder_halves(std::span<const SelectionItem> items, const Session& s) {
  std::vector<std::pair<SideId, FolderId>> out;
  for (const SelectionItem& item : items) {
    const auto* id = std::get_if<FolderAlignId>(&item.align.value);
    // The side indexes a two-element array below, so a value above 1 has to be skipped here.
    if (!id || item.side.value > 1) continue;
    const core::model::FolderAlign& a = folder_align(s, *id);
    // A retired pairing can still name a member that now belongs to another pairing, so having a
    // member on the side is not enough.
    if (!folder_pair_in_force(s, *id) || !a.sides[item.side.value]) continue;
    out.emplace_back(item.side, *a.sides[item.side.value]);
  }
  sort_unique(out);
  return out;
}
std::vector<std::pair<SideId, FileId>> file_halves(std::span<const SelectionItem> items, const Session& s) {
  std::vector<std::pair<SideId, FileId>> out;
  for (const SelectionItem& item : items) {
    const auto* id = std::get_if<FileAlignId>(&item.align.value);
    if (!id || item.side.value > 1) continue;
    const core::model::FileAlign& a = file_align(s, *id);
    if (!file_pair_in_force(s, *id) || !a.sides[item.side.value]) continue;
    out.emplace_back(item.side, *a.sides[item.side.value]);
  }
  sort_unique(out);
  return out;
}

struct ItemHash {
  size_t operator()(const SelectionItem& i) const noexcept { return std::hash<SelectionItem>{}(i); }
};

}  // namespace

// Each member the pairing holds must map back to this id in its side's reverse table. If pairing 4
// holds left file 2 but `file_align_of[0][2]` is 9, pairing 4 is retired. One side that points
// elsewhere is enough to fail the whole pairing.
bool file_pair_in_force(const Session& s, FileAlignId id) {
  const core::model::FileAlign& a = file_align(s, id);
  if (a.ghost) return false;
  bool any = false;
  for (uint32_t side = 0; side < 2; ++side) {
    if (!a.sides[side]) continue;
    any = true;
    const auto& of = s.file_align_of[side];
    const uint64_t f = a.sides[side]->index();
    // A member beyond the end of the reverse table counts as not in force; the size test also has
    // to precede the lookup.
    if (f >= of.size() || of[f] != id) return false;
  }
  // A pairing with no member on either side is not in force, though no check above failed.
  return any;
}

// The same test as for files, against the folders' own reverse tables.
bool folder_pair_in_force(const Session& s, FolderAlignId id) {
  const core::model::FolderAlign& a = folder_align(s, id);
  if (a.ghost) return false;
  bool any = false;
  for (uint32_t side = 0; side < 2; ++side) {
    if (!a.sides[side]) continue;
    any = true;
    const auto& of = s.folder_align_of[side];
    const uint64_t f = a.sides[side]->index();
    if (f >= of.size() || of[f] != id) return false;
  }
  return any;
}

std::vector<FileAlignId> selected_pairs(std::span<const SelectionItem> items) { return distinct<FileAlignId>(items); }

std::vector<FolderAlignId> selected_folder_aligns(std::span<const SelectionItem> items) {
  return distinct<FolderAlignId>(items);
}

// Delete respects the half that was selected, while a copy looks only at the row. For a two-sided
// file row selected on the right, Delete lists the right file, but CopyFromLeft lists the left
// one. A copy therefore gives at most one group, a delete up to two.
std::vector<SideItems> resolve_selection_items(std::span<const SelectionItem> items, ItemsRequest request,
                                               const Session& s) {
  std::array<std::vector<FileOrFolderId>, 2> lists;
  if (request == ItemsRequest::Delete) {
    // Folders are pushed before files to keep the group's order. The halves arrive sorted by side
    // and id, so each side's part stays ascending.
    for (const auto& [side, folder] : folder_halves(items, s)) lists[side.value].push_back({folder});
    for (const auto& [side, file] : file_halves(items, s)) lists[side.value].push_back({file});
  } else {
    const uint32_t from = request == ItemsRequest::CopyFromLeft ? 0 : 1;
    for (FolderAlignId id : selected_folder_aligns(items)) {
      const core::model::FolderAlign& a = folder_align(s, id);
      // A row without a member on the source side adds nothing to the copy.
      if (folder_pair_in_force(s, id) && a.sides[from]) lists[from].push_back({*a.sides[from]});
    }
    for (FileAlignId id : selected_pairs(items)) {
      const core::model::FileAlign& a = file_align(s, id);
      if (file_pair_in_force(s, id) && a.sides[from]) lists[from].push_back({*a.sides[from]});
    }
  }
  std::vector<SideItems> out;
  for (uint32_t side = 0; side < 2; ++side)
    if (!lists[side].empty()) out.push_back({SideId{side}, std::move(lists[side])});
  return out;
}

// The counts differ in what they count: `folder_rows` takes each folder item as it comes, even
// repeated or retired, while the pair counts take distinct pairings in force. One two-sided folder
// row selected on both halves gives 2 folder rows, 1 left and 1 right folder pair, and two halves.
SelectionTargets resolve_selection_targets(std::span<const SelectionItem> items, const Session& s) {
  SelectionTargets t;
  for (const SelectionItem& item : items)
    if (std::holds_alternative<FolderAlignId>(item.align.value)) ++t.folder_rows;
  for (FileAlignId id : selected_pairs(items)) {
    if (!file_pair_in_force(s, id)) continue;
    // Read without the bounds check because `file_pair_in_force` has just made it for this id.
    const core::model::FileAlign& a = s.file_align(id);
    // Adds 0 or 1, so a two-sided pairing counts once on the left and once on the right.
    t.file_pairs_left += a.sides[0].has_value();
    t.file_pairs_right += a.sides[1].has_value();
  }
  for (FolderAlignId id : selected_folder_aligns(items)) {
    if (!folder_pair_in_force(s, id)) continue;
    const core::model::FolderAlign& a = s.folder_align(id);
    t.folder_pairs_left += a.sides[0].has_value();
    t.folder_pairs_right += a.sides[1].has_value();
  }
  t.folder_halves = folder_halves(items, s);
  t.file_halves = file_halves(items, s);
  // Single means one half in the whole selection: both halves of one file row make two, and any
  // folder half beside the file rules it out too.
  if (t.file_halves.size() == 1 && t.folder_halves.empty()) t.single_file = t.file_halves.front();
  if (t.folder_halves.size() == 1 && t.file_halves.empty()) t.single_folder = t.folder_halves.front();
  return t;
}

std::string CompareSelectedRefusal::message() const {
  switch (kind) {
    case Kind::WrongCount: return "Select one item on the left and one on the right to compare them";
    case Kind::EmptyItem:
      return std::string("The selected ") + (side.value == 0 ? "left" : "right") +
             " item is empty — there is nothing to compare";
    case Kind::KindMismatch: return "A folder cannot be compared with a file";
  }
  return {};
}

std::expected<CompareTargets, CompareSelectedRefusal> resolve_compare_selected(std::span<const SelectionItem> items,
                                                                              const Session& s) {
  using Refusal = CompareSelectedRefusal;
  std::array<std::vector<SelectionItem>, 2> sides;
  // Seen items per side; a set keeps a large selection linear.
  std::unordered_set<SelectionItem, ItemHash> seen;
  for (const SelectionItem& item : items) {
    if (item.side.value > 1 || std::holds_alternative<core::model::RegionAlignId>(item.align.value)) continue;
    // Only the first sight of an item is kept, so a repeated item cannot turn a valid choice into
    // a wrong count.
    if (seen.insert(item).second) sides[item.side.value].push_back(item);
  }
  // Two items on the left and none on the right are refused with counts 2 and 0. Past this point
  // each side has exactly one item, which `front()` below relies on.
  if (sides[0].size() != 1 || sides[1].size() != 1)
    return std::unexpected(Refusal{Refusal::Kind::WrongCount, sides[0].size(), sides[1].size(), SideId{0}});
  std::array<FileOrFolderId, 2> targets;
  // The left side is examined first, so when both items are empty the refusal names the left.
  for (uint32_t side = 0; side < 2; ++side) {
    const SelectionItem& item = sides[side].front();
    const Refusal empty{Refusal::Kind::EmptyItem, 1, 1, SideId{side}};
    if (const auto* f = std::get_if<FileAlignId>(&item.align.value)) {
      const core::model::FileAlign& a = file_align(s, *f);
      if (!file_pair_in_force(s, *f) || !a.sides[side]) return std::unexpected(empty);
      targets[side] = {*a.sides[side]};
    } else {
      // `std::get` throws on another alternative; region items were dropped while collecting and
      // files took the branch above.
      const auto id = std::get<FolderAlignId>(item.align.value);
      // Unlike the file branch, this one does not consult the reverse table, so a folder pairing
      // that a later one replaced is still accepted.
      const core::model::FolderAlign& a = folder_align(s, id);
      // A folder pairing stands while its folder is there; a ghost is not.
      if (a.ghost || !a.sides[side]) return std::unexpected(empty);
      targets[side] = {*a.sides[side]};
    }
  }
  // The variant index tells files from folders, so equal indexes mean two items of the same kind.
  if (targets[0].value.index() != targets[1].value.index())
    return std::unexpected(Refusal{Refusal::Kind::KindMismatch, 1, 1, SideId{0}});
  return CompareTargets{targets[0], targets[1]};
}

namespace {

// A member's place as the overrides key it.
struct Place {
  std::optional<FolderId> parent;
  // Borrowed from the session's record, so a Place must not outlive that record.
  const std::string* name = nullptr;
};
Place place_of(const Session& s, SideId side, FileOrFolderId member) {
  const core::model::SessionSide& sd = s.side(side);
  if (const auto* f = std::get_if<FileId>(&member.value)) {
    const core::model::FileStat& st = sd.file(*f);
    return {st.parent, &st.name_bytes()};
  }
  const core::model::FolderStat& st = sd.folder(std::get<FolderId>(member.value));
  return {st.parent, &st.name_bytes()};
}

// The one-sided member of a pairing selected on its filled side, or none.
std::optional<FileOrFolderId> lone_member(const Session& s, const SelectionItem& item) {
  // With a file on the left only, the left half gives that file and the empty right half gives
  // none. A pairing with both members gives none on either half.
  const uint32_t side = item.side.value;
  if (side > 1) return std::nullopt;
  if (const auto* f = std::get_if<FileAlignId>(&item.align.value)) {
    const core::model::FileAlign& a = file_align(s, *f);
    if (!file_pair_in_force(s, *f) || a.sides[1 - side] || !a.sides[side]) return std::nullopt;
    return FileOrFolderId{*a.sides[side]};
  }
  if (const auto* d = std::get_if<FolderAlignId>(&item.align.value)) {
    const core::model::FolderAlign& a = folder_align(s, *d);
    if (!folder_pair_in_force(s, *d) || a.sides[1 - side] || !a.sides[side]) return std::nullopt;
    return FileOrFolderId{*a.sides[side]};
  }
  return std::nullopt;
}

core::model::OverrideKind kind_of(FileOrFolderId member) {
  return std::holds_alternative<FileId>(member.value) ? core::model::OverrideKind::File
                                                      : core::model::OverrideKind::Folder;
}

// Whether the user's own pairing joins both members of the live pairing.
template <class AlignT>
bool user_paired(const Session& s, const AlignT& a, core::model::OverrideKind kind) {
  // Looks up the override by the left member's place, then confirms that its right place is the
  // right member's. Both folder and name are compared, since the same name can occur in another
  // folder, and an override of any origin but Manual does not count.
  if (!a.sides[0] || !a.sides[1]) return false;
  const Place left = place_of(s, SideId{0}, FileOrFolderId{*a.sides[0]});
  const Place right = place_of(s, SideId{1}, FileOrFolderId{*a.sides[1]});
  if (!left.parent || !right.parent) return false;
  const auto held = s.overrides.holding(kind, SideId{0}, *left.parent, *left.name);
  if (!held) return false;
  const core::model::AlignOverride& o = *held->second;
  return o.places[1].name == *right.name && o.places[1].folder == *right.parent &&
         o.origin.tag == core::model::OverrideOrigin::Tag::Manual;
}

}  // namespace

AlignmentTargets resolve_alignment_targets(std::span<const SelectionItem> items, const Session& s) {
  AlignmentTargets t;
  // Pair: two distinct pairings, the first usable one-sided item on each side.
  std::unordered_set<AlignId> pairings;
  std::array<std::optional<FileOrFolderId>, 2> first;
  for (const SelectionItem& item : items) {
    // Every item counts here, before the filters below, so a third pairing blocks the pair even if
    // it could not be paired itself. Insertion stops at three entries, enough to tell that there
    // are not exactly two.
    if (pairings.size() <= 2) pairings.insert(item.align);
    if (item.side.value > 1 || first[item.side.value]) continue;
    const std::optional<FileOrFolderId> member = lone_member(s, item);
    if (!member) continue;
    const Place p = place_of(s, item.side, *member);
    if (!p.parent) continue;  // a root folder is never paired by hand
    // A place that an override already holds is passed over, and a later item on that side may
    // still be taken.
    if (s.overrides.holding(kind_of(*member), item.side, *p.parent, *p.name)) continue;
    first[item.side.value] = member;
  }
  // Both members must also be of one kind; a file and a folder give no pair.
  if (pairings.size() == 2 && first[0] && first[1] && first[0]->value.index() == first[1]->value.index())
    t.pair = std::pair{*first[0], *first[1]};

  // Unpair and counterpart.
  for (const SelectionItem& item : items) {
    // Each target comes from the first item that supplies it, so the two may come from different
    // items.
    if (t.unpair && t.counterpart) break;
    const bool file = std::holds_alternative<FileAlignId>(item.align.value);
    const bool folder = std::holds_alternative<FolderAlignId>(item.align.value);
    if (!file && !folder) continue;
    std::optional<AlignId> live = item.align;
    const bool in_force = file ? file_pair_in_force(s, std::get<FileAlignId>(item.align.value))
                               : folder_pair_in_force(s, std::get<FolderAlignId>(item.align.value));
    // For an item not in force, the unpair test looks at its counterpart instead; without one the
    // item offers neither target.
    if (!in_force) live = s.ghost_counterpart(item.align);
    if (!live) continue;
    // Asked of the selected pairing itself, not of `live`, which may already be the counterpart.
    if (!t.counterpart) t.counterpart = s.ghost_counterpart(item.align);
    if (t.unpair) continue;
    if (const auto* f = std::get_if<FileAlignId>(&live->value)) {
      if (user_paired(s, file_align(s, *f), core::model::OverrideKind::File)) t.unpair = live;
    } else if (const auto* d = std::get_if<FolderAlignId>(&live->value)) {
      if (user_paired(s, folder_align(s, *d), core::model::OverrideKind::Folder)) t.unpair = live;
    }
  }
  return t;
}

}  // namespace quibra::ui::selection_actions
