// The compare view's rows in the real program: header rows and their halves,
// hover and its dismiss button, the wheel, the chevrons, sticky copies and
// opening a pair in its own tab.
#include <sys/stat.h>

#include <cmath>
#include <set>

#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

// Elements whose last id is `name[…]`, top to bottom.
std::vector<Element> all_named(const std::vector<Element>& all, const std::string& name) {
  std::vector<Element> out;
  for (const Element& e : all) {
    const size_t slash = e.path.rfind('/');
    const std::string_view last = std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.starts_with(name + "[")) out.push_back(e);
  }
  std::ranges::sort(out, {}, &Element::y);
  return out;
}

// Elements inside `parent` (by path).
std::vector<Element> inside(const std::vector<Element>& all, const Element& parent) {
  std::vector<Element> out;
  for (const Element& e : all)
    if (e.path.starts_with(parent.path + "/")) out.push_back(e);
  return out;
}

bool has_named(const std::vector<Element>& all, const std::string& name) { return !all_named(all, name).empty(); }


// Hue (0 to 1) and saturation of a "#rrggbb" pixel.
std::pair<double, double> hue_saturation(const std::string& hex) {
  const double r = std::stoi(hex.substr(1, 2), nullptr, 16) / 255.0, g = std::stoi(hex.substr(3, 2), nullptr, 16) / 255.0,
               b = std::stoi(hex.substr(5, 2), nullptr, 16) / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  const double l = (hi + lo) / 2;
  if (d < 1e-6) return {0, 0};
  const double s = d / (1 - std::abs(2 * l - 1));
  double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
  h /= 6;
  if (h < 0) h += 1;
  return {h, s};
}

// The status a divider's colour shows: "grey", "red", "green" or "amber".
std::string divider_kind(const std::string& hex) {
  const auto [h, s] = hue_saturation(hex);
  if (s < 0.15) return "grey";
  const auto near = [&](double want) { return std::min(std::abs(h - want), 1 - std::abs(h - want)) < 0.04; };
  if (near(0.98)) return "red";
  if (near(0.37)) return "green";
  if (near(0.11)) return "amber";
  return "other " + hex;
}

class RowsWindow : public DesktopWindow {
 protected:
  void settings(const std::string& json) { std::ofstream(dir + "/profile/settings.json") << json << "\n"; }

  // The dump once the body's rows hold still (the scan adds them as it goes).
  std::vector<Element> settled_rows(size_t at_least = 1) {
    std::vector<Element> all, rows;
    for (int i = 0; i < 400 && rows.size() < at_least; ++i) {
      all = elements();
      rows = body_rows(all);
      if (rows.size() < at_least) usleep(50000);
    }
    for (int same = 0, i = 0; same < 5 && i < 100; ++i) {
      usleep(100000);
      std::vector<Element> again = elements();
      same = body_rows(again).size() == rows.size() ? same + 1 : 0;
      all = std::move(again);
      rows = body_rows(all);
    }
    return all;
  }
  // The dump once the wheel's glide has ended: it asks for a frame at every
  // step, so the frame holding still across half a second of reads is its
  // last. Every frame on the way shows no dismiss button, or the result is
  // empty.
  std::vector<Element> glide_ended() {
    std::optional<std::pair<int, std::vector<Element>>> last;
    for (int still = 0, i = 0; still < 5 && i < 300; ++i) {
      auto now = read_dump(dump);
      if (!now) {
        usleep(50000);  // between a write and its rename
        continue;
      }
      if (has_named(now->second, "aligned-dismiss")) return {};
      still = last && last->first == now->first ? still + 1 : 0;
      last = std::move(now);
      usleep(100000);
    }
    return last ? last->second : std::vector<Element>{};
  }
  bool move_to(const Placed& w, int x, int y) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + y)});
  }
  bool move_into(const Placed& w, const Element& e, int dx) { return move_to(w, e.x + dx, e.y + e.h / 2); }

};

