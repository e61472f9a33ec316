// The plan builders: a request of the compare view or of the explorer, turned
// into a JobPlan with its counts, its unsaved files and its claims.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/path.h"
#include "core/session/plan.h"
#include "core/transfer/keep_both.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::plan {

namespace {

using base::IoErrorKind;
using transfer::End;

std::unexpected<base::IoError> refusal(std::string message) {
  return base::io_error(IoErrorKind::Other, std::move(message));
}

SideId other(SideId side) { return SideId(1 - side.value); }

std::string_view side_word(SideId side) { return side.value == 0 ? "left" : "right"; }

// Every session builder starts here.
base::IoResult<Planner> planner_for(const SessionSnapshot& snapshot, std::optional<SideId> side) {
  // Without a finished model the selected ids have nothing to refer to. The Planner returned below
  // refers to `snapshot` and to the session inside it, so it must not outlive them.
  const snapshot::LoadProgress::Ready* ready = snapshot.load.ready();
  if (ready == nullptr || !ready->session) return refusal("the session is still scanning; try again once it is ready");
  // `plan_paste` passes no side. For the other builders a value above 1 has to stop here, before
  // it is used as an index or reaches `other`.
  if (side && side->value > 1) return refusal("unknown side");
  return Planner(snapshot, *ready->session);
}

std::vector<Path> seconds_of(const PathPairs& pairs) {
  std::vector<Path> out;
  out.reserve(pairs.size());
  for (const auto& [from, to] : pairs) out.push_back(to);
  return out;
}

std::vector<cmd::Claim> claims_of(End end, std::span<const Path> paths) {
  std::vector<cmd::Claim> out;
  out.reserve(paths.size());
  for (const Path& p : paths) out.push_back(cmd::Claim{end, p});
  return out;
}

// The ids come from the filtered sources, not from the caller's selection, so that `summarise`
// does not count a file again when its folder is selected too.
std::vector<FileOrFolderId> items_of(const std::vector<std::pair<FileOrFolderId, Path>>& sources) {
  std::vector<FileOrFolderId> out;
  out.reserve(sources.size());
  for (const auto& [item, path] : sources) out.push_back(item);
  return out;
}

std::vector<Path> paths_of(const std::vector<std::pair<FileOrFolderId, Path>>& sources) {
  std::vector<Path> out;
  out.reserve(sources.size());
  for (const auto& [item, path] : sources) out.push_back(path);
  return out;
}

// The root separator counts as a component and a trailing one does not: "/" has depth 1, "/a/b/"
// has depth 3.
size_t depth(const Path& p) {
  return static_cast<size_t>(std::ranges::count_if(p, [](const Path& part) { return !part.empty(); }));
}

// The side whose root holds every destination. When both roots do (one lies
// inside the other, or a revision or archive side is rooted at "/"), the
// deeper root is the one meant: otherwise a side rooted at "/" would take
// every destination from the side it really lies on, with its unsaved files.
std::optional<SideId> destination_side(const SessionSnapshot& snapshot, std::span<const Path> destinations) {
  std::optional<SideId> found;
  for (uint32_t s = 0; s < 2; ++s) {
    const Path& root = snapshot.places[s].root;
    // Every path lies at or below an empty one, so a side without a root would otherwise claim all
    // destinations.
    if (root.empty()) continue;
    if (!std::ranges::all_of(destinations, [&](const Path& d) { return at_or_below(d, root); })) continue;
    // The comparison is strict, so with roots of equal depth the left side stays. With roots "/"
    // and "/a", the destination "/a/x" fits both, and depth 2 wins over depth 1.
    if (!found || depth(root) > depth(snapshot.places[found->index()].root)) found = SideId(s);
  }
  return found;
}

transfer::CopySpec copy_spec(std::string title, PathPairs pairs, vfs::SharedVfs source, vfs::SharedVfs destination,
                             transfer::Existing existing) {
  // `keep`, `same_as`, `differs`, `mirror` and `is_move` keep their defaults here; each builder
  // sets the ones it needs afterwards.
  transfer::CopySpec spec;
  spec.label = std::move(title);
  spec.items = std::move(pairs);
  spec.source = std::move(source);
  spec.destination = std::move(destination);
  spec.existing = existing;
  return spec;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

constexpr std::string_view kNulInPath = "A path cannot contain a NUL character.";

// Lexically clean, for comparing; a relative path is left as it is.
Path lexical(const Path& p) { return p.is_absolute() ? base::absolutize("/", p) : p; }

// The last component as a name an entry can bear, or none.
std::optional<Path> own_name(const Path& p) {
  // Takes the last component that is not empty, so "/a/b/" gives b, where `filename()` would give
  // an empty name.
  Path last;
  for (const Path& part : p)
    if (!part.empty()) last = part;
  const std::string& name = last.native();
  // Joined to a folder, these would name no new entry in it: ".." would lead out of it, and "/"
  // would replace the whole path.
  if (name.empty() || name == "/" || name == "." || name == ".." || has_nul(name)) return std::nullopt;
  return last;
}

// For messages only. Paths handed to a job keep their raw bytes, since this text may not lead back
// to the entry.
std::string text_of(const Path& p) { return vfs::lossy_text(p.native()); }

}  // namespace

// ---- Session builders.

base::IoResult<JobPlan> plan_copy(const SessionSnapshot& snapshot, SideId side, std::span<const FileOrFolderId> items,
                                  transfer::Existing existing) {
  auto planner = planner_for(snapshot, side);
  if (!planner) return std::unexpected(planner.error());
  // Everything below works on this filtered list, so a folder and a file inside it do not become
  // two pairs of one job.
  auto sources = planner->sources(side, items);
  if (!sources) return std::unexpected(sources.error());

  const SideId there = other(side);
  const model::Session& session = planner->session();
  PathPairs pairs;
  for (const auto& [item, path] : *sources) {
    if (const FolderId* folder = std::get_if<FolderId>(&item.value)) {
      // A paired folder goes onto its counterpart even if that has another name; an unpaired one
      // goes below its nearest paired ancestor.
      pairs.emplace_back(path, planner->folder_across(side, *folder));
      continue;
    }
    const FileId file = std::get<FileId>(item.value);
    const model::FileStat& f = session.side(side).file(file);
    // Indexing without a bounds check holds because `sources` let this id through only after
    // `item_path` had checked it against the same table.
    const auto& pairing = session.file_align_of[side.index()][file.index()];
    const std::optional<FileId> counterpart =
        pairing ? session.file_align(*pairing).sides[there.index()] : std::nullopt;
    // A counterpart paired by hand or by move detection is replaced under its own name.
    if (counterpart)
      pairs.emplace_back(path, planner->file_path(there, *counterpart));
    else if (f.parent)
      pairs.emplace_back(path, planner->folder_across(side, *f.parent) / f.name_bytes());
    else
      pairs.emplace_back(path, snapshot.places[there.index()].root / f.name_bytes());
  }

  // Taken now, because `pairs` is moved into the spec further down.
  const std::vector<Path> destinations = seconds_of(pairs);
  const std::vector<Path> source_paths = paths_of(*sources);
  const std::vector<FileOrFolderId> source_items = items_of(*sources);
  // Counts by pairing alone, in line with the destinations chosen above: a counterpart under
  // another name is still the file that gets replaced.
  Summary summary = planner->summarise(side, source_items, Counterparts::Paired);

  JobPlan plan;
  // Unsaved files at the destinations end up in `keep` and are protected; those at the sources are
  // only listed, since the job reads the saved contents.
  plan.unsaved = planner->unsaved(there, destinations);
  plan.unsaved_sources = planner->unsaved(side, source_paths);
  plan.claims = claims_of(End::Destination, destinations);
  // Formatted ahead of the call below: the order in which arguments are evaluated is not fixed, so
  // `pairs` might already be moved from when its size is read.
  std::string title = fmt::format("Copying {} to the {}", item_count(pairs.size()), side_word(there));
  transfer::CopySpec spec =
      copy_spec(std::move(title), std::move(pairs),
                snapshot.places[side.index()].vfs, snapshot.places[there.index()].vfs, existing);
  spec.keep = protected_paths(plan.unsaved);
  spec.same_as = std::move(summary.same);
  spec.differs = std::move(summary.differ);
  plan.spec = std::move(spec);
  plan.counts = summary.counts;
  plan.from = side;
  plan.to = there;
  return plan;
}

Answer<ReadPlan> plan_copy_to(const SessionSnapshot& snapshot, SideId side, std::span<const FileOrFolderId> items,
                              std::string_view text, transfer::Existing existing) {
  auto planner = planner_for(snapshot, side);
  if (!planner) return std::unexpected(planner.error().message);
  auto sources = planner->sources(side, items);
  if (!sources) return std::unexpected(sources.error().message);

  const std::vector<Path> source_paths = paths_of(*sources);
  // Judged after filtering: a folder selected together with files inside it is still a single
  // folder.
  const bool single_folder = sources->size() == 1 && std::holds_alternative<FolderId>(sources->front().first.value);
  const vfs::SharedVfs local = vfs::LocalFs::arc();
  // A typed destination is read on the local file system, whatever the source side is. The `false`
  // makes a destination equal to its source an error.
  auto reading = read_destination(text, source_paths, single_folder, false, *local);
  if (!reading) return std::unexpected(reading.error());

  const std::vector<Path> destinations = seconds_of(reading->pairs);
  // Empty when the destinations do not all lie under one root. The plan then has no unsaved
  // destination files to protect.
  const std::optional<SideId> target = destination_side(snapshot, destinations);
  const std::vector<FileOrFolderId> source_items = items_of(*sources);

  ReadPlan out;
  JobPlan& plan = out.plan;
  if (target) plan.unsaved = planner->unsaved(*target, destinations);
  plan.unsaved_sources = planner->unsaved(side, source_paths);
  plan.claims = claims_of(End::Destination, destinations);
  // Counts folders, files and bytes only; the new, replaced, newer and same figures stay zero,
  // because the pairing says nothing about a typed place.
  plan.counts = planner->summarise(side, source_items, Counterparts::None).counts;
  // The pairs are copied into the spec, since `reading` still has to carry them to the caller.
  transfer::CopySpec spec = copy_spec(fmt::format("Copying {}", item_count(reading->pairs.size())), reading->pairs,
                                      snapshot.places[side.index()].vfs, local, existing);
  spec.keep = protected_paths(plan.unsaved);
  plan.spec = std::move(spec);
  plan.from = side;
  // With no side found, the opposite side fills the field, as `submit` passes both ends on in any
  // case.
  plan.to = target.value_or(other(side));
  out.reading = std::move(*reading);
  return out;
}

base::IoResult<JobPlan> plan_delete(const SessionSnapshot& snapshot, SideId side,
                                    std::span<const FileOrFolderId> items, bool permanently) {
  auto planner = planner_for(snapshot, side);
  if (!planner) return std::unexpected(planner.error());
  auto sources = planner->sources(side, items);
  if (!sources) return std::unexpected(sources.error());

  std::vector<Path> paths = paths_of(*sources);
  JobPlan plan;
  // The unsaved files, the claims and the label all read `paths`, so they come before the move
  // into the spec.
  plan.unsaved = planner->unsaved(side, paths);
  plan.counts = planner->summarise(side, items_of(*sources), Counterparts::None).counts;
  // A delete changes the end it works on, so its claims lie on the source end and both sides of
  // the plan are the same.
  plan.claims = claims_of(End::Source, paths);
  transfer::DeleteSpec spec;
  spec.label = fmt::format("Deleting {}", item_count(paths.size()));
  spec.paths = std::move(paths);
  spec.provider = snapshot.places[side.index()].vfs;
  // Files with unsaved edits survive the delete unless the caller turns the plan into one from
  // `discarding_unsaved`.
  spec.keep = protected_paths(plan.unsaved);
  spec.permanently = permanently;
  plan.spec = std::move(spec);
  plan.from = side;
  plan.to = side;
  return plan;
}

base::IoResult<JobPlan> plan_sync(const SessionSnapshot& snapshot, SideId side, Extras extras,
                                  transfer::Existing existing) {
  auto planner = planner_for(snapshot, side);
  if (!planner) return std::unexpected(planner.error());
  const SideId there = other(side);
  const Path& source_root = snapshot.places[side.index()].root;
  const Path& destination_root = snapshot.places[there.index()].root;
  // An empty root would become a job over an empty path, and as a `top` it would match every
  // unsaved file.
  if (source_root.empty() || destination_root.empty()) return refusal("the comparison has no folders yet");

  const model::Session& session = planner->session();
  const model::SessionSide& here = session.side(side);
  const model::SessionSide& away = session.side(there);
  std::vector<FileOrFolderId> sources;
  // `item_path` refuses the root itself, so counting starts from its children and the root is not
  // among the counted folders. The job still copies the one pair of roots. Children that are not
  // part of the comparison are left out of the counts.
  const model::FolderStat& top = here.folder(here.root);
  for (FolderId f : top.folders)
    if (planner->item_path(side, FileOrFolderId{f})) sources.push_back(FileOrFolderId{f});
  for (FileId f : top.files)
    if (planner->item_path(side, FileOrFolderId{f})) sources.push_back(FileOrFolderId{f});

  // The job maps the tree by relative path, so a pairing counts only where name and place agree. A
  // file paired as moved, a/x here and b/x there, counts as new, and b/x is counted as an extra
  // below if folder b has its mate at the same place.
  Summary summary = planner->summarise(side, sources, Counterparts::AtPlace);
  if (extras != Extras::Keep) {
    // What a mirror removes, counted where the removal starts: a folder
    // without counterpart at its place counts once, whatever it holds.
    uint64_t count = 0;
    // Only folders matched at their place are pushed, so nothing below an extra folder is visited
    // or added to the count.
    std::vector<FolderId> stack{away.root};
    while (!stack.empty()) {
      const model::FolderStat& folder = away.folder(stack.back());
      stack.pop_back();
      for (FolderId f : folder.folders) {
        const auto& pairing = session.folder_align_of[there.index()][f.index()];
        const std::optional<FolderId> mate = pairing ? session.folder_align(*pairing).sides[side.index()] : std::nullopt;
        // The order of the arguments matters: `mate` is an id of `side` and `f` one of the other
        // side, and each is looked up in its own table.
        if (mate && planner->folders_at_one_place(side, *mate, f))
          stack.push_back(f);
        else
          ++count;
      }
      for (FileId f : folder.files) {
        const auto& pairing = session.file_align_of[there.index()][f.index()];
        const std::optional<FileId> mate = pairing ? session.file_align(*pairing).sides[side.index()] : std::nullopt;
        bool matched = false;
        if (mate) {
          const model::FileStat& m = here.file(*mate);
          const model::FileStat& d = away.file(f);
          // The same test as `AtPlace` in `count_file`, seen from the destination. The two have to
          // agree, or a file could count as replaced and as an extra at once.
          matched = m.name_bytes() == d.name_bytes() &&
                    ((!m.parent && !d.parent) ||
                     (m.parent && d.parent && planner->folders_at_one_place(side, *m.parent, *d.parent)));
        }
        if (!matched) ++count;
      }
    }
    summary.counts.extras = count;
  }

  JobPlan plan;
  // The whole destination root is searched and claimed, because a sync can write anywhere below
  // it.
  plan.unsaved = planner->unsaved(there, std::span(&destination_root, 1));
  plan.unsaved_sources = planner->unsaved(side, std::span(&source_root, 1));
  plan.claims = claims_of(End::Destination, std::span(&destination_root, 1));
  transfer::CopySpec spec =
      copy_spec(fmt::format("{} the {} from the {}", extras == Extras::Keep ? "Updating" : "Mirroring",
                            side_word(there), side_word(side)),
                PathPairs{{source_root, destination_root}}, snapshot.places[side.index()].vfs,
                snapshot.places[there.index()].vfs, existing);
  spec.keep = protected_paths(plan.unsaved);
  spec.same_as = std::move(summary.same);
  spec.differs = std::move(summary.differ);
  // Left unset for `Extras::Keep`, false for the Trash, true for deletion. `deletes_permanently`
  // reads this value.
  if (extras != Extras::Keep) spec.mirror = extras == Extras::Delete;
  plan.spec = std::move(spec);
  plan.counts = summary.counts;
  plan.from = side;
  plan.to = there;
  return plan;
}

Answer<ReadPlan> plan_paste(const SessionSnapshot& snapshot, std::span<const Path> paths, std::string_view text,
                            transfer::Existing existing) {
  // Only checks that the session is ready and later looks up unsaved files; the sources are plain
  // paths, so there is no side to give.
  auto planner = planner_for(snapshot, std::nullopt);
  if (!planner) return std::unexpected(planner.error().message);
  // Yields a complete plan that is not tied to the session: no claims, nothing protected. The code
  // below adds those once the destination turns out to lie under a root.
  auto base = plan_paths_copy(vfs::LocalFs::arc(), paths, text, existing, false);
  if (!base) return base;

  const std::vector<Path> destinations = seconds_of(base->reading.pairs);
  const std::optional<SideId> target = destination_side(snapshot, destinations);
  // Outside both roots the paste remains a plain copy, without claims or protected files.
  if (!target) return base;
  const vfs::VfsCaps caps = snapshot.places[target->index()].vfs->caps();
  // Can only be asked now, as the side follows from the destinations that were read.
  if (caps.read_only || caps.content_edits_only)
    return std::unexpected(fmt::format("The {} side cannot take files.", side_word(*target)));

  JobPlan& plan = base->plan;
  plan.unsaved = planner->unsaved(*target, destinations);
  // The `get` cannot fail, because `plan_paths_copy` puts a CopySpec into each plan it returns.
  // `keep` has to be set here, as that builder knows nothing of unsaved files.
  std::get<transfer::CopySpec>(plan.spec).keep = protected_paths(plan.unsaved);
  plan.claims = claims_of(End::Destination, destinations);
  // The sources belong to neither side of the session, so both ends name the side that is written
  // to.
  plan.from = *target;
  plan.to = *target;
  return base;
}

// ---- Plain paths.

Answer<ReadPlan> plan_paths_copy(const vfs::SharedVfs& provider, std::span<const Path> paths, std::string_view text,
                                 transfer::Existing existing, bool moving) {
  // A move removes its sources, which a read-only place does not allow; copying out of it remains
  // possible.
  if (moving && provider->caps().read_only)
    return std::unexpected(std::string("Nothing can be moved out of a read-only place; copy it instead."));
  const vfs::SharedVfs local = vfs::LocalFs::arc();
  bool single_folder = false;
  if (paths.size() == 1) {
    auto m = provider->entry_metadata(paths.front());
    // When the metadata cannot be read, the source is treated as a file.
    single_folder = m && m->kind == vfs::EntryKind::Folder;
  }
  // Only a copy that keeps both may land on its own source, because it gets a new name there.
  // `read_destination` refuses the same destination for a move or any other copy.
  const bool onto_itself = existing == transfer::Existing::KeepBoth && !moving;
  auto reading = read_destination(text, paths, single_folder, onto_itself, *local);
  if (!reading) return std::unexpected(reading.error());

  // Reached with equal paths only when `onto_itself` let them through, for example /a/x.txt with
  // "/a" typed. The sentence from `read_destination` would then speak of copying into a folder or
  // replacing a file, so it gives way to one with the free name. If none is found, the earlier
  // sentence stays.
  if (reading->pairs.size() == 1 && same_path(reading->pairs[0].first, reading->pairs[0].second)) {
    auto beside = transfer::keep_both::free_copy_path(*local, reading->pairs[0].second, single_folder,
                                                      transfer::CopyNaming{transfer::CopyNaming::ParenCopy}, {});
    if (beside) reading->description = fmt::format("Copies beside itself as “{}”", text_of(beside->filename()));
  }

  ReadPlan out;
  // Counts the named items only; nothing inside a folder is added.
  out.plan.counts = named(*provider, paths);
  transfer::CopySpec spec =
      copy_spec(fmt::format("{} {}", moving ? "Moving" : "Copying", item_count(reading->pairs.size())),
                reading->pairs, provider, local, existing);
  spec.is_move = moving;
  out.plan.spec = std::move(spec);
  // No session stands behind this plan, so the sides carry no meaning of their own; `plan_paste`
  // overwrites both.
  out.plan.from = model::kLeft;
  out.plan.to = model::kRight;
  out.reading = std::move(*reading);
  return out;
}

base::IoResult<JobPlan> plan_paths_delete(const vfs::SharedVfs& provider, std::span<const Path> paths,
                                          bool permanently, transfer::KeepSet keep) {
  if (paths.empty()) return refusal("nothing is selected");
  if (provider->caps().read_only) return refusal("this place is read-only");
  // The system call would end the path at the NUL and name another entry.
  if (std::ranges::any_of(paths, [](const Path& p) { return has_nul(p.native()); }))
    return refusal("a path cannot contain a nul character");
  // `unsaved` stays empty because no session is asked; protection comes from the caller's `keep`
  // alone, and `deletes_nothing` answers false for such a plan.
  JobPlan plan;
  plan.counts = named(*provider, paths);
  transfer::DeleteSpec spec;
  spec.label = fmt::format("Deleting {}", item_count(paths.size()));
  spec.paths.assign(paths.begin(), paths.end());
  spec.provider = provider;
  spec.keep = std::move(keep);
  spec.permanently = permanently;
  plan.spec = std::move(spec);
  plan.from = model::kLeft;
  plan.to = model::kLeft;
  return plan;
}

// ---- Shared routines.

PlanCounts named(const vfs::Vfs& provider, std::span<const Path> paths) {
  PlanCounts counts;
  // Complete with regard to the named items. A folder holding a hundred files adds one folder, no
  // files and no bytes.
  counts.complete = true;
  for (const Path& p : paths) {
    auto m = provider.entry_metadata(p);
    if (m && m->kind == vfs::EntryKind::Folder) {
      ++counts.folders;
    } else {
      // An entry whose metadata cannot be read is counted here too, without adding bytes, so the
      // total still matches the number of paths.
      ++counts.files;
      if (m) counts.bytes += m->size;
    }
  }
  return counts;
}

Answer<Reading> read_destination(std::string_view text, std::span<const Path> sources, bool single_folder,
                                 bool onto_itself, const vfs::Vfs& destination) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::unexpected(std::string("Type where to copy to."));
  // The second search cannot fail, as `first` has found a character that is not space. "  /b/ "
  // becomes "/b/".
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // Before anything is read: the system call would stop at the NUL and name another place.
  if (has_nul(text)) return std::unexpected(std::string(kNulInPath));
  if (sources.empty()) return std::unexpected(std::string("Nothing is selected."));
  if (std::ranges::any_of(sources, [](const Path& p) { return has_nul(p.native()); }))
    return std::unexpected(std::string(kNulInPath));
  // `front` and `back` are valid here because blank input has already returned.
  if (text.front() != '/') return std::unexpected(std::string("A full path is needed, from the root."));

