// The editor's edit transport on the real root view over a real session:
// edits go to the coordinator through the window's outbox, keys wait for
// the published revision, undo and redo bring their carets back, and edit
// mode ends into the row selection.
#include <chrono>

#include "ui/editing/editor_testing.h"

namespace quibra::ui {
namespace {

using core::coordinator::handle::SessionCmd;
using core::coordinator::handle::TrySent;
using core::rope::FileContentRevision;
using view::text_cursor::Point;
namespace cmd = view::text_cursor::command::cmd;
namespace motion = view::text_cursor::command::motion;
using namespace std::chrono_literals;

class EditorTransport : public testing::EditorFixture {
 protected:
  // The base revisions of the edits the outbox holds behind the plug, in
  // order.
  std::vector<FileContentRevision> held_edits() {
    std::vector<FileContentRevision> out;
    for (const auto& [handle, c] : r().outbox->held)
      if (const auto* e = std::get_if<SessionCmd::Edit>(&c.value)) out.push_back(e->revision);
    return out;
  }
  void type(std::string_view keys) {
    for (char c : keys) r().handle_editor_keystroke(key(c));
  }
};

TEST_F(EditorTransport, ACommandWithoutEditsMovesTheCaretsAndSendsNothing) {
  start("hello\n", "hellx\n");
  struct Case {
    const char* name;
    view::text_cursor::command::EditCommand command;
    Point after;
  };
  const Case cases[] = {
      {"a motion", cmd::Move{false, motion::Right{}}, {0, 1}},
      {"a deletion at the start", cmd::DeleteBackward{}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_at(1, {0, 0});
    plug();
    EXPECT_FALSE(r().editor_edit(focus(1), content(1), c.command));
    EXPECT_EQ(r().editor.cursor(), c.after);
    EXPECT_TRUE(held_edits().empty());
    EXPECT_FALSE(r().editor.awaiting_edit);
    EXPECT_TRUE(r().editor.caret_history.entries().empty());
    r().outbox->held.clear();
  }
}

TEST_F(EditorTransport, KeysFasterThanPublicationWaitAndGoOutOneAfterEachPublishedRevision) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  const FileContentRevision base = content(1).revision;
  plug();
  type("abcde");
  ASSERT_EQ(held_edits().size(), 1u) << "the first key's edit is sent at once";
  EXPECT_EQ(held_edits()[0], base);
  EXPECT_EQ(r().editor.queued_keys.size(), 4u);

  // Each published revision lets the oldest waiting key go, computed on
  // that revision, and no more: the plug keeps the one sent from being
  // published while the rest are offered again.
  FileContentRevision seen = base;
  for (size_t waiting = 3;; --waiting) {
    unplug();
    ASSERT_TRUE(until_published(seen, 1));
    seen = content(1).revision;
    plug();
    r().replay_queued_keys();
    EXPECT_EQ(r().editor.queued_keys.size(), waiting);
    ASSERT_EQ(held_edits().size(), 1u);
    EXPECT_EQ(held_edits()[0], seen);
    if (waiting == 0) break;
  }
  unplug();
  // The frames settle the last one.
  ASSERT_TRUE(until_root([&] { return text(1) == "hellxabcde\n" && !r().editor.awaiting_edit; })) << text(1);
  EXPECT_EQ(r().editor.cursor(), (Point{0, 10}));
  EXPECT_TRUE(state().handle->snapshot()->warnings->empty()) << "no edit went out on a stale revision";
}

// A publication slower than any wait: the keys behind the awaited edit are
// never computed on the text it is about to replace, so none is refused and
// none lands before the one typed ahead of it.
TEST_F(EditorTransport, KeysWaitForAPublicationHoweverLongItTakesAndLandInTypedOrder) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  const FileContentRevision base = content(1).revision;
  plug();
  type("abc");
  for (int second = 0; second < 3; ++second) {
    platform.pass_time(1000ms);
    r().replay_queued_keys();
    r().editor_awaiting_publish(focus(1));
  }
  EXPECT_EQ(r().editor.queued_keys.size(), 2u) << "still waiting";
  ASSERT_EQ(held_edits().size(), 1u) << "nothing went out on the unpublished text";
  EXPECT_EQ(held_edits()[0], base);
  unplug();
  ASSERT_TRUE(until_root([&] {
    r().replay_queued_keys();
    return !r().editor.awaiting_edit && r().editor.queued_keys.empty() && text(1) == "hellxabc\n";
  })) << text(1);
  EXPECT_EQ(r().editor.cursor(), (Point{0, 8}));
  EXPECT_TRUE(state().handle->snapshot()->warnings->empty());
}

// The coordinator's answer ends the wait: a refused edit publishes no
// revision, and the keys behind it go as soon as that is known.
TEST_F(EditorTransport, ARefusedEditLetsTheKeysBehindItGoOnceTheRefusalIsPublished) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  const core::content::ContentSnapshot c = content(1);
  view::text_cursor::command::EditOutcome past_the_end;
  past_the_end.edits.push_back({{40, 40}, std::make_shared<const std::string>("z")});
  past_the_end.selections = sel::Selections::caret({0, 5});
  ASSERT_TRUE(r().editor_send_outcome(focus(1), c, std::move(past_the_end)));
  type("bc");
  ASSERT_TRUE(until_root([&] {
    r().replay_queued_keys();
    return !r().editor.awaiting_edit && r().editor.queued_keys.empty() && text(1) == "hellxbc\n";
  })) << text(1);
  ASSERT_EQ(state().handle->snapshot()->warnings->size(), 1u) << "the refusal's own warning, nothing more";
}

