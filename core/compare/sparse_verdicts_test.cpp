// Large sparse pairs judged by comparing their files instead of hashing their
// holes, where the caller keeps no digest of them.
#include <gtest/gtest.h>

#include "base/hash.h"
#include "core/compare/align.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_sparse_file.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::align {
namespace sparse_verdict_cases {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kBig = 64 * kGiB;

void make_sparse(const std::filesystem::path& p, uint64_t len,
                 const std::vector<std::pair<uint64_t, std::string>>& data = {}) {
  ASSERT_TRUE(testing::write_sparse(p, len, data));
}

using testing::reports_holes;

PioneerOutcome pioneer(const testing::TempDir& dir, PairVerdicts verdicts) {
  auto out = run_pioneer_paired({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, dir / "l", dir / "r",
                                filter::FileFilter::shared_empty(), true, std::nullopt, base::CancellationToken(),
                                verdicts);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return std::move(*out);
}

const model::FileStat* file_named(const model::SessionSide& side, std::string_view name) {
  for (const model::FileStat& f : side.files)
    if (f.name == name) return &f;
  return nullptr;
}

// Every pair of 64 GiB: hashing any of them would read or hash 64 GiB of zeros.
TEST(SparseVerdicts, PairsOfLargeSparseFilesAreComparedNotHashed) {
  testing::TempDir dir;
  make_sparse(dir / "l/holes", kBig);
  make_sparse(dir / "r/holes", kBig);
  if (!reports_holes(dir / "l/holes")) GTEST_SKIP() << "the file system reports no holes";
  const std::string block(4096, 'd');
  std::string changed = block;
  changed[2000] = 'e';
  make_sparse(dir / "l/inside", kBig, {{kGiB, block}});
  make_sparse(dir / "r/inside", kBig, {{kGiB, changed}});
  make_sparse(dir / "l/zeros", kBig);
  make_sparse(dir / "r/zeros", kBig, {{kBig - 4096, std::string(4096, '\0')}});
  make_sparse(dir / "l/last", kBig);
  make_sparse(dir / "r/last", kBig, {{kBig - 1, "x"}});
  make_sparse(dir / "l/sizes", kBig);
  make_sparse(dir / "r/sizes", kBig + 1);
  // A sparse file against one without holes of the same length and bytes.
  make_sparse(dir / "l/small", 8 << 20, {{0, std::string(8 << 20, 'w')}});
  make_sparse(dir / "r/small", 8 << 20, {{0, std::string(8 << 20, 'w')}});

  const PioneerOutcome o = pioneer(dir, PairVerdicts::SparseCompared);
  EXPECT_TRUE(o.errors.empty());
  Settled settled = unreadable_settled(o.session, o.unreadable);
  settled.merge(compared_settled(o.session, o.compared));
  const SessionStatuses st = compute_statuses_with_overrides(o.session, settled);
  std::map<std::string, std::string> got;
  for (const model::FileAlign& a : o.session.file_aligns) {
    const model::FileStat& l = o.session.sides[0].file(*a.sides[0]);
    const model::FileStat& r = o.session.sides[1].file(*a.sides[1]);
    got[l.name] = model::pair_status_word(st.files[a.id.index()]);
    // A small file is still hashed as it was; a large sparse one is not.
    EXPECT_EQ(l.digest.has_value(), l.name == "small") << l.name;
    EXPECT_EQ(r.digest.has_value(), r.name == "small") << r.name;
  }
  const std::map<std::string, std::string> want{{"holes", "identical"}, {"inside", "different"},
                                                {"zeros", "identical"}, {"last", "different"},
                                                {"sizes", "different"}, {"small", "identical"}};
  EXPECT_EQ(got, want);
  // The pair of different sizes needed no compare.
  EXPECT_EQ(o.compared.size(), 4u);
}

// A sparse file no pair judges is hashed after all, to the digest the scan
// gives it when every file is hashed: move detection and caches compare it.
TEST(SparseVerdicts, AnUnpairedSparseFileKeepsItsDigest) {
  testing::TempDir dir;
  const uint64_t len = scan::kSparseHoles + 4096;
  make_sparse(dir / "l/gone", len, {{1000, "a byte or two"}});
  make_sparse(dir / "r/kept", len, {{1000, "a byte or two"}});
  if (!reports_holes(dir / "l/gone")) GTEST_SKIP() << "the file system reports no holes";
  const PioneerOutcome compared = pioneer(dir, PairVerdicts::SparseCompared);
  const PioneerOutcome hashed = pioneer(dir, PairVerdicts::Digests);
  EXPECT_TRUE(compared.compared.empty());
  for (size_t side = 0; side < 2; ++side) {
    const model::FileStat* a = file_named(compared.session.sides[side], side == 0 ? "gone" : "kept");
    const model::FileStat* b = file_named(hashed.session.sides[side], side == 0 ? "gone" : "kept");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->digest.has_value());
    EXPECT_EQ(a->digest, b->digest);
  }
  std::string whole(len, '\0');
  whole.replace(1000, 13, "a byte or two");
  EXPECT_EQ(base::to_hex(*file_named(compared.session.sides[0], "gone")->digest), base::to_hex(base::blake3(whole)));
}

// A side that fails its compare is named in the errors and its pair is never identical.
TEST(SparseVerdicts, AFileThatShrankBeforeItsCompareIsNamedAndItsPairDifferent) {
  testing::TempDir dir;
  make_sparse(dir / "l/f", kBig);
  make_sparse(dir / "r/f", kBig);
  if (!reports_holes(dir / "l/f")) GTEST_SKIP() << "the file system reports no holes";
  // The right file loses its last byte whenever it is opened, after it was
  // listed at its full length.
  struct ShrinkingFs final : testing::FaultyFs {
    base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override {
      std::filesystem::resize_file(p, kBig - 1);
      return FaultyFs::open_read(p);
    }
  };
  auto out = run_pioneer_paired({vfs::LocalFs::arc(), std::make_shared<ShrinkingFs>()}, dir / "l", dir / "r",
                                filter::FileFilter::shared_empty(), true, std::nullopt, base::CancellationToken(),
                                PairVerdicts::SparseCompared);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->errors.size(), 1u);
  EXPECT_NE(out->errors[0].find("shrank"), std::string::npos) << out->errors[0];
  EXPECT_EQ(out->unreadable[1].size(), 1u);
  const SessionStatuses st =
      compute_statuses_with_overrides(out->session, unreadable_settled(out->session, out->unreadable));
  EXPECT_EQ(st.files[0], PairStatus::Different);
}

}  // namespace sparse_verdict_cases
}  // namespace quibra::core::align
