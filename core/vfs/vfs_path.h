#pragma once
// Locations: a place the user can compare or browse, as a chain of segments
// (a host path, then optionally a git revision, then any number of archive
// members). One text form is typed, stored and printed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace quibra::core::vfs {

// The text of bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// A name for a message: a hostile one may be any length, so a long one is
// cut at a character boundary and its length given.
std::string clipped_text(std::string_view name);

struct VfsSegment {
  // A path on the local disk.
  struct Host {
    std::filesystem::path path;
    bool operator==(const Host&) const = default;
  };
  // A git revision as typed (":" is the staged index) and a "/"-separated path
  // inside it, empty for its root.
  struct Revision {
    std::string rev;
    std::string path;
    bool operator==(const Revision&) const = default;
  };
  // A member of the archive that everything before this segment names; empty
  // for the archive's root.
  struct Archive {
    std::string member;
    bool operator==(const Archive&) const = default;
  };

  std::variant<Host, Revision, Archive> value;

  static VfsSegment host(std::filesystem::path path) { return {Host{std::move(path)}}; }
  static VfsSegment revision(std::string rev, std::string path) {
    return {Revision{std::move(rev), std::move(path)}};
  }
  static VfsSegment archive(std::string member) { return {Archive{std::move(member)}}; }

  const Host* as_host() const { return std::get_if<Host>(&value); }
  const Revision* as_revision() const { return std::get_if<Revision>(&value); }
  const Archive* as_archive() const { return std::get_if<Archive>(&value); }

  bool operator==(const VfsSegment&) const = default;
};

class VfsPath {
 public:
  VfsPath() = default;
  explicit VfsPath(std::vector<VfsSegment> segments) : segments_(std::move(segments)) {}

  // Reads a typed or stored path; what is not recognised as a revision or an
  // archive stays one host segment. Looks at the disk to decide.
  static VfsPath from_host(const std::filesystem::path& path);
  // One host segment, no parsing.
  static VfsPath local(std::filesystem::path path);

  const std::vector<VfsSegment>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }

  // The text form: "<host>", "@<rev>[:<path>]" ("@:" for the index), "!/<member>".
  std::string to_string() const;

  // `relative` inside the last segment.
  VfsPath join(const std::filesystem::path& relative) const;

  // One level up, with the name of the entry left behind (so a view can
  // select where it came from). None at the top.
  std::optional<std::pair<VfsPath, std::optional<std::string>>> above() const;

  bool operator==(const VfsPath&) const = default;

 private:
  std::vector<VfsSegment> segments_;
};

}  // namespace quibra::core::vfs

template <>
struct fmt::formatter<quibra::core::vfs::VfsPath> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const quibra::core::vfs::VfsPath& p, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(p.to_string(), ctx);
  }
};
