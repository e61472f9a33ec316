#pragma once
// A pretend disk for explorer panel tests: full paths of folders and files,
// listed into the outcomes the interface would hand a panel.
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/compare/scan.h"
#include "core/text/snapshot.h"
#include "view/explorer.h"
#include "view/measure.h"

namespace quibra::view::testing {

using core::model::FileId;
using core::model::FolderId;
using core::vfs::EntryKind;
using core::vfs::VfsEntry;
using core::vfs::VfsMetadata;
using explorer::ExplorerPanel;
using explorer::ListingCarry;
using explorer::ListingOutcome;
using explorer::Path;

inline VfsMetadata meta(bool folder) {
  VfsMetadata m;
  m.kind = folder ? EntryKind::Folder : EntryKind::File;
  m.size = folder ? 0 : 3;
  return m;
}

inline VfsEntry entry(const Path& parent, const std::string& name, bool folder) {
  return VfsEntry{name, parent / name, meta(folder)};
}

struct Disk {
  Path root = "/r";
  std::map<std::string, bool> items;  // path relative to the root -> is a folder

  // "a/b/" is a folder, "a/f" a file; the folders on the way are made too.
  Disk& add(std::string rel) {
    const bool folder = rel.ends_with('/');
    if (folder) rel.pop_back();
    for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) items[rel.substr(0, at)] = true;
    items[rel] = folder;
    return *this;
  }
  // The entry and everything below it.
  Disk& remove(const std::string& rel) {
    for (auto it = items.begin(); it != items.end();)
      it = it->first == rel || it->first.starts_with(rel + "/") ? items.erase(it) : std::next(it);
    return *this;
  }

  // The entries of one folder, in reverse name order so that the panel's own
  // sorting shows.
  ListingOutcome list(const Path& folder) const {
    std::vector<base::IoResult<VfsEntry>> out;
    const std::string base = folder.native() == root.native() ? "" : folder.lexically_relative(root).native() + "/";
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (!it->first.starts_with(base)) continue;
      const std::string rest = it->first.substr(base.size());
      if (rest.empty() || rest.find('/') != std::string::npos) continue;
      out.push_back(entry(folder, rest, it->second));
    }
    return out;
  }
};

inline ListingCarry list(ExplorerPanel& p, FolderId f, const Disk& d,
                         const std::unordered_set<std::string>& marked = {}) {
  return p.apply_listing_marked(f, p.serial, d.list(p.folder_paths[f.index()]), marked);
}

inline std::optional<FolderId> folder_at(const ExplorerPanel& p, std::string_view rel) {
  const auto e = p.entry_at_rel_path(rel);
  if (!e) return std::nullopt;
  const FolderId* id = std::get_if<FolderId>(&e->value);
  return id ? std::optional(*id) : std::nullopt;
}

inline std::optional<FileId> file_at(const ExplorerPanel& p, std::string_view rel) {
  const auto e = p.entry_at_rel_path(rel);
  if (!e) return std::nullopt;
  const FileId* id = std::get_if<FileId>(&e->value);
  return id ? std::optional(*id) : std::nullopt;
}

// A loaded content at `revision`.
inline core::content::ContentSnapshot text_snapshot(const std::string& bytes, uint64_t revision = 1) {
  using core::content::ContentBytes;
  core::content::ContentSnapshot s = core::content::ContentSnapshot::of_loaded(
      core::content::FileContentReadonly::of_bytes(ContentBytes::buffer(bytes), std::nullopt));
  s.revision = core::rope::FileContentRevision{revision};
  return s;
}

// One pixel per character, name rows `row` pixels high, 100 pixels wide.
inline explorer::NaturalRowMetrics row_metrics(float row = 10) {
  explorer::NaturalRowMetrics m;
  m.width = 100;
  m.measure = std::make_shared<measure::MonospaceMeasure>(1, 4);
  m.measure_budget = 1 << 20;
  m.line_height = row;
  m.char_width = 1;
  return m;
}

// The rows as relative paths, with "/" after folders.
inline std::vector<std::string> row_paths(const ExplorerPanel& p) {
  std::vector<std::string> out;
  for (const roll::NaturalRollEntry& e : p.rows->iter_entries())
    out.push_back(p.rel_path(e.entry) + (std::holds_alternative<FolderId>(e.entry.value) ? "/" : ""));
  return out;
}

// Stands in for one slice of a listing merged into a folder, as a background
// listing lands it: fresh records for `entries` (name, is a folder) join the
// folder's child lists beside those already there. New folders are Unlisted
// and collapsed unless `expanded`.
inline void merge_slice(ExplorerPanel& p, FolderId f, const std::vector<std::pair<std::string, bool>>& entries,
                        bool expanded = false) {
  for (const auto& [name, folder] : entries) {
    const Path path = p.folder_paths[f.index()] / name;
    if (folder) {
      const FolderId id{uint32_t(p.side.folders.size())};
      p.side.folders.push_back(core::scan::folder_stat(id, f, name, meta(true)));
      p.folder_paths.push_back(path);
      p.path_index.insert_or_assign(path.native(), id);
      p.list_states.push_back(explorer::ListState::unlisted());
      p.listed_stamps.push_back(0);
      if (!expanded) p.collapsed.insert_unnoted(id);
      p.side.folder(f).folders.push_back(id);
    } else {
      const FileId id{uint32_t(p.side.files.size())};
      p.side.files.push_back(core::scan::file_stat(id, f, name, meta(false)));
      p.file_paths.push_back(path);
      p.side.folder(f).files.push_back(id);
    }
  }
  p.listing_changed(f);
}

// The last slice of such a merge: children that did not come back leave.
template <class Gone>
void drop_children(ExplorerPanel& p, FolderId f, Gone&& gone) {
  auto& s = p.side.folder(f);
  std::erase_if(s.folders, [&](FolderId c) {
    if (!gone(explorer::FileOrFolderId{c})) return false;
    p.path_index.erase(p.folder_paths[c.index()].native());
    return true;
  });
  std::erase_if(s.files, [&](FileId c) { return gone(explorer::FileOrFolderId{c}); });
  p.listing_changed(f);
}

// A panel on `d` with its root listed, then each folder of `expand` (in
// order, parents first) expanded and listed.
inline ExplorerPanel listed_panel(const Disk& d, std::initializer_list<std::string_view> expand = {}) {
  ExplorerPanel p(d.root, meta(true), explorer::FileFilter::empty());
  list(p, p.root, d);
  for (std::string_view rel : expand) {
    const FolderId f = *folder_at(p, rel);
    p.collapsed.erase(f);
    list(p, f, d);
  }
  return p;
}

}  // namespace quibra::view::testing
