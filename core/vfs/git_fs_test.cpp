/*
 * Checks a repository browsed through GitFs against what the git program reports for the same
 * revision or index. A typical test builds a scratch repository with shell commands, opens it with
 * `open_ok`, and compares listings, metadata and contents with git's own output or with literal
 * values. Contents are often read by two routes, `open_content` through `content_of` and
 * `open_read` through `stream_of`, which must yield the same bytes. A handle serves the reading it
 * made when opened, so a test that changes the repository opens a new handle afterwards. The later
 * tests cover error texts, path forms and readers on several threads.
 */
#include "core/vfs/git_fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/vfs/git_test_repo.h"

namespace quibra::core::vfs::git {
namespace {

using base::IoErrorKind;
using testing::git_init;
using testing::run_in;
using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

// A failed open is recorded with its message and gives null. EXPECT is used because the fatal
// ASSERT macros only work in functions returning void, so a caller that needs the handle stops on
// its own ASSERT_TRUE.
std::shared_ptr<GitFs> open_ok(const fs::path& repo, std::string_view rev) {
  auto g = GitFs::open(repo, rev);
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message);
  return g ? *g : nullptr;
}

// Keeps the order of the children, so comparing the result with a literal list also checks the
// ascending byte order of names that a reading promises.
std::vector<std::string> names_of(const std::vector<GitChild>& children) {
  std::vector<std::string> out;
  for (const GitChild& c : children) out.push_back(c.name);
  return out;
}

// On failure the result is an empty string, but the recorded failure still marks the test, so an
// expected empty file cannot hide an error.
std::string content_of(const GitFs& g, const Path& path) {
  auto c = g.open_content(path);
  EXPECT_TRUE(c.has_value()) << path << ": " << (c ? "" : c.error().message);
  return c ? std::string(c->bytes.as_bytes()) : std::string();
}

// Opening the stream and reading it to the end can fail separately, and each has its own check.
std::string stream_of(const GitFs& g, const Path& path) {
  auto s = g.open_read(path);
  EXPECT_TRUE(s.has_value()) << path << ": " << (s ? "" : s.error().message);
  if (!s) return {};
  auto text = read_to_end(**s);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

// Two lower-case digits per byte, as git prints ids. Callers compare it with the first 32 digits
// of an object id, so the prefix must be 16 of the id's 20 bytes. Entries without an identity give
// an empty string; an identity of another kind than Object makes `std::get` throw.
std::string hex_prefix(const VfsMetadata& m) {
  if (!m.identity) return "";
  std::string out;
  for (uint8_t b : std::get<FileIdentity::Object>(m.identity->value).prefix) out += fmt::format("{:02x}", b);
  return out;
}

// A final newline adds no empty last line: "a\nb\n" gives two lines. Tests rely on this when they
// compare the number of lines with the number of entries.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every file, link and submodule below `path`, by key, through listings.
void walk(const GitFs& g, const Path& path, std::map<std::string, VfsMetadata>& out) {
  auto listing = g.read_dir(path);
  // ASSERT leaves only this call, not the callers above it in the recursion, so after a failure
  // `out` may hold part of the tree while the test goes on.
  ASSERT_TRUE(listing.has_value()) << listing.error().message;
  for (auto& e : *listing) {
    ASSERT_TRUE(e.has_value()) << e.error().message;
    // Folders are descended into but not recorded, which makes the result comparable with `git
    // ls-files`, where folders do not appear.
    if (e->metadata.kind == EntryKind::Folder) {
      walk(g, e->path, out);
    } else {
      // Drops the leading slash: "/src/a.txt" becomes "src/a.txt", the form git prints and the
      // form of the keys in a reading.
      out[e->path.native().substr(1)] = e->metadata;
    }
  }
}

class GitFsTest : public ::testing::Test {
 protected:
  // Runs ahead of the test body, so it takes effect before any test repository is made.
  void SetUp() override { testing::isolate_git(); }
  TempDir tmp;
};

// A repository with two commits; HEAD~1 holds files, an executable, a link,
// a nested folder and a submodule under src.
fs::path two_commits(const TempDir& tmp) {
  // The helper commands run inside this folder, while `tmp.write` takes paths from the folder
  // above it, hence the "repo/" in front of each name.
  auto repo = git_init(tmp);
  tmp.write("repo/src/a.txt", "alpha\n");
  tmp.write("repo/src/run.sh", "#!/bin/sh\necho hi\n");
  tmp.write("repo/src/deep/c.txt", std::string(3000, 'c'));
  tmp.write("repo/top.txt", "top\n");
  // The submodule is staged as a bare mode and id, so no such commit has to exist. It must come
  // after `git add -A`, which would unstage it again because the work tree has no src/sub.
  run_in(repo,
         "chmod +x src/run.sh && ln -s a.txt src/link && git add -A && "
         "git update-index --add --cacheinfo 160000,1234567890abcdef1234567890abcdef12345678,src/sub && "
         "git commit -q -m one");
  tmp.write("repo/src/a.txt", "alpha two\n");
  tmp.write("repo/src/new.txt", "new\n");
  // Adding the two files by name keeps src/sub in the index and so in the second commit; `git add
  // -A` would record it as deleted.
  run_in(repo, "git add src/a.txt src/new.txt && git commit -q -m two");
  return repo;
}

// Each entry's path is its folder's path and its name, with one separator,
// whichever way the folder was named.
TEST_F(GitFsTest, ListedPathsJoinTheFolderAndTheNameOnce) {
  auto repo = two_commits(tmp);
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  const struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"/", "top.txt", "/top.txt"},
      {"/src", "a.txt", "/src/a.txt"},
      {"/src/", "a.txt", "/src/a.txt"},
      {"/src/deep", "c.txt", "/src/deep/c.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto listing = g->read_dir(c.folder);
    ASSERT_TRUE(listing.has_value()) << listing.error().message;
    // An entry of a listing can itself be an error, so it is tested before its name is read.
    auto it = std::ranges::find_if(*listing, [&](const auto& e) { return e && e->name == c.name; });
    ASSERT_NE(it, listing->end());
    // Compares the text, so that "/src//a.txt", which a careless join of "/src/" and the name
    // could give, would fail.
    EXPECT_EQ((*it)->path.native(), c.path);
    EXPECT_EQ((*it)->path, Path(c.folder) / c.name);
  }
}

TEST_F(GitFsTest, ListingOfARevisionFolderMatchesLsTree) {
  auto repo = two_commits(tmp);
  auto g = open_ok(repo, "HEAD~1");
  ASSERT_TRUE(g);
  auto listing = g->read_dir("/src");
  ASSERT_TRUE(listing.has_value()) << listing.error().message;

  std::map<std::string, VfsEntry> ours;
  for (auto& e : *listing) {
    ASSERT_TRUE(e.has_value()) << e.error().message;
    ours[e->name] = *e;
  }
  // `HEAD~1:src` names the subtree itself, so the names come out relative to src. `-l` adds the
  // blob size, which is "-" for folders and submodules; that is why the size is converted only in
  // the branches for links and files.
  auto tree = lines_of(run_in(repo, "git ls-tree -l HEAD~1:src"));
  // With equal counts and every git name found below, neither side can have an entry the other
  // lacks.
  ASSERT_EQ(tree.size(), ours.size());
  auto st = g->state();
  for (const std::string& line : tree) {
    // A line is "<mode> <type> <id> <size>", a tab, then the name. Cutting at the tab first keeps
    // a name with spaces whole.
    std::istringstream fields(line.substr(0, line.find('\t')));
    std::string mode, type, oid, size;
    fields >> mode >> type >> oid >> size;
    std::string name = line.substr(line.find('\t') + 1);
    SCOPED_TRACE(name);
    ASSERT_TRUE(ours.count(name));
    const VfsEntry& e = ours[name];
    EXPECT_EQ(e.path, Path("/src") / name);
    // git prints modes in octal, so base 8 is needed: "100755" becomes 33261, which equals
    // `kModeExecutable`.
    EXPECT_EQ(st->entries.at("src/" + name).mode, std::stoul(mode, nullptr, 8));
    if (type == "tree") {
      EXPECT_EQ(e.metadata.kind, EntryKind::Folder);
      EXPECT_EQ(e.metadata.size, 0u);
      EXPECT_FALSE(e.metadata.identity);
    } else if (type == "commit") {
      EXPECT_EQ(e.metadata.kind, EntryKind::File);
      // The size of the text served for a submodule: "Subproject commit " is 18 bytes, the id 40
      // and the newline 1, which makes 59.
      EXPECT_EQ(e.metadata.size, 59u);
      EXPECT_EQ(hex_prefix(e.metadata), oid.substr(0, 32));
    } else if (mode == "120000") {
      EXPECT_EQ(e.metadata.kind, EntryKind::Link);
      // A link's size is the length of its target text, here 5 for "a.txt", and unlike a file it
      // carries no identity.
      EXPECT_EQ(e.metadata.size, std::stoull(size));
      EXPECT_EQ(e.metadata.link_target, Path("a.txt"));
      EXPECT_FALSE(e.metadata.identity);
    } else {
      EXPECT_EQ(e.metadata.kind, EntryKind::File);
      EXPECT_EQ(e.metadata.size, std::stoull(size));
      EXPECT_EQ(e.metadata.executable, mode == "100755");
      EXPECT_EQ(hex_prefix(e.metadata), oid.substr(0, 32));
    }
  }
}

TEST_F(GitFsTest, IndexProviderMatchesLsFilesStagedNotWorkTree) {
  auto repo = two_commits(tmp);
  tmp.write("repo/src/a.txt", "staged\n");
  tmp.write("repo/staged-new.txt", "fresh\n");
  // `--cached` takes top.txt out of the index but leaves it on disk. A provider that looked at the
  // work tree would still find it, and the metadata check at the end would fail.
  run_in(repo, "git add src/a.txt staged-new.txt && git rm -q --cached top.txt");
  // Written after staging, so src/a.txt now differs in HEAD, the index and the work tree, and only
  // the staged text can pass.
  tmp.write("repo/src/a.txt", "work tree only\n");

  auto g = open_ok(repo, ":");
  ASSERT_TRUE(g);
  std::map<std::string, VfsMetadata> ours;
  walk(*g, "/", ours);
  auto staged = lines_of(run_in(repo, "git ls-files -s"));
  ASSERT_EQ(staged.size(), ours.size());
  for (const std::string& line : staged) {
    std::istringstream fields(line.substr(0, line.find('\t')));
    std::string mode, oid, stage;
    fields >> mode >> oid >> stage;
    std::string path = line.substr(line.find('\t') + 1);
    SCOPED_TRACE(path);
    ASSERT_TRUE(ours.count(path));
    // Stage 0 is an entry without a merge conflict; other stages would give several lines for one
    // path and upset the count above.
    EXPECT_EQ(stage, "0");
    EXPECT_EQ(g->state()->entries.at(path).mode, std::stoul(mode, nullptr, 8));
    if (mode != "120000") {
      EXPECT_EQ(hex_prefix(ours[path]), oid.substr(0, 32));
    }
  }
  EXPECT_EQ(content_of(*g, "/src/a.txt"), "staged\n");
  EXPECT_EQ(content_of(*g, "/staged-new.txt"), run_in(repo, "git show :staged-new.txt"));
  EXPECT_FALSE(g->metadata("/top.txt").has_value());
  // "index" is a second spelling of ":" and must open the same staged content.
  EXPECT_TRUE(open_ok(repo, "index")->metadata("/staged-new.txt").has_value());
}

TEST_F(GitFsTest, FileContentsEqualGitShow) {
  auto repo = two_commits(tmp);
  for (std::string rev : {"HEAD~1", "HEAD", "main"}) {
    auto g = open_ok(repo, rev);
    ASSERT_TRUE(g);
    // `-r` lists the files below each folder instead of the folders, so every line is a file, a
    // link or a submodule.
    for (const std::string& line : lines_of(run_in(repo, "git ls-tree -r " + rev))) {
      std::string path = line.substr(line.find('\t') + 1);
      // Neither kind can be compared with `git show`: the submodule's commit is not in this
      // repository, and a link is served as a built body rather than its raw target.
      if (line.starts_with("160000") || line.starts_with("120000")) continue;
      SCOPED_TRACE(rev + ":" + path);
      std::string expected = run_in(repo, "git show " + rev + ":" + path);
      EXPECT_EQ(content_of(*g, "/" + path), expected);
      EXPECT_EQ(stream_of(*g, "/" + path), expected);
      EXPECT_EQ(g->metadata("/" + path)->size, expected.size());
    }
  }
}

// One conversion setup. An empty `config` runs no command and an empty `attributes` commits no
// .gitattributes file.
struct CheckoutCase {
  const char* name;
  const char* config;  // git config commands run before the checkout
  const char* attributes;
};

class CheckoutTest : public GitFsTest, public ::testing::WithParamInterface<CheckoutCase> {};

// What the provider serves equals what `git checkout` writes, byte for byte,
// for every file, with sizes that match.
TEST_P(CheckoutTest, ContentsEqualWhatCheckoutWrites) {
  const CheckoutCase& c = GetParam();
  auto repo = git_init(tmp);
  // Shapes on which line-end conversion can go different ways: mixed ends, a lone CR, a NUL, no
  // final newline, a trailing Ctrl-Z and an empty file. With automatic conversion git leaves text
  // that already holds a CR alone, so mixed.txt keeps its bytes under autocrlf while lf.txt gains
  // CRs.
  const std::map<std::string, std::string> files = {
      {"lf.txt", "one\ntwo\n"},        {"mixed.txt", "a\r\nb\n"},     {"lonecr.txt", "a\rb\nc\n"},
      {"bin.dat", "x\0y\nz\n"},         {"noeol.txt", "no end"},       {"unset.txt", "u\nv\n"},
      {"id.id", "$Id$\nx $Id: old $\n$Id:\nbroken$\n"}, {"wide.txt", "h\xc3\xa9llo\nw\xc3\xb6rld\n"},
      {"ctrlz.txt", "a\nb\n\x1a"},     {"empty.txt", ""},             {"sub/deep.txt", "d\ne\n"},
  };
  for (auto& [name, bytes] : files) tmp.write("repo/" + name, bytes);
  // Replaces the bytes the loop wrote, since a string made from a plain literal ends at the NUL.
  // The explicit length 6 keeps x, NUL, y, newline, z, newline.
  tmp.write("repo/bin.dat", std::string("x\0y\nz\n", 6));
  // The data is committed before any attributes or settings exist, so the blobs hold the exact
  // bytes above. Committed later, mixed.txt could be normalised to "a\nb\n" and the case would
  // test something else.
  run_in(repo, "git add -A && git commit -q -m data");
  if (*c.attributes != '\0') {
    tmp.write("repo/.gitattributes", c.attributes);
    run_in(repo, "git add .gitattributes && git commit -q -m attributes");
  }
  if (*c.config != '\0') run_in(repo, c.config);
  // `git checkout` skips files it considers unchanged, and new attributes or settings alone do not
  // make a file count as changed. Removing them first forces each one to be written with the
  // conversion under test.
  for (auto& [name, _] : files) fs::remove(repo / name);
  run_in(repo, "git checkout -- . 2>/dev/null");

  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  for (auto& [name, _] : files) {
    SCOPED_TRACE(name);
    std::string disk = slurp(repo / name);
    EXPECT_EQ(content_of(*g, "/" + name), disk);
    EXPECT_EQ(stream_of(*g, "/" + name), disk);
    auto m = g->metadata("/" + name);
    ASSERT_TRUE(m.has_value());
    // The size must be that of the converted content, not of the blob: lf.txt is 8 bytes in the
    // object store and 10 with CRLF ends.
    EXPECT_EQ(m->size, disk.size());
  }
}

// The generator at the end turns the case name into part of the test name, so names must be unique
// and hold only letters, digits or underscores. Worked sizes: wide.txt has 12 characters in 14
// bytes of UTF-8; as UTF-16LE it is 24 bytes, and as ISO-8859-1 with CRLF it is 14 again, so there
// only a comparison of bytes shows the conversion. An `$Id$` of 4 bytes grows to 47 with the
// 40-digit id.
INSTANTIATE_TEST_SUITE_P(
    Conversions, CheckoutTest,
    ::testing::Values(
        CheckoutCase{"AutocrlfTrue", "git config core.autocrlf true", ""},
        CheckoutCase{"AutocrlfInput", "git config core.autocrlf input", ""},
        CheckoutCase{"EolCrlfAttribute", "", "*.txt eol=crlf\n"},
        CheckoutCase{"TextAutoWithCoreEolCrlf", "git config core.eol crlf", "* text=auto\n"},
        CheckoutCase{"TextSetEolLfOverridesAutocrlf", "git config core.autocrlf true", "* text eol=lf\n"},
        CheckoutCase{"UnsetTextKeepsBytes", "git config core.autocrlf true", "unset.txt -text\n*.dat binary\n"},
        CheckoutCase{"CrlfAttributeOldForm", "git config core.autocrlf true", "lf.txt -crlf\nmixed.txt crlf\n"},
        CheckoutCase{"Ident", "", "*.id ident\n"},
        CheckoutCase{"IdentWithCrlf", "git config core.autocrlf true", "*.id ident\n"},
        CheckoutCase{"WorkingTreeEncoding", "", "wide.txt working-tree-encoding=UTF-16LE\n"},
        CheckoutCase{"WorkingTreeEncodingWithCrlf", "", "wide.txt working-tree-encoding=ISO-8859-1 eol=crlf\n"},
        CheckoutCase{"FolderPattern", "git config core.autocrlf false", "sub/** eol=crlf\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GitFsTest, ReadingNeverRunsAFilterProgram) {
  auto repo = git_init(tmp);
  tmp.write("repo/a.txt", "raw\n");
  tmp.write("repo/.gitattributes", "*.txt filter=evil\n");
  run_in(repo, "git add -A && git commit -q -m one");
  // If the smudge command ran, it would leave a file behind and turn the text into capitals; the
  // checks below look for both effects.
  run_in(repo, "git config filter.evil.smudge 'touch ran-smudge; tr a-z A-Z' && git config filter.evil.required true");
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  EXPECT_EQ(content_of(*g, "/a.txt"), "raw\n");
  EXPECT_EQ(g->metadata("/a.txt")->size, 4u);
  EXPECT_FALSE(fs::exists(repo / "ran-smudge"));
}

TEST_F(GitFsTest, AttributesComeFromTheRevisionNotTheWorkTree) {
  auto repo = git_init(tmp);
  tmp.write("repo/a.txt", "x\ny\n");
  tmp.write("repo/.gitattributes", "*.txt eol=crlf\n");
  // HEAD~1 has the attribute file and HEAD does not. `git rm` also removes it from the index, so
  // ":" must serve the text unconverted as well.
  run_in(repo, "git add -A && git commit -q -m with && git rm -q .gitattributes && git commit -q -m without");
  // An uncommitted file in the work tree must not count for either revision.
  tmp.write("repo/.gitattributes", "*.txt ident eol=lf\n* text\n");
  EXPECT_EQ(content_of(*open_ok(repo, "HEAD~1"), "/a.txt"), "x\r\ny\r\n");
  EXPECT_EQ(content_of(*open_ok(repo, "HEAD"), "/a.txt"), "x\ny\n");
  EXPECT_EQ(content_of(*open_ok(repo, ":"), "/a.txt"), "x\ny\n");
}

TEST_F(GitFsTest, SubmoduleReadsAsItsCommitLine) {
  auto repo = two_commits(tmp);
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  // The commit does not exist in this repository, so the text can only come from the id recorded
  // in the entry.
  const std::string text = "Subproject commit 1234567890abcdef1234567890abcdef12345678\n";
  EXPECT_EQ(content_of(*g, "/src/sub"), text);
  auto m = g->metadata("/src/sub");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->size, 59u);
  EXPECT_EQ(m->kind, EntryKind::File);
  EXPECT_EQ(hex_prefix(*m), "1234567890abcdef1234567890abcdef");
}

TEST_F(GitFsTest, LinksAreServedUnconvertedAsLinks) {
  auto repo = two_commits(tmp);
  run_in(repo, "git config core.autocrlf true");
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  auto target = g->read_link("/src/link");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(*target, Path("a.txt"));
  auto c = g->open_content("/src/link");
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->link);
  // Content and size differ on purpose: reading a link gives a body made from its name and target,
  // while its metadata below gives the length of the bare target, 5 bytes.
  EXPECT_EQ(std::string(c->bytes.as_bytes()), content::link_body("link", "a.txt"));
  EXPECT_EQ(stream_of(*g, "/src/link"), content::link_body("link", "a.txt"));
  auto m = g->metadata("/src/link");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind, EntryKind::Link);
  EXPECT_EQ(m->size, 5u);
  // src/a.txt exists in the same revision, yet `target_exists` stays false: the metadata describes
  // the link itself.
  EXPECT_FALSE(m->through_link);
  EXPECT_FALSE(m->target_exists);
}

