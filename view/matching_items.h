#pragma once
// Runs of identical siblings shown as one collapsed row: which child of a
// folder pair is shown, which opens a run and which the run absorbs. Built
// for one projection and dropped with it.
#include <cstdint>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"

namespace quibra::view::matching_items {

using core::align::SessionStatuses;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::Session;

// In the order of the settings' choices. Not the fold elision mode, whose
// values run in another order.
enum class MatchingMode : uint8_t { Show = 0, Preview = 1, Collapse = 2, DifferencesOnly = 3 };

// Which children may be absorbed: identical ones, except the pairs with
// unsaved edits and every folder pair above them.
struct Absorbable {
  const SessionStatuses* statuses = nullptr;  // outlives the plan
  std::unordered_set<FileAlignId> kept_files;
  std::unordered_set<FolderAlignId> kept_ancestors;

  Absorbable(const Session& session, const SessionStatuses& statuses, std::unordered_set<FileAlignId> kept_files);

  // Identical, not kept, and for a folder nothing below it still pending.
  bool matches(AlignId child) const;
};

struct MatchingRun {
  std::vector<AlignId> members;  // display order, the first included
  FolderAlignId folder;
  uint32_t folder_count = 0;
  uint32_t file_count = 0;
  uint16_t depth = 0;
  bool operator==(const MatchingRun&) const = default;
};

// Show: emitted as usual; Run: the first member of a collapsed run, whose
// row takes its place; Absorbed: a later member, without a row.
class ChildRole {
 public:
  struct Show {
    bool operator==(const Show&) const = default;
  };
  struct Absorbed {
    bool operator==(const Absorbed&) const = default;
  };

  ChildRole() = default;
  ChildRole(MatchingRun run) : value_(std::move(run)) {}
  static ChildRole absorbed() {
    ChildRole r;
    r.value_ = Absorbed{};
    return r;
  }

  bool is_show() const { return std::holds_alternative<Show>(value_); }
  bool is_absorbed() const { return std::holds_alternative<Absorbed>(value_); }
  const MatchingRun* run() const { return std::get_if<MatchingRun>(&value_); }
  MatchingRun* run() { return std::get_if<MatchingRun>(&value_); }
  bool operator==(const ChildRole&) const = default;

 private:
  std::variant<Show, MatchingRun, Absorbed> value_;
};

struct MatchingPlan {
  Absorbable absorbable;
  std::unordered_set<AlignId> revealed_runs;  // first members of runs the user opened
  MatchingMode mode = MatchingMode::Preview;
  uint8_t context = 0;  // preview mode only

  // One role per child, in the children's order.
  std::vector<ChildRole> classify(std::span<const AlignId> children, FolderAlignId folder, uint16_t depth) const;
};

}  // namespace quibra::view::matching_items