// A coordinator that stops while an edit awaits answers nothing: the keys
// go at once and are refused with the stopped comparison's notice.
TEST_F(EditorTransport, ACoordinatorThatStopsWhileAnEditAwaitsLetsTheKeysGoAtOnce) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  plug();
  type("ab");
  ASSERT_EQ(r().editor.queued_keys.size(), 1u);
  ASSERT_TRUE(state().handle->send(SessionCmd{SessionCmd::Shutdown{}}));
  ASSERT_TRUE(until_root([&] {
    r().replay_queued_keys();
    return r().editor.queued_keys.empty();
  }));
  EXPECT_FALSE(r().editor.awaiting_edit);
  EXPECT_TRUE(std::ranges::any_of(r().shell->log.entries(), [](const AppLogEntry& e) {
    return *e.text == "Edits to \u201cf.txt\u201d were not applied: the comparison has stopped";
  }));
}

// The one key already sent when the coordinator stops is dropped unanswered:
// that too is said, though no later key is refused.
TEST_F(EditorTransport, AnEditTheStoppedCoordinatorNeverAnsweredIsSaid) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  plug();
  type("a");
  ASSERT_TRUE(r().editor.awaiting_edit);
  ASSERT_TRUE(state().handle->send(SessionCmd{SessionCmd::Shutdown{}}));
  ASSERT_TRUE(until_root([&] { return !r().editor.awaiting_edit; }));
  EXPECT_TRUE(std::ranges::any_of(r().shell->log.entries(), [](const AppLogEntry& e) {
    return *e.text == "Edits to \u201cf.txt\u201d were not applied: the comparison has stopped";
  }));
}

TEST_F(EditorTransport, UndoRestoresTheCaretsFromBeforeTheEditAndRedoThoseFromAfter) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  type("a");
  ASSERT_TRUE(until_root([&] { return text(1) == "hellxa\n" && !r().editor.awaiting_edit; }));
  EXPECT_EQ(r().editor.cursor(), (Point{0, 6}));

  r().editor.set_caret(0, 0);
  r().send_history(focus(1), false);
  ASSERT_TRUE(until_root([&] { return text(1) == "hellx\n" && !r().editor.awaiting_history; }));
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 5}));

  r().editor.set_caret(0, 0);
  r().send_history(focus(1), true);
  ASSERT_TRUE(until_root([&] { return text(1) == "hellxa\n" && !r().editor.awaiting_history; }));
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 6}));
}

