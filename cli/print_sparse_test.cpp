// Printed verdicts for large sparse files: judged by their data, not by
// hashing their holes.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "cli/test_capture.h"
#include "core/compare/scan.h"
#include "core/vfs/test_sparse_file.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::cli {
namespace print_sparse_cases {

using testing::Captured;
using testing::run_captured;

// The operand is 64 bits wide before the shift, since the result, 68,719,476,736, does not fit in
// 32 bits.
constexpr uint64_t kBig = uint64_t{64} << 30;

class PrintSparse : public ::testing::Test {
 protected:
  core::testing::TempDir dir;

  // The verdicts here rely on holes being visible. An empty probe of 1 MiB finds out whether they
  // are, and a skip at this point keeps the test body from running.
  void SetUp() override {
    make("probe", 1 << 20, {});
    if (!core::testing::reports_holes(dir / "probe")) GTEST_SKIP() << "the file system reports no holes";
  }
  // Data is a list of offsets with the bytes to put there; the rest up to len stays a hole. A
  // failed assertion leaves this helper but not its caller, so the test is marked failed and goes
  // on.
  void make(const std::string& rel, uint64_t len, const std::vector<std::pair<uint64_t, std::string>>& data) {
    ASSERT_TRUE(core::testing::write_sparse(dir / rel, len, data));
  }
  Captured print(const std::string& left, const std::string& right) {
    return run_captured({"--print", (dir / left).native(), (dir / right).native()}, dir.path());
  }
};

TEST_F(PrintSparse, TwoFilesOf64GiB) {
  struct Case {
    const char* what;
    uint64_t right_len;
    std::vector<std::pair<uint64_t, std::string>> right_data;
    const char* status;
  };
  // Holes read as zeros, so written zeros equal a hole although the two files are laid out
  // differently. A single byte of length is a difference even when both files are all hole.
  const Case cases[] = {
      {"both holes", kBig, {}, "identical"},
      {"one byte near the end", kBig, {{kBig - 4096, "x"}}, "different"},
      {"zeros written near the end", kBig, {{kBig - 4096, std::string(4096, '\0')}}, "identical"},
      {"one byte longer", kBig + 1, {}, "different"},
  };
  make("l/a.img", kBig, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make("r/b.img", c.right_len, c.right_data);
    const Captured r = print("l/a.img", "r/b.img");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The one status fills both places, as the root takes the status of its only pair.
    EXPECT_EQ(r.out, fmt::format("l/ <> r/  [{0}]\n  a.img <> b.img  [{0}]\n", c.status));
  }
}

// Paired sparse files are compared, unpaired ones still hashed: a renamed
// one is found as moved, a changed one is not.
TEST_F(PrintSparse, FoldersWithSparsePairsAndASparseRename) {
  // The extra 1 MiB leaves room for the few bytes of data while the holes still come to more than
  // kSparseHoles.
  const uint64_t len = core::scan::kSparseHoles + (1 << 20);
  make("l/same.img", kBig, {{1 << 30, "data"}});
  make("r/same.img", kBig, {{1 << 30, "data"}});
  make("l/changed.img", kBig, {{1 << 30, "data"}});
  // Same length and same data offset as its partner, with only the last letter changed, so just
  // reading the data can tell them apart.
  make("r/changed.img", kBig, {{1 << 30, "date"}});
  make("l/old.img", len, {{4096, "moved along"}});
  make("r/new.img", len, {{4096, "moved along"}});
  const Captured r = print("l", "r");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "l/ <> r/  [different]\n"
            "  changed.img  [different]\n"
            "  old.img <> new.img  [moved]\n"
            "  same.img  [identical]\n");
}

}  // namespace print_sparse_cases
}  // namespace quibra::cli
