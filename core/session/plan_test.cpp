// Transfer plans built over snapshots of real sessions on temporary folders,
// typed destinations read on the local disk, and one plan run by the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "core/session/plan.h"
#include "core/session/test_record.h"
#include "core/text/test_clock.h"
#include "core/vfs/mount.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_zip_writer.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::plan {
namespace {

using cmd::SessionCmd;
using model::kLeft;
using model::kRight;
using run::Event;
using run::fixture::Record;
using testing::TempDir;
using transfer::Existing;

constexpr auto kPatience = std::chrono::seconds(60);

// The local disk with its capabilities chosen by the test; counts the entry
// facts it is asked for.
class PlaceFs final : public vfs::Vfs {
 public:
  explicit PlaceFs(vfs::VfsCaps caps) : caps_(caps) {}
  mutable std::atomic<int> looks{0};

  std::string debug_text() const override { return "PlaceFs"; }
  vfs::VfsCaps caps() const override { return caps_; }
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path& p) const override {
    ++looks;
    return local_.metadata(p);
  }
  base::IoResult<vfs::VfsMetadata> entry_metadata(const vfs::Path& p) const override {
    ++looks;
    return local_.entry_metadata(p);
  }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    return local_.read_dir(p);
  }
  base::IoResult<content::FileContentReadonly> open_content(const vfs::Path& p) const override {
    return local_.open_content(p);
  }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override { return local_.open_read(p); }
  base::IoResult<vfs::Path> read_link(const vfs::Path& p) const override { return local_.read_link(p); }
  vfs::WatchGuardBox watch(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  base::IoResult<void> write_file(const vfs::Path& p, const vfs::WriteContent& c) const override {
    return local_.write_file(p, c);
  }
  base::IoResult<void> copy_file(const vfs::Path& a, const vfs::Path& b) const override {
    return local_.copy_file(a, b);
  }
  base::IoResult<void> remove_file(const vfs::Path& p) const override { return local_.remove_file(p); }
  base::IoResult<void> rename(const vfs::Path& a, const vfs::Path& b) const override { return local_.rename(a, b); }

 private:
  vfs::VfsCaps caps_;
  vfs::LocalFs local_;
};

const vfs::VfsCaps kReadOnly{.read_only = true};
const vfs::VfsCaps kIndex{.content_edits_only = true};

