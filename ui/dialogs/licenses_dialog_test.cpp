// The open-source notices: how the lines are split and loaded, the listing
// the build compiles in, and the dialog's place and list in a window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quibra_test_paths.h"
#include "ui/dialogs/dialog_testing.h"
#include "ui/dialogs/licenses_dialog.h"

namespace quibra::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace ld = licenses_dialog;

// The two empty strings in each expected list are the gap between asset and listing. In the third
// case a further one comes before them, from the asset's own blank line.
TEST(NoticeLinesTest, AssetAndListingAreSplitIntoLines) {
  struct Case {
    const char* name;
    std::optional<std::string> asset;
    std::string listing;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"final line break adds no line", "a\nb\n", "L1\nL2\n", {"a", "b", "", "", "L1", "L2"}},
      {"no final line break", "a\nb", "L", {"a", "b", "", "", "L"}},
      {"carriage returns before line feeds go", "a\r\nb\r\n\r\n", "L\r\n", {"a", "b", "", "", "", "L"}},
      {"a lone carriage return stays", "a\rb", "", {"a\rb", "", ""}},
      {"missing asset", std::nullopt, "L", {"[missing notice file: licenses/asset-licenses.txt]", "", "", "L"}},
      {"invalid bytes", std::string("x\xff" "y"), "", {"x\xef\xbf\xbdy", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> asset;
    // The view points into the case's string, which outlives the call. Without an asset the
    // optional stays empty, which is different from an empty text.
    if (c.asset) asset = *c.asset;
    EXPECT_EQ(ld::notice_lines_from(asset, c.listing), c.want);
  }
}

// Reads the package list the way the tests need it: comments, spaces and tabs go, and lines left
// empty are skipped, so "liba  # comment" gives "liba". Sorted, because the sections are compared
// in order.
std::vector<std::string> linked_packages() {
  std::ifstream in(std::string(QUIBRA_SOURCE_DIR) + "/cmake/linked_packages.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // Without a "#", find returns npos and the whole line is kept.
    line = line.substr(0, line.find('#'));
    std::erase_if(line, [](char ch) { return ch == ' ' || ch == '\t'; });
    if (!line.empty()) out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The names in the text that stand over a line of "=" of their own length,
// after an empty line.
std::vector<std::string> sections(std::string_view text) {
  std::vector<std::string> lines;
  ld::append_lines(text, lines);
  std::vector<std::string> out;
  // Both neighbours are looked at, so the first and last lines can't be names. A title on the very
  // first line is therefore not counted as a section. Writing i + 1 < size() also avoids the wrap
  // that size() - 1 would have on an empty vector.
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i - 1].empty() && !lines[i].empty() && lines[i + 1] == std::string(lines[i].size(), '='))
      out.push_back(lines[i]);
  return out;
}

TEST(PackageListingTest, HoldsOneSectionPerLinkedPackageUnderAnUnderlinedTitle) {
  const std::string_view listing = ld::package_listing();
  std::vector<std::string> lines;
  ld::append_lines(listing, lines);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[1], std::string(lines[0].size(), '='));
  const std::vector<std::string> packages = linked_packages();
  ASSERT_FALSE(packages.empty());
  // Checks names, number and order at once. The listing's own title, checked above, stays out
  // because no empty line stands before it.
  EXPECT_THAT(sections(listing), ElementsAreArray(packages));
  // Each section is that package's own copyright file.
  for (const std::string& p : packages) {
    std::ifstream in("/usr/share/doc/" + p + "/copyright");
    std::stringstream copyright;
    copyright << in.rdbuf();
    EXPECT_NE(listing.find(copyright.str()), std::string_view::npos) << p;
  }
}

class PackageNoticesScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/qb-notices-XXXXXX";
    // mkdtemp replaces the X characters in the string itself, so it needs the writable buffer, and
    // dir is set only after it succeeds.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the script starts.
    std::ofstream(p) << text;
  }
  // Returns the raw status from std::system, so callers only compare it with zero. Error output is
  // discarded, as one test makes the script fail on purpose.
  int run() {
    const std::string cmd = fmt::format("bash '{}/scripts/package_notices' '{}' '{}' '{}' 2>/dev/null", QUIBRA_SOURCE_DIR,
                                        (dir / "list").string(), (dir / "doc").string(), (dir / "out.txt").string());
    return std::system(cmd.c_str());
  }
  // Gives an empty string if the script wrote no file.
  std::string output() {
    std::ifstream in(dir / "out.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST_F(PackageNoticesScriptTest, SectionsComeInNameOrderAndOnlyForListedPackages) {
  // Out of order on purpose, with a comment line, a blank line and a comment after a name, to show
  // that the script sorts and cleans the list.
  write(dir / "list", "# linked\nzlib1g\nlibb\n\nliba  # comment\n");
  write(dir / "doc/liba/copyright", "A licence\n");
  write(dir / "doc/libb/copyright", "B licence");
  write(dir / "doc/zlib1g/copyright", "Z licence\n");
  write(dir / "doc/libunlinked/copyright", "never\n");
  ASSERT_EQ(run(), 0);
  const std::string out = output();
  EXPECT_THAT(sections(out), ElementsAre("liba", "libb", "zlib1g"));
  EXPECT_EQ(out.find("never"), std::string::npos);
  // The text of libb was written without a final line break, yet one empty line is still expected
  // before the next name, as after liba.
  EXPECT_NE(out.find("\nliba\n====\n\nA licence\n\nlibb\n====\n\nB licence\n\nzlib1g\n"), std::string::npos) << out;
}

TEST_F(PackageNoticesScriptTest, AListedPackageWithoutACopyrightFileFails) {
  // liba is complete, so the failure comes from libmissing alone, and even then no partial output
  // may be left behind.
  write(dir / "list", "liba\nlibmissing\n");
  write(dir / "doc/liba/copyright", "A\n");
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

TEST(NoticesDialogBoundsTest, NinetyPercentWithinItsLimits) {
  struct Case {
    toolkit::Size window;
    toolkit::Bounds want;
  };
  // Each limit is reached in turn. For 480 by 400, the width 432 is raised to 520, which puts the
  // left edge at (480 - 520) / 2 = -20. For 4000 by 3000, 3600 and 2700 are cut to 900 and 1400.
  const Case cases[] = {
      {{500, 600}, {{-10, 30}, {520, 540}}},
      {{480, 400}, {{-20, 20}, {520, 360}}},
      {{1800, 1000}, {{450, 50}, {900, 900}}},
      {{4000, 3000}, {{1550, 150}, {900, 1400}}},
      {{1000, 100}, {{50, 8}, {900, 320}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{}", c.window.width, c.window.height));
    const toolkit::Bounds got = ld::dialog_bounds(c.window);
    // 0.9 and 0.05 have no exact float form, so the products are compared with a small tolerance.
    EXPECT_FLOAT_EQ(got.origin.x, c.want.origin.x);
    EXPECT_FLOAT_EQ(got.origin.y, c.want.origin.y);
    EXPECT_FLOAT_EQ(got.size.width, c.want.size.width);
    EXPECT_FLOAT_EQ(got.size.height, c.want.size.height);
  }
}

class NoticesDialogTest : public OneWindowDialogTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before start is called.
    OneWindowDialogTest::SetUp();
    start();
  }
};

TEST_F(NoticesDialogTest, LinesLoadOnceAndTheListBuildsOnlyTheRowsInView) {
  EXPECT_FALSE(r().notice_lines);
  r().open_licenses_dialog(r().window());
  frame();
  ASSERT_TRUE(r().notice_lines);
  // Kept to compare addresses later: a second load would give equal text, so comparing the
  // contents could not reveal it.
  const auto* first = r().notice_lines.get();
  const std::vector<std::string> want = ld::load_notice_lines();
  EXPECT_EQ(*r().notice_lines, want);
  EXPECT_TRUE(painted(r(), "Third-Party Licenses"));
  const size_t built = children_of(r(), path_of(r(), "licenses-text")).size();
  // The lower limit shows that rows were built at all, the upper one that they weren't built for
  // the whole text.
  EXPECT_GT(built, 5u);
  EXPECT_LT(built, 200u) << "of " << want.size() << " lines";

  platform_window(r()).simulate_keystroke("escape");
  frame();
  EXPECT_FALSE(r().dialogs.open_source_notices);
  EXPECT_FALSE(shows(r(), "licenses-text"));
  r().open_licenses_dialog(r().window());
  frame();
  EXPECT_EQ(r().notice_lines.get(), first) << "opened again, the lines are not loaded again";
}

TEST_F(NoticesDialogTest, TheDialogKeepsItsWidthLimitsAsTheWindowChanges) {
  r().open_licenses_dialog(r().window());
  // The dialog stays open through all three sizes. Nine tenths of 480 is 432, raised to 520; of
  // 1800 it is 1620, cut to 900; of 1000 it is 900, right at the limit. The height of 900 gives
  // 810 each time.
  for (const auto& [width, want] : {std::pair{480.f, 520.f}, std::pair{1800.f, 900.f}, std::pair{1000.f, 900.f}}) {
    SCOPED_TRACE(width);
    platform_window(r()).simulate_resize({width, 900}, 1);
    frame();
    auto bounds = r().window().element_bounds(path_of(r(), "licenses-dialog"));
    ASSERT_TRUE(bounds);
    EXPECT_FLOAT_EQ(bounds->size.width, want);
    EXPECT_FLOAT_EQ(bounds->origin.y, 45) << "5 % of the height from the top";
    EXPECT_FLOAT_EQ(bounds->size.height, 810);
  }
  // The window is now 1000 by 900 and the dialog starts at 50, 45, so this point lies outside it.
  press_at(r(), {2, 2});
  EXPECT_FALSE(r().dialogs.open_source_notices) << "a press beside the dialog closes it";
}

}  // namespace
}  // namespace quibra::ui::testing
