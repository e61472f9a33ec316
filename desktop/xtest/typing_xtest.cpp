// Typing into the real program: a word replaced by typed keys, read back
// through the X clipboard, a dead key composed by GTK's own input method,
// undo, and the editor's context menu.
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <set>

#include "desktop/xtest/selection_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

bool has_suffix_id(const std::vector<Element>& all, const std::string& id) {
  for (const Element& e : all)
    if (e.path.ends_with("/" + id)) return true;
  return false;
}

bool has_prefix_id(const std::vector<Element>& all, const std::string& prefix) {
  for (const Element& e : all)
    if (e.path.rfind("/" + prefix) != std::string::npos) return true;
  return false;
}

class TypingWindow : public SelectionWindow {
 protected:
  // The program with the jig on a copy of the examples, src/main.c opened
  // in its tab; `all` becomes the dump with its rows.
  // `change` alters the copy before the program opens it.
  void examples_open(std::vector<Element>& all, const std::string& settings = "{}",
                     const std::function<void()>& change = {}) {
    std::ofstream(dir + "/profile/settings.json") << settings << "\n";
    fs::copy(std::string(QUIBRA_SOURCE_DIR) + "/examples", dir + "/examples", fs::copy_options::recursive);
    if (change) change();
    // The us keymap has no dead keys: without one mapped before the program
    // reads the keymap, xdotool remaps a spare keycode as it types, and the
    // program can read the key under the old map.
    ASSERT_TRUE(x.run({"xmodmap", "-e", "keycode 248 = dead_acute"}));
    auto found = comparison_with_jig({dir + "/examples/left", dir + "/examples/right"});
    ASSERT_TRUE(found);
    w = *found;
    // The statuses first: a loaded machine can bring them after the rows
    // have stood still a while, and matching folders then fold.
    ASSERT_TRUE(compared());
    all = settled(8);
    ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  }
  // A move with --sync to where the pointer already is never ends: no
  // motion comes to wait for.
  bool at(int x_px, int y_px) {
    if (pointer == std::pair(x_px, y_px)) return true;
    pointer = {x_px, y_px};
    return move(x_px, y_px);
  }
  std::optional<std::pair<int, int>> pointer;
  // The clipboard's text once it is not `old`; `old` when it never changes.
  std::string clipboard_after(const std::string& old) {
    std::string text = old;
    eventually([&] {
      auto out = x.run({"xclip", "-o", "-selection", "clipboard"}, 60s);
      text = out ? *out : old;
      return text != old;
    });
    return text;
  }
  // Ctrl+A and Ctrl+C, and the text the clipboard then holds.
  std::string copy_all(const std::string& before) {
    EXPECT_TRUE(key("ctrl+a"));
    EXPECT_TRUE(key("ctrl+c"));
    return clipboard_after(before);
  }
  // Where the first line of the right side's text is, past its gutter.
  std::pair<int, int> in_first_line(const std::vector<Element>& all) {
    const Element first = content_rows(all).front();
    const Element* body = by_id(all, "aligned-body");
    EXPECT_TRUE(body);
    return {body ? body->x + body->w / 2 + 80 : 0, first.y + first.h / 2};
  }
  // A double click there enters edit mode (a single click only selects the
  // line); `text` is typed at the line's start, and this returns once the
  // header row shows the unsaved mark.
  void type_at_start(const std::vector<Element>& all, const std::string& text) {
    const auto [x_px, y_px] = in_first_line(all);
    ASSERT_TRUE(at(x_px, y_px));
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    usleep(200000);
    ASSERT_TRUE(key("Home"));
    ASSERT_TRUE(xdotool({"type", "--delay", "60", text}));
    ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_prefix_id(d, "aligned-unsaved["); }).empty())
        << "the header row shows the unsaved mark";
  }

  // Picks `id` from the editor's menu, opened by a right click at (x, y).
  void menu_pick(int x_px, int y_px, const std::string& id) {
    ASSERT_TRUE(at(x_px, y_px));
    ASSERT_TRUE(xdotool({"click", "3"}));
    auto in_menu = [&](const Element& e) {
      return e.path.ends_with("/" + id) && e.path.find("aligned-menu") != std::string::npos;
    };
    std::vector<Element> menu = dump_when([&](const std::vector<Element>& d) { return std::ranges::any_of(d, in_menu); });
    ASSERT_FALSE(menu.empty()) << id;
    for (const Element& e : menu)
      if (in_menu(e)) {
        ASSERT_TRUE(at(e.x + e.w / 2, e.y + e.h / 2));
        ASSERT_TRUE(xdotool({"click", "1"}));
        return;
      }
  }
  // A left click in the middle of the element whose path ends in `id`, once
  // the dump holds it.
  void click_id(const std::string& id) {
    const std::vector<Element> all = dump_when([&](const std::vector<Element>& d) { return has_suffix_id(d, id); });
    ASSERT_FALSE(all.empty()) << id;
    for (const Element& e : all)
      if (e.path.ends_with("/" + id)) {
        ASSERT_TRUE(at(e.x + e.w / 2, e.y + e.h / 2));
        ASSERT_TRUE(xdotool({"click", "1"}));
        return;
      }
  }

};

