#pragma once
// One side's location field as drawn: how many characters the runs get, the
// tint behind the part that differs, the tooltips, and the root's texts cut
// into plain, chipped and underlined fragments.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/theme/color.h"
#include "ui/places/path_runs.h"

namespace quibra::ui {

// What the bar hands to one side's field.
struct LocationSide {
  PathRuns runs;
  // Before the field and after its change button: an explorer's own buttons.
  std::vector<toolkit::AnyElement> leading;
  std::vector<toolkit::AnyElement> trailing;
  // None while the side has no root yet.
  std::optional<std::string> root;
};

namespace location_bar {

inline constexpr const char* kPlaceholder = "Folder, archive (a.zip!/) or revision (repo@HEAD)…";

// The characters the runs may take in a field `width` pixels wide, never
// fewer than 12.
size_t max_chars(float width, float scale);

// The tint behind the differing middle, from the lightness of the theme's
// background: red on the left, green on the right, kept near the background
// so the text stays readable on it.
toolkit::Hsla middle_tint(size_t side, float background_lightness);

std::string path_tooltip(const std::optional<std::string>& root);
std::string_view change_tooltip(RootKind kind);

// A piece of a run's text and how it is drawn: as it stands, as chips (one
// label each) or with a wave under it.
struct Fragment {
  enum class Look : uint8_t { Plain, Chips, Wave };
  std::string text;
  Look look = Look::Plain;
  std::vector<std::string> chips;
  bool operator==(const Fragment&) const = default;
};
std::vector<Fragment> fragments(std::string_view text, char sep, bool show_whitespace);

}  // namespace location_bar
}  // namespace quibra::ui
