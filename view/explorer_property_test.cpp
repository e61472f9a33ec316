// Random disks, random relistings in any order, random expansion, focus and
// inline files, against an oracle that follows the same rules by path alone:
// nothing in it knows about ids, detached records or waiting maps.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "view/explorer.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;

// The expected state of the panel, keyed by full path. apply follows one listing of one folder;
// the other random steps are written into the panel and into these members side by side.
struct Oracle {
  std::set<std::string> expanded;                     // full paths of folders the user expanded
  std::optional<std::pair<std::string, bool>> focus;  // path, is a folder
  // A focus that lay deeper than the folder being listed, kept until a listing shows its path
  // again.
  std::optional<std::string> pending;
  std::map<std::string, float> open;  // full path -> leading width
  // Both counts cover the last apply only and are compared with what the panel's listing returned.
  size_t closed = 0;
  size_t rekeyed = 0;

  // The first name below `folder` and whether it is the last one.
  static std::optional<std::pair<std::string, bool>> below(const std::string& p, const std::string& folder) {
    // The added slash keeps "/r/ab" from counting as below "/r/a". For the folder "/r", the path
    // "/r/a" gives "a" and true, and "/r/a/b" gives "a" and false.
    if (!p.starts_with(folder + "/")) return std::nullopt;
    const std::string rest = p.substr(folder.size() + 1);
    const size_t slash = rest.find('/');
    return std::pair{rest.substr(0, slash), slash == std::string::npos};
  }

  void apply(const std::string& folder, const std::map<std::string, bool>& listing) {
    closed = rekeyed = 0;
    const auto has = [&](const std::string& name, bool is_folder) {
      auto it = listing.find(name);
      return it != listing.end() && it->second == is_folder;
    };
    // Paths outside the folder are not affected. A direct child must be listed with the given
    // kind, and a deeper path needs its first name to still be a folder: "/r/a/b" goes when "a"
    // has become a file.
    const auto stays = [&](const std::string& p, bool direct_is_folder) {
      const auto b = below(p, folder);
      if (!b) return true;
      return b->second ? has(b->first, direct_is_folder) : has(b->first, true);
    };
    // A focused direct child is looked up by name and kind in the new listing. A deeper one cannot
    // be decided here, so its path waits in `pending` in place of an older one. The focus is empty
    // in both cases until an entry matches.
    std::optional<std::pair<std::string, bool>> remembered;
    if (focus) {
      if (const auto b = below(focus->first, folder)) {
        if (b->second) {
          remembered = std::pair{b->first, focus->second};
        } else {
          pending = focus->first;
        }
        focus.reset();
      }
    }
    for (auto it = open.begin(); it != open.end();) {
      const auto b = below(it->first, folder);
      if (!b) {
        ++it;
      } else if (stays(it->first, false)) {
        // The bool adds one only for a direct child. Deeper files stay open too but are not
        // counted.
        rekeyed += b->second;
        ++it;
      } else {
        ++closed;
        it = open.erase(it);
      }
    }
    std::erase_if(expanded, [&](const std::string& p) { return !stays(p, true); });
    for (const bool folders : {false, true}) {
      for (const auto& [name, is_folder] : listing) {
        if (is_folder != folders) continue;
        const std::string path = folder + "/" + name;
        // The remembered focus wins over the pending path in either order: met first, it keeps the
        // pending one from being set; met second, it overwrites it.
        if (remembered && *remembered == std::pair{name, is_folder}) focus = std::pair{path, is_folder};
        if (pending == path) {
          pending.reset();
          if (!focus) focus = std::pair{path, is_folder};
        }
      }
    }
    // A direct child that did not match is gone as well.
    if (pending && below(*pending, folder) && (below(*pending, folder)->second || !stays(*pending, true)))
      pending.reset();
  }
};

