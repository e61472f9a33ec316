/*
 * Runs the change lists and fingerprints against real repositories built with the git command
 * line. Each test makes orphan branches in one repository, so its commits share no history, and
 * reads them through a single view opened before they exist. Most patch id tests compare two edits
 * and state whether the ids must match; a few rebuild the hashed byte stream by hand to pin its
 * exact format. The fixture's helpers must run in order: start a branch, change the work tree,
 * commit, then read.
 */
#include "core/repo/changes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/hash.h"
#include "core/repo/test_repo.h"

namespace quibra::core::repo::change_list_testing {
namespace {

namespace fs = std::filesystem;
using testing::git_init;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

// Two edits of file f, each on a branch of its own, and whether they
// should share a patch id.
struct EditPair {
  const char* name;
  // Each side is a commit of its own, turning its before text into its after text.
  std::string before_a, after_a, before_b, after_b;
  bool same;
};

// One repository; each case builds its commits on a branch of its own.
class ChangeLists : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = git_init(tmp_);
    run_in(dir_, "git commit -q --allow-empty -m root");
    // The view is taken once here, while the tests commit later, so reading those commits relies
    // on the view finding objects added after it was opened.
    repo_ = open_ok(dir_);
    ASSERT_TRUE(repo_);
    auto v = repo_->view();
    ASSERT_TRUE(v);
    view_ = *v;
  }

  // Paths are relative to the repository, which lies in the folder `repo` of the temporary
  // directory.
  void write(std::string_view path, std::string_view bytes) { tmp_.write(fmt::format("repo/{}", path), bytes); }

  // A fresh orphan branch with `files` committed; returns that commit.
  ObjectId base(std::string_view branch, std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    // An orphan checkout keeps the index and the work tree, so both are emptied; otherwise files
    // of the previous branch would slip into the new root commit. The branch name must be new.
    run_in(dir_, fmt::format("git checkout -q --orphan {} && git rm -rfq --ignore-unmatch . && git clean -fdq", branch));
    for (auto [path, bytes] : files) write(path, bytes);
    return commit_all("base");
  }

  ObjectId commit_all(std::string_view message) {
    // Empty commits are allowed, so a case that changes nothing still gets one. The message sits
    // in single quotes and must not contain any.
    run_in(dir_, fmt::format("git add -A && git commit -q --allow-empty -m '{}'", message));
    return rev(dir_, "HEAD");
  }

  // The patch id of a commit that turns `before` into `after` in file f.
  std::optional<PatchId> patch_of_edit(std::string_view branch, std::string_view before, std::string_view after) {
    // The base commit is the parent, so the list of the second commit holds only the change to f.
    base(branch, {{"f", before}});
    write("f", after);
    return patch_of_commit(commit_all("edit"));
  }

  void expect_pairs(std::span<const EditPair> pairs) {
    for (const EditPair& c : pairs) {
      SCOPED_TRACE(c.name);
      // pairs_ lives in the fixture and counts on across calls, which keeps names such as a0, b0,
      // a1 and b1 unique within a test.
      auto a = patch_of_edit(fmt::format("a{}", pairs_), c.before_a, c.after_a);
      auto b = patch_of_edit(fmt::format("b{}", pairs_), c.before_b, c.after_b);
      ++pairs_;
      // Two missing ids would compare equal, so both must exist before they are compared.
      ASSERT_TRUE(a && b);
      EXPECT_EQ(*a == *b, c.same);
    }
  }

  std::optional<PatchId> patch_of_commit(const ObjectId& c) {
    auto changes = commit_changes(view_, c);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing list is recorded
    // here and then passed on as no id.
    EXPECT_TRUE(changes);
    return changes ? patch_of(view_, *changes) : std::nullopt;
  }

  TempDir tmp_;
  fs::path dir_;
  std::shared_ptr<const Repository> repo_;
  RepoView view_;
  int pairs_ = 0;
};

// Both bounds are included: numbered(1, 3) gives three lines.
std::string numbered(int from, int to, std::string_view ending = "\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += fmt::format("line {}{}", i, ending);
  return out;
}

