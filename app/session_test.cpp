/*
 * Tests link mapping, tab titles, file URLs, archive rooting and path validation with GoogleTest.
 * The title and URL tests are tables that need no files; the others share a fixture that gives
 * each test its own directory under /tmp and deletes it afterwards. Aliases of the fixture give
 * each group its own suite name.
 */
#include "app/session.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/explorer_roots.h"

namespace quibra::app {
namespace {

namespace fs = std::filesystem;

TEST(SessionContext, PlainMappingAndTitles) {
  struct Case {
    const char* link;
    const char* title;
  };
  const Case cases[] = {
      {"quibc://start", "Explorer"},
      {"quibc://explore", "Explorer"},
      {"quibc://explore?left=/home/ann/a&right=/srv/b", "a | b"},
      {"quibc://explore?right=/srv/b", "b"},
      {"quibc://compare?left=/x/a.txt&right=/y/b.txt", "a.txt \u2194 b.txt"},
      {"quibc://compare?left=/home/ann/proj/&right=/", "proj \u2194 /"},
      {"quibc://compare?left=/a/..&right=/b/./", "/a/.. \u2194 b"},
      {"quibc://settings", "Settings"},
      {"quibc://repo?path=/w/repo&select=main", "repo"},
  };
  for (const auto& c : cases) {
    auto link = QuibraURI::parse(c.link);
    // Must be fatal: the next line dereferences the parsed link.
    ASSERT_TRUE(link.has_value()) << c.link;
    EXPECT_EQ(SessionContext::from_uri(*link).tab_title(), c.title) << c.link;
  }
  // A bare start link and an explore link without sides must give equal contexts.
  EXPECT_EQ(SessionContext::from_uri(QuibraURI{QuibraURI::Start{}}),
            SessionContext::from_uri(QuibraURI{QuibraURI::Explore{}}));
  // The byte 0xff is not valid UTF-8, so the label falls back to the whole path, with U+FFFD in
  // place of the bad byte.
  EXPECT_EQ(display_path_label(std::string("/d/\xff")), "/d/\ufffd");
}

TEST(PathFromFileUrl, AcceptsLocalFileUrlsOnly) {
  struct Case {
    const char* text;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b", fs::path("/tmp/a b")},
      {"file://localhost/tmp", fs::path("/tmp")},
      {"file:/etc/hosts", fs::path("/etc/hosts")},
      {"file://server/share", std::nullopt},
      {"other://x/y", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_file_url(c.text), c.path) << c.text;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/quibra-session-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  // remove_all deletes symbolic links without following them, so the dangling and looping links
  // made below are cleaned up too.
  void TearDown() override { fs::remove_all(root); }
  fs::path touch(const std::string& name) {
    // The temporary stream closes at the end of this statement, so the one-byte file is complete
    // before its path is returned.
    std::ofstream(root / name) << "x";
    return root / name;
  }
  fs::path root;
};

using ArchiveAgainstFolder = TempDir;

TEST_F(ArchiveAgainstFolder, OpensALoneArchiveAsAFolder) {
  fs::path zip = touch("a.ZIP"), zip2 = touch("b.docx"), file = touch("c.txt");
  fs::create_directory(root / "dir");
  fs::path dir = root / "dir";
  struct Case {
    fs::path left, right, want_left, want_right;
  };
  // An archive gains "!/" when the other side is a folder or is missing. Against another archive
  // or a plain file, both paths stay as they were.
  const Case cases[] = {
      {zip, dir, zip.native() + "!/", dir},
      {dir, zip2, dir, zip2.native() + "!/"},
      {zip, root / "missing", zip.native() + "!/", root / "missing"},
      {zip, zip2, zip, zip2},
      {zip, file, zip, file},
      {dir, dir, dir, dir},
  };
  for (const auto& c : cases) {
    auto [l, r] = explorer_roots::archive_against_folder(c.left, c.right);
    EXPECT_EQ(l, c.want_left);
    EXPECT_EQ(r, c.want_right);
  }
  // Case is ignored, a bare "zip" without a dot does not count, and neither does ".tar.gz".
  EXPECT_TRUE(explorer_roots::is_archive_name("x.NuPkg"));
  EXPECT_FALSE(explorer_roots::is_archive_name("zip"));
  EXPECT_FALSE(explorer_roots::is_archive_name("a.tar.gz"));
}

}  // namespace
}  // namespace quibra::app

namespace quibra::app {
namespace {

using Resolver = TempDir;

TEST_F(Resolver, ChecksSidesInOrderOnlyWhenAsked) {
  // Both paths are missing, so the "left" in the message below shows that the left side is checked
  // first.
  auto link = *QuibraURI::parse("quibc://compare?left=%2Fmissing-quibra&right=%2Fnot-here-either");
  auto r = SessionResolver::resolve(link);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ResolveError::Kind::PathMissing);
  EXPECT_EQ(r.error().message(), "left path does not exist: /missing-quibra");
  EXPECT_EQ(SessionResolver::resolve_recorded(link), SessionContext::from_uri(link));

  fs::create_directory(root / "dir");
  // The link itself exists but its target is never created; stat follows the link, so the path
  // counts as missing.
  fs::create_symlink(root / "gone", root / "dangling");
  QuibraURI right_bad{QuibraURI::Compare{root / "dir", root / "dangling"}};
  auto r2 = SessionResolver::resolve(right_bad);
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error().side, Side::Right);

  QuibraURI repo{QuibraURI::Repo{root / "nope", std::nullopt}};
  ASSERT_FALSE(SessionResolver::resolve(repo).has_value());
  EXPECT_EQ(SessionResolver::resolve(repo).error().side, Side::Left);

  fs::path zip = touch("a.zip");
  auto ok = SessionResolver::resolve(QuibraURI{QuibraURI::Compare{zip, root / "dir"}});
  ASSERT_TRUE(ok.has_value());
  // The file holds only "x", so the "!/" form does not depend on readable archive contents.
  EXPECT_EQ(ok->get<CompareSessionContext>()->left, zip.native() + "!/");
}

TEST_F(Resolver, ALinkLoopIsACheckFailureNotAMissingPath) {
  // The links point at each other, so stat fails with ELOOP, which is neither of the two errors
  // validate_path treats as a missing path.
  fs::create_symlink(root / "b", root / "a");
  fs::create_symlink(root / "a", root / "b");
  auto r = validate_path(root / "a", Side::Right);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ResolveError::Kind::CheckFailed);
  // The text after the colon comes from the system, so only the prefix is compared.
  EXPECT_TRUE(r.error().message().starts_with("failed to validate right path " + (root / "a").native() + ": "))
      << r.error().message();
}

}  // namespace
}  // namespace quibra::app

namespace quibra::app {
namespace {

using Locations = TempDir;

TEST_F(Locations, PathsIntoArchivesAndRevisionsAreNotLookedInto) {
  fs::path zip = touch("a.zip");  // not even a real archive: mounting finds that out later
  // An empty .git directory is enough for the paths below to count as going into a repository.
  fs::create_directories(root / "repo" / ".git");
  for (std::string p : {zip.native() + "!/docs/missing.txt", (root / "repo").native() + "@HEAD:no/such/file",
                        (root / "repo").native() + "@:"}) {
    EXPECT_TRUE(validate_path(p, Side::Left).has_value()) << p;
  }
  // Without an archive file or a repository there is nothing to go into.
  auto missing = validate_path(root / "none.zip!/docs", Side::Right);
  // none.zip does not exist, so the path is not split at "!/" and goes to stat like an ordinary
  // one.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ResolveError::Kind::PathMissing);
}

}  // namespace
}  // namespace quibra::app
