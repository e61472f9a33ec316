// The editor's keystroke dispatcher, its actions, rewrites and context menu,
// and the platform's text input, on the real root view over a real session:
// the compare tab is active, the window draws it, and what the keys send is
// read from the window's outbox before the coordinator sees it.
#include <dirent.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ui/editing/editor_testing.h"
#include "view/text_cursor/line_keys.h"

namespace quibra::ui {
namespace {

using core::coordinator::handle::SessionCmd;
using toolkit::Keystroke;
using toolkit::Modifiers;
using TextPoint = view::text_cursor::Point;
namespace cmd = view::text_cursor::command::cmd;
namespace eti = editor_text_input;
using testing::slurp;
using testing::with;

std::string keystroke_numbered(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

class EditorKeystrokes : public testing::EditorFixture {
 protected:
  void edit(uint8_t side, TextPoint p) {
    edit_at(side, p);
    frames();
  }
  static Keystroke named(std::string key, std::string_view mods = "") { return Keystroke{with(mods), key, std::nullopt}; }
  static Keystroke typed(std::string text, std::string_view mods = "") {
    return Keystroke{with(mods), text, text};
  }
  bool press(const Keystroke& k) { return r().handle_editor_keystroke(k); }
  // Keys as the window system delivers them: a plain character goes to the
  // platform's input, which commits it.
  void type(std::string_view keys) {
    for (char c : keys) platform_window(r()).simulate_keystroke(std::string(1, c));
  }
  // The editor's steps at a frame's start.
  void step_editor() {
    r().replay_queued_keys();
    if (r().editor.text_focus) r().editor_awaiting_publish(*r().editor.text_focus);
    r().settle_awaiting_history();
  }
  // The texts of the edits held behind the plug, one string per command.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& [handle, c] : r().outbox->held)
      if (const auto* e = std::get_if<SessionCmd::Edit>(&c.value)) {
        std::string text;
        for (const auto& one : e->edits) text += fmt::format("[{},{})={}", one.start, one.end, one.text ? *one.text : "");
        out.push_back(text);
      }
    return out;
  }
  void drop_held() { r().outbox->held.clear(); }
  // Runs the window until no edit awaits and no key waits.
  bool settled() {
    return until_root([&] {
      step_editor();
      return !r().editor.awaiting_edit && r().editor.queued_keys.empty();
    });
  }
  std::vector<std::string> log_texts(NoticeLevel level) {
    std::vector<std::string> out;
    for (const AppLogEntry& e : r().shell->log.entries())
      if (e.level == level) out.push_back(*e.text);
    return out;
  }
};

// The dispatcher's checks in their order, one case each: what the key
// returns, what it sends, and what it leaves.
TEST_F(EditorKeystrokes, TheDispatcherDecidesInItsFixedOrder) {
  begin("hello\nworld\n", "hello\nwurld\n");
  struct Case {
    const char* name;
    std::function<void()> setup;
    Keystroke key;
    bool taken;
    std::vector<std::string> sends;
    std::function<void()> check;
  };
  auto nothing = [] {};
  const Case cases[] = {
      {"no text focus", [this] { r().editor = EditorState{}; }, typed("a"), false, {}, nothing},
      {"a tab that is not active",
       [this] { r().editor.text_focus->tab = app::TabId{9999}; }, typed("a"), false, {}, nothing},
      {"an edit awaits: even Escape waits",
       [this] {
         r().editor.awaiting_edit = AwaitedPublish{platform.now(), 1, content(1).revision, focus(1).file};
       },
       named("escape"), true, {},
       [this] {
         EXPECT_EQ(r().editor.queued_keys.size(), 1u);
         EXPECT_TRUE(r().editor.text_focus);
       }},
      {"Escape with the menu open closes only the menu",
       [this] { r().editor.menu_open = true; }, named("escape"), true, {},
       [this] {
         EXPECT_FALSE(r().editor.menu_open);
         EXPECT_TRUE(r().editor.text_focus);
       }},
      {"Escape during a composition drops it and stays",
       [this] { r().editor.marked_text = "´"; }, named("escape"), true, {},
       [this] {
         EXPECT_FALSE(r().editor.marked_text);
         EXPECT_TRUE(r().editor.text_focus);
       }},
      {"Escape with one caret leaves edit mode onto the caret's row", nothing, named("escape"), true, {},
       [this] {
         EXPECT_FALSE(r().editor.text_focus);
         EXPECT_TRUE(stage().content_selection.focus);
       }},
      {"Escape with three carets keeps the primary",
       [this] {
         r().editor.selections = sel::Selections::with_goals(
             {{sel::Selection{{0, 1}, {0, 1}}, std::nullopt},
              {sel::Selection{{0, 3}, {0, 3}}, std::nullopt},
              {sel::Selection{{1, 2}, {1, 2}}, std::nullopt}},
             1);
       },
       named("escape"), true, {},
       [this] {
         EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 3}));
         EXPECT_TRUE(r().editor.text_focus);
       }},
      {"the content is gone: the editor resets",
       [this] { r().editor.text_focus->file = core::model::FileId{999}; }, typed("a"), false, {},
       [this] { EXPECT_FALSE(r().editor.text_focus); }},
      {"a motion moves and sends nothing", nothing, named("left", "s"), true, {},
       [this] { EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 5}, {0, 4}})); }},
      {"a deletion", nothing, named("backspace"), true, {"[4,5)="}, nothing},
      {"an action: select all", nothing, typed("a", "c"), true, {},
       [this] { EXPECT_EQ(r().editor.selections, sel::Selections::all(content(1))); }},
      {"Control+Enter is not a newline", nothing, named("enter", "c"), false, {}, nothing},
      {"Control+B is nothing", nothing, named("b", "c"), false, {}, nothing},
      {"Shift+Enter is a newline", nothing, named("enter", "s"), true, {"[5,5)=\n"}, nothing},
      {"Alt+Enter is a newline", nothing, named("enter", "a"), true, {"[5,5)=\n"}, nothing},
      {"Alt with typed text types it", nothing, typed("ł", "a"), true, {"[5,5)=ł"}, nothing},
      {"a space without the platform's input", nothing, Keystroke{{}, "space", " "}, true, {"[5,5)= "}, nothing},
      {"a space the platform types itself",
       [this] { *r().text_input_active = true; }, Keystroke{{}, "space", " "}, true, {}, nothing},
      {"a character the platform types itself",
       [this] { *r().text_input_active = true; }, typed("x"), true, {}, nothing},
      {"committed text comes as the synthetic key",
       [this] { *r().text_input_active = true; },
       Keystroke{{}, std::string(eti::kTypedTextKey), "é"}, true, {"[5,5)=é"}, nothing},
      {"a named key without text", nothing, named("f5"), false, {}, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_at(1, {0, 5});
    plug();
    c.setup();
    EXPECT_EQ(press(c.key), c.taken);
    EXPECT_EQ(sent(), c.sends);
    c.check();
    drop_held();
    *r().text_input_active = false;
  }
}