// Must mirror the end of patch_of: 16 bytes, with digest byte 0 as the lowest.
PatchId first16(const base::Blake3Digest& d) {
  PatchId id = 0;
  for (int i = 15; i >= 0; --i) id = (id << 8) | d[static_cast<size_t>(i)];
  return id;
}

std::string bytes_of(const ObjectId& id) { return std::string(reinterpret_cast<const char*>(id.data()), id.size()); }

TEST_F(ChangeLists, OneChangeHasOnePatchIdWhateverTheWhiteSpace) {
  const std::string lines = numbered(1, 20);
  auto with = [&](int n, std::string_view text) {
    std::string s = lines;
    const std::string old = fmt::format("line {}\n", n);
    s.replace(s.find(old), old.size(), text);
    return s;
  };
  const EditPair cases[] = {
      {"the same edit", lines, with(10, "ten\n"), lines, with(10, "ten\n"), true},
      {"spaces and tabs inside the new line", lines, with(10, "t e n\n"), lines, with(10, "\tt  en \n"), true},
      {"line endings", numbered(1, 20), with(10, "ten\n"), numbered(1, 20, "\r\n"),
       numbered(1, 9, "\r\n") + "ten\r\n" + numbered(11, 20, "\r\n"), true},
      {"another edit", lines, with(10, "ten\n"), lines, with(10, "tan\n"), false},
      {"a context line three away differs", lines, with(10, "ten\n"), with(13, "LINE 13\n"),
       with(10, "ten\n").replace(with(10, "ten\n").find("line 13\n"), 8, "LINE 13\n"), false},
      {"a line four away differs: outside the context", lines, with(10, "ten\n"), with(14, "LINE 14\n"),
       with(10, "ten\n").replace(with(10, "ten\n").find("line 14\n"), 8, "LINE 14\n"), true},
  };
  expect_pairs(cases);
}

TEST_F(ChangeLists, AMoveIsADeletionAndAnAddition) {
  base("move", {{"a", "one\ntwo\n"}});
  run_in(dir_, "git mv a b");
  const ObjectId moved = commit_all("move");
  auto changes = commit_changes(view_, moved);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 2u);
  EXPECT_EQ((*changes)[0].path, "a");
  EXPECT_EQ((*changes)[0].kind, 'D');
  EXPECT_FALSE((*changes)[0].new_);
  EXPECT_EQ((*changes)[1].path, "b");
  EXPECT_EQ((*changes)[1].kind, 'A');
  EXPECT_FALSE((*changes)[1].old);

  base("move-edit", {{"a", "one\ntwo\n"}});
  run_in(dir_, "git mv a b");
  write("b", "one\n2\n");
  const ObjectId edited = commit_all("move and edit");
  // Both commits delete a and add b, so the path keys agree. The patch ids differ because the
  // added text is hashed too.
  EXPECT_EQ(paths_key_of(*changes), paths_key_of(*commit_changes(view_, edited)));
  EXPECT_NE(patch_of_commit(moved), patch_of_commit(edited));
}

TEST_F(ChangeLists, AFolderGivesItsFilesSortedAndNoEntryOfItsOwn) {
  base("folder", {{"keep", "k\n"}});
  write("d/y", "y\n");
  write("d/x", "x\n");
  write("d.txt", "t\n");
  auto changes = commit_changes(view_, commit_all("folder"));
  ASSERT_TRUE(changes);
  std::vector<std::string> got;
  for (const FileChange& c : *changes) got.push_back(fmt::format("{} {}", c.kind, c.path));
  // The files are written in another order than expected here. d.txt comes first because "."
  // (0x2E) sorts before "/" (0x2F).
  EXPECT_EQ(got, (std::vector<std::string>{"A d.txt", "A d/x", "A d/y"}));
}

