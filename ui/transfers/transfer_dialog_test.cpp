// The transfer dialog: its texts and model on their own, then the compare
// view's requests, the card and the confirmation on a real window over real
// comparisons of temporary folders, with the engine's real copies.
#include "ui/transfers/transfer_dialog.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>

#include "core/vfs/test_vfs.h"
#include "ui/editing/replace_testing.h"
#include "ui/transfers/watch.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::coordinator::plan::JobPlan;
using core::coordinator::plan::Unsaved;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::SideId;
using core::transfer::CopySpec;
using core::transfer::DeleteSpec;
using core::transfer::Existing;
using namespace std::chrono_literals;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string rather than an
// error, so run_until conditions can poll for a copy that has not arrived yet.
std::string dialog_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own for each test, removed with all its contents when the object goes out of
// scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/quibra-transfer-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // The overload with an error_code reports a failed removal without throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Builds a local copy plan from side 0 to side 1 by hand, with no session or planner involved. The
// counts are marked complete whatever the caller passes, so a test that wants an unfinished
// listing has to clear the flag afterwards.
JobPlan copy_plan(std::vector<std::pair<fs::path, fs::path>> items, core::coordinator::plan::PlanCounts counts = {}) {
  JobPlan p;
  CopySpec spec;
  spec.items = std::move(items);
  spec.source = core::vfs::LocalFs::arc();
  spec.destination = core::vfs::LocalFs::arc();
  p.spec = std::move(spec);
  counts.complete = true;
  p.counts = counts;
  p.from = SideId{0};
  p.to = SideId{1};
  return p;
}