struct IndentCase {
  const char* right;
  const char* indent;
  const char* outdent;
};
class EditorIndent : public EditorKeystrokes, public ::testing::WithParamInterface<IndentCase> {};

TEST_P(EditorIndent, TabIndentsWithTheFilesOwnStyleAndShiftTabOutdents) {
  begin("x\n", GetParam().right);
  edit_at(1, {1, 0});
  plug();
  EXPECT_TRUE(press(named("tab")));
  EXPECT_THAT(sent(), ::testing::ElementsAre(GetParam().indent));
  drop_held();
  edit_at(1, {0, 1});
  plug();
  EXPECT_TRUE(press(named("tab", "s")));
  EXPECT_THAT(sent(), ::testing::ElementsAre(GetParam().outdent));
}
INSTANTIATE_TEST_SUITE_P(Styles, EditorIndent,
                         ::testing::Values(IndentCase{"\tone\ntwo\n", "[5,5)=\t", "[0,1)="},
                                           IndentCase{"    one\ntwo\n", "[8,8)=    ", "[0,4)="}));

// A character key that waits behind an edit is typed by whoever types it
// as it comes: a frame drawn before its replay can start or stop the
// platform's input, and the character must then be neither lost nor typed
// twice.
TEST_F(EditorKeystrokes, AWaitingCharacterIsTypedAsTheKeyCameWhateverTheInputIsAtItsReplay) {
  begin("hello\nworld\n", "hello\nwurld\n");
  struct Case {
    const char* name;
    bool input_as_it_came, input_at_replay;
    std::vector<Keystroke> keys;
    std::vector<std::string> sends;
  };
  const Case cases[] = {
      {"the input starts before the replay: the key itself types", false, true, {typed("c")}, {"[5,5)=c"}},
      {"a space, the same", false, true, {Keystroke{{}, "space", " "}}, {"[5,5)= "}},
      {"the input stops before the replay: its commit types, the key does not", true, false,
       {typed("c"), Keystroke{{}, std::string(eti::kTypedTextKey), "c"}}, {"[5,5)=c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_at(1, {0, 5});
    plug();
    r().editor.awaiting_edit = AwaitedPublish{platform.now(), 1, content(1).revision, focus(1).file};
    *r().text_input_active = c.input_as_it_came;
    for (const Keystroke& k : c.keys) EXPECT_TRUE(press(k));
    EXPECT_TRUE(sent().empty()) << "the keys wait";
    *r().text_input_active = c.input_at_replay;
    r().editor.awaiting_edit.reset();
    r().replay_queued_keys();
    EXPECT_EQ(sent(), c.sends);
    EXPECT_TRUE(r().editor.queued_keys.empty()) << "nothing more to type";
    drop_held();
    r().editor = EditorState{};
    *r().text_input_active = false;
  }
}

// A typed key draws no frame of the text its edit is about to replace: the
// frame waits for the publication, and an edit that is never published
// still gets its frame once the hold has passed.
TEST_F(EditorKeystrokes, TheFrameAfterATypedKeyWaitsForItsPublication) {
  begin("hello\nworld\n", "hello\nwurld\n");
  edit(1, {0, 5});
  toolkit::TestWindow& w = platform_window(r());
  const core::rope::FileContentRevision before = content(1).revision;
  plug();
  platform.run_until_idle();
  const int drawn = w.frame_count();
  type("x");
  ASSERT_TRUE(r().editor.awaiting_edit);
  r().refresh();  // any other redraw waits too
  platform.run_until_idle();
  EXPECT_EQ(w.frame_count(), drawn) << "a frame drew the text before the edit";
  unplug();
  ASSERT_TRUE(until_root([&] { return w.frame_count() > drawn && content(1).revision != before; }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "hellox\nwurld\n");
  ASSERT_TRUE(until_root([&] { return stage().pair_view(pair)->inputs.revisions[1] == content(1).revision; }));

  plug();
  platform.run_until_idle();
  const int waited = w.frame_count();
  type("y");
  platform.run_until_idle();
  EXPECT_EQ(w.frame_count(), waited);
  platform.advance_clock(std::chrono::milliseconds(40));
  EXPECT_GT(w.frame_count(), waited) << "the hold ends without a publication";
  drop_held();
}

TEST_F(EditorKeystrokes, ACharacterKeyInAFoldOpensItAndTypesNothing) {
  begin(keystroke_numbered(200), keystroke_numbered(199) + "changed\n");
  stage().fold_mode = view::fold_map::ElisionMode::Collapse;
  frames();
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  const std::vector<view::fold_map::LineSpan> hidden = v->fold_intent.active_for_side(1);
  ASSERT_FALSE(hidden.empty());
  edit(1, {hidden.front().start + 1, 0});
  plug();
  type("x");
  EXPECT_TRUE(sent().empty());
  frames();
  EXPECT_FALSE(r().reveal_folds_at_carets(focus(1))) << "the fold is open";
}

TEST_F(EditorKeystrokes, TypedKeysReachTheFileInOrderAndUndoTakesThemBack) {
  begin("hello\n", "hello\n");
  edit(1, {0, 5});
  type("abc");
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "helloabc\n");
  // Three keys make at most three undo steps; an undo with nothing left to
  // take back publishes nothing, and its wait lapses on the window's clock.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(press(typed("z", "c")));
    ASSERT_TRUE(until_root([&] {
      step_editor();
      if (r().editor.awaiting_history) platform.advance_clock(std::chrono::milliseconds(50));
      return !r().editor.awaiting_history;
    }));
  }
  EXPECT_EQ(text(1), "hello\n");
}

// --- actions ---

TEST_F(EditorKeystrokes, CutCopyAndPasteGoThroughTheClipboard) {
  begin("one two\n", "one two\n");
  edit(1, {0, 0});
  platform.write_to_clipboard({"kept", {}});
  plug();
  // Nothing selected: cut and copy leave the clipboard and the text alone.
  EXPECT_TRUE(press(typed("x", "c")));
  EXPECT_TRUE(press(typed("c", "c")));
  EXPECT_EQ(platform.clipboard()->text, "kept");
  EXPECT_TRUE(sent().empty());

  r().editor.selections = sel::Selections::single(sel::Selection{{0, 0}, {0, 3}});
  EXPECT_TRUE(press(typed("c", "c")));
  EXPECT_EQ(platform.clipboard()->text, "one");
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(press(typed("x", "c")));
  EXPECT_THAT(sent(), ::testing::ElementsAre("[0,3)="));
  drop_held();

  // A clipboard of paths holds no text to paste. (A frame would send what
  // the plug holds: from here on the file's text tells.)
  edit_at(1, {0, 7});
  platform.write_to_clipboard({"", {"/x/y"}});
  EXPECT_TRUE(press(typed("v", "c")));
  platform.run_until_idle();
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "one two\n");
  // Text arrives later and goes to the carets of then.
  platform.write_to_clipboard({"!", {}});
  EXPECT_TRUE(press(typed("v", "c")));
  r().editor.set_caret(0, 3);
  platform.run_until_idle();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until_root([&] { return text(1) == "one! two\n"; }));
  // The editor moved to the other side before it came: dropped.
  edit_at(1, {0, 0});
  EXPECT_TRUE(press(typed("v", "c")));
  r().editor.text_focus = focus(0);
  platform.run_until_idle();
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(0), "one two\n");
  EXPECT_EQ(text(1), "one! two\n");
}

