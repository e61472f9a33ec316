// Mirroring the built-in themes into a real themes folder, and reading the
// themes a folder holds.
#include "ui/shell/bundled_themes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "base/json.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui::bundled_themes {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so tests that care about absence also ask
// fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next step reads it. Opening truncates, so a second put replaces the earlier bytes.
void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Gives each test its own temporary profile with two ways to mirror: start() goes through
// prepare_themes_dir with the embedded files, sync() hands sync_into a short list made up by the
// test.
class Mirror : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/quibra-themes-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir = tmpl;
    // The folder is only named here, not created: the first pass has to do that itself, and tests
    // that need something in it beforehand create it themselves.
    themes = dir / "profile" / "themes";
    fs::create_directories(dir / "profile");
    put(dir / "profile" / "settings.json", "{}");
    ::unsetenv("QUIBC_THEMES_DIR");
  }
  // The environment belongs to the whole process, so a variable set by one test would otherwise
  // choose the folder in the next.
  void TearDown() override {
    ::unsetenv("QUIBC_THEMES_DIR");
    fs::remove_all(dir);
  }
  // One start: the folder chosen and mirrored, with what it printed.
  std::string start() {
    auto store = app::settings_store::SettingsStore::load_read_only(dir / "profile" / "settings.json");
    ::testing::internal::CaptureStderr();
    chosen = prepare_themes_dir(store);
    return ::testing::internal::GetCapturedStderr();
  }
  // The manifest's files map; empty when it is absent or unreadable.
  std::map<std::string, std::string> manifest() {
    std::map<std::string, std::string> out;
    auto doc = base::json::parse(slurp(themes / kManifestName));
    if (!doc) return out;
    if (const auto* files = doc->find("files"))
      for (const auto& m : files->members()) out[m.key] = m.value.text();
    return out;
  }
  // ASSERT macros cannot be used in a function that returns a value, so a failed pass is recorded
  // with EXPECT and then reported as all zeros, which lets the caller's comparison carry on.
  SyncReport sync(std::vector<BuiltinFile> builtin) {
    auto r = sync_into(themes, builtin);
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(SyncReport{});
  }

  fs::path dir, themes, chosen;
};