TEST(TransferDialogTexts, NamesFreeReadsEachDestinationWithoutFollowingLinks) {
  TempDir tmp;
  const fs::path& t = tmp.path();
  std::ofstream(t / "taken") << "x";
  // The link's target does not exist. A check that followed links would find nothing and call the
  // name free, although the link itself already occupies it.
  fs::create_symlink(t / "nowhere", t / "dangling");
  std::vector<std::pair<fs::path, fs::path>> many;
  // One more than kMaxNameChecks. None of these names exists, so only the length of the list can
  // make the answer false, and its first 256 entries form the longest list that is still checked.
  for (int i = 0; i < 257; ++i) many.emplace_back(t / "src", t / fmt::format("free{}", i));
  std::vector<std::pair<fs::path, fs::path>> most(many.begin(), many.begin() + 256);
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> pairs;
    bool free;
  };
  // Two of the cases give false without anything being on the disk: the empty list, and "onto
  // itself", where the source and the destination name the same entry although one of them ends in
  // a slash.
  const Case cases[] = {
      {"no pair", {}, false},
      {"nothing there", {{t / "src", t / "new"}, {t / "src", t / "no/such/folder"}}, true},
      {"256 are checked", most, true},
      {"257 are too many", many, false},
      {"a file there", {{t / "src", t / "new"}, {t / "src", t / "taken"}}, false},
      {"a dangling link there", {{t / "src", t / "dangling"}}, false},
      {"onto itself", {{t / "new", t / "new/"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(transfer_dialog::names_free(c.pairs), c.free) << c.what;
}

TEST(TransferDialogTexts, WordsForPathsCountsAndMoves) {
  using transfer_dialog::in_the_jobs_words;
  // The verb is changed at the start and inside a sentence. "Copie" is only part of the word and
  // comes back as it is.
  const std::pair<std::string, std::string> moves[] = {
      {"Copies into the folder /a.", "Moves into the folder /a."},
      {"Copies ", "Moves "},
      {"Copie", "Copie"},
      {"the folder cannot be copied into itself", "the folder cannot be moved into itself"},
      {"Makes /a and copies into it", "Makes /a and moves into it"},
      {"say where to copy to", "say where to move to"},
  };
  // Each sentence is also passed with moves set to false, where it has to come back unchanged.
  for (const auto& [copy, move] : moves) {
    EXPECT_EQ(in_the_jobs_words(copy, true), move);
    EXPECT_EQ(in_the_jobs_words(copy, false), copy);
  }
  using transfer_dialog::describe;
  // 70 characters long with a parent of 61, so both limits are exceeded: 44 for a path shown
  // alone, and 32 for the folder named after a count of items.
  const std::string deep = "/" + std::string(60, 'd') + "/file.txt";
  EXPECT_EQ(describe({}), "");
  EXPECT_EQ(describe({"/a/x"}), "/a/x");
  EXPECT_EQ(describe({deep}), truncate_middle(deep, 44));
  EXPECT_EQ(describe({"/a/x", "/a/y"}), "2 items in /a");
  EXPECT_EQ(describe({"/a/x", "/a//y"}), "2 items in /a") << "parents compared as paths";
  EXPECT_EQ(describe({"/a/x", "/b/y"}), "2 items");
  EXPECT_EQ(describe({deep, "/" + std::string(60, 'd') + "/other"}),
            "2 items in " + truncate_middle("/" + std::string(60, 'd'), 32));
  EXPECT_EQ(transfer_dialog::plural(1234, "file", "files"), "1,234 files");
  EXPECT_EQ(transfer_dialog::plural(1, "file", "files"), "1 file");
  EXPECT_EQ(transfer_dialog::plural(0, "folder", "folders"), "0 folders");

  TempDir tmp;
  const fs::path& t = tmp.path();
  // The sentence depends on what the disk holds: t is a folder, f is a file and g does not exist,
  // so each single destination below leads to a different wording.
  std::ofstream(t / "f") << "x";
  using transfer_dialog::untouched_says;
  EXPECT_EQ(untouched_says({}), "");
  EXPECT_EQ(untouched_says({t}), fmt::format("Merges into the existing folder {}.", t.string()));
  EXPECT_EQ(untouched_says({t / "f"}), fmt::format("Replaces the file {}.", (t / "f").string()));
  EXPECT_EQ(untouched_says({t / "g"}), fmt::format("Copies to {}.", (t / "g").string()));
  // With two destinations the sentence names their common folder, and f being there already does
  // not turn it into a replacement.
  EXPECT_EQ(untouched_says({t / "f", t / "g"}), fmt::format("Copies into the folder {}.", t.string()));
}

// The local disk with a fixed free space and volumes the test chooses.
class RoomFs final : public core::testing::FaultyFs {
 public:
  // What free_space answers for whatever path it is asked about. When unset, the space is unknown
  // and Room::of gives no room at all.
  std::optional<uint64_t> free = 5000;
  // Two instances start out with the same id, so a source and a destination count as one volume
  // until the test changes either of them.
  std::optional<core::vfs::VolumeId> volume_id = 7;
  // The paths passed to free_space, in order. It is mutable because the overridden query is const.
  mutable std::vector<fs::path> asked;
  // Goes to the real disk, so whether a folder exists is true to the temporary folder while the
  // space and the volume are invented.
  base::IoResult<core::vfs::VfsMetadata> entry_metadata(const fs::path& p) const override {
    return core::vfs::LocalFs().entry_metadata(p);
  }
  std::optional<uint64_t> free_space(const fs::path& p) const override {
    asked.push_back(p);
    return free;
  }
  std::optional<core::vfs::VolumeId> volume(const fs::path&) const override { return volume_id; }
};

TEST(TransferDialogModel, RoomIsReadAtTheFirstFolderThatExists) {
  TempDir tmp;
  auto to = std::make_shared<RoomFs>();
  auto from = std::make_shared<RoomFs>();
  // Neither "not" nor "not/yet" exists, so the search for a folder has to climb from the
  // destination up to the temporary folder itself.
  JobPlan plan = copy_plan({{tmp.path() / "a", tmp.path() / "not/yet/there"}});
  std::get<CopySpec>(plan.spec).source = from;
  std::get<CopySpec>(plan.spec).destination = to;
  EXPECT_EQ(Room::of(plan), (Room{5000, true}));
  // Exactly one question about space: the missing folders on the way up are not passed to
  // free_space.
  EXPECT_THAT(to->asked, ::testing::ElementsAre(tmp.path()));
  from->volume_id.reset();
  EXPECT_EQ(Room::of(plan), (Room{5000, false})) << "an unknown volume is not the same one";
  from->volume_id = 8;
  EXPECT_EQ(Room::of(plan), (Room{5000, false}));
  // The volumes are still known here, but without a figure for the free space there is nothing to
  // show.
  to->free.reset();
  EXPECT_EQ(Room::of(plan), std::nullopt);
  // A delete has no destination, and neither has a copy without items, so both end without a room.
  JobPlan del;
  del.spec = DeleteSpec{.paths = {tmp.path()}, .provider = core::vfs::LocalFs::arc()};
  EXPECT_EQ(Room::of(del), std::nullopt);
  EXPECT_EQ(Room::of(copy_plan({})), std::nullopt);
}

TEST(TransferDialogModel, SeedPathsAndConfirmedChoices) {
  TransferDialog three;
  // Three items over two plans, all going to /r/d. The seed is that folder with a trailing slash,
  // while the single item further down seeds its full destination /r/d/x.
  three.plans.push_back(copy_plan({{"/l/x", "/r/d/x"}, {"/l/y", "/r/d/y"}}));
  three.plans.push_back(copy_plan({{"/l/z", "/r/d/z"}}));
  EXPECT_EQ(three.to_seed(), "/r/d/");
  EXPECT_THAT(three.paths().first, ::testing::ElementsAre("/l/x", "/l/y", "/l/z"));
  TransferDialog one;
  one.plans.push_back(copy_plan({{"/l/x", "/r/d/x"}}));
  EXPECT_EQ(one.to_seed(), "/r/d/x");
  // The same plan with an explorer job added no longer has a seed, so it is the job that decides
  // and not the lack of plans.
  one.explorer_job = ExplorerJob{.paths = {"/e/p"}};
  EXPECT_EQ(one.to_seed(), std::nullopt) << "the explorer's form has its field from the start";
  TransferDialog none;
  none.explorer_job = ExplorerJob{.paths = {"/e/p"}};
  EXPECT_THAT(none.paths().first, ::testing::ElementsAre("/e/p"));
  EXPECT_EQ(none.to_seed(), std::nullopt);

  // Choices go into the plans; an unset fate leaves the planner's.
  const auto mirror = [](bool permanently) {
    // Built anew for each call, because confirmed() is called on an rvalue and uses the dialog up.
    TransferDialog sync;
    sync.kind = TransferKind::Syncing;
    sync.plans.push_back(copy_plan({{"/l", "/r"}}));
    // The planner's fate for the extras. With permanently unset it has to come out as false again;
    // with permanently set it has to become true.
    std::get<CopySpec>(sync.plans[0].spec).mirror = false;
    sync.existing = Existing::KeepExisting;
    sync.verify = true;
    sync.permanently = permanently;
    return std::move(sync).confirmed();
  };
  const std::vector<JobPlan> plans = mirror(false);
  EXPECT_EQ(std::get<CopySpec>(plans[0].spec).existing, Existing::KeepExisting);
  EXPECT_TRUE(std::get<CopySpec>(plans[0].spec).verify);
  EXPECT_EQ(std::get<CopySpec>(plans[0].spec).mirror, false);
  EXPECT_EQ(std::get<CopySpec>(mirror(true)[0].spec).mirror, true);

  TransferDialog del;
  del.kind = TransferKind::Deleting;
  JobPlan p;
  // The one path is both to be deleted and to be kept, as for a file with unsaved changes.
  // Discarding those changes has to empty the keep list and enter the file in the plan's discard
  // list, or the delete would still pass it over.
  p.spec = DeleteSpec{.paths = {"/l/x"}, .provider = core::vfs::LocalFs::arc(), .keep = {"/l/x"}};
  p.unsaved = {Unsaved{"/l/x", SideId{0}, FileId{3}}};
  del.plans.push_back(p);
  del.discard_unsaved = true;
  del.permanently = true;
  const JobPlan out = std::move(del).confirmed()[0];
  EXPECT_TRUE(std::get<DeleteSpec>(out.spec).permanently);
  EXPECT_TRUE(std::get<DeleteSpec>(out.spec).keep.empty());
  EXPECT_EQ(out.discard.size(), 1u);
}

// A real comparison of "a" and "b" in the window, driven as the user's
// requests reach it.
class TransferDialogs : public testing::ReplaceFixture {
 protected:
  // Finds an element by the last part of its path. The slash put before the id makes it match
  // whole components only, so "confirm" does not find "transfer-dialog-confirm". The first match
  // in the order of the dump is taken.
  std::optional<std::string> path_of(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return p;
    return std::nullopt;
  }
  // Draws a frame first so that the lookup sees the present state, and one afterwards so that the
  // effect of the click can be checked. A missing element fails the test, but ASSERT_TRUE returns
  // from this helper only and the test itself goes on.
  void press(const std::string& id) {
    frame(r());
    const std::optional<std::string> p = path_of(id);
    ASSERT_TRUE(p) << "no element " << id;
    click(r(), *p);
    frame(r());
  }
  // Sends a selection from one side as a copy request. The code differs by side, but
  // request_transfer takes the direction from the group's side and uses the code only to tell a
  // delete from a copy.
  void copy_across(std::vector<std::string> names, uint8_t from = 0) {
    selection_actions::SideItems group{SideId{from}, {}};
    for (const std::string& n : names) group.items.push_back(FileOrFolderId{file(n, from)});
    r().request_transfer(tab, from == 0 ? 6 : 7, {group});
    frame(r());
  }
  bool dialog_open() { return r().transfer_dialog.has_value(); }
  const std::vector<TabTransfer>& watched() { return r().shell->transfer_watch.transfers; }
  // Looks at the engine as a whole, not at one job. It is also true when nothing was ever
  // submitted, so it says nothing by itself about a change on the disk.
  bool jobs_done() {
    const auto jobs = r().shell->transfer_engine.snapshot();
    return !jobs.is_busy();
  }
  // Inserts text at the start of one side's file through a session command and returns once the
  // session reports the file as dirty.
  void edit(const std::string& name, uint8_t side, std::string typed) {
    open_pair(name);
    // The edit carries the revision it was made against, so the content has to be there before the
    // command can be built.
    const auto c = content(name, side);
    ASSERT_TRUE(c);
    state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
        SideId{side}, file(name, side), c->revision, {{0, 0, std::make_shared<const std::string>(std::move(typed))}}}});
    // The command is handled later, not inside send. A transfer requested before the snapshot
    // shows the file as dirty would be planned without its unsaved changes.
    ASSERT_TRUE(run_until([&] { return content(name, side) && content(name, side)->dirty; }));
  }
};