void set_mtime(const Path& p, int64_t secs, uint32_t nanos) {
  const struct timespec times[2] = {{secs, static_cast<long>(nanos)}, {secs, static_cast<long>(nanos)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

template <class T>
std::expected<T, std::string> as_answer(base::IoResult<T> r) {
  if (r) return std::move(*r);
  EXPECT_EQ(r.error().kind, base::IoErrorKind::Other);
  return std::unexpected(r.error().message);
}

const transfer::CopySpec& copy_of(const JobPlan& p) { return std::get<transfer::CopySpec>(p.spec); }
const transfer::DeleteSpec& delete_of(const JobPlan& p) { return std::get<transfer::DeleteSpec>(p.spec); }
std::string label_of(const JobPlan& p) {
  return std::visit([](const auto& spec) { return spec.label; }, p.spec);
}

// Runs content verification to its end, so the pairs get their digests.
void verify(Record& rec) {
  rec.verify_contents();
  rec.c.reconcile();
  while (!rec.c.rearguard.batches.empty() && !rec.stuck) {
    rec.take();
    rec.c.reconcile();
  }
  rec.c.rearguard_flush_at = std::chrono::steady_clock::now();  // due: the wake-up applies the outcomes
  rec.c.apply(Event{Event::Wake{}});
}

std::shared_ptr<const SessionSnapshot> published(Record& rec) {
  rec.c.publish();
  return rec.c.snapshot_slot->load();
}

// Two compared folders "l" and "r" in a temporary folder, scanned into a
// ready record whose snapshots the plans read.
class Plans : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Record> r;

  Path L(std::string_view rel = "") const { return rel.empty() ? dir / "l" : dir / "l" / rel; }
  Path R(std::string_view rel = "") const { return rel.empty() ? dir / "r" : dir / "r" / rel; }
  Path root(SideId s) const { return s == kLeft ? L() : R(); }

  void compare(std::array<vfs::SharedVfs, 2> fs = {vfs::LocalFs::arc(), vfs::LocalFs::arc()}) {
    std::filesystem::create_directories(L());
    std::filesystem::create_directories(R());
    r = std::make_unique<Record>(L(), R(), fs);
    // As a session's first scan leaves it.
    r->c.scan.scan_done = true;
  }
  std::shared_ptr<const SessionSnapshot> snap() { return published(*r); }
  FileOrFolderId file(SideId s, std::string_view rel) const { return {r->id(s, root(s) / rel)}; }
  FileOrFolderId folder(SideId s, std::string_view rel) const {
    return {r->c.folder_ids_by_path[s.index()].at(rel.empty() ? root(s) : root(s) / rel)};
  }
  // Opens the file and types into it: unsaved edits.
  void edit(SideId s, std::string_view rel) {
    const FileId f = r->read(s, root(s) / rel);
    r->type(s, f, "edited ");
  }
};

// ---- Refusals.

TEST_F(Plans, EveryRefusalComesFromTheInputThatRaisesIt) {
  dir.write("l/a.txt", "a\n");
  dir.write("l/b.txt", "b\n");
  dir.write("l/sub/deep/c.txt", "c\n");
  dir.write("r/a.txt", "A\n");
  compare();
  const auto s = snap();
  const SessionSnapshot scanning = SessionSnapshot::initial();
  SessionSnapshot rootless = *s;
  rootless.places[1].root.clear();
  const auto read_only = std::make_shared<const PlaceFs>(kReadOnly);
  const FileOrFolderId a = file(kLeft, "a.txt"), b = file(kLeft, "b.txt"), sub = folder(kLeft, "sub");
  const std::vector<FileOrFolderId> one{a}, two{a, b}, none{};
  const std::vector<FileOrFolderId> stale{FileOrFolderId{FileId(999)}}, stale_folder{FileOrFolderId{FolderId(999)}};
  const std::vector<FileOrFolderId> top{folder(kLeft, "")}, just_sub{sub};
  const std::vector<Path> paths{L("a.txt")};
  const std::string ra = R("a.txt").string();
  const std::string nul = L().string() + std::string("/a.txt\0/x", 9);

  using Result = std::expected<std::string, std::string>;  // the title when built
  auto title = [](const auto& planned) -> Result {
    if (!planned) return std::unexpected(planned.error());
    if constexpr (requires { planned->reading; })
      return label_of(planned->plan);
    else
      return label_of(*planned);
  };
  struct Case {
    std::string what;
    std::function<Result()> build;
    std::string refusal;
  };
  const std::string scanning_text = "the session is still scanning; try again once it is ready";
  const std::vector<Case> cases = {
      {"copy while scanning", [&] { return title(as_answer(plan_copy(scanning, kLeft, one, Existing::ReplaceAll))); },
       scanning_text},
      {"copy to while scanning", [&] { return title(plan_copy_to(scanning, kLeft, one, "/tmp", Existing::ReplaceAll)); },
       scanning_text},
      {"delete while scanning", [&] { return title(as_answer(plan_delete(scanning, kLeft, one, false))); },
       scanning_text},
      {"sync while scanning",
       [&] { return title(as_answer(plan_sync(scanning, kLeft, Extras::Keep, Existing::ReplaceAll))); },
       scanning_text},
      {"paste while scanning", [&] { return title(plan_paste(scanning, paths, "/tmp", Existing::ReplaceAll)); },
       scanning_text},
      {"copy, side 2", [&] { return title(as_answer(plan_copy(*s, SideId(2), one, Existing::ReplaceAll))); },
       "unknown side"},
      {"copy to, side 2", [&] { return title(plan_copy_to(*s, SideId(2), one, "/tmp", Existing::ReplaceAll)); },
       "unknown side"},
      {"delete, side 2", [&] { return title(as_answer(plan_delete(*s, SideId(2), one, false))); }, "unknown side"},
      {"sync, side 2",
       [&] { return title(as_answer(plan_sync(*s, SideId(2), Extras::Keep, Existing::ReplaceAll))); },
       "unknown side"},
      {"copy of nothing", [&] { return title(as_answer(plan_copy(*s, kLeft, none, Existing::ReplaceAll))); },
       "nothing is selected"},
      {"explorer delete of nothing",
       [&] { return title(as_answer(plan_paths_delete(vfs::LocalFs::arc(), {}, false, {}))); },
       "nothing is selected"},
      {"a file the model does not hold",
       [&] { return title(as_answer(plan_copy(*s, kLeft, stale, Existing::ReplaceAll))); },
       "the entry is no longer part of the comparison"},
      {"a folder the model does not hold",
       [&] { return title(as_answer(plan_delete(*s, kLeft, stale_folder, false))); },
       "the entry is no longer part of the comparison"},
      {"the root folder", [&] { return title(as_answer(plan_delete(*s, kLeft, top, true))); },
       "the compared folder itself cannot be the subject of an operation"},
      {"sync without a root",
       [&] { return title(as_answer(plan_sync(rootless, kLeft, Extras::Trash, Existing::ReplaceAll))); },
       "the comparison has no folders yet"},
      {"explorer delete on a read-only place",
       [&] { return title(as_answer(plan_paths_delete(read_only, paths, false, {}))); }, "this place is read-only"},
      {"explorer move out of a read-only place",
       [&] { return title(plan_paths_copy(read_only, paths, R().string(), Existing::ReplaceAll, true)); },
       "Nothing can be moved out of a read-only place; copy it instead."},
      {"blank destination", [&] { return title(plan_copy_to(*s, kLeft, one, " \t ", Existing::ReplaceAll)); },
       "Type where to copy to."},
      {"no sources",
       [&]() -> Result {
         auto reading = read_destination(R().string(), {}, false, false, vfs::LocalFs());
         if (!reading) return std::unexpected(reading.error());
         return reading->description;
       },
       "Nothing is selected."},
      {"relative destination", [&] { return title(plan_copy_to(*s, kLeft, one, "r/x", Existing::ReplaceAll)); },
       "A full path is needed, from the root."},
      {"an existing file typed as a folder",
       [&] { return title(plan_copy_to(*s, kLeft, one, ra + "/", Existing::ReplaceAll)); },
       ra + " is a file, not a folder."},
      {"a folder onto a file", [&] { return title(plan_copy_to(*s, kLeft, just_sub, ra, Existing::ReplaceAll)); },
       ra + " is a file; a folder cannot replace it."},
      {"two items onto a file", [&] { return title(plan_copy_to(*s, kLeft, two, ra, Existing::ReplaceAll)); },
       ra + " is a file; several items need a folder."},
      {"the root as a source",
       [&] {
         const std::vector<Path> slash{"/"};
         return title(plan_paths_copy(vfs::LocalFs::arc(), slash, R().string(), Existing::ReplaceAll, false));
       },
       "One of the items has no name."},
      {"a source ending in ..",
       [&] {
         // Its name would lead the copy out of the destination folder.
         const std::vector<Path> up{L("sub/..")};
         return title(plan_paths_copy(vfs::LocalFs::arc(), up, R().string(), Existing::ReplaceAll, false));
       },
       "One of the items has no name."},
      {"into its own folder", [&] { return title(plan_copy_to(*s, kLeft, one, L().string(), Existing::ReplaceAll)); },
       "That is where it already is."},
      {"a folder into its subfolder",
       [&] { return title(plan_copy_to(*s, kLeft, just_sub, L("sub/deep").string(), Existing::ReplaceAll)); },
       "A folder cannot be copied into itself."},
      {"a folder into a new folder below it, keeping both",
       [&] { return title(plan_copy_to(*s, kLeft, just_sub, L("sub/new/").string(), Existing::KeepBoth)); },
       "A folder cannot be copied into itself."},
      {"a destination with a NUL", [&] { return title(plan_copy_to(*s, kLeft, one, nul, Existing::ReplaceAll)); },
       "A path cannot contain a NUL character."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result got = c.build();
    ASSERT_FALSE(got.has_value()) << "built " << *got;
    EXPECT_EQ(got.error(), c.refusal);
  }
}

TEST_F(Plans, ASelectionTakenBeforeTheEntryWentFromDiskIsRefused) {
  dir.write("l/gone.txt", "g\n");
  dir.write("l/kept.txt", "k\n");
  compare();
  auto clock = std::make_shared<testing::FakeClock>();
  r->c.clock = clock;
  const std::vector<FileOrFolderId> selected{file(kLeft, "kept.txt"), file(kLeft, "gone.txt")};
  ASSERT_TRUE(plan_delete(*snap(), kLeft, selected, false));

  std::filesystem::remove(L("gone.txt"));
  r->c.apply(Event{Event::Fs{FsEvent{.kind = FsEventKind::Removed, .path = L("gone.txt"), .side = kLeft}}});
  clock->advance(std::chrono::milliseconds(100));
  r->c.apply(Event{Event::Wake{}});
  auto refused = plan_delete(*snap(), kLeft, selected, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (base::IoError{base::IoErrorKind::Other, "the entry is no longer part of the comparison"}));
}

TEST_F(Plans, ANulInATypedDestinationIsRefusedBeforeAnythingIsRead) {
  dir.write("l/a.txt", "a\n");
  dir.write("r/a", "the file the cut path would name\n");
  const PlaceFs counted({});
  const std::vector<Path> sources{L("a.txt")};
  const std::string text = R("a").string() + std::string("\0/b", 3);
  auto reading = read_destination(text, sources, false, false, counted);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), "A path cannot contain a NUL character.");
  EXPECT_EQ(counted.looks.load(), 0);
  // The same text cut at the NUL is read, and would replace another file.
  auto cut = read_destination(R("a").string(), sources, false, false, counted);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->description, "Replaces the file " + R("a").string());
  EXPECT_GT(counted.looks.load(), 0);
}