TEST(LfsPointer, RecognisesOnlyWellFormedPointers) {
  const std::string oid(64, 'a');
  const std::string v = "version https://git-lfs.github.com/spec/v1\n";
  // The accepted forms are wider than what git-lfs writes: CRLF ends, capital hex digits and a
  // plus sign before the size all pass. The size must fit 64 unsigned bits; 18446744073709551616
  // is 2^64, one too many.
  struct Case {
    std::string text;
    bool pointer;
  } cases[] = {
      {v + "oid sha256:" + oid + "\nsize 12\n", true},
      {"version https://git-lfs.github.com/spec/v1\r\noid sha256:" + oid + "\r\nsize 12\r\n", true},
      {v + "oid sha256:" + std::string(64, 'A') + "\nsize +12\n", true},
      {v + "oid sha256:" + std::string(63, 'a') + "\nsize 12\n", false},  // a 74-character oid line
      {v + "oid sha256:" + std::string(63, 'a') + "g\nsize 12\n", false},
      {v + "oid sha256:" + oid + "\nsize -1\n", false},
      {v + "oid sha256:" + oid + "\nsize \n", false},
      {v + "oid sha256:" + oid + "\nsize 1\nsize x\n", false},  // the last size line decides
      {v + "oid sha256:" + oid + "\nsize x\nsize 1\n", true},
      {v + "oid sha256:" + oid + "\nsize 18446744073709551616\n", false},
      {"version https://git-lfs.github.com/spec/v1", false},  // no line after the first
      {"version https://example.com/spec/v1\noid sha256:" + oid + "\nsize 1\n", false},
      {v + "size 12\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lfs_pointer_oid(c.text).has_value(), c.pointer);
  }
  // Both oid lines are well formed, and the later one is returned.
  EXPECT_EQ(lfs_pointer_oid(v + "oid sha256:" + std::string(64, 'B') + "\noid sha256:" + oid + "\nsize 1\n"), oid);
}

TEST_F(GitFsTest, LfsObjectsAreServedFromTheLocalStore) {
  auto repo = git_init(tmp);
  const std::string present(64, 'a'), missing(64, 'b');
  // The size is passed as text so that a malformed one such as "-13" can be written too.
  auto pointer = [](const std::string& oid, std::string_view size) {
    return "version https://git-lfs.github.com/spec/v1\noid sha256:" + oid + "\nsize " + std::string(size) + "\n";
  };
  tmp.write("repo/.gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  tmp.write("repo/here.bin", pointer(present, "13"));
  tmp.write("repo/gone.bin", pointer(missing, "13"));
  tmp.write("repo/bad.bin", pointer(present, "-13"));
  tmp.write("repo/plain.txt", pointer(present, "13"));  // no lfs attribute
  run_in(repo, "git add -A && git commit -q -m lfs");
  // The store files an object under the first two pairs of digits of its id, hence aa/aa. "large
  // object\n" is 13 bytes, the size the pointer names.
  tmp.write("repo/.git/lfs/objects/aa/aa/" + present, "large object\n");

  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  EXPECT_EQ(content_of(*g, "/here.bin"), "large object\n");
  EXPECT_EQ(stream_of(*g, "/here.bin"), "large object\n");
  EXPECT_EQ(g->metadata("/here.bin")->size, 13u);
  // Without the object the pointer text is the content, and the size follows it: 127 bytes, not
  // the 13 the pointer names.
  EXPECT_EQ(content_of(*g, "/gone.bin"), pointer(missing, "13"));
  EXPECT_EQ(g->metadata("/gone.bin")->size, pointer(missing, "13").size());
  // The object for this id exists, but the negative size means the text is no pointer, so it is
  // served as ordinary content. plain.txt below is the reverse: a valid pointer without
  // `filter=lfs`.
  EXPECT_EQ(content_of(*g, "/bad.bin"), pointer(present, "-13"));
  EXPECT_EQ(content_of(*g, "/plain.txt"), pointer(present, "13"));
}

// The store lies inside the repository: an object there that is a link
// could lead anywhere on the machine, so the pointer is served instead.
TEST_F(GitFsTest, LfsObjectsThatAreLinksAreNotFollowed) {
  auto repo = git_init(tmp);
  const std::string oid(64, 'c');
  const std::string pointer = "version https://git-lfs.github.com/spec/v1\noid sha256:" + oid + "\nsize 7\n";
  tmp.write("repo/.gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  tmp.write("repo/secret.bin", pointer);
  run_in(repo, "git add -A && git commit -q -m lfs");
  auto outside = tmp.write("outside", "secret\n");
  fs::create_directories(repo / ".git/lfs/objects/cc/cc");
  // The link sits exactly where the object is looked up, and its target is 7 bytes long as the
  // pointer says. Neither a wrong place nor a wrong size can therefore explain why the pointer is
  // served.
  ASSERT_EQ(::symlink(outside.c_str(), (repo / ".git/lfs/objects/cc/cc" / oid).c_str()), 0);
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  EXPECT_EQ(content_of(*g, "/secret.bin"), pointer);
  EXPECT_EQ(stream_of(*g, "/secret.bin"), pointer);
}

TEST_F(GitFsTest, TimesFollowTheSource) {
  auto repo = two_commits(tmp);
  // The commit time the test repositories are expected to carry, in seconds since the epoch.
  // Folders, links and submodules must report it too, as a tree records no times of its own.
  const auto commit_time = SystemTime(std::chrono::seconds(1700000000));
  auto commit = open_ok(repo, "HEAD");
  ASSERT_TRUE(commit);
  for (const char* path : {"/src", "/src/deep", "/src/a.txt", "/src/sub", "/src/link"})
    EXPECT_EQ(commit->metadata(path)->modified, commit_time) << path;
  EXPECT_EQ(commit->notes(), std::vector<std::string>{repo.string() +
                                                      "@HEAD: timestamps are the commit's time for every entry"});

  // `^{tree}` leads to the tree alone, and with no commit as its source the reading has no time to
  // give.
  auto tree = open_ok(repo, "HEAD^{tree}");
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->metadata("/src/a.txt")->modified);
  EXPECT_FALSE(tree->metadata("/src")->modified);

  auto index = open_ok(repo, ":");
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->metadata("/src/a.txt")->modified);
  // The index holds entries for files only; a folder is implied by the paths below it and has no
  // cached time.
  EXPECT_FALSE(index->metadata("/src")->modified);
  // The double colon is the revision ":" followed by the message's own separator.
  EXPECT_EQ(index->notes(), std::vector<std::string>{repo.string() + "@:: timestamps are the index's cached times"});
}

// A bare mirror as git reads it, with no config file, packed objects and
// refs, and an empty refs folder, opens at its tags.
TEST_F(GitFsTest, ABareMirrorWithoutAConfigFileOpens) {
  auto repo = two_commits(tmp);
  run_in(repo, "git tag one HEAD~1 && git tag two HEAD && git clone -q --mirror . ../M && cd ../M && "
               "git repack -qad && git pack-refs --all && rm -rf config refs/* hooks info description branches");
  const fs::path mirror = repo.parent_path() / "M";
  ASSERT_FALSE(fs::exists(mirror / "config"));
  for (const char* rev : {"one", "two"}) {
    SCOPED_TRACE(rev);
    auto g = open_ok(mirror, rev);
    ASSERT_TRUE(g);
    EXPECT_EQ(content_of(*g, "/src/a.txt"), std::string(rev) == "one" ? "alpha\n" : "alpha two\n");
  }
}

TEST_F(GitFsTest, FixedRevisionsAreTagsAndFullIds) {
  auto repo = two_commits(tmp);
  run_in(repo, "git tag -a release-1 -m r HEAD~1 && git tag light HEAD");
  std::string full = run_in(repo, "git rev-parse HEAD~1");
  // Drops the newline that ends git's output, leaving the 40 digits.
  full.pop_back();
  // A tag or a full id counts as fixed. The first ten digits of the same id do not, nor do HEAD, a
  // branch or a relative name, and those stay watchable.
  struct Case {
    std::string rev;
    bool fixed;
  } cases[] = {{"release-1", true}, {"light", true},  {full, true},           {"HEAD", false},
               {"main", false},     {"HEAD~1", false}, {full.substr(0, 10), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rev);
    auto g = open_ok(repo, c.rev);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->fixed(), c.fixed);
    EXPECT_EQ(g->caps().watchable, !c.fixed);
    EXPECT_TRUE(g->caps().read_only);
  }
  // The annotated tag opens the commit it tags.
  auto tagged = open_ok(repo, "release-1");
  EXPECT_EQ(content_of(*tagged, "/src/a.txt"), "alpha\n");
  // The source must be the commit the tag leads to; an annotated tag is an object with an id of
  // its own, which would not equal `full`.
  auto* src = std::get_if<GitSource::Commit>(&tagged->state()->source.value);
  ASSERT_TRUE(src);
  EXPECT_EQ(fmt::format("{:02x}", fmt::join(src->id, "")), full);
}

