// The size and modified columns of the compare view in the real program: a
// click on the columns chevron of a hovered row steps the columns of the tab
// and writes the pair to settings.json.
#include <algorithm>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

size_t count_named(const std::vector<Element>& all, const std::string& id) {
  return size_t(std::ranges::count_if(all, [&](const Element& e) { return e.path.ends_with("/" + id); }));
}

std::optional<std::pair<bool, bool>> columns_written(const std::string& settings) {
  auto doc = base::json::parse(file_text(settings));
  const auto* editor = doc ? doc->find("editor") : nullptr;
  const auto* size = editor ? editor->find("show_size_column") : nullptr;
  const auto* modified = editor ? editor->find("show_modified_column") : nullptr;
  if (!size || !modified) return std::nullopt;
  return std::pair{size->as_bool().value_or(true), modified->as_bool().value_or(true)};
}

TEST_F(DesktopWindow, TheColumnsChevronOfACompareRowStepsTheColumns) {
  std::ofstream(dir + "/profile/settings.json")
      << R"({"editor": {"show_size_column": true, "show_modified_column": true}})" << "\n";
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  // notes.txt on both sides: a size and a modified cell on each half.
  const auto shown = dump_when([](const std::vector<Element>& all) {
    return count_named(all, "size-cell") == 2 && count_named(all, "modified-cell") == 2;
  });
  ASSERT_FALSE(shown.empty());
  ASSERT_TRUE(at_rest());
  const std::vector<Element> rows = body_rows(shown);
  const auto row = std::ranges::find_if(rows, [](const Element& e) { return e.path.ends_with("aligned-row[1]"); });
  ASSERT_NE(row, rows.end());
  const Element* right = half_of(shown, *row, 1);
  ASSERT_TRUE(right);
  // The row under the pointer shows its buttons.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + right->x + right->w / 4),
                       std::to_string(w->y + right->y + right->h / 2)}));
  ASSERT_TRUE(at_rest());
  const std::string id = "aligned-columns[" + std::to_string(1 + 2 * 1) + "]";
  const auto hovered = elements_with(id);
  const Element* chevron = by_id(hovered, id);
  ASSERT_TRUE(chevron);
  // Shots to look at, not to compare: the cells show this run's own times.
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-columns-hovered.png"));
  const int before = dumped_frame();
  ASSERT_TRUE(click(*w, *chevron));
  ASSERT_TRUE(frame_after(before));
  // Both shown, one click: the modified column alone.
  const auto stepped = dump_when([](const std::vector<Element>& all) { return count_named(all, "size-cell") == 0; });
  ASSERT_FALSE(stepped.empty());
  EXPECT_EQ(count_named(stepped, "modified-cell"), 2u);
  EXPECT_TRUE(eventually([&] { return columns_written(dir + "/profile/settings.json") == std::pair{false, true}; }))
      << file_text(dir + "/profile/settings.json");
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-columns-stepped.png"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
