// The registry and the dispatcher over small commands, run on a real root
// view: registration, the six steps of a dispatch and the effective bindings.
#include "ui/commands/registry.h"

#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"
#include "ui/commands/commands_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the small commands saw; actions are plain functions, so they tell
// the test through this.
struct Seen {
  int actions = 0;
  std::vector<ActionTriggerSource> when_sources;
};
// Shared by all tests here, since a plain function pointer cannot carry a counter; it must be
// reset before a dispatch whose counts are checked.
Seen seen;

ActionResult counted(ActionContext&) {
  ++seen.actions;
  return {};
}
ActionResult counted_failure(ActionContext&) {
  ++seen.actions;
  return std::unexpected(std::string("the disk is full"));
}
// Takes a raw number instead of a CommandState, so that a value outside the named ones, such as 9,
// can be returned too. The cast is well defined because the enum has uint8_t as its fixed
// underlying type.
template <uint8_t State>
CommandState answers(const ActionContext& c) {
  seen.when_sources.push_back(c.source);
  return static_cast<CommandState>(State);
}

TEST(CommandRegistry, ATakenIdIsRefusedAndTheFirstCommandStays) {
  CommandRegistry registry;
  ASSERT_TRUE(registry.register_command({.id = "tab.new", .title = "Tab: New", .action = counted}));
  ASSERT_TRUE(registry.register_command({.id = "app.about", .title = "Application: About", .action = counted}));
  // The different title lets the lookup below tell which of the two descriptors was kept.
  RegistryResult again = registry.register_command({.id = "tab.new", .title = "Tab: Other", .action = counted});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), (RegistryError{RegistryError::Kind::DuplicateCommandId, "tab.new"}));
  EXPECT_EQ(again.error().debug_text(), "DuplicateCommandId(\"tab.new\")");
  EXPECT_EQ(registry.find("tab.new")->title, "Tab: New");
  // Two ids, not three: the refused command left no second entry in the ordered list.
  EXPECT_THAT(registry.order(), ElementsAre("tab.new", "app.about"));
  // The ids were registered in the reverse of their alphabetical order, so this walk over the map
  // cannot pass by giving registration order.
  std::vector<std::string_view> by_id;
  for (const CommandDescriptor& d : registry.descriptors()) by_id.push_back(d.id);
  EXPECT_THAT(by_id, ElementsAre("app.about", "tab.new"));
  // A prefix of a registered id is not a match; lookups compare whole ids.
  EXPECT_EQ(registry.find("tab"), nullptr);
}

TEST(CommandRegistry, EffectiveBindingsAreTheOverrideListWheneverOneIsThere) {
  CommandRegistry registry;
  const std::vector<KeyBinding> defaults = ctrl_or_cmd("t");
  ASSERT_TRUE(registry.register_command({.id = "tab.new", .bindings = defaults, .action = counted}));
  ASSERT_TRUE(registry.register_command({.id = "tab.close", .bindings = ctrl_or_cmd("w"), .action = counted}));
  // One list equal to the defaults, one empty, and one for an id never registered. The last gives
  // no bindings at all, because the registry is asked before the map.
  const KeyBindingOverrides overrides{{"tab.new", defaults}, {"tab.close", {}}, {"gone", ctrl_or_cmd("g")}};
  EXPECT_EQ(registry.effective_bindings("gone", &overrides), std::nullopt);
  EXPECT_EQ(registry.effective_bindings("tab.new", &overrides), defaults);
  EXPECT_EQ(registry.effective_bindings("tab.close", &overrides), std::vector<KeyBinding>{});
  EXPECT_EQ(registry.effective_bindings("tab.close", nullptr), ctrl_or_cmd("w"));
  // Here the map exists but has no entry for "tab.close", which must fall back to the defaults
  // just as a null map does.
  const KeyBindingOverrides others{{"tab.new", {chord("ctrl+alt+n")}}};
  EXPECT_EQ(registry.effective_bindings("tab.close", &others), ctrl_or_cmd("w"));
  EXPECT_EQ(registry.effective_bindings("tab.new", &others), std::vector<KeyBinding>{chord("ctrl+alt+n")});
}

TEST(CommandIcons, AnAssetPathAsItIsAndANameThroughTheIconTable) {
  EXPECT_EQ(command_icon_path(CommandIcon::asset("icons/settings.svg")), "icons/settings.svg");
  EXPECT_EQ(command_icon_path(CommandIcon::named("plus")), "icons/plus.svg");
  EXPECT_EQ(command_icon_path(CommandIcon::named("no-such-icon")), std::nullopt);
}