TEST_F(DesktopWindow, TheExampleFoldersShowTheirRowsAndAChevronFoldsAFolder) {
  start({std::string(QUIBRA_SOURCE_DIR) + "/examples/left", std::string(QUIBRA_SOURCE_DIR) + "/examples/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all, rows;
  for (int i = 0; i < 200 && rows.empty(); ++i) {
    all = elements();
    rows = body_rows(all);
    if (rows.empty()) usleep(50000);
  }
  // Rows arrive as the scan goes on: wait until their number holds still.
  for (int same = 0, i = 0; same < 5 && i < 100; ++i) {
    usleep(100000);
    std::vector<Element> again = elements();
    same = body_rows(again).size() == rows.size() ? same + 1 : 0;
    all = std::move(again);
    rows = body_rows(all);
  }
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  ASSERT_GE(rows.size(), 10u) << "the examples hold more than ten rows";
  expect_stacked(rows, *body);

  // The first folder row's chevron folds its children away and unfolds them.
  const Element* chevron = nullptr;
  for (const Element& e : all)
    if (e.path.find("/aligned-chevron[") != std::string::npos && (!chevron || e.y < chevron->y)) chevron = &e;
  ASSERT_TRUE(chevron) << "no folder row";
  const Element at = *chevron;
  const size_t open = rows.size();
  for (bool folding : {true, false}) {
    SCOPED_TRACE(folding ? "fold" : "unfold");
    const int before = dumped_frame();
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + at.x + at.w / 2), std::to_string(w->y + at.y + at.h / 2)}));
    usleep(200000);
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(frame_after(before));
    std::vector<Element> now;
    for (int i = 0; i < 100; ++i) {
      now = body_rows(elements());
      if (folding ? now.size() < open : now.size() == open) break;
      usleep(50000);
    }
    if (folding)
      EXPECT_LT(now.size(), open);
    else
      EXPECT_EQ(now.size(), open);
    expect_stacked(now, *body);
  }
}

// The wheel's notches move the rows: down from the top, then back up to it.
TEST_F(DesktopWindow, TheWheelScrollsTheRowsDownAndBackUp) {
  for (const char* side : {"left", "right"})
    for (int i = 0; i < 120; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.txt", i);
      std::ofstream(dir + "/" + side + "/" + name) << side << i << "\n";
    }
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all, rows;
  for (int i = 0; i < 200 && rows.size() < 20; ++i) {
    all = elements();
    rows = body_rows(all);
    if (rows.size() < 20) usleep(50000);
  }
  const Element* found = by_id(all, "aligned-body");
  ASSERT_TRUE(found);
  const Element body = *found;
  ASSERT_GE(rows.size(), 20u) << "the rows fill the body";
  const std::string top = rows.front().path;
  ASSERT_EQ(rows.front().y, body.y);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + body.x + body.w / 2), std::to_string(w->y + body.y + body.h / 2)}));
  usleep(200000);
  const auto scrolled = [&] {
    std::vector<Element> now = body_rows(elements());
    return !now.empty() && (now.front().path != top || now.front().y < body.y);
  };
  for (bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "up");
    ASSERT_TRUE(xdotool({"click", down ? "5" : "4"}));
    bool reached = false;
    for (int i = 0; i < 100 && !reached; ++i) {
      reached = scrolled() == down;
      if (!reached) usleep(50000);
    }
    EXPECT_TRUE(reached);
  }
}

