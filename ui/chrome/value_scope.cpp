/*
 * Maps a command id to the reach of the value it changes, and words that reach for a tooltip.
 * control_scope yields the scope that tab_level and scope_line take as input. Nothing here keeps
 * state: the result depends on the arguments and two constant tables alone.
 */
#include "ui/chrome/value_scope.h"

#include <array>
#include <utility>

namespace quibra::ui::value_scope {

std::optional<ValueScope> control_scope(std::string_view command) {
  using enum ValueScope;
  static constexpr std::array<std::pair<std::string_view, ValueScope>, 7> kExact{{
      {"session.refresh", Comparison},
      {"session.swap_sides", Comparison},
      {"session.filter.menu", Comparison},
      {"view.image_diff.cycle", ImageDiff},
      {"editor.soft_wrap.toggle", SoftWrap},
      {"editor.cycle_highlight_mode", AllWindows},
      {"editor.highlight_color.toggle", AllWindows},
  }};
  // In this order: "view.matching_items." must win over "view.matching".
  static constexpr std::array<std::pair<std::string_view, ValueScope>, 11> kPrefixes{{
      {"view.matching_items.", MatchingItems},
      {"view.matching.", Matching},
      {"view.layout.", ViewLayout},
      {"view.sort.", Sort},
      {"view.zoom", AllWindows},
      {"editor.highlight.", AllWindows},
      {"editor.monospace", AllWindows},
      {"editor.gutter.", AllWindows},
      {"editor.whitespace.", AllWindows},
      {"editor.dim_scope.", AllWindows},
      {"editor.inline_diff.", AllWindows},
  }};
  // An exact id must match whole: "session.refresh" has a scope, while "session.refresh_all" falls
  // through both tables to nullopt.
  for (const auto& [id, scope] : kExact)
    if (command == id) return scope;
  // A prefix without a closing dot also takes longer words: "view.zoom" covers "view.zoom_in" and
  // "view.zoom_reset".
  for (const auto& [prefix, scope] : kPrefixes)
    if (command.starts_with(prefix)) return scope;
  return std::nullopt;
}

// Rests on the enum's order, so a new tab-level scope must be declared before Comparison.
bool tab_level(ValueScope scope) { return scope < ValueScope::Comparison; }

std::string scope_line(ValueScope scope, std::optional<ValueOrigin> origin) {
  // The two wide scopes ignore the origin.
  if (scope == ValueScope::Comparison) return "Every tab of this comparison";
  if (scope == ValueScope::AllWindows) return "Every window";
  std::string line = "This tab, and the default for new tabs";
  if (!origin) return line;
  switch (*origin) {
    // Returns at once, so a profile's value gets no reset hint; the other origins break out to the
    // line that adds it.
    case ValueOrigin::Profile: return line + " — now from the comparison's profile";
    case ValueOrigin::OpenedFrom: line += " — now from the tab it was opened from"; break;
    case ValueOrigin::Remembered: line += " — now remembered for this comparison"; break;
    case ValueOrigin::SetInTab: line += " — now set in this tab"; break;
  }
  return line + " (View: Reset Tab to Defaults)";
}

}  // namespace quibra::ui::value_scope