TEST_F(EditorKeystrokes, APasteThatComesWhileAnEditAwaitsWaitsBehindTheKeys) {
  begin("ab\n", "ab\n");
  edit(1, {0, 2});
  platform.write_to_clipboard({"P", {}});
  plug();
  EXPECT_TRUE(press(typed("v", "c")));
  type("x");                 // sent at once: the paste has not come yet
  platform.run_until_idle();  // the clipboard answers; an edit awaits
  type("y");
  unplug();
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "abxPy\n");
}

TEST_F(EditorKeystrokes, RewritesAreMeasuredFirstAndSortingWithoutALineSelectionSortsEverything) {
  begin("x\n", "c\nb\na\n");
  const view::text_cursor::PlainKeys keys;
  edit(1, {0, 1});
  r().editor_rewrite(focus(1), content(1), cmd::SortLines{false, keys});
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until_root([&] { return text(1) == "a\nb\nc\n"; }));
  edit(1, {0, 0});
  r().editor_rewrite(focus(1), content(1), cmd::SortLines{false, keys});
  EXPECT_THAT(log_texts(NoticeLevel::Done), ::testing::Contains("Nothing to sort: the lines are in order"));
}

TEST_F(EditorKeystrokes, ARewriteOverThirtyTwoMebibytesIsRefusedBeforeAnythingIsComputed) {
  std::string big;
  big.reserve((size_t{32} << 20) + 64);
  while (big.size() <= (size_t{32} << 20)) big += "zyxwvutsrqponmlkjihgfedcba\n";
  begin("x\n", big);
  const view::text_cursor::PlainKeys keys;
  edit_at(1, {0, 0});
  plug();
  r().editor_rewrite(focus(1), content(1), cmd::SortLines{false, keys});
  EXPECT_TRUE(sent().empty());
  EXPECT_THAT(log_texts(NoticeLevel::Warning),
              ::testing::Contains("This is too much text to rewrite as an edit (over 32 MiB)"));
  // The same size as a selection of case change.
  r().editor.selections = sel::Selections::all(content(1));
  r().editor_rewrite(focus(1), content(1), cmd::ChangeCase{false});
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(std::ranges::count(log_texts(NoticeLevel::Warning),
                               std::string("This is too much text to rewrite as an edit (over 32 MiB)")),
            2);
}

