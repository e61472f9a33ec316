// The explorer's keys and drops in the real program: arrows, Enter and
// Backspace move through folders, Tab moves the active border, typed letters
// find rows, and folders and files dragged from the desktop's file manager
// root the empty panels.
#include <algorithm>
#include <chrono>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

class ExplorerInputWindow : public DesktopWindow {
 protected:
  bool key(const std::string& name) { return xdotool({"key", "--clearmodifiers", name}); }
  // The rows of a panel in the last frame, top to bottom.
  static std::vector<Element> rows_of(const std::vector<Element>& all, int side) {
    const std::string tree = "explorer-tree[" + std::to_string(side) + "]/";
    std::vector<Element> out;
    for (const Element& e : all) {
      const size_t at = e.path.find(tree);
      if (at == std::string::npos) continue;
      const std::string_view own = std::string_view(e.path).substr(at + tree.size());
      if (own.starts_with("explorer-row[") && own.find('/') == std::string_view::npos) out.push_back(e);
    }
    std::ranges::sort(out, {}, &Element::y);
    return out;
  }
  // The first frame whose panel shows `count` rows; empty when none comes.
  std::vector<Element> when_rows(int side, size_t count) {
    return dump_when([&](const std::vector<Element>& all) { return rows_of(all, side).size() == count; });
  }
  // The pixel a row shows in the gap after its name, where no text or icon
  // lies: the modified time near its right end is the clock's and ends in
  // any digit.
  static std::string row_tint(const Pixels& shot, const std::vector<Element>& all, const Element& row) {
    const std::string inside = row.path + "/";
    const Element* name = by_id(all, row.path + "/name-text");
    int from = name ? name->x + name->w : row.x + row.w / 4, to = row.x + row.w;
    for (const Element& e : all)
      if (e.path.starts_with(inside) && e.x >= from && e.x < to) to = e.x;
    return pixel(shot, (from + to) / 2, row.y + row.h / 2);
  }
  // The program on a folder of four files with the pointer away from the
  // rows: the window, the first frame of the rows and the tree's colour
  // where no row lies; none when they do not come.
  struct TypedStart {
    Placed window;
    std::vector<Element> shown;
    Element tree;
    std::string plain;
  };
  std::optional<TypedStart> start_typed(const std::string& name, const std::vector<const char*>& files) {
    fs::create_directories(dir + "/" + name);
    for (const char* file : files) std::ofstream(dir + "/" + name + "/" + file) << file;
    start_with_jig({"quibc://explore?left=" + dir + "/" + name});
    auto w = find_window();
    if (!w) return std::nullopt;
    std::vector<Element> shown = when_rows(0, files.size());
    if (shown.empty()) return std::nullopt;
    xdotool({"mousemove", std::to_string(w->x + w->w * 3 / 4), std::to_string(w->y + w->h / 2)});
    if (!at_rest()) return std::nullopt;
    auto shot = settled_shot(*w, dir + "/" + name + "-start.png");
    const Element* tree = by_id(shown, "explorer-tree[0]");
    if (!shot || !tree) return std::nullopt;
    const std::string plain = pixel(*shot, tree->x + tree->w - 12, tree->y + tree->h - 8);
    return TypedStart{*w, shown, *tree, plain};
  }
  // The one row of `rows` tinted unlike the others; -1 when not exactly one.
  static int tinted_row(const Pixels& shot, const std::vector<Element>& all, const std::vector<Element>& rows,
                        const std::string& plain) {
    int found = -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (row_tint(shot, all, rows[i]) != plain) {
        if (found >= 0) return -1;
        found = int(i);
      }
    return found;
  }
};

