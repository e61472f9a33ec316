/*
 * Grows a two-sided session in memory as paths are added, and offers helpers that put statuses and
 * regions on a session already paired. Ids double as table indices: an entry takes its table's
 * size as its id just before it is pushed, so entries must not be removed or reordered. Adding
 * files fills the side tables. Building then sizes the reverse maps and walks both trees from
 * their roots, so files and folders have to be added first.
 */
#pragma once
// Builds small comparison sessions for tests: files added by relative path on
// each side, then paired by name the plain way (same path, same pairing).
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"

namespace quibra::core::testing {

class SessionBuilder {
 public:
  SessionBuilder() {
    // Both sides get a root at index 0, so path lookups have a place to start and the two roots
    // can be paired even when a side has no files.
    for (auto& side : s_.sides) {
      model::FolderStat root;
      root.id = model::FolderId(0);
      root.name = "";
      side.folders.push_back(root);
    }
  }

  // "a/b/" makes folders a and a/b; returns the innermost folder.
  model::FolderId folder(int side, std::string_view path) {
    // For "a/b" the first pass takes "a" and leaves "b"; the second finds no slash, takes "b" and
    // empties the path. An empty path gives the root.
    model::FolderId at(0);
    while (!path.empty()) {
      const auto slash = path.find('/');
      const std::string name(path.substr(0, slash));
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      at = child(side, at, name);
    }
    return at;
  }

  // Paths are not checked for duplicates: the same path twice makes two entries, and pairing keeps
  // the later one.
  model::FileId file(int side, std::string_view path, std::optional<std::uint64_t> size,
                     std::optional<model::Digest> digest = std::nullopt,
                     std::optional<vfs::FileIdentity> identity = std::nullopt) {
    const auto slash = path.rfind('/');
    const model::FolderId parent =
        slash == std::string_view::npos ? model::FolderId(0) : folder(side, path.substr(0, slash));
    auto& files = s_.sides[side].files;
    model::FileStat f;
    f.id = model::FileId(static_cast<std::uint32_t>(files.size()));
    f.parent = parent;
    f.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    f.size = size;
    f.digest = digest;
    f.identity = identity;
    files.push_back(f);
    // Pairing walks the folder's own list, so a file missing from it would get no pairing.
    s_.sides[side].folders.mut(parent.index()).files.push_back(f.id);
    return f.id;
  }

  model::Session& session() { return s_; }

  // Pairs both trees by name and returns the session.
  model::Session build() {
    // The reverse maps need one slot per entry before pairing, which writes to them by index.
    for (int side = 0; side < 2; ++side) {
      s_.folder_align_of[side].assign(s_.sides[side].folders.size(), std::nullopt);
      s_.file_align_of[side].assign(s_.sides[side].files.size(), std::nullopt);
    }
    pair(std::nullopt, model::FolderId(0), model::FolderId(0));
    return s_;
  }

  // Sets only the first byte, so different values of n give different digests.
  static model::Digest digest(std::uint8_t n) {
    model::Digest d{};
    d[0] = n;
    return d;
  }

 private:
  model::FolderId child(int side, model::FolderId parent, const std::string& name) {
    auto& folders = s_.sides[side].folders;
    for (auto c : folders[parent.index()].folders) {
      if (folders[c.index()].name == name) return c;
    }
    model::FolderStat f;
    f.id = model::FolderId(static_cast<std::uint32_t>(folders.size()));
    f.parent = parent;
    f.name = name;
    folders.push_back(f);
    folders.mut(parent.index()).folders.push_back(f.id);
    return f.id;
  }

  // Recurses with one side empty when a folder exists on one side only, so its whole subtree
  // becomes one-sided pairings.
  model::FolderAlignId pair(std::optional<model::FolderAlignId> parent, std::optional<model::FolderId> l,
                            std::optional<model::FolderId> r) {
    const model::FolderAlignId id(static_cast<std::uint32_t>(s_.folder_aligns.size()));
    // Pushed before its children, so a parent's id is lower than theirs.
    s_.folder_aligns.push_back(model::FolderAlign{id, {l, r}, parent, {}, {}, false});
    const std::array<std::optional<model::FolderId>, 2> sides = {l, r};
    // Keyed by name to join the sides in sorted order: left {a, b} and right {b, c} give a left
    // only, b paired, c right only.
    std::map<std::string, std::array<std::optional<model::FolderId>, 2>> folders;
    std::map<std::string, std::array<std::optional<model::FileId>, 2>> files;
    for (int s = 0; s < 2; ++s) {
      if (!sides[s]) continue;
      s_.folder_align_of[s].mut(sides[s]->index()) = id;
      const auto& f = s_.sides[s].folders[sides[s]->index()];
      for (auto c : f.folders) folders[s_.sides[s].folders[c.index()].name][s] = c;
      for (auto c : f.files) files[s_.sides[s].files[c.index()].name][s] = c;
    }
    for (const auto& [name, pair_sides] : files) {
      const model::FileAlignId fid(static_cast<std::uint32_t>(s_.file_aligns.size()));
      s_.file_aligns.push_back(model::FileAlign{fid, {pair_sides[0], pair_sides[1]}, id, {}, false});
      s_.folder_aligns.mut(id.index()).files.push_back(fid);
      for (int s = 0; s < 2; ++s) {
        if (pair_sides[s]) s_.file_align_of[s].mut(pair_sides[s]->index()) = fid;
      }
    }
    for (const auto& [name, pair_sides] : folders) {
      const auto cid = pair(id, pair_sides[0], pair_sides[1]);
      s_.folder_aligns.mut(id.index()).folders.push_back(cid);
    }
    return id;
  }

  model::Session s_;
};

// Statuses given per file pairing; every folder pairing counts as different.
inline align::SessionStatuses statuses_of(const model::Session& s, std::vector<model::PairStatus> files) {
  // The statuses must follow the order of file pairing ids; their count is not checked.
  align::SessionStatuses st;
  st.files = base::ChunkedTable<model::PairStatus>(std::move(files));
  st.folders.assign(s.folder_aligns.size(), model::PairStatus::Different);
  return st;
}

// Adds a region on each side given a length and their pairing to the file pairing.
inline void add_region(model::Session& s, model::FileAlignId fa, model::RegionAlignKind kind,
                       std::optional<std::uint64_t> l, std::optional<std::uint64_t> r) {
  model::RegionAlign ra;
  ra.kind = kind;
  ra.file = fa;
  const std::array<std::optional<std::uint64_t>, 2> lens{l, r};
  for (int side = 0; side < 2; ++side) {
    // A side without a length gets no region, and the pairing's entry for it stays unset.
    if (!lens[side]) continue;
    auto& regions = s.sides[side].regions;
    ra.sides[side] = model::RegionId(static_cast<std::uint32_t>(regions.size()));
    regions.push_back(model::RegionStat{0, *lens[side], std::nullopt});
  }
  // Takes the id from the size before the push below; after it, the id would be one too high.
  s.file_aligns.mut(fa.index()).regions.push_back(
      model::RegionAlignId(static_cast<std::uint32_t>(s.region_aligns.size())));
  s.region_aligns.push_back(ra);
}

}  // namespace quibra::core::testing
