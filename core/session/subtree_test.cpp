/*
 * Checks the subtree routines on sessions built from real temporary folders and on a small git
 * repository. The session tests write two trees, let the pioneer helper pair them, and then alter
 * the listing, the ghost flags or the pairing tables by hand to reach states the trees alone do
 * not give. The filter tests share a fixture that offers the same files twice, as a work tree and
 * as the HEAD revision, so one query can be asked of both and the answers compared.
 */
#include "core/session/subtree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/local_fs.h"
#include "core/session/test_sessions.h"

namespace quibra::core::coordinator::subtree {
namespace {

using model::FileAlignId;
using testing::pair_name;
using testing::TempDir;

// Finds a pair by its bare name and takes the first match, so folder names must be unique within a
// test's trees. Pair 0 is passed over, and is also what a failed search returns; the test has then
// already been marked as failed.
FolderAlignId folder_pair(const model::Session& s, const std::string& name) {
  for (const auto& f : s.folder_aligns)
    if (f.id != FolderAlignId(0) && pair_name(s, f.id) == name) return f.id;
  ADD_FAILURE() << "no folder pair " << name;
  return FolderAlignId(0);
}

// Every folder of each side listed, except those named in `unlisted_right`.
ListingState listing_of(const model::Session& s, std::vector<std::string> unlisted_right) {
  ListingState l;
  for (size_t side = 0; side < 2; ++side) {
    const auto& folders = s.sides[side].folders;
    // One flag per folder id, all true at first, so a test names only the exceptions. An exception
    // applies to every right folder of that name.
    l.listed[side].assign(folders.size(), true);
    if (side == 1)
      for (size_t i = 0; i < folders.size(); ++i)
        if (std::find(unlisted_right.begin(), unlisted_right.end(), folders[i].name) != unlisted_right.end())
          l.listed[1][i] = false;
  }
  return l;
}

// Walks the counts through their life: partly listed, unchanged, finished, and a session without a
// listing. The rebuild calls depend on their order, since each starts from the counts the one
// before left behind.
TEST(PendingCounts, CountUnlistedSidesUpTheTreeAndAreZeroOnceTheScanIsDone) {
  TempDir l, r;
  for (const TempDir* t : {&l, &r}) {
    t->mkdir("a/b/c");
    t->mkdir("a/e");
    t->mkdir("z");
  }
  // Gives a pair with no right side, to show that only its left side can keep it pending.
  l.mkdir("only_left");
  const model::Session s = testing::pioneer(l, r).session;

  // Right b and c not listed: c counts 1, b 1 plus c's, a the sum below it.
  ListingState listing = listing_of(s, {"b", "c"});
  auto counts = pending_counts(s, listing);
  ASSERT_EQ(counts.size(), s.folder_aligns.size());
  EXPECT_EQ(counts[folder_pair(s, "c").index()], 1u);
  EXPECT_EQ(counts[folder_pair(s, "b").index()], 2u);
  EXPECT_EQ(counts[folder_pair(s, "a").index()], 2u);
  EXPECT_EQ(counts[folder_pair(s, "e").index()], 0u);
  EXPECT_EQ(counts[folder_pair(s, "z").index()], 0u);
  // The root is listed on both sides, so it holds just the sum of its children: 2 from a, and 0
  // each from z and only_left.
  EXPECT_EQ(counts[0], 2u);
  // A side that is not there is never waited for.
  listing.listed[0][s.folder_align(folder_pair(s, "only_left")).sides[0]->index()] = false;
  // only_left now adds its own 1 to the 2 that come through a.
  EXPECT_EQ(pending_counts(s, listing)[0], 3u);

  // An equal listing gives equal counts, so the rebuild reports no change.
  const ListingState same = listing_of(s, {"b", "c"});
  EXPECT_FALSE(rebuild_pending_counts(counts, s, &same));
  listing.scan_done = true;
  for (uint32_t c : pending_counts(s, listing)) EXPECT_EQ(c, 0u);
  // The finished scan turns the nonzero counts into zeros, which is a change; the same call
  // repeated below finds zeros of the right length and reports none.
  EXPECT_TRUE(rebuild_pending_counts(counts, s, &listing));
  for (uint32_t c : counts) EXPECT_EQ(c, 0u);
  EXPECT_FALSE(rebuild_pending_counts(counts, s, &listing));
  // A session scanned whole: zeros, one per folder pair.
  base::ChunkedTable<uint32_t> stale{4, 0, 1};
  EXPECT_TRUE(rebuild_pending_counts(stale, s, nullptr));
  EXPECT_EQ(stale.size(), s.folder_aligns.size());
  for (uint32_t c : stale) EXPECT_EQ(c, 0u);
}

// Writes a row as its name, a slash for folders, then the letters c, l and r for the marks set.
// The id must be read by the row's kind, since folder and file pairs are numbered separately.
std::string describe(const model::Session& s, const Align& r) {
  std::string name = r.kind == aligned::AlignKind::Folder ? pair_name(s, FolderAlignId(r.id)) + "/"
                                                           : pair_name(s, FileAlignId(r.id));
  std::string marks;
  if (r.changed) marks += "c";
  if (r.left_only) marks += "l";
  if (r.right_only) marks += "r";
  return marks.empty() ? name : name + " " + marks;
}

TEST(SubtreeRows, FolderRowThenChildFoldersThenFilesMarkedByWhatDiffers) {
  TempDir l, r;
  for (const TempDir* t : {&l, &r}) {
    t->write("top/same/x", "1");
    t->write("top/f1", "same");
    t->write("top/f2", "same");
  }
  // The two y files have different lengths, 4 and 6 bytes, so the pair cannot pass as identical.
  l.write("top/diff/y", "left");
  r.write("top/diff/y", "right!");
  l.write("top/lonely/z", "1");
  r.write("top/new", "1");
  model::Session s = testing::pioneer(l, r).session;
  // f2's pair stands in for a file that vanished.
  for (size_t i = 0; i < s.file_aligns.size(); ++i)
    if (pair_name(s, FileAlignId(static_cast<uint32_t>(i))) == "f2") s.file_aligns.mut(i).ghost = true;

  std::vector<Align> rows;
  EXPECT_TRUE(push_subtree_rows(s, folder_pair(s, "top"), rows));
  std::vector<std::string> got;
  for (const Align& row : rows) got.push_back(describe(s, row));
  // top and diff carry c only because of what lies below them, and no side mark, since both exist
  // on both sides. f2 has equal bytes on each side, so its c comes from the ghost flag alone.
  EXPECT_EQ(got, (std::vector<std::string>{"top/ c", "diff/ c", "y c", "lonely/ cl", "z cl", "same/", "x", "f1",
                                           "f2 c", "new cr"}));

  rows.clear();
  // An unchanged subtree still yields its rows, the folder and x, but the answer is false.
  EXPECT_FALSE(push_subtree_rows(s, folder_pair(s, "same"), rows));
  EXPECT_EQ(rows.size(), 2u);
}

// Two sides of a repository's files: the work tree (local) and HEAD (read-only).
class FilterQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = testing::git_init(tmp);
    const std::pair<const char*, const char*> files[] = {
        {".gitignore", "*.log\n"}, {".git/info/exclude", "secret/\n"}, {"a.log", "1"},       {"keep.txt", "1"},
        {".hidden", "1"},           {"one/two/three", "1"},          {"other.log/inside", "1"},
    };
    for (auto [path, bytes] : files) tmp.write(std::string("repo/") + path, bytes);
    tmp.mkdir("repo/secret");
    tmp.mkdir("repo/build");
    // The -f commits files the .gitignore matches, such as a.log. Git records no empty folders, so
    // secret and build exist only in the work tree.
    testing::run_in(repo, "git add -f . && git commit -qm one");
    auto g = vfs::git::GitFs::open(repo, "HEAD");
    // A fatal failure here keeps the test body from running, so revision is set whenever a test
    // uses it.
    ASSERT_TRUE(g.has_value()) << g.error().message;
    revision = *g;
  }

