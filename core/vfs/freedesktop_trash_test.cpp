/*
 * Runs the Trash code against real files, a temporary home Trash and the trash-cli commands. The
 * fixture gives each test its own data folder and Trash, and plant() writes entries with chosen
 * deletion times where real ones would depend on the clock. The tests cover the round trip in both
 * directions with trash-cli, refusal to replace, the choice among several deletions, Trash folders
 * on a second volume, and the parsing of records and paths.
 */
#include "core/vfs/freedesktop_trash.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/test_command.h"

#include "base/trash.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_trash_home.h"

namespace quibra::core::vfs {
namespace {

namespace fs = std::filesystem;
using base::IoErrorKind;
using testing::slurp;
using testing::TempDir;

std::string run(const std::string& command) { return base::testing::command_output(command); }

// Single quotes keep spaces and "#" literal in the shell, so `p` itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.native() + "'"; }

SystemTime at_seconds(int64_t s) { return SystemTime(std::chrono::seconds(s)); }

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override { t.mkdir("data"); }
  fs::path trash_dir() const { return home.trash_dir(); }

  // A record written by hand, as any Trash client could have left it.
  fs::path plant(const std::string& name, const fs::path& former, int64_t deleted) const {
    // Both folders are made here because a planted entry may come before anything has been trashed
    // for real.
    fs::create_directories(trash_dir() / "info");
    fs::create_directories(trash_dir() / "files");
    std::ofstream(trash_dir() / "files" / name) << "trashed " << name;
    std::ofstream(trash_dir() / "info" / (name + ".trashinfo")) << base::trash::record_text(former, deleted);
    return trash_dir() / "files" / name;
  }

  std::string trash_list() const { return run("trash-list 2>/dev/null"); }

  TempDir t;
  // Declared after `t`, since its path is built from `t` and members are initialised in order of
  // declaration.
  testing::TrashHome home{t / "home"};
  const LocalFs local{false};
};

// The space before the path anchors the match at its start, so "/data/f" is not found in a line
// that ends with "/other/data/f".
bool lists(const std::string& listing, const fs::path& p) {
  std::stringstream in(listing);
  for (std::string line; std::getline(in, line);)
    if (line.ends_with(" " + p.native())) return true;
  return false;
}

TEST_F(TrashTest, WhatWeTrashTrashCliListsAndWeRestore) {
  // Spaces, a percent sign and UTF-8 in the name exercise the encoding.
  const fs::path p = t.write("data/a b%c é.txt", "mine");
  // One second earlier leaves a margin around deletion stamps that are kept in whole seconds.
  const SystemTime since = std::chrono::system_clock::now() - std::chrono::seconds(1);
  auto place = local.trash_to(p);
  ASSERT_TRUE(place.has_value()) << place.error().message;
  ASSERT_TRUE(place->has_value());
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(slurp(**place), "mine");
  EXPECT_TRUE(lists(trash_list(), p)) << trash_list();

  const fs::path paths[] = {p};
  auto found = local.trashed_since(paths, since);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  // The place found through the record must be the very one that trash_to returned.
  EXPECT_EQ((*found)[0], std::pair(p, **place));

  ASSERT_TRUE(local.untrash((*found)[0].second, p).has_value());
  EXPECT_EQ(slurp(p), "mine");
  EXPECT_FALSE(lists(trash_list(), p));
  // An empty info folder shows that untrash removed the record along with the item.
  EXPECT_TRUE(fs::is_empty(trash_dir() / "info"));
}

TEST_F(TrashTest, WhatTrashCliTrashesWeFindAndRestore) {
  const fs::path a = t.write("data/one", "1");
  const fs::path b = t.write("data/sub dir/two #2", "2");
  const SystemTime since = std::chrono::system_clock::now() - std::chrono::seconds(1);
  // The items are trashed by another client, so finding them depends on its records and not on
  // ours.
  ASSERT_EQ(std::system(("trash-put " + quoted(a) + " " + quoted(b)).c_str()), 0);
  // The commands must really have moved the file, or the untrash below would meet its own
  // original.
  ASSERT_FALSE(fs::exists(a));

  const fs::path paths[] = {a, b};
  auto found = local.trashed_since(paths, since);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*found)[i].first, paths[i]);
    // Only the folder is checked, because trash-put picks the name inside it.
    EXPECT_EQ((*found)[i].second.parent_path(), trash_dir() / "files");
    ASSERT_TRUE(local.untrash((*found)[i].second, paths[i]).has_value());
  }
  EXPECT_EQ(slurp(a), "1");
  EXPECT_EQ(slurp(b), "2");
  EXPECT_EQ(trash_list(), "");
}

