#pragma once
// A pretend disk for explorer panel tests: full paths of folders and files,
// listed into the outcomes the interface would hand a panel.
#include <map>
#include <string>
#include <unordered_set>

#include "view/explorer.h"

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

}  // namespace quibra::view::testing
