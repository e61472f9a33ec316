/*
 * Checks the explorer panel's own model, mostly by handing it listings from an in-memory Disk, so
 * no rows or window are needed. A folder goes from unlisted to listing when pending_requests hands
 * out its request, and apply_listing_marked then replaces its children with records under new ids.
 * What the user had open, focused or selected follows by name if it is a direct child of the
 * listed folder, and waits by path if it lies deeper, until its own folder is listed. Ids
 * therefore go stale with a relisting, and the tests look entries up again by relative path after
 * one.
 */
#include "view/explorer.h"

#include <gtest/gtest.h>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::base::IoError;
using quibra::base::IoErrorKind;
using quibra::base::IoResult;
using quibra::core::filter::FileFilterConfig;
using Kind = ListState::Kind;

// Files and folders are numbered separately, so file 0 and the root folder 0 can both exist. The
// overload taken keeps the kind in the variant, which is what tells them apart in a selection.
FileOrFolderId item(FileId f) { return FileOrFolderId{f}; }
FileOrFolderId item(FolderId f) { return FileOrFolderId{f}; }

// The root is still unlisted here, for tests that need to control or watch the first listing.
// explorer_listed starts one step later.
ExplorerPanel panel(const Disk& d) { return ExplorerPanel(d.root, meta(true), FileFilter::empty()); }

// Callers name a parent before its child, as a nested folder has no id until the folder above it
// has been listed.
ExplorerPanel explorer_listed(const Disk& d, std::initializer_list<std::string_view> expand = {}) {
  return listed_panel(d, expand);
}

TEST(ExplorerPanel, ANewPanelIsNamedByItsRoot) {
  // The name is the last path component: a trailing slash does not make it empty, and "/" stands
  // for itself. Valid UTF-8 passes unchanged, while the lone byte FF, which is never valid UTF-8,
  // shows as the replacement character U+FFFD.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"}, {"/tmp/x", "x"}, {"/tmp/x/", "x"}, {"/tmp/caf\xC3\xA9", "caf\xC3\xA9"}, {"/tmp/\xFF", "\xEF\xBF\xBD"}};
  for (const auto& [path, name] : cases) {
    const ExplorerPanel p(path, meta(true), FileFilter::empty());
    EXPECT_EQ(p.entry_name(item(p.root)), name) << path;
    EXPECT_EQ(p.folder_at_path(path), p.root) << path;
    EXPECT_EQ(p.rel_path(item(p.root)), "");
  }
  // Two panels on one path still differ in serial. Their folder ids start from the same number, so
  // the serial is what ties a listing to the panel that asked for it.
  const ExplorerPanel a("/r", meta(true), FileFilter::empty()), b("/r", meta(true), FileFilter::empty());
  EXPECT_NE(a.serial, b.serial);
  // The table is indexed by folder id, and a new panel holds just the root, hence a single state.
  EXPECT_EQ(a.list_states, std::vector<ListState>{ListState::unlisted()});
  EXPECT_EQ(a.cwd, a.root);
  EXPECT_TRUE(a.focus_first_when_listed && a.narrowing);
  EXPECT_FALSE(a.focus || a.anchor || a.content_focus || a.reveal_owed || a.keep_revealing);
}

TEST(ExplorerPanel, RelativePathsBothWays) {
  Disk d;
  d.add("d/e/f.txt").add("top.txt").add("d/g/");
  const ExplorerPanel p = explorer_listed(d, {"d", "d/e"});
  const FileId f = *file_at(p, "d/e/f.txt");
  EXPECT_EQ(p.rel_path(item(f)), "d/e/f.txt");
  EXPECT_EQ(p.rel_path(item(*file_at(p, "top.txt"))), "top.txt");
  EXPECT_EQ(p.rel_path(item(*folder_at(p, "d/g"))), "d/g");
  EXPECT_EQ(p.entry_path(item(f)), Path("/r/d/e/f.txt"));
  EXPECT_EQ(p.entry_name(item(f)), "f.txt");
  // Relative paths are matched exactly: doubled, leading or trailing slashes find nothing, case
  // counts, and nothing lies below a file. The empty path is the root, the inverse of rel_path
  // giving "" for it.
  const std::pair<const char*, bool> cases[] = {
      {"", true},       {"d", true},      {"d/e", true},    {"d/e/f.txt", true}, {"d//e", false},
      {"/d", false},    {"d/", false},    {"d/e/", false},  {"missing", false},  {"d/e/f.txt/x", false},
      {"top.txt/", false}, {"D", false},  {"d/g", true},
  };
  for (const auto& [text, found] : cases) {
    const auto e = p.entry_at_rel_path(text);
    ASSERT_EQ(e.has_value(), found) << text;
    if (found) {
      EXPECT_EQ(p.rel_path(*e), text);
    }
  }
  // Absolute paths are looser than relative ones: repeated slashes, "." and ".." are resolved
  // before the lookup, so "/r//d/./e" finds the folder although "d//e" above does not.
  for (const char* spelled : {"/r/d/e", "/r/d/e/", "/r//d/./e", "/r/d/g/../e", "/r/d/e/.", "/r/d/e//"})
    EXPECT_EQ(p.folder_at_path(spelled), folder_at(p, "d/e")) << spelled;
  // Near misses: a file inside the folder, its parent through "..", a sibling name that merely
  // starts with "e", and ".x", which must not be read as a "." component.
  for (const char* other : {"/r/d/e/f.txt", "/r/d/e/..", "/r/d/ex", "/r/d/e/.x"})
    EXPECT_NE(p.folder_at_path(other), folder_at(p, "d/e")) << other;
}

