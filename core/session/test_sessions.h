#pragma once
// Sessions for the coordinator's tests, scanned from real folders.
#include <gtest/gtest.h>

#include <string>

#include "core/compare/align.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::testing {

// Both sides scanned and paired as a session's first scan does.
inline align::PioneerOutcome pioneer(const TempDir& left, const TempDir& right,
                                     const filter::FileFilterConfig& config = {}) {
  auto f = filter::FileFilter::compile(config);
  EXPECT_TRUE(f.has_value());
  auto out = align::run_pioneer_paired({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, left.path(), right.path(),
                                       std::make_shared<const filter::FileFilter>(std::move(*f)), false,
                                       std::nullopt);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return std::move(*out);
}

// The pairing name: the left item's, else the right item's.
inline std::string pair_name(const model::Session& s, model::FileAlignId id) {
  const auto& a = s.file_align(id);
  return a.sides[0] ? s.sides[0].file(*a.sides[0]).name : s.sides[1].file(*a.sides[1]).name;
}
inline std::string pair_name(const model::Session& s, model::FolderAlignId id) {
  const auto& a = s.folder_align(id);
  return a.sides[0] ? s.sides[0].folder(*a.sides[0]).name : s.sides[1].folder(*a.sides[1]).name;
}

}  // namespace quibra::core::testing