TEST_F(TransferDialogs, OneNewFileIsCopiedAtOnceAndWatched) {
  // Present on the left only, so the plan counts one file, one new and no folders, which is the
  // case request_transfer starts without a dialog.
  write(dir / "a/new.txt", "fresh\n");
  start({{"same.txt", {"s\n", "s\n"}}});
  copy_across({"new.txt"});
  EXPECT_FALSE(dialog_open());
  ASSERT_EQ(watched().size(), 1u);
  EXPECT_EQ(watched()[0].copy_sides, (std::pair{SideId{0}, SideId{1}}));
  EXPECT_EQ(watched()[0].tab, tab);
  ASSERT_TRUE(run_until([&] { return dialog_read(dir / "b/new.txt") == "fresh\n"; }));
}

TEST_F(TransferDialogs, ADifferingFileAsksAndKeepOrReplaceIsDone) {
  write(dir / "a/x.txt", "left\n");
  write(dir / "b/x.txt", "right, newer\n");
  // Sets the right file an hour ahead of the left one, so which is newer does not depend on how
  // quickly the two writes follow each other.
  fs::last_write_time(dir / "b/x.txt", fs::last_write_time(dir / "a/x.txt") + 1h);
  start({});
  copy_across({"x.txt"});
  ASSERT_TRUE(dialog_open());
  EXPECT_TRUE(painted(r(), "Copy to Right"));
  EXPECT_TRUE(painted(r(), "The file on the right differs, and is the newer one."));
  EXPECT_TRUE(painted(r(), "Replace it"));
  EXPECT_TRUE(painted(r(), "Keep it"));
  EXPECT_FALSE(shows("transfer-dialog-counts")) << "one file has no counts line";
  EXPECT_TRUE(shows("transfer-dialog-room"));

  // Choice 1 keeps the file at the destination, choice 0 replaces it.
  press("transfer-dialog-existing-choice[1]");
  EXPECT_EQ(r().transfer_dialog->existing, Existing::KeepExisting);
  press("transfer-dialog-confirm");
  EXPECT_FALSE(dialog_open());
  // Keeping leaves no change on the disk to wait for, so the test waits for the engine to be idle
  // and then reads the old content.
  ASSERT_TRUE(run_until([&] { return jobs_done(); }));
  EXPECT_EQ(dialog_read(dir / "b/x.txt"), "right, newer\n");

  // The right file still differs after being kept, so the same request asks again.
  copy_across({"x.txt"});
  press("transfer-dialog-existing-choice[0]");
  press("transfer-dialog-confirm");
  ASSERT_TRUE(run_until([&] { return dialog_read(dir / "b/x.txt") == "left\n"; }));
}