// The example folders in the light and the dark theme: rows stacked from the
// top and the divider in each status colour.
TEST_F(RowsWindow, TheExampleRowsShowEachStatusColourInBothThemes) {
  // A copy, so that the path bar shows no checkout's place.
  fs::copy(std::string(QUIBRA_SOURCE_DIR) + "/examples", dir + "/examples", fs::copy_options::recursive);
  std::vector<std::string> backgrounds;
  for (const std::string theme : {"Rarizu Razod", "Vavarovezod Uvuz"}) {
    SCOPED_TRACE(theme);
    settings(R"({"theme": {"selected": ")" + theme + R"("}})");
    fs::remove(dump);
    start({dir + "/examples/left", dir + "/examples/right"});
    auto w = find_window();
    ASSERT_TRUE(w);
    const std::vector<Element> all = settled_rows(10);
    const Element* body = by_id(all, "aligned-body");
    ASSERT_TRUE(body);
    const std::vector<Element> rows = body_rows(all);
    expect_stacked(rows, *body);
    const std::string png = dir + "/examples.png";
    const auto shot = settled_shot(*w, png);
    ASSERT_TRUE(shot);
    std::set<std::string> kinds;
    for (const Element& row : rows) {
      if (!index_of(row.path, "aligned-row")) continue;
      const Element* left = half_of(all, row, 0);
      ASSERT_TRUE(left) << row.path;
      kinds.insert(divider_kind(pixel(*shot, left->x + left->w + 1, row.y + row.h / 2)));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"amber", "green", "grey", "red"}));
    backgrounds.push_back(pixel(*shot, body->x + body->w / 2, body->y + body->h - 4));
    // No stored reference: whether "docs" is still open depends on whether
    // move detection finished before the first frame.
    program.stop();
  }
  ASSERT_EQ(backgrounds.size(), 2u);
  EXPECT_NE(backgrounds[0], backgrounds[1]);
}

// Names with a leading space, an inner space, a tab and a zero-width space,
// with the whitespace marks off and on.
TEST_F(RowsWindow, NamesWithWhitespaceShowTheirMarksWhenAsked) {
  const std::string left = dir + "/ws-left", right = dir + "/ws-right";
  for (const std::string& side : {left, right}) {
    fs::create_directories(side);
    for (const char* name : {" leading.txt", "inner space.txt", "tab\there.txt", "zero\u200bwidth.txt"})
      std::ofstream(side + "/" + name) << (side == left ? "left\n" : "right\n");
  }
  std::vector<std::optional<Pixels>> shots;
  for (const bool marks : {false, true}) {
    SCOPED_TRACE(marks ? "marks on" : "marks off");
    settings(std::string(R"({"editor": {"show_whitespace": )") + (marks ? "true" : "false") + "}}");
    fs::remove(dump);
    start({left, right});
    auto w = find_window();
    ASSERT_TRUE(w);
    const std::vector<Element> all = settled_rows(4);
    ASSERT_EQ(body_rows(all).size(), 4u);
    // Waves under the suspicious characters without the marks; dots, the
    // tab's arrow and the chip with them.
    const std::vector<std::string> want = marks ? std::vector<std::string>{"name-mark-dot", "name-mark-arrow", "name-mark-chip"}
                                                : std::vector<std::string>{"name-mark-wave-box"};
    for (const std::string& mark : want)
      EXPECT_TRUE(std::ranges::any_of(all, [&](const Element& e) { return e.path.find("/" + mark) != std::string::npos; }))
          << mark;
    const std::string png = dir + "/whitespace.png";
    shots.push_back(settled_shot(*w, png));
    ASSERT_TRUE(shots.back());
    expect_as_stored(png, marks ? "whitespace_names_marks.png" : "whitespace_names_plain.png");
    program.stop();
  }
  EXPECT_GT(differing_pixels(*shots[0], *shots[1], 48), 100u) << "the marks show";
}

// Many changed files, a few of them one-sided, so the view scrolls.
void many_files(const std::string& dir) {
  for (const char* side : {"left", "right"})
    for (int i = 0; i < 120; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.txt", i);
      if (i % 10 == 3 && std::string(side) == "right") continue;
      std::ofstream(dir + "/" + side + "/" + name) << side << i << "\n";
    }
}