TEST_F(ChangeLists, TypeChangesKeepOneEntryButAFolderNever) {
  base("types", {{"x", "file\n"}, {"l", "file\n"}});
  run_in(dir_, "rm x l && mkdir x && echo y > x/y && ln -s target l");
  auto changes = commit_changes(view_, commit_all("types"));
  ASSERT_TRUE(changes);
  std::vector<std::string> got;
  // One letter per side, old then new: r for a regular file, - for something else, _ for a side
  // that is absent.
  for (const FileChange& c : *changes)
    got.push_back(fmt::format("{} {} {}{}", c.kind, c.path, c.old ? (c.old->regular ? "r" : "-") : "_",
                              c.new_ ? (c.new_->regular ? "r" : "-") : "_"));
  // The file that became a link is one modification; the file that became a
  // folder is a deletion, and the folder's file an addition.
  EXPECT_EQ(got, (std::vector<std::string>{"M l r-", "D x r_", "A x/y _r"}));
}

TEST_F(ChangeLists, RootCommitsAddEverythingAndMergesHaveNoList) {
  const ObjectId root = base("root", {{"a", "a\n"}, {"b/c", "c\n"}});
  auto changes = commit_changes(view_, root);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 2u);
  for (const FileChange& c : *changes) {
    EXPECT_EQ(c.kind, 'A');
    EXPECT_TRUE(c.new_ && c.new_->regular);
  }
  // With --no-ff git makes a real merge commit with two parents; a plain merge would fast-forward,
  // leaving a commit with one parent that does have a list.
  run_in(dir_, "git checkout -q -b side && echo s > s && git add s && git commit -q -m side && "
               "git checkout -q root && git merge -q --no-ff -m merge side");
  EXPECT_FALSE(commit_changes(view_, rev(dir_, "HEAD")));
  // Not a commit at all.
  EXPECT_FALSE(commit_changes(view_, rev(dir_, "HEAD^{tree}")));
  EXPECT_FALSE(commit_changes(view_, ObjectId{}));
}

TEST_F(ChangeLists, AnEmptyListHasNoPatchId) {
  const ObjectId empty = base("empty", {});
  auto changes = commit_changes(view_, empty);
  // The list is present but empty, which differs from the missing list of a merge; patch_of is
  // what turns empty into none.
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->empty());
  EXPECT_FALSE(patch_of(view_, *changes));
}

TEST_F(ChangeLists, BinaryAndLargeBlobsGoByTheirIds) {
  // Exactly the size limit. The case at the limit swaps the last two bytes for a blank and a line
  // feed, which keeps the size at 1,048,576; the case above it appends instead.
  const std::string big(size_t{1} << 20, 'x');
  // The NUL is at offset 8000, the first byte the probe does not look at.
  const std::string nul_at_probe_end = std::string(kBinaryProbe, 'y') + '\0';
  // Texts that only differ in white space share an id when read as text;
  // the others go by their blob ids, so their ids differ.
  const std::string o = "old\n";
  // In each pair the new texts differ by one blank. Equal ids thus show that they were read as
  // text, different ids that the blobs were hashed by id. The explicit lengths keep the embedded
  // NUL bytes.
  const EditPair cases[] = {
      {"text: white space is ignored", o, "a b\n", o, "ab\n", true},
      {"a NUL in the first 8,000 bytes", o, std::string("a b\0\n", 5), o, std::string("ab\0\n", 4), false},
      {"a NUL just past the probe is still text", o, nul_at_probe_end + " \n", o, nul_at_probe_end + "\n", true},
      {"exactly 1 MiB is still text", o, big.substr(0, big.size() - 2) + " \n", o,
       big.substr(0, big.size() - 2) + "\n", true},
      {"over 1 MiB", o, big + " \n", o, big + "\n", false},
  };
  expect_pairs(cases);
}

