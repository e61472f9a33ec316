// Which commands' buttons say how far their value reaches, and the lines
// they say it with.
#include <gtest/gtest.h>

#include "ui/chrome/value_scope.h"

namespace quibra::ui::value_scope {
namespace {

// Pairs each kind of match with a near miss. "view.image_diff.cycle" and "session.refresh" are
// exact entries, so "view.image_diff.off" and "session.refresh_all" must have no scope.
TEST(ValueScopes, CommandsMapByExactIdThenByPrefixInOrder) {
  using enum ValueScope;
  struct Case {
    const char* id;
    // nullopt stands for a command without a scope and is compared like a value, so a row can
    // demand that nothing matches.
    std::optional<ValueScope> scope;
  };
  // The "view.matching_items." rows sit beside a "view.matching." row to show that the two
  // families keep separate scopes.
  const Case cases[] = {
      {"view.matching_items.more", MatchingItems}, {"view.matching.menu", Matching},
      {"view.matching_items.menu", MatchingItems}, {"view.sort.descending", Sort},
      {"view.layout.list", ViewLayout},            {"editor.soft_wrap.toggle", SoftWrap},
      {"view.image_diff.cycle", ImageDiff},        {"view.image_diff.off", std::nullopt},
      {"session.refresh", Comparison},             {"session.refresh_all", std::nullopt},
      {"session.swap_sides", Comparison},          {"session.filter.menu", Comparison},
      {"view.zoom_in", AllWindows},                {"view.zoom_reset", AllWindows},
      {"editor.monospace_names.toggle", AllWindows}, {"editor.highlight.view.off", AllWindows},
      {"editor.dim_scope.lines", AllWindows},      {"editor.inline_diff.chars", AllWindows},
      {"editor.gutter.toggle", AllWindows},        {"editor.whitespace.toggle", AllWindows},
      {"editor.cycle_highlight_mode", AllWindows}, {"view.text.menu", std::nullopt},
  };
  // The id is streamed into the failure text because the compared scopes alone would not tell
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(control_scope(c.id), c.scope) << c.id;
}

// Covers a tab-level scope with no origin and with each of the four origins, then the two wide
// scopes, whose line must stay the same whatever origin is passed.
TEST(ValueScopes, LinesByScopeAndOrigin) {
  using enum ValueScope;
  struct Case {
    ValueScope scope;
    std::optional<ValueOrigin> origin;
    const char* line;
  };
  // The reset hint is expected for OpenedFrom, Remembered and SetInTab, and absent for Profile and
  // for no origin.
  const Case cases[] = {
      {Sort, std::nullopt, "This tab, and the default for new tabs"},
      {Sort, ValueOrigin::Profile, "This tab, and the default for new tabs — now from the comparison's profile"},
      {Matching, ValueOrigin::OpenedFrom,
       "This tab, and the default for new tabs — now from the tab it was opened from (View: Reset Tab to Defaults)"},
      {ImageDiff, ValueOrigin::Remembered,
       "This tab, and the default for new tabs — now remembered for this comparison (View: Reset Tab to Defaults)"},
      {MatchingItems, ValueOrigin::SetInTab,
       "This tab, and the default for new tabs — now set in this tab (View: Reset Tab to Defaults)"},
      {Comparison, ValueOrigin::SetInTab, "Every tab of this comparison"},
      {AllWindows, ValueOrigin::Profile, "Every window"},
      {AllWindows, std::nullopt, "Every window"},
  };
  for (const Case& c : cases) EXPECT_EQ(scope_line(c.scope, c.origin), c.line);
}

}  // namespace
}  // namespace quibra::ui::value_scope
