// Typing into the real program: a word replaced by typed keys, read back
// through the X clipboard, a dead key composed by GTK's own input method,
// undo, and the editor's context menu.
#include <sstream>
#include <set>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Rows whose last id starts with `prefix`, top to bottom.
std::vector<Element> own_rows(const std::vector<Element>& all, std::string_view prefix) {
  std::vector<Element> out;
  for (const Element& e : all) {
    const auto at = e.path.rfind("/aligned-body/");
    if (at == std::string::npos) continue;
    const std::string_view own = std::string_view(e.path).substr(at + 14);
    if (own.starts_with(prefix) && own.find('/') == own.npos) out.push_back(e);
  }
  std::ranges::sort(out, {}, &Element::y);
  return out;
}
std::vector<Element> header_rows(const std::vector<Element>& all) { return own_rows(all, "aligned-row["); }
std::vector<Element> content_rows(const std::vector<Element>& all) { return own_rows(all, "content-row-"); }
bool is_file_row(const Element& row) {
  const auto at = row.path.rfind("aligned-row[");
  return at != std::string::npos && std::strtoull(row.path.c_str() + at + 12, nullptr, 10) % 3 == 1;
}
bool has_suffix_id(const std::vector<Element>& all, const std::string& id) {
  for (const Element& e : all)
    if (e.path.ends_with("/" + id)) return true;
  return false;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TypingWindow : public DesktopWindow {
 protected:
  void examples() {
    fs::copy(std::string(QUIBRA_SOURCE_DIR) + "/examples", dir + "/examples", fs::copy_options::recursive);
    start({dir + "/examples/left", dir + "/examples/right"});
    auto found = find_window();
    ASSERT_TRUE(found);
    w = *found;
  }
  // The dump once at least `at_least` header rows hold still.
  std::vector<Element> settled(size_t at_least) {
    std::vector<Element> all;
    std::vector<std::string> seen;
    for (int same = 0, i = 0; same < 5 && i < 400; ++i) {
      usleep(100000);
      all = elements();
      std::vector<std::string> now;
      for (const Element& e : header_rows(all)) now.push_back(e.path);
      same = now.size() >= at_least && now == seen ? same + 1 : 0;
      seen = std::move(now);
    }
    return all;
  }
  // A move with --sync to where the pointer already is never ends: no
  // motion comes to wait for.
  bool at(int x_px, int y_px) {
    if (pointer == std::pair(x_px, y_px)) return true;
    pointer = {x_px, y_px};
    return xdotool({"mousemove", "--sync", std::to_string(w.x + x_px), std::to_string(w.y + y_px)});
  }
  std::optional<std::pair<int, int>> pointer;
  bool key(const std::string& name) {
    const bool ok = xdotool({"key", "--clearmodifiers", name});
    usleep(250000);
    return ok;
  }
  // The clipboard's text once it is not `old`, within about 5 s.
  std::string clipboard_after(const std::string& old) {
    std::string text = old;
    for (int i = 0; i < 50 && text == old; ++i) {
      usleep(100000);
      auto out = x.run({"xclip", "-o", "-selection", "clipboard"}, 5s);
      text = out ? *out : old;
    }
    return text;
  }
  // Ctrl+A and Ctrl+C, and the text the clipboard then holds.
  std::string copy_all(const std::string& before) {
    EXPECT_TRUE(key("ctrl+a"));
    EXPECT_TRUE(key("ctrl+c"));
    return clipboard_after(before);
  }
  void open_main_c(std::vector<Element>& all) {
    const std::vector<Element> rows = header_rows(all);
    size_t src = rows.size();
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (!is_file_row(rows[i])) src = i;
    ASSERT_LT(src + 1, rows.size());
    ASSERT_TRUE(is_file_row(rows[src + 1]));
    const Element file = rows[src + 1];
    ASSERT_TRUE(at(file.x + file.w * 3 / 10, file.y + file.h / 2));
    ASSERT_TRUE(xdotool({"click", "1"}));
    usleep(150000);
    ASSERT_TRUE(key("space"));
    all = dump_when([](const std::vector<Element>& d) { return content_rows(d).size() >= 8; });
    ASSERT_FALSE(all.empty()) << "src/main.c opened";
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

  Placed w;
};

// A double click on "include" of the right side's first line, then "abc":
// the word is replaced; three undos bring the file's text back; a dead key
// and "e" type one "é"; the menu in the text offers the editor's actions,
// and Escape twice leaves edit mode with the caret's line selected. The dead
// key's mark shows only while it composes and is never typed.
TEST_F(TypingWindow, TypedKeysReplaceAWordUndoBringsItBackAndADeadKeyComposes) {
  ASSERT_NO_FATAL_FAILURE(examples());
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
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


bool has_prefix_id(const std::vector<Element>& all, const std::string& prefix) {
  for (const Element& e : all)
    if (e.path.rfind("/" + prefix) != std::string::npos) return true;
  return false;
}

// Typing marks the file's header row as unsaved; the menu's "save" writes it
// and the mark goes; more typing and the menu's "discard" with its question
// bring back the disk's text.
TEST_F(TypingWindow, TheMenusSaveWritesTheFileAndItsDiscardBringsBackTheDisksText) {
  ASSERT_NO_FATAL_FAILURE(examples());
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  const std::string path = dir + "/examples/right/src/main.c";
  const std::string original = file_text(path);
  const Element first = content_rows(all).front();
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  const int x_in_text = body->x + body->w / 2 + 80;

  // A single click only selects the line; the double click on a word is
  // what enters edit mode.
  ASSERT_TRUE(at(x_in_text, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(200000);
  ASSERT_TRUE(key("Home"));
  ASSERT_TRUE(xdotool({"type", "--delay", "60", "xy"}));
  all = dump_when([](const std::vector<Element>& d) { return has_prefix_id(d, "aligned-unsaved["); });
  ASSERT_FALSE(all.empty()) << "the header row shows the unsaved mark";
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

// Typing, then the file rewritten on disk, then the menu's "save": the
// conflict question asks first. Overwrite writes our text; Discard My Edits
// keeps the disk's text and loads it into the buffer.
TEST_F(TypingWindow, ASaveOverAFileRewrittenOnDiskAsksAndEachAnswerKeepsItsWord) {
  ASSERT_NO_FATAL_FAILURE(examples());
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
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

}  // namespace
}  // namespace quibra::toolkit::xtest
