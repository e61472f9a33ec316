/*
 * Runs the state file functions against real files in temporary folders: permissions, links,
 * interrupted writes, leftovers of dead processes, unsuitable file types and the names of kept
 * copies. Many cases end by comparing the folder's full listing, which also proves that no
 * temporary stayed behind. Child processes are used where a case needs a resource limit or a pid
 * that has ended.
 */
#include "base/state_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace quibra::base::state_file {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "quibra-state-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    // The error code form does not throw on a failed removal, which would end the program from
    // inside a destructor.
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits, so an unexpected extra bit fails the comparison too.
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets the tests compare with fixed lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs with the process umask set to `mask`, then restores it.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(StateFile, WritesThroughAPrivateTemporaryIntoNewPrivateFolders) {
  Folder f;
  // With a umask of 0 nothing is taken away, so the private modes checked below must come from the
  // code itself.
  Umask open(0);
  fs::path target = f.path / "profile/deeper/history.json";
  ASSERT_TRUE(write_bytes_atomically(target, "{}").has_value());
  EXPECT_EQ(slurp(target), "{}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(f.path / "profile"), 0700u);
  EXPECT_EQ(mode_of(f.path / "profile/deeper"), 0700u);
  // The second write covers replacing an existing file, where the first created it.
  ASSERT_TRUE(write_bytes_atomically(target, "[1]").has_value());
  EXPECT_EQ(slurp(target), "[1]");
  EXPECT_EQ(names_in(f.path / "profile/deeper"), std::vector<std::string>{"history.json"});
}

TEST(StateFile, ALinkPlantedAtAFixedTemporaryNameLeavesItsVictimAlone) {
  Folder f;
  fs::path victim = f.path / "victim";
  std::ofstream(victim) << "precious";
  // Real temporaries carry a pid and a time after ".tmp.", so they never open this name, and the
  // cleanup's prefix with its final dot does not match it either.
  fs::create_symlink(victim, f.path / "history.json.tmp");
  ASSERT_TRUE(write_bytes_atomically(f.path / "history.json", "{}").has_value());
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(f.path / "history.json.tmp"));
  EXPECT_EQ(slurp(f.path / "history.json"), "{}");
}

TEST(StateFile, AWriteCutShortLeavesTheOldBytesAndNoTemporary) {
  Folder f;
  fs::path target = f.path / "layout.json";
  std::ofstream(target) << "old";
  // The file size limit and the ignored signal stay in the child, so the test process keeps its
  // own settings.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Of the 100000 bytes, 4096 fit; the next write fails with EFBIG. SIGXFSZ is ignored above so
    // that the write returns this error instead of the signal ending the child.
    rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto r = write_bytes_atomically(target, std::string(100000, 'x'));
    ::_exit(r ? 1 : r.error().message.find("file too large") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: another error";
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names_in(f.path), std::vector<std::string>{"layout.json"});
}

TEST(StateFile, AWriteRemovesTemporariesOfWritesWhoseProcessIsGone) {
  Folder f;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  // Waiting reaps the child, so its pid no longer runs. Until then it would still have an entry in
  // /proc and count as running.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string gone = std::to_string(child), own = std::to_string(::getpid());
  // Only the first is removed: its pid is gone and its name belongs to layout.json. The second
  // carries this test's live pid, and the third belongs to another state file.
  const std::string left = "layout.json.tmp." + gone + "-17", running = "layout.json.tmp." + own + "-18",
                    other = "history.json.tmp." + gone + "-19";
  for (const auto& name : {left, running, other}) std::ofstream(f.path / name) << "partial";
  ASSERT_TRUE(write_bytes_atomically(f.path / "layout.json", "{}").has_value());
  EXPECT_EQ(names_in(f.path), (std::vector<std::string>{other, "layout.json", running}));
}

