/*
 * Turns a session's file pairings into map entries, each with byte counts by category for both
 * sides and an extent along the map. collect_entries picks the starting point from the scope,
 * push_files walks the folders below it, and entry_totals measures each pairing met. The entries
 * then go into a summary tree or, through ExtentIndex, into a list of running ends. Both look-ups
 * turn a fraction into a byte with position_at, which measures against the scale from scale_of,
 * not against the total.
 */
#include "core/compare/absolute_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/invariant.h"

namespace quibra::core::absolute_map {
namespace {

using model::FileAlignId;
using model::FolderAlignId;
using model::PairStatus;

// A side without a file and a file whose size is not known both count as 0 bytes.
uint64_t size_of(const model::Session& session, int side, const std::optional<model::FileId>& file) {
  if (!file) return 0;
  return session.sides[side].file(*file).size.value_or(0);
}

bool has_digest(const model::Session& session, int side, const std::optional<model::FileId>& file) {
  return file && session.sides[side].file(*file).digest.has_value();
}

[[noreturn]] void unreachable_moved() {
  std::fputs("internal error: entered unreachable code: content status is never Moved\n", stderr);
  std::abort();
}

}  // namespace

SideTotals& SideTotals::operator+=(const SideTotals& o) {
  same += o.same;
  changed += o.changed;
  only += o.only;
  unverified += o.unverified;
  different += o.different;
  return *this;
}

uint64_t AbsoluteMapTotals::side_total(size_t side) const {
  QUIBRA_INVARIANT(side < 2, "a map side is 0 or 1");
  const SideTotals& t = sides[side];
  return t.same + t.changed + t.only + t.unverified + t.different;
}

AbsoluteMapTotals& AbsoluteMapTotals::operator+=(const AbsoluteMapTotals& o) {
  sides[0] += o.sides[0];
  sides[1] += o.sides[1];
  return *this;
}

// Sorts the bytes of one pairing into categories and works out its extent. The extent takes the
// longer side at each step, so it can exceed the size of either file.
std::pair<AbsoluteMapTotals, uint64_t> entry_totals(const model::Session& session,
                                                    const align::SessionStatuses& statuses, FileAlignId id) {
  const model::FileAlign& fa = session.file_align(id);
  const uint64_t l = size_of(session, 0, fa.sides[0]);
  const uint64_t r = size_of(session, 1, fa.sides[1]);
  // A pairing beyond the end of the status list counts as Different.
  PairStatus status = id.index() < statuses.files.size() ? statuses.files[id.index()] : PairStatus::Different;
  // Moved says nothing about the content, so the status is worked out again from the two files,
  // and the switch below then sees a content status.
  if (status == PairStatus::Moved) {
    status = align::file_pair_content_status(session, fa.sides);
    if (status == PairStatus::Moved) unreachable_moved();
  }
  AbsoluteMapTotals t;
  uint64_t extent = 0;
  switch (status) {
    case PairStatus::Identical:
      // A digest on either side is enough for the pair to count as same; with none on both sides
      // the bytes stay unverified.
      if (has_digest(session, 0, fa.sides[0]) || has_digest(session, 1, fa.sides[1])) {
        t.sides[0].same += l;
        t.sides[1].same += r;
      } else {
        t.sides[0].unverified += l;
        t.sides[1].unverified += r;
      }
      extent = std::max(l, r);
      break;
    case PairStatus::Different:
      // Without region pairings the changed bytes can't be told from the equal ones, so both whole
      // files go under different.
      if (fa.regions.empty()) {
        t.sides[0].different += l;
        t.sides[1].different += r;
        extent = std::max(l, r);
        break;
      }
      // With a Same region of 50 bytes on each side, one of 20 on the left only and one of 30 on
      // the right only, both sides get same 50, changed is 20 and 30, and the extent is 50 + 20 +
      // 30 = 100, though the files hold 70 and 80.
      for (model::RegionAlignId ra_id : fa.regions) {
        const model::RegionAlign& ra = session.region_aligns.at(ra_id.index());
        std::array<uint64_t, 2> len{};
        for (int s = 0; s < 2; ++s)
          if (ra.sides[s]) len[s] = session.sides[s].regions.at(ra.sides[s]->index()).length;
        for (int s = 0; s < 2; ++s) {
          if (ra.kind == model::RegionAlignKind::Same)
            t.sides[s].same += len[s];
          else
            t.sides[s].changed += len[s];
        }
        extent += std::max(len[0], len[1]);
      }
      break;
    case PairStatus::LeftOnly:
      t.sides[0].only += l;
      extent = l;
      break;
    case PairStatus::RightOnly:
      t.sides[1].only += r;
      extent = r;
      break;
    case PairStatus::Moved: unreachable_moved();
  }
  return {t, extent};
}

void push_files(const model::Session& session, const align::SessionStatuses& statuses, FolderAlignId folder,
                const Orderer& orderer, std::vector<AbsoluteMapEntry>& out) {
  // An explicit stack: deep trees cost no call depth.
  struct Frame {
    std::vector<OrderedChild> children;
    size_t next = 0;
  };
  // When an orderer is given, its list is used as it stands: a child it leaves out gets no entry.
  auto children_of = [&](FolderAlignId id) {
    if (orderer) return orderer(id);
    std::vector<OrderedChild> c;
    const model::FolderAlign& fa = session.folder_align(id);
    for (FolderAlignId f : fa.folders) c.push_back({OrderedChild::Kind::Folder, f.value});
    for (FileAlignId f : fa.files) c.push_back({OrderedChild::Kind::File, f.value});
    return c;
  };
  std::vector<Frame> stack;
  stack.push_back({children_of(folder)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    // The child is copied and the position moved on before anything is pushed, because push_back
    // may move the frames and leave `top` dangling. When the child folder's frame is popped, the
    // walk resumes at the next sibling.
    const OrderedChild child = top.children[top.next++];
    if (child.kind == OrderedChild::Kind::Folder) {
      stack.push_back({children_of(FolderAlignId(child.id))});
    } else if (child.kind == OrderedChild::Kind::File) {
      auto [totals, extent] = entry_totals(session, statuses, FileAlignId(child.id));
      out.push_back(AbsoluteMapEntry{totals, extent, FileAlignId(child.id)});
    }
  }
}

// A focus on a folder or file takes precedence over the base. A focused file gives exactly one
// entry; a focused folder gives those below it.
std::vector<AbsoluteMapEntry> collect_entries(const model::Session& session, const align::SessionStatuses& statuses,
                                              const Orderer& orderer, const MapScope& scope) {
  QUIBRA_INVARIANT(!session.folder_aligns.empty(), "the root FolderAlign is created before scanning");
  const FolderAlignId base = scope.base.value_or(FolderAlignId(0));
  std::vector<AbsoluteMapEntry> entries;
  const FolderAlignId* focus_folder = scope.focus ? std::get_if<FolderAlignId>(&scope.focus->value) : nullptr;
  const FileAlignId* focus_file = scope.focus ? std::get_if<FileAlignId>(&scope.focus->value) : nullptr;
  if (focus_folder) {
    push_files(session, statuses, *focus_folder, orderer, entries);
  } else if (focus_file) {
    auto [totals, extent] = entry_totals(session, statuses, *focus_file);
    entries.push_back(AbsoluteMapEntry{totals, extent, *focus_file});
  } else {
    // From the root nearly every pairing gives an entry: growing the list
    // would copy it over and over.
    if (base == FolderAlignId(0)) entries.reserve(session.file_aligns.size());
    push_files(session, statuses, base, orderer, entries);
  }
  return entries;
}

AbsoluteMapTree build_absolute_map_tree(const model::Session& session, const align::SessionStatuses& statuses,
                                        const Orderer& orderer, const MapScope& scope) {
  return AbsoluteMapTree::from_items(collect_entries(session, statuses, orderer, scope));
}

// 1500 goes through 10, 100 and 1000 to 10000, so c is 4: the lead is 10, the unit is KB and the
// label "10 KB". For 0 and 1 the loop is skipped, which gives "1 B".
Scale scale_of(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  unsigned c = 0;
  uint64_t scale = 1;
  if (bytes >= 2) {
    // 10^19 is the largest power of ten that fits in 64 bits, and one more step would overflow.
    // For a larger byte count the scale therefore stays below it.
    while (scale < bytes && c < 19) {
      scale *= 10;
      ++c;
    }
  }
  uint64_t lead = 1;
  for (unsigned k = 0; k < c % 3; ++k) lead *= 10;
  return Scale{scale, std::to_string(lead) + " " + kUnits[c / 3]};
}

namespace {

// The byte under `fraction` of the map's scale; none past the entries.
std::optional<uint64_t> position_at(uint64_t total, float fraction) {
  if (total == 0) return std::nullopt;
  const uint64_t scale = scale_of(total).scale;
  // NaN is replaced first, since clamp would let it through and converting it to an integer is
  // undefined.
  double pos = std::isnan(fraction) ? 0.0 : static_cast<double>(fraction) * static_cast<double>(scale);
  pos = std::clamp(pos, 0.0, static_cast<double>(scale - 1));
  // scale - 1 may round up to scale as a double (10^19 - 1): keep the integer below it.
  const uint64_t at = std::min(static_cast<uint64_t>(pos), scale - 1);
  // For a total of 1500 the scale is 10000: fraction 0.1 gives byte 1000, while 0.5 gives 5000,
  // which lies past the entries.
  if (at >= total) return std::nullopt;
  return at;
}

}  // namespace

ExtentIndex ExtentIndex::of(std::span<const AbsoluteMapEntry> entries) {
  ExtentIndex out;
  out.ends.reserve(entries.size());
  out.aligns.reserve(entries.size());
  uint64_t end = 0;
  for (const AbsoluteMapEntry& e : entries) {
    // Extents 5, 0 and 3 give ends 5, 5 and 8. The ends never decrease, which the binary search in
    // entry_at_fraction relies on.
    end += e.extent;
    out.ends.push_back(end);
    out.aligns.push_back(e.align);
  }
  return out;
}

std::optional<FileAlignId> entry_at_fraction(const ExtentIndex& index, float fraction) {
  const auto at = position_at(index.ends.empty() ? 0 : index.ends.back(), fraction);
  if (!at) return std::nullopt;
  // The first entry that ends past the byte: entries of no extent before it are passed over.
  const auto it = std::upper_bound(index.ends.begin(), index.ends.end(), *at);
  if (it == index.ends.end()) return std::nullopt;
  // Both lists were filled in step, so a position in one is valid in the other.
  return index.aligns[static_cast<size_t>(it - index.ends.begin())];
}

// Finds the byte with the same position_at as the index look-up, then seeks the tree by summed
// extent instead of searching a list of ends.
std::optional<FileAlignId> entry_at_fraction(const AbsoluteMapTree& tree, float fraction) {
  const auto found = position_at(tree.summary().extent, fraction);
  if (!found) return std::nullopt;
  const uint64_t at = *found;
  auto cursor = tree.cursor();
  // The right bias settles a byte that falls exactly on the border between two entries in favour
  // of the later one.
  cursor.seek(aligned_byte_offset, at, base::Bias::Right);
  const AbsoluteMapEntry* e = cursor.item();
  if (!e) return std::nullopt;
  return e->align;
}

}  // namespace quibra::core::absolute_map
