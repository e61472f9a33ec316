/*
 * Checks that the holes of a sparse file are found, carried along with its mapped content and used
 * to index and hash it without reading them, with results equal to a plain read of every byte. The
 * fixture writes a file of a little over 64 MiB with three written stretches and takes its holes
 * from the file system; where none are reported, the tests that need them are skipped. The
 * remaining tests work on runs made by hand, for clipping and for the sparse hash.
 */
#include "core/vfs/zero_runs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::content {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A sparse file: written blocks at `data` (offset, bytes), holes between
// them, `len` bytes in all.
fs::path sparse_file(const TempDir& dir, const std::string& name, uint64_t len,
                     const std::vector<std::pair<uint64_t, std::string>>& data) {
  const fs::path p = dir.path() / name;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  // Setting the length before writing makes the whole file one hole; the writes at fixed offsets
  // then fill in their own blocks.
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(len)), 0);
  for (const auto& [at, bytes] : data)
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), ssize_t(bytes.size()));
  ::fsync(fd);
  ::close(fd);
  return p;
}

std::string whole(const fs::path& p) {
  // Reads through an ordinary stream, apart from any mapping, to give the reference the other ways
  // of reading are compared with.
  std::string out(fs::file_size(p), '\0');
  std::ifstream(p, std::ios::binary).read(out.data(), std::streamsize(out.size()));
  return out;
}

// Text with line feeds and a tab, a block long.
std::string block_of_lines(char c) {
  std::string b;
  while (b.size() < 4096) b += std::string(60, c) + (b.size() % 640 == 0 ? "\t\n" : "\n");
  // Cuts the last line short. The first line has 62 bytes with its tab and the next 66 have 61
  // each, 4088 together, so the block ends with 8 letters and no line feed.
  b.resize(4096);
  return b;
}

class SparseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    path = sparse_file(dir, "big.bin", kLen,
                       {{0, block_of_lines('a')}, {20 * kMiB, block_of_lines('b') + block_of_lines('c')},
                        {64 * kMiB, std::string(100, 'z') + "\n"}});
    const int fd = ::open(path.c_str(), O_RDONLY);
    holes = file_holes(fd, kLen);
    ::close(fd);
    // Skipping in SetUp keeps the test bodies from running, so they may rely on `holes` not being
    // empty.
    if (holes.empty()) GTEST_SKIP() << "the file system reports no holes";
  }
  // The last stretch written is 100 letters and a line feed at 64 MiB, so the file ends in data
  // and not in a hole.
  static constexpr uint64_t kLen = 64 * kMiB + 101;
  TempDir dir;
  fs::path path;
  ZeroRuns holes;
};

TEST_F(SparseFiles, HolesAreTheStretchesNeverWritten) {
  // Holds where the file system allocates in blocks of 4096 bytes: one block at the start, two at
  // 20 MiB.
  EXPECT_EQ(holes, (ZeroRuns{{4096, 20 * kMiB}, {20 * kMiB + 8192, 64 * kMiB}}));
  // Within a shorter length the runs end there.
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(file_holes(fd, 10 * kMiB), (ZeroRuns{{4096, 10 * kMiB}}));
  ::close(fd);
}

TEST_F(SparseFiles, OpeningIndexesAndHashesWithoutTouchingTheHoles) {
  auto content = FileContentReadonly::open(path);
  ASSERT_TRUE(content.has_value()) << content.error().message;
  ASSERT_EQ(content->bytes.kind(), ContentBytes::Kind::Mapped);
  EXPECT_EQ(zero_runs(content->bytes), holes);
  const std::string_view bytes = content->bytes.as_bytes();
  const base::Blake3Digest sparse = blake3_sparse(bytes, zero_runs(content->bytes));

  // Hardly a page of the holes was brought in: not by the index, not by the
  // hash (read-ahead around the written blocks may bring a few).
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident((bytes.size() + page - 1) / page);
  // Has to come before `whole` and the comparison of all bytes below, since both read the holes
  // and would bring their pages into memory.
  ASSERT_EQ(::mincore(const_cast<char*>(bytes.data()), bytes.size(), resident.data()), 0);
  // With pages of 4096 bytes the holes cover 5119 + 11262 = 16381 pages, and fewer than 1023 of
  // them may be resident. The lowest bit of each mincore byte tells whether the page is.
  size_t in_holes = 0, hole_pages = 0;
  for (const ZeroRun& h : holes)
    for (uint64_t p = h.start / page; p < h.end / page; ++p, ++hole_pages) in_holes += resident[p] & 1;
  EXPECT_LT(in_holes, hole_pages / 16) << in_holes << " of " << hole_pages << " hole pages resident";

  // Nothing differs from reading every byte.
  const std::string all = whole(path);
  ASSERT_EQ(bytes, all);
  EXPECT_EQ(sparse, base::blake3(all));
  const LineIndex read = LineIndex::of_bytes(all);
  EXPECT_EQ(std::vector(content->lines.starts().begin(), content->lines.starts().end()),
            std::vector(read.starts().begin(), read.starts().end()));
  EXPECT_EQ(content->lines.len(), read.len());
  EXPECT_EQ(content->lines.longest_line(), read.longest_line());
  EXPECT_TRUE(content->lines.may_have_tab());
}

