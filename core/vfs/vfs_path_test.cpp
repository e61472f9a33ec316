/*
 * Tests reading, printing, joining and going up for locations. Reading depends on what is on the
 * disk, so its main test runs on a fixture that lays out a temporary tree, with "{T}" in the case
 * tables replaced by the tree's root. The other tests mostly build their chains by hand, with
 * paths such as "/w/repo" that need not exist. Results are often compared as printed text, which
 * shows segment borders as '@', ':' and "!/".
 */
#include "core/vfs/vfs_path.h"

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"

namespace quibra::core::vfs {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Replaces each "{T}" in turn, searching from the start again every time. `root` must not contain
// "{T}" itself, or the loop would never end.
std::string fill(std::string_view pattern, const fs::path& root) {
  std::string out(pattern);
  for (size_t at; (at = out.find("{T}")) != std::string::npos;) out.replace(at, 3, root.native());
  return out;
}

// These build segments directly, without the parser, so an expected chain does not depend on the
// code that reads text.
VfsSegment H(std::string p) { return VfsSegment::host(fs::path(std::move(p))); }
VfsSegment R(std::string rev, std::string p) { return VfsSegment::revision(std::move(rev), std::move(p)); }
VfsSegment A(std::string m) { return VfsSegment::archive(std::move(m)); }

// A disk laid out so that every rule of reading a location has something to
// decide on: repositories of three kinds, archives, folders and files whose
// names hold the separators.
class LocationsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty folder is enough, since reading checks only that ".git" exists.
    t.mkdir("repo/.git");
    t.write("wt/.git", "gitdir: elsewhere\n");  // a linked work tree
    t.write("bare.git/HEAD", "ref: refs/heads/main\n");
    t.mkdir("bare.git/objects");
    t.write("notbare/HEAD", "x");  // HEAD without objects: not a repository
    // The content does not matter: reading looks at the file's type and never opens it.
    t.write("pack.zip", "PK");
    // Shows that the link is followed to decide, while the host segment keeps the link's own name.
    fs::create_symlink(t / "pack.zip", t / "link.zip");
    t.mkdir("dir");
    // Puts an '@' ahead of the one that splits. "us" is not a repository, so the search has to go
    // on to the second '@'.
    t.mkdir("us@er/repo/.git");
    t.mkdir("plain@folder");
    // Sits beside the repository "repo", so the text "repo@HEAD" fits both a file and a revision,
    // and the file must win.
    t.write("repo@HEAD", "a file named like a revision");
    t.write("repo/a!b:c@d", "");
    // With this folder the path "odd!/x" holds "!/" without any archive. It exists, so it is
    // returned whole before any splitting.
    t.mkdir("odd!");
    t.write("odd!/x", "");
  }
  TempDir t;
};

TEST_F(LocationsOnDisk, ReadsAndPrintsBack) {
  struct Case {
    const char* text;
    std::vector<VfsSegment> want;  // "{T}" in host paths stands for the fixture
  };
  // In "repo@stable:dist/app.zip!/lib/core.zip!/x.txt" the first "!/" ends the revision part, the
  // ':' before it splits "stable" from "dist/app.zip", and the rest becomes one archive segment
  // per "!/".
  const Case cases[] = {
      {"{T}/repo@HEAD~2", {H("{T}/repo"), R("HEAD~2", "")}},
      {"{T}/repo@HEAD~2:src/main.rs", {H("{T}/repo"), R("HEAD~2", "src/main.rs")}},
      {"{T}/repo@:", {H("{T}/repo"), R(":", "")}},
      {"{T}/repo@:src/new.rs", {H("{T}/repo"), R(":", "src/new.rs")}},
      {"{T}/repo@HEAD~1:a:b", {H("{T}/repo"), R("HEAD~1", "a:b")}},
      {"{T}/repo@HEAD:docs.zip!/x:y", {H("{T}/repo"), R("HEAD", "docs.zip"), A("x:y")}},
      {"{T}/repo@stable:dist/app.zip!/lib/core.zip!/x.txt",
       {H("{T}/repo"), R("stable", "dist/app.zip"), A("lib/core.zip"), A("x.txt")}},
      {"{T}/repo@v1!/", {H("{T}/repo"), R("v1", ""), A("")}},
      {"{T}/wt@main:a", {H("{T}/wt"), R("main", "a")}},
      {"{T}/bare.git@main:src", {H("{T}/bare.git"), R("main", "src")}},
      {"{T}/us@er/repo@HEAD:f", {H("{T}/us@er/repo"), R("HEAD", "f")}},
      {"{T}/pack.zip!/docs/readme.txt", {H("{T}/pack.zip"), A("docs/readme.txt")}},
      {"{T}/pack.zip!/", {H("{T}/pack.zip"), A("")}},
      {"{T}/pack.zip!/in.zip!/", {H("{T}/pack.zip"), A("in.zip"), A("")}},
      {"{T}/pack.zip!/a@b:c", {H("{T}/pack.zip"), A("a@b:c")}},
      {"{T}/link.zip!/m", {H("{T}/link.zip"), A("m")}},
      {"{T}/dir!/pack.zip", {H("{T}/dir!/pack.zip")}},
      // Existing entries are themselves, whatever their names hold.
      {"{T}/repo@HEAD", {H("{T}/repo@HEAD")}},
      {"{T}/plain@folder", {H("{T}/plain@folder")}},
      {"{T}/repo/a!b:c@d", {H("{T}/repo/a!b:c@d")}},
      {"{T}/odd!/x", {H("{T}/odd!/x")}},
      // Nothing decides: one host segment.
      {"{T}/srv/build@night/out", {H("{T}/srv/build@night/out")}},
      {"{T}/notbare@x", {H("{T}/notbare@x")}},
      {"{T}/gone.zip!/m", {H("{T}/gone.zip!/m")}},
      {"{T}/dir!/x", {H("{T}/dir!/x")}},
      {"!/x", {H("!/x")}},
      {"@HEAD", {H("@HEAD")}},
  };
  for (const Case& c : cases) {
    const std::string text = fill(c.text, t.path());
    SCOPED_TRACE(c.text);
    std::vector<VfsSegment> want;
    // Taken by value because the cases are const and the host path has to be filled in.
    for (VfsSegment seg : c.want) {
      if (auto* h = std::get_if<VfsSegment::Host>(&seg.value)) h->path = fill(h->path.native(), t.path());
      want.push_back(std::move(seg));
    }
    VfsPath got = VfsPath::from_host(text);
    EXPECT_EQ(got, VfsPath(want));
    // Holds for texts already in their printed form. A case such as "{T}/repo@HEAD:" would fail
    // here, because the colon is not printed when the path is empty.
    EXPECT_EQ(got.to_string(), text);
    EXPECT_EQ(fmt::format("{}", got), text);
  }
}