TEST_F(GitFsTest, ConflictShowsOurSideAndRecordsConflictedPaths) {
  auto repo = git_init(tmp);
  tmp.write("repo/f", "base\n");
  tmp.write("repo/gone", "base\n");
  run_in(repo, "git add -A && git commit -q -m base && git checkout -q -b other");
  tmp.write("repo/f", "theirs\n");
  tmp.write("repo/gone", "theirs\n");
  run_in(repo, "git commit -q -am theirs && git checkout -q main");
  tmp.write("repo/f", "ours\n");
  // Gives two kinds of conflict: both sides changed f, while our side deleted `gone` and theirs
  // changed it. The merge exits with an error by design, so `|| true` keeps the command from
  // counting as failed.
  run_in(repo, "git rm -q gone && git commit -q -am ours && (git merge -q other >/dev/null 2>&1 || true)");

  auto g = open_ok(repo, ":");
  ASSERT_TRUE(g);
  auto st = g->state();
  EXPECT_EQ(st->conflicted, (std::unordered_set<std::string>{"f", "gone"}));
  EXPECT_EQ(content_of(*g, "/f"), "ours\n");
  auto names = g->read_dir("/");
  ASSERT_TRUE(names.has_value());
  // `gone` has no version on our side, so it is recorded as conflicted but not listed.
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ((*names)[0]->name, "f");
  // `:2:f` is the stage 2 entry, our side of the merge.
  std::string ours_id = run_in(repo, "git rev-parse :2:f");
  EXPECT_EQ(hex_prefix((*names)[0]->metadata), ours_id.substr(0, 32));
}

