// The frame's menu and file requests and the live editor's input, on a real
// root view: the application menu's editing rows by what holds the text
// focus, other menu commands through the dispatcher, saves and discards,
// the swap over every window, the find text following the active tab, the
// keys that waited for a publication and the carets an undo brings back.
#include <gmock/gmock.h>

#include <algorithm>

#include "toolkit/headless.h"
#include "ui/commands/commands_testing.h"
#include "ui/editing/editor_testing.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui {
namespace {

using core::coordinator::handle::SessionCmd;
using core::rope::FileContentRevision;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ShellTest;
using view::text_cursor::Point;
using namespace std::chrono_literals;

class MenuRequests : public testing::EditorFixture {
 protected:
  void start_traced(const std::string& left = "hello\n", const std::string& right = "hellx\n") {
    start(left, right);
    r().seam_trace = [this](std::string call) { seams.push_back(std::move(call)); };
    r().terminals.paste = [this] { seams.push_back("terminal paste"); };
    r().terminals.selection_text = [this] { return terminal_selection; };
  }
  // One frame with the menu's command queued, the keyboard owner as the
  // previous frame would have left it.
  void run_menu(std::string id, KeyboardOwner owner = KeyboardOwner::View) {
    r().queued_menu_command = QueuedMenuCommand{std::move(id), 0};
    r().keyboard_owner_seen = KeyboardOwnerRecord{owner, false};
    frame(r());
  }
  std::string clipboard() {
    auto item = platform.clipboard();
    return item ? item->text : std::string("<nothing>");
  }
  std::vector<std::string> seams;
  std::optional<std::string> terminal_selection;
};

TEST_F(MenuRequests, EditingRowsGoToTheLabelSelectionTheTerminalOrTheLiveEditorInThatOrder) {
  start_traced();
  struct Case {
    const char* name;
    std::optional<std::string> label;  // the window's selected text
    KeyboardOwner owner;
    bool editing;  // the live editor edits the compare tab's file
    std::optional<std::string> terminal;
    const char* row;
    std::string clipboard;
    std::vector<std::string> seams;
    // What the live editor did: "" nothing, "edit" an edit went out, "history" a redo.
    std::string editor_did = "";
  };
  const Case cases[] = {
      {"a label's text over the editor, untrimmed", " two words ", KeyboardOwner::View, true, {}, "menu.editor.copy",
       " two words ", {}},
      {"a label's text over the terminal", "label", KeyboardOwner::Terminal, false, "prompt", "menu.editor.copy",
       "label", {}},
      {"blank label text falls through to the editor", " \t\n ", KeyboardOwner::View, true, {}, "menu.editor.copy",
       "he", {}},
      {"a label's text is only for copy", "label", KeyboardOwner::View, true, {}, "menu.editor.paste", "<nothing>",
       {}, ""},
      {"the terminal's selection", {}, KeyboardOwner::Terminal, true, "ls -l", "menu.editor.copy", "ls -l", {}},
      {"a terminal without a selection", {}, KeyboardOwner::Terminal, true, {}, "menu.editor.copy", "<nothing>", {}},
      {"paste into the terminal", {}, KeyboardOwner::Terminal, true, {}, "menu.editor.paste", "<nothing>",
       {"terminal paste"}},
      {"undo with the terminal's keys does nothing", {}, KeyboardOwner::Terminal, true, {}, "menu.editor.undo",
       "<nothing>", {}},
      {"redo on the editor", {}, KeyboardOwner::View, true, {}, "menu.editor.redo", "<nothing>", {}, "history"},
      {"nothing edited", {}, KeyboardOwner::View, false, {}, "menu.editor.undo", "<nothing>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.write_to_clipboard(toolkit::ClipboardItem{"<nothing>", {}});
    seams.clear();
    terminal_selection = c.terminal;
    r().editor = EditorState{};
    if (c.editing) {
      edit_at(1, {0, 2});
      r().editor.selections = sel::Selections::single(sel::Selection{{0, 0}, {0, 2}});
    }
    // The step reads the selection before anything is painted: the owner
    // need not be a real element for that frame.
    if (c.label) r().window().set_text_selection(1, *c.label);
    plug();
    run_menu(c.row, c.owner);
    platform.run_until_idle();
    EXPECT_EQ(clipboard(), c.clipboard);
    EXPECT_EQ(seams, c.seams);
    // A history step collapses the selection as it goes out; the frame may
    // already have flushed it and had the coordinator's answer.
    const bool stepped = r().editor.awaiting_history ||
                         (c.editing && r().editor.selections == sel::Selections::caret({0, 2}));
    const std::string did = r().editor.awaiting_edit ? "edit" : stepped ? "history" : "";
    EXPECT_EQ(did, c.editor_did);
    r().outbox->held.clear();
    EXPECT_FALSE(r().queued_menu_command);
    EXPECT_FALSE(r().window().selected_text()) << "no element of the frame held it";
  }
}

TEST_F(MenuRequests, CopyFromTheMenuTakesTheTabMessageATripleClickSelected) {
  start_traced();
  toolkit::TestWindow& w = platform_window(r());
  const toolkit::Bounds message = *r().window().element_bounds("tab-message");
  const toolkit::Point at = message.center();
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  for (int clicks = 1; clicks <= 3; ++clicks) {
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, clicks});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, clicks});
  }
  platform.run_until_idle();
  const std::string title = r().state.tabs().active_tab().title();
  ASSERT_EQ(r().window().selected_text(), title);
  edit_at(1, {0, 0});  // an editor with the keys changes nothing
  run_menu("menu.editor.copy");
  EXPECT_EQ(clipboard(), title);
  EXPECT_THAT(seams, IsEmpty());
  EXPECT_EQ(r().window().selected_text(), title) << "copying keeps the selection";
}