TEST_F(EditorKeystrokes, TheMenuKeepsASelectionItOpensInAndOtherwisePlacesACaret) {
  begin("one two three\n", "one two three\n");
  edit_at(1, {0, 0});
  r().editor.selections = sel::Selections::single(sel::Selection{{0, 4}, {0, 7}});
  r().editor_open_menu(focus(1), 0, 7, 50, 60);
  EXPECT_TRUE(r().editor.menu_open);
  EXPECT_EQ(r().editor.menu_position, (toolkit::Point{50, 60}));
  EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 4}, {0, 7}}));
  r().editor_open_menu(focus(1), 0, 10, 80, 60);
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 10}));
  // Another side's menu moves the editor there.
  r().editor_open_menu(focus(0), 0, 2, 10, 60);
  EXPECT_EQ(r().editor.text_focus, focus(0));
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 2}));
  // The menu's select all acts and closes it.
  r().editor_menu_action(3);
  EXPECT_FALSE(r().editor.menu_open);
  EXPECT_EQ(r().editor.selections, sel::Selections::all(content(0)));
}

// --- text input ---

TEST(EditorInputDocument, RangesAreUtf16UnitsOfTheCaretsLineWithTheComposition) {
  EXPECT_EQ(eti::utf16_length("a\xF0\x9F\x98\x80" "b"), 4u) << "a character above U+FFFF counts two";
  EXPECT_EQ(eti::byte_offset("a\xF0\x9F\x98\x80" "b", 3), 5u);
  EXPECT_EQ(eti::byte_offset("a\xF0\x9F\x98\x80" "b", 2), 1u) << "never inside a character";
  EXPECT_EQ(eti::byte_offset("ab", 9), 2u) << "past the end stops there";
  struct Control {
    const char* text;
    bool has;
  };
  for (const Control& c : {Control{"é", false}, Control{"a\tb", true}, Control{"a\n", true}, Control{"\x7F", true},
                           Control{"\xC2\x85", true}, Control{"\xC2\xA0", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(eti::has_control_character(c.text), c.has);
  }
}

TEST_F(EditorKeystrokes, ACompositionShowsInTheDocumentOnlyAndACommitTypesIt) {
  begin("x\n", "ab\ncd\n");
  edit(1, {0, 1});
  ASSERT_TRUE(*r().text_input_active) << "the anchor registered the editor's input";
  toolkit::TestWindow& w = platform_window(r());
  w.simulate_ime_preedit("´", std::nullopt);
  ASSERT_EQ(r().editor.marked_text, "´");
  EXPECT_EQ(r().text_for_range({0, 10}, nullptr), "a´b");
  EXPECT_EQ(r().marked_text_range(), (toolkit::Utf16Range{1, 2}));
  EXPECT_EQ(r().selected_text_range(), (toolkit::Utf16Range{2, 2}));
  EXPECT_EQ(text(1), "ab\ncd\n") << "the content is unchanged";
  // A dead key and a letter give one accented letter.
  w.simulate_ime_commit("é");
  EXPECT_FALSE(r().editor.marked_text);
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "aéb\ncd\n");

  // Plain keys come through the platform once: the key is swallowed and its
  // text committed.
  frames();
  w.simulate_keystroke("space");
  w.simulate_keystroke("z");
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "aé zb\ncd\n");

  // Control characters are dropped whole; Tab and Enter come as keys.
  w.simulate_ime_commit("x\ty");
  w.simulate_ime_commit("\n");
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "aé zb\ncd\n");
}

