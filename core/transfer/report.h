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

// One change a job made.
struct Change {
  // A folder or file made at a destination path.
  struct Created {
    std::filesystem::path path;
    bool folder = false;
    bool operator==(const Created&) const = default;
  };
  // A file that landed at `to`, copied from `from`.
  struct Copied {
    std::filesystem::path from;
    std::filesystem::path to;
    bool operator==(const Copied&) const = default;
  };
  struct Removed {
    std::filesystem::path path;
    bool destination = false;  // else on the source side
    bool operator==(const Removed&) const = default;
  };
  // A move within one volume.
  struct Renamed {
    std::filesystem::path from;
    std::filesystem::path to;
    bool operator==(const Renamed&) const = default;
  };
  // Folders whose modification times the job set, with those times.
  struct FolderTimes {
    std::vector<std::pair<std::filesystem::path, vfs::SystemTime>> folders;
    bool operator==(const FolderTimes&) const = default;
  };

  std::variant<Created, Copied, Removed, Renamed, FolderTimes> value;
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
