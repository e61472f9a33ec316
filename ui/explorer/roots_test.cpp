/*
 * Runs the probes against a real temporary folder, zip archive and git repository, so the zip and
 * git commands have to be installed for the fixture to set up. One table drives
 * probe_explorer_root through folders, files, archives, revisions and failures, and lists each
 * successful root through its own mounted filesystem. The remaining tests cover the bare mount,
 * the merging of two sides and the quiet filter; the last two do without the fixture.
 */
#include "ui/explorer/roots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace quibra::ui::explorer_view {
namespace {

namespace fs = std::filesystem;

// A folder with a plain file, an archive named in capitals, a file whose
// name only contains an archive's, and a git repository with one commit.
class ExplorerRootProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quibra-roots-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer, so tmpl holds the real folder name only after
    // this call.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir = tmpl;
    fs::create_directories(dir / "pack/docs");
    std::ofstream(dir / "pack/doc.txt") << "d";
    std::ofstream(dir / "pack/docs/in.txt") << "i";
    std::ofstream(dir / "note.txt") << "n";
    std::ofstream(dir / "x.zip.txt") << "x";
    fs::create_directories(dir / "repo/src");
    std::ofstream(dir / "repo/src/main.c") << "int main;";
    // Points git's home at the temporary folder and turns the system configuration off, so the
    // machine's own settings there do not affect the commit. The commit therefore has to bring its
    // own user name and email.
    const std::string env = "HOME='" + dir.string() + "' GIT_CONFIG_NOSYSTEM=1 ";
    // zip runs from inside pack so that entries are stored as doc.txt and docs, without a leading
    // pack/. The steps are joined by &&, so one failing makes the whole script return nonzero.
    const std::string script = "cd '" + dir.string() + "/pack' && zip -qr ../pack.ZIP doc.txt docs && cd ../repo && " +
                               env + "git init -q && " + env + "git add . && " + env +
                               "git -c user.name=t -c user.email=t@t commit -qm one";
    ASSERT_EQ(std::system(script.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A listing that fails comes back as one name in angle brackets, so the comparison fails with
  // the error in its output. The names are sorted because the expected lists are alphabetical.
  static std::vector<std::string> names(const ProbedExplorerRoot& probed) {
    std::vector<std::string> out;
    auto listed = probed.vfs->read_dir(probed.inner_root);
    if (!listed) return {"<" + listed.error().message + ">"};
    for (const auto& entry : *listed)
      if (entry) out.push_back(entry->name);
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

TEST_F(ExplorerRootProbe, LocationsBecomeFolderRootsOrSayWhyNot) {
  const std::string zip = (dir / "pack.ZIP").string();
  const std::string repo = (dir / "repo").string();
  struct Case {
    fs::path typed;
    // On success: the root, the selected file, whether rows have host paths
    // and the names the root lists.
    std::optional<fs::path> root;
    std::optional<fs::path> select;
    bool host_root = false;
    std::vector<std::string> listed;
    std::string error;  // on failure: the message's start
  } cases[] = {
      {dir / "pack", dir / "pack", std::nullopt, true, {"doc.txt", "docs"}},
      {dir / "note.txt", dir, dir / "note.txt", true, {"note.txt", "pack", "pack.ZIP", "repo", "x.zip.txt"}},
      {dir / "pack.ZIP", fs::path(zip + "!/"), std::nullopt, false, {"doc.txt", "docs"}},
      {dir / "x.zip.txt", dir, dir / "x.zip.txt", true, {"note.txt", "pack", "pack.ZIP", "repo", "x.zip.txt"}},
      {fs::path(zip + "!/docs"), fs::path(zip + "!/docs"), std::nullopt, false, {"in.txt"}},
      {fs::path(repo + "@HEAD:src"), fs::path(repo + "@HEAD:src"), std::nullopt, false, {"main.c"}},
      {fs::path(zip + "!/doc.txt"), {}, {}, false, {}, zip + "!/doc.txt is not a folder"},
      {fs::path(repo + "@HEAD:src/main.c"), {}, {}, false, {}, repo + "@HEAD:src/main.c is not a folder"},
      {dir / "missing", {}, {}, false, {}, "cannot open " + (dir / "missing").string() + ": "},
      {fs::path(zip + "!/gone"), {}, {}, false, {}, "cannot open " + zip + "!/gone: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.string());
    const ProbeResult got = probe_explorer_root(c.typed);
    // A case without a root expects failure, and only the start of the message is compared: what
    // follows "cannot open" comes from the filesystem layer.
    if (!c.root) {
      ASSERT_FALSE(got) << got->root;
      EXPECT_THAT(got.error(), ::testing::StartsWith(c.error));
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->root, *c.root);
    EXPECT_EQ(got->select, c.select);
    EXPECT_EQ(got->host_root, c.host_root);
    EXPECT_EQ(got->metadata.kind, core::vfs::EntryKind::Folder);
    // Checks that the derived location and the derived text agree: for pack.ZIP both have to read
    // as the archive's path followed by !/.
    EXPECT_EQ(got->root_location.to_string(), c.root->string());
    EXPECT_EQ(names(*got), c.listed);
  }
}

// Mounting alone neither moves to the parent folder nor sets a selection; both belong to
// probe_explorer_root.
TEST_F(ExplorerRootProbe, TheBareMountKeepsAFileAsItIs) {
  auto got = mount_explorer_root(core::vfs::VfsPath::local(dir / "note.txt"), dir / "note.txt");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->metadata.kind, core::vfs::EntryKind::File);
  EXPECT_EQ(got->root, dir / "note.txt");
  EXPECT_FALSE(got->select);
}

TEST(ExplorerRoots, AGivenSideReplacesAndAMissingOneKeeps) {
  const ExplorerRoots current{fs::path("/a"), fs::path("/b")};
  EXPECT_EQ(merge_explorer_roots(current, {fs::path("/c"), std::nullopt}), (ExplorerRoots{fs::path("/c"), fs::path("/b")}));
  EXPECT_EQ(merge_explorer_roots(current, {std::nullopt, fs::path("/d")}), (ExplorerRoots{fs::path("/a"), fs::path("/d")}));
  EXPECT_EQ(merge_explorer_roots({std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}), (ExplorerRoots{}));
}

TEST(ExplorerRoots, TheQuietFilterDimsHiddenEntriesAndHonoursIgnoreFiles) {
  const core::filter::FileFilter filter = quiet_filter();
  EXPECT_TRUE(filter.ignore_vcs());
  EXPECT_TRUE(filter.ignore_hidden());
  core::vfs::VfsMetadata file;
  file.kind = core::vfs::EntryKind::File;
  // .env is filtered as a hidden name, while an ordinary source file passes.
  EXPECT_TRUE(filter.file_filtered(".env", ".env", file));
  EXPECT_FALSE(filter.file_filtered("src/main.c", "main.c", file));
}

}  // namespace
}  // namespace quibra::ui::explorer_view