TEST_F(EditorKeystrokes, APlatformRangeAfterACharacterAboveTheBmpReplacesTheRightBytes) {
  begin("x\n", "a\xF0\x9F\x98\x80" "bcdef\n");
  edit(1, {0, 9});
  // Units: a 0, the emoji 1–2, b 3, c 4, d 5: the range 2–5 ends before d
  // and starts inside the emoji, which it then begins at.
  r().replace_text_in_range(toolkit::Utf16Range{3, 5}, "Z");
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "a\xF0\x9F\x98\x80" "Zdef\n");
  std::optional<toolkit::Utf16Range> used;
  EXPECT_EQ(r().text_for_range({0, 40}, &used), "a\xF0\x9F\x98\x80" "Zdef");
  EXPECT_EQ(used, (toolkit::Utf16Range{0, 7})) << "the end was past the document";
}

TEST_F(EditorKeystrokes, ACommitWhileAnEditAwaitsIsQueuedAfterTheEarlierKeys) {
  begin("x\n", "ab\n");
  edit(1, {0, 2});
  plug();
  type("12");
  platform_window(r()).simulate_ime_commit("3");
  ASSERT_FALSE(r().editor.queued_keys.empty());
  EXPECT_EQ(r().editor.queued_keys.back().key_char, "3") << "the commit waits behind the keys";
  unplug();
  ASSERT_TRUE(settled());
  EXPECT_EQ(text(1), "ab123\n");
}

