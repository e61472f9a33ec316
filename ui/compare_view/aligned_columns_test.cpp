// The size and modified cells and the columns chevron of the compare view's
// header rows, in a real compare tab: each side's cells read its own item
// against the other side's, the cells of all rows share the tab's widths,
// names wrap short of them, and the chevron cycles the tab's columns and
// the settings' defaults, read back from settings.json.
#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <ctime>

#include "base/json.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/explorer/item_columns.h"
#include "ui/shell/shell_testing.h"
#include "view/item_details.h"

namespace quibra::ui::testing {
namespace {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;
using core::model::Timestamp;

// A local wall-clock time of 1 May 2024.
std::time_t local_seconds(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  // Months count from zero here, so 4 is May, while the day of the month counts from one.
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value leaves it to mktime to work out whether daylight saving applies on that day.
  // A fixed 0 would put the result an hour off in zones where it does.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// ASSERT_EQ leaves this helper alone on failure: the calling test is marked failed but runs on to
// its next line.
void set_mtime(const fs::path& p, std::time_t t) {
  // The first entry is the access time, the second the modification time. Both get zero
  // nanoseconds, so times lie on whole seconds and a boundary such as 10:16:00 is hit exactly.
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Path and bounds come from the element dump. Text and tint come from the painted scene, so a cell
// that exists but paints nothing has an empty text.
struct Cell {
  std::string path;
  toolkit::Bounds bounds;
  std::string text;
  bool tinted = false;
};

class CompareColumns : public CompareTabTest {
 protected:
  // One element of the window's debug dump, with its index already joined to the id so that a
  // lookup is a plain string comparison.
  struct Dumped {
    std::string path;
    std::string id;  // with its number: "aligned-half[3]"
    toolkit::Bounds bounds;
  };
  // Takes a new dump on each call, so results go stale once another frame is drawn. A dump that
  // can't be parsed fails the test and gives an empty list.
  std::vector<Dumped> dumped() {
    std::vector<Dumped> out;
    auto doc = base::json::parse(r().window().debug_dump_json());
    EXPECT_TRUE(doc);
    if (!doc) return out;
    for (const auto& e : doc->find("elements")->items()) {
      std::string id = e.find("id")->text();
      // Elements without an index keep their bare id, which is why cells can be matched as
      // "size-cell" while halves need their number.
      if (auto* i = e.find("index")) id += "[" + std::to_string(*i->as_u64()) + "]";
      auto num = [&](const char* k) { return *e.find(k)->as_f32(); };
      out.push_back({e.find("path")->text(), id, {{num("x"), num("y")}, {num("width"), num("height")}}});
    }
    return out;
  }
  // The id of a per-side element of a pairing's row: "aligned-half[7]".
  static std::string side_id(std::string_view name, AlignId pairing, uint32_t side) {
    // Row and side are packed into one number by aligned_view's own functions, so the tests hold
    // no literal element numbers that a change of numbering would break.
    const uint64_t row = aligned_view::header_row_number(pairing, std::nullopt);
    return fmt::format("{}[{}]", name, aligned_view::side_number(SideId{side}, row));
  }
  std::string half_of(FileAlignId pair, uint32_t side) { return side_id("aligned-half", AlignId{pair}, side); }
  std::string folder_half(core::model::FolderAlignId folder, uint32_t side) {
    return side_id("aligned-half", AlignId{folder}, side);
  }
  // Matches the bare folder name on either side and takes the first hit, so a test's folder names
  // need to be distinct. Without a hit the test is marked failed and pairing 0 is returned to let
  // it run on.
  core::model::FolderAlignId folder_pair(const std::string& name) {
    // The named copy keeps the session alive for the loop, since the reference below points into
    // it.
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 0; i < session.folder_aligns.size(); ++i) {
      const auto& align = session.folder_align(core::model::FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(SideId{side}).folder(*align.sides[side]).name == name)
          return core::model::FolderAlignId{i};
    }
    ADD_FAILURE() << "no folder pair " << name;
    return core::model::FolderAlignId{0};
  }
  // The cells (`kind` "size-cell" or "modified-cell") inside the half with
  // id `half`, with what they paint: the text and whether a fill in the
  // side's hue lies behind it.
  std::vector<Cell> cells_in(const std::string& half, std::string_view kind, uint32_t side) {
    // The expected tint is worked out from the active theme rather than written down. A ground of
    // lightness 0.1, for instance, passes true as the last argument because it lies below 0.5.
    const toolkit::GlobalTheme& theme = toolkit::theme::global(r().window().app());
    const toolkit::Rgba ground = roll_colors::view_background(theme.active, theme.active_config());
    const float l = toolkit::to_hsla(ground).l;
    const toolkit::Rgba tint = aligned_view::difference_band_colour(SideId{side}, l, l < 0.5f);
    std::vector<Cell> out;
    std::string half_path;
    // Both loops read the same dump, so the half's path and the paths of its cells belong to one
    // element tree.
    const std::vector<Dumped> all = dumped();
    for (const Dumped& d : all)
      if (d.id == half) half_path = d.path;
    // An id that isn't in the dump gives the same empty list as a half without cells.
    if (half_path.empty()) return out;
    for (const Dumped& d : all) {
      // The slash limits the match to descendants: a half at p/1 does not take in elements under
      // p/10.
      if (!d.path.starts_with(half_path + "/") || d.id != kind) continue;
      Cell c{d.path, d.bounds, {}, false};
      // Scene items carry no element id here, so they are assigned by position: a text by its
      // origin, a fill by its centre and its exact colour. Several texts in one cell are joined in
      // scene order.
      for (const auto& item : platform_window(r()).last_scene().items()) {
        if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive); t && d.bounds.contains(t->origin))
          c.text += t->line->text;
        if (auto* q = std::get_if<toolkit::Quad>(&item.primitive);
            q && d.bounds.contains(q->bounds.center()) && q->background == tint)
          c.tinted = true;
      }
      out.push_back(std::move(c));
    }
    return out;
  }
  // Counts over the whole window, both sides together, so one file pair with a visible column
  // gives 2.
  size_t count_id(std::string_view id) {
    size_t n = 0;
    for (const Dumped& d : dumped()) n += d.id == id;
    return n;
  }
  EntryRowChrome chrome() { return r().entry_row_chrome(*r().header_name_measure(r().window()), tab); }
  // The settings file's `editor` pair once it holds `want`, else what it held.
  ViewColumns written_until(ViewColumns want) {
    // Returned as it stands if no read finds both keys before the deadline.
    ViewColumns seen{};
    // The minute is an upper limit; the loop ends as soon as the wanted pair is read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(dir / "settings.json");
      std::stringstream bytes;
      bytes << in.rdbuf();
      // A file that is absent or caught half written doesn't parse, which counts as nothing read
      // yet and leads to another try.
      auto doc = base::json::parse(bytes.str());
      const base::json::Value* editor = doc ? doc->find("editor") : nullptr;
      const base::json::Value* size = editor ? editor->find("show_size_column") : nullptr;
      const base::json::Value* modified = editor ? editor->find("show_modified_column") : nullptr;
      if (size && modified) {
        seen = {size->as_bool().value_or(false), modified->as_bool().value_or(false)};
        if (seen == want) break;
      }
      // Queued work gets to run between reads, and the short sleep leaves time to other threads.
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }
  // Moves the pointer onto a point of the element, then a pixel on: the
  // second move is the one a resting row honours.
  void hover(const toolkit::Bounds& b) {
    const toolkit::Point at{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    auto& w = platform_window(r());
    // No button is given as pressed, so the body's move listener treats this as hovering and
    // leaves its drag handling out.
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    platform.run_until_idle();
    frame();
    w.simulate_input(toolkit::MouseMoveEvent{{at.x + 1, at.y}, std::nullopt, {}});
    platform.run_until_idle();
    frame();
  }
};

TEST_F(CompareColumns, EachSideReadsItsOwnItemAgainstTheOtherSide) {
  // Contents differ everywhere, so that no row is folded away as matching.
  write(dir / "a/docs/x.txt", "x\n");
  write(dir / "b/docs/x.txt", "y\n");
  // 1023 is the largest size still written in bytes. One more, as in a/grown.bin, reads 1.0 KiB,
  // and 1536 / 1024 gives 1.5 KiB.
  write(dir / "a/same.txt", std::string(1023, 's'));
  write(dir / "b/same.txt", std::string(1023, 't'));
  write(dir / "a/minute.txt", "0123456789");
  write(dir / "b/minute.txt", "9876543210");
  write(dir / "a/grown.bin", std::string(1024, 'g'));
  write(dir / "b/grown.bin", std::string(1536, 'g'));
  write(dir / "a/left.txt", "");
  // The tint follows the minute shown, not the seconds. same.txt differs by 58 seconds within
  // 10:15 and stays plain; minute.txt differs by one second across the boundary, reads 10:15
  // against 10:16 and is tinted.
  set_mtime(dir / "a/same.txt", local_seconds(10, 15, 1));
  set_mtime(dir / "b/same.txt", local_seconds(10, 15, 59));
  set_mtime(dir / "a/minute.txt", local_seconds(10, 15, 59));
  set_mtime(dir / "b/minute.txt", local_seconds(10, 16, 0));
  // The docs folders are stamped after x.txt was created in them, because creating an entry renews
  // a folder's own modification time.
  for (const char* p : {"a/grown.bin", "b/grown.bin", "a/left.txt", "a/docs", "b/docs"})
    set_mtime(dir / p, local_seconds(9, 0, 0));
  open_compare({}, {}, {.settings = R"({"editor": {"show_size_column": true, "show_modified_column": true}})"});
  frame();

  // The tint flags are compared only where a cell is expected; beside nullopt they have no effect.
  const struct {
    const char* name;
    uint32_t side;
    std::optional<std::string> size;  // none: no size cell
    bool size_tinted;
    std::optional<std::string> modified;  // none: no modified cell
    bool modified_tinted;
  } cases[] = {
      {"same.txt", 0, "1023 B", false, "2024-05-01 10:15", false},
      {"same.txt", 1, "1023 B", false, "2024-05-01 10:15", false},
      {"minute.txt", 0, "10 B", false, "2024-05-01 10:15", true},
      {"minute.txt", 1, "10 B", false, "2024-05-01 10:16", true},
      {"grown.bin", 0, "1.0 KiB", true, "2024-05-01 09:00", false},
      {"grown.bin", 1, "1.5 KiB", true, "2024-05-01 09:00", false},
      // Against no item on the other side nothing is a difference.
      {"left.txt", 0, "0 B", false, "2024-05-01 09:00", false},
      {"left.txt", 1, std::nullopt, false, std::nullopt, false},
  };
  const EntryRowChrome c = chrome();
  // With a width of zero the width comparisons below could hold without a visible column.
  ASSERT_GT(c.size_column_width, 0);
  ASSERT_GT(c.modified_column_width, 0);
  // The first modified cell met on a side sets that side's right edge, and later cells, the
  // folder's included, must end there too.
  std::array<std::optional<float>, 2> modified_right;
  auto lined_up = [&](const Cell& cell, uint32_t side, const std::string& what) {
    const float right = cell.bounds.origin.x + cell.bounds.size.width;
    if (!modified_right[side]) modified_right[side] = right;
    EXPECT_FLOAT_EQ(right, *modified_right[side]) << what;
  };
  for (const auto& k : cases) {
    const std::string what = fmt::format("{} side {}", k.name, k.side);
    const std::string half = half_of(file(k.name), k.side);
    const std::vector<Cell> sizes = cells_in(half, "size-cell", k.side);
    const std::vector<Cell> modified = cells_in(half, "modified-cell", k.side);
    // Fatal checks, since the first element is read below.
    ASSERT_EQ(sizes.size(), k.size ? 1u : 0u) << what;
    ASSERT_EQ(modified.size(), k.modified ? 1u : 0u) << what;
    if (k.size) {
      EXPECT_EQ(sizes[0].text, *k.size) << what;
      EXPECT_EQ(sizes[0].tinted, k.size_tinted) << what;
      EXPECT_FLOAT_EQ(sizes[0].bounds.size.width, c.size_column_width) << what;
    }
    if (k.modified) {
      EXPECT_EQ(modified[0].text, *k.modified) << what;
      EXPECT_EQ(modified[0].tinted, k.modified_tinted) << what;
      EXPECT_FLOAT_EQ(modified[0].bounds.size.width, c.modified_column_width) << what;
      lined_up(modified[0], k.side, what);
    }
  }
  // A folder has no size cell; its modified cell stands under the files'.
  for (uint32_t side = 0; side < 2; ++side) {
    const std::string half = folder_half(folder_pair("docs"), side);
    EXPECT_TRUE(cells_in(half, "size-cell", side).empty()) << side;
    const std::vector<Cell> modified = cells_in(half, "modified-cell", side);
    ASSERT_EQ(modified.size(), 1u) << side;
    // Both docs folders were stamped 09:00:00, so there is no difference to mark.
    EXPECT_FALSE(modified[0].tinted);
    lined_up(modified[0], side, fmt::format("docs side {}", side));
  }
  // The right half's cells stand in the right half.
  ASSERT_TRUE(modified_right[0] && modified_right[1]);
  EXPECT_GT(*modified_right[1], *modified_right[0]);
}

TEST_F(CompareColumns, TheChevronCyclesTheTabsColumnsAndIsWrittenToTheSettings) {
  write(dir / "a/f.txt", "left\n");
  write(dir / "b/f.txt", "right side\n");
  open_compare({}, {}, {.settings = R"({"editor": {"show_size_column": false, "show_modified_column": false}})"});
  frame();
  EXPECT_EQ(count_id("size-cell") + count_id("modified-cell"), 0u) << "both columns hidden";
  const std::string chevron_id = side_id("aligned-columns", AlignId{file("f.txt")}, 1);
  // Searches a new dump on each call, because a click and its frame can move the chevron.
  auto chevron = [&]() -> std::optional<Dumped> {
    for (const Dumped& d : dumped())
      if (d.id == chevron_id) return d;
    return std::nullopt;
  };
  ASSERT_TRUE(chevron());
  // Hovered, the chevron tells what a click does.
  hover(chevron()->bounds);
  // Ten milliseconds past the delay, on the platform's own clock, so the test doesn't wait in real
  // time.
  platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
  platform.run_until_idle();
  frame();
  ASSERT_TRUE(r().window().tooltip_visible());
  // From both columns hidden the next step is size alone, which is what the tooltip has to
  // announce.
  EXPECT_TRUE(painted(r(), "Show the size column"));

  // The four states in click order, then the first again to show that the cycle closes. One file
  // pair has two halves, so a visible column counts 2 cells.
  const struct {
    ViewColumns columns;
    size_t size_cells, modified_cells;
  } steps[] = {
      {{true, false}, 2, 0}, {{true, true}, 2, 2}, {{false, true}, 0, 2}, {{false, false}, 0, 0}, {{true, false}, 2, 0},
  };
  for (const auto& step : steps) {
    const std::string what = fmt::format("size {} modified {}", step.columns.size, step.columns.modified);
    const auto at = chevron();
    ASSERT_TRUE(at) << what;
    click(r(), at->path);
    frame();
    EXPECT_EQ(r().view_columns(tab), step.columns) << what;
    EXPECT_EQ(count_id("size-cell"), step.size_cells) << what;
    EXPECT_EQ(count_id("modified-cell"), step.modified_cells) << what;
    // Waiting for the file before the next click lets each pair be seen there; with quick clicks
    // an intermediate pair could be overwritten unread.
    EXPECT_EQ(written_until(step.columns), step.columns) << what;
  }
  // A comparison opened afterwards starts with the last click's pair.
  app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
  const app::TabId fresh = r().state.add_tab(link, app::SessionContext::from_uri(link));
  r().ensure_compare_tab(fresh, {dir / "a", dir / "b"});
  // This pair differs from the two hidden columns the settings started with, so it can't be a
  // leftover of the initial file.
  EXPECT_EQ(r().view_columns(fresh), (ViewColumns{true, false}));
}

TEST_F(CompareColumns, ALongNameWrapsShortOfTheCells) {
  // Fourteen words and the ending make 95 characters, with spaces where a line can break.
  std::string name;
  for (int i = 0; i < 14; ++i) name += "word" + std::to_string(i) + " ";
  name += "end.txt";
  write(dir / "a" / name, "1\n");
  write(dir / "b" / name, "2\n");
  open_compare({}, {},
               {.settings = R"({"editor": {"soft_wrap": true, "show_size_column": true,)"
                            R"( "show_modified_column": true}})"});
  frame();
  for (uint32_t side = 0; side < 2; ++side) {
    const std::string half = half_of(file(name), side);
    const std::vector<Cell> sizes = cells_in(half, "size-cell", side);
    ASSERT_EQ(sizes.size(), 1u) << side;
    // The size cell's left edge is the limit that the name's lines are held to.
    const float cells_left = sizes[0].bounds.origin.x;
    std::string half_path;
    toolkit::Bounds half_bounds;
    for (const Dumped& d : dumped())
      if (d.id == half) {
        half_path = d.path;
        half_bounds = d.bounds;
      }
    ASSERT_FALSE(half_path.empty());
    // Names take more than one line, and no line runs under the cells.
    size_t lines = 0;
    for (const Dumped& d : dumped()) {
      if (!d.path.starts_with(half_path + "/") || !d.id.starts_with("aligned-name-line")) continue;
      ++lines;
      // Texts that are no part of the name are passed over, so other paint inside the line's
      // bounds doesn't count against the limit.
      for (const auto& item : platform_window(r()).last_scene().items())
        if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive);
            t && d.bounds.contains(t->origin) && name.find(t->line->text) != std::string::npos)
          EXPECT_LE(t->origin.x + t->line->width, cells_left) << side << " " << t->line->text;
    }
    EXPECT_GE(lines, 2u) << side;
    // Half a pixel of slack absorbs rounding of the two row heights.
    EXPECT_GE(half_bounds.size.height, 2 * r().entry_row_height() - 0.5f) << side;
  }
}

}  // namespace
}  // namespace quibra::ui::testing
