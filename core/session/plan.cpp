/*
 * Answers the plan builders' questions about one snapshot and hands finished plans to the engine.
 * A selection becomes paths in `sources`, which checks each id through `item_path`; `summarise`
 * then walks the same items and sorts their files into the counts and the sets of identical and
 * differing paths, while `unsaved` finds the edited files a job has to spare. The Planner holds
 * references only, so the snapshot and the session must outlive it. `submit` and
 * `discarding_unsaved` consume the plan they are called on.
 */
#include "core/session/plan.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

namespace quibra::core::coordinator::plan {

namespace {

using base::IoErrorKind;
using model::PairStatus;
using model::Timestamp;

std::unexpected<base::IoError> refusal(std::string message) {
  return base::io_error(IoErrorKind::Other, std::move(message));
}

// Sides are 0 and 1, so the subtraction swaps them; any other value gives no valid side, which is
// why `planner_for` refuses it beforehand.
SideId other(SideId side) { return SideId(1 - side.value); }

// The components that name something: the empty one a trailing separator
// leaves is not one of them.
std::vector<Path> parts(const Path& p) {
  std::vector<Path> out;
  for (const Path& part : p)
    if (!part.empty()) out.push_back(part);
  return out;
}

vfs::SystemTime system_time(Timestamp t) {
  using namespace std::chrono;
  // The sum is built in nanoseconds and then cut down to the tick of the target clock, which may
  // be coarser.
  return vfs::SystemTime{} + duration_cast<vfs::SystemTime::duration>(seconds(t.secs) + nanoseconds(t.nanos));
}

// `later` is more than two seconds after `earlier`; exactly two is not.
bool more_than_two_seconds_later(Timestamp later, Timestamp earlier) {
  // Seconds and nanoseconds are joined before the comparison because the nanosecond part can be
  // negative: 13 s 0 ns against 10 s 999999999 ns gives 3000000000 - 999999999 = 2000000001, just
  // over the limit. The wide type leaves room for 64-bit seconds times a billion.
  const __int128 apart = (static_cast<__int128>(later.secs) - earlier.secs) * 1'000'000'000 +
                         (static_cast<__int128>(later.nanos) - earlier.nanos);
  return apart > static_cast<__int128>(2'000'000'000);
}

}  // namespace

bool same_path(const Path& a, const Path& b) { return parts(a) == parts(b); }

bool at_or_below(const Path& path, const Path& top) {
  const std::vector<Path> p = parts(path), t = parts(top);
  // The size test must come first: `std::equal` reads as many components from `p` as `t` has. A
  // `top` without components, such as an empty path, has every path below it, so callers have to
  // rule out an empty root themselves.
  return t.size() <= p.size() && std::equal(t.begin(), t.end(), p.begin());
}

bool strictly_below(const Path& path, const Path& top) {
  const std::vector<Path> p = parts(path), t = parts(top);
  return t.size() < p.size() && std::equal(t.begin(), t.end(), p.begin());
}

std::string item_count(size_t n) { return n == 1 ? std::string("1 item") : fmt::format("{} items", n); }

transfer::KeepSet protected_paths(std::span<const Unsaved> unsaved) {
  transfer::KeepSet keep;
  for (const Unsaved& u : unsaved) keep.insert(u.path);
  return keep;
}

// ---- Planner.

// The raw name bytes, not the repaired display text: a name that is not
// valid UTF-8 must still lead to the entry on disk.
Path Planner::relative(SideId side, FolderId folder) const {
  const model::SessionSide& sd = session_.side(side);
  // Collected from the folder upwards, then joined in reverse. The root has no parent and adds no
  // name, so for the root itself the result is empty.
  std::vector<const std::string*> names;
  for (const model::FolderStat* f = &sd.folder(folder); f->parent; f = &sd.folder(*f->parent))
    names.push_back(&f->name_bytes());
  Path out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out /= **it;
  return out;
}

base::IoResult<Path> Planner::item_path(SideId side, FileOrFolderId item) const {
  const size_t s = side.index();
  // Ids beyond the tables come from a selection of another model: not part of this comparison.
  if (const FolderId* folder = std::get_if<FolderId>(&item.value)) {
    // The bounds are tested before the indexing they guard. A folder that is in the table but has
    // no alignment is refused as well.
    if (folder->index() < session_.sides[s].folders.size() && folder->index() < session_.folder_align_of[s].size() &&
        session_.folder_align_of[s][folder->index()]) {
      // `relative` is empty for the root, so without this test a delete could name the whole
      // compared folder. `plan_sync`, which does work on whole roots, pairs them itself.
      if (*folder == session_.sides[s].root)
        return refusal("the compared folder itself cannot be the subject of an operation");
      return root(side) / relative(side, *folder);
    }
  } else {
    const FileId file = std::get<FileId>(item.value);
    if (file.index() < session_.sides[s].files.size() && file.index() < session_.file_align_of[s].size() &&
        session_.file_align_of[s][file.index()])
      return file_path(side, file);
  }
  return refusal("the entry is no longer part of the comparison");
}

Path Planner::file_path(SideId side, FileId file) const {
  // The id is not checked here; it must be valid for `side`, as it is after `item_path`. A file
  // without a parent lies directly under the root.
  const model::FileStat& f = session_.side(side).file(file);
  Path out = root(side);
  if (f.parent) out /= relative(side, *f.parent);
  return out / f.name_bytes();
}

// Climbs to the nearest folder that has a counterpart and adds the names below it. If a/b/c is
// selected and only a is paired, with x, the result is x/b/c under the other root. The climb ends
// at the latest at the root, which maps to the other root whatever the pairing says.
Path Planner::folder_across(SideId side, FolderId folder) const {
  const model::SessionSide& sd = session_.side(side);
  const SideId there = other(side);
  if (folder == sd.root) return root(there);
  const auto& pairing = session_.folder_align_of[side.index()];
  if (folder.index() < pairing.size() && pairing[folder.index()]) {
    const auto& counterpart = session_.folder_align(*pairing[folder.index()]).sides[there.index()];
    if (counterpart) return root(there) / relative(there, *counterpart);
  }
  const model::FolderStat& f = sd.folder(folder);
  if (!f.parent) return root(there);
  return folder_across(side, *f.parent) / f.name_bytes();
}

bool Planner::folders_at_one_place(SideId side, FolderId a, FolderId b) const {
  const model::SessionSide& here = session_.side(side);
  const model::SessionSide& there = session_.side(other(side));
  // Both chains climb in step and must reach their roots together. For a/b against b, the names
  // match in the first round, but then only the second chain is at its root, so the answer is
  // false.
  for (;;) {
    const bool a_root = a == here.root, b_root = b == there.root;
    if (a_root || b_root) return a_root && b_root;
    const model::FolderStat& fa = here.folder(a);
    const model::FolderStat& fb = there.folder(b);
    if (fa.name_bytes() != fb.name_bytes() || !fa.parent || !fb.parent) return false;
    a = *fa.parent;
    b = *fb.parent;
  }
}

bool Planner::dirty(SideId side, FileId file) const {
  auto it = snapshot_.contents.find(snapshot::ContentKey{side, file});
  // A file without an entry in `contents` has no edits to lose and counts as not dirty.
  return it != snapshot_.contents.end() && it->second.dirty;
}

std::vector<Unsaved> Planner::unsaved(SideId side, std::span<const Path> paths) const {
  std::vector<Unsaved> out;
  const auto& pairing = session_.file_align_of[side.index()];
  for (const auto& [key, content] : snapshot_.contents) {
    const auto& [s, file] = key;
    if (s != side || !content.dirty) continue;
    // Ids outside the tables, or without an alignment, are passed over before `file_path` would
    // look them up.
    if (file.index() >= pairing.size() || file.index() >= session_.side(side).files.size() ||
        !pairing[file.index()])
      continue;
    Path path = file_path(side, file);
    if (std::ranges::any_of(paths, [&](const Path& top) { return at_or_below(path, top); }))
      out.push_back(Unsaved{std::move(path), side, file});
  }
  std::ranges::stable_sort(out, {}, &Unsaved::path);
  return out;
}

base::IoResult<std::vector<std::pair<FileOrFolderId, Path>>> Planner::sources(
    SideId side, std::span<const FileOrFolderId> items) const {
  if (items.empty()) return refusal("nothing is selected");
  std::vector<std::pair<FileOrFolderId, Path>> all;
  all.reserve(items.size());
  for (const FileOrFolderId& item : items) {
    auto path = item_path(side, item);
    if (!path) return std::unexpected(path.error());
    all.emplace_back(item, std::move(*path));
  }
  std::vector<std::pair<FileOrFolderId, Path>> kept;
  // Repeats are looked for in `kept`, so the first of them stays; nesting is looked for in `all`,
  // so the order of selection does not matter. From a/b, a, a only one a is kept, although a/b
  // came before its folder. One item that cannot be resolved has already failed the whole request
  // above.
  for (const auto& [item, path] : all) {
    const bool again = std::ranges::any_of(kept, [&](const auto& k) { return same_path(k.second, path); });
    const bool inside = std::ranges::any_of(all, [&](const auto& a) { return strictly_below(path, a.second); });
    if (!again && !inside) kept.emplace_back(item, path);
  }
  return kept;
}

void Planner::count_file(SideId side, FileId file, Counterparts mode, Summary& out) const {
  PlanCounts& c = out.counts;
  const model::FileStat& f = session_.side(side).file(file);
  ++c.files;
  if (f.size) c.bytes += *f.size;
  if (mode == Counterparts::None) return;

  const SideId there = other(side);
  const auto& pairing = session_.file_align_of[side.index()][file.index()];
  const std::optional<FileId> counterpart =
      pairing ? session_.file_align(*pairing).sides[there.index()] : std::nullopt;
  if (!counterpart) {
    ++c.new_;
    return;
  }
  const model::FileStat& g = session_.side(there).file(*counterpart);
  if (mode == Counterparts::AtPlace) {
    const bool parents_match = (!f.parent && !g.parent) ||
                               (f.parent && g.parent && folders_at_one_place(side, *f.parent, *g.parent));
    if (f.name_bytes() != g.name_bytes() || !parents_match) {
      ++c.new_;
      return;
    }
  }

  const snapshot::LoadProgress::Ready* ready = snapshot_.load.ready();
  // `pairing` holds a value here: without one there would be no counterpart and the method would
  // have returned.
  const bool status_identical = ready && ready->statuses && pairing->index() < ready->statuses->files.size() &&
                                ready->statuses->files[pairing->index()] == PairStatus::Identical;
  const bool clean = !dirty(side, file) && !dirty(there, *counterpart);
  const bool digests = f.digest && g.digest;
  // All the evidence has to agree before the job may skip a file: status, both digests, no unsaved
  // edits on either end, and both sizes known. Sizes and times go along in `same`, recorded for
  // both ends.
  if (status_identical && digests && *f.digest == *g.digest && clean && f.size && g.size) {
    ++c.same;
    out.same.emplace(file_path(side, file),
                     transfer::SameAs{*f.size, system_time(f.modified), *g.size, system_time(g.modified)});
    return;
  }
  ++c.replaced;
  // A file lacking a digest, or with unsaved edits on either end, counts as replaced but enters
  // neither `same` nor `differ`.
  if (digests && *f.digest != *g.digest && clean) out.differ.insert(file_path(side, file));
  if (more_than_two_seconds_later(g.modified, f.modified)) ++c.newer;
}

Summary Planner::summarise(SideId side, std::span<const FileOrFolderId> items, Counterparts mode) const {
  Summary out;
  out.counts.complete = snapshot_.scan_done;
  const model::SessionSide& sd = session_.side(side);
  std::vector<FolderId> stack;
  for (const FileOrFolderId& item : items) {
    if (const FileId* file = std::get_if<FileId>(&item.value))
      count_file(side, *file, mode, out);
    else
      stack.push_back(std::get<FolderId>(item.value));
  }
  while (!stack.empty()) {
    // The reference points into the session's table, not into `stack`, so it stays valid through
    // the pop and the insert. Items nested in each other would be counted twice; `sources` removes
    // such nesting beforehand.
    const model::FolderStat& folder = sd.folder(stack.back());
    stack.pop_back();
    ++out.counts.folders;
    stack.insert(stack.end(), folder.folders.begin(), folder.folders.end());
    for (FileId file : folder.files) count_file(side, file, mode, out);
  }
  return out;
}

// ---- Finished plans.

base::IoResult<transfer::JobId> JobPlan::submit(transfer::TransferEngine& engine, handle::SessionHandle& handle) && {
  std::vector<Path> discarded;
  discarded.reserve(discard.size());
  for (Unsaved& u : discard) discarded.push_back(std::move(u.path));
  // The sink first: its TransferStarted is queued before the job can report.
  std::shared_ptr<transfer::JobSink> sink =
      handle.transfer_sink_forfeiting({from, to}, std::move(claims), std::move(discarded));
  // `sink` is passed on without a move because it is needed again below when the engine refuses
  // the job.
  auto id = engine.submit_reporting(std::move(spec), sink);
  // A refused job never reports; its last report lets the claims lapse.
  if (!id) sink->deliver(transfer::Report{{}, true});
  return id;
}

bool JobPlan::deletes_nothing() const {
  const transfer::DeleteSpec* del = std::get_if<transfer::DeleteSpec>(&spec);
  if (del == nullptr) return false;
  // Paths must match exactly: a folder that merely contains a protected file still leaves
  // something to delete. An empty list would answer true, but both delete builders refuse an empty
  // selection.
  return std::ranges::all_of(del->paths, [&](const Path& p) {
    return std::ranges::any_of(unsaved, [&](const Unsaved& u) { return same_path(u.path, p); });
  });
}

JobPlan JobPlan::discarding_unsaved() && {
  if (auto* del = std::get_if<transfer::DeleteSpec>(&spec)) {
    // Both steps belong together: emptying `keep` lets the delete reach the files, and moving the
    // entries to `discard` makes `submit` report their edits as given up.
    del->keep = {};
    discard.insert(discard.end(), std::make_move_iterator(unsaved.begin()), std::make_move_iterator(unsaved.end()));
    // Moving from the elements leaves them in the vector, so they have to be removed for `unsaved`
    // to be empty.
    unsaved.clear();
  }
  return std::move(*this);
}

bool JobPlan::deletes_permanently() const {
  if (const auto* del = std::get_if<transfer::DeleteSpec>(&spec)) return del->permanently;
  // `mirror` has three states: unset for no mirror, false for the Trash, true for deletion. Only
  // the last one answers true.
  return std::get<transfer::CopySpec>(spec).mirror.value_or(false);
}

}  // namespace quibra::core::coordinator::plan
