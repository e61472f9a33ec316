#pragma once
// quibc --print: compare two folders (or two files) in one pass of the
// comparison core and write the paired tree with its statuses.
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/compare/filter_config.h"
#include "core/compare/model.h"
#include "core/compare/outrider_eager.h"

namespace quibra::cli::print {

// One status per folder pairing and per file pairing, by pairing id.
struct PairStatuses {
  const base::ChunkedTable<core::model::PairStatus>& folders;
  const base::ChunkedTable<core::model::PairStatus>& files;
};

// Move-pass limits when --all-moves is not given.
inline constexpr uint64_t kMoveReadBudget = 256ull << 20;
inline constexpr uint64_t kMovePairBudget = 1'000'000;

// What the move pass may spend, and how alike two files must be.
core::outrider::EagerSettings move_settings(const core::filter::FileFilterConfig& config, bool all_moves);

struct FilterFailed {
  std::string text;
};
struct ScanFailed {
  std::string text;
};
// Standard output refused the text or took part of it.
struct WriteFailed {
  std::string text;
};
struct Done {};
using Outcome = std::variant<FilterFailed, ScanFailed, WriteFailed, Done>;

// For a program that exits right after printing: the comparison's tables are
// then left to the exit instead of being freed one by one, which on a large
// comparison took longer than writing its tree. Freed by default.
void keep_tables_until_exit();

// Warnings go to `err` before anything is written to `out`.
Outcome print_paired_tree(const core::filter::FileFilterConfig& filter, const std::filesystem::path& left,
                          const std::filesystem::path& right, bool all_moves, std::FILE* out = stdout,
                          std::FILE* err = stderr);

// The root line, then every pairing below it, depth first.
std::string render_paired_tree(const core::model::Session& session, PairStatuses statuses);

// Appends the lines of the children of `pairing`, indented two spaces per depth.
void render_folder_children(std::string& out, const core::model::Session& session, PairStatuses statuses,
                            core::model::FolderAlignId pairing, size_t depth);

}  // namespace quibra::cli::print