// ---- Titles and descriptions.

TEST_F(Plans, TitlesCountTheItemsAndNameTheSides) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
    dir.write(fmt::format("l/{}", f), "left\n");
    dir.write(fmt::format("r/{}", f), "right\n");
  }
  dir.mkdir("dest");
  compare();
  const auto s = snap();
  const std::vector<FileOrFolderId> left_one{file(kLeft, "a.txt")};
  const std::vector<FileOrFolderId> right_two{file(kRight, "a.txt"), file(kRight, "b.txt")};
  const std::vector<FileOrFolderId> left_three{file(kLeft, "a.txt"), file(kLeft, "b.txt"), file(kLeft, "c.txt")};
  const std::vector<Path> two_paths{L("a.txt"), L("b.txt")};
  const std::string dest = (dir / "dest").string();

  EXPECT_EQ(label_of(*plan_copy(*s, kLeft, left_one, Existing::ReplaceAll)), "Copying 1 item to the right");
  EXPECT_EQ(label_of(*plan_copy(*s, kRight, right_two, Existing::ReplaceAll)), "Copying 2 items to the left");
  EXPECT_EQ(label_of(plan_copy_to(*s, kLeft, left_three, dest, Existing::ReplaceAll)->plan), "Copying 3 items");
  EXPECT_EQ(label_of(*plan_delete(*s, kRight, right_two, false)), "Deleting 2 items");
  EXPECT_EQ(label_of(*plan_sync(*s, kLeft, Extras::Keep, Existing::ReplaceAll)), "Updating the right from the left");
  EXPECT_EQ(label_of(*plan_sync(*s, kRight, Extras::Trash, Existing::ReplaceAll)),
            "Mirroring the left from the right");
  EXPECT_EQ(label_of(plan_paths_copy(vfs::LocalFs::arc(), two_paths, dest, Existing::ReplaceAll, true)->plan),
            "Moving 2 items");
  EXPECT_EQ(label_of(*plan_paths_delete(vfs::LocalFs::arc(), two_paths, false, {})), "Deleting 2 items");
}

TEST_F(Plans, ATypedDestinationIsReadAsTheDiskHasIt) {
  dir.write("src/a.txt", "a\n");
  dir.write("src/b.txt", "b\n");
  dir.write("src/folder/x.txt", "x\n");
  dir.write("there/old.txt", "old\n");
  const Path a = dir / "src/a.txt", b = dir / "src/b.txt", folder = dir / "src/folder";
  const std::string there = (dir / "there").string();
  struct Case {
    std::string what;
    std::vector<Path> sources;
    std::string text;
    PathPairs pairs;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"an existing folder", {a, b}, there, {{a, dir / "there/a.txt"}, {b, dir / "there/b.txt"}},
       "Copies into the existing folder " + there},
      {"spaces and doubled separators around", {a}, "  " + there + "//  ", {{a, dir / "there/a.txt"}},
       "Copies into the existing folder " + there},
      {"an existing file", {a}, there + "/old.txt", {{a, dir / "there/old.txt"}},
       "Replaces the file " + there + "/old.txt"},
      {"a new folder for one file", {a}, there + "/new/", {{a, dir / "there/new/a.txt"}},
       "Creates the folder " + there + "/new and copies into it"},
      {"a new folder for several", {a, folder}, there + "/new",
       {{a, dir / "there/new/a.txt"}, {folder, dir / "there/new/folder"}},
       "Creates the folder " + there + "/new and copies into it"},
      {"a new path with the same name", {a}, there + "/a.txt", {{a, dir / "there/a.txt"}},
       "Copies to " + there + "/a.txt"},
      {"a new path with another name", {a}, there + "/new", {{a, dir / "there/new"}}, "Copies as “new”, a new name"},
      {"dots taken by their components", {a}, there + "/../there/./b.txt", {{a, dir / "there/b.txt"}},
       "Copies as “b.txt”, a new name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reading = read_destination(c.text, c.sources, false, false, vfs::LocalFs());
    ASSERT_TRUE(reading) << reading.error();
    EXPECT_EQ(reading->pairs, c.pairs);
    EXPECT_EQ(reading->description, c.description);
  }
}

TEST_F(Plans, ALinkTypedAsTheDestinationIsNotFollowed) {
  dir.write("src/a.txt", "a\n");
  dir.mkdir("elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
  const std::vector<Path> sources{dir / "src/a.txt"};
  auto into = read_destination((dir / "link/").string(), sources, false, false, vfs::LocalFs());
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error(), (dir / "link").string() + " is a file, not a folder.");
}

