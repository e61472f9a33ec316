#include "core/vfs/same_bytes.h"

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "core/vfs/known_zeros.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_sparse_file.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/zero_runs.h"

namespace quibra::core::vfs {
namespace same_bytes_cases {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kTiB = uint64_t{1} << 40;

// A file of any length held as its holes and a few written bytes: zeros
// everywhere but at `bytes`. It hands out holes as the local disk's stream
// does, and counts what it was asked to read outside them.
class SparseStandIn final : public ByteStream, public content::KnownZeros {
 public:
  // The holes must be sorted and end within `len`. With tells_holes false the stream still has its
  // holes, but known_zeros() answers 0 and they can only be read.
  SparseStandIn(uint64_t len, content::ZeroRuns holes, std::map<uint64_t, char> bytes, bool tells_holes = true)
      : len_(len), holes_(std::move(holes)), bytes_(std::move(bytes)), tells_(tells_holes) {}

  base::IoResult<size_t> read(std::span<std::byte> buf) override {
    if (fail_at_ && at_ >= *fail_at_) return base::io_error(base::IoErrorKind::Other, "the disk went away");
    uint64_t n = std::min<uint64_t>(buf.size(), len_ - at_);
    // A read stops at the edge of a hole or of data and never covers both. This keeps data_read
    // exact, and a caller that wants more has to ask again.
    if (const uint64_t hole = in_hole(); hole > 0) {
      n = std::min(n, hole);
    } else {
      for (const content::ZeroRun& h : holes_)
        if (h.start > at_) {
          n = std::min(n, h.start - at_);
          break;
        }
      data_read += n;
    }
    std::memset(buf.data(), 0, n);
    for (auto it = bytes_.lower_bound(at_); it != bytes_.end() && it->first < at_ + n; ++it)
      buf[it->first - at_] = std::byte(it->second);
    at_ += n;
    return static_cast<size_t>(n);
  }
  uint64_t known_zeros() override { return tells_ ? in_hole() : 0; }
  void pass(uint64_t n) override { at_ += std::min(n, known_zeros()); }
  uint64_t zeros_in_all() override {
    uint64_t n = 0;
    for (const content::ZeroRun& h : holes_) n += h.end - h.start;
    return tells_ ? n : 0;
  }

  uint64_t data_read = 0;
  std::optional<uint64_t> fail_at_;