TEST_F(GitFsTest, ImpliedFoldersAndOddIndexes) {
  auto repo = git_init(tmp);
  // Staging by id needs no files in the work tree. The `\377` is a single byte that is not valid
  // UTF-8.
  run_in(repo,
         "blob=$(printf 'c' | git hash-object -w --stdin) && "
         "git update-index --add --cacheinfo 100644,$blob,a/b/c.txt && "
         "git update-index --add --cacheinfo 100644,$blob,\"$(printf 'bad\\377name')\"");
  auto g = open_ok(repo, ":");
  ASSERT_TRUE(g);
  auto st = g->state();
  // The bad byte becomes U+FFFD, three bytes in UTF-8, and the entry is listed and opened under
  // that changed name.
  EXPECT_EQ(names_of(st->children.at("")), (std::vector<std::string>{"a", "bad\xEF\xBF\xBDname"}));
  EXPECT_EQ(st->entries.at("a").kind, EntryKind::Folder);
  EXPECT_EQ(st->entries.at("a/b").kind, EntryKind::Folder);
  EXPECT_EQ(content_of(*g, "/a/b/c.txt"), "c");
  EXPECT_EQ(content_of(*g, "/bad\xEF\xBF\xBDname"), "c");

  // A repository without an index file has nothing staged; it must open as an empty folder rather
  // than fail.
  fs::remove(repo / ".git" / "index");
  auto empty = open_ok(repo, "index");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->read_dir("/")->empty());
}

