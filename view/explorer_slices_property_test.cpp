// A listing merged in slices of any size ends where one whole merge ends:
// four panels take the same random listings, relistings, marks, failures
// and user moves, one merging each listing at once and three in slices of
// 1, 7 and 4,096 entries; after every step their tables must agree.
#include <gtest/gtest.h>

#include <random>

#include "view/explorer.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;

// Panel i merges with budget i - 1 of this list, and panel 0 merges whole. 1 cuts after each
// entry, 7 splits only the larger listings, and 4,096 takes any folder here in one slice, as there
// are only 12 names to fill it.
constexpr size_t kSliceBudgets[] = {1, 7, 4096};

FileFilter slices_filter() {
  quibra::core::filter::FileFilterConfig config;
  config.exclude = {"*.tmp"};
  return *FileFilter::compile(config);
}

FileFilter slices_quiet() {
  quibra::core::filter::FileFilterConfig config;
  config.exclude = {"q*"};
  return *FileFilter::compile(config);
}

// Everything a merge decides, by id.
void expect_same_panel(const ExplorerPanel& a, const ExplorerPanel& b, const std::string& where) {
  SCOPED_TRACE(where);
  // Records are compared by id, so slicing must create them in the same order as the whole merge,
  // not just end with the same paths. The sizes come first because the loops index both tables by
  // one counter.
  ASSERT_EQ(a.side.folders.size(), b.side.folders.size());
  ASSERT_EQ(a.side.files.size(), b.side.files.size());
  for (uint32_t i = 0; i < a.side.folders.size(); ++i) {
    const auto& x = a.side.folders[i];
    const auto& y = b.side.folders[i];
    ASSERT_EQ(x.name, y.name) << "folder " << i;
    ASSERT_EQ(x.parent, y.parent) << "folder " << i;
    ASSERT_EQ(x.folders, y.folders) << "folder " << i;
    ASSERT_EQ(x.files, y.files) << "folder " << i;
  }
  for (uint32_t i = 0; i < a.side.files.size(); ++i) {
    ASSERT_EQ(a.side.files[i].name, b.side.files[i].name) << "file " << i;
    ASSERT_EQ(a.side.files[i].parent, b.side.files[i].parent) << "file " << i;
  }
  EXPECT_EQ(a.folder_paths, b.folder_paths);
  EXPECT_EQ(a.file_paths, b.file_paths);
  EXPECT_EQ(a.path_index, b.path_index);
  EXPECT_EQ(a.file_path_index, b.file_path_index);
  EXPECT_EQ(a.list_states, b.list_states);
  EXPECT_EQ(a.file_quiet, b.file_quiet);
  EXPECT_EQ(a.folder_quiet, b.folder_quiet);
  EXPECT_EQ(a.focus, b.focus);
  EXPECT_EQ(a.anchor, b.anchor);
  EXPECT_EQ(a.selection, b.selection);
  EXPECT_EQ(std::set<FolderId>(a.collapsed.begin(), a.collapsed.end()),
            std::set<FolderId>(b.collapsed.begin(), b.collapsed.end()));
  EXPECT_EQ(a.open_inline, b.open_inline);
  EXPECT_EQ(a.orphan_open_files, b.orphan_open_files);
  EXPECT_EQ(a.expanded_paths, b.expanded_paths);
  EXPECT_EQ(a.pending_focus_path, b.pending_focus_path);
  EXPECT_EQ(a.awaited, b.awaited);
  EXPECT_EQ(a.messages, b.messages);
}

std::vector<FolderId> slices_attached(const ExplorerPanel& p) {
  // Follows child lists from the root, so records detached by a relisting, which stay in the
  // tables, are not returned. The root is always first in the result; the collapse step relies on
  // that when it draws from index 1.
  std::vector<FolderId> out, stack{p.root};
  while (!stack.empty()) {
    const FolderId f = stack.back();
    stack.pop_back();
    out.push_back(f);
    for (FolderId c : p.folder(f).folders) stack.push_back(c);
  }
  return out;
}

