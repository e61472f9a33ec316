/*
 * Turns what a tab shows into one or two lines of styled text and marks tabs of one window that
 * read alike. SidePath::from_vfs flattens a location into segments; caption picks the lines by
 * input kind and hands two-sided inputs to two_sides. window_captions first captions each tab on
 * its own, then groups equal captions and, where tag_depth finds a side that tells a member apart,
 * has add_tag put a coloured folder name in front.
 */
#include "app/tab_caption.h"

#include <algorithm>

#include "base/hash.h"

namespace quibra::app::tab_caption {
namespace {

constexpr std::string_view kArrow = "\xE2\x86\x94";              // ↔
constexpr std::string_view kWorkingCopy = "working copy";
constexpr std::string_view kLongSeparator = "/\xE2\x80\xA6/";  // /…/

// Splits a path inside a revision or archive at its slashes. Empty parts and "." are dropped while
// ".." stays, so "src/./lib/" adds src and lib, and an empty path adds nothing.
void push_inner(std::vector<std::string>& out, std::string_view inner) {
  size_t at = 0;
  while (at <= inner.size()) {
    size_t slash = inner.find('/', at);
    if (slash == std::string_view::npos) slash = inner.size();
    std::string_view part = inner.substr(at, slash - at);
    if (!part.empty() && part != ".") out.push_back(core::vfs::lossy_text(part));
    at = slash + 1;
  }
}

std::string last_of(const std::vector<std::string>& s) { return s.empty() ? std::string() : s.back(); }

// The element at a depth (1 is the last), none beyond the start.
std::optional<std::string_view> at_depth(const std::vector<std::string>& s, size_t depth) {
  if (depth == 0 || depth > s.size()) return std::nullopt;
  return std::string_view(s[s.size() - depth]);
}

// Null for settings and for an explorer without a left side. The pointer leads into in, which must
// outlive its use.
const SidePath* primary_side(const CaptionInput& in) {
  if (const auto* c = std::get_if<CompareInput>(&in)) return &c->left;
  if (const auto* e = std::get_if<ExploreInput>(&in)) return e->left ? &*e->left : nullptr;
  if (const auto* r = std::get_if<RepositoryInput>(&in)) return &r->path;
  return nullptr;
}

const SidePath* secondary_side(const CaptionInput& in) {
  if (const auto* c = std::get_if<CompareInput>(&in)) return &c->right;
  if (const auto* e = std::get_if<ExploreInput>(&in)) return e->right ? &*e->right : nullptr;
  return nullptr;
}

// The tag depth against every other member's side, or none when one of them
// lacks a side or has the same one.
template <class Side>
std::optional<size_t> tag_depth(const std::vector<CaptionInput>& inputs, const std::vector<size_t>& group,
                                size_t member, Side side) {
  const SidePath* own = side(inputs[member]);
  if (!own) return std::nullopt;
  // Starts at 2 because depth 1 is the name the caption already shows, and grows to the largest
  // depth needed: /a/p/repo differs from /a/q/repo at 2 but from /b/p/repo only at 3, so it gets
  // 3.
  size_t depth = 2;
  for (size_t other : group) {
    if (other == member) continue;
    const SidePath* theirs = side(inputs[other]);
    if (!theirs || theirs->segments == own->segments) return std::nullopt;
    depth = std::max(depth, distinguishing_depth(own->segments, theirs->segments));
  }
  return depth;
}

void add_tag(CaptionLine& line, const std::vector<std::string>& s, size_t depth, std::vector<uint8_t>& used) {
  if (s.empty()) return;
  // Index of the tagged segment, or the first one when the path is shorter than depth.
  // /w/one/app/src has 5 segments, so depth 3 gives k = 2 and the tag "one".
  size_t k = s.size() < depth ? 0 : s.size() - depth;
  base::Fnv1a64 hash;
  // Hashes the whole path down to the tag, so folders of one name in different places can differ
  // in colour. The zero byte keeps "ab", "c" apart from "a", "bc".
  for (size_t i = 0; i <= k; ++i) {
    hash.update(s[i]);
    hash.update(std::string_view("\0", 1));
  }
  auto colour = static_cast<uint8_t>(hash.value() % kTagColours);
  // Steps past colours already given in this group, wrapping at six. The size test is what ends
  // the search once all six are taken; without it the loop would never stop.
  while (std::find(used.begin(), used.end(), colour) != used.end() && used.size() < kTagColours)
    colour = static_cast<uint8_t>((colour + 1) % kTagColours);
  used.push_back(colour);
  std::string separator = depth == 2 ? "/" : std::string(kLongSeparator);
  line.segments.insert(line.segments.begin(), {Segment{s[k], SegmentStyle::Tag, colour},
                                               Segment{std::move(separator), SegmentStyle::TagSeparator, 0}});
}

}  // namespace

SidePath SidePath::from_vfs(const core::vfs::VfsPath& path) {
  SidePath out;
  for (const core::vfs::VfsSegment& seg : path.segments()) {
    if (const auto* host = seg.as_host()) {
      for (const auto& part : host->path) {
        const std::string& text = part.native();
        // A trailing slash makes std::filesystem::path yield an empty last component.
        if (text.empty() || text == ".") continue;
        out.segments.push_back(text == "/" ? text : core::vfs::lossy_text(text));
      }
    } else if (const auto* rev = seg.as_revision()) {
      out.revision = rev->rev;
      push_inner(out.segments, rev->path);
    } else if (const auto* member = seg.as_archive()) {
      push_inner(out.segments, member->member);
    }
  }
  return out;
}

SidePath SidePath::from_host(std::string_view location) {
  return from_vfs(core::vfs::VfsPath::from_host(std::filesystem::path(std::string(location))));
}

std::ostream& operator<<(std::ostream& os, const Segment& s) {
  // Indexed by the enum's value, so the order must follow SegmentStyle.
  static constexpr const char* kStyles[] = {"Name", "Detail", "Arrow", "Tag", "TagSeparator"};
  os << kStyles[static_cast<int>(s.style)] << " \"" << s.text << "\"";
  if (s.style == SegmentStyle::Tag) os << " colour " << int{s.colour};
  return os;
}

std::ostream& operator<<(std::ostream& os, const TabCaption& c) {
  for (const CaptionLine& line : c.lines) {
    os << (line.detail ? "[detail:" : "[name:");
    for (const Segment& s : line.segments) os << " " << s << ";";
    os << "]";
  }
  return os;
}

CaptionLine CaptionLine::name(std::string text) { return {{Segment{std::move(text), SegmentStyle::Name, 0}}, false}; }

CaptionLine CaptionLine::pair(std::string left, std::string right) {
  return {{Segment{std::move(left), SegmentStyle::Detail, 0}, Segment{std::string(kArrow), SegmentStyle::Arrow, 0},
           Segment{std::move(right), SegmentStyle::Detail, 0}},
          true};
}

size_t distinguishing_depth(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t longest = std::max(a.size(), b.size());
  // A list too short for a depth counts as different from one that reaches it. The longest depth
  // is returned without a comparison, so equal lists end there too.
  for (size_t depth = 2; depth + 1 <= longest; ++depth)
    if (at_depth(a, depth) != at_depth(b, depth)) return depth;
  return std::max<size_t>(longest, 2);
}

// Different last elements become two name lines. With equal ones a detail line gives the
// difference: the revisions when the paths match throughout, otherwise the elements at the depth
// that sets the paths apart.
TabCaption two_sides(const SidePath& left, const SidePath& right) {
  std::string l = last_of(left.segments);
  std::string r = last_of(right.segments);
  if (l != r) return {{CaptionLine::name(std::move(l)), CaptionLine::name(std::move(r))}};
  if (left.segments == right.segments) {
    return {{CaptionLine::name(std::move(l)), CaptionLine::pair(left.revision.value_or(std::string(kWorkingCopy)),
                                                               right.revision.value_or(std::string(kWorkingCopy)))}};
  }
  size_t depth = distinguishing_depth(left.segments, right.segments);
  return {{CaptionLine::name(std::move(l)), CaptionLine::pair(std::string(at_depth(left.segments, depth).value_or("")),
                                                             std::string(at_depth(right.segments, depth).value_or("")))}};
}

TabCaption caption(const CaptionInput& input) {
  if (const auto* c = std::get_if<CompareInput>(&input)) return two_sides(c->left, c->right);
  if (const auto* e = std::get_if<ExploreInput>(&input)) {
    if (e->left && e->right) return two_sides(*e->left, *e->right);
    if (e->left || e->right) return {{CaptionLine::name(last_of((e->left ? e->left : e->right)->segments))}};
    return {{CaptionLine::name("Explorer")}};
  }
  if (std::holds_alternative<SettingsInput>(input)) return {{CaptionLine::name("Settings")}};
  // The one alternative left; another added to CaptionInput without a branch above would make
  // std::get throw here.
  const auto& repo = std::get<RepositoryInput>(input);
  TabCaption out{{CaptionLine::name(last_of(repo.path.segments))}};
  if (repo.select) out.lines.push_back({{Segment{*repo.select, SegmentStyle::Detail, 0}}, true});
  return out;
}

std::vector<TabCaption> window_captions(const std::vector<CaptionInput>& inputs) {
  std::vector<TabCaption> out;
  out.reserve(inputs.size());
  for (const CaptionInput& in : inputs) out.push_back(caption(in));
  std::vector<bool> handled(inputs.size(), false);
  for (size_t j = 0; j < inputs.size(); ++j) {
    if (handled[j]) continue;
    std::vector<size_t> group{j};
    handled[j] = true;
    for (size_t k = j + 1; k < inputs.size(); ++k) {
      // Both captions are still untagged here: tags go only to members of a finished group, and
      // their handled flags keep them out of later comparisons.
      if (!handled[k] && out[k] == out[j]) {
        group.push_back(k);
        handled[k] = true;
      }
    }
    if (group.size() < 2) continue;
    std::vector<uint8_t> used;
    for (size_t member : group) {
      // Each member chooses for itself: its primary side if that differs from all the others',
      // else the secondary side, else no tag.
      if (auto depth = tag_depth(inputs, group, member, primary_side)) {
        add_tag(out[member].lines[0], primary_side(inputs[member])->segments, *depth, used);
      } else if (auto depth2 = tag_depth(inputs, group, member, secondary_side)) {
        TabCaption& cap = out[member];
        // The right side's name has a line of its own only when the second line is not a detail
        // line; otherwise the tag goes on the first.
        CaptionLine& line = cap.lines.size() == 2 && !cap.lines[1].detail ? cap.lines[1] : cap.lines[0];
        add_tag(line, secondary_side(inputs[member])->segments, *depth2, used);
      }
    }
  }
  return out;
}

}  // namespace quibra::app::tab_caption