TEST_F(EditorKeystrokes, WithTheFindFieldFocusedTheEditorRefusesInputAndTheAnchorRegistersNothing) {
  begin("x\n", "ab\n");
  edit(1, {0, 1});
  ASSERT_TRUE(*r().text_input_active);
  *r().last_reported_caret = toolkit::Bounds{{1, 2}, {3, 4}};
  r().find_open(tab, std::nullopt);
  frames();
  r().window().focus(r().find_input.focus_handle());
  frames();
  EXPECT_FALSE(r().editor_accepts_text_input());
  EXPECT_FALSE(*r().text_input_active);
  EXPECT_FALSE(*r().last_reported_caret) << "the rectangle counts as changed next time";
  EXPECT_FALSE(r().selected_text_range());
  r().replace_text_in_range(std::nullopt, "q");
  platform.run_until_idle();
  EXPECT_EQ(text(1), "ab\n");
}

TEST_F(EditorKeystrokes, TheAnchorInvalidatesTheCaretsCoordinatesOnlyWhenTheyChange) {
  begin("x\n", "ab\ncd\n");
  edit(1, {0, 1});
  toolkit::TestWindow& w = platform_window(r());
  const int before = w.character_coordinate_invalidations;
  ASSERT_TRUE(*r().last_reported_caret) << "the caret's rectangle was reported";
  frames();
  EXPECT_EQ(w.character_coordinate_invalidations, before) << "an unchanged caret";
  EXPECT_TRUE(press(named("down")));
  frames();
  EXPECT_EQ(w.character_coordinate_invalidations, before + 1) << "the caret on the next line";
  // The focus goes elsewhere for a frame and comes back with the caret
  // where it was.
  r().dialog_focus.focus(r().window());
  frames();
  EXPECT_EQ(w.character_coordinate_invalidations, before + 1);
  r().editor_focus.focus(r().window());
  frames();
  EXPECT_EQ(w.character_coordinate_invalidations, before + 2);
}

// --- the save reply wait ---

size_t thread_count() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

TEST_F(EditorKeystrokes, ASaveWaitHoldsNoThreadAndEndsAtOnceWhenTheCoordinatorStops) {
  begin("x\n", "ab\n");
  edit(1, {0, 1});
  // Many waits at once: none of them takes a thread.
  const size_t threads = thread_count();
  plug();
  for (int i = 0; i < 16; ++i) r().save_file(tab, 1, focus(1).file);
  platform.run_until_idle();
  EXPECT_LE(thread_count(), threads);
  // The coordinator stops with every save unanswered: each wait ends at
  // once with the closed channel, and says so.
  r().outbox->held.clear();
  platform.run_until_idle();
  EXPECT_EQ(log_texts(NoticeLevel::Error).size(), 16u);
  const size_t errors = log_texts(NoticeLevel::Error).size();
  bool ended = false;
  auto [reply, answer] = base::reply_channel<int>();
  toolkit::Executor executor(platform);
  await_reply<int>(executor, std::move(answer), std::nullopt, [&](ReplyOutcome<int> o) {
    EXPECT_EQ(o.end, ReplyEnd::Closed);
    ended = true;
  });
  { auto gone = std::move(reply); }
  platform.run_until_idle();
  EXPECT_TRUE(ended);
  EXPECT_EQ(log_texts(NoticeLevel::Error).size(), errors);
}

