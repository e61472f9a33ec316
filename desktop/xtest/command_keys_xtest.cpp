// The landed features at their default keys in the real program: an
// editing command resolved first while the caret is shown, the save key
// writing the file, and zoom and view switches reaching settings.json.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

class CommandsWindow : public SelectionWindow {
 protected:
  // The examples compared, src/main.c opened in its tab.
  void examples_open(std::vector<Element>& all) {
    examples(true);
    auto found = find_window();
    ASSERT_TRUE(found);
    w = *found;
    ASSERT_TRUE(compared());
    all = settled(8);
    ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  }
  // `font.scale`, or a field of `editor`, as settings.json holds it once
  // written; none while the file lacks it.
  std::optional<float> scale_in_file() {
    auto doc = base::json::parse(file_text(dir + "/profile/settings.json"));
    if (!doc || !doc->find("font") || !doc->find("font")->find("scale")) return std::nullopt;
    auto v = doc->find("font")->find("scale")->as_f32();
    return v ? std::optional(*v) : std::nullopt;
  }
  std::optional<bool> editor_flag_in_file(const char* key) {
    auto doc = base::json::parse(file_text(dir + "/profile/settings.json"));
    if (!doc || !doc->find("editor") || !doc->find("editor")->find(key)) return std::nullopt;
    auto v = doc->find("editor")->find(key)->as_bool();
    return v ? std::optional(*v) : std::nullopt;
  }
  int first_row_height() {
    const std::vector<Element> rows = header_rows(elements());
    return rows.empty() ? 0 : rows.front().h;
  }
};

// A double click puts the caret in the right side's first line; Ctrl+Shift+K
// deletes that line (an editing command, tried first while the caret is
// shown), and Ctrl+S writes the file.
TEST_F(CommandsWindow, DeleteLineAndSaveAnswerToTheirKeysInTheEditor) {
  std::vector<Element> all;
  ASSERT_NO_FATAL_FAILURE(examples_open(all));
  const std::string path = dir + "/examples/right/src/main.c";
  const std::string original = file_text(path);
  ASSERT_NE(original.find('\n'), std::string::npos);
  const Element first = content_rows(all).front();
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  ASSERT_TRUE(move(body->x + body->w / 2 + 80, first.y + first.h / 2));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(300000);
  ASSERT_TRUE(key("ctrl+shift+k"));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) {
                 return std::ranges::any_of(d, [](const Element& e) { return e.path.find("aligned-unsaved[") != e.path.npos; });
               }).empty())
      << "the deleted line marks the file unsaved";
  EXPECT_EQ(file_text(path), original) << "nothing written before the save";
  ASSERT_TRUE(key("ctrl+s"));
  const std::string saved = original.substr(original.find('\n') + 1);
  EXPECT_TRUE(eventually([&] { return file_text(path) == saved; })) << file_text(path);
  const std::string png = "/tmp/quibra-commands-line-deleted.png";
  EXPECT_TRUE(settled_shot(w, png));
}

// Ctrl+Plus zooms in one step, Alt+W shows whitespace, Ctrl+0 resets the
// zoom; each lands in settings.json, and the rows grow with the zoom.
TEST_F(CommandsWindow, ZoomAndWhitespaceKeysChangeTheSettingsFile) {
  examples(true);
  auto found = find_window();
  ASSERT_TRUE(found);
  w = *found;
  settled(8);
  const int height = first_row_height();
  ASSERT_GT(height, 0);
  ASSERT_TRUE(key("ctrl+plus"));
  EXPECT_TRUE(eventually([&] { return scale_in_file() == 1.1f; })) << file_text(dir + "/profile/settings.json");
  EXPECT_TRUE(eventually([&] { return first_row_height() > height; })) << "the rows grow with the zoom";
  ASSERT_TRUE(key("alt+w"));
  EXPECT_TRUE(eventually([&] { return editor_flag_in_file("show_whitespace") == true; }));
  // The pointer away from the rows, whose hover shows a tooltip.
  ASSERT_TRUE(move(w.w - 4, w.h - 4));
  const std::string png = "/tmp/quibra-commands-zoomed.png";
  EXPECT_TRUE(settled_shot(w, png));
  ASSERT_TRUE(key("ctrl+0"));
  // The default may be written out or left out.
  EXPECT_TRUE(eventually([&] { return scale_in_file().value_or(1.0f) == 1.0f; }));
  EXPECT_TRUE(eventually([&] { return first_row_height() == height; }));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
