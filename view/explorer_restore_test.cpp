/*
 * Checks the path of an ExplorerPlace from a live panel to JSON text and back into a panel. The
 * first tests pin the text form, the next what capture_place takes from a panel, and the last how
 * restore_place is worked off. Restoring depends on listings: what cannot be applied yet waits in
 * pending_place, and each listing handed to the panel settles more of it, until pending_place is
 * empty. Some effects, such as focusing the first row or applying a saved anchor, also need a sync
 * after the listing, so the order of those calls matters in the tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "view/explorer.h"
#include "view/explorer_place.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
namespace json = quibra::base::json;
using quibra::view::explorer_place::from_json;
using quibra::view::explorer_place::to_json;
using ::testing::HasSubstr;

// Both stages report through the same result type, so a test can expect a syntax error or a wrong
// shape in the same way.
quibra::base::IoResult<ExplorerPlace> read(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return from_json(*value);
}

ExplorerPlace worked_example() {
  return ExplorerPlace{"src", {"src/view", "docs"}, "src/view/explorer", PlaceAnchor{"src/view", 12.5}, 0.0f};
}

// Lists whatever the panel asks for, frame after frame, until it asks for nothing.
void settle(ExplorerPanel& p, const Disk& d) {
  // One pass is not enough for a nested tree: listing a is what reveals a/b, and the request for
  // a/b can only come on a later pass. Each answer carries the serial of its own request.
  for (;;) {
    p.sync(row_metrics());
    const std::vector<ListingRequest> asked = p.pending_requests();
    if (asked.empty()) return;
    for (const ListingRequest& r : asked) p.apply_listing_marked(r.folder, r.serial, d.list(r.path), {});
  }
}

std::string focused(const ExplorerPanel& p) { return p.focus ? p.rel_path(*p.focus) : "(none)"; }

// ---- The JSON form, through the landed reader and writer

TEST(ExplorerPlaceJson, MissingKeysTakeDefaultsAndUnknownKeysAreIgnored) {
  const ExplorerPlace only_cwd{"src", {}, std::nullopt, std::nullopt, 0.0f};
  EXPECT_EQ(read(R"({"cwd": "src"})"), only_cwd);
  // An unknown key may hold a nested value and is still skipped whole, and an explicit null for an
  // optional field reads the same as leaving the key out.
  EXPECT_EQ(read(R"({"later": {"x": [1, 2]}, "cwd": "src", "anchor": null})"), only_cwd);
  EXPECT_EQ(read(R"({"scroll_x": 3, "cwd": "src"})")->scroll_x, 3.0f);  // an integer for a float
}

TEST(ExplorerPlaceJson, FailuresApplyNothing) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the first case the empty cwd is fine and the nested anchor is at fault. An anchor array
  // needs both elements, while the outer array may stop early, as the next test shows. Six
  // elements for the five fields are refused, not cut short.
  const Case cases[] = {
      {R"({"cwd": "", "anchor": {"path": "a"}})", "missing field `offset`"},
      {R"({"cwd": "a", "cwd": "b"})", "duplicate field `cwd`"},
      {R"({"cwd": 5})", "invalid type"},
      {R"({"scroll_x": null})", "invalid type"},
      {R"({"expanded": ["a", 1]})", "invalid type"},
      {R"({"anchor": ["a"]})", "invalid length 1, expected struct PlaceAnchor with 2 elements"},
      {R"(["", [], null, null, 0, 1])", "fewer elements in array"},
  };
  for (const Case& c : cases) {
    const auto place = read(c.text);
    // This has to be an ASSERT: error() may not be called on a result that holds a value.
    ASSERT_FALSE(place.has_value()) << c.text;
    EXPECT_THAT(place.error().message, HasSubstr(c.message)) << c.text;
  }
}

TEST(ExplorerPlaceJson, ArraysReadAsTheObjectForm) {
  EXPECT_EQ(read(R"(["src", ["src/view", "docs"], "src/view/explorer", ["src/view", 12.5], 0])"), worked_example());
  // The two forms mix: an object may stand inside the array form with its keys in another order,
  // and the left-out fifth element, scroll_x, takes its default.
  EXPECT_EQ(read(R"(["src", ["src/view", "docs"], "src/view/explorer", {"offset": 12.5, "path": "src/view"}])"),
            worked_example());
  EXPECT_EQ(read(R"(["src"])"), (ExplorerPlace{"src", {}, std::nullopt, std::nullopt, 0.0f}));
}

TEST(ExplorerPlaceJson, TheWorkedExampleByteForByte) {
  const std::string written = json::write(to_json(worked_example()));
  EXPECT_EQ(written, R"({
  "cwd": "src",
  "expanded": [
    "src/view",
    "docs"
  ],
  "selection": "src/view/explorer",
  "anchor": {
    "path": "src/view",
    "offset": 12.5
  },
  "scroll_x": 0.0
})");
  EXPECT_EQ(read(written), worked_example());
  // Empty optionals are written as null instead of being left out, so the saved text has the same
  // keys for an empty place.
  const std::string empty = json::write(to_json(ExplorerPlace{}));
  EXPECT_THAT(empty, HasSubstr(R"("selection": null)"));
  EXPECT_THAT(empty, HasSubstr(R"("anchor": null)"));
  EXPECT_EQ(read(empty), ExplorerPlace{});
}

// ---- Capturing

TEST(ExplorerPlaceCapture, ANewPanelCapturesTheEmptyPlace) {
  ExplorerPanel p("/r", meta(true), FileFilter::empty());
  EXPECT_EQ(p.capture_place(), ExplorerPlace{});
}

TEST(ExplorerPlaceCapture, TheFirst512ExpandedFoldersBreadthFirst) {
  // t00..t29 in the root, each with s00..s19: 630 folders, all expanded.
  Disk d;
  // The zero padding makes name order agree with number order, so the indexes expected below can
  // be worked out: 30 outer folders plus 30 times 20 inner ones.
  for (int t = 0; t < 30; ++t)
    for (int s = 0; s < 20; ++s) d.add("t" + std::string(t < 10 ? "0" : "") + std::to_string(t) + "/s" +
                                       std::string(s < 10 ? "0" : "") + std::to_string(s) + "/");
  ExplorerPanel p = listed_panel(d);
  for (const FolderId t : std::vector<FolderId>(p.folder(p.root).folders)) list(p, t, d);
  p.collapsed.clear();
  ExplorerPlace place = p.capture_place();
  ASSERT_EQ(place.expanded.size(), 512u);
  EXPECT_EQ(place.expanded[0], "t00");
  EXPECT_EQ(place.expanded[30], "t00/s00");
  // The 30 outer folders come first, so index 511 is inner folder 481, counted from zero. 481 is
  // 24 times 20 plus 1, hence t24 and s01.
  EXPECT_EQ(place.expanded[511], "t24/s01");
  // A collapsed folder is left out, its expanded subfolders are not.
  p.collapsed.insert(*folder_at(p, "t00"));
  place = p.capture_place();
  ASSERT_EQ(place.expanded.size(), 512u);
  EXPECT_EQ(place.expanded[0], "t01");
  EXPECT_EQ(place.expanded[29], "t00/s00");
  // Only 29 outer folders are left in front, so index 511 is inner folder 482, which is 24 times
  // 20 plus 2.
  EXPECT_EQ(place.expanded[511], "t24/s02");
}

TEST(ExplorerPlaceCapture, FocusAnchorAndScrollOfLiveEntries) {
  Disk d;
  d.add("a/x").add("a/y").add("b").add("c");
  ExplorerPanel p = listed_panel(d, {"a"});
  p.sync(row_metrics());  // a, a/x, a/y, b, c: 10 px each
  p.select(*p.entry_at_rel_path("a/y"));
  p.scroll_x = 7;
  // Row a covers 0 to 10 and a/x covers 10 to 20, so a scroll of 13 lies 3 px into a/x.
  p.set_scroll(13);
  ExplorerPlace place = p.capture_place();
  EXPECT_EQ(place, (ExplorerPlace{"", {"a"}, "a/y", PlaceAnchor{"a/x", 3}, 7.0f}));
  // Without a scroll anchor, the row at the scroll: clamped into the rows.
  p.scroll_anchor.reset();
  // The five rows end at 50, so the row is looked up just before that and is c, with its top at
  // 40. The offset still counts from the real scroll: 1000 minus 40 is 960.
  p.scroll_y = 1000;
  EXPECT_EQ(p.capture_place().anchor->path, "c");
  EXPECT_DOUBLE_EQ(p.capture_place().anchor->offset, 960);
  // Entries detached by a new listing of a are not saved.
  const FileOrFolderId old_y = *p.entry_at_rel_path("a/y"), old_x = *p.entry_at_rel_path("a/x");
  // The removal works on a copy of the disk. a/x is still in the new listing, yet the id it had
  // before is not saved either.
  list(p, *folder_at(p, "a"), Disk(d).remove("a/y"));
  p.focus = old_y;
  p.scroll_anchor = std::pair{old_x, 3.0};
  place = p.capture_place();
  EXPECT_EQ(place.selection, std::nullopt);
  EXPECT_EQ(place.anchor, std::nullopt);
}

TEST(ExplorerPlaceCapture, RoundTripThroughTheWriter) {
  Disk d;
  d.add("src/view/explorer").add("docs/x");
  ExplorerPanel p = listed_panel(d, {"src", "src/view", "docs"});
  p.sync(row_metrics());
  p.select(*p.entry_at_rel_path("src/view/explorer"));
  p.set_scroll(12.5);
  const ExplorerPlace place = p.capture_place();
  // The order is breadth first in row order, with docs ahead of src, and not the order in which
  // the folders were opened.
  EXPECT_EQ(place.expanded, (std::vector<std::string>{"docs", "src", "src/view"}));
  EXPECT_EQ(read(json::write(to_json(place))), place);
}

// ---- Restoring

TEST(ExplorerPlaceRestore, CwdStopsAtADeletedMiddleFolder) {
  Disk d;
  d.add("a/x");  // a/b/c is gone with b
  ExplorerPanel p("/r", meta(true), FileFilter::empty());
  p.restore_place(ExplorerPlace{"a/b/c", {}, std::nullopt, std::nullopt, 0});
  // Nothing is listed yet, so there is no folder to follow down to and the panel stays at its
  // root.
  EXPECT_EQ(p.cwd, p.root);
  list(p, p.root, d);
  EXPECT_EQ(p.rel_path(FileOrFolderId{p.cwd}), "a");  // followed down as far as listed
  ASSERT_TRUE(p.pending_place.has_value());
  EXPECT_EQ(p.pending_place->cwd, "a/b/c");
  EXPECT_TRUE(p.focus_first_when_listed);
  settle(p, d);
  EXPECT_EQ(p.rel_path(FileOrFolderId{p.cwd}), "a");
  EXPECT_EQ(p.pending_place, std::nullopt);
  EXPECT_EQ(focused(p), "a/x");  // the first row, once the place waits no more
}

TEST(ExplorerPlaceRestore, ASelectionIsFocusedWhenFoundAndDroppedWhenGone) {
  Disk d;
  d.add("a/y").add("b");
  {
    ExplorerPanel p("/r", meta(true), FileFilter::empty());
    p.restore_place(ExplorerPlace{"", {"a"}, "a/x", std::nullopt, 0});
    list(p, p.root, d);
    p.sync(row_metrics());
    EXPECT_EQ(p.focus, std::nullopt);  // the first row waits for the selection
    list(p, *folder_at(p, "a"), d);
    // Listing a shows that a/x is gone, which ends the wait. The first row is not focused yet
    // because that happens in sync, and none has run since.
    EXPECT_EQ(p.focus, std::nullopt);
    EXPECT_EQ(p.pending_place, std::nullopt);
  }
  {
    ExplorerPanel p("/r", meta(true), FileFilter::empty());
    p.restore_place(ExplorerPlace{"", {"a"}, "a/y", std::nullopt, 0});
    settle(p, d);
    EXPECT_EQ(focused(p), "a/y");
    EXPECT_EQ(p.anchor, p.focus);
    EXPECT_TRUE(p.take_reveal_owed());  // no saved anchor: scrolled into view
    EXPECT_EQ(p.pending_place, std::nullopt);
  }
  {
    // A folder is focused as itself.
    ExplorerPanel p("/r", meta(true), FileFilter::empty());
    p.restore_place(ExplorerPlace{"", {}, "a", PlaceAnchor{"b", 4}, 0});
    list(p, p.root, d);
    EXPECT_EQ(focused(p), "a");
    EXPECT_FALSE(p.reveal_owed);  // the saved anchor places the view
  }
}

TEST(ExplorerPlaceRestore, ExpandedFoldersOpenAsTheirParentsAreListed) {
  Disk d;
  d.add("a/b/c/f").add("a/g");
  ExplorerPanel p("/r", meta(true), FileFilter::empty());
  p.restore_place(ExplorerPlace{"", {"a", "a/b", "a/b/c", "a/gone"}, std::nullopt, std::nullopt, 0});
  list(p, p.root, d);
  const FolderId a = *folder_at(p, "a");
  EXPECT_FALSE(p.is_collapsed(a));
  // Listing the root settles the entries directly in it, so a leaves the set. The deeper paths
  // wait for their own parents.
  EXPECT_EQ(p.pending_place->expanded, (std::unordered_set<std::string>{"a/b", "a/b/c", "a/gone"}));
  list(p, a, d);
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a/b")));
  EXPECT_EQ(p.pending_place->expanded, (std::unordered_set<std::string>{"a/b/c"}));  // a/gone dropped
  list(p, *folder_at(p, "a/b"), d);
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a/b/c")));
  EXPECT_EQ(p.pending_place, std::nullopt);
}

TEST(ExplorerPlaceRestore, AFailedListingKeepsWhatWaitsBelowIt) {
  Disk d;
  d.add("a/b/");
  ExplorerPanel p("/r", meta(true), FileFilter::empty());
  p.restore_place(ExplorerPlace{"", {"a", "a/b"}, "a/f", std::nullopt, 0});
  list(p, p.root, d);
  // A failed listing does not show whether a/b or a/f exist, so both go on waiting. A listing that
  // succeeded without them would have dropped them.
  p.apply_listing_marked(*folder_at(p, "a"), p.serial,
                         std::unexpected(quibra::base::IoError{quibra::base::IoErrorKind::Other, "boom"}), {});
  ASSERT_TRUE(p.pending_place.has_value());
  EXPECT_EQ(p.pending_place->selection, "a/f");
  EXPECT_EQ(p.pending_place->expanded, (std::unordered_set<std::string>{"a/b"}));
}

TEST(ExplorerPlaceRestore, RestoringCollapsesTheLiveTreeAndAppliesWhatIsListed) {
  Disk d;
  d.add("a/b/f").add("c/g");
  ExplorerPanel p = listed_panel(d, {"a", "a/b", "c"});
  p.select(*p.entry_at_rel_path("c/g"));
  const uint64_t tree = p.tree_generation;
  p.restore_place(ExplorerPlace{"", {"a", "a/b"}, "a/b/f", std::nullopt, 3});
  // c was open in the live panel but is not in the place, so it closes: the place replaces the
  // open folders and does not add to them.
  EXPECT_TRUE(p.is_collapsed(*folder_at(p, "c")));
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a")));
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a/b")));
  EXPECT_GT(p.tree_generation, tree);
  EXPECT_EQ(focused(p), "a/b/f");
  EXPECT_EQ(p.scroll_x, 3);
  EXPECT_EQ(p.pending_place, std::nullopt);  // everything was listed already
}

TEST(ExplorerPlaceRestore, TheSavedAnchorIsAppliedOnceCwdIsReached) {
  Disk d;
  d.add("s/a").add("s/b").add("s/c").add("s/d").add("s/e");
  ExplorerPanel p("/r", meta(true), FileFilter::empty());
  p.restore_place(ExplorerPlace{"s", {}, std::nullopt, PlaceAnchor{"s/d", 4.5}, 0});
  settle(p, d);
  EXPECT_EQ(p.rel_path(FileOrFolderId{p.cwd}), "s");
  // The rows of s are a to e at 10 px each, so d starts at 30, and 30 plus 4.5 gives 34.5.
  // Focusing the first row afterwards does not move the view away from it.
  EXPECT_DOUBLE_EQ(p.scroll_y, 34.5);  // d's top is 30
  EXPECT_EQ(p.scroll_anchor, (std::pair{*p.entry_at_rel_path("s/d"), 4.5}));
  EXPECT_EQ(p.pending_place, std::nullopt);
  EXPECT_EQ(focused(p), "s/a");
}

TEST(ExplorerPlaceRestore, ASecondRestoreReplacesTheFirst) {
  Disk d;
  d.add("a/x").add("b/y");
  ExplorerPanel p("/r", meta(true), FileFilter::empty());
  p.restore_place(ExplorerPlace{"a", {"a"}, "a/x", PlaceAnchor{"a/x", 1}, 0});
  p.restore_place(ExplorerPlace{"", {"b"}, "b/y", std::nullopt, 0});
  PendingPlace second;
  second.selection = "b/y";
  second.expanded = {"b"};  // its cwd, the root, was reached at once
  EXPECT_EQ(p.pending_place, second);
  settle(p, d);
  EXPECT_EQ(p.cwd, p.root);
  EXPECT_EQ(focused(p), "b/y");
  // The first place also asked for a to be open. Nothing of that request may survive the second
  // restore.
  EXPECT_TRUE(p.is_collapsed(*folder_at(p, "a")));
}

}  // namespace