TEST_F(EditorKeystrokes, ASaveFromTheEditorWritesTheFileAndSaysSoInTheLog) {
  begin("x\n", "ab\n");
  edit(1, {0, 2});
  type("!");
  ASSERT_TRUE(settled());
  r().editor.menu_open = true;
  r().editor_menu_action(6);
  ASSERT_TRUE(until_root([&] { return !log_texts(NoticeLevel::Done).empty(); }));
  EXPECT_THAT(log_texts(NoticeLevel::Done), ::testing::Contains("Saved"));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "ab!\n");
}

// Ctrl+S pressed while the key before it still waits for its edit waits
// too, and then saves: the editor does not take it, its command does.
TEST_F(EditorKeystrokes, ASaveKeyBehindAWaitingEditSavesWhatWasTyped) {
  begin("x\n", "ab\n");
  edit(1, {0, 2});
  plug();
  r().editor.awaiting_edit = AwaitedPublish{platform.now(), 1, content(1).revision, focus(1).file};
  *r().text_input_active = false;  // the key itself types, as without an input method
  EXPECT_TRUE(press(typed("!")));
  EXPECT_TRUE(press(Keystroke{with("c"), "s", "s"}));
  EXPECT_EQ(r().editor.queued_keys.size(), 2u);
  r().editor.awaiting_edit.reset();
  unplug();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until_root([&] { return !log_texts(NoticeLevel::Done).empty(); })) << "no save ran";
  EXPECT_THAT(log_texts(NoticeLevel::Done), ::testing::Contains("Saved"));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "ab!\n");
}

TEST(ReplyWait, ALimitEndsTheWaitOnTheWindowsClockAndALateReplyIsIgnored) {
  toolkit::TestPlatform platform;
  toolkit::Executor executor(platform);
  auto [reply, answer] = base::reply_channel<int>();
  std::vector<ReplyEnd> ends;
  await_reply<int>(executor, std::move(answer), std::chrono::seconds(60),
                   [&](ReplyOutcome<int> o) { ends.push_back(o.end); });
  platform.advance_clock(std::chrono::seconds(59));
  platform.run_until_idle();
  EXPECT_TRUE(ends.empty());
  platform.advance_clock(std::chrono::seconds(1));
  platform.run_until_idle();
  EXPECT_THAT(ends, ::testing::ElementsAre(ReplyEnd::TimedOut));
  (void)std::move(reply).send(5);
  platform.run_until_idle();
  EXPECT_EQ(ends.size(), 1u);

  auto [reply2, answer2] = base::reply_channel<int>();
  std::optional<int> got;
  await_reply<int>(executor, std::move(answer2), std::chrono::seconds(60), [&](ReplyOutcome<int> o) {
    EXPECT_EQ(o.end, ReplyEnd::Answered);
    got = o.reply;
  });
  std::thread([tx = std::move(reply2)]() mutable { (void)std::move(tx).send(7); }).join();
  platform.run_until_idle();
  EXPECT_EQ(got, 7);
  platform.advance_clock(std::chrono::seconds(61));
  platform.run_until_idle();
}

// A save still running when its window closed answers into nothing: the
// reply's wake-up must not reach the executor that went with the window.
TEST(ReplyWait, AReplyAfterTheExecutorWentPostsNothing) {
  toolkit::TestPlatform platform;
  auto [reply, answer] = base::reply_channel<int>();
  bool done = false;
  {
    toolkit::Executor executor(platform);
    await_reply<int>(executor, std::move(answer), std::nullopt, [&](ReplyOutcome<int>) { done = true; });
  }
  std::thread([tx = std::move(reply)]() mutable { (void)std::move(tx).send(3); }).join();
  platform.run_until_idle();
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace quibra::ui
