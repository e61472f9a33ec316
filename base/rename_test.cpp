/*
 * Checks that both rename forms refuse a taken name and leave both files as they were, and how the
 * fallback treats links and folders. The files live in temporary folders that are removed when
 * their guard goes out of scope.
 */
#include "base/rename.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quibra::base {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    // mkdtemp writes the final name over the X's, so it needs a writable string rather than a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "quibra-rename-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& text) const {
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(path_ / name) << text;
    return path_ / name;
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Rename = int (*)(const fs::path&, const fs::path&);

// Both forms keep what is at the new name and move what is free to move.
TEST(RenameNoReplace, NeverReplacesInEitherForm) {
  // A fresh folder per form: the first pass moves "a" away and takes "c".
  for (Rename rename : {&rename_noreplace, &rename_noreplace_fallback}) {
    Folder f;
    auto a = f.write("a", "mine");
    auto b = f.write("b", "theirs");
    EXPECT_EQ(rename(a, b), EEXIST);
    EXPECT_EQ(read(a), "mine");
    EXPECT_EQ(read(b), "theirs");
    EXPECT_EQ(rename(a, f / "c"), 0);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read(f / "c"), "mine");
    EXPECT_EQ(rename(f / "missing", f / "d"), ENOENT);
  }
}

// The fallback links a link itself, and cannot take a folder safely.
TEST(RenameNoReplace, FallbackMovesLinksAndRefusesFolders) {
  Folder f;
  f.write("target", "t");
  fs::create_symlink("target", f / "link");
  EXPECT_EQ(rename_noreplace_fallback(f / "link", f / "moved"), 0);
  EXPECT_TRUE(fs::is_symlink(f / "moved"));
  EXPECT_EQ(fs::read_symlink(f / "moved"), "target");
  // symlink_status looks at the link itself; a following check would call a dangling leftover link
  // missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(f / "link")));

  fs::create_directory(f / "dir");
  EXPECT_EQ(rename_noreplace_fallback(f / "dir", f / "elsewhere"), EOPNOTSUPP);
  EXPECT_TRUE(fs::is_directory(f / "dir"));
  EXPECT_EQ(rename_noreplace(f / "dir", f / "elsewhere"), 0);
  EXPECT_TRUE(fs::is_directory(f / "elsewhere"));
}

}  // namespace
}  // namespace quibra::base