TEST(Locations, PrintsEverySegmentKind) {
  EXPECT_EQ(VfsPath().to_string(), "");
  EXPECT_EQ(VfsPath({H("/w/repo"), R(":", "")}).to_string(), "/w/repo@:");
  EXPECT_EQ(VfsPath({H("/w/repo"), R(":", "a/b")}).to_string(), "/w/repo@:a/b");
  EXPECT_EQ(VfsPath({H("/w/repo"), R("HEAD", "")}).to_string(), "/w/repo@HEAD");
  EXPECT_EQ(VfsPath({H("/w/repo"), R("stable", "dist/app.zip"), A("lib/core.zip"), A("x.txt")}).to_string(),
            "/w/repo@stable:dist/app.zip!/lib/core.zip!/x.txt");
}

TEST(Locations, InvalidUtf8IsReplacedInTextButKeptInPaths) {
  // The byte E9 opens a multi-byte sequence that '@' does not continue, so it is invalid and
  // prints as the three bytes of U+FFFD. The '@' also takes `from_host` past its early return for
  // text without separators.
  const fs::path raw(std::string("/d/caf\xE9@x"));
  VfsPath loc = VfsPath::from_host(raw);  // no repository: one host segment
  ASSERT_EQ(loc.segments().size(), 1u);
  EXPECT_EQ(loc.segments()[0].as_host()->path, raw);
  EXPECT_EQ(loc.to_string(), "/d/caf\xEF\xBF\xBD@x");
  EXPECT_EQ(VfsPath::local(raw).segments()[0].as_host()->path, raw);
}

TEST(Locations, LocalNeverParses) {
  // Holds '@', ':' and "!/" at once, all of which must stay in the one host path.
  VfsPath loc = VfsPath::local("/w/repo@HEAD:a!/b");
  ASSERT_EQ(loc.segments().size(), 1u);
  EXPECT_EQ(loc.segments()[0].as_host()->path, "/w/repo@HEAD:a!/b");
}