// A revision is read from its trees, an index from its entries: both show a
// folder only when a file lies below it, and both list the same keys.
TEST_F(GitFsTest, RevisionTreesListWhatTheirIndexWould) {
  auto repo = git_init(tmp);
  // The empty tree, a folder holding only that, and a file 40 folders down.
  std::string tree = run_in(repo,
                            "empty=$(git mktree </dev/null) && "
                            "hollow=$(printf '040000 tree %s\\tnone\\n' $empty | git mktree) && "
                            "blob=$(printf 'deep' | git hash-object -w --stdin) && "
                            "t=$(printf '100644 blob %s\\tf\\n' $blob | git mktree) && "
                            "for i in $(seq 40); do t=$(printf '040000 tree %s\\td\\n' $t | git mktree); done && "
                            "printf '040000 tree %s\\tempty\\n040000 tree %s\\thollow\\n040000 tree %s\\tdeep\\n"
                            "100644 blob %s\\ttop\\n' $empty $hollow $t $blob | git mktree");
  // Removes trailing newlines, so that the id can be used as a revision and within a command.
  tree.erase(tree.find_last_not_of('\n') + 1);
  auto rev = open_ok(repo, tree);
  ASSERT_TRUE(rev);
  // Loads the same tree into the index, so the two handles describe one set of files by different
  // routes.
  run_in(repo, "git read-tree " + tree);
  auto idx = open_ok(repo, ":");
  ASSERT_TRUE(idx);
  // The slash marks folders, so a key that is a file on one side and a folder on the other does
  // not match. Sorting is needed because entries come in the order they were first made, which may
  // differ between the two readings.
  auto keys = [](const GitState& st) {
    std::vector<std::string> out;
    for (const auto& [k, e] : st.entries) out.push_back(std::string(k) + (e.kind == EntryKind::Folder ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  };
  auto from_trees = keys(*rev->state());
  EXPECT_EQ(from_trees, keys(*idx->state()));
  EXPECT_EQ(names_of(rev->state()->children.at("")), (std::vector<std::string>{"deep", "top"}));
  std::string deep = "/deep";
  // Rebuilds the path made by the shell loop: "deep", then 40 folders named d, then the file f.
  for (int i = 0; i < 40; ++i) deep += "/d";
  EXPECT_EQ(content_of(*rev, deep + "/f"), "deep");
  EXPECT_EQ(rev->metadata(deep + "/f")->size, 4u);
}

// More folders than files, over several of the table's blocks: the table
// grows past its first size and every child still points at its own entry.
TEST_F(GitFsTest, ManyEntriesKeepTheirPlacesAsTheTableGrows) {
  auto repo = git_init(tmp);
  // Each of the 3000 numbers gives three folders and two files, so 15000 entries. With 4096
  // entries to a block that fills three blocks and part of a fourth.
  run_in(repo,
         "a=$(printf 'a' | git hash-object -w --stdin) && bb=$(printf 'bb' | git hash-object -w --stdin) && "
         "for i in $(seq 3000); do printf '100644 %s\\tt%d/m/n/f\\n100644 %s\\tt%d/m/n/g\\n' $a $i $bb $i; done | "
         "git update-index --add --index-info");
  std::string tree = run_in(repo, "git write-tree");
  tree.erase(tree.find_last_not_of('\n') + 1);
  for (const std::string rev : {std::string(":"), tree}) {
    auto g = open_ok(repo, rev);
    ASSERT_TRUE(g);
    auto st = g->state();
    EXPECT_EQ(st->entries.size(), 3000u * 5) << rev;
    for (const auto& [parent, kids] : st->children)
      for (const GitChild& c : kids) {
        // The root's key is empty, so its children are keyed by the bare name; joining with a
        // slash would look up "/t1" and find nothing.
        const GitEntry* e = st->entries.find(parent.empty() ? c.name : parent + "/" + c.name);
        // Compares addresses, not values: a child left pointing at a copy or at another entry's
        // place would fail even if the contents agreed.
        ASSERT_EQ(c.entry, e) << rev << " " << parent << "/" << c.name;
      }
    std::map<std::string, VfsMetadata> files;
    walk(*g, "/", files);
    ASSERT_EQ(files.size(), 6000u) << rev;
    // The two blobs differ in length, so entries mixed up while the table grew would show in the
    // sizes.
    EXPECT_EQ(files.at("t1/m/n/f").size, 1u);
    EXPECT_EQ(files.at("t3000/m/n/g").size, 2u);
    EXPECT_FALSE(st->entries.contains("t3001/m")) << rev;
  }
}

TEST_F(GitFsTest, EmptyRepositoryHasAnIndexButNoHead) {
  auto repo = git_init(tmp);
  auto head = GitFs::open(repo, "HEAD");
  // HEAD names a branch with no commit yet, so it resolves to nothing, while the index of the same
  // repository opens as empty.
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, IoErrorKind::NotFound);
  EXPECT_THAT(head.error().message, ::testing::StartsWith(repo.string() + "@HEAD: cannot resolve revision: "));
  auto index = open_ok(repo, ":");
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->read_dir("/")->empty());
}