  filter::FileFilter compile(filter::FileFilterConfig c) {
    auto f = filter::FileFilter::compile(c);
    EXPECT_TRUE(f.has_value());
    return std::move(*f);
  }

  // Only the kind is filled in, so the answers rest on name, path, depth and the ignore files.
  vfs::VfsMetadata meta(bool folder) {
    vfs::VfsMetadata m;
    m.kind = folder ? vfs::EntryKind::Folder : vfs::EntryKind::File;
    return m;
  }

  TempDir tmp;
  std::filesystem::path repo;
  std::shared_ptr<vfs::git::GitFs> revision;
  vfs::LocalFs local;
  // One per side, because each object keeps the rules of the first root it is asked about. The
  // fixture is made anew for each test, so both start unread.
  SideIgnores local_ignores, revision_ignores;
};

// Asks each path of both sides with one filter. The filter's own rules must answer alike on both,
// while the ignore files may leave entries out only on disk.
TEST_F(FilterQueries, PathFilteredByDepthHiddenFolderRulesAndIgnoreFiles) {
  filter::FileFilterConfig c;
  c.max_depth = 2;
  c.ignore_hidden = true;
  c.exclude_folders = {"build"};
  c.ignore_vcs = true;
  const filter::FileFilter f = compile(c);
  const FilterSide disk{&local, repo, &local_ignores};
  const FilterSide rev{revision.get(), "/", &revision_ignores};
  struct Case {
    const char* rel;
    bool folder;
    bool on_disk;
    bool in_revision;
  };
  const Case cases[] = {
      {"one", true, false, false},           // depth 1
      {"one/two", true, true, true},         // depth 2: the maximum
      {".hidden", false, true, true},        // hidden
      {"build", true, true, true},           // folder rule
      {"a.log", false, true, false},         // .gitignore: only on the local side
      {"secret", true, true, false},         // .git/info/exclude
      {"keep.txt", false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rel);
    std::string name = std::filesystem::path(k.rel).filename().string();
    EXPECT_EQ(path_filtered(f, disk, k.rel, name, meta(k.folder), k.folder), k.on_disk);
    EXPECT_EQ(path_filtered(f, rev, k.rel, name, meta(k.folder), k.folder), k.in_revision);
  }
  // Without the ignore files honoured, the .gitignore decides nothing.
  c.ignore_vcs = false;
  // Passed but not consulted: with ignore_vcs off, path_filtered returns before it reaches the
  // ignore rules. The remaining rules in c do not match a.log either.
  SideIgnores fresh;
  EXPECT_FALSE(path_filtered(compile(c), {&local, repo, &fresh}, "a.log", "a.log", meta(false), false));
}