TEST_F(TransferDialogs, AReadOnlySideRefusesWhatWouldWriteIt) {
  start({{"x.txt", {"l\n", "r\n"}}}, "{}", /*right_in_zip=*/true);
  EXPECT_EQ(told([&] { copy_across({"x.txt"}); }), "The right side is read-only");
  EXPECT_FALSE(dialog_open());
  // Direction 0 takes the left as the source, so this would write the read-only right side.
  EXPECT_EQ(told([&] { r().request_sync(tab, 0, false); }), "The right side is read-only");
  EXPECT_FALSE(dialog_open());
  // Deleting on the left writes only the left.
  r().request_transfer(tab, 8, {{SideId{0}, {FileOrFolderId{file("x.txt", 0)}}}});
  frame(r());
  ASSERT_TRUE(dialog_open());
  EXPECT_EQ(r().transfer_dialog->kind, TransferKind::Deleting);
  EXPECT_TRUE(painted(r(), "Move to the Trash"));
  // Cancelling has to drop the plan without running it, which the file still on the left shows.
  press("transfer-dialog-cancel");
  EXPECT_FALSE(dialog_open());
  EXPECT_TRUE(fs::exists(dir / "a/x.txt"));
}

TEST_F(TransferDialogs, UpdateAndMirrorTitlesAndAPermanentDefault) {
  write(dir / "b/only-right.txt", "extra\n");
  start({{"x.txt", {"l\n", "r\n"}}}, R"({"file_operations": {"delete": "permanently"}})");
  // Direction 1 takes the right as the source, so the left is the side that is written.
  r().request_sync(tab, 1, false);
  frame(r());
  ASSERT_TRUE(dialog_open());
  EXPECT_TRUE(painted(r(), "Update Left from Right"));
  EXPECT_FALSE(shows("transfer-dialog-edit-to")) << "an update has no other destination";
  // Requested while the update's dialog is still unanswered: the window holds one dialog, and the
  // new one takes its place.
  r().request_sync(tab, 0, true);
  frame(r());
  EXPECT_TRUE(painted(r(), "Mirror Left to Right"));
  EXPECT_TRUE(painted(r(), "1 item exists only on the right and will be removed."));
  EXPECT_TRUE(painted(r(), "Delete them permanently (cannot be undone)"));
  EXPECT_TRUE(r().transfer_dialog->permanently) << "the settings' default";
  // The settings only preselect permanent removal; the choice on the card overrides them for this
  // one transfer.
  press("transfer-dialog-mirror-trash");
  EXPECT_FALSE(r().transfer_dialog->permanently);
  press("transfer-dialog-confirm");
  // The missing file is part of the condition, since an idle engine alone would also describe the
  // moment before the job began.
  ASSERT_TRUE(run_until([&] { return jobs_done() && !fs::exists(dir / "b/only-right.txt"); }));
  // A mirror copies what differs besides removing what exists only at the destination.
  EXPECT_EQ(dialog_read(dir / "b/x.txt"), "l\n");
}

