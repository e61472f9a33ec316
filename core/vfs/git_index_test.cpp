/*
 * Checks the saves and removals that GitFs makes in the index of real temporary repositories. Many
 * tests edit through GitFs and then ask the git command line what the index and the object store
 * hold, so the two must agree. Others put a shell script in git's place to see how its failures, a
 * hang and its arguments are handled, and the last two look at how git is found. The binary, its
 * deadline, the environment and the working directory belong to the whole process, so a test that
 * changes one must put it back before the next runs.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/git_program.h"
#include "core/vfs/git_test_repo.h"

namespace quibra::core::vfs::git {
namespace {

using base::IoErrorKind;
using testing::git_init;
using testing::run_in;
using testing::slurp;
using testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

WriteContent index_bytes_of(std::string bytes) {
  return [bytes = std::move(bytes)](ByteWriter& w) { return w.write(bytes); };
}

fs::path write_script(const TempDir& dir, std::string_view name, std::string_view body) {
  fs::path p = dir.write(name, fmt::format("#!/bin/sh\n{}\n", body));
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// A repository whose index holds an executable, a plain file, a folder, a
// link, a submodule and a conflicted path; the work tree matches HEAD.
class GitIndexEdits : public ::testing::Test {
 protected:
  // The submodule and the conflict are written straight into the index. Mode 160000 with HEAD's
  // commit id makes sub a submodule without any checkout, and conf.txt at stages 1 to 3 with no
  // stage 0 is a conflict.
  void SetUp() override {
    repo = git_init(dir);
    run_in(repo,
           "printf '#!/bin/sh\\n' > run.sh && chmod 755 run.sh && printf 'plain\\n' > plain.txt && "
           "mkdir dir && printf a > dir/a.txt && ln -s plain.txt ln && git add -A && git commit -qm one && "
           "git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),sub && "
           "b=$(printf base | git hash-object -w --stdin) && "
           "printf '100644 %s 1\\tconf.txt\\n100644 %s 2\\tconf.txt\\n100644 %s 3\\tconf.txt\\n' $b $b $b | "
           "git update-index --index-info");
    g = open("index");
  }
  // Runs even when an ASSERT has ended the test body, so a script set in git's place does not
  // reach the next test.
  void TearDown() override { set_git_binary(std::nullopt); }

  std::shared_ptr<GitFs> open(std::string_view rev) {
    auto r = GitFs::open(repo, rev);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? *r : nullptr;
  }
  std::string staged() { return run_in(repo, "git ls-files -s"); }
  std::string staged(std::string_view key) { return run_in(repo, fmt::format("git ls-files -s -- '{}'", key)); }
  std::string objects() { return run_in(repo, "find .git/objects -type f | sort"); }
  // A listing line starts with six digits of mode and a space, so the 40 hex digits of the id
  // begin at 7. The key must be staged: substr throws on an empty line.
  std::string blob_of(std::string_view key) {
    std::string line = staged(key);
    return line.substr(7, 40);
  }

  TempDir dir;
  fs::path repo;
  std::shared_ptr<GitFs> g;
};

// A save keeps the mode of an entry that exists, 100755 for run.sh, and gives a new key 100644.
// The times are compared to the nanosecond because a rewrite of the same bytes in the work tree
// would not show in the content.
TEST_F(GitIndexEdits, SavingStagesWithTheEntrysModeAndLeavesTheWorkTree) {
  struct stat before {};
  ASSERT_EQ(::stat((repo / "run.sh").c_str(), &before), 0);
  ASSERT_TRUE(g->write_file("/run.sh", index_bytes_of("#!/bin/sh\necho new\n")).has_value());
  ASSERT_TRUE(g->write_file_unsynced("/new/file.txt", index_bytes_of("fresh\n")).has_value());
  EXPECT_TRUE(staged("run.sh").starts_with("100755 ")) << staged("run.sh");
  EXPECT_TRUE(staged("new/file.txt").starts_with("100644 ")) << staged("new/file.txt");
  EXPECT_EQ(run_in(repo, "git cat-file -p :run.sh"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(run_in(repo, "git cat-file -p :new/file.txt"), "fresh\n");
  // The work tree is never touched.
  struct stat after {};
  ASSERT_EQ(::stat((repo / "run.sh").c_str(), &after), 0);
  EXPECT_EQ(slurp(repo / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(fs::exists(repo / "new"));
}

// With autocrlf on, git add stores a\nb\n for these bytes; with it off they stay as they are. The
// last check sees the CRLF form because "false" is the second round. Each round opens a new GitFs
// after the setting has changed.
TEST_F(GitIndexEdits, StoredBlobIsWhatAddWouldStore) {
  for (const char* autocrlf : {"true", "false"}) {
    run_in(repo, fmt::format("git config core.autocrlf {}", autocrlf));
    auto fresh = open("index");
    ASSERT_TRUE(fresh->write_file("/crlf.txt", index_bytes_of("a\r\nb\r\n")).has_value()) << autocrlf;
    // The same bytes added from the work tree of a second copy.
    TempDir other;
    run_in(other.path(), fmt::format("git init -q . && git config core.autocrlf {} && printf 'a\\r\\nb\\r\\n' > crlf.txt "
                                     "&& git add crlf.txt",
                                     autocrlf));
    // An id is a hash of the content, so equal ids from two unrelated repositories mean equal
    // stored bytes.
    EXPECT_EQ(blob_of("crlf.txt"), run_in(other.path(), "git ls-files -s crlf.txt").substr(7, 40)) << autocrlf;
  }
  EXPECT_EQ(run_in(repo, "git cat-file -p :crlf.txt"), "a\r\nb\r\n");
}

TEST_F(GitIndexEdits, TheReadingHoldsTheNewBlobAtOnce) {
  ASSERT_TRUE(g->write_file("/plain.txt", index_bytes_of("changed\n")).has_value());
  auto s = g->open_read("/plain.txt");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(read_to_end(**s).value_or(""), "changed\n");
  const GitEntry& e = g->state()->entries.at("plain.txt");
  EXPECT_EQ(fmt::format("{:02x}", fmt::join(e.id, "")), blob_of("plain.txt"));
  ASSERT_TRUE(g->remove_file("/plain.txt").has_value());
  EXPECT_FALSE(g->state()->entries.contains("plain.txt"));
  EXPECT_EQ(staged("plain.txt"), "");
}

// The content is the key itself, so a mix-up of the two files would show. In the check, the colon
// before the key keeps cat-file from taking it for an option.
TEST_F(GitIndexEdits, KeysThatLookLikeOptionsAreFiles) {
  for (const char* key : {"-x", "--help"}) {
    ASSERT_TRUE(g->write_file(fmt::format("/{}", key), index_bytes_of(key)).has_value()) << key;
    EXPECT_EQ(run_in(repo, fmt::format("git cat-file -p ':{}'", key)), key);
    ASSERT_TRUE(g->remove_file(fmt::format("/{}", key)).has_value()) << key;
    EXPECT_EQ(staged(key), "") << key;
  }
}

TEST_F(GitIndexEdits, RemovingAKeyGitDoesNotHoldIsGitsToDecide) {
  std::string before = staged();
  EXPECT_TRUE(g->remove_file("/not/there").has_value());
  EXPECT_EQ(staged(), before);
}

// A refusal must come before anything is stored, so the object files are compared as well as the
// entries: a blob written and then not staged would show only there. An empty message means that
// only the kind is checked.
TEST_F(GitIndexEdits, BadInputIsRefusedAndChangesNothing) {
  struct Case {
    const char* path;
    IoErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"/a/../plain.txt", IoErrorKind::InvalidInput, ""},
      {"/line\nbreak", IoErrorKind::InvalidInput, "line\\nbreak holds a control character; stage it from the work tree"},
      {"/tab\there", IoErrorKind::InvalidInput, "tab\\there holds a control character; stage it from the work tree"},
      {"/dir", IoErrorKind::IsADirectory, fmt::format("dir in {} is a folder", g->display())},
      {"/ln", IoErrorKind::Unsupported, "ln is a link or a submodule: change it in the work tree"},
      {"/sub", IoErrorKind::Unsupported, "sub is a link or a submodule: change it in the work tree"},
      {"/conf.txt", IoErrorKind::Other, "conf.txt is conflicted: resolve it in the work tree, then stage it"},
  };
  std::string index = staged(), store = objects();
  for (const Case& c : cases) {
    auto r = g->write_file(c.path, index_bytes_of("x"));
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path << ": " << r.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  EXPECT_EQ(staged(), index);
  EXPECT_EQ(objects(), store);
}

TEST_F(GitIndexEdits, ARevisionRefusesBeforeTheContentRoutineRuns) {
  auto head = open("HEAD");
  int calls = 0;
  // Both saves share this counter, so it shows that the refused one never asked for the content
  // and that the accepted one asked once.
  WriteContent counting = [&](ByteWriter& w) {
    ++calls;
    return w.write("x");
  };
  std::string refused = fmt::format("{} is a revision; it is read-only", head->display());
  auto w = head->write_file("/plain.txt", counting);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error(), (base::IoError{IoErrorKind::Unsupported, refused}));
  ASSERT_FALSE(head->remove_file("/plain.txt").has_value());
  EXPECT_EQ(head->remove_file("/plain.txt").error().message, refused);
  EXPECT_EQ(calls, 0);
  // The index calls it once.
  ASSERT_TRUE(g->write_file("/plain.txt", counting).has_value());
  EXPECT_EQ(calls, 1);
}

TEST_F(GitIndexEdits, InheritedGitLocationsDoNotRedirectTheSave) {
  TempDir elsewhere;
  fs::path other = git_init(elsewhere);
  std::string other_objects = run_in(other, "find .git/objects -type f | sort");
  ::setenv("GIT_DIR", (other / ".git").c_str(), 1);
  ::setenv("GIT_INDEX_FILE", (other / ".git" / "index").c_str(), 1);
  // The result is checked only once the variables are gone: an ASSERT here would return with them
  // still set, and the git that run_in starts would look at the other repository.
  auto r = g->write_file("/plain.txt", index_bytes_of("here\n"));
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_INDEX_FILE");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(run_in(repo, "git cat-file -p :plain.txt"), "here\n");
  EXPECT_EQ(run_in(other, "git ls-files -s"), "");
  EXPECT_EQ(run_in(other, "find .git/objects -type f | sort"), other_objects);
}

TEST_F(GitIndexEdits, FailuresOfTheProgram) {
  struct Case {
    const char* what;
    const char* script;
    IoErrorKind kind;
    std::string message;
  };
  // The message is the first line of error output that is not blank, without its line ending: the
  // empty line and the one of two spaces are passed over, and "error: x\r" gives "error: x". With
  // no such line it is "git failed". The last script exits with 0, so there only its output can
  // show the failure.
  const Case cases[] = {
      {"first error line", "printf '\\n  \\nerror: x\\r\\nfatal: y\\n' >&2; exit 1", IoErrorKind::Other,
       g->display() + ": error: x"},
      {"silent", "exit 1", IoErrorKind::Other, g->display() + ": git failed"},
      // Ends without reading the content: its own failure, and no SIGPIPE here.
      {"early exit", "echo 'fatal: early' >&2; exit 128", IoErrorKind::Other, g->display() + ": fatal: early"},
      {"no object id", "echo 'not an id'", IoErrorKind::InvalidData, g->display() + ": git gave no object id"},
  };
  std::string index = staged();
  for (const Case& c : cases) {
    set_git_binary(write_script(dir, "fake-git", c.script));
    // 4 MiB is more than a pipe normally holds, so a script that ends without reading leaves the
    // writer with a closed pipe.
    auto r = g->write_file("/plain.txt", index_bytes_of(std::string(4u << 20, 'q')));
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), (base::IoError{c.kind, c.message})) << c.what;
  }
  EXPECT_EQ(staged(), index);
}

TEST_F(GitIndexEdits, AHangingGitIsKilledAtTheDeadline) {
  set_git_binary(write_script(dir, "fake-git", "sleep 60"));
  set_git_deadline(300ms);
  auto r = g->remove_file("/plain.txt");
  // Put back before the checks, since a failed ASSERT would leave the short deadline to later
  // tests.
  set_git_deadline(kGitDeadline);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::TimedOut);
  EXPECT_EQ(r.error().message, g->display() + ": git did not finish within 0.3 seconds");
}

// The script logs each argument in its own brackets. A key split at its space would show as two
// words, and a shell on the way would have replaced $(x). The 0 and C at the end are the two
// environment variables, which stop git from prompting and from translating its messages.
TEST_F(GitIndexEdits, TheProgramGetsTheRepositoryAndTheWordsDirectly) {
  fs::path log = dir / "words";
  set_git_binary(write_script(dir, "fake-git",
                              fmt::format("for w in \"$@\"; do printf '[%s]' \"$w\"; done > '{}'; "
                                          "printf '%s|%s' \"$GIT_TERMINAL_PROMPT\" \"$LC_ALL\" >> '{}'",
                                          log.native(), log.native())));
  ASSERT_TRUE(g->remove_file("/a b/$(x)").has_value());
  EXPECT_EQ(slurp(log), fmt::format("[-C][{}][update-index][--force-remove][--][a b/$(x)]0|C", repo.native()));
}

// With git nowhere to be found, a save and a removal say so. The usual
// places are covered by a file that cannot run, in a mount namespace of the
// test's own, where the test runs itself again with PATH holding no git.
TEST(IndexWithoutGit, ASaveSaysThatNoGitWasFound) {
  // The variable is set only by the script below, so this branch is the second run of the same
  // test, inside the namespace. Its failures reach the first run as an exit status and a log.
  if (const char* inner = std::getenv("QUIBRA_TEST_NO_GIT_REPO")) {
    auto g = GitFs::open(inner, ":");
    ASSERT_TRUE(g.has_value()) << g.error().message;
    const base::IoError want{IoErrorKind::NotFound, "saving to the index needs git, and no git binary was found"};
    auto saved = (*g)->write_file("/plain.txt", index_bytes_of("new\n"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), want);
    auto removed = (*g)->remove_file("/plain.txt");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), want);
    EXPECT_TRUE((*g)->state()->entries.contains("plain.txt"));
    return;
  }
  TempDir dir;
  fs::path repo = git_init(dir);
  run_in(repo, "echo a > plain.txt && git add plain.txt");
  const std::string staged = run_in(repo, "git ls-files -s");
  fs::path blocker = dir.write("not-git", "");
  fs::permissions(blocker, fs::perms::owner_read | fs::perms::owner_write);
  std::string script = "set -e\n";
  // Only places that exist can be covered. Status 77 tells a mount that was refused from a failed
  // test.
  for (const char* usual : {"/usr/bin/git", "/usr/local/bin/git", "/bin/git"})
    script += fmt::format("if [ -e {0} ]; then mount --bind '{1}' {0} || exit 77; fi\n", usual, blocker.native());
  std::string self = fs::read_symlink("/proc/self/exe").native();
  // PATH names a folder that is not created, and changes only on this last line because the script
  // needs mount before it. With exec, the script's exit status is that of the inner test.
  script += fmt::format("PATH='{}' QUIBRA_TEST_NO_GIT_REPO='{}' exec '{}' --gtest_filter=IndexWithoutGit.*\n",
                        (dir / "empty").native(), repo.native(), self);
  fs::path inner = dir.write("inner.sh", script);
  // Making a mount namespace takes root, so another user first becomes root in a user namespace.
  // Private propagation keeps the covering mounts from showing outside.
  const std::string unshare = ::geteuid() == 0 ? "unshare --mount --propagation private"
                                               : "unshare --user --map-root-user --mount --propagation private";
  if (std::system(fmt::format("{} true >/dev/null 2>&1", unshare).c_str()) != 0)
    GTEST_SKIP() << "no mount namespace can be made here (" << unshare << ")";
  fs::path log = dir / "inner.log";
  int status = std::system(fmt::format("{} sh '{}' > '{}' 2>&1", unshare, inner.native(), log.native()).c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "the usual places of git cannot be covered";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(log);
  EXPECT_EQ(run_in(repo, "git ls-files -s"), staged);
}

TEST(FindGit, ConfiguredPathsAndTheSearch) {
  TempDir t;
  fs::path cwd = fs::current_path();
  auto exe = [&](std::string_view rel) {
    fs::path p = t.write(rel, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  fs::path abs_git = exe("abs/git");
  // These two are bait: with the working directory moved to the temporary folder, an empty or
  // relative search entry would find them.
  exe("git");
  exe("rel/git");
  fs::path plain = t.write("plain/git", "not executable");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  fs::path usual = exe("usual/git");
  const fs::path usual_list[] = {t / "missing/git", usual};
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  struct Case {
    const char* what;
    std::optional<fs::path> configured;
    std::string path_list;
    std::optional<fs::path> found;
  };
  // A configured path that cannot be used ends the search: the first two cases have a good git in
  // the path list and still find none. In ":rel:" followed by abs, the empty entry and rel are
  // passed over although both hold a git that can run, so abs/git is found.
  const Case cases[] = {
      {"configured, missing", t / "nowhere/git", (t / "abs").native(), std::nullopt},
      {"configured, relative", fs::path("git"), (t / "abs").native(), std::nullopt},
      {"configured, folder", t / "abs", "", std::nullopt},
      {"configured, not executable", plain, "", std::nullopt},
      {"configured", abs_git, "", abs_git},
      {"empty configured is none", fs::path(), (t / "abs").native(), abs_git},
      {"empty and relative entries skipped", std::nullopt, ":rel:" + (t / "abs").native(), abs_git},
      {"not executable skipped", std::nullopt, (t / "plain").native() + ":" + (t / "abs").native(), abs_git},
      {"usual places last", std::nullopt, ":rel", usual},
  };
  for (const Case& c : cases) EXPECT_EQ(find_git_in(c.configured, c.path_list, usual_list), c.found) << c.what;
  EXPECT_EQ(find_git_in(std::nullopt, "", {}), std::nullopt);
  // The loop above uses EXPECT, so a failed case still gets here and later tests do not start in a
  // deleted folder.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

}  // namespace
}  // namespace quibra::core::vfs::git
