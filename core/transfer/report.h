#pragma once
// What a running transfer job tells the one who started it: the changes it
// made on disk, delivered in batches to a sink.
#include <cstdint>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "core/vfs/vfs.h"

namespace quibra::core::transfer {

// The end of a transfer a path lies on.
enum class End : uint8_t { Source = 0, Destination = 1 };

// One change a job made on disk.
struct Change {
  // A folder a copy run created.
  struct FolderMade {
    std::filesystem::path path;
    bool operator==(const FolderMade&) const = default;
  };
  // A file or link written into place at `to`, from `from`.
  struct Landed {
    std::filesystem::path to;
    std::filesystem::path from;
    bool operator==(const Landed&) const = default;
  };
  // An item trashed or deleted, or a moved source removed.
  struct Removed {
    End end = End::Source;
    std::filesystem::path path;
    bool operator==(const Removed&) const = default;
  };
  // An item moved by renaming.
  struct Moved {
    std::filesystem::path from;
    std::filesystem::path to;
    bool operator==(const Moved&) const = default;
  };
  // Folder modification times restored at the end of a copy run.
  struct TimesSet {
    std::vector<std::pair<std::filesystem::path, vfs::SystemTime>> folders;
    bool operator==(const TimesSet&) const = default;
  };

  std::variant<FolderMade, Landed, Removed, Moved, TimesSet> value;
  bool operator==(const Change&) const = default;
};

// One delivery: the changes since the previous one, and whether it is the job's last.
struct Report {
  std::vector<Change> changes;
  bool last = false;
  bool operator==(const Report&) const = default;
};

// Receives a job's reports. Once deliver answers false the job drops every
// later report instead of delivering it.
class JobSink {
 public:
  virtual ~JobSink() = default;
  virtual bool deliver(Report report) = 0;
};

}  // namespace quibra::core::transfer
