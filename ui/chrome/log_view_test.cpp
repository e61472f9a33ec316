// The bottom panel's Log view on the real shell: which rows it holds and
// shows, what "Copy All" copies, and when the list follows new entries.
#include <gtest/gtest.h>

#include <regex>

#include "fmt/format.h"
#include "ui/chrome/chrome_testing.h"
#include "ui/chrome/log_view.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono;

// The root is optional because the window can open only once start() has installed the app; r()
// must not be called before that.
class LogViewPanel : public ChromeTest {
 protected:
  // The fixture lets go of the root first, so it holds no entity when the base's teardown runs.
  void TearDown() override {
    root.reset();
    ChromeTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // Opens the panel by setting its state directly instead of calling open_app_log, which the last
  // test tries by itself. The closing frame draws the panel, so ids can be looked up at once.
  void start() {
    install();
    root.emplace(open());
    platform_window(r()).simulate_resize({1200, 800}, 1);
    r().workbench.open = true;
    r().workbench.view = PanelView::Log;
    frame(r());
  }
  // Writes n entries numbered from the given start: record(2, 5) adds "entry 5" and "entry 6".
  // While a test passes the number recorded so far, an entry's text and its row id carry the same
  // number.
  void record(size_t n, size_t from = 0) {
    for (size_t i = from; i < from + n; ++i) shell->get().log.record(NoticeLevel::Info, fmt::format("entry {}", i));
  }
  // Takes the id as the whole path or as its last part. The added "/" keeps an id from matching
  // the tail of a longer one.
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  // The ids of the drawn rows, in order.
  std::vector<std::string> row_ids() {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r())) {
      // A path without "/" stays whole, since npos + 1 wraps round to 0.
      const std::string leaf = p.substr(p.rfind('/') + 1);
      if (leaf.starts_with("log-row[")) out.push_back(leaf);
    }
    return out;
  }
  // Presses and releases at the element's centre after moving the pointer there, then lets pending
  // work finish, so a menu is there on return.
  void right_click(const std::string& id) {
    auto b = r().window().element_bounds(path_of(r(), id));
    // A failed ASSERT leaves only this helper, not the test that called it. The tests therefore
    // check the menu item for null afterwards.
    ASSERT_TRUE(b);
    const toolkit::Point at{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2};
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
    platform.run_until_idle();
  }
  // Null when no menu is open as well as when the menu lacks the item. The pointer leads into the
  // open menu, so it has to be fetched again once that menu is replaced.
  const toolkit::MenuItem* copy_all_item() {
    auto& menu = r().popup_menus[static_cast<size_t>(PopupMenuSlot::BottomPanel)];
    if (!menu) return nullptr;
    for (const toolkit::MenuItem& item : menu->model().items())
      if (item.id == "panel-log-copy-all") return &item;
    return nullptr;
  }
  // The placeholder tells a clipboard never written to from one that holds an empty text.
  std::string clipboard() { return platform.clipboard() ? platform.clipboard()->text : std::string("<none>"); }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs up to and including the text's end, so a closing newline counts as one more, empty
    // line: "a\n" gives "a" and "". That is how the row count below catches a newline after the
    // last row.
    while (start <= text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  const toolkit::ScrollHandle& scroll() { return r().log_scroll; }
  // The same sum that near_end compares with its slack: 0 at the very end, positive above it.
  float from_end() { return scroll().max_offset().y + scroll().offset().y; }

  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(LogViewPanel, HoldsTheNewest500OldestFirstUnderAnEarlierLineOnlyWhenMoreAreHeld) {
  struct Case {
    size_t recorded;
    size_t rows;
    bool earlier;
    std::string first_id, last_id;
  };
  // One log, growing from case to case.
  start();
  size_t recorded = 0;
  for (const Case& c : {Case{0, 0, false, "", ""}, Case{3, 3, false, "log-row[0]", "log-row[2]"},
                        Case{500, 500, false, "log-row[0]", "log-row[499]"},
                        Case{1000, 500, true, "log-row[500]", "log-row[999]"},
                        Case{1010, 500, true, "log-row[510]", "log-row[1009]"}}) {
    SCOPED_TRACE(c.recorded);
    // Records only what is missing since the last case: going from 3 to 500 adds 497 entries,
    // numbered from 3.
    record(c.recorded - recorded, recorded);
    recorded = c.recorded;
    frame(r());
    const LogRows rows = r().log_view_rows();
    EXPECT_EQ(rows.rows.size(), c.rows);
    EXPECT_EQ(rows.held, std::min<size_t>(c.recorded, AppLog::kMaxEntries));
    EXPECT_EQ(shows("log-earlier"), c.earlier);
    EXPECT_EQ(shows("log-empty"), c.recorded == 0);
    const std::vector<std::string> ids = row_ids();
    // Has to stop the test on a mismatch, since front() and back() below need rows to exist.
    ASSERT_EQ(ids.size(), c.rows);
    if (c.rows) {
      // Ids come from the running count: the entry named N is row N however many dropped.
      EXPECT_EQ(ids.front(), c.first_id);
      EXPECT_EQ(ids.back(), c.last_id);
      // With 1010 recorded and 500 rows the first text is "entry 510" and the last "entry 1009",
      // the same numbers as in the ids.
      EXPECT_EQ(*rows.rows.front().text, fmt::format("entry {}", c.recorded - c.rows));
      EXPECT_EQ(*rows.rows.back().text, fmt::format("entry {}", c.recorded - 1));
    }
    const std::string payload = r().log_view_copy_payload();
    if (c.rows == 0) {
      EXPECT_EQ(payload, "");
    } else {
      const auto lines = lines_of(payload);
      ASSERT_EQ(lines.size(), c.rows) << "one line a row, no newline after the last";
      EXPECT_TRUE(lines.front().ends_with(fmt::format("  entry {}", c.recorded - c.rows)));
      EXPECT_TRUE(lines.back().ends_with(fmt::format("  entry {}", c.recorded - 1)));
    }
  }
}

// "info" gets three spaces of padding plus the two between the columns, while "warning" fills its
// seven and gets just the two.
TEST(LogViewLine, PadsTheLevelToSevenAndWritesTheTimeInTheOffsetItWasRecordedIn) {
  const LocalDateTime at{.utc = sys_days{2026y / 12 / 28} + 7h + 5min + 9s, .utc_offset = -5h};
  struct Case {
    NoticeLevel level;
    std::string expected;
  };
  for (const Case& c : {Case{NoticeLevel::Info, "2026-12-28 02:05:09  info     saved a.txt"},
                        Case{NoticeLevel::Done, "2026-12-28 02:05:09  done     saved a.txt"},
                        Case{NoticeLevel::Warning, "2026-12-28 02:05:09  warning  saved a.txt"},
                        Case{NoticeLevel::Error, "2026-12-28 02:05:09  error    saved a.txt"}}) {
    EXPECT_EQ(log_view::copy_line({at, std::make_shared<const std::string>("saved a.txt"), c.level}), c.expected);
  }
  // Past midnight in the east: the date moves with the offset.
  const LocalDateTime east{.utc = sys_days{2026y / 12 / 28} + 23h, .utc_offset = 2h};
  EXPECT_EQ(log_view::local_time_text(east, "%Y-%m-%d %H:%M:%S"), "2026-12-29 01:00:00");
}

TEST_F(LogViewPanel, CopyAllIsDisabledOnAnEmptyLogAndElseCopiesTheRowsAsOnePlainText) {
  start();
  right_click("panel-log");
  const toolkit::MenuItem* item = copy_all_item();
  ASSERT_NE(item, nullptr) << "the context menu opens on the panel";
  EXPECT_TRUE(item->disabled);

  // Drops the first menu, so that the item found after the second right click can't be the old,
  // disabled one.
  r().popup_menus[static_cast<size_t>(PopupMenuSlot::BottomPanel)].reset();
  shell->get().log.record(NoticeLevel::Info, "Saved left.txt");
  shell->get().log.record(NoticeLevel::Warning, "Could not watch b");
  frame(r());
  right_click("panel-log");
  item = copy_all_item();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->disabled);
  // Draws the menu first: the click needs the path of an element that is on screen.
  frame(r());
  click(r(), path_of(r(), "panel-log-copy-all"));
  // The entries carry the real time, so only its shape is checked. regex_match must cover the
  // whole text, which also rules out anything after the second line.
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  info     Saved left\.txt\n)"
                         R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  warning  Could not watch b)");
  EXPECT_TRUE(std::regex_match(clipboard(), shape)) << clipboard();
}

