// The root commands on a real root view: the theme's text sizes following
// the user zoom, commands run through the dispatcher, and paste.
#include <gmock/gmock.h>

#include "toolkit/theme/theme_registry.h"
#include "ui/commands/commands_testing.h"
#include "ui/shell/shell_testing.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

const toolkit::Theme& active(toolkit::Application& app) { return toolkit::theme::global(app.app()).active; }

TEST_F(ShellTest, TheThemeTextSizesFollowTheUserZoom) {
  install();
  auto root = open();
  ASSERT_FLOAT_EQ(root->base_text_size, 16);
  float mono = root->base_mono_size;
  root->settings.update([](app::settings::Settings& s) { s.font.scale = 1.25f; });
  EXPECT_TRUE(root->assert_theme_font_scale());
  EXPECT_FLOAT_EQ(active(*application).font_size, 20);
  EXPECT_FLOAT_EQ(active(*application).mono_font_size, 1.25f * mono);
  EXPECT_FLOAT_EQ(application->app().global<UserZoom>()->value, 1.25f);
  EXPECT_FALSE(root->assert_theme_font_scale());

  // A theme with other sizes: the root view's theme guard makes the one
  // call that puts them right, and nothing is left to do after it.
  auto other = std::make_shared<toolkit::ThemeConfig>(*toolkit::default_dark_theme());
  other->name = "Big";
  other->font_size = 22;
  other->mono_font_size = 18;
  toolkit::theme::apply_config(application->app(), other);
  EXPECT_EQ(toolkit::theme::global(application->app()).active.name, "Big");
  EXPECT_FLOAT_EQ(active(*application).font_size, 20);
  EXPECT_FLOAT_EQ(active(*application).mono_font_size, 1.25f * mono);
  EXPECT_FALSE(root->assert_theme_font_scale());
}

ActionResult zoom_in(ActionContext& c) {
  c.settings.update([](app::settings::Settings& s) { s.font.scale = 1.5f; });
  return {};
}
ActionResult broken(ActionContext&) { return std::unexpected(std::string("no such thing")); }

TEST_F(ShellTest, ACommandThatRanRescalesTheThemeAndRedrawsEveryWindow) {
  install();
  auto first = open();
  auto second = open();
  platform.run_until_idle();
  testing::TestCommands commands({{.id = "zoom.in", .action = zoom_in}, {.id = "broken", .action = broken}});
  first->dispatcher = commands.dispatcher();

  int before = second->window().frames_drawn();
  EXPECT_EQ(first->execute_command(ActionTriggerSource::Keyboard, "zoom.in"), DispatchOutcome{DispatchOutcome::Done});
  EXPECT_FLOAT_EQ(active(*application).font_size, 24);
  platform.run_until_idle();
  EXPECT_GT(second->window().frames_drawn(), before);

  // A failure is handed back as it is, and the theme is left alone.
  first->settings.update([](app::settings::Settings& s) { s.font.scale = 1.0f; });
  EXPECT_EQ(first->execute_command(ActionTriggerSource::Menu, "broken"),
            (DispatchOutcome{DispatchOutcome::Failed, "no such thing"}));
  EXPECT_FLOAT_EQ(active(*application).font_size, 24);
  EXPECT_THAT(commands.ran_ids(), ::testing::ElementsAre("zoom.in"));
  EXPECT_EQ(first->execute_command(ActionTriggerSource::Palette, "zoom.out").kind, DispatchOutcome::Unknown);
}

TEST_F(ShellTest, PasteTypesOnlyText) {
  install();
  auto root = open();
  std::vector<std::string> typed;
  root->text_input_trace = [&](std::string_view t) { typed.emplace_back(t); };
  root->paste(toolkit::ClipboardItem{.text = "", .paths = {"/tmp/a.png"}});
  root->paste(toolkit::ClipboardItem{});
  EXPECT_TRUE(typed.empty());
  root->paste(toolkit::ClipboardItem{.text = "hello"});
  EXPECT_THAT(typed, ::testing::ElementsAre("hello"));
}

}  // namespace
}  // namespace quibra::ui
