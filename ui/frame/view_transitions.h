#pragma once
// How a view-option request changes a tab's value: matching content and
// matching items, the columns, the highlight mode and the image mode. Pure
// rules, one per request byte; the frame applies what they give.
#include <cstdint>
#include <optional>
#include <string>

#include "app/settings.h"
#include "ui/shell/typography.h"

namespace quibra::ui::view_transitions {

using app::settings::HighlightMode;
using app::settings::ImageDiffSetting;
using app::settings::MatchingDisplaySetting;
using app::settings::MatchingItemsDisplaySetting;

// Matching content: shown whole, collapsed, or with `lines` of context
// around each difference (the preview mode).
struct MatchingContent {
  MatchingDisplaySetting mode = MatchingDisplaySetting::Show;
  uint8_t lines = 3;
  bool operator==(const MatchingContent&) const = default;
};

// Request bytes: 0 show all, 1 collapse, 2 more context, 3 less context;
// none for the menu (4) and for bytes out of range.
std::optional<MatchingContent> next_matching_content(MatchingContent now, uint8_t request);

// Matching items: the mode and whether its preview shows context.
struct MatchingItems {
  MatchingItemsDisplaySetting mode = MatchingItemsDisplaySetting::Show;
  bool context = false;
  bool operator==(const MatchingItems&) const = default;
};
// Request bytes: 0 show all, 1 collapse, 2 differences only, 3 more
// context, 4 less context; none for the menu (5) and out of range. The new
// mode comes without context.
std::optional<MatchingItemsDisplaySetting> next_matching_items(MatchingItems now, uint8_t request);

// Request bytes: 0 toggles the size column, 1 the modified column, 2 cycles
// both (both, modified only, none, size only, both).
std::optional<ViewColumns> next_columns(ViewColumns now, uint8_t request);

// Request bytes 0 to 2 set the mode with that number; 3 cycles through the
// three; 4 toggles the first two, anything but the first giving the first.
std::optional<HighlightMode> next_highlight(HighlightMode now, uint8_t request);

// Request bytes: 0 cycles off, heat map, onion skin; 1 to 3 name a mode.
std::optional<ImageDiffSetting> next_image_mode(ImageDiffSetting now, uint8_t request);

// The application log's line after a conversion that changed `lines` lines.
std::string conversion_outcome(size_t lines);

}  // namespace quibra::ui::view_transitions