TEST_F(GitFsTest, WorktreeConfigExtensionOpens) {
  auto repo = two_commits(tmp);
  // Format version 1 is what makes git take the extensions into account, and a reader that does
  // not know one of them has to refuse the repository. The extension must be set before
  // `--worktree` can write to a config file of its own.
  run_in(repo, "git config core.repositoryformatversion 1 && git config extensions.worktreeConfig true && "
               "git config --worktree core.autocrlf true");
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  EXPECT_EQ(content_of(*g, "/top.txt"), "top\n");
}

TEST_F(GitFsTest, LinkedWorktreeHasItsOwnIndexAndSharesTheLfsStore) {
  auto repo = two_commits(tmp);
  // A linked worktree keeps its index in its own git folder, so the file staged there must not
  // appear through the main repository's index.
  run_in(repo, "git worktree add -q ../linked");
  auto linked = tmp / "linked";
  tmp.write("linked/only-here.txt", "linked\n");
  run_in(linked, "git add only-here.txt");
  auto g = open_ok(linked, ":");
  ASSERT_TRUE(g);
  EXPECT_EQ(content_of(*g, "/only-here.txt"), "linked\n");
  EXPECT_FALSE(open_ok(repo, ":")->metadata("/only-here.txt").has_value());
}

TEST_F(GitFsTest, ErrorTexts) {
  auto repo = two_commits(tmp);
  auto plain = tmp.mkdir("plain");
  std::string blob = run_in(repo, "git rev-parse HEAD:top.txt");
  blob.pop_back();
  const std::string r = repo.string();
  // `repo / "src"` is a folder inside a repository, and opening it fails: the path must be the
  // repository itself, as no parent folder is searched.
  struct Case {
    fs::path repo;
    std::string rev;
    IoErrorKind kind;
    std::string message;  // the whole text, or its start when it ends with "…"
  } cases[] = {
      {repo, "", IoErrorKind::InvalidInput, r + "@: empty revision"},
      {plain, "HEAD", IoErrorKind::NotFound, plain.string() + ": not a git repository: …"},
      {repo / "src", "HEAD", IoErrorKind::NotFound, r + "/src: not a git repository: …"},
      {repo, "no-such-branch", IoErrorKind::NotFound, r + "@no-such-branch: cannot resolve revision: …"},
      {repo, blob, IoErrorKind::InvalidInput, r + "@" + blob + ": " + blob + " is a blob, not a commit or tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto g = GitFs::open(c.repo, c.rev);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().kind, c.kind);
    if (c.message.ends_with("…")) {
      // The ellipsis takes more than one byte in UTF-8, so its length is measured instead of
      // assumed to be 1. The reason after the prefix is not pinned down, only required to be
      // there.
      std::string start = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_THAT(g.error().message, ::testing::StartsWith(start));
      EXPECT_GT(g.error().message.size(), start.size());
    } else {
      EXPECT_EQ(g.error().message, c.message);
    }
  }

  auto head = open_ok(repo, "HEAD");
  auto index = open_ok(repo, "index");
  ASSERT_TRUE(head && index);
  struct OpCase {
    const char* what;
    base::IoResult<void> result;
    IoErrorKind kind;
    std::string message;
  };
  // Brings results with different value types to one type, so that a single table can hold them;
  // only the error is kept.
  auto void_of = [](auto result) -> base::IoResult<void> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  // The operations run while this array is filled, before the loop checks their outcome. The
  // root's key is empty, which is why its message starts with a space.
  OpCase ops[] = {
      {"missing", void_of(head->metadata("/src/nope")), IoErrorKind::NotFound, "no entry src/nope in " + r + "@HEAD"},
      {"dotdot", void_of(head->metadata("/src/../top.txt")), IoErrorKind::InvalidInput,
       "archive paths cannot contain `..`: /src/../top.txt"},
      {"folder as file", void_of(head->open_content("/src")), IoErrorKind::InvalidInput,
       "src in " + r + "@HEAD is not a file"},
      {"root as file", void_of(head->open_read("/")), IoErrorKind::InvalidInput, " in " + r + "@HEAD is not a file"},
      {"file as folder", void_of(head->read_dir("/top.txt")), IoErrorKind::NotADirectory,
       "top.txt in " + r + "@HEAD is not a directory"},
      {"file as link", void_of(head->read_link("/top.txt")), IoErrorKind::InvalidInput,
       "/top.txt in " + r + "@HEAD is not a link"},
      {"folder as link", void_of(head->read_link("/src")), IoErrorKind::InvalidInput,
       "src in " + r + "@HEAD is not a file"},
      {"copy in revision", head->copy_file("/top.txt", "/x"), IoErrorKind::Unsupported,
       r + "@HEAD is a revision; it is read-only"},
      {"rename in revision", head->rename("/top.txt", "/x"), IoErrorKind::Unsupported,
       r + "@HEAD is a revision; it is read-only"},
      {"untrash in revision", head->untrash("/top.txt", "/x"), IoErrorKind::Unsupported,
       r + "@HEAD is a revision; it is read-only"},
      {"write in revision", head->write_file("/top.txt", [](ByteWriter&) -> base::IoResult<void> {
         // Reaching this line fails the test: a revision must refuse the write before it asks for
         // any content.
         ADD_FAILURE() << "the content routine ran";
         return {};
       }),
       IoErrorKind::Unsupported, r + "@HEAD is a revision; it is read-only"},
      {"copy in index", index->copy_file("/top.txt", "/x"), IoErrorKind::Unsupported,
       "the index takes content edits; stage new files from the work tree"},
      {"trash", head->trash("/top.txt"), IoErrorKind::Unsupported, "the provider has no Trash"},
      {"link", head->create_link("/l", "t"), IoErrorKind::Unsupported, "the provider cannot create links"},
      {"mkdir", index->create_dir("/d"), IoErrorKind::Unsupported, "the provider cannot create folders"},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.what);
    ASSERT_FALSE(op.result.has_value());
    EXPECT_EQ(op.result.error().kind, op.kind);
    EXPECT_EQ(op.result.error().message, op.message);
  }
  // Unlike the edits above, copying permissions within a revision reports success.
  EXPECT_TRUE(head->copy_permissions("/top.txt", "/src/a.txt").has_value());
  EXPECT_FALSE(head->trash_to("/top.txt").has_value());
  EXPECT_EQ(head->caps(), (VfsCaps{.read_only = true, .watchable = true}));
  EXPECT_EQ(index->caps(), (VfsCaps{.content_edits_only = true, .watchable = true}));
}