TEST(ExplorerPanel, AFolderWinsOverAFileOfTheSameName) {
  ExplorerPanel p = panel(Disk{});
  // The file "x" comes before the folder "x" in the listing, so the folder wins by its kind and
  // not by being first.
  std::vector<IoResult<VfsEntry>> entries{entry("/r", "x", false), entry("/r", "x", true), entry("/r", "y", false)};
  p.apply_listing_marked(p.root, p.serial, std::move(entries), {});
  const auto x = p.child_named(p.root, "x");
  ASSERT_TRUE(x);
  EXPECT_TRUE(std::holds_alternative<FolderId>(x->value));
  EXPECT_EQ(p.entry_at_rel_path("x"), x);
  EXPECT_TRUE(std::holds_alternative<FileId>(p.child_named(p.root, "y")->value));
  EXPECT_EQ(p.child_named(p.root, "X"), std::nullopt);
}

TEST(ExplorerPanel, ExpandableByListingState) {
  Disk d;
  d.add("full/f").add("empty/").add("failed/").add("unlisted/").add("listing/");
  ExplorerPanel p = explorer_listed(d, {"full", "empty"});
  const FolderId failed = *folder_at(p, "failed");
  // The error's text becomes part of the folder's state, as the last check of this test reads
  // back.
  p.apply_listing_marked(failed, p.serial, std::unexpected(IoError{IoErrorKind::PermissionDenied, "denied"}), {});
  const FolderId listing = *folder_at(p, "listing");
  // Set by hand: no request is out for this folder, only its state matters to expandable.
  p.list_states[listing.index()] = ListState::listing();
  // A folder counts as expandable until a listing shows otherwise. Unlisted and listing ones may
  // still have children, while a listing that came back empty or failed leaves nothing to open.
  const std::pair<const char*, bool> cases[] = {
      {"full", true}, {"empty", false}, {"failed", false}, {"unlisted", true}, {"listing", true}};
  for (const auto& [rel, want] : cases) EXPECT_EQ(p.expandable(*folder_at(p, rel)), want) << rel;
  EXPECT_EQ(p.list_states[failed.index()], ListState::failed("denied"));
}

// A quiet mark passes down from a folder to everything below it, but the search upwards ends at
// cwd without counting cwd's mark for the entries inside. Otherwise entering a quiet folder would
// make its whole content quiet.
TEST(ExplorerPanel, QuietMarksStopAtTheCurrentFolder) {
  Disk d;
  d.add("q/inner/deep.txt").add("q/plain.txt").add("q/inner/m/").add("other.txt");
  ExplorerPanel p = panel(d);
  list(p, p.root, d, {"q"});  // q is marked
  const FolderId q = *folder_at(p, "q");
  list(p, q, d);
  list(p, *folder_at(p, "q/inner"), d, {"m"});
  EXPECT_TRUE(p.is_quiet(item(q)));
  EXPECT_TRUE(p.is_quiet(item(*file_at(p, "q/plain.txt"))));       // through q
  EXPECT_TRUE(p.is_quiet(item(*file_at(p, "q/inner/deep.txt"))));  // through q, two up
  EXPECT_FALSE(p.is_quiet(item(*file_at(p, "other.txt"))));
  p.cwd = q;
  EXPECT_FALSE(p.is_quiet(item(*file_at(p, "q/plain.txt"))));
  EXPECT_FALSE(p.is_quiet(item(*file_at(p, "q/inner/deep.txt"))));
  EXPECT_TRUE(p.is_quiet(item(*folder_at(p, "q/inner/m"))));  // its own mark still counts
  EXPECT_TRUE(p.is_quiet(item(q)));                           // and so does cwd's own
}