TEST(StateFile, AFileKeptAsALinkIsWrittenWhereItLeads) {
  // Relative and absolute links, and a chain of two.
  Folder f;
  fs::create_directories(f.path / "dotfiles");
  std::ofstream(f.path / "dotfiles/settings.json") << "old";
  fs::create_symlink("dotfiles/settings.json", f.path / "settings.json");
  // This link leads to settings.json, itself a link, so the write has to follow two hops to reach
  // the file in dotfiles.
  fs::create_symlink(f.path / "settings.json", f.path / "keybindings.json");
  for (const char* name : {"settings.json", "keybindings.json"}) {
    SCOPED_TRACE(name);
    // Each pass writes its own link's name as the contents, so the second cannot succeed on what
    // the first left.
    ASSERT_TRUE(write_bytes_atomically(f.path / name, name).has_value());
    EXPECT_TRUE(fs::is_symlink(f.path / name));
    EXPECT_EQ(slurp(f.path / "dotfiles/settings.json"), name);
  }
  // Both folders are listed because the temporary is made beside the real file, not beside the
  // link.
  EXPECT_EQ(names_in(f.path), (std::vector<std::string>{"dotfiles", "keybindings.json", "settings.json"}));
  EXPECT_EQ(names_in(f.path / "dotfiles"), std::vector<std::string>{"settings.json"});
}

TEST(StateFile, OnlyRegularFilesOfASaneSizeAreReadOrReplaced) {
  Folder f;
  EXPECT_EQ(read_bytes(f.path / "missing").error().kind, IoErrorKind::NotFound);

  fs::path fifo = f.path / "layout.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_bytes(fifo);  // must not block
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, fifo.string() + " is not a regular file");
  auto w = write_bytes_atomically(fifo, "{}");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().message, fifo.string() + " is not a regular file");
  // Nothing may be read from or linked to the FIFO; the listing below shows that no ".invalid-"
  // name was made.
  EXPECT_FALSE(keep_aside(fifo, "state file").has_value());
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names_in(f.path), std::vector<std::string>{"layout.json"});

  fs::create_directory(f.path / "history.json");
  EXPECT_FALSE(write_bytes_atomically(f.path / "history.json", "{}").has_value());
  EXPECT_TRUE(fs::is_directory(f.path / "history.json"));

  fs::path big = f.path / "big.json";
  std::ofstream(big).close();
  // One byte over the limit is enough, and the size check refuses it before any contents are read.
  fs::resize_file(big, kMaxStateFileBytes + 1);  // sparse
  auto large = read_bytes(big);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().kind, IoErrorKind::InvalidData);

  // A link to a state file kept elsewhere still reads.
  std::ofstream(f.path / "real.json") << "{\"a\": 1}";
  fs::create_symlink(f.path / "real.json", f.path / "linked.json");
  EXPECT_EQ(read_bytes(f.path / "linked.json").value(), "{\"a\": 1}");
}

TEST(StateFile, KeepingAsideFindsAFreeNameAndSaysWhere) {
  Folder f;
  fs::path target = f.path / "history.json";
  EXPECT_TRUE(keep_aside(target, "state file").has_value());  // nothing to keep
  EXPECT_TRUE(names_in(f.path).empty());

  std::ofstream(target) << "not json";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(keep_aside(target, "state file").has_value());
  // The original stays in place after being kept, so a second call has the same contents to keep
  // and needs another name.
  ASSERT_TRUE(keep_aside(target, "state file").has_value());
  std::string said = ::testing::internal::GetCapturedStderr();
  auto names = names_in(f.path);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "history.json");
  ASSERT_TRUE(names[1].starts_with("history.json.invalid-"));
  // Both kept within one second share the stamp; the second takes -2.
  if (names[2].size() == names[1].size() + 2) {
    // If the clock ticked between the calls, the stamps differ, neither name has a suffix and this
    // check is skipped.
    EXPECT_EQ(names[2], names[1] + "-2");
  }
  EXPECT_EQ(slurp(f.path / names[1]), "not json");
  // The copy is private even though the original was created with the default permissions.
  EXPECT_EQ(mode_of(f.path / names[1]), 0600u);
  EXPECT_NE(said.find("warning: the state file " + target.string() + " could not be used; its contents were kept as " +
                      (f.path / names[1]).string() + "\n"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace quibra::base::state_file