// Sets up one command for each when-test answer tried, plus one whose action fails, and logs the
// history hook's calls in `hooked`.
class Dispatch : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    seen = {};
    install();
    root.emplace(open());
    // The dispatcher already shares this registry, so commands added now are found by later
    // dispatches. Elements of an initializer list are const, so each descriptor is copied in.
    for (const CommandDescriptor& d : std::initializer_list<CommandDescriptor>{
             {.id = "c.enabled", .when = answers<0>, .action = counted},
             {.id = "c.disabled", .when = answers<1>, .action = counted},
             {.id = "c.hidden", .when = answers<2>, .action = counted},
             {.id = "c.odd", .when = answers<9>, .action = counted},
             {.id = "c.failing", .when = answers<0>, .action = counted_failure},
         })
      ASSERT_TRUE(registry->register_command(d));
    dispatcher.set_history_hook([this](std::string_view id, ActionTriggerSource source) {
      hooked.emplace_back(std::string(id), source);
    });
  }
  void TearDown() override {
    // Reverse of SetUp: the root view was opened after the base fixture was ready, so it is let go
    // first.
    root.reset();
    ShellTest::TearDown();
  }
  DispatchOutcome dispatch(ActionTriggerSource source, std::string_view id) {
    // Starts as Menu so that a row with another source shows that the dispatcher overwrites it.
    ActionContext context{root->get(), root->get().settings, ActionTriggerSource::Menu};
    return dispatcher.dispatch(source, id, context);
  }

  // Non-const here so that SetUp can register, while the dispatcher sees it as const; declared
  // first because the dispatcher is initialised from it.
  std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
  ActionDispatcher dispatcher{registry};
  std::vector<std::pair<std::string, ActionTriggerSource>> hooked;
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(Dispatch, OnlyAnEnabledCommandRunsAndOnlyASuccessIsRecorded) {
  using enum ActionTriggerSource;
  struct Case {
    std::string_view id;
    ActionTriggerSource source;
    DispatchOutcome outcome;
    int actions;
    bool recorded;
  };
  // "c.odd" answers 9, which falls to the default branch of the switch and comes out as Hidden.
  // "c.failing" separates running from recording: its action counts 1, yet the hook stays silent.
  const Case cases[] = {
      {"c.unknown", Keyboard, {DispatchOutcome::Unknown, {}}, 0, false},
      {"c.disabled", Palette, {DispatchOutcome::Disabled, {}}, 0, false},
      {"c.hidden", Menu, {DispatchOutcome::Hidden, {}}, 0, false},
      {"c.odd", Pointer, {DispatchOutcome::Hidden, {}}, 0, false},
      {"c.failing", Keyboard, {DispatchOutcome::Failed, "the disk is full"}, 1, false},
      {"c.enabled", Palette, {DispatchOutcome::Done, {}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    seen = {};
    hooked.clear();
    EXPECT_EQ(dispatch(c.source, c.id), c.outcome);
    EXPECT_EQ(seen.actions, c.actions);
    if (c.recorded) {
      EXPECT_THAT(hooked, ElementsAre(std::pair(std::string(c.id), c.source)));
    } else {
      EXPECT_THAT(hooked, IsEmpty());
    }
    // The when-test already sees where the command came from.
    if (c.id != "c.unknown") {
      // An unknown id ends before any when-test, so it has no source to compare. For the others
      // the list must hold exactly one entry: the test is asked once per dispatch.
      EXPECT_THAT(seen.when_sources, ElementsAre(c.source));
    }
  }
}

TEST_F(Dispatch, ANewHookReplacesTheOldAndAnEmptyRegistryKnowsNothing) {
  std::vector<std::string> second;
  dispatcher.set_history_hook([&](std::string_view id, ActionTriggerSource) { second.emplace_back(id); });
  EXPECT_TRUE(dispatch(ActionTriggerSource::Menu, "c.enabled").done());
  EXPECT_THAT(hooked, IsEmpty());
  EXPECT_THAT(second, ElementsAre("c.enabled"));
  ActionDispatcher empty{std::make_shared<CommandRegistry>()};
  ActionContext context{root->get(), root->get().settings, ActionTriggerSource::Menu};
  EXPECT_EQ(empty.dispatch(ActionTriggerSource::Keyboard, "c.enabled", context).kind, DispatchOutcome::Unknown);
  // Changed from Menu although nothing was found, since the source is stored before the lookup.
  EXPECT_EQ(context.source, ActionTriggerSource::Keyboard);
}

}  // namespace
}  // namespace quibra::ui