// A key typed right behind an undo or redo is computed on the text the step
// makes, at the carets it brings back: on the text before it, the
// coordinator would refuse the key as stale.
TEST_F(EditorTransport, KeysTypedBehindAnUndoOrRedoWaitForItAndLandOnItsText) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  type("a");
  ASSERT_TRUE(until_root([&] { return text(1) == "hellxa\n" && !r().editor.awaiting_edit; }));
  struct Case {
    const char* name;
    bool redo;
    char key;
    const char* before;  // the text the step is sent on, settled
    const char* after;
    Point caret;
  };
  // The undo takes back "a"; the redo brings back "b", typed after it.
  const Case cases[] = {
      {"undo", false, 'b', "hellxa\n", "hellxb\n", {0, 6}},
      {"redo", true, 'c', "hellx\n", "hellxbc\n", {0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.redo) {
      r().send_history(focus(1), false);
      ASSERT_TRUE(until_root([&] { return text(1) == c.before && !r().editor_awaiting_publish(focus(1)); }));
    }
    ASSERT_EQ(text(1), c.before);
    plug();
    r().send_history(focus(1), c.redo);
    type(std::string(1, c.key));
    EXPECT_EQ(r().editor.queued_keys.size(), 1u) << "the key waits behind the step";
    EXPECT_TRUE(held_edits().empty()) << "no edit went out on the text before the step";
    unplug();
    ASSERT_TRUE(until_root([&] {
      return text(1) == c.after && !r().editor_awaiting_publish(focus(1)) && r().editor.queued_keys.empty();
    })) << text(1);
    EXPECT_EQ(r().editor.cursor(), c.caret);
    EXPECT_TRUE(state().handle->snapshot()->warnings->empty()) << "no key was refused as stale";
  }
}

// An undo with nothing to take back publishes no revision: the coordinator's
// answer lets the keys go, with no second's wait (the clock never moves).
TEST_F(EditorTransport, AnUndoWithNothingToTakeBackLetsTheKeysGoOnceAnswered) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  r().send_history(focus(1), false);
  ASSERT_TRUE(r().editor.awaiting_history);
  type("b");
  ASSERT_TRUE(until_root([&] {
    r().replay_queued_keys();
    return text(1) == "hellxb\n" && r().editor.queued_keys.empty();
  })) << text(1);
  EXPECT_FALSE(r().editor.awaiting_history);
  EXPECT_EQ(r().editor.cursor(), (Point{0, 6}));
}

// An undo never answered holds the keys however long it takes; a
// coordinator that stops without answering it lets them go at once.
TEST_F(EditorTransport, AnUnansweredUndoHoldsTheKeysUntilTheCoordinatorStops) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 3});
  plug();  // nothing reaches the coordinator
  r().send_history(focus(1), false);
  type("b");
  for (int second = 0; second < 3; ++second) {
    platform.pass_time(1000ms);
    r().replay_queued_keys();
  }
  EXPECT_TRUE(r().editor.awaiting_history);
  EXPECT_EQ(r().editor.queued_keys.size(), 1u);
  EXPECT_EQ(r().editor.cursor(), (Point{0, 3}));
  ASSERT_TRUE(state().handle->send(SessionCmd{SessionCmd::Shutdown{}}));
  ASSERT_TRUE(until_root([&] {
    r().replay_queued_keys();
    return r().editor.queued_keys.empty();
  }));
  EXPECT_FALSE(r().editor.awaiting_history);
  EXPECT_EQ(text(1), "hellx\n");
}

// The first frame after a key's publication draws the pair at the new
// revision: its rows come with the edit, before the full comparison of a
// pair large enough to take a while.
TEST_F(EditorTransport, TheFirstFrameAfterAKeysPublicationDrawsTheEditedText) {
  std::string left, right;
  for (int i = 0; i < 50'000; ++i) left += "line " + std::to_string(i) + "\n";
  right = left + "last\n";
  start(left, right);
  set_probe(800, 200);
  sync();
  edit_at(1, {3, 0});
  const FileContentRevision before = content(1).revision;
  type("k");
  ASSERT_TRUE(until_published(before, 1));
  sync();
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->inputs.revisions[1], content(1).revision);
  const auto row = v->buffer_to_display(size_t{1}, 3, 0, view::layer::Bias::Left).row;
  const auto shown = v->rows({content(0), content(1)}, row, row + 1);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_TRUE(shown[0].right.line());
  EXPECT_EQ(shown[0].right.line()->kind, view::pair_view::LineKind::Replaced);
}