TEST_F(Plans, OneFileOntoItsOwnPathIsAKeepBothCopyBesideIt) {
  const Path a = dir.write("a.txt", "a\n");
  const std::vector<Path> paths{a};
  auto beside = plan_paths_copy(vfs::LocalFs::arc(), paths, a.string(), Existing::KeepBoth, false);
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->reading.description, "Copies beside itself as “a (Copy).txt”");
  EXPECT_EQ(beside->reading.pairs, (PathPairs{{a, a}}));
  // The name the keep-both naming finds free on disk.
  dir.write("a (Copy).txt", "an earlier copy\n");
  beside = plan_paths_copy(vfs::LocalFs::arc(), paths, a.string(), Existing::KeepBoth, false);
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->reading.description, "Copies beside itself as “a (Copy 2).txt”");

  for (Existing other : {Existing::ReplaceAll, Existing::ReplaceOlder, Existing::KeepExisting}) {
    auto refused = plan_paths_copy(vfs::LocalFs::arc(), paths, a.string(), other, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "That is where it already is.");
  }
  auto moved = plan_paths_copy(vfs::LocalFs::arc(), paths, a.string(), Existing::KeepBoth, true);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "That is where it already is.");
}

// ---- Sources and counts.

TEST_F(Plans, NestedAndRepeatedSelectionsPlanEachTreeOnce) {
  dir.write("l/b/x.txt", "x\n");
  dir.write("l/b/y.txt", "y\n");
  dir.write("l/bc/z.txt", "z\n");  // beside "b", not inside it
  compare();
  const auto s = snap();
  const std::vector<FileOrFolderId> items{file(kLeft, "b/x.txt"), folder(kLeft, "b"), folder(kLeft, "b"),
                                          file(kLeft, "bc/z.txt")};
  auto plan = plan_copy(*s, kLeft, items, Existing::ReplaceAll);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(copy_of(*plan).items, (PathPairs{{L("b"), R("b")}, {L("bc/z.txt"), R("bc/z.txt")}}));
  EXPECT_EQ(plan->counts.folders, 1u);
  EXPECT_EQ(plan->counts.files, 3u);
  EXPECT_EQ(plan->counts.bytes, 6u);
  EXPECT_EQ(plan->counts.new_, 3u);
  EXPECT_EQ(plan->claims, (std::vector<cmd::Claim>{{transfer::End::Destination, R("b")},
                                                   {transfer::End::Destination, R("bc/z.txt")}}));
}

TEST(PlanCounts, ACounterpartMoreThanTwoSecondsNewerCountsAsNewer) {
  struct Case {
    uint32_t beyond_two_seconds;  // nanoseconds
    uint64_t newer;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.beyond_two_seconds);
    TempDir here;
    const Path l = here.write("l/a.txt", "left\n"), r = here.write("r/a.txt", "right, longer\n");
    set_mtime(l, 1'700'000'000, 500'000'000);
    set_mtime(r, 1'700'000'002, 500'000'000 + c.beyond_two_seconds);
    Record rec(here / "l", here / "r");
    const std::vector<FileOrFolderId> items{{rec.id(kLeft, l)}};
    auto plan = plan_copy(*published(rec), kLeft, items, Existing::ReplaceOlder);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->counts.replaced, 1u);
    EXPECT_EQ(plan->counts.newer, c.newer);
    EXPECT_EQ(plan->counts.same, 0u);
  }
}