TEST(ExplorerPanel, GoUpFocusesTheFolderItCameFrom) {
  Disk d;
  d.add("a/b/");
  ExplorerPanel p = explorer_listed(d, {"a"});
  EXPECT_FALSE(p.go_up());  // at the root
  EXPECT_EQ(p.cwd, p.root);
  EXPECT_FALSE(p.focus || p.reveal_owed);

  const FolderId a = *folder_at(p, "a");
  // Each field gets a value that go_up has to replace, so a reset that was left out shows in the
  // checks below.
  p.cwd = *folder_at(p, "a/b");
  p.scroll_y = 40;
  p.scroll_anchor = std::pair{item(a), 3.0};
  p.focus_first_when_listed = false;
  p.keep_revealing = true;
  p.selection = {item(*folder_at(p, "a/b"))};
  const FolderId b = p.cwd;
  ASSERT_TRUE(p.go_up());
  EXPECT_EQ(p.cwd, a);
  // The folder just left becomes both focus and anchor, so the user sees where they came from. It
  // was in the selection before, which is emptied, since focus is held apart from it.
  EXPECT_EQ(p.focus, item(b));
  EXPECT_EQ(p.anchor, item(b));
  EXPECT_TRUE(p.selection.empty());
  // The scroll position and its anchor belonged to the rows of the old cwd and mean nothing in the
  // parent. reveal_owed asks for the focused folder to be brought into view instead.
  EXPECT_EQ(p.scroll_y, 0);
  EXPECT_FALSE(p.scroll_anchor);
  EXPECT_TRUE(p.focus_first_when_listed && p.reveal_owed);
  EXPECT_FALSE(p.keep_revealing);
}

TEST(ExplorerPanel, ARelistWhileListingWaitsForTheListingInFlight) {
  Disk d;
  d.add("a/");
  ExplorerPanel p = panel(d);
  // Asking has a side effect: the folder moves to the listing state, so a second call returns
  // nothing until that listing lands.
  const auto first = p.pending_requests();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (ListingRequest{"/r", p.root, p.serial}));
  EXPECT_TRUE(p.pending_requests().empty());  // in flight: not asked for again
  // With a listing in flight the wish is only noted in relist_after. Sending a second request at
  // once would let two outcomes for one folder overlap.
  p.request_relist(p.root);
  EXPECT_TRUE(p.pending_requests().empty());
  p.request_relist(FolderId{99});  // beyond the tables: ignored
  // The landing listing uses up the note and sets the folder back to unlisted, which is why one
  // more request goes out below.
  list(p, p.root, d);
  EXPECT_EQ(p.list_states[0], ListState::unlisted());  // listed again right after
  EXPECT_TRUE(p.relist_after.empty());
  EXPECT_EQ(p.pending_requests().size(), 1u);
  list(p, p.root, d);
  EXPECT_EQ(p.list_states[0], ListState::listed());
  EXPECT_EQ(p.listed_stamps[0], 2u);
  EXPECT_TRUE(p.pending_requests().empty());
  // Nothing is in flight now, so the folder becomes unlisted at once instead of being noted for
  // later.
  p.request_relist(p.root);
  EXPECT_EQ(p.list_states[0], ListState::unlisted());
}

TEST(ExplorerPanel, RefreshAsksForEveryAttachedFolderAndForgetsMessages) {
  Disk d;
  d.add("a/b/").add("c/");
  ExplorerPanel p = explorer_listed(d, {"a"});
  p.apply_listing_marked(*folder_at(p, "c"), p.serial, std::unexpected(IoError{IoErrorKind::Other, "boom"}), {});
  ASSERT_EQ(p.messages, std::vector<std::string>{"failed to read /r/c: boom"});
  p.refresh();
  // The four folders were listed, listed, never listed and failed, and two of them are collapsed.
  // Refresh treats them alike, so a failed folder gets another try.
  for (const char* rel : {"", "a", "a/b", "c"}) EXPECT_EQ(p.list_states[folder_at(p, rel)->index()], ListState::unlisted()) << rel;
  EXPECT_TRUE(p.messages.empty());
}

TEST(ExplorerListing, ARelistingGivesNewIdsAndKeepsExpansionAtEveryDepth) {
  Disk d;
  d.add("a/b/c/x").add("a/b/f").add("a/k/").add("z/");
  ExplorerPanel p = explorer_listed(d, {"a", "a/b"});  // a and a/b expanded; a/b/c, a/k and z collapsed
  const FolderId old_a = *folder_at(p, "a"), old_b = *folder_at(p, "a/b");
  const FileId old_f = *file_at(p, "a/b/f");

  // Only the root's direct children get new records here. The new "a" takes over its expansion by
  // name at once, but a/b has no id until "a" itself is listed, so its expansion is kept as a
  // path.
  list(p, p.root, d);
  const FolderId a = *folder_at(p, "a");
  EXPECT_NE(a, old_a);
  EXPECT_FALSE(p.is_collapsed(a));
  EXPECT_TRUE(p.is_collapsed(*folder_at(p, "z")));
  EXPECT_FALSE(p.attached(old_a));
  EXPECT_FALSE(p.attached(old_b));
  EXPECT_EQ(p.list_states[a.index()], ListState::unlisted());
  EXPECT_EQ(p.expanded_paths.size(), 1u);  // a/b waits by path
  EXPECT_EQ(p.folder_at_path("/r/a/b"), std::nullopt);

  // Listing "a" creates the new a/b, which uses up the waiting path. Entries that were collapsed
  // leave no path behind, so a/k and a/b/c come back collapsed.
  list(p, a, d);
  const FolderId b = *folder_at(p, "a/b");
  EXPECT_NE(b, old_b);
  EXPECT_FALSE(p.is_collapsed(b));
  EXPECT_TRUE(p.is_collapsed(*folder_at(p, "a/k")));
  EXPECT_TRUE(p.expanded_paths.empty());
  list(p, b, d);
  EXPECT_TRUE(p.is_collapsed(*folder_at(p, "a/b/c")));
  EXPECT_NE(*file_at(p, "a/b/f"), old_f);
  // Old records stay in the tables, detached.
  EXPECT_EQ(p.entry_name(item(old_f)), "f");
  // The path index must point at the newest record, as the old one still exists under the same
  // path.
  EXPECT_EQ(p.file_path_index.at("/r/a/b/f"), *file_at(p, "a/b/f"));
  // A late listing for a detached folder changes nothing.
  const size_t folders = p.side.folders.size();
  const uint64_t generation = p.listing_generation;
  // The outcome is dropped whole: no records are added, the carry is empty and the generation
  // stands still, so nothing depending on it is rebuilt. An id beyond the tables, below, is turned
  // away in the same manner.
  EXPECT_TRUE(list(p, old_b, d).empty());
  EXPECT_EQ(p.side.folders.size(), folders);
  EXPECT_EQ(p.listing_generation, generation);
  EXPECT_TRUE(p.apply_listing_marked(FolderId{5000}, p.serial, d.list("/r"), {}).empty());
}