TEST_F(SparseFiles, TheLocalStreamReadsHolesAsZeros) {
  auto stream = vfs::LocalFs::arc()->open_read(path);
  ASSERT_TRUE(stream.has_value());
  std::string got;
  std::vector<std::byte> buf(128 * 1024);
  for (;;) {
    auto n = (*stream)->read(buf);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    got.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  // Compared inside EXPECT_TRUE, so a mismatch prints the byte count rather than two texts of 64
  // MiB.
  EXPECT_TRUE(got == whole(path)) << got.size() << " bytes read";
}

TEST(ZeroRuns, AFileThatIsOneHoleIsOneLineOfZeros) {
  TempDir dir;
  const uint64_t len = 9 * kMiB + 3;
  const fs::path p = sparse_file(dir, "empty.bin", len, {});
  auto content = FileContentReadonly::open(p);
  ASSERT_TRUE(content.has_value());
  const ZeroRuns runs = zero_runs(content->bytes);
  if (runs.empty()) GTEST_SKIP() << "the file system reports no holes";
  // The run ends at the exact length of the file, three bytes past a MiB boundary, not at the end
  // of a block.
  EXPECT_EQ(runs, (ZeroRuns{{0, len}}));
  EXPECT_EQ(content->lines.line_count(), 1u);
  EXPECT_EQ(content->lines.len(), len);
  EXPECT_FALSE(content->lines.may_have_tab());
  EXPECT_EQ(blake3_sparse(content->bytes.as_bytes(), runs), base::blake3(std::string(len, '\0')));
}

TEST(ZeroRuns, BytesInMemoryKnowNoRuns) {
  EXPECT_TRUE(zero_runs(ContentBytes::buffer(std::string(64, '\0'))).empty());
  EXPECT_TRUE(zero_runs(ContentBytes{}).empty());
}

TEST(ZeroRuns, RunsWithinARangeAreClippedAndMoved) {
  const ZeroRuns runs{{10, 20}, {30, 40}, {50, 60}};
  struct Case {
    uint64_t start, end;
    ZeroRuns want;
  };
  // Runs and ranges are half-open. For 15..35 the run 10..20 is cut to 15..20 and moved to 0..5,
  // and 30..40 becomes 15..20; 20..30 merely touches two runs and yields nothing.
  const Case cases[] = {
      {0, 100, runs},
      {15, 35, {{0, 5}, {15, 20}}},
      {20, 30, {}},
      {35, 36, {{0, 1}}},
      {60, 70, {}},
      {0, 10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_within(runs, c.start, c.end), c.want) << c.start << ".." << c.end;
}

TEST(ZeroRuns, TheSparseHashFeedsZerosForTheRunsOnly) {
  // Runs that hold zeros hash as the bytes do, wherever they lie, and runs
  // past the end are cut there.
  std::string bytes(300 * 1024, '\0');
  // Every 997th byte gets a value from 1 to 251, so a run that covered one too many bytes would
  // change the digest.
  for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = char(i % 251 + 1);
  std::vector<ZeroRuns> cases;
  ZeroRuns between;
  // Each run fills the gap between two marked bytes without touching either: from 1 to 997 first,
  // then again 50 marks further on.
  for (size_t i = 0; i + 997 < bytes.size(); i += 997 * 50) between.push_back({i + 1, i + 997});
  cases.push_back(between);
  cases.push_back({{bytes.size() - 10, bytes.size() + 4096}});
  cases.push_back({});
  for (const ZeroRuns& runs : cases) {
    // Zeroing the runs first meets the condition blake3_sparse sets, that the runs really hold
    // zeros.
    std::string zeroed = bytes;
    for (const ZeroRun& r : runs)
      for (uint64_t i = r.start; i < std::min<uint64_t>(r.end, zeroed.size()); ++i) zeroed[i] = '\0';
    EXPECT_EQ(blake3_sparse(zeroed, runs), base::blake3(zeroed)) << runs.size() << " runs";
  }
}

}  // namespace
}  // namespace quibra::core::content