// A double click on "include" of the right side's first line, then "abc":
// the word is replaced; three undos bring the file's text back; a dead key
// and "e" type one "é"; the menu in the text offers the editor's actions,
// and Escape twice leaves edit mode with the caret's line selected. The dead
// key's mark shows only while it composes and is never typed.
TEST_F(TypingWindow, TypedKeysReplaceAWordUndoBringsItBackAndADeadKeyComposes) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all));
  const std::string original = file_text(dir + "/examples/right/src/main.c");
  const std::vector<Element> lines = content_rows(all);
  ASSERT_FALSE(lines.empty());
  const Element first = lines.front();
  // The right half's text starts after its gutter; "include" is the first
  // word there, from the second character on.
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  const int word_x = body->x + body->w / 2 + 80;
  ASSERT_TRUE(at(word_x, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(300000);
  ASSERT_TRUE(xdotool({"type", "--delay", "60", "abc"}));
  usleep(300000);

  std::string expected = original;
  expected.replace(expected.find("include"), 7, "abc");
  const std::string typed = copy_all("");
  EXPECT_EQ(typed, expected);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(key("ctrl+z"));
  usleep(500000);
  EXPECT_EQ(copy_all(typed), original) << "three keys make at most three undo steps";

  // Back to one caret after "#", then the dead key.
  ASSERT_TRUE(at(word_x, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  ASSERT_TRUE(key("Home"));
  ASSERT_TRUE(key("Right"));
  ASSERT_TRUE(xdotool({"key", "dead_acute", "e"}));
  usleep(300000);
  std::string accented = original;
  accented.insert(1, "é");
  EXPECT_EQ(copy_all(original), accented);

  // The menu inside the edited text.
  ASSERT_TRUE(at(word_x, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  ASSERT_TRUE(xdotool({"click", "3"}));
  all = dump_when([](const std::vector<Element>& d) { return has_suffix_id(d, "select-all"); });
  ASSERT_FALSE(all.empty()) << "the editor's menu opened";
  for (const char* id : {"cut", "copy", "paste", "select-all", "save", "discard"})
    EXPECT_TRUE(has_suffix_id(all, id)) << id;
  ASSERT_TRUE(key("Escape"));
  all = dump_when([](const std::vector<Element>& d) { return !has_suffix_id(d, "select-all"); });
  ASSERT_TRUE(key("Escape"));
  usleep(700000);
  const std::string png = dir + "/typing_left_edit_mode.png";
  ASSERT_TRUE(settled_shot(w, png));
  expect_as_stored(png, "typing_left_edit_mode.png");
}


// With nothing done but the caret blinking, the window's pictures differ
// only where the caret is: a frame painted in parts leaves nothing stale
// and paints nothing it should not.
TEST_F(TypingWindow, ABlinkingCaretChangesOnlyTheCaretsPixels) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all));
  ASSERT_NO_FATAL_FAILURE(type_at_start(all, "x"));
  const auto [typed_x, typed_y] = in_first_line(all);
  // Let the typed line's colours and the overview settle.
  usleep(2000000);
  std::optional<Pixels> previous;
  int blinks = 0;
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int i = 0; i < 12; ++i) {
    const std::string png = dir + "/blink.png";
    ASSERT_TRUE(x.run({"import", "-window", w.xid, "png:" + png}, 60s));
    std::optional<Pixels> shot = load_png(png);
    ASSERT_TRUE(shot);
    if (previous) {
      ASSERT_EQ(shot->w, previous->w);
      ASSERT_EQ(shot->h, previous->h);
      bool differs = false;
      for (int py = 0; py < shot->h; ++py)
        for (int px = 0; px < shot->w; ++px) {
          const size_t at = (size_t(py) * shot->w + px) * 3;
          if (std::memcmp(&shot->rgb[at], &previous->rgb[at], 3) == 0) continue;
          differs = true;
          left = std::min(left, px), right = std::max(right, px);
          top = std::min(top, py), bottom = std::max(bottom, py);
        }
      blinks += differs;
    }
    previous = std::move(shot);
    usleep(200000);
  }
  ASSERT_GT(blinks, 0) << "the caret blinks";
  // One caret: a couple of pixels wide, a line high, at the line typed into
  // (window coordinates; the dump's are the window's too).
  EXPECT_LE(right - left, 4) << left << ".." << right;
  EXPECT_LE(bottom - top, 30) << top << ".." << bottom;
  EXPECT_LT(std::abs((top + bottom) / 2 - typed_y), 20);
  EXPECT_LT(left, typed_x) << "the caret stands after the typed key, near the line's start";
}

// Typing marks the file's header row as unsaved; the menu's "save" writes it
// and the mark goes; more typing and the menu's "discard" with its question
// bring back the disk's text.
TEST_F(TypingWindow, TheMenusSaveWritesTheFileAndItsDiscardBringsBackTheDisksText) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all));
  const std::string path = dir + "/examples/right/src/main.c";
  const std::string original = file_text(path);
  const Element first = content_rows(all).front();
  const int x_in_text = in_first_line(all).first;
  ASSERT_NO_FATAL_FAILURE(type_at_start(all, "xy"));
  const std::string png = dir + "/typing_unsaved_mark.png";
  ASSERT_TRUE(settled_shot(w, png));
  expect_as_stored(png, "typing_unsaved_mark.png");

  ASSERT_NO_FATAL_FAILURE(menu_pick(x_in_text, first.y + first.h / 2, "save"));
  for (int i = 0; i < 50 && file_text(path) == original; ++i) usleep(100000);
  EXPECT_EQ(file_text(path), "xy" + original);
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !has_prefix_id(d, "aligned-unsaved["); }).empty())
      << "the mark leaves once saved";

  ASSERT_TRUE(at(x_in_text, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  ASSERT_TRUE(xdotool({"type", "--delay", "60", "qq"}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_prefix_id(d, "aligned-unsaved["); }).empty());
  ASSERT_NO_FATAL_FAILURE(menu_pick(x_in_text, first.y + first.h / 2, "discard"));
  all = dump_when([](const std::vector<Element>& d) { return has_suffix_id(d, "discard-confirm"); });
  ASSERT_FALSE(all.empty()) << "the discard question";
  const Element* confirm = nullptr;
  for (const Element& e : all)
    if (e.path.ends_with("/discard-confirm")) confirm = &e;
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(at(confirm->x + confirm->w / 2, confirm->y + confirm->h / 2));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !has_prefix_id(d, "aligned-unsaved["); }).empty());
  ASSERT_TRUE(at(x_in_text, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  EXPECT_EQ(copy_all(""), file_text(path)) << "the buffer is the disk's text again";
}

// A save that would pass the process's file size limit fails as one onto a
// full disk does: the program lives on, the file keeps its bytes, the edits
// stay unsaved and a notice says why. (The file is made large so that the
// element dump the test reads stays within the limit.)
TEST_F(TypingWindow, ASavePastTheFileSizeLimitFailsWithANoticeAndKeepsTheEdits) {
  const std::string path = dir + "/examples/right/src/main.c";
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all, "{}", [&] {
    std::ofstream out(path, std::ios::app);
    for (int i = 0; i < 40'000; ++i) out << "/* padding line " << i << " of a file made large */\n";
  }));
  const std::string original = file_text(path);
  const Element first = content_rows(all).front();
  const int x_in_text = in_first_line(all).first;
  ASSERT_NO_FATAL_FAILURE(type_at_start(all, "xy"));
  const rlimit limit{original.size(), original.size()};
  ASSERT_EQ(::prlimit(program.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
  ASSERT_NO_FATAL_FAILURE(menu_pick(x_in_text, first.y + first.h / 2, "save"));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_suffix_id(d, "notice-save"); }).empty())
      << "a notice says the save failed";
  EXPECT_EQ(::kill(program.pid, 0), 0) << "the program lives";
  EXPECT_EQ(file_text(path), original) << "the file keeps its bytes";
  EXPECT_TRUE(has_prefix_id(elements(), "aligned-unsaved[")) << "the edits stay unsaved";
  const std::string png = "/tmp/quibra-save-past-size-limit.png";
  EXPECT_TRUE(settled_shot(w, png));
}