 private:
  uint64_t in_hole() const {
    // Hole ends are exclusive: a hole {10, 20} leaves 5 bytes at offset 15 and none at 20.
    for (const content::ZeroRun& h : holes_)
      if (h.start <= at_ && at_ < h.end) return h.end - at_;
    return 0;
  }
  uint64_t len_;
  content::ZeroRuns holes_;
  std::map<uint64_t, char> bytes_;
  bool tells_;
  uint64_t at_ = 0;
};

// Holes everywhere but the blocks at `data` (offset, length).
content::ZeroRuns holes_around(uint64_t len, std::vector<std::pair<uint64_t, uint64_t>> data) {
  // The blocks must come sorted and disjoint. For len 100 and blocks {10, 5} and {15, 5} the holes
  // are {0, 10} and {20, 100}; the two checks keep out empty holes between touching blocks and at
  // either end.
  content::ZeroRuns out;
  uint64_t at = 0;
  for (const auto& [start, n] : data) {
    if (start > at) out.push_back({at, start});
    at = start + n;
  }
  if (at < len) out.push_back({at, len});
  return out;
}

TEST(SameBytes, TerabyteStandInsAreJudgedByTheirDataAlone) {
  const uint64_t end_block = kTiB - 4096;
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> left_data, right_data;
    std::map<uint64_t, char> left_bytes, right_bytes;
    bool same;
    uint64_t left_read, right_read;
  };
  // A block without entries in the byte map is data that holds zeros. With data in different
  // places, the left first reads 4,096 bytes against the right's hole, then both read one step of
  // 1 MiB from kGiB + 4096: the left's other 4,096 data bytes and the right's 8,192. The holes
  // that follow inside that step are read too, but data_read does not count them.
  const Case cases[] = {
      {"both one hole", {}, {}, {}, {}, true, 0, 0},
      {"zeros written against a hole", {}, {{end_block, 4096}}, {}, {}, true, 0, 4096},
      {"one byte near the end against a hole", {}, {{end_block, 4096}}, {}, {{kTiB - 1, 'x'}}, false, 0, 4096},
      {"the same data block", {{kGiB, 4096}}, {{kGiB, 4096}}, {{kGiB + 9, 'q'}}, {{kGiB + 9, 'q'}}, true, 4096, 4096},
      {"a byte that differs inside shared data", {{kGiB, 4096}}, {{kGiB, 4096}}, {{kGiB + 9, 'q'}},
       {{kGiB + 9, 'r'}}, false, 4096, 4096},
      // The second block is never read: the first difference ends it.
      {"a difference before more data", {{kGiB, 4096}, {2 * kGiB, 4096}}, {{kGiB, 4096}, {2 * kGiB, 4096}},
       {{kGiB, 'a'}}, {{kGiB, 'b'}}, false, 4096, 4096},
      {"data in different places, all zeros", {{kGiB, 8192}}, {{kGiB + 4096, 8192}}, {}, {}, true, 8192, 8192},
      {"the same byte in data at different places", {{kGiB, 8192}}, {{kGiB + 4096, 8192}}, {{kGiB + 5000, 'z'}},
       {{kGiB + 5000, 'z'}}, true, 8192, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseStandIn l(kTiB, holes_around(kTiB, c.left_data), c.left_bytes);
    SparseStandIn r(kTiB, holes_around(kTiB, c.right_data), c.right_bytes);
    const SameBytes got = same_bytes(l, r, kTiB, {"l", "r"});
    ASSERT_TRUE(got.has_value()) << got.error().error.message;
    EXPECT_EQ(*got, c.same);
    EXPECT_EQ(l.data_read, c.left_read);
    EXPECT_EQ(r.data_read, c.right_read);
    // Swapped, the verdict is the same.
    SparseStandIn l2(kTiB, holes_around(kTiB, c.left_data), c.left_bytes);
    // A fresh pair is needed because the first compare moved l and r on. A SameBytes that holds an
    // error is unequal to a bool, so the next line also catches failures.
    SparseStandIn r2(kTiB, holes_around(kTiB, c.right_data), c.right_bytes);
    EXPECT_EQ(same_bytes(r2, l2, kTiB, {"r", "l"}), c.same);
  }
}

// A stream that cannot tell its holes is read whole, and still compared.
TEST(SameBytes, StreamsThatKnowNoHolesAreReadToTheirEnd) {
  // Gives three full 1 MiB steps and one of 17 bytes. The byte that may differ is the very last
  // one, so both runs read to the end.
  const uint64_t len = 3 * kMiB + 17;
  for (const bool differ : {false, true}) {
    SparseStandIn l(len, {}, {{len - 1, 'e'}}, false);
    SparseStandIn r(len, holes_around(len, {{0, 4096}}), {{len - 1, differ ? 'f' : 'e'}}, false);
    EXPECT_EQ(same_bytes(l, r, len, {"l", "r"}), !differ);
    // Checked for l alone: r is read as far, but data_read leaves out the part in its hole.
    EXPECT_EQ(l.data_read, len);
  }
}

TEST(SameBytes, AFileThatIsNotItsListedLengthOrFailsIsNamed) {
  const uint64_t len = 10 * kMiB;
  struct Case {
    const char* what;
    uint64_t left_len, right_len;
    bool right_fails;
    size_t side;
    const char* message;
  };
  // In the first case the holes end at len - 4101 for r and len - 4096 for l. After 5 bytes of r's
  // data against l's hole, both are asked for 4,096 and r gives 4,091, so the reported end is len
  // - 5 = 10485755.
  const Case cases[] = {
      {"shorter", len, len - 5, false, 1, "failed to compare r: it shrank during the scan from its listed 10485760 "
                                          "bytes to 10485755"},
      {"longer", len + 1, len, false, 0,
       "failed to compare l: it grew during the scan beyond its listed 10485760 bytes"},
      {"unreadable", len, len, true, 1, "failed to compare r: the disk went away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Data at the end, so that the ends are met by reading.
    SparseStandIn l(c.left_len, holes_around(c.left_len, {{c.left_len - 4096, 4096}}), {});
    SparseStandIn r(c.right_len, holes_around(c.right_len, {{c.right_len - 4096, 4096}}), {});
    if (c.right_fails) r.fail_at_ = len - 4096;
    const SameBytes got = same_bytes(l, r, len, {"l", "r"});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().side, c.side);
    EXPECT_EQ(got.error().error.message, c.message);
  }
}

TEST(SameBytes, ACancelledCompareEndsInterrupted) {
  SparseStandIn l(kTiB, {}, {}, false), r(kTiB, {}, {}, false);
  base::CancellationToken cancel;
  // Set before the start, so the first turn ends the compare before a byte of the two terabyte
  // streams is read.
  cancel.cancel();
  const SameBytes got = same_bytes(l, r, kTiB, {"l", "r"}, &cancel);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().error.kind, base::IoErrorKind::Interrupted);
}

// Real sparse files of 64 GiB through the local disk: nothing but their
// written blocks is read, or the test would read 128 GiB of zeros.
TEST(SameBytes, SparseFilesOnTheLocalDisk) {
  testing::TempDir dir;
  constexpr uint64_t kLen = 64 * kGiB;
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this lambda
  // returns a path.
  auto make = [&](const std::string& name, uint64_t len, const std::vector<std::pair<uint64_t, std::string>>& data) {
    EXPECT_TRUE(testing::write_sparse(dir / name, len, data));
    return dir / name;
  };
  const uint64_t mid = 32 * kGiB, last = kLen - 4096;
  std::string block(4096, 'm'), other = block;
  other[100] = 'n';
  const auto hole = make("hole", kLen, {});
  if (!testing::reports_holes(hole)) GTEST_SKIP() << "the file system reports no holes";
  struct Case {
    const char* what;
    std::filesystem::path left, right;
    bool same;
  };
  const Case cases[] = {
      {"identical holes", hole, make("hole2", kLen, {}), true},
      {"the same block mid-way", make("mid", kLen, {{mid, block}}), make("mid2", kLen, {{mid, block}}), true},
      {"a byte that differs inside data", make("mid3", kLen, {{mid, block}}), make("mid4", kLen, {{mid, other}}),
       false},
      {"a hole against written zeros", hole, make("zeros", kLen, {{last, std::string(4096, '\0')}}), true},
      {"a hole against one written byte near the end", hole, make("byte", kLen, {{kLen - 2, "x"}}), false},
  };
  const LocalFs disk(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SameBytes got = same_bytes(disk, c.left, disk, c.right, kLen);
    ASSERT_TRUE(got.has_value()) << got.error().error.message;
    EXPECT_EQ(*got, c.same);
  }
  const SameBytes gone = same_bytes(disk, hole, disk, dir / "missing", kLen);
  ASSERT_FALSE(gone.has_value());
  // The left file opens, so the missing right one is named, and the message carries its path.
  EXPECT_EQ(gone.error().side, 1u);
  EXPECT_NE(gone.error().error.message.find("missing"), std::string::npos);
}

}  // namespace same_bytes_cases
}  // namespace quibra::core::vfs
