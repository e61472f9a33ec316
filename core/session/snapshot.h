#pragma once
// The immutable picture of a session the coordinator publishes after every
// batch of changes. Readers on any thread take the latest one without a lock
// and keep it, with the model it shares, alive for as long as they hold it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/model.h"
#include "core/text/snapshot.h"
#include "core/vfs/vfs.h"

namespace quibra::core::coordinator::snapshot {

using model::FileAlignId;
using model::FileId;
using model::SideId;

using Texts = std::shared_ptr<const std::vector<std::string>>;

// The session's loading stage.
struct LoadProgress {
  // No model yet: the first scan runs.
  struct Scanning {};
  struct Ready {
    std::shared_ptr<const model::Session> session;
    std::shared_ptr<const align::SessionStatuses> statuses;
  };
  struct Failed {
    std::shared_ptr<const std::string> reason;
  };

  std::variant<Scanning, Ready, Failed> value;

  bool scanning() const { return std::holds_alternative<Scanning>(value); }
  const Ready* ready() const { return std::get_if<Ready>(&value); }
  const Failed* failed() const { return std::get_if<Failed>(&value); }
};

// What one compared side allows, as its provider reports it.
struct SideCaps {
  Texts notes = std::make_shared<const std::vector<std::string>>();
  vfs::VfsCaps caps;
};

// A side's compared root as its provider knows it; empty until the session
// knows its roots.
struct SidePlace {
  std::filesystem::path root;
  vfs::SharedVfs vfs;
};

struct FilterTally {
  uint64_t files = 0;
  uint64_t folders = 0;
  bool operator==(const FilterTally&) const = default;
};

// The comparison passes' work still to do; the debug picture repeats it.
struct WorkCounts {
  uint32_t phalanx_queued = 0;     // refinement windows waiting or running
  uint32_t phalanx_running = 0;    // refinement jobs running
  uint32_t rearguard_queued = 0;   // content verification waiting, all three queues
  uint32_t rearguard_running = 0;  // verification batches running
  // Queued in this round: since the count waiting was last 0.
  uint32_t phalanx_round = 0;
  uint32_t rearguard_round = 0;
  uint32_t outrider_pending = 0;   // move detection: queued reads, plus 1 while a step runs or is wanted
  uint32_t outrider_skipped = 0;   // candidates left out by the read budget or a stop
  bool outrider_limited = false;   // the pair limit left pairs unscored
  bool operator==(const WorkCounts&) const = default;
};

using ContentKey = std::pair<SideId, FileId>;

struct SessionSnapshot {
  LoadProgress load;
  std::array<SidePlace, 2> places;
  std::array<SideCaps, 2> side_caps;
  Texts warnings = std::make_shared<const std::vector<std::string>>();
  // Per side, the files the interface opened and has not closed.
  std::array<std::set<FileId>, 2> open_files;
  // Everything the content hosts hold, each at its current revision.
  std::map<ContentKey, content::ContentSnapshot> contents;
  uint64_t generation = 0;       // the first publish is 1
  uint64_t swap_generation = 0;  // odd: the sides are exchanged against the start
  std::array<FilterTally, 2> filter_tallies{};
  uint32_t folders_listed = 0;
  uint32_t folders_pending = 0;  // the frontier plus the folders being listed
  std::array<uint32_t, 2> files_listed{};
  bool scan_done = false;
  WorkCounts work;

  // Before the first publish: scanning, both places an empty root on the local disk.
  static SessionSnapshot initial();

  // Whether the pair statuses are final: the model is loaded, the scan has
  // ended, and no content verification or move detection is left that could
  // still change a status. Refinement of open pairs changes only their text
  // rows, so it does not count.
  bool statuses_final() const;

  // None when the hosts do not hold the file.
  std::optional<content::ContentSnapshot> content(SideId side, FileId file) const;
  // The pairings of the files with unsaved edits; files without a pairing,
  // or unknown to `session`, are left out.
  std::set<FileAlignId> dirty_pairs(const model::Session& session) const;
};

}  // namespace quibra::core::coordinator::snapshot