TEST(ExplorerListing, AFocusThreeLevelsDownComesBackWithItsFolder) {
  Disk d;
  d.add("a/b/c/f.txt");
  ExplorerPanel p = explorer_listed(d, {"a", "a/b", "a/b/c"});
  // The focus lies three folders below the one relisted, so three more listings are needed before
  // its file has an id again.
  p.focus = item(*file_at(p, "a/b/c/f.txt"));
  list(p, p.root, d);
  EXPECT_FALSE(p.focus);
  EXPECT_EQ(p.pending_focus_path, Path("/r/a/b/c/f.txt"));
  // Neither of these two listings reaches the file's own folder. Each must leave the waiting path
  // alone, as the branch towards it still exists.
  list(p, *folder_at(p, "a"), d);
  list(p, *folder_at(p, "a/b"), d);
  EXPECT_EQ(p.pending_focus_path, Path("/r/a/b/c/f.txt"));
  list(p, *folder_at(p, "a/b/c"), d);
  EXPECT_EQ(p.focus, item(*file_at(p, "a/b/c/f.txt")));
  EXPECT_FALSE(p.pending_focus_path);

  // Its first folder below the relisted one is gone: the waiting path goes.
  list(p, p.root, d);
  ASSERT_TRUE(p.pending_focus_path);
  // With "a" missing from the root's listing nothing below it can return, so the focus path and
  // the waiting expansions of a/b and a/b/c are dropped now. Otherwise they would wait for a
  // listing that never comes.
  d.remove("a").add("other/");
  list(p, p.root, d);
  EXPECT_FALSE(p.pending_focus_path);
  EXPECT_TRUE(p.expanded_paths.empty());
}

TEST(ExplorerListing, ASelectionBelowARelistedFolderComesBackWithItsFolder) {
  Disk d;
  d.add("c/x.txt").add("c/y.txt").add("c/z.txt").add("top.txt");
  ExplorerPanel p = explorer_listed(d, {"c"});
  // Looks the id up on every call, so the same checks work after a relisting has replaced it.
  const auto at = [&](const char* rel) { return item(*file_at(p, rel)); };
  const auto select = [&] {
    p.focus = at("c/x.txt");
    p.anchor = at("c/z.txt");
    // The selection spans both levels: top.txt is a direct child of the root and follows at once
    // by name, while c/y.txt must wait for the listing of "c".
    p.selection = {at("c/y.txt"), at("top.txt")};
  };
  select();
  list(p, p.root, d);
  // Until c is listed again its entries have no ids: none of the old ones
  // stays selected, and no other entry takes the waiting focus.
  EXPECT_FALSE(p.focus);
  EXPECT_FALSE(p.anchor);
  EXPECT_EQ(p.selection, std::unordered_set<FileOrFolderId>{at("top.txt")});
  list(p, *folder_at(p, "c"), d);
  EXPECT_EQ(p.focus, at("c/x.txt"));
  EXPECT_EQ(p.anchor, at("c/z.txt"));
  EXPECT_EQ(p.selection, (std::unordered_set<FileOrFolderId>{at("c/y.txt"), at("top.txt")}));

  // A selected entry that does not come back is dropped with its listing.
  list(p, p.root, d);
  d.remove("c/y.txt");
  list(p, *folder_at(p, "c"), d);
  EXPECT_EQ(p.selection, std::unordered_set<FileOrFolderId>{at("top.txt")});
  EXPECT_TRUE(p.pending_selected_paths.empty());

  // A selection replaced while c waits is not brought back.
  d.add("c/y.txt");
  list(p, *folder_at(p, "c"), d);
  select();
  list(p, p.root, d);
  // Clearing must also drop the paths still waiting, or the next listing of "c" would bring
  // c/y.txt back. A focus and anchor set in the meantime win over the earlier ones.
  p.clear_selection();
  p.focus = p.anchor = at("top.txt");
  list(p, *folder_at(p, "c"), d);
  EXPECT_EQ(p.focus, at("top.txt"));
  EXPECT_EQ(p.anchor, at("top.txt"));
  EXPECT_TRUE(p.selection.empty());
}

