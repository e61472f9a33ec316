// The highlighting commands on a real comparison whose text editor holds a
// caret or not: the editing mode's setting changes while the caret is in the
// active tab, the reading mode's otherwise, and the per-mode rows set theirs
// whatever the caret. Also the editing commands reaching the editor.
#include <gmock/gmock.h>

#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

using app::settings::HighlightMode;
using app::settings::Settings;
using M = HighlightMode;

class HighlightCommands : public testing::EditorFixture {
 protected:
  void set(M view, M edit) {
    r().settings.update([&](Settings& s) {
      s.editor.highlight_view = view;
      s.editor.highlight_edit = edit;
    });
  }
  std::pair<M, M> modes() {
    const Settings s = r().settings.snapshot();
    return {s.editor.highlight_view, s.editor.highlight_edit};
  }
  // The command, then the frame that applies its request.
  void run(std::string_view id) {
    ASSERT_TRUE(r().execute_command(ActionTriggerSource::Palette, id).done()) << id;
    frames();
  }
};

TEST_F(HighlightCommands, TheCaretDecidesWhichModeTheRequestChanges) {
  begin("one\ntwo\n", "one\nthree\n");
  struct Case {
    bool caret;
    std::pair<M, M> before;
    std::string_view id;
    std::pair<M, M> after;  // (view, edit)
  };
  const Case cases[] = {
      {false, {M::Off, M::Color}, "editor.cycle_highlight_mode", {M::Color, M::Color}},
      {false, {M::Color, M::Color}, "editor.cycle_highlight_mode", {M::Monochrome, M::Color}},
      {false, {M::Off, M::Off}, "editor.highlight_color.toggle", {M::Color, M::Off}},
      {false, {M::Color, M::Off}, "editor.highlight_color.toggle", {M::Monochrome, M::Off}},
      {false, {M::Color, M::Color}, "editor.highlight.off", {M::Off, M::Color}},
      {true, {M::Color, M::Color}, "editor.highlight.off", {M::Color, M::Off}},
      {true, {M::Color, M::Off}, "editor.cycle_highlight_mode", {M::Color, M::Color}},
      {true, {M::Color, M::Monochrome}, "editor.highlight_color.toggle", {M::Color, M::Color}},
      // The per-mode rows, whatever the caret.
      {true, {M::Color, M::Color}, "editor.highlight.view.monochrome", {M::Monochrome, M::Color}},
      {false, {M::Color, M::Color}, "editor.highlight.edit.off", {M::Color, M::Off}},
      {false, {M::Off, M::Off}, "editor.highlight.edit.color", {M::Off, M::Color}},
  };
  for (const Case& c : cases) {
    if (c.caret)
      edit_at(1, {0, 1});
    else
      r().editor = EditorState{};
    set(c.before.first, c.before.second);
    run(c.id);
    EXPECT_EQ(modes(), c.after) << c.id << (c.caret ? " with the caret" : " without it");
  }
}

TEST_F(HighlightCommands, AnEditingCommandActsOnTheTextAtTheCaret) {
  begin("one\ntwo\n", "one\nthree\n");
  edit_at(1, {1, 2});
  frames();
  ASSERT_TRUE(r().caret_in_active_tab) << "the frame saw the caret";
  run("editor.delete_line");
  ASSERT_TRUE(until([&](const SessionSnapshot&) { return text(1) != "one\nthree\n"; }));
  EXPECT_EQ(text(1), "one\n");
  r().editor = EditorState{};
  frames();
  EXPECT_FALSE(r().caret_in_active_tab);
  EXPECT_EQ(r().execute_command(ActionTriggerSource::Keyboard, "editor.upper_case").kind, DispatchOutcome::Disabled);
}

}  // namespace
}  // namespace quibra::ui
