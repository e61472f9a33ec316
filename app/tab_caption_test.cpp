/*
 * Checks the captions of single tabs and the tags that window_captions adds when several read
 * alike. The helper side builds locations from plain text, and the small segment helpers build the
 * expected lines for comparison by value. Separate tests cover reading VFS paths, the depth
 * search, tabs that must stay untagged, tags taken from the right side, and tag colours that
 * collide.
 */
#include "app/tab_caption.h"

#include <gtest/gtest.h>

#include <set>

#include "base/hash.h"

namespace quibra::app::tab_caption {
namespace {

// A side from a plain absolute path, split by hand so no disk is read.
SidePath side(std::string_view path, std::optional<std::string> revision = std::nullopt) {
  // Begins with "/" as from_vfs does for an absolute path, so "/p/a/x" gives "/", "p", "a", "x".
  // Unlike from_vfs it keeps "." and empty parts between slashes, so callers must not pass them.
  SidePath s;
  s.segments.push_back("/");
  size_t at = 1;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    s.segments.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  s.revision = std::move(revision);
  return s;
}

// Segment equality looks at the colour only for tags, so the 0 in these helpers plays no part in
// it.
Segment name(std::string t) { return {std::move(t), SegmentStyle::Name, 0}; }
Segment detail(std::string t) { return {std::move(t), SegmentStyle::Detail, 0}; }
Segment arrow() { return {"\xE2\x86\x94", SegmentStyle::Arrow, 0}; }
Segment sep(std::string t) { return {std::move(t), SegmentStyle::TagSeparator, 0}; }
CaptionLine plain(std::vector<Segment> s) { return {std::move(s), false}; }
CaptionLine detail_line(std::vector<Segment> s) { return {std::move(s), true}; }

TEST(TabCaption, FromVfsPath) {
  using core::vfs::VfsPath;
  using core::vfs::VfsSegment;
  // The "." and the empty component after the trailing slash go, while ".." stays: the path is not
  // resolved.
  SidePath host = SidePath::from_vfs(VfsPath({VfsSegment::host("/home/./ann/../x/")}));
  EXPECT_EQ(host.segments, (std::vector<std::string>{"/", "home", "ann", "..", "x"}));
  EXPECT_FALSE(host.revision);
  // Inner paths follow the host path in order, each split at its slashes; the archive segments
  // leave the revision set before them untouched.
  SidePath inside = SidePath::from_vfs(VfsPath({VfsSegment::host("/r/repo"), VfsSegment::revision("main", "src/./lib"),
                                                VfsSegment::archive("a.zip"), VfsSegment::archive("in/b")}));
  EXPECT_EQ(inside.segments, (std::vector<std::string>{"/", "r", "repo", "src", "lib", "a.zip", "in", "b"}));
  EXPECT_EQ(inside.revision, "main");
  // An empty inner path adds no segment, yet the revision is recorded.
  SidePath index = SidePath::from_vfs(VfsPath({VfsSegment::host("/r"), VfsSegment::revision(":", "")}));
  EXPECT_EQ(index.segments, (std::vector<std::string>{"/", "r"}));
  EXPECT_EQ(index.revision, ":");
  // A byte that cannot occur in UTF-8 comes back as U+FFFD, the replacement character.
  EXPECT_EQ(SidePath::from_vfs(VfsPath({VfsSegment::host("/a/\xFF")})).segments,
            (std::vector<std::string>{"/", "a", "\xEF\xBF\xBD"}));
  EXPECT_EQ(SidePath::from_host("/no/such/place/q").segments, (std::vector<std::string>{"/", "no", "such", "place", "q"}));
}

TEST(TabCaption, SingleCaptions) {
  struct Case {
    const char* what;
    CaptionInput input;
    TabCaption want;
  };
  // Where names agree, the second line shows the first difference going up from the name. /a/src
  // and /x/a/src both have "a" at depth 2, and depth 3 gives "/" and "x". With equal paths the
  // revisions are shown instead, and a side without one reads "working copy".
  const Case cases[] = {
      {"the name differs only above", CompareInput{side("/p/a/x"), side("/p/b/x")},
       {{plain({name("x")}), detail_line({detail("a"), arrow(), detail("b")})}}},
      {"different names", CompareInput{side("/p/x"), side("/q/y")}, {{plain({name("x")}), plain({name("y")})}}},
      {"a revision against the working copy", CompareInput{side("/r/src", "main"), side("/r/src")},
       {{plain({name("src")}), detail_line({detail("main"), arrow(), detail("working copy")})}}},
      {"the first difference from the top", CompareInput{side("/home/ann/a/src"), side("/home/bob/a/src")},
       {{plain({name("src")}), detail_line({detail("ann"), arrow(), detail("bob")})}}},
      {"one side longer", CompareInput{side("/a/src"), side("/x/a/src")},
       {{plain({name("src")}), detail_line({detail("/"), arrow(), detail("x")})}}},
      {"an explorer with the right side only", ExploreInput{std::nullopt, side("/srv/data")},
       {{plain({name("data")})}}},
      {"an explorer with neither side", ExploreInput{}, {{plain({name("Explorer")})}}},
      {"an explorer with both", ExploreInput{side("/p/a/x"), side("/p/b/x")},
       {{plain({name("x")}), detail_line({detail("a"), arrow(), detail("b")})}}},
      {"settings", SettingsInput{}, {{plain({name("Settings")})}}},
      {"a repository with a selection", RepositoryInput{"main", side("/w/repo")},
       {{plain({name("repo")}), detail_line({detail("main")})}}},
      {"a repository", RepositoryInput{std::nullopt, side("/w/repo")}, {{plain({name("repo")})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(caption(c.input), c.want) << caption(c.input);
  }
}

TEST(TabCaption, DistinguishingDepth) {
  EXPECT_EQ(distinguishing_depth({"/", "a", "x"}, {"/", "b", "x"}), 2u);
  // The search passes over app, equal at depth 2, and stops where one meets two.
  EXPECT_EQ(distinguishing_depth({"/", "w", "one", "app", "src"}, {"/", "w", "two", "app", "src"}), 3u);
  EXPECT_EQ(distinguishing_depth({"x"}, {"x"}), 2u);                          // both too short
  EXPECT_EQ(distinguishing_depth({"/", "a", "x"}, {"/", "a", "x"}), 3u);       // equal: the longest length
  EXPECT_EQ(distinguishing_depth({"a", "x"}, {"/", "b", "a", "x"}), 3u);       // too short against present
}

TEST(TabCaption, WindowCaptionsTagAlikeTabs) {
  // The worked example: left sides first differ at depth 3.
  std::vector<CaptionInput> tabs{CompareInput{side("/w/one/app/src"), side("/w/one/lib/src")},
                                 CompareInput{side("/w/two/app/src"), side("/w/two/lib/src")}};
  // Both tabs read src over app ↔ lib, so they form one group. The left paths agree on app at
  // depth 2 and differ at 3, which puts one and two before the name, with the ellipsis standing
  // for the folder between.
  std::vector<TabCaption> got = window_captions(tabs);
  ASSERT_EQ(got.size(), 2u);
  const CaptionLine pair = detail_line({detail("app"), arrow(), detail("lib")});
  ASSERT_EQ(got[0].lines.size(), 2u);
  EXPECT_EQ(got[0].lines[1], pair);
  EXPECT_EQ(got[1].lines[1], pair);
  const auto& a = got[0].lines[0].segments;
  const auto& b = got[1].lines[0].segments;
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(a[0].text, "one");
  EXPECT_EQ(a[0].style, SegmentStyle::Tag);
  EXPECT_EQ(a[1], sep("/\xE2\x80\xA6/"));
  EXPECT_EQ(a[2], name("src"));
  EXPECT_EQ(b[0].text, "two");
  EXPECT_EQ(b[0].style, SegmentStyle::Tag);
  EXPECT_EQ(b[1], sep("/\xE2\x80\xA6/"));
  EXPECT_EQ(b[2], name("src"));
  EXPECT_NE(a[0].colour, b[0].colour);
  // The colour is the FNV-1a hash of the segments down to the tag, each with a zero byte.
  using namespace std::string_view_literals;
  // Exact for the first tab because no colour is used yet and the hash's own choice stands; a
  // later tab may be moved on. The sv literal keeps the embedded zero bytes, at which a const
  // char* would end.
  EXPECT_EQ(a[0].colour, base::fnv1a_64("/\0w\0one\0"sv) % 6);

  // Folders that hold the named item directly get "/".
  std::vector<TabCaption> near =
      window_captions({CompareInput{side("/a/x"), side("/a/y")}, CompareInput{side("/b/x"), side("/b/y")}});
  EXPECT_EQ(near[0].lines[0].segments[0].text, "a");
  EXPECT_EQ(near[0].lines[0].segments[1], sep("/"));
  EXPECT_EQ(near[1].lines[0].segments[0].text, "b");
  // The tag came from the left side, so the right side's line is unchanged.
  EXPECT_EQ(near[1].lines[1], plain({name("y")}));
  // The depth is the largest against every other member of the group.
  std::vector<TabCaption> three = window_captions({RepositoryInput{std::nullopt, side("/a/p/repo")},
                                                    RepositoryInput{std::nullopt, side("/a/q/repo")},
                                                    RepositoryInput{std::nullopt, side("/b/p/repo")}});
  // The first tab differs from /a/q/repo at depth 2 but from /b/p/repo only at 3, so it is tagged
  // a. The second has q where both others have p, so depth 2 is enough.
  EXPECT_EQ(three[0].lines[0].segments[0].text, "a");
  EXPECT_EQ(three[1].lines[0].segments[0].text, "q");
  EXPECT_EQ(three[1].lines[0].segments[1], sep("/"));
  EXPECT_EQ(three[2].lines[0].segments[0].text, "b");
}

TEST(TabCaption, WindowCaptionsThatStayUntagged) {
  struct Case {
    const char* what;
    std::vector<CaptionInput> tabs;
  };
  // No row gives a tag: settings and empty explorers have no side to compare, a single tab or
  // differing captions form no group of two, and the repeated comparison is equal on both sides.
  const Case cases[] = {
      {"two settings tabs", {SettingsInput{}, SettingsInput{}}},
      {"two empty explorers", {ExploreInput{}, ExploreInput{}}},
      {"one tab", {CompareInput{side("/a/x"), side("/b/x")}}},
      {"captions that differ", {CompareInput{side("/a/x"), side("/b/x")}, CompareInput{side("/a/y"), side("/b/y")}}},
      {"the same comparison twice", {CompareInput{side("/a/x"), side("/b/x")}, CompareInput{side("/a/x"), side("/b/x")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TabCaption> got = window_captions(c.tabs);
    // caption sees one input alone, so equality with it means that no tag was added.
    for (size_t i = 0; i < c.tabs.size(); ++i) EXPECT_EQ(got[i], caption(c.tabs[i])) << got[i];
  }
}

TEST(TabCaption, SecondarySideAndLinePlacement) {
  // Equal left sides: the right sides tell them apart. The names differ, so
  // the caption's second line is plain and takes the tag.
  std::vector<TabCaption> named = window_captions(
      {CompareInput{side("/l/x"), side("/r1/y")}, CompareInput{side("/l/x"), side("/r2/y")}});
  EXPECT_EQ(named[0].lines[0], plain({name("x")}));
  EXPECT_EQ(named[0].lines[1].segments.front().text, "r1");
  EXPECT_EQ(named[1].lines[1].segments.front().text, "r2");
  // With a detail line, the tag goes on the first line.
  std::vector<TabCaption> detailed = window_captions(
      {CompareInput{side("/l/a/x"), side("/r1/b/x")}, CompareInput{side("/l/a/x"), side("/r2/b/x")}});
  // The right paths share b at depth 2 and differ at 3. The second line holds a ↔ b, so the tag
  // goes before the common name instead.
  EXPECT_EQ(detailed[0].lines[0].segments.front().text, "r1");
  EXPECT_EQ(detailed[0].lines[0].segments[1], sep("/\xE2\x80\xA6/"));
  EXPECT_EQ(detailed[1].lines[0].segments.front().text, "r2");
}

// Names whose hashes agree modulo 6: equal tags' colours still differ, until
// all six are used.
TEST(TabCaption, TagColoursDifferWithinAGroup) {
  std::vector<std::string> same_colour;
  // Repeats add_tag's hash for a folder directly below the root: two segments, each followed by a
  // zero byte.
  auto colour_of = [](const std::string& folder) {
    base::Fnv1a64 h;
    for (std::string_view s : {std::string_view("/"), std::string_view(folder)}) {
      h.update(s);
      h.update(std::string_view("\0", 1));
    }
    return h.value() % 6;
  };
  // Collects seven folders whose own colour is 0: six to use up the colours and one to come after.
  for (int i = 0; same_colour.size() < 7; ++i) {
    std::string folder = "f" + std::to_string(i);
    if (colour_of(folder) == 0) same_colour.push_back(folder);
  }
  std::vector<CaptionInput> tabs;
  for (const auto& f : same_colour) tabs.push_back(RepositoryInput{std::nullopt, side("/" + f + "/repo")});
  std::vector<TabCaption> got = window_captions(tabs);
  std::vector<uint8_t> colours;
  for (const auto& c : got) {
    // Only a tag's colour has meaning, so the style is confirmed before the colour is read.
    ASSERT_EQ(c.lines[0].segments.front().style, SegmentStyle::Tag);
    colours.push_back(c.lines[0].segments.front().colour);
  }
  EXPECT_EQ(std::set<uint8_t>(colours.begin(), colours.begin() + 3).size(), 3u);
  // The first keeps 0; each later one also starts at 0 and steps on to the next free colour.
  EXPECT_EQ(std::vector<uint8_t>(colours.begin(), colours.begin() + 6), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(colours[6], 0u);  // all six used: the computed colour stands
}

}  // namespace
}  // namespace quibra::app::tab_caption