TEST(ExplorerListing, InlineFilesAreRekeyedOrClosed) {
  Disk d;
  d.add("keep.txt").add("gone.txt").add("sub/deep.txt").add("sub/lost.txt");
  ExplorerPanel p = explorer_listed(d, {"sub"});
  // Gives a file each kind of state that is keyed by its id. The leading differs per file, so
  // after a rekey the value shows whose state arrived under the new id.
  const auto open = [&](FileId f, float leading) {
    p.open_inline.insert(f);
    p.content_leadings[f] = leading;
    p.analyses[f] = FileAnalysis{};
    p.image_zooms[f] = ImageZoom{0.3f, 0.3f, 4};
  };
  const FileId keep = *file_at(p, "keep.txt"), gone = *file_at(p, "gone.txt");
  const FileId deep = *file_at(p, "sub/deep.txt"), lost = *file_at(p, "sub/lost.txt");
  open(keep, 1);
  open(gone, 2);
  open(deep, 3);
  open(lost, 4);
  p.content_focus = ContentFocus{keep, 2, 1};
  p.tail_file = keep;
  const uint64_t cg = p.content_generation;

  d.remove("gone.txt");
  // The carry tells the caller what became of open files: pairs of old and new id for those found
  // again, and the ids of those that closed. The two files in sub appear in neither list, as their
  // fate is not known until sub is listed.
  ListingCarry carry = list(p, p.root, d);
  const FileId keep2 = *file_at(p, "keep.txt");
  EXPECT_EQ(carry.rekeyed, (std::vector<std::pair<FileId, FileId>>{{keep, keep2}}));
  EXPECT_EQ(carry.closed, std::vector<FileId>{gone});
  // One step for the whole listing, although one file was rekeyed and another closed.
  EXPECT_EQ(p.content_generation, cg + 1);
  EXPECT_EQ(p.content_leadings.at(keep2), 1);
  EXPECT_TRUE(p.analyses.contains(keep2) && p.image_zooms.contains(keep2));
  EXPECT_FALSE(p.content_leadings.contains(keep) || p.content_leadings.contains(gone) || p.image_zooms.contains(gone));
  EXPECT_EQ(p.content_focus, (ContentFocus{keep2, 2, 1}));
  EXPECT_EQ(p.tail_file, keep2);
  // The deeper files wait by path, their state under the old ids.
  EXPECT_EQ(p.orphan_open_files.size(), 2u);
  // Waiting files leave the open set, because their old ids no longer belong to attached entries.
  EXPECT_EQ(p.open_inline, (std::unordered_set<FileId>{keep2}));

  d.remove("sub/lost.txt");
  // This listing settles both waiting files: deep.txt is found and its leading of 3 moves to the
  // new id, while lost.txt is reported closed and its state erased.
  carry = list(p, *folder_at(p, "sub"), d);
  const FileId deep2 = *file_at(p, "sub/deep.txt");
  EXPECT_EQ(carry.rekeyed, (std::vector<std::pair<FileId, FileId>>{{deep, deep2}}));
  EXPECT_EQ(carry.closed, std::vector<FileId>{lost});  // a direct child that did not come back
  EXPECT_EQ(p.content_leadings.at(deep2), 3);
  EXPECT_FALSE(p.content_leadings.contains(lost));
  EXPECT_TRUE(p.orphan_open_files.empty());

  // The focused inline file is deleted: the line focus goes with it.
  d.remove("keep.txt");
  carry = list(p, p.root, d);
  EXPECT_EQ(carry.closed, std::vector<FileId>{keep2});
  EXPECT_FALSE(p.content_focus || p.tail_file);
  // sub went with that relisting too: deep2 waited by path; its branch goes now.
  d.remove("sub");
  carry = list(p, p.root, d);
  ASSERT_EQ(carry.closed.size(), 1u);
  // The closed id belongs to a detached record, which still gives its path, so a caller can tell
  // which file it was.
  EXPECT_EQ(p.entry_path(item(carry.closed[0])), Path("/r/sub/deep.txt"));
  EXPECT_TRUE(p.open_inline.empty() && p.content_leadings.empty() && p.orphan_open_files.empty());
}