TEST_F(Plans, OnlyVerifiedPairsCountAsSame) {
  const Path same_l = dir.write("l/same.txt", "same\n"), same_r = dir.write("r/same.txt", "same\n");
  dir.write("l/differ.txt", "left\n");
  dir.write("r/differ.txt", "rite\n");  // the same size and time: only the digests tell
  for (const Path& p : {same_l, same_r, L("differ.txt"), R("differ.txt")}) set_mtime(p, 1'700'000'000, 0);
  compare();
  const std::vector<FileOrFolderId> both{file(kLeft, "same.txt"), file(kLeft, "differ.txt")};

  // Identical by their facts, but without digests: replaced.
  auto unproven = plan_copy(*snap(), kLeft, both, Existing::ReplaceAll);
  ASSERT_TRUE(unproven);
  EXPECT_EQ(unproven->counts.same, 0u);
  EXPECT_EQ(unproven->counts.replaced, 2u);
  EXPECT_TRUE(copy_of(*unproven).same_as.empty());
  EXPECT_TRUE(copy_of(*unproven).differs.empty());

  verify(*r);
  auto proven = plan_copy(*snap(), kLeft, both, Existing::ReplaceAll);
  ASSERT_TRUE(proven);
  EXPECT_EQ(proven->counts.same, 1u);
  EXPECT_EQ(proven->counts.replaced, 1u);
  const auto t = std::chrono::system_clock::from_time_t(1'700'000'000);
  EXPECT_EQ(copy_of(*proven).same_as, (std::map<Path, transfer::SameAs>{{same_l, {5, t, 5, t}}}));
  EXPECT_EQ(copy_of(*proven).differs, (std::set<Path>{L("differ.txt")}));
}

TEST(PlanCounts, AFileWithUnsavedEditsIsNeitherSameNorKnownToDiffer) {
  for (SideId side : {kLeft, kRight}) {
    SCOPED_TRACE(side.value);
    TempDir here;
    for (const char* f : {"same.txt", "differ.txt"}) {
      here.write(fmt::format("l/{}", f), "same\n");
      here.write(fmt::format("r/{}", f), std::string_view(f) == "same.txt" ? "same\n" : "emas\n");
      set_mtime(here / "l" / f, 1'700'000'000, 0);
      set_mtime(here / "r" / f, 1'700'000'000, 0);
    }
    Record rec(here / "l", here / "r");
    verify(rec);
    const std::vector<FileOrFolderId> items{{rec.id(kLeft, here / "l/same.txt")},
                                            {rec.id(kLeft, here / "l/differ.txt")}};
    auto clean = plan_copy(*published(rec), kLeft, items, Existing::ReplaceAll);
    ASSERT_TRUE(clean);
    ASSERT_EQ(clean->counts.same, 1u);
    ASSERT_EQ(copy_of(*clean).differs.size(), 1u);

    const Path side_root = here / (side == kLeft ? "l" : "r");
    for (const char* f : {"same.txt", "differ.txt"}) rec.type(side, rec.read(side, side_root / f), "typed ");
    auto plan = plan_copy(*published(rec), kLeft, items, Existing::ReplaceAll);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->counts.same, 0u);
    EXPECT_EQ(plan->counts.replaced, 2u);
    EXPECT_TRUE(copy_of(*plan).same_as.empty());
    EXPECT_TRUE(copy_of(*plan).differs.empty());
  }
}

TEST_F(Plans, AMirrorCountsTheTopMostItemsItWouldRemove) {
  dir.write("l/a.txt", "a\n");
  dir.write("l/sub/b.txt", "b\n");
  dir.write("r/a.txt", "a\n");
  dir.write("r/sub/b.txt", "b\n");
  dir.write("r/sub/extra.txt", "1\n");  // 1: a file below a matched folder
  dir.write("r/gone/one.txt", "2\n");   // 2: the folder, not what it holds
  dir.write("r/gone/deeper/two.txt", "2\n");
  dir.write("r/z.txt", "3\n");  // 3
  compare();
  const auto s = snap();
  auto mirror = plan_sync(*s, kLeft, Extras::Trash, Existing::ReplaceAll);
  ASSERT_TRUE(mirror) << mirror.error().message;
  EXPECT_EQ(mirror->counts.extras, 3u);
  EXPECT_EQ(mirror->counts.files, 2u);
  EXPECT_EQ(mirror->counts.folders, 1u);
  EXPECT_EQ(copy_of(*mirror).items, (PathPairs{{L(), R()}}));
  EXPECT_EQ(copy_of(*mirror).mirror, std::optional<bool>(false));
  EXPECT_EQ(mirror->claims, (std::vector<cmd::Claim>{{transfer::End::Destination, R()}}));
  EXPECT_EQ(mirror->from, kLeft);
  EXPECT_EQ(mirror->to, kRight);

  auto update = plan_sync(*s, kLeft, Extras::Keep, Existing::ReplaceAll);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->counts.extras, 0u);
  EXPECT_FALSE(copy_of(*update).mirror);

  // The other way, nothing of the left is extra.
  auto back = plan_sync(*s, kRight, Extras::Delete, Existing::ReplaceAll);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->counts.extras, 0u);
  EXPECT_EQ(back->counts.files, 6u);
  EXPECT_EQ(copy_of(*back).mirror, std::optional<bool>(true));
}

TEST_F(Plans, AMirrorMatchesByPlaceWhereACopyFollowsThePairing) {
  dir.write("l/old.txt", "same\n");
  dir.write("r/new.txt", "same\n");
  compare();
  ASSERT_EQ(r->cmd(SessionCmd::Align{file(kLeft, "old.txt"), file(kRight, "new.txt")}), run::Applied::Changed);
  const auto s = snap();
  // Paired by hand, yet a mirror writes old.txt anew and removes new.txt.
  auto mirror = plan_sync(*s, kLeft, Extras::Trash, Existing::ReplaceAll);
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->counts.new_, 1u);
  EXPECT_EQ(mirror->counts.extras, 1u);
  const std::vector<FileOrFolderId> items{file(kLeft, "old.txt")};
  auto copy = plan_copy(*s, kLeft, items, Existing::ReplaceAll);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy_of(*copy).items, (PathPairs{{L("old.txt"), R("new.txt")}}));
  EXPECT_EQ(copy->counts.replaced, 1u);
}

TEST(PlanCounts, PlainPathsAreCountedByTheirOwnEntries) {
  TempDir dir;
  const Path f = dir.write("f.txt", "12345");
  const Path d = dir.write("d/inside.txt", "not counted").parent_path();
  std::filesystem::create_directory_symlink(d, dir / "link");
  const std::vector<Path> paths{f, d, dir / "vanished", dir / "link"};
  const PlanCounts c = named(vfs::LocalFs(), paths);
  EXPECT_EQ(c.folders, 1u);
  EXPECT_EQ(c.files, 3u);  // the link is not followed; the vanished path counts as a file of nothing
  EXPECT_EQ(c.bytes, 5u + d.native().size());
  EXPECT_TRUE(c.complete);
  const std::vector<Path> vanished{dir / "vanished"};
  EXPECT_EQ(named(vfs::LocalFs(), vanished), (PlanCounts{.files = 1, .complete = true}));
}

TEST_F(Plans, CountsAreCompleteOnlyOnceTheScanEnded) {
  dir.write("l/a.txt", "a\n");
  compare();
  SessionSnapshot s = *snap();
  const std::vector<FileOrFolderId> items{file(kLeft, "a.txt")};
  ASSERT_TRUE(s.scan_done);
  EXPECT_TRUE(plan_copy(s, kLeft, items, Existing::ReplaceAll)->counts.complete);
  s.scan_done = false;
  EXPECT_FALSE(plan_copy(s, kLeft, items, Existing::ReplaceAll)->counts.complete);
  EXPECT_FALSE(plan_delete(s, kLeft, items, false)->counts.complete);
}

// ---- Places.

