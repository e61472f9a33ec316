// Pairing by hand: two one-sided items become one pairing through an
// override that every later pairing of their folders keeps, and parting it
// puts the left item back in its own folder. Seeds restored from a saved
// comparison take the same road once the scan is complete.
#include <fmt/format.h>

#include <algorithm>

#include "core/session/run.h"
#include "core/session/splice_util.h"

namespace quibra::core::coordinator::run {

namespace {

using model::OverrideKind;
using model::OverrideOrigin;

// Inherits the call operator of each lambda it is built from, so one object handed to std::visit
// has an overload for each alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// What planning needs of one item, whichever its kind.
struct ItemFacts {
  std::optional<FolderId> parent;
  std::string name;        // for messages
  std::string name_bytes;  // for places
  // True when the pairing holding the item also has an item on the other side. It has meaning only
  // with has_pairing, and stays false without it.
  bool paired_across = false;
  bool has_pairing = false;
};

// Returns nullopt only when the index lies past the side's list. An item that exists but is held
// by no pairing still yields facts, with has_pairing false, so plan_align can name it in its
// refusal.
template <class Id>
std::optional<ItemFacts> item_facts(const model::Session& s, size_t side, Id id) {
  const model::SessionSide& sd = s.sides[side];
  ItemFacts out;
  if constexpr (std::is_same_v<Id, FileId>) {
    if (id.index() >= sd.files.size()) return std::nullopt;
    const model::FileStat& stat = sd.file(id);
    out.parent = stat.parent;
    out.name = stat.name;
    out.name_bytes = stat.name_bytes();
    const auto& of = s.file_align_of[side];
    // The holder table is bounds-checked apart from the file list: an item past its end counts as
    // held by no pairing.
    if (id.index() < of.size() && of[id.index()]) {
      out.has_pairing = true;
      out.paired_across = s.file_align(*of[id.index()]).sides[1 - side].has_value();
    }
  } else {
    if (id.index() >= sd.folders.size()) return std::nullopt;
    const model::FolderStat& stat = sd.folder(id);
    out.parent = stat.parent;
    out.name = stat.name;
    out.name_bytes = stat.name_bytes();
    const auto& of = s.folder_align_of[side];
    if (id.index() < of.size() && of[id.index()]) {
      out.has_pairing = true;
      out.paired_across = s.folder_align(*of[id.index()]).sides[1 - side].has_value();
    }
  }
  return out;
}

// What parting needs of a pairing: its two items' places, and whether the
// left item is still held by it.
struct PartFacts {
  // Parents and names are filled only when two_sided is true; for a one-sided pairing they keep
  // their empty defaults.
  std::array<std::optional<FolderId>, 2> parents;
  std::array<std::string, 2> names;
  bool two_sided = false;
  bool left_held = false;
};

// These overloads let part_facts be written once for files and folders. Where the id parameter has
// no name, its type alone picks the table.
const model::FolderAlign& pairing_of(const model::Session& s, FolderAlignId id) { return s.folder_align(id); }
const model::FileAlign& pairing_of(const model::Session& s, FileAlignId id) { return s.file_align(id); }
size_t pairing_count(const model::Session& s, FolderAlignId) { return s.folder_aligns.size(); }
size_t pairing_count(const model::Session& s, FileAlignId) { return s.file_aligns.size(); }
const auto& item_stat(const model::SessionSide& sd, FolderId id) { return sd.folder(id); }
const auto& item_stat(const model::SessionSide& sd, FileId id) { return sd.file(id); }
const auto& holder_table(const model::Session& s, size_t side, FolderAlignId) { return s.folder_align_of[side]; }
const auto& holder_table(const model::Session& s, size_t side, FileAlignId) { return s.file_align_of[side]; }

template <class Id>
std::optional<PartFacts> part_facts(const model::Session& s, Id id) {
  if (id.index() >= pairing_count(s, id)) return std::nullopt;
  const auto& pa = pairing_of(s, id);
  PartFacts out;
  // Returning here keeps the loop below from dereferencing an empty side.
  out.two_sided = pa.sides[0] && pa.sides[1];
  if (!out.two_sided) return out;
  for (size_t side = 0; side < 2; ++side) {
    const auto& stat = item_stat(s.sides[side], *pa.sides[side]);
    out.parents[side] = stat.parent;
    out.names[side] = stat.name_bytes();
  }
  // The pairing's record can still name a left item that the holder table now assigns elsewhere.
  // Only when the table points back to this same id is the pairing current.
  out.left_held = holder_table(s, 0, id)[pa.sides[0]->index()] == id;
  return out;
}

// The pairing that holds an item, if any.
template <class Table, class Id>
auto holder_of(const Table& table, Id id) -> std::remove_cvref_t<decltype(table[0])> {
  // The entry is returned by value, so callers can keep it while later steps rewrite the table. An
  // index past the end reads as not held.
  if (id.index() >= table.size()) return std::nullopt;
  return table[id.index()];
}

// Both prefixes go through fmt::runtime, so their placeholders are not checked at compile time:
// each must keep to the one argument it is given, the reason for the refusal.
constexpr std::string_view kAlignPrefix = "Align: {}";
constexpr std::string_view kUnalignPrefix = "Unalign: {}";

}  // namespace

// Changes nothing: it yields either a complete override or the reason for refusing. apply_align
// shows that reason as a warning, while the seeds drop it and move on.
std::expected<model::AlignOverride, std::string> Coordinator::plan_align(const SessionCmd::Align& request) const {
  const auto* ready = load.ready();
  if (!ready) return std::unexpected("the session is still scanning");
  // Compares which variant alternative each side holds, not the ids. apply_planned relies on it,
  // since it picks the type from the left item and std::get would throw on a right item of the
  // other kind.
  if (request.left.value.index() != request.right.value.index())
    return std::unexpected("a file and a folder cannot be aligned with each other");
  const model::Session& s = *ready->session;
  const bool folders = std::holds_alternative<FolderId>(request.left.value);
  const OverrideKind kind = folders ? OverrideKind::Folder : OverrideKind::File;

  model::AlignOverride plan;
  plan.kind = kind;
  plan.origin = OverrideOrigin{OverrideOrigin::Tag::Manual, 0};
  const model::FileOrFolderId* items[2] = {&request.left, &request.right};
  for (size_t side = 0; side < 2; ++side) {
    const std::optional<ItemFacts> facts =
        std::visit([&](auto id) { return item_facts(s, side, id); }, items[side]->value);
    if (!facts) return std::unexpected(folders ? "unknown folder" : "unknown file");
    if (!facts->has_pairing) return std::unexpected(fmt::format("{} is no longer part of the comparison", facts->name));
    if (facts->paired_across) return std::unexpected(fmt::format("{} is already paired", facts->name));
    if (!facts->parent) {
      if (folders) return std::unexpected("the root folder cannot be aligned");
      return std::unexpected(fmt::format("{} has no parent folder", facts->name));
    }
    // An item can be one-sided now and still have its place named by an override. Refusing it here
    // keeps a second override from claiming the same place.
    if (s.overrides.holding(kind, SideId(static_cast<uint8_t>(side)), *facts->parent, facts->name_bytes))
      return std::unexpected(fmt::format("{} is already aligned", facts->name));
    // The place is the parent folder plus the raw name bytes, not the item's id; apply_unalign
    // later finds the override by comparing these same two values.
    plan.places[side] = model::OverridePlace{*facts->parent, facts->name_bytes};
  }
  return plan;
}

bool Coordinator::apply_planned(model::AlignOverride plan, const SessionCmd::Align& request) {
  if (plan.kind == OverrideKind::Folder)
    return apply_folder_override(std::move(plan), std::get<FolderId>(request.left.value),
                                 std::get<FolderId>(request.right.value));
  return apply_file_override(std::move(plan), std::get<FileId>(request.left.value),
                             std::get<FileId>(request.right.value));
}

// A refusal still reports Changed, because the pushed warning is itself something new to show.
Applied Coordinator::apply_align(const SessionCmd::Align& request) {
  auto plan = plan_align(request);
  if (!plan) {
    push_warning(fmt::format(fmt::runtime(kAlignPrefix), plan.error()));
    return Applied::Changed;
  }
  // Aligning a pair again cancels its earlier parting. The key has to be read before the plan is
  // moved from on the next line.
  parted.erase(plan->key());
  if (!apply_planned(std::move(*plan), request)) return Applied::Unchanged;
  recompute_statuses_and_retint();
  return Applied::Changed;
}

bool Coordinator::apply_file_override(model::AlignOverride planned, FileId left, FileId right) {
  const auto* ready = load.ready();
  if (!ready) return false;
  // Both holders are looked up before anything is written, so a missing one returns false with the
  // session untouched.
  const auto pl = holder_of(ready->session->file_align_of[0], left);
  const auto pr = holder_of(ready->session->file_align_of[1], right);
  if (!pl || !pr) return false;
  writable_session().overrides.insert(std::move(planned));
  // The right item's row survives and takes both files; the left file's own row is retired first,
  // so that two rows do not hold it at once.
  retire_single_align(*pl);
  if (auto pair = replace_align(*pr, {left, right})) requeue_rearguard(*pair);
  return true;
}

bool Coordinator::apply_folder_override(model::AlignOverride planned, FolderId left, FolderId right) {
  const auto* ready = load.ready();
  if (!ready) return false;
  const auto pl = holder_of(ready->session->folder_align_of[0], left);
  const auto pr = holder_of(ready->session->folder_align_of[1], right);
  if (!pl || !pr) return false;
  writable_session().overrides.insert(std::move(planned));
  // Same order as for files, but whole subtrees move: the left folder's is retired, then the right
  // folder's pairing is rebuilt with both sides.
  retire_folder_subtree(*pl);
  if (auto pairing = rebuild_folder_subtree(*pr, {left, right})) requeue_subtree_rearguard(*pairing);
  return true;
}

Applied Coordinator::apply_unalign(model::AlignId pairing) {
  auto refuse = [&](std::string_view why) {
    push_warning(fmt::format(fmt::runtime(kUnalignPrefix), why));
    return Applied::Changed;
  };
  const auto* ready = load.ready();
  if (!ready) return refuse("the session is still scanning");
  if (std::holds_alternative<model::RegionAlignId>(pairing.value)) return refuse("content rows are not pairs");
  const model::Session& s = *ready->session;
  const bool folders = std::holds_alternative<FolderAlignId>(pairing.value);
  const std::optional<PartFacts> facts = std::visit(
      Overloaded{
          [&](FolderAlignId id) { return part_facts(s, id); },
          [&](FileAlignId id) { return part_facts(s, id); },
          [&](model::RegionAlignId) { return std::optional<PartFacts>(); },
      },
      pairing.value);
  if (!facts) return refuse("unknown row");
  if (!facts->two_sided) return refuse("the row is not a pair");
  if (!facts->left_held) return refuse("the pair is no longer part of the comparison");
  const auto& parents = facts->parents;
  const auto& names = facts->names;
  if (!parents[0] || !parents[1]) return refuse("the row is not an aligned pair");

  const OverrideKind kind = folders ? OverrideKind::Folder : OverrideKind::File;
  const model::OverridePlace left{*parents[0], names[0]}, right{*parents[1], names[1]};
  const auto& list = s.overrides.list();
  // Kind and both places must match, side by side. A pair of a.txt in folder 3 and b.txt in folder
  // 5 needs an override with exactly those places in that order; a pair that no override names is
  // refused.
  auto found = std::ranges::find_if(
      list, [&](const model::AlignOverride& o) { return o.kind == kind && o.places[0] == left && o.places[1] == right; });
  if (found == list.end()) return refuse("the row is not an aligned pair");
  if (found->origin.tag == OverrideOrigin::Tag::RootPair)
    return refuse("the compared files themselves cannot be unaligned");
  // The left item goes back under whichever pairing now holds its own parent folder, so that
  // parent must still be held by one.
  const auto& home = s.folder_align_of[0][parents[0]->index()];
  if (!home) return refuse("the other parent folder is no longer part of the comparison");

  // Copies are taken because found points into the override list and home into the holder table,
  // and part_pair changes both.
  const model::AlignOverride parted_override = *found;
  const FolderAlignId left_home = *home;
  parted.insert(parted_override.key());
  if (!part_pair(pairing, parted_override, left_home)) return Applied::Unchanged;
  recompute_statuses_and_retint();
  return Applied::Changed;
}

bool Coordinator::part_pair(model::AlignId pairing, const model::AlignOverride& parted_override,
                            FolderAlignId left_home) {
  if (!load.ready()) return false;
  {
    model::Session& s = writable_session();
    auto& list = s.overrides.mutable_list();
    // The list is edited directly, past the lookup index, so the index is rebuilt whenever
    // something was removed.
    if (std::erase(list, parted_override) > 0) s.overrides.reindex();
  }
  if (const auto* file = std::get_if<FileAlignId>(&pairing.value)) {
    // A copy, since the calls below replace this pairing's sides while its old left file is still
    // needed.
    const model::FileAlign fa = load.ready()->session->file_align(*file);
    if (!fa.sides[0] || !fa.sides[1]) return false;
    const FileId left = *fa.sides[0];
    drop_pair_machinery(*file);
    // The right file keeps the existing row. The left one then joins a gap found for its name
    // under left_home, or gets a one-sided row of its own.
    replace_align(*file, {std::nullopt, fa.sides[1]});
    const std::string name = load.ready()->session->sides[0].file(left).name_bytes();
    if (auto gap = find_gap(left_home, SideId(0), name))
      join_gap(*gap, SideId(0), left);
    else
      insert_single_align(left_home, SideId(0), left, name, false);
    return true;
  }
  if (const auto* folder = std::get_if<FolderAlignId>(&pairing.value)) {
    const model::FolderAlign fa = load.ready()->session->folder_align(*folder);
    if (!fa.sides[0] || !fa.sides[1]) return false;
    const FolderId left = *fa.sides[0];
    rebuild_folder_subtree(*folder, {std::nullopt, fa.sides[1]});
    const std::string name = load.ready()->session->sides[0].folder(left).name_bytes();
    if (auto gap = find_folder_gap(left_home, SideId(0), name)) {
      // The rebuild takes both sides anew, so the gap's right folder is read first and passed back
      // in beside the left one.
      const std::optional<FolderId> right = load.ready()->session->folder_align(*gap).sides[1];
      if (auto joined = rebuild_folder_subtree(*gap, {left, right})) requeue_subtree_rearguard(*joined);
    } else {
      insert_folder_subtree(left_home, SideId(0), left);
    }
    return true;
  }
  return false;
}

// ---- Seeds.

Applied Coordinator::apply_seed_overrides(std::vector<model::SeedOverride> seeds) {
  // Seeds queue behind those still waiting, so they are tried in order of arrival.
  pending_seeds.insert(pending_seeds.end(), std::make_move_iterator(seeds.begin()),
                       std::make_move_iterator(seeds.end()));
  return apply_seeds_if_ready();
}

Applied Coordinator::apply_seeds_if_ready() {
  const auto* ready = load.ready();
  if (!ready || !scan.scan_done || pending_seeds.empty()) return Applied::Unchanged;
  if (outrider.enabled && (outrider.wanted || outrider.running)) return Applied::Unchanged;
  // The queue is emptied before any seed is tried, so each gets a single attempt; one that cannot
  // be applied is not kept for later.
  std::vector<model::SeedOverride> seeds = std::exchange(pending_seeds, {});

  bool changed = false;
  for (const model::SeedOverride& seed : seeds) {
    // Seed paths are those of the sides as the comparison was opened.
    const bool swapped = load.ready()->session->swapped;
    std::array<std::optional<model::FileOrFolderId>, 2> items;  // model sides
    for (size_t opened = 0; opened < 2; ++opened) {
      // With the sides swapped, the path opened first (0) is looked up under side 1, and the
      // second under side 0.
      const size_t side = swapped ? 1 - opened : opened;
      const Path full = roots[side] / seed.paths[opened];
      if (seed.kind == model::OverrideKind::Folder) {
        auto it = folder_ids_by_path[side].find(full);
        if (it != folder_ids_by_path[side].end()) items[side] = model::FileOrFolderId{it->second};
      } else {
        auto it = file_ids_by_path[side].find(full);
        if (it != file_ids_by_path[side].end()) items[side] = model::FileOrFolderId{it->second};
      }
    }
    if (!items[0] || !items[1]) continue;
    const SessionCmd::Align request{*items[0], *items[1]};
    // Planned against the session as earlier seeds left it, so a repeated seed is refused once the
    // first has paired its items.
    auto plan = plan_align(request);
    if (!plan) continue;
    parted.erase(plan->key());
    // The compound assignment always evaluates its right side; a short-circuiting || would stop
    // applying seeds after the first success.
    changed |= apply_planned(std::move(*plan), request);
  }
  if (!changed) return Applied::Unchanged;
  recompute_statuses_and_retint();
  return Applied::Changed;
}

}  // namespace quibra::core::coordinator::run
