// Command tool buttons on a window of their own over the real shell: what
// state, icon and tooltip they take from the command, what a click runs,
// the keystroke form of a binding and the badge.
#include <gmock/gmock.h>

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/chrome/tool_button.h"
#include "ui/shell/assets.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using toolkit::Keystroke;

// Each row pairs a binding with its keystroke's text, or none where no keystroke comes out. The
// upper case 'F' has to come out as "f", and an empty binding has to behave like one of modifiers
// only.
TEST(ToolButtonKeystroke, BindingsInTheToolkitsForm) {
  struct Case {
    KeyBinding binding;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {chord("ctrl+shift+f"), "ctrl-shift-f"},
      {{{KeyToken::ctrl(), KeyToken::named("minus")}}, "ctrl--"},
      {{{KeyToken::ctrl(), KeyToken::named("plus")}}, "ctrl-+"},
      {chord("f5"), "f5"},
      {{{KeyToken::ctrl(), KeyToken::chr('F')}}, "ctrl-f"},
      {{{KeyToken::cmd(), KeyToken::chr('k')}}, "platform-k"},
      {{{KeyToken::ctrl(), KeyToken::shift()}}, std::nullopt},
      {{{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Keystroke> k = tool_button::keybinding_to_keystroke(c.binding);
    // Both sides are optionals, so a keystroke where none is expected fails just as a wrong text
    // does.
    EXPECT_EQ(k ? std::optional(k->text()) : std::nullopt, c.text) << (c.text ? *c.text : "none");
  }
}

// Counts the calls of disabled_counted, so that a test can tell whether the when-test was asked.
int when_calls = 0;
CommandState disabled_counted(const ActionContext&) {
  ++when_calls;
  return CommandState::Disabled;
}
CommandState hidden(const ActionContext&) { return CommandState::Hidden; }
ActionResult succeeds(ActionContext&) { return {}; }
// White space only, so the command's title has to show in its place.
CommandTooltip blank_tooltip(const ActionContext&) { return {"   ", std::nullopt}; }

// Puts a registry of five small commands behind the root view and shows one button at a time, each
// in its own window. `built` tells whether the last closure to run got a button, and `ran` lists
// the command ids that reached the history hook.
class ToolButtons : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    // The icons are drawn from the program's own files.
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    root.emplace(open());
    platform.run_until_idle();
    auto registry = std::make_shared<CommandRegistry>();
    for (CommandDescriptor d : std::initializer_list<CommandDescriptor>{
             {.id = "t.plain", .title = "T: Plain", .icon = CommandIcon::named("plus"), .action = succeeds},
             {.id = "t.disabled", .title = "T: Disabled", .icon = CommandIcon::named("plus"),
              .when = disabled_counted, .action = succeeds},
             {.id = "t.hidden", .title = "T: Hidden", .icon = CommandIcon::named("plus"), .when = hidden,
              .action = succeeds},
             {.id = "t.no_asset", .title = "T: No Asset", .icon = CommandIcon::named("no-such-icon"),
              .action = succeeds},
             {.id = "t.blank", .title = "T: Blank", .icon = CommandIcon::named("plus"), .action = succeeds,
              .tooltip = blank_tooltip},
         })
      ASSERT_TRUE(registry->register_command(d));
    // Swapped in once the root view is open and idle, since r() has no view to give before that.
    auto dispatcher = std::make_shared<ActionDispatcher>(registry);
    dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
    r().dispatcher = dispatcher;
    // The counter is a global and outlives a fixture, so each test starts it again from zero.
    when_calls = 0;
  }
  void TearDown() override {
    // The test's hold on the root view is dropped before the shell it runs on is torn down.
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // A window that shows one button of the root view.
  toolkit::Window& show(std::string command, ToolButtonOptions options = {}) {
    // The closure has its own copies of the command and the options, so it doesn't depend on
    // show's parameters, and it sets `built` each time it runs.
    const toolkit::WindowId id = application->open_window({}, [this, command, options](toolkit::Window& w) {
      std::optional<toolkit::AnyElement> b = r().command_tool_button(w, "probe", command, options);
      built = b.has_value();
      // The closure has to return an element, so an empty one takes the place of a refused button.
      return b ? std::move(*b) : toolkit::into_any(toolkit::div());
    });
    platform.run_until_idle();
    return *application->window(id);
  }
  // Moves to the middle of the element's bounds, then presses and lets go at the same point.
  // `path` joins element ids with a slash: the caller's id, then the button's own, as in
  // "probe/tool-button".
  void click(toolkit::Window& w, const std::string& path) {
    auto bounds = w.element_bounds(path);
    ASSERT_TRUE(bounds) << path;
    const toolkit::Point at{bounds->origin.x + bounds->size.width / 2, bounds->origin.y + bounds->size.height / 2};
    auto& pw = static_cast<toolkit::TestWindow&>(w.platform_window());
    pw.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    pw.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Rests the pointer 2 px inside the element and moves the test clock 10 ms past the tooltip's
  // delay. False means either that the path has no bounds or that no tooltip shows.
  bool tooltip_after_rest(toolkit::Window& w, const std::string& path) {
    auto bounds = w.element_bounds(path);
    if (!bounds) return false;
    auto& pw = static_cast<toolkit::TestWindow&>(w.platform_window());
    pw.simulate_input(toolkit::MouseMoveEvent{{bounds->origin.x + 2, bounds->origin.y + 2}, std::nullopt, {}});
    platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
    platform.run_until_idle();
    return w.tooltip_visible();
  }
  // The colour of the button's icon as last painted.
  std::optional<toolkit::Rgba> icon_colour(toolkit::Window& w) {
    // Takes the first SVG in the scene, which is enough because a window from show holds a single
    // button with a single glyph.
    for (const auto& item : static_cast<toolkit::TestWindow&>(w.platform_window()).last_scene().items())
      if (auto* svg = std::get_if<toolkit::SvgPaint>(&item.primitive)) return svg->color;
    return std::nullopt;
  }

  // Empty until SetUp opens the view, so r() may be used only after that.
  std::optional<toolkit::Entity<UiRoot>> root;
  std::vector<std::string> ran;
  bool built = false;
};

TEST_F(ToolButtons, UnknownHiddenAndAssetlessCommandsGiveNoButton) {
  const auto notices = r().unseen_notices;
  for (const char* id : {"t.unknown", "t.hidden", "t.no_asset"}) {
    show(id);
    EXPECT_FALSE(built) << id;
  }
  // The control case: a button does come out here, so the refusals above are due to the commands
  // and not to the fixture.
  show("t.plain");
  EXPECT_TRUE(built);
  EXPECT_EQ(r().unseen_notices, notices) << "no notice";
}

// The command's own test answers Disabled, so a button that can be clicked must come from the
// given state. That state governs only the button: the click makes the dispatcher ask the
// when-test itself, which takes the count from 0 to 1.
TEST_F(ToolButtons, AGivenEnabledStateBeatsTheWhenTestAndTheClickDispatches) {
  toolkit::Window& w = show("t.disabled", {.state = CommandState::Enabled});
  EXPECT_EQ(when_calls, 0) << "the given state is not asked again";
  click(w, "probe/tool-button");
  EXPECT_EQ(when_calls, 1) << "the click went to the dispatcher";
}

TEST_F(ToolButtons, ADisabledButtonsIconIsMutedUnlessItsColourIsGiven) {
  toolkit::Window& plain = show("t.plain");
  toolkit::Window& disabled = show("t.disabled");
  const toolkit::Rgba red = toolkit::Rgba::hex(0xff0000ff);
  toolkit::Window& coloured = show("t.disabled", {.color = red});
  const toolkit::Theme& theme = toolkit::theme::global(application->app()).active;
  EXPECT_EQ(icon_colour(disabled), theme.colors.muted_foreground);
  EXPECT_NE(icon_colour(plain), theme.colors.muted_foreground);
  EXPECT_EQ(icon_colour(coloured), red);
  // No click handler is attached to a disabled button, so the history hook hears nothing.
  click(disabled, "probe/tool-button");
  EXPECT_TRUE(ran.empty());
}

TEST_F(ToolButtons, NoClickShowsItsTooltipAndRunsNothingNoTooltipRunsAndShowsNone) {
  toolkit::Window& quiet = show("t.plain", {.no_click = true});
  click(quiet, "probe/tool-button");
  EXPECT_TRUE(ran.empty());
  // The tooltip hangs on the outer element, so the pointer rests on "probe" and not on the inner
  // button.
  EXPECT_TRUE(tooltip_after_rest(quiet, "probe"));
  toolkit::Window& bare = show("t.plain", {.no_tooltip = true});
  click(bare, "probe/tool-button");
  // Exactly one entry: the earlier click on the quiet button must not have added another.
  EXPECT_EQ(ran, std::vector<std::string>{"t.plain"});
  EXPECT_FALSE(tooltip_after_rest(bare, "probe"));
}

TEST_F(ToolButtons, ABlankTooltipShowsTheTitleAndRefreshShowsCtrlROnAnExplorerTab) {
  EXPECT_EQ(r().toolbar_command_tooltip("t.blank")->title, "T: Blank");
  EXPECT_FALSE(r().toolbar_command_tooltip("t.unknown"));
  // The shell's own commands for the refresh chord.
  r().dispatcher = std::make_shared<ActionDispatcher>(shell->get().commands);
  // The same command is asked for on two kinds of tab, first an explorer and then a comparison,
  // and only the key it shows may differ.
  const app::QuibraURI link{app::QuibraURI::Explore{folder("l"), folder("r")}};
  r().state.add_tab(link, app::SessionContext::from_uri(link));
  EXPECT_EQ(r().toolbar_command_tooltip("session.refresh")->keystroke, Keystroke::parse("ctrl-r"));
  const app::QuibraURI pair = compare("a", "b");
  r().state.add_tab(pair, app::SessionContext::from_uri(pair));
  EXPECT_EQ(r().toolbar_command_tooltip("session.refresh")->keystroke, Keystroke::parse("f5"));
}

// The zoom is passed in directly, so the numbers follow from z = 2: a minimum of 11 × 2 = 22 each
// way and a text size of 8 × 2 = 16.
TEST_F(ToolButtons, TheBadgeGrowsWithTheZoom) {
  const toolkit::WindowId id = application->open_window({}, [](toolkit::Window& w) {
    return tool_button::with_badge(w, toolkit::into_any(toolkit::div().id("base").size(toolkit::px(44))), "7", 2);
  });
  platform.run_until_idle();
  toolkit::Window& w = *application->window(id);
  const auto badge = w.element_bounds("tool-badge");
  ASSERT_TRUE(badge);
  // A lower bound and not an exact size, because padding and text may make the pill larger than
  // its minimum.
  EXPECT_GE(badge->size.width, 22);
  EXPECT_GE(badge->size.height, 22);
  // Stays 0 if no text "7" was painted, which fails the last check.
  float text_size = 0;
  for (const auto& item : static_cast<toolkit::TestWindow&>(w.platform_window()).last_scene().items())
    if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive); t && t->line->text == "7")
      text_size = t->line->font_size;
  EXPECT_EQ(text_size, 16);
}

}  // namespace
}  // namespace quibra::ui
