#pragma once
// Whether the folders of restored tabs are still there, without letting a
// dead mount or an unplugged disk hold the caller: each folder is probed on
// a thread of its own, a few at a time, and what has not answered within
// the limit counts as unreachable.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quibra::app::root_check {

struct RootState {
  enum class Kind : std::uint8_t { Reachable, Missing, Unreachable };
  Kind kind = Kind::Reachable;
  std::string reason;  // the error's text, for Unreachable

  static RootState reachable() { return {}; }
  static RootState missing() { return {Kind::Missing, {}}; }
  static RootState unreachable(std::string reason) { return {Kind::Unreachable, std::move(reason)}; }
  bool operator==(const RootState&) const = default;
};

inline constexpr const char* kNoAnswer = "no answer in time";
inline constexpr std::size_t kBatch = 4;
inline constexpr const char* kProbeThreadName = "quibra-probe";

// A probe function shared by its threads. It also knows which paths have a
// thread out that has not answered: a path is never probed twice at once,
// so a dead mount leaves one hung thread, not one per look at it.
class Prober {
 public:
  using Probe = std::function<RootState(const std::filesystem::path&)>;
  explicit Prober(Probe probe) : probe_(std::move(probe)) {}

  RootState probe(const std::filesystem::path& path) const { return probe_(path); }
  // Marks the path as probed; false when a thread for it is still out.
  bool claim(const std::filesystem::path& path);
  void release(const std::filesystem::path& path);
  std::size_t in_flight() const;

 private:
  Probe probe_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> in_flight_;
};

// One state per root, in the order of `roots`. Waits at most about `limit`
// per batch of four. A root whose earlier probe is still out is unreachable
// at once.
std::vector<RootState> check_roots(const std::vector<std::filesystem::path>& roots,
                                   const std::shared_ptr<Prober>& prober, std::chrono::milliseconds limit);

// The one prober of the local disk, shared by every caller.
std::shared_ptr<Prober> disk_prober();
// Reads the metadata of the path's host file (the archive of an archive
// location, the repository of a revision); may block as long as the file
// system does.
RootState probe_disk(const std::filesystem::path& path);

}  // namespace quibra::app::root_check