TEST(ExplorerListing, FiltersLeaveEntriesOutAndMarksMakeThemQuiet) {
  Disk d;
  d.add("build/").add("keep.txt").add("drop.log").add("ign.txt").add("node/").add("quiet.md");
  FileFilterConfig config;
  // The panel's filter keeps entries out altogether, while the quiet filter set below only changes
  // how entries that stay are marked.
  config.exclude = {"*.log", "build/"};
  ExplorerPanel p(d.root, meta(true), *FileFilter::compile(config));
  FileFilterConfig quiet;
  quiet.exclude = {"*.md"};
  p.set_quiet_filter(*FileFilter::compile(quiet));
  list(p, p.root, d, {"ign.txt", "node"});
  EXPECT_FALSE(p.entry_at_rel_path("drop.log"));
  EXPECT_FALSE(p.entry_at_rel_path("build"));
  EXPECT_EQ(p.side.files.size(), 3u);  // filtered entries take no id
  // The root and node. Together with the three files this shows that build and drop.log were left
  // out before ids were given.
  EXPECT_EQ(p.side.folders.size(), 2u);
  // Quiet has two sources here: ign.txt and node are marked by the listing, quiet.md matches the
  // quiet filter's pattern.
  const std::pair<const char*, bool> cases[] = {{"keep.txt", false}, {"ign.txt", true}, {"node", true}, {"quiet.md", true}};
  for (const auto& [rel, want] : cases) EXPECT_EQ(p.is_quiet(*p.entry_at_rel_path(rel)), want) << rel;
}

TEST(ExplorerListing, EntryErrorsAndFolderFailures) {
  Disk d;
  d.add("a/").add("b.txt");
  ExplorerPanel p = explorer_listed(d);
  // One unreadable entry sits between two good ones. It costs only a message: the entries on both
  // sides are taken and the folder still counts as listed.
  std::vector<IoResult<VfsEntry>> entries{entry("/r", "b.txt", false),
                                          std::unexpected(IoError{IoErrorKind::InvalidData, "bad name"}),
                                          entry("/r", "a", true)};
  p.apply_listing_marked(p.root, p.serial, std::move(entries), {});
  EXPECT_EQ(p.messages, std::vector<std::string>{"skipped an entry in /r: bad name"});
  EXPECT_TRUE(p.entry_at_rel_path("a") && p.entry_at_rel_path("b.txt"));
  EXPECT_EQ(p.list_states[0], ListState::listed());

  const FolderId a = *folder_at(p, "a");
  const uint64_t generation = p.listing_generation;
  // When the whole folder fails, its former children keep their ids, so nothing has to be rekeyed
  // and the carry is empty. The generation still advances, as the folder's state has changed.
  const auto carry = p.apply_listing_marked(p.root, p.serial, std::unexpected(IoError{IoErrorKind::Other, "gone"}), {});
  EXPECT_TRUE(carry.empty());
  EXPECT_EQ(p.list_states[0], ListState::failed("gone"));
  EXPECT_EQ(p.messages.back(), "failed to read /r: gone");
  EXPECT_EQ(folder_at(p, "a"), a);  // the old children stay
  EXPECT_EQ(p.listing_generation, generation + 1);
}

TEST(ExplorerListing, IdsFollowFilesThenFoldersInByteOrder) {
  ExplorerPanel p = panel(Disk{});
  // Given out of order, with files and folders mixed. Names compare by unsigned bytes: "B" (42
  // hex) comes before "a" (61), "a" before the longer "ab", and the name starting with C3 last.
  std::vector<IoResult<VfsEntry>> entries{entry("/r", "b", true), entry("/r", "a", false), entry("/r", "ab", false),
                                          entry("/r", "B", false), entry("/r", "\xC3\xA9", false), entry("/r", "a", true)};
  p.apply_listing_marked(p.root, p.serial, std::move(entries), {});
  const auto& root = p.folder(p.root);
  std::vector<std::string> files, folders;
  for (FileId f : root.files) files.push_back(p.file(f).name);
  for (FolderId f : root.folders) folders.push_back(p.folder(f).name);
  EXPECT_EQ(files, (std::vector<std::string>{"B", "a", "ab", "\xC3\xA9"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"a", "b"}));
  // Files and folders are counted apart, each from 0. The root already holds folder 0, so its
  // first child folder gets 1.
  EXPECT_EQ(root.files.front(), FileId{0});
  EXPECT_EQ(root.folders.front(), FolderId{1});  // after the root itself
}

TEST(ExplorerListing, SelectionAndAnchorFollowTheirNames) {
  Disk d;
  d.add("a/").add("b/").add("f").add("g");
  ExplorerPanel p = explorer_listed(d);
  p.focus = item(*file_at(p, "f"));
  p.anchor = item(*file_at(p, "g"));
  // The focus "f" is not part of the selection, whereas "g" is both anchor and selected, so each
  // of the three has to be carried on its own.
  p.selection = {item(*folder_at(p, "b")), item(*folder_at(p, "a")), item(*file_at(p, "g"))};
  p.details.toggle(item(*folder_at(p, "a")));
  const uint64_t details = p.details.generation;
  list(p, p.root, d);
  EXPECT_EQ(p.focus, item(*file_at(p, "f")));
  EXPECT_EQ(p.anchor, item(*file_at(p, "g")));
  EXPECT_EQ(p.selection, (std::unordered_set<FileOrFolderId>{item(*folder_at(p, "a")), item(*folder_at(p, "b")),
                                                             item(*file_at(p, "g"))}));
  // Unlike the selection, toggled details are not carried to the new ids. They are dropped, and
  // the generation advances so that whatever was built from them is noticed as stale.
  EXPECT_TRUE(p.details.toggled.empty());
  EXPECT_EQ(p.details.generation, details + 1);

  // The focused file is gone: the first folder of the selection takes the focus.
  d.remove("f");
  list(p, p.root, d);
  EXPECT_EQ(p.focus, item(*folder_at(p, "a")));
  // Taking the focus removes "a" from the selection, so one entry is not held in both places.
  EXPECT_EQ(p.selection, (std::unordered_set<FileOrFolderId>{item(*folder_at(p, "b")), item(*file_at(p, "g"))}));
}