// The entry's metadata is looked up on disk here, so existence and kind count before any rule
// does.
TEST_F(FilterQueries, FilteredOnOtherSideOnlyForAnEntryOfTheSameKind) {
  filter::FileFilterConfig c;
  c.ignore_vcs = true;
  const filter::FileFilter f = compile(c);
  const FilterSide disk{&local, repo, &local_ignores};
  EXPECT_TRUE(filtered_on_other_side(f, disk, "a.log", "a.log", false));
  // other.log is a folder there: asked about as a file, it is not filtered.
  EXPECT_FALSE(filtered_on_other_side(f, disk, "other.log", "other.log", false));
  // secret is a folder on disk, so the same path gives false when asked about as a file and true
  // as a folder.
  EXPECT_FALSE(filtered_on_other_side(f, disk, "secret", "secret", false));
  EXPECT_TRUE(filtered_on_other_side(f, disk, "secret", "secret", true));
  // The name matches *.log, but nothing is there to be left out.
  EXPECT_FALSE(filtered_on_other_side(f, disk, "missing.log", "missing.log", false));
  EXPECT_FALSE(filtered_on_other_side(f, disk, "keep.txt", "keep.txt", false));
}

TEST(Unpaired, OneSidedPairingsAndGhostFolders) {
  TempDir l, r;
  l.write("both", "1");
  r.write("both", "1");
  l.write("left_file", "1");
  l.mkdir("left_folder");
  r.mkdir("shared");
  l.mkdir("shared");
  model::Session s = testing::pioneer(l, r).session;
  // Both lookups search the left side only, so they serve names that exist there.
  auto file = [&](const char* name) {
    for (const auto& f : s.sides[0].files)
      if (f.name == name) return f.id;
    ADD_FAILURE() << name;
    return FileId(0);
  };
  auto folder = [&](const char* name) {
    for (const auto& f : s.sides[0].folders)
      if (f.name == name) return f.id;
    ADD_FAILURE() << name;
    return FolderId(0);
  };
  EXPECT_FALSE(file_unpaired(s, 0, file("both")));
  EXPECT_TRUE(file_unpaired(s, 0, file("left_file")));
  // Far past the few files of this session, so it meets the bounds check and not an empty table
  // entry.
  EXPECT_TRUE(file_unpaired(s, 0, FileId(99)));
  EXPECT_FALSE(folder_unpaired(s, 0, folder("shared")));
  EXPECT_TRUE(folder_unpaired(s, 0, folder("left_folder")));
  // The same one-sided pairing as a ghost counts as paired.
  auto ghost = *s.folder_align_of[0][folder("left_folder").index()];
  // Only the flag changes; the pairing still lacks its right side, so the new answer is due to the
  // ghost alone.
  s.folder_aligns.mut(ghost.index()).ghost = true;
  EXPECT_FALSE(folder_unpaired(s, 0, folder("left_folder")));
  // An item whose table entry was retired is unpaired.
  s.file_align_of[0].mut(file("both").index()) = std::nullopt;
  EXPECT_TRUE(file_unpaired(s, 0, file("both")));
}

}  // namespace
}  // namespace quibra::core::coordinator::subtree