TEST_F(ChangeLists, LinksAndSubmodulesGoByTheirIdsInTheExactStream) {
  base("link", {{"f", "x\n"}});
  // The blank in the target would be ignored if the link were read as text.
  run_in(dir_, "ln -s 'tar get' l");
  const ObjectId link = commit_all("link");
  auto changes = commit_changes(view_, link);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 1u);
  const FileChange& c = (*changes)[0];
  ASSERT_TRUE(c.new_);
  EXPECT_FALSE(c.new_->regular);
  EXPECT_FALSE(text_of(view_, c.new_->blob, false));
  base::Blake3Hasher h;
  // Eight bytes: the kind A, the path l, its closing zero, the four-byte tag, and a zero for the
  // missing old side. The blob id and the closing 0xff follow.
  h.update(std::string_view("Al\0\x01ids\0", 8));
  h.update(bytes_of(c.new_->blob));
  h.update(std::string_view("\xff", 1));
  EXPECT_EQ(patch_of(view_, *changes), first16(h.finalize()));

  // A submodule is a commit id in the tree.
  base("sub", {{"f", "x\n"}});
  // The entry is written straight into the index, so no commit with that id has to exist. It is
  // committed here and not through commit_all, whose git add -A would go by the work tree, where
  // mod is missing.
  run_in(dir_, "git update-index --add --cacheinfo 160000,1111111111111111111111111111111111111111,mod && "
               "git commit -q -m sub");
  auto sub = commit_changes(view_, rev(dir_, "HEAD"));
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->size(), 1u);
  ASSERT_TRUE((*sub)[0].new_);
  EXPECT_FALSE((*sub)[0].new_->regular);
  base::Blake3Hasher s;
  // The same layout as for the link; the longer path makes it ten bytes.
  s.update(std::string_view("Amod\0\x01ids\0", 10));
  s.update(bytes_of(testing::id_of_hex("1111111111111111111111111111111111111111")));
  s.update(std::string_view("\xff", 1));
  EXPECT_EQ(patch_of(view_, *sub), first16(s.finalize()));
}

TEST_F(ChangeLists, AnExecutableBitAloneIsKindPathAndTheTwoMarkers) {
  base("mode", {{"run.sh", "echo hi\n"}});
  run_in(dir_, "chmod +x run.sh");
  auto changes = commit_changes(view_, commit_all("mode"));
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].kind, 'M');
  base::Blake3Hasher h;
  // Nine bytes: kind, path, the zero after it and the closing 0xff. Nothing lies between the two
  // markers because identical texts feed no lines, not even context.
  h.update(std::string_view("Mrun.sh\0\xff", 9));
  EXPECT_EQ(patch_of(view_, *changes), first16(h.finalize()));
}

TEST_F(ChangeLists, PathsKeyIsKindsAndPathsOnly) {
  const ObjectId one = base("k1", {{"a", "1\n"}, {"b", "1\n"}});
  const ObjectId two = base("k2", {{"a", "2\n"}, {"b", "2\n"}});
  auto a = commit_changes(view_, one), b = commit_changes(view_, two);
  ASSERT_TRUE(a && b);
  // The contents differ between the two commits but the kinds and paths agree, and blob ids are
  // not part of the key.
  EXPECT_EQ(paths_key_of(*a), paths_key_of(*b));
  ChangeList modified = *a;
  modified[1].kind = 'M';
  EXPECT_NE(paths_key_of(*a), paths_key_of(modified));
  // The 0x00 after each path keeps "ab" + "c" apart from "a" + "bc".
  ChangeList x{FileChange{"ab", {}, {}, 'A'}, FileChange{"c", {}, {}, 'A'}};
  ChangeList y{FileChange{"a", {}, {}, 'A'}, FileChange{"bc", {}, {}, 'A'}};
  EXPECT_NE(paths_key_of(x), paths_key_of(y));
}