TEST(ExplorerListing, NewEntriesAreSelectedWhenTheirFolderIsListed) {
  Disk d;
  d.add("a/b/");
  ExplorerPanel p = explorer_listed(d);
  const FolderId a = *folder_at(p, "a");
  ASSERT_TRUE(p.is_collapsed(a));
  // The entries appear on disk after the panel was listed, and "a" itself has never been listed,
  // so the panel has no id for their parent folder a/b yet.
  d.add("a/b/new.txt").add("a/b/two/");
  p.select_all_when_listed({"/r/a/b/new.txt", "/r/a/b/two"});
  EXPECT_TRUE(p.is_collapsed(a));  // the way is opened only from a known parent up
  EXPECT_TRUE(p.awaits_new_entry());
  list(p, p.root, d);  // the root is listed again after the change
  const FolderId a2 = *folder_at(p, "a");
  EXPECT_FALSE(p.is_collapsed(a2));  // the first folder on the way opens
  // Listing a folder replaces its children but not the folder itself, so a2 stays valid through
  // this call and the later one. The id of a/b changes with each listing of "a" and is looked up
  // again.
  list(p, a2, d);
  const FolderId b = *folder_at(p, "a/b");
  EXPECT_FALSE(p.is_collapsed(b));  // the next folder down follows
  EXPECT_FALSE(p.focus);
  p.list_states[a2.index()] = ListState::unlisted();  // a queued again: the entries wait in state 1
  list(p, b, d);
  EXPECT_EQ(p.awaited[0].state, NewEntry::kFoundBelowUnlisted);
  // The first path asked for takes the focus and the other joins the selection, without waiting
  // for the queued listing of "a".
  EXPECT_EQ(p.focus, item(*file_at(p, "a/b/new.txt")));
  EXPECT_EQ(p.selection, (std::unordered_set<FileOrFolderId>{item(*folder_at(p, "a/b/two"))}));
  EXPECT_TRUE(p.awaits_new_entry());
  // That listing replaces a/b and its content, so the entries have to be found a second time. Only
  // then is no folder above them unlisted, and the waiting list can be emptied.
  list(p, a2, d);
  list(p, *folder_at(p, "a/b"), d);
  EXPECT_FALSE(p.awaits_new_entry());
  EXPECT_TRUE(p.awaited.empty());
  EXPECT_EQ(p.focus, item(*file_at(p, "a/b/new.txt")));
  EXPECT_TRUE(p.reveal_owed);

  // With the way known, every ancestor below cwd opens at once.
  p.collapsed.insert(a2);
  p.collapsed.insert(*folder_at(p, "a/b"));
  p.select_when_listed("/r/a/b/two");
  EXPECT_FALSE(p.is_collapsed(a2));
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a/b")));
  EXPECT_TRUE(p.is_collapsed(*folder_at(p, "a/b/two")));  // the entry itself is not expanded

  // A path whose folder lists completely without it.
  p.focus.reset();
  p.selection.clear();
  p.select_when_listed("/r/a/b/never.txt");
  // The name is missing from a complete listing of its own folder, so the wait ends and no other
  // entry gets the focus in its place.
  list(p, *folder_at(p, "a/b"), d);
  EXPECT_TRUE(p.awaited.empty());
  EXPECT_FALSE(p.focus);
  // The state is 3 while another entry still waits.
  p.select_all_when_listed({"/r/a/b/never.txt", "/r/a/later.txt"});
  // Settles never.txt only, since later.txt lies in "a", which is not listed here. The settled
  // entry keeps its place until the last one is settled too, which is why both are still in the
  // list.
  list(p, *folder_at(p, "a/b"), d);
  ASSERT_EQ(p.awaited.size(), 2u);
  EXPECT_EQ(p.awaited[0].state, NewEntry::kGone);
  EXPECT_EQ(p.awaited[1].state, NewEntry::kAwaited);
}

TEST(ExplorerListing, AnOutcomeOfAnotherPanelChangesNothing) {
  Disk d;
  d.add("a/").add("f");
  ExplorerPanel old_panel = panel(d);
  const auto old_request = old_panel.pending_requests().at(0);
  ExplorerPanel p = panel(d);
  ASSERT_EQ(p.pending_requests().size(), 1u);
  // Both panels number their root 0, so only the serial tells them apart.
  EXPECT_TRUE(p.apply_listing_marked(old_request.folder, old_request.serial, d.list("/r"), {}).empty());
  // The panel's own request is still in flight: the foreign outcome must not end it, or the real
  // one would meet a folder in the wrong state.
  EXPECT_EQ(p.list_states[0], ListState::listing());
  EXPECT_EQ(p.side.files.size(), 0u);
  EXPECT_EQ(p.listing_generation, 0u);
}