TEST_F(Plans, CopiesLandWhereTheComparisonPairsThem) {
  dir.write("l/mine.txt", "1\n");
  dir.write("r/theirs.txt", "2\n");
  dir.write("l/p/lonely/x.txt", "3\n");
  dir.write("l/p/f.txt", "4\n");
  dir.write("r/q/kept.txt", "5\n");
  dir.write("l/solo/deep/y.txt", "6\n");
  compare();
  ASSERT_EQ(r->cmd(SessionCmd::Align{file(kLeft, "mine.txt"), file(kRight, "theirs.txt")}), run::Applied::Changed);
  ASSERT_EQ(r->cmd(SessionCmd::Align{folder(kLeft, "p"), folder(kRight, "q")}), run::Applied::Changed);
  const auto s = snap();
  struct Case {
    SideId side;
    FileOrFolderId item;
    Path destination;
  };
  const std::vector<Case> cases = {
      {kLeft, file(kLeft, "mine.txt"), R("theirs.txt")},    // the counterpart's own name
      {kLeft, folder(kLeft, "p/lonely"), R("q/lonely")},    // under the paired ancestor's counterpart
      {kLeft, file(kLeft, "p/f.txt"), R("q/f.txt")},
      {kLeft, folder(kLeft, "solo/deep"), R("solo/deep")},  // no ancestor paired but the root
      {kRight, file(kRight, "q/kept.txt"), L("p/kept.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination.string());
    const std::vector<FileOrFolderId> items{c.item};
    auto plan = plan_copy(*s, c.side, items, Existing::ReplaceAll);
    ASSERT_TRUE(plan) << plan.error().message;
    ASSERT_EQ(copy_of(*plan).items.size(), 1u);
    EXPECT_EQ(copy_of(*plan).items[0].second, c.destination);
    EXPECT_EQ(plan->claims, (std::vector<cmd::Claim>{{transfer::End::Destination, c.destination}}));
  }
}

TEST_F(Plans, UnsavedFilesAreFoundByPathComponents) {
  dir.write("l/b/x.txt", "x\n");
  dir.write("r/b/x.txt", "x\n");
  dir.write("r/bc/y.txt", "y\n");
  compare();
  edit(kRight, "b/x.txt");
  edit(kRight, "bc/y.txt");
  const auto s = snap();
  const Planner planner(*s, *s->load.ready()->session);
  const FileId x = r->id(kRight, R("b/x.txt")), y = r->id(kRight, R("bc/y.txt"));
  struct Case {
    std::vector<Path> under;
    std::vector<Unsaved> found;
  };
  const std::vector<Case> cases = {
      {{R("b")}, {{R("b/x.txt"), kRight, x}}},  // not bc/y.txt
      {{Path(R().native() + "//b/")}, {{R("b/x.txt"), kRight, x}}},
      {{R("bc"), R("b")}, {{R("b/x.txt"), kRight, x}, {R("bc/y.txt"), kRight, y}}},  // by path
      {{R("b/x.txt")}, {{R("b/x.txt"), kRight, x}}},
      {{R("b/x")}, {}},
      {{L()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.under.front().string());
    EXPECT_EQ(planner.unsaved(kRight, c.under), c.found);
  }
  EXPECT_TRUE(planner.dirty(kRight, x));
  EXPECT_FALSE(planner.dirty(kLeft, r->id(kLeft, L("b/x.txt"))));

  // A copy onto an edited file protects it.
  auto plan = plan_copy(*s, kLeft, std::vector<FileOrFolderId>{folder(kLeft, "b")}, Existing::ReplaceAll);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->unsaved, (std::vector<Unsaved>{{R("b/x.txt"), kRight, x}}));
  EXPECT_EQ(copy_of(*plan).keep, (transfer::KeepSet{R("b/x.txt")}));
  EXPECT_TRUE(plan->unsaved_sources.empty());
  // Copied the other way it is an unsaved source: the job copies what is on disk.
  auto reverse = plan_copy(*s, kRight, std::vector<FileOrFolderId>{folder(kRight, "b")}, Existing::ReplaceAll);
  ASSERT_TRUE(reverse);
  EXPECT_EQ(reverse->unsaved_sources, (std::vector<Unsaved>{{R("b/x.txt"), kRight, x}}));
  EXPECT_TRUE(reverse->unsaved.empty());
}

TEST_F(Plans, ACopyToATypedPlaceBelongsToTheSideWhoseRootHoldsIt) {
  dir.write("l/a.txt", "a\n");
  dir.write("r/a.txt", "A\n");
  dir.mkdir("rr");  // its text begins with the right root's, its path does not
  compare();
  edit(kRight, "a.txt");
  const auto s = snap();
  const Unsaved edited{R("a.txt"), kRight, r->id(kRight, R("a.txt"))};

  auto inside =
      plan_copy_to(*s, kLeft, std::vector<FileOrFolderId>{file(kLeft, "a.txt")}, R().string(), Existing::ReplaceAll);
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->plan.to, kRight);
  EXPECT_EQ(inside->plan.unsaved, (std::vector<Unsaved>{edited}));
  EXPECT_EQ(copy_of(inside->plan).keep, (transfer::KeepSet{R("a.txt")}));
  EXPECT_EQ(inside->plan.claims, (std::vector<cmd::Claim>{{transfer::End::Destination, R("a.txt")}}));
  EXPECT_EQ(inside->reading.description, "Copies into the existing folder " + R().string());

  auto beside = plan_copy_to(*s, kRight, std::vector<FileOrFolderId>{file(kRight, "a.txt")}, (dir / "rr").string(),
                             Existing::ReplaceAll);
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->plan.to, kLeft);  // no side holds it: the other side
  EXPECT_TRUE(beside->plan.unsaved.empty());
  EXPECT_EQ(beside->plan.unsaved_sources, (std::vector<Unsaved>{edited}));
  EXPECT_TRUE(copy_of(beside->plan).keep.empty());
}

TEST_F(Plans, APasteIsLinkedToTheSessionOnlyUnderARoot) {
  dir.write("l/a.txt", "a\n");
  dir.write("r/a.txt", "A\n");
  const Path clip = dir.write("clip/a.txt", "pasted\n");
  dir.mkdir("outside");
  compare();
  edit(kRight, "a.txt");
  const auto s = snap();
  const std::vector<Path> paths{clip};

  auto outside = plan_paste(*s, paths, (dir / "outside").string(), Existing::ReplaceAll);
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_TRUE(outside->plan.claims.empty());
  EXPECT_TRUE(outside->plan.unsaved.empty());
  EXPECT_EQ(outside->plan.from, kLeft);
  EXPECT_EQ(outside->plan.to, kRight);
  EXPECT_EQ(label_of(outside->plan), "Copying 1 item");
  EXPECT_EQ(outside->plan.counts, (PlanCounts{.files = 1, .bytes = 7, .complete = true}));

  auto inside = plan_paste(*s, paths, R().string() + "/", Existing::ReplaceAll);
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->reading.pairs, (PathPairs{{clip, R("a.txt")}}));
  EXPECT_EQ(inside->plan.claims, (std::vector<cmd::Claim>{{transfer::End::Destination, R("a.txt")}}));
  EXPECT_EQ(inside->plan.unsaved, (std::vector<Unsaved>{{R("a.txt"), kRight, r->id(kRight, R("a.txt"))}}));
  EXPECT_EQ(copy_of(inside->plan).keep, (transfer::KeepSet{R("a.txt")}));
  EXPECT_EQ(inside->plan.from, kRight);
  EXPECT_EQ(inside->plan.to, kRight);
}