// The pointer over a row shows that row's dismiss button and no other; its
// tooltip names it; a press hides the row. Rows scrolled under a resting
// pointer show none until it moves.
TEST_F(RowsWindow, OnlyTheRowUnderThePointerShowsItsDismissButton) {
  many_files(dir);
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all = settled_rows(20);
  const Element body = *by_id(all, "aligned-body");
  std::vector<Element> rows = body_rows(all);
  ASSERT_GE(rows.size(), 20u);
  EXPECT_FALSE(has_named(all, "aligned-dismiss")) << "no pointer yet";

  for (const size_t pick : {size_t(2), size_t(5)}) {
    const Element row = rows[pick];
    const uint64_t n = *index_of(row.path, "aligned-row");
    ASSERT_TRUE(move_into(*w, row, row.w / 4));
    const std::vector<Element> now = dump_when([&](const std::vector<Element>& d) {
      const auto b = all_named(d, "aligned-dismiss");
      return b.size() == 1 && index_of(b[0].path, "aligned-dismiss") == n;
    });
    ASSERT_FALSE(now.empty()) << "one dismiss button, on " << row.path;
    const Element button = all_named(now, "aligned-dismiss")[0];
    EXPECT_TRUE(button.path.starts_with(row.path + "/"));
    EXPECT_GE(button.y, row.y);
    EXPECT_LE(button.y + button.h, row.y + row.h);
  }

  // The button's tooltip, then a press hides its row.
  all = elements();
  const Element button = all_named(all, "aligned-dismiss")[0];
  const std::string hidden = button.path.substr(0, button.path.rfind('/'));
  ASSERT_TRUE(move_into(*w, button, button.w / 2));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "aligned-dismiss-tip") != nullptr; }).empty())
      << "the tooltip shows";
  const std::string png = dir + "/dismiss.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "row_dismiss_tooltip.png");
  ASSERT_TRUE(xdotool({"click", "1"}));
  const std::vector<Element> after = dump_when([&](const std::vector<Element>& d) {
    const std::vector<Element> r = body_rows(d);
    return !r.empty() && std::ranges::none_of(r, [&](const Element& e) { return e.path == hidden; });
  });
  ASSERT_FALSE(after.empty()) << hidden << " is still shown";
  expect_stacked(body_rows(after), body);

  // Scrolled under the resting pointer: no row is hovered until it moves.
  ASSERT_TRUE(move_to(*w, body.x + body.w / 4, body.y + body.h / 2));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return has_named(d, "aligned-dismiss"); }).empty());
  const std::string top = body_rows(elements()).front().path;
  ASSERT_TRUE(xdotool({"click", "5"}));
  const std::vector<Element> scrolled = dump_when([&](const std::vector<Element>& d) {
    const std::vector<Element> r = body_rows(d);
    return !r.empty() && (r.front().path != top || r.front().y < body.y);
  });
  ASSERT_FALSE(scrolled.empty()) << "the wheel scrolls";
  // A move during the glide would count at that step only: the next step
  // scrolls past it and the row goes plain again, as it should.
  const std::vector<Element> glided = glide_ended();
  ASSERT_FALSE(glided.empty()) << "the glide ends and no row passing under the resting pointer shows its button";
  ASSERT_TRUE(move_to(*w, body.x + body.w / 4 + 3, body.y + body.h / 2));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return all_named(d, "aligned-dismiss").size() == 1; }).empty())
      << "moving shows it again";
}

// A double click on a pair opens it in a tab of its own on the same
// session: a second tab and no second coordinator thread. On a one-sided
// row it opens nothing.
TEST_F(RowsWindow, ADoubleClickOpensThePairInItsOwnTabOnTheSameSession) {
  many_files(dir);
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = settled_rows(20);
  ASSERT_EQ(threads_named(program.pid, "quibra-coordina"), 1);
  const std::vector<Element> lone = rows_empty_on(all, 1);
  ASSERT_FALSE(lone.empty()) << "a left-only row";
  const auto double_click = [&](const Element& row) {
    const Element* left = half_of(all, row, 0);
    ASSERT_TRUE(left);
    ASSERT_TRUE(move_into(*w, *left, left->w * 3 / 4));
    usleep(200000);
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  };
  double_click(lone.front());
  usleep(1000000);
  EXPECT_EQ(tab_rows(elements()).size(), 1u) << "a one-sided pair opens no tab";

  std::optional<Element> pair;
  for (const Element& row : body_rows(all))
    if (index_of(row.path, "aligned-row").value_or(0) % 3 == 1 && half_of(all, row, 1) &&
        half_of(all, row, 1)->path.find("/aligned-half[") != std::string::npos) {
      pair = row;
      break;
    }
  ASSERT_TRUE(pair) << "a file row with both sides";
  double_click(*pair);
  const std::vector<Element> opened =
      dump_when([](const std::vector<Element>& d) { return tab_rows(d).size() == 2; });
  ASSERT_FALSE(opened.empty()) << "a second tab";
  EXPECT_TRUE(by_id(opened, "aligned-body")) << "the new tab shows the comparison at once";
  EXPECT_EQ(threads_named(program.pid, "quibra-coordina"), 1) << "no second coordinator";
  const std::string png = dir + "/opened.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "pair_in_own_tab.png");
}