// The panel is never synced and so has no rows. Moves that only need the tree or an inline file's
// lines still work, while a step to a neighbouring row returns false.
TEST(ExplorerNavigate, MovesWithoutRows) {
  Disk d;
  d.add("a/b/f").add("g");
  ExplorerPanel p = explorer_listed(d, {"a", "a/b"});
  const FolderId a = *folder_at(p, "a"), b = *folder_at(p, "a/b");
  const auto nav = [&](const char* key) { return p.navigate(*ListMove::from_key(key), 10); };
  EXPECT_FALSE(nav("down"));  // nothing to step to without rows

  p.focus = item(b);
  EXPECT_TRUE(nav("left"));  // an expanded folder with children collapses
  EXPECT_TRUE(p.is_collapsed(b));
  EXPECT_TRUE(nav("left"));  // a collapsed one goes to its parent
  EXPECT_EQ(p.focus, item(a));
  EXPECT_FALSE(nav("right"));  // expanded: its first child is the row below, and there are no rows yet
  p.collapsed.insert(a);
  EXPECT_TRUE(nav("right"));
  EXPECT_FALSE(p.is_collapsed(a));
  p.focus = item(*file_at(p, "g"));
  EXPECT_FALSE(nav("right"));  // a file

  // The lines of an inline file.
  const FileId f = *file_at(p, "a/b/f");
  const auto c = quibra::core::content::ContentSnapshot::of_loaded(
      quibra::core::content::FileContentReadonly::of_bytes(quibra::core::content::ContentBytes::buffer("1\n2\n3\n"),
                                                           std::nullopt));
  const quibra::view::measure::MonospaceMeasure mono(1, 4);
  p.open_inline.insert(f);
  p.content_views.emplace(f, SoloView::build(c, {}, mono, {}));
  p.focus = item(f);
  // Going down from the file's row enters its first line. The focus moves from focus to
  // content_focus, so only one of the two is set at a time.
  EXPECT_TRUE(nav("down"));
  EXPECT_EQ(p.content_focus, (ContentFocus{f, 0, 0}));
  EXPECT_FALSE(p.focus);
  EXPECT_TRUE(nav("pagedown"));  // a page never leaves the file
  EXPECT_EQ(p.content_focus, (ContentFocus{f, 2, 2}));
  EXPECT_FALSE(nav("pagedown"));
  EXPECT_TRUE(nav("up"));
  EXPECT_EQ(p.content_focus->line, 1u);
  EXPECT_TRUE(nav("pageup"));
  EXPECT_TRUE(nav("up"));  // above line 0: the file's row
  EXPECT_EQ(p.focus, item(f));
  EXPECT_FALSE(p.content_focus);
  EXPECT_TRUE(nav("down"));
  EXPECT_TRUE(nav("home"));  // leaves the lines
  EXPECT_EQ(p.focus, item(f));
  EXPECT_EQ(p.anchor, item(f));
}

TEST(ExplorerListing, ListsARealFolder) {
  quibra::core::testing::TempDir dir;
  dir.write("src/main.cpp", "int main() {}\n");
  dir.write("README", "hi\n");
  dir.write("src/lib/util.h", "");
  const quibra::core::vfs::LocalFs fs;
  ExplorerPanel p(dir.path(), *fs.metadata(dir.path()), FileFilter::empty());
  // The first round already gets as far as the checks need: the root is listed, src is expanded
  // and the inner loop lists it. src/lib stays collapsed, so it has an id but its content is not
  // read.
  for (int round = 0; round < 4; ++round) {
    for (const ListingRequest& r : p.pending_requests()) p.apply_listing_marked(r.folder, r.serial, fs.read_dir(r.path), {});
    if (const auto src = folder_at(p, "src")) p.collapsed.erase(*src);
    // Without rows only cwd is asked for; the test stands in for the rows.
    for (FolderId f{1}; f.index() < p.side.folders.size(); f = FolderId{f.value + 1})
      if (p.attached(f) && !p.is_collapsed(f) && p.list_states[f.index()].kind == Kind::Unlisted)
        p.apply_listing_marked(f, p.serial, fs.read_dir(p.folder_paths[f.index()]), {});
  }
  EXPECT_TRUE(file_at(p, "README"));
  EXPECT_TRUE(file_at(p, "src/main.cpp"));
  EXPECT_TRUE(folder_at(p, "src/lib"));
  // The size comes from the real file: 13 characters and the newline.
  EXPECT_EQ(p.file(*file_at(p, "src/main.cpp")).size, 14u);
  EXPECT_EQ(p.entry_path(item(*file_at(p, "src/main.cpp"))), dir / "src/main.cpp");
  EXPECT_EQ(p.entry_name(item(p.root)), dir.path().filename().native());
}

}  // namespace