TEST(PlanPaste, ASideThatCannotTakeFilesRefusesIt) {
  struct Case {
    vfs::VfsCaps caps;
    SideId side;
    std::string refusal;
  };
  for (const Case& c : {Case{kReadOnly, kLeft, "The left side cannot take files."},
                        Case{kIndex, kRight, "The right side cannot take files."}}) {
    SCOPED_TRACE(c.refusal);
    TempDir here;
    here.write("l/a.txt", "a\n");
    here.write("r/a.txt", "a\n");
    const Path clip = here.write("clip.txt", "c\n");
    std::array<vfs::SharedVfs, 2> fs{vfs::LocalFs::arc(), vfs::LocalFs::arc()};
    fs[c.side.index()] = std::make_shared<const PlaceFs>(c.caps);
    Record rec(here / "l", here / "r", fs);
    const auto s = published(rec);
    const std::vector<Path> paths{clip};
    const Path refusing = here / (c.side == kLeft ? "l" : "r"), taking = here / (c.side == kLeft ? "r" : "l");
    auto refused = plan_paste(*s, paths, refusing.string(), Existing::ReplaceAll);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.refusal);
    EXPECT_TRUE(plan_paste(*s, paths, taking.string(), Existing::ReplaceAll));
  }
}

TEST_F(Plans, AnArchiveRootedAtTheTopDoesNotTakeTheOtherSidesDestinations) {
  testing::ZipWriter zip;
  zip.add({"a.txt", "a\n"});
  const Path archive = dir.write("side.zip", zip.finish());
  dir.write("r/a.txt", "A\n");
  const Path clip = dir.write("clip/c.txt", "c\n");
  dir.mkdir("elsewhere");
  auto mounted = vfs::mount(vfs::VfsPath::from_host(archive.string() + "!/"));
  ASSERT_TRUE(mounted) << mounted.error().message;
  ASSERT_EQ(mounted->second, Path("/"));
  r = std::make_unique<Record>(mounted->second, R(),
                               std::array<vfs::SharedVfs, 2>{mounted->first, vfs::LocalFs::arc()});
  const auto s = snap();
  const std::vector<Path> paths{clip};
  // Every path lies under "/", the archive's root; the right root is the one meant.
  auto right = plan_paste(*s, paths, R().string(), Existing::ReplaceAll);
  ASSERT_TRUE(right) << right.error();
  EXPECT_EQ(right->plan.to, kRight);
  EXPECT_EQ(right->plan.claims, (std::vector<cmd::Claim>{{transfer::End::Destination, R("c.txt")}}));
  auto elsewhere = plan_paste(*s, paths, (dir / "elsewhere").string(), Existing::ReplaceAll);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "The left side cannot take files.");
}

// ---- Deletions and unsaved edits.

TEST_F(Plans, ADeleteOfOnlyUnsavedFilesDeletesNothingUntilTheyAreDiscarded) {
  dir.write("l/a.txt", "a\n");
  dir.write("l/b.txt", "b\n");
  dir.write("l/sub/c.txt", "c\n");
  compare();
  edit(kLeft, "a.txt");
  edit(kLeft, "sub/c.txt");
  const auto s = snap();
  const FileId a = r->id(kLeft, L("a.txt")), c = r->id(kLeft, L("sub/c.txt"));

  auto only_dirty = plan_delete(*s, kLeft, std::vector<FileOrFolderId>{file(kLeft, "a.txt")}, false);
  ASSERT_TRUE(only_dirty);
  EXPECT_TRUE(only_dirty->deletes_nothing());
  EXPECT_EQ(only_dirty->claims, (std::vector<cmd::Claim>{{transfer::End::Source, L("a.txt")}}));
  EXPECT_EQ(delete_of(*only_dirty).keep, (transfer::KeepSet{L("a.txt")}));
  EXPECT_TRUE(only_dirty->unsaved_sources.empty());
  JobPlan discarded = std::move(*only_dirty).discarding_unsaved();
  EXPECT_TRUE(delete_of(discarded).keep.empty());
  EXPECT_TRUE(discarded.unsaved.empty());
  EXPECT_EQ(discarded.discard, (std::vector<Unsaved>{{L("a.txt"), kLeft, a}}));
  EXPECT_FALSE(discarded.deletes_nothing());

  // A folder that holds an unsaved file still deletes the rest.
  auto mixed = plan_delete(*s, kLeft, std::vector<FileOrFolderId>{folder(kLeft, "sub"), file(kLeft, "b.txt")}, true);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->unsaved, (std::vector<Unsaved>{{L("sub/c.txt"), kLeft, c}}));
  EXPECT_FALSE(mixed->deletes_nothing());
  EXPECT_EQ(mixed->counts.files, 2u);
  EXPECT_EQ(mixed->counts.folders, 1u);
  EXPECT_EQ(mixed->from, kLeft);
  EXPECT_EQ(mixed->to, kLeft);
}

TEST_F(Plans, ACopyKeepsItsProtectionWhenAskedToDiscard) {
  dir.write("l/a.txt", "a\n");
  dir.write("r/a.txt", "A\n");
  compare();
  edit(kRight, "a.txt");
  auto plan = plan_copy(*snap(), kLeft, std::vector<FileOrFolderId>{file(kLeft, "a.txt")}, Existing::ReplaceAll);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->deletes_nothing());
  const std::vector<Unsaved> unsaved = plan->unsaved;
  ASSERT_EQ(unsaved.size(), 1u);
  const transfer::KeepSet keep = copy_of(*plan).keep;
  JobPlan same = std::move(*plan).discarding_unsaved();
  EXPECT_EQ(same.unsaved, unsaved);
  EXPECT_TRUE(same.discard.empty());
  EXPECT_EQ(copy_of(same).keep, keep);
}