// Quitting with unsaved edits asks; "Save All and Close" writes the edits
// and ends the program. A save that fails keeps the program, its tab and
// the edits, with the save's notice.
TEST_F(TypingWindow, QuittingWithUnsavedEditsSavesThemAllOrKeepsTheProgram) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the save fails" : "the save works");
    const std::string path = dir + "/examples/right/src/main.c";
    std::vector<Element> all;
    // Large enough that the size limit below leaves room for the element dump.
    ASSERT_NO_FATAL_FAILURE(examples_open(all, "{}", [&] {
      if (!fails) return;
      std::ofstream out(path, std::ios::app);
      for (int i = 0; i < 40'000; ++i) out << "/* padding line " << i << " of a file made large */\n";
    }));
    const std::string original = file_text(path);
    ASSERT_NO_FATAL_FAILURE(type_at_start(all, "xy"));
    if (fails) {
      const rlimit limit{original.size(), original.size()};
      ASSERT_EQ(::prlimit(program.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    jig("quit");
    ASSERT_NO_FATAL_FAILURE(click_id("bulk-close-save"));
    std::optional<int> status;
    if (!fails) {
      (void)output_until_exit(status, 60s);
      ASSERT_TRUE(status) << "the program ended";
      EXPECT_EQ(*status, 0);
      EXPECT_EQ(file_text(path), "xy" + original) << "the edits are on disk";
    } else {
      ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_suffix_id(d, "notice-save"); }).empty())
          << "a notice says the save failed";
      (void)output_until_exit(status, 1s);
      EXPECT_FALSE(status) << "the program lives";
      EXPECT_EQ(file_text(path), original) << "the file keeps its bytes";
      EXPECT_TRUE(has_prefix_id(elements(), "aligned-unsaved[")) << "the edits stay, unsaved";
    }
    program.stop();
    pointer.reset();
    fs::remove_all(dir + "/examples");
  }
}