// A pair of every kind a half shows: a link to a folder, an executable, a
// folder without children, a changed folder, one-sided files on both sides,
// a file moved out of "docs" (a ghost row and a pointer cell); with `many`,
// a folder of changed files to scroll into.
void kinds_fixture(const std::string& dir, bool many = false) {
  for (const char* side : {"kinds-left", "kinds-right"}) {
    const std::string root = dir + "/" + side;
    const bool left = std::string(side) == "kinds-left";
    fs::create_directories(root + "/docs");
    fs::create_directories(root + "/empty");
    std::ofstream(root + "/docs/readme.md") << "# " << side << "\n";
    fs::create_directory_symlink("docs", root + "/docs-link");
    std::ofstream(root + "/run.sh") << "#!/bin/sh\necho " << (left ? "left" : "right") << "\n";
    fs::permissions(root + "/run.sh", fs::perms::owner_exec, fs::perm_options::add);
    // Contents nothing alike, so that move detection leaves them one-sided.
    if (left)
      std::ofstream(root + "/left-only.txt") << "left\n";
    else
      std::ofstream(root + "/right-only.txt") << std::string(3000, 'r');
    std::ofstream(root + "/same.txt") << "same\n";
    std::ofstream(root + (left ? "/docs/travel.txt" : "/travel.txt")) << "a file that travels far\n";
    if (!many) continue;
    fs::create_directories(root + "/many");
    for (int i = 0; i < 60; ++i) std::ofstream(root + "/many/m" + std::to_string(100 + i) + ".txt") << side << i << "\n";
  }
}

// Both themes of the halves: tones, icons, the darker empty sides, the
// blank slot of the childless folder and the blue ghost arrow.
TEST_F(RowsWindow, TheHalvesOfEveryKindLookAsStoredInBothThemes) {
  kinds_fixture(dir);
  for (const std::string theme : {"Rarizu Razod", "Vavarovezod Uvuz"}) {
    SCOPED_TRACE(theme);
    settings(R"({"theme": {"selected": ")" + theme + R"("}})");
    fs::remove(dump);
    start({dir + "/kinds-left", dir + "/kinds-right"});
    auto w = find_window();
    ASSERT_TRUE(w);
    const std::vector<Element> all = settled_rows(10);
    EXPECT_EQ(body_rows(all).size(), 10u);
    EXPECT_TRUE(by_id(all, "aligned-chevron-slot")) << "the childless folder's blank slot";
    EXPECT_EQ(rows_empty_on(all, 0).size(), 1u) << "right-only";
    EXPECT_EQ(rows_empty_on(all, 1).size(), 1u) << "left-only";
    const std::string png = dir + "/kinds.png";
    ASSERT_TRUE(settled_shot(*w, png));
    expect_as_stored(png, theme == "Vavarovezod Uvuz" ? "header_halves_dark.png" : "header_halves_light.png");
    program.stop();
  }
}