TEST_F(MenuRequests, OtherCommandsRunThroughTheDispatcherAndOnlyARunOneRescalesAndRedraws) {
  start_traced();
  auto other = open();
  platform.run_until_idle();
  testing::TestCommands commands({{.id = "view.disabled", .when = testing::disabled},
                                  {.id = "view.hidden", .when = testing::hidden},
                                  {.id = "view.failing", .action = testing::fails},
                                  {.id = "view.something"}});
  r().dispatcher = commands.dispatcher();
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 1.5f; });
  platform.run_until_idle();
  struct Case {
    const char* id;
    bool rescaled;
  };
  for (const Case& c : {Case{"view.disabled", false}, Case{"view.hidden", false}, Case{"view.unknown", false},
                        Case{"view.failing", false}, Case{"view.something", true}}) {
    SCOPED_TRACE(c.id);
    commands.ran->clear();
    application->app().set_global(UserZoom{1.0f});
    const int other_frames = other->window().frames_drawn();
    const size_t notices = r().pending_notices.size();
    run_menu(c.id);
    EXPECT_EQ(commands.ran->size(), c.rescaled ? 1u : 0u);
    if (c.rescaled) {
      EXPECT_EQ(commands.ran->front(), std::pair(std::string(c.id), ActionTriggerSource::Menu));
    }
    EXPECT_FLOAT_EQ(application->app().global<UserZoom>()->value, c.rescaled ? 1.5f : 1.0f);
    EXPECT_EQ(other->window().frames_drawn() > other_frames, c.rescaled) << "every window redraws after a run";
    EXPECT_EQ(r().pending_notices.size(), notices) << "a failure text is the command's to tell";
    EXPECT_FALSE(r().queued_menu_command);
  }
  // A key that asked for the same command makes it a keyboard one.
  commands.ran->clear();
  r().queued_menu_command = QueuedMenuCommand{"view.something", 1};
  frame(r());
  EXPECT_THAT(*commands.ran, ElementsAre(std::pair(std::string("view.something"), ActionTriggerSource::Keyboard)));
}

TEST_F(MenuRequests, TheSkipOnceMarkLastsUntilTheNextFrame) {
  start_traced();
  r().skip_once_menu_command = "menu.editor.copy";
  frame(r());
  EXPECT_FALSE(r().skip_once_menu_command);
  // So the menu's copy after that frame is not lost.
  r().window().dispatch_action("menu::MenuCommand", std::string("menu.editor.copy"));
  EXPECT_EQ(r().queued_menu_command, (QueuedMenuCommand{"menu.editor.copy", 0}));
}