// Two windows with unsaved edits: the quit asks in one and then the other,
// and "Save All and Close" in both writes every edit and ends the program.
// When the second window's save fails, the first's edits are on disk, the
// second keeps its tab, its edits and the save's notice, and the program
// lives.
TEST_F(TypingWindow, QuittingWithUnsavedEditsInTwoWindowsAsksInEachAndLosesNothing) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the second save fails" : "both saves work");
    const std::string a_path = dir + "/examples/right/src/main.c", b_path = dir + "/second/right/src/main.c";
    std::vector<Element> all;
    ASSERT_NO_FATAL_FAILURE(examples_open(all, "{}", [&] {
      fs::copy(dir + "/examples", dir + "/second", fs::copy_options::recursive);
      if (!fails) return;
      // Only the second window's file outgrows the size limit set below.
      std::ofstream out(b_path, std::ios::app);
      for (int i = 0; i < 40'000; ++i) out << "/* padding line " << i << " of a file made large */\n";
    }));
    const std::string a_text = file_text(a_path), b_text = file_text(b_path);
    ASSERT_NO_FATAL_FAILURE(type_at_start(all, "xy"));
    const Placed a = w;
    const std::string a_dump = dump, b_dump = dump_of(2);

    jig("request new_window_requested");
    ASSERT_FALSE(elements_in(b_dump).empty()) << "the second window draws";
    jig("link quibc://compare?left=" + dir + "/second/left&right=" + dir + "/second/right", false);
    std::string b_xid;
    ASSERT_TRUE(eventually([&] {
      std::istringstream lines(tabs_reported());
      for (std::string xid, active, verdict, link; lines >> xid >> active >> verdict && std::getline(lines, link);)
        if (link.find("/second/") != std::string::npos && xid != a.xid) b_xid = xid;
      return !b_xid.empty();
    })) << "the second window shows the second comparison";
    auto b = placed(b_xid);
    ASSERT_TRUE(b);
    auto in_window = [&](const Placed& p, const std::string& file) {
      w = p;
      dump = file;
      pointer.reset();
    };
    in_window(*b, b_dump);
    all = settled(8);
    ASSERT_NO_FATAL_FAILURE(open_main_c(all));
    ASSERT_NO_FATAL_FAILURE(type_at_start(all, "zz"));
    if (fails) {
      const rlimit limit{b_text.size(), b_text.size()};
      ASSERT_EQ(::prlimit(program.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    }

    // Each window holding edits asks in turn, whichever comes first.
    jig("quit", false);
    std::set<std::string> answered;
    bool a_first = false;
    for (int turn = 0; turn < 2; ++turn) {
      std::optional<bool> in_a;
      ASSERT_TRUE(eventually([&] {
        for (const auto& [which, file] : {std::pair(true, a_dump), std::pair(false, b_dump)})
          if (!answered.contains(file) && has_suffix_id(elements_now(file), "bulk-close-save")) in_a = which;
        return in_a.has_value();
      })) << "a window asks, turn " << turn;
      if (turn == 0) a_first = *in_a;
      in_window(*in_a ? a : *b, *in_a ? a_dump : b_dump);
      answered.insert(dump);
      ASSERT_NO_FATAL_FAILURE(click_id("bulk-close-save"));
      if (fails && !*in_a) break;
    }
    std::optional<int> status;
    if (!fails) {
      (void)output_until_exit(status, 60s);
      ASSERT_TRUE(status) << "the program ended";
      EXPECT_EQ(*status, 0);
      EXPECT_EQ(file_text(a_path), "xy" + a_text) << "the first window's edits are on disk";
      EXPECT_EQ(file_text(b_path), "zz" + b_text) << "the second window's edits are on disk";
    } else {
      in_window(*b, b_dump);
      ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_suffix_id(d, "notice-save"); }).empty())
          << "the second window says its save failed";
      (void)output_until_exit(status, 1s);
      EXPECT_FALSE(status) << "the program lives";
      EXPECT_EQ(file_text(b_path), b_text) << "the failed file keeps its bytes";
      EXPECT_TRUE(has_prefix_id(elements(), "aligned-unsaved[")) << "its edits stay, unsaved";
      // A failed save stops the quit: a window not yet asked keeps its edits.
      EXPECT_EQ(file_text(a_path), a_first ? "xy" + a_text : a_text) << "the other window's file";
    }
    program.stop();
    in_window(a, a_dump);
    fs::remove_all(dir + "/examples");
    fs::remove_all(dir + "/second");
    // A fresh profile: the next start must not bring back both windows.
    fs::remove_all(dir + "/profile");
    fs::create_directories(dir + "/profile");
  }
}