// A collapsed folder's chevron brings its children's rows back, and the row
// is not selected by it.
TEST_F(RowsWindow, TheChevronOfACollapsedFolderOpensItWithoutSelectingIt) {
  kinds_fixture(dir);
  start({dir + "/kinds-left", dir + "/kinds-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = settled_rows(10);
  const size_t open = body_rows(all).size();
  // The first folder with children that differ: "docs".
  std::vector<Element> chevrons;
  for (const Element& e : all_named(all, "aligned-chevron"))
    if (index_of(e.path, "aligned-chevron").value_or(1) % 2 == 0) chevrons.push_back(e);
  ASSERT_FALSE(chevrons.empty());
  const Element chevron = chevrons.front();
  const std::string row = chevron.path.substr(0, chevron.path.find("/", chevron.path.rfind("aligned-row[")));
  ASSERT_TRUE(move_into(*w, chevron, chevron.w / 2));
  for (const bool folding : {true, false}) {
    SCOPED_TRACE(folding ? "fold" : "unfold");
    usleep(200000);
    ASSERT_TRUE(xdotool({"click", "1"}));
    const std::vector<Element> now = dump_when([&](const std::vector<Element>& d) {
      const size_t n = body_rows(d).size();
      return folding ? n < open : n == open;
    });
    ASSERT_FALSE(now.empty());
    for (const Element& e : now)
      EXPECT_FALSE(e.path.starts_with(row + "/") && e.path.find("aligned-selection") != std::string::npos) << e.path;
  }
  const std::string png = dir + "/unfolded.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "chevron_unfolded.png");
}

// Scrolled into a folder with sticky headers on, the folder's sticky copy
// holds its own chevron and no details; a click on it brings the real row
// back into view.
TEST_F(RowsWindow, AStickyCopyOfAFolderLeadsBackToItsRow) {
  kinds_fixture(dir, true);
  settings(R"({"editor": {"sticky_headers": true}, "workbench": {"smooth_scrolling": false}})");
  start({dir + "/kinds-left", dir + "/kinds-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = settled_rows(10);
  const Element body = *by_id(all, "aligned-body");
  ASSERT_TRUE(move_to(*w, body.x + body.w / 4, body.y + body.h / 2));
  // Down until a sticky copy shows.
  const std::string sticky = "aligned-sticky-row[" + std::to_string((uint64_t{1} << 62) - 1) + "]";
  std::vector<Element> scrolled;
  for (int i = 0; i < 10 && scrolled.empty(); ++i) {
    ASSERT_TRUE(xdotool({"click", "5"}));
    scrolled = dump_when([&](const std::vector<Element>& d) { return by_id(d, sticky) != nullptr; });
  }
  ASSERT_FALSE(scrolled.empty()) << "no sticky copy";
  const Element copy = *by_id(scrolled, sticky);
  const std::vector<Element> in_copy = inside(scrolled, copy);
  const std::vector<Element> chevron = all_named(in_copy, "aligned-sticky-chevron");
  ASSERT_EQ(chevron.size(), 2u) << "one on each half";
  EXPECT_EQ(index_of(chevron[0].path, "aligned-sticky-chevron"), index_of(chevron[1].path, "aligned-sticky-chevron"));
  EXPECT_FALSE(has_named(in_copy, "aligned-chevron"));
  EXPECT_FALSE(has_named(in_copy, "aligned-details") || by_id(in_copy, "aligned-details"));
  const uint64_t folder = *index_of(chevron[0].path, "aligned-sticky-chevron") / 2;
  const std::string real = "aligned-row[" + std::to_string(folder * 3) + "]";
  for (const Element& r : body_rows(scrolled))
    EXPECT_FALSE(r.path.ends_with(real) && r.y >= body.y) << "the real row is out of view";
  const std::string png = dir + "/sticky.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "sticky_folder_copy.png");

  ASSERT_TRUE(move_into(*w, copy, copy.w / 4));
  usleep(200000);
  ASSERT_TRUE(xdotool({"click", "1"}));
  const std::vector<Element> back = dump_when([&](const std::vector<Element>& d) {
    for (const Element& r : body_rows(d))
      if (r.path.ends_with(real) && r.y >= body.y && r.y + r.h <= body.y + body.h) return true;
    return false;
  });
  EXPECT_FALSE(back.empty()) << real << " in view after the click";
}

// The moved file: its ghost row's arrow and the pointer cell's link carry
// the numbers of their rows; hovering the ghost also lights its
// counterpart, which alone shows no dismiss button; the link selects the
// counterpart, and a double click on the ghost goes there and opens it.
TEST_F(RowsWindow, AGhostRowAndItsCounterpartPointAtEachOther) {
  kinds_fixture(dir);
  start({dir + "/kinds-left", dir + "/kinds-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all = settled_rows(10);
  // Move detection comes after the listing: wait for the ghost's arrow.
  all = dump_when([](const std::vector<Element>& d) { return has_named(d, "aligned-ghost-arrow"); });
  ASSERT_FALSE(all.empty()) << "no ghost row";
  const std::vector<Element> arrows = all_named(all, "aligned-ghost-arrow");
  ASSERT_EQ(arrows.size(), 1u);
  const uint64_t ghost = *index_of(arrows[0].path, "aligned-ghost-arrow");
  EXPECT_EQ(ghost % 3, 1u) << "a file row";
  EXPECT_NE(arrows[0].path.find("/aligned-row[" + std::to_string(ghost) + "]/"), std::string::npos) << arrows[0].path;
  // Two pointer cells: the ghost row's right side points down at the moved
  // pair, whose left side points back up; each link is side + 2N.
  const std::vector<Element> links = all_named(all, "aligned-link");
  ASSERT_EQ(links.size(), 2u);
  std::optional<uint64_t> pointer_row;
  std::optional<Element> link;
  for (const Element& l : links) {
    const std::optional<uint64_t> row = index_of(l.path, "aligned-row");
    ASSERT_TRUE(row) << l.path;
    if (*row == ghost) {
      EXPECT_EQ(index_of(l.path, "aligned-link"), 1 + 2 * ghost);
    } else {
      pointer_row = row;
      link = l;
      EXPECT_EQ(index_of(l.path, "aligned-link"), 0 + 2 * *row);
    }
  }
  ASSERT_TRUE(pointer_row) << "the moved pair's link";
  const auto row_of = [&](const std::vector<Element>& d, uint64_t n) -> std::optional<Element> {
    for (const Element& r : body_rows(d))
      if (index_of(r.path, "aligned-row") == n) return r;
    return std::nullopt;
  };
  const std::optional<Element> ghost_row = row_of(all, ghost), moved_row = row_of(all, *pointer_row);
  ASSERT_TRUE(ghost_row && moved_row);

  // Hover: the ghost's dismiss button only, and the counterpart lit too.
  const std::string png = dir + "/ghost.png";
  const auto before = settled_shot(*w, png);
  ASSERT_TRUE(before);
  const int quiet_x = moved_row->x + moved_row->w / 2 - 30, quiet_y = moved_row->y + 3;
  ASSERT_TRUE(move_into(*w, *ghost_row, ghost_row->w * 3 / 4));
  const std::vector<Element> hovered = dump_when([&](const std::vector<Element>& d) {
    const auto b = all_named(d, "aligned-dismiss");
    return b.size() == 1 && index_of(b[0].path, "aligned-dismiss") == ghost;
  });
  ASSERT_FALSE(hovered.empty()) << "the ghost row's dismiss button alone";
  const auto lit = settled_shot(*w, png);
  ASSERT_TRUE(lit);
  EXPECT_NE(pixel(*lit, quiet_x, quiet_y), pixel(*before, quiet_x, quiet_y)) << "the counterpart is lit";
  expect_as_stored(png, "ghost_hover.png");

  // The moved pair's link selects its counterpart, the ghost row.
  ASSERT_TRUE(move_into(*w, *link, link->w / 2));
  usleep(200000);
  ASSERT_TRUE(xdotool({"click", "1"}));
  const std::string ghost_path = ghost_row->path;
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& d) {
                 return std::ranges::any_of(d, [&](const Element& e) {
                   return e.path.starts_with(ghost_path + "/") && e.path.ends_with("/aligned-selection");
                 });
               }).empty())
      << "the ghost row is selected";

  // A double click on the ghost's own side selects the moved pair and
  // opens it, though its first press comes within the double-click time of
  // the press on the link elsewhere.
  const std::string moved_path = moved_row->path;
  ASSERT_TRUE(move_into(*w, *ghost_row, ghost_row->w / 4));
  usleep(200000);
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& d) {
                 return std::ranges::any_of(d, [&](const Element& e) {
                   return e.path.starts_with(moved_path + "/") && e.path.ends_with("/aligned-selection");
                 });
               }).empty())
      << "the moved pair is selected";
  const auto opened = settled_shot(*w, png);
  ASSERT_TRUE(opened);
  expect_as_stored(png, "ghost_opened.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