TEST_F(Plans, APermanentDeletionIsSaidSo) {
  dir.write("l/a.txt", "a\n");
  dir.write("r/a.txt", "b\n");
  compare();
  const auto s = snap();
  const std::vector<FileOrFolderId> items{file(kLeft, "a.txt")};
  const std::vector<Path> paths{L("a.txt")};
  EXPECT_TRUE(plan_delete(*s, kLeft, items, true)->deletes_permanently());
  EXPECT_FALSE(plan_delete(*s, kLeft, items, false)->deletes_permanently());
  EXPECT_TRUE(plan_sync(*s, kLeft, Extras::Delete, Existing::ReplaceAll)->deletes_permanently());
  EXPECT_FALSE(plan_sync(*s, kLeft, Extras::Trash, Existing::ReplaceAll)->deletes_permanently());
  EXPECT_FALSE(plan_sync(*s, kLeft, Extras::Keep, Existing::ReplaceAll)->deletes_permanently());
  EXPECT_FALSE(plan_copy(*s, kLeft, items, Existing::ReplaceAll)->deletes_permanently());
  EXPECT_TRUE(plan_paths_delete(vfs::LocalFs::arc(), paths, true, {})->deletes_permanently());
}

TEST(PlanPaths, CompareByComponents) {
  struct Case {
    Path path, top;
    bool same, at_or_below, strictly_below;
  };
  const std::vector<Case> cases = {
      {"/a/b", "/a/b", true, true, false},    {"/a/b/", "/a/b", true, true, false},
      {"/a//b", "/a/b/", true, true, false},  {"/a/bc", "/a/b", false, false, false},
      {"/a/b/c", "/a/b/", false, true, true}, {"/a", "/a/b", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " against " + c.top.string());
    EXPECT_EQ(same_path(c.path, c.top), c.same);
    EXPECT_EQ(at_or_below(c.path, c.top), c.at_or_below);
    EXPECT_EQ(strictly_below(c.path, c.top), c.strictly_below);
  }
}

// ---- Submitting.

// The commands on the session's queue up to the job's last report.
std::vector<SessionCmd> commands_until_last_report(Record& rec) {
  std::vector<SessionCmd> out;
  for (;;) {
    auto next = rec.c.commands.recv_until(std::chrono::steady_clock::now() + kPatience);
    if (!next) {
      ADD_FAILURE() << "the job's last report did not come";
      return out;
    }
    out.push_back(std::move(*next));
    if (const auto* report = std::get_if<SessionCmd::TransferReport>(&out.back().value); report && report->report.last)
      return out;
  }
}

TEST_F(Plans, ASubmittedCopyAnnouncesItsClaimsBeforeItsFirstReport) {
  dir.write("l/tree/a.txt", "a\n");
  dir.write("l/tree/sub/b.txt", "bb\n");
  dir.write("l/tree/sub/deeper/c.txt", "ccc\n");
  dir.mkdir("l/tree/empty");
  dir.write("r/other.txt", "o\n");
  compare();
  auto plan = plan_copy(*snap(), kLeft, std::vector<FileOrFolderId>{folder(kLeft, "tree")}, Existing::ReplaceAll);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->counts, (PlanCounts{.folders = 4, .files = 3, .bytes = 9, .new_ = 3, .complete = true}));
  transfer::TransferEngine engine;
  auto handle = handle::SessionHandle::over_channel(r->built.commands);
  auto job = std::move(*plan).submit(engine, *handle);
  ASSERT_TRUE(job) << job.error().message;

  const std::vector<SessionCmd> seen = commands_until_last_report(*r);
  ASSERT_GE(seen.size(), 2u);
  const auto* started = std::get_if<SessionCmd::TransferStarted>(&seen.front().value);
  ASSERT_NE(started, nullptr) << seen.front().name();
  EXPECT_EQ(started->claims, (std::vector<cmd::Claim>{{transfer::End::Destination, R("tree")}}));
  EXPECT_EQ(started->sides, (std::array<SideId, 2>{kLeft, kRight}));
  EXPECT_TRUE(started->discarded.empty());
  bool changes = false;
  for (size_t i = 1; i < seen.size(); ++i) {
    const auto* report = std::get_if<SessionCmd::TransferReport>(&seen[i].value);
    ASSERT_NE(report, nullptr) << seen[i].name();
    EXPECT_EQ(report->job, started->job);
    changes |= !report->report.changes.empty();
  }
  EXPECT_TRUE(changes);
  engine.wait_all();
  const std::string diff = fmt::format("diff -r '{}' '{}'", L("tree").string(), R("tree").string());
  EXPECT_EQ(std::system(diff.c_str()), 0);
}

TEST_F(Plans, ARefusedJobEndsItsClaimsAtOnce) {
  testing::ZipWriter zip;
  zip.add({"a.txt", "a\n"});
  const Path archive = dir.write("side.zip", zip.finish());
  dir.write("l/a.txt", "new\n");
  auto mounted = vfs::mount(vfs::VfsPath::from_host(archive.string() + "!/"));
  ASSERT_TRUE(mounted) << mounted.error().message;
  r = std::make_unique<Record>(L(), mounted->second,
                               std::array<vfs::SharedVfs, 2>{vfs::LocalFs::arc(), mounted->first});
  auto plan = plan_copy(*snap(), kLeft, std::vector<FileOrFolderId>{file(kLeft, "a.txt")}, Existing::ReplaceAll);
  ASSERT_TRUE(plan) << plan.error().message;
  transfer::TransferEngine engine;
  auto handle = handle::SessionHandle::over_channel(r->built.commands);
  auto job = std::move(*plan).submit(engine, *handle);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message, "the destination is read-only");
  const std::vector<SessionCmd> seen = commands_until_last_report(*r);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].is<SessionCmd::TransferStarted>());
  const auto& last = std::get<SessionCmd::TransferReport>(seen[1].value);
  EXPECT_TRUE(last.report.changes.empty());
  EXPECT_EQ(last.job, std::get<SessionCmd::TransferStarted>(seen[0].value).job);
}

}  // namespace
}  // namespace quibra::core::coordinator::plan
