// Session models, view roots and where a pair lies inside a comparison;
// the roots and filters a compare tab spawns its session with.
#include "ui/compare_tabs/session_model.h"

#include <gtest/gtest.h>

#include "core/compare/align.h"
#include "core/compare/filter.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "ui/compare_tabs/session_views.h"
#include "ui/compare_tabs/spawn.h"
#include "ui/compare_tabs/state.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::model::AlignId;
using core::model::FolderAlignId;
using core::model::Session;

// Scans the "l" and "r" folders of the temporary directory as left and right side through the
// empty filter, and keeps only the session of the outcome. The scan reads the disk as it stands
// now, so a test writes its files before calling this.
std::shared_ptr<const Session> scanned(const core::testing::TempDir& dir) {
  auto out = core::align::run_pioneer_paired({core::vfs::LocalFs::arc(), core::vfs::LocalFs::arc()}, dir / "l",
                                             dir / "r", core::filter::FileFilter::shared_empty(), false, std::nullopt);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return std::make_shared<const Session>(std::move(out->session));
}

// The pairing whose left folder has this name.
FolderAlignId pairing_named(const Session& s, std::string_view name) {
  // The position in folder_aligns is the id itself, so a hit converts directly. Only the folder's
  // own name is compared, not its path, and the first match in index order wins. Pairings without
  // a left folder are passed over, so a folder that exists only on the right cannot be found this
  // way.
  for (size_t i = 0; i < s.folder_aligns.size(); ++i)
    if (auto left = s.folder_aligns[i].sides[0]; left && s.side(core::model::kLeft).folder(*left).name_bytes() == name)
      return FolderAlignId(uint32_t(i));
  // ADD_FAILURE marks the test as failed but does not leave the function, so an id still has to be
  // returned.
  ADD_FAILURE() << "no pairing " << name;
  return FolderAlignId(0);
}