TEST(ExplorerSlicedMerge, EndsWhereOneWholeMergeEnds) {
  std::mt19937 rng(20261228);
  // Enough names that a folder spans several slices of 1 and of 7.
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "q1", "q2", "x.tmp", "y.tmp"};
  constexpr unsigned kNames = sizeof(names) / sizeof(names[0]);
  size_t sliced = 0;  // listings merged in more than one slice of 7
  for (int round = 0; round < 120; ++round) {
    Disk d;
    std::vector<ExplorerPanel> panels;
    for (int i = 0; i < 4; ++i) {
      panels.emplace_back(d.root, meta(true), slices_filter());
      panels.back().set_quiet_filter(slices_quiet());
    }
    for (int op = 0; op < 80; ++op) {
      const unsigned roll = rng() % 100;
      ExplorerPanel& whole = panels[0];
      // The rolls split into 25 adds, 7 removals, 38 listings, 10 folds, 12 focus or selection
      // changes and 8 inline toggles in a hundred. A removal drawn on an empty disk falls through
      // to a listing.
      if (roll < 25) {
        std::string rel;
        for (int depth = 1 + int(rng() % 3); depth > 0; --depth)
          rel += std::string(rel.empty() ? "" : "/") + names[rng() % kNames];
        d.remove(rel).add(rel + (rng() % 2 ? "/" : ""));
      } else if (roll < 32 && !d.items.empty()) {
        auto it = d.items.begin();
        std::advance(it, rng() % d.items.size());
        d.remove(std::string(it->first));
      } else if (roll < 70) {
        // Targets are picked from the whole-merge panel; the ids hold for the other three because
        // the comparison after the previous change passed.
        const std::vector<FolderId> folders = slices_attached(whole);
        const FolderId f = folders[rng() % folders.size()];
        const Path path = whole.folder_paths[f.index()];
        ListingOutcome outcome = d.list(path);
        // About one listing in 20 fails outright and another one in 20 carries a single failed
        // entry behind the good ones, so both kinds of failure also go through the slices.
        const unsigned fault = rng() % 20;
        if (fault == 0) {
          outcome = std::unexpected(quibra::base::IoError{.kind = quibra::base::IoErrorKind::Other, .message = "denied"});
        } else if (fault == 1 && outcome) {
          outcome->push_back(std::unexpected(quibra::base::IoError{.kind = quibra::base::IoErrorKind::Other, .message = "vanished"}));
        }
        std::unordered_set<std::string> marked;
        if (outcome)
          for (const auto& e : *outcome)
            if (e && rng() % 4 == 0) marked.insert(e->name);
        // Each panel is given its own serial, here and below, because a listing under another
        // serial is ignored.
        const ListingCarry expected = whole.apply_listing_marked(f, whole.serial, outcome, marked);
        for (size_t i = 1; i < 4; ++i) {
          ExplorerPanel& p = panels[i];
          PreparedListing prepared = ExplorerPanel::prepare_listing(p.root_path, p.folder_paths[f.index()], p.serial,
                                                                    outcome, marked, p.filter, p.quiet_filter);
          std::optional<ListingCarry> carry;
          // Counts the calls that did not finish, so 0 means one slice. The same prepared listing
          // is passed again until a carry comes back, and the bound afterwards keeps calls from
          // idling: n entries allow at most n unfinished ones.
          size_t slices = 0;
          while (!(carry = p.apply_prepared(f, prepared, MergeBudget{.entries = kSliceBudgets[i - 1]}))) ++slices;
          ASSERT_LE(slices, prepared.entries());
          if (i == 2 && slices > 0) ++sliced;
          EXPECT_EQ(*carry, expected) << "budget " << kSliceBudgets[i - 1];
        }
      } else if (roll < 80) {
        const std::vector<FolderId> folders = slices_attached(whole);
        if (folders.size() < 2) continue;
        const FolderId f = folders[1 + rng() % (folders.size() - 1)];
        // Decided once before the loop: its first pass changes `whole`, so asking again inside
        // would give the other panels the opposite.
        const bool expand = whole.collapsed.contains(f);
        for (ExplorerPanel& p : panels) {
          if (expand)
            p.collapsed.erase(f);
          else
            p.collapsed.insert(f);
        }
      } else if (roll < 92) {
        // Focus, selection and anchor on any attached entry.
        std::vector<FileOrFolderId> entries;
        for (FolderId f : slices_attached(whole)) {
          if (f != whole.root) entries.push_back(FileOrFolderId{f});
          for (FileId c : whole.folder(f).files) entries.push_back(FileOrFolderId{c});
        }
        if (entries.empty()) continue;
        const FileOrFolderId e = entries[rng() % entries.size()];
        // Drawn once for the four panels; a draw per panel would send them different ways.
        const unsigned what = rng() % 3;
        for (ExplorerPanel& p : panels) {
          if (what == 0) p.focus = e;
          if (what == 1) p.selection.insert(e);
          if (what == 2) p.anchor = e;
        }
      } else {
        std::vector<FileId> files;
        for (FolderId f : slices_attached(whole))
          for (FileId c : whole.folder(f).files) files.push_back(c);
        if (files.empty()) continue;
        const FileId f = files[rng() % files.size()];
        const bool close = whole.open_inline.contains(f);
        for (ExplorerPanel& p : panels) {
          if (close)
            p.open_inline.erase(f);
          else
            p.open_inline.insert(f);
        }
      }
      for (size_t i = 1; i < 4; ++i)
        expect_same_panel(panels[0], panels[i],
                          "round " + std::to_string(round) + " op " + std::to_string(op) + " budget " +
                              std::to_string(kSliceBudgets[i - 1]));
      // The ASSERTs in expect_same_panel leave only that function, and a first difference would
      // spread through later steps, so the test stops here.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Without enough split listings the panels would agree with slicing hardly tried; this fails if
  // the random disks become too small.
  EXPECT_GT(sliced, 50u) << "the listings are large enough to slice";
}

// Between slices the folder holds what came so far, and stays listing; the
// last slice alone closes what vanished and hands back the carry.
TEST(ExplorerSlicedMerge, SlicesShowTheirEntriesAndTheLastClosesTheVanished) {
  Disk d;
  for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) d.add(name);
  ExplorerPanel p(d.root, meta(true), FileFilter::empty());
  list(p, p.root, d);
  const FileId gone = *file_at(p, "f5");
  p.open_inline.insert(gone);
  d.remove("f5");
  // Together with pending_requests below, this puts the root into Listing, the state the first
  // slice has to leave in place.
  p.request_relist(p.root);
  ASSERT_EQ(p.pending_requests().size(), 1u);

  PreparedListing prepared = ExplorerPanel::prepare_listing(p.root_path, p.root_path, p.serial, d.list(p.root_path), {},
                                                            p.filter, p.quiet_filter);
  // Four entries under a budget of 3 make two slices, 3 and then 1.
  ASSERT_EQ(prepared.entries(), 4u);
  const uint64_t generation = p.listing_generation;
  EXPECT_FALSE(p.apply_prepared(p.root, prepared, MergeBudget{.entries = 3}));
  EXPECT_EQ(p.folder(p.root).files.size(), 3u);
  EXPECT_EQ(p.list_states[p.root.index()].kind, ListState::Kind::Listing);
  EXPECT_GT(p.listing_generation, generation);
  EXPECT_FALSE(p.open_inline.contains(gone));  // taken off its old record, not closed yet

  const std::optional<ListingCarry> carry = p.apply_prepared(p.root, prepared, MergeBudget{.entries = 3});
  ASSERT_TRUE(carry);
  // `f5` has no successor in the new listing, so its old id is handed back as closed. Before the
  // final slice that could not be known, since a later entry might still have matched it.
  EXPECT_EQ(carry->closed, std::vector<FileId>{gone});
  EXPECT_EQ(p.folder(p.root).files.size(), 4u);
  EXPECT_EQ(p.list_states[p.root.index()].kind, ListState::Kind::Listed);
}