// Typing, then the file rewritten on disk, then the menu's "save": the
// conflict question asks first. Overwrite writes our text; Discard My Edits
// keeps the disk's text and loads it into the buffer.
TEST_F(TypingWindow, ASaveOverAFileRewrittenOnDiskAsksAndEachAnswerKeepsItsWord) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all));
  const std::string path = dir + "/examples/right/src/main.c";
  const std::string original = file_text(path);
  const Element first = content_rows(all).front();
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  const int x = body->x + body->w / 2 + 80, y = first.y + first.h / 2;
  auto type_then_rewrite = [&](const std::string& typed, const std::string& theirs) {
    ASSERT_TRUE(key("Home"));
    ASSERT_TRUE(xdotool({"type", "--delay", "60", typed}));
    ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_prefix_id(d, "aligned-unsaved["); }).empty());
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << theirs; }
    // Nothing on screen tells that the watcher saw the change: the save
    // must come after it does.
    usleep(1500000);
    ASSERT_NO_FATAL_FAILURE(menu_pick(x, y, "save"));
    ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_suffix_id(d, "conflict-overwrite"); }).empty())
        << "the conflict question";
    EXPECT_EQ(file_text(path), theirs) << "nothing written before the answer";
  };

  ASSERT_TRUE(at(x, y));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(200000);
  ASSERT_NO_FATAL_FAILURE(type_then_rewrite("xy", "theirs\n"));
  ASSERT_NO_FATAL_FAILURE(click_id("conflict-overwrite"));
  for (int i = 0; i < 50 && file_text(path) == "theirs\n"; ++i) usleep(100000);
  EXPECT_EQ(file_text(path), "xy" + original);
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !has_prefix_id(d, "aligned-unsaved["); }).empty());

  ASSERT_TRUE(at(x, y));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  ASSERT_NO_FATAL_FAILURE(type_then_rewrite("qq", "theirs again\n"));
  ASSERT_NO_FATAL_FAILURE(click_id("conflict-discard"));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !has_prefix_id(d, "aligned-unsaved["); }).empty());
  EXPECT_EQ(file_text(path), "theirs again\n");
  ASSERT_TRUE(at(x, y));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  EXPECT_EQ(copy_all(""), "theirs again\n") << "the buffer holds the disk's text";
}

