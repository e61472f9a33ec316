// Reloads of the index that replace only the entries that changed must give
// exactly the reading a whole read gives; whatever they cannot patch is read
// whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/git_index_file.h"
#include "core/vfs/git_test_repo.h"

namespace quibra::core::vfs::git {
namespace {

using testing::git_init;
using testing::run_in;
using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

WriteContent bytes_of(std::string bytes) {
  return [bytes = std::move(bytes)](ByteWriter& w) { return w.write(bytes); };
}

// A failed open is recorded and gives null without ending the calling test, so the tests assert
// the pointer before they use it.
std::shared_ptr<GitFs> open_index(const fs::path& repo) {
  auto r = GitFs::open(repo, ":");
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : nullptr;
}

// Entries, folders with their children (each pointing into its own reading),
// conflicts, dropped entries, the source and whether attributes are looked up.
void expect_same_reading(const GitState& got, const GitState& want) {
  EXPECT_TRUE(got.source == want.source);
  // Equal sizes, with every key of `want` found in `got` below, mean equal sets of keys. An ASSERT
  // ends only this function; the calling test runs on.
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (const auto& [key, w] : want.entries) {
    const GitEntry* found = got.entries.find(key);
    ASSERT_NE(found, nullptr) << key;
    const GitEntry& g = *found;
    EXPECT_EQ(g.modified, w.modified) << key;
    EXPECT_EQ(g.mode, w.mode) << key;
    EXPECT_EQ(g.id, w.id) << key;
    EXPECT_EQ(g.kind, w.kind) << key;
  }
  ASSERT_EQ(got.children.size(), want.children.size());
  for (const auto& [parent, kids] : want.children) {
    auto it = got.children.find(parent);
    ASSERT_NE(it, got.children.end()) << parent;
    ASSERT_EQ(it->second.size(), kids.size()) << parent;
    for (size_t i = 0; i < kids.size(); ++i) {
      const GitChild& c = it->second[i];
      EXPECT_EQ(c.name, kids[i].name) << parent;
      // The top folder's key is empty and takes no slash: top.txt under "" is top.txt, a.txt under
      // src is src/a.txt.
      std::string key = parent.empty() ? c.name : parent + "/" + c.name;
      const GitEntry* e = got.entries.find(key);
      ASSERT_NE(e, nullptr) << key;
      // Addresses are compared, not values: a child still pointing into the reading before would
      // fail here even if both entries were equal.
      EXPECT_EQ(c.entry, e) << key;
    }
  }
  EXPECT_EQ(got.conflicted, want.conflicted);
  EXPECT_EQ(got.dropped, want.dropped);
  EXPECT_EQ(got.attributes != nullptr, want.attributes != nullptr);
}

class IndexPatch : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    repo = git_init(dir);
    run_in(repo,
           "mkdir -p src/deep doc && echo a > src/a.txt && echo b > src/b.txt && echo c > src/deep/c.txt && "
           "echo r > doc/readme && echo t > top.txt && ln -s top.txt ln && git add -A && git commit -qm one");
    // Git itself picks between versions 2 and 3 by whether an entry needs extended flags, so
    // asking for 3 is not enough without the entry added below.
    run_in(repo, fmt::format("git update-index --index-version {}", GetParam()));
    // Intent-to-add entries carry the extended flags of version 3 and later.
    if (GetParam() >= 3) run_in(repo, "echo later > later.txt && git add -N later.txt");
    g = open_index(repo);
  }

  TempDir dir;
  fs::path repo;
  std::shared_ptr<GitFs> g;
};

