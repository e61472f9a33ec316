/*
 * Table tests for the two path helpers, each row giving the inputs and the expected answer.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <string>

namespace quibra::base {
namespace {

TEST(Absolutize, LexicalCleaning) {
  struct AbsCase {
    std::filesystem::path cwd, path, want;
  };
  // Rows with cwd "." stay relative: with no root to stop at, surplus ".." components are kept
  // instead of dropped.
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
  // Compares native strings because path equality works by components and would not notice a
  // doubled slash.
  for (const auto& c : cases)
    EXPECT_EQ(absolutize(c.cwd, c.path).native(), c.want.native()) << c.cwd << " + " << c.path;
}

TEST(HasLeadingComponents, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* prefix;
    bool leads;
  };
  // An empty prefix has no component to mismatch, so it leads any path. "/a/./b" does not start
  // with "/a/b" because "." counts as a component here.
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},
      {"/a/b/c", "/a/b/", true}, {"a/b", "/a", false},    {"/a/b", "", true},       {"/a/./b", "/a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_leading_components(c.path, c.prefix), c.leads) << c.path << " " << c.prefix;
}

}  // namespace
}  // namespace quibra::base
