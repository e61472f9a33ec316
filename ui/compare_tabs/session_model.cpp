/*
 * Holds the session handle, spawn paths and filter a tab works with, and replaces the three
 * together. A rebind keeps the former paths and filter, so the new spawn can be dropped again if
 * the caller supplies the former handle. The rest carries a view's place from one session to
 * another: `capture` turns pairing ids into left-side names, and `resolve` walks those names back
 * to ids in the session it is given. While a scan is unfinished, a name that is not found means
 * "not yet" rather than "gone".
 */
#include "ui/compare_tabs/session_model.h"

#include "base/invariant.h"

namespace quibra::ui {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::kLeft;
using core::model::Session;

void borrow_conflict() { base::invariant_failed("a session model cell borrowed twice"); }

SessionFilter SessionFilter::applied(core::filter::FileFilterConfig config, const app::settings::FilterPreset* preset) {
  if (!preset) return {std::move(config), "ad hoc filter", Source::AdHoc, 0};
  return {std::move(config), preset->name, Source::Preset, preset->id};
}

std::shared_ptr<SessionModel> SessionModel::create(std::shared_ptr<SessionHandle> handle, SpawnPaths paths,
                                                   SessionFilter filter, uint32_t profile_id) {
  return std::shared_ptr<SessionModel>(
      new SessionModel(std::move(handle), std::move(paths), std::move(filter), profile_id));
}

void SessionModel::set_filter(SessionFilter filter) {
  filter_.with([&](SessionFilter& f) { f = std::move(filter); });
}

void SessionModel::rebind(std::shared_ptr<SessionHandle> handle, SpawnPaths paths, SessionFilter filter) {
  // Saved before the cells are overwritten. One step is kept: a second rebind replaces it.
  // `this->` is needed because the parameter hides the method.
  previous_.emplace(spawn_paths(), this->filter());
  handle_.with([&](std::shared_ptr<SessionHandle>& h) { h = std::move(handle); });
  paths_.with([&](SpawnPaths& p) { p = std::move(paths); });
  set_filter(std::move(filter));
  // Counted once handle, paths and filter are all in place.
  ++generation_;
  bound_at_ = std::chrono::steady_clock::now();
}

// Refuses, changing nothing, when there is no earlier binding or no handle to return to.
bool SessionModel::drop_new_spawn(std::shared_ptr<SessionHandle> previous) {
  if (!previous_ || !previous) return false;
  // Moved out first, because `rebind` refills `previous_` with the spawn being dropped.
  auto [paths, filter] = std::move(*previous_);
  rebind(std::move(previous), std::move(paths), std::move(filter));
  // Forgets the dropped spawn, so a second call returns false instead of going back to it. The
  // generation still moves forward: 4, then 5 on the rebind, 6 on the drop.
  previous_.reset();
  return true;
}

void SessionModel::reseed(uint32_t profile_id) {
  profile_id_ = profile_id;
  ++reseeds_;
}

// --- ViewRoot ---

std::optional<ViewRoot> ViewRoot::at_path(const std::filesystem::path& relative, bool names_file) {
  std::vector<std::string> names;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    // Refuses "..", "a/" (its last part is empty) and absolute paths (their first part is "/"),
    // leaving plain names below the root.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  ViewRoot root;
  // "a/b/c" as a file gives folder "a/b" and item "c"; as a folder it gives "a/b/c" and no item. A
  // lone file name leaves the folder empty, which means the root.
  size_t folder_parts = names_file ? names.size() - 1 : names.size();
  for (size_t i = 0; i < folder_parts; ++i) root.folder += (i ? "/" : "") + names[i];
  if (names_file) root.item = FileItem{names.back()};
  return root;
}

namespace {

// A left folder's path below the left root, as its names' bytes.
std::string left_folder_path(const Session& session, FolderId folder) {
  const auto& side = session.side(kLeft);
  // Gathered from the folder upwards without the root's own name, so the root gives an empty path
  // and c, b, a is joined in reverse as "a/b/c".
  std::vector<const std::string*> names;
  for (FolderId at = folder; at != side.root;) {
    const auto& stat = side.folder(at);
    names.push_back(&stat.name_bytes());
    if (!stat.parent) break;
    at = *stat.parent;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += (out.empty() ? "" : "/") + **it;
  return out;
}

std::optional<FolderId> left_folder_at(const Session& session, std::string_view path) {
  const auto& side = session.side(kLeft);
  if (side.folders.size() == 0) return std::nullopt;
  FolderId at = side.root;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    // The last name has no slash; `npos + 1` would wrap to 0 and yield the same path forever.
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    std::optional<FolderId> next;
    for (FolderId child : side.folder(at).folders)
      if (side.folder(child).name_bytes() == name) {
        next = child;
        break;
      }
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

}  // namespace

// Only left-side names are recorded. A pairing without a left side leaves its part of the result
// empty.
std::optional<ViewRoot> ViewRoot::capture(const Session& session, std::optional<FolderAlignId> root,
                                          std::optional<AlignId> child) {
  if (!root && !child) return std::nullopt;
  ViewRoot out;
  if (root)
    if (auto left = session.folder_align(*root).sides[kLeft.index()]) out.folder = left_folder_path(session, *left);
  if (child) {
    if (auto* folder = std::get_if<FolderAlignId>(&child->value)) {
      if (auto left = session.folder_align(*folder).sides[kLeft.index()])
        out.item = FolderItem{session.side(kLeft).folder(*left).name_bytes()};
    } else if (auto* file = std::get_if<FileAlignId>(&child->value)) {
      if (auto left = session.file_align(*file).sides[kLeft.index()])
        out.item = FileItem{session.side(kLeft).file(*left).name_bytes()};
    }
  }
  return out;
}

ViewRoot::Resolution ViewRoot::resolve(const Session& session, bool scan_finished) const {
  std::optional<FolderAlignId> pairing;
  if (auto left = left_folder_at(session, folder)) {
    const auto& of = session.folder_align_of[kLeft.index()];
    // The folder may lie beyond the end of the pairing table; it then counts as unpaired.
    if (left->index() < of.size()) pairing = of[left->index()];
  }
  if (!pairing) {
    if (!scan_finished) return NotYet{};
    return Resolved{false, FolderAlignId(0), std::nullopt};
  }
  // Pairing 0 is also the fallback, so reaching it alone does not count as found: 7 gives true, 0
  // gives false.
  Resolved found{*pairing != FolderAlignId(0), *pairing, std::nullopt};
  if (std::holds_alternative<std::monostate>(item)) return found;

  const auto& align = session.folder_align(*pairing);
  const auto& left = session.side(kLeft);
  if (auto* f = std::get_if<FolderItem>(&item)) {
    for (FolderAlignId c : align.folders)
      if (auto l = session.folder_align(c).sides[kLeft.index()]; l && left.folder(*l).name_bytes() == f->name)
        return Resolved{true, *pairing, AlignId::folder(c)};
  } else if (auto* f = std::get_if<FileItem>(&item)) {
    for (FileAlignId c : align.files)
      if (auto l = session.file_align(c).sides[kLeft.index()]; l && left.file(*l).name_bytes() == f->name)
        return Resolved{true, *pairing, AlignId::file(c)};
  }
  // The folder is there but the item is not: once the scan is done, the folder alone is the
  // answer.
  if (!scan_finished) return NotYet{};
  return found;
}

}  // namespace quibra::ui
