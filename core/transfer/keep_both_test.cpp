/*
 * Checks copy naming from plain text up to whole copy specs. The first tests need no files: they
 * build names, strip suffixes and make the round trip between the two. The KeepBoth fixture then
 * runs the search and the in-the-way rules against a temporary folder on the local file system,
 * partly with metadata made up in memory. The last tests go through a CopySpec, where a name
 * promised earlier in the same run must be passed over although nothing on disk bears it.
 */
#include "core/transfer/keep_both.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::transfer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using vfs::EntryKind;
using vfs::VfsMetadata;

constexpr CopyNaming kDash{CopyNaming::DashCopy};
constexpr CopyNaming kSpace{CopyNaming::SpaceCopy};
constexpr CopyNaming kParen{CopyNaming::ParenCopy};

TEST(CopyNaming, NamesInEveryStyle) {
  struct Case {
    CopyNaming naming;
    const char* base;
    uint32_t n;
    bool folder;
    const char* want;
  };
  // The rows follow the branches of split(). "backup.tar.gz" is cut at ".tar.", while ".tar.gz"
  // has that match at position 0 and is cut at its last dot. "archive.tar" has no dot after "tar",
  // so the plain rule applies to it. The dotted folder names are all stem, so their suffix goes to
  // the very end.
  const Case cases[] = {
      {kParen, "report.txt", 1, false, "report (Copy).txt"},
      {kParen, "report.txt", 2, false, "report (Copy 2).txt"},
      {kParen, "backup.tar.gz", 3, false, "backup (Copy 3).tar.gz"},
      {kParen, "backup.tar.gz", 1, false, "backup (Copy).tar.gz"},
      {kParen, "photo.jpeg", 1, false, "photo (Copy).jpeg"},
      {kParen, "photos.2024", 1, true, "photos.2024 (Copy)"},
      {kParen, "album.2024", 1, true, "album.2024 (Copy)"},
      {kParen, ".profile", 2, false, ".profile (Copy 2)"},
      {kParen, ".bashrc", 1, false, ".bashrc (Copy)"},
      {kParen, ".tar.gz", 1, false, ".tar (Copy).gz"},
      {kParen, "archive.tar", 1, false, "archive (Copy).tar"},
      {kParen, "README", 12, false, "README (Copy 12)"},
      {kDash, "report.txt", 1, false, "report - Copy.txt"},
      {kDash, "report.txt", 2, false, "report - Copy (2).txt"},
      // ".tar." keeps its place only in the parenthesised style.
      {kDash, "backup.tar.gz", 1, false, "backup.tar - Copy.gz"},
      {kSpace, "report.txt", 1, false, "report copy.txt"},
      {kSpace, "report.txt", 2, false, "report copy 2.txt"},
      {kSpace, "photos.2024", 3, true, "photos.2024 copy 3"},
  };
  // The base and number are printed because the rows share one expectation, and a failure would
  // not show otherwise which row it came from.
  for (const Case& c : cases)
    EXPECT_EQ(c.naming.name(c.base, c.n, c.folder), c.want) << c.base << " n=" << c.n;
}