// Cards of plans the test writes: each shows its texts and leaves out others.
TEST_F(TransferDialogs, CardSectionsFollowThePlans) {
  start({{"x.txt", {"l\n", "r\n"}}});
  struct Case {
    const char* what;
    // Fills in a dialog that has nothing but its tab, so whatever a case leaves alone, such as the
    // room, keeps its default.
    std::function<void(TransferDialog&)> make;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;  // texts or element ids
  };
  const fs::path a = dir / "a", b = dir / "b";
  std::vector<std::pair<fs::path, fs::path>> ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back(a / fmt::format("f{}", i), b / fmt::format("f{}", i));
  // In the first case 6 new, 3 replaced and 1 same add up to the 10 files, and the newer one is
  // among the 3 that differ. That is why the choice to keep the newer ones is offered with a count
  // of 1.
  const Case cases[] = {
      {"ten files, three differ, one newer there",
       [&](TransferDialog& d) { d.plans.push_back(copy_plan(ten, {.files = 10, .new_ = 6, .replaced = 3, .newer = 1, .same = 1})); },
       {"6 new · 3 differ · 1 already the same, not copied", "3 files differ at the destination:", "Replace all",
        "Replace the older ones, keep the newer (1 newer on the right)", "Keep them all, copy only what is missing",
        "10 files", "10 items in " + truncate_middle(a.string(), 32)},
       {}},
      {"a mirror that removes three from a side without a Trash",
       [&](TransferDialog& d) {
         // The case does not set destination_has_trash, and the card then states that the removal
         // is final instead of offering a choice between the Trash and deletion.
         d.kind = TransferKind::Syncing;
         d.mirror = true;
         d.plans.push_back(copy_plan({{a, b}}, {.files = 2, .extras = 3}));
       },
       {"Mirror Left to Right", "3 items exist only on the right and will be removed.",
        "There is no Trash there: this cannot be undone."},
       {"transfer-dialog-mirror-fate", "Move them to the Trash"}},
      {"too little room on another volume",
       [&](TransferDialog& d) {
         // 2000 bytes are to be copied and 10 are free. On another volume that brings the warning.
         d.plans.push_back(copy_plan({{a / "x.txt", b / "x.txt"}}, {.files = 1, .bytes = 2000, .new_ = 1}));
         d.room = Room{10, false};
       },
       {"10 bytes free on the destination", "This may not fit: 2.0 KB to copy, 10 bytes free."},
       {"the same volume"}},
      {"too little room on the same volume",
       [&](TransferDialog& d) {
         // The same shortage as in the case before; only the volume differs, and the warning has
         // to be left out.
         d.plans.push_back(copy_plan({{a / "x.txt", b / "x.txt"}}, {.files = 1, .bytes = 2000, .new_ = 1}));
         d.room = Room{10, true};
       },
       {"10 bytes free on the destination · the same volume"},
       {"This may not fit"}},
      {"an incomplete listing",
       [&](TransferDialog& d) {
         d.plans.push_back(copy_plan({{a, b}}, {.folders = 2, .files = 3}));
         // Cleared after the plan is built, since copy_plan marks all counts as complete.
         d.plans[0].counts.complete = false;
       },
       {"3 files · 2 folders · 0 bytes so far — the folders are still being listed"},
       {}},
  };
  for (const Case& c : cases) {
    TransferDialog d;
    d.tab = tab;
    c.make(d);
    // Each case replaces the dialog of the one before, so no card has to be closed in between.
    r().open_transfer_dialog(std::move(d));
    frame(r());
    for (const std::string& s : c.shown) EXPECT_TRUE(painted(r(), s)) << c.what << ": " << s << "\n" << painted_text(r());
    // An entry may be a text or an element id, so both are tried and neither may be found.
    for (const std::string& s : c.not_shown) EXPECT_FALSE(painted(r(), s) || shows(s)) << c.what << ": " << s;
  }
}