// Past the edit limit a file goes by its ids, so a white-space variant no
// longer shares the id; at the limit it still does.
TEST_F(ChangeLists, TheLineDiffGivesUpAtItsEditLimitNotAtAClock) {
  const std::string before = numbered(1, 3000);
  // Replaces the first `replaced` even lines, so an unchanged line stands between any two changes.
  // Each replacement costs two edits, one deletion and one insertion. The pad is white space only,
  // so it matters just when the blobs are hashed by id.
  auto edited = [&](uint64_t replaced, std::string_view pad) {
    std::string out;
    for (int i = 1; i <= 3000; ++i)
      out += i % 2 == 0 && static_cast<uint64_t>(i / 2) <= replaced ? fmt::format("new{}{}\n", pad, i)
                                                                      : fmt::format("line {}\n", i);
    return out;
  };
  // 1024 replacements make 2048 edits, exactly the limit, and are still compared as text. 1025
  // make 2050, and the file goes by its ids.
  for (uint64_t replaced : {kMaxLineEdits / 2, kMaxLineEdits / 2 + 1}) {
    SCOPED_TRACE(replaced);
    auto a = patch_of_edit(fmt::format("lim-a{}", replaced), before, edited(replaced, ""));
    auto b = patch_of_edit(fmt::format("lim-b{}", replaced), before, edited(replaced, " \t"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, replaced * 2 <= kMaxLineEdits);
  }
}

TEST_F(ChangeLists, ABigPairHasOneIdAloneAndUnderLoad) {
  std::string before, after;
  // Stops 64 bytes short of 1 MiB, and the last row adds at most 15, so both texts stay within the
  // size limit. About 900 of some 87,000 rows are edited, near 1,800 edits and so below the line
  // limit: the pair is large but still goes through the text diff.
  for (int i = 0; after.size() < (size_t{1} << 20) - 64; ++i) {
    before += fmt::format("row {:07}\n", i);
    after += i % 97 == 0 ? fmt::format("edited {:07}\n", i) : fmt::format("row {:07}\n", i);
  }
  base("big", {{"f", before}});
  write("f", after);
  const ObjectId c = commit_all("big");
  auto quiet = patch_of_commit(c);
  ASSERT_TRUE(quiet);

  std::atomic<bool> stop{false};
  std::vector<std::thread> burners;
  for (int i = 0; i < 8; ++i)
    burners.emplace_back([&] {
      // The volatile variable forces the arithmetic to be carried out, so each thread keeps a core
      // busy.
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
    });
  // No ASSERT may stand between starting the threads and joining them: an early return would
  // destroy joinable threads, which ends the process.
  auto busy = patch_of_commit(c);
  stop = true;
  for (auto& t : burners) t.join();
  EXPECT_EQ(busy, quiet);
}

struct TextCase {
  const char* name;
  std::string content;
  bool regular;
  // Whether text_of should return the content.
  bool text;
};

TEST_F(ChangeLists, TextOfRefusesWhatIsNotPlainText) {
  const std::string big(size_t{1} << 20, 'z');
  const TextCase cases[] = {
      {"plain", "hello\n", true, true},
      {"not a regular file", "hello\n", false, false},
      {"NUL at the start", std::string("\0abc", 4), true, false},
      {"NUL at byte 7,999", std::string(7999, 'a') + '\0', true, false},
      {"NUL at byte 8,000", std::string(8000, 'a') + '\0', true, true},
      {"1 MiB", big, true, true},
      {"1 MiB and one byte", big + "z", true, false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Written beside the repository, not in it. hash-object -w stores the bytes as a blob, so no
    // commit is needed.
    auto path = tmp_.write("blob", c.content);
    std::string hex = run_in(dir_, fmt::format("git hash-object -w '{}'", path.string()));
    // Cuts the command's output down to the 40 hex digits of the id, without the line feed after
    // them.
    const ObjectId blob = testing::id_of_hex(hex.substr(0, 40));
    auto text = text_of(view_, blob, c.regular);
    EXPECT_EQ(text.has_value(), c.text);
    if (text) {
      // Compares the whole content, which covers a text with a NUL past the probe: it must come
      // back uncut.
      EXPECT_EQ(*text, c.content);
    }
  }
  // No object with this id was stored, so the header lookup fails and the call gives none.
  EXPECT_FALSE(text_of(view_, ObjectId{1, 2, 3}, true));
  // A tree is no blob.
  EXPECT_FALSE(text_of(view_, rev(dir_, "HEAD^{tree}"), true));
}

}  // namespace
}  // namespace quibra::core::repo::change_list_testing