// The root comes first in the result, which the step that expands and collapses folders relies on
// to leave it out.
std::vector<FolderId> attached_folders(const ExplorerPanel& p) {
  std::vector<FolderId> out, stack{p.root};
  while (!stack.empty()) {
    const FolderId f = stack.back();
    stack.pop_back();
    out.push_back(f);
    for (FolderId c : p.folder(f).folders) stack.push_back(c);
  }
  return out;
}

std::vector<FileId> attached_files(const ExplorerPanel& p) {
  std::vector<FileId> out;
  for (FolderId f : attached_folders(p))
    for (FileId c : p.folder(f).files) out.push_back(c);
  return out;
}

// Compares the whole panel with the oracle. The panel keeps state by id for attached entries and
// by path for those waiting, so both are merged into one set of paths first. A failed ASSERT
// leaves only this function; the caller has to look for the failure itself.
void check(const ExplorerPanel& p, const Oracle& o, int round, int op) {
  SCOPED_TRACE("round " + std::to_string(round) + " op " + std::to_string(op));
  const std::vector<FolderId> folders = attached_folders(p);
  // Equal sizes, together with the lookup of each folder below, show that the index holds no entry
  // for a folder that is gone.
  ASSERT_EQ(p.path_index.size(), folders.size());
  std::set<std::string> expanded;
  for (FolderId f : folders) {
    ASSERT_EQ(p.path_index.at(p.folder_paths[f.index()]), f);
    const auto& s = p.folder(f);
    ASSERT_TRUE(std::is_sorted(s.folders.begin(), s.folders.end()));
    for (FolderId c : s.folders) ASSERT_EQ(p.folder(c).parent, f);
    for (FileId c : s.files) ASSERT_EQ(p.file(c).parent, f);
    // The root is left out because the oracle does not record it.
    if (f != p.root && !p.is_collapsed(f)) expanded.insert(p.folder_paths[f.index()].native());
  }
  for (const auto& [path, unused] : p.expanded_paths) expanded.insert(path.native());
  EXPECT_EQ(expanded, o.expanded);

  std::optional<std::pair<std::string, bool>> focus;
  if (p.focus) focus = std::pair{p.entry_path(*p.focus).native(), std::holds_alternative<FolderId>(p.focus->value)};
  EXPECT_EQ(focus, o.focus);
  EXPECT_EQ(p.pending_focus_path ? std::optional(p.pending_focus_path->native()) : std::nullopt, o.pending);

  std::map<std::string, float> open;
  // at() throws when an open file has lost its leading width, so a missing entry cannot pass as
  // zero.
  for (FileId f : p.open_inline) open[p.file_paths[f.index()].native()] = p.content_leadings.at(f);
  for (const auto& [path, f] : p.orphan_open_files) open[path.native()] = p.content_leadings.at(f);
  EXPECT_EQ(open, o.open);
  // No width may stay behind for a file that was closed.
  EXPECT_EQ(p.content_leadings.size(), open.size());
}