TEST_F(TransferDialogs, DeletingOnlyUnsavedFilesWaitsForDiscard) {
  start({{"x.txt", {"l\n", "r\n"}}});
  edit("x.txt", 0, "typed ");
  r().request_transfer(tab, 8, {{SideId{0}, {FileOrFolderId{file("x.txt", 0)}}}});
  frame(r());
  ASSERT_TRUE(dialog_open());
  EXPECT_TRUE(painted(r(), "The file has unsaved changes."));
  EXPECT_TRUE(painted(r(), "Discard its unsaved changes"));
  // The only file in the plan has unsaved changes, so until they are discarded there is nothing
  // left to delete and the button takes no click.
  press("transfer-dialog-confirm");
  EXPECT_TRUE(dialog_open()) << "the button is disabled";
  // Calls the handler without the button, as a key press would, so the condition has to be held
  // there too and not only by the disabled button.
  r().transfer_dialog_confirm();
  EXPECT_TRUE(dialog_open()) << "and Enter does nothing";
  press("transfer-dialog-discard");
  EXPECT_TRUE(painted(r(), "The file has unsaved changes."));
  press("transfer-dialog-confirm");
  EXPECT_FALSE(dialog_open());
  ASSERT_TRUE(run_until([&] { return jobs_done() && !fs::exists(dir / "a/x.txt"); }));
}

TEST_F(TransferDialogs, UnsavedSourcesAreSavedFirstOrCopiedAsSaved) {
  // Each right file is longer than its left one will be: equal sizes and
  // times would pass for the same file.
  start({{"x.txt", {"x\n", "older text\n"}}, {"y.txt", {"y\n", "older text\n"}}});
  edit("x.txt", 0, "1 ");
  edit("y.txt", 0, "2 ");
  // Both files are dirty on the left, so the card offers to save them before the copy.
  copy_across({"x.txt", "y.txt"});
  ASSERT_TRUE(dialog_open());
  EXPECT_TRUE(painted(r(), "2 files have unsaved changes:"));
  EXPECT_TRUE(painted(r(), "Save and copy"));
  // Both saves go at once; the copy starts once, planned after them.
  press("transfer-dialog-confirm");
  EXPECT_FALSE(dialog_open());
  ASSERT_TRUE(
      run_until([&] { return dialog_read(dir / "b/x.txt") == "1 x\n" && dialog_read(dir / "b/y.txt") == "2 y\n"; }));
  // The save writes the source as well; the copy did not take the text from the editor past the
  // disk.
  EXPECT_EQ(dialog_read(dir / "a/x.txt"), "1 x\n");
  // Two saves lead to one transfer that holds both files, not to one transfer per save.
  EXPECT_EQ(watched().size(), 1u);

  edit("x.txt", 0, "more ");
  copy_across({"x.txt"});
  ASSERT_TRUE(dialog_open()) << "an unsaved source always asks";
  EXPECT_TRUE(painted(r(), "1 file has unsaved changes:"));
  // Chooses the content on the disk over the edits, so the confirmation sends no save and the file
  // stays dirty.
  press("transfer-dialog-copy-saved");
  press("transfer-dialog-confirm");
  ASSERT_TRUE(run_until([&] { return jobs_done(); }));
  EXPECT_EQ(dialog_read(dir / "b/x.txt"), dialog_read(dir / "a/x.txt"));
  EXPECT_EQ(dialog_read(dir / "a/x.txt"), "1 x\n") << "the edits stay unsaved";
  EXPECT_TRUE(content("x.txt", 0)->dirty);
}