TEST(Locations, Join) {
  struct Case {
    VfsPath base;
    const char* relative;
    const char* want;
  };
  // An absolute path replaces a host path, so "/d" and "/x/y" give "/x/y". Doubled and trailing
  // separators vanish, and ".." stays as written, even at an archive's root.
  const Case cases[] = {
      {VfsPath(), "a/b", "a/b"},
      {VfsPath({H("/d")}), "a//b/", "/d/a/b"},
      {VfsPath({H("/d")}), "/x/y", "/x/y"},
      {VfsPath({H("/d")}), "./../z", "/d/./../z"},
      {VfsPath({H("/w/repo"), R("HEAD", "")}), "src/main.rs", "/w/repo@HEAD:src/main.rs"},
      {VfsPath({H("/w/repo"), R(":", "")}), "new.rs", "/w/repo@:new.rs"},
      {VfsPath({H("/w/repo"), R(":", "a")}), "b/c", "/w/repo@:a/b/c"},
      {VfsPath({H("/d/p.zip"), A("")}), "x//y/", "/d/p.zip!/x/y"},
      {VfsPath({H("/d/p.zip"), A("dir/")}), "z", "/d/p.zip!/dir/z"},
      {VfsPath({H("/d/p.zip"), A("in.zip"), A("")}), "../up", "/d/p.zip!/in.zip!/../up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.to_string() + " + " + c.relative);
    VfsPath joined = c.base.join(c.relative);
    EXPECT_EQ(joined.to_string(), c.want);
    // Joining lengthens the last segment and adds none. Only the empty location grows, from zero
    // segments to one.
    EXPECT_EQ(joined.segments().size(), std::max<size_t>(c.base.segments().size(), 1));
  }
}

TEST(Locations, JoinReplacesInvalidUtf8InsideRevisionsOnly) {
  // A host path must keep this byte as it is to still name the same file; the path inside a
  // revision is stored as text, so the byte is replaced on joining.
  const std::string name = "b\xFF";
  EXPECT_EQ(VfsPath({H("/d")}).join(name).segments()[0].as_host()->path, fs::path("/d/" + name));
  EXPECT_EQ(VfsPath({H("/r"), R("HEAD", "")}).join(name).segments()[1].as_revision()->path, "b\xEF\xBF\xBD");
}

TEST(Locations, Above) {
  struct Case {
    VfsPath loc;
    std::optional<const char*> want;  // none: at the top
    std::optional<const char*> name;
  };
  // The last case has a revision with no host before it: dropping the revision leaves nothing, so
  // it counts as the top.
  const Case cases[] = {
      {VfsPath(), std::nullopt, std::nullopt},
      {VfsPath({H("/")}), std::nullopt, std::nullopt},
      {VfsPath({H("rel")}), std::nullopt, std::nullopt},
      {VfsPath({H("/a")}), "/", "a"},
      {VfsPath({H("/a/b/")}), "/a", "b"},
      {VfsPath({H("/a/..")}), "/a", std::nullopt},
      {VfsPath({H("/d/pack.zip"), A("")}), "/d", "pack.zip"},
      {VfsPath({H("/d/a.zip"), A("in.zip"), A("")}), "/d/a.zip!/", "in.zip"},
      {VfsPath({H("/d/a.zip"), A("x/y")}), "/d/a.zip!/x", "y"},
      {VfsPath({H("/d/a.zip"), A("x")}), "/d/a.zip!/", "x"},
      {VfsPath({H("/w/repo"), R("HEAD", "")}), "/w/repo", std::nullopt},
      {VfsPath({H("/w/repo"), R("HEAD", "src/a.rs")}), "/w/repo@HEAD:src", "a.rs"},
      {VfsPath({H("/w/repo"), R(":", "src")}), "/w/repo@:", "src"},
      {VfsPath({R("HEAD", "")}), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loc.to_string());
    auto up = c.loc.above();
    ASSERT_EQ(up.has_value(), c.want.has_value());
    // At the top there is no location or name to compare, so `name` is not looked at in those
    // cases.
    if (!up) continue;
    EXPECT_EQ(up->first.to_string(), *c.want);
    EXPECT_EQ(up->second, c.name ? std::optional<std::string>(*c.name) : std::nullopt);
  }
}

// Going up step by step from deep inside nested archives in a revision
// passes every level once and ends at the root.
TEST(Locations, AboveWalksToTheTop) {
  VfsPath loc({H("/w/repo"), R("stable", "dist/app.zip"), A("lib/core.zip"), A("x.txt")});
  std::vector<std::string> seen;
  while (auto up = loc.above()) {
    // "-" marks a step without a name, which here is the one from the revision's root to the
    // repository.
    seen.push_back(up->first.to_string() + " | " + up->second.value_or("-"));
    loc = up->first;
  }
  // An archive's root and its file count as one level: from "core.zip!/" the next stop is "lib",
  // with "core.zip" as the name, and "lib/core.zip" never appears as a stop of its own.
  const std::vector<std::string> want = {
      "/w/repo@stable:dist/app.zip!/lib/core.zip!/ | x.txt",
      "/w/repo@stable:dist/app.zip!/lib | core.zip",
      "/w/repo@stable:dist/app.zip!/ | lib",
      "/w/repo@stable:dist | app.zip",
      "/w/repo@stable | dist",
      "/w/repo | -",
      "/w | repo",
      "/ | w",
  };
  EXPECT_EQ(seen, want);
}

// What `above` names, `join` finds again.
TEST(Locations, AboveThenJoinReturns) {
  // Each of these ends in a named entry. A revision's root would give no name, and an archive's
  // root would come back as the archive file without its empty last segment.
  const VfsPath locs[] = {
      VfsPath({H("/w/repo"), R("HEAD", "src/a.rs")}),
      VfsPath({H("/d/a.zip"), A("x/y")}),
      VfsPath({H("/d/a/b")}),
  };
  for (const VfsPath& loc : locs) {
    auto up = loc.above();
    ASSERT_TRUE(up && up->second);
    EXPECT_EQ(up->first.join(*up->second), loc) << loc.to_string();
  }
}

}  // namespace
}  // namespace quibra::core::vfs