TEST_F(TrashTest, UntrashNeverReplaces) {
  const fs::path p = t.write("data/f", "old");
  auto place = local.trash_to(p);
  ASSERT_TRUE(place && *place);
  // The former place is taken again, so putting the old file back would destroy the new one.
  t.write("data/f", "recreated");
  auto r = local.untrash(**place, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(slurp(p), "recreated");
  EXPECT_EQ(slurp(**place), "old");
  // The rename fails before the unlink is reached, so the record must survive and trash-list must
  // still show the item.
  EXPECT_TRUE(fs::exists(trash_dir() / "info/f.trashinfo"));
  EXPECT_TRUE(lists(trash_list(), p));
  // Also when what is in the way is a folder or a dangling link.
  fs::remove(p);
  // A dangling link looks absent to a check that follows links, yet it holds the name; the rename
  // must refuse it as well.
  fs::create_symlink("nowhere", p);
  EXPECT_EQ(local.untrash(**place, p).error().kind, IoErrorKind::AlreadyExists);
  EXPECT_TRUE(fs::is_symlink(p));
}

TEST_F(TrashTest, UntrashWithoutRecordAndOfFolders) {
  const fs::path f = t.write("data/f", "x");
  auto place = local.trash_to(f);
  ASSERT_TRUE(place && *place);
  // Without its record the item can still go back, since untrash needs only the two paths.
  fs::remove(trash_dir() / "info/f.trashinfo");
  EXPECT_TRUE(local.untrash(**place, f).has_value());
  EXPECT_EQ(slurp(f), "x");

  t.write("data/folder/inside", "i");
  auto folder = local.trash_to(t / "data/folder");
  ASSERT_TRUE(folder && *folder);
  // A folder goes to the Trash as a whole, with its contents in place.
  EXPECT_TRUE(fs::exists(**folder / "inside"));
  ASSERT_TRUE(local.untrash(**folder, t / "data/folder").has_value());
  EXPECT_EQ(slurp(t / "data/folder/inside"), "i");
  EXPECT_TRUE(fs::is_empty(trash_dir() / "info"));
}

// Where the file system refuses RENAME_NOREPLACE, folders still go to the
// Trash, and a name taken there is still never replaced.
TEST_F(TrashTest, FoldersGoWhereNoReplaceIsRefused) {
  base::trash::refuse_noreplace_for_tests(true);
  // The destructor restores the setting even when an ASSERT leaves the test early, so later tests
  // are not affected.
  struct Reset {
    ~Reset() { base::trash::refuse_noreplace_for_tests(false); }
  } reset;
  t.write("data/dir/inner", "inside");
  t.write("data/file", "a file");
  // Someone else's entry under the first name, without a record.
  t.write("data/again/x", "second");
  auto first = base::trash::put(t / "data/dir");
  ASSERT_TRUE(first) << first.error().message;
  // Reading through the returned path shows that the folder arrived with its contents.
  EXPECT_EQ(slurp(*first / "inner"), "inside");
  EXPECT_FALSE(fs::exists(t / "data/dir"));
  auto file = base::trash::put(t / "data/file");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(slurp(*file), "a file");
  // A folder planted under the next name is passed over, untouched.
  fs::create_directories(trash_dir() / "files" / "again");
  std::ofstream(trash_dir() / "files" / "again" / "theirs") << "theirs";
  auto second = base::trash::put(t / "data/again");
  ASSERT_TRUE(second) << second.error().message;
  // "again" is taken by the planted folder, so the item gets the next free name.
  EXPECT_EQ(second->filename(), "again.2");
  EXPECT_EQ(slurp(trash_dir() / "files" / "again" / "theirs"), "theirs");
  EXPECT_EQ(slurp(*second / "x"), "second");
}

TEST_F(TrashTest, SameNameTwiceGetsTwoPlaces) {
  const fs::path p = t / "data/f";
  t.write("data/f", "first");
  auto one = local.trash_to(p);
  t.write("data/f", "second");
  auto two = local.trash_to(p);
  ASSERT_TRUE(one && *one && two && *two);
  // Both items were named "f"; distinct places keep the second from overwriting the first.
  EXPECT_NE(**one, **two);
  EXPECT_EQ(slurp(**one), "first");
  EXPECT_EQ(slurp(**two), "second");
}

// Each case plants several deletions of the same path and names the index of the one that must
// win, or nullopt when there is no single latest match.
TEST_F(TrashTest, ChoosesTheLatestDeletionAtOrAfterSince) {
  const fs::path p = t / "data/f";
  struct Case {
    const char* what;
    std::vector<int64_t> deletions;
    int64_t since;
    std::optional<size_t> want;  // index into deletions
  };
  const Case cases[] = {
      {"the later of two", {1'700'000'000, 1'700'000'100}, 1'600'000'000, 1},
      {"same second is ambiguous", {1'700'000'100, 1'700'000'100}, 1'600'000'000, std::nullopt},
      {"earlier tie does not matter", {1'700'000'000, 1'700'000'000, 1'700'000'050}, 1'600'000'000, 2},
      {"at since counts", {1'700'000'000}, 1'700'000'000, 0},
      {"before since is not found", {1'699'999'999}, 1'700'000'000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries of the case before would otherwise count as deletions of the same path.
    fs::remove_all(trash_dir());
    std::vector<fs::path> places;
    // The index in the name, "f.0", "f.1" and so on, maps each trashed file back to its deletion.
    for (size_t i = 0; i < c.deletions.size(); ++i)
      places.push_back(plant("f." + std::to_string(i), p, c.deletions[i]));
    const fs::path paths[] = {p};
    // The added 999 ms checks that the fraction is dropped. In "at since counts", 1700000000.999
    // is cut to 1700000000 and the deletion of that second is found; a deletion at 1699999999 is
    // still too early.
    auto found = freedesktop_trash::trashed_since(paths, at_seconds(c.since) + std::chrono::milliseconds(999));
    ASSERT_EQ(found.has_value(), c.want.has_value());
    if (found) {
      EXPECT_EQ((*found)[0].second, places[*c.want]);
    }
  }
}

TEST_F(TrashTest, EveryPathMustBeFound) {
  plant("a", t / "data/a", 1'700'000'000);
  const fs::path both[] = {t / "data/a", t / "data/b"};
  // "a" has a record and "b" has none; one missing path voids the whole answer.
  EXPECT_EQ(freedesktop_trash::trashed_since(both, at_seconds(0)), std::nullopt);
  EXPECT_EQ(freedesktop_trash::trashed_since(both, at_seconds(-1)), std::nullopt);
  // With no paths nothing can be missing, so the answer is an empty list and not nullopt.
  EXPECT_EQ(freedesktop_trash::trashed_since({}, at_seconds(0)), std::optional<TrashedPlaces>(TrashedPlaces{}));
}

TEST_F(TrashTest, MatchesRelativeAndLinkedPathsButAnswersWithThem) {
  const fs::path place = plant("f", t / "data/f", 1'700'000'000);
  fs::create_symlink(t / "data", t / "via");
  // The working directory belongs to the whole process. It is put back before the first ASSERT, so
  // a failure cannot leave it changed for other tests.
  const fs::path cwd = fs::current_path();
  fs::current_path(t.path());
  // Three spellings of one file: relative, through a linked folder, and with dots. They all lead
  // to the same canonical place.
  const fs::path paths[] = {"data/f", t / "via/f", "./data/../data/f"};
  auto found = freedesktop_trash::trashed_since(paths, at_seconds(0));
  fs::current_path(cwd);
  ASSERT_TRUE(found.has_value());
  // The first of each pair is the path exactly as it was asked for, not its canonical form.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*found)[i], std::pair(paths[i], place));
}

// A volume other than the home Trash's keeps its own Trash at its top: the
// shared "$topdir/.Trash/$uid" only when ".Trash" is a sticky folder and not a
// link, else "$topdir/.Trash-$uid". /dev/shm is such a volume where it exists.
TEST_F(TrashTest, OtherVolumesUseTheirTopFolder) {
  const fs::path top = "/dev/shm";
  struct stat shm, tmp;
  // The case needs a second device; with equal st_dev the items would go to the home Trash.
  if (::stat(top.c_str(), &shm) != 0 || ::stat(t.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access(top.c_str(), W_OK) != 0)
    GTEST_SKIP() << "no second writable volume";
  std::string tmpl = (top / "quibra-test-XXXXXX").native();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path admin = top / ".Trash";
  const fs::path own = top / (".Trash-" + std::to_string(::getuid()));
  // Noted before anything is made, so that the end removes only folders this test created.
  // symlink_status makes a dangling ".Trash" link count as present.
  const bool had_admin = fs::exists(fs::symlink_status(admin)), had_own = fs::exists(own);

  struct Case {
    const char* what;
    std::function<void()> prepare;
    fs::path trash;
  };
  const fs::path uid = std::to_string(::getuid());
  std::vector<Case> cases = {{"no shared folder", [] {}, own}};
  auto shared_folder = [&](mode_t mode) {
    fs::remove_all(admin);
    // The mode is set by a separate chmod, because a mode given at creation would be cut by the
    // umask.
    fs::create_directory(admin);
    ::chmod(admin.c_str(), mode);
  };
  // These cases delete and remake ".Trash", so they run only when the volume had none.
  if (!had_admin) {
    cases.push_back({"sticky shared folder", [&] { shared_folder(01777); }, admin / uid});
    cases.push_back({"shared folder without the sticky bit", [&] { shared_folder(0777); }, own});
    cases.push_back({"shared folder as a link",
                     [&] {
                       // The link points to a folder that is itself sticky, so being a link is the
                       // only reason to pass it over.
                       fs::remove_all(admin);
                       fs::create_directory(dir / "elsewhere");
                       ::chmod((dir / "elsewhere").c_str(), 01777);
                       fs::create_directory_symlink(dir / "elsewhere", admin);
                     },
                     own});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const fs::path p = dir / "f x";
    std::ofstream(p) << c.what;
    const SystemTime since = std::chrono::system_clock::now() - std::chrono::seconds(1);
    auto place = local.trash_to(p);
    ASSERT_TRUE(place && *place) << (place ? "" : place.error().message);
    EXPECT_EQ((*place)->parent_path(), c.trash / "files");
    // The record names the item relative to the volume's top.
    const fs::path record = c.trash / "info" / ((*place)->filename().native() + ".trashinfo");
    auto fields = base::trash::parse_record(slurp(record));
    ASSERT_TRUE(fields.has_value());
    // For example, "/dev/shm/quibra-test-ab/f x" is recorded as "quibra-test-ab/f x".
    EXPECT_EQ(fs::path(fields->path), p.lexically_relative(top));
    EXPECT_TRUE(lists(trash_list(), p)) << trash_list();

    const fs::path paths[] = {p};
    auto found = local.trashed_since(paths, since);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)[0].second, **place);
    // Putting the item back empties the Trash entry, so the next case starts without an older
    // record of the same path.
    ASSERT_TRUE(local.untrash(**place, p).has_value());
    EXPECT_EQ(slurp(p), c.what);
    fs::remove(p);
  }
  // Errors go into `ec` because clean-up must not throw and hide the result of the test.
  std::error_code ec;
  if (!had_admin) fs::remove_all(admin, ec);
  if (!had_own) fs::remove_all(own, ec);
  fs::remove_all(dir, ec);
}

TEST(TrashPlaces, EntryOfRecord) {
  using freedesktop_trash::entry_of_record;
  // Only the last suffix is cut off, so "a.b.trashinfo" gives "a.b".
  EXPECT_EQ(entry_of_record("/t/info/a.b.trashinfo"), fs::path("/t/files/a.b"));
  EXPECT_EQ(entry_of_record("/t/other/a.trashinfo"), std::nullopt);
  EXPECT_EQ(entry_of_record("/t/info/a.txt"), std::nullopt);
  EXPECT_EQ(entry_of_record("/t/info/.trashinfo"), std::nullopt);
  // The parent of a bare "info" is an empty path, so there is no Trash folder to build an answer
  // from.
  EXPECT_EQ(entry_of_record("info/a.trashinfo"), std::nullopt);
}

TEST(TrashPlaces, CanonicalPlace) {
  TempDir t;
  t.mkdir("real");
  fs::create_symlink(t / "real", t / "link");
  using freedesktop_trash::canonical_place;
  // "gone" need not exist; only its parent is resolved, which is what a path already deleted
  // needs.
  EXPECT_EQ(canonical_place(t / "link/gone"), t / "real/gone");
  // The item's own link is not resolved: trashing a link trashes the link.
  fs::create_symlink(t / "real", t / "real/self");
  EXPECT_EQ(canonical_place(t / "real/self"), t / "real/self");
  // A trailing separator makes no difference to the answer.
  EXPECT_EQ(canonical_place(t / "real/gone/"), t / "real/gone");
  // The parent does not exist, so it cannot be made canonical.
  EXPECT_EQ(canonical_place(t / "missing/x"), std::nullopt);
  // The root has no file name to join to a parent.
  EXPECT_EQ(canonical_place("/"), std::nullopt);
  EXPECT_EQ(canonical_place(t / ".."), std::nullopt);
}

TEST(TrashRecords, RoundTripAndRejects) {
  // The name holds bytes that could break a line-based record: a newline, "%", "=", brackets and
  // two bytes of UTF-8.
  const std::string name = "/d/a b%\xC3\xA9\n#=[x]";
  auto back = base::trash::parse_record(base::trash::record_text(name, 1'700'000'000));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->path, name);
  EXPECT_EQ(back->deleted, 1'700'000'000);

  const char* bad[] = {
      "Path=/a\nDeletionDate=2024-01-01T00:00:00\n",                      // no group
      "[Trash Info]\nPath=/a%zz\nDeletionDate=2024-01-01T00:00:00\n",    // broken escape
      "[Trash Info]\nPath=/a%4\nDeletionDate=2024-01-01T00:00:00\n",     // cut escape
      "[Trash Info]\nPath=/a\n",                                          // no date
      "[Trash Info]\nPath=/a\nDeletionDate=yesterday\n",                  // no date
      "[Other]\nPath=/a\nDeletionDate=2024-01-01T00:00:00\n",
  };
  for (const char* text : bad) EXPECT_EQ(base::trash::parse_record(text), std::nullopt) << text;
  // Lines ending in CRLF must parse too, without the "\r" ending up in the path.
  auto crlf = base::trash::parse_record("[Trash Info]\r\nPath=/a%20b\r\nDeletionDate=2024-01-01T00:00:00\r\n");
  ASSERT_TRUE(crlf.has_value());
  EXPECT_EQ(crlf->path, "/a b");
}

TEST_F(TrashTest, FailuresOfTheTrashAreOther) {
  auto r = local.trash(t / "data/missing");
  ASSERT_FALSE(r.has_value());
  // The file is missing, yet the kind is Other and not a not-found kind; the path is carried in
  // the message.
  EXPECT_EQ(r.error().kind, IoErrorKind::Other);
  EXPECT_NE(r.error().message.find((t / "data/missing").native()), std::string::npos);
}

}  // namespace
}  // namespace quibra::core::vfs