// Saves to a coordinator the test plays: all are sent at once and waited
// for under one limit; any failure copies nothing.
TEST_F(TransferDialogs, AFailedOrSilentSaveCopiesNothing) {
  start({{"x.txt", {"l\n", "r\n"}}});
  // A tab whose commands end up in a receiver held by the test. No coordinator answers them, so
  // the test decides when and how each save ends.
  const app::TabId played = r().state.add_tab(app::QuibraURI{app::QuibraURI::Start{}},
                                               app::SessionContext::from_uri(app::QuibraURI{app::QuibraURI::Start{}}));
  r().compare_tabs.emplace(played, compare_state(core::coordinator::snapshot::SessionSnapshot::initial()));
  // The sink added last, which belongs to the tab created just above.
  base::Receiver<core::coordinator::handle::SessionCmd>& sent = command_sinks.back();
  // Confirms a copy with the given number of unsaved sources and returns the save commands that
  // were sent. Other commands in the queue are dropped.
  const auto confirm_with = [&](size_t unsaved) {
    TransferDialog d;
    d.tab = played;
    // The paths exist and their contents differ, so a copy started by mistake would show in
    // b/x.txt.
    JobPlan p = copy_plan({{dir / "a/x.txt", dir / "b/x.txt"}}, {.files = 1, .replaced = 1});
    for (uint32_t i = 0; i < unsaved; ++i)
      p.unsaved_sources.push_back(Unsaved{dir / fmt::format("a/{}.txt", i), SideId{0}, FileId{i}});
    d.plans.push_back(std::move(p));
    r().open_transfer_dialog(std::move(d));
    frame(r());
    r().transfer_dialog_confirm();
    EXPECT_FALSE(dialog_open());
    std::vector<core::coordinator::handle::SessionCmd::Save> saves;
    // try_recv does not wait, so only what confirming sent straight away is counted. Sending each
    // save after the answer to the one before would give 1 here instead of 2 or 3.
    while (auto cmd = sent.try_recv())
      if (auto* save = std::get_if<core::coordinator::handle::SessionCmd::Save>(&cmd->value))
        saves.push_back(std::move(*save));
    EXPECT_EQ(saves.size(), unsaved) << "every save is sent at once";
    return saves;
  };

  // Answered in time: one succeeds, one fails.
  std::vector<core::coordinator::handle::SessionCmd::Save> saves = confirm_with(2);
  // Checked again as an assertion, because the answers below index into the list.
  ASSERT_EQ(saves.size(), 2u);
  (void)std::move(saves[1].reply).send(base::io_error(base::IoErrorKind::Other, "no space left on device"));
  (void)std::move(saves[0].reply).send(base::IoResult<void>{});
  platform.run_until_idle();
  // Only the failed save is named. The one that succeeded does not lead to a copy of part of the
  // files.
  EXPECT_EQ(last_notice(), "Nothing was copied: “A file” (no space left on device) could not be saved.");
  EXPECT_EQ(last_level(), NoticeLevel::Error);

  // Two that never answer, one that fails between them: after one minute,
  // not two, each is named in its place.
  saves = confirm_with(3);
  ASSERT_EQ(saves.size(), 3u);
  (void)std::move(saves[1].reply).send(base::io_error(base::IoErrorKind::Other, "refused"));
  // The size of the log shows when the notice arrives: unchanged after 59 seconds, with the notice
  // due at the 60th.
  const size_t before = r().shell->log.entries().size();
  platform.advance_clock(59s);
  EXPECT_EQ(r().shell->log.entries().size(), before);
  platform.advance_clock(1s);
  platform.run_until_idle();
  // The names follow the order of the files, not of the answers. Only the save that was refused
  // has a reason after it; the two that stayed silent have none.
  EXPECT_EQ(last_notice(), "Nothing was copied: “A file”, “A file” (refused), “A file” could not be saved.");
  // Holds for both rounds: no transfer was registered, and the right file still has its first
  // content.
  EXPECT_TRUE(watched().empty());
  EXPECT_EQ(dialog_read(dir / "b/x.txt"), "r\n");
}

TEST_F(TransferDialogs, ATypedDestinationIsPlannedAgain) {
  start({{"x.txt", {"l\n", "r\n"}}, {"y.txt", {"l\n", "r\n"}}});
  copy_across({"x.txt", "y.txt"});
  press("transfer-dialog-edit-to");
  ASSERT_TRUE(r().transfer_dialog->destination_field);
  // Refers into the open dialog, so it may be used only while that dialog and its field are there.
  DestinationField& field = *r().transfer_dialog->destination_field;
  // Two items going to the same folder seed the folder with a trailing slash, not a file name.
  EXPECT_EQ(field.input.text(), (dir / "b").string() + "/");
  EXPECT_TRUE(painted(r(), "Copy To…"));
  // transfer_typed_plan both starts a plan for the present text and reports on it, so asking
  // repeatedly is enough to bring the answer about.
  ASSERT_TRUE(run_until([&] { return !r().transfer_typed_plan().pending; }));
  EXPECT_EQ(r().transfer_typed_plan().result(), nullptr) << "the seed typed back is the dialog's own plans";
  EXPECT_TRUE(painted(r(), fmt::format("Copies into the folder {}.", (dir / "b").string())));

  field.input.set_text("not a path");
  ASSERT_TRUE(run_until([&] { return !r().transfer_typed_plan().pending; }));
  const auto* refused = r().transfer_typed_plan().result();
  // Two levels: the pointer says that a planner ran, the value behind it whether the planner
  // accepted the text. Here it ran and refused.
  ASSERT_TRUE(refused && !*refused);
  r().transfer_dialog_confirm();
  ASSERT_TRUE(dialog_open()) << "a refused destination keeps the dialog";
  EXPECT_EQ(r().transfer_dialog->destination_field->input.text(), "not a path");
  frame(r());
  EXPECT_TRUE(painted(r(), refused->error()));

  fs::create_directories(dir / "elsewhere");
  // Outside both compared folders, which is what makes the card say that the copy will not appear
  // in the comparison.
  r().transfer_dialog->destination_field->input.set_text((dir / "elsewhere").string() + "/");
  ASSERT_TRUE(run_until([&] { return !r().transfer_typed_plan().pending; }));
  frame(r());
  EXPECT_TRUE(painted(r(), ". It will not appear in this comparison."));
  press("transfer-dialog-confirm");
  ASSERT_TRUE(run_until(
      [&] { return dialog_read(dir / "elsewhere/x.txt") == "l\n" && dialog_read(dir / "elsewhere/y.txt") == "l\n"; }));
}