TEST(CopyNaming, OriginalStripsOneWellFormedSuffix) {
  struct Case {
    CopyNaming naming;
    const char* name;
    bool folder;
    const char* want;
  };
  // Rows whose result equals their input hold suffixes that name() cannot have written: a number
  // 1, a leading zero, a character that is no digit, a missing parenthesis or the form of another
  // style. Stripping those would rename a file whose own name merely looks like a copy.
  const Case cases[] = {
      {kParen, "report (Copy 3).txt", false, "report.txt"},
      {kParen, "report (Copy).txt", false, "report.txt"},
      {kParen, "report (Copy 1).txt", false, "report (Copy 1).txt"},
      {kParen, "report (Copy 03).txt", false, "report (Copy 03).txt"},
      {kParen, "report (Copy x).txt", false, "report (Copy x).txt"},
      {kParen, "report (Copy 2x).txt", false, "report (Copy 2x).txt"},
      {kParen, "a (Copy) (Copy).txt", false, "a (Copy).txt"},
      {kParen, "backup (Copy 2).tar.gz", false, "backup.tar.gz"},
      {kParen, ".tar (Copy).gz", false, ".tar.gz"},
      {kParen, " (Copy).txt", false, " (Copy).txt"},  // the marker at the start is no suffix
      {kParen, "report (Copy.txt", false, "report (Copy.txt"},
      {kParen, "photos.2024 (Copy)", true, "photos.2024"},
      {kParen, "photos.2024 (Copy)", false, "photos.2024 (Copy)"},  // as a file, "(Copy)" sits in the extension
      {kDash, "report - Copy (2).txt", false, "report.txt"},
      {kDash, "report - Copy.txt", false, "report.txt"},
      {kDash, "report - Copy (1).txt", false, "report - Copy (1).txt"},
      {kDash, "report - Copy 2.txt", false, "report - Copy 2.txt"},
      {kSpace, "report copy 2.txt", false, "report.txt"},
      {kSpace, "report copy.txt", false, "report.txt"},
      {kSpace, "report copy 02.txt", false, "report copy 02.txt"},
      {kSpace, "report (Copy).txt", false, "report (Copy).txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.naming.original(c.name, c.folder), c.want) << c.name;
}

TEST(CopyNaming, OriginalUndoesNameForEveryStyle) {
  // The same folder flag goes to both calls, because it decides where the stem ends: "a.b.c"
  // becomes "a.b (Copy).c" as a file and "a.b.c (Copy)" as a folder. Counting to 12 brings in
  // two-digit numbers, among them 10, whose zero is allowed because it does not lead.
  for (CopyNaming naming : {kDash, kSpace, kParen})
    for (const char* base : {"report.txt", "backup.tar.gz", ".profile", "README", "a.b.c"})
      for (bool folder : {false, true})
        for (uint32_t n = 1; n <= 12; ++n)
          EXPECT_EQ(naming.original(naming.name(base, n, folder), folder), base) << base << " n=" << n;
}

class KeepBoth : public ::testing::Test {
 protected:
  fs::path file(const std::string& rel, const std::string& text = "x") { return t.write(rel, text); }
  // The wished path need not exist. The default `taken` is an empty function, which
  // free_copy_path() tests for before calling, so most calls here also cover the case of no test
  // at all.
  base::IoResult<fs::path> free(const fs::path& wished, bool folder = false, keep_both::TakenTest taken = {}) {
    return keep_both::free_copy_path(*local, wished, folder, kParen, taken);
  }

  TempDir t;
  vfs::SharedVfs local = vfs::LocalFs::arc();
};

TEST_F(KeepBoth, FreeCopyPathSkipsWhatExistsAndStripsFirst) {
  file("d/report.txt");
  file("d/report (Copy).txt");
  // Copy 1 exists, so 2 is the first number with nothing there. The plain name is never a
  // candidate, since each candidate carries a suffix.
  EXPECT_EQ(free(t / "d/report.txt"), t / "d/report (Copy 2).txt");
  // The base is stripped, so a copy of a copy counts on from the original.
  EXPECT_EQ(free(t / "d/report (Copy).txt"), t / "d/report (Copy 2).txt");
  file("e/report (Copy 2).txt");
  // The search restarts at 1 after stripping and takes the first gap; it does not count on from
  // the highest number present.
  EXPECT_EQ(free(t / "e/report (Copy 2).txt"), t / "e/report (Copy).txt");
  file("e/x (Copy 1).txt");
  // "(Copy 1)" is not a form that name() writes, so it stays in the base and a suffix is added
  // after it.
  EXPECT_EQ(free(t / "e/x (Copy 1).txt"), t / "e/x (Copy 1) (Copy).txt");
  t.mkdir("e/album.2024");
  // The folder flag keeps ".2024" in the stem; as a file this would become "album (Copy).2024".
  EXPECT_EQ(free(t / "e/album.2024", true), t / "e/album.2024 (Copy)");
  // The caller's taken test counts like an existing entry.
  EXPECT_EQ(free(t / "d/report.txt", false, [&](const fs::path& p) { return p == t / "d/report (Copy 2).txt"; }),
            t / "d/report (Copy 3).txt");
  // A bare name stays a bare name.
  EXPECT_EQ(keep_both::free_copy_path(*local, "report.txt", false, kParen, [](const fs::path& p) {
              // Calls all names but copy 4 taken, so 1 to 3 are passed over without a lookup. The
              // remaining candidate has no parent and is looked up relative to the working
              // directory.
              return p != "report (Copy 4).txt";
            }),
            fs::path("report (Copy 4).txt"));
}

TEST_F(KeepBoth, FreeCopyPathGivesUpAfterTenThousand) {
  size_t asked = 0;
  // The comma expression counts the call and then answers "taken", so the loop runs to its end
  // without ten thousand files on disk.
  auto r = free(t / "x", false, [&](const fs::path&) { return ++asked, true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::IoErrorKind::Other);
  EXPECT_EQ(r.error().message, "no free name for a copy of “x”");
  // The exact count shows that the limit is inclusive: number 10000 is tried too.
  EXPECT_EQ(asked, 10000u);
}

TEST_F(KeepBoth, FreeCopyPathRefusesNamesThatCannotStayInTheirFolder) {
  // filename() is empty for the empty path, for one with a trailing slash and for the root, while
  // "." and ".." come back as themselves. The NUL cases pass a length of 3, because a plain
  // literal would end at the NUL and become the usable name "a".
  const fs::path bad[] = {fs::path(), t / "d/", t / ".", t / "..", t / "d/..", "/", fs::path(std::string("a\0b", 3)),
                          t / std::string("a\0b", 3)};
  for (const fs::path& wished : bad) {
    bool asked = false;
    auto r = free(wished, false, [&](const fs::path&) { return asked = true; });
    ASSERT_FALSE(r) << wished;
    EXPECT_EQ(r.error(), (base::IoError{base::IoErrorKind::InvalidInput, "it has no name"})) << wished;
    // The loop asks `taken` first for each candidate, so a test that was never asked shows that
    // the name was refused before the search began.
    EXPECT_FALSE(asked) << wished;
  }
}

TEST_F(KeepBoth, FreeCopyPathReturnsOtherErrorsUnchanged) {
  file("plain");
  // "plain" is a regular file, so a lookup below it fails with NotADirectory. Taking that for a
  // free name would hand out a path where nothing can be created.
  auto r = free(t / "plain/x.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::IoErrorKind::NotADirectory);
}

// The default time is a known one, so two entries built with defaults agree on it; pass
// std::nullopt for an unknown time.
VfsMetadata meta(EntryKind kind, uint64_t size = 10, std::optional<vfs::SystemTime> modified = vfs::SystemTime{}) {
  VfsMetadata m;
  m.kind = kind;
  m.size = size;
  m.modified = modified;
  return m;
}

TEST_F(KeepBoth, InTheWayRules) {
  using std::chrono::milliseconds;
  const vfs::SystemTime at{std::chrono::seconds(1'700'000'000)};
  // Neither path is created. These rows are decided by metadata alone, and the mixed link rows
  // return before a link is read; `src` matters only as the key looked up in `differs`.
  const fs::path src = t / "s", dst = t / "d";
  const std::set<fs::path> differs{src};
  const std::set<fs::path> none;
  struct Case {
    const char* what;
    VfsMetadata source, destination;
    bool top;
    const std::set<fs::path>* differs;
    bool force;
    bool want;
  };
  // The rows for size, time, `differs` and force change one thing and keep the rest equal, so each
  // condition has a row that fails if it is lost. The time rows stand on both sides of the limit
  // and run in both directions: 2000 ms apart still counts as the same, 2001 ms does not.
  const Case cases[] = {
      {"folder onto folder, top", meta(EntryKind::Folder, 0), meta(EntryKind::Folder, 0), true, &none, false, false},
      {"folder onto folder, below", meta(EntryKind::Folder, 0), meta(EntryKind::Folder, 0), false, &none, false, false},
      {"folder onto file", meta(EntryKind::Folder, 0), meta(EntryKind::File), false, &none, false, true},
      {"file onto folder", meta(EntryKind::File), meta(EntryKind::Folder, 0), false, &none, false, true},
      {"identical top file", meta(EntryKind::File, 10, at), meta(EntryKind::File, 10, at), true, &none, false, true},
      {"same below", meta(EntryKind::File, 10, at), meta(EntryKind::File, 10, at + milliseconds(2000)), false, &none,
       false, false},
      {"same below, older", meta(EntryKind::File, 10, at + milliseconds(2000)), meta(EntryKind::File, 10, at), false,
       &none, false, false},
      {"size differs", meta(EntryKind::File, 10, at), meta(EntryKind::File, 11, at), false, &none, false, true},
      {"time later", meta(EntryKind::File, 10, at), meta(EntryKind::File, 10, at + milliseconds(2001)), false, &none,
       false, true},
      {"time earlier", meta(EntryKind::File, 10, at + milliseconds(2001)), meta(EntryKind::File, 10, at), false,
       &none, false, true},
      {"in differs", meta(EntryKind::File, 10, at), meta(EntryKind::File, 10, at), false, &differs, false, true},
      {"force", meta(EntryKind::File, 10, at), meta(EntryKind::File, 10, at), false, &none, true, true},
      {"source time unknown", meta(EntryKind::File, 10, std::nullopt), meta(EntryKind::File, 10, at), false, &none,
       false, true},
      {"destination time unknown", meta(EntryKind::File, 10, at), meta(EntryKind::File, 10, std::nullopt), false,
       &none, false, true},
      {"file onto link", meta(EntryKind::File, 10, at), meta(EntryKind::Link, 10, at), false, &none, false, true},
      {"link onto file", meta(EntryKind::Link, 10, at), meta(EntryKind::File, 10, at), false, &none, false, true},
  };
  for (const Case& c : cases) {
    // The context keeps references to both paths, so they are declared outside the loop and
    // outlive it.
    keep_both::WayContext context{c.top, c.differs, c.force, src, dst, *local, *local};
    EXPECT_EQ(keep_both::in_the_way(c.source, c.destination, context), c.want) << c.what;
  }
}

TEST_F(KeepBoth, InTheWayComparesLinkTargets) {
  // The targets need not exist, because the comparison is between the target texts stored in the
  // links.
  fs::create_symlink("same", t / "a");
  fs::create_symlink("same", t / "b");
  fs::create_symlink("other", t / "c");
  auto link = meta(EntryKind::Link);
  auto way = [&](const fs::path& s, const fs::path& d) {
    // Both sides get the same metadata, so only the targets can change the answer. `differs` may
    // be null here, since two links are settled without it.
    return keep_both::in_the_way(link, link, {false, nullptr, false, s, d, *local, *local});
  };
  EXPECT_FALSE(way(t / "a", t / "b"));
  EXPECT_TRUE(way(t / "a", t / "c"));
  // The next two cases make the read fail on one side each. Either failure must count as in the
  // way, or an entry that could not be compared might be overwritten.
  EXPECT_TRUE(way(t / "a", t / "missing"));
  EXPECT_TRUE(way(t / "missing", t / "b"));
}

CopySpec keep_both_spec(vfs::SharedVfs provider, std::vector<std::pair<fs::path, fs::path>> items) {
  CopySpec spec;
  spec.label = "copy";
  spec.items = std::move(items);
  spec.source = provider;
  spec.destination = provider;
  spec.existing = Existing::KeepBoth;
  return spec;
}

TEST_F(KeepBoth, BesideNameSharesOneKeptSetAcrossEntries) {
  auto a = file("one/report.txt", "a");
  auto b = file("two/report.txt", "bb");
  file("dst/report.txt", "old");
  const fs::path dst = t / "dst/report.txt";
  CopySpec spec = keep_both_spec(local, {{a, dst}, {b, dst}});
  PathSet taken{dst};
  PathSet kept;
  // Nothing is written between the rounds, so the disk alone would offer "(Copy)" twice. The first
  // answer, recorded in `kept`, is what moves the second source on to "(Copy 2)".
  for (const auto& [src, want] : {std::pair{a, t / "dst/report (Copy).txt"}, std::pair{b, t / "dst/report (Copy 2).txt"}}) {
    auto m = local->entry_metadata(src);
    auto r = copy::beside_name(spec, src, *m, dst, true, taken, kept);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, std::optional<fs::path>(want));
  }
  EXPECT_EQ(kept, (PathSet{t / "dst/report (Copy).txt", t / "dst/report (Copy 2).txt"}));
}

TEST_F(KeepBoth, BesideNameAnswersNoneWhereNothingIsKeptApart) {
  auto src = file("src/f.txt", "same");
  auto same = file("dst/f.txt", "same");
  // The texts have equal length; copying the time as well keeps the result from depending on how
  // quickly the two files were written.
  fs::last_write_time(same, fs::last_write_time(src));
  auto m = *local->entry_metadata(src);
  PathSet taken, kept;
  // Turns a failure into a path that starts with "error: ", so it cannot pass for an empty answer
  // and its message shows in the mismatch.
  auto ask = [&](const CopySpec& spec, const fs::path& dst, bool top) -> std::optional<fs::path> {
    auto r = copy::beside_name(spec, src, m, dst, top, taken, kept);
    if (!r) return fs::path("error: " + r.error().message);
    return *r;
  };
  CopySpec spec = keep_both_spec(local, {});
  // Nothing exists at this destination, so the copy can use it as it stands.
  EXPECT_EQ(ask(spec, t / "dst/absent.txt", true), std::optional<fs::path>());
  EXPECT_EQ(ask(spec, same, false), std::optional<fs::path>());  // already the same below the top
  // Same files as in the line above; only the `top` flag turns the answer from none into a name.
  EXPECT_EQ(ask(spec, same, true), std::optional<fs::path>(t / "dst/f (Copy).txt"));
  // Beside itself always gets a name.
  EXPECT_EQ(ask(spec, src, false), std::optional<fs::path>(t / "src/f (Copy).txt"));
  for (auto change : {+[](CopySpec& s) { s.existing = Existing::ReplaceAll; },
                      +[](CopySpec& s) { s.mirror = false; }}) {
    CopySpec other = spec;
    change(other);
    EXPECT_EQ(ask(other, same, true), std::optional<fs::path>());
  }
  file("plain");
  // The lookup of the destination fails with something other than NotFound. An empty answer here
  // would tell the caller to go on with that path.
  auto r = copy::beside_name(spec, src, m, t / "plain/f.txt", true, taken, kept);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::IoErrorKind::NotADirectory);
}

TEST_F(KeepBoth, NameKeptBothNamesOnlyWhatIsInTheWay) {
  auto report = file("a/report.txt", "new");
  file("b/report.txt", "old");
  auto fresh = file("a/fresh.txt");
  t.mkdir("a/dir");
  t.mkdir("b/dir");
  auto self = file("a/self.txt");
  auto other = file("c/report.txt", "other");
  CopySpec spec = keep_both_spec(local, {{report, t / "b/report.txt"},
                                         {fresh, t / "b/fresh.txt"},
                                         {t / "a/dir", t / "b/dir"},
                                         {self, self},
                                         {other, t / "b/report.txt"},
                                         // Promised to this job, so no copy may take it.
                                         {t / "a/fresh.txt", t / "b/report (Copy).txt"}});
  ASSERT_TRUE(spec.name_kept_both());
  using Items = std::vector<std::pair<fs::path, fs::path>>;
  // The first report skips "(Copy)", which is the destination of the last item, and gets 2; the
  // other report finds 2 handed out and gets 3. "fresh" and the last item have nothing in their
  // place, and the folder meets a folder, so all three keep their paths. "self" is copied onto
  // itself and needs a name.
  EXPECT_EQ(spec.items, (Items{{report, t / "b/report (Copy 2).txt"},
                               {fresh, t / "b/fresh.txt"},
                               {t / "a/dir", t / "b/dir"},
                               {self, t / "a/self (Copy).txt"},
                               {other, t / "b/report (Copy 3).txt"},
                               {t / "a/fresh.txt", t / "b/report (Copy).txt"}}));
}

TEST_F(KeepBoth, NameKeptBothLeavesTheSpecAsItWasOnError) {
  auto report = file("a/report.txt", "new");
  file("b/report.txt", "old");
  using Items = std::vector<std::pair<fs::path, fs::path>>;
  // The first item gets its new name before the second fails on its missing source, so renaming
  // the items in place would show up here as a changed list.
  const Items items{{report, t / "b/report.txt"}, {t / "a/gone.txt", t / "b/gone.txt"}};
  CopySpec spec = keep_both_spec(local, items);
  auto r = spec.name_kept_both();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::IoErrorKind::NotFound);
  EXPECT_EQ(spec.items, items);

  // Moves, mirrors and other policies are never renamed.
  for (auto change : {+[](CopySpec& s) { s.is_move = true; }, +[](CopySpec& s) { s.mirror = true; },
                      +[](CopySpec& s) { s.existing = Existing::KeepExisting; }}) {
    // A new spec for each round keeps one change in force at a time. The old file is still in
    // place, so with KeepBoth alone this item would be renamed.
    CopySpec other = keep_both_spec(local, {{report, t / "b/report.txt"}});
    change(other);
    ASSERT_TRUE(other.name_kept_both());
    EXPECT_EQ(other.items, (Items{{report, t / "b/report.txt"}}));
  }
}

}  // namespace
}  // namespace quibra::core::transfer