TEST_F(EditorTransport, LeavingEditModeSelectsTheCaretsLineAsAContentRowAndRevealsIt) {
  // Every line differs, so none is folded away.
  std::string left, right;
  for (int i = 0; i < 60; ++i) left += "left " + std::to_string(i) + "\n", right += "right " + std::to_string(i) + "\n";
  start(left, right);
  set_probe(800, 200);
  sync();
  edit_at(1, {40, 2});
  const double before = stage().scroll_rows;
  r().exit_edit_mode_to_focus(focus(1));
  EXPECT_EQ(r().editor, EditorState{});
  const auto& focused = stage().content_selection.focus;
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->pair, pair);
  EXPECT_EQ(focused->side, core::model::SideId{1});
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->row_line(1, v->row_at({focused->positions[0], focused->positions[1]})), 40u);
  EXPECT_GT(stage().scroll_rows, before) << "line 40 lies below a 200 px viewport";
}

TEST_F(EditorTransport, AStoppedCoordinatorDropsTheEditKeepsTheCaretsAndWarnsOnce) {
  start("hello\n", "hellx\n");
  ASSERT_TRUE(state().handle->send(SessionCmd{SessionCmd::Shutdown{}}));
  ASSERT_TRUE(until_root([&] {
    return state().handle->try_send(SessionCmd{SessionCmd::OutriderStop{}}).outcome == TrySent::Outcome::Stopped;
  }));
  edit_at(1, {0, 5});
  const size_t notices = r().pending_notices.size();
  for (char c : std::string("abc")) {
    EXPECT_FALSE(r().editor_edit(focus(1), content(1), cmd::Insert{std::string_view(&c, 1)}));
    EXPECT_EQ(r().editor.cursor(), (Point{0, 5}));
    EXPECT_FALSE(r().editor.awaiting_edit);
  }
  ASSERT_EQ(r().pending_notices.size(), notices + 1);
  EXPECT_EQ(r().pending_notices.back().message,
            "Edits to \u201cf.txt\u201d were not applied: the comparison has stopped");
  EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
}

TEST_F(EditorTransport, ARowClickWhileKeysWaitSelectsAtOnceAndResetsTheEditorOnlyAfterThem) {
  start("hello\n", "hellx\n");
  edit_at(1, {0, 5});
  plug();
  type("wxyz");
  ASSERT_EQ(r().editor.queued_keys.size(), 3u);
  const core::model::AlignId row = core::model::AlignId::file(pair);
  r().aligned_row_clicked(tab, row, core::model::SideId{1}, {});
  EXPECT_TRUE(stage().is_selected(row, core::model::SideId{1})) << "the click's selection is at once";
  EXPECT_TRUE(r().editor.text_focus) << "the keys come first";
  EXPECT_EQ(r().editor.queued_keys.size(), 3u);

  unplug();
  ASSERT_TRUE(until_root([&] { return !r().editor.text_focus; }));
  EXPECT_EQ(r().editor, EditorState{});
  std::string seen = "<none>";
  EXPECT_TRUE(until_root([&] {
    auto c = state().handle->snapshot()->content(core::model::SideId{1}, focus(1).file);
    if (c) seen = std::string(c->contiguous_bytes().view());
    return seen == "hellxwxyz\n";
  })) << seen;
}

TEST_F(EditorTransport, AHexFocusAloneRunsNoBlink) {
  start("hello\n", "hellx\n");
  r().editor = EditorState{};
  r().editor.hex_focus = HexFocus{{}, focus(1)};
  r().reset_caret_blink();
  platform.advance_clock(500ms);
  platform.run_until_idle();
  EXPECT_TRUE(r().caret_visible);
  r().editor.text_focus = focus(1);
  r().reset_caret_blink();
  platform.advance_clock(500ms);
  platform.run_until_idle();
  EXPECT_FALSE(r().caret_visible) << "with a text focus it blinks";
}

}  // namespace
}  // namespace quibra::ui