TEST(ExplorerListingProperty, CarriesStateByPathThroughRandomRelistings) {
  // The seed is fixed, so a failure comes back at the same round and operation.
  std::mt19937 rng(98);
  const char* names[] = {"a", "b", "c"};
  for (int round = 0; round < 200; ++round) {
    Disk d;
    ExplorerPanel p(d.root, meta(true), FileFilter::empty());
    Oracle o;
    for (int op = 0; op < 60; ++op) {
      const unsigned roll = rng() % 100;
      if (roll < 30) {
        std::string rel;
        // One to three levels out of three names: paths meet often, which makes entries vanish,
        // return and change between file and folder.
        for (int depth = 1 + int(rng() % 3); depth > 0; --depth) rel += std::string(rel.empty() ? "" : "/") + names[rng() % 3];
        // The old entry is removed first so that the same path can come back as the other kind.
        d.remove(rel).add(rel + (rng() % 2 ? "/" : ""));
      } else if (roll < 38 && !d.items.empty()) {
        auto it = d.items.begin();
        std::advance(it, rng() % d.items.size());
        d.remove(std::string(it->first));
      } else if (roll < 75) {
        const std::vector<FolderId> folders = attached_folders(p);
        const FolderId f = folders[rng() % folders.size()];
        const std::string path = p.folder_paths[f.index()].native();
        std::map<std::string, bool> listing;
        const ListingOutcome entries = d.list(path);
        for (auto& e : *entries) listing[e->name] = e->metadata.kind == EntryKind::Folder;
        // The panel and the oracle see the same state of the disk, as nothing changes it between
        // the two listings. Earlier changes reach the panel only through this step.
        const ListingCarry carry = list(p, f, d);
        o.apply(path, listing);
        EXPECT_EQ(carry.closed.size(), o.closed) << round << " " << op;
        EXPECT_EQ(carry.rekeyed.size(), o.rekeyed) << round << " " << op;
        // After a listing the folder has exactly the listed children, each of the right kind.
        std::map<std::string, bool> now;
        for (FolderId c : p.folder(f).folders) now[p.folder(c).name] = true;
        for (FileId c : p.folder(f).files) now[p.file(c).name] = false;
        EXPECT_EQ(now, listing);
      } else if (roll < 80) {
        // A late result for a folder that is no longer attached.
        std::vector<FolderId> detached;
        // Walks the whole folder table, which also holds the records of detached folders.
        for (FolderId f{0}; f.index() < p.side.folders.size(); f = FolderId{f.value + 1})
          if (!p.attached(f)) detached.push_back(f);
        if (detached.empty()) continue;
        const uint64_t before = p.listing_generation;
        const size_t files = p.side.files.size();
        // The result must be ignored: nothing carried, no new file record and no generation step.
        // The oracle is not told, so the check below would also notice a change.
        EXPECT_TRUE(list(p, detached[rng() % detached.size()], d).empty());
        EXPECT_EQ(p.listing_generation, before);
        EXPECT_EQ(p.side.files.size(), files);
      } else if (roll < 90) {
        const std::vector<FolderId> folders = attached_folders(p);
        if (folders.size() < 2) continue;
        // Skips index 0, the root.
        const FolderId f = folders[1 + rng() % (folders.size() - 1)];
        const std::string path = p.folder_paths[f.index()].native();
        // A successful erase means the folder was collapsed and is now expanded.
        if (p.collapsed.erase(f)) {
          o.expanded.insert(path);
        } else {
          p.collapsed.insert(f);
          o.expanded.erase(path);
        }
      } else if (roll < 95) {
        const std::vector<FolderId> folders = attached_folders(p);
        const std::vector<FileId> files = attached_files(p);
        // 0 clears the focus, the next numbers pick a folder and the rest a file. With 2 folders
        // and 3 files, 1 and 2 are folders and 3 is the first file.
        const size_t k = rng() % (folders.size() + files.size() + 1);
        if (k == 0) {
          p.focus.reset();
          o.focus.reset();
        } else if (k <= folders.size()) {
          p.focus = FileOrFolderId{folders[k - 1]};
          o.focus = std::pair{p.folder_paths[folders[k - 1].index()].native(), true};
        } else {
          p.focus = FileOrFolderId{files[k - 1 - folders.size()]};
          o.focus = std::pair{p.file_paths[files[k - 1 - folders.size()].index()].native(), false};
        }
      } else {
        const std::vector<FileId> files = attached_files(p);
        if (files.empty()) continue;
        const FileId f = files[rng() % files.size()];
        const std::string path = p.file_paths[f.index()].native();
        if (p.open_inline.erase(f)) {
          p.content_leadings.erase(f);
          o.open.erase(path);
        } else {
          // The random width serves as a mark: if two files swapped their state in a relisting,
          // the widths would give it away.
          const float leading = float(rng() % 1000);
          p.open_inline.insert(f);
          p.content_leadings[f] = leading;
          o.open[path] = leading;
        }
      }
      check(p, o, round, op);
      // Stops at the first difference, since the later steps would only repeat it.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