TEST_F(Mirror, TheFirstStartWritesEveryFileAndTheSecondNothing) {
  std::string said = start();
  EXPECT_EQ(chosen, themes);
  EXPECT_EQ(said, "bundled themes: 23 written, 0 updated, 0 retired in " + themes.string() + "\n");
  auto builtin = embedded();
  ASSERT_EQ(builtin.size(), 23u);
  auto files = manifest();
  EXPECT_EQ(files.size(), 23u);
  for (const BuiltinFile& f : builtin) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(slurp(themes / f.name), f.bytes);
    EXPECT_EQ(files[f.name], hash(f.bytes));
    struct stat st;
    ASSERT_EQ(::stat((themes / f.name).c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. The
    // expected mode follows it: 022 leaves 0644, 077 leaves 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  }
  std::string text = slurp(themes / kManifestName);
  // Pins the layout of the manifest text: version before files, two spaces of indentation, entries
  // starting with ATTRIBUTION.md, and no newline after the last brace.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"files\": {\n    \"ATTRIBUTION.md\": \"")) << text;
  EXPECT_TRUE(text.ends_with("}\n}")) << text;
  // Nothing else is left in the folder: no temporaries.
  EXPECT_EQ(std::distance(fs::directory_iterator(themes), {}), 24);

  // A manifest replaced by renaming a temporary over it would get a new inode even with equal
  // bytes, so the same inode and modification time show that the second start did not rewrite it.
  struct stat before, after;
  ASSERT_EQ(::stat((themes / kManifestName).c_str(), &before), 0);
  EXPECT_EQ(start(), "");
  ASSERT_EQ(::stat((themes / kManifestName).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

// Three states of a recorded copy meet a changed built-in file. Only kept.json still hashes to its
// recorded hash("one"), so it alone is updated; edited.json differs from its record and
// deleted.json is gone, and both are left so.
TEST_F(Mirror, EditedAndDeletedCopiesStayAsTheUserLeftThem) {
  EXPECT_EQ(sync({{"edited.json", "one"}, {"kept.json", "one"}, {"deleted.json", "one"}}), (SyncReport{3, 0, 0}));
  put(themes / "edited.json", "mine");
  fs::remove(themes / "deleted.json");
  // A newer version changes all three.
  EXPECT_EQ(sync({{"edited.json", "two"}, {"kept.json", "two"}, {"deleted.json", "two"}}), (SyncReport{0, 1, 0}));
  EXPECT_EQ(slurp(themes / "edited.json"), "mine");
  EXPECT_EQ(slurp(themes / "kept.json"), "two");
  EXPECT_FALSE(fs::exists(themes / "deleted.json"));
  auto files = manifest();
  // The hash of what was last written stays recorded for the edited and the deleted file. Without
  // its entry, deleted.json would look like a new file and be written again.
  EXPECT_EQ(files["edited.json"], hash("one"));
  EXPECT_EQ(files["kept.json"], hash("two"));
  EXPECT_EQ(files["deleted.json"], hash("one"));
  // And again: the edit still counts as an edit, the deletion as a deletion.
  EXPECT_EQ(sync({{"edited.json", "three"}, {"kept.json", "two"}, {"deleted.json", "three"}}), (SyncReport{}));
  EXPECT_EQ(slurp(themes / "edited.json"), "mine");
  EXPECT_FALSE(fs::exists(themes / "deleted.json"));
}

// A file that is already there without an entry is not adopted, even when its bytes equal the
// built-in ones: same.json is neither counted nor recorded.
TEST_F(Mirror, FilesWithoutAnEntryBelongToTheUser) {
  fs::create_directories(themes);
  put(themes / "same.json", "built in");
  put(themes / "other.json", "theirs");
  EXPECT_EQ(sync({{"same.json", "built in"}, {"other.json", "built in"}, {"new.json", "new"}}), (SyncReport{1, 0, 0}));
  EXPECT_EQ(slurp(themes / "other.json"), "theirs");
  EXPECT_EQ(manifest(), (std::map<std::string, std::string>{{"new.json", hash("new")}}));

  // Without the manifest every copy is the user's; only missing ones come back.
  fs::remove(themes / kManifestName);
  fs::remove(themes / "new.json");
  put(themes / "same.json", "built in");
  // The two written files are new.json, which was removed along with its record, and more.json,
  // which is new to the list. The other two exist without an entry and are passed over.
  EXPECT_EQ(sync({{"same.json", "built in"}, {"other.json", "built in"}, {"new.json", "new"}, {"more.json", "m"}}),
            (SyncReport{2, 0, 0}));
  EXPECT_EQ(manifest(), (std::map<std::string, std::string>{{"more.json", hash("m")}, {"new.json", hash("new")}}));
}

// The recorded hash matches the copy on disk, so under version 1 this a.json would be updated to
// "a2". Under version 2 the entry does not count and the copy is treated as the user's.
TEST_F(Mirror, AManifestOfAnotherVersionCountsAsAbsent) {
  fs::create_directories(themes);
  put(themes / "a.json", "a");
  const std::string v2 = R"({"version": 2, "files": {"a.json": ")" + hash("a") + R"("}})";
  put(themes / kManifestName, v2);
  // Nothing to record: the file stays as it was.
  EXPECT_EQ(sync({{"a.json", "a2"}}), (SyncReport{}));
  EXPECT_EQ(slurp(themes / "a.json"), "a");
  EXPECT_EQ(slurp(themes / kManifestName), v2);
  // Something to record: replaced by one of version 1.
  EXPECT_EQ(sync({{"a.json", "a2"}, {"b.json", "b"}}), (SyncReport{1, 0, 0}));
  // The new manifest starts from nothing: the old entry for a.json is not carried over.
  EXPECT_EQ(manifest(), (std::map<std::string, std::string>{{"b.json", hash("b")}}));
  EXPECT_NE(slurp(themes / kManifestName).find("\"version\": 1"), std::string::npos);
}

TEST_F(Mirror, MalformedManifestsAreEmptyWithoutAWord) {
  // The cases run from empty text and text that is not JSON, through a wrong top-level type and
  // each of the two keys missing, to a negative version and a hash that is not a string.
  for (const char* text : {"", "not json", "[]", R"({"version": 1})", R"({"files": {}})",
                           R"({"version": -1, "files": {}})", R"({"version": 1, "files": {"a.json": 3}})"}) {
    SCOPED_TRACE(text);
    fs::remove_all(themes);
    fs::create_directories(themes);
    put(themes / "a.json", "edited");
    put(themes / kManifestName, text);
    // An unreadable record makes the edited copy the user's file.
    EXPECT_EQ(sync({{"a.json", "a"}, {"b.json", "b"}}), (SyncReport{1, 0, 0}));
    EXPECT_EQ(slurp(themes / "a.json"), "edited");
    EXPECT_EQ(manifest(), (std::map<std::string, std::string>{{"b.json", hash("b")}}));
  }
}

// A recorded file that is no longer built in is removed only if it still has the recorded bytes.
// That holds for untouched.json alone, hence one retired.
TEST_F(Mirror, RetiredFilesGoOnlyWhenUntouched) {
  EXPECT_EQ(sync({{"stays.json", "s"}, {"untouched.json", "u"}, {"edited.json", "e"}, {"missing.json", "m"}}),
            (SyncReport{4, 0, 0}));
  put(themes / "edited.json", "mine");
  fs::remove(themes / "missing.json");
  EXPECT_EQ(sync({{"stays.json", "s"}}), (SyncReport{0, 0, 1}));
  EXPECT_FALSE(fs::exists(themes / "untouched.json"));
  EXPECT_EQ(slurp(themes / "edited.json"), "mine");
  // The entries of edited.json and missing.json are dropped as well, though neither counts as
  // retired. From here on edited.json is a file without an entry, which belongs to the user.
  EXPECT_EQ(manifest(), (std::map<std::string, std::string>{{"stays.json", hash("s")}}));
}

// An empty variable counts as unset, so the default folder is chosen and filled. A set one is
// returned as it stands.
TEST_F(Mirror, TheVariableChoosesTheFolderAndTurnsMirroringOff) {
  ::setenv("QUIBC_THEMES_DIR", "", 1);
  EXPECT_NE(start(), "");
  EXPECT_EQ(chosen, themes);
  EXPECT_TRUE(fs::exists(themes / "hybrid.json"));

  const fs::path elsewhere = dir / "elsewhere" / "themes";
  ::setenv("QUIBC_THEMES_DIR", elsewhere.c_str(), 1);
  EXPECT_EQ(start(), "");
  EXPECT_EQ(chosen, elsewhere);
  // Not even the parent folder is created for a folder the variable names.
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST_F(Mirror, AReadErrorStopsThePassAndLeavesTheManifest) {
  // A folder under a managed name makes the read fail. Files are handled in name order, so the six
  // before it are written and the ones after it are not reached.
  fs::create_directories(themes / "aurora.json");  // the seventh file
  const std::string old = R"({"version": 1, "files": {}})";
  put(themes / kManifestName, old);
  std::string said = start();
  EXPECT_EQ(said, "could not mirror the bundled themes into " + themes.string() +
                      ": reading aurora.json: is a directory\n");
  auto builtin = embedded();
  for (size_t i = 0; i < builtin.size(); ++i) {
    SCOPED_TRACE(builtin[i].name);
    if (i < 6) EXPECT_EQ(slurp(themes / builtin[i].name), builtin[i].bytes);
    // Index 6 is left out of both checks because the folder itself sits under that name.
    if (i > 6) EXPECT_FALSE(fs::exists(themes / builtin[i].name));
  }
  // The record is not touched when a pass stops early, and the folder is still returned so that
  // the start can go on.
  EXPECT_EQ(slurp(themes / kManifestName), old);
  EXPECT_EQ(chosen, themes);
}

// Links planted in the folder lead nowhere: the file they point at keeps its
// bytes, whichever managed or temporary name the link sits under.
TEST_F(Mirror, PlantedLinksAreNeverWrittenThrough) {
  const fs::path outside = dir / "outside.txt";
  struct Case {
    const char* name;
    std::string link;
    bool recorded;  // the link replaces a copy the manifest knows
  } cases[] = {
      {"link at a new file's name", "a.json", false},
      {"link at a tracked file's name", "a.json", true},
      {"link at the fixed temporary name", "a.json.tmp", false},
      {"link at the manifest", std::string(kManifestName), false},
      {"link at the manifest's temporary name", std::string(kManifestName) + ".tmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(themes);
    fs::create_directories(themes);
    put(outside, "outside");
    // The first pass writes a.json and its entry, then the copy makes way for the link, so the
    // link stands where a tracked file is expected.
    if (c.recorded) {
      sync({{"a.json", "a"}});
      fs::remove(themes / "a.json");
    }
    fs::create_symlink(outside, themes / c.link);
    auto r = sync_into(themes, std::vector<BuiltinFile>{{"a.json", "a2"}, {"b.json", "b"}});
    // Unlike a folder under a managed name, a link does not fail the pass: the name is skipped and
    // the remaining files are still handled.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(slurp(outside), "outside");
    // Recording b.json rewrites the manifest, and the rename replaces the link itself, not its
    // target. The other links survive, those at the .tmp names too, because a temporary gets a
    // fresh name.
    EXPECT_EQ(fs::is_symlink(themes / c.link), c.link != kManifestName);
    if (c.link == "a.json") {
      EXPECT_EQ(r->written, 1u);  // only b.json
      // A link at a name without an entry is treated like a user's file and gets none; a name that
      // was recorded keeps its entry.
      EXPECT_EQ(manifest().contains("a.json"), c.recorded);
    }
  }
  // An entry that names something outside the folder removes nothing.
  fs::remove_all(themes);
  fs::create_directories(themes);
  put(dir / "x", "x");
  put(themes / kManifestName, R"({"version": 1, "files": {"../x": ")" + hash("x") + R"(", "sub/x": ")" +
                                  hash("x") + R"(", "..": ")" + hash("x") + R"("}})");
  EXPECT_EQ(sync({{"a.json", "a"}}), (SyncReport{1, 0, 0}));
  EXPECT_EQ(slurp(dir / "x"), "x");
  EXPECT_EQ(manifest(), (std::map<std::string, std::string>{{"a.json", hash("a")}}));
}

TEST(WriteAtomically, ReplacesWholeFilesAndRefusesNamesThatAreNone) {
  char tmpl[] = "/tmp/quibra-write-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path dir = tmpl;
  ASSERT_TRUE(write_atomically(dir / "t.json", "first"));
  ASSERT_TRUE(write_atomically(dir / "t.json", "second"));
  EXPECT_EQ(slurp(dir / "t.json"), "second");
  // One entry after two writes: the second replaced the first and no temporary was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  // The first path ends in a slash and so has an empty last part, the next two name folders, and
  // the byte 0xff cannot occur in UTF-8.
  for (const fs::path& p : {dir / "", dir / ".", dir / "..", dir / "bad\xff.json"}) {
    SCOPED_TRACE(p.string());
    auto r = write_atomically(p, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, p.string() + " has no file name");
  }
  // The parent folder is not created here; sync_into has to make its folder before it writes.
  EXPECT_FALSE(write_atomically(dir / "missing" / "t.json", "x"));

  auto read = read_optional(dir / "t.json");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "second");
  // Absence is a success without a value, also when the parent folder is missing, so callers can
  // tell it from a read that failed.
  EXPECT_EQ(read_optional(dir / "none.json").value(), std::nullopt);
  EXPECT_EQ(read_optional(dir / "missing" / "none.json").value(), std::nullopt);
  fs::create_symlink(dir / "t.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  // Refused although the link leads to a readable regular file in the same folder.
  EXPECT_FALSE(read_optional(dir / "link.json"));
  EXPECT_FALSE(read_optional(dir / "folder.json"));
  fs::remove_all(dir);
}

// Every bundled theme draws plain code (identifiers, punctuation, text
// without a capture) readably on the compare view's background, and its
// menu rows readably on the menu.
TEST(BundledThemes, PlainCodeAndDestructiveMenuRowsAreReadable) {
  size_t themes = 0;
  for (const BuiltinFile& f : embedded()) {
    // The embedded files include ones that are not themes, such as ATTRIBUTION.md.
    if (!f.name.ends_with(".json")) continue;
    auto set = toolkit::parse_theme_set(f.bytes);
    ASSERT_TRUE(set) << f.name;
    for (const toolkit::ThemeConfig& config : set->themes) {
      SCOPED_TRACE(config.name);
      ++themes;
      const toolkit::Theme theme = toolkit::Theme::from_config(config);
      const auto syntax = toolkit::SyntaxTheme::for_config(config);
      const toolkit::Rgba view = roll_colors::view_background(theme, config);
      EXPECT_GE(toolkit::contrast_ratio(theme.colors.foreground, view), 4.5);
      // A token for which the theme sets no colour is skipped. The index is dereferenced
      // unchecked, so both names must be known syntax tokens.
      for (const char* plain : {"variable", "punctuation"})
        if (const auto& c = syntax->tokens[*toolkit::syntax_token_index(plain)].color)
          EXPECT_GE(toolkit::contrast_ratio(*c, view), 4.5) << plain;
      for (const toolkit::Rgba ink : {theme.colors.popover_foreground, roll_colors::destructive_ink(theme)})
        EXPECT_GE(toolkit::contrast_ratio(ink, theme.colors.popover_background), 4.5) << "menu row";
    }
  }
  // Guards against a loop that checked nothing. A file can hold several themes, so the count may
  // exceed the number of files.
  EXPECT_GT(themes, 30u);
}

TEST(ThemesOnDisk, ReadsJsonFilesInPathOrder) {
  char tmpl[] = "/tmp/quibra-ondisk-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path dir = tmpl;
  auto set = [](const char* name) {
    return std::string(R"({"name": "S", "themes": [{"name": ")") + name + R"(", "mode": "dark"}]})";
  };
  // Written in reverse, so that the order of creation cannot pass for path order.
  put(dir / "b.json", set("b"));
  put(dir / "a.json", set("a"));
  put(dir / "notes.txt", set("notes"));
  // The extension is matched with its case, so this file is not read.
  put(dir / "A.JSON", set("upper"));
  put(dir / "broken.json", "{");
  // A folder with a matching name is neither read nor searched, so "inner" must not turn up.
  fs::create_directories(dir / "c.json");
  put(dir / "c.json" / "inner.json", set("inner"));
  std::vector<std::string> names;
  for (const auto& t : themes_on_disk(dir)) names.push_back(t->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(themes_on_disk(dir / "missing").empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quibra::ui::bundled_themes