// With saving on focus loss, the typed text is on disk once another window
// takes the activation, and not before.
TEST_F(TypingWindow, AnotherWindowTakingTheActivationSavesTheTypedText) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all, R"({"editor": {"save_on_focus_loss": true}})"));
  const std::string path = dir + "/examples/right/src/main.c";
  const std::string original = file_text(path);
  ASSERT_NO_FATAL_FAILURE(type_at_start(all, "xy"));
  EXPECT_EQ(file_text(path), original) << "nothing is saved while the window is active";

  Child other = x.spawn({"xmessage", "-geometry", "+" + std::to_string(w.x + w.w + 4) + "+0", "another"}, {});
  const auto found = x.run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "Xmessage"}, 60s);
  ASSERT_TRUE(found && !found->empty());
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", found->substr(0, found->find('\n'))}));
  for (int i = 0; i < 20 && file_text(path) == original; ++i) usleep(100000);
  EXPECT_EQ(file_text(path), "xy" + original) << "saved within 2 s of losing the activation";
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !has_prefix_id(d, "aligned-unsaved["); }).empty())
      << "the mark leaves once saved";
  other.stop();
}

// Closing the tab of a file with unsaved edits (saving on focus loss off)
// asks first; Cancel keeps the tab, the edits and the disk's bytes.
TEST_F(TypingWindow, ClosingATabWithUnsavedEditsAsksAndCancelKeepsTheTabAndTheEdits) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all));
  const std::string path = dir + "/examples/right/src/main.c";
  const std::string original = file_text(path);
  ASSERT_NO_FATAL_FAILURE(type_at_start(all, "xy"));
  const std::string before = tabs_reported();
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 1) << before;

  jig("request tab_close_request active");
  all = elements_with("close-question");
  ASSERT_TRUE(by_id(all, "close-question")) << "no close question";
  for (const char* id : {"close-cancel", "close-discard", "close-save"}) EXPECT_TRUE(by_id(all, id)) << id;
  ASSERT_TRUE(click(w, *by_id(all, "close-cancel")));
  EXPECT_TRUE(gone("close-question")) << "Cancel takes the question away";
  EXPECT_EQ(tabs_reported(), before) << "and the tab is still there";
  EXPECT_TRUE(has_prefix_id(elements(), "aligned-unsaved[")) << "still unsaved";
  EXPECT_EQ(file_text(path), original) << "nothing written";
  pointer.reset();  // the click moved it
  const auto [x_px, y_px] = in_first_line(all);
  ASSERT_TRUE(at(x_px, y_px));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  EXPECT_EQ(copy_all(""), "xy" + original) << "the edits are kept";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