TEST_F(MenuRequests, SaveTakesTheActiveTabsEditedFileElseEveryUnsavedFileOfTheActiveTab) {
  start_traced();
  std::vector<std::pair<uint64_t, bool>> saved_all;
  r().editing.save_all_in_tab = [&](app::TabId t, bool closing) { saved_all.emplace_back(t.value, closing); };
  const app::QuibraURI explore{app::QuibraURI::Explore{folder("e"), std::nullopt}};
  const app::TabId explorer = r().state.add_tab(explore, app::SessionContext::from_uri(explore));
  r().explorer_tabs.try_emplace(explorer);
  struct Case {
    const char* name;
    app::TabId active;
    std::optional<EditorFocus> editing;
    bool save_all;  // the save-all request rather than save
    std::vector<std::string> seams;
    std::vector<std::pair<uint64_t, bool>> saved_all;
  };
  const EditorFocus compare_file = focus(1), explorer_file{explorer, 0, core::model::FileId{3}};
  const auto answered_saves = [&] {
    size_t n = 0;
    for (const AppLogEntry& e : r().shell->log.entries()) n += e.text->starts_with("Save") ? 1 : 0;
    return n;
  };
  size_t answered_before = answered_saves();
  const Case cases[] = {
      {"the edited file of the active compare tab", tab, compare_file, false,
       {fmt::format("save_file {} 1 {}", tab.value, compare_file.file.index())}, {}},
      {"the edited file of the active explorer tab", explorer, explorer_file, false, {"leaf_save 0 3"}, {}},
      {"the editor edits another tab's file", explorer, compare_file, false, {}, {{explorer.value, false}}},
      {"nothing edited", tab, std::nullopt, false, {}, {{tab.value, false}}},
      {"save all, whatever is edited", tab, compare_file, true, {}, {{tab.value, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(r().state.activate_tab(c.active));
    frame(r());
    r().editor = EditorState{};
    r().editor.text_focus = c.editing;
    seams.clear();
    saved_all.clear();
    (c.save_all ? r().save_all_requested : r().save_requested) = true;
    plug();
    frame(r());
    std::vector<std::string> saves;
    for (const auto& [handle, held] : r().outbox->held)
      if (const auto* save = std::get_if<SessionCmd::Save>(&held.value))
        saves.push_back(fmt::format("save_file {} {} {}", tab.value, save->side.value, save->file.index()));
    r().outbox->held.clear();
    // The frame sends what it holds: a save that went out is answered.
    if (saves.empty() && c.active == tab && !c.save_all && c.editing &&
        until_root([&] { return answered_saves() > answered_before; }))
      saves.push_back(fmt::format("save_file {} {} {}", tab.value, c.editing->side, c.editing->file.index()));
    answered_before = answered_saves();
    for (const std::string& call : seams)
      if (call.starts_with("leaf_save")) saves.push_back(call);
    EXPECT_EQ(saves, c.seams);
    EXPECT_EQ(saved_all, c.saved_all);
    EXPECT_FALSE(r().save_requested || r().save_all_requested);
  }
}

TEST_F(MenuRequests, DiscardAllAsksFirstOrSaysThereIsNothingToDiscard) {
  start_traced();
  std::vector<EditorFocus> unsaved;
  r().editing.unsaved_files = [&](app::TabId) { return unsaved; };
  const auto toasts = [&] {
    std::vector<toolkit::Notification> out;
    for (const auto& e : r().notifications.list().entries()) out.push_back(e.notification);
    return out;
  };

  r().discard_all_requested = true;
  frame(r());
  EXPECT_THAT(seams, IsEmpty()) << "no question";
  ASSERT_EQ(toasts().size(), 1u);
  const toolkit::Notification n = toasts()[0];
  EXPECT_EQ(n.message, "Nothing to discard: no unsaved changes in this tab");
  EXPECT_EQ(n.type, toolkit::NotificationType::Info);
  EXPECT_EQ(n.title, std::nullopt);
  EXPECT_TRUE(n.autohide) << "not sticky";
  EXPECT_EQ(n.id, notice_identity(NoticeKind::Save, std::nullopt)) << "no owning tab";

  // Two files that really hold edits: the question asks only about such.
  for (uint8_t side : {0, 1}) {
    edit_at(side, {0, 0});
    r().editor_edit(focus(side), content(side), view::text_cursor::command::cmd::Insert{"x"});
  }
  ASSERT_TRUE(until_root([&] { return r().file_is_unsaved(focus(0)) && r().file_is_unsaved(focus(1)); }));
  unsaved = {focus(0), focus(1)};
  r().discard_all_requested = true;
  frame(r());
  ASSERT_TRUE(r().pending_discard);
  EXPECT_EQ(r().pending_discard->count, 2u);
  EXPECT_EQ(toasts().size(), 1u);
  EXPECT_FALSE(r().discard_all_requested);
}

TEST_F(MenuRequests, FileRequestsAreTakenOnceAndGoWhereTheActiveTabSends) {
  start_traced();
  r().state.activate_tab(tab);
  frame(r());
  seams.clear();
  const std::shared_ptr<SessionModel> model = r().compare_tabs.at(tab).model;
  const uint64_t generation = model->generation();
  r().undo_replace_all_requested = true;
  r().undo_file_operation_requested = true;
  r().refresh_requested = true;
  r().explorer_relist_requested = true;  // not an explorer tab: dropped
  frame(r());
  frame(r());
  EXPECT_THAT(seams, IsEmpty());
  // The undo ran for this tab, which holds no Replace All to undo, and the
  // file operations' undo once, over an empty list.
  const auto logged = [&](std::string_view text) {
    return std::ranges::count_if(r().shell->log.entries(), [&](const AppLogEntry& e) { return *e.text == text; });
  };
  EXPECT_EQ(logged("No Replace All to undo in this tab"), 1);
  EXPECT_EQ(logged("No file operation to undo"), 1);
  EXPECT_EQ(model->generation(), generation + 1) << "the tab's comparison started again";
  EXPECT_FALSE(r().undo_replace_all_requested || r().undo_file_operation_requested || r().refresh_requested ||
               r().explorer_relist_requested);
}

TEST_F(MenuRequests, QueuedKeysWaitForThePublicationAndGoInOrderInTheFirstFrameAfterIt) {
  start_traced();
  edit_at(1, {0, 5});
  const FileContentRevision published = content(1).revision;
  // An edit computed on the published revision waits for a newer one.
  r().editor.awaiting_edit = AwaitedPublish{platform.now(), 1, published, focus(1).file};
  std::vector<std::string> handed;
  r().keystroke_stand_in = [&](std::string_view handler, const toolkit::Keystroke& k) {
    if (handler == "editor") handed.push_back(k.key);
    return handler == "editor";
  };
  r().editor.queued_keys = {key('x'), key('y'), key('z')};
  frame(r());
  frame(r());
  EXPECT_THAT(handed, IsEmpty()) << "nothing newer is published yet";
  EXPECT_EQ(r().editor.queued_keys.size(), 3u);
  // What the session publishes now is newer than what the edit was made on.
  r().editor.awaiting_edit->revision = FileContentRevision{published.value - 1};
  frame(r());
  EXPECT_THAT(handed, ElementsAre("x", "y", "z"));
  EXPECT_THAT(r().editor.queued_keys, IsEmpty());
  EXPECT_FALSE(r().editor.awaiting_edit);

  // Keys for an editor that has gone are dropped, not handed to the next.
  handed.clear();
  r().editor = EditorState{};
  r().editor.queued_keys = {key('q')};
  frame(r());
  EXPECT_THAT(handed, IsEmpty());
  EXPECT_THAT(r().editor.queued_keys, IsEmpty());
}

TEST_F(MenuRequests, AnUndoBringsBackItsSavedCaretsClampedToTheContent) {
  start_traced();
  edit_at(1, {0, 5});
  const FileContentRevision base = content(1).revision;
  r().handle_editor_keystroke(key('a'));
  ASSERT_TRUE(until_root([&] { return text(1) == "hellxa\n" && !r().editor.awaiting_edit; }));
  // The carets saved for the revision the undo goes back to lie beyond it.
  r().editor.caret_history.record({1, focus(1).file, base}, sel::Selections::caret({0, 40}));
  r().editor.set_caret(0, 0);
  r().send_history(focus(1), false);
  ASSERT_TRUE(until_root([&] { return text(1) == "hellx\n" && !r().editor.awaiting_history; }));
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 5}));
}

