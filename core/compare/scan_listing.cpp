/*
 * Lists folders under a filter within an entry budget, in two ways. list_folder_pair walks one
 * folder on up to two sides together, matching subfolders by name, and hands back whatever it
 * reached before the shared budget ran out. scan_subtree_filtered appends one whole folder tree to
 * an existing side's tables, or leaves those tables as they were when the tree does not fit. Both
 * walk depth first on an explicit stack and take their entries from read_dir_sorted. The relative
 * path and the VCS ignore stack are shared by the steps of a walk and must match the folder being
 * listed, so each level added going down is removed when its frame is finished.
 */
#include "core/compare/scan_listing.h"

#include <fmt/format.h>

namespace quibra::core::scan {

namespace {

// Falls back to the parent's last component when the path's own is empty, then to the whole path,
// so a root still gets a name to show.
std::string folder_name(const vfs::Path& p) {
  auto name = p.filename();
  if (name.empty()) name = p.parent_path().filename();
  return name.empty() ? p.string() : name.string();
}

// Level of a relative path below the root: "" is 0, "a" is 1, "a/b" is 2. It counts separators, so
// it relies on joined putting none in front.
uint64_t depth_of(std::string_view rel) {
  if (rel.empty()) return 0;
  return static_cast<uint64_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
}

std::string joined(std::string_view rel, std::string_view name) {
  std::string out(rel);
  if (!out.empty()) out += '/';
  out += name;
  return out;
}

// Kept per side because the two sides may hold different ignore rules. `vcs` stays empty unless
// the filter asks for VCS ignores, and `vfs` is unset for a side without a target.
struct SideCtx {
  vfs::SharedVfs vfs;
  std::optional<filter::VcsIgnoreStack> vcs;
  ScanCounters counters;
};

// Lists one side's folder `index` at `depth` (its entries' level).
void list_one(ListedSide& side, SideCtx& ctx, const filter::FileFilter& f, size_t index, const std::string& rel,
              uint64_t depth, uint64_t& budget) {
  // Set before the read, so a folder that failed to list (its reason is in `errors`) can be told
  // from one the budget never reached.
  side.folders[index].listed = true;
  auto listing = read_dir_sorted(*ctx.vfs, side.folders[index].path, side.errors, ctx.counters);
  if (!listing) return;
  // Stops at zero instead of wrapping: a folder is recorded whole even when it holds more entries
  // than the budget has left.
  auto spend = [&] {
    if (budget > 0) --budget;
  };
  for (auto& e : listing->files) {
    std::string r = joined(rel, e.name);
    // Filtered entries are counted and named but cost no budget and add nothing to the total.
    if (f.file_filtered(r, e.name, e.metadata) || (ctx.vcs && ctx.vcs->ignored(e.path, false))) {
      ++ctx.counters.files_filtered;
      side.folders[index].filtered_files.push_back(std::move(e.name));
      continue;
    }
    spend();
    side.folders[index].total += e.metadata.size;
    side.folders[index].files.push_back(std::move(e));
  }
  for (auto& e : listing->folders) {
    std::string r = joined(rel, e.name);
    if (f.folder_pruned(r, e.name, e.metadata, depth) || (ctx.vcs && ctx.vcs->ignored(e.path, true))) {
      ++ctx.counters.folders_filtered;
      side.folders[index].filtered_folders.push_back(std::move(e.name));
      continue;
    }
    spend();
    ListedFolder child;
    child.parent = index;
    child.name = e.name;
    child.path = std::move(e.path);
    child.metadata = std::move(e.metadata);
    // The child's index is the table size before it is appended. Folders are addressed by index
    // throughout because the append may reallocate the table and leave references dangling.
    side.folders[index].children.push_back(side.folders.size());
    side.folders.push_back(std::move(child));
  }
}

using Cursor = std::array<std::optional<size_t>, 2>;

}  // namespace

// The start pair is listed even with a budget of 0, since the budget is first tested after it.
// Subfolders not reached stay in the batch with `listed` unset, and the totals above them cover
// just what was listed. A start folder that is missing or not a folder, on either side, fails the
// whole call.
base::IoResult<ListingBatch> list_folder_pair(const std::array<vfs::SharedVfs, 2>& providers,
                                              std::shared_ptr<const filter::FileFilter> filter,
                                              const std::array<vfs::Path, 2>& roots,
                                              const std::array<std::optional<ListingTarget>, 2>& targets,
                                              uint64_t budget, const CancelTest& cancel) {
  if (!filter) filter = filter::FileFilter::shared_empty();
  ListingBatch batch;
  std::array<SideCtx, 2> ctx;
  for (size_t s = 0; s < 2; ++s) {
    if (!targets[s]) continue;
    const auto& t = *targets[s];
    auto meta = providers[s]->metadata(t.path);
    if (!meta) return std::unexpected(meta.error());
    if (meta->kind != vfs::EntryKind::Folder)
      return base::io_error(base::IoErrorKind::InvalidInput, fmt::format("not a directory: {}", t.path.string()));
    ctx[s].vfs = providers[s];
    // Already built for the start folder, so the first frame is entered with nothing pushed and
    // pops nothing.
    if (filter->ignore_vcs()) ctx[s].vcs = filter::VcsIgnoreStack::for_dir_under_root(*providers[s], roots[s], t.path);
    ListedSide side;
    ListedFolder own;
    own.name = folder_name(t.path);
    own.path = t.path;
    own.metadata = *meta;
    side.folders.push_back(std::move(own));
    batch.sides[s] = std::move(side);
  }
  if (!batch.sides[0] && !batch.sides[1]) return batch;
  const uint64_t given = budget;
  // One relative path serves both sides' filter rules, so two targets must stand for the same
  // relative folder; side 0's is used when both are given.
  std::string rel = targets[0] ? targets[0]->relative : targets[1]->relative;

  // One frame per folder pair on the way down; iterative, so depth is free.
  struct Frame {
    // Index into each side's folder table, empty where that side has no such folder.
    Cursor at;
    // Length of `rel` for this folder, to cut it back before the next subfolder's name is added.
    size_t rel_len;
    std::vector<Cursor> subpairs;
    size_t next = 0;
    std::array<bool, 2> pushed{};
  };
  std::vector<Frame> stack;
  auto enter = [&](Cursor at, std::array<bool, 2> pushed) -> base::IoResult<void> {
    // Tested before each folder pair; a cancelled walk returns the error and drops the batch.
    if (cancel && cancel()) return base::io_error(base::IoErrorKind::Interrupted, "cancelled");
    uint64_t depth = depth_of(rel) + 1;
    for (size_t s = 0; s < 2; ++s)
      if (at[s]) list_one(*batch.sides[s], ctx[s], *filter, *at[s], rel, depth, budget);
    // Subfolder pairs by byte-equal names, in name order.
    Frame f{at, rel.size(), {}, 0, pushed};
    static const std::vector<size_t> kNone;
    const auto& lk = at[0] ? batch.sides[0]->folders[*at[0]].children : kNone;
    const auto& rk = at[1] ? batch.sides[1]->folders[*at[1]].children : kNone;
    auto name = [&](size_t s, size_t i) -> const std::string& { return batch.sides[s]->folders[i].name; };
    size_t i = 0, j = 0;
    // Merges the two child lists, which must both be in byte order. Left {a, c} and right {b, c}
    // give (a, none), (none, b), (c, c).
    while (i < lk.size() || j < rk.size()) {
      if (j == rk.size() || (i < lk.size() && name(0, lk[i]) < name(1, rk[j]))) {
        f.subpairs.push_back({lk[i++], std::nullopt});
      } else if (i == lk.size() || name(1, rk[j]) < name(0, lk[i])) {
        f.subpairs.push_back({std::nullopt, rk[j++]});
      } else {
        f.subpairs.push_back({lk[i++], rk[j++]});
      }
    }
    stack.push_back(std::move(f));
    return {};
  };
  if (auto r = enter({targets[0] ? std::optional<size_t>(0) : std::nullopt,
                      targets[1] ? std::optional<size_t>(0) : std::nullopt},
                     {});
      !r)
    return std::unexpected(r.error());
  while (!stack.empty()) {
    Frame& top = stack.back();
    // A spent budget finishes the open frames without visiting their remaining subfolders, so the
    // totals gathered so far still reach the start folder.
    if (top.next == top.subpairs.size() || budget == 0) {
      Frame done = std::move(top);
      stack.pop_back();
      for (size_t s = 0; s < 2; ++s)
        if (done.pushed[s]) ctx[s].vcs->pop();
      if (!stack.empty()) {
        Frame& parent = stack.back();
        for (size_t s = 0; s < 2; ++s)
          if (done.at[s] && parent.at[s])
            batch.sides[s]->folders[*parent.at[s]].total += batch.sides[s]->folders[*done.at[s]].total;
        rel.resize(parent.rel_len);
      }
      continue;
    }
    Cursor sub = top.subpairs[top.next++];
    rel.resize(top.rel_len);
    // When both sides are present their names are equal, so either one will do.
    size_t named = sub[0] ? 0 : 1;
    rel = joined(rel, batch.sides[named]->folders[*sub[named]].name);
    std::array<bool, 2> pushed{};
    for (size_t s = 0; s < 2; ++s) {
      if (sub[s] && ctx[s].vcs) {
        // Pushed before the folder's entries are tested, and after the folder itself was tested
        // during its parent's listing, so its own rules apply to its contents alone.
        ctx[s].vcs->push_dir(*ctx[s].vfs, batch.sides[s]->folders[*sub[s]].path);
        pushed[s] = true;
      }
    }
    if (auto r = enter(sub, pushed); !r) return std::unexpected(r.error());
  }
  for (size_t s = 0; s < 2; ++s) {
    if (!batch.sides[s]) continue;
    batch.sides[s]->files_filtered = ctx[s].counters.files_filtered;
    batch.sides[s]->folders_filtered = ctx[s].counters.folders_filtered;
    batch.sides[s]->folders_listed = ctx[s].counters.folders_listed;
  }
  // Never more than was given: with a budget of 10, a start folder of 25 kept entries is recorded
  // in full and reports 10.
  batch.used = given - budget;
  return batch;
}

// The budget covers the folder itself and each kept file and folder below it. With 3, a folder of
// two files fits; with 2, the second file finds nothing left and an empty optional is returned.
// The parent's child list and total are not touched here.
base::IoResult<std::optional<SubtreeScan>> scan_subtree_filtered(const vfs::SharedVfs& provider,
                                                                 model::SessionSide& side, model::FolderId parent,
                                                                 std::string name, const vfs::Path& path,
                                                                 uint64_t budget,
                                                                 std::shared_ptr<const filter::FileFilter> filter,
                                                                 const vfs::Path& root, const std::string& relative) {
  auto meta = provider->metadata(path);
  if (!meta) return std::unexpected(meta.error());
  if (meta->kind != vfs::EntryKind::Folder)
    return base::io_error(base::IoErrorKind::InvalidInput, fmt::format("not a directory: {}", path.string()));
  if (budget == 0) return std::optional<SubtreeScan>{};
  if (!filter) filter = filter::FileFilter::shared_empty();
  std::optional<filter::VcsIgnoreStack> vcs;
  if (filter->ignore_vcs()) vcs = filter::VcsIgnoreStack::for_dir_under_root(*provider, root, path);
  // Ids are table positions, so everything added lies behind these two sizes and can be cut off
  // again.
  const size_t folders_before = side.folders.size();
  const size_t files_before = side.files.size();
  model::FolderId id{static_cast<uint32_t>(folders_before)};
  side.folders.push_back(folder_stat(id, parent, std::move(name), *meta));
  SubtreeScan out;
  out.root = id;
  out.folders.emplace_back(id, path);
  --budget;

  ScanCounters counters;
  struct Frame {
    model::FolderId id;
    size_t rel_len;
    uint64_t depth;
    std::vector<vfs::VfsEntry> folders;
    size_t next = 0;
    uint64_t total = 0;
    bool pushed = false;
  };
  std::string rel = relative;
  std::vector<Frame> stack;
  bool ran_out = false;
  // Lists a folder and takes its files; false when the budget ran out.
  auto enter = [&](model::FolderId fid, const vfs::Path& fpath, uint64_t depth, bool pushed) {
    // `depth` is this folder's own level, unlike in list_one, where it is that of the entries.
    Frame f{fid, rel.size(), depth, {}, 0, 0, pushed};
    auto listing = read_dir_sorted(*provider, fpath, out.errors, counters);
    // A folder that cannot be listed stays in the tables as an empty one, with the reason in
    // `errors`.
    if (listing) {
      for (auto& e : listing->files) {
        std::string r = joined(rel, e.name);
        if (filter->file_filtered(r, e.name, e.metadata) || (vcs && vcs->ignored(e.path, false))) {
          ++out.files_filtered;
          continue;
        }
        // Tested after the filter, so filtered files left over cannot fail a tree that fits
        // exactly.
        if (budget == 0) return false;
        --budget;
        model::FileId file{static_cast<uint32_t>(side.files.size())};
        f.total += e.metadata.size;
        side.files.push_back(file_stat(file, fid, std::move(e.name), e.metadata));
        side.folders.mut(fid.index()).files.push_back(file);
        out.files.emplace_back(file, std::move(e.path));
      }
      // Subfolders are kept unfiltered and tested when their turn comes; by then the previous
      // sibling has popped its ignore level, so the stack is again that of this folder.
      f.folders = std::move(listing->folders);
    }
    stack.push_back(std::move(f));
    return true;
  };
  if (!enter(id, path, depth_of(relative), false)) ran_out = true;
  while (!ran_out && !stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.folders.size()) {
      Frame done = std::move(top);
      stack.pop_back();
      // Written once the last subfolder has added its share, then passed up to the frame above.
      side.folders.mut(done.id.index()).total_size = done.total;
      if (done.pushed) vcs->pop();
      if (stack.empty())
        out.total = done.total;
      else
        stack.back().total += done.total;
      continue;
    }
    vfs::VfsEntry& e = top.folders[top.next++];
    rel.resize(top.rel_len);
    rel = joined(rel, e.name);
    uint64_t depth = top.depth + 1;
    if (filter->folder_pruned(rel, e.name, e.metadata, depth) || (vcs && vcs->ignored(e.path, true))) {
      ++out.folders_filtered;
      continue;
    }
    if (budget == 0) {
      ran_out = true;
      break;
    }
    --budget;
    model::FolderId child{static_cast<uint32_t>(side.folders.size())};
    model::FolderId parent_id = top.id;
    side.folders.push_back(folder_stat(child, parent_id, std::move(e.name), e.metadata));
    side.folders.mut(parent_id.index()).folders.push_back(child);
    out.folders.emplace_back(child, e.path);
    if (vcs) vcs->push_dir(*provider, e.path);
    // Taken into a local because enter pushes a frame, which may reallocate the stack and
    // invalidate `top`; nothing after the call may use it.
    vfs::Path child_path = std::move(e.path);
    if (!enter(child, child_path, depth, vcs.has_value())) ran_out = true;
  }
  if (ran_out) {
    // Cutting both tables back undoes everything, as the walk changed no record that was there
    // before.
    side.folders.resize(folders_before);
    side.files.resize(files_before);
    return std::optional<SubtreeScan>{};
  }
  return std::optional<SubtreeScan>(std::move(out));
}

}  // namespace quibra::core::scan