TEST_F(TransferDialogs, AnExplorerPasteOnASlowProviderPlansInTheBackground) {
  start({{"x.txt", {"l\n", "r\n"}}});
  fs::create_directories(dir / "src");
  write(dir / "src/report.txt", "r\n");
  fs::create_directories(dir / "empty");
  // A provider that can hold back a chosen operation on a chosen path until it is released.
  auto gated = std::make_shared<core::testing::GatedFs>();
  TransferDialog d;
  d.tab = app::TabId{};  // no compare tab
  d.explorer_job = ExplorerJob{.paths = {dir / "src/report.txt"}, .provider = gated, .paste = true};
  d.existing = Existing::KeepBoth;
  d.destination_field.emplace();
  d.destination_field->input.set_text((dir / "empty").string() + "/");
  r().open_transfer_dialog(std::move(d));
  // Set before the first call of transfer_typed_plan, since that call starts the planner in the
  // background and it could otherwise pass the path before the gate exists.
  gated->gate(core::testing::GatedFs::Op::EntryMetadata, dir / "src/report.txt");
  // The planner waits on the provider; the interface does not.
  EXPECT_TRUE(r().transfer_typed_plan().pending);
  // Returns once the planner has arrived at the gate. From here on pending means that it is
  // waiting there, not that it has yet to start.
  gated->wait_reached();
  frame(r());
  EXPECT_TRUE(painted(r(), "Paste Files"));
  EXPECT_TRUE(r().transfer_typed_plan().pending);
  // There is no plan for the typed folder yet, so the handler has to leave the dialog open rather
  // than run something else.
  r().transfer_dialog_confirm();
  EXPECT_TRUE(dialog_open()) << "confirming waits for the re-plan";
  gated->release();
  ASSERT_TRUE(run_until([&] { return !r().transfer_typed_plan().pending; }));
  frame(r());
  EXPECT_TRUE(painted(r(), "Nothing there has these names: nothing will be replaced."));
  EXPECT_TRUE(painted(r(), "Keep both, the new ones named like “report (Copy).txt”"));
  // The folder is empty, so there is nothing to replace or to keep and the choice among them takes
  // no click.
  press("transfer-dialog-typed-replace");
  EXPECT_EQ(r().transfer_dialog->existing, Existing::KeepBoth) << "the group is disabled";
  r().transfer_dialog_confirm();
  EXPECT_FALSE(dialog_open());
}

TEST_F(TransferDialogs, ASecondSubmissionFailingLeavesTheFirstRunning) {
  start({{"x.txt", {"left\n", "right\n"}}});
  std::vector<JobPlan> plans;
  // A real plan from the session, which the engine accepts.
  plans.push_back(*core::coordinator::plan::plan_copy(*state().handle->snapshot(), SideId{0},
                                                       std::vector{FileOrFolderId{file("x.txt", 0)}},
                                                       Existing::ReplaceAll));
  // Copies a file onto itself. Submitting it is refused, after the first plan has already been
  // handed over.
  plans.push_back(copy_plan({{dir / "a/x.txt", dir / "a/x.txt"}}, {.files = 1}));
  // Calls the common end of confirmed plans directly; going through a dialog is not needed to
  // reach the second submission.
  r().start_transfers(tab, std::move(plans));
  EXPECT_EQ(last_notice(), "the source and the destination are the same");
  EXPECT_EQ(last_level(), NoticeLevel::Warning);
  // The refused plan leaves no entry behind, and the accepted one is watched and finishes.
  EXPECT_EQ(watched().size(), 1u);
  ASSERT_TRUE(run_until([&] { return dialog_read(dir / "b/x.txt") == "left\n"; }));
}

}  // namespace
}  // namespace quibra::ui