// Each move-detection choice is one command to the active tab's session.
TEST_F(ShellTest, MoveDetectionChoicesBecomeTheirCommandsForTheActiveSession) {
  install();
  auto r = open();
  const app::QuibraURI link = compare("l", "r");
  const app::TabId tab = r->state.add_tab(link, app::SessionContext::from_uri(link));
  r->compare_tabs.insert_or_assign(tab, compare_state({}));
  ASSERT_TRUE(r->state.activate_tab(tab));
  frame(r.get());
  using core::model::OutriderLift;
  // The choice, and the limit it lifts; none: move detection stops.
  const std::pair<uint8_t, std::optional<OutriderLift>> cases[] = {
      {0, std::nullopt}, {1, OutriderLift::ReadBudget}, {2, OutriderLift::PairLimit}};
  for (const auto& [choice, lift] : cases) {
    SCOPED_TRACE(int(choice));
    while (command_sinks[0].try_recv()) {
    }
    r->move_detection_request = choice;
    frame(r.get());
    EXPECT_EQ(r->move_detection_request, 255);
    std::vector<std::optional<OutriderLift>> sent;
    while (auto c = command_sinks[0].try_recv()) {
      if (std::holds_alternative<SessionCmd::OutriderStop>(c->value)) sent.push_back(std::nullopt);
      if (const auto* go = std::get_if<SessionCmd::OutriderContinue>(&c->value)) sent.push_back(go->lift);
    }
    EXPECT_THAT(sent, ElementsAre(lift));
  }
}