// A prepared listing for another panel, or for a folder since detached,
// changes nothing.
TEST(ExplorerSlicedMerge, ForeignOrDetachedListingChangesNothing) {
  Disk d;
  d.add("a/").add("a/x");
  ExplorerPanel p(d.root, meta(true), FileFilter::empty());
  list(p, p.root, d);
  const FolderId a = *folder_at(p, "a");
  const Path a_path = p.folder_paths[a.index()];
  list(p, p.root, d);  // "a" is a new record now; the old one is detached
  const size_t files = p.side.files.size();
  // The path still exists on the disk and the serial is right, so the detached record is the only
  // ground for ignoring this one.
  PreparedListing detached = ExplorerPanel::prepare_listing(p.root_path, a_path, p.serial, d.list(a_path), {},
                                                            p.filter, p.quiet_filter);
  EXPECT_EQ(p.apply_prepared(a, detached, MergeBudget{}), ListingCarry{});
  // Here the folder is attached and the serial alone is wrong.
  PreparedListing foreign = ExplorerPanel::prepare_listing(p.root_path, p.root_path, p.serial + 1000,
                                                           d.list(p.root_path), {}, p.filter, p.quiet_filter);
  // An ignored listing gives an empty carry at once rather than nullopt, so a loop that waits for
  // a carry ends on it.
  EXPECT_EQ(p.apply_prepared(p.root, foreign, MergeBudget{}), ListingCarry{});
  // Taking the first listing would have added a file record for `a/x`.
  EXPECT_EQ(p.side.files.size(), files);
}

}  // namespace
