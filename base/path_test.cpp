#include "base/path.h"

#include <gtest/gtest.h>

#include <string>

namespace quibra::base {
namespace {

TEST(Absolutize, LexicalCleaning) {
  struct AbsCase {
    std::filesystem::path cwd, path, want;
  };
  const AbsCase cases[] = {
      {"/w", "a/../b/./c/", "/w/b/c/"},
      {"/w", "../../../..", "/"},
      {"/w", "/abs//x/./y/..", "/abs/x"},
      {"/w", "/", "/"},
      {"/w", ".", "/w"},
      {"/w", "./", "/w/"},
      {"/w/x", "..", "/w"},
      {"/", "..", "/"},
      {".", "a", "a"},
      {".", "../../a", "../../a"},
      {".", "../x/../y", "../y"},
      {".", "a/..", "."},
      {".", "a/../", "./"},
      {".", "..", ".."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(absolutize(c.cwd, c.path).native(), c.want.native()) << c.cwd << " + " << c.path;
}

}  // namespace
}  // namespace quibra::base