  // Noted before the path is cleaned: the separator at the end says that a folder is meant, and
  // `place` no longer shows it.
  const bool slash = text.back() == '/';
  Path place = base::absolutize("/", Path(std::string(text)));
  // Without the trailing separator `filename()` gives the last name rather than an empty one. The
  // size test keeps "/" from becoming empty.
  if (place.native().size() > 1 && place.native().back() == '/') place = Path(place.native().substr(0, place.native().size() - 1));
  const std::string shown = text_of(place);

  Reading out;
  // Every source under its own name, in `folder`.
  auto into = [&](const Path& folder) -> Answer<void> {
    // Names come from the sources' last components, so /a/x and /c/y into /b give /b/x and /b/y.
    // One source without a usable name fails the whole reading.
    for (const Path& source : sources) {
      std::optional<Path> name = own_name(source);
      if (!name) return std::unexpected(std::string("One of the items has no name."));
      out.pairs.emplace_back(source, folder / *name);
    }
    return {};
  };

  // What exists at the place decides the meaning of the text; if no metadata comes back, the place
  // is treated as new.
  auto there = destination.entry_metadata(place);
  if (there && there->kind == vfs::EntryKind::Folder) {
    if (auto r = into(place); !r) return std::unexpected(r.error());
    out.description = fmt::format("Copies into the existing folder {}", shown);
  } else if (there) {
    if (slash) return std::unexpected(fmt::format("{} is a file, not a folder.", shown));
    if (single_folder) return std::unexpected(fmt::format("{} is a file; a folder cannot replace it.", shown));
    if (sources.size() > 1) return std::unexpected(fmt::format("{} is a file; several items need a folder.", shown));
    // Exactly one source is left here: an empty list and several items have both been refused.
    out.pairs.emplace_back(sources.front(), place);
    out.description = fmt::format("Replaces the file {}", shown);
  } else if (slash || sources.size() > 1) {
    // With several sources the text has to mean a folder even without a separator at the end, as
    // they cannot all take one name.
    if (auto r = into(place); !r) return std::unexpected(r.error());
    out.description = fmt::format("Creates the folder {} and copies into it", shown);
  } else {
    // One source and no separator at the end: the text is the full name of the copy, so /a/x with
    // "/b/y" becomes /b/y and not /b/y/x.
    out.pairs.emplace_back(sources.front(), place);
    const std::optional<Path> old_name = own_name(sources.front());
    const std::string new_name = text_of(place.filename());
    // The sentence points out a new name, so that a last component differing from the source's own
    // name is visible before the job runs.
    if (old_name && text_of(*old_name) == new_name)
      out.description = fmt::format("Copies to {}", shown);
    else
      out.description = fmt::format("Copies as “{}”, a new name", new_name);
  }

  // The finished pairs are checked, not the typed text: for the source /a/x, typing "/a" looks
  // harmless but gives /a/x again.
  for (const auto& [from, to] : out.pairs) {
    // Cleaned like `place`, so that a source written /a/./x is recognised as /a/x. A relative
    // source stays as it is and matches no absolute destination.
    const Path source = lexical(from);
    if (same_path(to, source)) {
      if (!onto_itself) return std::unexpected(std::string("That is where it already is."));
    } else if (strictly_below(to, source)) {
      // Typing "/a/b" for the folder /a leads here: the copy would be written into the tree it is
      // reading from.
      return std::unexpected(std::string("A folder cannot be copied into itself."));
    }
  }
  return out;
}

}  // namespace quibra::core::coordinator::plan