// The file flag decides how a path is split: "src/lib.rs" as a file becomes folder "src" with item
// "lib.rs", while "src/lib" as a folder stays whole. A file at the top gets the empty folder path,
// which means the root. Dot components are refused rather than resolved, so "src/../x" gives
// nothing although it could be reduced to "x".
TEST(ViewRootAtPath, NamesAFolderOrAFileInsideOne) {
  using V = ViewRoot;
  struct Case {
    const char* path;
    bool file;
    // Empty when at_path must refuse the path.
    std::optional<V> want;
  } cases[] = {
      {"src/lib", false, V{"src/lib", {}}},
      {"src/lib.rs", true, V{"src", V::FileItem{"lib.rs"}}},
      {"a.txt", true, V{"", V::FileItem{"a.txt"}}},
      {"src", false, V{"src", {}}},
      {"../x", false, std::nullopt},
      {"src/../x", false, std::nullopt},
      {"./src", false, std::nullopt},
      {"/abs", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(V::at_path(c.path, c.file), c.want);
  }
}

// Capture turns ids, which belong to one scan, into names. The selected item is stored by its bare
// name, so "lib" inside "src" is FolderItem "lib" and not "src/lib".
TEST(ViewRootCapture, TakesTheLeftNamesAndAFolderOnlyOnTheRightIsTheRoot) {
  core::testing::TempDir dir;
  dir.write("l/src/lib/a.rs", "a");
  dir.write("r/src/lib/a.rs", "b");
  dir.write("r/only-right/x", "x");
  auto s = scanned(dir);
  FolderAlignId lib = pairing_named(*s, "lib");
  EXPECT_EQ(ViewRoot::capture(*s, lib, std::nullopt), (ViewRoot{"src/lib", {}}));
  EXPECT_EQ(ViewRoot::capture(*s, pairing_named(*s, "src"), AlignId::folder(lib)),
            (ViewRoot{"src", ViewRoot::FolderItem{"lib"}}));
  EXPECT_EQ(ViewRoot::capture(*s, lib, AlignId::file(s->folder_align(lib).files.at(0))),
            (ViewRoot{"src/lib", ViewRoot::FileItem{"a.rs"}}));
  // The right-only folder has no left name: captured as the root.
  FolderAlignId right_only{0};
  // Searches the root's direct children for the one with no left side, which pairing_named would
  // skip. Id 0 doubles as the mark for "not found", and the assertion after the loop relies on
  // that.
  for (FolderAlignId c : s->root_align().folders)
    if (!s->folder_align(c).sides[0]) right_only = c;
  ASSERT_NE(right_only, FolderAlignId(0));
  EXPECT_EQ(ViewRoot::capture(*s, right_only, std::nullopt), (ViewRoot{"", {}}));
  // No folder at all captures nothing, which differs from the root, captured as an empty path.
  EXPECT_EQ(ViewRoot::capture(*s, std::nullopt, std::nullopt), std::nullopt);
}

// The same missing name has two outcomes, depending on the finished flag. During the scan it may
// still turn up, so the answer is NotYet. Afterwards a missing folder falls back to the root, and
// a missing item keeps its folder and drops only the item.
TEST(ViewRootResolve, WaitsWhileScanningThenFallsBackToTheNearestPlace) {
  core::testing::TempDir dir;
  dir.write("l/src/lib/a.rs", "a");
  dir.write("r/src/lib/a.rs", "a");
  auto s = scanned(dir);
  FolderAlignId src = pairing_named(*s, "src"), lib = pairing_named(*s, "lib");
  using R = ViewRoot::Resolved;
  struct Case {
    const char* name;
    ViewRoot root;
    // Passed to resolve as the statement that no further folders or files will appear.
    bool finished;
    std::optional<R> want;  // none: not yet
  } cases[] = {
      {"the folder", {"src/lib", {}}, false, R{true, lib, std::nullopt}},
      {"the root", {"", {}}, false, R{false, FolderAlignId(0), std::nullopt}},
      {"a folder item", {"src", ViewRoot::FolderItem{"lib"}}, false, R{true, src, AlignId::folder(lib)}},
      {"a file item", {"src/lib", ViewRoot::FileItem{"a.rs"}}, false,
       R{true, lib, AlignId::file(s->folder_align(lib).files.at(0))}},
      {"a missing folder while scanning", {"src/gone", {}}, false, std::nullopt},
      {"a missing folder after the scan", {"src/gone", {}}, true, R{false, FolderAlignId(0), std::nullopt}},
      {"a missing item while scanning", {"src", ViewRoot::FileItem{"b.rs"}}, false, std::nullopt},
      {"a missing item after the scan", {"src", ViewRoot::FileItem{"b.rs"}}, true, R{true, src, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.root.resolve(*s, c.finished);
    if (!c.want) {
      // A case without a wanted place must hold the NotYet alternative; there is no Resolved value
      // to compare, so the loop moves on.
      EXPECT_TRUE(std::holds_alternative<ViewRoot::NotYet>(got));
      continue;
    }
    auto* r = std::get_if<R>(&got);
    // ASSERT rather than EXPECT, because the pointer is null when the variant holds NotYet and the
    // next line dereferences it.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *c.want);
  }
}

// The byte 0xE9 would open a three-byte sequence in UTF-8, so at the end of a name it is invalid.
// Lookup and capture must both carry the raw bytes; a conversion to text on the way would break
// the round trip checked last.
TEST(ViewRootResolve, AFolderWhoseNameIsNotUtf8IsFoundByItsBytes) {
  core::testing::TempDir dir;
  const std::string name = "caf\xe9";
  dir.write("l/" + name + "/x", "1");
  dir.write("r/" + name + "/x", "1");
  auto s = scanned(dir);
  auto root = ViewRoot::at_path(fs::path(name), false);
  ASSERT_TRUE(root);
  auto got = root->resolve(*s, true);
  auto* r = std::get_if<ViewRoot::Resolved>(&got);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->narrower);
  EXPECT_EQ(ViewRoot::capture(*s, r->folder, std::nullopt), root) << "captured back as the same bytes";
}

TEST(SessionModelTest, RebindsCountGenerationsAndAFilterWithoutAPresetIsAdHoc) {
  auto model = SessionModel::create(nullptr, {"/a", "/b"}, SessionFilter::applied({}, nullptr), 7);
  EXPECT_EQ(model->filter().label, "ad hoc filter");
  EXPECT_EQ(model->filter().source, SessionFilter::Source::AdHoc);
  EXPECT_EQ(model->generation(), 0u);
  auto bound = model->bound_at();
  // filter() returns a copy and its borrow has ended before rebind runs, so feeding the model its
  // own filter does not borrow the cell twice.
  model->rebind(nullptr, {"/c", "/d"}, model->filter());
  model->rebind(nullptr, {"/e", "/f"}, model->filter());
  EXPECT_EQ(model->generation(), 2u);
  // Greater or equal, since two readings of the steady clock taken close together may be the same.
  EXPECT_GE(model->bound_at(), bound);
  EXPECT_EQ(model->spawn_paths(), (SpawnPaths{"/e", "/f"}));
  app::settings::FilterPreset preset{.id = 100, .name = "Sources", .config = {}};
  model->set_filter(SessionFilter::applied({}, &preset));
  // The preset's name becomes the label and its id the preset_id, here "Sources" and 100.
  EXPECT_EQ(model->filter(), (SessionFilter{{}, "Sources", SessionFilter::Source::Preset, 100}));
  // Neither the two rebinds nor the new filter touches the profile the model was created with.
  EXPECT_EQ(model->profile_id(), 7u);
}

// The inner with() runs while the outer Borrow still holds the flag, so its constructor calls
// borrow_conflict, which does not return. The flag is cleared only when the outer callback has
// finished.
TEST(SessionModelDeathTest, ASecondBorrowOfACellStops) {
  auto model = SessionModel::create(nullptr, {"/a", "/b"}, SessionFilter::applied({}, nullptr), 1);
  EXPECT_DEATH(
      {
        BorrowCell<int> cell(1);
        cell.with([&](int&) { cell.with([](int&) {}); });
      },
      "invariant: a session model cell borrowed twice");
}

// Both sides must lead to the same relative path: "/a/x" with "/b/z" gives nothing. Whole
// components count, so "/ab/x" is not below "/a", and a trailing slash or a "." makes no
// difference. The roots themselves give nothing, because the place must not be empty.
TEST(SessionViews, RelativeInsideIsTheCommonNonEmptyPlaceBelowBothRoots) {
  struct Case {
    SpawnPaths roots, pair;
    std::optional<fs::path> want;
  } cases[] = {
      {{"/a", "/b"}, {"/a/x/y", "/b/x/y"}, fs::path("x/y")},
      {{"/a", "/b"}, {"/a/x/y/", "/b/x/./y"}, fs::path("x/y")},
      {{"/a", "/b"}, {"/a", "/b"}, std::nullopt},
      {{"/a", "/b"}, {"/a/x", "/b/z"}, std::nullopt},
      {{"/a", "/b"}, {"/c/x", "/b/x"}, std::nullopt},
      {{"/a", "/b"}, {"/ab/x", "/b/x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pair[0].string() + " " + c.pair[1].string());
    EXPECT_EQ(session_views::relative_inside(c.roots, c.pair), c.want);
  }
}

// By their text alone, the first pair's paths do lie below the two roots; the answer is empty
// because those roots are files. The second pair is found although "x" was never written to either
// folder.
TEST(SessionViews, AFileComparisonContainsNothing) {
  core::testing::TempDir dir;
  dir.write("a/f.txt", "1");
  dir.write("b/f.txt", "2");
  CompareTabState files;
  files.model = SessionModel::create(nullptr, {dir / "a/f.txt", dir / "b/f.txt"}, {}, 1);
  EXPECT_EQ(session_views::containing(files, {dir / "a/f.txt/x", dir / "b/f.txt/x"}), std::nullopt);
  CompareTabState folders;
  folders.model = SessionModel::create(nullptr, {dir / "a", dir / "b"}, {}, 1);
  EXPECT_EQ(session_views::containing(folders, {dir / "a/x", dir / "b/x"}), fs::path("x"));
}

// Wildcards, brackets and braces are each wrapped in a class of their own, so "a[1].txt" becomes
// "a[[]1[]].txt". "!" and "#" are escaped only at the start of the name, and spaces only at its
// end, one backslash for each.
TEST(SpawnHelpers, GlobLiteralsMatchOnlyTheName) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"plain.txt", "plain.txt"}, {"a[1].txt", "a[[]1[]].txt"}, {"*?{x}", "[*][?][{]x[}]"},
      {"!a", "\\!a"},             {"#b", "\\#b"},              {"a!#b", "a!#b"},
      {"a\\b", "a\\\\b"},         {"t ", "t\\ "},              {"a b  ", "a b\\ \\ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_tab::glob_literal(c.name), c.want);
  }
}

// A folder is its own root and a file gives its parent. When the parent does not exist either, the
// path comes back unchanged.
TEST(SpawnHelpers, FolderRootsAndTheHardeningOfRevisionSides) {
  core::testing::TempDir dir;
  dir.write("d/f.txt", "1");
  EXPECT_EQ(compare_tab::folder_root(dir / "d"), dir / "d");
  EXPECT_EQ(compare_tab::folder_root(dir / "d/f.txt"), dir / "d");
  EXPECT_EQ(compare_tab::folder_root(dir / "gone/f.txt"), dir / "gone/f.txt") << "no parent on the disk";

  // Filled with values in several fields, so that a change to one of them would show in the
  // comparison below.
  core::filter::FileFilterConfig filter;
  filter.exclude = {".hg"};
  filter.exclude_folders = {"build"};
  filter.follow_links = true;
  EXPECT_EQ(compare_tab::revision_hardened(filter, dir / "d", dir / "d"), filter) << "no revision side";
}

}  // namespace
}  // namespace quibra::ui