TEST_F(LogViewPanel, ANewEntryFollowsOnlyWithinSixPixelsOfTheEndAndOpeningTheLogAlwaysLandsThere) {
  start();
  record(200);
  frame(r());
  frame(r());
  // The cases below scroll up by as much as 120 px. With less overflow than that the list would
  // stop at its top and the distances would be wrong.
  ASSERT_GT(scroll().max_offset().y, 200) << "the rows overflow the panel";
  EXPECT_FLOAT_EQ(from_end(), 0) << "new rows at the end are followed";

  struct Case {
    float up;  // px above the end before the entry arrives
    bool follows;
  };
  size_t next = 200;
  // 6 and 7 lie on either side of the slack: the first is still followed, the second isn't.
  for (const Case& c : {Case{0, true}, Case{6, true}, Case{7, false}, Case{120, false}}) {
    SCOPED_TRACE(c.up);
    // Turns a distance from the end into an offset: with a maximum of 1000 and 7 px up it's -993.
    // The frame after it brings no new entry, so the list stays there.
    scroll().state().offset.y = -(scroll().max_offset().y - c.up);
    frame(r());
    // The offset counts from the top, so a row added at the end leaves it alone unless the list
    // follows. The log stays far below 500 rows here, so none leaves at the top either.
    const float before = scroll().offset().y;
    record(1, next++);
    frame(r());
    if (c.follows)
      EXPECT_FLOAT_EQ(from_end(), 0);
    else
      EXPECT_FLOAT_EQ(scroll().offset().y, before) << "the user's place is kept";
  }

  // Scrolled to the top, nothing new: opening the log still lands on the newest row.
  scroll().state().offset.y = 0;
  frame(r());
  r().open_app_log();
  frame(r());
  EXPECT_FLOAT_EQ(from_end(), 0);
  EXPECT_FALSE(r().log_jump_to_newest) << "the jump is one-shot";
  // With the total up to date, the next frame finds nothing new and leaves the list to the user.
  EXPECT_EQ(r().log_seen_total, shell->get().log.count());
}

}  // namespace
}  // namespace quibra::ui::testing
