#pragma once
// Tab captions as styled text: one or two lines naming what a tab shows and,
// for two sides, the part of their paths that tells them apart. Tabs of one
// window that read alike get a coloured tag naming the nearest folder where
// their paths differ. Drawing and the six tag colours are the tab strip's.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/vfs/vfs_path.h"

namespace quibra::app::tab_caption {

// One side's location as a caption sees it.
struct SidePath {
  // From the root: "/" for the root folder, ".." for a parent step, names as
  // valid UTF-8; "." dropped. Inside a revision or an archive, the inner
  // components follow those of the repository or archive file.
  std::vector<std::string> segments;
  // The last git revision the location names; none for a working folder.
  std::optional<std::string> revision;

  static SidePath from_host(std::string_view location);
  static SidePath from_vfs(const core::vfs::VfsPath& path);
  bool operator==(const SidePath&) const = default;
};

struct CompareInput {
  SidePath left;
  SidePath right;
};
struct ExploreInput {
  std::optional<SidePath> left;
  std::optional<SidePath> right;
};
struct SettingsInput {};
struct RepositoryInput {
  std::optional<std::string> select;
  SidePath path;
};
using CaptionInput = std::variant<CompareInput, ExploreInput, SettingsInput, RepositoryInput>;

enum class SegmentStyle : uint8_t { Name, Detail, Arrow, Tag, TagSeparator };

inline constexpr uint8_t kTagColours = 6;

struct Segment {
  std::string text;
  SegmentStyle style = SegmentStyle::Name;
  uint8_t colour = 0;  // 0 to 5, for a Tag only

  bool operator==(const Segment& o) const {
    return text == o.text && style == o.style && (style != SegmentStyle::Tag || colour == o.colour);
  }
};
std::ostream& operator<<(std::ostream& os, const Segment& s);

struct CaptionLine {
  std::vector<Segment> segments;
  bool detail = false;  // false for the name line

  // A plain line of one Name segment.
  static CaptionLine name(std::string text);
  // A detail line: left, "↔", right.
  static CaptionLine pair(std::string left, std::string right);
  bool operator==(const CaptionLine&) const = default;
};

struct TabCaption {
  std::vector<CaptionLine> lines;  // one or two
  bool operator==(const TabCaption&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TabCaption& c);

TabCaption caption(const CaptionInput& input);
TabCaption two_sides(const SidePath& left, const SidePath& right);
// The captions of one window's tabs in tab order, tagged where they read alike.
std::vector<TabCaption> window_captions(const std::vector<CaptionInput>& inputs);

// The depth (1 the last element, 2 the one before, ...) at which two segment
// lists are told apart, at least 2; see two_sides.
size_t distinguishing_depth(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace quibra::app::tab_caption
