/*
 * Works out the next value of a view option from its present value and a request code. The
 * functions read and change no state: UiRoot's handlers pass in the value of the tab or the
 * settings and store what comes back. A code that a function does not know gives nullopt, which
 * those handlers take as no change. The wording for a finished conversion is made here too.
 */
#include "ui/frame/view_transitions.h"

#include "fmt/format.h"

namespace quibra::ui::view_transitions {

std::optional<MatchingContent> next_matching_content(MatchingContent now, uint8_t request) {
  using M = MatchingDisplaySetting;
  const auto context = [](uint8_t lines) { return MatchingContent{M::Preview, lines}; };
  switch (request) {
    case 0:
      return MatchingContent{M::Show, now.lines};
    case 1:
      return MatchingContent{M::Collapse, now.lines};
    case 2:
      if (now.mode == M::Show) return now;
      if (now.mode == M::Collapse || now.lines < 3) return context(3);
      if (now.lines < 20) return context(20);
      return MatchingContent{M::Show, now.lines};
    case 3:
      if (now.mode == M::Collapse) return now;
      // Counts between the fixed steps go down to the next one: 50 gives 20, 20 gives 3, and 3
      // folds away.
      if (now.mode == M::Show || now.lines >= 21) return context(20);
      if (now.lines >= 4) return context(3);
      // One to three lines, and no context at all, fold away.
      return MatchingContent{M::Collapse, now.lines};
    default:
      return std::nullopt;
  }
}

std::optional<MatchingItemsDisplaySetting> next_matching_items(MatchingItems now, uint8_t request) {
  using M = MatchingItemsDisplaySetting;
  switch (request) {
    case 0:
      return M::Show;
    case 1:
      return M::Collapse;
    case 2:
      return M::DifferencesOnly;
    case 3:
      return now.mode == M::DifferencesOnly ? M::Collapse : M::Show;
    case 4:
      switch (now.mode) {
        case M::Show:
          return M::Collapse;
        case M::Preview:
          // A preview with context still has lines to lose and goes to Collapse first; one without
          // context skips that step.
          return now.context ? M::Collapse : M::DifferencesOnly;
        case M::Collapse:
        case M::DifferencesOnly:
          return M::DifferencesOnly;
      }
      // Reached only if the mode holds a value outside the enum.
      return M::DifferencesOnly;
    default:
      return std::nullopt;
  }
}

std::optional<ViewColumns> next_columns(ViewColumns now, uint8_t request) {
  switch (request) {
    case 0:
      return ViewColumns{!now.size, now.modified};
    case 1:
      return ViewColumns{now.size, !now.modified};
    case 2:
      // Repeating this visits all four states: both, modified only, none, size only, and both
      // again.
      return ViewColumns{!now.modified, now.size};
    default:
      return std::nullopt;
  }
}

std::optional<HighlightMode> next_highlight(HighlightMode now, uint8_t request) {
  constexpr uint8_t kModes = 3;
  if (request < kModes) return HighlightMode(request);
  const uint8_t at = uint8_t(now);
  // A stored value outside the three modes starts again at 0 instead of being carried on.
  if (request == 3) return HighlightMode(at < kModes ? (at + 1) % kModes : 0);
  if (request == 4) return at == 0 ? HighlightMode(1) : HighlightMode(0);
  return std::nullopt;
}

std::optional<ImageDiffSetting> next_image_mode(ImageDiffSetting now, uint8_t request) {
  using I = ImageDiffSetting;
  switch (request) {
    case 0:
      return now == I::Off ? I::HeatMap : now == I::HeatMap ? I::OnionSkin : I::Off;
    case 1:
      return I::Off;
    case 2:
      return I::HeatMap;
    case 3:
      return I::OnionSkin;
    default:
      return std::nullopt;
  }
}

std::string conversion_outcome(size_t lines) {
  if (lines == 0) return "Nothing to convert: the file is already so";
  if (lines == 1) return "Converted 1 line";
  return fmt::format("Converted {} lines", lines);
}

}  // namespace quibra::ui::view_transitions