TEST_F(ExplorerInputWindow, ArrowsEnterAndBackspaceMoveThroughFoldersAndTabMovesTheActiveBorder) {
  // Each folder holds its own number of files, so its rows tell it apart.
  const std::vector<std::pair<std::string, int>> folders{{"a1", 4}, {"a2", 5}, {"a3", 6}};
  for (const auto& [name, files] : folders) {
    fs::create_directories(dir + "/keys/" + name);
    for (int i = 0; i < files; ++i) std::ofstream(dir + "/keys/" + name + "/f" + std::to_string(i) + ".txt") << i;
  }
  start_with_jig({"quibc://explore?left=" + dir + "/keys&right=" + dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(when_rows(0, 3).empty());
  ASSERT_FALSE(when_rows(1, 1).empty());
  // The pointer away from the rows: no hover tint.
  xdotool({"mousemove", std::to_string(w->x + w->w * 3 / 4), std::to_string(w->y + w->h / 2)});
  ASSERT_TRUE(at_rest());
  const auto border = [](const Pixels& p, const Element& e) { return pixel(p, e.x, e.y + e.h / 2); };
  std::vector<Element> now = elements();
  const Element* left = by_id(now, "explorer-panel[0]");
  const Element* right = by_id(now, "explorer-panel[1]");
  ASSERT_TRUE(left && right);
  const Element left_panel = *left, right_panel = *right;
  auto shot = settled_shot(*w, dir + "/start.png");
  ASSERT_TRUE(shot);
  // The right side, asked for last, holds the keys; Tab hands the active border over.
  const std::string active = border(*shot, right_panel), plain_border = border(*shot, left_panel);
  ASSERT_NE(active, plain_border);
  const auto tab_moves_border = [&](const Element& to, const Element& from, const std::string& png) {
    const int before = dumped_frame();
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(frame_after(before));
    ASSERT_TRUE(at_rest());
    auto tabbed = settled_shot(*w, dir + "/" + png);
    ASSERT_TRUE(tabbed);
    EXPECT_EQ(border(*tabbed, to), active);
    EXPECT_EQ(border(*tabbed, from), plain_border);
  };
  tab_moves_border(left_panel, right_panel, "to-left.png");

  // The first folder holds the focus once listed: two rows down is the last.
  ASSERT_TRUE(key("Down"));
  ASSERT_TRUE(key("Down"));
  ASSERT_TRUE(key("Return"));
  const std::vector<Element> inside = when_rows(0, 6);
  ASSERT_FALSE(inside.empty()) << "the rows are a3's six files, not " << rows_of(elements(), 0).size();
  ASSERT_TRUE(key("BackSpace"));
  const std::vector<Element> back = when_rows(0, 3);
  ASSERT_FALSE(back.empty());
  ASSERT_TRUE(at_rest());
  shot = settled_shot(*w, dir + "/back.png");
  ASSERT_TRUE(shot);
  const Element* tree = by_id(back, "explorer-tree[0]");
  ASSERT_TRUE(tree);
  const std::string plain = pixel(*shot, tree->x + tree->w - 12, tree->y + tree->h - 8);
  EXPECT_EQ(tinted_row(*shot, back, rows_of(back, 0), plain), 2) << "the folder it came from is focused";

  tab_moves_border(right_panel, left_panel, "to-right.png");
}

TEST_F(ExplorerInputWindow, TypedLettersMoveTheFocusToTheRowTheyBegin) {
  const std::optional<TypedStart> start = start_typed("typed", {"apple.txt", "banana.txt", "cherry.txt", "citrus.txt"});
  ASSERT_TRUE(start);
  const Placed* w = &start->window;
  const std::vector<Element>& shown = start->shown;
  const std::string& plain = start->plain;
  auto shot = settled_shot(*w, dir + "/typed-start.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(tinted_row(*shot, shown, rows_of(shown, 0), plain), 0) << "the first row is focused once listed";

  // Each step: the keys, then the row that holds the focus.
  const std::vector<std::pair<std::vector<std::string>, int>> steps{
      {{"c"}, 2}, {{"i"}, 3}, {{"Up"}, 3}, {{"BackSpace", "BackSpace", "b"}, 1}, {{"Escape", "Down"}, 2}};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const int before = dumped_frame();
    for (const std::string& k : steps[i].first) ASSERT_TRUE(key(k));
    ASSERT_TRUE(frame_after(before));
    ASSERT_TRUE(at_rest());
    shot = settled_shot(*w, dir + "/typed-" + std::to_string(i) + ".png");
    ASSERT_TRUE(shot);
    const std::vector<Element> now = elements();
    EXPECT_EQ(tinted_row(*shot, now, rows_of(now, 0), plain), steps[i].second);
  }
}

TEST_F(ExplorerInputWindow, TypedLettersShowTheirQueryOverThePanelUntilEscape) {
  const std::optional<TypedStart> start = start_typed("query", {"notes.txt", "readme.md", "report.txt", "zebra.txt"});
  ASSERT_TRUE(start);
  const Placed* w = &start->window;
  const Element* tree = &start->tree;
  const std::string& plain = start->plain;
  std::optional<Pixels> shot;

  for (const char* k : {"r", "e", "a"}) ASSERT_TRUE(key(k));
  const std::vector<Element> typed = dump_when([](const std::vector<Element>& all) {
    const Element* card = by_id(all, "type-find/explorer/0");
    return card && card->note && card->note->find("query") && card->note->find("query")->text() == "rea";
  });
  ASSERT_FALSE(typed.empty()) << "the card shows the query";
  const Element card = *by_id(typed, "type-find/explorer/0");
  EXPECT_FALSE(*card.note->find("missed")->as_bool());
  EXPECT_GE(card.x, tree->x);
  EXPECT_LE(card.x + card.w, tree->x + tree->w) << "over the panel's list";
  ASSERT_TRUE(at_rest());
  shot = settled_shot(*w, dir + "/query-typed.png");
  ASSERT_TRUE(shot);
  const std::vector<Element> now = elements();
  EXPECT_EQ(tinted_row(*shot, now, rows_of(now, 0), plain), 1) << "readme.md is selected";
  expect_as_stored(dir + "/query-typed.png", "explorer_type_find.png");

  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(gone("type-find/explorer/0"));
  ASSERT_TRUE(at_rest());
  shot = settled_shot(*w, dir + "/query-closed.png");
  ASSERT_TRUE(shot);
  const std::vector<Element> closed = elements();
  EXPECT_EQ(tinted_row(*shot, closed, rows_of(closed, 0), plain), 1) << "the row stays selected";
}

// Where the file manager's icon view puts its first and second icons, from
// its window's top left, in its default layout, and a place of that view
// beside them that no icon covers.
constexpr int kFirstIconX = 206, kSecondIconX = 301, kIconY = 78, kBareX = 500;

class FileManagerDropWindow : public ExplorerInputWindow {
 protected:
  void TearDown() override {
    stop_session(files);
    ExplorerInputWindow::TearDown();
  }
  // The file manager on `folder`, in a home of its own, its window moved to
  // (x, y); its placement once it shows the folder's first two entries.
  std::optional<Placed> file_manager(const std::string& folder, int x, int y) {
    fs::create_directories(dir + "/home");
    files = this->x.spawn({"dbus-run-session", "--", "pcmanfm", "--no-desktop", "--new-win", folder},
                          {.env = {"HOME=" + dir + "/home"}, .merge_stderr = true});
    const std::string title = fs::path(folder).filename().string();
    std::optional<std::string> xid;
    eventually([&] {
      xid = this->x.run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
      return xid && !xid->empty();
    });
    if (!xid || xid->empty()) return std::nullopt;
    std::string id = xid->substr(0, xid->find('\n'));
    xdotool({"windowmove", "--sync", id, std::to_string(x), std::to_string(y)});
    xdotool({"windowactivate", "--sync", id});
    auto at = placed(id);
    if (!at || !icons_shown(*at)) return std::nullopt;
    return at;
  }
  // Whether the screen comes to show both icons where the drags start: the
  // window maps before its folder is read, and the icons come in as it is.
  bool icons_shown(const Placed& fm) {
    const std::string png = dir + "/screen.png";
    return eventually([&] {
      if (!this->x.run({"import", "-window", "root", "png:" + png}, 60s)) return false;
      const auto shot = load_png(png);
      if (!shot) return false;
      const std::string bare = pixel(*shot, fm.x + kBareX, fm.y + kIconY);
      const auto inked = [&](int cx) {
        for (int dy = -10; dy <= 10; dy += 2)
          for (int dx = -10; dx <= 10; dx += 2)
            if (pixel(*shot, fm.x + cx + dx, fm.y + kIconY + dy) != bare) return true;
        return false;
      };
      return inked(kFirstIconX) && inked(kSecondIconX);
    });
  }
  // A press on (x, y), paced moves to (tx, ty) and the release there once
  // `seen` holds; whether it did. GTK drops under Xvfb need moves the source
  // sees one by one, and a release before the program answered the last of
  // them cancels the drop.
  bool drag(int x0, int y0, int tx, int ty, const std::function<bool()>& seen) {
    xdotool({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)});
    usleep(200000);
    xdotool({"mousedown", "1"});
    usleep(200000);
    constexpr int kSteps = 24;
    for (int i = 1; i <= kSteps; ++i) {
      xdotool({"mousemove", std::to_string(x0 + (tx - x0) * i / kSteps), std::to_string(y0 + (ty - y0) * i / kSteps)});
      usleep(40000);
    }
    const bool answered = eventually(seen);
    xdotool({"mouseup", "1"});
    return answered;
  }
  // Whether the empty panel shows a drag over it: its ground near the top
  // left corner, away from any toast, takes the drop tint, unlike `bare`,
  // that pixel before the drag.
  std::function<bool()> tinted_while_dragged(const Placed& w, const Element& panel, const std::string& bare) {
    return [this, xid = w.xid, at = corner_of(panel), bare] {
      const std::string png = dir + "/dragging.png";
      if (!x.run({"import", "-window", xid, "png:" + png}, 60s)) return false;
      const auto shot = load_png(png);
      return shot && pixel(*shot, at.first, at.second) != bare;
    };
  }
  static std::pair<int, int> corner_of(const Element& panel) { return {panel.x + 24, panel.y + 24}; }
  Child files;
};

TEST_F(FileManagerDropWindow, AFolderDraggedOntoTheEmptyRightPanelRootsItThere) {
  fs::create_directories(dir + "/from/alpha");
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) std::ofstream(dir + "/from/alpha/" + name) << name;
  std::ofstream(dir + "/from/note.txt") << "note";
  start_with_jig({"quibc://explore?left=" + dir + "/left"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = elements_with("explorer-empty[1]");
  ASSERT_FALSE(all.empty());
  ASSERT_TRUE(at_rest());
  const Element* right = by_id(all, "explorer-panel[1]");
  ASSERT_TRUE(right);
  auto before = settled_shot(*w, dir + "/before.png");
  ASSERT_TRUE(before);
  const std::string bare = pixel(*before, corner_of(*right).first, corner_of(*right).second);
  // The file manager over the left panel, the folder dropped on the right.
  auto at = file_manager(dir + "/from", w->x + 10, w->y + 250);
  ASSERT_TRUE(at) << "the file manager shows its icons";
  ASSERT_TRUE(drag(at->x + kFirstIconX, at->y + kIconY, w->x + right->x + right->w * 3 / 4,
                   w->y + right->y + right->h / 2, tinted_while_dragged(*w, *right, bare)))
      << "the right panel shows the drag over it";
  const std::vector<Element> rooted = when_rows(1, 3);
  ASSERT_FALSE(rooted.empty()) << "the right panel shows alpha's three files";
  EXPECT_TRUE(by_id(rooted, "explorer-tree[1]"));
  EXPECT_FALSE(by_id(rooted, "explorer-empty[1]"));
  const std::string tabs = tabs_reported();
  EXPECT_NE(tabs.find("/from/alpha"), std::string::npos) << tabs;
}

TEST_F(FileManagerDropWindow, AFileDraggedOntoTheEmptyLeftPanelRootsItAtTheFilesFolderWithTheFileSelected) {
  fs::create_directories(dir + "/from/alpha");
  std::ofstream(dir + "/from/note.txt") << "note";
  start_with_jig({"quibc://explore?right=" + dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = elements_with("explorer-empty[0]");
  ASSERT_FALSE(all.empty());
  ASSERT_TRUE(at_rest());
  const Element* left = by_id(all, "explorer-panel[0]");
  ASSERT_TRUE(left);
  auto before = settled_shot(*w, dir + "/before.png");
  ASSERT_TRUE(before);
  const std::string bare = pixel(*before, corner_of(*left).first, corner_of(*left).second);
  // The file manager over the right panel, the file dropped on the left.
  auto at = file_manager(dir + "/from", w->x + w->w - 660, w->y + 250);
  ASSERT_TRUE(at) << "the file manager shows its icons";
  ASSERT_TRUE(drag(at->x + kSecondIconX, at->y + kIconY, w->x + left->x + left->w / 3, w->y + left->y + left->h / 2,
                   tinted_while_dragged(*w, *left, bare)))
      << "the left panel shows the drag over it";
  ASSERT_FALSE(when_rows(0, 2).empty()) << "the left panel shows the file's folder";
  stop_session(files);
  ASSERT_TRUE(at_rest());
  auto shot = settled_shot(*w, dir + "/dropped.png");
  ASSERT_TRUE(shot);
  const std::vector<Element> now = elements();
  const std::vector<Element> rows = rows_of(now, 0);
  ASSERT_EQ(rows.size(), 2u);
  const Element* tree = by_id(now, "explorer-tree[0]");
  ASSERT_TRUE(tree);
  const std::string plain = pixel(*shot, tree->x + tree->w - 12, tree->y + tree->h - 8);
  EXPECT_EQ(tinted_row(*shot, now, rows, plain), 1) << "note.txt, after the folder, is selected";
}

// Drags between the panels and the file manager: files copied in and out,
// rows moved or copied onto a folder row of the other panel.
class ExplorerDragWindow : public FileManagerDropWindow {
 protected:
  // The side's n-th row from the top (folders come first, then files, by
  // name), copied out of the frame.
  static std::optional<Element> nth_row(const std::vector<Element>& all, int side, size_t n) {
    const std::vector<Element> rows = rows_of(all, side);
    if (n >= rows.size()) return std::nullopt;
    return rows[n];
  }
  // Whether the latest frame highlights a folder row as the drop target.
  bool row_marked() {
    for (const Element& e : elements_once())
      if (e.path.ends_with("explorer-drop-row")) return true;
    return false;
  }
  static bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
  }
  // A few more moves where the drag rests, so the target hears it.
  void wiggle(int x0, int y0) {
    for (int i = 0; i < 4; ++i) {
      xdotool({"mousemove", std::to_string(x0 + (i % 2 ? 3 : -3)), std::to_string(y0 + i)});
      usleep(60000);
    }
  }
  // The explorer, `width` by 600 at the screen's top left, its left panel
  // holding x.txt; the folder "to" for the file manager holds two files.
  // The frame once it shows the row and the panels fit the width; empty if
  // it never does.
  std::vector<Element> explorer_at_top_left(int width) {
    fs::create_directories(dir + "/lp");
    fs::create_directories(dir + "/rp");
    std::ofstream(dir + "/lp/x.txt") << std::string(5000, 'x');
    fs::create_directories(dir + "/to");
    std::ofstream(dir + "/to/p.txt") << "p";
    std::ofstream(dir + "/to/q.txt") << "q";
    start_with_jig({"quibc://explore?left=" + dir + "/lp&right=" + dir + "/rp"});
    auto w = find_window();
    if (!w) return {};
    xdotool({"windowsize", "--sync", w->xid, std::to_string(width), "600"});
    xdotool({"windowmove", "--sync", w->xid, "0", "0"});
    return dump_when([&](const std::vector<Element>& all) {
      const Element* right = by_id(all, "explorer-panel[1]");
      return rows_of(all, 0).size() == 1 && right && right->x + right->w <= width;
    });
  }
  // x.txt's row dragged to (tx, ty) on the screen, over the file manager:
  // it takes a copy and the explorer keeps the file.
  void drag_row_out(const std::vector<Element>& shown, int tx, int ty) {
    auto w = find_window();
    ASSERT_TRUE(w);
    const std::optional<Element> x = nth_row(shown, 0, 0);
    ASSERT_TRUE(x);
    ASSERT_TRUE(drag(w->x + x->x + x->w / 4, w->y + x->y + x->h / 2, tx, ty, [&] {
      wiggle(tx, ty);
      return true;
    }));
    EXPECT_TRUE(eventually([&] { return same_bytes(dir + "/lp/x.txt", dir + "/to/x.txt"); }))
        << "the file manager took a copy";
    EXPECT_TRUE(fs::exists(dir + "/lp/x.txt")) << "the explorer moved nothing";
  }
};

TEST_F(ExplorerDragWindow, AFileFromTheFileManagerOntoAFolderRowIsCopiedIntoIt) {
  fs::create_directories(dir + "/lp/box");
  fs::create_directories(dir + "/rp");
  std::ofstream(dir + "/lp/x.txt") << "x";
  fs::create_directories(dir + "/from");
  std::ofstream(dir + "/from/a-one.txt") << std::string(3000, 'a') << "one";
  std::ofstream(dir + "/from/b-two.txt") << "two";
  start_with_jig({"quibc://explore?left=" + dir + "/lp&right=" + dir + "/rp"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> shown = when_rows(0, 2);
  ASSERT_FALSE(shown.empty());
  const std::optional<Element> box = nth_row(shown, 0, 0);
  ASSERT_TRUE(box);
  auto at = file_manager(dir + "/from", w->x + w->w - 660, w->y + 250);
  ASSERT_TRUE(at) << "the file manager shows its icons";
  const int tx = w->x + box->x + box->w / 3, ty = w->y + box->y + box->h / 2;
  ASSERT_TRUE(drag(at->x + kFirstIconX, at->y + kIconY, tx, ty, [&] {
    wiggle(tx, ty);
    return row_marked();
  })) << "the folder row shows it takes the drop";
  EXPECT_TRUE(eventually([&] { return same_bytes(dir + "/from/a-one.txt", dir + "/lp/box/a-one.txt"); }));
  EXPECT_TRUE(fs::exists(dir + "/from/a-one.txt")) << "a drop from outside copies";
}

TEST_F(ExplorerDragWindow, ARowDraggedIntoTheFileManagerIsCopiedThere) {
  // The file manager beside the window, not over it: the drag is the
  // window's own until the pointer crosses the window's edge.
  const std::vector<Element> shown = explorer_at_top_left(700);
  ASSERT_FALSE(shown.empty());
  auto at = file_manager(dir + "/to", 720, 100);
  ASSERT_TRUE(at) << "the file manager shows its icons";
  drag_row_out(shown, at->x + kBareX, at->y + kIconY + 60);
}

TEST_F(ExplorerDragWindow, ARowDroppedOnTheFileManagerLyingOverThePanelsGoesToTheFileManager) {
  // The file manager stays over the explorer's right panel while a row of
  // the explorer is pressed and dragged.
  Child wm = window_manager_without_mouse_bindings();
  ASSERT_GT(wm.pid, 0);
  const std::vector<Element> shown = explorer_at_top_left(900);
  ASSERT_FALSE(shown.empty());
  const Element* right = by_id(shown, "explorer-panel[1]");
  auto w = find_window();
  ASSERT_TRUE(right && w);
  auto at = file_manager(dir + "/to", 500, 150);
  ASSERT_TRUE(at) << "the file manager shows its icons";
  // Below its icons, where the explorer's right panel lies beneath.
  const int tx = at->x + 300, ty = at->y + kIconY + 150;
  ASSERT_GT(tx, w->x + right->x);
  ASSERT_LT(tx, w->x + right->x + right->w);
  ASSERT_LT(ty, w->y + right->y + right->h);
  drag_row_out(shown, tx, ty);
  EXPECT_FALSE(fs::exists(dir + "/rp/x.txt")) << "the panel beneath took nothing";
}

TEST_F(ExplorerDragWindow, ARowOntoAFolderRowOfTheOtherPanelMovesThereAndWithCtrlCopies) {
  fs::create_directories(dir + "/lp");
  std::ofstream(dir + "/lp/x.txt") << "x";
  std::ofstream(dir + "/lp/y.txt") << "y";
  fs::create_directories(dir + "/rp/box");
  std::ofstream(dir + "/rp/r.txt") << "r";
  start_with_jig({"quibc://explore?left=" + dir + "/lp&right=" + dir + "/rp"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(when_rows(0, 2).empty());
  ASSERT_FALSE(when_rows(1, 2).empty());
  // x.txt moves away, so y.txt is then the first row.
  struct Case {
    const char* name;
    size_t row;
    bool ctrl;
  } cases[] = {{"x.txt", 0, false}, {"y.txt", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Element> now = when_rows(0, c.ctrl ? 1 : 2);
    const std::optional<Element> from = nth_row(now, 0, c.row);
    const std::optional<Element> box = nth_row(now, 1, 0);
    ASSERT_TRUE(from && box);
    const int tx = w->x + box->x + box->w / 3, ty = w->y + box->y + box->h / 2;
    const std::string shot = dir + "/over-" + c.name + ".png";
    ASSERT_TRUE(drag(w->x + from->x + from->w / 4, w->y + from->y + from->h / 2, tx, ty, [&] {
      if (c.ctrl) xdotool({"keydown", "ctrl"});
      wiggle(tx, ty);
      const bool marked = row_marked();
      if (marked) x.run({"import", "-window", "root", "png:" + shot}, 60s);
      return marked;
    })) << "the folder row shows it takes the drop";
    if (c.ctrl) xdotool({"keyup", "ctrl"});
    EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/rp/box/" + c.name); }));
    EXPECT_EQ(fs::exists(dir + "/lp/" + c.name), c.ctrl) << "a plain drop on one volume moves, Ctrl copies";
    ASSERT_TRUE(at_rest());
  }
}

}  // namespace
}  // namespace quibra::toolkit::xtest
