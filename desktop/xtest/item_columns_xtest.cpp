// The size and modified columns of the compare view in the real program: a
// click on the columns chevron of a hovered row steps the columns of the tab
// and writes the pair to settings.json; a name that fits its row at the
// default size stands on one line.
#include <algorithm>
#include <array>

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

// The name lines a half of a header row is drawn in.
size_t name_lines(const std::vector<Element>& all, const Element& half) {
  return size_t(std::ranges::count_if(all, [&](const Element& e) {
    return e.path.starts_with(half.path + "/") && e.path.substr(e.path.rfind('/') + 1).starts_with("aligned-name-line");
  }));
}

// At the default window size a name takes its row's width, short only of
// the cells that are drawn: "here-doc-indent-operator.expect" stands on one
// line with the columns hidden and shown, and a name longer than any row
// wraps, in fewer lines when no cells are drawn beside it.
TEST_F(DesktopWindow, ANameThatFitsItsRowAtTheDefaultSizeStandsOnOneLine) {
  const std::string fits = "here-doc-indent-operator.expect";
  const std::string too_long = "a-name-" + std::string(90, 'x') + "-longer-than-any-row.expect";
  for (const std::string side : {"nl", "nr"}) {
    fs::create_directories(dir + "/" + side);
    for (const std::string& name : {fits, too_long}) std::ofstream(dir + "/" + side + "/" + name) << side << "\n";
  }
  std::array<size_t, 2> long_lines{};
  for (const bool columns : {false, true}) {
    SCOPED_TRACE(columns ? "columns shown" : "columns hidden");
    const std::string shown = columns ? "true" : "false";
    std::ofstream(dir + "/profile/settings.json") << R"({"editor": {"soft_wrap": true, "show_size_column": )" << shown
                                                  << R"(, "show_modified_column": )" << shown << "}}\n";
    start({dir + "/nl", dir + "/nr"});
    auto w = find_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(xdotool({"windowsize", "--sync", w->xid, "1200", "800"}));
    ASSERT_TRUE(at_rest());
    // Natural order: the long name's row, then the one that fits.
    std::vector<Element> rows;
    const std::vector<Element> all = dump_when([&](const std::vector<Element>& d) {
      rows.clear();
      for (const Element& r : body_rows(d))
        if (const auto n = index_of(r.path, "aligned-row"); n && *n % 3 == 1 && r.path.ends_with("]")) rows.push_back(r);
      return rows.size() == 2 && (!columns || count_named(d, "size-cell") == 4);
    });
    ASSERT_EQ(rows.size(), 2u);
    for (int s = 0; s < 2; ++s) {
      const Element* wrapped = half_of(all, rows[0], s);
      const Element* one = half_of(all, rows[1], s);
      ASSERT_TRUE(wrapped && one);
      EXPECT_GE(name_lines(all, *wrapped), 2u) << "side " << s << ": the long name wraps";
      EXPECT_EQ(name_lines(all, *one), 1u) << "side " << s << ": " << fits << " on one line";
      if (s == 0) long_lines[columns] = name_lines(all, *wrapped);
    }
    ASSERT_TRUE(settled_shot(*w, dir + "/names.png"));
    program.stop();
  }
  EXPECT_LT(long_lines[0], long_lines[1]) << "no room is kept for cells that are not drawn";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
