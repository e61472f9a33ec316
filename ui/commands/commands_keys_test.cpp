// Keys through the window's observer on a real comparison whose text editor
// holds a caret: the editing commands are tried first while it does.
#include <gmock/gmock.h>

#include "ui/commands/commands_testing.h"
#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

class CommandKeys : public testing::EditorFixture {};

TEST_F(CommandKeys, TheEditingCommandsComeFirstWhileTheCaretIsShown) {
  begin("one\ntwo\n", "one\nthree\n");
  // Registered first, so without the caret it wins the chord.
  testing::TestCommands commands({{.id = "tab.duplicate", .bindings = ctrl_or_cmd("d")},
                                  {.id = "editor.add_next_occurrence", .bindings = ctrl_or_cmd("d")}});
  r().dispatcher = commands.dispatcher();
  auto press = [&] {
    platform_window(r()).simulate_keystroke("ctrl-d");
    platform.run_until_idle();
  };
  press();
  edit_at(1, {0, 1});
  ASSERT_TRUE(r().editor.text_focus);
  press();
  ASSERT_TRUE(r().editor.text_focus) << "the caret stays";
  r().editor = EditorState{};
  press();
  EXPECT_EQ(commands.ran_ids(), (std::vector<std::string>{"tab.duplicate", "editor.add_next_occurrence", "tab.duplicate"}));
  EXPECT_EQ(commands.ran->front().second, ActionTriggerSource::Keyboard);
}

}  // namespace
}  // namespace quibra::ui