TEST_F(GitFsTest, NamesABlob) {
  auto repo = two_commits(tmp);
  // A leading slash or backslashes between names are accepted, but for the index a leading
  // backslash is not. Submodules, folders, an empty path and a name that is not valid UTF-8 all
  // answer false, as does the folder without a repository below.
  struct Case {
    std::string rev;
    std::string path;
    bool blob;
  } cases[] = {
      {"HEAD", "src/a.txt", true},     {"HEAD", "/src/a.txt", true},  {"HEAD", "src\\a.txt", true},
      {"HEAD", "src", false},          {"HEAD", "src/sub", false},    {"HEAD", "src/missing", false},
      {"nope", "src/a.txt", false},    {"HEAD~1", "src/new.txt", false}, {"HEAD", "", false},
      {":", "src\\a.txt", true},       {"index", "/src/a.txt", true}, {":", "\\src\\a.txt", false},
      {":", "src/sub", false},         {":", "src", false},           {"HEAD", "bad\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rev + " " + c.path);
    EXPECT_EQ(names_a_blob(repo, c.rev, c.path), c.blob);
  }
  EXPECT_FALSE(names_a_blob(tmp / "nowhere", "HEAD", "src/a.txt"));
}

TEST_F(GitFsTest, ConcurrentReadersAgree) {
  auto repo = two_commits(tmp);
  // With conversion on, the threads go through the line-end filter as well as the shared reading.
  run_in(repo, "git config core.autocrlf true");
  auto g = open_ok(repo, "HEAD");
  ASSERT_TRUE(g);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto c = g->open_content("/src/a.txt");
        auto m = g->metadata("/src/deep/c.txt");
        // The threads only count mismatches, in an atomic, and the test thread asserts once at the
        // end. c.txt has no line ends, so its size stays 3000 even with autocrlf.
        if (!c || c->bytes.as_bytes() != "alpha two\r\n" || !m || m->size != 3000) ++bad;
      }
    });
  }
  // Joining first makes the count final, and keeps the captured handle and counter alive for as
  // long as the threads use them.
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace quibra::core::vfs::git
