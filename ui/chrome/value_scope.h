#pragma once
// How far a tool button's value reaches, and the tooltip line that says so:
// one tab (and the default for new ones), every tab of the comparison, or
// every window. A tab-level line also says where the value in force came
// from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quibra::ui::value_scope {

// The six tab-level scopes come first, in the order of a compare tab's
// view-value marks.
enum class ValueScope : uint8_t { Sort, ViewLayout, Matching, MatchingItems, SoftWrap, ImageDiff, Comparison, AllWindows };
// Where a tab-level value came from; the values of the compare tab's marks.
enum class ValueOrigin : uint8_t { Profile, OpenedFrom, Remembered, SetInTab };

std::optional<ValueScope> control_scope(std::string_view command);
bool tab_level(ValueScope scope);
std::string scope_line(ValueScope scope, std::optional<ValueOrigin> origin);

}  // namespace quibra::ui::value_scope