// Two windows over one session: the swap is mirrored in both and sent once.
TEST_F(ShellTest, ASwapMirrorsEveryWindowsViewsAndSendsOneCommand) {
  install();
  auto a = open(), b = open();
  const app::QuibraURI link = compare("l", "r");
  const app::QuibraURI swapped = compare("r", "l");
  const app::TabId tab = a->state.add_tab(link, app::SessionContext::from_uri(link));
  a->compare_tabs.insert_or_assign(tab, compare_state({}));
  auto model = SessionModel::create(a->compare_tabs.at(tab).handle, {folder("l"), folder("r")}, {}, 0);
  a->compare_tabs.at(tab).model = model;
  const app::TabId in_b = b->state.add_tab(link, app::SessionContext::from_uri(link));
  b->compare_tabs.insert_or_assign(in_b, compare_state({}));
  b->compare_tabs.at(in_b).model = model;
  const auto link_of = [](const UiRoot& root, app::TabId t) { return root.state.tabs().tabs()[*root.state.tabs().index_of(t)].link; };
  const app::QuibraURI explore{app::QuibraURI::Explore{folder("e"), std::nullopt}};
  ASSERT_TRUE(a->state.activate_tab(a->state.add_tab(explore, app::SessionContext::from_uri(explore))));
  platform.run_until_idle();

  // Without a compare tab the request is dropped.
  a->swap_requested = true;
  frame(a.get());
  EXPECT_FALSE(a->swap_requested);
  EXPECT_EQ(link_of(a.get(), tab), link);

  ASSERT_TRUE(a->state.activate_tab(tab));
  a->swap_requested = true;
  frame(a.get());
  EXPECT_FALSE(a->swap_requested);
  EXPECT_EQ(link_of(a.get(), tab), swapped);
  EXPECT_EQ(link_of(b.get(), in_b), swapped);
  size_t swaps = 0;
  while (auto c = command_sinks[0].try_recv()) swaps += std::holds_alternative<SessionCmd::SwapSides>(c->value);
  EXPECT_EQ(swaps, 1u);
}

// The window's find text follows a compare tab made active, and only then.
TEST_F(ShellTest, TheFindTextFollowsTheCompareTabMadeActive) {
  install();
  auto r = open();
  const auto compare_tab = [&](const std::string& l, const std::string& text) {
    const app::QuibraURI link = compare(l, l + "-right");
    const app::TabId t = r->state.add_tab(link, app::SessionContext::from_uri(link));
    r->compare_tabs.insert_or_assign(t, compare_state({}));
    r->compare_tabs.at(t).find_text = text;
    return t;
  };
  const app::TabId alpha = compare_tab("a", "alpha"), beta = compare_tab("b", "beta");
  const app::QuibraURI explore{app::QuibraURI::Explore{folder("e"), std::nullopt}};
  const app::TabId explorer = r->state.add_tab(explore, app::SessionContext::from_uri(explore));
  struct Step {
    app::TabId activate;
    std::optional<std::string> typed;  // the find bar's text before the frame
    std::string want;
    std::string input;  // what the bar's input then holds
  };
  const Step steps[] = {
      {alpha, {}, "alpha", "alpha"},
      {alpha, "typed", "typed", "alpha"},  // the same tab again copies nothing
      {explorer, {}, "typed", "alpha"},
      {beta, {}, "beta", "beta"},
      {explorer, {}, "beta", "beta"},
      {alpha, {}, "alpha", "alpha"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.want);
    r->state.activate_tab(s.activate);
    if (s.typed) r->find_text = *s.typed;
    frame(r.get());
    EXPECT_EQ(r->find_text, s.want);
    EXPECT_EQ(r->find_input.text(), s.input);
    EXPECT_EQ(r->seen_active_tab, s.activate);
  }
}

}  // namespace
}  // namespace quibra::ui