// The cases run in order on one repository and one GitFs, each starting from the index the one
// before left. The last needs the conflict and the .gitattributes entry already there, so the
// order matters.
TEST_P(IndexPatch, EveryReloadGivesTheReadingOfAWholeRead) {
  ASSERT_TRUE(g);
  struct Case {
    const char* command;
    bool patched;
    std::vector<std::string> removed, created, modified;
  };
  // The index holds no folders of its own, so taking out src/deep/c.txt, the only file there, also
  // reports /src/deep as removed. A change of mode alone, as for src/b.txt, counts as modified
  // though the blob stays the same.
  const Case cases[] = {
      {"echo more >> src/a.txt && git add src/a.txt", true, {}, {}, {"/src/a.txt"}},
      {"git update-index --chmod=+x src/b.txt", true, {}, {}, {"/src/b.txt"}},
      // New cached times only: a new reading with nothing to tell.
      {"touch -d @1700004321 doc/readme && git add doc/readme", true, {}, {}, {}},
      {"echo 1 >> src/a.txt && echo 2 >> top.txt && git add src/a.txt top.txt", true, {}, {}, {"/src/a.txt", "/top.txt"}},
      {"echo n > src/new.txt && git add src/new.txt", false, {}, {"/src/new.txt"}, {}},
      {"git rm -q --cached src/deep/c.txt", false, {"/src/deep", "/src/deep/c.txt"}, {}, {}},
      // A file that becomes a link is removed and created.
      {"rm top.txt && ln -s src top.txt && git add top.txt", false, {"/top.txt"}, {"/top.txt"}, {}},
      {"printf '*.txt text eol=crlf\\n' > .gitattributes && git add .gitattributes", false, {},
       {"/.gitattributes"}, {}},
      {"b=$(echo x | git hash-object -w --stdin) && printf '100644 %s 1\\tconf.txt\\n100644 %s 2\\tconf.txt\\n"
       "100644 %s 3\\tconf.txt\\n' $b $b $b | git update-index --index-info",
       false, {}, {"/conf.txt"}, {}},
      // Beside a conflict and with attributes in the index, a change is still patched.
      {"echo 3 >> src/a.txt && git add src/a.txt", true, {}, {}, {"/src/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The counter runs on over all cases, so only its step across this reload tells whether the
    // reload was patched.
    uint64_t before = g->patched_reloads();
    run_in(repo, c.command);
    auto diff = g->reload();
    ASSERT_TRUE(diff.has_value()) << diff.error().message;
    ASSERT_TRUE(diff->has_value());
    EXPECT_EQ((*diff)->removed, c.removed);
    EXPECT_EQ((*diff)->created, c.created);
    EXPECT_EQ((*diff)->modified, c.modified);
    EXPECT_EQ(g->patched_reloads(), before + (c.patched ? 1 : 0));
    // A new GitFs has no earlier reading to patch, so its state serves as the measure.
    auto whole = open_index(repo);
    ASSERT_TRUE(whole);
    expect_same_reading(*g->state(), *whole->state());
  }
}

TEST_P(IndexPatch, ASaveIsPatchedAndServesTheNewBytesAndLength) {
  ASSERT_TRUE(g);
  // Lengths known before the save stay known only where the blob is the same.
  ASSERT_EQ(g->metadata("/src/a.txt").value().size, 2u);
  ASSERT_EQ(g->metadata("/src/b.txt").value().size, 2u);
  ASSERT_TRUE(g->write_file("/src/a.txt", bytes_of("saved here\n")).has_value());
  EXPECT_EQ(g->patched_reloads(), 1u);
  // "saved here" and its newline are 11 bytes. The size was asked for before the save, so a kept
  // length would still answer 2, the size of "a\n".
  EXPECT_EQ(g->metadata("/src/a.txt").value().size, 11u);
  EXPECT_EQ(g->metadata("/src/b.txt").value().size, 2u);
  auto s = g->open_read("/src/a.txt");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(read_to_end(**s).value_or(""), "saved here\n");
  auto whole = open_index(repo);
  ASSERT_TRUE(whole);
  expect_same_reading(*g->state(), *whole->state());
}

INSTANTIATE_TEST_SUITE_P(Versions, IndexPatch, ::testing::Values(2, 3, 4));

// The attributes work in both directions: the save stores c\r\nd\r\n as c\nd\n, and reading that
// blob gives the CRLF form back. A patched reading that lost its attributes would fail the read.
TEST(IndexPatchAttributes, APatchedReadingConvertsByTheSameAttributes) {
  TempDir dir;
  fs::path repo = git_init(dir);
  run_in(repo, "printf '*.txt text eol=crlf\\n' > .gitattributes && printf 'a\\nb\\n' > a.txt && git add -A");
  auto g = open_index(repo);
  ASSERT_TRUE(g);
  ASSERT_NE(g->state()->attributes, nullptr);
  ASSERT_TRUE(g->write_file("/a.txt", bytes_of("c\r\nd\r\n")).has_value());
  EXPECT_EQ(g->patched_reloads(), 1u);
  EXPECT_EQ(run_in(repo, "git cat-file -p :a.txt"), "c\nd\n");
  auto s = g->open_read("/a.txt");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(read_to_end(**s).value_or(""), "c\r\nd\r\n");
}

// .git/info/attributes is no entry of the index, so comparing two index files cannot show that it
// appeared. The change to a.txt alone could be patched; the new attributes are what call for a
// whole read.
TEST(IndexPatchAttributes, AnAttributeFileBesideTheIndexMakesAWholeRead) {
  TempDir dir;
  fs::path repo = git_init(dir);
  run_in(repo, "printf 'a\\nb\\n' > a.txt && git add -A");
  auto g = open_index(repo);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->state()->attributes, nullptr);
  run_in(repo, "mkdir -p .git/info && printf '*.txt eol=crlf\\n' > .git/info/attributes && "
               "echo c >> a.txt && git add a.txt");
  ASSERT_TRUE(g->reload().has_value());
  EXPECT_EQ(g->patched_reloads(), 0u);
  EXPECT_NE(g->state()->attributes, nullptr);
}

TEST(IndexWalk, DamagedBytesStopTheWalk) {
  TempDir dir;
  fs::path repo = git_init(dir);
  run_in(repo, "mkdir d && echo a > d/a.txt && echo b > b.txt && git add -A");
  const std::string bytes = slurp(repo / ".git" / "index");
  std::vector<IndexRecord> changed;
  // The undamaged bytes must walk and show no difference, or the refusals below would prove
  // nothing.
  ASSERT_TRUE(changed_records(bytes, bytes, changed));
  EXPECT_TRUE(changed.empty());
  // Cut anywhere short of the checksum, nothing is read past the end.
  for (size_t n = 0; n + 20 < bytes.size(); ++n) {
    // The zeros stand where the checksum was, so each cut lacks at least one byte before it. The
    // loop adds 20 to n because subtracting it from an unsigned size would wrap for a short file.
    std::string cut = bytes.substr(0, n) + std::string(20, '\0');
    EXPECT_FALSE(changed_records(bytes, cut, changed)) << n;
  }
  struct Case {
    const char* what;
    size_t at;
    char value;
  };
  // Each case spoils one byte. Header numbers are big-endian, so bytes 7 and 11 are the low bytes
  // of the version and of the count, which goes from 2 to 3. Entries start at 12, and byte 61 of
  // the first holds the name length, 5 for b.txt.
  const Case cases[] = {
      {"signature", 0, 'X'},
      {"version", 7, 9},
      {"entry count", 11, 3},
      {"name length", 12 + 61, 1},
  };
  for (const Case& c : cases) {
    std::string bad = bytes;
    bad[c.at] = c.value;
    EXPECT_FALSE(changed_records(bytes, bad, changed)) << c.what;
  }
  // A mandatory extension it does not know (a split index names another file).
  std::string split = bytes.substr(0, bytes.size() - 20) + "link" + std::string(4, '\0') + std::string(20, '\0');
  EXPECT_FALSE(changed_records(bytes, split, changed));
  // An upper-case first letter marks an extension that may be skipped; this one has length zero.
  // The walk succeeds with zeros for a checksum, so that is not compared with the content.
  std::string optional = bytes.substr(0, bytes.size() - 20) + "ZZZZ" + std::string(4, '\0') + std::string(20, '\0');
  EXPECT_TRUE(changed_records(bytes, optional, changed));
}

}  // namespace
}  // namespace quibra::core::vfs::git
